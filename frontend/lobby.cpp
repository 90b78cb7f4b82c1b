// The lobby object: the online client's callbacks, the lists the lobby pages
// show, chat lines and commands, games and channels, and the operations the
// network set-up and the game call.
#include "frontend/lobby.h"
#include "frontend/chat_log.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "Core/Sound/music_select.h"
#include "engine/Misc/console.h"
#include "engine/Misc/language.h"
#include "engine/Misc/error.h"
#include "frontend/network_messages.h"
#include "frontend/player_profile.h"
#include "frontend/screen_manager.h"
#include "game/session/game.h"
#include "online/zn_text.h"
#include "platform/system/time_source.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/list_box.h"
#include "ui/interface_input.h"
#include "ui/text_element.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window.h"

// Player data is saved and requested under this tag, and OnPlayerDataReceived drops data that
// arrives under another one. Changing the text therefore makes this code ignore whatever was
// stored under the old tag.
const char ZNLobbyVersionTag[] = "Z4410.1.0";

// AddLobbyChatLine reads this on every line it shows, so a change at the console takes effect with
// the next line. A negative value counts as 0 there.
int32_t g_lobbyChatMaxLines = 100;
// This is the master switch for quiet notices: at 0, LbNoticesQuiet returns false whatever
// g_lobbyHideChannelNotices holds.
int32_t g_lobbyHideHomeChannelNotices = 1;
int32_t g_lobbyHideChannelNotices = 0;
// When this is set, a successful login sends the account details still on the lobby page, unless
// the e-mail control is absent or disabled.
int32_t s_bNewAccountRequested = 0;

