// The program in a window goes through the front end: the main menu (kept
// as a small picture), the skirmish set-up, a game started from it that
// runs, back to the main menu, and out through the exit question, the slide
// show and the credits.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace front_end_run_test {

constexpr int kKeptSize = 64;

std::vector<uint32_t> BoxDownscale(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h, int size) {
  return program_run::BoxDownscale(bgra, w, h, size, size);
}

std::string ReadLog(const std::string& root) { return program_run::ReadDebugLog(root); }

// "ShowIntro" 0 in the tree's user settings.
void SwitchOffIntro(const std::string& root) {
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
}

std::string RunProgram(const std::string& root, int* status) {
  std::string out;
  *status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 90);
  return out;
}

// The tick and world-state hash the log names after a line's start.
std::string StateAfter(const std::string& log, const char* what) {
  const size_t p = log.find(what);
  const size_t tick = log.find(" at tick ", p);
  return log.substr(tick, log.find('\n', tick) - tick);
}

// A screenshot of the run against its kept picture (64 x 64).
void ExpectShotMatches(const std::string& root, const char* shot, const char* kept) {
  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/" + shot);
  ASSERT_FALSE(bmp.empty()) << shot;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  kept_image::ExpectMatches(BoxDownscale(bgra, image.width, image.height, kKeptSize), kKeptSize, kept,
                            std::string("tests/frontend/golden/") + kept, 4.0, 25, true);
}

// The intro movie's picture (the coloured bands over the top 180 rows of the
// 320 x 240 frame) against its kept picture; the grey band below them
// changes from frame to frame and is only checked to be grey.
void ExpectMoviePicture(const program_run::Frame& movie, const std::string& name) {
  ASSERT_EQ(movie.width, 320u);
  ASSERT_EQ(movie.height, 240u);
  kept_image::ExpectMatches(program_run::BoxDownscale(movie.bgra, 320, 0, 0, 320, 180, 32, 32), 32, name,
                            "tests/frontend/golden/intro_movie.png", 6.0, 25, true);
  const uint8_t* grey = &movie.bgra[(size_t(210) * 320 + 160) * 4];
  EXPECT_GT(grey[0], 16);
  EXPECT_LT(std::abs(grey[0] - grey[1]) + std::abs(grey[1] - grey[2]), 12);
}

// The intro movie (320 x 240, the whole 320 x 240 frame): half a second in,
// its picture shows, and the profile page opens when it has played (two
// seconds).
TEST(FrontEndRun, TheIntroPlaysThenTheProfilePageOpens) {
  const std::filesystem::path demo = std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Video" / "Intro0.avi")) GTEST_SKIP() << "demo data not built";
  // Screenshots at ticks 15 and 35 (half a second and more than a second
  // in), both before the profile page.
  const std::string root = ztest::TempDir() + "/intro_run_played";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 120"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "15:screenshot\n35:screenshot\n";
  int status = 0;
  const std::string out = RunProgram(root, &status);
  EXPECT_EQ(0, status) << out;
  const std::string log = ReadLog(root);
  const size_t intro = log.find("front end: page 15577 opened");
  ASSERT_NE(std::string::npos, intro) << log;
  const size_t profile = log.find("front end: page 105 opened", intro);
  ASSERT_NE(std::string::npos, profile) << log;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const size_t shot = log.find("Creating screenshot [SCREEN_" + std::to_string(i) + ".BMP]", intro);
    ASSERT_NE(std::string::npos, shot) << log;
    EXPECT_LT(shot, profile) << "the movie plays for its length\n" << log;
    ExpectMoviePicture(program_run::ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP"),
                       "intro_movie_played" + std::to_string(i) + ".png");
  }
}

