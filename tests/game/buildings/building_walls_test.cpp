// Laser-wall beams (cell marks, re-marking, pushing allies off) and wall
// cannons (the route along walls and the move along it).
#include <gtest/gtest.h>

#include "tests/game/scenarios/post_scenario.h"
#include "game/objects/class_id.h"
#include "game/units/plane.h"
#include "game/units/unit.h"
#include "game/weapons/weapons.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

class CBeamTestTank : public CUnit {
 public:
  int32_t StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) override {
    if (order) type = order->m_nType, x = order->m_nValues[0], y = order->m_nValues[1];
    return CUnit::StartCommand(order, keepCurrent, extra);
  }
  int32_t type = 0, x = 0, y = 0;
};

CBeamTestTank* BeamTankAt(BuildingsTest* t, CPlayer* owner, int32_t cx, int32_t cy) {
  auto* u = new CBeamTestTank();
  u->SetTemplate(Id("Tank"));
  u->InitForPlayer(nullptr, owner);
  u->m_nHP = u->GetMaxHP();
  t->m_Held.push_back(u);
  u->CreatePosition(t->m_World.get(),
                    CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000},
                    CDirection(), 0, 0, 0);
  return u;
}

bool BeamAt(CWorld* w, int32_t x, int32_t y) { return (*w->OccupancyAt(x, y) & 0x02) != 0; }

void UnlinkPost(CBuilding* post) { post->DisconnectAllWallLinks(); }

}  // namespace

TEST_F(BuildingsTest, BeamsMarkCellsDropWithPowerAndReMarkSharedCells) {
  CPlayer* own = AddPlayer(1);
  CPlayer* foe = AddPlayer(2);
  CBuilding* a = Place("Post", own, 20, 30);
  CBuilding* b = Place("Post", own, 25, 30);
  CBuilding* c = Place("Post", own, 22, 27);
  CBuilding* d = Place("Post", own, 22, 33);
  for (CBuilding* p : {a, b, c, d}) UnlinkPost(p);
  for (int32_t x = 19; x <= 26; ++x) EXPECT_FALSE(BeamAt(m_World.get(), x, 30)) << x;

  CBeamTestTank* friendOnBeam = BeamTankAt(this, own, 23, 30);
  CBeamTestTank* foeOnBeam = BeamTankAt(this, foe, 24, 30);
  ASSERT_TRUE(a->ConnectLaserWall(b));
  // The cells between the posts, not the posts' own.
  for (int32_t x = 19; x <= 26; ++x) EXPECT_EQ(BeamAt(m_World.get(), x, 30), x >= 21 && x <= 24) << x;
  EXPECT_TRUE(a->HasBeamTo(b, 0));
  EXPECT_TRUE(b->HasBeamTo(a, 0));
  EXPECT_EQ(a->m_nPendingFlag, 1);
  // The ally is sent across the beam (768 along the swapped offsets), the
  // enemy stays.
  EXPECT_EQ(friendOnBeam->type, 6);
  EXPECT_EQ(friendOnBeam->x, 23 * 256 + 128);
  EXPECT_EQ(friendOnBeam->y, 30 * 256 + 128 + 768);
  EXPECT_EQ(foeOnBeam->type, 0);

  // Power off one post: the beam drops on both sides; on again: it rises.
  b->SetPowerOn(0);
  EXPECT_FALSE(a->HasBeamTo(b, 0));
  EXPECT_FALSE(BeamAt(m_World.get(), 22, 30));
  b->SetPowerOn(1);
  EXPECT_TRUE(BeamAt(m_World.get(), 22, 30));

  // A crossing beam shares cell (22, 30): dropping the first leaves it.
  ASSERT_TRUE(c->ConnectLaserWall(d));
  EXPECT_TRUE(BeamAt(m_World.get(), 22, 29));
  ASSERT_TRUE(a->DisconnectLaserWall(b));
  EXPECT_FALSE(a->IsLinkedLaserPost(b));
  EXPECT_TRUE(BeamAt(m_World.get(), 22, 30));
  EXPECT_FALSE(BeamAt(m_World.get(), 23, 30));
  EXPECT_FALSE(BeamAt(m_World.get(), 21, 30));
  // Disconnecting what is not linked does nothing.
  EXPECT_FALSE(a->DisconnectLaserWall(b));
  EXPECT_FALSE(a->DisconnectLaserWall(friendOnBeam));
}

