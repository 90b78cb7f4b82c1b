// The demo in a real window on an X server (Xvfb), played with real pointer
// events: a spy hired by the local player is clicked, and its command
// panel's release button (order 27, "Release from hire") asks "Release Spy
// from your service?"; a click on Yes releases it: the spy says its
// farewell line and is no longer the player's, so the selection is empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace release_agent_run_test {

using window_run::Has;

TEST(ReleaseAgentRun, TheReleaseButtonAsksAndYesReleasesTheSpy) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/release_agent_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  // The spy stands at (318, 265) of the close view; the release button is
  // the command panel's bottom-left slot (15, 465); the question's Yes is at
  // (280, 197). The program draws its own cursor, as the pictures show it.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n10:createagent DemoSpy null 37 34 0 150 9000\n14:cam_setview 37.5,35,3.0,0,35\n"
         "20:view_hardwarecursor 0\n130:devstate\n"
      << probe.Lines(132, 5);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "release_agent_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the spy in view", [&] { return run.Logged("devstate: "); }, 180);
  std::string selected, asked, released, empty;
  program_run::Frame question;
  if (run.Ok()) {
    s.Click(318, 265);
    selected = run.Ask(probe, "devselection\n", "devselection: ", Has("devselection: 0x60202025 "), "the spy selected",
                       120);
  }
  if (run.Ok()) {
    s.Click(15, 465);
    asked = run.Ask(probe, "ui_report\n", "ui_report: ", Has(", question \""), "the question", 120);
    question = s.Grab();
  }
  if (run.Ok()) {
    s.Click(280, 197);
    released = run.Ask(probe, "ui_report\n", "ui_report: ", Has(", briefing \""), "the farewell", 120);
    empty = run.Ask(probe, "devselection\n", "devselection: ", [](const std::string&) { return true; },
                    "the selection", 120);
  }
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  EXPECT_NE(selected.find("devselection: 0x60202025 "), std::string::npos) << selected;
  EXPECT_NE(asked.find(", question \"Release Spy from your service?\""), std::string::npos) << asked;
  // Released by the click on Yes (a click elsewhere leaves the question
  // standing): the question is gone, the spy takes its leave and the player
  // no longer holds it.
  EXPECT_EQ(released.find(", question "), std::string::npos) << released;
  EXPECT_NE(released.find(", briefing \""), std::string::npos) << released;
  EXPECT_EQ(empty, "devselection: ") << empty;

  ASSERT_EQ(question.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(question, "release_agent_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(question.bgra, 640, 140, 100, 360, 360, 72, 72), 72,
                            "release_agent_question.png", "tests/Main/golden/release_agent_question.png", 6.0, 20,
                            true);
}

}  // namespace release_agent_run_test
