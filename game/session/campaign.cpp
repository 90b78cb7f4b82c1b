// The campaign script functions: missions into world slots, worlds enabled
// and made active, mission ends (deferred while a world's code runs), game
// players, the eight timers, custom events and the save requests.
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/movement/unit_land.h"
#include "game/players/race_table.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/level_file.h"
#include "game/world/world.h"

namespace campaign {

// The range is tested before the array is read, so an out-of-range index from a script is refused,
// as is an empty slot.
bool ValidWorld(int32_t index) { return index >= 0 && index < 4 && CGame::m_arrWorlds[index]; }

// The first race present in the race table stands for a slot the level does
// not define (the table's size when it has none).
int32_t FirstRacePresent() {
  const int32_t first = GetFirstRace();
  return first >= 0 ? first : GetRaceCount();
}

// Returns null, with the slot unchanged, when the hook makes no player. The slot must be 0..15 and
// empty, since SetGamePlayer overwrites the pointer without deleting.
CSessionGamePlayer* MakeGamePlayer(int32_t slot, int32_t race, int32_t human, int32_t local, const CWString& name,
                                   int32_t temporary, int32_t team) {
  CGamePlayerSetup setup;
  setup.nNumber = slot;
  setup.nRace = race;
  setup.bHuman = human;
  setup.bLocal = local;
  setup.strName = name;
  setup.bTemporary = temporary;
  setup.nTeam = team;
  CSessionGamePlayer* player = GetSessionPlayerHooks().createGamePlayer(setup);
  if (player) CGame::SetGamePlayer(player, slot);
  return player;
}

void Translate(const char* key, CWString& out) {
  // A null or empty key clears the text, so the name of an earlier request does not carry over.
  if (key && *key)
    TranslateKey(out, key);
  else
    out.Clear();
}

}  // namespace campaign

