#include "Main/main_loop.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Main/main_window.h"
#include "Main/shell_services.h"
#include "engine/Misc/timer.h"
#include "platform/system/quit_signals.h"
#include "platform/window/window.h"

namespace {

// A fake clock: 1,000 units per millisecond; work done by the hooks below
// advances it by the costs the test sets.
uint64_t g_fakeNow = 0;
uint64_t g_drawCost = 0;
uint64_t g_tickCost = 0;
int g_steps = 0, g_draws = 0, g_sounds = 0, g_credits = 0, g_creditedTicks = 0;
int g_stopAtStep = -1, g_restartAtStep = -1;

uint64_t FakeClock() { return g_fakeNow; }
void FakeStep() {
  ++g_steps;
  g_fakeNow += g_tickCost;
  if (g_steps == g_stopAtStep) StopFastForward();
  if (g_steps == g_restartAtStep) StartFastForward(50);
}
void FakeDraw(int32_t) {
  ++g_draws;
  g_fakeNow += g_drawCost;
}
void FakeSound() { ++g_sounds; }
void FakeCredit(int32_t ticks) {
  ++g_credits;
  g_creditedTicks += ticks;
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellServices();
    g_ShellServices.gameStep = FakeStep;
    g_ShellServices.windowManagerFrame = FakeDraw;
    g_ShellServices.soundFrameUpdate = FakeSound;
    g_ShellServices.creditFastForwardTime = FakeCredit;
    g_ShellGame.m_bMenuScene = 1;
    savedUnits_ = g_TimeUnitsPerMs;
    g_TimeUnitsPerMs = 1000;
    g_LoopClock = FakeClock;
    g_fakeNow = 1000000;
    g_drawCost = 1000;
    g_tickCost = 1000;
    g_steps = g_draws = g_sounds = g_credits = g_creditedTicks = 0;
    g_stopAtStep = g_restartAtStep = -1;
    g_QuitFlag = 0;
    g_MinDrawRate = 1;
    MainLoopBegin();
  }
  void TearDown() override {
    g_LoopClock = GetTimeCounter;
    g_TimeUnitsPerMs = savedUnits_;
    ResetShellServices();
  }
  // Passes until the fake clock has advanced by the given units; every pass
  // also costs 100 units of its own.
  void RunFor(uint64_t units) {
    uint64_t end = g_fakeNow + units;
    while (g_fakeNow < end) {
      MainLoopPass();
      g_fakeNow += 100;
    }
  }
  uint32_t savedUnits_ = 0;
};

const uint64_t kSecond = 1000000;

TEST_F(MainLoopTest, KeepsThirtyTicksPerSecondWithOneTickPerPass) {
  int maxPerPass = 0;
  uint64_t end = g_fakeNow + 3 * kSecond;
  while (g_fakeNow < end) {
    int before = g_steps;
    MainLoopPass();
    maxPerPass = std::max(maxPerPass, g_steps - before);
    g_fakeNow += 100;
  }
  EXPECT_NEAR(90, g_steps, 1);
  EXPECT_EQ(1, maxPerPass);
  EXPECT_EQ(uint64_t(kSecond / 30), g_Loop.tickLength);
  EXPECT_EQ(uint32_t(g_steps), GetLoopTickCount());
  EXPECT_EQ(0u, GetTicksBehind());  // on time
}

struct BacklogCase {
  const char* name;
  int32_t ticksSinceRebase;
  uint64_t lastDrawCost;  // the previous due draw took 1000
  int32_t gameState;
  int32_t fixedStep;
  bool dropped;
  int32_t trackPlays = 0;
};

