// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events: the local player (the South, start at 215, 40) selects
// its missile silo, loads the missile from the silo's weapon list, and once
// it is ready launches it from the queue beside it at a building of the
// North, which the missile destroys. The computer players are switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace special_weapon_window_run_test {

using window_run::Has;

struct Point {
  int x, y;
};
using Answers = std::vector<std::string>;

// Where the 640 x 480 screen shows them: the silo at cell (216, 48), the
// North's power plant at cell (212, 43), the weapon list's first cell (the
// list above the build panel) and the first cell of the queue left of it.
constexpr Point kSilo{490, 330};
constexpr Point kTarget{321, 331};
constexpr Point kWeaponCell{540, 190};
constexpr Point kQueueCell{492, 197};

// One skirmish: the menu starts it, the set-up `lines` run from game tick
// 110, and the test reads the cursor, the selection and the world through a
// console script it fills when it needs to.
class Skirmish {
 public:
  explicit Skirmish(const std::string& name) : m_name(name), m_root(ztest::TempDir() + "/" + name) {}

  // Why the run cannot be had here ("" when it can).
  std::string Unavailable() {
    if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Units" / "Unit.zco"))
      return "demo data not built";
    return run.Unavailable();
  }

  // False when the skirmish did not come up (the run has failed then).
  bool Start(const std::string& lines) {
    if (!window_run::MakeDemoTree(m_root, program_run::DemoFolder())) return false;
    m_probe = std::make_unique<net_pages::Gate>(m_root, "probe.con");
    std::ofstream(m_root + "/data/autoexec.con", std::ios::app)
        << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
        << "48:devcommands\n53,10,60:aioff\n"
        << lines << "200:devstate\n" << m_probe->Lines(210, 5);
    run.onFailure = [this] { window_run::Save(session->Grab(), m_name + "_missed.png"); };
    session = &run.Start(m_root, {"-renderer", "640,480,0", "-enablelog"});
    run.Step("the window", [&] { return session->FindWindow(); }, 120);
    run.Step("the skirmish with its objects", [&] { return run.Logged("devstate: "); }, 300);
    return run.Ok();
  }

  // The answer to `line` whose text starts with `prefix` and that `ok` takes.
  std::string Ask(const std::string& line, const std::string& prefix,
                  const std::function<bool(const std::string&)>& ok, const char* what) {
    return run.Ask(*m_probe, line + "\n", prefix, ok, what, 120);
  }
  // The cursor with the real pointer resting at `p`.
  std::string CursorAt(Point p, const std::function<bool(const std::string&)>& ok, const char* what) {
    session->MoveTo(p.x, p.y);
    return Ask("ic_cursor", "ic_cursor: ", ok, what);
  }

  // The cursor's answers at `p` (the console's pointer, the real one stays),
  // asked again and again until `done` takes what came (false when the step
  // was missed). Each round of answers is five loop ticks of the game.
  bool Watch(Point p, const std::function<bool(const Answers&)>& done, const char* what) {
    const size_t from = run.Log().size();
    m_probe->Open("ic_mouse " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nic_cursor\n");
    const bool ok = run.Step(what, [&] {
      const std::string log = run.Log();
      Answers answers;
      for (size_t at = log.find("ic_cursor: ", from); at != std::string::npos; at = log.find("ic_cursor: ", at + 1))
        answers.push_back(log.substr(at, log.find('\n', at) - at));
      return done(answers);
    }, 240);
    m_probe->Close();
    return ok;
  }

  // Ends the program; the log holds no error line.
  std::string Finish() {
    run.Stop();
    const std::string log = run.Log();
    for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
      EXPECT_EQ(std::string::npos, log.find(error)) << error;
    return log;
  }

  window_run::WindowRun run;
  xsession::Session* session = nullptr;

 private:
  std::string m_name, m_root;
  std::unique_ptr<net_pages::Gate> m_probe;
};

const char kNorthPlant[] = "object class 0x1025 of player 2,";

TEST(SpecialWeaponWindowRun, TheSiloLoadsItsMissileFromItsListAndLaunchesItAtTheClickedBuilding) {
  Skirmish game("special_weapon_silo");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The player's silo with a power plant of its own; the missile takes 2 %
  // of its build time (30 ticks). The target is a power plant handed to the
  // North with 5 % of its hit points left, so one missile destroys it.
  game.Start("110:unittime 2\n120:createobject SiloS 216 48 0 0\n121:createobject PowerPlantS 220 45 0 0\n"
             "122:createobject PowerPlantS 212 43 0 0\n126:ic_mouse 321 331\n127:giveto 2\n128:hitpoints 95\n");
  xsession::Session& s = *game.session;
  std::string selected, target, unloaded, launch;
  if (game.run.Ok()) {
    target = game.CursorAt(kTarget, Has(kNorthPlant), "the North's power plant");
    // The silo clicked: its weapon list opens above the build panel.
    s.Click(kSilo.x, kSilo.y);
    selected = game.Ask("devselection", "devselection: ", Has("devselection: 0x1025 "), "the silo selected");
    // Nothing is loaded yet: the queue's cell gives no launch.
    s.Click(kQueueCell.x, kQueueCell.y);
    unloaded = game.CursorAt(kTarget, Has("ic_cursor: "), "the cursor without a missile");
    // The missile of the weapon list: the silo loads it. Twenty rounds (a
    // hundred ticks) are more than the loading takes.
    s.Click(kWeaponCell.x, kWeaponCell.y);
    game.Watch(kTarget, [](const Answers& a) { return a.size() >= 20; }, "the loading");
    // The ready missile in the queue: the launch cursor, then the click on
    // the target launches it, and the power plant is gone once it hit.
    s.Click(kQueueCell.x, kQueueCell.y);
    launch = game.CursorAt(kTarget, Has("order 433 "), "the launch cursor");
    s.Click(kTarget.x, kTarget.y);
    game.Watch(kTarget, [](const Answers& a) { return !a.empty() && a.back().find(kNorthPlant) == std::string::npos; },
               "the power plant destroyed");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_NE(target.find(kNorthPlant), std::string::npos) << target;
  EXPECT_EQ(unloaded.find("order 433 "), std::string::npos) << unloaded;
  EXPECT_NE(launch.find(kNorthPlant), std::string::npos) << launch;
}

}  // namespace special_weapon_window_run_test
