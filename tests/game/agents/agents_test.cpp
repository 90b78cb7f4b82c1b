// Agents: offers and hires with their arrival and take-over prices,
// auctions, contracts, the agent leaving instead of dying, the aura, the
// player's price table and effects, and the saved agent lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/player_services.h"
#include "game/objects/state_hash.h"
#include "game/saves/saves.h"
#include "game/units/unit.h"
#include "game/world/world_hash.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace agents_test {

ParamID Rec(const char* name) { return FindParamID(name); }

class AgentsTest : public buildtest::BuildingsTest {
 public:
  // Gives both players 1000 of resource 0, the amount the fund checks of the tests start from, and
  // connects units to their owners' object lists.
  void SetUp() override {
    buildtest::BuildingsTest::SetUp();
    a = AddPlayer(0);
    b = AddPlayer(1);
    // GetUnitHooks returns the shared hooks by reference, so the change below would reach later
    // tests without this copy, which TearDown puts back.
    m_SavedUnitHooks = GetUnitHooks();
    // Units join their owner's lists as the session's wiring does.
    GetUnitHooks().registerUnit = [](CActive* unit, int32_t registered) {
      CPlayer* owner = dynamic_cast<CPlayer*>(unit->m_pPlayer);
      // Units whose owner is not a CPlayer have no such lists and are passed over.
      if (!owner) return;
      if (registered)
        owner->AddObject(unit);
      else
        owner->RemoveObject(unit, nullptr, 0);
    };
    for (CPlayer* p : {a, b}) {
      // The capacity is raised before the resource is stored, so there is room for the 1000 here
      // and for the 5000 the auction test adds.
      p->m_arrReserveCapacity[0] = 100000;
      p->StoreResourceWithReserve(0, 1000);
    }
  }
  void TearDown() override {
    // The world goes first, while the hook above is still in place, so a unit unregistered on the
    // way still leaves its owner's lists.
    buildtest::BuildingsTest::TearDown();
    GetUnitHooks() = m_SavedUnitHooks;
  }
  CAgentLists& Lists() { return *AgentLists(m_World.get()); }
  int32_t Funds(CPlayer* p) { return p->GetAgentFunds(0); }
  // An agent of the record arriving for a computer player: placed at once
  // near the map's centre (the player has no start).
  CAgent* Arrive(const char* record, CPlayer* p) {
    Lists().AddAgentToWorld(Rec(record), CObjectTemplate(), p->GetPlayerNumber(), 100, 0);
    // Gives null when the agent was not placed on the map, which is why the tests check the result
    // before using it.
    return dynamic_cast<CAgent*>(Lists().GetAgentInWorld(Rec(record)));
  }
  CPlayer* a = nullptr;
  CPlayer* b = nullptr;
  CUnitHooks m_SavedUnitHooks;
};

TEST(AgentDistance, GameDistanceIgnoresHeights) {
  // The larger distance plus half the smaller: 400 + 300 / 2 = 550. The height of 900 adds
  // nothing, and the second line shows that direction and axis do not matter.
  EXPECT_EQ(GetApproxDistance(CPosition{0, 0, 0}, CPosition{300, 400, 900}), 550);
  EXPECT_EQ(GetApproxDistance(CPosition{400, 0, 0}, CPosition{0, 300, 0}), 550);
}

