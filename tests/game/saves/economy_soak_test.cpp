// The demo skirmish's economy run for 10,000 ticks in separate processes:
// harvesters fill the refineries, the owners pay the halls' jobs step by
// step and the halls produce units. Two whole runs give the same world hash
// every tick, a save taken at tick 5,000 and loaded in a fresh process goes
// on with the same hashes, and after the warm-up only the ticks that make a
// new unit or search for a new source allocate (the program's allocator
// counts its blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/memory.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace economy_soak_test {

// The warm-up lasts until the object grid's buckets have grown to what the
// spreading units need (about 2,000 ticks).
#ifdef Z_SANITIZE
constexpr int32_t kSoakTicks = 2600, kSoakSaveAt = 1300, kSoakWarmUp = 2000;
#else
constexpr int32_t kSoakTicks = 10000, kSoakSaveAt = 5000, kSoakWarmUp = 2000;
#endif
constexpr int32_t kSoakStock = 1000;
const char* kSaveName = "Profiles\\Tester\\Skirmish\\000001.sav";

// The race's first record of a class (and building kind, -1 any).
ParamID FirstRecordOf(int32_t race, uint32_t cls, int32_t kind) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) == static_cast<int32_t>(cls) && (kind < 0 || GetParamInt(id, BV_KIND) == kind))
        return id;
    }
  }
  return 0;
}

CBuilding* FirstOfKind(const CPlayer* player, int32_t kind) {
  for (CActive* object : player->m_arrBuildings)
    if (auto* b = dynamic_cast<CBuilding*>(object))
      if ((b->m_nFlags & OBJ_LIVE) && b->RecordKind() == kind && !b->IsAirfield()) return b;
  return nullptr;
}

// A building of the player's race and the kind in the first free place in
// square rings around an object.
void PlaceNear(CWorld* world, CPlayer* player, int32_t kind, const CStoreable* near) {
  const ParamID type = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILDING, kind);
  if (!near || !type) return;
  for (int32_t ring = 3; ring <= 10; ++ring)
    for (int32_t dy = -ring; dy <= ring; ++dy)
      for (int32_t dx = -ring; dx <= ring; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == ring &&
            PlaceConstructionSite(world, player, type, near->CellX() + dx, near->CellY() + dy, 0, 0))
          return;
}

// The resource object nearest to a point (the grid's order breaks ties).
const CStoreable* NearestDeposit(CWorld* world, const CStoreable* from) {
  const CStoreable* nearest = nullptr;
  int64_t best = INT64_MAX;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        const auto* d = dynamic_cast<const CPassiveResource*>(o);
        if (!d || !d->HasResources()) continue;
        const int64_t dx = d->m_Pos.x - from->m_Pos.x, dy = d->m_Pos.y - from->m_Pos.y;
        if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = d;
      }
  return nearest;
}

CWorld* World() { return CGame::m_arrWorlds[0]; }

std::vector<std::string> ReadLinesOf(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

template <typename Each>
void ForPlayers(Each each) {
  for (int32_t n = 0; n < 16; ++n)
    if (CPlayer* p = World()->m_arrPlayers[n]; p && p->m_pGamePlayer) each(p);
}

// The economy's start: every player's stock, a refinery beside the first
// harvester of each player with harvesters, and a mine beside the resource
// object nearest to each hall.
void StartEconomy() {
  ForPlayers([](CPlayer* p) {
    for (int32_t k = 0; k < 3; ++k) p->StoreResourceWithReserve(k, kSoakStock);
    const CActive* harvester = nullptr;
    for (CActive* unit : p->m_arrUnits)
      if (!harvester && IsClassOf(unit->GetClassID(), CLASS_HARVESTER) && (unit->m_nFlags & OBJ_ON_GRID))
        harvester = unit;
    PlaceNear(World(), p, 5, harvester);
    if (const CBuilding* hall = FirstOfKind(p, 7)) PlaceNear(World(), p, 6, NearestDeposit(World(), hall));
  });
}

// Every tick: an idle hall gets one repeated order for the race's first
// unit (read from the world only, so a loaded game is driven alike).
void Drive() {
  if (World()->m_nTick == 1) StartEconomy();
  ForPlayers([](CPlayer* p) {
    CBuilding* hall = FirstOfKind(p, 7);
    if (!hall || !hall->m_arrProductionQueue.IsEmpty() || !hall->m_arrInProduction.IsEmpty()) return;
    if (const ParamID unit = FirstRecordOf(p->m_pGamePlayer->m_nRace, CLASS_UNIT, -1))
      hall->AddToProduction(unit, -1, 0, 1, 0, 0);
  });
}

// Products made and mines' source searches so far.
int32_t Events() {
  return GetProductionStatistics().nUnits + GetProductionStatistics().nBuildings + GetSupplyStatistics().nSourceSearches;
}

int32_t Harvested() {
  int32_t total = 0;
  ForPlayers([&](CPlayer* p) {
    for (int32_t k = 0; k < 3; ++k) total += p->m_arrStatistics[PLAYER_STAT_HARVESTED + k];
  });
  return total;
}

class EconomySoakTest : public savetest::DemoSavesTest {
 protected:
  void Reindex() {
    CFileManager::Shutdown();
    zfix::InitIndex(GameRoot() + "/>");
  }
};

}  // namespace economy_soak_test

