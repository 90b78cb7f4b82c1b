// A player's first minute, run headless through the program's own pages:
// a skirmish from the set-up page against two computer players, where every
// slot starts alike from the game type (no level objects, the same start kit
// beside each start, the human harvests) and the human's research and a
// stored design go through; and the North campaign from the campaign
// choice, whose first mission eliminates nobody at its start and decides its
// five-second goal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace fair_start_run_test {

// The "devstate" lines of the log, in order.
std::vector<std::string> DevStates(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find("devstate: ", at)) != std::string::npos; ++at)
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

// The data tree with the intro movie switched off and the console lines.
std::string Tree(const std::string& name, const std::string& lines) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  return root;
}

// The line of the log that holds the text; empty when there is none.
std::string LineWith(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

void ExpectNoErrors(const std::string& log) {
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "fe_press: no control",
                            "fe_select: no", "build_click: no item", "usage: "})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

TEST(FairStartRun, EverySkirmishSlotStartsAlikeAndTheHumanHarvestsResearchesAndBuildsADesign) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  // The game starts at line tick 46 and is at its tick t at line tick
  // 46 + t. The human is slot 1 (the South, start at 215, 40), the
  // computers slots 2 and 3. The state before the start kits (world tick
  // 4), after them (tick 90), after the orders and after the first minute.
  std::string lines =
      "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      "48:devcommands\n50:devstate\n136:devstate\n";
  // The human's power plant, research centre and hall beside its start (as
  // its build robot would put them up); the first root research ordered
  // from the tree; a design of the South's tank with its cannon and kit
  // stored in the constructor; the hall (the build panel's item 4; the
  // panel starts with the orbital list, the plug-in buildings and the
  // robot) offers it first in its units list and makes it.
  lines += "138:createobject PowerPlantS 222 50 0 0\n140:createobject LabS 222 46 0 0\n"
           "142:createobject HallS 208 48 0 0\n"
           "150:dlg_open research nopause\n152:dlg_command 301 10000\n154:dlg_command 301 1417\n"
           "160:dlg_open constructor nopause\n162:dlg_command 300 2300\n163:dlg_command 300 2500\n"
           "164:dlg_command 300 2520\n165:dlg_command 300 2460\n167:dlg_command 300 1017\n"
           "169:dlg_command 300 1417\n172:build_click 200 4\n176:devstate\n180:build_click 202 0\n"
           "190,100,15:fastforward 100\n1846:devstate\n1856:fe_leave\n1880:quit\n";
  const std::string root = Tree("fair_skirmish", lines);
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 300);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  ExpectNoErrors(log);
  const std::vector<std::string> states = DevStates(log);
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
  EXPECT_NE(log.find("build_click: item 0 of window 202"), std::string::npos) << log;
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
  if (human.find("cells from its start (player 3, CrawlerS)") == std::string::npos)
    EXPECT_GT(Numbers(human, R"(nearest unit of another player (\d+) cells)").at(0), 100) << human;
}

// The North campaign from the campaign choice: the mission gives its goals at
// world tick 60 and decides the fight goal five seconds later (the local
// North player has the most units: done); nobody is eliminated in the first
// minute.
TEST(FairStartRun, TheCampaignsFirstMissionEliminatesNobodyAndDecidesItsFiveSecondGoal) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  // The game starts at line tick 31: world tick 104, 249 and a minute.
  const std::string root = Tree("fair_campaign",
                                "20:fe_text 1241 Tester!\n25:fe_press 1155\n27:fe_select 1427 0\n"
                                "29:fe_select 1016 1\n31:fe_press 1004\n33:devcommands\n135:devstate\n"
                                "280:devstate\n300,100,15:fastforward 100\n1900:devstate\n1910:fe_leave\n1930:quit\n");
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 300);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  ExpectNoErrors(log);
  ASSERT_NE(log.find("front end: started campaign \"Scripts\\Campaigns\\North\\Demo.zco\""), std::string::npos)
      << log;
  const std::vector<std::string> states = DevStates(log);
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
