// Saved games: the ".sav" file (header, summary, session body, game-control
// block), writing and reading it, the head readers, save folders and names,
// the index file, and the special saves (restart, end of mission, quick,
// auto, numbered). Replays are in replay.h; the game-control state in
// game_control.h.
//
// Every save name is a relative name below the output folder ("\"
// separators); names that are not (absolute, "..", drive) are refused.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

class CStream;
class CObjectStream;

// "S" "V" 2.18: the file header's value and the save header's tag.
const uint32_t SAVE_VERSION_TAG = 0x12025653;
const uint32_t SAVE_NUMBER_QUICK = 20000;
const uint32_t SAVE_NUMBER_END_MISSION = 40000;
const uint32_t SAVE_NUMBER_AUTO = 90000;
const uint32_t SAVE_NUMBER_COMPANION = 100000;
const int32_t SAVE_NUMBER_AUTO_REPLAY = 999998;
const int32_t SAVE_NUMBER_RESTART = 999999;
const int32_t SAVE_ORDINARY_LIMIT = 50;
const uint32_t SAVE_FREE_SPACE_MB = 10;

// Major 2 and minor at most SAVE_VERSION_TAG's; the low 16 bits are not tested.
bool IsAcceptedSaveVersion(uint32_t tag);

// What the lists of saves show without reading the body.
struct CSaveSummary {
  int32_t bNetwork = 0;
  CWString strDescription;
  GUID guid = {};
  int32_t nLocalPlayer = 0;
  int32_t arrPlayerFlags[16] = {};
  CWString arrPlayerNames[16];

  void Write(CStream* stream) const;
  // 0 when the stream failed (the summary then holds what was read).
  int Read(CStream* stream);
};

// One entry of the network saves' list: which network game a save belongs
// to and which slot this machine played (20 bytes).
struct CNetworkSaveIdentity {
  GUID guid = {};
  int32_t nLocalPlayer = 0;
};
static_assert(sizeof(CNetworkSaveIdentity) == 20);

// The record a joining machine is given to check it runs the same game: game
// script, options, level, player kinds, races and player scripts.
const int32_t GAME_IDENTITY_RECORD_SIZE = 374;

struct CSaveHeaderInfo {
  CWString strDescription;
  int32_t bReplay = 0;
  uint32_t nCreationTime = 0;
  GUID paramStamp = {};
  int32_t nWorldCount = 0;
};

// What the save layer reaches outside the game logic; every entry may be null.
struct SaveHooks {
  // The current profile's folder, relative to the output folder ("" none).
  const char* (*profileFolder)() = nullptr;
  // Seconds since 1970 (UTC) for the creation time; null: the host clock.
  uint32_t (*now)() = nullptr;
  // The player options that start a replay with every game (network or not).
  int32_t (*autoStartReplay)(int32_t networkGame) = nullptr;
  // A replay reached its end (the in-game control offers its choices).
  void (*replayEnded)() = nullptr;
  // Free bytes on the drive of the output folder (tests); null: the host's.
  int32_t (*freeBytes)(uint64_t* bytes) = nullptr;
  // Fails every save write after this many bytes reach the file (tests); 0 never.
  uint32_t nFailWriteAfter = 0;
};
void SetSaveHooks(const SaveHooks& hooks);
const SaveHooks& GetSaveHooks();

// The save operations of the session.
struct CGameSaves {
  // --- the file ---
  static void WriteSaveHeader(CStream* stream, const CWString& description, int32_t replay);
  // 0 accepted, 1 refused (tag, description, replay flag and time are read
  // either way; stamp and world count only when accepted).
  static int32_t ReadSaveHeader(CStream* stream, CSaveHeaderInfo* out);
  static void WriteSaveSummary(CStream* stream, const CWString& description, const GUID* guid);

  // --- writing and reading ---
  // 1 when the save was written completely; the previous file of that name
  // stays until then.
  static int32_t SaveGame(const char* name, const CWString& description, int32_t companion, int32_t picture,
                          const GUID* guid, int32_t transfer, int32_t sizePart);
  // Writes a whole save (file header included) into an opened writer.
  static void WriteSession(CObjectStream* stream, const CWString& description, const GUID* guid, int32_t transfer,
                           int32_t replay);
  // What goes beside a written save: the restart save's copy as the
  // companion of a numbered save, and the picture. Only after the commit.
  static void WriteSaveCompanions(const char* name, int32_t companion, int32_t picture, int32_t sizePart,
                                  int32_t replay);
  static int32_t LoadGame(const char* name, int32_t progress, int32_t companion, int32_t session, int32_t transfer);
  // Reads a save from a stream positioned behind the file header.
  static int32_t ReadSession(CObjectStream* stream, const char* name, int32_t progress, int32_t companion,
                             int32_t session, int32_t transfer);
  static int32_t CheckFreeDiskSpace(uint32_t megabytes);
  static void SetDiskSpaceCheck(int32_t on);
  // The console setting of the free-space check ("SaveSpaceCheck", 1 on).
  static void RegisterConsoleItems();

