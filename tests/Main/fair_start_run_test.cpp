// A player's first minute, in a real window on an X server (Xvfb), started
// from the program's own pages with real pointer and key events:
// a skirmish from the set-up page against two computer players, where every
// slot starts alike from the game type (no level objects, the same start kit
// beside each start, the human harvests) and the human's research and a
// stored design go through; and the North campaign from the campaign
// choice, whose first mission eliminates nobody at its start and decides its
// five-second goal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/menu_skirmish.h"
#include "tests/support/net_pages.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace fair_start_run_test {

// The "devstate" lines of the log, in order.
std::vector<std::string> DevStates(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find("devstate: goals [", at)) != std::string::npos; ++at)
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// The numbers of the pattern's groups in the line; empty when it does not match.
std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (std::regex_search(line, m, std::regex(pattern)))
    for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") &&
         std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Campaigns" / "North" / "Demo.zco") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

// A run of the demo in a real window on an X server (Xvfb), started from
// the menus with real pointer and key events. The console script
// "probe.con", run every five loop ticks from the start, logs the state:
// a game's n-th line is the state near its world tick 5 n.
struct Fair {
  explicit Fair(const std::string& name) : root(ztest::TempDir() + "/" + name) {}
  // False when the program could not be started (the run has failed then).
  bool Begin() {
    if (!window_run::MakeDemoTree(root, program_run::DemoFolder())) return false;
    probe = std::make_unique<net_pages::Gate>(root, "probe.con");
    probe->Open("devstate\n");
    once = std::make_unique<menu_skirmish::Once>(root);
    std::ofstream(root + "/data/autoexec.con", std::ios::app)
        << "2:devcommands\n" << probe->Lines(10, 5, 1000000) << once->Lines(12);
    s = &run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
    run.onFailure = [this] { window_run::Save(s->Grab(), "fair_start_missed.png"); };
    return true;
  }
  // The game's states logged so far (a world's lines: the front end has
  // none).
  std::vector<std::string> States() const { return DevStates(run.Log()); }
  // Waits until the game logged its n-th state; that state.
  std::string State(size_t n, const char* what) {
    run.Step(what, [&] { return States().size() >= n; }, 300);
    const std::vector<std::string> all = States();
    return all.size() >= n ? all[n - 1] : std::string();
  }
  window_run::WindowRun run;
  xsession::Session* s = nullptr;
  std::string root;
  std::unique_ptr<net_pages::Gate> probe;
  std::unique_ptr<menu_skirmish::Once> once;
};

// The line of the log that holds the text; empty when there is none.
std::string LineWith(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

void ExpectNoErrors(const std::string& log) {
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "usage: "})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

