// A skirmish started from the main menu, played through the interface's
// real input: a click on the build robot on the map selects it and shows
// the race's buildings (the pointer on one shows its price), a click on the
// power plant starts its placement, the ghost follows the pointer (green on
// free ground) and a click there orders the robot, which drives over and
// builds the construction site into a power plant, and the announcer says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace skirmish_build_run_test {

using program_run::Frame;

Frame Shot(const std::string& root, int n) {
  return program_run::ReadScreenshot(root + "/output/SCREEN_" + std::to_string(n) + ".BMP");
}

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

TEST(SkirmishBuildRun, TheRobotsBuildingsListPlacesAPowerPlantThatTheRobotBuilds) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/skirmish_build_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46 (the local player is the
  // South on start point 1). Its start kit stands at once, its stock arrives
  // at game tick 60. At 640 x 480: the kit's robot on the map (258, 375), the
  // power plant's cell of the buildings list (620, 185), free ground farther
  // off (440, 130); the view starts over the player's own start. The pointer rests on a
  // tank first, so the click must pick where it happens. The game runs fast
  // until the robot is at work, then once more until the plant stands.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "50:devcommands\n"
      << "116:ic_mouse 200 325\n"
      << "120:ic_click 258 375\n"
      << "121:ic_mouse 620 185\n"
      << "150:screenshot\n"
      << "151:ic_click 620 185\n"
      << "153:ic_mouse 440 130\n"
      << "156:screenshot\n"
      << "158:ic_click 440 130\n"
      << "160,100,14:fastforward 100\n"
      << "1660:screenshot\n"
      << "1661,100,2:fastforward 100\n"
      << "1900:fe_leave\n1930:quit\n";
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 300);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  // The clicks went to the map (the robot), the buildings list (201) and
  // the map; the map click gave the robot its order; the plant was built.
  size_t at = 0;
  for (const char* step : {"ic_click: (258, 375), window kind -1", "ic_click: (620, 185), window kind 201",
                           "placement: order 137 for PowerPlantS at cell (", "by its requester",
                           "ic_click: (440, 130), window kind -1",
                           "announcer: translateTalkDescriptionBuildingComplete",
                           "skirmish: player 1 (human) built 1 buildings"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log.substr(at);
    at = found;
  }
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  const Frame list = Shot(root, 0), ghost = Shot(root, 1), site = Shot(root, 2);
  ASSERT_EQ(list.width, 640u) << out;
  ASSERT_EQ(ghost.width, 640u) << out;
  ASSERT_EQ(site.width, 640u) << out;
  // The list's cells and the panel's show the South's models in its red
  // (model previews; the cells named their items in white text before).
  EXPECT_GT(CountLeading(list, 2, 515, 165, 125, 225), 400);
  EXPECT_GT(CountLeading(list, 2, 515, 395, 125, 85), 200);
  // The ghost stands green around the pointer.
  EXPECT_GT(CountGreen(ghost, 380, 70, 120, 110), 600);
  EXPECT_LT(CountGreen(site, 380, 70, 120, 110), 60) << "the ghost is gone";
  // The buildings list above the panel with the plant's price, and the site
  // with the robot at work.
  kept_image::ExpectMatches(program_run::BoxDownscale(list.bgra, list.width, 400, 140, 240, 340, 72, 72), 72,
                            "skirmish_buildings_list.png", "tests/Main/golden/skirmish_buildings_list.png", 6.0, 20,
                            true);
  kept_image::ExpectMatches(program_run::BoxDownscale(site.bgra, site.width, 360, 50, 160, 160, 64, 64), 64,
                            "skirmish_site.png", "tests/Main/golden/skirmish_site.png", 6.0, 20, true);
}

}  // namespace skirmish_build_run_test
