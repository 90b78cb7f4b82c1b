#include "tests/game/session/demo_game_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "tests/support/test_support.h"

namespace demo_game_tree {

void Write(const std::string& game) {
  const std::string src = Z_SOURCE_DIR;
  for (const char* folder : {"/Levels", "/Scripts/Campaigns/Benchmark", "/Scripts/Missions", "/Parameters"})
    std::filesystem::create_directories(game + folder);
  // The demo parameters give the level's units their records.
  ASSERT_EQ(ztest::RunCommand(std::string("'").append(ztest::ToolPath("par")).append("' build '") + src +
                              "/data/parameters/demo_par.txt' '" + game + "/Parameters/Zendar4410.par' >/dev/null"),
            0);
  // The demo level: the skirmish map with both bases and the fight, its
  // description written by the build beside the tools.
  const std::string levels = std::filesystem::path(ztest::ToolPath("level")).parent_path().parent_path() / "levels";
  ASSERT_EQ(ztest::RunCommand(std::string("'").append(ztest::ToolPath("level")).append("' build '") + levels +
                              "/demo256.txt' '" + game + "/Levels/demo256.lnd' >/dev/null"),
            0);
  const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
  ASSERT_EQ(ztest::RunCommand(zsc + "'" + src + "/data/scripts/benchmark_demo.zs' -o '" + game +
                              "/Scripts/Campaigns/Benchmark/Demo.zco' --value 13"),
            0);
  for (const char* mission : {"DemoSkirmish", "DemoSkirmishTimed"})
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + src + "/data/scripts/demo_mission.zs' -o '" + game + "/Scripts/Missions/" +
                                mission + ".zco'"),
              0);
}

void WriteUnitScripts(const std::string& game) {
  const std::string src = Z_SOURCE_DIR;
  std::filesystem::create_directories(game + "/Scripts/Units");
  const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
  const std::string sources = "'" + src + "/data/scripts/unit_orders.zs' '" + src + "/data/scripts/unit_states.zs'";
  for (const auto& [name, kind] : {std::pair<const char*, int>{"Unit", 0}, {"Infantry", 2}})
    ASSERT_EQ(ztest::RunCommand(zsc + sources + " -o '" + game + "/Scripts/Units/" + name + ".zco' --value " +
                                std::to_string(kind)),
              0);
}

}  // namespace demo_game_tree
