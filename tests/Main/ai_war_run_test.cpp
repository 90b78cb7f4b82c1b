// Computer players at war on the demo skirmish level, started from the
// menus in a window by the pointer and keys and fast-forwarded, their set-up
// lines run at world ticks of the game (the probe's "atworldtick"). Two
// computer players and the local player's slot, whose player
// is left idle (the local view switched to the world's side, so its defeat
// ends nothing): the computers send wave after wave until one has
// destroyed all the other holds but its walls within 30,000 ticks, and a
// second process that loads the save the first wrote from the game menu
// before the end (the menu opened at a world tick holds the game there)
// plays on from the main menu's load page to the same world-state hashes and the same end. Then one computer player against
// the idle local player: the computer destroys everything the local player
// has and wins. The South keeps its bomb pit loaded and puts its bombs
// down among the North's buildings, its vehicles drive out of its garage,
// the North's rocket tanks are refilled by its suppliers,
// the North's laser units run at the South's buildings, the North's planes cover
// the other platoons, soldiers capture a neutral power plant and crew the
// research centres, scouts patrol, the North guards its base with armed
// laser-wall posts and the winner's wall pieces join their neighbours. The computers keep their anti-unit
// tables between plannings and make them again after a research. A
// computer player puts the races' socket towers into free sockets and, once
// none is left in reach, into the connectors it grows toward where one is
// wanted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/world_tick_game.h"

