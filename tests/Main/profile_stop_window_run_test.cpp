// The program ended by SIGTERM while it shows the profile page (the first
// page of a fresh settings root), in a real window on an X server (Xvfb):
// it shuts down without touching the device interface after tearing it down,
// so the log holds no error line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace profile_stop_window_run_test {

TEST(ProfileStopWindowRun, StoppedOnTheProfilePageLogsNoError) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/profile_stop_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  // The cursor drawn by the program (as the pointer runs have it), a name
  // typed into the new player's field, the pointer over the page.
  std::filesystem::create_directories(root + "/data/Players");
  std::ofstream(root + "/data/Players/player_init.con") << "profile_option HardwareCursor 0\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:view_hardwarecursor 0\n";
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.Step("the window", [&] { return s.FindWindow(); }, 60);
  run.Step("the profile page", [&] { return run.Logged("front end: page 105 opened"); }, 120);
  if (run.Ok()) {
    s.Click(307, 231);
    s.MoveTo(308, 268);
    const program_run::Frame empty = s.Grab();
    for (const char* k : {"w", "a", "l", "k", "e", "r"}) s.Key(k);
    run.Step("the name typed",
             [&] { return program_run::BoxDifference(empty, s.Grab(), 240, 222, 140, 18) > 2; }, 30);
  }
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(s.Grab(), "profile_stop.png");
  const bool stopped = run.Ok();
  const int status = run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(stopped) << run.Failed() << " not reached\n" << text;
  EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << status;
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error << "\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
}

}  // namespace profile_stop_window_run_test
