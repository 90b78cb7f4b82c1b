// The base builder's rules: the building AI types, affordability, the power
// balance, the option gates, the order builders, the build place's target
// and the saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/players/game_player.h"
#include "game/buildings/buildings.h"
#include "game/buildings/copula.h"
#include "game/movement/unit_air.h"
#include "game/units/unit.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/script/compiled_script.h"
#include "tests/game/script_api/script_api_test_util.h"

using namespace playertest;

namespace ai_base_test {

constexpr uint32_t kVersion29 = 0x09025653;

class AIBaseTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
  }
  // Record 0 of a building table made of the given values.
  static void SetRecord(const char* name, const std::map<int32_t, int32_t>& values) {
    CParamRecord r;
    r.SetName(name);
    const int32_t last = values.empty() ? 0 : values.rbegin()->first;
    for (int32_t i = 0; i <= last; ++i) {
      auto it = values.find(i);
      r.AddInt(it == values.end() ? 0 : it->second);
    }
    *GetParamRecord(Id(name)) = r;
  }
  static uint64_t HashOf(const CAIBaseBuilder& b) {
    CStateHash h;
    b.HashState(h);
    return h.Value();
  }
};

}  // namespace ai_base_test

using ai_base_test::AIBaseTest;
using ai_base_test::kVersion29;

TEST_F(AIBaseTest, BuildingTypesFollowKindFlagsAndExplicitType) {
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> values;
    int32_t type;
  } cases[] = {
      {"site", {{0, 0x1025}, {67, 15}, {68, 0x1}}, 0},
      {"main base building", {{0, 0x1025}, {67, 7}, {68, 0x1}, {72, 0x1}}, 13},
      {"tower base", {{0, 0x1025}, {67, 1}, {68, 0x8}}, 14},
      {"explicit type", {{0, 0x1025}, {67, 7}, {73, 9}}, 9},
      {"armed kind 0", {{0, 0x1025}, {47, 1}}, 1},
      {"unarmed kind 0", {{0, 0x1025}}, 0},
      {"plant", {{0, 0x1025}, {67, 1}}, 15},
      {"hosted plant", {{0, 0x1025}, {67, 1}, {68, 0x40}}, 18},
      {"planes and infantry", {{0, 0x1025}, {67, 7}, {72, 0x6}}, 25},
      {"infantry and units", {{0, 0x1025}, {67, 7}, {72, 0x3}}, 24},
      {"units", {{0, 0x1025}, {67, 7}, {72, 0x20001}}, 23},
      {"no factory flags", {{0, 0x1025}, {67, 7}}, 0},
      {"refinery", {{0, 0x1025}, {67, 5}}, 19},
      {"landing zone", {{0, 0x1025}, {67, 5}, {68, 0x40}}, 20},
      {"research centre", {{0, 0x1025}, {67, 9}}, 22},
      {"wall", {{0, 0x1025}, {67, 11}}, 29},
      {"gate", {{0, 0x1025}, {67, 13}}, 30},
      {"armed laser post", {{0, 0x1025}, {67, 14}, {47, 2}}, 33},
      {"laser wall", {{0, 0x1025}, {67, 14}}, 32},
      {"wall cannon", {{0, 0x1025}, {67, 16}}, 31},
      {"teleport", {{0, 0x1025}, {67, 17}}, 27},
      {"unknown kind", {{0, 0x1025}, {67, 18}}, 0},
      {"a unit", {{0, 0x2025}, {67, 7}, {72, 0x1}}, 0},
  };
  for (const Case& c : cases) {
    SetRecord("Hall", c.values);
    EXPECT_EQ(GetBuildingAIType(Id("Hall")), c.type) << c.what;
  }
  EXPECT_EQ(GetBuildingAIType(0), 0);
  EXPECT_EQ(CAIBaseBuilder::GetFactoryTypeForUnit(ePlane | eTank), 25);
  EXPECT_EQ(CAIBaseBuilder::GetFactoryTypeForUnit(eInfantry), 24);
  EXPECT_EQ(CAIBaseBuilder::GetFactoryTypeForUnit(eTank), 23);
  EXPECT_EQ(CAIBaseBuilder::GetFactoryTypeForUnit(eSpecialWeapon), 35);
  EXPECT_EQ(CAIBaseBuilder::GetFactoryTypeForUnit(0), 0);
}