TEST_F(BuildingsTest, RemovingTheFirstLinkKeepsTheSecondBeam) {
  CPlayer* own = AddPlayer(1);
  CBuilding* hub = Place("Post", own, 30, 30);
  CBuilding* west = Place("Post", own, 25, 30);
  CBuilding* north = Place("Post", own, 30, 25);
  for (CBuilding* p : {hub, west, north}) UnlinkPost(p);
  ASSERT_TRUE(hub->ConnectLaserWall(west));
  ASSERT_TRUE(hub->ConnectLaserWall(north));
  ASSERT_EQ(hub->m_arrWallBeamLink.GetSize(), 2);
  EXPECT_EQ(hub->m_arrWallBeamLink[1], 1);
  hub->DisconnectLaserWall(west);
  ASSERT_EQ(hub->m_arrWallBeamLink.GetSize(), 1);
  EXPECT_EQ(hub->m_arrWallBeamLink[0], 0);  // moved down with its link
  EXPECT_TRUE(hub->HasBeamTo(north, 0));
  EXPECT_TRUE(BeamAt(m_World.get(), 30, 27));
  EXPECT_FALSE(BeamAt(m_World.get(), 27, 30));
  // Removing a post frees its cells.
  north->Remove(1);
  EXPECT_FALSE(BeamAt(m_World.get(), 30, 27));
  EXPECT_EQ(hub->m_arrWallLinks.GetSize(), 0);
}

TEST_F(BuildingsTest, UnitStandingInABeamIsHitAtEveryTest) {
  LoadBuildingParameters({{"Post", {{67, 14}, {83, 10}, {88, 30}, {94, 4}}}});
  CPlayer* own = AddPlayer(1);
  CPlayer* foe = AddPlayer(2);
  CBuilding* a = Place("Post", own, 20, 30);
  CBuilding* b = Place("Post", own, 25, 30);
  for (CBuilding* p : {a, b}) UnlinkPost(p);
  CBeamTestTank* foeOnBeam = BeamTankAt(this, foe, 22, 30);
  const int32_t hp = foeOnBeam->m_nHP;
  ASSERT_TRUE(a->ConnectLaserWall(b));
  a->StepLaserWallPost();  // the first test runs at once
  EXPECT_LT(foeOnBeam->m_nHP, hp);
  EXPECT_EQ(a->m_nPendingFlag, 1);  // it survived: the tests go on
  const int32_t after = foeOnBeam->m_nHP;
  for (int32_t i = 0; i < 4; ++i) a->StepLaserWallPost();
  EXPECT_EQ(foeOnBeam->m_nHP, after);  // the next test after value 94 ticks
  for (int32_t i = 0; i < 10 && (foeOnBeam->m_nFlags & OBJ_LIVE); ++i)
    for (int32_t t = 0; t < 5; ++t) a->StepLaserWallPost();
  EXPECT_FALSE(foeOnBeam->m_nFlags & OBJ_LIVE);
  for (int32_t t = 0; t < 5; ++t) a->StepLaserWallPost();
  EXPECT_EQ(a->m_nPendingFlag, 0);  // a clear line ends the tests
}

namespace {

// Wall pieces of the owner at the cells.
void PlaceWalls(BuildingsTest* t, CPlayer* owner, std::initializer_list<std::pair<int32_t, int32_t>> cells) {
  for (auto [x, y] : cells) t->Place("Wall0", owner, x, y);
}

}  // namespace

