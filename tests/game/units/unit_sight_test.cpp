// The world's visibility and sight passes with real units: two tanks of
// enemy players drive toward each other, clear the fog around them, announce
// each other once at the other's position, and find each other as targets.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/game_services.h"
#include "game/objects/targets.h"
#include "game/units/unit.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_sight_test {

// A player whose objects talk to the user.
class CUserPlayer : public CTestPlayer {
 public:
  using CTestPlayer::CTestPlayer;
  bool IsUserPlayer() const override { return true; }
};

struct Talk {
  CActive* speaker;
  int32_t event;
  int32_t x, y;
};
std::vector<Talk> g_talks;

}  // namespace unit_sight_test

TEST(UnitSightTest, ApproachingEnemiesClearFogAndSeeEachOther) {
  using namespace unit_sight_test;
  LoadUnitParameters();
  InstallTestHooks();
  g_talks.clear();
  CActive::SetTalkAtPlayer([](CActive* speaker, int32_t event, int32_t, const CPosition& pos) {
    g_talks.push_back({speaker, event, pos.x, pos.y});
  });
  {
    std::unique_ptr<CWorld> world = MakeWorld(64);
    CUserPlayer red(1), blue(2);
    CUnit* a = Place(world.get(), "Tank", 8 * 256 + 128, 32 * 256 + 128, &red);
    CUnit* b = Place(world.get(), "Tank", 56 * 256 + 128, 32 * 256 + 128, &blue);
    ASSERT_TRUE(a && b);
    for (CUnit* u : {a, b}) {
      u->m_nSight = 10;
      u->m_nState |= ACTIVE_WATCH_ENEMIES;  // as a unit script asks for
      u->SetTalkPack(&g_talks);             // any non-null pack lets the unit talk
    }
    const uint16_t redBit = 1u << 1, blueBit = 1u << 2;
    // Every block starts unexplored.
    EXPECT_EQ(world->GetBlockVisibility(2, 8) & redBit, redBit);
    Tick(world.get(), 10);  // the first sight pass
    EXPECT_EQ(world->GetBlockVisibility(2, 8) & redBit, 0);   // around red's tank
    EXPECT_EQ(world->GetBlockVisibility(14, 8) & blueBit, 0);  // around blue's tank
    EXPECT_EQ(world->GetBlockVisibility(14, 8) & redBit, redBit);
    EXPECT_EQ(world->GetBlockVisibility(8, 0) & (redBit | blueBit), redBit | blueBit);  // nobody near
    EXPECT_FALSE(b->IsSeenBy(redBit));
    EXPECT_EQ(a->FindTargets(0x3F, red.GetEnemyMask(), 0, 0, 0), 0);  // no enemy in sight

    a->PostRequest(REQUEST_MOVE, 28 * 256 + 128, 32 * 256 + 128, -1);
    b->PostRequest(REQUEST_MOVE, 36 * 256 + 128, 32 * 256 + 128, -1);
    Tick(world.get(), 390);  // past many visibility passes with the tanks in view
    EXPECT_EQ(a->CellX(), 28);
    EXPECT_EQ(b->CellX(), 36);
    EXPECT_TRUE(b->IsSeenBy(redBit));
    EXPECT_TRUE(a->IsSeenBy(blueBit));
    EXPECT_EQ(world->GetBlockVisibility(8, 8) & (redBit | blueBit), 0);  // explored by both on the way
    EXPECT_TRUE(a->m_nState & ACTIVE_ENEMY_IN_SIGHT);

    // Each announced the other once, at the other's position then.
    ASSERT_EQ(g_talks.size(), 2u);
    for (const Talk& t : g_talks) {
      EXPECT_EQ(t.event, 5);
      CUnit* other = t.speaker == a ? b : a;
      EXPECT_NE(t.speaker, other);
      EXPECT_NEAR(t.x, 32 * 256, 10 * 256 + 128);  // somewhere between the starts, in the other's half
      EXPECT_EQ(t.y, other->m_Pos.y);
      EXPECT_EQ(t.speaker == a ? t.x > 32 * 256 : t.x < 32 * 256, true);
    }
    EXPECT_NE(g_talks[0].speaker, g_talks[1].speaker);

    // The usual target search: the owner's enemies in sight.
    ASSERT_EQ(a->FindTargets(0x3F, red.GetEnemyMask(), 0, 0, 0), 1);
    EXPECT_EQ(GetTargetListEntry(0)->object, b);
    ASSERT_EQ(b->FindTargets(0x3F, blue.GetEnemyMask(), 0, 0, 0), 1);
    EXPECT_EQ(GetTargetListEntry(0)->object, a);
    ResetTargetList();
  }
  CActive::SetTalkAtPlayer(nullptr);
  RemoveTestHooks();
  ClearParameters();
}

namespace unit_sight_test {

struct CCountingMinimap final : public IMinimapService {
  std::vector<std::pair<int32_t, int32_t>> painted;  // cells marked on
  void PaintCell(int32_t x, int32_t y, int32_t, int32_t, bool on) override {
    if (on) painted.emplace_back(x, y);
  }
  void DrawInsideMarker(CStoreable*) override {}
  void CollectDrawn(CStoreable*) override {}
};

}  // namespace unit_sight_test

// A unit placed where the local player sees it marks the minimap at once
// (the start kit's units stand still until given an order); one of another
// player, or one standing where the local player has not explored, stores
// no painted cell there.
TEST(UnitSightTest, APlacedUnitOfTheLocalPlayerIsMarkedOnTheMinimapAtOnce) {
  using namespace unit_sight_test;
  LoadUnitParameters();
  InstallTestHooks();
  CCountingMinimap minimap;
  CGameServices services = GetGameServices();
  const CGameServices saved = services;
  services.minimap = &minimap;
  SetGameServices(services);
  HeadlessServices::SetLocalPlayer(1);
  {
    std::unique_ptr<CWorld> world = MakeWorld(64);
    world->m_arrBlockVisibility.Fill(0);
    world->m_arrBlockVisibility.At(12, 12) = 1u << 1;  // unexplored by the local player
    CTestPlayer own(1), other(2);
    CUnit* a = Place(world.get(), "Tank", 8 * 256 + 128, 8 * 256 + 128, &own);
    ASSERT_TRUE(a);
    EXPECT_EQ(minimap.painted, (std::vector<std::pair<int32_t, int32_t>>{{8, 8}}));
    EXPECT_EQ(a->m_MinimapMark[0], 8);
    EXPECT_EQ(a->m_MinimapMark[1], 8);
    minimap.painted.clear();
    CUnit* b = Place(world.get(), "Tank", 20 * 256 + 128, 8 * 256 + 128, &other);
    ASSERT_TRUE(b);
    EXPECT_TRUE(minimap.painted.empty());
    EXPECT_EQ(b->m_MinimapMark[0] + b->m_MinimapMark[1], 0);
    // In the unexplored block the cell stays unpainted; the mark is kept
    // for the redraw when the fog lifts there.
    CUnit* c = Place(world.get(), "Tank", 49 * 256 + 128, 49 * 256 + 128, &own);
    ASSERT_TRUE(c);
    EXPECT_TRUE(minimap.painted.empty());
    EXPECT_EQ(c->m_MinimapMark[0], 49);
  }
  HeadlessServices::SetLocalPlayer(0);
  SetGameServices(saved);
  RemoveTestHooks();
  ClearParameters();
}
