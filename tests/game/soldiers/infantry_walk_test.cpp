// A soldier on the move plays the infantry walking animations of his
// posture (13 and 14 on the ground, 15 and 16 crawling, 17 and 18 flying):
// the first phase once, then the second in a loop, by speed on the ground
// and a frame a tick in the air; on arrival he stands in his posture's pose.
// Requests posted directly to the stand-in controller of the unit tests.
#include <gtest/gtest.h>

#include <vector>

#include "game/soldiers/infantry.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace infantry_walk_test {

class InfantryWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks(&neutral);
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    RemoveTestHooks();
    ClearParameters();
  }
  CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
};

}  // namespace infantry_walk_test

using infantry_walk_test::InfantryWalkTest;

// The "Anims" table runs animation n over the frames 10 n .. 10 n + 1.
TEST_F(InfantryWalkTest, ASoldierWalksWithTheWalkingAnimationsOfHisPosture) {
  struct Case {
    const char* what;
    bool crawl, fly;
    int32_t walk, pose;
  } cases[] = {{"on the ground", false, false, 13, 0}, {"crawling", true, false, 15, 6}, {"flying", false, true, 17, 3}};
  for (const Case& c : cases) {
    CUnit* unit = Place(world.get(), "Rifleman", 20 * 256 + 128, 20 * 256 + 128, nullptr, 64, c.fly ? 512 : -1);
    auto* soldier = dynamic_cast<CInfantry*>(unit);
    ASSERT_NE(soldier, nullptr) << c.what;
    if (c.crawl) soldier->m_nFlags |= INFANTRY_CRAWLING;
    if (c.fly) soldier->CreateMovementController(MOVEMENT_HOVER);
    ASSERT_NE(Controller(soldier), nullptr) << c.what;
    soldier->PostRequest(REQUEST_MOVE, 28 * 256 + 128, 20 * 256 + 128, 64);
    ASSERT_EQ(soldier->GetState(), STATE_MOVING) << c.what;
    // Speed 10 against an animation speed of 10: one frame a tick.
    std::vector<int32_t> animations, frames;
    for (int32_t tick = 0; tick < 6; ++tick) {
      Tick(world.get());
      animations.push_back(soldier->m_nAnimation);
      frames.push_back(soldier->m_nAnimationValue);
    }
    const int32_t w = c.walk, f = 10 * c.walk;
    EXPECT_EQ(animations, (std::vector<int32_t>{w, w, w + 1, w + 1, w + 1, w + 1})) << c.what;
    EXPECT_EQ(frames, (std::vector<int32_t>{f, f + 1, f + 10, f + 11, f + 10, f + 11})) << c.what;
    for (int32_t tick = 0; tick < 400 && soldier->GetState() == STATE_MOVING; ++tick) Tick(world.get());
    EXPECT_EQ(soldier->GetState(), STATE_IDLE) << c.what;
    EXPECT_EQ(soldier->m_Pos.x, 28 * 256 + 128) << c.what;
    // Standing: the first frame of the posture's pose (or its idle loop).
    EXPECT_GE(soldier->m_nAnimationValue, 10 * c.pose) << c.what;
    EXPECT_LE(soldier->m_nAnimationValue, 10 * c.pose + 21) << c.what;
    EXPECT_NE(soldier->m_nAnimation, w) << c.what;
    EXPECT_NE(soldier->m_nAnimation, w + 1) << c.what;
    soldier->Remove(1);
  }
}

// A vehicle keeps its driving animations (the moving animation 0, then 3),
// now advanced by the ground controller's speed.
TEST_F(InfantryWalkTest, AVehicleStillDrivesWithItsMovingAnimation) {
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128, nullptr, 64);
  tank->PostRequest(REQUEST_MOVE, 28 * 256 + 128, 20 * 256 + 128, 64);
  std::vector<int32_t> animations;
  for (int32_t tick = 0; tick < 4; ++tick) {
    Tick(world.get());
    animations.push_back(tank->m_nAnimation);
  }
  EXPECT_EQ(animations, (std::vector<int32_t>{0, 0, 3, 3}));
  tank->Remove(1);
}
