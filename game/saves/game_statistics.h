// End-of-game statistics: one record of what was played and how every
// reported player did, appended scrambled as a trailer block to the replay
// of that game and read back from it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

class CStream;
class CWorld;

const uint32_t STATISTICS_RECORD_TAG = 0x01015347;
const uint32_t STATISTICS_ENTRY_TAG = 0x01015350;
const uint32_t STATISTICS_TRAILER_TAG = 0x2B0C4546;
const int32_t STATISTICS_COUNTERS = 57;

struct CPlayerStatistics {
  CWString strName;
  CString strNameKey;
  CWString strOnlineName;
  uint32_t nReserved = 0;
  CString strNetworkAddress;
  CString strScriptFile;
  GUID scriptId = {};
  CWString strScriptName;
  CString strScriptNameKey;
  int32_t bUserPlayer = 0;
  int32_t bLocalPlayer = 0;
  int32_t nRace = 0;
  CWString strRaceName;
  CString strRaceNameKey;
  int32_t nTeam = 0;
  int32_t nSlot = 0;
  int32_t nSideColour = 0;
  uint32_t dwAllianceMask = 0;
  uint32_t dwAllyMask = 0;
  uint32_t dwNeutralMask = 0;
  uint32_t dwEnemyMask = 0;
  int32_t bVictory = 0;
  int32_t bDefeat = 0;
  int32_t bAlive = 0;
  int32_t bObserver = 0;
  int32_t bLeftGame = 0;
  // Created and lost (6), destroyed buildings, units, infantry by slot
  // (16 each), harvested by resource kind (3).
  int32_t arrCounters[STATISTICS_COUNTERS] = {};
  int32_t nKilledBuildings = 0;
  int32_t nKilledUnits = 0;
  int32_t nKilledInfantry = 0;
  int32_t nHarvested = 0;

  bool operator==(const CPlayerStatistics& o) const;
};

class CGameStatistics {
 public:
  void Clear();
  // Fills the record from the running game: only with an active world, a
  // local player in it and a skirmish or network game; else it stays empty.
  void Collect();
  // The same from a world whatever the game kind (the benchmark's game is
  // played as a campaign).
  void CollectWorld(CWorld* world);
  // The serialised record (tag, fields, players).
  void Write(CStream* stream) const;
  // 1 read, 0 damaged (the record is then unchanged); a payload with another
  // tag leaves the record unchanged and gives 1.
  int32_t Read(CStream* stream);
  // The trailer block: key, padding, length, scrambled compressed record,
  // padding, total length, tag. Empty when the record cannot be written.
  std::vector<uint8_t> MakeTrailerBlock() const;
  // Appends (append 1) or writes anew the scrambled trailer block at a file
  // below the output folder; 1 when written.
  int32_t AppendToFile(const char* name, int32_t append) const;
  // 1 when the file ends with an intact trailer block (the record is read
  // from it); 0 otherwise, the record unchanged.
  int32_t ReadFromFile(const char* name);

  // "%d.%02d:%02d" from one hour on, else "%02d:%02d".
  static CString FormatGameLength(uint32_t seconds);
  // Team numbers from user players, allies and equal alliance masks.
  static void AssignTeams(std::vector<CPlayerStatistics>& players);

  bool operator==(const CGameStatistics& o) const;

  int32_t bNetworkGame = 0;
  int32_t bOnlineGame = 0;
  GUID gameId = {};
  CString strLevelFile;
  GUID levelFileId = {};
  CWString strLevelName;
  CString strLevelNameKey;
  CString strGameScriptFile;
  GUID gameScriptId = {};
  CWString strGameScriptName;
  CString strGameScriptNameKey;
  std::vector<int32_t> arrSettingValues;
  std::vector<CWString> arrSettingCaptions;
  std::vector<CString> arrSettingCaptionKeys;
  std::vector<CWString> arrSettingNames;
  std::vector<CString> arrSettingNameKeys;
  int32_t bDynamicConnect = 0;
  int32_t bRandomPositions = 0;
  int32_t nCreationTime = 0;
  CString strCreationTime;
  uint32_t nGameLength = 0;
  CString strGameLength;
  std::vector<CPlayerStatistics> arrPlayers;
};
