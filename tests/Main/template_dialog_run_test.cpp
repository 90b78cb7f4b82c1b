// The running program opens a dialog from a template of its resource pack
// from console lines, and its log stays free of errors. In a real window
// the player's question box: the game menu (Escape) asks before it leaves
// the game, a framed box with its Yes and No buttons side by side, and No
// closes it with the game still running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/demo_window.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace template_dialog_run_test {

TEST(TemplateDialogRun, ConsoleLinesOpenTheDemoDialog) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd") || !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/template_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 30"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "10:ui_dialog 15900\n14:ui_dialog 4444\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(160, 120), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  // The demo dialog: twelve items, the edit shown by its stand-in.
  EXPECT_NE(std::string::npos, log.find("ui_dialog: dialog 15900 opened with 12 controls")) << log;
  EXPECT_NE(std::string::npos, log.find("ui_dialog: no dialog template 4444")) << log;
  program_run::ExpectNoErrorLines(log);
}

TEST(TemplateDialogRun, TheGameMenusQuestionBoxShowsYesAndNo) {
  demo_window::Demo demo("template_question_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (demo.Start("20:devstate\n")) {
    xsession::Session& s = *demo.session;
    // The pointer rests on the map beside the game menu: over a button it
    // would light that button's face.
    s.MoveTo(120, 300);
    demo.run.Step("the game running", [&] { return demo.run.Logged("devstate: "); }, 120);
    // Escape opens the game menu (a camera flight playing takes the first).
    auto menuShown = [&] { return menu_input::ButtonShown(s.Grab(), 15553, 1469, "ingame.txt"); };
    for (int i = 0; i < 6 && demo.run.Ok() && !menuShown(); ++i) {
      s.Key("Escape");
      xsession::WaitFor(menuShown, 10);
    }
    demo.run.Step("the game menu", menuShown, 10);
    if (demo.run.Ok()) {
      const menu_input::Box leave = menu_input::ControlBox(15553, 1007, s.width, s.height, "ingame.txt");
      s.Click(leave.CentreX(), leave.CentreY());
    }
    // The question: its two buttons' faces side by side; No closes it and
    // the game goes on.
    int row = -1;
    demo.run.Step("the question box with Yes and No",
                  [&] { return (row = menu_input::QuestionRow(s.Grab())) >= 0; }, 60);
    if (demo.run.Ok()) {
      if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(s.Grab(), "template_question.png");
      s.Click(358, row);
      s.MoveTo(120, 300);
    }
    demo.run.Step("the question box closed", [&] { return menu_input::QuestionRow(s.Grab()) < 0; }, 60);
    // Escape closes the game menu, which holds the game.
    for (int i = 0; i < 6 && demo.run.Ok() && menuShown(); ++i) {
      s.Key("Escape");
      xsession::WaitFor([&] { return !menuShown(); }, 10);
    }
    demo.Ask("devstate", "devstate: ", window_run::Has("devstate: "), "the game still running", 60);
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
}

}  // namespace template_dialog_run_test
