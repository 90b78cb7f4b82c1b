// A skirmish or a campaign of the demo started from the menus in a window
// run with real pointer and key events: the profile page, the main menu
// and the set-up (page 104), where a player slot may be given a computer
// player before Start game, or the campaign choice. And a console script that the program runs once: set-up
// lines given while the game runs, relative to the tick they arrive in.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace menu_skirmish {

// The combo `id` of page `dialog` opened with a click on its field, then
// its row `row` chosen: the drop-down list's rows lie 18 pixels apart below
// the field (at 640 x 480).
inline void ChooseRow(window_run::WindowRun& run, xsession::Session& s, int dialog, int id, int row) {
  const menu_input::Box field = menu_input::ControlBox(dialog, id, s.width, s.height);
  EXPECT_GT(field.w, 0) << "no control " << id << " in dialog " << dialog;
  // The reference of the list closed: the page drawn with the combo.
  program_run::Frame closed, shown;
  run.Step("the combo drawn", [&] { return menu_input::ComboDrawn(s, field, &closed); }, 60);
  // The page takes clicks once it has drawn itself: the click is given
  // again until the list shows, drawn whole.
  run.Step("the combo's list open", [&] {
    s.Click(field.CentreX(), field.y + 8);
    return xsession::WaitFor([&] { return menu_input::ComboListShown(s, closed, field, &shown); }, 5);
  }, 90);
  if (run.Ok()) {
    s.Click(field.CentreX(), field.y + menu_input::kComboListTop + 9 + 18 * row);
    s.MoveTo(600, 460);
  }
  run.Step("the combo's list closed", [&] { return menu_input::ComboListClosed(s, closed, field); }, 60);
}

// The set-up's player combo of slot `slot` (0 the first) given row `row` (0
// nobody, 1 the local player, 2 the first computer player).
inline void ChoosePlayer(window_run::WindowRun& run, xsession::Session& s, int slot, int row) {
  ChooseRow(run, s, 104, 2000 + slot, row);
}

// The number of the front end's newest opened page ("front end: page N
// opened"), -1 before any.
inline int NewestPage(window_run::WindowRun& run) {
  const std::string line = window_run::LastLine(run.Log(), "front end: page ");
  return line.empty() ? -1 : std::atoi(line.c_str() + 16);
}

// From the program's start to the campaign's first frame: the name on the
// profile page, the main menu's Campaigns, the first campaign of the list
// at difficulty row `difficulty`, its OK. False when a step was missed.
inline bool StartCampaign(window_run::WindowRun& run, xsession::Session& s, const std::string& name, int difficulty) {
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the profile page", [&] { return menu_input::PageOpened(run, 105); }, 180);
  if (run.Ok()) {
    menu_input::Press(s, 105, 1241);
    menu_input::Type(s, name);
    s.Key("Return");
  }
  run.Step("the main menu", [&] { return menu_input::PageOpened(run, 103); }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1155);
  int page = -1;
  run.Step("the campaign choice", [&] { return (page = NewestPage(run)) != 103 && page >= 0; }, 120);
  if (run.Ok()) {
    const menu_input::Box list = menu_input::ControlBox(page, 1427, s.width, s.height);
    s.Click(list.x + 20, list.y + 8);
    ChooseRow(run, s, page, 1016, difficulty);
  }
  if (run.Ok()) menu_input::Press(s, page, 1004);
  run.Step("the campaign", [&] { return run.Logged("front end: started campaign \""); }, 180);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  return run.Ok();
}

// From the program's start to the game's first frame: the name `name` on
// the profile page, the main menu's Skirmish, slot 3 given a computer
// player when `third`, Start game. False when a step was missed.
inline bool Start(window_run::WindowRun& run, xsession::Session& s, const std::string& name, bool third) {
  if (menu_input::ToSkirmishSetUp(run, s, name)) {
    if (third) ChoosePlayer(run, s, 2, 2);
    if (run.Ok()) menu_input::Press(s, 104, 1472);
  }
  run.Step("the game", [&] { return run.Logged("front end: started \""); }, 180);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  return run.Ok();
}

// A console script the program reads every hundred loop ticks, filled once:
// its lines run in the round after they are given (lines "+N:..." N ticks
// after that) and the script is emptied before the next round. Each filling
// ends with a line whose answer starts with `answer` ("devstate: ").
class Once {
 public:
  explicit Once(const std::string& root) : m_gate(root, "once.con") {}
  // The line for the autoexec: rounds from loop tick `from`.
  std::string Lines(int from) const { return m_gate.Lines(from, 100, 1000000); }
  // Gives `lines` (ended by a line answered with `answer`); false when no
  // answer came (the run has failed then).
  bool Run(window_run::WindowRun& run, const std::string& lines, const std::string& answer, const char* what,
           double seconds = 120) {
    const size_t before = run.Count(answer);
    m_gate.Open(lines);
    const bool done = run.Step(what, [&] { return run.Count(answer) > before; }, seconds);
    m_gate.Close();
    return done;
  }

 private:
  net_pages::Gate m_gate;
};

}  // namespace menu_skirmish
