// The update check: three pages (15620 the explanation, 15619 the
// connection settings, 15618 the result) and the request behind them, a
// plain HTTP GET on a worker thread whose answer arrives as a result code.
// Nothing downloaded is run or opened: a newer version's address is only
// shown, and the page's button for it ends the program without opening it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/Misc/cstring.h"
#include "frontend/screen_manager.h"

// Result codes of the request.
enum : int32_t {
  UPDATE_NONE = -1,             // nothing new
  UPDATE_CONNECT_FAILED = 2,    // no connection to the server
  UPDATE_PROXY_FAILED = 4,      // no connection through the proxy
  UPDATE_SERVER_ERROR = 8,      // the server answered with an error or nonsense
  UPDATE_DATABASE_ERROR = 9,    // the server's own lookup failed
  UPDATE_BACK_TO_MENU = 13,     // leave to the main menu
  UPDATE_CURRENT = 14,          // this is the newest version
  UPDATE_NEWER = 15,            // a newer version exists (its address is kept)
};

// The connection settings: 0 direct, 1 the system's proxy ("http_proxy"),
// 2 the proxy "host[:port]" given here. The user name and password are
// never sent over plain HTTP (a proxy that asks for them fails the check)
// and the password is wiped as soon as the request has taken the settings.
struct UpdateCheckSettings {
  int32_t mode = 0;
  CString server, user, password;
};

// One request, synchronous: GET of an "http://host[:port]/path" address
// (other schemes fail), stopping soon after *run is cleared. The answer's
// first line: "current", "new <http(s) address>" or "database-error".
int32_t RunUpdateCheckRequest(const std::string& address, const UpdateCheckSettings* settings,
                              const std::atomic<int32_t>* run, std::string* newAddress);
// The request's reading of the server's answer (its first line); the
// address is kept only when it is an http(s) address without markup.
int32_t ParseUpdateAnswer(const std::string& body, std::string* newAddress);
// The address the program asks (kept scrambled in the program).
std::string GetUpdateCheckAddress();
// Tests: another address (empty: the program's own again).
void SetUpdateCheckAddress(const std::string& address);

// The running request: started on a thread of its own, stopped by clearing
// its run flag; its codes arrive through UpdateCheckStatusCallback.
void StartUpdateCheck(const UpdateCheckSettings* settings);
void StopUpdateCheck();
// Waits until the request's thread has ended (it is not stopped).
void JoinUpdateCheck();
void UpdateCheckStatusCallback(int32_t code);
// The stored code, reset to UPDATE_NONE.
int32_t TakeUpdateCheckResult();
std::string GetUpdateCheckNewAddress();

// The status text of a code: 1 a final answer (text set), 2 the newer
// version (text with its address), 0 for codes that change nothing.
int32_t UpdateCheckResultText(int32_t code, const std::string& address, CWString* text);

class CUpdateCheckScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

class CUpdateCheckSettingsScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

class CUpdateCheckResultScreen : public CScreen {
 public:
  ~CUpdateCheckResultScreen() override;
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t IsConnecting() const { return m_connecting; }
  int32_t IsFinished() const { return m_finished; }

 private:
  void SpinnerFrame();
  int32_t ResultStep();  // 0 when the page left

  int32_t m_connecting = 1;
  int32_t m_spinner = 0;
  uint32_t m_lastFrame = 0;
  int32_t m_finished = 0;
};

CInterfaceWindow* CreateUpdateCheckScreen();
CInterfaceWindow* CreateUpdateCheckSettingsScreen();
CInterfaceWindow* CreateUpdateCheckResultScreen();
