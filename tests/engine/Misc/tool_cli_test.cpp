// What every command-line tool shares: usage on --help with exit code 0, and
// reports on stderr without log files unless --log asks for one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace toolclitest {

// Files ending in ".log" directly in the folder.
int LogFilesIn(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".log") ++n;
  return n;
}

// Runs the command in a subshell with one of its streams sent away, so the
// output holds only the other one.
int RunKeeping(const std::string& command, const char* dropRedirect, std::string* output) {
  std::string line;
  line.append("(").append(command).append(" ").append(dropRedirect).append(")");
  return ztest::RunCommand(line, output);
}

TEST(ToolCli, EveryToolAnswersHelpWithItsUsage) {
  for (const char* tool : {"wd", "par", "zco", "crashprobe", "lan", "texparser", "datatree", "terrain"}) {
    std::string out;
    EXPECT_EQ(RunKeeping(ztest::ToolPath(tool) + " --help", "2>/dev/null", &out), 0) << tool;
    EXPECT_EQ(out.rfind("usage", 0), 0u) << tool << ": " << out;
  }
}

TEST(ToolCli, DamagedInputIsReportedOnStderrWithoutALogFile) {
  std::string dir = ztest::TempDir() + "/toolcli";
  std::filesystem::create_directories(dir);
  ztest::WriteTextFile("toolcli/src/a.txt", "member text");
  std::string wd = ztest::ToolPath("wd");
  std::string in = "cd " + dir + " && ";
  ASSERT_EQ(ztest::RunCommand(in + wd + " create good.wd src"), 0);
  auto good = ztest::ReadFile(dir + "/good.wd");
  ztest::WriteFile("toolcli/bad.wd", std::vector<uint8_t>(good.begin(), good.begin() + 40));
  ztest::WriteFile("toolcli/junk.bin", std::vector<uint8_t>(100, 0xA5));
  const std::string commands[] = {wd + " list bad.wd", ztest::ToolPath("par") + " dump junk.bin",
                                  ztest::ToolPath("zco") + " junk.bin", ztest::ToolPath("texparser") + " dump junk.bin"};
  for (const std::string& command : commands) {
    std::string out, err;
    EXPECT_EQ(RunKeeping(in + command, "2>/dev/null", &out), 1) << command;
    EXPECT_EQ(RunKeeping(in + command, ">/dev/null", &err), 1) << command;
    EXPECT_FALSE(err.empty()) << command;
    EXPECT_TRUE(out.empty()) << command << ": " << out;
    EXPECT_EQ(LogFilesIn(dir), 0) << command;
  }
  // Asked for, the debug log is kept in the current folder.
  ztest::RunCommand(in + wd + " list bad.wd --log");
  EXPECT_EQ(LogFilesIn(dir), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace toolclitest

TEST(ToolCli, ModelToolAnswersHelpWithItsUsage) {
  std::string out;
  EXPECT_EQ(toolclitest::RunKeeping(ztest::ToolPath("model") + " --help", "2>/dev/null", &out), 0);
  EXPECT_EQ(out.rfind("usage", 0), 0u) << out;
}

TEST(ToolCli, ViewerAnswersHelpWithItsUsage) {
  std::string out;
  EXPECT_EQ(toolclitest::RunKeeping(ztest::ToolPath("viewer") + " --help", "2>/dev/null", &out), 0);
  EXPECT_EQ(out.rfind("usage", 0), 0u) << out;
}

TEST(ToolCli, SchemeToolAnswersHelpAndRefusesDamagedInput) {
  std::string out, err;
  EXPECT_EQ(toolclitest::RunKeeping(ztest::ToolPath("scheme") + " --help", "2>/dev/null", &out), 0);
  EXPECT_EQ(out.rfind("usage", 0), 0u) << out;
  ztest::WriteFile("toolcli_scheme/junk.dat", std::vector<uint8_t>(7, 0xA5));
  const std::string command = ztest::ToolPath("scheme") + " dump " + ztest::TempDir() + "/toolcli_scheme/junk.dat";
  std::string dumped;
  EXPECT_EQ(toolclitest::RunKeeping(command, "2>/dev/null", &dumped), 1);
  EXPECT_TRUE(dumped.empty()) << dumped;
  EXPECT_EQ(toolclitest::RunKeeping(command, ">/dev/null", &err), 1);
  EXPECT_FALSE(err.empty());
}
