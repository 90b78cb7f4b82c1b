// Printf-style formatting: the conversions with their Windows conventions, the
// length estimate strings reserve from, and placeholder expansion.
#include "engine/Misc/text_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/Misc/cstring.h"

namespace {

std::string Narrow(const CString& s) { return std::string(s.c_str(), s.GetLength()); }
std::u16string Wide(const CWString& s) { return std::u16string(s.c_str(), s.GetLength()); }

int Estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = EstimateFormatLength(format, args);
  va_end(args);
  return n;
}

int EstimateW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = EstimateFormatLength(format, args);
  va_end(args);
  return n;
}

// got is filled while the table is built, so every row has been formatted before the first
// comparison; name labels a failing row.
struct NarrowRow {
  const char* name;
  CString got;
  const char* want;
};

TEST(TextFormat, NarrowConversions) {
  int written = 0;
  // Arguments are cut to the width the prefix gives: %hd keeps the low 16 bits of 70000, 70000 -
  // 65536 = 4464, and %hhd the low 8 of 300, 300 - 256 = 44. A star width of -4 means left-aligned
  // in 4. -2.25 lies halfway and rounds to the even -2.2. %C turns a wide character into its code
  // page byte, or '-' if there is none, and a surrogate pair gives one '-', not two.
  const NarrowRow rows[] = {
      {"int", FormatString("%d|%i", -42, 7), "-42|7"},
      {"flags and width", FormatString("[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 42, 42),
       "[   42|42   |00042|+42| 42]"},
      {"precision", FormatString("%.3d|%8.3d", 5, -5), "005|    -005"},
      {"unsigned", FormatString("%u", -1), "4294967295"},
      {"hex and octal", FormatString("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10"},
      {"long is 32 bits", FormatString("%ld %lu", -3, 4000000000u), "-3 4000000000"},
      {"64-bit forms", FormatString("%I64d %lld %llu %I64X", -5000000000LL, 5000000000LL,
                                    18446744073709551615ULL, 0xABCDEF0123LL),
       "-5000000000 5000000000 18446744073709551615 ABCDEF0123"},
      {"pointer-sized", FormatString("%zu %Iu", static_cast<size_t>(1) << 40, static_cast<size_t>(3)),
       "1099511627776 3"},
      {"short and char", FormatString("%hd %hu %hhd", 70000, 70000, 300), "4464 4464 44"},
      {"star width and precision", FormatString("[%*d|%-*d|%.*s]", 4, 7, -4, 7, 2, "abc"),
       "[   7|7   |ab]"},
      {"floats", FormatString("%.2f %e %g %G %5.1f", 3.14159, 1234.5, 0.0001, 1e20, -2.25),
       "3.14 1.234500e+03 0.0001 1E+20  -2.2"},
      {"chars", FormatString("%c%3c%-3c|%C", 'a', 'b', 'c', static_cast<int>(u'\u20AC')),
       "a  bc  |\x80"},
      {"wide char the code page lacks", FormatString("%C", static_cast<int>(u'\u4E00')), "-"},
      {"texts", FormatString("%s|%6s|%-6s|%.2s", "abc", "abc", "abc", "abc"),
       "abc|   abc|abc   |ab"},
      {"zero-padded text", FormatString("%05s", "ab"), "000ab"},
      {"other-width texts", FormatString("%S|%ls|%hs|%ws", u"w\u00E9", u"x\u4E00", "n", u"y"),
       "w\xE9|x-|n|y"},
      {"surrogate pair narrows to one", FormatString("%S", u"a\U0001F600b"), "a-b"},
      {"null text", FormatString("%s|%.3s|%S", static_cast<const char*>(nullptr),
                                 static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
       "(null)|(nu|(null)"},
      {"percent", FormatString("100%% %5%"), "100% %"},
      {"pointer", FormatString("%p", reinterpret_cast<void*>(0x1234)),
       sizeof(void*) == 8 ? "0000000000001234" : "00001234"},
      {"count writes nothing", FormatString("ab%ncd", &written), "abcd"},
      {"unknown conversion prints itself", FormatString("a%yb"), "ayb"},
      {"unfinished conversion at the end", FormatString("abc%"), "abc"},
      {"size prefix at the end", FormatString("abc%l"), "abc"},
  };
  for (const NarrowRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Narrow(row.got), row.want);
  }
  // %n takes its pointer but stores nothing through it, so written keeps its first value.
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(FormatString(nullptr).IsEmpty());
  EXPECT_TRUE(FormatString("").IsEmpty());
}

TEST(TextFormat, WideConversions) {
  struct Row {
    const char* name;
    CWString got;
    const char16_t* want;
  };
  // In a wide format %s and %c take wide arguments, while %S, %C and the h prefix take narrow
  // ones; in the narrow table %S and %C are the wide ones. Narrow bytes go through the code page,
  // so 0x80 becomes the euro sign. Width counts characters, not bytes: one Cyrillic letter in %4s
  // gets 3 spaces.
  const Row rows[] = {
      {"s is wide", FormatWide(u"<%s>", u"\u0416x"), u"<\u0416x>"},
      {"hs and S are narrow", FormatWide(u"%hs|%S", "caf\xE9", "\x80"), u"caf\u00E9|\u20AC"},
      {"ls is wide", FormatWide(u"%ls", u"w"), u"w"},
      {"chars", FormatWide(u"%c%C%hc", static_cast<int>(u'\u0416'), 'x', 0x80), u"\u0416x\u20AC"},
      {"numbers", FormatWide(u"%d %04X %.1f", -12, 0xBEEF, 2.5), u"-12 BEEF 2.5"},
      {"width counts characters", FormatWide(u"[%4s|%-3hs]", u"\u0416", "a"), u"[   \u0416|a  ]"},
      {"null text", FormatWide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Wide(row.got), row.want);
  }
  EXPECT_TRUE(FormatWide(nullptr).IsEmpty());
}

TEST(TextFormat, DamagedFormats) {
  // Formats cut inside a conversion, or with odd characters in one, print
  // what they can and take the same arguments in the estimate and the print.
  struct Row {
    const char* format;
    const char* want;
  };
  const Row rows[] = {
      {"ab%", "ab"},       {"ab%-", "ab"},     {"ab%5", "ab"},    {"ab%5.", "ab"},
      {"ab%I", "ab"},      {"ab%I6", "ab6"},   {"ab%I64", "ab"},  {"ab%ll", "ab"},
      {"ab%#0+ ", "ab"},   {"%5.3-d%s", "-dx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    CString s;
    s.Format(row.format, "x");
    EXPECT_EQ(Narrow(s), row.want);
  }
}

TEST(TextFormat, BoundedPrintReportsTheFullLength) {
  char small[4];
  auto print = [&](char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatText(buffer, size, format, args);
    va_end(args);
    return n;
  };
  // The result is the length the full text needs, 6, though just 3 characters and a terminator
  // fit. With a null buffer and size 0 the same call measures: "12345" gives 5.
  EXPECT_EQ(print(small, 4, "%s", "abcdef"), 6);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(print(nullptr, 0, "%d", 12345), 5);
}

TEST(TextFormat, LengthEstimate) {
  struct Row {
    const char* name;
    int got;
    int want;
  };
  // An integer counts 32 and a float 128, or width plus precision when that is larger, as in 40 +
  // 3 = 43. Literals are counted high: "abc" adds 3 + 2 + 1 = 6, and "ab%dc" gives 5 + 4 for a and
  // b, 32 for the number and 1 for c. Star and 64-bit arguments must be taken whole, or the %s
  // after them would read the wrong one.
  const Row rows[] = {
      {"empty", Estimate(""), 0},
      // Literal text counts the rest of the format at every character.
      {"literal", Estimate("abc"), 6},
      {"percent pair", Estimate("a%%"), 4},
      {"int", Estimate("%d", 7), 32},
      {"int with width and precision", Estimate("%40.3d", 7), 43},
      {"alternate form", Estimate("%#x", 7), 34},
      {"pointer", Estimate("%p", nullptr), 32},
      {"float", Estimate("%f", 1.0), 128},
      {"wide float", Estimate("%200.10f", 1.0), 210},
      {"char", Estimate("%c", 'x'), 2},
      {"text", Estimate("%s", "hello"), 5},
      {"empty text counts 1", Estimate("%s", ""), 1},
      {"null text counts 6", Estimate("%s", static_cast<const char*>(nullptr)), 6},
      {"width raises text", Estimate("%10s", "abc"), 10},
      {"precision below width replaces it", Estimate("%10.3s", "abcdef"), 3},
      {"precision above the count is ignored", Estimate("%.9s", "abc"), 3},
      {"star arguments are taken", Estimate("%*d%s", 50, 1, "abc"), 53},
      {"star precision", Estimate("%.*s", 2, "abcdef"), 2},
      {"64-bit argument taken whole", Estimate("%I64d%s", 1LL << 40, "ab"), 34},
      {"count", Estimate("%n", nullptr), 0},
      {"unknown takes nothing", Estimate("%y%s", "abc"), 3},
      {"literal around a conversion", Estimate("ab%dc", 1), 5 + 4 + 32 + 1},
      {"wide text in a narrow format", Estimate("%S", u"abc"), 3},
      {"wide format text", EstimateW(u"%s|%hs", u"abcd", "xy"), 4 + 4 + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.want);
  }
}

TEST(TextFormat, StringsReserveTheEstimate) {
  CString s;
  EXPECT_EQ(s.Format("%d", 7), 1);
  EXPECT_EQ(Narrow(s), "7");
  EXPECT_EQ(s.GetCapacity(), 32);

  // The estimate (3) falls short: printed again in full.
  EXPECT_EQ(s.Format("%10.3s", "abcdef"), 10);
  EXPECT_EQ(Narrow(s), "       abc");
  EXPECT_EQ(s.GetCapacity(), 10);

  // More than 128 digits.
  char expected[400];
  int n = std::snprintf(expected, sizeof expected, "%f", 1e200);
  // 1e200 prints 201 digits, a point and 6 decimals, 208 characters against an estimate of 128;
  // snprintf supplies the reference.
  s.Format("%f", 1e200);
  EXPECT_EQ(Narrow(s), expected);
  EXPECT_EQ(s.GetLength(), n);

  // Formatting discards a shared text without touching the other holder.
  CString shared("keep");
  CString writer(shared);
  writer.Format("%s!", "new");
  EXPECT_EQ(Narrow(shared), "keep");
  EXPECT_EQ(Narrow(writer), "new!");

  // Arguments taken from the string's own text.
  CString self("abc");
  // Both arguments point into the text being replaced, so the old storage has to live until the
  // new text is printed.
  self.Format("%s-%s", self.c_str(), self.c_str() + 1);
  EXPECT_EQ(Narrow(self), "abc-bc");

  CWString w;
  EXPECT_EQ(w.Format(u"%d-%s", 3, u"x"), 3);
  EXPECT_EQ(Wide(w), u"3-x");
}

TEST(TextFormat, ExpandPlaceholders) {
  // The null entry ends the list, so the valid indexes here are 0 and 1.
  const char* two[] = {"one", "two", nullptr};
  struct Row {
    const char* text;
    const char* want;
  };
  // Digits between <% and > pick an argument, leading zeros included; an index past the list,
  // however large, gives "<null>". Without digits, as in <%x>, the text stays. A placeholder cut
  // off by the end of the text prints nothing, and "<%12z" drops the %12 but keeps the < and the
  // z.
  const Row rows[] = {
      {"A<%1>B<%x>C<%", "AtwoB<%x>C"},
      {"<%12z", "<z"},
      {"<%5>", "<null>"},
      {"<%0><%1><%0>", "onetwoone"},
      {"a<b", "a<b"},
      {"<%", ""},
      {"<", ""},
      {"<%1", ""},
      {"x<%01>y", "xtwoy"},
      {"no placeholders", "no placeholders"},
      {"<%99999999999999999999>", "<null>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Narrow(ExpandPlaceholders(row.text, two)), row.want);
  }
  EXPECT_EQ(Narrow(ExpandPlaceholders("<%0>", nullptr)), "<null>");
  // Reserved as template + 1 + the argument lengths.
  EXPECT_EQ(ExpandPlaceholders("A<%1>B", two).GetCapacity(), 6 + 1 + 6);

  const char16_t* wargs[] = {u"\u0416", nullptr};
  EXPECT_EQ(Wide(ExpandPlaceholders(u"[<%0>]", wargs)), u"[\u0416]");
}

TEST(TextFormat, TranslatedFormats) {
  // The callback stays installed until it is replaced, so the test removes it at the end to keep
  // it from later ones. An unknown key comes back as its own text, which is why "missing" expands
  // to itself.
  SetTranslateCallback([](CWString& out, const char* key) {
    if (CString(key) == "units") out = u"%d units of %s";
    else if (CString(key) == "greet") out = u"Hello <%0>, <%1>!";
    else out = CString(key).ToWide();
  });
  EXPECT_EQ(Wide(FormatTranslated("units", 4, u"ore")), u"4 units of ore");
  const char16_t* args[] = {u"Ann", u"welcome", nullptr};
  EXPECT_EQ(Wide(ExpandTranslated("greet", args)), u"Hello Ann, welcome!");
  EXPECT_EQ(Wide(ExpandTranslated("missing", args)), u"missing");
  SetTranslateCallback(nullptr);
}

}  // namespace
