// Pending orders (entry reuse, owner checks, join orders), player-level
// orders, refused orders, and the status transitions of joining, leaving,
// defeat and victory.
#include <gtest/gtest.h>

#include <functional>

#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace player_orders_test {

// Feeds orders to players and watches where they end up. Queue places a command in a player's
// pending list, and Step or ExecuteJoinCommands works through it. Test units note the order types
// they receive in taken, while the installed services collect game events in g_events and deferred
// orders in g_deferred. g_requeue and g_host let a test change what the services do. All four are
// global, so SetUp resets them before adding players 1 and 2.
struct Event {
  int32_t player, type, a, b;
  bool operator==(const Event&) const = default;
};
std::vector<Event> g_events;
std::vector<uint16_t> g_deferred;
CPlayer* g_requeue = nullptr;  // a 146 order queues a 148 order on it
// With -1 no player is the host, so orders reserved for the host are refused until a test sets a
// number.
int32_t g_host = -1;

void RecordEvent(CPlayer* player, int32_t type, int32_t a, int32_t b) {
  g_events.push_back({player->GetPlayerNumber(), type, a, b});
}
void RecordDeferred(CPlayer*, CCommand* command) {
  g_deferred.push_back(command->m_nType);
  // Queues an order from inside the running Step, to show how the pending list copes with growing
  // or being refilled during its own loop.
  if (command->m_nType == 146 && g_requeue) {
    CCommand* again = new CCommand(148);
    g_requeue->SetCommand(again, {});
    again->Release();
  }
}
// Type 6 alone is declared to carry a point, which subjects its coordinates to the map check
// tested below.
bool MovesHavePoints(uint16_t type) { return type == 6; }
int32_t Host() { return g_host; }

class PlayerOrdersTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    CPlayerServices s;
    s.postGameEvent = RecordEvent;
    s.executeDeferredOrder = RecordDeferred;
    s.commandHasPoint = MovesHavePoints;
    s.hostPlayer = Host;
    SetPlayerServices(s);
    g_events.clear();
    g_deferred.clear();
    // This would otherwise still point to a player of the previous test.
    g_requeue = nullptr;
    g_host = -1;
    p1 = AddPlayer(1);
    p2 = AddPlayer(2);
  }
  // Queues the order on the player (the list takes its own reference).
  static void Queue(CPlayer* p, CCommand* c, std::vector<CActive*> objects = {}) {
    // The caller's reference is dropped right after queuing, so a command must not be used once it
    // has been passed to Queue.
    p->SetCommand(c, objects);
    c->Release();
  }
  CPlayer* p1 = nullptr;
  CPlayer* p2 = nullptr;
};

}  // namespace player_orders_test

using namespace player_orders_test;

TEST_F(PlayerOrdersTest, FreedEntriesAreReusedInOrder) {
  CTestUnit* u = AddUnit(p1, 3, 3);
  for (uint16_t t : {20, 21, 22}) Queue(p1, Order(t), {u});
  EXPECT_EQ(p1->GetPendingCount(), 3);
  p1->Step();
  EXPECT_EQ(u->taken, (std::vector<uint16_t>{20, 21, 22}));
  // Executed entries are marked free with kind 0 but stay in the list. The next three orders
  // therefore fill entries 0 to 2 again and the count remains 3.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(p1->GetPending(i).nKind, 0);
  for (uint16_t t : {30, 31, 32}) Queue(p1, Order(t), {u});
  EXPECT_EQ(p1->GetPendingCount(), 3);
  EXPECT_EQ(p1->GetPending(0).pCommand->m_nType, 30);
  EXPECT_EQ(p1->GetPending(2).pCommand->m_nType, 32);
  // An order without objects outside the player range frees its entry.
  p1->Step();
  Queue(p1, Order(40));
  p1->Step();
  EXPECT_EQ(p1->GetPending(0).nKind, 0);
}

