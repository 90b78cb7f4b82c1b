// CGame: the one game session of the program, a set of process-wide fields
// with functions over them: state word, clocks and speed, pause, the 16
// game-player slots, the 4 world slots and the active world, the game script
// and its 8 timers, the save requests, and the tick that steps it all.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/session/game_description.h"

class CWorld;
class CPlayer;
class CScriptInstance;
class CStateHash;
class CSessionGamePlayer;
class CLoadProgress;

// Game states (CGame::m_nGameState). GAME_STATE_EDITOR is the map editor's
// state: this program has no editor and never sets it (a save holding it is
// refused); the view, the cursor picks and the model variants keep their
// branches for it.
enum : int32_t {
  GAME_STATE_NONE = 0,
  GAME_STATE_CAMPAIGN = 1,
  GAME_STATE_SKIRMISH = 2,
  GAME_STATE_NETWORK_GAME = 3,
  GAME_STATE_EDITOR = 4,
};

// The interface the mission locks (`CGame::m_nInterfaceLockMask`, the
// campaign's `SetInterfaceLockMask`): a set bit takes the feature away.
enum : int32_t {
  LOCK_DESIGNER = 0x1,
  LOCK_RESEARCH_TREE = 0x2,
  LOCK_UPGRADES = 0x4,
  LOCK_BUILD_PANEL = 0x8,
  LOCK_MONEY = 0x10,
  LOCK_GOALS = 0x20,
  LOCK_COMMAND_PANEL = 0x40,
  LOCK_MINIMAP = 0x80,
  LOCK_ALLIANCES = 0x100,
  UNLOCK_ALLIANCES = 0x200,  // the alliances outside a network game, where they are off
  LOCK_RESOURCES = 0x400,    // the resource display
  LOCK_MENU = 0x800,
  LOCK_PIP = 0x1000,
  UNLOCK_END_STATISTICS = 0x2000,  // the statistics when a skirmish or network game is left
  REGISTERED_AGENTS_ONLY = 0x4000,  // the agents panel groups only the world's registered agents
};

// What the session reaches above the game logic (the view, the interface,
// the network session, saves); every entry may be null (headless).
struct SessionHooks {
  int32_t (*isNetworkPaused)() = nullptr;
  void (*pauseSounds)(int32_t on) = nullptr;
  // The active world changed (view reset, camera, minimap).
  void (*activeWorldChanged)(CWorld* oldWorld, CWorld* newWorld, int32_t keepView) = nullptr;
  void (*writeRestartSave)(const CWString& name) = nullptr;
  void (*writeEndMissionSave)(int32_t value, const CWString& name) = nullptr;
  // The menu-scene campaign's path, or null when none is to run.
  const char* (*pickMenuScene)() = nullptr;
  // Per-tick benchmark work while a benchmark run is active.
  void (*benchmarkTick)() = nullptr;
  int32_t (*isBenchmarkActive)() = nullptr;
  // Hands a detail level's render settings (0..2) to the engine and to the
  // device's quality values; lowShader, water and shadows below 0 take the
  // level's preset.
  void (*applyBenchmarkRenderSettings)(int32_t level, int32_t multisample, int32_t lowShader, int32_t water,
                                       int32_t shadows) = nullptr;
  // Called after each tick once the worlds were updated (hash logs).
  void (*afterTick)() = nullptr;
  // A new load-progress object (the interface's); null entry: a plain one.
  CLoadProgress* (*createLoadProgress)(int32_t flag, int32_t background) = nullptr;
  // Start of every tick, before anything runs (replay recording, playback).
  void (*beforeTick)() = nullptr;
  // Start of EndGame (replay files closed).
  void (*gameEnding)() = nullptr;
  // In EndGame before the worlds go: scene entities forget their objects.
  void (*detachVisualOwners)() = nullptr;
  // A game starts or loads: right after the last game ended, before the
  // players are made from `entries` (the description's, null on a load)
  // (the packet replay's file is opened).
  void (*gameOpening)(CGameDescription* entries) = nullptr;
  // End of a successful StartGame, after the restart save and the open
  // slots (automatic replay recording).
  void (*gameStarted)() = nullptr;
  // End of EndGame (1) that ended a playable game: the way back to the
  // front end's main menu.
  void (*gameEndedToMenu)() = nullptr;
};
void SetSessionHooks(const SessionHooks& hooks);
const SessionHooks& GetSessionHooks();

struct CGame {
  // --- session state ---
  static int32_t m_nGameState;
  static int32_t m_bGameRunning;
  static int32_t m_bMenuScene;
  static int32_t m_bNetworkRules;
  static int32_t m_nTick;
  static int32_t m_nSubSecondTick;
  static int32_t m_nSeconds;
  static int32_t m_nTicksPerSecond;
  static int32_t m_bPaused;
  static int32_t m_bSingleStep;
  static int32_t m_bReplayPlaying;
  static int32_t m_bReplayRecording;
  static int32_t m_bEndRequested;
  static int32_t m_bInWorldUpdate;
  static int32_t m_bRestartSaveRequested;
  static CWString m_strRestartSaveName;
  static int32_t m_bEndMissionSaveRequested;
  static int32_t m_nEndMissionSaveValue;
  static CWString m_strEndMissionSaveName;
  static int32_t m_nInterfaceLockMask;
  static int32_t m_nHumanSlotMask;
  static int32_t m_bOpenSlots;
  static int32_t m_bSafeMode;
  static int32_t m_nLevelCount;
  static CString m_strCampaignFile;
  static CGameDescription m_Description;
  static int32_t m_bNetworkTransfer;
  static int32_t m_bCampaignKind14;
  static CLoadProgress* m_pLoadProgress;

