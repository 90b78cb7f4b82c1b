// Word wrapping with a fixed-width measure: 10 pixels a character, the
// widest line counting.
#include <gtest/gtest.h>

#include <string>

#include "ui/text_wrap.h"

namespace text_wrap_test {

// Checks WrapTextToWidth against a measure that needs no font. The test installs Measure and
// Space, then compares both the rewritten text and the returned line count for each case. Measure
// also leaves the flags of its latest call in g_flags, which the end of the test reads.
uint32_t g_flags = 0;
int32_t Measure(const CWString& text, int32_t, uint32_t flags) {
  g_flags = flags;
  int32_t widest = 0, line = 0;
  for (const char16_t* p = text.c_str(); *p; ++p) {
    // A break starts a new count but keeps the widest so far: "abc\nd" measures 30.
    if (*p == u'\n') {
      line = 0;
      continue;
    }
    line += 10;
    if (line > widest) widest = line;
  }
  return widest;
}
int32_t Space(int32_t) { return 10; }

TEST(TextWrap, Cases) {
  SetTextWrapMeasure(TextWrapMeasure{Measure, Space});
  struct Case {
    const char* name;
    const char16_t* in;
    int32_t width, maxLines;
    const char16_t* out;
    int32_t lines;
  } cases[] = {
      {"fits, spaces kept", u" a  b ", 100, -1, u" a  b ", 1},
      {"double space closes up when that fits", u"aa  bb", 50, -1, u"aa bb", 1},
      {"double space too wide", u"aa  bb", 40, -1, u"aa\nbb", 2},
      {"lines past the maximum go on the last", u"a b c d e", 30, 2, u"a b\nc d e", 2},
      {"no maximum", u"a b c d e", 30, -1, u"a b\nc d\ne", 3},
      {"a long word stands alone", u"a verylongword b", 50, -1, u"a\nverylongword\nb", 3},
      {"a first word with a break", u"ab\ncd ef", 40, -1, u"ab\ncd\nef", 3},
      {"later breaks are kept but not counted", u"ab\ncd\nef gh ij", 50, -1, u"ab\ncd\nef gh\nij", 3},
      {"trimmed at both ends", u"  aaa bbb  ", 40, -1, u"aaa\nbbb", 2},
  };
  // The count can differ from the lines in the text: "ab\ncd\nef gh\nij" shows four but returns 3.
  for (const Case& c : cases) {
    CWString text(c.in);
    EXPECT_EQ(WrapTextToWidth({&text, c.width, 0, c.maxLines, 0}), c.lines) << c.name;
    EXPECT_EQ(std::u16string(text.c_str()), std::u16string(c.out)) << c.name;
  }
  // The last field set to 1 must reach the measure as kWrapLayoutFlag and nothing else.
  CWString text(u"aaa bbb");
  WrapTextToWidth({&text, 10, 0, -1, 1});
  EXPECT_EQ(g_flags, kWrapLayoutFlag);
  EXPECT_EQ(WrapTextToWidth({nullptr, 10, 0, -1, 0}), 0);
  SetTextWrapMeasure(TextWrapMeasure{});
}

}  // namespace text_wrap_test