TEST_F(PlayerOrdersTest, OrdersReachOnlyTheOwnersObjects) {
  CTestUnit* mine = AddUnit(p1, 3, 3);
  CTestUnit* theirs = AddUnit(p2, 4, 4);
  CTestUnit* handedOver = AddUnit(p1, 5, 5);
  Queue(p1, Order(20), {mine, theirs, handedOver});
  // Ownership is checked when the order is carried out, not just when it is queued, so the unit no
  // longer obeys player 1.
  handedOver->SetOwner(p2);  // changed owner after the order was queued
  // Types 123 and 161..163 are consumed without reaching any object.
  for (uint16_t t : {123, 161, 162, 163}) Queue(p1, Order(t), {mine});
  p1->Step();
  EXPECT_EQ(mine->taken, (std::vector<uint16_t>{20}));
  EXPECT_TRUE(theirs->taken.empty());
  EXPECT_TRUE(handedOver->taken.empty());
  // The consumed types do not reach the deferred order service either.
  EXPECT_TRUE(g_deferred.empty());
}

TEST_F(PlayerOrdersTest, OrdersQueuedWhileExecuting) {
  g_requeue = p1;
  // Appended at the end: executed in the same step.
  Queue(p1, Order(146));
  p1->Step();
  // The list was empty, so 146 ran in entry 0 and 148 went into entry 1, which the loop had still
  // to visit.
  EXPECT_EQ(g_deferred, (std::vector<uint16_t>{146, 148}));
  // Taking a free entry before the running one: waits for the next step.
  g_deferred.clear();
  // Now 141 takes entry 0 and 146 entry 1. By the time 146 runs, entry 0 is free again and
  // receives 148, but the loop has passed it.
  Queue(p1, Order(141));
  Queue(p1, Order(146));
  p1->Step();
  EXPECT_EQ(g_deferred, (std::vector<uint16_t>{146}));
  p1->Step();
  EXPECT_EQ(g_deferred, (std::vector<uint16_t>{146, 148}));
}

TEST_F(PlayerOrdersTest, JoinOrdersRunFirstAndLeaveTheOthers) {
  Queue(p1, Order(141));
  Queue(p1, Order(139, 1, 3));
  Queue(p1, Order(142));
  Queue(p1, Order(139, 1, 1));
  p1->ExecuteJoinCommands();
  // The join orders are taken out of the list altogether, so the two others move up to entries 0
  // and 1 in their old order.
  ASSERT_EQ(p1->GetPendingCount(), 2);
  EXPECT_EQ(p1->GetPending(0).pCommand->m_nType, 141);
  EXPECT_EQ(p1->GetPending(1).pCommand->m_nType, 142);
  // Both joins name player 1, first with race 3 and then with race 1. Were they run in another
  // order, race 3 would remain, with a base unit limit of 50 instead of 20.
  EXPECT_EQ(p1->GetGamePlayer()->m_nRace, 1);  // both joins ran, the last one last
  EXPECT_EQ(p1->m_nBaseUnitLimit, 20);
  // The host's player puts another player into his position; nobody else may.
  Queue(p1, Order(139, 2, 3));
  p1->ExecuteJoinCommands();
  // The refusal leaves player 2 with race 1; the same order succeeds once player 1 is the host.
  EXPECT_EQ(p2->GetGamePlayer()->m_nRace, 1) << "not from the host";
  g_host = 1;
  Queue(p1, Order(139, 2, 3));
  p1->ExecuteJoinCommands();
  EXPECT_EQ(p2->GetGamePlayer()->m_nRace, 3);
}