TEST_F(MainLoopTest, BacklogIsDroppedOnlyPastTheLimits) {
  const BacklogCase cases[] = {
      {"within a second of ticks", 30, 1000, 0, 0, false},
      {"more than a second of ticks", 31, 1000, 0, 0, true},
      {"draw exactly three times longer", 5, 3000, 0, 0, false},
      {"draw more than three times longer", 5, 3001, 0, 0, true},
      {"network game keeps its backlog", 31, 9000, GAME_STATE_NETWORK, 0, false},
      {"fixed-step playback keeps its backlog", 31, 9000, 0, 1, false},
      {"a playing camera track keeps its backlog", 31, 9000, 0, 0, false, 1},
  };
  for (const BacklogCase& c : cases) {
    SetUp();
    RunFor(kSecond / 2);
    g_ShellGame.m_nGameState = c.gameState;
    g_ShellGame.m_bFixedStepPlayback = c.fixedStep;
    g_Loop.playbackWatcher = c.fixedStep;
    g_ShellServices.cameraTrackKeepsAllTicks = c.trackPlays ? +[] { return int32_t(1); } : +[] { return int32_t(0); };
    // Put the grid far behind, as after a long stall, with the given history.
    g_Loop.ticksSinceRebase = c.ticksSinceRebase;
    g_Loop.gridBase = g_fakeNow - 40 * g_Loop.tickLength;
    uint64_t gridBefore = g_Loop.gridBase;
    g_Loop.drawDue = 1;
    g_Loop.drawDurationLast = 1000;
    g_drawCost = c.lastDrawCost;
    MainLoopPass();
    EXPECT_EQ(c.dropped, g_Loop.gridBase != gridBefore) << c.name;
    EXPECT_EQ(c.dropped, g_Loop.ticksSinceRebase <= 1) << c.name;
  }
}

TEST_F(MainLoopTest, TickRateChangeRebasesWithTheNewLength) {
  RunFor(kSecond / 2);
  int before = g_steps;
  g_ShellGame.m_nTicksPerSecond = 35;
  MainLoopPass();
  EXPECT_EQ(35, g_Loop.rateAtRebase);
  EXPECT_EQ(uint64_t(kSecond / 35), g_Loop.tickLength);
  EXPECT_EQ(0u, g_Loop.gridBase % g_Loop.tickLength);
  RunFor(2 * kSecond);
  EXPECT_NEAR(70, g_steps - before, 2);
}

TEST_F(MainLoopTest, FastForwardRunsItsTicksInOnePassAndCreditsThem) {
  RunFor(kSecond / 10);
  int steps = g_steps, draws = g_draws, sounds = g_sounds;
  g_Loop.drawDue = 0;
  g_Loop.lastDraw = g_fakeNow;
  StartFastForward(300);
  EXPECT_TRUE(IsFastForwarding());
  MainLoopPass();
  EXPECT_EQ(300, g_steps - steps);
  EXPECT_EQ(draws, g_draws);
  EXPECT_EQ(sounds, g_sounds);
  EXPECT_EQ(1, g_credits);
  EXPECT_EQ(300, g_creditedTicks);
  EXPECT_FALSE(IsFastForwarding());
  EXPECT_EQ(1, g_Loop.rebaseRequest);
}

TEST_F(MainLoopTest, FastForwardStoppedInsideATickCreditsOnce) {
  RunFor(kSecond / 10);
  g_stopAtStep = g_steps + 100;
  StartFastForward(300);
  MainLoopPass();
  EXPECT_EQ(g_stopAtStep, g_steps);
  EXPECT_EQ(1, g_credits);
  EXPECT_EQ(99, g_creditedTicks);  // the ticks finished before the stop
}

// A count given inside a running fast-forward (a console line of one of its
// ticks) replaces the rest; every tick run is credited.
TEST_F(MainLoopTest, FastForwardRestartedInsideATickCreditsEveryTickRun) {
  RunFor(kSecond / 10);
  const int before = g_steps;
  g_restartAtStep = g_steps + 100;
  StartFastForward(300);
  MainLoopPass();
  EXPECT_EQ(149, g_steps - before);  // 100, then the new count's 50 less the tick it came in
  EXPECT_EQ(149, g_creditedTicks);
  EXPECT_FALSE(IsFastForwarding());
}

TEST_F(MainLoopTest, FastForwardDoesNothingInANetworkGame) {
  g_ShellGame.m_nGameState = GAME_STATE_NETWORK;
  StartFastForward(300);
  EXPECT_FALSE(IsFastForwarding());
}

TEST_F(MainLoopTest, MinimumDrawRateDrawsWhileTheLogicIsBehind) {
  for (int32_t rate : {1, 5}) {
    SetUp();
    g_MinDrawRate = rate;
    g_tickCost = kSecond / 20;  // every tick takes longer than its slot
    RunFor(kSecond / 10);
    int before = g_draws;
    RunFor(4 * kSecond);
    EXPECT_NEAR(4 * rate, g_draws - before, 1 + rate / 2) << "rate " << rate;
  }
}

