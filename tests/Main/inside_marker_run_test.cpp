// The headless demo: a soldier clicked and sent into a guard post (its
// enter order) takes the post's roof slot, and the highlight the demo race
// names for a soldier drawn inside another object shows above him.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace inside_marker_run_test {

using program_run::Frame;

// The headless demo at 640 x 480 on `root`: its output in `out`; its debug
// log, which holds no error line.
std::string RunDemo(const std::string& root, std::string* out) {
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), out)) << *out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  return log;
}

// Bright green pixels inside a rectangle (the demo's mark: green, paler
// where more of its signs lie on each other).
int GreenCount(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom && y < int(f.height); ++y)
    for (int x = left; x < right && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[1] > 150 && p[1] > p[0] + 60;
    }
  return n;
}

TEST(InsideMarkerRun, ASoldierInAGuardPostsSlotIsMarkedAboveIt) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/inside_marker_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 90"));
  // A guard post at (51, 44) and a soldier two cells away; the soldier (at
  // 434, 185) is clicked, then the post (at 443, 212) with him selected; the
  // pointer leaves the post so that no label covers it. A frame before he
  // enters and one with him in the slot.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "10:createobject GuardPostN 51 44 0 0\n"
                                                                "11:createobject SoldierN 53 46 0 0\n"
                                                                "18:screenshot\n"
                                                                "20:ic_click 434 185\n"
                                                                "22:devselection\n"
                                                                "23:ic_mouse 443 212\n"
                                                                "24:ic_cursor\n"
                                                                "25:ic_click 443 212\n"
                                                                "30:ic_mouse 300 300\n"
                                                                "70:screenshot\n"
                                                                "80:screenshot\n"
                                                                "88:screenshot\n";
  std::string out;
  const std::string log = RunDemo(root, &out);
  EXPECT_NE(log.find("markers: 13 marker effects of race"), std::string::npos) << log;
  EXPECT_NE(log.find("devselection: 0x202025 "), std::string::npos) << log;
  EXPECT_NE(log.find("order 43 at (443, 212), object class 0x1025 of player 0"), std::string::npos) << log;

  const Frame before = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  // The mark's particles come with the frames drawn: on a slow machine few
  // are drawn by the soldier's entry, so the frame after it that shows most.
  Frame inside;
  for (const char* name : {"SCREEN_1.BMP", "SCREEN_2.BMP", "SCREEN_3.BMP"}) {
    Frame f = program_run::ReadScreenshot(root + "/output/" + name);
    if (f.width == 640u && (inside.width != 640u || GreenCount(f, 410, 178, 462, 198) > GreenCount(inside, 410, 178, 462, 198)))
      inside = std::move(f);
  }
  ASSERT_EQ(before.width, 640u) << out;
  ASSERT_EQ(inside.width, 640u) << out;
  // Above the post's roof: nothing green while the soldier stands outside,
  // the mark once he is in the slot.
  EXPECT_EQ(GreenCount(before, 410, 178, 462, 198), 0);
  EXPECT_GT(GreenCount(inside, 410, 178, 462, 198), 60);
  kept_image::ExpectMatches(program_run::BoxDownscale(inside.bgra, 640, 404, 160, 64, 64, 64, 64), 64,
                            "inside_marker.png", "tests/Main/golden/inside_marker.png", 6.0, 20, true);
}

// Bright blue pixels inside a rectangle (the teleport mark).
int BlueCount(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom && y < int(f.height); ++y)
    for (int x = left; x < right && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] > 150 && p[0] > p[2] + 60;
    }
  return n;
}

TEST(InsideMarkerRun, ASelectedTeleporterMarksTheTankOnItsPad) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/teleport_marker_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 60"));
  // A teleporter at (56, 51) with a tank on each of its pads (the cells
  // south and south-east of it) and one beside them; a frame before the
  // teleporter is clicked (at 396, 110) and one after (the benchmark's own
  // selection takes over later), the pointer away from both so that no
  // label covers them.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "10:createobject TeleporterN 56 51 0 0\n"
                                                                "11:createobject TankN 56 52 0 0\n"
                                                                "11:createobject TankN 57 52 0 0\n"
                                                                "11:createobject TankN 55 52 0 0\n"
                                                                "12:ic_mouse 300 300\n"
                                                                "20:screenshot\n"
                                                                "22:ic_click 396 110\n"
                                                                "23:devselection\n"
                                                                "24:ic_mouse 300 300\n"
                                                                "38:screenshot\n"
                                                                "39:devselection\n";
  std::string out;
  const std::string log = RunDemo(root, &out);
  EXPECT_NE(log.find("devselection: 0x1025 "), std::string::npos) << log;
  const Frame before = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame marked = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(before.width, 640u) << out;
  ASSERT_EQ(marked.width, 640u) << out;
  // The teleporter still selected when the frame was taken.
  const size_t shot = log.find("Creating screenshot [SCREEN_1.BMP]");
  ASSERT_NE(shot, std::string::npos) << log;
  EXPECT_NE(log.find("devselection: 0x1025 ", shot), std::string::npos) << log.substr(shot);
  // Blue marks over the two tanks on the pads, none before.
  EXPECT_EQ(BlueCount(before, 360, 90, 440, 170), 0);
  EXPECT_GT(BlueCount(marked, 360, 90, 440, 170), 30);
  kept_image::ExpectMatches(program_run::BoxDownscale(marked.bgra, 640, 352, 76, 80, 80, 64, 64), 64,
                            "teleport_marker.png", "tests/Main/golden/teleport_marker.png", 6.0, 20, true);
}

