/*
 * Runs the one game session on CGame's static fields: starting and ending games, the tick, pause
 * and speed, and the player and world slots. Init comes first, as it registers the script library,
 * the object systems and the campaign functions. StartCampaign ends whatever ran, creates the game
 * script and runs it; the script fills the world slots, and Step then advances script, timers,
 * saves and enabled worlds. Game ends, and mission ends asked for while a world's code runs, are
 * flagged and carried out by Step between the updates. EndGame deletes worlds, players and script
 * and may start a menu scene.
 */
#include "game/session/game.h"

#include <chrono>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/movement/movement_wiring.h"
#include "game/movement/unit_land.h"
#include "game/objects/game_services.h"
#include "game/objects/object_numbering.h"
#include "game/objects/param_database.h"
#include "game/objects/state_hash.h"
#include "game/objects/targets.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_presentation.h"
#include "game/session/benchmark.h"
#include "game/session/command_types.h"
#include "game/session/game_sound_link.h"
#include "game/session/session_control.h"
#include "game/session/load_progress.h"
#include "game/session/session_player_wiring.h"
#include "game/session/session_players.h"
#include "game/units/unit_world_connections.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"
#include "game/agents/agent.h"

int32_t CGame::m_nGameState = 0;
// A menu scene leaves this at 0 and sets m_bMenuScene; EndGame goes back to the menu only when it
// was set.
int32_t CGame::m_bGameRunning = 0;
int32_t CGame::m_bMenuScene = 0;
int32_t CGame::m_bNetworkRules = 0;
int32_t CGame::m_nTick = 0;
int32_t CGame::m_nSubSecondTick = 0;
int32_t CGame::m_nSeconds = 0;
int32_t CGame::m_nTicksPerSecond = 30;
int32_t CGame::m_bPaused = 0;
int32_t CGame::m_bSingleStep = 0;
int32_t CGame::m_bReplayPlaying = 0;
int32_t CGame::m_bReplayRecording = 0;
int32_t CGame::m_bEndRequested = 0;
// While this is 1, EndMission just marks the world; the deletion waits for RunDeferredMissionEnds.
int32_t CGame::m_bInWorldUpdate = 0;
int32_t CGame::m_bRestartSaveRequested = 0;
CWString CGame::m_strRestartSaveName;
int32_t CGame::m_bEndMissionSaveRequested = 0;
int32_t CGame::m_nEndMissionSaveValue = 0;
CWString CGame::m_strEndMissionSaveName;
int32_t CGame::m_nInterfaceLockMask = 0;
int32_t CGame::m_nHumanSlotMask = 0;
int32_t CGame::m_bOpenSlots = 0;
int32_t CGame::m_bSafeMode = 0;
int32_t CGame::m_nLevelCount = 0;
CString CGame::m_strCampaignFile;
CGameDescription CGame::m_Description;
int32_t CGame::m_bNetworkTransfer = 0;
int32_t CGame::m_bCampaignKind14 = 0;
CSessionGamePlayer* CGame::m_arrGamePlayers[16] = {};
int32_t CGame::m_nLocalPlayer = -1;
int32_t CGame::m_nLocalRace = -1;
CWorld* CGame::m_arrWorlds[4] = {};
// Null or a world held in m_arrWorlds; DeleteWorlds clears it before deleting that world.
CWorld* CGame::m_pActiveWorld = nullptr;
CScriptInstance* CGame::m_pGameScript = nullptr;
int32_t CGame::m_arrTimerPeriods[8] = {};
int32_t CGame::m_arrTimerCountdowns[8] = {};

