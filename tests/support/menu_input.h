// A person's input to the front end's pages in a window run: where each page
// puts its controls (read from the dialog sources the demo data is built
// from, data/resources/*_dialogs.txt), clicks on them and typing with the
// real keyboard through the test's X server.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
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

// Where control `item` of the full page or centred panel `dialog` stands in
// a `width` x `height` window (a zero box when the source does not hold it).
inline Box ControlBox(int dialog, int item, int width = 640, int height = 480,
                      const std::string& file = "frontend_dialogs.txt") {
  static std::map<std::string, std::map<int, Dialog>> cache;
  auto& dialogs = cache.try_emplace(file, ReadDialogs(file)).first->second;
  const auto d = dialogs.find(dialog);
  if (d == dialogs.end()) return Box{};
  const auto i = d->second.items.find(item);
  if (i == d->second.items.end()) return Box{};
  const Box& r = d->second.rect;
  const int left = d->second.centred ? (width - r.w) / 2 : r.x, top = d->second.centred ? (height - r.h) / 2 : r.y;
  return Box{left + i->second.x, top + i->second.y, i->second.w, i->second.h};
}

// A left click on the middle of the control.
inline void Press(xsession::Session& s, int dialog, int item) {
  const Box b = ControlBox(dialog, item, s.width, s.height);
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

// From the start: the profile page takes a new player `name`, the main menu
// opens the skirmish set-up (page 104). False when a step was missed (the
// run has failed then).
inline bool ToSkirmishSetUp(window_run::WindowRun& run, xsession::Session& s, const std::string& name) {
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the profile page", [&] { return PageOpened(run, 105); }, 180);
  if (run.Ok()) {
    Press(s, 105, 1241);
    Type(s, name);
    s.Key("Return");
  }
  run.Step("the main menu", [&] { return PageOpened(run, 103); }, 120);
  if (run.Ok()) Press(s, 103, 1001);
  run.Step("the skirmish set-up", [&] { return PageOpened(run, 104); }, 120);
  return run.Ok();
}

}  // namespace menu_input
