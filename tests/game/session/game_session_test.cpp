// The session's speed, pause, clocks, timers, deferred mission ends and
// game-player slots.
#include <gtest/gtest.h>

#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/script_compiler/zsc_test_util.h"

namespace game_session_test {

// A game script that counts its events: timers 0..7 are events 4..11;
// events 0 and 1 carry the mission ends.
const char* const kCounter = R"(
int t0; int t1; int t7; int order; int ended; int left;
event 4 T0() { t0 += 1; order = order * 10 + 1; return 0; }
event 5 T1() { t1 += 1; order = order * 10 + 2; return 0; }
event 11 T7() { t7 += 1; return 0; }
event 0 Ended(int w, int r) { ended = w * 100 + r; return 0; }
event 1 Left(int w, int r) { left = w * 100 + r; return 0; }
)";
// Byte offsets of kCounter's six ints in the script's data: declaration order, four bytes apart,
// starting at 8. Adding or moving a variable in the script means changing these as well.
enum : uint32_t { T0 = 8, T1 = 12, T7 = 16, ORDER = 20, ENDED = 24, LEFT = 28 };

class GameSession : public ::testing::Test {
 protected:
  // CGame keeps its state in static members, so what one test leaves behind would otherwise reach
  // the next.
  void SetUp() override { CGame::ResetForTests(); }
  // The script program is a local of the test body and is destroyed before this runs, so the
  // pointer has to be dropped before the reset.
  void TearDown() override {
    CGame::m_pGameScript = nullptr;  // the program owns it
    CGame::ResetForTests();
  }
  // Puts a new small world into the slot and returns a plain pointer for comparisons. Once a
  // mission end empties the slot, the pointer must not be followed.
  static CWorld* AddWorld(int32_t slot) {
    auto* world = new CWorld;
    world->Create("test", 16, 16, 0xFFFFFFFFu);
    CGame::SetWorldSlot(world, slot);
    return world;
  }
};

TEST_F(GameSession, SpeedTable) {
  // The two ways of changing the speed have different bounds: stepping stops at 5 and 50, while
  // SetSpeed holds any request within 1 to 1000, so 0 and -3 both give 1.
  struct Case {
    const char* name;
    int32_t from;
    void (*change)();
    int32_t expect;
  } cases[] = {
      {"up from 48", 48, CGame::SpeedUp, 50},   {"up from 50", 50, CGame::SpeedUp, 50},
      {"down from 7", 7, CGame::SpeedDown, 5},  {"down from 5", 5, CGame::SpeedDown, 5},
      {"set 0", 30, [] { CGame::SetSpeed(0); }, 1}, {"set 5000", 30, [] { CGame::SetSpeed(5000); }, 1000},
      {"set -3", 30, [] { CGame::SetSpeed(-3); }, 1}, {"reset", 77, CGame::ResetSpeed, 30},
  };
  for (const Case& c : cases) {
    // Written directly, so that the starting speed does not pass through the limits under test.
    CGame::m_nTicksPerSecond = c.from;
    c.change();
    EXPECT_EQ(CGame::m_nTicksPerSecond, c.expect) << c.name;
  }
}

TEST_F(GameSession, PauseAndSingleStep) {
  CGame::RequestSingleStep();  // not paused: nothing armed
  EXPECT_EQ(CGame::m_bSingleStep, 0);
  CGame::SetPause(1);
  EXPECT_EQ(CGame::IsPausedForTick(1), 1);
  CGame::RequestSingleStep();
  // An armed step lifts the pause only for a query with argument 1; with 0 the same state still
  // reads as paused.
  EXPECT_EQ(CGame::IsPausedForTick(1), 0);
  EXPECT_EQ(CGame::IsPausedForTick(0), 1);
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  CGame::Step();  // the one step runs with the pause lifted and restores it
  EXPECT_EQ(CGame::m_nTick, 1);
  EXPECT_EQ(CGame::m_bPaused, 1);
  EXPECT_EQ(CGame::m_bSingleStep, 0);

  // A network game: pause is the network session's.
  CGame::SetPause(0);
  // From here SetPause leaves m_bPaused at 0 and IsPaused takes its answer from the
  // isNetworkPaused hook; with default hooks that answer is 0.
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  CGame::SetPause(1);
  EXPECT_EQ(CGame::m_bPaused, 0);
  SessionHooks hooks;
  hooks.isNetworkPaused = [] { return int32_t(1); };
  SetSessionHooks(hooks);
  EXPECT_EQ(CGame::IsPaused(), 1);
  SetSessionHooks(SessionHooks());
  EXPECT_EQ(CGame::IsPaused(), 0);
}