TEST_F(MainLoopTest, PauseResetsTheScheduleAndResumeTicksAtOnce) {
  RunFor(kSecond / 2);
  g_ShellGame.m_bPaused = 1;
  MainLoopPass();
  EXPECT_EQ(0u, GetLoopTickCount());
  EXPECT_EQ(0u, g_Loop.gridBase);
  int before = g_steps;
  RunFor(kSecond / 2);
  EXPECT_EQ(before, g_steps);
  g_ShellGame.m_bPaused = 0;
  MainLoopPass();
  EXPECT_EQ(before + 1, g_steps);
}

// A recording runs a tick per drawn frame; the interface clock then goes a
// tick (one thirtieth of a second) a pass however long the frames take, so a
// briefing line lasts as many ticks as it would in the game, and afterwards
// it goes on from there with the wall clock, never backwards.
TEST_F(MainLoopTest, WhileRecordingTheInterfaceClockGoesATickAPass) {
  RunFor(kSecond);
  const uint32_t before = LoopTime;
  EXPECT_NEAR(30, int(before), 1);
  g_drawCost = kSecond / 2;  // two frames a second
  g_ShellGame.m_bOneTickPerFrame = 1;
  const int steps = g_steps;
  for (int i = 0; i < 20; ++i) MainLoopPass();
  g_ShellGame.m_bOneTickPerFrame = 0;
  EXPECT_EQ(20, g_steps - steps);
  EXPECT_EQ(before + 20, LoopTime);
  g_drawCost = 1000;
  uint32_t last = LoopTime;
  MainLoopPass();
  EXPECT_NEAR(int(last) + 15, int(LoopTime), 1);  // only the last frame's half second
  last = LoopTime;
  RunFor(kSecond);
  EXPECT_NEAR(int(last) + 30, int(LoopTime), 1);
}

TEST_F(MainLoopTest, NoGameRunsNoTicks) {
  g_ShellGame.m_bMenuScene = 0;
  RunFor(kSecond);
  EXPECT_EQ(0, g_steps);
  EXPECT_GT(g_draws, 0);
  EXPECT_EQ(0u, GetTicksBehind());
}

TEST_F(MainLoopTest, AdjustTickLengthStaysWithinItsLimit) {
  RunFor(kSecond / 10);
  uint64_t nominal = kSecond / 30;
  EXPECT_EQ(nominal, AdjustTickLength(500, 0));
  EXPECT_EQ(nominal, AdjustTickLength(-500, 0));
  uint64_t longest = kSecond * 1000 / (900 * 30);
  EXPECT_EQ(longest, AdjustTickLength(500, 100));
}

TEST_F(MainLoopTest, QuitFlagAndCloseEndTheLoop) {
  g_ShellServices.gameStep = [] {
    if (++g_steps == 10) RequestQuit();
  };
  g_LoopClock = GetTimeCounter;
  g_TimeUnitsPerMs = 0;
  MainLoop();
  EXPECT_EQ(10, g_steps);

  g_QuitFlag = 0;
  EXPECT_EQ(0, MainWndProc(nullptr, WM_CLOSE, 0, 0));
  EXPECT_EQ(QUIT_FLAG_VALUE, g_QuitFlag);
}

TEST_F(MainLoopTest, InterruptAndTerminateSignalsEndTheLoopAsQuitDoes) {
  for (int signal : {SIGINT, SIGTERM}) {
    SysClearQuitSignal();
    SysInstallQuitSignals();
    g_QuitFlag = 0;
    RunFor(kSecond);
    int before = g_steps;
    ASSERT_GT(before, 0);
    std::raise(signal);  // recorded, not fatal
    EXPECT_EQ(signal, SysQuitSignal());
    EXPECT_EQ(0, MainLoopPass()) << signal;
    EXPECT_EQ(QUIT_FLAG_VALUE, g_QuitFlag);
  }
  // A request sent twice (as timeout does) is still one orderly quit.
  SysClearQuitSignal();
  g_QuitFlag = 0;
  std::raise(SIGTERM);
  std::raise(SIGTERM);
  EXPECT_EQ(0, MainLoopPass());
  SysClearQuitSignal();
  g_QuitFlag = 0;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace
