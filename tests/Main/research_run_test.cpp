// The demo in a real window driven through the research tree and the unit
// constructor by the real pointer: a research is ordered from the tree (its
// queue label shows), a design is made from the demo's parts and stored,
// with the tank script's firing option stepped, and the hall's units list
// orders it: the hall makes it with its parts (the log names them). A
// research centre's loss drops its queue and refunds it. The building
// upgrade dialog, which no control opens, lists the player's wall cannon in
// a headless run. The frames of both research dialogs are kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace research_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

// The constructor (Designer, 572, 11), centred at (37, 23) in the 640 x 480
// window: the first chassis (65, 375), the first weapon list's item
// (65, 59), the second list's (65, 115), the first script option (411,
// 259), Add (360, 331) and Close (552, 440).
struct Spot {
  int x, y;
};
constexpr Spot kDesigner{572, 11}, kChassis{65, 375}, kWeapon{65, 59}, kKit{65, 115}, kOption{411, 259},
    kAdd{360, 331}, kConstructorClose{552, 440}, kHallItem{540, 460}, kFirstUnit{540, 190};

void OrderTheFirstResearch(demo_window::Demo& demo, const char* what, Frame* tree = nullptr);

using demo_window::Changed;

// The demo in a window driven by the real pointer: a research is ordered
// from the tree (its progress bar shows), a design is made from the demo's
// parts and stored, with the tank script's firing option stepped, and the
// hall's units list orders it: the hall makes it with its parts (the log
// names them). The frames of the tree and the constructor are kept.
TEST(ResearchRun, TreeOrderAndANewDesignByThePointer) {
  demo_window::Demo demo("research_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  Frame tree, constructor;
  if (demo.Start("2:devcommands\n")) {
    xsession::Session& s = *demo.session;
    s.MoveTo(300, 300);
    demo.Ask("devstate", "devstate: ", window_run::Has("goals"), "the game running");
    OrderTheFirstResearch(demo, "the research tree", &tree);
    const Frame view = s.Grab();
    if (demo.run.Ok()) s.Click(kDesigner.x, kDesigner.y);
    Changed(demo, view, 60, 40, 500, 400, 20, "the constructor");
    for (const Spot& p : {kChassis, kWeapon, kKit, kOption, kAdd}) {
      if (!demo.run.Ok()) break;
      s.Click(p.x, p.y);
    }
    if (demo.run.Ok())
      demo.run.Step("the design stored", [&] { return demo.run.Logged("unit constructor: design "); }, 60);
    s.MoveTo(300, 300);
    constructor = s.Grab();
    if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(constructor, "unit_constructor_window_frame.png");
    if (demo.run.Ok()) s.Click(kConstructorClose.x, kConstructorClose.y);
    Changed(demo, constructor, 60, 40, 500, 400, 20, "the constructor closed");
    // The build panel's hall item (its fourth, the second row's first cell)
    // opens the hall's units list over the panel; its first cell orders the
    // new design.
    const Frame panel = s.Grab();
    if (demo.run.Ok()) s.Click(kHallItem.x, kHallItem.y);
    s.MoveTo(300, 300);
    Changed(demo, panel, 520, 165, 120, 215, 8, "the hall's units list");
    if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(s.Grab(), "research_run_units_frame.png");
    if (demo.run.Ok()) s.Click(kFirstUnit.x, kFirstUnit.y);
    s.MoveTo(300, 300);
    // The tank's production needs the ticks only.
    demo.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string&) { return demo.run.Logged(" made TankN "); },
             "the design made", 240);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  for (const char* line :
       {"unit constructor: design TankN with DesignCannonN, DesignKitN; options 19=1",
        " made TankN with DesignCannonN, DesignKitN"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  ASSERT_EQ(tree.width, 640u);
  ASSERT_EQ(constructor.width, 640u);
  kept_image::ExpectMatches(program_run::BoxDownscale(tree.bgra, 640, 480, 80, 80), 80, "research_tree.png",
                            "tests/Main/golden/research_tree.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(constructor.bgra, 640, 480, 80, 80), 80,
                            "unit_constructor.png", "tests/Main/golden/unit_constructor.png", 6.0, 20, true);
}

// The building upgrade dialog lists the player's wall cannon, made by a
// developer line. No control of the game opens this dialog, so no player
// reaches it: the headless run opens it by its console line.
TEST(ResearchRun, TheUpgradesDialogListsTheWallCannon) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/research_upgrades_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 80"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n"
                                                                "22:create 30, 60 WallCannonN\n"
                                                                "40:dlg_open upgrades nopause\n"
                                                                "42:dlg_command 302 2250\n"
                                                                "46:dlg_command 302 1417\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::ExpectNoErrorLines(log);
  for (const char* line : {"upgrades: 1 upgradable buildings: WallCannonN", "dlg_open: upgrades",
                           "dlg_command: control 1417 of window 302"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The main window's research button (616, 11), the tree's first root item
// ("Armour", drawn at 80, 103) and its close button (591, 442) in the
// 640 x 480 window.
constexpr int kResearchButtonX = 616, kResearchButtonY = 11;
constexpr int kFirstItemX = 80, kFirstItemY = 103;
constexpr int kCloseX = 591, kCloseY = 442;

// The research tree opened with the real pointer, its first root item
// ordered and the tree closed again; each step waits on the window.
void OrderTheFirstResearch(demo_window::Demo& demo, const char* what, Frame* ordered) {
  xsession::Session& s = *demo.session;
  const Frame before = s.Grab();
  s.Click(kResearchButtonX, kResearchButtonY);
  demo.run.Step(what, [&] { return program_run::BoxDifference(s.Grab(), before, 24, 57, 590, 370, 2) > 20; }, 120);
  if (!demo.run.Ok()) return;
  const Frame tree = s.Grab();
  s.Click(kFirstItemX, kFirstItemY);
  s.MoveTo(300, 300);
  // The item's queue label shows above its name, with a research centre
  // selected its progress bar under it.
  demo.run.Step("the research ordered in the tree",
                [&] { return program_run::BoxDifference(s.Grab(), tree, 48, 84, 64, 42) > 0.5; }, 60);
  if (ordered) *ordered = s.Grab();
  if (!demo.run.Ok()) return;
  s.Click(kCloseX, kCloseY);
  demo.run.Step("the tree closed", [&] { return program_run::BoxDifference(s.Grab(), before, 24, 57, 590, 370, 2) < 20; }, 60);
}

// A research centre made at the pointer and selected by a click takes the
// research the tree orders; destroyed, it drops its queue and the owner (the
// demo's player 0, paying up front) gets back what the research had not
// used. The research may be ordered again.
TEST(ResearchRun, ADestroyedResearchCentreDropsItsQueueAndRefunds) {
  demo_window::Demo demo("research_cancel_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission picks no tank of its own here (the selection is the test's).
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  // The centre is made once at the pointer by a script the test fills for
  // one round (a round every 30 loop ticks).
  net_pages::Gate once(demo.Root(), "once.con");
  std::string selected;
  if (demo.Start("2:devcommands\n10:instantmoney 1\n" + once.Lines(20, 30, 1000000))) {
    xsession::Session& s = *demo.session;
    s.MoveTo(480, 360);
    const size_t from = demo.run.Log().size();
    once.Open("LabN\nic_camera\n");
    demo.run.Step("the centre made", [&] { return demo.run.Count("ic_camera: ", from) > 0; }, 120);
    once.Close();
    if (demo.run.Ok() && demo.run.Count("ic_camera: ", from) != 1) demo.run.Fail("the centre made once");
    demo.CursorAt(480, 360, window_run::Has("object class 0x1025 "), "the centre under the pointer");
    s.Click(480, 360);
    selected = demo.Ask("devselection", "devselection: ", window_run::Has("0x1025 "), "the centre selected");
    OrderTheFirstResearch(demo, "the research tree");
    // The pointer rests on the centre: the developer's kill takes it.
    s.MoveTo(480, 360);
    demo.Ask("kill\ndevstate", "devstate: ", [&](const std::string&) { return demo.run.Logged(" dropped "); },
             "the centre destroyed");
    s.MoveTo(300, 300);
    OrderTheFirstResearch(demo, "the research tree again");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  const std::smatch dropped = [&] {
    std::smatch m;
    std::regex_search(log, m,
                      std::regex(R"(building: LabN \d+ of player 0 dropped (\d+) researches, (\d+)/(\d+)/(\d+) back)"));
    return m;
  }();
  EXPECT_NE(selected.find("devselection: 0x1025 "), std::string::npos) << selected;  // the centre is selected
  ASSERT_FALSE(dropped.empty()) << log;
  EXPECT_EQ(dropped[1].str(), "1");
  EXPECT_GT(std::stoi(dropped[2].str()) + std::stoi(dropped[3].str()) + std::stoi(dropped[4].str()), 0) << dropped[0];
  // The tree ordered the research again after the loss (the run's last
  // step: its progress bar showed again).
}

}  // namespace research_run_test
