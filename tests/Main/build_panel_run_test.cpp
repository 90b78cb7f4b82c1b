// The demo in a real window driven through the build panel by real pointer
// clicks: the hall's item opens its units list and the queue strip, three
// clicks on the tank order three jobs and a click past the list's items
// none, and the frame shows the panel with the queue; the robot's buildings
// list is judged on the resources the click meets; the robot places a hall
// whose tanks, ordered by clicks, are produced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace build_panel_run_test {

using placement_window::ClickUntilShown;
using placement_window::ListCell;
using placement_window::PanelItem;
using placement_window::PanelShown;
using placement_window::Point;
using placement_window::RobotList;
using placement_window::Settled;
using program_run::Frame;

// The local player's own counts and halls from a "devstate" line.
struct OwnCounts {
  int units = -1, buildings = -1;
  std::string halls;
};
OwnCounts DevState(const std::string& line) {
  static const std::regex pattern("halls \\[([^\\]]*)\\], player \\d+ has units (\\d+) buildings (\\d+)");
  std::smatch m;
  if (!std::regex_search(line, m, pattern)) return {};
  return {std::stoi(m[2].str()), std::stoi(m[3].str()), m[1].str()};
}

// The jobs and orders of the hall on `cell` ("(58, 47)"), or of the first
// hall when `cell` is empty; -1 when the line names no such hall.
int HallWork(const std::string& halls, const std::string& cell = "") {
  static const std::regex hall("(\\(\\d+, \\d+\\)) jobs (\\d+) orders (\\d+)");
  for (auto it = std::sregex_iterator(halls.begin(), halls.end(), hall); it != std::sregex_iterator(); ++it)
    if (cell.empty() || (*it)[1].str() == cell) return std::stoi((*it)[2].str()) + std::stoi((*it)[3].str());
  return -1;
}

// The demo's answer to "devstate" that `ok` takes.
std::string State(demo_window::Demo& demo, const std::function<bool(const OwnCounts&)>& ok, const char* what,
                  double seconds = 120, const std::string& more = "") {
  return demo.Ask(more + "devstate", "devstate: ", [&](const std::string& line) { return ok(DevState(line)); }, what,
                  seconds);
}

TEST(BuildPanelRun, ThreeTanksOrderedByClicksShowInTheQueueStrip) {
  demo_window::Demo demo("build_panel_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The tanks take long to make, so the three jobs stay in the strip.
  Frame frame;
  std::string ordered, past;
  if (demo.Start("2:devcommands\n3:unittime 5000\n") && PanelShown(demo)) {
    // Panel item 3 is the hall (item 0 the plug-in buildings, item 1 the
    // build robot, item 2 the main building, greyed while the player has
    // none): its units list and the queue strip open above the panel.
    ClickUntilShown(demo, PanelItem(3), 520, 155, 120, 230, "the hall's units list");
    const int before = HallWork(DevState(State(demo, [](const OwnCounts& c) { return HallWork(c.halls) >= 0; },
                                               "the hall's jobs")).halls);
    // The tank is the units list's first item; a click on it waits for its
    // job (and a double click's time passes with that).
    for (int n = 1; n <= 3 && demo.run.Ok(); ++n) {
      demo.session->Click(ListCell(0).x, ListCell(0).y);
      ordered = State(demo, [&](const OwnCounts& c) { return HallWork(c.halls) == before + n; }, "a tank's job");
    }
    // A click past the list's items (eight) orders nothing.
    const Point empty = ListCell(11);
    demo.session->Click(empty.x, empty.y);
    demo.CursorAt(300, 300, window_run::Has(""), "the pointer off the lists");
    past = State(demo, [](const OwnCounts&) { return true; }, "the state after the click past the items");
    frame = Settled(demo, 460, 150, 180, 330, "the queue strip");
    EXPECT_EQ(HallWork(DevState(past).halls), HallWork(DevState(ordered).halls)) << past;
    EXPECT_EQ(HallWork(DevState(ordered).halls), before + 3) << ordered;
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "build_panel_queue_frame.png");
  // The strip, the units list and the panel at the bottom right.
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 460, 150, 180, 330, 72, 72), 72,
                            "build_panel_queue.png", "tests/Main/golden/build_panel_queue.png", 6.0, 20, true);
}