namespace lobby_cpp {

// Holds one reference, which LbDropLobby gives back. The destructor also clears this pointer, so
// it can't outlive the object.
CZNLobby* s_pLobby = nullptr;
UiRef<CInterfaceWindow> s_pLobbyPage;
// While this is set, chat lines go here instead of to the chat view of the lobby page.
UiRef<CListBoxControl> s_pLobbyChatView;
// Passed to SendGameInfo by the timer. At 0 it also makes ZNLobbyReportGameResult replace the
// stored result with -1.
int32_t s_bSendResults = 0;
// Values from -1 to 2 are reported; -1 is what a game starts with and what is sent when results
// are switched off.
int32_t s_gameResult = 0;
LobbyServices s_lobbyServices;

// Exact comparison, case included. Games, channels and users in the lists are matched this way,
// while StringKeyMap ignores case. The overload below takes a null pointer as empty text.
bool LbSameText(const CWString& a, const CWString& b) { return std::u16string(a.c_str()) == std::u16string(b.c_str()); }
bool LbSameText(const CWString& a, const char16_t* b) { return std::u16string(a.c_str()) == std::u16string(b ? b : u""); }

// Folds one UTF-16 unit at a time. ASCII goes through tolower; the rest goes through towlower,
// whose result depends on the C locale. Since the folding never changes the length,
// LbSameTextNoCase can reject texts of unequal size first.
char16_t LbLower(char16_t c) { return c < 0x80 ? char16_t(std::tolower(c)) : char16_t(std::towlower(wint_t(c))); }
bool LbSameTextNoCase(const CWString& a, const CWString& b) {
  const std::u16string x(a.c_str()), y(b.c_str());
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (LbLower(x[i]) != LbLower(y[i])) return false;
  return true;
}

void LbShowMessageBoxOverPage(const CWString& text) {
  ShowMessageBox(text, MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
}

CWString LbW(const char16_t* text) { return CWString(text ? text : u""); }

bool LbIsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f'; }
CWString LbTrimBlanks(const std::u16string& s) {
  size_t a = 0, b = s.size();
  while (a < b && LbIsBlank(s[a])) ++a;
  while (b > a && LbIsBlank(s[b - 1])) --b;
  return CWString(s.substr(a, b - a).c_str());
}

// A key's translation formatted with text arguments; the key alone decides
// the format, never the service's text.
template <class... A>
CWString LbFormat(const char* key, A... args) {
  return FormatTranslated(key, args...);
}

// Gives null when no page is set or when the control is not a list box, so callers test the result
// and otherwise update just their own data.
CListBoxControl* LbPageList(int32_t id) {
  CInterfaceWindow* page = s_pLobbyPage.get();
  return page ? dynamic_cast<CListBoxControl*>(page->GetControl(id)) : nullptr;
}

// Text of the service made safe for rich text, its smileys as pictures.
CWString LbChat(const char16_t* text) {
  return CWString(ReplaceSmileys(ChatSmileys(), std::u16string(text ? text : u""), true).c_str());
}
CWString LbEsc(const CWString& text) { return EscapeRichText(text); }

// The installed service decides when there is one; CGame's own flag is the fallback. The
// connection callbacks use this to choose between dropping the link quietly and opening a screen.
int LbGameRunning() {
  return s_lobbyServices.isGameRunning ? s_lobbyServices.isGameRunning() : CGame::m_bGameRunning;
}

// Whether the enter and leave notices are kept quiet in the current channel.
bool LbNoticesQuiet(const CZNLobby& lobby) {
  // With the home switch at 1 and the other at 0, notices are quiet where the current channel is
  // the first one and shown elsewhere. With both at 1 they are quiet everywhere.
  if (!g_lobbyHideHomeChannelNotices) return false;
  return LbSameText(lobby.m_channelName, lobby.m_firstChannelName) || g_lobbyHideChannelNotices != 0;
}

CWString LbUserRow(const LobbyListEntry& user) {
  // OnUserLeftChannel finds a user's row by its text, so any change to either form made here must
  // be matched by the two searches there.
  const CWString name = LbEsc(user.name);
  return user.value ? LbFormat("translateZendarNetNewUserFormat", name.c_str()) : name;
}

// The name goes through the narrow character set and back before it is escaped. OnChannelRemoved
// builds its search text with this same function, so added and removed rows agree even where a
// character doesn't survive the conversion.
CWString LbChannelRow(const CWString& name) { return LbEsc(name.ToNarrow().ToWide()); }

// Keeps stored row numbers right after the list changes. An insertion moves the rows at or after
// the place: {0,1,2} with from 1 and by 1 becomes {0,2,3}. A deletion moves just the rows after
// it: {0,1,2} with from 1 and by -1 becomes {0,1,1}. The entry of the deleted row keeps its old
// number, so the caller has to erase or overwrite it.
void LbShiftRowsFrom(std::vector<int32_t>& rows, int32_t from, int32_t by) {
  for (int32_t& r : rows)
    if (by > 0 ? r >= from : r > from) r += by;
}

void LbErasePendingDuplicateAndQueue(CZNLobby& lobby, const char* key) {
  // Compares translated text, not keys, so a message that was queued directly as text also counts
  // as a duplicate.
  const CWString text = FrontEndText(key);
  for (const ZNPendingMessage& m : lobby.m_pendingMessages)
    if (LbSameText(m.text, text)) return;
  QueueLobbyMessage(lobby.m_pendingMessages, int(lobby.m_pendingMessages.size()), key);
}

}  // namespace lobby_cpp


using namespace lobby_cpp;

// ----------------------------------------------------------------------------- StringKeyMap

template <class V>
int StringKeyMap<V>::Find(const CWString& key) const {
  // A linear search without regard to case, returning the first match or -1. Set relies on it to
  // keep one entry per name: setting "BOB" after "Bob" changes the value and keeps the first
  // spelling.
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (LbSameTextNoCase(m_entries[i].key, key)) return int(i);
  return -1;
}
template <class V>
void StringKeyMap<V>::Set(const CWString& key, const V& value) {
  const int i = Find(key);
  if (i >= 0) m_entries[size_t(i)].value = value;
  else m_entries.push_back(Entry{key, value});
}
template <class V>
int StringKeyMap<V>::Get(const CWString& key, V* value) const {
  // On a missing key the caller's value is left as it was, so it should be initialised beforehand.
  // A null value pointer turns this into a plain test for presence.
  const int i = Find(key);
  if (i < 0) return 0;
  if (value) *value = m_entries[size_t(i)].value;
  return 1;
}
template <class V>
int StringKeyMap<V>::Remove(const CWString& key) {
  const int i = Find(key);
  if (i < 0) return 0;
  m_entries.erase(m_entries.begin() + i);
  return 1;
}
// The template bodies live in this source file, so other sources can link just the value types
// instantiated here. A map with a new value type needs its own line.
template class StringKeyMap<CWString>;
template class StringKeyMap<int32_t>;

// ----------------------------------------------------------------------------- globals

CZNLobby* GetLobby() { return s_pLobby; }
namespace lobby_cpp {
// Drops the reference s_pLobby holds.
void LbDropLobby() {
  // The session client and the global pointer are cleared before Release. If that was the last
  // reference, the destructor runs inside Release and must find s_pLobby already cleared, and the
  // session must not keep a pointer to a deleted object.
  CZNLobby* old = s_pLobby;
  if (!old) return;
  SetOnlineSessionClient(nullptr);
  s_pLobby = nullptr;
  old->Release();
}
}  // namespace lobby_cpp

// Takes over the caller's reference without adding one; LbDropLobby later releases it. The former
// lobby is dropped before the new one is registered, because dropping it sets the session client
// to null and would undo the registration if done afterwards.
CZNLobby* CreateLobby(CZNLobby* lobby) {
  if (!lobby) lobby = new CZNLobby;
  LbDropLobby();
  s_pLobby = lobby;
  SetOnlineSessionClient(lobby);
  return lobby;
}
CInterfaceWindow* GetLobbyPage() { return s_pLobbyPage.get(); }
void SetLobbyPage(CInterfaceWindow* page) { s_pLobbyPage = UiRef<CInterfaceWindow>(page); }

namespace lobby_cpp {
UiRef<CTextLabel> s_pGameInfoLabel;
}

// Closing the element and dropping the reference go together. ShowLobbyGameLabel calls this first,
// so at most one label is kept at a time.
void CloseLobbyGameLabel() {
  if (!s_pGameInfoLabel) return;
  s_pGameInfoLabel->CloseElement();
  s_pGameInfoLabel = UiRef<CTextLabel>();
}

void ShowLobbyGameLabel(CZNLobby* lobby, int game) {
  // The old label goes away even when the new index is out of range or the game has no
  // description. The index counts entries of m_gameDescriptions, which follow the order of
  // m_games; it is not a row of the list box.
  CloseLobbyGameLabel();
  if (!lobby || game < 0 || size_t(game) >= lobby->m_gameDescriptions.size()) return;
  // The description is built from escaped service text.
  const CWString& text = lobby->m_gameDescriptions[size_t(game)];
  if (text.IsEmpty()) return;
  // The mouse position comes in eighths, so a reading of 804 becomes 100. The label starts as a
  // one-unit rectangle at that point.
  const int32_t x = GetMouseX8() / 8, y = GetMouseY8() / 8;
  const POINT anchor{x, y};
  auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
  if (!label->CreateEx(text, RECT{x, y, x + 1, y + 1}, 1, 0x800000, nullptr, &anchor, nullptr, -1, 0, 0)) return;
  // The margins form a rectangle around the cursor, 25 interface units to each side after scaling.
  // With a scale of 1 and the cursor at 100,60 it runs from 75,35 to 125,85.
  const int32_t dx = ScaleInterfaceX(25), dy = ScaleInterfaceY(25);
  label->SetMargins(RECT{x - dx, y - dy, x + dx, y + dy});
  s_pGameInfoLabel = label;
}

// Meant to be called repeatedly: it lets go of a label that is no longer visible, so that the
// reference doesn't keep it around.
void LobbyGameLabelTimer() {
  if (s_pGameInfoLabel && !s_pGameInfoLabel->IsLabelVisible()) CloseLobbyGameLabel();
}

CTextLabel* GetLobbyGameLabel() { return s_pGameInfoLabel.get(); }
void SetLobbySendResults(int32_t flag) { s_bSendResults = flag; }
int32_t GetLobbyGameResult() { return s_gameResult; }
void SetLobbyServices(const LobbyServices& services) { s_lobbyServices = services; }
const LobbyServices& GetLobbyServices() { return s_lobbyServices; }

void RegisterLobbyConsoleValues() {
  // The guard makes repeated calls harmless; the three items are registered once per run.
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("lobby_chat_lines", &g_lobbyChatMaxLines).SetHelp("Lines the lobby chat keeps.").Register();
  CConsoleItemDesc()
      .BuildVarInt("lobby_quiet_home_channel", &g_lobbyHideHomeChannelNotices)
      .SetHelp("No enter and leave notices in the first channel.")
      .Register();
  CConsoleItemDesc()
      .BuildVarInt("lobby_quiet_channels", &g_lobbyHideChannelNotices)
      .SetHelp("With lobby_quiet_home_channel: no notices in any channel.")
      .Register();
}

// ----------------------------------------------------------------------------- the object

CZNLobby::CZNLobby() = default;

CZNLobby::~CZNLobby() {
  // ZNLobbyStartGameTimer hands the timer list a plain pointer to this object, so it has to be
  // withdrawn here. The global and the session client are reset just when they belong to this
  // lobby, since a newer one may already have taken its place.
  NetRemoveTimer(this);
  if (s_pLobby == this) {
    SetOnlineSessionClient(nullptr);
    s_pLobby = nullptr;
  }
}

// The result indexes m_games and also m_gameInfo, m_gameDescriptions and m_gameNumbers, which are
// kept in the same order. An unknown name gives -1.
int CZNLobby::FindGame(const CWString& name) const {
  for (size_t i = 0; i < m_games.size(); ++i)
    if (LbSameText(m_games[i].name, name)) return int(i);
  return -1;
}

bool CZNLobby::IsIgnored(const CWString& name) const {
  int32_t value = 0;
  return m_ignoredUsers.Get(name, &value) && value != 0;
}

int CZNLobby::IsReconnecting() { return LbGameRunning(); }

uint32_t CZNLobby::TickCount() { return SysTickCount(); }

// Unsigned subtraction gives the right elapsed count even when the tick counter wraps: a start of
// 0xFFFFFF00 and a present count of 0x100 give 512. The result is true from exactly 300000 ticks
// on.
int CZNLobby::IsActive() { return uint32_t(TickCount() - m_gameTimerStart) >= 300000u; }

// The sense is inverted: a successful SendGameInfo answers 0, a failed one 1.
int CZNLobby::OnTimer() { return SendGameInfo(s_bSendResults) ? 0 : 1; }

// True while a connection attempt is under way. A socket or a pending host lookup is required as
// well, so a state value left behind without either doesn't count. ZNLobbyGameTick uses this to
// avoid starting a second attempt on top of the first.
int CZNLobby::IsLinkActive() const {
  if (m_socket == SYS_INVALID_SOCKET && !m_hostLookup) return 0;
  const int32_t s = m_connectionState;
  return s == ZN_STATE_CONNECTING || s == ZN_STATE_CLIENT_INFO_ANSWER || s == ZN_STATE_SENDING_LOGIN ||
         s == ZN_STATE_LOGIN_ANSWER;
}

// Returns 1 once tag and owner match, even if the bytes turn out not to be a reputation list; 0
// means the data was not meant for this player. The owner is compared with the name
// ZNPlayerDataName derives from the account, the same one the login uses for its request.
int CZNLobby::OnPlayerDataReceived(const char* owner, const char* tag, const uint8_t* data, uint32_t n) {
  if (!owner || !tag) return 0;
  if (!LbSameTextNoCase(CString(tag).ToWide(), CString(ZNLobbyVersionTag).ToWide())) return 0;
  const CString own = ZNPlayerDataName(m_account.UserName);
  if (!LbSameTextNoCase(CString(owner).ToWide(), own.ToWide())) return 0;
  const int32_t read = LoadOnlineReputations(data, n);
  LogWarning("lobby: player data of %u bytes received%s", n, read ? "" : " (not a reputation list)");
  return 1;
}

int CZNLobby::OnServerStats(const uint32_t f[9]) {
  CInterfaceWindow* page = s_pLobbyPage.get();
  if (!page) return 0;
  // The counters are not passed in their incoming order, and the fourth argument is a sum. For f =
  // {3, 10, 4, 5, 2, ...} the text receives 10, 3, 2, 7 and 4.
  const CWString text = LbFormat("translateZNPlayers_d_dGames_d_dChannels_d", f[1], f[0], f[4], f[3] + f[4], f[2]);
  if (page->GetControl(LOBBY_COUNTERS)) page->SetControlText(LOBBY_COUNTERS, text);
  return 1;
}

// ----------------------------------------------------------------------------- game operations

int ZNLobbyOpenServerPage() {
  if (!s_pLobby) CreateLobby();
  OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
  return 1;
}

void ZNLobbySetSendResults(int32_t flag) { s_bSendResults = flag; }

// Reconnects during a running game. The socket must be gone and no attempt may be in progress, so
// calling this on every tick starts one attempt at a time.
int ZNLobbyGameTick() {
  if (!s_pLobby || !LbGameRunning()) return 0;
  if (s_pLobby->m_socket != SYS_INVALID_SOCKET) return 0;
  if (s_pLobby->IsLinkActive()) return 0;
  return s_pLobby->ReconnectFromGameTick();
}

// A list given here takes over the chat; null hands it back to the lobby page. In the null case
// the result tells whether the page has a chat view to fall back on.
int ZNLobbySetGameSetupChatList(CListBoxControl* list) {
  if (list) {
    s_pLobbyChatView = UiRef<CListBoxControl>(list);
    return 1;
  }
  s_pLobbyChatView = UiRef<CListBoxControl>();
  return s_pLobbyPage && s_pLobbyPage->GetControl(LOBBY_CHAT_VIEW) ? 1 : 0;
}

// While a game still runs this answers 1 and changes nothing. Otherwise it rejoins the remembered
// channel, and it fails if there is none. The main screen is opened just when no page is set, as
// is the case after OnHostGameAccepted has let go of it.
int ZNLobbyReturnToLobby() {
  if (!s_pLobby || s_pLobby->m_socket == SYS_INVALID_SOCKET) return 0;
  if (LbGameRunning()) return 1;
  if (s_pLobby->m_channelName.IsEmpty()) return 0;
  s_pLobby->JoinChannelWithPassword();
  if (!s_pLobbyPage) OpenScreen(SCREEN_LOBBY_MAIN, -1, 0, -1);
  return 1;
}

int ZNLobbySetGameResult(int32_t result) {
  if (!s_pLobby || s_pLobby->m_socket == SYS_INVALID_SOCKET) return 0;
  s_gameResult = result;
  return 1;
}

int ZNLobbyReportGameResult() {
  // Without permission to send results the outcome becomes -1, which is still inside the reported
  // range, so a report goes out all the same. A value outside -1 to 2 skips the report, but the
  // channel is rejoined either way while the socket is open.
  if (!s_bSendResults) s_gameResult = -1;
  if (s_gameResult >= -1 && s_gameResult <= 2) {
    if (!s_pLobby) return 0;
    s_pLobby->m_gamePlayers[0].Result = s_gameResult;
    s_pLobby->ReportGameResult(0);
  }
  if (s_pLobby && s_pLobby->m_socket != SYS_INVALID_SOCKET) return s_pLobby->JoinChannelWithPassword();
  return 0;
}

int ZNLobbyReportGameStarted() {
  // Resets the outcome so that a result left from the previous game can't be reported for this
  // one.
  s_gameResult = -1;
  return s_pLobby ? s_pLobby->ReportGameStarted() : 0;
}

int ZNLobbyStartGameTimer(int32_t flag) {
  s_bSendResults = flag;
  if (!s_pLobby) return 0;
  // The start is noted before the timer is added, because IsActive measures from it and would
  // otherwise work with the start of an earlier game.
  s_pLobby->m_gameTimerStart = s_pLobby->TickCount();
  return NetAddTimer(s_pLobby);
}

void ZNLobbySendGameStatus(const CWString& level, int32_t players) {
  if (s_pLobby) s_pLobby->SendGameStatus(level.c_str(), players);
}

void ZNLobbyReportNewHost() {
  if (s_pLobby) s_pLobby->ReportNewHost();
}

int ZNLobbySavePlayerData(const void* bytes, int32_t n) {
  if (!s_pLobby || !bytes || s_pLobby->m_socket == SYS_INVALID_SOCKET) return 0;
  return s_pLobby->SetPlayerData(ZNLobbyVersionTag, bytes, n);
}

// ----------------------------------------------------------------------------- lists

int RefreshLobbyList() {
  // Rebuilds the main list from whichever vector m_pShownList points at. The pointer's identity,
  // not a separate mode value, tells games, channels and users apart, so it must point at one of
  // the lobby's own vectors or be null.
  CZNLobby* lobby = s_pLobby;
  if (!lobby || !lobby->m_pShownList) return 0;
  CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST);
  if (!list) return 0;
  list->ResetContent();
  const bool games = lobby->m_pShownList == &lobby->m_games;
  if (games) lobby->m_gameRows.clear();
  const std::vector<LobbyListEntry>& shown = *lobby->m_pShownList;
  for (size_t i = 0; i < shown.size(); ++i) {
    CWString line;
    if (games)
      line = LobbyGameLine(shown[i].name, lobby->m_gameNumbers[i].first, lobby->m_gameNumbers[i].second,
                           lobby->m_gameInfo[i]);
    else if (lobby->m_pShownList == &lobby->m_channels)
      line = LbChannelRow(shown[i].name);
    else
      line = LbUserRow(shown[i]);
    // The list box may place the line elsewhere than at the end, so the returned row is the one
    // recorded. If a second game lands in row 0, the first one's entry moves from 0 to 1 and
    // m_gameRows becomes {1,0}.
    const int32_t row = list->InsertItem(list->GetCount(), line, 0);
    if (games && row >= 0) {
      LbShiftRowsFrom(lobby->m_gameRows, row, 1);
      lobby->m_gameRows.push_back(row);
    }
  }
  return 1;
}

