// Copies of the program in network games, each in a real window on an X
// server of its own (Xvfb), driven by real pointer and key events: the
// profile page, the multiplayer set-up pages (host, join by address, Ready,
// Start, a late player's seat) and a player's orders in the game. Each copy
// gets its own server, so its window stands alone at the screen's corner and
// what the test sends there reaches only that copy. Every step waits on what
// the copy logs or shows.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/x_session.h"

namespace net_windows {

// Why copies cannot be had in windows here ("" when they can).
inline std::string Unavailable() {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) return "no Xvfb (scripts/setup installs it)";
  xsession::X x;
  if (!x.Usable()) return "no libX11 or libXtst (scripts/setup installs them)";
  return "";
}

// The X server of one copy, with the keyboard's auto repeat off: on a loaded
// machine the test may be held between a key's press and its release for
// longer than the repeat delay.
struct Screen {
  xsession::X x;
  xsession::Server server{x};
  Screen() {
    using RepeatOff = int (*)(void*);
    if (auto off = x.x11 ? reinterpret_cast<RepeatOff>(dlsym(x.x11, "XAutoRepeatOff")) : nullptr;
        off && server.connection) {
      off(server.connection);
      x.flush(server.connection);
    }
  }
};

// A copy in a 640 x 480 window on its own X server (`args` give the
// renderer's size); its steps fail the player at the first one missed, later
// steps then do nothing and return false.
class Player : private Screen, public net_pages::Copy {
 public:
  Player(const std::string& root, const std::string& args)
      : Copy(root, args, server.connection ? server.display : ":none"), session{x, server.connection, 640, 480} {}

  xsession::Session session;

  bool Ok() const { return m_failed.empty(); }
  // The first step missed ("" when none), for a failure's message.
  const std::string& Failed() const { return m_failed; }

  // Waits (at most `seconds`) until `done` holds.
  bool Step(const std::string& what, const std::function<bool()>& done, double seconds) {
    if (!m_failed.empty()) return false;
    if (WaitUntil(done, int(seconds))) return true;
    m_failed = what;
    const std::string name = std::filesystem::path(Root()).filename().string();
    window_run::Save(session.Grab(), name + "_missed.png");
    window_run::Save(m_typed, name + "_typed.png");
    return false;
  }
  // How long the debug log is now: a mark for After.
  size_t Mark() const { return DebugLog().size(); }
  // Whether the debug log holds `text` from byte `from` on.
  bool After(const std::string& text, size_t from) const { return DebugLog().find(text, from) != std::string::npos; }
  // Waits until the front end opened page `page` after `from`.
  bool Page(int page, size_t from, double seconds = 180) {
    const std::string text = "front end: page " + std::to_string(page) + " opened";
    return Step(text, [&] { return After(text, from); }, seconds);
  }

