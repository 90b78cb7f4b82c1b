#pragma once

#include <cstdint>

class CStoreable;

// A unit's share of its owner's unit limit depends on its record, its parts
// and, for a soldier, its place on the grid or in a carrier. The players
// keep a running sum of their listed units' shares; it holds while this
// generation stays the same, so whatever changes one of those inputs of a
// listed object notes it here.
uint32_t GetUnitShareGeneration();
// Any object's inputs may have changed (a load, new records or services).
void NoteUnitShareChange();
// The object's own inputs changed: counts only when a player lists it.
void NoteUnitShareChange(const CStoreable* object);
