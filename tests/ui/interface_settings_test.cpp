// Interface settings: the design area, the palette and the markup helpers.
#include <gtest/gtest.h>

#include <string>

#include "engine/Misc/registry.h"
#include "ui/interface_settings.h"

namespace interface_settings_test {

// Checks the interface's settings and its text and rectangle helpers, mostly through tables of
// inputs and expected results. The design area is driven by registry values, while the scale and
// the palette live in state shared by the whole process. Tests that change the registry or the
// scale therefore set them to plain values again at their end. The two helpers here only convert
// between CWString and standard strings, so that results can be compared and printed.
CWString W(const char16_t* s) { return CWString(s); }
std::u16string S(const CWString& s) { return std::u16string(s.c_str()); }

TEST(InterfaceSettings, DesignAreaFromScreenAndSettings) {
  struct Case {
    const char* name;
    // The aspect cut comes first, then the width limit with the height in proportion. For 4:3 on
    // 1280 x 1024 the height becomes 960, and limiting 1280 to 1024 turns that into 768. A limit
    // of 1000 on 1366 x 768 gives 562.2, cut to 562. A limit of 0 means none.
    int32_t maxWidth, aspectX, aspectY, width, height, designW, designH;
  } cases[] = {
      {"defaults, large screen", 1024, 0, 0, 1600, 1200, 1024, 768},
      {"defaults, small screen", 1024, 0, 0, 800, 600, 800, 600},
      {"4:3 on 5:4 cuts the height", 1024, 4, 3, 1280, 1024, 1024, 768},
      {"4:3 on 5:4 without a limit", 0, 4, 3, 1280, 1024, 1280, 960},
      {"4:3 on 16:9 cuts the width", 0, 4, 3, 1280, 720, 960, 720},
      {"one aspect value alone is ignored", 0, 4, 0, 1280, 720, 1280, 720},
      {"limit rounds the height", 1000, 0, 0, 1366, 768, 1000, 562},
  };
  CRegistryKeyPair key("Interface");
  for (const Case& c : cases) {
    key.WriteDword("MaxInterfaceWidth", uint32_t(c.maxWidth));
    key.WriteDword("ForceInterfaceAspectX", uint32_t(c.aspectX));
    key.WriteDword("ForceInterfaceAspectY", uint32_t(c.aspectY));
    int32_t w = 0, h = 0;
    InitInterfaceScale(c.width, c.height, &w, &h);
    EXPECT_EQ(w, c.designW) << c.name;
    EXPECT_EQ(h, c.designH) << c.name;
  }
  key.WriteDword("MaxInterfaceWidth", 1024);
  key.WriteDword("ForceInterfaceAspectX", 0);
  key.WriteDword("ForceInterfaceAspectY", 0);
}

TEST(InterfaceSettings, ScreenRectanglesAndScaling) {
  InitInterface(1024, 768);
  EXPECT_EQ(GetInterfaceWidth(), 1024);
  // (1024 - 101) / 2 is 461.5, cut to 461; the right edge is 461 + 101.
  RECT r = CentreRectInInterface(101, 50);
  EXPECT_EQ(r.left, 461);
  EXPECT_EQ(r.top, 359);
  EXPECT_EQ(r.right, 562);
  // Halves round away from zero: 2.5 gives 3, -2.5 gives -3 and 4.5 gives 5.
  SetInterfaceScale(0.5f, 1.5f);
  EXPECT_EQ(ScaleInterfaceX(5), 3);
  EXPECT_EQ(ScaleInterfaceX(-5), -3);
  EXPECT_EQ(ScaleInterfaceY(3), 5);
  SetInterfaceScale(1, 1);
}

int32_t SchemeColours(int32_t style, int32_t variant, int32_t key, uint32_t* colour) {
  if (style != 29 || variant != 0) return 0;
  // The comma stores the colour first and then returns 1 for found.
  if (key == 256 * 3) return *colour = 0xFF00FF00, 1;  // colour 2
  return 0;
}

TEST(InterfaceSettings, PaletteAndColourizing) {
  // Needs a process in which nothing has yet loaded a palette with colour 2.
  EXPECT_EQ(GetPaletteColour(2), 0u);
  LoadInterfacePalette(SchemeColours);
  EXPECT_EQ(GetPaletteColour(2), 0xFF00FF00u);
  EXPECT_EQ(GetPaletteColour(16), 0u);
  EXPECT_EQ(GetPaletteColour(-1), 0u);
  EXPECT_EQ(S(ColourizeText(W(u"abc"), 2)), u"<0xFF00FF00>abc<*>");
  // Empty text still gets both tags, and a colour of 0 is written without padding.
  EXPECT_EQ(S(ColourizeText(W(u""), 0)), u"<0x0><*>");
}

// An opening bracket that is never closed swallows the rest of the text, so the third row keeps
// only its first letter.
TEST(InterfaceSettings, StripMarkup) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"a<<>b", u"a<b"}, {u"a<0xFFFF0000>b<*>c", u"abc"}, {u"a<b", u"a"},
               {u"plain", u"plain"}, {u"<>", u""}, {u"x<b><<><<>", u"x<<"}, {u"", u""}};
  int row = 0;
  for (const Case& c : cases) {
    CWString t(c.in);
    StripMarkup(&t);
    EXPECT_EQ(S(t), std::u16string(c.out)) << "row " << row++;
  }
}

