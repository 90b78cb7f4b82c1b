// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the person opens the unit designer with its key,
// whose chassis buttons show their models; picks the South's trooper from
// the chassis list, and the preview shows the soldier in his stance:
// standing at the ready (frame 1 of his model, value 0 of his frames
// record), not at rest (frame 0). Unarmed his design is not complete; with
// the rifle from his weapon list his firing setting gets its option button,
// which shows its choice's picture and steps with a click, and Add stores
// the design with his and the rifle's costs and his build time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace designer_infantry_window_run_test {

using program_run::Frame;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle logged after `key` ("TrooperS@" or "preview "), if any.
bool RectAfter(const std::string& line, const std::string& key, Rect* r) {
  const size_t at = line.find(key);
  return at != std::string::npos &&
         std::sscanf(line.c_str() + at + key.size(), "(%d, %d, %d, %d)", &r->left, &r->top, &r->right, &r->bottom) == 4;
}

TEST(DesignerInfantryWindowRun, TheDesignersKeyOpensItAndThePickedTroopersPreviewStandsAtTheReady) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "trooper.kfr")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/designer_infantry_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South; after its kit (game tick 60)
  // the computer players are off, so nothing comes near the base behind the
  // dialog. The test reads the designer through a script it fills when it
  // needs to.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(170, 5);
  skirmish_window::SetUp setUp(root, "152:aioff\n160:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  auto designer = [&](const std::string& wanted, const char* what) {
    return run.Ask(probe, "dlg_designer\n", "dlg_designer: ", window_run::Has(wanted), what, 60);
  };

  std::string opened, picked, armed, stored;
  Frame unarmed, shown, stepped;
  Rect trooper, tank, rifle, preview, add, option;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, false)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Logged("devstate: "); }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The designer's key (F1); opening it pauses the game, and the pause
    // key lets it run on under the dialog (the test's script runs by game
    // ticks). Its chassis list offers the tank and the trooper.
    s.MoveTo(320, 60);
    s.Key("F1");
    s.Key("Pause");
    opened = designer("TrooperS@", "the designer with the trooper");
    if (!RectAfter(opened, "TrooperS@", &trooper)) run.Fail("the trooper's button");
    if (!RectAfter(opened, "TankS@", &tank)) run.Fail("the tank's button");
    if (!RectAfter(opened, "add ", &add)) run.Fail("the add button");
  }
  if (run.Ok()) {
    // The trooper's weapon list offers his race's rifle; without it his
    // design is not complete, and Add stores nothing.
    s.Click((trooper.left + trooper.right) / 2, (trooper.top + trooper.bottom) / 2);
    picked = designer("design TrooperS, stored 0, add (", "the trooper's preview");
    if (!RectAfter(picked, "preview ", &preview)) run.Fail("the preview's place");
    if (!RectAfter(picked, "TrooperRifleS@", &rifle)) run.Fail("the rifle's button");
    // The pointer away from the lists and the preview, so that no tooltip
    // lies over them.
    s.MoveTo(8, 470);
    designer("design TrooperS", "the pointer moved off");
    unarmed = s.Grab();
    s.Click((add.left + add.right) / 2, (add.top + add.bottom) / 2);
  }
  if (run.Ok()) {
    s.Click((rifle.left + rifle.right) / 2, (rifle.top + rifle.bottom) / 2);
    armed = designer("design TrooperS slot 0 TrooperRifleS, stored 0", "the armed trooper");
    s.MoveTo(8, 470);
    designer("design TrooperS slot 0", "the pointer moved off again");
    shown = s.Grab();
    // The rifle gives his script's firing setting an option button under
    // the name box, showing its choice's picture (fire at will); a click
    // steps it to return fire, the design keeping that choice.
    if (!RectAfter(armed, " 19=0@", &option)) run.Fail("the firing option's button");
  }
  if (run.Ok()) {
    s.Click((option.left + option.right) / 2, (option.top + option.bottom) / 2);
    designer("options 1 19=1@", "the firing option stepped");
    s.MoveTo(8, 470);
    designer("options 1 19=1@", "the pointer moved off once more");
    stepped = s.Grab();
    // Add stores the design under the name the box shows, the designer's
    // default for the chassis.
    s.Click((add.left + add.right) / 2, (add.top + add.bottom) / 2);
    stored = designer("stored 1 TrooperS", "the stored design");
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load", "No model instance"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error;
  // The trooper stands in frame 1, his frames record's value 0: value 68
  // has bit 0 (a ground soldier).
  EXPECT_NE(picked.find("design TrooperS, "), std::string::npos) << picked;
  EXPECT_NE(picked.find(" frame 1"), std::string::npos) << picked;
  // The rifle is the only part offered for his slot: no cannon fits him.
  EXPECT_EQ(picked.find("DesignCannonS@"), std::string::npos) << picked;
  EXPECT_NE(armed.find(" frame 1"), std::string::npos) << armed;
  // One design stored, the armed one: his record's costs (30 of the first
  // resource) and the rifle's (10), his time (50 ticks). The Add without
  // the rifle stored nothing (it would be "South guard 1" at 30).
  EXPECT_NE(stored.find("stored 1 TrooperS \"South guard 1\" cost 40/0/0 time 50"), std::string::npos) << stored;
  ASSERT_EQ(unarmed.width, 640u);
  ASSERT_EQ(shown.width, 640u);
  // The chassis buttons show their models, no caption over them: the
  // tank's hull and the unarmed trooper, each in the middle of its button.
  for (const Rect& b : {tank, trooper}) {
    const Frame& f = unarmed;
    int drawn = 0;
    long sumX = 0, sumY = 0;
    for (int y = b.top + 2; y < b.bottom - 2; ++y)
      for (int x = b.left + 2; x < b.right - 2; ++x) {
        const uint8_t* p = &f.bgra[(size_t(y) * f.width + size_t(x)) * 4];
        // A model's red sides or dark parts stand out of the button's blue.
        if (p[2] > p[0] + 40) ++drawn, sumX += x, sumY += y;
      }
    ASSERT_GT(drawn, 40) << b.left;
    EXPECT_NEAR(double(sumX) / drawn, (b.left + b.right) / 2.0, 8.0) << b.left;
    EXPECT_NEAR(double(sumY) / drawn, (b.top + b.bottom) / 2.0, 10.0) << b.left;
  }
  const int chassisLeft = tank.left - 4, chassisTop = tank.top - 4;
  kept_image::ExpectMatches(program_run::BoxDownscale(unarmed.bgra, 640, chassisLeft, chassisTop, 96, 96, 96, 96), 96,
                            "designer_chassis.png", "tests/Main/golden/designer_chassis.png", 4.0, 20, true);
  ASSERT_GT(preview.right - preview.left, 64);
  ASSERT_GT(preview.bottom - preview.top, 64);
  const int side = std::min(preview.right - preview.left, preview.bottom - preview.top);
  const int left = (preview.left + preview.right - side) / 2, top = (preview.top + preview.bottom - side) / 2;
  const std::vector<uint32_t> face = program_run::BoxDownscale(shown.bgra, 640, left, top, side, side, 96, 96);
  // The soldier at the ready: his rifle at the shoulder beside his head.
  kept_image::ExpectMatches(face, 96, "designer_trooper.png", "tests/Main/golden/designer_trooper.png", 4.0, 20, true);
  // The option button's picture for each choice: fire at will (a green
  // disc), then return fire (amber); never the bare button face.
  ASSERT_EQ(stepped.width, 640u);
  ASSERT_GE(option.right - option.left, 16);
  const int optionSide = option.right - option.left + 8;
  for (const auto& [frame, name, green] : {std::tuple{&shown, "designer_option_fire.png", true},
                                           std::tuple{&stepped, "designer_option_return.png", false}}) {
    int greenish = 0, amber = 0;
    for (int y = option.top; y < option.bottom; ++y)
      for (int x = option.left; x < option.right; ++x) {
        const uint8_t* p = &frame->bgra[(size_t(y) * frame->width + size_t(x)) * 4];
        greenish += p[1] > p[2] + 40 && p[1] > p[0] + 40;
        amber += p[2] > p[0] + 80 && p[1] > p[0] + 40;
      }
    EXPECT_GT(green ? greenish : amber, 40) << name;
    EXPECT_LT(green ? amber : greenish, 10) << name;
    kept_image::ExpectMatches(program_run::BoxDownscale(frame->bgra, 640, option.left - 4, option.top - 4, optionSide,
                                                        optionSide, 32, 32),
                              32, name, std::string("tests/Main/golden/") + name, 4.0, 20, true);
  }
}

}  // namespace designer_infantry_window_run_test
