// A skirmish on the demo level in a real window, played with the real
// pointer: the local player's build robot places every building of its
// race's buildings list near the start base, the South as the person's own
// player and the North through the local-player switch. The robot's button
// of the build panel and its list's cells are clicked, each ghost is moved
// by the pointer until it is green and set with a click there. Each race's
// power cell is placed last, from the build panel's list of plug-in
// buildings, into a socket of its power hub.
// The gate and the wall cannon need a wall of their own (the gate at a wall
// piece's end, the cannon on top of it), so they are placed at a wall once
// it stands; before, their ghost is red everywhere (and the gate's tooltip
// says why).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/place_ghost.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace robot_lists_run_test {

using Cell = std::pair<int, int>;

struct Race {
  const char* name;
  const char* localLine;  // the switch to the race's player, or empty
  Cell wall;              // where the first wall piece goes
  int wallItem, needsWallItem, itemCount;
  std::vector<const char*> designs;  // every item's record, in list order
  // Laser-wall posts stay in placement after an order (the next post would
  // join the last one): a right click ends theirs.
  std::vector<int> posts;
  // The power hub; the power cell, which plugs into a hub's socket, is
  // placed once the hub stands, from the panel's plug-in list (its item
  // there).
  int hubItem, cellItem;
  // Items after the first itemCount also placed (the plug-in buildings'
  // hosts between them are left out).
  std::vector<int> moreItems = {};
  // The build panel's robot and plug-in items (the South's come after its
  // orbital list).
  int robotPanelItem = 1, plugInPanelItem = 0;
};

const Race kSouth{"south", "", {205, 46}, 3, 4, 11,
                  {"HallS", "MineS", "PowerPlantS", "WallS", "GateS", "RefineryS", "LabS", "NestS", "GuardPostS",
                   "SiloS", "PowerHubS", "PowerCellS"},
                  {}, 10, 0, {}, 2, 1};
// The North is the computer player's side: its brain is switched off (it
// switches itself on some thoughts into the game, so the line repeats), so
// no order of its own fills a robot's two places, no robot of its making
// takes a click meant for the kit's robot and no attack of it ends the game
// with a box that holds it. The armour and cannon researches it is given
// put the armed laser-wall post on its list (item 21, on the list's last
// page); the foundation and the power storey before it (items 19 and 20)
// stay greyed without the tracks research.
const Race kNorth{"north",
                  "52:localplayer 2\n53,10,30:aioff\n62:addresearch ResArmourN\n63:addresearch ResCannonN\n",
                  {48, 222}, 5, 7, 15,
                  {"HallN", "AirfieldN", "MineN", "LaserPostN", "PowerPlantN", "WallN", "RefineryN", "WallCannonN",
                   "TeleporterN", "ArmedPostN", "LabN", "DepotN", "LaserPadN", "GuardPostN", "PowerHubN",
                   "ArmedLaserPostN", "PowerCellN"},
                  {3, 9, 21}, 14, 0, {21}};

// The game's pace in the window runs (ticks a second; 30 by default): the
// robot's walks and the probe's answers go faster.
constexpr const char* kGameSpeed = "125:gamespeed 100\n";

void ExpectEveryItemOrdered(const Race& race, const std::string& log) {
  program_run::ExpectNoErrorLines(log);
  for (const char* design : race.designs) {
    const std::string order = std::string("placement: order 137 for ") + design + " at cell (";
    const size_t at = log.find(order);
    ASSERT_NE(at, std::string::npos) << race.name << ": " << design << " never placed\n" << log;
    EXPECT_NE(log.find("by its requester", at), std::string::npos) << design;
  }
}

// A race played in the window with the real pointer: the robot's button
// of the build panel and its list's cells clicked, each ghost moved by the
// pointer and set with a left click. The robot takes an order once it has
// a free place for it again.
class Window {
 public:
  // Call before the game starts: the placement's readings go through a
  // console script of their own, run every loop tick (the skirmish's runs
  // every fifth and waits for two answers more), read from the log's end.
  explicit Window(skirmish_window::Skirmish& game) : game(game) {
    game.prepare = [this](const std::string& root) {
      this->root = root;
      placement = std::make_unique<net_pages::Gate>(root, "placement.con");
      std::ofstream(root + "/data/autoexec.con", std::ios::app) << placement->Lines(60, 1, 10000000);
      return true;
    };
  }

