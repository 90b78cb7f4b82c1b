// Building orders: the jam refusal, the dispatch table, and orders with bad
// record IDs, off-map points or missing targets consumed without effect.
#include <gtest/gtest.h>

#include "game/objects/class_id.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

CCommand* MakeOrder(uint16_t type, int32_t param = 0, uint16_t x = 0, uint16_t y = 0) {
  CCommand* c = new CCommand(type);
  c->m_nParam = param;
  c->m_nValues[0] = x;
  c->m_nValues[1] = y;
  return c;
}

// Gives the order through the building's set-command operation.
int32_t GiveOrder(CBuilding* b, CCommand* c, int32_t force = 0) {
  const int32_t r = b->SetCommand(c, 0, force, 0);
  c->Release();
  return r;
}

}  // namespace

TEST_F(BuildingsTest, OrdersDispatchAtOnceAndJammedBuildingsRefuse) {
  CPlayer* own = AddPlayer(1);
  CBuilding* gate = Place("Gate", own, 20, 20);
  // Gate mode: a toggle (-1) and explicit values taken modulo 2.
  struct {
    int32_t value;
    int32_t mode;
  } modes[] = {{-1, 1}, {-1, 0}, {3, 1}, {-7, 0}, {2, 0}};
  for (const auto& m : modes) {
    EXPECT_EQ(GiveOrder(gate, MakeOrder(436, m.value)), 1);
    EXPECT_EQ(gate->m_nGateMode, m.mode) << m.value;
  }
  // A type no building handles is consumed.
  EXPECT_EQ(GiveOrder(gate, MakeOrder(999)), 1);
  EXPECT_EQ(gate->m_pCommand, nullptr);  // a building keeps no order

  // Jammed: refused unless forced; command protection lifts the jam.
  gate->SetEffectFlag1();
  EXPECT_EQ(GiveOrder(gate, MakeOrder(436, 1)), 0);
  EXPECT_EQ(gate->m_nGateMode, 0);
  EXPECT_EQ(GiveOrder(gate, MakeOrder(436, 1), 1), 1);
  EXPECT_EQ(gate->m_nGateMode, 1);
  gate->SetCommandProtection();
  EXPECT_EQ(GiveOrder(gate, MakeOrder(436, 0)), 1);
  EXPECT_EQ(gate->m_nGateMode, 0);

  // Off the map nothing is taken.
  CBuilding* loose = Make("Gate", own);
  EXPECT_EQ(GiveOrder(loose, MakeOrder(436, 1)), 0);
  EXPECT_EQ(loose->m_nGateMode, 0);
}

TEST_F(BuildingsTest, BadOrderInputsLeaveStateAndHashUnchanged) {
  CPlayer* own = AddPlayer(1);
  CBuilding* silo = Place("Silo", own, 20, 20);
  CBuilding* tele = Place("Teleporter", own, 30, 30);
  CBuilding* post = Place("Post", own, 10, 10);
  const uint64_t before[3] = {HashOf(silo), HashOf(tele), HashOf(post)};
  const uint16_t off = 64 * 256 + 5;  // one past the 64-cell map
  struct Case {
    CBuilding* to;
    uint16_t type;
    ParamID ids[2];
    uint16_t x, y;
  } cases[] = {
      {silo, 431, {0x7FFF0000u, Id("Rocket")}, 0, 0},   // no such building record
      {silo, 431, {Id("Silo"), 0xFFFF1234u}, 0, 0},    // no such weapon record
      {silo, 433, {}, off, 100},                       // launch off the map
      {silo, 41, {0x12345678u, 0}, 0, 0},              // transformation into nothing
      {tele, 438, {}, 100, off},                       // teleport off the map
      {tele, 438, {}, 0xFFFF, 0xFFFF},
      {tele, 440, {}, off, off},                       // exit point off the map
      {post, 434, {}, 0, 0},                           // link without a post
      {post, 435, {}, 0, 0},
      {post, 437, {}, 0, 0},                           // wall move of a post
      {silo, 6, {}, off, off},                         // heroes out off the map
  };
  for (const Case& c : cases) {
    CCommand* o = MakeOrder(c.type, 0, c.x, c.y);
    o->m_ParamIDs[0] = c.ids[0];
    o->m_ParamIDs[1] = c.ids[1];
    EXPECT_EQ(GiveOrder(c.to, o), 1) << c.type;
  }
  EXPECT_EQ(HashOf(silo), before[0]);
  EXPECT_EQ(HashOf(tele), before[1]);
  EXPECT_EQ(HashOf(post), before[2]);
  EXPECT_EQ(tele->m_nState, 44);
  EXPECT_EQ(silo->m_nState, 0);
}

TEST_F(BuildingsTest, HarvestModeFallsBackToAllKindsWithoutAllowedModes) {
  CPlayer* own = AddPlayer(1);
  CBuilding* b = Place("Plain", own, 20, 20);
  // Race 1 has no resource kinds: every request ends at 255 (all kinds).
  for (int32_t v : {-1, 0, 2, -1, 200}) {
    b->SetHarvestMode(v);
    EXPECT_EQ(b->m_nHarvestMode, v == 200 ? 200 : 255) << v;
  }
}

}  // namespace buildtest