namespace GameCampaign {

void LoadMission(const char* levelName, const char* scriptFile, int32_t w) {
  CLevelHeader header;
  GUID guid = {};
  const bool slotFree = w >= 0 && w < 4 && !CGame::m_arrWorlds[w];
  // Levels are read only through the file index: a script's name never
  // becomes a host path.
  const GUID* indexed = levelName ? CFileManager::GetFileGuid("%s", levelName) : nullptr;
  if (indexed) guid = *indexed;
  const char* levelFile = levelName ? levelName : "(null)";
  if (!levelName || !scriptFile || !slotFree || !indexed || !ReadLevelFileHeader(guid, &header)) {
    LogWarning("LoadMission: no level \"%s\" or world slot %d taken", levelName ? levelName : "", w);
    ZCReportErrorSI("LoadMission", levelName ? levelName : "(null)", w);
    return;
  }
  // This reference is given back on both later ways out: after a failed level load and at the end.
  CScriptModule* module = CScriptModule::AcquireByPath(scriptFile);
  if (!module) {
    LogWarning("LoadMission: \"%s\" is not a loadable script", scriptFile);
    ZCReportErrorSI("LoadMission", levelFile, w);
    return;
  }
  // Slots 0 and 14 take part in every level: one that defines starts 2 and 5 gets players in 0, 2,
  // 5 and 14.
  auto takesPart = [&](int32_t i) { return header.starts[i].present != 0 || i == 0 || i == 14; };
  for (int32_t i = 0; i < 16; ++i) {
    if (!takesPart(i) || CGame::m_arrGamePlayers[i]) continue;
    int32_t race = header.starts[i].present ? header.starts[i].race : campaign::FirstRacePresent();
    // Not human, temporary, and on a team with the slot's own number; EndMission deletes such a
    // player once it is in no world.
    campaign::MakeGamePlayer(i, race, 0, 0, CWString(), 1, i);
  }
  CWorld* world = new CWorld;
  world->m_nSlot = w;
  CScriptInstance* script =
      CScriptInstance::Create(module, ScriptHandles().HandleOf(world), SCRIPT_LOOP_BUDGET_SESSION);
  int32_t aiAnswer = 0;
  // The script runs entry 3 before it is asked event 1; its answer goes to the players entering
  // below, 0 without a script.
  if (script) {
    script->CallEntry(3);
    aiAnswer = int32_t(script->RaiseEventResult(1));
  }
  for (int32_t i = 0; i < 16; ++i)
    if (takesPart(i) && CGame::m_arrGamePlayers[i])
      CGame::m_arrGamePlayers[i]->CreatePlayerInWorld(world, w, "", aiAnswer, 0);
  world->m_pScript = script;
  // A level that cannot be read leaves a partly built world: it is dropped
  // rather than stepped.
  if (!world->LoadLevel(guid)) {
    // The world is not yet in m_arrWorlds, so DeleteWorlds could not do this; the players must
    // leave before the world is deleted.
    for (CSessionGamePlayer* p : CGame::m_arrGamePlayers)
      if (p) p->LeaveWorld(w);
    delete world;
    CScriptModule::Release(module);
    LogWarning("LoadMission: the level \"%s\" did not load", levelFile);
    ZCReportErrorSI("LoadMission", levelFile, w);
    return;
  }
  // The level's route data is new: forget routes planned on the old one.
  ResetLandMovement();
  // The world stays still until EnableWorld: Step and StartEnabledWorlds skip it while this is 0.
  world->m_bEnabled = 0;
  CGame::SetWorldSlot(world, w);
  --CGame::m_nLevelCount;
  const SessionHooks& hooks = GetSessionHooks();
  const bool benchmark = hooks.isBenchmarkActive && hooks.isBenchmarkActive();
  // Just a request: Step writes the save under the name last given to RequestRestartSave, unless
  // StartCampaign writes its own first.
  if (!benchmark && !CGame::m_bMenuScene) CGame::m_bRestartSaveRequested = 1;
  CScriptModule::Release(module);
}

void EnableWorld(int32_t w, int32_t enable) {
  if (!campaign::ValidWorld(w)) {
    ZCReportErrorII("EnableWorld", w, enable);
    return;
  }
  CGame::m_arrWorlds[w]->m_bEnabled = enable;
}

void SetActiveWorld(int32_t w) {
  // EnableWorld has to come first, as a disabled world is refused.
  if (!campaign::ValidWorld(w) || !CGame::m_arrWorlds[w]->m_bEnabled) {
    ZCReportErrorI("SetActiveWorld", w);
    return;
  }
  CGame::SetActiveWorld(w, 0);
  // Locks do not carry over, so a script sets its lock mask after this call.
  CGame::m_nInterfaceLockMask = 0;
  CGame::StartEnabledWorlds();
}

void EndMission(int32_t w, int32_t result) {
  if (!campaign::ValidWorld(w)) {
    ZCReportErrorII("EndMission", w, result);
    return;
  }
  CWorld* world = CGame::m_arrWorlds[w];
  // Deleting a world whose code is still running would pull it from under that code. The result is
  // kept and RunDeferredMissionEnds calls again; a second call before then replaces the result.
  if (CGame::m_bInWorldUpdate) {
    world->m_bMissionEnd = 1;
    world->m_nMissionResult = result;
    return;
  }
  if (world->m_pScript) world->m_pScript->RaiseEvent(11, result);
  if (CGame::m_pGameScript) CGame::m_pGameScript->RaiseEvent(0, w, result);
  // The game script may have ended the world itself.
  if (CGame::m_arrWorlds[w] == world) CGame::DeleteWorlds(world);
  for (CSessionGamePlayer* p : CGame::m_arrGamePlayers) {
    if (!p) continue;
    p->LeaveWorld(w);
    bool inAny = false;
    for (int32_t k = 0; k < 4; ++k) inAny = inAny || p->IsInWorld(k);
    // A temporary player in worlds 0 and 1 outlives the end of world 0 and goes with world 1.
    if (p->IsTemporary() && !inAny) CGame::DeleteGamePlayers(p);
  }
  // Raised once the world is gone, so the handler can load a new mission into the freed slot.
  if (CGame::m_pGameScript) CGame::m_pGameScript->RaiseEvent(1, w, result);
}

void RequestGameEnd() {
  // The game is not ended here, as that would destroy the calling script while it runs; Step acts
  // on the flag.
  CGame::m_bEndRequested = 1;
  if (CGame::m_bGameRunning && IsBenchmarkActive()) StopBenchmark();
}

// A period of 0 or less switches the timer off. With 30, Step raises the event on its 30th
// countdown and every 30 after. A bad index also returns 0, the same value as timer 0.
int32_t SetTimer(int32_t index, int32_t period) {
  if (index < 0 || index >= 8) {
    ZCReportErrorII("SetTimer", index, period);
    return 0;
  }
  CGame::m_arrTimerPeriods[index] = CGame::m_arrTimerCountdowns[index] = period;
  return index;
}

void SetTimerDelay(int32_t index, int32_t delay) {
  if (index < 0 || index >= 8) {
    ZCReportErrorII("SetTimerDelay", index, delay);
    return;
  }
  int32_t period = CGame::m_arrTimerPeriods[index];
  // Moves the next firing but not the period: with period 100, a delay of 250 becomes 100 and -5
  // becomes 0, which fires at the next countdown.
  CGame::m_arrTimerCountdowns[index] = delay < 0 ? 0 : (period < delay ? period : delay);
}

void SendCustomEvent(int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (n < 0 || n >= 8) {
    ZCReportErrorI5("SendCustomEvent", n, a, b, c, d);
    return;
  }
  // With n = 2 the game script gets event 11 and the worlds' scripts get event 31, disabled worlds
  // included.
  if (CGame::m_pGameScript) CGame::m_pGameScript->RaiseEvent(9 + n, a, b, c, d);
  for (int32_t i = 0; i < 4; ++i)
    if (CWorld* world = CGame::m_arrWorlds[i])
      if (world->m_pScript) world->m_pScript->RaiseEvent(29 + n, a, b, c, d);
}

void CreateGamePlayer(int32_t index, int32_t team, int32_t race, int32_t user) {
  if (index < 0 || index >= 16 || CGame::m_arrGamePlayers[index]) {
    ZCReportErrorIIII("CreateGamePlayer", index, team, race, user);
    return;
  }
  // The profile's player name comes with the player profiles.
  if (!campaign::MakeGamePlayer(index, race, user, user, CWString(), 0, team)) return;
  // The player has to be in its slot by now, because SetLocalPlayerIndex reads the race from it.
  // Index 3 sets mask bit 0x8.
  if (user) {
    CGame::SetLocalPlayerIndex(index);
    CGame::m_nHumanSlotMask |= 1 << index;
  }
}

void SetLevelCount(int32_t count) {
  CGame::m_nLevelCount = count;
  if (count > 0) CGame::AddLevelLoadStages(count);
}

void RequestRestartSave(const char* key) {
  CGame::m_bRestartSaveRequested = 1;
  campaign::Translate(key, CGame::m_strRestartSaveName);
}

void RequestEndMissionSave(int32_t value, const char* key) {
  CGame::m_nEndMissionSaveValue = value;
  CGame::m_bEndMissionSaveRequested = 1;
  campaign::Translate(key, CGame::m_strEndMissionSaveName);
}

void SetInterfaceLockMask(int32_t mask) { CGame::m_nInterfaceLockMask = mask; }

int32_t IsCameraAngleLocked() {
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME || (CGame::m_nGameState == GAME_STATE_SKIRMISH && CGame::m_bNetworkRules))
    return 0;
  // The player option comes with the player profiles.
  return 0;
}

int32_t AskCampaignScript() { return CGame::m_pGameScript ? int32_t(CGame::m_pGameScript->RaiseEventResult(3)) : 0; }

}  // namespace GameCampaign
