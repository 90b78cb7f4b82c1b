// The main menu's emblem is a frame that names a particle effect: the
// program draws the effect (a gold ring) centred on its static, above the
// menu's buttons, and keeps it as a small picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace menu_emblem_run_test {

TEST(MenuEmblemRun, TheEmblemsEffectFrameDrawsItsRing) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Particles" / "Interface" / "MenuEmblem.prt"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/menu_emblem_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The profile page takes a new player's name and enters the main menu.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << "20:fe_text 1241 Tester!\n"
                                                              << "30:screenshot\n"
                                                              << "34:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 90)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "damaged", "Cannot open", "Failed to load", "does not start"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error << "\n" << log;
  const program_run::Frame shot = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(shot.width, 640u) << out << log;
  // The menu (166 x 317) is centred: its emblem static (20 x 20 at its top
  // centre) spans (310, 81) to (330, 101). The ring is gold: red above
  // green above blue, on the ring's edge left of its centre.
  int gold = 0;
  for (int y = 86; y < 96; ++y)
    for (int x = 310; x < 316; ++x) {
      const uint8_t* p = &shot.bgra[(size_t(y) * shot.width + size_t(x)) * 4];
      gold += p[2] > 150 && p[2] > p[1] && p[1] > p[0] + 40;
    }
  EXPECT_GT(gold, 5);
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, 640, 288, 70, 64, 64, 64, 64), 64,
                            "menu_emblem.png", "tests/Main/golden/menu_emblem.png", 6.0, 20, true);
}

}  // namespace menu_emblem_run_test
