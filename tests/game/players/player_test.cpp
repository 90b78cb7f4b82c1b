// The player object: control rules of its initialisation, its script and
// timers, its step, reset, goals, fake slots, limits and type lists.
#include <gtest/gtest.h>

#include "game/players/race_table.h"
#include "game/script/script_instance.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace player_test {

// Variables: start, end, timer 0 events, state ticks (offsets 8..20).
const char* const kCounting =
    "int started, ended, fired, ticks;\n"
    "entry 3 Start() { started += 1; }\n"
    "entry 4 End() { ended += 1; }\n"
    "event 2 Timer0() { fired += 1; }\n"
    "state Run { ticks += 1; return 1; }\n";

// Read by Kind, which takes no argument, so a test picks the game kind by writing this variable
// before it creates a player. SetUp puts it back to skirmish, because a value left by one test
// would otherwise reach the next.
int32_t g_kind = GAME_KIND_SKIRMISH;
int32_t Kind() { return g_kind; }

// Serves one counting script under two paths: the fixed path for users and an AI path for
// computers. "Scripts\\AI\\Gone.zco" is deliberately not registered, so tests can use it as a path
// that names no file.
class PlayerTest : public PlayersTest {
 protected:
  // The base SetUp installs default services, so the game kind hook has to be set after it or it
  // would be wiped. Both files share the same source, so a counter reads the same whichever path
  // the script came from.
  void SetUp() override {
    PlayersTest::SetUp();
    files = std::make_unique<ScriptFiles>();
    files->Add(USER_PLAYER_SCRIPT, kCounting);
    files->Add("Scripts\\AI\\P.zco", kCounting);
    CPlayerServices s;
    s.gameKind = Kind;
    SetPlayerServices(s);
    g_kind = GAME_KIND_SKIRMISH;
  }
  // The base TearDown deletes the game players while the script files still exist; the files go
  // last.
  void TearDown() override {
    PlayersTest::TearDown();
    files.reset();
  }
  std::unique_ptr<ScriptFiles> files;
};

}  // namespace player_test

using player_test::PlayerTest;

// Number, human flag, user AI switch, game kind and path together decide which script and AI a
// player gets. Computer 9 has a script but no AI in a skirmish, and an enabled AI in a campaign.
// Numbers 0 and 14 have no AI even in a campaign. A computer with an empty path gets a disabled
// AI, while a path to a missing file still gives an enabled one. A user who may have an AI ends up
// with the user script, whatever path was passed.
TEST_F(PlayerTest, ControlRules) {
  struct Case {
    const char* what;
    int32_t number, human, noUserAI, kind;
    const char* path;
    bool script, ai, aiEnabled;
    // The path the player keeps, which can differ from the one passed in: "user with a script"
    // passes P.zco and ends with USER_PLAYER_SCRIPT.
    const char* finalPath;
  } cases[] = {
      {"computer 9, skirmish", 9, 0, 1, GAME_KIND_SKIRMISH, "Scripts\\AI\\P.zco", true, false, false, "Scripts\\AI\\P.zco"},
      {"computer 9, campaign", 9, 0, 1, GAME_KIND_CAMPAIGN, "Scripts\\AI\\P.zco", true, true, true, "Scripts\\AI\\P.zco"},
      {"computer without script", 3, 0, 1, GAME_KIND_SKIRMISH, "", false, true, false, ""},
      {"computer with a missing script", 3, 0, 1, GAME_KIND_SKIRMISH, "Scripts\\AI\\Gone.zco", false, true, true,
       "Scripts\\AI\\Gone.zco"},
      {"player 0", 0, 0, 1, GAME_KIND_CAMPAIGN, "Scripts\\AI\\P.zco", true, false, false, "Scripts\\AI\\P.zco"},
      {"player 14", 14, 0, 1, GAME_KIND_CAMPAIGN, "Scripts\\AI\\P.zco", true, false, false, "Scripts\\AI\\P.zco"},
      {"user, no user AI", 1, 1, 1, GAME_KIND_SKIRMISH, "", false, false, false, ""},
      {"user", 1, 1, 0, GAME_KIND_SKIRMISH, "", true, true, true, USER_PLAYER_SCRIPT},
      {"user with a script", 2, 1, 0, GAME_KIND_SKIRMISH, "Scripts\\AI\\P.zco", true, true, true, USER_PLAYER_SCRIPT},
  };
  for (const Case& c : cases) {
    player_test::g_kind = c.kind;
    CPlayer* p = AddPlayer(c.number, 1, c.human, c.path, c.noUserAI);
    EXPECT_EQ(p->GetScript() != nullptr, c.script) << c.what;
    EXPECT_EQ(p->GetBrain() != nullptr, c.ai) << c.what;
    if (p->GetBrain()) {
      EXPECT_EQ(p->GetBrain()->IsEnabled(), c.aiEnabled) << c.what;
    }
    EXPECT_STREQ(p->m_strScriptPath.c_str(), c.finalPath) << c.what;
    if (p->GetScript()) {
      EXPECT_EQ(ScriptWord(p->GetScript(), 8), 1) << c.what;  // start entry ran once
    }
    EXPECT_EQ(m_World->m_arrPlayers[c.number], p) << c.what;
    EXPECT_EQ(p->m_dwFlags, 0x51u) << c.what;
    // Numbers 9, 3, 1 recur in the table, and AddPlayer reuses a game player it finds in m_Slots,
    // ignoring the race and human flag passed. Dropping it after each case makes the next one
    // start afresh. The world's entry for the number must be empty afterwards too.
    delete m_Slots[c.number];
    m_Slots[c.number] = nullptr;
    SetGamePlayerSlot(c.number, nullptr);
    EXPECT_EQ(m_World->m_arrPlayers[c.number], nullptr) << c.what;
  }
}

