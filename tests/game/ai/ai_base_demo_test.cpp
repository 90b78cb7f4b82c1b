// The base builder on the demo skirmish: the second player (the first
// computer player) loses its buildings and keeps its build robot; its computer player finds places on
// the real level, builds a power plant and a hall, keeps its power
// balance positive and harvests. Two processes give the same hashes every tick, and a
// save taken in the middle, loaded in a fresh process, runs on with them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_walls.h"
#include "game/buildings/building.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/order_types.h"
#include "game/players/game_player.h"
#include "game/script/script_instance.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace ai_base_demo_test {

const int32_t kSaveTick = 450;
const int32_t kWallTick = 1200;
const int32_t kTicks = 1800;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000003.sav";

int RunChild(const std::string& env) { return ztest::RunSelf(env, "AIBaseDemo.Child"); }

CAIPlayer* ComputerOf(CPlayer* p) { return p ? dynamic_cast<CAIPlayer*>(p->GetBrain()) : nullptr; }

// Player 1 keeps only its units (a build robot and two tanks), gets a stock
// and its computer player is switched on.
CAIPlayer* StripBase(CWorld* world) {
  CPlayer* p = world->m_arrPlayers[1];
  CAIPlayer* ai = ComputerOf(p);
  if (!ai || !ai->m_pBase) return nullptr;
  std::vector<CActive*> buildings = p->m_arrBuildings;
  for (CActive* b : buildings) b->AddRef();
  for (CActive* b : buildings) {
    b->Remove(1);
    b->Release();
  }
  for (int32_t k = 0; k < 3; ++k) p->StoreResourceWithReserve(k, 5000);
  // The benchmark's mission decides the game after eight seconds; a base
  // takes longer, so the mission script stays out of this run.
  if (world->m_pScript) {
    CScriptInstance::Destroy(world->m_pScript);
    world->m_pScript = nullptr;
  }
  ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlPeaceWithAI);
  ai->SetEnabled(true);
  return ai;
}

// Standing buildings of a kind, and sites (kind-15 frames and robot orders).
int32_t CountKind(const CPlayer* p, int32_t kind) {
  int32_t n = 0;
  for (CActive* o : p->m_arrBuildings)
    if (const CBuilding* b = dynamic_cast<const CBuilding*>(o)) n += b->RecordKind() == kind ? 1 : 0;
  return n;
}

// The demo's building models as the program loads them: 3 x 3 cells with
// the ring around them as border (the headless test process has no model
// loader, and a building without footprint finds no room for its units).
const CModelDesc& BuildingModel() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.bNoFootprint = false;
    d.nHeight = 600;
    CFootprint& f = d.footprints[0];
    for (int8_t dy = -1; dy <= 1; ++dy)
      for (int8_t dx = -1; dx <= 1; ++dx) f.cells.push_back({dx, dy, 600});
    for (int8_t dy = -2; dy <= 2; ++dy)
      for (int8_t dx = -2; dx <= 2; ++dx)
        if (std::abs(dx) == 2 || std::abs(dy) == 2) f.border[0].push_back({dx, dy});
    f.border[1] = f.border[0];
    RotateFootprintQuadrants(&d);
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}

class AIBaseDemo : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    for (const char* file : {"powerplant.std", "powerhub.std", "hall.std", "wall.std", "wall_end.std",
                             "wall_straight.std", "wall_corner.std", "wall_tee.std", "wall_cross.std", "gate.std",
                             "garage.std", "bombpit.std"})
      HeadlessServices::AddModel(file, &BuildingModel());
  }
  void TearDown() override {
    HeadlessServices::ClearModels();
    DemoSavesTest::TearDown();
  }
};

