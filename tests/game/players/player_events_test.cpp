// Units and buildings joining and leaving a player raise the mission
// script's events 6 to 9 in the player's world.
#include <gtest/gtest.h>

#include <vector>

#include "game/players/player.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/script_compiler/zsc_test_util.h"

namespace player_events_test {

// Each handler records its number and arguments: words 8 (last), 12..20.
const char* const kScript = R"(
int last; int a0; int a1; int a2;
event 6 UnitAdded(int u, int v) { last = 6; a0 = u; a1 = v; a2 = -1; }
event 7 BuildingAdded(int b, int v) { last = 7; a0 = b; a1 = v; a2 = -1; }
event 8 UnitLost(int u, int by, int code) { last = 8; a0 = u; a1 = by; a2 = code; }
event 9 BuildingLost(int b, int by, int code) { last = 9; a0 = b; a1 = by; a2 = code; }
)";

class PlayerEvents : public playertest::PlayersTest {
 protected:
  std::vector<int32_t> Recorded() const {
    return {program.Word(8), program.Word(12), program.Word(16), program.Word(20)};
  }
  static int32_t H(CRefObject* o) { return static_cast<int32_t>(CWorld::ScriptHandleOf(o)); }
  zsctest::Program program{kScript};
};

}  // namespace player_events_test

using player_events_test::PlayerEvents;

TEST_F(PlayerEvents, JoiningAndLeavingRaiseEventsSixToNine) {
  ASSERT_TRUE(program.Ok());
  m_World->m_pScript = program.Instance();
  CPlayer* p = AddPlayer(1);
  CPlayer* q = AddPlayer(2);
  CActive* unit = AddUnit(p, 5, 5);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{6, H(unit), 0, -1}));
  CActive* building = AddUnit(p, 9, 9, 0x1025);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{7, H(building), 0, -1}));
  CActive* killer = AddUnit(q, 20, 20);
  // The destroyer reaches the script only with code 1.
  p->RemoveObject(unit, killer, 1);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{8, H(unit), H(killer), 1}));
  p->RemoveObject(building, killer, 2);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{9, H(building), 0, 2}));
  // Passing a unit on: lost with code 3, added with value 3.
  q->RemoveObject(killer, nullptr, 3);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{8, H(killer), 0, 3}));
  p->AddObject(killer, 3);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{6, H(killer), 3, -1}));
  // An object the player does not hold raises nothing.
  q->RemoveObject(unit, killer, 1);
  EXPECT_EQ(Recorded(), (std::vector<int32_t>{6, H(killer), 3, -1}));
  m_World->m_pScript = nullptr;  // the program owns the instance
}
