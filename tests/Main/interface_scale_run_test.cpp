// The interface at 1024 x 768 (interface scale 1.6), where pictures and
// texts laid out for 640 x 480 must stretch and fit: the command panel shows
// each order icon once, the unit constructor's part buttons show their
// models, the research tree names its items in full, and rain falls in the
// game view under an open dialog. The front end's profile, campaign and
// lobby server pages show their labels and campaign names whole, and in a
// skirmish the agents panel's price labels lie whole on their portraits.
// Each is kept as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace interface_scale_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

constexpr uint32_t kWidth = 1024;

const uint8_t* Pixel(const Frame& f, int x, int y) { return &f.bgra[(size_t(y) * f.width + size_t(x)) * 4]; }

// Pixels of a rectangle whose three channels all pass `floor`: rain streaks
// and white text.
int BrightPixels(const Frame& f, int x0, int y0, int x1, int y1, int floor) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = Pixel(f, x, y);
      if (std::min({p[0], p[1], p[2]}) > floor) ++n;
    }
  return n;
}

// The bounding box of the stop icon's red square inside a slot.
RECT RedBox(const Frame& f, const RECT& slot) {
  RECT box{slot.right, slot.bottom, slot.left, slot.top};
  for (int y = slot.top; y < slot.bottom; ++y)
    for (int x = slot.left; x < slot.right; ++x) {
      const uint8_t* p = Pixel(f, x, y);  // blue, green, red
      if (p[2] > 180 && p[1] < 100 && p[0] < 100) {
        box.left = std::min<int>(box.left, x), box.right = std::max<int>(box.right, x + 1);
        box.top = std::min<int>(box.top, y), box.bottom = std::max<int>(box.bottom, y + 1);
      }
    }
  return box;
}

TEST(InterfaceScaleRun, PanelIconsDesignerPartsResearchNamesAndRainUnderADialog) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/interface_scale";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 310"));
  // The demo selects its first tank at tick 45 (the panel shows its orders);
  // the research tree with the first root ordered; the constructor with the
  // tank and both weapon lists' first parts; the demo mission's rain sets in
  // at tick 260: a frame of it, then one with the research tree open.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "50:screenshot\n"
                                                                "60:dlg_open research nopause\n"
                                                                "62:dlg_command 301 10000\n"
                                                                "66:screenshot\n"
                                                                "68:dlg_command 301 1417\n"
                                                                "70:dlg_open constructor nopause\n"
                                                                "72:dlg_command 300 2300\n"
                                                                "73:dlg_command 300 2500\n"
                                                                "74:dlg_command 300 2520\n"
                                                                "80:screenshot\n"
                                                                "82:dlg_command 300 1417\n"
                                                                "290:screenshot\n"
                                                                "295:dlg_open research nopause\n"
                                                                "300:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(kWidth, 768), &out)) << out;
  Frame shots[5];
  for (int i = 0; i < 5; ++i) {
    shots[i] = ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP");
    ASSERT_EQ(shots[i].width, kWidth) << i << "\n" << out;
  }
  const Frame &panel = shots[0], &tree = shots[1], &designer = shots[2], &rain = shots[3], &rainTree = shots[4];

  // The stop order's slot (template 3,428, 24 x 24 units): its red square
  // once, in the middle, not a copy in each quarter cut at the slot's edge.
  const RECT slot{5, 685, 43, 723};
  const RECT red = RedBox(panel, slot);
  ASSERT_LT(red.left, red.right) << "no stop icon";
  EXPECT_NEAR((red.left + red.right) / 2, (slot.left + slot.right) / 2, 3);
  EXPECT_NEAR((red.top + red.bottom) / 2, (slot.top + slot.bottom) / 2, 3);
  EXPECT_LT(red.right - red.left, 30);
  kept_image::ExpectMatches(program_run::BoxDownscale(panel.bgra, kWidth, 0, 664, 104, 104, 52, 52), 52,
                            "scaled_command_panel.png", "tests/Main/golden/scaled_command_panel.png", 4.0, 25, true);

  // The research items with their names whole; the constructor's part lists
  // (top left of the dialog), each button its part's model with no caption.
  kept_image::ExpectMatches(program_run::BoxDownscale(tree.bgra, kWidth, 64, 110, 640, 440, 128, 128), 128,
                            "scaled_research_tree.png", "tests/Main/golden/scaled_research_tree.png", 5.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(designer.bgra, kWidth, 64, 56, 192, 192, 96, 96), 96,
                            "scaled_designer_parts.png", "tests/Main/golden/scaled_designer_parts.png", 5.0, 20, true);

  // Rain streaks cross the lower game view; with the research tree open they
  // lie under it, dimmed like the ground (nothing near white there).
  EXPECT_GT(BrightPixels(rain, 40, 520, 660, 660, 170), 50);
  EXPECT_EQ(BrightPixels(rainTree, 40, 520, 660, 660, 170), 0);
}

