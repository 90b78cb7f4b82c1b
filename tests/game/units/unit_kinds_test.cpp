// Bomb units, ammunition carriers and design prices.
#include <gtest/gtest.h>

#include "game/units/ammo_carrier.h"
#include "game/units/bomb_unit.h"
#include "game/units/unit_price.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_kinds_test {

// The fixture builds its world last and destroys it first, so the parameter records and hooks are
// in place for as long as units live on the map. TearDown then overwrites the bomb and carrier
// hook tables with default-constructed ones, so a lambda that one test installed cannot answer in
// the next.
class UnitKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks();
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    GetBombHooks() = CBombHooks();
    GetAmmoCarrierHooks() = CAmmoCarrierHooks();
    RemoveTestHooks();
    ClearParameters();
  }
  std::unique_ptr<CWorld> world;
};

// Filled by a hook lambda that captures nothing, hence at namespace level. It outlives each test,
// so whoever reads it must clear it first.
std::vector<ParamID> g_Launched;

// Forwards the point straight to the unit's own controller with -1 for direction and group and 0
// for force. The hook's last two arguments are dropped.
void SetTargetThroughTheController() {
  GetAmmoCarrierHooks().setTarget = [](CUnitMovement* m, int32_t x, int32_t y, int32_t, int32_t) {
    m->MoveTo(x, y, -1, -1, 0);
  };
}

// A unit that counts its refills.
class CRefilledUnit : public CUnit {
 public:
  int32_t RefillAmmo2() override { return ++refills; }
  int32_t refills = 0;
};

}  // namespace unit_kinds_test

using unit_kinds_test::UnitKindsTest;

TEST_F(UnitKindsTest, BombExplodesAfterItsLifetime) {
  unit_kinds_test::g_Launched.clear();
  GetBombHooks().launchMissile = [](CUnit*, ParamID missile) { unit_kinds_test::g_Launched.push_back(missile); };
  // The owner's list: a bomb joins it when placed and leaves it when it
  // goes off.
  static int32_t listed;
  // A static keeps its value when the test is repeated in one process, so it is set back here.
  listed = 0;
  // TearDown resets the bomb and carrier tables by name but not this hook, so the test keeps the
  // installed one and puts it back at the end.
  const auto keptHook = GetUnitHooks().registerUnit;
  GetUnitHooks().registerUnit = [](CActive*, int32_t registered) { listed += registered ? 1 : -1; };
  // liveTicks counts the ticks after which the bomb must still stand; the one that follows removes
  // it. With 3, ticks 0 to 2 leave it on the grid and the fourth takes it off; with 0 the very
  // first tick does.
  struct Case {
    const char* record;
    bool blocked;
    int32_t liveTicks;
    size_t launched;
  } cases[] = {{"Bomb", false, 3, 1}, {"Bomb0", false, 0, 1}, {"Dud", false, 3, 0}, {"Bomb", true, 3, 0}};
  for (const Case& c : cases) {
    unit_kinds_test::g_Launched.clear();
    GetBombHooks().isMissileBlocked = nullptr;
    if (c.blocked) GetBombHooks().isMissileBlocked = [](COwnerPlayer*, uint32_t) { return 1; };
    auto* bomb = static_cast<CBombUnit*>(Place(world.get(), c.record, 30 * 256, 30 * 256));
    // The test's own reference keeps the bomb readable after it has left the grid.
    bomb->AddRef();
    for (int32_t t = 0; t < c.liveTicks; ++t) {
      Tick(world.get());
      EXPECT_TRUE(bomb->m_nFlags & OBJ_ON_GRID) << c.record << " tick " << t;
    }
    EXPECT_TRUE(unit_kinds_test::g_Launched.empty());
    EXPECT_EQ(listed, 1) << c.record;
    Tick(world.get());
    EXPECT_FALSE(bomb->m_nFlags & OBJ_ON_GRID) << c.record;
    EXPECT_EQ(listed, 0) << c.record;
    // Fatal on a mismatch, because the next check indexes the first element.
    ASSERT_EQ(unit_kinds_test::g_Launched.size(), c.launched) << c.record;
    if (c.launched) {
      EXPECT_EQ(unit_kinds_test::g_Launched[0], Id("Boom"));
    }
    bomb->Release();
  }
  GetUnitHooks().registerUnit = keptHook;
}