// Runs only as the child of the test below ("save": from the start, saved
// at kSaveTick; "load": that save on to kTicks). Each writes "tick hash"
// lines; the save run ends with what the base holds.
TEST_F(AIBaseDemo, Child) {
  const char* mode = std::getenv("Z4410_AIBASE_MODE");
  const char* out = std::getenv("Z4410_AIBASE_OUT");
  const char* shared = std::getenv("Z4410_AIBASE_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the base builder's demo test";
  std::ofstream file(out);
  const bool load = std::string(mode) == "load";
  if (load) {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
  } else {
    StartDemo();
    ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
    ASSERT_NE(StripBase(CGame::m_arrWorlds[0]), nullptr);
  }
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  CPlayer* p = world->m_arrPlayers[1];
  CAIPlayer* ai = ComputerOf(p);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(ai->m_pBase, nullptr);
  int32_t worstBalance = INT32_MIN;
  while (CGame::m_nTick < kTicks) {
    CGame::Step();
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(world) << std::dec << '\n';
    // Once a plant stands the base never lacks a plant.
    if (CountKind(p, 1) > 0) worstBalance = std::max(worstBalance, ai->m_pBase->GetPowerBalance(0, false));
    // The computer player walls its base in (the loaded run as well): the
    // planned pieces become building orders the hashes carry.
    if (CGame::m_nTick == kWallTick) {
      ai->m_dwOptions |= eAIControlWalls;
      ai->m_pBase->BuildWall();
    }
    if (!load && CGame::m_nTick == kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Base", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  if (!load)
    file << "plants " << CountKind(p, 1) << " halls " << CountKind(p, 7) << " worst " << worstBalance << " issued "
         << GetAIBaseActivity().nOrdersIssued << " sources " << ai->m_pHarvest->m_arrSources.size() << " steps "
         << GetAIHarvestActivity().nSteps << " walls " << GetAIWallActivity().nPieces[1] << " rect "
         << ai->m_pBase->m_rcWall[2] - ai->m_pBase->m_rcWall[0] << " base " << ai->m_pBase->m_rcBase[0] << ' '
         << ai->m_pBase->m_rcBase[1] << ' ' << ai->m_pBase->m_rcBase[2] << ' ' << ai->m_pBase->m_rcBase[3]
         << " harvested "
         << p->m_arrStatistics[PLAYER_STAT_HARVESTED] + p->m_arrStatistics[PLAYER_STAT_HARVESTED + 1] +
                p->m_arrStatistics[PLAYER_STAT_HARVESTED + 2]
         << " harvesters " << ai->m_pHarvest->m_arrHarvesters.size() << '\n';
}

TEST_F(AIBaseDemo, BuildsABaseFromOneRobotWithTheSameHashesAfterASave) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/base.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_AIBASE_MODE=") + mode + " Z4410_AIBASE_OUT='" + out + "' Z4410_AIBASE_SAVE='" + save +
           "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("save", dir + "/b.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/c.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt"),
                                 c = ztest::ReadLines(dir + "/c.txt");
  ASSERT_EQ(a.size(), size_t(kTicks + 1));
  EXPECT_EQ(a, b);
  int32_t plants = 0, halls = 0, worst = 0, issued = 0, sources = 0, steps = 0, walls = 0, wallRect = 0;
  ASSERT_EQ(std::sscanf(a.back().c_str(), "plants %d halls %d worst %d issued %d sources %d steps %d walls %d rect %d",
                        &plants, &halls, &worst, &issued, &sources, &steps, &walls, &wallRect),
            8)
      << a.back();
  // The walls were planned and the base builder holds their rectangle.
  EXPECT_GT(walls, 0);
  EXPECT_GT(wallRect, 1);
  // The player harvests.
  const size_t at = a.back().find(" harvested ");
  ASSERT_NE(at, std::string::npos) << a.back();
  EXPECT_GT(std::atoi(a.back().c_str() + at + 11), 0) << a.back();
  // The harvest manager knows the level's deposits and runs its phase.
  EXPECT_GT(sources, 0);
  EXPECT_GT(steps, 0);
  EXPECT_GE(plants, 1);
  EXPECT_GE(halls, 1);
  EXPECT_LE(worst, 0);
  EXPECT_GE(issued, 2);
  ASSERT_EQ(c.size(), size_t(kTicks - kSaveTick));
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(c[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
}

// The place search on the real level: every template of the second player
// finds a place around its start, and each place passes the placement rules.
TEST_F(AIBaseDemo, PlaceSearchFindsPlacesOnTheDemoLevel) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  CAIPlayer* ai = StripBase(world);
  ASSERT_NE(ai, nullptr);
  ai->Start();
  CAIBaseBuilder* base = ai->m_pBase;
  int32_t tried = 0;
  for (int32_t t : {int32_t{AI_POWER_PLANT}, int32_t{AI_UNITS_FACTORY}, int32_t{AI_WALL}}) {
    CAIBuildPlace* place = base->GetPlace(t);
    ASSERT_NE(place, nullptr) << t;
    AIPlaceCandidate c;
    ASSERT_TRUE(base->FindPlaceForBuilding(place, &c)) << t;
    EXPECT_EQ(c.nType, t);
    EXPECT_TRUE(place->FitsAt(c.x, c.y, c.nDirection)) << t;
    int32_t sx = 0, sy = 0;
    world->GetStartingPoint(1, &sx, &sy);
    EXPECT_LE(AICellDistance(c.x, c.y, sx, sy), 8 + 4) << t;  // within the first search radius
    // A target far from the start moves the place there.
    place->SetTarget(sx - 6, sy + 6, 5, 255);
    AIPlaceCandidate near;
    ASSERT_TRUE(base->FindPlaceForBuilding(place, &near)) << t;
    EXPECT_LE(std::abs(near.x - (sx - 6)) + std::abs(near.y - (sy + 6)), 5) << t;
    place->ClearTarget();
    ++tried;
  }
  EXPECT_EQ(tried, 3);
}

// A building of player 1 of the given record at a cell, standing and whole.
CBuilding* PlaceBuilding(CWorld* world, CPlayer* p, const char* record, int32_t cx, int32_t cy) {
  CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(FindParamID(record), p, -1, 0));
  if (!b) return nullptr;
  b->m_nHP = b->GetMaxHP();
  const CPosition at{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                     static_cast<uint16_t>(std::max(world->GetHeight(cx * 256 + 128, cy * 256 + 128), 0))};
  b->CreatePosition(world, at, CDirection{}, 0, 0, 0);
  b->Release();
  return b;
}

// The South's soldiers go to its hall, never to its garage, however busy
// the hall is: the garage would queue them and never start them.
TEST_F(AIBaseDemo, ProductionGoesOnlyToAHallThatMakesTheProduct) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  CAIPlayer* ai = StripBase(world);
  ASSERT_NE(ai, nullptr);
  CPlayer* p = world->m_arrPlayers[1];
  ASSERT_EQ(p->m_pGamePlayer->m_nRace, 2);
  int32_t sx = 0, sy = 0;
  world->GetStartingPoint(1, &sx, &sy);
  CBuilding* hall = PlaceBuilding(world, p, "HallS", sx - 6, sy);
  CBuilding* garage = PlaceBuilding(world, p, "GarageS", sx + 6, sy);
  ASSERT_NE(hall, nullptr);
  ASSERT_NE(garage, nullptr);
  auto order = [&](const char* record) {
    CAIOrder* o = CAIOrder::Create(eCommandAddObjectToProduction, 11);
    o->m_ParamIDs[0] = FindParamID(record);
    o->m_nParam = -1;
    const bool queued = ai->QueueProduction(o);
    o->Release();
    return queued;
  };
  // The hall grows busier, yet the soldiers all go there; the tank takes
  // the least busy hall that makes vehicles.
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(order("SoldierS"));
  EXPECT_EQ(hall->m_arrProductionQueue.GetCount() + hall->m_arrInProduction.GetCount(), 3);
  EXPECT_EQ(garage->m_arrProductionQueue.GetCount() + garage->m_arrInProduction.GetCount(), 0);
  ASSERT_TRUE(order("TankS"));
  EXPECT_EQ(garage->m_arrProductionQueue.GetCount() + garage->m_arrInProduction.GetCount(), 1);
}

}  // namespace ai_base_demo_test