namespace game_session {

SessionHooks g_hooks;

// What the objects' layer asks of the session.
class SessionService : public ISessionService {
 public:
  uint32_t GetGameTick() override { return static_cast<uint32_t>(CGame::m_nTick); }
  int32_t GetTicksPerSecond() override { return CGame::m_nTicksPerSecond; }
  int32_t GetSessionState() override { return CGame::m_nGameState; }
  bool IsReplayPlayback() override { return CGame::m_bReplayPlaying != 0; }
  int32_t GetLocalPlayer() override { return CGame::m_nLocalPlayer; }
};
SessionService g_service;

void HashSession(const CWorld*, CStateHash& hash) { CGame::HashState(hash); }

bool IsNetworkGame() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

bool BenchmarkActive() { return g_hooks.isBenchmarkActive && g_hooks.isBenchmarkActive(); }

void ResetTimers() {
  for (int i = 0; i < 8; ++i) CGame::m_arrTimerPeriods[i] = CGame::m_arrTimerCountdowns[i] = 0;
}

// Fields every start and end clears alike.
void ResetRunFlags() {
  CGame::m_nLevelCount = 0;
  CGame::m_bEndRequested = 0;
  CGame::m_bInWorldUpdate = 0;
  CGame::m_bOpenSlots = 0;
  CGame::m_bNetworkTransfer = 0;
  CGame::m_nHumanSlotMask = 0;
  CGame::m_bRestartSaveRequested = 0;
  CGame::m_bEndMissionSaveRequested = 0;
  CGame::m_nInterfaceLockMask = 0;
  CGame::m_bReplayRecording = 0;
  CGame::m_bReplayPlaying = 0;
  CGame::m_bNetworkRules = 0;
}

void ResetClocks() {
  CGame::m_bPaused = 0;
  CGame::m_bSingleStep = 0;
  // Speed returns to normal too. EndGame does not call this, so the speed and the seconds stay
  // until the next start.
  CGame::m_nTicksPerSecond = 30;
  CGame::m_nTick = CGame::m_nSeconds = CGame::m_nSubSecondTick = 0;
}

void DestroyGameScript() {
  if (!CGame::m_pGameScript) return;
  CScriptInstance* script = CGame::m_pGameScript;
  // Cleared before the script's last entry runs, so code reached from it finds no game script to
  // raise events on.
  CGame::m_pGameScript = nullptr;
  script->CallEntry(3);
  CScriptInstance::Destroy(script);
}

}  // namespace game_session

void SetSessionHooks(const SessionHooks& hooks) { game_session::g_hooks = hooks; }
const SessionHooks& GetSessionHooks() { return game_session::g_hooks; }

// --- accessors --------------------------------------------------------------------

void CGame::PauseSounds(int32_t on) {
  if (game_session::g_hooks.pauseSounds) game_session::g_hooks.pauseSounds(on);
}

void CGame::SetPause(int32_t on) {
  // In a network game the network session's hook decides the pause, so local requests are ignored.
  if (game_session::IsNetworkGame()) return;
  m_bPaused = on;
  m_bSingleStep = 0;
  PauseSounds(on);
}

void CGame::RequestSingleStep() {
  if (!game_session::IsNetworkGame() && m_bPaused) m_bSingleStep = 1;
}

int32_t CGame::IsNetworkPaused() {
  return game_session::IsNetworkGame() && game_session::g_hooks.isNetworkPaused &&
         game_session::g_hooks.isNetworkPaused();
}

int32_t CGame::IsPaused() { return game_session::IsNetworkGame() ? IsNetworkPaused() : m_bPaused; }

// With checkStep, a waiting single step lets a tick through although the game is paused.
int32_t CGame::IsPausedForTick(int32_t checkStep) { return IsPaused() && !(checkStep && m_bSingleStep); }

void CGame::ResetSpeed() { m_nTicksPerSecond = 30; }
// 48 becomes 50; a faster speed set by SetSpeed, say 200, drops to 50.
void CGame::SpeedUp() { m_nTicksPerSecond = m_nTicksPerSecond + 5 > 50 ? 50 : m_nTicksPerSecond + 5; }
void CGame::SpeedDown() { m_nTicksPerSecond = m_nTicksPerSecond - 5 < 5 ? 5 : m_nTicksPerSecond - 5; }
void CGame::SetSpeed(int32_t n) { m_nTicksPerSecond = n < 1 ? 1 : (n > 1000 ? 1000 : n); }

void CGame::SetLocalPlayerIndex(int32_t index) {
  m_nLocalPlayer = index;
  // An empty slot leaves the race unchanged, so the player must be placed before this call.
  if (index >= 0 && index < 16 && m_arrGamePlayers[index]) m_nLocalRace = m_arrGamePlayers[index]->GetRace();
}

