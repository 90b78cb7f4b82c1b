// The headless demo with the camera on the beacon of the first base and the
// statistics overlay on (frame and process statistics): the developer
// command "screenrows" logs the screen-text grid's rows, which carry the
// frame's lights, triangles, shadow casters, the memory rows and the
// processor rows; the labels of the process rows are kept as a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace stats_overlay_run_test {

// The last logged text of each grid row.
std::map<int, std::string> GridRows(const std::string& log) {
  std::map<int, std::string> rows;
  const std::regex line(R"(screenrows: (\d+) \[(.*)\])");
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) rows[std::stoi(m[1])] = m[2];
  }
  return rows;
}

TEST(StatsOverlayRun, TheOverlayShowsLightsTrianglesShadowsMemoryAndProcessorUse) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/stats_overlay_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 210"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:screentext 1\n1:screentext_stats 1\n"
                                                                "1:view_framestats 1\n1:view_processstats 1\n"
                                                                "10:cam_setview 38,48,8,0,50\n35:devcommands\n"
                                                                "80:screenshot\n80,20,7:screenrows\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  const std::map<int, std::string> rows = GridRows(log);
  ASSERT_TRUE(rows.count(0)) << log;

  std::smatch m;
  const std::string frame = rows.at(0);
  const std::regex frameLine(R"(^FPS:\[\d+\] LGH:\[(\d+)\] TRI:\[(\d+)/(\d+)\] SHD:\[(\d+)\])");
  ASSERT_TRUE(std::regex_search(frame, m, frameLine)) << frame;
  const int lights = std::stoi(m[1]), triangles = std::stoi(m[2]), shadowTriangles = std::stoi(m[3]),
            casters = std::stoi(m[4]);
  // The beacon's point and spot light are in view.
  EXPECT_GE(lights, 1) << frame;
  EXPECT_GT(triangles, 1000) << frame;
  // The base's buildings and units cast shadows; no effect of the demo
  // samples the shadow map, so none of the frame's triangles is drawn into it.
  EXPECT_GT(casters, 0) << frame;
  EXPECT_EQ(shadowTriangles, 0) << frame;

  ASSERT_TRUE(rows.count(1)) << log;
  EXPECT_EQ(rows.at(1).rfind("X,Y=", 0), 0u) << rows.at(1);
  const auto at30 = [&](int row) { return rows.count(row) && rows.at(row).size() > 30 ? rows.at(row).substr(30) : ""; };
  EXPECT_EQ(at30(5).rfind("CGeneric count =", 0), 0u) << at30(5);
  EXPECT_EQ(at30(6), "GetProcessMemoryInfo:");
  EXPECT_TRUE(std::regex_search(at30(7), std::regex(R"(^WorkingSetSize=\s+\d+\.\d{3}kB$)"))) << at30(7);
  EXPECT_TRUE(std::regex_search(at30(9), std::regex(R"(^PageFaultCount=\s+[1-9]\d*$)"))) << at30(9);
  EXPECT_EQ(at30(17), "CPU:");
  const std::regex usage(R"(^(Average|Current) CPU usage=  (\d+)\.(\d\d)% User \+ (\d+)\.(\d\d)% Kernel$)");
  for (int row : {18, 19}) {
    const std::string text = at30(row);
    ASSERT_TRUE(std::regex_search(text, m, usage)) << text;
    // The process draws all the while: its user share is above 1%. The
  // current share is sampled every 51st frame: the rows read are the last,
  // over a hundred ticks after the overlay went on.
    EXPECT_GE(std::stoi(m[2]) * 100 + std::stoi(m[3]), 100) << text;
  }
  // The labels of the process rows as the screen shows them (their values,
  // right of the picture, change from run to run).
  const program_run::Frame shot = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(shot.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 240, 96, 64, 64, 64, 64), 64,
                            "stats_overlay_labels.png", "tests/Main/golden/stats_overlay_labels.png", 4.0, 25, true);
}

}  // namespace stats_overlay_run_test
