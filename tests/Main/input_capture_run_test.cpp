// The headless demo records the player's input (scripted clicks through the
// window manager) after a save and reload, then a second run replays the
// capture from that save and reaches the capture's last tick in the same
// world state; the same capture without its messages ends elsewhere, so the
// recorded input is what made the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace input_capture_run_test {

constexpr const char* kQuitTick = "220";

std::string MakeTree(const std::string& name, const std::string& lines) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick " + kQuitTick));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  return root;
}

// The log line that starts with the text, from its "number" on ("" when
// missing): the capture's number, tick and world-state hash.
std::string StateLine(const std::string& log, const std::string& start) {
  const size_t at = log.find(start);
  if (at == std::string::npos) return "";
  const std::string line = log.substr(at, log.find('\n', at) - at);
  return line.substr(line.find("number"));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void CopyCapture(const std::string& from, const std::string& to, const std::string& text) {
  std::filesystem::create_directories(to + "/output");
  std::filesystem::copy_file(from + "/output/CaptureInput_000.sav", to + "/output/CaptureInput_000.sav");
  std::ofstream(to + "/output/CaptureInput_000.txt", std::ios::binary) << text;
}

TEST(InputCaptureRun, ACapturedStretchReplaysToTheSameWorldState) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  // The demo selects its first tank at tick 45; clicks on open ground then
  // send it away. The click at 30 falls in the capture's countdown and is
  // swallowed.
  const std::string clicks = "30:ic_click 150 300\n100:ic_click 150 300\n130:ic_click 480 330\n";
  const std::string record =
      MakeTree("capture_record", "20:input_capture_start\n" + clicks + "170:input_capture_stop\n");
  std::string out;
  ASSERT_EQ(0, program_run::RunProgram(record, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string recordLog = program_run::ReadDebugLog(record);
  const std::string recorded = StateLine(recordLog, "input capture: capture ends, ");
  ASSERT_NE(recorded, "") << recordLog;
  EXPECT_NE(recordLog.find("input capture: Capture number 0 finished"), std::string::npos);
  const std::string text = ReadText(record + "/output/CaptureInput_000.txt");

  // Every recorded tick carries its lines; messages come only after the
  // countdown, the first of them the click at loop tick 100.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("^(\\d+): mouse = "))) << text.substr(0, 400);
  const int first = std::stoi(m[1].str());
  for (const char* form : {": cam = ", ": wmouse = ", ": mobj = ", ": selscr = ", ": mouse2 = "})
    EXPECT_NE(text.find(std::to_string(first) + form), std::string::npos) << form;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\n(\\d+): msg = 513 150 300 1\n"))) << "the click is recorded";
  EXPECT_GT(std::stoi(m[1].str()), first + 10) << "the countdown's click is not";
  size_t messages = 0;
  for (size_t at = text.find(": msg = "); at != std::string::npos; at = text.find(": msg = ", at + 1)) ++messages;
  EXPECT_GE(messages, 6u);

  // The replay ignores the user's own click at 120.
  const std::string replay = MakeTree("capture_replay", "20:input_replay 0\n120:ic_click 480 100\n");
  CopyCapture(record, replay, text);
  ASSERT_EQ(0, program_run::RunProgram(replay, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string replayLog = program_run::ReadDebugLog(replay);
  EXPECT_NE(replayLog.find("input capture: Replaying capture number 0 finished"), std::string::npos) << replayLog;
  EXPECT_EQ(StateLine(replayLog, "input capture: replay ends, "), recorded) << replayLog;

  // Without its messages the same capture leads elsewhere.
  std::string stripped;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(": msg = ") == std::string::npos) stripped += line + "\n";
  const std::string bare = MakeTree("capture_bare", "20:input_replay 0\n");
  CopyCapture(record, bare, stripped);
  ASSERT_EQ(0, program_run::RunProgram(bare, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string bareEnd = StateLine(program_run::ReadDebugLog(bare), "input capture: replay ends, ");
  ASSERT_NE(bareEnd, "");
  EXPECT_EQ(bareEnd.substr(0, bareEnd.find(',')), recorded.substr(0, recorded.find(','))) << "the same last tick";
  EXPECT_NE(bareEnd, recorded) << "the recorded clicks changed nothing";
}

// The capture brings the interface to its normal state first; an open
// briefing refuses that, and nothing is recorded.
TEST(InputCaptureRun, AnOpenBriefingKeepsTheCaptureFromStarting) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = MakeTree(
      "capture_briefing", "10:devcommands\n12:briefing DemoHeadScout translateNoSuchKey Scout 0 0\n20:input_capture_start\n");
  std::string out;
  ASSERT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_NE(log.find("input capture: the interface cannot be reset (a briefing is open), nothing recorded"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("input capture: Starting capture"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(root + "/output/CaptureInput_000.txt"));
}

}  // namespace input_capture_run_test