// The expected numbers come from the race tables in LoadPlayerParameters. Race 3 stores 7 at index
// 8 and 50 at index 11, which arrive as the first reserve capacity and the base unit limit. Race 1
// stores 300 at index 10 and 20 at index 11, seen here as the third capacity and the unit limit.
TEST_F(PlayerTest, InitialisationReadsTheRaceRecordAndReservesSlots) {
  CGamePlayer* g = AddGamePlayer(2, 3, 0);
  CPlayer* p = g->CreatePlayerInWorld(m_World.get(), 0, "", 1, 1);
  EXPECT_EQ(p->m_dwFlags, 0x52u);
  EXPECT_EQ(p->m_arrReserveCapacity[0], 7);
  EXPECT_EQ(p->m_nBaseUnitLimit, 50);
  EXPECT_EQ(p->m_nUseUnitLimit, 0);  // race 3 has no unit limit
  CPlayer* q = AddPlayer(1);
  EXPECT_EQ(q->m_nUnitLimit, 20);
  EXPECT_EQ(q->m_nUseUnitLimit, 1);
  EXPECT_EQ(q->m_arrReserveCapacity[2], 300);
}

// Offset 16 is the script's count of Timer0 events. With a period of 5, ten steps fire it on the
// fifth and tenth, giving 2. Timer 1 gets a countdown by hand to show that a period of 0 leaves it
// at 3. Index 8 is refused with 0.
TEST_F(PlayerTest, ScriptTimersAndStep) {
  CPlayer* p = AddPlayer(1, 1, 1, "", 0);
  ASSERT_NE(p->GetScript(), nullptr);
  p->SetTimer(0, 5);
  p->SetTimer(1, 0);
  p->m_arrTimerCountdowns[1] = 3;
  for (int32_t i = 0; i < 10; ++i) p->Step();
  EXPECT_EQ(ScriptWord(p->GetScript(), 16), 2);  // every fifth step
  EXPECT_EQ(p->m_arrTimerCountdowns[1], 3);      // period 0: never counts
  EXPECT_EQ(p->SetTimer(8, 1), 0);
  // Only a valid module replaces the script, which then starts afresh.
  EXPECT_FALSE(p->LoadScript("Scripts\\AI\\Gone.zco"));
  EXPECT_FALSE(p->LoadScript(nullptr));
  EXPECT_TRUE(p->LoadScript("Scripts\\AI\\P.zco"));
  // The new instance has run its start entry once and has lost the two timer events counted by the
  // old one.
  EXPECT_EQ(ScriptWord(p->GetScript(), 8), 1);
  EXPECT_EQ(ScriptWord(p->GetScript(), 16), 0);
  EXPECT_STREQ(p->m_strScriptPath.c_str(), USER_PLAYER_SCRIPT);  // the path names the first script
}

