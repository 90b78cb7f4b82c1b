// Order intake: recording, queueing, execution and repetition of the order
// list, blocked and immediate orders; and merging of command buttons.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/command_buttons.h"
#include "game/objects/owned.h"

namespace orders_test {

// An owned object noting the orders that leave it.
class CNoting : public CActive {
 public:
  void EndCommand(CCommand* order) override { ended.push_back(order->m_nType); }
  std::vector<int32_t> ended;
};

CCommand* Order(uint16_t type, uint16_t x = 0, uint16_t y = 0) {
  CCommand* c = new CCommand(type);
  c->m_nValues[0] = x;
  c->m_nValues[1] = y;
  return c;
}

// Gives an order (the object takes its own references).
int32_t Give(CActive& a, uint16_t type, uint16_t x = 0, uint16_t y = 0, int32_t replaceLast = 0) {
  CCommand* c = Order(type, x, y);
  int32_t r = a.SetCommand(c, 0, 0, replaceLast);
  c->Release();
  return r;
}

std::vector<int32_t> Types(const CActive& a) {
  std::vector<int32_t> t;
  for (int32_t i = 0; i < a.m_Commands.GetSize(); ++i) t.push_back(a.m_Commands[i]->m_nType);
  return t;
}

// Runs the object's end-of-update start and finishes the current order.
void Finish(CActive& a, int32_t keep) {
  a.StartNextCommand();
  a.CommandFinished(keep);
}

CCommandTypeInfo TypeInfo(uint16_t type) {
  CCommandTypeInfo info;
  info.bImmediate = type == 50;
  info.bImmediateUnlessListing = type == 51;
  return info;
}

}  // namespace orders_test

using orders_test::CNoting;
using orders_test::Give;
using orders_test::Types;

TEST(OrdersTest, RecordAndExecute) {
  CNoting a;
  EXPECT_EQ(Give(a, 117), 1);
  EXPECT_EQ(a.m_nListFlags, uint32_t(LIST_RECORDING));
  Give(a, 10);
  Give(a, 7, 3, 4);
  Give(a, 7, 3, 4);  // a second waypoint to the same point replaces it
  EXPECT_EQ(Types(a), (std::vector<int32_t>{10, 7}));
  EXPECT_EQ(a.m_pCommand, nullptr);  // recording starts nothing
  Give(a, 117);  // while recording: nothing
  EXPECT_EQ(a.m_Commands.GetSize(), 2);
  Give(a, 118);
  EXPECT_EQ(a.m_nListFlags, 0u);
  Give(a, 119);
  EXPECT_EQ(a.m_nListFlags, uint32_t(LIST_EXECUTING));
  EXPECT_EQ(a.m_nListIndex, 0);
  Finish(a, 1);
  EXPECT_EQ(a.m_nListIndex, 1);
  Finish(a, 1);
  EXPECT_EQ(a.m_nListIndex, -1);
  EXPECT_EQ(a.m_nListFlags, 0u);
  // Begin record while queueing: the list is cleared, recording on.
  Give(a, 120);
  Give(a, 10);
  ASSERT_EQ(a.m_Commands.GetSize(), 1);
  Give(a, 117);
  EXPECT_EQ(a.m_Commands.GetSize(), 0);
  EXPECT_EQ(a.m_nListFlags, uint32_t(LIST_RECORDING));
  // Executing an empty list only clears executing.
  CNoting b;
  b.m_nListFlags = LIST_EXECUTING | LIST_REPEATING;
  Give(b, 119);
  EXPECT_EQ(b.m_nListFlags, uint32_t(LIST_REPEATING));
}

TEST(OrdersTest, QueueJoinsOrWaits) {
  struct Case {
    uint16_t x;
    int32_t index;
  } cases[] = {{10, 0}, {11, -2}};
  for (const Case& c : cases) {
    CNoting a;
    Give(a, 6, 10, 20);  // current move to (10, 20)
    ASSERT_NE(a.m_pCommand, nullptr);
    Give(a, 120);
    EXPECT_EQ(a.m_nListIndex, -2);
    Give(a, 7, c.x, 20);
    EXPECT_EQ(a.m_nListIndex, c.index) << c.x;
    EXPECT_EQ(a.m_pNextCommand != nullptr, c.index == 0) << c.x;
    if (c.index == -2) {
      a.CommandFinished(1);  // the current move ends: the list starts
      EXPECT_EQ(a.m_nListIndex, 0);
      EXPECT_NE(a.m_pNextCommand, nullptr);
    }
  }
}

