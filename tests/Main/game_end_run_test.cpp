// The end of a skirmish as a player meets it, and its restart, in a real
// window on an X server of the test's own (Xvfb). On small test levels the
// local player plays against one computer player; the pages, the boxes and
// the statistics table are driven by real pointer and key events (a box
// pauses the game, and with it the console's script).
// First the computer player is put out of the game (the developer command
// "defeatplayer"), and the game type, finding it eliminated, declares the
// local player victorious: the "Victory!" box, OK, the statistics table,
// Close, the main menu. Then a second skirmish on the same level, restarted
// from the game menu: the game comes back from the restart save its start
// wrote, at its first tick and world-state hash. Last, a skirmish that the
// computer player wins by fighting: its tanks destroy the local player's
// only unit, and the local player goes from the defeat box through the
// statistics to the main menu.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace game_end_run_test {

using xsession::Sleep;
using xsession::WaitFor;
constexpr int kKeptSize = 64;
constexpr int kWidth = 640, kHeight = 480;

// Starting points on flat ground: the local player (start point 1, the
// South) with a hall and three tanks, a computer player (start point 2, the
// North) with a tank, and a third start of the North, empty by default.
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
    "start 3 1 40 48\n"
    "object Storeable HallS 1 100 4224 8320 0 128 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 7808 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 8320 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankS 1 100 7296 8832 0 64 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10368 8320 0 192 0 0 1.0 -1 0\n";

// The local player's only unit, a damaged tank (40 per cent), stands at its
// start (cell 33, 32) before eight tanks of the computer player, whose hall
// and power plant stand behind them: the tanks open fire at once and the
// local player is eliminated within the game type's first checks, before its
// start kit would come (two seconds in).
const char kRaidLevel[] =
    "name A Raid\n"
    "size 64 64\n"
    "base 4096\n"
    "layer 0 terrain/ground.dds\n"
    "layer 1 terrain/grass.dds\n"
    "layer 2 terrains/default.dds\n"
    "layer 3 terrain/ground.dds\n"
    "texture 0 0 15 15 03020100\n"
    "start 1 2 33 32\n"
    "start 2 1 44 32\n"
    "object Storeable TankS 1 40 8576 8320 0 0 0 0 1.0 -1 0\n"
    "object Storeable HallN 2 100 11392 8320 0 128 0 0 1.0 -1 0\n"
    "object Storeable PowerPlantN 2 100 11392 10368 0 0 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 9856 7808 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10368 7808 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 9856 8320 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10368 8320 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 9856 8832 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10368 8832 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10880 8064 0 192 0 0 1.0 -1 0\n"
    "object Storeable TankN 2 100 10880 8576 0 192 0 0 1.0 -1 0\n";

// The lines of the log that hold the text.
std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

