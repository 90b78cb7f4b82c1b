// The player natives called through their gates as compiled scripts call
// them: identity, relations through the player's own orders, game end and
// the player's timers; a missing player handle is reported and changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/objects/param_database.h"
#include "game/script/script_errors.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace player_natives_test {

// Runs script natives on the emulated x86 processor the way a compiled script does: Call passes
// the arguments as 32-bit words through the native's gate, checks that the stack is balanced and
// returns eax. The fixture supplies human player 2 and computer player 5, whose script handles are
// the usual first argument. Results are compared with the player objects themselves. For bad
// arguments the tests capture the error reports and compare the world's hash before and after.
uint32_t Call(int32_t index, std::vector<uint32_t> words) {
  x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
  EXPECT_TRUE(r.ok && r.stackBalanced) << index;
  return r.eax;
}
// These are the gate numbers handed to Call. They must agree with the order of the script
// library's natives, since a wrong number would reach a different native with the same words.
enum : int32_t {
  GET_ALLOWED_ALLY = 88, SET_ALLOWED_ALLY = 89, IS_NEUTRAL = 127, IS_ALLY = 128, IS_ENEMY = 129, SET_NEUTRAL = 130,
  SET_ENEMY = 132, GAME_DEFEAT = 133, GAME_VICTORY = 134, IS_USER = 136, IS_AI = 137, GET_PLAYER = 138,
  IS_ALIVE = 139, GET_IFF_NUM = 140, GET_IFF = 141, GET_RACE = 142, SET_TIMER_DELAY = 185, SET_TIMER = 186,
  IS_ENABLED_UNIT = 69, ENABLE_UNIT = 70, IS_ENABLED_BUILDING = 71, ENABLE_BUILDING = 72, IS_RESEARCHED = 73,
  IS_AVAILABLE = 74, IS_ENABLED_RESEARCH = 76, ENABLE_ALL_RESEARCHES = 77, ENABLE_RESEARCH = 78,
};

class PlayerNatives : public playertest::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    scriptapitest::Lib();
    // The arguments are player number, race and human flag. The two players differ in all three,
    // so a mixed-up handle gives a visibly wrong answer.
    a = AddPlayer(2, 3, 1);
    b = AddPlayer(5, 1, 0);
    // Handles can be taken once the players exist; scripts see players through these words, not
    // through pointers.
    ha = ScriptPlayerHandle(a);
    hb = ScriptPlayerHandle(b);
  }
  CPlayer *a = nullptr, *b = nullptr;
  uint32_t ha = 0, hb = 0;
};

}  // namespace player_natives_test

using player_natives_test::Call;
using player_natives_test::PlayerNatives;
using namespace player_natives_test;

TEST_F(PlayerNatives, IdentityAndMissingHandles) {
  // An empty slot such as 7 is an ordinary question: GetPlayer answers 0 and reports nothing. The
  // IFF of player 2 is his bit, 1 << 2 = 4, while the IFF number is the plain player number.
  struct Case {
    int32_t native;
    std::vector<uint32_t> args;
    uint32_t want;
  } cases[] = {
      {GET_RACE, {ha}, 3},       {GET_IFF, {ha}, 1u << 2}, {GET_IFF_NUM, {hb}, 5},      {IS_ALIVE, {ha}, 1},
      {IS_USER, {ha}, 1},        {IS_AI, {ha}, 0},         {IS_AI, {hb}, 1},            {GET_PLAYER, {ha, 5}, hb},
      {GET_PLAYER, {ha, 7}, 0},  {IS_ALLY, {ha, ha}, 1},   {IS_ENEMY, {ha, hb}, 1},  // enemies from the start
  };
  scriptlib::ReportCapture reports;
  for (const Case& c : cases) EXPECT_EQ(Call(c.native, c.args), c.want) << c.native;
  EXPECT_TRUE(reports.Lines().empty());
  // Slot 16 reports the caller's handle; a stale handle reports itself.
  EXPECT_EQ(Call(GET_PLAYER, {ha, 16}), 0u);
  EXPECT_EQ(Call(GET_RACE, {0x7777u}), 0u);
  EXPECT_EQ(Call(IS_ALLY, {ha, 0x7777u}), 0u);
  // One report for each of the three bad calls, in call order, so index 2 belongs to IsAlly, whose
  // second handle was the bad one.
  ASSERT_EQ(reports.Lines().size(), 3u);
  EXPECT_NE(reports.Lines()[0].find("GetPlayer("), std::string::npos);
  EXPECT_NE(reports.Lines()[2].find("IsAlly("), std::string::npos);
}