// In a window, by the keyboard: the intro movie (here one of 30 seconds)
// shows its picture, and Escape skips the rest: the profile page opens at
// once, long before the movie's end.
TEST(FrontEndRun, EscapeSkipsTheRestOfTheIntro) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/intro_run_escape";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  constexpr int kMovieSeconds = 30;
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("movie") + " " + root + "/data/Video/Intro0.avi --size 320x240" +
                                 " --fps 15 --frames " + std::to_string(15 * kMovieSeconds) + " --audio-rate 22050"));
  xsession::Session& s = run.Start(root, {"-renderer", "320,240,0", "-enablelog"}, 320, 240);
  run.onFailure = [&] { window_run::Save(s.Grab(), "intro_escape_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the intro", [&] { return menu_input::PageOpened(run, 15577); }, 180);
  const auto intro = std::chrono::steady_clock::now();
  // The movie's bands drawn: most of the top 180 rows strongly coloured.
  program_run::Frame movie;
  run.Step("the movie's picture", [&] {
    movie = s.Grab();
    int coloured = 0;
    for (size_t i = 0; i < size_t(320) * 180 * 4 && i < movie.bgra.size(); i += 4)
      coloured += std::max({movie.bgra[i], movie.bgra[i + 1], movie.bgra[i + 2]}) > 120;
    return coloured > 320 * 180 / 2;
  }, 20);
  if (run.Ok()) s.Key("Escape");
  run.Step("the profile page after Escape", [&] { return menu_input::PageOpened(run, 105); }, kMovieSeconds / 2);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - intro).count();
  run.Stop();
  const std::string log = ReadLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_LT(seconds, kMovieSeconds) << "Escape skips the rest of the intro";
  EXPECT_LT(log.find("front end: page 15577 opened"), log.find("front end: page 105 opened"));
  ExpectMoviePicture(movie, "intro_movie_escape0.png");
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// A picture intro (Interface\\Intro0.bmp, the default timings: one second
// fading in, three shown, one fading out): two seconds in it shows fully,
// and the profile page opens after its five seconds.
TEST(FrontEndRun, TheIntroPictureFadesForItsSeconds) {
  const std::filesystem::path demo = std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Video" / "Intro0.avi")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/intro_picture_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 230"));
  std::filesystem::remove(root + "/data/Video/Intro0.avi");
  std::vector<uint8_t> bgra(64 * 48 * 4), bmp;
  for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 40, bgra[i + 1] = 160, bgra[i + 2] = 200, bgra[i + 3] = 255;
  d3dximg::EncodeBMP(bgra.data(), 64, 48, &bmp);
  std::ofstream(root + "/data/Interface/Intro0.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "60:screenshot\n220:screenshot\n";
  int status = 0;
  const std::string out = RunProgram(root, &status);
  EXPECT_EQ(0, status) << out;
  const std::string log = ReadLog(root);
  const size_t intro = log.find("front end: page 15577 opened");
  ASSERT_NE(std::string::npos, intro) << log;
  const size_t shown = log.find("Creating screenshot [SCREEN_0.BMP]", intro);
  const size_t profile = log.find("front end: page 105 opened", intro);
  const size_t after = log.find("Creating screenshot [SCREEN_1.BMP]", intro);
  ASSERT_NE(std::string::npos, profile) << log;
  EXPECT_LT(shown, profile) << log;
  EXPECT_LT(profile, after) << log;
  const program_run::Frame picture = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(picture.width, 320u);
  const uint8_t* p = &picture.bgra[(size_t(120) * 320 + 160) * 4];
  EXPECT_NEAR(p[0], 40, 12);
  EXPECT_NEAR(p[1], 160, 12);
  EXPECT_NEAR(p[2], 200, 12);
}

