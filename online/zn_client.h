// ZNClient: the client of the online lobby service. One TCP connection, a
// binary login handshake, then zero-terminated text lines; every reply turns
// into a call of one of the callback operations, which the lobby implements.
//
// Socket events arrive through PollSocketEvents (platform/sockets), which the
// main loop calls; they reach the client through ZNClient::WndProc by its
// socket window handle, so an event for a destroyed client finds nobody.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "online/zn_records.h"
#include "platform/sockets/sockets.h"

// Services of higher layers the client asks for; null entries answer 0.
struct ZNClientServices {
  // The URL of this machine's address while it hosts the network session.
  int (*netSessionGetHostAddress)(CString* out);
  // 0x10000000 once a game was started or loaded in the network session.
  uint32_t (*getNetGameStartedFlag)();
};
extern ZNClientServices g_ZNClientServices;

// Socket window messages.
const uint32_t ZN_MSG_HOST_LOOKUP = 0x500;
const uint32_t ZN_MSG_CONNECT = 0x502;
const uint32_t ZN_MSG_SOCKET = 0x505;

// Limits on what the service may send; beyond them the connection is dropped
// and reported closed with SYS_SOCKET_CONNABORTED.
const uint32_t ZN_MAX_HANDSHAKE_BLOCK = 1u << 20;
const uint32_t ZN_MAX_PLAYER_DATA = 64u << 10;
const int ZN_MAX_LINE = 64 << 10;
// Texts of the handshake answers keep at most this many bytes.
const int ZN_MAX_ANSWER_TEXT = 263;
// The game tick's automatic reconnection waits at least this long after the
// previous connection attempt.
const uint32_t ZN_RECONNECT_INTERVAL_MS = 10000;

// Connection states.
enum : int32_t {
  ZN_STATE_LOGGED_IN = 0,
  ZN_STATE_CONNECTING = 1,
  ZN_STATE_PLAYER_DATA = 2,
  ZN_STATE_CLIENT_INFO_ANSWER = 4,
  ZN_STATE_SENDING_LOGIN = 5,
  ZN_STATE_LOGIN_ANSWER = 7,
};

// Game stages.
enum : int32_t { ZN_GAME_NONE = 0, ZN_GAME_SET_UP = 21, ZN_GAME_RUNNING = 22 };

class ZNClient {
 public:
  ZNClient();
  virtual ~ZNClient();
  ZNClient(const ZNClient&) = delete;
  ZNClient& operator=(const ZNClient&) = delete;

  // --- connection --------------------------------------------------------------
  virtual int CreateSocketWindow(const void* info, uint32_t n, void* instance);
  virtual int Connect(const char16_t* host, uint16_t port, const char16_t* user, const char16_t* password,
                      int32_t unused);
  virtual int SendCreate(const char16_t* user, const char16_t* password, const char16_t* email, uint32_t number,
                         const char16_t* location, int32_t gender, int32_t age, const char16_t* description);
  virtual int SendLogin(const char16_t* user, const char16_t* password);
  virtual int Disconnect();
  // Connects again to the remembered host with the remembered account; 0
  // when no host is remembered.
  virtual int Reconnect();
  // Reconnect for the lobby's per-tick automatic reconnection: 0 within
  // ZN_RECONNECT_INTERVAL_MS of the last connection attempt.
  int ReconnectFromGameTick();
  virtual const uint8_t* GetClientInfo(uint32_t* n);
  virtual int FreeClientInfo();
  virtual int IsNotInGame() { return m_gameStage == ZN_GAME_NONE; }
  virtual int GetGameStage() { return m_gameStage; }

  // --- commands ----------------------------------------------------------------
  virtual int SendJoin(const char16_t* channel, const char16_t* password);
  virtual int SendText(const char16_t* text);
  virtual int SendPrivateMessage(const char16_t* recipient, const char16_t* text);
  virtual int RequestLadder(int kind);
  virtual int AnnounceGame(const char16_t* name, const char16_t* password, const GUID& guid);
  virtual int RequestJoinGame(const char16_t* name, const char16_t* password, const GUID& guid);
  virtual int ReportGameStarted();
  virtual int SendGameInfo(int flag);
  virtual int ReportGameResult(int rejoin);
  virtual int SendGameStatus(const char16_t* text, int32_t number);
  virtual int ReportNewHost();
  virtual int JoinChannelWithPassword();
  virtual int SendWhois(const char16_t* userName);
  virtual int SendUpdate(const char16_t* email, uint32_t number, const char16_t* location, int32_t gender,
                         int32_t age, const char16_t* description);
  virtual int GetPlayerData(const char* userName, const char* versionTag);
  virtual int SetPlayerData(const char* versionTag, const void* data, int32_t n);
  int SendRawLine(const char16_t* line);

