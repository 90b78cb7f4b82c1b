// The window layer: creation, the message queue and the window procedure.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"

namespace {

std::vector<UINT> g_seen;

LRESULT RecordingProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  g_seen.push_back(message);
  return DefWindowProcA(w, message, wp, lp);
}

TEST(Window, CreatesWithClientSizeAndTitle) {
  g_seen.clear();
  HWND w = CreateMainWindow("first", 0, 0, 320, 200, WS_POPUP, RecordingProc);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.front(), (UINT)WM_CREATE);
  RECT r{};
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 200);
  SetWindowTextA(w, "second");
  char title[8];
  EXPECT_EQ(GetWindowTextA(w, title, sizeof(title)), 6);
  EXPECT_STREQ(title, "second");
  EXPECT_EQ(GetWindowTextA(w, title, 4), 3);  // truncated, still terminated
  EXPECT_STREQ(title, "sec");
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 640, 480, SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS));
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(g_seen.back(), (UINT)WM_DESTROY);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
}

TEST(Window, PostedMessagesReachTheProcedureInOrderAndQuitEndsTheLoop) {
  HWND w = CreateMainWindow("queue", 0, 0, 64, 64, 0, RecordingProc);
  ASSERT_NE(w, nullptr);
  g_seen.clear();
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostMessageA(w, WM_USER + 2, 0, 0);
  PostQuitMessage(7);
  MSG msg;
  int quitCode = -1;
  for (int guard = 0; guard < 100 && quitCode < 0; ++guard) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitCode = (int)msg.wParam;
        break;
      }
      DispatchMessageA(&msg);
    }
  }
  EXPECT_EQ(quitCode, 7);
  std::vector<UINT> user;
  for (UINT m : g_seen)
    if (m >= WM_USER) user.push_back(m);
  EXPECT_EQ(user, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  // PM_NOREMOVE leaves the message for the next look.
  PostMessageA(w, WM_USER + 3, 0, 0);
  ASSERT_TRUE(PeekMessageA(&msg, w, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, w, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, w, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  // Messages of a destroyed window are dropped, not delivered to a dangling handle.
  PostMessageA(w, WM_USER + 4, 0, 0);
  DestroyWindow(w);
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) EXPECT_NE(msg.hwnd, w);
}

TEST(Window, ScreenMetricsAreKnown) {
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(99), 0);
}

}  // namespace
