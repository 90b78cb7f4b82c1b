// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events on the command panel: the local player's hero carries
// the three regeneration items of the South's start kit, and hurt he heals
// with the heal key (P), which uses the med kit. He picks up the kit's time
// mine (twenty cells west of the start), and the panel's time-mine button
// and a click on the ground lay it again; its fuse burns down and it goes
// off; the weapon-choice button switches the hero's automatic weapon choice
// on. Then the player's bribing agent's duty button opens the bribe dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace panel_orders_window_run_test {

using skirmish_window::OrderSlot;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;
using window_run::HasNot;

constexpr Point kCentre{320, 220};
// The hero's panel slots of the time mine and the weapon choice, the
// agent's of its duty.
constexpr int kTimeMineSlot = 12;
constexpr int kAutoWeaponSlot = 14;
constexpr int kDutySlot = 13;
// The kit's three regeneration items at (195, 41), (193, 41) and (191, 41)
// seen from above (194, 42).
constexpr Point kItems[] = {{428, 258}, {284, 256}, {140, 257}};
// The bribe dialog's header row and its Close button.
constexpr Point kHeader{115, 140};
constexpr int kHeaderW = 410, kHeaderH = 35;
constexpr Point kClose{318, 327};

// The hit points a devselection line gives its first object (-1: none).
int HitPoints(const std::string& line) {
  int hp = -1;
  const size_t at = line.find(" hp ");
  return at != std::string::npos && std::sscanf(line.c_str() + at, " hp %d", &hp) == 1 ? hp : -1;
}

