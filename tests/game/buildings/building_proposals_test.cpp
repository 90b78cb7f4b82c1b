// What buildings propose and show beyond their switches: the attack button
// and proposal of a firing crew, a teleporter's jump (438) or blocked place
// (115), a wall cannon's route (437), and the small queries the panels make.
#include <gtest/gtest.h>

#include <vector>

#include "game/soldiers/infantry.h"
#include "game/objects/command_buttons.h"
#include "game/objects/object_creation.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace building_proposals_test {

using namespace buildtest;

CUnit* TankAt(BuildingsTest* t, CPlayer* owner, int32_t x, int32_t y) {
  auto* u = new CUnit();
  u->SetTemplate(Id("Tank"));
  u->InitForPlayer(nullptr, owner);
  u->m_nHP = u->GetMaxHP();
  t->m_Held.push_back(u);
  u->CreatePosition(t->m_World.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000},
                    CDirection(), 0, 0, 0);
  return u;
}

const CCommandButton* Find(const CCommandButtonList& list, int32_t type) {
  for (int32_t i = 0; i < list.GetSize(); ++i)
    if (list[i].nType == type) return &list[i];
  return nullptr;
}

}  // namespace building_proposals_test

using namespace building_proposals_test;
using buildtest::BuildingsTest;

// A bunker without weapons offers to attack only while a soldier sits in
// one of its firing slots; then a click on an enemy proposes the attack.
TEST_F(BuildingsTest, AFiringCrewGivesTheAttackButtonAndProposal) {
  CPlayer* own = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  CBuilding* bunker = Place("Bunker", own, 20, 20);
  CUnit* enemy = TankAt(this, other, 30 * 256 + 128, 30 * 256 + 128);
  const CPosition none;
  CCommandButtonList before;
  bunker->FillCommandButtons(before);
  EXPECT_EQ(Find(before, 14), nullptr);
  EXPECT_EQ(bunker->GetCommandForTarget(none, enemy), 0);

  auto* rider = dynamic_cast<CInfantry*>(CreateObjectForPlayer(Id("Rider"), own, -1, 0));
  ASSERT_NE(rider, nullptr);
  rider->m_nHP = 100;
  m_Held.push_back(rider);
  bunker->PutInside(rider, 0);
  const int32_t slot = bunker->m_arrInside[bunker->m_arrInside.GetSize() - 1].m_nTask;
  ASSERT_GE(slot, MP_CSLOT1);  // a crew slot
  rider->EnterCarrierAt(bunker, slot, 1);
  ASSERT_TRUE(rider->IsInSlot());
  ASSERT_TRUE(bunker->HasFiringCrew());
  CCommandButtonList after;
  bunker->FillCommandButtons(after);
  const CCommandButton* attack = Find(after, 14);
  ASSERT_NE(attack, nullptr);
  EXPECT_EQ(attack->nIcon, 130);
  EXPECT_EQ(attack->nExtra[1], 3);
  EXPECT_EQ(bunker->GetCommandForTarget(none, enemy), 14);
  EXPECT_EQ(bunker->GetCommandForTarget(none, TankAt(this, own, 32 * 256, 30 * 256)), 0);  // own unit
}

// A charged teleporter with a unit on its slots proposes the jump to a
// free place and 115 where the unit could not stand; without power, or
// with nobody to send, it proposes nothing.
TEST_F(BuildingsTest, ATeleporterProposesTheJumpOrTheBlockedPlace) {
  CPlayer* own = AddPlayer(1);
  CBuilding* tele = Place("Teleporter", own, 20, 20);
  ASSERT_EQ(tele->m_nState, 44);
  const CPosition free{40 * 256 + 128, 40 * 256 + 128, 0};
  EXPECT_EQ(tele->GetCommandForTarget(free, nullptr), 0);  // nobody to send
  CUnit* rider = TankAt(this, own, 20 * 256 + 128, 21 * 256 + 128);
  CUnit* away = TankAt(this, own, 50 * 256 + 128, 50 * 256 + 128);
  EXPECT_TRUE(tele->IsUnitToTeleport(rider));
  EXPECT_FALSE(tele->IsUnitToTeleport(away));
  EXPECT_EQ(tele->GetCommandForTarget(free, nullptr), 438);
  for (int32_t y = 9; y <= 11; ++y)
    for (int32_t x = 9; x <= 11; ++x) Place("Plain", own, x, y);
  EXPECT_EQ(tele->GetCommandForTarget(CPosition{10 * 256 + 128, 10 * 256 + 128, 0}, nullptr), 115);
  EXPECT_EQ(tele->GetCommandForTarget(CPosition{70 * 256, 10 * 256, 0}, nullptr), 115);  // off the map
  tele->m_bPowerOn = 0;
  EXPECT_EQ(tele->GetCommandForTarget(free, nullptr), 0);
  tele->m_bPowerOn = 1;
  tele->m_nState = 43;  // charging
  EXPECT_EQ(tele->GetCommandForTarget(free, nullptr), 0);
}

