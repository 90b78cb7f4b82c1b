// The headless demo with a mission of its own: the first player gets 1,000
// crystal and the spy with a contract just above the warning time. When its time runs out
// the spy's briefing plays over the game view with its talking head; Escape
// skips it, and the question whether to prolong the contract follows with
// the price; Yes pays it from the crystal stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace agent_briefing_run_test {

// The contract warning comes at 1800 ticks left: 30 ticks after tick 50.
const char* const kMission = R"(owner world;
int made;

state Run {
  if (made == 0 && owner.GetWorldTick() >= 50) {
    player first = owner.GetPlayer(0);
    first.AddResource(0, 1000);
    first.CreateAgent("DemoSpy", "", 30, 32, 0, 0, 1830);
    made = 1;
  }
  return 1;
}
)";

std::string LastLineWith(const std::string& log, const std::string& text) {
  const size_t at = log.rfind(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

int Crystal(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("resources \"Crystal (\\d+)\"")) ? std::stoi(m[1]) : -1;
}

TEST(AgentBriefingRun, TheEndingContractPlaysTheSpysBriefingThenAsksToProlongIt) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Missions" / "DemoSkirmishTimed.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/agent_briefing_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  const std::string source = root + "/mission.zs";
  std::ofstream(source) << kMission;
  std::string out;
  ASSERT_EQ(0, ztest::RunCommand("'" + ztest::ToolPath("zsc") + "' '" + source + "' -o '" + root +
                                     "/data/Scripts/Missions/DemoSkirmishTimed.zco'",
                                 &out))
      << out;
  // Escape (key 1) skips the briefing; the question's Yes is its left button.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:view_hardwarecursor 0\n70:ui_report\n90:ui_report\n92:screenshot\n96:ic_key 1 27\n"
      << "110:ui_report\n112:screenshot\n116:ic_click 280 205\n140:ui_report\n142:quit\n";
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load"})
    EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
  // The local race names its marker effects: the seven inside markers, the
  // teleporter's load and the five kinds of the marker flags.
  EXPECT_NE(log.find("markers: 13 marker effects of race"), std::string::npos) << log;

  std::vector<std::string> reports;
  for (size_t at = log.find("ui_report: "); at != std::string::npos; at = log.find("ui_report: ", at + 1))
    reports.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(reports.size(), 4u) << log;
  // Before the warning nothing shows; then one of the spy's three lines.
  EXPECT_EQ(reports[0].find(", briefing "), std::string::npos) << reports[0];
  const std::regex line(", briefing \"(My contract runs out soon\\.|Time is nearly up, commander\\.|"
                        "Soon my work here is done\\.)\"");
  EXPECT_TRUE(std::regex_search(reports[1], line)) << reports[1];
  EXPECT_EQ(reports[1].find(", question "), std::string::npos) << "the question waits for the briefing";
  // Skipped, the briefing gives way to the question with the spy's price.
  EXPECT_EQ(reports[2].find(", briefing "), std::string::npos) << reports[2];
  EXPECT_TRUE(std::regex_search(reports[2], std::regex(", question \"The contract of Spy runs out soon\\. "
                                                       "Prolong it for \\d+ crystal\\?\"")))
      << reports[2];
  EXPECT_EQ(reports[3].find(", question "), std::string::npos) << reports[3];
  // Yes paid the price from the crystal stores.
  std::smatch price;
  ASSERT_TRUE(std::regex_search(reports[2], price, std::regex("for (\\d+) crystal")));
  EXPECT_EQ(Crystal(reports[3]), Crystal(reports[2]) - std::stoi(price[1])) << reports[2] << "\n" << reports[3];

  const program_run::Frame briefing = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame question = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(briefing.width, 640u) << out;
  ASSERT_EQ(question.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(briefing.bgra, 640, 0, 0, 640, 480, 96, 96), 96,
                            "agent_briefing.png", "tests/Main/golden/agent_briefing.png", 6.0, 30, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(question.bgra, 640, 40, 0, 480, 480, 96, 96), 96,
                            "agent_prolong.png", "tests/Main/golden/agent_prolong.png", 6.0, 20, true);
}

}  // namespace agent_briefing_run_test
