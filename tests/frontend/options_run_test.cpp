// The program in a window, driven by the real pointer and keys: the options
// screen changes the display mode while the program runs (the device is made
// again), binds the save shortcut to another key and sets a game port and
// the NAT resolver, which OK writes to the user settings file; at the next
// start that key opens the save screen in the game, the game is saved, the
// in-game options window opens from the game menu and is cancelled, and the
// save loads with the world-state hash it was saved with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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

// The box of tab `index` of the options screen's tab row, as the
// program draws it in the 640 x 480 window (the tabs' widths follow their
// titles).
menu_input::Box TabBox(int index) {
  static const int kLeft[] = {24, 98, 176, 258, 313, 385};
  return menu_input::Box{kLeft[index], 14, kLeft[index + 1] - kLeft[index], 18};
}

// A key given with `modifier` ("Alt_L") held.
void KeyWith(xsession::Session& s, const char* modifier, const char* key) {
  const unsigned code = s.x.keycode(s.display, s.x.keysym(modifier));
  s.x.fakeKey(s.display, code, 1, 0);
  s.x.flush(s.display);
  xsession::Sleep(60);
  s.Key(key);
  s.x.fakeKey(s.display, code, 0, 0);
  s.x.flush(s.display);
  xsession::Sleep(60);
}

// The focused edit line's text replaced by `text`.
void Retype(xsession::Session& s, const std::string& text) {
  s.Key("Home");
  KeyWith(s, "Shift_L", "End");
  s.Key("BackSpace");
  menu_input::Type(s, text);
}

