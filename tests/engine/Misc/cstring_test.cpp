// Strings: sharing, copy-on-write, the growth rules, the text operations and
// the conversions.
#include "engine/Misc/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string S(const CString& s) { return std::string(s.c_str(), s.GetLength()); }
std::u16string W(const CWString& s) { return std::u16string(s.c_str(), s.GetLength()); }

TEST(CString, EmptyStringsShareOneBlock) {
  CString a, b;
  CString cleared("x");
  cleared.Clear();
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.c_str(), cleared.c_str());
  EXPECT_EQ(CString("").c_str(), a.c_str());
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_STREQ(a.c_str(), "");
  CWString w1, w2;
  EXPECT_EQ(w1.c_str(), w2.c_str());
}

TEST(CString, CopiesShareAndWritesCopyFirst) {
  CString first("hello");
  CString copy(first);
  EXPECT_EQ(copy.c_str(), first.c_str());
  EXPECT_EQ(first.GetRefCount(), 2);

  copy.SetAt(0, 'j');
  EXPECT_NE(copy.c_str(), first.c_str());
  EXPECT_EQ(S(first), "hello");
  EXPECT_EQ(S(copy), "jello");
  EXPECT_EQ(first.GetRefCount(), 1);
  EXPECT_EQ(copy.GetRefCount(), 1);

  // Assigning a string that already shares the block changes nothing.
  CString other(first);
  other = first;
  EXPECT_EQ(first.GetRefCount(), 2);
}

TEST(CString, AssignGrowthRules) {
  // Shared block of length 5 taking a 3-character text: new block of 3 + 5.
  CString s("hello");
  CString keep(s);
  s = "abc";
  EXPECT_EQ(S(s), "abc");
  EXPECT_EQ(s.GetCapacity(), 8);
  EXPECT_EQ(S(keep), "hello");

  // Unique block with room: written in place.
  const char* before = s.c_str();
  s = "xy";
  EXPECT_EQ(s.c_str(), before);
  EXPECT_EQ(s.GetCapacity(), 8);
  EXPECT_EQ(S(s), "xy");

  // Own text: nothing happens; a piece of it is moved down safely.
  s = "abcdef";
  s = s.c_str();
  EXPECT_EQ(S(s), "abcdef");
  s = s.c_str() + 2;
  EXPECT_EQ(S(s), "cdef");
  // Its own text with a count keeps that many characters, shared or not.
  s.Assign(s.c_str(), 3);
  EXPECT_EQ(S(s), "cde");
  CString shared(s);
  s.Assign(s.c_str(), 1);
  EXPECT_EQ(S(s), "c");
  EXPECT_EQ(S(shared), "cde");
  s.Assign(s.c_str(), 5);  // a count past its length keeps it whole
  EXPECT_EQ(S(s), "c");

  // A released (null) string gets a block of exactly the text's size.
  s.Release();
  EXPECT_TRUE(s.IsNull());
  s = "four";
  EXPECT_EQ(s.GetCapacity(), 4);
}

TEST(CString, AppendGrowsByHalfItsLength) {
  CString s("abc");
  EXPECT_EQ(s.GetCapacity(), 3);
  s += 'd';  // 3 + 3 / 2 = 4
  EXPECT_EQ(s.GetCapacity(), 4);
  s += 'e';  // 4 + 2
  EXPECT_EQ(s.GetCapacity(), 6);
  const char* before = s.c_str();
  s += 'f';  // fits
  EXPECT_EQ(s.c_str(), before);
  s += "0123456789";  // more than half: the exact size
  EXPECT_EQ(s.GetCapacity(), 16);
  EXPECT_EQ(S(s), "abcdef0123456789");

  // An empty string gets the exact size.
  CString fresh;
  fresh += "hello";
  EXPECT_EQ(fresh.GetCapacity(), 5);

  // A thousand appends copy the text a few dozen times, not a thousand.
  CString run;
  int moves = 0;
  for (int i = 0; i < 1000; ++i) {
    const char* was = run.c_str();
    run += "unit_";
    moves += run.c_str() != was;
  }
  EXPECT_EQ(run.GetLength(), 5000);
  EXPECT_LT(moves, 30);

  // A shared block is copied even when it would have room.
  CString big;
  big.Realloc(20);
  big += "ab";
  CString sharer(big);
  big += "c";
  EXPECT_EQ(big.GetCapacity(), 3);
  EXPECT_EQ(S(sharer), "ab");

  // Appending a string to itself, and a piece of itself, through a realloc.
  CString self("xyz");
  self += self;
  EXPECT_EQ(S(self), "xyzxyz");
  self.Append(self.c_str() + 4);
  EXPECT_EQ(S(self), "xyzxyzyz");
  // The room a resized block has behind its text reads as zero.
  for (int i = self.GetLength(); i <= self.GetCapacity(); ++i) EXPECT_EQ(self.c_str()[i], 0) << i;

  CString released("q");
  released.Release();
  released += "ok";
  EXPECT_EQ(S(released), "ok");
  EXPECT_EQ(S(CString("ab") + CString("cd") + "ef" + 'g'), "abcdefg");
  EXPECT_EQ(W(CWString::ConcatSzLeft(u"ab", CWString(u"cd"))), u"abcd");
}

