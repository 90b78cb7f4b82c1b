// The headless demo's goals, briefing and statistics: the main window's
// Goals button opens the mission's goals, the scout's briefing opens by
// itself, and after the victory message the statistics table follows. Each
// is kept as a small picture of the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ingame_dialogs_run_test {

struct Box {
  uint32_t left = 0, top = 0, width = 640, height = 480;
};

std::vector<uint32_t> Kept(const std::string& bmpPath, const Box& box) {
  const program_run::Frame f = program_run::ReadScreenshot(bmpPath);
  if (f.width != 640) return {};
  return program_run::BoxDownscale(f.bgra, f.width, box.left, box.top, box.width, box.height, 64, 64);
}

// Runs the demo at 640 x 480 with extra console lines; the screenshot's pixels.
std::vector<uint32_t> RunDemo(const std::string& name, const std::string& lines, std::string* log, const Box& box = {}) {
  const std::string root = ztest::TempDir() + "/" + name;
  if (ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + program_run::DemoFolder().string() +
                        " --quit-tick 300") != 0)
    return {};
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  std::string out;
  program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  *log = program_run::ReadDebugLog(root) + out;
  return Kept(root + "/output/SCREEN_0.BMP", box);
}

TEST(IngameDialogsRun, GoalsFromTheMainWindowAndStatisticsAfterTheVictory) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string log;
  // The goals dialog pauses the game: the click, the picture and the quit
  // run in one tick. The Goals button sits at (68, 11).
  const std::vector<uint32_t> goals = RunDemo("goals", "70:ic_click 68 11\n70:screenshot\n70:quit\n", &log);
  ASSERT_EQ(goals.size(), 64u * 64u) << log;
  kept_image::ExpectMatches(goals, 64, "goals_dialog.png", "tests/Main/golden/goals_dialog.png", 4.0, 25, true);
  // The demo decides at world tick 240; OK on the victory message (318, 203).
  const std::vector<uint32_t> statistics =
      RunDemo("statistics", "245:ic_click 318 203\n250:screenshot\n250:quit\n", &log);
  ASSERT_EQ(statistics.size(), 64u * 64u) << log;
  kept_image::ExpectMatches(statistics, 64, "statistics_dialog.png", "tests/Main/golden/statistics_dialog.png", 4.0, 25,
                            true);
}

// The scout's briefing opens at world tick 255 over the top of the screen;
// its upper part (the face and the first line) is kept, above the message
// rows that fade on the real-time clock.
TEST(IngameDialogsRun, TheDemoMissionShowsItsBriefing) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string log;
  const std::vector<uint32_t> briefing =
      RunDemo("briefing", "262:screenshot\n262:quit\n", &log, Box{10, 28, 496, 72});
  ASSERT_EQ(briefing.size(), 64u * 64u) << log;
  kept_image::ExpectMatches(briefing, 64, "briefing_dialog.png", "tests/Main/golden/briefing_dialog.png", 4.0, 25,
                            true);
}

TEST(IngameDialogsRun, TheCashButtonOpensTheMoneySharesOverTheAgentsPanel) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string log;
  // The Cash button sits at (112, 11); the dialog pauses the game, so the
  // click, the picture and the quit run in one tick.
  const std::vector<uint32_t> money =
      RunDemo("money", "70:ic_click 112 11\n70:screenshot\n70:quit\n", &log);
  ASSERT_EQ(money.size(), 64u * 64u) << log;
  kept_image::ExpectMatches(money, 64, "money_dialog.png", "tests/Main/golden/money_dialog.png", 4.0, 25, true);
}

// The "harvesters [...]" list of each "devstate:" line, in order.
std::vector<std::string> HarvesterLists(const std::string& log) {
  std::vector<std::string> lists;
  for (size_t at = 0; (at = log.find("devstate: ", at)) != std::string::npos; ++at) {
    const size_t line = log.find('\n', at);
    const size_t from = log.find("harvesters [", at);
    if (from < line) lists.push_back(log.substr(from, line - from));
  }
  return lists;
}

// A click on a resource kind of the money dialog (order 152) sends one of the
// player's harvesters to a deposit of that kind: here the one made at the
// pointer for the demo's player 0 in the same line tick, the only one that
// has not chosen a deposit yet. It takes the deposit as its target, drives
// there and loads from it.
TEST(IngameDialogsRun, AResourceIconOfTheMoneyDialogSendsAHarvester) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string log;
  RunDemo("money_harvester",
          "10:devcommands\n10:ic_mouse 480 360\n38:devstate\n40:dlg_open money nopause\n42:HarvesterN\n"
          "42:dlg_command 114 1134\n44:dlg_command 114 2\n46:devstate\n100,10,19:devstate\n290:quit\n",
          &log);
  for (const char* line : {"dlg_open: money", "dlg_command: control 1134 of window 114"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  std::smatch sent;
  ASSERT_TRUE(std::regex_search(
      log, sent, std::regex(R"(harvester: HarvesterN of player 0 sent for kind 0 \(order 46 to cell \((\d+), (\d+)\)\))")))
      << log;
  const std::string deposit = "deposit (" + sent[1].str() + ", " + sent[2].str() + ")";
  // The debug log's lines come first (the output repeats them).
  const std::vector<std::string> lists = HarvesterLists(log);
  ASSERT_GE(lists.size(), 21u) << log;
  // Nobody took that deposit before the order; after it one harvester has
  // it as its target and loads from it (a loaded machine may run several
  // world ticks between two lines, so any later line may show it), standing
  // beside it while it loads.
  EXPECT_EQ(lists[0].find(deposit), std::string::npos) << lists[0];
  const std::regex loaded("\\((\\d+), (\\d+)\\) " + std::regex_replace(deposit, std::regex(R"([()])"), R"(\$&)") +
                          R"( carried [1-9]\d*( loading)?)");
  bool load = false;
  for (size_t i = 1; i < 21; ++i) {
    std::smatch at;
    if (!std::regex_search(lists[i], at, loaded)) continue;
    load = true;
    if (!at[3].matched) continue;
    EXPECT_LE(std::abs(std::stoi(at[1]) - std::stoi(sent[1])), 2) << lists[i];
    EXPECT_LE(std::abs(std::stoi(at[2]) - std::stoi(sent[2])), 2) << lists[i];
  }
  EXPECT_TRUE(load) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

}  // namespace ingame_dialogs_run_test
