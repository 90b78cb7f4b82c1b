// The platoon's keep-together step: which members it leaves alone (inside
// another object, marked to be left alone, or busy while linked to the
// platoon's target), the attack order members get in a fight, and the
// stragglers sent back to the order place.
#include <gtest/gtest.h>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/objects/command.h"
#include "game/objects/order_types.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace playertest;

namespace ai_keep_together_test {

// A tank without a unit script keeps the command it is given (a unit's own
// start would end it at once, having no script to carry it out).
class CKeptCommandTank : public CUnit {
 public:
  int32_t StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) override {
    return CActive::StartCommand(order, keepCurrent, extra);
  }
};

class AIKeepTogetherTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    InstallWeapons();
    SetValues("Gun", {{17, 1}, {24, 10}, {28, 0}, {29, 8}});
    m_AI = AddComputer(0);
    m_Me = m_AI->GetOwner();
    m_Enemy = AddPlayer(1);
    m_Me->m_pGamePlayer->MakeEnemy(1u << 1);
    m_Platoon = m_AI->m_pCommander->BuildPlatoon(eTank, eUseOffense, false);
  }
  CUnit* Tank(CPlayer* owner, int32_t cx, int32_t cy) {
    auto* u = new CKeptCommandTank();
    u->SetTemplate(Id("Tank"));
    u->m_Visual.pModel = &worldtest::PointModel();
    u->SetOwner(owner);
    u->m_nFlags |= OBJ_LIVE;
    u->m_nHP = 100;
    u->m_nSight = 10;
    CPosition pos;
    pos.x = static_cast<uint16_t>(cx * 256 + 128);
    pos.y = static_cast<uint16_t>(cy * 256 + 128);
    u->CreatePosition(m_World.get(), pos, CDirection(), 0, 0, 0);
    owner->AddObject(u);
    m_Objects.push_back(u);
    auto* cannon = new CCannon();
    cannon->SetTemplate(Id("Gun"));
    u->m_Parts.Add(cannon);
    cannon->Release();
    return u;
  }
  // Gives the member a command of the type (with a target when one is given).
  static void Give(CUnit* m, uint16_t type, CStoreable* target, int32_t cx, int32_t cy) {
    CCommand* c = new CCommand(type);
    c->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
    c->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
    if (target) c->SetTarget(target);
    m->StartCommand(c, 0, 0);
    c->Release();
  }
  CAIPlayer* m_AI = nullptr;
  CPlayer* m_Me = nullptr;
  CPlayer* m_Enemy = nullptr;
  CAIPlatoon* m_Platoon = nullptr;
};

// In a fight every armed member not linked to the target fires at it; a
// member is left alone when it carries a command while linked to the
// target, whatever the command aims at, and an attack already under way is
// not started again.
TEST_F(AIKeepTogetherTest, InAFightMembersNotBusyWithTheTargetAttackIt) {
  struct Case {
    const char* name;
    uint16_t command;  // 0: none
    bool commandOnTarget;
    bool linked;
    uint32_t flags;
    bool attacks;
  };
  const Case cases[] = {
      {"idle", 0, false, false, 0, true},
      {"moving elsewhere", eCommandMove, false, false, 0, true},
      {"moving at the target, not linked to it", eCommandMoveAttack, true, false, 0, true},
      {"linked to the target, busy with another command", eCommandMove, false, true, 0, false},
      {"linked to the target, idle", 0, false, true, 0, false},
      {"inside another object", 0, false, false, OBJ_INSIDE_OBJECT, false},
      {"left alone by its flag", 0, false, false, 0x2000, false},
  };
  ASSERT_NE(m_Platoon, nullptr);
  CUnit* leader = Tank(m_Me, 20, 20);
  m_Platoon->AddUnit(leader, CAIObjectType());
  CUnit* foe = Tank(m_Enemy, 23, 20);
  foe->m_nSeenBy = 0xFFFF;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CUnit* m = Tank(m_Me, 20, 21);
    m_Platoon->AddUnit(m, CAIObjectType());
    if (k.command) Give(m, k.command, k.commandOnTarget ? foe : nullptr, 30, 30);
    m->SetScriptLink(k.linked ? foe : nullptr);
    m->m_nFlags |= k.flags;
    const uint16_t before = m->m_pCommand ? m->m_pCommand->m_nType : 0;
    m_Platoon->AttackEnemy(foe);
    // The leader already attacks it: its order stays the one it has.
    Give(leader, eCommandAttack, foe, 23, 20);
    const CCommand* leading = leader->m_pCommand;
    m_Platoon->KeepTogether();
    EXPECT_EQ(leader->m_pCommand, leading);
    const uint16_t now = m->m_pCommand ? m->m_pCommand->m_nType : 0;
    if (k.attacks) {
      ASSERT_EQ(now, eCommandAttack);
      EXPECT_EQ(m->m_pCommand->m_pTarget, foe);
    } else {
      EXPECT_EQ(now, before);
    }
    m_Platoon->RemoveUnit(m);
    m->m_nFlags &= ~k.flags;
  }
}

// Free, a member more than 10 cells from the leader with nothing to do is
// sent to the order place; one busy with a command, one with a link of its
// own, or one near the leader is left where it is.
TEST_F(AIKeepTogetherTest, StragglersWithoutWorkReturnToTheOrderPlace) {
  struct Case {
    const char* name;
    int32_t dx;
    bool busy, linked;
    bool sent;
  };
  const Case cases[] = {
      {"straggler", 12, false, false, true},
      {"busy straggler", 12, true, false, false},
      {"straggler with a link", 12, false, true, false},
      {"near the leader", 8, false, false, false},
  };
  ASSERT_NE(m_Platoon, nullptr);
  CUnit* leader = Tank(m_Me, 20, 20);
  m_Platoon->AddUnit(leader, CAIObjectType());
  CUnit* other = Tank(m_Enemy, 60, 60);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CUnit* m = Tank(m_Me, 20 + k.dx, 20);
    m_Platoon->AddUnit(m, CAIObjectType());
    if (k.busy) Give(m, eCommandMove, nullptr, 50, 50);
    m->SetScriptLink(k.linked ? other : nullptr);
    const CCommand* before = m->m_pCommand;
    m_Platoon->SetState(eStateFree);
    m_Platoon->KeepTogether();
    if (k.sent) {
      ASSERT_NE(m->m_pCommand, nullptr);
      EXPECT_EQ(m->m_pCommand->m_nType, eCommandMove);
      EXPECT_LE(std::abs((m->m_pCommand->m_nValues[0] >> 8) - 20), 2);
      EXPECT_LE(std::abs((m->m_pCommand->m_nValues[1] >> 8) - 20), 2);
    } else {
      EXPECT_EQ(m->m_pCommand, before);
    }
    m->SetScriptLink(nullptr);
    m_Platoon->RemoveUnit(m);
  }
}

}  // namespace ai_keep_together_test