// A wall cannon proposes 437 for an own wall piece its walls reach, and
// nothing for a piece cut off from them or for another building.
TEST_F(BuildingsTest, AWallCannonProposesARouteAlongItsWalls) {
  CPlayer* own = AddPlayer(1);
  for (int32_t x = 10; x <= 14; ++x) Place("Wall0", own, x, 10);
  CBuilding* island = Place("Wall0", own, 30, 30);
  CBuilding* plain = Place("Plain", own, 20, 20);
  CBuilding* cannon = Place("Cannon", own, 10, 10);
  const CPosition none;
  EXPECT_EQ(cannon->GetCommandForTarget(none, FindBuildingOnCell(m_World.get(), 14, 10)), 437);
  EXPECT_EQ(cannon->GetCommandForTarget(none, island), 0);
  EXPECT_EQ(cannon->GetCommandForTarget(none, plain), 0);
}

// The panels' queries: a research the building does not hold answers false
// with zeros; power figures come from the first powered building up the
// chain; a mine without sources is idle.
TEST_F(BuildingsTest, PanelQueriesOfResearchPowerAndMines) {
  CPlayer* own = AddPlayer(1);
  CBuilding* consumer = Place("Consumer", own, 11, 10);
  Place("Plant", own, 14, 10);
  int32_t progress = 7, steps = 7, left[3] = {7, 7, 7};
  EXPECT_FALSE(consumer->GetResearchProgress(3, &progress, &steps, left));
  EXPECT_EQ(std::vector<int32_t>({progress, steps, left[0], left[1], left[2]}), std::vector<int32_t>(5, 0));
  int32_t demand = -1, power = -1;
  EXPECT_TRUE(consumer->GetPowerFigures(&demand, &power));
  EXPECT_EQ(demand, 40);
  EXPECT_EQ(power, 100);
  CBuilding* plain = Place("Plain", own, 30, 30);
  EXPECT_FALSE(plain->GetPowerFigures(&demand, &power));
  EXPECT_EQ(demand, 0);
  EXPECT_EQ(power, 0);
  CBuilding* mine = Place("Mine", own, 40, 40);
  EXPECT_TRUE(mine->IsMineIdle());  // no ore near it
  EXPECT_EQ(mine->GetUpgradeJobCount(), 0);
  EXPECT_FALSE(mine->IsState24());
}

// While an upgrade job works on a slot, its target's type shows as the
// running upgrade (427, disabled) and every other option of the slot as a
// change (425), disabled too; the row starts after the list's last slot.
TEST_F(BuildingsTest, ARunningUpgradeShowsItsRowDisabled) {
  const Values part = {{0, 0x19}, {6, 1}, {7, 1}, {9, 0}};
  LoadBuildingParameters({{"Plain", {{24, 1}, {25, 1}}}, {"Defence", part}, {"Rocket", part}, {"AirRocket", part}});
  CPlayer* own = AddPlayer(1);
  CBuilding* plain = Place("Plain", own, 20, 20);
  const CommandButtonHooks saved = GetCommandButtonHooks();
  CommandButtonHooks hooks = saved;
  hooks.ownerTypeLists = [](CActive*, std::vector<ParamID>*, std::vector<ParamID>*, std::vector<ParamID>* parts,
                            std::vector<ParamID>*) {
    if (parts) *parts = {Id("Defence"), Id("Rocket"), Id("AirRocket")};
  };
  SetCommandButtonHooks(hooks);
  CPaidPartEntry job;
  job.m_nKey = 0;
  job.m_nValue = 1;
  job.m_Part = Id("Rocket");
  plain->m_arrUpgradeJobs.Add(job);
  CCommandButtonList list;
  plain->FillCommandButtons(list);
  SetCommandButtonHooks(saved);
  struct Row {
    int32_t type, icon, disabled, position;
    ParamID option;
  };
  const std::vector<Row> want{{425, 232, 1, 0x105, Id("Defence")},
                              {427, 231, 1, 0x106, Id("Rocket")},
                              {425, 232, 1, 0x107, Id("AirRocket")}};
  ASSERT_EQ(list.GetSize(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const CCommandButton& b = list[i];
    EXPECT_EQ(b.nType, want[size_t(i)].type) << i;
    EXPECT_EQ(b.nIcon, want[size_t(i)].icon) << i;
    EXPECT_EQ(b.nFlag, want[size_t(i)].disabled) << i;
    EXPECT_EQ(b.nExtra[1], want[size_t(i)].position) << i;
    EXPECT_EQ(ParamID(b.nKey2), want[size_t(i)].option) << i;
    EXPECT_EQ(b.nKey3, 0) << i;
  }
}