TEST_F(PlayerOrdersTest, DesignEntriesRegisterDesigns) {
  CObjectTemplate d;
  d.m_Chassis = Id("Tank");
  p1->GetGamePlayer()->m_bLocal = 1;
  p1->QueueTemplate(d);
  p1->QueueTemplate(d);
  p1->Step();
  // The second, equal design is recognised and not stored again.
  EXPECT_EQ(p1->GetGamePlayer()->m_arrTemplates.size(), 1u);
  EXPECT_EQ(g_events, (std::vector<Event>{{1, PLAYER_EVENT_DESIGN_ADDED, 0, 0}, {1, PLAYER_EVENT_DESIGN_CHANGED, 0, 0}}));
}

TEST_F(PlayerOrdersTest, RefusedOrdersChangeNothing) {
  CTestUnit* mine = AddUnit(p1, 3, 3);
  CTestUnit* theirs = AddUnit(p2, 4, 4);
  // Both players are human and accept every ally, so the alliance orders below can't be refused on
  // account of those masks.
  p1->GetGamePlayer()->m_bHuman = p2->GetGamePlayer()->m_bHuman = 1;
  p1->GetGamePlayer()->m_dwAllowedAllies = p2->GetGamePlayer()->m_dwAllowedAllies = 0xFFFF;
  // Leaves one free entry behind before the hash is taken. Each refused order reuses it, so the
  // pending list looks the same afterwards and its count stays 1.
  Queue(p1, Order(123));
  p1->Step();
  const uint64_t before = Hash();
  // The supply service counts the steps between its passes: set back after
  // every step, it leaves only what the orders changed.
  const int32_t countdown = p1->m_nSupplyCountdown;
  // The three helpers set one field that Order does not cover: a parameter ID, a research ID, or a
  // target with its number.
  auto withParam = [](uint16_t type, ParamID id, uint16_t x = 0, uint16_t y = 0) {
    CCommand* c = Order(type, x, y);
    c->m_ParamIDs[0] = id;
    return c;
  };
  auto withResearch = [](uint16_t type, ResearchID r) {
    CCommand* c = Order(type);
    c->m_ResearchID = r;
    return c;
  };
  auto withTarget = [](uint16_t type, CActive* target, int32_t param) {
    CCommand* c = Order(type);
    c->SetTarget(target);
    c->m_nParam = param;
    return c;
  };
  // Each order fails on one point, such as a foreign object, a position off the map (64 * 256 =
  // 16384 as x), an unknown ID, or a first number naming a player other than the sender.
  struct Case {
    const char* what;
    std::function<CCommand*()> order;  // made when queued: targets hold references
    std::vector<CActive*> objects;
  } cases[] = {
      {"move of another player's unit", [&] { return Order(6, 512, 512); }, {theirs}},
      {"move to a point off the map", [&] { return Order(6, 64 * 256, 512); }, {mine}},
      {"unknown parameter ID", [&] { return withParam(20, 0x7FFF0000u); }, {mine}},
      {"unknown research ID", [&] { return withResearch(132, 99); }, {}},
      {"research order without research", [&] { return withResearch(133, 0); }, {}},
      {"building order off the map", [&] { return withParam(137, Id("Hall"), 512, 70 * 256); }, {}},
      {"building order with another player's robot", [&] { return withTarget(137, theirs, 0); }, {}},
      {"war declared for another player", [&] { return Order(124, 2, 3); }, {}},
      {"alliance asked for another player", [&] { return Order(127, 2, 1); }, {}},
      {"alliance answered for another player", [&] { return Order(128, 1, 2); }, {}},
      {"another player made observer", [&] { return Order(131, 2); }, {}},
      {"another player removed", [&] { return Order(151, 2); }, {}},
      {"slot 16 removed", [&] { return Order(151, 16); }, {}},
      {"another player joined", [&] { return Order(139, 2, 1); }, {}},
      {"join with an unknown race", [&] { return Order(139, 1, 2); }, {}},
      {"flag on another player's unit", [&] { return withTarget(150, theirs, 1); }, {}},
      {"resources of kind 3", [&] { return Order(129, 2, 3); }, {}},
      {"units given to a non-ally", [&] { return Order(130, 2); }, {mine}},
      {"units of another player given", [&] { return Order(130, 1); }, {theirs}},
  };
  for (Case& c : cases) {
    Queue(p1, c.order(), c.objects);
    p1->Step();
    p1->m_nSupplyCountdown = countdown;
    // Comparing the hash after every case pins a change on the order that caused it; a leak would
    // also show in all later cases.
    EXPECT_EQ(Hash(), before) << c.what;
    EXPECT_EQ(p1->GetPendingCount(), 1) << c.what;
  }
  EXPECT_TRUE(mine->taken.empty());
  EXPECT_TRUE(theirs->taken.empty());
  EXPECT_TRUE(g_deferred.empty());
  EXPECT_EQ(theirs->m_pPlayer, p2);
  // The same kinds of order for this player's own things do change the state.
  Queue(p1, withTarget(150, mine, 1));
  p1->Step();
  EXPECT_TRUE(mine->m_nFlags & 0x100000u);
  Queue(p1, Order(124, 1, 2));
  p1->Step();
  EXPECT_NE(Hash(), before);
  // The same order 151 for player 2 was refused above while there was no host.
  g_host = 1;  // the host may remove another player
  Queue(p1, Order(151, 2));
  p1->Step();
  EXPECT_TRUE(p2->m_dwFlags & PLAYER_LEFT);
}

