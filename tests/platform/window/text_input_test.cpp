// Text input and the clipboard of the window layer: the messages SDL's text
// events become, and a real round trip through an X server (Xvfb) for a key
// typed into a window and for the clipboard.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/clipboard.h"
#include "platform/window/text_input.h"
#include "platform/window/window.h"

// SDL's X11 driver starts D-Bus (screen saver, input method); the D-Bus
// library keeps buffers it never frees. Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace text_input_test_cpp {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT Record(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_CHAR || (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_COMPOSITION))
    g_seen.push_back(Seen{message, wp, lp});
  return DefWindowProcA(w, message, wp, lp);
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

TEST(TextInput, TextAndCompositionBecomeWindowMessages) {
  TextInputFeed_Reset();
  HWND w = CreateMainWindow("text", 0, 0, 64, 64, 0, Record);
  ASSERT_NE(w, nullptr);
  g_seen.clear();
  // Every character of a text arrives; a character outside the BMP as two units.
  TextInput_PostText(w, "a\xC3\xA9\xF0\x9F\x98\x80");
  Pump();
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].wParam, WPARAM(u'a'));
  EXPECT_EQ(g_seen[0].lParam & TEXT_CHAR_CONTINUES, 0);
  EXPECT_EQ(g_seen[1].wParam, WPARAM(0xE9));
  EXPECT_EQ(g_seen[2].wParam, WPARAM(0xD83D));
  EXPECT_EQ(g_seen[3].wParam, WPARAM(0xDE00));
  EXPECT_NE(g_seen[3].lParam & TEXT_CHAR_CONTINUES, 0);

  g_seen.clear();
  TextInput_PostEditing(w, "ab\xE3\x81\x8B" "d", 2, 1);
  Pump();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, (UINT)WM_IME_STARTCOMPOSITION);
  EXPECT_EQ(g_seen[1].message, (UINT)WM_IME_COMPOSITION);
  char16_t text[8];
  uint8_t attributes[8];
  ASSERT_EQ(TextInput_GetComposition(GCS_COMPSTR, text, 8), 4);
  EXPECT_EQ(std::u16string(text, 4), u"ab\u304Bd");
  ASSERT_EQ(TextInput_GetComposition(GCS_COMPATTR, attributes, 8), 4);
  EXPECT_EQ(std::vector<uint8_t>(attributes, attributes + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
  // Text while composing is the result.
  g_seen.clear();
  TextInput_PostText(w, "X");
  Pump();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, (UINT)WM_IME_COMPOSITION);
  EXPECT_EQ(g_seen[0].lParam, LPARAM(GCS_RESULTSTR));
  EXPECT_EQ(g_seen[1].message, (UINT)WM_IME_ENDCOMPOSITION);
  ASSERT_EQ(TextInput_GetComposition(GCS_RESULTSTR, text, 8), 1);
  EXPECT_EQ(text[0], u'X');
  EXPECT_FALSE(TextInput_IsComposing());
  // A composition longer than the buffer is cut.
  TextInput_PostEditing(w, std::string(600, 'k').c_str(), 0, 0);
  std::vector<char16_t> big(1024);
  EXPECT_EQ(TextInput_GetComposition(GCS_COMPSTR, big.data(), 1024), kCompositionMax);
  DestroyWindow(w);
}

TEST(TextInput, Utf8Conversions) {
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16("\xE2\x82\xAC", 3, &out));
  EXPECT_EQ(out, u"\u20AC");
  // Invalid, overlong, surrogate and cut forms are not UTF-8.
  for (const std::string& bad : {std::string("\xE9"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                std::string("\xE2\x82")}) {
    EXPECT_FALSE(Utf8ToUtf16(bad.data(), bad.size(), &out)) << bad;
    EXPECT_EQ(out[0], u'\xFFFD');
  }
  const std::u16string round = u"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(round.data(), round.size()), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// An X server of our own for this test process. The display number comes
// from the process id, away from the usual low numbers: servers of other
// sandboxes on the machine share the abstract socket names.
class Xvfb {
 public:
  Xvfb() {
    for (int attempt = 0; attempt < 6 && m_display.empty(); ++attempt) Start(200 + (getpid() * 7 + attempt * 131) % 1000);
  }
  ~Xvfb() { Stop(); }
  const std::string& Display() const { return m_display; }

 private:
  void Start(int number) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      // The server's messages go to the test's own folder.
      const int log = open("xvfb.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 2);
      const std::string display = ":" + std::to_string(number), fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            "640x480x24", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The server writes the number and then the line end, in two writes:
    // the pipe stays open until the line end came.
    std::string text;
    char c = 0;
    while (m_pid > 0 && text.size() < 16) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      text += c;
    }
    close(fds[0]);
    if (!text.empty()) m_display = ":" + text;
    else Stop();
  }
  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }
  pid_t m_pid = -1;
  std::string m_display;
};

TEST(TextInput, KeyTypedIntoAWindowAndTheClipboardUnderXvfb) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
  Xvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  WNDCLASSA c{};
  c.lpfnWndProc = Record;
  c.lpszClassName = "TextInputTest";
  ASSERT_TRUE(RegisterClassA(&c));
  HWND w = CreateWindowExA(0, "TextInputTest", "typing", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr) << Window_VideoError() << "\n" << [] {
    std::string log;
    if (FILE* f = fopen("xvfb.log", "r")) {
      char line[256];
      while (fgets(line, sizeof(line), f)) log += line;
      fclose(f);
    }
    return log;
  }();
  TextInput_Start(w);
  g_seen.clear();
  ASSERT_TRUE(TextInputFeed_SystemKey(w, 'a'));
  for (int i = 0; i < 200 && g_seen.empty(); ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(g_seen.empty()) << "no text came back from the X server";
  EXPECT_EQ(g_seen[0].message, (UINT)WM_CHAR);
  EXPECT_EQ(g_seen[0].wParam, WPARAM(u'a'));
  TextInput_Stop(w);

  // The clipboard keeps what an edit copies: a, CR, LF, b.
  ASSERT_TRUE(Clipboard_SetText("a\r\nb"));
  std::string back;
  ASSERT_TRUE(Clipboard_GetText(&back));
  EXPECT_EQ(back, "a\r\nb");
  DestroyWindow(w);
}

TEST(Clipboard, TheFakeKeepsTheBytesWritten) {
  Clipboard_UseFake(true);
  std::string text;
  EXPECT_FALSE(Clipboard_GetText(&text));
  ASSERT_TRUE(Clipboard_SetText("a\r\nb"));
  EXPECT_EQ(ClipboardFake_Bytes(), std::string("a\r\nb\0", 5));
  ASSERT_TRUE(Clipboard_GetText(&text));
  EXPECT_EQ(text, "a\r\nb");
  Clipboard_UseFake(false);
}

}  // namespace text_input_test_cpp
