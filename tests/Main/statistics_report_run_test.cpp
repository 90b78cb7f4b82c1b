// The headless demo's end-of-game report: the game ends with a victory, the
// report from the data tree's template lists every reported player with the
// counters the statistics line shows, and the record read back from its
// trailer block gives the same report.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace statistics_report_run_test {

std::string Line(const std::string& out, const std::string& start) {
  const size_t at = out.find("\n" + start);
  if (at == std::string::npos) return "";
  const size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace statistics_report_run_test

using namespace statistics_report_run_test;

TEST(StatisticsReportRun, DemoPrintsTheReportFromItsTemplateAndFromTheTrailer) {
  const std::string demo = program_run::DemoFolder().string();
  if (!ztest::ReadFile(demo + "/Statistics/Report.txt").size()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/report_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo + " --quit-tick 300"));
  std::string out;
  const int status = program_run::RunProgram(
      root, "-renderer 160,120,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'", &out, 300);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ(0u, Line(out, "game: ").rfind("game: ended, won by player 0, lost by player 1 2 3", 0)) << out;
  EXPECT_EQ(0u, Line(out, "report: ").rfind("report: Four Corners, ", 0)) << out;
  // The winner first; its counters are those of the statistics line.
  const std::string winner = Line(out, "report: player 0 ");
  ASSERT_FALSE(winner.empty()) << out;
  EXPECT_NE(std::string::npos, winner.find(" won: built ")) << winner;
  const std::string stats = Line(out, "statistics: ");
  const size_t built = stats.find("player 0 built ");
  ASSERT_NE(std::string::npos, built) << stats;
  const std::string buildings = stats.substr(built + 15, stats.find(' ', built + 15) - built - 15);
  EXPECT_NE(std::string::npos, winner.find("built " + buildings + " buildings")) << winner << "\n" << stats;
  for (const char* loser : {"report: player 1 ", "report: player 2 ", "report: player 3 "})
    EXPECT_NE(std::string::npos, Line(out, loser).find(" lost: built ")) << loser << "\n" << out;
  EXPECT_NE("", Line(out, "report: the same 5 lines from the trailer block of ")) << out;
  EXPECT_EQ(0u, Line(out, "supply: ").rfind("supply: ", 0)) << out;
}
