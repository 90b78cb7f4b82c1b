// The day-night rule of owned objects' model animations and the mode.
#include <gtest/gtest.h>

#include "engine/Misc/int_math.h"
#include "tests/game/objects/owned_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace owned_animation_test {

// A world, an owner and one placed tank serving as the lamp. The destructor body runs before the
// members are destroyed, so the lamp leaves the world and is released while world and owner still
// exist; the parameters are cleared last.
struct Lit {
  std::unique_ptr<CWorld> world = worldtest::MakeWorld(32, 32);
  ownedtest::CTestPlayer owner{1, 1};
  CActive* lamp = nullptr;
  Lit() {
    ownedtest::LoadTankParameters();
    lamp = ownedtest::MakeTank(&owner);
    // The centre of cell (5, 9): x = 1408, y = 2432. P() depends on these cell numbers, so both
    // must change together.
    lamp->CreatePosition(world.get(), {static_cast<uint16_t>(5 * 256 + 128), static_cast<uint16_t>(9 * 256 + 128), 0},
                         {}, 1, 0, 0);
    lamp->m_nState = ACTIVE_ANIM_AUTO | ACTIVE_HAS_ANIMATION;
  }
  ~Lit() {
    lamp->Remove(1);
    lamp->Release();
    ClearParameters();
  }
  // Dawn and dusk are set on top of day, since m_bDay is simply the opposite of night.
  void Phase(int32_t night, int32_t dawn, int32_t dusk, int32_t transition) {
    world->m_bNight = night;
    world->m_bDay = !night;
    world->m_bDawn = dawn;
    world->m_bDusk = dusk;
    world->m_nDayTransition = transition;
  }
  bool Running() const { return (lamp->m_nState & ACTIVE_ANIM_RUNNING) != 0; }
  void Set(bool running) {
    if (running)
      lamp->m_nState |= ACTIVE_ANIM_RUNNING;
    else
      lamp->m_nState &= ~static_cast<uint32_t>(ACTIVE_ANIM_RUNNING);
  }
  // The lamp's own switching threshold: cell x + cell y + parameter ID, wrapped to 256 table
  // entries. Lamps in different cells can therefore switch at different moments of a transition.
  int32_t P() const { return g_RandomTable[(5u + 9u + lamp->m_nParamID) & 0xFF]; }
};

TEST(OwnedAnimation, DayNightRule) {
  Lit lit;
  const int32_t p = lit.P();
  struct Case {
    const char* what;
    int32_t night, dawn, dusk, transition;
    bool before, after;
  } cases[] = {
      {"night starts", 1, 0, 0, 0, false, true},
      {"day stops", 0, 0, 0, 0, true, false},
      {"day keeps stopped", 0, 0, 0, 0, false, false},
      {"dawn below p keeps running", 0, 1, 0, p, true, true},
      {"dawn past p stops", 0, 1, 0, p + 1, true, false},
      {"dusk below p stays dark", 0, 0, 1, p, false, false},
      {"dusk past p starts", 0, 0, 1, p + 1, false, true},
  };
  // The running bit is set afresh for each row, so no case depends on the one before. The rows
  // with transition p and p + 1 pin the comparison as strict: at exactly p nothing switches yet.
  for (const Case& c : cases) {
    lit.Phase(c.night, c.dawn, c.dusk, c.transition);
    lit.Set(c.before);
    lit.lamp->AdvanceAnimation();
    EXPECT_EQ(lit.Running(), c.after) << c.what;
  }
  // Without the automatic bit, or without an animation, nothing follows the day.
  for (uint32_t state : {uint32_t(ACTIVE_HAS_ANIMATION), uint32_t(ACTIVE_ANIM_AUTO)}) {
    // Assigning the whole state also clears the running bit, so night would visibly start the
    // animation if either missing bit were ignored.
    lit.lamp->m_nState = state;
    lit.Phase(1, 0, 0, 0);
    lit.lamp->AdvanceAnimation();
    EXPECT_FALSE(lit.Running()) << state;
  }
}

TEST(OwnedAnimation, SetAnimationModeAppliesAtOnce) {
  Lit lit;
  lit.Phase(0, 0, 1, 0);  // dusk, before any lamp would light by the rule
  lit.lamp->SetAnimationMode(1);
  EXPECT_TRUE(lit.Running());
  EXPECT_EQ(lit.lamp->GetAnimationMode(), 1);
  lit.Phase(0, 1, 0, 0);  // dawn counts as day
  lit.lamp->SetAnimationMode(1);
  // Transition is 0, where AdvanceAnimation would let a running lamp go on at dawn; setting the
  // mode ignores the threshold and stops it at once.
  EXPECT_FALSE(lit.Running());
  lit.Phase(1, 0, 0, 0);
  lit.lamp->SetAnimationMode(1);
  EXPECT_TRUE(lit.Running());
  lit.lamp->SetAnimationMode(2);  // not automatic: a running animation stops
  EXPECT_FALSE(lit.Running());
  EXPECT_EQ(lit.lamp->GetAnimationMode(), 2);
  // Without an animation only the mode bits change.
  lit.lamp->m_nState = 0;
  lit.lamp->SetAnimationMode(3);
  // It is still night, yet the state is exactly the mode number: no running bit was added.
  EXPECT_EQ(lit.lamp->m_nState, 3u);
}

}  // namespace owned_animation_test
