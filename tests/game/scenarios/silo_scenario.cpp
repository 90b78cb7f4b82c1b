/*
 * Launches a silo's missile at a point to the east and follows it until it leaves the grid. The
 * launch is set up by hand: the missile's record and the ready state are written into the silo, so
 * no building time passes. The end of the flight is judged from the last position seen on the
 * grid.
 */
#include "tests/game/scenarios/silo_scenario.h"

#include <algorithm>

#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/param_database.h"
#include "game/weapons/missile.h"
#include "tests/game/scenarios/scenario_world.h"

namespace silo_scenario {

constexpr int32_t kSize = 48, kGround = 1000, kSiloCell = 12;

// One cell, the launch point 300 above its centre.
CModelDesc SiloModel() {
  CModelDesc d;
  d.bNoFootprint = false;
  d.nLeft = -120, d.nRight = 120, d.nFront = 120, d.nBack = -120;
  d.nHeight = 280;
  d.footprints[0].cells.push_back({0, 0, 280});
  d.mountMask |= uint64_t(1) << MP_BULLET1;
  d.mountPoints[MP_BULLET1].z = 300;
  d.mountPoints[MP_BULLET1].frame = 0;
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

}  // namespace silo_scenario

CSiloScenario RunSiloScenario(const CSiloScenarioRecords& records, int32_t ticks) {
  using namespace silo_scenario;
  CSiloScenario out;
  const ParamID siloId = FindParamID(records.silo), missileId = FindParamID(records.missile);
  if (!siloId || !missileId) return out;
  static const CModelDesc model = SiloModel();
  if (const CParamRecord* r = GetParamRecord(siloId)) HeadlessServices::AddModel(r->GetString(1), &model);
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(siloId)));
  CScenarioWorld scene("silo scenario", kSize, kGround, table ? table->m_nRace : 0);
  CWorld& world = scene.World();
  // The ridge: two cells wide, across the whole map, halfway to the target.
  const int32_t ridgeCell = kSiloCell + records.targetDx / 2;
  // Four altitude samples make a cell. With targetDx 14 the ridge cell is 12 + 7 = 19 and samples
  // 72 to 79 are raised, cells 18 and 19; a ridge of 0 ends the loop at once.
  for (int32_t sy = 0; records.ridge && sy < world.m_arrAltitudesEx.SizeY(); ++sy)
    for (int32_t sx = ridgeCell * 4 - 4; sx < ridgeCell * 4 + 4; ++sx)
      world.m_arrAltitudesEx.At(sx, sy) = static_cast<uint16_t>(kGround + records.ridge);
  CBuilding* silo = scene.Own() ? scene.Make<CBuilding>(siloId, scene.Own()) : nullptr;
  if (!silo) return out;
  scene.PlaceAt(silo, kSiloCell, kSiloCell, kGround);
  silo->m_idSpecialWeapon = missileId;
  silo->m_nState = 24;
  const CPosition target{static_cast<uint16_t>((kSiloCell + records.targetDx) * 256 + 128),
                         static_cast<uint16_t>(kSiloCell * 256 + 128), static_cast<uint16_t>(kGround)};
  silo->LaunchSpecialWeapon(target);
  CMissile* missile = dynamic_cast<CMissile*>(silo->m_pSpecialMissile);
  if (!missile) return out;
  out.bRan = true;
  missile->AddRef();
  // Set only once the missile exists: -1 then means it was still on the grid after the last tick,
  // while a refused launch leaves 0.
  out.nTicks = -1;
  CPosition last = missile->m_Pos;
  for (int32_t t = 1; t <= ticks; ++t) {
    world.Update();
    if (!(missile->m_nFlags & OBJ_ON_GRID)) {
      out.nTicks = t;
      break;
    }
    // Copied only while the missile is on the grid, so last stays at its final position in flight.
    last = missile->m_Pos;
    if (!(missile->m_nFlags & MISSILE_HELD)) out.bLaunched = true;
    // Height counts from the surface below the missile, so over a ridge it is the clearance above
    // the ridge.
    out.nHighest = std::max(out.nHighest, int32_t(last.z) - world.GetSurfaceHeight(last.x, last.y));
  }
  out.nEndDx = int32_t(last.x) - target.x;
  out.nEndDy = int32_t(last.y) - target.y;
  missile->Release();
  return out;
}
