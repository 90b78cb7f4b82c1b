// A skirmish against two computer players, started from the menus in a
// window by the pointer and keys and fast-forwarded: the computer players
// get their start kits, harvest, build, research, wall their bases, produce
// platoons and send them to attack the local player and each other; halfway
// a tank of the local player appears beside each computer base, and their
// platoons defend. The game's end logs what every player did. The set-up
// lines run at world ticks of each game (the probe's "atworldtick"), and
// the game menu, opened at a world tick, holds the game there while the
// pointer saves, restarts or leaves it. The game restarted from the menu
// plays the same game (world-state hashes at the same ticks, the same
// platoon command log), and so does the save the first game wrote on its
// way, loaded from the main menu's load page. Each program is a new duel
// (the menu draws a new game identifier, which seeds the game): a behaviour
// the first game lacks is looked for in one or two more games, one process
// each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/world_tick_game.h"

namespace skirmish_run_test {

using program_run::Number;

constexpr int kTicks = 18000;
// The first game saves between two hash points, after the tanks appeared.
constexpr int kSaveTick = 11000;
// A player's defeat and the events the local player is told of end a
// fast-forward; a line every kRearm ticks starts it again. Each burst ends
// with a frame or two, most of a run's processor time, so the bursts are long.
constexpr int kRearm = 100;
static_assert(kSaveTick > kTicks / 2 && kSaveTick % 2000 != 0 && kSaveTick < kTicks);

using world_tick_game::At;

// The set-up lines of game `game` (1 the first the program plays), timed by
// its world ticks: fast-forwarded with a hash every 2000 ticks, the tanks
// and the special units halfway, the game menu opened at the save's tick
// when `save` (the test saves from it) and at the end (the test restarts or
// leaves the game from it). From `from` on (a loaded game's tick).
std::string GameLines(int game, bool save, int from = 0) {
  std::string lines;
  // The local player watches from the world's side: the computers destroy
  // its kit, and its defeat would pause the game with a box.
  lines += At(game, from + 6, "localplayer 0");
  const int first = from + 5;
  lines += At(game, first, "fastforward " + std::to_string(kRearm), kRearm, (kTicks - 100 - from) / kRearm);
  if (from < kTicks / 2) {
    // Halfway, a tank of the local player (slot 1, the South) appears
    // beside each computer player's base (slots 2 and 3 start at 40, 215
    // and 215, 215): their platoons defend. A third stands at the local
    // player's own start (215, 40), whose kit holds no combat unit, so the
    // computers' anti-unit tables have an enemy unit to answer at the end.
    const int half = kTicks / 2;
    lines += At(game, half, "localplayer 1") + At(game, half, "createobject TankS 58 200 0 0") +
             At(game, half, "createobject TankS 197 200 0 0") + At(game, half, "createobject TankS 210 46 0 0");
    // Beside it a unit of each special kind and a guard post, so the save
    // and the hashes hold them too.
    for (const char* kind : {"HeroS 208 44", "HackerN 206 47", "SupplierS 204 44", "TransporterS 206 41",
                             "LaserN 213 50", "ClonerS 216 42", "TwinS 210 48", "GuardPostS 214 46"})
      lines += At(game, half, std::string("createobject ") + kind + " 0 0");
    lines += At(game, half, "localplayer 0");
    lines += save ? world_tick_game::HoldAt(game, kSaveTick) : At(game, kSaveTick, "fe_hash");
  }
  for (int t = 2000; t <= kTicks; t += 2000)
    if (t > from) lines += At(game, t, "fe_hash");
  return lines + world_tick_game::HoldAt(game, kTicks + 10);
}

// A window run on a fresh data tree: the profile "Tester" typed on the
// first page, the skirmish set-up's first level with a computer player in
// the third row of players, Start game. The set-up lines go into the
// autoexec before the program starts. False when a step was missed.
bool StartSkirmish(window_run::WindowRun& run, const std::string& root, const std::string& lines,
                   xsession::Session** session) {
  EXPECT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << lines;
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  *session = &s;
  run.onFailure = [&s] { window_run::Save(s.Grab(), "skirmish_run_missed.png"); };
  return skirmish_window::ToGame(run, s, true);
}

// The program's end: the main menu is left with the test's signal, which
// ends the program as the console's "quit" does.
void Finish(window_run::WindowRun& run) {
  const int status = run.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The debug log, after a step was missed: the step and the log's end.
std::string Missed(window_run::WindowRun& run, const std::string& log) {
  return run.Failed() + " not reached\n" + log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The program on a fresh data tree: the first game, which the game menu
// saves on its way, restarted from the game menu at its end (the game comes
// back from the restart save its start wrote), played the same way, left
// through the statistics to the main menu, the save loaded through the load
// page and played on to the same end with the hashes of the same ticks, then
// out. The debug log.
std::string RunSkirmish(const std::string& root) {
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) {
    ADD_FAILURE() << why;
    return "";
  }
  xsession::Session* s = nullptr;
  // Games 1 (the first), 2 (the restart) and 3 (the load).
  StartSkirmish(run, root, GameLines(1, true) + GameLines(2, false) + GameLines(3, false, kSaveTick), &s);
  // The fast-forwards run back to back; on a loaded machine a game takes
  // minutes.
  world_tick_game::MenuAt(run, *s, kSaveTick, 0, 600);
  world_tick_game::SaveFromMenu(run, *s, root, "Midway");
  world_tick_game::MenuAt(run, *s, kTicks + 10, 0, 600);
  world_tick_game::RestartFromMenu(run, *s);
  world_tick_game::MenuAt(run, *s, kTicks + 10, run.Log().size(), 900);
  world_tick_game::EndFromMenu(run, *s);
  world_tick_game::LoadFromMainMenu(run, *s);
  world_tick_game::MenuAt(run, *s, kTicks + 10, run.Log().size(), 600);
  world_tick_game::EndFromMenu(run, *s);
  Finish(run);
  const std::string log = run.Log();
  EXPECT_TRUE(run.Ok()) << Missed(run, log);
  return log;
}

// One more game on a fresh data tree (a new game identifier, so another
// duel), played as the first one but without a save, then out.
std::string RunOneGame(const std::string& root) {
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) {
    ADD_FAILURE() << why;
    return "";
  }
  xsession::Session* s = nullptr;
  StartSkirmish(run, root, GameLines(1, false), &s);
  world_tick_game::MenuAt(run, *s, kTicks + 10, 0, 600);
  world_tick_game::EndFromMenu(run, *s);
  Finish(run);
  const std::string log = run.Log();
  EXPECT_TRUE(run.Ok()) << Missed(run, log);
  return log;
}

// The log's lines that hold the text, without the log's own prefix.
std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = log.find(text, at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? log.size() : end;
  }
  return lines;
}

