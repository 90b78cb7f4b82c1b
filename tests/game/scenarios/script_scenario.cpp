/*
 * Runs a script-driven fighter against a target without a script and reads the outcome from the
 * units, the script's own data and the world hash. Two fixed stretches of ticks follow each other:
 * 300 for finding and attacking, then 600 after the fighter's hit points are cut. The figures are
 * taken before the teardown, which goes from units to sides to world and only then gives the
 * services, hooks and statistics back.
 */
#include "tests/game/scenarios/script_scenario.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/Misc/int_math.h"
#include "tests/game/scenarios/scenario_services.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_instance.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/x86/guest_memory.h"
#include "tests/game/world/world_hash_parts.h"

namespace script_scenario {

constexpr int32_t kSize = 64;
constexpr int32_t kGround = 1000;
// Instance words of the fighter script (after the engine's two).
constexpr uint32_t kHunts = 16, kAttacks = 20, kRetreats = 24, kTurns = 40;

// Gives a unit at full hit points on the cell's centre, or null when the record makes no CUnit.
// The reference from creation passes to held, and the caller releases it; a made object of another
// type is released here. Cell 20 becomes 20 * 256 + 128 = 5248.
CUnit* Make(ParamID id, CPlayer* owner, CWorld* world, int32_t cx, int32_t cy, std::vector<CUnit*>* held) {
  CStoreable* made = CreateObjectForPlayer(id, owner, -1, 0);
  auto* u = dynamic_cast<CUnit*>(made);
  if (!u) {
    if (made) made->Release();
    return nullptr;
  }
  held->push_back(u);
  u->m_nHP = u->GetMaxHP();
  const CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                    static_cast<uint16_t>(kGround)};
  u->CreatePosition(world, p, CDirection{}, 0, 0, 0);
  owner->AddObject(u);
  return u;
}

// Reads a signed word of the script's data in guest memory; without an instance the result is 0.
int32_t Word(CScriptInstance* s, uint32_t offset) {
  uint32_t v = 0;
  if (s) x86::GuestMemory::Get().Read32(s->DataAddress() + offset, &v);
  return int32_t(v);
}

}  // namespace script_scenario

CScriptScenario RunScriptScenario(const CScriptScenarioRecords& records) {
  using namespace script_scenario;
  CScriptScenario out;
  const ParamID ownId = FindParamID(records.own), enemyId = FindParamID(records.enemy);
  if (!ownId || !enemyId) return out;
  // Controllers are kept, as the fighter has to drive home. The optional lets the hooks be put
  // back by hand once the world is gone.
  std::optional<CScenarioUnitHooks> unitHooks(std::in_place, true);
  const CWeaponStatistics weapons = GetWeaponStatistics();
  std::optional<CHeadlessScenarioServices> headless(std::in_place);
  {
    CWorld world;
    MakeScenarioWorld(&world, "scripts", kSize, kGround);
    // Two sides, enemies of each other, that no game slot knows.
    CGamePlayer ownSide, enemySide;
    ownSide.Setup(1, 1, 0, 0, CWString(), 1, -1);
    enemySide.Setup(2, 2, 0, 0, CWString(), 1, -1);
    ownSide.m_dwEnemies = 1u << 2;
    enemySide.m_dwEnemies = 1u << 1;
    CPlayer* own = ownSide.CreatePlayerInWorld(&world, 0, "", 1, 0);
    CPlayer* enemy = enemySide.CreatePlayerInWorld(&world, 0, "", 1, 0);
    std::vector<CUnit*> held;
    CUnit* fighter = own ? Make(ownId, own, &world, 20, 32, &held) : nullptr;
    CUnit* target = enemy ? Make(enemyId, enemy, &world, 25, 32, &held) : nullptr;
    if (fighter && target && fighter->ChangeScriptChecked(records.script)) {
      out.bRan = true;
      target->DestroyScript();  // the enemy only stands there
      fighter->SetSeenMask(0xFFFF);
      target->SetSeenMask(0xFFFF);
      out.nEnemyHPBefore = target->m_nHP;
      const int32_t homeX = fighter->m_Pos.x, homeY = fighter->m_Pos.y;
      for (int32_t t = 0; t < 300; ++t) {
        world.Update();
        const auto* gun = dynamic_cast<CCannon*>(fighter->GetFirstCannon());
        // Only the first tick that finds the target in the gun is kept, counted from 1.
        if (out.nFirstAimTick < 0 && gun && gun->m_pTarget == target) out.nFirstAimTick = t + 1;
      }
      out.nEnemyHPAfter = target->m_nHP;
      // Half its hit points gone: the script turns home.
      fighter->m_nHP = fighter->GetMaxHP() / 2 - 1;
      // The cut leaves one point under half, 149 of 300, and these ticks give the script time to
      // react, drive and turn.
      for (int32_t t = 0; t < 600; ++t) world.Update();
      CScriptInstance* s = fighter->GetScript();
      out.nHunts = Word(s, kHunts);
      out.nAttacks = Word(s, kAttacks);
      out.nRetreats = Word(s, kRetreats);
      out.nTurns = Word(s, kTurns);
      out.nState = s ? s->State() : -1;
      out.nTag = fighter->GetScriptTag();
      out.bLinkedToEnemy = fighter->GetScriptLink() == target;
      out.nUserValue1 = fighter->GetScriptValue(1);
      out.nPair = fighter->GetScriptPair(0);
      out.nHeading = fighter->m_Dir.heading;
      out.nBearing = CalcAngle256(fighter->m_Pos.x, fighter->m_Pos.y, target->m_Pos.x, target->m_Pos.y);
      out.nHomeDistance = GameDistance(std::abs(fighter->m_Pos.x - homeX), std::abs(fighter->m_Pos.y - homeY));
      out.nHash = ComputeWorldHash(&world);
      out.hashParts = worldtest::FormatHashParts(worldtest::WorldHashParts(&world));
    }
    // Also runs when only one unit was made or the script was refused. The scripts end and the
    // units leave the grid before the first reference is dropped.
    for (CUnit* u : held) {
      u->DestroyScript();
      if (u->m_nFlags & OBJ_ON_GRID) u->Remove(1);
    }
    for (CUnit* u : held) {
      u->ReleaseLinks();
      u->Release();
    }
    ownSide.LeaveWorld(0);
    enemySide.LeaveWorld(0);
  }
  // Undone in the reverse order of the set-up; the weapon statistics are written back last,
  // dropping what was counted meanwhile.
  headless.reset();
  unitHooks.reset();
  GetWeaponStatistics() = weapons;
  return out;
}
