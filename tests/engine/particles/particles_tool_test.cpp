// tools/prt: descriptions write templates, dumps write the same bytes again.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace particles_tool_test {

// Runs the prt tool as a separate process and judges it by its exit status and printed text. The
// round trip compiles a description, dumps the result and compiles the dump again, then compares
// the two binaries; the error cases feed it small malformed inputs. Both go through RunPrt, which
// folds stderr into stdout so that a message on either stream reaches out, and returns the status
// as text.
std::string RunPrt(const std::string& args, std::string* out = nullptr) {
  std::string output;
  int status = ztest::RunCommand(ztest::ToolPath("prt") + " " + args + " 2>&1", &output);
  if (out) *out = output;
  return std::to_string(status);
}

}  // namespace particles_tool_test

using namespace particles_tool_test;

TEST(ParticleTool, DemoEffectsDumpBackToTheSameBytes) {
  for (const char* name : {"smoke", "fire", "sparks", "dust", "placement_ring"}) {
    std::string src = std::string(Z_SOURCE_DIR) + "/data/particles/" + name + ".txt";
    // Both writes take the same flag so their bytes can be compared; dump gets none and has to
    // recognise a compressed file by itself.
    for (const char* flag : {"", " --compressed"}) {
      ASSERT_EQ(RunPrt("write " + src + " a.prt" + flag), "0") << name;
      ASSERT_EQ(RunPrt("dump a.prt a.txt"), "0") << name;
      ASSERT_EQ(RunPrt("write a.txt b.prt" + std::string(flag)), "0") << name;
      EXPECT_EQ(ztest::ReadFile("a.prt"), ztest::ReadFile("b.prt")) << name << flag;
    }
  }
}

TEST(ParticleTool, HelpAndErrors) {
  std::string out;
  EXPECT_EQ(RunPrt("--help", &out), "0");
  EXPECT_NE(out.find("usage"), std::string::npos);
  EXPECT_NE(RunPrt(""), "0");
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"unknown key", "emitter\n  colour 3\nend\n", "unknown key colour"},
      {"no end", "type\n  kind 1\n", "block without end"},
      {"bad number", "track\n  delay fast\nend\n", "not a number"},
      // A float's bit pattern is hex, never letters read as 0.
      {"bits of letters", "track\n  delay bits:zz\nend\n", "not a bit pattern"},
      {"bits with a tail", "track\n  delay bits:3f80000g\nend\n", "not a bit pattern"},
      {"bits without digits", "track\n  delay bits:\nend\n", "not a bit pattern"},
      {"unquoted name", "track\n  name smoke\nend\n", "quoted"},
      {"curve keys", "emitter\n  curve 0 : 1 2 3\nend\n", "five values"},
      {"stray line", "kind 1\n", "expected"},
      // A \x escape takes two hex digits, never the closing quote or
      // letters read as 0.
      {"hex escape eats the quote", "track\n  name \"a\\x4\"\nend\n", "two hex digits"},
      {"hex escape of letters", "track\n  name \"a\\xzz\"\nend\n", "two hex digits"},
      {"hex escape at the end", "track\n  name \"a\\x", "two hex digits"},
  };
  // RunPrt replaces out on each run, so a message left by one case cannot satisfy the next.
  for (const Case& c : cases) {
    ztest::WriteTextFile("bad.txt", c.text);
    EXPECT_NE(RunPrt("write bad.txt bad.prt", &out), "0") << c.name;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
  }
  // A crash would give a nonzero status too, so the message is what shows that dump refused the
  // file.
  ztest::WriteFile("junk.prt", {1, 2, 3, 4, 5});
  EXPECT_NE(RunPrt("dump junk.prt", &out), "0");
  EXPECT_NE(out.find("not a readable"), std::string::npos);
}
