// Wall gates, platform doors, unit places and entrances, defence hits,
// carried objects of falling modules, and the fog ghosts of buildings.
#include <gtest/gtest.h>

#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/object_creation.h"
#include "game/units/unit.h"
#include "game/weapons/mounted_part.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

// A land unit that keeps the last order started on it (without a unit
// script an order ends at once).
class CTestTank : public CUnit {
 public:
  int32_t StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) override {
    if (order) {
      last.m_nType = order->m_nType;
      for (int32_t i = 0; i < 5; ++i) last.m_nValues[i] = order->m_nValues[i];
    }
    return CUnit::StartCommand(order, keepCurrent, extra);
  }
  struct {
    uint16_t m_nType = 0;
    uint16_t m_nValues[5] = {};
  } last;
};

CTestTank* Tank(BuildingsTest* t, CPlayer* owner, int32_t x, int32_t y) {
  auto* u = new CTestTank();
  u->SetTemplate(Id("Tank"));
  u->InitForPlayer(nullptr, owner);
  u->m_nHP = u->GetMaxHP();
  t->m_Held.push_back(u);
  u->CreatePosition(t->m_World.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000},
                    CDirection(), 0, 0, 0);
  u->SetSeenMask(0xFFFF);
  return u;
}

bool PassageMarked(CWorld* w) { return (*w->OccupancyAt(20, 21) & 1) != 0; }

// A defence part (class 0x49, a mounted part) lending its record values.
class CTestDefence : public CMountedPart {
 public:
  uint32_t GetClassID() const override { return CLASS_EQUIPMENT49; }
};

}  // namespace

TEST_F(BuildingsTest, GateClosesAgainstEnemiesAndOpensForItsOwner) {
  CPlayer* own = AddPlayer(1);
  CPlayer* enemy = AddPlayer(2);
  CBuilding* gate = Place("Gate", own, 20, 20);
  ASSERT_EQ(gate->m_nState, 32);
  EXPECT_EQ(gate->m_nAnimationValue, 3);  // open: segment 0's marker frame
  std::vector<CGateCell> cells;
  gate->CollectGateCells(&cells);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0], (CGateCell{20, 21}));
  const CPosition inPassage{20 * 256 + 128, 21 * 256 + 128, 1100};
  EXPECT_FALSE(gate->ContainsPoint(inPassage, 1));

  // An enemy 1,300 away: the gate closes (frames 3, 4, 5, then the start).
  CUnit* foe = Tank(this, enemy, 20 * 256 + 128, 21 * 256 + 128 + 1300);
  EXPECT_EQ(gate->GetGateTraffic(), 34);
  gate->StepGate();
  EXPECT_EQ(gate->m_nState, 33);
  EXPECT_TRUE(PassageMarked(m_World.get()));  // marked as soon as it starts closing
  for (int32_t i = 0; i < 3; ++i) gate->StepGate();
  EXPECT_EQ(gate->m_nState, 34);
  EXPECT_EQ(gate->m_nAnimationValue, 0);
  EXPECT_TRUE(gate->ContainsPoint(inPassage, 1));
  EXPECT_FALSE(gate->ContainsPoint(CPosition{inPassage.x, inPassage.y, 2000}, 1));

  // The enemy leaves and an own unit comes: the test runs every 11th tick.
  foe->Remove(1);
  Tank(this, own, 20 * 256 + 128, 21 * 256 + 128 + 1200);
  EXPECT_EQ(gate->GetGateTraffic(), 32);
  int32_t ticks = 0;
  while (gate->m_nState == 34 && ticks < 20) gate->StepGate(), ++ticks;
  EXPECT_EQ(ticks, 8);  // the counter set to 10 at the last test runs out
  EXPECT_EQ(gate->m_nState, 35);
  for (int32_t i = 0; i < 3; ++i) gate->StepGate();
  EXPECT_EQ(gate->m_nState, 32);
  EXPECT_EQ(gate->m_nAnimationValue, 3);
  EXPECT_FALSE(PassageMarked(m_World.get()));
}

