// The object and player developer commands on the demo: the real pointer
// rests on the first player's mine in a window, and the commands select,
// damage, restore and give it away; the resource command changes the
// player's stock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/demo_window.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace dev_commands_run_test {

// The hover label's texts in the order they were logged.
std::vector<std::string> HoverLabels(const std::string& log) {
  std::vector<std::string> labels;
  const std::regex label("ic_hover: \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), label); it != std::sregex_iterator(); ++it)
    labels.push_back((*it)[1].str());
  return labels;
}

// Console lines given once to the demo in a window: a script run every
// twenty loop ticks, filled with a marker line and the lines and emptied
// once the marker answered (its answers counted: once each).
class Once {
 public:
  explicit Once(demo_window::Demo& demo) : m_demo(demo), m_gate(demo.Root(), "once.con") {}
  std::string Lines() const { return m_gate.Lines(20, 20, 1000000); }
  bool Give(const std::string& lines, const char* what) {
    const size_t from = m_demo.run.Log().size();
    m_gate.Open("ic_camera\n" + lines);
    m_demo.run.Step(what, [&] { return m_demo.run.Count("ic_camera: ", from) > 0; }, 60);
    m_gate.Close();
    if (m_demo.run.Ok() && m_demo.run.Count("ic_camera: ", from) != 1) m_demo.run.Fail(std::string(what) + " once");
    return m_demo.run.Ok();
  }

 private:
  demo_window::Demo& m_demo;
  net_pages::Gate m_gate;
};

// The demo in a real window: the benchmark's mission selects its tank at
// world tick 45; the real pointer rests on the first player's mine at
// (340, 318) of the 640 x 480 window. Before "devcommands" the give-away is
// refused. The hover label is asked for until it shows what each command
// left (it shows once the pointer rested a third of a second).
TEST(DevCommandsRun, ObjectAndResourceCommandsActOnTheDemo) {
  demo_window::Demo demo("dev_commands_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Once once(demo);
  // The own mine's name and description, then its state; another player's
  // shows its name only.
  const std::string mine =
      "North mine\nDraws resources by itself from the deposits and resource water within about ten cells, one source "
      "after another.";
  std::vector<std::string> labels;
  auto label = [&](const std::string& wanted, const char* what) {
    const size_t from = demo.run.Log().size();
    demo.Ask("ic_hover", "ic_hover: ", [&](const std::string&) {
      const std::vector<std::string> all = HoverLabels(demo.run.Log().substr(from));
      return !all.empty() && all.back() == wanted;
    }, what, 120);
    if (demo.run.Ok()) labels.push_back(wanted);
  };
  std::string state;
  if (demo.Start(once.Lines()) && demo.TankSelected()) {
    demo.session->MoveTo(340, 318);
    once.Give("giveto 1\ndevcommands\n+2:kill\n", "the commands allowed");
    label(mine + "\nHit points 1500/1500", "the mine's label");
    once.Give("selectobject\nhitpoints 50\n", "half the hit points taken");
    label(mine + "\nHit points 750/1500", "the label at half");
    once.Give("hitpoints -10\n", "a tenth given back");
    label(mine + "\nHit points 900/1500", "the label a tenth up");
    once.Give("restore\n", "all restored");
    label(mine + "\nHit points 1500/1500", "the label restored");
    once.Give("resources 0 500\nresources -100\nresources 3 10\ngiveto 1\n", "the stock and the give-away");
    label("North mine", "the label of another player's mine");
    state = demo.Ask("devstate", "devstate: ", window_run::Has(" resources "), "the stock", 60);
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // Half the hit points taken, a tenth given back, all restored, then the
  // mine is another player's (its state no longer shown).
  const std::vector<std::string> expected = {mine + "\nHit points 1500/1500", mine + "\nHit points 750/1500",
                                             mine + "\nHit points 900/1500", mine + "\nHit points 1500/1500", "North mine"};
  EXPECT_EQ(labels, expected);
  // Kind 2 lost the 100 taken from all kinds; kind 3 does not exist.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(state, m, std::regex(", resources (\\d+)/(\\d+)/(\\d+),"))) << state;
  EXPECT_EQ(m[3].str(), "900") << state;
  EXPECT_GT(std::stoi(m[1].str()), 1000) << state;
}

}  // namespace dev_commands_run_test

namespace dev_commands_run_test {

// A mission that only selects the first player's first armed land vehicle
// at world tick 45, as the benchmark's does, and sets no goal or marker.
const char* const kSelectTank = R"(owner world;
int picked;

state Run {
  if (picked == 0 && owner.GetWorldTick() >= 45) {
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
  return 1;
}
)";

// One demo run in a real window for the groups below: "devstate" logs the
// local player's rules and the world's counts before and after each
// group's commands, "devselection" the selected tank. The commands are
// set-up lines given once the mission selected its tank, in three parts:
// the real pointer moves between them to where the hero and the tank are
// put.
class DevCommandGroupsRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path demo = program_run::DemoFolder();
    if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) return;
    demo_window::Demo run("dev_command_groups_run");
    if (!run.Unavailable().empty()) return;
    Once once(run);
    // Refused before "devcommands"; then the player's rules, the world and
    // the objects, each group between two "devstate" lines.
    const std::string rules =
        "44:researchtime 10\n45:devstate\n46:devcommands\n"
        "47:researchtime 50\n47:researchprice 200\n47:buildingtime 70\n47:buildingprice -5\n"
        "47:unittime 60\n47:unitprice 90\n47:unitlimit 33\n47:useunitlimit 0\n47:maxagents 4\n"
        "47:storagesize 1 250\n47:storagesize 3 10\n47:storagesize 2\n47:storageasnormal 0\n47:instantmoney 1\n"
        "47:enemy 1\n47:goaladd Hold\\nthe line\n48:goalstate 0 2\n48:goaladd Second\n48:goalshow 1 0\n"
        "48:goalstate 0 3\n49:devstate\n"
        "50:aioff\n50:deposits 50\n51:devstate\n52:deposits -1\n52:resourceareas 0\n52:mapmarker 10 10 0 -1\n"
        "52:markrect 20 30 60 70\n52:create 250-257, 10-10 Boulder\n52:create 4, 4, 1 TankN\n"
        "52:Boulder\n52:create 0-2000000000, 300-2000000000 Boulder\n53:devstate\n54:removerolling\n"
        "54:mapmarkerremove 10 10\n54:deposits 0\n55:devstate\n"
        "56:animationvalue 3\n56:devselection\n"
        // The weather, the interface, the view and the terrain; a hero and
        // an agent.
        "57:wind 40 64\n57:weather1 30\n57:weather2 20\n57:interfaceoption 128\n57:revealall 1\n"
        "57:terrainmode 3\n57:passability 1\n57:create 60, 60 DemoHero\n"
        "57:createagent DemoSpy null 70 70 0 0 -1\n57:createagent DemoSpy NoSuchRecord 70 70 0 0 -1\n"
        "57:recomputeclasses\n58:devstate\n";
    // The hero to the pointer, the overlays; a bare tank on open ground at
    // the pointer, equipped and selected once it stands.
    const std::string hero = "+1:herotocursor\n+1:playergrid 0\n+2:devstate\n+3:playergrid 16\n";
    const std::string tank = "+1:TankN\n+10:equipfresh\n+10:selectobject\n+10:devselection\n+11:devstate\n";
    size_t from = 0;
    auto part = [&](const std::string& lines, const char* what, size_t states) {
      const size_t before = run.run.Count("devstate: ", from);
      once.Give(lines, what);
      run.run.Step(what, [&] { return run.run.Count("devstate: ", from) >= before + states; }, 120);
    };
    // The pointer at (x, y) as the program has it.
    auto point = [&](int x, int y, const char* what) {
      const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      run.CursorAt(x, y, window_run::Has(at), what, 60);
    };
    if (run.MissionSource(kSelectTank) && run.Start(once.Lines()) && run.TankSelected()) {
      // The boulder made at the pointer lands on ground not yet explored
      // (a storeable there has no map marker): far up the view.
      point(320, 60, "the pointer on far ground");
      from = run.run.Log().size();
      part(skirmish_window::Relative(rules, 43), "the rules, the world and the objects", 6);
      point(320, 200, "the pointer where the hero goes");
      part(hero, "the hero to the pointer", 1);
      point(480, 360, "the pointer where the tank goes");
      part(tank, "the tank at the pointer", 1);
    }
    run.Finish();
    if (!run.run.Ok()) {
      ADD_FAILURE() << run.Why();
      return;
    }
    s_log = new std::string(run.run.Log().substr(from));
  }
  static void TearDownTestSuite() {
    delete s_log;
    s_log = nullptr;
  }
  void SetUp() override {
    if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
      GTEST_SKIP() << "demo data not built";
    ASSERT_NE(s_log, nullptr) << "the demo run failed";
  }
  // The n-th "devstate" line (from 0).
  static std::string State(size_t n) {
    std::vector<std::string> lines;
    const std::regex line("devstate: ([^\n]*)");
    for (auto it = std::sregex_iterator(s_log->begin(), s_log->end(), line); it != std::sregex_iterator(); ++it)
      lines.push_back((*it)[1].str());
    return n < lines.size() ? lines[n] : std::string();
  }
  // The value after "key " in a state line.
  static std::string Field(const std::string& state, const std::string& key) {
    std::smatch m;
    return std::regex_search(state, m, std::regex(key + " ([^ ,]+(,[0-9-]+)*)")) ? m[1].str() : std::string("?");
  }
  static std::string* s_log;
};
std::string* DevCommandGroupsRun::s_log = nullptr;

