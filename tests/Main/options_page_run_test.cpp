// The options screen's graphics page in the program, in a window driven by
// the real pointer and keyboard: the detail check boxes show their marks
// while a preset keeps them disabled (dimmed), a click on an enabled one
// turns it over and reaches the engine, and an open drop-down list lies over
// the controls below it and takes the click meant for its row (the Windowed
// box under it stays as it was). The page with the open list is kept as a
// small picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace options_page_run_test {

// The check box centres of the 640 x 480 page and the resolution arrow.
constexpr int kReflections[2] = {437, 94}, kShadows[2] = {437, 182}, kWindowed[2] = {47, 98};

// The tick's green fill, also dimmed: green well above red and blue.
bool Ticked(const program_run::Frame& f, const int (&at)[2]) {
  if (f.width != 640) return false;
  const uint8_t* p = &f.bgra[(size_t(at[1]) * f.width + at[0]) * 4];
  return p[1] > p[2] + 30 && p[1] > p[0] + 20;
}

TEST(OptionsPageRun, TicksShowAndAnOpenListTakesItsClicks) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/options_page";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // No quit tick: the test ends the program.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "options_page_missed.png"); };
  program_run::Frame shots[4];
  // The pointer off the page while it is taken. A click is drawn some
  // frames later on a loaded machine: the picture is taken once the page
  // shows what the click made and stands still.
  auto take = [&](program_run::Frame* f, const char* what,
                  const std::function<bool(const program_run::Frame&)>& shows = nullptr) {
    s.MoveTo(630, 475);
    if (shows) run.Step(what, [&] { return shows(s.Grab()); }, 30);
    *f = menu_input::Still(run, s, what);
  };
  // The preset "high" (every detail box on, all disabled); then "custom",
  // a click on Shadows; the resolution list opened and its row clicked
  // where the Windowed box lies beneath; Accept.
  menu_input::ToMainMenu(run, s, "Tester");
  run.Step("the main menu", [&] {
    return menu_input::PageOpened(run, 103) && menu_input::ButtonShown(s.Grab(), 103, 1012);
  }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1012);
  run.Step("the options", [&] {
    return menu_input::PageOpened(run, 15520) && menu_input::ButtonShown(s.Grab(), 15520, 1013);
  }, 120);
  take(&shots[0], "the graphics page standing");
  const menu_input::Box preset =
      menu_input::ChildBox(15541, 1079, menu_input::kOptionsPageLeft, menu_input::kOptionsPageTop);
  menu_input::PickComboRowAt(run, s, preset, 3);
  if (run.Ok()) s.Click(kShadows[0], kShadows[1]);
  take(&shots[1], "Shadows turned over", [&](const program_run::Frame& f) { return !Ticked(f, kShadows); });
  if (run.Ok()) s.Click(178, 74);
  take(&shots[2], "the open resolution list", [&](const program_run::Frame& f) { return !Ticked(f, kWindowed); });
  if (run.Ok()) s.Click(60, 98);
  take(&shots[3], "the list closed", [&](const program_run::Frame& f) { return Ticked(f, kWindowed); });
  if (run.Ok()) menu_input::Press(s, 15520, 1013);
  run.Step("the options applied", [&] { return run.Logged("front end: options applied ("); }, 120);
  const int status = run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(shots[i].width, 640u) << i;
  EXPECT_TRUE(Ticked(shots[0], kReflections)) << "a disabled box that is on shows its mark";
  EXPECT_TRUE(Ticked(shots[0], kShadows));
  EXPECT_TRUE(Ticked(shots[0], kWindowed));
  EXPECT_FALSE(Ticked(shots[1], kShadows)) << "the click turned Shadows off";
  EXPECT_TRUE(Ticked(shots[1], kReflections));
  EXPECT_FALSE(Ticked(shots[2], kWindowed)) << "the open list covers the Windowed box";
  EXPECT_TRUE(Ticked(shots[3], kWindowed)) << "the click went to the list's row, not to the box beneath";
  // The click reached the engine; the mode stays windowed.
  EXPECT_NE(std::string::npos, log.find("options: water reflections 1, model detail 500/1000, shadows 0,")) << log;
  const size_t applied = log.find("front end: options applied (");
  ASSERT_NE(std::string::npos, applied) << log;
  EXPECT_EQ(std::string::npos, log.find("full screen", applied)) << log;
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(program_run::BoxDownscale(shots[2].bgra, 640, 20, 40, 600, 200, 64, 64), 64,
                            "options_open_list.png", "tests/Main/golden/options_open_list.png", 4.0, 25, true);
}

}  // namespace options_page_run_test