TEST_F(AIBaseTest, CanAffordWants350Or10RelaxedOnlyWithAWorkingEconomy) {
  struct Case {
    int32_t have[3], cost[3];
    bool relaxed;
    int32_t capacity;
    bool runningOut, affordable;
  } cases[] = {
      {{400, 400, 400}, {100, 0, 0}, false, 2, false, true},
      {{349, 400, 400}, {100, 0, 0}, false, 2, false, false},  // below 350 of a kind it spends
      {{0, 400, 400}, {0, 100, 0}, false, 2, false, true},     // a kind it does not spend may be empty
      {{400, 400, 400}, {500, 0, 0}, false, 2, false, false},  // strict: the cost itself
      {{400, 400, 400}, {500, 0, 0}, true, 2, false, true},    // relaxed: 10 is enough
      {{9, 400, 400}, {5, 0, 0}, true, 2, false, false},
      {{0, 0, 0}, {500, 500, 500}, false, 1, false, true},  // no working economy: the stand-in accepts
      {{0, 0, 0}, {500, 500, 500}, false, 2, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AICanAfford(c.have, c.cost, c.relaxed, c.capacity, c.runningOut), c.affordable)
        << c.have[0] << " " << c.cost[0] << " relaxed " << c.relaxed;
}

TEST_F(AIBaseTest, PowerBalanceCountsPlantsNeededTruncated) {
  EXPECT_EQ(AIPowerPlantsNeeded(250, 100, 100), 1);
  EXPECT_EQ(AIPowerPlantsNeeded(250, 100, 0), 1);  // a plant of unit 0 counts as 100
  EXPECT_EQ(AIPowerPlantsNeeded(50, 200, 100), -1);
  EXPECT_EQ(AIPowerPlantsNeeded(50, 100, 100), 0);
  // Through the builder: a plant template of 100 and a consumer using 250
  // while making 100; a queued plant order adds one plant of supply.
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  EXPECT_EQ(base->GetPowerBalance(0, false), INT32_MIN);  // no plant template
  SetRecord("Hall", {{0, 0x1025}, {67, 1}, {102, 100}});
  SetRecord("Tower", {{0, 0x1025}, {67, 9}, {102, 100}, {106, 250}});
  base->SetBuildingTemplate(Id("Hall"), 1);
  base->SetBuildingTemplate(Id("Tower"), 1);
  ASSERT_NE(base->GetPlace(AI_POWER_PLANT), nullptr);
  EXPECT_EQ(base->GetPowerBalance(Id("Tower"), false), 1);
  base->BuildType(AI_POWER_PLANT, true);
  EXPECT_EQ(base->GetPowerBalance(Id("Tower"), true), 0);
  EXPECT_EQ(base->GetPowerBalance(Id("Tower"), false), 1);
  // The template goes: its place with it.
  base->SetBuildingTemplate(Id("Hall"), 0);
  EXPECT_EQ(base->GetPlace(AI_POWER_PLANT), nullptr);
  base->SetBuildingTemplate(Id("Hall"), 0);  // nothing to release
}

TEST_F(AIBaseTest, OptionsGateTypesAndAQueuedOrderBlocksAllButPlants) {
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  struct Case {
    int32_t type;
    uint32_t needs;
  } cases[] = {{22, eAIControlBuildBase}, {21, eAIControlHarvest}, {15, eAIControlPower}, {35, eAIControlAttack},
               {25, eAIControlDefence},   {27, eAIControlTransport}, {1, eAIControlBuildBase}};
  for (const Case& c : cases) {
    ai->m_dwOptions = eAIControlOn | c.needs;
    EXPECT_TRUE(base->IsTypeAllowed(c.type)) << c.type;
    ai->m_dwOptions = kAIDefaultOptions & ~c.needs;
    EXPECT_FALSE(base->IsTypeAllowed(c.type)) << c.type;
  }
  ai->m_dwOptions = kAIDefaultOptions & ~static_cast<uint32_t>(eAIControlOn);
  EXPECT_FALSE(base->IsTypeAllowed(22));
  ai->m_dwOptions = kAIDefaultOptions;
  SetRecord("Hall", {{0, 0x1025}, {67, 1}});
  SetRecord("Tower", {{0, 0x1025}, {67, 7}, {72, 0x1}});
  base->SetBuildingTemplate(Id("Hall"), 1);
  base->SetBuildingTemplate(Id("Tower"), 1);
  EXPECT_TRUE(base->CanBuildType(AI_UNITS_FACTORY));
  EXPECT_FALSE(base->CanBuildType(AI_RESEARCH_CENTER));  // no template
  base->BuildType(AI_UNITS_FACTORY, false);
  base->BuildType(AI_POWER_PLANT, false);
  EXPECT_FALSE(base->CanBuildType(AI_UNITS_FACTORY));
  EXPECT_TRUE(base->CanBuildType(AI_POWER_PLANT));
  // Queued orders count as under way and as capacity.
  EXPECT_EQ(base->CountOfType(AI_UNITS_FACTORY, true, true), 1);
  EXPECT_EQ(base->CountOfType(AI_UNITS_FACTORY, true, false), 0);
  EXPECT_EQ(ai->GetQueue().At(0)->m_nPriority, 8);
}

TEST_F(AIBaseTest, OrderBuildersNeedATemplateAndCarryTheirPlace) {
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  base->BuildTypeNear(AI_POWER_PLANT, 10, 12, 1);
  base->BuildTypeAt(AI_WALL, 3, 4, 64, nullptr);
  EXPECT_EQ(ai->GetQueue().Size(), 0);
  SetRecord("Hall", {{0, 0x1025}, {67, 1}});
  SetRecord("Tower", {{0, 0x1025}, {67, 11}});
  base->SetBuildingTemplate(Id("Hall"), 1);
  base->SetBuildingTemplate(Id("Tower"), 1);
  base->BuildTypeNear(AI_POWER_PLANT, 10, 12, 1);
  base->BuildTypeAt(AI_WALL, 3, 4, 64, nullptr);
  ASSERT_EQ(ai->GetQueue().Size(), 2);
  const CAIOrder* near = ai->GetQueue().At(0);  // priority 14 before 11
  EXPECT_EQ(near->m_nKindKey, AI_POWER_PLANT);
  EXPECT_EQ(near->m_nValues[2], 10);
  EXPECT_EQ(near->m_nValues[3], 12);
  EXPECT_EQ(near->m_nParam, 3);  // the search radius is at least 3
  const CAIOrder* at = ai->GetQueue().At(1);
  EXPECT_EQ(at->m_nPriority, 11);  // a wall before any wall rectangle
  EXPECT_EQ(at->m_nValues[0], 3 * 256 + 128);
  EXPECT_EQ(at->m_nValues[1], 4 * 256 + 128);
  EXPECT_EQ(at->m_nValues[2], 64);
  EXPECT_EQ(at->m_ParamIDs[0], Id("Tower"));
  EXPECT_EQ(base->CountNear(AI_POWER_PLANT, 12, 12, 2), 1);
  EXPECT_EQ(base->CountNear(AI_POWER_PLANT, 14, 12, 2), 0);
}

TEST_F(AIBaseTest, BuildPlaceTargetAndCellDirections) {
  CAIBuildPlace place;
  EXPECT_EQ(place.DistanceToTarget(7, 9), 0);  // no target
  place.SetTarget(50, 60, 2, 255);
  EXPECT_EQ(place.m_nTargetRadius, 3);
  place.SetTarget(50, 60, 5, 255);
  EXPECT_EQ(place.DistanceToTarget(53, 62), 5);
  EXPECT_EQ(place.DistanceToTarget(53, 63), INT32_MAX);
  place.ClearTarget();
  EXPECT_FALSE(place.HasTarget());
  EXPECT_EQ(AICellDirection(5, 5, 5, 5), 0);
  EXPECT_EQ(AICellDirection(5, 5, 5, 4), 128);
  EXPECT_EQ(AICellDirection(5, 5, 4, 9), 192);
  EXPECT_EQ(AICellDirection(5, 5, 6, 1), 64);
  EXPECT_EQ(AICellDistance(0, 0, 3, 5), 6);
}

TEST_F(AIBaseTest, SavedFormKeepsPlacesRectanglesAndRefusesDamage) {
  RegisterObjectModelClasses();
  SetRecord("Hall", {{0, 0x1025}, {67, 1}});
  SetRecord("Tower", {{0, 0x1025}, {67, 11}});
  CAIBaseBuilder base;
  base.SetBuildingTemplate(Id("Hall"), 1);
  base.SetBuildingTemplate(Id("Tower"), 1);
  base.GetPlace(AI_WALL)->SetTarget(20, 21, 7, 64);
  base.m_rcBase[0] = 3, base.m_rcBase[2] = 9;
  base.m_rcWall[2] = 1;
  base.m_nTowerSpacing = 12;
  base.m_bWallPlanned = 1;
  base.m_arrReserved.push_back({4, 5, AI_UNITS_EXIT, nullptr});
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(&base);
    out->Close();
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  {
    objtest::Block in;
    in.Assign(bytes);
    auto reader = objtest::Reader(in, kVersion29);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    ASSERT_EQ(reader->m_State, STREAM_OK);
    auto* loaded = dynamic_cast<CAIBaseBuilder*>(back.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(HashOf(*loaded), HashOf(base));
    ASSERT_NE(loaded->GetPlace(AI_WALL), nullptr);
    EXPECT_EQ(loaded->GetPlace(AI_WALL)->m_nTargetDirection, 64);
    EXPECT_EQ(loaded->GetPlace(AI_POWER_PLANT)->m_nAIType, AI_POWER_PLANT);
    EXPECT_EQ(loaded->GetPlace(AI_UNITS_FACTORY), nullptr);
    EXPECT_EQ(loaded->m_nTowerSpacing, 12);
    reader->Close();
  }
  // Cuts, and a place saved under a type its template does not have.
  for (size_t length = 0; length + 1 < bytes.size(); length += 5) {
    objtest::Block in;
    in.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    auto reader = objtest::Reader(in, kVersion29);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    EXPECT_TRUE(!back || reader->m_State != STREAM_OK) << length;
    reader->Close();
  }
  SetRecord("Tower", {{0, 0x1025}, {67, 7}, {72, 1}});
  objtest::Block in;
  in.Assign(bytes);
  auto reader = objtest::Reader(in, kVersion29);
  std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
  EXPECT_NE(reader->m_State, STREAM_OK);
  reader->Close();
}

TEST_F(AIBaseTest, CapacityCountsFactoriesOnOrderAtPriority3AndMore) {
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  SetRecord("Hall", {{0, 0x1025}, {67, 7}, {72, 0x1}, {96, 3}});
  base->SetBuildingTemplate(Id("Hall"), 1);
  int32_t table[AI_BUILDING_TYPE_COUNT] = {};
  EXPECT_FALSE(base->CapacityTable(table, false));
  CAIOrder* low = CAIOrder::Create(eCommandPlayerBuildBuilding, 2);
  low->m_nKindKey = AI_UNITS_FACTORY;
  ai->AddAIOrder(low);
  low->Release();
  EXPECT_EQ(base->Capacity(AI_UNITS_FACTORY, false), 0);
  base->BuildType(AI_UNITS_FACTORY, false);
  EXPECT_EQ(base->Capacity(AI_UNITS_FACTORY, false), 3);
  EXPECT_TRUE(base->CapacityTable(table, false));
  EXPECT_EQ(table[AI_UNITS_FACTORY], 3);
  EXPECT_EQ(table[0], 3);
  // Nothing stands: nothing is free and no factory takes a tank.
  EXPECT_EQ(base->Capacity(AI_UNITS_FACTORY, true), 0);
  EXPECT_EQ(base->FindFactoryFor(Id("Tank")), nullptr);
}

TEST_F(AIBaseTest, EqualPlaceScoresKeepTheCellMetFirst) {
  // A 3 x 3 building on the flat test world; the target cell is taken, so
  // the best places keep a free cell between their footprint and it: three
  // cells above and three left of it score alike (same distance to the
  // target and from the start) and the one met first in ring order, above,
  // wins.
  static const CModelDesc model = [] {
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
  HeadlessServices::AddModel("box.std", &model);
  CParamRecord r;
  r.SetName("Hall");
  for (int32_t i = 0; i <= 67; ++i) {
    if (i == 1) r.AddString("box.std");
    else r.AddInt(i == 0 ? 0x1025 : i == 67 ? 1 : 0);
  }
  *GetParamRecord(Id("Hall")) = r;
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  base->SetBuildingTemplate(Id("Hall"), 1);
  CAIBuildPlace* plant = base->GetPlace(AI_POWER_PLANT);
  ASSERT_NE(plant, nullptr);
  int32_t sx = -1, sy = -1;
  m_World->GetStartingPoint(0, &sx, &sy);
  uint8_t* taken = m_World->OccupancyAt(32, 32);
  ASSERT_NE(taken, nullptr);
  *taken |= 1;
  plant->SetTarget(32, 32, 3, 255);
  AIPlaceCandidate c;
  const bool found = base->FindPlaceForBuilding(plant, &c);
  *taken &= static_cast<uint8_t>(~1u);
  HeadlessServices::ClearModels();
  ASSERT_TRUE(found);
  EXPECT_EQ(c.nType, AI_POWER_PLANT);
  // Above (32, 29) and left (29, 32) tie when the start lies on the
  // diagonal through the target's upper left.
  EXPECT_EQ(std::abs(c.x - 32) + std::abs(c.y - 32), 3) << c.x << "," << c.y << " start " << sx << "," << sy;
  if (sx - 32 == sy - 32 && sx < 32) {
    EXPECT_EQ(c.x, 32);
    EXPECT_EQ(c.y, 29);
  }
}

// The base builder's upkeep on standing buildings, in the buildings' test
// world: a queen race's transformable building becomes the type its
// neighbourhood lacks, a hovering frame lands near where it hovers, and a
// movable module flies over to the tower base carrying the most modules.
namespace ai_base_upkeep_test {

using buildtest::BuildingsTest;
using buildtest::LoadBuildingParameters;

class AIBaseUpkeepTest : public BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    InstallFlyingMovement();
    movetest::UseMovementControllers(movetest::kFlyingKinds);
  }
  // Player 1 with a computer brain that is off (the test calls the base
  // builder itself; the world's ticks carry out what it orders).
  CAIPlayer* Computer(uint32_t options) {
    m_Player = AddPlayer(1);
    delete m_Player->m_pAI;
    CAIPlayer* ai = new CAIPlayer();
    ai->CreateManagers(m_Player);
    m_Player->m_pAI = ai;
    ai->m_dwOptions = options;
    return ai;
  }
  CPlayer* m_Player = nullptr;
};

TEST_F(AIBaseUpkeepTest, AQueenRacesBuildingTransformsIntoTheTypeItsNeighbourhoodLacks) {
  const ParamID morph = buildtest::Id("Morph"), copula = buildtest::Id("Copula");
  LoadBuildingParameters({{"Alpha", {{0, 0}, {5, 0x8}, {12, 0}, {13, 2}}},
                          {"Morph", {{68, 0x400}}},
                          {"Morphed", {{0, 0x1025}, {7, 500}, {17, 4}, {128, static_cast<int32_t>(morph)},
                                       {129, static_cast<int32_t>(copula)}, {130, 7}}}});
  CAIPlayer* ai = Computer(eAIControlOn | eAIControlQueenType2);
  m_Player->m_pGamePlayer->m_AvailableBuildings.Insert(buildtest::Id("Morphed"));
  CBuilding* b = Place("Morph", m_Player, 20, 20);
  // Alone in its neighbourhood it stays as it is.
  const int32_t before = GetAIBaseActivity().nTransforms;
  EXPECT_FALSE(ai->m_pBase->TransformBuildings());
  Place("Plain", m_Player, 23, 20);
  // Without the option, or for a race that breeds no queens, nothing.
  ai->m_dwOptions = eAIControlOn;
  EXPECT_FALSE(ai->m_pBase->TransformBuildings());
  ai->m_dwOptions = eAIControlOn | eAIControlQueenType2;
  ASSERT_TRUE(ai->m_pBase->TransformBuildings());
  EXPECT_EQ(GetAIBaseActivity().nTransforms, before + 1);
  EXPECT_TRUE(b->m_nFlags & BUILDING_TRANSFORMING);
  ASSERT_EQ(m_Player->m_arrCopulas.size(), 1u);
  // A building in transformation is not settled: no second order.
  EXPECT_FALSE(ai->m_pBase->TransformBuildings());
  Tick(60);
  CBuilding* made = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, buildtest::Id("Morphed"));
}

TEST_F(AIBaseUpkeepTest, AHoveringFrameLandsNearWhereItHovers) {
  const int32_t frame = static_cast<int32_t>(buildtest::Id("Frame"));
  LoadBuildingParameters({{"Plain", {{69, frame}, {72, 0x8000}, {7, 200}}},
                          {"Frame", {{67, 15}, {119, 64}, {120, 16}, {7, 100}}}});
  CAIPlayer* ai = Computer(0);
  CBuilding* b = Place("Plain", m_Player, 20, 20);
  ASSERT_EQ(b->FlyToNewLocation(30 * 256 + 128, 20 * 256 + 128, 0), 1);
  ASSERT_EQ(m_Player->m_arrBuildingSites.size(), 1u);
  auto* f = dynamic_cast<CBuilding*>(m_Player->m_arrBuildingSites.back());
  ASSERT_NE(f, nullptr);
  f->AddRef();
  m_Held.push_back(f);
  // A frame on its way is left alone.
  for (int32_t t = 0; t < 400 && f->m_nState < 9; ++t) Tick();
  EXPECT_FALSE(ai->m_pBase->MoveFlyingBuildings());
  // Another building takes its target: it hovers.
  Place("Plain", m_Player, 30, 20);
  for (int32_t t = 0; t < 2000 && !f->IsInFlight(); ++t) Tick();
  ASSERT_TRUE(f->IsInFlight());
  const int32_t hx = f->CellX(), hy = f->CellY();
  const int32_t before = GetAIBaseActivity().nFlights;
  ASSERT_TRUE(ai->m_pBase->MoveFlyingBuildings());
  EXPECT_EQ(GetAIBaseActivity().nFlights, before + 1);
  // The order goes out at once and is carried out at the player's next
  // step: the frame brings the building down within 7 cells.
  m_Player->ExecutePendingCommands();
  EXPECT_FALSE(f->IsInFlight());
  for (int32_t i = 0; i < 2000 && !(b->m_nFlags & OBJ_ON_GRID); ++i) Tick();
  ASSERT_TRUE(b->m_nFlags & OBJ_ON_GRID);
  EXPECT_LE(std::max(std::abs(b->CellX() - hx), std::abs(b->CellY() - hy)), 7);
  EXPECT_FALSE(b->CellX() == 30 && b->CellY() == 20);
  EXPECT_TRUE(m_Player->m_arrBuildingSites.empty());
}

TEST_F(AIBaseUpkeepTest, AMovableModuleRegroupsOnTheTowerBaseWithTheMostModules) {
  const int32_t frame = static_cast<int32_t>(buildtest::Id("Frame"));
  // "Closer" is the movable module (flag 0x20, which also closes the stack
  // it tops) that may fly in its frame.
  LoadBuildingParameters({{"Host", {{68, 0x08}, {77, 6}, {80, 2}}},
                          {"Closer", {{68, 0x10 | 0x20 | 0x8000}, {69, frame}, {72, 0x8000}, {80, 2}, {119, 30},
                                      {120, 8}}},
                          {"Frame", {{67, 15}, {119, 64}, {120, 16}, {7, 100}}}});
  CAIPlayer* ai = Computer(eAIControlBuildBase);
  CBuilding* lone = Place("Host", m_Player, 20, 20);
  CBuilding* m = Place("Closer", m_Player, 20, 20);
  ASSERT_EQ(m->m_pHost, lone);
  CBuilding* full = Place("Host", m_Player, 30, 30);
  for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(Place("Module", m_Player, 30, 30)->m_pHost, full);
  // Without a tower-base template nothing moves; with two modules on the
  // other host (not more than 1 + 1) neither.
  EXPECT_FALSE(ai->m_pBase->RegroupModules());
  ai->m_pBase->SetBuildingTemplate(buildtest::Id("Host"), 1);
  ASSERT_NE(ai->m_pBase->GetPlace(AI_TOWER_BASE_BUILDING), nullptr);
  EXPECT_FALSE(ai->m_pBase->RegroupModules());
  ASSERT_EQ(Place("Module", m_Player, 30, 30)->m_pHost, full);
  const int32_t before = GetAIBaseActivity().nFlights;
  ASSERT_TRUE(ai->m_pBase->RegroupModules());
  EXPECT_EQ(GetAIBaseActivity().nFlights, before + 1);
  m_Player->ExecutePendingCommands();
  for (int32_t i = 0; i < 600 && m->m_pHost != full; ++i) Tick();
  EXPECT_EQ(m->m_pHost, full);
  EXPECT_EQ(full->m_arrAttached.GetSize(), 4);
  EXPECT_EQ(lone->m_arrAttached.GetSize(), 0);
}

// A queen race's platoons: the queens' platoon carries out the
// transformation orders handed to it one member at a time, clones its
// queens while it has orders or room, keeps its last breeder, and the
// production step hands a platoon's missing units to the queens' platoon.
class AIQueenPlatoonTest : public AIBaseUpkeepTest {
 public:
  void SetUp() override {
    AIBaseUpkeepTest::SetUp();
    const ParamID tank = buildtest::Id("Tank");
    // "Tank" is the queen (flags 0x10 and transformable 0x20, a store of
    // 10); "Twin" comes from a tank, three at a time.
    LoadBuildingParameters({{"Alpha", {{0, 0}, {5, 0x8}, {12, 0}, {13, 2}}},
                            {"Tank", {{67, 0x30}, {83, 10}, {91, 5}, {93, static_cast<int32_t>(buildtest::Id("Copula"))}}},
                            {"Twin", {{67, 0x20}, {89, static_cast<int32_t>(tank)}, {90, 3}, {92, 4}, {47, 1}}}});
    scriptapitest::Lib();
    // Orders 40 and 41 stay running, as a unit's script keeps them while
    // the copula works.
    m_Module = scripttest::CompileModule("entry 40 Clone(int order) { return 1; }\n"
                                         "entry 41 Transform(int order, int target) { return 1; }\n",
                                         ZscDefaultLibrary());
    ASSERT_NE(m_Module, nullptr);
  }
  void TearDown() override {
    AIBaseUpkeepTest::TearDown();
    if (m_Module) CScriptModule::Release(m_Module);
  }
  // A tank of the player with a full store, running the script.
  CUnit* Queen(int32_t cx, int32_t cy) {
    CUnit* u = buildtest::PlaceFullUnit(m_World.get(), m_Player, buildtest::Id("Tank"), cx, cy);
    EXPECT_NE(u, nullptr);
    if (!u) return nullptr;
    m_Held.push_back(u);
    u->SetScript(m_Module);
    u->m_nCarriedResources = 10;
    return u;
  }
  // The unit's order of the type (running, or in the list it runs), or null.
  static const CCommand* OrderOf(const CActive* u, int32_t command) {
    if (u->m_pCommand && u->m_pCommand->m_nType == command) return u->m_pCommand;
    for (int32_t i = 0; i < u->m_Commands.GetSize(); ++i)
      if (u->m_Commands[i]->m_nType == command) return u->m_Commands[i];
    return nullptr;
  }
  static bool Runs(const CActive* u, int32_t command, int32_t platoon) {
    return AIHasCommand(u, command, platoon) && OrderOf(u, command);
  }
  CScriptModule* m_Module = nullptr;
};

TEST_F(AIQueenPlatoonTest, QueensTransformOneAtATimeCloneAndKeepTheirLastBreeder) {
  CAIPlayer* ai = Computer(eAIControlOn);
  CAIPlatoonCommander* c = ai->m_pCommander;
  std::vector<CUnit*> queens;
  for (int32_t i = 0; i < 4; ++i) queens.push_back(Queen(20 + 2 * i, 20));
  ASSERT_EQ(c->m_arrPlatoons.size(), 1u);
  CAIPlatoon* q = c->m_arrPlatoons[0];
  ASSERT_TRUE(q->m_dwKinds & eQueen);
  ASSERT_EQ(q->MemberCount(), 4);
  EXPECT_EQ(q->m_DefaultUnit, buildtest::Id("Tank"));
  CAIPlatoon* r = c->BuildPlatoon(0, 0, false);
  ASSERT_NE(r, nullptr);
  auto hand = [&](int32_t priority, int32_t size) {
    CAIOrder* o = CAIOrder::Create(eCommandTransformUnit, priority);
    o->m_ParamIDs[0] = buildtest::Id("Twin");
    o->m_nValues[0] = static_cast<uint16_t>(size);
    o->m_nValues[3] = static_cast<uint16_t>(r->GetID());
    q->SetCommand(o, 0, 0, 0);
    o->Release();
  };
  // Priority 16 goes at once; 12 waits for 20 breeders while the platoon
  // has room (4 idle queens).
  hand(12, 1);
  hand(16, 3);
  ASSERT_EQ(q->m_arrPlatoonCommands.size(), 2u);
  EXPECT_EQ(q->m_arrPlatoonCommands[0]->m_nPriority, 16);
  const int32_t clones = GetAIArmyActivity().nClones;
  // Three steps, one transformation each; the others clone meanwhile (their
  // clones end before the next step).
  for (int32_t step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    q->ExecutePlatoonCommands();
    for (int32_t i = 0; i <= step; ++i) {
      EXPECT_TRUE(Runs(queens[size_t(i)], eCommandTransformUnit, r->GetID())) << i;
      const CCommand* o = OrderOf(queens[size_t(i)], eCommandTransformUnit);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->m_ParamIDs[0], buildtest::Id("Twin"));
    }
    for (size_t i = size_t(step) + 1; i < queens.size(); ++i) {
      EXPECT_TRUE(Runs(queens[i], eCommandCloneUnit, q->GetID())) << i;
      queens[i]->EndAllCommands();
    }
    ASSERT_EQ(q->m_arrPlatoonCommands.size(), step < 2 ? 2u : 1u);
  }
  EXPECT_EQ(GetAIArmyActivity().nClones, clones + 3 + 2 + 1);
  EXPECT_EQ(q->m_arrPlatoonCommands[0]->m_nPriority, 12);
  // The last idle queen is the platoon's last breeder: even an urgent order
  // leaves it be.
  hand(20, 1);
  q->ExecutePlatoonCommands();
  EXPECT_FALSE(AIHasCommand(queens[3], eCommandTransformUnit, -1));
  EXPECT_EQ(q->m_arrPlatoonCommands.size(), 2u);
  // A queen with an empty store neither transforms nor clones.
  queens[3]->EndAllCommands();
  queens[3]->m_nCarriedResources = 0;
  EXPECT_EQ(q->PickMemberFor(buildtest::Id("Twin")), nullptr);
}

