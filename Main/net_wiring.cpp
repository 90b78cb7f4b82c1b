#include "Main/net_wiring.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
#include "game/players/game_player.h"
#include "game/saves/saves.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/joining_status.h"
#include "net/net_join.h"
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

struct Options {
  bool host = false, join = false, replay = false;
  std::string address = "127.0.0.1";
  int32_t port = 0;
  int32_t quitTick = -1;
  std::string record;
  bool Active() const { return host || join || replay; }
};

// JOINING: a late joiner's loaded game, held until the join ends.
enum Stage { IDLE, CONNECTING, WAITING, JOINING, RUNNING, FAILED };

// The fixed game is one of two players.
constexpr int32_t kFixedGamePlayers = 2;

// The host tells every player to start the game (message type 16).
constexpr uint32_t kStartWord = 0x5A470010;

Options g_options;
Stage g_stage = IDLE;
uint32_t g_loopBase = 0;
int32_t g_connectResult = 1;
bool g_startReceived = false;
// The players of the game in game-player order (the host's list, which its
// start message carries): every machine maps them alike, also an identity
// whose link to this machine does not stand yet.
std::vector<DPNID> g_gameIds;
bool g_hashPrinted = false;
uint32_t g_quitAtLoop = 0;
int32_t g_joinAttempts = 0;
constexpr int32_t kJoinAttempts = 20;
constexpr uint32_t kQuitGraceTicks = 90;
// How long past its grace the host waits for the others to leave.
constexpr uint32_t kHostQuitWaitTicks = 1800;
// Game ticks a game message may take from its sender to its execution.
constexpr int32_t kOwnMessageLeadTicks = 60;
// Game players by network identity, kept after a player left: commands of a
// departed player still in the streams run for the same player everywhere.
std::map<DPNID, int32_t> g_playerOf;
// Ticks a step may run ahead when no lock step holds the game.
constexpr uint32_t kIdleTickLead = 5;

bool SameWord(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "-name value" of the command line (first match, without regard to case).
bool OptionValue(const std::vector<std::string>& words, const char* name, std::string* value) {
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (SameWord(words[i], name)) {
      *value = words[i + 1];
      return true;
    }
  return false;
}

bool HasOption(const std::vector<std::string>& words, const char* name) {
  for (const std::string& w : words)
    if (SameWord(w, name)) return true;
  return false;
}

bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t* out) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long v = std::atoll(text.c_str());
  if (v < low || v > high) return false;
  *out = int32_t(v);
  return true;
}

bool ParseOptions(const char* commandLine) {
  std::vector<std::string> words;
  for (const char* p = commandLine ? commandLine : ""; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p > start) words.emplace_back(start, p);
  }
  Options o;
  std::string value;
  if (OptionValue(words, "-nethost", &value)) {
    o.host = true;
    if (!ParseNumber(value, 1, 65535, &o.port)) return false;
  }
  if (OptionValue(words, "-netjoin", &value)) {
    o.join = true;
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || !ParseNumber(value.substr(colon + 1), 1, 65535, &o.port)) return false;
    o.address = value.substr(0, colon);
  }
  o.replay = HasOption(words, "-netreplay");
  if (OptionValue(words, "-netquittick", &value) && !ParseNumber(value, 1, INT32_MAX, &o.quitTick)) return false;
  if (OptionValue(words, "-netrecord", &value)) {
    // A plain file name in the output folder.
    if (value.find_first_of("/\\:") != std::string::npos || value.empty() || value[0] == '.') return false;
    o.record = value;
  }
  if (int(o.host) + int(o.join) + int(o.replay) > 1) return false;
  g_options = o;
  return true;
}

void SyncShellGame() {
  g_ShellGame.m_nGameState = CGame::m_nGameState;
  g_ShellGame.m_nTick = CGame::m_nTick;
  g_ShellGame.m_nTicksPerSecond = CGame::m_nTicksPerSecond;
  g_ShellGame.m_bGameRunning = CGame::m_bGameRunning;
  g_ShellGame.m_bMenuScene = CGame::m_bMenuScene;
}

