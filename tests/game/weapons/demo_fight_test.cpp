// The demo's fight: on the demo level a tank of player 2 meets player 1's
// tanks; they find each other, fire, and one is destroyed. Two processes
// give the same world-state hash every tick, and a save taken in the middle
// of the fight, loaded in a fresh process, runs on with the same hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/saves/saves.h"
#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/buildings/building.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/session/game.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace demo_fight_test {

const int32_t kSaveTick = 60;
const int32_t kTicks = 300;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000001.sav";

int RunChild(const std::string& env) { return ztest::RunSelf(env, "DemoFight.Child"); }

class DemoFight : public savetest::DemoSavesTest {};

// Runs only as the child of the test below. Mode "save": the demo campaign
// from its start, saved at kSaveTick (the save copied to Z4410_FIGHT_SAVE);
// mode "load": that save loaded, then on to kTicks. Each writes "tick hash"
// lines and last "shots S kills K".
TEST_F(DemoFight, Child) {
  const char* mode = std::getenv("Z4410_FIGHT_MODE");
  const char* out = std::getenv("Z4410_FIGHT_OUT");
  const char* shared = std::getenv("Z4410_FIGHT_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the demo fight test";
  GetWeaponStatistics() = CWeaponStatistics();
  std::ofstream file(out);
  if (std::string(mode) == "load") {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
  } else {
    StartDemo();
  }
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  while (CGame::m_nTick < demo_fight_test::kTicks) {
    CGame::Step();
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(CGame::m_arrWorlds[0]) << std::dec << '\n';
    if (std::string(mode) == "save" && CGame::m_nTick == demo_fight_test::kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Fight", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  file << "shots " << GetWeaponStatistics().nShots << " kills " << GetWeaponStatistics().nKills << '\n';
}

// Every demo tank carries its cannon; the demo's field kit fits a tank's
// second slot and its regeneration level reaches the tanks around it (the
// carrier included).
TEST_F(DemoFight, TanksCarryCannonsAndTakeTheFieldKit) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  const ParamID kit = FindParamID("DemoFieldKit");
  ASSERT_NE(kit, 0u);
  std::vector<CActive*> tanks;
  for (CPlayer* player : world->m_arrPlayers) {
    if (!player) continue;
    for (CActive* unit : player->m_arrUnits) {
      int32_t cannons = 0;
      for (int32_t i = 0; i < unit->m_Parts.GetSize(); ++i)
        cannons += IsClassOf(unit->m_Parts[i]->GetClassID(), CLASS_CANNON) ? 1 : 0;
      if (cannons) tanks.push_back(unit);  // the others are build robots
      EXPECT_LE(cannons, 1);
    }
  }
  ASSERT_GE(tanks.size(), 2u);
  CActive* carrier = tanks[0];
  EXPECT_EQ(carrier->CanMountPartInSlot(kit, 0), 0);
  ASSERT_NE(carrier->CreateMountedPart(kit, 1), nullptr);
  EXPECT_EQ(carrier->GetHPRegenMultiplier(), 1);
  int32_t level = 1;
  for (int32_t t = 0; t < 40 && level == 1; ++t) {
    CGame::Step();
    level = carrier->GetHPRegenMultiplier();
  }
  EXPECT_EQ(level, 2);
}

// A hall makes a unit of a stored design with the design's parts in place
// of the chassis's default cannon; the unit keeps the design's ID, and the
// game saved and loaded again has the same hash and the same parts.
TEST_F(DemoFight, AHallMakesADesignWithItsParts) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  CPlayer* player = CGame::GetLocalPlayer();
  ASSERT_NE(player, nullptr);
  CBuilding* hall = nullptr;
  for (CActive* b : player->m_arrBuildings)
    if (b->m_nParamID == FindParamID("HallN")) hall = dynamic_cast<CBuilding*>(b);
  ASSERT_NE(hall, nullptr);
  const ParamID cannon = FindParamID("DesignCannonN"), kit = FindParamID("DesignKitN");
  CObjectTemplate design;
  design.m_Chassis = FindParamID("TankN");
  design.m_Slots[0][0] = cannon;
  design.m_Slots[1][0] = kit;
  design.m_Slots[2][0] = kit;  // a slot the chassis does not take it in stays empty
  const int32_t id = player->m_pGamePlayer->AddTemplateSimple(design);
  ASSERT_GE(id, 0);
  const int32_t stock[3] = {1000, 1000, 1000};
  player->StoreResources(stock);
  ASSERT_GT(hall->AddToProduction(0, id, 1, 0, 0, 0), 0);
  auto made = [&]() -> CUnit* {
    for (CActive* u : player->m_arrUnits)
      if (CUnit* unit = dynamic_cast<CUnit*>(u); unit && unit->m_nDesignIndex == id) return unit;
    return nullptr;
  };
  for (int32_t t = 0; t < 1000 && !made(); ++t) CGame::Step();
  auto parts = [](const CUnit* unit) {
    std::vector<ParamID> ids;
    for (int32_t i = 0; i < unit->m_Parts.GetSize(); ++i) ids.push_back(unit->m_Parts[i]->m_nParamID);
    return ids;
  };
  ASSERT_NE(made(), nullptr);
  EXPECT_EQ(parts(made()), (std::vector<ParamID>{cannon, kit}));
  const auto hash = ComputeWorldHash(world);
  ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Design", 0, 0, nullptr, 0, 1), 1);
  ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
  EXPECT_EQ(ComputeWorldHash(CGame::m_arrWorlds[0]), hash);
  player = CGame::GetLocalPlayer();
  ASSERT_NE(made(), nullptr);
  EXPECT_EQ(parts(made()), (std::vector<ParamID>{cannon, kit}));
}

TEST_F(DemoFight, SameHashesInTwoProcessesAndAfterAMidFightSave) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/fight.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_FIGHT_MODE=") + mode + " Z4410_FIGHT_OUT='" + out + "' Z4410_FIGHT_SAVE='" + save + "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("save", dir + "/b.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/c.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt"),
                                 c = ztest::ReadLines(dir + "/c.txt");
  ASSERT_EQ(a.size(), size_t(kTicks + 1));
  EXPECT_EQ(a, b);
  // The fight: shots were fired and an object was destroyed.
  int64_t shots = 0, kills = 0;
  ASSERT_EQ(std::sscanf(a.back().c_str(), "shots %ld kills %ld", &shots, &kills), 2);
  EXPECT_GT(shots, 0);
  EXPECT_GE(kills, 1);
  // The loaded game's ticks are those of the uninterrupted run after the save.
  ASSERT_EQ(c.size(), size_t(kTicks - kSaveTick + 1));
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(c[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
}

}  // namespace demo_fight_test
