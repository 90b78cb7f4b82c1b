// A click is timed by when the button went down and up, not by when the
// program read the events: real button events from an X server (Xvfb, XTest)
// into a real window, read by the interface in two polls 300 ms apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/input/input.h"
#include "platform/window/window.h"
#include "tests/support/x_session.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"

// SDL's X11 driver starts D-Bus (screen saver, input method); the D-Bus
// library keeps buffers it never frees. Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace click_timing_test_cpp {

using Clock = std::chrono::steady_clock;

std::vector<uint32_t> g_messages;
void Record(uint32_t code, uint32_t, const uint32_t*) { g_messages.push_back(code); }
bool Seen(uint32_t code) {
  for (uint32_t m : g_messages)
    if (m == code) return true;
  return false;
}

// One frame's input: the window's messages, then the interface's poll.
void Frame() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(PollInput(0), 0);
}

// Polls until `code` came (at most two seconds).
bool FramesUntil(uint32_t code) {
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (!Seen(code) && Clock::now() < end) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Seen(code);
}

TEST(ClickTiming, PressAndReleaseTimesDecideAcrossSlowReads) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
  xsession::X x;
  ASSERT_TRUE(x.Usable()) << "libX11 or libXtst is missing";
  xsession::Server server(x, "640x480x24");
  ASSERT_NE(server.connection, nullptr) << "Xvfb did not start";
  setenv("DISPLAY", server.display, 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  WNDCLASSA c{};
  c.lpfnWndProc = DefWindowProcA;
  c.lpszClassName = "ClickTimingTest";
  ASSERT_TRUE(RegisterClassA(&c));
  HWND w = CreateWindowExA(0, "ClickTimingTest", "clicks", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr) << Window_VideoError();
  xsession::Session session{x, server.connection, 200, 100};
  ASSERT_TRUE(xsession::WaitFor([&] { Frame(); return session.FindWindow(); }, 10)) << "the window was not shown";
  InitInterface(200, 100);
  ASSERT_EQ(InitDirectInput(200, 0), 1);
  SetInterfaceMessageHook(Record);
  // The window takes the focus as the pointer comes in; SDL drops a press
  // read within 10 ms of taking the focus.
  session.MoveTo(100, 50);
  for (int i = 0; i < 10; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // {ms between press and release, a click}: the release is read 300 ms
  // after the press was.
  struct Case {
    int heldMs;
    bool click;
  };
  for (const Case& k : {Case{80, true}, Case{250, false}, Case{80, true}}) {
    SCOPED_TRACE(k.heldMs);
    // A loaded machine may see the press late; the hold is then longer than
    // asked, so that try is made again.
    bool timed = false;
    for (int attempt = 0; attempt < 3 && !timed; ++attempt) {
      g_messages.clear();
      const auto pressed = Clock::now();
      session.Button(1, true);
      ASSERT_TRUE(FramesUntil(WMSG_LBUTTONDOWN)) << "the press did not come";
      const auto firstRead = Clock::now();
      timed = firstRead - pressed < std::chrono::milliseconds(k.heldMs - 20);
      std::this_thread::sleep_until(pressed + std::chrono::milliseconds(k.heldMs));
      session.Button(1, false);
      std::this_thread::sleep_until(firstRead + std::chrono::milliseconds(300));
      ASSERT_TRUE(FramesUntil(WMSG_LBUTTONUP)) << "the release did not come";
      if (timed) {
        EXPECT_EQ(Seen(WMSG_LCLICK), k.click);
      }
      // Past the double-click time, so each case is a first click.
      std::this_thread::sleep_for(std::chrono::milliseconds(450));
      Frame();
    }
    EXPECT_TRUE(timed) << "the press was never read in time";
  }

  SetInterfaceMessageHook(nullptr);
  ShutdownInput();
  DestroyWindow(w);
}

}  // namespace click_timing_test_cpp