TEST_F(UnitKindsTest, CarrierFollowsItsTargetAndRefillsOnArrival) {
  static int32_t targetsSet;
  targetsSet = 0;
  // Counts before moving, so a rise in targetsSet shows that a new point was handed to the
  // controller.
  GetAmmoCarrierHooks().setTarget = [](CUnitMovement* m, int32_t x, int32_t y, int32_t, int32_t) {
    ++targetsSet;
    m->MoveTo(x, y, -1, -1, 0);
  };
  auto* target = new unit_kinds_test::CRefilledUnit();
  target->SetTemplate(Id("Tank"));
  target->InitForPlayer(nullptr, nullptr);
  CPosition at;
  at.x = 40 * 256, at.y = 30 * 256;
  target->CreatePosition(world.get(), at, CDirection(), 0, 0, 0);
  CAmmoCarrier* carrier = new CAmmoCarrier();
  carrier->SetTemplate(Id("Copter"));
  CPosition from;
  from.x = 30 * 256, from.y = 30 * 256, from.z = 600;
  carrier->CreatePosition(world.get(), from, CDirection(), 0, 0, 0);
  carrier->Release();  // the grid holds it
  carrier->Launch(target);
  EXPECT_EQ(targetsSet, 1);
  EXPECT_FALSE(carrier->IsSelectable());
  EXPECT_TRUE(carrier->IsFlying());
  // A move of less than 64 keeps the target; a larger one sets it anew.
  CPosition nudged = target->m_Pos;
  nudged.y += 40;
  target->SetPosition(nudged, target->m_Dir);
  EXPECT_EQ(carrier->UpdateFlightTarget(0), 1);
  EXPECT_EQ(targetsSet, 1);
  // This step is 60, below the limit on its own, yet it sets the target anew: the distance runs
  // from the point last set, 40 + 60 = 100.
  nudged.y += 60;
  target->SetPosition(nudged, target->m_Dir);
  carrier->UpdateFlightTarget(0);
  EXPECT_EQ(targetsSet, 2);
  // The carrier takes itself off the grid on arrival, and the checks below still read it.
  carrier->AddRef();
  Tick(world.get(), 60);
  EXPECT_EQ(target->refills, 1);
  EXPECT_FALSE(carrier->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(carrier->m_pTarget, nullptr);
  carrier->Release();
  target->Release();
}

TEST_F(UnitKindsTest, CarrierWhoseTargetDiesRemovesItselfWithoutRefilling) {
  static int32_t asked;
  asked = 0;
  GetAmmoCarrierHooks().supplyOtherwise = [](COwnerPlayer*, CActive*) { ++asked; };
  unit_kinds_test::SetTargetThroughTheController();
  auto* target = new unit_kinds_test::CRefilledUnit();
  target->SetTemplate(Id("Tank"));
  target->InitForPlayer(nullptr, nullptr);
  CAmmoCarrier* carrier = new CAmmoCarrier();
  carrier->SetTemplate(Id("Copter"));
  CPosition from;
  from.x = 30 * 256, from.y = 30 * 256, from.z = 600;
  carrier->CreatePosition(world.get(), from, CDirection(), 0, 0, 0);
  carrier->Release();  // the grid holds it
  CPosition at = from;
  at.x += 1500;
  // The target is never put on the map; a position and the live flag are all it gets here. It lies
  // 1500 away, so one tick is too short to arrive.
  target->m_Pos = at;
  target->m_nFlags |= OBJ_LIVE;
  carrier->Launch(target);
  target->m_nFlags &= ~OBJ_LIVE;  // dies in flight
  carrier->AddRef();
  Tick(world.get());
  EXPECT_EQ(carrier->m_pTarget, nullptr);  // released at the next update
  EXPECT_TRUE(carrier->m_nFlags & OBJ_ON_GRID);  // flies on to the last point
  Tick(world.get(), 60);
  EXPECT_FALSE(carrier->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(target->refills, 0);
  EXPECT_EQ(asked, 0);  // nothing handed to the player
  carrier->Release();
  target->Release();
}

TEST_F(UnitKindsTest, DesignPrices) {
  CUnitDesign design;
  design.nChassis = Id("Tank");
  design.nParts[0][0] = Id("Gun");
  design.nParts[0][1] = Id("GunPlus");
  design.nParts[3][1] = Id("GunPlus");  // an upgrade without its part is not counted
  // The chassis gives 100, the part 30 and its upgrade 5. Counting the lone upgrade in group 3
  // would make it 140.
  EXPECT_EQ(GetObjectTypePrice(design, nullptr, 1), 100 + 30 + 5);
  // The crew type's price is added once, without the crew's own crew.
  CUnitDesign jeep;
  jeep.nChassis = Id("Jeep");
  EXPECT_EQ(GetObjectTypePrice(jeep, nullptr, 0), 60);
  EXPECT_EQ(GetObjectTypePrice(jeep, nullptr, 1), 60 + 20);
  EXPECT_EQ(GetObjectTypePriceById(Id("Jeep"), nullptr, 1), 80);
  // Types that are not units cost nothing here.
  EXPECT_EQ(GetObjectTypePriceById(Id("Gun"), nullptr, 1), 0);
  EXPECT_EQ(GetObjectTypePriceById(0, nullptr, 1), 0);
  // A unit prices its own design, plus its crew while one sits inside.
  CUnit* unit = Place(world.get(), "Jeep", 30 * 256, 30 * 256);
  EXPECT_EQ(unit->GetPrice(1), 80);
  unit->RemoveCrew();
  // The argument is still 1, so the missing 20 comes from the empty seat alone.
  EXPECT_EQ(unit->GetPrice(1), 60);
}
