// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the local player's hero picks up the land mine of
// the start kit and lays it again with the mine key and a click; the pointer
// resting on the laid mine shows its label, which only its owner's side sees.
// A soldier of the player stands beside an enemy power plant and is sent
// back to the base: the pointer resting where the plant stands shows the
// label of its fog ghost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace hero_mine_window_run_test {

using program_run::Frame;
using window_run::Has;
using window_run::HasNot;

// Where things stand on the 640 x 480 screen while the view looks at the
// South's start (215, 40): the hero created at cell (208, 44), the kit's
// mine at (210, 43), free ground where the mine is laid, and the enemy
// plant at (209, 57) with the soldier beside it.
constexpr int kHeroX = 266, kHeroY = 268;
constexpr int kKitMineX = 282, kKitMineY = 309;
constexpr int kLayX = 240, kLayY = 330;
constexpr int kPlantX = 486, kPlantY = 150;
constexpr int kSoldierX = 492, kSoldierY = 184;
constexpr int kBaseX = 330, kBaseY = 300;

// The label above and left of the pointer and the object under it.
constexpr int kLabelPicture = 176;
std::vector<uint32_t> LabelPicture(const Frame& f, int x, int y) {
  const int left = std::clamp(x - 150, 0, 640 - kLabelPicture), top = std::clamp(y - 56, 0, 480 - kLabelPicture);
  return program_run::BoxDownscale(f.bgra, 640, uint32_t(left), uint32_t(top), kLabelPicture, kLabelPicture,
                                   kLabelPicture, kLabelPicture);
}

TEST(HeroMineWindowRun, AHeroLaysTheKitsMineAndThePointerLabelsItAndAnEnemyGhost) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/hero_mine_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South against one computer player
  // (switched off, so that nothing but the test moves); the kit stands at
  // game tick 60. The test reads the cursor, the label and the world through
  // a script it fills when it needs to (`probe`).
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(140, 5);
  skirmish_window::SetUp setUp(root,
      "120:createobject HeroS 208 44 0 0\n121:createobject SoldierS 210 56 0 0\n122:create 209, 58, 2 PowerPlantN\n"
      "124:aioff\n130:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});

  std::string pickUp, pickedUp, laid, mineLabel, ghostLabel;
  Frame mineFrame, ghostFrame;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, true)) setUp.Give(run);
  run.Step("the skirmish with the hero", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The hero clicked, then the kit's mine: the cursor there offers the
    // pick-up (order 55).
    s.Click(kHeroX, kHeroY);
    s.MoveTo(kKitMineX, kKitMineY);
    pickUp = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 55 "), "the pick-up cursor over the kit's mine",
                     20);
    s.Click(kKitMineX, kKitMineY);
    // The hero walks there and takes it: then it stands where the mine was.
    s.MoveTo(kKitMineX + 2, kKitMineY);
    run.Ask(probe, "ic_cursor\n", "ic_cursor: ", HasNot("order 55 "), "the hero at the mine", 60);
    // The mine key, then a click on free ground: the hero lays it there.
    s.Key("n");
    s.Click(kLayX, kLayY);
    s.MoveTo(kLayX + 2, kLayY);
    laid = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 55 "), "the mine laid", 60);
    // Where the kit's mine lay there is nothing now.
    s.MoveTo(kKitMineX, kKitMineY);
    pickedUp = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("ic_cursor: "), "the cursor where the mine lay", 20);
    // The pointer rests on the laid mine: its label.
    s.MoveTo(kLayX, kLayY);
    mineLabel = run.Ask(probe, "ic_hover\n", "ic_hover: ", Has("a mine of player"), "the mine's label", 20);
    mineFrame = s.Grab();
    // The soldier beside the enemy plant, sent back to the base: the plant
    // leaves the player's sight and its ghost stays.
    s.Click(kSoldierX, kSoldierY);
    s.Click(kBaseX, kBaseY);
    s.MoveTo(kPlantX, kPlantY);
    ghostLabel = run.Ask(probe, "ic_hover\n", "ic_hover: ", Has("fog ghost"), "the ghost's label", 60);
    ghostFrame = s.Grab();
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  // The hero selected, the kit's mine offers the pick-up; afterwards
  // nothing lies there, and the mine laid with the key and the click does.
  EXPECT_NE(pickUp.find("object class 0x8105 of player -1"), std::string::npos) << pickUp;
  EXPECT_NE(pickedUp.find("object class 0x0 of player -1"), std::string::npos) << pickedUp;
  EXPECT_EQ(pickedUp.find("order 55 "), std::string::npos) << pickedUp;
  EXPECT_NE(laid.find("object class 0x8105"), std::string::npos) << laid;
  // The laid mine's label: its name; it is armed for the local player
  // (slot 1), whose side alone sees it.
  EXPECT_NE(mineLabel.find("ic_hover: \"Land mine\", object class 0x8105, a mine of player 1"), std::string::npos)
      << mineLabel;
  // Where the enemy's plant stands out of sight, its ghost's label: the
  // plant's name, nothing of its state.
  EXPECT_NE(ghostLabel.find("ic_hover: \"North power plant\", object class 0x205, a fog ghost"), std::string::npos)
      << ghostLabel;
  ASSERT_EQ(mineFrame.width, 640u);
  ASSERT_EQ(ghostFrame.width, 640u);
  kept_image::ExpectMatches(LabelPicture(mineFrame, kLayX, kLayY), kLabelPicture, "hover_mine_label.png",
                            "tests/Main/golden/hover_mine_label.png", 6.0, 20, true);
  kept_image::ExpectMatches(LabelPicture(ghostFrame, kPlantX, kPlantY), kLabelPicture, "hover_ghost_label.png",
                            "tests/Main/golden/hover_ghost_label.png", 6.0, 20, true);
}

}  // namespace hero_mine_window_run_test
