// The world-state hash: the same scenario in two processes gives the same
// hash at every tick, a one-unit move changes it at that tick, and the
// console command and the per-tick log report it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/console.h"
#include "engine/Misc/int_math.h"
#include "game/objects/dynamic.h"
#include "game/world/world_hash.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/test_support.h"

using namespace worldtest;

namespace world_hash_test {

// The child test runs this many ticks and the parent expects as many log lines, so both must use
// the same constant.
const int32_t kTicks = 1000;

// Collects one hash for each call RunScenario makes to the callback; index 0 belongs to tick 1.
// The unmoved runs pass 0 for moveAt.
std::vector<uint64_t> RunHashes(int32_t ticks, int32_t moveAt) {
  std::vector<uint64_t> hashes;
  RunScenario(ticks, moveAt, [&](CWorld* w, int32_t) { hashes.push_back(w->ComputeStateHash()); }, nullptr);
  return hashes;
}

}  // namespace world_hash_test

// Runs only as the child of WorldHashTest.SameInTwoProcesses: writes the
// per-tick hash lines through the log option to the file it is given.
TEST(WorldHashChild, WritesTickHashes) {
  // The variable both names the output file and marks the process as a child; an ordinary run of
  // the whole test binary lacks it and skips.
  const char* out = std::getenv("Z4410_WORLD_HASH_OUT");
  if (!out) GTEST_SKIP() << "child of the two-process hash test";
  // Static because the sink lambda captures nothing and so can reach only objects of static
  // storage.
  static std::ofstream file;
  file.open(out);
  SetWorldHashLogSink([](const char* line) { file << line << '\n'; });
  SetWorldHashLogging(1);
  RunScenario(world_hash_test::kTicks, 0, nullptr, nullptr);
  // Logging stops before the sink is taken away and the file closed, so no line is sent to a
  // closed file.
  SetWorldHashLogging(0);
  SetWorldHashLogSink(nullptr);
  file.close();
}

TEST(WorldHashTest, SameInTwoProcesses) {
  // On Linux this link leads to the running test binary, which is started again as its own child.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Both children run at the same time.
  std::string child[2], out[2];
  for (int run = 0; run < 2; ++run) {
    out[run] = ztest::TempDir() + "/hashes" + std::to_string(run) + ".txt";
    child[run] = "Z4410_WORLD_HASH_OUT='" + out[run] + "' '" + self + "' --gtest_filter=WorldHashChild.* >/dev/null";
  }
  // The first child runs in the background while the second runs in front. The second's status is
  // stored before wait overwrites $?, and the two are combined bit by bit, so 0 and 1 give 1 and a
  // failure of either child fails the assertion.
  ASSERT_EQ(ztest::RunCommand("(" + child[0] + ") & first=$!; " + child[1] + "; second=$?; wait $first; exit $(($? | second))"), 0);
  std::vector<std::vector<std::string>> runs = {ztest::ReadLines(out[0]), ztest::ReadLines(out[1])};
  ASSERT_EQ(runs[0].size(), static_cast<size_t>(world_hash_test::kTicks));
  EXPECT_EQ(runs[0].front().rfind("world 0 tick 1 hash ", 0), 0u) << runs[0].front();
  for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[0][i], runs[1][i]) << "first difference at line " << i;
  // Successive ticks do change the state.
  EXPECT_NE(runs[0][0].substr(20), runs[0][1].substr(20));
}

TEST(WorldHashTest, OneUnitMoveShowsAtItsTick) {
  const int32_t moveAt = 300;
  // Both runs last 302 ticks, so they go on past the move at tick 300.
  std::vector<uint64_t> base = world_hash_test::RunHashes(moveAt + 2, 0);
  std::vector<uint64_t> moved = world_hash_test::RunHashes(moveAt + 2, moveAt);
  ASSERT_EQ(base.size(), moved.size());
  // Starts at the size, so if no hash differs the check below sees 303 instead of 300 and fails.
  size_t first = base.size();
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i] != moved[i]) {
      first = i;
      break;
    }
  // The index counts from 0 and ticks from 1: the first difference must be at index 299.
  EXPECT_EQ(first + 1, static_cast<size_t>(moveAt));
}

