/*
 * Finds installed levels, game types and computer players by searching the file index for a
 * pattern per folder, then checking and naming each hit. Levels are read through their file
 * header, scripts through their file value and stored header name. Game types are also compared
 * with the GUIDs parsed from a text file, which decides the prefix their names get. The finished
 * vectors are replaced as a whole, so an index into one holds until its next build. The two
 * availability queries stop at the first matching name and open no file.
 */
#include "frontend/skirmish_lists.h"

#include <algorithm>
#include <cctype>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/language.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/world/level_file.h"

namespace skirmish_lists_cpp {

struct LevelFolder {
  const char* folder;
  const char* prefixKey;  // null: none
};
// The order counts: the final sort is stable, so levels with equal display names stay in this
// folder order.
const LevelFolder kLevelFolders[] = {
    {"Levels", nullptr},
    {"Levels\\Editor", "translateUserLevelPrefix"},
    {"Download\\Levels", "translateDownloadedLevelPrefix"},
};

// Names the file index finds for a pattern, in its order.
std::vector<CString> FindAll(const CString& pattern) {
  std::vector<CString> names;
  CString name;
  const int handle = CFileManager::FindFirst(pattern.c_str(), name);
  // A negative handle means that nothing was found, and there is then no search to close.
  if (handle < 0) return names;
  do names.push_back(name);
  while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  return names;
}

bool AnyFile(const CString& pattern) {
  CString name;
  const int handle = CFileManager::FindFirst(pattern.c_str(), name);
  if (handle < 0) return false;
  CFileManager::FindClose(handle);
  return true;
}

// A file's display name: its stored header name translated, or empty.
CWString ScriptDisplayName(const char* file) {
  CWString name;
  const char* header = CFileManager::GetFileHeaderName("%s", file);
  if (header && *header) Translate(name, header);
  return name;
}

// Only the folder's own files (the pattern's star also matches subfolders).
bool DirectlyIn(const CString& name, const char* folder) {
  // The name is expected to begin with the folder. For "Levels" n is 6, so "Levels\a.lnd" leaves
  // "a.lnd" and passes, while "Levels\Editor\b.lnd" still has a backslash after position 7 and is
  // left to the Editor folder's own search.
  const size_t n = std::strlen(folder);
  const char* s = name.c_str();
  if (std::strlen(s) <= n + 1) return false;
  return std::strchr(s + n + 1, '\\') == nullptr;
}

}  // namespace skirmish_lists_cpp

using namespace skirmish_lists_cpp;

// A strict ordering, as the sort requires: two names that end together give 0 < 0, which is false.
// Case is folded below 128 only; other characters compare by their code unit.
bool DisplayNameLess(const CWString& a, const CWString& b) {
  const char16_t* x = a.c_str();
  const char16_t* y = b.c_str();
  for (;; ++x, ++y) {
    char16_t cx = *x, cy = *y;
    if (cx < 128) cx = char16_t(std::tolower(cx));
    if (cy < 128) cy = char16_t(std::tolower(cy));
    if (cx != cy || !cx) return cx < cy;
  }
}

bool FileNameLess(const CString& a, const CString& b) {
  const char* x = a.c_str();
  const char* y = b.c_str();
  for (;; ++x, ++y) {
    // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
    // result is undefined.
    const int cx = std::tolower(static_cast<unsigned char>(*x));
    const int cy = std::tolower(static_cast<unsigned char>(*y));
    if (cx != cy || !cx) return cx < cy;
  }
}

void BuildLevelList(std::vector<CLevelEntry>* levels) {
  levels->clear();
  for (const LevelFolder& f : kLevelFolders) {
    CWString prefix;
    if (f.prefixKey) Translate(prefix, f.prefixKey);
    CString pattern;
    pattern.Format("%s\\*.lnd", f.folder);
    for (const CString& found : FindAll(pattern)) {
      if (!DirectlyIn(found, f.folder)) continue;
      const char* slash = std::strrchr(found.c_str(), '\\');
      // Levels whose file name starts with "!" stay out of the list, although AnyLevelAvailable
      // counts them.
      if (slash && slash[1] == '!') continue;
      CLevelEntry e;
      // Through the file index: the level may be a member of an archive.
      const GUID* guid = CFileManager::GetFileGuid("%s", found.c_str());
      if (!guid || !ReadLevelFileHeader(*guid, &e.header)) continue;
      const CString key = e.header.name.ToNarrow();
      // The name in the header may itself be a translation key; without a translation it is shown
      // as it stands.
      if (!key.IsEmpty() && HasTranslation(key.c_str())) TranslateKey(e.displayName, key.c_str());
      else e.displayName = e.header.name;
      if (f.prefixKey) {
        CWString named = prefix;
        named += e.displayName;
        e.displayName = named;
      }
      e.fileName = found;
      levels->push_back(e);
    }
  }
  // The prefix is already part of the display name here, so it takes part in the order.
  std::stable_sort(levels->begin(), levels->end(),
                   [](const CLevelEntry& a, const CLevelEntry& b) { return DisplayNameLess(a.displayName, b.displayName); });
}

