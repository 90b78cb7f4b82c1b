// Special-weapon buildings (build, cancel, launch range, silo cycle, strike
// warnings) and teleporters (target order, teleport, charge).
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

CUnit* SpecialTankAt(BuildingsTest* t, CPlayer* owner, int32_t x, int32_t y) {
  auto* u = new CUnit();
  u->SetTemplate(Id("Tank"));
  u->InitForPlayer(nullptr, owner);
  u->m_nHP = u->GetMaxHP();
  t->m_Held.push_back(u);
  u->CreatePosition(t->m_World.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000},
                    CDirection(), 0, 0, 0);
  return u;
}

int32_t SendOrder(CBuilding* b, uint16_t type, ParamID first = 0, ParamID second = 0, int32_t x = 0, int32_t y = 0) {
  CCommand* c = new CCommand(type);
  c->m_ParamIDs[0] = first;
  c->m_ParamIDs[1] = second;
  c->m_nValues[0] = static_cast<uint16_t>(x);
  c->m_nValues[1] = static_cast<uint16_t>(y);
  const int32_t r = b->SetCommand(c, 0, 0, 0);
  c->Release();
  return r;
}

}  // namespace

TEST_F(BuildingsTest, SiloBuildsLaunchesWithinItsRangeAndOpens) {
  CPlayer* own = AddPlayer(1);
  CBuilding* silo = Place("Silo", own, 20, 20);
  const int32_t cx = 20 * 256 + 128, cy = 20 * 256 + 128;
  // A weapon of the wrong class for a silo: refused.
  SendOrder(silo, 431, Id("Silo"), Id("Bomb"));
  EXPECT_EQ(silo->m_nState, 0);
  m_Slots[1]->m_MissileTypes.Insert(Id("Rocket"));
  SendOrder(silo, 431, Id("Silo"), Id("Rocket"));
  ASSERT_EQ(silo->m_nState, 21);
  EXPECT_EQ(silo->m_idSpecialWeapon, Id("Rocket"));
  // A second build order finds no idle building.
  EXPECT_EQ(silo->BuildSpecialWeapon(Id("Silo"), Id("Rocket"), 0), 0);
  for (int32_t i = 0; i < 100 && silo->m_nState == 21; ++i) silo->StepSpecialWeaponBuilding();
  ASSERT_EQ(silo->m_nState, 24);
  EXPECT_EQ(silo->CancelSpecialWeapon(), 0);  // ready: nothing to cancel

  // Range 2..20 cells: one unit nearer or farther does nothing.
  SendOrder(silo, 433, 0, 0, cx + 2 * 256 - 1, cy);
  SendOrder(silo, 433, 0, 0, cx + 20 * 256 + 1, cy);
  EXPECT_EQ(silo->m_nState, 24);
  // A blocked missile type stays in the silo until the block is lifted.
  own->SetMissileTypeBlocked(Id("Rocket"), 1);
  SendOrder(silo, 433, 0, 0, cx + 20 * 256, cy);
  EXPECT_EQ(silo->m_nState, 24);
  own->SetMissileTypeBlocked(Id("Rocket"), 0);
  SendOrder(silo, 433, 0, 0, cx + 20 * 256, cy);
  ASSERT_EQ(silo->m_nState, 25);
  ASSERT_NE(silo->m_pSpecialMissile, nullptr);
  EXPECT_EQ(silo->m_idSpecialWeapon, 0u);
  // The silo opens; at its marker frame the missile leaves; then idle.
  int32_t ticks = 0;
  while (silo->m_pSpecialMissile && ticks < 50) silo->StepSpecialWeaponBuilding(), ++ticks;
  EXPECT_EQ(silo->m_pSpecialMissile, nullptr);
  for (int32_t i = 0; i < 50 && silo->m_nState == 25; ++i) silo->StepSpecialWeaponBuilding();
  EXPECT_EQ(silo->m_nState, 0);
}

TEST_F(BuildingsTest, CancellingAWeaponRefundsWhatWasPaid) {
  CPlayer* own = AddPlayer(1);
  CBuilding* silo = Place("Silo", own, 20, 20);
  m_Slots[1]->m_MissileTypes.Insert(Id("Rocket"));
  ASSERT_EQ(silo->StartSpecialWeapon(Id("Rocket"), 7), 1);
  EXPECT_EQ(silo->m_nSpecialWeaponParam, 7);
  int32_t before[3];
  own->GetResourceAmounts(before, 1, 1, nullptr);
  silo->m_costSpecialWeapon.m_nPaid[0] = 10;
  EXPECT_EQ(silo->CancelSpecialWeapon(), 1);
  int32_t after[3];
  own->GetResourceAmounts(after, 1, 1, nullptr);
  EXPECT_EQ(silo->m_nState, 0);
  EXPECT_EQ(silo->m_idSpecialWeapon, 0u);
  EXPECT_GE(after[0], before[0]);  // handed to the owner's stores (as far as they hold it)
}

