// The lobby's pages (server list, connecting, login, main page) and its
// dialogs (create and join a game or a channel, the ladder, user
// information).
#include <algorithm>
#include <cstdlib>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_sample.h"
#include "engine/Misc/language.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/registry.h"
#include "frontend/lobby.h"
#include "frontend/main_menu.h"
#include "frontend/network_messages.h"
#include "frontend/player_profile.h"
#include "frontend/screen_manager.h"
#include "online/zn_text.h"
#include "platform/input/vkey.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/edit.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/screen_registry.h"
#include "ui/window.h"

namespace lobby_pages_cpp {

// The main page's pictures use three consecutive ids: the logo at 2613 and the banners at
// LpkBanner1 + i, so 2614 and 2615. Closing the page walks 2613 to LpkBanner1 + 1 to drop the
// pictures, so a third banner or a moved id means changing that loop too.
constexpr int32_t LpkLogo = 2613, LpkBanner1 = 2614, LpkBarStyle = 33;
constexpr const char* LpkLogoFile = "Interface\\ZendarNet.bmp";

// Local control ids for the pages and dialogs below. The server page and the name dialogs both use
// 1156, and the dialogs' password field shares 1205 with the user information window's status. An
// id therefore has meaning only together with the window it is looked up in.
enum : int32_t {
  LpkServerList = 1051, LpkServerName = 1156, LpkServerAddress = 1157, LpkServerAdd = 1018, LpkServerDelete = 133,
  LpkServerConnect = 1429, LpkConnectingLabel = 1387,
  LpkNewChannel = 2611, LpkNewGame = 2609, LpkLadder = 2607, LpkMonthLadder = 2606, LpkWeekLadder = 2608,
  LpkDialogName = 1156, LpkDialogPassword = 1205, LpkDialogNameLabel = 1430, LpkDialogPasswordLabel = 1431,
  LpkDialogTitle = 1006,
  LpkLadderTitle = 1420, LpkLadderHeader = 1439, LpkLadderTableId = 1438,
};

// Moves a start and an end index inwards over blanks and copies what lies between. For "  Bob "
// they stop at 2 and 5, which gives "Bob". A text of blanks only ends with both indices equal and
// comes back empty, and that is how callers refuse such names.
CWString LpTrimmed(const CWString& text) {
  std::u16string s(text.c_str());
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return CWString(s.substr(a, b - a).c_str());
}

// Cuts a translated text at each semicolon, so "A;B;C" gives three rows. Empty parts are kept and
// the result has at least one entry. Callers use the row number as a code (mode, gender, period),
// so a translation must keep the number and order of its parts.
std::vector<CWString> LpSplitTranslation(const char* key) {
  std::vector<CWString> parts;
  std::u16string s(FrontEndText(key).c_str());
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(u';', from);
    parts.push_back(CWString(s.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from).c_str()));
    if (at == std::u16string::npos) break;
    from = at + 1;
  }
  return parts;
}

// The cast yields null both for a missing control and for one of another type, so callers need a
// single null test.
CListBoxControl* LpListOf(CInterfaceWindow* w, int32_t id) { return dynamic_cast<CListBoxControl*>(w->GetControl(id)); }
CComboBoxControl* LpComboOf(CInterfaceWindow* w, int32_t id) {
  return dynamic_cast<CComboBoxControl*>(w->GetControl(id));
}
// A template without the control reads as an empty text, the same as an empty field.
CWString LpTextOf(CInterfaceWindow* w, int32_t id) {
  CWString text;
  if (w->GetControl(id)) w->GetControlText(id, &text);
  return text;
}
void LpSetTextOf(CInterfaceWindow* w, int32_t id, const CWString& text) {
  if (w->GetControl(id)) w->SetControlText(id, text);
}
void LpEnableId(CInterfaceWindow* w, int32_t id, int32_t on) {
  if (CInterfaceControl* c = w->GetControl(id)) c->Enable(on);
}
void LpCheckId(CInterfaceWindow* w, int32_t id, int32_t on) {
  if (CInterfaceControl* c = w->GetControl(id)) c->SetCheck(on);
}
void LpLimit(CInterfaceWindow* w, int32_t id, int32_t chars) {
  if (auto* edit = dynamic_cast<CEditControl*>(w->GetControl(id))) edit->SetLimit(chars);
}
void LpFocus(CInterfaceWindow* w, int32_t id) {
  if (CInterfaceControl* c = w->GetControl(id)) c->Focus(0);
}
// Returns -1 for a missing, disabled or hidden combo box and for a list whose selection mode is
// not 0, as well as for whatever the list itself reports. Callers treat a negative result as no
// choice.
int32_t LpComboSelection(CInterfaceWindow* w, int32_t id) {
  CComboBoxControl* c = LpComboOf(w, id);
  if (!c || !c->GetList() || (c->GetState() & (CSTATE_DISABLED | CSTATE_HIDDEN))) return -1;
  if (c->GetList()->SelectionMode() != 0) return -1;
  return c->GetList()->GetSelectedIndex();
}
// Replaces the rows instead of adding to them, so filling the same combo box twice does not double
// its entries. The selection has to be set again by the caller afterwards.
void LpFillComboOf(CInterfaceWindow* w, int32_t id, const std::vector<CWString>& rows) {
  CComboBoxControl* c = LpComboOf(w, id);
  if (!c) return;
  ResetComboBox(c);
  if (c->GetList()) c->GetList()->AddStrings(rows);
}

// Builds a dialog from its template and opens it with the given callback. The parameter reaches
// the callback as lParam of WMSG_OPEN, so anything it points to must still exist then. A missing
// template is only logged. The Release gives up the reference from new on both paths.
void LpOpenModal(int32_t templateId, InterfaceCallback callback, intptr_t parameter) {
  auto* w = new CInterfaceWindow;
  if (w->CreateFromTemplate(templateId, 1, 1)) w->Open(callback, parameter, 1, 0);
  else LogWarning("lobby: no dialog template %d", templateId);
  w->Release();
}

// --- server page ---------------------------------------------------------------------

int32_t Lps_bConnectStarted = 0;

// The control is emptied here because LoadLobbyServerList only appends rows. The entries come from
// the registry, not from the lobby's present list, so a change in memory must be saved before this
// call or it is lost.
void LpReloadServers(CInterfaceWindow* page) {
  CListBoxControl* list = LpListOf(page, LpkServerList);
  if (list) list->ResetContent();
  LoadLobbyServerList(GetLobby(), list);
}

// Lays out 16 zero bytes, the language text's length as four bytes with the lowest first, the text
// without a terminator, and 8 zero bytes. A text of 3 bytes gives the length bytes 3, 0, 0, 0 and
// a block of 31 bytes.
std::vector<uint8_t> LpClientInfoBlock() {
  const CString language = FrontEndText("translateLanguageVersion").ToNarrow();
  std::vector<uint8_t> block(16, 0);
  const uint32_t n = uint32_t(language.GetLength());
  for (int i = 0; i < 4; ++i) block.push_back(uint8_t(n >> (8 * i)));
  block.insert(block.end(), language.c_str(), language.c_str() + n);
  block.insert(block.end(), 8, 0);
  return block;
}

// Starts a connection to the selected server with the current profile's nickname and password,
// then shows the connecting page. The row number indexes m_serverList directly, which works
// because LoadLobbyServerList inserts one row per entry in the same order; sorting the control
// would break this.
void LpConnectToSelected(CInterfaceWindow* page) {
  CZNLobby* lobby = GetLobby();
  CListBoxControl* list = LpListOf(page, LpkServerList);
  const int32_t row = list ? list->GetSelectedIndex() : -1;
  if (!lobby || row < 0 || size_t(row) >= lobby->m_serverList.size()) return;
  const std::vector<uint8_t> block = LpClientInfoBlock();
  ApplyOnlineProgramGuids(lobby);
  lobby->CreateSocketWindow(block.data(), uint32_t(block.size()), nullptr);
  // Must be set before OpenScreen: when the server page closes it would otherwise shut down the
  // lobby that is now connecting.
  Lps_bConnectStarted = 1;
  CRegistryKeyPair network("Network");
  // The port falls back to 17171 when neither registry key exists or the value is not stored.
  uint32_t port = 17171;
  if (network.UserKey() || network.MachineKey()) port = network.ReadDword("ZendarNet_ServerPort", 17171);
  const PlayerProfile& profile = GetCurrentProfile();
  // A copy, so the address passed to Connect stays valid even if the server list is changed or
  // reloaded meanwhile.
  const ZNServerEntry entry = lobby->m_serverList[size_t(row)];
  LogWarning("lobby: connecting to \"%s\" port %u", entry.address.ToNarrow().c_str(), port);
  lobby->Connect(entry.address.c_str(), uint16_t(port), profile.nickname.c_str(), profile.onlinePassword.c_str(), 0);
  OpenScreen(SCREEN_LOBBY_CONNECTING, -1, 0, -1);
}

// The server list page. It creates the lobby if there is none, edits the stored list, and shows
// the messages the lobby has queued. The lobby outlives the page only when a connection was
// started or messages still wait.
class CLobbyServerPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN:
        // The flag is shared by successive openings of the page. Without this reset an earlier
        // connection attempt would keep the lobby alive when the page is later left through Back.
        Lps_bConnectStarted = 0;
        if (!GetControl(LpkServerList)) return 0;
        if (!GetLobby()) CreateLobby();
        LpReloadServers(this);
        for (int32_t e : {LpkServerAddress, LpkServerName})
          if (CInterfaceControl* c = GetControl(e)) c->SetSpecialState(1);
        return 1;
      case WMSG_COMMAND:
        if (id == LpkServerAdd) {
          if (AddLobbyServer(GetLobby(), LpTextOf(this, LpkServerName), LpTextOf(this, LpkServerAddress))) {
            // Saving comes before reloading because the reload reads the registry; in the other
            // order the new server would vanish from both the lobby and the control.
            SaveLobbyServerList(GetLobby());
            LpReloadServers(this);
            LpSetTextOf(this, LpkServerName, CWString());
            LpSetTextOf(this, LpkServerAddress, CWString());
          } else {
            ShowFrontEndMessage("translateSelectBNServerEmpty");
          }
          return 1;
        }
        if (id == LpkServerDelete) {
          CZNLobby* lobby = GetLobby();
          CListBoxControl* list = LpListOf(this, LpkServerList);
          const int32_t row = list ? list->GetSelectedIndex() : -1;
          // The row is checked against the lobby's list as well, since it is used as an index into
          // that vector and not only into the control.
          if (lobby && row >= 0 && size_t(row) < lobby->m_serverList.size()) {
            lobby->m_serverList.erase(lobby->m_serverList.begin() + row);
            SaveLobbyServerList(lobby);
            LpReloadServers(this);
          }
          return 1;
        }
        if (id == LpkServerConnect) {
          LpConnectToSelected(this);
          return 1;
        }
        if (id == CONTROL_BACK) {
          OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, -1);
          return 1;
        }
        break;
      case WMSG_LBUTTONDBLCLK:
        if (id == LpkServerList) LpConnectToSelected(this);
        break;
      case WMSG_TIMER:
        // The queue is copied and emptied before the first box opens. A message queued while boxes
        // are being shown then neither disturbs the loop nor is cleared unseen, and a later timer
        // tick does not show the same ones again.
        if (CZNLobby* lobby = GetLobby(); lobby && !lobby->m_pendingMessages.empty()) {
          const std::vector<ZNPendingMessage> shown = lobby->m_pendingMessages;
          lobby->m_pendingMessages.clear();
          for (const ZNPendingMessage& m : shown) {
            LogWarning("lobby: message \"%s\"", m.text.ToNarrow().c_str());
            ShowMessageBox(m.text, MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
          }
        }
        break;
      case WMSG_CLOSED: {
        CZNLobby* lobby = GetLobby();
        if (lobby) SaveLobbyServerList(lobby);
        // With messages still queued the lobby is kept, because they are stored in it and would go
        // with it; the page's timer can show them when it is open again.
        if (lobby && !Lps_bConnectStarted && lobby->m_pendingMessages.empty()) ShutdownLobby();
        break;
      }
      case WMSG_KEYUP:
        // Tab switches between the name and address fields. If neither has the focus nothing
        // moves, but the key still counts as handled.
        if (lParam == VKEY_TAB) {
          CInterfaceControl* name = GetControl(LpkServerName);
          CInterfaceControl* address = GetControl(LpkServerAddress);
          if (name && name->IsFocusChild()) LpFocus(this, LpkServerAddress);
          else if (address && address->IsFocusChild()) LpFocus(this, LpkServerName);
          return 0;
        }
        break;
      case EDIT_NOTIFY_CHAR:
        // Swallows the tab character (9) so that it is not typed into the field; the focus itself
        // moves on the key release above.
        if (lParam == 9) return 0;
        break;
      default:
        break;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }
};

// Shown while the connection is being made. It only registers itself as the lobby's current page
// and offers Back; the outcome arrives through the lobby's callbacks, not through this class.
class CLobbyConnectingPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WMSG_OPEN) {
      SetLobbyPage(this);
      LpSetTextOf(this, LpkConnectingLabel, FrontEndText("translateZNConnectingToServer"));
      return 1;
    }
    if (message == WMSG_CLOSED) {
      // The check matters because the next page may already have registered itself by the time
      // this one closes; clearing unconditionally would then wipe out the newer page. The login
      // and main pages do the same.
      if (GetLobbyPage() == this) SetLobbyPage(nullptr);
      return 1;
    }
    if (message == WMSG_COMMAND && int32_t(wParam) == CONTROL_BACK) {
      // Back cancels the attempt but keeps the lobby object. Its queued messages are dropped, so
      // the server page does not open boxes about a connection the player has given up.
      if (CZNLobby* lobby = GetLobby()) {
        lobby->Disconnect();
        lobby->m_pendingMessages.clear();
      }
      OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
      return 0;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }
};

// --- login page ------------------------------------------------------------------------

const int32_t LpkLoginTabOrder[] = {LOBBY_LOGIN_NAME, LOBBY_LOGIN_PASSWORD, LOBBY_LOGIN_RETYPE, LOBBY_EMAIL, LOBBY_LOCATION, LOBBY_AGE, LOBBY_DESCRIPTION};

// Login and account creation on one page. Two check boxes act as a pair of radio buttons, and the
// handler itself keeps exactly one of them checked. The new account box decides in Login which
// request is sent, and the fields that only a new account needs follow it.
class CLobbyLoginPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN: {
        SetLobbyPage(this);
        s_bNewAccountRequested = 0;
        LpFillComboOf(this, LOBBY_GENDER, LpSplitTranslation("translateZNM_F"));
        for (int32_t e : LpkLoginTabOrder)
          if (CInterfaceControl* c = GetControl(e)) c->SetSpecialState(1);
        const std::pair<int32_t, int32_t> limits[] = {{LOBBY_LOGIN_NAME, 19}, {LOBBY_LOGIN_PASSWORD, 19}, {LOBBY_LOGIN_RETYPE, 19}, {LOBBY_EMAIL, 49},
                                                      {LOBBY_LOCATION, 49}, {LOBBY_AGE, 2},  {LOBBY_DESCRIPTION, 255}};
        for (const auto& [e, chars] : limits) LpLimit(this, e, chars);
        // No stored nickname means the player has not logged in from this profile, so the page
        // starts with a new account; otherwise it starts with the existing account and fills in
        // the nickname.
        const bool fresh = GetCurrentProfile().nickname.IsEmpty();
        LpCheckId(this, LOBBY_LOGIN_NEW_ACCOUNT, fresh);
        LpCheckId(this, LOBBY_LOGIN_EXISTING_ACCOUNT, !fresh);
        if (!fresh) LpSetTextOf(this, LOBBY_LOGIN_NAME, GetCurrentProfile().nickname);
        EnableNewAccount(fresh);
        return CScreen::HandleMessage(message, wParam, lParam);
      }
      case WMSG_COMMAND:
        if (id == LOBBY_LOGIN_NEW_ACCOUNT) {
          LpCheckId(this, LOBBY_LOGIN_NEW_ACCOUNT, 1);
          LpCheckId(this, LOBBY_LOGIN_EXISTING_ACCOUNT, 0);
          // The stored nickname belongs to an existing account, so choosing a new one empties the
          // name and both password fields. Switching back restores the nickname but leaves the
          // password to be typed.
          for (int32_t e : {LOBBY_LOGIN_NAME, LOBBY_LOGIN_PASSWORD, LOBBY_LOGIN_RETYPE}) LpSetTextOf(this, e, CWString());
          EnableNewAccount(1);
          return 1;
        }
        if (id == LOBBY_LOGIN_EXISTING_ACCOUNT) {
          LpCheckId(this, LOBBY_LOGIN_EXISTING_ACCOUNT, 1);
          LpCheckId(this, LOBBY_LOGIN_NEW_ACCOUNT, 0);
          LpSetTextOf(this, LOBBY_LOGIN_NAME, GetCurrentProfile().nickname);
          LpSetTextOf(this, LOBBY_LOGIN_PASSWORD, CWString());
          EnableNewAccount(0);
          return 1;
        }
        if (id == LOBBY_LOGIN_BUTTON) {
          Login();
          return 1;
        }
        if (id == CONTROL_BACK) {
          if (CZNLobby* lobby = GetLobby()) lobby->Disconnect();
          OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
          return 0;
        }
        break;
      case WMSG_KEYUP:
        if (lParam == VKEY_TAB) {
          // Finds the field with the focus and moves to the next one modulo the array's length:
          // from LOBBY_DESCRIPTION, index 6 of 7, it goes to (6 + 1) % 7 = 0, the name. The loop
          // must stop after moving, or the newly focused field would be found next and passed over
          // in turn.
          const int n = int(std::size(LpkLoginTabOrder));
          for (int i = 0; i < n; ++i)
            if (CInterfaceControl* c = GetControl(LpkLoginTabOrder[i]); c && c->IsFocusChild()) {
              LpFocus(this, LpkLoginTabOrder[(i + 1) % n]);
              break;
            }
          return 0;
        }
        break;
      case EDIT_NOTIFY_CHAR:
        if (lParam == 9) return 0;
        // Applies only while the name field has the focus; the other fields accept both
        // characters. Returning 0 without calling the base class is what rejects the character,
        // and the sound is optional.
        if ((lParam == '"' || lParam == '<') && GetControl(LOBBY_LOGIN_NAME) && GetControl(LOBBY_LOGIN_NAME)->IsFocusChild()) {
          // Nicknames never hold these two characters.
          if (CSoundSample* beep = GetSoundSample("Interface\\ErrorBeep.wav", 0, 0)) {
            PlayUISound(beep);
            beep->Release();
          }
          return 0;
        }
        break;
      case WMSG_CLOSED:
        if (GetLobbyPage() == this) SetLobbyPage(nullptr);
        break;
      default:
        break;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }

 private:
  void EnableNewAccount(int32_t on) {
    for (int32_t e : kLobbyNewAccountControls) LpEnableId(this, e, on);
  }

  // Sends either a create or a login request, depending on the new account box, and returns before
  // the answer is known. An empty name or two different passwords end it without sending anything
  // and leave the button enabled for another try.
  void Login() {
    CZNLobby* lobby = GetLobby();
    if (!lobby) return;
    // A name of blanks is refused after trimming.
    const CWString name = LpTrimmed(LpTextOf(this, LOBBY_LOGIN_NAME));
    const CWString password = LpTextOf(this, LOBBY_LOGIN_PASSWORD);
    if (name.IsEmpty()) return;
    const CInterfaceControl* fresh = GetControl(LOBBY_LOGIN_NEW_ACCOUNT);
    if (fresh && fresh->IsChecked()) {
      // The passwords are compared exactly, letter case and blanks included. On a mismatch both
      // fields are emptied, because the player cannot tell which one was mistyped.
      if (std::u16string(password.c_str()) != std::u16string(LpTextOf(this, LOBBY_LOGIN_RETYPE).c_str())) {
        LpSetTextOf(this, LOBBY_LOGIN_PASSWORD, CWString());
        LpSetTextOf(this, LOBBY_LOGIN_RETYPE, CWString());
        LpFocus(this, LOBBY_LOGIN_PASSWORD);
        return;
      }
      s_bNewAccountRequested = 1;
      lobby->SendCreate(name.c_str(), password.c_str(), u"", 0xFFFFFFFFu, u"", 255, 255, u"");
    } else {
      lobby->SendLogin(name.c_str(), password.c_str());
    }
    // The profile takes the name and password as soon as the request is sent, on both paths and
    // before the service has accepted them.
    SetProfileNicknameAndPassword(name, password, 1);
    // Prevents a second request while the first is unanswered. Nothing in this class enables the
    // button again, so after a refusal that has to come from whoever handles the answer.
    LpEnableId(this, LOBBY_LOGIN_BUTTON, 0);
  }
};

// --- dialogs -----------------------------------------------------------------------------

// Button 1 of the shared name and password dialogs: the name without its
// markup and the password as typed.
bool LpReadNameAndPassword(CInterfaceWindow* w, CWString* name, CWString* password) {
  *name = LpTextOf(w, LpkDialogName);
  // The name is cleaned before the emptiness test below, so a name made of markup alone is refused
  // like an empty one. The password is left untouched, as any change to it would make it a
  // different password.
  StripMarkup(name);
  *password = LpTextOf(w, LpkDialogPassword);
  return !name->IsEmpty();
}

// Handles the keys the name dialogs share: Cancel, Escape, Tab and Enter. A result of -1 means the
// message was not handled and the caller passes it to the default callback; 0 and 1 are final
// answers. Callers therefore test for r >= 0 and not for non-zero.
int32_t LpNamePasswordKeys(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam, bool tab) {
  const int32_t id = int32_t(wParam);
  if (message == WMSG_COMMAND && id == CONTROL_CANCEL) {
    w->Close();
    return 1;
  }
  if (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_ESCAPE) {
    w->Close();
    return 1;
  }
  // Here Tab is handled as a typed character, unlike on the pages, so moving the focus and
  // swallowing the character happen in one step. The channel dialogs pass tab as false and leave
  // the character to the default callback.
  if (tab && message == EDIT_NOTIFY_CHAR && lParam == 9) {
    if (id == LpkDialogName) LpFocus(w, LpkDialogPassword);
    else if (id == LpkDialogPassword) LpFocus(w, LpkDialogName);
    return 0;
  }
  if (message == EDIT_NOTIFY_ENTER && (id == LpkDialogName || id == LpkDialogPassword) && lParam == 1) {
    // Enter is sent back through the dialog as an OK command, so the dialog's own callback runs
    // the same checks as for a click on the button.
    w->HandleMessage(WMSG_COMMAND, CONTROL_OK, 0);
    return 0;
  }
  return -1;
}

// Labels a dialog from translation keys. The game dialogs share one template, so the wording of
// the OK button is what tells creating from joining.
void LpSetDialogTexts(CInterfaceWindow* w, const char* name, const char* password, const char* ok, const char* cancel) {
  LpSetTextOf(w, LpkDialogNameLabel, FrontEndText(name));
  LpSetTextOf(w, LpkDialogPasswordLabel, FrontEndText(password));
  LpSetTextOf(w, CONTROL_OK, FrontEndText(ok));
  LpSetTextOf(w, CONTROL_CANCEL, FrontEndText(cancel));
  for (int32_t e : {LpkDialogName, LpkDialogPassword})
    if (CInterfaceControl* c = w->GetControl(e)) c->SetSpecialState(1);
}

// Announces a new game under the typed name. The dialog closes only once the announcement has been
// made; with an empty name it stays open.
int32_t LpCreateGameDialogProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) {
    LpSetDialogTexts(w, "translateCreateOrJoinGameGameTitle", "translateCreateOrJoinGamePasswdTitle",
                   "translateCreateOrJoinGameButtonCreate", "translateCreateOrJoinGameButtonCancel");
    LpLimit(w, LpkDialogName, 20);
    LpLimit(w, LpkDialogPassword, 20);
    return 1;
  }
  if (message == WMSG_COMMAND && wParam == CONTROL_OK) {
    CWString name, password;
    if (LpReadNameAndPassword(w, &name, &password) && GetLobby()) {
      GetLobby()->AnnounceGame(name.c_str(), password.c_str(), GUID{});
      w->Close();
    }
    return 1;
  }
  const int32_t r = LpNamePasswordKeys(w, message, wParam, lParam, true);
  return r >= 0 ? r : InterfaceDefaultCallback(w, message, wParam, lParam);
}

// Opens with the name of the double-clicked game from m_gameToJoin filled in, so usually just the
// password is left to type. Unlike the create dialog it also reports a refused request.
int32_t LpJoinGameDialogProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) {
    LpSetDialogTexts(w, "translateCreateOrJoinGameGameTitle", "translateCreateOrJoinGamePasswdTitle",
                   "translateCreateOrJoinGameButtonJoin", "translateCreateOrJoinGameButtonCancel");
    if (GetLobby()) LpSetTextOf(w, LpkDialogName, GetLobby()->m_gameToJoin);
    return 1;
  }
  if (message == WMSG_COMMAND && wParam == CONTROL_OK) {
    CWString name, password;
    CZNLobby* lobby = GetLobby();
    if (!LpReadNameAndPassword(w, &name, &password) || !lobby) return 1;
    // A request refused on the spot becomes a chat line, and the dialog closes either way. The
    // name is escaped because the line is shown as rich text.
    if (!lobby->RequestJoinGame(name.c_str(), password.c_str(), GUID{}))
      AddLobbyChatLine(FormatTranslated("translateInvalidPasswordForGame_s", EscapeRichText(name).c_str()), 0);
    w->Close();
    return 1;
  }
  const int32_t r = LpNamePasswordKeys(w, message, wParam, lParam, true);
  return r >= 0 ? r : InterfaceDefaultCallback(w, message, wParam, lParam);
}

// Everything the two channel dialogs have in common once they are open. Creating and joining send
// the same SendJoin request, so the dialogs differ only in their texts and in what they fill in.
int32_t LpChannelDialogCommon(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_COMMAND && wParam == CONTROL_OK) {
    CWString name, password;
    if (LpReadNameAndPassword(w, &name, &password) && GetLobby()) {
      GetLobby()->SendJoin(name.c_str(), password.c_str());
      w->Close();
    }
    return 1;
  }
  const int32_t r = LpNamePasswordKeys(w, message, wParam, lParam, false);
  return r >= 0 ? r : InterfaceDefaultCallback(w, message, wParam, lParam);
}

int32_t LpCreateChannelDialogProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) {
    LpSetDialogTexts(w, "translateCreateChannelTitle", "translateJoinChannelPasswdTitle",
                   "translateCreateChannelButtonCreate", "translateCreateChannelButtonCancel");
    LpLimit(w, LpkDialogName, 30);
    return 1;
  }
  return LpChannelDialogCommon(w, message, wParam, lParam);
}

int32_t LpJoinChannelDialogProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) {
    LpSetDialogTexts(w, "translateJoinChannelLabel", "translateJoinChannelPasswdTitle",
                   "translateCreateChannelButtonJoin", "translateCreateChannelButtonCancel");
    LpSetTextOf(w, LpkDialogTitle, FrontEndText("translateJoinChannelTitle"));
    LpLimit(w, LpkDialogName, 30);
    // lParam is the pointer given to LpOpenModal, here to the channel's name, or 0 for none. With
    // the name already filled in, the focus goes straight to the password.
    if (lParam) LpSetTextOf(w, LpkDialogName, *reinterpret_cast<const CWString*>(lParam));
    LpFocus(w, LpkDialogPassword);
    return 1;
  }
  return LpChannelDialogCommon(w, message, wParam, lParam);
}

// Fills the window once, on opening, from the rows the lobby holds at that moment. A ladder
// received later does not change an open window.
int32_t LpLadderWindowProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN && GetLobby()) {
    LpSetTextOf(w, LpkLadderTitle, LadderTitle(GetLobby()->m_ladderKind));
    LpSetTextOf(w, LpkLadderHeader, LadderHeader());
    LpSetTextOf(w, LpkLadderTableId, LadderTable(*GetLobby()));
  }
  if ((message == WMSG_COMMAND && int32_t(wParam) == CONTROL_CLOSE) || (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_ESCAPE))
    w->Close();
  return InterfaceDefaultCallback(w, message, wParam, lParam);
}

// --- user information --------------------------------------------------------------------

CWString LpCodePageRoundTrip(const CWString& text) { return text.ToNarrow().ToWide(); }

// Fills the window from the lobby's m_userInfo. Editing depends on whether the record is the
// player's own, decided by an exact, case-sensitive comparison with the account name. For another
// user the personal text fields are disabled.
void LpFillUserInfoWindow(CZNLobby* lobby, CInterfaceWindow* w) {
  const ZNUserInfo& info = lobby->m_userInfo;
  const bool own = std::u16string(info.Name.c_str()) == std::u16string(lobby->m_account.UserName.c_str());
  if (own) {
    LpEnableId(w, LOBBY_USER_UPDATE, 1);
    LpEnableId(w, LOBBY_AGE, 1);
    LpEnableId(w, LOBBY_GENDER, 1);
  } else {
    for (int32_t e : {LOBBY_EMAIL, LOBBY_DESCRIPTION, LOBBY_AGE, LOBBY_LOCATION}) LpEnableId(w, e, 0);
  }
  LpLimit(w, LOBBY_AGE, 3);
  LpFillComboOf(w, LOBBY_GENDER, LpSplitTranslation("translateZNM_F"));
  LpSetTextOf(w, LOBBY_USER_NAME, LpCodePageRoundTrip(info.Name));
  LpSetTextOf(w, LOBBY_USER_STATUS, LpCodePageRoundTrip(info.Place));
  LpSetTextOf(w, LOBBY_EMAIL, LpCodePageRoundTrip(info.Email));
  LpSetTextOf(w, LOBBY_LOCATION, LpCodePageRoundTrip(info.Location));
  LpSetTextOf(w, LOBBY_DESCRIPTION, LpCodePageRoundTrip(info.Description));
  // An age or gender of 255 means not given, and the field stays empty. A gender beyond the listed
  // choices is ignored as well, since it comes from the service.
  if (info.Age != 255) LpSetTextOf(w, LOBBY_AGE, FormatWide(u"%d", int32_t(info.Age)));
  if (info.Gender != 255)
    if (CComboBoxControl* c = LpComboOf(w, LOBBY_GENDER); c && c->GetList() && info.Gender < c->GetList()->GetCount())
      c->SetCurSel(info.Gender);
  LpEnableId(w, LOBBY_USER_CLOSE, 1);
  // One row is made for each game kind, with an empty text for an unknown number. Leaving such a
  // kind out would shift the later rows, and ShowUserInfoStatistics uses the row number to find
  // the figures.
  std::vector<CWString> kinds;
  for (int32_t k : info.GameKinds)
    kinds.push_back(k >= 0 && size_t(k) < lobby->m_gameKindNames.size() ? EscapeRichText(lobby->m_gameKindNames[size_t(k)])
                                                                       : CWString());
  LpFillComboOf(w, LOBBY_USER_GAME_KIND, kinds);
  // The service's shown kind is taken only when it names a listed entry.
  if (info.ShownGameKind >= 0 && size_t(info.ShownGameKind) < kinds.size())
    LpComboOf(w, LOBBY_USER_GAME_KIND)->SetCurSel(info.ShownGameKind);
  if (!kinds.empty()) {
    LpComboOf(w, LOBBY_USER_GAME_KIND)->SetCurSel(0);
    LpFillComboOf(w, LOBBY_USER_PERIOD, LpSplitTranslation("translateZNStatisticAllWeekMonthPrevWeekPrevMonth"));
    if (CComboBoxControl* c = LpComboOf(w, LOBBY_USER_PERIOD)) c->SetCurSel(0);
    // Reads the selection of both combo boxes, so it must come after both are filled and set;
    // without a selected period it would return without writing anything.
    ShowUserInfoStatistics(lobby, w);
  } else {
    for (int32_t e : {LOBBY_USER_LAST_PLAYED, LOBBY_USER_VICTORIES, LOBBY_USER_DEFEATS, LOBBY_USER_DISCONNECTS, LOBBY_USER_POSITION, LOBBY_USER_RANKS}) LpSetTextOf(w, e, FrontEndText("translateZNNoStatistic"));
  }
}

int32_t LpUserInfoWindowProc(CInterfaceWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  CZNLobby* lobby = GetLobby();
  if (message == WMSG_OPEN) {
    if (lobby) LpFillUserInfoWindow(lobby, w);
    return 1;
  }
  if ((message == WMSG_COMMAND && int32_t(wParam) == LOBBY_USER_CLOSE) || (message == WMSG_KEYUP && lParam == 27)) {
    // Clears the record along with the window. ShowUserInfoStatistics checks its indexes against
    // the record's lists, so a late selection message finds them empty rather than reading past
    // them.
    if (lobby) lobby->m_userInfo = ZNUserInfo();
    w->Close();
  } else if (message == WMSG_COMMAND && int32_t(wParam) == LOBBY_USER_UPDATE) {
    if (lobby) SendUserInfoUpdate(lobby, w);
  } else if (message == WMSG_COMBO_SELECTION && (int32_t(wParam) == LOBBY_USER_GAME_KIND || int32_t(wParam) == LOBBY_USER_PERIOD)) {
    // A change of either the kind or the period rewrites all the figures, as each one depends on
    // both.
    if (lobby) ShowUserInfoStatistics(lobby, w);
  }
  return InterfaceDefaultCallback(w, message, wParam, lParam);
}

// --- main page ---------------------------------------------------------------------------

class CLobbyMainPage : public CScreen {
 public:
  // Dispatches the main page's messages. What the main list shows is held in the lobby's
  // m_pShownList, which points at one of the lobby's own vectors; the selection and double-click
  // handlers compare that pointer to learn whether a row is a user, a channel or a game.
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    CZNLobby* lobby = GetLobby();
    switch (message) {
      case WMSG_OPEN: {
        if (NetSession.IsActive()) NetSessionClose();
        // The page cannot work without a lobby, so it passes on to the server page, which creates
        // one.
        if (!lobby) {
          OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
          return 0;
        }
        Build(lobby);
        lobby->m_pShownList = nullptr;
        SetLobbyPage(this);
        AddLobbyChatLine(EscapeRichText(lobby->m_loginMessage), 0);
        // Shows the users first. This must agree with the mode list's row 0 selected below,
        // because SelectMode maps row 0 to the same vector.
        lobby->m_pShownList = &lobby->m_channelUsers;
        if (CListBoxControl* modes = LpListOf(this, LOBBY_MODE_LIST)) modes->SetCurSel(0);
        RefreshLobbyList();
        LpFocus(this, LOBBY_INPUT);
        LogWarning("lobby: main page opened");
        return CScreen::HandleMessage(message, wParam, lParam);
      }
      case WMSG_CLOSED:
        // The label floats on its own and is closed by this page's timer, so it has to go before
        // the timer stops with the page.
        CloseLobbyGameLabel();
        if (GetLobbyPage() == this) SetLobbyPage(nullptr);
        // The pictures go with the page, while the device that holds them exists.
        for (int32_t id = LpkLogo; id <= LpkBanner1 + 1; ++id)
          if (auto* picture = dynamic_cast<CTextureControl*>(GetControl(id))) picture->SetPicture(nullptr, 0, 0, 0, 0, 0);
        break;
      case WMSG_TIMER:
        LobbyGameLabelTimer();
        // A null m_pShownList means that no list is being shown. Once no network session is
        // active, the mode still selected in the control is applied again, which also refills the
        // main list.
        if (lobby && !lobby->m_pShownList && !NetSession.IsActive()) {
          CListBoxControl* modes = LpListOf(this, LOBBY_MODE_LIST);
          if (modes && modes->GetSelectedIndex() >= 0) SelectMode(lobby, modes->GetSelectedIndex());
        }
        break;
      case WMSG_LIST_SELECTION:
        if (!lobby) break;
        if (id == LOBBY_MODE_LIST) {
          CListBoxControl* modes = LpListOf(this, LOBBY_MODE_LIST);
          SelectMode(lobby, modes ? modes->GetSelectedIndex() : -1);
        } else if (id == LOBBY_MAIN_LIST) {
          SelectRow(lobby);
        }
        break;
      case WMSG_LBUTTONDBLCLK:
        if (lobby && id == LOBBY_MAIN_LIST) DoubleClickRow(lobby);
        break;
      case EDIT_NOTIFY_ENTER:
        if (lobby && id == LOBBY_INPUT) {
          Enter(lobby);
          return 0;
        }
        break;
      case WMSG_COMMAND:
        if (!lobby) break;
        if (id == LpkNewChannel || id == LpkNewGame) {
          // A name typed in the input line is used directly, without a password; only an empty
          // line opens the dialog that asks for both. The line is read before it is cleared, and
          // markup alone counts as empty.
          CWString text = LpTextOf(this, LOBBY_INPUT);
          StripMarkup(&text);
          LpSetTextOf(this, LOBBY_INPUT, CWString());
          if (text.IsEmpty())
            LpOpenModal(DIALOG_LOBBY_NAME_PASSWORD, id == LpkNewChannel ? LpCreateChannelDialogProc : LpCreateGameDialogProc, 0);
          else if (id == LpkNewChannel)
            lobby->SendJoin(text.c_str(), u"");
          else
            lobby->AnnounceGame(text.c_str(), u"", GUID{});
          return 1;
        }
        if (id == LpkLadder || id == LpkMonthLadder || id == LpkWeekLadder) {
          // The kinds are 0 for the overall ladder, 1 for the month and 2 for the week.
          // LadderTitle uses the same numbers to choose its heading.
          lobby->RequestLadder(id == LpkLadder ? 0 : id == LpkMonthLadder ? 1 : 2);
          return 1;
        }
        if (id == CONTROL_BACK) {
          // Leaving the main page ends the connection's lobby and puts a fresh one in its place,
          // so the server page starts without old channels, games or users. The local lobby
          // pointer must not be used after this call.
          ShutdownLobby();
          CreateLobby();
          OpenScreen(SCREEN_LOBBY_SERVERS, -1, 0, -1);
          return 0;
        }
        break;
      default:
        break;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }

 private:
  // A picture control showing the source rectangle w x h of the texture
  // (taken over), or nothing.
  void AddPicture(D3DTexture* picture, int32_t w, int32_t h, const RECT& rect, int32_t id) {
    // Ownership of the texture passes in with the call. On success the new control keeps it, and
    // if CreatePicture fails it is released here. A control already using the id is destroyed
    // first, so the page does not end up with two of the same id.
    if (!picture) return;
    if (CInterfaceControl* old = GetControl(id)) old->Destroy();
    auto* control = new CTextureControl;
    if (!control->CreatePicture(picture, 1, w, h, 0x90000000, rect, this, id)) picture->Release();
    control->Release();
  }

