// The end of a skirmish as a player meets it, and its restart, in a real
// window on an X server of the test's own (Xvfb). On small test levels the
// local player plays against one computer player; the front end is driven by
// console lines, the boxes and the statistics table by real pointer events
// (a box pauses the game, and with it the console's timed lines).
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
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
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

// The console lines of the profile page and the skirmish set-up's default
// (the local player against one computer player) on the first level of the
// list, started at loop tick 46.
const char kStartLines[] =
    "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n46:fe_press 1472\n";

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

// A data tree with the level, its autoexec lines, and the program in a
// window of 640 x 480 on the test's own X server; the steps drive it.
struct WindowRun {
  xsession::X x;
  std::unique_ptr<xsession::Server> server;
  std::unique_ptr<xsession::Session> s;
  std::string root;
  pid_t program = -1;
  int status = -1;
  std::vector<std::string> failures;
  std::string skip;

  WindowRun(const std::string& name, const char* level, const std::string& lines) {
    const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
    if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
        !std::filesystem::exists(bin / "zendar4410.res")) {
      skip = "demo data not built";
      return;
    }
    if (!std::filesystem::exists("/usr/bin/Xvfb")) skip = "no Xvfb (scripts/setup installs it)";
    if (!x.Usable()) skip = "no libX11 or libXtst (scripts/setup installs them)";
    if (!skip.empty()) return;
    server = std::make_unique<xsession::Server>(x);
    if (!server->connection) {
      skip = "Xvfb did not start";
      return;
    }
    root = ztest::TempDir() + "/" + name;
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                   program_run::DemoFolder().string()));
    ztest::WriteTextFile(name + "/level.txt", level);
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/level.txt " + root +
                                   "/data/Levels/duel.lnd"));
    std::ofstream(root + "/settings/user.ini", std::ios::app)
        << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
    program = xsession::StartProgram(root, server->display, {"-renderer", "640,480,0", "-enablelog"});
    s = std::make_unique<xsession::Session>(xsession::Session{x, server->connection, kWidth, kHeight});
    Step("the window", [&] { return s->FindWindow(); }, 30);
    if (failures.empty()) s->MoveTo(kWidth - 20, kHeight - 20);
  }
  ~WindowRun() { Finish(); }

  std::string Log() const { return program_run::ReadDebugLog(root); }
  // The text in the log after the first `after` (or anywhere).
  bool LogHas(const std::string& text, const std::string& after = "") const {
    const std::string log = Log();
    const size_t from = after.empty() ? 0 : log.find(after);
    return from != std::string::npos && log.find(text, from) != std::string::npos;
  }
  bool Alive() { return program > 0 && waitpid(program, &status, WNOHANG) == 0; }
  // Waits until `done` holds; the first step missed ends the run, and what
  // the window showed then is left for whoever reads the failure.
  bool Step(const char* what, const std::function<bool()>& done, double seconds) {
    if (!failures.empty()) return false;
    if (WaitFor([&] { return done() || !Alive(); }, seconds) && done()) return true;
    failures.push_back(what);
    Save(s->Grab(), std::string(what) + ".png");
    return false;
  }
  static void Save(const program_run::Frame& f, const std::string& name) {
    std::vector<uint8_t> png;
    const char* out = std::getenv("Z4410_RENDER_OUT");
    if (!f.bgra.empty() && d3dximg::EncodePNG(f.bgra.data(), f.width, f.height, &png))
      std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  // Waits for the program to end (a step sent it SIGTERM); one still running
  // after 30 seconds is ended and counts as a failure.
  void Finish() {
    if (program <= 0) return;
    WaitFor([&] { return !Alive(); }, 30);
    if (Alive()) {
      kill(program, SIGTERM);
      waitpid(program, &status, 0);
      failures.push_back("the program's own end");
    }
    program = -1;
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
std::vector<program_run::Frame> EndThroughTheBox(WindowRun& run, const std::string& shown, double* afterBox = nullptr) {
  std::vector<program_run::Frame> frames;
  std::chrono::steady_clock::time_point pressed{};
  run.Step("the end", [&] { return run.LogHas(shown); }, 90);
  const int buttons[2][3] = {{kBoxOkX, kBoxOkY, 4000}, {kCloseX, kCloseY, 500}};
  for (const auto& b : buttons) {
    run.Step(b[1] == kBoxOkY ? "the box" : "the statistics", [&] { return ShowsButton(run.s->Grab(), b[0], b[1]); },
             30);
    if (!run.failures.empty()) return frames;
    Sleep(b[2]);
    run.s->MoveTo(b[0], b[1]);
    Sleep(300);
    frames.push_back(run.s->Grab());
    run.s->Click(b[0], b[1]);
    if (b[1] == kBoxOkY) pressed = std::chrono::steady_clock::now();
  }
  run.Step("the main menu", [&] { return run.LogHas("front end: page 103 opened", "the game ends at tick "); }, 30);
  if (!run.failures.empty()) return frames;
  if (afterBox) *afterBox = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  run.s->MoveTo(kWidth - 20, kHeight - 20);
  Sleep(1000);
  frames.push_back(run.s->Grab());
  // SIGTERM ends the program as the console's quit does.
  kill(run.program, SIGTERM);
  run.Finish();
  return frames;
}

TEST(GameEndRun, VictoryBoxStatisticsAndMainMenuByThePointer) {
  // The local player, with a name longer than the statistics' name cell,
  // against two computer players of the North. The game starts at loop
  // tick 46 and is hashed at 61, then the game type's check at tick 30 finds
  // both computer players eliminated: the victory box holds the game (and
  // the console's lines) until the pointer presses OK. The statistics show
  // the local player's name cut with dots, and the two computer players each
  // by their own name.
  WindowRun run("game_end_victory", kDuelLevel,
                "20:fe_text 1241 Commander of the hills!\n40:fe_press 1001\n42:fe_select 1297 0\n"
                "44:fe_select 2002 2\n46:fe_press 1472\n50:devcommands\n60:defeatplayer 2\n60:defeatplayer 3\n"
                "61:fe_hash\n");
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  double afterBox = 0;
  const std::vector<program_run::Frame> frames =
      EndThroughTheBox(run, "front end: world-state hash at tick ", &afterBox);
  const std::string log = run.Log();
  ASSERT_TRUE(run.failures.empty()) << run.failures.front() << " not reached\n" << log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  const std::vector<std::string> ends = Lines(log, "front end: the game ends at tick ");
  const std::vector<std::string> hashes = Lines(log, "front end: world-state hash at tick ");
  ASSERT_EQ(ends.size(), 1u) << log;
  ASSERT_EQ(hashes.size(), 1u) << log;
  // Four seconds under the box ran no tick: the game ran on only after OK,
  // at most 30 ticks a second while the statistics stood, and two seconds'
  // ticks of slack are still half of what the box's hold would add.
  EXPECT_LT(TickOf(ends[0]) - TickOf(hashes[0]), int(30 * (afterBox + 2)))
      << hashes[0] << "\n" << ends[0] << "\n" << afterBox << " s after OK";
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
  WindowRun run("game_end_defeat", kRaidLevel, kStartLines);
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::vector<program_run::Frame> frames =
      EndThroughTheBox(run, "announcer: translateTalkDescriptionUnitLost");
  const std::string log = run.Log();
  ASSERT_TRUE(run.failures.empty()) << run.failures.front() << " not reached\n" << log;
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

// Headless: a skirmish on the duel level, restarted from the game menu,
// comes back from the restart save its start wrote, at its first tick and
// world-state hash, and runs on from there.
TEST(GameEndRun, RestartFromTheGameMenuComesBackFromTheRestartSave) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/game_end_restart";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  ztest::WriteTextFile("game_end_restart/duel.txt", kDuelLevel);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/duel.txt " + root +
                                 "/data/Levels/duel.lnd"));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // Console lines count the loop's ticks; lines of one tick run together.
  // The game starts at 46 and is restarted from the game menu at 62.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << kStartLines << "46:fe_hash\n"
                                                            << "50:devcommands\n"
                                                            << "51:fastforward 30\n"
                                                            << "56:fe_menu\n"
                                                            << "56:fe_press 1005\n"
                                                            << "62:fe_press 6\n"
                                                            << "91:fe_hash\n"
                                                            << "94:screenshot\n"
                                                            << "100:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 120)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const char* const steps[] = {"front end: started \"Levels\\duel.lnd\" with 2 players",
                               "front end: world-state hash at tick 0: ", "front end: restarted at tick ",
                               "front end: world-state hash at tick "};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  const std::vector<std::string> hashes = Lines(log, "front end: world-state hash at tick ");
  ASSERT_EQ(hashes.size(), 2u) << log;
  const std::vector<std::string> restarted = Lines(log, "front end: restarted at tick ");
  ASSERT_EQ(restarted.size(), 1u) << log;
  const std::string start = hashes[0].substr(hashes[0].rfind(": ") + 2);
  EXPECT_NE(restarted[0].find("from the restart save: tick 0, world-state hash " + start), std::string::npos)
      << restarted[0] << "\n" << hashes[0];
  EXPECT_GT(TickOf(hashes[1]), 0) << hashes[1];
  ExpectCleanLog(log);
  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/SCREEN_0.BMP");
  ASSERT_FALSE(bmp.empty());
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  kept_image::ExpectMatches(program_run::BoxDownscale(bgra, image.width, image.height, kKeptSize, kKeptSize),
                            kKeptSize, "end_restarted.png", "tests/Main/golden/end_restarted.png", 4.0, 25, true);
}

}  // namespace game_end_run_test
