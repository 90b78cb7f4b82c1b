// A person's input to the front end's pages in a window run: where each page
// puts its controls (read from the dialog sources the demo data is built
// from, data/resources/*_dialogs.txt), clicks on them and typing with the
// real keyboard through the test's X server.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace menu_input {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int CentreX() const { return x + w / 2; }
  int CentreY() const { return y + h / 2; }
};

// One dialog of a source: its rectangle, whether it is centred on the
// screen (DS_CENTER) and its items' rectangles by control id (items of id
// -1 are left out).
struct Dialog {
  Box rect;
  bool centred = false;
  std::map<int, Box> items;
};

// The dialogs of data/resources/`file` in the source tree, by id.
inline std::map<int, Dialog> ReadDialogs(const std::string& file = "frontend_dialogs.txt") {
  std::map<int, Dialog> dialogs;
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/resources/" + file);
  std::string line;
  Dialog* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "dialog") {
      int id = 0;
      words >> id;
      current = &dialogs[id];
    } else if (!current) {
      continue;
    } else if (word == "style") {
      current->centred = line.find("DS_CENTER") != std::string::npos;
    } else if (word == "rect") {
      words >> current->rect.x >> current->rect.y >> current->rect.w >> current->rect.h;
    } else if (word == "item") {
      // item Kind ID "text" x y w h ...: the text may hold blanks.
      std::string kind;
      int id = 0;
      words >> kind >> id;
      const size_t open = line.find('"'), close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) continue;
      Box b;
      if (std::sscanf(line.c_str() + close + 1, "%d %d %d %d", &b.x, &b.y, &b.w, &b.h) == 4 && id != -1)
        current->items[id] = b;
    } else if (word == "end") {
      current = nullptr;
    }
  }
  return dialogs;
}

// A box of the 640 x 480 layout as a window of width x height shows it: the
// interface is scaled by height / 480 and centred across the width.
inline Box Scaled(const Box& b, int width, int height) {
  if (width == 640 && height == 480) return b;
  const double k = height / 480.0;
  const int left = int((width - 640 * k) / 2);
  return Box{left + int(b.x * k + 0.5), int(b.y * k + 0.5), int(b.w * k + 0.5), int(b.h * k + 0.5)};
}

// Where control `item` of the full page or centred panel `dialog` stands in
// a `width` x `height` window: placed in the 640 x 480 layout, then scaled
// (a zero box when the source does not hold it).
inline Box ControlBox(int dialog, int item, int width = 640, int height = 480,
                      const std::string& file = "frontend_dialogs.txt") {
  static std::map<std::string, std::map<int, Dialog>> cache;
  auto& dialogs = cache.try_emplace(file, ReadDialogs(file)).first->second;
  const auto d = dialogs.find(dialog);
  if (d == dialogs.end()) return Box{};
  const auto i = d->second.items.find(item);
  if (i == d->second.items.end()) return Box{};
  const Box& r = d->second.rect;
  const int left = d->second.centred ? (640 - r.w) / 2 : r.x, top = d->second.centred ? (480 - r.h) / 2 : r.y;
  return Scaled(Box{left + i->second.x, top + i->second.y, i->second.w, i->second.h}, width, height);
}

// A left click on the middle of the control.
inline void Press(xsession::Session& s, int dialog, int item, const std::string& file = "frontend_dialogs.txt") {
  const Box b = ControlBox(dialog, item, s.width, s.height, file);
  EXPECT_GT(b.w, 0) << "no control " << item << " in dialog " << dialog;
  s.Click(b.CentreX(), b.CentreY());
}