TEST_F(BuildingsTest, WallRouteCostsAndLimits) {
  CPlayer* own = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  // A ring: the short way east over (11,10) and (12,10); the long way
  // round over row 12.
  PlaceWalls(this, own, {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {10, 11}, {10, 12}, {11, 12}, {12, 12}, {13, 12}, {13, 11}});
  CBuilding* cannon = Place("Cannon", own, 10, 10);
  CBuilding* target = FindBuildingOnCell(m_World.get(), 13, 10);
  ASSERT_EQ(cannon->m_pStacked, FindBuildingOnCell(m_World.get(), 10, 10));
  std::vector<CPosition> route;
  ASSERT_TRUE(cannon->FindRouteAlongWalls(target, &route));
  ASSERT_EQ(route.size(), 4u);
  EXPECT_EQ(route[0], (CPosition{10 * 256 + 128, 10 * 256 + 128, 0}));  // standing at the centre: kept
  EXPECT_EQ(route[3], (CPosition{13 * 256 + 128, 10 * 256 + 128, 0}));

  // Another cannon on (11,10) makes that wall cost 64: the way round (7)
  // is cheaper.
  Place("Cannon", own, 11, 10);
  ASSERT_TRUE(cannon->FindRouteAlongWalls(target, &route));
  ASSERT_EQ(route.size(), 8u);
  EXPECT_EQ(route[1], (CPosition{10 * 256 + 128, 11 * 256 + 128, 0}));

  // Its own wall, a foreign wall and a gap give no route.
  EXPECT_FALSE(cannon->FindRouteAlongWalls(cannon->m_pStacked, &route));
  EXPECT_TRUE(route.empty());
  CBuilding* foreign = Place("Wall0", other, 14, 10);
  EXPECT_FALSE(cannon->FindRouteAlongWalls(foreign, nullptr));
  CBuilding* island = Place("Wall0", own, 16, 10);
  EXPECT_FALSE(cannon->FindRouteAlongWalls(island, nullptr));
}

TEST_F(BuildingsTest, WallRouteFailsPastFiveHundredTwelveSteps) {
  CPlayer* own = AddPlayer(1);
  // A winding wall: rows y = 2, 4, .. 20 from x = 2 to 61, joined at
  // alternate ends.
  for (int32_t row = 0; row < 10; ++row) {
    const int32_t y = 2 + 2 * row;
    for (int32_t x = 2; x <= 61; ++x) Place("Wall0", own, x, y);
    if (row < 9) Place("Wall0", own, row % 2 == 0 ? 61 : 2, y + 1);
  }
  CBuilding* cannon = Place("Cannon", own, 2, 2);
  // Row k starts 61 k steps away; (x, 18) on row 8 is 488 + x - 2 away.
  EXPECT_TRUE(cannon->FindRouteAlongWalls(FindBuildingOnCell(m_World.get(), 2, 16), nullptr));
  std::vector<CPosition> route;
  EXPECT_TRUE(cannon->FindRouteAlongWalls(FindBuildingOnCell(m_World.get(), 26, 18), &route));
  EXPECT_EQ(route.size(), 513u);  // 512 steps
  EXPECT_FALSE(cannon->FindRouteAlongWalls(FindBuildingOnCell(m_World.get(), 27, 18), &route));
  EXPECT_TRUE(route.empty());
  EXPECT_FALSE(cannon->FindRouteAlongWalls(FindBuildingOnCell(m_World.get(), 61, 20), nullptr));
}

