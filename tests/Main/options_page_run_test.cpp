// The options screen's graphics page in the program, driven by pointer
// clicks: the detail check boxes show their marks while a preset keeps them
// disabled (dimmed), a click on an enabled one turns it over and reaches the
// engine, and an open drop-down list lies over the controls below it and
// takes the click meant for its row (the Windowed box under it stays as it
// was). The page with the open list is kept as a small picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace options_page_run_test {

// The check box centres of the 640 x 480 page and the resolution arrow.
constexpr int kReflections[2] = {437, 94}, kShadows[2] = {437, 182}, kWindowed[2] = {47, 98};

// The tick's green fill, also dimmed: green well above red and blue.
bool Ticked(const program_run::Frame& f, const int (&at)[2]) {
  if (f.width != 640) return false;
  const uint8_t* p = &f.bgra[(size_t(at[1]) * f.width + at[0]) * 4];
  return p[1] > p[2] + 30 && p[1] > p[0] + 20;
}

TEST(OptionsPageRun, TicksShowAndAnOpenListTakesItsClicks) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/options_page";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The preset "high" (every detail box on, all disabled); then "custom",
  // a click on Shadows; the resolution list opened and its row clicked
  // where the Windowed box lies beneath; Accept.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << "20:fe_text 1241 Tester!\n"
                                                              << "30:fe_press 1012\n"
                                                              << "40:screenshot\n"
                                                              << "42:fe_select 1079 3\n"
                                                              << "44:ic_click 437 182\n"
                                                              << "46:screenshot\n"
                                                              << "50:ic_click 178 74\n"
                                                              << "52:screenshot\n"
                                                              << "54:ic_click 60 98\n"
                                                              << "56:screenshot\n"
                                                              << "60:fe_press 1013\n"
                                                              << "70:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 90)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  program_run::Frame shots[4];
  for (int i = 0; i < 4; ++i) {
    shots[i] = program_run::ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP");
    ASSERT_EQ(shots[i].width, 640u) << i << "\n" << out << log;
  }
  EXPECT_TRUE(Ticked(shots[0], kReflections)) << "a disabled box that is on shows its mark";
  EXPECT_TRUE(Ticked(shots[0], kShadows));
  EXPECT_TRUE(Ticked(shots[0], kWindowed));
  EXPECT_FALSE(Ticked(shots[1], kShadows)) << "the click turned Shadows off";
  EXPECT_TRUE(Ticked(shots[1], kReflections));
  EXPECT_FALSE(Ticked(shots[2], kWindowed)) << "the open list covers the Windowed box";
  EXPECT_TRUE(Ticked(shots[3], kWindowed)) << "the click went to the list's row, not to the box beneath";
  // The click reached the engine; the mode stays windowed.
  EXPECT_NE(std::string::npos, log.find("options: water reflections 1, model detail 500/1000, shadows 0,")) << log;
  const size_t applied = log.find("front end: options applied (");
  ASSERT_NE(std::string::npos, applied) << log;
  EXPECT_EQ(std::string::npos, log.find("full screen", applied)) << log;
  kept_image::ExpectMatches(program_run::BoxDownscale(shots[2].bgra, 640, 20, 40, 600, 200, 64, 64), 64,
                            "options_open_list.png", "tests/Main/golden/options_open_list.png", 4.0, 25, true);
}

}  // namespace options_page_run_test
