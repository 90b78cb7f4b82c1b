// A skirmish of the South on the demo level in a real window, played with
// the real pointer and keys: the person's build robot raises a delivery
// station and a chrysalis from its list. The station's tank, ordered from
// its units list, waits inside until an exit bay from the plug-in list
// stands in the station's socket, then drives out through the bay's door.
// A harvester sent to the station with a click unloads there. The chrysalis,
// selected with a click, turns into a spire on the transformation key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/list_place.h"
#include "tests/support/place_ghost.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/view_steps.h"
#include "tests/support/window_run.h"

namespace station_and_chrysalis_run_test {

using program_run::Frame;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Models" / "chrysalis.std") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

// The build panel's and lists' cells and the placement from a list
// (list_place), the view's steps (view_steps); in the 640 x 480 window free
// ground.
using list_place::ListCell;
using list_place::PanelCell;
using list_place::Place;
using view_steps::FastUntil;
using view_steps::HoverAt;
using view_steps::kCentre;
using view_steps::PointAt;
using view_steps::ViewFrame;
constexpr Point kFree{250, 330};
// The cell of the kit's refinery on the demo level.
constexpr Point kRefinery{211, 35};

// The local player's unit count of a "devstate" line (-1 when none).
int UnitCount(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("player 1 has units (\\d+) ")) ? std::atoi(m[1].str().c_str()) : -1;
}

// The buildings announced as built.
size_t Announced(Skirmish& game) { return game.run.Count("announcer: translateTalkDescriptionBuildingComplete"); }

// The harvesters of a "devstate" line: cell, its deposit's cell, carried
// amount and whether it loads there each.
struct Harvester {
  int x, y, depositX, depositY, carried;
  bool loading;
};
std::vector<Harvester> Harvesters(const std::string& line) {
  std::vector<Harvester> out;
  const size_t at = line.find("harvesters [");
  if (at == std::string::npos) return out;
  const std::string list = line.substr(at, line.find(']', at) - at);
  const std::regex one(R"(\((\d+), (\d+)\) deposit \((-?\d+), (-?\d+)\) carried (\d+)( loading)?)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), one); it != std::sregex_iterator(); ++it)
    out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                   std::stoi((*it)[5]), (*it)[6].matched});
  return out;
}

