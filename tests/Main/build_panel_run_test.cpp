// The headless demo driven through the build panel by scripted clicks: the
// hall's item opens its units list and the queue strip, three clicks on the
// tank order three jobs, and the frame shows the panel with the queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace build_panel_run_test {

TEST(BuildPanelRun, ThreeTanksOrderedByClicksShowInTheQueueStrip) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/build_panel_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 70"));
  // Panel item 3 is the hall (item 0 the plug-in buildings, item 1 the
  // build robot, item 2 the main building, greyed while the player has
  // none); the tank is the units list's first item.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:build_click 200 3\n"
                                                                "25:build_click 202 0\n"
                                                                "26:build_click 202 0\n"
                                                                "27:build_click 202 0\n"
                                                                "28:build_click 202 7\n"
                                                                "60:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  size_t at = 0, clicks = 0;
  while ((at = log.find("build_click: item 0 of window 202", at)) != std::string::npos) ++clicks, ++at;
  EXPECT_EQ(clicks, 3u) << log;
  EXPECT_NE(log.find("build_click: item 3 of window 200"), std::string::npos) << log;
  // A click past the list's items is refused.
  EXPECT_NE(log.find("build_click: no item 7 in window 202"), std::string::npos) << log;

  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/SCREEN_0.BMP");
  ASSERT_FALSE(bmp.empty()) << "no screenshot was written\n" << out;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  ASSERT_EQ(image.width, 640u);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  // The strip, the units list and the panel at the bottom right.
  kept_image::ExpectMatches(program_run::BoxDownscale(bgra, image.width, 460, 150, 180, 330, 72, 72), 72,
                            "build_panel_queue.png", "tests/Main/golden/build_panel_queue.png", 6.0, 20, true);
}

// Scripted clicks inside a fast-forward come between ticks with no frame
// between them: the robot's buildings list is judged on the resources of the
// click's tick, not on those of the last frame. Taken away, the hall's click
// is refused; given back, it starts the placement.
TEST(BuildPanelRun, AClickBetweenFramesIsJudgedOnTheResourcesOfItsTick) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/build_panel_between_frames";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 80"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "10:devcommands\n12:build_click 200 1\n"
                                                                "20:fastforward 40\n"
                                                                "22:resources -1000000\n23:build_click 201 0\n"
                                                                "24:resources 5000\n25:build_click 201 0\n"
                                                                "26:place_cursor 58 47\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  size_t at = 0;
  for (const char* step : {"build_click: item 1 of window 200", "build_click: item 0 of window 201 is not enabled",
                           "build_click: item 0 of window 201 (North production hall)",
                           "placement cursor: state 1, cell (58, 47), valid (green)"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("build_click: item 0 of window 201 is not enabled", at), std::string::npos) << log;
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// The local player's own counts and halls from each "devstate" line, in order.
struct OwnCounts {
  int units = -1, buildings = -1;
  std::string halls;
};
std::vector<OwnCounts> DevStates(const std::string& log) {
  std::vector<OwnCounts> out;
  const std::regex line("devstate: [^\n]*halls \\[([^\\]]*)\\], player \\d+ has units (\\d+) buildings (\\d+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back({std::stoi((*it)[2].str()), std::stoi((*it)[3].str()), (*it)[1].str()});
  return out;
}

// The demo's debug log after a run of it to tick `quit` with the console
// lines added; the run's screenshot, when it takes one, in *frame.
std::string RunDemoWith(const std::string& name, const std::string& lines, program_run::Frame* frame = nullptr,
                        int quit = 400) {
  const std::string root = ztest::TempDir() + "/" + name;
  if (ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                        program_run::DemoFolder().string() + " --quit-tick " + std::to_string(quit)) != 0)
    return std::string();
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out, 240)) << out;
  if (frame) *frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  return program_run::ReadDebugLog(root);
}

