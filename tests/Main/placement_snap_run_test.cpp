// The demo in a real window with three more North buildings written into
// the run's parameters and models: a power plant with a plug slot on its
// east side, a one-cell plug building that fits it, and a wall of six
// pieces. Each is taken from the robot's buildings list and moved with the
// real pointer: the plug's slot is marked and its ghost snaps into it; a
// wall piece beside another turns to it; a wall cannon pointed at a wall
// piece stands on it and the turn key moves it to another side. Then a
// teleporter selected with a click marks the cell under the pointer that it
// refuses to send its tank to. The slot and cell markers are the demo
// races' models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace placement_snap_run_test {

using placement_window::ListCell;
using placement_window::Point;
using placement_window::PointerOnCell;
using program_run::Frame;
using demo_parameters::RecordValues;

// A copy of a record with its own model and, when given, its ability flags.
std::string Record(const std::string& name, const std::vector<std::string>& values, const char* model,
                   const char* flags) {
  std::map<size_t, std::string> set{{1, std::string("str \"") + model + "\""}};
  if (flags) set[68] = std::string("int ") + flags;
  return demo_parameters::Record(name, values, set);
}

// The demo parameters with the slotted plant, the plug and a wall cannon
// whose model shows its direction (a table each) and the six wall pieces
// (one table) before the research block. The slot and cursor-cell markers
// are the demo races' own.
std::string TestParameters() {
  const std::vector<std::string> lines = demo_parameters::Lines();
  const std::vector<std::string> plant = RecordValues(lines, "PowerPlantN"), wall = RecordValues(lines, "WallN"),
                                 cannon = RecordValues(lines, "WallCannonN");
  if (plant.size() <= 68 || wall.size() <= 68 || cannon.size() <= 68) return "";
  std::string added = "table 1 0\n" + Record("SlotPlantN", plant, "slotplant.std", nullptr) + "table 1 0\n" +
                      Record("PlugN", plant, "plug.std", "0x4") + "table 1 0\n" +
                      Record("SideCannonN", cannon, "sidecannon.std", nullptr) + "table 1 0\n";
  for (int i = 0; i < 6; ++i) added += Record("Wall6N_" + std::to_string(i), wall, "wall.std", nullptr);
  return demo_parameters::WithBeforeResearch(lines, added);
}

// Strongly green pixels inside a rectangle (the view tints markers green).
int GreenCount(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom && y < int(f.height); ++y)
    for (int x = left; x < right && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[1] > 150 && p[1] > p[2] + 60 && p[1] > p[0] + 60;
    }
  return n;
}

// The plant's slot on its west edge (its plug cell is the one west of the
// plant), the plug's mount point on its east edge.
const char kSlotPlant[] =
    "name slotplant\n"
    "material wall sidecolor_bump.efx\ncolour wall 0.62 0.6 0.55\n"
    "material paint sidecolor_bump.efx\ncolour paint 0.55 0.55 0.5 0.85\n"
    "mesh wall 0\nblock -34 -34 0 34 34 6\nmesh paint 0\nblock -30 -30 6 30 30 22\n"
    "locator BSLOT1 -35 0 6\nlocator HIT 0 0 22\nbox -34 -34 0 34 34 22\n";
const char kPlug[] =
    "name plug\n"
    "material paint sidecolor_bump.efx\ncolour paint 0.3 0.3 0.7 0.85\n"
    "mesh paint 0\nblock -10 -6 0 10 6 16\nblock 10 -2 4 12 2 8\n"
    "locator BPLUG 11 0 6\nlocator HIT 0 0 16\nbox -10 -10 0 10 10 16\n";
// A wall cannon with a long barrel along +y.
const char kSideCannon[] =
    "name sidecannon\n"
    "material paint sidecolor_bump.efx\ncolour paint 0.5 0.5 0.5 0.85\n"
    "mesh paint 0\nblock -5 -5 0 5 5 6\nblock -2 0 2 2 22 5\n"
    "locator HIT 0 0 6\nbox -5 -5 0 5 5 6\n";

