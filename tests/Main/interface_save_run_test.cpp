// A skirmish started from the menus in a real window, driven by the real
// pointer and keyboard, saved from the game menu's save window while a
// building is being placed and with the map closed by its key (build and
// command panels open), then left and loaded from the load page: the loaded game's interface has the
// same switches, goals state and panels, the agents panel shows its loaded
// entries again, and the placement mode is off. A quick save taken with the
// command panel popped up for the build robot loads back popped up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace interface_save_run_test {

using program_run::Frame;

// Mean difference of two frames over a rectangle (all three channels).
double MeanDifference(const Frame& a, const Frame& b, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (a.width != 640 || b.width != 640) return 0;
  double sum = 0;
  for (uint32_t y = top; y < top + h; ++y)
    for (uint32_t x = left; x < left + w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * a.width + x) * 4 + size_t(c);
        sum += std::abs(int(a.bgra[i]) - int(b.bgra[i]));
      }
  return sum / (double(w) * h * 3);
}

TEST(InterfaceSaveRun, ASaveTakenDuringPlacementWithTheMapClosedLoadsBackTheSameInterface) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/interface_save_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << probe.Lines(20, 5, 1000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "interface_save_missed.png"); };
  auto ask = [&](const std::string& lines, const std::string& prefix,
                 const std::function<bool(const std::string&)>& ok, const char* what) {
    return run.Ask(probe, lines + "\n", prefix, ok, what, 120);
  };
  // An input that opens what the window then shows in `box`: it changes.
  auto opens = [&](const char* what, const std::function<void()>& input, const menu_input::Box& box) {
    if (!run.Ok()) return;
    const Frame shown = s.Grab();
    input();
    run.Step(what, [&] { return MeanDifference(s.Grab(), shown, box.x, box.y, box.w, box.h) > 8; }, 120);
  };
  const menu_input::Box menuSave = menu_input::ControlBox(15553, 1004, 640, 480, "ingame.txt"),
                        menuLeave = menu_input::ControlBox(15553, 1007, 640, 480, "ingame.txt"),
                        title = menu_input::ControlBox(157, 1177), save = menu_input::ControlBox(157, 1463);
  const std::string files = root + "/output/Players/Tester/Skirmish/_files_.txt";
  auto saved = [&] {
    const std::vector<uint8_t> list = ztest::ReadFile(files);
    return std::string(list.begin(), list.end()).find("Placing") != std::string::npos;
  };
  Frame before, after;
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  ask("devstate", "devstate: ", window_run::Has("robots [("), "the start kit");
  // F8 closes the map. The build robot of the start kit (258, 378) shows
  // its buildings; the power plant's cell (620, 185) starts its placement,
  // given again until the placement is on. The pictures before the save
  // and after the load are taken with the pointer resting at one place.
  if (run.Ok()) s.Key("F8");
  bool placing = false;
  for (int i = 0; i < 10 && run.Ok() && !placing; ++i) {
    s.Click(258, 378);
    s.Click(620, 185);
    s.MoveTo(320, 300);
    placing = ask("ic_placement", "ic_placement: ", window_run::Has("state "), "the placement's state")
                  .find("state 1") != std::string::npos;
  }
  if (!placing) run.Fail("the placement");
  before = s.Grab();
  // Escape: the game menu's Save game, the title, Save.
  opens("the game menu", [&] { s.Key("Escape"); }, menuSave);
  opens("the save window", [&] { s.Click(menuSave.CentreX(), menuSave.CentreY()); }, save);
  if (run.Ok()) {
    s.Click(title.CentreX(), title.CentreY());
    menu_input::Type(s, "Placing");
    s.Click(save.CentreX(), save.CentreY());
  }
  run.Step("the saved game", saved, 120);
  // Leave the game: Escape, "Leave the game", "Yes" (279, 197).
  const size_t left = run.Log().size();
  if (run.Ok()) s.MoveTo(320, 300);
  opens("the game menu again", [&] { s.Key("Escape"); }, menuLeave);
  opens("the question", [&] { s.Click(menuLeave.CentreX(), menuLeave.CentreY()); }, menu_input::Box{219, 177, 200, 60});
  if (run.Ok()) s.Click(279, 197);
  run.Step("the main menu", [&] { return run.Log().find("front end: page 103 opened", left) != std::string::npos; },
           120);
  // The main menu's Load, the save's row, Load.
  if (run.Ok()) menu_input::Press(s, 103, 1006);
  run.Step("the load page", [&] { return run.Log().find("front end: page 15540 opened", left) != std::string::npos; },
           120);
  if (run.Ok()) {
    s.Click(100, 80);
    menu_input::Press(s, 15540, 1370);
  }
  run.Step("the loaded game", [&] { return run.Log().find("interface state loaded: ", left) != std::string::npos; },
           180);
  if (run.Ok()) s.MoveTo(320, 300);
  const std::string placement =
      ask("ic_placement", "ic_placement: ", window_run::Has("state "), "the loaded game's placement");
  after = s.Grab();
  // The loaded game starts with the placement mode off: a click on the
  // ground places nothing.
  const size_t clicked = run.Log().size();
  if (run.Ok()) s.Click(320, 300);
  ask("devstate", "devstate: ", window_run::Has("devstate: "), "the game after the click");
  // A right click on the selected build robot pops the command panel up
  // under the pointer; a quick save (Alt+F1) while the pointer rests on it, then the
  // load page's newest save: the loaded game pops the panel up again for
  // the robot.
  const auto chord = [&](const char* modifier, const char* key) {
    const unsigned code = s.x.keycode(s.display, s.x.keysym(modifier));
    s.x.fakeKey(s.display, code, 1, 0);
    s.x.flush(s.display);
    s.Key(key);
    s.x.fakeKey(s.display, code, 0, 0);
    s.x.flush(s.display);
  };
  const auto popUp = [](const std::string& l) {
    const size_t at = l.find("command pop-up ");
    return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + 15);
  };
  std::string popped;
  for (int i = 0; i < 4 && run.Ok() && popUp(popped) != 1; ++i) {
    s.Click(258, 378);
    s.Click(258, 378, 3);
    popped = ask("ui_report", "ui_report: ", window_run::Has("side markers"), "the command panel's pop-up");
  }
  if (popUp(popped) != 1) run.Fail("the pop-up");
  const Frame poppedFrame = s.Grab();
  const std::vector<uint8_t> listed = ztest::ReadFile(files);
  if (run.Ok()) chord("Alt_L", "F1");
  run.Step("the quick save", [&] { return ztest::ReadFile(files) != listed; }, 120);
  const size_t leftAgain = run.Log().size();
  opens("the game menu a third time", [&] { s.Key("Escape"); }, menuLeave);
  opens("the question again", [&] { s.Click(menuLeave.CentreX(), menuLeave.CentreY()); },
        menu_input::Box{219, 177, 200, 60});
  if (run.Ok()) s.Click(279, 197);
  run.Step("the main menu again",
           [&] { return run.Log().find("front end: page 103 opened", leftAgain) != std::string::npos; }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1006);
  run.Step("the load page again",
           [&] { return run.Log().find("front end: page 15540 opened", leftAgain) != std::string::npos; }, 120);
  // The load page chooses the newest save.
  if (run.Ok()) menu_input::Press(s, 15540, 1370);
  run.Step("the quick-saved game",
           [&] { return run.Log().find("interface panels restored: ", leftAgain) != std::string::npos; }, 180);
  const std::string reloaded =
      ask("ui_report", "ui_report: ", window_run::Has("side markers"), "the loaded game's pop-up");
  const Frame reloadedFrame = s.Grab();
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  const size_t loaded = log.find("interface state loaded: ", left);
  ASSERT_NE(loaded, std::string::npos) << log;
  const std::string line = log.substr(loaded, log.find('\n', loaded) - loaded);
  // Switches on, no goals news, the goals page first, only the map closed.
  EXPECT_NE(line.find("input 1, shown 1, mouse commands 1, goals updated 0, goals page 1, panels 0x1"),
            std::string::npos)
      << line;
  // The agents panel's entries (the demo's agents offered for hire) come
  // back with the loaded game.
  const size_t agents = line.find("agents ");
  ASSERT_NE(agents, std::string::npos) << line;
  EXPECT_GE(std::atoi(line.c_str() + agents + 7), 1) << line;
  EXPECT_NE(placement.find("state 0"), std::string::npos) << placement;
  EXPECT_EQ(log.find("placement: order 137", clicked), std::string::npos) << log.substr(clicked);
  // The agents panel takes back every entry it had.
  const size_t restored = log.find("interface panels restored: agents ", left);
  ASSERT_NE(restored, std::string::npos) << log.substr(left);
  int shown = -1, of = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + restored, "interface panels restored: agents %d of %d", &shown, &of), 2);
  EXPECT_GE(of, 1);
  EXPECT_EQ(shown, of);
  // The quick save's load pops the command panel up again.
  const size_t second = log.find("interface panels restored: ", leftAgain);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(log.substr(second, log.find('\n', second) - second).find("pop-up 1"), std::string::npos)
      << log.substr(second, 200);
  EXPECT_EQ(popUp(reloaded), 1) << reloaded;
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(before, "interface_save_before_frame.png");
    window_run::Save(after, "interface_save_after_frame.png");
    window_run::Save(poppedFrame, "interface_save_popped_frame.png");
    window_run::Save(reloadedFrame, "interface_save_reloaded_frame.png");
  }

  // The interface looks as it did: no map at the top right, the build and
  // command panels along the right edge as before.
  for (const auto& [name, left, top, w, h] :
       {std::tuple<const char*, uint32_t, uint32_t, uint32_t, uint32_t>{"map corner", 520, 0, 120, 130},
        {"right edge", 560, 130, 80, 350}})
    EXPECT_LT(MeanDifference(before, after, left, top, w, h), 12.0) << name;
}

}  // namespace interface_save_run_test
