// The race table: the race-information record of each race number, built
// from the parameter database after its name maps, and the race names.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

// Values of a race-information record (29 values) that the players read.
enum : int32_t {
  RACE_VALUE_RESOURCE_MASK = 4,  // bit per resource kind
  RACE_VALUE_FLAGS = 5,          // RACE_FLAG_*
  RACE_VALUE_RESERVED_SLOTS = 6, // limit of reserved building slots
  RACE_VALUE_DELIVERIES = 7,     // limit of deliveries under way
  RACE_VALUE_CAPACITY = 8,       // 8..10: reserve capacity of each kind
  RACE_VALUE_BASE_UNIT_LIMIT = 11,
  RACE_VALUE_AGENT_KIND = 12,
  RACE_VALUE_AGENT_LIMIT = 13,
  RACE_VALUE_MARKERS = 19,       // the marker record: a model text per marker kind
  RACE_VALUE_EXPERIENCE = 20,    // level 0 of the soldiers' experience levels
};
enum : int32_t {
  RACE_FLAG_CAMPAIGN_SAVES = 0x2,   // the load page lists the race's campaign saves
  RACE_FLAG_NO_UNIT_LIMIT = 0x4,
  RACE_FLAG_QUEEN = 0x8,            // the large command panel; its computer players exchange no cannon weapons
  RACE_FLAG_BUILD_ROBOTS = 0x10,
  RACE_FLAG_ORBITAL = 0x20,         // paid sites planned before they are built: the build panel's orbital list
  RACE_FLAG_PLUG_INS = 0x40,        // the build panel's plug-in item
  RACE_FLAG_SUPPLY_AREAS = 0x80,
  RACE_FLAG_NO_DESIGNER = 0x100,
  RACE_FLAG_NO_RESEARCH_TREE = 0x200,
  RACE_FLAG_NO_UPGRADES = 0x400,
  RACE_FLAG_NO_BUILD_PANEL = 0x800,
  RACE_FLAG_NO_MONEY_DIALOG = 0x1000,
  RACE_FLAG_NO_RESOURCES = 0x2000,  // keeps, trades and shows no resources
  RACE_FLAG_NO_AUCTIONS = 0x4000,   // no hire offers or auctions of agents
};

// Fills the table: every race-information table (from table 1) puts its
// first record at the entry of its race number; later tables replace.
void BuildRaceTable();
void ClearRaceTable();
int32_t GetRaceCount();
// The race-information record of race r; null when there is none.
const CParamRecord* GetRaceRecord(int32_t race);
// A value of race r's record; 0 without a record.
int32_t GetRaceValue(int32_t race, int32_t value);
// The first race number that has a record; -1 when none.
int32_t GetFirstRace();

// "translateRace" + name, translated; empty for a race without a record.
CWString GetRaceName(int32_t race);
// The untranslated key "translateRace" + name; empty without a record.
CString GetRaceNameKey(int32_t race);
// "translateRaceFull" + name, translated.
CWString GetRaceFullName(int32_t race);
