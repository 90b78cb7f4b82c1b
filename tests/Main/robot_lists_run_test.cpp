// A skirmish on the demo level: the local player's build robot places every
// building of its race's buildings list near the start base, the South as
// the person's own player and the North through the local-player switch.
// Each race's power cell is placed last, from the build panel's list of
// plug-in buildings, into a socket of its power hub.
// Each item is tried on a spread of cells until one takes the order. The
// gate and the wall cannon need a wall of their own (the gate at a wall
// piece's end, the cannon on top of it), so a wall is ordered first and they
// are placed at it once it stands; before, their ghost is red everywhere and
// their tooltip says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace robot_lists_run_test {

using Cell = std::pair<int, int>;

struct Race {
  const char* name;
  const char* localLine;  // the switch to the race's player, or empty
  Cell base;              // the start kit's robot
  Cell wall;              // where the first wall piece goes
  int wallItem, needsWallItem, itemCount;
  const char* itemPixel;  // the pointer on the item that needs the wall, when the view shows the base
  const char* ghostPixel;  // and on the cell beside the wall
  int pairTicks;           // the game run between two pairs of orders
  std::vector<const char*> designs;  // every item's record, in list order
  // Laser-wall posts stay in placement after an order (the next post joins
  // the last one), so they get one cell only.
  std::vector<std::pair<int, Cell>> oneCell;
  // The power hub goes to one of these cells, between the cells the other
  // buildings are tried on; the power cell, which plugs into a hub's
  // socket, is placed once the hub stands, from the panel's plug-in list
  // (its item there; -1: the test places neither).
  int hubItem, cellItem;
  std::vector<Cell> hubCells;
  // Items after the first itemCount also placed (the plug-in buildings'
  // hosts between them are left out).
  std::vector<int> moreItems = {};
  // The build panel's robot and plug-in items (the South's come after its
  // orbital list).
  int robotPanelItem = 1, plugInPanelItem = 0;
};

const Race kSouth{"south", "", {212, 40}, {205, 46}, 3, 4, 11, "580 225", "286 244", 210,
                  {"HallS", "MineS", "PowerPlantS", "WallS", "GateS", "RefineryS", "LabS", "NestS", "GuardPostS",
                   "SiloS", "PowerHubS", "PowerCellS"},
                  {}, 10, 0, {{209, 49}, {203, 49}, {215, 49}, {209, 55}}, {}, 2, 1};
// The North is the computer player's side: its brain is switched off (it
// switches itself on some thoughts into the game, so the line repeats), so
// no order of its own fills a robot's two places, no robot of its making
// takes a click meant for the kit's robot and no attack of it ends the game
// with a box that holds it. The armour and cannon researches it is given
// put the armed laser-wall post on its list; the foundation and the power
// storey before it (items 19 and 20) stay greyed without the tracks
// research.
const Race kNorth{"north",
                  "52:localplayer 2\n53,10,30:aioff\n62:addresearch ResArmourN\n63:addresearch ResCannonN\n",
                  {42, 217}, {48, 222}, 5, 7, 15, "", "", 400,
                  {"HallN", "AirfieldN", "MineN", "LaserPostN", "PowerPlantN", "WallN", "RefineryN", "WallCannonN",
                   "TeleporterN", "ArmedPostN", "LabN", "DepotN", "LaserPadN", "GuardPostN", "PowerHubN",
                   "ArmedLaserPostN", "PowerCellN"},
                  {{3, {42, 199}}, {9, {36, 199}}, {21, {54, 211}}}, 14, 0,
                  {{39, 226}, {33, 226}, {45, 232}, {39, 232}}, {21}};

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

// The console lines that click build panel item `panelItem` (the robot's),
// list item `item` and try the cells in turn: the first valid one takes the
// order and ends the placement, so the later tries find no placement.
// Returns the next tick.
int PlaceItem(std::string* lines, int tick, int item, const std::vector<Cell>& cells, int panelItem) {
  auto line = [&](const std::string& text) { *lines += std::to_string(tick++) + ":" + text + "\n"; };
  line("build_click 200 " + std::to_string(panelItem));
  line("build_click 201 " + std::to_string(item));
  for (const auto& [x, y] : cells) {
    line("place_cursor " + std::to_string(x) + " " + std::to_string(y));
    line("place_confirm");
  }
  line("place_cancel");
  return tick;
}