TEST_F(AIQueenPlatoonTest, ProductionHandsMissingUnitsToTheQueensOnce) {
  CAIPlayer* ai = Computer(eAIControlOn | eAIControlAttack);
  CAIPlatoonCommander* c = ai->m_pCommander;
  c->AddAvailableType(buildtest::Id("Tank"));
  c->AddAvailableType(buildtest::Id("Twin"));
  // Without queens the platoon can get nothing.
  CAIPlatoon* lone = c->BuildPlatoon(0, 0, false);
  lone->m_DefaultUnit = buildtest::Id("Twin");
  c->StepQueenProduction();
  EXPECT_TRUE(lone->m_dwFlags & eIsBuildFinished);
  c->RemovePlatoon(lone);
  Queen(20, 20);
  CAIPlatoon* q = c->GetAIPlatoonByType(eQueen, 0, buildtest::Id("Tank"), -1, false, true);
  ASSERT_NE(q, nullptr);
  CAIPlatoon* p = c->BuildPlatoon(0, 0, false);
  p->m_DefaultUnit = buildtest::Id("Twin");
  c->StepQueenProduction();
  ASSERT_EQ(q->m_arrPlatoonCommands.size(), 1u);
  const CAIOrder* o = q->m_arrPlatoonCommands[0];
  EXPECT_EQ(o->m_nType, eCommandTransformUnit);
  EXPECT_EQ(o->m_ParamIDs[0], buildtest::Id("Twin"));
  EXPECT_EQ(o->m_ParamIDs[1], buildtest::Id("Tank"));
  EXPECT_EQ(o->m_nValues[3], p->GetID());
  EXPECT_EQ(o->m_nPriority, 11);
  // One transformation gives three: the order asks for the missing units
  // over three.
  EXPECT_EQ(o->m_nValues[0], std::max(1, p->WantedSize() / 3));
  // The queens' promise counts as production pending: no second order.
  EXPECT_GT(ai->CountProductionOrders(p->GetID(), 0, true), 0);
  c->StepQueenProduction();
  EXPECT_EQ(q->m_arrPlatoonCommands.size(), 1u);
  // The queen platoon is one step from a twin, the twin's platoon's type
  // one transformation from its queen.
  EXPECT_EQ(c->GetQueenDistance(buildtest::Id("Tank")), 1);
  EXPECT_EQ(c->GetQueenDistance(buildtest::Id("Twin")), 1);
}

