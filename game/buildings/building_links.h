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
