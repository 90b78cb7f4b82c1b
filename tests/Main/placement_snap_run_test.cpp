// The headless demo with three more North buildings written into the run's
// parameters and models: a power plant with a plug slot on its east side, a
// one-cell plug building that fits it, and a wall of six pieces. Driven
// through the placement's console lines: the plug's slot is marked and its
// ghost snaps into it; a wall piece beside another turns to it; a wall
// cannon pointed at a wall piece stands on it and the turn key moves it to
// another side. Then a teleporter selected with a click marks the cell under
// the pointer that it refuses to send its tank to. The slot and cell markers
// are the demo races' models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace placement_snap_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;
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

TEST(PlacementSnapRun, PlugSlotsWallPiecesAndWallCannonsSnapAndTurn) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/placement_snap_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 60"));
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
  // (56, 47), and a second one at (58, 43) while the plug is placed; a wall piece at (59, 50) with the ghost of the next at
  // (58, 50); a corner piece at (59, 49) for the cannon, free on all sides;
  // a teleporter at (56, 51) with a tank on its pad. Then the teleporter is
  // clicked (at 396, 110) and the pointer jumps to (440, 220), free ground
  // the tank may be sent to, to (460, 150), a place it may not be sent to
  // (the plant stands there), and back onto the teleporter. The marker stands
  // on the cell the pointer is over in that same frame, not the one it left
  // (under the teleporter); the device cursor leaves the frame uncovered.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "9:createobject SlotPlantN 58 47 0 0\n"
                                                                "10:createobject Wall6N_0 59 50 0 0\n"
                                                                "11:createobject Wall6N_3 59 49 0 0\n"
                                                                "12:createobject TeleporterN 56 51 0 0\n"
                                                                "13:createobject TankN 56 52 0 0\n"
                                                                "14:place_building PlugN\n"
                                                                "15:place_cursor 56 47\n"
                                                                "16:createobject SlotPlantN 58 43 0 0\n"
                                                                "17:place_cursor 54 47\n"
                                                                "18:place_cursor 56 47\n"
                                                                "20:screenshot\n"
                                                                "22:place_building Wall6N_0\n"
                                                                "23:place_cursor 58 50\n"
                                                                "26:screenshot\n"
                                                                "28:place_building SideCannonN\n"
                                                                "29:place_cursor 59 49\n"
                                                                "32:screenshot\n"
                                                                "33:place_rotate\n"
                                                                "36:screenshot\n"
                                                                "37:place_cancel\n"
                                                                "38:view_hardwarecursor 1\n"
                                                                "40:ic_click 396 110\n"
                                                                "41:ic_mouse 440 220\n"
                                                                "41:ic_cursor\n"
                                                                "41:screenshot\n"
                                                                "43:devselection\n"
                                                                "44:ic_mouse 460 150\n"
                                                                "45:ic_cursor\n"
                                                                "46:ic_mouse 396 110\n"
                                                                "47:ic_cursor\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::ExpectNoErrorLines(log);
  // One slot, marked; a second plant put up meanwhile adds its slot; a cell
  // beside them offers none and keeps the choice.
  for (const char* line : {"placement cursor: state 2, cell (56, 47), valid (green), turned 0, 1 slots (1 marked)",
                           "placement cursor: state 2, cell (54, 47), not valid (red), turned 0, 2 slots (2 marked)",
                           "placement cursor: state 2, cell (56, 47), valid (green), turned 0, 2 slots (2 marked)",
                           "placement cursor: state 5, cell (58, 50), valid (green), turned 64",
                           "placement cursor: state 6, cell (59, 49), valid (green), turned 0",
                           "placement rotated: state 6, cell (59, 49), valid (green), turned 64"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The selected teleporter marks the cell it refuses; over an object the
  // marker goes.
  EXPECT_NE(log.find("devselection: 0x1025 "), std::string::npos) << log;
  EXPECT_NE(log.find("order 115 at (460, 150), object class 0x0 of player -1, click marker 60, cell marked"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("order 438 at (440, 220), object class 0x0 of player -1, click marker 60, cell marked"),
            std::string::npos)
      << log;
  const size_t over = log.find("order 0 at (396, 110), object class 0x1025");
  ASSERT_NE(over, std::string::npos) << log;
  EXPECT_EQ(log.substr(over, log.find('\n', over) - over).find("cell marked"), std::string::npos) << log;
  // Each ghost in its part of the frame, at full size: the plug beside the
  // plant's west side, the wall piece joined to its neighbour, the cannon on
  // its wall before and after the turn, the cursor-cell marker under the
  // pointer.
  const struct {
    const char* name;
    uint32_t left, top;
  } pictures[] = {{"snap_plug.png", 420, 110}, {"snap_wall_piece.png", 410, 72},
                  {"snap_cannon.png", 433, 70}, {"snap_cannon_turned.png", 433, 70},
                  {"teleport_cell_marker.png", 408, 188}};
  Frame frames[5];
  for (int i = 0; i < 5; ++i) {
    frames[i] = ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP");
    ASSERT_EQ(frames[i].width, 640u) << out;
    const auto& p = pictures[i];
    kept_image::ExpectMatches(program_run::BoxDownscale(frames[i].bgra, 640, p.left, p.top, 64, 64, 64, 64), 64, p.name,
                              std::string("tests/Main/golden/") + p.name, 6.0, 20, true);
  }
  // The marker's frame around the pointer, also where the cursor's cross
  // does not reach (nothing green there without it).
  EXPECT_GT(GreenCount(frames[4], 444, 204, 458, 215), 15);
  // The turn shows: the cannon's pictures differ.
  const auto before = program_run::BoxDownscale(frames[2].bgra, 640, 433, 70, 64, 64, 64, 64),
             after = program_run::BoxDownscale(frames[3].bgra, 640, 433, 70, 64, 64, 64, 64);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_GT(changed, 20);
}

}  // namespace placement_snap_run_test
