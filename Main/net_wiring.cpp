#include "Main/net_wiring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Main/control_wiring.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "frontend/lobby.h"
#include "frontend/network_pages.h"
#include "frontend/screen_manager.h"
#include "frontend/session_status.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/order_types.h"
#include "game/players/game_player.h"
#include "game/saves/saves.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/joining_status.h"
#include "net/net_join.h"
#include "net/net_session.h"
#include "ui/message_box.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "game/session/game_description.h"
#include "game/session/session_players.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "net/game/net_game_messages.h"
#include "net/game/net_packet_replay.h"
#include "net/net_lockstep.h"
#include "net/net_stream.h"
#include "online/zn_client.h"

namespace net_wiring {

// JOINING: a late joiner's loaded game, held until the join ends.
enum Stage { IDLE, JOINING, RUNNING, FAILED };

Stage g_stage = IDLE;
uint32_t g_loopBase = 0;
// Game ticks a game message may take from its sender to its execution.
constexpr int32_t kOwnMessageLeadTicks = 60;
// Game players by network identity, kept after a player left: commands of a
// departed player still in the streams run for the same player everywhere.
std::map<DPNID, int32_t> g_playerOf;
// Ticks a step may run ahead when no lock step holds the game.
constexpr uint32_t kIdleTickLead = 5;

void SyncShellGame() {
  g_ShellGame.m_nGameState = CGame::m_nGameState;
  g_ShellGame.m_nTick = CGame::m_nTick;
  g_ShellGame.m_nTicksPerSecond = CGame::m_nTicksPerSecond;
  g_ShellGame.m_bGameRunning = CGame::m_bGameRunning;
  g_ShellGame.m_bMenuScene = CGame::m_bMenuScene;
}

// --- joining a running game -------------------------------------------------------

DPNID g_askedJoiner = 0;  // the joiner the host's question is about
int32_t g_joinAnswer = 0;

CWString Wide(const char16_t* text) { return CWString(text ? text : u""); }

std::string Narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p && out.size() < 64; ++p) out += *p >= 32 && *p < 127 ? char(*p) : '?';
  return out;
}

CSessionGamePlayer* GamePlayer(int32_t player) {
  return player >= 0 && player < 16 ? CGame::m_arrGamePlayers[player] : nullptr;
}

// A position a late player may take: a human game player of the running game.
int IsJoinPosition(void*, int32_t player) {
  if (player < 1 || player > 8) return 0;
  CSessionGamePlayer* gp = GamePlayer(player);
  CPlayer* p = gp ? gp->GetPlayerInWorld(0) : nullptr;
  return p && p->m_pGamePlayer && p->m_pGamePlayer->m_bHuman ? 1 : 0;
}

void FillJoinDescription(void*, uint8_t* record) { CGameSaves::FillGameIdentityRecord(record); }

int SaveForJoin(void*, const char* name) {
  return CGameSaves::SaveGame(name, CWString(u"join"), 0, 0, nullptr, 1, 0) ? 1 : 0;
}

// The join save is untrusted input: the save readers check what they read.
int LoadForJoin(void*, const char* name) {
  if (!CGameSaves::LoadGame(name, 0, 0, 1, 1)) {
    // Scripts or data that differ from the host's: this machine cannot join.
    NoteJoinLoadFailed();
    return 0;
  }
  SyncShellGame();
  // The loaded game does not step before the join ends.
  g_stage = JOINING;
  return 1;
}

// The race the late player at that position takes; every machine reads the
// same description and race table, so every machine finds the same one.
int32_t LateRace(int32_t player, int32_t chosen) {
  CSessionGamePlayer* gp = GamePlayer(player);
  const int32_t own = gp ? gp->GetRace() : 0;
  return JoinerRace(chosen, own, CGame::m_Description.m_nChoiceAnswer, PlayableRaces());
}

// The race comes with the host's join order, which every machine runs.
void SetJoinedLocalPlayer(void*, int32_t player, int32_t) {
  if (!GamePlayer(player)) return;
  for (int32_t i = 0; i < 16; ++i)
    if (CGame::m_arrGamePlayers[i]) CGame::m_arrGamePlayers[i]->SetLocal(i == player ? 1 : 0);
  CGame::SetLocalPlayerIndex(player);
}

