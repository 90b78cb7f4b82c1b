// Searches around an object over the world's blocks: the range-offset table
// (block discs of radius 0 to 19), the global target list that FindTargets
// fills, and the target priorities of packed priority words.
#pragma once

#include <cstdint>
#include <vector>

class CActive;
class CStoreable;

struct CRangeOffset {
  int16_t dx = 0, dy = 0, ring = 0;
};

constexpr int32_t kMaxBlockRadius = 19;

// Builds the table once (later calls do nothing).
void BuildRangeOffsetTable();
// Every offset of radius 19, nearest first (ring = distance in blocks).
const std::vector<CRangeOffset>& GetRangeOffsets();
// The offsets within radius k (clamped to 0..19) in row order (dy, then dx).
const std::vector<CRangeOffset>& GetRangeOffsetsOfRadius(int32_t k);
// Number of offsets of the nearest-first list within radius k.
int32_t GetRangeThreshold(int32_t k);

struct CTargetEntry {
  CActive* object = nullptr;  // counted
  int32_t key = 0;
  int32_t distance = 0;
};

int32_t GetTargetListCount();
// Null outside 0..count-1.
const CTargetEntry* GetTargetListEntry(int32_t i);
const std::vector<CTargetEntry>& GetTargetList();
int32_t GetTargetSeenFlag();
void ClearTargetList();
void ResetTargetList();

// Priority of an object under a packed word (nibbles: units, infantry,
// buildings, priority buildings, on the ground, not on the ground).
int32_t GetTargetPriority(CActive* object, uint32_t word);
int32_t GetMaxTargetPriority(uint32_t word);

// The first cannon's expected damage (six values) against a target; the
// weapons' layer installs it. Without one, objects have no first cannon.
using CannonEstimate = bool (*)(CActive* searcher, CActive* target, int32_t* values, int32_t* estimate);
void SetCannonEstimate(CannonEstimate estimate);
