// Soldiers and heroes: mind hits, experience, crawl armour, death
// animations, slot arcs, a squad firing from a building's slots, the saved
// form, the hero's inventory and mines.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/infantry.h"
#include "game/soldiers/soldiers.h"
#include "tests/game/scenarios/infantry_scenario.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/bomb_unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapons.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace infantry_test {

using Values = std::map<int32_t, int32_t>;

class CPlayerStub : public COwnerPlayer {
 public:
  explicit CPlayerStub(int32_t number) : m_nNumber(number) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_nNumber); }
  int32_t GetColorByte() const override { return m_nNumber; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_nNumber;
};

// A world whose player slots are answered from a table.
class CSlotWorld : public CWorld {
 public:
  COwnerPlayer* GetSlotOwner(int32_t slot) override { return slot >= 0 && slot < 16 ? m_Slots[slot] : nullptr; }
  COwnerPlayer* m_Slots[16] = {};
};

CModelDesc Box(int32_t extent, int32_t height) {
  CModelDesc m;
  m.nLeft = -extent, m.nRight = extent, m.nFront = extent, m.nBack = -extent;
  m.nHeight = height;
  BuildModelPatterns(&m);
  return m;
}

// A 1 x 1 building with two slots: "CSLOT1" on its north side facing north
// (arc -32..32) and "CSLOT2" on its south side facing south.
const CModelDesc& FortModel() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.bNoFootprint = false;
    d.nHeight = 200;
    d.footprints[0].cells.push_back({0, 0, 200});
    for (int32_t y = -1; y <= 1; ++y)
      for (int32_t x = -1; x <= 1; ++x)
        if (x || y) d.footprints[0].border[0].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)}),
              d.footprints[0].border[1].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
    for (int32_t i = 0; i < 2; ++i) {
      CModelMountPoint& p = d.mountPoints[MP_CSLOT1 + i];
      p.x = 0, p.y = static_cast<int16_t>(i ? -100 : 100), p.z = 150;
      p.frame = 0;
      p.direction = i ? 128 : 0;
      // Arc limits are relative to the building.
      p.minTurn = i ? 96 : -32, p.maxTurn = i ? 160 : 32;
      d.mountMask |= uint64_t(1) << (MP_CSLOT1 + i);
    }
    d.entrances[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    RotateFootprintQuadrants(&d);
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}

int32_t T(int32_t table) { return table << 16; }

std::vector<int32_t> Row(const Values& values, int32_t count) {
  std::vector<int32_t> row(static_cast<size_t>(count), 0);
  for (const auto& [k, v] : values) row[static_cast<size_t>(k)] = v;
  return row;
}

