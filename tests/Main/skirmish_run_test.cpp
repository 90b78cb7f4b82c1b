// A skirmish started from the main menu against two computer players, run
// headless and fast-forwarded: the computer players get their start kits,
// harvest, build, research, wall their bases, produce platoons and send them
// to attack the local player and each other; halfway a tank of the local
// player appears beside each computer base, and their platoons defend. The
// game's end logs what every player did. The same description started
// again plays the same game (world-state hashes at the same ticks, the same
// platoon command log), and so does a save the first game wrote on its way,
// loaded from the main menu's load page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace skirmish_run_test {

constexpr int kTicks = 18000;
// The first game saves between two hash points, after the tanks appeared.
constexpr int kSaveTick = 11000;
// A player's defeat and the events the local player is told of end a
// fast-forward; a line every kRearm ticks starts it again. Each burst ends
// with a frame or two, most of a run's processor time, so the bursts are long.
constexpr int kRearm = 100;
static_assert(kSaveTick > kTicks / 2 && kSaveTick % 2000 != 0 && kSaveTick < kTicks);

// The program on a fresh data tree: the profile, the skirmish page with two
// computer players, the game fast-forwarded with a hash every 2000 ticks and
// at the save's tick (where the first game saves), back to the menu, the same
// description started again directly and played the same way, back to the
// menu, the save loaded through the load page and played on to the same end
// with the hashes of the same ticks, then out. The debug log.
std::string RunSkirmish(const std::string& root) {
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream script(root + "/data/autoexec.con", std::ios::app);
  // Console lines count the loop's ticks; the game started at 46 is at its
  // tick t at line tick 46 + t (a restarted or loaded game likewise from the
  // line that started it). The last ticks of each game run at the loop's
  // own pace.
  script << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
         << "50:devcommands\n";
  // The local player watches from the world's side: the computers destroy
  // its kit, and its defeat would pause the game with a box.
  for (int start : {46, 46 + kTicks + 30}) {
    if (start != 46) script << start << ":fe_restart\n";
    script << start + 6 << ":localplayer 0\n";
    script << start + 5 << "," << kRearm << "," << (kTicks - 100) / kRearm << ":fastforward " << kRearm << "\n";
    // Halfway, a tank of the local player (slot 1, the South) appears
    // beside each computer player's base (slots 2 and 3 start at 40, 215
    // and 215, 215): their platoons defend. A third stands at the local
    // player's own start (215, 40), whose kit holds no combat unit, so the
    // computers' anti-unit tables have an enemy unit to answer at the end.
    script << start + kTicks / 2 << ":localplayer 1\n"
           << start + kTicks / 2 << ":createobject TankS 58 200 0 0\n"
           << start + kTicks / 2 << ":createobject TankS 197 200 0 0\n"
           << start + kTicks / 2 << ":createobject TankS 210 46 0 0\n";
    // Beside it a unit of each special kind and a guard post, so the save
    // and the hashes hold them too.
    for (const char* kind : {"HeroS 208 44", "HackerN 206 47", "SupplierS 204 44", "TransporterS 206 41",
                             "LaserN 213 50", "ClonerS 216 42", "TwinS 210 48", "GuardPostS 214 46"})
      script << start + kTicks / 2 << ":createobject " << kind << " 0 0\n";
    script << start + kTicks / 2 << ":localplayer 0\n";
    if (start == 46) script << start + kSaveTick << ":ic_save Midway\n";
    script << start + kSaveTick << ":fe_hash\n";
    for (int t = 2000; t <= kTicks; t += 2000) script << start + t << ":fe_hash\n";
    script << start + kTicks + 10 << ":fe_leave\n";
  }
  // The main menu's load page, its first row (the only numbered save) and
  // Load: the game goes on from the save's tick.
  const int menu = 46 + 2 * kTicks + 60, load = menu + 4;
  script << menu << ":fe_press 1006\n" << menu + 2 << ":fe_select 1369 0\n" << load << ":fe_press 1370\n";
  script << load + 4 << ":localplayer 0\n"
         << load + 5 << "," << kRearm << "," << (kTicks - kSaveTick - 100) / kRearm << ":fastforward " << kRearm
         << "\n";
  for (int t = kSaveTick + 2000 - kSaveTick % 2000; t <= kTicks; t += 2000)
    script << load + t - kSaveTick << ":fe_hash\n";
  script << load + kTicks - kSaveTick + 10 << ":fe_leave\n";
  const int end = load + kTicks - kSaveTick + 40;
  script << end << ":fe_press 1000\n" << end + 2 << ":fe_press 6\n" << end + 10 << ":fe_press 1035\n"
         << end + 20 << ":fe_key 27\n";
  script.close();
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 560);
  EXPECT_EQ(0, status) << out;
  return program_run::ReadDebugLog(root);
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
int Number(const std::string& line, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(pattern)) ? std::atoi(m[1].str().c_str()) : -1;
}