// A queen race that holds no queen has its halls make the first ones, once
// an offence platoon is full and a hall stands: a queen platoon of the queen
// type that comes from no other, which production fills from a hall.
TEST_F(AIQueenPlatoonTest, ARaceWithoutQueensHasItsHallsMakeTheFirstOnes) {
  CAIPlayer* ai = Computer(eAIControlOn | eAIControlAttack);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CGamePlayer* gp = m_Player->m_pGamePlayer;
  ASSERT_NE(gp, nullptr);
  const ParamID tank = buildtest::Id("Tank"), twin = buildtest::Id("Twin");
  for (ParamID t : {twin, tank})
    if (CGamePlayer::FindIndexByType(gp->m_AvailableUnits, t) < 0) gp->m_AvailableUnits.Insert(t);
  auto queens = [&] {
    std::vector<CAIPlatoon*> found;
    for (CAIPlatoon* p : c->m_arrPlatoons)
      if (p->m_dwKinds & eQueen) found.push_back(p);
    return found;
  };
  c->StepStandingPlatoons();
  EXPECT_TRUE(queens().empty());
  CAIPlatoon* offence = c->BuildPlatoon(eUseOffense, 0, false);
  offence->m_dwFlags |= eIsBuildFinished;
  // Not without a hall to make them in.
  c->StepStandingPlatoons();
  EXPECT_TRUE(queens().empty());
  ASSERT_NE(Place("Hall", m_Player, 30, 30), nullptr);
  c->StepStandingPlatoons();
  c->StepStandingPlatoons();
  ASSERT_EQ(queens().size(), 1u);
  CAIPlatoon* q = queens()[0];
  EXPECT_EQ(q->m_DefaultUnit, tank);
  EXPECT_EQ(q->m_nTemplNum, -1);
  int32_t freeCap[AI_BUILDING_TYPE_COUNT] = {}, total[AI_BUILDING_TYPE_COUNT] = {};
  freeCap[AI_UNITS_FACTORY] = total[AI_UNITS_FACTORY] = 2;
  c->StepUnitProduction(freeCap, total);
  EXPECT_EQ(ai->CountProductionOrders(q->GetID(), AI_UNITS_FACTORY, false), q->WantedSize());
  for (int32_t i = 0; i < ai->GetQueue().Size(); ++i) {
    const CAIOrder* o = ai->GetQueue().At(i);
    if (o->m_nValues[3] != q->GetID()) continue;
    EXPECT_EQ(o->m_nType, eCommandAddObjectToProduction);
    EXPECT_EQ(o->m_ParamIDs[0], tank);
  }
  // A queen of the player's own keeps the race from founding another.
  c->RemovePlatoon(q);
  Queen(20, 20);
  ASSERT_EQ(queens().size(), 1u);
  const ParamID bred = queens()[0]->m_DefaultUnit;
  c->StepStandingPlatoons();
  ASSERT_EQ(queens().size(), 1u);
  EXPECT_EQ(queens()[0]->m_DefaultUnit, bred);
}