// The game vectors share one index and are emptied together. The shown list is reset too, after
// which RefreshLobbyList does nothing until a list is chosen again. The list box itself keeps its
// rows. Ignored users and pending messages are kept as well.
int ClearLobbyData() {
  CZNLobby* lobby = s_pLobby;
  if (!lobby) return 0;
  lobby->m_channelUsers.clear();
  lobby->m_channels.clear();
  lobby->m_protectedChannels.Clear();
  lobby->m_channelPasswords.Clear();
  lobby->m_games.clear();
  lobby->m_gameInfo.clear();
  lobby->m_gameDescriptions.clear();
  lobby->m_gameNumbers.clear();
  lobby->m_gameRows.clear();
  lobby->m_pShownList = nullptr;
  return 1;
}

int ShutdownLobby() {
  if (s_pLobby) {
    // The order matters: disconnecting and clearing both need the lobby, and ClearLobbyData
    // reaches it through s_pLobby, which LbDropLobby sets to null.
    s_pLobby->Disconnect();
    ClearLobbyData();
    LbDropLobby();
  }
  CloseLobbyGameLabel();
  s_pLobbyPage = UiRef<CInterfaceWindow>();
  s_pLobbyChatView = UiRef<CListBoxControl>();
  return 1;
}

// ----------------------------------------------------------------------------- chat