  // --- receiving ---------------------------------------------------------------
  virtual int ParseReply(const char16_t* line, int echoed);
  virtual int OnSendComplete();
  virtual int OnReceive();
  int ParseLadder(CWString& rest);

  // --- callbacks (the lobby) -----------------------------------------------------
  virtual int OnLoginResult(int code, const char16_t* text) = 0;
  virtual int OnConnectFailed(int error) = 0;
  virtual int OnClientInfoRejected(int code, const char16_t* text) = 0;
  virtual int OnConnectionClosed(int error) = 0;
  virtual int OnChannelMessage(const char16_t* sender, const char16_t* text) = 0;
  virtual int OnPrivateMessage(const char16_t* nickname, const char16_t* text, int own) = 0;
  virtual int OnAdminMessage(const char16_t* text) = 0;
  virtual int OnServerInfo(const char16_t* text) = 0;
  virtual int OnChannelAdded(const char16_t* name, const char16_t* text) = 0;
  virtual int OnGameAdded(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                          const char16_t* rest) = 0;
  virtual int OnGameChanged(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                            const char16_t* rest) = 0;
  virtual int OnUserEnteredChannel(const char16_t* nickname, const char16_t* text, int32_t number,
                                   const GUID& fingerprint) = 0;
  virtual int OnUserLeftChannel(const char16_t* nickname, const char16_t* text) = 0;
  virtual int OnChannelRemoved(const char16_t* name) = 0;
  virtual int OnGameRemoved(const char16_t* name) = 0;
  virtual int OnChannelJoined(const char16_t* name, const char16_t* password) = 0;
  virtual int OnLadderReceived() = 0;
  virtual int OnPlayerDataReceived(const char* name1, const char* name2, const uint8_t* data, uint32_t n) = 0;
  virtual int OnHostGameAccepted(int unused) = 0;
  virtual int OnJoinGameResult(int code, uint32_t address, uint32_t port, const char* text) = 0;
  virtual int OnReserved1() { return 0; }
  virtual int OnReserved2() { return 0; }
  virtual int OnUserInfoReceived(int unused) = 0;
  virtual int OnServerStats(const uint32_t figures[9]) = 0;
  virtual int OnNicknameAccepted() = 0;
  virtual int IsReconnecting() = 0;

  void SetClientGuids(const GUID& program, const GUID& fingerprint);

  // The socket window's procedure: 0x500 host look-up ended, 0x502 connect
  // ended (high word of lParam: error), 0x505 socket event (low word: event,
  // high word: error). -1 when the window has no client.
  static intptr_t WndProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // --- transport (holding the lock) ----------------------------------------------
  int FlushTextQueue();
  int ReceiveText();
  int SendBinary(const void* bytes, uint32_t n);
  int ContinueBinarySend();
  int BeginBinaryReceive(uint32_t n);
  int ContinueBinaryReceive();

  // --- handshake -----------------------------------------------------------------
  int HandleClientInfoAnswer(const uint8_t* payload, uint32_t n);
  std::vector<uint8_t> BuildLoginData();
  int HandleLoginAnswer(const uint8_t* payload, uint32_t n);

