// The game's sound step: the spiral of object-grid blocks, the listener
// placement, rain and wind fades, and the paused engine.
#include <set>

#include "Core/Sound/game_sound.h"
#include "Core/Sound/game_sound_update.h"
#include "tests/Core/Sound/sound_fixture.h"

namespace game_sound_update_test {

TEST(SoundAreaBlocks, SpiralCoversOffsetsMinus7To7PlusOneColumn) {
  std::vector<int> xs, ys;
  BuildSoundAreaBlocks(100, 100, 30, 0, 0, 1000, 1000, &xs, &ys);
  // The 15 by 15 square gives 225 blocks and the extra column at dx 8, with dy from -7 to 8, gives
  // 16 more: 241 in all.
  ASSERT_EQ(xs.size(), 1u + 15 * 16);
  std::set<std::pair<int, int>> seen;
  // A set insert reports false for a repeated offset, so this proves that no block is visited
  // twice.
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_TRUE(seen.insert({xs[i] - 100, ys[i] - 100}).second) << "once";
  EXPECT_EQ(xs[0], 100);
  EXPECT_EQ(ys[0], 100);
  // Scans two blocks beyond the square on each side, so a stray block just outside is caught as
  // well as a gap inside.
  for (int dy = -9; dy <= 9; ++dy)
    for (int dx = -9; dx <= 9; ++dx) {
      bool expected = (dx >= -7 && dx <= 7 && dy >= -7 && dy <= 7) || (dx == 8 && dy >= -7 && dy <= 8);
      EXPECT_EQ(seen.count({dx, dy}) == 1, expected) << dx << "," << dy;
    }
  // Nearer rings come first: the 8 neighbours are the next 8 blocks.
  for (size_t i = 1; i <= 8; ++i) {
    EXPECT_LE(std::abs(xs[i] - 100), 1);
    EXPECT_LE(std::abs(ys[i] - 100), 1);
  }
  // Bounds: blocks outside are skipped, the walk goes on.
  xs.clear();
  ys.clear();
  // The limits are inclusive: x from 0 to 5 and y from 0 to 6 give 6 * 7 = 42 blocks. The centre
  // is off the middle, so the spiral leaves the area on some sides and has to come back in.
  BuildSoundAreaBlocks(2, 3, 30, 0, 0, 5, 6, &xs, &ys);
  EXPECT_EQ(xs.size(), 6u * 7u);
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_TRUE(xs[i] >= 0 && xs[i] <= 5 && ys[i] >= 0 && ys[i] <= 6);
  }
}

TEST(SoundEarLevels, NearerEarIsLouderAndSwapExchanges) {
  float eye[3] = {10, 10, 20}, side[2] = {1, 0};
  // The point lies 20 cells from the eye along the side vector. With the ears 15 cells out on
  // either side, the distances are 5 and 35.
  float point[3] = {30, 10, 20};
  int l = 0, r = 0;
  ComputeEarLevels(eye, side, point, 0, &l, &r);
  EXPECT_EQ(l, 255) << "the first ear is 5 cells away";
  // The level falls off as 12 / distance: 12 / 35 * 255 is about 87.4, cut to 87. At 5 cells the
  // same formula gives 612, which is capped at 255.
  EXPECT_EQ(r, static_cast<int>(12.0f / 35.0f * 255));
  ComputeEarLevels(eye, side, point, 1, &l, &r);
  EXPECT_EQ(r, 255);
}

// State behind the fake game services, which read it at the time of the call, so a test changes
// the weather or pauses the view by assigning a field between steps. The heard list records
// visited blocks in order.
struct World {
  int rain = 0, wind = 0, running = 1, paused = 0;
  std::vector<std::pair<int, int>> heard;
};
World g_world;

class GameSoundStepTest : public soundtest::SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    // Both waves must exist before Start(), after which the rain and wind loops are expected to be
    // there.
    soundtest::WriteWave("special\\rain.wav", 22050);
    soundtest::WriteWave("special\\wind.wav", 22050);
    Start();
    ASSERT_NE(g_RainLoop, nullptr);
    ASSERT_NE(g_WindLoop, nullptr);
    // The world, the step state and the response counter are globals, so they are reset here to
    // give every test levels and counts that start from zero.
    g_world = World();
    g_GameSoundStep = GameSoundStepState();
    g_SoundResponseCounter = 0;
    GameSoundServices s;
    s.gameRunning = [] { return g_world.running; };
    s.hasActiveWorld = [] { return 1; };
    s.viewPausedByWindow = [] { return g_world.paused; };
    s.cameraEye = [](float* x, float* y, float* h) { *x = 40, *y = 60, *h = 10; };
    s.cameraLookAt = [](float* x, float* y) { *x = 50, *y = 80; };
    s.cameraDirection = [] { return 64; };
    s.worldArea = [](int* a, int* b, int* c, int* d) { *a = 0, *b = 0, *c = 128, *d = 128; };
    // The top bit is set on purpose: the height must come out as 512, which fails if the step does
    // not mask that bit off.
    s.terrainHeight = [](int, int) { return 0x8000 | 512; };
    s.rainIntensity = [] { return g_world.rain; };
    s.windStrength = [] { return g_world.wind; };
    s.hearBlock = [](int x, int y) { g_world.heard.push_back({x, y}); };
    SetGameSoundServices(s);
    savedEnv = EnviromentVolume;
    savedMusicType = MusicType;
    // Sets the ceiling that the rain fade test runs up against.
    EnviromentVolume = 160;
  }
  void TearDown() override {
    // These settings and the listener position are process-wide, so they are put back for tests
    // that run later.
    EnviromentVolume = savedEnv;
    MusicType = savedMusicType;
    g_ListenerX = g_ListenerY = g_ListenerHeight = 0;
    g_ListenerDirection = 0;
    SetGameSoundServices(GameSoundServices());
    SoundEngineTest::TearDown();
    // Later tests of this process start the engine without ambient loops.
    std::filesystem::remove_all(soundtest::DataFolder() + "/Waves/special");
  }
  int savedEnv = 0, savedMusicType = 0;
};

