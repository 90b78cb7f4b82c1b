// Whole sessions of the program through the menus, in a window driven by
// the real pointer and keyboard: a skirmish started from the main menu plays
// exactly as the same description started straight through the game start,
// and every page of a session from the first start to the quit looks as
// kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace menu_session_test {

constexpr int kKeptSize = 64;

void ExpectNoErrors(const std::string& log) {
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template",
                            "fe_press: no control", "fe_select: no"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error << "\n" << log;
}

// The log's lines in order: each found after the previous one.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& steps) {
  size_t at = 0;
  for (const std::string& step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
}

// The world-state hashes the log names from byte `from` on, by tick.
std::map<int, std::string> Hashes(const std::string& log, size_t from) {
  const std::regex line("front end: world-state hash at tick (\\d+): ([0-9a-f]{16})");
  std::map<int, std::string> hashes;
  for (auto it = std::sregex_iterator(log.begin() + std::ptrdiff_t(from), log.end(), line);
       it != std::sregex_iterator(); ++it)
    hashes.emplace(std::stoi((*it)[1]), (*it)[2]);
  return hashes;
}

// The test's eyes: a hash every loop tick for `ticks` ticks, after `first`
// (a line of its own, "" for none).
std::string HashLines(const std::string& first, int ticks) {
  std::string lines = first.empty() ? "" : first + "\n";
  for (int t = 1; t <= ticks; ++t) lines += "+" + std::to_string(t) + ":fe_hash\n";
  return lines;
}

// In a window, by the pointer and keys: the demo level with two computer
// players from the main menu; the hashes of its first ticks; Escape, "Leave
// the game", Yes, the main menu; then the test starts the same description
// again straight through the game start (no page, as no player can) and
// takes the hashes of its first ticks: both games are in the same state at
// the same tick.
TEST(MenuSession, SkirmishFromTheMenuPlaysAsTheSameDescriptionStartedDirectly) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/skirmish_hash";
  ASSERT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  // A console script read every 40 loop ticks, emptied once a round took
  // it: its "+N" lines run N ticks after that round (a round that takes it
  // too gives the same hashes again; a second restart is refused while the
  // game runs).
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << probe.Lines(10, 40, 1000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "menu_session_hash_missed.png"); };
  const std::string hashLine = "front end: world-state hash at tick ";
  auto give = [&](const std::string& lines, size_t count, const char* what) {
    const size_t from = run.Log().size();
    probe.Open(lines);
    run.Step(what, [&] { return run.Count(hashLine, from) > 0; }, 120);
    probe.Close();
    run.Step(what, [&] { return run.Count(hashLine, from) >= count; }, 120);
    return from;
  };
  skirmish_window::ToGame(run, s, true);
  const size_t menuGame = give(HashLines("", 120), 120, "the menu game's hashes");
  // The direct start hashes up to the menu game's last hashed tick.
  const std::map<int, std::string> menuHashes = Hashes(run.Log(), menuGame);
  const int last = menuHashes.empty() ? 0 : menuHashes.rbegin()->first;
  menu_input::LeaveGame(run, s);
  run.Step("the main menu after the game", [&] {
    return run.Count("front end: page 103 opened") >= 2 && menu_input::ButtonShown(s.Grab(), 103, 1000);
  }, 120);
  size_t direct = 0;
  if (run.Ok()) direct = give(HashLines("fe_restart", last + 10), last + 10, "the direct start's hashes");
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ExpectInOrder(log, {"front end: page 104 opened", "front end: started \"Levels\\skirmish256.lnd\" with 3 players",
                      "front end: slot 2 kind 3", "front end: slot 3 kind 3", "front end: world-state hash at tick ",
                      "front end: the game ends at tick ", "front end: page 103 opened",
                      "front end: restarted \"Levels\\skirmish256.lnd\" directly",
                      "front end: world-state hash at tick "});
  ExpectNoErrors(log);
  const size_t ends = log.find("front end: the game ends at tick ");
  const std::map<int, std::string> first = Hashes(log.substr(0, ends), menuGame), second = Hashes(log, direct);
  // The game ran, and both games are in the same state at every tick both
  // hashed.
  ASSERT_FALSE(first.empty());
  EXPECT_GT(first.rbegin()->first, 50);
  int same = 0;
  for (const auto& [tick, hash] : first) {
    const auto other = second.find(tick);
    if (other == second.end()) continue;
    ++same;
    EXPECT_EQ(hash, other->second) << "tick " << tick;
  }
  EXPECT_GT(same, 20) << log;
}

