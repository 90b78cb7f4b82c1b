// A unit cloned or transformed inside a transformation copula: the requests'
// refusals, where the results appear, the hit-point ratio, and the unit
// states around the copula's phases.
#include <gtest/gtest.h>

#include "game/buildings/copula.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

class UnitTransformTest : public BuildingsTest {
 public:
  // The tank may be cloned (5 ticks) inside `copula`; a twin is made from a
  // tank (three at a time, 4 ticks) and "Plain" is a building a tank turns
  // into (4 ticks).
  void Load(const char* copula, Values tank = {}, Values twin = {}) {
    const ParamID tankId = Id("Tank"), copulaId = Id(copula);
    Values t = {{67, 0x10}, {91, 5}, {93, static_cast<int32_t>(copulaId)}};
    for (const auto& [k, v] : tank) t[k] = v;
    Values w = {{89, static_cast<int32_t>(tankId)}, {90, 3}, {92, 4}, {94, static_cast<int32_t>(Id("SlotCopula"))}};
    for (const auto& [k, v] : twin) w[k] = v;
    LoadBuildingParameters({{"Tank", t},
                            {"Twin", w},
                            {"Plain", {{128, static_cast<int32_t>(tankId)}, {129, static_cast<int32_t>(copulaId)},
                                       {130, 4}}}});
  }
  CUnit* Unit(CPlayer* owner, int32_t cx, int32_t cy) {
    CStoreable* made = CreateObjectForPlayer(Id("Tank"), owner, -1, 0);
    auto* u = dynamic_cast<CUnit*>(made);
    EXPECT_NE(u, nullptr);
    if (!u) return nullptr;
    m_Held.push_back(u);
    u->m_nHP = u->GetMaxHP();
    u->CreatePosition(m_World.get(),
                      CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000},
                      CDirection{}, 0, 0, 0);
    owner->AddObject(u);
    owner->ForceUseUnitLimit(0);
    return u;
  }
  CTransformationCopula* CopulaOf(CPlayer* owner) {
    return owner->m_arrCopulas.empty() ? nullptr : dynamic_cast<CTransformationCopula*>(owner->m_arrCopulas.back());
  }
  // Ticks until the owner has no copula left; the copula's hit points are
  // halved once it stands on the map.
  void RunCopula(CPlayer* owner, bool halve = false) {
    for (int32_t i = 0; i < 200; ++i) {
      if (CTransformationCopula* c = CopulaOf(owner); c && halve && c->m_nHP == c->GetMaxHP()) c->m_nHP /= 2;
      Tick();
      if (owner->m_arrCopulas.empty()) break;
    }
  }
  std::vector<CUnit*> UnitsOf(ParamID type, CUnit* except = nullptr) {
    std::vector<CUnit*> out;
    for (int32_t by = 0; by < m_World->GetBlocksY(); ++by)
      for (int32_t bx = 0; bx < m_World->GetBlocksX(); ++bx)
        for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext)
          if (auto* u = dynamic_cast<CUnit*>(o); u && u != except && u->m_nParamID == type)
            if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
    for (CUnit* u : out) u->AddRef(), m_Held.push_back(u);
    return out;
  }
};

TEST_F(UnitTransformTest, CloneAppearsAtTheFirstSlotOrUpAndLeftAndTakesTheCopulasDamage) {
  struct {
    const char* copula;
    int32_t dx, dy;
  } cases[] = {{"SlotCopula", 0, 256}, {"Copula", -64, -64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copula);
    Load(c.copula);
    CPlayer* own = AddPlayer(1);
    CUnit* tank = Unit(own, 20, 20);
    tank->PostRequest(REQUEST_CLONE);
    EXPECT_EQ(tank->GetState(), 10);
    EXPECT_TRUE(tank->IsBeingCloned());
    RunCopula(own, true);
    ASSERT_TRUE(own->m_arrCopulas.empty());
    std::vector<CUnit*> clones = UnitsOf(Id("Tank"), tank);
    ASSERT_EQ(clones.size(), 1u);
    EXPECT_EQ(clones[0]->m_Pos.x - tank->m_Pos.x, c.dx);
    EXPECT_EQ(clones[0]->m_Pos.y - tank->m_Pos.y, c.dy);
    // The copula stood at half its hit points: so do both.
    EXPECT_EQ(tank->m_nHP, 50);
    EXPECT_EQ(clones[0]->m_nHP, 50);
    EXPECT_TRUE(tank->m_nFlags & OBJ_ON_GRID);
    // They unfold, leave and are idle again; the copula's cell is free.
    Tick(3);
    EXPECT_EQ(tank->GetState(), 0);
    EXPECT_EQ(clones[0]->GetState(), 0);
    EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
    TearDown();
    SetUp();
  }
}