// Fields are first moved away from their defaults so that a reset can be told from a field left
// alone. Tuning values, ignored warnings and the last goal return to 0, 100, 100, none and -1.
// Statistics, the pending order, the victory flag and the script survive, and the AI object stays
// but is disabled.
TEST_F(PlayerTest, ResetKeepsOrdersObjectsAndFlags) {
  CPlayer* p = AddPlayer(1, 1, 0, "Scripts\\AI\\P.zco");
  p->m_nSpareCounter = 4;
  p->m_arrShareWeights[1] = 7;
  p->m_nBuildingCostPercent = 50;
  p->SetIgnoreAttackWarning(Id("Tank"), 1);
  p->m_nLastGoal = 3;
  p->m_arrStatistics[0] = 9;
  p->SetCommand(PlayersTest::Order(141), {});
  p->m_dwFlags |= PLAYER_VICTORY;
  p->Reset();
  EXPECT_EQ(p->m_nSpareCounter, 0);
  EXPECT_EQ(p->m_arrShareWeights[1], 100);
  EXPECT_EQ(p->m_nBuildingCostPercent, 100);
  EXPECT_FALSE(p->IsAttackWarningIgnored(Id("Tank")));
  EXPECT_EQ(p->m_nLastGoal, -1);
  EXPECT_EQ(p->m_arrStatistics[0], 9);
  EXPECT_EQ(p->GetPending(0).nKind, 1);
  EXPECT_TRUE(p->m_dwFlags & PLAYER_VICTORY);
  EXPECT_FALSE(p->GetBrain()->IsEnabled());
  EXPECT_NE(p->GetScript(), nullptr);
}

// Goals are created as 7, 5, 3 and activated as 5, 3, 7, so the expected list matches neither
// creation order nor key order.
TEST_F(PlayerTest, GoalsKeepTheOrderOfFirstActivation) {
  std::vector<int32_t> events;
  CPlayer* p = AddPlayer(1);
  for (int32_t key : {7, 5, 3}) p->FindOrAddGoal(key);
  p->SetGoalActive(5, 1, 1);
  p->SetGoalActive(3, 1, 1);
  p->SetGoalActive(7, 1, 1);
  ASSERT_EQ(p->GetGoalCount(), 3);
  EXPECT_EQ(p->GetGoal(0).nKey, 5);
  EXPECT_EQ(p->GetGoal(1).nKey, 3);
  EXPECT_EQ(p->GetGoal(2).nKey, 7);
  EXPECT_EQ(p->GetLastActivatedGoal(), 7);
  EXPECT_EQ(p->CountActiveGoals(), 3);
  // Status 3 is refused and leaves the old status of 0 in place.
  EXPECT_FALSE(p->SetGoalStatus(5, 3, 1));
  EXPECT_EQ(p->GetGoalStatus(5), 0);
  p->SetGoalStatus(9, 2, 1);  // a new, inactive goal
  EXPECT_EQ(p->GetLastActivatedGoal(), 7);
  EXPECT_EQ(p->GetGoalStatus(9), 2);
  // Deactivation clears only the active state: goal 5 keeps its place at index 0 and its
  // nEverActive mark.
  p->SetGoalActive(5, 0, 1);
  EXPECT_EQ(p->GetGoal(0).nEverActive, 1);
  EXPECT_EQ(p->IsGoalActive(5), 0);
  EXPECT_EQ(p->FindGoal(42), -1);
}

