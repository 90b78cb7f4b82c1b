#include "Main/session_wiring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Main/Benchmark/benchmark_results.h"
#include "Main/app_startup.h"
#include "Main/control_wiring.h"
#include "Main/input_capture.h"
#include "Main/video_capture.h"
#include "Main/data_identity.h"
#include "Main/game_summary.h"
#include "view/game_view.h"
#include "view/graphics_settings.h"
#include "Main/main_loop.h"
#include "Main/net_wiring.h"
#include "Main/save_wiring.h"
#include "Main/script_wiring.h"
#include "Main/shell_services.h"
#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/game_sound_update.h"
#include "Core/Sound/talk_events.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"
#include "frontend/options_record.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/windows/briefing_dialog.h"
#include "game/ai/ai_commander.h"
#include "game/control/game_control.h"
#include "game/saves/saves.h"
#include "game/script_api/script_library.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "game/session/session_control.h"
#include "game/world/world.h"
#include "net/game/net_game_messages.h"

namespace session_wiring {

bool g_benchmarkTicked = false;

void SyncShellGame() {
  g_ShellGame.m_nGameState = CGame::m_nGameState;
  g_ShellGame.m_nTick = CGame::m_nTick;
  g_ShellGame.m_nTicksPerSecond = CGame::m_nTicksPerSecond;
  g_ShellGame.m_bGameRunning = CGame::m_bGameRunning;
  // Without a game the front end's screens stand where the menu scene runs:
  // the loop keeps ticking (console lines, network).
  g_ShellGame.m_bMenuScene = CGame::m_bMenuScene || CGame::m_nGameState == GAME_STATE_NONE;
  g_ShellGame.m_bPaused = CGame::m_bPaused;
  g_ShellGame.m_bSingleStep = CGame::m_bSingleStep;
}

void AfterTick() {
  if (IsBenchmarkActive() && CGame::m_arrWorlds[0]) g_benchmarkTicked = true;
}
// Runs before the session frees its worlds: the closing figures, then the
// saves' end (recording, playback, the game control) and last the network
// game's objects and selections, whose numbering the figures' hash still reads.
void GameEnding() {
  if (g_benchmarkTicked && IsBenchmarkActive() && CGame::m_arrWorlds[0])
    CaptureBenchmarkSummary(CGame::m_arrWorlds[0], CGame::m_nTick);
  else if (!IsBenchmarkActive() && CGame::m_arrWorlds[0])
    LogComputerPlayers(CGame::m_arrWorlds[0]);
  // Each game keeps its own platoon command log.
  GetAIPlatoonCommandLog().Clear();
  g_benchmarkTicked = false;
  SavesGameEnding();
  NetGameReset();
}

// A switch of the active world: the view starts afresh on it (placement,
// picks, the noise and its clock, the cameras' state, the marker effects,
// and the minimap image sized, cleared and marked again by the new world's
// objects), the in-game interface ends a placement and closes or shows its
// panels, and the game control forgets its state unless the view is kept.
void ActiveWorldChanged(CWorld* oldWorld, CWorld* newWorld, int32_t keepView) {
  if (oldWorld != newWorld) ResetView(oldWorld, newWorld, keepView);
  GameControlWorldChanged(oldWorld, newWorld);
  GameControl::OnActiveWorldChange(oldWorld, newWorld, keepView);
}

void GameInit() {
  CGame::Init();
  RegisterBenchmarkDefaultTexts();
  // The sound layer hears objects through the game, per drawn view frame.
  InstallGameSound([] { return static_cast<int>(GameViewFramesDrawn()); },
                   [] { return static_cast<int>(LoopTime); });
  GameSoundView view;
  view.camera = GameViewSoundCamera;
  // Until the game view's text grid exists the sound's debug lines go to the log.
  view.printText = [](int column, int row, const char* text) { TraceLog("sound %d,%d: %s", column, row, text); };
  view.addMessage = [](const char16_t* text) { g_ShellServices.ingameConsoleOutput(text); };
  // The announcer's messages are logged and, with the player's option, shown
  // on the message list.
  view.talkDescription = [](const char* key) {
    LogWarning("announcer: %s", key);
    if (!GetCurrentOptions().Int(OPT_TALK_ON_CONSOLE)) return;
    CWString text;
    Translate(text, key);
    g_ShellServices.ingameConsoleOutput(text.c_str());
  };
  SetGameSoundView(view);
  // The announcer keeps quiet while a fast-forward runs (some events end it)
  // and, for some events, in the first-person camera.
  TalkServices talk = GetTalkServices();
  talk.fastForwardRunning = IsFastForwarding;
  talk.endFastForward = StopFastForward;
  talk.firstPersonCamera = [] { return static_cast<int>(IsFirstPersonCamera()); };
  SetTalkServices(talk);
  // The voice of the briefing shown survives stopping the sounds without owner.
  SoundSetServices sets = GetSoundSetServices();
  sets.briefingSample = [] {
    CBriefingDialog* b = GetBriefingOverlay();
    return b && b->IsOpen() ? b->GetVoice() : nullptr;
  };
  SetSoundSetServices(sets);
  SessionControlHooks control = GetSessionControlHooks();
  control.engineLevel = [](int32_t restore) { GameViewShowWorld(restore ? CGame::m_pActiveWorld : nullptr); };
  SetSessionControlHooks(control);
  InstallDataIdentity();
  InstallSaveHooks();
  InstallSaveWiring();
  InstallVideoCapture();
  InstallInputCapture();
  InstallScriptWiring();
  GameControl::RegisterConsoleItems();
  SessionHooks hooks = GetSessionHooks();
  hooks.afterTick = AfterTick;
  hooks.gameEnding = GameEnding;
  hooks.activeWorldChanged = ActiveWorldChanged;
  // A paused game holds its sounds (the interface's go on).
  hooks.pauseSounds = [](int32_t on) { PauseSounds(on); };
  SetSessionHooks(hooks);
  // Then the network game's services and the game control's.
  NetWiringGameInit();
  GameControlGameInit();
}

// Between games the shell's own tick count goes on (the session's stays 0).
void GameStep() {
  if (CGame::m_nGameState == GAME_STATE_NONE) {
    ++g_ShellGame.m_nTick;
    return;
  }
  NetWiringBeforeStep();
  CGame::Step();
  SyncShellGame();
}

int32_t IsPaused() { return CGame::IsPaused(); }
int32_t IsPausedWithoutStep() { return CGame::IsPausedForTick(1); }
void RequestSingleStep() {
  CGame::RequestSingleStep();
  SyncShellGame();
}
void FreeGameData() {
  NetWiringGameEnds();
  CGame::EndGame(0);
  SyncShellGame();
}

// The benchmark script's switch names a script that cannot be played: said
// on screen (the log line alone is lost when no log is kept).
void ShowBenchmarkScriptFailure(const char* commandLine) {
  const char* at = StrStrNoCase(commandLine, "-benchmarkscript");
  char path[256] = {};
  if (!at || std::strlen(at) <= 17 || std::sscanf(at + 17, "%255s", path) != 1) {
    ShowStartupFailure("The -benchmarkscript switch needs the path of a benchmark script.");
    return;
  }
  const std::string text =
      std::string("The benchmark script \"") + path + "\" is not a script of the data folder's Scripts\\Campaigns\\Benchmark.";
  ShowStartupFailure(text.c_str());
}

// Whether the front end started the benchmark script: a start-up that failed
// before has no results to show.
bool g_benchmarkStarted = false;

int32_t BenchmarkStartupHook(const char* commandLine) {
  // "-benchmarkmode" reads over the stored detail level and multisample type.
  g_Benchmark.nDetailLevel = GetStoredDetailsLevel();
  g_Benchmark.nMultisampleType = GetFullscreenMultisampleType();
  if (BenchmarkStartup(&g_DisplayWidth, &g_DisplayHeight, &g_DisplayFullScreen, commandLine, InitFileSystem)) return 1;
  if (commandLine && StrStrNoCase(commandLine, "-benchmarkscript") && !StartupFailureShown())
    ShowBenchmarkScriptFailure(commandLine);
  return 0;
}

void StartFrontEnd(int32_t reloadOnly) {
  if (!reloadOnly && IsBenchmarkActive()) {
    g_benchmarkStarted = true;
    if (!StartBenchmarkScript()) std::printf("benchmark: the script \"%s\" did not start\n", g_Benchmark.strScript.c_str());
  } else if (!reloadOnly) {
    g_ShellGame.m_bMenuScene = 1;
  }
  SyncShellGame();
}

// Until the results dialog exists the benchmark's figures go to stdout.
void ShowBenchmarkResults() {
  if (!IsBenchmarkActive() || !g_benchmarkStarted) return;
  StopBenchmark();
  PrintBenchmarkSummary();
  if (g_Benchmark.bResultsPending)
    std::printf(
        "frames %d in %d ms: average %.1f fps, lowest %.1f, highest %.1f, %.1f draw calls and %.1f shader "
        "changes a frame\n",
        g_Benchmark.nFrames, g_Benchmark.nMilliseconds, g_Benchmark.fAverageFps, g_Benchmark.fMinFps,
        g_Benchmark.fMaxFps, g_Benchmark.fBatches, g_Benchmark.fShaders);
  std::fflush(stdout);
  // The run's entry in the results file (and the results dialog when the
  // front end installed it).
  ::ShowBenchmarkResults(g_DisplayWidth, g_DisplayHeight, g_DisplayFullScreen);
}

}  // namespace session_wiring

void SessionStartFrontEnd(int32_t reloadOnly) { session_wiring::StartFrontEnd(reloadOnly); }

void InstallSessionShellServices() {
  using namespace session_wiring;
  ShellServices& s = g_ShellServices;
  s.gameInit = GameInit;
  s.soundFrameUpdate = UpdateGameSound;
  s.setWorldsGraphicsActive = CGame::OnDisplayChange;
  s.gameStep = GameStep;
  s.gameIsPaused = IsPaused;
  s.gameIsPausedWithoutStep = IsPausedWithoutStep;
  s.gameRequestSingleStep = RequestSingleStep;
  s.freeGameData = FreeGameData;
  s.benchmarkStartup = BenchmarkStartupHook;
  s.showBenchmarkResults = ShowBenchmarkResults;
}
