// A computer player of the North raises a stack on the demo skirmish level:
// a skirmish started from the menus in a real window (Xvfb) by real pointer
// and key events, run fast against the idle local player. Once its tracks
// research is done it holds the foundation (a tower base) and the power
// storey (the module it puts on one), raises a foundation and orders a
// storey onto it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/menu_input.h"
#include "tests/support/menu_skirmish.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace ai_stack_run_test {

using program_run::Number;

constexpr int kTicks = 20000;

std::string Line(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// The world tick of WorldHash.log's last line of slot 0's world (-1 before
// the game's first).
int NewestTick(const std::string& root) {
  std::ifstream in(root + "/output/WorldHash.log");
  int newest = -1;
  const std::string label = "world 0 tick ";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, label.size(), label) == 0) newest = std::atoi(line.c_str() + label.size());
  return newest;
}

// One game on the set-up page's default, started from the menus: the local
// player (slot 1, the South) watches from the world's side while the
// computer player (slot 2, the North) plays. A fast-forward every five loop
// ticks (one ends at a defeat; the next starts it again) runs the game to
// kTicks; the game menu leaves it. The game's debug log; `failed` names
// the step missed, `unavailable` why no window can be had here.
std::string PlayGame(const std::string& root, std::string* failed, std::string* unavailable) {
  if (!window_run::MakeDemoTree(root, program_run::DemoFolder())) {
    *failed = "the demo tree";
    return "";
  }
  menu_skirmish::Once once(root);
  net_pages::Gate fast(root, "fast.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "world_hash_log 1\n" << once.Lines(10) << fast.Lines(12, 5, 1000000);
  window_run::WindowRun run;
  if ((*unavailable = run.Unavailable()) != "") return "";
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "ai_stack_missed.png"); };
  menu_skirmish::Start(run, s, "Tester!", false);
  if (run.Ok()) once.Run(run, "devcommands\nlocalplayer 0\ndevstate\n", "devstate: ", "the watch from the world's side");
  if (run.Ok()) {
    fast.Open("fastforward 100\n");
    run.Step("the game's ticks", [&] { return NewestTick(root) >= kTicks; }, 900);
    fast.Close();
  }
  menu_input::LeaveGame(run, s);
  run.Step("the game's summary", [&] { return run.Logged("skirmish: ai base places: "); }, 120);
  run.Stop();
  if (!run.Ok()) *failed = run.Failed();
  return run.Log();
}

// The research comes at a time of its own each game (a new game identifier
// seeds it): up to three games, until one shows the stack.
TEST(AIStackRun, ANorthComputerPlayerRaisesAFoundationAndPutsAStoreyOnIt) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  std::string bases, places;
  int games = 0;
  for (int game = 1; game <= 3; ++game) {
    ++games;
    std::string failed, unavailable;
    const std::string log = PlayGame(ztest::TempDir() + "/ai_stack" + std::to_string(game), &failed, &unavailable);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_TRUE(failed.empty()) << failed << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    program_run::ExpectNoErrorLines(log);
    bases = Line(log, "skirmish: ai base: ");
    places = Line(log, "skirmish: ai base places: ");
    ASSERT_FALSE(bases.empty() || places.empty()) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    if (Number(places, R"((\d+) modules)") >= 1) break;
  }
  std::printf("games played: %d\n%s\n", games, places.c_str());
  // The foundation is the computer player's tower base (type 14), the
  // storey its module (type 11); a storey went onto a foundation.
  EXPECT_TRUE(std::regex_search(bases, std::regex(R"( types [^,]*\b11\b[^,]*\b14\b)"))) << bases;
  EXPECT_GE(Number(places, R"((\d+) modules)"), 1) << places;
}

}  // namespace ai_stack_run_test
