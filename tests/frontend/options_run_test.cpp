// The program in a window: the options screen changes the display mode while
// the program runs (the device is made again), binds the save shortcut to
// another key and sets a game port and the NAT resolver, which OK writes to
// the user settings file; at the next start that key opens the save screen in the game,
// the game is saved, the in-game options window opens from the game menu and
// is cancelled, and the save loads with the world-state hash it was saved
// with.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace options_run_test {

constexpr int kKeptSize = 64;

// A data tree for the program at root, without the intro; false (the test
// skips) when the demo data is not built.
bool MakeTree(const std::string& root) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    return false;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  return true;
}

// Runs the program in a 320 x 240 window on the scripted console lines;
// gives the debug log.
std::string RunProgram(const std::string& root, const std::string& lines) {
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << lines;
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 90);
  EXPECT_EQ(0, status) << out;
  return program_run::ReadDebugLog(root);
}

// The value lines of one key of a settings file ("[path]" up to the next key).
std::string SettingsKeyText(const std::string& file, const std::string& path) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(file);
  const std::string text(bytes.begin(), bytes.end());
  const std::string header = "[" + path + "]\n";
  const size_t at = text.find(header);
  if (at == std::string::npos) return "";
  const size_t from = at + header.size();
  return text.substr(from, text.find("\n[", from) - from);
}

std::string DwordLine(const char* name, uint32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
  return line;
}