// In a window, by the pointer and keys: a new player's name typed on the
// profile page, the main menu (kept as a small picture), the skirmish
// set-up with a second computer player chosen in the third slot, its start;
// the game runs, Escape, the game menu's "Leave the game" and Yes; back on
// the main menu Exit, Yes to its question, the slide show's Exit, a key on
// the credits: the program quits.
TEST(FrontEndRun, MainMenuSkirmishGameBackAndExit) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/front_end_run";
  // No quit tick: only the front end's exit ends the program.
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The test's eyes: the running game's world-state hash, asked through a
  // console script the program runs every ten loop ticks.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << probe.Lines(10, 10);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "front_end_run_missed.png"); };
  program_run::Frame menu;
  if (menu_input::ToMainMenu(run, s, "Tester")) s.MoveTo(620, 470);
  run.Step("the main menu", [&] {
    return menu_input::PageOpened(run, 103) && menu_input::ButtonShown(menu = s.Grab(), 103, 1000);
  }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1001);
  run.Step("the skirmish set-up", [&] {
    return menu_input::PageOpened(run, 104) && menu_input::ButtonShown(s.Grab(), 104, 1472);
  }, 120);
  if (run.Ok()) menu_input::PickRow(s, 104, 1297, 0);
  if (menu_input::PickComboRow(run, s, 104, 2002, 2)) menu_input::Press(s, 104, 1472);
  run.Step("the game's start", [&] { return run.Logged("front end: started"); }, 300);
  // The game runs 60 ticks and more (its hash lines name them).
  const std::string label = "front end: world-state hash at tick ";
  run.Ask(probe, "fe_hash\n", label, [&](const std::string& line) {
    return std::atoi(line.c_str() + label.size()) >= 60;
  }, "60 ticks of the game", 300);
  menu_input::LeaveGame(run, s);
  run.Step("the game's end", [&] { return run.Logged("front end: the game ends at tick "); }, 120);
  run.Step("the main menu again", [&] {
    const std::string log = run.Log();
    const size_t ends = log.find("front end: the game ends at tick ");
    return log.find("front end: page 103 opened", ends) != std::string::npos &&
           menu_input::ButtonShown(s.Grab(), 103, 1000);
  }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1000);
  menu_input::Answer(run, s, true, "the exit question");
  run.Step("the slide show", [&] { return menu_input::PageOpened(run, 15580); }, 120);
  // The slide show takes its Exit only after its delay.
  run.Step("the credits", [&] {
    if (menu_input::PageOpened(run, 15579)) return true;
    menu_input::Press(s, 15580, 1035);
    return false;
  }, 120);
  run.Step("the program's end", [&] {
    if (run.Logged("front end: the program quits")) return !run.Alive();
    s.Key("Escape");
    return false;
  }, 120);
  const int status = run.Stop();
  const std::string log = ReadLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The pages in their order, the game with three players (the local
  // player and two computers), ticks run, and the exit.
  const char* const steps[] = {"front end: page 105 opened",
                               "front end: page 103 opened",
                               "front end: page 104 opened",
                               "front end: started \"Levels\\skirmish256.lnd\" with 3 players",
                               // The description: the local player on start point 1 and
                               // computers on 2 and 3, with the level's races.
                               "front end: slot 1 kind 1 race 2 script \"\"",
                               "front end: slot 2 kind 3 race 1 script \"Scripts\\AIPlayers\\Demo.zco\"",
                               "front end: slot 3 kind 3 race 2 script \"Scripts\\AIPlayers\\Demo.zco\"",
                               "front end: the game ends at tick ",
                               "front end: page 103 opened",
                               "front end: page 15580 opened",
                               "front end: page 15579 opened",
                               "front end: the program quits"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  // The game ran: ticks went by between the start and the leave.
  const size_t ends = log.find("front end: the game ends at tick ");
  ASSERT_NE(std::string::npos, ends);
  EXPECT_GT(std::atoi(log.c_str() + ends + std::strlen("front end: the game ends at tick ")), 10);
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(BoxDownscale(menu.bgra, menu.width, menu.height, kKeptSize), kKeptSize, "main_menu.png",
                            "tests/frontend/golden/main_menu.png", 4.0, 25, true);
}

// A player made on the profile page, the options screen accepted (the
// device is made again at once), a game saved from the in-game menu and
// loaded again from it (the same world-state hash at the same tick), then
// the main menu's load page. In a window, by the real pointer and keys.
TEST(FrontEndRun, ProfileOptionsSaveAndLoad) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/save_load_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "save_load_run_missed.png"); };
  auto opened = [&](int page, size_t times) {
    return run.Count("front end: page " + std::to_string(page) + " opened") >= times;
  };
  menu_input::ToMainMenu(run, s, "Tester");
  run.Step("the main menu", [&] { return opened(103, 1) && menu_input::ButtonShown(s.Grab(), 103, 1012); }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1012);
  run.Step("the options", [&] { return opened(15520, 1) && menu_input::ButtonShown(s.Grab(), 15520, 1013); }, 120);
  if (run.Ok()) s.MoveTo(620, 470);
  const program_run::Frame options = menu_input::Still(run, s, "the graphics page standing");
  if (run.Ok()) menu_input::Press(s, 15520, 1013);
  run.Step("the main menu after the options", [&] {
    return opened(103, 2) && menu_input::ButtonShown(s.Grab(), 103, 1001);
  }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1001);
  run.Step("the skirmish set-up", [&] { return opened(104, 1) && menu_input::ButtonShown(s.Grab(), 104, 1472); },
           120);
  if (run.Ok()) menu_input::PickRow(s, 104, 1297, 0);
  if (menu_input::PickComboRow(run, s, 104, 2002, 2)) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  // The game menu's Save game, the save window's Save; its Load game, the
  // load window's first row and Load. The windows pause the game.
  const struct {
    int menuItem, dialog, row, button;
    const char* what;
    const char* done;
  } steps[] = {{1004, 157, -1, 1463, "the save", "front end: saved "},
               {1006, 15542, 0, 1370, "the load", "front end: loaded "}};
  for (const auto& step : steps) {
    if (run.Ok()) s.Key("Escape");
    run.Step("the game menu", [&] { return menu_input::ButtonShown(s.Grab(), 15553, 1469, "ingame.txt"); }, 60);
    if (run.Ok()) menu_input::Press(s, 15553, step.menuItem, "ingame.txt");
    run.Step(step.what, [&] { return menu_input::ButtonShown(s.Grab(), step.dialog, step.button); }, 60);
    if (run.Ok() && step.row >= 0) menu_input::PickRow(s, step.dialog, 1369, step.row);
    if (run.Ok()) menu_input::Press(s, step.dialog, step.button);
    run.Step(step.done, [&] { return run.Logged(step.done); }, 120);
  }
  menu_input::LeaveGame(run, s);
  run.Step("the main menu after the game", [&] {
    return run.Logged("front end: the game ends at tick ") && opened(103, 3) &&
           menu_input::ButtonShown(s.Grab(), 103, 1006);
  }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1006);
  run.Step("the load page", [&] { return opened(15540, 1); }, 120);
  if (run.Ok()) s.MoveTo(620, 470);
  const program_run::Frame load = menu_input::Still(run, s, "the load page standing");
  if (run.Ok()) menu_input::Press(s, 15540, 1469);
  run.Step("the main menu from the load page", [&] { return opened(103, 4); }, 120);
  run.Stop();
  const std::string log = ReadLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const char* const order[] = {"front end: page 105 opened", "front end: page 103 opened",
                               "front end: page 15520 opened", "front end: options applied",
                               "display mode changed to ", "front end: page 103 opened",
                               "front end: page 104 opened", "front end: started",
                               "front end: saved \"Players\\Tester\\Skirmish\\000000.sav\" at tick ",
                               "front end: loaded \"Players\\Tester\\Skirmish\\000000.sav\" at tick ",
                               "front end: page 15540 opened"};
  size_t at = 0;
  for (const char* step : order) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  EXPECT_EQ(StateAfter(log, "front end: saved"), StateAfter(log, "front end: loaded"));
  EXPECT_TRUE(std::filesystem::exists(root + "/output/Players/Tester/UserInfo.usr"));
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(BoxDownscale(options.bgra, options.width, options.height, kKeptSize), kKeptSize,
                            "options_graphics.png", "tests/frontend/golden/options_graphics.png", 4.0, 25, true);
  kept_image::ExpectMatches(BoxDownscale(load.bgra, load.width, load.height, kKeptSize), kKeptSize, "load_page.png",
                            "tests/frontend/golden/load_page.png", 4.0, 25, true);
}

