// What a player and a modder meet of the view's and the in-game
// controller's start-up settings in a skirmish started from the menus in a
// real window on an X server (Xvfb) with real pointer and key events: the
// message window keeps as many rows as its console variable allows (also
// after a change in the game), and the camera settings file of the data
// folder limits the camera from the first frame on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "tests/support/menu_skirmish.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace view_start_run_test {

bool DemoBuilt() {
  return std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco");
}

// A skirmish on the demo level from the menus (the set-up's first level, a
// computer player in the third row), `startLines` run before the front
// end; a non-empty `cameraFile` is the tree's "Interface\Camera.dat". Once
// the game runs, `ready` waits for the view, then `lines` ("+N:" ticks
// apart) run until the screenshot file `last` of the output folder is
// written. False when a step was missed (the run has failed then).
bool RunSkirmish(window_run::WindowRun& run, const std::string& root, const std::string& startLines,
                 const std::string& lines, const std::string& last, std::string* all,
                 const std::function<bool(xsession::Session&)>& ready, const std::string& cameraFile = "") {
  if (!window_run::MakeDemoTree(root, program_run::DemoFolder())) return false;
  if (!cameraFile.empty()) std::ofstream(root + "/data/Interface/Camera.dat") << cameraFile;
  menu_skirmish::Once once(root);
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << startLines << once.Lines(12);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "view_start_missed.png"); };
  if (skirmish_window::ToGame(run, s, true)) {
    // The pointer away from the view's top left and from the panels.
    s.MoveTo(600, 200);
    if (ready(s)) {
      // The script is emptied once the last screenshot is written: it is
      // read again a hundred loop ticks after the round that ran it.
      net_pages::Gate gate(root, "once.con");
      gate.Open(lines);
      run.Step("the screenshots", [&] { return std::filesystem::exists(root + "/output/" + last); }, 180);
      gate.Close();
      // The file is whole once the program logged it or a moment later.
      xsession::WaitFor([&] {
        std::error_code error;
        return std::filesystem::file_size(root + "/output/" + last, error) > 640 * 480 * 3 && !error;
      }, 20);
    }
  }
  run.Stop();
  const std::string log = run.Log();
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  *all = log;
  return run.Ok();
}

// The rows of white text at the window's left (x 0 to 200, y 30 to 330):
// bands of pixel rows holding white pixels, each a message row.
int TextRows(const program_run::Frame& f) {
  int rows = 0;
  bool inside = false;
  for (int y = 30; y < 330 && y < int(f.height); ++y) {
    bool white = false;
    for (int x = 0; x < 200 && !white; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      white = p[0] > 245 && p[1] > 245 && p[2] > 245;
    }
    rows += white && !inside;
    inside = white;
  }
  return rows;
}

// "MessageRowsMax 3" before the game: five answers of the console leave the
// last three rows (the console's own line "screenshot() ->" the newest);
// set to 6 in the game, four more answers and the change's own line stand
// below the kept ones up to six rows.
TEST(ViewStartRun, TheMessageWindowKeepsTheRowsItsConsoleVariableAllows) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/view_start_rows";
  std::string lines;
  for (int t = 1; t < 6; ++t) lines += "+" + std::to_string(t) + ":MessageLineTime\n";
  lines += "+7:screenshot\n+11:MessageRowsMax 6\n";
  for (int t = 12; t < 16; ++t) lines += "+" + std::to_string(t) + ":MessageLineTime\n";
  lines += "+17:screenshot\n";
  std::string all;
  const bool ran = RunSkirmish(run, root, "MessageRowsMax 3\n", lines, "SCREEN_1.BMP", &all,
                               [](xsession::Session&) { return true; });
  ASSERT_TRUE(ran) << run.Failed() << " not reached\n" << all.substr(all.size() > 8000 ? all.size() - 8000 : 0);
  const program_run::Frame three = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame six = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(three.width, 640u) << all;
  ASSERT_EQ(six.width, 640u) << all;
  EXPECT_EQ(TextRows(three), 3);
  EXPECT_EQ(TextRows(six), 6);
}

// The mean of red, green and blue over a box of the frame.
double Brightness(const program_run::Frame& f, int left, int top, int w, int h) {
  double sum = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      sum += (p[0] + p[1] + p[2]) / 3.0;
    }
  return sum / (w * h);
}

// Without "Interface\Camera.dat" the start view shows the sky above the
// horizon (the box at 250..450 x 60..90); with a file that keeps the zoom
// between 18 and 20 the camera starts close to the ground, which fills the
// same box. The file is read after the console scripts, so its limits hold
// although "cam_zoommax 60" ran before.
TEST(ViewStartRun, TheCameraSettingsFileLimitsTheStartView) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string files[2] = {"", "Camera\n{\nZoomMax 20\nZoomMin 18\n}\n"};
  program_run::Frame frames[2];
  for (int i = 0; i < 2; ++i) {
    window_run::WindowRun run;
    if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string root = ztest::TempDir() + "/view_start_camera" + std::to_string(i);
    std::string all;
    // The box stays alike for three grabs in a row: the start view stands.
    auto standing = [&](xsession::Session& s) {
      program_run::Frame last = s.Grab();
      int alike = 0;
      return run.Step("the start view", [&] {
        xsession::Sleep(200);
        const program_run::Frame now = s.Grab();
        alike = program_run::BoxDifference(last, now, 250, 60, 200, 30, 2) < 0.5 ? alike + 1 : 0;
        last = now;
        return alike >= 3;
      }, 120);
    };
    const bool ran = RunSkirmish(run, root, "cam_zoommax 60\n", "+1:screenshot\n", "SCREEN_0.BMP", &all,
                                 standing, files[i]);
    ASSERT_TRUE(ran) << run.Failed() << " not reached\n" << all.substr(all.size() > 8000 ? all.size() - 8000 : 0);
    frames[i] = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
    ASSERT_EQ(frames[i].width, 640u) << all;
  }
  const double sky = Brightness(frames[0], 250, 60, 200, 30), ground = Brightness(frames[1], 250, 60, 200, 30);
  EXPECT_GT(sky, ground + 40) << sky << " " << ground;
}

}  // namespace view_start_run_test
