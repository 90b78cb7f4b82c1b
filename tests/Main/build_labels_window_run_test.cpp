// A skirmish of the South in a real window on an X server (Xvfb), with real
// pointer events, at 640 x 480 and at 1024 x 768: the person opens the build
// robot's list. The cells' attack types (the socket tower's "Gnd") and the
// build panel's orbital and plug-in items, which name themselves for want of
// a picture, are read whole inside their cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace build_labels_window_run_test {

using program_run::Frame;

// Places in the 640 x 480 layout, which the window scales: the panel's
// robot item; where the pointer rests on the map; the part of the window
// looked at (the lists and the panel), from (464, 150) to the corner.
constexpr int kRobotItem[2] = {620, 420};
constexpr int kRest[2] = {300, 120};
struct Crop {
  int left, bottom;
  int Left(int width) const { return left * width / 640; }
  int Top(int height) const { return 150 * height / 480; }
  int Bottom(int height) const { return bottom * height / 480; }
};
constexpr Crop kCrop{464, 480};

struct Shots {
  Frame robotList;
  std::string log, failed;
};

// The list cells (3 x 5 from (540, 190) of the layout, 40 apart) that show
// a picture: their middles hold pixels unlike the plain face at a corner.
int FilledCells(const Frame& f) {
  const double sx = f.width / 640.0, sy = f.height / 480.0;
  int filled = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) {
      const int cx = int((540 + 40 * c) * sx), cy = int((190 + 40 * r) * sy);
      const uint8_t* face = &f.bgra[(size_t(cy + int(14 * sy)) * f.width + size_t(cx - int(14 * sx))) * 4];
      int n = 0, all = 0;
      for (int y = cy - int(8 * sy); y < cy + int(8 * sy); ++y)
        for (int x = cx - int(8 * sx); x < cx + int(8 * sx); ++x, ++all) {
          const uint8_t* p = &f.bgra[(size_t(y) * f.width + size_t(x)) * 4];
          for (int k = 0; k < 3; ++k)
            if (std::abs(int(p[k]) - int(face[k])) > 40) {
              ++n;
              break;
            }
        }
      filled += n * 10 > all;
    }
  return filled;
}

// Waits until the part `crop` of the window stays alike for a third of a second
// (no tooltip coming or going), and `ready` takes it; that frame.
Frame Settled(window_run::WindowRun& run, xsession::Session& s, int width, int height, const Crop& crop,
              const char* what, const std::function<bool(const Frame&)>& ready) {
  Frame shot, previous;
  int alike = 0;
  const int left = crop.Left(width), top = crop.Top(height), bottom = crop.Bottom(height);
  auto differing = [&](const Frame& a, const Frame& b) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < width; ++x) {
        const size_t i = (size_t(y) * width + x) * 4;
        for (int k = 0; k < 3; ++k) n += std::abs(int(a.bgra[i + k]) - int(b.bgra[i + k])) > 24;
      }
    return n;
  };
  run.Step(what, [&] {
    previous = shot;
    shot = s.Grab();
    if (shot.width != unsigned(width) || previous.width != shot.width) return false;
    alike = differing(previous, shot) == 0 ? alike + 1 : 0;
    return alike >= 6 && ready(shot);
  }, 30);
  return shot;
}

