// A skirmish of the demo in a real window on an X server (Xvfb) for the
// order runs, started from the menus with the real pointer and keyboard:
// the local player is the South, the computer players are switched off, and
// the test reads the cursor, the selection and the world through a console
// script it fills when it needs to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/menu_input.h"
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

// The skirmish set-up's lists and opened combo boxes at 640 x 480 (scaled
// with the window's height): rows 18 pixels apart, a list's first row 10
// pixels below its top, an opened combo's first row 31 below the combo's.
constexpr int kRowHeight = 18, kListFirstRow = 10, kComboFirstRow = 31;

// The pointer straight to window pixel `p` (one motion event).
inline void Jump(xsession::Session& s, Point p) {
  s.x.fakeMotion(s.display, -1, s.left + p.x, s.top + p.y, 0);
  s.x.flush(s.display);
}

// From the start to the game's first frame by the menus, as a person goes:
// the profile page takes the name "Tester", the main menu's Skirmish, on the
// set-up the level list's first level ("Four Corners") and, when
// `thirdComputer`, a computer player in the third row of players (its combo
// opened, its third row chosen), then Start game. False when a step was
// missed (the run has failed then).
inline bool ToGame(window_run::WindowRun& run, xsession::Session& s, bool thirdComputer) {
  if (!menu_input::ToSkirmishSetUp(run, s, "Tester")) return false;
  const double sy = s.height / 480.0;
  const menu_input::Box level = menu_input::ControlBox(104, 1297, s.width, s.height);
  s.Click(level.x + level.w / 3, level.y + int(kListFirstRow * sy));
  if (thirdComputer) {
    const menu_input::Box combo = menu_input::ControlBox(104, 2002, s.width, s.height);
    const int rowHeight = int(kRowHeight * sy);
    const Point row{combo.x + combo.w / 3, combo.y + int((kComboFirstRow + 2 * kRowHeight) * sy)};
    s.Click(combo.x + combo.w / 3, combo.y + int(8 * sy));
    // The opened list's rows below the combo: light text where the page
    // had none.
    run.Step("the players' list opened", [&] {
      return program_run::CountBright(s.Grab(), combo.x, row.y - rowHeight * 2 - 6, combo.w - 20, rowHeight * 3) > 40;
    }, 60);
    if (run.Ok()) s.Click(row.x, row.y);
    run.Step("the players' list closed", [&] {
      return program_run::CountBright(s.Grab(), combo.x, row.y - 6, combo.w - 20, 12) < 5;
    }, 60);
  }
  if (run.Ok()) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  return run.Ok();
}

// The console lines `lines` ("T:line" or "T,EVERY,COUNT:line", T a loop
// tick of a start by console lines, where the game began near tick
// `began`) made relative to the tick they are given at ("+N:line"). A line
// due before that runs at once.
inline std::string Relative(const std::string& lines, int began = 50) {
  std::string out;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    const size_t digits = line.find_first_not_of("0123456789");
    if (colon == std::string::npos || digits == 0 || (line[digits] != ':' && line[digits] != ',')) {
      out += line + "\n";
      continue;
    }
    const int tick = std::stoi(line.substr(0, digits));
    out += "+" + std::to_string(std::max(tick - began, 1)) + line.substr(digits) + "\n";
  }
  return out;
}

// Set-up lines given once the game runs: the program runs a console script
// every two seconds from loop tick 60, which the test fills once the first
// frame is drawn with the lines made relative (Relative) after a marker
// line, and empties once the marker answered: the lines run once, from
// that tick on.
class SetUp {
 public:
  // Call before the program starts: the script's line goes into the
  // tree's autoexec.con.
  SetUp(const std::string& root, const std::string& lines, int began = 50)
      : m_gate(root, "setup.con"), m_lines(Relative(lines, began)) {
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << m_gate.Lines(60, kEvery, 1000000);
  }
  // Gives the lines once the first game frame is drawn; false when a step
  // was missed (the run has failed then).
  bool Give(window_run::WindowRun& run) {
    run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
    if (!run.Ok()) return false;
    m_from = run.Log().size();
    m_gate.Open(std::string(kMarker) + "\n" + m_lines);
    const bool given = run.Step("the set-up lines given", [&] { return run.Count(kMarkerAnswer, m_from) > 0; }, 120);
    m_gate.Close();
    return given;
  }
  // Fails the run if the script ran more than once before it was emptied.
  bool Once(window_run::WindowRun& run) {
    if (run.Ok() && run.Count(kMarkerAnswer, m_from) != 1) run.Fail("the set-up lines given once");
    return run.Ok();
  }

 private:
  static constexpr int kEvery = 60;
  static constexpr const char* kMarker = "ic_camera";
  static constexpr const char* kMarkerAnswer = "ic_camera: ";
  net_pages::Gate m_gate;
  std::string m_lines;
  size_t m_from = 0;
};

