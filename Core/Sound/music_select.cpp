/*
 * Chooses music files and hands them to PlayMusicFile. Text values of a race's music pack are file
 * patterns, which CollectMusicFiles expands into names. Front-end, end and credits music picks one
 * match at random and repeats it, while the game playlists are filled by SelectGameMusic and
 * played in turn by PlayMusicFromList. Script music is either queued by SetScriptMusic and started
 * by StartPendingScriptMusic, or started at once. The choices are kept in g_MusicSelect, whose
 * countdown is set here but not counted down.
 */
#include "Core/Sound/music_select.h"

#include <strings.h>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/stream.h"

MusicSelectState g_MusicSelect;
int PlayMusic = 1;

namespace music_select {

GameMusicServices g_services;
std::string g_lastStarted;  // the file the last start here handed to the music engine

constexpr const char* kMusicFolder = "Music";
constexpr const char* kMusicExtension = "ogg";
constexpr int kStartCountdown = 120;
constexpr int kResetCountdown = 70;

int RaceCount() { return g_services.raceCount ? g_services.raceCount() : 0; }
// The range check comes first, so racePresent is only asked about indices inside the race table.
bool RacePresent(int race) {
  return race >= 0 && race < RaceCount() && g_services.racePresent && g_services.racePresent(race);
}
int FirstRace() {
  for (int r = 0; r < RaceCount(); ++r)
    if (RacePresent(r)) return r;
  return -1;
}
// Turns a missing pack, a missing service and an empty text alike into null, which
// CollectMusicFiles takes as no pattern.
const char* PackValue(uint32_t pack, int index) {
  if (!pack || !g_services.musicPackValue) return nullptr;
  const char* v = g_services.musicPackValue(pack, index);
  return v && *v ? v : nullptr;
}
int GameTick() { return g_services.gameTick ? g_services.gameTick() : 0; }
bool CameraTrackPlaying() { return g_services.cameraTrackPlaying && g_services.cameraTrackPlaying(); }
bool GameRunning() { return g_services.gameRunning && g_services.gameRunning(); }

// Remembers the name for AlreadyPlaying and sets the countdown whatever PlayMusicFile returns.
int Start(const std::string& name, void* token, int type) {
  g_lastStarted = name;
  int r = PlayMusicFile(name.c_str(), token, type);
  g_MusicSelect.countdown = kStartCountdown;
  return r;
}

// The repeat token must be set as well as the name matching: a playlist track starts with a null
// token, so the same file is started again when it should repeat.
bool AlreadyPlaying(const std::string& name) {
  return IsMusicPlaying() && !IsMusicFading() && GetMusicRepeatToken() &&
         strcasecmp(name.c_str(), g_lastStarted.c_str()) == 0;
}

// Only a non-null marker for repeating music; it points at nothing.
void* const kRepeat = reinterpret_cast<void*>(1);

// Picks one file of the pattern's matches at random and starts it repeating.
bool PlayOneOf(const char* pattern) {
  std::vector<std::string> list;
  CollectMusicFiles(pattern, &list);
  if (list.empty()) return false;
  // The cast to an unsigned type before the remainder keeps the index inside the list whatever the
  // sign of the random value.
  const std::string& name = list[static_cast<size_t>(SoundRand()) % list.size()];
  // True means the pattern had a match, even when nothing new was started.
  if (!AlreadyPlaying(name)) Start(name, kRepeat, 0);
  return true;
}

// Leaves the race, the playlists, the script music fields and the front-end fields alone. A
// lastIndex of -1 makes the next pick of a list its first track.
void ResetCommon() {
  MusicSelectState& m = g_MusicSelect;
  m.kind = 0;
  m.battleFlag = 0;
  m.battleTick = 0;
  m.currentList = 0;
  m.repeatCount = 0;
  m.currentIndex = -1;
  m.countdown = kResetCountdown;
  for (int& i : m.lastIndex) i = -1;
}

bool ReadName(CStream* s, std::string* out) {
  uint32_t n = 0;
  // The length is checked before the string is allocated, so a damaged record cannot ask for a
  // huge buffer.
  if (!s->ReadU32(&n) || n > kMaxSavedMusicName) return false;
  std::string text(n, '\0');
  if (n) {
    uint32_t got = 0;
    s->ReadCount(text.data(), n, &got);
    if (got != n) return false;
  }
  // out changes only after a complete read.
  out->swap(text);
  return true;
}

// Writes the length and then the bytes without a terminator, as ReadName expects. Callers cut the
// text to kMaxSavedMusicName, since ReadName refuses longer ones.
void WriteName(CStream* s, const std::string& text) {
  s->WriteU32(static_cast<uint32_t>(text.size()));
  if (!text.empty()) s->Write(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace music_select

void SetGameMusicServices(const GameMusicServices& services) { music_select::g_services = services; }
const GameMusicServices& GetGameMusicServices() { return music_select::g_services; }

// Appends to the list without clearing it, so several patterns can fill one playlist. The pattern
// "day*" searches for "Music\day*.ogg".
void CollectMusicFiles(const char* pattern, std::vector<std::string>* list) {
  if (!pattern || !list) return;
  std::string search = std::string(music_select::kMusicFolder) + "\\" + pattern + "." + music_select::kMusicExtension;
  CString name;
  int handle = CFileManager::FindFirst(search.c_str(), name);
  if (handle < 0) return;
  do {
    list->push_back(name.c_str());
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
}

uint32_t GetRaceMusicPack(int race) {
  using namespace music_select;
  // Zero or a negative race stands for the first race present. If there is none, FirstRace gives
  // -1 and the result is pack 0.
  if (race <= 0) race = FirstRace();
  if (!RacePresent(race) || !g_services.raceMusicPack) return 0;
  return g_services.raceMusicPack(race);
}

void PlayMenuMusic(int race) {
  using namespace music_select;
  MusicSelectState& m = g_MusicSelect;
  if (!PlayMusic || !m.frontEndAllowed) return;
  // Asking again for the same race while its music still repeats must not restart it.
  if (race == m.frontEndRace && IsMusicPlaying() && !IsMusicFading() && GetMusicRepeatToken()) return;
  uint32_t pack = GetRaceMusicPack(race);
  if (!pack) return;
  // The race is remembered only when a file matched, and as the caller gave it, so the check above
  // compares like with like.
  if (PlayOneOf(PackValue(pack, 0))) m.frontEndRace = race;
}

void PlayEndMusic(int race, int flag) {
  using namespace music_select;
  if (!PlayMusic) return;
  if (!RacePresent(race)) {
    PlayMenuMusic(race);
    return;
  }
  // Forgetting the front-end race lets the next PlayMenuMusic replace the end music even for the
  // same race.
  g_MusicSelect.frontEndRace = -1;
  uint32_t pack = GetRaceMusicPack(race);
  if (!pack) return;
  // Pack value 2 is used when flag is set, 3 when it is not.
  PlayOneOf(PackValue(pack, flag ? 2 : 3));
}

void PlayCreditsMusic() {
  using namespace music_select;
  if (!PlayMusic || !g_MusicSelect.frontEndAllowed) return;
  int race = FirstRace();
  if (race < 0) return;
  uint32_t pack = GetRaceMusicPack(race);
  if (!pack) return;
  PlayOneOf(PackValue(pack, 4));
}

void SetPlayMusic(int on) {
  MusicSelectState& m = g_MusicSelect;
  PlayMusic = on;
  if (on) {
    m.countdown = 0;
    m.kind = 0;
    // Switching the option off keeps frontEndRace, so switching it on outside a game brings that
    // race's menu music back.
    if (!music_select::GameRunning() && m.frontEndRace >= 0) PlayMenuMusic(m.frontEndRace);
  } else {
    StopMusic(0);
    m.kind = 0;
  }
}

void SetFrontEndMusicAllowed(int allowed) {
  MusicSelectState& m = g_MusicSelect;
  m.frontEndAllowed = allowed;
  // Applies to both settings: remembered front-end music is stopped and forgotten, so a later
  // PlayMenuMusic starts afresh if allowed.
  if (m.frontEndRace >= 0) {
    StopMusic(0);
    m.kind = 0;
    m.frontEndRace = -1;
  }
}

int MusicChatCommand(const char* argument) {
  if (!argument) return 0;
  if (strcasecmp(argument, "on") == 0) {
    SetFrontEndMusicAllowed(1);
    return 1;
  }
  if (strcasecmp(argument, "off") == 0) {
    SetFrontEndMusicAllowed(0);
    return 1;
  }
  return 0;
}

void SelectGameMusic(int race, int keepState) {
  using namespace music_select;
  MusicSelectState& m = g_MusicSelect;
  m.race = race;
  m.frontEndRace = -1;
  uint32_t pack = GetRaceMusicPack(race);
  for (int list = 0; list < 3; ++list) {
    m.playlists[list].clear();
    if (!pack) continue;
    // Each list owns ten values from 5 on. Pattern 3 of the battle list is 5 + 2 * 10 + 3 = 28,
    // and the last one is 34, the end of the pack.
    for (int k = 0; k < kPlaylistPatterns; ++k) CollectMusicFiles(PackValue(pack, 5 + list * 10 + k), &m.playlists[list]);
  }
  // With keepState the lists are refilled but the positions stay, so PlayMusicFromList goes on
  // after the last track played.
  if (!keepState) {
    m.battleFlag = 0;
    m.battleTick = 0;
    m.currentList = 0;
    m.currentIndex = -1;
    for (int& i : m.lastIndex) i = -1;
    m.repeatCount = 0;
  }
  m.kind = 0;
  m.countdown = kResetCountdown;
  StopMusic(0);
}

int PlayMusicFromList(int list) {
  MusicSelectState& m = g_MusicSelect;
  if (list < MUSIC_DAY || list > MUSIC_BATTLE) return 0;
  const std::vector<std::string>& tracks = m.playlists[list - 1];
  if (tracks.empty()) return 0;
  const int count = static_cast<int>(tracks.size());
  // In a list of 4, last 1 leads to track 2, last 3 wraps to 0, and -1 starts at 0.
  int last = m.lastIndex[list - 1];
  // A stored index outside the list (a changed music pack) starts it again.
  int index = last >= -1 && last < count ? (last + 1) % count : 0;
  // Stored before the empty-name check below, so an unusable entry is passed over by the next call
  // instead of blocking the list.
  m.lastIndex[list - 1] = index;
  m.currentList = list;
  m.repeatCount = list == MUSIC_BATTLE ? 1 : 0;
  m.currentIndex = index;
  if (tracks[index].empty()) return 0;
  m.kind = list;
  return music_select::Start(tracks[index], nullptr, 2);
}

// Only records the battle and its tick; no track is started here. The zero countdown removes any
// wait left by an earlier start.
void NoteBattleMusic() {
  MusicSelectState& m = g_MusicSelect;
  m.battleTick = music_select::GameTick();
  m.battleFlag = 1;
  m.countdown = 0;
}

void SetScriptMusic(const char* name, int force, int waitForCamera) {
  MusicSelectState& m = g_MusicSelect;
  if (!PlayMusic && !force) return;
  StopMusic(1);
  // The name only waits here until StartPendingScriptMusic takes it. A null name leaves nothing
  // pending, though the current music has been stopped.
  m.scriptMusicName = name ? name : "";
  m.waitForCamera = waitForCamera;
  m.held = 0;
  m.countdown = music_select::kStartCountdown;
}

void StartPendingScriptMusic() {
  MusicSelectState& m = g_MusicSelect;
  // A request that waits for the camera stays pending, so this can be called repeatedly until a
  // camera track plays.
  if (m.scriptMusicName.empty() || (m.waitForCamera && !music_select::CameraTrackPlaying())) return;
  m.currentMusicName = m.scriptMusicName;
  // Cleared after the copy, so one request starts its music only once.
  m.scriptMusicName.clear();
  m.waitForCamera = 0;
  music_select::Start(m.currentMusicName, nullptr, 3);
  m.kind = MUSIC_SCRIPT;
}

void PlayScriptMusicNow(const char* name) {
  MusicSelectState& m = g_MusicSelect;
  StopMusic(1);
  m.currentMusicName = name ? name : "";
  // Drops a queued request, which would otherwise replace this track later.
  m.scriptMusicName.clear();
  m.waitForCamera = 0;
  music_select::Start(m.currentMusicName, nullptr, 3);
  m.kind = MUSIC_SCRIPT;
}

void HoldMusicForCameraTrack() {
  MusicSelectState& m = g_MusicSelect;
  StopMusic(1);
  m.scriptMusicName.clear();
  m.waitForCamera = 0;
  // SetScriptMusic and ResetScriptMusic clear this flag again.
  m.held = 1;
  m.countdown = music_select::kStartCountdown;
}

void ResetScriptMusic() {
  MusicSelectState& m = g_MusicSelect;
  m.scriptMusicName.clear();
  m.waitForCamera = 0;
  m.held = 0;
  // Only a running script track is stopped; playlist or menu music plays on.
  if (m.kind == MUSIC_SCRIPT) {
    m.kind = 0;
    m.currentMusicName.clear();
    StopMusic(1);
  }
}

void ResetMusic() {
  StopMusic(0);
  music_select::ResetCommon();
  g_MusicSelect.frontEndRace = -1;
}

// Unlike ResetMusic, this neither stops the music nor forgets the front-end race.
void ClearMusicState() { music_select::ResetCommon(); }

int SaveMusicState(CStream* s) {
  const MusicSelectState& m = g_MusicSelect;
  // The stream carries no field names, so this order must match the ints array in LoadMusicState.
  // The playlists are not saved; SelectGameMusic fills them from the race's pack.
  for (int v : {m.race, m.currentIndex, m.currentList, m.lastIndex[0], m.lastIndex[1], m.lastIndex[2], m.repeatCount,
                m.battleFlag, m.battleTick, m.countdown})
    s->WriteU32(static_cast<uint32_t>(v));
  music_select::WriteName(s, m.scriptMusicName.substr(0, kMaxSavedMusicName));
  s->WriteU32(static_cast<uint32_t>(m.waitForCamera));
  music_select::WriteName(s, m.currentMusicName.substr(0, kMaxSavedMusicName));
  s->WriteU32(static_cast<uint32_t>(m.held));
  return s->IsOk() ? 1 : 0;
}

int LoadMusicState(CStream* s) {
  // Reads into a copy, so any early return leaves the live state untouched. Fields outside the
  // record, such as kind and the playlists, keep their present values.
  MusicSelectState next = g_MusicSelect;
  int32_t* ints[] = {&next.race,         &next.currentIndex, &next.currentList, &next.lastIndex[0],
                     &next.lastIndex[1], &next.lastIndex[2], &next.repeatCount, &next.battleFlag,
                     &next.battleTick,   &next.countdown};
  for (int32_t* p : ints)
    if (!s->ReadI32(p)) return 0;
  if (!music_select::ReadName(s, &next.scriptMusicName) || !s->ReadI32(&next.waitForCamera) ||
      !music_select::ReadName(s, &next.currentMusicName) || !s->ReadI32(&next.held))
    return 0;
  // Indices select playlist entries: each lies in -1 .. the most a list holds.
  auto inList = [](int v) { return v >= -1 && v < 4096; };
  // The real list lengths are not compared here; PlayMusicFromList starts a list again when its
  // stored index lies beyond the end.
  if (next.currentList < 0 || next.currentList > 3 || !inList(next.currentIndex) || !inList(next.lastIndex[0]) ||
      !inList(next.lastIndex[1]) || !inList(next.lastIndex[2]))
    return 0;
  g_MusicSelect = std::move(next);
  return 1;
}