// Tables: 1 Anims, 2 Bullet, 3 Rifle, 4 Soldier, 5 Hero, 6 Tank, 7 Fort,
// 8 Medkit, 9 RifleKit, 10 Mine, 11 TimeMine, 12 InfantryExperience (three
// levels), 13 Heavy, 14 HeavyKit, 15 Stiff (no crawling), 16 Bare (a hero
// without inventory), 17 Silent and 18 Blast (bullets with flags 0x10 and
// 0x20), 19 RemoteMine, 20 Shell (ten times the bullet's damage), 21 BigGun
// (fires it), 22 BigKit, 23 AirGun (air targets only), 24 AirKit, 25 Puff
// (an effect), 26 Flyer (walks and flies, value 105 the puff), 27 Jet
// (equipment whose value 14 is the puff), 28 Rocketeer (walks and flies,
// the part's flight effect on its own model). The guns name their
// artefacts (value 16); the med kit's use effect is the puff.
void LoadParameters() {
  static const CModelDesc soldier = Box(30, 100), tank = Box(100, 100);
  static const CModelDesc flyer = [] {
    CModelDesc m = Box(30, 100);
    m.mountPoints[52].z = 60;  // "FXENGINE"
    m.mountMask |= uint64_t(1) << 52;
    return m;
  }();
  for (const char* m : {"Soldier.msh", "Hero.msh", "Stiff.msh", "Bare.msh"}) HeadlessServices::AddModel(m, &soldier);
  for (const char* m : {"Flyer.msh", "Rocketeer.msh"}) HeadlessServices::AddModel(m, &flyer);
  HeadlessServices::AddModel("Tank.msh", &tank);
  HeadlessServices::AddModel("Fort.msh", &FortModel());
  std::vector<int32_t> anims;
  for (int32_t n = 0; n < 60; ++n) anims.push_back(10 * n + 1), anims.push_back(10 * n + 3);
  const Values soldierValues = {{0, CLASS_INFANTRY}, {4, T(1)},  {7, 100},    {10, 40},  {17, 12},  {24, 1},
                                {25, 1},             {66, 10},   {68, 0x401}, {79, 20},  {81, 16},  {99, 7},
                                {100, 50},           {101, 5},   {102, 2},    {103, 30}, {104, 50}, {106, 8},
                                {107, 4}};
  auto with = [](Values v, Values more) {
    for (const auto& [k, x] : more) v[k] = x;
    return v;
  };
  const Values heroValues = with(soldierValues, {{0, static_cast<int32_t>(CLASS_HERO)}, {108, 1}, {109, 4}});
  const Values rifle = {{0, CLASS_CANNON}, {6, 1},  {7, 1},   {8, 8},    {16, T(9)}, {17, 0x1}, {19, T(2)},
                        {20, 30},          {22, 100}, {24, 3}, {25, 5},  {26, 1},    {29, 10},  {30, -40},
                        {31, 60},          {32, 8},   {33, 8}};
  const Values bullet = {{0, CLASS_MISSILE}, {16, 1}, {18, 30}, {31, 100}, {32, 100}, {40, 64}};
  const std::vector<objtest::TableSpec> tables = {
      {0, PARAM_CATEGORY_PACKS, {"Anims"}, anims},
      {0, PARAM_CATEGORY_OBJECTS, {"Bullet"}, Row(bullet, 56)},
      {0, PARAM_CATEGORY_OBJECTS, {"Rifle"}, Row(rifle, 101)},
      {0, PARAM_CATEGORY_OBJECTS, {"Soldier"}, Row(soldierValues, 120)},
      {0, PARAM_CATEGORY_OBJECTS, {"Hero"}, Row(heroValues, 120)},
      {0, PARAM_CATEGORY_OBJECTS, {"Tank"}, Row({{0, CLASS_UNIT}, {7, 1000}, {17, 12}, {66, 25}, {68, 1}, {79, 40}, {81, 8}}, 101)},
      {0, PARAM_CATEGORY_OBJECTS, {"Fort"}, Row({{0, CLASS_BUILDING}, {7, 1000}, {17, 12}, {80, 4}}, 140)},
      {0, PARAM_CATEGORY_OBJECTS, {"Medkit"}, Row({{0, CLASS_ARTEFACT}, {14, T(25)}, {22, 0x4}, {23, 1}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"RifleKit"}, Row({{0, CLASS_WEAPON_ARTEFACT}, {23, 1}, {24, T(3)}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Mine"}, Row({{0, CLASS_MINE}, {22, 1}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"TimeMine"}, Row({{0, CLASS_MINE}, {22, 1}, {25, 90}}, 30)},
      {0, PARAM_CATEGORY_PACKS, {"InfantryExperience", "Veteran", "Elite"}, {0, 0, 0, 0}},
      {0, PARAM_CATEGORY_OBJECTS, {"Heavy"}, Row(with(rifle, {{16, T(14)}, {24, 9}}), 101)},
      {0, PARAM_CATEGORY_OBJECTS, {"HeavyKit"}, Row({{0, CLASS_WEAPON_ARTEFACT}, {23, 2}, {24, T(13)}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Stiff"}, Row(with(soldierValues, {{68, 0x1}, {100, 0}}), 120)},
      {0, PARAM_CATEGORY_OBJECTS, {"Bare"}, Row(with(heroValues, {{109, 0}}), 120)},
      {0, PARAM_CATEGORY_OBJECTS, {"Silent"}, Row(with(bullet, {{17, 0x10}}), 56)},
      {0, PARAM_CATEGORY_OBJECTS, {"Blast"}, Row(with(bullet, {{17, 0x20}}), 56)},
      {0, PARAM_CATEGORY_OBJECTS, {"RemoteMine"}, Row({{0, CLASS_MINE}, {22, 1}, {23, 1}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Shell"}, Row(with(bullet, {{18, 300}}), 56)},
      {0, PARAM_CATEGORY_OBJECTS, {"BigGun"}, Row(with(rifle, {{16, T(22)}, {19, T(20)}}), 101)},
      {0, PARAM_CATEGORY_OBJECTS, {"BigKit"}, Row({{0, CLASS_WEAPON_ARTEFACT}, {23, 1}, {24, T(21)}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"AirGun"}, Row(with(rifle, {{16, T(24)}, {17, 0x2}}), 101)},
      {0, PARAM_CATEGORY_OBJECTS, {"AirKit"}, Row({{0, CLASS_WEAPON_ARTEFACT}, {23, 1}, {24, T(23)}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Puff"}, Row({{0, static_cast<int32_t>(CDynamic::CLASS_DYNAMIC_ID)}, {16, 20}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Flyer"}, Row(with(soldierValues, {{68, 0x403}, {105, T(25)}}), 120)},
      {0, PARAM_CATEGORY_OBJECTS, {"Jet"}, Row({{0, CLASS_EQUIPMENT29}, {6, 1}, {7, 1}, {14, T(25)}}, 30)},
      {0, PARAM_CATEGORY_OBJECTS, {"Rocketeer"}, Row(with(soldierValues, {{68, 0x80403}}), 120)},
      // Values 34..36: the chances that a broken mind goes to slot 14, to the
      // shooter's owner or to slot 0.
      {0, PARAM_CATEGORY_OBJECTS, {"MindRay"}, Row(with(bullet, {{34, 0}, {35, 100}, {36, 0}}), 56)},
  };
  CParamFileData data;
  objtest::FillData(data, tables, {});
  // Level records: points, hit-point bonus, mind bonus, inventory places,
  // then the damage bonuses of the soldier's own shots (4..9) and of a
  // vehicle it crews (10..15); only the first kind of each is set.
  CParamTable levels;
  levels.m_nCategory = PARAM_CATEGORY_PACKS;
  levels.SetRecordCount(3);
  const std::vector<int32_t> values[3] = {{0, 0, 0, 0},
                                          {100, 50, 20, 1, 15, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0},
                                          {300, 100, 40, 2, 16, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0}};
  const char* names[3] = {"InfantryExperience", "Veteran", "Elite"};
  for (int32_t r = 0; r < 3; ++r) {
    CParamRecord& rec = levels.GetRecord(r);
    rec.SetName(names[r]);
    for (int32_t v : values[r]) rec.AddInt(v);
  }
  data.m_Tables[12] = levels;
  ASSERT_EQ(objtest::LoadFileBytes("infantry.par", objtest::WriteData(data)), 1);
}

ParamID Id(const char* name) { return FindParamID(name); }

class InfantryTest : public ::testing::Test {
 public:
  void SetUp() override {
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterUnitClasses();
    LoadParameters();
    // The weapons' hooks are process state other suites do not expect.
    m_SavedActive = GetActiveWeaponHooks();
    m_SavedUnit = GetUnitHooks();
    m_SavedBomb = GetBombHooks();
    m_SavedPassive = GetPassiveHooks();
    InstallWeapons();
    RegisterBuildingClass();
    GetBuildingUnitHooks() = CBuildingUnitHooks();
    InstallSoldiers();
    m_World = std::make_unique<CSlotWorld>();
    m_World->Create("infantry", 64, 64, 0);
    m_World->SetGameRect(CRect32{0, 0, 64, 64});
    for (int32_t sy = 0; sy < m_World->m_arrAltitudesEx.SizeY(); ++sy)
      for (int32_t sx = 0; sx < m_World->m_arrAltitudesEx.SizeX(); ++sx) m_World->m_arrAltitudesEx.At(sx, sy) = 1000;
  }
  void TearDown() override {
    for (CGameObject* o : m_Held) {
      if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
      o->ReleaseLinks();
      o->Release();
    }
    m_World.reset();
    GetBuildingUnitHooks() = CBuildingUnitHooks();
    GetInfantryHooks() = CInfantryHooks();
    GetActiveWeaponHooks() = m_SavedActive;
    GetUnitHooks() = m_SavedUnit;
    GetBombHooks() = m_SavedBomb;
    SetPassiveHooks(m_SavedPassive);
    ClearParameters();
  }
  template <class T>
  T* Make(const char* record, COwnerPlayer* owner) {
    T* o = dynamic_cast<T*>(CreateObjectForPlayer(Id(record), owner, -1, 0));
    EXPECT_NE(o, nullptr) << record;
    if (o) m_Held.push_back(o);
    return o;
  }
  template <class T>
  T* Place(const char* record, COwnerPlayer* owner, int32_t x, int32_t y, uint8_t heading = 0) {
    T* o = Make<T>(record, owner);
    if (!o) return nullptr;
    o->m_nHP = o->GetMaxHP();
    CPosition p{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000};
    o->CreatePosition(m_World.get(), p, CDirection{heading, 0, 0}, 0, 0, 0);
    return o;
  }
  void Tick(int32_t ticks = 1) {
    for (int32_t i = 0; i < ticks; ++i) {
      HeadlessServices::SetGameTick(static_cast<uint32_t>(m_World->m_nTick + 1));
      m_World->Update();
    }
  }

  std::unique_ptr<CSlotWorld> m_World;
  std::vector<CGameObject*> m_Held;
  CActiveWeaponHooks m_SavedActive;
  CUnitHooks m_SavedUnit;
  CBombHooks m_SavedBomb;
  CPassiveHooks m_SavedPassive;
  CPlayerStub m_Own{1}, m_Enemy{2}, m_Neutral{0}, m_Rebel{14};
};

// --- mind ------------------------------------------------------------------------------

TEST_F(InfantryTest, MindHitsLowerConvertOrKillByTheirChances) {
  struct Case {
    const char* name;
    int32_t damage, p0, p1, p2;
    bool shooterIsOwn;
    int32_t mind, owner;  // expected; owner by player number
    bool alive, wandering;
  };
  const Case cases[] = {
      {"one below the mind only lowers it", 49, 0, 0, 0, false, 1, 1, true, false},
      {"equal to the mind rolls: to slot 14", 50, 100, 0, 0, false, 50, 14, true, false},
      {"to the shooter's owner", 80, 0, 100, 0, false, 50, 2, true, false},
      {"a shooter of the same owner leaves it at 0", 80, 0, 100, 0, true, 0, 1, true, false},
      {"to slot 0, wandering", 80, 0, 0, 100, false, 50, 0, true, true},
      {"no chance: dies", 80, 0, 0, 0, false, 0, 1, false, false},
  };
  m_World->m_Slots[0] = &m_Neutral;
  m_World->m_Slots[14] = &m_Rebel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
    auto* shooter = Place<CUnit>("Tank", c.shooterIsOwn ? &m_Own : &m_Enemy, 30 * 256, 30 * 256);
    CMissile* shot = AllocMissile(Id("Bullet"));
    ASSERT_NE(shot, nullptr);
    shot->Init(1000, shooter, 100, 1, 0, 0);
    ASSERT_EQ(s->GetMind(), 50);
    EXPECT_EQ(s->MindHit(shot, c.damage, c.p0, c.p1, c.p2, 0), 1);
    EXPECT_EQ(s->GetMind(), c.mind);
    EXPECT_EQ(s->m_pPlayer->GetPlayerNumber(), c.owner);
    EXPECT_EQ(s->m_nHP > 0, c.alive);
    EXPECT_EQ((s->m_nFlags & INFANTRY_WANDERING) != 0, c.wandering);
    shot->ReleaseLinks();
    shot->Release();
  }
  // Through the program's own hook the chances come from the missile's
  // record: the ray converts to the shooter's owner, a plain bullet kills.
  const struct {
    const char* missile;
    int32_t owner;
    bool alive;
  } shots[] = {{"MindRay", 2, true}, {"Bullet", 1, false}};
  for (const auto& c : shots) {
    SCOPED_TRACE(c.missile);
    auto* s = Place<CInfantry>("Soldier", &m_Own, 22 * 256, 20 * 256);
    auto* shooter = Place<CUnit>("Tank", &m_Enemy, 30 * 256, 32 * 256);
    CMissile* shot = AllocMissile(Id(c.missile));
    ASSERT_NE(shot, nullptr);
    shot->Init(1000, shooter, 100, 1, 0, 0);
    EXPECT_EQ(s->HitMind(shot, 80, 0, 0), 1);
    EXPECT_EQ(s->m_pPlayer->GetPlayerNumber(), c.owner);
    EXPECT_EQ(s->m_nHP > 0, c.alive);
    shot->ReleaseLinks();
    shot->Release();
  }
  // A record without mind points is immune.
  auto* immune = Place<CInfantry>("Stiff", &m_Own, 10 * 256, 10 * 256);
  EXPECT_EQ(immune->MindHit(nullptr, 500, 0, 0, 0, 0), 0);
  EXPECT_GT(immune->m_nHP, 0);
  auto* s = Place<CInfantry>("Soldier", &m_Own, 24 * 256, 24 * 256);
  s->m_nMind = 10;
  s->StepMindRegeneration();
  EXPECT_EQ(s->m_nState & ACTIVE_REGEN_MIND, ACTIVE_REGEN_MIND);
  for (int32_t i = 0; i < 30; ++i) s->StepMindRegeneration();
  EXPECT_GT(s->GetMind(), 10);
}

TEST(InfantryWander, TargetsKeepSeventeenCellsFromTheEdge) {
  for (int32_t at : {0, 2 * 256, 32 * 256, 62 * 256, 0xFFFF})
    for (int32_t i = 0; i < 200; ++i) {
      const int32_t v = CInfantry::DrawWanderCoordinate(at, 64);
      EXPECT_GE(v, 17 * 256);
      EXPECT_LE(v, (64 - 17) * 256);
    }
}

// --- experience and armour ------------------------------------------------------------------

TEST_F(InfantryTest, ExperienceLevelsFollowPointsAndClamp) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  EXPECT_EQ(s->GetMaxExperienceLevel(), 2);
  EXPECT_EQ(s->GetMaxHP(), 100);
  s->AddExperiencePoints(150);
  EXPECT_EQ(s->GetExperienceLevel(), 1);
  EXPECT_EQ(s->GetMaxHP(), 150);
  EXPECT_EQ(s->m_nHP, 150);  // full hit points follow the maximum
  EXPECT_EQ(s->GetMind(), 60);
  s->AddExperiencePoints(-120);  // points drop, the level stays
  EXPECT_EQ(s->GetExperiencePoints(), 30);
  EXPECT_EQ(s->GetExperienceLevel(), 1);
  s->SetExperiencePoints(30);  // setting recomputes from level 0
  EXPECT_EQ(s->GetExperienceLevel(), 0);
  s->SetExperienceLevel(2);
  EXPECT_EQ(s->GetExperiencePoints(), 300);
  s->SetExperienceLevel(9);
  EXPECT_EQ(s->GetExperienceLevel(), 2);
  s->AddExperiencePoints(70000);
  EXPECT_EQ(s->GetExperiencePoints(), 65535);
  s->AddExperiencePoints(-200000);
  EXPECT_EQ(s->GetExperiencePoints(), 0);
  s->SetExperiencePoints(100000);
  EXPECT_EQ(s->GetExperiencePoints(), 65535);
  // Killing an enemy's object gives its value 66.
  s->SetExperiencePoints(0);
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 30 * 256, 30 * 256);
  s->OnKill(tank);
  EXPECT_EQ(s->GetExperiencePoints(), 25);
  auto* mine = Place<CUnit>("Tank", &m_Own, 34 * 256, 30 * 256);
  s->OnKill(mine);
  EXPECT_EQ(s->GetExperiencePoints(), 25);
}

// What a soldier's status bars show: its mind, the points on the way to the
// next level (none at the top level) and its level as the kind code; a
// vehicle shows its crew's level.
TEST_F(InfantryTest, StatusValuesShowMindExperienceAndLevel) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  const struct {
    const char* what;
    int32_t points;
    int32_t cur, max, kind;
  } cases[] = {
      {"fresh", 0, 0, 100, 0},
      {"half way to veteran", 50, 50, 100, 0},
      {"veteran: from 100 towards 300", 150, 50, 200, 1},
      {"elite: no next level", 300, 0, 0, 2},
  };
  for (const auto& c : cases) {
    s->SetExperiencePoints(c.points);
    int32_t max = -1;
    EXPECT_EQ(s->GetStatusPair(STATUS_PAIR_EXPERIENCE, &max), c.cur) << c.what;
    EXPECT_EQ(max, c.max) << c.what;
    EXPECT_EQ(s->GetStatusKind(), c.kind) << c.what;
  }
  int32_t max = -1;
  EXPECT_EQ(s->GetStatusPair(STATUS_PAIR_MIND, &max), s->GetMind());
  EXPECT_EQ(max, s->GetMaxMind());
  EXPECT_EQ(s->GetStatusPair(STATUS_PAIR_FUEL, &max), 0);
  EXPECT_EQ(max, 0) << "a soldier has no fuel";
  auto* tank = Place<CUnit>("Tank", &m_Own, 30 * 256, 30 * 256);
  EXPECT_EQ(tank->GetStatusKind(), 0);
  auto* crew = Make<CInfantry>("Soldier", &m_Own);
  crew->SetExperienceLevel(2);
  tank->PutCrewInside(crew);
  ASSERT_EQ(tank->GetCrew(), crew);
  EXPECT_EQ(tank->GetStatusKind(), 2);
}

TEST_F(InfantryTest, CrawlingRaisesArmourUpToAHundred) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  s->m_nArmour[0] = 40, s->m_nArmour[1] = 100;
  EXPECT_EQ(s->GetArmour0(), 40);
  s->PostRequest(REQUEST_LIE_DOWN);
  Tick();
  EXPECT_TRUE(s->m_nFlags & INFANTRY_CRAWLING);
  EXPECT_EQ(s->GetArmour0(), 70);
  EXPECT_EQ(s->GetArmour1(), 100);
  int32_t ground = 0, air = 0, turn = 0, airTurn = 0, anim = 0;
  s->GetMovementValues(&ground, &air, &turn, &airTurn, &anim, 0);
  EXPECT_EQ(ground, 8);
  EXPECT_EQ(turn, 4);
}

// --- requests and states ------------------------------------------------------------------

TEST_F(InfantryTest, RequestsEndInTheStatesTheyShould) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  s->PostRequest(REQUEST_STOP_ATTACK);
  Tick();
  EXPECT_EQ(s->GetState(), STATE_IDLE);  // an idle soldier stays idle
  CCannon* rifle = dynamic_cast<CCannon*>(s->CreateMountedPart(Id("Rifle"), 0));
  ASSERT_NE(rifle, nullptr);
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 20 * 256, 24 * 256);
  s->PostRequest(REQUEST_ATTACK_OBJECT, 0, 0, -1, 0, 0, 0, tank);
  Tick();
  EXPECT_EQ(s->GetState(), STATE_AIMING);
  EXPECT_EQ(rifle->m_pTarget, tank);
  // The same target again does not restart the attack; another does.
  CUnitRequest same;
  same.nKind = REQUEST_ATTACK_OBJECT;
  same.pTarget = tank;
  EXPECT_EQ(s->InterruptForRequest(&same), 0);
  EXPECT_EQ(s->GetState(), STATE_AIMING);
  s->PostRequest(REQUEST_STOP_ATTACK);
  Tick();
  EXPECT_EQ(s->GetState(), STATE_ATTACK_END);
  Tick();
  EXPECT_EQ(s->GetState(), STATE_IDLE);
  // Without the crawl ability lying down is refused.
  auto* stiff = Place<CInfantry>("Stiff", &m_Own, 30 * 256, 20 * 256);
  stiff->PostRequest(REQUEST_LIE_DOWN);
  Tick();
  EXPECT_EQ(stiff->GetState(), STATE_IDLE);
  EXPECT_FALSE(stiff->m_nFlags & INFANTRY_CRAWLING);
}

TEST_F(InfantryTest, ASoldierFiresAtAnEnemyUntilItIsGone) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  s->CreateMountedPart(Id("Rifle"), 0);
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 20 * 256, 24 * 256);
  const int64_t shots = GetWeaponStatistics().nShots;
  s->PostRequest(REQUEST_ATTACK_OBJECT, 0, 0, -1, 0, 0, 0, tank);
  Tick(120);
  EXPECT_GT(GetWeaponStatistics().nShots, shots);
  EXPECT_LT(tank->m_nHP, 1000);
}

// --- death ------------------------------------------------------------------------------

TEST_F(InfantryTest, DeathAnimationsFollowPostureBlastAndSide) {
  struct Case {
    const char* name;
    const char* missile;
    bool crawling, alongFacing;  // the shot travels the way the soldier faces
    int32_t first;  // the animation or the first of its pair
  };
  const Case cases[] = {
      {"no direction", "Silent", false, false, 33},
      {"crawling, no direction", "Silent", true, false, 42},
      {"crawling blast", "Blast", true, false, 43},
      {"crawling hit", "Bullet", true, false, 45},
      {"blast against the facing", "Blast", false, false, 34},
      {"blast along the facing", "Blast", false, true, 36},
      {"hit against the facing", "Bullet", false, false, 38},
      {"hit along the facing", "Bullet", false, true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256, 0);
    if (c.crawling) s->m_nFlags |= INFANTRY_CRAWLING;
    CMissile* shot = AllocMissile(Id(c.missile));
    // Facing +y: a shot from -y travels along the facing.
    shot->m_Pos = CPosition{20 * 256, static_cast<uint16_t>(c.alongFacing ? 18 * 256 : 22 * 256), 1000};
    int32_t air = 0;
    const int32_t anim = s->ChooseDeathAnimation(shot, 0, &air);
    const bool paired = std::string(c.missile) != "Silent";
    EXPECT_TRUE(anim == c.first || (paired && anim == c.first + 1)) << anim;
    EXPECT_EQ(air, 0);
    shot->Release();
    s->Remove(1);
  }
}

TEST_F(InfantryTest, ADyingSoldierPlaysItsAnimationThenLeaves) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  s->Kill(nullptr, nullptr, 0, 0);
  EXPECT_TRUE(s->m_nFlags & INFANTRY_DYING);
  EXPECT_EQ(s->CanBeHitBy(), 0);
  EXPECT_TRUE(s->m_nFlags & OBJ_ON_GRID);
  Tick(5);
  EXPECT_TRUE(s->IsBodyDone());
  EXPECT_FALSE(s->m_nFlags & OBJ_ON_GRID);
}

// --- slots ------------------------------------------------------------------------------

TEST(InfantryArc, DirectionsInsideArcs) {
  struct Case {
    int32_t dir, lo, hi, tol;
    bool inside;
  };
  const Case cases[] = {
      {200, -128, 128, 0, true},  {0, -32, 32, 0, true},   {40, -32, 32, 0, false}, {40, -32, 32, 8, true},
      {224, -32, 32, 0, true},    {100, -160, -96, 0, true}, {150, 96, 160, 0, true}, {60, 96, 160, 0, false},
      {95, 96, 160, 0, false},    {95, 96, 160, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDirectionInArc(static_cast<uint8_t>(c.dir), c.lo, c.hi, c.tol), c.inside)
        << c.dir << " in " << c.lo << ".." << c.hi;
}

TEST_F(InfantryTest, ASquadEntersABuildingFiresFromItsSlotsAndLeaves) {
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  ASSERT_NE(fort, nullptr);
  std::vector<CInfantry*> squad;
  for (int32_t i = 0; i < 3; ++i) {
    auto* s = Place<CInfantry>("Soldier", &m_Own, (18 + i) * 256 + 128, 22 * 256 + 128);
    s->CreateMountedPart(Id("Rifle"), 0);
    squad.push_back(s);
  }
  squad[2]->m_nFlags |= INFANTRY_CRAWLING;
  // As an entering soldier does: off the map, then inside.
  for (CInfantry* s : squad) {
    s->Remove(0);
    fort->PutInsideGroup(s);
  }
  ASSERT_EQ(fort->InsideCount(), 3);
  // Two soldiers hold the slots, the third waits inside.
  EXPECT_EQ(squad[0]->m_nCarrierSlot, MP_CSLOT1);
  EXPECT_EQ(squad[1]->m_nCarrierSlot, MP_CSLOT1 + 1);
  EXPECT_EQ(squad[2]->m_nCarrierSlot, -1);
  EXPECT_FALSE(squad[2]->m_nFlags & INFANTRY_CRAWLING);
  EXPECT_EQ(squad[0]->m_nArcMin, -32);
  EXPECT_EQ(squad[1]->m_nArcMin, 96);
  // Orders are refused while carried.
  EXPECT_EQ(squad[0]->SetCommand(nullptr, 0, 0, 0), 1);
  // An enemy south of the fort: the south slot fires.
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 20 * 256 + 128, 15 * 256);
  fort->m_nState |= ACTIVE_ENEMY_IN_SIGHT;
  const int64_t shots = GetWeaponStatistics().nShots;
  // The players' sight would tell the fort it sees an enemy.
  for (int32_t i = 0; i < 200; ++i) {
    fort->m_nState |= ACTIVE_ENEMY_IN_SIGHT;
    Tick();
  }
  EXPECT_GT(GetWeaponStatistics().nShots, shots);
  EXPECT_LT(tank->m_nHP, tank->GetMaxHP());
  EXPECT_EQ(squad[1]->GetWeapon()->m_pTarget, tank);
  // The north soldier cannot turn that far.
  EXPECT_TRUE(IsDirectionInArc(squad[0]->m_nSlotBaseDirection & 0xFF, -32, 32, 0));
  ASSERT_TRUE(fort->ExitAllInside());
  for (CInfantry* s : squad) {
    EXPECT_TRUE(s->m_nFlags & OBJ_ON_GRID);
    EXPECT_FALSE(s->m_nFlags & UNIT_CARRIED);
    EXPECT_EQ(s->m_nCarrierSlot, -1);
  }
  EXPECT_TRUE(squad[2]->m_nFlags & INFANTRY_CRAWLING);  // crawls again outside
}

TEST_F(InfantryTest, TheScenariosSlotSoldiersFireAndItsHeroHealsWithAKit) {
  const int64_t shots = GetWeaponStatistics().nShots;
  const CInfantryScenario d = RunInfantryScenario(CInfantryScenarioRecords{"Soldier", "Hero", "Fort", "Rifle", "Medkit"}, 240);
  ASSERT_TRUE(d.bRan);
  EXPECT_EQ(d.nEntered, 3);
  EXPECT_EQ(d.nInSlots, 2);
  EXPECT_EQ(d.nShooters, 2);  // both open slots turn to the enemy post
  EXPECT_GT(d.nShots, 0);
  EXPECT_LT(d.nEnemyHPAfter, d.nEnemyHPBefore);
  EXPECT_EQ(d.nLeft, 3);
  EXPECT_EQ(d.nHeroTook, 1);
  EXPECT_EQ(d.nHeroPlaces, 1);
  EXPECT_LT(d.nHeroHPBefore, d.nHeroMaxHP);
  EXPECT_EQ(d.nHeroHPAfter, d.nHeroMaxHP);
  EXPECT_EQ(d.nHeroKitsLeft, 0);
  // The scenario's shots are its own.
  EXPECT_EQ(GetWeaponStatistics().nShots, shots);
  EXPECT_FALSE(RunInfantryScenario(CInfantryScenarioRecords{"Soldier", "Hero", "NoSuchPost", "Rifle", "Medkit"}).bRan);
}

// --- saved form ------------------------------------------------------------------------------

TEST_F(InfantryTest, SavedSoldiersAndHeroesComeBackWithTheSameHash) {
  // Saved without owner: the owner is the players' saved form.
  auto* s = Make<CInfantry>("Soldier", nullptr);
  s->m_nMind = 17, s->m_nCarrierSlot = MP_CSLOT1 + 2, s->m_nArcMin = -20, s->m_nArcMax = 40;
  s->m_nExperiencePoints = 120, s->m_nExperienceLevel = 1, s->m_nWanderCountdown = 33;
  auto* h = Make<CHero>("Hero", nullptr);
  h->AddToInventory(Id("Medkit"), 1);
  h->AddToInventory(Id("Mine"), 1);
  h->SetMineType(Id("Mine"));
  h->m_MinePoint = CPosition{5, 6, 7};
  for (CInfantry* o : {static_cast<CInfantry*>(s), static_cast<CInfantry*>(h)}) {
    const std::vector<uint8_t> bytes = buildtest::SaveObject(o);
    CSerializable* back = buildtest::LoadObject(bytes, UNIT_SCRIPT_VALUES_SAVE_VERSION);
    ASSERT_NE(back, nullptr);
    auto* copy = dynamic_cast<CInfantry*>(back);
    ASSERT_NE(copy, nullptr);
    copy->m_pPlayer = o->m_pPlayer;
    EXPECT_EQ(copy->GetClassID(), o->GetClassID());
    EXPECT_EQ(buildtest::HashOf(copy), buildtest::HashOf(o));
    if (auto* hc = dynamic_cast<CHero*>(copy)) {
      EXPECT_EQ(hc->CountInInventory(Id("Medkit"), 0), 1);
    }
    copy->ReleaseLinks();
    copy->Release();
    // Damaged copies: every cut is refused.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 9, bytes.size() / 2}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      CSerializable* bad = buildtest::LoadObject(part, UNIT_SCRIPT_VALUES_SAVE_VERSION);
      EXPECT_EQ(bad, nullptr) << cut;
      if (auto* c = dynamic_cast<CGameObject*>(bad)) c->ReleaseLinks(), c->Release();
    }
  }
  // A slot index that names no slot is refused.
  s->m_nCarrierSlot = 12;
  CSerializable* bad = buildtest::LoadObject(buildtest::SaveObject(s), UNIT_SCRIPT_VALUES_SAVE_VERSION);
  EXPECT_EQ(bad, nullptr);
  s->m_nCarrierSlot = -1;
}

// --- the hero ------------------------------------------------------------------------------

TEST_F(InfantryTest, HeroInventoryRules) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  ASSERT_EQ(h->GetInventorySize(), 4);
  // Without force an item of exactly the free places fits; one more does not.
  EXPECT_EQ(h->AddToInventory(Id("Mine"), 0), 1);
  EXPECT_EQ(h->AddToInventory(Id("Mine"), 0), 1);
  EXPECT_EQ(h->AddToInventory(Id("HeavyKit"), 0), 1);  // two places: exactly full
  EXPECT_EQ(h->AddToInventory(Id("Medkit"), 0), 0);
  EXPECT_EQ(h->AddToInventory(Id("Medkit"), 1), 1);  // forced
  EXPECT_EQ(h->AddToInventory(Id("Tank"), 1), 0);    // no artefact or mine
  EXPECT_EQ(h->CountInInventory(Id("Mine"), 0), 2);
  EXPECT_EQ(h->RemoveFromInventory(Id("Mine"), 0), 1);
  EXPECT_EQ(h->CountInInventory(Id("Mine"), 0), 1);
  EXPECT_EQ(h->RemoveFromInventory(Id("RifleKit"), 1), 0);
  EXPECT_EQ(h->CanUseItem(Id("Mine")), 1);
}

