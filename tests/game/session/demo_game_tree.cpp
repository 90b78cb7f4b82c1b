#include "tests/game/session/demo_game_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "tests/support/test_support.h"

namespace demo_game_tree {

void Write(const std::string& game) {
  // The build wrote these files into its demo data with the same tools and
  // sources: the parameters, demo256 (the skirmish map with both bases and
  // the fight), the benchmark campaign script and the mission script
  // without --value (the timed copy), here under both mission names. One
  // copy per test instead of five tool runs.
  const std::filesystem::path demo =
      std::filesystem::path(ztest::ToolPath("par")).parent_path().parent_path() / "demo";
  const std::pair<const char*, const char*> files[] = {
      {"Parameters/Zendar4410.par", "Parameters/Zendar4410.par"},
      {"Levels/demo256.lnd", "Levels/demo256.lnd"},
      {"Scripts/Campaigns/Benchmark/Demo.zco", "Scripts/Campaigns/Benchmark/Demo.zco"},
      {"Scripts/Missions/DemoSkirmishTimed.zco", "Scripts/Missions/DemoSkirmish.zco"},
      {"Scripts/Missions/DemoSkirmishTimed.zco", "Scripts/Missions/DemoSkirmishTimed.zco"}};
  for (const auto& [from, to] : files) {
    const std::filesystem::path target = std::filesystem::path(game) / to;
    std::filesystem::create_directories(target.parent_path());
    std::error_code error;
    std::filesystem::copy_file(demo / from, target, std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << (demo / from) << ": " << error.message();
  }
}

void WriteUnitScripts(const std::string& game) {
  const std::string src = Z_SOURCE_DIR;
  std::filesystem::create_directories(game + "/Scripts/Units");
  const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
  const std::string sources = "'" + src + "/data/scripts/unit_orders.zs' '" + src + "/data/scripts/unit_idle.zs' '" + src +
                              "/data/scripts/unit_states.zs'";
  for (const auto& [name, kind] : {std::pair<const char*, int>{"Unit", 0}, {"Infantry", 2}})
    ASSERT_EQ(ztest::RunCommand(zsc + sources + " -o '" + game + "/Scripts/Units/" + name + ".zco' --value " +
                                std::to_string(kind)),
              0);
}

}  // namespace demo_game_tree