// The robot's buildings list is judged on the resources the player has when
// the click comes, also when the game's ticks ran back to back since the
// list's last frame: taken away, the hall's click is refused; given back, it
// starts the placement, and the ghost follows the pointer.
TEST(BuildPanelRun, AClickIsJudgedOnTheResourcesOfItsTick) {
  demo_window::Demo demo("build_panel_between_frames");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string refused, taken, ghost;
  if (demo.Start("2:devcommands\n") && PanelShown(demo)) {
    // Panel item 1 is the build robot; item 0 of its buildings list the hall.
    RobotList(demo);
    const Point hall = ListCell(0);
    demo.session->MoveTo(hall.x, hall.y);
    // Forty ticks back to back, then the stock taken away; the click comes
    // before the list has drawn a frame since.
    State(demo, [](const OwnCounts&) { return true; }, "the stock taken away", 120,
          "fastforward 40\nresources -1000000\n");
    demo.session->Click(hall.x, hall.y);
    refused = demo.Ask("ic_placement", "ic_placement: ", window_run::Has(""), "the refused click");
    State(demo, [](const OwnCounts&) { return true; }, "the stock given back", 120, "fastforward 40\nresources 5000\n");
    demo.session->Click(hall.x, hall.y);
    taken = demo.Ask("ic_placement", "ic_placement: ", window_run::HasNot("state 0,"), "the placement");
    const Point p = placement_window::PointerOnCell(demo, {58, 47}, {460, 150}, "the ghost on (58, 47)");
    if (p.x >= 0) ghost = placement_window::PlacementAt(demo, p.x, p.y, "the ghost's state");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(refused.find("state 0,"), std::string::npos) << refused;
  EXPECT_NE(taken.find("state 1,"), std::string::npos) << taken;
  EXPECT_NE(ghost.find("state 1, cell (58, 47), valid,"), std::string::npos) << ghost;
}

// The robot's buildings list orders a hall east of the base with a click on
// the ground; the robot builds the hall the demo orders it first, then
// drives there, the hall stands, the panel's second click on the halls'
// item shows it, three clicks on the tank queue three jobs in it and they
// leave it as three tanks more for the player.
TEST(BuildPanelRun, TheRobotPlacesAHallAndTheTanksOrderedByClicksAreProduced) {
  demo_window::Demo demo("build_panel_production_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Stock for the tanks and the hall, and a short build time for the hall.
  OwnCounts start, stands, queued, done;
  Frame frame;
  if (demo.Start("2:devcommands\n3:resources 5000\n4:buildingtime 20\n") && PanelShown(demo)) {
    start = DevState(State(demo, [](const OwnCounts& c) { return c.units >= 0; }, "the start"));
    // Item 1 of the panel is the build robot, item 0 of its buildings list
    // the hall, cell (58, 47) free ground east of the base.
    RobotList(demo);
    demo.session->Click(ListCell(0).x, ListCell(0).y);
    demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 1,"), "the hall's placement");
    const Point p = placement_window::PointerOnCell(demo, {58, 47}, {460, 150}, "the ghost on (58, 47)");
    if (p.x >= 0) {
      const std::string ghost = placement_window::PlacementAt(demo, p.x, p.y, "the ghost's state");
      EXPECT_NE(ghost.find("state 1, cell (58, 47), valid,"), std::string::npos) << ghost;
      demo.session->Click(p.x, p.y);
      demo.run.Step("the robot's order", [&] { return demo.run.Logged("placement: order 137 for HallN at cell (58, 47)"); },
                    120);
    }
    demo.session->MoveTo(300, 300);
    // The ticks back to back (twenty a round) until the hall stands: the
    // robot works 80 ticks at a site, at the demo's own hall first.
    stands = DevState(State(demo, [](const OwnCounts& c) { return HallWork(c.halls, "(58, 47)") == 0; },
                            "the new hall", 400, "fastforward 20\n"));
  }
  if (demo.run.Ok()) {
    // Panel item 3 is the halls (the level's, then this one): the second
    // click shows the new one; the tank is its units list's item 0.
    ClickUntilShown(demo, PanelItem(3), 520, 155, 120, 230, "the halls' units list");
    Settled(demo, 460, 150, 180, 330, "the first hall's list");
    demo.session->Click(PanelItem(3).x, PanelItem(3).y);
    Settled(demo, 460, 150, 180, 330, "the second hall's list");
    for (int n = 1; n <= 3 && demo.run.Ok(); ++n) {
      demo.session->Click(ListCell(0).x, ListCell(0).y);
      queued = DevState(State(demo, [&](const OwnCounts& c) { return HallWork(c.halls, "(58, 47)") == n; },
                              "a tank's job in the new hall"));
    }
    demo.CursorAt(300, 300, window_run::Has(""), "the pointer off the lists");
    frame = Settled(demo, 460, 150, 180, 330, "the new hall's queue");
    done = DevState(State(demo, [](const OwnCounts& c) { return HallWork(c.halls, "(58, 47)") == 0; },
                          "the tanks made", 400, "fastforward 20\n"));
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  net_pages::ExpectInOrder(log, {"placement: order 137 for HallN at cell (58, 47)"});
  // At the start the level's hall only; then the robot's hall stands; the
  // three tanks are its jobs; they are done.
  EXPECT_EQ(start.halls.find("(58, 47)"), std::string::npos) << start.halls;
  EXPECT_NE(stands.halls.find("(58, 47) jobs 0 orders 0"), std::string::npos) << stands.halls;
  EXPECT_NE(queued.halls.find("(58, 47) jobs 3 orders 0"), std::string::npos) << queued.halls;
  EXPECT_NE(done.halls.find("(58, 47) jobs 0 orders 0"), std::string::npos) << done.halls;
  // The level's hall made nothing meanwhile: the player has the three tanks
  // more.
  EXPECT_EQ(HallWork(queued.halls), 0) << queued.halls;
  EXPECT_EQ(HallWork(done.halls), 0) << done.halls;
  EXPECT_EQ(done.units - queued.units, 3) << queued.units << " " << done.units;

  // The panel with the new hall's queue of three tanks, its units list
  // and the panel (the halls' item at 2/2).
  ASSERT_EQ(frame.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "build_panel_new_hall_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 460, 150, 180, 330, 72, 72), 72,
                            "build_panel_new_hall_queue.png", "tests/Main/golden/build_panel_new_hall_queue.png", 6.0,
                            20, true);
}

}  // namespace build_panel_run_test
