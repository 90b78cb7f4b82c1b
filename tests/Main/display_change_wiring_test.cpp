// What the program's wiring does for a display-mode change
// (ChangeDisplayMode's shell services), on the real libraries.
#include <gtest/gtest.h>

#include "Main/control_wiring.h"
#include "Main/interface_wiring.h"
#include "Main/shell_services.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/panels/ingame_panels.h"
#include "platform/input/input.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace display_change_wiring_test {

uint32_t g_now = 1000;
uint32_t Clock() { return g_now; }

// Full screen, the pointer moves by the mouse's counts: one count is one
// pixel at 640 wide; after the change to 1280 wide it is two.
TEST(DisplayChangeWiring, ThePointerSpeedFollowsTheNewWidth) {
  InitInterface(1280, 960);
  Input_Create(0);
  InputFeed_SetClock(Clock);
  ASSERT_EQ(InitDirectInput(640, 1), 1);
  InstallInterfaceShellServices();
  SetMousePosition(100, 100, 0);
  InputFeed_MouseMove(10, 0, g_now);
  EXPECT_EQ(PollInput(0x10000), 0);
  EXPECT_EQ(GetMouseX8(), 110 * 8);
  g_ShellServices.resetInputArea(1280, 960, 1);
  InputFeed_MouseMove(10, 0, ++g_now);
  EXPECT_EQ(PollInput(0x10000), 0);
  EXPECT_EQ(GetMouseX8(), 130 * 8);
  ShutdownInput();
  Input_Destroy();
  InputFeed_SetClock(nullptr);
  SetWindowManagerHooks(WindowManagerHooks{});
  ResetShellServices();
}

class DisplayChangeIngame : public ingametest::IngameWindowsTest {
 protected:
  void SetUp() override {
    IngameWindowsTest::SetUp();
    InstallIngamePanels();
    InstallGameControlShellServices();
  }
  void TearDown() override {
    CloseIngameInterface(0);
    ResetShellServices();
    SetIngamePanelCreators(IngamePanelCreators{});
    IngameWindowsTest::TearDown();
  }
};

// The teardown closes the in-game windows; the rebuild makes them again
// while a game runs, and makes nothing without one.
TEST_F(DisplayChangeIngame, TheRunningGamesWindowsAreMadeAgain) {
  CreateIngameInterface(0, 0);
  ASSERT_NE(GetGroupPanel(), nullptr);
  g_ShellServices.closeIngameInterface(1);
  EXPECT_EQ(GetGroupPanel(), nullptr);
  g_ShellServices.rebuildIngameInterface(1);
  EXPECT_NE(GetGroupPanel(), nullptr);
  g_ShellServices.closeIngameInterface(1);
  CGame::m_bGameRunning = 0;
  g_ShellServices.rebuildIngameInterface(1);
  EXPECT_EQ(GetGroupPanel(), nullptr);
}

}  // namespace display_change_wiring_test
