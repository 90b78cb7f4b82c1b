// Skirmishes on the demo level in a real window, played with the real
// pointer, where the person's build robot raises the buildings the races'
// lists end with, and each works. The South: a power mast powers the garage
// beside it; the garage's tank, ordered from its units list, drives out
// through the garage's own door; a barrier stands alone; the bomb pit
// builds a crawler bomb from its weapons list, its queue's ready bomb is
// put down with a click on the map and blows up there. The North (through
// the local-player switch): a power booster from the plug-in list goes into
// a power hub's socket and raises the hub's output by half.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/list_place.h"
#include "tests/support/net_pages.h"
#include "tests/support/place_ghost.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/view_steps.h"
#include "tests/support/window_run.h"

namespace power_and_launch_buildings_run_test {

using program_run::Frame;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Models" / "crawler.std") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

// The build panel's and lists' cells and the placement from a list
// (list_place), the view's steps (view_steps); in the 640 x 480 window the
// pit's queue strip's first cell and free ground.
using list_place::ListCell;
using list_place::PanelCell;
using list_place::Place;
using list_place::View;
using view_steps::FastUntil;
using view_steps::HoverAt;
using view_steps::kCentre;
using view_steps::ViewFrame;
constexpr Point kQueueCell{500, 205}, kFree{250, 330};

// The first hover label after `from` that names `name`, up to its object
// class.
std::string LabelAfter(const std::string& log, size_t from, const std::string& name) {
  const size_t at = log.find("ic_hover: \"" + name + "\n", from);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find("object class", at) - at);
}

// The local player's unit count of a "devstate" line (-1 when none).
int UnitCount(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("player 1 has units (\\d+) ")) ? std::atoi(m[1].str().c_str()) : -1;
}

// The message window keeps no rows: the console script's lines would
// cover the view's top left at times of their own.
void Quiet(Skirmish& game) {
  game.prepare = [](const std::string& root) {
    return bool(std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:MessageRowsMax 0\n");
  };
}

// The local player's building count of a "devstate" line (-1 when none).
int Buildings(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(R"(player \d+ has units \d+ buildings (\d+))")) ? std::stoi(m[1].str())
                                                                                               : -1;
}

// The buildings announced as built (a barrier as a wall piece).
size_t Announced(Skirmish& game) {
  return game.run.Count("announcer: translateTalkDescriptionBuildingComplete") +
         game.run.Count("announcer: translateTalkDescriptionWall0Complete");
}

