// Determinism of units: the same scenario in separate processes gives the
// same per-tick world hash, and a save taken at tick 700 and loaded in a
// fresh process continues with the same hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_numbering.h"
#include "game/units/unit.h"
#include "game/world/world_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/units/units_scenario_util.h"
#include "tests/game/units/units_test_util.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/test_support.h"

using namespace unittest;

namespace unit_scenario_test {

constexpr int32_t kTicks = 2000;
constexpr int32_t kSaveAt = 700;

// Gives idle units something to do, drawing from random stream 1.
void Drive(CWorld* world) {
  for (CUnit* u : ScenarioUnits(world)) {
    if (u->GetState() != STATE_IDLE || !(u->m_nFlags & OBJ_LIVE)) continue;
    const int32_t roll = Random1(40) % 16;
    const int32_t x = (16 + Random1(41) % 32) * 256 + Random1(42) % 256;
    const int32_t y = (16 + Random1(43) % 32) * 256 + Random1(44) % 256;
    if (roll < 4) {
      u->TakeOffIfLanded(1);
      u->PostRequest(REQUEST_MOVE, x, y, roll == 0 ? -1 : x & 255);
    } else if (roll == 4) {
      u->PostRequest(REQUEST_TURN, 0, 0, y & 255);
    } else if (roll == 5) {
      u->PostRequest(u->IsEntrenched() ? REQUEST_LEAVE_ENTRENCHMENT : REQUEST_ENTRENCH);
    } else if (roll == 6) {
      u->PostRequest(REQUEST_LAND, 0, 0, x & 255);
    } else if (roll == 7 && (Random1(45) & 7) == 0) {
      u->PostRequest(REQUEST_CREW_EXIT);
    }
  }
}

std::unique_ptr<CWorld> NewScenario(bool withUnits) {
  LoadUnitParameters();
  InstallTestHooks();
  ResetRandomStreams();
  SeedRandomStreams(4410);
  std::unique_ptr<CWorld> world = MakeWorld();
  if (withUnits) {
    for (int32_t i = 0; i < 12; ++i) Place(world.get(), "Tank", (18 + 2 * i) * 256 + 40, (20 + i % 3 * 8) * 256 + 128);
    for (int32_t i = 0; i < 4; ++i) Place(world.get(), "Jeep", (20 + 5 * i) * 256 + 128, 44 * 256 + 60);
    for (int32_t i = 0; i < 3; ++i) Place(world.get(), "Copter", (24 + 6 * i) * 256 + 128, 36 * 256 + 128, nullptr, 0, 800);
  }
  return world;
}

}  // namespace unit_scenario_test

using namespace unit_scenario_test;

// Runs only as a child of UnitScenarioTest: the whole scenario (saving at
// tick 700 when asked), or the rest of it from a save.
TEST(UnitScenarioChild, Runs) {
  const char* out = std::getenv("Z4410_UNIT_SCENARIO_OUT");
  if (!out) GTEST_SKIP() << "child of the unit scenario test";
  const char* save = std::getenv("Z4410_UNIT_SCENARIO_SAVE");
  const char* load = std::getenv("Z4410_UNIT_SCENARIO_LOAD");
  std::unique_ptr<CWorld> world = NewScenario(!load);
  if (load) LoadScenario(world.get(), load);
  RunScenarioTicks(world.get(), load ? kSaveAt : 0, kTicks, kSaveAt, out, save, Drive);
  world.reset();
  RemoveTestHooks();
}

TEST(UnitScenarioTest, SameHashesInTwoProcessesAndAfterSaveAndLoad) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/units_700.sav";
  auto child = [&](const std::string& out, const std::string& env) {
    return "Z4410_UNIT_SCENARIO_OUT='" + out + "' " + env + " '" + self + "' --gtest_filter=UnitScenarioChild.* >/dev/null";
  };
  const std::string a = dir + "/units_a.txt", b = dir + "/units_b.txt", c = dir + "/units_c.txt";
  // The two whole runs at the same time, then the run from the save.
  std::string both = "(";
  both += child(a, "Z4410_UNIT_SCENARIO_SAVE='" + save + "'");
  both += ") & first=$!; ";
  both += child(b, "");
  both += "; second=$?; wait $first; exit $(($? | second))";
  ASSERT_EQ(ztest::RunCommand(both), 0);
  ASSERT_EQ(ztest::RunCommand(child(c, "Z4410_UNIT_SCENARIO_LOAD='" + save + "'")), 0);
  std::vector<std::string> runA = unittest::ReadLines(a), runB = unittest::ReadLines(b),
                           runC = unittest::ReadLines(c);
  ASSERT_EQ(runA.size(), static_cast<size_t>(kTicks));
  ASSERT_EQ(runC.size(), static_cast<size_t>(kTicks - kSaveAt));
  for (size_t i = 0; i < runA.size(); ++i) ASSERT_EQ(runA[i], runB[i]) << "first difference between the runs";
  for (size_t i = 0; i < runC.size(); ++i) ASSERT_EQ(runA[kSaveAt + i], runC[i]) << "first difference after loading";
  // The units did move: the hashes change along the run.
  EXPECT_NE(runA[100].substr(4), runA[101].substr(4));
}