TEST_F(GameSession, SecondsFollowTheSpeedInForce) {
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  for (int i = 0; i < 29; ++i) CGame::Step();
  EXPECT_EQ(CGame::m_nSeconds, 0);
  CGame::Step();
  EXPECT_EQ(CGame::m_nSeconds, 1);  // tick 30
  for (int i = 0; i < 10; ++i) CGame::Step();
  // The 10 ticks already counted stay in the running second: 10 + 39 = 49 is short of 50, and the
  // next step completes it and returns the sub-second count to 0.
  CGame::SetSpeed(50);  // mid-second: the second completes at 50
  for (int i = 0; i < 39; ++i) CGame::Step();
  EXPECT_EQ(CGame::m_nSeconds, 1);
  CGame::Step();
  EXPECT_EQ(CGame::m_nSeconds, 2);
  EXPECT_EQ(CGame::m_nSubSecondTick, 0);
}

TEST_F(GameSession, TimersFireInOrderOnlyWithAGameScript) {
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  GameCampaign::SetTimer(0, 5);
  for (int i = 0; i < 12; ++i) CGame::Step();  // no script: countdowns stand
  EXPECT_EQ(CGame::m_arrTimerCountdowns[0], 5);

  zsctest::Program script(kCounter);
  ASSERT_TRUE(script.Ok());
  CGame::m_pGameScript = script.Instance();
  // Timer 0 still stands at 5 because nothing counted it down without a script, so both timers now
  // expire on the same tick.
  GameCampaign::SetTimer(1, 5);
  for (int i = 0; i < 4; ++i) CGame::Step();
  EXPECT_EQ(script.Word(T0), 0);
  CGame::Step();  // the 5th tick
  EXPECT_EQ(script.Word(T0), 1);
  EXPECT_EQ(script.Word(T1), 1);
  // Each handler appends its digit: timer 0 makes 0 * 10 + 1 = 1, then timer 1 makes 1 * 10 + 2 =
  // 12. The reverse order would leave 21.
  EXPECT_EQ(script.Word(ORDER), 12);  // timer order within the tick
  // No new SetTimer call is needed: a timer that fires reloads its countdown from its period, so
  // five more ticks bring the second event.
  for (int i = 0; i < 5; ++i) CGame::Step();
  EXPECT_EQ(script.Word(T0), 2);

  // A negative delay fires on the next tick; a period of 0 is off whatever
  // the delay.
  GameCampaign::SetTimer(7, 100);
  // The delay replaces only the current countdown. After the early firing the timer reloads its
  // period of 100.
  GameCampaign::SetTimerDelay(7, -1);
  CGame::Step();
  EXPECT_EQ(script.Word(T7), 1);
  EXPECT_EQ(CGame::m_arrTimerCountdowns[7], 100);
  GameCampaign::SetTimer(3, 0);
  GameCampaign::SetTimerDelay(3, 10);
  EXPECT_EQ(CGame::m_arrTimerCountdowns[3], 0);
  GameCampaign::SetTimerDelay(7, 10);
  EXPECT_EQ(CGame::m_arrTimerCountdowns[7], 10);

  // Bad indexes change nothing.
  int32_t periods[8];
  // The periods at this point are a mix of set and unset timers, so a write through an index of -1
  // or 8 that landed on a wrong entry would show in the comparison.
  std::copy(CGame::m_arrTimerPeriods, CGame::m_arrTimerPeriods + 8, periods);
  EXPECT_EQ(GameCampaign::SetTimer(8, 3), 0);
  GameCampaign::SetTimer(-1, 3);
  GameCampaign::SetTimerDelay(8, 3);
  EXPECT_TRUE(std::equal(periods, periods + 8, CGame::m_arrTimerPeriods));
}

TEST_F(GameSession, EndMissionDuringWorldUpdatesWaitsForTheTick) {
  zsctest::Program script(kCounter);
  ASSERT_TRUE(script.Ok());
  CGame::m_pGameScript = script.Instance();
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  CWorld* world = AddWorld(2);
  CGame::SetActiveWorld(2, 0);
  ASSERT_EQ(CGame::m_pActiveWorld, world);

  // Raised by hand to put EndMission in the situation of a call made from inside a world's update,
  // where removing the world at once would pull it from under the running loop.
  CGame::m_bInWorldUpdate = 1;
  GameCampaign::EndMission(2, 7);
  CGame::m_bInWorldUpdate = 0;
  EXPECT_EQ(CGame::m_arrWorlds[2], world);  // recorded only
  EXPECT_EQ(world->m_bMissionEnd, 1);
  EXPECT_EQ(world->m_nMissionResult, 7);
  EXPECT_EQ(script.Word(ENDED), 0);

  CGame::Step();  // carried out before the worlds update
  EXPECT_EQ(CGame::m_arrWorlds[2], nullptr);
  EXPECT_EQ(CGame::m_pActiveWorld, nullptr);
  // Both handlers store world * 100 + result, so slot 2 with result 7 gives 207. Getting it in
  // both words shows that events 0 and 1 each ran with the same arguments.
  EXPECT_EQ(script.Word(ENDED), 207);
  EXPECT_EQ(script.Word(LEFT), 207);

  // Outside the updates it ends at once; a bad or empty slot is refused.
  AddWorld(0);
  GameCampaign::EndMission(0, 3);
  EXPECT_EQ(CGame::m_arrWorlds[0], nullptr);
  EXPECT_EQ(script.Word(ENDED), 3);
  // Slot 0 was emptied just above. An accepted call would overwrite ENDED, for example with 4 *
  // 100 + 1 = 401 for slot 4, so the unchanged 3 proves that no event ran.
  for (int32_t bad : {-1, 0, 4}) GameCampaign::EndMission(bad, 1);
  EXPECT_EQ(script.Word(ENDED), 3);
}

