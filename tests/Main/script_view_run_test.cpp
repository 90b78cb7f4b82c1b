// The headless demo with a mission of its own in place of the demo's: it
// drives the view natives (first person, the camera, the panels, marked
// buttons, the announcer, the load page), offers an agent for hire and gives
// experience to a soldier of each race. The mission reports each check as
// one of its goals (state 1 passed, 2 failed), which "devstate" logs. In a
// real window, a click of the real pointer on open ground with the demo's
// tank selected plays the move order's click marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace script_view_run_test {

// The mission: goals 11..17 are its checks, acted on at world ticks 52..78.
const char* const kMission = R"(owner world;
int step;
int picked;
int cx, cy, cz, ch, cp;

function Report(int goal, int ok) {
  owner.SetGoal(goal, "translateDemoGoalHold");
  if (ok) owner.SetGoalState(goal, 1);
  else owner.SetGoalState(goal, 2);
  return 0;
}

state Run {
  int tick = owner.GetWorldTick();
  // The first armed land vehicle of player 0 is selected, for the click.
  if (picked == 0 && tick >= 45) {
    player first = owner.GetPlayer(0);
    picked = 1;
    for (int i = 0; i < first.GetNumberOfUnits(); i += 1) {
      unit v = first.GetUnit(i);
      if (picked == 1 && v.IsVehicle() && v.IsLandUnit() && v.HasWeapon()) {
        v.SetSelected(1);
        picked = 2;
      }
    }
  }
  if (step == 0 && tick >= 52) {
    owner.GetCamera(cx, cy, 0, cz, ch, cp);
    owner.ClearSelection();
    player p = owner.GetPlayer(0);
    unit u = p.GetUnit(0);
    u.SetSelected(1);
    owner.SetFPPMode(1);
    step = 1;
  } else if (step == 1 && tick >= 54) {
    Report(11, owner.IsFPPMode() == 1);
    owner.SetCamera(40, 40, cz, ch, cp);
    step = 2;
  } else if (step == 2 && tick >= 56) {
    Report(12, owner.IsFPPMode() == 0);
    Report(13, owner.IsCommandPanelShown());
    Report(14, owner.IsBuildListShown());
    Report(15, owner.IsObjectPanelShown());
    owner.MarkCommandButton(6, 1);
    owner.MarkInterfaceButton(1, 1);
    owner.EnableAnnouncer(0);
    owner.AddAgentToHire("DemoSpy", "");
    step = 3;
  } else if (step == 3 && tick >= 72) {
    unit north = owner.GetPlayer(0).CreateObject("SoldierN", 30, 30, 0, 0);
    unit south = owner.GetPlayer(1).CreateObject("SoldierS", 34, 30, 0, 0);
    north.AddExperiencePoints(350);
    south.AddExperiencePoints(350);
    Report(16, north.GetExperienceLevel() == 2);
    Report(17, south.GetExperienceLevel() == 1);
    step = 4;
  } else if (step == 4 && tick >= 78) {
    owner.ShowLoadGameDialog();
    step = 5;
  }
  return 1;
}
)";

// "goals [11:1+,12:2+]" of a devstate line as goal -> state.
std::map<int, int> Goals(const std::string& line) {
  std::map<int, int> goals;
  const std::regex one(R"((\d+):(\d+)[+-])");
  const size_t open = line.find("goals ["), close = line.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return goals;
  const std::string list = line.substr(open, close - open);
  for (std::sregex_iterator i(list.begin(), list.end(), one), end; i != end; ++i)
    goals[std::stoi((*i)[1].str())] = std::stoi((*i)[2].str());
  return goals;
}

std::string LastLineWith(const std::string& log, const std::string& text) {
  const size_t at = log.rfind(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

TEST(ScriptViewRun, TheMissionsViewNativesAgentOfferAndRaceExperienceReachTheProgram) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Missions" / "DemoSkirmishTimed.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/script_view_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  const std::string source = root + "/mission.zs";
  std::ofstream(source) << kMission;
  std::string out;
  ASSERT_EQ(0, ztest::RunCommand("'" + ztest::ToolPath("zsc") + "' '" + source + "' -o '" + root +
                                     "/data/Scripts/Missions/DemoSkirmishTimed.zco'",
                                 &out))
      << out;
  // The load page holds the game, so the last picture and the quit run in
  // the tick that opens it.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:view_hardwarecursor 0\n60:ui_report\n66:screenshot\n"
      << "76:devstate\n78:screenshot\n78:quit\n";
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load"})
    EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;

  // The demo's hire offers name no talking head: no briefing plays and
  // none holds the game's later notices up.
  EXPECT_NE(LastLineWith(log, "ui_report: "), "") << log;
  EXPECT_EQ(LastLineWith(log, "ui_report: ").find(", briefing "), std::string::npos) << log;

  std::map<int, int> goals = Goals(LastLineWith(log, "devstate: "));
  const std::map<int, int> expected = {
      {11, 1},  // first person with one selected unit
      {12, 1},  // SetCamera ends it
      {13, 1},  // the command panel stands for the selection
      {14, 1},  // the build panel stands
      {15, 2},  // no list of a building is open
      {16, 1},  // 350 points: level 2 of the North's table (0, 100, 300, 700)
      {17, 1},  // level 1 of the South's (0, 150, 400)
  };
  for (const auto& [goal, state] : expected) EXPECT_EQ(goals[goal], state) << "goal " << goal << "\n" << log;

  // The message list and the goals button marked.
  const program_run::Frame notice = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(notice.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(notice.bgra, notice.width, 0, 0, 640, 480, 96, 96), 96,
                            "agent_notice.png", "tests/Main/golden/agent_notice.png", 6.0, 30, true);
  // The load page the mission opened.
  const program_run::Frame load = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(load.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(load.bgra, load.width, 0, 0, 640, 480, 96, 96), 96,
                            "load_page.png", "tests/Main/golden/load_page.png", 6.0, 30, true);
}

// The benchmark demo's mission selects its tank at world tick 45; open
// ground lies at (330, 240) of the 640 x 480 window. A click there orders
// the move, and the move order's click marker (61) plays at the pointer.
TEST(ScriptViewRun, AClickOnOpenGroundPlaysTheMoveOrdersClickMarker) {
  demo_window::Demo demo("script_view_click_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string cursor;
  if (demo.Start() && demo.TankSelected()) {
    demo.session->Click(330, 240);
    cursor = demo.CursorAt(330, 240, window_run::Has(" click marker 61"), "the click marker", 60);
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(cursor.find("order 6 at (330, 240), object class 0x0 of player -1, click marker 61"), std::string::npos)
      << cursor;
}

}  // namespace script_view_run_test
