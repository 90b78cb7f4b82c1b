// Print Screen (key up) and the console command "screenshot" ask the device
// for a numbered screenshot of the next frame; on the null device the picture
// goes to a recording writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Main/app_startup.h"
#include "Main/interface_wiring.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"
#include "ui/window_manager.h"

namespace screenshot_key_test {

std::vector<std::string>& Written() {
  static std::vector<std::string> names;
  return names;
}

class ScreenshotRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("screenshot test", 0, 0, 8, 6, 0, nullptr);
    ASSERT_EQ(1, D3DInterface::CreateDevice(window, 8, 6, 0));
    saved = g_D3DServices;
    Written().clear();
    // SCREEN_0.BMP is taken: numbering goes on from the first free number.
    g_D3DServices.fileExists = [](const char* name) -> int32_t {
      for (const std::string& w : Written())
        if (w == name) return 1;
      return std::string(name) == "SCREEN_0.BMP";
    };
    g_D3DServices.writeBmp = [](const char* name, const uint32_t*, int32_t, int32_t) -> int32_t {
      Written().push_back(name);
      return 1;
    };
    InstallInterfaceShellServices();
    RegisterShellConsoleItems();
  }
  void TearDown() override {
    SetWindowManagerHooks(WindowManagerHooks{});
    ResetShellServices();
    g_D3DServices = saved;
    D3DInterface::Shutdown(0);
    if (window) DestroyWindow(window);
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
  }
  void DrawFrame() {
    D3DInterface::BeginFrame(1);
    D3DInterface::BeginScene(1);
    D3DInterface::EndScene(0);
  }
  HWND window = nullptr;
  D3DEngineServices saved{};
};

TEST_F(ScreenshotRequest, PrintScreenAndTheConsoleCommandTakeNumberedScreenshots) {
  InterfaceEvent key{};
  key.keyCode = 0xB7;
  EXPECT_EQ(InterfaceHookMessage(257, key, 0), 1);  // consumed
  DrawFrame();
  DrawFrame();  // one request, one picture
  ASSERT_EQ(Written(), std::vector<std::string>({"SCREEN_1.BMP"}));

  key.keyCode = 0x1E;  // another key takes none
  InterfaceHookMessage(257, key, 0);
  DrawFrame();
  EXPECT_EQ(Written().size(), 1u);

  g_Console.Execute("screenshot", false, false);
  DrawFrame();
  EXPECT_EQ(Written(), std::vector<std::string>({"SCREEN_1.BMP", "SCREEN_2.BMP"}));
}

}  // namespace screenshot_key_test