// Runs the skirmish for one race; the screenshot shows the gate's or the
// cannon's ghost at the standing wall, and the one before it the tooltip
// of that item.
std::string RunRace(const Race& race, const std::string& root) {
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46; the stock arrives by tick
  // 60. The North lets its robots take two orders at a time (race value 7),
  // so the orders go two by two with the game run on between them until the
  // robot is free again.
  std::string lines = "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n46:fe_press 1472\n"
                      "50:devcommands\n";
  lines += race.localLine;
  lines += "60:resources 9000\n61:buildingtime 5\n";
  std::vector<Cell> spread;
  for (int dx = -18; dx <= 18; dx += 6)
    for (int dy = -18; dy <= 18; dy += 6) spread.push_back({race.base.first + dx, race.base.second + dy});
  // The wall is ordered first; the item that needs it is tried at once,
  // while no wall stands yet.
  const auto [wx, wy] = race.wall;
  const std::vector<Cell> atWall{{wx, wy}, {wx + 2, wy}, {wx - 2, wy}, {wx, wy + 2}, {wx, wy - 2}};
  int tick = PlaceItem(&lines, 200, race.wallItem, {race.wall}, race.robotPanelItem);
  tick = PlaceItem(&lines, tick, race.needsWallItem, atWall, race.robotPanelItem);
  int placed = 1;
  std::vector<int> items;
  for (int item = 0; item < race.itemCount; ++item) items.push_back(item);
  items.insert(items.end(), race.moreItems.begin(), race.moreItems.end());
  for (const int item : items) {
    if (item == race.wallItem || item == race.needsWallItem) continue;
    // Each item starts its tries elsewhere in the spread.
    std::vector<Cell> cells = spread;
    std::rotate(cells.begin(), cells.begin() + (item * 7) % int(cells.size()), cells.end());
    for (const auto& [index, cell] : race.oneCell)
      if (index == item) cells = {cell};
    if (item == race.hubItem) cells = race.hubCells;
    tick = PlaceItem(&lines, tick, item, cells, race.robotPanelItem);
    if (++placed % 2 == 0) tick += race.pairTicks;
  }
  if (!*race.itemPixel)
    tick = PlaceItem(&lines, std::max(tick + 200, 1400), race.needsWallItem, atWall, race.robotPanelItem);
  // Nothing here needs a frame (the build lists and the placement judge
  // the tick's own state), so the game runs fast-forwarded from the stock
  // on: a burst ended by an event starts again ten ticks on. Each console
  // line still runs at its tick, so the orders meet the same game.
  tick = std::max(tick + 200, 1400);
  lines += "62,10," + std::to_string((tick - 20 - 62) / 10) + ":fastforward 20\n";
  // The wall stands: the item's tooltip, its ghost at the wall, its order,
  // at the loop's own pace, a frame after each tick.
  if (*race.itemPixel) {
    const std::string item = std::to_string(race.needsWallItem);
    // Then the pointer goes to the cell east of the wall on the map, the
    // ghost follows it there, and a click orders the gate.
    lines += std::to_string(tick) + ":build_click 200 " + std::to_string(race.robotPanelItem) + "\n" +
             std::to_string(tick + 2) + ":ic_mouse " +
             race.itemPixel + "\n" + std::to_string(tick + 30) + ":screenshot\n" + std::to_string(tick + 32) +
             ":build_click 201 " + item + "\n" + std::to_string(tick + 34) + ":ic_mouse " + race.ghostPixel +
             "\n" + std::to_string(tick + 50) + ":screenshot\n" + std::to_string(tick + 52) + ":ic_click " +
             race.ghostPixel + "\n";
    tick += 60;
  }
  // The hub stands by now: the power cell goes into a socket at its west or
  // east side.
  if (race.cellItem >= 0) {
    std::vector<Cell> sockets;
    for (const auto& [hx, hy] : race.hubCells) sockets.insert(sockets.end(), {{hx + 2, hy}, {hx - 2, hy}});
    tick = PlaceItem(&lines, tick, race.cellItem, sockets, race.plugInPanelItem);
  }
  lines += std::to_string(tick) + ",20,20:fastforward 20\n";
  tick += 420;
  lines += std::to_string(tick) + ":fe_leave\n" + std::to_string(tick + 40) + ":quit\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 400)) << out;
  return program_run::ReadDebugLog(root);
}

