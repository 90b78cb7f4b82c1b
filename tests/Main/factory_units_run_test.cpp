// The headless demo: the production hall's units list shows what its flags
// let it make until the player's factory assignments (a script's
// "AddUnitToFactory", here the console's) name the one unit type the hall
// turns out; then the list holds that type only, and a click on it queues
// it in the hall.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace factory_units_run_test {

// The names the clicks on the units list's items logged after `from`, up to
// the first item the list lacks.
std::vector<std::string> ListedItems(const std::string& log, size_t from) {
  std::vector<std::string> names;
  const std::string item = "of window 202 (";
  for (size_t at = log.find("build_click: ", from); at != std::string::npos; at = log.find("build_click: ", at + 1)) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    if (line.find("no item") != std::string::npos) break;
    const size_t name = line.find(item);
    if (name != std::string::npos) names.push_back(line.substr(name + item.size(), line.size() - name - item.size() - 1));
  }
  return names;
}

TEST(FactoryUnitsRun, AFactoryAssignmentLimitsTheHallsUnitsListToItsUnitType) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/factory_units_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 120"));
  // Item 2 of the build panel is the North's hall; its units list is window
  // 202. The list is read by clicking its items until one is missing (each
  // click queues that item).
  std::string lines = "10:devcommands\n11:resources 5000\n20:build_click 200 3\n";
  for (int i = 0; i < 8; ++i) lines += std::to_string(21 + i) + ":build_click 202 " + std::to_string(i) + "\n";
  // The robot's item closes the hall's list; the hall's opens it anew.
  lines += "40:unitfactory SupplierN HallN\n41:build_click 200 1\n42:build_click 200 3\n";
  for (int i = 0; i < 8; ++i) lines += std::to_string(43 + i) + ":build_click 202 " + std::to_string(i) + "\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  const size_t first = log.find("build_click: item 3 of window 200");
  ASSERT_NE(first, std::string::npos) << log;
  const std::vector<std::string> before = ListedItems(log, first);
  EXPECT_GE(before.size(), 4u) << log;
  EXPECT_NE(std::find(before.begin(), before.end(), "North tank"), before.end()) << log;
  const size_t second = log.find("build_click: item 3 of window 200", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  const std::vector<std::string> after = ListedItems(log, second);
  EXPECT_EQ(after, std::vector<std::string>{"North supplier"}) << log.substr(second);
}

}  // namespace factory_units_run_test
