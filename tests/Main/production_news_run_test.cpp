// The headless demo with the local player's production driven by scripted
// lines: a building the demo puts up is announced; a design made in the
// unit constructor is ordered from the hall and the unit it makes is
// announced; a second order of it is deleted with the design while the
// hall builds it, and what the hall had collected comes back; the first
// research of the tree given to the player reaches the tanks already on the
// map (their next record with more armour).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace production_news_run_test {

// The first hall's jobs and orders and the three resources of the
// "devstate:" line that starts at `at`.
struct DevState {
  int jobs = -1, orders = -1, resources[3] = {-1, -1, -1};
};
DevState ReadDevState(const std::string& log, size_t at) {
  DevState s;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  std::smatch m;
  const std::regex form(R"(halls \[\(\d+, \d+\) jobs (\d+) orders (\d+).*resources (-?\d+)/(-?\d+)/(-?\d+))");
  if (!std::regex_search(line, m, form)) return s;
  s.jobs = std::stoi(m[1]);
  s.orders = std::stoi(m[2]);
  for (int k = 0; k < 3; ++k) s.resources[k] = std::stoi(m[3 + k]);
  return s;
}

TEST(ProductionNewsRun, UnitReadyAnnouncedDeletedDesignRefundedResearchUpgradesTanks) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/production_news_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 700"));
  // The constructor stores the tank with the demo's cannon and kit (the
  // first chassis and the lists' items, as the research run shows); the
  // hall's units list orders it once, and again once the first is out;
  // the design goes while the second is being built. The build robot puts
  // up a hall east of the base, and the panel goes back to the first hall.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n"
                                                                "22:dlg_open constructor nopause\n"
                                                                "24:dlg_command 300 2300\n"
                                                                "25:dlg_command 300 2500\n"
                                                                "26:dlg_command 300 2520\n"
                                                                "27:dlg_command 300 2460\n"
                                                                "31:dlg_command 300 1017\n"
                                                                "33:dlg_command 300 1417\n"
                                                                "36:build_click 200 3\n"
                                                                "38:build_click 202 0\n"
                                                                "40:buildingtime 20\n"
                                                                "42:build_click 200 1\n"
                                                                "44:build_click 201 0\n"
                                                                "46:place_cursor 58 47\n"
                                                                "48:place_confirm\n"
                                                                "50:build_click 200 3\n"
                                                                "400:build_click 202 0\n"
                                                                "440:devstate\n"
                                                                "442:dlg_open constructor nopause\n"
                                                                "444:dlg_command 300 2250\n"
                                                                "446:dlg_command 300 1018\n"
                                                                "448:dlg_command 300 1417\n"
                                                                "450:devstate\n"
                                                                "460:addresearch ResArmourN\n"
                                                                // The research's run needs the ticks only.
                                                                "462,20,11:fastforward 20\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);

  // One unit of the design was made and announced; the second never was.
  const std::string made = " made TankN with DesignCannonN, DesignKitN";
  const size_t first = log.find(made);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(made, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("announcer: translateTalkDescriptionUnitReady", first), std::string::npos) << log;
  // The robot's hall, placed by the lines above, is announced when it stands.
  EXPECT_NE(log.find("announcer: translateTalkDescriptionBuildingComplete"), std::string::npos) << log;

  // Deleting the design dropped the hall's job and gave back what it had
  // collected: the states logged just before and after the deletion.
  const size_t deleted = log.find("dlg_command: control 1018 of window 300");
  ASSERT_NE(deleted, std::string::npos) << log;
  const size_t beforeAt = log.rfind("devstate: ", deleted), afterAt = log.find("devstate: ", deleted);
  ASSERT_NE(beforeAt, std::string::npos) << log;
  ASSERT_NE(afterAt, std::string::npos) << log;
  const DevState before = ReadDevState(log, beforeAt), after = ReadDevState(log, afterAt);
  ASSERT_GE(before.jobs + before.orders, 1) << log;
  EXPECT_EQ(after.jobs + after.orders, before.jobs + before.orders - 1) << log;
  EXPECT_GT(after.resources[0] + after.resources[1] + after.resources[2],
            before.resources[0] + before.resources[1] + before.resources[2])
      << log;

  // The research's next tank record reaches the North's tanks on the map:
  // the level's, the demo's and the one the hall made.
  std::smatch upgrade;
  ASSERT_TRUE(std::regex_search(log, upgrade, std::regex(R"(upgrade: (\d+) objects of player 0 take TankN2)"))) << log;
  EXPECT_GE(std::stoi(upgrade[1]), 3) << upgrade[0];
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

}  // namespace production_news_run_test
