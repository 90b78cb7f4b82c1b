// The command-type table: per order type, how it is entered, proposed as a
// click's default order, shown (cursor, click marker), started (at once or
// queued), how its arguments reach the unit script, and its spoken response.
// Filled once at start-up, read-only afterwards.
#pragma once

#include <cstdint>

constexpr int32_t COMMAND_TYPE_COUNT = 551;

struct CommandTypeInfo {
  int32_t nType;
  int32_t nTargetMode;
  int32_t nArgumentForm;
  int32_t bImmediate;
  int32_t bImmediateUnlessQueued;
  int32_t nPriority;
  int32_t nCursor;
  int32_t nClickMarker;
  int32_t bAllowedFromMinimap;
  int32_t nResponseTalk;
  bool operator==(const CommandTypeInfo&) const = default;
};

extern CommandTypeInfo CommandTypeTable[COMMAND_TYPE_COUNT];

void InitCommandTypeTable();
// Lets owned objects and units read the table (immediate types, responses,
// the unit script's argument forms).
void InstallCommandTypeLookup();
