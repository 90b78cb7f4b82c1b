/*
 * Asks a server over HTTP whether a newer program version exists and shows the answer on a page.
 * The settings page hands its choices to the result page as a pointer, and that page starts a
 * background request. The request's thread stores the new address under a lock and then the result
 * code in an atomic; the result page's timer takes the code first and reads the address after it.
 * Starting a request stops and joins the previous one, so at most one runs at a time.
 */
#include "frontend/update_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/Misc/error.h"
#include "engine/Misc/language.h"
#include "engine/Misc/registry.h"
#include "platform/input/vkey.h"
#include "platform/net/http_get.h"
#include "ui/control.h"
#include "ui/edit.h"
#include "ui/interface_input.h"
#include "ui/window_manager.h"

namespace update_check_cpp {

enum : int32_t {
  kStatus = 1107,
  kContinue = 1470,
  kAdvanced = 1012,
  kDirect = 1129,
  kPreconfigured = 1130,
  kManualProxy = 1131,
  kProxyServer = 1132,
  kProxyUser = 1380,
  kProxyPassword = 1242,
};

// The program's address, scrambled so that it is not a plain string of the
// program file.
constexpr uint8_t kScrambleKey = 0x5A;
template <size_t N>
struct Scrambled {
  // N counts the closing null, which is scrambled with the text; GetUpdateCheckAddress drops it
  // again because it decodes to zero.
  constexpr explicit Scrambled(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) bytes[i] = uint8_t(text[i] ^ kScrambleKey);
  }
  uint8_t bytes[N] = {};
};
constexpr Scrambled kAddress("http://updates.zendar4410.invalid/version.txt");

std::string g_addressOverride;

// The request's shared state: the result code written by the request's
// thread, its run flag and the newer version's address.
std::atomic<int32_t> g_result{UPDATE_NONE};
std::mutex g_addressLock;
std::string g_newAddress;

struct RequestThread {
  std::thread thread;
  std::atomic<int32_t> run{0};
  // Must run before the thread object is destroyed or assigned again, since std::thread terminates
  // the program if it is still joinable then.
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~RequestThread() {
    run = 0;
    Join();
  }
};
// Defined after g_result, the lock and the address, so it is destroyed before them and its
// destructor joins the thread while they still exist.
RequestThread g_request;

// The shared settings record of the settings and result pages.
UpdateCheckSettings g_settings;

// An address the page may show: http(s), printable, no markup characters.
bool ShowableAddress(const std::string& address) {
  if (address.empty() || address.size() > 512) return false;
  const bool http = strncasecmp(address.c_str(), "http://", 7) == 0 || strncasecmp(address.c_str(), "https://", 8) == 0;
  if (!http) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '<' || c == '>' ||
        c == '"' || c == '\\')
      return false;
  return true;
}

// The proxy of the system's settings: "http_proxy" as "[http://]host[:port][/]".
std::string SystemProxy() {
  const char* value = std::getenv("http_proxy");
  if (!value || !*value) value = std::getenv("HTTP_PROXY");
  std::string proxy = value ? value : "";
  if (strncasecmp(proxy.c_str(), "http://", 7) == 0) proxy.erase(0, 7);
  const size_t slash = proxy.find('/');
  if (slash != std::string::npos) proxy.erase(slash);
  return proxy;
}

}  // namespace update_check_cpp

using namespace update_check_cpp;

// The first line of the server's answer: "current", "new <address>" or
// "database-error".
int32_t ParseUpdateAnswer(const std::string& body, std::string* newAddress) {
  newAddress->clear();
  // Without a line break find gives npos, so the limit of 1024 applies. Trailing blanks go next:
  // "current\r" becomes "current", while a bare "new " shrinks to "new", matches nothing and
  // counts as a server error.
  std::string line = body.substr(0, std::min<size_t>(body.find('\n'), 1024));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line == "current") return UPDATE_CURRENT;
  if (line == "database-error") return UPDATE_DATABASE_ERROR;
  if (line.compare(0, 4, "new ") == 0) {
    const std::string address = line.substr(4);
    if (!ShowableAddress(address)) return UPDATE_SERVER_ERROR;
    *newAddress = address;
    return UPDATE_NEWER;
  }
  return UPDATE_SERVER_ERROR;
}

