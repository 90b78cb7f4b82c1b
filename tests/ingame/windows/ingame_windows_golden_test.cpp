// The main in-game window over a plain background, and the game menu opened
// over it, drawn by the OpenGL device with the demo scheme and its textures
// and compared with kept pictures.
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/main_interface.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "tests/support/kept_image.h"
#include "tests/ui/ui_demo_textures.h"
#include "ui/rich_text.h"

namespace ingame_windows_golden_test {

// Used for both sides of the device, the interface and the read-back buffer, and as the size given
// to the picture comparison, so these cannot drift apart.
constexpr int kSize = 480;

using uitest::DemoTexture;

// Draws one whole frame and copies it back from the device. An empty vector means that the read
// failed, so the test asserts on it before comparing.
std::vector<uint32_t> DrawFrame() {
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  // A fixed opaque colour takes the place of the game view, which keeps the pixels that the
  // windows leave uncovered the same from run to run.
  D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF708050, 1.0f, 0);
  UpdateInterface();
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> shot(size_t(kSize) * kSize);
  // The corners passed are the first and the last pixel, 0 and 479, which together cover the 480
  // by 480 buffer.
  if (D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, shot.data()) != 1) shot.clear();
  return shot;
}

class IngameGolden : public d3dtest::EngineDeviceTest {};

TEST_F(IngameGolden, MainWindowAndGameMenuOverAPlainBackground) {
  if (Create(D3D9_BACKEND_OPENGL, kSize, kSize) != 1) GTEST_SKIP() << "no OpenGL device";
  uitest::FileIndexScope index;
  // This fixture derives from the device test, so the windows' set-up is borrowed through its
  // static methods and has to be undone by hand with Finish.
  ingametest::IngameWindowsTest::Prepare(kSize, kSize);
  D3DTexture* frame = DemoTexture("frame");
  D3DTexture* controls = DemoTexture("controls");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(controls, nullptr);
  D3DTexture* list[2] = {frame, controls};
  SetFrameTextureList(list, 2);
  InstallInterfaceDrawing();

  ASSERT_NE(CreateMainInterface(), nullptr);
  // Taken before the menu opens; the second picture then holds the menu over the same main window.
  const std::vector<uint32_t> main = DrawFrame();
  ASSERT_FALSE(main.empty());
  ASSERT_NE(OpenGameMenuDialog(), nullptr);
  const std::vector<uint32_t> menu = DrawFrame();
  ASSERT_FALSE(menu.empty());

  // Both pictures are already in memory, so the windows are closed first, then the textures they
  // draw with are released, and the comparison comes last.
  ingametest::IngameWindowsTest::Finish();
  frame->Release();
  controls->Release();
  SetElementLayerDrawing(ElementLayerDrawing{});
  kept_image::ExpectMatches(main, kSize, "main_window.png", "tests/ingame/windows/golden/main_window.png", 2.0, 100,
                            true);
  kept_image::ExpectMatches(menu, kSize, "game_menu.png", "tests/ingame/windows/golden/game_menu.png", 2.0, 100, true);
}

}  // namespace ingame_windows_golden_test
