// The demo skirmish with the players' power networks, supply requests and
// reserved building slots under way, run in separate processes: two whole
// runs give the same world hash every tick, and a save taken while slots
// are being paid and objects wait for supply, loaded in a fresh process,
// goes on with the same hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/units/supplier.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "engine/Misc/file_manager.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace supply_slots_hash_test {

#ifdef Z_SANITIZE
constexpr int32_t kTicks = 240, kSaveAt = 120;
#else
constexpr int32_t kTicks = 600, kSaveAt = 300;
#endif
const char* kSaveName = "Profiles\\Tester\\Skirmish\\000002.sav";

CWorld* World() { return CGame::m_arrWorlds[0]; }

template <typename Each>
void ForPlayers(Each each) {
  for (int32_t n = 0; n < 16; ++n)
    if (CPlayer* p = World()->m_arrPlayers[n]; p && p->m_pGamePlayer) each(p);
}

std::vector<std::string> ReadLinesOf(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first power plant (kind 1) of a player.
CBuilding* PowerPlant(CPlayer* p) {
  for (CActive* a : p->m_arrBuildings)
    if (auto* b = dynamic_cast<CBuilding*>(a); b && (b->m_nFlags & OBJ_LIVE) && b->RecordKind() == 1) return b;
  return nullptr;
}

// Input read from the world only, so that a loaded game is driven alike:
// a stock of 1,000 of each kind at the first tick, every 50 ticks each player reserves a slot for another power plant a few
// cells from its first one, and every 7 ticks its first units ask for
// supply.
void Drive() {
  const int32_t tick = World()->m_nTick;
  ForPlayers([&](CPlayer* p) {
    if (tick == 1)
      for (int32_t k = 0; k < 3; ++k) p->StoreResourceWithReserve(k, 1000);
    if (tick % 50 == 1 && tick < kTicks - 100)
      if (CBuilding* plant = PowerPlant(p)) {
        const int32_t n = tick / 50;
        CStoreable* placeholder = CreateObjectForPlayer(plant->m_nParamID, p, -1, 0);
        p->AddPaidBuildingSite(plant->m_nParamID, plant->CellX() + 4 + 3 * (n % 4), plant->CellY() - 6 + 3 * (n / 4), 0,
                               dynamic_cast<CActive*>(placeholder), plant->m_Pos.z);
        if (placeholder) placeholder->Release();
      }
    if (tick % 7 == 0)
      for (size_t i = 0; i < p->m_arrUnits.size() && i < 3; ++i) CheckSupplierInRange(p->m_arrUnits[i]);
  });
}

// What is under way: networks, reserved slots, waiting objects.
void CountUnderWay(int32_t* networks, int32_t* slots, int32_t* waiting) {
  *networks = *slots = *waiting = 0;
  ForPlayers([&](CPlayer* p) {
    *networks += static_cast<int32_t>(p->m_arrPowerNetworks.size());
    *slots += static_cast<int32_t>(p->m_arrReservedSlots.size());
    *waiting += static_cast<int32_t>(p->m_arrSupplyWaiting.size());
  });
}

class SupplySlotsHashTest : public savetest::DemoSavesTest {
 protected:
  void Reindex() {
    CFileManager::Shutdown();
    zfix::InitIndex(GameRoot() + "/>");
  }
};


// Runs only as a child of SupplySlotsHash: the whole run (saving when
// asked) or its rest from a save. Writes "tick hash" lines, and to a second
// file what was under way at the save tick, the buildings created by the
// end and the slots this process turned into buildings.
TEST_F(SupplySlotsHashTest, Child) {
  const char* out = std::getenv("Z4410_SUPPLY_OUT");
  if (!out) GTEST_SKIP() << "child of the supply and slots hash test";
  const char* save = std::getenv("Z4410_SUPPLY_SAVE");
  const char* load = std::getenv("Z4410_SUPPLY_LOAD");
  AddUnitScripts();
  int32_t from = 0;
  if (load) {
    std::ifstream in(load, std::ios::binary);
    savetest::WriteRaw(kSaveName, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    Reindex();
    ASSERT_EQ(CGameSaves::LoadGame(kSaveName, -1, 0, 0, 0), 1);
    from = kSaveAt;
  } else {
    StartDemo();
  }
  ASSERT_NE(World(), nullptr);
  std::ofstream lines(out);
  std::ofstream summary(std::string(out) + ".sum");
  int32_t built = 0;
  for (int32_t tick = from; tick < kTicks; ++tick) {
    if (tick == kSaveAt) {
      int32_t networks, slots, waiting;
      CountUnderWay(&networks, &slots, &waiting);
      summary << networks << ' ' << slots << ' ' << waiting << '\n';
      if (save) {
        ASSERT_EQ(CGameSaves::SaveGame(kSaveName, u"Supply", 0, 0, nullptr, 0, 1), 1);
        const std::vector<uint8_t> bytes = savetest::FileBytes(kSaveName);
        std::ofstream(save, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      }
    }
    lines << tick << ' ' << std::hex << ComputeWorldHash(World()) << std::dec << '\n';
    Drive();
    CGame::Step();
    ASSERT_NE(World(), nullptr) << tick;
  }
  ForPlayers([&](CPlayer* p) { built += p->m_arrStatistics[PLAYER_STAT_CREATED_BUILDINGS]; });
  summary << built << '\n' << GetPlayerSupplyStatistics().nSlotsBuilt << '\n';
}

TEST(SupplySlotsHash, SameHashesInTwoProcessesAndAfterSaveAndLoad) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/supply.sav";
  auto child = [&](const std::string& out, const std::string& env) {
    return "Z4410_SUPPLY_OUT='" + out + "' " + env + " '" + self +
           "' --gtest_filter=SupplySlotsHashTest.Child >/dev/null";
  };
  const std::string a = dir + "/supply_a.txt", b = dir + "/supply_b.txt", c = dir + "/supply_c.txt";
  std::string both = "(";
  both += child(a, "Z4410_SUPPLY_SAVE='" + save + "'");
  both += ") & first=$!; ";
  both += child(b, "");
  both += "; second=$?; wait $first; exit $(($? | second))";
  ASSERT_EQ(ztest::RunCommand(both), 0);
  ASSERT_EQ(ztest::RunCommand(child(c, "Z4410_SUPPLY_LOAD='" + save + "'")), 0);
  const std::vector<std::string> runA = ReadLinesOf(a), runB = ReadLinesOf(b), runC = ReadLinesOf(c);
  ASSERT_EQ(runA.size(), static_cast<size_t>(kTicks));
  ASSERT_EQ(runC.size(), static_cast<size_t>(kTicks - kSaveAt));
  for (size_t i = 0; i < runA.size(); ++i) ASSERT_EQ(runA[i], runB[i]) << "first difference between the runs";
  for (size_t i = 0; i < runC.size(); ++i) ASSERT_EQ(runA[kSaveAt + i], runC[i]) << "first difference after loading";
  // At the save: networks stand, slots are being paid, objects wait.
  const std::vector<std::string> sum = ReadLinesOf(a + ".sum");
  ASSERT_EQ(sum.size(), 3u);
  std::istringstream underWay(sum[0]);
  int32_t networks = 0, slots = 0, waiting = 0;
  underWay >> networks >> slots >> waiting;
  EXPECT_GT(networks, 0);
  EXPECT_GT(slots, 0);
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(ReadLinesOf(c + ".sum").at(1), sum[1]) << "buildings created by the end";
  EXPECT_GT(std::stoll(sum[2]), 0) << "slots turned into buildings";
}

}  // namespace supply_slots_hash_test
