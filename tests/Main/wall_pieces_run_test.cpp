// The headless demo on its own data: the local player's build robot puts up
// wall pieces the person places beside each other, and each piece takes the
// piece of its table that joins its neighbours (an end, a straight piece, a
// corner, a T-junction) turned toward them; the ghost of the next piece
// turns to the wall it is placed beside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace wall_pieces_run_test {

TEST(WallPiecesRun, TheRobotsWallPiecesJoinTheirNeighboursAndTheGhostTurnsToThem) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "wall_tee.std")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/wall_pieces_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 1300"));
  // Item 1 of the build panel is the robot, item 5 of its buildings list
  // the wall; the robot takes three pieces at a time. East of the north
  // base: a row at y 48 from x 56 to 59, a branch south from (58, 48) to
  // (58, 50) and a piece south of (56, 48), so (56, 48) becomes a corner,
  // (57, 48) and (58, 49) straight pieces, (58, 48) a T-junction and the
  // others ends. The weather is cleared for the picture.
  std::string lines = "10:devcommands\n11:resources 5000\n12:buildingtime 5\n";
  const struct {
    int tick;
    std::vector<std::pair<int, int>> cells;
  } rounds[] = {{18, {{56, 48}, {57, 48}, {58, 48}}}, {500, {{59, 48}, {58, 49}, {58, 50}}}, {900, {{56, 49}}}};
  for (const auto& round : rounds) {
    int t = round.tick;
    lines += std::to_string(t++) + ":build_click 200 1\n";
    for (const auto& [x, y] : round.cells) {
      lines += std::to_string(t) + ":build_click 201 5\n" + std::to_string(t + 1) + ":place_cursor " +
               std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(t + 2) + ":place_confirm\n";
      t += 4;
    }
  }
  lines += "1100:weather2 0\n1101:weather1 0\n1200:place_building WallN\n1201:place_cursor 59 50\n1204:screenshot\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::ExpectNoErrorLines(log);
  // Every piece was ordered; the ghosts beside pieces that stood turned to
  // them: (59, 48) and (58, 49) to the row, (56, 49) to the corner, and the
  // last ghost, at (59, 50), to the end at (58, 50) west of it.
  for (const char* line : {"placement: order 137 for WallN at cell (56, 48) by its requester",
                           "placement: order 137 for WallN at cell (58, 50) by its requester",
                           "placement: order 137 for WallN at cell (56, 49) by its requester",
                           "placement cursor: state 5, cell (59, 48), valid (green), turned 192",
                           "placement cursor: state 5, cell (58, 49), valid (green), turned 128",
                           "placement cursor: state 5, cell (56, 49), valid (green), turned 128",
                           "placement cursor: state 5, cell (59, 50), valid (green), turned 192"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The joined wall: an unbroken row with its branch and the corner, the
  // ghost beside the branch's end.
  const program_run::Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, 640, 392, 56, 112, 112, 56, 56), 56,
                            "demo_wall_pieces.png", "tests/Main/golden/demo_wall_pieces.png", 6.0, 20, true);
}

}  // namespace wall_pieces_run_test