int AddLobbyChatLine(const CWString& text, int forward) {
  // The log receives the line before any view is looked for, so it is complete even without a
  // page. The text is treated as rich text, so callers escape names and messages from the service
  // first. With neither view nor page, a line marked forward goes to the running network game; the
  // result is 0 even then, as no lobby view showed it.
  ChatLogAddLine(text);
  if (!s_pLobbyChatView && !s_pLobbyPage) {
    if (forward && (s_lobbyServices.isNetGameRunning ? s_lobbyServices.isNetGameRunning() : 0) && s_lobbyServices.showGameChatLine)
      s_lobbyServices.showGameChatLine(text);
    return 0;
  }
  CListBoxControl* view = s_pLobbyChatView ? s_pLobbyChatView.get() : LbPageList(LOBBY_CHAT_VIEW);
  if (!view) return 0;
  // Each line feed starts a display line of its own, and each part is
  // wrapped to the view's width inside its frame.
  const CFrameStyle* s6 = GetFrameStyle(6);
  const CFrameStyle* s11 = GetFrameStyle(11);
  // The usable width is the view's width less three times the fixed width of style 6 and half that
  // of style 11. Absolute values are taken because a width may be negative: 400 wide with -8 and
  // 10 gives 400 - 24 - 5 = 371.
  const int32_t width = (view->GetRect().right - view->GetRect().left) - 3 * std::abs(s6 ? s6->fixedWidth : 0) -
                        std::abs(s11 ? s11->fixedWidth : 0) / 2;
  auto* font = const_cast<CInterfaceFont*>(GetTextStyle(GetFrameStyle(22) ? GetFrameStyle(22) : s6, 0));
  std::u16string all(text.c_str());
  size_t from = 0;
  for (;;) {
    const size_t lf = all.find(u'\n', from);
    const CWString part(all.substr(from, lf == std::u16string::npos ? std::u16string::npos : lf - from).c_str());
    std::vector<CWString> lines;
    // Falls back to the unwrapped part when there is no font or width, or when wrapping yields
    // nothing. An empty part therefore still adds a row, which keeps blank lines in the text
    // visible.
    if (!font || width <= 0 || !WrapRichTextToLines(part, width, font, 0, &lines) || lines.empty()) lines.assign(1, part);
    for (const CWString& line : lines) view->InsertItem(view->GetCount(), line, 0);
    if (lf == std::u16string::npos) break;
    from = lf + 1;
  }
  // Old rows are removed from the top after the new ones are added, so a long message can push out
  // its own beginning. Clamping the limit at 0 lets the loop end once the list is empty.
  const int32_t cap = std::max(g_lobbyChatMaxLines, 0);
  while (view->GetCount() > cap) view->DeleteItem(0);
  if (view->GetCount() > 0) view->EnsureVisible(view->GetCount() - 1);
  return 1;
}

namespace lobby_cpp {

struct LbErrorRow {
  const char* code;
  const char* key;
};
// Maps the service's error codes to translation keys. The codes are compared with case, and each
// format receives the rest of the line as its one text argument, so a new entry must not expect
// more.
const LbErrorRow LbkErrorTable[] = {
    {"notSufficientPermissions", "translateZNError_sNotSufficientPermissions"},
    {"notExist", "translateZNError_sNotExist"},
    {"notAvailable", "translateZNError_sNotAvailable"},
    {"notLoggedIn", "translateZNError_sNotLoggedIn"},
    {"invalidChannelName", "translateZNError_InvalidChannelName_s"},
    {"invalidGameName", "translateZNError_InvalidGameName_s"},
    {"notSufficientPermissionsForChannel", "translateZNError_NotSufficientPermissionsForChannel_s"},
    {"gameNotExist", "translateZNError_Game_sNotExist"},
    {"notSufficientPermissionsForGame", "translateZNError_NotSufficientPermissionsForGame_s"},
    {"badGameGUID", "translateZNError_BadGameGUID"},
    {"gameAlreadyExist", "translateZNError_Game_sAlreadyExist"},
    {"invalidPasswordChannel", "translateInvalidPasswordForChannel_s"},
};

}  // namespace lobby_cpp