// The cells of the list that `open` shows whose placements start the
// designs `names`, found at the list's end (its scroll button given until
// the list stays alike): each cell is clicked, the placement tells its
// design and a right click on the view ends it. -1 for a name not found
// (the run has failed then).
std::map<std::string, int> DesignCells(demo_window::Demo& demo, const std::function<bool()>& open,
                                       const std::vector<std::string>& names) {
  std::map<std::string, int> cells;
  for (const std::string& n : names) cells[n] = -1;
  if (!open()) return cells;
  xsession::Session& s = *demo.session;
  const menu_input::Box forward = menu_input::ControlBox(15596, 2230, 640, 480, "ingame.txt");
  for (int i = 0; i < 8 && demo.run.Ok(); ++i) {
    const Frame before = placement_window::Settled(demo, 520, 170, 120, 200, "the list still");
    s.Click(forward.CentreX(), forward.CentreY());
    bool moved = false;
    xsession::WaitFor([&] { return moved = program_run::BoxDifference(before, s.Grab(), 520, 170, 120, 200, 2) > 4.0; },
                      5);
    if (!moved) break;
  }
  size_t found = 0;
  for (int cell = 14; cell >= 0 && found < names.size() && demo.run.Ok(); --cell) {
    s.Click(ListCell(cell).x, ListCell(cell).y);
    const std::string design = demo.Ask("ic_design", "ic_design: ", window_run::Has(""), "a cell's design");
    for (auto& [name, at] : cells)
      if (at < 0 && design.find(": " + name + ",") != std::string::npos) at = cell, ++found;
    s.MoveTo(200, 200);
    s.Click(200, 200, 3);
    demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the placement ended");
  }
  if (found < names.size()) demo.run.Fail("the designs' cells");
  return cells;
}

// The cannon's part of the frame: the ghost on its wall piece and the wall
// around it, left of the units list.
constexpr int kCannonLeft = 437, kCannonTop = 88, kCannonWidth = 48, kCannonHeight = 36;
// The frame once no hover label is up and the cannon's part stayed alike.
Frame Unlabelled(demo_window::Demo& demo, const char* what) {
  demo.Ask("ic_hover", "ic_hover: ", window_run::Has("ic_hover: no label"), what);
  return placement_window::Settled(demo, kCannonLeft, kCannonTop, kCannonWidth, kCannonHeight, what);
}

// A pixel near `from` (in rings of 3 pixels) where the placement's ghost
// stands on `cell` and no object lies under the pointer; {-1, -1} when none
// is (the run has failed then).
Point BarePixel(demo_window::Demo& demo, Point cell, Point from, const char* what) {
  for (int r = 0; r <= 30 && demo.run.Ok(); r += 3)
    for (int oy = -r; oy <= r && demo.run.Ok(); oy += 3)
      for (int ox = -r; ox <= r && demo.run.Ok(); ox += 3) {
        if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
        const Point p{from.x + ox, from.y + oy};
        demo.session->MoveTo(p.x, p.y);
        const std::string pixel = "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
        // The ghost's cell and what lies under the pointer, read in one tick.
        const std::string under =
            demo.Ask("ic_placement\nic_cursor", "ic_cursor: ", window_run::Has(" at " + pixel), what);
        const std::string ghost = window_run::LastLine(demo.run.Log(), "ic_placement: ");
        const Point at = placement_window::GhostCell(ghost);
        if (ghost.find("from " + pixel) != std::string::npos && at.x == cell.x && at.y == cell.y &&
            under.find("object class 0x0 ") != std::string::npos)
          return p;
      }
  demo.run.Fail(what);
  return Point{-1, -1};
}

