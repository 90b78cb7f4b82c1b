/*
 * Checks the error reports, the path helpers and the profile timers. Reports can go to a log file,
 * the debug output and a message box, and the fixture replaces the last two with functions that
 * record their text in globals. SetErrorLine and SetErrorFile store the source position that later
 * reports print, so they have to be called before the report. The report switches, sinks and log
 * state are shared by the whole process, which is why the fixture sets them anew before each of
 * its tests.
 */
#include "engine/Misc/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/system/message_box.h"
#include "platform/system/sys_info.h"
#include "tests/support/test_support.h"

namespace {

std::string g_debugOutput;
void CaptureDebugOutput(const char* text) { g_debugOutput += text; }

std::string g_boxText;
int32_t g_boxAnswer = SYS_ID_YES;
// Each box overwrites the recorded text, so g_boxText holds the last one as "caption|text". The
// returned answer decides whether the error handler goes on or ends the program.
int32_t AnswerBox(const char* text, const char* caption, uint32_t flags) {
  g_boxText = std::string(caption) + "|" + text;
  return g_boxAnswer;
}

std::string ComputerName() {
  char name[16] = {};
  // One less than the array, so the zeroed last byte stays as terminator.
  uint32_t size = 15;
  if (!SysGetComputerName(name, &size)) name[0] = 0;
  return name;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ztest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other suites of the process may have reported into the same log.
    std::filesystem::remove(logPath);
    ResetReportState();
    ErrorLogEnabled = ErrorBoxEnabled = 1;
    ErrorHandler = DefaultErrorHandler;
    DebugOutputSink = CaptureDebugOutput;
    DebugPrintShowSource = 0;
    g_debugOutput.clear();
    g_boxText.clear();
    g_boxAnswer = SYS_ID_YES;
    SysSetMessageBoxHook(AnswerBox);
  }
  void TearDown() override {
    SysSetMessageBoxHook(nullptr);
    DebugOutputSink = SysDebugOutput;
    ResetReportState();
  }
  // Initialised when the fixture is constructed, so SetUp can already use it to delete the log.
  const std::string logPath = ComputerName() + ".debug.log";
};

TEST_F(ErrorTest, BothSwitchesOffDoNothingAtAll) {
  ErrorLogEnabled = ErrorBoxEnabled = 0;
  EXPECT_EQ(0, ReportError("ignored %i", 1));
  EXPECT_EQ(0, ReportWarning("ignored"));
  EXPECT_FALSE(std::filesystem::exists(logPath));
  EXPECT_TRUE(g_boxText.empty());
  EXPECT_TRUE(g_debugOutput.empty());
}

// The first report replaces "old run" and the next three append. A null format still gives a
// message: "Internal error !" for an error, "Dummy!" for a warning. The stored line stays in force
// until it is set again, so both warnings carry 14.
TEST_F(ErrorTest, FirstReportStartsANewLogAndLaterOnesAppend) {
  ztest::WriteTextFile(logPath, "old run\n");
  ErrorBoxEnabled = 0;
  SetErrorLine(12);
  SetErrorFile("tex.cpp");
  DefaultErrorHandler("Bad size %i !", 7);
  SetErrorLine(13);
  DefaultErrorHandler(nullptr);
  SetErrorLine(14);
  LogWarning("warn %s", "x");
  LogWarning(nullptr);
  std::string n = ComputerName();
  EXPECT_EQ("\n ERROR AT : [" + n + "][tex.cpp][12]: Bad size 7 !" + "\n ERROR AT : [" + n +
                "][tex.cpp][13]: Internal error !" + "\n [" + n + "][tex.cpp][14]: warn x" + "\n [" + n +
                "][tex.cpp][14]: Dummy!",
            ReadText(logPath));
  // With the box switched off the two errors reach the log alone, while warnings also go to the
  // debug output.
  EXPECT_EQ("\n[tex.cpp][14]: warn x\n\n[tex.cpp][14]: Dummy!\n", g_debugOutput);
  EXPECT_TRUE(g_boxText.empty());
}

TEST_F(ErrorTest, ErrorBoxAsksWhetherToGoOn) {
  ErrorLogEnabled = 0;
  SetErrorLine(5);
  SetErrorFile("a.cpp");
  EXPECT_EQ(SYS_ID_YES, DefaultErrorHandler("Device missing %s", "!"));
  const std::string text = "Critical error at:\n[a.cpp][5]\nDevice missing !\nContinue with this error ?\n";
  EXPECT_EQ("Error!|" + text, g_boxText);
  EXPECT_EQ(text, g_debugOutput);
  EXPECT_FALSE(std::filesystem::exists(logPath));
  // An overlong message is cut, never written past the buffers.
  std::string longText(5000, 'x');
  DefaultErrorHandler("%s", longText.c_str());
  EXPECT_LT(g_boxText.size(), 1100u);
}

TEST_F(ErrorTest, AnsweringNoEndsTheProgramAsAFailure) {
  g_boxAnswer = SYS_ID_NO;
  // EXPECT_EXIT runs the handler in a child process, so the exit with code 1 does not end the test
  // run.
  EXPECT_EXIT(DefaultErrorHandler("fatal"), ::testing::ExitedWithCode(1), "");
}

