// The real program and the crash probe, run as child processes on data trees
// written by the datatree tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/Misc/cstring.h"
#include "tests/support/test_support.h"

namespace {

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ztest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Environment for a child on the tree below root.
std::string TreeEnv(const std::string& root) {
  return "export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
         "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy; ";
}

std::string MakeTree(const std::string& name, const std::string& options) {
  std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " " + options));
  return root;
}

std::string Program() { return ztest::ToolPath("zendar4410"); }

std::string ComputerName() {
  std::string out;
  ztest::RunCommand("hostname", &out);
  out = out.substr(0, out.find_first_of(".\n"));
  return out.substr(0, 15);
}

TEST(ProgramRunTest, RunsHeadlessNinetyTicksAndQuitsFromTheConsoleSchedule) {
  std::string root = MakeTree("tree", "--quit-tick 90");
  std::string out;
  int status = ztest::RunCommand("cd " + root + " && " + TreeEnv(root) + "timeout 60 " + Program() +
                                     " -renderer 320,240,0 -enablelog 2>&1",
                                 &out);
  EXPECT_EQ(0, status) << out;
  // The debug log goes to the output folder once the device exists; nothing
  // is left in the working folder.
  std::string log = root + "/output/" + ComputerName() + ".debug.log";
  ASSERT_TRUE(Exists(log)) << out;
  EXPECT_NE(std::string::npos, ReadText(log).find("320 x 240 windowed"));
  EXPECT_FALSE(Exists(root + "/" + ComputerName() + ".debug.log"));
  EXPECT_EQ(std::string::npos, out.find("isn't properly installed"));
}

TEST(ProgramRunTest, MissingDataPathShowsTheBoxAndFails) {
  std::string root = ztest::TempDir() + "/empty";
  ztest::WriteTextFile("empty/settings/user.ini", "");
  ztest::WriteTextFile("empty/settings/machine.ini", "");
  std::string out;
  int status = ztest::RunCommand(TreeEnv(root) + "timeout 60 " + Program() + " 2>&1", &out);
  EXPECT_NE(0, status);
  EXPECT_NE(std::string::npos, out.find("Game isn't properly installed.\nPlease reinstall program.")) << out;
}

TEST(ProgramRunTest, MissingUpdateArchiveIsNamedInTheBox) {
  std::string root = MakeTree("broken", "--no-update3");
  std::string out;
  int status = ztest::RunCommand("cd " + root + " && " + TreeEnv(root) + "timeout 60 " + Program() +
                                     " -renderer 320,240,0 2>&1",
                                 &out);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, out.find("Please reinstall program.\n(WDFiles\\Update3.wd)")) << out;
}

TEST(ProgramRunTest, SecondCopyOnTheSameSettingsExitsSilently) {
  std::string root = MakeTree("twice", "--quit-tick 90");
  std::string env = "cd " + root + " && " + TreeEnv(root);
  // The running copy is stood in for by holding its lock, so a slow start of
  // a first copy cannot race the second: that one leaves at once, before any
  // window or box.
  const std::string hold = "flock " + root + "/settings/Zendar4410.lock ";
  std::string out;
  int status = ztest::RunCommand(env + hold + "timeout 20 " + Program() + " -renderer 320,240,0; echo second=$?", &out);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("second=0")) << out;
  // The lock is taken before the installation is checked: a second copy
  // whose settings lack the data path still leaves silently, without the box.
  ztest::WriteTextFile("twice/settings/bare.ini", "");
  out.clear();
  status = ztest::RunCommand(env + hold + "env Z4410_USER_SETTINGS=" + root + "/settings/bare.ini Z4410_MACHINE_SETTINGS=" +
                                 root + "/settings/bare.ini timeout 20 " + Program() + " 2>&1; echo second=$?",
                             &out);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("second=0")) << out;
  EXPECT_EQ(std::string::npos, out.find("isn't properly installed")) << out;
  // The lock released, the same settings run the game; a separate settings
  // root is a separate copy even while the first is held.
  EXPECT_EQ(0, ztest::RunCommand(env + "timeout 60 " + Program() + " -renderer 320,240,0"));
  std::string other = MakeTree("other", "--quit-tick 3");
  EXPECT_EQ(0, ztest::RunCommand(TreeEnv(other) + hold + "timeout 60 " + Program() + " -renderer 320,240,0"));
}

TEST(CrashReportTest, FaultsAppendReportsWithTheirSections) {
  std::string root = MakeTree("crash", "");
  std::string env = TreeEnv(root);
  EXPECT_NE(0, ztest::RunCommand(env + ztest::ToolPath("crashprobe") + " segv 2>/dev/null"));
  EXPECT_NE(0, ztest::RunCommand(env + ztest::ToolPath("crashprobe") + " abort 2>/dev/null"));
  std::string report = ReadText(root + "/output/" + ComputerName() + ".err");
  // Two runs, two headers, each followed by its report.
  EXPECT_EQ(2, CountOf(report, std::string(66, '*') + "\r\n"));
  EXPECT_EQ(2, CountOf(report, "Unhandled Exception\r\n"));
  EXPECT_NE(std::string::npos, report.find("  Code: c0000005\r\n  Description: EXCEPTION_ACCESS_VIOLATION\r\n"));
  EXPECT_NE(std::string::npos, report.find("Exception address: 0x00000000\r\n"));  // the null call
  EXPECT_NE(std::string::npos, report.find("  Description unavailable\r\n"));     // abort has no name
  EXPECT_EQ(12, CountOf(report, "Registers: "));
  EXPECT_EQ(2, CountOf(report, "\r\nCall stack:\r\n" + std::string(66, '-') + "\r\n"));
  EXPECT_NE(std::string::npos, report.find("Module: ")) << report;
  EXPECT_NE(std::string::npos, report.find("crashprobe    Timestamp: 00000000\r\n")) << report;
}

}  // namespace
