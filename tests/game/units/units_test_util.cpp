/*
 * Gives unit tests a small self-contained setting: in-memory models and parameter records, a
 * straight-line movement controller, and helpers that build a world, place units and step it.
 * LoadUnitParameters must run before Place, which finds records by name, and InstallTestHooks
 * before units are created, since the createController hook supplies their CTestMovement. Orders
 * such as MoveTo or Land only store a target and a mode; Update then advances the unit one step
 * per call. The hook table and g_Neutral are global, so a test that installs them ends with
 * RemoveTestHooks.
 */
#include "tests/game/units/units_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/units/bomb_unit.h"
#include "game/units/track_marks.h"
#include "tests/game/objects/objects_test_util.h"

namespace unittest {

namespace {

CModelDesc MakeModel(int32_t extent, uint64_t mounts) {
  CModelDesc m;
  m.nLeft = -extent, m.nRight = extent, m.nFront = extent, m.nBack = -extent;
  m.nHeight = 100;
  m.mountMask = mounts;
  BuildModelPatterns(&m);
  return m;
}

const CModelDesc& TankModel() {
  static const CModelDesc m = MakeModel(100, uint64_t(1) << 53);
  return m;
}
const CModelDesc& TruckModel() {
  static const CModelDesc m = MakeModel(100, uint64_t(1) << 52);  // "FXENGINE"
  return m;
}
const CModelDesc& PilotModel() {
  static const CModelDesc m = MakeModel(30, 0);
  return m;
}

// Turns sparse field and value pairs into a dense row with zeros in between. A row has at least
// 101 entries, so fields up to 100 exist in each record; Rifleman, whose last field is 107, gets
// 108.
std::vector<int32_t> Row(const Values& values) {
  int32_t last = 0;
  for (const auto& [k, v] : values) last = std::max(last, k);
  std::vector<int32_t> row(static_cast<size_t>(std::max(last + 1, 101)), 0);
  for (const auto& [k, v] : values) row[static_cast<size_t>(k)] = v;
  return row;
}

objtest::TableSpec Table(const char* name, const Values& values) {
  return {0, PARAM_CATEGORY_OBJECTS, {name}, Row(values)};
}

// The animation table: animation n runs frames 10 n .. 10 n + 1.
std::vector<int32_t> AnimationRow() {
  std::vector<int32_t> row;
  for (int32_t n = 0; n < 24; ++n) {
    // Animation n fills entries 2n and 2n + 1 with its first and last frame; for animation 16
    // those are entries 32 and 33, holding 160 and 161.
    row.push_back(10 * n);
    row.push_back(10 * n + 1);
  }
  return row;
}

// Tables in this order: 1 Tank, 2 Pilot, 3 Jeep, 4 Copter, 5 Bomb, 6 Boom,
// 7 Anims, 8 Gun, 9 GunPlus, 10 Bomb0, 11 Dud, 12 Exhaust, 13 Truck, 14 Twin,
// 15 Hover, 16 Shell, 17 Chaff, 18 Cannon, 19 Flak, 20 Decoy, 21 Empty,
// 22 Jet, 23 Field, 24 Exit, 25 Depot, 26 Rifleman.
ParamID TableId(int32_t table) { return static_cast<ParamID>(table) << 16; }

}  // namespace

ParamID Id(const char* name) { return FindParamID(name); }

void LoadUnitParameters() {
  HeadlessServices::AddModel("Tank.msh", &TankModel());
  HeadlessServices::AddModel("Jeep.msh", &TankModel());
  HeadlessServices::AddModel("Truck.msh", &TruckModel());
  HeadlessServices::AddModel("Copter.msh", &TankModel());
  for (const char* bomb : {"Bomb.msh", "Bomb0.msh", "Dud.msh"}) HeadlessServices::AddModel(bomb, &PilotModel());
  HeadlessServices::AddModel("Pilot.msh", &PilotModel());
  HeadlessServices::AddModel("Rifleman.msh", &PilotModel());
  // References between records are ids built from a table's place in the list below, counted from
  // 1: Anims is the seventh, so its id is 7 << 16 = 458752. A table inserted in the middle would
  // shift those after it and make the TableId calls point at the wrong records.
  const int32_t anims = static_cast<int32_t>(TableId(7));
  CParamFileData data;
  objtest::FillData(
      data,
      {Table("Tank", {{0, CLASS_UNIT}, {4, anims}, {7, 500}, {64, 100}, {68, 0x1 | 0x200}, {74, 50}, {76, 1},
                      {77, 64}, {78, 6}, {79, 40}, {81, 8}}),
       Table("Pilot", {{0, CLASS_UNIT}, {7, 50}, {64, 20}, {68, 0x1}, {72, 1}, {79, 10}, {81, 16}, {99, 1}}),
       Table("Jeep", {{0, CLASS_UNIT}, {4, anims}, {7, 300}, {64, 60}, {68, 0x1}, {71, static_cast<int32_t>(TableId(2))},
                      {79, 50}, {81, 16}}),
       Table("Copter", {{0, CLASS_UNIT}, {4, anims}, {7, 200}, {64, 150}, {68, 0x2 | 0x40 | 0x20000},
                        {71, static_cast<int32_t>(TableId(2))}, {80, 60}, {82, 16}}),
       Table("Bomb", {{0, CLASS_BOMB_UNIT}, {7, 10}, {68, 0x1}, {99, 3}, {100, static_cast<int32_t>(TableId(6))}}),
       Table("Boom", {{0, CLASS_MISSILE}, {7, 1}}),
       {0, PARAM_CATEGORY_PACKS, {"Anims"}, AnimationRow()},
       Table("Gun", {{0, CLASS_CANNON}, {14, 30}}),
       Table("GunPlus", {{0, CLASS_CANNON}, {14, 5}}),
       Table("Bomb0", {{0, CLASS_BOMB_UNIT}, {7, 10}, {68, 0x1}, {99, 0}, {100, static_cast<int32_t>(TableId(6))}}),
       Table("Dud", {{0, CLASS_BOMB_UNIT}, {7, 10}, {68, 0x1}, {99, 3}}),
       Table("Exhaust", {{0, CLASS_DYNAMIC}, {16, -1}}),
       Table("Truck", {{0, CLASS_UNIT}, {4, anims}, {7, 400}, {68, 0x1}, {75, static_cast<int32_t>(TableId(12))},
                       {79, 40}, {81, 8}}),
       Table("Twin", {{0, CLASS_UNIT}, {7, 300}, {64, 100}, {67, 0x40}, {68, 0x1}, {79, 40}, {81, 8}}),
       Table("Hover", {{0, CLASS_UNIT}, {7, 200}, {64, 100}, {68, 0x2 | 0x80}, {80, 60}, {82, 16}}),
       Table("Shell", {{0, CLASS_MISSILE}, {16, 1}, {18, 100}}),
       Table("Chaff", {{0, CLASS_MISSILE}, {16, 8}, {18, 100}}),
       Table("Cannon", {{0, CLASS_CANNON}, {17, 1}, {19, static_cast<int32_t>(TableId(16))}, {22, 100}, {23, 50},
                        {24, 3}, {25, 5}}),
       Table("Flak", {{0, CLASS_CANNON}, {17, 2}, {19, static_cast<int32_t>(TableId(16))}, {22, 100}, {24, 1}}),
       Table("Decoy", {{0, CLASS_CANNON}, {17, 3}, {19, static_cast<int32_t>(TableId(17))}, {22, 100}, {24, 1}}),
       Table("Empty", {{0, CLASS_CANNON}, {17, 3}, {22, 100}, {24, 1}}),
       Table("Jet", {{0, CLASS_PLANE}, {7, 100}, {64, 60}, {68, 0x4}, {80, 40}, {82, 16}, {99, 300}, {100, 1000}}),
       Table("Field", {{0, CLASS_ACTIVE}, {7, 100}, {67, 7}, {72, 0x4}}),
       Table("Exit", {{0, CLASS_BUILDING}, {7, 100}, {67, 4}}),
       Table("Depot", {{0, CLASS_BUILDING}, {7, 100}, {8, 4}, {67, 8}}),
       Table("Rifleman", {{0, CLASS_INFANTRY}, {4, anims}, {7, 50}, {64, 20}, {68, 0x1 | 0x2 | 0x400}, {79, 10},
                          {80, 10}, {81, 16}, {82, 16}, {106, 10}, {107, 16}})},
      {});
  ASSERT_EQ(objtest::LoadFileBytes("units.par", objtest::WriteData(data)), 1);
}

// --- the stand-in controller -----------------------------------------------------------

void CTestMovement::Load(CStream* stream) {
  CUnitMovement::Load(stream);
  // The values are read by position alone, so this order must match Save's exactly; a field added
  // to one belongs in the other, and in HashState too.
  for (int32_t* v : {&m_nKind, &m_nRadius, &m_nSpeed, &m_nTurn, &m_nMode, &m_nTargetX, &m_nTargetY, &m_nTargetZ,
                     &m_nFinalDir, &m_nCourse, &m_bLanded, &m_nGroup, &m_nForce})
    stream->ReadI32(v);
}

void CTestMovement::Save(CStream* stream) {
  CUnitMovement::Save(stream);
  for (int32_t v : {m_nKind, m_nRadius, m_nSpeed, m_nTurn, m_nMode, m_nTargetX, m_nTargetY, m_nTargetZ, m_nFinalDir,
                    m_nCourse, m_bLanded, m_nGroup, m_nForce})
    stream->WriteU32(static_cast<uint32_t>(v));
}

void CTestMovement::HashState(CStateHash& hash) const {
  CUnitMovement::HashState(hash);
  const int32_t words[] = {m_nKind,     m_nRadius,   m_nSpeed,  m_nTurn,   m_nMode,  m_nTargetX, m_nTargetY,
                           m_nTargetZ, m_nFinalDir, m_nCourse, m_bLanded, m_nGroup, m_nForce};
  hash.AddBytes(words, sizeof(words));
}

// Only stores the order; Update does the driving. The target height is the present one, so the
// drive stays level, and a dir of -1 leaves the unit on its heading of travel at the end.
void CTestMovement::MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) {
  m_nTargetX = x, m_nTargetY = y, m_nFinalDir = dir, m_nGroup = groupId, m_nForce = force;
  m_nTargetZ = GetUnitPosition().z;
  m_nMode = 1;
  m_bLanded = 0;
}

