// The headless demo: a soldier clicked and sent into a guard post (its
// enter order) takes the post's roof slot, and the highlight the demo race
// names for a soldier drawn inside another object shows above him.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace inside_marker_run_test {

using program_run::Frame;

// The headless demo at 640 x 480 on `root`: its output in `out`; its debug
// log, which holds no error line.
std::string RunDemo(const std::string& root, std::string* out) {
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), out)) << *out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::ExpectNoErrorLines(log);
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
  demo_window::Demo demo("inside_marker_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A guard post at (51, 44) and a soldier two cells away; once the mission
  // has picked its tank, the soldier (at 434, 185) is clicked, then the post
  // (at 443, 212) with him selected; the pointer leaves the post so that no
  // label covers it. A frame before he enters and one with him in the slot.
  Frame before, inside;
  std::string selection, cursor;
  if (demo.Start("2:devcommands\n10:createobject GuardPostN 51 44 0 0\n11:createobject SoldierN 53 46 0 0\n") &&
      demo.TankSelected()) {
    demo.CursorAt(434, 185, window_run::Has("object class 0x202025"), "the soldier under the pointer");
    demo.session->MoveTo(300, 300);
    demo.Ask("devselection", "devselection: ", window_run::Has(" hp "), "the frame without the pointer's label");
    before = demo.session->Grab();
    demo.session->Click(434, 185);
    selection = demo.Ask("devselection", "devselection: ", window_run::Has("0x202025 "), "the soldier selected");
    cursor = demo.CursorAt(443, 212, window_run::Has("order 43"), "the enter cursor over the post");
    demo.session->Click(443, 212);
    demo.session->MoveTo(300, 300);
    // The mark's particles come with the frames drawn: the frame that shows
    // most once he is in.
    demo.run.Step("the soldier in the slot", [&] {
      Frame f = demo.session->Grab();
      if (f.width == 640u && (inside.width != 640u || GreenCount(f, 410, 178, 462, 198) > GreenCount(inside, 410, 178, 462, 198)))
        inside = std::move(f);
      return GreenCount(inside, 410, 178, 462, 198) > 60;
    }, 120);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(log.find("markers: 29 marker effects of race"), std::string::npos) << log;
  EXPECT_NE(selection.find("devselection: 0x202025 "), std::string::npos) << selection;
  EXPECT_NE(cursor.find("order 43 at (443, 212), object class 0x1025 of player 0"), std::string::npos) << cursor;
  ASSERT_EQ(before.width, 640u);
  ASSERT_EQ(inside.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(before, "inside_marker_before_frame.png");
    window_run::Save(inside, "inside_marker_frame.png");
  }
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
  demo_window::Demo demo("teleport_marker_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A teleporter at (56, 51) with a tank on each of its pads (the cells
  // south and south-east of it) and one beside them; the mission picks no
  // tank of its own here (it might drive one off a pad). A frame before the
  // teleporter is clicked (at 396, 110) and one after, the pointer away from
  // both so that no label covers them.
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  Frame before, marked;
  std::string selected, still;
  if (demo.Start("2:devcommands\n10:createobject TeleporterN 56 51 0 0\n11:createobject TankN 56 52 0 0\n"
                 "11:createobject TankN 57 52 0 0\n11:createobject TankN 55 52 0 0\n")) {
    demo.CursorAt(396, 110, window_run::Has("object class 0x1025 "), "the teleporter under the pointer");
    demo.session->MoveTo(300, 300);
    demo.Ask("devselection", "devselection: ", [](const std::string&) { return true; },
             "the frame without the pointer's label");
    before = demo.session->Grab();
    demo.session->Click(396, 110);
    demo.session->MoveTo(300, 300);
    selected = demo.Ask("devselection", "devselection: ", window_run::Has("0x1025 "), "the teleporter selected");
    demo.run.Step("the marks on the pads", [&] {
      marked = demo.session->Grab();
      return marked.width == 640u && BlueCount(marked, 360, 90, 440, 170) > 30;
    }, 120);
    // The teleporter still selected after the frame was taken.
    still = demo.Ask("devselection", "devselection: ", [](const std::string&) { return true; }, "the selection after");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(selected.find("devselection: 0x1025 "), std::string::npos) << selected;
  EXPECT_NE(still.find("devselection: 0x1025 "), std::string::npos) << still;
  ASSERT_EQ(before.width, 640u);
  ASSERT_EQ(marked.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(before, "teleport_marker_before_frame.png");
    window_run::Save(marked, "teleport_marker_frame.png");
  }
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
  // A frame before the three are made, then frames with them (no pointer
  // in the headless run, so no label covers them).
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:devcommands\n"
                                                                "10:screenshot\n"
                                                                "12:createobject ScoutS 54 47 0 64\n"
                                                                "12:createobject HeroN 50 46 0 0\n"
                                                                "12:createobject GunnerN 52 42 0 0\n"
                                                                "40:screenshot\n"
                                                                "48:screenshot\n"
                                                                "56:screenshot\n";
  std::string out;
  const std::string log = RunDemo(root, &out);
  EXPECT_NE(log.find("markers: 29 marker effects of race"), std::string::npos) << log;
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
  demo_window::Demo demo("pip_marker_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Once the mission has picked its tank, the car is clicked (at 430, 168),
  // then the view opened with Alt+Q; frames with the object markers on and
  // after they are switched off.
  std::string selection, line;
  std::vector<Frame> on, off;
  auto frames = [&](std::vector<Frame>& into, const char* what) {
    for (int i = 0; i < 2 && demo.run.Ok(); ++i) {
      demo.Ask("ic_pip", "ic_pip: ", window_run::Has("shown"), what);
      into.push_back(demo.session->Grab());
    }
  };
  if (demo.Start("2:devcommands\n10:createobject ScoutS 54 47 0 64\n") && demo.TankSelected()) {
    demo.CursorAt(430, 168, window_run::Has("object class 0x2025 "), "the car under the pointer");
    demo.session->Click(430, 168);
    selection = demo.Ask("devselection", "devselection: ", window_run::Has("0x2025 "), "the car selected");
    demo.session->MoveTo(300, 300);
    demo.Chord("Alt_L", "q");
    line = demo.Ask("ic_pip", "ic_pip: ", window_run::Has("(first at cell (54, 47))"), "the small window over the car");
    frames(on, "the small window with the markers");
    demo.Ask("view_objectmarkers 0\nic_pip", "ic_pip: ", window_run::Has("shown"), "the markers switched off");
    frames(off, "the small window without the markers");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(selection.find("devselection: 0x2025 "), std::string::npos) << selection;
  EXPECT_NE(line.find("ic_pip: shown, first person 0, 1 objects (first at cell (54, 47))"), std::string::npos) << line;
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("frame "), "frame %d %d %d %d", &l, &t, &r, &b), 4) << line;
  ASSERT_GT(r - l, 32) << line;
  ASSERT_GT(b - t, 32) << line;
  // The window's camera looks down on the car: the sign stands just above
  // the middle of the window.
  const int mx = (l + r) / 2, my = (t + b) / 2;
  int withMarkers = 0, without = 0;
  for (const Frame& f : on) {
    ASSERT_EQ(f.width, 640u);
    withMarkers = std::max(withMarkers, GreenCount(f, mx - 20, my - 25, mx + 20, my + 5));
  }
  for (const Frame& f : off) {
    ASSERT_EQ(f.width, 640u);
    without = std::max(without, GreenCount(f, mx - 20, my - 25, mx + 20, my + 5));
  }
  if (std::getenv("Z4410_RENDER_OUT") && !on.empty() && !off.empty()) {
    window_run::Save(on.back(), "pip_marker_on_frame.png");
    window_run::Save(off.back(), "pip_marker_off_frame.png");
  }
  EXPECT_GE(withMarkers, 3) << "with the markers on";
  EXPECT_EQ(without, 0) << "with the markers off";
}

}  // namespace inside_marker_run_test