// The campaign choice from the main menu: the demo's campaigns of both
// races, the locked one refused, Back, then the open one started at the
// chosen difficulty through the script's entry 5; the game runs. In a
// window, by the real pointer and keys.
TEST(FrontEndRun, CampaignChoiceStartsTheChosenCampaign) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Campaigns" / "North" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/campaign_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The test's eyes: the running game's tick.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << probe.Lines(10, 10);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "campaign_run_missed.png"); };
  auto opened = [&](int page, size_t times) {
    return run.Count("front end: page " + std::to_string(page) + " opened") >= times;
  };
  menu_input::ToMainMenu(run, s, "Tester");
  run.Step("the main menu", [&] { return opened(103, 1) && menu_input::ButtonShown(s.Grab(), 103, 1155); }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1155);
  run.Step("the campaign choice", [&] {
    return opened(15534, 1) && menu_input::ButtonShown(s.Grab(), 15534, 1004);
  }, 120);
  if (menu_input::ChooseRow(run, s, 15534, 1427, 1)) {
    menu_input::Press(s, 15534, 1004);
    s.MoveTo(620, 470);
  }
  const program_run::Frame choice = menu_input::Still(run, s, "the locked campaign refused");
  if (run.Ok()) menu_input::Press(s, 15534, 1469);
  run.Step("the main menu again", [&] { return opened(103, 2) && menu_input::ButtonShown(s.Grab(), 103, 1155); },
           120);
  if (run.Ok()) menu_input::Press(s, 103, 1155);
  run.Step("the campaign choice again", [&] {
    return opened(15534, 2) && menu_input::ButtonShown(s.Grab(), 15534, 1004);
  }, 120);
  if (run.Ok()) menu_input::PickRow(s, 15534, 1427, 0);
  // The difficulty's list shows two rows, from the chosen "Normal" on.
  if (menu_input::PickComboRow(run, s, 15534, 1016, 2, "frontend_dialogs.txt", 1))
    menu_input::Press(s, 15534, 1004);
  run.Step("the campaign's start", [&] { return run.Logged("front end: started campaign"); }, 300);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  const std::string label = "front end: world-state hash at tick ";
  run.Ask(probe, "fe_hash\n", label, [&](const std::string& line) {
    return std::atoi(line.c_str() + label.size()) >= 30;
  }, "a second of the game", 300);
  menu_input::LeaveGame(run, s);
  run.Step("the game's end", [&] { return run.Logged("front end: the game ends at tick "); }, 120);
  run.Stop();
  const std::string log = ReadLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const char* const steps[] = {"front end: page 103 opened",
                               "front end: page 15534 opened",
                               "front end: page 103 opened",
                               "front end: page 15534 opened",
                               "front end: started campaign \"Scripts\\Campaigns\\North\\Demo.zco\" at difficulty 2",
                               "front end: the game ends at tick "};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  // The locked campaign was never started.
  EXPECT_EQ(std::string::npos, log.find("Sequel.zco")) << log;
  const size_t ends = log.find("front end: the game ends at tick ");
  EXPECT_GT(std::atoi(log.c_str() + ends + std::strlen("front end: the game ends at tick ")), 10);
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "no dialog template"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(BoxDownscale(choice.bgra, choice.width, choice.height, kKeptSize), kKeptSize,
                            "campaign_choice.png", "tests/frontend/golden/campaign_choice.png", 4.0, 25, true);
}