// The first token is the code and what follows is its argument. "notExist Bob" becomes the
// translation for notExist formatted with Bob, while an unlisted code such as "foo Bob" is shown
// as it came, escaped. An argument of nothing but blanks becomes empty.
CWString LobbyErrorLine(const char16_t* text) {
  CString line = ZNNarrowFull(text ? text : u"");
  const CString code = NextLobbyToken(line, 0);
  std::string rest(line.c_str());
  rest.erase(0, rest.find_first_not_of(" \t\n\v\f\r") == std::string::npos ? rest.size()
                                                                           : rest.find_first_not_of(" \t\n\v\f\r"));
  const CWString restWide = LbEsc(CString(rest.c_str()).ToWide());
  for (const LbErrorRow& row : LbkErrorTable)
    if (std::string(code.c_str()) == row.code) return LbFormat(row.key, restWide.c_str());
  std::u16string shown(LbEsc(code.ToWide()).c_str());
  shown += u' ';
  shown += restWide.c_str();
  return CWString(shown.c_str());
}

// A message without a sender comes from the service itself and is read as an error line. Messages
// from ignored users count as handled and leave no trace, not even in the chat log.
int CZNLobby::OnChannelMessage(const char16_t* sender, const char16_t* text) {
  if (sender && *sender) {
    if (IsIgnored(LbW(sender))) return 1;
    AddLobbyChatLine(LbFormat("translateZNUser_sSendMessage_s", LbEsc(LbW(sender)).c_str(), LbChat(text).c_str()), 0);
    return 1;
  }
  AddLobbyChatLine(LobbyErrorLine(text), 0);
  return 1;
}

int CZNLobby::OnPrivateMessage(const char16_t* nickname, const char16_t* text, int own) {
  std::u16string nick(nickname ? nickname : u"");
  // One leading mark is removed before the ignore test, so "^Bob" is matched against the stored
  // name "Bob". The test covers both directions: the echo of a whisper sent to an ignored user
  // isn't shown either.
  if (!nick.empty() && (nick[0] == u'^' || nick[0] == u'#' || nick[0] == u'$')) nick.erase(0, 1);
  if (IsIgnored(CWString(nick.c_str()))) return 1;
  const char* key = own ? "translateZNUser_sWhisperMessageTo_s" : "translateZNUser_sWhisperMessageFrom_s";
  // Whispers are added with forward set, so they reach the player in a network game when no lobby
  // page or chat view exists. Channel messages are not passed on in this way.
  AddLobbyChatLine(LbFormat(key, LbEsc(CWString(nick.c_str())).c_str(), LbChat(text).c_str()), 1);
  return 1;
}

int CZNLobby::OnAdminMessage(const char16_t* text) {
  AddLobbyChatLine(LbFormat("translateZNAdmin_SendMessage_s", LbChat(text).c_str()), 0);
  return 1;
}

int CZNLobby::OnServerInfo(const char16_t* text) {
  AddLobbyChatLine(LbChat(text), 0);
  return 1;
}

// ----------------------------------------------------------------------------- commands

namespace lobby_cpp {

// The ignore commands; 1 when the line was one of them.
int LbIgnoreCommand(CZNLobby& lobby, const std::u16string& line, int forward) {
  CWString message;
  // The compared prefix includes the blank, so "/ignored" is not taken for this command, and the
  // length test asks for at least one character after it. The name is trimmed before lookup:
  // "/ignore  Bob " stores "Bob".
  if (line.size() > 8 && line.compare(0, 8, u"/ignore ") == 0) {
    const CWString name = LbTrimBlanks(line.substr(8));
    if (lobby.IsIgnored(name)) {
      message = LbFormat("translateUserAlreadyIgnored", LbEsc(name).c_str());
    } else {
      lobby.m_ignoredUsers.Set(name, 1);
      message = LbFormat("translateUserAddedToIgnored", LbEsc(name).c_str());
    }
  } else if (line.size() > 10 && line.compare(0, 10, u"/unignore ") == 0) {
    const CWString name = LbTrimBlanks(line.substr(10));
    if (!lobby.IsIgnored(name)) {
      message = LbFormat("translateUserNotFoundInIgnored", LbEsc(name).c_str());
    } else {
      lobby.m_ignoredUsers.Remove(name);
      message = LbFormat("translateUserRemovedFromIgnored", LbEsc(name).c_str());
    }
  } else if (line.size() > 13 && line.compare(0, 12, u"/unignoreall") == 0) {
    lobby.m_ignoredUsers.Clear();
    message = FrontEndText("translateAllUsersRemovedFromIgnored");
  } else {
    return 0;
  }
  // Each recognised command ends here with one answer line. The forward flag comes from the
  // caller: 0 from the lobby, 1 from HandleWizardChatCommand, whose answers may have to appear in
  // the game.
  AddLobbyChatLine(message, forward);
  return 1;
}

}  // namespace lobby_cpp

// Handles the local commands first and sends everything else to the service as typed. A nickname
// change takes both ways: it is noted here and the line is still sent, since the service has to
// accept it.
int HandleLobbyCommand(const CWString& text) {
  CZNLobby* lobby = s_pLobby;
  if (!lobby) return 0;
  const std::u16string line(text.c_str());
  if (LbIgnoreCommand(*lobby, line, 0)) return 1;
  if (line.size() > 7 && line.compare(0, 6, u"/music") == 0) {
    // "on" or "off" switches menu music (a playing menu track stops); any
    // other argument is taken and does nothing.
    const CWString arg = LbTrimBlanks(line.substr(7));
    if (LbSameTextNoCase(arg, CWString(u"off")) || LbSameTextNoCase(arg, CWString(u"on"))) {
      MusicChatCommand(arg.ToNarrow().c_str());
      LogWarning("lobby: menu music %s", arg.ToNarrow().c_str());
    }
    return 1;
  }
  if (line.size() > 6 && line.compare(0, 5, u"/nick") == 0) {
    CString arg = ZNNarrowFull(CWString(line.substr(6).c_str()));
    NextLobbyToken(arg, 0);
    const CString second = NextLobbyToken(arg, 0);
    std::string s(second.c_str());
    const size_t a = s.find_first_not_of(" \t\n\f");
    s = a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t\n\f") - a + 1);
    // The profile isn't touched yet. OnNicknameAccepted writes the name there once the service
    // agrees.
    lobby->m_pendingNickname = CString(s.c_str());
  }
  return lobby->SendRawLine(text.c_str());
}

int HandleWizardChatCommand(const char16_t* line) {
  // Unlike HandleLobbyCommand this needs an open socket even for the ignore commands, and it
  // passes the music and nickname lines on without acting on them.
  if (!s_pLobby || s_pLobby->m_socket == SYS_INVALID_SOCKET || !line) return 0;
  if (LbIgnoreCommand(*s_pLobby, std::u16string(line), 1)) return 1;
  return s_pLobby->SendRawLine(line);
}