  // --- players and worlds ---
  static CSessionGamePlayer* m_arrGamePlayers[16];
  static int32_t m_nLocalPlayer;
  static int32_t m_nLocalRace;
  static CWorld* m_arrWorlds[4];
  static CWorld* m_pActiveWorld;

  // --- script ---
  static CScriptInstance* m_pGameScript;
  static int32_t m_arrTimerPeriods[8];
  static int32_t m_arrTimerCountdowns[8];

  // --- accessors ---
  static void SetPause(int32_t on);
  static void PauseSounds(int32_t on);
  static void RequestSingleStep();
  static int32_t IsPaused();
  static int32_t IsPausedForTick(int32_t checkStep);
  static int32_t IsNetworkPaused();
  static void ResetSpeed();
  static void SpeedUp();
  static void SpeedDown();
  static void SetSpeed(int32_t ticksPerSecond);
  static void SetLocalPlayerIndex(int32_t index);
  static CPlayer* GetLocalPlayer();
  static void SetGamePlayer(CSessionGamePlayer* player, int32_t index);
  // Deletes that game player (null: all) and empties its slot.
  static void DeleteGamePlayers(CSessionGamePlayer* player);
  static void SetWorldSlot(CWorld* world, int32_t index);
  // Deletes that world (null: all) and empties its slot.
  static void DeleteWorlds(CWorld* world);
  static int32_t GetWorldSlot(const CWorld* world);
  static void SetActiveWorld(int32_t index, int32_t keepView);
  // SetActiveWorld with the world's slot (-1 when it holds none).
  static void SetActiveWorldObject(CWorld* world, int32_t keepView);
  // The valid compiled scripts of "Scripts\Campaigns\MainMenu" whose stored
  // file value is 13, in the file index's order.
  static void ListMenuScenes(std::vector<CString>& scenes);
  // The mission-choice dialog's pick: the game script's event 2 with the index.
  static void OnMissionChosen(int32_t index);
  // Slot n becomes the local player of a running game with that race (a
  // network join taking over a slot); nothing without its player in world 0.
  static void TakeOverPlayer(int32_t n, int32_t race);
  // Around a display-mode change: 0 releases the engine level, 1 makes it
  // again (SessionControlHooks::engineLevel, session_control.h).
  static void OnDisplayChange(int32_t restore);
  static void SetSafeMode() { m_bSafeMode = 1; }
  static void ReleaseLoadProgress();
  // A new load-progress object with the start operations' stages.
  static void BeginLoadProgress(int32_t flag, int32_t background);
  static void SetLoadProgressText(const CWString& title);
  // The level loader's named stages for count levels loaded in a row.
  static void AddLevelLoadStages(int32_t count);
  // Advances the display by a named stage; 0 when there is no display.
  static int32_t AdvanceLoadProgress(const char* stage);
  // 16 bytes identifying the game data: the parameters file's stamp and the
  // compiled computer-player and unit scripts.
  static void ComputeGameDataFingerprint(uint8_t out[16]);
  // Adds the default texts whose keys the language table lacks.
  static void RegisterDefaultTexts();
  // One-time start-up: the command-type table, the session's services.
  static void Init();
  // Puts every field back to its program-start value (tests).
  static void ResetForTests();
  // Undoes Init's registrations (session service, hash hook, campaign natives).
  static void RemoveServices();

  // --- the tick ---
  static void Step();
  static void StartEnabledWorlds();
  static void RunDeferredMissionEnds();

  // --- start and end ---
  // A skirmish or network game from a description; 0 when it could not start
  // (an unreadable level or game script leaves the running game as it is; a
  // failed level load ends the game into the menu scene).
  static int32_t StartGame(const CGameDescription& description, int32_t background);
  // A campaign script (menu scene or playable); 0 when the file is missing or
  // not a loadable script (nothing changed).
  static int32_t StartCampaign(const char* scriptFile, int32_t isMenuScene, int32_t startValue, int32_t background);
  static int32_t StartMenuBackground();
  static void EndGame(int32_t showMenu);

  // The session's saved state (for the world-state hash).
  static void HashState(CStateHash& hash);
};

// The campaign script functions (also used by the game's own callers).
namespace GameCampaign {
void LoadMission(const char* levelFile, const char* scriptFile, int32_t worldIndex);
void EnableWorld(int32_t worldIndex, int32_t enable);
void SetActiveWorld(int32_t worldIndex);
void EndMission(int32_t worldIndex, int32_t result);
void RequestGameEnd();
int32_t SetTimer(int32_t index, int32_t period);
void SetTimerDelay(int32_t index, int32_t delay);
void SendCustomEvent(int32_t n, int32_t a, int32_t b, int32_t c, int32_t d);
void CreateGamePlayer(int32_t index, int32_t team, int32_t race, int32_t user);
void SetLevelCount(int32_t count);
void RequestRestartSave(const char* key);
void RequestEndMissionSave(int32_t value, const char* key);
void SetInterfaceLockMask(int32_t mask);
int32_t IsCameraAngleLocked();
int32_t AskCampaignScript();
const char* GetCampaignFileName();
void OpenMissionChoice();
void AddMissionChoice(const char* titleKey, const char* descriptionKey, const char* text, int32_t value);
}  // namespace GameCampaign