TEST(OrdersTest, RepeatDropsOrdersThatCannotStart) {
  CNoting a;
  Give(a, 117);
  Give(a, 10);
  Give(a, 11);
  Give(a, 12);
  Give(a, 122);
  Give(a, 119);
  EXPECT_EQ(a.m_nListFlags, uint32_t(LIST_EXECUTING | LIST_REPEATING));
  Finish(a, 1);  // 10 done
  Finish(a, 0);  // 11 could not start: dropped
  EXPECT_EQ(Types(a), (std::vector<int32_t>{10, 12}));
  Finish(a, 1);  // 12 done: around again
  EXPECT_EQ(a.m_nListIndex, 0);
  a.StartNextCommand();
  EXPECT_EQ(a.m_pCommand->m_nType, 10);
}

TEST(OrdersTest, BlockedAndImmediate) {
  SetCommandTypeLookup(orders_test::TypeInfo);
  CNoting a;
  a.SetEffectFlag1();
  EXPECT_EQ(Give(a, 10), 0);
  EXPECT_EQ(a.ended, (std::vector<int32_t>{10}));
  CCommand* c = orders_test::Order(10);
  EXPECT_EQ(a.SetCommand(c, 0, 1, 0), 1);  // ignoreBlock
  c->Release();
  EXPECT_EQ(Give(a, 50), 1);  // immediate: taken even when blocked
  EXPECT_EQ(Give(a, 51), 1);  // immediate unless listing
  a.SetCommandProtection();
  EXPECT_EQ(Give(a, 11), 1);
  // Immediate orders never replace the current one nor enter the list.
  CNoting b;
  Give(b, 10);
  Give(b, 50);
  EXPECT_EQ(b.m_pCommand->m_nType, 10);
  Give(b, 117);
  Give(b, 50);
  Give(b, 51);  // listing: recorded
  EXPECT_EQ(Types(b), (std::vector<int32_t>{51}));
  SetCommandTypeLookup(nullptr);
}

TEST(CommandButtonsTest, MergesForMixedSelections) {
  auto button = [](int32_t type, int32_t icon, int32_t state, const char16_t* text = u"", int32_t key2 = 0) {
    CCommandButton b;
    b.nType = type;
    b.nAvailable = 1;
    b.nIcon = icon;
    b.nState = state;
    b.nFlag = state;
    b.nKey2 = key2;
    b.texts[0] = CWString(text);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<CCommandButton> offered;
    int32_t size, mixed, state;
  } cases[] = {
      {"same", {button(6, 1, 1), button(6, 1, 1)}, 1, 0, 1},
      {"other icon", {button(6, 1, 1), button(6, 2, 1)}, 1, 1, 1},
      {"other text", {button(6, 1, 1, u"Move"), button(6, 1, 1, u"Go")}, 1, 1, 1},
      {"zero state later", {button(6, 1, 1), button(6, 1, 0), button(6, 1, 1)}, 1, 0, 0},
      {"zero state first", {button(6, 1, 0), button(6, 1, 1)}, 1, 0, 0},
      {"other key", {button(6, 1, 1), button(6, 1, 1, u"", 5)}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    CCommandButtonList list;
    for (const CCommandButton& b : c.offered) list.Add(b);
    ASSERT_EQ(list.GetSize(), c.size) << c.name;
    EXPECT_EQ(list[0].nMixed, c.mixed) << c.name;
    EXPECT_EQ(list[0].nState, c.state) << c.name;
    EXPECT_EQ(list[0].nFlag, c.state) << c.name;
  }
  CCommandButtonList list;
  list.Add(button(6, 1, 1));
  list.Add(button(9, 1, 1, u"", 2));
  EXPECT_EQ(list.Find(9), 1);
  EXPECT_EQ(list.FindExact(9, 0, 0), -1);
  EXPECT_EQ(list.Find(4), -1);
  list.SetSize(3);
  EXPECT_EQ(list[2].nIcon, -1);
  EXPECT_EQ(list[2].nExtra[1], -1);
  list.SetSize(0);
  EXPECT_EQ(list.GetSize(), 0);
}