// In a window, by the real pointer and keys.
TEST(OptionsRun, LiveModeChangeKeyBindingAndInGameWindows) {
  const std::string root = ztest::TempDir() + "/options_run";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!MakeTree(root)) GTEST_SKIP() << "demo data not built";
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  // The front end: full screen 1024 x 768 at once, and the save shortcut
  // (Alt+F2, which picks its row) on K, which nothing else uses. Escape on
  // the keyboard tab does not close the screen. Then the interface and
  // sound pages, and on the network page the custom game port 23456 and the
  // NAT resolver ticked, each page drawn.
  xsession::Session* s = &run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s->Grab(), "options_run_missed.png"); };
  std::vector<program_run::Frame> pages;
  // The pointer rests off the controls while a page is taken.
  auto take = [&](const char* what) {
    s->MoveTo(620, 470);
    pages.push_back(menu_input::Still(run, *s, what));
  };
  auto onPage = [&](int page, int item) {
    return menu_input::ChildBox(page, item, menu_input::kOptionsPageLeft, menu_input::kOptionsPageTop);
  };
  auto tick = [&](int page, int item) {
    const menu_input::Box b = onPage(page, item);
    s->Click(b.x + 8, b.CentreY());
  };
  auto tab = [&](int index, int page, int item, const char* what) {
    if (!run.Ok()) return;
    const menu_input::Box b = TabBox(index), shown = onPage(page, item);
    const program_run::Frame before = s->Grab();
    run.Step(what, [&] {
      s->Click(b.CentreX(), b.CentreY());
      return xsession::WaitFor([&] { return menu_input::Differs(before, s->Grab(), shown); }, 3);
    }, 60);
  };
  menu_input::ToMainMenu(run, *s, "Tester");
  run.Step("the main menu's Options", [&] { return menu_input::ButtonShown(s->Grab(), 103, 1012); }, 60);
  if (run.Ok()) menu_input::Press(*s, 103, 1012);
  run.Step("the options", [&] {
    return menu_input::PageOpened(run, 15520) && menu_input::ButtonShown(s->Grab(), 15520, 1013);
  }, 120);
  if (run.Ok()) tick(15541, 1009);
  menu_input::PickComboRowAt(run, *s, onPage(15541, 1011), 0);
  tab(2, 15529, 1335, "the keyboard page");
  if (run.Ok()) {
    KeyWith(*s, "Alt_L", "F2");
    s->Key("Return");
  }
  take("the keyboard page waiting for a key");
  if (run.Ok()) {
    s->Key("k");
    s->Key("Escape");
  }
  tab(1, 15521, 9226, "the interface page");
  take("the interface page");
  tab(3, 15524, 1435, "the sound page");
  take("the sound page");
  tab(4, 15523, 1437, "the network page");
  if (run.Ok()) {
    tick(15523, 1437);
    const menu_input::Box port = onPage(15523, 1092);
    s->Click(port.CentreX(), port.CentreY());
    Retype(*s, "23456");
    tick(15523, 1438);
  }
  take("the network page");
  if (run.Ok()) menu_input::Press(*s, 15520, 1013);
  run.Step("the main menu after the options", [&] { return run.Count("front end: page 103 opened") >= 2; }, 120);
  run.Stop();
  const std::string first = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << first.substr(first.size() > 8000 ? first.size() - 8000 : 0);
  ExpectSteps(first, {"front end: page 15520 opened", "front end: options applied (1024 x 768, full screen)",
                      "display mode changed to 1024 x 768, full screen", "front end: page 103 opened"});
  // OK wrote the network page to the user's settings (opening the page
  // stores the defaults: default port 1, port 17771, no resolver).
  const std::string network =
      SettingsKeyText(root + "/settings/user.ini", "Software\\Tallow Mill\\Zendar4410\\Network");
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_UseDPDefaultGamePort", 0))) << network;
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_GamePort", 23456))) << network;
  EXPECT_NE(std::string::npos, network.find(DwordLine("ZendarNet_UseNATResolver", 1))) << network;

  // The next start (back in a 640 x 480 window): the profile's binding
  // reaches the game, where K opens the save screen and the game is saved;
  // the game menu's settings entry opens the options window, Cancel brings
  // the menu back, and the save loads with its world-state hash. Last the
  // save screen from the game menu.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
    if (entry.path().string().ends_with(".debug.log")) std::filesystem::remove(entry.path(), error);
  s = &run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.Step("the window", [&] { return s->FindWindow(); }, 120);
  run.Step("the profile page", [&] {
    return menu_input::PageOpened(run, 105) && menu_input::ButtonShown(s->Grab(), 105, 1005);
  }, 180);
  run.Step("the main menu", [&] {
    if (menu_input::PageOpened(run, 103)) return true;
    menu_input::Press(*s, 105, 1005);
    return xsession::WaitFor([&] { return menu_input::PageOpened(run, 103); }, 20);
  }, 120);
  run.Step("the main menu's Skirmish", [&] { return menu_input::ButtonShown(s->Grab(), 103, 1001); }, 60);
  if (run.Ok()) menu_input::Press(*s, 103, 1001);
  run.Step("the set-up's Start", [&] {
    return menu_input::PageOpened(run, 104) && menu_input::ButtonShown(s->Grab(), 104, 1472);
  }, 120);
  if (run.Ok()) menu_input::PickRow(*s, 104, 1297, 0);
  if (menu_input::PickComboRow(run, *s, 104, 2002, 2)) menu_input::Press(*s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  auto gameMenu = [&](int item) {
    if (run.Ok()) s->Key("Escape");
    run.Step("the game menu", [&] { return menu_input::ButtonShown(s->Grab(), 15553, 1469, "ingame.txt"); }, 60);
    if (run.Ok()) menu_input::Press(*s, 15553, item, "ingame.txt");
  };
  if (run.Ok()) s->Key("k");
  run.Step("the save screen by K", [&] { return menu_input::ButtonShown(s->Grab(), 157, 1463); }, 60);
  if (run.Ok()) menu_input::Press(*s, 157, 1463);
  run.Step("the save", [&] { return run.Logged("front end: saved "); }, 120);
  gameMenu(1012);
  run.Step("the options window", [&] {
    return run.Logged("front end: options window opened") && menu_input::ButtonShown(s->Grab(), 15555, 2);
  }, 60);
  if (run.Ok()) menu_input::Press(*s, 15555, 2);
  run.Step("the game menu after Cancel", [&] {
    return menu_input::ButtonShown(s->Grab(), 15553, 1006, "ingame.txt");
  }, 60);
  if (run.Ok()) menu_input::Press(*s, 15553, 1006, "ingame.txt");
  run.Step("the load window", [&] { return menu_input::ButtonShown(s->Grab(), 15542, 1370); }, 60);
  if (run.Ok()) menu_input::Press(*s, 15542, 1370);
  run.Step("the load", [&] { return run.Logged("front end: loaded "); }, 120);
  gameMenu(1004);
  run.Step("the save screen from the menu", [&] { return menu_input::ButtonShown(s->Grab(), 157, 1463); }, 60);
  // The game goes on behind the save screen: the screen is taken once the
  // box stands still (its edit line's caret aside).
  if (run.Ok()) s->MoveTo(220, 280);
  program_run::Frame last = s->Grab(), now;
  run.Step("the save screen standing", [&] {
    xsession::Sleep(250);
    now = s->Grab();
    int changed = 0;
    for (int y = 90; y < 390 && now.bgra.size() == last.bgra.size(); ++y)
      for (int x = 110; x < 530; ++x) {
        const size_t i = (size_t(y) * now.width + x) * 4;
        changed += std::memcmp(&now.bgra[i], &last.bgra[i], 3) != 0;
      }
    last = now;
    return !now.bgra.empty() && changed <= 200;
  }, 60);
  pages.push_back(now);
  run.Stop();
  const std::string second = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << second.substr(second.size() > 8000 ? second.size() - 8000 : 0);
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
  const char* const kept[] = {"options_keyboard.png", "options_interface.png", "options_sound.png",
                              "options_network.png", "ingame_save.png"};
  ASSERT_EQ(pages.size(), std::size(kept));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(640u, pages[i].width) << kept[i];
    kept_image::ExpectMatches(program_run::BoxDownscale(pages[i].bgra, pages[i].width, pages[i].height, kKeptSize,
                                                        kKeptSize),
                              kKeptSize, kept[i], std::string("tests/frontend/golden/") + kept[i], 4.0, 25, true);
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
