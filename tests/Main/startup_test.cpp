// The real program and the crash probe, run as child processes on data trees
// written by the datatree tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

TEST(ProgramRunTest, SecondCopyOnTheSameSettingsSaysSoAndFails) {
  std::string root = MakeTree("twice", "--quit-tick 90");
  std::string env = "cd " + root + " && " + TreeEnv(root);
  // The running copy is stood in for by holding its lock, so a slow start of
  // a first copy cannot race the second: that one leaves at once, before any
  // window.
  const std::string hold = "flock " + root + "/settings/Zendar4410.lock ";
  std::string out;
  int status =
      ztest::RunCommand(env + hold + "timeout 20 " + Program() + " -renderer 320,240,0 2>&1; echo second=$?", &out);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("second=1")) << out;
  EXPECT_NE(std::string::npos, out.find("Zendar4410 is already running")) << out;
  // The lock is taken before the installation is checked: a second copy
  // whose settings lack the data path says only that one is running.
  ztest::WriteTextFile("twice/settings/bare.ini", "");
  out.clear();
  status = ztest::RunCommand(env + hold + "env Z4410_USER_SETTINGS=" + root + "/settings/bare.ini Z4410_MACHINE_SETTINGS=" +
                                 root + "/settings/bare.ini timeout 20 " + Program() + " 2>&1; echo second=$?",
                             &out);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("second=1")) << out;
  EXPECT_EQ(2, CountOf(out, "\n")) << out;  // one message line, then the status
  EXPECT_EQ(std::string::npos, out.find("isn't properly installed")) << out;
  // The lock released, the same settings run the game; a separate settings
  // root is a separate copy even while the first is held.
  EXPECT_EQ(0, ztest::RunCommand(env + "timeout 60 " + Program() + " -renderer 320,240,0"));
  std::string other = MakeTree("other", "--quit-tick 3");
  EXPECT_EQ(0, ztest::RunCommand(TreeEnv(other) + hold + "timeout 60 " + Program() + " -renderer 320,240,0"));
}

// Each start-up fault gives one plain message and exit code 1; none hangs
// (every run is bounded) and none shows a raw translation key.
TEST(ProgramRunTest, StartupFaultsGiveOneClearMessageAndFail) {
  std::string root = MakeTree("faults", "--quit-tick 90");
  // Output into a "folder" below a file: it can never be made.
  std::string settings = ReadText(root + "/settings/user.ini");
  const std::string output = root + "/output";
  ASSERT_NE(std::string::npos, settings.find(output));
  settings.replace(settings.find(output), output.size(), root + "/settings/machine.ini/out");
  ztest::WriteTextFile("faults/settings/blocked.ini", settings);
  struct Case {
    const char* name;
    std::string env;
    std::string switches;
    std::string message;
  };
  // An archive a way up from the Mods folder reaches.
  ztest::WriteTextFile("faults/data/Mods/.keep", "");
  std::filesystem::copy_file(root + "/data/WDFiles/Update1.wd", root + "/x.wd");
  const std::string blocked = "Z4410_USER_SETTINGS=" + root + "/settings/blocked.ini";
  const Case cases[] = {
      {"missing mod archive", "", "-addmod Absent.wd", "The mod archive \"Mods\\Absent.wd\" is not in the data folder"},
      {"mod name leaving the Mods folder", "", "-addmod ../../x.wd",
       "The mod name \"../../x.wd\" is not a name inside the data folder's Mods folder."},
      {"mod switch without a name", "", "-addmod", "The -addmod switch needs the name of a mod archive"},
      {"benchmark script missing", "", "-benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Absent.zco'",
       "The benchmark script \"Scripts\\Campaigns\\Benchmark\\Absent.zco\" is not a script of the data folder's"},
      {"benchmark script outside its folder", "", "-benchmarkscript 'Scripts\\Other.zco'",
       "The benchmark script \"Scripts\\Other.zco\" is not a script"},
      {"benchmark switch without a script", "", "-benchmarkscript", "The -benchmarkscript switch needs the path"},
      {"settings file in a missing folder", "Z4410_USER_SETTINGS=" + root + "/nowhere/user.ini", "",
       "the user settings file \"" + root + "/nowhere/user.ini\" is in a folder that does not exist"},
      {"renderer value that is no mode", "", "-renderer abc", "The -renderer switch needs WIDTH,HEIGHT,FULLSCREEN"},
      {"renderer value too large for a number", "", "-renderer 99999999999,240,0",
       "not \"99999999999,240,0\""},
      {"renderer value with a fourth part", "", "-renderer 320,240,0,7", "The -renderer switch needs"},
      {"renderer full-screen flag other than 0 or 1", "", "-renderer 320,240,2", "The -renderer switch needs"},
      {"renderer mode larger than the display", "", "-renderer 16000,12000,0",
       "The display mode 16000 x 12000 in a window of -renderer is not available"},
      {"output folder cannot be written", blocked, "",
       "The output folder \"" + root + "/settings/machine.ini/out/\" cannot be written."},
      {"settings path is a folder", "Z4410_USER_SETTINGS=" + root + "/settings", "",
       "the user settings file \"" + root + "/settings\" is a folder"},
      {"display cannot be opened", "-u SDL_VIDEODRIVER DISPLAY=:7731 WAYLAND_DISPLAY= XDG_RUNTIME_DIR=" + root, "",
       "The graphics could not be started"},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::string mode = c.switches.find("-renderer") == std::string::npos ? " -renderer 320,240,0 " : " ";
    int status = ztest::RunCommand("cd " + root + " && " + TreeEnv(root) + "env " + c.env + " timeout 60 " + Program() +
                                       mode + c.switches + " 2>&1",
                                   &out);
    EXPECT_EQ(1, status) << c.name << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(c.message)) << c.name << "\n" << out;
    EXPECT_EQ(std::string::npos, out.find("translate")) << c.name << "\n" << out;
    // Nothing ran: no benchmark results follow the message.
    EXPECT_EQ(std::string::npos, out.find("fight:")) << c.name << "\n" << out;
  }
  // The benchmark's script is found, then the output folder fails: the
  // message alone, no empty results after it.
  const std::string demo = ztest::ToolPath("datatree").substr(0, ztest::ToolPath("datatree").rfind("/bin/")) + "/demo";
  if (!Exists(demo + "/Scripts/Campaigns/Benchmark/Demo.zco")) return;
  const std::string bench = MakeTree("faults_bench", "--demo " + demo);
  settings = ReadText(bench + "/settings/user.ini");
  settings.replace(settings.find(bench + "/output"), bench.size() + 7, bench + "/settings/machine.ini/out");
  ztest::WriteTextFile("faults_bench/settings/blocked.ini", settings);
  std::string out;
  int status = ztest::RunCommand("cd " + bench + " && " + TreeEnv(bench) + "env Z4410_USER_SETTINGS=" + bench +
                                     "/settings/blocked.ini timeout 60 " + Program() +
                                     " -renderer 320,240,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco' 2>&1",
                                 &out);
  EXPECT_EQ(1, status) << out;
  EXPECT_NE(std::string::npos, out.find("The output folder \"" + bench + "/settings/machine.ini/out/\" cannot be written."))
      << out;
  EXPECT_EQ(1, CountOf(out, "\n")) << out;
}

