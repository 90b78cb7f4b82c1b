// The range-offset table, target search and priorities, and the sight pass
// with its night limits, cloak distances and terrain line of sight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "game/objects/owned.h"
#include "game/objects/targets.h"
#include "game/session/game.h"
#include "tests/game/objects/owned_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace ownedtest;

namespace sight_test {

// An owned object whose class the test chooses.
class CKindActive : public CActive {
 public:
  explicit CKindActive(uint32_t classId) : m_nClass(classId) {}
  uint32_t GetClassID() const override { return m_nClass; }
  int32_t IsPriorityBuilding() override { return priority; }
  int32_t IsOnGround() override { return ground; }
  int32_t GetMovementKind() override { return IsClassOf(m_nClass, CLASS_UNIT) ? movement : -1; }
  int32_t IsFlying() override { return movement != 0 && IsClassOf(m_nClass, CLASS_UNIT); }
  uint32_t m_nClass;
  int32_t priority = 0, ground = 1, movement = 0;
};

struct Scene {
  std::unique_ptr<CWorld> world = worldtest::MakeWorld(64, 64);
  CTestPlayer me{1, 1}, enemy{2, 2};
  std::vector<CActive*> objects;

  CKindActive* Add(uint32_t classId, COwnerPlayer* owner, int32_t x, int32_t y) {
    auto* a = new CKindActive(classId);
    a->SetTemplate(FindParamID("Tank"));
    a->InitForPlayer(nullptr, owner);
    uint16_t z = static_cast<uint16_t>(world->GetHeightSample(x >> 6, y >> 6));
    a->CreatePosition(world.get(), {static_cast<uint16_t>(x), static_cast<uint16_t>(y), z}, {}, 1, 0, 0);
    a->m_nSeenBy = 0xFFFF;
    objects.push_back(a);
    return a;
  }
  ~Scene() {
    ResetTargetList();
    for (CActive* a : objects) {
      a->Remove(1);
      a->Release();
    }
  }
};

}  // namespace sight_test

using sight_test::CKindActive;
using sight_test::Scene;

TEST(RangeOffsetTest, CountsAndOrder) {
  const int32_t counts[] = {1, 9, 13, 29, 49, 81, 113, 149, 197, 253, 317, 377, 441, 529, 613, 709, 797, 901, 1009, 1129};
  for (int32_t k = 0; k <= 19; ++k) {
    EXPECT_EQ(static_cast<int32_t>(GetRangeOffsetsOfRadius(k).size()), counts[k]) << k;
    EXPECT_EQ(GetRangeThreshold(k), counts[k]) << k;
  }
  EXPECT_EQ(GetRangeOffsets().size(), 1245u);
  // Radius 2 adds the four blocks two steps along the axes.
  std::vector<std::pair<int, int>> two;
  for (const CRangeOffset& o : GetRangeOffsetsOfRadius(2))
    if (std::abs(o.dx) == 2 || std::abs(o.dy) == 2) two.push_back({o.dx, o.dy});
  EXPECT_EQ(two, (std::vector<std::pair<int, int>>{{0, -2}, {-2, 0}, {2, 0}, {0, 2}}));
  // Row order in the radius lists, nearest first in the master list.
  const auto& r19 = GetRangeOffsetsOfRadius(19);
  for (size_t i = 1; i < r19.size(); ++i)
    EXPECT_TRUE(r19[i - 1].dy < r19[i].dy || (r19[i - 1].dy == r19[i].dy && r19[i - 1].dx < r19[i].dx));
  const auto& all = GetRangeOffsets();
  EXPECT_EQ(all[0].dx, 0);
  EXPECT_EQ(all[0].ring, 0);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].ring, all[i].ring);
}

