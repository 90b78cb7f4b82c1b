// A skirmish started from the menus in a real window on an X server (Xvfb)
// and played with real pointer and key events, whose game type gives each
// player's start kit a harvester design and the refinery's "PRODUCT" point
// (a fake slot: the refinery's model has none). The kit's refinery, made by
// the script, brings nothing; a refinery the human's build robot builds
// brings its free harvester, which goes harvesting. The agents panel keeps
// a harvester in its harvesters' group while it is free and in the full
// carriers' group while it drives its full load to the refinery. The
// profile's default leaves the side markers off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/menu_skirmish.h"
#include "tests/support/net_pages.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace free_harvester_run_test {

// The whole lines of the log that hold the text.
std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) {
    const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    lines.push_back(log.substr(start, log.find('\n', at) - start));
  }
  return lines;
}

std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (std::regex_search(line, m, std::regex(pattern)))
    for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

// The demo game type whose kit also gives the player a harvester design and
// its refinery's product point three cells in front of it.
std::string GameTypeWithHarvesterDesigns() {
  std::ifstream in(std::filesystem::path(Z_SOURCE_DIR) / "data/scripts/gametype_demo.zs");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* race : {"N", "S"}) {
    const std::string robot = std::string("p.CreateObject(\"BuildRobot") + race + "\"";
    const size_t at = text.find(robot);
    EXPECT_NE(at, std::string::npos) << race;
    if (at == std::string::npos) continue;
    text.insert(at, std::string("p.AddObjectTemplate(\"Harvester") + race + "\");\n    p.AddBuildingFakeSlot(\"Refinery" +
                        race + "\", 20, 0, 768, 0, 0);\n    ");
  }
  return text;
}

TEST(FreeHarvesterRun, ARefineryItsRobotBuildsBringsAHarvesterThatHarvests) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/free_harvester_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  ztest::WriteTextFile("free_harvester_gametype.zs", GameTypeWithHarvesterDesigns());
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("zsc") + " " + ztest::TempDir() + "/free_harvester_gametype.zs -o " +
                                 root + "/data/Scripts/Gametypes/Skirmish/Demo.zco --value 12"));
  // The console script "probe.con", run every five loop ticks, answers with
  // the player's counts; while the refinery goes up and its harvester works
  // it also runs the game's ticks back to back.
  net_pages::Gate probe(root, "probe.con");
  probe.Open("devstate\n");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << probe.Lines(10, 5, 1000000);
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "free_harvester_missed.png"); };
  auto devstate = [&] { return window_run::LastLine(run.Log(), "devstate: "); };
  // The menus start the skirmish of three (the local player is the South on
  // start point 1); its kit stands two game seconds in. At 640 x 480 the kit's
  // robot stands at (258, 375) and free ground lies at (440, 130). The
  // robot, selected, is to build a refinery there; the game runs fast until
  // it stands and its harvester has worked. Then the game menu leads back
  // to the main menu.
  menu_skirmish::Start(run, s, "Tester!", true);
  run.Step("the start kit", [&] { return devstate().find("robots [(") != std::string::npos; }, 240);
  std::vector<std::string> states;
  if (run.Ok()) {
    states.push_back(devstate());
    s.MoveTo(200, 325);
    s.Click(258, 375);
    probe.Open("devselection\n");
    run.Step("the robot selected", [&] { return run.Logged("devselection: 0x"); }, 120);
    // The refinery's placement, as its cell of the robot's list starts it.
    probe.Open("placebuilding RefineryS\ndevstate\n");
    run.Rounds("devstate: ", 1, 60);
    probe.Open("devstate\n");
    s.MoveTo(440, 130);
    run.Rounds("devstate: ", 3, 60);
    s.Click(440, 130);
    run.Step("the robot's order", [&] { return run.Logged("placement: order 137 for RefineryS at cell ("); }, 120);
  }
  // 2200 game ticks back to back (a hundred every five), before the
  // computer players come near the base.
  if (run.Ok()) {
    probe.Open("fastforward 100\ndevstate\n");
    if (!run.Rounds("devstate: ", 420, 600)) run.Fail("the refinery and its harvester at work");
    probe.Open("devstate\n");
    run.Rounds("devstate: ", 2, 120);
    states.push_back(devstate());
  }
  // At the game's own pace the agents panel follows the working harvester:
  // the full carriers' group ("2:1") while it drives its full load to the
  // refinery, gone once it unloaded; the kit's idle harvester stays free.
  std::vector<std::string> groups;
  if (run.Ok()) {
    probe.Open("ui_report\n");
    const auto shows = [&](bool full) {
      const std::string line = window_run::LastLine(run.Log(), "ui_report: ");
      if (!std::regex_search(line, std::regex(R"(, agents groups( \d+:\d+)* 3:1 )"))) return false;
      if (std::regex_search(line, std::regex(R"(, agents groups( \d+:\d+)* 2:1 )")) != full) return false;
      groups.push_back(line);
      return true;
    };
    run.Step("a full carrier on the agents panel", [&] { return shows(true); }, 120);
    run.Step("the full carrier unloaded", [&] { return shows(false); }, 120);
  }
  // Escape, the game menu's "Leave the game", Yes.
  menu_input::LeaveGame(run, s);
  run.Step("the game's summary", [&] { return run.Logged("skirmish: player 1 (human) built "); }, 120);
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  program_run::ExpectNoErrorLines(log);
  // The robot got its order and built the refinery.
  net_pages::ExpectInOrder(log, {"placement: order 137 for RefineryS at cell (",
                                 "announcer: translateTalkDescriptionBuildingComplete"});
  // Only the built refinery brings the human a harvester: the kits'
  // refineries are the script's, placed like a level's objects. (Computer
  // players' refineries bring theirs.)
  const std::vector<std::string> brought = Lines(log, " brought its free harvester ");
  int ofHuman = 0;
  for (const std::string& line : brought) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(Refinery([NS]) \d+ of player \d+ brought its free harvester Harvester\1)")))
        << line;
    ofHuman += line.find(" of player 1 ") != std::string::npos;
  }
  EXPECT_EQ(ofHuman, 1) << log;
  // The kit (robot, harvester, refinery), then the new refinery and its
  // harvester, which harvested.
  ASSERT_EQ(states.size(), 2u) << log;
  EXPECT_EQ(Numbers(states[0], R"(player 1 has units (\d+) buildings (\d+))"), std::vector<int>({2, 1})) << states[0];
  EXPECT_EQ(Numbers(states[1], R"(player 1 has units (\d+) buildings (\d+))"), std::vector<int>({3, 2})) << states[1];
  const std::vector<std::string> human = Lines(log, "skirmish: player 1 (human)");
  ASSERT_EQ(human.size(), 1u) << log;
  EXPECT_GT(Numbers(human[0], R"(harvested (\d+))").at(0), 0) << human[0];
  // The profile's default has the side markers off.
  ASSERT_EQ(groups.size(), 2u) << log;
  for (const std::string& line : groups) EXPECT_NE(line.find(", side markers 0,"), std::string::npos) << line;
}

}  // namespace free_harvester_run_test