std::string GetUpdateCheckAddress() {
  if (!g_addressOverride.empty()) return g_addressOverride;
  std::string address;
  for (uint8_t b : kAddress.bytes)
    if (uint8_t(b ^ kScrambleKey)) address.push_back(char(b ^ kScrambleKey));
  return address;
}

void SetUpdateCheckAddress(const std::string& address) { g_addressOverride = address; }

int32_t RunUpdateCheckRequest(const std::string& address, const UpdateCheckSettings* settings,
                              const std::atomic<int32_t>* run, std::string* newAddress) {
  newAddress->clear();
  HttpGetRequest request;
  request.address = address;
  // The server learns which version asks (letters, digits and dots only).
  CString version;
  if (GetProgramVersion(&version)) {
    std::string v;
    for (const char* c = version.c_str(); *c; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') v.push_back(*c);
    // A version of "1.2 b" is sent as "1.2b". If the address already has a query, the version
    // joins it with an ampersand.
    if (!v.empty()) request.address += (address.find('?') == std::string::npos ? "?version=" : "&version=") + v;
  }
  if (settings && settings->mode == 1) request.proxy = SystemProxy();
  if (settings && settings->mode == 2) request.proxy = settings->server.c_str();
  request.run = run;
  int32_t status = 0;
  std::string body;
  const HttpGetResult result = SysHttpGet(request, &status, &body);
  // A failed transfer is put down to the proxy only if one was set; mode 1 or 2 with an empty
  // proxy counts as a failed connection.
  const int32_t failed = request.proxy.empty() ? UPDATE_CONNECT_FAILED : UPDATE_PROXY_FAILED;
  if (result != HTTP_GET_OK) return result == HTTP_GET_TOO_LARGE ? UPDATE_SERVER_ERROR : failed;
  if (status == 407) return UPDATE_PROXY_FAILED;  // the proxy asks for credentials, which are never sent
  if (status != 200) return UPDATE_SERVER_ERROR;
  return ParseUpdateAnswer(body, newAddress);
}

void UpdateCheckStatusCallback(int32_t code) {
  // Code 3 asks for the program's window; it is never hidden here.
  if (code != 3) g_result = code;
}

// Reads and clears in one atomic step, so a code is handled once and one stored meanwhile is not
// lost.
int32_t TakeUpdateCheckResult() { return g_result.exchange(UPDATE_NONE); }

std::string GetUpdateCheckNewAddress() {
  std::lock_guard<std::mutex> lock(g_addressLock);
  return g_newAddress;
}

void StartUpdateCheck(const UpdateCheckSettings* settings) {
  // The flag asks the old request to stop and the join waits for it, which can hold up the caller.
  // g_result is reset only afterwards; any earlier, the old thread could still store its code and
  // have it taken for the new answer.
  g_request.run = 0;
  g_request.Join();
  g_result = UPDATE_NONE;
  // The thread takes the mode and the proxy only: credentials are never sent.
  UpdateCheckSettings copy;
  // The thread works on a copy because the settings page can overwrite the shared record while a
  // request is still running.
  if (settings) {
    copy.mode = settings->mode;
    copy.server = settings->server;
  }
  const bool withSettings = settings != nullptr;
  g_request.run = 1;
  g_request.thread = std::thread([copy, withSettings] {
    std::string address;
    const int32_t code = RunUpdateCheckRequest(GetUpdateCheckAddress(), withSettings ? &copy : nullptr,
                                               &g_request.run, &address);
    {
      // The address is stored before the code is published, so a page that sees UPDATE_NEWER reads
      // the address that belongs to it.
      std::lock_guard<std::mutex> lock(g_addressLock);
      g_newAddress = address;
    }
    UpdateCheckStatusCallback(code);
  });
}

void StopUpdateCheck() { g_request.run = 0; }
void JoinUpdateCheck() { g_request.Join(); }

// Returns 0 with the text untouched for a code that has no message, 1 for a plain answer and 2 for
// a newer version, where the result page also offers Continue. Connection and proxy failures share
// one message.
int32_t UpdateCheckResultText(int32_t code, const std::string& address, CWString* text) {
  const char* key = nullptr;
  switch (code) {
    case UPDATE_CONNECT_FAILED:
    case UPDATE_PROXY_FAILED:
      key = "translateCheckUpdatesConnectionFailed";
      break;
    case UPDATE_SERVER_ERROR:
      key = "translateCheckUpdatesServerError";
      break;
    case UPDATE_DATABASE_ERROR:
      key = "translateCheckUpdatesDatabaseError";
      break;
    case UPDATE_CURRENT:
      key = "translateCheckUpdatesNotAvailable";
      break;
    case UPDATE_NEWER: {
      CWString link = FrontEndText("translateUpdateAddressPrefix");
      link += CString(address.c_str()).ToWide();
      link += u"<F-><*>";
      *text = FormatTranslated("translateCheckUpdateNewAvailable", link.c_str());
      return 2;
    }
    default:
      return 0;
  }
  *text = FrontEndText(key);
  return 1;
}

// --- the pages ---------------------------------------------------------------------------

CInterfaceWindow* CreateUpdateCheckScreen() { return new CUpdateCheckScreen; }
CInterfaceWindow* CreateUpdateCheckSettingsScreen() { return new CUpdateCheckSettingsScreen; }
CInterfaceWindow* CreateUpdateCheckResultScreen() { return new CUpdateCheckResultScreen; }

int32_t CUpdateCheckScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_COMMAND) {
    switch (int32_t(wParam)) {
      case kContinue:
        // No settings record is passed, so the result page gets null and the request's proxy stays
        // empty.
        OpenScreen(SCREEN_UPDATE_RESULT, -1, 0, 0);
        return 1;
      case kAdvanced:
        OpenScreen(SCREEN_UPDATE_SETTINGS, -1, 0, 0);
        return 1;
      case CONTROL_BACK:
        OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
        return 1;
      default:
        break;
    }
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

int32_t CUpdateCheckSettingsScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const auto checked = [this](int32_t id) {
    CInterfaceControl* c = GetControl(id);
    return c && c->IsChecked();
  };
  if (message == WMSG_OPEN) {
    if (CInterfaceControl* c = GetControl(kDirect)) c->SetState(CSTATE_CHECKED, 1);
    return CScreen::HandleMessage(message, wParam, lParam);
  }
  if (message == WMSG_COMMAND && int32_t(wParam) == kContinue) {
    UpdateCheckSettings s;
    s.mode = checked(kDirect) ? 0 : checked(kPreconfigured) ? 1 : checked(kManualProxy) ? 2 : 0;
    CWString text;
    if (GetControlText(kProxyServer, &text)) s.server = text.ToNarrow();
    if (GetControlText(kProxyUser, &text)) s.user = text.ToNarrow();
    if (GetControlText(kProxyPassword, &text)) s.password = text.ToNarrow();
    // The record must outlive this handler, since the result page receives only a pointer to it.
    g_settings = s;
    OpenScreen(SCREEN_UPDATE_RESULT, -1, reinterpret_cast<intptr_t>(&g_settings), 0);
    return 1;
  }
  if (message == WMSG_COMMAND && int32_t(wParam) == CONTROL_BACK) {
    OpenScreen(SCREEN_UPDATE_CHECK, -1, 0, 0);
    return 1;
  }
  if (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_TAB) {
    static const int32_t kFields[] = {kProxyServer, kProxyUser, kProxyPassword};
    int32_t holds = 0;
    CInterfaceElement* focus = GetFocusChild(&holds);
    for (int32_t i = 0; i < 3; ++i) {
      if (!focus || focus != GetControl(kFields[i])) continue;
      // Adding 2 modulo 3 steps back by one: Shift+Tab from field 0 goes to 2, and Tab from 2 goes
      // to 0. With the focus elsewhere, the key falls through to the base page.
      const int32_t next = (GetInputModifiers() & IMOD_SHIFT) ? (i + 2) % 3 : (i + 1) % 3;
      if (CInterfaceControl* c = GetControl(kFields[next])) c->Focus(0);
      return 1;
    }
  }
  if (message == EDIT_NOTIFY_CHAR && (lParam & 0xFFFF) == 9) return 0;
  return CScreen::HandleMessage(message, wParam, lParam);
}