// Fake slots are found by building type and slot number, and kept sorted by slot: 2 was added
// after 5 but comes first. Adding slot 5 again overwrites its values, so x reads 10. A lookup
// returns 0 when either the slot or the building type has no entry.
TEST_F(PlayerTest, FakeSlotsAndTypeLists) {
  CPlayer* p = AddPlayer(1);
  ParamID hall = Id("Hall");
  p->AddBuildingFakeSlot(hall, 5, 1, 2, 3, 7, 8, 9);
  p->AddBuildingFakeSlot(hall, 2, 4, 5, 6, 0, 0, 0);
  p->AddBuildingFakeSlot(hall, 5, 10, 20, 30, 0, 0, 1);  // replaces
  BuildingFakeSlot slot;
  ASSERT_EQ(p->GetBuildingFakeSlot(hall, 5, &slot), 1);
  EXPECT_EQ(slot.x, 10);
  EXPECT_EQ(slot.values[2], 1);
  EXPECT_EQ(p->m_arrFakeSlots[0].arrSlots[0].nSlot, 2);
  EXPECT_EQ(p->GetBuildingFakeSlot(hall, 3, &slot), 0);
  EXPECT_EQ(p->GetBuildingFakeSlot(Id("Tank"), 5, &slot), 0);

  // Unblocking a type that was not blocked finds no entry and returns -1.
  EXPECT_EQ(p->SetMissileTypeBlocked(Id("Tank3"), 0), -1);
  EXPECT_GE(p->SetMissileTypeBlocked(Id("Tank3"), 1), 0);
  EXPECT_TRUE(p->IsMissileTypeBlocked(Id("Tank")));  // all versions share the key
  // A factory holds one assigned unit, so Scout replaces Tank2 and the assignment count at the end
  // is still 1.
  p->AssignUnitToFactory(hall, Id("Tank2"));
  p->AssignUnitToFactory(hall, Id("Scout"));
  EXPECT_EQ(p->GetFactoryUnit(hall), Id("Scout"));
  EXPECT_TRUE(p->IsUnitAssignedToFactory(hall, Id("Scout")));
  EXPECT_FALSE(p->IsUnitAssignedToFactory(hall, Id("Tank")));
  EXPECT_FALSE(p->IsUnitAssignedToFactory(Id("Gun"), Id("Tank")));
  EXPECT_TRUE(p->IsUnitAssignedToFactory(Id("Gun"), 5));  // no type part
  // A design stands for its chassis; an unknown design is never assigned.
  CObjectTemplate design;
  design.m_nId = 41;
  design.m_Chassis = hall;
  p->m_pGamePlayer->m_arrTemplates.push_back(design);
  EXPECT_TRUE(p->IsUnitAssignedToFactoryTemplate(41, Id("Scout")));
  EXPECT_FALSE(p->IsUnitAssignedToFactoryTemplate(41, Id("Tank")));
  // The unknown design is rejected before the unit is looked at: 5 has no type part and would pass
  // for a known factory type.
  EXPECT_FALSE(p->IsUnitAssignedToFactoryTemplate(42, 5));
  EXPECT_EQ(p->GetFactoryAssignmentCount(), 1);
}

