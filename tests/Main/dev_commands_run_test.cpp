// The object and player developer commands on the headless demo: the pointer
// rests on the first player's mine, which the commands select, damage,
// restore and give away; the resource command changes the player's stock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace dev_commands_run_test {

// The hover label's texts in the order they were logged.
std::vector<std::string> HoverLabels(const std::string& log) {
  std::vector<std::string> labels;
  const std::regex label("ic_hover: \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), label); it != std::sregex_iterator(); ++it)
    labels.push_back((*it)[1].str());
  return labels;
}

TEST(DevCommandsRun, ObjectAndResourceCommandsActOnTheDemo) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/dev_commands_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 100"));
  // The demo selects its first tank at tick 45; the mine stands at (340, 318)
  // of the 640 x 480 frame. Before "devcommands" the give-away is refused.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "40:ic_mouse 340 318\n45:giveto 1\n46:devcommands\n48:kill\n62:ic_hover\n"
         "63:selectobject\n64:hitpoints 50\n66:ic_hover\n67:hitpoints -10\n68:ic_hover\n70:restore\n72:ic_hover\n"
         "73:resources 0 500\n74:resources -100\n75:resources 3 10\n76:giveto 1\n78:ic_hover\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  ASSERT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  // Half the hit points taken, a tenth given back, all restored, then the
  // mine is another player's (its state no longer shown).
  const std::vector<std::string> expected = {"North mine\nHit points 1500/1500", "North mine\nHit points 750/1500",
                                             "North mine\nHit points 900/1500", "North mine\nHit points 1500/1500",
                                             "North mine"};
  EXPECT_EQ(HoverLabels(log), expected) << log;
  // Kind 2 lost the 100 taken from all kinds; kind 3 does not exist.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("economy: player 0 resources (\\d+)/(\\d+)/(\\d+),"))) << out;
  EXPECT_EQ(m[3].str(), "900") << out;
  EXPECT_GT(std::stoi(m[1].str()), 1000) << out;
}

}  // namespace dev_commands_run_test
