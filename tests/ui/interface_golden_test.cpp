// A framed window with a heading, rich text and a tooltip, drawn by the
// OpenGL device and compared with a kept picture. Z_UPDATE_GOLDEN=1
// rewrites the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/control.h"
#include "ui/rich_text.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace interface_golden_test {

// Draws one small interface scene through the real device, reads the pixels back and compares them
// with a stored PNG. A frame texture made in memory feeds the styles, the styles dress a window,
// its text control and a tooltip, and a single frame draws them all. The comparison tolerates
// small differences in level and a few stray pixels, so that slight rendering differences do not
// fail it. The small screen size is used for the device, the scheme's reference size and the
// picture alike.
constexpr int kWidth = 240, kHeight = 150;

// The frame texture: light outer lines, dark border band, translucent centre.
std::vector<uint32_t> FramePixels() {
  // Alpha 0xE0 makes the centre translucent; the border colours written over it are opaque.
  std::vector<uint32_t> p(64 * 64, 0xE0202838);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool border = x < 8 || x >= 56 || y < 8 || y >= 56;
      // Later tests overwrite earlier ones, so the order decides the corners: pixel (0, 63) is
      // border, then light, and ends up dark because y is at least 62.
      if (border) p[size_t(y * 64 + x)] = 0xFF303A50;
      if (x < 2 || y < 2) p[size_t(y * 64 + x)] = 0xFF8090B0;
      if (x >= 62 || y >= 62) p[size_t(y * 64 + x)] = 0xFF404858;
    }
  return p;
}

class InterfaceGolden : public d3dtest::EngineDeviceTest {};

TEST_F(InterfaceGolden, FramedWindowWithRichTextAndTooltip) {
  if (Create(D3D9_BACKEND_OPENGL, kWidth, kHeight) != 1) GTEST_SKIP() << "no OpenGL device";
  uitest::FileIndexScope index;
  InitInterface(kWidth, kHeight);
  SchemeDesc d = uitest::BasicScheme();
  // The scheme loads no textures of its own, since the frame texture is handed over directly
  // below.
  d.textures.clear();
  d.referenceWidth = kWidth;  // interface scale 1 on this small screen
  d.referenceHeight = kHeight;
  // Style 42 exists for the tooltip, which asks for it by that number.
  SchemeStyle tip;
  tip.number = 42;
  tip.variants.push_back(uitest::FrameVariant(0, 0, 0xFFFFFFFF));
  d.styles.push_back(tip);
  ASSERT_TRUE(uitest::LoadScheme(d));
  D3DTexture* frame = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  ASSERT_NE(frame, nullptr);
  const std::vector<uint32_t> pixels = FramePixels();
  frame->CopyPixels(pixels.data(), nullptr);
  D3DTexture* list[1] = {frame};
  SetFrameTextureList(list, 1);
  InstallInterfaceDrawing();
  SetInterfaceClock(0);

  auto* w = new CInterfaceWindow;
  ASSERT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{10, 10, 200, 110}, GetFrameStyle(0)));
  ASSERT_TRUE(w->Open(InterfaceDefaultCallback, 0, 0, 0));
  auto* text = new CStaticControl;
  ASSERT_TRUE(text->CreateControl(w, w->GetClientRect(), GetFrameStyle(2), 1,
                                  CSTATE_TEXT_40 | CSTATE_TEXT_10 | CSTATE_TEXT_HCENTRE | CSTATE_TEXT_VCENTRE));
  text->SetText(CWString(u"<f1>Zendar4410<f->\nplain, <0xFF40FF40>green<*> and <0xFFFF6060>red<*>\n<<>tags<>"));
  w->Refresh();
  // Adopt takes over the reference that new created, so assigning an empty UiRef later lets go of
  // the label.
  auto tooltip = UiRef<CTextLabel>::Adopt(new CTextLabel);
  ASSERT_TRUE(tooltip->CreateEx(CWString(u"a tooltip"), RECT{150, 110, 170, 130}, 1, 0, GetFrameStyle(42), nullptr,
                                nullptr, -1, 0, 0));
  tooltip->MoveElementTo(130, 112);

  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
  UpdateInterface();
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> shot(size_t(kWidth) * kHeight);
  // The corners are inclusive, hence the minus 1; the buffer holds 240 * 150 = 36000 pixels.
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, kWidth - 1, kHeight - 1, shot.data()), 1);
  // Everything is taken down before the comparison, because a failed ASSERT there leaves the
  // function at once.
  text->Release();
  RemoveAllInterfaceWindows();
  w->Release();
  tooltip = UiRef<CTextLabel>();
  UnloadInterfaceScheme();
  frame->Release();
  SetElementLayerDrawing(ElementLayerDrawing{});

  const std::string golden = std::string(Z_SOURCE_DIR) + "/tests/ui/golden/framed_window.png";
  if (std::getenv("Z_UPDATE_GOLDEN")) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(d3dximg::EncodePNG(reinterpret_cast<const uint8_t*>(shot.data()), kWidth, kHeight, &png));
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read back below. An update run therefore still goes through the comparison.
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const auto bytes = ztest::ReadFile(golden);
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), D3D_OK);
  ASSERT_EQ(image.width, uint32_t(kWidth));
  ASSERT_EQ(image.height, uint32_t(kHeight));
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), kWidth, kHeight, &bgra));
  int off = 0;
  for (size_t i = 0; i < shot.size(); ++i) {
    int worst = 0;
    // Channel c sits at bit 8 * c of the pixel and at byte c of the BGRA data: blue, green, red.
    // Alpha is not compared.
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(int((shot[i] >> (8 * c)) & 0xFF) - bgra[4 * i + c]));
    off += worst > 24;
  }
  // One percent of 36000 is 360, so at most 359 pixels may differ.
  EXPECT_LT(off, int(shot.size() / 100)) << "pixels off by more than 24 levels";
}

}  // namespace interface_golden_test