// The number behind the first match of the pattern's group in the line; -1
// when it does not match.
// The lines every game ends with: an account of each player and of the
// computer players' managers.
void ExpectEndAccount(const std::string& game) {
  for (const char* line : {"skirmish: player 0 (world)", "skirmish: player 1 (human)",
                           "skirmish: player 2 (computer)", "skirmish: player 3 (computer)",
                           "skirmish: ai harvest: ", "skirmish: ai platoons: ", "skirmish: ai platoon commands: ",
                           "skirmish: ai anti-unit: ", "skirmish: ai walls: player ", "skirmish: ai: ",
                           "skirmish: ai base: "})
    EXPECT_EQ(Lines(game, line).size(), 1u) << line << "\n" << game;
}

void ExpectCleanLog(const std::string& log) {
  for (const char* error : {"Internal error", "ZC error", "damaged", "atworldtick: missed"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// A behaviour of the computer players, whether a game showed it and the
// line of its account.
struct Behaviour {
  std::string what;
  bool shown = false;
  std::string line;
};

// What one game showed, in the same order for every game.
std::vector<Behaviour> Behaviours(const std::string& game) {
  std::vector<Behaviour> all;
  auto first = [&](const std::string& text) {
    const std::vector<std::string> lines = Lines(game, text);
    return lines.empty() ? std::string() : lines[0];
  };
  auto add = [&](const std::string& what, const std::string& line, bool shown) {
    all.push_back({what, shown && !line.empty(), line});
  };
  auto count = [&](const std::string& what, const std::string& line, const std::string& pattern) {
    add(what, line, Number(line, pattern) > 0);
  };
  // Players 2 and 3 are the computers (slots 2 and 3 of the set-up page):
  // each built, produced, formed platoons and harvested.
  for (const char* who : {"skirmish: player 2 (computer)", "skirmish: player 3 (computer)"}) {
    const std::string line = first(who);
    count(std::string(who) + " built buildings", line, R"(built (\d+) buildings)");
    count(std::string(who) + " built units", line, R"(and (\d+) units, harvested)");
    count(std::string(who) + " formed platoons", line, R"(, (\d+) platoons)");
    count(std::string(who) + " harvested", line, R"(harvested (\d+))");
  }
  // Whether near sources run low, and whether a base builder then sells a
  // mine or a building that closes its exit, follows the game's random
  // streams: both are left to the unit tests.
  count("harvesters sent to sources", first("skirmish: ai harvest: "), R"((\d+) harvesters sent to sources)");
  // They fight the local player (slot 1): its objects were hit or
  // destroyed (which of them survive follows the game's random streams).
  const std::string local = first("skirmish: player 1 (human)");
  add("the local player's objects hit or lost", local,
      Number(local, R"((\d+) of them hit)") + Number(local, R"(, lost (\d+),)") > 0);
  // Platoons are produced and attack the other bases (the other computer
  // player's among them), defend their own and patrol; transporters fetch
  // soldiers standing far from home.
  const std::string platoons = first("skirmish: ai platoons: ");
  count("production orders", platoons, R"((\d+) production orders)");
  count("attacks", platoons, R"((\d+) attacks)");
  count("attacks on computer players", platoons, R"(\((\d+) on computer players\))");
  count("defences", platoons, R"((\d+) defences)");
  add("patrols", platoons,
      Number(platoons, R"((\d+) base patrols)") + Number(platoons, R"((\d+) world patrols)") > 0);
  count("transport orders", platoons, R"((\d+) transport orders)");
  count("move-attacks", first("skirmish: ai platoon commands: "), R"((\d+) move-attacks)");
  // Anti platoons produce the research managers' designs against the main
  // enemy's objects, and the computer players have answers to them (one
  // whose enemies in sight were all destroyed by the end may have none).
  count("design platoons", platoons, R"((\d+) design platoons)");
  const std::string anti = first("skirmish: ai anti-unit: ");
  int answered = 0;
  for (const char* who : {"player 2 ", "player 3 "}) {
    const size_t at = anti.find(who);
    if (at != std::string::npos) answered += Number(anti.substr(at), R"(answers to (\d+) enemy objects)") > 0;
  }
  add("answers to enemy objects", anti, answered > 0);
  // A base builder's power comes from hubs with power cells plugged into
  // their sockets: at the end one computer player holds a cell on a hub.
  const std::string bases = first("skirmish: ai base: ");
  add("a power cell plugged into a hub", bases,
      std::regex_search(bases, std::regex(R"([1-9]\d* plug-in buildings on [1-9]\d* hosts)")));
  // With three research centres and a hall the base builders plan walls and
  // their robots put pieces up.
  const std::string walls = first("skirmish: ai walls: player ");
  count("wall pieces planned", walls, R"(planned \d+ segments, \d+ gates, \d+ pieces \(first at tick (\d+))");
  count("wall pieces standing", walls, R"((\d+) standing)");
  count("researches started", first("skirmish: ai: "), R"((\d+) researches started)");
  count("base orders issued", first("skirmish: ai base: "), R"((\d+) issued)");
  return all;
}

TEST(SkirmishRun, ComputerPlayersHarvestBuildProduceAndAttackTheSameWayTwice) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/skirmish_run";
  const std::string log = RunSkirmish(root);
  const size_t restart = log.find("front end: restarted at tick ");
  ASSERT_NE(restart, std::string::npos) << log;
  // The profile's folder follows the name typed on the profile page.
  const std::string profile = world_tick_game::ProfileFolder(root);
  const std::string saveName = "Players\\" + profile + "\\Skirmish\\000000.sav";
  const size_t loaded = log.find("front end: loaded \"" + saveName + "\" at tick ", restart);
  ASSERT_NE(loaded, std::string::npos) << log.substr(restart);
  const std::string first = log.substr(0, restart), second = log.substr(restart, loaded - restart),
                    third = log.substr(loaded);

  // The same description plays the same game: the same hashes at the same
  // ticks and the same account of every player at the end.
  const std::vector<std::string> hashes = Lines(first, "front end: world-state hash at tick ");
  // Every 2000 ticks, at the save's tick and at the end's.
  ASSERT_EQ(hashes.size(), size_t(kTicks / 2000 + 2)) << first;
  EXPECT_EQ(hashes, Lines(second, "front end: world-state hash at tick "));
  EXPECT_EQ(Lines(first, "skirmish: player "), Lines(second, "skirmish: player "));

  // The first game's save, loaded from the load page, holds the state of its
  // tick and plays on as the first game did: the same hashes at the ticks
  // after it.
  EXPECT_TRUE(std::filesystem::exists(root + "/output/Players/" + profile + "/Skirmish/000000.sav"));
  const std::string atSave = "front end: world-state hash at tick " + std::to_string(kSaveTick) + ": ";
  const std::vector<std::string> savedHash = Lines(first, atSave);
  ASSERT_EQ(savedHash.size(), 1u) << first;
  const std::string loadLine = Lines(third, "front end: loaded ")[0];
  EXPECT_NE(loadLine.find("at tick " + std::to_string(kSaveTick) + ", world-state hash " +
                          savedHash[0].substr(atSave.size())),
            std::string::npos)
      << loadLine << "\n" << savedHash[0];
  std::vector<std::string> after;
  for (const std::string& line : hashes)
    if (Number(line, R"(at tick (\d+):)") > kSaveTick) after.push_back(line);
  ASSERT_EQ(after.size(), size_t(kTicks / 2000 - kSaveTick / 2000 + 1)) << first;
  EXPECT_EQ(after, Lines(third, "front end: world-state hash at tick ")) << third;
  // The players' counters went into the save: the loaded game ends with the
  // same account of every player. (The platoon command log is the
  // machine's own, kept from the game's start or load, and so is left out.)
  // The first game ended in its restart, the others through the game
  // menu, all at the tick the menu held them at.
  const std::vector<std::string> ends = Lines(third, "front end: the game ends at tick ");
  ASSERT_EQ(ends.size(), 1u) << third;
  EXPECT_EQ(Lines(second, "front end: the game ends at tick "), ends);
  EXPECT_NE(Lines(log, "front end: restarted at tick ")[0].find(
                "at tick " + std::to_string(Number(ends[0], R"(at tick (\d+))")) + " "),
            std::string::npos)
      << ends[0];
  EXPECT_EQ(Lines(first, "skirmish: player "), Lines(third, "skirmish: player "));

  // The platoons were given the same commands in the same order both times
  // (the log of each game: tick, player, platoon, command, point, parameter
  // and target).
  const std::vector<std::string> commands = Lines(first, "skirmish: ai platoon commands: ");
  ASSERT_EQ(commands.size(), 1u) << first;
  EXPECT_EQ(commands, Lines(second, "skirmish: ai platoon commands: "));
  ExpectEndAccount(first);
  ExpectCleanLog(log);

  // What the computer players did. A duel is a game of its own each time,
  // so a behaviour the first one lacked asks for another game, two more at
  // most, and each behaviour must show in one of the games played.
  std::vector<Behaviour> shown = Behaviours(first);
  for (int extra = 1; extra <= 2; ++extra) {
    // What was missing goes to the output with its line, so a game that
    // keeps lacking a behaviour can be told from the duels' variance.
    std::string missing, lines;
    for (const Behaviour& b : shown)
      if (!b.shown) {
        missing += (missing.empty() ? "" : ", ") + b.what;
        lines += "  " + b.line + "\n";
      }
    if (missing.empty()) break;
    std::printf("SkirmishRun: game %d for %s\n%s", extra + 1, missing.c_str(), lines.c_str());
    const std::string game = RunOneGame(ztest::TempDir() + "/skirmish_run_" + std::to_string(extra));
    ExpectEndAccount(game);
    ExpectCleanLog(game);
    const std::vector<Behaviour> more = Behaviours(game);
    for (size_t i = 0; i < shown.size() && i < more.size(); ++i)
      if (!shown[i].shown) shown[i] = more[i];
  }
  for (const Behaviour& b : shown) EXPECT_TRUE(b.shown) << b.what << " in none of the games\n" << b.line;
}

}  // namespace skirmish_run_test