TEST_F(PlayerOrdersTest, GivingUnitsToAnAlly) {
  CTestUnit* a = AddUnit(p1, 3, 3);
  CTestUnit* b = AddUnit(p1, 4, 3);
  p1->GetGamePlayer()->MakeAllies(0x4);
  // Room for a single unit: a is handed over first and fills the limit, so b stays with its owner.
  p2->m_nUnitLimit = 1;
  Queue(p1, Order(130, 2), {a, b});
  p1->Step();
  EXPECT_EQ(a->m_pPlayer, p2);
  EXPECT_EQ(b->m_pPlayer, p1);  // the limit was reached
  // The event goes to the giver, player 1, and names the receiver, player 2.
  EXPECT_EQ(g_events, (std::vector<Event>{{1, PLAYER_EVENT_UNITS_NOT_GIVEN, 2, 0}}));
  // Player 2 now holds a unit, but chassis 0 matches none.
  EXPECT_EQ(p2->CountUnitsWithChassis(0, 0), 0);
}

TEST_F(PlayerOrdersTest, StatusTransitions) {
  // Joining gives 0x51. Defeat takes away 0x1 and adds 0x8 and 0x80, making 0xD8; victory keeps
  // 0x1 and adds 0x4 and 0x80, making 0xD5. Both raise one event, while removal raises none. A
  // second verdict changes nothing, but joining again returns a defeated player to 0x51.
  struct Case {
    const char* what;
    std::vector<int32_t> steps;  // 1 defeat, 2 victory, 3 remove(1), 4 remove(0), 5 join
    uint32_t flags;
    size_t events;
  } cases[] = {
      {"defeat", {1}, 0x10 | 0x40 | 0x8 | 0x80, 1},
      {"defeat twice", {1, 1}, 0x10 | 0x40 | 0x8 | 0x80, 1},
      {"victory", {2}, 0x51 | 0x4 | 0x80, 1},
      {"victory then defeat", {2, 1}, 0x51 | 0x4 | 0x80, 1},
      {"observer", {3}, 0x50 | 0x80, 0},
      {"removed", {4}, 0x50 | 0x80 | 0x100, 0},
      {"removed after defeat", {1, 4}, 0x50 | 0x8 | 0x80 | 0x100, 1},
      {"defeated, then joined", {1, 5}, 0x51, 1},
      {"joined, then won", {5, 2}, 0x51 | 0x4 | 0x80, 1},
  };
  for (const Case& c : cases) {
    // Every case needs an untouched player, so the old one is deleted and the slot emptied before
    // a new one is added.
    delete m_Slots[3];
    m_Slots[3] = nullptr;
    CPlayer* p = AddPlayer(3);
    // Cleared after the player was added, so that events caused by the steps alone are counted.
    g_events.clear();
    for (int32_t s : c.steps) {
      if (s == 1) p->Defeat(7);
      if (s == 2) p->SetVictory(0, 7);
      if (s == 3) p->RemoveFromGame(1);
      if (s == 4) p->RemoveFromGame(0);
      if (s == 5) p->JoinPlayer(3, 1);
    }
    EXPECT_EQ(p->m_dwFlags, c.flags) << c.what;
    EXPECT_EQ(g_events.size(), c.events) << c.what;
  }
}

