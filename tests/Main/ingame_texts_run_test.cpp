// Texts a player meets in a skirmish started from the menus: a main-window
// tooltip puts its shortcut on a line of its own, and the save window's
// default name is the level's title and the time played, without a raw
// translation key and without the title twice. The tooltip and the save
// window are kept as small pictures.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ingame_texts_run_test {

// The UTF-16 (little-endian) form of ASCII text.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) out += std::string{c, '\0'};
  return out;
}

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
      << "60:ic_mouse 68 11\n90:ic_hover\n90:screenshot\n"
      << "100:fe_menu\n100:fe_press 1004\n100:screenshot\n100:fe_press 1463\n110:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const std::string all = out + log;
  EXPECT_NE(std::string::npos, log.find("ic_hover: \"Goals and briefings\n")) << all;
  EXPECT_EQ(std::string::npos, log.find("briefingsCtrl")) << all;

  const std::vector<uint8_t> save = ztest::ReadFile(root + "/output/Players/Tester/Skirmish/000000.sav");
  ASSERT_FALSE(save.empty()) << all;
  const std::string bytes(save.begin(), save.end());
  EXPECT_EQ(std::string::npos, bytes.find(Utf16("translate"))) << "a raw key in the save's name";
  const size_t title = bytes.find(Utf16("Four Corners "));
  ASSERT_NE(std::string::npos, title) << "the level's title in the save's name";
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(bytes[title + 26]))) << "the time follows the title";

  const program_run::Frame tooltip = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame window = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(tooltip.width, 640u) << all;
  ASSERT_EQ(window.width, 640u) << all;
  kept_image::ExpectMatches(program_run::BoxDownscale(tooltip.bgra, 640, 40, 0, 256, 96, 64, 64), 64,
                            "goals_tooltip.png", "tests/Main/golden/goals_tooltip.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(window.bgra, 640, 480, 64, 64), 64, "save_window.png",
                            "tests/Main/golden/save_window.png", 4.0, 25, true);
}

}  // namespace ingame_texts_run_test