TEST_F(AgentsTest, HiredOfferArrivesOnTheTwoHundredFortiethTick) {
  Lists().AddAgentToHire(Rec("Spy"), nullptr);
  Lists().AddAgentToHire(Rec("Courier"), nullptr);
  a->BidForAgent(Rec("Spy"));
  // The price is taken when the bid is made, not when the agent arrives 240 ticks later.
  EXPECT_EQ(Funds(a), 1000 - 105);
  EXPECT_EQ(Lists().GetAgentHirePending(Rec("Spy")), 1);
  // One tick short of the arrival the agent is still on offer. The next tick moves it from the
  // offers to the agents in the world.
  Tick(239);
  EXPECT_TRUE(Lists().IsAgentForHire(Rec("Spy")));
  EXPECT_FALSE(Lists().IsAgentInWorld(Rec("Spy")));
  Tick(1);
  EXPECT_FALSE(Lists().IsAgentForHire(Rec("Spy")));
  ASSERT_TRUE(Lists().IsAgentInWorld(Rec("Spy")));
  EXPECT_EQ(Lists().GetAgentPlayerIndex(Rec("Spy")), 0);
  // The computer player has it placed at once; its reputation grew.
  EXPECT_NE(Lists().GetAgentInWorld(Rec("Spy")), nullptr);
  EXPECT_EQ(a->GetAgentReputation(Rec("Spy")), 7);
  // The money set aside for a pending hire is no longer counted once the agent has arrived.
  EXPECT_EQ(a->m_nAgentSpending, 0);
  // A pending hire taken off the offer is refunded.
  b->BidForAgent(Rec("Courier"));
  // The courier costs 100, so 1000 falls to 900 until the offer is withdrawn.
  EXPECT_EQ(Funds(b), 900);
  Lists().RemoveAgentFromHire(Rec("Courier"));
  EXPECT_EQ(Funds(b), 1000);
  EXPECT_FALSE(Lists().IsAgentForHire(Rec("Courier")));
}

TEST_F(AgentsTest, TakingAHireOverRaisesThePriceAndRefunds) {
  Lists().AddAgentToHire(Rec("Spy"), nullptr);
  a->BidForAgent(Rec("Spy"));
  // Uses up 100 of the 240 ticks, so the later checks can tell a restarted countdown from one that
  // ran on.
  Tick(100);
  int32_t price = 0, hirer = -1, paid = 0;
  ASSERT_TRUE(Lists().GetAgentHirePrice(Rec("Spy"), &price, &hirer, &paid));
  // A take-over costs the paid price plus a tenth, rounded up to the next ten: 105 becomes about
  // 115 and then 120.
  EXPECT_EQ(price, 120);
  EXPECT_EQ(hirer, 0);
  EXPECT_EQ(paid, 105);
  b->BidForAgent(Rec("Spy"));
  // The outbid player gets back the 105 it paid, not the new price; the other pays the full 120.
  EXPECT_EQ(Funds(a), 1000);
  EXPECT_EQ(Funds(b), 880);
  Lists().GetAgentHirePrice(Rec("Spy"), &price, &hirer, &paid);
  EXPECT_EQ(price, 140);  // 120 + 12 = 132, rounded up
  a->BidForAgent(Rec("Spy"));
  EXPECT_EQ(Funds(b), 1000);
  // The earlier 105 was refunded, so only the 140 of the last take-over is missing from 1000.
  EXPECT_EQ(Funds(a), 860);
  // The countdown started again with the last take-over.
  Tick(239);
  EXPECT_TRUE(Lists().IsAgentForHire(Rec("Spy")));
  Tick(1);
  EXPECT_EQ(Lists().GetAgentPlayerIndex(Rec("Spy")), 0);
  int32_t hiredFor = 0;
  Lists().GetAgentPrice(Rec("Spy"), &hiredFor);
  // The agent keeps the price of the last take-over as what it was hired for.
  EXPECT_EQ(hiredFor, 140);
}

