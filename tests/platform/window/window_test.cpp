// The window layer: creation, the message queue and the window procedure.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"

namespace {

// Shared by the tests that use RecordingProc, so each clears it before the part it wants to
// observe.
std::vector<UINT> g_seen;

// Records before the default handling, so messages are listed in the order they arrive.
LRESULT RecordingProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  g_seen.push_back(message);
  return DefWindowProcA(w, message, wp, lp);
}

TEST(Window, CreatesWithClientSizeAndTitle) {
  g_seen.clear();
  // WM_CREATE arrives before this call returns, so the list has to be cleared beforehand.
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
  // The returned length leaves out the terminator: "second" counts 6 and uses 7 of the 8 bytes.
  EXPECT_EQ(GetWindowTextA(w, title, sizeof(title)), 6);
  EXPECT_STREQ(title, "second");
  EXPECT_EQ(GetWindowTextA(w, title, 4), 3);  // truncated, still terminated
  EXPECT_STREQ(title, "sec");
  // A popup has no frame, so the size set here is also the client size.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 640, 480, SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS));
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(g_seen.back(), (UINT)WM_DESTROY);
  EXPECT_FALSE(IsWindow(w));
  // The handle is stale after the first call, so destroying it again must fail.
  EXPECT_FALSE(DestroyWindow(w));
}

TEST(Window, PostedMessagesReachTheProcedureInOrderAndQuitEndsTheLoop) {
  HWND w = CreateMainWindow("queue", 0, 0, 64, 64, 0, RecordingProc);
  ASSERT_NE(w, nullptr);
  // Drops what creation sent, so that the posted messages can be checked by themselves.
  g_seen.clear();
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostMessageA(w, WM_USER + 2, 0, 0);
  PostQuitMessage(7);
  MSG msg;
  int quitCode = -1;
  // The bound on rounds makes a lost WM_QUIT fail the test instead of hanging it; -1 means no quit
  // was seen yet.
  for (int guard = 0; guard < 100 && quitCode < 0; ++guard) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitCode = (int)msg.wParam;
        break;
      }
      // WM_QUIT belongs to no window, so the loop above takes its code and leaves without
      // dispatching it.
      DispatchMessageA(&msg);
    }
  }
  EXPECT_EQ(quitCode, 7);
  std::vector<UINT> user;
  // The window system may mix in messages of its own, so the order is compared for the user range
  // alone.
  for (UINT m : g_seen)
    if (m >= WM_USER) user.push_back(m);
  EXPECT_EQ(user, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  // PM_NOREMOVE leaves the message for the next look.
  PostMessageA(w, WM_USER + 3, 0, 0);
  // The filter admits just the one message: the first look leaves it, the second takes it, the
  // third finds nothing.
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
  // An index that is not known yields 0.
  EXPECT_EQ(GetSystemMetrics(99), 0);
  EXPECT_GT(GetSystemMetrics(SM_CXFULLSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYFULLSCREEN), 0);
}

void* g_createParam = nullptr;
// Counts WM_PAINT. The address just past it also serves as the marker for a refused creation and
// is compared, not read through.
int g_paints = 0;

// Answers WM_CREATE itself: 0 accepts the window, -1 makes CreateWindowExA return null. WM_PAINT
// is passed on after counting, because the default handling validates the window; otherwise the
// paint request would stay pending.
LRESULT PlainProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
    g_createParam = create->lpCreateParams;
    return g_createParam == &g_paints + 1 ? -1 : 0;  // a marked parameter refuses the creation
  }
  if (message == WM_PAINT) ++g_paints;
  return DefWindowProcA(w, message, wp, lp);
}

// Registers "plain" for the length of a test. Declared before the windows, which the test must
// destroy itself before this goes out of scope. If the test has already unregistered the class,
// the destructor's call just reports failure.
struct PlainClass {
  PlainClass() {
    WNDCLASSA c{};
    c.lpfnWndProc = PlainProc;
    c.lpszClassName = "plain";
    atom = RegisterClassA(&c);
  }
  ~PlainClass() { UnregisterClassA("plain", nullptr); }
  ATOM atom;
};

