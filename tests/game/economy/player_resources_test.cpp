// The player's resources, the payment of its tasks and its research queue,
// with stores stood in by test units through the resource-store hook.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "game/players/player.h"
#include "game/players/player_services.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/players/players_test_util.h"

namespace playertest {
namespace {

struct FakeStore {
  CResourceMatrix stock;
  int32_t capacity[3] = {};
};
// Nodes of a std::map do not move, so the stock pointers handed out by FakeStoreOf stay valid
// while further stores are added, until the map is cleared.
std::map<CActive*, FakeStore>& Stores() {
  static std::map<CActive*, FakeStore> stores;
  return stores;
}
// The player writes straight into the returned matrix. A unit that was not added through AddStore
// yields null and its capacities are left unwritten; the middle argument is ignored.
CResourceMatrix* FakeStoreOf(CActive* object, int32_t, int32_t capacity[3]) {
  auto it = Stores().find(object);
  if (it == Stores().end()) return nullptr;
  for (int32_t k = 0; k < 3; ++k) capacity[k] = it->second.capacity[k];
  return &it->second.stock;
}

class EconomyPlayerTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    Stores().clear();
    CPlayerServices s;
    s.resourceStore = FakeStoreOf;
    SetPlayerServices(s);
    m_P = AddPlayer(1);
    m_P->m_arrReservedSlots.reserve(8);  // the tests keep references to the records
  }
  void TearDown() override {
    Stores().clear();
    PlayersTest::TearDown();
  }
  // A unit of the player that stores up to cap of every kind.
  CActive* AddStore(int32_t cap) {
    // The map's size is read before the new entry goes in, so successive stores get 10, 11, 12 and
    // do not share a place.
    CActive* unit = AddUnit(m_P, 10 + static_cast<int32_t>(Stores().size()), 10);
    FakeStore& s = Stores()[unit];
    s.capacity[0] = s.capacity[1] = s.capacity[2] = cap;
    return unit;
  }
  // A reserved-slot task paid from a share: the payer-less request form.
  CCostProgress& AddTask(int32_t share, int32_t duration, std::initializer_list<int32_t> costs) {
    PlannedPlace place;
    // Reads three entries without looking at the list's size, so callers must pass exactly three
    // costs, one per kind.
    const int32_t base[3] = {costs.begin()[0], costs.begin()[1], costs.begin()[2]};
    place.cost.Setup(share, duration, base, 100, 100);
    m_P->m_arrReservedSlots.push_back(place);
    return m_P->m_arrReservedSlots.back().cost;
  }
  // Stands for one tick's worth of asking. Distribution clears the request list, so a task that is
  // not requested again gets no further payment.
  void Request() {
    for (PlannedPlace& place : m_P->m_arrReservedSlots) m_P->RequestPayment(nullptr, &place.cost);
  }
  CPlayer* m_P = nullptr;
};