// Every machine at the same point of the game: the joined player's name.
void SetJoinedPlayerName(void*, int32_t player, const char16_t* name) {
  CSessionGamePlayer* gp = GamePlayer(player);
  CPlayer* p = gp ? gp->GetPlayerInWorld(0) : nullptr;
  if (p && p->m_pGamePlayer) p->m_pGamePlayer->m_strName = Wide(name);
  // The commands of the new identity run for that player.
  for (const auto& entry : NetSession.m_mapDPID2IFF) g_playerOf[entry.first] = entry.second;
}

// Every machine at the finalisation: the host puts the join order (the
// player takes his position with his race) into the command flow, so every
// machine runs it at the same turn.
void JoinReady(void*, int32_t player, int32_t value) {
  const int32_t race = LateRace(player, value);
  std::printf("network game: player %d joins with race %d\n", player, race);
  std::fflush(stdout);
  GameControl::IssueJoinReadyOrder(player, race);
  if (NetSession.m_flags & NET_HOST) NetSession.ClearNewPlayer(player);
}

int32_t JoinQuestionAnswer(CInterfaceWindow* box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t r = StandardDialogCallback(box, message, wParam, lParam);
  if (message == WMSG_CLOSED && g_askedJoiner) {
    NetAnswerJoinRequest(&NetSession, g_askedJoiner, g_joinAnswer == CONTROL_YES ? 1 : 0);
    g_askedJoiner = 0;
  }
  return r;
}

// The host's player is asked whether the player may join.
void AskJoin(void*, const char16_t* name, DPNID dpnid) {
  std::printf("network game: %s asks to join the running game\n", Narrow(name).c_str());
  std::fflush(stdout);
  g_askedJoiner = dpnid;
  g_joinAnswer = 0;
  const CWString text = FormatTranslated("translateDynamicConnectionRequestMessage", EscapeRichText(Wide(name)).c_str());
  const uint32_t type = MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO;
  if (!ShowMessageBox(text, type, JoinQuestionAnswer, &g_joinAnswer, nullptr, 1, 1, 1)) {
    g_askedJoiner = 0;
    NetAnswerJoinRequest(&NetSession, dpnid, 0);
  }
}

void ShowJoinProgress(void*, const char16_t* name, DPNID dpnid, int32_t stage) {
  if (stage == 1) {
    std::printf("network game: the running game goes to %s\n", Narrow(name).c_str());
    std::fflush(stdout);
  }
  ShowJoiningClient(EscapeRichText(Wide(name)), int32_t(dpnid), stage);
}

void ShowJoinMessage(void*, const char* key, const char16_t* name) {
  AddConsoleMessage(FormatTranslated(key, EscapeRichText(Wide(name)).c_str()));
}

// The joiner got the running game's description: the join page lets the
// player pick his position.
void OpenJoinSetup(void*, const uint8_t* record) { OpenJoinRunningGamePage(record); }

void Joined(void*) {
  g_playerOf.clear();
  for (const auto& entry : NetSession.m_mapDPID2IFF) g_playerOf[entry.first] = entry.second;
  // The lock step's loop count goes on from its value at the restart.
  g_loopBase = g_Loop.loopTickCount - NetLockstep.m_rawLoop;
  g_stage = RUNNING;
  g_NetCommandCompression = 1;
  CloseNetworkPagesAfterJoin();
  std::printf("network game: joined the running game as player %d at tick %d\n", CGame::m_nLocalPlayer, CGame::m_nTick);
  std::fflush(stdout);
}

void InstallJoinServices() {
  NetJoinServices& g = NetSession.m_joinServices;
  g.isPlayerActive = IsJoinPosition;
  g.fillDescription = FillJoinDescription;
  g.save = SaveForJoin;
  g.load = LoadForJoin;
  g.setLocalPlayer = SetJoinedLocalPlayer;
  g.setPlayerName = SetJoinedPlayerName;
  g.sendJoinReady = JoinReady;
  g.showJoinRequest = AskJoin;
  g.showJoinProgress = ShowJoinProgress;
  g.showMessage = ShowJoinMessage;
  g.openSetup = OpenJoinSetup;
  g.joined = Joined;
  NetJoinAttach(&NetSession);
}

// --- shell services ---------------------------------------------------------------

bool LockstepRuns() { return g_stage == RUNNING; }

