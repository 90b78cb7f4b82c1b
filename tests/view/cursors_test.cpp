// The game cursor's drawing rules: packed cursor ids, the fallback to
// cursor 0, the hardware cursor and when the software cursor takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "platform/window/window.h"
#include "tests/engine/particles/particles_fixture.h"
#include "view/cursors.h"

namespace {

struct Recorder {
  std::vector<std::string> calls;
  CursorImage image;            // the last picture handed to the window
  std::vector<uint32_t> pixels;  // its pixels, copied
  int32_t device = 1;       // the device exists
  int32_t acceptImage = 1;  // the window shows colour cursors
} g_rec;

void Record(const std::string& s) { g_rec.calls.push_back(s); }

class CursorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = Recorder{};
    CursorOutput out;
    out.draw = [](int32_t index, c_PARTICLE_EFFECT*, c_PARTICLE_INSTANCE*, float x, float y) {
      Record("draw " + std::to_string(index) + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
    out.setImage = [](const CursorImage& image) -> int32_t {
      Record("image");
      g_rec.image = image;
      g_rec.pixels.assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height));
      return g_rec.acceptImage;
    };
    out.show = [](int32_t on) { Record(on ? "show" : "hide"); };
    out.hasDevice = []() -> int32_t { return g_rec.device; };
    SetCursorOutput(out);
    ReleaseCursorEffects();
    SetHardwareCursorMode(0);
    SetWindowWantsDefaultCursor(0);
    SetGameShowsCursor(1);
    SetCursorWanted(1);
    SetCursorId(0);
    SetExtraCursor(-1, 0, 0);
    for (int32_t n : {0, 3, 5}) ASSERT_TRUE(AddCursorEffect(n, particles_fixture::MakeEffect().release()));
    g_rec.calls.clear();
  }
  void TearDown() override {
    ReleaseCursorEffects();
    SetHardwareCursorMode(0);
    SetCursorOutput(CursorOutput{});
  }
};

TEST_F(CursorsTest, TheTableTakesEachNumberOnceAndCapsNumbers) {
  EXPECT_FALSE(AddCursorEffect(3, particles_fixture::MakeEffect().release())) << "taken";
  EXPECT_FALSE(AddCursorEffect(kMaxCursorEffects, particles_fixture::MakeEffect().release())) << "past the cap";
  EXPECT_FALSE(AddCursorEffect(-1, particles_fixture::MakeEffect().release()));
  EXPECT_FALSE(AddCursorEffect(7, nullptr));
  EXPECT_EQ(CursorEffectCount(), 6);
  EXPECT_TRUE(HasCursorEffect(5));
  EXPECT_FALSE(HasCursorEffect(4));
}

TEST_F(CursorsTest, SoftwareCursorDrawsEveryPackedEffectAndFallsBackToZero) {
  const struct {
    const char* what;
    int32_t id;
    std::vector<std::string> drawn;
  } cases[] = {
      {"one effect", 5, {"draw 5 at 10,20"}},
      {"5 then 3 from the second byte", 0x0305, {"draw 5 at 10,20", "draw 3 at 10,20"}},
      {"bit 31 changes nothing in software", int32_t(0x80000305u), {"draw 5 at 10,20", "draw 3 at 10,20"}},
      {"a missing effect draws cursor 0", 0x0409, {"draw 0 at 10,20", "draw 0 at 10,20"}},
      {"no cursor", -1, {}},
  };
  for (const auto& c : cases) {
    SetCursorId(c.id);
    g_rec.calls.clear();
    DrawCursor(10, 20);
    EXPECT_EQ(g_rec.calls, c.drawn) << c.what;
  }
  // The extra cursor at its own pixel first, the one-shot effect last.
  SetCursorId(5);
  SetExtraCursor(3, 100, 200);
  PlayCursorEffectOnce(3);
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"draw 3 at 100,200", "draw 5 at 10,20", "draw 3 at 10,20"}));
  // Either switch hides the cursor.
  SetGameShowsCursor(0);
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_TRUE(g_rec.calls.empty());
  // Without effect 0 a missing effect draws nothing.
  ReleaseCursorEffects();
  ASSERT_TRUE(AddCursorEffect(5, particles_fixture::MakeEffect().release()));
  SetGameShowsCursor(1);
  SetExtraCursor(-1, 0, 0);
  SetCursorId(9);
  g_rec.calls.clear();
  DrawCursor(1, 1);
  EXPECT_TRUE(g_rec.calls.empty());
}

