// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events on the command panel: the local player's hero carries
// the three regeneration items of the South's start kit, and hurt he heals
// with the heal key (P), which uses the med kit. He picks up the kit's time
// mine (twenty cells west of the start), and the panel's time-mine button
// and a click on the ground lay it again; its fuse burns down and it goes
// off; the weapon-choice button switches the hero's automatic weapon choice
// on. Then the player's bribing agent's duty button opens the bribe dialog.
// A tank with the designer's cannon entrenches and switches to its aimed
// fire from the panel, a scout car camouflages there and leaves its
// camouflage by key, and the air transporter takes off from the panel and
// sets down by key. A hacker in his capture mode takes a drone beside him
// over by himself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace panel_orders_window_run_test {

using program_run::Number;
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

// The mode buttons: camouflage and entrenchment share a panel position
// (the transporters' land-or-air button and the hackers' capture mode have
// it too), the fire strength is the next.
constexpr int kModeSlot = 9;
constexpr int kFireStrengthSlot = 10;
const char kUnits[] = R"(player 1 has units (\d+))";

TEST(PanelOrdersWindowRun, TheModeButtonsCamouflageEntrenchSwitchTheFireStrengthAndLand) {
  Skirmish game("panel_modes");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A South tank with the designer's cannon, which has two fire strengths;
  // later a scout car, which camouflages, out of the tank's sight.
  game.Start("120:create 196, 43 TankS#DesignCannonS,NULL\n124:cam_setview 196,44,10,0,45\n");
  xsession::Session& s = *game.session;
  const auto tankLine = Has("devselection: 0x2025 ");
  std::string tankSelected, entrenched, blocked, strength, scoutSelected, camouflaged, uncamouflaged, standing, risen,
      landed;
  if (game.run.Ok()) {
    const Point tank = game.Find(kCentre, 150, 15, "object class 0x2025 of player 1,", "the tank");
    if (tank.x >= 0) s.Click(tank.x, tank.y);
    tankSelected = game.Ask("devselection", "devselection: ", tankLine, "the tank selected");
  }
  if (game.run.Ok()) {
    // The entrenchment button: the tank digs in, and a click on free ground
    // offers no move then.
    s.Click(OrderSlot(kModeSlot).x, OrderSlot(kModeSlot).y);
    entrenched = game.Ask("devselection", "devselection: ", Has(" entrenched 1 "), "the tank entrenched", 120);
    blocked = game.CursorAt(Point{kCentre.x, kCentre.y + 100}, Has("order 115 "), "no move while entrenched");
  }
  if (game.run.Ok()) {
    s.Click(OrderSlot(kFireStrengthSlot).x, OrderSlot(kFireStrengthSlot).y);
    strength = game.Ask("devselection", "devselection: ", Has(" alternate fire 1 "), "the aimed fire", 120);
  }
  if (game.run.Ok()) {
    game.Ask("createobject ScoutS 196 56 0 0\ncam_setview 196,57,10,0,45\ndevstate", "devstate: ",
             [](const std::string&) { return true; }, "the scout car made");
    const Point scout = game.Find(kCentre, 120, 15, "object class 0x2025 of player 1,", "the scout car");
    if (scout.x >= 0) s.Click(scout.x, scout.y);
    scoutSelected = game.Ask("devselection", "devselection: ", Has(" parts []"), "the scout car selected");
  }
  if (game.run.Ok()) {
    // The same panel position holds the camouflage for the scout car; its
    // key switches it off again.
    s.Click(OrderSlot(kModeSlot).x, OrderSlot(kModeSlot).y);
    camouflaged = game.Ask("devselection", "devselection: ", Has(" camouflaged 1 "), "the scout car camouflaged", 120);
    game.Pause(kCentre);
    s.Key("u");
    uncamouflaged = game.Ask("devselection", "devselection: ", Has(" camouflaged 0 "), "the camouflage off", 120);
  }
  if (game.run.Ok()) {
    // The air transporter, which may land, is made standing on the ground:
    // the same panel position takes it up, and its key sets it down again.
    game.Ask("createobject AirTransporterS 196 70 0 0\ncam_setview 196,71,10,0,45\ndevstate", "devstate: ",
             [](const std::string&) { return true; }, "the air transporter made");
    const Point carrier = game.Find(kCentre, 150, 15, "object class 0x8002025 of player 1,", "the air transporter");
    if (carrier.x >= 0) s.Click(carrier.x, carrier.y);
    standing = game.Ask("devselection", "devselection: ", Has("devselection: 0x8002025 "), "the air transporter selected");
    s.Click(OrderSlot(kModeSlot).x, OrderSlot(kModeSlot).y);
    risen = game.Ask("devselection", "devselection: ", Has(" movement 1 "), "the air transporter in the air", 120);
    game.Pause(kCentre);
    s.Key("l");
    landed = game.Ask("devselection", "devselection: ", Has(" movement 0 "), "the air transporter landed", 120);
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n"
                             << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(tankSelected.find(" camouflaged 0 entrenched 0 alternate fire 0 "), std::string::npos) << tankSelected;
  EXPECT_NE(tankSelected.find("0:DesignCannonS"), std::string::npos) << tankSelected;
  EXPECT_NE(entrenched.find(" camouflaged 0 entrenched 1 "), std::string::npos) << entrenched;
  EXPECT_NE(blocked.find("order 115 "), std::string::npos) << blocked;
  EXPECT_NE(strength.find(" entrenched 1 alternate fire 1 "), std::string::npos) << strength;
  EXPECT_NE(scoutSelected.find(" camouflaged 0 entrenched 0 "), std::string::npos) << scoutSelected;
  EXPECT_NE(camouflaged.find(" camouflaged 1 entrenched 0 "), std::string::npos) << camouflaged;
  EXPECT_NE(uncamouflaged.find(" camouflaged 0 "), std::string::npos) << uncamouflaged;
  EXPECT_NE(standing.find("devselection: 0x8002025 hp 320 anim 0 movement 0 "), std::string::npos) << standing;
  EXPECT_NE(risen.find(" movement 1 "), std::string::npos) << risen;
  EXPECT_NE(landed.find(" movement 0 "), std::string::npos) << landed;
}

TEST(PanelOrdersWindowRun, TheHackersCaptureModeTakesADroneBesideHimOver) {
  Skirmish game("panel_capture");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A hacker two cells from a drone of the North (made while the North is
  // the local player).
  game.Start("120:createobject HackerN 196 43 0 0\n122:localplayer 2\n123:createobject DemoDrone 198 43 0 0\n"
             "124:localplayer 1\n126:cam_setview 197,44,10,0,45\n");
  xsession::Session& s = *game.session;
  std::string selected, untouched, taken;
  int units = -1;
  if (game.run.Ok()) {
    units = Number(game.Ask("devstate", "devstate: ", Has("player 1 has units "), "the units"), kUnits);
    // Left alone while the capture mode is off.
    untouched = game.Ask("fastforward 20\ndevstate", "devstate: ", Has("player 1 has units "), "the drone left alone");
    const Point hacker = game.Find(kCentre, 150, 15, "object class 0x10202025 of player 1,", "the hacker");
    if (hacker.x >= 0) s.Click(hacker.x, hacker.y);
    selected = game.Ask("devselection", "devselection: ", Has("devselection: 0x10202025 "), "the hacker selected");
    game.Pause(kCentre);
    s.Click(OrderSlot(kModeSlot).x, OrderSlot(kModeSlot).y);
    taken = game.Ask("fastforward 20\ndevstate", "devstate: ",
                     [&](const std::string& l) { return Number(l, kUnits) == units + 1; }, "the drone taken over", 120);
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n"
                             << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(Number(untouched, kUnits), units) << untouched;
  EXPECT_EQ(Number(taken, kUnits), units + 1) << taken;
}

}  // namespace panel_orders_window_run_test
