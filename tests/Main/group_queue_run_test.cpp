// A menu skirmish (the local player is the South) with a stacked hall: a
// host that makes nothing and a module on it that makes vehicles, both
// written into the run's parameters. Four tanks ordered from the module's
// units list with payment up front: the module takes one job, the other
// three orders wait at the group's root. When the module is destroyed the
// root can make tanks no more and drops the three orders, and what they had
// collected comes back to the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace group_queue_run_test {

using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// The demo parameters with two more South buildings before the research
// block, each a copy of the South hall with values changed: the stack host
// (value 68 0x08, no product category in value 72) and the module (68 0x10,
// vehicles), each making one job at a time (value 96).
std::string ParametersWithStackedHall() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/parameters/demo_par.txt");
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> hall;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "record \"HallS\"")
      for (size_t j = i + 1; j < lines.size() && lines[j] != "end"; ++j) hall.push_back(lines[j]);
  if (hall.size() <= 96) return "";
  auto copy = [&](const char* name, const char* ability, const char* flags) {
    std::vector<std::string> values = hall;
    values[68] = std::string("  int ") + ability;
    values[72] = std::string("  int ") + flags;
    values[96] = "  int 1";
    std::string text = "table 2 0\nrecord \"" + std::string(name) + "\"\n";
    for (const std::string& v : values) text += v + "\n";
    return text + "end\n";
  };
  std::string out;
  bool added = false;
  for (const std::string& line : lines) {
    if (!added && line.rfind("research ", 0) == 0) {
      out += copy("HostHallS", "0x08", "0x20000") + copy("ModuleS", "0x10", "0x20001");
      added = true;
    }
    out += line + "\n";
  }
  return added ? out : "";
}

std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (std::regex_search(line, m, std::regex(pattern)))
    for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

const std::string halls = R"(halls \[\(212, 47\) jobs (\d+) orders (\d+)(?:, \(212, 47\) jobs (\d+) orders (\d+))?\])";
const std::string stock = R"(resources (\d+)/(\d+)/(\d+))";
const std::string buildings = R"(player 1 has units \d+ buildings (\d+))";

// In the 640 x 480 window: the build panel's middle and, once the panel is
// a row on, the module's item; the units list's first cell; free ground;
// the stack; the tooltip (name and description across the window, price,
// time and limit below) over the list.
constexpr Point kPanelFirst{580, 440}, kModuleItem{620, 460}, kTank{540, 190}, kFree{250, 330}, kStack{394, 240};
struct Rect {
  int x, y, w, h;
};
constexpr Rect kTooltip{0, 80, 640, 112};

// Pixels of the box darker than 90 in every channel.
int CountDark(const program_run::Frame& f, const Rect& r) {
  int n = 0;
  for (int y = std::max(r.y, 0); y < r.y + r.h && y < int(f.height); ++y)
    for (int x = std::max(r.x, 0); x < r.x + r.w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] < 90 && p[1] < 90 && p[2] < 90;
    }
  return n;
}

// The frame once the tooltip of the list's cell under the pointer shows:
// light text on a dark box, alike in two grabs in a row. The sky behind
// the box's top is light (at some hours as light as the text), so the box
// is known by its dark ground there.
program_run::Frame Tooltip(Skirmish& game) {
  program_run::Frame f, last;
  constexpr Rect kBoxTop{0, 82, 400, 16};
  game.run.Step("the tank's tooltip", [&] {
    f = game.session->Grab();
    const bool done = last.width == f.width && CountDark(f, kBoxTop) > kBoxTop.w * kBoxTop.h / 2 &&
                      program_run::CountBright(f, kTooltip.x, kTooltip.y, kTooltip.w, kTooltip.h) > 200 &&
                      program_run::BoxDifference(f, last, kTooltip.x, kTooltip.y, kTooltip.w, kTooltip.h, 2) < 0.5;
    last = f;
    return done;
  }, 120);
  return f;
}