// SIGINT and SIGTERM end a run that has no end of its own the way "quit"
// does: the benchmark's closing report (its last world-state hash) is
// printed and the exit code is 0.
TEST(ProgramRunTest, InterruptAndTerminateEndTheRunAsQuitDoes) {
  const std::string demo = ztest::ToolPath("datatree").substr(0, ztest::ToolPath("datatree").rfind("/bin/")) + "/demo";
  if (!Exists(demo + "/Levels/skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  std::string root = MakeTree("signals", "--demo " + demo);
  for (const char* signal : {"INT", "TERM"}) {
    std::string out;
    // timeout passes the signal on; KILL after 90 s bounds a program that
    // would ignore it. The game is running once the level's first update is
    // in the debug log.
    int status = ztest::RunCommand(
        "cd " + root + " && " + TreeEnv(root) + "rm -f output/*.log; (timeout -s KILL 90 " + Program() +
            " -renderer 160,120,0 -enablelog -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco' & pid=$!; "
            "for i in $(seq 600); do grep -qs 'First update' output/*.debug.log && break; sleep 0.1; done; sleep 3; "
            "kill -" + std::string(signal) + " $pid; wait $pid; echo status=$?) 2>&1",
        &out);
    EXPECT_EQ(0, status) << signal;
    EXPECT_NE(std::string::npos, out.find("status=0")) << signal << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("world-state hash at tick")) << signal << "\n" << out;
  }
}

// --help answers before anything is made: no lock, no settings, no output.
TEST(ProgramRunTest, HelpPrintsTheUsageAndMakesNothing) {
  const std::string home = ztest::TempDir() + "/helphome";
  ASSERT_EQ(0, ztest::RunCommand("mkdir -p " + home));
  std::string out;
  int status = ztest::RunCommand("cd " + home + " && env HOME=" + home + " XDG_CONFIG_HOME=" + home +
                                     "/config Z4410_USER_SETTINGS=" + home + "/settings/user.ini timeout 20 " +
                                     Program() + " --help 2>/dev/null",
                                 &out);
  EXPECT_EQ(0, status);
  EXPECT_EQ(0u, out.rfind("usage: zendar4410", 0)) << out;
  std::string left;
  ztest::RunCommand("ls -A " + home, &left);
  EXPECT_EQ("", left);
}

TEST(ProgramRunTest, QuitTickMustBeANumber) {
  struct Case {
    const char* value;
    int status;
  };
  const Case cases[] = {{"abc", 1}, {"-3", 1}, {"12x", 1}, {"", 1}, {"99999999999", 1}, {"0", 0}, {"25", 0}};
  for (const Case& c : cases) {
    std::string out;
    int status = ztest::RunCommand(ztest::ToolPath("datatree") + " " + ztest::TempDir() + "/quit_tick --quit-tick '" +
                                       c.value + "'",
                                   &out);
    EXPECT_EQ(c.status, status) << c.value << ": " << out;
    if (c.status) {
      EXPECT_NE(std::string::npos, out.find("--quit-tick needs a game tick")) << c.value << ": " << out;
    }
  }
  // The run script refuses it before it builds anything.
  for (const char* value : {"abc", "-1", "3.5"}) {
    std::string out;
    EXPECT_EQ(2, ztest::RunCommand(std::string("env Z4410_QUIT_TICK=") + value + " timeout 20 bash " + Z_SOURCE_DIR +
                                       "/scripts/run",
                                   &out))
        << value;
    EXPECT_NE(std::string::npos, out.find("Z4410_QUIT_TICK must be a game tick")) << value << ": " << out;
  }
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
