// Agents for hire on a small world of their own: two agents are offered,
// one player hires the first, the other takes the hire over at the raised
// price, the agent arrives after its countdown and is placed; the first
// player then bids in an auction for it, and an agent that would die
// leaves. Run by the tests on the demo's records; none of it touches the
// game's worlds.
#pragma once

#include <cstdint>

struct CAgentScenarioRecords {
  const char* spy = "DemoSpy";
  const char* broker = "DemoBroker";
};

struct CAgentScenario {
  bool bRan = false;  // both records were found
  int32_t nOffers = 0, nHired = 0, nArrived = 0, nPlaced = 0, nAuctions = 0, nLeft = 0;
  int32_t nFirstPrice = 0, nTakeOverPrice = 0;
  int32_t nArrivalTick = 0;       // ticks from the last hire to the arrival
  int32_t nAuctionTicks = 0;      // ticks until the auction's bid was paid
  int32_t nAuctionWon = 0;        // the bidder hired the agent away
  int32_t nKilledLeft = 0;        // the killed agent left the map and the list
};

CAgentScenario RunAgentScenario(const CAgentScenarioRecords& records = CAgentScenarioRecords());
