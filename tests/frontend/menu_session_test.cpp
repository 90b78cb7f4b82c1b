// Whole sessions of the program through the menus: a skirmish started from
// the main menu plays exactly as the same description started straight
// through the game start (driven by console lines), and every page of a
// session from the first start to the quit, in a window driven by the real
// pointer and keyboard, looks as kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace menu_session_test {

constexpr int kKeptSize = 64;

// A data tree of the demo with the intro switched off and the console lines
// appended to its autoexec.con; false when the demo data is not built.
bool WriteTree(const std::string& root, const std::string& lines) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    return false;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  return true;
}

// Runs the program on the tree until the console or the front end ends it;
// its debug log.
std::string RunProgram(const std::string& root) {
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 90);
  EXPECT_EQ(0, status) << out;
  return program_run::ReadDebugLog(root);
}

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

TEST(MenuSession, SkirmishFromTheMenuPlaysAsTheSameDescriptionStartedDirectly) {
  const std::string root = ztest::TempDir() + "/skirmish_hash";
  // The demo level with two computer players from the main menu; 100 ticks
  // in, the hash; back to the menu; the same description again straight
  // through the game start (no page), and its hash 100 ticks in.
  if (!WriteTree(root, "20:fe_text 1241 Tester!\n"
                       "40:fe_press 1001\n"
                       "42:fe_select 1297 0\n"
                       "44:fe_select 2002 2\n"
                       "46:fe_press 1472\n"
                       "146:fe_hash\n"
                       "150:fe_leave\n"
                       "160:fe_restart\n"
                       "260:fe_hash\n"
                       "265:quit\n"))
    GTEST_SKIP() << "demo data not built";
  const std::string log = RunProgram(root);
  ExpectInOrder(log, {"front end: page 104 opened", "front end: started \"Levels\\skirmish256.lnd\" with 3 players",
                      "front end: slot 2 kind 3", "front end: slot 3 kind 3", "front end: world-state hash at tick ",
                      "front end: the game ends at tick ", "front end: page 103 opened",
                      "front end: restarted \"Levels\\skirmish256.lnd\" directly",
                      "front end: world-state hash at tick "});
  ExpectNoErrors(log);
  const std::regex line("front end: world-state hash at tick (\\d+): ([0-9a-f]{16})");
  std::vector<std::smatch> hashes;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    hashes.push_back(*it);
  ASSERT_EQ(2u, hashes.size()) << log;
  // The game ran, and both games are at the same tick in the same state.
  EXPECT_GT(std::stoi(hashes[0][1]), 50);
  EXPECT_EQ(hashes[0][1], hashes[1][1]);
  EXPECT_EQ(hashes[0][2], hashes[1][2]);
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
