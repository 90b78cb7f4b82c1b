#include "Main/main_loop.h"

#include "Main/app_startup.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/timer.h"
#include "platform/sockets/sockets.h"
#include "platform/system/quit_signals.h"
#include "platform/window/window.h"

int32_t g_QuitFlag = 0;
uint32_t LoopTime = 0;
int32_t g_MinDrawRate = 1;
int32_t g_InputCaptureFlag = 0;
int32_t g_SecondPassFlag = 0;
int32_t g_ForegroundFlag = 1;
int32_t g_InputReleased = 0;
DisplayModeRequest g_DisplayModeRequest = {};
MainLoopState g_Loop = {};
uint64_t (*g_LoopClock)() = GetTimeCounter;

namespace {

bool IsNetworkGame() { return g_ShellGame.m_nGameState == GAME_STATE_NETWORK; }
bool IsGamePresent() { return g_ShellGame.m_bGameRunning || g_ShellGame.m_bMenuScene; }

uint64_t UnitsPerMs() {
  if (g_TimeUnitsPerMs == 0) CalibrateTimer();
  return g_TimeUnitsPerMs;
}

void RebaseGrid(uint64_t t) {
  g_Loop.gridBase = g_Loop.tickLength ? (t / g_Loop.tickLength) * g_Loop.tickLength : 0;
  g_Loop.ticksSinceRebase = 0;
}

// A re-base of the running schedule never puts the next due time on a grid
// point that has already ticked: rounding the time down would otherwise run
// that tick twice and a loop that keeps up would gain a tick every second.
void RebaseRunningGrid(uint64_t t) {
  RebaseGrid(t);
  if (g_Loop.lastDueTime != 0 && g_Loop.gridBase <= g_Loop.lastDueTime)
    g_Loop.gridBase = g_Loop.lastDueTime + g_Loop.tickLength;
}

void ResetSchedule() {
  g_Loop.lastDueTime = 0;
  g_Loop.nextTickTime = 0;
  g_Loop.tickDurationOlder = 0;
  g_Loop.tickDurationNewer = 0;
  g_Loop.gridBase = 0;
  g_Loop.ticksSinceRebase = 0;
}

uint64_t ExpectedTickDuration() {
  return g_Loop.tickDurationNewer < g_Loop.tickDurationOlder ? g_Loop.tickDurationNewer : g_Loop.tickDurationOlder;
}

uint64_t DueTime() { return g_Loop.gridBase + uint64_t(int64_t(g_Loop.ticksSinceRebase)) * g_Loop.tickLength; }

void PollLoopInput() {
  g_ShellServices.pollInput(0);
  g_ShellServices.ingameControlInput();
}

// Draws when due or when the minimum rate demands it; false when the device
// was lost by the draw (the pass ends).
bool DrawStep(uint64_t now, uint64_t* t) {
  int32_t rate = g_MinDrawRate > 0 ? g_MinDrawRate : 1;
  bool due = g_Loop.drawDue != 0;
  if (due || now - g_Loop.lastDraw > g_Loop.unitsPerSecond / uint64_t(rate)) {
    g_Loop.lastDraw = now;
    DrawFrame();
    if (D3DInterface::Exists() && D3DInterface::IsDeviceLost()) return false;
  }
  *t = g_LoopClock();
  if (due) {
    g_Loop.drawDurationBefore = g_Loop.drawDurationLast;
    g_Loop.drawDurationLast = *t - now;
  }
  return true;
}

void CheckTickRate(uint64_t t) {
  if (g_ShellGame.m_nTicksPerSecond == g_Loop.rateAtRebase && !g_Loop.rebaseRequest) return;
  g_Loop.nextTickTime = t;
  g_Loop.rateAtRebase = g_ShellGame.m_nTicksPerSecond;
  int32_t rate = g_Loop.rateAtRebase > 0 ? g_Loop.rateAtRebase : 1;
  g_Loop.tickLength = UnitsPerMs() * 1000 / uint64_t(rate);
  RebaseGrid(t);
  g_Loop.rebaseRequest = 0;
}

// Drops a backlog outside network games and fixed-step playback.
void ApplyRebaseRules(uint64_t t) {
  bool network = IsNetworkGame();
  if (!network && (g_ShellGame.m_bFixedStepPlayback != 0) != (g_Loop.playbackWatcher != 0)) {
    g_Loop.playbackWatcher = g_ShellGame.m_bFixedStepPlayback != 0;
    RebaseRunningGrid(t);
  } else if (g_Loop.gridBase == 0) {
    RebaseRunningGrid(t);
  } else if (!network && !g_ShellGame.m_bFixedStepPlayback && !g_ShellServices.cameraTrackKeepsAllTicks()) {
    if (g_Loop.ticksSinceRebase > g_Loop.rateAtRebase || g_Loop.drawDurationLast > 3 * g_Loop.drawDurationBefore)
      RebaseRunningGrid(t);
  }
}

void RunFastForward() {
  bool stoppedInside = false;
  while (g_Loop.ffPending > 0) {
    GameTick(1);
    if (g_Loop.ffPending <= 0) {
      stoppedInside = true;  // StopFastForward ran inside the tick and credited
      break;
    }
    --g_Loop.ffPending;
  }
  if (!stoppedInside) g_ShellServices.creditFastForwardTime(g_Loop.ffRequested - g_Loop.ffPending);
  g_Loop.ffPending = 0;
  g_Loop.rebaseRequest = 1;
}

void RunScheduledTick(uint64_t t) {
  if (t + ExpectedTickDuration() < DueTime()) {
    g_Loop.drawDue = 1;
    return;
  }
  g_Loop.lastDueTime = DueTime();
  ++g_Loop.ticksSinceRebase;
  GameTick(0);
  g_Loop.nextTickTime += g_Loop.tickLength;
  ++g_Loop.loopTickCount;
  uint64_t t2 = g_LoopClock();
  g_Loop.tickDurationOlder = g_Loop.tickDurationNewer;
  g_Loop.tickDurationNewer = t2 - t;
  // A screenshot asked for during the tick shows that tick: its frame is
  // drawn before the next tick runs, even when the loop is behind.
  // So is a display-mode change: the page it opens takes the next tick's input.
  // While input is captured or replayed each tick is followed by its frame:
  // a click picks among the objects as the tick before it left them, not as
  // an older frame showed them, so a replay picks what the recording picked.
  g_Loop.drawDue = t2 + ExpectedTickDuration() < DueTime() ||
                   (D3DInterface::Exists() && D3DInterface::IsScreenshotRequested()) || g_DisplayModeRequest.width > 0 ||
                   g_InputCaptureFlag;
}

// The tick steps of one pass, from the no-tick case on.
void TickStep(uint64_t t) {
  bool network = IsNetworkGame();
  if (!IsGamePresent() || (!network && g_ShellServices.gameIsPausedWithoutStep())) {
    ResetSchedule();
    g_Loop.loopTickCount = 0;
    g_Loop.rebaseRequest = 0;
    g_Loop.drawDue = 1;
    return;
  }
  if (g_Loop.nextTickTime == 0) g_Loop.nextTickTime = t;
  CheckTickRate(t);
  ApplyRebaseRules(t);
  if (g_Loop.ffPending > 0 && !network) {
    RunFastForward();
    return;
  }
  if (g_ShellGame.m_bOneTickPerFrame && !network) {
    GameTick(0);
    ResetSchedule();
    g_Loop.drawDue = 1;
    return;
  }
  RunScheduledTick(t);
}

}  // namespace

