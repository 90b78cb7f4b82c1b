// The demo in a real window on an X server (Xvfb) at 640 x 480, driven by
// real clicks as a person plays: a tank driven onto a teleporter's pad is
// sent to the place the selected teleporter is aimed at, and a tank whose
// cannon does not regain its shots, sent against a South building, is
// refilled by the carrier an ammunition depot sends once it spent half of
// them. The probe reads the cells, pixels and ammunition back
// ("ic_objects").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace teleport_supply_window_run_test {

using window_run::Has;

// Every group the pattern matches in the line; empty without a match.
std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (!std::regex_search(line, m, std::regex(pattern))) return out;
  for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

// The "ic_objects" answer that `ok` takes.
std::string Objects(demo_window::Demo& demo, const std::function<bool(const std::string&)>& ok, const char* what,
                    double seconds = 120) {
  return demo.Ask("ic_objects", "ic_objects: ", ok, what, seconds);
}

// The tank made for the run ("TankN [DesignCannonN]"): cell, then pixel.
const char* const kTank = R"(TankN \[DesignCannonN\] \((\d+), (\d+)\) at \((\d+), (\d+)\))";
// The teleporter: cell, pixel, state, target cell, first pad's cell and pixel.
const char* const kTeleporter =
    R"(TeleporterN \((\d+), (\d+)\) at \((\d+), (\d+)\) state (\d+) target \((\d+), (\d+)\) pad \((\d+), (\d+)\) at \((\d+), (\d+)\))";

TEST(TeleportSupplyWindowRun, ATankDrivenOntoThePadIsSentWhereTheTeleporterIsAimed) {
  demo_window::Demo demo("teleport_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission's tank stays where it starts. A teleporter at (56, 51)
  // (its pad the cell below it, (56, 52)) and a tank at (58, 54), two cells
  // off the pad either way. The tank is clicked, then the pad; once it
  // stands there the teleporter is clicked, then free ground at (440, 220),
  // where the teleporter offers to send it (order 438).
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  std::string start, cursor, sent;
  std::vector<int> tank, teleporter;
  if (demo.Start("2:devcommands\n10:createobject TeleporterN 56 51 0 0\n11:create 58, 54 TankN#DesignCannonN,NULL\n")) {
    xsession::Session& s = *demo.session;
    start = Objects(demo, Has("TeleporterN"), "the tank and the teleporter");
    tank = Numbers(start, kTank);
    teleporter = Numbers(start, kTeleporter);
    if (tank.size() != 4 || teleporter.size() != 11) demo.run.Fail("the tank's and the teleporter's pixels");
    if (demo.run.Ok()) {
      s.Click(tank[2], tank[3]);
      demo.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the tank selected");
    }
    if (demo.run.Ok()) {
      const std::string pad = "(" + std::to_string(teleporter[7]) + ", " + std::to_string(teleporter[8]) + ")";
      s.Click(teleporter[9], teleporter[10]);
      Objects(demo, Has("TankN [DesignCannonN] " + pad), "the tank on the pad", 180);
    }
    if (demo.run.Ok()) {
      s.Click(teleporter[2], teleporter[3]);
      demo.Ask("devselection", "devselection: ", Has("devselection: 0x1025 "), "the teleporter selected");
      cursor = demo.CursorAt(440, 220, Has("order 438"), "the teleport offered");
      s.Click(440, 220);
      sent = Objects(demo, [&](const std::string& line) {
        const std::vector<int> now = Numbers(line, kTank);
        return now.size() == 4 && (now[0] != teleporter[7] || now[1] != teleporter[8]);
      }, "the tank sent", 180);
    }
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // Charged at first (state 44); aimed, it sends the tank at the pad's
  // offset from the clicked cell and charges again (43).
  EXPECT_EQ(teleporter[4], 44) << start;
  EXPECT_NE(cursor.find("order 438 at (440, 220)"), std::string::npos) << cursor;
  const std::vector<int> after = Numbers(sent, kTeleporter), moved = Numbers(sent, kTank);
  ASSERT_EQ(after.size(), 11u) << sent;
  ASSERT_EQ(moved.size(), 4u) << sent;
  EXPECT_EQ(after[4], 43) << sent;
  EXPECT_LE(std::abs(moved[0] - after[5]), 1) << sent;
  EXPECT_LE(std::abs(moved[1] - after[6]), 1) << sent;
  EXPECT_GE(std::abs(moved[0] - teleporter[7]) + std::abs(moved[1] - teleporter[8]), 5) << sent;
}

// The gunner: cell, pixel, ammunition and its most.
const char* const kGunner = R"(TankN \[DepotGunN\] \((\d+), (\d+)\) at \((\d+), (\d+)\) ammo (\d+)/(\d+))";

TEST(TeleportSupplyWindowRun, ADepotsCarrierRefillsAGunnerThatSpentHalfItsShots) {
  demo_window::Demo demo("depot_supply_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission's tank stays where it starts; the South is declared an
  // enemy (the alliance dialog's order). A depot at (55, 46), a tank with
  // the depot's gun (20 shots that do not come back by themselves) at
  // (58, 46) and a South power plant at (60, 50), too strong for his 20
  // shots. The gunner is clicked, then the plant.
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  std::string start, pixel, cursor, refilled;
  int least = 1000;
  if (demo.Start("2:devcommands\n10:createobject DepotN 55 46 0 0\n"
                 "11:create 58, 46 TankN#DepotGunN,NULL\n12:create 60, 50, 1 PowerPlantS\n")) {
    xsession::Session& s = *demo.session;
    demo.Ask("ic_enemy 1\ndevstate", "devstate: ", Has("enemies 0x2,"), "the South an enemy");
    start = Objects(demo, Has("DepotGunN"), "the gunner and the depot");
    const std::vector<int> gunner = Numbers(start, kGunner);
    pixel = demo.Ask("ic_cellpixel 60 50", "ic_cellpixel: ", Has("cell (60, 50) at"), "the plant's pixel");
    const std::vector<int> plant = Numbers(pixel, R"(at \((\d+), (\d+)\))");
    if (gunner.size() != 6 || plant.size() != 2) demo.run.Fail("the gunner's and the plant's pixels");
    if (demo.run.Ok()) {
      s.Click(gunner[2], gunner[3]);
      demo.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the gunner selected");
      cursor = demo.CursorAt(plant[0], plant[1], Has("order 14 "), "the attack offered");
      s.Click(plant[0], plant[1]);
    }
    // Half his shots spent, he waits for the depot's carrier, which brings
    // them back.
    auto watch = [&](const std::string& line) {
      const std::vector<int> g = Numbers(line, kGunner);
      if (g.size() != 6) return false;
      least = std::min(least, g[4]);
      return least <= 10 && g[4] > least;
    };
    if (demo.run.Ok()) refilled = Objects(demo, watch, "the gunner refilled", 240);
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // The attack was offered and given; he spent half his shots or more and
  // got them back from a carrier the depot launched (no supplier is there
  // to refill him).
  EXPECT_NE(cursor.find("order 14 at"), std::string::npos) << cursor;
  EXPECT_LE(least, 10) << refilled;
  EXPECT_GT(Numbers(refilled, kGunner).at(4), least) << refilled;
  EXPECT_GE(program_run::Number(refilled, R"(\((\d+) launched\))"), 1) << refilled;
  EXPECT_GE(program_run::Number(refilled, R"((\d+) queued at depots)"), 1) << refilled;
  EXPECT_EQ(program_run::Number(refilled, R"((\d+) refilled by suppliers)"), 0) << refilled;
}

}  // namespace teleport_supply_window_run_test