TEST_F(AgentsTest, BidsStopAtTheLimitAndWhenPoorOrAlreadyHiring) {
  for (const char* r : {"Spy", "Fixer", "Courier"}) Lists().AddAgentToHire(Rec(r), nullptr);
  // Both are set by CanBidForAgent to tell why a bid is refused: one for too many agents, the
  // other for too little money.
  int32_t limit = 0, poor = 0;
  EXPECT_TRUE(a->CanBidForAgent(Rec("Spy"), &limit, &poor));
  a->BidForAgent(Rec("Spy"));
  EXPECT_FALSE(a->CanBidForAgent(Rec("Spy"), &limit, &poor));  // its own hire
  // A second bid by the player who already holds the hire does nothing: 1000 - 105 = 895 stays.
  a->BidForAgent(Rec("Spy"));
  EXPECT_EQ(Funds(a), 895);
  a->BidForAgent(Rec("Fixer"));
  EXPECT_FALSE(a->CanBidForAgent(Rec("Courier"), &limit, &poor));
  // Pending hires count towards the limit. Spy and Fixer already make two, so a third agent is
  // refused although none has arrived.
  EXPECT_EQ(limit, 1);
  a->BidForAgent(Rec("Courier"));
  EXPECT_EQ(Lists().GetAgentHirePending(Rec("Courier")), 0);
  a->m_nAgentLimitOverride = 3;
  // Leaves 1000 - 950 = 50, less than the courier's price. The bid must fail as a whole, with no
  // part of the 50 taken.
  b->TakeResource(0, 950, 0);
  EXPECT_FALSE(b->CanBidForAgent(Rec("Courier"), &limit, &poor));
  EXPECT_EQ(poor, 1);
  b->BidForAgent(Rec("Courier"));
  EXPECT_EQ(Funds(b), 50);  // nothing half taken
  a->BidForAgent(Rec("Courier"));
  // With the limit raised to 3 the same bid goes through, and the three pending hires are all
  // counted.
  EXPECT_EQ(Lists().CountPlayerAgents(0, 1, 1), 3);
}

TEST_F(AgentsTest, AuctionPaysTwoATickAndRollsOnceFullyPaid) {
  // Chances of 100 and 0 make the roll certain, so both outcomes are tested without depending on
  // the random numbers.
  for (int32_t chance : {100, 0}) {
    SCOPED_TRACE(chance);
    CAgent* spy = Arrive("Spy", a);
    ASSERT_NE(spy, nullptr);
    b->StoreResourceWithReserve(0, 5000);
    const int32_t before = Funds(b);
    Lists().StartAuction(Rec("Spy"), 1, 2000, 0, chance);
    const CAgentRecord* r = Lists().m_arrAgentsInWorld.Find(Rec("Spy"));
    EXPECT_EQ(r->m_nBidPerTick, 2);
    const int32_t reputation = b->GetAgentReputation(Rec("Spy"));
    // 999 ticks at 2 each pay 1998 of the 2000. The auction stays open with 2 left and the roll
    // waits for the last payment.
    Tick(999);
    EXPECT_EQ(r->m_nBidRemaining, 2);
    EXPECT_EQ(r->m_bAuction, 1);
    Tick(1);
    EXPECT_EQ(r->m_bAuction, 0);
    // The bidder pays the whole 2000 either way; a failed roll refunds nothing.
    EXPECT_EQ(before - Funds(b), 2000);
    // -1 means the agent works for its owner. Only a won roll names slot 1 as the hirer and raises
    // the bidder's reputation by 9.
    EXPECT_EQ(spy->GetHiringPlayer(), chance ? 1 : -1);
    EXPECT_EQ(b->GetAgentReputation(Rec("Spy")) - reputation, chance ? 9 : 0);
    // Prolonging frees an agent hired away.
    Lists().ExtendContract(Rec("Spy"), 0, 0);
    EXPECT_EQ(spy->GetHiringPlayer(), -1);
    // The dismissal takes effect in the next tick. The spy has to be gone before the second round
    // of the loop brings it in again.
    Lists().DismissAgent(Rec("Spy"));
    Tick(1);
    EXPECT_FALSE(Lists().IsAgentInWorld(Rec("Spy")));
  }
}