int CZNLobby::OnNicknameAccepted() {
  if (m_pendingNickname.IsEmpty()) return 0;
  // Nickname and password are stored by one call, so the present password is read back and passed
  // along to keep it.
  const CWString password = GetCurrentProfile().onlinePassword.ToNarrow().ToWide();
  SetProfileNicknameAndPassword(m_pendingNickname.ToWide(), password, 1);
  return 1;
}

// ----------------------------------------------------------------------------- games

CWString LobbyGameLine(const CWString& name, uint32_t first, uint32_t second, const CWString& level) {
  // An empty level selects the plain format, which shows the name without the two numbers.
  if (!level.IsEmpty())
    return LbFormat("translateZendarNetDynConnGameFormat", LbEsc(name).c_str(), first, second, LbEsc(level).c_str());
  return LbFormat("translateZendarNetNormalGameFormat", LbEsc(name).c_str());
}

CWString BuildGameDescription(const char16_t* name, const char16_t* level, uint32_t first, uint32_t second,
                              const char16_t* players) {
  // A missing or empty level yields an empty description, and ShowLobbyGameLabel then shows no
  // label for that game.
  if (!name || !level || !*level || !players) return CWString();
  std::u16string out(LbEsc(LbW(name)).c_str());
  out += u"\n";
  out += FrontEndText("translateMultiplayerLevelName").c_str();
  out += u" ";
  out += LbEsc(LbW(level)).c_str();
  out += u"\n";
  out += FrontEndText("translateMultiplayerPlayers").c_str();
  out += u" ";
  out += FormatWide(u"(%d/%d)", int32_t(first), int32_t(second)).c_str();
  CString text = ZNNarrowFull(players);
  // The players' text is read as groups of three tokens, at most as many groups as the first
  // number says. "Ann x y" gives the line "Ann  -  x  -  y". If the number is 3 but the text holds
  // one group, the loop stops at the first empty name.
  const int32_t count = int32_t(first);
  for (int32_t i = 0; i < count; ++i) {
    const CWString a = NextLobbyToken(text, 0).ToWide();
    const CWString b = NextLobbyToken(text, 0).ToWide();
    const CWString c = NextLobbyToken(text, 0).ToWide();
    if (a.IsEmpty()) break;
    std::u16string entry(LbEsc(a).c_str());
    if (!b.IsEmpty()) {
      entry += u"  -  ";
      entry += LbEsc(b).c_str();
      entry += u"  -  ";
      entry += LbEsc(c).c_str();
    }
    out += u'\n';
    out += entry;
  }
  return CWString(out.c_str());
}

int CZNLobby::OnGameAdded(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                          const char16_t* rest) {
  // The four vectors grow together, so one index serves them all. Row numbers are recorded just
  // while the games are on display; RefreshLobbyList rebuilds them when the games are shown again.
  m_games.push_back(LobbyListEntry{LbW(name), 0});
  m_gameInfo.push_back(LbW(level));
  m_gameDescriptions.push_back(BuildGameDescription(name, level, value1, players, rest));
  m_gameNumbers.emplace_back(value1, players);
  if (m_pShownList == &m_games) {
    if (CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST)) {
      const int32_t row = list->InsertItem(list->GetCount(), LobbyGameLine(LbW(name), value1, players, LbW(level)), 0);
      if (row < 0) return 0;
      LbShiftRowsFrom(m_gameRows, row, 1);
      m_gameRows.push_back(row);
    }
  }
  return 1;
}

int CZNLobby::OnGameChanged(const char16_t* name, const char16_t* level, uint32_t value1, uint32_t players,
                            const char16_t* rest) {
  const int i = FindGame(LbW(name));
  // A change to an unknown game is ignored and still counts as handled.
  if (i < 0) return 1;
  m_gameInfo[size_t(i)] = LbW(level);
  m_gameDescriptions[size_t(i)] = BuildGameDescription(name, level, value1, players, rest);
  m_gameNumbers[size_t(i)] = {value1, players};
  CListBoxControl* list = m_pShownList == &m_games ? LbPageList(LOBBY_MAIN_LIST) : nullptr;
  if (!list || size_t(i) >= m_gameRows.size()) return 1;
  const int32_t r = m_gameRows[size_t(i)];
  if (r < 0 || r >= list->GetCount()) return 1;
  // The row is replaced by deleting and inserting, since the new text may belong elsewhere in the
  // list. With rows {0,1,2} and a change to the first game, the deletion gives {0,0,1}; an
  // insertion at the end returns 2 and the result is {2,0,1}. The stale first entry is harmless
  // because it is overwritten last.
  list->DeleteItem(r);
  LbShiftRowsFrom(m_gameRows, r, -1);
  const int32_t row =
      list->InsertItem(list->GetCount(), LobbyGameLine(m_games[size_t(i)].name, value1, players, m_gameInfo[size_t(i)]), 0);
  if (row >= 0) {
    LbShiftRowsFrom(m_gameRows, row, 1);
    m_gameRows[size_t(i)] = row;
  }
  return 1;
}

int CZNLobby::OnGameRemoved(const char16_t* name) {
  const int i = FindGame(LbW(name));
  if (i < 0) return 1;
  m_games.erase(m_games.begin() + i);
  m_gameInfo.erase(m_gameInfo.begin() + i);
  m_gameDescriptions.erase(m_gameDescriptions.begin() + i);
  m_gameNumbers.erase(m_gameNumbers.begin() + i);
  if (size_t(i) >= m_gameRows.size()) return 1;
  // The row number is saved before its entry is erased, as it is needed both to move the later
  // rows up and to delete the line. The numbers are adjusted even when another list is on display.
  const int32_t r = m_gameRows[size_t(i)];
  m_gameRows.erase(m_gameRows.begin() + i);
  LbShiftRowsFrom(m_gameRows, r, -1);
  CListBoxControl* list = m_pShownList == &m_games ? LbPageList(LOBBY_MAIN_LIST) : nullptr;
  if (list && r >= 0 && r < list->GetCount()) list->DeleteItem(r);
  return 1;
}

int CZNLobby::OnHostGameAccepted(int) {
  // The page is remembered because starting the session may replace it. The reference is dropped
  // just when it is still the same page; otherwise the newly set one would be lost.
  CInterfaceWindow* remembered = s_pLobbyPage.get();
  const int hosted = s_lobbyServices.hostGameSession ? s_lobbyServices.hostGameSession() : 0;
  if (!hosted) return 0;
  m_channelUsers.clear();
  // The refresh has to come before the pointer is reset, since RefreshLobbyList does nothing with
  // a null list. If the users were on display, this empties their rows.
  RefreshLobbyList();
  m_pShownList = nullptr;
  if (s_pLobbyPage.get() == remembered) s_pLobbyPage = UiRef<CInterfaceWindow>();
  LogWarning("lobby: hosting \"%s\"", m_currentGame.Name.ToNarrow().c_str());
  return hosted;
}