  // A left click at window pixel (px, py): the button goes down and up at
  // once. The program stamps input with the time it reads it, once a
  // frame; a press and release read in two frames of a loaded machine
  // could lie further apart than a click may.
  void Tap(int px, int py) {
    session.MoveTo(px, py);
    session.x.fakeButton(session.display, 1, 1, 0);
    session.x.fakeButton(session.display, 1, 0, 0);
    session.x.flush(session.display);
    xsession::Sleep(150);
  }
  // A left click on control `id` of page `dialog`.
  void Press(int dialog, int id) {
    const menu_input::Box b = menu_input::ControlBox(dialog, id, session.width, session.height);
    EXPECT_GT(b.w, 0) << "no control " << id << " in dialog " << dialog;
    Tap(b.CentreX(), b.CentreY());
  }
  // A click into edit box `id` of page `dialog`, what it held taken away
  // (Home, Shift+End, Backspace) and `text` typed there.
  void Enter(int dialog, int id, const std::string& text) {
    const menu_input::Box b = menu_input::ControlBox(dialog, id, session.width, session.height);
    EXPECT_GT(b.w, 0) << "no control " << id << " in dialog " << dialog;
    Tap(b.CentreX(), b.CentreY());
    Retype(text);
  }
  // The same for the edit line of combo box `id`: a click there opens its
  // list, a second one (not a double click) closes it and leaves the line
  // taking the keys. `typed` tells from the window that the text went in;
  // the whole is tried again (three times) while it does not.
  void EnterInCombo(int dialog, int id, const std::string& text, const std::function<bool()>& typed) {
    const menu_input::Box b = menu_input::ControlBox(dialog, id, session.width, session.height);
    EXPECT_GT(b.w, 0) << "no control " << id << " in dialog " << dialog;
    const int x = b.CentreX(), y = b.y + 8;
    // The list opens below the line.
    auto below = [&](const program_run::Frame& a, const program_run::Frame& f) {
      return program_run::BoxDifference(a, f, b.x, b.y + 22, b.w, 30);
    };
    for (int attempt = 0; attempt < 3 && Ok(); ++attempt) {
      // The page as drawn before the click: two frames alike.
      program_run::Frame closed = session.Grab();
      WaitUntil([&] {
        const program_run::Frame f = session.Grab();
        const bool same = program_run::BoxDifference(closed, f, 0, 0, 640, 480, 4) < 1;
        closed = f;
        return same;
      }, 30);
      Tap(x, y);
      if (!WaitUntil([&] { return below(closed, session.Grab()) > 4; }, 60)) continue;
      for (const auto from = std::chrono::steady_clock::now();
           std::chrono::steady_clock::now() - from < std::chrono::milliseconds(800);)
        xsession::Sleep(50);
      Tap(x, y);
      if (!WaitUntil([&] { return below(closed, session.Grab()) < 2; }, 60)) continue;
      Retype(text);
      if (WaitUntil(typed, 20)) return;
    }
    Step("the text in combo box " + std::to_string(id), typed, 1);
  }
  // The focused edit line's text replaced by `text`.
  void Retype(const std::string& text) {
    const unsigned shift = x.keycode(session.display, x.keysym("Shift_L"));
    session.Key("Home");
    x.fakeKey(session.display, shift, 1, 0);
    session.Key("End");
    x.fakeKey(session.display, shift, 0, 0);
    x.flush(session.display);
    session.Key("BackSpace");
    menu_input::Type(session, text);
  }

  // From the start: the main menu as ToMainMenu reaches it, then its
  // Network opens the connection page.
  bool ToConnectionPage(const std::string& name) {
    if (!ToMainMenu(name)) return false;
    const size_t from = Mark();
    Press(103, 1007);
    return Page(106, from);
  }

  // The host's player: the connection page's Continue with no address, the
  // session "Arena:`port`" (with `password` when one is given), Create.
  bool Host(const std::string& port, const std::string& password = "", const std::string& session = "Arena") {
    if (!ToConnectionPage("Hoster")) return false;
    size_t from = Mark();
    Press(106, 1466);
    if (!Page(107, from)) return false;
    Enter(107, 1234, session + ":" + port);
    if (!password.empty()) Enter(107, 1205, password);
    from = Mark();
    Press(107, 1467);
    return Step("hosting", [&] { return After("network set-up: hosting", from); }, 120);
  }

