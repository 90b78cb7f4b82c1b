// The demo in a real window on an X server (Xvfb), with the player's unit
// prices at 200 % and unit times at 300 % (the developer's lines): the
// person opens the unit designer with its key, picks the trooper and his
// rifle and adds the design, whose tile's tooltip gives its name, its cost
// with the player's price factor (twice what the designer stored) and its
// build time with the time factor (three times); in the production hall's
// units list the design's tooltip then names it over the chassis'
// description and gives the same cost and time. The real pointer rests on
// the design's cell and the tooltip is kept as a small picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace design_tooltip_window_run_test {

using program_run::Frame;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int X() const { return (left + right) / 2; }
  int Y() const { return (top + bottom) / 2; }
};

// The rectangle logged after `key` ("TrooperN@", "add "), if any.
bool RectAfter(const std::string& line, const std::string& key, Rect* r) {
  const size_t at = line.find(key);
  return at != std::string::npos &&
         std::sscanf(line.c_str() + at + key.size(), "(%d, %d, %d, %d)", &r->left, &r->top, &r->right, &r->bottom) == 4;
}

// A build time as the tooltips give it (30 ticks a second).
std::string TimeText(int ticks) {
  const int seconds = ticks / 30;
  return seconds < 60 ? std::to_string(seconds) + " s"
                      : std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

TEST(DesignTooltipWindowRun, ADesignsTooltipInTheHallsListGivesItsCostWithThePlayersFactor) {
  demo_window::Demo demo("design_tooltip_window_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  std::string stored, texts, name;
  int cost = -1, time = -1, item = -1;
  std::string tile;
  Frame shown;
  if (demo.Start("10:devcommands\n11:resources 5000\n12:unitprice 200\n13:unittime 300\n")) {
    xsession::Session& s = *demo.session;
    auto designer = [&](const std::string& wanted, const char* what) {
      return demo.Ask("dlg_designer", "dlg_designer: ", window_run::Has(wanted), what, 60);
    };
    // The designer's key (F1); opening it pauses the game, and the pause
    // key lets it run on under the dialog (the test's script runs by game
    // ticks).
    s.MoveTo(320, 60);
    s.Key("F1");
    s.Key("Pause");
    Rect trooper, rifle, add;
    const std::string opened = designer("TrooperN@", "the designer with the trooper");
    if (!RectAfter(opened, "TrooperN@", &trooper) || !RectAfter(opened, "add ", &add)) demo.run.Fail("the designer's buttons");
    if (demo.run.Ok()) s.Click(trooper.X(), trooper.Y());
    const std::string picked = designer("design TrooperN", "the trooper picked");
    if (demo.run.Ok() && !RectAfter(picked, "TrooperRifleN@", &rifle)) demo.run.Fail("the rifle's button");
    if (demo.run.Ok()) s.Click(rifle.X(), rifle.Y());
    designer("slot 0 TrooperRifleN", "the armed trooper");
    s.MoveTo(8, 470);
    designer("slot 0 TrooperRifleN", "the pointer moved off");
    int adds = 0;
    demo.run.Step("the design added", [&] {
      if (adds++ % 40 == 0) s.Click(add.X(), add.Y());
      return !demo.Peek("dlg_designer", "dlg_designer: ", window_run::Has("stored 1 TrooperN"), 2).empty();
    }, 60);
    stored = designer("stored 1 TrooperN", "the stored design");
    // Its name and first cost: ... "North guard 1" cost 40/0/0 ...
    if (const size_t at = stored.find("stored 1 TrooperN \""); at != std::string::npos) {
      const size_t from = at + 19, to = stored.find('"', from);
      name = stored.substr(from, to - from);
      std::sscanf(stored.c_str() + to + 1, " cost %d/%*d/%*d time %d", &cost, &time);
    }
    // The designer's tile of the design: its tooltip.
    if (const size_t at = stored.find(", tiles [0: "); at != std::string::npos)
      tile = stored.substr(at + 12, stored.find(']', at) - at - 12);
    s.Key("Escape");
    // The hall's item of the build panel (its fourth) opens its units list.
    int clicks = 0;
    demo.run.Step("the hall's list with the design", [&] {
      if (clicks++ % 40 == 0) s.Click(540, 460);
      texts = demo.Peek("ic_listtexts " + name, "ic_listtexts: ", window_run::Has(": " + name), 2);
      return !name.empty() && texts.find(": " + name) != std::string::npos;
    }, 120);
    if (const size_t at = texts.find(": " + name); at != std::string::npos) {
      const size_t open = texts.rfind('[', at);
      std::sscanf(texts.c_str() + open, "[%d:", &item);
    }
    // The pointer on the design's cell (three cells a row): its tooltip
    // spreads left over the view in light text on a dark box.
    if (demo.run.Ok() && item >= 0) {
      s.MoveTo(540 + 40 * (item % 3), 190 + 40 * (item / 3));
      demo.run.Step("the design's tooltip", [&] {
        shown = s.Grab();
        int light = 0, dark = 0;
        for (uint32_t y = 90; y < 300 && y < shown.height; ++y)
          for (uint32_t x = 4; x < 320 && x < shown.width; ++x) {
            const uint8_t* p = &shown.bgra[(size_t(y) * shown.width + x) * 4];
            light += p[0] + p[1] + p[2] > 600;
            dark += p[0] + p[1] + p[2] < 200;
          }
        return light > 500 && dark > 10000;
      }, 60);
    }
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  ASSERT_GT(cost, 0) << stored;
  ASSERT_GE(item, 0) << texts;
  // The item's texts: "[i: tooltip / description]".
  const size_t open = texts.find("[" + std::to_string(item) + ": ");
  const std::string entry = texts.substr(open, texts.find(']', open) - open);
  EXPECT_EQ(entry.find("[" + std::to_string(item) + ": " + name), 0u) << entry;
  // The description names the design over the chassis' description.
  EXPECT_NE(entry.find(" / " + name), std::string::npos) << entry;
  // Its cost with the player's 200 %.
  EXPECT_NE(entry.find(std::to_string(2 * cost) + " crystal"), std::string::npos) << entry << "\n" << stored;
  EXPECT_EQ(entry.find(" " + std::to_string(cost) + " crystal"), std::string::npos) << entry;
  // Its build time with the player's 300 %, in the hall's list ("|" between
  // lines) and in the designer's tile (" / ").
  ASSERT_GT(time, 0) << stored;
  EXPECT_NE(entry.find("| " + TimeText(3 * time) + " |"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("| " + TimeText(time) + " |"), std::string::npos) << entry;
  EXPECT_EQ(tile.find(name + " / " + std::to_string(2 * cost) + " crystal / " + TimeText(3 * time) + " / "), 0u)
      << tile << "\n" << stored;
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(shown, "design_tooltip_frame.png");
  // The tooltip's box across the top of the view.
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(shown.bgra, shown.width, 0, 96, 640, 92, 160, 23), 160, 23,
                                "design_tooltip.png", "tests/Main/golden/design_tooltip.png", 8.0, 20, true);
}

}  // namespace design_tooltip_window_run_test
