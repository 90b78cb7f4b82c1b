#include "game/objects/unit_share.h"

#include <atomic>

#include "game/objects/storeable.h"

namespace unit_share {
// Objects may be made and loaded on a loading thread.
std::atomic<uint32_t> g_nGeneration{0};
}  // namespace unit_share

uint32_t GetUnitShareGeneration() { return unit_share::g_nGeneration.load(std::memory_order_relaxed); }

void NoteUnitShareChange() { unit_share::g_nGeneration.fetch_add(1, std::memory_order_relaxed); }

void NoteUnitShareChange(const CStoreable* object) {
  if (object && object->m_nListedBy) NoteUnitShareChange();
}