TEST(InterfaceScaleRun, ProfileCampaignAndLobbyPagesShowTheirLabelsWhole) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Campaigns")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/interface_scale_pages";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n";
  // The profile page, then the campaign page with the locked campaign chosen
  // (its description and difficulty show); back to the main menu, the
  // network page and the online lobby's server list.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << "10:screenshot\n20:fe_text 1241 Tester!\n"
                                                                 "40:fe_press 1155\n50:fe_select 1427 1\n"
                                                                 "60:screenshot\n62:fe_press 1469\n"
                                                                 "70:fe_press 1007\n76:fe_press 1474\n"
                                                                 "84:screenshot\n90:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 1024,768,0 -enablelog", &out, 120)) << out;
  const Frame profile = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame campaign = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  const Frame lobby = ReadScreenshot(root + "/output/SCREEN_2.BMP");
  ASSERT_EQ(profile.width, kWidth) << out;
  ASSERT_EQ(campaign.width, kWidth) << out;
  ASSERT_EQ(lobby.width, kWidth) << out;
  // The labels "Players" and "New player" with their descenders; the
  // campaign list's rows, the description, "Difficulty" and its combo box;
  // "Lobby servers" (its descender), the server's row, "Name" and "Address".
  kept_image::ExpectMatches(program_run::BoxDownscale(profile.bgra, kWidth, 352, 120, 288, 288, 96, 96), 96,
                            "scaled_profile_page.png", "tests/Main/golden/scaled_profile_page.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(campaign.bgra, kWidth, 288, 120, 448, 448, 112, 112), 112,
                            "scaled_campaign_page.png", "tests/Main/golden/scaled_campaign_page.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(lobby.bgra, kWidth, 288, 104, 448, 448, 112, 112), 112,
                            "scaled_lobby_servers_page.png", "tests/Main/golden/scaled_lobby_servers_page.png", 4.0,
                            25, true);
}

// The bounding box of the white text inside a rectangle.
RECT TextBox(const Frame& f, const RECT& r) {
  RECT box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = Pixel(f, x, y);
      if (std::min({p[0], p[1], p[2]}) > 170) {
        box.left = std::min<int>(box.left, x), box.right = std::max<int>(box.right, x + 1);
        box.top = std::min<int>(box.top, y), box.bottom = std::max<int>(box.bottom, y + 1);
      }
    }
  return box;
}

TEST(InterfaceScaleRun, AgentsPanelPriceLabelsLieWholeOnTheirPortraits) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/interface_scale_agents";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // A skirmish on the small level; two game seconds in, the world offers
  // its spy and its broker for hire: the panel's first two slots show them
  // with their prices.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:fe_text 1241 Tester!\n40:fe_press 1001\n"
                                                               "42:fe_select 1297 1\n46:fe_press 1472\n"
                                                               "200:screenshot\n220:quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 1024,768,0 -enablelog", &out, 120)) << out;
  const Frame game = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(game.width, kWidth) << out;
  // The slots (template 0,0 and 0,40 of the panel at 0,25; 38 x 38 units):
  // the price at the foot of each, whole in its width and in the font's
  // height, not cut at the panel's edge nor halved by a line too low.
  for (const RECT slot : {RECT{0, 40, 61, 101}, RECT{0, 104, 61, 165}}) {
    const RECT text = TextBox(game, slot);
    ASSERT_LT(text.left, text.right) << "no price at " << slot.top;
    EXPECT_GT(text.left, slot.left + 1) << slot.top;
    EXPECT_LT(text.right, slot.right - 1) << slot.top;
    EXPECT_GE(text.bottom - text.top, 9) << slot.top;
    EXPECT_GT(text.top, (slot.top + slot.bottom) / 2) << slot.top;
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(game.bgra, kWidth, 0, 32, 144, 144, 72, 72), 72,
                            "scaled_agents_panel.png", "tests/Main/golden/scaled_agents_panel.png", 4.0, 25, true);
}

}  // namespace interface_scale_run_test
