/*
 * Sets up what the weapon tests share: a table of parameter records derived from a few base sets,
 * a flat or ridged map, and helpers that place units, mount weapons, fire missiles and run ticks.
 * LoadWeaponParameters comes first, because Place, Mount and Shoot look their records up by name.
 * The objects those three return are borrowed: the world or the carrying unit keeps them alive,
 * not the caller.
 */
#include "tests/game/weapons/weapons_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/weapons/weapons.h"
#include "tests/game/objects/objects_test_util.h"

namespace weapontest {

namespace {

// Static, because the model is registered by address and has to outlive the call.
const CModelDesc& TankModel() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.nLeft = -100, d.nRight = 100, d.nFront = 100, d.nBack = -100;
    d.nHeight = 100;
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}

// Table order: 1 Tank, 2 Turret, 3 Shell, 4 Lob, 5 Homer, 6 Bomb, 7 Ray,
// 8 Blast, 9 Decoy, 10 Gun, 11 Mortar, 12 Twin, 13 Battery, 14 Medic3,
// 15 Medic5.
int32_t T(int32_t table) { return table << 16; }

// Keys without an entry become 0, and a key at or beyond count is dropped silently.
std::vector<int32_t> Row(const Values& values, int32_t count) {
  std::vector<int32_t> row(static_cast<size_t>(count), 0);
  for (const auto& [k, v] : values)
    if (k < count) row[static_cast<size_t>(k)] = v;
  return row;
}

}  // namespace

ParamID Id(const char* name) { return FindParamID(name); }

// Changes replace single values of a named record; a name that matches no record has no effect.
void LoadWeaponParameters(const std::map<std::string, Values>& changes) {
  // A test with its own "Tank.msh" registers it after this call, which would otherwise put the
  // plain box back.
  HeadlessServices::AddModel("Tank.msh", &TankModel());
  HeadlessServices::AddModel("Turret.msh", &TankModel());
  const Values tank = {{0, CLASS_UNIT}, {7, 1000}, {17, 12}, {24, 1}, {25, 1}, {35, -128}, {36, 0}, {37, 128},
                       {68, 0x1}, {79, 40}, {81, 8}};
  Values turret = tank;
  turret[35] = -20, turret[36] = 0, turret[37] = 20;
  const Values shell = {{0, CLASS_MISSILE}, {16, 1}, {18, 100}, {31, 100}, {32, 100}, {40, 64}, {41, 128}};
  // Works on a copy, so the base set stays intact: the "Lob" record differs from shell only in
  // value 16, 2 instead of 1.
  auto with = [](Values v, Values more) {
    for (const auto& [k, x] : more) v[k] = x;
    return v;
  };
  const Values gun = {{0, CLASS_CANNON}, {6, 1}, {7, 1}, {10, -1}, {17, 0x1}, {19, T(3)}, {20, 30}, {21, 0},
                      {22, 100}, {23, 50}, {24, 3}, {25, 5}, {26, 3}, {27, 0}, {28, 0}, {29, 10}, {30, -20},
                      {31, 40}, {32, 4}, {33, 4}, {34, 4}, {35, 4}};
  // T() refers to records by their place here, counted from 1: T(7) is 0x70000 and means "Ray".
  // New records therefore go at the end.
  std::vector<std::pair<const char*, Values>> records = {
      {"Tank", tank},
      {"Turret", turret},
      {"Shell", shell},
      {"Lob", with(shell, {{16, 2}})},
      {"Homer", with(shell, {{16, 3}, {42, 100}})},
      {"Bomb", with(shell, {{16, 5}})},
      {"Ray", with(shell, {{16, 6}, {43, 3}})},
      {"Blast", with(shell, {{24, 8}})},
      {"Decoy", with(shell, {{16, 8}})},
      {"Gun", gun},
      {"Mortar", with(gun, {{19, T(4)}, {30, 0}, {31, 40}})},
      {"Twin", with(gun, {{19, T(7)}, {26, 4}, {27, 1}})},
      {"Battery", with(gun, {{19, T(7)}, {26, 4}, {27, 2}})},
      {"Medic3", {{0, CLASS_EQUIPMENT29}, {6, 1}, {7, 1}, {17, 0x80}, {18, 4}, {20, 3}}},
      {"Medic5", {{0, CLASS_EQUIPMENT29}, {6, 1}, {7, 1}, {17, 0x80}, {18, 4}, {20, 5}}},
      {"Triple", with(gun, {{19, T(7)}})},
      {"NoBarrels", with(gun, {{26, 0}, {27, 0}})},
      {"Still", with(shell, {{40, 0}})},
  };
  std::vector<objtest::TableSpec> tables;
  for (auto& [name, values] : records) {
    auto it = changes.find(name);
    if (it != changes.end())
      for (const auto& [k, v] : it->second) values[k] = v;
    // Chosen after the changes are merged, so a changed value 0 also decides the row length.
    const int32_t count = IsClassOf(static_cast<uint32_t>(values[0]), CLASS_MISSILE) ? 56 : 101;
    tables.push_back({0, PARAM_CATEGORY_OBJECTS, {name}, Row(values, count)});
  }
  CParamFileData data;
  objtest::FillData(data, tables, {});
  // A failed load leaves only this function: InstallWeapons is skipped, but the calling test runs
  // on.
  ASSERT_EQ(objtest::LoadFileBytes("weapons.par", objtest::WriteData(data)), 1);
  InstallWeapons();
}

