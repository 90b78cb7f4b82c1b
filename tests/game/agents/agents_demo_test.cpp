// Agents in a whole game: the demo skirmish saved with agents in every
// state (offered, hire pending, waiting to be placed, placed, bribed, hired
// away, in a vehicle with a debt) loads to the same world-state hash and
// plays on alike.
#include <gtest/gtest.h>

#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/saves/saves_test_util.h"

namespace agents_demo_test {

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

CPlayer* Slot(int32_t n) {
  return CGame::m_arrGamePlayers[n] ? CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0) : nullptr;
}

// The first plain land unit record of a race (a tank).
ParamID TankOf(int32_t race) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) == static_cast<int32_t>(CLASS_UNIT)) return id;
    }
  }
  return 0;
}

class AgentsDemoTest : public savetest::DemoSavesTest {};

TEST_F(AgentsDemoTest, SavedWithAgentsInEveryStateTheGameLoadsAndPlaysOnAlike) {
  StartDemo();
  for (int i = 0; i < 5; ++i) CGame::Step();
  const ParamID spy = FindParamID("DemoSpy"), broker = FindParamID("DemoBroker");
  ASSERT_NE(spy, 0u);
  ASSERT_NE(broker, 0u);
  CPlayer* local = Slot(0);
  CPlayer* second = Slot(1);
  ASSERT_TRUE(Slot(2));
  CAgentLists* lists = AgentLists(CGame::m_arrWorlds[0]);
  ASSERT_NE(lists, nullptr);
  for (CPlayer* p : {local, second, Slot(2)}) {
    p->StoreResourceWithReserve(p->GetAgentResourceKind(), 3000);
    p->m_nAgentLimitOverride = 3;
  }
  struct Scenario {
    const char* what;
    bool hiredAway;
  } const scenarios[] = {{"a bribe runs", false}, {"hired away in a vehicle with a debt", true}};
  const char* clean = "Profiles\\Tester\\Skirmish\\000004.sav";
  const char* save = "Profiles\\Tester\\Skirmish\\000003.sav";
  ASSERT_EQ(CGameSaves::SaveGame(clean, u"No agents", 0, 0, nullptr, 0, 1), 1);
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(CGameSaves::LoadGame(clean, -1, 0, 0, 0), 1);
    local = Slot(0), second = Slot(1);
    lists = AgentLists(CGame::m_arrWorlds[0]);
    ASSERT_TRUE(local && second && lists);
    // Offered, and offered with a pending hire.
    lists->AddAgentToHire(spy, nullptr);
    lists->AddAgentToHire(broker, nullptr);
    local->BidForAgent(broker);
    ASSERT_EQ(lists->GetAgentHirePending(broker), 1);
    // In the world: the local (human) player's broker waits for its place;
    // the second player's spy stands on the map, in a tank when hired away.
    lists->AddAgentToWorld(broker, CObjectTemplate(), 0, 500, 0);
    CObjectTemplate vehicle;
    if (s.hiredAway) vehicle.m_Chassis = TankOf(second->m_pGamePlayer->m_nRace);
    lists->AddAgentToWorld(spy, vehicle, 1, 300, 0);
    auto* agent = dynamic_cast<CAgent*>(lists->GetAgentInWorld(spy));
    ASSERT_NE(agent, nullptr);
    if (s.hiredAway) {
      ASSERT_NE(lists->GetAgentUnitInWorld(spy), nullptr);
      agent->SetHiredBy(1, 2);
      lists->m_arrAgentsInWorld.Find(spy)->m_nOwed = 7;
      lists->m_arrAgentsInWorld.Find(spy)->m_nOwedResource = 1;
    } else {
      local->MakeAgentOffer(spy);
      int32_t bidder = -1;
      ASSERT_EQ(lists->GetAgentAuction(spy, &bidder), 1);
      EXPECT_EQ(bidder, 0);
    }
    for (int i = 0; i < 3; ++i) CGame::Step();

    ASSERT_EQ(CGameSaves::SaveGame(save, u"Agents", 0, 0, nullptr, 0, 1), 1);
    const uint64_t atSave = Hash();
    std::vector<uint64_t> played;
    for (int i = 0; i < 60; ++i) {
      CGame::Step();
      played.push_back(Hash());
    }
    ASSERT_EQ(CGameSaves::LoadGame(save, -1, 0, 0, 0), 1);
    EXPECT_EQ(Hash(), atSave);
    const CAgentLists* loaded = AgentLists(CGame::m_arrWorlds[0]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_arrAgentsForHire.records.size(), 2u);
    EXPECT_EQ(loaded->m_arrAgentsInWorld.records.size(), 2u);
    EXPECT_EQ(loaded->GetAgentHirer(spy), s.hiredAway ? 2 : -1);
    for (size_t i = 0; i < played.size(); ++i) {
      CGame::Step();
      ASSERT_EQ(Hash(), played[i]) << "first difference at tick " << i + 1;
    }
  }
}

}  // namespace agents_demo_test