// The base limit is 20 and the Hall record adds 5 (its value at index 110), giving 25. Three units
// on the map are counted, the building is not, and the removed infantry is not until it is flagged
// as inside an object. With 3 counted, 22 more reach 25 exactly and fit, while 23 do not.
TEST_F(PlayerTest, UnitLimit) {
  CPlayer* p = AddPlayer(1);
  for (int32_t i = 0; i < 3; ++i) AddUnit(p, 2 + i, 2);
  CTestUnit* infantry = AddUnit(p, 10, 10, 0x202025);
  infantry->Remove(1);  // neither on the map nor inside anything
  CTestUnit* hall = AddUnit(p, 20, 20, 0x1025);
  hall->SetTemplate(Id("Hall"));
  p->RecomputeUnitLimit();
  p->CountUnitsAgainstLimit(nullptr);
  EXPECT_EQ(p->GetUnitLimit(), 25);
  EXPECT_EQ(p->GetUnitsCounted(), 3);
  EXPECT_TRUE(p->HasUnitLimitRoom(22));
  EXPECT_FALSE(p->HasUnitLimitRoom(23));
  infantry->m_nFlags |= OBJ_INSIDE_OBJECT;
  p->CountUnitsAgainstLimit(nullptr);
  EXPECT_EQ(p->GetUnitsCounted(), 4);
  p->SetLimitFromBuildings(0);
  EXPECT_EQ(p->GetUnitLimit(), 20);
  // With the limit switched off, both getters read 0 and every amount fits, even for design 99,
  // which does not exist. Switching it on again makes that unknown design fail.
  p->SetUseUnitLimit(0);
  EXPECT_EQ(p->GetUnitLimit(), 0);
  EXPECT_EQ(p->GetUnitsCounted(), 0);
  EXPECT_TRUE(p->HasUnitLimitRoom(1000));
  EXPECT_TRUE(p->FitsUnitLimitForTemplate(99, 1));
  EXPECT_TRUE(p->FitsUnitLimitForType(Id("Tank"), 1));
  p->SetUseUnitLimit(1);
  EXPECT_FALSE(p->FitsUnitLimitForTemplate(99, 1));
  // A type is priced as the design of the player's current versions.
  CPlayerServices services = GetPlayerServices();
  // The lambda captures nothing, so the chassis it is given has to be noted in a static variable.
  static ParamID s_priced;
  services.designPrice = [](const CObjectTemplate& design, CPlayer*, int32_t) {
    s_priced = design.m_Chassis;
    return 16;
  };
  SetPlayerServices(services);
  EXPECT_TRUE(p->FitsUnitLimitForType(Id("Tank"), 0));  // 4 + 16 <= 20
  // Only the upper 16 bits are compared: they hold the type key, while the lower ones may name
  // another version of the tank.
  EXPECT_EQ(s_priced & 0xFFFF0000u, Id("Tank") & 0xFFFF0000u);
  // Buildings no longer add to the limit, so 4 counted plus the price of 16 makes 20, one above
  // 19.
  p->SetBaseUnitLimit(19);
  EXPECT_FALSE(p->FitsUnitLimitForType(Id("Tank"), 0));
  services.designPrice = nullptr;
  SetPlayerServices(services);
  p->SetBaseUnitLimit(20);
  // A race without unit limit ignores the plain switch, not the forced one.
  CPlayer* g = AddPlayer(2, 3);
  g->SetUseUnitLimit(1);
  EXPECT_EQ(g->m_nUseUnitLimit, 0);
  g->ForceUseUnitLimit(1);
  EXPECT_EQ(g->m_nUseUnitLimit, 1);
  EXPECT_EQ(g->GetUnitLimit(), 50);
}

// Seen from (10, 10), both halls are 4 cells away and the one added first wins. From (14, 11), b
// is 1 cell away and a is 5.
TEST_F(PlayerTest, NearestBuildingPrefersTheEarlierOnTies) {
  CPlayer* p = AddPlayer(1);
  CTestUnit* a = AddUnit(p, 10, 14, 0x1025);
  CTestUnit* b = AddUnit(p, 14, 10, 0x1025);
  a->SetTemplate(Id("Hall"));
  b->SetTemplate(Id("Hall"));
  EXPECT_EQ(p->FindNearestBuilding(10, 10, -1, 0, 0), a);
  EXPECT_EQ(p->FindNearestBuilding(14, 11, -1, 0, 0), b);
  EXPECT_EQ(p->FindNearestBuilding(10, 10, 5, 0, 0), nullptr);
  EXPECT_EQ(p->CountUnitsWithChassis(Id("Hall"), 1), 0);  // buildings are not units
}