TEST_F(PlayerOrdersTest, RemovalTakesObjectsOffTheMapButKeepsMarkedBuildings) {
  CTestUnit* unit = AddUnit(p1, 3, 3);
  CTestUnit* hall = AddUnit(p1, 6, 6, 0x1025);
  hall->SetTemplate(Id("Hall"));
  CTestUnit* tower = AddUnit(p1, 9, 9, 0x1025);
  tower->SetTemplate(Id("Tower"));
  CTestUnit* other = AddUnit(p2, 12, 12);
  p1->RemoveFromGame(0);
  EXPECT_FALSE(unit->m_nFlags & OBJ_ON_GRID);
  EXPECT_FALSE(hall->m_nFlags & OBJ_ON_GRID);
  // The two buildings differ in their type: Hall is taken off the map, while Tower is of a marked
  // type and stays there, still owned by the removed player.
  EXPECT_TRUE(tower->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(tower->m_pPlayer, p1);
  EXPECT_TRUE(other->m_nFlags & OBJ_ON_GRID);
}

TEST_F(PlayerOrdersTest, JoiningWithAnotherRaceTakesItsRecord) {
  p1->Defeat(0);
  // A saved unit buffer and a design are planted so that the join has something of the old race to
  // discard.
  p1->GetGamePlayer()->m_arrSavedUnitBuffers.push_back(CSavedUnitBuffer());
  p1->GetGamePlayer()->AddTemplate(CObjectTemplate(), nullptr);
  p1->JoinPlayer(1, 3);
  EXPECT_TRUE(p1->GetGamePlayer()->m_arrSavedUnitBuffers.empty());
  EXPECT_TRUE(p1->GetGamePlayer()->m_arrTemplates.empty());
  EXPECT_EQ(p1->GetGamePlayer()->m_nRace, 3);
  EXPECT_EQ(p1->m_arrReserveCapacity[0], 7);
  EXPECT_EQ(p1->m_nBaseUnitLimit, 50);
  // Race 3 has a base limit of 50 but does not use unit limits, so GetUnitLimit answers 0 despite
  // the base value.
  EXPECT_EQ(p1->m_nUseUnitLimit, 0);
  EXPECT_EQ(p1->GetUnitLimit(), 0);
  EXPECT_TRUE(p1->GetGamePlayer()->m_UnitTypes.Empty());  // race 3 has no object tables
  EXPECT_EQ(p1->m_dwFlags, 0x51u);
}

TEST_F(PlayerOrdersTest, TheWorldTickStepsItsPlayers) {
  CTestUnit* u = AddUnit(p1, 3, 3);
  Queue(p1, Order(20), {u});
  // Taken with the order still pending, so the tick must change the hash by freeing the entry.
  const uint64_t queued = Hash();
  m_World->Update();
  EXPECT_EQ(u->taken, (std::vector<uint16_t>{20}));
  EXPECT_NE(Hash(), queued);  // the entry is free now
  EXPECT_TRUE(m_World->HasActivePlayer(1));
  p1->Defeat(0);
  // A defeated player stays in the world but no longer counts as active; player 2 is unaffected.
  EXPECT_FALSE(m_World->HasActivePlayer(1));
  EXPECT_TRUE(m_World->HasActivePlayer(2));
}