// Pixels inside a rectangle that a sign lights: one channel bright, in the
// sign's colour (the demo ground and units stay below 200).
enum class Sign { kGreen, kGold, kRed };
int SignCount(const Frame& f, Sign sign, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom && y < int(f.height); ++y)
    for (int x = left; x < right && x < int(f.width); ++x) {
      const int b = f.bgra[(size_t(y) * f.width + x) * 4], g = f.bgra[(size_t(y) * f.width + x) * 4 + 1],
                r = f.bgra[(size_t(y) * f.width + x) * 4 + 2];
      switch (sign) {
        case Sign::kGreen: n += g > 200 && g >= r && b + 40 < g; break;
        case Sign::kGold: n += r > 200 && g > 170 && b + 80 < g; break;
        case Sign::kRed: n += r > 200 && g + 60 < r; break;
      }
    }
  return n;
}

// A scout car made with its soldier at the wheel is marked at its seat (the
// car's "CSLOT1", the front of the hull: with the car turned a quarter, to
// its east); the hero's record asks for the sign of marker flag 0x01, the
// gunner's for the local player's armed units (0x80).
TEST(InsideMarkerRun, ACrewIsMarkedAtItsSeatAndFlaggedUnitsShowTheirSigns) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/seat_marker_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 60"));
  // A frame before the three are made, then frames with them; the pointer
  // away from them so that no label covers them.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "9:ic_mouse 300 300\n"
                                                                "10:screenshot\n"
                                                                "12:createobject ScoutS 54 47 0 64\n"
                                                                "12:createobject HeroN 50 46 0 0\n"
                                                                "12:createobject GunnerN 52 42 0 0\n"
                                                                "40:screenshot\n"
                                                                "48:screenshot\n"
                                                                "56:screenshot\n";
  std::string out;
  const std::string log = RunDemo(root, &out);
  EXPECT_NE(log.find("markers: 13 marker effects of race"), std::string::npos) << log;
  // The car's seat, the hero, the gunner.
  struct Area {
    Sign sign;
    int left, top, right, bottom;
  };
  const Area areas[] = {{Sign::kGreen, 425, 135, 452, 160}, {Sign::kGold, 372, 178, 402, 210},
                        {Sign::kRed, 488, 212, 512, 252}};
  auto marks = [&](const Frame& f) {
    int n = 0;
    for (const Area& a : areas) n += SignCount(f, a.sign, a.left, a.top, a.right, a.bottom);
    return n;
  };
  const Frame before = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(before.width, 640u) << out;
  // The signs' particles come with the frames drawn: the frame that shows most.
  Frame shot;
  for (const char* name : {"SCREEN_1.BMP", "SCREEN_2.BMP", "SCREEN_3.BMP"}) {
    Frame f = program_run::ReadScreenshot(root + "/output/" + name);
    if (f.width == 640u && (shot.width != 640u || marks(f) > marks(shot))) shot = std::move(f);
  }
  ASSERT_EQ(shot.width, 640u) << out;
  for (const Area& a : areas) {
    EXPECT_EQ(SignCount(before, a.sign, a.left, a.top, a.right, a.bottom), 0) << a.left << ", " << a.top;
    EXPECT_GT(SignCount(shot, a.sign, a.left, a.top, a.right, a.bottom), 15) << a.left << ", " << a.top;
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, 640, 352, 112, 160, 160, 80, 80), 80,
                            "seat_marker.png", "tests/Main/golden/seat_marker.png", 6.0, 20, true);
}

// The picture-in-picture view (Alt+Q) over a selected scout car marks the
// car's soldier, as the main view does: its window holds more of the green
// sign while the object markers are on than after they are switched off.
TEST(InsideMarkerRun, ThePictureInPictureViewMarksTheCrewOfTheCarItShows) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/pip_marker_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 80"));
  // The car is clicked (at 430, 168), then the view opened with Left Alt
  // (DIK 56) and Q (16).
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "10:createobject ScoutS 54 47 0 64\n"
                                                                "20:ic_click 430 168\n"
                                                                "22:devselection\n"
                                                                "24:ic_mouse 300 300\n"
                                                                "30:ic_hold 56 1\n"
                                                                "30:ic_key 16 81\n"
                                                                "30:ic_hold 56 0\n"
                                                                "40:ic_pip\n"
                                                                "46:screenshot\n"
                                                                "52:screenshot\n"
                                                                "56:view_objectmarkers 0\n"
                                                                "66:screenshot\n"
                                                                "72:screenshot\n";
  std::string out;
  const std::string log = RunDemo(root, &out);
  EXPECT_NE(log.find("devselection: 0x2025 "), std::string::npos) << log;
  const size_t at = log.find("ic_pip: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("ic_pip: shown, first person 0, 1 objects (first at cell (54, 47))"), std::string::npos) << line;
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("frame "), "frame %d %d %d %d", &l, &t, &r, &b), 4) << line;
  ASSERT_GT(r - l, 32) << line;
  ASSERT_GT(b - t, 32) << line;
  // The window's camera looks down on the car: the sign stands just above
  // the middle of the window.
  const int mx = (l + r) / 2, my = (t + b) / 2;
  int on = 0, off = 0;
  for (int i = 0; i < 4; ++i) {
    const Frame f = program_run::ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP");
    ASSERT_EQ(f.width, 640u) << out;
    int& n = i < 2 ? on : off;
    n = std::max(n, GreenCount(f, mx - 20, my - 25, mx + 20, my + 5));
  }
  EXPECT_GE(on, 3) << "with the markers on";
  EXPECT_EQ(off, 0) << "with the markers off";
}

}  // namespace inside_marker_run_test
