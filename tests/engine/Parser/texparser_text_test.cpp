/*
 * Writes and reads keyed text scripts through TexParser, checking the exact layout, the spellings
 * a reader accepts and its response to damage. TxtWriteFile runs a fill function over a writer,
 * destroys it and returns the file's contents; TxtFillSample is the fill shared by the round trip
 * and the truncation test, and TxtReadAllOfSample counts how many of its keys come back. A reader
 * keeps a current block, so the result of a lookup depends on the EnterBlock and LeaveBlock calls
 * made before it.
 */
#include "engine/Parser/text_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/support/report_capture.h"
#include "tests/support/test_support.h"

namespace {

using TxtParserPtr = std::unique_ptr<TexParser>;

std::string TxtWriteFile(const std::string& name, void (*fill)(TexParser*)) {
  {
    // The inner scope destroys the writer before the file is read back. WrittenLayout shows why:
    // its fill puts one key and never ends the root, yet the expected text finishes with the
    // root's brace.
    TxtParserPtr writer(TexParser::OpenWriteText(name.c_str()));
    fill(writer.get());
  }
  const std::vector<uint8_t> bytes = ztest::ReadFile(name);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TexParserText, WrittenLayout) {
  ztest::ReportCapture capture;
  // The fill adds only Count; the root block and its id record of -1 come from the writer itself.
  const std::string text = TxtWriteFile("count.txt", [](TexParser* p) {
    const int32_t seven = 7;
    p->PutInt("Count", &seven);
  });
  EXPECT_EQ(text,
            "// TexParser generated script\n\n"
            "\n\n{"
            "\n\t  \"__TokenID__\"   \"INT\"   <\"-1\">"
            "\n\t  \"Count\"   \"INT\"   <\"7\">"
            "\n\n}");
}

// Holds characters that mean something in the format, such as quotes, braces, slashes and line
// ends, so an escape missed on either side breaks the round trip.
const char kTxtAwkward[] = "q\"uote {brace} a/b // not a comment \\ back\nline\rcr\ttab";
// These values, like those of the matrix, are exact in binary floating point, which lets the round
// trip compare them with memcmp.
const float kTextVector[4] = {1.5f, -2.25f, 0.0f, 1000.125f};
const float kTextMatrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16.5f};

// Nests block -5 inside block 12, then returns to the root for After. Without a matching EndBlock
// for each BeginBlock, After would land in a child and lookups from the root would miss it.
void TxtFillSample(TexParser* p) {
  // The 5 in yes reads back as 1 when written as a bool (Flag), but as 5 when the same variable is
  // written as an integer (After).
  const int32_t seven = 7, negative = -42, yes = 5;
  const float small = 0.004f, f = 2.5f;
  p->PutInt("Count", &seven);
  p->PutInt("Negative", &negative);
  p->PutBool("Flag", &yes);
  p->PutFloat("Small", &small);
  p->PutFloat("F", &f);
  p->PutString("Text", kTxtAwkward);
  p->PutString("Empty", "");
  p->PutVector("Vec", kTextVector);
  p->PutMatrix("Mat", kTextMatrix);
  p->PutCustomKey("\"Custom\"   \"INT\"   <\"3\">");
  p->BeginBlock(12);
  p->PutInt("Inner", &seven);
  p->BeginBlock(-5);
  p->PutInt("Deep", &negative);
  p->EndBlock();
  p->EndBlock();
  p->PutInt("After", &yes);
}

