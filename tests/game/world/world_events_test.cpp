// The mission script's events and order entries raised through the world.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/objects/game_services.h"
#include "tests/game/script_compiler/zsc_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace world_events_test {

// Every handler records its number and arguments: words 8 (last), 12..44 (a0..a8).
const char* const kScript = R"(
int last; int a0; int a1; int a2; int a3; int a4; int a5; int a6; int a7; int a8;
function Note(int n, int p, int q, int r, int s, int t) {
  last = n; a0 = p; a1 = q; a2 = r; a3 = s; a4 = t; return 0;
}
event 1 TakeOver() { Note(1, 0, 0, 0, 0, 0); return 1; }
event 5 Artefact(int v, int who) { Note(5, v, who, 0, 0, 0); return v + 1; }
event 6 UnitAdded(int u, int v) { Note(6, u, v, 0, 0, 0); }
event 7 BuildingAdded(int b, int v) { Note(7, b, v, 0, 0, 0); }
event 8 UnitLost(int u, int by, int code) { Note(8, u, by, code, 0, 0); }
event 9 BuildingLost(int b, int by, int code) { Note(9, b, by, code, 0, 0); }
event 10 Passive(int o, int by) { Note(10, o, by, 0, 0, 0); }
event 11 Ended(int r) { Note(11, r, 0, 0, 0, 0); }
event 14 Dev() { Note(14, 0, 0, 0, 0, 0); }
event 15 DevObject(int o) { Note(15, o, 0, 0, 0, 0); }
event 21 Timer0() { Note(21, 0, 0, 0, 0, 0); }
event 28 Timer7() { Note(28, 0, 0, 0, 0, 0); }
event 29 C0(int o, int a, int b, int c) { Note(29, o, a, b, c, 0); }
event 36 C7(int o, int a, int b, int c) { Note(36, o, a, b, c, 0); }
event 38 Click(int slot, int sel, int x, int y, int target) { Note(38, slot, sel, x, y, target); return 6 + 65536 * 2; }
event 40 Api(int p, int q, int r, int s, int t, int u, int v, int w, int z) {
  Note(40, p, q, r, s, t); a5 = u; a6 = v; a7 = w; a8 = z; return p + z;
}
entry 11 Point0(int player, int first, int x, int y) { Note(111, player, first, x, y, 0); return 3; }
entry 14 Point3(int player, int first, int x, int y) { Note(114, player, first, x, y, 0); return 4; }
entry 15 Target0(int player, int first, int target) { Note(115, player, first, target, 0, 0); return 5; }
entry 18 Target3(int player, int first, int target) { Note(118, player, first, target, 0, 0); return 6; }
)";

// A session whose state the test can change between two calls, since m_nState is read anew each
// time it is asked for.
class SessionState : public ISessionService {
 public:
  explicit SessionState(int32_t state) : m_nState(state) {}
  uint32_t GetGameTick() override { return 0; }
  int32_t GetTicksPerSecond() override { return 30; }
  int32_t GetSessionState() override { return m_nState; }
  bool IsReplayPlayback() override { return false; }
  int32_t GetLocalPlayer() override { return 1; }
  int32_t m_nState;
};

// Connects a world to the compiled script. A test raises something through the world, then reads
// from the script's own variables which handler ran and what it was given.
class WorldEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    world = worldtest::MakeWorld(64, 64);
    ASSERT_TRUE(program.Ok());
    // The world only borrows the instance, so TearDown has to detach it before the members are
    // destroyed.
    world->m_pScript = program.Instance();
    unit = worldtest::Place(world.get(), &worldtest::PointModel(), 100, 100);
    other = worldtest::Place(world.get(), &worldtest::PointModel(), 200, 200);
  }
  void TearDown() override {
    world->m_pScript = nullptr;  // the program owns the instance
    // The services are global; emptying them keeps a test's own session from reaching the tests
    // after it.
    SetGameServices({});
  }
  int32_t Last() const { return program.Word(8); }
  // Reads a0 onward, 4 bytes apart: a0 is at 12, a1 at 16 and a8 at 12 + 4 * 8 = 44.
  std::vector<int32_t> Args(int n) const {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(program.Word(12 + 4 * uint32_t(i)));
    return v;
  }
  // Signed, to compare directly with the script's int variables.
  int32_t H(CRefObject* o) const { return static_cast<int32_t>(CWorld::ScriptHandleOf(o)); }

  // Declared before the world, so it is destroyed after it.
  zsctest::Program program{kScript};
  std::unique_ptr<CWorld> world;
  CStoreable* unit = nullptr;
  CStoreable* other = nullptr;
};