  // The placement's answer with the real pointer resting at (x, y): the
  // first one that gives the ghost moved from there ("" when none came).
  std::string PlacementAt(int x, int y) {
    if (!placement || !game.run.Ok()) return "";
    s().MoveTo(x, y);
    const std::string from = "from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    std::string line;
    placement->Open("ic_placement\n");
    game.run.Step("the ghost", [&] {
      // Whole lines only; a line cut by the program's write is read again.
      const std::string text = skirmish_window::LogFrom(root, seen);
      const size_t end = text.rfind('\n');
      if (end == std::string::npos) return false;
      for (size_t at = text.find("ic_placement: "); at != std::string::npos && at < end;
           at = text.find("ic_placement: ", at + 1)) {
        const std::string one = text.substr(at, text.find('\n', at) - at);
        if (one.find(from) != std::string::npos) line = one;
      }
      seen += end + 1;
      return !line.empty();
    }, 120);
    placement->Close();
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
    s().Click(placement_window::PanelItem(panelItem).x, placement_window::PanelItem(panelItem).y);
    s().Click(placement_window::ListCell(item).x, placement_window::ListCell(item).y);
    const std::string d = game.Ask("ic_design", "ic_design: ", window_run::HasNot(": none"), "a design's placement");
    const size_t at = d.find("ic_design: ");
    return at == std::string::npos ? "" : d.substr(at + 11, d.find(',', at) - at - 11);
  }
  // A right click on the view ends the placement.
  void End() {
    s().MoveTo(300, 200);
    s().Click(300, 200, 3);
    game.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the placement ended");
  }
  // A left click at `p` orders `design`; true once the order is logged.
  bool Order(skirmish_window::Point p, const std::string& design) {
    const size_t from = game.run.Log().size();
    s().Click(p.x, p.y);
    return game.run.Step("the order", [&] {
      return game.run.Log().find("placement: order 137 for " + design + " at cell (", from) != std::string::npos;
    }, 60);
  }
  // The pointer over the view's pixels in a spiral from (300, 230) until
  // the ghost is green on a cell more than six cells off `keep` each way
  // (the wall's end stays free for the gate) and more than five off each
  // of `planned` (sites ordered and maybe not begun yet), and a click
  // there: the design's order; its cell goes into `planned`.
  bool OrderAnywhere(const std::string& design, Cell keep, std::vector<Cell>* planned = nullptr) {
    for (int r = 0; r <= 8 && game.run.Ok(); ++r)
      for (int oy = -r; oy <= r && game.run.Ok(); ++oy)
        for (int ox = -r; ox <= r && game.run.Ok(); ++ox) {
          if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
          const int x = 300 + ox * 34, y = 230 + oy * 26;
          if (x < 40 || x > 500 || y < 40 || y > 380 || (x < 60 && y > 280)) continue;
          const std::string line = PlacementAt(x, y);
          const placement_window::Point c = placement_window::GhostCell(line);
          bool near = std::abs(c.x - keep.first) <= 6 && std::abs(c.y - keep.second) <= 6;
          for (const Cell& p : planned ? *planned : std::vector<Cell>{})
            near = near || (std::abs(c.x - p.first) <= 5 && std::abs(c.y - p.second) <= 5);
          if (line.find(", valid,") != std::string::npos && !near) {
            if (planned) planned->push_back({c.x, c.y});
            return Order({x, y}, design);
          }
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

  // The placement's readings with the ghost moved onto each cell, a line
  // each.
  std::string ReadingsOn(const std::vector<Cell>& cells) {
    const size_t first = readings.size();
    for (const Cell& c : cells) OnCell(c, {300, 230}, nullptr);
    std::string text;
    for (size_t i = first; i < readings.size(); ++i) text += readings[i] + "\n";
    return text;
  }
  // The race's first wall piece ordered on its cell (wall pieces stay in
  // placement after an order, so the placement is ended): its design.
  std::string OrderWall(const Race& race) {
    const std::string design = Start(race.robotPanelItem, race.wallItem);
    place_ghost::Ghost g;
    const skirmish_window::Point at = OnCell(race.wall, {300, 230}, &g);
    if (at.x < 0 || !g.valid) game.run.Fail("the wall's cell");
    else Order(at, design);
    End();
    return design;
  }
  // The race's power cell from the build panel's plug-in list into a
  // socket beside the hub's centre cell, either side: its design.
  std::string PlugIntoHub(const Race& race, Cell hub) {
    const std::string design = Start(race.plugInPanelItem, race.cellItem);
    bool done = false;
    for (const Cell& c : std::vector<Cell>{{hub.first + 2, hub.second}, {hub.first - 2, hub.second}}) {
      place_ghost::Ghost g;
      const skirmish_window::Point at = OnCell(c, {300, 230}, &g);
      if (at.x >= 0 && g.valid) {
        done = Order(at, design);
        break;
      }
    }
    if (!done) game.run.Fail("the power cell in a socket");
    RobotFree();
    return design;
  }

  xsession::Session& s() { return *game.session; }

  skirmish_window::Skirmish& game;
  std::unique_ptr<net_pages::Gate> placement;
  std::string root;
  size_t seen = 0;  // the log's bytes read for the placement's answers
  std::vector<std::string> readings;
};

TEST(RobotListsRun, TheSouthsRobotPlacesEveryBuildingOfItsListAndTheGateAtItsWall) {
  skirmish_window::Skirmish game("robot_lists_south");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Race& race = kSouth;
  // The message window keeps no rows: the console script's lines would
  // cover the view at times of their own.
  Window w(game);
  game.Start(std::string("120:MessageRowsMax 0\n120:resources 9000\n121:buildingtime 5\n") + kGameSpeed);
  std::string tries, gateGhost;
  std::vector<std::string> started;
  program_run::Frame tooltip, ghost;
  const auto [wx, wy] = race.wall;
  if (game.run.Ok()) {
    // The gate while no wall stands: red on every cell at the wall's place.
    started.push_back(w.Start(race.robotPanelItem, race.needsWallItem));
    tries += w.ReadingsOn({{wx, wy}, {wx + 2, wy}, {wx - 2, wy}, {wx, wy + 2}, {wx, wy - 2}});
    w.End();
    // The wall piece on its cell.
    started.push_back(w.OrderWall(race));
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
    // The view's light behind the tooltip's band is kept at a set time of
    // day as well.
    game.Ask("timeofday 100\nic_camera", "ic_camera: ", window_run::Has("ic_camera: "), "the time of day", 30);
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
    started.push_back(w.PlugIntoHub(race, hub));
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
  ExpectEveryItemOrdered(race, log);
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

// The cell the view's middle shows once the camera was moved to the
// North's base: between its robot and its wall, with room around.
const Cell kNorthView{45, 214};
// The minimap's box in the 640 x 480 window and the pixel that shows cell
// `c` of the demo's 256-cell level there (the map's y runs up: the South's
// base, at low y, shows at its bottom).
constexpr int kMapX = 532, kMapY = 24, kMapW = 104, kMapH = 86, kMapCells = 256;
skirmish_window::Point MapPixel(Cell c) {
  return {kMapX + c.first * kMapW / kMapCells, kMapY + kMapH - c.second * kMapH / kMapCells};
}

TEST(RobotListsRun, TheNorthsRobotPlacesEveryBuildingOfItsListAndTheCannonOnItsWall) {
  skirmish_window::Skirmish game("robot_lists_north");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Race& race = kNorth;
  Window w(game);
  game.Start(std::string("120:MessageRowsMax 0\n") + race.localLine + "123:resources 9000\n124:buildingtime 5\n" +
             kGameSpeed);
  xsession::Session& s = *game.session;
  std::string tries;
  std::vector<std::string> started;
  std::vector<Cell> planned;
  const auto [wx, wy] = race.wall;
  const std::vector<Cell> atWall{{wx, wy}, {wx + 2, wy}, {wx - 2, wy}, {wx, wy + 2}, {wx, wy - 2}};
  // The robot takes two orders at a time: after the second it is waited
  // for.
  int orders = 0;
  auto ordered = [&] {
    if (++orders % 2 == 0) w.RobotFree(), planned.clear();
  };
  if (game.run.Ok()) {
    // Right clicks on the minimap move the camera to the North's base: the
    // ghost of the first placement under the view's middle stands near
    // `kNorthView` after them.
    started.push_back(w.Start(race.robotPanelItem, race.needsWallItem));
    Cell aim = kNorthView;
    for (int i = 0; i < 4 && game.run.Ok(); ++i) {
      const placement_window::Point c = placement_window::GhostCell(w.PlacementAt(300, 230));
      if (std::abs(c.x - kNorthView.first) <= 4 && std::abs(c.y - kNorthView.second) <= 4) break;
      if (i == 3) game.run.Fail("the camera at the North's base");
      // The first click goes to the view's cell, the later ones by what
      // the last one missed.
      if (i > 0) aim = {aim.first + kNorthView.first - c.x, aim.second + kNorthView.second - c.y};
      const skirmish_window::Point m = MapPixel(aim);
      s.MoveTo(m.x, m.y);
      s.Click(m.x, m.y, 3);
      game.Ask("ic_design", "ic_design: ", window_run::Has("WallCannonN"), "the cannon's placement kept");
      // The camera glides there: the ghost's cell under the pointer still.
      std::string last;
      game.run.Step("the camera moved", [&] {
        const std::string now = w.PlacementAt(300, 230).substr(0, 40);
        const bool still = now == last;
        last = now;
        return still;
      }, 60);
    }
    // The cannon while no wall stands: red on every cell at the wall's
    // place.
    tries += w.ReadingsOn(atWall);
    w.End();
    // The wall piece on its cell.
    started.push_back(w.OrderWall(race));
    ordered();
  }
  // Every other item of the first page somewhere free; the laser-wall
  // posts stay in placement after an order (the next post would join the
  // last), so a right click ends theirs.
  Cell hub{-1, -1};
  for (int item = 0; item < race.itemCount && game.run.Ok(); ++item) {
    if (item == race.wallItem || item == race.needsWallItem) continue;
    started.push_back(w.Start(race.robotPanelItem, item));
    const size_t from = game.run.Log().size();
    if (w.OrderAnywhere(started.back(), race.wall, &planned) && item == race.hubItem) {
      const std::string log = game.run.Log();
      const size_t at = log.find("placement: order 137 for " + started.back() + " at cell (", from);
      if (at != std::string::npos)
        std::sscanf(log.c_str() + log.find("cell (", at), "cell (%d, %d)", &hub.first, &hub.second);
    }
    if (std::count(race.posts.begin(), race.posts.end(), item)) w.End();
    ordered();
  }
  // The wall stands: the cannon's ghost green on the wall's cell, and a
  // click there orders it.
  std::string cannonGhost;
  if (game.run.Ok()) {
    if (orders % 2) w.RobotFree(), ++orders;
    started.push_back(w.Start(race.robotPanelItem, race.needsWallItem));
    place_ghost::Ghost g;
    const skirmish_window::Point at = w.OnCell(race.wall, {300, 230}, &g);
    cannonGhost = w.readings.empty() ? "" : w.readings.back();
    if (at.x < 0 || !g.valid) game.run.Fail("the cannon's ghost on the wall");
    else w.Order(at, started.back());
    ordered();
  }
  // The armed laser-wall post, item 21: the list's forward button clicked
  // four times, a pause between two clicks so that they make no double
  // click. Each goes a row of three on until the last row shows, three
  // rows on: the post in the fifth row's first cell.
  constexpr int kLastPageFirst = 3 * 3;
  const menu_input::Box forward = menu_input::ControlBox(15596, 2230, 640, 480, "ingame.txt");
  for (int i = 0; i < 4 && game.run.Ok(); ++i) {
    s.MoveTo(forward.CentreX(), forward.CentreY());
    s.Click(forward.CentreX(), forward.CentreY());
    game.Pause({300, 100});
  }
  for (const int item : race.moreItems) {
    if (!game.run.Ok()) break;
    const placement_window::Point cell = placement_window::ListCell(item - kLastPageFirst);
    s.Click(cell.x, cell.y);
    const std::string d = game.Ask("ic_design", "ic_design: ", window_run::HasNot(": none"), "a design's placement");
    const size_t at = d.find("ic_design: ");
    started.push_back(at == std::string::npos ? "" : d.substr(at + 11, d.find(',', at) - at - 11));
    w.OrderAnywhere(started.back(), race.wall, &planned);
    w.End();
    ordered();
  }
  // The power cell from the plug-in list into a socket of the hub.
  if (game.run.Ok()) {
    started.push_back(w.PlugIntoHub(race, hub));
    if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(s.Grab(), "robot_lists_north_frame.png");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // The list's cells start the race's designs in order.
  std::vector<std::string> expected{race.designs[size_t(race.needsWallItem)], race.designs[size_t(race.wallItem)]};
  for (int item = 0; item < race.itemCount; ++item)
    if (item != race.wallItem && item != race.needsWallItem) expected.push_back(race.designs[size_t(item)]);
  expected.push_back(race.designs[size_t(race.needsWallItem)]);
  expected.insert(expected.end(), race.designs.end() - 2, race.designs.end());
  EXPECT_EQ(started, expected);
  ExpectEveryItemOrdered(race, log);
  // Tried while no wall stood, the cannon was red on every cell and took
  // no order.
  EXPECT_NE(tries.find("not valid,"), std::string::npos) << tries;
  EXPECT_EQ(tries.find(", valid,"), std::string::npos) << tries;
  const std::string onWall = "cell (" + std::to_string(wx) + ", " + std::to_string(wy) + ")";
  EXPECT_NE(cannonGhost.find(onWall + ", valid,"), std::string::npos) << cannonGhost;
  EXPECT_NE(log.find("placement: order 137 for WallCannonN at " + onWall), std::string::npos) << log;
  // Every building of the list stands, the power cell in a socket of the
  // hub.
  EXPECT_NE(log.find("skirmish: player 2 (computer) built 17 buildings"), std::string::npos) << log;
}

}  // namespace robot_lists_run_test