TEST(Window, RegisteredClassesCreatePlainWindowsWithTheirParameter) {
  PlainClass cls;
  ASSERT_NE(cls.atom, 0);
  WNDCLASSA again{};
  again.lpszClassName = "PLAIN";
  EXPECT_EQ(RegisterClassA(&again), 0);  // names match in any case
  EXPECT_EQ(CreateWindowExA(0, "unknown", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

  // Its address is unique to this test, which proves that the procedure received the very pointer
  // passed in.
  int marker = 0;
  HWND w = CreateWindowExA(WS_EX_TOPMOST, "Plain", "", WS_POPUP | WS_VISIBLE, 5, 6, 12, 7, nullptr, nullptr,
                           GetModuleHandleA(nullptr), &marker);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_createParam, &marker);
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE), (LONG)WS_EX_TOPMOST);
  RECT r{};
  GetClientRect(w, &r);
  EXPECT_EQ(r.right, 12);
  EXPECT_EQ(r.bottom, 7);
  // The marked parameter makes PlainProc return -1, so no window may result.
  EXPECT_EQ(CreateWindowExA(0, "plain", "", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr, nullptr, &g_paints + 1), nullptr);

  // The pixels of a plain window are kept between paints; an OpenGL window has none.
  uint32_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
  ASSERT_TRUE(Window_LockPixels(w, &pixels, &width, &height, &pitch));
  EXPECT_EQ(width, 12);
  EXPECT_EQ(height, 7);
  // Twelve pixels of 4 bytes each. Index 13 below is therefore column 1 of row 1.
  EXPECT_EQ(pitch, 48);
  pixels[13] = 0x00112233;
  Window_UnlockPixels(w);
  ASSERT_TRUE(Window_LockPixels(w, &pixels, &width, &height, &pitch));
  EXPECT_EQ(pixels[13], 0x00112233u);
  Window_UnlockPixels(w);
  HWND gl = CreateMainWindow("gl", 0, 0, 8, 8, WS_POPUP, nullptr);
  EXPECT_FALSE(Window_LockPixels(gl, &pixels, &width, &height, &pitch));
  DestroyWindow(gl);
  DestroyWindow(w);
  // Works now that no window of the class is left; the repeat fails because the name is gone.
  EXPECT_TRUE(UnregisterClassA("plain", nullptr));
  EXPECT_FALSE(UnregisterClassA("plain", nullptr));
}

TEST(Window, AnInvalidWindowIsAskedToPaintUntilValidated) {
  PlainClass cls;
  HWND w = CreateWindowExA(0, "plain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Empties the queue first, so that creation messages and a first paint do not disturb the
  // counts.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, 0));
  g_paints = 0;
  InvalidateRect(w, nullptr, 0);
  RECT r{};
  EXPECT_TRUE(GetUpdateRect(w, &r, 0));
  EXPECT_EQ(r.right, 10);
  // The request stays queued until the procedure validates the window.
  ASSERT_TRUE(PeekMessageA(&msg, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_PAINT);
  // Taking WM_PAINT off the queue does not satisfy the request, so a second look finds it again.
  // It ends when the dispatch below lets the procedure validate the window.
  ASSERT_TRUE(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_REMOVE));
  DispatchMessageA(&msg);
  EXPECT_EQ(g_paints, 1);
  EXPECT_FALSE(PeekMessageA(&msg, w, 0, 0, PM_REMOVE));
  EXPECT_TRUE(UpdateWindow(w));  // valid: nothing sent
  EXPECT_EQ(g_paints, 1);
  InvalidateRect(w, nullptr, 1);
  // Sends the paint straight to the procedure, so the count rises without any pumping of the
  // queue.
  UpdateWindow(w);
  EXPECT_EQ(g_paints, 2);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, 0));
  DestroyWindow(w);
}

TEST(Window, StyleChangesFrameTheWindowAndTheCursorMoves) {
  HWND w = CreateMainWindow("frame", 0, 0, 64, 48, WS_POPUP | WS_VISIBLE, nullptr);
  ASSERT_NE(w, nullptr);
  DWORD windowed = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // Returns the style that was replaced, not the new one.
  EXPECT_EQ(SetWindowLongA(w, GWL_STYLE, (LONG)windowed), (LONG)(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), (LONG)windowed);
  // The zero position and size are ignored because of the flags; the call is there to apply the
  // new frame.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED));
  // The outer size of the framed style holds the client size asked for.
  RECT outer{0, 0, 80, 60};
  ASSERT_TRUE(AdjustWindowRect(&outer, windowed, 0));
  // AdjustWindowRect may move left and top below 0, so the outer size has to be taken as a
  // difference. The client area must then come out at exactly 80 x 60.
  ASSERT_TRUE(SetWindowPos(w, HWND_NOTOPMOST, 0, 0, outer.right - outer.left, outer.bottom - outer.top, 0));
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 80);
  EXPECT_EQ(client.bottom, 60);
  RECT bare{0, 0, 80, 60};
  // Without a frame there is nothing to add, and the rectangle stays as it was.
  AdjustWindowRect(&bare, WS_POPUP, 0);
  EXPECT_EQ(bare.right, 80);
  EXPECT_EQ(bare.left, 0);

  // The negative y checks that a position above the screen's origin is reported back unclamped.
  EXPECT_TRUE(SetCursorPos(31, -4));
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 31);
  EXPECT_EQ(p.y, -4);
  EXPECT_TRUE(Window_SetFullScreen(w, true));
  EXPECT_TRUE(Window_SetFullScreen(w, false));
  DestroyWindow(w);
}

}  // namespace
