// A skirmish started from the menus, saved while a building is being placed
// and with the map closed by its key (build and command panels open), then
// left and loaded from the load page: the loaded game's interface has the
// same switches, goals state and panels, and the placement mode is off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace interface_save_run_test {

using program_run::Frame;

// Mean difference of two frames over a rectangle (all three channels).
double MeanDifference(const Frame& a, const Frame& b, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  double sum = 0;
  for (uint32_t y = top; y < top + h; ++y)
    for (uint32_t x = left; x < left + w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * a.width + x) * 4 + size_t(c);
        sum += std::abs(int(a.bgra[i]) - int(b.bgra[i]));
      }
  return sum / (double(w) * h * 3);
}

TEST(InterfaceSaveRun, ASaveTakenDuringPlacementWithTheMapClosedLoadsBackTheSameInterface) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/interface_save_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The game starts at line tick 46 (its in-game lines leave a loaded
  // machine a hundred ticks to load it); F8 (DIK 0x42) closes the map; the
  // screenshots before the save and after the load are taken with the
  // pointer resting at the same place.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "150:ic_key 66 119\n154:ic_mouse 320 300\n156:place_building PowerPlantS\n158:place_cursor 210 46\n"
      << "180:screenshot\n182:ic_save Placing\n188:fe_leave\n"
      << "220:fe_press 1006\n222:fe_select 1369 0\n224:fe_press 1370\n"
      << "250:ic_mouse 320 300\n260:screenshot\n262:place_confirm\n266:fe_leave\n"
      << "296:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 300)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const std::string all = out + log;

  // Saved while placing: the mode was on.
  const size_t placing = log.find("placement started: state 1");
  ASSERT_NE(placing, std::string::npos) << all;
  const size_t loaded = log.find("interface state loaded: ", placing);
  ASSERT_NE(loaded, std::string::npos) << all;
  const std::string line = log.substr(loaded, log.find('\n', loaded) - loaded);
  // Switches on, no goals news, the goals page first, only the map closed.
  EXPECT_NE(line.find("input 1, shown 1, mouse commands 1, goals updated 0, goals page 1, panels 0x1"),
            std::string::npos)
      << line;
  // The loaded game starts with the placement mode off: the confirm does
  // nothing.
  EXPECT_NE(log.find("placement confirm: state 0 -> 0 (not taken)", loaded), std::string::npos) << log.substr(loaded);
  EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;

  // The interface looks as it did: no map at the top right, the build and
  // command panels along the right edge as before.
  const Frame before = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame after = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(before.width, 640u) << all;
  ASSERT_EQ(after.width, 640u) << all;
  for (const auto& [name, left, top, w, h] :
       {std::tuple<const char*, uint32_t, uint32_t, uint32_t, uint32_t>{"map corner", 520, 0, 120, 130},
        {"right edge", 560, 130, 80, 350}})
    EXPECT_LT(MeanDifference(before, after, left, top, w, h), 12.0) << name;
}

}  // namespace interface_save_run_test
