// The online lobby: the lobby object (the online client's callbacks, the
// lists the lobby pages show, the operations the network set-up and the game
// call), its pages (server list, connecting, login, main page) and its
// dialogs (games, channels, ladder, user information).
//
// Everything the service sends is outside input: names, chat, descriptions
// and admin texts are escaped before they become rich text, and a service
// text is never used as a format (only a known key's translation is).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "net/net_session.h"
#include "online/zn_client.h"
#include "ui/element.h"
#include "ui/screen_ids.h"

class CInterfaceWindow;
class CInterfaceControl;
class CListBoxControl;

// Dialog templates of the lobby (its pages are in ui/screen_ids.h).
enum : int32_t {
  DIALOG_LOBBY_USER_INFO = 15533,
  DIALOG_LOBBY_NAME_PASSWORD = 15537,
  DIALOG_LOBBY_LADDER = 15538,
  DIALOG_LOBBY_JOIN_CHANNEL = 15574,
};

// Controls of the main page the lobby object writes.
enum : int32_t {
  LOBBY_MAIN_LIST = 2600,
  LOBBY_CAPTION = 2601,
  LOBBY_COUNTERS = 2603,
  LOBBY_INPUT = 2605,
  LOBBY_WHISPER = 2610,
  LOBBY_MODE_LIST = 2612,
  LOBBY_CHAT_VIEW = 1372,
};

// Controls of the login page (template 111) and the user information
// window (15533); the two share the personal fields.
enum : int32_t {
  LOBBY_LOGIN_NAME = 1380,
  LOBBY_LOGIN_PASSWORD = 1242,
  LOBBY_LOGIN_RETYPE = 1243,
  LOBBY_LOGIN_NEW_ACCOUNT = 1381,
  LOBBY_LOGIN_EXISTING_ACCOUNT = 1382,
  LOBBY_LOGIN_BUTTON = 1462,
  LOBBY_LOGIN_INFO_HEADING = 1411,
  LOBBY_LOGIN_EMAIL_LABEL = 1412,
  LOBBY_LOGIN_LOCATION_LABEL = 1413,
  LOBBY_LOGIN_AGE_LABEL = 1414,
  LOBBY_LOGIN_GENDER_LABEL = 1415,
  LOBBY_LOGIN_DESCRIPTION_LABEL = 1416,
  LOBBY_LOGIN_RETYPE_LABEL = 1418,
  LOBBY_USER_NAME = 1380,
  LOBBY_USER_STATUS = 1205,
  LOBBY_EMAIL = 1405,
  LOBBY_LOCATION = 1406,
  LOBBY_AGE = 1407,
  LOBBY_GENDER = 1408,
  LOBBY_DESCRIPTION = 1409,
  LOBBY_USER_GAME_KIND = 1017,
  LOBBY_USER_PERIOD = 1016,
  LOBBY_USER_LAST_PLAYED = 1402,
  LOBBY_USER_VICTORIES = 1400,
  LOBBY_USER_DEFEATS = 1401,
  LOBBY_USER_DISCONNECTS = 1403,
  LOBBY_USER_POSITION = 1399,
  LOBBY_USER_RANKS = 1404,
  LOBBY_USER_CLOSE = 1417,
  LOBBY_USER_UPDATE = 1418,
};

// The controls of a new account: enabled only while its choice is selected.
inline constexpr int32_t kLobbyNewAccountControls[] = {
    LOBBY_LOGIN_INFO_HEADING,   LOBBY_LOGIN_EMAIL_LABEL,       LOBBY_EMAIL,     LOBBY_LOGIN_LOCATION_LABEL,
    LOBBY_LOCATION,             LOBBY_LOGIN_AGE_LABEL,         LOBBY_AGE,       LOBBY_LOGIN_GENDER_LABEL,
    LOBBY_GENDER,               LOBBY_LOGIN_DESCRIPTION_LABEL, LOBBY_DESCRIPTION, LOBBY_LOGIN_RETYPE_LABEL,
    LOBBY_LOGIN_RETYPE};

// The tag under which the online player data is stored on the service.
extern const char ZNLobbyVersionTag[];

struct LobbyListEntry {
  CWString name;
  int32_t value = 0;
};

struct ZNServerEntry {
  CWString name;
  CWString display;
  CWString address;
  int32_t reserved = -1;
};

struct ZNPendingMessage {
  CWString text;
  int32_t number = 0;
};

