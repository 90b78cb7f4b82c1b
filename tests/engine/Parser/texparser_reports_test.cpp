// What each TexParser form reports, and that unsupported operations change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"
#include "tests/engine/support/report_capture.h"
#include "tests/support/test_support.h"

namespace {

using ReportParserPtr = std::unique_ptr<TexParser>;

void RepWriteFrequencyFile(const char* name, TexParser* (*open)(const char*)) {
  // The writer is deleted on return, which finishes the file before a caller opens it. X and S are
  // stored by name, Frequency by its token id.
  ReportParserPtr w(open(name));
  w->PutInt(4, 25);  // Frequency, INT
  const int32_t x = 1;
  w->PutInt("X", &x);
  w->PutString("S", "abcdef");
  w->BeginBlock(2);
  w->EndBlock();
}

// Pairs a writer with the matching reader, so that one test body runs over both forms.
struct RepForm {
  const char* name;
  const char* file;
  TexParser* (*write)(const char*);
  TexParser* (*read)(const char*);
};
const RepForm kRepForms[] = {
    {"binary", "freq.bin", TexParser::OpenWriteBinary, TexParser::OpenReadBinary},
    {"text", "freq.txt", TexParser::OpenWriteText, TexParser::OpenReadText},
};

TEST(TexParserReports, TokenAccessorsCheckTheTokenType) {
  for (const RepForm& form : kRepForms) {
    ztest::ReportCapture capture;
    RepWriteFrequencyFile(form.file, form.write);
    ReportParserPtr p(form.read(form.file));
    int32_t i = 0;
    EXPECT_EQ(p->GetInt(4, &i, 1), 1) << form.name;
    EXPECT_EQ(i, 25);
    capture.Clear();
    // A FLOAT read of an INT token: reported, then the FLOAT key is not found.
    float f = 3.0f;
    // The mismatch with the token's type is reported although the key is optional, and the output
    // keeps its 3.
    EXPECT_EQ(p->GetFloat(4, &f, 0), 0) << form.name;
    EXPECT_EQ(f, 3.0f);
    EXPECT_TRUE(capture.Has("[Frequency][2]")) << form.name;
    // GetInt with a FLOAT token is refused without reading.
    EXPECT_EQ(p->GetInt(27, &i, 0), 0);
    EXPECT_TRUE(capture.Has("[Alpha][3]"));
    capture.Clear();
    // GetEnum of a missing optional key leaves the output.
    int32_t e = 77;
    EXPECT_EQ(p->GetEnum(13, &e, 0), 0) << form.name;  // NumOfFonts
    EXPECT_EQ(e, 77);
    EXPECT_EQ(capture.Count(), 0u) << form.name;
    EXPECT_EQ(p->GetEnum(4, &e, 0), 1);
    EXPECT_EQ(e, 25);
    // Ids outside the table.
    EXPECT_EQ(p->GetInt(162, &i, 1), 0);
    EXPECT_EQ(p->GetInt(-1, &i, 1), 0);
    // The successful GetEnum added nothing, so the two reports come from the two bad ids. The
    // table still holds 161 but not 162.
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_TRUE(capture.Has("Token not found !"));
    EXPECT_EQ(TexParser::FindToken(161)->type, TEXPARSER_INT);
  }
}

TEST(TexParserReports, MissingKeysShortBuffersAndOpenFailures) {
  for (const RepForm& form : kRepForms) {
    ztest::ReportCapture capture;
    RepWriteFrequencyFile(form.file, form.write);
    ReportParserPtr p(form.read(form.file));
    int32_t i = 0;
    EXPECT_EQ(p->GetInt("Missing", &i, 1), 0);
    EXPECT_TRUE(capture.Has("Required key not found ! [INT][Missing]")) << form.name;
    float v[4];
    // X exists as an INT, but a lookup matches name and type together, so as a VECTOR it is
    // missing.
    EXPECT_EQ(p->GetVector("X", v, 1), 0);
    EXPECT_TRUE(capture.Has("Required key not found ! [VECTOR][X]")) << form.name;
    char one[1] = {'z'};
    // One byte holds just the terminator: the read succeeds with an empty string and still reports
    // the limit. With a limit of 0 even the terminator does not fit, so that read fails.
    EXPECT_EQ(p->GetString("S", one, 1, 1), 1);
    EXPECT_TRUE(capture.Has("Key: [S] -- LenLimit [1] !")) << form.name;
    EXPECT_EQ(one[0], 0);
    capture.Clear();
    EXPECT_EQ(p->GetString("S", one, 0, 1), 0);  // nothing may be written
    EXPECT_TRUE(capture.Has("Key: [S] -- LenLimit [0] !"));

    ReportParserPtr missing(form.read("absent.file"));
    EXPECT_TRUE(capture.Has("Cannot open [absent.file] for parsing !")) << form.name;
    // A failed open is reported and still returns an object, on which the Put call below returns
    // 0.
    ReportParserPtr unwritable(form.write("no/such/folder/out.file"));
    EXPECT_TRUE(capture.Has("Cannot open [no/such/folder/out.file] for parsing !")) << form.name;
    EXPECT_EQ(unwritable->PutInt("X", &i), 0);
  }
}

TEST(TexParserReports, BinaryFormatReports) {
  ztest::ReportCapture capture;
  RepWriteFrequencyFile("freq.bin", TexParser::OpenWriteBinary);
  std::vector<uint8_t> bytes = ztest::ReadFile("freq.bin");
  const std::vector<uint8_t> good = bytes;
  // Low byte first, these four bytes read as 0x12345678, while the expected header 9F 99 66 F6
  // reads as 0xF666999F.
  bytes[0] = 0x78; bytes[1] = 0x56; bytes[2] = 0x34; bytes[3] = 0x12;
  ztest::WriteFile("baduid.bin", bytes);
  { ReportParserPtr p(TexParser::OpenReadBinary("baduid.bin")); }
  EXPECT_TRUE(capture.Has("Bad UID [0xF666999F] != [0x12345678]"));

  // Two bytes are too few for the 4-byte header, hence the (2) in the report.
  ztest::WriteFile("short.bin", std::vector<uint8_t>(good.begin(), good.begin() + 2));
  capture.Clear();
  { ReportParserPtr p(TexParser::OpenReadBinary("short.bin")); }
  EXPECT_TRUE(capture.Has("Cannot read 4 bytes (2) !"));

  { ReportParserPtr w(TexParser::OpenWriteBinary("data.bin"));
    const char blob[3] = {1, 2, 3};
    w->PutData("D", blob, 3);
    capture.Clear();
    w->PutData("Empty", blob, 0);
    EXPECT_TRUE(capture.Has("<check>"));
  }
  {
    ReportParserPtr w(TexParser::OpenWriteBinary("open.bin"));
    w->BeginBlock(1);  // left open: reported when the writer is deleted
    // Cleared after BeginBlock, so that the report can only come from deleting the writer at the
    // end of this scope.
    capture.Clear();
  }
  EXPECT_TRUE(capture.Has("<check>"));
  ReportParserPtr p(TexParser::OpenReadBinary("data.bin"));
  char big[8];
  // data.bin holds 3 bytes under D and 8 are asked for, which gives the two numbers in the report.
  EXPECT_EQ(p->GetData("D", big, 8, 1), 0);
  EXPECT_TRUE(capture.Has("Lack of data ! [8 > 3]"));
}

TEST(TexParserReports, UnsupportedOperationsChangeNothing) {
  ztest::ReportCapture capture;
  RepWriteFrequencyFile("freq.txt", TexParser::OpenWriteText);
  RepWriteFrequencyFile("freq.bin", TexParser::OpenWriteBinary);
  const std::vector<uint8_t> before = ztest::ReadFile("freq.txt");
  ReportParserPtr text(TexParser::OpenReadText("freq.txt"));
  ReportParserPtr binary(TexParser::OpenReadBinary("freq.bin"));
  const int32_t one = 1;
  for (TexParser* p : {text.get(), binary.get()}) {
    capture.Clear();
    EXPECT_EQ(p->PutInt("X", &one), 0);
    EXPECT_EQ(p->PutCustomKey("x"), 0);
    // Two refused calls give two reports, and the level below shows that the reader still stands
    // in the root.
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_TRUE(capture.Has("<check>"));
    EXPECT_EQ(p->GetLevel(), 1);
  }
  capture.Clear();
  // Only the text reader is asked here, because the binary reader supports PushContext.
  EXPECT_EQ(text->PushContext(), 0);
  EXPECT_TRUE(capture.Has("Unsupported !"));
  EXPECT_EQ(ztest::ReadFile("freq.txt"), before);

  ReportParserPtr writer(TexParser::OpenWriteText("w.txt"));
  int32_t i = 5;
  capture.Clear();
  // Reading from a writer, and PutData in the text form, are refused with a report for each call:
  // four calls, four reports, and i keeps its 5.
  EXPECT_EQ(writer->GetInt("X", &i, 1), 0);
  EXPECT_EQ(writer->HasBlock(1), 0);
  EXPECT_EQ(writer->PutData("D", &i, 4), 0);
  EXPECT_EQ(writer->PopContext(), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(capture.Count(), 4u);
  EXPECT_TRUE(capture.Has("Unsupported !"));
}

TEST(TexParserReports, TextTypeMismatchWarnsInTheDebugLog) {
  ztest::ReportCapture capture;
  // The type mismatch goes to the debug log alone, so logging has to be on before the read.
  ErrorLogEnabled = 1;
  ztest::WriteTextFile("typed.txt", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"F\" \"FLOAT\" <\"1.5\">\n}");
  ReportParserPtr p(TexParser::OpenReadText("typed.txt"));
  int32_t i = 4;
  EXPECT_EQ(p->GetInt("F", &i, 0), 0);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(capture.Count(), 0u);  // a warning, not an error
  // With the key required, the same mismatch ends as a missing key and now counts as an error.
  EXPECT_EQ(p->GetInt("F", &i, 1), 0);
  EXPECT_TRUE(capture.Has("Required key not found ! [INT][F]"));
  const std::vector<uint8_t> log = ztest::ReadFile(GetDebugLogPath());
  const std::string logText(log.begin(), log.end());
  EXPECT_NE(logText.find("Incorect key type [FLOAT] != [INT] !"), std::string::npos);
  EXPECT_NE(logText.find("Processing file: [typed.txt]"), std::string::npos);
}

}  // namespace
