// A person's skirmish in a real window on an X server (Xvfb), driven by
// real pointer and key events (XTest): a new player
// is made by typing a name on the profile page, the main menu leads to the
// skirmish set-up and its Start, the start kit's build robot places a power
// plant and a production hall from the build panel, a unit is ordered at the
// hall once it stands, and the game menu (Escape) leads back to
// the main menu. Every click lands where the pointer is, and the program
// draws its cursor there. The X libraries are loaded at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace pointer_window_run_test {

using xsession::WaitFor;
struct Point {
  int x, y;
};
constexpr int kWidth = 640, kHeight = 480;

using program_run::CountBright;

TEST(PointerWindowRun, APersonPlaysASkirmishWithTheMouseAndKeyboard) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  // An X server of our own on a free display number.
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  // A new player's options draw the cursor in the frame
  // (so the X screen's pictures show it). The console script "probe.con",
  // run every five loop ticks, answers with the cursor and, in the game,
  // the player's counts: the test waits on those answers, never on pauses
  // of a fixed length, so a loaded machine only makes it slower.
  const std::string root = ztest::TempDir() + "/pointer_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::filesystem::create_directories(root + "/data/Players");
  std::ofstream(root + "/data/Players/player_init.con") << "profile_option HardwareCursor 0\n";
  net_pages::Gate probe(root, "probe.con");
  probe.Open("ic_cursor\ndevstate\n");
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "1:view_hardwarecursor 0\n2:devcommands\n" << probe.Lines(10, 5, 1000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  auto logHas = [&](const std::string& text) { return run.Logged(text); };
  // A few rounds of the probe: the program has handled what came before.
  auto settle = [&](size_t rounds) { run.Rounds("ic_cursor: ", rounds); };
  auto devstate = [&] { return window_run::LastLine(run.Log(), "devstate: "); };
  auto units = [&] { return program_run::Number(devstate(), "player 1 has units (\\d+)"); };
  // What the window showed when a step was missed, for whoever reads the
  // failure.
  run.onFailure = [&] { window_run::Save(s.Grab(), "pointer_failed.png"); };

  run.Step("the window", [&] { return s.FindWindow(); }, 60);
  if (run.Ok()) s.MoveTo(kWidth / 2, kHeight / 2);

  // The profile page: a name typed into the new player's field, then
  // "Enter the game" (the page's template centred in the 640 x 480 frame).
  // The cursor is drawn where the pointer is.
  program_run::Frame profile, hall;
  auto opened = [&](const char* page) { return logHas(std::string("front end: page ") + page + " opened"); };
  run.Step("the profile page", [&] { return opened("105"); }, 60);
  if (run.Ok()) {
    s.Click(307, 231);
    for (const char* k : {"w", "a", "l", "k", "e", "r"}) s.Key(k);
    s.MoveTo(308, 268);
    run.Step("the cursor on the profile page", [&] {
      profile = s.Grab();
      return CountBright(profile, 308, 268, 14, 20) > 10;
    }, 60);
    settle(2);
    profile = s.Grab();
    s.Click(308, 268);
  }
  // The main menu's Skirmish, the set-up's Start.
  run.Step("the main menu", [&] { return opened("103"); }, 60);
  if (run.Ok()) s.Click(320, 149);
  run.Step("the skirmish set-up", [&] { return opened("104"); }, 60);
  if (run.Ok()) s.Click(548, 313);
  run.Step("the game", [&] { return logHas("front end: started \"Levels\\skirmish256.lnd\" with 2 players"); }, 180);
  // The view starts over the player's start, where only the start kit stands
  // (a build robot, a harvester and a refinery): the robot on the map
  // (258, 378) shows its buildings; the power plant's cell (620, 185) starts
  // a placement and free ground beside the robot (440, 330) places it; the
  // robot stays selected, and the production hall's cell (540, 185) and
  // ground nearer (340, 290) place the hall (a hall makes nothing unpowered).
  run.Step("the first game frame", [&] { return logHas("First game frame"); }, 120);
  // The kit stands two game seconds in; the clicks are given again until
  // they place, each after the program has handled the one before.
  run.Step("the start kit", [&] { return devstate().find("robots [(") != std::string::npos; }, 240);
  // An attempt made again until it answers true (at most `seconds`); the
  // step is missed otherwise.
  auto again = [&](const char* what, const std::function<bool()>& attempt, double seconds) {
    bool done = false;
    run.Step(what, [&] { return done || (done = attempt()); }, seconds);
  };
  auto place = [&](const char* what, Point select, Point panel, Point ground) {
    const std::string placed = std::string("placement: order 137 for ") + what + " at cell (";
    again(what, [&] {
      if (select.x >= 0) {
        s.Click(select.x, select.y);
        settle(3);
      }
      s.Click(panel.x, panel.y);
      settle(3);
      s.Click(ground.x, ground.y);
      run.Rounds("ic_cursor: ", 6, 60);
      return logHas(placed);
    }, 300);
  };
  place("PowerPlantS", {258, 378}, {620, 185}, {440, 330});
  if (run.Ok()) settle(2);
  place("HallS", {-1, -1}, {540, 185}, {340, 290});
  // The robot builds both (about 11 s of game time): the hall stands once
  // the player's halls are listed. Then the hall (350, 275) shows its units
  // and the tank's cell (540, 190) orders one; the order is given again
  // only when the hall took none after a while.
  run.Step("the hall stands", [&] { return devstate().find("halls [(") != std::string::npos; }, 300);
  const int before = run.Ok() ? units() : -1;
  again("the tank's order", [&] {
    s.Click(350, 275);
    settle(3);
    s.MoveTo(540, 190);
    if (!WaitFor([&] {
          hall = s.Grab();
          return CountBright(hall, 540, 190, 14, 20) > 10;
        }, 30))
      return false;
    s.Click(540, 190);
    return run.Rounds("ic_cursor: ", 20, 60) &&
           (devstate().find("jobs 1") != std::string::npos || devstate().find("orders 1") != std::string::npos ||
            units() > before);
  }, 300);
  run.Step("the tank", [&] { return units() > before; }, 240);
  // Escape, the game menu's "Leave the game", Yes.
  menu_input::LeaveGame(run, s);
  run.Step("the main menu again", [&] { return logHas("skirmish: player 1 (human) built "); }, 60);
  run.Step("the main menu page", [&] {
    const std::string t = run.Log();
    return t.find("front end: page 103 opened", t.find("(human) built ")) != std::string::npos;
  }, 60);

  const int status = run.Stop();
  const std::string text = run.Log();
  EXPECT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error;
  // The human player's plant, hall and tank were made.
  const size_t human = text.find("skirmish: player 1 (human) built ");
  ASSERT_NE(std::string::npos, human);
  const std::string line = text.substr(human, text.find('\n', human) - human);
  EXPECT_NE(std::string::npos, line.find(" built 2 buildings and 1 units")) << line;
  ASSERT_FALSE(profile.bgra.empty());
  ASSERT_FALSE(hall.bgra.empty());
  // The arrow at the pointer (on "Enter the game", on the tank's cell), not
  // where the pointer went before.
  EXPECT_GT(CountBright(profile, 308, 268, 14, 20), 10);
  EXPECT_LT(CountBright(profile, 290, 218, 16, 26), 6) << "the name field";
  EXPECT_GT(CountBright(hall, 540, 190, 14, 20), 10);
  kept_image::ExpectMatches(program_run::BoxDownscale(profile.bgra, profile.width, 218, 150, 180, 180, 64, 64), 64,
                            "pointer_profile.png", "tests/Main/golden/pointer_profile.png", 6.0, 20, true);
}

}  // namespace pointer_window_run_test