TEST(TargetTest, PriorityKeys) {
  LoadTankParameters();
  Scene s;
  const uint32_t word = 0x213F37;  // nibbles 7, 3, 15, 3(priority), 1 ground, 2 air
  CKindActive* me = s.Add(CLASS_UNIT, &s.me, 5000, 5000);
  me->m_nSight = 40;
  CKindActive* infantry = s.Add(CLASS_INFANTRY, &s.enemy, 5500, 5000);
  CKindActive* building = s.Add(CLASS_BUILDING, &s.enemy, 7000, 5000);
  CKindActive* priority = s.Add(CLASS_BUILDING, &s.enemy, 7100, 5000);
  priority->priority = 1;
  CKindActive* plane = s.Add(CLASS_PLANE, &s.enemy, 6000, 5000);
  plane->ground = 0;
  struct Case {
    CActive* target;
    int32_t expect;
  } cases[] = {{infantry, 3 + 1}, {building, 15 + 1}, {priority, 3 + 1}, {plane, 7 + 2}};
  for (const Case& c : cases) EXPECT_EQ(GetTargetPriority(c.target, word), c.expect);
  EXPECT_EQ(GetTargetPriority(infantry, 0x210000), 0);
  EXPECT_EQ(GetMaxTargetPriority(word), 15 + 2);

  // Nibbles 7, 3, 15, 0, 1, 2: ground infantry E 3, F 1 -> +26 x 65536.
  const uint32_t word2 = 0x210F37;
  int32_t n = me->FindTargets(0x3F, 0x4, word2, 0, 0);  // players other than the usual mask
  ASSERT_EQ(n, 4);
  const CTargetEntry* first = GetTargetListEntry(0);
  EXPECT_EQ(first->object, building);  // 30 - 15 - 1: the smallest key
  EXPECT_EQ(first->key, (30 - 15 - 1) * 65536 + 2000);
  bool sawInfantry = false;
  for (int32_t i = 0; i < n; ++i)
    if (GetTargetListEntry(i)->object == infantry) {
      EXPECT_EQ(GetTargetListEntry(i)->key, 26 * 65536 + 500);
      sawInfantry = true;
    }
  EXPECT_TRUE(sawInfantry);
  EXPECT_EQ(GetTargetListEntry(-1), nullptr);
  EXPECT_EQ(GetTargetListEntry(n), nullptr);
  EXPECT_TRUE(GetTargetSeenFlag());
  // Equal priorities, sorted by distance reversed: the farthest first.
  EXPECT_EQ(me->FindTargets(0x1F, 0x4, 0, 0, 1), 3);  // the plane is not on the ground
  EXPECT_EQ(GetTargetListEntry(0)->object, priority);
  // Only units and on the ground: infantry is not admitted with priorities.
  EXPECT_EQ(me->FindTargets(0x11, 0x4, 0x1, 0, 0), 0);
  ClearParameters();
}

TEST(TargetTest, SearchGuards) {
  LoadTankParameters();
  Scene s;
  CKindActive* me = s.Add(CLASS_UNIT, &s.me, 5000, 5000);
  s.Add(CLASS_UNIT, &s.enemy, 5600, 5000);
  me->m_nSight = 0;
  EXPECT_EQ(me->FindTargets(0x3F, s.me.GetEnemyMask(), 0, 0, 0), 0);
  me->m_nSight = 10;
  // On the grid and no enemy in sight: the usual call finds nothing...
  EXPECT_EQ(me->FindTargets(0x3F, s.me.GetEnemyMask(), 0, 0, 0), 0);
  // ... another mask does; so does the usual one with an enemy in sight.
  EXPECT_EQ(me->FindTargets(0x3F, 0x4, 0, 0, 0), 1);
  me->m_nState |= ACTIVE_ENEMY_IN_SIGHT;
  EXPECT_EQ(me->FindTargets(0x3F, s.me.GetEnemyMask(), 0, 0, 0), 1);
  // Not seen by the searcher's owner: not a target, no seen flag.
  const auto seenBy = s.objects[1]->m_nSeenBy;
  s.objects[1]->m_nSeenBy = 0;
  EXPECT_EQ(me->FindTargets(0x3F, 0x4, 0, 0, 0), 0);
  EXPECT_FALSE(GetTargetSeenFlag());
  // The last search's list goes with its game (its references with it): a
  // new game's scripts reading it before a search of their own find none.
  s.objects[1]->m_nSeenBy = seenBy;
  ASSERT_EQ(me->FindTargets(0x3F, 0x4, 0, 0, 0), 1);
  CGame::EndGame(0);
  EXPECT_EQ(GetTargetListCount(), 0);
  EXPECT_EQ(GetTargetListEntry(0), nullptr);
  EXPECT_FALSE(GetTargetSeenFlag());
  ClearParameters();
}

