// A person's click on a program too slow to read the press and the release
// in one frame: the program is stopped (SIGSTOP) for 300 ms between the
// press and the release, the button is let go 60 ms after it went down, and the click
// still opens a drop-down list of the skirmish set-up.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace slow_click_run_test {

using Clock = std::chrono::steady_clock;

TEST(SlowClick, AClickReadAcrossAStoppedProgramStillOpensADropDownList) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/slow_click";
  ASSERT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "slow_click_missed.png"); };
  menu_input::ToSkirmishSetUp(run, s, "Tester");

  // A drop-down list of the set-up opens on a click. The button goes down,
  // the program (drawing a frame in a few milliseconds) reads the press, is
  // stopped 30 ms later, the button goes up 60 ms after it went down, and
  // the program goes on 300 ms later: it reads the release a frame of over
  // 300 ms after the press.
  const menu_input::Box combo = menu_input::ControlBox(104, 2002, s.width, s.height);
  const int px = combo.x + combo.w / 3, py = combo.y + 11;
  const menu_input::Box list{combo.x + 4, combo.y + menu_input::kDropDownFirstRow - menu_input::kRowHeight / 2,
                             combo.w - 28, menu_input::kRowHeight * 3};
  bool opened = false;
  if (run.Ok()) {
    s.MoveTo(px, py);
    const program_run::Frame before = menu_input::Still(run, s, "the set-up under the pointer");
    const auto down = Clock::now();
    s.Button(1, true);
    std::this_thread::sleep_until(down + std::chrono::milliseconds(30));
    kill(run.Pid(), SIGSTOP);
    std::this_thread::sleep_until(down + std::chrono::milliseconds(60));
    s.Button(1, false);
    xsession::Sleep(300);
    kill(run.Pid(), SIGCONT);
    opened = xsession::WaitFor([&] { return menu_input::Differs(before, s.Grab(), list) || !run.Alive(); }, 20) &&
             run.Alive();
  }
  run.Step("the drop-down list after the slow click", [&] { return opened; }, 1);
  const std::string log = run.Log();
  run.Stop();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  program_run::ExpectNoErrorLines(log);
}

}  // namespace slow_click_run_test