TEST(GroupQueueRun, TheRootDropsOrdersNoMemberCanMakeAndRefundsThem) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(bin / "zendar4410.res")) GTEST_SKIP() << "demo data not built";
  Skirmish game("group_queue_run");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string parameters = ParametersWithStackedHall();
  ASSERT_FALSE(parameters.empty());
  ztest::WriteTextFile("group_queue_par.txt", parameters);
  // "kill" runs once, by a script of its own the test fills for one round
  // (a round every thirty loop ticks). The message window keeps no rows:
  // the console scripts' lines would cover the view's top left.
  std::unique_ptr<net_pages::Gate> once;
  game.prepare = [&](const std::string& root) {
    once = std::make_unique<net_pages::Gate>(root, "once.con");
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << "1:MessageRowsMax 0\n" << once->Lines(60, 30, 1000000);
    return ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/group_queue_par.txt " + root +
                             "/data/Parameters/Zendar4410.par") == 0;
  };
  // The host, its module and a power plant stand in view; the stack shows
  // at (394, 265) of the 640 x 480 window, the module on top. Tanks take
  // twenty times their time (no tank is done before the end, however many
  // game ticks a loaded machine runs meanwhile).
  std::vector<std::string> states;
  program_run::Frame tooltip;
  if (game.Start("130:createobject HostHallS 212 47 0 0\n132:createobject ModuleS 212 47 0 0\n"
                 "134:createobject PowerPlantS 208 51 0 0\n136:instantmoney 1\n137:unittime 2000\n")) {
    xsession::Session& s = *game.session;
    // The panel's items after the kit's: the module's is its ninth (after
    // the halls' items, the delivery station's greyed one among them), a
    // turn of the wheel over the panel scrolls it a row on, where the
    // module's item is the second row's third cell. Its units list's first
    // cell orders four tanks. The states are logged before the orders,
    // before the kill and after.
    s.MoveTo(kPanelFirst.x, kPanelFirst.y);
    s.Click(kPanelFirst.x, kPanelFirst.y, 5);
    game.Pause(kFree);
    s.Click(kModuleItem.x, kModuleItem.y);
    game.Ask("ic_cursor", "ic_cursor: ", Has("ic_cursor: "), "the module's units list");
    s.MoveTo(kTank.x, kTank.y);
    // The pointer on the list's first cell: its tooltip names the tank.
    tooltip = Tooltip(game);
    states.push_back(game.Ask("devstate", "devstate: ", Has("devstate: "), "the state before the orders"));
    for (int i = 0; i < 4 && game.run.Ok(); ++i) {
      s.Click(kTank.x, kTank.y);
      game.Pause(kFree);
    }
    states.push_back(game.Ask("devstate", "devstate: ", Has("jobs 0 orders 3, (212, 47) jobs 1 orders 0]"), "the orders taken"));
    // With the real pointer on the module, "kill" destroys it.
    game.CursorAt(kStack, Has("of player 1,"), "the module under the pointer");
    const size_t from = game.run.Log().size();
    if (game.run.Ok()) once->Open("kill\nic_camera\n");
    game.run.Step("the kill given", [&] { return game.run.Count("ic_camera: ", from) > 0; }, 120);
    once->Close();
    if (game.run.Ok() && game.run.Count("ic_camera: ", from) != 1) game.run.Fail("the kill given once");
    states.push_back(game.Ask("devstate", "devstate: ", [&](const std::string& l) {
      return Numbers(l, buildings).size() == 1 && Numbers(l, buildings)[0] < Numbers(states[1], buildings).at(0);
    }, "the module destroyed"));
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ASSERT_EQ(states.size(), 3u);
  // Just before the orders: the module stands on the host, both halls of
  // one cell, and the module's list offers the tank (the tooltip of its
  // first cell).
  EXPECT_EQ(Numbers(states[0], halls), std::vector<int>({0, 0, 0, 0})) << states[0];
  ASSERT_EQ(tooltip.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(tooltip, "group_queue_tooltip_frame.png");
  kept_image::ExpectMatchesRect(
      program_run::BoxDownscale(tooltip.bgra, 640, kTooltip.x, kTooltip.y, kTooltip.w, kTooltip.h, 160, 28), 160, 28,
      "group_queue_tank_tooltip.png", "tests/Main/golden/group_queue_tank_tooltip.png", 6.0, 20, true);
  // One job in the module; three orders paid up front wait at the root.
  EXPECT_EQ(Numbers(states[1], halls), std::vector<int>({0, 3, 1, 0})) << states[1];
  const std::vector<int> start = Numbers(states[0], stock), paid = Numbers(states[1], stock);
  ASSERT_EQ(start.size(), 3u) << states[0];
  ASSERT_EQ(paid.size(), 3u) << states[1];
  // The metal a tank costs (the kit's harvester brings crystal meanwhile).
  const int metal = (start[1] - paid[1]) / 4;
  EXPECT_GT(metal, 0) << states[1];
  EXPECT_EQ(start[1] - paid[1], 4 * metal) << states[1];
  // The module is gone; the host alone cannot make tanks: its orders are
  // dropped and their payment comes back (the job died with the module).
  EXPECT_EQ(Numbers(states[2], buildings).at(0), Numbers(states[1], buildings).at(0) - 1) << states[2];
  EXPECT_EQ(Numbers(states[2], halls), std::vector<int>({0, 0, 0, 0})) << states[2];
  const std::vector<int> refunded = Numbers(states[2], stock);
  ASSERT_EQ(refunded.size(), 3u) << states[2];
  EXPECT_EQ(refunded[1], paid[1] + 3 * metal) << states[2];
  EXPECT_GE(refunded[0], paid[0]) << states[2];
}

}  // namespace group_queue_run_test