TEST_F(GameSession, TemporaryGamePlayersGoWithTheirLastWorld) {
  GameCampaign::CreateGamePlayer(3, 1, 2, 1);
  ASSERT_NE(CGame::m_arrGamePlayers[3], nullptr);
  EXPECT_EQ(CGame::m_nLocalPlayer, 3);
  EXPECT_EQ(CGame::m_nLocalRace, 2);
  EXPECT_EQ(CGame::m_nHumanSlotMask, 1 << 3);
  CSessionGamePlayer* kept = CGame::m_arrGamePlayers[3];
  GameCampaign::CreateGamePlayer(3, 0, 1, 0);  // occupied: refused
  EXPECT_EQ(CGame::m_arrGamePlayers[3], kept);
  GameCampaign::CreateGamePlayer(16, 0, 1, 0);

  CGamePlayerSetup temp;
  temp.nNumber = 5;
  temp.bTemporary = 1;
  // The setup record carries the temporary flag, so this player is made through the player hook
  // and then placed in its slot, rather than through CreateGamePlayer.
  CGame::SetGamePlayer(GetSessionPlayerHooks().createGamePlayer(temp), 5);
  CWorld* world = AddWorld(1);
  // Both players enter the same single world, so its end leaves both without one, and only the
  // temporary flag decides which of them goes.
  for (int32_t i : {3, 5}) CGame::m_arrGamePlayers[i]->CreatePlayerInWorld(world, 1, "", 0, 0);
  GameCampaign::EndMission(1, 0);
  EXPECT_EQ(CGame::m_arrGamePlayers[5], nullptr);  // temporary, in no world now
  EXPECT_EQ(CGame::m_arrGamePlayers[3], kept);

  CGame::DeleteGamePlayers(nullptr);
  EXPECT_EQ(CGame::m_nLocalPlayer, -1);
  // Clearing the local index leaves the last local race in place; code that reads m_nLocalRace
  // cannot take it as a sign that a local player exists.
  CGame::SetLocalPlayerIndex(-1);
  EXPECT_EQ(CGame::m_nLocalRace, 2);  // kept
  EXPECT_EQ(CGame::GetLocalPlayer(), nullptr);
}

TEST_F(GameSession, RequestedEndEndsTheGameAtTheTicksSafePoint) {
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  CGame::m_bGameRunning = 1;
  AddWorld(0)->m_bEnabled = 1;
  // The request is only recorded, so the state is unchanged until the next Step ends the game,
  // empties the world slot and clears the request.
  GameCampaign::RequestGameEnd();
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_CAMPAIGN);
  CGame::Step();
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NONE);
  EXPECT_EQ(CGame::m_bGameRunning, 0);
  EXPECT_EQ(CGame::m_arrWorlds[0], nullptr);
  EXPECT_EQ(CGame::m_bEndRequested, 0);
}

TEST_F(GameSession, SessionStateEntersTheWorldHash) {
  CGame::Init();
  CWorld* world = AddWorld(0);
  const uint64_t before = ComputeWorldHash(world);
  // Computing the hash must not alter what it hashes; otherwise the differences below could come
  // from the computation itself.
  EXPECT_EQ(ComputeWorldHash(world), before);
  struct Change {
    const char* name;
    void (*apply)();
  } changes[] = {
      {"timer", [] { GameCampaign::SetTimer(2, 9); }},
      {"speed", [] { CGame::SetSpeed(40); }},
      {"game player", [] { GameCampaign::CreateGamePlayer(4, 0, 1, 0); }},
      {"description", [] { CGame::m_Description.m_nChoiceAnswer = 3; }},
  };
  uint64_t last = before;
  for (const Change& c : changes) {
    c.apply();
    const uint64_t now = ComputeWorldHash(world);
    // Changes pile up and each is compared with the hash just before it, so every row must alter
    // the hash by itself. Comparing with the first hash would let an earlier change hide a later
    // one that is left out.
    EXPECT_NE(now, last) << c.name;
    last = now;
  }
  CGame::RemoveServices();
  SetSessionHooks(SessionHooks());
  // With the services and hooks gone the hash must still be computable and repeatable; it is not
  // compared with the earlier values.
  EXPECT_EQ(ComputeWorldHash(world), ComputeWorldHash(world));
}

}  // namespace game_session_test