TEST_F(InfantryTest, HeroMountsWeaponArtefactsAndSwapsThemBack) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  // The slot is free: the weapon artefact is mounted at once.
  EXPECT_EQ(h->AddToInventory(Id("RifleKit"), 0), 1);
  ASSERT_NE(h->GetWeapon(), nullptr);
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("Rifle"));
  EXPECT_EQ(h->CountInInventory(Id("RifleKit"), 0), 0);
  // Parts from artefacts name their artefact: the mounted rifle takes a place.
  EXPECT_EQ(h->GetUsedPlaces(), 1);
  EXPECT_EQ(h->CountInInventory(Id("RifleKit"), 1), 1);
  h->UseObjectFromInventory(Id("RifleKit"));  // not in the inventory: nothing
  EXPECT_EQ(h->AddToInventory(Id("HeavyKit"), 1), 1);
  EXPECT_EQ(h->UseObjectFromInventory(Id("HeavyKit")), 1);
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("Heavy"));
  EXPECT_EQ(h->CountInInventory(Id("HeavyKit"), 0), 0);
  EXPECT_EQ(h->CountInInventory(Id("RifleKit"), 0), 1);  // back in the inventory
  EXPECT_EQ(h->CountInInventory(Id("HeavyKit"), 1), 1);
  // Taken off with its artefact: the part leaves, the count drops.
  EXPECT_EQ(h->RemoveFromInventory(Id("HeavyKit"), 1), 1);
  EXPECT_EQ(h->GetWeapon(), nullptr);
}

