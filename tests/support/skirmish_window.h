// A skirmish of the demo in a real window on an X server (Xvfb) for the
// order runs: the local player is the South, the computer players are
// switched off, and the test reads the cursor, the selection and the world
// through a console script it fills when it needs to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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

namespace skirmish_window {

struct Point {
  int x, y;
};
using Answers = std::vector<std::string>;

// The centre of the command panel's order slot `position` in the 640 x 480
// window: rows of five, 28 pixels apart, 26 between rows from the top row
// at 414.
inline Point OrderSlot(int position) { return Point{15 + 28 * (position % 5), 414 + 26 * (position / 5)}; }

// One skirmish: the menu starts it, the set-up `lines` run from game tick
// 120 (objects made there with the developer console), and the test reads
// the cursor, the selection and the world through a console script it
// fills when it needs to.
class Skirmish {
 public:
  explicit Skirmish(const std::string& name) : m_name(name), m_root(ztest::TempDir() + "/" + name) {}

  // Why the run cannot be had here ("" when it can).
  std::string Unavailable() {
    const std::filesystem::path demo = program_run::DemoFolder();
    if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Unit.zco")) return "demo data not built";
    return run.Unavailable();
  }

  // False when the skirmish did not come up (the run has failed then).
  bool Start(const std::string& lines) {
    if (!window_run::MakeDemoTree(m_root, program_run::DemoFolder())) return false;
    if (prepare && !prepare(m_root)) return false;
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
                  const std::function<bool(const std::string&)>& ok, const char* what, double seconds = 120) {
    return run.Ask(*m_probe, line + "\n", prefix, ok, what, seconds);
  }
  // The cursor with the real pointer resting at `p`.
  std::string CursorAt(Point p, const std::function<bool(const std::string&)>& ok, const char* what,
                       double seconds = 120) {
    session->MoveTo(p.x, p.y);
    return Ask("ic_cursor", "ic_cursor: ", ok, what, seconds);
  }

  // The cursor's answers at each of `points` (the console's pointer, the
  // real one stays), asked again and again until `done` takes what came
  // (false when the step was missed). Each round of answers is five loop
  // ticks of the game.
  bool Watch(const std::vector<Point>& points,
             const std::function<bool(const std::vector<std::string>&)>& done, const char* what,
             double seconds = 240) {
    std::string lines;
    for (const Point& p : points) lines += "ic_mouse " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nic_cursor\n";
    const size_t from = run.Log().size();
    m_probe->Open(lines);
    const bool ok = run.Step(what, [&] {
      const std::string log = run.Log();
      std::vector<std::string> answers;
      for (size_t at = log.find("ic_cursor: ", from); at != std::string::npos; at = log.find("ic_cursor: ", at + 1))
        answers.push_back(log.substr(at, log.find('\n', at) - at));
      return done(answers);
    }, seconds);
    m_probe->Close();
    return ok;
  }
  // The first place of a grid of `step` around `centre` (`reach` pixels each
  // way) where the cursor's answer holds `what`; {-1, -1} when none did.
  Point Find(Point centre, int reach, int step, const std::string& what, const char* name) {
    std::vector<Point> grid;
    for (int y = centre.y - reach; y <= centre.y + reach; y += step)
      for (int x = centre.x - reach; x <= centre.x + reach; x += step) grid.push_back(Point{x, y});
    Point found{-1, -1};
    Watch(grid, [&](const Answers& answers) {
      for (const std::string& a : answers) {
        int x = 0, y = 0;
        const size_t at = a.find(" at (");
        if (a.find(what) != std::string::npos && at != std::string::npos &&
            std::sscanf(a.c_str() + at, " at (%d, %d)", &x, &y) == 2) {
          found = Point{x, y};
          return true;
        }
      }
      return false;
    }, name);
    return found;
  }
  // Whether one of `answers` shows an object of `what` ("object class 0x2025
  // of player 1,").
  static bool Shows(const std::vector<std::string>& answers, const std::string& what) {
    for (const std::string& a : answers)
      if (a.find(what) != std::string::npos) return true;
    return false;
  }

  // Twenty rounds of the console script (a hundred loop ticks) with the
  // console's pointer at `free`: two clicks on one place with this between
  // them are not a double click.
  void Pause(Point free) {
    Watch({free}, [](const Answers& a) { return a.size() >= 20; }, "a pause");
  }

  // Ends the program; the log holds no error line.
  std::string Finish() {
    run.Stop();
    const std::string log = run.Log();
    for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
      EXPECT_EQ(std::string::npos, log.find(error)) << error;
    return log;
  }

  // Changes the data tree at `root` before the program starts (false: it
  // could not, and the skirmish does not start).
  std::function<bool(const std::string& root)> prepare;
  window_run::WindowRun run;
  xsession::Session* session = nullptr;

 private:
  std::string m_name, m_root;
  std::unique_ptr<net_pages::Gate> m_probe;
};

}  // namespace skirmish_window
