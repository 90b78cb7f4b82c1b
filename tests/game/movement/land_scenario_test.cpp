// A saved game of twenty units crowding through a one-cell gap, loaded in a
// fresh process, runs on with the same world hash as the uninterrupted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/world/world_hash.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/support/test_support.h"

using namespace movetest;

namespace land_scenario_test {

// A wall along y = 32 across the open ground with a gap of one cell at x = 32.
std::unique_ptr<CWorld> GapWorld() {
  std::vector<std::string> rows(64, std::string(64, '.'));
  for (int32_t x = 16; x < 48; ++x)
    if (x != 32) rows[32][x] = '#';
  return MakeWorld(64, 64, rows);
}

// Twenty units in four staggered rows of five below the wall, each ordered
// to its own place above it.
void PlaceTwenty(CWorld* world) {
  int32_t id = 0;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t col = 0; col < 5; ++col) {
      CLandTestUnit* u = AddUnit(world, Centre(24 + 2 * col) + 97 * row - 50, Centre(20 + 2 * row) + 31 * col, 60, 30,
                                 16, 0, ++id);
      u->Order(Centre(24 + 2 * col), Centre(42 - 2 * row));
    }
}

}  // namespace land_scenario_test

using namespace land_scenario_test;

// Runs only as the child of LandMovementTest.SaveAtTick50LoadsInAFreshProcess:
// loads the saved game and writes the world hash of every later tick.
TEST_F(LandMovementTest, LoadedGameChild) {
  const char* save = std::getenv("Z4410_LAND_SAVE");
  const char* out = std::getenv("Z4410_LAND_HASHES");
  if (!save || !out) GTEST_SKIP() << "child of the save and load test";
  auto world = GapWorld();
  ASSERT_TRUE(LoadGame(world.get(), ztest::ReadFile(save), 0x04025653));
  std::ofstream file(out);
  file << ComputeWorldHash(world.get()) << '\n';
  while (world->m_nTick < 300) {
    world->Update();
    file << ComputeWorldHash(world.get()) << '\n';
  }
}

TEST_F(LandMovementTest, SaveAtTick50LoadsInAFreshProcess) {
  auto world = GapWorld();
  PlaceTwenty(world.get());
  std::vector<std::string> hashes;
  std::string savePath;
  while (world->m_nTick < 300) {
    world->Update();
    if (world->m_nTick == 50) savePath = ztest::WriteFile("land50.sav", SaveGame(world.get()));
    if (world->m_nTick >= 50) hashes.push_back(std::to_string(ComputeWorldHash(world.get())));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string out = ztest::TempDir() + "/land_hashes.txt";
  std::string childOut;
  ASSERT_EQ(ztest::RunCommand("Z4410_LAND_SAVE='" + savePath + "' Z4410_LAND_HASHES='" + out + "' '" + self +
                              "' --gtest_filter=LandMovementTest.LoadedGameChild", &childOut),
            0) << childOut;
  std::vector<std::string> loaded;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) loaded.push_back(line);
  ASSERT_EQ(loaded.size(), hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) ASSERT_EQ(loaded[i], hashes[i]) << "first difference at tick " << 50 + i;
  // The state changes from tick to tick while units move.
  EXPECT_NE(hashes[0], hashes[1]);
}
