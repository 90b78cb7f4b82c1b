// The headless demo driven through the research tree and the unit
// constructor by scripted lines: a research is ordered from the tree (its
// queue label shows), a design is made from the demo's parts and stored,
// with the tank script's firing option stepped, and the hall's units list
// orders it: the hall makes it with its parts (the log names them). The
// building upgrade dialog opens on a scripted line and lists the player's
// wall cannon. The frames of both research dialogs are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace research_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

TEST(ResearchRun, TreeOrderAndANewDesignByScriptedLines) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/research_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 400"));
  // Item 0 is the first root research; the tank is the first chassis, the
  // cannon the first weapon list's item, the kit the second list's. A wall
  // cannon, made by a developer line, is the upgrades dialog's building.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:dlg_open research nopause\n"
                                                                "22:dlg_command 301 10000\n"
                                                                "30:screenshot\n"
                                                                "32:dlg_command 301 1417\n"
                                                                "34:dlg_open constructor nopause\n"
                                                                "36:dlg_command 300 2300\n"
                                                                "37:dlg_command 300 2500\n"
                                                                "38:dlg_command 300 2520\n"
                                                                "39:dlg_command 300 2460\n"
                                                                "43:dlg_command 300 1017\n"
                                                                "45:screenshot\n"
                                                                "47:devcommands\n"
                                                                "48:create 30, 60 WallCannonN\n"
                                                                "47:dlg_command 300 1417\n"
                                                                "50:build_click 200 3\n"
                                                                "52:build_click 202 0\n"
                                                                "60:dlg_open upgrades nopause\n"
                                                                "62:dlg_command 302 2250\n"
                                                                "64:screenshot\n"
                                                                "66:dlg_command 302 1417\n"
                                                                // The tank's production needs the ticks only.
                                                                "68,20,16:fastforward 20\n"
                                                                "390:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* line :
       {"dlg_open: research", "dlg_command: control 10000 of window 301", "dlg_open: constructor",
        "dlg_command: control 2460 of window 300", "dlg_command: control 1017 of window 300",
        "build_click: item 0 of window 202", "upgrades: 1 upgradable buildings: WallCannonN", "dlg_open: upgrades",
        "dlg_command: control 1417 of window 302",
        "unit constructor: design TankN with DesignCannonN, DesignKitN; options 19=1",
        " made TankN with DesignCannonN, DesignKitN"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  const Frame tree = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame constructor = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(tree.width, 640u) << out;
  ASSERT_EQ(constructor.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(tree.bgra, 640, 480, 80, 80), 80, "research_tree.png",
                            "tests/Main/golden/research_tree.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(constructor.bgra, 640, 480, 80, 80), 80,
                            "unit_constructor.png", "tests/Main/golden/unit_constructor.png", 6.0, 20, true);
}

// A research centre made (and selected) at the pointer takes the research
// the tree orders; destroyed, it drops its queue and the owner (the demo's
// player 0, paying up front) gets back what the research had not used. The
// research may be ordered again.
TEST(ResearchRun, ADestroyedResearchCentreDropsItsQueueAndRefunds) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/research_cancel_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 100"));
  // The centre is placed at the pointer. The pick reads the objects of a
  // drawn frame, and a slow machine draws a frame every few ticks, so the
  // pointer moves and picks again on every second tick until the kill, while
  // the demo's camera has hardly moved.
  std::ofstream lines(root + "/data/autoexec.con", std::ios::app);
  lines << "10:devcommands\n"
        << "10:instantmoney 1\n"
        << "10:ic_mouse 480 360\n"
        << "16:LabN\n";
  for (int t = 17; t < 39; t += 2)
    lines << t << ":ic_mouse " << (t % 4 == 1 ? "481 361" : "480 360") << "\n" << t + 1 << ":selectobject\n";
  lines << "20:devselection\n"
        << "22:dlg_open research nopause\n"
        << "24:dlg_command 301 10000\n"
        << "26:dlg_command 301 1417\n"
        << "38:devstate\n"
        << "39:devselection\n"
        << "40:kill\n"
        << "42:devstate\n"
        << "50:dlg_open research nopause\n"
        << "52:dlg_command 301 10000\n"
        << "54:dlg_command 301 1417\n";
  lines.close();
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  const std::smatch dropped = [&] {
    std::smatch m;
    std::regex_search(log, m,
                      std::regex(R"(building: LabN \d+ of player 0 dropped (\d+) researches, (\d+)/(\d+)/(\d+) back)"));
    return m;
  }();
  EXPECT_NE(log.find("devselection: 0x1025 "), std::string::npos);  // the centre is selected
  ASSERT_FALSE(dropped.empty()) << log;
  EXPECT_EQ(dropped[1].str(), "1");
  EXPECT_GT(std::stoi(dropped[2].str()) + std::stoi(dropped[3].str()) + std::stoi(dropped[4].str()), 0) << dropped[0];
  // The tree orders the research again after the loss.
  const size_t lost = log.find(dropped[0].str());
  EXPECT_NE(log.find("dlg_command: control 10000 of window 301", lost), std::string::npos) << log.substr(lost);
}

}  // namespace research_run_test