TEST(CString, BufferPrimitives) {
  CString s("abc");
  CString sharer(s);
  char* text = s.GetBuffer(-1, false);  // shared: copied at its own length
  EXPECT_NE(text, sharer.c_str());
  EXPECT_EQ(s.GetCapacity(), 3);

  // Unique with length below the minimum: reallocated even when it has room.
  s.Realloc(10);
  text = s.GetBuffer(5, true);
  EXPECT_EQ(s.GetCapacity(), 5);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(s.GetLength(), 3);  // clearing leaves the stored length
  text[0] = 'h';
  text[1] = 'i';
  text[2] = 0;
  s.SetLength(-1);
  EXPECT_EQ(S(s), "hi");

  s.AllocEmpty(7);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetCapacity(), 7);

  char* filled = s.AllocBuffer(2);
  filled[0] = 'o';
  filled[1] = 'k';
  EXPECT_EQ(S(s), "ok");
  EXPECT_EQ(s.c_str()[2], 0);
}

TEST(CString, FindAndReverseFind) {
  struct Row {
    const char* text;
    char c;
    int start;
    int find;
    int reverse;
  };
  const Row rows[] = {
      {"abca", 'a', 2, 3, 3},   {"abca", 'a', -1, 0, 3}, {"abca", 'a', 3, -1, -1},
      {"abca", 'z', -1, -1, -1}, {"abca", 'b', 1, -1, -1}, {"", 'a', -1, -1, -1},
      {"abca", 'a', 0, 3, 3},   {"abca", 'a', 99, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + row.c + " " + std::to_string(row.start));
    CString s(row.text);
    EXPECT_EQ(s.Find(row.c, row.start), row.find);
    EXPECT_EQ(s.ReverseFind(row.c, row.start), row.reverse);
  }
}