TEST(WorldHashTest, CoversGridsStreamsAndHooks) {
  auto w = MakeWorld(16, 16);
  const uint64_t start = w->ComputeStateHash();
  // Each change is its own inverse, so a second call restores the world: the XORs flip the same
  // bit back, and a record count of 0 would go to 1 and back to 0.
  struct Case {
    const char* name;
    void (*change)(CWorld*);
  } cases[] = {
      {"height sample", [](CWorld* w) { w->m_arrAltitudesEx.At(5, 5) ^= 1; }},
      {"occupancy", [](CWorld* w) { *w->OccupancyAt(3, 3) ^= 2; }},
      {"gust", [](CWorld* w) { w->m_nGustY ^= 1; }},
      {"random stream 8", [](CWorld*) { g_RandomStreams[7] ^= 1; }},
      {"config record", [](CWorld* w) { w->m_Config.records.resize(w->m_Config.records.size() ^ 1); }},
  };
  for (const Case& c : cases) {
    c.change(w.get());
    EXPECT_NE(w->ComputeStateHash(), start) << c.name;
    c.change(w.get());
    // Proves the change was undone, so the next case starts from the same hash and the global
    // random stream is left as it was.
    EXPECT_EQ(w->ComputeStateHash(), start) << c.name;
  }
  static int32_t extra = 0;
  WorldHashHook hook = [](const CWorld*, CStateHash& h) { h.AddI32(extra); };
  ASSERT_EQ(AddWorldHashHook(hook), 1);
  // Taken with the hook already in place and extra at 0, so the next difference comes from the
  // hook's value and not from adding the hook.
  const uint64_t hooked = w->ComputeStateHash();
  extra = 1;
  EXPECT_NE(w->ComputeStateHash(), hooked);
  RemoveWorldHashHook(hook);
  EXPECT_EQ(w->ComputeStateHash(), start);
}

TEST(WorldHashTest, ConsoleCommandPrintsIt) {
  static std::u16string printed;
  g_Console.SetCallbacks([](const char16_t* text) { printed += text; }, nullptr);
  auto w = MakeWorld(8, 8);
  // Set before the expected text is built, because the slot appears in the printed line.
  w->m_nSlot = 2;
  char expected[64];
  std::snprintf(expected, sizeof(expected), "slot 2 tick 0 hash %016llx",
                static_cast<unsigned long long>(w->ComputeStateHash()));
  // Drops anything printed while the world was being made, leaving the command's own output.
  printed.clear();
  g_Console.Execute("world_hash", false, false);
  g_Console.SetCallbacks(nullptr, nullptr);
  std::string narrow(printed.begin(), printed.end());
  EXPECT_NE(narrow.find(expected), std::string::npos) << narrow;
}

// What differs per machine changes the local hash only; the simulation next
// to it changes both.
TEST(WorldHashTest, PerMachineStateOnlyInTheLocalHash) {
  // Members are initialised in the order declared, so world must stay above object, which is
  // placed in it.
  struct Setup {
    std::unique_ptr<CWorld> world = MakeWorld(16, 16);
    CStoreable* object = Place(world.get(), &SmallModel(), 1000, 1000);
    Setup() {
      // A level read where "terrains/rock.dds" is not installed.
      world->m_arrTexturesSetStored = world->m_arrTexturesSet;
      world->m_arrTexturesSetStored[3] = "terrains/rock.dds";
    }
  };
  Setup base;
  const uint64_t peer = ComputeWorldHash(base.world.get()), local = ComputeLocalWorldHash(base.world.get());
  EXPECT_NE(peer, local);
  struct Case {
    const char* name;
    void (*change)(CWorld*, CStoreable*);
    bool simulation;
  } cases[] = {
      {"map marker", [](CWorld* w, CStoreable*) { w->AddMapMarker(5, 3, 3); }, false},
      {"player signal", [](CWorld* w, CStoreable*) { w->AddMapMarker(3, 3, 0, 1200, MAP_MARKER_SIGNAL); }, true},
      {"minimap mark", [](CWorld*, CStoreable* o) { o->m_MinimapMark[0] = 7; }, false},
      {"drawn countdown", [](CWorld*, CStoreable* o) { o->m_nDrawnCountdown = 30; }, false},
      {"sound event", [](CWorld*, CStoreable* o) { o->m_nPendingSoundEvents |= 4; }, false},
      {"installed texture", [](CWorld* w, CStoreable*) { w->m_arrTexturesSet[3] = "terrains/rock.dds"; }, false},
      {"stored texture", [](CWorld* w, CStoreable*) { w->m_arrTexturesSetStored[3] = "terrains/sand.dds"; }, true},
      {"seen mask", [](CWorld*, CStoreable* o) { o->m_nSeenBy ^= 2; }, true},
      // Effects without a missile in their chain are made only where the
      // view drew their object lately.
      {"smoke of a drawn object", [](CWorld*, CStoreable* o) { o->m_pDamageEffect = new CDynamic(); }, false},
      {"effect on the map",
       [](CWorld* w, CStoreable*) {
         CDynamic* d = new CDynamic();
         d->CreatePosition(w, CPosition{3000, 3000, 4096}, CDirection{}, 1, 0, 0);
         // Gives up the test's own reference once the effect has been put on the map; the test
         // keeps no pointer to it.
         d->Release();
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh world for each case keeps changes from adding up; the assertion after it checks that
    // an unchanged setup gives the same peer hash again.
    Setup s;
    ASSERT_EQ(ComputeWorldHash(s.world.get()), peer) << c.name;
    c.change(s.world.get(), s.object);
    // The peer hash must change exactly when the case is marked as simulation, while the local
    // hash must change in both kinds.
    EXPECT_EQ(ComputeWorldHash(s.world.get()) != peer, c.simulation) << c.name;
    EXPECT_NE(ComputeLocalWorldHash(s.world.get()), local) << c.name;
  }
}