int CZNLobby::OnJoinGameResult(int code, uint32_t address, uint32_t, const char* text) {
  // The escaped name is for the chat lines; the lookup below uses the raw one.
  const CWString game = LbEsc(m_gameToJoin);
  switch (code) {
    case 0: {
      m_channelUsers.clear();
      RefreshLobbyList();
      m_pShownList = nullptr;
      const int i = m_gameList.Find(m_gameToJoin.c_str());
      if (i < 0) return 1;
      // An address sent with the answer wins over the one stored in the game list. The log prints
      // the lowest byte first.
      const uint32_t host = address ? address : m_gameList[i].HostAddress;
      const int joined = s_lobbyServices.joinGameSession ? s_lobbyServices.joinGameSession(host, text ? text : "") : 0;
      LogWarning("lobby: joining \"%s\" at %u.%u.%u.%u%s", m_gameToJoin.ToNarrow().c_str(), host & 0xFF,
                 (host >> 8) & 0xFF, (host >> 16) & 0xFF, host >> 24, joined ? "" : " failed");
      return 1;
    }
    case 1:
      AddLobbyChatLine(LbFormat("translateZNError_Game_sNotExist", game.c_str()), 0);
      return 1;
    case 2:
      AddLobbyChatLine(LbFormat("translateInvalidPasswordForGame_s", game.c_str()), 0);
      return 1;
    default:
      return 1;
  }
}

// ----------------------------------------------------------------------------- channels and users

int CZNLobby::OnChannelAdded(const char16_t* name, const char16_t* text) {
  m_channels.push_back(LobbyListEntry{LbW(name), 0});
  m_protectedChannels.Set(LbW(name), LbW(text));
  // A password remembered for an earlier channel of this name is forgotten, so it isn't tried on
  // the new one.
  m_channelPasswords.Remove(LbW(name));
  if (m_pShownList == &m_channels)
    if (CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST))
      return list->InsertItem(list->GetCount(), LbChannelRow(LbW(name)), 0) < 0 ? 0 : 1;
  return 1;
}

int CZNLobby::OnChannelRemoved(const char16_t* name) {
  for (size_t i = 0; i < m_channels.size(); ++i)
    if (LbSameText(m_channels[i].name, name)) {
      m_channels.erase(m_channels.begin() + long(i));
      m_protectedChannels.Remove(LbW(name));
      m_channelPasswords.Remove(LbW(name));
      break;
    }
  if (m_pShownList == &m_channels)
    if (CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST)) {
      // Channels have no stored row numbers, so the row is found by its text. This must be built
      // just as it was for the insertion.
      const int32_t row = list->FindStringExact(-1, LbChannelRow(LbW(name)));
      if (row >= 0) list->DeleteItem(row);
    }
  return 1;
}

int CZNLobby::OnUserEnteredChannel(const char16_t* nickname, const char16_t* origin, int32_t, const GUID& fingerprint) {
  // The value is 0 when the user's fingerprint equals the local one and 1 otherwise; LbUserRow
  // picks the row's format from it.
  const LobbyListEntry user{LbW(nickname), fingerprint == m_dataFingerprint ? 0 : 1};
  m_channelUsers.push_back(user);
  // A null origin means no notice, which is how the player's own entry is added quietly. Otherwise
  // the first character decides: an empty origin or one starting with #, $ or & is announced,
  // anything else is not.
  if (origin && s_pLobbyPage && !LbNoticesQuiet(*this)) {
    const char16_t c = *origin;
    if (c == 0 || c == u'#' || c == u'$' || c == u'&')
      AddLobbyChatLine(LbFormat("translateZNUser_sEnterChannel", LbEsc(user.name).c_str(), LbEsc(LbW(origin)).c_str()), 0);
  }
  if (m_pShownList == &m_channelUsers)
    if (CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST))
      return list->InsertItem(list->GetCount(), LbUserRow(user), 0) < 0 ? 0 : 1;
  return 1;
}

int CZNLobby::OnUserLeftChannel(const char16_t* nickname, const char16_t* destination) {
  const CWString name = LbW(nickname);
  for (size_t i = 0; i < m_channelUsers.size(); ++i)
    if (LbSameText(m_channelUsers[i].name, name)) {
      m_channelUsers.erase(m_channelUsers.begin() + long(i));
      break;
    }
  if (destination && s_pLobbyPage) {
    const char16_t c = *destination;
    // The first character tells the kind of destination and is cut from the name: "#Room" names
    // the channel "Room". An empty destination is kept as it is, so nothing is read past its end.
    const CWString rest = LbW(c ? destination + 1 : destination);
    CWString notice;
    if (c == 0) {
      if (!LbNoticesQuiet(*this)) notice = LbFormat("translateZNUser_sLeftChannel", LbEsc(name).c_str(), u"");
    } else if (c == u'#') {
      if (!LbNoticesQuiet(*this))
        notice = LbFormat("translateZNUser_sLeftChannelJoinChannel", LbEsc(name).c_str(), LbEsc(rest).c_str());
    } else if (c == u'$' || c == u'&') {
      // A move to a game that isn't in the list is announced even in a quiet channel; for a listed
      // game the quiet setting applies.
      if (FindGame(rest) < 0 || !LbNoticesQuiet(*this))
        notice = LbFormat("translateZNUser_sLeftChannelJoinGame", LbEsc(name).c_str(), LbEsc(rest).c_str());
    }
    if (!notice.IsEmpty()) AddLobbyChatLine(notice, 0);
  }
  if (m_pShownList == &m_channelUsers)
    if (CListBoxControl* list = LbPageList(LOBBY_MAIN_LIST)) {
      // The user's entry has already been erased, so its format is no longer known. The plain name
      // is tried first, then the form used for a nonzero value.
      int32_t row = list->FindStringExact(-1, LbEsc(name));
      if (row < 0) row = list->FindStringExact(-1, LbUserRow(LobbyListEntry{name, 1}));
      if (row >= 0) list->DeleteItem(row);
    }
  return 1;
}

int CZNLobby::OnChannelJoined(const char16_t* name, const char16_t* password) {
  // The password is kept under the channel's name once the join has succeeded.
  m_channelPasswords.Set(LbW(name), LbW(password));
  ChatLogBeginChannelSession(LbW(name));
  CWString notice;
  if (!LbNoticesQuiet(*this))
    notice = LbFormat("translateZNOwnerEnterChannel", LbEsc(GetCurrentProfile().nickname).c_str());
  if (!notice.IsEmpty()) AddLobbyChatLine(notice, 0);
  m_channelUsers.clear();
  if (CInterfaceWindow* page = s_pLobbyPage.get())
    if (page->GetControl(LOBBY_CAPTION))
      page->SetControlText(LOBBY_CAPTION,
                           LbFormat("translateZNServer_sChannel_s2", LbEsc(m_hostName).c_str(), LbEsc(m_channelName).c_str()));
  // The list is emptied first and the player's own entry is added afterwards through the same path
  // as any other user. Its null origin avoids a second notice beside the one above.
  if (m_pShownList == &m_channelUsers) RefreshLobbyList();
  return OnUserEnteredChannel(m_account.UserName.c_str(), nullptr, m_ownUserNumber, m_dataFingerprint);
}

