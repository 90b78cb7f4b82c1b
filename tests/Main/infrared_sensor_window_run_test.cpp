// The demo in a real window on an X server (Xvfb) at 640 x 480: a tank of
// the local player that carries the infrared sensor beside its cannon makes
// the view draw the other players' units and buildings within the sensor's
// reach, beyond every sight of the player's, as ghosts; a tank without it
// does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace infrared_sensor_window_run_test {

using program_run::Frame;

TEST(InfraredSensorWindowRun, UnseenEnemiesWithinTheSensorsReachAreDrawnAsGhosts) {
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

}  // namespace infrared_sensor_window_run_test
