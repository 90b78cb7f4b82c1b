// Which music plays: front-end, end-of-game and credits music per race, the
// day, night and battle playlists filled from the race's music pack, and
// music requested by mission scripts and camera tracks. The game session's
// music step decides when to switch playlists and calls the operations here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CStream;

// What the game layer answers for the music choice; installed at start-up.
struct GameMusicServices {
  int (*raceCount)() = nullptr;                     // entries of the race table
  int (*racePresent)(int race) = nullptr;           // race has a record
  uint32_t (*raceMusicPack)(int race) = nullptr;    // parameter id of its music pack, 0 none
  // Text value index (0..34) of a music pack; null or empty when unset.
  const char* (*musicPackValue)(uint32_t pack, int index) = nullptr;
  int (*gameTick)() = nullptr;
  int (*cameraTrackPlaying)() = nullptr;
  int (*gameRunning)() = nullptr;
};
void SetGameMusicServices(const GameMusicServices& services);
const GameMusicServices& GetGameMusicServices();

enum { MUSIC_NONE = 0, MUSIC_DAY = 1, MUSIC_NIGHT = 2, MUSIC_BATTLE = 3, MUSIC_SCRIPT = 4 };
constexpr int kMusicPackValues = 35;
constexpr int kPlaylistPatterns = 10;

struct MusicSelectState {
  int kind = 0;
  int held = 0;
  int waitForCamera = 0;
  int countdown = 0;
  int battleTick = 0;
  int battleFlag = 0;
  int repeatCount = 0;
  int lastIndex[3] = {0, 0, 0};  // day, night, battle
  int currentList = 0;
  int currentIndex = 0;
  int race = 0;
  std::string scriptMusicName;
  std::string currentMusicName;
  int frontEndRace = -1;
  int frontEndAllowed = 1;
  std::vector<std::string> playlists[3];
};
extern MusicSelectState g_MusicSelect;
extern int PlayMusic;  // the "PlayMusic" option

void CollectMusicFiles(const char* pattern, std::vector<std::string>* list);
uint32_t GetRaceMusicPack(int race);
void PlayMenuMusic(int race);
void PlayEndMusic(int race, int flag);
void PlayCreditsMusic();
void SetPlayMusic(int on);
void SetFrontEndMusicAllowed(int allowed);
void SelectGameMusic(int race, int keepState);
int PlayMusicFromList(int list);
void NoteBattleMusic();
void SetScriptMusic(const char* name, int force, int waitForCamera);
void StartPendingScriptMusic();
void PlayScriptMusicNow(const char* name);
void HoldMusicForCameraTrack();
void ResetScriptMusic();
void ResetMusic();
void ClearMusicState();
// The chat command "/music" with "on" or "off"; 1 when it was one of them.
int MusicChatCommand(const char* argument);

// Saved state; a load that meets a damaged record returns 0 and changes nothing.
int SaveMusicState(CStream* stream);
int LoadMusicState(CStream* stream);

// Longest music name a saved state may hold.
constexpr uint32_t kMaxSavedMusicName = 1024;