TEST_F(BuildingsTest, StrikeWarningsGoToOtherPlayersWhoSeeTheBlast) {
  CPlayer* own = AddPlayer(1);
  AddPlayer(2);
  AddPlayer(3);
  AddPlayer(15);
  CBuilding* launcher = Place("Launcher", own, 10, 10);
  const CPosition p{40 * 256, 40 * 256, 0};
  // Player 3 has not explored the blocks around the point; the others have.
  for (int32_t by = 0; by < m_World->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < m_World->GetBlocksX(); ++bx)
      m_World->ClearBlockVisibility(bx, by, static_cast<uint16_t>((1u << 1) | (1u << 2) | (1u << 15) | 1u));
  EXPECT_EQ(launcher->WarnOfStrike(nullptr, p, Id("Blast")), 1u << 2);
  EXPECT_EQ(launcher->WarnOfStrike(nullptr, p, 0), 0u);
}

TEST_F(BuildingsTest, TeleportKillsUnitsLandingOnBlockedPlaces) {
  CPlayer* own = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  CBuilding* tele = Place("Teleporter", own, 20, 20);
  ASSERT_EQ(tele->m_nState, 44);
  ASSERT_EQ(tele->m_nCounter, 50);
  CUnit* first = SpecialTankAt(this, own, 20 * 256 + 128, 21 * 256 + 128);   // on the first slot
  CUnit* second = SpecialTankAt(this, own, 21 * 256 + 128, 21 * 256 + 128);  // on the second
  Place("Plain", own, 41, 40);  // where the second lands
  SpecialTankAt(this, other, 44 * 256, 44 * 256);  // someone near the target
  const int32_t tx = 40 * 256 + 128, ty = 40 * 256 + 128;
  SendOrder(tele, 438, 0, 0, tx, ty);
  ASSERT_EQ(tele->m_nState, 45);
  int32_t ticks = 0;
  while (tele->m_nState == 45 && ticks < 50) tele->StepTeleporter(), ++ticks;
  EXPECT_EQ(tele->m_nState, 43);
  EXPECT_EQ(first->m_Pos.x, tx);
  EXPECT_EQ(first->m_Pos.y, ty);
  EXPECT_TRUE(first->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(second->m_Pos.x, tx + 256);
  EXPECT_FALSE(second->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(tele->AlertPlayersNear(CPosition{static_cast<uint16_t>(tx), static_cast<uint16_t>(ty), 0}), 1u << 2);
  // The charge runs up to 50 again, one a tick.
  EXPECT_EQ(tele->m_nCounter, 0);
  for (int32_t i = 0; i < 49; ++i) tele->StepTeleporter();
  EXPECT_EQ(tele->m_nState, 43);
  tele->StepTeleporter();
  EXPECT_EQ(tele->m_nState, 44);
  // Unpowered: the target order is ignored.
  tele->m_bPowerOn = 0;
  SendOrder(tele, 438, 0, 0, tx, ty);
  EXPECT_EQ(tele->m_nState, 44);
}

// The weapons a building type offers (values 121..124) in the owner's
// current versions: missiles for a silo, units for a launcher or platform,
// the record itself elsewhere; what the owner has no version of is left out.
TEST_F(BuildingsTest, SpecialWeaponChoicesAreTheOwnersCurrentVersions) {
  const auto id = [](const char* n) { return static_cast<int32_t>(Id(n)); };
  LoadBuildingParameters({{"Silo", {{121, id("Rocket")}, {123, id("Blast")}}},
                          {"Launcher", {{122, id("Bomb")}, {124, id("Harvester")}}},
                          {"LaserPad", {{121, id("Laser")}}},
                          {"Plain", {{124, id("Rocket")}}},
                          {"Tank", {{121, id("Rocket")}}}});
  // The race's own records are the owner's; the other race's harvester is
  // not.
  CPlayer* own = AddPlayer(1);
  struct Case {
    const char* what;
    const char* record;
    CPlayer* player;
    std::vector<ParamID> expected;
  } cases[] = {
      {"silo: its missiles", "Silo", own, {Id("Rocket"), Id("Blast")}},
      {"launcher: the unit the owner has", "Launcher", own, {Id("Bomb")}},
      {"platform: its laser unit", "LaserPad", own, {Id("Laser")}},
      {"other building: unchanged", "Plain", own, {Id("Rocket")}},
      {"not a building", "Tank", own, {}},
      {"no owner", "Silo", nullptr, {}},
  };
  for (const Case& c : cases) {
    std::vector<ParamID> out{Id("Plain")};  // emptied first
    CBuilding::GetSpecialWeaponChoices(Id(c.record), c.player, &out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

}  // namespace buildtest