namespace skirmish_lists_cpp {

// The game types of one folder (file value 12), named by their header; a
// GUID missing from the shipped list gets the user prefix, else the folder's.
void AddGameTypes(const char* folder, const CWString& prefix, const std::vector<GUID>& shipped,
                  std::vector<CGameTypeEntry>* types) {
  CWString userPrefix;
  Translate(userPrefix, "translateUserGameTypePrefix");
  CString pattern;
  pattern.Format("%s\\*.zco", folder);
  for (const CString& found : FindAll(pattern)) {
    if (!DirectlyIn(found, folder) || !IsValidScriptFile(found.c_str()) ||
        CFileManager::GetFileValue("%s", found.c_str()) != kGameTypeFileValue)
      continue;
    CGameTypeEntry e;
    e.fileName = found;
    e.displayName = ScriptDisplayName(found.c_str());
    const GUID* guid = CFileManager::GetFileGuid("%s", found.c_str());
    // A file without a GUID counts as a user game type. When the GUID list is empty, that holds
    // for each file found, and the folder's own prefix goes unused.
    const bool user = !guid || std::find(shipped.begin(), shipped.end(), *guid) == shipped.end();
    CWString named = user ? userPrefix : prefix;
    named += e.displayName;
    e.displayName = named;
    types->push_back(e);
  }
}

}  // namespace skirmish_lists_cpp

void BuildGameTypeList(std::vector<CGameTypeEntry>* types) {
  std::vector<GUID> shipped;
  ReadGameScriptGuids(&shipped);
  types->clear();
  AddGameTypes("Scripts\\Gametypes\\Skirmish", CWString(), shipped, types);
  std::stable_sort(types->begin(), types->end(),
                   [](const CGameTypeEntry& a, const CGameTypeEntry& b) { return FileNameLess(a.fileName, b.fileName); });
}

// AddGameTypes appends, so the network folder's entries come first and the downloaded ones follow.
void BuildNetworkGameTypeList(std::vector<CGameTypeEntry>* types) {
  std::vector<GUID> shipped;
  ReadGameScriptGuids(&shipped);
  types->clear();
  AddGameTypes("Scripts\\Gametypes\\Network", CWString(), shipped, types);
  CWString downloaded;
  Translate(downloaded, "translateDownloadedGameTypePrefix");
  AddGameTypes("Download\\Scripts\\Gametypes", downloaded, shipped, types);
}

void BuildComputerPlayerList(std::vector<CComputerPlayerEntry>* players) {
  players->clear();
  for (const CString& found : FindAll("Scripts\\AIPlayers\\*.zco")) {
    if (!DirectlyIn(found, "Scripts\\AIPlayers") || !IsValidScriptFile(found.c_str()) ||
        CFileManager::GetFileValue("%s", found.c_str()) != kComputerPlayerFileValue)
      continue;
    CComputerPlayerEntry e;
    e.fileName = found;
    e.displayName = ScriptDisplayName(found.c_str());
    // The script itself reports which game types it suits, so it is loaded briefly for one event.
    // If loading fails, playerMask stays 0 and the player is still listed.
    if (CScriptModule* module = CScriptModule::AcquireByPath(found.c_str())) {
      if (CScriptInstance* instance = CScriptInstance::Create(module, 0, 0x4000)) {
        e.playerMask = instance->RaiseEventResult(0);
        // The instance goes before the module it was created from.
        CScriptInstance::Destroy(instance);
      }
      CScriptModule::Release(module);
    }
    players->push_back(e);
  }
  std::stable_sort(players->begin(), players->end(), [](const CComputerPlayerEntry& a, const CComputerPlayerEntry& b) {
    return FileNameLess(a.fileName, b.fileName);
  });
}

int32_t AnyLevelAvailable(int32_t) {
  for (const LevelFolder& f : kLevelFolders) {
    CString pattern;
    pattern.Format("%s\\*.lnd", f.folder);
    if (AnyFile(pattern)) return 1;
  }
  return 0;
}

int32_t AnyGameTypeAvailable(int32_t network) {
  return AnyFile(network ? "Scripts\\Gametypes\\Network\\*.zco" : "Scripts\\Gametypes\\Skirmish\\*.zco") ? 1 : 0;
}

std::vector<GUID> ParseGameScriptGuids(const std::string& text) {
  std::vector<GUID> guids;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Only the copied line is cut at 260 characters; pos moves on past the real line end, so the
    // cut-off rest is not read as another line.
    std::string line = text.substr(pos, std::min<size_t>(end - pos, 260));
    pos = end + 1;
    // This test comes before the trimming, so it catches "//" in the first column only.
    if (line.rfind("//", 0) == 0) continue;
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    // Trimming also removes the "\r" that a Windows line end leaves before the "\n".
    line = line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
    const GUID guid = StringToGuid(line.c_str());
    if (guid != GUID{}) guids.push_back(guid);
  }
  return guids;
}

void ReadGameScriptGuids(std::vector<GUID>* guids) {
  guids->clear();
  CFileStream stream("Scripts\\gamescripts.txt", 65, 512);
  if (!stream.IsOk()) return;
  std::string text;
  // Reading stops at 1 << 20 = 1,048,576 bytes, which bounds the memory a large file can take.
  while (stream.IsOk() && stream.CanRead() && text.size() < (1u << 20)) {
    uint8_t c = 0;
    stream.ReadByte(&c);
    if (!stream.IsOk()) break;
    text.push_back(char(c));
  }
  *guids = ParseGameScriptGuids(text);
}
