// Flyers in separate processes: ten hovering units and ten planes cross each
// other's paths (the planes then circle their points); two whole runs give
// the same world hash every tick, and a save taken at tick 120 and loaded in
// a fresh process goes on with the same hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_air.h"
#include "game/units/plane.h"
#include "game/world/world_hash.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/units/units_scenario_util.h"
#include "tests/game/units/units_test_util.h"
#include "tests/support/test_support.h"

namespace flyers_scenario_test {

constexpr int32_t kTicks = 400;
constexpr int32_t kSaveAt = 120;

std::unique_ptr<CWorld> NewScenario(bool withFlyers) {
  unittest::LoadUnitParameters();
  unittest::InstallTestHooks();
  InstallFlyingMovement();
  movetest::UseMovementControllers(movetest::kFlyingKinds);
  RegisterPlaneClass();
  ResetRandomStreams();
  SeedRandomStreams(4410);
  std::unique_ptr<CWorld> world = unittest::MakeWorld(64);
  world->BuildFlightHeightGrid();
  if (!withFlyers) return world;
  using movetest::Centre;
  for (int32_t i = 0; i < 10; ++i) {
    CUnit* hover = unittest::Place(world.get(), "Hover", Centre(12), Centre(14 + 3 * i), nullptr, 0, 600);
    CUnit* jet = unittest::Place(world.get(), "Jet", Centre(52), Centre(14 + 3 * i), nullptr, 0, 600);
    hover->PostRequest(REQUEST_MOVE, Centre(52), Centre(14 + 3 * (9 - i)), -1);
    jet->PostRequest(REQUEST_MOVE, Centre(12), Centre(14 + 3 * ((i + 4) % 10)), -1);
  }
  return world;
}

}  // namespace flyers_scenario_test

using namespace flyers_scenario_test;

// Runs only as a child of FlyersScenarioTest: the whole run (saving when
// asked), or the rest of it from a save.
TEST(FlyersScenarioChild, Runs) {
  const char* out = std::getenv("Z4410_FLYERS_OUT");
  if (!out) GTEST_SKIP() << "child of the flyers scenario test";
  const char* save = std::getenv("Z4410_FLYERS_SAVE");
  const char* load = std::getenv("Z4410_FLYERS_LOAD");
  std::unique_ptr<CWorld> world = NewScenario(!load);
  if (load) unittest::LoadScenario(world.get(), load);
  unittest::RunScenarioTicks(world.get(), load ? kSaveAt : 0, kTicks, kSaveAt, out, save);
  world.reset();
  movetest::DropMovementControllers();
  UninstallFlyingMovement();
  unittest::RemoveTestHooks();
}

TEST(FlyersScenarioTest, SameHashesInTwoProcessesAndAfterSaveAndLoad) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/flyers_120.sav";
  auto child = [&](const std::string& out, const std::string& env) {
    return "Z4410_FLYERS_OUT='" + out + "' " + env + " '" + self + "' --gtest_filter=FlyersScenarioChild.* >/dev/null";
  };
  const std::string a = dir + "/flyers_a.txt", b = dir + "/flyers_b.txt", c = dir + "/flyers_c.txt";
  std::string both = "(";
  both += child(a, "Z4410_FLYERS_SAVE='" + save + "'");
  both += ") & first=$!; ";
  both += child(b, "");
  both += "; second=$?; wait $first; exit $(($? | second))";
  ASSERT_EQ(ztest::RunCommand(both), 0);
  ASSERT_EQ(ztest::RunCommand(child(c, "Z4410_FLYERS_LOAD='" + save + "'")), 0);
  const std::vector<std::string> runA = unittest::ReadLines(a), runB = unittest::ReadLines(b),
                                 runC = unittest::ReadLines(c);
  ASSERT_EQ(runA.size(), static_cast<size_t>(kTicks));
  ASSERT_EQ(runC.size(), static_cast<size_t>(kTicks - kSaveAt));
  for (size_t i = 0; i < runA.size(); ++i) ASSERT_EQ(runA[i], runB[i]) << "first difference between the runs";
  for (size_t i = 0; i < runC.size(); ++i) ASSERT_EQ(runA[kSaveAt + i], runC[i]) << "first difference after loading";
  EXPECT_NE(runA[kSaveAt].substr(4), runA[kSaveAt + 1].substr(4)) << "the flyers move";
}