TEST(PanelOrdersWindowRun, TheTimeMineAndTheAgentDutyButtonsWorkFromThePanel) {
  Skirmish game("panel_orders");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The kit's time mine lies at (195, 43); the hero a cell east of it,
  // the broker (hired, a long contract) at (194, 45); the view looks at
  // them from close by.
  game.Start("120:createobject HeroS 196 43 0 0\n121:createagent DemoBroker null 194 45 0 0 90000\n"
             "124:cam_setview 195,44,10,0,45\n");
  xsession::Session& s = *game.session;
  auto any = [](const std::string&) { return true; };
  std::string heroSelected, pickUp, picked, laid, gone, ownChoice, autoChoice, agentSelected, closed;
  std::string carried, hurt, healed;
  Point mine{-1, -1}, place{-1, -1};
  program_run::Frame panel, before, dialog;
  if (game.run.Ok()) {
    const Point hero = game.Find(kCentre, 150, 15, "object class 0x20202025 of player 1,", "the hero");
    if (hero.x >= 0) s.Click(hero.x, hero.y);
    heroSelected = game.Ask("devselection", "devselection: ", Has("devselection: 0x20202025 "), "the hero selected");
  }
  if (game.run.Ok()) {
    // The kit's med kit, repair kit and shield cell lie two cells south of
    // the time mine's row, two cells apart: seen from above them, clicks on
    // them send the hero over each, and he carries it.
    game.Ask("cam_setview 194,42,14,0,45\ndevselection", "devselection: ", Has("devselection: 0x20202025 "),
             "the view over the items");
    game.Pause(kCentre);
    for (int n = 1; n <= 3 && game.run.Ok(); ++n) {
      s.Click(kItems[n - 1].x, kItems[n - 1].y);
      carried = game.Ask("devselection", "devselection: ", Has(" inventory " + std::to_string(n) + " "),
                         "the item carried", 240);
    }
    game.Ask("cam_setview 195,44,10,0,45\ndevselection", "devselection: ", any, "the view back");
    // A tenth of his hit points taken (the developer's line, on the
    // selection; the probe may run it once or twice more before it is
    // closed, never down to the automatic use's fifth): the heal key uses
    // the med kit, the one item that heals him.
    hurt = game.Ask("hitpoints 10\ndevselection", "devselection: ", Has(" inventory 3 "), "the hero hurt");
    s.Key("p");
    healed = game.Ask("devselection", "devselection: ", Has(" inventory 2 "), "the med kit used");
  }
  if (game.run.Ok()) {
    // With the hero selected the armed time mine offers the pick-up.
    mine = game.Find(kCentre, 150, 15, "order 55 ", "the time mine");
    pickUp = game.CursorAt(mine, any, "the cursor at the time mine");
    s.Click(mine.x, mine.y);
    picked = game.CursorAt(mine, HasNot("order 55 "), "the time mine picked up", 240);
  }
  if (game.run.Ok()) {
    // The panel's time-mine button, then a click on free ground below.
    game.Pause(kCentre);
    panel = s.Grab();
    s.Click(OrderSlot(kTimeMineSlot).x, OrderSlot(kTimeMineSlot).y);
    place = Point{mine.x, mine.y + 100};
    game.CursorAt(place, any, "the time mine's placement");
    s.Click(place.x, place.y);
    laid = game.CursorAt(place, Has("order 55 "), "the time mine laid", 240);
    // Its fuse of five seconds burns down: nothing lies there then.
    gone = game.CursorAt(place, HasNot("order 55 "), "the time mine gone off", 240);
  }
  if (game.run.Ok()) {
    // The hero still selected: its weapon-choice button switches the
    // automatic choice on.
    ownChoice = game.Ask("devselection", "devselection: ", Has("devselection: 0x20202025 "), "the hero's weapon choice");
    s.Click(OrderSlot(kAutoWeaponSlot).x, OrderSlot(kAutoWeaponSlot).y);
    autoChoice = game.Ask("devselection", "devselection: ", Has(" auto weapon 1 "), "the automatic weapon choice", 120);
  }
  if (game.run.Ok()) {
    const Point agent = game.Find(kCentre, 150, 15, "object class 0x60202025 of player 1,", "the broker");
    if (agent.x >= 0) s.Click(agent.x, agent.y);
    agentSelected = game.Ask("devselection", "devselection: ", Has("devselection: 0x60202025 "), "the broker selected");
    // The dialog holds the game while it is open: it is read from the
    // window, its header's text where the ground was.
    before = s.Grab();
    s.MoveTo(kCentre.x, kCentre.y - 150);
    s.Click(OrderSlot(kDutySlot).x, OrderSlot(kDutySlot).y);
    game.run.Step("the bribe dialog", [&] {
      dialog = s.Grab();
      return program_run::CountBright(dialog, kHeader.x, kHeader.y, kHeaderW, kHeaderH) >
             program_run::CountBright(before, kHeader.x, kHeader.y, kHeaderW, kHeaderH) + 80;
    }, 120);
  }
  if (game.run.Ok()) {
    // Its Close button lets the game go on: the console answers again.
    s.Click(kClose.x, kClose.y);
    closed = game.Ask("ui_report", "ui_report: ", any, "the bribe dialog closed");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n"
                             << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(panel, "panel_orders_hero_panel.png");
    window_run::Save(dialog, "panel_orders_bribe_dialog.png");
  }
  EXPECT_NE(heroSelected.find("devselection: 0x20202025 "), std::string::npos) << heroSelected;
  // The kit's time mine is the player's own: the hero picks it up (it
  // leaves the map), and only then does its panel offer to lay one.
  EXPECT_NE(pickUp.find("order 55 "), std::string::npos) << pickUp;
  EXPECT_EQ(picked.find("order 55 "), std::string::npos) << picked;
  EXPECT_NE(laid.find("order 55 "), std::string::npos) << laid;
  EXPECT_EQ(gone.find("order 55 "), std::string::npos) << gone;
  EXPECT_NE(ownChoice.find(" auto weapon 0 "), std::string::npos) << ownChoice;
  EXPECT_NE(autoChoice.find(" auto weapon 1 "), std::string::npos) << autoChoice;
  // Hurt, he carried three items; the heal key took one and gave him back
  // what he lost.
  const int whole = HitPoints(carried), half = HitPoints(hurt), now = HitPoints(healed);
  EXPECT_GT(whole, 0) << carried;
  EXPECT_LT(half, whole) << hurt;
  EXPECT_EQ(now, whole) << healed;
  EXPECT_NE(agentSelected.find("devselection: 0x60202025 "), std::string::npos) << agentSelected;
  // The duty button of a bribing agent opened the bribe dialog (seen in
  // the window; it holds the game), and the game went on once it was closed.
  EXPECT_FALSE(closed.empty());
}

}  // namespace panel_orders_window_run_test
