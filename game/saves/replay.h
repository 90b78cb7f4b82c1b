// Replays: a save with the replay flag, followed in the same compressed
// stream by records of what the human players put into the game (orders,
// designs, selection, camera, names, reputations), played back at the ticks
// they were written.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CObjectStream;
class CStream;
class CActive;
class CCommand;
class CObjectTemplate;
class CGameStatistics;

enum : uint8_t {
  REPLAY_END = 1,
  REPLAY_COMMAND = 2,
  REPLAY_DESIGN = 3,
  REPLAY_SELECTION = 4,
  REPLAY_CAMERA = 5,
  REPLAY_PLAYER_NAME = 6,
  REPLAY_REPUTATIONS = 7,
};
const uint32_t REPLAY_REPUTATION_MARKER = 0x1015250;

struct ReplayRecordHeader {
  uint8_t nType = 0;
  int32_t nTick = 0;
  uint8_t nPlayer = 0;
};

// One recorded order (payload of a command record).
struct ReplayCommandRecord {
  uint16_t nType = 0;
  uint16_t nValues[5] = {};
  int32_t nParam = 0;
  ParamID nParamIDs[2] = {};
  ResearchID nResearch = 0;
  int32_t nTarget = -1;
  int32_t bSameObjects = 0;
  std::vector<int32_t> arrObjects;

  void Write(CStream* stream) const;
  // 0 when the stream failed; the second field is read from version 2.4 on.
  int Read(CStream* stream);
};

// What replays reach outside the game logic; null entries do nothing.
struct ReplayHooks {
  // The camera's five set-view values and the first-person state; 0 when
  // there is no camera.
  int32_t (*readCamera)(int32_t values[5], int32_t* firstPerson) = nullptr;
  void (*setCamera)(const int32_t values[5]) = nullptr;
  void (*setFirstPerson)(int32_t on) = nullptr;
  // The live object of a network number in the active world, or null; null
  // hook: the active world's players' lists are searched.
  CActive* (*findObject)(int32_t netNumber) = nullptr;
  // A message for the list (player became observer, joined, left).
  void (*consoleMessage)(const CWString& text) = nullptr;
  // The selection was replaced by playback.
  void (*selectionChanged)() = nullptr;
};

struct CGameReplay {
  static void SetHooks(const ReplayHooks& hooks);
  static const ReplayHooks& GetHooks();

  // --- recording ---
  static void StartReplayRecording();
  static void BeginReplayFile(const char* name, const CWString& description, int32_t deferPicture);
  static void StopReplayRecording();
  static void RecordReplayTick();
  static void RecordReplayCommand(int32_t player, const CCommand& command, const std::vector<CActive*>& objects);
  static void RecordReplayTemplate(int32_t player, const CObjectTemplate& design);
  static void SetGamePlayerName(int32_t slot, const CWString& name);
  static void SetAgentReputationsRecorded(int32_t slot, const std::vector<std::pair<ParamID, int32_t>>& pairs);
  // While recording: the screen as the replay's picture, beside the final
  // name when one was requested, else beside the recording.
  static void SaveReplayPicture();
  // The end of a game as the statistics show it: the recording's statistics
  // are collected (once) and its picture is taken.
  static void EndOfGameBookkeeping();

  // --- playback ---
  static int32_t LoadReplay(const char* name, int32_t progress, int32_t companion, int32_t session, int32_t transfer);
  static void PlayReplayTick();
  static void CloseReplay();
  static void SetReplayCameraFollow(int32_t on);
  static int32_t IsReplayCameraFollow();
  // The header of the record due next (type 0: nothing pending).
  static ReplayRecordHeader GetNextRecord();

  // --- session hooks ---
  static void OnTick();
  static void OnGameEnd();
  static int32_t IsRecording();
  // The automatic recording runs and has not been named yet.
  static int32_t IsRecordingUnnamed();
  // The recording's file name (its final name once one was applied).
  static CString GetRecordingName();
  // The statistics trailer of the replay loaded last (kept until the game
  // ends); null when it has none.
  static const CGameStatistics* GetPlaybackStatistics();
};