// Player 2 is the owner's ally: its tank counts as the owner's own, so it
// keeps the open gate open and opens the gate shut against an enemy.
TEST_F(BuildingsTest, GateTreatsAnAllyAsItsOwner) {
  CPlayer* own = AddPlayer(1);
  CPlayer* ally = AddPlayer(2);
  CPlayer* enemy = AddPlayer(3);
  m_Slots[1]->MakeAllies(1u << 2);
  ASSERT_TRUE(own->IsAllyOf(ally));
  CBuilding* gate = Place("Gate", own, 20, 20);
  auto stepUntil = [&](int32_t state) {
    int32_t ticks = 0;
    while (gate->m_nState != state && ticks < 40) gate->StepGate(), ++ticks;
    return ticks;
  };
  // The ally 1,300 away, where an enemy shuts the gate, is out of an
  // ally's 1,280; at 1,200 it counts.
  CUnit* friendTank = Tank(this, ally, 20 * 256 + 128, 21 * 256 + 128 + 1300);
  EXPECT_EQ(gate->GetGateTraffic(), -1);
  friendTank->m_Pos.y = 21 * 256 + 128 + 1200;
  EXPECT_EQ(gate->GetGateTraffic(), 32);
  for (int32_t i = 0; i < 30; ++i) gate->StepGate();
  EXPECT_EQ(gate->m_nState, 32);
  EXPECT_FALSE(PassageMarked(m_World.get()));

  // Without the ally an enemy shuts it, and an empty road leaves it shut;
  // the ally's tank coming back opens it.
  friendTank->Remove(1);
  CUnit* foe = Tank(this, enemy, 20 * 256 + 128, 21 * 256 + 128 + 1300);
  EXPECT_LT(stepUntil(34), 40);
  EXPECT_TRUE(PassageMarked(m_World.get()));
  foe->Remove(1);
  for (int32_t i = 0; i < 30; ++i) gate->StepGate();
  EXPECT_EQ(gate->m_nState, 34);
  Tank(this, ally, 20 * 256 + 128, 21 * 256 + 128 + 1200);
  EXPECT_LT(stepUntil(32), 40);
  EXPECT_EQ(gate->m_nAnimationValue, 3);
  EXPECT_FALSE(PassageMarked(m_World.get()));

  // Once the alliance ends the same tank is an enemy and shuts the gate.
  m_Slots[1]->MakeEnemy(1u << 2);
  EXPECT_EQ(gate->GetGateTraffic(), 34);
}

TEST_F(BuildingsTest, GateHeldOpenOrBusyStaysOpen) {
  CPlayer* own = AddPlayer(1);
  CPlayer* enemy = AddPlayer(2);
  CBuilding* gate = Place("Gate", own, 20, 20);
  Tank(this, enemy, 20 * 256 + 128, 21 * 256 + 128 + 1000);
  gate->m_nGateMode = 1;
  for (int32_t i = 0; i < 30; ++i) gate->StepGate();
  EXPECT_EQ(gate->m_nState, 32);
  // Automatic again, with an own unit standing in the passage: it is sent
  // off (the gate stays open this time).
  gate->m_nGateMode = 0;
  CTestTank* stander = Tank(this, own, 20 * 256 + 128, 21 * 256 + 128);
  EXPECT_TRUE(gate->IsGatePassageBusy());
  gate->m_nCounter = 0;
  gate->StepGate();
  EXPECT_EQ(gate->m_nState, 32);
  EXPECT_FALSE(PassageMarked(m_World.get()));
  EXPECT_EQ(stander->last.m_nType, 6);
  // The cell above is the gate's own: the next try, one to the right.
  EXPECT_EQ(stander->last.m_nValues[0], 21 * 256 + 128);
  EXPECT_EQ(stander->last.m_nValues[1], 21 * 256 + 128);
  // Removing a closed gate frees its passage.
  stander->Remove(1);
  gate->AutoGate();
  EXPECT_EQ(gate->m_nState, 34);
  EXPECT_TRUE(PassageMarked(m_World.get()));
  gate->Remove(1);
  EXPECT_FALSE(PassageMarked(m_World.get()));
}

