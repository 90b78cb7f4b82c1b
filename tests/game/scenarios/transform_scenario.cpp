/*
 * Takes one unit through a clone request and a type change, and its clone through a change into a
 * building, then reports counts, the clone's offset, ticks and a world hash. RunTransformScenario
 * installs the unit hooks and headless services, registers models and builds the world. It posts
 * each request only after RunUntilDone has stepped through the one before. The map is searched
 * block by block to find the clone, to count the results and to clear the world. World, services
 * and hooks end in that order, and the global statistics are restored last.
 */
#include "tests/game/scenarios/transform_scenario.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "tests/game/scenarios/scenario_services.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/specialists.h"
#include "game/units/unit.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"

namespace transform_scenario {

using building_links::IsLive;

constexpr int32_t kSize = 64;
constexpr int32_t kGround = 1000;
constexpr int32_t kLongest = 400;  // ticks one transformation may take
constexpr int32_t kSlot1 = 31;     // "USLOT1"

// One cell, with two unit slots: south and east of its centre.
CModelDesc CellModel(bool slots) {
  CModelDesc d;
  d.bNoFootprint = false;
  d.nLeft = -120, d.nRight = 120, d.nFront = 120, d.nBack = -120;
  d.nHeight = 200;
  d.footprints[0].cells.push_back({0, 0, 200});
  if (slots) {
    // Offsets of one whole cell (256 units) from the centre, so both slots lie outside the model's
    // single footprint cell.
    const int16_t at[2][2] = {{0, 256}, {256, 0}};
    for (int32_t i = 0; i < 2; ++i) {
      // The 64-bit one matters: the second slot is bit 31 + 1 = 32, which a 32-bit shift could not
      // reach.
      d.mountMask |= uint64_t(1) << (kSlot1 + i);
      d.mountPoints[kSlot1 + i].x = at[i][0];
      d.mountPoints[kSlot1 + i].y = at[i][1];
      d.mountPoints[kSlot1 + i].frame = 0;
    }
  }
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

const char* ModelFile(ParamID id) {
  const CParamRecord* r = GetParamRecord(id);
  return r ? r->GetString(1) : nullptr;
}

void RegisterModels(ParamID cloner, ParamID twin, ParamID copula, ParamID beacon) {
  // Static because AddModel receives their addresses. Cloner and twin share one box; the copula
  // model has unit slots and the beacon model has none.
  static const CModelDesc unit = ScenarioBoxModel(60, 100), copulaModel = CellModel(true), beaconModel = CellModel(false);
  for (ParamID u : {cloner, twin})
    if (const char* f = ModelFile(u)) HeadlessServices::AddModel(f, &unit);
  if (const char* f = ModelFile(copula)) HeadlessServices::AddModel(f, &copulaModel);
  if (const char* f = ModelFile(beacon)) HeadlessServices::AddModel(f, &beaconModel);
}

// Steps the world until the player has no transformation building left.
int32_t RunUntilDone(CWorld* world, CPlayer* player) {
  int32_t t = 0;
  // One tick runs before the list is looked at. Right after a request is posted the list may still
  // be empty, and the loop would end at once.
  world->Update();
  for (; t < kLongest && !player->m_arrCopulas.empty(); ++t) world->Update();
  // The results unfold and leave.
  for (int32_t i = 0; i < 4; ++i) world->Update();
  // Counts the first tick, the t ticks of the loop and the four at the end: a loop of 20 gives 25,
  // and one that reaches the limit gives 405.
  return t + 5;
}

// Finds the first live unit of this type and owner in block order, passing over except, so the
// original is not taken for its clone. Returns null if there is none.
CUnit* OnMapOf(CPlayer* player, ParamID type, CUnit* except, std::vector<CGameObject*>* held, CWorld* world) {
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (auto* u = dynamic_cast<CUnit*>(o);
            u && u != except && u->m_nParamID == type && u->m_pPlayer == player && IsLive(u)) {
          // The extra reference is recorded in held and given back at the end of the scenario, so
          // the pointer stays usable even after the unit has left the map.
          u->AddRef();
          held->push_back(u);
          return u;
        }
  return nullptr;
}

// The world's objects in block order, each once.
std::vector<CStoreable*> ObjectsOf(CWorld* world) {
  // An object reached from more than one block is entered once. The linear search suits the few
  // objects of this small world.
  std::vector<CStoreable*> out;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
  return out;
}

int32_t CountOnMap(CWorld* world, ParamID type) {
  int32_t n = 0;
  for (CStoreable* o : ObjectsOf(world))
    if (o->m_nParamID == type && IsLive(o)) ++n;
  return n;
}

}  // namespace transform_scenario

CTransformScenario RunTransformScenario(const CTransformScenarioRecords& records) {
  using namespace transform_scenario;
  CTransformScenario out;
  const ParamID clonerId = FindParamID(records.cloner), twinId = FindParamID(records.twin),
                beaconId = FindParamID(records.beacon);
  // The transformation building is not named in the records. Its type is read from the cloner's
  // own parameters and must have a record too, or the scenario does not run.
  const ParamID copulaId = clonerId ? static_cast<ParamID>(GetParamInt(clonerId, 93)) : 0;
  if (!clonerId || !twinId || !beaconId || !GetParamRecord(copulaId)) return out;
  out.bRan = true;
  // Held in optionals so that they can be ended at a chosen point further down, after the world is
  // gone but before the statistics are restored.
  std::optional<CScenarioUnitHooks> unitHooks(std::in_place);
  const CWeaponStatistics weapons = GetWeaponStatistics();
  const CBuildingStatistics buildings = GetBuildingStatistics();
  const CSpecialistStatistics before = GetSpecialistStatistics();
  std::optional<CHeadlessScenarioServices> headless(std::in_place);
  RegisterModels(clonerId, twinId, copulaId, beaconId);
  {
    CWorld world;
    MakeScenarioWorld(&world, "scenario", kSize, kGround);
    CGamePlayer side;
    side.Setup(1, 0, 0, 0, CWString(), 1, -1);
    CPlayer* own = side.CreatePlayerInWorld(&world, 0, "", 1, 0);
    std::vector<CGameObject*> held;
    if (own) {
      own->ForceUseUnitLimit(0);
      CStoreable* made = CreateObjectForPlayer(clonerId, own, -1, 0);
      auto* unit = dynamic_cast<CUnit*>(made);
      // An object of another class never enters held, so its creation reference is given back
      // here.
      if (!unit && made) made->Release();
      if (unit) {
        // held takes over the creation reference, which the last loop over held releases.
        held.push_back(unit);
        const CPosition at{static_cast<uint16_t>(20 * 256 + 128), static_cast<uint16_t>(20 * 256 + 128),
                           static_cast<uint16_t>(kGround)};
        unit->CreatePosition(&world, at, CDirection{}, 0, 0, 0);
        unit->SetSeenMask(0xFFFF);
        own->AddObject(unit);
        // The clone comes out at the building's first unit slot.
        unit->PostRequest(REQUEST_CLONE);
        out.nTicks += RunUntilDone(&world, own);
        if (CUnit* clone = OnMapOf(own, clonerId, unit, &held, &world)) {
          // Measured before the clone is told to transform, as it then gives way to a building.
          // The subtraction is done in int, so a clone to the west or north gives a negative
          // offset.
          out.nCloneDx = clone->m_Pos.x - unit->m_Pos.x;
          out.nCloneDy = clone->m_Pos.y - unit->m_Pos.y;
          // The clone turns into a building where it stands.
          clone->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, beaconId);
          out.nTicks += RunUntilDone(&world, own);
        }
        // The unit turns into two of the twin type.
        unit->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, twinId);
        out.nTicks += RunUntilDone(&world, own);
      }
      // Counts and hash are taken while the results are still on the map; the clearing below would
      // leave nothing to count.
      out.nTwins = CountOnMap(&world, twinId);
      out.nBeacons = CountOnMap(&world, beaconId);
      out.nHash = ComputeWorldHash(&world);
    }
    // Everything the scenario made goes with its world.
    std::vector<CStoreable*> left = ObjectsOf(&world);
    // Every object gets a reference before the first one is removed, so that removing one cannot
    // destroy another that is still waiting in the list.
    for (CStoreable* o : left) o->AddRef();
    for (CStoreable* o : left) {
      // The flag is read at this moment, not when the list was made, so an object that an earlier
      // removal already took off the grid is not removed twice.
      if (o->m_nFlags & OBJ_ON_GRID) o->Remove(1);
      o->Release();
    }
    for (CGameObject* o : held) {
      // Links go first, because the object may no longer exist after Release.
      o->ReleaseLinks();
      o->Release();
    }
    side.LeaveWorld(0);
  }
  headless.reset();
  unitHooks.reset();
  const CSpecialistStatistics& after = GetSpecialistStatistics();
  out.nClones = after.clones - before.clones;
  out.nUnitTransformations = after.unitTransformations - before.unitTransformations;
  // Read from the live building statistics, so it must stand before the restoring lines that
  // follow.
  out.nCopulas = static_cast<int32_t>(GetBuildingStatistics().nTransformations - buildings.nTransformations);
  GetWeaponStatistics() = weapons;
  GetBuildingStatistics() = buildings;
  GetSpecialistStatistics() = before;
  return out;
}