// The lock step found another machine's world-state hash different from
// this one's: every machine is told (each compares) and the game stops.
void Diverged(void*, int32_t tick, int32_t player) {
  std::printf("network game: the games diverged at tick %d (player %d's world-state hash differs); the game stops\n", tick,
              player + 1);
  std::fflush(stdout);
  LogWarning("network game: the games diverged at tick %d", tick);
  AddConsoleMessage(FormatTranslated("translateNetworkGamesDiverged", tick));
}

// The session ended under a running game: this machine lost the links to most
// players (or the host ended it). It is told and leaves the game.
void ConnectionLost() {
  // Told once a game: the stage leaves RUNNING here, and the next game's
  // start sets it again.
  if (!(NetSession.m_flags & NET_CONNECTION_LOST) || g_stage != RUNNING) return;
  std::printf("network game: this machine lost the connection to the game and leaves it\n");
  std::fflush(stdout);
  LogWarning("network game: the connection to the game was lost at tick %d", CGame::m_nTick);
  AddConsoleMessage(FormatTranslated("translateNetworkConnectionLost"));
  g_stage = FAILED;
  // A game started from the menus ends: its result goes to the online lobby
  // when the lobby arranged it, and the page reached says why.
  ReturnToFrontEnd();
  const CWString text = FormatTranslated("translateNetworkConnectionLost");
  if (GetLobbyPage()) AddLobbyChatLine(text, 0);
  else ShowMessageBox(text, MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
}

void ProcessMessages() {
  ConnectionLost();
  if (LockstepRuns()) {
    if (g_Loop.loopTickCount < g_loopBase) g_loopBase = g_Loop.loopTickCount;
    NetLockstep.SetLoopTick(g_Loop.loopTickCount - g_loopBase);
  }
  NetSessionProcessMessages();
}

uint32_t ConfirmedTick() {
  // A joiner's loaded game waits for the join to end.
  if (g_stage == JOINING) return 0;
  if (!LockstepRuns()) return 0;
  // After a join the lock step counts from its restart.
  return g_loopBase + NetLockstep.m_loopOrigin + NetLockstep.ReleaseTick();
}

uint32_t TickLead() {
  if (g_stage == JOINING) return 0;
  if (!LockstepRuns()) return kIdleTickLead;
  return NetLockstep.m_turns.releasedTurn == 0 ? 0 : NetLockstep.TurnLength();
}

int32_t SessionPaused() {
  if (g_stage == JOINING) return 1;
  return LockstepRuns() ? NetLockstep.Paused() : 0;
}

// A network game ends (the player leaves it, the program ends): what this
// machine gave went to every machine, none lost on the way. Those of the last
// two seconds may still have been on their way.
void NoteOwnMessagesAtEnd() {
  if (!LockstepRuns()) return;
  const int32_t until = CGame::m_nTick - kOwnMessageLeadTicks;
  const uint32_t given = NetLockstep.OwnSentUntil(until);
  std::printf("network game: the game ends at tick %d: %u game messages of this machine went into the lock step until "
              "tick %d, %u were carried out\n",
              CGame::m_nTick, given, until, std::min(given, NetLockstep.m_ownExecuted));
  std::fflush(stdout);
  g_stage = IDLE;
}

void PacketReplayStep() {
  // The layer's save-done flag: this machine wrote a requested save.
  if (NetSessionTakeSaveDone()) LogWarning("network game: save done at tick %d", CGame::m_nTick);
  if (!PacketReplayTick()) return;
  // The file's last packet went: the player is told and the game pauses.
  std::printf("packet replay: End of packets from LoadPackets.txt at tick %d\n", CGame::m_nTick);
  std::fflush(stdout);
  AddConsoleMessage(CWString(u"End of packets from LoadPackets.txt"));
  DispatchShortcut(eShortcutPause, 1);
}

void BeforeStep() {
  if (!LockstepRuns()) return;
  // Every machine's world-state hash goes to the others, which compare.
  if (CGame::m_arrWorlds[0]) NetLockstep.NoteStateHash(CGame::m_nTick, ComputeWorldHash(CGame::m_arrWorlds[0]));
}

// --- pause, waiting texts and players who left ----------------------------------

CPlayer* WorldPlayer(int32_t player) {
  CSessionGamePlayer* gp = GamePlayer(player);
  return gp ? gp->GetPlayerInWorld(0) : nullptr;
}

// The pause state of the lock step changed (every machine at the same turn):
// the game's sounds follow it; the game steps no more while it is set.
void SetNetPause(void*, int32_t paused) {
  std::printf("network game: %s at tick %d\n", paused ? "paused" : "the pause ends", CGame::m_nTick);
  std::fflush(stdout);
  CGame::PauseSounds(paused ? 1 : 0);
}

// A pause notice of the host: the player of that slot paused the game (or
// reached the pause limit).
void ShowPauseMessage(void*, int32_t slot, int32_t limit) {
  if (slot < 0 || slot >= kNetSlotCount) return;
  const int32_t player = NetSession.IffOfDpnid(NetSession.m_slots[slot].dpnid);
  std::printf("network game: player %d asked for a pause%s\n", player, limit ? " beyond the limit" : "");
  std::fflush(stdout);
  GameControl::ShowNetPauseMessage(player, limit);
}

// The lock step's waiting text goes to message line 0 (empty: nothing waits).
void SetWaitLine(void*, const char16_t* text) {
  const CWString line(text ? text : u"");
  SetMessageLineText(line, 0);
  if (text && *text) {
    std::printf("network game: wait line \"%s\"\n", Narrow(text).c_str());
    std::fflush(stdout);
  }
}

std::u16string TranslateText(void*, const char* key) {
  CWString out;
  TranslateKey(out, key);
  return std::u16string(out.c_str());
}

std::u16string PlayerName(void*, int32_t player) {
  CPlayer* p = WorldPlayer(player);
  // The name goes into rich text: a player's markup shows as typed.
  return p && p->m_pGamePlayer ? std::u16string(EscapeRichText(p->m_pGamePlayer->m_strName).c_str()) : std::u16string();
}

// Every other game player of the game, in order: the host's check for
// players whose machine left.
int OtherPlayerNumbers(int32_t* numbers, int max) {
  int n = 0;
  for (int32_t i = 0; i < 16 && n < max; ++i) {
    CPlayer* p = WorldPlayer(i);
    if (i != CGame::m_nLocalPlayer && p && p->m_pGamePlayer && p->m_pGamePlayer->m_bHuman) numbers[n++] = i;
  }
  return n;
}

// The host: that player's machine left; the order that removes him goes to
// every machine.
void ReportPlayerLeft(int32_t player) {
  std::printf("network game: player %d's machine left; the game is told\n", player);
  std::fflush(stdout);
  GameControl::IssuePlayerLeftOrder(player & 0xFF);
}

// An order that removes a player whose machine left, as every machine runs it.
void NotePlayerLeftOrder(const uint8_t* bytes, uint32_t size, int32_t sender) {
  if (size < kNetOrderHeaderSize || bytes[0] != NET_MSG_ORDER || (bytes[12] | bytes[13] << 8) != eCommandPlayerRemove) return;
  std::printf("network game: player %d left the game at tick %d (order of player %d)\n", bytes[14] | bytes[15] << 8,
              CGame::m_nTick, sender);
  std::fflush(stdout);
}

// Every delivered game message: the game control's checks first, then the
// dispatch to the game.
void Execute(void*, const uint8_t* bytes, uint32_t size, int32_t player) {
  std::vector<uint8_t> selectionOnly;
  switch (GameControlTakeNetOrder(bytes, size, player)) {
    case NetOrderAtControl::GoesOn:
      break;
    case NetOrderAtControl::SelectionOnly:
      selectionOnly.assign(bytes, bytes + size);
      selectionOnly[12] = uint8_t(eCommandPlayerLast);
      selectionOnly[13] = 0;
      bytes = selectionOnly.data();
      break;
    case NetOrderAtControl::Dropped:
      return;
  }
  NotePlayerLeftOrder(bytes, size, player);
  NetGameMessageDispatch(bytes, size, player);
}

// A save request the lock step carried (this machine's own included): every
// machine writes its save at the same tick.
void SaveRequested(int32_t sender, const uint8_t guidBytes[16], int32_t kind, const std::u16string& name) {
  GUID guid;
  std::memcpy(&guid, guidBytes, sizeof guid);
  LogWarning("network game: save request of player %d at tick %d (kind %d)", sender, CGame::m_nTick, kind);
  OnNetworkSaveRequest(sender, CWString(name.c_str()), guid, kind);
}

void GameInit() {
  InstallJoinServices();
  GameControlViewHooks view = GetGameControlViewHooks();
  view.isHost = [] { return int32_t((NetSession.m_flags & NET_HOST) != 0); };
  SetGameControlViewHooks(view);
  // The game player of the session's host: its join orders place late players.
  CPlayerServices players = GetPlayerServices();
  players.hostPlayer = [] {
    auto it = g_playerOf.find(NetSession.m_hostDpnid);
    return it == g_playerOf.end() ? int32_t(-1) : it->second;
  };
  SetPlayerServices(players);
  InstallNetGameMessages();
  NetGameMessageHooks messageHooks;
  messageHooks.saveRequest = SaveRequested;
  SetNetGameMessageHooks(messageHooks);
  IngameSaveHooks saveHooks = GetIngameSaveHooks();
  saveHooks.requestNetworkSave = [](const CWString& title, int32_t kind) {
    if (LockstepRuns()) NetSendSaveRequest(std::u16string(title.c_str()), kind, CGame::m_nLocalPlayer);
  };
  saveHooks.networkSaveDone = NetSessionMarkSaveDone;
  SetIngameSaveHooks(saveHooks);
  NetLockstep.m_services.execute = Execute;
  NetLockstep.m_services.gameTick = [](void*) { return CGame::m_nTick; };
  NetLockstep.m_services.playerOf = [](void*, DPNID sender) {
    auto it = g_playerOf.find(sender);
    return it == g_playerOf.end() ? -1 : it->second;
  };
  NetLockstep.m_services.ticksPerSecond = [](void*) { return CGame::m_nTicksPerSecond; };
  NetLockstep.m_services.diverged = Diverged;
  NetLockstep.m_services.setPause = SetNetPause;
  NetLockstep.m_services.showPauseMessage = ShowPauseMessage;
  NetLockstep.m_services.setWaitLine = SetWaitLine;
  NetLockstep.m_services.translate = TranslateText;
  NetLockstep.m_services.playerName = PlayerName;
  NetLockstep.m_services.playerColour = [](void*, int32_t player) { return GetPaletteColour(player); };
  NetSession.m_hooks.otherPlayerNumbers = OtherPlayerNumbers;
  NetSession.m_hooks.reportPlayerLeft = ReportPlayerLeft;
  SetNetworkPauseRequest([] { return int32_t(NetSendPauseRequest()); });
  SessionHooks hooks = GetSessionHooks();
  hooks.isNetworkPaused = [] { return NetLockstep.Paused(); };
  // With "net_packet_replay" set, every game's start or load reads
  // LoadPackets.txt.
  hooks.gameOpening = PacketReplayOpen;
  SetSessionHooks(hooks);
  NetRegisterLockstepConsoleItems();
  NetRegisterReplayConsoleItems();
  NetRegisterProviderConsoleItems();
}

}  // namespace net_wiring

