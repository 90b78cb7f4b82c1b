/*
 * Checks how the main window gives up and takes back input, changes size and style, answers system
 * messages and defers a display mode change, and then where the splash picture lands on the
 * screen. The window tests replace entries of g_ShellServices with fakes and read the results from
 * globals, so each one starts from reset services and creates a real window only where it needs
 * one. The splash tests run a small Direct3D device on the null backend and judge PaintSplash by
 * the frame read back from it or by the device events recorded during the call.
 */
#include "Main/main_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Main/app_startup.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/image_bmp_tga.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace {

int32_t g_acquireResult = 1;
// The -1 means the view has not been told anything yet, which keeps it distinct from the 0 and 1
// the hook receives.
int32_t g_viewReleased = -1;
int32_t FakeAcquire(int32_t) { return g_acquireResult; }
void FakeViewReleased(int32_t released) { g_viewReleased = released; }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the fakes are assigned, since a reset afterwards would wipe them.
    ResetShellServices();
    g_ShellServices.acquireInput = FakeAcquire;
    g_ShellServices.setViewInputReleased = FakeViewReleased;
    g_acquireResult = 1;
    g_viewReleased = -1;
    g_InputReleased = 0;
  }
  void TearDown() override { ResetShellServices(); }
};

TEST_F(MainWindowTest, ReleasedInputComesBackWithAClick) {
  g_acquireResult = 0;
  EXPECT_EQ(0, ReleaseInput(1));  // the devices would not let go
  EXPECT_EQ(0, g_InputReleased);
  g_acquireResult = 1;
  EXPECT_EQ(1, ReleaseInput(1));
  EXPECT_EQ(1, g_InputReleased);
  EXPECT_EQ(1, g_viewReleased);
  EXPECT_EQ(1, ReleaseInput(1));  // already released
  // The click takes the input back through the same acquire hook, so g_acquireResult must still be
  // 1 here.
  MainWndProc(nullptr, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(0, g_InputReleased);
  EXPECT_EQ(0, g_viewReleased);
}

TEST_F(MainWindowTest, ReleasedCursorAppearsOverTheGameCursor) {
  ASSERT_EQ(1, CreateMainWindow(64, 48, 0));
  // Positions come in eighths of a pixel: 807 / 8 gives 100 and -13 / 8 gives -1, where rounding
  // down would give -2.
  g_ShellServices.inputMouseX = [] { return 100 * 8 + 7; };
  g_ShellServices.inputMouseY = [] { return -13; };  // eighths round toward zero
  ASSERT_EQ(1, ReleaseInput(1));
  RECT r{};
  GetWindowRect(g_MainWindow, &r);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, r.left + 100);
  EXPECT_EQ(p.y, r.top + GetSystemMetrics(SM_CYCAPTION) - 1);
  DestroyMainWindow();
}