// Order 149 bribes another player's placed agent through the world's
// auction at the owner's service values; refused for an own agent, one
// already bribed, one hired away, and while the player runs another bribe.
// Becoming the owner's ally ends the bribe and frees an agent hired away.
TEST_F(AgentsTest, BribesRunAsAuctionsAndEndWhenTheOwnerBecomesAnAlly) {
  // A third player can tell a refusal because of a running bribe from one because of the bidder's
  // own bribe.
  CPlayer* c = AddPlayer(2);
  CAgent* spy = Arrive("Spy", a);
  CAgent* courier = Arrive("Courier", a);
  ASSERT_NE(spy, nullptr);
  ASSERT_NE(courier, nullptr);
  // Sends the bribe the way a player's order arrives, through the services' deferred orders, so
  // the refusals are tested there and not by starting an auction directly.
  auto order = [](CPlayer* p, const char* agent) {
    CCommand bribe(149);
    bribe.m_ParamIDs[0] = Rec(agent);
    GetPlayerServices().executeDeferredOrder(p, &bribe);
  };
  auto bidder = [&](const char* agent) {
    // The slot stays -1 when no auction runs, which the checks below use as the sign of a refused
    // order.
    int32_t slot = -1;
    Lists().GetAgentAuction(Rec(agent), &slot);
    return slot;
  };
  order(a, "Spy");  // its own
  EXPECT_EQ(bidder("Spy"), -1);
  order(b, "Spy");
  // No tick runs in this test, so the auction is neither paid nor rolled; it ends only through the
  // alliance below.
  ASSERT_EQ(bidder("Spy"), 1);
  const CAgentRecord* r = Lists().m_arrAgentsInWorld.Find(Rec("Spy"));
  EXPECT_EQ(r->m_nBidRemaining, 50);  // the owner's value 114 at reputation 7
  EXPECT_EQ(r->m_nBidChance, 10);
  EXPECT_EQ(r->m_nBidResource, 0);
  order(b, "Courier");  // b already bribes one
  order(c, "Spy");      // a bribe runs for it
  EXPECT_EQ(bidder("Courier"), -1);
  EXPECT_EQ(bidder("Spy"), 1);
  // Hires the courier away directly, without an auction. The second argument is the hirer's slot,
  // here that of b.
  courier->SetHiredBy(1, 1);
  order(c, "Courier");  // hired away
  EXPECT_EQ(bidder("Courier"), -1);
  // b and a become allies: the bribe stops and the courier goes back.
  b->m_pGamePlayer->AddAllies(a->m_pGamePlayer->m_dwIFF);
  EXPECT_EQ(bidder("Spy"), -1);
  EXPECT_EQ(courier->GetHiringPlayer(), -1);
  EXPECT_EQ(spy->GetHiringPlayer(), -1);
  order(b, "Spy");  // now an ally's
  EXPECT_EQ(bidder("Spy"), -1);
  // The spy is free again and c is no ally of its owner, so the same order is now accepted.
  order(c, "Spy");
  EXPECT_EQ(bidder("Spy"), 2);
}

TEST_F(AgentsTest, AgentLeavesTheMapInsteadOfDying) {
  CAgent* spy = Arrive("Spy", a);
  ASSERT_NE(spy, nullptr);
  // The extra reference keeps the object alive after the tick that takes the agent out of the
  // world.
  spy->AddRef();
  m_Held.push_back(spy);
  ASSERT_TRUE(spy->m_nFlags & OBJ_ON_GRID);
  // Killing takes the agent off the map at once, but its record stays in the lists until the next
  // tick.
  spy->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(spy->m_nFlags & OBJ_LIVE);
  EXPECT_FALSE(spy->m_nFlags & OBJ_ON_GRID);
  EXPECT_TRUE(Lists().IsAgentInWorld(Rec("Spy")));
  Tick(1);
  EXPECT_FALSE(Lists().IsAgentInWorld(Rec("Spy")));
  // The hire had raised the reputation to 7 and the loss costs 11, which leaves -4.
  EXPECT_EQ(a->GetAgentReputation(Rec("Spy")), 7 - 11);  // hired, then sent away
}