// Plug-in power modules: "Socketed" is a power hub (a 2 x 2 plant with a
// socket on its east side), "Plugged" a power cell whose plug (west side)
// fits only a host of the hub's table (flag 0x40, value 71). The cell is
// the player's power module (AI type 18); its needed building is its
// host's type, and its order goes to the hub it plugs into.
class AIBasePlugTest : public AIBaseUpkeepTest {
 public:
  void SetUp() override {
    AIBaseUpkeepTest::SetUp();
    LoadBuildingParameters({{"Socketed", {{67, 1}, {102, 60}, {103, 10}}},
                            {"Plugged", {{67, 1}, {68, 0x40}, {71, static_cast<int32_t>(buildtest::Id("Socketed"))},
                                         {102, 60}}}});
    m_AI = Computer(eAIControlOn | eAIControlBuildBase | eAIControlPower);
    m_Player->m_pGamePlayer->m_AvailableBuildings.Clear();
    for (const char* name : {"Socketed", "Plugged"})
      m_Player->m_pGamePlayer->m_AvailableBuildings.Insert(buildtest::Id(name));
    m_AI->m_pBase->RefreshTemplates();
    m_Cell = m_AI->m_pBase->GetPlace(AI_POWER_ACCELERATOR);
  }
  // A fresh building order for the cell without a place, as the power
  // step queues it.
  CAIOrder* CellOrder() {
    CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 14);
    o->m_nKindKey = AI_POWER_ACCELERATOR;
    o->m_ParamIDs[0] = buildtest::Id("Plugged");
    return o;
  }
  int32_t Queued(int32_t type) const { return m_AI->CountOrders(eCommandPlayerBuildBuilding, type, 0, INT32_MIN); }
  CAIPlayer* m_AI = nullptr;
  CAIBuildPlace* m_Cell = nullptr;
};

TEST_F(AIBasePlugTest, EachAvailableTemplateReplacesTheOneOfItsTypeBeforeIt) {
  CAIBaseBuilder* base = m_AI->m_pBase;
  ASSERT_NE(base->GetPlace(AI_POWER_PLANT), nullptr);
  EXPECT_EQ(base->GetPlace(AI_POWER_PLANT)->m_nParamID, buildtest::Id("Socketed"));
  // "Plant" comes after the hub in the player's list: it is the plant the
  // player builds now; without it the hub is again.
  m_Player->m_pGamePlayer->m_AvailableBuildings.Insert(buildtest::Id("Plant"));
  base->RefreshTemplates();
  EXPECT_EQ(base->GetPlace(AI_POWER_PLANT)->m_nParamID, buildtest::Id("Plant"));
  m_Player->m_pGamePlayer->m_AvailableBuildings.Remove(buildtest::Id("Plant"));
  base->RefreshTemplates();
  EXPECT_EQ(base->GetPlace(AI_POWER_PLANT)->m_nParamID, buildtest::Id("Socketed"));
}

TEST_F(AIBasePlugTest, ACellWaitsForAHubThenIsRaisedPluggedIntoItsFreeSocket) {
  CAIBaseBuilder* base = m_AI->m_pBase;
  ASSERT_NE(m_Cell, nullptr);
  ASSERT_NE(base->GetPlace(AI_POWER_PLANT), nullptr);
  EXPECT_EQ(base->GetPlace(AI_POWER_PLANT)->m_nParamID, buildtest::Id("Socketed"));
  EXPECT_EQ(CAIBaseBuilder::HostTypeOf(m_Cell), AI_POWER_PLANT);
  // No hub: the cell needs one, which is ordered once while the cell's
  // order waits.
  EXPECT_EQ(base->GetNeededBuilding(m_Cell), AI_POWER_PLANT);
  CAIOrder* o = CellOrder();
  EXPECT_FALSE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_FALSE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(Queued(AI_POWER_PLANT), 1);
  // The hub stands: its socket is an attachment slot, and the cell's place
  // is the cell whose plug meets it, the order given to the hub.
  CBuilding* hub = Place("Socketed", m_Player, 20, 20);
  ASSERT_EQ(base->m_arrSlots.size(), 1u);
  EXPECT_EQ(base->m_arrSlots[0].pHost, hub);
  EXPECT_EQ(base->GetNeededBuilding(m_Cell), 0);
  AIPlaceCandidate c;
  ASSERT_TRUE(base->NextPlace(m_Cell, &c));
  EXPECT_EQ(c.pHost, hub);
  EXPECT_EQ(c.nType, AI_POWER_ACCELERATOR);
  // One slot only: the walk ends after it.
  AIPlaceCandidate next = c;
  EXPECT_FALSE(base->NextPlace(m_Cell, &next));
  ASSERT_TRUE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(o->m_pTarget, hub);
  EXPECT_EQ(o->m_nValues[0] >> 8, c.x);
  EXPECT_EQ(o->m_nValues[1] >> 8, c.y);
  o->Release();
  m_Player->ExecutePendingCommands();
  CBuilding* cell = FindBuildingOnCell(m_World.get(), c.x, c.y);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->m_nParamID, buildtest::Id("Plugged"));
  EXPECT_EQ(cell->m_pHost, hub);
  // The socket is taken: no free slot is left, so the next cell needs
  // another hub, and its order waits without placing anything.
  EXPECT_EQ(base->GetNeededBuilding(m_Cell), AI_POWER_PLANT);
  AIPlaceCandidate none;
  EXPECT_FALSE(base->NextPlace(m_Cell, &none));
  CAIOrder* second = CellOrder();
  const size_t buildings = m_Player->m_arrBuildings.size();
  EXPECT_FALSE(base->ExecuteBuildOrder(second, nullptr));
  second->Release();
  m_Player->ExecutePendingCommands();
  EXPECT_EQ(m_Player->m_arrBuildings.size(), buildings);
}