TEST_F(GameSoundStepTest, ListenerFollowsTheCameraAndBlocksAreVisitedNearestFirst) {
  UpdateGameSound();
  // The listener sits part of the way from the eye (40, 60) to the look-at point (50, 80), a
  // difference of 10 and 20 cells, and is stored at 256 units per cell.
  EXPECT_FLOAT_EQ(g_ListenerX, (40 + 10 * g_ListenerLerpFactor) * 256);
  EXPECT_FLOAT_EQ(g_ListenerY, (60 + 20 * g_ListenerLerpFactor) * 256);
  EXPECT_FLOAT_EQ(g_ListenerHeight, 512 + (26 * 256 - 512) * g_ListenerHeightFactor) << "15-bit terrain height";
  EXPECT_EQ(g_ListenerDirection, 64);
  EXPECT_EQ(g_SoundCurrentScene, 0);
  ASSERT_FALSE(g_world.heard.empty());
  // Blocks are 4 cells wide, hence the shift by 2: the listener's cell (43, 66) falls in block
  // (10, 16), the centre where the spiral starts.
  EXPECT_EQ(g_world.heard[0], std::make_pair(43 >> 2, 66 >> 2));
  EXPECT_EQ(g_SoundResponseCounter, 1);
  // With no game running, no blocks are visited and the scene becomes 10, but the response counter
  // still goes up.
  g_world.running = 0;
  g_world.heard.clear();
  UpdateGameSound();
  EXPECT_TRUE(g_world.heard.empty());
  EXPECT_EQ(g_SoundCurrentScene, 10);
  EXPECT_EQ(g_SoundResponseCounter, 2);
}

TEST_F(GameSoundStepTest, RainFadesInByThreeToItsLevelAndOutByFive) {
  g_world.rain = 100;
  // The first rainy step just starts the loop and leaves the level at 0; the climb begins with the
  // next step.
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags & AMBIENT_RAIN, AMBIENT_RAIN);
  EXPECT_EQ(g_GameSoundStep.rainLevel, 0);
  std::vector<int> levels;
  for (int i = 0; i < 60; ++i) {
    UpdateGameSound();
    levels.push_back(g_GameSoundStep.rainLevel);
  }
  // Index 51 is the 52nd step of the climb: 52 * 3 = 156. One more gives 159, and the level stays
  // there because another 3 would pass 160.
  EXPECT_EQ(levels[51], 156);
  EXPECT_EQ(levels[52], 159);
  EXPECT_EQ(levels.back(), 159) << "settles below 160";
  // Set by hand to a multiple of 5, so the fade takes exactly 20 steps: 19 leave 100 - 95 = 5 with
  // the loop still playing, and the 20th reaches 0, stops it and clears the flag.
  g_GameSoundStep.rainLevel = 100;
  g_world.rain = 0;
  for (int i = 0; i < 19; ++i) UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.rainLevel, 5);
  EXPECT_TRUE(g_RainLoop->IsPlaying());
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags & AMBIENT_RAIN, 0);
  EXPECT_FALSE(g_RainLoop->IsPlaying());
}

TEST_F(GameSoundStepTest, WindStartsAbove30PercentAndFadesOutByOne) {
  // A strength of exactly 30 does not start the loop; 31 is the first that does.
  g_world.wind = 30;
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags & AMBIENT_WIND, 0);
  g_world.wind = 31;
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags & AMBIENT_WIND, AMBIENT_WIND);
  UpdateGameSound();
  UpdateGameSound();
  // Reached on the third step since the start: as with rain, the starting step adds nothing and
  // the next two add 3 each.
  EXPECT_EQ(g_GameSoundStep.windLevel, 6);
  g_world.wind = 0;
  UpdateGameSound();
  // One calm step takes off 1, where rain would lose 5.
  EXPECT_EQ(g_GameSoundStep.windLevel, 5);
}

TEST_F(GameSoundStepTest, PausedEngineClearsTheLoopsAndAdvancesNothing) {
  g_world.rain = 100;
  g_world.wind = 50;
  UpdateGameSound();
  UpdateGameSound();
  PauseSounds(1);
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags, 0);
  EXPECT_EQ(g_GameSoundStep.rainLevel, 0);
  // Two steps ran before the pause. The paused step resets flags and levels but does not count, so
  // the counter stays at 2.
  EXPECT_EQ(g_SoundResponseCounter, 2);
  PauseSounds(0);
  g_world.paused = 1;  // an interface window pauses the view: loops stop
  // Rain and wind are still 100 and 50, so an ordinary step would set the flags again; that they
  // stay 0 is due to the paused view.
  UpdateGameSound();
  EXPECT_EQ(g_GameSoundStep.ambientFlags, 0);
}

}  // namespace game_sound_update_test