// The campaign's mission opens with the flight over the first base: the
// panels are hidden while it plays; a game saved during it and loaded again
// has the player's own view, and the panels come back once the screen has
// faded in.
TEST(FrontEndRun, TheCampaignOpensWithTheFlightAndASaveDuringItKeepsThePlayersView) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Missions" / "DemoCampaign.zco") ||
      !std::filesystem::exists(demo / "CameraTracks" / "intro.trc") || !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/campaign_track_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  SwitchOffIntro(root);
  // The game starts at tick 31; the flight from its second tick on.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:fe_text 1241 Tester!\n"
                                                            << "25:fe_press 1155\n"
                                                            << "27:fe_select 1427 0\n"
                                                            << "29:fe_select 1016 1\n"
                                                            << "31:fe_press 1004\n"
                                                            << "100:screenshot\n"
                                                            << "130:fe_menu\n"
                                                            << "130:fe_press 1004\n"
                                                            << "130:fe_press 1463\n"
                                                            << "140:fe_menu\n"
                                                            << "140:fe_press 1006\n"
                                                            << "140:fe_press 1370\n"
                                                            << "250:screenshot\n"
                                                            << "260:fe_leave\n"
                                                            << "265:quit\n";
  int status = 0;
  const std::string out = RunProgram(root, &status);
  EXPECT_EQ(0, status) << out;
  const std::string log = ReadLog(root);
  const char* const steps[] = {"front end: started campaign \"Scripts\\Campaigns\\North\\Demo.zco\"",
                               "front end: saved ", "front end: loaded ", "front end: the game ends at tick "};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  EXPECT_EQ(StateAfter(log, "front end: saved"), StateAfter(log, "front end: loaded"));
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "fe_press: no control"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  // During the flight: no panels; after the load: the player's view with them.
  const char* const pictures[][2] = {{"SCREEN_0.BMP", "campaign_flight.png"}, {"SCREEN_1.BMP", "campaign_loaded.png"}};
  for (const auto& picture : pictures) ExpectShotMatches(root, picture[0], picture[1]);
}

}  // namespace front_end_run_test
