// Whole sessions of the program driven through the menus by console lines:
// a skirmish started from the main menu plays exactly as the same
// description started straight through the game start, and every page of
// a session from the first start to the quit looks as kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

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

TEST(MenuSession, EveryPageFromStartToQuitLooksAsKept) {
  const std::string root = ztest::TempDir() + "/pages";
  // The profile page at the start, a new player's name typed and entered,
  // the main menu, the campaign choice (a locked campaign refused), Back,
  // the exit question, Yes: the slide show, its Exit: the credits, a key:
  // the program quits.
  if (!WriteTree(root, "10:screenshot\n"
                       "15:fe_text 1241 Tester\n"
                       "17:screenshot\n"
                       "20:fe_text 1241 Tester!\n"
                       "25:screenshot\n"
                       "30:fe_press 1155\n"
                       "32:fe_select 1427 1\n"
                       "34:fe_press 1004\n"
                       "36:screenshot\n"
                       "40:fe_press 1469\n"
                       "45:screenshot\n"
                       "50:fe_press 1000\n"
                       "55:screenshot\n"
                       "60:fe_press 6\n"
                       "65:screenshot\n"
                       "70:fe_press 1035\n"
                       "73:screenshot\n"
                       "80:fe_key 27\n"))
    GTEST_SKIP() << "demo data not built";
  const std::string log = RunProgram(root);
  ExpectInOrder(log, {"front end: page 105 opened", "front end: page 103 opened", "front end: page 15534 opened",
                      "front end: page 103 opened", "front end: page 15580 opened", "front end: page 15579 opened",
                      "front end: the program quits"});
  ExpectNoErrors(log);
  EXPECT_TRUE(std::filesystem::exists(root + "/output/Players/Tester/UserInfo.usr"));
  // Back shows the main menu as it was.
  const char* const kept[] = {"profile_page.png",    "profile_named.png", "main_menu.png",
                              "campaign_choice.png", "main_menu.png",     "exit_question.png",
                              "slide_show.png",      "credits.png"};
  for (size_t i = 0; i < std::size(kept); ++i) {
    const std::string shot = "SCREEN_" + std::to_string(i) + ".BMP";
    const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/" + shot);
    ASSERT_FALSE(bmp.empty()) << shot;
    d3dximg::Image image;
    ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK) << shot;
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
    kept_image::ExpectMatches(program_run::BoxDownscale(bgra, image.width, image.height, kKeptSize, kKeptSize),
                              kKeptSize, std::to_string(i) + "_" + kept[i],
                              std::string("tests/frontend/golden/") + kept[i], 4.0, 25, true);
  }
}

}  // namespace menu_session_test