  // The service's logo above the main list; the login's banners (one
  // centred, two sharing the width) in a strip along the bottom, the lower
  // controls moved up above it.
  void AddLogoAndBanners(CZNLobby* lobby) {
    const float sx = GetInterfaceScaleX(), sy = GetInterfaceScaleY();
    // These turn interface units into pixels and cut off the fraction: at a scale of 1.5, X(5) is
    // 7. Sizes given in plain pixels would not follow the screen resolution.
    auto X = [&](int32_t n) { return int32_t(float(n) * sx); };
    auto Y = [&](int32_t n) { return int32_t(float(n) * sy); };
    CInterfaceElement* list = GetControl(LOBBY_MAIN_LIST);
    if (!list) return;
    const RECT listRect = list->GetRect();
    if (D3DTexture* logo = LoadInterfaceTexture(LpkLogoFile, 1, 0))
      AddPicture(logo, -1, -1, RECT{listRect.left, Y(5), listRect.right, listRect.top}, LpkLogo);
    // Textures that load are packed from the front. If only the second banner file exists, it
    // lands in slot 0 with a count of 1 and is centred like a single banner.
    D3DTexture* banners[2] = {};
    int32_t count = 0;
    for (const CString* name : {&lobby->m_bannerFile1, &lobby->m_bannerFile2})
      if (name->GetLength() > 0 && CFileManager::GetFileTime("%s", name->c_str()))
        if (D3DTexture* t = LoadInterfaceTexture(name->c_str(), 1, 1)) banners[count++] = t;
    // Without a banner the template's layout stays as it is; everything below only makes room for
    // the strip.
    if (!count) return;
    // Screen coordinates: the page's own rectangle includes its frame.
    const int32_t W = GetInterfaceWidth(), bottom = GetInterfaceHeight() - Y(4);
    // At scale 1 on a height of 600, bottom is 596, and the strip runs from 596 - 5 - 64 = 527 to
    // 591.
    const int32_t yb0 = bottom - Y(5) - Y(64), yb1 = bottom - Y(5), wide = X(256);
    // The width left between margins of 10 is split evenly around the banners. At scale 1 and a
    // width of 800, one banner has a gap of (800 - 20 - 256) / 2 = 262 and starts at 272. Two have
    // (800 - 20 - 512) / 3 = 89 and start at 99 and 444.
    const int32_t gap = count == 1 ? (W - 2 * X(10) - wide) / 2 : (W - 2 * X(10) - 2 * wide) / 3;
    for (int32_t i = 0, left = X(10) + gap; i < count; ++i, left += wide + gap)
      AddPicture(banners[i], 256, 64, RECT{left, yb0, left + wide, yb1}, LpkBanner1 + i);
    // A bar of the scheme's style 33 across the page above the strip.
    const CFrameStyle* barStyle = ::GetFrameStyle(LpkBarStyle);
    // The absolute value is taken because the style's fixed height may be negative. Without the
    // style the bar has height 0 and the controls need to move less.
    const int32_t bar = barStyle ? std::abs(barStyle->fixedHeight) : 0;
    if (barStyle) {
      auto* line = new CStaticControl;
      line->CreateControl(this, RECT{0, yb0 - bar - Y(5), W, yb0 - Y(5)}, barStyle, 0, 0);
      line->Release();
    }
    // The controls that reach down to the strip move up (or shrink) above it.
    CInterfaceElement* modes = GetControl(LOBBY_MODE_LIST);
    // The lowest line the controls may reach. The mode list's bottom decides for all of them: with
    // a limit of 510 and a bottom of 560, dy is 50. If it already ends above the limit, nothing
    // moves.
    const int32_t limit = yb0 - bar - Y(8) - X(5);
    const int32_t dy = modes ? modes->GetRect().bottom - limit : 0;
    if (dy <= 0) return;
    for (int32_t id : {int32_t(LOBBY_MODE_LIST), int32_t(LOBBY_INPUT), int32_t(CONTROL_BACK)})
      if (CInterfaceElement* c = GetControl(id)) {
        RECT r = c->GetRect();
        // These three keep their size and move up as a whole, while the main list and the chat
        // view below keep their top and lose dy at the bottom. Using the same dy for both groups
        // preserves the distances between them.
        r.top -= dy, r.bottom -= dy;
        c->SetRect(r, c->GetFrameStyle());
      }
    for (int32_t id : {int32_t(LOBBY_MAIN_LIST), int32_t(LOBBY_CHAT_VIEW)})
      if (CInterfaceElement* c = GetControl(id)) {
        RECT r = c->GetRect();
        r.bottom -= dy;
        c->SetRect(r, c->GetFrameStyle());
        // The list's own scroll bar ends with it.
        if (auto* view = dynamic_cast<CScrollViewControl*>(c))
          if (CInterfaceElement* scroll = view->GetVScrollBar()) {
            RECT b = scroll->GetRect();
            b.bottom -= dy;
            scroll->SetRect(b, scroll->GetFrameStyle());
          }
      }
  }

  // Prepares the controls each time the page opens. The mode list is emptied and refilled here, so
  // its selection has to be set afterwards, as the open handler does.
  void Build(CZNLobby* lobby) {
    AddLogoAndBanners(lobby);
    LpLimit(this, LOBBY_INPUT, 2048);
    if (CInterfaceControl* input = GetControl(LOBBY_INPUT)) input->SetSpecialState(1);
    CListBoxControl* modes = LpListOf(this, LOBBY_MODE_LIST);
    if (modes) {
      modes->ResetContent();
      modes->AddStrings(LpSplitTranslation("translateUsers_Channels_Games"));
    }
    // The host and channel names come from outside and the caption is rich text, so both are
    // escaped before they are formatted in.
    LpSetTextOf(this, LOBBY_CAPTION,
              FormatTranslated("translateZNServer_sChannel_s2", EscapeRichText(lobby->m_hostName).c_str(),
                               EscapeRichText(lobby->m_channelName).c_str()));
    const uint32_t* c = lobby->m_serverCounters;
    // The counters are passed in the order of the translated text's numbers, not in array order. A
    // translation has to keep five numbers in this sequence.
    LpSetTextOf(this, LOBBY_COUNTERS, FormatTranslated("translateZNPlayers_d_dGames_d_dChannels_d", c[2], c[0], c[6], c[4], c[1]));
    ShowVersionLabel(this, 0);
  }

  // The row numbers follow the order of the parts in the translated mode list: users, channels,
  // games. Any other row, including -1, leaves the present list in place and skips the refresh.
  void SelectMode(CZNLobby* lobby, int32_t row) {
    if (row == 0) lobby->m_pShownList = &lobby->m_channelUsers;
    else if (row == 1) lobby->m_pShownList = &lobby->m_channels;
    else if (row == 2) lobby->m_pShownList = &lobby->m_games;
    else return;
    RefreshLobbyList();
  }

  // The game shown in the selected row, or -1.
  int GameOfRow(CZNLobby* lobby, int32_t row) {
    // m_gameRows runs parallel to m_games and holds the row where each game is shown, so the
    // game's index is searched for by row. Both sizes are checked in case one list is shorter than
    // the other.
    for (size_t i = 0; i < lobby->m_gameRows.size() && i < lobby->m_games.size(); ++i)
      if (lobby->m_gameRows[i] == row) return int(i);
    return -1;
  }