TEST_F(AgentsTest, ContractWarnsOnceWithoutDebtAndEnds) {
  std::vector<std::pair<ParamID, int32_t>> requests;
  // The service hook is a lambda without captures, so it reaches this test's vector through a
  // static pointer.
  static std::vector<std::pair<ParamID, int32_t>>* sink;
  sink = &requests;
  CPlayerServices s = GetPlayerServices();
  s.addAgentRequest = [](ParamID agent, int32_t kind, int32_t) { sink->push_back({agent, kind}); };
  SetPlayerServices(s);
  // For a local human player the arrival raises requests to that player, which are what this test
  // records.
  m_Slots[0]->m_bLocal = 1;
  m_Slots[0]->m_bHuman = 1;
  Lists().AddAgentToWorld(Rec("Courier"), CObjectTemplate(), 0, 100, 0);
  // The arrival raises kinds 1 and 2, in this order. They are cleared so that the next check sees
  // only what the contract causes.
  EXPECT_EQ(requests, (std::vector<std::pair<ParamID, int32_t>>{{Rec("Courier"), 1}, {Rec("Courier"), 2}}));
  requests.clear();
  Tick(199);
  EXPECT_TRUE(requests.empty());
  // The contract runs 2000 ticks: 200 have passed and 1800 are left, the point where the warning
  // comes. The last 1799 + 1 ticks show that it comes once and that the agent then leaves.
  Tick(1);  // 1800 left, nothing owed
  EXPECT_EQ(requests, (std::vector<std::pair<ParamID, int32_t>>{{Rec("Courier"), 3}, {Rec("Courier"), 4}}));
  requests.clear();
  Tick(1799);
  EXPECT_TRUE(Lists().IsAgentInWorld(Rec("Courier")));
  Tick(1);
  EXPECT_FALSE(Lists().IsAgentInWorld(Rec("Courier")));
  EXPECT_EQ(requests, (std::vector<std::pair<ParamID, int32_t>>{{Rec("Courier"), 5}}));
  // With a debt the warning stays away; the debt is paid off as stores allow.
  requests.clear();
  Lists().AddAgentToWorld(Rec("Courier"), CObjectTemplate(), 0, 100, 0);
  CAgentRecord* r = Lists().m_arrAgentsInWorld.Find(Rec("Courier"));
  r->m_nOwed = 5000;
  // Adding the agent again raised the arrival requests once more. Clearing them leaves only a
  // warning to be found, and 200 ticks reach the same point as before.
  requests.clear();
  Tick(200);
  EXPECT_TRUE(requests.empty());
  // The player's whole 1000 went towards the 5000 owed, which leaves 4000. A debt larger than the
  // funds is paid in part.
  EXPECT_EQ(Funds(a), 0);
  EXPECT_EQ(r->m_nOwed, 4000);
}

TEST_F(AgentsTest, AuraLendsToAlliesInRangeAndTurnsWhenHiredAway) {
  CAgent* spy = Arrive("Spy", a);
  ASSERT_NE(spy, nullptr);
  CStoreable* near = CreateObjectForPlayer(Rec("Tank"), a, -1, 0);
  CStoreable* far = CreateObjectForPlayer(Rec("Tank"), a, -1, 0);
  CStoreable* enemy = CreateObjectForPlayer(Rec("Tank"), b, -1, 0);
  const int32_t cx = spy->CellX(), cy = spy->CellY();
  for (auto [o, dx] : {std::pair{near, 3}, std::pair{far, 6}, std::pair{enemy, 2}}) {
    // A cell is 256 units wide and 128 is its middle. The offsets put the tanks 3, 6 and 2 cells
    // beside the spy in the same row.
    o->CreatePosition(m_World.get(), CPosition{uint16_t((cx + dx) * 256 + 128), uint16_t(cy * 256 + 128), 1000},
                      CDirection{}, 0, 0, 0);
    m_Held.push_back(o);
  }
  auto modifier = [](CStoreable* o) { return static_cast<CActive*>(o)->GetWeaponModifier(); };
  spy->StepAura();
  EXPECT_EQ(modifier(near), 5);
  // Six cells are out of range, while three are within it. The enemy at two cells gets nothing
  // because of its side, not its distance.
  EXPECT_EQ(modifier(far), 0);
  EXPECT_EQ(modifier(enemy), 0);
  // A new tank is used because the near one already carries the 5 of the first step, which would
  // blur the turned value.
  CStoreable* other = CreateObjectForPlayer(Rec("Tank"), a, -1, 0);
  other->CreatePosition(m_World.get(), CPosition{uint16_t((cx - 2) * 256), uint16_t((cy + 1) * 256), 1000},
                        CDirection{}, 0, 0, 0);
  m_Held.push_back(other);
  spy->SetHiredBy(1, 1);
  spy->StepAura();
  // The tank belongs to the spy's owner, who now gets the same strength as a penalty because the
  // spy works for the other side.
  EXPECT_EQ(modifier(other), -5);
}

