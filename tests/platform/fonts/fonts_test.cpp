// Font rasterising: face choice, extents and painting into memory bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fonts/fonts.h"

namespace fonts_test {

// Exercises the font layer without a window: a descriptor becomes a font, its extents are compared
// across sizes and styles, and its text is painted into plain arrays of 32-bit pixels that are
// then inspected. Make supplies the fonts and returns null for a refused height; whatever else it
// returns must go to SysFontDestroy. The last test holds the bulk advance table against the
// one-code extents, so the two ways of measuring have to agree.
SysFont* Make(const char* face, int height, int weight = 400, int italic = 0, int underline = 0, int width = 0) {
  SysFontDesc desc;
  desc.faceName = face;
  desc.height = height;
  desc.weight = weight;
  desc.italic = italic;
  desc.underline = underline;
  desc.width = width;
  return SysFontCreate(desc);
}

// Passes the length in UTF-16 units without the terminator and drops the height.
int32_t Width(SysFont* font, const char16_t* text) {
  int32_t cx = 0, cy = 0;
  SysFontTextExtent(font, text, int32_t(std::char_traits<char16_t>::length(text)), &cx, &cy);
  return cx;
}

// Looks at the low byte only. The tests paint white on zeroed pixels, so faint edge pixels count
// as well.
int Covered(const std::vector<uint32_t>& pixels) {
  int n = 0;
  for (uint32_t p : pixels) n += (p & 0xFF) != 0;
  return n;
}

}  // namespace fonts_test

using namespace fonts_test;

TEST(SysFonts, UnknownAndEmptyNamesFallBackToDejaVu) {
  for (const char* name : {"", "No Such Face 4410", "DejaVu Sans"}) {
    SysFont* font = Make(name, 16);
    ASSERT_NE(font, nullptr) << name;
    EXPECT_STREQ(SysFontFamily(font), "DejaVu Sans") << name;
    SysFontDestroy(font);
  }
  // Zero and negative heights give no font, so there is nothing to destroy.
  EXPECT_EQ(Make("DejaVu Sans", 0), nullptr);
  EXPECT_EQ(Make("DejaVu Sans", -3), nullptr);
}

TEST(SysFonts, ExtentsFollowSizeWeightAndWidth) {
  SysFont* small = Make("DejaVu Sans", 12);
  SysFont* large = Make("DejaVu Sans", 24);
  SysFont* bold = Make("DejaVu Sans", 24, 700);
  SysFont* narrow = Make("DejaVu Sans", 24, 400, 0, 0, 5);
  ASSERT_TRUE(small && large && bold && narrow);
  EXPECT_GT(SysFontLineHeight(large), SysFontLineHeight(small));
  EXPECT_GE(SysFontLineHeight(large), 24);
  EXPECT_GT(Width(large, u"Hello"), Width(small, u"Hello"));
  EXPECT_GT(Width(bold, u"Hello"), Width(large, u"Hello"));
  EXPECT_LT(Width(narrow, u"Hello"), Width(large, u"Hello"));
  // Widths add up character by character; an empty run is 0 wide and one line high.
  EXPECT_EQ(Width(large, u"ab"), Width(large, u"a") + Width(large, u"b"));
  // Starting from -1 shows that both outputs are written even for an empty run.
  int32_t cx = -1, cy = -1;
  SysFontTextExtent(large, u"", 0, &cx, &cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, SysFontLineHeight(large));
  for (SysFont* f : {small, large, bold, narrow}) SysFontDestroy(f);
}