constexpr int32_t kDemoMaxPlayers = 4;

// The demo skirmish as a network game: game player 1 is the host, 2 the
// joiner. Every machine starts the same description; then its own player
// becomes the local one (a per-machine value the peers' hash leaves out).
CGameDescription DemoDescription() {
  CGameDescription d;
  d.m_strLevelFile = "Levels\\demo256.lnd";
  d.m_strGameScript = "Scripts\\Missions\\DemoSkirmish.zco";
  d.m_bNetworkGame = 1;
  // Every machine's player has a game player (the level has four starting
  // points).
  const int32_t players = std::min<int32_t>(kDemoMaxPlayers, std::max<int32_t>(2, int32_t(g_gameIds.size())));
  for (int32_t i = 1; i <= players; ++i) {
    d.m_Players[i].nKind = i == 1 ? 1 : 2;
    d.m_Players[i].nRace = 1;
    d.m_Players[i].strName = CWString(i == 1   ? u"Host"
                                      : i == 2   ? u"Guest"
                                      : i == 3   ? u"Guest 3"
                                                 : u"Guest 4");
  }
  return d;
}

// The host's players by network identity (the host, the lowest, first).
std::vector<DPNID> SessionIds() {
  std::vector<DPNID> ids;
  for (const NetSlot& s : NetSession.m_slots)
    if (s.dpnid) ids.push_back(s.dpnid);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Game players by network identity from the host's list: its first is 1,
// the next 2...
int32_t AssignPlayers() {
  const std::vector<DPNID>& ids = g_gameIds;
  int32_t local = 1;
  for (size_t i = 0; i < ids.size(); ++i) {
    NetSession.SetPlayerIff(ids[i], int32_t(i) + 1);
    g_playerOf[ids[i]] = int32_t(i) + 1;
    if (ids[i] == NetSession.m_localDpnid) local = int32_t(i) + 1;
  }
  return local;
}

bool StartDemoGame(int32_t localPlayer) {
  CGameDescription d = DemoDescription();
  if (!CGame::StartGame(d, 428)) {
    std::printf("network game: the demo skirmish did not start\n");
    return false;
  }
  // After the start: ending the previous game resets the replay.
  if (g_options.replay) PacketReplayOpen(&d);
  for (int32_t i = 0; i < 16; ++i)
    if (CGame::m_arrGamePlayers[i]) CGame::m_arrGamePlayers[i]->SetLocal(i == localPlayer ? 1 : 0);
  CGame::SetLocalPlayerIndex(localPlayer);
  SyncShellGame();
  return true;
}

void StartNetworkGame() {
  const int32_t local = AssignPlayers();
  std::printf("network game: this machine plays player %d of %d\n", local, int32_t(g_gameIds.size()));
  std::fflush(stdout);
  if (!StartDemoGame(local)) {
    g_stage = FAILED;
    RequestQuit();
    return;
  }
  g_loopBase = g_Loop.loopTickCount;
  NetSessionGameStarted();
  g_stage = RUNNING;
}

// {start word, u8 0, u8 n, n x u32 the
// players' identities in game-player order}.
// The session takes it from the host only (NetRegisterHostHandler).
int OnStartMessage(int, const uint8_t* data, uint32_t size) {
  if (g_options.host || g_startReceived) return 1;
  const uint32_t n = size >= 6 ? data[5] : 0;
  if (n < 1 || n > uint32_t(kNetSlotCount) || size != 6 + 4 * n) {
    LogWarning("network game: a start message of %u bytes was refused", size);
    return 1;
  }
  std::vector<DPNID> ids;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 6 + 4 * i;
    const DPNID id = DPNID(p[0]) | DPNID(p[1]) << 8 | DPNID(p[2]) << 16 | DPNID(p[3]) << 24;
    if (!id || std::find(ids.begin(), ids.end(), id) != ids.end()) {
      LogWarning("network game: a start message with an unusable player list was refused");
      return 1;
    }
    ids.push_back(id);
  }
  if (std::find(ids.begin(), ids.end(), NetSession.m_localDpnid) == ids.end()) {
    LogWarning("network game: the start message leaves this machine out");
    return 1;
  }
  g_gameIds = ids;
  g_startReceived = true;
  return 1;
}