// The local player's part in the active world; null when the index, the world or the player is
// absent.
CPlayer* CGame::GetLocalPlayer() {
  if (m_nLocalPlayer < 0 || m_nLocalPlayer >= 16 || !m_pActiveWorld) return nullptr;
  CSessionGamePlayer* player = m_arrGamePlayers[m_nLocalPlayer];
  int32_t slot = GetWorldSlot(m_pActiveWorld);
  return player && slot >= 0 ? player->GetPlayerInWorld(slot) : nullptr;
}

// The old pointer is overwritten, not deleted, and the index is not checked.
void CGame::SetGamePlayer(CSessionGamePlayer* player, int32_t index) { m_arrGamePlayers[index] = player; }

void CGame::DeleteGamePlayers(CSessionGamePlayer* player) {
  for (int32_t i = 0; i < 16; ++i) {
    CSessionGamePlayer* p = m_arrGamePlayers[i];
    if (!p || (player && p != player)) continue;
    // The slot is emptied before the delete, so code run by the destructor no longer finds the
    // player there.
    m_arrGamePlayers[i] = nullptr;
    delete p;
    if (m_nLocalPlayer == i) m_nLocalPlayer = -1;
  }
}

void CGame::SetWorldSlot(CWorld* world, int32_t index) {
  m_arrWorlds[index] = world;
  if (world) world->m_nSlot = index;
  if (GetSessionControlHooks().worldSlotSet) GetSessionControlHooks().worldSlotSet(world, index);
}

int32_t CGame::GetWorldSlot(const CWorld* world) {
  for (int32_t i = 0; i < 4; ++i)
    if (world && m_arrWorlds[i] == world) return i;
  return -1;
}

void CGame::DeleteWorlds(CWorld* world) {
  for (int32_t i = 0; i < 4; ++i) {
    CWorld* w = m_arrWorlds[i];
    if (!w || (world && w != world)) continue;
    // The switch to no world comes first, so OnActiveWorldChanged and the hook still get a living
    // world.
    if (w == m_pActiveWorld) SetActiveWorld(-1, 0);
    // Players leave while their world still exists.
    for (CSessionGamePlayer* p : m_arrGamePlayers)
      if (p) p->LeaveWorld(i);
    m_arrWorlds[i] = nullptr;
    delete w;
  }
}

void CGame::SetActiveWorld(int32_t index, int32_t keepView) {
  CWorld* next = index >= 0 && index < 4 ? m_arrWorlds[index] : nullptr;
  CWorld* old = m_pActiveWorld;
  // Both worlds are told while m_pActiveWorld still holds the old one. Choosing the same world
  // again skips them, but the hook and the sound are still called.
  if (old != next) {
    if (old) old->OnActiveWorldChanged(next, old, keepView);
    if (next) next->OnActiveWorldChanged(next, old, keepView);
  }
  // A start's progress counts the switch to its new world (not the one away
  // from the ended game's).
  if (m_pLoadProgress && next) m_pLoadProgress->CompleteStage("SetActiveWorld1");
  m_pActiveWorld = next;
  if (game_session::g_hooks.activeWorldChanged) game_session::g_hooks.activeWorldChanged(old, next, keepView);
  GameSoundWorldChanged(keepView);
  if (m_pLoadProgress && next) m_pLoadProgress->CompleteStage("SetActiveWorld2");
}

void CGame::SetActiveWorldObject(CWorld* world, int32_t keepView) { SetActiveWorld(GetWorldSlot(world), keepView); }

void CGame::OnMissionChosen(int32_t index) {
  LogWarning("campaign: mission %d chosen", index);
  if (m_pGameScript) m_pGameScript->RaiseEvent(2, index);
}

