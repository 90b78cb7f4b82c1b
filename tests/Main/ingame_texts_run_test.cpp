// Texts a player meets in a skirmish started from the menus in a real
// window, driven by the real pointer and keyboard: a main-window
// tooltip puts its shortcut on a line of its own, and the save window's
// default name is the level's title and the time played, without a raw
// translation key and without the title twice. The tooltip is kept as a
// small picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace ingame_texts_run_test {

TEST(IngameTextsRun, TooltipShortcutAndTheDefaultSaveName) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/ingame_texts";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The cursor drawn in the frame, as the headless frame has it.
  std::filesystem::create_directories(root + "/data/Players");
  std::ofstream(root + "/data/Players/player_init.con") << "profile_option HardwareCursor 0\n";
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "ingame_texts_missed.png"); };
  const std::string files = root + "/output/Players/Tester/Skirmish/_files_.txt";
  program_run::Frame tooltip;
  const auto brightness = [&](int x, int y) {
    const uint8_t* p = &tooltip.bgra[(size_t(y) * 640 + x) * 4];
    return p[0] + p[1] + p[2];
  };
  // A skirmish from the menus; the pointer rests on the Goals button
  // (68, 11); the game menu's Save opens the save window, whose Save keeps
  // the default name.
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  if (run.Ok()) s.MoveTo(68, 11);
  // The bubble holds two lines (the key below the text): it reaches down
  // to y 44, over the bright ground that shows below it.
  run.Step("the Goals button's tooltip", [&] {
    tooltip = s.Grab();
    return tooltip.width == 640 && brightness(200, 44) < 250 && brightness(200, 60) > 400;
  }, 120);
  auto opens = [&](const char* what, const std::function<void()>& input, const menu_input::Box& box) {
    if (!run.Ok()) return;
    const program_run::Frame shown = s.Grab();
    input();
    run.Step(what, [&] { return program_run::BoxDifference(s.Grab(), shown, box.x, box.y, box.w, box.h, 2) > 8; },
             120);
  };
  const menu_input::Box menuSave = menu_input::ControlBox(15553, 1004, 640, 480, "ingame.txt"),
                        save = menu_input::ControlBox(157, 1463);
  ASSERT_GT(menuSave.w, 0);
  ASSERT_GT(save.w, 0);
  opens("the game menu", [&] { s.Key("Escape"); }, menuSave);
  opens("the save window", [&] { s.Click(menuSave.CentreX(), menuSave.CentreY()); }, save);
  if (run.Ok()) s.Click(save.CentreX(), save.CentreY());
  run.Step("the saved game", [&] {
    const std::vector<uint8_t> list = ztest::ReadFile(files);
    return std::string(list.begin(), list.end()).find("000000.sav") != std::string::npos;
  }, 120);
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  // The save folder's list of names: the default one, and the restart
  // save's prefix translated.
  const std::vector<uint8_t> list = ztest::ReadFile(files);
  const std::string names(list.begin(), list.end());
  EXPECT_NE(std::string::npos, names.find("000000.sav\t->\tFour Corners 0:")) << names;
  EXPECT_EQ(std::string::npos, names.find("Four Corners Four Corners")) << names;
  EXPECT_EQ(std::string::npos, names.find("translate")) << names;

  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(tooltip, "goals_tooltip_frame.png");
  EXPECT_LT(brightness(200, 44), 250);
  EXPECT_GT(brightness(200, 60), 400);
  kept_image::ExpectMatches(program_run::BoxDownscale(tooltip.bgra, 640, 40, 0, 256, 96, 64, 64), 64,
                            "goals_tooltip.png", "tests/Main/golden/goals_tooltip.png", 4.0, 25, true);
}

}  // namespace ingame_texts_run_test