int TickOf(const std::string& line) {
  const size_t at = line.find("at tick ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
}

// A data tree with the level and the program in a window of 640 x 480 on
// the test's own X server; the player `name` comes in on the profile page
// and starts a skirmish on the first level of the list (the level of the
// test) with the set-up's default players, the local player against one
// computer player, or with a second computer player in the third slot.
// `setUp` (developer commands, the test's questions) goes into a console
// script the program runs every `every` loop ticks once the game's first
// frame is drawn, or from the press on the set-up's Start (`fromTheStart`:
// it does nothing before the game's world is made); the script is emptied
// when `until` is logged after the game's first frame.
struct GameWindow {
  window_run::WindowRun run;
  xsession::Session* s = nullptr;
  std::string root;
  int status = -1;
  std::string skip;
  std::unique_ptr<net_pages::Gate> probe;

  GameWindow(const std::string& name, const char* level, const std::string& player, bool secondComputer,
             const std::string& setUp = "", const std::string& until = "", int every = 10,
             bool fromTheStart = false) {
    const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
    if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
        !std::filesystem::exists(bin / "zendar4410.res")) {
      skip = "demo data not built";
      return;
    }
    if (skip = run.Unavailable(); !skip.empty()) return;
    root = ztest::TempDir() + "/" + name;
    EXPECT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
    ztest::WriteTextFile(name + "/level.txt", level);
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/level.txt " + root +
                                   "/data/Levels/duel.lnd"));
    probe = std::make_unique<net_pages::Gate>(root, "probe.con");
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << probe->Lines(10, every);
    s = &run.Start(root, {"-renderer", "640,480,0", "-enablelog"}, kWidth, kHeight);
    run.onFailure = [this, name] { window_run::Save(s->Grab(), name + "_missed.png"); };
    run.Step("the window", [&] { return s->FindWindow(); }, 120);
    run.Step("the profile page", [&] { return menu_input::PageOpened(run, 105); }, 180);
    if (run.Ok()) {
      menu_input::Press(*s, 105, 1241);
      menu_input::Type(*s, player);
      s->Key("Return");
    }
    run.Step("the main menu", [&] {
      return menu_input::PageOpened(run, 103) && menu_input::ButtonShown(s->Grab(), 103, 1001);
    }, 120);
    if (run.Ok()) menu_input::Press(*s, 103, 1001);
    run.Step("the skirmish set-up", [&] {
      return menu_input::PageOpened(run, 104) && menu_input::ButtonShown(s->Grab(), 104, 1472);
    }, 120);
    if (run.Ok()) menu_input::PickRow(*s, 104, 1297, 0);
    if (secondComputer) menu_input::PickComboRow(run, *s, 104, 2002, 2);
    if (run.Ok() && !setUp.empty() && fromTheStart) probe->Open(setUp);
    if (run.Ok()) menu_input::Press(*s, 104, 1472);
    run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
    if (run.Ok()) s->MoveTo(kWidth - 20, kHeight - 20);
    if (run.Ok() && !setUp.empty() && !fromTheStart) probe->Open(setUp);
    if (!setUp.empty()) {
      run.Step("the set-up lines", [&] { return LogHas(until, "First game frame"); }, 120);
      probe->Close();
    }
  }
  ~GameWindow() { Finish(); }

  std::string Log() const { return run.Log(); }
  // The text in the log after the first `after` (or anywhere).
  bool LogHas(const std::string& text, const std::string& after = "") const {
    const std::string log = Log();
    const size_t from = after.empty() ? 0 : log.find(after);
    return from != std::string::npos && log.find(text, from) != std::string::npos;
  }
  bool Step(const char* what, const std::function<bool()>& done, double seconds) {
    return run.Step(what, done, seconds);
  }
  // Ends the program (SIGTERM, as the console's quit does) and keeps its
  // wait status.
  void Finish() {
    if (s) status = run.Stop();
    s = nullptr;
  }
};

// A frame of the window against its kept picture (64 x 64).
void ExpectFrameMatches(const program_run::Frame& f, const char* kept) {
  ASSERT_FALSE(f.bgra.empty()) << kept;
  kept_image::ExpectMatches(program_run::BoxDownscale(f.bgra, f.width, f.height, kKeptSize, kKeptSize), kKeptSize,
                            kept, std::string("tests/Main/golden/") + kept, 4.0, 25, true);
}

// The pointer on the box's OK (centred in the window) and on the statistics
// table's Close.
constexpr int kBoxOkX = 319, kBoxOkY = 198;
constexpr int kCloseX = 319, kCloseY = 433;

void ExpectCleanLog(const std::string& log) {
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template",
                            "fe_press: no control", "no restart save"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// Whether the window shows a button at (x, y): the game view behind the box
// and the statistics is black, a button is not.
bool ShowsButton(const program_run::Frame& f, int x, int y) {
  if (f.bgra.empty()) return false;
  int sum = 0;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -12; dx <= 12; ++dx) {
      const uint8_t* p = &f.bgra[(size_t(y + dy) * f.width + size_t(x + dx)) * 4];
      sum += p[0] + p[1] + p[2];
    }
  return sum / (13 * 25) > 90;
}

