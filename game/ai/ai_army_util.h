// Small helpers shared by the platoon commander and the platoons.
#pragma once

#include "engine/Misc/stream.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/storeable.h"
#include "game/units/unit.h"

namespace ai_army {

inline bool StreamOk(CStream* s) { return s->m_State == STREAM_OK; }
inline void DamageStream(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}
inline bool IsUnitObject(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_UNIT); }
inline bool IsBuildingObject(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_BUILDING); }
inline bool IsLiveObject(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && o->m_nHP > 0; }
inline bool IsOnGrid(const CStoreable* o) { return o && (o->m_nFlags & OBJ_ON_GRID); }
// A building site is not finished; everything else is.
inline bool IsFinishedObject(const CStoreable* o) {
  const CBuilding* b = dynamic_cast<const CBuilding*>(o);
  return !b || b->RecordKind() != BUILDING_KIND_FRAME;
}
// Moving, or landing.
inline bool IsMemberMoving(CActive* a) {
  CUnit* u = dynamic_cast<CUnit*>(a);
  return u && (u->IsControllerBusy() || u->IsInSpecialState());
}
// Counted assignment.
template <class T>
void HoldCounted(T** slot, T* object) {
  if (object) object->AddRef();
  if (*slot) (*slot)->Release();
  *slot = object;
}

}  // namespace ai_army
