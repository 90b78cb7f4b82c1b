/*
 * Counts a unit's lifetime down once per update and, when it runs out, fires the missile named in
 * its record through the hooks and removes the unit. The countdown is saved and hashed with the
 * unit.
 */
#include "game/units/bomb_unit.h"

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"

namespace bomb_unit {
CBombHooks g_Hooks;
CObjectFactoryRegistration<CBombUnit> g_BombClass(CLASS_BOMB_UNIT);
}  // namespace bomb_unit

CBombHooks& GetBombHooks() { return bomb_unit::g_Hooks; }

void CBombUnit::SetTemplate(ParamID id) {
  CUnit::SetTemplate(id);
  m_nLifetime = RecordInt(RV_BOMB_LIFETIME);
}

int32_t CBombUnit::Update() {
  CStoreable::AdvanceAnimation();
  if (!CUnit::Update()) return 0;
  // Tests before it decrements: a lifetime of 3 passes three updates and fires in the fourth, and
  // 0 fires in the first.
  if (m_nLifetime-- >= 1) return 1;
  const ParamID missile = static_cast<ParamID>(RecordInt(RV_BOMB_MISSILE));
  const CBombHooks& hooks = bomb_unit::g_Hooks;
  // The block is checked on the record's own missile, before the owner's current version replaces
  // it.
  if (missile && !(hooks.isMissileBlocked && hooks.isMissileBlocked(m_pPlayer, missile >> 16)) && hooks.launchMissile)
    hooks.launchMissile(this, hooks.currentVersion ? hooks.currentVersion(m_pPlayer, missile) : missile);
  Remove(1);
  return 1;
}

void CBombUnit::Save(CStream* stream) {
  CUnit::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nLifetime));
}

void CBombUnit::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_nLifetime);
}

void CBombUnit::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  hash.AddI32(m_nLifetime);
}

void RegisterBombUnitClass() { (void)&bomb_unit::g_BombClass; }