TEST_F(InfantryTest, HeroTakesArtefactsAndUsesThemWhenHurt) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  // A mind hit as large as the full mind leaves it unchanged.
  h->MindHit(nullptr, 1, 0, 0, 0, 0);
  h->m_nMind = h->GetMaxMind();
  EXPECT_EQ(h->HitMind(nullptr, h->GetMaxMind(), 0, 0), 1);
  EXPECT_EQ(h->GetMind(), h->GetMaxMind());
  // Touching an artefact on the ground takes it.
  auto* crate = dynamic_cast<CArtefact*>(CreateObjectForPlayer(Id("Medkit"), nullptr, -1, 0));
  ASSERT_NE(crate, nullptr);
  crate->CreatePosition(m_World.get(), CPosition{20 * 256, 20 * 256, 1000}, CDirection(), 0, 0, 0);
  EXPECT_EQ(crate->OnTouchedBy(h), 0);  // taken: gone from the map
  EXPECT_EQ(h->CountInInventory(Id("Medkit"), 0), 1);
  // Automatic use at exactly 20 per cent; 21 per cent keeps the artefact.
  h->SetUseRegenerateInfantryHPMindAutoMode(0);
  h->m_nHP = 21;
  h->SetUseRegenerateInfantryHPMindAutoMode(1);
  EXPECT_EQ(h->CountInInventory(Id("Medkit"), 0), 1);
  h->m_nHP = 20;
  h->AutoUse(1);
  EXPECT_EQ(h->CountInInventory(Id("Medkit"), 0), 0);
  EXPECT_EQ(h->m_nHP, h->GetMaxHP());
  // A hero without inventory applies what it touches at once.
  auto* plain = Place<CHero>("Bare", &m_Own, 30 * 256, 20 * 256);
  EXPECT_EQ(plain->HasInventory(), 0);
  plain->m_nHP = 10;
  EXPECT_EQ(plain->TakeArtefact(crate), 1);
  EXPECT_EQ(plain->m_nHP, plain->GetMaxHP());
  crate->Release();
}