// The X key name of a character and whether Shift goes with it (US layout,
// which Xvfb starts with); "" for one it cannot type.
inline std::string KeyOf(char c, bool* shift) {
  static const std::map<char, std::pair<const char*, bool>> signs = {
      {' ', {"space", false}},  {'!', {"exclam", true}},    {':', {"colon", true}},   {'.', {"period", false}},
      {',', {"comma", false}},  {'-', {"minus", false}},    {'_', {"underscore", true}}, {'/', {"slash", false}},
      {'@', {"at", true}},      {'?', {"question", true}},  {'(', {"parenleft", true}}, {')', {"parenright", true}}};
  *shift = false;
  if (std::isalnum(static_cast<unsigned char>(c))) {
    *shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  const auto it = signs.find(c);
  if (it == signs.end()) return "";
  *shift = it->second.second;
  return it->second.first;
}

// Types `text` key by key, holding Shift where a character needs it.
inline void Type(xsession::Session& s, const std::string& text) {
  const unsigned shiftCode = s.x.keycode(s.display, s.x.keysym("Shift_L"));
  for (char c : text) {
    bool shift = false;
    const std::string key = KeyOf(c, &shift);
    EXPECT_FALSE(key.empty()) << "cannot type '" << c << "'";
    if (key.empty()) continue;
    if (shift) s.x.fakeKey(s.display, shiftCode, 1, 0), s.x.flush(s.display);
    s.Key(key.c_str());
    if (shift) s.x.fakeKey(s.display, shiftCode, 0, 0), s.x.flush(s.display);
  }
}

// Whether the front end logged that page `page` opened.
inline bool PageOpened(window_run::WindowRun& run, int page) {
  return run.Logged("front end: page " + std::to_string(page) + " opened");
}

// From the start: the profile page takes a new player `name` and the main
// menu (page 103) opens, the name typed and entered again while the menu
// does not follow (a busy program may miss the first keys). False when a
// step was missed (the run has failed then).
inline bool ToMainMenu(window_run::WindowRun& run, xsession::Session& s, const std::string& name) {
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the profile page", [&] { return PageOpened(run, 105); }, 180);
  const Box edit = ControlBox(105, 1241, s.width, s.height);
  auto typed = [&] { return program_run::CountBright(s.Grab(), edit.x + 4, edit.y + 2, edit.w - 8, edit.h - 4) > 30; };
  for (int attempt = 0; attempt < 4 && run.Ok() && !PageOpened(run, 103); ++attempt) {
    if (!typed()) {
      Press(s, 105, 1241);
      Type(s, name);
      xsession::WaitFor(typed, 10);
    }
    if (typed()) s.Key("Return");
    xsession::WaitFor([&] { return PageOpened(run, 103) || !run.Alive(); }, 20);
  }
  run.Step("the main menu", [&] { return PageOpened(run, 103); }, 10);
  return run.Ok();
}

// From the start to the skirmish set-up (page 104): the main menu as
// ToMainMenu reaches it, then its Skirmish, given again while the set-up
// does not follow.
inline bool ToSkirmishSetUp(window_run::WindowRun& run, xsession::Session& s, const std::string& name) {
  if (!ToMainMenu(run, s, name)) return false;
  for (int attempt = 0; attempt < 4 && run.Ok() && !PageOpened(run, 104); ++attempt) {
    Press(s, 103, 1001);
    xsession::WaitFor([&] { return PageOpened(run, 104) || !run.Alive(); }, 20);
  }
  run.Step("the skirmish set-up", [&] { return PageOpened(run, 104); }, 10);
  return run.Ok();
}

// Rows of the front end's lists and drop-down lists as the program draws
// them in a 640 x 480 window: 18 pixels each, a list's first row 2 below
// the top of its box, a drop-down list's first 31 below the top of its
// combo box (the closed box is 22 high, the list's border follows).
constexpr int kRowHeight = 18, kListFirstRow = 2, kDropDownFirstRow = 31;

// A left click on row `row` of list box `item`.
inline void PickRow(xsession::Session& s, int dialog, int item, int row,
                    const std::string& file = "frontend_dialogs.txt") {
  const Box b = ControlBox(dialog, item, s.width, s.height, file);
  EXPECT_GT(b.w, 0) << "no list " << item << " in dialog " << dialog;
  s.Click(b.x + b.w / 3, b.y + kListFirstRow + kRowHeight * row + kRowHeight / 2);
}

// Whether two frames differ in the box.
inline bool Differs(const program_run::Frame& a, const program_run::Frame& b, const Box& r) {
  if (a.width != b.width || a.height != b.height || a.bgra.empty()) return true;
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, int(a.height)); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, int(a.width)); ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * a.width + x) * 4 + c;
        if (std::abs(int(a.bgra[i]) - int(b.bgra[i])) > 24) return true;
      }
  return false;
}

// Where control `item` of the child dialog `page` (a tab page) stands when
// the page's corner is at (left, top) of the window.
inline Box ChildBox(int page, int item, int left, int top, const std::string& file = "frontend_dialogs.txt") {
  Box b = ControlBox(page, item, 640, 480, file);
  if (b.w == 0) return b;
  b.x += left, b.y += top;
  return b;
}

