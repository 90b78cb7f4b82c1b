// The view's device entries of the program's wiring on a real OpenGL
// device: the resize picture covers the screen while the display mode
// changes, and the main loop's device check after a device loss resets the
// device and makes the hardware cursor's image be set again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Main/shell_services.h"
#include "Main/view_wiring.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"
#include "view/cursors.h"

namespace view_device_wiring_test {

class ViewDeviceWiring : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 64, 48), 1);
    D3DStateManager::Create();
    InstallGameViewShellServices();
  }
  void TearDown() override {
    ResetShellServices();
    SetCursorOutput(CursorOutput{});
    EngineDeviceTest::TearDown();
  }
  // The back buffer's pixel (x, y) after the last present, as 0xAARRGGBB.
  uint32_t Pixel(int32_t x, int32_t y) {
    uint32_t p = 0;
    EXPECT_EQ(D3DInterface::GetPixels(x, y, x, y, &p), 1);
    return p | 0xFF000000u;
  }
};

// A 16 x 8 picture of the data folder: black around it, the picture at its
// own size in the middle (24..40 x 20..28 of 64 x 48); without the file the
// screen is only black.
TEST_F(ViewDeviceWiring, TheResizePictureCoversTheScreen) {
  std::vector<uint8_t> bgra(16 * 8 * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 0x20, bgra[i + 1] = 0x40, bgra[i + 2] = 0xE0, bgra[i + 3] = 255;
  std::vector<uint8_t> bmp;
  d3dximg::EncodeBMP(bgra.data(), 16, 8, &bmp);
  const std::string picture = ztest::WriteFile("Interface/GameResizeSplash.bmp", bmp);

  // Something else on the screen before: white.
  ASSERT_EQ(D3DInterface::BeginFrame(0), 1);
  D3DInterface::BeginScene(1);
  D3DInterface::DrawScreenQuad(nullptr, 0, 64, 0, 48, 0, 1, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 1);
  D3DInterface::EndScene(1);
  ASSERT_EQ(Pixel(2, 2), 0xFFFFFFFFu);

  g_ShellServices.showResizePicture(picture.c_str());
  EXPECT_EQ(Pixel(2, 2), 0xFF000000u);
  EXPECT_EQ(Pixel(23, 24), 0xFF000000u);
  EXPECT_EQ(Pixel(24, 20), 0xFFE04020u);
  EXPECT_EQ(Pixel(39, 27), 0xFFE04020u);
  EXPECT_EQ(Pixel(40, 24), 0xFF000000u);
  EXPECT_EQ(Pixel(32, 28), 0xFF000000u);
  EXPECT_TRUE(d3dtest::Errors().empty());

  g_ShellServices.showResizePicture((ztest::TempDir() + "/NoSuchPicture.bmp").c_str());
  EXPECT_EQ(Pixel(32, 24), 0xFF000000u);
}

// While the device stays lost the check answers 0 and forgets the number of
// the cursor image the device shows, so that the next frame's cursor sets
// its image again; once the device resets the check answers 1.
TEST_F(ViewDeviceWiring, TheDeviceCheckResetsTheDeviceAndTheCursorImage) {
  CursorOutput output;
  output.hasDevice = [] { return int32_t(1); };
  output.show = [](int32_t) {};
  output.setImage = [](const CursorImage&) { return int32_t(1); };
  output.draw = [](int32_t, c_PARTICLE_EFFECT*, c_PARTICLE_INSTANCE*, float, float) {};
  SetCursorOutput(output);
  SetHardwareCursor(0);
  ASSERT_EQ(GetHardwareCursorShown(), 0);
  EXPECT_EQ(g_ShellServices.gameViewCheckDevice(5), 1);  // not lost: nothing changes
  EXPECT_EQ(GetHardwareCursorShown(), 0);

  D3D9_SimulateDeviceLoss(D3DInterface::GetDevice(), 2);  // two tests answer "lost"
  ASSERT_EQ(D3DInterface::BeginFrame(0), 1);
  D3DInterface::BeginScene(1);
  D3DInterface::EndScene(1);
  ASSERT_EQ(D3DInterface::IsDeviceLost(), 1);
  EXPECT_EQ(g_ShellServices.gameViewCheckDevice(6), 0);
  EXPECT_EQ(GetHardwareCursorShown(), -1);
  EXPECT_EQ(g_ShellServices.gameViewCheckDevice(7), 0);
  EXPECT_EQ(g_ShellServices.gameViewCheckDevice(8), 1);
  EXPECT_EQ(D3DInterface::IsDeviceLost(), 0);

  SetHardwareCursor(0);
  EXPECT_EQ(GetHardwareCursorShown(), 0);
}

}  // namespace view_device_wiring_test