TEST(TexParserText, RoundTripOfEveryTypeWithEscapes) {
  ztest::ReportCapture capture;
  TxtWriteFile("sample.txt", TxtFillSample);
  TxtParserPtr p(TexParser::OpenReadText("sample.txt"));
  int32_t i = 0;
  float f = 1, v[4] = {}, m[16] = {};
  char text[128];
  EXPECT_EQ(p->GetInt("Count", &i, 1), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(p->GetInt("Negative", &i, 1), 1);
  EXPECT_EQ(i, -42);
  EXPECT_EQ(p->GetBool("Flag", &i, 1), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->GetFloat("Small", &f, 1), 1);
  EXPECT_EQ(f, 0.0f);  // below 0.005 reads as exactly 0
  EXPECT_EQ(p->GetFloat("F", &f, 1), 1);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(p->GetString("Text", text, sizeof(text), 1), 1);
  EXPECT_STREQ(text, kTxtAwkward);
  EXPECT_EQ(p->GetString("Empty", text, sizeof(text), 1), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(p->GetVector("Vec", v, 1), 1);
  EXPECT_EQ(std::memcmp(v, kTextVector, sizeof(v)), 0);
  EXPECT_EQ(p->GetMatrix("Mat", m, 1), 1);
  EXPECT_EQ(std::memcmp(m, kTextMatrix, sizeof(m)), 0);
  EXPECT_EQ(p->GetInt("Custom", &i, 1), 1);
  EXPECT_EQ(i, 3);

  // Lookups cover the current block only, so Inner in block 12 is hidden from the root. After
  // follows the children in the file, so finding it means stepping over them.
  EXPECT_EQ(p->GetInt("Inner", &i, 0), 0);
  EXPECT_EQ(p->GetInt("After", &i, 0), 1);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(p->HasBlock(12), 1);
  EXPECT_EQ(p->HasBlock(-5), 0);  // grandchildren are not children
  EXPECT_EQ(p->EnterBlock(99), 0);
  EXPECT_EQ(p->GetLevel(), 1);
  ASSERT_EQ(p->EnterBlock(12), 1);
  EXPECT_EQ(p->GetInt("Inner", &i, 0), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(p->GetInt("After", &i, 0), 0);
  ASSERT_EQ(p->EnterBlock(-5), 1);
  EXPECT_EQ(p->GetInt("Deep", &i, 0), 1);
  EXPECT_EQ(i, -42);
  EXPECT_EQ(p->LeaveBlock(), 1);
  EXPECT_EQ(p->LeaveBlock(), 1);
  EXPECT_EQ(p->GetInt("Count", &i, 0), 1);
}

TEST(TexParserText, ReadingRules) {
  ztest::ReportCapture capture;
  // Covers spellings beyond the writer's own: CRLF line ends, tabs between fields, a hexadecimal
  // number and decimal commas. A matrix is stored as four keys, its name followed by _ROW0 to
  // _ROW3.
  ztest::WriteTextFile("hand.txt",
                       "// hand written\r\n"
                       "{ \"__TokenID__\" \"INT\" <\"-1\">\r\n"
                       "  // \"Hidden\" \"INT\" <\"1\">\r\n"
                       "  \"Hex\"\t\"INT\"\t<\"0x1F\">\r\n"
                       "  \"Comma\" \"FLOAT\" <\"1,5\">   // trailing comment\r\n"
                       "  \"Point\" \"FLOAT\" <\"1.5\">\r\n"
                       "  \"Vec\" \"VECTOR\" <\"1 \t 2,5  3 4\">\r\n"
                       "  \"Row_ROW0\" \"MATRIX\" <\"1 0 0 0\">\r\n"
                       "  \"Row_ROW1\" \"MATRIX\" <\"0 1 0 0\">\r\n"
                       "  \"Row_ROW2\" \"MATRIX\" <\"0 0 1 0\">\r\n"
                       "  \"Row_ROW3\" \"MATRIX\" <\"0 0 0 1\">\r\n"
                       "  \"Part_ROW0\" \"VECTOR\" <\"1 0 0 0\">\r\n"
                       "  \"Escaped\" \"STRING\" <\"a\\tb\\\"c\\\\\">\r\n"
                       "}\r\n");
  TxtParserPtr p(TexParser::OpenReadText("hand.txt"));
  int32_t i = 0;
  float f = 0, v[4] = {}, m[16] = {};
  char text[16];
  EXPECT_EQ(p->GetInt("Hidden", &i, 0), 0);
  EXPECT_EQ(p->GetInt("Hex", &i, 1), 1);
  EXPECT_EQ(i, 31);
  EXPECT_EQ(p->GetFloat("Comma", &f, 1), 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(p->GetFloat("Point", &f, 1), 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(p->GetVector("Vec", v, 1), 1);
  // The comma is a decimal mark and runs of blanks separate, giving 1, 2.5, 3, 4. Were the comma a
  // separator, the first four numbers would be 1, 2, 5, 3 and both checks would fail.
  EXPECT_EQ(v[1], 2.5f);
  EXPECT_EQ(v[3], 4.0f);
  EXPECT_EQ(p->GetMatrix("Row", m, 1), 1);
  EXPECT_EQ(m[15], 1.0f);
  // Reading Row left 1 in m[0], the same value Part_ROW0 starts with, so m is cleared to show that
  // the failed read copied nothing.
  std::memset(m, 0, sizeof(m));
  EXPECT_EQ(p->GetMatrix("Part", m, 0), 0);  // one row only: output unchanged
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_EQ(p->GetString("Escaped", text, sizeof(text), 1), 1);
  EXPECT_STREQ(text, "a\tb\"c\\");
  // Type words must match: a FLOAT is not read as INT.
  i = 9;
  EXPECT_EQ(p->GetInt("Point", &i, 0), 0);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(p->GetData("Point", text, 4, 0), 0);  // no DATA keys in text
}

// Every key of the sample; each getter must fail cleanly or succeed.
int TxtReadAllOfSample(TexParser* p) {
  // The outputs stay uninitialised because only the return values matter: seven reads in the root,
  // one in block 12 and one in block -5 make 9. The parser is left inside the deepest block
  // entered, so a second call on it would not start from the root.
  int32_t i;
  float f, v[4], m[16];
  char text[128];
  int read = p->GetInt("Count", &i, 0) + p->GetBool("Flag", &i, 0) + p->GetFloat("F", &f, 0) +
             p->GetString("Text", text, sizeof(text), 0) + p->GetVector("Vec", v, 0) + p->GetMatrix("Mat", m, 0) +
             p->GetInt("After", &i, 0);
  if (p->EnterBlock(12)) {
    read += p->GetInt("Inner", &i, 0);
    if (p->EnterBlock(-5)) read += p->GetInt("Deep", &i, 0);
  }
  return read;
}

TEST(TexParserText, DamagedFilesFailCleanly) {
  ztest::ReportCapture capture;
  const std::string good = TxtWriteFile("good.txt", TxtFillSample);
  {
    TxtParserPtr p(TexParser::OpenReadText("good.txt"));
    ASSERT_EQ(TxtReadAllOfSample(p.get()), 9);
  }
  // Every truncation parses without reading past the data; once the root's
  // closing brace is gone nothing is read at all.
  for (size_t length = 0; length < good.size(); ++length) {
    // The last byte of good is the root's closing brace, so even the longest cut lacks it; length
    // 0 covers the empty file.
    ztest::WriteTextFile("cut.txt", good.substr(0, length));
    TxtParserPtr p(TexParser::OpenReadText("cut.txt"));
    EXPECT_EQ(TxtReadAllOfSample(p.get()), 0) << "length " << length;
  }
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string longValue(600, '7');
  const Case cases[] = {
      {"unterminated value", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" <\"7\n}"},
      {"quote not followed by >", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" <\"7\"x\n}"},
      {"unknown type word", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INTEGER\" <\"7\">\n}"},
      {"missing <", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" \"7\">\n}"},
      {"unterminated name", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\n}"},
      {"value over 511 characters", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" <\"" + longValue + "\">\n}"},
      {"not a number", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" <\"seven\">\n}"},
      {"no root id", "{\"Count\" \"INT\" <\"7\">\n}"},
      {"root id wrong", "{\"__TokenID__\" \"INT\" <\"3\">\n\"Count\" \"INT\" <\"7\">\n}"},
      {"missing closing brace", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"Count\" \"INT\" <\"7\">\n"},
      {"empty key name", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"\" \"INT\" <\"7\">\n}"},
      {"child without id", "{\"__TokenID__\" \"INT\" <\"-1\">\n{\"X\" \"INT\" <\"1\">}\n}"},
      {"deeply nested braces", "{\"__TokenID__\" \"INT\" <\"-1\">\n" + std::string(100000, '{') +
                                   std::string(100000, '}') + "}"},
  };
  for (const Case& c : cases) {
    ztest::WriteTextFile("bad.txt", c.text);
    TxtParserPtr p(TexParser::OpenReadText("bad.txt"));
    // The 55 shows that a failed read leaves the output alone. EnterBlock(0) must fail too, which
    // for the child without an id means that the missing id is not taken for 0.
    int32_t i = 55;
    EXPECT_EQ(p->GetInt("Count", &i, 0), 0) << c.name;
    EXPECT_EQ(i, 55) << c.name;
    EXPECT_EQ(p->EnterBlock(0), 0) << c.name;
  }
}

TEST(TexParserText, QueriesReportOnlyTheDamageTheyMeet) {
  ztest::ReportCapture capture;
  // Damage behind the keys asked for: an empty key name, a child without its
  // id, and a repeated name (the first line wins).
  ztest::WriteTextFile("late.txt",
                       "{\"__TokenID__\" \"INT\" <\"-1\">\n"
                       "\"First\" \"INT\" <\"1\">\n"
                       "{\"__TokenID__\" \"INT\" <\"4\">\n\"Inner\" \"INT\" <\"5\">\n}\n"
                       "\"Second\" \"INT\" <\"2\">\n"
                       "\"First\" \"INT\" <\"9\">\n"
                       "\"\" \"INT\" <\"3\">\n"
                       "{\"X\" \"INT\" <\"1\">}\n"
                       "\"Last\" \"INT\" <\"6\">\n"
                       "}");
  TxtParserPtr p(TexParser::OpenReadText("late.txt"));
  int32_t i = 0;
  EXPECT_EQ(p->GetInt("First", &i, 1), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->GetInt("Second", &i, 1), 1);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(p->HasBlock(4), 1);
  ASSERT_EQ(p->EnterBlock(4), 1);
  EXPECT_EQ(p->GetInt("Inner", &i, 1), 1);
  EXPECT_EQ(p->LeaveBlock(), 1);
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // report to index.
  EXPECT_EQ(capture.Count(), 0u) << capture.Reports()[0];

  // Searches that go past the damage meet it, every time they run.
  EXPECT_EQ(p->GetInt("Last", &i, 1), 1);
  EXPECT_EQ(i, 6);
  // Last also lies behind the child without an id and the repeated First, yet the count is 1: a
  // key search reports neither of them.
  EXPECT_EQ(capture.Count(), 1u);  // the empty name
  // Damage already reported is not remembered, so the same search adds a second report.
  EXPECT_EQ(p->GetInt("Last", &i, 1), 1);
  EXPECT_EQ(capture.Count(), 2u);
  EXPECT_EQ(p->GetInt("First", &i, 1), 1);  // still before the damage
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->GetInt("Missing", &i, 0), 0);  // a search to the end meets it
  EXPECT_EQ(capture.Count(), 3u);
  capture.Clear();
  // A block search passes the empty key name without a report and meets only the child, the
  // reverse of the key searches above.
  EXPECT_EQ(p->HasBlock(7), 0);
  EXPECT_EQ(capture.Count(), 1u);  // the child without an id
}

}  // namespace
