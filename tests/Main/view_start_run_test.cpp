// What a player and a modder meet of the view's and the in-game
// controller's start-up settings in a skirmish started from the menus: the
// message window keeps as many rows as its console variable allows (also
// after a change in the game), and the camera settings file of the data
// folder limits the camera from the first frame on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace view_start_run_test {

// A skirmish on the demo level from the menus (ticks restart with the game),
// then `lines` and a quit at tick 120; a non-empty `cameraFile` is the
// tree's "Interface\Camera.dat". False without the demo data.
bool RunSkirmish(const std::string& root, const std::string& startLines, const std::string& lines,
                 std::string* all, const std::string& cameraFile = "") {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco")) return false;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  if (!cameraFile.empty()) std::ofstream(root + "/data/Interface/Camera.dat") << cameraFile;
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc)
      << startLines << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n"
      << "46:fe_press 1472\n"
      << lines << "120:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  *all = out + log;
  return true;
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
  const std::string root = ztest::TempDir() + "/view_start_rows";
  std::string all;
  std::string lines;
  for (int t = 80; t < 85; ++t) lines += std::to_string(t) + ":MessageLineTime\n";
  lines += "86:screenshot\n90:MessageRowsMax 6\n";
  for (int t = 91; t < 95; ++t) lines += std::to_string(t) + ":MessageLineTime\n";
  lines += "96:screenshot\n";
  if (!RunSkirmish(root, "MessageRowsMax 3\n", lines, &all)) GTEST_SKIP() << "demo data not built";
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
  const std::string files[2] = {"", "Camera\n{\nZoomMax 20\nZoomMin 18\n}\n"};
  program_run::Frame frames[2];
  for (int i = 0; i < 2; ++i) {
    const std::string root = ztest::TempDir() + "/view_start_camera" + std::to_string(i);
    std::string all;
    if (!RunSkirmish(root, "cam_zoommax 60\n", "86:screenshot\n", &all, files[i]))
      GTEST_SKIP() << "demo data not built";
    frames[i] = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
    ASSERT_EQ(frames[i].width, 640u) << all;
  }
  const double sky = Brightness(frames[0], 250, 60, 200, 30), ground = Brightness(frames[1], 250, 60, 200, 30);
  EXPECT_GT(sky, ground + 40) << sky << " " << ground;
}

}  // namespace view_start_run_test
