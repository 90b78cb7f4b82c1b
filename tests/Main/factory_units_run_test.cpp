// The demo in a real window: the production hall's units list shows what
// its flags let it make until the player's factory assignments (a script's
// "AddUnitToFactory", here the developer's line) name the one unit type the
// hall turns out; then the list holds that type only, and a click on it
// queues it in the hall. The list offers the harvester and the build robot
// too, and clicks on them have the hall make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace factory_units_run_test {

using window_run::Has;

// In the 640 x 480 window: the build panel's robot item (its second) and
// hall item (its fourth), the units list's cells (three a row) and a place
// on the map away from them.
struct Spot {
  int x, y;
};
constexpr Spot kRobotItem{585, 420}, kHallItem{540, 460}, kRest{300, 300};
Spot ListCell(int cell) { return Spot{540 + 40 * (cell % 3), 190 + 40 * (cell / 3)}; }

// The first hall's jobs and orders of a "devstate:" line (-1 when none).
int Busy(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(halls \[\(\d+, \d+\) jobs (\d+) orders (\d+))"))) return -1;
  return std::stoi(m[1]) + std::stoi(m[2]);
}

// The unit records the hall made after `from`, in order.
std::vector<std::string> Made(const std::string& log, size_t from) {
  std::vector<std::string> names;
  const std::regex made(R"(production: design -?\d+ made (\w+).* from HallN)");
  for (auto it = std::sregex_iterator(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end(), made);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1].str());
  return names;
}

TEST(FactoryUnitsRun, AFactoryAssignmentLimitsTheHallsUnitsListToItsUnitType) {
  demo_window::Demo demo("factory_units_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  size_t first = std::string::npos, second = std::string::npos;
  // Units take a twentieth of their time.
  if (demo.Start("10:devcommands\n11:resources 5000\n12:unittime 5\n")) {
    xsession::Session& s = *demo.session;
    s.MoveTo(kRest.x, kRest.y);
    demo.Ask("devstate", "devstate: ", [](const std::string& l) { return Busy(l) == 0; }, "the hall idle");
    // The list is read by clicking each of its first eight cells (each
    // click queues that cell's unit; an empty cell takes none), and the
    // game runs on fast until the hall has made them all.
    auto readList = [&](const char* what) {
      const size_t from = demo.run.Log().size();
      if (demo.run.Ok()) s.Click(kHallItem.x, kHallItem.y);
      demo.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the hall's units list");
      for (int i = 0; i < 8 && demo.run.Ok(); ++i) {
        const Spot p = ListCell(i);
        s.Click(p.x, p.y);
      }
      s.MoveTo(kRest.x, kRest.y);
      demo.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string& l) {
        return Busy(l) == 0 && !Made(demo.run.Log(), from).empty();
      }, what, 300);
      return from;
    };
    first = readList("the list's units made");
    // The robot's item closes the hall's list; the hall's opens it anew.
    demo.Ask("unitfactory SupplierN HallN\ndevstate", "devstate: ", Has("devstate: "), "the factory assignment");
    if (demo.run.Ok()) s.Click(kRobotItem.x, kRobotItem.y);
    demo.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the robot's list");
    second = readList("the supplier made");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  const std::vector<std::string> made = Made(log.substr(0, second), first), after = Made(log, second);
  // Before: the hall's flags let it make at least four kinds, the tank
  // among them.
  const std::set<std::string> kinds(made.begin(), made.end());
  EXPECT_GE(kinds.size(), 4u) << log.substr(first, second - first);
  EXPECT_TRUE(kinds.count("TankN")) << log.substr(first, second - first);
  // After: the supplier only, and its click queued it.
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), std::set<std::string>{"SupplierN"}) << log.substr(second);
}

// A person orders the harvester and the build robot from the hall's units
// list as any other unit: a click on each of the list's cells queues what
// it holds, and the hall makes both.
TEST(FactoryUnitsRun, TheHallsListOffersTheHarvesterAndTheBuildRobot) {
  demo_window::Demo demo("factory_units_harvester_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  size_t from = std::string::npos;
  auto madeBoth = [&](const std::string& log) {
    const std::vector<std::string> made = Made(log, from);
    return std::count(made.begin(), made.end(), "HarvesterN") == 1 &&
           std::count(made.begin(), made.end(), "BuildRobotN") == 1;
  };
  if (demo.Start("10:devcommands\n11:resources 5000\n12:unittime 5\n")) {
    xsession::Session& s = *demo.session;
    s.MoveTo(kRest.x, kRest.y);
    demo.Ask("devstate", "devstate: ", [](const std::string& l) { return Busy(l) == 0; }, "the hall idle");
    from = demo.run.Log().size();
    if (demo.run.Ok()) s.Click(kHallItem.x, kHallItem.y);
    demo.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the hall's units list");
    for (int i = 0; i < 12 && demo.run.Ok(); ++i) {
      const Spot p = ListCell(i);
      s.Click(p.x, p.y);
    }
    s.MoveTo(kRest.x, kRest.y);
    demo.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string& l) {
      return Busy(l) == 0 && madeBoth(demo.run.Log());
    }, "the harvester and the build robot made", 300);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_TRUE(madeBoth(log)) << log.substr(std::min(from, log.size()));
}

}  // namespace factory_units_run_test
