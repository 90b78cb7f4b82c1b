// What every command-line tool shares: usage on --help with exit code 0, and
// reports on stderr without log files unless --log asks for one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace toolclitest {

// Files ending in ".log" directly in the folder.
int LogFilesIn(const std::string& folder) {
  // The iterator lists this one level only and throws when the folder is missing, so the folder
  // has to exist before the count.
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".log") ++n;
  return n;
}

// Runs the command in a subshell with one of its streams sent away, so the
// output holds only the other one.
int RunKeeping(const std::string& command, const char* dropRedirect, std::string* output) {
  // With "cd d && wd list bad.wd" and "2>/dev/null" the line becomes "(cd d && wd list bad.wd
  // 2>/dev/null)". The redirect belongs to the last command, the tool itself, and the parentheses
  // keep the cd from outliving it.
  std::string line;
  line.append("(").append(command).append(" ").append(dropRedirect).append(")");
  return ztest::RunCommand(line, output);
}

TEST(ToolCli, EveryToolAnswersHelpWithItsUsage) {
  for (const char* tool : {"wd", "par", "zco", "crashprobe", "lan", "texparser", "datatree", "terrain", "level",
                           "movie", "netpeer", "prt", "tex", "zsc", "scheme", "model", "viewer", "sound"}) {
    std::string out;
    EXPECT_EQ(RunKeeping(ztest::ToolPath(tool) + " --help", "2>/dev/null", &out), 0) << tool;
    // rfind from position 0 can match only at the very start, so 0 means the output begins with
    // "usage"; a banner or warning printed before it gives npos.
    EXPECT_EQ(out.rfind("usage", 0), 0u) << tool << ": " << out;
    // Every tool takes --log, wherever it stands.
    out.clear();
    // Here --log stands first, so a tool that accepted --help only as its first argument would
    // fail.
    EXPECT_EQ(RunKeeping(ztest::ToolPath(tool) + " --log --help", "2>/dev/null", &out), 0) << tool;
    EXPECT_EQ(out.rfind("usage", 0), 0u) << tool << ": " << out;
  }
}

TEST(ToolCli, DamagedInputIsReportedOnStderrWithoutALogFile) {
  std::string dir = ztest::TempDir() + "/toolcli";
  std::filesystem::create_directories(dir);
  ztest::WriteTextFile("toolcli/src/a.txt", "member text");
  std::string wd = ztest::ToolPath("wd");
  // Running inside the folder lets the commands use short names and puts a debug log, if one is
  // written, where LogFilesIn counts it.
  std::string in = "cd " + dir + " && ";
  ASSERT_EQ(ztest::RunCommand(in + wd + " create good.wd src"), 0);
  auto good = ztest::ReadFile(dir + "/good.wd");
  // An archive ends with its directory, so keeping only the first 40 bytes removes what list
  // needs. The good archive must be at least 40 bytes long for this range to be valid.
  ztest::WriteFile("toolcli/bad.wd", std::vector<uint8_t>(good.begin(), good.begin() + 40));
  ztest::WriteFile("toolcli/junk.bin", std::vector<uint8_t>(100, 0xA5));
  const std::string commands[] = {wd + " list bad.wd", ztest::ToolPath("par") + " dump junk.bin",
                                  ztest::ToolPath("zco") + " junk.bin", ztest::ToolPath("texparser") + " dump junk.bin"};
  for (const std::string& command : commands) {
    std::string out, err;
    // RunKeeping yields one stream at a time, so the command runs twice: once to see that stdout
    // is empty, once to see that stderr is not. Both runs must exit with 1.
    EXPECT_EQ(RunKeeping(in + command, "2>/dev/null", &out), 1) << command;
    EXPECT_EQ(RunKeeping(in + command, ">/dev/null", &err), 1) << command;
    EXPECT_FALSE(err.empty()) << command;
    EXPECT_TRUE(out.empty()) << command << ": " << out;
    EXPECT_EQ(LogFilesIn(dir), 0) << command;
  }
  // Asked for, the debug log is kept in the current folder.
  ztest::RunCommand(in + wd + " list bad.wd --log");
  // The loop above expects no log after its last command, so the one file here comes from the
  // single run with --log.
  EXPECT_EQ(LogFilesIn(dir), 1);
  // A log left behind would break the zero count if a later run used the same folder.
  std::filesystem::remove_all(dir);
}

// A missing input is "cannot open", never a complaint about its contents; an
// empty one is refused where the format cannot be empty.
TEST(ToolCli, MissingAndEmptyInputsAreNamedAsSuch) {
  const std::string dir = ztest::TempDir() + "/toolcli_inputs";
  ztest::WriteFile("toolcli_inputs/empty.bin", {});
  // An entry is a tool name with an optional subcommand. The last two write a file, so they need
  // an output path as well.
  const char* readers[] = {"wd list", "par dump", "zco", "texparser dump", "scheme dump", "prt dump",
                           "tex info", "model dump", "level dump", "scheme build", "prt write"};
  for (const char* reader : readers) {
    std::string command = std::string(reader);
    // Splits at the first space: "wd list" gives "wd" and " list", whose leading space is kept for
    // joining. "zco" has no space, so find returns npos, substr takes the whole word and the rest
    // is empty.
    std::string tool = command.substr(0, command.find(' '));
    std::string rest = command.size() > tool.size() ? command.substr(tool.size()) : "";
    // Only "scheme build" and "prt write" match; they get out.bin as a last argument, so that they
    // complain about the input and not about a missing output.
    std::string extra = std::string(reader).find("build") != std::string::npos ||
                                std::string(reader).find("write") != std::string::npos
                            ? " " + dir + "/out.bin"
                            : "";
    std::string err;
    EXPECT_EQ(RunKeeping(ztest::ToolPath(tool) + rest + " " + dir + "/absent.bin" + extra, ">/dev/null", &err), 1)
        << reader;
    EXPECT_NE(err.find("cannot open " + dir + "/absent.bin"), std::string::npos) << reader << ": " << err;
    err.clear();
    EXPECT_EQ(RunKeeping(ztest::ToolPath(tool) + rest + " " + dir + "/empty.bin" + extra, ">/dev/null", &err), 1)
        << reader;
    EXPECT_NE(err.find(dir + "/empty.bin is empty"), std::string::npos) << reader << ": " << err;
  }
  // Both writing commands were refused twice, and neither may have created its output on the way.
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.bin"));
}