// The steps appear in this order, and no error line.
void ExpectSteps(const std::string& log, std::initializer_list<const char*> steps) {
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  for (const char* error : {"Internal error", "Failed to load", "damaged", "no dialog template", "fe_press: no control",
                            "manager missing"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

TEST(OptionsRun, LiveModeChangeKeyBindingAndInGameWindows) {
  const std::string root = ztest::TempDir() + "/options_run";
  if (!MakeTree(root)) GTEST_SKIP() << "demo data not built";
  const auto run = [&](const std::string& lines) { return RunProgram(root, lines); };
  // The front end: full screen 1024 x 768 at once, and the save shortcut
  // (row 21, Alt+F2) on K (DIK 37), which nothing else uses. Escape on the
  // keyboard tab does not close the screen. Then the interface and sound
  // pages, and on the network page the custom game port 23456 and the NAT
  // resolver ticked, each page drawn.
  const std::string first = run(
      "20:fe_text 1241 Tester!\n25:fe_press 1012\n26:fe_press 1009\n27:fe_select 1011 0\n28:fe_tab 2\n"
      "29:fe_select 1335 21\n30:fe_key 13\n31:screenshot\n32:fe_dik 37\n33:fe_key 27\n"
      "35:fe_tab 1\n36:screenshot\n38:fe_tab 3\n39:screenshot\n41:fe_tab 4\n42:fe_press 1437\n43:fe_text 1092 23456\n"
      "44:fe_press 1438\n45:screenshot\n47:fe_press 1013\n65:quit\n");
  ExpectSteps(first, {"front end: page 15520 opened", "front end: options applied (1024 x 768, full screen)",
                      "display mode changed to 1024 x 768, full screen", "front end: page 103 opened"});
  // OK wrote the network page to the user's settings (opening the page
  // stores the defaults: default port 1, port 17771, no resolver).
  const std::string network =
      SettingsKeyText(root + "/settings/user.ini", "Software\\Tallow Mill\\Zendar4410\\Network");
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_UseDPDefaultGamePort", 0))) << network;
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_GamePort", 23456))) << network;
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_UseNATResolver", 1))) << network;
  for (int i = 0; i < 4; ++i) {
    std::error_code error;
    const std::string shot = "SCREEN_" + std::to_string(i) + ".BMP";
    std::filesystem::rename(root + "/output/" + shot, root + "/output/first_" + shot, error);
    EXPECT_FALSE(error) << shot;
  }

  // The next start (back in a small window): the profile's binding reaches
  // the game, where K opens the save screen and the game is saved; the game
  // menu's settings entry opens the options window, Cancel brings the menu
  // back, and the save loads with its world-state hash. Lines of one tick
  // run together: these windows pause the game. Last the save screen from
  // the game menu.
  const std::string second = run(
      "20:fe_press 1005\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      "80:fe_dik 37\n80:fe_press 1463\n100:fe_menu\n100:fe_press 1012\n100:fe_press 2\n100:fe_press 1006\n"
      "100:fe_press 1370\n110:fe_menu\n110:fe_press 1004\n110:screenshot\n110:quit\n");
  ExpectSteps(second, {"front end: started", "front end: saved \"Players\\Tester\\Skirmish\\000000.sav\" at tick ",
                       "front end: options window opened",
                       "front end: loaded \"Players\\Tester\\Skirmish\\000000.sav\" at tick "});
  const auto stateAfter = [&](const char* what) {
    const size_t tick = second.find(" at tick ", second.find(what));
    return second.substr(tick, second.find('\n', tick) - tick);
  };
  EXPECT_EQ(stateAfter("front end: saved"), stateAfter("front end: loaded"));

  // The keyboard page waiting for a key, the interface, sound and network
  // pages, and the game's save screen. (The graphics page after a device
  // rebuild is drawn in FrontEndRun.ProfileOptionsSaveAndLoad.)
  const struct {
    const char* file;
    const char* kept;
    uint32_t width;
  } pictures[] = {{"first_SCREEN_0.BMP", "options_keyboard.png", 320},
                  {"first_SCREEN_1.BMP", "options_interface.png", 320},
                  {"first_SCREEN_2.BMP", "options_sound.png", 320},
                  {"first_SCREEN_3.BMP", "options_network.png", 320},
                  {"SCREEN_0.BMP", "ingame_save.png", 320}};
  for (const auto& picture : pictures) {
    const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/" + picture.file);
    ASSERT_FALSE(bmp.empty()) << picture.file;
    d3dximg::Image image;
    ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
    EXPECT_EQ(picture.width, image.width) << picture.file;
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
    kept_image::ExpectMatches(
        program_run::BoxDownscale(bgra, image.width, 0, 0, image.width, image.height, kKeptSize, kKeptSize), kKeptSize,
        picture.kept, std::string("tests/frontend/golden/") + picture.kept, 4.0, 25, true);
  }
}

// The profile's detail values reach the engine when the front end starts;
// shadows switched off in the game's options window (custom details) reach
// it after OK, the other values stay. The log line reads the engine's
// values back. In a window, by the real pointer and keys: the skirmish from
// the menus, Escape, the game menu's Settings, the preset "custom", the
// Shadows box, Accept.
TEST(OptionsRun, InGameShadowSwitchReachesTheEngine) {
  const std::string root = ztest::TempDir() + "/options_shadows";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!MakeTree(root)) GTEST_SKIP() << "demo data not built";
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "options_shadows_missed.png"); };
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) {
    run.Step("the set-up's Start", [&] { return menu_input::ButtonShown(s.Grab(), 104, 1472); }, 60);
    if (run.Ok()) menu_input::PickRow(s, 104, 1297, 0);
    if (menu_input::PickComboRow(run, s, 104, 2002, 2)) menu_input::Press(s, 104, 1472);
  }
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  if (run.Ok()) s.Key("Escape");
  run.Step("the game menu", [&] { return menu_input::ButtonShown(s.Grab(), 15553, 1012, "ingame.txt"); }, 60);
  if (run.Ok()) menu_input::Press(s, 15553, 1012, "ingame.txt");
  // The window (centred, 620 x 470) puts its tab pages 3 above the front
  // end's.
  const int pageTop = menu_input::kOptionsPageTop - 3;
  run.Step("the options window", [&] {
    return run.Logged("front end: options window opened") && menu_input::ButtonShown(s.Grab(), 15555, 1);
  }, 60);
  menu_input::PickComboRowAt(run, s, menu_input::ChildBox(15541, 1079, menu_input::kOptionsPageLeft, pageTop), 3);
  const menu_input::Box shadows = menu_input::ChildBox(15541, 1279, menu_input::kOptionsPageLeft, pageTop);
  if (run.Ok()) s.Click(shadows.x + 8, shadows.CentreY());
  if (run.Ok()) menu_input::Press(s, 15555, 1);
  run.Step("the options applied", [&] { return run.Logged("front end: options applied ("); }, 60);
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ExpectSteps(log, {"options: water reflections 1, model detail 500/1000, shadows 1, shadow range 1200, particles 2, "
                    "dynamic lights 1, track marks 1",
                    "front end: started", "front end: options window opened",
                    "options: water reflections 1, model detail 500/1000, shadows 0, shadow range 1200, particles 2, "
                    "dynamic lights 1, track marks 1",
                    "front end: options applied (640 x 480)"});
}

}  // namespace options_run_test
