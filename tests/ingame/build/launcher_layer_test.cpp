// What the weapon strip reads of a launcher: the weapon being built or
// ready, a platform's stored weapon units, whether it is idle.
#include <gtest/gtest.h>

#include <map>

#include "game/buildings/building.h"
#include "game/objects/param_database.h"
#include "game/units/unit.h"
#include "ingame/build/build_panels.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Loads a small parameter set for each test, makes buildings and units from its records, and
// checks what ReadLauncherState reports as their fields change. SetUp must run first, since Make
// finds records by name. Make notes each object in m_Held, and TearDown releases them before it
// clears the parameters.
class LauncherLayerTest : public ::testing::Test {
 public:
  std::vector<CRefObject*> m_Held;

  void SetUp() override {
    CParamFileData data;
    data.m_Tables.Add(CParamTable());
    auto add = [&](const char* name, const std::map<int32_t, int32_t>& values) {
      objtest::AddObjectTable(data, name, values, "launcher.msh");
    };
    // The two launchers share 10 in column 67 and differ in column 72; the hall has 7 and no
    // column 72, and its read returns 0.
    add("LSilo", {{0, 0x1025}, {67, 10}, {72, 0x1000}});
    add("LPlatform", {{0, 0x1025}, {67, 10}, {72, 0x4000}});
    add("LHall", {{0, 0x1025}, {67, 7}});
    add("LRocket", {{0, 0x85}});
    add("LLaser", {{0, 0x4002025}});
    data.m_Research.Add(CResearchRecord());
    ASSERT_EQ(LoadParametersFrom(ztest::WriteFile("launchers.par", objtest::WriteData(data)).c_str()), 1);
  }
  void TearDown() override {
    // Carried lists are emptied in a pass of their own, so no platform is released while its
    // entries still point at held units.
    for (CRefObject* o : m_Held)
      if (auto* b = dynamic_cast<CBuilding*>(o)) b->m_arrCarried.RemoveAll();
    for (CRefObject* o : m_Held) o->Release();
    ClearParameters();
  }

  template <typename T>
  T* Make(const char* record) {
    T* o = new T();
    o->SetTemplate(FindParamID(record));
    m_Held.push_back(o);
    return o;
  }
};

TEST_F(LauncherLayerTest, WeaponInProductionThenReadyAndAPlatformsLiveUnits) {
  CBuilding* silo = Make<CBuilding>("LSilo");
  LauncherState s;
  ASSERT_EQ(ReadLauncherState(silo, &s), 1);
  EXPECT_EQ(s.inProduction, 0u);
  EXPECT_EQ(s.idle, 1);

  silo->m_nState = 21;
  silo->m_idSpecialWeapon = FindParamID("LRocket");
  silo->m_costSpecialWeapon.m_nProgress = 4;
  silo->m_costSpecialWeapon.m_nDuration = 10;
  ASSERT_EQ(ReadLauncherState(silo, &s), 1);
  EXPECT_EQ(s.inProduction, FindParamID("LRocket"));
  EXPECT_EQ(s.finished, 0);
  EXPECT_EQ(s.progressPos, 4);
  EXPECT_EQ(s.progressMax, 10);
  EXPECT_EQ(s.idle, 0);
  // Only the state changes here: progress stays at 4 of 10, so finished follows the state and not
  // the bar.
  silo->m_nState = 24;
  ASSERT_EQ(ReadLauncherState(silo, &s), 1);
  EXPECT_EQ(s.finished, 1);
  EXPECT_TRUE(s.stored.empty()) << "a silo keeps no store";

  // A platform lists its carried weapon units that live, in carrying order.
  CBuilding* platform = Make<CBuilding>("LPlatform");
  CUnit* first = Make<CUnit>("LLaser");
  CUnit* dead = Make<CUnit>("LLaser");
  CUnit* second = Make<CUnit>("LLaser");
  // The dead unit stays in the carried list between the live ones. All three share one type, so
  // only storedObjects shows which was skipped.
  dead->m_nFlags &= ~OBJ_LIVE;
  for (CUnit* u : {first, dead, second}) {
    CObjectEntry e;
    e.m_Object.Set(u);
    platform->m_arrCarried.Add(e);
  }
  ASSERT_EQ(ReadLauncherState(platform, &s), 1);
  EXPECT_EQ(s.stored, (std::vector<ParamID>{FindParamID("LLaser"), FindParamID("LLaser")}));
  EXPECT_EQ(s.storedObjects, (std::vector<CActive*>{first, second}));
  EXPECT_EQ(s.idle, 0) << "a platform holding units is not idle";

  EXPECT_EQ(ReadLauncherState(Make<CBuilding>("LHall"), &s), 0);
  EXPECT_EQ(ReadLauncherState(nullptr, &s), 0);
}

}  // namespace
