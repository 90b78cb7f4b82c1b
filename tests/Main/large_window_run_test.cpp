// The program asked for a window of 1280 x 1024 on an X screen of that size
// (Xvfb): a window as large as the screen is refused, so it runs full screen
// at 1280 x 1024, where its cursor moves by the mouse's movement. Driven by
// real relative pointer motion, button and key events (XTest): a name typed
// on the profile page and entered with the Enter key, the main menu's
// Skirmish, the set-up's Start, the first game frame, the start kit's
// arrival, the wheel over the game view bringing the camera nearer and over
// the minimap zooming the map in, and the game menu (Escape) back to the main
// menu. The main menu and the first game frame are kept as small
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace large_window_run_test {

using xsession::WaitFor;
constexpr int kWidth = 1280, kHeight = 1024;

using program_run::CountBright;

// The top of the right-hand list panel below the minimap: the first row of
// the screen's right edge, from y 250 down, in the panels' blue.
int ListTop(const program_run::Frame& f) {
  for (int y = 250; y < int(f.height); ++y) {
    const uint8_t* p = &f.bgra[(size_t(y) * f.width + f.width - 5) * 4];
    if (p[0] > p[2] + 8) return y;
  }
  return -1;
}

// The pointer's arrow, drawn at twice its size here, with its tip near
// (px, py): a dark outline two pixels wide along its top and left edges,
// the arrow's light line inside it.
bool ArrowNear(const program_run::Frame& f, int px, int py) {
  auto at = [&](int x, int y) { return &f.bgra[(size_t(y) * f.width + x) * 4]; };
  auto dark = [&](int x, int y) { const uint8_t* p = at(x, y); return p[0] < 60 && p[1] < 60 && p[2] < 60; };
  auto light = [&](int x, int y) { const uint8_t* p = at(x, y); return p[1] > 200 && p[2] > 200; };
  for (int oy = std::max(py - 4, 0); oy <= py + 2 && oy + 22 < int(f.height); ++oy)
    for (int ox = std::max(px - 4, 0); ox <= px + 2 && ox + 22 < int(f.width); ++ox) {
      bool edge = true;
      for (int i = 2; i < 20 && edge; ++i)
        edge = dark(ox + i, oy) && dark(ox + i, oy + 1) && dark(ox, oy + i) && dark(ox + 1, oy + i) &&
               light(ox + i, oy + 2) && light(ox + 2, oy + i);
      if (edge) return true;
    }
  return false;
}

// Mean change of the ground's picture between two frames, over the middle of
// the game view (away from the panels).
double ViewChange(const program_run::Frame& a, const program_run::Frame& b) {
  return program_run::BoxDifference(a, b, 300, 200, 700, 600, 4);
}

// The panels' blue at (x, y) (the game's ground there is brown).
bool PanelAt(const program_run::Frame& f, int x, int y) {
  const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
  return p[0] > p[2] + 8;
}

TEST(LargeWindowRun, TheProfilePageToASkirmishAndBackByThePointer) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run("1280x1024x24");
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  run.program = program_run::ShippedProgram();
  // A new player's options draw the cursor in the frame.
  const std::string root = ztest::TempDir() + "/large_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::filesystem::create_directories(root + "/data/Players");
  std::ofstream(root + "/data/Players/player_init.con") << "profile_option HardwareCursor 0\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:view_hardwarecursor 0\n";
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  xsession::Session& s = run.Start(root, {"-renderer", "1280,1024,0", "-enablelog"}, kWidth, kHeight);
  run.onFailure = [&] { window_run::Save(s.Grab(), "large_window_failed.png"); };
  auto logHas = [&](const std::string& text) { return run.Logged(text); };
  auto opened = [&](const char* page) { return logHas(std::string("front end: page ") + page + " opened"); };
  // A window as large as the screen is refused, so the program runs in full
  // screen, where its cursor moves by the mouse's movement: width x 0.0125 x
  // the sensitivity (1.1 by default) eighths of a pixel per count, held
  // within the screen. The pointer is first pushed into the top left corner,
  // then moved to the place, until the program draws its arrow there: a
  // motion it reads before it takes the pointer over, or beside its own
  // warp of the pointer, is lost, as a person's would be, and the person
  // moves again. Each try waits on the arrow; the run fails when it never
  // shows.
  auto moveTo = [&](int px, int py) {
    const double perCount = kWidth * 0.0125 * 1.1 / 8;
    s.MoveBy(-4 * kWidth, -4 * kHeight);
    s.MoveBy(int(px / perCount + 0.5), int(py / perCount + 0.5));
  };
  auto pointAt = [&](int px, int py) {
    for (int attempt = 0; attempt < 3 && run.Ok(); ++attempt) {
      moveTo(px, py);
      if (WaitFor([&] { return ArrowNear(s.Grab(), px, py); }, 30)) return true;
    }
    run.Fail("the arrow at " + std::to_string(px) + ", " + std::to_string(py));
    return false;
  };
  // A press held as a hand holds it, then the release.
  auto press = [&] {
    s.Button(1, true);
    xsession::Sleep(60);
    s.Button(1, false);
  };
  auto click = [&](int px, int py) {
    if (pointAt(px, py)) press();
  };

  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the profile page", [&] { return opened("105"); }, 180);
  program_run::Frame profile, menu, game, kit, question, nearer, map, mapZoomed;
  // The minimap's picture.
  auto mapChange = [](const program_run::Frame& a, const program_run::Frame& b) {
    return program_run::BoxDifference(a, b, 1100, 50, 160, 140, 4);
  };
  if (run.Ok()) {
    click(621, 496);
    for (const char* k : {"w", "a", "l", "k", "e", "r"}) s.Key(k);
    run.Step("the typed name", [&] { return CountBright(s.Grab(), 500, 480, 120, 25) > 30; }, 60);
    if (pointAt(621, 558)) profile = s.Grab();
    // The name is entered with the Enter key.
    s.Key("Return");
  }
  run.Step("the main menu", [&] { return opened("103"); }, 120);
  if (run.Ok()) {
    if (pointAt(kWidth - 40, kHeight - 40)) menu = s.Grab();
    click(638, 358);
  }
  run.Step("the skirmish set-up", [&] { return opened("104"); }, 120);
  if (run.Ok()) click(1004, 638);
  run.Step("the game", [&] { return logHas("front end: started \"Levels\\skirmish256.lnd\" with 2 players"); }, 300);
  // The cursor goes to the middle while the level loads; the picture is
  // taken before the start kit comes (two seconds in).
  if (run.Ok()) moveTo(kWidth / 2, kHeight / 2);
  run.Step("the first game frame", [&] { return logHas("First game frame"); }, 300);
  // Once on the screen, the game's frame shows the arrow in the middle (the
  // pointer moved there again when the loading lost the motion).
  auto arrowInTheMiddle = [&] {
    game = s.Grab();
    return ArrowNear(game, kWidth / 2, kHeight / 2);
  };
  if (run.Ok() && !WaitFor(arrowInTheMiddle, 20) && pointAt(kWidth / 2, kHeight / 2)) arrowInTheMiddle();
  run.Step("the game on the screen", arrowInTheMiddle, 60);
  if (run.Ok()) {
    // The start kit's resources reach the top bar ("Crystal 1200" begins
    // further left than "Crystal 0").
    WaitFor([&] {
      kit = s.Grab();
      return CountBright(kit, 430, 8, 110, 30) > 20;
    }, 120);
    // Three notches of the wheel away from the player over the game view.
    kit = s.Grab();
    for (int i = 0; i < 3; ++i) {
      s.Button(4, true);
      s.Button(4, false);
    }
    WaitFor([&] { return ViewChange(kit, nearer = s.Grab()) > 10.0; }, 30);
    // Two over the minimap.
    if (pointAt(1180, 120)) {
      map = s.Grab();
      for (int i = 0; i < 2; ++i) {
        s.Button(4, true);
        s.Button(4, false);
      }
      WaitFor([&] { return mapChange(map, mapZoomed = s.Grab()) > 10.0; }, 30);
    }
    // Escape: the game menu (its panel left of "Leave the game"), its
    // "Leave the game", then the question (its box above where the menu
    // stood, the menu gone) and its "Yes".
    s.Key("Escape");
  }
  run.Step("the game menu", [&] { return PanelAt(s.Grab(), 482, 600); }, 60);
  if (run.Ok()) click(638, 569);
  run.Step("the question", [&] {
    const program_run::Frame f = s.Grab();
    return PanelAt(f, 482, 420) && !PanelAt(f, 482, 600);
  }, 60);
  if (run.Ok() && pointAt(585, 457)) {
    question = s.Grab();
    press();
  }
  run.Step("the main menu again", [&] {
    const std::string t = run.Log();
    return t.find("front end: page 103 opened", t.find("(human) built ")) != std::string::npos;
  }, 120);

  const int status = run.Stop();
  const std::string text = run.Log();
  EXPECT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:", "no dialog template"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error;
  EXPECT_NE(std::string::npos, text.find("1280 x 1024 fullscreen")) << text.substr(0, 2000);
  ASSERT_FALSE(profile.bgra.empty());
  ASSERT_FALSE(menu.bgra.empty());
  ASSERT_FALSE(game.bgra.empty());
  ASSERT_FALSE(question.bgra.empty());
  // The buildings list stands above the build panel from the first frame
  // and keeps its place when the kit's buildings fill the panel.
  ASSERT_GT(CountBright(kit, 430, 8, 110, 30), 20) << "the start kit's resources";
  EXPECT_GT(ViewChange(kit, nearer), 10.0) << "the wheel over the game view did not move the camera";
  EXPECT_GT(mapChange(map, mapZoomed), 10.0) << "the wheel over the minimap did not zoom it";
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(kit, "large_wheel_before.png");
    window_run::Save(nearer, "large_wheel_after.png");
    window_run::Save(map, "large_map_before.png");
    window_run::Save(mapZoomed, "large_map_zoomed.png");
  }
  const int listTop = ListTop(game);
  EXPECT_GT(listTop, 400);
  EXPECT_NEAR(ListTop(kit), listTop, 2);
  // The typed name shows in its field, and the arrow is drawn where the
  // pointer acts (on "Enter the game", on the question's "Yes").
  EXPECT_GT(CountBright(profile, 500, 480, 120, 25), 30) << "the typed name";
  EXPECT_GT(CountBright(profile, 621, 558, 14, 20), 10);
  EXPECT_GT(CountBright(question, 585, 457, 14, 20), 10);
  const char* const kept[] = {"large_main_menu.png", "large_first_frame.png"};
  const program_run::Frame* frames[] = {&menu, &game};
  for (int i = 0; i < 2; ++i)
    kept_image::ExpectMatches(program_run::BoxDownscale(frames[i]->bgra, frames[i]->width, frames[i]->height, 64, 64),
                              64, kept[i], std::string("tests/Main/golden/") + kept[i], 4.0, 25, true);
}

}  // namespace large_window_run_test
