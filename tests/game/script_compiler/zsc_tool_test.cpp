// The zsc tool: usage, module files the game's reader takes, deterministic
// output, and errors that leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "tests/support/test_support.h"

namespace zsc_tool_test {

// Runs the built zsc as a process of its own and judges it by exit status, printed text and the
// files it leaves. The tests expect status 0 for success, 2 for a wrong command line and 1 for a
// source that does not compile or does not exist. A finished module is also read back through
// CScriptImage and listed by the zco tool.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Zsc(const std::string& args, int* status) {
  std::string out;
  *status = ztest::RunCommand(ztest::ToolPath("zsc") + " " + args, &out);
  return out;
}

// The module test counts on this shape: highest entry number 22, one state, one int variable.
const char kSource[] =
    "int mode;\n"
    "entry 5 Stop(int order) [title 3 \"translateStop\"] { setstate Idle; return 0; }\n"
    "entry 22 Lights(int order, int on) [current mode, choice 1 \"translateOff\", choice 2 \"translateOn\"] {\n"
    "  mode = on; return 1;\n}\n"
    "state Idle { return 30; }\n";

}  // namespace zsc_tool_test

TEST(ZscTool, HelpAndUsage) {
  int status = -1;
  std::string out = zsc_tool_test::Zsc("--help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("usage: zsc SOURCE... -o MODULE.zco"), std::string::npos);
  zsc_tool_test::Zsc("", &status);
  EXPECT_EQ(status, 2);
  std::string src = ztest::WriteTextFile("usage/a.zs", zsc_tool_test::kSource);
  zsc_tool_test::Zsc(src, &status);  // no -o
  EXPECT_EQ(status, 2);
  // With a source and -o both given, only the unknown switch is left to cause the status 2.
  zsc_tool_test::Zsc(src + " -o x.zco --bogus", &status);
  EXPECT_EQ(status, 2);
}

TEST(ZscTool, WritesAModuleTheGameReadsAndTheSameBytesTwice) {
  std::string src = ztest::WriteTextFile("tool/Unit.zs", zsc_tool_test::kSource);
  // Two folders but one file name, so an output path that got into the module would show as a
  // difference in the bytes.
  std::string a = ztest::TempDir() + "/tool/a/Unit.zco", b = ztest::TempDir() + "/tool/b/Unit.zco";
  int status = -1;
  std::string out = zsc_tool_test::Zsc(src + " -o " + a, &status);
  ASSERT_EQ(status, 0) << out;
  zsc_tool_test::Zsc(src + " -o " + b, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ztest::ReadFile(a), ztest::ReadFile(b));
  EXPECT_FALSE(zsc_tool_test::Exists(a + ".part"));

  CScriptImage image;
  ASSERT_EQ(image.ReadFile(a.c_str()), 1);
  std::string why;
  // The module comes from another process, so the largest uint32_t is passed here instead of a
  // native table's size.
  EXPECT_TRUE(image.Check(0xFFFFFFFFu, &why)) << why;
  // Entries are held by number: the highest is 22, so slots 0 to 22 make 23 although the script
  // declares two.
  EXPECT_EQ(image.m_Entries.size(), 23u);
  EXPECT_EQ(image.m_States.size(), 1u);
  EXPECT_EQ(image.m_InstanceDataSize, 12);

  std::string listing;
  ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("zco") + " " + a, &listing), 0);
  EXPECT_NE(listing.find("\"translateOn\""), std::string::npos) << listing;
  EXPECT_EQ(listing.find("DAMAGED"), std::string::npos) << listing;
}

TEST(ZscTool, ErrorsNameThePlaceAndWriteNothing) {
  std::string good = ztest::WriteTextFile("err/good.zs", "int x;\n");
  std::string bad = ztest::WriteTextFile("err/bad.zs", "entry 3 A() {\n  return y;\n}\n");
  std::string out = ztest::TempDir() + "/err/Out.zco";
  int status = -1;
  std::string text = zsc_tool_test::Zsc(good + " " + bad + " -o " + out, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find(bad + ":2:10: unknown name 'y'"), std::string::npos) << text;
  EXPECT_FALSE(zsc_tool_test::Exists(out));
  EXPECT_FALSE(zsc_tool_test::Exists(out + ".part"));
  text = zsc_tool_test::Zsc(ztest::TempDir() + "/err/missing.zs -o " + out, &status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(zsc_tool_test::Exists(out));
}
