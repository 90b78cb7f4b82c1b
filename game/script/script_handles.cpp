/*
 * Maps game objects to 32-bit handles and back through a slot array, a free list and an index
 * keyed by object address. A handle packs the slot index in its low 20 bits and the slot's
 * generation in the upper 12. Removing an object advances the generation, so handles given out
 * earlier stop matching when the slot is reused.
 */
#include "game/script/script_handles.h"

#include "engine/Misc/refobject.h"

// Counting starts at 1, so the kind 0 of an emptied slot equals no kind given out here.
uint32_t ScriptNewHandleKind() {
  static uint32_t next = 0;
  return ++next;
}

CScriptHandleTable& ScriptHandles() {
  // Never destroyed: objects freed during exit still retire their handles.
  static CScriptHandleTable* table = [] {
    auto* made = new CScriptHandleTable();
    SetSerializableDestroyHook([](const void* object) { ScriptHandles().Remove(object); });
    return made;
  }();
  return *table;
}

// Asking again with the same kind gives the same handle. Slot 5 in generation 1 gives (1 << 20) |
// 5 = 0x100005.
uint32_t CScriptHandleTable::Handle(void* object, uint32_t kind) {
  auto it = m_ByObject.find(object);
  if (it != m_ByObject.end()) {
    const Slot& slot = m_Slots[it->second];
    if (slot.kind == kind) return (slot.generation << kIndexBits) | it->second;
    // Registered as another kind: the first registration stands.
    return 0;
  }
  uint32_t index;
  if (!m_Free.empty()) {
    index = m_Free.back();
    m_Free.pop_back();
  } else {
    // An index of 1 << 20 would spill into the generation bits, so a full table answers 0, the
    // handle for none.
    if (m_Slots.size() >= (1u << kIndexBits)) return 0;
    index = uint32_t(m_Slots.size());
    m_Slots.push_back(Slot());
  }
  Slot& slot = m_Slots[index];
  slot.object = object;
  slot.kind = kind;
  m_ByObject[object] = index;
  ++m_Live;
  return (slot.generation << kIndexBits) | index;
}

// Unlike Lookup this ignores the kind, since the reference counts belong to the slot whatever its
// type.
CScriptHandleTable::Slot* CScriptHandleTable::Live(uint32_t handle) {
  uint32_t index = handle & ((1u << kIndexBits) - 1);
  if (index == 0 || index >= m_Slots.size()) return nullptr;
  Slot& slot = m_Slots[index];
  return slot.object && slot.generation == handle >> kIndexBits ? &slot : nullptr;
}

void CScriptHandleTable::TakeScriptRef(uint32_t handle) {
  if (Slot* slot = Live(handle)) ++slot->scriptRefs;
}

// False means that the handle is stale or scripts hold no counted reference, so the count never
// drops below zero.
bool CScriptHandleTable::DropScriptRef(uint32_t handle) {
  Slot* slot = Live(handle);
  if (!slot || slot->scriptRefs == 0) return false;
  --slot->scriptRefs;
  return true;
}

void* CScriptHandleTable::Lookup(uint32_t handle, uint32_t kind) const {
  uint32_t index = handle & ((1u << kIndexBits) - 1);
  uint32_t generation = handle >> kIndexBits;
  if (index == 0 || index >= m_Slots.size()) return nullptr;
  const Slot& slot = m_Slots[index];
  if (!slot.object || slot.generation != generation || slot.kind != kind) return nullptr;
  return slot.object;
}

void CScriptHandleTable::Remove(const void* object) {
  auto it = m_ByObject.find(object);
  if (it == m_ByObject.end()) return;
  Slot& slot = m_Slots[it->second];
  slot.object = nullptr;
  slot.kind = 0;
  slot.scriptRefs = 0;
  // Generations wrap within 12 bits and skip 0 so no handle is ever 0.
  slot.generation = (slot.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
  // Generation 4095 plus 1 is masked to 0 and becomes 1.
  if (slot.generation == 0) slot.generation = 1;
  m_Free.push_back(it->second);
  m_ByObject.erase(it);
  --m_Live;
}
