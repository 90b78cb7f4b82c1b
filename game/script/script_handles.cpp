#include "game/script/script_handles.h"

uint32_t ScriptNewHandleKind() {
  static uint32_t next = 0;
  return ++next;
}

CScriptHandleTable& ScriptHandles() {
  static CScriptHandleTable table;
  return table;
}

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
  // Generations wrap within 12 bits and skip 0 so no handle is ever 0.
  slot.generation = (slot.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
  if (slot.generation == 0) slot.generation = 1;
  m_Free.push_back(it->second);
  m_ByObject.erase(it);
  --m_Live;
}
