// A menu skirmish whose game type gives each player's start kit a harvester
// design and the refinery's "PRODUCT" point (a fake slot: the refinery's
// model has none). The kit's refinery, made by the script, brings nothing;
// a refinery the human's build robot builds brings its free harvester, which
// goes harvesting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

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
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/free_harvester_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  ztest::WriteTextFile("free_harvester_gametype.zs", GameTypeWithHarvesterDesigns());
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("zsc") + " " + ztest::TempDir() + "/free_harvester_gametype.zs -o " +
                                 root + "/data/Scripts/Gametypes/Skirmish/Demo.zco --value 12"));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46 (the local player is the
  // South on start point 1); its kit stands at game tick 60. At 640 x 480
  // the kit's robot stands at (258, 375) and free ground lies at (440, 130).
  // The robot, selected, is to build a refinery there; the game runs fast
  // until it stands and its harvester has worked. Then back to the menu and
  // out by the console (the exit question's box opens a frame or more after
  // the press: a line at a set tick may miss it and leave the program
  // waiting on the menu).
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "50:devcommands\n116:ic_mouse 200 325\n120:ic_click 258 375\n124:placebuilding RefineryS\n"
      << "126:ic_mouse 440 130\n130:ic_click 440 130\n136:devstate\n140,100,24:fastforward 100\n2560:devstate\n"
      << "2570:fe_leave\n2600:quit\n";
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 300);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  // The robot got its order and built the refinery.
  size_t at = 0;
  for (const char* step : {"ic_click: (258, 375), window kind -1", "placement: order 137 for RefineryS at cell (",
                           "ic_click: (440, 130), window kind -1",
                           "announcer: translateTalkDescriptionBuildingComplete"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log.substr(at);
    at = found;
  }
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
  const std::vector<std::string> states = Lines(log, "devstate: ");
  ASSERT_EQ(states.size(), 2u) << log;
  EXPECT_EQ(Numbers(states[0], R"(player 1 has units (\d+) buildings (\d+))"), std::vector<int>({2, 1})) << states[0];
  EXPECT_EQ(Numbers(states[1], R"(player 1 has units (\d+) buildings (\d+))"), std::vector<int>({3, 2})) << states[1];
  const std::vector<std::string> human = Lines(log, "skirmish: player 1 (human)");
  ASSERT_EQ(human.size(), 1u) << log;
  EXPECT_GT(Numbers(human[0], R"(harvested (\d+))").at(0), 0) << human[0];
}

}  // namespace free_harvester_run_test
