// Small helpers the weapon and missile files share: the players of owners,
// the game tick, random draws and the 8-bit angles.
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "engine/Misc/stream.h"
#include "game/objects/owned.h"

class CPlayer;
class CGamePlayer;
class CUnit;

namespace weapon_links {

// Points a counted link at object (or null), releasing the old one.
template <class T>
void Hold(T** slot, T* object) {
  if (object) object->AddRef();
  CRefObject::Release(slot);
  *slot = object;
}

// Saved positions: three 16-bit words.
inline void WritePos(CStream* s, const CPosition& p) {
  s->WriteU16(p.x);
  s->WriteU16(p.y);
  s->WriteU16(p.z);
}
inline void ReadPos(CStream* s, CPosition* p) {
  s->ReadU16(&p->x);
  s->ReadU16(&p->y);
  s->ReadU16(&p->z);
}

CPlayer* PlayerOf(const CActive* owner);
CGamePlayer* GamePlayerOf(const CActive* owner);
// The owner's newest version of a missile record (the record itself without
// a game player).
ParamID NewestMissile(const CActive* owner, ParamID id);
ParamID NewestPart(const CActive* owner, ParamID id);
int32_t IsMissileBlocked(const CActive* owner, ParamID missile);
bool IsEnemyObject(const CActive* owner, CStoreable* object);
CUnit* AsUnit(CStoreable* object);
uint32_t GameTick();
// A draw of the weapons' stream.
int32_t WeaponRandom();
// A draw of the effects' stream.
int32_t EffectRandom();
// Elevation angle of a horizontal game distance and a height difference.
int8_t Pitch(int32_t horizontal, int32_t dz);
bool IsActive(const CStoreable* o);
bool IsLive(const CStoreable* o);
bool IsOnMap(const CStoreable* o);
// The object's aim point: a missile's is its own position.
void TopPosition(CStoreable* o, CPosition* out);

// The height missiles and lines of fire take an object to have: its model's,
// or kNoModelHeight for a model that gives none.
constexpr int32_t kNoModelHeight = 128;
int32_t HitHeight(const CStoreable* o);
// Whether an object holds a point for missiles (footprint and hit height).
bool HoldsPoint(CStoreable* o, const CPosition& p);

}  // namespace weapon_links
