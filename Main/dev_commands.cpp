#include "Main/dev_commands.h"

#include <cstdio>

#include "Main/data_checks.h"
#include "Main/main_loop.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "game/world/world.h"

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
  CGame::SetLocalPlayerIndex(n);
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

}  // namespace dev_commands

void RegisterDevCommands() {
  using namespace dev_commands;
  CConsoleItemDesc().BuildCmdIntInt("activeworld", SetActiveWorldCommand).SetHelp("Makes world slot N active.").Register();
  CConsoleItemDesc().BuildCmdIntVoid("reloadscripts", ReloadScripts).SetHelp("Reloads changed script modules.").Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkall", CheckAll).SetHelp("Runs every data check (trace-error log).").Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkmeshes", CheckMeshes).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checktextures", CheckTextures).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkparams", CheckParams).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkscriptsid", CheckScriptsID).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkscriptsfiles", CheckScriptsFiles).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkscriptstranslates", CheckScriptsTranslates).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkexecstranslates", CheckExecsTranslates).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkobjectstranslates", CheckObjectsTranslates).Register();
  CConsoleItemDesc().BuildCmdIntVoid("printcannonsalphaangles", PrintCannonsAlphaAngles).Register();
  CConsoleItemDesc().BuildCmdIntVoid("checkcameratracks", CheckCameraTracks).Register();
  CConsoleItemDesc().BuildCmdIntVoid("victory", Victory).SetHelp("The local player wins.").Register();
  CConsoleItemDesc().BuildCmdIntInt("victoryplayer", VictoryOf).SetHelp("Player slot N wins.").Register();
  CConsoleItemDesc().BuildCmdIntVoid("defeat", Defeat).SetHelp("The local player loses.").Register();
  CConsoleItemDesc().BuildCmdIntInt("defeatplayer", DefeatOf).SetHelp("Player slot N loses.").Register();
  CConsoleItemDesc()
      .BuildCmdIntString("enableresearch", EnableResearchCommand)
      .SetHelp("enableresearch NAME 0|1")
      .Register();
  CConsoleItemDesc().BuildCmdIntString("addresearch", AddResearchCommand).SetHelp("addresearch NAME").Register();
  CConsoleItemDesc()
      .BuildCmdIntString("enablebuilding", EnableTypeCommand<&CGamePlayer::EnableBuilding>)
      .SetHelp("enablebuilding NAME 0|1")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntVoid("devcommands", EnableDevCommands)
      .SetHelp("Enables the developer commands.")
      .Register();
  CConsoleItemDesc().BuildCmdIntInt("localplayer", SetLocalPlayerCommand).SetHelp("Makes game player N local.").Register();
  CConsoleItemDesc().BuildCmdVoidVoid("exit", ExitCommand).SetHelp("Ends the program.").Register();
  CConsoleItemDesc()
      .BuildCmdIntString("enableunit", EnableTypeCommand<&CGamePlayer::EnableUnit>)
      .SetHelp("enableunit NAME 0|1")
      .Register();
  CConsoleItemDesc().BuildCmdIntInt("gamespeed", SetSpeedCommand).SetHelp("Ticks per second, 1 to 1000.").Register();
  CConsoleItemDesc()
      .BuildCmdIntInt("fastforward", FastForwardCommand)
      .SetHelp("Runs N ticks back to back, 1 to 100000.")
      .Register();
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