TEST_F(BuildingsTest, WallCannonMovesAlongItsRouteAndTurnsAtCorners) {
  CPlayer* own = AddPlayer(1);
  PlaceWalls(this, own, {{10, 10}, {11, 10}, {12, 10}, {12, 11}, {12, 12}});
  CBuilding* cannon = Place("Cannon", own, 10, 10);
  CBuilding* start = cannon->m_pStacked;
  CBuilding* target = FindBuildingOnCell(m_World.get(), 12, 12);
  CCommand* move = new CCommand(437);
  move->SetTarget(target);
  EXPECT_EQ(cannon->SetCommand(move, 0, 0, 0), 1);
  move->Release();
  EXPECT_EQ(cannon->m_nState, 38);
  int32_t turning = 0, ticks = 0;
  while (cannon->m_nState != 0 && ticks < 500) {
    cannon->StepWallCannon();
    turning += cannon->m_nState == 40;
    ++ticks;
  }
  EXPECT_EQ(cannon->m_nState, 0);
  EXPECT_GT(turning, 0);
  EXPECT_EQ(cannon->m_Pos.x, 12 * 256 + 128);
  EXPECT_EQ(cannon->m_Pos.y, 12 * 256 + 128);
  EXPECT_EQ(cannon->m_pStacked, target);
  EXPECT_EQ(target->m_pStacked, cannon);
  EXPECT_EQ(start->m_pStacked, nullptr);
  EXPECT_EQ(cannon->m_ptPrevWallCell.x, 12);
  EXPECT_EQ(cannon->m_ptPrevWallCell.y, 11);
  for (int32_t y = 10; y <= 12; ++y) EXPECT_EQ(FindBuildingOnCell(m_World.get(), 12, y)->m_bWallReserved, 0);

  // A stop half-way leaves one point: the cell being entered.
  CCommand* back = new CCommand(437);
  back->SetTarget(FindBuildingOnCell(m_World.get(), 12, 10));
  cannon->SetCommand(back, 0, 0, 0);
  back->Release();
  while (cannon->m_nState != 39 || (cannon->m_Pos.y & 0xFF) == 0x80) cannon->StepWallCannon();
  CCommand* stop = new CCommand(5);
  cannon->SetCommand(stop, 0, 0, 0);
  stop->Release();
  ASSERT_EQ(cannon->m_arrWallRoute.GetSize(), 1);
  EXPECT_EQ(cannon->m_arrWallRoute[0].y, 11 * 256 + 128);
  for (int32_t i = 0; i < 100 && cannon->m_nState != 0; ++i) cannon->StepWallCannon();
  EXPECT_EQ(cannon->m_nState, 0);
  EXPECT_EQ(cannon->m_Pos.y, 11 * 256 + 128);
}

namespace {

// A unit that flies or stands as the test says, seen by everyone.
class CPostTestUnit : public CUnit {
 public:
  int32_t IsOnGround() override { return flying ? 0 : 1; }
  bool flying = true;
};

CPostTestUnit* PostTestUnitAt(BuildingsTest* t, CPlayer* owner, int32_t x, int32_t y, bool flying) {
  auto* u = new CPostTestUnit();
  u->flying = flying;
  u->SetTemplate(Id("Tank"));
  u->InitForPlayer(nullptr, owner);
  u->m_nHP = u->GetMaxHP();
  t->m_Held.push_back(u);
  u->CreatePosition(t->m_World.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000},
                    CDirection(), 0, 0, 0);
  u->SetSeenMask(0xFFFF);
  return u;
}

}  // namespace

TEST_F(BuildingsTest, ArmedPostsChooseHostileFlyersTheirMissileHurts) {
  CPlayer* own = AddPlayer(1);
  CPlayer* enemy = AddPlayer(2);
  CPlayer* allied = AddPlayer(3);
  // Player 3 counts as an enemy and an ally at once: allies are spared.
  m_Slots[1]->m_dwEnemies = (1u << 2) | (1u << 3);
  m_Slots[1]->m_dwAllyMask |= 1u << 3;
  CBuilding* post = Place("ArmedPost", own, 20, 20);
  post->m_idSpecialWeapon = Id("AirRocket");
  const int32_t px = 20 * 256 + 128, py = 20 * 256 + 128;
  // Passed over: a ground enemy, an own and an allied flyer, a flyer out of
  // range, one the owner does not see.
  PostTestUnitAt(this, enemy, px + 256, py, false);
  PostTestUnitAt(this, allied, px, py + 256, true);
  PostTestUnitAt(this, own, px + 256, py + 256, true);
  PostTestUnitAt(this, enemy, px + 9 * 256, py, true);
  PostTestUnitAt(this, enemy, px - 256, py, true)->SetSeenMask(0);
  EXPECT_EQ(post->FindMissileTarget(), nullptr);
  // Block order, not distance: the flyer in the earlier block row wins.
  CPostTestUnit* near = PostTestUnitAt(this, enemy, px + 256, py + 3 * 256, true);
  CPostTestUnit* first = PostTestUnitAt(this, enemy, px + 4 * 256, py - 4 * 256, true);
  ASSERT_LT((py - 4 * 256) >> 10, py >> 10);
  EXPECT_EQ(post->FindMissileTarget(), first);
  // A missile that cannot hurt finds nothing.
  post->m_idSpecialWeapon = Id("Rocket");
  EXPECT_EQ(post->FindMissileTarget(), nullptr);
  post->m_idSpecialWeapon = Id("AirRocket");
  first->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(post->FindMissileTarget(), near);
}

