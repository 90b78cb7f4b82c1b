// The headless demo with the North's race flag 0x20 set in the run's
// parameters: the build panel's first item is the orbital construction,
// whose list holds the missile silo (a paid site). Two silos placed from it
// are queued: the silo's cell counts 2 and shows the first one's payment
// as a bar, which grows while the player pays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace orbital_list_run_test {

// The demo parameters with the North's race flags (value 5) given 0x20 and
// the silo's build time (value 65) 900 ticks, so that its payment runs.
std::string ParametersWithOrbitalItem() {
  std::string out, record;
  int32_t value = -2, set = 0;
  for (std::string line : demo_parameters::Lines()) {
    if (line.rfind("record \"", 0) == 0) record = line, value = -1;
    else if (value >= -1 && line == "end") value = -2;
    else if (value >= -1) {
      ++value;
      if (record == "record \"North\"" && value == 5) set += line == "  int 82", line = "  int 114";
      if (record == "record \"SiloN\"" && value == 65) set += line == "  int 0", line = "  int 900";
    }
    out += line + "\n";
  }
  return set == 2 ? out : "";
}

TEST(OrbitalListRun, TheOrbitalListCountsQueuedSilosAndShowsTheFirstOnesPayment) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/orbital_list_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 200"));
  const std::string parameters = ParametersWithOrbitalItem();
  ASSERT_FALSE(parameters.empty()) << "the North's race flags moved";
  ztest::WriteTextFile("orbital_list_par.txt", parameters);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/orbital_list_par.txt " +
                                 root + "/data/Parameters/Zendar4410.par"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n14:cam_setview 37.5,35,3.0,0,35\n20:view_hardwarecursor 0\n"
         "30:build_click 200 0\n32:build_click 201 0\n34:place_cursor 44 40\n36:place_confirm\n"
         "40:build_click 201 0\n42:place_cursor 48 40\n44:place_confirm\n60:screenshot\n150:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const program_run::Frame early = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame later = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(early.width, 640u) << out;
  ASSERT_EQ(later.width, 640u) << out;
  EXPECT_EQ(program_run::LinesWith(log, "placement: order 137 for SiloN").size(), 2u) << log;
  // The list's first cell (the silo) at the top left of the list: the count
  // 2, and the bar at its left edge, whose green part is the first silo's
  // payment.
  auto cell = [](const program_run::Frame& f) { return program_run::BoxDownscale(f.bgra, 640, 516, 168, 44, 44, 44, 44); };
  auto filled = [](const std::vector<uint32_t>& c) {
    int n = 0;
    for (const uint32_t p : c) n += ((p >> 8) & 0xFF) > 0xD0 && ((p >> 16) & 0xFF) < 0xA0 && (p & 0xFF) < 0xC0;
    return n;
  };
  const std::vector<uint32_t> first = cell(early), second = cell(later);
  EXPECT_GT(filled(second), filled(first)) << "the bar does not follow the payment";
  EXPECT_GT(filled(second), 3);
  kept_image::ExpectMatches(first, 44, "orbital_cell_early.png", "tests/Main/golden/orbital_cell_early.png", 5.0, 20,
                            true);
  kept_image::ExpectMatches(second, 44, "orbital_cell_later.png", "tests/Main/golden/orbital_cell_later.png", 5.0, 20,
                            true);
}

}  // namespace orbital_list_run_test
