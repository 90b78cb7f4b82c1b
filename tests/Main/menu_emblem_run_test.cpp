// The main menu's emblem is a frame that names a particle effect: the
// program draws the effect (a gold ring) centred on its static, above the
// menu's buttons, and keeps it as a small picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace menu_emblem_run_test {

// The gold of the ring in the frame: red above green above blue, on the
// ring's edge left of its centre. The menu (166 x 317) is centred: its
// emblem static (20 x 20 at its top centre) spans (310, 81) to (330, 101).
int Gold(const program_run::Frame& shot) {
  int gold = 0;
  for (int y = 86; y < 96 && shot.width == 640; ++y)
    for (int x = 310; x < 316; ++x) {
      const uint8_t* p = &shot.bgra[(size_t(y) * shot.width + size_t(x)) * 4];
      gold += p[2] > 150 && p[2] > p[1] && p[1] > p[0] + 40;
    }
  return gold;
}

// In a window: the profile page takes a new player's name, typed and
// entered, and the main menu opens with the emblem.
TEST(MenuEmblemRun, TheEmblemsEffectFrameDrawsItsRing) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Particles" / "Interface" / "MenuEmblem.prt"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/menu_emblem_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "menu_emblem_missed.png"); };
  if (menu_input::ToMainMenu(run, s, "Tester")) s.MoveTo(630, 475);
  program_run::Frame shot;
  run.Step("the main menu with its ring", [&] {
    shot = s.Grab();
    return menu_input::PageOpened(run, 103) && menu_input::ButtonShown(shot, 103, 1001) && Gold(shot) > 5;
  }, 120);
  const int status = run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* error : {"Internal error", "damaged", "Cannot open", "Failed to load", "does not start"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error << "\n" << log;
  ASSERT_EQ(shot.width, 640u);
  EXPECT_GT(Gold(shot), 5);
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, 640, 288, 70, 64, 64, 64, 64), 64,
                            "menu_emblem.png", "tests/Main/golden/menu_emblem.png", 6.0, 20, true);
}

}  // namespace menu_emblem_run_test