TEST(CString, Pieces) {
  CString hello("hello");
  struct Row {
    const char* name;
    CString got;
    const char* want;
  };
  const Row rows[] = {
      {"mid clamped to end", hello.Mid(2, 10), "llo"},
      {"mid beyond end", hello.Mid(7, 2), ""},
      {"mid at end", hello.Mid(5, 1), ""},
      {"mid negatives", hello.Mid(-3, -1), ""},
      {"mid negative start", hello.Mid(-3, 2), "he"},
      {"mid from", hello.MidFrom(3), "lo"},
      {"mid from negative", hello.MidFrom(-1), "hello"},
      {"left", hello.Left(2), "he"},
      {"left too many", hello.Left(9), "hello"},
      {"left negative", hello.Left(-1), ""},
      {"right", hello.Right(3), "llo"},
      {"right too many", hello.Right(9), "hello"},
      {"right negative", hello.Right(-2), ""},
      {"span including", CString("  \tx y").SpanIncluding(" \t"), "  \t"},
      {"span excluding", CString("key=value").SpanExcluding("=:"), "key"},
      {"span excluding none", CString("key").SpanExcluding("="), "key"},
      {"replace", CString("a.b.c").Replace(".", "::"), "a::b::c"},
      {"replace shrinks", CString("xxAxxBxx").Replace("xx", "-"), "-A-B-"},
      {"replace no overlap", CString("aaaa").Replace("aa", "b"), "bb"},
      {"replace absent", hello.Replace("z", "y"), "hello"},
      {"replace empty old", hello.Replace("", "y"), "hello"},
      {"replace no case", CString("One oNe ONE").ReplaceNoCase("one", "1"), "1 1 1"},
      {"remove chars", CString("a-b--c-").RemoveChars("-"), "abc"},
      {"remove all", CString("---").RemoveChars("-"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(S(row.got), row.want);
  }
  EXPECT_EQ(CString("a.b.c").Replace(".", "::").GetCapacity(), 7);
  EXPECT_EQ(CString("xxAxxBxx").Replace("xx", "-").GetCapacity(), 5);
  EXPECT_EQ(CString("a-b--c-").RemoveChars("-").GetCapacity(), 3);
  EXPECT_EQ(W(CWString(u"hello").Mid(1, 3)), u"ell");
}

TEST(CString, TakeTrimAndTruncate) {
  CString line("key=value");
  CString sharer(line);
  EXPECT_EQ(S(line.TakeSpanExcluding("=")), "key");
  EXPECT_EQ(S(line), "=value");
  EXPECT_EQ(S(sharer), "key=value");
  EXPECT_EQ(S(line.TakeSpanIncluding("=")), "=");
  EXPECT_EQ(S(line), "value");

  CString s("  \tword  ");
  s.TrimLeftSet(" ");
  EXPECT_EQ(S(s), "\tword  ");
  s.TrimLeftExcept("w");
  EXPECT_EQ(S(s), "word  ");

  struct Row {
    const char* name;
    int n;
    const char* want;
  };
  const Row truncs[] = {{"none", 0, "abc"}, {"negative", -1, "abc"}, {"two", 2, "a"}, {"all", 9, ""}};
  for (const Row& row : truncs) {
    SCOPED_TRACE(row.name);
    CString t("abc");
    t.TruncateRight(row.n);
    EXPECT_EQ(S(t), row.want);
  }
}

TEST(CString, WhiteSpaceTrimsDifferByKind) {
  CString narrow(" \t\v\f\r\nabc \r\n\v");
  narrow.TrimRight();
  narrow.TrimLeft();
  EXPECT_EQ(S(narrow), "abc");

  // The wide trims keep carriage return and vertical tab.
  CWString wide(u"\r \t\f\nabc \t\r");
  wide.TrimRight();
  EXPECT_EQ(W(wide), u"\r \t\f\nabc \t\r");
  wide = u"\t\f\n abc\r \t\f\n";
  wide.TrimRight();
  wide.TrimLeft();
  EXPECT_EQ(W(wide), u"abc\r");
  wide = u"\vx";
  wide.TrimLeft();
  EXPECT_EQ(W(wide), u"\vx");

  CString spaces("   ");
  spaces.TrimRight();
  EXPECT_TRUE(spaces.IsEmpty());
}

TEST(CString, ComparisonAndCaseInsensitiveHelpers) {
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_TRUE("abc" == CString("abc"));
  EXPECT_FALSE(CString("abc") == CString("abd"));
  EXPECT_TRUE(CString("ab") < CString("abc"));
  EXPECT_TRUE(CString("\x7f") < CString("\x80"));  // unsigned order

  EXPECT_EQ(EqualStringNoCase(CString("Data\\Path"), "data\\PATH"), 1);
  EXPECT_EQ(EqualStringNoCase(CString("abc"), "abd"), 0);
  EXPECT_EQ(EqualWStringNoCase(CWString(u"\u00C4rger"), u"\u00E4RGER"), 1);
  // Latin, Greek and Cyrillic letters; the multiplication sign is no letter.
  EXPECT_EQ(EqualWStringNoCase(CWString(u"\u0141\u0130\u0178\u03A3\u0416\u0401"), u"\u0142i\u00FF\u03C3\u0436\u0451"), 1);
  EXPECT_EQ(EqualWStringNoCase(CWString(u"\u00D7"), u"\u00F7"), 0);
  EXPECT_EQ(LessStringNoCase(CString("apple"), CString("Banana")), 1);
  EXPECT_EQ(LessStringNoCase(CString("Banana"), CString("apple")), 0);
  EXPECT_EQ(LessStringNoCase(CString("ABC"), CString("abc")), 0);
  // Lower-casing first: '_' sorts before letters.
  EXPECT_EQ(LessStringNoCase(CString("_x"), CString("Ax")), 1);

  const char* hay = "Hello World";
  EXPECT_EQ(StrStrNoCase(hay, "WORLD"), hay + 6);
  EXPECT_EQ(StrStrNoCase(hay, ""), hay);
  EXPECT_EQ(StrStrNoCase(hay, "worlds"), nullptr);
  const char16_t* whay = u"ab\u0416cd";
  EXPECT_EQ(StrStrNoCase(whay, u"\u0436C"), whay + 2);
}

TEST(CString, CaseInsensitiveHash) {
  struct Row {
    const char* text;
    uint32_t hash;
  };
  const Row rows[] = {
      {"", 0u},
      {"AB", 3299u},
      {"ab", 3299u},
      {"a", 97u},
      // Bytes above 0x7F enter as negative values and are not lower-cased.
      {"\xE9", 0xFFFFFFE9u},
      {"a\xC9", 97u * 33u - 55u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(HashStringNoCase(row.text), row.hash);
  }
  EXPECT_EQ(HashStringNoCase(CString("Ab")), 3299u);
  // Every tail length of a longer key against the rule applied one by one.
  const char* key = "Graphics\\Texture\xC4\xE9Mip_Levels9";
  for (size_t n = 0; n <= std::strlen(key); ++n) {
    std::string part(key, n);
    uint32_t want = 0;
    for (char c : part) {
      int v = static_cast<signed char>(c);
      want = want * 33 + static_cast<uint32_t>(v >= 'A' && v <= 'Z' ? v + 32 : v);
    }
    EXPECT_EQ(HashStringNoCase(part.c_str()), want) << n;
  }
  EXPECT_EQ(HashWStringNoCase(u"AB"), 3299u);
  EXPECT_EQ(HashWStringNoCase(u"\u00C9"), HashWStringNoCase(u"\u00E9"));
  EXPECT_EQ(HashWStringNoCase(u"\u00E9"), 0xE9u);
}

TEST(CString, ConversionsUseTheFixedCodePage) {
  EXPECT_EQ(W(CString("caf\xE9 \x80\x85").ToWide()), u"caf\u00E9 \u20AC\u2026");
  EXPECT_EQ(S(CWString(u"caf\u00E9 \u20AC\u2026").ToNarrow()), "caf\xE9 \x80\x85");
  // Characters the code page lacks become "-"; a surrogate pair is one
  // character.
  EXPECT_EQ(S(CWString(u"a\u4E00b\U0001F600c\xD800").ToNarrow()), "a-b-c-");
  // The five unassigned bytes survive the round trip.
  EXPECT_EQ(S(CString("\x81\x8D\x8F\x90\x9D").ToWide().ToNarrow()), "\x81\x8D\x8F\x90\x9D");
  // Conversions stop at the first zero; empty results share the empty block.
  EXPECT_EQ(W(CString("ab\0cd", 5).ToWide()), u"ab");
  EXPECT_EQ(CString().ToWide().c_str(), CWString().c_str());

  char narrow[8];
  char16_t wide[8];
  EXPECT_EQ(AnsiToWide("\x80x", wide, 8), 3);
  EXPECT_EQ(std::u16string(wide), u"\u20ACx");
  EXPECT_EQ(WideToAnsi(u"\u20ACx\u4E00", narrow, 8), 4);
  EXPECT_STREQ(narrow, "\x80x-");
  // Too small a buffer fails with 0.
  EXPECT_EQ(AnsiToWide("abcdefgh", wide, 8), 0);
  EXPECT_EQ(WideToAnsi(u"abcdefgh", narrow, 8), 0);
  EXPECT_EQ(AnsiToWide(nullptr, wide, 8), 0);
}

TEST(CString, ConversionScratchGrowsInStepsOf256) {
  // Whatever ran before, a request just above the capacity grows the buffer
  // to the next multiple of 256 strictly above it (256 bytes from fresh: 512).
  int request = ConversionScratchCapacity() + 256;
  void* grown = ConversionScratchRequest(request);
  ConversionScratchDone();
  EXPECT_EQ(ConversionScratchCapacity(), request + 256);
  EXPECT_EQ(ConversionScratchRequest(request + 44), grown);
  ConversionScratchDone();
  EXPECT_EQ(ConversionScratchCapacity(), request + 256);
}

TEST(CString, ArraysOfSlots) {
  alignas(CString) unsigned char raw[3 * sizeof(CString)];
  auto* slots = reinterpret_cast<CString*>(raw);
  CString::ConstructArray(slots, 3);
  EXPECT_EQ(slots[2].c_str(), CString().c_str());

  CString src[3] = {CString("a"), CString("b"), CString("c")};
  CString::CopyArray(slots, src, 3);
  EXPECT_EQ(slots[1].c_str(), src[1].c_str());
  EXPECT_EQ(src[1].GetRefCount(), 2);

  CString::DestructArray(slots, 3);
  EXPECT_TRUE(slots[0].IsNull());
  EXPECT_EQ(src[1].GetRefCount(), 1);

  CString pair[2] = {CString("k"), CString("v")};
  ReleaseStringPair(pair);
  EXPECT_TRUE(pair[0].IsNull());
  EXPECT_TRUE(pair[1].IsNull());
}

TEST(CString, IndexChecksAreDebugAssertionsOnly) {
  CString s("abc");
  EXPECT_EQ(s[3], 0);  // the terminator may be read
  // Release builds check nothing (the read stays inside the block here).
  EXPECT_DEBUG_DEATH((void)s[5], "assertion failed");
}

TEST(CString, TranslateDefaultsToTheKey) {
  CWString out;
  Translate(out, "menu_start");
  EXPECT_EQ(W(out), u"menu_start");
  SetTranslateCallback([](CWString& text, const char*) { text = u"translated"; });
  Translate(out, "menu_start");
  EXPECT_EQ(W(out), u"translated");
  SetTranslateCallback(nullptr);
  Translate(out, "k");
  EXPECT_EQ(W(out), u"k");
}

}  // namespace
