// The demo in a real window on an X server (Xvfb): the North is bound to
// supply areas (race flag 0x80) and its marker record names rings for the
// areas' outline and the ghost's own area (marker kinds 14 and 15): the
// person picks the production hall from the build robot's list, which needs
// a supply area. Over the base, inside the power plant's area, the cursor
// is the plain placement cursor; after a right click on the minimap moves
// the camera far off and the hall is picked again, the cursor carries image
// 52 (outside the areas). A power plant the player gains under the ghost
// while it is out (the mission makes one) adds its ring at once and the
// cursor there is plain again; when the plant is lost (the mission
// destroys it) its ring goes and the cursor is outside again. The ghost in
// the gained plant's ring is kept as a small picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace supply_area_window_run_test {

using placement_window::Point;
using program_run::Frame;

// "missiontext N": N = x * 1000 + y makes a power plant of the first player
// at cell (x, y), 0 destroys it; each once.
const char* const kMission = R"(owner world;
int made;
unit[] plant;

state Run { return 1; }

event 15 Text(int value) {
  if (value > 0 && made == 0) {
    plant.Create(1);
    plant.SetAt(0, owner.GetPlayer(0).CreateObject("PowerPlantN", value / 1000, value % 1000, 0, 0));
    made = 1;
  } else if (value == 0 && made == 1) {
    unit p = plant[0];
    p.KillObject();
    made = 2;
  }
  return 0;
}
)";

struct Areas {
  int outline = -1, follow = -1, image = -1;
  Point ghost{-1, -1};
};

Areas Read(const std::string& line) {
  Areas a;
  const size_t at = line.find("ic_areas: ");
  unsigned cursor = 0;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "ic_areas: %d outline rings, %d follow, cursor 0x%x (image %d), ghost at (%d, %d)",
                  &a.outline, &a.follow, &cursor, &a.image, &a.ghost.x, &a.ghost.y) != 6)
    return Areas{};
  return a;
}

TEST(SupplyAreaWindowRun, TheCursorMarksPlacesOutsideTheAreasAndTheRingsFollowPlantsGainedAndLost) {
  demo_window::Demo demo("supply_area_window_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.MissionSource(kMission));
  // The areas with the real pointer resting at (x, y).
  auto areasAt = [&](int x, int y, const std::function<bool(const Areas&)>& ok, const char* what) {
    placement_window::PlacementAt(demo, x, y, what);
    return Read(demo.Ask("ic_areas", "ic_areas: ", [&](const std::string& line) { return ok(Read(line)); }, what));
  };
  // The hall from the robot's list, clicked again while no ghost came (a
  // click while the list was being rebuilt is missed).
  auto hallGhost = [&] {
    placement_window::RobotList(demo);
    const Point hall = placement_window::ListCell(0);
    for (int i = 0; i < 6 && demo.run.Ok(); ++i) {
      demo.session->Click(hall.x, hall.y);
      if (!demo.Peek("ic_placement", "ic_placement: ", window_run::Has("state 1,"), 10).empty()) return;
    }
    demo.run.Fail("the hall's ghost");
  };
  Areas base, far, gained, lost;
  Frame ring;
  const int px = 300, py = 250;
  // The mission gives no stock: the dev commands give enough for a hall.
  if (demo.Start("20:devcommands\n30:resources 9000\n")) {
    hallGhost();
    base = areasAt(px, py, [](const Areas& a) { return a.outline >= 1; }, "the ghost over the base");
    // A right click in the view puts the ghost away, one on the minimap's
    // top middle moves the camera far from the base's plant.
    demo.session->Click(px, py, 3);
    demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 0,"), "the ghost put away");
    const Frame before = demo.session->Grab();
    demo.session->Click(533 + 42, 25 + 8, 3);
    demo.session->MoveTo(320, 300);
    demo_window::Changed(demo, before, 40, 120, 440, 260, 12.0, "the camera moved");
    hallGhost();
    far = areasAt(px, py, [](const Areas& a) { return a.image == 52; }, "the ghost far off");
    // A plant gained at the ghost's cell.
    const std::string make = "missiontext " + std::to_string(far.ghost.x * 1000 + far.ghost.y) + "\nic_areas";
    const int outline = far.outline;
    demo.Ask(make, "ic_areas: ", [&](const std::string& line) { return Read(line).outline > outline; }, "the gained ring");
    gained = areasAt(px + 3, py, [&](const Areas& a) { return a.outline > outline && a.image == 0; }, "inside the gained area");
    demo.session->MoveTo(px, py);
    ring = placement_window::Settled(demo, 40, 120, 440, 280, "the gained ring drawn");
    // The plant lost.
    demo.Ask("missiontext 0\nic_areas", "ic_areas: ", [&](const std::string& line) { return Read(line).outline == outline; },
             "the lost ring");
    lost = areasAt(px - 3, py, [&](const Areas& a) { return a.image == 52; }, "outside once the plant is lost");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // Over the base: the plain cursor (10 valid, 8 not) without image 52.
  EXPECT_EQ(base.image, 0);
  // The hall supplies no area of its own: no ring follows its ghost.
  EXPECT_EQ(base.follow, 0);
  EXPECT_EQ(far.image, 52);
  EXPECT_EQ(gained.outline, far.outline + 1);
  EXPECT_EQ(gained.image, 0);
  EXPECT_EQ(lost.outline, far.outline);
  EXPECT_EQ(lost.image, 52);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(ring, "supply_area_frame.png");
  // The view about the ghost: the plant, the red ghost over it and the arc
  // of the plant's ring on the ground.
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(ring.bgra, 640, 40, 120, 440, 280, 110, 70), 110, 70,
                                "supply_area_ring.png", "tests/Main/golden/supply_area_ring.png", 8.0, 20, true);
}

}  // namespace supply_area_window_run_test