  // A guest `name`: the host's address on 127.0.0.1:`port` (with `password`
  // when one is given), Continue; true once the host answered. A connection
  // that failed (result -1, seen on a loaded machine) is tried again from
  // the sessions page's Back, twice.
  bool Join(const std::string& port, const std::string& name, const std::string& password = "") {
    if (!ToConnectionPage(name)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const size_t from = Mark();
      Connect(port, password);
      if (!Step("the host's answer", [&] { return After("network set-up: connection result", from); }, 240))
        return false;
      if (!After("network set-up: connection result -1", from)) return true;
      if (!BackFromSessions(from)) return false;
    }
    return Ok();
  }
  // After a connection that failed (from the mark `from` on): the sessions
  // page with the message why; its OK, then Back, each given again until
  // the connection page stands (the page and its box may come a while apart
  // on a loaded machine; an Enter given before the box would press the
  // page's Create).
  bool BackFromSessions(size_t from) {
    if (!Page(107, from)) return false;
    return Step("Back from the sessions page", [&] {
      if (OnPage(106) && menu_input::ButtonShown(session.Grab(), 106, 1466)) return true;
      Tap(kMessageOk.x, kMessageOk.y);
      WaitUntil([&] { return OnPage(106); }, 2);
      if (menu_input::ButtonShown(session.Grab(), 107, 1469)) Press(107, 1469);
      return WaitUntil([&] { return OnPage(106) && menu_input::ButtonShown(session.Grab(), 106, 1466); }, 15);
    }, 120);
  }
  // On the connection page: the address, the password, Continue.
  void Connect(const std::string& port, const std::string& password = "") {
    if (!Ok()) return;
    // An address in the line shows the password box under it.
    EnterInCombo(106, 1199, "127.0.0.1:" + port,
                 [&] { return program_run::CountBright(session.Grab(), 205, 222, 120, 20) > 15; });
    if (!password.empty()) Enter(106, 1205, password);
    // What the page shows once the typed keys are drawn: two frames alike.
    m_typed = session.Grab();
    WaitUntil([&] {
      const program_run::Frame f = session.Grab();
      const bool same = program_run::BoxDifference(m_typed, f, 200, 190, 240, 80, 2) < 0.5;
      m_typed = f;
      return same;
    }, 30);
    Press(106, 1466);
  }

  // The guest's Ready on its set-up page (page 109 once it is shown). The
  // page turns Ready down while the host's files are still on their way;
  // it is pressed again then (a press the page took is logged at once).
  bool Ready(double seconds = 240) {
    if (!Page(109, 0, seconds)) return false;
    const std::string ready = "network set-up: this player is ready";
    const size_t from = Mark();
    auto pressed = [&] { return After(ready, from); };
    return Step("ready", [&] {
      if (pressed()) return true;
      Press(109, 1465);
      WaitUntil(pressed, 15);
      return pressed();
    }, seconds);
  }

  // The host's Start, clicked now and then until the countdown starts (the
  // button shows once every guest is ready).
  bool Start(double seconds = 300) {
    const size_t from = Mark();
    const menu_input::Box b = menu_input::ControlBox(108, 1472);
    return Step("the countdown", [&] {
      if (After("network set-up: the countdown starts", from)) return true;
      Tap(b.CentreX(), b.CentreY());
      return After("network set-up: the countdown starts", from);
    }, seconds);
  }

  // From the start: the window, the profile page takes the new player
  // `name` (Enter) until the main menu opens. The page may be logged before
  // it takes input: the name is given again while the main menu does not
  // come, but only while the window shows the profile page (its "Enter the
  // game" button): a click meant for its edit box that came once the main
  // menu stood there would press that menu's Load.
  bool ToMainMenu(const std::string& name) {
    Step("the window", [&] { return session.FindWindow(); }, 180);
    if (!Page(105, 0)) return false;
    const size_t from = Mark();
    const std::string menu = "front end: page 103 opened";
    auto profile = [&] { return !After(menu, from) && menu_input::ButtonShown(session.Grab(), 105, 1005); };
    return Step(menu, [&] {
      if (After(menu, from)) return true;
      if (!profile()) return false;
      Enter(105, 1241, name);
      if (!profile()) return After(menu, from);
      session.Key("Return");
      return WaitUntil([&] { return After(menu, from); }, 30);
    }, 240);
  }

  // Row `row` of combo box `id` of page `dialog`: a click on the field
  // opens its list (rows 18 pixels apart below the field), a click on the
  // row chooses it; each given again while the list does not open or close.
  bool ChooseRow(int dialog, int id, int row) {
    const menu_input::Box field = menu_input::ControlBox(dialog, id, session.width, session.height);
    EXPECT_GT(field.w, 0) << "no control " << id << " in dialog " << dialog;
    // The reference of the list closed: the page drawn with the combo; the
    // list open once it differs from it and is drawn whole.
    program_run::Frame closed, shown;
    Step("combo box " + std::to_string(id) + " drawn", [&] { return menu_input::ComboDrawn(session, field, &closed); },
         60);
    if (!Ok()) return false;
    Step("the list of combo box " + std::to_string(id), [&] {
      Tap(field.CentreX(), field.y + 8);
      return WaitUntil([&] { return menu_input::ComboListShown(session, closed, field, &shown); }, 5);
    }, 90);
    if (!Ok()) return false;
    Tap(field.CentreX(), field.y + menu_input::kComboListTop + 9 + 18 * row);
    session.MoveTo(600, 460);
    return Step("the list of combo box " + std::to_string(id) + " closed",
                [&] { return menu_input::ComboListClosed(session, closed, field); }, 60);
  }