void CTestMovement::TurnTo(int32_t dir) {
  // Kept in 0..255, so here -1 means heading 255 and not, as in MoveTo, no final direction.
  m_nFinalDir = dir & 255;
  m_nCourse = m_nFinalDir;
  m_nMode = 2;
}

// Lands where the unit is: the target is the ground height below it, and Update sets m_bLanded
// only on arrival.
void CTestMovement::Land(int32_t dir) {
  m_nTargetX = GetUnitPosition().x, m_nTargetY = GetUnitPosition().y;
  m_nTargetZ = GetWorld() ? GetWorld()->GetHeight(m_nTargetX, m_nTargetY) : 0;
  m_nFinalDir = dir;
  m_nMode = 3;
}

void CTestMovement::ChangeHeight(int32_t height) {
  m_nTargetX = GetUnitPosition().x, m_nTargetY = GetUnitPosition().y, m_nTargetZ = height;
  m_nMode = 4;
  m_bLanded = 0;
}

int32_t CTestMovement::FallStep() {
  CPosition p = GetUnitPosition();
  const int32_t ground = GetWorld() ? GetWorld()->GetHeight(p.x, p.y) : 0;
  // The subtraction is done in int before the clamp, so a unit 64 or less above the ground stops
  // exactly on it instead of wrapping round in the 16-bit z: from 4 over ground 0 the result is 0,
  // and the function returns 0 to end the fall.
  p.z = static_cast<uint16_t>(std::max<int32_t>(p.z - 64, ground));
  SetUnitPose(p, GetUnitDirection());
  return p.z > ground;
}