// The direction an "ic_placement" answer gives (-1 when none).
int Turned(const std::string& line) {
  const size_t at = line.find("turned ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 7);
}

TEST(PlacementSnapRun, PlugSlotsWallPiecesAndWallCannonsSnapAndTurn) {
  demo_window::Demo demo("placement_snap_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = demo.Root();
  ASSERT_FALSE(root.empty());
  const std::string parameters = TestParameters();
  ASSERT_FALSE(parameters.empty());
  ztest::WriteTextFile("placement_snap_par.txt", parameters);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/placement_snap_par.txt " +
                                 root + "/data/Parameters/Zendar4410.par"));
  for (const auto& [name, text] : {std::pair{"slotplant", kSlotPlant}, std::pair{"plug", kPlug},
                                   std::pair{"sidecannon", kSideCannon}}) {
    ztest::WriteTextFile(std::string(name) + ".txt", text);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("model") + " build " + ztest::TempDir() + "/" + name + ".txt " +
                                   root + "/data/Models"));
  }
  // East of the north base: the slotted plant at (58, 47), its slot at
  // (56, 47), and a second one at (58, 43) while the plug is placed; a wall
  // piece at (59, 50) with the ghost of the next at (58, 50); a corner piece
  // at (59, 49) for the cannon, free on all sides; a teleporter at (56, 51)
  // with a tank on its pad. Then the teleporter is clicked (at 396, 110)
  // and the pointer jumps to (440, 220), free ground the tank may be sent
  // to, to (460, 150), a place it may not be sent to (the plant stands
  // there), and back onto the teleporter. The marker stands on the cell the
  // pointer is over in that same frame, not the one it left (under the
  // teleporter). The device cursor leaves the frames uncovered. The second
  // plant comes from a console script of its own that runs once a second,
  // emptied as soon as it ran.
  net_pages::Gate once(root, "once.con");
  const std::string lines = "2:devcommands\n3:resources 5000\n4:view_hardwarecursor 1\n"
                            "8:createobject SlotPlantN 58 47 0 0\n"
                            "9:createobject Wall6N_0 59 50 0 0\n"
                            "10:createobject Wall6N_3 59 49 0 0\n"
                            "11:createobject TeleporterN 56 51 0 0\n"
                            "12:createobject TankN 56 52 0 0\n" +
                            once.Lines(20, 30, 1000000);
  std::string plugAlone, plugBeside, plugBack, wall, cannon, rotated, selection, toFree, toPlant, toTeleporter;
  Frame frames[5];
  // The mission's tank stays where it starts, unselected.
  if (demo.Mission({{"PICK_TICK", "1000000"}}) && demo.Start(lines) && placement_window::PanelShown(demo)) {
    xsession::Session& s = *demo.session;
    // The plug, the wall piece and the cannon are items of the robot's
    // buildings list.
    const std::map<std::string, int> robots =
        DesignCells(demo, [&] { return placement_window::RobotList(demo); }, {"PlugN", "Wall6N_0", "SideCannonN"});
    const std::map<std::string, int>& plugs = robots;
    Point at{445, 157};
    if (demo.run.Ok()) {
      s.Click(ListCell(plugs.at("PlugN")).x, ListCell(plugs.at("PlugN")).y);
      at = PointerOnCell(demo, {56, 47}, at, "the plug's ghost in its slot");
      plugAlone = placement_window::PlacementAt(demo, at.x, at.y, "the plug's ghost");
      // The second plant, made once.
      const size_t from = demo.run.Log().size();
      once.Open("createobject SlotPlantN 58 43 0 0\nic_design\n");
      demo.run.Step("the second plant", [&] { return demo.run.Log().find("ic_design: ", from) != std::string::npos; },
                    120);
      once.Close();
      const Point beside = PointerOnCell(demo, {54, 47}, {at.x - 29, at.y + 15}, "the plug's ghost beside the slots");
      plugBeside = placement_window::PlacementAt(demo, beside.x, beside.y, "the plug's ghost beside the slots");
      at = PointerOnCell(demo, {56, 47}, at, "the plug's ghost in its slot again");
      plugBack = placement_window::PlacementAt(demo, at.x, at.y, "the plug's ghost again");
      frames[0] = s.Grab();
      s.Click(at.x, at.y, 3);
      demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the plug's placement ended");
    }
    if (demo.run.Ok()) {
      s.Click(ListCell(robots.at("Wall6N_0")).x, ListCell(robots.at("Wall6N_0")).y);
      at = PointerOnCell(demo, {58, 50}, {409, 121}, "the wall piece's ghost");
      wall = placement_window::PlacementAt(demo, at.x, at.y, "the wall piece's ghost");
      frames[1] = s.Grab();
      // The corner piece's cell, for the cannon (whose ghost keeps to the
      // walls).
      at = PointerOnCell(demo, {59, 49}, at, "the corner piece's cell");
      s.Click(at.x, at.y, 3);
      demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the wall piece's placement ended");
    }
    if (demo.run.Ok()) {
      s.Click(ListCell(robots.at("SideCannonN")).x, ListCell(robots.at("SideCannonN")).y);
      placement_window::PlacementAt(demo, at.x, at.y + 8, "the cannon's ghost");
      at = PointerOnCell(demo, {59, 49}, at, "the cannon's ghost on its wall");
      // The pointer goes to a pixel of the same cell where no object lies
      // under it (the ground beside the wall piece; the view stays where it
      // starts, so the pixel found there before is tried first): no hover
      // label comes up, and the pictures hold the cannon alone. The side
      // the ghost comes with depends on where the pointer met the wall: the
      // turn key (the numeric pad's Enter) brings it to its first side.
      at = BarePixel(demo, {59, 49}, {455, 120}, "a bare pixel of the corner piece's cell");
      cannon = demo.Ask("ic_placement", "ic_placement: ", window_run::Has(""), "the cannon at the bare pixel");
      for (int turns = 0; turns < 4 && Turned(cannon) > 0 && demo.run.Ok(); ++turns) {
        const std::string was = "turned " + std::to_string(Turned(cannon)) + ",";
        s.Key("KP_Enter");
        cannon = demo.Ask("ic_placement", "ic_placement: ", window_run::HasNot(was), "the cannon turned on");
      }
      frames[2] = Unlabelled(demo, "the cannon alone");
      // The turn key moves it to another side.
      s.Key("KP_Enter");
      rotated = demo.Ask("ic_placement", "ic_placement: ", window_run::HasNot("turned 0,"), "the cannon turned");
      frames[3] = Unlabelled(demo, "the turned cannon alone");
      s.Click(at.x, at.y, 3);
      demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the cannon's placement ended");
    }
    if (demo.run.Ok()) {
      s.Click(396, 110);
      selection = demo.Ask("devselection", "devselection: ", window_run::Has("0x1025 "), "the teleporter selected");
      // The selection's one-shot marker (60) still plays as the pointer arrives.
      toFree = demo.CursorAt(440, 220, window_run::Has("click marker 60"), "the pointer on free ground");
      frames[4] = s.Grab();
      // The selection's marker plays for a few frames only: by the second
      // place it may have ended on a busy machine.
      toPlant = demo.CursorAt(460, 150, window_run::Has("cell marked"), "the pointer on the plant's place");
      toTeleporter = demo.CursorAt(396, 110, window_run::Has(""), "the pointer on the teleporter");
    }
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // One slot, marked; a second plant put up meanwhile adds its slot; a cell
  // beside them offers none and keeps the choice.
  EXPECT_NE(plugAlone.find("state 2, cell (56, 47), valid, turned 0, 1 slots (1 marked)"), std::string::npos)
      << plugAlone;
  EXPECT_NE(plugBeside.find("state 2, cell (54, 47), not valid, turned 0, 2 slots (2 marked)"), std::string::npos)
      << plugBeside;
  EXPECT_NE(plugBack.find("state 2, cell (56, 47), valid, turned 0, 2 slots (2 marked)"), std::string::npos)
      << plugBack;
  EXPECT_NE(wall.find("state 5, cell (58, 50), valid, turned 64"), std::string::npos) << wall;
  EXPECT_NE(cannon.find("state 6, cell (59, 49), valid, turned 0,"), std::string::npos) << cannon;
  EXPECT_NE(rotated.find("state 6, cell (59, 49), valid, turned 64,"), std::string::npos) << rotated;
  // The selected teleporter marks the cell it refuses; over an object the
  // marker goes.
  EXPECT_NE(selection.find("devselection: 0x1025 "), std::string::npos) << selection;
  EXPECT_NE(toPlant.find("order 115 at (460, 150), object class 0x0 of player -1, click marker "), std::string::npos)
      << toPlant;
  EXPECT_NE(toPlant.find(", cell marked"), std::string::npos) << toPlant;
  EXPECT_NE(toFree.find("order 438 at (440, 220), object class 0x0 of player -1, click marker 60, cell marked"),
            std::string::npos)
      << toFree;
  EXPECT_NE(toTeleporter.find("order 0 at (396, 110), object class 0x1025"), std::string::npos) << toTeleporter;
  EXPECT_EQ(toTeleporter.find("cell marked"), std::string::npos) << toTeleporter;
  // Each ghost in its part of the frame, at full size: the plug beside the
  // plant's west side, the wall piece joined to its neighbour, the cannon on
  // its wall before and after the turn, the cursor-cell marker under the
  // pointer.
  const struct {
    const char* name;
    uint32_t left, top;
  } pictures[] = {{"snap_plug.png", 420, 110}, {"snap_wall_piece.png", 410, 72},
                  {"snap_cannon.png", kCannonLeft, kCannonTop}, {"snap_cannon_turned.png", kCannonLeft, kCannonTop},
                  {"teleport_cell_marker.png", 408, 188}};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(frames[i].width, 640u);
    if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frames[i], "snap_frame_" + std::to_string(i) + ".png");
    const auto& p = pictures[i];
    const int w = i == 2 || i == 3 ? kCannonWidth : 64, h = i == 2 || i == 3 ? kCannonHeight : 64;
    kept_image::ExpectMatchesRect(program_run::BoxDownscale(frames[i].bgra, 640, p.left, p.top, w, h, w, h), w, h,
                                  p.name, std::string("tests/Main/golden/") + p.name, 6.0, 20, true);
  }
  // The marker's frame around the pointer, also where the cursor's cross
  // does not reach (nothing green there without it).
  EXPECT_GT(GreenCount(frames[4], 444, 204, 458, 215), 15);
  // The turn shows: the cannon's pictures differ.
  const auto before = program_run::BoxDownscale(frames[2].bgra, 640, kCannonLeft, kCannonTop, kCannonWidth,
                                                kCannonHeight, kCannonWidth, kCannonHeight),
             after = program_run::BoxDownscale(frames[3].bgra, 640, kCannonLeft, kCannonTop, kCannonWidth,
                                               kCannonHeight, kCannonWidth, kCannonHeight);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_GT(changed, 20);
}

}  // namespace placement_snap_run_test
