// The demo in a real window with a mission of its own, driven by the real
// keyboard and pointer: the first player gets 1,000
// crystal and the spy with a contract just above the warning time. When its time runs out
// the spy's briefing plays over the game view with its talking head; Escape
// skips it, and the question whether to prolong the contract follows with
// the price; Yes pays it from the crystal stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace agent_briefing_run_test {

// The contract warning comes at 1800 ticks left: 300 ticks (ten game
// seconds) after tick 50, which leaves the test time to see the game
// without it first.
const char* const kMission = R"(owner world;
int made;

state Run {
  if (made == 0 && owner.GetWorldTick() >= 50) {
    player first = owner.GetPlayer(0);
    first.AddResource(0, 1000);
    first.CreateAgent("DemoSpy", "", 30, 32, 0, 0, 2100);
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
  demo_window::Demo demo("agent_briefing_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  demo.messages = true;
  ASSERT_TRUE(demo.MissionSource(kMission));
  std::vector<std::string> reports;
  program_run::Frame briefing, question;
  auto report = [&](const std::function<bool(const std::string&)>& ok, const char* what) {
    reports.push_back(demo.Ask("ui_report", "ui_report: ", ok, what, 240));
  };
  if (demo.Start()) {
    demo.session->MoveTo(420, 110);
    report(window_run::Has("ui_report: "), "the game before the warning");
    report(window_run::Has(", briefing \""), "the spy's briefing");
    briefing = demo.session->Grab();
    // Escape skips the briefing; the question's Yes is its left button.
    if (demo.run.Ok()) demo.session->Key("Escape");
    report(window_run::Has(", question \""), "the question");
    question = demo.session->Grab();
    if (demo.run.Ok()) demo.session->Click(280, 205);
    demo.session->MoveTo(420, 110);
    report(window_run::HasNot(", question "), "the question answered");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // The local race names its marker effects: the seven inside markers, the
  // teleporter's load, the five kinds of the marker flags and the sixteen
  // side markers of other players' units and soldiers.
  EXPECT_NE(log.find("markers: 29 marker effects of race"), std::string::npos) << log;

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

  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(briefing, "agent_briefing_frame.png");
    window_run::Save(question, "agent_prolong_frame.png");
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(briefing.bgra, 640, 0, 0, 640, 480, 96, 96), 96,
                            "agent_briefing.png", "tests/Main/golden/agent_briefing.png", 6.0, 30, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(question.bgra, 640, 40, 0, 480, 480, 96, 96), 96,
                            "agent_prolong.png", "tests/Main/golden/agent_prolong.png", 6.0, 20, true);
}

}  // namespace agent_briefing_run_test