// In a window, by the pointer and keys: the profile page at the start, a
// new player's name typed and entered, the main menu, the campaign choice
// (a locked campaign refused), Back, the exit question, Yes: the slide show,
// its Exit: the credits, a key: the program quits.
TEST(MenuSession, EveryPageFromStartToQuitLooksAsKept) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/pages";
  ASSERT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "menu_session_pages_missed.png"); };
  std::vector<program_run::Frame> shots;
  // The pointer rests off the controls while a page is taken.
  auto take = [&](const char* what) {
    s.MoveTo(620, 470);
    shots.push_back(menu_input::Still(run, s, what));
  };
  auto opened = [&](int page, size_t times) {
    return run.Count("front end: page " + std::to_string(page) + " opened") >= times;
  };
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the profile page", [&] { return opened(105, 1) && menu_input::ButtonShown(s.Grab(), 105, 1005); }, 180);
  take("the profile page standing");
  if (run.Ok()) {
    menu_input::Press(s, 105, 1241);
    menu_input::Type(s, "Tester");
  }
  take("the typed name");
  if (run.Ok()) s.Key("Return");
  run.Step("the main menu", [&] { return opened(103, 1) && menu_input::ButtonShown(s.Grab(), 103, 1000); }, 120);
  take("the main menu standing");
  if (run.Ok()) menu_input::Press(s, 103, 1155);
  run.Step("the campaign choice", [&] {
    return opened(15534, 1) && menu_input::ButtonShown(s.Grab(), 15534, 1004);
  }, 120);
  if (menu_input::ChooseRow(run, s, 15534, 1427, 1)) menu_input::Press(s, 15534, 1004);
  take("the locked campaign refused");
  if (run.Ok()) menu_input::Press(s, 15534, 1469);
  run.Step("the main menu again", [&] { return opened(103, 2) && menu_input::ButtonShown(s.Grab(), 103, 1000); },
           120);
  take("the main menu standing again");
  if (run.Ok()) menu_input::Press(s, 103, 1000);
  run.Step("the exit question", [&] { return menu_input::QuestionRow(s.Grab()) >= 0; }, 60);
  take("the exit question standing");
  menu_input::Answer(run, s, true, "the exit question's Yes");
  run.Step("the slide show", [&] {
    return opened(15580, 1) && menu_input::ButtonShown(s.Grab(), 15580, 1035);
  }, 120);
  take("the slide show standing");
  // The slide show takes its Exit only after its delay; the credits scroll
  // from their start, so they are taken at once.
  run.Step("the credits", [&] {
    if (opened(15579, 1)) return !menu_input::ButtonShown(s.Grab(), 15580, 1035);
    menu_input::Press(s, 15580, 1035);
    return false;
  }, 120);
  if (run.Ok()) {
    s.MoveTo(620, 470);
    shots.push_back(s.Grab());
  }
  run.Step("the program's end", [&] {
    if (run.Logged("front end: the program quits")) return !run.Alive();
    s.Key("Escape");
    return false;
  }, 120);
  const int status = run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectInOrder(log, {"front end: page 105 opened", "front end: page 103 opened", "front end: page 15534 opened",
                      "front end: page 103 opened", "front end: page 15580 opened", "front end: page 15579 opened",
                      "front end: the program quits"});
  ExpectNoErrors(log);
  EXPECT_TRUE(std::filesystem::exists(root + "/output/Players/Tester/UserInfo.usr"));
  // Back shows the main menu as it was.
  const char* const kept[] = {"profile_page.png",    "profile_named.png", "main_menu.png",
                              "campaign_choice.png", "main_menu.png",     "exit_question.png",
                              "slide_show.png",      "credits.png"};
  ASSERT_EQ(shots.size(), std::size(kept));
  for (size_t i = 0; i < std::size(kept); ++i)
    kept_image::ExpectMatches(program_run::BoxDownscale(shots[i].bgra, shots[i].width, shots[i].height, kKeptSize,
                                                        kKeptSize),
                              kKeptSize, std::to_string(i) + "_" + kept[i],
                              std::string("tests/frontend/golden/") + kept[i], 4.0, 25, true);
}

}  // namespace menu_session_test