// The end by the box and the statistics in the window: once `shown` is
// logged and the box's OK is drawn, the box stands four seconds; the
// pointer presses its OK, then the statistics' Close; the main menu
// follows. The frames of the three steps (the pointer on OK, on Close, and
// the main menu).
// Presses the end box's OK and the statistics' Close by the pointer; the
// seconds from the OK press until the game ended go to *afterBox.
std::vector<program_run::Frame> EndThroughTheBox(GameWindow& run, const std::string& shown, double* afterBox = nullptr) {
  std::vector<program_run::Frame> frames;
  std::chrono::steady_clock::time_point pressed{};
  run.Step("the end", [&] { return run.LogHas(shown); }, 90);
  const int buttons[2][3] = {{kBoxOkX, kBoxOkY, 4000}, {kCloseX, kCloseY, 500}};
  for (const auto& b : buttons) {
    run.Step(b[1] == kBoxOkY ? "the box" : "the statistics", [&] { return ShowsButton(run.s->Grab(), b[0], b[1]); },
             30);
    if (!run.run.Ok()) return frames;
    Sleep(b[2]);
    run.s->MoveTo(b[0], b[1]);
    Sleep(300);
    frames.push_back(run.s->Grab());
    run.s->Click(b[0], b[1]);
    if (b[1] == kBoxOkY) pressed = std::chrono::steady_clock::now();
  }
  run.Step("the main menu", [&] { return run.LogHas("front end: page 103 opened", "the game ends at tick "); }, 30);
  if (!run.run.Ok()) return frames;
  if (afterBox) *afterBox = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  run.s->MoveTo(kWidth - 20, kHeight - 20);
  Sleep(1000);
  frames.push_back(run.s->Grab());
  run.Finish();
  return frames;
}

TEST(GameEndRun, VictoryBoxStatisticsAndMainMenuByThePointer) {
  // The local player, with a name longer than the statistics' name cell,
  // against two computer players of the North. Both are put out of the
  // game once its first frame is drawn and the game is hashed; then the game type's check at tick 30 finds both computer
  // players eliminated: the victory box holds the game until the pointer
  // presses OK. The statistics show
  // the local player's name cut with dots, and the two computer players each
  // by their own name.
  GameWindow run("game_end_victory", kDuelLevel, "Commander of the hills", true,
                 "devcommands\ndefeatplayer 2\ndefeatplayer 3\nfe_hash\n", "front end: world-state hash at tick ");
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  double afterBox = 0;
  const std::vector<program_run::Frame> frames =
      EndThroughTheBox(run, "front end: world-state hash at tick ", &afterBox);
  const std::string log = run.Log();
  ASSERT_TRUE(run.run.Ok()) << run.run.Failed() << " not reached\n" << log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  const std::vector<std::string> ends = Lines(log, "front end: the game ends at tick ");
  const std::vector<std::string> hashes = Lines(log, "front end: world-state hash at tick ");
  ASSERT_EQ(ends.size(), 1u) << log;
  // The script ran once or a few times before it was emptied, all before
  // the box.
  ASSERT_GE(hashes.size(), 1u) << log;
  // Four seconds under the box ran no tick: the game ran on only after OK,
  // at most 30 ticks a second while the statistics stood, and two seconds'
  // ticks of slack are still half of what the box's hold would add.
  EXPECT_LT(TickOf(ends[0]) - TickOf(hashes.back()), int(30 * (afterBox + 2)))
      << hashes.back() << "\n" << ends[0] << "\n" << afterBox << " s after OK";
  const std::vector<std::string> local = Lines(log, "skirmish: player 1 (human)");
  ASSERT_EQ(local.size(), 1u) << log;
  EXPECT_NE(local[0].find(", victorious"), std::string::npos) << local[0];
  EXPECT_EQ(Lines(log, "skirmish: player 3 (computer)").size(), 1u) << log;
  ExpectCleanLog(log);
  const char* const kept[] = {"end_victory_box.png", "end_statistics.png", "end_main_menu.png"};
  for (size_t i = 0; i < frames.size() && i < 3; ++i) ExpectFrameMatches(frames[i], kept[i]);
}

