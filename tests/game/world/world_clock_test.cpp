// The level clock, day phases, wind and weather, and cut-scene state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/game_services.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "tests/game/world/world_test_util.h"

using namespace worldtest;

namespace world_clock_test {

// One day of 1 minute (1800 ticks); sunrise at 64/256 (tick 450), sunset at
// 192/256 (tick 1350).
std::unique_ptr<CWorld> DayWorld() {
  auto w = MakeWorld(8, 8);
  w->SetDayCycle(1, 64, 192);
  // SetDayCycle keeps the time of day when the length changes, so the clock is put to 0 only after
  // it.
  w->m_nLevelClock = 0;
  return w;
}

}  // namespace world_clock_test

// Time of day is the tick within the day scaled to 0..255 and rounded down: 449 * 256 / 1800 gives
// 63, and 449 * 1440 / 1800 gives 359 minutes, or 5:59. A clock of -450 wraps to tick 1350 of its
// day.
TEST(WorldClockTest, TimeOfDayAndClock) {
  auto w = world_clock_test::DayWorld();
  struct Case {
    int32_t clock;
    int32_t timeOfDay, hours, minutes;
    bool day;
  } cases[] = {
      {0, 0, 0, 0, false},          {449, 63, 5, 59, false},  {450, 64, 6, 0, true},
      {900, 128, 12, 0, true},      {1350, 192, 18, 0, true}, {1351, 192, 18, 0, false},
      {1799, 255, 23, 59, false},   {1800, 0, 0, 0, false},   {1800 * 5 + 900, 128, 12, 0, true},
      {-450, 192, 18, 0, true},
  };
  for (const Case& c : cases) {
    w->m_nLevelClock = c.clock;
    // Both start at -1, so a GetClockTime that writes nothing can't pass for midnight.
    int32_t h = -1, m = -1;
    w->GetClockTime(&h, &m);
    EXPECT_EQ(w->GetTimeOfDay(), c.timeOfDay) << c.clock;
    EXPECT_EQ(h, c.hours) << c.clock;
    EXPECT_EQ(m, c.minutes) << c.clock;
    // Day is decided by ticks, not by the 0..255 value: 1350 and 1351 both read 192, yet 1350 is
    // the last tick that counts as day.
    EXPECT_EQ(w->IsDay(), c.day) << c.clock;
  }
  w->m_nLevelClock = 1800 + 900;
  w->SetTimeOfDay(64, 1);  // earlier in the day with wrap: the next day
  EXPECT_EQ(w->m_nLevelClock, 3600 + 450);
  // Without the wrap flag the clock moves inside the current day, here to its tick 1350.
  w->SetTimeOfDay(192, 0);
  EXPECT_EQ(w->m_nLevelClock, 3600 + 1350);
  // An unmoved clock of 4950 would read 1350 * 256 / 3600 = 96 in the 3600 tick day, so the 192
  // below shows that the time of day is carried over.
  w->SetDayCycle(2, 64, 192);  // same point of a longer day
  EXPECT_EQ(w->GetTimeOfDay(), 192);
  // The override replaces the clock for the phase: 64 / 256 = 0.25, where the clock alone would
  // give 0.75.
  w->SetDayPhaseOverride(64);
  EXPECT_FLOAT_EQ(w->GetDayPhase(), 0.25f);
}