namespace player_test {
// The hooks write to namespace-level records that outlive a test, so a test using them has to
// clear them first.
std::vector<int32_t> g_results;
int32_t g_redraws = 0;
void LobbyResult(int32_t result) { g_results.push_back(result); }
void Redraw() { ++g_redraws; }
}  // namespace player_test

// The world's start and visibility steps reach its players through the
// player layer's hooks.
TEST_F(PlayerTest, TheWorldStartsItsPlayersAndShiftsTheirSignalsAfterEachVisibilityPass) {
  // Loading the script and starting the player are separate steps: the script exists at once, but
  // m_bScriptStarted stays 0 until the world's first tick.
  CPlayer* p = AddPlayer(1, 1, 1, "", 0);
  ASSERT_NE(p->GetScript(), nullptr);
  ASSERT_EQ(m_World->m_arrPlayers[1], p);
  EXPECT_EQ(p->m_bScriptStarted, 0);
  m_World->StartFirstTick();
  EXPECT_EQ(p->m_bScriptStarted, 1);
  p->OrSignalMaskA(0x5);
  m_World->BeginVisibilityUpdates();
  EXPECT_EQ(p->m_nSignalPrevA, 0x5);
  EXPECT_EQ(p->m_nSignalA, 0);
}

TEST_F(PlayerTest, VictoryTakeOverAndSignalMasks) {
  CPlayerServices s;
  s.lobbySetGameResult = player_test::LobbyResult;
  s.redrawMinimap = player_test::Redraw;
  SetPlayerServices(s);
  player_test::g_results.clear();
  player_test::g_redraws = 0;
  CPlayer* p = AddPlayer(1, 1, 1);
  p->GetGamePlayer()->m_bLocal = 1;
  p->SetSendZNResults(0);
  p->SetVictory(0, 1);
  p->SetVictory(0, 1);
  CPlayer* q = AddPlayer(2, 1, 1);
  q->GetGamePlayer()->m_bLocal = 1;
  q->Defeat(0);
  // The whole list is compared, so a repeated report after the second SetVictory would fail here.
  EXPECT_EQ(player_test::g_results, (std::vector<int32_t>{2, 0}));  // q still sends results

  p->TakeOver(3);
  EXPECT_EQ(p->GetGamePlayer()->m_nRace, 3);
  // 0x2 is 1 << 1, and p is player 1.
  EXPECT_EQ(m_World->m_arrBlockVisibility.At(5, 7) & 0x2, 0x2);

  // A shift moves the current masks to the previous ones and clears the current ones. The first
  // shift only makes D the previous signal; the redraw comes on the second, when D has gone, and
  // the third finds no change.
  p->OrSignalMaskA(0x5);
  p->SetSignalD(1);
  p->ShiftSignalMasks();
  EXPECT_EQ(p->m_nSignalPrevA, 0x5);
  EXPECT_EQ(p->m_nSignalA, 0);
  EXPECT_EQ(player_test::g_redraws, 0);
  p->ShiftSignalMasks();  // D was set last tick and is not now: redraw once
  EXPECT_EQ(player_test::g_redraws, 1);
  p->ShiftSignalMasks();
  EXPECT_EQ(player_test::g_redraws, 1);
}

// Coordinates have 256 units to a cell, and the fraction is dropped after the root. In the last
// case the distance is about 1817 units, or 7.1 cells, hence 7.
TEST(PlayerCellDistance, WholeCellsOfTheExactDistance) {
  struct Case {
    int32_t x1, y1, x2, y2, cells;
  } cases[] = {
      {128, 128, 128, 128, 0},            // same point
      {0, 0, 3 * 256, 4 * 256, 5},        // 3-4-5
      {0, 0, 255, 0, 0},                  // truncated
      {5 * 256, 0, 0, 5 * 256 + 10, 7},   // sqrt(2) * 5 cells and a bit
  };
  for (const Case& c : cases) EXPECT_EQ(CellDistance(c.x1, c.y1, c.x2, c.y2), c.cells) << c.x1 << "," << c.y2;
}