TEST(StationAndChrysalisRun, TheStationsTankLeavesThroughItsBayAHarvesterUnloadsThereAndTheChrysalisBecomesASpire) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  Skirmish game("station_and_chrysalis");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The message window keeps no rows (they would cover the view's top
  // left at times of their own); buildings go up in a twentieth of their
  // time. The start's stock pays for everything.
  game.prepare = [](const std::string& root) {
    return bool(std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:MessageRowsMax 0\n");
  };
  game.Start("61:buildingtime 5\n");
  xsession::Session& s = *game.session;
  std::vector<std::string> states;
  std::string selectedChrysalis, harvesterCursor, spire;
  bool waited = false, unloaded = false;
  Frame bay, spireFrame;
  if (game.run.Ok()) {
    // The South's robot list (the panel's third item, after the orbital
    // list and the plug-ins) ends with the station (19) and the chrysalis
    // (20): two rows on, the fifth row's second and third cells.
    const size_t built = Announced(game);
    Place(game, 2, 2, 13, 200, 52, "StationS");
    Place(game, 2, 2, 14, 218, 46, "ChrysalisS");
    FastUntil(game, [&] { return Announced(game) >= built + 2; }, "the station and the chrysalis built");
    // The panel scrolled a row on by the wheel: the station's item (6) opens
    // its units list, whose first cell orders the tank. It is made, but no
    // exit lets it out: six hundred ticks on it has not come.
    const Point panel = PanelCell(0);
    s.MoveTo(panel.x, panel.y);
    s.Click(panel.x, panel.y, 5);
    game.Pause(kFree);
    const Point station = PanelCell(3), first = ListCell(0);
    s.Click(station.x, station.y);
    s.MoveTo(kFree.x, kFree.y);
    game.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the station's list");
    s.Click(first.x, first.y);
    states.push_back(game.Ask("devstate", "devstate: ", Has("halls [(200, 52) jobs 1"), "the tank ordered"));
    const size_t ordered = game.run.Count("devstate: ");
    FastUntil(game, [&] { return game.run.Count("devstate: ") >= ordered + 30; }, "six hundred ticks");
    waited = !game.run.Logged("production: design -1 made TankS");
    // The exit bay: the plug-in list's second item (after the power cell),
    // into the station's east socket. The tank drives out through it.
    const size_t before = Announced(game);
    s.MoveTo(panel.x, panel.y);
    s.Click(panel.x, panel.y, 4);
    game.Pause(kFree);
    Place(game, 1, 0, 1, 202, 52, "ExitBayS", "state 3,");
    FastUntil(game, [&] { return Announced(game) >= before + 1; }, "the exit bay built");
    FastUntil(game, [&] { return game.run.Logged(" from ExitBayS"); }, "the tank out");
    const size_t made = game.run.Count("devstate: ");
    FastUntil(game, [&] { return game.run.Count("devstate: ") >= made + 10; }, "the tank off the door");
    bay = ViewFrame(game, "202.5,52.5", 14, 119, "the tank at the bay");
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state with the tank out"));
    // The kit's harvester, selected with a click, is sent to the station by
    // a click on it (order 48) and unloads there. It drives between its
    // deposit and the kit's refinery: the view holds its way, and the click
    // aims at a point of it between them (at the deposit's crystals and at
    // the refinery's dock, which it stands in, the pointer would pick
    // those).
    // Its trips up to here fill the stores, more the slower the machine (at
    // full stores it waits at the refinery's dock with its load): a thousand
    // of each kind is taken out so that its loads have room.
    game.Ask("resources -1000\ndevstate", "devstate: ", Has("devstate: "), "room in the stores");
    const std::vector<Harvester> kit = Harvesters(states.back());
    if (kit.empty()) game.run.Fail("a harvester in the kit");
    const Point deposit = kit.empty() ? Point{0, 0} : Point{kit.front().depositX, kit.front().depositY};
    const std::string way = std::to_string((deposit.x + kRefinery.x) / 2) + ".5," +
                            std::to_string((deposit.y + kRefinery.y + 2) / 2) + ".5";
    const bool selected = view_steps::ClickMovingUnit(game, "HarvesterS", "0x402025 ", way, 8, [&](Point c) {
      return std::max(std::abs(c.x - deposit.x), std::abs(c.y - deposit.y)) >= 2 &&
             std::max(std::abs(c.x - kRefinery.x), std::abs(c.y - kRefinery.y)) >= 3;
    });
    if (!selected) game.run.Fail("the harvester selected");
    if (game.run.Ok()) {
      PointAt(game, "200.5,52.5", "the view on the station");
      const Point on = game.Find(kCentre, 40, 10, "order 48 ", "the station under the pointer");
      if (game.run.Ok()) {
        harvesterCursor = game.CursorAt(on, Has("order 48 "), "the unload order's cursor");
        s.Click(on.x, on.y);
      }
      s.MoveTo(kFree.x, kFree.y);
      auto near = [](const Harvester& c) { return std::abs(c.x - 200) <= 3 && std::abs(c.y - 54) <= 3; };
      bool loaded = false;
      game.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string& line) {
        for (const Harvester& c : Harvesters(line)) {
          if (near(c) && c.carried > 0) loaded = true;
          if (near(c) && c.carried == 0 && loaded) unloaded = true;
        }
        return unloaded;
      }, "the harvester unloaded at the station", 300);
    }
    // The chrysalis, selected with a click, turns into a spire on the
    // transformation key.
    PointAt(game, "218.5,46.5", "the view on the chrysalis");
    const Point pod = game.Find(kCentre, 40, 10, "object class 0x1025 of player", "the chrysalis under the pointer");
    if (game.run.Ok()) s.Click(pod.x, pod.y);
    selectedChrysalis = game.Ask("devselection", "devselection: ", Has("devselection: 0x1025 "), "the chrysalis selected");
    s.Key("v");
    const size_t transformed = game.run.Count("devstate: ");
    FastUntil(game, [&] { return game.run.Count("devstate: ") >= transformed + 15; }, "the transformation");
    spire = HoverAt(game, "218.5,46.5", "South spire", "the spire's label");
    spireFrame = ViewFrame(game, "218.5,46.5", 8, 120, "the spire");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  for (const char* design : {"StationS", "ChrysalisS", "ExitBayS"})
    EXPECT_NE(log.find(std::string("placement: order 137 for ") + design + " at cell ("), std::string::npos)
        << design << " never placed";
  // The station's tank waited for an exit and then left through the bay.
  EXPECT_TRUE(waited);
  EXPECT_NE(log.find("production: design -1 made TankS with DemoCannon from ExitBayS"), std::string::npos);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(UnitCount(states[1]), UnitCount(states[0]) + 1) << states[0] << "\n" << states[1];
  // The station counts as a refinery: the harvester's order there is the
  // unload order, and it unloaded there.
  EXPECT_NE(harvesterCursor.find("object class 0x1025 "), std::string::npos) << harvesterCursor;
  EXPECT_TRUE(unloaded);
  // The chrysalis is one spire now, with its cannon.
  EXPECT_NE(selectedChrysalis, "");
  EXPECT_NE(spire.find("South spire"), std::string::npos) << spire;
  ASSERT_EQ(bay.width, 640u);
  ASSERT_EQ(spireFrame.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(bay, "station_bay_tank_frame.png");
    window_run::Save(spireFrame, "chrysalis_spire_frame.png");
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(bay.bgra, bay.width, 100, 100, 300, 300, 75, 75), 75,
                            "station_bay_tank.png", "tests/Main/golden/station_bay_tank.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(spireFrame.bgra, spireFrame.width, 170, 90, 300, 300, 75, 75),
                            75, "chrysalis_spire.png", "tests/Main/golden/chrysalis_spire.png", 6.0, 20, true);
}

}  // namespace station_and_chrysalis_run_test