Shots RunLists(int width, int height) {
  Shots shots;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  window_run::WindowRun run("1280x1024x24");
  if (const std::string why = run.Unavailable(); !why.empty()) {
    shots.failed = "skip: " + why;
    return shots;
  }
  const std::vector<std::string> args{"-renderer", std::to_string(width) + "," + std::to_string(height) + ",0",
                                      "-enablelog"};
  xsession::Session* s = nullptr;
  run.onFailure = [&] {
    if (s) window_run::Save(s->Grab(), "build_labels_" + size + "_failed.png");
  };
  auto at = [&](const int (&p)[2], bool press) {
    const int x = int(std::lround(p[0] * width / 640.0)), y = int(std::lround(p[1] * height / 480.0));
    if (press) s->Click(x, y);
    else s->MoveTo(x, y);
  };
  auto click = [&](const int (&p)[2]) { at(p, true); };
  auto rest = [&] { at(kRest, false); };

  // The menu starts a skirmish of the South, which opens the robot's list;
  // the computer players are off. The click on the robot's item keeps it.
  const std::string skirmish = ztest::TempDir() + "/build_labels_skirmish_" + size;
  if (!window_run::MakeDemoTree(skirmish, program_run::DemoFolder())) {
    shots.failed = "the data tree";
    return shots;
  }
  std::ofstream(skirmish + "/data/autoexec.con", std::ios::app) << "20:devcommands\n";
  skirmish_window::SetUp setUp(skirmish, "152:aioff\n160:devstate\n");
  s = &run.Start(skirmish, args, width, height);
  run.Step("the window", [&] { return s->FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, *s, false)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Logged("devstate: "); }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    click(kRobotItem);
    rest();
    shots.robotList = Settled(run, *s, width, height, kCrop, "the robot's list",
                              [](const Frame& f) { return FilledCells(f) == 15; });
  }
  run.Stop();
  shots.log = run.Log();
  shots.failed = run.Failed();
  return shots;
}

// The part `c` of `f` against the kept image `name`, within the tolerance of
// the other program runs' pictures.
void ExpectKept(const Frame& f, const Crop& c, const std::string& name) {
  ASSERT_GT(f.width, 0u) << name;
  const int left = c.Left(int(f.width)), top = c.Top(int(f.height));
  const int w = int(f.width) - left, h = c.Bottom(int(f.height)) - top;
  std::vector<uint32_t> crop(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &f.bgra[(size_t(top + y) * f.width + size_t(left + x)) * 4];
      crop[size_t(y) * w + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
    }
  std::vector<uint32_t> kept;
  kept_image::WriteAndReadKept(crop, w, h, name, "tests/Main/golden/" + name, true, &kept);
  if (::testing::Test::HasFatalFailure()) return;
  double sum = 0;
  int bad = 0;
  for (size_t i = 0; i < crop.size(); ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int d = std::abs(int((crop[i] >> (8 * k)) & 0xFF) - int((kept[i] >> (8 * k)) & 0xFF));
      sum += d;
      worst = std::max(worst, d);
    }
    bad += worst > 48;
  }
  EXPECT_LT(sum / double(crop.size() * 3), 6.0) << name;
  EXPECT_LT(bad, int(crop.size()) / 20) << name;
  // The texts themselves, held to the pixel: the socket tower's label band
  // (the list's last cell), the orbital and the plug-in items (the panel's
  // first two cells).
  struct Part {
    const char* what;
    int x, y, w, h;
  };
  for (const Part& part : {Part{"the tower's label", 600, 330, 40, 14}, Part{"the orbital item", 522, 402, 36, 36},
                           Part{"the plug-in item", 562, 402, 36, 36}}) {
    const int x0 = part.x * int(f.width) / 640 - left, y0 = part.y * int(f.height) / 480 - top;
    const int x1 = (part.x + part.w) * int(f.width) / 640 - left, y1 = (part.y + part.h) * int(f.height) / 480 - top;
    int differing = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < 3; ++k)
          if (std::abs(int((crop[size_t(y) * w + x] >> (8 * k)) & 0xFF) - int((kept[size_t(y) * w + x] >> (8 * k)) & 0xFF)) >
              48) {
            ++differing;
            break;
          }
    EXPECT_LE(differing, (x1 - x0) * (y1 - y0) / 100) << name << ": " << part.what;
  }
}

class BuildLabelsWindowRun : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(BuildLabelsWindowRun, TheCellsLabelsAndThePlugInItemsNameFitTheirCells) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Models" / "powerhub.std"))
    GTEST_SKIP() << "demo data not built";
  const auto [width, height] = GetParam();
  const Shots shots = RunLists(width, height);
  if (shots.failed.rfind("skip: ", 0) == 0) GTEST_SKIP() << shots.failed;
  ASSERT_TRUE(shots.failed.empty()) << shots.failed << " not reached\n" << shots.log;
  program_run::ExpectNoErrorLines(shots.log);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ExpectKept(shots.robotList, kCrop, "build_labels_robot_" + size + ".png");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuildLabelsWindowRun,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1024, 768)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace build_labels_window_run_test
