// The end of a skirmish as a player meets it, and its restart. On a small
// test level the local player plays against one computer player; the
// computer player is put out of the game (the developer command
// "defeatplayer"), and the game type, finding it eliminated, declares the
// local player victorious. The program, headless, is driven through the
// front end: the "Victory!" box, OK, the statistics table, Close, the main
// menu. Then a second skirmish on
// the same level, restarted from the game menu: the game comes back from the
// restart save its start wrote, at its first tick and world-state hash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace game_end_run_test {

constexpr int kKeptSize = 64;

// Two starting points on flat ground: the local player (start point 1, the
// South) with a hall and three tanks, the computer (start point 2, the
// North) with a tank.
const char kDuelLevel[] =
    "name A Duel\n"
    "size 64 64\n"
    "base 4096\n"
    "layer 0 terrain/ground.dds\n"
    "layer 1 terrain/grass.dds\n"
    "layer 2 terrains/default.dds\n"
    "layer 3 terrain/ground.dds\n"
    "texture 0 0 15 15 03020100\n"
    "start 1 2 24 32\n"
    "start 2 1 40 32\n"
    "object Storeable HallS 1 100 4224 8320 0 128 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 7808 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 8320 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 8832 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10368 8320 0 192 0 0 1.0 -1 0\n";

// The lines of the log that hold the text.
std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// A screenshot of the run against its kept picture (64 x 64).
void ExpectShotMatches(const std::string& root, const std::string& shot, const char* kept) {
  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/" + shot);
  ASSERT_FALSE(bmp.empty()) << shot;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  kept_image::ExpectMatches(program_run::BoxDownscale(bgra, image.width, image.height, kKeptSize, kKeptSize),
                            kKeptSize, kept, std::string("tests/Main/golden/") + kept, 4.0, 25, true);
}

TEST(GameEndRun, VictoryStatisticsMainMenuThenRestart) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/game_end_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  ztest::WriteTextFile("game_end_run/duel.txt", kDuelLevel);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/duel.txt " + root +
                                 "/data/Levels/duel.lnd"));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // Console lines count the loop's ticks; lines of one tick run together.
  // While a box pauses the game the loop runs no ticks, so scripted lines
  // reach it only inside a fast-forward (which runs ticks back to back, the
  // paused game standing still): the first game starts at 46, its end is
  // decided within its first second, the victory box stands until its OK
  // at 160 (two hashes while it is open), the statistics until 200. The
  // second game starts at 300 and is restarted from the game menu at 316.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:fe_text 1241 Tester!\n"
                                                            << "40:fe_press 1001\n"
                                                            << "42:fe_select 1297 0\n"
                                                            << "46:fe_press 1472\n"
                                                            << "50:devcommands\n"
                                                            << "60:defeatplayer 2\n"
                                                            << "62:fastforward 120\n"
                                                            << "140:fe_hash\n"
                                                            << "150:fe_hash\n"
                                                            << "160:fe_press 1\n"
                                                            << "190:screenshot\n"
                                                            << "200:fe_press 1417\n"
                                                            << "220:screenshot\n"
                                                            << "280:fe_press 1001\n"
                                                            << "282:fe_select 1297 0\n"
                                                            << "300:fe_press 1472\n"
                                                            << "300:fe_hash\n"
                                                            << "305:fastforward 30\n"
                                                            << "310:fe_menu\n"
                                                            << "310:fe_press 1005\n"
                                                            << "316:fe_press 6\n"
                                                            << "345:fe_hash\n"
                                                            << "348:screenshot\n"
                                                            << "355:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);

  // The pages and the end in their order: the duel against one computer,
  // the game's end by the victory's OK and the statistics' Close, the main
  // menu; the second game restarted from its restart save.
  const char* const steps[] = {"front end: page 103 opened",
                               "front end: page 104 opened",
                               "front end: started \"Levels\\duel.lnd\" with 2 players",
                               "front end: slot 1 kind 1 ",
                               "front end: slot 2 kind 3 ",
                               "front end: world-state hash at tick ",
                               "front end: world-state hash at tick ",
                               "front end: the game ends at tick ",
                               "front end: page 103 opened",
                               "front end: page 104 opened",
                               "front end: started \"Levels\\duel.lnd\" with 2 players",
                               "front end: world-state hash at tick 0: ",
                               "front end: restarted at tick ",
                               "front end: world-state hash at tick "};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  const std::vector<std::string> hashes = Lines(log, "front end: world-state hash at tick ");
  ASSERT_EQ(hashes.size(), 4u) << log;
  // The victory box holds the game: the same tick and state ten ticks apart
  // (the victory comes at the game type's check at tick 30).
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_LT(std::atoi(hashes[0].c_str() + hashes[0].find("at tick ") + 8), 70) << hashes[0];
  // The statistics' Close ended the game where the victory had left it.
  const std::vector<std::string> ends = Lines(log, "front end: the game ends at tick ");
  ASSERT_EQ(ends.size(), 1u) << log;
  // The restart came back to the state the second game started with.
  const std::vector<std::string> restarted = Lines(log, "front end: restarted at tick ");
  ASSERT_EQ(restarted.size(), 1u) << log;
  const std::string start = hashes[2].substr(hashes[2].rfind(": ") + 2);
  EXPECT_NE(restarted[0].find("from the restart save: tick 0, world-state hash " + start), std::string::npos)
      << restarted[0] << "\n" << hashes[2];
  // It runs on from there.
  EXPECT_GT(std::atoi(hashes[3].c_str() + hashes[3].find("at tick ") + 8), 0) << hashes[3];
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template",
                            "fe_press: no control", "no restart save"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  // The statistics table after the victory, the main menu, the restarted
  // game.
  const char* const pictures[][2] = {{"SCREEN_0.BMP", "end_statistics.png"},
                                     {"SCREEN_1.BMP", "end_main_menu.png"},
                                     {"SCREEN_2.BMP", "end_restarted.png"}};
  for (const auto& picture : pictures) ExpectShotMatches(root, picture[0], picture[1]);
}

}  // namespace game_end_run_test