TEST_F(AgentsTest, PriceTableFollowsReputationAndSurcharge) {
  const ParamID spy = Rec("Spy");
  const struct {
    // Ten points of reputation move the price by one percent: 250 takes 25 off 100, and -250 adds
    // 25. The extremes stop at twice the base and at 1, and a reputation of 7 is too small to
    // change 105.
    int32_t reputation, base, price;
  } cases[] = {{250, 100, 75}, {-250, 100, 125}, {0, 100, 100}, {-5000, 100, 200}, {5000, 100, 1}, {7, 105, 105}};
  for (const auto& c : cases) {
    a->GetGamePlayer()->SetAgentReputations({{spy, c.reputation}});
    int32_t price = 0, kind = -1;
    a->GetAgentPrice(spy, c.base, &price, &kind);
    EXPECT_EQ(price, c.price) << c.reputation;
    EXPECT_EQ(kind, 0);
  }
  // Clears the reputation, so the next price shows the surcharge alone.
  a->GetGamePlayer()->SetAgentReputations({});
  // 100 in store, price 150 with surcharge 20: 150 + 50 x 20 / 100.
  a->TakeResource(0, 900, 0);
  Lists().AddAgentToHire(spy, nullptr);
  Lists().m_arrAgentsForHire.Find(spy)->m_nHirePrice = 150;
  int32_t price = 0, kind = 0, affordable = 1;
  a->GetAgentHireOffer(spy, &price, &kind, &affordable);
  EXPECT_EQ(price, 160);
  // 160 is more than the 100 in store. The variable starts at 1, so the offer itself must have set
  // it to 0.
  EXPECT_EQ(affordable, 0);
  // -1 means no override, and the player's normal limit of 2 applies; 0 or more would be taken as
  // the limit, as 5 is below.
  a->m_nAgentLimitOverride = -1;
  EXPECT_EQ(a->GetMaxAgents(), 2);
  a->m_nAgentLimitOverride = 5;
  EXPECT_EQ(a->GetMaxAgents(), 5);
  int32_t first = 0, second = 0;
  a->GetGamePlayer()->SetAgentReputations({{spy, 200}});
  a->GetAgentServiceValues(spy, &first, &second);
  EXPECT_EQ(first, 60);   // 50 + 20 x 50 / 100
  EXPECT_EQ(second, 8);   // 10 - 20 x 10 / 100
}

TEST_F(AgentsTest, EffectsCombineAndTurnForAHiredAgent) {
  CAgent* spy = Arrive("Spy", a);
  CAgent* fixer = Arrive("Fixer", a);
  ASSERT_TRUE(spy && fixer);
  // The agent leaves the world before the last check, which still calls the object, so a reference
  // is held.
  spy->AddRef();
  m_Held.push_back(spy);
  a->RecomputeAgentEffects();
  // 100 is the neutral value. With both agents working for a, the first effect stands at 110 and
  // the second stays neutral.
  EXPECT_EQ(a->m_arrAgentEffects[0], 110);
  EXPECT_EQ(a->m_arrAgentEffects[1], 100);
  Lists().DismissAgent(Rec("Fixer"));
  Tick(1);
  spy->SetHiredBy(1, 1);
  // No recomputation is asked for here: the change of hirer renews the table itself, and the spy's
  // effect now works against its owner.
  EXPECT_EQ(a->m_arrAgentEffects[0], 80);
  // The corrupting duty shows its button for a human owner; the other only
  // for a computer player, and it cannot be switched alone.
  EXPECT_EQ(spy->IsCommandAvailable(28, nullptr), 1);
  EXPECT_EQ(spy->SwitchAI(), 1);
  EXPECT_EQ(spy->GetActiveDuties(), 1);
  EXPECT_EQ(a->GetAgentAITypes(), 1);
  // Only the owner's kind changes, and the two commands trade places: 28 was offered to the
  // computer player, 27 is offered to the human.
  m_Slots[0]->m_bHuman = 1;
  EXPECT_EQ(spy->IsCommandAvailable(28, nullptr), 0);
  EXPECT_EQ(spy->IsCommandAvailable(27, nullptr), 1);
  EXPECT_EQ(spy->ReleaseFromHire(), 1);
  Tick(1);
  EXPECT_FALSE(Lists().IsAgentInWorld(Rec("Spy")));
  // The object still exists through the held reference, but an agent that has left offers no
  // command.
  EXPECT_EQ(spy->IsCommandAvailable(27, nullptr), 0);
}

