// The build panel and the building placement in a window run of the demo
// (demo_window::Demo) at 640 x 480: where the panel's items and its lists'
// cells stand (read from the in-game dialog sources the demo data is built
// from), and the pixel where the pointer puts the placement's ghost on a
// given cell, found by moving the real pointer and reading the ghost's cell
// back ("ic_placement").
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/x_session.h"

namespace placement_window {

struct Point {
  int x = 0, y = 0;
};

// The middle of cell `index` of the build panel (dialog 15595) and of the
// buildings or units list above it (15596), as the program lays them out in
// a 640 x 480 window.
inline Point PanelItem(int index) {
  const menu_input::Box b = menu_input::ControlBox(15595, 2250 + index, 640, 480, "ingame.txt");
  return Point{b.CentreX(), b.CentreY()};
}
inline Point ListCell(int index) {
  const menu_input::Box b = menu_input::ControlBox(15596, 2250 + index, 640, 480, "ingame.txt");
  return Point{b.CentreX(), b.CentreY()};
}

// The frame once its part (left, top, w, h) stayed alike for three grabs in
// a row and `ready` takes it; `game` is a window run's game with `run` and
// `session` (a demo_window::Demo, a skirmish_window::Skirmish).
template <class Game>
program_run::Frame Settled(Game& demo, int left, int top, int w, int h, const char* what,
              const std::function<bool(const program_run::Frame&)>& ready = [](const program_run::Frame&) { return true; }) {
  program_run::Frame shot, previous;
  int alike = 0;
  demo.run.Step(what, [&] {
    previous = shot;
    shot = demo.session->Grab();
    if (shot.width != 640u || previous.width != 640u) return false;
    alike = program_run::BoxDifference(previous, shot, left, top, w, h, 2) < 0.5 ? alike + 1 : 0;
    return alike >= 3 && ready(shot);
  }, 120);
  return shot;
}

// A left click on `p`, given again while the frame's part (left, top, w, h)
// does not change (a busy program may miss a click while its panel slides
// in); false when it never changed (the run has failed then).
inline bool ClickUntilShown(demo_window::Demo& demo, Point p, int left, int top, int w, int h, const char* what) {
  const program_run::Frame before = Settled(demo, left, top, w, h, what);
  int polls = 0;
  return demo.run.Step(what, [&] {
    if (polls++ % 60 == 0) demo.session->Click(p.x, p.y);
    return program_run::BoxDifference(before, demo.session->Grab(), left, top, w, h, 2) > 4.0;
  }, 120);
}

// The robot's buildings list (the panel's item 1; the demo starts with it
// open): a click on the item, given again while the list with its
// information line is not drawn and still.
inline bool RobotList(demo_window::Demo& demo) {
  int polls = 0;
  program_run::Frame shot, previous;
  int alike = 0;
  return demo.run.Step("the robot's buildings list", [&] {
    previous = shot;
    shot = demo.session->Grab();
    const bool drawn = shot.width == 640u && program_run::CountBright(shot, 520, 155, 120, 15) > 20;
    if (!drawn && polls++ % 60 == 0) demo.session->Click(PanelItem(1).x, PanelItem(1).y);
    alike = drawn && previous.width == 640u && program_run::BoxDifference(previous, shot, 520, 155, 120, 230, 2) < 0.5
                ? alike + 1
                : 0;
    return alike >= 3;
  }, 120);
}

// The build panel at the bottom right, drawn and still.
inline bool PanelShown(demo_window::Demo& demo) {
  Settled(demo, 500, 400, 140, 80, "the build panel",
          [](const program_run::Frame& f) { return program_run::CountBright(f, 500, 400, 140, 80) > 40; });
  return demo.run.Ok();
}

// The ghost's cell from an "ic_placement" answer ({-1, -1} when it holds
// none).
inline Point GhostCell(const std::string& line) {
  Point c{-1, -1};
  const size_t at = line.find("cell (");
  if (at == std::string::npos || std::sscanf(line.c_str() + at, "cell (%d, %d)", &c.x, &c.y) != 2) return {-1, -1};
  return c;
}

// The placement's state with the real pointer resting at (x, y): the
// "ic_placement" answer given after the ghost moved there ("" when the step
// was missed).
inline std::string PlacementAt(demo_window::Demo& demo, int x, int y, const char* what) {
  demo.session->MoveTo(x, y);
  const std::string from = "from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return demo.Ask("ic_placement", "ic_placement: ", window_run::Has(from), what);
}

// One seek of PointerOnCell from `guess`: the pixel found, or {-1, -1}.
inline Point SeekPointerOnCell(demo_window::Demo& demo, Point cell, Point guess, const char* what) {
  auto clampX = [](double x) { return int(std::lround(std::min(505.0, std::max(40.0, x)))); };
  auto clampY = [](double y) { return int(std::lround(std::min(380.0, std::max(40.0, y)))); };
  struct Sample {
    double x, y, cx, cy;
  };
  std::vector<Sample> samples;
  auto read = [&](int x, int y) {
    const Point at = GhostCell(PlacementAt(demo, x, y, what));
    if (at.x >= 0) samples.push_back({double(x), double(y), at.x + 0.5, at.y + 0.5});
    return at;
  };
  Point p{clampX(guess.x), clampY(guess.y)};
  const int step = 40;
  for (const Point d : {Point{0, 0}, Point{step, 0}, Point{0, step}}) {
    const int x = clampX(p.x + d.x) == p.x && d.x ? p.x - d.x : clampX(p.x + d.x);
    const int y = clampY(p.y + d.y) == p.y && d.y ? p.y - d.y : clampY(p.y + d.y);
    const Point at = read(x, y);
    if (at.x == cell.x && at.y == cell.y) return Point{x, y};
  }
  for (int round = 0; round < 12 && demo.run.Ok() && samples.size() >= 3; ++round) {
    // Least squares of cell = A (x, y, 1) over the last six readings.
    const size_t first = samples.size() > 6 ? samples.size() - 6 : 0;
    double m[3][3] = {}, vx[3] = {}, vy[3] = {};
    for (size_t i = first; i < samples.size(); ++i) {
      const double r[3] = {samples[i].x, samples[i].y, 1};
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) m[j][k] += r[j] * r[k];
        vx[j] += r[j] * samples[i].cx;
        vy[j] += r[j] * samples[i].cy;
      }
    }
    auto det3 = [](const double q[3][3]) {
      return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
             q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double dm = det3(m);
    if (std::abs(dm) < 1e-9) break;
    double ax[3], ay[3];
    for (int c = 0; c < 3; ++c) {
      double qx[3][3], qy[3][3];
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) qx[j][k] = qy[j][k] = m[j][k];
      for (int j = 0; j < 3; ++j) qx[j][c] = vx[j], qy[j][c] = vy[j];
      ax[c] = det3(qx) / dm, ay[c] = det3(qy) / dm;
    }
    // The pixel the plane puts the cell's middle at.
    const double det = ax[0] * ay[1] - ax[1] * ay[0];
    if (std::abs(det) < 1e-9) break;
    const double ex = cell.x + 0.5 - ax[2], ey = cell.y + 0.5 - ay[2];
    Point next{clampX((ay[1] * ex - ax[1] * ey) / det), clampY((-ay[0] * ex + ax[0] * ey) / det)};
    // A pixel read already: a few pixels on, so the reading is new.
    for (const Sample& s : samples)
      if (int(s.x) == next.x && int(s.y) == next.y) next = Point{clampX(next.x + 3 - round % 2 * 6), clampY(next.y + 3)};
    const Point at = read(next.x, next.y);
    if (at.x == cell.x && at.y == cell.y) return next;
  }
  return Point{-1, -1};
}

// Moves the real pointer until the placement's ghost stands on `cell`,
// starting at pixel `guess`: the ghost's cell is read at the pointer and
// beside it, and the pointer goes where a plane fitted to the last readings
// puts the cell's middle. The pixel found; {-1, -1} when none was (the run
// has failed then). The pointer keeps to the view, off its scrolling edges
// and the windows at its sides (over them the ghost does not follow).
// A ghost that snaps to a wall or a host stands still while the pointer
// moves, so a plane over such readings may not solve: the seek starts over
// from two pixels beside the guess before it gives up.
inline Point PointerOnCell(demo_window::Demo& demo, Point cell, Point guess, const char* what) {
  for (const Point d : {Point{0, 0}, Point{-30, 30}, Point{30, -30}}) {
    if (!demo.run.Ok()) break;
    const Point at = SeekPointerOnCell(demo, cell, Point{guess.x + d.x, guess.y + d.y}, what);
    if (at.x >= 0) return at;
  }
  demo.run.Fail(what);
  return Point{-1, -1};
}

}  // namespace placement_window