void CGame::Init() {
  LoadLanguage();
  RegisterDefaultTexts();
  // The game parameters; a missing file leaves the database empty (logged).
  LoadParameters();
  // Modules bind their natives by index: the library comes before any module.
  RegisterScriptLibrary();
  InitCommandTypeTable();
  InstallCommandTypeLookup();
  InstallSessionPlayers();
  InstallMovement();
  InstallWeapons();
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  InstallUnitWorldConnections();
  // Read, changed and written back, so entries that are already set are kept.
  CGameServices services = GetGameServices();
  services.session = &game_session::g_service;
  SetGameServices(services);
  AddWorldHashHook(game_session::HashSession);
  CWorldHooks worldHooks = GetWorldHooks();
  worldHooks.reportLoadStage = [](const char* name) { AdvanceLoadProgress(name); };
  SetWorldHooks(worldHooks);
  ScriptCampaignHooks campaign;
  campaign.loadMission = GameCampaign::LoadMission;
  campaign.enableWorld = GameCampaign::EnableWorld;
  campaign.setActiveWorld = GameCampaign::SetActiveWorld;
  campaign.endMission = GameCampaign::EndMission;
  campaign.requestGameEnd = GameCampaign::RequestGameEnd;
  campaign.setTimer = GameCampaign::SetTimer;
  campaign.setTimerDelay = GameCampaign::SetTimerDelay;
  campaign.sendCustomEvent = GameCampaign::SendCustomEvent;
  campaign.createGamePlayer = GameCampaign::CreateGamePlayer;
  campaign.setLevelCount = GameCampaign::SetLevelCount;
  campaign.requestRestartSave = GameCampaign::RequestRestartSave;
  campaign.requestEndMissionSave = GameCampaign::RequestEndMissionSave;
  campaign.setInterfaceLockMask = GameCampaign::SetInterfaceLockMask;
  campaign.askCampaignScript = GameCampaign::AskCampaignScript;
  campaign.campaignFileName = GameCampaign::GetCampaignFileName;
  campaign.openMissionChoice = GameCampaign::OpenMissionChoice;
  campaign.addMissionChoice = GameCampaign::AddMissionChoice;
  campaign.campaignOption = GameCampaign::IsCameraAngleLocked;
  SetScriptCampaignHooks(campaign);
  SessionHooks& hooks = game_session::g_hooks;
  // Hooks set before Init win. A later SetSessionHooks replaces the whole set, these two included.
  if (!hooks.benchmarkTick) hooks.benchmarkTick = BenchmarkTick;
  if (!hooks.isBenchmarkActive) hooks.isBenchmarkActive = IsBenchmarkActive;
}

void CGame::RemoveServices() {
  CGameServices services = GetGameServices();
  // Another service installed since then is left in place.
  if (services.session == &game_session::g_service) {
    services.session = nullptr;
    SetGameServices(services);
  }
  RemoveWorldHashHook(game_session::HashSession);
  CWorldHooks worldHooks = GetWorldHooks();
  worldHooks.reportLoadStage = nullptr;
  SetWorldHooks(worldHooks);
  SetScriptCampaignHooks(ScriptCampaignHooks());
  RemoveSessionPlayers();
  UninstallMovement();
  SetCommandTypeLookup(nullptr);
}

void CGame::ResetForTests() {
  // The 0 keeps a menu scene from starting; the lines below reset what EndGame leaves.
  EndGame(0);
  ReleaseLoadProgress();
  game_session::ResetClocks();
  m_nLocalPlayer = m_nLocalRace = -1;
  m_Description = CGameDescription();
  m_bSafeMode = 0;
  m_strRestartSaveName.Clear();
  m_strEndMissionSaveName.Clear();
  m_nEndMissionSaveValue = 0;
}

// --- the tick -----------------------------------------------------------------------

void CGame::StartEnabledWorlds() {
  for (int32_t i = 0; i < 4; ++i) {
    CWorld* world = m_arrWorlds[i];
    // A world gets its first tick once: one already started or with ticks behind it is skipped.
    if (!world || !world->m_bEnabled || world->m_bStarted || world->m_nTick > 0) continue;
    // The world's own script runs here: a mission end it asks for waits for
    // the tick's next pass, as during the world updates.
    int32_t inUpdate = m_bInWorldUpdate;
    m_bInWorldUpdate = 1;
    world->StartFirstTick();
    // Put back rather than zeroed: SetActiveWorld can lead here while the flag is already 1, and
    // zero would end the deferral too early.
    m_bInWorldUpdate = inUpdate;
  }
}

