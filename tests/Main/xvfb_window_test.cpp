// The program in a real window on an X server (Xvfb): it opens a window of
// the size "-renderer" asks for, draws the demo into it, and what the X
// screen shows there matches the program's own screenshot of that frame.
// The X screen is read through libX11, loaded at run time.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <thread>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

namespace xvfb_window_test {

// The Xlib calls of the tests' X session, loaded at run time.
using Xlib = xsession::X;

constexpr int kWidth = 320, kHeight = 240, kKept = 64;

// BGRA pixels averaged into kKept x kKept words.
std::vector<uint32_t> Downscale(const std::vector<uint32_t>& px, int w, int h) {
  std::vector<uint32_t> out(kKept * kKept);
  for (int Y = 0; Y < kKept; ++Y)
    for (int X = 0; X < kKept; ++X) {
      uint64_t sum[3] = {};
      const int x0 = X * w / kKept, x1 = (X + 1) * w / kKept, y0 = Y * h / kKept, y1 = (Y + 1) * h / kKept;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int k = 0; k < 3; ++k) sum[k] += px[size_t(y) * w + x] >> (8 * k) & 0xFF;
      const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
      out[size_t(Y) * kKept + X] = 0xFF000000u | uint32_t(sum[0] / n) | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n) << 16;
    }
  return out;
}

TEST(XvfbWindow, TheProgramDrawsIntoARealWindowAsItsScreenshotShows) {
  const std::filesystem::path demo =
      std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
  Xlib x;
  if (!x.Usable()) GTEST_SKIP() << "no libX11";

  // An X server of our own on a free display number.
  xsession::Server server(x, "800x600x24");
  void* const connection = server.connection;
  if (!connection) GTEST_SKIP() << "Xvfb did not start";
  const char* const display = server.display;

  const std::string root = ztest::TempDir() + "/xvfb_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 75"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "45:screenshot\n";
  const pid_t program = xsession::StartProgram(root, display, {"-renderer", "320,240,0",
                                               "-benchmarkscript", "Scripts\\Campaigns\\Benchmark\\Demo.zco"}, program_run::ShippedProgram());

  // As soon as the program's screenshot exists, the window on the X screen
  // shows (nearly) the same frame.
  const std::string shot = root + "/output/SCREEN_0.BMP";
  std::vector<uint32_t> screen;
  int windows = 0;
  int status = -1;
  bool ended = false;
  while (screen.empty() && !ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ended = waitpid(program, &status, WNOHANG) == program;
    if (!std::filesystem::exists(shot) || std::filesystem::file_size(shot) == 0) continue;
    unsigned long rootWindow = x.root(connection), parent = 0, *children = nullptr;
    unsigned int count = 0;
    x.queryTree(connection, rootWindow, &rootWindow, &parent, &children, &count);
    for (unsigned int c = 0; c < count && screen.empty(); ++c) {
      Xlib::Attributes a{};
      if (!x.attributes(connection, children[c], &a) || a.map_state != 2) continue;  // viewable windows
      if (a.width != kWidth || a.height != kHeight) continue;
      ++windows;
      Xlib::Image* image = x.getImage(connection, rootWindow, a.x, a.y, kWidth, kHeight, ~0ul, 2 /* ZPixmap */);
      if (!image) continue;
      screen.resize(size_t(kWidth) * kHeight);
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(&screen[size_t(y) * kWidth], image->data + size_t(y) * image->bytes_per_line, kWidth * 4);
      x.destroyImage(image);
    }
    if (children) x.freeList(children);
  }
  if (!ended) waitpid(program, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(windows, 1) << "one window of 320 x 240 on the X screen";
  ASSERT_FALSE(screen.empty());

  const std::vector<uint8_t> bmp = ztest::ReadFile(shot);
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  ASSERT_EQ(image.width, uint32_t(kWidth));
  ASSERT_EQ(image.height, uint32_t(kHeight));
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  std::vector<uint32_t> own(size_t(kWidth) * kHeight);
  std::memcpy(own.data(), bgra.data(), own.size() * 4);
  const std::vector<uint32_t> a = Downscale(screen, kWidth, kHeight), b = Downscale(own, kWidth, kHeight);
  double sum = 0;
  int lit = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int k = 0; k < 3; ++k) sum += std::abs(int(a[i] >> (8 * k) & 0xFF) - int(b[i] >> (8 * k) & 0xFF));
    lit += (a[i] & 0xFFFFFF) != 0;
  }
  EXPECT_GT(lit, kKept * kKept / 2) << "the window shows the level";
  EXPECT_LT(sum / double(a.size() * 3), 6.0) << "the X screen and the program's screenshot differ";
}

}  // namespace xvfb_window_test
