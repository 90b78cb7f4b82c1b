// A display-mode change from the options page in the program: the frame the
// change presents first is the resize picture ("Interface\GameResizeSplash.bmp"
// of the demo data) at its own size in the middle of a black screen, and
// the page comes back at the new size. The picture's frame is kept as a
// small image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace resize_picture_run_test {

TEST(ResizePictureRun, TheDisplayChangeShowsTheResizePicture) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Interface" / "GameResizeSplash.bmp")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/resize_picture";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The options page, the second resolution (800 x 600) and Accept; the
  // screenshot asked for in the same tick takes the next presented frame,
  // which the change presents before it closes the pages.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc)
      << "20:fe_text 1241 Tester!\n30:fe_press 1012\n40:fe_select 1011 1\n44:fe_press 1013\n44:screenshot\n"
      << "60:screenshot\n70:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  EXPECT_NE(log.find("display mode changed to 800 x 600"), std::string::npos) << log;

  const program_run::Frame splash = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame after = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(splash.width, 640u) << out << log;
  EXPECT_EQ(after.width, 800u);
  // The 128 x 32 picture lies at 256..384 x 224..256: its light frame, its
  // dark panel and its middle dot; black around it.
  const auto at = [&](int x, int y) {
    const uint8_t* p = &splash.bgra[(size_t(y) * splash.width + x) * 4];
    return p[0] + p[1] + p[2];
  };
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(250, 240), 0);
  EXPECT_EQ(at(390, 240), 0);
  EXPECT_GT(at(256, 224), 450);
  EXPECT_LT(at(270, 235), 100);
  EXPECT_GT(at(320, 240), 600);
  EXPECT_EQ(program_run::CountBright(splash, 0, 0, 640, 220), 0);
  kept_image::ExpectMatches(program_run::BoxDownscale(splash.bgra, 640, 224, 144, 192, 192, 64, 64), 64,
                            "resize_picture.png", "tests/Main/golden/resize_picture.png", 2.0, 100, true);
}

}  // namespace resize_picture_run_test