TEST_F(WorldEvents, ObjectEventsPassHandlesAndCodes) {
  // With a zero handle or two equal ones, a missing or swapped object would go unnoticed in the
  // cases below.
  ASSERT_NE(H(unit), 0);
  ASSERT_NE(H(unit), H(other));
  struct Case {
    // The call is stored and made in the loop, because all handlers write the same variables and
    // each result must be checked before the next event.
    std::function<void()> raise;
    int32_t event;
    std::vector<int32_t> args;
  };
  const Case cases[] = {
      {[&] { world->OnUnitAdded(unit, 3); }, 6, {H(unit), 3}},
      {[&] { world->OnBuildingAdded(unit, 0); }, 7, {H(unit), 0}},
      {[&] { world->OnUnitLost(unit, other, 1); }, 8, {H(unit), H(other), 1}},
      // The destroyer is passed only with code 1.
      {[&] { world->OnUnitLost(unit, other, 3); }, 8, {H(unit), 0, 3}},
      {[&] { world->OnBuildingLost(unit, other, 2); }, 9, {H(unit), 0, 2}},
      {[&] { world->OnPassiveDestroyed(unit, other); }, 10, {H(unit), H(other)}},
      {[&] { world->OnMissionEnded(2); }, 11, {2}},
      {[&] { world->RaiseDeveloperEvent(); }, 14, {}},
      {[&] { world->RaiseDeveloperObjectEvent(other); }, 15, {H(other)}},
      {[&] { world->SendCustomEvent(0, unit, 4, 5, 6); }, 29, {H(unit), 4, 5, 6}},
      {[&] { world->SendCustomEvent(7, nullptr, 1, 2, 3); }, 36, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    c.raise();
    EXPECT_EQ(Last(), c.event);
    // Only the listed arguments are compared, so event 14 with its empty list is checked by number
    // alone. Custom events map to 29 plus their number, 0 to 29 and 7 to 36, and a null object
    // arrives as 0.
    EXPECT_EQ(Args(int(c.args.size())), c.args) << "event " << c.event;
  }
}

TEST_F(WorldEvents, AskingEventsReturnTheScriptsAnswer) {
  EXPECT_EQ(world->OnPlayerSlotTakenOver(), 1);
  // The handler returns its first argument plus one, so 9 shows that the answer comes from the
  // script.
  EXPECT_EQ(world->OnArtefactTouched(8, unit), 9);
  EXPECT_EQ(Args(2), (std::vector<int32_t>{8, H(unit)}));
  // The answer is larger than 16 bits and must come back whole: 6 + 65536 * 2 = 131078.
  EXPECT_EQ(world->ChooseDefaultOrder(2, unit, 300, 400, other), 6 + 65536 * 2);
  EXPECT_EQ(Args(5), (std::vector<int32_t>{2, H(unit), 300, 400, H(other)}));
  const int32_t values[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  // The handler adds its first and ninth arguments, 10 + 18 = 28, so both ends of the array have
  // to arrive.
  EXPECT_EQ(world->RaiseObjectApiEvent(values), 28);
  EXPECT_EQ(Args(9), std::vector<int32_t>(values, values + 9));
}

TEST_F(WorldEvents, CustomEventsOutsideZeroToSevenRaiseNothing) {
  for (int32_t custom : {-1, 8, 1000}) {
    // Sets the last event to 11 as a marker that any further event would overwrite. Without a
    // range check, custom event -1 would become 29 - 1 = 28, which is the handler of timer 7.
    world->OnMissionEnded(77);
    world->SendCustomEvent(custom, unit, 1, 2, 3);
    EXPECT_EQ(Last(), 11) << custom;
  }
}

// Session state 3 refuses the developer event and state 2 lets it through. The mission event
// raised first leaves 11 behind, so a refused call can be told from one that ran.
TEST_F(WorldEvents, DeveloperEventIsRefusedInNetworkGames) {
  SessionState network(3);
  CGameServices services;
  services.session = &network;
  SetGameServices(services);
  world->OnMissionEnded(1);
  world->RaiseDeveloperEvent();
  EXPECT_EQ(Last(), 11);
  network.m_nState = 2;
  world->RaiseDeveloperEvent();
  EXPECT_EQ(Last(), 14);
}

// The entry is the order number minus 142: orders 153..156 reach the point entries 11..14, and
// 157..160 the target entries 15..18. Point entries receive x and y, target entries the target's
// handle in their place. The script notes entries as 100 plus their number, which keeps entry 11
// apart from event 11.
TEST_F(WorldEvents, PlayerOrdersCallTheirEntries) {
  EXPECT_EQ(world->CallOrderEntry(153, 2, unit, 5, 6, nullptr), 3);
  EXPECT_EQ(Last(), 111);
  EXPECT_EQ(Args(4), (std::vector<int32_t>{2, H(unit), 5, 6}));
  EXPECT_EQ(world->CallOrderEntry(156, 2, nullptr, 7, 8, nullptr), 4);
  EXPECT_EQ(Args(4), (std::vector<int32_t>{2, 0, 7, 8}));
  EXPECT_EQ(world->CallOrderEntry(157, 3, unit, 0, 0, other), 5);
  EXPECT_EQ(Args(3), (std::vector<int32_t>{3, H(unit), H(other)}));
  EXPECT_EQ(world->CallOrderEntry(160, 3, nullptr, 0, 0, nullptr), 6);
  EXPECT_EQ(Last(), 118);
  // Event 11 is not entry 11: an order call must not reach the event.
  world->OnMissionEnded(9);
  // One below and one above the range of orders: both answer 0 and leave the marker from event 11
  // in place.
  EXPECT_EQ(world->CallOrderEntry(152, 1, unit, 1, 1, nullptr), 0);
  EXPECT_EQ(world->CallOrderEntry(161, 1, unit, 1, 1, nullptr), 0);
  EXPECT_EQ(Last(), 11);
}

// Timer n raises event 21 + n. A timer set to 2 stays silent on the first Update and fires on the
// second.
TEST_F(WorldEvents, TimersZeroAndSevenRaiseEvents21And28) {
  world->SetTimer(0, 2);
  world->SetTimer(7, 3);
  world->Update();
  EXPECT_EQ(Last(), 0);
  world->Update();
  EXPECT_EQ(Last(), 21);
  world->Update();
  EXPECT_EQ(Last(), 28);
}

// Made without the fixture, so the world has no script attached. Questions then get 0 as their
// answer, which a caller can't tell from a script that returned 0.
TEST(WorldEventsNoScript, EveryRaiserAnswersZero) {
  auto world = worldtest::MakeWorld(32, 32);
  const int32_t values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(world->OnPlayerSlotTakenOver(), 0);
  EXPECT_EQ(world->OnArtefactTouched(1, nullptr), 0);
  EXPECT_EQ(world->ChooseDefaultOrder(1, nullptr, 1, 1, nullptr), 0);
  EXPECT_EQ(world->RaiseObjectApiEvent(values), 0);
  EXPECT_EQ(world->CallOrderEntry(153, 1, nullptr, 1, 1, nullptr), 0);
  // These two return nothing to compare; the check is that they come back with neither a script
  // nor an object.
  world->SendCustomEvent(0, nullptr, 1, 2, 3);
  world->OnUnitLost(nullptr, nullptr, 1);
}

}  // namespace world_events_test
