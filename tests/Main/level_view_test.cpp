// The running program draws the demo skirmish's level: the world's terrain
// handed to the engine level and drawn by the renderer, offscreen; its log
// stays free of errors and its screenshot matches a kept picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace level_view_test {

constexpr int kKeptSize = 64;

using program_run::BoxDownscale;
using program_run::DemoFolder;

std::vector<uint32_t> BoxDownscale(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h, int size) {
  return BoxDownscale(bgra, w, h, size, size);
}

// Where the demo's models stand in the frame at tick 30, as fractions of
// the frame. Without its model a box shows bare terrain: a small share of the
// whole picture, so only a check per box catches it.
struct ModelBox {
  const char* name;
  double x0, y0, x1, y1;
};
constexpr ModelBox kDemoModels[] = {
    {"hall", 0.371, 0.339, 0.527, 0.482},       {"power plant", 0.737, 0.365, 0.869, 0.527},
    {"wall", 0.125, 0.628, 0.203, 0.714},       {"tank", 0.505, 0.635, 0.557, 0.694},
    {"second tank", 0.601, 0.710, 0.654, 0.777}, {"build robot", 0.354, 0.733, 0.396, 0.794},
};

// Mean channel difference of two w x h pictures inside a box.
double BoxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h,
                     const ModelBox& box) {
  const int x0 = int(box.x0 * w), x1 = int(box.x1 * w + 0.999), y0 = int(box.y0 * h), y1 = int(box.y1 * h + 0.999);
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int k = 0; k < 3; ++k)
        sum += std::abs(int((a[size_t(y) * w + x] >> (8 * k)) & 0xFF) - int((b[size_t(y) * w + x] >> (8 * k)) & 0xFF));
  return sum / (double(x1 - x0) * (y1 - y0) * 3);
}

TEST(LevelViewRun, TheDemoSkirmishIsDrawnAsLevelFrames) {
  const std::filesystem::path demo = DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/level_view";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 40"));
  std::string out;
  const int status = ztest::RunCommand(
      "cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
          "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy Z4410_LEVEL_SCREENSHOT=" + root +
          "/level.png; timeout 120 " + ztest::ToolPath("zendar4410") +
          " -renderer 160,120,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco' 2>&1",
      &out);
  EXPECT_EQ(0, status) << out;
  // The second level frame's picture: written only when the level view drew.
  const std::vector<uint8_t> png = ztest::ReadFile(root + "/level.png");
  ASSERT_FALSE(png.empty()) << "no level frame was drawn\n" << out;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(png.data(), png.size(), &image), S_OK);
  EXPECT_EQ(image.width, 160u);
  EXPECT_EQ(image.height, 120u);
}

// A run of the headless demo as scripts/run starts it: the debug log holds no
// error line, and the screenshot the console takes at a fixed game tick (the
// program's own frame, with its camera) is a numbered BMP in the output
// folder that matches the kept picture, downscaled, within a tolerance.
TEST(LevelViewRun, TheDemoRunLogsNoErrorAndItsScreenshotMatchesTheKeptImage) {
  const std::filesystem::path demo = DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/demo_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 90"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "30:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(320, 240), &out);
  EXPECT_EQ(0, status) << out;

  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_FALSE(log.empty()) << out;
  const char* const errors[] = {"Internal error", "Cannot assemble", "ERROR AT",       "has no effect",
                                "no data folders", "Cannot open",     "Failed to load"};
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    for (const char* error : errors) EXPECT_EQ(line.find(error), std::string::npos) << line;

  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/SCREEN_0.BMP");
  ASSERT_FALSE(bmp.empty()) << "no screenshot was written\n" << out;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 240u);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  kept_image::ExpectMatches(BoxDownscale(bgra, image.width, image.height, kKeptSize), kKeptSize, "demo_run.png",
                            "tests/Main/golden/demo_run.png", 4.0, 25, true);
  // The same frame at 256 x 192 against its own kept picture, box by box
  // where the models stand: a frame that loses them (all models once vanished
  // while the small picture above still matched) fails here. A lost model
  // measured 14 to 26 in its box; the frame's sub-tick timing moves the
  // driving robot by up to about 6.
  const std::vector<uint32_t> larger = BoxDownscale(bgra, image.width, image.height, 256, 192);
  std::vector<uint32_t> kept;
  kept_image::WriteAndReadKept(larger, 256, 192, "demo_run_models.png", "tests/Main/golden/demo_run_models.png", true,
                               &kept);
  if (HasFatalFailure()) return;
  for (const ModelBox& box : kDemoModels) EXPECT_LT(BoxDifference(larger, kept, 256, 192, box), 12.0) << box.name;
}

}  // namespace level_view_test
