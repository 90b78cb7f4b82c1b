// The headless demo: a spy hired by the local player is clicked, and its
// command panel's release button (order 27, "Release from hire") asks
// "Release Spy from your service?"; Yes releases it: the spy says its
// farewell line and is no longer the player's, so the selection is empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace release_agent_run_test {

// The lines of the log that start with `head`, in order.
std::vector<std::string> Lines(const std::string& log, const std::string& head) {
  std::vector<std::string> lines;
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

TEST(ReleaseAgentRun, TheReleaseButtonAsksAndYesReleasesTheSpy) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/release_agent_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 190"));
  // The spy stands at (318, 265) of the close view; the release button is
  // the command panel's bottom-left slot (15, 465); the question's Yes is at
  // (280, 197).
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n10:createagent DemoSpy null 37 34 0 150 9000\n14:cam_setview 37.5,35,3.0,0,35\n"
         "20:view_hardwarecursor 0\n140:ic_click 318 265\n142:devselection\n150:ic_click 15 465\n154:ui_report\n"
         "156:screenshot\n160:ic_click 280 197\n170:ui_report\n172:devselection\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const std::vector<std::string> selections = Lines(log, "devselection: "), reports = Lines(log, "ui_report: ");
  ASSERT_EQ(selections.size(), 2u) << log;
  ASSERT_EQ(reports.size(), 2u) << log;
  EXPECT_NE(selections[0].find("devselection: 0x60202025 "), std::string::npos) << selections[0];
  EXPECT_NE(reports[0].find(", question \"Release Spy from your service?\""), std::string::npos) << reports[0];
  EXPECT_NE(log.find("ic_click: (280, 197), window kind 0"), std::string::npos) << "Yes is a button of the box\n" << log;
  // Released: the question is gone, the spy takes its leave and the player
  // no longer holds it.
  EXPECT_EQ(reports[1].find(", question "), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find(", briefing \""), std::string::npos) << reports[1];
  EXPECT_EQ(selections[1], "devselection: ") << selections[1];

  const program_run::Frame asked = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(asked.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(asked.bgra, 640, 140, 100, 360, 360, 72, 72), 72,
                            "release_agent_question.png", "tests/Main/golden/release_agent_question.png", 6.0, 20,
                            true);
}

}  // namespace release_agent_run_test
