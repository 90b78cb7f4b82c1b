// The headless run's unit script drill, in two processes: the fighter
// script compiled from data/scripts finds the enemy, attacks it and drives
// home once damaged, and both processes end with the same drill hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace script_drill_run_test {

// The "unit scripts:" line of one benchmark run (the "unit script values:"
// line into `values`).
std::string DrillLine(const std::filesystem::path& demo, const std::string& name, std::string* values) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 45"));
  std::string out;
  const int status = program_run::RunProgram(
      root, "-benchmarkmode 640 480 0 1 0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'", &out, 240);
  EXPECT_EQ(0, status) << out;
  const size_t v = out.find("unit script values: ");
  if (v != std::string::npos) *values = out.substr(v, out.find('\n', v) - v);
  const size_t at = out.find("unit scripts: ");
  if (at == std::string::npos) return out;
  return out.substr(at, out.find('\n', at) - at);
}

}  // namespace script_drill_run_test

TEST(ScriptDrillRun, FighterFindsAttacksAndRetreatsAlikeInTwoProcesses) {
  const std::filesystem::path demo =
      std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Fighter.zco")) GTEST_SKIP() << "demo data not built";
  std::string values, values2;
  const std::string first = script_drill_run_test::DrillLine(demo, "drill_a", &values);
  const std::string second = script_drill_run_test::DrillLine(demo, "drill_b", &values2);
  std::smatch m;
  const std::regex shape(
      "unit scripts: the fighter found ([0-9]+) targets, attacked ([0-9]+) \\(aimed from tick ([0-9]+), enemy "
      "([0-9]+) -> ([0-9]+) hit points\\), retreated 1 times when damaged and rests ([0-9]+) map units from home "
      "\\(state 2\\), turned ([0-9]+) times to face the enemy \\(heading ([0-9]+), bearing ([0-9]+)\\); "
      "drill hash [0-9a-f]{16}");
  ASSERT_TRUE(std::regex_match(first, m, shape)) << first;
  EXPECT_GE(std::stoi(m[1]), 1) << first;
  EXPECT_GE(std::stoi(m[2]), 1) << first;
  EXPECT_LT(std::stoi(m[5]), std::stoi(m[4])) << first;  // the attack hurt the enemy
  EXPECT_LE(std::stoi(m[6]), 512) << first;              // home again
  EXPECT_GE(std::stoi(m[7]), 1) << first;                // it turned at home
  const int off = std::abs(static_cast<int8_t>(static_cast<uint8_t>(std::stoi(m[8]) - std::stoi(m[9]))));
  EXPECT_LE(off, 4) << first;                            // to face the enemy
  EXPECT_EQ(first, second);
  // The values the script kept on its unit: the tag counts its attacks,
  // the link names the enemy, the pair counts the one retreat.
  ASSERT_TRUE(std::regex_match(values, m,
                               std::regex("unit script values: the fighter's tag ([0-9]+) \\(its attacks\\), link to "
                                          "the enemy yes, user value 1 = ([0-9]+) \\(the enemy's hit points when "
                                          "found\\), pair 1 \\(its retreats\\)")))
      << values;
  EXPECT_EQ(std::stoi(m[1]), std::stoi(std::regex_replace(first, std::regex(".*attacked ([0-9]+) .*"), "$1")));
  EXPECT_GT(std::stoi(m[2]), 0);
  EXPECT_EQ(values, values2);
}