TEST(PowerAndLaunchBuildingsRun, TheSouthsMastPowersItsGarageWhoseTankDrivesOutAndItsPitPutsABombDownAtAClick) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  Skirmish game("power_and_launch_south");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Buildings go up in a twentieth of their time.
  Quiet(game);
  game.Start("60:resources 9000\n61:buildingtime 5\n");
  xsession::Session& s = *game.session;
  std::vector<std::string> states;
  Frame garage, bomb;
  size_t click = std::string::npos;
  if (game.run.Ok()) {
    // The South's robot item is the panel's third, after the orbital list
    // and the plug-ins. Its list ends with the mast (15), the barrier (16),
    // the bomb pit (17) and the garage (18): two rows on, the fourth row
    // holds the first three and the fifth the garage. The mast and the
    // garage go up first (the game run fast while they do), then the
    // barrier and the pit.
    const size_t built = Announced(game);
    Place(game, 2, 2, 9, 206, 46, "PowerMastS");
    Place(game, 2, 2, 12, 200, 52, "GarageS");
    FastUntil(game, [&] { return Announced(game) >= built + 2; }, "the mast and the garage built");
    Place(game, 2, 2, 10, 218, 46, "BarrierS");
    Place(game, 2, 2, 11, 212, 52, "BombPitS");
    FastUntil(game, [&] { return Announced(game) >= built + 4; }, "the barrier and the pit built");
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state before the orders"));
    // The mast's label: its power and how much of it the garage takes; the
    // barrier's label.
    HoverAt(game, "206.5,46.5", "South power mast", "the mast's label");
    HoverAt(game, "218.5,46.5", "South barrier", "the barrier's label");
    // The panel scrolled a row on by the wheel: the pit's item (8, after
    // the halls' items, the delivery station's greyed one among them) opens
    // its weapons list, whose first cell orders the crawler bomb; the
    // garage's item (5) opens its units list, whose first cell orders the
    // tank.
    const Point panel = PanelCell(0);
    s.MoveTo(panel.x, panel.y);
    s.Click(panel.x, panel.y, 5);
    game.Pause(kFree);
    for (const int item : {5, 2}) {
      const Point p = PanelCell(item), first = ListCell(0);
      s.Click(p.x, p.y);
      s.MoveTo(kFree.x, kFree.y);
      game.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the list open");
      s.Click(first.x, first.y);
    }
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state after the orders"));
    // The tank has come out of the garage and driven on: a wide view of
    // both, the pointer off the map (no label).
    FastUntil(game, [&] { return game.run.Logged("production: design -1 made TankS"); }, "the tank made");
    const size_t made = game.run.Count("devstate: ");
    FastUntil(game, [&] { return game.run.Count("devstate: ") >= made + 20; }, "the tank out");
    garage = ViewFrame(game, "200.5,54.5", 16, 119, "the tank at the garage");
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state with the tank out"));
    // The pit's queue shows the ready bomb: a click on it, then on the map
    // twelve cells beyond the pit (+y), puts it down there.
    const Point pit = PanelCell(5);
    s.Click(pit.x, pit.y);
    s.MoveTo(kFree.x, kFree.y);
    game.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the pit's queue");
    s.Click(kQueueCell.x, kQueueCell.y);
    game.Ask(View("212.5,64.5", 3) + "\nic_camera", "ic_camera: ", Has("ic_camera: "), "the view beyond the pit", 30);
    click = game.run.Log().size();
    s.Click(kCentre.x, kCentre.y);
    states.push_back(game.Ask("devstate", "devstate: ",
                              [&](const std::string& l) { return UnitCount(l) == UnitCount(states.back()) + 1; },
                              "the bomb put down"));
    HoverAt(game, "212.5,64.5", "South crawler bomb", "the bomb's label");
    bomb = ViewFrame(game, "212.5,58.5", 28, 120, "the bomb beyond the pit");
    // It blows up 600 ticks after it landed: the game is sped up until the
    // player's units are one fewer (on a loaded machine the answers come
    // fewer ticks apart).
    const int withBomb = UnitCount(states.back());
    game.Ask("fastforward 20\ndevstate", "devstate: ",
             [&](const std::string& l) { return UnitCount(l) == withBomb - 1; }, "the bomb's time", 300);
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state once it blew up"));
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  for (const char* design : {"PowerMastS", "GarageS", "BarrierS", "BombPitS"})
    EXPECT_NE(log.find(std::string("placement: order 137 for ") + design + " at cell ("), std::string::npos)
        << design << " never placed";

  // The mast is a power source of its own: its 60 feed the garage's 50.
  const std::string mast = LabelAfter(log, 0, "South power mast");
  EXPECT_NE(mast.find("Power 50 of 60"), std::string::npos) << mast;
  EXPECT_NE(LabelAfter(log, 0, "South barrier").find("Hit points 1200/1200"), std::string::npos);

  // The garage made the tank, which drove out through its door.
  EXPECT_NE(log.find("production: design -1 made TankS"), std::string::npos);
  // The tank at the garage's door; the bomb twelve cells from the pit (a
  // wider view).
  ASSERT_EQ(garage.width, 640u);
  ASSERT_EQ(bomb.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(garage, "garage_tank_out_frame.png");
    window_run::Save(bomb, "bomb_pit_crawler_frame.png");
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(garage.bgra, garage.width, 100, 230, 240, 240, 80, 80), 80,
                            "garage_tank_out.png", "tests/Main/golden/garage_tank_out.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(bomb.bgra, bomb.width, 170, 100, 300, 300, 75, 75), 75,
                            "bomb_pit_crawler.png", "tests/Main/golden/bomb_pit_crawler.png", 6.0, 20, true);

  // The bomb is put down where the click went and later blows up: the
  // player's units go up by one and down again.
  ASSERT_NE(click, std::string::npos);
  EXPECT_NE(LabelAfter(log, click, "South crawler bomb"), "") << log.substr(click);
  // The states before the orders, after them, after the tank came out,
  // after the bomb was put down and once it blew up.
  ASSERT_EQ(states.size(), 5u);
  std::vector<int> units;
  for (const std::string& state : states) units.push_back(UnitCount(state));
  EXPECT_EQ(units[1] + 1, units[2]) << states[1] << "\n" << states[2];
  EXPECT_EQ(units[2] + 1, units[3]) << states[2] << "\n" << states[3];
  EXPECT_EQ(units[3] - 1, units[4]) << states[3] << "\n" << states[4];
}