TEST_F(InfantryTest, HeroLaysMinesAndCancelsLaying) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  h->AddToInventory(Id("Mine"), 0);
  h->AddToInventory(Id("TimeMine"), 0);
  EXPECT_EQ(h->NextMineType(0, 0), Id("Mine"));
  EXPECT_EQ(h->NextMineType(Id("Mine"), 0), Id("Mine"));  // the single type again
  EXPECT_EQ(h->NextMineType(0, 1), Id("TimeMine"));
  EXPECT_EQ(h->IsCommandAvailable(53, nullptr), 1);
  EXPECT_EQ(h->IsCommandAvailable(54, nullptr), 1);
  h->SetMineType(Id("Mine"));
  EXPECT_EQ(h->m_nMineRadius, 64);
  // Reach is inclusive at mine radius + hero radius + 32.
  const int32_t reach = h->m_nMineRadius + h->GetRadius() + 32;
  EXPECT_EQ(h->IsInPutMineReach(20 * 256 + reach, 20 * 256), 1);
  EXPECT_EQ(h->IsInPutMineReach(20 * 256 + reach + 1, 20 * 256), 0);
  // Cancelled while bending down: nothing laid, the type cleared.
  h->PostRequest(REQUEST_PUT_MINE, 20 * 256 + 100, 20 * 256);
  Tick();
  EXPECT_EQ(h->GetState(), STATE_MINE_BEND);
  h->PostRequest(REQUEST_STOP);
  Tick();
  EXPECT_EQ(h->GetState(), STATE_MINE_STAND);
  EXPECT_EQ(h->m_nMineType, 0u);
  EXPECT_EQ(h->CountInInventory(Id("Mine"), 0), 1);
  // Laid to the end: the mine leaves the inventory and lies armed.
  Tick(5);
  h->SetMineType(Id("Mine"));
  h->PostRequest(REQUEST_PUT_MINE, 20 * 256 + 100, 20 * 256);
  Tick(20);
  EXPECT_EQ(h->GetState(), STATE_IDLE);
  EXPECT_EQ(h->CountInInventory(Id("Mine"), 0), 0);
}

// --- flight and use effects, carried heroes, weapon layers, the unit limit -----------------------

// The effects on the map (objects of the effect class), in block order.
std::vector<CDynamic*> EffectsOnMap(CWorld* world) {
  std::vector<CDynamic*> found;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (auto* d = dynamic_cast<CDynamic*>(o)) found.push_back(d);
  return found;
}

TEST_F(InfantryTest, FlyingSoldiersShowTheirFlightEffectAndLoseItOnTheGround) {
  // Value 105 on the soldier's own engine point.
  auto* flyer = Place<CInfantry>("Flyer", &m_Own, 20 * 256, 20 * 256);
  EXPECT_EQ(flyer->m_pFlightEffect, nullptr);  // placed walking
  flyer->m_nMovementKind = MOVEMENT_HOVER;
  flyer->SetImmediateLandModeEffect();
  ASSERT_NE(flyer->m_pFlightEffect, nullptr);
  EXPECT_EQ(flyer->m_pFlightEffect->m_nParamID, Id("Puff"));
  EXPECT_EQ(flyer->m_pFlightEffect->GetAttachedTo(), flyer);
  EXPECT_GE(flyer->FindPart(flyer->m_pFlightEffect), 0);
  flyer->SetImmediateLandModeEffect();  // once only
  EXPECT_EQ(flyer->m_Parts.GetSize(), 1);
  flyer->m_nMovementKind = MOVEMENT_GROUND;
  flyer->SetImmediateLandModeEffect();
  EXPECT_EQ(flyer->m_pFlightEffect, nullptr);
  EXPECT_EQ(flyer->m_Parts.GetSize(), 0);
  // Without value 105: a flying soldier takes it from a part when the part
  // comes, on its own model (ability 0x80000); detaching the part ends it.
  auto* rocketeer = Place<CInfantry>("Rocketeer", &m_Own, 30 * 256, 20 * 256);
  rocketeer->m_nMovementKind = MOVEMENT_HOVER;
  rocketeer->SetImmediateLandModeEffect();
  EXPECT_EQ(rocketeer->m_pFlightEffect, nullptr);  // nothing carries one yet
  CGameObject* jet = rocketeer->CreateMountedPart(Id("Jet"), 0);
  ASSERT_NE(jet, nullptr);
  ASSERT_NE(rocketeer->m_pFlightEffect, nullptr);
  EXPECT_EQ(rocketeer->m_pFlightEffect->GetAttachedTo(), rocketeer);
  // A plain soldier's part carries no effect: neither its own point nor the part's.
  auto* plain = Place<CInfantry>("Soldier", &m_Own, 40 * 256, 20 * 256);
  plain->m_nMovementKind = MOVEMENT_HOVER;
  plain->CreateMountedPart(Id("Jet"), 0);
  EXPECT_EQ(plain->m_pFlightEffect, nullptr);
  // The puff runs out after its 20 ticks and leaves the parts and the field.
  rocketeer->m_pFlightEffect->AddRef();
  CDynamic* puff = rocketeer->m_pFlightEffect;
  for (int32_t i = 0; i < 21; ++i) puff->Update();
  EXPECT_EQ(rocketeer->m_pFlightEffect, nullptr);
  EXPECT_LT(rocketeer->FindPart(puff), 0);
  puff->Release();
  rocketeer->SetImmediateLandModeEffect();  // a new one from the part
  ASSERT_NE(rocketeer->m_pFlightEffect, nullptr);
  rocketeer->ReleaseLinks();
  EXPECT_EQ(rocketeer->m_pFlightEffect, nullptr);
}

