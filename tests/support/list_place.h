// A building placed by a skirmish window run as a person places it: the
// bottom panel's item opens its build list, the list's cell starts the
// placement, the view goes to the cell and the real pointer moves the ghost
// onto it (place_ghost::Seek), and a click there orders the building.
#pragma once

#include <string>

#include "tests/support/place_ghost.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace list_place {

using skirmish_window::Point;

// The 640 x 480 window's bottom panel and build list, three cells a row.
inline Point PanelCell(int cell) { return Point{540 + 40 * (cell % 3), 420 + 40 * (cell / 3)}; }
inline Point ListCell(int cell) { return Point{540 + 40 * (cell % 3), 190 + 40 * (cell / 3)}; }
constexpr Point kViewCentre{320, 240}, kFreeGround{250, 330};

// The developer camera line that centres the view on a cell at `zoom`.
inline std::string View(const std::string& cell, int zoom) {
  return "cam_setview " + cell + "," + std::to_string(zoom) + ",0,45";
}

// The panel's item `panelCell` opens its list, which the wheel scrolls
// `rows` rows on, and its cell `cell` starts the placement (`placing`: the
// placement's state); the ghost goes onto the cell (x, y) and a click
// orders `design` there. False once the run has failed.
inline bool Place(skirmish_window::Skirmish& game, int panelCell, int rows, int cell, int x, int y,
                  const std::string& design, const char* placing = "state 1,") {
  using window_run::Has;
  xsession::Session& s = *game.session;
  if (!game.run.Ok()) return false;
  const Point item = PanelCell(panelCell), target = ListCell(cell);
  s.Click(item.x, item.y);
  game.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the list");
  const Point over = ListCell(cell == 0 ? 1 : 0);
  s.MoveTo(over.x, over.y);
  for (int i = 0; i < rows; ++i) s.Click(over.x, over.y, 5);
  if (rows > 0) game.Pause(kFreeGround);
  s.Click(target.x, target.y);
  game.Ask("ic_placement", "ic_placement: ", Has(placing), "the placement", 30);
  game.Ask(View(std::to_string(x) + ".5," + std::to_string(y) + ".5", 10) + "\nic_camera", "ic_camera: ",
           Has("ic_camera: "), "the view on the cell", 30);
  int px = 0, py = 0;
  place_ghost::Ghost ghost;
  const bool found = game.run.Ok() && place_ghost::Seek([&](int gx, int gy) {
    s.MoveTo(gx, gy);
    const std::string from = "from (" + std::to_string(gx) + ", " + std::to_string(gy) + ")";
    return game.Ask("ic_placement", "ic_placement: ", Has(from), "the ghost's cell", 30);
  }, x, y, kViewCentre.x, kViewCentre.y, &px, &py, &ghost);
  if (!found || !ghost.valid) game.run.Fail("the ghost green on the cell for " + design);
  if (game.run.Ok()) s.Click(px, py);
  const std::string order =
      "placement: order 137 for " + design + " at cell (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  game.run.Step("the order", [&] { return game.run.Logged(order); }, 60);
  s.MoveTo(kFreeGround.x, kFreeGround.y);
  return game.run.Ok();
}

}  // namespace list_place
