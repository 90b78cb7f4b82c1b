// The demo's goals, briefing, statistics and money dialog in a real window,
// driven by the real pointer: the main window's Goals button opens the
// mission's goals, the scout's briefing opens by itself, after the victory
// message the statistics table follows and the Cash button opens the money
// shares, whose resource icon sends a harvester. Each dialog is kept as a
// small picture of the window, waited for on the screen (the dialogs hold
// the game and the console script with it).
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace ingame_dialogs_run_test {

using program_run::Frame;

struct Box {
  uint32_t left = 0, top = 0, width = 640, height = 480;
};

std::vector<uint32_t> Kept(const Frame& f, const Box& box) {
  if (f.width != 640) return {};
  return program_run::BoxDownscale(f.bgra, f.width, box.left, box.top, box.width, box.height, 64, 64);
}

// Waits until `box` of the window differs from `before` by more than
// `change` and shows alike in two frames in a row; that frame.
Frame Changed(demo_window::Demo& demo, const Frame& before, const Box& box, double change, const char* what) {
  Frame last, f;
  demo.run.Step(what, [&] {
    f = demo.session->Grab();
    const bool still = program_run::BoxDifference(last, f, int(box.left), int(box.top), int(box.width),
                                                  int(box.height)) < 1.0 && !last.bgra.empty();
    last = f;
    return still && program_run::BoxDifference(before, f, int(box.left), int(box.top), int(box.width),
                                               int(box.height)) > change;
  }, 180);
  return f;
}

// Moves the pointer off the button just clicked to open ground, once its
// dialog is shown, and waits until two frames in a row show alike with the
// arrow drawn there (the button's tooltip gone); that frame.
Frame Rest(demo_window::Demo& demo, const char* what) {
  Frame last, f;
  if (demo.run.Ok()) demo.session->MoveTo(420, 110);
  demo.run.Step(what, [&] {
    f = demo.session->Grab();
    const bool still = !last.bgra.empty() && program_run::BoxDifference(last, f, 0, 0, 640, 480) < 0.5;
    last = f;
    // The arrow drawn at the pointer.
    return still && program_run::CountBright(f, 420, 110, 14, 20) > 10;
  }, 120);
  return f;
}

// The demo in a window until the mission selected the tank (world tick 45),
// the pointer resting on open ground; the frame then.
Frame Begin(demo_window::Demo& demo) {
  Frame f;
  if (demo.Start() && demo.TankSelected()) {
    demo.session->MoveTo(420, 110);
    f = demo.session->Grab();
  }
  return f;
}

TEST(IngameDialogsRun, GoalsFromTheMainWindowAndStatisticsAfterTheVictory) {
  Frame goals, statistics;
  {
    demo_window::Demo demo("goals");
    if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    // The Goals button sits at (68, 11); the dialog holds the game.
    const Frame before = Begin(demo);
    if (demo.run.Ok()) demo.session->Click(68, 11);
    Changed(demo, before, Box{160, 100, 320, 280}, 8.0, "the goals dialog");
    goals = Rest(demo, "the goals dialog with the pointer off the button");
    demo.Finish();
    ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  }
  kept_image::ExpectMatches(Kept(goals, {}), 64, "goals_dialog.png", "tests/Main/golden/goals_dialog.png", 4.0, 25,
                            true);
  {
    demo_window::Demo demo("statistics");
    ASSERT_EQ(demo.Unavailable(), "");
    // The mission decides the game at world tick 240: OK on the victory
    // message (318, 203) leads to the statistics.
    ASSERT_TRUE(demo.Mission({{"END_TICK", "240"}}));
    const Frame before = Begin(demo);
    const Frame victory = Changed(demo, before, Box{200, 150, 240, 80}, 8.0, "the victory message");
    if (demo.run.Ok()) demo.session->Click(318, 203);
    demo.session->MoveTo(420, 110);
    statistics = Changed(demo, victory, Box{0, 0, 640, 480}, 8.0, "the statistics");
    demo.Finish();
    ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  }
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(goals, "goals_frame.png");
    window_run::Save(statistics, "statistics_frame.png");
  }
  kept_image::ExpectMatches(Kept(statistics, {}), 64, "statistics_dialog.png",
                            "tests/Main/golden/statistics_dialog.png", 4.0, 25, true);
}

