/*
 * Plays the supplier, transporter, hacker and laser scenes one after another in a single scenario
 * world and reports what they added to the game's global specialist counters.
 * RunSpecialistScenario resolves the record names, registers simple models for them and builds the
 * world in an inner block. Each scene makes its own objects, places them on cells away from the
 * others and steps the shared world. Nothing is taken away between scenes, so earlier objects are
 * still there while later scenes run. Once the world is gone, the counter differences are taken
 * and the old counts put back.
 */
#include "tests/game/scenarios/specialist_scenario.h"

#include "tests/game/scenarios/scenario_world.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/laser_unit.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/specialists.h"
#include "game/units/supplier.h"
#include "game/units/transporter.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace specialist_scenario {

constexpr int32_t kSize = 64;
constexpr int32_t kGround = 1000;

// One footprint cell, with bounds of 120 units each way, just inside the 128 from a cell's centre
// to its edge. The two closing calls work on the finished description, so the cell has to be
// pushed first.
CModelDesc PadModel() {
  CModelDesc d;
  d.bNoFootprint = false;
  d.nLeft = -120, d.nRight = 120, d.nFront = 120, d.nBack = -120;
  d.nHeight = 100;
  d.footprints[0].cells.push_back({0, 0, 100});
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

void RegisterModels(const CSpecialistScenarioRecords& records) {
  // AddModel is handed the addresses of these models, so they are static and stay valid after this
  // function returns.
  static const CModelDesc pad = PadModel(), vehicle = ScenarioBoxModel(60, 100), soldier = ScenarioBoxModel(30, 100);
  // String 1 of a record serves as its model file name. A null result, from a missing record,
  // makes the loops below skip that model.
  auto model = [](const char* record) {
    const CParamRecord* r = GetParamRecord(FindParamID(record));
    return r ? r->GetString(1) : nullptr;
  };
  for (const char* v : {records.supplier, records.transporter, records.drone, records.laser})
    if (const char* f = model(v)) HeadlessServices::AddModel(f, &vehicle);
  for (const char* s : {records.passenger, records.hacker})
    if (const char* f = model(s)) HeadlessServices::AddModel(f, &soldier);
  if (const char* f = model(records.pad)) HeadlessServices::AddModel(f, &pad);
}

// On the cell at ground height, and in its owner's lists.
void PlaceAt(CScenarioWorld& scene, CStoreable* o, int32_t cx, int32_t cy) {
  // The object goes onto the map first and into its owner's list after that. An object that is not
  // a CActive, or has no player, is only put on the map.
  scene.PlaceAt(o, cx, cy, kGround);
  if (auto* a = dynamic_cast<CActive*>(o)) {
    if (auto* p = dynamic_cast<CPlayer*>(a->m_pPlayer)) p->AddObject(a);
  }
}

}  // namespace specialist_scenario