TEST(FairStartRun, EverySkirmishSlotStartsAlikeAndTheHumanHarvestsResearchesAndBuildsADesign) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  Fair fair("fair_skirmish");
  if (const std::string why = fair.run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fair.Begin());
  window_run::WindowRun& run = fair.run;
  xsession::Session& s = *fair.s;
  // The menus start a skirmish of three: the human is slot 1 (the South,
  // start at 215, 40), the computers slots 2 and 3. The state before the
  // start kits (the game's first line), after them (world tick 90), after
  // the orders and after the first minute.
  std::vector<std::string> states;
  if (menu_skirmish::Start(run, s, "Tester!", true)) {
    states.push_back(fair.State(1, "the game's first state"));
    states.push_back(fair.State(18, "the start kits"));
    fair.probe->Close();
  }
  // The human's power plant, research centre and hall beside its start (as
  // its build robot would put them up).
  if (run.Ok())
    fair.once->Run(run,
                   "+0:createobject PowerPlantS 222 50 0 0\n+2:createobject LabS 222 46 0 0\n"
                   "+4:createobject HallS 208 48 0 0\n+10:ui_report\n",
                   "ui_report: ", "the buildings");
  // The research tree's key (F2); the pause key lets the game run on under
  // it. The first root research (the South's armour, its place 40, 40 of
  // 1024 x 768 in the tree's area) is ordered with a click, Close.
  if (run.Ok()) {
    s.MoveTo(320, 200);
    s.Key("F2");
    run.Step("the research tree", [&] { return menu_input::ButtonShown(s.Grab(), 15573, 1417, "ingame.txt"); }, 60);
  }
  if (run.Ok()) {
    s.Key("Pause");
    const menu_input::Box area = menu_input::ControlBox(15573, 1028, 640, 480, "ingame.txt");
    const menu_input::Box item = menu_input::ControlBox(15573, 10000, 640, 480, "ingame.txt");
    s.Click(area.x + 40 * 640 / 1024 + item.w / 2, area.y + 40 * 480 / 768 + item.h / 2);
    fair.once->Run(run, "devstate\n", "devstate: ", "the research ordered");
    menu_input::Press(s, 15573, 1417, "ingame.txt");
    run.Step("the research tree closed",
             [&] { return !menu_input::ButtonShown(s.Grab(), 15573, 1417, "ingame.txt"); }, 60);
  }
  // The unit designer's key (F1), the pause key again: the South's tank,
  // the first item of its first list (the cannon) and of its second (the
  // kit), its first script option stepped, Add, Close. The designer's
  // buttons are read from what it logs.
  auto designer = [&](const std::string& wanted, const char* what) {
    return run.Ask(*fair.probe, "dlg_designer\n", "dlg_designer: ", window_run::Has(wanted), what, 60);
  };
  auto click = [&](const std::string& line, const std::string& key, const char* what) {
    const size_t at = line.find(key);
    int l = 0, t = 0, r = 0, b = 0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at + key.size(), "(%d, %d, %d, %d)", &l, &t, &r, &b) != 4)
      return run.Fail(what);
    s.Click((l + r) / 2, (t + b) / 2);
  };
  if (run.Ok()) {
    s.Key("F1");
    run.Step("the designer", [&] { return menu_input::ButtonShown(s.Grab(), 15572, 1417, "ingame.txt"); }, 60);
  }
  if (run.Ok()) {
    s.Key("Pause");
    click(designer("TankS@", "the designer's chassis"), "TankS@", "the tank's button");
  }
  std::string line;
  if (run.Ok()) {
    line = designer("design TankS", "the tank picked");
    // The list's first button; the second list's first lies 56 below it.
    const size_t list = line.find(", list ");
    const size_t at = list == std::string::npos ? list : line.find('@', list);
    int l = 0, t = 0, r = 0, b = 0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 1, "(%d, %d, %d, %d)", &l, &t, &r, &b) != 4) {
      run.Fail("the first list's button");
    } else {
      s.Click((l + r) / 2, (t + b) / 2);
      designer("slot 0 DesignCannonS", "the cannon");
      s.Click((l + r) / 2, (t + b) / 2 + 56);
      line = designer("DesignKitS", "the kit");
    }
  }
  if (run.Ok()) {
    if (line.find(", options 0") == std::string::npos) {
      const size_t options = line.find(", options ");
      click(line.substr(options), "@", "the first option's button");
      line = designer("options ", "the option stepped");
    }
    click(line, ", add ", "the add button");
    designer("stored 1 TankS", "the stored design");
    menu_input::Press(s, 15572, 1417, "ingame.txt");
    run.Step("the designer closed", [&] { return !menu_input::ButtonShown(s.Grab(), 15572, 1417, "ingame.txt"); }, 60);
  }
  // The build panel's item 4 (the panel starts with the orbital list, the
  // plug-in buildings and the robot) is the hall: its units list offers the
  // design first (its first cell), a click there makes it. The state
  // between the two clicks; then the first minute (1500 ticks back to back,
  // a hundred a round).
  if (run.Ok()) {
    const program_run::Frame panel = s.Grab();
    s.Click(580, 460);
    s.MoveTo(320, 200);
    states.push_back(run.Ask(*fair.probe, "devstate\n", "devstate: goals [", window_run::Has("devstate: "),
                             "the state after the orders", 60));
    run.Step("the hall's units list",
             [&] { return menu_input::Differs(panel, s.Grab(), menu_input::Box{522, 172, 36, 36}); }, 60);
  }
  size_t before = 0;
  if (run.Ok()) {
    s.Click(540, 190);
    s.MoveTo(320, 200);
    before = fair.States().size();
    fair.once->Run(run, "+10,100,15:fastforward 100\n+1666:devstate\nui_report\n", "ui_report: ", "the first minute's lines");
  }
  run.Step("the first minute", [&] { return fair.States().size() >= before + 1; }, 300);
  // Escape, the game menu's "Leave the game", Yes.
  menu_input::LeaveGame(run, s);
  run.Step("the game's summary", [&] { return run.Logged("skirmish: player 1 (human) built "); }, 120);
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ExpectNoErrors(log);
  {
    const std::vector<std::string> all = DevStates(log);
    ASSERT_EQ(all.size(), before + 1) << log;
    states.push_back(all[before]);
  }
  ASSERT_EQ(states.size(), 4u) << log;
  const std::string owned = R"(owned (\d+)/(\d+)/(\d+)/(\d+))";
  // At the start no object of a set-up slot stands on the map: nobody's
  // tank in the human's base. The world's slot 0 holds the level's two
  // neutral power plants, there to be captured.
  EXPECT_EQ(Numbers(states[0], owned), std::vector<int>({2, 0, 0, 0})) << states[0];
  // Two game seconds in, every set-up slot has the same kit (a build robot,
  // a harvester and a refinery) and stock; slot 0 still only its plants.
  EXPECT_EQ(Numbers(states[1], owned), std::vector<int>({2, 3, 3, 3})) << states[1];
  EXPECT_EQ(Numbers(states[1], R"(resources (\d+)/(\d+)/(\d+))"), std::vector<int>({1000, 1000, 1000})) << states[1];
  // The research went from the queue to the powered centre at once and is
  // researched within the minute.
  EXPECT_EQ(Numbers(states[2], R"(researched (\d+) queued (\d+))"), std::vector<int>({0, 0})) << states[2];
  EXPECT_EQ(Numbers(states[3], R"(researched (\d+) queued (\d+))"), std::vector<int>({1, 0})) << states[3];
  // The stored design is the hall's first item and is made.
  EXPECT_NE(log.find("unit constructor: design TankS with DesignCannonS, DesignKitS"), std::string::npos) << log;
  EXPECT_NE(log.find("production: design 0 made TankS with DesignCannonS, DesignKitS"), std::string::npos) << log;
  // In the first minute every player harvested; the human was not hit and
  // no unit of another player came near its start.
  for (const char* who : {"skirmish: player 1 (human)", "skirmish: player 2 (computer)",
                          "skirmish: player 3 (computer)"}) {
    const std::string line = LineWith(log, who);
    ASSERT_FALSE(line.empty()) << who << "\n" << log;
    EXPECT_GT(Numbers(line, R"(harvested (\d+))").at(0), 0) << line;
  }
  const std::string human = LineWith(log, "skirmish: player 1 (human)");
  EXPECT_EQ(Numbers(human, R"(lost (\d+))"), std::vector<int>({0})) << human;
  EXPECT_EQ(Numbers(human, R"((\d+) of them hit)"), std::vector<int>({0})) << human;
  // The South computer player's bomb pit reaches the whole map: a crawler
  // it sends may be on its way to the human's base (it hit nothing yet);
  // any other unit keeps away.
  if (human.find("cells from its start (player 3, CrawlerS)") == std::string::npos) {
    EXPECT_GT(Numbers(human, R"(nearest unit of another player (\d+) cells)").at(0), 100) << human;
  }
}