// The scout's briefing opens at world tick 255 over the top of the screen;
// its upper part (the face and the first line) is kept, above the message
// rows that fade on the real-time clock.
TEST(IngameDialogsRun, TheDemoMissionShowsItsBriefing) {
  demo_window::Demo demo("briefing");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"SCOUT_TICK", "255"}}));
  const Box box{10, 28, 496, 72};
  const Frame before = Begin(demo);
  const Frame briefing = Changed(demo, before, box, 8.0, "the scout's briefing");
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(briefing, "briefing_frame.png");
  kept_image::ExpectMatches(Kept(briefing, box), 64, "briefing_dialog.png", "tests/Main/golden/briefing_dialog.png",
                            4.0, 25, true);
}

TEST(IngameDialogsRun, TheCashButtonOpensTheMoneySharesOverTheAgentsPanel) {
  demo_window::Demo demo("money");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The Cash button sits at (112, 11); the dialog holds the game.
  const Frame before = Begin(demo);
  if (demo.run.Ok()) demo.session->Click(112, 11);
  Changed(demo, before, Box{160, 150, 320, 180}, 4.0, "the money dialog");
  const Frame money = Rest(demo, "the money dialog with the pointer off the button");
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(money, "money_frame.png");
  kept_image::ExpectMatches(Kept(money, {}), 64, "money_dialog.png", "tests/Main/golden/money_dialog.png", 4.0, 25,
                            true);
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
// player's harvesters to a deposit of that kind: here one made for the
// demo's player 0 before the dialog opens, the only one that has not chosen
// a deposit yet. It takes the deposit as its target, drives there and loads
// from it.
TEST(IngameDialogsRun, AResourceIconOfTheMoneyDialogSendsAHarvester) {
  demo_window::Demo demo("money_harvester");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string before, after;
  std::smatch sent;
  const Frame start = [&] {
    Frame f;
    if (demo.Start("2:devcommands\n60:create 46, 38, 0 HarvesterN\n") && demo.TankSelected()) {
      demo.session->MoveTo(420, 110);
      f = demo.session->Grab();
    }
    return f;
  }();
  before = demo.Ask("devstate", "devstate: ", window_run::Has("deposit (-1, -1)"), "the new harvester");
  // The Cash button opens the money dialog (it holds the game); the first
  // resource icon, then Cancel.
  if (demo.run.Ok()) demo.session->Click(112, 11);
  demo.session->MoveTo(420, 110);
  Changed(demo, start, Box{160, 150, 320, 180}, 4.0, "the money dialog");
  const menu_input::Box icon = menu_input::ControlBox(15584, 1134, 640, 480, "ingame.txt"),
                        cancel = menu_input::ControlBox(15584, 2, 640, 480, "ingame.txt");
  ASSERT_GT(icon.w, 0);
  ASSERT_GT(cancel.w, 0);
  if (demo.run.Ok()) {
    demo.session->Click(icon.CentreX(), icon.CentreY());
    demo.session->Click(cancel.CentreX(), cancel.CentreY());
  }
  const std::regex order(R"(harvester: HarvesterN of player 0 sent for kind 0 \(order 46 to cell \((\d+), (\d+)\)\))");
  demo.run.Step("the harvester sent", [&] {
    const std::string log = demo.run.Log();
    return std::regex_search(log, order);
  }, 120);
  const std::string sentLog = demo.run.Log();
  std::regex_search(sentLog, sent, order);
  const int sentX = demo.run.Ok() ? std::stoi(sent[1]) : -100, sentY = demo.run.Ok() ? std::stoi(sent[2]) : -100;
  const std::string deposit = "deposit (" + std::to_string(sentX) + ", " + std::to_string(sentY) + ")";
  // It loads from that deposit, standing beside it.
  const std::regex loaded("\\((\\d+), (\\d+)\\) " + std::regex_replace(deposit, std::regex(R"([()])"), R"(\$&)") +
                          R"( carried [1-9]\d* loading)");
  std::smatch at;
  after = demo.Ask("devstate", "devstate: ", [&](const std::string& line) {
    return std::regex_search(line, at, loaded);
  }, "the harvester loading at the deposit", 240);
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // Nobody took that deposit before the order.
  EXPECT_EQ(HarvesterLists(before).at(0).find(deposit), std::string::npos) << before;
  ASSERT_TRUE(std::regex_search(after, at, loaded)) << after;
  EXPECT_LE(std::abs(std::stoi(at[1]) - sentX), 2) << after;
  EXPECT_LE(std::abs(std::stoi(at[2]) - sentY), 2) << after;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

}  // namespace ingame_dialogs_run_test