TEST(InterfaceSettings, LastColourTag) {
  struct Case {
    const char16_t* in;
    int32_t found;
    const char16_t* tag;
  } cases[] = {{u"x<0xFF>y", 1, u"<0xFF>"},      {u"x<0xFF>y<*>z", 1, u""},   {u"a<0x12>b<0x34>c", 1, u"<0x34>"},
               {u"a<<0xFF>", 0, u""},             {u"a<0xFF", 0, u""},         {u"abc", 0, u""},
               {u"<0x1><b>", 1, u"<0x1>"}};
  for (const Case& c : cases) {
    // Starts with other text, so an expected empty tag must really have been written by the call.
    CWString tag(u"unchanged");
    EXPECT_EQ(FindLastColourTag(W(c.in), &tag), c.found);
    if (c.found) {
      EXPECT_EQ(S(tag), std::u16string(c.tag));
    }
  }
  for (char16_t ch : {u'\t', u'\n', u'\f', u' '}) EXPECT_EQ(IsTextSpace(ch), 1);
  for (char16_t ch : {u'\r', u'\v', u'a', char16_t(0xA0)}) EXPECT_EQ(IsTextSpace(ch), 0);
}

// A size of 0 keeps the extent, a positive one sets it and a negative one is a minimum. The start
// rectangle is 100 x 50: width 50 without flags is centred at 10 + 25 = 35, FIT_RIGHT keeps the
// edge at 110 and gives 60, and -120 widens it to 120.
TEST(InterfaceSettings, FitRectToSize) {
  struct Case {
    const char* name;
    InterfaceSize size;
    uint32_t flags;
    RECT expected;
    int32_t unchanged;
  } cases[] = {
      {"keep", {0, 0}, 0, {10, 20, 110, 70}, 1},
      {"exact, centred", {50, 30}, 0, {35, 30, 85, 60}, 0},
      {"exact, right and bottom", {50, 30}, FIT_RIGHT | FIT_BOTTOM, {60, 40, 110, 70}, 0},
      {"exact, left and top", {50, 30}, FIT_LEFT | FIT_TOP, {10, 20, 60, 50}, 0},
      {"minimum already met", {-80, -40}, FIT_LEFT | FIT_TOP, {10, 20, 110, 70}, 1},
      {"minimum grows", {-120, -60}, FIT_LEFT | FIT_TOP, {10, 20, 130, 80}, 0},
  };
  for (const Case& c : cases) {
    RECT r{10, 20, 110, 70};
    EXPECT_EQ(FitRectToSize(&r, c.size, c.flags), c.unchanged) << c.name;
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

}  // namespace interface_settings_test