TEST_F(DevCommandGroupsRun, PlayerRules) {
  const std::string before = State(0), after = State(1);
  EXPECT_EQ(Field(before, "research"), "100/100") << before;  // refused before "devcommands"
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"research", "50/200"},   {"buildings", "70/0"},  // a negative share gives 0
      {"units", "60/90"},       {"limit", "33"},      {"use", "0"},
      {"agents", "4"},          {"counted", "0"},     {"instant", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Field(after, c.key), c.value) << c.key << ": " << after;
  // Goal 0 done (state 3 refused), goal 1 added and hidden again.
  std::smatch goals;
  ASSERT_TRUE(std::regex_search(after, goals, std::regex("goals \\[([^\\]]*)\\]"))) << after;
  EXPECT_EQ(goals[1].str(), "0:2+,1:0-");
  // Kind 1's store set; kind 3 and a missing size are refused.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(after, m, std::regex("reserve (\\d+)/(\\d+)/(\\d+)"))) << after;
  EXPECT_EQ(m[2].str(), "250");
  EXPECT_NE(std::stoul(Field(after, "enemies"), nullptr, 16) & 2u, 0u) << after;
}

TEST_F(DevCommandGroupsRun, WorldCommands) {
  const std::string start = State(1), halved = State(2), added = State(3), cleared = State(4);
  EXPECT_EQ(Field(halved, "ai"), "0x0") << halved;
  const int64_t amount = std::stoll(Field(start, "amount")), half = std::stoll(Field(halved, "amount"));
  EXPECT_GT(amount, 0) << start;
  EXPECT_LE(half, amount / 2) << halved;
  EXPECT_GE(half, amount / 2 - std::stoll(Field(start, "deposits"))) << halved;
  const int32_t deposits = std::stoi(Field(start, "deposits"));
  const struct {
    const std::string& state;
    const char* key;
    std::string value;
  } cases[] = {
      {added, "endless", std::to_string(deposits)},
      {added, "areas", "0"},
      {added, "markers", std::to_string(std::stoi(Field(start, "markers")) + 1)},
      {added, "marked", "20,30,60,70"},
      // Six cells of the row lie on the 256-cell map, one more at the cursor;
      // a range reaching far past the map (no row on it) makes none.
      {added, "rolling", std::to_string(std::stoi(Field(start, "rolling")) + 7)},
      {cleared, "rolling", "0"},
      {cleared, "markers", Field(start, "markers")},
      {cleared, "deposits", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Field(c.state, c.key), c.value) << c.key << ": " << c.state;
  // The tank went to player 1.
  const auto owned = [](const std::string& s, int slot) {
    std::smatch m;
    std::regex_search(s, m, std::regex("owned (\\d+)/(\\d+)/(\\d+)/(\\d+)"));
    return m.empty() ? -1 : std::stoi(m[slot + 1].str());
  };
  EXPECT_EQ(owned(added, 1), owned(start, 1) + 1) << added;
  EXPECT_EQ(owned(added, 0), owned(start, 0)) << added;
}

TEST_F(DevCommandGroupsRun, SelectedObjects) {
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*s_log, m, std::regex("devselection: ([^\n]*)"))) << *s_log;
  EXPECT_NE(m[1].str().find("anim 3"), std::string::npos) << m[1].str();
}

