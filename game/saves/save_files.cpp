// Save folders, file names and numbers, the index file, deleting a save with
// its pictures and companion, and the special saves.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/control/game_control.h"
#include "game/players/race_table.h"
#include "game/saves/replay.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_control.h"
#include "game/world/world.h"
#include "platform/system/file_system.h"

namespace save_files {

// Stands in for the profile folder as long as no profileFolder hook is set.
const char* const kDefaultProfile = "Profiles\\Player";
const char* const kIndexName = "_files_.txt";

// Both separators count throughout, since paths arrive in either style; what is built here uses
// the backslash.
bool IsSep(char c) { return c == '\\' || c == '/'; }

// An empty folder stays empty, because a lone separator would turn a relative name into one at the
// root. A folder that already ends in either separator is left as it is, so the call can be
// repeated without harm.
std::string WithSep(std::string folder) {
  if (!folder.empty() && !IsSep(folder.back())) folder += '\\';
  return folder;
}

// A race name becomes one folder name: nothing that could leave the folder.
bool IsPlainComponent(const std::string& name) {
  // These three would yield no folder of their own: an empty name and "." stay in the parent, ".."
  // climbs out of it.
  if (name.empty() || name == "." || name == "..") return false;
  // The cast matters where char is signed: bytes from 128 up would turn negative, fall below 32
  // and be refused along with the control characters.
  for (char c : name)
    if (IsSep(c) || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Returns the folder with its closing separator, ready for Numbered to append a file name;
// GetSaveFolder itself leaves the separator off.
std::string CurrentFolder(int32_t replays) {
  CString folder;
  CGameSaves::GetCurrentSaveFolder(folder, replays);
  return WithSep(folder.c_str());
}

// Expects a folder that already ends in a separator or is empty. Number 12 gives "000012.sav", or
// "000012.rpl" for a replay. Six digits is a minimum width, so a larger number is written in full,
// and even the longest 32-bit number fits the buffer.
std::string Numbered(const std::string& folder, int32_t number, int32_t replay) {
  char text[32];
  snprintf(text, sizeof text, "%06d.%s", number, replay ? "rpl" : "sav");
  return folder + text;
}

// Quick and auto rings: the first missing number takes the save and the one
// after it goes, so one gap always marks the next slot.
int32_t RingSave(uint32_t base, int32_t size, const CWString& description, const GUID* guid) {
  // A ring of four holding slots 0, 1 and 3 saves into slot 2 and then deletes slot 3; the next
  // save takes 3 and deletes 0. At rest a ring of four thus keeps three saves and a ring of two
  // keeps one.
  const std::string folder = CurrentFolder(0);
  // Bounds the ring: size must not exceed 4, the larger of the two sizes passed by QuickSave and
  // AutoSave. A bigger ring needs a bigger array.
  bool present[4] = {};
  for (int32_t i = 0; i < size; ++i)
    present[i] = CGameSaves::FileExists(Numbered(folder, static_cast<int32_t>(base) + i, 0).c_str()) != 0;
  int32_t chosen = 0;
  for (int32_t i = 0; i < size; ++i)
    if (!present[i]) {
      chosen = i;
      break;
    }
  const std::string name = Numbered(folder, static_cast<int32_t>(base) + chosen, 0);
  const int32_t ok = CGameSaves::SaveGame(name.c_str(), description, 1, 1, guid, 0, 1);
  // The next slot goes only once the new save is in: a failed save keeps
  // every older one.
  const int32_t next = (chosen + 1) % size;
  // Both slots are judged by the state seen before the save. The older file is removed only when
  // the new one filled a real gap, and DeleteSave takes its pictures and companion along.
  if (ok && !present[chosen] && present[next])
    CGameSaves::DeleteSave(Numbered(folder, static_cast<int32_t>(base) + next, 0).c_str());
  return ok;
}

CWString Translated(const char* key) {
  CWString text;
  Translate(text, key);
  return text;
}

}  // namespace save_files

// --- folders and names -------------------------------------------------------------

void CGameSaves::GetSaveFolder(int32_t index, CString& folder, int32_t replays) {
  using namespace save_files;
  const SaveHooks& hooks = GetSaveHooks();
  std::string out = hooks.profileFolder ? hooks.profileFolder() : kDefaultProfile;
  out = WithSep(out);
  if (replays) out += "Replays\\";
  // Index -1 is the network folder, 0 the skirmish folder, and a positive index the folder of that
  // race. Anything else yields an empty folder.
  if (index == -1) {
    out += "Network";
  } else if (index == 0) {
    out += "Skirmish";
  } else if (index > 0 && index < GetRaceCount() && GetRaceRecord(index)) {
    // Copied into a string at once, because the narrow text is a temporary that is gone after this
    // statement.
    std::string race = GetRaceName(index).ToNarrow().c_str();
    if (!IsPlainComponent(race)) race.clear();
    // An unusable race name empties the whole path; keeping the rest would put the race's saves
    // straight into the profile folder.
    out = race.empty() ? std::string() : out + race;
  } else {
    out.clear();
  }
  folder = out.c_str();
}

void CGameSaves::GetCurrentSaveFolder(CString& folder, int32_t replays) {
  int32_t index = 0;
  // Every state other than campaign and network game keeps index 0 and so shares the skirmish
  // folder.
  if (CGame::m_nGameState == GAME_STATE_CAMPAIGN) index = CGame::m_nLocalRace;
  else if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) index = -1;
  GetSaveFolder(index, folder, replays);
}

// Builds the name of another save in the same folder as path. A path without a separator leaves
// name untouched, so callers see whatever it held before.
void CGameSaves::MakeSaveFileName(const char* path, CString& name, int32_t number, int32_t replay) {
  std::string p = path ? path : "";
  size_t last = p.find_last_of("\\/");
  if (last == std::string::npos) return;
  name = save_files::Numbered(p.substr(0, last + 1), number, replay).c_str();
}

// Drops the folder and the last extension, then reads the leading number: "Skirmish\000012.sav"
// gives 12. A name that doesn't start with a number gives -1, which is why callers test for number
// >= 0 before doing arithmetic with it.
int32_t CGameSaves::ParseSaveFileNumber(const char* name) {
  std::string n = name ? name : "";
  size_t last = n.find_last_of("\\/");
  if (last != std::string::npos) n = n.substr(last + 1);
  size_t dot = n.rfind('.');
  if (dot != std::string::npos) n = n.substr(0, dot);
  int32_t number = -1;
  if (sscanf(n.c_str(), "%d", &number) != 1) return -1;
  return number;
}

bool CGameSaves::IsReplayName(const char* name) {
  const char* dot = name ? strrchr(name, '.') : nullptr;
  return dot && CompareNoCase(dot + 1, "rpl") == 0;
}

int32_t CGameSaves::FileExists(const char* name) {
  // A name that may not be used for output counts as missing, and so does a folder of that name
  // below.
  if (!name || !CFileManager::IsSafeOutputName(name)) return 0;
  sys::FileInfo info;
  return sys::GetFileInfo(SaveHostPath(name).c_str(), &info) && !info.isFolder ? 1 : 0;
}

// Fills names, and times if wanted, as parallel lists: entry i of both is the same file. They are
// emptied first, so a refused or unreadable folder gives empty lists. Each name keeps the folder
// as its prefix, which the thumbnail methods rely on to cut it off again.
void CGameSaves::ListSaves(const char* folder, const char* extension, std::vector<CString>& names,
                           std::vector<uint64_t>* times) {
  names.clear();
  if (times) times->clear();
  std::string f = save_files::WithSep(folder ? folder : "");
  if (!f.empty() && !CFileManager::IsSafeOutputName(f.c_str())) return;
  std::vector<sys::FolderEntry> entries;
  if (!sys::ListFolder(SaveHostPath(f.c_str()).c_str(), &entries)) return;
  // The host lists in no fixed order: by name, so ties resolve alike everywhere.
  std::sort(entries.begin(), entries.end(),
            [](const sys::FolderEntry& a, const sys::FolderEntry& b) { return a.name < b.name; });
  const std::string pattern = std::string("*.") + extension;
  for (const sys::FolderEntry& e : entries) {
    if (e.info.isFolder || !MatchWildcard(pattern.c_str(), e.name.c_str())) continue;
    names.push_back((f + e.name).c_str());
    if (times) times->push_back(e.info.lastWrite);
  }
}

// --- the index ---------------------------------------------------------------------

void CGameSaves::WriteSaveIndex(const char* path) {
  using namespace save_files;
  std::string p = path ? path : "";
  size_t last = p.find_last_of("\\/");
  size_t dot = p.rfind('.');
  std::string folder, extension = "sav";
  // A dot counts as an extension only behind the last separator, so a folder such as "a.b\c" is
  // taken as a folder, with "sav" as the extension. A path to a replay lists the replays instead.
  if (dot != std::string::npos && (last == std::string::npos || dot > last)) {
    extension = p.substr(dot + 1);
    folder = last == std::string::npos ? std::string() : p.substr(0, last);
  } else {
    folder = p;
  }
  folder = WithSep(folder);
  const std::string index = folder + kIndexName;
  if (!CFileManager::IsSafeOutputName(index.c_str())) return;
  std::vector<CString> names;
  ListSaves(folder.c_str(), extension.c_str(), names, nullptr);
  std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
  std::string text;
  for (const CString& name : names) {
    CWString description;
    // Files whose header is refused are left out of the index.
    if (ReadSaveFileInfo(name.c_str(), nullptr, &description) != 0) continue;
    const char* file = name.c_str();
    const char* cut = std::max(strrchr(file, '\\'), strrchr(file, '/'));
    text += std::string(cut ? cut + 1 : file) + "\t->\t" + description.ToNarrow().c_str() + "\n";
  }
  // Written beside the index and renamed over it when complete.
  const std::string host = SaveHostPath(index.c_str()).c_str(), temp = host + ".tmp";
  // The folder may not exist yet, and the temporary file can't be opened without it.
  MakePathFolders(host.c_str());
  sys::FileHandle file = sys::FileOpenWrite(temp.c_str(), false);
  if (file == sys::kNoFile) return;
  uint32_t done = 0;
  // A short write counts as a failure even when the call itself reports success.
  bool ok = sys::FileWrite(file, text.data(), static_cast<uint32_t>(text.size()), &done) && done == text.size();
  // The close comes first in the expression so that it runs after a failed write too; the file
  // must be closed before it is renamed or deleted.
  ok = sys::FileClose(file) && ok;
  // On any failure only the temporary file goes, and the previous index stays in place.
  if (!ok || !sys::RenameFile(temp.c_str(), host.c_str())) sys::DeleteFile(temp.c_str());
}

// --- deleting ----------------------------------------------------------------------

void CGameSaves::DeleteSaveThumbnails(const char* name) {
  std::string n = name ? name : "";
  size_t dot = n.rfind('.');
  if (dot == std::string::npos) return;
  size_t last = n.find_last_of("\\/");
  const std::string folder = last == std::string::npos ? std::string() : n.substr(0, last + 1);
  // Pictures carry a further part between number and extension: for "000012.sav" the pattern is
  // "000012.*.jpg".
  const std::string pattern = n.substr(last == std::string::npos ? 0 : last + 1, dot - (last == std::string::npos ? 0 : last + 1)) + ".*.jpg";
  std::vector<CString> all;
  ListSaves(folder.c_str(), "jpg", all, nullptr);
  std::vector<CString> matches;
  for (const CString& f : all) {
    // The listed names start with this same folder, separator included, so skipping its length
    // leaves the bare file name for the pattern.
    const char* file = f.c_str() + folder.size();
    if (MatchWildcard(pattern.c_str(), file)) matches.push_back(f);
  }
  for (const CString& f : matches) save_io::DeleteSaveFile(f.c_str());
}

// Returns the first match in name order, using the pattern DeleteSaveThumbnails uses. When none is
// found, picture keeps its old value.
int32_t CGameSaves::FindSaveThumbnail(const char* name, CString& picture) {
  std::string n = name ? name : "";
  size_t dot = n.rfind('.');
  size_t last = n.find_last_of("\\/");
  if (dot == std::string::npos || (last != std::string::npos && dot < last)) return 0;
  const std::string folder = last == std::string::npos ? std::string() : n.substr(0, last + 1);
  const std::string pattern = n.substr(folder.size(), dot - folder.size()) + ".*.jpg";
  std::vector<CString> all;
  ListSaves(folder.c_str(), "jpg", all, nullptr);
  for (const CString& f : all)
    if (MatchWildcard(pattern.c_str(), f.c_str() + folder.size())) {
      picture = f;
      return 1;
    }
  return 0;
}

int32_t CGameSaves::DeleteSave(const char* name) {
  // If the save itself can't be deleted, its pictures and companion stay with it.
  if (!save_io::DeleteSaveFile(name)) return 0;
  DeleteSaveThumbnails(name);
  const int32_t number = ParseSaveFileNumber(name);
  // A companion is numbered SAVE_NUMBER_COMPANION above its save. Numbers from there on are
  // companions themselves and have none, and -1 means the name holds no number.
  if (number >= 0 && number < static_cast<int32_t>(SAVE_NUMBER_COMPANION)) {
    CString companion;
    MakeSaveFileName(name, companion, number + static_cast<int32_t>(SAVE_NUMBER_COMPANION), IsReplayName(name));
    if (!(companion == name)) save_io::DeleteSaveFile(companion.c_str());
  }
  return 1;
}

// --- descriptions --------------------------------------------------------------------

void CGameSaves::GetLevelTitle(CWString& text, int32_t* seconds) {
  text.Clear();
  if (seconds) *seconds = 0;
  CWorld* world = CGame::m_pActiveWorld;
  if (!world) return;
  CString key = world->m_levelHeader.name.ToNarrow();
  // A level without a translation shows its raw header name.
  if (!HasTranslation(key.c_str()) || !TranslateKey(text, key.c_str())) text = world->m_levelHeader.name;
  if (seconds) *seconds = world->m_nSeconds;
}

void CGameSaves::FormatPlayTime(CWString& text, int32_t seconds) {
  int32_t worldSeconds = 0;
  // This fills text with the level title, to which the time is appended below; whatever the caller
  // had in text is lost.
  GetLevelTitle(text, &worldSeconds);
  // A negative argument asks for the active world's own time, which is 0 without a world.
  const int32_t s = seconds < 0 ? worldSeconds : seconds;
  // 3725 seconds give 1, 2 and 5 in the hour format; 125 seconds give 2 and 5 in the shorter one.
  CWString time = s / 3600 > 0
                      ? FormatTranslated("translateSaveLoadHourMinSecFormat", s / 3600, s / 60 % 60, s % 60)
                      : FormatTranslated("translateSaveLoadMinSecFormat", s / 60 % 60, s % 60);
  text += u" ";
  text += time;
}

// --- special saves -------------------------------------------------------------------

int32_t CGameSaves::SaveRestart(const CWString& description) {
  const std::string name = save_files::Numbered(save_files::CurrentFolder(0), SAVE_NUMBER_RESTART, 0);
  CWString text = description;
  if (text.IsEmpty()) {
    CWString title;
    GetLevelTitle(title, nullptr);
    text = save_files::Translated("translateRestartSavePrefix") + title;
  }
  // Saved with neither companion nor picture: a companion is a copy of this very restart save,
  // made when another save is written.
  return SaveGame(name.c_str(), text, 0, 0, nullptr, 0, 1);
}

int32_t CGameSaves::SaveEndMission(int32_t value, const CWString& description) {
  // Other numbers belong to the player's, quick, auto and restart saves.
  if (value < 0 || value >= static_cast<int32_t>(SAVE_NUMBER_AUTO - SAVE_NUMBER_END_MISSION)) {
    LogWarning("Save refused: end-of-mission value %d is out of range", value);
    return 0;
  }
  const std::string name = save_files::Numbered(save_files::CurrentFolder(0),
                                                static_cast<int32_t>(SAVE_NUMBER_END_MISSION) + value, 0);
  CWString text = description;
  if (text.IsEmpty()) {
    CWString title;
    GetLevelTitle(title, nullptr);
    text = save_files::Translated("translateEndMissionNamePrefix") + title;
  }
  return SaveGame(name.c_str(), text, 1, 1, nullptr, 0, 1);
}

void CGameSaves::MakeQuickSaveDescription(CWString& text) {
  CWString time;
  FormatPlayTime(time, -1);
  text = save_files::Translated("translateQuickSaveNamePrefix") + time;
}

// A given description is used as it is, even when empty; only a null pointer asks for the
// generated one.
int32_t CGameSaves::QuickSave(const CWString* description, const GUID* guid) {
  CWString text;
  if (description)
    text = *description;
  else
    MakeQuickSaveDescription(text);
  return save_files::RingSave(SAVE_NUMBER_QUICK, 2, text, guid);
}

int32_t CGameSaves::AutoSave(const CWString* description, const GUID* guid) {
  CWString text;
  if (description) {
    text = *description;
  } else {
    // Translated at the first autosave that needs it and kept for the rest of the process.
    static const CWString name = save_files::Translated("translateAutosaveName");
    CWString time;
    FormatPlayTime(time, -1);
    text = name + u": " + time;
  }
  return save_files::RingSave(SAVE_NUMBER_AUTO, 4, text, guid);
}

// Ordinary saves take one more than the highest number in use, so gaps are not refilled: with 3
// and 7 present the new save is 8. Once the limit is passed, the save with the oldest write time
// goes.
int32_t CGameSaves::SaveNewGame(const CWString& description, const GUID* guid) {
  const std::string folder = save_files::CurrentFolder(0);
  std::vector<CString> names;
  std::vector<uint64_t> times;
  ListSaves(folder.c_str(), "sav", names, &times);
  int32_t count = 0, next = 0;
  int32_t oldest = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t number = ParseSaveFileNumber(names[i].c_str());
    // Numbers from SAVE_NUMBER_QUICK up neither count towards the limit nor may be chosen as the
    // oldest.
    if (number >= static_cast<int32_t>(SAVE_NUMBER_QUICK)) continue;
    ++count;
    // A .sav file without a number still counts and can be the oldest, but has no say in the next
    // number.
    if (number >= 0) next = std::max(next, number + 1);
    // Strictly less, so of two files with equal times the first by name is kept as the oldest.
    if (oldest < 0 || times[i] < times[static_cast<size_t>(oldest)]) oldest = static_cast<int32_t>(i);
  }
  const std::string name = save_files::Numbered(folder, next, 0);
  const int32_t ok = SaveGame(name.c_str(), description, 1, 1, guid, 0, 1);
  // The count was taken before the save, hence the + 1. Deleting only after success means a failed
  // save costs the player nothing, and one call removes at most one old save.
  if (ok && count + 1 > SAVE_ORDINARY_LIMIT && oldest >= 0) DeleteSave(names[static_cast<size_t>(oldest)].c_str());
  return ok;
}

