#include "Main/dev_commands.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Main/data_checks.h"
#include "Main/main_loop.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/players/race_table.h"
#include "game/control/game_control.h"
#include "view/picking.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "ingame/controller/ingame_control.h"

int32_t g_DevCommandsEnabled = 0;

// Settings 1 to 13 as the options code knows them; setting 14 starts at 0.
int32_t g_DetailPresetInts[14][3] = {{0, 0, 2}, {0, 0, 1}, {0, 1, 2}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 2},
                                     {0, 1, 2}, {0, 1, 2}, {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {0, 1, 1}, {0, 0, 0}};
float g_DetailPresetFloats[3][3] = {{200, 400, 500}, {500, 800, 1000}, {600, 800, 1200}};

bool DevCommandsAllowed() {
  return g_DevCommandsEnabled && CGame::m_bGameRunning && CGame::m_nGameState != GAME_STATE_NETWORK_GAME;
}

namespace dev_commands {

CPlayer* LocalPlayer() { return CGame::GetLocalPlayer(); }

// The player in slot n of the active world; null for an empty slot.
CPlayer* SlotPlayer(int32_t n) {
  if (n < 0 || n > 15 || !CGame::m_pActiveWorld) return nullptr;
  return CGame::m_pActiveWorld->m_arrPlayers[n];
}

CGamePlayer* LocalGamePlayer() {
  CPlayer* player = LocalPlayer();
  return player ? player->GetGamePlayer() : nullptr;
}

int32_t EnableDevCommands() {
  g_DevCommandsEnabled = 1;
  return 1;
}

int32_t SetActiveWorldCommand(int32_t n) {
  if (!DevCommandsAllowed() || n < 0 || n > 3 || !CGame::m_arrWorlds[n]) return 0;
  CGame::SetActiveWorld(n, 0);
  return 1;
}

int32_t ReloadScripts() { return DevCommandsAllowed() ? ReloadChangedScriptModules() : 0; }

int32_t Victory() {
  if (!DevCommandsAllowed() || !LocalPlayer()) return 0;
  LocalPlayer()->SetVictory(1, 0);
  return 1;
}
int32_t VictoryOf(int32_t n) {
  if (!DevCommandsAllowed() || !SlotPlayer(n)) return 0;
  SlotPlayer(n)->SetVictory(1, 0);
  return 1;
}
int32_t Defeat() {
  if (!DevCommandsAllowed() || !LocalPlayer()) return 0;
  LocalPlayer()->Defeat(0);
  return 1;
}
int32_t DefeatOf(int32_t n) {
  if (!DevCommandsAllowed() || !SlotPlayer(n)) return 0;
  SlotPlayer(n)->Defeat(0);
  return 1;
}

// "%s %d": a record or research name and a switch.
bool ReadNameAndValue(const char* text, char (&name)[256], int32_t* value) {
  return text && std::sscanf(text, "%255s %d", name, value) == 2;
}

int32_t EnableResearchCommand(const char* text) {
  char name[256];
  int32_t on = 0;
  CGamePlayer* player = LocalGamePlayer();
  if (!DevCommandsAllowed() || !player || !ReadNameAndValue(text, name, &on)) return 0;
  const ResearchID r = FindResearchID(name);
  if (!r) return 0;
  player->EnableResearch(r, on);
  return 1;
}

int32_t AddResearchCommand(const char* text) {
  char name[256];
  CGamePlayer* player = LocalGamePlayer();
  if (!DevCommandsAllowed() || !player || !text || std::sscanf(text, "%255s", name) != 1) return 0;
  const ResearchID r = FindResearchID(name);
  if (!r) return 0;
  player->MarkResearchDone(r);
  return 1;
}

template <void (CGamePlayer::*Enable)(ParamID, int32_t)>
int32_t EnableTypeCommand(const char* text) {
  char name[256];
  int32_t on = 0;
  CGamePlayer* player = LocalGamePlayer();
  if (!DevCommandsAllowed() || !player || !ReadNameAndValue(text, name, &on)) return 0;
  const ParamID id = FindParamID(name);
  if (!id) return 0;
  (player->*Enable)(id, on);
  return 1;
}

int32_t SetLocalPlayerCommand(int32_t n) {
  if (!DevCommandsAllowed() || n < 0 || n > 15 || !CGame::m_arrGamePlayers[n]) return 0;
  GameControl::ClearSelection();
  CGame::SetLocalPlayerIndex(n);
  // The minimap shows what the new local player sees; the panels hold the
  // new player's race, lists and agents.
  if (ICameraService* camera = GetWorldServices().camera) camera->InvalidateMinimap(-1, -1, -1, -1);
  RebuildPanelsForLocalPlayer();
  return 1;
}

int32_t SetSpeedCommand(int32_t speed) {
  if (!DevCommandsAllowed()) return 0;
  speed = speed < 1 ? 1 : (speed > 1000 ? 1000 : speed);
  CGame::SetSpeed(speed);
  return speed;
}

void ExitCommand() { RequestQuit(); }

// Runs n ticks back to back (1..100000), as the in-game control does.
int32_t FastForwardCommand(int32_t ticks) {
  if (!DevCommandsAllowed() || ticks < 1) return 0;
  ticks = ticks > 100000 ? 100000 : ticks;
  StartFastForward(ticks);
  return ticks;
}

void SecondRenderPass(int32_t on) { g_SecondPassFlag = on; }

// --- objects: the selection, else what lies under the pointer ----------------

CActive* AsActive(CRefObject* o) {
  CStoreable* s = dynamic_cast<CStoreable*>(o);
  return s && IsClassOf(s->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(s) : nullptr;
}

std::vector<CActive*> SelectedObjects() {
  std::vector<CActive*> out;
  for (CRefObject* o : GameControl::State().Selection)
    if (CActive* a = AsActive(o)) out.push_back(a);
  return out;
}

// Picked again at the pointer: console lines may run in ticks without a
// frame between them (a loop behind its time draws none), and the pointer
// may have moved since the last frame picked.
CActive* ActiveUnderCursor() {
  PickObjectUnderCursor();
  return AsActive(GetObjectUnderCursor());
}

// The selection when there is one, else the active object under the pointer.
// The list holds references until the command ends: a removed or killed
// object stays valid while the rest are processed.
class CTargets {
 public:
  CTargets() {
    m_objects = SelectedObjects();
    if (m_objects.empty())
      if (CActive* a = ActiveUnderCursor()) m_objects.push_back(a);
    for (CActive* a : m_objects) a->AddRef();
  }
  ~CTargets() {
    for (CActive* a : m_objects) a->Release();
  }
  const std::vector<CActive*>& Objects() const { return m_objects; }
  int32_t Result() const { return int32_t(m_objects.size()); }

 private:
  std::vector<CActive*> m_objects;
};

// A signed percentage of a maximum as damage: positive takes, negative gives
// back, never past the maximum.
int32_t PercentDamage(int32_t percent, int32_t max, int32_t current) {
  const int64_t damage = int64_t(percent) * max / 100;
  return int32_t(std::clamp<int64_t>(damage, int64_t(current) - max, INT32_MAX));
}

template <class Apply>
int32_t ForTargets(Apply apply) {
  if (!DevCommandsAllowed()) return 0;
  CTargets targets;
  for (CActive* a : targets.Objects()) apply(a);
  return targets.Result();
}

int32_t RemoveObjects() {
  return ForTargets([](CActive* a) { a->Remove(1); });
}
int32_t KillObjects() {
  return ForTargets([](CActive* a) {
    if (a->m_nFlags & OBJ_LIVE) a->KillNow(nullptr);
  });
}
int32_t HitPointsPercent(int32_t percent) {
  return ForTargets([percent](CActive* a) {
    const int32_t max = a->GetMaxHP();
    if (max > 0) a->HitHP(PercentDamage(percent, max, a->m_nHP), 0);
  });
}
int32_t ShieldPercent(int32_t percent) {
  return ForTargets([percent](CActive* a) {
    const int32_t max = a->GetMaxShield();
    if (max > 0) a->HitShield(nullptr, PercentDamage(percent, max, a->GetShield()));
  });
}
int32_t ElectronicsPercent(int32_t percent) {
  return ForTargets([percent](CActive* a) {
    const int32_t max = a->GetMaxElectronics();
    if (max > 0) a->HitElectronics(PercentDamage(percent, max, a->GetElectronics()));
  });
}

// Full restore: the object under the pointer alone, else every selected one.
int32_t RestoreObjects() {
  if (!DevCommandsAllowed()) return 0;
  if (CActive* a = ActiveUnderCursor()) {
    a->RestoreAll();
    return 1;
  }
  const std::vector<CActive*> selected = SelectedObjects();
  for (CActive* a : selected) a->RestoreAll();
  return int32_t(selected.size());
}

// Selects the local player's object under the pointer (Shift adds).
int32_t SelectUnderCursor() {
  CActive* a = ActiveUnderCursor();
  if (!DevCommandsAllowed() || !a || !a->m_pPlayer || a->GetOwnerIFF() != CGame::m_nLocalPlayer || !a->IsSelectable())
    return 0;
  const GameControlViewHooks& hooks = GetGameControlViewHooks();
  const int32_t add = hooks.modifiers && (hooks.modifiers() & GC_MOD_SHIFT) ? 1 : 0;
  if (!add) GameControl::ClearSelection();
  GameControl::SelectObject(a, 1, add, 0);
  return 1;
}

// The object under the pointer goes to player slot n.
int32_t GiveToPlayer(int32_t n) {
  CActive* a = ActiveUnderCursor();
  CPlayer* player = SlotPlayer(n);
  if (!DevCommandsAllowed() || !a || !player || a->GetOwnerIFF() == n) return 0;
  a->SetOwner(player);
  return 1;
}

// --- the local player ---------------------------------------------------------

// "T N" changes resource kind T (0..2) by N, "N" all three kinds; kinds the
// race does not use are skipped. 1 when something was read and applied.
int32_t ResourcesCommand(const char* text) {
  CPlayer* player = LocalPlayer();
  int32_t a = 0, b = 0;
  const int read = text ? std::sscanf(text, "%d %d", &a, &b) : 0;
  if (!DevCommandsAllowed() || !player || read < 1) return 0;
  const int32_t first = read == 2 ? a : 0, last = read == 2 ? a : 2, amount = read == 2 ? b : a;
  if (first < 0 || last > 2 || amount == 0) return 0;
  const uint32_t used = player->m_pGamePlayer
                            ? uint32_t(GetRaceValue(player->m_pGamePlayer->m_nRace, RACE_VALUE_RESOURCE_MASK))
                            : 7u;
  for (int32_t kind = first; kind <= last; ++kind) {
    if (!(used & (1u << kind))) continue;
    if (amount > 0) player->StoreResource(nullptr, kind, amount, 0);
    else player->TakeResource(kind, amount == INT32_MIN ? INT32_MAX : -amount);
  }
  return 1;
}

// Completes the researches waiting in the local player's queue, at most 300.
int32_t CompleteQueuedResearch() {
  CPlayer* player = LocalPlayer();
  if (!DevCommandsAllowed() || !player) return 0;
  int32_t done = 0;
  for (; done < 300 && !player->m_arrResearchQueue.empty(); ++done) {
    const ResearchID r = player->m_arrResearchQueue.front().nResearch;
    player->GrantResearch(r);
    // A research the grant did not take out of the queue leaves it here.
    if (!player->m_arrResearchQueue.empty() && player->m_arrResearchQueue.front().nResearch == r)
      player->m_arrResearchQueue.erase(player->m_arrResearchQueue.begin());
  }
  return done;
}

int32_t TimeOfDayCommand(int32_t time) {
  if (!DevCommandsAllowed() || !CGame::m_pActiveWorld) return 0;
  CGame::m_pActiveWorld->SetTimeOfDay(time, 1);
  return 1;
}

}  // namespace dev_commands

namespace dev_commands {
void RegisterGameDevCommands();

void RegisterCommandRows(const CommandRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const CommandRow& row = rows[i];
    CConsoleItemDesc item;
    if (row.none) item.BuildCmdIntVoid(row.name, row.none);
    else if (row.integer) item.BuildCmdIntInt(row.name, row.integer);
    else item.BuildCmdIntString(row.name, row.text);
    if (row.help) item.SetHelp(row.help);
    item.Register();
  }
}
}  // namespace dev_commands