// The weather and view switches, the terrain overlays, the hero moved to
// the pointer, the agent and the equipment.
TEST_F(DevCommandGroupsRun, TerrainViewHeroesAndEquipment) {
  const std::string start = State(4), made = State(5), moved = State(6), off = State(7);
  const struct {
    const std::string& state;
    const char* key;
    std::string value;
  } cases[] = {
      {start, "overlay", "0"},
      {made, "wind", "40/64"},
      {made, "weather", "0/20"},  // the second level drops the first
      {made, "lock", "0x80"},
      {made, "reveal", "1"},
      {made, "mode", "3"},
      {made, "overlay", "1"},
      {made, "hero", "60,60"},
      // The agent without a vehicle is made; one with an unknown vehicle not.
      {made, "agentunits", std::to_string(std::stoi(Field(start, "agentunits")) + 1)},
      {moved, "overlay", "1"},
      {off, "overlay", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Field(c.state, c.key), c.value) << c.key << ": " << c.state;
  // The border alone tints thousands of cells; the player's presence fewer.
  const int32_t passable = std::stoi(Field(made, "cells")), presence = std::stoi(Field(moved, "cells"));
  EXPECT_GT(passable, 4000) << made;
  EXPECT_GT(presence, 0) << moved;
  EXPECT_LT(presence, passable) << moved;
  EXPECT_NE(Field(moved, "hero"), "60,60") << moved;
  // The bare tank took the cannon in slot 0; slot 5 fits nothing of the demo.
  std::vector<std::string> selections;
  const std::regex line("devselection: ([^\n]*)");
  for (auto it = std::sregex_iterator(s_log->begin(), s_log->end(), line); it != std::sregex_iterator(); ++it)
    selections.push_back((*it)[1].str());
  ASSERT_EQ(selections.size(), 2u) << *s_log;
  EXPECT_NE(selections[1].find("parts [0:DemoCannon]"), std::string::npos) << selections[1];
}

}  // namespace dev_commands_run_test
