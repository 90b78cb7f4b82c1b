// The headless demo at 1024 x 768: Alt+Q with the demo's tank selected
// opens the picture-in-picture view over it, and the view draws the tank's
// status bars over it as the main view does, sized to the small window;
// none after the status markers are switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace pip_status_run_test {

using program_run::Frame;

// Pixels of the full hit-point bar's green inside a rectangle.
int BarGreen(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(top, 0); y < bottom && y < int(f.height); ++y)
    for (int x = std::max(left, 0); x < right && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[1] > 120 && p[1] > p[0] + 50 && p[1] > p[2] + 50;
    }
  return n;
}

TEST(PipStatusRun, ThePictureInPictureViewDrawsTheSelectedTanksStatusBars) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/pip_status_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 110"));
  // Left Alt is DIK 56, Q 16.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "60:ic_hold 56 1\n"
                                                                "60:ic_key 16 81\n"
                                                                "60:ic_hold 56 0\n"
                                                                "84:screenshot\n"
                                                                "86:ic_pip\n"
                                                                "90:view_statusmarkers 0\n"
                                                                "96:screenshot\n"
                                                                "98:ic_pip\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(1024, 768), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  // The window's last frame drew the status of the tank it follows, and of
  // nothing once the status markers are off.
  const size_t at = log.find("ic_pip: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("ic_pip: shown, first person 0, 1 objects"), std::string::npos) << line;
  EXPECT_NE(line.find(", status of 1"), std::string::npos) << line;
  const size_t later = log.find("ic_pip: ", at + 1);
  ASSERT_NE(later, std::string::npos) << log;
  EXPECT_NE(log.find(", status of 0,", later), std::string::npos) << log.substr(later, 200);
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("frame "), "frame %d %d %d %d", &l, &t, &r, &b), 4) << line;
  ASSERT_GT(r - l, 64) << line;
  ASSERT_GT(b - t, 64) << line;
  const Frame on = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame off = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(on.width, 1024u) << out;
  ASSERT_EQ(off.width, 1024u) << out;
  // The window's camera follows the tank: in its middle, the box with the
  // green hit-point bar over the tank.
  const int mx = (l + r) / 2, my = (t + b) / 2;
  // (The crew's green sign beside it shows in both frames.)
  const int withBars = BarGreen(on, mx - 30, my - 40, mx + 30, my + 10);
  const int without = BarGreen(off, mx - 30, my - 40, mx + 30, my + 10);
  EXPECT_GE(withBars, without + 8) << withBars << " with the status markers on, " << without << " off";
  kept_image::ExpectMatches(program_run::BoxDownscale(on.bgra, on.width, uint32_t(mx - 32), uint32_t(my - 48), 64, 64,
                                                      64, 64),
                            64, "pip_status.png", "tests/Main/golden/pip_status.png", 6.0, 20, true);
}

}  // namespace pip_status_run_test