void RegisterDevCommands() {
  using namespace dev_commands;
  static const CommandRow kRows[] = {
    {"activeworld", SetActiveWorldCommand, "Makes world slot N active."},
    {"reloadscripts", ReloadScripts, "Reloads changed script modules."},
    {"checkall", CheckAll, "Runs every data check (trace-error log)."},
    {"checkmeshes", CheckMeshes},
    {"checktextures", CheckTextures},
    {"checkparams", CheckParams},
    {"checkscriptsid", CheckScriptsID},
    {"checkscriptsfiles", CheckScriptsFiles},
    {"checkscriptstranslates", CheckScriptsTranslates},
    {"checkexecstranslates", CheckExecsTranslates},
    {"checkobjectstranslates", CheckObjectsTranslates},
    {"printcannonsalphaangles", PrintCannonsAlphaAngles},
    {"checkcameratracks", CheckCameraTracks},
    {"victory", Victory, "The local player wins."},
    {"victoryplayer", VictoryOf, "Player slot N wins."},
    {"defeat", Defeat, "The local player loses."},
    {"defeatplayer", DefeatOf, "Player slot N loses."},
    {"enableresearch", EnableResearchCommand, "enableresearch NAME 0|1"},
    {"addresearch", AddResearchCommand, "addresearch NAME"},
    {"enablebuilding", EnableTypeCommand<&CGamePlayer::EnableBuilding>, "enablebuilding NAME 0|1"},
    {"devcommands", EnableDevCommands, "Enables the developer commands."},
    {"localplayer", SetLocalPlayerCommand, "Makes game player N local."},
    {"enableunit", EnableTypeCommand<&CGamePlayer::EnableUnit>, "enableunit NAME 0|1"},
    {"gamespeed", SetSpeedCommand, "Ticks per second, 1 to 1000."},
    {"fastforward", FastForwardCommand, "Runs N ticks back to back, 1 to 100000."},
    // Objects: the selection, else the object under the pointer.
    {"removeobjects", RemoveObjects, "Removes the objects from the map."},
    {"selectobject", SelectUnderCursor, "Selects the own object under the pointer."},
    {"giveto", GiveToPlayer, "The object under the pointer goes to player slot N."},
    {"hitpoints", HitPointsPercent, "Takes N % of the hit points (negative: gives)."},
    {"shield", ShieldPercent, "Takes N % of the shield (negative: gives)."},
    {"electronics", ElectronicsPercent, "Takes N % of the electronics (negative: gives)."},
    {"restore", RestoreObjects, "Restores the object under the pointer, else the selection."},
    {"kill", KillObjects, "Kills the objects."},
    // The local player.
    {"resources", ResourcesCommand, "resources [KIND] AMOUNT"},
    {"completeresearch", CompleteQueuedResearch, "Completes the queued researches."},
    {"timeofday", TimeOfDayCommand, "Sets the world's time of day."},
  };
  RegisterCommandRows(kRows, std::size(kRows));
  CConsoleItemDesc().BuildCmdVoidVoid("exit", ExitCommand).SetHelp("Ends the program.").Register();
  RegisterGameDevCommands();
}

void RegisterShellDevItems() {
  using namespace dev_commands;
  // The loop and error items (the minimum draw rate is the loop's own).
  CConsoleItemDesc().BuildCmdVoidInt("secondRenderPass", SecondRenderPass).SetHelp("Draws the view twice.").Register() &&
      CConsoleItemDesc().BuildVarInt("errorLog", &ErrorLogEnabled).SetHelp("Errors go to the debug log.").Register() &&
      CConsoleItemDesc().BuildVarInt("errorBox", &ErrorBoxEnabled).SetHelp("Errors show a box.").Register();
  // The preset cells.
  for (int32_t s = 0; s < 14; ++s)
    for (int32_t level = 0; level < 3; ++level)
      if (!CConsoleItemDesc().BuildVarInt("detailPreset%d_%d", &g_DetailPresetInts[s][level], s + 1, level).Register())
        return;
  for (int32_t s = 0; s < 3; ++s)
    for (int32_t level = 0; level < 3; ++level)
      if (!CConsoleItemDesc()
               .BuildVarFloat("detailDistance%d_%d", &g_DetailPresetFloats[s][level], s + 1, level)
               .Register())
        return;
}
