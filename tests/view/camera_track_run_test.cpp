// The demo's opening camera track played by the running program: frames at
// two of its keys match kept pictures, the view comes back when it ends,
// and the log stays free of errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace camera_track_run_test {

constexpr int kKeptSize = 64;

std::vector<uint32_t> Downscale(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h) {
  return program_run::BoxDownscale(bgra, w, h, kKeptSize, kKeptSize);
}

std::vector<uint32_t> Shot(const std::string& path) {
  const std::vector<uint8_t> bmp = ztest::ReadFile(path);
  d3dximg::Image image;
  if (bmp.empty() || d3dximg::Decode(bmp.data(), bmp.size(), &image) != S_OK) return {};
  std::vector<uint8_t> bgra;
  if (!d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra)) return {};
  return Downscale(bgra, image.width, image.height);
}

TEST(CameraTrackRun, TheDemoTrackPlaysAndGivesTheViewBack) {
  const std::filesystem::path build = std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path();
  const std::filesystem::path demo = build / "demo";
  if (!std::filesystem::exists(demo / "CameraTracks" / "intro.trc") ||
      !std::filesystem::exists(ztest::ToolPath("zendar4410")))
    GTEST_SKIP() << "demo data or program not built";
  const std::string root = ztest::TempDir() + "/track_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 200"));
  // Before the track, at two keys of it (ticks 20 and 75), and after it.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "30:screenshot\n40:cam_track intro.trc\n61:screenshot\n116:screenshot\n195:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(320, 240), &out);
  ASSERT_EQ(0, status) << out;
  std::vector<std::vector<uint32_t>> shots;
  for (int i = 0; i < 4; ++i) {
    shots.push_back(Shot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP"));
    ASSERT_EQ(shots.back().size(), size_t(kKeptSize) * kKeptSize) << "screenshot " << i << "\n" << out;
  }
  kept_image::ExpectMatches(shots[1], kKeptSize, "track_key20.png", "tests/view/golden/track_key20.png", 4.0, 25, true);
  kept_image::ExpectMatches(shots[2], kKeptSize, "track_key75.png", "tests/view/golden/track_key75.png", 4.0, 25, true);
  // The track's frames differ from the game view; after it the view is back.
  auto difference = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int k = 0; k < 3; ++k) sum += uint64_t(std::abs(int((a[i] >> (8 * k)) & 0xFF) - int((b[i] >> (8 * k)) & 0xFF)));
    return double(sum) / double(a.size() * 3);
  };
  EXPECT_GT(difference(shots[0], shots[2]), 10.0);
  EXPECT_LT(difference(shots[0], shots[3]), 6.0);  // units may have moved meanwhile
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output"))
    if (entry.path().extension() == ".log") {
      std::ifstream log(entry.path());
      for (std::string line; std::getline(log, line);)
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    }
}

}  // namespace camera_track_run_test