TEST_F(BuildingsTest, PlatformDoorFollowsItsMode) {
  CPlayer* own = AddPlayer(1);
  CBuilding* p = Make("Platform", own);
  ASSERT_EQ(p->m_nGateState, 0);
  struct Case {
    int32_t mode, calls, state, frame;
  } cases[] = {
      {2, 7, 2, 5},   // opening: segment 0 up to its end frame
      {3, 1, 3, 10},  // the working loop starts at once
      {2, 6, 2, 5},   // the loop runs to its end, then jumps open
      {0, 7, 0, 0},   // closing: segment 2, then segment 0's start
  };
  for (const Case& c : cases) {
    int32_t calls = 1;
    while (!p->SetDoor(c.mode) && calls < 50) ++calls;
    EXPECT_EQ(calls, c.calls) << c.mode;
    EXPECT_EQ(p->m_nGateState, c.state) << c.mode;
    EXPECT_EQ(p->m_nAnimationValue, c.frame) << c.mode;
  }
  EXPECT_EQ(p->SetDoor(5), 0);
  EXPECT_EQ(p->m_nGateState, 0);
}

TEST_F(BuildingsTest, UnitPlacesAndEntrances) {
  CPlayer* own = AddPlayer(1);
  CBuilding* station = Place("Station", own, 10, 10);
  CBuilding* hall = Place("Hall", own, 14, 10, 64);
  struct Case {
    CBuilding* b;
    int32_t index;
    bool found;
    int32_t dx, dy, dz;
  } cases[] = {
      {station, 0, true, 100, 0, 50},   // a delivery station starts at "BULLET1"
      {station, 1, true, -100, 0, 50},
      {station, 5, true, 0, 0, 200},    // missing: on the roof, still a place
      {hall, 0, true, 200, 0, 0},       // "PRODUCT" (0, 200) turned a quarter
      {hall, 1, true, 0, -100, 50},     // then the bullets
      {hall, 3, false, 0, 0, 200},
  };
  for (const Case& c : cases) {
    CPosition at;
    uint8_t dir = 0;
    EXPECT_EQ(c.b->GetUnitPlace(c.index, &at, &dir), c.found) << c.index;
    EXPECT_EQ(at.x - c.b->m_Pos.x, c.dx) << c.index;
    EXPECT_EQ(at.y - c.b->m_Pos.y, c.dy) << c.index;
    EXPECT_EQ(at.z - c.b->m_Pos.z, c.dz) << c.index;
  }
  EXPECT_EQ(station->GetUnitPlaceCount(), 2);
  EXPECT_EQ(hall->GetUnitPlaceCount(), 3);
  CPosition at;
  uint8_t dir = 0;
  ASSERT_TRUE(station->GetHarvesterPlace(&at, &dir));
  EXPECT_EQ(at.x - station->m_Pos.x, 100);

  // The station's entrance is its anchor cell's south edge (y = 11 x 256);
  // the hall, a quarter turned, lists its east edge (x = 15 x 256).
  CUnit* u = Tank(this, own, 10 * 256 + 10, 11 * 256 + 60);
  EXPECT_TRUE(station->IsUnitAtEntrance(u));
  u->m_Pos.y = 11 * 256 + 70;  // past radius 0 + 64
  EXPECT_FALSE(station->IsUnitAtEntrance(u));
  u->m_Pos = CPosition{15 * 256 - 40, 10 * 256 + 300, 1000};
  EXPECT_TRUE(hall->IsUnitAtEntrance(u));
  u->m_Pos.z = 1200;  // too high
  EXPECT_FALSE(hall->IsUnitAtEntrance(u));
}

TEST_F(BuildingsTest, DefenceHitShowsTheEffectOfTheMemberHit) {
  CPlayer* own = AddPlayer(1);
  CBuilding* host = Place("Host", own, 30, 30);
  CBuilding* module = Place("Module", own, 30, 30);
  ASSERT_EQ(module->m_pHost, host);
  auto* part = new CTestDefence();
  part->SetTemplate(Id("Defence"));
  host->m_Parts.Add(part);
  part->Release();
  host->m_pLastShieldHit = host;
  host->AddRef();
  module->ShowDefenceHit(nullptr, 1);  // no part answers for energy reflect
  EXPECT_EQ(module->m_nTimedEffect, -1);
  module->ShowDefenceHit(nullptr, 0);  // the host took the shield hit
  EXPECT_EQ(module->m_nTimedEffect, 3);
  EXPECT_EQ(module->m_nTimedDuration, 20);
  EXPECT_TRUE(module->CActive::m_nState & ACTIVE_TIMED_EFFECT);
  host->m_pLastShieldHit->Release();
  host->m_pLastShieldHit = nullptr;
  host->ShowDefenceHit(nullptr, 0);  // nobody took a hit
  EXPECT_EQ(host->m_nTimedEffect, -1);
}