void NetWiringFrontEndGameStarted() {
  using namespace net_wiring;
  g_NetCommandCompression = 1;
  g_playerOf.clear();
  NetSession.Lock();
  for (const auto& entry : NetSession.m_mapDPID2IFF) g_playerOf[entry.first] = entry.second;
  NetSession.Unlock();
  g_loopBase = g_Loop.loopTickCount;
  NetSessionGameStarted();
  g_stage = RUNNING;
}

void NetWiringGameInit() { net_wiring::GameInit(); }
void NetWiringBeforeStep() { net_wiring::BeforeStep(); }
void NetWiringGameEnds() { net_wiring::NoteOwnMessagesAtEnd(); }

void InstallNetShellServices() {
  using namespace net_wiring;
  ShellServices& s = g_ShellServices;
  s.netSessionProcessMessages = ProcessMessages;
  s.netConfirmedTick = ConfirmedTick;
  s.netTickLead = TickLead;
  s.netSessionPaused = SessionPaused;
  s.netPacketReplayTick = PacketReplayStep;
  // The lobby client's questions about the network session: the address
  // "/newhost" and a reconnecting login announce, and whether the session
  // has started a game.
  g_ZNClientServices.netSessionGetHostAddress = [](CString* out) -> int {
    std::string url;
    NetSession.Lock();
    const int hosting = NetSession.GetLocalHostUrl(&url);
    NetSession.Unlock();
    if (!hosting || url.empty()) return 0;
    *out = CString(url.c_str());
    return 1;
  };
  g_ZNClientServices.getNetGameStartedFlag = []() -> uint32_t {
    return NetSession.IsActive() && IsSessionPlaying() ? 0x10000000u : 0u;
  };
}