// --- the saved lists ---

std::vector<uint8_t> SaveWorld(CWorld* w) {
  // The writer lives in the inner block and is destroyed before the bytes are taken, so the block
  // is complete when it is read.
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(w);
  }
  return block.Bytes();
}

TEST_F(AgentsTest, SaveAndLoadWithAgentsInEveryStateKeepTheHash) {
  Lists().AddAgentToHire(Rec("Courier"), nullptr);  // offered
  Lists().AddAgentToHire(Rec("Fixer"), nullptr);
  b->BidForAgent(Rec("Fixer"));                       // hire pending
  CAgent* spy = Arrive("Spy", a);           // placed, auction running
  ASSERT_NE(spy, nullptr);
  // 2000 is far more than five ticks pay, so the auction is still running when the world is saved.
  Lists().StartAuction(Rec("Spy"), 1, 2000, 0, 50);
  Lists().AddAgentToWorld(Rec("Courier"), CObjectTemplate(), 1, 100, 0);  // not placed yet
  Lists().m_arrAgentsInWorld.Find(Rec("Courier"))->m_nOwed = 3;
  // b's fixer arrives in a tank and is hired away by a.
  CObjectTemplate tank;
  tank.m_Chassis = Rec("Tank");
  Lists().AddAgentToWorld(Rec("Fixer"), tank, 1, 200, 0);
  // Places the fixer in the corner of cell 20, 20; the unit found below is the tank it arrived in.
  Lists().PlaceAgent(Rec("Fixer"), 20 * 256, 20 * 256);
  CAgent* fixer = dynamic_cast<CAgent*>(Lists().GetAgentInWorld(Rec("Fixer")));
  ASSERT_NE(fixer, nullptr);
  ASSERT_NE(Lists().GetAgentUnitInWorld(Rec("Fixer")), nullptr);
  fixer->SetHiredBy(1, 0);
  // Five ticks are far fewer than the 240 of an arrival, so the pending hire is still on offer
  // when saved.
  Tick(5);
  const std::vector<uint8_t> bytes = SaveWorld(m_World.get());
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, SAVE_VERSION_TAG);
  std::unique_ptr<CWorld> loaded(dynamic_cast<CWorld*>(in->ReadRef()));
  ASSERT_TRUE(in->IsOk());
  ASSERT_NE(loaded, nullptr);
  const CAgentLists* lists = AgentLists(loaded.get());
  ASSERT_NE(lists, nullptr);
  // Courier and Fixer are each on offer and in the world at once, so both lists hold them and the
  // spy makes the third agent in the world.
  EXPECT_EQ(lists->m_arrAgentsForHire.records.size(), 2u);
  EXPECT_EQ(lists->m_arrAgentsInWorld.records.size(), 3u);
  EXPECT_NE(lists->GetAgentInWorld(Rec("Spy")), nullptr);
  EXPECT_NE(lists->GetAgentUnitInWorld(Rec("Fixer")), nullptr);
  auto listsHash = [](const CAgentLists* l) {
    CStateHash h(false);
    l->HashState(h);
    return h.Value();
  };
  // Compares the lists by their own hash, so a field lost in saving would show even where the
  // sizes agree.
  EXPECT_EQ(listsHash(lists), listsHash(&Lists()));
  // A changed field changes the hash.
  const uint64_t before = ComputeWorldHash(m_World.get());
  // Shows that the arrival countdown is part of the world's hash, so the comparison can notice
  // such a difference.
  Lists().m_arrAgentsForHire.Find(Rec("Fixer"))->m_nArrivalTicks++;
  EXPECT_NE(ComputeWorldHash(m_World.get()), before);
}