int32_t CTestMovement::Update() {
  CPosition p = GetUnitPosition();
  CDirection d = GetUnitDirection();
  switch (m_nMode) {
    case 1:
    case 3:
    case 4: {
      const int32_t dx = m_nTargetX - p.x, dy = m_nTargetY - p.y, dz = m_nTargetZ - p.z;
      const int32_t dist = GameDistance(dx, dy);
      if (dist > 0) m_nCourse = CalcAngle256(p.x, p.y, m_nTargetX, m_nTargetY);
      const int32_t step = std::max(m_nSpeed, 1);
      // Distance across and height are compared with one step separately; the unit snaps to the
      // target only when both are within it, so rounding in the steps below cannot leave it
      // slightly off.
      if (dist <= step && std::abs(dz) <= step) {
        p.x = static_cast<uint16_t>(m_nTargetX), p.y = static_cast<uint16_t>(m_nTargetY);
        p.z = static_cast<uint16_t>(m_nTargetZ);
        if (m_nFinalDir >= 0) d.heading = static_cast<uint8_t>(m_nFinalDir);
        if (m_nMode == 3) m_bLanded = 1;
        m_nMode = 0;
      } else {
        if (dist > 0) {
          // Each axis gets its share of the step. Capping the step at dist puts a unit that is
          // already close exactly over its target while its height still changes, and the dist > 0
          // test guards the division.
          p.x = static_cast<uint16_t>(p.x + int64_t(dx) * std::min(step, dist) / dist);
          p.y = static_cast<uint16_t>(p.y + int64_t(dy) * std::min(step, dist) / dist);
          d.heading = static_cast<uint8_t>(m_nCourse);
        }
        p.z = static_cast<uint16_t>(p.z + std::clamp(dz, -step, step));
      }
      SetUnitPose(p, d);
      return m_nMode != 0;
    }
    case 2: {
      // The cast to a signed byte picks the shorter way round: from heading 10 to 250 the
      // difference 240 becomes -16, so the unit turns back through 0.
      const int32_t diff = static_cast<int8_t>(static_cast<uint8_t>(m_nFinalDir - d.heading));
      // The last part of a turn is taken whole, so it does not overshoot: from 0 to 100 at 8 a
      // step, twelve steps reach 96 and the thirteenth sets 100.
      if (std::abs(diff) <= std::max(m_nTurn, 1)) {
        SetUnitYaw(static_cast<uint8_t>(m_nFinalDir));
        m_nMode = 0;
      } else {
        SetUnitYaw(static_cast<uint8_t>(d.heading + (diff > 0 ? m_nTurn : -m_nTurn)));
      }
      return m_nMode != 0;
    }
    case 5:
      return FallStep();
    default:
      return 0;
  }
}

