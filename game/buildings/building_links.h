// Small helpers the building files share.
#pragma once

#include "engine/Misc/refobject.h"
#include "game/objects/storeable.h"

namespace building_links {

// Points a counted link at object (or null), releasing the old one.
template <class T>
void Hold(T** slot, T* object) {
  if (object) object->AddRef();
  CRefObject::Release(slot);
  *slot = object;
}

// Releases what a counted link holds and clears it.
template <class T>
void Drop(T** slot) {
  T* object = *slot;
  *slot = nullptr;
  if (object) object->Release();
}

inline bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }
inline bool OnMap(const CStoreable* o) { return o && (o->m_nFlags & OBJ_ON_GRID) && o->m_pWorld; }

}  // namespace building_links

class CBuilding;
class CUnit;

// A product of a hall's job for the hall's owner: of the design (its
// chassis with the design's parts) when one is given and the owner has
// it, else of the record. Null when neither can be made.
CStoreable* CreateJobProduct(CBuilding* hall, ParamID record, int32_t design);
// A new unit of a design on the map takes the design's initial orders
// (script choices: order type and its parameter) in their order.
void RunDesignOrders(CBuilding* hall, CUnit* unit, int32_t design);
// The building's kind-15 frame (the record its frame value names) for its
// owner, seen as the building is and with no state target; null when the
// value names no frame or it cannot be made. The caller owns the reference.
CBuilding* CreateFrameFor(CBuilding* building);