// A map from names whose keys ignore letter case.
template <class V>
class StringKeyMap {
 public:
  void Set(const CWString& key, const V& value);
  // 1 and the value when the key is present.
  int Get(const CWString& key, V* value) const;
  int Remove(const CWString& key);
  void Clear() { m_entries.clear(); }
  int Count() const { return int(m_entries.size()); }

 private:
  struct Entry {
    CWString key;
    V value;
  };
  int Find(const CWString& key) const;
  std::vector<Entry> m_entries;
};

class CZNLobby : public ZNClient, public CNetCallback {
 public:
  CZNLobby();
  ~CZNLobby() override;

  void AddRef() { ++m_refs; }
  void Release() {
    if (--m_refs == 0) delete this;
  }

  // --- ZNClient callbacks ---
  int OnLoginResult(int code, const char16_t* text) override;
  int OnConnectFailed(int error) override;
  int OnClientInfoRejected(int code, const char16_t* text) override;
  int OnConnectionClosed(int error) override;
  int OnChannelMessage(const char16_t* sender, const char16_t* text) override;
  int OnPrivateMessage(const char16_t* nickname, const char16_t* text, int own) override;
  int OnAdminMessage(const char16_t* text) override;
  int OnServerInfo(const char16_t* text) override;
  int OnChannelAdded(const char16_t* name, const char16_t* text) override;
  int OnGameAdded(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                  const char16_t* rest) override;
  int OnGameChanged(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                    const char16_t* rest) override;
  int OnUserEnteredChannel(const char16_t* nickname, const char16_t* origin, int32_t number,
                           const GUID& fingerprint) override;
  int OnUserLeftChannel(const char16_t* nickname, const char16_t* destination) override;
  int OnChannelRemoved(const char16_t* name) override;
  int OnGameRemoved(const char16_t* name) override;
  int OnChannelJoined(const char16_t* name, const char16_t* password) override;
  int OnLadderReceived() override;
  int OnPlayerDataReceived(const char* owner, const char* tag, const uint8_t* data, uint32_t n) override;
  int OnHostGameAccepted(int unused) override;
  int OnJoinGameResult(int code, uint32_t address, uint32_t port, const char* text) override;
  int OnReserved1() override { return 1; }
  int OnReserved2() override { return 1; }
  int OnUserInfoReceived(int unused) override;
  int OnServerStats(const uint32_t figures[9]) override;
  int OnNicknameAccepted() override;
  int IsReconnecting() override;

  // --- the five-minute notice while registered with the network session ---
  int IsActive() override;  // due: 300000 ms since the timer started (unsigned difference)
  int OnTimer() override;   // 0 takes the lobby off the session's timer list

  // A host look-up or handshake is under way.
  int IsLinkActive() const;
  // The tick count the five-minute notice measures with (tests replace it).
  virtual uint32_t TickCount();

  std::vector<ZNServerEntry> m_serverList;
  std::vector<ZNPendingMessage> m_pendingMessages;
  std::vector<LobbyListEntry> m_channelUsers;
  std::vector<LobbyListEntry> m_games;
  std::vector<CWString> m_gameInfo;
  std::vector<CWString> m_gameDescriptions;
  std::vector<std::pair<uint32_t, uint32_t>> m_gameNumbers;
  std::vector<int32_t> m_gameRows;
  std::vector<LobbyListEntry> m_channels;
  StringKeyMap<CWString> m_protectedChannels;
  StringKeyMap<CWString> m_channelPasswords;
  StringKeyMap<int32_t> m_ignoredUsers;
  std::vector<LobbyListEntry>* m_pShownList = nullptr;
  uint32_t m_gameTimerStart = 0;
  CWString m_whisperTarget;
  int32_t m_firstLoginAnswer = 1;
  CString m_pendingNickname;

  // Index of the game of exactly this name, or -1.
  int FindGame(const CWString& name) const;
  bool IsIgnored(const CWString& name) const;

 private:
  int m_refs = 1;
};

