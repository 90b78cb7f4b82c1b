// Engine fonts on OpenGL (headless): text drawn from the atlas lands where it
// was measured, in its escape colour.
#include "tests/engine/3dCore/Font/font_support.h"

namespace d3dfont_gl_test {

using namespace fonttest;

class D3DFontOnGL : public FontTest {};

TEST_F(D3DFontOnGL, ColouredTextCoversItsMeasuredBoxOnly) {
  Start({{"DejaVu Sans", 12}}, D3D9_BACKEND_OPENGL, 128, 64);
  // Backslash, eight hex digits (alpha, red, green, blue) and a space form one colour escape, and
  // the double backslash stands for one, so three green characters are drawn.
  const char* text = "\\FF00FF00 Hi\\\\";
  int32_t w = 0, h = 0;
  D3DFontManager::MeasureColouredText(text, 0, &w, &h);
  ASSERT_GT(w, 8);
  RECT box{20, 16, 128, 64};
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  D3DFontManager::DrawColouredText(text, &box, nullptr, 0);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> px(128 * 64);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, 127, 63, px.data()), 1);
  // Counted on the pixels read back, because the position is judged against the measured size.
  int inside = 0, outside = 0, offColour = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      uint32_t p = px[size_t(y) * 128 + x];
      if (!(p & 0x00FFFFFF)) continue;
      // Pure green leaves red and blue at zero, even on edges blended with the black background.
      if (p & 0x00FF00FF) ++offColour;
      // One pixel of slack is allowed at the left, top and right.
      bool in = x >= box.left - 1 && x <= box.left + w + 1 && y >= box.top - 1 && y <= box.top + h;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 25);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(offColour, 0);
}

}  // namespace d3dfont_gl_test