TEST_F(InfantryTest, ACarriedHeroCarriesOutItsInventoryOrdersAtOnce) {
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  auto* h = Place<CHero>("Hero", &m_Own, 24 * 256, 24 * 256);
  h->m_nAutoUse = 0;
  h->AddToInventory(Id("Medkit"), 0);
  h->AddToInventory(Id("RifleKit"), 0);  // mounted at once
  h->AddToInventory(Id("HeavyKit"), 0);
  h->m_nHP = 10;
  auto order = [&](uint16_t type, int32_t param, ParamID id) {
    CCommand* c = new CCommand(type);
    c->m_nParam = param;
    c->m_ParamIDs[0] = id;
    const int32_t r = h->SetCommand(c, 0, 0, 0);
    c->Release();
    return r;
  };
  // On the map the order goes the unit's way: nothing is used at once.
  order(30, 0, 0);
  EXPECT_EQ(h->m_nHP, 10);
  h->Remove(0);
  fort->PutInsideGroup(h);
  ASSERT_TRUE(h->m_nFlags & UNIT_CARRIED);
  EXPECT_EQ(order(30, 0, 0), 1);  // the med kit
  EXPECT_EQ(h->m_nHP, h->GetMaxHP());
  EXPECT_EQ(h->CountInInventory(Id("Medkit"), 0), 0);
  EXPECT_EQ(order(36, 0, Id("HeavyKit")), 1);  // the heavy gun replaces the rifle
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("Heavy"));
  EXPECT_EQ(h->CountInInventory(Id("RifleKit"), 0), 1);
  EXPECT_EQ(order(37, 0, Id("Heavy")), 1);  // and goes back into the inventory
  EXPECT_EQ(h->GetWeapon(), nullptr);
  EXPECT_EQ(order(38, 0, Id("RifleKit")), 1);  // no ground to drop on inside: kept
  EXPECT_EQ(h->CountInInventory(Id("RifleKit"), 0), 1);
  EXPECT_EQ(order(33, 1, 0), 1);
  EXPECT_EQ(h->m_nAutoUse, HERO_AUTO_HP_MIND);
  EXPECT_EQ(order(33, 0, 0), 1);
  EXPECT_EQ(h->m_nAutoUse, 0);
}

TEST_F(InfantryTest, AHeroChoosingItsWeaponsAttacksTheLayersItsInventoryHits) {
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  EXPECT_EQ(s->CanAttackGround() + s->CanAttackAir(), 0);  // no weapon
  s->CreateMountedPart(Id("Rifle"), 0);
  EXPECT_EQ(s->CanAttackGround(), 1);
  EXPECT_EQ(s->CanAttackAir(), 0);
  auto* h = Place<CHero>("Hero", &m_Own, 30 * 256, 20 * 256);
  h->AddToInventory(Id("RifleKit"), 0);
  h->AddToInventory(Id("AirKit"), 0);  // the slot is taken: it stays in the inventory
  EXPECT_EQ(h->CanAttackGround(), 1);
  EXPECT_EQ(h->CanAttackAir(), 0);
  h->m_nAutoWeapon = 1;
  EXPECT_EQ(h->CanAttackAir(), 1);
}

TEST_F(InfantryTest, UsingAnArtefactShowsItsEffectWhileTheHeroIsDrawn) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  h->m_nAutoUse = 0;
  h->AddToInventory(Id("Medkit"), 1);
  h->AddToInventory(Id("Medkit"), 1);
  h->m_nHP = 10;
  EXPECT_EQ(h->UseObjectFromInventory(Id("Medkit")), 1);
  EXPECT_TRUE(EffectsOnMap(m_World.get()).empty());  // not drawn lately
  h->m_nHP = 10;
  h->m_nDrawnCountdown = 5;
  EXPECT_EQ(h->UseObjectFromInventory(Id("Medkit")), 1);
  const std::vector<CDynamic*> effects = EffectsOnMap(m_World.get());
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]->m_nParamID, Id("Puff"));
  EXPECT_EQ(effects[0]->m_Pos.x, h->m_Pos.x);
  effects[0]->Remove(1);
}

TEST_F(InfantryTest, SoldiersInsideABuildingWithoutASlotLeaveTheUnitCount) {
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  CPlayer counter;
  counter.m_nUseUnitLimit = 1;
  std::vector<CInfantry*> squad;
  for (int32_t i = 0; i < 3; ++i) {
    squad.push_back(Place<CInfantry>("Soldier", &m_Own, (18 + i) * 256 + 128, 23 * 256 + 128));
    squad.back()->AddRef();
    counter.m_arrUnits.push_back(squad.back());
  }
  counter.CountUnitsAgainstLimit(nullptr);
  EXPECT_EQ(counter.m_nUnitsCounted, 3);
  for (CInfantry* s : squad) {
    s->Remove(0);
    fort->PutInsideGroup(s);
  }
  ASSERT_EQ(squad[2]->m_nCarrierSlot, -1);
  counter.CountUnitsAgainstLimit(nullptr);
  EXPECT_EQ(counter.m_nUnitsCounted, 2);  // the two slot soldiers
  ASSERT_TRUE(fort->ExitAllInside());
  counter.CountUnitsAgainstLimit(nullptr);
  EXPECT_EQ(counter.m_nUnitsCounted, 3);
  for (CActive* u : counter.m_arrUnits) u->Release();
  counter.m_arrUnits.clear();
}

// The count after each change of the unit list is kept as a running sum of
// the units' shares; whatever happened to the listed units in between (into
// and out of a building, off the map, parts, records), it is the recount.
TEST_F(InfantryTest, TheRunningUnitCountIsTheRecountInRandomWorlds) {
  const CPlayerServices saved = GetPlayerServices();
  CPlayerServices services = saved;
  // A price from every input of a share: the record and the parts.
  services.unitPrice = [](CActive* u, int32_t) { return 1 + 3 * u->m_Parts.GetSize() + static_cast<int32_t>(u->m_nParamID >> 16); };
  services.queuedUnitPrice = nullptr;
  SetPlayerServices(services);
  auto* fort = Place<CBuilding>("Fort", &m_Own, 32 * 256 + 128, 32 * 256 + 128);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    CPlayer counter;
    counter.m_nUseUnitLimit = 1;
    auto listed = [&]() -> CUnit* {
      return counter.m_arrUnits.empty() ? nullptr : dynamic_cast<CUnit*>(counter.m_arrUnits[static_cast<size_t>(pick(static_cast<int32_t>(counter.m_arrUnits.size())))]);
    };
    for (int32_t step = 0; step < 150; ++step) {
      CUnit* u = listed();
      auto* soldier = dynamic_cast<CInfantry*>(u);
      const uint16_t x = static_cast<uint16_t>((4 + pick(24)) * 256 + 128), y = static_cast<uint16_t>((4 + pick(24)) * 256 + 128);
      bool listChanged = false;
      switch (pick(9)) {
        case 0:
        case 1:
          counter.AddObject(pick(3) ? static_cast<CActive*>(Place<CInfantry>(pick(2) ? "Soldier" : "Stiff", &m_Own, x, y))
                                    : Place<CUnit>("Tank", &m_Own, x, y),
                            0);
          listChanged = true;
          break;
        case 2:
          if (u) counter.RemoveObject(u, nullptr, 0), listChanged = true;
          break;
        case 3:  // into the building, in a slot or not
          if (soldier && !(soldier->m_nFlags & UNIT_CARRIED)) {
            if (soldier->m_nFlags & OBJ_ON_GRID) soldier->Remove(0);
            fort->PutInsideGroup(soldier);
          }
          break;
        case 4:
          fort->ExitAllInside();
          break;
        case 5:  // off the map and inside nothing, or back on it
          if (soldier && !(soldier->m_nFlags & UNIT_CARRIED))
            (soldier->m_nFlags & OBJ_ON_GRID) ? soldier->Remove(0) : soldier->SetPosition(CPosition{x, y, 1000}, CDirection{});
          break;
        case 6:
          if (u) {
            CGameObject* part = CreateObjectFromTemplate(Id("Rifle"), 0, 0);
            ASSERT_NE(part, nullptr);
            u->AttachPart(part);
            part->Release();  // the unit holds it
          }
          break;
        case 7:
          if (u && u->m_Parts.GetSize() > 0) u->DetachPart(u->m_Parts[0]);
          break;
        case 8:
          if (soldier) soldier->ChangeTemplate(Id(soldier->m_nParamID == Id("Soldier") ? "Stiff" : "Soldier"));
          break;
      }
      if (listChanged) ASSERT_EQ(counter.GetUnitsCounted(), counter.SumUnitShares()) << "seed " << seed << " step " << step;
    }
    for (CActive* a : counter.m_arrUnits)
      if (auto* s = dynamic_cast<CInfantry*>(a); s && (s->m_nFlags & UNIT_CARRIED)) s->LeaveCarrier();
    while (!counter.m_arrUnits.empty()) counter.RemoveObject(counter.m_arrUnits.back(), nullptr, 0);
  }
  SetPlayerServices(saved);
}

