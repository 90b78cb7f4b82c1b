// The program's one loop: messages, frames and the fixed-rate game tick on
// the time counter, with the small operations the rest of the program uses to
// talk to it (quit, fast-forward, tick counters, the network clock).
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

const int32_t QUIT_FLAG_VALUE = 123;

extern int32_t g_QuitFlag;
// Whole 1/30-second units since the loop started.
extern uint32_t LoopTime;
// Fewest frames drawn per second while the logic is behind (1..50).
extern int32_t g_MinDrawRate;
extern int32_t g_InputCaptureFlag;
extern int32_t g_SecondPassFlag;
extern int32_t g_ForegroundFlag;
extern int32_t g_InputReleased;

// The deferred display-mode request consumed by UpdateInterfaceFrame.
struct DisplayModeRequest {
  int32_t width, height, fullScreen, screenId;
};
extern DisplayModeRequest g_DisplayModeRequest;

// The schedule and draw timing, kept between passes.
struct MainLoopState {
  uint64_t unitsPerSecond;
  uint64_t tickLength;
  uint64_t gridBase;
  uint64_t nextTickTime;
  uint64_t tickDurationOlder, tickDurationNewer;
  uint64_t lastDueTime;  // due time of the last scheduled tick, 0 after a reset
  int32_t ticksSinceRebase;
  int32_t rateAtRebase;
  int32_t rebaseRequest;
  uint32_t loopTickCount;
  uint64_t loopStart;
  uint64_t lastDraw;
  uint64_t drawDurationLast, drawDurationBefore;
  int32_t drawDue;
  int32_t playbackWatcher;
  int32_t ffRequested, ffPending;
  uint32_t loopTimeBehind;  // wall time that LoopTime skipped while a recording held it to the ticks
};
extern MainLoopState g_Loop;

// The clock the loop reads (GetTimeCounter; tests put a fake one here).
extern uint64_t (*g_LoopClock)();

void MainLoop();
// The loop split for tests: the start, then one pass (0 when the loop ends).
void MainLoopBegin();
int MainLoopPass();

int ProcessMessages();
int GameTick(int fastForward);
int DrawFrame();
int UpdateInterfaceFrame();
void RequestQuit();
void QuitAndOpen(const char* text);
void StartFastForward(int32_t ticks);
int IsFastForwarding();
void StopFastForward();
uint32_t GetTicksBehind();
uint64_t AdjustTickLength(int32_t change, int32_t limit);
HWND GetMainWindow();
int32_t GetGameTick();
int32_t GetTicksPerSecond();
uint32_t GetLoopTickCount();
void ResetLoopTickCount();
int IsTickLimitReached();