  // From the main menu, a skirmish: Skirmish, the third slot given the
  // first computer player when `third`, Start game; once its game played
  // `ticks` ticks, Escape opens the game menu, "Leave the game" asks and
  // Yes ends the game: the main menu again.
  bool PlaySkirmish(bool third, int ticks) {
    size_t from = Mark();
    Step("the skirmish set-up", [&] {
      if (After("front end: page 104 opened", from)) return true;
      Press(103, 1001);
      return WaitUntil([&] { return After("front end: page 104 opened", from); }, 20);
    }, 120);
    if (third && Ok()) ChooseRow(104, 2002, 2);
    if (!Ok()) return false;
    from = Mark();
    Press(104, 1472);
    if (!Step("the skirmish", [&] { return After("front end: started \"", from); }, 180)) return false;
    const int first = NewestTick();
    if (!Step("the skirmish's ticks", [&] { return NewestTick() >= ticks && NewestTick() != first; }, 300))
      return false;
    // An Escape first ends a camera flight that is playing: the next one
    // opens the menu.
    auto menu = [&] { return menu_input::ButtonShown(session.Grab(), 15553, 1469, "ingame.txt"); };
    Step("the game menu", [&] {
      session.Key("Escape");
      return WaitUntil(menu, 10);
    }, 120);
    if (!Ok()) return false;
    from = Mark();
    const menu_input::Box leave = menu_input::ControlBox(15553, 1007, session.width, session.height, "ingame.txt");
    Tap(leave.CentreX(), leave.CentreY());
    int row = -1;
    if (!Step("the question to leave the game", [&] { return (row = menu_input::QuestionRow(session.Grab())) >= 0; }, 60))
      return false;
    return Step("the main menu after the game", [&] {
      if (After("front end: page 103 opened", from)) return true;
      if ((row = menu_input::QuestionRow(session.Grab())) >= 0) Tap(279, row);
      return WaitUntil([&] { return After("front end: page 103 opened", from); }, 20);
    }, 180);
  }

  // The host's player from the main menu: Network, the connection page's
  // Continue with no address, the session "Arena:`port`", Create.
  bool HostFromMainMenu(const std::string& port) {
    size_t from = Mark();
    Press(103, 1007);
    if (!Page(106, from)) return false;
    from = Mark();
    Press(106, 1466);
    if (!Page(107, from)) return false;
    Enter(107, 1234, "Arena:" + port);
    from = Mark();
    Press(107, 1467);
    return Step("hosting", [&] { return After("network set-up: hosting", from); }, 120);
  }

