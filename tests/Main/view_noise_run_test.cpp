// The main view's noise in a skirmish from the menu: the camera put over
// ground the local player's own tanks cover takes the noise at once (rise
// time 0), and the restart from the game menu gives the new game a view
// without it, though the noise would take ten minutes to fall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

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
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/view_noise_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  ztest::WriteTextFile("view_noise_run/watch.txt", WatchLevel());
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/watch.txt " + root +
                                 "/data/Levels/duel.lnd"));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // Console lines count the loop's ticks. The skirmish starts at 46 (its
  // first frame comes later); the camera looks at the tanks from 80, the
  // game runs on fast, and the game menu restarts it at 108.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n46:fe_press 1472\n"
      << "50:devcommands\n50:aioff\n"
      << "50:view_noiserise 0\n50:view_noisefall 600\n"
      << "80:cam_setview 46,26,30,0,40\n81:fastforward 30\n"
      << "100:ic_camera\n101:ic_camera\n"
      << "102:fe_menu\n102:fe_press 1005\n108:fe_press 6\n"
      << "150:ic_camera\n"
      << "160:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const std::vector<std::string> restarted = Lines(log, "front end: restarted at tick ");
  ASSERT_EQ(restarted.size(), 1u) << log;
  const std::vector<std::string> camera = Lines(log, "ic_camera: ");
  ASSERT_EQ(camera.size(), 3u) << log;
  // Before the restart: the tanks' blocks disturb the view wholly.
  EXPECT_GE(NoiseOf(camera[0]), 0.99) << camera[0];
  EXPECT_GE(NoiseOf(camera[1]), 0.99) << camera[1];
  EXPECT_LT(log.find(camera[1]), log.find(restarted[0]));
  // After it: the camera back at the start, over the hall alone, and no
  // noise carried over (falling over ten minutes it would still be near 1).
  EXPECT_GT(log.rfind(camera[2]), log.find(restarted[0]));
  EXPECT_EQ(NoiseOf(camera[2]), 0.0) << camera[2];
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

}  // namespace view_noise_run_test