TEST(SkirmishRun, ComputerPlayersHarvestBuildProduceAndAttackTheSameWayTwice) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/skirmish_run";
  const std::string log = RunSkirmish(root);
  const size_t restart = log.find("front end: restarted \"Levels\\skirmish256.lnd\" directly");
  ASSERT_NE(restart, std::string::npos) << log;
  const std::string saveName = "Players\\Tester\\Skirmish\\000000.sav";
  const size_t loaded = log.find("front end: loaded \"" + saveName + "\" at tick ", restart);
  ASSERT_NE(loaded, std::string::npos) << log.substr(restart);
  const std::string first = log.substr(0, restart), second = log.substr(restart, loaded - restart),
                    third = log.substr(loaded);

  // The same description plays the same game: the same hashes at the same
  // ticks and the same account of every player at the end.
  const std::vector<std::string> hashes = Lines(first, "front end: world-state hash at tick ");
  ASSERT_EQ(hashes.size(), size_t(kTicks / 2000 + 1)) << first;
  EXPECT_EQ(hashes, Lines(second, "front end: world-state hash at tick "));
  EXPECT_EQ(Lines(first, "skirmish: player "), Lines(second, "skirmish: player "));

  // The first game's save, loaded from the load page, holds the state of its
  // tick and plays on as the first game did: the same hashes at the ticks
  // after it.
  EXPECT_TRUE(std::filesystem::exists(root + "/output/Players/Tester/Skirmish/000000.sav"));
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
  ASSERT_EQ(after.size(), size_t(kTicks / 2000 - kSaveTick / 2000)) << first;
  EXPECT_EQ(after, Lines(third, "front end: world-state hash at tick ")) << third;
  // The players' counters went into the save: the loaded game ends with the
  // same account of every player. (The platoon command log is the
  // machine's own, kept from the game's start or load, and so is left out.)
  EXPECT_EQ(Lines(first, "front end: the game ends at tick "), Lines(third, "front end: the game ends at tick "));
  EXPECT_EQ(Lines(first, "skirmish: player "), Lines(third, "skirmish: player "));

  // Players 2 and 3 are the computers (slots 2 and 3 of the set-up page).
  for (const char* who : {"skirmish: player 2 (computer)", "skirmish: player 3 (computer)"}) {
    const std::vector<std::string> line = Lines(first, who);
    ASSERT_EQ(line.size(), 1u) << who << "\n" << first;
    EXPECT_GT(Number(line[0], R"(built (\d+) buildings)"), 0) << line[0];
    EXPECT_GT(Number(line[0], R"(and (\d+) units, harvested)"), 0) << line[0];
    EXPECT_GT(Number(line[0], R"(, (\d+) platoons)"), 0) << line[0];
  }
  const std::vector<std::string> harvest = Lines(first, "skirmish: ai harvest: ");
  ASSERT_EQ(harvest.size(), 1u) << first;
  // Whether near sources run low, and whether a base builder then sells a
  // mine or a building that closes its exit, follows the game's random
  // streams (a menu skirmish draws a new game identifier each run): both
  // are left to the unit tests.
  EXPECT_GT(Number(harvest[0], R"((\d+) harvesters sent to sources)"), 0) << harvest[0];
  // Every computer player harvested.
  for (const std::string& line : Lines(first, "(computer) built"))
    EXPECT_GT(Number(line, R"(harvested (\d+))"), 0) << line;
  // They fight the local player (slot 1): its objects were hit or
  // destroyed (which of them survive follows the game's random streams).
  const std::vector<std::string> local = Lines(first, "skirmish: player 1 (human)");
  ASSERT_EQ(local.size(), 1u) << first;
  EXPECT_GT(Number(local[0], R"((\d+) of them hit)") + Number(local[0], R"(, lost (\d+),)"), 0) << local[0];
  // The level's slot 0 belongs to the world's own neutral side.
  EXPECT_EQ(Lines(first, "skirmish: player 0 (world)").size(), 1u) << first;

  // Platoons are produced and attack.
  const std::vector<std::string> platoons = Lines(first, "skirmish: ai platoons: ");
  ASSERT_EQ(platoons.size(), 1u) << first;
  EXPECT_GT(Number(platoons[0], R"((\d+) production orders)"), 0) << platoons[0];
  // Platoons attack the other bases (the other computer player's among
  // them), defend their own and patrol.
  EXPECT_GT(Number(platoons[0], R"((\d+) attacks)"), 0) << platoons[0];
  EXPECT_GT(Number(platoons[0], R"(\((\d+) on computer players\))"), 0) << platoons[0];
  EXPECT_GT(Number(platoons[0], R"((\d+) defences)"), 0) << platoons[0];
  EXPECT_GT(Number(platoons[0], R"((\d+) base patrols)") + Number(platoons[0], R"((\d+) world patrols)"), 0)
      << platoons[0];
  // Transporters fetched soldiers standing far from home.
  EXPECT_GT(Number(platoons[0], R"((\d+) transport orders)"), 0) << platoons[0];
  // The platoons were given the same commands in the same order both times
  // (the log of each game: tick, player, platoon, command, point, parameter
  // and target).
  const std::vector<std::string> commands = Lines(first, "skirmish: ai platoon commands: ");
  ASSERT_EQ(commands.size(), 1u) << first;
  EXPECT_GT(Number(commands[0], R"((\d+) move-attacks)"), 0) << commands[0];
  EXPECT_EQ(commands, Lines(second, "skirmish: ai platoon commands: "));
  // Anti platoons produce the research managers' designs against the main
  // enemy's objects, and the computer players have answers to them (one
  // whose enemies in sight were all destroyed by the end may have none).
  EXPECT_GT(Number(platoons[0], R"((\d+) design platoons)"), 0) << platoons[0];
  const std::vector<std::string> anti = Lines(first, "skirmish: ai anti-unit: ");
  ASSERT_EQ(anti.size(), 1u) << first;
  int answered = 0;
  for (const char* who : {"player 2 ", "player 3 "}) {
    const size_t at = anti[0].find(who);
    ASSERT_NE(at, std::string::npos) << anti[0];
    answered += Number(anti[0].substr(at), R"(answers to (\d+) enemy objects)") > 0 ? 1 : 0;
  }
  EXPECT_GT(answered, 0) << anti[0];
  // With three research centres and a hall the base builders plan walls and
  // their robots put pieces up.
  const std::vector<std::string> walls = Lines(first, "skirmish: ai walls: player ");
  ASSERT_EQ(walls.size(), 1u) << first;
  EXPECT_GT(Number(walls[0], R"(planned \d+ segments, \d+ gates, \d+ pieces \(first at tick (\d+))"), 0) << walls[0];
  EXPECT_GT(Number(walls[0], R"((\d+) standing)"), 0) << walls[0];
  const std::vector<std::string> ai = Lines(first, "skirmish: ai: ");
  ASSERT_EQ(ai.size(), 1u) << first;
  EXPECT_GT(Number(ai[0], R"((\d+) researches started)"), 0) << ai[0];
  const std::vector<std::string> base = Lines(first, "skirmish: ai base: ");
  ASSERT_EQ(base.size(), 1u) << first;
  EXPECT_GT(Number(base[0], R"((\d+) issued)"), 0) << base[0];
  for (const char* error : {"Internal error", "ZC error", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

}  // namespace skirmish_run_test