TEST(SysFonts, PaintsInsideTheCellAndClipsAtTheEdges) {
  SysFont* font = Make("DejaVu Sans", 20);
  ASSERT_NE(font, nullptr);
  const int w = 64, h = 40;
  std::vector<uint32_t> pixels(w * h, 0);
  SysFontDrawText(font, pixels.data(), w, h, 4, 2, u"W", 1, 0xFFFFFFFF, 0, 1);
  int32_t cx = Width(font, u"W"), cy = SysFontLineHeight(font);
  int inside = 0, outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Every painted pixel is sorted by whether it falls in the character's cell, which starts at
      // (4, 2) and spans the measured width and line height.
      if (!(pixels[y * w + x] & 0xFF)) continue;
      (x >= 4 && x < 4 + cx && y >= 2 && y < 2 + cy ? inside : outside)++;
    }
  // Guards against a blank bitmap, which would satisfy the outside check by itself.
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  // Text placed partly or wholly outside the bitmap paints only what lies inside.
  for (int x : {-10, 60, 1000, -1000}) {
    // On a 64-pixel-wide bitmap, -10 and 60 cross the left and right edges and the thousands miss
    // it entirely, while a y of -8 cuts off the top. The pixels are not compared; the calls just
    // have to return.
    std::vector<uint32_t> clipped(w * h, 0);
    SysFontDrawText(font, clipped.data(), w, h, x, -8, u"MW", 2, 0xFFFFFFFF, 0, 1);
  }
  SysFontDestroy(font);
}

TEST(SysFonts, UnderlineAndItalicChangeThePaint) {
  SysFont* plain = Make("DejaVu Sans", 20);
  SysFont* under = Make("DejaVu Sans", 20, 400, 0, 1);
  SysFont* italic = Make("DejaVu Sans", 20, 400, 1);
  ASSERT_TRUE(plain && under && italic);
  const int w = 80, h = 32;
  std::vector<uint32_t> a(w * h, 0), b(w * h, 0), c(w * h, 0);
  SysFontDrawText(plain, a.data(), w, h, 0, 0, u"ii", 2, 0xFFFFFFFF, 0, 1);
  SysFontDrawText(under, b.data(), w, h, 0, 0, u"ii", 2, 0xFFFFFFFF, 0, 1);
  SysFontDrawText(italic, c.data(), w, h, 0, 0, u"ii", 2, 0xFFFFFFFF, 0, 1);
  // The underline is extra paint on the same two letters, so coverage must grow; a slant only
  // moves paint, so the next check asks for a difference.
  EXPECT_GT(Covered(b), Covered(a));
  EXPECT_NE(a, c);
  for (SysFont* f : {plain, under, italic}) SysFontDestroy(f);
}

// The whole table at once gives every code the advance its one-code extent
// gives: hinted sizes, real and synthetic bold and italic faces, a set width,
// codes the face lacks and a count that ends inside the map.
TEST(SysFonts, AdvanceTableMatchesTheExtentOfEachCode) {
  struct Case {
    const char* face;
    int height, weight, italic, width, count;
  };
  const Case cases[] = {
      {"DejaVu Sans", 9, 400, 0, 0, 65535},          {"DejaVu Sans", 23, 700, 0, 0, 65535},
      {"DejaVu Serif", 14, 400, 1, 0, 65535},        {"DejaVu Sans Mono", 11, 400, 0, 7, 65535},
      {"DejaVu Math TeX Gyre", 17, 700, 1, 0, 65535}, {"DejaVu Sans", 16, 400, 0, 0, 300},
  };
  for (const Case& c : cases) {
    SysFont* font = Make(c.face, c.height, c.weight, c.italic, 0, c.width);
    ASSERT_NE(font, nullptr) << c.face;
    // The one extra entry keeps its -7 unless the call writes past the count.
    std::vector<int32_t> table(size_t(c.count) + 1, -7);
    SysFontAdvances(font, table.data(), c.count);
    int mismatches = 0;
    for (int32_t code = 0; code < c.count; ++code) {
      const char16_t ch = char16_t(code);
      int32_t cx = 0, cy = 0;
      SysFontTextExtent(font, &ch, 1, &cx, &cy);
      // The counter rises only on a mismatch, and the first three are printed, so a wholly wrong
      // table does not flood the log; the total is checked after the loop.
      if (table[size_t(code)] != cx && ++mismatches <= 3)
        ADD_FAILURE() << c.face << " " << c.height << ": code " << code << " " << table[size_t(code)] << " != " << cx;
    }
    EXPECT_EQ(mismatches, 0) << c.face << " " << c.height;
    EXPECT_EQ(table[size_t(c.count)], -7) << "written past the count";
    SysFontDestroy(font);
  }
  // Without a font the table is still filled: the fives must all become zeros.
  std::vector<int32_t> none(4, 5);
  SysFontAdvances(nullptr, none.data(), 4);
  EXPECT_EQ(none, std::vector<int32_t>(4, 0));
}