TEST_F(AIBasePlugTest, TheSlotWalkTakesTheHostsItsFlagsAllow) {
  CAIBaseBuilder* base = m_AI->m_pBase;
  ASSERT_NE(m_Cell, nullptr);
  CBuilding* hub = Place("Socketed", m_Player, 20, 20);
  ASSERT_EQ(base->m_arrSlots.size(), 1u);
  const int32_t hubId = static_cast<int32_t>(buildtest::Id("Socketed"));
  const int32_t plainId = static_cast<int32_t>(buildtest::Id("Plain"));
  // The cell's record with other flags and host table (the place object
  // reads its record's values as they are now).
  auto rewrite = [](int32_t flags, int32_t host) {
    CParamRecord* old = GetParamRecord(buildtest::Id("Plugged"));
    CParamRecord r;
    r.SetName(old->GetName());
    for (int32_t i = 0; i < old->GetValueCount(); ++i) {
      if (old->IsString(i)) r.AddString(old->GetString(i));
      else r.AddInt(i == 68 ? flags : i == 71 ? host : old->GetInt(i));
    }
    *old = r;
  };
  const struct {
    int32_t flags, host;
    bool found;
    const char* what;
  } cases[] = {
      {0x40, hubId, true, "a plug-in building of the hub's table"},
      {0x40, plainId, false, "a plug-in building of another table"},
      {0x4, 0, true, "a slot building without host table takes any host"},
      {0x40 | 0x2000, hubId, false, "a building without plug"},
      {0, hubId, false, "a free-standing building walks no slot"},
  };
  for (const auto& k : cases) {
    rewrite(k.flags, k.host);
    AIPlaceCandidate c;
    EXPECT_EQ(base->NextSlotPlace(m_Cell, &c, nullptr), k.found) << k.what;
    if (k.found) {
      EXPECT_EQ(c.pHost, hub) << k.what;
    }
  }
  // A slot of another host than the one asked for is not taken.
  rewrite(0x40, hubId);
  CBuilding* other = Place("Socketed", m_Player, 30, 20);
  ASSERT_EQ(base->m_arrSlots.size(), 2u);
  AIPlaceCandidate c;
  ASSERT_TRUE(base->NextPlace(m_Cell, &c, hub));
  EXPECT_EQ(c.pHost, hub);
  EXPECT_FALSE(base->NextPlace(m_Cell, &c, hub));
  // Without a host the walk goes from the last slot down: the second hub's
  // first.
  AIPlaceCandidate any;
  ASSERT_TRUE(base->NextPlace(m_Cell, &any));
  EXPECT_EQ(any.pHost, other);
  ASSERT_TRUE(base->NextPlace(m_Cell, &any));
  EXPECT_EQ(any.pHost, hub);
}

TEST_F(AIBasePlugTest, ACellWhoseHubIsLostIsNotRaised) {
  CAIBaseBuilder* base = m_AI->m_pBase;
  ASSERT_NE(m_Cell, nullptr);
  CBuilding* hub = Place("Socketed", m_Player, 20, 20);
  AIPlaceCandidate c;
  ASSERT_TRUE(base->NextPlace(m_Cell, &c));
  // A positioned order (a rebuild or a slot order) whose host is lost
  // first needs a hub again; once one stands elsewhere, the place it names
  // no longer fits and the order is dropped.
  base->BuildTypeAt(AI_POWER_ACCELERATOR, c.x, c.y, c.nDirection, hub);
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  CAIOrder* at = m_AI->GetQueue().At(0);
  // The order issued to the hub before it went raises nothing either.
  CAIOrder* issued = CellOrder();
  ASSERT_TRUE(base->ExecuteBuildOrder(issued, nullptr));
  issued->Release();
  hub->AddRef();
  hub->Remove(1);
  EXPECT_TRUE(base->m_arrSlots.empty());
  m_Player->ExecutePendingCommands();
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), c.x, c.y), nullptr);
  EXPECT_TRUE(m_Player->m_arrBuildings.empty());
  EXPECT_EQ(base->GetNeededBuilding(m_Cell), AI_POWER_PLANT);
  EXPECT_FALSE(base->ExecuteBuildOrder(at, nullptr));
  EXPECT_EQ(Queued(AI_POWER_PLANT), 1);
  CBuilding* other = Place("Socketed", m_Player, 40, 40);
  ASSERT_EQ(base->m_arrSlots.size(), 1u);
  EXPECT_EQ(base->m_arrSlots[0].pHost, other);
  const int32_t dropped = GetAIBaseActivity().nOrdersDropped;
  EXPECT_TRUE(base->ExecuteBuildOrder(at, nullptr));
  EXPECT_EQ(GetAIBaseActivity().nOrdersDropped, dropped + 1);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), c.x, c.y), nullptr);
  hub->Release();
}

// Connectors and plug-in defences: a research centre that plugs into a
// socket ("Plugged", kind 9, flag 0x4), the connector that passes a socket
// on, and a main building with one socket as their host.
class AIBaseConnectorTest : public AIBaseUpkeepTest {
 public:
  void Load(int32_t connectorType, const buildtest::Values& plugged) {
    buildtest::Values p = {{67, 9}, {68, 0x4}};
    for (const auto& [k, v] : plugged) p[k] = v;
    LoadBuildingParameters(
        {{"Socketed", {{68, 0x1}}}, {"Plugged", p}, {"Connector", {{68, 0x4}, {73, connectorType}}}});
    m_AI = Computer(eAIControlOn | eAIControlBuildBase);
    m_Player->m_pGamePlayer->m_AvailableBuildings.Clear();
    for (const char* name : {"Socketed", "Plugged", "Connector"})
      m_Player->m_pGamePlayer->m_AvailableBuildings.Insert(buildtest::Id(name));
    m_AI->m_pBase->RefreshTemplates();
    m_Host = Place("Socketed", m_Player, 20, 20);
    ASSERT_EQ(m_AI->m_pBase->m_arrSlots.size(), 1u);
    m_Slot = m_AI->m_pBase->m_arrSlots[0];
  }
  CAIPlayer* m_AI = nullptr;
  CBuilding* m_Host = nullptr;
  AIAttachSlot m_Slot;
};

TEST_F(AIBaseConnectorTest, AConnectorLeadsThePlaceToASocketBeyondItsTarget) {
  Load(AI_MULTI_CONNECTOR, {});
  CAIBaseBuilder* base = m_AI->m_pBase;
  CAIBuildPlace* lab = base->GetPlace(AI_RESEARCH_CENTER);
  ASSERT_NE(lab, nullptr);
  ASSERT_NE(base->GetPlace(AI_MULTI_CONNECTOR), nullptr);
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  // With the host's own socket in reach the place goes there alone.
  AIPlaceCandidate c;
  ASSERT_TRUE(base->SearchSlotLayout(lab, &c, true));
  EXPECT_EQ(c.nType, AI_RESEARCH_CENTER);
  EXPECT_EQ(c.pHost, m_Host);
  // A target one step beyond the socket's reach: only a connector on the
  // socket brings its own socket near enough; the connector is the first
  // element, and the search takes its socket back.
  lab->SetTarget(m_Slot.outerX + 4 * sx, m_Slot.outerY + 4 * sy, 3, 255);
  AIPlaceCandidate via;
  ASSERT_TRUE(base->SearchSlotLayout(lab, &via, true));
  EXPECT_EQ(via.nType, AI_MULTI_CONNECTOR);
  EXPECT_EQ(via.x, m_Slot.outerX);
  EXPECT_EQ(via.y, m_Slot.outerY);
  EXPECT_EQ(via.pHost, m_Host);
  EXPECT_EQ(base->m_arrSlots.size(), 1u);
  AIPlaceCandidate none;
  EXPECT_FALSE(base->SearchSlotLayout(lab, &none, false));
  lab->ClearTarget();
  // The order with that target builds the connector first and waits;
  // from its third attempt on no connector is tried: it waits while the
  // connector is on its way and is dropped once none is.
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 14);
  o->m_nKindKey = AI_RESEARCH_CENTER;
  o->m_nValues[2] = static_cast<uint16_t>(m_Slot.outerX + 4 * sx);
  o->m_nValues[3] = static_cast<uint16_t>(m_Slot.outerY + 4 * sy);
  o->m_nParam = 3;
  EXPECT_EQ(base->GetNeededBuilding(lab), 0);
  EXPECT_FALSE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(m_AI->CountOrders(eCommandPlayerBuildBuilding, AI_MULTI_CONNECTOR, 0, INT32_MIN), 1);
  EXPECT_EQ(o->m_nAttempts, 1);
  o->m_nAttempts = 2;
  EXPECT_FALSE(base->ExecuteBuildOrder(o, nullptr));
  m_AI->GetQueue().RemoveAt(0);
  EXPECT_TRUE(base->ExecuteBuildOrder(o, nullptr));
  // The connector stands where the search put it: its socket is a slot,
  // and the place goes there directly.
  CBuilding* connector = Place("Connector", m_Player, via.x, via.y, via.nDirection);
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->m_pHost, m_Host);
  ASSERT_EQ(base->m_arrSlots.size(), 2u);
  lab->SetTarget(m_Slot.outerX + 4 * sx, m_Slot.outerY + 4 * sy, 3, 255);
  AIPlaceCandidate on;
  ASSERT_TRUE(base->SearchSlotLayout(lab, &on, true));
  EXPECT_EQ(on.nType, AI_RESEARCH_CENTER);
  EXPECT_EQ(on.pHost, connector);
  o->Release();
}