TEST_F(BuildingsTest, FallingModulesReleaseWhatTheyCarry) {
  CPlayer* own = AddPlayer(1);
  CBuilding* host = Place("Host", own, 30, 30);
  CBuilding* pad = Place("Pad", own, 30, 30);
  CBuilding* platform = Place("Platform", own, 30, 30);
  ASSERT_EQ(host->m_arrAttached.GetSize(), 2);
  int32_t left = 0;
  static int32_t* s_left;
  s_left = &left;
  GetBuildingUnitHooks().leaveCarrier = [](CActive*, CBuilding*) { ++*s_left; };
  CTestTank* plane = Tank(this, own, 30 * 256 + 128, 30 * 256 + 128);
  CTestTank* rider = Tank(this, own, 30 * 256 + 140, 30 * 256 + 128);
  CObjectEntry e;
  e.m_Object.Set(plane);
  pad->m_arrCarried.Add(e);
  e.m_Object.Set(rider);
  platform->m_arrCarried.Add(e);
  host->Kill(nullptr, nullptr, 0, 0);
  EXPECT_EQ(left, 2);
  EXPECT_TRUE(pad->m_arrCarried.IsEmpty());
  EXPECT_TRUE(platform->m_arrCarried.IsEmpty());
  for (CTestTank* u : {plane, rider}) {
    EXPECT_EQ(u->last.m_nType, 8);
    EXPECT_EQ(u->last.m_nValues[2], 1000 + 512);
    EXPECT_EQ(u->last.m_nValues[3], 0xFFFF);
  }
  EXPECT_EQ(plane->last.m_nValues[1], 30 * 256 + 128 + 1024);  // heading 0: along +y
  EXPECT_EQ(rider->last.m_nValues[0], 30 * 256 + 140);         // straight up
}

// Player 2 sees an enemy building, then loses sight: a ghost stays for
// player 2 alone until player 2 sees the place or the building again.
TEST_F(BuildingsTest, GhostsRememberBuildingsOutOfSight) {
  CPlayer* own = AddPlayer(1);
  AddPlayer(2);
  AddPlayer(3);
  CBuilding* b = Place("Plain", own, 40, 40);
  b->m_nSeenBy = 0x2 | 0x4 | 0x8;  // players 1, 2, 3 in the last pass
  b->BeginVisibilityUpdate();
  b->MarkSeenBy(0x2 | 0x8);  // the next pass: 3 still sees it, 2 does not
  b->BeginVisibilityUpdate();
  CFogGhost* g = CFogGhost::FindGhostOf(b, 0x4);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetSeenMask(), 0x4);
  EXPECT_EQ(g->GetSource(), b);
  EXPECT_EQ(g->m_nPresencePlayer, 1);
  EXPECT_TRUE(g->GetGhostFlags() & GHOST_BUILDING);
  EXPECT_EQ(g->m_Pos, b->m_Pos);
  EXPECT_EQ(g->FindSource(), b);
  // Player 2 sees the building again and loses it once more before the
  // ghost's own pass: no second ghost while player 2 remembers this one.
  b->MarkSeenBy(0x4 | 0x8);
  b->BeginVisibilityUpdate();
  b->MarkSeenBy(0x8);
  b->BeginVisibilityUpdate();
  int32_t ghosts = 0;
  for (CStoreable* o = m_World->GetBlockHead(b->BlockX(), b->BlockY()); o; o = o->m_pNext)
    ghosts += o->GetClassID() == CLASS_FOG_GHOST;
  EXPECT_EQ(ghosts, 1);
  // Player 2 seeing the building itself: the ghost forgets player 2 in its
  // visibility pass and removes itself in its update.
  g->AddRef();
  b->MarkSeenBy(0x4);
  g->BeginVisibilityUpdate();
  EXPECT_EQ(g->GetSeenMask(), 0);
  EXPECT_EQ(g->Update(), 0);
  EXPECT_FALSE(g->m_nFlags & OBJ_ON_GRID);
  g->Release();
}

