// The update check against a loopback HTTP server of the test's own: the
// answers and their codes, the proxy form, a stopped request, and the result
// page's texts and buttons.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/Misc/language.h"
#include "frontend/main_menu.h"
#include "frontend/update_check.h"
#include "platform/net/http_get.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/control.h"

namespace update_check_test {

// Serves one connection: reads the request's head, answers (unless the
// answer is empty: then it holds the connection until the server goes).
class LoopbackServer {
 public:
  // The address leaves the port at 0, so the system picks a free one and getsockname reads it
  // back. Listening starts before the constructor returns, which lets a client connect at once
  // even if the thread has not reached accept yet.
  explicit LoopbackServer(std::string answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(::listen(m_listener, 1), 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      const int fd = ::accept(m_listener, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client came. The thread must
      // end here, or the join would wait forever.
      if (fd < 0) return;
      char buffer[1024];
      // TCP may deliver the head in pieces, so reading goes on until the blank line that ends it,
      // or until the client closes.
      while (m_request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        m_request.append(buffer, size_t(n));
      }
      // A client may hang up before the answer is out, as with one that is too large. MSG_NOSIGNAL
      // turns the resulting SIGPIPE, which would end the test program, into an error return.
      if (!m_answer.empty()) ::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
      else
        while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        }
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still blocked in accept, and the join then waits for it. A thread
  // holding a silent connection ends when the client's side closes, so the request has to be over
  // before its server is destroyed.
  ~LoopbackServer() {
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/check"; }
  uint16_t Port() const { return m_port; }
  // The request as received (after the request ended).
  const std::string& Request() const { return m_request; }

 private:
  std::string m_answer, m_request;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// The newer-version text with its one argument.
void LoadNewerVersionText() {
  // Builds the language file in memory with a single key. Its %s is the place where the result
  // text puts the address.
  const std::vector<uint8_t> file =
      BuildLanguageFile(LANGUAGE_KIND_PLAIN, {{CString("translateCheckUpdateNewAvailable"), u"Newer: %s"}}, {});
  ASSERT_EQ(ReadLanguageFile(file.data(), file.size()), 1);
  SetTranslateCallback([](CWString& out, const char* key) { TranslateKey(out, key); });
}

// No Content-Length is given: in HTTP/1.0 the body ends where the server closes the connection,
// which LoopbackServer does right after sending.
std::string Ok(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

TEST(UpdateCheck, AnswersAndTheirCodes) {
  // The address runs from after "new " to the end of its line, so "more" is dropped. Status 500
  // outweighs the body "current", and an answer without a status line counts as no connection at
  // all.
  const struct {
    const char* name;
    std::string answer;
    int32_t code;
    const char* address;
  } cases[] = {
      {"newest", Ok("current\n"), UPDATE_CURRENT, ""},
      {"newer", Ok("new http://example.invalid/v2\r\nmore"), UPDATE_NEWER, "http://example.invalid/v2"},
      {"newer over https", Ok("new https://example.invalid/v2"), UPDATE_NEWER, "https://example.invalid/v2"},
      {"not a web address", Ok("new file:///bin/sh"), UPDATE_SERVER_ERROR, ""},
      {"markup in the address", Ok("new http://example.invalid/<F+>"), UPDATE_SERVER_ERROR, ""},
      {"lookup failed", Ok("database-error"), UPDATE_DATABASE_ERROR, ""},
      {"nonsense", Ok("maybe"), UPDATE_SERVER_ERROR, ""},
      {"server error", "HTTP/1.1 500 Oops\r\n\r\ncurrent", UPDATE_SERVER_ERROR, ""},
      {"too large", Ok(std::string(20000, 'x')), UPDATE_SERVER_ERROR, ""},
      {"no status line", "current\n", UPDATE_CONNECT_FAILED, ""},
  };
  for (const auto& c : cases) {
    // Each case needs a server of its own, as one instance accepts a single connection.
    LoopbackServer server(c.answer);
    // Starts with a leftover value to show that a request without a newer version empties the
    // address and does not leave the old one standing.
    std::string address = "stale";
    EXPECT_EQ(RunUpdateCheckRequest(server.Address(), nullptr, nullptr, &address), c.code) << c.name;
    EXPECT_EQ(address, c.address) << c.name;
  }
}

TEST(UpdateCheck, ConnectionFailuresAndTheProxy) {
  std::string address;
  uint16_t closedPort = 0;
  {
    // The server lives only for this block. Afterwards its port has no listener, so a connection
    // to it is refused.
    LoopbackServer gone("");
    closedPort = gone.Port();
  }
  // Server down, and addresses the request does not fetch.
  for (const std::string& a : {"http://127.0.0.1:" + std::to_string(closedPort) + "/check",
                               std::string("https://127.0.0.1/check"), std::string("http://user:pw@127.0.0.1/"),
                               std::string("http://127.0.0.1:99999/")})
    EXPECT_EQ(RunUpdateCheckRequest(a, nullptr, nullptr, &address), UPDATE_CONNECT_FAILED) << a;

  // Through a manual proxy: the request line names the whole address; a
  // proxy that asks for credentials fails, and they are never sent.
  LoopbackServer proxy("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
  UpdateCheckSettings settings;
  settings.mode = 2;
  settings.server = ("127.0.0.1:" + std::to_string(proxy.Port())).c_str();
  // Credentials are set so that the checks below have something to find if they were ever sent.
  settings.user = "user";
  settings.password = "secret";
  // Names under .invalid never resolve, so this host can only be asked for through the proxy. The
  // 407 gets the proxy's own code, not that of a server error.
  EXPECT_EQ(RunUpdateCheckRequest("http://updates.invalid/check", &settings, nullptr, &address), UPDATE_PROXY_FAILED);
  // rfind with position 0 matches only at the start of the text. The server has stored the whole
  // head before it answers, so the request is complete here.
  EXPECT_EQ(proxy.Request().rfind("GET http://updates.invalid/check", 0), 0u) << proxy.Request();
  EXPECT_EQ(proxy.Request().find("secret"), std::string::npos);
  // The search also covers a Proxy-Authorization header, which contains this word.
  EXPECT_EQ(proxy.Request().find("Authorization"), std::string::npos);
}

TEST(UpdateCheck, ClearingTheRunFlagStopsTheRequest) {
  LoopbackServer silent("");
  std::atomic<int32_t> run{1};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run = 0;
  });
  const auto start = std::chrono::steady_clock::now();
  std::string address;
  // The server never answers, so only the cleared flag can end this call within the limit below. A
  // stopped request reports the same code as a failed connection.
  EXPECT_EQ(RunUpdateCheckRequest(silent.Address(), nullptr, &run, &address), UPDATE_CONNECT_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The thread writes to the local flag and must finish before the flag goes. Destroying a
  // std::thread that was not joined would also end the program.
  stopper.join();
}

// The return value tells the page what it has: 0 for no result text, 1 for a final text, 2 for a
// newer version whose text carries the address.
TEST(UpdateCheck, ResultTexts) {
  LoadNewerVersionText();
  CWString text;
  EXPECT_EQ(UpdateCheckResultText(UPDATE_NONE, "", &text), 0);
  EXPECT_EQ(UpdateCheckResultText(3, "", &text), 0);
  EXPECT_EQ(UpdateCheckResultText(77, "", &text), 0);
  for (int32_t code : {UPDATE_CONNECT_FAILED, UPDATE_PROXY_FAILED, UPDATE_SERVER_ERROR, UPDATE_DATABASE_ERROR,
                       UPDATE_CURRENT})
    EXPECT_EQ(UpdateCheckResultText(code, "", &text), 1) << code;
  EXPECT_EQ(UpdateCheckResultText(UPDATE_NEWER, "http://example.invalid/v2", &text), 2);
  EXPECT_NE(std::string(text.ToNarrow().c_str()).find("http://example.invalid/v2"), std::string::npos)
      << text.ToNarrow().c_str();
}

// The result page built from a template of the test's own.
class UpdateCheckPage : public uitest::ControlTest {
 protected:
  // Static because the quit hook is a lambda without captures. The value outlives a test, so SetUp
  // resets it.
  static int s_quits;
  void SetUp() override {
    ControlTest::SetUp();
    LoadNewerVersionText();
    RegisterFrontEndScreens();
    ResourcePackDesc pack;
    DialogDesc d;
    d.style = 0x10000000;
    d.cx = 640, d.cy = 480;
    // 1107 shows the status, 1470 is the quit button and 1469 the back button. 0x10000000 is the
    // visible bit of a Windows control style; 1470 lacks it and starts hidden.
    const struct {
      int32_t id;
      uint16_t kind;
      uint32_t style;
    } items[] = {{1107, 0x82, 0x10000000}, {1470, 0x80, 0}, {1469, 0x80, 0x10000000}};
    for (const auto& i : items) {
      DialogItemDesc item;
      item.windowClass.ordinal = i.kind;
      item.id = i.id;
      item.title.name = u"x";
      // The item's position in the array sets its row: 10, 40 and 70, so controls 20 high do not
      // overlap. This needs i to be a reference into items, not a copy.
      item.x = 10, item.y = 10 + 30 * int16_t(&i - items), item.cx = 200, item.cy = 20;
      item.style = i.style;
      d.items.push_back(item);
    }
    EncodeDialogTemplate(d, &pack.dialogs[uint32_t(SCREEN_UPDATE_RESULT)]);
    Resources_SetProgramPack(pack);
    s_quits = 0;
    FrontEndHooks hooks;
    hooks.requestQuit = [] { ++s_quits; };
    SetFrontEndHooks(hooks);
  }
  void TearDown() override {
    // The request's thread is waited for first, while the page and the resources it was started
    // with still exist. The screen then closes before the resources do.
    JoinUpdateCheck();
    SetUpdateCheckAddress("");
    CloseCurrentScreen(1);
    SetFrontEndHooks(FrontEndHooks{});
    Resources_CloseAll();
    ControlTest::TearDown();
  }
  static std::string Status(CInterfaceWindow* page) {
    CWString text;
    page->GetControlText(1107, &text);
    return text.ToNarrow().c_str();
  }
};
int UpdateCheckPage::s_quits = 0;

TEST_F(UpdateCheckPage, ANewerVersionShowsItsAddressAndTheQuitButton) {
  LoopbackServer server(Ok("new http://example.invalid/v2"));
  // Has to come before OpenScreen: opening the page starts the request, as the connecting state
  // right after it shows.
  SetUpdateCheckAddress(server.Address());
  auto* page = dynamic_cast<CUpdateCheckResultScreen*>(OpenScreen(SCREEN_UPDATE_RESULT, -1, 0, 0));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsConnecting());
  EXPECT_FALSE(page->GetControl(1470)->IsVisible());
  JoinUpdateCheck();
  // The finished request does not change the page by itself; the page picks the result up at its
  // next timer message.
  page->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_TRUE(page->IsFinished());
  EXPECT_FALSE(page->IsConnecting());
  EXPECT_NE(Status(page).find("http://example.invalid/v2"), std::string::npos);
  // Another timer does not bring the spinner back over the answer.
  SetInterfaceClock(100000);
  page->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_NE(Status(page).find("http://example.invalid/v2"), std::string::npos);
  ASSERT_TRUE(page->GetControl(1470)->IsVisible());
  page->HandleMessage(WMSG_COMMAND, 1470, 0);
  EXPECT_EQ(s_quits, 1);
}

TEST_F(UpdateCheckPage, BackWhileConnectingStopsTheRequestAndStays) {
  LoopbackServer silent("");
  SetUpdateCheckAddress(silent.Address());
  UpdateCheckSettings settings;
  settings.password = "secret";
  auto* page = dynamic_cast<CUpdateCheckResultScreen*>(
      OpenScreen(SCREEN_UPDATE_RESULT, -1, reinterpret_cast<intptr_t>(&settings), 0));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(settings.password.IsEmpty()) << "the password is not kept";
  page->HandleMessage(WMSG_COMMAND, 1469, 0);
  EXPECT_EQ(GetCurrentScreen(), page);
  // With a server that never answers, this returns only because the back button has stopped the
  // request.
  JoinUpdateCheck();
  page->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_TRUE(page->IsFinished());
  CWString back;
  page->GetControlText(1469, &back);
  EXPECT_EQ(back, FrontEndText("translateDialogButtonClose"));
  // The same button has two meanings: while connecting it stops the request, and once the page has
  // finished it closes the page.
  page->HandleMessage(WMSG_COMMAND, 1469, 0);  // now it leaves (no main menu template here)
  EXPECT_NE(GetCurrentScreen(), page);
}

}  // namespace update_check_test
