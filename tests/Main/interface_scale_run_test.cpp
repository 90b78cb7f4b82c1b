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
#include <utility>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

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

// A place of the 640 x 480 layout in the 1024 x 768 window.
int Scaled(int v) { return v * 8 / 5; }

using demo_window::Changed;

// The demo in a 1024 x 768 window, driven by the real pointer: the mission
// selects its first tank (the panel shows its orders); the research tree
// opened by its button (616, 11 of the 640 x 480 layout) with the first
// root ordered (80, 103) and closed (591, 442); the constructor opened by
// its button (572, 11) with the tank (65, 375) and both weapon lists' first
// parts (65, 59 and 65, 115), closed (552, 440); the mission's rain sets in
// at world tick 260: a frame of it, then one with the research tree open.
TEST(InterfaceScaleRun, PanelIconsDesignerPartsResearchNamesAndRainUnderADialog) {
  demo_window::Demo demo("interface_scale", "1280x1024x24");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"RAIN_TICK", "260"}}));
  // Where the pointer rests: the game view, clear of the kept boxes.
  constexpr int kRestX = 760, kRestY = 640;
  Frame panel, tree, designer, rain, rainTree;
  if (demo.Start("", int(kWidth), 768) && demo.TankSelected()) {
    xsession::Session& s = *demo.session;
    s.MoveTo(kRestX, kRestY);
    demo.Ask("devselection", "devselection: ", window_run::Has(" hp "), "the panel drawn", 60);
    panel = s.Grab();
    // The research tree, its first root ordered.
    s.Click(Scaled(616), Scaled(11));
    s.MoveTo(kRestX, kRestY);
    const Frame opened = Changed(demo, panel, 40, 90, 940, 590, 20, "the research tree");
    if (demo.run.Ok()) s.Click(Scaled(80), Scaled(103));
    s.MoveTo(kRestX, kRestY);
    Changed(demo, opened, Scaled(48), Scaled(84), Scaled(64), Scaled(42), 0.5, "the research ordered");
    // The item's tooltip, drawn right of where it was clicked, gone with
    // the pointer.
    demo.run.Step("the tooltip gone", [&] {
      tree = s.Grab();
      return program_run::BoxDifference(tree, opened, 190, 175, 140, 85) < 2;
    }, 60);
    if (demo.run.Ok()) s.Click(Scaled(591), Scaled(442));
    s.MoveTo(kRestX, kRestY);
    const Frame view = Changed(demo, tree, 40, 90, 940, 590, 20, "the tree closed");
    // The constructor: the tank and the first part of each weapon list.
    if (demo.run.Ok()) s.Click(Scaled(572), Scaled(11));
    s.MoveTo(kRestX, kRestY);
    Frame shown = Changed(demo, view, 96, 64, 800, 640, 20, "the constructor");
    for (const auto& [x, y] : {std::pair{65, 375}, std::pair{65, 59}, std::pair{65, 115}}) {
      if (!demo.run.Ok()) break;
      s.Click(Scaled(x), Scaled(y));
      s.MoveTo(kRestX, kRestY);
      shown = Changed(demo, shown, 0, 0, int(kWidth), 768, 0.05, "the part picked");
    }
    // The last part's tooltip (white text below the button) gone with the
    // pointer.
    demo.run.Step("the part's tooltip gone", [&] {
      designer = s.Grab();
      return program_run::CountBright(designer, 104, 136, 140, 34) < 5;
    }, 60);
    if (demo.run.Ok()) s.Click(Scaled(552), Scaled(440));
    s.MoveTo(kRestX, kRestY);
    Changed(demo, designer, 96, 64, 800, 640, 20, "the constructor closed");
    // The rain in the lower game view, then the research tree over it.
    demo.run.Step("the rain", [&] {
      rain = s.Grab();
      return BrightPixels(rain, 40, 520, 660, 660, 170) > 50;
    }, 240);
    if (demo.run.Ok()) s.Click(Scaled(616), Scaled(11));
    s.MoveTo(kRestX, kRestY);
    rainTree = Changed(demo, rain, 40, 90, 940, 590, 20, "the research tree over the rain");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  for (const Frame* f : {&panel, &tree, &designer, &rain, &rainTree}) ASSERT_EQ(f->width, kWidth);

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

// A window of 1024 x 768 on the test's own X server (its screen larger, so
// that the window is not taken for the whole screen) with the program on
// the tree `root`, driven by the real pointer and keys; the profile page
// (once it stands) in *profile when asked for, and the player "Tester"
// entered there.
struct ScaledWindow {
  window_run::WindowRun run{"1280x1024x24"};
  xsession::Session* s = nullptr;

  std::string Start(const std::string& root, const std::string& name, Frame* profile = nullptr) {
    if (std::string why = run.Unavailable(); !why.empty()) return why;
    s = &run.Start(root, {"-renderer", "1024,768,0", "-enablelog"}, int(kWidth), 768);
    run.onFailure = [this, name] { window_run::Save(s->Grab(), name + "_missed.png"); };
    run.Step("the window", [&] { return s->FindWindow(); }, 120);
    run.Step("the profile page", [&] { return menu_input::PageOpened(run, 105); }, 180);
    if (profile) {
      s->MoveTo(1010, 750);
      *profile = menu_input::Still(run, *s, "the profile page standing");
    }
    if (run.Ok()) {
      menu_input::Press(*s, 105, 1241);
      menu_input::Type(*s, "Tester");
      s->Key("Return");
    }
    run.Step("the main menu", [&] { return menu_input::PageOpened(run, 103); }, 120);
    return "";
  }
  // Presses `item` of `dialog` and waits until a page more than before has
  // opened and the window stands still; the frame then.
  Frame Next(int dialog, int item, const char* what) {
    const size_t pages = run.Count("front end: page ");
    if (run.Ok()) menu_input::Press(*s, dialog, item);
    run.Step(what, [&] { return run.Count("front end: page ") > pages; }, 120);
    s->MoveTo(1010, 750);
    return menu_input::Still(run, *s, what);
  }
};

TEST(InterfaceScaleRun, ProfileCampaignAndLobbyPagesShowTheirLabelsWhole) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Campaigns")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/interface_scale_pages";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  // The profile page, then the campaign page with the locked campaign chosen
  // (its description and difficulty show); back to the main menu, the
  // network page and the online lobby's server list.
  ScaledWindow w;
  Frame profile, campaign, lobby;
  if (const std::string why = w.Start(root, "interface_scale_pages", &profile); !why.empty()) GTEST_SKIP() << why;
  w.Next(103, 1155, "the campaign page");
  if (w.run.Ok()) {
    // Its second row (the interface scale is 1.6).
    const menu_input::Box list = menu_input::ControlBox(15534, 1427, int(kWidth), 768);
    w.s->Click(list.x + list.w / 3, list.y + int((menu_input::kListFirstRow + menu_input::kRowHeight * 1.5) * 1.6));
    w.s->MoveTo(1010, 750);
    campaign = menu_input::Still(w.run, *w.s, "the locked campaign chosen");
  }
  w.Next(15534, 1469, "the main menu again");
  w.Next(103, 1007, "the network page");
  lobby = w.Next(106, 1474, "the lobby's servers");
  w.run.Stop();
  const std::string log = w.run.Log();
  ASSERT_TRUE(w.run.Ok()) << w.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ASSERT_EQ(profile.width, kWidth);
  ASSERT_EQ(campaign.width, kWidth);
  ASSERT_EQ(lobby.width, kWidth);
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
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  // A skirmish on the small level (the second of the list) from the menus;
  // two game seconds in, the world offers its spy and its broker for hire:
  // the panel's first two slots show them with their prices.
  ScaledWindow w;
  if (const std::string why = w.Start(root, "interface_scale_agents"); !why.empty()) GTEST_SKIP() << why;
  w.Next(103, 1001, "the skirmish set-up");
  if (w.run.Ok()) {
    const menu_input::Box list = menu_input::ControlBox(104, 1297, int(kWidth), 768);
    const int row = int((menu_input::kListFirstRow + menu_input::kRowHeight * 1.5) * 1.6);
    w.s->Click(list.x + list.w / 3, list.y + row);
    menu_input::Press(*w.s, 104, 1472);
  }
  w.run.Step("the first game frame", [&] { return w.run.Logged("First game frame"); }, 300);
  if (w.run.Ok()) w.s->MoveTo(700, 400);
  Frame game;
  w.run.Step("both prices", [&] {
    game = w.s->Grab();
    return TextBox(game, RECT{0, 40, 61, 101}).left < 61 && TextBox(game, RECT{0, 104, 61, 165}).left < 61;
  }, 120);
  w.run.Stop();
  const std::string log = w.run.Log();
  ASSERT_TRUE(w.run.Ok()) << w.run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_NE(log.find("front end: started \"Levels\\test64.lnd\""), std::string::npos) << log;
  ASSERT_EQ(game.width, kWidth);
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
