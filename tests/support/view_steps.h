// Steps of a skirmish window run in the 640 x 480 window: the view close on
// a cell with the real pointer in the middle (and its hover label), the game
// run on fast until a condition holds, a settled frame of a wide view, and a
// unit that drives about selected by a real click on the point where it
// shows.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>
#include <string>

#include "tests/support/list_place.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace view_steps {

using skirmish_window::Point;
using skirmish_window::Skirmish;
constexpr Point kOffMap{600, 60}, kCentre = list_place::kViewCentre;

// The view close on a cell with the real pointer in the middle of the
// screen.
inline void PointAt(Skirmish& game, const std::string& cell, const char* what) {
  if (!game.run.Ok()) return;
  game.Ask(list_place::View(cell, 3) + "\nic_camera", "ic_camera: ", window_run::Has("ic_camera: "), what, 30);
  game.session->MoveTo(kCentre.x, kCentre.y);
}

// The hover label at a cell once it names `name` ("" once the run failed).
inline std::string HoverAt(Skirmish& game, const std::string& cell, const std::string& name, const char* what) {
  PointAt(game, cell, what);
  if (!game.run.Ok()) return "";
  return game.Ask("ic_hover", "ic_hover: ", window_run::Has("ic_hover: \"" + name), what, 120);
}

// The game run on fast (twenty ticks a round) until `done` holds.
inline void FastUntil(Skirmish& game, const std::function<bool()>& done, const char* what, double seconds = 300) {
  game.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string&) { return done(); }, what, seconds);
}

// The view set wide on a cell with the real pointer off the map (no label)
// at the time of day `dayTime` (of 256: the light a picture is kept in; the
// game's ticks up to here vary with the machine's pace): the frame once it
// differs from the one before and stayed alike for three grabs in a row.
inline program_run::Frame ViewFrame(Skirmish& game, const std::string& cell, int zoom, int dayTime, const char* what) {
  game.session->MoveTo(kOffMap.x, kOffMap.y);
  const program_run::Frame before = game.session->Grab();
  game.Ask("timeofday " + std::to_string(dayTime) + "\n" + list_place::View(cell, zoom) + "\nic_camera",
           "ic_camera: ", window_run::Has("ic_camera: "), what, 30);
  program_run::Frame shot, previous;
  int alike = 0;
  game.run.Step(what, [&] {
    previous = shot;
    shot = game.session->Grab();
    if (shot.width != 640u || previous.width != 640u || before.width != 640u) return false;
    if (program_run::BoxDifference(before, shot, 0, 0, 500, 400, 2) < 3) return false;
    alike = program_run::BoxDifference(previous, shot, 0, 0, 500, 400, 2) < 0.5 ? alike + 1 : 0;
    return alike >= 3;
  }, 120);
  return shot;
}

// The cell and the screen point of the local player's first unit of record
// `name` in an "ic_objects" answer; false when it has none on the map or it
// shows off the screen.
inline bool UnitPixel(const std::string& objects, const std::string& name, Point* cell, Point* at) {
  for (size_t from = objects.find(name + " ["); from != std::string::npos; from = objects.find(name + " [", from + 1)) {
    if (from > 0 && objects[from - 1] != ' ' && objects[from - 1] != '[') continue;
    const size_t place = objects.find("] (", from), next = objects.find(';', from);
    if (place == std::string::npos || (next != std::string::npos && place > next)) return false;
    return std::sscanf(objects.c_str() + place, "] (%d, %d) at (%d, %d)", &cell->x, &cell->y, &at->x, &at->y) == 4;
  }
  return false;
}

// A unit of record `name` that drives about selected by a real click. An
// answer that `Ask` gives comes with two answers more, ten game ticks or
// more in which the unit drives about twice its own length: the click aims
// at a point of its way instead. The game runs at its slowest pace (5 ticks
// a second, as the speed keys give it) meanwhile, so that the time a click
// takes is less than a tick. The view stays on `cell` at `zoom`; each try
// takes the point where the unit shows while `clear` takes its cell (no
// other object covers it on the screen there), watches the cursor there
// (an answer every loop tick) until the unit is under it, and clicks at
// once. The selection, read after the click, tells whether the unit was
// under it; else the try is given again (a click beside it selects what
// lies there, or nothing). False when no try selected it.
inline bool ClickMovingUnit(Skirmish& game, const std::string& name, const std::string& cls, const std::string& cell,
                            int zoom, const std::function<bool(Point)>& clear, int tries = 8) {
  using window_run::Has;
  if (!game.run.Ok()) return false;
  game.Ask("gamespeed 5\n" + list_place::View(cell, zoom) + "\nic_camera", "ic_camera: ", Has("ic_camera: "),
           "the view on the unit's way at the game's slowest pace", 30);
  game.session->MoveTo(kOffMap.x, kOffMap.y);
  bool selected = false;
  for (int attempt = 0; attempt < tries && !selected && game.run.Ok(); ++attempt) {
    Point on{-1, -1}, p{-1, -1};
    game.Ask("ic_objects", "ic_objects: ", [&](const std::string& line) {
      return UnitPixel(line, name, &on, &p) && clear(on) && p.x >= 0 && p.y >= 0 && p.x < 500 && p.y < 400;
    }, "the unit on its way", 120);
    if (!game.run.Ok()) break;
    const std::string under = "object class " + cls;
    if (!game.Watch({p, p}, [&](const std::vector<std::string>& a) { return a.back().find(under) != std::string::npos; },
                    "the unit under the pointer", 120))
      break;
    game.session->Click(p.x, p.y);
    // The second answer comes after the click was taken.
    game.Ask("devselection", "devselection: ", Has("devselection: "), "the selection");
    selected = game.Ask("devselection", "devselection: ", Has("devselection: "), "the selection")
                   .find("devselection: " + cls) != std::string::npos;
  }
  game.Ask("gamespeed 30\ndevstate", "devstate: ", Has("devstate: "), "the game at its usual pace");
  return selected;
}

}  // namespace view_steps