int32_t CGameSaves::RestartMission() {
  const std::string name = save_files::Numbered(save_files::CurrentFolder(0), SAVE_NUMBER_RESTART, 0);
  // Checked first so that without a restart save the running game goes on untouched.
  if (!FileExists(name.c_str())) return 0;
  // The zero for session makes ReadSession refuse a save marked as a network game.
  const int32_t loaded = LoadGame(name.c_str(), -1, 0, 0, 0);
  // The pause flag is stored in the save, so a restart save written during a pause would otherwise
  // come back paused.
  if (CGame::m_nGameState != GAME_STATE_NETWORK_GAME && CGame::m_bPaused) {
    CGame::m_bPaused = 0;
    CGame::m_bSingleStep = 0;
    CGame::PauseSounds(0);
  }
  return loaded;
}

// --- wiring ---------------------------------------------------------------------------

namespace save_files {
// Drops the result to fit the hook, so whoever calls the hook doesn't learn whether the save
// succeeded.
void WriteRestart(const CWString& description) { CGameSaves::SaveRestart(description); }
void WriteEndMission(int32_t value, const CWString& description) { CGameSaves::SaveEndMission(value, description); }
// Automatic replay recording of a new game, when the player's options ask for it.
void GameStarted() {
  const SaveHooks& hooks = GetSaveHooks();
  // Campaign games are not recorded automatically; LoadGame applies the same condition to loaded
  // games.
  if (CGame::m_nGameState == GAME_STATE_CAMPAIGN || !hooks.autoStartReplay) return;
  if (hooks.autoStartReplay(CGame::m_nGameState == GAME_STATE_NETWORK_GAME ? 1 : 0)) CGameReplay::StartReplayRecording();
}
}  // namespace save_files