// The debug log of the tree at `root` from byte `from` on.
inline std::string LogFrom(const std::string& root, size_t from) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
    if (entry.path().string().ends_with(".debug.log")) {
      std::ifstream in(entry.path(), std::ios::binary);
      in.seekg(std::streamoff(from));
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  return "";
}

// One skirmish: the menus start it with the real pointer and keyboard, the
// set-up `lines` run from game tick 70 (objects made there with the
// developer console; their ticks are those of a start at loop tick 50, so
// "120:" is seventy ticks in), and the test reads the cursor, the selection
// and the world through a console script it fills when it needs to.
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
    m_cursor = std::make_unique<net_pages::Gate>(m_root, "cursor.con");
    // The computer players are switched off as soon as the game has them.
    std::ofstream(m_root + "/data/autoexec.con", std::ios::app)
        << "20:devcommands\n30,10,1000000:aioff\n" << m_probe->Lines(60, 5, 1000000)
        << m_cursor->Lines(60, 1, 10000000);
    SetUp setUp(m_root, lines + "200:devstate\n");
    run.onFailure = [this] { window_run::Save(session->Grab(), m_name + "_missed.png"); };
    session = &run.Start(m_root, {"-renderer", "640,480,0", "-enablelog"});
    if (ToGame(run, *session, true)) {
      if (pointer.x >= 0) session->MoveTo(pointer.x, pointer.y);
      setUp.Give(run);
    }
    run.Step("the skirmish with its objects", [&] { return run.Logged("devstate: "); }, 300);
    setUp.Once(run);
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

  // The cursor's answers with the real pointer at each of `points` in turn
  // (points outside the window are left out), again and again until `done`
  // takes what came (false when the step was missed). An answer counts once
  // it gives the pointer at its point; at one point alone one answer is
  // taken every five loop ticks of the game.
  bool Watch(const std::vector<Point>& points,
             const std::function<bool(const std::vector<std::string>&)>& done, const char* what,
             double seconds = 240) {
    std::vector<Point> inside;
    for (const Point& p : points)
      if (p.x >= 0 && p.y >= 0 && p.x < session->width && p.y < session->height) inside.push_back(p);
    if (inside.empty()) {
      run.Fail(what);
      return false;
    }
    if (!run.Ok()) return false;
    const int every = inside.size() == 1 ? 5 : 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    std::vector<std::string> answers;
    size_t seen = run.Log().size();
    std::string pending;  // the log's text after `seen` not yet read as lines
    bool ok = false;
    m_cursor->Open("ic_cursor\n");
    for (size_t i = 0; !ok && run.Alive() && std::chrono::steady_clock::now() < end; i = (i + 1) % inside.size()) {
      const Point p = inside[i];
      if (inside.size() > 1 || answers.empty()) Jump(*session, p);
      const std::string at = " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
      int counted = 0;
      // The answers at `p` written after the move; every `every`-th counts.
      while (run.Alive() && std::chrono::steady_clock::now() < end) {
        const std::string text = pending + LogFrom(m_root, seen);
        seen += text.size() - pending.size();
        size_t from = 0;
        bool answered = false;
        for (size_t nl = text.find('\n'); nl != std::string::npos && !answered; nl = text.find('\n', from)) {
          const std::string line = text.substr(from, nl - from);
          from = nl + 1;
          const size_t a = line.find("ic_cursor: ");
          if (a != std::string::npos && line.find(at) != std::string::npos && ++counted >= every) {
            answers.push_back(line.substr(a));
            answered = true;
          }
        }
        pending = text.substr(from);
        if (answered) break;
        xsession::Sleep(10);
      }
      ok = !answers.empty() && answers.back().find(at) != std::string::npos && done(answers);
    }
    m_cursor->Close();
    if (!ok) run.Fail(what);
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
      const std::string& a = answers.back();
      int x = 0, y = 0;
      const size_t at = a.find(" at (");
      if (a.find(what) != std::string::npos && at != std::string::npos &&
          std::sscanf(a.c_str() + at, " at (%d, %d)", &x, &y) == 2) {
        found = Point{x, y};
        return true;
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

  // The real pointer at `free` for twenty answers (a hundred loop ticks):
  // two clicks on one place with this between them are not a double click.
  void Pause(Point free) {
    Watch({free}, [](const Answers& a) { return a.size() >= 20; }, "a pause");
  }

  // Ends the program; the log holds no error line.
  std::string Finish() {
    run.Stop();
    const std::string log = run.Log();
    program_run::ExpectNoErrorLines(log);
    return log;
  }

  // Changes the data tree at `root` before the program starts (false: it
  // could not, and the skirmish does not start).
  std::function<bool(const std::string& root)> prepare;
  // Where the real pointer rests while the set-up lines run (developer
  // commands that act on the object under it), when given.
  Point pointer{-1, -1};
  window_run::WindowRun run;
  xsession::Session* session = nullptr;

 private:
  std::string m_name, m_root;
  std::unique_ptr<net_pages::Gate> m_probe, m_cursor;
};

}  // namespace skirmish_window