// The corner of the options screen's tab pages (dialogs 15541 and on) in
// the window, as the program draws them: the tab control (at 20, 16) has a
// border and a row of tabs above them.
constexpr int kOptionsPageLeft = 29, kOptionsPageTop = 40;

// PickRow for a row not chosen yet: waits until the list shows the change
// (a list filled a moment after its page opened takes no earlier click, so
// the click is given again); false when it did not come (the run has failed
// then).
inline bool ChooseRow(window_run::WindowRun& run, xsession::Session& s, int dialog, int item, int row,
                      const std::string& file = "frontend_dialogs.txt") {
  if (!run.Ok()) return false;
  const Box b = ControlBox(dialog, item, s.width, s.height, file);
  const program_run::Frame before = s.Grab();
  return run.Step("a list's row chosen", [&] {
    PickRow(s, dialog, item, row, file);
    return xsession::WaitFor([&] { return Differs(before, s.Grab(), b); }, 3);
  }, 60);
}

// Opens the combo box at `b` with a click, waits until its list is drawn
// below it and clicks its row `row`; false when the list did not show (the
// run has failed then). A list too short for its rows opens scrolled to the
// chosen one: `firstShown` is the row it then shows first.
inline bool PickComboRowAt(window_run::WindowRun& run, xsession::Session& s, const Box& b, int row,
                           int firstShown = 0) {
  if (!run.Ok()) return false;
  EXPECT_GT(b.w, 0) << "no combo box";
  const int shown = row - firstShown;
  const Box list{b.x + 4, b.y + kDropDownFirstRow - kRowHeight / 2, b.w - 28, kRowHeight * (shown + 1)};
  const program_run::Frame before = s.Grab();
  s.Click(b.x + b.w / 3, b.y + 11);
  if (!run.Step("a drop-down list", [&] { return Differs(before, s.Grab(), list); }, 60)) return false;
  s.Click(b.x + b.w / 3, b.y + kDropDownFirstRow + kRowHeight * shown);
  return true;
}

// PickComboRowAt for combo box `item` of a page or centred panel.
inline bool PickComboRow(window_run::WindowRun& run, xsession::Session& s, int dialog, int item, int row,
                         const std::string& file = "frontend_dialogs.txt", int firstShown = 0) {
  return PickComboRowAt(run, s, ControlBox(dialog, item, s.width, s.height, file), row, firstShown);
}

// The face of a push button (blue grey), as BGR.
inline bool ButtonFace(const program_run::Frame& f, int x, int y) {
  if (x < 0 || y < 0 || x >= int(f.width) || y >= int(f.height)) return false;
  const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
  return std::abs(p[0] - 104) < 10 && std::abs(p[1] - 74) < 10 && std::abs(p[2] - 58) < 10;
}

// A drop-down combo box at `field` and the rows below it as the page draws
// them, for a reference of its list closed: its arrow (the button at the
// field's right end) is drawn and the field with `below` pixels under it is
// the same in `before` and `now`. The page's "opened" line is logged before
// its first frame: a grab made then may still show the page before, or a
// part of the new one.
inline bool ComboSettled(const program_run::Frame& before, const program_run::Frame& now, const Box& field,
                         int below) {
  int face = 0;
  for (int x = field.x + field.w - 20; x < field.x + field.w - 14; ++x) face += ButtonFace(now, x, field.y + 11);
  return face >= 5 && !Differs(before, now, Box{field.x, field.y, field.w, 22 + below});
}

// A combo's drop-down list lies below its field: `kComboListRows` pixels
// from 22 below the field's top, its rows 18 pixels apart.
constexpr int kComboListTop = 22, kComboListRows = 54;

// The reference of a combo's list closed: two grabs a tenth of a second
// apart that ComboSettled holds for, the later one in `closed`.
inline bool ComboDrawn(xsession::Session& s, const Box& field, program_run::Frame* closed) {
  const program_run::Frame first = s.Grab();
  xsession::Sleep(100);
  *closed = s.Grab();
  return ComboSettled(first, *closed, field, kComboListRows);
}

