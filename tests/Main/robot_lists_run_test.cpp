// A skirmish on the demo level: the local player's build robot places every
// building of its race's buildings list near the start base, the South as
// the person's own player and the North through the local-player switch.
// Each race's power cell is placed last, from the build panel's list of
// plug-in buildings, into a socket of its power hub.
// The gate and the wall cannon need a wall of their own (the gate at a wall
// piece's end, the cannon on top of it), so they are placed at a wall once
// it stands; before, their ghost is red everywhere and their tooltip says
// why. The South is played in a real window with the real pointer: each
// item is moved over the view until its ghost is green and set with a
// click there. The North is still driven by console lines: each item is
// tried on a spread of cells until one takes the order, a wall ordered
// first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/place_ghost.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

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

// `consoleTries`: the item that needs the wall was tried by console lines
// (its tries follow its "build_click" line).
void ExpectEveryItemOrdered(const Race& race, const std::string& log, bool consoleTries = true) {
  program_run::ExpectNoErrorLines(log);
  for (const char* design : race.designs) {
    const std::string order = std::string("placement: order 137 for ") + design + " at cell (";
    const size_t at = log.find(order);
    ASSERT_NE(at, std::string::npos) << race.name << ": " << design << " never placed\n" << log;
    EXPECT_NE(log.find("by its requester", at), std::string::npos) << design;
  }
  if (!consoleTries) return;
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

// The South in a real window, played with the real pointer: the robot's
// button of the build panel and its list's cells clicked, each ghost moved
// by the pointer and set with a left click. The robot takes each order once
// it is free again.
class Window {
 public:
  explicit Window(skirmish_window::Skirmish& game) : game(game), s(*game.session) {}

  // The placement's answer with the real pointer resting at (x, y).
  std::string PlacementAt(int x, int y) {
    s.MoveTo(x, y);
    const std::string from = "from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    const std::string line = game.Ask("ic_placement", "ic_placement: ", window_run::Has(from), "the ghost");
    readings.push_back(line);
    return line;
  }
  // Moves the ghost onto `cell`: the pixel, or {-1, -1} when it never
  // stood there.
  skirmish_window::Point OnCell(Cell cell, skirmish_window::Point guess, place_ghost::Ghost* ghost) {
    int x = -1, y = -1;
    if (!place_ghost::Seek([&](int px, int py) { return PlacementAt(px, py); }, cell.first, cell.second, guess.x,
                           guess.y, &x, &y, ghost))
      return {-1, -1};
    return {x, y};
  }
  // The design whose placement a click on list cell `item` started after
  // the panel's item `panelItem`.
  std::string Start(int panelItem, int item) {
    s.Click(placement_window::PanelItem(panelItem).x, placement_window::PanelItem(panelItem).y);
    s.Click(placement_window::ListCell(item).x, placement_window::ListCell(item).y);
    const std::string d = game.Ask("ic_design", "ic_design: ", window_run::HasNot(": none"), "a design's placement");
    const size_t at = d.find("ic_design: ");
    return at == std::string::npos ? "" : d.substr(at + 11, d.find(',', at) - at - 11);
  }
  // A right click on the view ends the placement.
  void End() {
    s.MoveTo(300, 200);
    s.Click(300, 200, 3);
    game.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the placement ended");
  }
  // A left click at `p` orders `design`; true once the order is logged.
  bool Order(skirmish_window::Point p, const std::string& design) {
    const size_t from = game.run.Log().size();
    s.Click(p.x, p.y);
    return game.run.Step("the order", [&] {
      return game.run.Log().find("placement: order 137 for " + design + " at cell (", from) != std::string::npos;
    }, 60);
  }
  // The pointer over the view's pixels in a spiral from (300, 230) until
  // the ghost is green on a cell more than six cells off `keep` each way
  // (the wall's end stays free for the gate), and a click there: the
  // design's order.
  bool OrderAnywhere(const std::string& design, Cell keep) {
    for (int r = 0; r <= 8 && game.run.Ok(); ++r)
      for (int oy = -r; oy <= r && game.run.Ok(); ++oy)
        for (int ox = -r; ox <= r && game.run.Ok(); ++ox) {
          if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
          const int x = 300 + ox * 34, y = 230 + oy * 26;
          if (x < 40 || x > 500 || y < 40 || y > 380 || (x < 60 && y > 280)) continue;
          const std::string line = PlacementAt(x, y);
          const placement_window::Point c = placement_window::GhostCell(line);
          const bool near = std::abs(c.x - keep.first) <= 6 && std::abs(c.y - keep.second) <= 6;
          if (line.find(", valid,") != std::string::npos && !near) return Order({x, y}, design);
        }
    game.run.Fail("a place for " + design);
    return false;
  }
  // Waits until the robot took the last order and has none left (an
  // answer without one counts once one with it came, or after a few
  // seconds: a short job may fall between two answers).
  bool RobotFree() {
    bool busy = false;
    const auto since = std::chrono::steady_clock::now();
    return !game.Ask("devstate", "devstate: ", [&](const std::string& line) {
      const bool free = line.find(" state 0 order 0]") != std::string::npos;
      busy = busy || !free;
      return free && (busy || std::chrono::steady_clock::now() - since > std::chrono::seconds(4));
    }, "the robot free", 240).empty();
  }

  skirmish_window::Skirmish& game;
  xsession::Session& s;
  std::vector<std::string> readings;
};

TEST(RobotListsRun, TheSouthsRobotPlacesEveryBuildingOfItsListAndTheGateAtItsWall) {
  skirmish_window::Skirmish game("robot_lists_south");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Race& race = kSouth;
  // The message window keeps no rows: the console script's lines would
  // cover the view at times of their own.
  game.Start("120:MessageRowsMax 0\n120:resources 9000\n121:buildingtime 5\n");
  Window w(game);
  std::string tries, gateGhost;
  std::vector<std::string> started;
  program_run::Frame tooltip, ghost;
  const auto [wx, wy] = race.wall;
  if (game.run.Ok()) {
    // The gate while no wall stands: red on every cell at the wall's place.
    started.push_back(w.Start(race.robotPanelItem, race.needsWallItem));
    const size_t first = w.readings.size();
    for (const Cell& c : std::vector<Cell>{{wx, wy}, {wx + 2, wy}, {wx - 2, wy}, {wx, wy + 2}, {wx, wy - 2}})
      w.OnCell(c, {300, 230}, nullptr);
    for (size_t i = first; i < w.readings.size(); ++i) tries += w.readings[i] + "\n";
    w.End();
    // The wall piece on its cell.
    started.push_back(w.Start(race.robotPanelItem, race.wallItem));
    place_ghost::Ghost g;
    const skirmish_window::Point at = w.OnCell(race.wall, {300, 230}, &g);
    if (at.x < 0 || !g.valid) game.run.Fail("the wall's cell");
    else w.Order(at, started.back());
    // Wall pieces stay in placement after an order.
    w.End();
    w.RobotFree();
  }
  // Every other item somewhere free, one at a time.
  Cell hub{-1, -1};
  for (int item = 0; item < race.itemCount && game.run.Ok(); ++item) {
    if (item == race.wallItem || item == race.needsWallItem) continue;
    started.push_back(w.Start(race.robotPanelItem, item));
    const size_t from = game.run.Log().size();
    if (w.OrderAnywhere(started.back(), race.wall) && item == race.hubItem) {
      const std::string log = game.run.Log();
      const size_t at = log.find("placement: order 137 for " + started.back() + " at cell (", from);
      if (at != std::string::npos)
        std::sscanf(log.c_str() + log.find("cell (", at), "cell (%d, %d)", &hub.first, &hub.second);
    }
    w.RobotFree();
  }
  xsession::Session& s = *game.session;
  skirmish_window::Point gateAt{-1, -1};
  if (game.run.Ok()) {
    // The wall stands: the pointer on the gate's item shows its tooltip.
    s.Click(placement_window::PanelItem(race.robotPanelItem).x, placement_window::PanelItem(race.robotPanelItem).y);
    const placement_window::Point item = placement_window::ListCell(race.needsWallItem);
    s.MoveTo(item.x, item.y);
    tooltip = placement_window::Settled(game, 0, 144, 640, 88, "the gate's tooltip",
                    [](const program_run::Frame& f) { return program_run::CountBright(f, 4, 148, 632, 76) > 800; });
    // Its ghost green at the wall's end, and a click there orders it.
    s.Click(item.x, item.y);
    game.Ask("ic_design", "ic_design: ", window_run::Has(": GateS,"), "the gate's placement");
    place_ghost::Ghost g;
    gateAt = w.OnCell({wx + 2, wy}, {300, 230}, &g);
    gateGhost = w.readings.empty() ? "" : w.readings.back();
    if (gateAt.x < 0) game.run.Fail("the gate's ghost at the wall");
    // The light the picture is kept in: the game's ticks up to here vary
    // with the machine's pace.
    game.Ask("timeofday 100\nic_camera", "ic_camera: ", window_run::Has("ic_camera: "), "the time of day", 30);
    ghost = placement_window::Settled(game, 200, 140, 160, 160, "the gate's ghost");
    if (game.run.Ok()) w.Order({gateAt.x, gateAt.y}, "GateS");
    w.RobotFree();
  }
  // The power cell from the plug-in list into a socket of the hub.
  if (game.run.Ok()) {
    started.push_back(w.Start(race.plugInPanelItem, race.cellItem));
    bool ordered = false;
    for (const Cell& c : std::vector<Cell>{{hub.first + 2, hub.second}, {hub.first - 2, hub.second}}) {
      place_ghost::Ghost g;
      const skirmish_window::Point at = w.OnCell(c, {300, 230}, &g);
      if (at.x >= 0 && g.valid) {
        ordered = w.Order(at, started.back());
        break;
      }
    }
    if (!ordered) game.run.Fail("the power cell in a socket");
    w.RobotFree();
    // Every building stands.
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // The list's cells start the race's designs in order.
  std::vector<std::string> expected{race.designs[size_t(race.needsWallItem)], race.designs[size_t(race.wallItem)]};
  for (int item = 0; item < race.itemCount; ++item)
    if (item != race.wallItem && item != race.needsWallItem) expected.push_back(race.designs[size_t(item)]);
  expected.push_back(race.designs.back());
  EXPECT_EQ(started, expected);
  ExpectEveryItemOrdered(race, log, false);
  // Tried while no wall stood, the gate was red on every cell and took no
  // order.
  EXPECT_NE(tries.find("not valid,"), std::string::npos) << tries;
  EXPECT_EQ(tries.find(", valid,"), std::string::npos) << tries;
  const size_t firstGate = log.find("placement: order 137 for GateS");
  ASSERT_NE(firstGate, std::string::npos) << log;
  // The click on the map beside the standing wall ordered the gate at the
  // wall's end, after every other building of the list.
  EXPECT_NE(log.find("placement: order 137 for GateS at cell (" + std::to_string(wx + 2) + ", " + std::to_string(wy) +
                     ")"),
            std::string::npos)
      << log.substr(firstGate, 400);
  EXPECT_NE(gateGhost.find("cell (" + std::to_string(wx + 2) + ", " + std::to_string(wy) + "), valid,"),
            std::string::npos)
      << gateGhost;
  EXPECT_NE(log.find("skirmish: player 1 (human) built 12 buildings"), std::string::npos) << log;
  // The pointer on the gate's item: its tooltip says where a gate goes.
  // Then its ghost stands green at the wall's end.
  ASSERT_EQ(tooltip.width, 640u);
  ASSERT_EQ(ghost.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(tooltip, "robot_lists_tooltip_frame.png");
    window_run::Save(ghost, "robot_lists_ghost_frame.png");
  }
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
  // The tooltip's band from a little above its first line of text (its
  // place follows the pointer's arrival by a few pixels).
  uint32_t text = 140;
  while (text < 200 && program_run::CountBright(tooltip, 4, int(text), 632, 1) < 20) ++text;
  kept_image::ExpectMatches(program_run::BoxDownscale(tooltip.bgra, tooltip.width, 0, text - 14, 640, 88, 64, 64), 64,
                            "robot_gate_tooltip.png", "tests/Main/golden/robot_gate_tooltip.png", 6.0, 20, true);
  // The ghost and the wall's end alone: the buildings beside them may still
  // be going up on a slower machine.
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(ghost.bgra, ghost.width, 230, 190, 100, 72, 50, 36), 50, 36,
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