void ExpectEveryItemOrdered(const Race& race, const std::string& log) {
  program_run::ExpectNoErrorLines(log);
  for (const char* design : race.designs) {
    const std::string order = std::string("placement: order 137 for ") + design + " at cell (";
    const size_t at = log.find(order);
    ASSERT_NE(at, std::string::npos) << race.name << ": " << design << " never placed\n" << log;
    EXPECT_NE(log.find("by its requester", at), std::string::npos) << design;
  }
  // Tried while no wall stood, the item that needs one was red on every
  // cell and took no order.
  const std::string click = "build_click: item " + std::to_string(race.needsWallItem) + " of window 201";
  const size_t first = log.find(click);
  ASSERT_NE(first, std::string::npos) << log;
  const std::string tries = log.substr(first, log.find("build_click: ", first + 1) - first);
  EXPECT_NE(tries.find("not valid (red)"), std::string::npos) << tries;
  EXPECT_EQ(tries.find("valid (green)"), std::string::npos) << tries;
  EXPECT_EQ(tries.find("order 137"), std::string::npos) << tries;
}

TEST(RobotListsRun, TheSouthsRobotPlacesEveryBuildingOfItsListAndTheGateAtItsWall) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/robot_lists_south";
  const std::string log = RunRace(kSouth, root);
  ExpectEveryItemOrdered(kSouth, log);
  // The click on the map beside the standing wall ordered the gate at the
  // wall's end.
  const auto [wx, wy] = kSouth.wall;
  const size_t click = log.find("Creating screenshot [SCREEN_1.BMP]");
  ASSERT_NE(click, std::string::npos) << log;
  EXPECT_NE(log.find("ic_click: (286, 244), window kind -1", click), std::string::npos) << log.substr(click);
  EXPECT_NE(log.find("placement: order 137 for GateS at cell (" + std::to_string(wx + 2) + ", " +
                     std::to_string(wy) + ")", click),
            std::string::npos)
      << log.substr(click);
  EXPECT_NE(log.find("skirmish: player 1 (human) built 12 buildings"), std::string::npos) << log;
  // The pointer on the gate's item: its tooltip says where a gate goes.
  // Then its ghost stands green at the wall's end.
  const program_run::Frame tooltip = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame ghost = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(tooltip.width, 640u);
  ASSERT_EQ(ghost.width, 640u);
  // Its text is wrapped inside the window: two lines of description, the
  // price and the time.
  EXPECT_GT(program_run::CountBright(tooltip, 4, 148, 632, 76), 800);
  int green = 0;
  for (uint32_t y = 180; y < 270; ++y)
    for (uint32_t x = 220; x < 340; ++x) {
      const uint8_t* p = &ghost.bgra[(size_t(y) * ghost.width + x) * 4];
      green += p[1] > 120 && p[1] > std::max(p[0], p[2]) + 60;
    }
  EXPECT_GT(green, 500);
  kept_image::ExpectMatches(program_run::BoxDownscale(tooltip.bgra, tooltip.width, 0, 144, 640, 88, 64, 64), 64,
                            "robot_gate_tooltip.png", "tests/Main/golden/robot_gate_tooltip.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(ghost.bgra, ghost.width, 200, 140, 160, 160, 64, 64), 64,
                            "robot_gate_ghost.png", "tests/Main/golden/robot_gate_ghost.png", 6.0, 20, true);
}

TEST(RobotListsRun, TheNorthsRobotPlacesEveryBuildingOfItsListAndTheCannonOnItsWall) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/robot_lists_north";
  const std::string log = RunRace(kNorth, root);
  ExpectEveryItemOrdered(kNorth, log);
  const auto [wx, wy] = kNorth.wall;
  EXPECT_NE(log.find("placement: order 137 for WallCannonN at cell (" + std::to_string(wx) + ", " +
                     std::to_string(wy) + ")"),
            std::string::npos)
      << log;
  // Every building of the list stands, the power cell in a socket of the
  // hub.
  EXPECT_NE(log.find("skirmish: player 2 (computer) built 17 buildings"), std::string::npos) << log;
}

}  // namespace robot_lists_run_test