// The combo's list open: it differs from `closed` and is drawn whole (alike
// in this grab and the one before, kept in `shown`).
inline bool ComboListShown(xsession::Session& s, const program_run::Frame& closed, const Box& field,
                           program_run::Frame* shown) {
  const Box list{field.x, field.y + kComboListTop, field.w, kComboListRows};
  program_run::Frame now = s.Grab();
  const bool drawn =
      program_run::BoxDifference(now, closed, list.x, list.y, list.w, list.h, 2) > 8 && !Differs(*shown, now, list);
  *shown = std::move(now);
  return drawn;
}

// The combo's list closed again: its rows below the first are as in `closed`.
inline bool ComboListClosed(xsession::Session& s, const program_run::Frame& closed, const Box& field) {
  return program_run::BoxDifference(s.Grab(), closed, field.x, field.y + kComboListTop + 18, field.w, 36, 2) < 4;
}

// Whether the push button `item` is drawn where the dialog puts it (its
// face at the left end of its middle row; the label stands in the middle).
inline bool ButtonShown(const program_run::Frame& f, int dialog, int item,
                        const std::string& file = "frontend_dialogs.txt") {
  const Box b = ControlBox(dialog, item, int(f.width), int(f.height), file);
  int n = 0;
  for (int x = b.x + 3; x < b.x + 9; ++x) n += ButtonFace(f, x, b.CentreY());
  return b.w > 0 && n >= 5;
}

// The middle of the Yes (or OK) and No buttons of a question box over the
// 640 x 480 window, side by side about its middle: the height of the row of
// both faces with none between them; -1 when no question stands.
inline int QuestionRow(const program_run::Frame& f) {
  // A label of a wide button behind the box can leave its middle bare for
  // a few rows: the run must be as high as a button.
  int first = -1;
  for (int y = 0; y <= int(f.height); ++y) {
    const bool row = y < int(f.height) && ButtonFace(f, 260, y) && ButtonFace(f, 263, y) &&
                     ButtonFace(f, 375, y) && ButtonFace(f, 378, y) && !ButtonFace(f, 318, y);
    if (row && first < 0) first = y;
    if (!row && first >= 0) {
      if (y - first >= 14) return (first + y - 1) / 2;
      first = -1;
    }
  }
  return -1;
}

// Waits for a question box and clicks its Yes (`yes`) or No.
inline bool Answer(window_run::WindowRun& run, xsession::Session& s, bool yes, const char* what) {
  int y = -1;
  if (!run.Step(what, [&] { return (y = QuestionRow(s.Grab())) >= 0; }, 60)) return false;
  s.Click(yes ? 279 : 358, y);
  return true;
}

// In a game: Escape opens the game menu, its "Leave the game" asks, Yes
// ends the game; false when a step was missed.
inline bool LeaveGame(window_run::WindowRun& run, xsession::Session& s) {
  if (!run.Ok()) return false;
  // An Escape first ends a camera flight that is playing: the next one
  // opens the menu.
  auto shown = [&] { return ButtonShown(s.Grab(), 15553, 1469, "ingame.txt"); };
  for (int i = 0; i < 6 && !shown(); ++i) {
    s.Key("Escape");
    xsession::WaitFor(shown, 10);
  }
  run.Step("the game menu", shown, 10);
  if (!run.Ok()) return false;
  const Box leave = ControlBox(15553, 1007, s.width, s.height, "ingame.txt");
  s.Click(leave.CentreX(), leave.CentreY());
  return Answer(run, s, true, "the question to leave the game");
}

// The window's frame once it stands still: two grabs a quarter second
// apart the same, or four such pairs in a row that differ in 1000 pixels at
// most (an edit box's blinking caret): a page drawn whole, its fades done;
// an empty frame when the step was missed.
inline program_run::Frame Still(window_run::WindowRun& run, xsession::Session& s, const char* what,
                                double seconds = 60) {
  program_run::Frame last = s.Grab(), now;
  int nearly = 0;
  const bool ok = run.Step(what, [&] {
    xsession::Sleep(250);
    now = s.Grab();
    size_t changed = now.bgra.size() == last.bgra.size() && !now.bgra.empty() ? 0 : SIZE_MAX;
    for (size_t i = 0; changed <= 1000 && i < now.bgra.size(); i += 4)
      changed += std::memcmp(&now.bgra[i], &last.bgra[i], 3) != 0;
    last = now;
    nearly = changed <= 1000 ? nearly + 1 : 0;
    return changed == 0 || nearly >= 4;
  }, seconds);
  return ok ? now : program_run::Frame{};
}

}  // namespace menu_input