void MainLoopBegin() {
  g_Loop = MainLoopState{};
  g_Loop.unitsPerSecond = UnitsPerMs() * 1000;
  g_Loop.rateAtRebase = -1;
  g_Loop.drawDue = 1;
  g_Loop.loopStart = g_LoopClock();
}

int MainLoopPass() {
  // SIGINT and SIGTERM end the program as the console's "quit" does.
  if (SysQuitSignal()) RequestQuit();
  if (!ProcessMessages()) return 0;
  if (D3DInterface::Exists() && D3DInterface::IsDeviceLost() && !g_ShellServices.gameViewCheckDevice(g_ShellGame.m_nTick))
    return g_QuitFlag != QUIT_FLAG_VALUE;
  uint64_t now = g_LoopClock();
  const uint32_t wall = uint32_t((now - g_Loop.loopStart) * 30 / g_Loop.unitsPerSecond);
  // While a recording runs one tick per frame, the interface clock goes one
  // tick a pass, so what the interface times (briefing lines, animations)
  // lasts as long in the recording as in the game; afterwards it goes on
  // from there with the wall clock.
  if (g_ShellGame.m_bOneTickPerFrame && !IsNetworkGame() && IsGamePresent()) {
    ++LoopTime;
    g_Loop.loopTimeBehind = wall - LoopTime;
  } else {
    LoopTime = wall - g_Loop.loopTimeBehind;
  }
  if (!g_InputReleased && (!g_InputCaptureFlag || !IsGamePresent() || g_ShellServices.gameIsPaused()))
    PollLoopInput();
  uint64_t t = now;
  if (DrawStep(now, &t)) TickStep(t);
  return g_QuitFlag != QUIT_FLAG_VALUE;
}

void MainLoop() {
  MainLoopBegin();
  if (g_QuitFlag == QUIT_FLAG_VALUE) return;
  while (MainLoopPass()) {
  }
  // A screenshot asked for in the tick that quits is still taken.
  if (D3DInterface::Exists() && D3DInterface::IsScreenshotRequested()) DrawFrame();
}

int ProcessMessages() {
  PollSocketEvents(0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return 0;
    DispatchMessageA(&msg);
  }
  return 1;
}

