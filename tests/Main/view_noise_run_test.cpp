// The main view's noise in a skirmish from the menus in a real window,
// driven by the real pointer and keyboard: the camera put over
// ground the local player's own tanks cover takes the noise at once (rise
// time 0), and the restart from the game menu gives the new game a view
// without it, though the noise would take ten minutes to fall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace view_noise_run_test {

std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// The local player's hall at its start (cell 16, 32), nine of its tanks one
// in each 4 x 4-cell block round cell (46, 26), and one tank of the
// computer player far off.
const char kWatchLevel[] =
    "name A Duel\n"
    "size 64 64\n"
    "base 4096\n"
    "layer 0 terrain/ground.dds\n"
    "layer 1 terrain/grass.dds\n"
    "layer 2 terrains/default.dds\n"
    "layer 3 terrain/ground.dds\n"
    "texture 0 0 15 15 03020100\n"
    "start 1 2 16 32\n"
    "start 2 1 56 56\n"
    "object Storeable HallS 1 100 4224 8320 0 128 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 14464 14464 0 192 0 0 1.0 -1 0\n";

std::string WatchLevel() {
  std::string level = kWatchLevel;
  for (int x : {42, 46, 50})
    for (int y : {22, 26, 30})
      level += "object Storeable TankS 1 100 " + std::to_string(x * 256 + 128) + " " + std::to_string(y * 256 + 128) +
               " 0 64 0 0 1.0 -1 0\n";
  return level;
}

double NoiseOf(const std::string& line) {
  const size_t at = line.find("view noise ");
  return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + 11);
}

TEST(ViewNoiseRun, TheRestartedGameStartsWithoutTheNoiseOfTheGameBefore) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/view_noise_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  ztest::WriteTextFile("view_noise_run/watch.txt", WatchLevel());
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/watch.txt " + root +
                                 "/data/Levels/duel.lnd"));
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << probe.Lines(20, 5, 1000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "view_noise_missed.png"); };
  auto opens = [&](const char* what, const std::function<void()>& input, int left, int top, int w, int h) {
    if (!run.Ok()) return;
    const program_run::Frame shown = s.Grab();
    input();
    run.Step(what, [&] { return program_run::BoxDifference(s.Grab(), shown, left, top, w, h, 2) > 8; }, 120);
  };
  std::vector<std::string> camera;
  // The duel, the level list's first row, started from the set-up page.
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) {
    const menu_input::Box levels = menu_input::ControlBox(104, 1297);
    s.Click(levels.x + 40, levels.y + 8);
    menu_input::Press(s, 104, 1472);
  }
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  // The camera looks at the tanks, which take the noise at once; asked
  // twice.
  for (int i = 0; i < 2 && run.Ok(); ++i)
    camera.push_back(run.Ask(probe,
                             "aioff\nview_noiserise 0\nview_noisefall 600\ncam_setview 46,26,30,0,40\nic_camera\n",
                             "ic_camera: ", [](const std::string& l) { return NoiseOf(l) >= 0.99; },
                             "the noise over the tanks", 120));
  // The game menu's Restart, "Yes" to its question.
  const menu_input::Box restart = menu_input::ControlBox(15553, 1005, 640, 480, "ingame.txt");
  opens("the game menu", [&] { s.Key("Escape"); }, restart.x, restart.y, restart.w, restart.h);
  opens("the question", [&] { s.Click(restart.CentreX(), restart.CentreY()); }, 219, 177, 200, 60);
  if (run.Ok()) s.Click(279, 197);
  run.Step("the restart", [&] { return run.Logged("front end: restarted at tick "); }, 120);
  if (run.Ok()) {
    const size_t from = run.Log().size();
    camera.push_back(run.Ask(probe, "ic_camera\n", "ic_camera: ", [&](const std::string&) {
      return run.Log().find("ic_camera: ", from) != std::string::npos;
    }, "the camera after the restart", 120));
  }
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const std::vector<std::string> restarted = Lines(log, "front end: restarted at tick ");
  ASSERT_EQ(restarted.size(), 1u) << log;
  ASSERT_EQ(camera.size(), 3u) << log;
  // Before the restart: the tanks' blocks disturb the view wholly.
  EXPECT_GE(NoiseOf(camera[0]), 0.99) << camera[0];
  EXPECT_GE(NoiseOf(camera[1]), 0.99) << camera[1];
  EXPECT_LT(log.find(camera[1]), log.find(restarted[0]));
  // After it: the camera back at the start, over the hall alone, and no
  // noise carried over (falling over ten minutes it would still be near 1).
  EXPECT_GT(log.rfind(camera[2]), log.find(restarted[0]));
  EXPECT_EQ(NoiseOf(camera[2]), 0.0) << camera[2];
  program_run::ExpectNoErrorLines(log);
}

}  // namespace view_noise_run_test
