// The headless demo's end-of-game report: the game ends with a victory, the
// report from the data tree's template lists every reported player with the
// counters the statistics line shows (the players' own counters, the winner's
// destroyed ones included), and the record read back from its trailer block
// gives the same report; the economy line's units are those the players
// built.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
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

// A player's counters: built, lost and destroyed (buildings, units,
// infantry) and the harvested total.
struct Counters {
  int value[10] = {};
  bool operator==(const Counters& o) const { return std::equal(value, value + 10, o.value); }
};

std::string Show(const Counters& c) {
  std::string s;
  for (int v : c.value) s += std::to_string(v) + " ";
  return s;
}

// "player N built B buildings U units I infantry, lost a/b/c, destroyed
// x/y/z, harvested H;" for each player the statistics line counted.
std::map<int, Counters> StatisticsLine(const std::string& line) {
  static const std::regex entry(
      R"( player (\d+) built (\d+) buildings (\d+) units (\d+) infantry, lost (\d+)/(\d+)/(\d+), )"
      R"(destroyed (\d+)/(\d+)/(\d+), harvested (\d+);)");
  std::map<int, Counters> players;
  for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it) {
    Counters& c = players[std::stoi((*it)[1])];
    for (int n = 0; n < 10; ++n) c.value[n] = std::stoi((*it)[n + 2]);
  }
  return players;
}

// The report's player lines, with the three harvested kinds summed.
std::map<int, Counters> ReportLines(const std::string& out) {
  static const std::regex entry(
      R"(report: player (\d+) \([^)]*\) (won|lost): built (\d+) buildings, (\d+) units, (\d+) infantry; )"
      R"(lost (\d+) buildings, (\d+) units, (\d+) infantry; destroyed (\d+) buildings, (\d+) units, (\d+) infantry; )"
      R"(harvested (\d+)/(\d+)/(\d+))");
  std::map<int, Counters> players;
  std::istringstream in(out);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, m, entry)) continue;
    Counters& c = players[std::stoi(m[1])];
    for (int n = 0; n < 9; ++n) c.value[n] = std::stoi(m[n + 3]);
    c.value[9] = std::stoi(m[12]) + std::stoi(m[13]) + std::stoi(m[14]);
  }
  return players;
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
  // The winner first; every player's counters are those of the statistics
  // line, and a player the line leaves out has built, lost and destroyed
  // nothing.
  const std::string winner = Line(out, "report: player 0 ");
  ASSERT_FALSE(winner.empty()) << out;
  EXPECT_NE(std::string::npos, winner.find(" won: built ")) << winner;
  const std::string stats = Line(out, "statistics: ");
  const std::map<int, Counters> counted = StatisticsLine(stats);
  const std::map<int, Counters> reported = ReportLines(out);
  ASSERT_EQ(4u, reported.size()) << out;
  ASSERT_EQ(1u, counted.count(0)) << stats;
  int lost = 0, destroyed = 0;
  for (const auto& [player, counters] : counted) {
    ASSERT_EQ(1u, reported.count(player)) << "player " << player << "\n" << out;
    EXPECT_EQ(counters, reported.at(player))
        << "player " << player << ": line " << Show(counters) << "report " << Show(reported.at(player));
    lost += counters.value[3] + counters.value[4] + counters.value[5];
    destroyed += counters.value[6] + counters.value[7] + counters.value[8];
  }
  for (const auto& [player, counters] : reported)
    if (!counted.count(player)) {
      EXPECT_EQ(Counters(), counters) << "player " << player << ": " << Show(counters);
    }
  // The game's fighting shows in both: something was lost and destroyed;
  // the winner harvested with the mine and refinery the benchmark's script
  // gave it.
  EXPECT_GT(lost, 0) << stats;
  EXPECT_GT(destroyed, 0) << stats;
  EXPECT_GT(counted.at(0).value[9], 0) << stats;
  for (const char* loser : {"report: player 1 ", "report: player 2 ", "report: player 3 "})
    EXPECT_NE(std::string::npos, Line(out, loser).find(" lost: built ")) << loser << "\n" << out;
  // The economy line holds the players with objects and the units their
  // buildings produced, as many as the statistics line says they built.
  const std::string economy = Line(out, "economy: ");
  int built = 0;
  for (const auto& [player, counters] : counted) built += counters.value[1];
  for (int player = 0; player < 2; ++player)
    EXPECT_NE(std::string::npos, economy.find(" player " + std::to_string(player) + " resources ")) << economy;
  std::smatch total;
  ASSERT_TRUE(std::regex_search(economy, total, std::regex(R"(; (\d+) units produced$)"))) << economy;
  EXPECT_EQ(built, std::stoi(total[1])) << economy << "\n" << stats;
  EXPECT_NE("", Line(out, "report: the same 5 lines from the trailer block of ")) << out;
  EXPECT_EQ(0u, Line(out, "supply: ").rfind("supply: ", 0)) << out;
}