TEST_F(AIBaseConnectorTest, ASingleConnectorOnlyBridgesAOneCellGap) {
  Load(AI_SINGLE_CONNECTOR, {});
  CAIBaseBuilder* base = m_AI->m_pBase;
  CAIBuildPlace* lab = base->GetPlace(AI_RESEARCH_CENTER);
  ASSERT_NE(lab, nullptr);
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  lab->SetTarget(m_Slot.outerX + 4 * sx, m_Slot.outerY + 4 * sy, 3, 255);
  AIPlaceCandidate c;
  EXPECT_FALSE(base->SearchSlotLayout(lab, &c, true)) << "open ground on both sides";
  // Buildings on both sides of the socket's outer cell: the gap between
  // them takes the single connector.
  Place("Plain", m_Player, m_Slot.outerX + sy, m_Slot.outerY + sx);
  EXPECT_FALSE(base->SearchSlotLayout(lab, &c, true)) << "one side open";
  Place("Plain", m_Player, m_Slot.outerX - sy, m_Slot.outerY - sx);
  ASSERT_TRUE(base->SearchSlotLayout(lab, &c, true));
  EXPECT_EQ(c.nType, AI_SINGLE_CONNECTOR);
  EXPECT_EQ(c.x, m_Slot.outerX);
  EXPECT_EQ(c.y, m_Slot.outerY);
}

TEST_F(AIBaseConnectorTest, APlugInDefenceGoesOnAFreeSocketOfASettledHost) {
  // The plug-in building as a defence tower (value 73 1).
  Load(AI_MULTI_CONNECTOR, {{67, 0}, {73, 1}});
  CAIBaseBuilder* base = m_AI->m_pBase;
  ASSERT_NE(base->GetPlace(1), nullptr);
  // Outer defences only go where the enemies are nearer than from the
  // base: with no enemy no slot is.
  EXPECT_FALSE(base->PlaceDefence(1, 5, true));
  ASSERT_TRUE(base->PlaceDefence(1, 5, false));
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  CAIOrder* at = m_AI->GetQueue().At(0);
  EXPECT_EQ(at->m_nKindKey, 1);
  EXPECT_EQ(at->m_pTarget, m_Host);
  CAIBuildPlace* tower = base->GetPlace(1);
  int32_t ox = 0, oy = 0;
  tower->PlugOuterCell(at->m_nValues[0] >> 8, at->m_nValues[1] >> 8, static_cast<uint8_t>(at->m_nValues[2]), &ox, &oy);
  EXPECT_EQ(ox, m_Slot.innerX);
  EXPECT_EQ(oy, m_Slot.innerY);
  // The socket taken, nothing is left for another.
  m_AI->GetQueue().RemoveAt(0);
  Place("Plain", m_Player, m_Slot.outerX, m_Slot.outerY);
  EXPECT_FALSE(base->PlaceDefence(1, 5, false));
}

// A tower 4 cells behind the host's socket: with spacing 5 the socket is
// too near it, a connector's socket one step further out is not.
TEST_F(AIBaseConnectorTest, ADefenceWithNoSocketInReachGoesOnAConnectorItOrdersFirst) {
  Load(AI_MULTI_CONNECTOR, {{67, 0}, {73, 1}});
  CAIBaseBuilder* base = m_AI->m_pBase;
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  Place("Plugged", m_Player, m_Slot.outerX - 4 * sx, m_Slot.outerY - 4 * sy);
  // No socket takes the tower, so the defence places nothing; the
  // connector comes from the extension, which the builder tries once no
  // defence went anywhere.
  EXPECT_FALSE(base->PlaceDefence(1, 5, false));
  EXPECT_EQ(m_AI->GetQueue().Size(), 0);
  ASSERT_TRUE(base->ExtendForDefence(1, 5));
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  CAIOrder* at = m_AI->GetQueue().At(0);
  EXPECT_EQ(at->m_nKindKey, AI_MULTI_CONNECTOR);
  EXPECT_EQ(at->m_pTarget, m_Host);
  const int32_t cx = at->m_nValues[0] >> 8, cy = at->m_nValues[1] >> 8;
  const uint8_t direction = static_cast<uint8_t>(at->m_nValues[2]);
  EXPECT_EQ(cx, m_Slot.outerX);
  EXPECT_EQ(cy, m_Slot.outerY);
  EXPECT_EQ(base->m_arrSlots.size(), 1u) << "the connector's socket is taken back";
  // One connector at a time.
  EXPECT_FALSE(base->ExtendForDefence(1, 5));
  EXPECT_EQ(m_AI->GetQueue().Size(), 1);
  // Once it stands the tower goes into its socket.
  m_AI->GetQueue().RemoveAt(0);
  CBuilding* connector = Place("Connector", m_Player, cx, cy, direction);
  ASSERT_NE(connector, nullptr);
  ASSERT_EQ(base->m_arrSlots.size(), 2u);
  ASSERT_TRUE(base->PlaceDefence(1, 5, false));
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  CAIOrder* tower = m_AI->GetQueue().At(0);
  EXPECT_EQ(tower->m_nKindKey, 1);
  EXPECT_EQ(tower->m_pTarget, connector);
  int32_t ox = 0, oy = 0;
  base->GetPlace(1)->PlugOuterCell(tower->m_nValues[0] >> 8, tower->m_nValues[1] >> 8,
                                   static_cast<uint8_t>(tower->m_nValues[2]), &ox, &oy);
  EXPECT_EQ(ox, cx);
  EXPECT_EQ(oy, cy);
  // Both sockets taken: none is left for a connector.
  m_AI->GetQueue().RemoveAt(0);
  Place("Plugged", m_Player, m_Slot.outerX + sx, m_Slot.outerY + sy);
  EXPECT_FALSE(base->PlaceDefence(1, 5, false));
  EXPECT_FALSE(base->ExtendForDefence(1, 5));
  EXPECT_EQ(m_AI->GetQueue().Size(), 0);
}

// With spacing 7 a socket 4 cells from the tower is 3 short of it: each
// connector of the chain brings a socket nearer the spacing than the last,
// and the tower goes into the socket of the one that reaches it.
TEST_F(AIBaseConnectorTest, AConnectorChainEndsInASocketThatTakesTheTower) {
  Load(AI_MULTI_CONNECTOR, {{67, 0}, {73, 1}});
  CAIBaseBuilder* base = m_AI->m_pBase;
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  Place("Plugged", m_Player, m_Slot.outerX - 4 * sx, m_Slot.outerY - 4 * sy);
  int32_t connectors = 0;
  CAIOrder* tower = nullptr;
  while (connectors < 6 && !tower) {
    if (base->PlaceDefence(1, 7, false)) {
      ASSERT_EQ(m_AI->GetQueue().Size(), 1);
      tower = m_AI->GetQueue().At(0);
      break;
    }
    ASSERT_TRUE(base->ExtendForDefence(1, 7)) << "the chain stopped after " << connectors << " connectors";
    ASSERT_EQ(m_AI->GetQueue().Size(), 1);
    const CAIOrder* at = m_AI->GetQueue().At(0);
    ASSERT_EQ(at->m_nKindKey, AI_MULTI_CONNECTOR);
    const int32_t cx = at->m_nValues[0] >> 8, cy = at->m_nValues[1] >> 8;
    const uint8_t direction = static_cast<uint8_t>(at->m_nValues[2]);
    m_AI->GetQueue().RemoveAt(0);
    ASSERT_NE(Place("Connector", m_Player, cx, cy, direction), nullptr);
    ++connectors;
  }
  ASSERT_NE(tower, nullptr);
  EXPECT_EQ(tower->m_nKindKey, 1);
  EXPECT_EQ(connectors, 3);
  // It stands at the spacing from the first tower.
  EXPECT_GE(AICellDistance(m_Slot.outerX - 4 * sx, m_Slot.outerY - 4 * sy, tower->m_nValues[0] >> 8,
                           tower->m_nValues[1] >> 8),
            7);
}

TEST_F(AIBaseConnectorTest, NoSingleConnectorIsOrderedForADefenceInOpenGround) {
  Load(AI_SINGLE_CONNECTOR, {{67, 0}, {73, 1}});
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  Place("Plugged", m_Player, m_Slot.outerX - 4 * sx, m_Slot.outerY - 4 * sy);
  EXPECT_FALSE(m_AI->m_pBase->PlaceDefence(1, 5, false));
  EXPECT_FALSE(m_AI->m_pBase->ExtendForDefence(1, 5));
  EXPECT_EQ(m_AI->GetQueue().Size(), 0);
}

