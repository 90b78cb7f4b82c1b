// The texparser tool converts between the forms without losing keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Parser/texparser.h"
#include "tests/engine/support/report_capture.h"
#include "tests/support/test_support.h"

namespace {

// Sends a file through text and back; equal bytes mean that key order, nesting and values all
// survived both conversions.
TEST(TexParserTool, BinaryToTextAndBackIsByteExact) {
  ztest::ReportCapture capture;
  {
    // The tool needs a finished in.bin, hence the scope that destroys the writer before the first
    // command runs.
    std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary("in.bin"));
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5.5f, 6, 7, 1};
    const float v[4] = {0.25f, -1, 2, 3};
    w->PutInt(4, 30);
    w->PutBool(103, 1);
    w->PutFloat(27, 0.5f);
    // Braces and quotes have a meaning in the text form, so this value survives only if they are
    // escaped there.
    w->PutString(0, "dir/{name} \"x\".dds");
    w->BeginBlock(0);
    w->PutMatrix(7, m);
    w->BeginBlock(9);
    w->PutVector(1, v);
    w->EndBlock();
    w->PutInt(24, 2);
    w->EndBlock();
  }
  const std::string tool = ztest::ToolPath("texparser");
  std::string out;
  ASSERT_EQ(ztest::RunCommand(tool + " totext in.bin mid.txt", &out), 0) << out;
  ASSERT_EQ(ztest::RunCommand(tool + " tobinary mid.txt back.bin", &out), 0) << out;
  EXPECT_EQ(ztest::ReadFile("back.bin"), ztest::ReadFile("in.bin"));
  ASSERT_EQ(ztest::RunCommand(tool + " dump back.bin", &out), 0);
  EXPECT_NE(out.find("MATRIX WMatrix = 1 0 0 0 0 1 0 0 0 0 1 0 5.5 6 7 1"), std::string::npos) << out;

  // The value of A lacks its closing angle bracket, so the conversion has to end with a nonzero
  // exit code.
  ztest::WriteTextFile("broken.txt", "{\"__TokenID__\" \"INT\" <\"-1\">\n\"A\" \"INT\" <\"1\"\n}");
  EXPECT_NE(ztest::RunCommand(tool + " tobinary broken.txt x.bin", &out), 0);
  EXPECT_NE(ztest::RunCommand(tool + " totext missing.bin x.txt", &out), 0);
}

}  // namespace