// Dawn and dusk are windows of 256 ticks that start 128 ticks before sunrise and sunset: 450 - 128
// = 322 to 577, and 1350 - 128 = 1222 to 1477. The progress is the distance from the start of the
// window, so 450 gives 128. m_bDay stays set through both windows, unlike IsDay, which is still
// false at tick 449.
TEST(WorldClockTest, DayPhases) {
  auto w = world_clock_test::DayWorld();
  struct Case {
    int32_t clock;
    int32_t night, day, dawn, dusk, progress;
  } cases[] = {
      {100, 1, 0, 0, 0, 0},   {321, 1, 0, 0, 0, 0},     {322, 0, 1, 1, 0, 0},   {450, 0, 1, 1, 0, 128},
      {577, 0, 1, 1, 0, 255}, {578, 0, 1, 0, 0, 0},     {1222, 0, 1, 0, 1, 0},  {1477, 0, 1, 0, 1, 255},
      {1478, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    w->m_nLevelClock = c.clock;
    w->UpdateDayPhaseFlags();
    EXPECT_EQ(w->m_bNight, c.night) << c.clock;
    EXPECT_EQ(w->m_bDay, c.day) << c.clock;
    EXPECT_EQ(w->m_bDawn, c.dawn) << c.clock;
    EXPECT_EQ(w->m_bDusk, c.dusk) << c.clock;
    EXPECT_EQ(w->m_nDayTransition, c.progress) << c.clock;
  }
}

// A day length of 0 leaves nothing to divide the clock by. The time queries then answer midnight,
// the world still counts as being in full day, and setting the time leaves the clock alone.
TEST(WorldClockTest, WorldWithoutDayLengthIsGuarded) {
  auto w = MakeWorld(8, 8);  // no configuration: day length 0
  w->m_nLevelClock = 12345;
  int32_t h = -1, m = -1;
  w->GetClockTime(&h, &m);
  w->UpdateDayPhaseFlags();
  w->SetTimeOfDay(100, 1);
  EXPECT_EQ(w->GetTimeOfDay(), 0);
  EXPECT_EQ(h * 60 + m, 0);
  EXPECT_FLOAT_EQ(w->GetDayPhase(), 0.0f);
  EXPECT_TRUE(w->IsDay());
  EXPECT_EQ(w->m_bDay, 1);
  EXPECT_EQ(w->m_bNight + w->m_bDawn + w->m_bDusk + w->m_nDayTransition, 0);
  EXPECT_EQ(w->m_nLevelClock, 12345);
}

TEST(WorldClockTest, WindAndWeather) {
  auto w = MakeWorld(8, 8);
  w->SetWind(150, 250);
  EXPECT_EQ(w->m_nWindStrengthTarget, 100);
  EXPECT_EQ(w->m_byWindDirection, 250);
  w->m_byWindDirectionTarget = 5;
  w->SetWind(20, -1);  // keeps the target and snaps the current direction to it
  EXPECT_EQ(w->m_byWindDirection, 5);
  // Puts the direction 11 steps below its target of 5 across the wrap at 256. Going down would
  // take 245 steps, so StepWeather has to find the short way up.
  w->m_byWindDirection = 250;
  // The two weathers exclude each other: setting the second drops the first's target to 0, and the
  // repeated SetWeather1 call below does the reverse and leaves 60 as the target for the run.
  w->SetWeather1(60);
  w->SetWeather2(-5);
  EXPECT_EQ(w->m_nWeatherATarget, 0);
  w->SetWeather1(60);
  EXPECT_EQ(w->m_nWeatherBTarget, 0);
  // A fixed seed gives the same gusts on each run, which the drift check below depends on.
  SeedRandomStreams(9);
  std::vector<int32_t> directions;
  int32_t minGust = 0, maxGust = 0;
  for (uint32_t tick = 1; tick <= 3000; ++tick) {
    HeadlessServices::SetGameTick(tick);
    w->StepWeather();
    if (tick <= 18 && tick % 3 == 0) directions.push_back(w->m_byWindDirection);
    minGust = std::min({minGust, w->m_nGustX, w->m_nGustY});
    maxGust = std::max({maxGust, w->m_nGustX, w->m_nGustY});
  }
  // Upward through 0, one step every third tick.
  EXPECT_EQ(directions, (std::vector<int32_t>{251, 252, 253, 254, 255, 0}));
  EXPECT_EQ(w->m_byWindDirection, 5);
  EXPECT_EQ(w->m_nWindStrength, 20);
  EXPECT_EQ(w->m_nWeatherA, 60);
  EXPECT_GE(minGust, -20);
  EXPECT_LE(maxGust, 20);
  EXPECT_LT(minGust, -5);  // the gusts did drift
  int32_t x = 0, y = 0;
  // Without gusts the vector is the steady wind alone; 64 is a quarter of the 256 step circle and
  // puts the whole strength on x.
  w->m_nGustX = w->m_nGustY = 0;
  w->m_byWindDirection = 64;
  w->GetWindVector(&x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 0);
  // The tick outlives this test, so it is put back for those that run after it.
  HeadlessServices::SetGameTick(0);
}

namespace world_clock_test {

std::vector<std::string> g_Calls;

// Writes the camera commands to g_Calls as text, so a test can compare both the calls and their
// order. IsTrackPlaying and InvalidateMinimap leave no entry.
class CRecordingCamera final : public ICameraService {
 public:
  int32_t trackTicks = 0;
  bool IsTrackPlaying(int32_t* ticksLeft) override {
    *ticksLeft = trackTicks;
    return trackTicks > 0;
  }
  void PlayTrack(const char* name) override { g_Calls.push_back(std::string("play ") + name); }
  void StopTrack() override { g_Calls.push_back("stop"); }
  void FadeIn(int32_t t, int32_t, int32_t, int32_t) override { g_Calls.push_back("fadein " + std::to_string(t)); }
  void FadeOut(int32_t t, int32_t, int32_t, int32_t) override { g_Calls.push_back("fadeout " + std::to_string(t)); }
  void EnableInput(int32_t on) override { g_Calls.push_back("input " + std::to_string(on)); }
  void ShowInterface(int32_t on, int32_t) override { g_Calls.push_back("interface " + std::to_string(on)); }
  void SetDrawObjectMarkers(int32_t on) override { g_Calls.push_back("markers " + std::to_string(on)); }
  void ClearMessageLines() override { g_Calls.push_back("lines"); }
  void ResetScriptSounds() override { g_Calls.push_back("sounds"); }
  int32_t InvalidateMinimap(int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

}  // namespace world_clock_test

TEST(WorldClockTest, CutSceneSteps) {
  using world_clock_test::g_Calls;
  world_clock_test::CRecordingCamera camera;
  // This global table holds a pointer to the local camera, so the test empties it again at its
  // end.
  SetWorldServices({nullptr, &camera});
  auto w = MakeWorld(8, 8);
  w->m_bCameraTrackPending = 1;
  w->m_nCutSceneCountdown = 1;
  w->m_strCameraTrack = "intro";
  w->m_bFadePending = 1;
  w->m_bRestoreInput = 1;
  w->m_bRestoreInterface = 1;
  g_Calls.clear();
  w->StepCutScene();  // counts down
  w->StepCutScene();  // starts the track
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"play intro"}));
  EXPECT_STREQ(w->m_strCameraTrack.c_str(), "");
  camera.trackTicks = 5;
  w->StepCutScene();  // the track plays: nothing
  // With one tick left the step no longer waits for the track: it starts a fade of 60 ticks and
  // reuses the countdown to wait for its end.
  camera.trackTicks = 1;
  w->StepCutScene();  // fade starts
  EXPECT_EQ(w->m_nCutSceneCountdown, 60);
  for (int i = 0; i < 60; ++i) w->StepCutScene();
  EXPECT_EQ(w->m_bFadePending, 0);
  w->StepCutScene();  // input and interface come back
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"play intro", "fadein 60", "input 1", "interface 1", "markers 1"}));
  g_Calls.clear();
  w->m_nFixedDayTime = 10;
  camera.trackTicks = 3;
  // A change of world stops the running track and gives input and interface back, even though the
  // steps above had already done so.
  w->OnActiveWorldChanged(w.get(), nullptr, 0);
  EXPECT_EQ(w->m_nFixedDayTime, -1);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"stop", "sounds", "input 1", "interface 1", "markers 1", "fadein 0",
                                               "fadeout 0", "fadein 0", "lines"}));
  SetWorldServices({});
}