// No join is needed here: the thread belongs to g_request and touches no member of the page.
CUpdateCheckResultScreen::~CUpdateCheckResultScreen() { StopUpdateCheck(); }

void CUpdateCheckResultScreen::SpinnerFrame() {
  if (!m_connecting) return;
  const uint32_t now = GetInterfaceClock();
  // Zero in m_lastFrame means nothing has been drawn, so the first call paints at once; a clock
  // reading of 0 is therefore stored as 1. After a frame at 1000 ms, 1133 is skipped and 1134
  // draws.
  if (m_lastFrame && now - m_lastFrame <= 133) return;  // four frames of the 30-a-second clock
  m_lastFrame = now ? now : 1;
  static const char16_t kSpinner[] = u"|/-\\";
  CWString text = FrontEndText("translateCheckUpdatesConnecting");
  text += u" ";
  const char16_t step[2] = {kSpinner[m_spinner % 4], 0};
  text += step;
  SetControlText(kStatus, text);
  ++m_spinner;
}

// Returns 0 only after opening the main menu, which tells the timer handler to stop there. A code
// without a message is used up and the spinner goes on.
int32_t CUpdateCheckResultScreen::ResultStep() {
  const int32_t code = TakeUpdateCheckResult();
  if (code == UPDATE_NONE) return 1;
  if (code == UPDATE_BACK_TO_MENU) {
    OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
    return 0;
  }
  const std::string address = GetUpdateCheckNewAddress();
  CWString text;
  const int32_t kind = UpdateCheckResultText(code, address, &text);
  if (!kind) return 1;
  // The spinner stops with any answer, so it never paints over it.
  m_connecting = 0;
  m_finished = 1;
  SetControlText(kStatus, text);
  if (kind == 2) {
    if (CInterfaceControl* c = GetControl(kContinue)) c->Show(1);
    LogWarning("front end: a newer version is at %s", address.c_str());
  } else {
    SetControlText(CONTROL_BACK, FrontEndText("translateDialogButtonClose"));
    LogWarning("front end: update check answered %d", code);
  }
  return 1;
}

int32_t CUpdateCheckResultScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WMSG_OPEN: {
      // The connecting text is set before the request starts, because StartUpdateCheck may have to
      // wait for an earlier thread.
      m_connecting = 1;
      m_finished = 0;
      SpinnerFrame();
      auto* settings = reinterpret_cast<UpdateCheckSettings*>(lParam);
      StartUpdateCheck(settings);
      // The password is not kept once the request has started.
      if (settings) settings->password = CString();
      return CScreen::HandleMessage(message, wParam, lParam);
    }
    case WMSG_TIMER:
      SpinnerFrame();
      if (!ResultStep()) return 1;
      break;
    case WMSG_COMMAND:
      if (int32_t(wParam) == CONTROL_BACK) {
        // While the request runs, Back only asks it to stop and the page stays open; Back leaves
        // for the menu once an answer has set m_finished.
        if (m_finished) OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
        else StopUpdateCheck();
        return 1;
      }
      if (int32_t(wParam) == kContinue && m_finished) {
        // The address stays on the page; nothing is opened for it.
        LogWarning("front end: the program quits for the newer version");
        QuitFromFrontEnd();
        return 1;
      }
      break;
    case WMSG_CLOSED:
      StopUpdateCheck();
      break;
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}