void SavesGameEnding() {
  CGameReplay::OnGameEnd();
  GameControl::OnGameEnd();
}

// Hooks are read, changed and set back as a whole, so entries belonging to other code survive.
// Replacing the structure with a fresh one would wipe them.
void InstallSaveHooks() {
  CGameSaves::RegisterConsoleItems();
  SessionHooks hooks = GetSessionHooks();
  hooks.writeRestartSave = save_files::WriteRestart;
  hooks.writeEndMissionSave = save_files::WriteEndMission;
  hooks.beforeTick = CGameReplay::OnTick;
  hooks.gameStarted = save_files::GameStarted;
  SetSessionHooks(hooks);
  SessionControlHooks control = GetSessionControlHooks();
  control.worldSlotSet = GameControl::OnWorldSlotSet;
  SetSessionControlHooks(control);
}

// Clears the entries InstallSaveHooks fills, to null and not to what they held before it. The
// console item stays registered.
void RemoveSaveHooks() {
  SessionHooks hooks = GetSessionHooks();
  hooks.writeRestartSave = nullptr;
  hooks.writeEndMissionSave = nullptr;
  hooks.beforeTick = nullptr;
  hooks.gameStarted = nullptr;
  SetSessionHooks(hooks);
  SessionControlHooks control = GetSessionControlHooks();
  control.worldSlotSet = nullptr;
  SetSessionControlHooks(control);
}
