// Statistics reports from a template: fields, value maps, sections, player
// order and team grouping.
#include <gtest/gtest.h>

#include <string>

#include "game/saves/game_statistics.h"
#include "game/saves/statistics_report.h"

namespace statistics_report_test {

CPlayerStatistics Player(const char16_t* name, int32_t team, int32_t user, int32_t victory) {
  CPlayerStatistics p;
  p.strName = name;
  p.nTeam = team;
  p.bUserPlayer = user;
  p.bVictory = victory;
  return p;
}

// Ann (team 2, user, lost, local), Bob (no team, computer, won), Cy (team 1,
// user, won, online name "cy").
CGameStatistics Record() {
  CGameStatistics r;
  r.arrSettingValues = {3, 7};
  r.arrPlayers = {Player(u"Ann", 2, 1, 0), Player(u"Bob", 0, 0, 1), Player(u"Cy", 1, 1, 1)};
  r.arrPlayers[0].bLocalPlayer = 1;
  r.arrPlayers[0].nRace = 1;
  r.arrPlayers[2].strOnlineName = u"cy";
  r.arrPlayers[1].arrCounters[1] = 4;    // created units
  r.arrPlayers[1].arrCounters[22 + 2] = 3;  // units of slot 2 destroyed
  r.arrPlayers[1].nKilledUnits = 3;
  return r;
}

std::string Expand(const CGameStatistics& r, const std::string& tmpl) {
  std::string out;
  EXPECT_TRUE(ExpandStatisticsTemplateText(r, tmpl, &out)) << tmpl;
  return out;
}

TEST(StatisticsReport, FieldsMapsAndBrackets) {
  const CGameStatistics r = Record();
  struct Case {
    const char* tmpl;
    const char* expected;
  } cases[] = {
      {"<player>%PlayerName%:%Victory(1=Won|0=Lost)%;</player>", "Ann:Lost;Bob:Won;Cy:Won;"},
      {"<player>%RaceNumber(1=A|B)%</player>", "ABB"},
      {"<player>%Victory(1=%PlayerName%)%,</player>", "0,Bob,Cy,"},
      {"<player>[<%PlayerZNName%>]</player>", "[][][<cy>]"},
      {"100%% %broken<player></player>", "100% broken"},
      {"<player>%CreatedUnits% %KilledUnits2% %KilledUnits% %EnemyMask%|</player>",
       "0 0 0 00000000|4 3 3 00000000|0 0 0 00000000|"},
      {"%GameScriptSettings1%.%GameScriptSettings3%.%GameScriptSettingsCnt%<player></player>", "7..2"},
      {"%NumberOfPlayers% %NumberOfTeams% %SizeOfTeam0% %MaxTeamSize% %MinTeamSize%<player></player>", "3 2 1 1 1"},
      {"%NoAIStatistics%%NumberOfPlayers%<player>%PlayerName%</player>", "3AnnCy"},
      {"%Unknown%x%Unclosed(1=a%<player></player>", "xUnclosed(1=a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(r, c.tmpl), c.expected) << c.tmpl;
  EXPECT_EQ(MapStatisticsValue("7", "1=won|0=lost|unknown"), "unknown");
  EXPECT_EQ(MapStatisticsValue("7", "1=won"), "7");
}

TEST(StatisticsReport, OrderAndTeamSections) {
  const CGameStatistics r = Record();
  const std::string sections =
      "<team_header>[T%CurrentTeamNumber%:</team_header><team_footer>]</team_footer>"
      "<notteam_header>{</notteam_header><notteam_footer>}</notteam_footer>";
  // Teams first: each team framed by its sections, players without a team last.
  EXPECT_EQ(Expand(r, sections + "%SortByTeams%%SortByVictory%<player>%PlayerName%</player>"),
            "[T1:Cy][T2:Ann]{Bob}");
  // Winners first: no team sections.
  EXPECT_EQ(Expand(r, sections + "%SortByVictory%%SortByTeams%<player>%PlayerName%</player>"), "CyBobAnn");
  EXPECT_EQ(Expand(r, "%SortByUserPlayers%<player>%PlayerName%</player>"), "AnnCyBob");
  // A reversed pair counts as missing: its tags stay in the text.
  EXPECT_EQ(Expand(r, "</team_header>x<team_header><player>.</player>"), "</team_header>x<team_header>...");
}

TEST(StatisticsReport, RefusedTemplatesWriteNothing) {
  CGameStatistics r = Record();
  std::string out = "old";
  for (const char* tmpl : {"no sections", "<player>only the start", "</player>reversed<player>"}) {
    EXPECT_FALSE(ExpandStatisticsTemplateText(r, tmpl, &out)) << tmpl;
    EXPECT_TRUE(out.empty());
  }
  r.arrPlayers[0].bLocalPlayer = 0;  // no local player
  EXPECT_FALSE(ExpandStatisticsTemplateText(r, "<player></player>", &out));
  EXPECT_EQ(ExpandStatisticsTemplate(Record(), "<player></player>", nullptr), 0);
}

}  // namespace statistics_report_test