TEST_F(MainWindowTest, ResizingRestylesOnlyWhenTheModeChanges) {
  ASSERT_EQ(1, CreateMainWindow(64, 48, 0));
  g_DisplayWidth = 64;
  g_DisplayHeight = 48;
  g_DisplayFullScreen = 0;
  const LONG windowed = (LONG)(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(windowed, GetWindowLongA(g_MainWindow, GWL_STYLE));
  ResizeMainWindow(64, 48, 1);
  EXPECT_EQ((LONG)(WS_POPUP | WS_VISIBLE), GetWindowLongA(g_MainWindow, GWL_STYLE));
  EXPECT_EQ(1, g_DisplayFullScreen);
  // Set by hand so that the return to a window has a flag to clear.
  g_HiddenByProgram = 1;
  ResizeMainWindow(64, 48, 0);  // back to a window of the same size: shown and restored once
  EXPECT_EQ(windowed, GetWindowLongA(g_MainWindow, GWL_STYLE));
  EXPECT_EQ(0, g_HiddenByProgram);
  EXPECT_TRUE(IsWindowVisible(g_MainWindow));
  ResizeMainWindow(96, 72, 0);
  RECT client{};
  GetClientRect(g_MainWindow, &client);
  EXPECT_EQ(96, client.right);
  EXPECT_EQ(72, client.bottom);
  // Shrinks the window without telling ResizeMainWindow. The repeated 96 x 72 request equals the
  // recorded mode, so the width stays 50; comparing with the real client size would bring back 96.
  SetWindowPos(g_MainWindow, nullptr, 0, 0, 50, 40, SWP_NOMOVE);
  ResizeMainWindow(96, 72, 0);  // the current mode: the window is left alone
  GetClientRect(g_MainWindow, &client);
  EXPECT_EQ(50, client.right);
  DestroyMainWindow();
}

TEST_F(MainWindowTest, SystemCommandsThatLeaveTheGameAndSuspendAreRefused) {
  for (UINT command : {SC_SCREENSAVE, SC_KEYMENU, SC_PREVWINDOW, SC_NEXTWINDOW, SC_TASKLIST})
    EXPECT_EQ(1, MainWndProc(nullptr, WM_SYSCOMMAND, command, 0)) << command;
  // For this message a plain 1 would grant the suspend, so the refusal needs its own value.
  EXPECT_EQ(BROADCAST_QUERY_DENY, MainWndProc(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
}

TEST_F(MainWindowTest, DeferredDisplayModeRequestIsConsumedByTheInterfaceFrame) {
  // Static because lambdas used as plain function pointers cannot capture locals. The counter
  // counts availability queries, not completed mode changes.
  static int changes = 0;
  static int opened = 0;
  changes = opened = 0;
  g_ShellServices.isDisplayModeAvailable = [](int32_t, int32_t, int32_t) -> int32_t {
    ++changes;
    return 0;  // not offered: the change is ignored
  };
  g_ShellServices.openScreen = [](int32_t id, int32_t, int32_t, int32_t) { opened = id; };
  RequestDisplayModeChange(800, 600, 0, 7);
  UpdateInterfaceFrame();
  EXPECT_EQ(1, changes);
  EXPECT_EQ(7, opened);
  EXPECT_EQ(0, g_DisplayModeRequest.width);
  // With the request consumed, a second frame must not query again.
  UpdateInterfaceFrame();
  EXPECT_EQ(1, changes);
}

}  // namespace

namespace {

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("splash test", 0, 0, 8, 6, 0, nullptr);
    ASSERT_EQ(1, D3DInterface::CreateDevice(window, 8, 6, 0));
    g_DisplayWidth = 8;
    g_DisplayHeight = 6;
  }
  void TearDown() override {
    D3DInterface::Shutdown(0);
    // Also runs when SetUp stopped at a failed assertion, so the window may be null.
    if (window) DestroyWindow(window);
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
  }
  // The presented frame, as 0xAARRGGBB words, rows top-down.
  std::vector<uint32_t> Shown() {
    IDirect3DDevice9* device = D3DInterface::GetDevice();
    IDirect3DSurface9* surface = nullptr;
    // GetFrontBufferData needs a system memory surface in this format.
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr));
    EXPECT_EQ(D3D_OK, device->GetFrontBufferData(0, surface));
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, 0));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 6; ++y) {
      // Pitch is in bytes and may exceed the 32 bytes of eight pixels, so the row is found from a
      // byte pointer.
      const uint32_t* row = (const uint32_t*)((const uint8_t*)locked.pBits + (size_t)y * locked.Pitch);
      pixels.insert(pixels.end(), row, row + 8);
    }
    surface->UnlockRect();
    surface->Release();
    return pixels;
  }
  HWND window = nullptr;
};

TEST_F(SplashTest, PictureIsPresentedCentredOnItsTopLeftColour) {
  // 3 x 2 picture, top-down words blue, green, red, alpha.
  const uint32_t picture[6] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
  WriteBMP("splash.bmp", picture, 3, 2);
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  PaintSplash("splash.bmp");
  const auto& events = D3D9_GetRecording(D3DInterface::GetDevice()).events;
  // Stops the test before back() would be called on an empty list.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(D3D9_EVENT_PRESENT, events.back().kind);
  std::vector<uint32_t> shown = Shown();
  // Placed at ((8 - 3) / 2, (6 - 2) / 2) = (2, 2).
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x < 5 && y >= 2 && y < 4;
      // Screen pixel (4, 3) shows picture[1 * 3 + 2], the last one; (0, 0) lies outside and shows
      // picture[0].
      uint32_t expected = inside ? picture[(y - 2) * 3 + (x - 2)] : picture[0];
      EXPECT_EQ(expected, shown[(size_t)y * 8 + x]) << x << "," << y;
    }
}

TEST_F(SplashTest, PictureWiderThanTheDisplayIsCutAroundItsCentre) {
  // 10 x 3 on 8 x 6: placed at ((8 - 10) / 2, (6 - 3) / 2) = (-1, 1).
  std::vector<uint32_t> picture(30);
  // Blue holds the index and green rises by 7, reaching 219 at index 29, so no channel overflows
  // and a shift by one pixel shows.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | (uint32_t)(0x10 + 7 * i) << 8 | (uint32_t)i;
  WriteBMP("wide.bmp", picture.data(), 10, 3);
  PaintSplash("wide.bmp");
  std::vector<uint32_t> shown = Shown();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = y >= 1 && y < 4;
      // Columns 0 to 7 show picture columns 1 to 8, so one column is lost on each side. The first
      // pixel is itself cut off, yet its colour still fills rows 0, 4 and 5.
      uint32_t expected = inside ? picture[(size_t)(y - 1) * 10 + (x + 1)] : picture[0];
      EXPECT_EQ(expected, shown[(size_t)y * 8 + x]) << x << "," << y;
    }
}

TEST_F(SplashTest, MissingOrDamagedPicturePresentsNothing) {
  FILE* f = fopen("broken.bmp", "wb");
  ASSERT_NE(nullptr, f);
  // Only the two signature bytes of a BMP, so the file opens but has no complete header.
  fputs("BM", f);
  fclose(f);
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  PaintSplash("absent.bmp");
  PaintSplash("broken.bmp");
  PaintSplash(nullptr);
  // One check covers all three calls: a clear or a present from any of them would leave an event.
  EXPECT_TRUE(D3D9_GetRecording(D3DInterface::GetDevice()).events.empty());
}

}  // namespace