// The North campaign from the campaign choice: the mission gives its goals at
// world tick 60 and decides the fight goal five seconds later (the local
// North player has the most units: done); nobody is eliminated in the first
// minute.
TEST(FairStartRun, TheCampaignsFirstMissionEliminatesNobodyAndDecidesItsFiveSecondGoal) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  Fair fair("fair_campaign");
  if (const std::string why = fair.run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(fair.Begin());
  window_run::WindowRun& run = fair.run;
  // The campaign choice's first campaign at the difficulty of row 1: world
  // tick 104, 249 and a minute (1500 ticks back to back, a hundred every
  // five, from 250).
  std::vector<std::string> states;
  if (menu_skirmish::StartCampaign(run, *fair.s, "Tester!", 1)) {
    states.push_back(fair.State(21, "world tick 104"));
    states.push_back(fair.State(50, "world tick 249"));
    fair.probe->Open("fastforward 100\ndevstate\n");
    fair.State(350, "the first minute");
    fair.probe->Open("devstate\n");
    states.push_back(fair.State(352, "after the first minute"));
  }
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ExpectNoErrors(log);
  ASSERT_NE(log.find("front end: started campaign \"Scripts\\Campaigns\\North\\Demo.zco\""), std::string::npos)
      << log;
  ASSERT_EQ(states.size(), 3u) << log;
  // Goal 2 (the fight) open, then done; goal 1 (the base) stays open.
  EXPECT_NE(states[0].find("goals [2:0+,1:0+]"), std::string::npos) << states[0];
  EXPECT_NE(states[1].find("goals [2:1+,1:0+]"), std::string::npos) << states[1];
  EXPECT_NE(states[2].find("goals [2:1+,1:0+]"), std::string::npos) << states[2];
  // Every player (the campaign's three, the world's slots 3 and 14) is still
  // in the game after a minute, and the two bases stand as the level gave
  // them.
  for (const std::string& state : states) {
    EXPECT_NE(state.find("in game 0x400f"), std::string::npos) << state;
    EXPECT_EQ(Numbers(state, R"(owned (\d+)/(\d+)/(\d+)/(\d+))"), std::vector<int>({9, 7, 0, 0})) << state;
  }
}

}  // namespace fair_start_run_test