TEST(GameEndRun, TheComputerDefeatsTheLocalPlayerWhoGoesThroughTheStatisticsToTheMainMenu) {
  // The computer's tanks destroy the local player's tank in the first
  // seconds; the game type finds the local player eliminated and the
  // computer victorious. The defeat box holds the game until its OK.
  GameWindow run("game_end_defeat", kRaidLevel, "Tester", false);
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::vector<program_run::Frame> frames =
      EndThroughTheBox(run, "announcer: translateTalkDescriptionUnitLost");
  const std::string log = run.Log();
  ASSERT_TRUE(run.run.Ok()) << run.run.Failed() << " not reached\n" << log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  const std::vector<std::string> human = Lines(log, "skirmish: player 1 (human)");
  const std::vector<std::string> computer = Lines(log, "skirmish: player 2 (computer)");
  ASSERT_EQ(human.size(), 1u) << log;
  ASSERT_EQ(computer.size(), 1u) << log;
  // Destroyed by the computer, with no start kit given.
  EXPECT_NE(human[0].find("lost 1, destroyed 0"), std::string::npos) << human[0];
  EXPECT_NE(human[0].find("holds 0 buildings and 0 units, defeated"), std::string::npos) << human[0];
  EXPECT_NE(computer[0].find("destroyed 1 "), std::string::npos) << computer[0];
  EXPECT_NE(computer[0].find(", victorious"), std::string::npos) << computer[0];
  const std::vector<std::string> ends = Lines(log, "front end: the game ends at tick ");
  ASSERT_EQ(ends.size(), 1u) << log;
  // The defeat came within two seconds; four under the box ran no tick.
  EXPECT_LT(TickOf(ends[0]), 160) << ends[0];
  ExpectCleanLog(log);
  const char* const kept[] = {"defeat_box.png", "defeat_statistics.png", "defeat_main_menu.png"};
  for (size_t i = 0; i < frames.size() && i < 3; ++i) ExpectFrameMatches(frames[i], kept[i]);
}

// A skirmish on the duel level, restarted from the game menu (Escape, its
// Restart, Yes), comes back from the restart save its start wrote, at its
// first tick and world-state hash, and runs on from there.
TEST(GameEndRun, RestartFromTheGameMenuComesBackFromTheRestartSave) {
  // The hash from the game's first loop tick on, until one is logged.
  const std::string label = "front end: world-state hash at tick ";
  GameWindow run("game_end_restart", kDuelLevel, "Tester", false, "fe_hash\n", label, 1, true);
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  auto ticks = [&](int from) {
    return [from, &label](const std::string& line) { return std::atoi(line.c_str() + label.size()) >= from; };
  };
  // A second of the game, then the restart.
  run.run.Ask(*run.probe, "fe_hash\n", label, ticks(30), "a second of the game", 120);
  if (run.run.Ok()) {
    run.s->Key("Escape");
    run.Step("the game menu", [&] { return menu_input::ButtonShown(run.s->Grab(), 15553, 1005, "ingame.txt"); }, 60);
  }
  if (run.run.Ok()) {
    menu_input::Press(*run.s, 15553, 1005, "ingame.txt");
    menu_input::Answer(run.run, *run.s, true, "the restart question");
  }
  run.Step("the restart", [&] { return run.LogHas("front end: restarted at tick "); }, 120);
  if (run.run.Ok()) run.s->MoveTo(kWidth - 20, kHeight - 20);
  run.run.Ask(*run.probe, "fe_hash\n", label, ticks(1), "the restarted game's ticks", 120);
  // The message window is full of the console script's lines by then.
  const program_run::Frame restarted = run.s ? run.s->Grab() : program_run::Frame{};
  run.Finish();
  const std::string log = run.Log();
  ASSERT_TRUE(run.run.Ok()) << run.run.Failed() << " not reached\n" << log;
  const char* const steps[] = {"front end: started \"Levels\\duel.lnd\" with 2 players",
                               "front end: world-state hash at tick 0: ", "front end: restarted at tick ",
                               "front end: world-state hash at tick "};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  // The first hash is the start's; the last one the restarted game's.
  const std::vector<std::string> hashes = Lines(log, label);
  ASSERT_GE(hashes.size(), 2u) << log;
  const std::vector<std::string> restarts = Lines(log, "front end: restarted at tick ");
  ASSERT_EQ(restarts.size(), 1u) << log;
  EXPECT_EQ(TickOf(hashes.front()), 0) << hashes.front();
  const std::string start = hashes.front().substr(hashes.front().rfind(": ") + 2);
  EXPECT_NE(restarts[0].find("from the restart save: tick 0, world-state hash " + start), std::string::npos)
      << restarts[0] << "\n" << hashes.front();
  EXPECT_GT(TickOf(hashes.back()), 0) << hashes.back();
  ExpectCleanLog(log);
  ExpectFrameMatches(restarted, "end_restarted.png");
}

}  // namespace game_end_run_test