// Writes the lists as the older form held them: one in-world record with
// owed amount and bid values as floats.
std::vector<uint8_t> OldLists(float owed, float remaining, float perTick, int32_t player = 0, uint32_t count = 1) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteU32(0), out->WriteU32(0);
    // The count goes into the head as given while one record always follows, which lets a caller
    // claim more records than there are.
    out->WriteU32(count), out->WriteU32(4);
    WriteParamID(out.get(), FindParamID("Spy"));
    CObjectTemplate().Write(out.get());
    out->WriteRef(nullptr), out->WriteRef(nullptr);
    auto f = [&](float v) {
      uint32_t raw = 0;
      // Copies the float's bits unchanged. A plain conversion to an integer would lose the
      // fraction that the older form stored.
      std::memcpy(&raw, &v, 4);
      out->WriteU32(raw);
    };
    out->WriteU32(static_cast<uint32_t>(player)), out->WriteU32(100), out->WriteU32(500);
    f(owed);
    out->WriteU32(0), out->WriteU32(0), out->WriteU32(1), out->WriteU32(1);
    f(remaining);
    f(perTick);
    for (int32_t v : {0, 50, 0, -1, 0, 0, 0}) out->WriteU32(static_cast<uint32_t>(v));
  }
  return block.Bytes();
}

TEST_F(AgentsTest, OlderFloatAmountsRoundToIntegers) {
  const std::vector<uint8_t> bytes = OldLists(2.5f, 2.6f, 1.2f);
  objtest::Block block;
  block.Assign(bytes);
  // The older version number makes the load read the amounts as floats and turn them into
  // integers.
  auto in = objtest::Reader(block, objtest::kVersion22);
  CAgentLists lists(m_World.get());
  ASSERT_EQ(lists.Load(in.get()), 1);
  const CAgentRecord* r = lists.m_arrAgentsInWorld.Find(Rec("Spy"));
  ASSERT_NE(r, nullptr);
  // Amounts go to the nearest integer and an exact half to the even one: 2.5 becomes 2, while 2.6
  // becomes 3 and 1.2 becomes 1.
  EXPECT_EQ(r->m_nOwed, 2);
  EXPECT_EQ(r->m_nBidRemaining, 3);
  EXPECT_EQ(r->m_nBidPerTick, 1);
}

TEST_F(AgentsTest, DamagedListsAreRefused) {
  // The undamaged form, whose layout the rounding test above loads. Each damaged case differs from
  // it in one thing.
  std::vector<uint8_t> good = OldLists(1, 1, 1);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 6)},
      {"count beyond the data", OldLists(1, 1, 1, 0, 1000)},
      {"player slot out of range", OldLists(1, 1, 1, 16)},
      {"negative player slot", OldLists(1, 1, 1, -2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    objtest::Block block;
    block.Assign(c.bytes);
    auto in = objtest::Reader(block, objtest::kVersion22);
    // Every case loads into new lists, so nothing left by an earlier case can hide a difference.
    CAgentLists lists(m_World.get());
    EXPECT_EQ(lists.Load(in.get()), 0);
    // A refused load leaves both lists empty; no half-read record stays behind for the game to
    // step.
    EXPECT_TRUE(lists.m_arrAgentsInWorld.records.empty());
    EXPECT_TRUE(lists.m_arrAgentsForHire.records.empty());
  }
}

}  // namespace agents_test
