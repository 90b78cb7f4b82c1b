// The headless demo's resident in-game windows: the main window over the
// level with its resource displays side by side, the chat input line opened
// with Enter running what was typed into it, the picture-in-picture window
// switched on from its button, the minimap with its fog noise, a peer's
// chat line with markup that the chat history shows as typed, and the game
// menu from the main window's Menu button. The main window's strip and the menu are kept as small pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ingame_windows_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

std::vector<std::string> Reports(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find("ui_report: "); at != std::string::npos) out.push_back(line.substr(at + 11));
  return out;
}

TEST(IngameWindowsRun, MainWindowPictureInPictureChatAndGameMenu) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/windows_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 150"));
  // The menu pauses the game: its click, picture, report and the quit run
  // in one tick. The Menu button sits at (20, 11).
  // Enter opens the chat input line; what is typed there runs as a console
  // line in a single-player game (here: script line 2).
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "40:ui_chat Peer <b>hi</b> <0xFFFF0000>red\n"
                                                                "41:ui_report\n"
                                                                "45:ic_key 28 13\n"
                                                                "45:ui_report\n"
                                                                "46:ic_type msg_line2 Typed on the chat line\n"
                                                                "48:ic_key 28 13\n"
                                                                "49:ui_report\n"
                                                                "60:dlg_command 109 1050\n"
                                                                "90:screenshot\n"
                                                                "90:ui_report\n"
                                                                "95:ui_chatdialog\n"
                                                                "95:ui_report\n"
                                                                "100:ui_chatdialog\n"
                                                                "110:ic_click 20 11\n"
                                                                "110:screenshot\n"
                                                                "110:ui_report\n"
                                                                "110:quit\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  std::vector<std::string> reports = Reports(log);
  ASSERT_EQ(reports.size(), 6u) << log;

  // The peer's line is a message row. Without a replay camera and
  // alliances in a single-player game, Menu, Goals, Cash and the
  // picture-in-picture button close up from the left at one pitch; no
  // research runs in the demo.
  EXPECT_EQ(reports[0].find("message rows 0"), std::string::npos) << reports[0];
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
  // The demo mission's standing map sign (from tick 60) shows on the map.
  EXPECT_NE(reports[0].find("map signs 1 (drawn 0,"), std::string::npos) << reports[0];
  EXPECT_TRUE(std::regex_search(reports[1], std::regex("map signs 1 \\(drawn [1-9]"))) << reports[1];
  // The history lists the line as the peer typed it.
  EXPECT_NE(reports[2].find("chat dialog lines 1, last \"Peer: <b>hi</b> <0xFFFF0000>red\""), std::string::npos)
      << reports[2];
  EXPECT_NE(reports[3].find("game menu with \"Save game\" \"Save replay\" \"Load game\" \"Restart\" \"Settings\" "
                            "\"Leave the game\" \"Back to the game\""),
            std::string::npos)
      << reports[3];
  EXPECT_EQ(reports[3].find("chat dialog"), std::string::npos) << reports[3];

  const Frame main = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame menu = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(main.width, 640u) << out;
  ASSERT_EQ(menu.width, 640u) << out;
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