void CTestMovement::GetPosition(int32_t* x, int32_t* y, int32_t* dir) {
  *x = GetUnitPosition().x, *y = GetUnitPosition().y, *dir = GetUnitDirection().heading;
}

void CTestMovement::GetDestination(int32_t* x, int32_t* y, int32_t* dir) {
  if (!m_nMode) return GetPosition(x, y, dir);
  *x = m_nTargetX, *y = m_nTargetY, *dir = m_nFinalDir;
}

namespace {
CObjectFactoryRegistration<CTestMovement> g_TestMovementClass(CTestMovement::kClassID);
// Borrowed from the test, so the player must live until RemoveTestHooks; the worldPlayer hook
// reads it.
COwnerPlayer* g_Neutral = nullptr;

// Gives null for null and for any other controller type, which is why the hooks that are handed a
// controller test the result first.
CTestMovement* AsTest(CUnitMovement* m) { return dynamic_cast<CTestMovement*>(m); }
}  // namespace

void InstallTestHooks(COwnerPlayer* neutral) {
  (void)&g_TestMovementClass;
  RegisterUnitClasses();
  RegisterActiveClass();
  g_Neutral = neutral;
  CUnitHooks& h = GetUnitHooks();
  h = CUnitHooks();
  h.createController = [](int32_t kind, int32_t radius, int32_t speed, int32_t turn) -> CUnitMovement* {
    return new CTestMovement(kind, radius, speed, turn);
  };
  h.isLanded = [](CUnitMovement* m) { return AsTest(m) ? AsTest(m)->m_bLanded : 1; };
  h.startFalling = [](CUnitMovement* m) {
    if (AsTest(m)) AsTest(m)->StartFalling();
  };
  h.fallStep = [](CUnitMovement* m) { return AsTest(m) ? AsTest(m)->FallStep() : 0; };
  h.land = [](CUnitMovement* m, int32_t dir) {
    if (AsTest(m)) AsTest(m)->Land(dir);
  };
  h.changeHeight = [](CUnitMovement* m, int32_t height, int32_t) {
    if (AsTest(m)) AsTest(m)->ChangeHeight(height);
  };
  h.riseToCruise = [](CUnitMovement* m, int32_t) {
    if (AsTest(m)) AsTest(m)->ChangeHeight(m->GetUnitPosition().z + 512);
  };
  h.worldPlayer = [](CObjectWorld*, int32_t slot) { return slot == 0 ? g_Neutral : nullptr; };
}