  // Turns the selected row into the target of private messages, which Enter uses while the whisper
  // box is checked. A user is stored by plain name, a channel with "#" in front and a game with
  // "$".
  void SelectRow(CZNLobby* lobby) {
    CListBoxControl* list = LpListOf(this, LOBBY_MAIN_LIST);
    const int32_t row = list ? list->GetSelectedIndex() : -1;
    if (!lobby->m_pShownList || row < 0 || row >= list->GetCount()) return;
    CWString text = list->GetItemText(row);
    StripMarkup(&text);
    if (lobby->m_pShownList == &lobby->m_channelUsers) {
      lobby->m_whisperTarget = text;
    } else if (lobby->m_pShownList == &lobby->m_channels) {
      lobby->m_whisperTarget = FormatWide(u"#%s", text.c_str());
    } else {
      const int g = GameOfRow(lobby, row);
      // The name is taken from the game's entry and not from the row text, because a game's row
      // also carries its other columns.
      if (g >= 0) lobby->m_whisperTarget = FormatWide(u"$%s", lobby->m_games[size_t(g)].name.c_str());
      // Any open label goes; the selected game's description shows.
      ShowLobbyGameLabel(lobby, g);
    }
  }

  // A double click asks for information about a user, opens the join dialog for a game, or joins a
  // channel. With Ctrl held, a user's row instead prepares the command that switches ignoring that
  // user on or off.
  void DoubleClickRow(CZNLobby* lobby) {
    CListBoxControl* list = LpListOf(this, LOBBY_MAIN_LIST);
    const int32_t row = list ? list->GetSelectedIndex() : -1;
    if (!lobby->m_pShownList || row < 0 || row >= list->GetCount()) return;
    CWString name = list->GetItemText(row);
    StripMarkup(&name);
    if (lobby->m_pShownList == &lobby->m_channelUsers) {
      if (GetInputModifiers() & IMOD_CONTROL) {
        // The command waits in the input line for Enter.
        const char16_t* command = lobby->IsIgnored(name) ? u"/unignore " : u"/ignore ";
        LpSetTextOf(this, LOBBY_INPUT, CWString((std::u16string(command) + name.c_str()).c_str()));
        LpFocus(this, LOBBY_INPUT);
        return;
      }
      lobby->SendWhois(name.c_str());
    } else if (lobby->m_pShownList == &lobby->m_games) {
      const int g = GameOfRow(lobby, row);
      if (g < 0) return;
      lobby->m_gameToJoin = lobby->m_games[size_t(g)].name;
      LpOpenModal(DIALOG_LOBBY_NAME_PASSWORD, LpJoinGameDialogProc, 0);
    } else {
      const CWString channel = lobby->m_channels.size() > 0 ? FindChannel(lobby, name) : name;
      CWString protection, password;
      // A channel without a protection entry is joined directly. A protected one uses the password
      // remembered for it, and the dialog opens only when none is stored.
      if (!lobby->m_protectedChannels.Get(channel, &protection) || protection.IsEmpty()) {
        lobby->SendJoin(channel.c_str(), u"");
      } else if (lobby->m_channelPasswords.Get(channel, &password) && !password.IsEmpty()) {
        lobby->SendJoin(channel.c_str(), password.c_str());
      } else {
        // Static because its address goes through LpOpenModal to the dialog as a number; a local
        // variable would be gone if the dialog read it after this function had returned.
        static CWString s_channel;
        s_channel = channel;
        LpOpenModal(DIALOG_LOBBY_JOIN_CHANNEL, LpJoinChannelDialogProc, reinterpret_cast<intptr_t>(&s_channel));
      }
    }
  }

  // The listed channel whose shown row reads as the name (rows are escaped).
  static CWString FindChannel(CZNLobby* lobby, const CWString& shown) {
    for (const LobbyListEntry& c : lobby->m_channels) {
      // Rebuilds the text the row would show, narrow conversion and escaping included, so the
      // comparison meets the same changes as the displayed name. The unchanged name from the entry
      // is returned, as the service and the password maps need that one.
      CWString row = EscapeRichText(c.name.ToNarrow().ToWide());
      StripMarkup(&row);
      if (std::u16string(row.c_str()) == std::u16string(shown.c_str())) return c.name;
    }
    // If no entry matches, for example because the channel has just been removed, the shown text
    // itself serves as the name.
    return shown;
  }

  // Sends the input line. A line starting with "/" goes to the command handler exactly as typed;
  // anything else has its quotes replaced and its markup removed, then goes to the whisper target
  // or to the channel.
  void Enter(CZNLobby* lobby) {
    const CWString line = LpTextOf(this, LOBBY_INPUT);
    LpSetTextOf(this, LOBBY_INPUT, CWString());
    if (line.IsEmpty()) return;
    if (line.c_str()[0] == u'/') {
      HandleLobbyCommand(line);
      return;
    }
    std::u16string text(line.c_str());
    // Each quote becomes the three characters %22, and the search resumes behind them. In say "hi"
    // the first quote is at 4, the next search starts at 7, and the result is say %22hi%22.
    for (size_t at = text.find(u'"'); at != std::u16string::npos; at = text.find(u'"', at + 3))
      text.replace(at, 1, u"%22");
    const std::u16string plain = StripChatMarkup(text);
    CInterfaceControl* whisper = GetControl(LOBBY_WHISPER);
    if (whisper && whisper->IsChecked()) lobby->SendPrivateMessage(lobby->m_whisperTarget.c_str(), plain.c_str());
    else lobby->SendText(plain.c_str());
  }
};

CInterfaceWindow* LpCreateServerPage() { return new CLobbyServerPage; }
CInterfaceWindow* LpCreateConnectingPage() { return new CLobbyConnectingPage; }
CInterfaceWindow* LpCreateLoginPage() { return new CLobbyLoginPage; }
CInterfaceWindow* LpCreateMainPage() { return new CLobbyMainPage; }

}  // namespace lobby_pages_cpp


using namespace lobby_pages_cpp;

// The window's callback reads the rows and the kind from the lobby when it opens, so nothing is
// passed along as a parameter.
int CZNLobby::OnLadderReceived() {
  LogWarning("lobby: ladder %d received", m_ladderKind);
  LpOpenModal(DIALOG_LOBBY_LADDER, LpLadderWindowProc, 0);
  return 1;
}

int CZNLobby::OnUserInfoReceived(int) {
  LpOpenModal(DIALOG_LOBBY_USER_INFO, LpUserInfoWindowProc, 0);
  return 1;
}

// Shows the figures for the selected game kind and period. The lists hold five periods for each
// kind in sequence, so kind 2 and period 3 read index 2 * 5 + 3 = 13. Last played is stored once
// per kind and is indexed by the kind alone.
int ShowUserInfoStatistics(CZNLobby* lobby, CInterfaceWindow* w) {
  CComboBoxControl* kinds = LpComboOf(w, LOBBY_USER_GAME_KIND);
  if (!kinds || !kinds->GetList() || kinds->GetList()->GetCount() == 0) return 0;
  const int32_t g = LpComboSelection(w, LOBBY_USER_GAME_KIND), s = LpComboSelection(w, LOBBY_USER_PERIOD);
  if (g < 0 || s < 0 || s >= 5) return 0;
  const ZNUserInfo& info = lobby->m_userInfo;
  // The record may have been refilled with fewer entries: read within the lists.
  const size_t i = size_t(g) * 5 + size_t(s);
  const auto at = [&](const std::vector<uint32_t>& list, bool blankNone) {
    // An index beyond the list shows as empty. The unsigned value is read as signed, so 0xFFFFFFFF
    // becomes -1; for position and ranks that means none and is left blank.
    if (i >= list.size()) return CWString();
    const int32_t v = int32_t(list[i]);
    return blankNone && v == -1 ? CWString() : FormatWide(u"%d", v);
  };
  LpSetTextOf(w, LOBBY_USER_LAST_PLAYED, size_t(g) < info.LastPlayed.size() ? info.LastPlayed[size_t(g)] : CWString());
  LpSetTextOf(w, LOBBY_USER_VICTORIES, at(info.Victories, false));
  LpSetTextOf(w, LOBBY_USER_DEFEATS, at(info.Defeats, false));
  LpSetTextOf(w, LOBBY_USER_DISCONNECTS, at(info.Disconnects, false));
  LpSetTextOf(w, LOBBY_USER_POSITION, at(info.Position, true));
  LpSetTextOf(w, LOBBY_USER_RANKS, at(info.Ranks, true));
  return 1;
}