TEST_F(ErrorTest, LogFolderAndTraceFiles) {
  std::filesystem::create_directories("logs");
  SetLogDirectory("logs\\");
  ErrorBoxEnabled = 0;
  ReportWarning("w");
  EXPECT_EQ("logs/" + ComputerName() + ".debug.log", std::string(GetDebugLogPath()));
  EXPECT_TRUE(std::filesystem::exists(GetDebugLogPath()));

  std::filesystem::create_directories("out");
  // The folder is joined to the file name as it stands, so it needs its closing slash.
  SetTraceFolderProvider([]() -> const char* { return "out/"; });
  ztest::WriteTextFile("out/" + ComputerName() + "-TraceError.txt", "earlier run\n");
  for (int i = 0; i < 3; ++i) TraceError("error %d\n", i);
  TraceLog("line\n");
  SetTraceFolderProvider(nullptr);
  EXPECT_EQ(3, TraceErrorCount);
  // The first TraceError drops the earlier run's text and the later ones append.
  EXPECT_EQ("error 0\nerror 1\nerror 2\n", ReadText("out/" + ComputerName() + "-TraceError.txt"));
  EXPECT_EQ("line\n", ReadText("out/" + ComputerName() + "-Trace.txt"));
}

TEST_F(ErrorTest, DebugPrintCarriesTheSourceWhenAsked) {
  DebugPrint("x.cpp", 9, "v=%d", 3);
  DebugPrintShowSource = 1;
  DebugPrint("x.cpp", 9, "v=%d", 4);
  EXPECT_EQ("v=3\nx.cpp(9):v=4\n", g_debugOutput);
  g_debugOutput.clear();
  DebugPrint("x.cpp", 9, "%s", std::string(3000, 'y').c_str());
  // The message is cut to 1023 characters; the source prefix and the newline come on top of that.
  EXPECT_EQ(std::string("x.cpp(9):") + std::string(1023, 'y') + "\n", g_debugOutput);
}

TEST(PathHelpersTest, ExtractAndCompare) {
  struct DirCase {
    const char* path;
    const char* directory;
    const char* fileName;
  };
  // The split falls after the last separator of either kind, and the directory keeps that
  // separator. A lone leading separator is the exception and gives an empty directory.
  const DirCase dirs[] = {
      {"file.txt", "", "file.txt"},
      {"\\file.txt", "", "file.txt"},
      {"a/b\\c.dds", "a/b\\", "c.dds"},
      {"a/b/", "a/b/", ""},
  };
  for (const DirCase& c : dirs) {
    // Filled beforehand, so an empty result passes only if the function really writes it.
    char out[kMaxReportPath] = "garbage";
    ExtractDirectory(c.path, out);
    EXPECT_STREQ(c.directory, out) << c.path;
    EXPECT_EQ(int(strlen(c.fileName)), ExtractFileName(c.path, out)) << c.path;
    EXPECT_STREQ(c.fileName, out) << c.path;
  }
  std::string tooLong(600, 'a');
  char out[kMaxReportPath] = "garbage";
  // A name that is too long is refused with 0 and an empty result, not cut short.
  EXPECT_EQ(0, ExtractFileName(tooLong.c_str(), out));
  EXPECT_STREQ("", out);

  struct CompareCase {
    const char* a;
    const char* b;
    int result;
  };
  // Case, slash direction and repeated slashes make no difference, and null equals an empty path.
  // The result is no sort order: "a/b" against "a/c" gives 1, and -1 appears when one side is null
  // and the other has text.
  const CompareCase compares[] = {
      {"Textures\\\\Grass.DDS", "textures//grass.dds", 0},
      {"a\\/b", "A/B", 0},
      {"a/b", "a/c", 1},
      {nullptr, nullptr, 0},
      {nullptr, "", 0},
      {nullptr, "a", -1},
      {"a", nullptr, -1},
  };
  for (const CompareCase& c : compares)
    EXPECT_EQ(c.result, ComparePaths(c.a, c.b)) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");

  EXPECT_EQ(1, EndsWithNoCase("model.MXANI", ".mxani"));
  EXPECT_EQ(0, EndsWithNoCase("model.dds", ".mxani"));
  EXPECT_EQ(0, EndsWithNoCase("", ".dds"));
  EXPECT_EQ(1, EndsWithNoCase("DS", "ds"));
}

TEST(ProfileTimersTest, TableAndDump) {
  CProfileTimers timers;
  uint64_t render = 0, draw = 0;
  timers.Add("Render", &render);
  timers.Add("Draw", &draw, &render);
  // A new table already holds two entries, so Render gets index 2 and Draw index 3.
  EXPECT_EQ(4, timers.Count());
  EXPECT_EQ(3, timers.Find("DRAW"));
  EXPECT_EQ(-1, timers.Find("none"));
  // The table keeps pointers to the counters, so values set after Add are seen by Get and Dump,
  // and Reset writes zero into the variables themselves. They must outlive their use through the
  // table.
  render = 2000;
  draw = 500;
  uint64_t value, parent;
  timers.Get(3, &value, &parent);
  EXPECT_EQ(500u, value);
  EXPECT_EQ(2000u, parent);
  g_debugOutput.clear();
  DebugOutputSink = CaptureDebugOutput;
  timers.Dump();
  DebugOutputSink = SysDebugOutput;
  EXPECT_EQ(0u, g_debugOutput.find("Timers dump: \n"));
  char expected[128];
  // Draw is shown as a share of its parent: 500 of 2000 is 25.00%. So small a count prints as 0
  // ms.
  snprintf(expected, sizeof expected, "%-50s:%3d.%02d%% %6d[ms]\n", "Draw", 25, 0, 0);
  EXPECT_NE(std::string::npos, g_debugOutput.find(expected));
  // "...OK\n" is six characters long, so this position means the dump ends with it.
  EXPECT_EQ(g_debugOutput.size() - 6, g_debugOutput.rfind("...OK\n"));
  timers.Reset(3);
  EXPECT_EQ(0u, draw);
  // Index -1 stands for the whole table, where 3 cleared Draw.
  timers.Reset(-1);
  EXPECT_EQ(0u, render);
}

}  // namespace
