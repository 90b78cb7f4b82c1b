#include "Main/session_wiring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Main/Benchmark/benchmark_results.h"
#include "Main/app_startup.h"
#include "Main/input_capture.h"
#include "Main/video_capture.h"
#include "Main/data_identity.h"
#include "Main/demo_build_orders.h"
#include "Main/demo_flights.h"
#include "Main/demo_statistics.h"
#include "view/game_view.h"
#include "Main/main_loop.h"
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
#include "game/ai/ai_base.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/windows/briefing_dialog.h"
#include "game/ai/ai_walls.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/buildings/demo_special_buildings.h"
#include "game/movement/unit_air.h"
#include "game/objects/ghost.h"
#include "game/players/player.h"
#include "game/saves/game_control.h"
#include "game/saves/saves.h"
#include "game/script_api/script_library.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "game/session/session_control.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"

namespace session_wiring {

// The world-state hash of a benchmark run's last tick, for its closing
// report. It is taken when the game ends (the quit tick), not after every
// tick: a full hash costs far more than a tick of the demo.
int32_t g_lastHashTick = -1;
uint64_t g_lastHash = 0;
std::string g_lastResult = "game: no game ran";
std::string g_lastBases;
std::string g_lastWalls;
std::string g_lastHarvest;
std::string g_lastAntiUnits;
bool g_benchmarkTicked = false;
void (*g_nextGameEnding)() = nullptr;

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

// The players of the world whose result is decided.
std::string DescribeResult(const CWorld* w) {
  std::string won, lost;
  for (int32_t n = 0; n < 16; ++n) {
    const CPlayer* p = w->m_arrPlayers[n];
    if (!p) continue;
    std::string* list = (p->m_dwFlags & PLAYER_VICTORY) ? &won : (p->m_dwFlags & PLAYER_DEFEAT) ? &lost : nullptr;
    if (list) list->append(" ").append(std::to_string(n));
  }
  if (won.empty()) return "game: no player has won (world tick " + std::to_string(w->m_nTick) + ")";
  return "game: ended, won by player" + won + ", lost by player" + (lost.empty() ? " none" : lost) + " (world tick " +
         std::to_string(w->m_nTick) + ")";
}

std::string Format(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The computer players' walls: the plans their base builders made, and for
// a base that made none the plan the planner gives it now (a probe that
// changes nothing).
std::string DescribeAIWalls(CWorld* w) {
  const CAIWallActivity& wa = GetAIWallActivity();
  std::string text;
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* p = w->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    if (wa.nPlans[n]) {
      // Wall pieces and gates the player holds now.
      int32_t standing = 0;
      for (const CActive* b : p ? p->m_arrBuildings : std::vector<CActive*>()) {
        const int32_t type = GetBuildingAIType(b->m_nParamID);
        standing += type == 29 || type == 30 || type == 32 || type == 34 ? 1 : 0;
      }
      const int32_t* r = wa.rcFirst[n];
      text += Format(" player %d planned %d segments, %d gates, %d pieces (first at tick %d enclosing %d..%d x %d..%d), "
                     "%d standing;",
                     n, wa.nSegments[n], wa.nGates[n], wa.nPieces[n], wa.nFirstTick[n], r[0], r[2], r[1], r[3],
                     standing);
      continue;
    }
    if (!ai || !ai->m_pBase || !ai->IsStarted()) continue;
    std::vector<AIWallPoint> points;
    int32_t rect[4] = {}, segments = 0;
    if (!AIPlanBaseWalls(ai->m_pBase, &points, rect, true, &segments)) continue;
    int32_t gates = 0;
    for (const AIWallPoint& pt : points) gates += pt.nType == 30 ? 1 : 0;
    text += Format(" player %d would plan %d segments, %d gates, %d pieces enclosing %d..%d x %d..%d;", n, segments,
                   gates, static_cast<int32_t>(points.size()) - gates, rect[0], rect[2], rect[1], rect[3]);
  }
  return text;
}

// The platoons' command log of the game: its length, the attacks (14),
// move-attacks (16) and moves (6) in it, and its digest.
std::string DescribePlatoonCommands() {
  const CAIPlatoonCommandLog& log = GetAIPlatoonCommandLog();
  return Format("ai platoon commands: %d given (%d attacks, %d move-attacks, %d moves), digest %016llx",
                static_cast<int32_t>(log.entries.size()), log.Count({14}), log.Count({16}), log.Count({6}),
                static_cast<unsigned long long>(log.Digest()));
}
std::string g_lastCommands;

// The computer players' activity counters as five lines: manager phases,
// own-step choices and AI orders; platoons; base builders; walls; harvest managers
// (with what each player's base and economy look like in the world, or at
// the benchmark's end without one).
std::vector<std::string> DescribeAIActivity(CWorld* w) {
  std::vector<std::string> lines;
  const CAIActivity& a = GetAIActivity();
  lines.push_back(Format("ai: %d phases run (own %d, orders %d, research %d), own states research %d/%d/%d/%d idle %d, "
                         "%d orders queued, %d done, %d dropped, %d researches started, %d agent bids",
                         a.nPhases[0] + a.nPhases[1] + a.nPhases[2] + a.nPhases[3] + a.nPhases[4] + a.nPhases[5] +
                             a.nPhases[6] + a.nPhases[7],
                         a.nPhases[0], a.nPhases[4], a.nPhases[5], a.nOwnStates[4], a.nOwnStates[5], a.nOwnStates[6],
                         a.nOwnStates[7], a.nOwnStates[0], a.nOrdersQueued, a.nOrdersDone, a.nOrdersDropped,
                         a.nResearchStarted, a.nAgentBids));
  const CAIArmyActivity& m = GetAIArmyActivity();
  lines.push_back(Format("ai platoons: %d created, %d removed, %d units joined, %d production orders, %d attacks "
                         "(%d on computer players), %d defences, %d returns, %d base patrols, %d world patrols, %d "
                         "orders to members, %d design platoons, %d harvester escapes, %d queen transforms, %d clones",
                         m.nCreated, m.nRemoved, m.nUnitsJoined, m.nProductionOrders, m.nAttacks,
                         m.nAttacksOnComputers, m.nDefences,
                         m.nReturns, m.nBasePatrols, m.nWorldPatrols, m.nCommands, m.nDesignPlatoons, m.nEscapes,
                         m.nTransforms, m.nClones));
  std::string by;
  for (int32_t n = 0; n < 16; ++n)
    if (m.nAttacksBy[n]) by += Format(" player %d %d,", n, m.nAttacksBy[n]);
  if (!by.empty()) lines.back() += "; attacks by" + by.substr(0, by.size() - 1);
  lines.push_back(w ? DescribePlatoonCommands() : g_lastCommands);
  const CAIBaseActivity& b = GetAIBaseActivity();
  const std::string bases = w ? DescribeAIBases(w) : g_lastBases;
  lines.push_back(Format("ai base: %d steps, %d building orders queued, %d issued, %d dropped, %d place searches (%d "
                         "found), %d buildings noted, %d rebuilds, %d sales, %d cannon upgrades, %d transforms, %d building "
                         "flights;%s",
                         b.nSteps, b.nOrdersQueued, b.nOrdersIssued, b.nOrdersDropped, b.nPlaceSearches,
                         b.nPlacesFound, b.nBuildingsNoted, b.nRebuilds, b.nSales, b.nCannonUpgrades, b.nTransforms,
                         b.nFlights, bases.c_str()));
  const std::string walls = w ? DescribeAIWalls(w) : g_lastWalls;
  lines.push_back("ai walls:" + (walls.empty() ? std::string(" none planned") : walls));
  const CAIHarvestActivity& h = GetAIHarvestActivity();
  const std::string harvest = w ? DescribeAIHarvest(w) : g_lastHarvest;
  lines.push_back(Format("ai harvest: %d steps, %d sources found, %d harvesters sent to sources, %d refinery orders, "
                         "%d free grants, %d landing zones ordered, %d mine moves;%s",
                         h.nSteps, h.nSourcesFound, h.nHarvestersSent, h.nRefineryOrders, h.nFreeGrants,
                         h.nLandingZones, h.nMineMoves, harvest.c_str()));
  const std::string anti = w ? DescribeAIAntiUnits(w) : g_lastAntiUnits;
  lines.push_back("ai anti-unit:" + (anti.empty() ? std::string(" no computer player") : anti));
  return lines;
}

// A game with computer players that is not the benchmark: what each player
// did, how near the computers came to the others' starts and how many
// objects of the human players were hit, and the computer players' activity
// counters (logged when the game ends).
void LogComputerPlayers(CWorld* w) {
  bool computers = false;
  for (const CPlayer* p : w->m_arrPlayers)
    if (p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman && dynamic_cast<const CAIPlayer*>(p->GetBrain()))
      computers = true;
  if (!computers) return;
  for (int32_t n = 0; n < 16; ++n) {
    const CPlayer* p = w->m_arrPlayers[n];
    if (!p || !p->m_pGamePlayer) continue;
    const int32_t* c = p->m_arrStatistics;
    // Objects destroyed, and how many of them other computer players held.
    int32_t destroyed = 0, ofComputers = 0;
    for (int32_t other = 0; other < 16; ++other) {
      const int32_t d = c[PLAYER_STAT_DESTROYED_BUILDINGS + other] + c[PLAYER_STAT_DESTROYED_UNITS + other] +
                        c[PLAYER_STAT_DESTROYED_INFANTRY + other];
      const CPlayer* q = w->m_arrPlayers[other];
      destroyed += d;
      if (other != n && q && q->m_pGamePlayer && !q->m_pGamePlayer->m_bHuman &&
          dynamic_cast<const CAIPlayer*>(q->GetBrain()))
        ofComputers += d;
    }
    const CAIPlayer* ai = p->m_pGamePlayer->m_bHuman ? nullptr : dynamic_cast<const CAIPlayer*>(p->GetBrain());
    // Players 0 and 14 are the world's own (neutral) sides: nobody plays them.
    const char* who = ai ? " (computer)" : p->m_pGamePlayer->m_bHuman ? " (human)" : " (world)";
    std::string line = "skirmish: player " + std::to_string(n) + who + " built " +
                       std::to_string(c[PLAYER_STAT_CREATED_BUILDINGS]) + " buildings and " +
                       std::to_string(c[PLAYER_STAT_CREATED_UNITS] + c[PLAYER_STAT_CREATED_INFANTRY]) +
                       " units, harvested " +
                       std::to_string(c[PLAYER_STAT_HARVESTED] + c[PLAYER_STAT_HARVESTED + 1] +
                                      c[PLAYER_STAT_HARVESTED + 2]) +
                       ", lost " + std::to_string(c[PLAYER_STAT_LOST_BUILDINGS] + c[PLAYER_STAT_LOST_UNITS] +
                                                  c[PLAYER_STAT_LOST_INFANTRY]) +
                       ", destroyed " + std::to_string(destroyed) + " (" + std::to_string(ofComputers) +
                       " of computer players), holds " +
                       std::to_string(p->m_arrBuildings.size()) + " buildings and " +
                       std::to_string(p->m_arrUnits.size()) + " units";
    if (ai && ai->m_pCommander) line += ", " + std::to_string(ai->m_pCommander->m_arrPlatoons.size()) + " platoons";
    if (p->m_dwFlags & PLAYER_DEFEAT) line += ", defeated";
    if (p->m_dwFlags & PLAYER_VICTORY) line += ", victorious";
    if (p->m_pGamePlayer->m_bHuman) {
      int32_t hit = 0;
      for (const auto* list : {&p->m_arrBuildings, &p->m_arrUnits})
        for (const CActive* o : *list)
          if (o->GetLastDamageTick()) ++hit;
      line += ", " + std::to_string(hit) + " of them hit";
    }
    // The nearest unit of another player to this player's start.
    int32_t sx = 0, sy = 0, nearest = -1, by = -1;
    if (w->GetStartingPoint(n, &sx, &sy))
      for (int32_t m = 0; m < 16; ++m) {
        const CPlayer* q = w->m_arrPlayers[m];
        if (!q || m == n) continue;
        for (const CActive* u : q->m_arrUnits) {
          const int32_t d = std::max(std::abs(u->CellX() - sx), std::abs(u->CellY() - sy));
          if (nearest < 0 || d < nearest) nearest = d, by = m;
        }
      }
    if (nearest >= 0)
      line += ", nearest unit of another player " + std::to_string(nearest) + " cells from its start (player " +
              std::to_string(by) + ")";
    // Computer players' units within 25 cells of this player's start.
    int32_t close = 0;
    for (int32_t m = 0; m < 16 && w->GetStartingPoint(n, &sx, &sy); ++m) {
      const CPlayer* q = w->m_arrPlayers[m];
      if (!q || m == n || !q->m_pGamePlayer || q->m_pGamePlayer->m_bHuman || !dynamic_cast<const CAIPlayer*>(q->GetBrain()))
        continue;
      for (const CActive* u : q->m_arrUnits)
        if (std::max(std::abs(u->CellX() - sx), std::abs(u->CellY() - sy)) <= 25) ++close;
    }
    if (close) line += ", " + std::to_string(close) + " computer units within 25 cells of it";
    LogWarning("%s", line.c_str());
  }
  for (const std::string& line : DescribeAIActivity(w)) LogWarning("skirmish: %s", line.c_str());
}

CDemoEconomy g_lastEconomy;
int32_t g_lastUnitsProduced = 0;
int32_t g_lastUnitsOf[16] = {};
CBuildingSupplyStatistics g_lastSupply;
std::vector<std::string> g_lastReport;

// The players' supply service and reserved slots: passes, refills, sent
// suppliers, objects queued at depots and still waiting; slots reserved,
// built and refunded.
std::string DescribeSupply(const CWorld* w) {
  const CPlayerSupplyStatistics& s = GetPlayerSupplyStatistics();
  int32_t waiting = 0;
  for (const CPlayer* p : w->m_arrPlayers)
    if (p) waiting += static_cast<int32_t>(p->m_arrSupplyWaiting.size());
  return Format("supply: %lld passes, %lld objects refilled by suppliers, %lld suppliers sent, %lld objects queued at "
                "ammunition depots, %d waiting at the end; reserved slots: %lld reserved, %lld built, %lld refunded",
                static_cast<long long>(s.nPasses), static_cast<long long>(s.nRefilled),
                static_cast<long long>(s.nSent), static_cast<long long>(s.nQueuedAtDepots), waiting,
                static_cast<long long>(s.nSlotsReserved), static_cast<long long>(s.nSlotsBuilt),
                static_cast<long long>(s.nSlotsRefunded));
}

// Runs before the session frees its worlds.
void GameEnding() {
  if (g_benchmarkTicked && IsBenchmarkActive() && CGame::m_arrWorlds[0]) {
    g_lastHashTick = CGame::m_nTick;
    g_lastHash = ComputeWorldHash(CGame::m_arrWorlds[0]);
    g_lastResult = DescribeResult(CGame::m_arrWorlds[0]);
    g_lastBases = DescribeAIBases(CGame::m_arrWorlds[0]);
    g_lastWalls = DescribeAIWalls(CGame::m_arrWorlds[0]);
    g_lastHarvest = DescribeAIHarvest(CGame::m_arrWorlds[0]);
    g_lastAntiUnits = DescribeAIAntiUnits(CGame::m_arrWorlds[0]);
    g_lastCommands = DescribePlatoonCommands();
    // The game's figures as the game left them.
    g_lastEconomy = GetDemoEconomy();
    g_lastUnitsProduced = GetProductionStatistics().nUnits;
    std::copy(std::begin(GetProductionStatistics().nUnitsOf), std::end(GetProductionStatistics().nUnitsOf),
              g_lastUnitsOf);
    g_lastSupply = GetSupplyStatistics();
    g_lastReport = MakeDemoStatisticsReport(CGame::m_arrWorlds[0]);
    g_lastReport.push_back(DescribeSupply(CGame::m_arrWorlds[0]));
    g_lastReport.push_back(DescribeSavedUnits(8));
  }
  else if (!IsBenchmarkActive() && CGame::m_arrWorlds[0])
    LogComputerPlayers(CGame::m_arrWorlds[0]);
  // Each game keeps its own platoon command log.
  GetAIPlatoonCommandLog().Clear();
  g_benchmarkTicked = false;
  if (g_nextGameEnding) g_nextGameEnding();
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
  InstallDemoBuildOrders();
  InstallSaveHooks();
  InstallSaveWiring();
  InstallVideoCapture();
  InstallInputCapture();
  InstallScriptWiring();
  GameControl::RegisterConsoleItems();
  SessionHooks hooks = GetSessionHooks();
  hooks.afterTick = AfterTick;
  if (hooks.gameEnding != GameEnding) g_nextGameEnding = hooks.gameEnding;
  hooks.gameEnding = GameEnding;
  // A paused game holds its sounds (the interface's go on).
  hooks.pauseSounds = [](int32_t on) { PauseSounds(on); };
  SetSessionHooks(hooks);
}

// Between games the shell's own tick count goes on (the session's stays 0).
void GameStep() {
  if (CGame::m_nGameState == GAME_STATE_NONE) {
    ++g_ShellGame.m_nTick;
    return;
  }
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

// The players' resources (kinds 0/1/2), the units each player's halls
// produced and the hall the demo had it build, then all units produced.
void PrintDemoEconomy() {
  const CDemoEconomy& e = g_lastEconomy;
  std::printf("economy:");
  for (int32_t n = 0; n < 16; ++n) {
    if (!e.seen[n]) continue;
    std::printf(" player %d resources %d/%d/%d, %d units produced, ", n, e.resources[n][0], e.resources[n][1],
                e.resources[n][2], g_lastUnitsOf[n]);
    if (e.hallBuilt[n])
      std::printf("built a hall that made %d;", e.hallUnits[n]);
    else
      std::printf("%s;", e.hallCell[n][0] >= 0 ? "its hall not finished" : "no hall ordered");
  }
  std::printf(" %d units produced\n", g_lastUnitsProduced);
  // The mines' extraction cycles and what they stored, the depots' carriers.
  const CBuildingSupplyStatistics& supply = g_lastSupply;
  std::printf("mines: %d extraction cycles, %lld stored; ammunition depots: %d carriers launched\n",
              supply.nMineCycles, static_cast<long long>(supply.nMined), supply.nCarriers);
  // The players' own statistics counters (created, lost, destroyed of any
  // player, harvested).
  std::printf("statistics:");
  for (int32_t n = 0; n < 16; ++n) {
    if (!e.counted[n]) continue;
    const int32_t* c = e.statistics[n];
    int32_t destroyed[3] = {}, harvested = c[PLAYER_STAT_HARVESTED] + c[PLAYER_STAT_HARVESTED + 1] + c[PLAYER_STAT_HARVESTED + 2];
    for (int32_t other = 0; other < 16; ++other) {
      destroyed[0] += c[PLAYER_STAT_DESTROYED_BUILDINGS + other];
      destroyed[1] += c[PLAYER_STAT_DESTROYED_UNITS + other];
      destroyed[2] += c[PLAYER_STAT_DESTROYED_INFANTRY + other];
    }
    std::printf(" player %d built %d buildings %d units %d infantry, lost %d/%d/%d, destroyed %d/%d/%d, harvested %d;", n,
                c[0], c[1], c[2], c[3], c[4], c[5], destroyed[0], destroyed[1], destroyed[2], harvested);
  }
  std::printf("\n");
}

// What the computer players did: manager phases run, own-step choices and
// AI orders.
void PrintDemoAI() {
  for (const std::string& line : DescribeAIActivity(nullptr)) std::printf("%s\n", line.c_str());
}

// The soldiers the first player's hall made during the game.
void PrintDemoSoldiers() {
  const CDemoEconomy& e = g_lastEconomy;
  std::printf("soldiers: %d ordered at player 0's hall, %d produced, %d of player 0's soldiers on the map\n",
              e.soldiersOrdered, e.soldiersProduced, e.soldiersOnMap);
}

// Who won in world slot 0 when the game ended.
void PrintDemoResult() { std::printf("%s\n", g_lastResult.c_str()); }

// Until the results dialog exists the benchmark's figures go to stdout.
void ShowBenchmarkResults() {
  if (!IsBenchmarkActive() || !g_benchmarkStarted) return;
  StopBenchmark();
  if (g_lastHashTick >= 0)
    std::printf("world-state hash at tick %d: %016" PRIx64 "\n", g_lastHashTick, g_lastHash);
  std::printf("fight: %" PRId64 " shots fired, %" PRId64 " objects destroyed by missiles\n",
              GetWeaponStatistics().nShots, GetWeaponStatistics().nKills);
  std::printf("buildings: %" PRId64 " construction sites placed, %" PRId64 " buildings built, %" PRId64
              " destroyed, gates closed %" PRId64 " times and opened %" PRId64 " times\n",
              GetBuildingStatistics().nSitesPlaced, GetBuildingStatistics().nBuilt, GetBuildingStatistics().nDestroyed,
              GetBuildingStatistics().nGatesClosed, GetBuildingStatistics().nGatesOpened);
  const CBuildingStatistics& special = GetBuildingStatistics();
  std::printf("special buildings: %" PRId64 " beams raised, %" PRId64 " dropped, %" PRId64 " wall-cannon moves, %" PRId64
               " special-weapon launches, %" PRId64 " teleports, %" PRId64 " transformations\n",
              special.nBeamsRaised, special.nBeamsDropped, special.nWallCannonMoves, special.nSpecialLaunches,
              special.nTeleports, special.nTransformations);
  std::printf("carrying: %" PRId64 " deliveries started, %" PRId64 " landed; %" PRId64 " flights started, %" PRId64
              " landed, %" PRId64 " hovering\n",
              special.nDeliveriesStarted, special.nDeliveriesLanded, special.nFlightsStarted, special.nFlightsLanded,
              special.nFlightsHovering);
  if (GetDepotDemo().bSpent)
    std::printf("depot supply: the gunner's shots spent (%d left) at tick 60, %d after the depot's carrier "
                "(tick %d)\n",
                GetDepotDemo().nAmmoSpent, GetDepotDemo().nAmmo, GetDepotDemo().nRefillTick);
  std::printf("passive world: %" PRId64 " rolling objects set rolling, %" PRId64 " fog ghosts made, %" PRId64
              " forgotten\n",
              GetPassiveWorldStatistics().nRollsStarted, GetPassiveWorldStatistics().nGhostsMade,
              GetPassiveWorldStatistics().nGhostsForgotten);
  const CFlightStatistics& flight = GetFlightStatistics();
  std::printf("flight: %" PRId64 " flight steps, %" PRId64 " take-offs, %" PRId64 " landings, %" PRId64
              " pushes between flyers\n",
              flight.nFlightSteps, flight.nTakeOffs, flight.nLandings, flight.nFlyerPushes);
  const CDemoFlights& planes = GetDemoFlights();
  std::printf("planes: %d planes of player 0 at the airfield on cell %d,%d: %d take-offs, %d returns for fuel, %d "
              "landings on their slots\n",
              planes.planes, planes.fieldX, planes.fieldY, planes.takeOffs, planes.returns, planes.landings);
  std::printf("harvest: %d load steps, %d unload steps, %d resources unloaded at refineries\n",
              GetHarvestStatistics().loadSteps, GetHarvestStatistics().unloadSteps, GetHarvestStatistics().unloaded);
  const CBuildRobotStatistics& robots = GetBuildRobotStatistics();
  std::printf("robots: %d sites put up, %d repair steps, %d hit points restored, %d repairs finished\n",
              robots.sitesPlaced, robots.repairSteps, robots.hitPointsRestored, robots.repairsFinished);
  PrintDemoResult();
  PrintDemoEconomy();
  for (const std::string& line : g_lastReport) std::printf("%s\n", line.c_str());
  PrintDemoAI();
  PrintDemoSoldiers();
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
  s.startFrontEnd = StartFrontEnd;
  s.showBenchmarkResults = ShowBenchmarkResults;
}