TEST_F(BuildingsTest, ArmedPostsFireEveryElevenTicksUnlessTheMissileIsBlocked) {
  const int32_t missile = static_cast<int32_t>(Id("AirRocket"));
  LoadBuildingParameters({{"ArmedPost", {{86, missile}}}, {"Post", {{86, missile}}}});
  CPlayer* own = AddPlayer(1);
  CPlayer* enemy = AddPlayer(2);
  m_Slots[1]->m_dwEnemies = 1u << 2;
  CBuilding* armed = Place("ArmedPost", own, 20, 20);
  CBuilding* plain = Place("Post", own, 30, 20);
  ASSERT_EQ(armed->m_idSpecialWeapon, Id("AirRocket"));
  PostTestUnitAt(this, enemy, 22 * 256, 20 * 256, true);
  PostTestUnitAt(this, enemy, 32 * 256, 20 * 256, true);
  auto fired = [&](CBuilding* post, int32_t ticks) {
    const int64_t before = GetBuildingStatistics().nPostMissiles;
    for (int32_t i = 0; i < ticks; ++i) post->StepLaserWallPost();
    return GetBuildingStatistics().nPostMissiles - before;
  };
  EXPECT_EQ(fired(plain, 30), 0);  // no launch point: unarmed
  // The first search comes within 11 ticks (the post's cycle offset), then
  // one every 11.
  int32_t first = 0;
  while (first < 11 && fired(armed, 1) == 0) ++first;
  ASSERT_LT(first, 11);
  EXPECT_EQ(armed->m_pSpecialMissile, nullptr);  // not a beam: not held
  EXPECT_EQ(fired(armed, 10), 0);
  EXPECT_EQ(fired(armed, 1), 1);
  own->SetMissileTypeBlocked(Id("AirRocket"), 1);
  EXPECT_EQ(fired(armed, 33), 0);
}

// The scenario's post launches at the hostile jet on a world of its own and
// leaves the game's statistics as they were (the demo's records bring the
// jet down: the headless run's "armed post" line).
TEST_F(BuildingsTest, ThePostScenarioLaunchesAtAHostileJetOnAWorldOfItsOwn) {
  RegisterPlaneClass();
  LoadBuildingParameters({{"ArmedPost", {{86, static_cast<int32_t>(Id("AirRocket"))}}}});
  const CBuildingStatistics buildings = GetBuildingStatistics();
  const int64_t shots = GetWeaponStatistics().nShots;
  CPostScenarioRecords records;
  records.post = "ArmedPost";
  records.flyer = "Jet";
  records.ownModels = false;  // the fixture's models, launch point included
  const CPostScenario d = RunPostScenario(records, 400);
  ASSERT_TRUE(d.bRan);
  EXPECT_GE(d.nFirstLaunchTick, 1);
  EXPECT_LE(d.nFirstLaunchTick, 11);  // the first search within one cycle
  EXPECT_GT(d.nMissiles, 1);  // one a cycle while the jet flies
  EXPECT_EQ(d.nFlyerHPBefore, 100);
  EXPECT_EQ(GetBuildingStatistics().nPostMissiles, buildings.nPostMissiles);
  EXPECT_EQ(GetWeaponStatistics().nShots, shots);
  records.flyer = "NoSuchJet";
  EXPECT_FALSE(RunPostScenario(records).bRan);
}

}  // namespace buildtest