void CGame::RunDeferredMissionEnds() {
  for (int32_t i = 0; i < 4; ++i) {
    CWorld* world = m_arrWorlds[i];
    // This has to run while m_bInWorldUpdate is 0; otherwise EndMission would just mark the world
    // again.
    if (world && world->m_bMissionEnd) GameCampaign::EndMission(i, world->m_nMissionResult);
  }
}

void CGame::Step() {
  const SessionHooks& hooks = game_session::g_hooks;
  if (hooks.beforeTick) hooks.beforeTick();
  // Remembered so that the tick runs unpaused and the pause comes back at the end.
  const int32_t singleStep = m_bSingleStep;
  if (singleStep) m_bPaused = 0;

  ++m_nTick;
  // The test is "at least", not "equal", because the speed may drop within a second: at count 40,
  // a change from 50 to 30 rolls over on the next tick.
  if (++m_nSubSecondTick >= m_nTicksPerSecond) {
    m_nSubSecondTick = 0;
    ++m_nSeconds;
  }
  if (game_session::BenchmarkActive() && hooks.benchmarkTick) hooks.benchmarkTick();

  if (m_nGameState == GAME_STATE_NETWORK_GAME || (m_nGameState == GAME_STATE_SKIRMISH && m_bNetworkRules)) {
    const SessionPlayerHooks& players = GetSessionPlayerHooks();
    for (CSessionGamePlayer* p : m_arrGamePlayers)
      if (p && players.executeJoinCommands)
        if (CPlayer* player = p->GetPlayerInWorld(0)) players.executeJoinCommands(player);
  }

  if (m_pGameScript) {
    m_pGameScript->Tick();
    // The end is carried out after the script's own call has returned. The rest of the tick must
    // not run after EndGame, which deleted the worlds and the script.
    if (m_bEndRequested) {
      m_bEndRequested = 0;
      EndGame(1);
      return;
    }
    StartEnabledWorlds();
    for (int32_t i = 0; i < 8 && m_pGameScript; ++i) {
      if (m_arrTimerPeriods[i] <= 0) continue;
      if (--m_arrTimerCountdowns[i] <= 0) {
        // Reloaded before the event, so a SetTimer or SetTimerDelay in the handler is not
        // overwritten. Timer 2 raises event 6.
        m_arrTimerCountdowns[i] = m_arrTimerPeriods[i];
        m_pGameScript->RaiseEvent(4 + i);
      }
    }
  }

  if (m_bRestartSaveRequested) {
    // Cleared whether or not a save is written: a request during a benchmark or a menu scene is
    // dropped, not kept for later.
    m_bRestartSaveRequested = 0;
    if (!game_session::BenchmarkActive() && !m_bMenuScene && hooks.writeRestartSave)
      hooks.writeRestartSave(m_strRestartSaveName);
  }
  if (m_bEndMissionSaveRequested) {
    m_bEndMissionSaveRequested = 0;
    if (hooks.writeEndMissionSave) hooks.writeEndMissionSave(m_nEndMissionSaveValue, m_strEndMissionSaveName);
  }

  // Ends marked while worlds were started above are done before the updates, so an ended world is
  // not stepped again.
  RunDeferredMissionEnds();
  // The active world's wind drives this tick's particle effects in the view.

  m_bInWorldUpdate = 1;
  // Worlds update in slot order, and a slot is read afresh on its turn; a disabled world stays in
  // its slot but is not updated.
  for (int32_t i = 0; i < 4; ++i)
    if (CWorld* world = m_arrWorlds[i])
      if (world->m_bEnabled) world->Update();
  m_bInWorldUpdate = 0;
  // Worlds enabled during the updates get their first tick now, and ends marked by either step are
  // carried out before the tick is over.
  StartEnabledWorlds();
  RunDeferredMissionEnds();
  GameSoundTick();
  if (hooks.afterTick) hooks.afterTick();

  // A second test, for ends asked for after the first one, such as by a world's code or a timer
  // event.
  if (m_bEndRequested) {
    m_bEndRequested = 0;
    EndGame(1);
    return;
  }
  if (singleStep) {
    m_bPaused = 1;
    m_bSingleStep = 0;
  }
}

