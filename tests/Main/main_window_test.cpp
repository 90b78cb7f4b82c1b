#include "Main/main_window.h"

#include <gtest/gtest.h>

#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "platform/window/window.h"

namespace {

int32_t g_acquireResult = 1;
int32_t g_viewReleased = -1;
int32_t FakeAcquire(int32_t) { return g_acquireResult; }
void FakeViewReleased(int32_t released) { g_viewReleased = released; }

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  MainWndProc(nullptr, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(0, g_InputReleased);
  EXPECT_EQ(0, g_viewReleased);
}

TEST_F(MainWindowTest, SystemCommandsThatLeaveTheGameAndSuspendAreRefused) {
  for (UINT command : {SC_SCREENSAVE, SC_KEYMENU, SC_PREVWINDOW, SC_NEXTWINDOW, SC_TASKLIST})
    EXPECT_EQ(1, MainWndProc(nullptr, WM_SYSCOMMAND, command, 0)) << command;
  EXPECT_EQ(BROADCAST_QUERY_DENY, MainWndProc(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
}

TEST_F(MainWindowTest, DeferredDisplayModeRequestIsConsumedByTheInterfaceFrame) {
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
  UpdateInterfaceFrame();
  EXPECT_EQ(1, changes);
}

}  // namespace
