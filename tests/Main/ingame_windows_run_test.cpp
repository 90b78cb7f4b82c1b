// The demo's resident in-game windows in a real window, driven by the real
// pointer and keyboard: the main window over the level with its resource
// displays side by side, the chat input line opened with Enter running what
// was typed into it, the picture-in-picture window switched on from its
// button, the minimap with its fog noise, the chat history (F10, closed by
// Escape) and the game menu from the main window's Menu button. The main
// window's strip and the menu are kept as small pictures. A peer's chat line
// in the history comes from a second copy: NetChatRun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace ingame_windows_run_test {

using program_run::Frame;

TEST(IngameWindowsRun, MainWindowPictureInPictureChatAndGameMenu) {
  demo_window::Demo demo("windows_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  demo.messages = true;
  std::vector<std::string> reports;
  Frame main, menu;
  auto report = [&](const std::function<bool(const std::string&)>& ok, const char* what) {
    const std::string line = demo.Ask("ui_report", "ui_report: ", ok, what);
    reports.push_back(line.substr(std::min(line.size(), sizeof("ui_report: ") - 1)));
    return line;
  };
  if (demo.Start()) {
    xsession::Session& s = *demo.session;
    s.MoveTo(320, 300);
    report(window_run::Has("message rows"), "the main window's report");
    // Enter opens the chat input line; what is typed there runs as a
    // console line in a single-player game (here: script line 2), and Enter
    // closes it.
    s.Key("Return");
    report(window_run::Has("chat input open"), "the chat input line");
    menu_input::Type(s, "msg_line2 Typed on the chat line");
    // The typed text reaches the line at the end of an input pass: the line
    // is asked for once more before Enter.
    report(window_run::Has("chat input open"), "the chat input line with its text");
    reports.pop_back();
    s.Key("Return");
    report([](const std::string& line) {
      return line.find("chat input open") == std::string::npos && line.find("line 2 \"") != std::string::npos;
    }, "the typed line run");
    // The main window's picture-in-picture button, found in its report (its
    // left edge, the buttons' pitch).
    std::smatch m;
    if (demo.run.Ok() && std::regex_search(reports[0], m, std::regex(" 1042@(\\d+) 1050@(\\d+) ")))
      s.Click(std::stoi(m[2]) + (std::stoi(m[2]) - std::stoi(m[1])) / 2 - 2, 11);
    else
      demo.run.Fail("the picture-in-picture button in the report");
    s.MoveTo(320, 300);
    report(window_run::Has("picture-in-picture shown"), "the picture-in-picture window");
    main = s.Grab();
    // F10 opens the chat history, Escape closes it.
    s.Key("F10");
    report(window_run::Has("chat dialog lines"), "the chat history");
    s.Key("Escape");
    report(window_run::HasNot("chat dialog"), "the chat history closed");
    reports.pop_back();
    // The Menu button opens the game menu. It holds the game and the
    // console script with it: the menu is read from the screen, its seven
    // captions in the kept picture.
    if (demo.run.Ok()) s.Click(20, 11);
    demo.run.Step("the game menu", [&] {
      menu = s.Grab();
      return program_run::CountBright(menu, 270, 250, 100, 12) > 20 &&
             program_run::BoxDifference(menu, main, 200, 120, 240, 240) > 20;
    }, 120);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  ASSERT_EQ(reports.size(), 5u) << log;

  // Without a replay camera and alliances in a single-player game, Menu, Goals, Cash and the
  // picture-in-picture button close up from the left at one pitch; no
  // research runs in the demo.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(reports[0], m,
                                std::regex("main buttons 1037@(\\d+) 1041@(\\d+) 1042@(\\d+) 1050@(\\d+) ")))
      << reports[0];
  const int pitch = std::stoi(m[2]) - std::stoi(m[1]);
  EXPECT_GT(pitch, 0) << reports[0];
  EXPECT_EQ(std::stoi(m[3]) - std::stoi(m[2]), pitch) << reports[0];
  EXPECT_EQ(std::stoi(m[4]) - std::stoi(m[3]), pitch) << reports[0];
  EXPECT_NE(reports[0].find("research icons 0"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("picture-in-picture off"), std::string::npos) << reports[0];
  // The resource displays sit side by side, each as wide as its text.
  ASSERT_TRUE(std::regex_search(reports[0], m,
                                std::regex("resources \"[^\"]+\"@(\\d+)-(\\d+) \"[^\"]+\"@(\\d+)-(\\d+) "
                                           "\"[^\"]+\"@(\\d+)-(\\d+)")))
      << reports[0];
  for (int i = 1; i + 2 < 7; i += 2) EXPECT_LT(std::stoi(m[i + 1]), std::stoi(m[i + 2])) << reports[0];
  EXPECT_EQ(reports[0].find("chat input open"), std::string::npos) << reports[0];
  // Enter opened the chat line; typed text and Enter ran it and closed it.
  EXPECT_NE(reports[1].find("chat input open"), std::string::npos) << reports[1];
  EXPECT_EQ(reports[2].find("chat input open"), std::string::npos) << reports[2];
  EXPECT_NE(reports[2].find("line 2 \"Typed on the chat line\""), std::string::npos) << reports[2];
  reports.erase(reports.begin() + 1, reports.begin() + 3);
  // The main window's button switched the picture-in-picture window on.
  EXPECT_NE(reports[1].find("minimap open with fog noise, picture-in-picture shown"), std::string::npos)
      << reports[1];
  // The demo mission's standing map sign (from tick 60) shows on the map
  // (whether the map drew it before the first report is the machine's pace).
  EXPECT_NE(reports[0].find("map signs 1 (drawn "), std::string::npos) << reports[0];
  EXPECT_TRUE(std::regex_search(reports[1], std::regex("map signs 1 \\(drawn [1-9]"))) << reports[1];
  // The history opened and closed.
  EXPECT_NE(reports[2].find("chat dialog lines "), std::string::npos) << reports[2];
  EXPECT_EQ(reports[3].find("chat dialog"), std::string::npos) << reports[3];

  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(main, "windows_main_frame.png");
    window_run::Save(menu, "windows_menu_frame.png");
  }
  // The top quarter's right part (the main window's right buttons and
  // resources, the picture-in-picture window, the minimap) and the menu's
  // middle square, each averaged to 64 x 64. The message rows on the left
  // fade on the real-time clock, so they are checked through the reports.
  kept_image::ExpectMatches(program_run::BoxDownscale(main.bgra, main.width, 384, 0, 256, 160, 64, 64), 64,
                            "main_window.png", "tests/Main/golden/main_window.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(menu.bgra, menu.width, 200, 120, 240, 240, 64, 64), 64,
                            "game_menu.png", "tests/Main/golden/game_menu.png", 4.0, 25, true);
}

}  // namespace ingame_windows_run_test