// If one record is missing, the result comes back with bRan false before a model, world or counter
// is touched. With bRan true, a scene whose objects could not be made is skipped and its figures
// stay 0.
CSpecialistScenario RunSpecialistScenario(const CSpecialistScenarioRecords& records) {
  using namespace specialist_scenario;
  CSpecialistScenario out;
  const ParamID supplierId = FindParamID(records.supplier), transporterId = FindParamID(records.transporter),
                passengerId = FindParamID(records.passenger), hackerId = FindParamID(records.hacker),
                droneId = FindParamID(records.drone), laserId = FindParamID(records.laser),
                padId = FindParamID(records.pad);
  if (!supplierId || !transporterId || !passengerId || !hackerId || !droneId || !laserId || !padId) return out;
  out.bRan = true;
  // A copy, not a reference: the counters go on changing while the scenes run.
  const CSpecialistStatistics before = GetSpecialistStatistics();
  RegisterModels(records);
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(supplierId)));
  {
    // The scene ends with this block, so whatever its teardown does to the counters happens before
    // they are compared and restored.
    CScenarioWorld scene("scenario", kSize, kGround, table ? table->m_nRace : 0);
    CWorld& world = scene.World();
    CPlayer* own = scene.Own();
    CPlayer* enemy = scene.Enemy();
    if (own && enemy) {
      // The supplier refills the vehicle beside it at once; the second one
      // waits in the queue, is assigned at the search tick and comes over.
      CSupplier* supplier = scene.Make<CSupplier>(supplierId, own);
      CUnit* near = scene.Make<CUnit>(droneId, own);
      CUnit* queued = scene.Make<CUnit>(droneId, own);
      if (supplier && near && queued) {
        PlaceAt(scene, supplier, 10, 10);
        PlaceAt(scene, near, 11, 10);
        PlaceAt(scene, queued, 16, 10);
        CheckSupplierInRange(near);
        CheckSupplierInRange(queued);
        // Stops as soon as the supplier has a target, at the latest after 16 ticks. Without a
        // target the scene still goes on, and the supply count shows the result.
        for (int32_t t = 0; t < 16 && !supplier->GetSupplyTarget(); ++t) world.Update();
        // Sets the vehicle straight onto the centre of cell 11,11 (11 * 256 + 128 = 2944),
        // diagonal to the supplier on 10,10, so the outcome does not depend on a drive of several
        // cells.
        queued->SetPosition(CPosition{static_cast<uint16_t>(11 * 256 + 128), static_cast<uint16_t>(11 * 256 + 128),
                                      static_cast<uint16_t>(kGround)},
                            queued->m_Dir);
        world.Update();
      }
      // The transporter takes three soldiers on board and unloads them.
      if (CTransporter* t = scene.Make<CTransporter>(transporterId, own)) {
        PlaceAt(scene, t, 30, 30);
        for (int32_t i = 0; i < 3; ++i) CreateTransportedCrew(t, passengerId, records.passenger);
        // Ten ticks for boarding before the unload request is posted. The request itself then gets
        // one tick.
        for (int32_t i = 0; i < 10; ++i) world.Update();
        t->PostRequest(REQUEST_UNLOAD_ALL);
        world.Update();
      }
      // The hacker works on the enemy's robot vehicle until it is taken over.
      CHacker* hacker = scene.Make<CHacker>(hackerId, own);
      CUnit* robot = scene.Make<CUnit>(droneId, enemy);
      if (hacker && robot) {
        PlaceAt(scene, hacker, 40, 40);
        PlaceAt(scene, robot, 42, 40);
        hacker->PostRequest(REQUEST_HACK, 0, 0, 0, 0, 0, 0, robot);
        // IsWorking is asked before the first tick, so the request must already have set the
        // hacker to work when PostRequest returns, or no tick would run here. The limit of 400
        // ends a hack that does not finish.
        for (int32_t i = 0; i < 400 && hacker->IsWorking(); ++i) world.Update();
      }
      // The laser unit charges at its base from empty.
      CBuilding* pad = scene.Make<CBuilding>(padId, own);
      CLaserUnit* laser = scene.Make<CLaserUnit>(laserId, own);
      if (pad && laser) {
        PlaceAt(scene, pad, 50, 50);
        PlaceAt(scene, laser, 50, 50);
        // The base is set before the dock point is asked for. The unit is then moved from the
        // pad's cell to that point but keeps its own heading; dir only receives the second result.
        laser->SetBase(pad);
        CPosition dock;
        uint8_t dir = 0;
        laser->GetDockPoint(&dock, &dir);
        laser->SetPosition(dock, laser->m_Dir);
        // Emptied after docking and before the first reading, so nChargeBefore shows the start of
        // the charging and not the charge the unit was made with.
        laser->m_nCharge = 0;
        out.nChargeBefore = laser->GetCharge();
        out.nMaxCharge = laser->GetMaxCharge();
        // nChargeTicks is both loop counter and result. A value of 1000 means the limit was
        // reached.
        for (; out.nChargeTicks < 1000 && !laser->IsCharged(); ++out.nChargeTicks) world.Update();
        out.nChargeAfter = laser->GetCharge();
      }
    }
  }
  // The scenario's figures, and the specialists' counts left as the game had
  // them.
  const CSpecialistStatistics& after = GetSpecialistStatistics();
  out.nSupplies = after.supplies - before.supplies;
  out.nCarried = after.passengersCarried - before.passengersCarried;
  out.nUnloaded = after.passengersUnloaded - before.passengersUnloaded;
  out.nHackSteps = after.hackSteps - before.hackSteps;
  out.nTakenOver = after.takeOvers - before.takeOvers;
  // This has to come after the subtractions: after refers to these same counters, so restoring
  // them earlier would turn the differences into 0.
  GetSpecialistStatistics() = before;
  return out;
}