TEST_F(BuildingsTest, GhostOutlivesItsSourceUntilThePlaceIsSeen) {
  CPlayer* own = AddPlayer(1);
  AddPlayer(2);
  CBuilding* b = Place("Plain", own, 40, 40);
  CFogGhost* g = CFogGhost::Create(b, 0x4 | 0x8000);  // slot 15 takes no part
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetSeenMask(), 0x4);
  EXPECT_EQ(CFogGhost::Create(b, 0x8000), nullptr);
  EXPECT_EQ(CFogGhost::Create(nullptr, 0x4), nullptr);
  g->AddRef();
  b->Kill(nullptr, nullptr, 0, 0);
  g->BeginVisibilityUpdate();
  EXPECT_EQ(g->GetSource(), nullptr);
  EXPECT_EQ(g->GetSeenMask(), 0x4);
  EXPECT_EQ(g->Update(), 1);
  EXPECT_EQ(g->FindSource(), nullptr);
  // A unit of player 2 sees the place.
  g->MarkSeenBy(0x4);
  EXPECT_EQ(g->Update(), 0);
  g->Release();
}

TEST_F(BuildingsTest, GhostsSaveWithTheirPartsAndRefuseDamage) {
  CPlayer* own = AddPlayer(1);
  AddPlayer(2);
  CBuilding* b = Place("Bunker", own, 40, 40);
  auto* part = new CTestDefence();
  part->SetTemplate(Id("Defence"));
  part->m_nMountIndex = MP_CSLOT1;
  b->m_Parts.Add(part);
  part->Release();
  CFogGhost* g = CFogGhost::Create(b, 0x4);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->m_arrParts.GetSize(), 1);
  EXPECT_EQ(g->m_arrParts[0]->m_nMountIndex, MP_CSLOT1);
  EXPECT_EQ(g->m_arrParts[0]->m_pParent, g);
  // The source leaves play: the saved ghost holds no link to it. The ghost
  // is saved alone, off the map and without its world.
  b->Remove(1);
  g->BeginVisibilityUpdate();
  g->AddRef();
  g->Remove(0);
  g->m_pWorld = nullptr;
  const uint64_t hash = HashOf(g);
  const std::vector<uint8_t> bytes = SaveObject(g);
  CSerializable* copy = LoadObject(bytes, 0x07025653);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(HashOf(static_cast<CGameObject*>(copy)), hash);
  EXPECT_TRUE(static_cast<CFogGhost*>(copy)->m_nParamID & 0x80000000u);
  EXPECT_EQ(static_cast<CFogGhost*>(copy)->m_arrParts.GetSize(), 1);
  static_cast<CGameObject*>(copy)->ReleaseLinks();
  static_cast<CRefObject*>(copy)->Release();
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_EQ(LoadObject(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), 0x07025653),
              nullptr)
        << cut;
  g->ReleaseLinks();
  g->Release();
}

}  // namespace buildtest

namespace buildtest {

// Ghosts come from every player's sight, so what they remember does not
// depend on which player this machine shows.
TEST_F(BuildingsTest, GhostsAreTheSameWhateverTheLocalPlayer) {
  std::vector<uint32_t> seen[2];
  for (int32_t run = 0; run < 2; ++run) {
    if (run) TearDown(), SetUp();
    HeadlessServices::SetLocalPlayer(run ? 2 : 1);
    CPlayer* own = AddPlayer(1);
    CPlayer* other = AddPlayer(2);
    Place("Plain", own, 30, 30);
    CTestTank* scout = Tank(this, other, 30 * 256 + 128, 27 * 256 + 128);
    Tick(23);
    scout->SetPosition(CPosition{60 * 256, 60 * 256, 1000}, scout->m_Dir);
    Tick(33);
    for (int32_t by = 0; by < m_World->GetBlocksY(); ++by)
      for (int32_t bx = 0; bx < m_World->GetBlocksX(); ++bx)
        for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext)
          if (o->GetClassID() == CLASS_FOG_GHOST) {
            auto* g = static_cast<CFogGhost*>(o);
            seen[run].insert(seen[run].end(), {g->GetSeenMask(), g->m_Pos.x, g->m_Pos.y, g->GetGhostFlags(),
                                               uint32_t(g->m_nHP), g->GetSource() ? 1u : 0u});
          }
  }
  EXPECT_EQ(seen[0].size(), 6u);  // one ghost, remembered by player 2
  EXPECT_EQ(seen[0], seen[1]);
  HeadlessServices::SetLocalPlayer(0);
}

}  // namespace buildtest