// --- joining a running game -------------------------------------------------------

void Fail(const char* what);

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
    NetAnswerJoinRequest(&NetSession, g_askedJoiner, g_joinAnswer == 6 ? 1 : 0);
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
  if (!ShowMessageBox(text, 0x1004, JoinQuestionAnswer, &g_joinAnswer, nullptr, 1, 1, 1)) {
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

void Fail(const char* what) {
  std::printf("network game: %s\n", what);
  std::fflush(stdout);
  g_stage = FAILED;
  RequestQuit();
}

void StartSession() {
  g_NetCommandCompression = 1;
  if (g_options.replay) {
    g_stage = StartDemoGame(1) ? RUNNING : FAILED;
    if (g_stage == FAILED) RequestQuit();
    return;
  }
  if (!NetSessionInit(1)) return Fail("the network could not be initialised");
  NetSession.SelectServiceProvider(0);
  NetLockstepInstall();
  NetStreamsInstall();
  InstallJoinServices();
  NetSession.m_callbacks.OnConnectResult = {nullptr, [](int32_t code, void*, const uint8_t*, uint32_t) { g_connectResult = code; }};
  NetSession.m_callbacks.OnHostMigrated = {nullptr, [](int becameHost, void*) {
                                              std::printf("network game: the host left; %s\n",
                                                          becameHost ? "this machine hosts now" : "another machine hosts now");
                                              std::fflush(stdout);
                                            }};
  NetRegisterHostHandler(kStartWord, OnStartMessage);
  if (g_options.host) {
    if (!NetSession.Host(u"Zendar4410", u"Host", nullptr, g_options.port, 0)) return Fail("hosting failed");
    // Joiners by address connect only to a host that describes its game.
    // The first byte holds the session's state bits (0x04: a running game
    // that joiners enter as late joiners); none here.
    const uint8_t game[5] = {0, 'D', 'E', 'M', 'O'};
    NetSession.SetHostApplicationData(game, sizeof game);
    NetLockstep.CreateStreams();
    std::printf("network game: hosting on port %d, waiting for %d players\n", g_options.port, kFixedGamePlayers);
    g_stage = WAITING;
  } else {
    if (!NetSession.SetupClient(g_options.address.c_str(), g_options.port, nullptr, u"Guest", nullptr, 0) ||
        !NetSession.EnumHosts())
      return Fail("joining failed");
    g_stage = CONNECTING;
  }
  std::fflush(stdout);
}

void StagePass() {
  switch (g_stage) {
    case CONNECTING:
      if (g_connectResult == 0) {
        NetLockstep.CreateStreams();
        g_stage = WAITING;
      } else if (g_connectResult != 1) {
        // The host may still be starting: ask again for a while.
        g_connectResult = 1;
        if (++g_joinAttempts > kJoinAttempts || !NetSession.SetupClient(g_options.address.c_str(), g_options.port, nullptr,
                                                                       u"Guest", nullptr, 0) ||
            !NetSession.EnumHosts())
          Fail("the host could not be reached");
      }
      break;
    case WAITING:
      if (g_options.host) {
        int32_t players = 0;
        for (const NetSlot& s : NetSession.m_slots) players += s.dpnid != 0;
        if (players >= kFixedGamePlayers) {
          g_gameIds = SessionIds();
          std::vector<uint8_t> start = {uint8_t(kStartWord), uint8_t(kStartWord >> 8), uint8_t(kStartWord >> 16),
                                        uint8_t(kStartWord >> 24), 0,
                                        uint8_t(g_gameIds.size())};
          for (DPNID id : g_gameIds)
            for (int shift = 0; shift < 32; shift += 8) start.push_back(uint8_t(id >> shift));
          NetSession.SendTo(start.data(), uint32_t(start.size()), 0);
          StartNetworkGame();
        }
      } else if (g_startReceived) {
        StartNetworkGame();
      }
      break;
    default:
      break;
  }
}

// --- shell services ---------------------------------------------------------------

bool ReadOptions(const char* commandLine) {
  if (ParseOptions(commandLine)) return true;
  std::printf("network game: unusable network options (see docs/network.md)\n");
  return false;
}

bool StartFrontEnd(int32_t reloadOnly) {
  if (reloadOnly || !g_options.Active()) return false;
  g_ShellGame.m_bMenuScene = 1;  // the loop ticks until the game starts
  StartSession();
  return true;
}

bool LockstepRuns() { return g_stage == RUNNING && !g_options.replay; }

// The host stays until the others have left, each after its own last tick,
// so a machine running behind still gets the turns it needs.
bool HostWaitsForOthers() {
  if (!(NetSession.m_flags & NET_HOST) || g_Loop.loopTickCount >= g_quitAtLoop + kHostQuitWaitTicks) return false;
  for (const NetSlot& s : NetSession.m_slots)
    if ((s.flags & (SLOT_ACTIVE | SLOT_CREATED)) && !(s.flags & SLOT_LOCAL)) return true;
  return false;
}

// The lock step found another machine's world-state hash different from
// this one's: every machine is told (each compares) and the game stops. A game
// started from the command line ends.
void Diverged(void*, int32_t tick, int32_t player) {
  std::printf("network game: the games diverged at tick %d (player %d's world-state hash differs); the game stops\n", tick,
              player + 1);
  std::fflush(stdout);
  LogWarning("network game: the games diverged at tick %d", tick);
  AddConsoleMessage(FormatTranslated("translateNetworkGamesDiverged", tick));
  if (g_options.Active() && !g_quitAtLoop) g_quitAtLoop = g_Loop.loopTickCount + kQuitGraceTicks;
}

// The session ended under a running game: this machine lost the links to most
// players (or the host ended it). It is told and leaves the game.
void ConnectionLost() {
  // Told once a game: the stage leaves RUNNING here, and the next game's
  // start sets it again.
  if (!(NetSession.m_flags & NET_CONNECTION_LOST) || g_stage != RUNNING || g_options.replay) return;
  std::printf("network game: this machine lost the connection to the game and leaves it\n");
  std::fflush(stdout);
  LogWarning("network game: the connection to the game was lost at tick %d", CGame::m_nTick);
  AddConsoleMessage(FormatTranslated("translateNetworkConnectionLost"));
  g_stage = FAILED;
  if (g_options.Active()) {
    RequestQuit();
    return;
  }
  // A game started from the menus ends: its result goes to the online lobby
  // when the lobby arranged it, and the page reached says why.
  ReturnToFrontEnd();
  const CWString text = FormatTranslated("translateNetworkConnectionLost");
  if (GetLobbyPage()) AddLobbyChatLine(text, 0);
  else ShowMessageBox(text, 0, nullptr, nullptr, nullptr, 0, 1, 1);
}

void ProcessMessages() {
  ConnectionLost();
  if (LockstepRuns()) {
    if (g_Loop.loopTickCount < g_loopBase) g_loopBase = g_Loop.loopTickCount;
    NetLockstep.SetLoopTick(g_Loop.loopTickCount - g_loopBase);
  }
  NetSessionProcessMessages();
  if (g_quitAtLoop && (g_options.replay || g_Loop.loopTickCount >= g_quitAtLoop) && !HostWaitsForOthers()) RequestQuit();
  if (g_stage == CONNECTING || g_stage == WAITING) StagePass();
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
  if (g_options.replay && g_stage == RUNNING) return 0x7FFFFFFF;
  if (!LockstepRuns()) return kIdleTickLead;
  return NetLockstep.m_turns.releasedTurn == 0 ? 0 : NetLockstep.TurnLength();
}

int32_t SessionPaused() {
  if (g_stage == JOINING) return 1;
  return LockstepRuns() ? NetLockstep.Paused() : 0;
}

// The hash of tick T is taken as the step from T begins, after every game
// message of tick T ran (however late its turn arrived): the state the lock
// step compares between machines and a replay of the recording reaches.
// Taken when the loop reaches T, it would depend on when that turn came.
void PrintQuitTickHash() {
  if (g_stage != RUNNING || g_hashPrinted || g_options.quitTick <= 0 || CGame::m_nTick < g_options.quitTick) return;
  g_hashPrinted = true;
  if (CGame::m_arrWorlds[0])
    std::printf("network game: world-state hash at tick %d: %016" PRIx64 "\n", CGame::m_nTick,
                ComputeWorldHash(CGame::m_arrWorlds[0]));
  // What this machine gave went to every machine: none is lost on the way.
  // Those of the last two seconds may still be on their way.
  if (!g_options.replay) {
    const int32_t until = CGame::m_nTick - kOwnMessageLeadTicks;
    const uint32_t given = NetLockstep.OwnSentUntil(until);
    std::printf("network game: %u game messages of this machine went into the lock step until tick %d, %u were "
                "carried out\n",
                given, until, std::min(given, NetLockstep.m_ownExecuted));
  }
  // The recording ends at the tick of the hash.
  const uint8_t end[16] = {NET_MSG_TEXT, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 'e', 'n', 'd', 0};
  NetRecordPacket(CGame::m_nTick, 0, end, sizeof end);
  std::fflush(stdout);
  // The others may still wait for this machine's last turns: the session
  // goes on for a while before the program ends.
  g_quitAtLoop = g_Loop.loopTickCount + kQuitGraceTicks;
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
  PacketReplayTick();
}

void BeforeStep() {
  PrintQuitTickHash();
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
  if (size < kNetOrderHeaderSize || bytes[0] != NET_MSG_ORDER || (bytes[12] | bytes[13] << 8) != 151) return;
  std::printf("network game: player %d left the game at tick %d (order of player %d)\n", bytes[14] | bytes[15] << 8,
              CGame::m_nTick, sender);
  std::fflush(stdout);
}

void Execute(void*, const uint8_t* bytes, uint32_t size, int32_t player) {
  NotePlayerLeftOrder(bytes, size, player);
  NetRecordPacket(CGame::m_nTick, player, bytes, size);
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
  SetSessionHooks(hooks);
  NetRegisterLockstepConsoleItems();
  NetRegisterReplayConsoleItems();
  if (g_options.replay) g_NetPacketReplay = 1;
  if (!g_options.record.empty()) NetRecordPacketsTo(g_options.record.c_str());
}

}  // namespace net_wiring