// --- clicks, dropping, weapon choice, experience damage, mines, natives ------------------------

// The artefacts and mines lying on the map, in block order.
std::vector<CStoreable*> ItemsOnMap(CWorld* world) {
  std::vector<CStoreable*> found;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (!o->m_pOwner && (IsClassOf(o->GetClassID(), CLASS_ARTEFACT) || IsClassOf(o->GetClassID(), CLASS_MINE)))
          found.push_back(o);
  return found;
}

TEST_F(InfantryTest, ASoldierInsideABuildingIsOffTheMap) {
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  // Far enough that the slot lies in another block than the soldier stood.
  auto* s = Place<CInfantry>("Soldier", &m_Own, 26 * 256 + 128, 26 * 256 + 128);
  const int32_t bx = s->BlockX(), by = s->BlockY();
  fort->PutInsideGroup(s);
  ASSERT_EQ(s->m_nCarrierSlot, MP_CSLOT1);
  EXPECT_FALSE(s->m_nFlags & OBJ_ON_GRID);
  for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext) EXPECT_NE(o, s);
  s->Remove(0);  // already off: nothing is left behind
  for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext) EXPECT_NE(o, s);
}

// A world torn down with soldiers inside a building frees every object once:
// the post, the soldier and the hero that entered it by their enter
// requests, the hero's mines, and a soldier that entered and left again.
TEST_F(InfantryTest, AWorldTornDownWithSoldiersInsideFreesEachObjectOnce) {
  const int32_t live = CGameObject::GetLiveCount();
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  // At the fort's entrance on its south side.
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256 + 40, 21 * 256 + 40);
  auto* left = Place<CInfantry>("Soldier", &m_Own, 20 * 256 + 128, 21 * 256 + 40);
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256 + 216, 21 * 256 + 40);
  ASSERT_TRUE(fort && s && left && h);
  h->AddToInventory(Id("Mine"), 0);
  h->SetMineType(Id("Mine"));
  for (CInfantry* u : {s, left, static_cast<CInfantry*>(h)}) u->PostRequest(REQUEST_ENTER_OBJECT, 0, 0, -1, 0, 0, 0, fort);
  Tick(3);
  for (CInfantry* u : {s, left, static_cast<CInfantry*>(h)}) {
    EXPECT_TRUE(u->m_nFlags & UNIT_CARRIED);
    EXPECT_EQ(u->GetCarrierBuilding(), fort);
  }
  EXPECT_EQ(fort->InsideCount(), 3);
  left->LeaveCarrier();
  EXPECT_EQ(fort->InsideCount(), 2);
  // The world alone holds them now.
  for (CGameObject* o : m_Held) o->Release();
  m_Held.clear();
  m_World.reset();
  EXPECT_EQ(CGameObject::GetLiveCount(), live);
}

TEST_F(InfantryTest, ClicksProposeEnteringAndTheHerosMineOrders) {
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 20 * 256 + 128);
  auto* s = Place<CInfantry>("Soldier", &m_Own, 24 * 256, 24 * 256);
  EXPECT_EQ(s->GetCommandForTarget(fort->m_Pos, fort), eCommandMoveCrewInsideObject);
  EXPECT_EQ(s->GetCommandForTarget(fort->m_Pos, s), 0);  // itself: the unit's answer
  auto* h = Place<CHero>("Hero", &m_Own, 30 * 256, 30 * 256);
  auto lay = [&](const char* type, COwnerPlayer* owner, int32_t x, int32_t y, bool arm) {
    auto* mine = Place<CMine>(type, owner, x, y);
    if (arm) mine->ArmForPlayer(owner->GetPlayerNumber(), -1);
    mine->MarkSeenBy(0xFFFF);
    return mine;
  };
  const CPosition own{32 * 256 + 128, 30 * 256 + 128, 0}, foreign{34 * 256 + 128, 30 * 256 + 128, 0},
      bare{36 * 256 + 128, 30 * 256 + 128, 0};
  lay("RemoteMine", &m_Own, own.x, own.y, true);
  lay("RemoteMine", &m_Enemy, foreign.x, foreign.y, true);
  EXPECT_EQ(h->GetCommandForTarget(own, nullptr),
            eCommandPickUpMineFromPoint << 16 | eCommandExplodeRemoteMineFromPoint);
  EXPECT_EQ(h->GetCommandForTarget(foreign, nullptr), eCommandPickUpMineFromPoint);
  EXPECT_EQ(h->GetCommandForTarget(bare, nullptr), eCommandMove);
  // A full inventory: the own remote mine can only be detonated.
  for (int32_t i = 0; i < 4; ++i) h->AddToInventory(Id("Mine"), 0);
  EXPECT_EQ(h->GetCommandForTarget(own, nullptr), eCommandExplodeRemoteMineFromPoint);
  EXPECT_EQ(h->GetCommandForTarget(foreign, nullptr), eCommandMove);
  // Without an inventory a mine is plain ground.
  auto* bareHero = Place<CHero>("Bare", &m_Own, 28 * 256, 30 * 256);
  EXPECT_EQ(bareHero->GetCommandForTarget(own, nullptr), eCommandMove);
}

TEST_F(InfantryTest, HeroDropsItemsAndEquipmentBesideItself) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256, 64);
  h->AddToInventory(Id("Medkit"), 1);
  h->AddToInventory(Id("Medkit"), 1);
  h->AddToInventory(Id("RifleKit"), 0);  // mounted at once
  ASSERT_NE(h->GetWeapon(), nullptr);
  EXPECT_EQ(h->DropObjectFromInventory(Id("Mine")), 0);  // not carried
  ASSERT_EQ(h->DropObjectFromInventory(Id("Medkit")), 1);
  ASSERT_EQ(h->DropObjectFromInventory(Id("Medkit")), 1);
  EXPECT_EQ(h->CountInInventory(Id("Medkit"), 0), 0);
  std::vector<CStoreable*> items = ItemsOnMap(m_World.get());
  ASSERT_EQ(items.size(), 2u);
  // One lies straight ahead on the first ring; the other keeps its distance.
  const int32_t ahead = std::abs(items[0]->m_Pos.y - h->m_Pos.y) < 8 ? 0 : 1;
  EXPECT_LT(std::abs(items[size_t(ahead)]->m_Pos.y - h->m_Pos.y), 8);
  EXPECT_GT(items[size_t(ahead)]->m_Pos.x, h->m_Pos.x);
  for (CStoreable* it : items) EXPECT_LT(GameDistance(it->m_Pos.x - h->m_Pos.x, it->m_Pos.y - h->m_Pos.y), 1280);
  EXPECT_GT(GameDistance(items[0]->m_Pos.x - items[1]->m_Pos.x, items[0]->m_Pos.y - items[1]->m_Pos.y), 59);
  // The mounted weapon goes down as its artefact; it came from one.
  ASSERT_EQ(h->DropEquipment(Id("Rifle")), 1);
  EXPECT_EQ(h->GetWeapon(), nullptr);
  EXPECT_EQ(ItemsOnMap(m_World.get()).size(), 3u);
  // Taken into the inventory instead of dropping it.
  h->AddToInventory(Id("HeavyKit"), 0);
  ASSERT_NE(h->GetWeapon(), nullptr);
  EXPECT_EQ(h->MoveEquipmentToInventory(Id("Heavy")), 1);
  EXPECT_EQ(h->CountInInventory(Id("HeavyKit"), 0), 1);
  // Off the ground nothing is dropped.
  h->m_nMovementKind = MOVEMENT_HOVER;
  EXPECT_EQ(h->DropObjectFromInventory(Id("HeavyKit")), 0);
  EXPECT_EQ(h->CountInInventory(Id("HeavyKit"), 0), 1);
  h->m_nMovementKind = MOVEMENT_GROUND;
}