// The host's socket in a pocket: buildings on the three cells around its
// outer cell that the host does not take.
class AIBaseEnclosedTest : public AIBaseConnectorTest {
 public:
  void Enclose() {
    const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
    Place("Plain", m_Player, m_Slot.outerX + sy, m_Slot.outerY + sx);
    Place("Plain", m_Player, m_Slot.outerX + sx, m_Slot.outerY + sy);
  }
  void Close() {
    const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
    Place("Plain", m_Player, m_Slot.outerX - sy, m_Slot.outerY - sx);
  }
  // The plug's outer cell of the queued order at i: the slot's inner cell
  // when it went into the socket.
  void ExpectInTheSocket(int32_t i, int32_t type) {
    ASSERT_GT(m_AI->GetQueue().Size(), i);
    const CAIOrder* o = m_AI->GetQueue().At(i);
    EXPECT_EQ(o->m_nKindKey, type);
    EXPECT_EQ(o->m_pTarget, m_Host);
    int32_t ox = 0, oy = 0;
    m_AI->m_pBase->GetPlace(type)->PlugOuterCell(o->m_nValues[0] >> 8, o->m_nValues[1] >> 8,
                                                  static_cast<uint8_t>(o->m_nValues[2]), &ox, &oy);
    EXPECT_EQ(ox, m_Slot.innerX);
    EXPECT_EQ(oy, m_Slot.innerY);
  }
};

TEST_F(AIBaseEnclosedTest, ASocketInAPocketTakesATowerWhereTowersStandSparse) {
  Load(AI_MULTI_CONNECTOR, {{67, 0}, {73, 1}});
  CAIBaseBuilder* base = m_AI->m_pBase;
  base->m_nTowerSpacing = 8;
  const int32_t sx = m_Slot.outerX - m_Slot.innerX, sy = m_Slot.outerY - m_Slot.innerY;
  Enclose();
  Close();
  // No tower near (distance 100) and no units exit: nothing.
  EXPECT_FALSE(base->BuildAtEnclosedPlaces());
  // A tower 3 cells away, nearer than half the spacing, alone within 0.8
  // of it.
  Place("Plugged", m_Player, m_Slot.outerX - 3 * sx, m_Slot.outerY - 3 * sy);
  ASSERT_TRUE(base->BuildAtEnclosedPlaces());
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  ExpectInTheSocket(0, 1);
  // Nothing more while a tower is queued.
  EXPECT_FALSE(base->BuildAtEnclosedPlaces());
  // A second tower as near: no longer sparse.
  m_AI->GetQueue().RemoveAt(0);
  Place("Plugged", m_Player, m_Slot.outerX - 3 * sx + sy, m_Slot.outerY - 3 * sy + sx);
  EXPECT_FALSE(base->BuildAtEnclosedPlaces());
  EXPECT_EQ(m_AI->GetQueue().Size(), 0);
}

TEST_F(AIBaseEnclosedTest, WithoutATowerTemplateASingleConnectorFillsThePocket) {
  Load(AI_SINGLE_CONNECTOR, {});
  CAIBaseBuilder* base = m_AI->m_pBase;
  Enclose();
  EXPECT_FALSE(base->BuildAtEnclosedPlaces()) << "one side open";
  Close();
  ASSERT_TRUE(base->BuildAtEnclosedPlaces());
  ExpectInTheSocket(0, AI_SINGLE_CONNECTOR);
  EXPECT_FALSE(base->BuildAtEnclosedPlaces()) << "a single connector is queued";
}

// A bomb launcher (kind 10, 2..20 cells) picks an enemy building only
// within its launch range: beyond it, or nearer than its least range, none.
TEST_F(AIBaseUpkeepTest, TheSpecialWeaponTargetLiesWithinTheLaunchRange) {
  LoadBuildingParameters();
  CAIPlayer* ai = Computer(eAIControlOn | eAIControlAttack);
  CPlayer* enemy = AddPlayer(2);
  m_Player->m_pGamePlayer->MakeEnemy(1u << 2);
  ASSERT_EQ(ai->m_pCommander->MainEnemy(), enemy);
  Place("Plain", enemy, 40, 20);
  CBuilding* pit = Place("Launcher", m_Player, 25, 20);
  ASSERT_NE(pit, nullptr);
  struct Case {
    int32_t x;
    bool target;
  } cases[] = {{25, true}, {21, true}, {19, false}, {39, false}, {40, false}, {61, false}};
  for (const Case& c : cases) {
    const CPosition at{static_cast<uint16_t>(c.x * 256 + 128), static_cast<uint16_t>(20 * 256 + 128), pit->m_Pos.z};
    pit->SetPosition(at, pit->m_Dir);
    CStoreable* t = ai->m_pCommander->ChooseSpecialWeaponTarget(pit);
    EXPECT_EQ(t != nullptr, c.target) << "launcher at cell " << c.x;
  }
}

}  // namespace ai_base_upkeep_test

// A research centre counts two places while a research toward its type is
// queued with the centre's keys or runs for the player: the research that
// gives the centre's upgrade counts whatever else it gives.
TEST_F(AIBaseTest, ResearchCentresCountTwiceWhileAResearchTowardThemIsPending) {
  CAIPlayer* ai = AddComputer(0);
  CAIBaseBuilder* base = ai->m_pBase;
  CPlayer* p = m_World->m_arrPlayers[0];
  // The tanks' table becomes a research centre whose third record, the
  // upgrade, needs research 1 (which also gives the second gun).
  SetRecord("Tank", {{0, 0x1025}, {67, 9}});
  SetValues("Tank3", {{0, 0x1025}, {67, 9}});
  base->SetBuildingTemplate(Id("Tank"), 1);
  ASSERT_EQ(GetBuildingAIType(Id("Tank")), AI_RESEARCH_CENTER);
  base->BuildType(AI_RESEARCH_CENTER, false);
  EXPECT_EQ(base->Capacity(AI_RESEARCH_CENTER, false), 1);
  ASSERT_NE(ai->m_pResearch, nullptr);
  EXPECT_FALSE(ai->m_pResearch->IsResearchPending(eBuilding, AI_RESEARCH_CENTER));

  ResearchQueueEntry running;
  running.nResearch = 1;
  p->m_arrResearchQueue.push_back(running);
  EXPECT_TRUE(ai->m_pResearch->IsResearchPending(eBuilding, AI_RESEARCH_CENTER));
  EXPECT_FALSE(ai->m_pResearch->IsResearchPending(eBuilding, AI_UNITS_FACTORY));
  EXPECT_EQ(base->Capacity(AI_RESEARCH_CENTER, false), 2);
  EXPECT_EQ(base->Capacity(AI_RESEARCH_CENTER, true), 0);  // nothing stands yet
  p->m_arrResearchQueue.clear();

  // A queued research order with the centre's keys, and one with others.
  ai->m_pResearch->QueueResearch(2, eBuilding, AI_UNITS_FACTORY, false);
  EXPECT_EQ(base->Capacity(AI_RESEARCH_CENTER, false), 1);
  ai->m_pResearch->QueueResearch(3, eBuilding, AI_RESEARCH_CENTER, false);
  EXPECT_EQ(base->Capacity(AI_RESEARCH_CENTER, false), 2);
}


namespace ai_base_upkeep_test {

// The commander counts a hall toward its units factories only when it makes
// vehicles and toward its infantry factories only when it makes soldiers
// (value 72 0x1, 0x2), as the order queue hands orders to halls: with a
// vehicle hall alone a soldier platoon orders nothing (a soldier order would
// find no hall and hold a place at the top of the queue), and a soldier hall
// lets it order.
TEST_F(AIBaseUpkeepTest, SoldiersAreOrderedOnlyWhileAHallMakesThem) {
  LoadBuildingParameters({{"Hall", {{72, 0x1}}}, {"Exit", {{67, 7}, {72, 0x2}}}});
  CAIPlayer* ai = Computer(eAIControlOn | eAIControlAttack);
  CAIPlatoonCommander* c = ai->m_pCommander;
  ASSERT_NE(Place("Hall", m_Player, 20, 20), nullptr);
  int32_t freeCap[AI_BUILDING_TYPE_COUNT] = {}, total[AI_BUILDING_TYPE_COUNT] = {};
  c->CapacityTables(freeCap, total);
  EXPECT_EQ(total[AI_UNITS_FACTORY], 1);
  EXPECT_EQ(total[AI_INFANTRY_FACTORY], 0);
  EXPECT_EQ(freeCap[AI_INFANTRY_FACTORY], 0);
  CAIPlatoon* soldiers = c->BuildPlatoon(eInfantry | eUseOffense, 0, false);
  ASSERT_NE(soldiers, nullptr);
  soldiers->m_DefaultUnit = buildtest::Id("Trooper");
  c->StepUnitProduction();
  EXPECT_EQ(ai->CountProductionOrders(soldiers->GetID(), 0, false), 0);
  ASSERT_NE(Place("Exit", m_Player, 30, 20), nullptr);
  c->CapacityTables(freeCap, total);
  EXPECT_EQ(total[AI_UNITS_FACTORY], 1);
  EXPECT_EQ(total[AI_INFANTRY_FACTORY], 1);
  c->StepUnitProduction();
  EXPECT_GT(ai->CountProductionOrders(soldiers->GetID(), 0, false), 0);
}

}  // namespace ai_base_upkeep_test