TEST(ToolCli, ModelBuildIntoAMissingFolderFails) {
  ztest::WriteTextFile("toolcli_model/box.txt", "shape box\nname m\n");
  const std::string dir = ztest::TempDir() + "/toolcli_model";
  std::string err;
  EXPECT_EQ(RunKeeping(ztest::ToolPath("model") + " build " + dir + "/box.txt " + dir + "/absent/sub", ">/dev/null", &err),
            1);
  EXPECT_NE(err.find("cannot write into " + dir + "/absent/sub"), std::string::npos) << err;
  // The same input into an existing folder succeeds, which shows that the refusal above was about
  // the folder. The result is named after "name m" in the text, not after box.txt.
  EXPECT_EQ(RunKeeping(ztest::ToolPath("model") + " build " + dir + "/box.txt " + dir, ">/dev/null", &err), 0) << err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/m.std"));
}

// Arguments a tool cannot act on: one line on stderr naming the fault, a
// non-zero exit, nothing on stdout.
TEST(ToolCli, UnusableArgumentsAreNamedAndFail) {
  const std::string dir = ztest::TempDir() + "/toolcli_args";
  const struct {
    const char* name;
    std::string command;
    std::string named;
  } cases[] = {
      {"crashprobe with an unknown fault", ztest::ToolPath("crashprobe") + " hang", "unknown fault \"hang\""},
      {"datatree with a missing demo folder", ztest::ToolPath("datatree") + " " + dir + "/tree --demo " + dir + "/absent",
       "cannot open " + dir + "/absent"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_NE(RunKeeping(c.command, "2>/dev/null", &out), 0) << c.name;
    EXPECT_TRUE(out.empty()) << c.name << ": " << out;
    EXPECT_NE(RunKeeping(c.command, ">/dev/null", &err), 0) << c.name;
    EXPECT_NE(err.find(c.named), std::string::npos) << c.name << ": " << err;
  }
}

// A bad effect is named, and the viewer's temporary data folder goes with it.
TEST(ToolCli, ViewerNamesABadEffectAndLeavesNoTemporaryFolder) {
  const std::string dir = ztest::TempDir() + "/toolcli_viewer";
  // The placeholder makes tmp exist before the viewer starts; the count at the end leaves it out.
  ztest::WriteFile("toolcli_viewer/tmp/.keep", {});
  ztest::WriteFile("toolcli_viewer/fx/junk.prt", std::vector<uint8_t>(64, 0xA5));
  // Effect programs are looked for in the efx folder beside the effect's own folder: fx/junk.prt
  // leads to efx/Particles.efx, while other/nofx/junk.prt leads to other/efx, which does not
  // exist.
  ztest::WriteFile("toolcli_viewer/other/nofx/junk.prt", std::vector<uint8_t>(64, 0xA5));
  ztest::WriteTextFile("toolcli_viewer/efx/Particles.efx", "// programs\n");
  struct Case {
    const char* name;
    std::string effect;
    std::string named;
  };
  const Case cases[] = {
      {"missing effect", dir + "/fx/absent.prt", "cannot open " + dir + "/fx/absent.prt"},
      {"damaged effect", dir + "/fx/junk.prt", dir + "/fx/junk.prt"},
      {"no programs beside it", dir + "/other/nofx/junk.prt", dir + "/other/efx/Particles.efx"},
  };
  for (const Case& c : cases) {
    std::string err;
    // TMPDIR points the viewer at a folder of its own, so whatever is left there can be counted.
    // timeout stops a viewer that still runs after 60 seconds.
    EXPECT_NE(RunKeeping("env TMPDIR=" + dir + "/tmp timeout 60 " + ztest::ToolPath("viewer") + " --effect " + c.effect +
                             " " + dir + "/out.png",
                         ">/dev/null", &err),
              0)
        << c.name;
    EXPECT_NE(err.find(c.named), std::string::npos) << c.name << ": " << err;
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/tmp"))
      if (entry.path().filename() != ".keep") ++left;
    EXPECT_EQ(left, 0) << c.name;
  }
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
  // Junk input must give exit code 1 and an empty stdout, so that a dump sent to a file does not
  // hold half a result.
  EXPECT_EQ(toolclitest::RunKeeping(command, "2>/dev/null", &dumped), 1);
  EXPECT_TRUE(dumped.empty()) << dumped;
  EXPECT_EQ(toolclitest::RunKeeping(command, ">/dev/null", &err), 1);
  EXPECT_FALSE(err.empty());
}