  // --- head readers ---
  // A file of a version this program does not read is refused, but its tag,
  // description, replay flag and time are still read, so the lists can show
  // it as unreadable.
  // 0 accepted, 1 refused or missing.
  static int32_t ReadSaveFileInfo(const char* name, uint32_t* time, CWString* description);
  static int32_t IsValidSaveFile(const char* name);
  // 0 only when the file cannot be opened; otherwise 1, the summary reset to
  // the default one when the header is refused.
  static int32_t ReadSaveInfo(const char* name, uint32_t* time, CWString* description, GUID* stamp, int32_t* replay,
                              CSaveSummary* summary);
  // 0 when header and summary were read; 1 when refused (summary reset) or
  // not opened (outName then takes the name).
  static int32_t ReadSaveSummaryOf(const char* name, CString* outName, CSaveSummary* summary,
                                   CWString* description);
  static int32_t ReadSaveSummaryQuiet(const char* name, CString* outName, CSaveSummary* summary);
  // The network GUID and local player of every readable save of the network
  // save folder.
  static void ListNetworkSaves(std::vector<CNetworkSaveIdentity>& out);
  // Fills GAME_IDENTITY_RECORD_SIZE bytes from the running game's
  // description and game players.
  static void FillGameIdentityRecord(uint8_t* record);
  static int32_t CopySaveWithDescription(const char* source, const char* dest, const CWString& description);

  // --- folders, names, index ---
  static void GetSaveFolder(int32_t index, CString& folder, int32_t replays);
  static void GetCurrentSaveFolder(CString& folder, int32_t replays);
  static void MakeSaveFileName(const char* path, CString& name, int32_t number, int32_t replay);
  static int32_t ParseSaveFileNumber(const char* name);
  static bool IsReplayName(const char* name);
  static void WriteSaveIndex(const char* path);
  static int32_t DeleteSave(const char* name);
  static void DeleteSaveThumbnails(const char* name);
  static int32_t FindSaveThumbnail(const char* name, CString& picture);
  // Loads the picture of a save as a texture (SavePictureHooks::loadTexture);
  // width and height are the used part named in the picture's name
  // ("base.WxH.jpg"), else the texture's size. 0 without a picture.
  static int32_t LoadSaveThumbnail(const char* name, void** texture, int32_t* width, int32_t* height);
  // The screen rectangle (percent) as the picture of a save (save_picture.h);
  // 1 when written. The old pictures go first, whatever follows.
  static int32_t WriteSaveThumbnail(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t sizePart);
  // Called once per drawn frame: takes the picture the automatic replay
  // recording asked for.
  static void FlushPendingThumbnail();
  static int32_t FileExists(const char* name);
  // The file names of a folder ("" or ending in "\") matching "*.<ext>",
  // with their last-write times, in listing order.
  static void ListSaves(const char* folder, const char* extension, std::vector<CString>& names,
                        std::vector<uint64_t>* times);
  static void GetLevelTitle(CWString& text, int32_t* seconds);
  static void FormatPlayTime(CWString& text, int32_t seconds);

  // --- special saves ---
  static int32_t SaveRestart(const CWString& description);
  static int32_t SaveEndMission(int32_t value, const CWString& description);
  static int32_t QuickSave(const CWString* description, const GUID* guid);
  // The quick-save prefix followed by the play-time text.
  static void MakeQuickSaveDescription(CWString& text);
  static int32_t AutoSave(const CWString* description, const GUID* guid);
  static int32_t SaveNewGame(const CWString& description, const GUID* guid);
  static int32_t RestartMission();
};

// Fills the session's restart, end-of-mission and tick hooks with the save
// layer (replay recording and playback included).
void InstallSaveHooks();
void RemoveSaveHooks();
// The save layer's part of a game's end: replay recording stopped, playback
// closed, the game control emptied. The session's gameEnding filler calls it.
void SavesGameEnding();

// The host path of a name below the output folder.
CString SaveHostPath(const char* name);
