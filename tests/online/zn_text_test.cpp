// Protocol text: argument reading, percent escapes, conversions, GUID text and
// the number readings of the replies.
#include "online/zn_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/online/zn_fixture.h"

using znfix::Narrow;

namespace zn_text_test {

// Shows text as byte values, so that code page results can be compared exactly. The cast to
// uint8_t matters where char is signed: EB would otherwise widen to FFFFFFEB. Four chars are just
// enough for a space, two digits and the terminator.
std::string Hex(const CString& s) {
  std::string out;
  char b[4];
  for (int i = 0; i < s.GetLength(); ++i) {
    snprintf(b, sizeof(b), "%s%02X", i ? " " : "", unsigned(uint8_t(s[i])));
    out += b;
  }
  return out;
}

// rest is the flag that asks for the whole remaining text as one token. remaining is what must be
// left in the line afterwards, since reading a token also removes it.
struct TokenCase {
  const char* name;
  const char16_t* line;
  int rest;
  const char* token;
  const char* remaining;
};

// Quotes decide more than the flag does: a quoted token has its escapes decoded and ends at the
// closing quote even when the rest is asked for. Bare text keeps its escapes.
TEST(ZNText, NextTokenTable) {
  const TokenCase cases[] = {
      {"bare word", u"  alpha beta", 0, "alpha", "beta"},
      {"tab and line feed end a word", u"a\tb\nc", 0, "a", "b\nc"},
      {"form feed does not end a word", u"a\fb c", 0, "a\fb", "c"},
      {"quoted decodes", u"\"say %22hi%22\" x", 0, "say \"hi\"", "x"},
      {"bare word keeps escapes", u"say%22hi x", 0, "say%22hi", "x"},
      {"empty quotes", u"\"\" next", 0, "", "next"},
      {"open quote takes the rest", u"\"rest of it", 0, "rest of it", ""},
      {"quote wins over rest flag", u"\"q\" tail", 1, "q", "tail"},
      {"rest flag trims both ends", u"  all of it \t", 1, "all of it", ""},
      {"rest flag keeps escapes", u"a %22 b", 1, "a %22 b", ""},
      {"only blanks", u" \t\n\f ", 0, "", ""},
      {"empty line", u"", 0, "", ""},
      {"carriage return is not blank", u"\ra b", 0, "\ra", "b"},
  };
  for (const TokenCase& c : cases) {
    CWString line(c.line);
    CWString token = ZNNextToken(line, c.rest);
    EXPECT_EQ(Narrow(token.c_str()), c.token) << c.name;
    EXPECT_EQ(Narrow(line.c_str()), c.remaining) << c.name;
  }
}

// The narrow reader has the same quoting rules but a wider idea of blanks: a leading carriage
// return is skipped here, while the wide reader above keeps it as part of the word.
TEST(ZNText, LobbyTokensFollowTheSameRulesOnNarrowText) {
  struct Case {
    const char* line;
    int rest;
    const char* token;
    const char* remaining;
  } cases[] = {
      {"\"a%22b\" c", 0, "a\"b", "c"},
      {"a%22b c", 0, "a%22b", "c"},
      {" \r\n\t\v\f ", 0, "", ""},
      {"\"open to end", 0, "open to end", ""},
      {"\r leading cr is blank here", 0, "leading", "cr is blank here"},
      {" x y ", 1, "x y", ""},
  };
  for (const Case& c : cases) {
    CString line(c.line);
    CString token = NextLobbyToken(line, c.rest);
    EXPECT_STREQ(token.c_str(), c.token) << c.line;
    EXPECT_STREQ(line.c_str(), c.remaining) << c.line;
  }
}

// Encoding touches only % and the quote. Decoding turns %% into % and two hex digits into one
// character, and drops a % that starts neither; a lone % at the end stays. "%%41" gives "%41", not
// "A", because the pair is consumed first.
TEST(ZNText, EscapesTable) {
  struct Case {
    const char16_t* in;
    int decode;
    const char* out;
  } cases[] = {
      {u"50% \"off\"", 0, "50%25 %22off%22"},
      {u"%22", 0, "%2522"},
      {u"line\nbreak stays", 0, "line\nbreak stays"},
      {u"%%41", 1, "%41"},
      {u"%41", 1, "A"},
      {u"%4", 1, "4"},
      {u"%", 1, "%"},
      {u"a%zz", 1, "azz"},
      {u"%4g", 1, "4g"},
      {u"%e9", 1, "\xE9"},
  };
  for (const auto& c : cases) {
    CWString out = ZNEscapeText(c.in, c.decode);
    EXPECT_EQ(std::string(out.ToNarrow().c_str()), c.out) << Narrow(c.in) << " decode " << c.decode;
  }
  const char16_t* samples[] = {u"50% \"off\" %22 %%", u"", u"%"};
  for (const char16_t* s : samples) {
    CWString encoded = ZNEscapeText(s, 0);
    // Decoding must undo encoding even for text that already looks escaped: "%22" is sent as
    // "%2522" and returns as "%22".
    EXPECT_EQ(Narrow(ZNEscapeText(encoded.c_str(), 1).c_str()), Narrow(s));
    CString narrow = CWString(s).ToNarrow();
    // For the narrow function, mode 4 encodes and mode 5 decodes.
    EXPECT_STREQ(EscapeLobbyText(EscapeLobbyText(narrow.c_str(), 4).c_str(), 5).c_str(), narrow.c_str());
  }
  EXPECT_STREQ(EscapeLobbyText("a%\"", 4).c_str(), "a%25%22");
  // %41 becomes A, the next two signs become one %, and the last sign stays, which gives "A%%".
  EXPECT_STREQ(EscapeLobbyText("%41%%%", 5).c_str(), "A%%");
}

// Compares the three narrowing functions. The format version copies values up to FF and stops at
// the first larger one, while the other two go through the code page and write '-' for what it
// lacks. Only the bounded version limits the length, to 255.
TEST(ZNText, ConversionsTable) {
  std::u16string long300(300, u'n');
  // Named variables, because the table stores bare pointers into these strings and they must
  // outlive it.
  std::u16string accented = u"Zo\u00EB";
  std::u16string beyond = u"ab\u0101cd";
  struct Case {
    const char* name;
    CString (*convert)(const char16_t*);
    const char16_t* in;
    std::string hex;
  } cases[] = {
      {"format keeps bytes up to FF", ZNNarrowFormat, accented.c_str(), "5A 6F EB"},
      {"format stops above FF", ZNNarrowFormat, beyond.c_str(), "61 62"},
      {"full maps the code page", ZNNarrowFull, accented.c_str(), "5A 6F EB"},
      {"full writes - for unmapped", ZNNarrowFull, beyond.c_str(), "61 62 2D 63 64"},
      {"bounded writes - for unmapped", ZNNarrowBounded, beyond.c_str(), "61 62 2D 63 64"},
      {"euro sign through the code page", ZNNarrowFull, u"\u20AC", "80"},
      {"euro sign in a format field", ZNNarrowFormat, u"\u20AC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.convert(c.in)), c.hex) << c.name;
  EXPECT_EQ(ZNNarrowBounded(long300.c_str()).GetLength(), 255);
  EXPECT_EQ(ZNNarrowFull(long300.c_str()).GetLength(), 300);
  EXPECT_EQ(ZNNarrowFormat(long300.c_str()).GetLength(), 300);
}

// Without the escaping, the quote inside the value would end the argument early and the rest would
// be read as a second one. An empty value still gets its quotes, so later arguments keep their
// positions.
TEST(ZNText, QuotedArgumentsCannotCarryAQuote) {
  CString line("/join");
  ZNAppendArg(line, "a\" \"injected");
  ZNAppendArg(line, "");
  EXPECT_STREQ(line.c_str(), "/join \"a%22 %22injected\" \"\"");
}

TEST(ZNText, GuidTextRoundTripsAndRejectsPartialText) {
  GUID g = {0x0A0B0C0D, 0x1234, 0xABCD, {0xFE, 0x01, 2, 3, 4, 5, 6, 0x7F}};
  EXPECT_STREQ(GuidToText(g).c_str(), "0a0b0c0d-1234-abcd-fe01-02030405067f");
  EXPECT_STREQ(GuidToText(GUID{}).c_str(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(GuidFromText("0A0B0C0D-1234-ABCD-FE01-02030405067F") == g);
  // Incomplete text gives the null GUID instead of a half-filled one, so callers can detect
  // failure with IsNullGuid.
  EXPECT_TRUE(IsNullGuid(GuidFromText("0a0b0c0d-1234-abcd-fe01-0203")));
  EXPECT_TRUE(IsNullGuid(GuidFromText("not a guid")));
  int v = -1;
  EXPECT_EQ(HexDigitValue(u'F', &v), 1);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(HexDigitValue(u'g', &v), 0);
}

// The signed reading is decimal only, so "0x10" stops at the x and gives 0. The unsigned one
// follows C prefixes: 010 is 8, and 099 is 0 because 9 is no octal digit. 4294967297 is 2^32 + 1,
// which wraps to 1 when signed and sticks at the maximum when unsigned.
TEST(ZNText, NumberReadingsTable) {
  struct Case {
    const char16_t* in;
    int32_t asInt;
    uint32_t asUnsigned;
  } cases[] = {
      {u"42", 42, 42},
      {u"  -7x", -7, 0xFFFFFFF9u},
      {u"0x10", 0, 16},
      {u"010", 10, 8},
      {u"abc", 0, 0},
      {u"", 0, 0},
      {u"4294967297", 1, 0xFFFFFFFFu},
      {u"099", 99, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZNReadInt(CWString(c.in)), c.asInt) << Narrow(c.in);
    EXPECT_EQ(ZNReadUnsigned(CWString(c.in)), c.asUnsigned) << Narrow(c.in);
  }
  double d = 0;
  // Text after the number is ignored, but at least one digit is required, so neither "nan" nor a
  // single point counts as a number.
  EXPECT_EQ(ZNScanDouble(CWString(u"38345.75x"), &d), 1);
  EXPECT_DOUBLE_EQ(d, 38345.75);
  EXPECT_EQ(ZNScanDouble(CWString(u"nan"), &d), 0);
  EXPECT_EQ(ZNScanDouble(CWString(u"."), &d), 0);
}

// The whole part counts days from 30 December 1899 and the fraction is the time of day, so .75 is
// 6 PM.
TEST(ZNText, OleDatesBecomeCalendarText) {
  CSystemTime t;
  ASSERT_EQ(OleDateToSystemTime(38345.75, &t), 1);
  EXPECT_EQ(Narrow(FormatDateTimeText(t).c_str()), "12/24/2004 6:00 PM");
  ASSERT_EQ(OleDateToSystemTime(0.0, &t), 1);
  EXPECT_EQ(Narrow(FormatDateTimeText(t).c_str()), "12/30/1899 12:00 AM");
  // For negative dates the fraction still counts forward from midnight: -1.25 is one day back,
  // then a quarter of a day, so 6 AM on the 29th.
  ASSERT_EQ(OleDateToSystemTime(-1.25, &t), 1);
  EXPECT_EQ(Narrow(FormatDateTimeText(t).c_str()), "12/29/1899 6:00 AM");
  EXPECT_EQ(OleDateToSystemTime(1e300, &t), 0);
  EXPECT_EQ(OleDateToSystemTime(-1e9, &t), 0);
  // Three million days lie beyond the year 9999, and a date that cannot be converted becomes empty
  // text.
  EXPECT_TRUE(DateTimeText(3e6).IsEmpty());
}

}  // namespace zn_text_test
