// Texts a player meets in a skirmish started from the menus: a main-window
// tooltip puts its shortcut on a line of its own, and the save window's
// default name is the level's title and the time played, without a raw
// translation key and without the title twice. The tooltip is kept as a
// small picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ingame_texts_run_test {

TEST(IngameTextsRun, TooltipShortcutAndTheDefaultSaveName) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/ingame_texts";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // A skirmish from the menus (ticks restart with the game); the pointer
  // rests on the Goals button (68, 11); the game menu's Save opens the save
  // window, whose Save keeps the default name.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "60:ic_mouse 68 11\n90:screenshot\n"
      << "100:fe_menu\n100:fe_press 1004\n100:fe_press 1463\n110:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const std::string all = out + log;

  // The save folder's list of names: the default one, and the restart
  // save's prefix translated.
  const std::vector<uint8_t> list = ztest::ReadFile(root + "/output/Players/Tester/Skirmish/_files_.txt");
  const std::string names(list.begin(), list.end());
  EXPECT_NE(std::string::npos, names.find("000000.sav\t->\tFour Corners 0:")) << names;
  EXPECT_EQ(std::string::npos, names.find("Four Corners Four Corners")) << names;
  EXPECT_EQ(std::string::npos, names.find("translate")) << names;

  const program_run::Frame tooltip = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(tooltip.width, 640u) << all;
  // The bubble holds two lines (the key below the text): it reaches down
  // to y 44, over the bright ground that shows below it.
  const auto brightness = [&](int x, int y) {
    const uint8_t* p = &tooltip.bgra[(size_t(y) * 640 + x) * 4];
    return p[0] + p[1] + p[2];
  };
  EXPECT_LT(brightness(200, 44), 250);
  EXPECT_GT(brightness(200, 60), 400);
  kept_image::ExpectMatches(program_run::BoxDownscale(tooltip.bgra, 640, 40, 0, 256, 96, 64, 64), 64,
                            "goals_tooltip.png", "tests/Main/golden/goals_tooltip.png", 4.0, 25, true);
}

}  // namespace ingame_texts_run_test
