// A skirmish started from the menus in a real window on an X server (Xvfb),
// played with real pointer and key events: a click on the build robot on
// the map selects it and shows the race's buildings (the pointer on one
// shows its price), a click on the power plant starts its placement, the ghost follows the pointer (green on
// free ground) and a click there orders the robot, which drives over and
// builds the construction site into a power plant, and the announcer says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace skirmish_build_run_test {

using program_run::Frame;

// Pixels of the rectangle where one channel (0 blue, 1 green, 2 red) clearly
// leads the other two.
int CountLeading(const Frame& f, int channel, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  int n = 0;
  for (uint32_t y = top; y < top + h && y < f.height; ++y)
    for (uint32_t x = left; x < left + w && x < f.width; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[channel] > 120 && p[channel] > std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]) + 60;
    }
  return n;
}
int CountGreen(const Frame& f, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  return CountLeading(f, 1, left, top, w, h);
}

// The frame once it stayed alike in the part (left, top, w, h) for three
// grabs in a row and `ready` takes it.
Frame Settled(window_run::WindowRun& run, xsession::Session& s, int left, int top, int w, int h, const char* what,
              const std::function<bool(const Frame&)>& ready) {
  Frame shot, previous;
  int alike = 0;
  run.Step(what, [&] {
    previous = shot;
    shot = s.Grab();
    if (shot.width != 640u || previous.width != 640u) return false;
    alike = program_run::BoxDifference(previous, shot, left, top, w, h, 2) < 0.5 ? alike + 1 : 0;
    return alike >= 3 && ready(shot);
  }, 120);
  return shot;
}

TEST(SkirmishBuildRun, TheRobotsBuildingsListPlacesAPowerPlantThatTheRobotBuilds) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/skirmish_build_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The console script "probe.con", run every five loop ticks, answers with
  // the player's counts; while the robot works it also runs the game's
  // ticks back to back.
  net_pages::Gate probe(root, "probe.con");
  probe.Open("devstate\n");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << probe.Lines(10, 5, 1000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "skirmish_build_missed.png"); };
  auto devstate = [&] { return window_run::LastLine(run.Log(), "devstate: "); };
  // The menus start the skirmish (the local player is the South on start
  // point 1); its start kit stands two game seconds in. At 640 x 480: the
  // kit's robot on the map (258, 375), the power plant's cell of the
  // buildings list (620, 185), free ground farther off (440, 130); the view
  // starts over the player's own start. The pointer rests on a tank first,
  // so the click must pick where it happens.
  if (menu_input::ToSkirmishSetUp(run, s, "Tester!")) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  run.Step("the start kit", [&] { return devstate().find("robots [(") != std::string::npos; }, 240);
  Frame list, ghost, site;
  if (run.Ok()) {
    s.MoveTo(200, 325);
    s.Click(258, 375);
    s.MoveTo(620, 185);
    // The list's cells and the panel's show the South's models in its red,
    // and the pointer on the plant's cell shows its tooltip above them: the
    // plant's name and description (a line across the window, running
    // above the list) and its price below.
    list = Settled(run, s, 400, 140, 240, 340, "the buildings list with the plant's tooltip", [](const Frame& f) {
      return CountLeading(f, 2, 515, 165, 125, 225) > 400 && CountLeading(f, 2, 515, 395, 125, 85) > 200 &&
             program_run::CountBright(f, 400, 110, 240, 20) > 30;
    });
  }
  if (run.Ok()) {
    s.Click(620, 185);
    s.MoveTo(440, 130);
    // The ghost stands green around the pointer.
    run.Step("the ghost", [&] { return CountGreen(ghost = s.Grab(), 380, 70, 120, 110) > 600; }, 120);
  }
  if (run.Ok()) {
    s.Click(440, 130);
    run.Step("the robot's order", [&] { return run.Logged("by its requester"); }, 120);
  }
  // 1500 game ticks back to back (a hundred every five), then the site with
  // the robot at work.
  if (run.Ok()) {
    probe.Open("fastforward 100\ndevstate\n");
    if (!run.Rounds("devstate: ", 280, 300)) run.Fail("the robot at work");
    probe.Open("devstate\n");
    // The pointer rests on the site: its label comes up over it.
    site = Settled(run, s, 360, 50, 160, 160, "the site with its label",
                   [](const Frame& f) { return program_run::CountBright(f, 280, 75, 150, 50) > 150; });
  }
  if (run.Ok()) {
    probe.Open("fastforward 100\ndevstate\n");
    run.Step("the plant", [&] { return run.Logged("announcer: translateTalkDescriptionBuildingComplete"); }, 300);
    probe.Open("devstate\n");
  }
  // Escape, the game menu's "Leave the game", Yes.
  menu_input::LeaveGame(run, s);
  run.Step("the game's summary", [&] { return run.Logged("skirmish: player 1 (human) built "); }, 120);
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // The map click gave the robot its order; the plant was built.
  net_pages::ExpectInOrder(log, {"placement: order 137 for PowerPlantS at cell (", "by its requester",
                                 "announcer: translateTalkDescriptionBuildingComplete",
                                 "skirmish: player 1 (human) built 1 buildings"});
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  ASSERT_EQ(list.width, 640u);
  ASSERT_EQ(ghost.width, 640u);
  ASSERT_EQ(site.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(list, "skirmish_build_list_frame.png");
    window_run::Save(ghost, "skirmish_build_ghost_frame.png");
    window_run::Save(site, "skirmish_build_site_frame.png");
  }
  // The list's cells and the panel's show the South's models in its red
  // (model previews; the cells named their items in white text before).
  EXPECT_GT(CountLeading(list, 2, 515, 165, 125, 225), 400);
  EXPECT_GT(CountLeading(list, 2, 515, 395, 125, 85), 200);
  // The ghost stands green around the pointer.
  EXPECT_GT(CountGreen(ghost, 380, 70, 120, 110), 600);
  EXPECT_LT(CountGreen(site, 380, 70, 120, 110), 60) << "the ghost is gone";
  // The buildings list above the panel under the plant's tooltip, and the site
  // with the robot at work.
  kept_image::ExpectMatches(program_run::BoxDownscale(list.bgra, list.width, 400, 140, 240, 340, 72, 72), 72,
                            "skirmish_buildings_list.png", "tests/Main/golden/skirmish_buildings_list.png", 6.0, 20,
                            true);
  kept_image::ExpectMatches(program_run::BoxDownscale(site.bgra, site.width, 360, 50, 160, 160, 64, 64), 64,
                            "skirmish_site.png", "tests/Main/golden/skirmish_site.png", 6.0, 20, true);
}

}  // namespace skirmish_build_run_test