// --- globals -----------------------------------------------------------------------
CZNLobby* GetLobby();
// Makes a new lobby (or the given one) the lobby; the previous one is
// released.
CZNLobby* CreateLobby(CZNLobby* lobby = nullptr);
CInterfaceWindow* GetLobbyPage();
void SetLobbyPage(CInterfaceWindow* page);
// The floating label with the description of a game of the list, shown at
// the pointer when the game's row is selected; it hides itself once the
// pointer leaves 25 interface units around the place it was shown, and the
// page's timer then closes it. A game without a description shows none.
class CTextLabel;
void ShowLobbyGameLabel(CZNLobby* lobby, int game);
void LobbyGameLabelTimer();
void CloseLobbyGameLabel();
CTextLabel* GetLobbyGameLabel();
void SetLobbySendResults(int32_t flag);
int32_t GetLobbyGameResult();
extern int32_t s_bNewAccountRequested;

// Console values of the lobby (registered with the console as
// "lobby_chat_lines", "lobby_quiet_home_channel", "lobby_quiet_channels").
extern int32_t g_lobbyChatMaxLines;
extern int32_t g_lobbyHideHomeChannelNotices;
extern int32_t g_lobbyHideChannelNotices;
void RegisterLobbyConsoleValues();

// What the lobby asks of the network set-up and the game; null entries
// answer 0 (tests replace them).
struct LobbyServices {
  int (*hostGameSession)() = nullptr;
  int (*joinGameSession)(uint32_t address, const char* addressText) = nullptr;
  int (*isGameRunning)() = nullptr;
  // The network layer's game is running (private messages reach its chat).
  int (*isNetGameRunning)() = nullptr;
  void (*showGameChatLine)(const CWString& line) = nullptr;
};
void SetLobbyServices(const LobbyServices& services);
const LobbyServices& GetLobbyServices();

// --- operations for the network set-up and the game --------------------------------
int ZNLobbyOpenServerPage();
void ZNLobbySetSendResults(int32_t flag);
int ZNLobbyGameTick();
int ZNLobbySetGameSetupChatList(CListBoxControl* list);
int ZNLobbyReturnToLobby();
int ZNLobbySetGameResult(int32_t result);
int ZNLobbyReportGameResult();
int ZNLobbyReportGameStarted();
int ZNLobbyStartGameTimer(int32_t flag);
void ZNLobbySendGameStatus(const CWString& level, int32_t players);
void ZNLobbyReportNewHost();
int ZNLobbySavePlayerData(const void* bytes, int32_t n);

// --- lists and chat ------------------------------------------------------------------
int RefreshLobbyList();
int ClearLobbyData();
int ShutdownLobby();
// The one entry for every line of the lobby chat; 1 when a view took it.
int AddLobbyChatLine(const CWString& text, int forward);
// The main page's "/" lines: local commands (ignore list, music, nick) or
// a line for the service.
int HandleLobbyCommand(const CWString& line);
// The network wizard's "/" lines: the ignore commands, else the service.
int HandleWizardChatCommand(const char16_t* line);
// A game's description shown under the pointer (names escaped).
CWString BuildGameDescription(const char16_t* name, const char16_t* level, uint32_t first, uint32_t second,
                              const char16_t* players);
// A game's row in the main list.
CWString LobbyGameLine(const CWString& name, uint32_t first, uint32_t second, const CWString& level);
// The chat line of a service error text ("code rest").
CWString LobbyErrorLine(const char16_t* text);
// The ladder window's title, header and table texts.
CWString LadderTitle(int32_t kind);
CWString LadderHeader();
CWString LadderTable(const ZNClient& client);

// --- the server list -------------------------------------------------------------------
// Entries of the stored list text; entries with an empty name or address
// are skipped (later ones are kept).
std::vector<ZNServerEntry> ParseServerListText(const char* text);
CString ServerListText(const std::vector<ZNServerEntry>& entries);
ZNServerEntry MakeServerEntry(const CWString& name, const CWString& address);
int LoadLobbyServerList(CZNLobby* lobby, CListBoxControl* list);
int SaveLobbyServerList(CZNLobby* lobby);
// Adds a server typed on the page: a name or an address of blanks only is
// refused (0).
int AddLobbyServer(CZNLobby* lobby, const CWString& name, const CWString& address);
int QueueLobbyMessage(std::vector<ZNPendingMessage>& messages, int index, const char* key);

// --- the user information window -----------------------------------------------------
int ShowUserInfoStatistics(CZNLobby* lobby, CInterfaceWindow* window);
int SendUserInfoUpdate(CZNLobby* lobby, CInterfaceWindow* window);

// Attaches the lobby's page classes to their registry rows.
void RegisterLobbyPages();