void RemoveTestHooks() {
  GetUnitHooks() = CUnitHooks();
  g_Neutral = nullptr;
}

std::unique_ptr<CWorld> MakeWorld(int32_t size) {
  auto world = std::make_unique<CWorld>();
  world->Create("units", size, size, 0);
  world->SetGameRect(CRect32{0, 0, size, size});
  return world;
}

CUnit* Place(CWorld* world, const char* record, int32_t x, int32_t y, COwnerPlayer* player, uint8_t heading,
             int32_t z) {
  const ParamID id = FindParamID(record);
  CUnit* unit = dynamic_cast<CUnit*>(CreateObjectByClassID(static_cast<uint32_t>(GetParamInt(id, 0))));
  EXPECT_NE(unit, nullptr) << record;
  if (!unit) return nullptr;
  unit->SetTemplate(id);
  unit->InitForPlayer(nullptr, player);
  CPosition pos;
  pos.x = static_cast<uint16_t>(x), pos.y = static_cast<uint16_t>(y);
  // z is a height above the ground at this point, and a negative one counts as 0: 900 over ground
  // 50 gives 950.
  pos.z = static_cast<uint16_t>(world->GetHeight(x, y) + std::max(z, 0));
  CDirection dir;
  dir.heading = heading;
  unit->CreatePosition(world, pos, dir, 0, 0, 0);
  // Drops the creation reference, so the grid's is what keeps the unit alive. The returned pointer
  // is borrowed: a test that needs it after the unit leaves the grid must call AddRef.
  unit->Release();
  return unit;
}

void Tick(CWorld* world, int32_t ticks) {
  for (int32_t i = 0; i < ticks; ++i) {
    // The service clock is moved to the coming tick before the update runs, the same order as in
    // RunScenarioTicks.
    HeadlessServices::SetGameTick(static_cast<uint32_t>(world->m_nTick + 1));
    world->Update();
  }
}

CTestMovement* Controller(CUnit* unit) { return unit ? AsTest(unit->GetMovement()) : nullptr; }

}  // namespace unittest