// The robot's buildings list orders a hall east of the base; the robot
// builds the hall the demo orders it first, then drives there, the hall
// stands, the panel's second click on the halls' item shows it, three clicks
// on the tank queue three jobs in it and by tick 540 they have left it. The
// demo may make units of its own in its halls: a run with the hall but without
// the tank clicks gives the counts to compare with.
TEST(BuildPanelRun, TheRobotPlacesAHallAndTheTanksOrderedByClicksAreProduced) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  // Stock for the tanks and the hall, and a short build time for the hall.
  // Item 1 of the panel is the build robot, item 0 of its buildings list
  // the hall, cell (58, 47) free ground east of the base; panel item 3 the
  // halls (the level's, then this one), the tank their units
  // list's item 0.
  const std::string common = "10:devcommands\n11:resources 5000\n12:buildingtime 20\n14:devstate\n"
                             "16:build_click 200 1\n18:build_click 201 0\n20:place_cursor 58 47\n"
                             "22:place_confirm\n448:devstate\n450:build_click 200 3\n452:build_click 200 3\n"
                             // The waits for the hall (the robot works 80 ticks at a site, at the
                             // demo's own hall first) and the tanks need the ticks only:
                             // unpaced, 20 a line.
                             "24,20,11:fastforward 20\n";
  const std::string after = "462:devstate\n464,20,3:fastforward 20\n540:devstate\n542,20,2:fastforward 20\n";
  program_run::Frame frame;
  const std::string log = RunDemoWith("build_panel_production_run", common +
                                                                        "456:build_click 202 0\n"
                                                                        "457:build_click 202 0\n"
                                                                        "458:build_click 202 0\n"
                                                                        "461:screenshot\n" + after,
                                      &frame, 600);
  const std::string base = RunDemoWith("build_panel_production_base", common + after, nullptr, 600);
  size_t at = 0;
  for (const char* step : {"build_click: item 1 of window 200", "build_click: item 0 of window 201",
                           "placement cursor: state 1, cell (58, 47), valid (green)",
                           "placement: order 137 for HallN at cell (58, 47)",
                           "build_click: item 3 of window 200, object 2 of 2 at cell (58, 47)",
                           "build_click: item 0 of window 202"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  const std::vector<OwnCounts> states = DevStates(log), baseStates = DevStates(base);
  ASSERT_GE(states.size(), 4u) << log;
  ASSERT_GE(baseStates.size(), 4u) << base;
  // Tick 14: the level's hall only; 448: the robot's hall stands; 462: the
  // three tanks are its jobs; 540: they are done.
  EXPECT_EQ(states[0].halls.find("(58, 47)"), std::string::npos) << states[0].halls;
  EXPECT_NE(states[1].halls.find("(58, 47) jobs 0 orders 0"), std::string::npos) << states[1].halls;
  EXPECT_NE(states[2].halls.find("(58, 47) jobs 3 orders 0"), std::string::npos) << states[2].halls;
  EXPECT_NE(states[3].halls.find("(58, 47) jobs 0 orders 0"), std::string::npos) << states[3].halls;
  EXPECT_NE(baseStates[3].halls.find("(58, 47) jobs 0 orders 0"), std::string::npos) << baseStates[3].halls << "\n" << base;
  // The runs agree up to the clicks; by tick 540 the player has the three
  // tanks more.
  EXPECT_EQ(states[1].units, baseStates[1].units);
  EXPECT_EQ(states[3].units - baseStates[3].units, 3) << log << "\n" << base;
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  // The panel with the new hall's queue of three tanks, its units list
  // and the panel (the halls' item at 2/2).
  ASSERT_EQ(frame.width, 640u) << "no screenshot was written";
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 460, 150, 180, 330, 72, 72), 72,
                            "build_panel_new_hall_queue.png", "tests/Main/golden/build_panel_new_hall_queue.png", 6.0,
                            20, true);
}

}  // namespace build_panel_run_test