TEST(PowerAndLaunchBuildingsRun, TheNorthsBoosterInAHubsSocketRaisesTheHubsOutputByHalf) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  Skirmish game("power_and_launch_north");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The North is the computer player's side (its brain is off). The
  // switch to it is given from the game's first loop ticks (a script run
  // every loop tick until the first frame is drawn), before the start kit
  // comes and the build panel is made again for it. The robot puts up a
  // power hub (its list's item 14, the fifth row's last cell); the booster
  // (the plug-in list's item 1, after the power cell) goes into its east
  // socket.
  std::unique_ptr<net_pages::Gate> early;
  std::thread closer;
  std::atomic<bool> done{false};
  game.prepare = [&](const std::string& root) {
    early = std::make_unique<net_pages::Gate>(root, "early.con");
    early->Open("localplayer 2\n");
    closer = std::thread([&, root] {
      while (!done && skirmish_window::LogFrom(root, 0).find("First game frame") == std::string::npos)
        xsession::Sleep(20);
      early->Close();
    });
    return bool(std::ofstream(root + "/data/autoexec.con", std::ios::app)
                << "1:MessageRowsMax 0\n" << early->Lines(20, 1, 100000000));
  };
  game.Start("121:resources 9000\n122:buildingtime 5\n");
  done = true;
  if (closer.joinable()) closer.join();
  if (game.run.Ok()) {
    const int built = Buildings(game.Ask("devstate", "devstate: ", Has("devstate: "), "the North's buildings"));
    Place(game, 1, 0, 14, 39, 226, "PowerHubN");
    game.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string& l) { return Buildings(l) > built; },
             "the hub built", 300);
    HoverAt(game, "39.5,226.5", "North power hub", "the hub's label");
    Place(game, 0, 0, 1, 41, 226, "BoosterN", "state 3,");
    // Six hundred ticks on, the booster stands in its socket.
    const size_t placed = game.run.Count("devstate: ");
    FastUntil(game, [&] { return game.run.Count("devstate: ") >= placed + 30; }, "the booster built");
    HoverAt(game, "39.5,226.5", "North power hub", "the hub's label again");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t booster = log.find("placement: order 137 for BoosterN at cell (41, 226) by its requester");
  ASSERT_NE(booster, std::string::npos);
  const std::string before = LabelAfter(log, 0, "North power hub");
  EXPECT_LT(log.find("ic_hover: \"North power hub"), booster);
  EXPECT_NE(before.find("Power 0 of 60"), std::string::npos) << before;
  const std::string after = LabelAfter(log, booster, "North power hub");
  EXPECT_NE(after.find("Power 0 of 90"), std::string::npos) << after;
}

}  // namespace power_and_launch_buildings_run_test