TEST_F(UnitTransformTest, RefusedRequestsLeaveTheUnitIdleWithoutCopula) {
  Load("SlotCopula");
  const ParamID other = Id("Morph");  // a building type of another table
  struct {
    const char* what;
    Values tank;
    int32_t request;
    ParamID target;
    int32_t carried;
  } cases[] = {
      {"store one below its capacity", {{83, 10}}, REQUEST_CLONE, 0, 9},
      {"not clonable", {{67, 0}}, REQUEST_CLONE, 0, 0},
      {"no copula type", {{93, 0}}, REQUEST_CLONE, 0, 0},
      {"transform with the store short", {{83, 10}}, REQUEST_TRANSFORM, Id("Twin"), 9},
      {"target of another table", {}, REQUEST_TRANSFORM, other, 0},
      {"target record out of range", {}, REQUEST_TRANSFORM, (Id("Twin") & 0xFFFF0000u) | 0x7FFF, 0},
      {"target table 0", {}, REQUEST_TRANSFORM, 5, 0},
      {"not an active type", {}, REQUEST_TRANSFORM, Id("Ore"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load("SlotCopula", c.tank);
    CPlayer* own = AddPlayer(1);
    CUnit* tank = Unit(own, 20, 20);
    tank->m_nCarriedResources = c.carried;
    tank->PostRequest(c.request, 0, 0, 0, 0, 0, c.target);
    EXPECT_EQ(tank->GetState(), 0);
    EXPECT_EQ(tank->m_pTransformBuilding, nullptr);
    EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
    TearDown();
    SetUp();
  }
}

TEST_F(UnitTransformTest, UnitLimitRoomIsAskedForTheCloneAndForTheUnitsATransformationAdds) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  // The owner's limit counts every unit at 5.
  const int32_t price = 5;
  CPlayerServices services = GetPlayerServices();
  services.unitPrice = [](CActive*, int32_t) { return 5; };
  SetPlayerServices(services);
  own->ForceUseUnitLimit(1);
  const int32_t counted = own->GetUnitsCounted();
  // Three twins for one tank: room for two more tanks' price.
  struct {
    int32_t room;
    bool clone, twins;
  } cases[] = {{price - 1, false, false}, {price, true, false}, {2 * price, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    own->SetBaseUnitLimit(counted + c.room);
    EXPECT_EQ(tank->CanStartCloning() != 0, c.clone);
    EXPECT_EQ(tank->CanTransformInto(Id("Twin"), 1) != 0, c.twins);
    EXPECT_TRUE(tank->CanTransformInto(Id("Twin"), 0));
    // A building target asks no room.
    EXPECT_TRUE(tank->CanTransformInto(Id("Plain"), 1));
  }
}

TEST_F(UnitTransformTest, ThreeResultsTakeTheTwoSlotsThenTheRowPlace) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, Id("Twin"));
  ASSERT_EQ(tank->GetState(), 14);
  EXPECT_TRUE(tank->IsBeingTransformed());
  // The copula's cell is reserved before it stands on the map.
  EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
  RunCopula(own, true);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  std::vector<CUnit*> twins = UnitsOf(Id("Twin"));
  ASSERT_EQ(twins.size(), 3u);
  const int32_t x = 20 * 256 + 128, y = 20 * 256 + 128;
  std::vector<std::pair<int32_t, int32_t>> places;
  for (CUnit* t : twins) {
    places.emplace_back(t->m_Pos.x - x, t->m_Pos.y - y);
    EXPECT_EQ(t->m_nHP, 40);  // half of 80
    EXPECT_EQ(t->m_pPlayer, own);
  }
  std::sort(places.begin(), places.end());
  // USLOT1 (0, 256), USLOT2 (256, 0); the third on the second row (0, 42).
  EXPECT_EQ(places, (std::vector<std::pair<int32_t, int32_t>>{{0, 42}, {0, 256}, {256, 0}}));
  Tick(3);
  for (CUnit* t : twins) EXPECT_EQ(t->GetState(), 0);
}

TEST_F(UnitTransformTest, UnitTurnsIntoABuildingWhereItStood) {
  Load("Copula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, Id("Plain"));
  ASSERT_EQ(tank->GetState(), 14);
  RunCopula(own);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  CBuilding* made = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, Id("Plain"));
  EXPECT_EQ(made->m_pPlayer, own);
  EXPECT_FALSE(made->m_nFlags & BUILDING_TRANSFORMING);
  EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
}

TEST_F(UnitTransformTest, ANewRequestWhileEnteringReleasesTheReservedCopula) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_CLONE);
  ASSERT_EQ(tank->GetState(), 10);
  ASSERT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
  tank->SetState(0);
  tank->PostRequest(REQUEST_STOP);
  EXPECT_EQ(tank->m_pTransformBuilding, nullptr);
  EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
  EXPECT_TRUE(own->m_arrCopulas.empty());
}

TEST_F(UnitTransformTest, DestroyingTheCopulaKillsTheUnitInside) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_CLONE);
  for (int32_t i = 0; i < 20 && !(tank->GetState() == 11 && !(tank->m_nFlags & OBJ_ON_GRID)); ++i) Tick();
  CTransformationCopula* c = CopulaOf(own);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->m_nPhase, 1);
  c->AddRef(), m_Held.push_back(c);
  c->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
  EXPECT_TRUE(UnitsOf(Id("Tank"), tank).empty());
}

}  // namespace buildtest
