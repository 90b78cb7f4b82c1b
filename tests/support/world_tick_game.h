// Long skirmishes of computer players in a window run, compared by their
// world-state hashes: started from the menus by the pointer and keys, their
// set-up lines timed by the world's own ticks ("atworldtick", a console item
// of the probe), and the game menu, which such a line opens at a set world
// tick so that the game stands still there, worked by the pointer: a save,
// the restart, the game's end through the statistics to the main menu, and
// the main menu's load page.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace world_tick_game {

// The set-up line `line` at world tick `tick` of game `game` (1 the first
// the program plays), again every `every` ticks, `count` times in all.
inline std::string At(int game, int tick, const std::string& line, int every = 0, int count = 1) {
  return "atworldtick " + std::to_string(game) + " " + std::to_string(tick) +
         (every > 0 ? "," + std::to_string(every) + "," + std::to_string(count) : "") + " " + line + "\n";
}

// The game menu opens at world tick `tick` of game `game`, after the
// world-state hash of that tick is logged: the game stands still at that
// tick while the test works the menu.
inline std::string HoldAt(int game, int tick) { return At(game, tick, "fe_hash") + At(game, tick, "fe_menu"); }

// Whether the log holds `text` at or after byte `from`.
inline bool LoggedFrom(window_run::WindowRun& run, const std::string& text, size_t from) {
  return run.Log().find(text, from) != std::string::npos;
}

// Waits (at most `seconds`) for the game menu opened at world tick `tick`:
// the hash of that tick logged after byte `from`, then the menu drawn.
inline bool MenuAt(window_run::WindowRun& run, xsession::Session& s, int tick, size_t from, double seconds) {
  const std::string hash = "front end: world-state hash at tick " + std::to_string(tick) + ": ";
  run.Step("the world tick of the game menu", [&] { return LoggedFrom(run, hash, from); }, seconds);
  if (run.Ok()) s.MoveTo(620, 460);
  return run.Step("the game menu",
                  [&] { return menu_input::ButtonShown(s.Grab(), 15553, 1005, "ingame.txt"); }, 120);
}

// The folder under output/Players of the tree at `root` that the profile
// page made (its name follows the name typed, of which a busy program may
// miss a key); "" before there is one.
inline std::string ProfileFolder(const std::string& root) {
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output/Players", e))
    if (entry.is_directory()) return entry.path().filename().string();
  return "";
}

// In the game menu: Save game, the title typed into the save window, Save;
// true once the save list holds the title (the game then goes on).
inline bool SaveFromMenu(window_run::WindowRun& run, xsession::Session& s, const std::string& root,
                         const std::string& title) {
  if (!run.Ok()) return false;
  const menu_input::Box name = menu_input::ControlBox(157, 1177), save = menu_input::ControlBox(157, 1463);
  const program_run::Frame menu = s.Grab();
  menu_input::Press(s, 15553, 1004, "ingame.txt");
  run.Step("the save window",
           [&] { return program_run::BoxDifference(s.Grab(), menu, save.x, save.y, save.w, save.h) > 8; }, 120);
  if (!run.Ok()) return false;
  s.Click(name.CentreX(), name.CentreY());
  menu_input::Type(s, title);
  s.Click(save.CentreX(), save.CentreY());
  const std::string files = root + "/output/Players/" + ProfileFolder(root) + "/Skirmish/_files_.txt";
  return run.Step("the saved game", [&] {
    const std::vector<uint8_t> list = ztest::ReadFile(files);
    return std::string(list.begin(), list.end()).find(title) != std::string::npos;
  }, 120);
}

// In the game menu: Restart, Yes; true once the game came back from its
// restart save.
inline bool RestartFromMenu(window_run::WindowRun& run, xsession::Session& s) {
  if (!run.Ok()) return false;
  const size_t from = run.Log().size();
  menu_input::Press(s, 15553, 1005, "ingame.txt");
  menu_input::Answer(run, s, true, "the restart question");
  return run.Step("the restart", [&] { return LoggedFrom(run, "front end: restarted at tick ", from); }, 180);
}

// Whether the window shows a light button face at (x, y) over the black
// behind the statistics table.
inline bool LightAt(const program_run::Frame& f, int x, int y) {
  return !f.bgra.empty() && program_run::CountBright(f, x - 12, y - 6, 25, 13) > 100;
}

// In the game menu: Leave the game, Yes, the statistics' Close; true once
// the main menu is back.
inline bool EndFromMenu(window_run::WindowRun& run, xsession::Session& s) {
  if (!run.Ok()) return false;
  const size_t from = run.Log().size();
  menu_input::Press(s, 15553, 1007, "ingame.txt");
  menu_input::Answer(run, s, true, "the question to leave the game");
  // The statistics' Close stands at (319, 433) of the 640 x 480 window.
  return run.Step("the main menu after the statistics", [&] {
    if (LoggedFrom(run, "front end: page 103 opened", from)) return true;
    if (LoggedFrom(run, "front end: the game ends at tick ", from)) s.Click(319, 433);
    return xsession::WaitFor([&] { return LoggedFrom(run, "front end: page 103 opened", from); }, 2);
  }, 180);
}

// On the main menu: Load, the first save of the list (its tab page's first
// row), Load; true once the game is loaded.
inline bool LoadFromMainMenu(window_run::WindowRun& run, xsession::Session& s) {
  if (!run.Ok()) return false;
  const size_t from = run.Log().size();
  run.Step("the load page", [&] {
    menu_input::Press(s, 103, 1006);
    return xsession::WaitFor([&] { return LoggedFrom(run, "front end: page 15540 opened", from); }, 10);
  }, 120);
  if (!run.Ok()) return false;
  return run.Step("the loaded game", [&] {
    s.Click(100, 80);
    menu_input::Press(s, 15540, 1370);
    return xsession::WaitFor([&] { return LoggedFrom(run, "front end: loaded ", from); }, 10);
  }, 180);
}

}  // namespace world_tick_game