// ----------------------------------------------------------------------------- connection answers

int QueueLobbyMessage(std::vector<ZNPendingMessage>& messages, int index, const char* key) {
  // An index equal to the size appends, a smaller one overwrites, and a larger one fills the gap
  // with default entries: index 4 in a queue of 2 makes it 5 long, with entries 2 and 3 left at
  // their defaults.
  if (index < 0) return 0;
  if (size_t(index) >= messages.size()) messages.resize(size_t(index) + 1);
  messages[size_t(index)] = ZNPendingMessage{FrontEndText(key), 0};
  return 1;
}

int CZNLobby::OnConnectFailed(int error) {
  // During a game no screen may be opened over it, so the link is just closed. ZNLobbyGameTick can
  // then try again.
  if (LbGameRunning()) {
    Disconnect();
    return 1;
  }
  LogWarning("lobby: connection failed (%d)", error);
  QueueLobbyMessage(m_pendingMessages, int(m_pendingMessages.size()), "translateConnectionFailed");
  OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
  return 1;
}

int CZNLobby::OnConnectionClosed(int error) {
  if (LbGameRunning()) {
    Disconnect();
    return 0;
  }
  LogWarning("lobby: connection lost (%d)", error);
  // A loss may be reported more than once before the player sees the queue, so an equal message
  // isn't added again.
  LbErasePendingDuplicateAndQueue(*this, "translateConnectionLost");
  OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
  return 1;
}

int CZNLobby::OnClientInfoRejected(int, const char16_t* text) {
  // Disconnecting comes before the test for a running game, because the refused connection is
  // closed in both cases.
  Disconnect();
  if (LbGameRunning()) return 1;
  // The service names a key; an unknown key is shown as it came.
  const CString key = ZNNarrowFull(text ? text : u"");
  const CWString shown = HasTranslation(key.c_str()) ? FrontEndText(key.c_str()) : LbEsc(key.ToWide());
  bool queued = false;
  for (const ZNPendingMessage& m : m_pendingMessages) queued = queued || LbSameText(m.text, shown);
  if (!queued) m_pendingMessages.push_back(ZNPendingMessage{shown, 0});
  LogWarning("lobby: client information refused");
  OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
  LbShowMessageBoxOverPage(shown);
  return 1;
}

namespace lobby_cpp {

// The refused login's text: a key and its argument; only a known key's
// translation is used as a format.
CWString LbLoginRefusalText(const CString& key, const CWString& argument) {
  // The known key's format receives the argument as text. For an unknown key the two parts are
  // joined without formatting, so percent signs in them stay as they are: "foo" and "Bob" give
  // "foo Bob".
  if (HasTranslation(key.c_str())) return LbFormat(key.c_str(), LbEsc(argument).c_str());
  std::u16string s(LbEsc(key.ToWide()).c_str());
  if (!argument.IsEmpty()) {
    s += u' ';
    s += LbEsc(argument).c_str();
  }
  return CWString(s.c_str());
}

}  // namespace lobby_cpp

int CZNLobby::OnLoginResult(int code, const char16_t* text) {
  // The lists are emptied for every answer, accepted or refused, and also when reconnecting from a
  // game, so nothing from an earlier login remains. m_pShownList may stay as it is, since it
  // points at the vectors and not into them.
  m_channelUsers.clear();
  m_games.clear();
  m_gameInfo.clear();
  m_gameDescriptions.clear();
  m_gameNumbers.clear();
  m_gameRows.clear();
  m_channels.clear();
  m_protectedChannels.Clear();
  m_channelPasswords.Clear();
  if (LbGameRunning()) {
    if (code) Disconnect();
    return 1;
  }
  if (code) {
    // The refusal consists of a key and an optional argument. The argument also serves as a name
    // to offer in the login form below.
    CString line = ZNNarrowFull(text ? text : u"");
    const CString key = NextLobbyToken(line, 0);
    const CWString argument = NextLobbyToken(line, 0).ToWide();
    const CWString message = LbLoginRefusalText(key, argument);
    LogWarning("lobby: login refused (%s)", key.c_str());
    OpenScreen(SCREEN_LOBBY_LOGIN, -1, 0, -1);
    // The page is fetched after OpenScreen so that the controls come from the page now set, not
    // from the one it replaced.
    CInterfaceWindow* page = s_pLobbyPage.get();
    // A refused new account that comes with a name turns the form back to an existing account: the
    // name is filled in and the controls for new accounts are disabled.
    if (!argument.IsEmpty() && page && page->GetControl(LOBBY_LOGIN_NEW_ACCOUNT) && page->GetControl(LOBBY_LOGIN_NEW_ACCOUNT)->IsChecked()) {
      page->GetControl(LOBBY_LOGIN_NEW_ACCOUNT)->SetCheck(0);
      if (page->GetControl(LOBBY_LOGIN_EXISTING_ACCOUNT)) page->GetControl(LOBBY_LOGIN_EXISTING_ACCOUNT)->SetCheck(1);
      if (page->GetControl(LOBBY_LOGIN_NAME)) page->SetControlText(LOBBY_LOGIN_NAME, argument);
      for (int32_t id : kLobbyNewAccountControls)
        if (CInterfaceControl* c = page->GetControl(id)) c->Enable(0);
    }
    // The box needs a nickname in the profile. The first refusal without an argument stays silent;
    // a later one, or one with an argument, is shown.
    if (!GetCurrentProfile().nickname.IsEmpty() && (!m_firstLoginAnswer || !argument.IsEmpty()))
      LbShowMessageBoxOverPage(message);
    m_firstLoginAnswer = 0;
    return 1;
  }
  m_firstLoginAnswer = 0;
  LogWarning("lobby: logged in as \"%s\"", m_account.UserName.ToNarrow().c_str());
  OnUserEnteredChannel(m_account.UserName.c_str(), nullptr, m_ownUserNumber, m_dataFingerprint);
  // The answer arrives in OnPlayerDataReceived, which checks it against this same name and tag.
  GetPlayerData(ZNPlayerDataName(m_account.UserName).c_str(), ZNLobbyVersionTag);
  // The details are read from the page's controls, so they are sent before the main screen is
  // opened in its place.
  if (s_bNewAccountRequested && s_pLobbyPage) {
    CInterfaceControl* email = s_pLobbyPage->GetControl(LOBBY_EMAIL);
    if (email && !(email->GetState() & CSTATE_DISABLED)) SendUserInfoUpdate(this, s_pLobbyPage.get());
  }
  OpenScreen(SCREEN_LOBBY_MAIN, -1, 0, -1);
  return 1;
}
