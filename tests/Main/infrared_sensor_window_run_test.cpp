// The infrared sensor in a real window on an X server (Xvfb) at 640 x 480:
// a skirmish player puts it on a tank in the unit designer with real
// clicks, and in the demo a tank of the local player that carries it beside
// its cannon makes the view draw the other players' units and buildings
// within the sensor's reach, beyond every sight of the player's, as ghosts;
// a tank without it does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace infrared_sensor_window_run_test {

using program_run::Frame;

TEST(InfraredSensorWindowRun, UnseenUnitsAndBuildingsWithinTheSensorsReachAreDrawnAsGhosts) {
  demo_window::Demo demo("infrared_sensor_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission's tank stays where it starts. A tank with the cannon only
  // at (48, 60) and, 12 cells east of it, a South tank and wall (beyond its
  // sight of 8 cells, within the sensor's 14), and a South wall 16 cells
  // off; all in the view. Then a tank with the sensor beside the first
  // (made once: the probe's script runs again and again).
  std::string plain, sensed, objects;
  Frame frame;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  net_pages::Gate once(demo.Root(), "once.con");
  if (demo.Start("2:devcommands\n10:create 48, 60 TankN#DesignCannonN,NULL\n"
                 "11:create 60, 60, 1 TankS#NULL,NULL\n12:create 60, 62, 1 WallS\n13:create 64, 61, 1 WallS\n" +
                 once.Lines(20, 30, 1000000))) {
    plain = demo.Ask("ic_revealing", "ic_revealing: ", window_run::Has(""), "the view without a sensor");
    const size_t from = demo.run.Log().size();
    once.Open("create 48, 61 TankN#DesignCannonN,InfraredSensorN\nic_design\n");
    demo.run.Step("the sensor's tank", [&] { return demo.run.Log().find("ic_design: ", from) != std::string::npos; },
                  120);
    once.Close();
    sensed = demo.Ask("ic_revealing", "ic_revealing: ", window_run::HasNot("ghosts []"), "the ghosts drawn");
    objects = demo.Ask("ic_objects", "ic_objects: ", window_run::Has(""), "the player's units");
    demo.session->MoveTo(600, 20);
    demo.Ask("devstate", "devstate: ", window_run::Has(""), "a frame without the pointer's label");
    frame = demo.session->Grab();
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "infrared_sensor_frame.png");
  // Without the sensor no point and no ghost, though the South's tank and
  // walls are unseen.
  EXPECT_NE(plain.find("points [], "), std::string::npos) << plain;
  EXPECT_NE(plain.find("ghosts []"), std::string::npos) << plain;
  EXPECT_GE(program_run::Number(plain, R"(unseen (\d+))"), 3) << plain;
  // One sensor, one point at its tank with the part's radius: the tank and
  // wall within it are ghosts, the wall beyond it is not.
  EXPECT_NE(objects.find("TankN [DesignCannonN,InfraredSensorN] (48, 61)"), std::string::npos) << objects;
  EXPECT_EQ(objects.find("InfraredSensorN", objects.find("InfraredSensorN") + 1), std::string::npos) << objects;
  EXPECT_NE(sensed.find("points [(48, 61) r 14], "), std::string::npos) << sensed;
  EXPECT_NE(sensed.find("TankS (60, 60)"), std::string::npos) << sensed;
  EXPECT_NE(sensed.find("WallS (60, 62)"), std::string::npos) << sensed;
  EXPECT_EQ(sensed.find("WallS (64, 61)"), std::string::npos) << sensed;
}

// The middle of the button "NAME@(l, t, r, b)" in a "dlg_designer" line,
// searched from `from`; {-1, -1} without it.
skirmish_window::Point Button(const std::string& line, const std::string& name, size_t from = 0) {
  const size_t at = line.find(" " + name + "@(", from);
  int l = 0, t = 0, r = 0, b = 0;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at + name.size() + 2, "(%d, %d, %d, %d)", &l, &t, &r, &b) != 4)
    return {-1, -1};
  return {(l + r) / 2, (t + b) / 2};
}

TEST(InfraredSensorWindowRun, ASkirmishPlayerPutsTheSensorBesideATanksCannonInTheUnitDesigner) {
  skirmish_window::Skirmish sk("infrared_designer_run");
  if (const std::string why = sk.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(sk.Start("")) << sk.run.Failed();
  xsession::Session& s = *sk.session;
  // The unit designer's key (F1), the pause key so that the game runs on
  // under it; the South's tank, the first list's cannon and the second
  // list's sensor, Add. The designer's buttons are read from what it logs.
  auto designer = [&](const std::string& wanted, const char* what) {
    return sk.Ask("dlg_designer", "dlg_designer: ", window_run::Has(wanted), what, 60);
  };
  auto click = [&](const skirmish_window::Point& p, const char* what) {
    if (p.x < 0) return sk.run.Fail(what);
    s.Click(p.x, p.y);
  };
  std::string picked, stored;
  s.MoveTo(320, 200);
  s.Key("F1");
  sk.run.Step("the designer", [&] { return menu_input::ButtonShown(s.Grab(), 15572, 1417, "ingame.txt"); }, 60);
  if (sk.run.Ok()) {
    s.Key("Pause");
    click(Button(designer("TankS@", "the designer's chassis"), "TankS"), "the tank's button");
  }
  if (sk.run.Ok()) {
    const std::string line = designer("design TankS", "the tank picked");
    click(Button(line, "DesignCannonS", line.find(", list")), "the cannon's button");
    click(Button(line, "InfraredSensorS", line.find(", second list")), "the sensor's button");
  }
  if (sk.run.Ok()) {
    picked = designer("slot 1 InfraredSensorS", "the sensor in slot 1");
    const size_t add = picked.find(", add (");
    int l = 0, t = 0, r = 0, b = 0;
    if (add == std::string::npos || std::sscanf(picked.c_str() + add + 6, "(%d, %d, %d, %d)", &l, &t, &r, &b) != 4)
      sk.run.Fail("the add button");
    else
      s.Click((l + r) / 2, (t + b) / 2);
  }
  if (sk.run.Ok()) stored = designer("stored 1 TankS", "the stored design");
  const std::string log = sk.Finish();
  ASSERT_TRUE(sk.run.Ok()) << sk.run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(picked.find("design TankS slot 0 DesignCannonS slot 1 InfraredSensorS"), std::string::npos) << picked;
  EXPECT_NE(log.find("unit constructor: design TankS with DesignCannonS, InfraredSensorS"), std::string::npos) << log;
  // The stored design costs the tank's 60/20/0 and 60 ticks and the
  // sensor's 60/40/0 and 60 ticks (the cannon is free).
  EXPECT_NE(stored.find("stored 1 TankS \"South tank 1\" cost 120/60/0 time 120"), std::string::npos) << stored;
}

}  // namespace infrared_sensor_window_run_test