// --- start and end -----------------------------------------------------------------

int32_t CGame::StartCampaign(const char* scriptFile, int32_t isMenuScene, int32_t startValue, int32_t background) {
  if (!scriptFile || !*scriptFile) return 0;
  // Taken before EndGame, so a script that cannot be loaded leaves the running game untouched.
  CScriptModule* module = CScriptModule::AcquireByPath(scriptFile);
  if (!module) {
    LogWarning("StartCampaign: \"%s\" is not a loadable script", scriptFile);
    return 0;
  }
  // Begun before EndGame, which completes a stage of its own on it.
  BeginLoadProgress(isMenuScene, background);
  CWString title;
  const char* headerName = CFileManager::GetFileHeaderName("%s", scriptFile);
  if (headerName && *headerName)
    TranslateKey(title, headerName);
  else
    title = CString(scriptFile).ToWide();
  SetLoadProgressText(title);
  EndGame(0);
  m_strCampaignFile = scriptFile;
  m_pGameScript = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_SESSION);
  m_Description = CGameDescription();
  m_nGameState = GAME_STATE_CAMPAIGN;
  m_bCampaignKind14 = 0;
  game_session::ResetClocks();
  m_bGameRunning = isMenuScene ? 0 : 1;
  m_bMenuScene = isMenuScene ? 1 : 0;
  game_session::ResetTimers();
  // Done before the script's first entry, or the timers, level count and save requests it sets
  // would be lost.
  game_session::ResetRunFlags();
  if (m_pGameScript) {
    // The script runs entry 3, then entry 5 with the start value, then one tick of its own;
    // m_nTick stays 0 meanwhile.
    m_pGameScript->CallEntry(3);
    m_pGameScript->CallEntry(5, startValue);
    m_pGameScript->Tick();
  }
  StartEnabledWorlds();
  ReleaseLoadProgress();
  if (!isMenuScene) {
    PrepareGameSoundForRace(m_nLocalRace, 0);
    if (GetSessionControlHooks().gameControlStarted) GetSessionControlHooks().gameControlStarted(0);
  }
  if (!game_session::BenchmarkActive() && !isMenuScene && m_pActiveWorld) {
    // The save is written right below, so a request left by LoadMission must not make Step write
    // it again.
    m_bRestartSaveRequested = 0;
    if (game_session::g_hooks.writeRestartSave) game_session::g_hooks.writeRestartSave(CWString());
  }
  CScriptModule::Release(module);
  return 1;
}

int32_t CGame::StartMenuBackground() {
  if (game_session::BenchmarkActive() || m_bSafeMode) return 0;
  // A hook that is set decides alone: null means no scene, and the list is not searched.
  if (game_session::g_hooks.pickMenuScene) {
    const char* scene = game_session::g_hooks.pickMenuScene();
    return scene ? StartCampaign(scene, 1, 0, 436) : 0;
  }
  std::vector<CString> scenes;
  ListMenuScenes(scenes);
  if (scenes.empty()) return 0;
  // Which scene shows is this machine's own choice: one draw of the C-library
  // form of the generator, seeded with the clock.
  const uint32_t seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Seed 1 gives 2745024, which shifted right by 16 is 41; with 5 scenes that picks index 1. The
  // mask keeps the draw in 0..32767.
  const uint32_t draw = ((seed * 214013u + 2531011u) >> 16) & 0x7FFF;
  const CString scene = scenes[draw % scenes.size()];
  return StartCampaign(scene.c_str(), 1, 0, 436);
}