// Shares are rounded down and the leftover units go out from share 0 on: 7 by weights 3, 2, 0
// gives 4 and 2, and the remaining 1 makes it 5, 2, 0. Weights that are all zero count as equal.
TEST(ResourceMatrixTest, DistributeSplitsByWeightsAndPlacesTheRestInOrder) {
  struct Case {
    int32_t weights[3];
    int32_t amount;
    int32_t shares[3];
  } cases[] = {
      {{100, 100, 100}, 10, {4, 3, 3}}, {{1, 0, 0}, 10, {10, 0, 0}}, {{0, 0, 0}, 10, {4, 3, 3}},
      {{3, 2, 0}, 7, {5, 2, 0}},        {{0, 0, 5}, 4, {0, 0, 4}},   {{100, 100, 100}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    CResourceMatrix m;
    DistributeResource(m, 1, c.amount, c.weights);
    for (int32_t s = 0; s < 3; ++s) EXPECT_EQ(m.m_nAmounts[1][s], c.shares[s]) << c.amount << " share " << s;
    // Only kind 1 was distributed, so the other two kinds must still be empty.
    EXPECT_EQ(ResourceKindTotal(m, 0) + ResourceKindTotal(m, 2), 0);
  }
}

// A damaged save can hold any shares: sums and spreads stop at the int range.
TEST(ResourceMatrixTest, HugeSharesSaturate) {
  CResourceMatrix m;
  m.m_nAmounts[2][0] = 956301313;
  m.m_nAmounts[2][1] = 1769292356;
  m.m_nAmounts[2][2] = INT32_MAX;
  // The first two shares alone make 2725593669, already above INT32_MAX, so a plain int sum would
  // wrap.
  EXPECT_EQ(ResourceKindTotal(m, 2), INT32_MAX);
  const int32_t weights[3] = {1, 1, 1};
  // Share 2 is at the limit before its part of the 7 arrives, and must stay there.
  DistributeResource(m, 2, 7, weights);
  EXPECT_EQ(m.m_nAmounts[2][2], INT32_MAX);
  RedistributeResource(m, -1, weights);
  EXPECT_EQ(ResourceKindTotal(m, 2), INT32_MAX);
  // The same rule at the lower end: INT32_MIN plus -5 stops at INT32_MIN.
  m.m_nAmounts[1][0] = INT32_MIN;
  m.m_nAmounts[1][1] = -5;
  EXPECT_EQ(ResourceKindTotal(m, 1), INT32_MIN);
}

TEST_F(EconomyPlayerTest, TakingDrawsTheReserveSharesInOrderThenRedistributes) {
  m_P->m_Reserve.m_nAmounts[0][0] = 3;
  m_P->m_Reserve.m_nAmounts[0][2] = 4;
  // Share 0 gives its 3, share 1 is empty, share 2 gives 2 of its 4. The 2 units left are then
  // spread evenly again, as 1, 1, 0.
  EXPECT_EQ(m_P->TakeResource(0, 5), 5);
  EXPECT_EQ(m_P->m_Reserve.m_nAmounts[0][0], 1);
  EXPECT_EQ(m_P->m_Reserve.m_nAmounts[0][1], 1);
  EXPECT_EQ(m_P->m_Reserve.m_nAmounts[0][2], 0);
  // More than there is: what was found.
  EXPECT_EQ(m_P->TakeResource(0, 50), 2);
  EXPECT_EQ(m_P->GetReserveTotal(0), 0);
}

TEST_F(EconomyPlayerTest, StoringRotatesOverStoresThenFillsTheReserveUpToItsCapacity) {
  CActive* a = AddStore(5);
  CActive* b = AddStore(5);
  CActive* c = AddStore(5);
  // Consecutive single units go to the stores in turn.
  CActive* order[] = {a, b, c, a};
  // Each call moves the starting store on by one, so the fourth unit comes back to the first
  // store.
  for (CActive* expected : order) {
    const int32_t before = ResourceKindTotal(Stores()[expected].stock, 1);
    EXPECT_EQ(m_P->StoreResource(nullptr, 1, 1, 0), 1);
    EXPECT_EQ(ResourceKindTotal(Stores()[expected].stock, 1), before + 1);
  }
  EXPECT_EQ(ResourceKindTotal(Stores()[a].stock, 1), 2);
  EXPECT_EQ(ResourceKindTotal(Stores()[b].stock, 1), 1);
  EXPECT_EQ(ResourceKindTotal(Stores()[c].stock, 1), 1);
  // 11 left in the stores, the reserve of kind 1 holds 200 (race value 9).
  EXPECT_EQ(m_P->StoreResource(nullptr, 1, 1000, 0), 11 + 200);
  EXPECT_EQ(m_P->GetReserveTotal(1), 200);
  EXPECT_EQ(m_P->StoreResource(nullptr, 1, 10, 0), 0);
  int32_t amounts[3], capacities[3];
  m_P->GetResourceAmounts(amounts, 0, 1, nullptr);
  m_P->GetResourceCapacities(capacities, 0, 1, nullptr);
  // Three stores of 5 plus the reserve's 200. For kind 0 the same sum is 15 plus 100.
  EXPECT_EQ(amounts[1], 215);
  EXPECT_EQ(capacities[1], 215);
  EXPECT_EQ(capacities[0], 115);
  const int32_t wanted[3] = {0, 5, 0};
  // Kinds 0 and 2 have room, but none is wanted of them; kind 1 is full, and that decides.
  EXPECT_FALSE(m_P->HasStorageRoom(wanted));
}

TEST_F(EconomyPlayerTest, StoringWithoutRoomStoresNothingButTheStartMovesOn) {
  // Takes the reserve out of the count. Otherwise the 10 units would find room there and the
  // zero-capacity stores would not matter.
  m_P->m_nReserveCounted = 0;
  AddStore(0);
  AddStore(0);
  EXPECT_EQ(m_P->StoreResource(nullptr, 0, 10, 0), 0);
  EXPECT_EQ(m_P->m_nStoreStart, 1);
  EXPECT_EQ(m_P->StoreResource(nullptr, 0, 10, 0), 0);
  // With two stores the start wraps from 1 back to 0.
  EXPECT_EQ(m_P->m_nStoreStart, 0);
  // Kinds outside 0..2 change nothing.
  EXPECT_EQ(m_P->StoreResource(nullptr, 3, 10, 1), 0);
  EXPECT_EQ(m_P->TakeResource(-1, 10), 0);
}

TEST_F(EconomyPlayerTest, PayingAtOnceTakesAllOrNothing) {
  m_P->m_bInstantPayment = 1;
  const int32_t stock[3] = {50, 50, 5};
  m_P->StoreResources(stock);
  CCostProgress& c = AddTask(0, 10, {20, 20, 20});
  // Kind 2 is 15 short. The kinds that could be paid must not be drawn on either, hence the checks
  // on kind 0 and on the paid amount.
  EXPECT_FALSE(m_P->PayCostAtOnce(&c));
  EXPECT_EQ(m_P->GetReserveTotal(0), 50);
  EXPECT_EQ(c.m_nPaid[0], 0);
  const int32_t more[3] = {0, 0, 15};
  m_P->StoreResources(more);
  EXPECT_TRUE(m_P->PayCostAtOnce(&c));
  EXPECT_EQ(m_P->GetReserveTotal(0), 30);
  EXPECT_EQ(m_P->GetReserveTotal(2), 0);
  // Instant mode: the paid task still runs its time one request a tick.
  for (int32_t t = 0; t < 10; ++t) {
    // Checked before each request, so the task may not finish earlier than its tenth tick.
    EXPECT_FALSE(c.m_nDone);
    Request();
    m_P->DistributeResources();
  }
  EXPECT_TRUE(c.m_nDone);
  EXPECT_EQ(c.m_nProgress, 10);
}

TEST_F(EconomyPlayerTest, StepPaymentPaysOneStepATickUntilDone) {
  const int32_t stock[3] = {100, 100, 100};
  m_P->StoreResources(stock);
  CCostProgress& c = AddTask(1, 4, {40, 0, 10});
  EXPECT_EQ(c.m_nStep[0], 10);
  // Steps round up: 10 over 4 ticks gives 3. The last step is cut to what is still owed, so kind 2
  // is paid 3, 3, 3, 1.
  EXPECT_EQ(c.m_nStep[2], 3);
  for (int32_t t = 1; t <= 4; ++t) {
    Request();
    m_P->DistributeResources();
    EXPECT_EQ(c.m_nPaid[0], 10 * t);
    // A served request gives its key back, leaving the record ready for the next tick's request.
    EXPECT_EQ(c.m_nTask, -1);
    EXPECT_EQ(c.m_nStepCounter, t);
    EXPECT_TRUE(m_P->m_arrPaymentRequests.empty());
  }
  EXPECT_TRUE(c.m_nDone);
  EXPECT_EQ(c.m_nPaid[2], 10);
  EXPECT_EQ(c.m_nProgress, 4);
  EXPECT_EQ(m_P->GetReserveTotal(0), 60);
  EXPECT_EQ(m_P->GetReserveTotal(2), 90);
}

TEST_F(EconomyPlayerTest, AFreeTaskIsDoneAtItsFirstPaymentAndTakesNothing) {
  const int32_t stock[3] = {100, 100, 100};
  m_P->StoreResources(stock);
  // Requested ahead of the paying task, with a duration of 60 that must not delay it. The second
  // task still gets its 40 / 4 = 10 in the same tick.
  CCostProgress& free = AddTask(1, 60, {0, 0, 0});
  CCostProgress& paid = AddTask(1, 4, {40, 0, 0});
  Request();
  m_P->DistributeResources();
  EXPECT_TRUE(free.m_nDone);
  EXPECT_FALSE(paid.m_nDone);
  EXPECT_EQ(paid.m_nPaid[0], 10);
  EXPECT_EQ(m_P->GetReserveTotal(0), 90);
  EXPECT_EQ(m_P->GetReserveTotal(1), 100);
  EXPECT_TRUE(m_P->m_arrPaymentRequests.empty());
}

TEST_F(EconomyPlayerTest, EmptyStoresLeaveTheRecordsUntouched) {
  CCostProgress& c = AddTask(0, 4, {40, 0, 0});
  Request();
  // Read after Request, which sets the key. With nothing in stock the key and the step counter
  // stay as they are, yet the request list is still emptied.
  const int32_t key = c.m_nTask;
  m_P->DistributeResources();
  EXPECT_EQ(c.m_nTask, key);
  EXPECT_EQ(c.m_nStepCounter, 0);
  EXPECT_TRUE(m_P->m_arrPaymentRequests.empty());
}

TEST_F(EconomyPlayerTest, ATaskFarAheadOfItsTicksWaitsButCounts) {
  const int32_t stock[3] = {100, 0, 0};
  m_P->StoreResources(stock);
  CCostProgress& c = AddTask(0, 10, {100, 0, 0});
  // Progress 3 against a step counter of 0 puts the task ahead of its ticks. Its step of 10 is
  // withheld although 100 are in stock, while the counter still goes up.
  c.m_nProgress = 3;
  Request();
  m_P->DistributeResources();
  EXPECT_EQ(c.m_nPaid[0], 0);
  EXPECT_EQ(c.m_nStepCounter, 1);
}

TEST_F(EconomyPlayerTest, AShortShareIsPaidRoundRobinStartingOneFurtherEachTick) {
  m_P->m_Reserve.m_nAmounts[0][2] = 7;
  CCostProgress& a = AddTask(2, 10, {50, 0, 0});
  CCostProgress& b = AddTask(2, 10, {50, 0, 0});
  Request();
  m_P->DistributeResources();
  // Both tasks want 50 / 10 = 5. The first tick starts at a, which gets 5 and leaves 2 for b; the
  // second starts at b, so both end at 7.
  EXPECT_EQ(a.m_nPaid[0], 5);
  EXPECT_EQ(b.m_nPaid[0], 2);
  m_P->m_Reserve.m_nAmounts[0][2] = 7;
  // Clears the other shares so the second tick has exactly 7 to give, with nothing to borrow.
  m_P->m_Reserve.m_nAmounts[0][0] = m_P->m_Reserve.m_nAmounts[0][1] = 0;
  Request();
  m_P->DistributeResources();
  EXPECT_EQ(a.m_nPaid[0], 7);
  EXPECT_EQ(b.m_nPaid[0], 7);
}

TEST_F(EconomyPlayerTest, ShareWeightsPauseAndBorrow) {
  // Share 1 holds 10; its own task takes 5 a tick and still needs 15 after
  // that, so share 1 has no surplus to lend.
  struct Case {
    int32_t weightOfShare0;
    int32_t paidShare0;
  } cases[] = {
      {0, 0},    // a paused share gets nothing and its counter stays
      {50, 0},   // below 100: borrows only surplus
      {100, 5},  // 100 and more: borrows what share 1 still needs
  };
  for (const Case& c : cases) {
    // Clearing a vector keeps its capacity, so the references taken below remain good in every
    // round.
    m_P->m_arrReservedSlots.clear();
    m_P->m_Reserve = CResourceMatrix();
    m_P->m_Reserve.m_nAmounts[0][1] = 10;
    m_P->m_arrShareWeights[0] = c.weightOfShare0;
    CCostProgress& own = AddTask(0, 2, {10, 0, 0});
    CCostProgress& other = AddTask(1, 4, {20, 0, 0});
    Request();
    m_P->DistributeResources();
    EXPECT_EQ(own.m_nPaid[0], c.paidShare0) << c.weightOfShare0;
    // A task of a share with weight 50 goes unpaid but its tick is counted; only weight 0 stops
    // the counter.
    EXPECT_EQ(own.m_nStepCounter, c.weightOfShare0 ? 1 : 0) << c.weightOfShare0;
    EXPECT_EQ(other.m_nPaid[0], 5) << c.weightOfShare0;
  }
}

TEST_F(EconomyPlayerTest, ShareWeightOrderRedistributesTheReserve) {
  const int32_t stock[3] = {30, 0, 0};
  m_P->StoreResources(stock);
  CCommand* order = Order(145);
  order->m_nParam = 0x000001;  // everything to share 0
  m_P->SetCommand(order, {});
  // The test drops its reference before Step, so the player must hold on to whatever it still
  // needs of the command.
  order->Release();
  m_P->Step();
  EXPECT_EQ(m_P->m_Reserve.m_nAmounts[0][0], 30);
  EXPECT_EQ(m_P->m_arrShareWeights[1], 0);
}

TEST_F(EconomyPlayerTest, ResearchQueuesMissingPrerequisitesFirstAndOnlyOnce) {
  const ResearchID engines = FindResearchID("Engines"), armour = FindResearchID("Armour");
  m_P->StartResearch(engines);
  // The repeated call must add neither the research nor its prerequisite a second time.
  m_P->StartResearch(engines);
  ASSERT_EQ(m_P->m_arrResearchQueue.size(), 2u);
  EXPECT_EQ(m_P->m_arrResearchQueue[0].nResearch, armour);
  EXPECT_EQ(m_P->m_arrResearchQueue[1].nResearch, engines);
  // Cancelling the prerequisite takes its dependant along.
  m_P->CancelResearch(armour);
  EXPECT_TRUE(m_P->m_arrResearchQueue.empty());
  // A research that needs itself is never queued.
  m_P->StartResearch(FindResearchID("Loop"));
  EXPECT_TRUE(m_P->m_arrResearchQueue.empty());
}

TEST_F(EconomyPlayerTest, InstantResearchPaysTheWholeChainOrNothingAndRefundsOnCancel) {
  m_P->m_bInstantPayment = 1;
  // Starts from the installed services, so the store hook from SetUp stays in place beside the new
  // cost function.
  CPlayerServices s = GetPlayerServices();
  s.researchCost = [](ResearchID, CPlayer*, CCostProgress* c) {
    const int32_t costs[3] = {30, 0, 0};
    c->Setup(CCostProgress::KIND_RESEARCH, 10, costs, 100, 100);
  };
  SetPlayerServices(s);
  const int32_t stock[3] = {50, 0, 0};
  m_P->StoreResources(stock);
  m_P->StartResearch(FindResearchID("Engines"));  // 60 for both
  EXPECT_TRUE(m_P->m_arrResearchQueue.empty());
  EXPECT_EQ(m_P->GetReserveTotal(0), 50);
  m_P->StartResearch(FindResearchID("Armour"));
  ASSERT_EQ(m_P->m_arrResearchQueue.size(), 1u);
  EXPECT_EQ(m_P->GetReserveTotal(0), 20);
  // Granting a research that is queued and paid removes it from the queue and returns its 30,
  // taking the reserve from 20 to 50.
  m_P->GrantResearch(FindResearchID("Armour"));
  EXPECT_TRUE(m_P->m_arrResearchQueue.empty());
  EXPECT_EQ(m_P->GetReserveTotal(0), 50);
  EXPECT_TRUE(m_P->GetGamePlayer()->IsResearchResearched(FindResearchID("Armour")));
}

// Each case damages one field, writes the game player out and reads it back. The undamaged case
// must load, which shows that the refusals come from the damage and not from the round trip.
TEST_F(EconomyPlayerTest, DamagedRotationsAndWeightsAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(CPlayer*);
  } cases[] = {
      {"none", [](CPlayer*) {}},
      {"weight", [](CPlayer* p) { p->m_arrShareWeights[1] = 256; }},
      {"kind rotation", [](CPlayer* p) { p->m_arrKindRotation[0] = 3; }},
      {"share rotation", [](CPlayer* p) { p->m_arrShareRotation[2] = -1; }},
      {"store start", [](CPlayer* p) { p->m_nStoreStart = -5; }},
      {"take start", [](CPlayer* p) { p->m_nTakeStart = -1; }},
  };
  for (const Case& c : cases) {
    CGamePlayer* g = AddGamePlayer(3);
    c.damage(g->CreatePlayerInWorld(nullptr, 1, "", 1, 0));
    objtest::Block block;
    {
      // The inner scope ends the writer's life before a reader opens the same block.
      auto out = objtest::Writer(block);
      out->WriteObjectRef(g);
      out->Close();
    }
    auto in = objtest::Reader(block, objtest::kVersion27);
    CSerializable* object = in->ReadObjectRef();
    // A refusal may show as a null object or as a bad stream state with an object still returned,
    // so both are tested and the object is deleted either way.
    const bool refused = !object || in->m_State != STREAM_OK;
    EXPECT_EQ(refused, std::string(c.name) != "none") << c.name;
    delete object;
  }
}

}  // namespace
}  // namespace playertest