namespace net_wiring {

NetCallbackEntry<void (*)(int, void*)> g_pagesHostMigrated;

// A game the pages started: the log says who hosts after the host left.
void NoteHostMigrated(int becameHost, void* context) {
  std::printf("network game: the host left; %s\n", becameHost ? "this machine hosts now" : "another machine hosts now");
  std::fflush(stdout);
  if (g_pagesHostMigrated.function) g_pagesHostMigrated.function(becameHost, g_pagesHostMigrated.context);
}

}  // namespace net_wiring

void NetWiringFrontEndGameStarted() {
  using namespace net_wiring;
  g_NetCommandCompression = 1;
  if (NetSession.m_callbacks.OnHostMigrated.function != NoteHostMigrated) {
    g_pagesHostMigrated = NetSession.m_callbacks.OnHostMigrated;
    NetSession.m_callbacks.OnHostMigrated = {nullptr, NoteHostMigrated};
  }
  g_playerOf.clear();
  NetSession.Lock();
  for (const auto& entry : NetSession.m_mapDPID2IFF) g_playerOf[entry.first] = entry.second;
  NetSession.Unlock();
  g_loopBase = g_Loop.loopTickCount;
  NetSessionGameStarted();
  // With "net_packet_replay" set, LoadPackets.txt is read at every network
  // game's start and load from the pages (after the start: ending the last
  // game resets it); the game's players are made by now, so the file's
  // reputations go to them.
  PacketReplayOpen(nullptr);
  g_stage = RUNNING;
}

bool NetWiringStartFrontEnd(int32_t reloadOnly) { return net_wiring::StartFrontEnd(reloadOnly); }
void NetWiringGameInit() { net_wiring::GameInit(); }
bool NetWiringReadOptions(const char* commandLine) { return net_wiring::ReadOptions(commandLine); }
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