namespace ai_war_run_test {

using program_run::Number;

using world_tick_game::At;

constexpr int kTicks = 30000;
constexpr int kSaveTick = 6000;
constexpr int kHashEvery = 2500;
// The world tick each game is held at by the game menu and left.
constexpr int kEnd = kTicks + 64;
// A player's defeat and the events the local player is told of end a
// fast-forward; a line every kRearm world ticks from `at` starts it again,
// for `ticks` in all. Each burst ends with a frame or two, most of a run's
// processor time, so the bursts are long.
constexpr int kRearm = 100;
std::string FastForward(int game, int at, int ticks) {
  return At(game, at, "fastforward " + std::to_string(kRearm), kRearm, (ticks + kRearm - 1) / kRearm);
}

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// A window run of the probe on a fresh data tree whose autoexec holds
// `lines`; false when no window can be had (the run has failed then).
bool Open(window_run::WindowRun& run, const std::string& root, const std::string& lines, xsession::Session** s) {
  if (const std::string why = run.Unavailable(); !why.empty()) {
    ADD_FAILURE() << why;
    return false;
  }
  EXPECT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << lines;
  *s = &run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [s] { window_run::Save((*s)->Grab(), "ai_war_run_missed.png"); };
  return true;
}

// The program's end by the test's signal, which ends it as the console's
// "quit" does; the debug log.
std::string Finish(window_run::WindowRun& run) {
  const int status = run.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = run.Log();
  EXPECT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  return log;
}

// A game on a fresh data tree, started from the set-up page with its first
// level (and a computer player in the third row when `third`): the lines
// of game 1 run at its world ticks; the game menu opened at world tick
// `end` (HoldAt) leaves the game through the statistics. `atSave` > 0:
// the menu opened there too (HoldAt) saves the game first. The debug log.
std::string RunGame(const std::string& root, bool third, const std::string& lines, int end, int atSave = 0) {
  window_run::WindowRun run;
  xsession::Session* s = nullptr;
  if (!Open(run, root, lines, &s)) return "";
  skirmish_window::ToGame(run, *s, third);
  // The fast-forwards run back to back; on a loaded machine a game takes
  // minutes.
  if (atSave > 0) {
    world_tick_game::MenuAt(run, *s, atSave, 0, 600);
    world_tick_game::SaveFromMenu(run, *s, root, "Midway");
  }
  world_tick_game::MenuAt(run, *s, end, 0, 900);
  world_tick_game::EndFromMenu(run, *s);
  return Finish(run);
}

void ExpectCleanLog(const std::string& log) {
  for (const char* error : {"Internal error", "ZC error", "damaged", "atworldtick: missed"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// What a duel showed: each behaviour the run asks for, and the summary line
// it was read from.
struct Behaviour {
  std::string name;
  bool shown = false;
  std::string line;
};

std::vector<Behaviour> DuelBehaviours(const std::string& log) {
  std::vector<Behaviour> seen;
  auto add = [&](const std::string& name, bool shown, const std::string& line) {
    seen.push_back({name, shown, line});
  };
  const std::vector<std::string> two = Lines(log, "skirmish: player 2 (computer)");
  const std::vector<std::string> three = Lines(log, "skirmish: player 3 (computer)");
  const std::vector<std::string> platoons = Lines(log, "skirmish: ai platoons: ");
  const std::vector<std::string> anti = Lines(log, "skirmish: ai anti-unit: ");
  const std::vector<std::string> walls = Lines(log, "skirmish: ai walls: ");
  const bool summary = two.size() == 1 && three.size() == 1 && platoons.size() == 1 && anti.size() == 1 &&
                       walls.size() == 1;
  add("the summary lines", summary, log.substr(log.size() > 4000 ? log.size() - 4000 : 0));
  if (!summary) return seen;

  // One computer player won: the loser holds nothing but walls and gates.
  const bool twoWon = two[0].find(", victorious") != std::string::npos;
  const bool threeWon = three[0].find(", victorious") != std::string::npos;
  const std::string& winner = twoWon ? two[0] : three[0];
  const std::string& loser = twoWon ? three[0] : two[0];
  const bool won = (twoWon || threeWon) && loser.find(", defeated") != std::string::npos &&
                   loser.find(" and 0 units") != std::string::npos &&
                   Number(winner, R"(\((\d+) of computer players\))") > 0;
  add("an elimination", won, two[0] + "\n" + three[0]);
  const std::string& p = platoons[0];
  // The winner got there wave after wave; the computers' robots repaired
  // what the attacks damaged.
  add("the winner's waves",
      won && Number(p, std::string("attacks by.* player ") + (twoWon ? "2" : "3") + " (\\d+)") >= 3, p);
  add("repair orders", Number(p, R"((\d+) repair orders)") > 0, p);
  // The South's bomb pit (its one special-weapon building: the North's
  // silo is out of its plans) was loaded and put its bombs down at the
  // North's buildings; the North's laser units, made at its laser pad, ran
  // at the South's.
  add("special weapons loaded", Number(p, R"((\d+) special weapons loaded)") > 0, p);
  add("bombs put down by the pit", Number(p, R"(\((\d+) launched\))") > 0, p);
  // The North's tanks with rocket launchers (both rockets a salvo beat the
  // cannon) spent rounds that only suppliers bring back: supply runs.
  add("supply runs", Number(p, R"((\d+) supply runs)") > 0, p);
  // The South's vehicles came out of its garage's door.
  std::string garage;
  for (const std::string& line : Lines(log, "production: design "))
    if (garage.empty() && line.ends_with(" from GarageS")) garage = line;
  add("a vehicle out of the garage", !garage.empty(), garage);
  add("laser runs", Number(p, R"((\d+) laser runs)") > 0, p);
  // Scouts patrolled. Whether the South's unarmed scout car is among them
  // varies, so its choice is shown by the platoon tests.
  add("scouts", Number(p, R"((\d+) scouts \()") > 0, p);
  add("base patrols", Number(p, R"((\d+) base patrols)") > 0, p);
  // The North's planes, from its airfield, attacked what its other
  // platoons were fighting.
  add("air cover orders", Number(p, R"((\d+) air cover orders)") > 0, p);
  // Soldiers set out to capture the other's power plants, took a neutral
  // power plant, and were made to crew the research centres. (Transport
  // runs are checked by the skirmish run.)
  add("capture approaches", Number(p, R"((\d+) capture approaches)") > 0, p);
  add("buildings captured", Number(p, R"((\d+) buildings captured)") > 0, p);
  add("crews sent", Number(p, R"((\d+) crews sent)") > 0, p);
  // The special units each race has: the South's halls make cloners, which
  // clone and transform into twins; the North's hackers scout.
  add("clones", Number(p, R"((\d+) clones)") > 0, p);
  add("queen transforms", Number(p, R"((\d+) queen transforms)") > 0, p);
  add("hackers", Number(p, R"((\d+) hackers)") > 0, p);
  // The anti-unit tables were kept between plannings and made afresh only
  // at each computer player's start and after researches completed.
  const int made = Number(anti[0], R"(tables made (\d+) times)");
  const int researched = Number(anti[0], R"(\((\d+) researches completed\))");
  add("anti-unit tables made at the start and after researches",
      made >= 2 && researched > 0 && made <= researched + 2, anti[0]);
  add("anti-unit tables kept", Number(anti[0], R"(kept (\d+) times)") > made, anti[0]);
  add("designs cached", Number(anti[0], R"((\d+) designs cached)") > 0, anti[0]);
  // A base builder's power comes from hubs with power cells plugged into
  // their sockets: at the end a computer player holds a cell on a hub.
  const std::vector<std::string> bases = Lines(log, "skirmish: ai base: ");
  add("a power cell plugged into a hub",
      bases.size() == 1 && std::regex_search(bases[0], std::regex(R"([1-9]\d* plug-in buildings on [1-9]\d* hosts)")),
      bases.empty() ? std::string() : bases[0]);
  // The base builders plan walls round their bases once two research
  // centres stand and a research is under way; the winner's
  // stand, its pieces turned toward their neighbours (ends, straight
  // pieces, corners and junctions of the wall's table).
  bool anyWalls = false;
  for (const char* player : {"2", "3"}) {
    const std::string planned = std::string("player ") + player + " planned \\d+ segments, \\d+ gates, ";
    anyWalls = anyWalls || Number(walls[0], planned + R"((\d+) pieces)") > 0;
  }
  add("walls planned by a computer player", anyWalls, walls[0]);
  const std::string planned = std::string("player ") + (twoWon ? "2" : "3") + " planned \\d+ segments, \\d+ gates, ";
  add("the winner's walls standing",
      won && Number(walls[0], planned + R"(\d+ pieces \([^)]*\), (\d+) standing)") > 0, walls[0]);
  add("the winner's wall pieces joined",
      won && Number(walls[0], planned + R"(\d+ pieces \([^)]*\), \d+ standing \((\d+) pieces joined\))") > 0,
      walls[0]);
  // The North put wall cannons on its walls once they stood.
  const std::vector<std::string> places = Lines(log, "skirmish: ai base places: ");
  add("wall cannons placed on walls", places.size() == 1 && Number(places[0], R"((\d+) wall cannons)") > 0,
      places.empty() ? std::string() : places[0]);
  // Before its walls stand the North guards its base with armed laser-wall
  // posts (its only kind-14 defence: the plain posts go into walls only
  // without wall pieces).
  add("armed laser-wall posts placed", places.size() == 1 && Number(places[0], R"((\d+) laser-wall posts)") > 0,
      places.empty() ? std::string() : places[0]);
  return seen;
}

// The set-up lines of a duel (slots 2 and 3 are computers, starts 40, 215
// and 215, 215; the local player, slot 1 at 215, 40, only watches): the
// local view on the world's side, the fast-forward to the end.
std::string DuelLines() { return At(1, 6, "localplayer 0") + FastForward(1, 14, kTicks + 100); }

// A duel is a game of its own each run (a new game identifier, drawn at
// random, seeds it), and a computer player can lose before it has shown
// everything it does (an early defeat leaves it unwalled). The first game
// is saved and played on by a second process, whose hashes must be the
// first one's; while a behaviour is missing from every game played, one
// more game is played, up to eight in all, and each behaviour must show in
// one of them.
TEST(AIWarRun, OneComputerPlayerEliminatesTheOtherAndALoadedSavePlaysOnTheSame) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string first = ztest::TempDir() + "/ai_war_first", second = ztest::TempDir() + "/ai_war_second";
  std::string lines = DuelLines();
  for (int t = kHashEvery; t <= kTicks; t += kHashEvery) lines += At(1, t, "fe_hash");
  // The game menu at the save's tick (after its hash) and at the end.
  lines += world_tick_game::HoldAt(1, kSaveTick) + world_tick_game::HoldAt(1, kEnd);
  const std::string log = RunGame(first, true, lines, kEnd, kSaveTick);

  // The second process loads the save from the main menu's load page and
  // plays on.
  const std::string saved = first + "/output/Players/" + world_tick_game::ProfileFolder(first) + "/Skirmish/000000.sav";
  ASSERT_TRUE(std::filesystem::exists(saved)) << log;
  std::string again = At(1, kSaveTick + 4, "localplayer 0") + FastForward(1, kSaveTick + 5, kTicks - kSaveTick + 100);
  for (int t = kSaveTick - kSaveTick % kHashEvery + kHashEvery; t <= kTicks; t += kHashEvery)
    again += At(1, t, "fe_hash");
  again += world_tick_game::HoldAt(1, kEnd);
  std::string loaded;
  {
    window_run::WindowRun run;
    xsession::Session* s = nullptr;
    if (Open(run, second, again, &s) && menu_input::ToMainMenu(run, *s, "Tester")) {
      // The save goes into the folder of the profile just made.
      const std::string saves = second + "/output/Players/" + world_tick_game::ProfileFolder(second) + "/Skirmish";
      std::filesystem::create_directories(saves);
      std::filesystem::copy_file(saved, saves + "/000000.sav");
      world_tick_game::LoadFromMainMenu(run, *s);
      world_tick_game::MenuAt(run, *s, kEnd, 0, 900);
      world_tick_game::EndFromMenu(run, *s);
    }
    loaded = Finish(run);
  }

  // The load holds the save's state and the second process reaches the
  // first one's hashes and the same end.
  const std::string atSave = "front end: world-state hash at tick " + std::to_string(kSaveTick) + ": ";
  const std::vector<std::string> savedHash = Lines(log, atSave);
  ASSERT_EQ(savedHash.size(), 1u) << log;
  const std::vector<std::string> loadLine = Lines(loaded, "front end: loaded ");
  ASSERT_EQ(loadLine.size(), 1u) << loaded;
  EXPECT_NE(loadLine[0].find("at tick " + std::to_string(kSaveTick) + ", world-state hash " +
                             savedHash[0].substr(atSave.size())),
            std::string::npos)
      << loadLine[0] << "\n" << savedHash[0];
  std::vector<std::string> after;
  for (const std::string& line : Lines(log, "front end: world-state hash at tick "))
    if (Number(line, R"(at tick (\d+):)") > kSaveTick) after.push_back(line);
  // Every 2500 ticks and at the end's tick.
  ASSERT_EQ(after.size(), size_t(kTicks / kHashEvery - kSaveTick / kHashEvery + 1)) << log;
  EXPECT_EQ(after, Lines(loaded, "front end: world-state hash at tick ")) << loaded;
  EXPECT_EQ(Lines(log, "skirmish: player "), Lines(loaded, "skirmish: player "));
  ExpectCleanLog(log);
  ExpectCleanLog(loaded);

  std::vector<Behaviour> seen = DuelBehaviours(log);
  auto missing = [&] {
    return std::any_of(seen.begin(), seen.end(), [](const Behaviour& b) { return !b.shown; });
  };
  int games = 1;
  // The rarer behaviours (the armed post waits for the cannon research, the
  // pit for a South that lasts) may need more games than the common ones.
  for (int game = 2; game <= 8 && missing(); ++game, ++games) {
    const std::string root = ztest::TempDir() + "/ai_war_game" + std::to_string(game);
    const std::string more = RunGame(root, true, DuelLines() + world_tick_game::HoldAt(1, kEnd), kEnd);
    ExpectCleanLog(more);
    const std::vector<Behaviour> next = DuelBehaviours(more);
    for (size_t i = 0; i < seen.size() && i < next.size(); ++i)
      if (!seen[i].shown) seen[i] = next[i];
    if (next.size() > seen.size()) seen = next;  // the first game wrote no summary
  }
  std::printf("duels played: %d\n", games);
  for (const Behaviour& b : seen)
    if (b.name == "wall cannons placed on walls") std::printf("%s\n", b.line.c_str());
  for (const Behaviour& b : seen) EXPECT_TRUE(b.shown) << b.name << " in none of the games:\n" << b.line;
}

TEST(AIWarRun, AComputerPlayerDefeatsAnIdleLocalPlayer) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/ai_war_idle";
  // The set-up page's default: the local player (slot 1, 215, 40) against
  // one computer player (slot 2, 40, 215). The local view watches from the
  // world's side, so the local player's defeat opens no box that would
  // pause the game.
  const int ticks = 12000;
  const std::string log = RunGame(root, false,
                                  At(1, 6, "localplayer 0") + FastForward(1, 14, ticks + 100) +
                                      world_tick_game::HoldAt(1, ticks + 10),
                                  ticks + 10);
  const std::vector<std::string> human = Lines(log, "skirmish: player 1 (human)");
  const std::vector<std::string> computer = Lines(log, "skirmish: player 2 (computer)");
  ASSERT_EQ(human.size(), 1u) << log;
  ASSERT_EQ(computer.size(), 1u) << log;
  EXPECT_NE(human[0].find(", defeated"), std::string::npos) << human[0];
  EXPECT_NE(human[0].find("holds 0 buildings and 0 units"), std::string::npos) << human[0];
  EXPECT_NE(computer[0].find(", victorious"), std::string::npos) << computer[0];
  const std::vector<std::string> platoons = Lines(log, "skirmish: ai platoons: ");
  ASSERT_EQ(platoons.size(), 1u) << log;
  EXPECT_GE(Number(platoons[0], "attacks by player 2 (\\d+)"), 1) << platoons[0];
  // The North's robots put wall cannons on its walls.
  const std::vector<std::string> bases = Lines(log, "skirmish: ai base: ");
  ASSERT_EQ(bases.size(), 1u) << log;
  EXPECT_GT(Number(bases[0], R"((\d+) wall cannons on walls)"), 0) << bases[0];
  ExpectCleanLog(log);
}

// The demo races' socket towers plug into free sockets: a computer player
// raises the main building they need and puts towers into sockets. Each
// game is a game of its own (a new game identifier seeds it), and in about
// one of twenty the base leaves every point it would guard more than half
// the tower spacing from any socket a connector could bring, so no chain
// grows in it: while no tower stands on a connector, one more game is
// played, up to three in all.
TEST(AIWarRun, AComputerPlayerPutsPlugInTowersIntoFreeSockets) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const int ticks = 12000;
  const std::string lines =
      At(1, 6, "localplayer 0") + FastForward(1, 14, ticks + 100) + world_tick_game::HoldAt(1, ticks + 10);
  std::string line;
  int games = 0;
  for (int game = 1; game <= 3; ++game) {
    ++games;
    const std::string root = ztest::TempDir() + "/ai_war_plugs" + std::to_string(game);
    const std::string log = RunGame(root, false, lines, ticks + 10);
    ExpectCleanLog(log);
    const std::vector<std::string> bases = Lines(log, "skirmish: ai base: ");
    ASSERT_EQ(bases.size(), 1u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    line = bases[0];
    // The tower (type 1), the connectors (2, 3) and the main building (13)
    // are the computer player's templates; a tower stands in a socket.
    EXPECT_TRUE(std::regex_search(line, std::regex(R"( types 1 2 3 [^,]*\b13\b)"))) << line;
    EXPECT_GT(Number(line, R"(connectors, (\d+) defences)"), 0) << line;
    if (Number(line, R"(\((\d+) connectors)") > 0 && Number(line, R"((\d+) buildings on connectors)") > 0) break;
  }
  std::printf("games played: %d\n", games);
  // Once the main building's sockets are taken or too near a tower, the
  // base grows connectors toward where the next tower is wanted, and a
  // tower plugs into one.
  EXPECT_GT(Number(line, R"(\((\d+) connectors)"), 0) << line;
  EXPECT_GT(Number(line, R"((\d+) buildings on connectors)"), 0) << line;
}

}  // namespace ai_war_run_test