TEST_F(InfantryTest, HeroChoosesItsWeaponForEachAttack) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 24 * 256, 20 * 256);
  h->AddToInventory(Id("RifleKit"), 0);
  h->AddToInventory(Id("HeavyKit"), 0);
  h->AddToInventory(Id("BigKit"), 0);
  // Switched off: the rifle stays.
  EXPECT_EQ(h->OnAttackObject(tank), 0);
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("Rifle"));
  // The big gun kills sooner; the slower heavy gun never wins.
  h->m_nAutoWeapon = 1;
  EXPECT_EQ(h->ChooseWeaponAgainst(tank), Id("BigKit"));
  EXPECT_EQ(h->OnAttackObject(tank), 1);
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("BigGun"));
  EXPECT_EQ(h->ChooseWeaponAgainst(tank), 0u);
  // A point on the ground: an air-only weapon gives way to the first that hits ground.
  h->RemoveFromInventory(Id("BigKit"), 1);
  h->AddToInventory(Id("AirKit"), 0);  // the slot is free: mounted at once
  ASSERT_EQ(h->GetWeapon()->m_nParamID, Id("AirGun"));
  EXPECT_EQ(h->OnAttackPoint(21 * 256, 20 * 256), 1);
  EXPECT_EQ(h->GetWeapon()->m_nParamID, Id("Heavy"));  // the first in the inventory
  EXPECT_EQ(h->OnAttackPoint(21 * 256, 20 * 256), 0);  // already hits ground
}

TEST_F(InfantryTest, ExperienceRaisesTheDamageOfShots) {
  auto damage = [](CStoreable* shooter, int32_t apply) {
    CMissile* m = AllocMissile(Id("Bullet"));
    m->Init(1000, shooter, 100, 1, apply, 0);
    const int32_t d = m->m_Damage[0];
    m->ReleaseLinks();
    m->Release();
    return d;
  };
  auto* s = Make<CInfantry>("Soldier", &m_Own);
  EXPECT_EQ(damage(s, 1), 30);
  s->SetExperienceLevel(1);
  EXPECT_EQ(damage(s, 1), 34);  // 15 per cent: 4.50 stays 4
  EXPECT_EQ(damage(s, 0), 30);  // not asked for
  s->SetExperienceLevel(2);
  EXPECT_EQ(damage(s, 1), 35);  // 16 per cent: 4.80 rounds up
  auto* tank = Place<CUnit>("Tank", &m_Own, 20 * 256, 20 * 256);
  EXPECT_EQ(damage(tank, 1), 30);
  tank->PutCrewInside(s);
  ASSERT_EQ(tank->GetCrew(), s);
  EXPECT_EQ(damage(tank, 1), 36);  // the crew's vehicle bonus, 20 per cent
}

TEST_F(InfantryTest, HeroWorksMinesFromRingPointsAndDetonatesItsOwn) {
  auto* h = Place<CHero>("Hero", &m_Own, 20 * 256, 20 * 256);
  h->AddToInventory(Id("Mine"), 0);
  h->SetMineType(Id("Mine"));
  const int32_t mx = 24 * 256, my = 20 * 256;
  int32_t x = 0, y = 0;
  // The first point lies toward the hero at hero radius + mine radius.
  ASSERT_EQ(h->GetPutMinePoint(mx, my, &x, &y), 1);
  EXPECT_EQ(y, my);
  EXPECT_EQ(mx - x, h->GetRadius() + h->m_nMineRadius);
  EXPECT_EQ(h->GetPutMinePoint(-5, my, &x, &y), 0);                      // outside the map
  EXPECT_EQ(h->GetPickUpPoint(mx, my, &x, &y), 0);                       // no mine there
  auto* own = Place<CMine>("RemoteMine", &m_Own, 26 * 256, 20 * 256);
  auto* foreign = Place<CMine>("RemoteMine", &m_Enemy, 26 * 256, 24 * 256);
  auto* plain = Place<CMine>("Mine", &m_Own, 26 * 256, 16 * 256);
  for (CMine* m : {own, foreign, plain}) m->MarkSeenBy(0xFFFF);
  own->Arm(h);
  foreign->ArmForPlayer(m_Enemy.GetPlayerNumber(), -1);
  plain->Arm(h);
  EXPECT_EQ(h->GetPickUpPoint(26 * 256, 20 * 256, &x, &y), 1);
  EXPECT_EQ(h->IsOwnRemoteMineAt(26 * 256, 20 * 256), 1);
  EXPECT_EQ(h->IsOwnRemoteMineAt(26 * 256, 24 * 256), 0);  // another player's
  EXPECT_EQ(h->IsOwnRemoteMineAt(26 * 256, 16 * 256), 0);  // not remote-controlled
  EXPECT_EQ(h->ExplodeOwnRemoteMineAt(26 * 256, 24 * 256), 0);
  EXPECT_EQ(h->ExplodeOwnRemoteMineAt(26 * 256, 20 * 256), 1);
  EXPECT_FALSE(own->m_nFlags & OBJ_ON_GRID);
  // A mine that does not fit cannot be picked up: the request ends at once.
  for (int32_t i = 0; i < 3; ++i) h->AddToInventory(Id("Mine"), 0);
  EXPECT_EQ(h->CanPickUpMineAt(26 * 256, 16 * 256), 0);
  h->PostRequest(REQUEST_PICK_UP_MINE, 26 * 256, 16 * 256);
  Tick();
  EXPECT_EQ(h->GetState(), STATE_IDLE);
}

// The natives through their gates: requests and questions for soldiers and
// heroes only; the inventory by record name with its error reports.
TEST_F(InfantryTest, NativesPostRequestsForTheirClassesOnly) {
  scriptapitest::Lib();
  auto call = [](int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced) << index;
    return r.eax;
  };
  enum : int32_t {
    kLieDown = 623, kIsLyingDown = 614, kAttackObject = 618, kIsAttacking = 610, kCanEnter = 605,
    kPutMine = 651, kIsPuttingMine = 649, kAutoWeapon = 647, kOwnRemote = 638, kAddExperience = 464,
    kLevel = 466, kCount = 481, kAdd = 483,
  };
  auto* s = Place<CInfantry>("Soldier", &m_Own, 20 * 256, 20 * 256);
  auto* h = Place<CHero>("Hero", &m_Own, 22 * 256, 20 * 256);
  auto* tank = Place<CUnit>("Tank", &m_Enemy, 26 * 256, 20 * 256);
  auto* fort = Place<CBuilding>("Fort", &m_Own, 20 * 256 + 128, 24 * 256 + 128);
  const uint32_t hs = UnitScriptHandle(s), hh = UnitScriptHandle(h), ht = UnitScriptHandle(tank),
                 hf = UnitScriptHandle(fort);
  call(kLieDown, {ht});
  EXPECT_EQ(call(kIsLyingDown, {ht}), 0u);
  call(kLieDown, {hs});
  EXPECT_EQ(call(kIsLyingDown, {hs}), 1u);
  s->CreateMountedPart(Id("Rifle"), 0);
  call(kAttackObject, {hs, hs, 5});  // itself: ignored
  EXPECT_EQ(call(kIsAttacking, {hs}), 0u);
  call(kAttackObject, {hs, ht, 5});
  EXPECT_EQ(call(kIsAttacking, {hs}), 1u);
  EXPECT_EQ(call(kCanEnter, {hs, hf}), uint32_t(s->CanEnter(fort)));
  EXPECT_EQ(call(kCanEnter, {ht, hf}), 0u);
  // Hero functions answer nothing for a plain soldier.
  call(kPutMine, {hs, 21 * 256, 20 * 256});
  EXPECT_EQ(call(kIsPuttingMine, {hs}), 0u);
  h->AddToInventory(Id("Mine"), 0);
  h->SetMineType(Id("Mine"));
  call(kPutMine, {hh, 22 * 256 + 100, 20 * 256});
  EXPECT_EQ(call(kIsPuttingMine, {hh}), 1u);
  call(kAutoWeapon, {hh, 1});
  EXPECT_EQ(h->m_nAutoWeapon, 1);
  EXPECT_EQ(call(kOwnRemote, {hh, uint32_t(-256), 0}), 0u);
  call(kAddExperience, {hs, 150});
  EXPECT_EQ(call(kLevel, {hs}), 1u);
  scriptlib::ReportCapture capture;
  const uint32_t medkit = scriptlib::GuestText("Medkit"), tankName = scriptlib::GuestText("Tank"),
                 nothing = scriptlib::GuestText("Nothing");
  EXPECT_EQ(call(kAdd, {hh, medkit, 0}), 1u);
  EXPECT_EQ(call(kCount, {hh, medkit, 0}), 1u);
  EXPECT_EQ(call(kAdd, {hs, medkit, 0}), 0u);  // not a hero: no report either
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(call(kAdd, {hh, nothing, 0}), 0u);
  EXPECT_EQ(call(kAdd, {hh, tankName, 0}), 0u);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_NE(capture.Lines()[0].find("AddObjectToHeroInventory - invalid objectID"), std::string::npos);
  EXPECT_NE(capture.Lines()[1].find("AddObjectToHeroInventory - invalid objectID class"), std::string::npos);
}

}  // namespace infantry_test
