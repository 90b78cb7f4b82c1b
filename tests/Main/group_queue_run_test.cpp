// A menu skirmish (the local player is the South) with a stacked hall: a
// host that makes nothing and a module on it that makes vehicles, both
// written into the run's parameters. Four tanks ordered from the module's
// units list with payment up front: the module takes one job, the other
// three orders wait at the group's root. When the module is destroyed the
// root can make tanks no more and drops the three orders, and what they had
// collected comes back to the player.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace group_queue_run_test {

// The demo parameters with two more South buildings before the research
// block, each a copy of the South hall with values changed: the stack host
// (value 68 0x08, no product category in value 72) and the module (68 0x10,
// vehicles), each making one job at a time (value 96).
std::string ParametersWithStackedHall() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/parameters/demo_par.txt");
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> hall;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "record \"HallS\"")
      for (size_t j = i + 1; j < lines.size() && lines[j] != "end"; ++j) hall.push_back(lines[j]);
  if (hall.size() <= 96) return "";
  auto copy = [&](const char* name, const char* ability, const char* flags) {
    std::vector<std::string> values = hall;
    values[68] = std::string("  int ") + ability;
    values[72] = std::string("  int ") + flags;
    values[96] = "  int 1";
    std::string text = "table 2 0\nrecord \"" + std::string(name) + "\"\n";
    for (const std::string& v : values) text += v + "\n";
    return text + "end\n";
  };
  std::string out;
  bool added = false;
  for (const std::string& line : lines) {
    if (!added && line.rfind("research ", 0) == 0) {
      out += copy("HostHallS", "0x08", "0x20000") + copy("ModuleS", "0x10", "0x20001");
      added = true;
    }
    out += line + "\n";
  }
  return added ? out : "";
}

std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (std::regex_search(line, m, std::regex(pattern)))
    for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

TEST(GroupQueueRun, TheRootDropsOrdersNoMemberCanMakeAndRefundsThem) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd") || !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/group_queue_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  const std::string parameters = ParametersWithStackedHall();
  ASSERT_FALSE(parameters.empty());
  ztest::WriteTextFile("group_queue_par.txt", parameters);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/group_queue_par.txt " + root +
                                 "/data/Parameters/Zendar4410.par"));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46. The host, its module and a
  // power plant stand in view at game tick 130; the stack shows at (394,
  // 265) of the 640 x 480 frame, the module on top. The panel's hall item
  // lists both halls (items 6 and 7, the module last); the module's units
  // list orders four tanks, which take twenty times their time (no tank is
  // done before the end, however many game ticks a loaded machine runs
  // between two lines). With the pointer on the module, "kill" destroys it.
  // The states are logged before the orders, before the kill and after.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "48:devcommands\n120:aioff\n130:createobject HostHallS 212 47 0 0\n132:createobject ModuleS 212 47 0 0\n"
      << "134:createobject PowerPlantS 208 51 0 0\n136:instantmoney 1\n137:unittime 2000\n"
      << "158:build_click 200 4\n160:build_click 200 7\n161:devstate\n162:build_click 202 0\n164:build_click 202 0\n"
      << "166:build_click 202 0\n168:build_click 202 0\n180:ic_mouse 394 240\n186:devstate\n188:kill\n"
      << "189:devstate\n200:quit\n";
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 300);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::ExpectNoErrorLines(log);

  const std::vector<std::string> states = Lines(log, "devstate: ");
  ASSERT_EQ(states.size(), 3u) << log;
  const std::string halls = R"(halls \[\(212, 47\) jobs (\d+) orders (\d+)(?:, \(212, 47\) jobs (\d+) orders (\d+))?\])";
  const std::string stock = R"(resources (\d+)/(\d+)/(\d+))";
  const std::string buildings = R"(player 1 has units \d+ buildings (\d+))";
  // Just before the orders: the module stands on the host, both halls of
  // one cell, and the module's list offers the tank.
  EXPECT_EQ(Numbers(states[0], halls), std::vector<int>({0, 0, 0, 0})) << states[0];
  EXPECT_NE(log.find("build_click: item 0 of window 202 (South tank)"), std::string::npos) << log;
  // One job in the module; three orders paid up front wait at the root.
  EXPECT_EQ(Numbers(states[1], halls), std::vector<int>({0, 3, 1, 0})) << states[1];
  const std::vector<int> start = Numbers(states[0], stock), paid = Numbers(states[1], stock);
  ASSERT_EQ(start.size(), 3u) << states[0];
  ASSERT_EQ(paid.size(), 3u) << states[1];
  // The metal a tank costs (the kit's harvester brings crystal meanwhile).
  const int metal = (start[1] - paid[1]) / 4;
  EXPECT_GT(metal, 0) << states[1];
  EXPECT_EQ(start[1] - paid[1], 4 * metal) << states[1];
  // The module is gone; the host alone cannot make tanks: its orders are
  // dropped and their payment comes back (the job died with the module).
  EXPECT_EQ(Numbers(states[2], buildings).at(0), Numbers(states[1], buildings).at(0) - 1) << states[2];
  EXPECT_EQ(Numbers(states[2], halls), std::vector<int>({0, 0, 0, 0})) << states[2];
  const std::vector<int> refunded = Numbers(states[2], stock);
  ASSERT_EQ(refunded.size(), 3u) << states[2];
  EXPECT_EQ(refunded[1], paid[1] + 3 * metal) << states[2];
  EXPECT_GE(refunded[0], paid[0]) << states[2];
}

}  // namespace group_queue_run_test
