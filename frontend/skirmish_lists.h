// What is installed for a skirmish: levels, game types and computer
// players from the file index, with display names, sorted; the list of the
// game types that come with the game ("Scripts\gamescripts.txt").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "game/world/world.h"

struct CLevelEntry {
  CString fileName;
  CWString displayName;
  CLevelHeader header;
};

struct CGameTypeEntry {
  CString fileName;
  CWString displayName;
};

struct CComputerPlayerEntry {
  CString fileName;
  CWString displayName;
  uint32_t playerMask = 0;
};

// Compiled-script file values of the two kinds.
constexpr uint32_t kGameTypeFileValue = 12;
constexpr uint32_t kComputerPlayerFileValue = 11;

void BuildLevelList(std::vector<CLevelEntry>* levels);
void BuildGameTypeList(std::vector<CGameTypeEntry>* types);
void BuildComputerPlayerList(std::vector<CComputerPlayerEntry>* players);
// The network set-up's game types: "Scripts\Gametypes\Network", then the
// downloaded ones ("Download\Scripts\Gametypes", with their prefix); unsorted.
void BuildNetworkGameTypeList(std::vector<CGameTypeEntry>* types);

// 1 when a level file exists in one of the level folders (hidden "!" levels
// count); the flag is not used.
int32_t AnyLevelAvailable(int32_t flag);
// 1 when a compiled script exists in the skirmish (0) or network (1) game-type folder.
int32_t AnyGameTypeAvailable(int32_t network);

// The GUIDs of "Scripts\gamescripts.txt" (empty without the file).
void ReadGameScriptGuids(std::vector<GUID>* guids);
// The same from the file's text: one GUID a line, blanks trimmed, empty
// lines and lines starting with "//" skipped, lines that do not parse
// (all zero) skipped; lines longer than 260 characters are cut there.
std::vector<GUID> ParseGameScriptGuids(const std::string& text);

// Comparisons of the sorted lists: display names without regard to case,
// file names without regard to case.
bool DisplayNameLess(const CWString& a, const CWString& b);
bool FileNameLess(const CString& a, const CString& b);