int SendUserInfoUpdate(CZNLobby* lobby, CInterfaceWindow* w) {
  if (!lobby || !w) return 0;
  const CWString age = LpTextOf(w, LOBBY_AGE);
  // An empty age field is sent as -1 and so stays distinct from a typed 0. The gender is likewise
  // -1 when nothing is selected.
  const int32_t years = age.IsEmpty() ? -1 : ZNReadInt(age);
  return lobby->SendUpdate(LpTextOf(w, LOBBY_EMAIL).c_str(), 0xFFFFFFFFu, LpTextOf(w, LOBBY_LOCATION).c_str(), LpComboSelection(w, LOBBY_GENDER), years,
                           LpTextOf(w, LOBBY_DESCRIPTION).c_str());
}

// ----------------------------------------------------------------------------- ladder texts

CWString LadderTitle(int32_t kind) {
  return FrontEndText(kind == 1 ? "translateZNStatisticTitleMonth"
                                : kind == 2 ? "translateZNStatisticTitleWeek" : "translateZNStatisticTitleAll");
}

CWString LadderHeader() {
  static const char* const keys[] = {"translateZNLadderPos",       "translateZNLadderPlayer",
                                     "translateZNLadderPoints",    "translateZNLadderGames",
                                     "translateZNLadderVictories", "translateZNLadderDefeats",
                                     "translateZNLadderDisconnects", "translateZNLadderLastPlayed"};
  // The text begins with the translated tab stops, and each later column is reached with a tab
  // tag. The translation must define enough stops for all eight columns.
  std::u16string s(FrontEndText("translateZNLadderHeaderTabulators").c_str());
  for (size_t i = 0; i < std::size(keys); ++i) {
    if (i == 1) s += u" <t+>";
    else if (i > 1) s += u"<t+>";
    s += FrontEndText(keys[i]).c_str();
  }
  return CWString(s.c_str());
}

// Builds the table as one rich text, a line per player, ending at the first row without a name.
// Names and dates are escaped and passed as arguments to a fixed format, so a percent sign or a
// tag in them stays plain text.
CWString LadderTable(const ZNClient& client) {
  std::u16string s(FrontEndText("translateZNLadderTabulators").c_str());
  s += u"\n";
  for (int r = 0; r < ZN_LADDER_ROWS; ++r) {
    const ZNLadderRow& row = client.m_ladderRows[r];
    if (!row.Name[0]) break;
    // The first match decides: the player's own row keeps its colour even in first place.
    // Otherwise r = 0 is the leader, r from 1 to 4 gives places 2 to 5, and the rest begins at
    // place 6.
    const char* colour = std::u16string(row.Name) == std::u16string(client.m_account.UserName.c_str())
                             ? "translateZNMyLadderColor"
                         : r == 0 ? "translateZNLiderColor"
                         : r < 5  ? "translateZNFirstFiveColor"
                                  : "translateZNTheRestColor";
    // Counts from the service are summed without overflow.
    const int64_t games = int64_t(row.Count1) + row.Count2 + row.Count3;
    // Limits the total to what the %d below can print: three counts of 1,000,000,000 add up to
    // 3,000,000,000 and are shown as 2147483647.
    const int32_t shownGames = int32_t(std::clamp<int64_t>(games, INT32_MIN, INT32_MAX));
    s += FrontEndText(colour).c_str();
    s += FormatWide(u"%d. <t+>%s<t+>%d<t+>%d<t+>%d<t+>%d<t+>%d<t+>%s\n", r + 1, EscapeRichText(CWString(row.Name)).c_str(),
                    row.Score, shownGames, row.Count1, row.Count2, row.Count3, EscapeRichText(CWString(row.Date)).c_str())
             .c_str();
  }
  return CWString(s.c_str());
}

// ----------------------------------------------------------------------------- server list

ZNServerEntry MakeServerEntry(const CWString& name, const CWString& address) {
  ZNServerEntry e;
  e.name = name;
  e.address = address;
  e.display = CWString((std::u16string(u"<t1=0l><t2=50%l>") + EscapeRichText(name).c_str() + u"<t+>" +
                        EscapeRichText(address).c_str())
                           .c_str());
  return e;
}

std::vector<ZNServerEntry> ParseServerListText(const char* text) {
  std::vector<ZNServerEntry> out;
  // The loop consumes its own copy of the text and ends when no tokens are left. A last name
  // without an address makes an incomplete pair, which is dropped.
  CString line(text ? text : "");
  // Tokens come in pairs; a pair with an empty name or address is skipped
  // without losing the pairs after it.
  while (!line.IsEmpty()) {
    // Empty after the conversion counts too (a decoded zero byte ends a text).
    const CWString name = NextLobbyToken(line, 0).ToWide();
    const CWString address = NextLobbyToken(line, 0).ToWide();
    if (name.IsEmpty() || address.IsEmpty()) continue;
    out.push_back(MakeServerEntry(name, address));
  }
  return out;
}

// Writes each entry as two quoted tokens, name first, with nothing between them.
// ParseServerListText depends on that order, and the parts are escaped so that their own
// characters do not break the quoting.
CString ServerListText(const std::vector<ZNServerEntry>& entries) {
  std::string s;
  for (const ZNServerEntry& e : entries) {
    for (const CWString* part : {&e.name, &e.address}) {
      s += '"';
      s += EscapeLobbyText(ZNNarrowFull(*part).c_str(), 4).c_str();
      s += '"';
    }
  }
  return CString(s.c_str());
}

int LoadLobbyServerList(CZNLobby* lobby, CListBoxControl* list) {
  if (!lobby) return 0;
  // The lobby's list is emptied before the registry is read, so a missing value leaves it empty
  // and returns 0. Rows are then inserted in the order of the entries, which keeps a row number
  // valid as an index into m_serverList.
  lobby->m_serverList.clear();
  CRegistryKeyPair network("Network");
  CString text;
  if (!network.QueryString("ZendarNet_ServersAddresses", &text)) return 0;
  lobby->m_serverList = ParseServerListText(text.c_str());
  if (list) {
    for (const ZNServerEntry& e : lobby->m_serverList) list->InsertItem(list->GetCount(), e.display, 0);
    // The first server is selected so that Connect works without a click in the list.
    if (list->GetCount() > 0) list->SetCurSel(0);
  }
  return 1;
}

int SaveLobbyServerList(CZNLobby* lobby) {
  if (!lobby) return 0;
  CRegistryKeyPair network("Network");
  network.WriteString("ZendarNet_ServersAddresses", ServerListText(lobby->m_serverList).c_str());
  return 1;
}

// Adds the trimmed entry in memory only; storing it is left to the caller. Duplicates are
// accepted.
int AddLobbyServer(CZNLobby* lobby, const CWString& name, const CWString& address) {
  if (!lobby) return 0;
  const CWString n = LpTrimmed(name), a = LpTrimmed(address);
  if (n.IsEmpty() || a.IsEmpty()) return 0;
  lobby->m_serverList.push_back(MakeServerEntry(n, a));
  return 1;
}

void RegisterLobbyPages() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLobbyConsoleValues();
  const struct {
    int32_t id, background, flag;
    CInterfaceWindow* (*create)();
  } pages[] = {{SCREEN_LOBBY_SERVERS, 403, 0, LpCreateServerPage},
               {SCREEN_LOBBY_LOGIN, 404, 0, LpCreateLoginPage},
               {SCREEN_LOBBY_MAIN, 405, 1, LpCreateMainPage},
               {SCREEN_LOBBY_CONNECTING, 406, 0, LpCreateConnectingPage}};
  for (const auto& p : pages) {
    // A screen already in the registry keeps its row, background included; only a missing one is
    // added. The creation function is set in both cases.
    if (!FindScreenEntry(p.id)) RegisterScreenClass(nullptr, p.id, p.background, p.flag);
    SetScreenHandlers(p.id, nullptr, p.create);
  }
}
