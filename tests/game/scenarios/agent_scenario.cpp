#include "tests/game/scenarios/agent_scenario.h"

#include "tests/game/scenarios/scenario_services.h"

#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace agent_scenario {

constexpr int32_t kSize = 64;

void Tick(CWorld& world, int32_t n) {
  for (int32_t i = 0; i < n; ++i) world.Update();
}

}  // namespace agent_scenario

namespace agent_scenario {

CAgentScenario Run(const CAgentScenarioRecords& records) {
  CAgentScenario d;
  const ParamID spy = FindParamID(records.spy), broker = FindParamID(records.broker);
  if (!spy || !broker) return d;
  d.bRan = true;
  CWorld world;
  MakeScenarioWorld(&world, "agents", kSize, 0);
  // Two computer players of their own (not the session's): a computer
  // player's agent is placed at its start the moment it arrives.
  CGamePlayer sides[2];
  CPlayer* players[2] = {};
  for (int32_t n = 0; n < 2; ++n) {
    sides[n].Setup(n, 1, 0, 0, CWString(), 1, -1);
    players[n] = sides[n].CreatePlayerInWorld(&world, 0, "", 1, 0);
    players[n]->m_arrReserveCapacity[0] = 100000;
    players[n]->StoreResourceWithReserve(0, 20000);
    players[n]->m_nAgentLimitOverride = 2;
  }
  world.m_levelHeader.starts[1] = {1, 1, 40, 40};
  CAgentLists* lists = AgentLists(&world);
  if (!lists) return d;
  lists->AddAgentToHire(spy, nullptr);
  lists->AddAgentToHire(broker, nullptr);
  int32_t price = 0, hirer = -1, paid = 0;
  lists->GetAgentHirePrice(spy, &price, &hirer, &paid);
  d.nFirstPrice = price;
  players[0]->BidForAgent(spy);
  Tick(world, 100);
  lists->GetAgentHirePrice(spy, &price, &hirer, &paid);
  d.nTakeOverPrice = price;
  players[1]->BidForAgent(spy);
  while (lists->IsAgentForHire(spy) && d.nArrivalTick < 1000) {
    Tick(world, 1);
    ++d.nArrivalTick;
  }
  players[0]->BidForAgent(broker);
  CAgent* agent = dynamic_cast<CAgent*>(lists->GetAgentInWorld(spy));
  if (agent) {
    // The first player bribes the spy the other one took over (order 149).
    players[0]->MakeAgentOffer(spy);
    const CAgentRecord* r = lists->m_arrAgentsInWorld.Find(spy);
    while (r && r->m_bAuction && d.nAuctionTicks < 2000) {
      Tick(world, 1);
      ++d.nAuctionTicks;
      r = lists->m_arrAgentsInWorld.Find(spy);
    }
    agent = dynamic_cast<CAgent*>(lists->GetAgentInWorld(spy));
    d.nAuctionWon = agent && agent->GetHiringPlayer() == 0;
    if (agent) {
      agent->AddRef();
      agent->Kill(nullptr, nullptr, 0, 0);
      Tick(world, 1);
      d.nKilledLeft = !(agent->m_nFlags & OBJ_LIVE) && !lists->IsAgentInWorld(spy);
      agent->Release();
    }
  }
  Tick(world, 240);
  const CAgentCounters& c = lists->m_Counters;
  d.nOffers = c.offers, d.nHired = c.hired, d.nArrived = c.arrived, d.nPlaced = c.placed;
  d.nAuctions = c.auctions, d.nLeft = c.left;
  // Agents still in the world leave with it.
  for (CAgentRecord& r : lists->m_arrAgentsInWorld.records) r.m_bDismiss = 1;
  lists->UpdateInWorld();
  for (int32_t n = 0; n < 2; ++n) sides[n].LeaveWorld(0);
  return d;
}

}  // namespace agent_scenario

// The scenario's world draws nothing, plays nothing and loads no level
// textures: the services are the headless ones while it runs.
CAgentScenario RunAgentScenario(const CAgentScenarioRecords& records) {
  const CHeadlessScenarioServices headless;
  return agent_scenario::Run(records);
}