void CGame::EndGame(int32_t showMenu) {
  if (game_session::g_hooks.gameEnding) game_session::g_hooks.gameEnding();
  if (game_session::g_hooks.detachVisualOwners) game_session::g_hooks.detachVisualOwners();
  const int32_t wasRunning = m_bGameRunning;
  const int32_t hadScene = m_bGameRunning || m_bMenuScene;
  // A benchmark game that ends other than through its script (the program
  // closing) still takes its figures while the device that counted them
  // exists.
  if (wasRunning && IsBenchmarkActive()) StopBenchmark();
  // The last target search holds references to the game's objects; they go
  // while their worlds still exist, and the next game finds no list.
  ResetTargetList();
  // Worlds go before players: DeleteWorlds makes the game players leave, which needs them alive.
  DeleteWorlds(nullptr);
  DeleteGamePlayers(nullptr);
  // Custom parameters and variants live only as long as the game that made
  // them; nothing of the game refers to their records any more.
  ReloadParametersIfChanged();
  // Process-wide state that the ended game left: the next game starts as in
  // a new process.
  ClearPendingBriefingPages();
  ObjectNumbering().Clear();  // a new game numbers its objects from 1
  ResetLandMovement();
  GameSoundGameEnded();
  m_nTick = 0;
  m_bGameRunning = 0;
  m_bMenuScene = 0;
  m_bPaused = 0;
  m_bSingleStep = 0;
  m_nGameState = GAME_STATE_NONE;
  m_strCampaignFile.Clear();
  // The script goes after the worlds and players, and before the two resets, so that timers or
  // requests set in its last entry are cleared as well.
  game_session::DestroyGameScript();
  game_session::ResetTimers();
  game_session::ResetRunFlags();
  if (hadScene && m_pLoadProgress) m_pLoadProgress->CompleteStage("EndGame");
  // This leads to StartCampaign, which calls EndGame with 0, so it does not go round again. A menu
  // scene that ends has wasRunning 0 and starts no other.
  if (wasRunning && showMenu) {
    StartMenuBackground();
    if (game_session::g_hooks.gameEndedToMenu) game_session::g_hooks.gameEndedToMenu();
  }
}

// The order and width of what is added shape the result, so a change here makes hashes differ from
// those taken before it.
void CGame::HashState(CStateHash& hash) {
  // The active world goes in as its slot number, since a pointer differs from run to run. Single
  // step and the replay flags are left out.
  const int32_t words[] = {m_nGameState,
                           m_bGameRunning,
                           m_bMenuScene,
                           m_bNetworkRules,
                           m_nTick,
                           m_nSubSecondTick,
                           m_nSeconds,
                           m_nTicksPerSecond,
                           m_bPaused,
                           m_bEndRequested,
                           m_bRestartSaveRequested,
                           m_bEndMissionSaveRequested,
                           m_nEndMissionSaveValue,
                           m_nInterfaceLockMask,
                           m_nHumanSlotMask,
                           m_bOpenSlots,
                           m_nLevelCount,
                           m_bCampaignKind14,
                           GetWorldSlot(m_pActiveWorld)};
  hash.AddBytes(words, sizeof words);
  // Each machine has its own local player.
  if (hash.IsLocal()) {
    hash.AddI32(m_nLocalPlayer);
    hash.AddI32(m_nLocalRace);
  }
  hash.AddBytes(m_arrTimerPeriods, sizeof m_arrTimerPeriods);
  hash.AddBytes(m_arrTimerCountdowns, sizeof m_arrTimerCountdowns);
  hash.AddBytes(m_strCampaignFile.c_str(), m_strCampaignFile.GetLength());
  // The length is doubled because a character is hashed as two bytes: a name of 5 gives 10 bytes.
  hash.AddBytes(m_strRestartSaveName.c_str(), size_t(m_strRestartSaveName.GetLength()) * 2);
  hash.AddBytes(m_strEndMissionSaveName.c_str(), size_t(m_strEndMissionSaveName.GetLength()) * 2);
  HashScriptInstance(m_pGameScript, hash);
  // Just whether a slot is filled; the worlds' contents are not added here.
  for (int32_t i = 0; i < 4; ++i) hash.AddU32(m_arrWorlds[i] ? 1u : 0u);
  for (CSessionGamePlayer* p : m_arrGamePlayers) {
    // The 0 or 1 ahead of each player keeps the slots apart, so the same player in slot 2 or slot
    // 3 feeds the hash differently.
    hash.AddU32(p ? 1u : 0u);
    if (p) p->HashState(hash);
  }
  m_Description.HashState(hash);
}