int GameTick(int fastForward) {
  bool network = IsNetworkGame();
  g_Console.Tick(-1);
  if (network) {
    g_ShellServices.netSessionProcessMessages();
    if (g_ShellGame.m_nTick % 100 == 0) g_ShellServices.lobbyClientPeriodic();
  }
  // The packet replay plays into any game, a skirmish too: it needs no network.
  g_ShellServices.netPacketReplayTick();
  if (!fastForward) g_ShellServices.soundFrameUpdate();
  if (network && (IsTickLimitReached() || g_ShellServices.netSessionPaused())) return 1;
  // A paused single-player game stands still in a fast-forward too.
  bool held = !network && (g_ShellServices.cameraTrackHoldsGame() || g_ShellServices.gameIsPausedWithoutStep() ||
                           (g_ShellGame.m_bMenuScene && g_ShellServices.ingameHoldsGame()));
  if (!held) {
    int changed = FpuSetHighPrecision();
    g_ShellServices.gameStep();
    if (changed) FpuRestorePrecision();
  }
  g_ShellServices.cameraTick();
  if (g_InputCaptureFlag && !g_InputReleased) PollLoopInput();
  g_ShellServices.captureTick();
  g_ShellServices.gameTickHousekeeping();
  if (g_InputCaptureFlag) UpdateInterfaceFrame();
  g_ShellServices.captureEndTick();
  return 1;
}

int DrawFrame() {
  HWND window = GetMainWindow();
  g_ForegroundFlag = window != nullptr && GetForegroundWindow() == window;
  bool network = IsNetworkGame();
  if (!network) g_ShellServices.netSessionProcessMessages();
  if (!g_InputCaptureFlag || !IsGamePresent() || g_ShellServices.gameIsPaused()) UpdateInterfaceFrame();
  g_ShellServices.cameraUpdateFrame();
  if (g_ForegroundFlag || g_ShellServices.isVideoCaptureActive()) {
    g_ShellServices.renderGameFrame(0);
    if (g_SecondPassFlag) {
      g_ShellServices.cameraApplySecondViewOffset();
      g_ShellServices.renderGameFrame(1);
    }
  }
  if (!IsGamePresent() || (!network && g_ShellServices.gameIsPaused())) g_ShellServices.soundFrameUpdate();
  return 1;
}

int UpdateInterfaceFrame() {
  if (g_ShellGame.m_bGameRunning) g_ShellServices.gameControlFrameUpdate();
  g_ShellServices.windowManagerFrame(0);
  g_ShellServices.ingameInterfaceFrame();
  DisplayModeRequest r = g_DisplayModeRequest;
  if (r.width > 0) {
    ChangeDisplayMode(r.width, r.height, r.fullScreen);
    g_ShellServices.applyProfileGamma();
    if (r.screenId > 0) g_ShellServices.openScreen(r.screenId, -1, 0, 0);
    g_DisplayModeRequest = DisplayModeRequest{};
  }
  return 1;
}

void RequestQuit() { g_QuitFlag = QUIT_FLAG_VALUE; }

void QuitAndOpen(const char* text) {
  if (text) SetOpenAtExit(text);
  g_QuitFlag = QUIT_FLAG_VALUE;
}

void StartFastForward(int32_t ticks) {
  if (IsNetworkGame()) return;
  if (g_ShellServices.gameIsPaused()) g_ShellServices.gameRequestSingleStep();
  // A new count replaces a running one; the ticks already run are credited.
  if (g_Loop.ffPending > 0) g_ShellServices.creditFastForwardTime(g_Loop.ffRequested - g_Loop.ffPending);
  g_Loop.ffRequested = ticks;
  g_Loop.ffPending = ticks;
}

int IsFastForwarding() { return g_Loop.ffPending > 0; }

void StopFastForward() {
  if (g_Loop.ffPending <= 0) return;
  g_ShellServices.creditFastForwardTime(g_Loop.ffRequested - g_Loop.ffPending);
  g_Loop.ffPending = 0;
}

uint32_t GetTicksBehind() {
  if (g_Loop.nextTickTime == 0 || g_Loop.tickLength == 0) return 0;
  uint64_t now = g_LoopClock();
  if (now <= g_Loop.nextTickTime) return 0;
  return uint32_t((now - g_Loop.nextTickTime) / g_Loop.tickLength);
}

uint64_t AdjustTickLength(int32_t change, int32_t limit) {
  uint64_t u = UnitsPerMs();
  int64_t r = g_ShellGame.m_nTicksPerSecond;
  uint64_t longest = (u * 1000000) / uint64_t(int64_t(1000 - limit) * r);
  uint64_t shortest = (u * 1000000) / uint64_t(int64_t(1000 + limit) * r);
  uint64_t candidate = uint64_t(int64_t(g_Loop.tickLength) + (int64_t(change) * int64_t(g_Loop.tickLength)) / 1000);
  g_Loop.tickLength = candidate < shortest ? shortest : candidate > longest ? longest : candidate;
  return g_Loop.tickLength;
}

HWND GetMainWindow() { return g_MainWindow; }
int32_t GetGameTick() { return g_ShellGame.m_nTick; }
int32_t GetTicksPerSecond() { return g_ShellGame.m_nTicksPerSecond; }
uint32_t GetLoopTickCount() { return g_Loop.loopTickCount; }
void ResetLoopTickCount() { g_Loop.loopTickCount = 0; }
int IsTickLimitReached() {
  return g_Loop.loopTickCount >= g_ShellServices.netConfirmedTick() + g_ShellServices.netTickLead();
}