  // --- state (read by the lobby and the tests) -----------------------------------
  int32_t m_connectionState = 0;
  int32_t m_gameStage = 0;
  ZNLadderRow m_ladderRows[ZN_LADDER_ROWS];
  CWString m_ladderTitle;
  int32_t m_ladderKind = 0;
  ZNGamePlayerSlot m_gamePlayers[ZN_GAME_PLAYERS];
  ZNGameRecord m_currentGame;
  ZNGameList m_gameList;
  CString m_bannerFile1, m_bannerFile2;
  ZNAccountRecord m_account;
  std::vector<uint8_t> m_clientInfo;  // with its length prefix
  uint32_t m_socketWindow = 0;
  SysSocket m_socket = SYS_INVALID_SOCKET;
  uint32_t m_serverAddress = 0;
  uint32_t m_hostLookup = 0;
  CWString m_hostName;
  CWString m_loginMessage;
  CWString m_channelName;
  CWString m_channelPassword;
  CWString m_firstChannelName;
  CWString m_gameToJoin;
  uint16_t m_port = 0;
  uint32_t m_serverCounters[8] = {};
  int32_t m_ownUserNumber = 0;
  std::vector<CWString> m_nameTable1, m_nameTable2, m_gameKindNames;
  ZNUserInfo m_userInfo;
  BinaryBlock m_binaryIn;
  BinaryBlock m_binaryOut;
  TextBuffer m_textIn;
  TextBuffer m_textOut;
  CString m_clientInfoAnswer;
  GUID m_programGuid = {};
  GUID m_dataFingerprint = {};
  std::vector<GUID> m_bannerGuids;
  CString m_binaryPurpose;
  CString m_binaryNames[2];

 protected:
  // Milliseconds of a monotonic clock (the reconnect interval).
  virtual uint32_t Now();
  // Ends a connection whose service broke a limit or sent a damaged answer.
  void DropConnection();

 private:
  friend class ZNClientLockGuard;
  void SelectEvents();
  void StartHandshake();
  void OnHostLookupEnded(int error, uint32_t address);
  int QueueAndFlush(const CString& line);
  int AcceptAnswerLength();
  void ParseLines();
  int ReceivePasses();
  int SwitchToBinary(int32_t count, bool playerData);
  bool ParseListLine(char16_t form, const CWString& sub, CWString& rest, int echoed);
  int ParseKeyword(const CWString& keyword, CWString& rest);
  int ParsePlays(CWString& rest);
  int ParsePlayc(CWString& rest);
  void ParseWhois(CWString& rest);
  CString GameArgs(bool withPassword);
  void ClearGamePlayers();
  std::vector<uint8_t> BuildRecordHead(const CWString& user, const CWString& password, uint32_t kind);
  static void SocketEvent(void* context, SysSocket s, int event, int error);
  static void LookupEvent(void* context, uint32_t handle, int error, uint32_t address);

  std::recursive_mutex m_lock;
  bool m_lengthPending = false;  // m_binaryIn holds the 4-byte length of an answer
  bool m_connected = false;      // the TCP connection is up
  bool m_silenced = false;       // a refused login stopped every notification
  bool m_everConnected = false;
  bool m_dropped = false;    // the running receive pass dropped the connection
  bool m_inReceive = false;  // OnReceive is running and completes a block itself
  uint32_t m_lastConnect = 0;
};

// Holds the client's lock for a scope; every return path releases it.
class ZNClientLockGuard {
 public:
  explicit ZNClientLockGuard(ZNClient* client) : m_guard(client->m_lock) {}

 private:
  std::lock_guard<std::recursive_mutex> m_guard;
};

// 1 while the lobby's client exists and has a socket.
int IsOnlineSessionOpen();
// The client IsOnlineSessionOpen looks at (the lobby sets it).
void SetOnlineSessionClient(ZNClient* client);
// The program GUID and game-data fingerprint, set once at start-up; the lobby
// hands them to its client (ApplyOnlineProgramGuids calls SetClientGuids)
// before it connects.
void SetOnlineProgramGuids(const GUID& program, const GUID& fingerprint);
void ApplyOnlineProgramGuids(ZNClient* client);

// The text a date of the service is shown as: the OLE automation date (days
// since 30 December 1899, UTC) in local time as "M/D/YYYY h:mm AM"; empty for
// a value that is no date.
CWString DateTimeText(double oleDate);
struct CSystemTime;
// The calendar time of an OLE date; 0 outside the years 100 to 9999.
int OleDateToSystemTime(double oleDate, CSystemTime* out);
CWString FormatDateTimeText(const CSystemTime& local);
// A new random GUID.
GUID ZNNewGuid();