TEST_F(CursorsTest, HardwareModeHandsByteZeroToTheDeviceUnlessBit31AsksForSoftware) {
  SetCursorId(0x0305);
  SetHardwareCursorMode(1);
  g_rec.calls.clear();
  DrawCursor(10, 20);
  // The fixture effects have no texture: no picture, nothing drawn.
  EXPECT_EQ(g_rec.calls, (std::vector<std::string>{}));
  EXPECT_EQ(GetHardwareCursorShown(), 5);
  EXPECT_FALSE(IsCursorDrawnInSoftware());
  // The same value with bit 31: the device cursor hides, the view draws.
  SetCursorId(int32_t(0x80000305u));
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"hide", "draw 5 at 10,20", "draw 3 at 10,20"}));
  EXPECT_EQ(GetHardwareCursorShown(), -1);
  EXPECT_TRUE(IsCursorDrawnInSoftware());
  // Not wanted: hidden, nothing drawn.
  SetCursorId(5);
  SetCursorWanted(0);
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_TRUE(g_rec.calls.empty());
  ShowCursorAgain();
  EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"show"}));
  // The main window wants the default cursor: effect 0.
  SetWindowWantsDefaultCursor(1);
  DrawCursor(10, 20);
  EXPECT_EQ(GetHardwareCursorShown(), 0);
  // Without a device nothing reaches it.
  SetWindowWantsDefaultCursor(0);
  g_rec.device = 0;
  g_rec.calls.clear();
  SetHardwareCursor(3);
  EXPECT_TRUE(g_rec.calls.empty());
  EXPECT_EQ(GetHardwareCursorShown(), 0);
}

// A cursor effect whose picture is a colour texture on the null device: the
// hardware mode hands the window its pixels and the hot spot where the
// software quad puts the mouse pixel.
TEST_F(CursorsTest, HardwareModeHandsTheWindowTheColourPictureOfTheData) {
  D3D9_SetBackend(D3D9_BACKEND_NULL);
  HWND window = CreateMainWindow("cursor test", 0, 0, 64, 64, 0, nullptr);
  ASSERT_EQ(D3DInterface::CreateDevice(window, 64, 64, 0), 1);
  D3DTexture* texture = D3DInterface::CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  ASSERT_NE(texture, nullptr);
  std::vector<uint32_t> pixels(8 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x80000000u | uint32_t(i * 0x010203u);
  texture->CopyPixels(pixels.data(), nullptr);
  // A 16 x 8 quad drawn 4 right and 2 down of the mouse: the mouse pixel is
  // at (8 - 4, 4 - 2) of the quad, (2, 1) of the 8 x 4 picture.
  std::unique_ptr<c_PARTICLE_EFFECT> effect = particles_fixture::MakeEffect();
  c_PARTICLE_TYPE& type = *effect->ParticleTypes[0];
  type.Shape = 1;
  type.QuadWidth = 16, type.QuadHeight = 8, type.CentreX = 4, type.CentreY = 2;
  type.TextureHandle = texture;  // the effect's release gives it back to the device
  ASSERT_TRUE(AddCursorEffect(7, effect.release()));

  // Cursor 0 has no picture: the mode's switch hands the window nothing.
  SetHardwareCursorMode(1);
  SetCursorId(7);
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_EQ(std::count(g_rec.calls.begin(), g_rec.calls.end(), "image"), 1) << ::testing::PrintToString(g_rec.calls);
  EXPECT_EQ(GetHardwareCursorShown(), 7);
  EXPECT_EQ(g_rec.image.width, 8);
  EXPECT_EQ(g_rec.image.height, 4);
  EXPECT_EQ(g_rec.image.hotX, 2);
  EXPECT_EQ(g_rec.image.hotY, 1);
  EXPECT_EQ(g_rec.pixels, pixels);
  // The same id with bit 31: the device cursor hides and the view draws it.
  SetCursorId(int32_t(0x80000007u));
  g_rec.calls.clear();
  DrawCursor(10, 20);
  EXPECT_EQ(std::count(g_rec.calls.begin(), g_rec.calls.end(), "image"), 0) << ::testing::PrintToString(g_rec.calls);
  EXPECT_TRUE(IsCursorDrawnInSoftware());

  ReleaseCursorEffects();  // while the device still takes the texture back
  D3DInterface::Shutdown(0);
  DestroyWindow(window);
  D3D9_SetBackend(D3D9_BACKEND_OPENGL);
}

}  // namespace
