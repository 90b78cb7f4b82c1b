// Map objects behind the handles the object and unit natives take: a
// handle of another class, or a stale one, reads as null.
#pragma once

#include <cstdint>

#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/script/script_array.h"
#include "game/units/unit.h"

namespace script_handles {

inline CRefObject* Resolve(uint32_t h) { return h ? ScriptArrays::GetUnitBinding().resolve(h) : nullptr; }
inline uint32_t HandleOf(CRefObject* object) { return object ? ScriptArrays::GetUnitBinding().handleOf(object) : 0; }
inline bool Has(const CStoreable* o, uint32_t cls) { return o && (o->GetClassID() & cls) == cls; }

inline CStoreable* Object(uint32_t h) { return dynamic_cast<CStoreable*>(Resolve(h)); }
inline CActive* Owned(uint32_t h) {
  auto* a = dynamic_cast<CActive*>(Resolve(h));
  return Has(a, CLASS_ACTIVE) ? a : nullptr;
}
inline CUnit* Unit(uint32_t h) {
  auto* u = dynamic_cast<CUnit*>(Resolve(h));
  return Has(u, CLASS_UNIT) ? u : nullptr;
}
inline CBuilding* Building(uint32_t h) {
  auto* b = dynamic_cast<CBuilding*>(Resolve(h));
  return Has(b, CLASS_BUILDING) ? b : nullptr;
}

// The object after carrier resolution: a carried unit stands for its
// carrier, at most two steps out.
inline CStoreable* Outermost(CStoreable* o) {
  for (int step = 0; step < 2 && o; ++step) {
    auto* u = dynamic_cast<CUnit*>(o);
    if (!Has(u, CLASS_UNIT) || !(u->m_nFlags & UNIT_CARRIED) || !u->m_pCarrier) break;
    o = u->m_pCarrier;
  }
  return o;
}

}  // namespace script_handles