using namespace economy_soak_test;

// Runs only as a child of EconomySoakTest: the whole run (saving when
// asked), or the rest of it from a save. Writes "tick hash" lines, then
// the allocations after the warm-up in ticks without such an event, the
// number of such ticks, the units produced and the amount harvested (and
// the first such ticks) to a second file.
TEST_F(EconomySoakTest, Child) {
  const char* out = std::getenv("Z4410_SOAK_OUT");
  if (!out) GTEST_SKIP() << "child of the economy soak test";
  const char* save = std::getenv("Z4410_SOAK_SAVE");
  const char* load = std::getenv("Z4410_SOAK_LOAD");
  AddUnitScripts();
  int32_t from = 0;
  if (load) {
    std::ifstream in(load, std::ios::binary);
    savetest::WriteRaw(kSaveName, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    Reindex();
    ASSERT_EQ(CGameSaves::LoadGame(kSaveName, -1, 0, 0, 0), 1);
    from = kSoakSaveAt;
  } else {
    StartDemo();
  }
  ASSERT_NE(World(), nullptr);
  const int32_t units0 = GetProductionStatistics().nUnits;
  std::ofstream lines(out);
  uint64_t allocations = 0;
  std::vector<int32_t> allocatingTicks;
  for (int32_t tick = from; tick < kSoakTicks; ++tick) {
    if (tick == kSoakSaveAt && save) {
      ASSERT_EQ(CGameSaves::SaveGame(kSaveName, u"Soak", 0, 0, nullptr, 0, 1), 1);
      const std::vector<uint8_t> bytes = savetest::FileBytes(kSaveName);
      std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    lines << tick << ' ' << std::hex << ComputeWorldHash(World()) << std::dec << '\n';
    // The orders given are input: the tick itself is measured.
    Drive();
    const uint64_t before = MemAllocationCount();
    const int32_t eventsBefore = Events();
    CGame::Step();
    const uint64_t made = MemAllocationCount() - before;
    // A new product is a new object (its record, script and visual), a
    // mine whose source ran dry searches the map again; any other tick
    // must run on the storage it has.
    const bool produced = Events() != eventsBefore;
    if (tick >= kSoakWarmUp && made && !produced) {
      allocations += made;
      allocatingTicks.push_back(tick);
    }
    ASSERT_NE(World(), nullptr) << tick;
  }
  std::ofstream summary(std::string(out) + ".sum");
  summary << allocations << ' ' << allocatingTicks.size() << ' ' << GetProductionStatistics().nUnits - units0 << ' '
          << Harvested() << '\n';
  for (size_t i = 0; i < allocatingTicks.size() && i < 20; ++i) summary << allocatingTicks[i] << '\n';
}

TEST(EconomySoak, SameHashesInTwoProcessesAndAfterSaveAndLoadWithoutAllocating) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/soak.sav";
  auto child = [&](const std::string& out, const std::string& env) {
    return "Z4410_SOAK_OUT='" + out + "' " + env + " '" + self + "' --gtest_filter=EconomySoakTest.Child >/dev/null";
  };
  const std::string a = dir + "/soak_a.txt", b = dir + "/soak_b.txt", c = dir + "/soak_c.txt";
  std::string both = "(";
  both += child(a, "Z4410_SOAK_SAVE='" + save + "'");
  both += ") & first=$!; ";
  both += child(b, "");
  both += "; second=$?; wait $first; exit $(($? | second))";
  ASSERT_EQ(ztest::RunCommand(both), 0);
  ASSERT_EQ(ztest::RunCommand(child(c, "Z4410_SOAK_LOAD='" + save + "'")), 0);
  const std::vector<std::string> runA = ReadLinesOf(a), runB = ReadLinesOf(b), runC = ReadLinesOf(c);
  ASSERT_EQ(runA.size(), static_cast<size_t>(kSoakTicks));
  ASSERT_EQ(runC.size(), static_cast<size_t>(kSoakTicks - kSoakSaveAt));
  for (size_t i = 0; i < runA.size(); ++i) ASSERT_EQ(runA[i], runB[i]) << "first difference between the runs";
  for (size_t i = 0; i < runC.size(); ++i) ASSERT_EQ(runA[kSoakSaveAt + i], runC[i]) << "first difference after loading";
  std::istringstream summary(ReadLinesOf(a + ".sum").at(0));
  uint64_t allocations = 0, ticks = 0;
  int32_t units = 0, harvested = 0;
  summary >> allocations >> ticks >> units >> harvested;
  EXPECT_GT(units, 3) << "the halls produce";
  EXPECT_GT(harvested, 0) << "the harvesters deliver";
  EXPECT_EQ(allocations, 0u) << ticks << " ticks without a new product allocated after the warm-up";
}
