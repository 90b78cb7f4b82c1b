// The computer players build the delivery stations and their exit bays and
// transform a chrysalis: a skirmish of the demo started headless from the
// menus by the front end's console lines, the local player (slot 1) left
// idle and watched from the world's side, two computer players (the North
// in slot 2, the South in slot 3) fast-forwarded. At world tick 3000 the
// South is given a chrysalis beside its base. The probe's "ai_bases" line
// every 500 world ticks shows what each base builder keeps per building AI
// type and what stands: each race raises a station (its harvesters' second
// refinery) with a bay in its socket, whose vehicles drive out through the
// bay; the South turns the chrysalis into a spire; and the kinds the bases
// had before stay in their plans and stand beside the station (the North's
// hall, the South's garage, both races' socket towers).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/world_tick_game.h"

namespace ai_kinds_run_test {

using world_tick_game::At;

constexpr int kTicks = 12000;
constexpr int kChrysalisTick = 3000;

// One player's part of an "ai_bases" line ("" when the line has none).
std::string PlayerPart(const std::string& line, int player) {
  const std::string label = "player " + std::to_string(player) + " types";
  const size_t at = line.find(label);
  if (at == std::string::npos) return "";
  return line.substr(at, line.find(" | ", at) - at);
}

// The part of a player's text after `section` ("; buildings", "; plugged")
// up to the next section.
std::string Section(const std::string& part, const std::string& section) {
  const size_t at = part.find(section);
  if (at == std::string::npos) return "";
  const size_t end = part.find("; ", at + 2);
  return part.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A game on a fresh data tree, headless: the profile name, the main menu's
// Skirmish, a computer player for slot 3, Start game; at world ticks the
// watch from the world's side, fast-forward bursts, the chrysalis, the
// state lines, the game's end. The debug log.
std::string PlayGame(const std::string& root) {
  EXPECT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "2:devcommands\n20:fe_text 1241 Tester!\n25:fe_press 1001\n28:fe_select 2002 2\n30:fe_press 1472\n"
      << At(1, 10, "localplayer 0") << At(1, 20, "fastforward 100", 100, kTicks / 100)
      << At(1, 500, "ai_bases", 500, kTicks / 500) << At(1, kChrysalisTick, "localplayer 3")
      << At(1, kChrysalisTick, "createobject ChrysalisS 208 208 0 0") << At(1, kChrysalisTick + 1, "localplayer 0")
      << At(1, kTicks + 10, "fe_leave") << At(1, kTicks + 10, "quit");
  std::string out;
  EXPECT_EQ(program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 600), 0) << out;
  return program_run::ReadDebugLog(root);
}

// What one game showed.
struct Shown {
  bool plansKept = true;      // every line: the kinds' templates per type
  std::string plansLine;      // the first line that missed them
  bool northStation = false;  // a bay on a station beside the hall and a socket tower
  bool southStation = false;  // the same beside the garage
  bool spire = false;         // the chrysalis became a spire
  bool chrysalisGiven = false;
  int lines = 0;
};

Shown Read(const std::string& log) {
  Shown s;
  for (const std::string& line : program_run::LinesWith(log, "ai_bases: ")) {
    ++s.lines;
    const std::string north = PlayerPart(line, 2), south = PlayerPart(line, 3);
    const std::string nt = north.substr(0, north.find("; buildings")), st = south.substr(0, south.find("; buildings"));
    // The base plans: the station a landing zone (type 20), the bay a units
    // exit (28), the hall, the garage and the socket towers where they were.
    const bool plans = Has(nt, " 1 PlugTowerN,") && Has(nt, " 20 StationN,") && Has(nt, " 23 HallN,") &&
                       Has(nt, " 28 ExitBayN,") && Has(st, " 1 PlugTowerS,") && Has(st, " 20 StationS,") &&
                       Has(st, " 23 GarageS,") && Has(st, " 24 HallS,") && Has(st, " 28 ExitBayS,") &&
                       !Has(nt + st, "Chrysalis") && !Has(nt + st, "Spire");
    if (!plans && s.plansKept) s.plansLine = line;
    s.plansKept = s.plansKept && plans;
    const std::string nb = Section(north, "; buildings"), np = Section(north, "; plugged");
    const std::string sb = Section(south, "; buildings"), sp = Section(south, "; plugged");
    s.northStation = s.northStation || (Has(np, " ExitBayN on StationN,") && Has(nb, " HallN ") && Has(nb, " PlugTowerN "));
    s.southStation = s.southStation || (Has(sp, " ExitBayS on StationS,") && Has(sb, " GarageS ") && Has(sb, " PlugTowerS "));
    s.chrysalisGiven = s.chrysalisGiven || Has(sb, " ChrysalisS ");
    s.spire = s.spire || (s.chrysalisGiven && Has(sb, " SpireS ") && !Has(sb, " ChrysalisS "));
  }
  return s;
}

// Which kinds stand when, and whether the South's station is up before the
// North wins, follow the game's random streams (a new game identifier seeds
// them): up to three games, until one shows all.
TEST(AIKindsRun, ComputerPlayersRaiseStationsWithBaysAndTurnAChrysalisIntoASpireBesideTheirKinds) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  Shown shown;
  std::string log;
  int games = 0;
  for (int game = 1; game <= 3; ++game) {
    ++games;
    log = PlayGame(ztest::TempDir() + "/ai_kinds" + std::to_string(game));
    program_run::ExpectNoErrorLines(log);
    EXPECT_EQ(std::string::npos, log.find("atworldtick: missed"));
    shown = Read(log);
    ASSERT_EQ(shown.lines, kTicks / 500) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    // The plans hold in every game.
    EXPECT_TRUE(shown.plansKept) << shown.plansLine;
    if (shown.northStation && shown.southStation && shown.spire) break;
  }
  std::printf("games played: %d\n", games);
  const std::vector<std::string> states = program_run::LinesWith(log, "ai_bases: ");
  const std::string last = states.empty() ? std::string() : states.back();
  EXPECT_TRUE(shown.northStation) << last;
  EXPECT_TRUE(shown.southStation) << last;
  EXPECT_TRUE(shown.chrysalisGiven) << last;
  EXPECT_TRUE(shown.spire) << last;
  // The stations' vehicles came out through their bays' doors.
  int north = 0, south = 0;
  for (const std::string& line : program_run::LinesWith(log, "production: design ")) {
    north += line.ends_with(" from ExitBayN") ? 1 : 0;
    south += line.ends_with(" from ExitBayS") ? 1 : 0;
  }
  EXPECT_GT(north, 0);
  EXPECT_GT(south, 0);
  // The South's base builder gave the transformation order.
  const std::vector<std::string> base = program_run::LinesWith(log, "skirmish: ai base: ");
  ASSERT_EQ(base.size(), 1u);
  EXPECT_GE(program_run::Number(base[0], R"((\d+) transforms)"), 1) << base[0];
}

}  // namespace ai_kinds_run_test
