/*
 * Answers the small questions that weapon code asks about owners and targets. Lookups start at an
 * owner, go to its player and from there to the game player, and each step accepts null, so an
 * object without a player falls back to a plain default. The rest works out where and how high an
 * object can be hit, with a fixed height for models that give none.
 */
#include "game/weapons/weapon_links.h"

#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit.h"

namespace weapon_links {

CPlayer* PlayerOf(const CActive* owner) { return owner ? dynamic_cast<CPlayer*>(owner->m_pPlayer) : nullptr; }

CGamePlayer* GamePlayerOf(const CActive* owner) {
  CPlayer* p = PlayerOf(owner);
  return p ? p->GetGamePlayer() : nullptr;
}

ParamID NewestMissile(const CActive* owner, ParamID id) {
  CGamePlayer* g = GamePlayerOf(owner);
  ParamID n = g ? g->GetUpgradedId3(id) : id;
  // An upgraded id without a record is dropped in favour of the given one.
  return GetParamRecord(n) ? n : id;
}

ParamID NewestPart(const CActive* owner, ParamID id) {
  CGamePlayer* g = GamePlayerOf(owner);
  ParamID n = g ? g->GetUpgradedId(id) : id;
  return GetParamRecord(n) ? n : id;
}

int32_t IsMissileBlocked(const CActive* owner, ParamID missile) {
  CPlayer* p = PlayerOf(owner);
  return p && p->IsMissileTypeBlocked(missile) ? 1 : 0;
}

bool IsEnemyObject(const CActive* owner, CStoreable* object) {
  // IsActive must pass before the cast below; anything else, such as null, is no enemy.
  if (!owner || !owner->m_pPlayer || !IsActive(object)) return false;
  return owner->m_pPlayer->IsEnemyOf(static_cast<CActive*>(object)->m_pPlayer);
}

CUnit* AsUnit(CStoreable* object) {
  return object && IsClassOf(object->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(object) : nullptr;
}

uint32_t GameTick() { return GetGameServices().session->GetGameTick(); }
int32_t WeaponRandom() { return Random1(0x57); }
int32_t EffectRandom() { return Random3(0x45); }
int8_t Pitch(int32_t horizontal, int32_t dz) { return CalcPitch256(horizontal < 0 ? -horizontal : horizontal, dz); }
bool IsActive(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_ACTIVE); }
bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }
bool IsOnMap(const CStoreable* o) { return o && (o->m_nFlags & OBJ_ON_GRID) && o->m_pWorld; }

void TopPosition(CStoreable* o, CPosition* out) {
  *out = o->m_Pos;
  if (IsClassOf(o->GetClassID(), CLASS_MISSILE)) return;
  // The model descriptions have no top mount point: shots aim at the
  // model's hit point (its "HIT" mount point, else half its height).
  o->GetHitPosition(out);
  // Without a model height the aim point is the middle of the assumed 128, so z 1000 becomes 1064.
  // The cap keeps the sum from wrapping in 16 bits: 65500 gives 65535, not 28.
  if (o->ModelHeight() == 0) out->z = static_cast<uint16_t>(std::min<int32_t>(o->m_Pos.z + kNoModelHeight / 2, 0xFFFF));
}

int32_t HitHeight(const CStoreable* o) { return o->ModelHeight() > 0 ? o->ModelHeight() : kNoModelHeight; }

bool HoldsPoint(CStoreable* o, const CPosition& p) {
  // Compared in 32 bits because base plus height can pass 65535. Both ends count as inside: an
  // object at z 100 with height 128 holds 100 to 228.
  if (p.z < o->m_Pos.z || int32_t(p.z) > int32_t(o->m_Pos.z) + HitHeight(o)) return false;
  return o->ContainsPoint(p, 0);
}

}  // namespace weapon_links
