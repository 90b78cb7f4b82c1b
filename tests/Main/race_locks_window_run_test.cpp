// Skirmishes in a real window on an X server (Xvfb), played with real keys:
// the main window offers the unit designer and the research tree only where
// the local race's flags and the mission's lock mask allow them. With race
// flags 0x100 and 0x200 both buttons are gone and neither F1 nor F2 opens
// its dialog (the strip of the main window's right-hand buttons is kept as
// a small picture); lock bit 0x1 set during the game refuses the designer
// to F1 and its button alone, and F2 still opens the research tree.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/kept_image.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace race_locks_window_run_test {

using program_run::Frame;
using window_run::Has;

// The demo's parameters with `flags` added to both races' flags (value 5),
// built into the tree at `root`.
bool WriteRaceFlags(const std::string& root, int flags) {
  const std::vector<std::string> lines = demo_parameters::Lines();
  std::map<std::string, std::map<size_t, std::string>> set;
  for (const char* race : {"North", "South"}) {
    const std::vector<std::string> values = demo_parameters::RecordValues(lines, race);
    if (values.size() < 6) return false;
    set[race][5] = "int " + std::to_string(std::stoi(values[5].substr(6), nullptr, 0) | flags);
  }
  return demo_parameters::BuildInto(root, demo_parameters::WithValues(lines, set));
}

// The main window's top right corner (its right-hand buttons, above the
// minimap) and the middle of the screen, where the dialogs open.
std::vector<uint32_t> Strip(const Frame& f) { return program_run::BoxDownscale(f.bgra, 640, 448, 0, 192, 24, 192, 24); }
double Middle(const Frame& a, const Frame& b) {
  return a.width == 640 && b.width == 640 ? program_run::BoxDifference(a, b, 200, 140, 240, 200) : 0;
}

// The designer's button of the main window (at 552..596 of the top row).
constexpr int kDesignerButtonX = 574, kDesignerButtonY = 11;

struct Shown {
  std::string report;
  double designer = 0, research = 0;  // how much F1, then F2, changed the screen's middle
  Frame strip;
};

// The main window's buttons, then F1 and F2 pressed one after the other. A
// key expected to open its dialog is waited on until the dialog shows, and
// Escape closes it (the dialog pauses the game); one that is not has had
// its frames once the console script answered again, which it would not
// while a dialog held the game.
Shown PressDialogKeys(skirmish_window::Skirmish& game, bool designerOpens, bool researchOpens) {
  Shown shown;
  const auto report = [&] { return game.Ask("ui_report", "ui_report: ", Has("main buttons"), "a report"); };
  shown.report = report();
  shown.strip = game.session->Grab();
  for (const bool designer : {true, false}) {
    double* changed = designer ? &shown.designer : &shown.research;
    game.session->Key(designer ? "F1" : "F2");
    if (designer ? designerOpens : researchOpens) {
      game.run.Step("the dialog", [&] { return (*changed = Middle(shown.strip, game.session->Grab())) > 12; }, 60);
      game.session->Key("Escape");
      game.run.Step("the dialog closed", [&] { return Middle(shown.strip, game.session->Grab()) < 6; }, 60);
    } else {
      report();
      *changed = Middle(shown.strip, game.session->Grab());
    }
  }
  return shown;
}

TEST(RaceLocksWindowRun, RaceFlagsTakeTheDesignerAndTheResearchTreeAway) {
  skirmish_window::Skirmish game("race_locks");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.prepare = [](const std::string& root) { return WriteRaceFlags(root, 0x300); };
  ASSERT_TRUE(game.Start("")) << game.run.Failed() << " not reached\n" << game.run.Log();
  const Shown shown = PressDialogKeys(game, false, false);
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  EXPECT_TRUE(std::regex_search(shown.report, std::regex("main buttons 1037@\\d+ 1041@\\d+ 1042@\\d+ 1050@\\d+, ")))
      << shown.report;
  EXPECT_LT(shown.designer, 6) << "F1 opened the designer";
  EXPECT_LT(shown.research, 6) << "F2 opened the research tree";
  kept_image::ExpectMatchesRect(Strip(shown.strip), 192, 24, "race_locks_strip.png",
                                "tests/Main/golden/race_locks_strip.png", 6.0, 20, true);
}

TEST(RaceLocksWindowRun, TheLockMaskRefusesTheDesignerAlone) {
  skirmish_window::Skirmish game("designer_lock");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(game.Start("120:interfaceoption 1\n")) << game.run.Failed() << " not reached\n" << game.run.Log();
  const Shown shown = PressDialogKeys(game, false, true);
  // The buttons were chosen when the main window opened, before the lock:
  // the designer's button stays, and its press is refused as F1 was.
  game.session->Click(kDesignerButtonX, kDesignerButtonY);
  game.Ask("ui_report", "ui_report: ", Has("main buttons"), "a report after the click");
  const double clicked = Middle(shown.strip, game.session->Grab());
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  EXPECT_TRUE(std::regex_search(shown.report, std::regex("main buttons 1037@\\d+ 1041@\\d+ 1042@\\d+ 1050@\\d+ "
                                                         "2618@552 2617@596, ")))
      << shown.report;
  EXPECT_LT(shown.designer, 6) << "F1 opened the designer";
  EXPECT_LT(clicked, 6) << "the button opened the designer";
  EXPECT_GT(shown.research, 12) << "F2 did not open the research tree";
}

}  // namespace race_locks_window_run_test
