// The demo in a real window on its own data: the local player's build robot
// puts up wall pieces the person places beside each other with the pointer,
// and each piece takes the piece of its table that joins its neighbours (an
// end, a straight piece, a corner, a T-junction) turned toward them; the
// ghost of the next piece turns to the wall it is placed beside.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace wall_pieces_run_test {

using placement_window::ListCell;
using placement_window::Point;

// The player's buildings in a "devstate" line (-1 when it names none).
int Buildings(const std::string& line) {
  const size_t at = line.find(" has units ");
  int units = 0, buildings = -1;
  if (at == std::string::npos || std::sscanf(line.c_str() + at, " has units %d buildings %d", &units, &buildings) != 2)
    return -1;
  return buildings;
}
// Whether no robot of the player has an order.
bool RobotsIdle(const std::string& line) {
  const size_t at = line.find("robots [");
  if (at == std::string::npos) return false;
  const std::string robots = line.substr(at, line.find(']', at) - at);
  for (size_t o = robots.find(" order "); o != std::string::npos; o = robots.find(" order ", o + 1))
    if (std::atoi(robots.c_str() + o + 7) != 0) return false;
  return true;
}

// Item 5 of the robot's buildings list is the wall.
constexpr int kWallCell = 5;

TEST(WallPiecesRun, TheRobotsWallPiecesJoinTheirNeighboursAndTheGhostTurnsToThem) {
  demo_window::Demo demo("wall_pieces_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!std::filesystem::exists(program_run::DemoFolder() / "Models" / "wall_tee.std"))
    GTEST_SKIP() << "demo data not built";
  // East of the north base: a row at y 48 from x 56 to 59, a branch south
  // from (58, 48) to (58, 50) and a piece south of (56, 48), so (56, 48)
  // becomes a corner, (57, 48) and (58, 49) straight pieces, (58, 48) a
  // T-junction and the others ends. The robot takes three pieces at a time.
  const std::vector<std::vector<std::pair<int, int>>> rounds = {
      {{56, 48}, {57, 48}, {58, 48}}, {{59, 48}, {58, 49}, {58, 50}}, {{56, 49}}};
  std::vector<std::string> ghosts;  // each piece's ghost where it was set
  std::string last;
  program_run::Frame frame;
  Point at{470, 160};
  // The mission's tank stays where it starts, out of the picture's way.
  if (demo.Mission({{"PICK_TICK", "1000000"}}) &&
      demo.Start("2:devcommands\n3:resources 5000\n4:buildingtime 5\n") && placement_window::PanelShown(demo)) {
    size_t built = 0;
    const int start = Buildings(demo.Ask("devstate", "devstate: ", window_run::Has(" buildings "), "the start"));
    for (auto& round : rounds) {
      for (const auto& [x, y] : round) {
        if (!placement_window::RobotList(demo)) break;
        demo.session->Click(ListCell(kWallCell).x, ListCell(kWallCell).y);
        demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 5,"), "the wall's placement");
        at = placement_window::PointerOnCell(demo, {x, y}, at, "the wall's ghost on its cell");
        if (at.x < 0) break;
        ghosts.push_back(placement_window::PlacementAt(demo, at.x, at.y, "the wall's ghost"));
        demo.session->Click(at.x, at.y);
        const std::string order =
            "placement: order 137 for WallN at cell (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        demo.run.Step("the wall's order", [&] { return demo.run.Logged(order); }, 120);
      }
      // The robot's work, the ticks back to back (twenty a round): the
      // pieces stand and every robot is without an order.
      demo.session->MoveTo(300, 300);
      const size_t wanted = built + round.size();
      demo.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string& line) {
        return Buildings(line) >= start + int(wanted) && RobotsIdle(line);
      }, "the robot's pieces", 400);
      built = wanted;
    }
    // The weather cleared for the picture; the last ghost beside the
    // branch's end.
    demo.Ask("weather2 0\nweather1 0\ndevstate", "devstate: ", window_run::Has(""), "the weather cleared");
    if (placement_window::RobotList(demo)) {
      demo.session->Click(ListCell(kWallCell).x, ListCell(kWallCell).y);
      demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 5,"), "the last wall's placement");
      at = placement_window::PointerOnCell(demo, {59, 50}, at, "the last ghost on (59, 50)");
      if (at.x >= 0) last = placement_window::PlacementAt(demo, at.x, at.y, "the last ghost");
      // The picture once the kept box stayed alike for three grabs in a
      // row: drops of the weather that was cleared still fall for a while,
      // longer on a loaded machine.
      program_run::Frame previous;
      int alike = 0;
      demo.run.Step("the wall's picture settled", [&] {
        previous = frame;
        frame = demo.session->Grab();
        if (frame.width != 640u || previous.width != 640u) return false;
        alike = program_run::BoxDifference(previous, frame, 392, 56, 112, 112, 2) < 0.5 ? alike + 1 : 0;
        return alike >= 3;
      }, 60);
    }
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // Every piece was ordered; the ghosts beside pieces that stood turned to
  // them: (59, 48) and (58, 49) to the row, (56, 49) to the corner, and the
  // last ghost, at (59, 50), to the end at (58, 50) west of it.
  for (const char* line : {"placement: order 137 for WallN at cell (56, 48) by its requester",
                           "placement: order 137 for WallN at cell (58, 50) by its requester",
                           "placement: order 137 for WallN at cell (56, 49) by its requester"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  ASSERT_EQ(ghosts.size(), 7u);
  EXPECT_NE(ghosts[3].find("state 5, cell (59, 48), valid, turned 192"), std::string::npos) << ghosts[3];
  EXPECT_NE(ghosts[4].find("state 5, cell (58, 49), valid, turned 128"), std::string::npos) << ghosts[4];
  EXPECT_NE(ghosts[6].find("state 5, cell (56, 49), valid, turned 128"), std::string::npos) << ghosts[6];
  EXPECT_NE(last.find("state 5, cell (59, 50), valid, turned 192"), std::string::npos) << last;
  // The joined wall: an unbroken row with its branch and the corner, the
  // ghost beside the branch's end.
  ASSERT_EQ(frame.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "wall_pieces_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, 640, 392, 56, 112, 112, 56, 56), 56,
                            "demo_wall_pieces.png", "tests/Main/golden/demo_wall_pieces.png", 6.0, 20, true);
}

}  // namespace wall_pieces_run_test