TEST_F(PlayerNatives, RelationsGameEndAndTimers) {
  Call(SET_ENEMY, {ha, hb});
  EXPECT_EQ(Call(IS_ENEMY, {ha, hb}), 1u);
  Call(SET_NEUTRAL, {ha, hb});
  EXPECT_EQ(Call(IS_NEUTRAL, {ha, hb}), 1u);
  // An extra ally is neither enemy nor neutral.
  a->GetGamePlayer()->m_dwExtraAllies |= 1u << 5;
  // The neutral bit set just before is still there; the extra alliance takes precedence over it in
  // the answer.
  EXPECT_EQ(Call(IS_NEUTRAL, {ha, hb}), 0u);
  EXPECT_EQ(Call(IS_ALLY, {ha, hb}), 1u);
  Call(SET_ALLOWED_ALLY, {ha, 0x24});
  // 0x24 is bits 2 and 5; the native replaces the whole mask instead of adding to it.
  EXPECT_EQ(Call(GET_ALLOWED_ALLY, {ha}), 0x24u);

  // Defeat, then victory: the victory changes nothing.
  Call(GAME_DEFEAT, {hb, 3});
  // The flags are kept after the defeat, so that a later victory can be shown to leave every one
  // of them alone.
  const uint32_t defeated = b->m_dwFlags;
  EXPECT_EQ(Call(IS_ALIVE, {hb}), 0u);
  Call(GAME_VICTORY, {hb, 0, 1});
  EXPECT_EQ(b->m_dwFlags, defeated);

  Call(SET_TIMER, {ha, 2, 30});
  Call(SET_TIMER_DELAY, {ha, 2, 90});
  // A new delay of 90 does not restart a running countdown, which stays at 30. A delay of -1,
  // below, stops it at 0.
  EXPECT_EQ(a->m_arrTimerCountdowns[2], 30);
  Call(SET_TIMER_DELAY, {ha, 2, uint32_t(-1)});
  EXPECT_EQ(a->m_arrTimerCountdowns[2], 0);
  // The hash stands for the whole state: the refused timer number 8 must produce its report and
  // nothing else.
  const uint64_t before = Hash();
  scriptlib::ReportCapture reports;
  Call(SET_TIMER, {ha, 8, 30});
  EXPECT_EQ(reports.Lines(), std::vector<std::string>{"ZC error -> SetTimer(8,30)\n"});
  EXPECT_EQ(Hash(), before);
}

TEST_F(PlayerNatives, ResearchAndProductionRightsByName) {
  // Names are placed where the emulated program can read them, since a native receives a text as
  // one 32-bit address.
  const uint32_t armour = scriptlib::GuestText("Armour"), tank = scriptlib::GuestText("Tank");
  const uint32_t hall = scriptlib::GuestText("Hall"), nothing = scriptlib::GuestText("Nothing");
  Call(ENABLE_RESEARCH, {ha, armour, 0});
  EXPECT_EQ(Call(IS_ENABLED_RESEARCH, {ha, armour}), 0u);
  EXPECT_EQ(Call(IS_AVAILABLE, {ha, armour}), 0u);
  Call(ENABLE_ALL_RESEARCHES, {ha, 1});
  // Enabling everything also lifts the single ban set before, but enabled is not researched: that
  // needs MarkResearchDone.
  EXPECT_EQ(Call(IS_ENABLED_RESEARCH, {ha, armour}), 1u);
  EXPECT_EQ(Call(IS_RESEARCHED, {ha, armour}), 0u);
  a->GetGamePlayer()->MarkResearchDone(FindResearchID("Armour"));
  EXPECT_EQ(Call(IS_RESEARCHED, {ha, armour}), 1u);

  Call(ENABLE_UNIT, {ha, tank, 0});
  EXPECT_EQ(Call(IS_ENABLED_UNIT, {ha, tank}), 0u);
  Call(ENABLE_BUILDING, {ha, hall, 0});
  EXPECT_EQ(Call(IS_ENABLED_BUILDING, {ha, hall}), 0u);
  EXPECT_EQ(Call(IS_ENABLED_UNIT, {hb, tank}), 1u);  // another game player's rights

  // Unknown names and a type of the wrong class are reported and change nothing.
  const uint64_t before = Hash();
  scriptlib::ReportCapture reports;
  Call(ENABLE_RESEARCH, {ha, nothing, 0});
  Call(ENABLE_UNIT, {ha, hall, 0});
  Call(ENABLE_BUILDING, {ha, tank, 1});
  EXPECT_EQ(Call(IS_ENABLED_UNIT, {ha, 0}), 0u);
  // Hall exists but is a building, so EnableUnit rejects it just as it would an unknown name, and
  // Tank fails in EnableBuilding likewise. A null name is reported with the player's handle
  // instead.
  EXPECT_EQ(reports.Lines(), (std::vector<std::string>{"ZC error -> EnableResearch - bad researchID('Nothing')\n",
                                                       "ZC error -> EnableUnit - bad UnitID('Hall')\n",
                                                       "ZC error -> EnableBuilding - bad buildingID('Tank')\n",
                                                       "ZC error -> IsEnabledUnit(" + [&] {
                                                         // The handle is known at run time only, so its eight
                                                         // hex digits are formatted here; the buffer has room
                                                         // for them and the terminator.
                                                         char t[16];
                                                         std::snprintf(t, sizeof t, "%08X", ha);
                                                         return std::string(t);
                                                       }() + ")\n"}));
  EXPECT_EQ(Hash(), before);
}