  // How long WorldHash.log is now: a mark for HashAfter.
  size_t HashMark() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(Root() + "/output/WorldHash.log", error);
    return error ? 0 : size_t(size);
  }
  // The hash of slot 0's world after game tick `tick` that WorldHash.log
  // holds from byte `from` on ("" when none): the game started after the mark.
  std::string HashAfter(size_t from, int tick) const {
    std::ifstream in(Root() + "/output/WorldHash.log", std::ios::binary);
    in.seekg(std::streamoff(from));
    std::string line;
    const std::string label = "world 0 tick " + std::to_string(tick) + " hash ";
    while (std::getline(in, line))
      if (line.compare(0, label.size(), label) == 0 && line.size() >= label.size() + 16)
        return line.substr(label.size(), 16);
    return "";
  }

  // The host's "late players may join" on its set-up page.
  void AllowLateJoin() { Press(108, 1364); }

  // A player joining the running game, on its join page while it is the
  // page shown (page 15586 the newest page opened): a click on every row
  // (the last free one is the pick), then Ready. True when the page was
  // there. Once the player asked for his seat the page gives way to others
  // (the connection's progress, the game, or the sessions page when the
  // join failed): clicks meant for the join page would land there.
  bool PickSeat() {
    if (!OnPage(15586)) return false;
    for (int p = 0; p < 8 && OnPage(15586); ++p) Press(15586, 2000 + p);
    if (OnPage(15586)) Press(15586, 1465);
    return true;
  }
  // Whether `page` is the newest front-end page opened and no game started
  // after it.
  bool OnPage(int page) const {
    const std::string log = DebugLog();
    const size_t newest = log.rfind("front end: page ");
    if (newest == std::string::npos) return false;
    const std::string opened = "front end: page " + std::to_string(page) + " opened";
    return log.compare(newest, opened.size(), opened) == 0 && log.find("front end: started", newest) == std::string::npos;
  }

  // Yes to the question a message box in the game asks once `asked` is
  // logged: once the window shows the box's Yes and No buttons, a click on
  // Yes until they are gone. The box is told by its buttons alone: the game
  // view behind it and the waiting line change on their own while the box
  // is still to be drawn.
  bool AnswerYes(const std::string& asked, double seconds = 120) {
    if (!Step(asked, [&] { return Has(asked); }, seconds)) return false;
    int row = -1;
    if (!Step("the question", [&] { return (row = menu_input::QuestionRow(session.Grab())) >= 0; }, seconds))
      return false;
    return Step("the question answered", [&] {
      if ((row = menu_input::QuestionRow(session.Grab())) < 0) return true;
      Tap(279, row);
      return WaitUntil([&] { return menu_input::QuestionRow(session.Grab()) < 0; }, 10);
    }, seconds);
  }

  // A player's order in the game: the Cash button opens the money shares,
  // Enter closes them with OK (an order through the lock step), else a
  // click on OK. False when the dialog did not come (a defeat notice, a
  // modal window, takes the mouse once the player is beaten) or did not
  // close; it fails no step.
  bool Cash(double seconds = 60) {
    // The panel is known by its OK and Cancel faces: console lines scroll
    // over its title and the button's tooltip stands beside it.
    auto shown = [&] {
      const program_run::Frame f = session.Grab();
      for (int dialog : {15616, 15584})
        if (menu_input::ButtonShown(f, dialog, 1, "ingame.txt") && menu_input::ButtonShown(f, dialog, 2, "ingame.txt"))
          return true;
      return false;
    };
    auto closed = [&] { return !shown(); };
    if (!shown()) {
      Tap(112, 11);
      if (!WaitUntil(shown, int(seconds))) return false;
    }
    session.Key("Return");
    if (WaitUntil(closed, 10)) return true;
    // A copy that joined the running game was seen to keep the dialog open
    // after the key: its OK clicked while it stands, where either panel
    // has it (the other panel's place is off its buttons).
    for (int attempt = 0; attempt < 3 && !closed(); ++attempt)
      for (int dialog : {15616, 15584}) {
        const menu_input::Box ok = menu_input::ControlBox(dialog, 1, session.width, session.height, "ingame.txt");
        if (!closed()) Tap(ok.CentreX(), ok.CentreY());
        if (WaitUntil(closed, 10)) return true;
      }
    return WaitUntil(closed, int(seconds));
  }

  // The game tick of WorldHash.log's last line of slot 0's world: the
  // newest tick of the game running now (-1 before the first game).
  int NewestTick() const {
    std::ifstream in(Root() + "/output/WorldHash.log");
    std::string line;
    int newest = -1;
    const std::string label = "world 0 tick ";
    while (std::getline(in, line))
      if (line.compare(0, label.size(), label) == 0) newest = std::atoi(line.c_str() + label.size());
    return newest;
  }

 private:
  // The OK of a front-end message of one line, in the middle of the window
  // (over the sessions page: the caption of its password line).
  static constexpr menu_input::Box kMessageOk{318, 255, 0, 0};
  std::string m_failed;
  // The window when the address was typed, for a failure's picture.
  program_run::Frame m_typed;
};

}  // namespace net_windows