TEST(SightTest, RadiusNightAndCloak) {
  LoadTankParameters();
  struct Night {
    bool night;
    uint32_t targetClass;
    int32_t cells;
    bool seen;
  } cases[] = {
      {true, CLASS_UNIT, 6, false},      // half limit 1280
      {true, CLASS_UNIT, 5, true},
      {true, CLASS_BUILDING, 10, true},  // buildings at full range
      {false, CLASS_UNIT, 10, true},
      {false, CLASS_UNIT, 11, false},
  };
  for (const Night& c : cases) {
    Scene s;
    s.world->m_bNight = c.night ? 1 : 0;
    CKindActive* me = s.Add(CLASS_UNIT, &s.me, 2048, 2048);
    me->m_nSight = 10;
    me->m_nState |= ACTIVE_WATCH_ENEMIES;
    CKindActive* v = s.Add(c.targetClass, &s.enemy, 2048 + 256 * c.cells, 2048);
    v->m_nSeenBy = v->m_nPrevSeen = 0;
    me->UpdateSight();
    EXPECT_EQ((v->m_nSeenBy & 0x2) != 0, c.seen) << c.night << " " << c.cells;
    EXPECT_TRUE(me->m_nState & ACTIVE_ENEMY_IN_SIGHT);
  }
  // Cloaked: a ground unit sees it within 341 units only.
  for (int32_t d : {333, 358}) {
    Scene s;
    CKindActive* me = s.Add(CLASS_UNIT, &s.me, 2048, 2048);
    me->m_nSight = 10;
    CKindActive* v = s.Add(CLASS_UNIT, &s.enemy, 2048 + d, 2048);
    v->m_nSeenBy = v->m_nPrevSeen = 0;
    v->m_nCloak = 0x2;
    me->UpdateSight();
    EXPECT_EQ((v->m_nSeenBy & 0x2) != 0, d == 333) << d;
    // A revealed object is not cloaked and is seen far away.
    v->m_nRevealCountdown = 100;
    EXPECT_FALSE(v->IsCloakedFrom(0x2));
  }
  // No owner or sight 0: the watch bits stay.
  {
    Scene s;
    CKindActive* me = s.Add(CLASS_UNIT, nullptr, 2048, 2048);
    me->m_nSight = 10;
    me->m_nState |= ACTIVE_ENEMY_IN_SIGHT | ACTIVE_ALLY_DAMAGED;
    me->UpdateSight();
    EXPECT_EQ(me->m_nState & (ACTIVE_ENEMY_IN_SIGHT | ACTIVE_ALLY_DAMAGED),
              uint32_t(ACTIVE_ENEMY_IN_SIGHT | ACTIVE_ALLY_DAMAGED));
  }
  ClearParameters();
}

TEST(SightTest, LineOfSightOverAHill) {
  auto w = worldtest::MakeWorld(32, 32);
  const int32_t ground = w->GetHeightSample(0, 0);
  EXPECT_EQ(LineOfSight(w.get(), 1000, 1000, ground + 10, 3000, 1000, ground + 10), 1);
  // A ridge of samples across x = 2000 (sample column 31).
  for (int32_t j = 0; j < w->m_arrAltitudesEx.SizeY(); ++j)
    w->m_arrAltitudesEx.At(31, j) = static_cast<uint16_t>(ground + 500);
  EXPECT_EQ(LineOfSight(w.get(), 1000, 1000, ground + 10, 3000, 1000, ground + 10), 0);
  EXPECT_EQ(LineOfSight(w.get(), 1000, 1000, ground + 900, 3000, 1000, ground + 900), 1);
  // Less than two steps apart: always clear.
  EXPECT_EQ(LineOfSight(w.get(), 1900, 1000, ground + 10, 2200, 1000, ground + 10), 1);
}