std::unique_ptr<CWorld> MakeWorld(bool hill) {
  auto world = std::make_unique<CWorld>();
  world->Create("weapons", 64, 64, 0);
  world->SetGameRect(CRect32{0, 0, 64, 64});
  for (int32_t sy = 0; sy < 64 * 4; ++sy)
    for (int32_t sx = 0; sx < 64 * 4; ++sx) {
      // Four altitude samples per cell, so the ridge fills samples 80 to 83, cell column 20, from
      // one map edge to the other.
      const bool ridge = hill && sx >= 20 * 4 && sx <= 20 * 4 + 3;
      world->m_arrAltitudesEx.At(sx, sy) = static_cast<uint16_t>(ridge ? 1600 : 1000);
    }
  return world;
}

CUnit* Place(CWorld* world, const char* record, int32_t x, int32_t y, COwnerPlayer* player, uint8_t heading) {
  const ParamID id = FindParamID(record);
  CUnit* unit = dynamic_cast<CUnit*>(CreateObjectByClassID(static_cast<uint32_t>(GetParamInt(id, 0))));
  EXPECT_NE(unit, nullptr) << record;
  if (!unit) return nullptr;
  unit->SetTemplate(id);
  unit->InitForPlayer(nullptr, player);
  CPosition pos;
  pos.x = static_cast<uint16_t>(x), pos.y = static_cast<uint16_t>(y);
  // Height comes from the terrain, so the altitudes must be filled in before this.
  pos.z = static_cast<uint16_t>(world->GetHeight(x, y));
  CDirection dir;
  dir.heading = heading;
  unit->CreatePosition(world, pos, dir, 0, 0, 0);
  unit->Release();
  return unit;
}

// Null also when the record makes a part that is no cannon; that part stays mounted.
CCannon* Mount(CUnit* unit, const char* weapon) {
  CGameObject* part = unit->CreateMountedPart(FindParamID(weapon), 0);
  return dynamic_cast<CCannon*>(part);
}

// Null when the missile pool is full. A test that still reads the missile after it may have
// exploded takes its own reference first.
CMissile* Shoot(CWorld* world, const char* record, const CPosition& at, CStoreable* shooter, uint8_t heading,
                int8_t pitch) {
  CMissile* m = AllocMissile(FindParamID(record));
  if (!m) return nullptr;
  m->CreatePosition(world, at, CDirection{heading, static_cast<uint8_t>(pitch), 0}, 1, 0, 0);
  m->Init(20 * 256, shooter, 100, 3, 0, 0);
  m->Release();  // the grid holds it
  return m;
}

void Tick(CWorld* world, int32_t ticks) {
  for (int32_t i = 0; i < ticks; ++i) {
    // The clock is set before the update, one ahead of the world's count: 1001 while m_nTick is
    // 1000.
    HeadlessServices::SetGameTick(static_cast<uint32_t>(world->m_nTick + 1));
    world->Update();
  }
}

}  // namespace weapontest
