// The computer player's armies: platoon membership, sizes and fill
// priorities, platoon creation and production orders, the orders a platoon
// relays to its members, patrols, the commander's saved form, and the base
// defence against units a script has linked to a target.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_platoon.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/order_types.h"
#include "game/objects/state_hash.h"
#include "game/units/build_robot.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace playertest;

namespace ai_platoon_test {

constexpr uint32_t kVersion28 = 0x08025653, kVersion20 = 0x00025653;

class AIPlatoonTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    GetAIArmyActivity() = CAIArmyActivity();
  }
  // A live unit that the player's commander takes in.
  CTestUnit* Unit(CPlayer* p, int32_t cx, int32_t cy, uint32_t cls = 0x2025) {
    CTestUnit* u = AddUnit(p, cx, cy, cls);
    u->m_nHP = 100;
    return u;
  }
  static uint64_t HashOf(const CAIPlatoonCommander& c) {
    CStateHash h;
    c.HashState(h);
    return h.Value();
  }
};

}  // namespace ai_platoon_test

using ai_platoon_test::AIPlatoonTest;
using ai_platoon_test::kVersion20;
using ai_platoon_test::kVersion28;

TEST_F(AIPlatoonTest, UnitsJoinAndLeavePlatoons) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  // A unit without a weapon gets a platoon of its own kinds; the platoon's
  // number goes into the unit.
  CTestUnit* a = Unit(ai->GetOwner(), 10, 10, 0x102025);
  ASSERT_EQ(c->m_arrPlatoons.size(), 1u);
  CAIPlatoon* p = c->m_arrPlatoons[0];
  EXPECT_EQ(static_cast<int32_t>(a->m_nPlatoonValue), p->GetID());
  EXPECT_EQ(p->Leader(), a);
  // The last unit leaving removes the platoon in the same call.
  ai->GetOwner()->RemoveObject(a);
  EXPECT_TRUE(c->m_arrPlatoons.empty());
  EXPECT_EQ(a->m_nPlatoonValue, 0u);
  EXPECT_EQ(GetAIArmyActivity().nRemoved, 1);
}

TEST_F(AIPlatoonTest, MembershipKeepsScoutBitOutAndQueensTheirType) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eQueen, 0, false);
  CTestUnit* queen = Unit(nullptr, 5, 5);
  queen->m_nParamID = Id("Tank");
  CAIObjectType q;
  q.m_dwKinds = eQueen | eUseSpyEnemy;
  p->AddUnit(queen, q);
  EXPECT_EQ(p->m_DefaultUnit, Id("Tank"));
  EXPECT_EQ(p->m_dwKinds & eUseSpyEnemy, 0u);
  // Units of other kinds leave a queen platoon's words alone.
  CTestUnit* other = Unit(nullptr, 6, 6);
  CAIObjectType o;
  o.m_dwKinds = eTank;
  o.m_dwAbilities = eLaser;
  p->AddUnit(other, o);
  EXPECT_EQ(p->m_dwKinds, static_cast<uint32_t>(eQueen));
  EXPECT_EQ(p->m_dwAbilities, 0u);
  // A dead member stamps the hit marker when it leaves, a living one not.
  m_World->m_nTick = 77;
  EXPECT_TRUE(p->RemoveUnit(other));
  EXPECT_EQ(p->m_nLastDamageTick, 0u);
  queen->m_nHP = 0;
  EXPECT_TRUE(p->RemoveUnit(queen));
  EXPECT_EQ(p->m_nLastDamageTick, 77u);
  EXPECT_FALSE(p->RemoveUnit(queen));
}

TEST_F(AIPlatoonTest, SizesAndFillPriorities) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  c->m_nTankPlatoonSize = 5;
  struct Case {
    uint32_t kinds, flags;
    int32_t members, wanted, priority;
  } cases[] = {
      {eTank, 0, 0, 5, 0},
      {eArtilery, 0, 3, 3, -10000},                      // full
      {eInfantry, 0, 1, 6, 0},                           // other combat kinds
      {eUseSpyEnemy | eUseOffense, 0, 0, 3, 0},
      {eCapturer, 0, 0, 7, 0},
      {eTank, eIsBuildFinished, 1, 1, -10000},           // full whatever its size
      {eTank | eHarvester, eIsBuildFinished, 0, 2, -6000},  // harvesters: the harvest manager's number
      {eTank, eIsLowBuildPriority, 0, 1, -10000},
      {eRangeEfectUnit, 0, 0, 1, 0},
      {eSupplier, 0, 0, 2, 0},
  };
  // The race can obtain harvesters and has none: the harvest manager wants 2.
  c->m_dwKinds |= eHarvester;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kinds);
    CAIPlatoon* p = c->BuildPlatoon(k.kinds, 0, false);
    p->m_dwFlags = k.flags;
    for (int32_t i = 0; i < k.members; ++i) {
      CAIObjectType t;
      p->AddUnit(Unit(nullptr, 3 + i, 3), t);
    }
    EXPECT_EQ(p->WantedSize(), k.wanted);
    EXPECT_EQ(p->FillPriority(), k.priority);
    EXPECT_EQ(p->IsFull(), k.members >= k.wanted || (k.flags & eIsBuildFinished));
  }
  // Default targets: the wanted size stays within 1..5/2 times the default.
  CAIPlatoon* anti = c->BuildPlatoon(eTank, 0, false);
  anti->m_dwFlags = eHasDefaultTargets;
  CTestUnit* enemy = Unit(nullptr, 20, 20);
  anti->AddTarget(enemy, 1, 1, 1, false);
  EXPECT_EQ(anti->WantedSize(), 5);
  anti->AddTarget(enemy, 100000, 1, 1, false);
  EXPECT_EQ(anti->WantedSize(), 12);
  // Adding a record clears the useless mark; reserve records are found only
  // when asked.
  anti->m_dwFlags |= eIsAttackUseless;
  CTestUnit* other = Unit(nullptr, 22, 22, 0x1025);
  anti->AddTarget(other, 1, 1, 1, true);
  EXPECT_FALSE(anti->m_dwFlags & eIsAttackUseless);
  EXPECT_EQ(anti->FindTarget(other, false), nullptr);
  EXPECT_NE(anti->FindTarget(other, true), nullptr);
}

TEST_F(AIPlatoonTest, PlatoonsWaitForFactoriesAndFillInTurn) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  c->m_dwKinds = eTank;
  // No production hall: one order for a factory, and no second one.
  EXPECT_EQ(c->BuildPlatoon(eTank, 0, true), nullptr);
  EXPECT_EQ(c->BuildPlatoon(eTank, 0, true), nullptr);
  EXPECT_EQ(ai->CountOrders(eCommandPlayerBuildBuilding, AI_UNITS_FACTORY, 0, 3), 1);
  // Kinds the player cannot have give nothing at all.
  EXPECT_EQ(c->BuildPlatoon(ePlane, 0, true), nullptr);
  EXPECT_EQ(ai->CountOrders(eCommandPlayerBuildBuilding, 0, 0, 0), 1);
  // Without checks a platoon is made; a second of the same kind waits for
  // the first to be full.
  CAIPlatoon* first = c->BuildPlatoon(eTank, 0, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetID(), 1);
  EXPECT_EQ(c->m_nNextPlatoonID, 2);
  first->m_dwFlags |= eIsBuildFinished;
  EXPECT_EQ(c->GetAIPlatoonByType(eTank, 0, 0, -1, false, false), first);
  EXPECT_EQ(c->GetAIPlatoonByType(eJeep, 0, 0, -1, true, false), nullptr);  // not available
}

TEST_F(AIPlatoonTest, ProductionIsLimitedByFreeCapacity) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  // Capacity comes from production halls; with none nothing is ordered.
  CAIPlatoon* a = c->BuildPlatoon(eTank | eUseOffense, 0, false);
  CAIPlatoon* b = c->BuildPlatoon(eTank | eUseOffense, 0, false);
  a->m_DefaultUnit = b->m_DefaultUnit = Id("Tank");
  c->StepUnitProduction();
  EXPECT_EQ(ai->CountProductionOrders(-1, 0, false), 0);
  // Free capacity 0 still lets one order through for the first platoon
  // that misses members, and none for the next of that factory type.
  int32_t freeCap[AI_BUILDING_TYPE_COUNT] = {}, total[AI_BUILDING_TYPE_COUNT] = {};
  total[AI_UNITS_FACTORY] = 1;
  c->StepUnitProduction(freeCap, total);
  EXPECT_EQ(ai->CountProductionOrders(a->GetID(), 0, false) + ai->CountProductionOrders(b->GetID(), 0, false), 1);
  EXPECT_EQ(freeCap[AI_UNITS_FACTORY], -1);
  const CAIOrder* o = ai->GetQueue().At(0);
  EXPECT_EQ(o->m_nType, eCommandAddObjectToProduction);
  EXPECT_EQ(o->m_ParamIDs[0], Id("Tank"));
  EXPECT_EQ(o->m_nPriority, 11);
  // With room for four, the first platoon's missing four are ordered and
  // the rest goes to the second; pending orders count as members.
  freeCap[AI_UNITS_FACTORY] = 6;
  c->StepUnitProduction(freeCap, total);
  EXPECT_EQ(ai->CountProductionOrders(-1, 0, false), 8);
}

TEST_F(AIPlatoonTest, LaserUnitsAreOrderedFromAnIdleSpecialWeaponBuilding) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  // A laser unit and a special-weapon building that makes it.
  SetValues("Ghost", {{0, 0x4002025}});
  SetValues("Tower", {{67, 10}, {72, 0x4000}});
  CAIPlatoon* p = c->BuildPlatoon(eLaserUnit, 0, false);
  p->m_DefaultUnit = Id("Ghost");
  int32_t freeCap[AI_BUILDING_TYPE_COUNT] = {}, total[AI_BUILDING_TYPE_COUNT] = {};
  total[AI_SPECIAL_WEAPON] = 1;
  freeCap[AI_SPECIAL_WEAPON] = 1;
  // Without the building's template nothing is ordered.
  c->StepUnitProduction(freeCap, total);
  EXPECT_EQ(ai->CountProductionOrders(-1, 0, false), 0);
  ai->m_pBase->SetBuildingTemplate(Id("Tower"), 1);
  // No idle building: no order, which would wait at the queue's head.
  freeCap[AI_SPECIAL_WEAPON] = 0;
  c->StepUnitProduction(freeCap, total);
  EXPECT_EQ(ai->CountProductionOrders(-1, 0, false), 0);
  // An idle one: one order 431 for the building's type and the unit.
  freeCap[AI_SPECIAL_WEAPON] = 1;
  c->StepUnitProduction(freeCap, total);
  ASSERT_EQ(ai->CountProductionOrders(p->GetID(), AI_SPECIAL_WEAPON, false), 1);
  const CAIOrder* o = ai->GetQueue().At(0);
  EXPECT_EQ(o->m_nType, eCommandBuildSpecialWeapon);
  EXPECT_EQ(o->m_ParamIDs[0], Id("Tower"));
  EXPECT_EQ(o->m_ParamIDs[1], Id("Ghost"));
  EXPECT_EQ(o->m_nPriority, 14);
  EXPECT_EQ(freeCap[AI_SPECIAL_WEAPON], 0);
}

TEST_F(AIPlatoonTest, PlatoonsTakeTheBestScoringAvailableChassis) {
  CAIPlayer* ai = AddComputer(0);
  const CAIPlatoonCommander* c = ai->m_pCommander;
  CGamePlayer* gp = ai->GetOwner()->m_pGamePlayer;
  // Tank: a land tank carrying parts (500 x 40 x 3 slots = 60000). Scout:
  // a land transporter (400 x 40 x 3 = 48000). Ghost: a hovering
  // transporter, lighter but flying (320 x 48 x 3 x 1.5 = 69120). Tank2
  // scores as Tank.
  SetValues("Tank", {{7, 500}, {47, 0}, {67, 0x3}, {68, 0x1}, {69, eTank}, {79, 40}, {80, 0}});
  SetValues("Tank2", {{7, 500}, {47, 0}, {67, 0x3}, {68, 0x1}, {69, eTank}, {79, 40}, {80, 0}});
  SetValues("Scout", {{7, 400}, {47, 0}, {67, 0x2}, {68, 0x1}, {69, eTransporter}, {79, 40}, {80, 0}});
  SetValues("Ghost", {{7, 320}, {47, 0}, {67, 0x2}, {68, 0x2}, {69, eTransporter}, {79, 40}, {80, 48}});
  struct Case {
    const char* what;
    std::vector<const char*> available, weapons;
    uint32_t kinds;
    const char* want;  // null: none
  };
  const Case cases[] = {
      {"a better chassis not yet available is not taken", {"Scout"}, {}, eTransporter, "Scout"},
      {"the hovering transporter outscores the heavier one", {"Scout", "Ghost"}, {}, eTransporter, "Ghost"},
      {"a flier is no fit for a land platoon", {"Scout", "Ghost"}, {}, eTransporter | eUnitLand, "Scout"},
      {"equal scores: the first in the list", {"Tank", "Tank2"}, {"Gun"}, eTank | eUseOffense, "Tank"},
      {"no chassis of the kind", {"Tank", "Scout"}, {"Gun"}, eHacker, nullptr},
      {"a fighter with slots needs a weapon that fits", {"Tank"}, {}, eTank | eUseOffense, nullptr},
      {"a transporter needs no weapon", {"Tank", "Scout"}, {}, eTransporter, "Scout"},
  };
  for (const Case& k : cases) {
    gp->m_AvailableUnits.Clear();
    for (const char* n : k.available) gp->m_AvailableUnits.Insert(Id(n));
    gp->m_PartTypes.Clear();
    for (const char* n : k.weapons) gp->m_PartTypes.Insert(Id(n));
    int32_t design = 7;
    const ParamID got = ai->m_pResearch->SearchBestUnit(k.kinds, 0, &design);
    EXPECT_EQ(got, k.want ? Id(k.want) : 0u) << k.what;
    EXPECT_EQ(design, -1) << k.what;
    EXPECT_EQ(c->SearchBestUnit(k.kinds, 0), got) << k.what;
  }
}

TEST_F(AIPlatoonTest, OrdersGoToEveryMemberAndListsAreWalked) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CAIPlatoon* p = c->BuildPlatoon(eTank | eUseSpyEnemy, 0, false);
  CTestUnit* a = Unit(nullptr, 10, 10);
  CTestUnit* b = Unit(nullptr, 11, 10);
  CAIObjectType t;
  p->AddUnit(a, t);
  p->AddUnit(b, t);
  p->OrderSelf(eCommandMove, 0, 20, 21, nullptr);
  EXPECT_EQ(a->taken, (std::vector<uint16_t>{eCommandMove}));
  EXPECT_EQ(b->taken, (std::vector<uint16_t>{eCommandMove}));
  ASSERT_NE(p->m_pCommand, nullptr);
  EXPECT_EQ(p->m_pCommand->m_nValues[0], 20 * 256 + 128);
  // Nobody moves (test units): the next step finishes the command.
  p->FinishCommandWhenDone();
  EXPECT_EQ(p->m_pCommand, nullptr);
  // A base patrol records the four corners and the way back, then walks
  // them one by one.
  a->taken.clear();
  p->PatrolBase();
  EXPECT_EQ(p->m_nState, eStatePatrolBase);
  EXPECT_EQ(p->m_Commands.GetSize(), 5);
  p->StartNextCommand();
  EXPECT_EQ(a->taken, (std::vector<uint16_t>{eCommandMoveAttack}));
  for (int32_t i = 0; i < 4; ++i) {
    p->FinishCommandWhenDone();
    p->StartNextCommand();
  }
  EXPECT_EQ(a->taken.size(), 5u);
  // The last leg goes back to where the leader stood.
  ASSERT_NE(p->m_pCommand, nullptr);
  EXPECT_EQ(p->m_pCommand->m_nValues[0] >> 8, 10);
  // Stopping empties the list.
  p->StopAll();
  EXPECT_EQ(p->m_Commands.GetSize(), 0);
}

TEST_F(AIPlatoonTest, PatrolsStartAfterTheirDelays) {
  CAIPlayer* ai = AddComputer(0);
  AddPlayer(1, 1, 1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CAIPlatoon* empty = c->BuildPlatoon(eUseSpyEnemy | eUseOffense, 0, false);
  (void)empty;
  for (m_World->m_nTick = 0; m_World->m_nTick < 40 * 30; m_World->m_nTick += 30) {
    c->StepPatrolBase();
    c->StepPatrolWorld();
  }
  // A scout platoon without members is never sent.
  EXPECT_EQ(GetAIArmyActivity().nBasePatrols + GetAIArmyActivity().nWorldPatrols, 0);
  m_World->m_nTick = 0;
  c->Reset();
  CAIPlatoon* scouts = c->BuildPlatoon(eUseSpyEnemy | eUseOffense, 0, false);
  CAIObjectType t;
  scouts->AddUnit(Unit(nullptr, 8, 8), t);
  std::vector<int32_t> baseAt, worldAt;
  for (m_World->m_nTick = 0; m_World->m_nTick <= 40 * 30; m_World->m_nTick += 30) {
    const int32_t before[2] = {GetAIArmyActivity().nBasePatrols, GetAIArmyActivity().nWorldPatrols};
    c->StepPatrolBase();
    scouts->SetState(eStateFree);
    c->StepPatrolWorld();
    scouts->SetState(eStateFree);
    if (GetAIArmyActivity().nBasePatrols > before[0]) baseAt.push_back(m_World->m_nTick / 30);
    if (GetAIArmyActivity().nWorldPatrols > before[1]) worldAt.push_back(m_World->m_nTick / 30);
  }
  EXPECT_EQ(baseAt, (std::vector<int32_t>{10}));
  EXPECT_EQ(worldAt, (std::vector<int32_t>{30}));
  // Without the master option nothing patrols.
  ai->SetEnabled(false);
  m_World->m_nTick = 100000;
  c->StepPatrolBase();
  EXPECT_EQ(GetAIArmyActivity().nBasePatrols, 1);
}

TEST_F(AIPlatoonTest, PointsMoveTowardTargets) {
  struct Case {
    int32_t tx, ty, x, y, n, ex, ey;
  } cases[] = {{10, 0, 0, 0, 4, 4, 0}, {0, 0, 10, 10, 5, 7, 7}, {3, 3, 3, 3, 5, 3, 3}, {0, 20, 0, 0, -2, 0, -2}};
  for (const Case& k : cases) {
    int32_t x = k.x, y = k.y;
    CAIPlatoon::MovePointToward(k.tx, k.ty, &x, &y, k.n);
    EXPECT_EQ(x, k.ex);
    EXPECT_EQ(y, k.ey);
  }
  EXPECT_STREQ(CAIPlatoon::StateName(8), "eStateDefence");
  EXPECT_EQ(CAIPlatoon::StateName(9), nullptr);
  EXPECT_STREQ(CAIPlatoon::FlagText(eIsBuildFinished | eIsUpgraded), "eIsBuildFinished eIsUpgraded ");
}

TEST_F(AIPlatoonTest, SavedFormKeepsTheHashAndFillsOldDefaults) {
  RegisterObjectModelClasses();
  // Without an owner the stream holds the commander alone.
  CAIPlatoonCommander commander;
  CAIPlatoonCommander* c = &commander;
  c->m_nAttackDelay = 90;
  c->m_nTankPlatoonSize = 9;
  c->m_nQueenPlatoonMaxSize = 12;
  CAIPlatoon* p = new CAIPlatoon(nullptr, eTank | eUseOffense, eAntiLandUnits, 4);
  c->InsertSorted(p);
  p->Release();
  p->m_dwFlags = eHasDefaultTargets;
  p->m_DefaultUnit = Id("Tank");
  p->SetState(eStateAttackCover);
  CAIOrder* o = CAIOrder::Create(eCommandTransformUnit, 12);
  p->SetCommand(o, 0, 0, 0);
  o->Release();
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(c);
    out->Close();
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  {
    objtest::Block in;
    in.Assign(bytes);
    auto reader = objtest::Reader(in, kVersion28);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    ASSERT_EQ(reader->m_State, STREAM_OK);
    auto* loaded = dynamic_cast<CAIPlatoonCommander*>(back.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(HashOf(*loaded), HashOf(*c));
    ASSERT_EQ(loaded->m_arrPlatoons.size(), 1u);
    EXPECT_EQ(loaded->m_arrPlatoons[0]->m_arrPlatoonCommands.size(), 1u);
    reader->Close();
  }
  // Before 2.1 the stream ends after the under-attack mark and one dropped
  // word: the delays and sizes take their defaults.
  {
    objtest::Block old;
    auto out = objtest::Writer(old);
    out->WriteU32(eTank);
    out->WriteU32(0);
    out->WriteObjectRef(nullptr);
    out->WriteU32(0);
    out->WriteU32(0);
    for (int32_t v : {1, 2, 3, 1, 99}) out->WriteU32(static_cast<uint32_t>(v));
    out->Close();
    CAIPlatoonCommander loaded;
    auto reader = objtest::Reader(old, kVersion20);
    loaded.Load(reader.get());
    EXPECT_EQ(reader->m_State, STREAM_OK);
    EXPECT_EQ(loaded.m_nNextPlatoonID, 3);
    EXPECT_EQ(loaded.m_nAttackDelay, 60);
    EXPECT_EQ(loaded.m_nLastAttackTime, 20);
    EXPECT_EQ(loaded.m_nArtilleryPlatoonSize, 3);
    EXPECT_EQ(loaded.m_nTankPlatoonSize, 4);
    EXPECT_EQ(loaded.m_nCombatPlatoonSize, 6);
    EXPECT_EQ(loaded.m_nCapturePlatoonSize, 7);
    EXPECT_EQ(loaded.m_nQueenPlatoonMaxSize, 20);
    reader->Close();
  }
  // Damaged input: every cut, and counts past what the stream holds, are
  // refused.
  for (size_t length = 0; length + 1 < bytes.size(); ++length) {
    objtest::Block in;
    in.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    auto reader = objtest::Reader(in, kVersion28);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    EXPECT_TRUE(!back || reader->m_State != STREAM_OK) << length;
    reader->Close();
  }
  for (uint32_t count : {5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    objtest::Block bad;
    auto out = objtest::Writer(bad);
    out->WriteU32(0);
    out->WriteU32(0);
    out->WriteObjectRef(nullptr);
    out->WriteU32(count);
    out->WriteU32(0);
    out->Close();
    CAIPlatoonCommander loaded;
    auto reader = objtest::Reader(bad, kVersion28);
    loaded.Load(reader.get());
    EXPECT_NE(reader->m_State, STREAM_OK) << count;
    EXPECT_TRUE(loaded.m_arrPlatoons.empty());
    reader->Close();
  }
}

TEST_F(AIPlatoonTest, WorldPatrolOnSmallMapsOnlyGoesHome) {
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eUseSpyEnemy | eUnitAir, 0, false);
  CAIObjectType t;
  p->AddUnit(Unit(nullptr, 12, 12), t);
  // A game rectangle of 34 cells or less has no room for random points.
  m_World->SetGameRect(CRect32{0, 0, 34, 60});
  p->PatrolWorld();
  EXPECT_EQ(p->m_nState, eStatePatrolWorld);
  EXPECT_EQ(p->m_Commands.GetSize(), 1);
  // A larger one gets three random points (air platoons take any), then home.
  p->StopAll();
  m_World->SetGameRect(CRect32{0, 0, 64, 64});
  p->PatrolWorld();
  ASSERT_EQ(p->m_Commands.GetSize(), 4);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t x = p->m_Commands[i]->m_nValues[0] >> 8, y = p->m_Commands[i]->m_nValues[1] >> 8;
    EXPECT_TRUE(x >= 17 && x < 47 && y >= 17 && y < 47) << x << "," << y;
  }
}

// An armed unit of a light kind (0x5E) founds the scout platoon when there
// is none; the next armed unit founds an offence and defence platoon unless
// one wants it. A unit that carries a platoon number when it joins its
// player (a hall's unit made for that platoon) goes to that platoon.
TEST_F(AIPlatoonTest, ALightArmedUnitFoundsTheScoutsAndAProducedUnitJoinsItsPlatoon) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CAIPlatoonCommander* c = ai->m_pCommander;
  SetValues("Tank", {{69, eJeep}, {68, 1}});
  auto armed = [&](int32_t cx, uint32_t platoon) {
    CTestUnit* u = Unit(nullptr, cx, 10);
    u->m_nParamID = Id("Tank");
    u->m_pRecord = GetParamRecord(u->m_nParamID);
    auto* cannon = new CCannon();
    cannon->m_nParamID = Id("Tank");
    u->m_Parts.Add(cannon);
    cannon->Release();
    u->m_nPlatoonValue = platoon;
    ai->GetOwner()->AddObject(u);
    return u;
  };
  CTestUnit* first = armed(10, 0);
  CAIPlatoon* scouts = c->FindPlatoonByID(static_cast<int32_t>(first->m_nPlatoonValue));
  ASSERT_NE(scouts, nullptr);
  EXPECT_EQ(scouts->m_dwKinds & (eUseSpyEnemy | eUseOffense), static_cast<uint32_t>(eUseSpyEnemy | eUseOffense));
  CAIPlatoon* other = c->BuildPlatoon(eJeep | eUseOffense | eUseDefense, 0, false);
  ASSERT_NE(other, nullptr);
  // Made for the other platoon, it joins it though the scouts want units.
  CTestUnit* made = armed(12, static_cast<uint32_t>(other->GetID()));
  EXPECT_EQ(static_cast<int32_t>(made->m_nPlatoonValue), other->GetID());
  EXPECT_EQ(other->MemberCount(), 1);
  EXPECT_EQ(scouts->MemberCount(), 1);
}

// A laser platoon's run: one recorded order 58 from the target's cell to a
// point beyond it, on the first side (straight ways before diagonal ones)
// where the cell 4 cells off is taken, at the laser's range (value 99; 0.7
// of it diagonally), or the target's cell when no side is taken. A leader
// that is no laser unit makes no run.
TEST_F(AIPlatoonTest, LaserRunsPassTheTargetOnTheFirstTakenSide) {
  CAIPlayer* ai = AddComputer(0);
  SetValues("Tank", {{99, 20}});
  CTestUnit* target = Unit(nullptr, 30, 30);
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> taken;  // offsets from the target
    int32_t ex, ey;
  } cases[] = {
      {"no side taken", {}, 30, 30},
      {"east", {{4, 0}}, 50, 30},
      {"west before south", {{0, 4}, {-4, 0}}, 10, 30},
      {"the last diagonal only", {{-4, -4}}, 16, 16},
      {"a taken cell 3 off counts for nothing", {{3, 0}}, 30, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (auto [dx, dy] : k.taken) *m_World->OccupancyAt(30 + dx, 30 + dy) |= 0x1;
    CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eLaserUnit, 0, false);
    CTestUnit* laser = Unit(nullptr, 10, 50, 0x4002025);
    laser->m_nParamID = Id("Tank");
    laser->m_pRecord = GetParamRecord(laser->m_nParamID);
    p->AddUnit(laser, CAIObjectType());
    p->LaserAttack(target);
    EXPECT_EQ(p->m_nState, eStateAttackEnemy);
    const CCommand* run = nullptr;
    for (int32_t i = 0; i < p->m_Commands.GetSize(); ++i)
      if (p->m_Commands[i]->m_nType == eCommandLaserAttack) run = p->m_Commands[i];
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->m_nValues[0], 30 * 256);
    EXPECT_EQ(run->m_nValues[1], 30 * 256);
    EXPECT_EQ(run->m_nValues[2], k.ex * 256);
    EXPECT_EQ(run->m_nValues[3], k.ey * 256);
    p->StartNextCommand();
    EXPECT_EQ(laser->taken, (std::vector<uint16_t>{eCommandLaserAttack}));
    for (auto [dx, dy] : k.taken) *m_World->OccupancyAt(30 + dx, 30 + dy) &= ~0x1;
  }
  CAIPlatoon* tanks = ai->m_pCommander->BuildPlatoon(eTank, 0, false);
  tanks->AddUnit(Unit(nullptr, 12, 50), CAIObjectType());
  tanks->LaserAttack(target);
  EXPECT_EQ(tanks->m_nState, eStateFree);
  EXPECT_EQ(tanks->m_Commands.GetSize(), 0);
  EXPECT_EQ(GetAIArmyActivity().nLaserAttacks, 5);
}

// Planes without a target of their own attack the target of the first
// combat platoon fighting something they can hit and the player sees; a
// ground target needs a weapon that hits the ground.
TEST_F(AIPlatoonTest, PlanesCoverThePlatoonFightingWhatTheyCanHit) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CTestUnit* foe = Unit(enemy, 40, 40);
  foe->m_nSeenBy = 0xFFFF;
  CAIPlatoon* tanks = c->BuildPlatoon(eTank, 0, false);
  tanks->AddUnit(Unit(ai->GetOwner(), 35, 40), CAIObjectType());
  tanks->AttackEnemy(foe);
  CAIPlatoon* planes = c->BuildPlatoon(ePlane, 0, false);
  CTestUnit* jet = Unit(ai->GetOwner(), 5, 5, 0x1002025);
  planes->AddUnit(jet, CAIObjectType());
  // Without a weapon for the ground the planes stay out of it.
  planes->StepAirCover();
  EXPECT_TRUE(jet->taken.empty());
  SetValues("Gun", {{17, 1}});
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  jet->m_Parts.Add(cannon);
  cannon->Release();
  planes->StepAirCover();
  EXPECT_EQ(jet->taken, (std::vector<uint16_t>{eCommandAttack}));
  EXPECT_EQ(planes->m_pAttackTarget, foe);
  EXPECT_EQ(GetAIArmyActivity().nAirCover, 1);
  // With a target of their own they give no second order.
  planes->StepAirCover();
  EXPECT_EQ(GetAIArmyActivity().nAirCover, 1);
}

// A combat platoon far from home beside a known resource source, with the
// player holding more than 3 buildings and a tower template, orders a tower
// there; near home, without a source within 5 cells, with an own building
// of the tower's type within 15 cells or with 3 buildings only it does not.
TEST_F(AIPlatoonTest, APlatoonFarFromHomeClaimsAResourceSpotWithATower) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* me = ai->GetOwner();
  SetValues("Hall", {{47, static_cast<int32_t>(Id("Gun"))}, {67, 0}});
  ai->m_pBase->SetBuildingTemplate(Id("Hall"), 1);
  ASSERT_NE(ai->m_pBase->GetPlace(AI_DEFENCE_TOWER), nullptr);
  // The test world's start of player 0 lies by the map's corner.
  const int32_t fx = 40, fy = 20;
  ASSERT_GT(ai->GetDistanceToPlayerStart(0, fx, fy), 25);
  ASSERT_LE(ai->GetDistanceToPlayerStart(0, 5, 3), 25);
  for (int32_t i = 0; i < 3; ++i) Unit(me, 2 + i, 2, 0x1025);
  ASSERT_EQ(me->m_arrBuildings.size(), 3u);
  struct Case {
    const char* what;
    int32_t px, py;     // the platoon's leader
    int32_t srcDx;      // the source, this far east of the leader
    bool fourth;        // a fourth building
    bool claims;
  } cases[] = {
      {"three buildings only", fx, fy, 2, false, false},
      {"far from home beside a source", fx, fy, 2, true, true},
      {"the source 5 cells away", fx, fy, 5, true, false},
      {"near home", 5, 3, 2, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.fourth && me->m_arrBuildings.size() == 3) Unit(me, 5, 2, 0x1025);
    ai->m_pHarvest->m_arrSources.clear();
    CResourceSourceLink source;
    source.m_nValues[0] = 1;
    source.m_Position.x = static_cast<uint16_t>((k.px + k.srcDx) * 256);
    source.m_Position.y = static_cast<uint16_t>(k.py * 256);
    ai->m_pHarvest->m_arrSources.push_back(source);
    CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eTank, 0, false);
    CTestUnit* u = Unit(nullptr, k.px, k.py);
    p->AddUnit(u, CAIObjectType());
    const int32_t before = ai->CountOrders(eCommandPlayerBuildBuilding, AI_DEFENCE_TOWER, 0, 0);
    p->StepTakeOverResources();
    EXPECT_EQ(ai->CountOrders(eCommandPlayerBuildBuilding, AI_DEFENCE_TOWER, 0, 0), before + (k.claims ? 1 : 0));
    p->RemoveUnit(u);
  }
  EXPECT_EQ(GetAIArmyActivity().nTakeOvers, 1);
}

// --- base defence and script links ---------------------------------------------------------

namespace ai_defence_test {

class AIDefenceTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    InstallWeapons();
    SetValues("Gun", {{17, 1}, {24, 10}});
    GetAIArmyActivity() = CAIArmyActivity();
  }
  // A live unit of the player at the cell, armed when asked.
  CUnit* Tank(CPlayer* owner, int32_t cx, int32_t cy, bool armed = true) {
    auto* u = new CUnit();
    u->SetTemplate(Id("Tank"));
    u->m_Visual.pModel = &worldtest::PointModel();
    u->SetOwner(owner);
    u->m_nFlags |= OBJ_LIVE;
    u->m_nHP = 100;
    CPosition pos;
    pos.x = static_cast<uint16_t>(cx * 256 + 128);
    pos.y = static_cast<uint16_t>(cy * 256 + 128);
    u->CreatePosition(m_World.get(), pos, CDirection(), 0, 0, 0);
    owner->AddObject(u);
    m_Objects.push_back(u);
    if (armed) {
      auto* cannon = new CCannon();
      cannon->SetTemplate(Id("Gun"));
      u->m_Parts.Add(cannon);
      cannon->Release();
    }
    return u;
  }
  // A production order queued for the platoon.
  static void Produce(CAIPlayer* ai, const CAIPlatoon* p) {
    CAIOrder* o = CAIOrder::Create(eCommandAddObjectToProduction, 5);
    o->m_nValues[3] = static_cast<uint16_t>(p->GetID());
    ai->AddAIOrder(o);
    o->Release();
  }
  static int32_t Orders(CAIPlayer* ai, const CAIPlatoon* p) {
    int32_t n = 0;
    for (int32_t i = 0; i < ai->GetQueue().Size(); ++i) n += ai->GetQueue().At(i)->m_nValues[3] == p->GetID();
    return n;
  }
};

}  // namespace ai_defence_test

using ai_defence_test::AIDefenceTest;

// A raider (an armed enemy unit with a script link) by the base sets the
// mark; the production of the platoons without eUseDefense is cancelled once,
// when the mark goes on, and the attacks wait while it stands. A queen race
// keeps its production; an attacker without a link, or none, clears the mark.
TEST_F(AIDefenceTest, ALinkedRaiderMarksTheBaseAndStopsTheProductionOfNonDefenders) {
  struct Case {
    const char* name;
    int32_t raceFlags;
    bool linked;
    bool marked;
    bool offenceKept;
  };
  const Case cases[] = {
      {"linked raider", 0, true, true, false},
      {"queen race", 0x8, true, true, true},
      {"raider without a link", 0, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    SetValues("Alpha", {{5, k.raceFlags}});
    CAIPlayer* ai = AddComputer(0);
    CPlayer* me = ai->GetOwner();
    CPlayer* enemy = AddPlayer(1);
    me->m_pGamePlayer->MakeEnemy(1u << 1);
    CAIPlatoonCommander* c = ai->m_pCommander;
    int32_t bx = 0, by = 0;
    ai->GetBasePosition(&bx, &by);
    CAIPlatoon* offence = c->BuildPlatoon(eTank, eUseOffense, false);
    CAIPlatoon* defence = c->BuildPlatoon(eTank, eUseDefense, false);
    ASSERT_NE(offence, nullptr);
    ASSERT_NE(defence, nullptr);
    Produce(ai, offence);
    Produce(ai, defence);
    CUnit* raider = Tank(enemy, bx + 3, by);
    CUnit* prey = Tank(me, bx, by, false);
    if (k.linked) raider->SetScriptLink(prey);
    ASSERT_EQ(c->FindBaseAttacker(), raider);
    c->StepDefence();
    EXPECT_EQ(c->m_bBaseUnderAttack != 0, k.marked);
    EXPECT_EQ(Orders(ai, offence), k.offenceKept ? 1 : 0);
    EXPECT_EQ(Orders(ai, defence), 1);
    // Orders given while the mark stands stay: only its coming on cancels.
    Produce(ai, offence);
    c->StepDefence();
    EXPECT_EQ(Orders(ai, offence), k.offenceKept ? 2 : 1);
    // Dropping the link, or the raider leaving, clears it.
    raider->SetScriptLink(nullptr);
    c->StepDefence();
    EXPECT_EQ(c->m_bBaseUnderAttack, 0);
    raider->SetScriptLink(prey);
    c->StepDefence();
    EXPECT_NE(c->m_bBaseUnderAttack, 0);
    raider->RemoveFromGrid();
    c->StepDefence();
    EXPECT_EQ(c->m_bBaseUnderAttack, 0);
  }
}

// Without an attack target, a combat platoon takes its first member's linked
// target (held, so it stays the platoon's target); a later member's link or
// a link to nothing gives none. Attacking, it leaves the firing to members
// that carry a link.
TEST_F(AIDefenceTest, APlatoonTakesItsFirstMembersLinkedTarget) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* me = ai->GetOwner();
  CPlayer* enemy = AddPlayer(1);
  me->m_pGamePlayer->MakeEnemy(1u << 1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CAIPlatoon* p = c->BuildPlatoon(eTank, eUseOffense, false);
  ASSERT_NE(p, nullptr);
  CUnit* first = Tank(me, 10, 10);
  CUnit* second = Tank(me, 11, 10);
  p->AddUnit(first, CAIObjectType());
  p->AddUnit(second, CAIObjectType());
  ASSERT_EQ(p->MemberCount(), 2);
  CUnit* foe = Tank(enemy, 40, 40);
  EXPECT_EQ(p->CurrentAttackTarget(), nullptr);
  EXPECT_FALSE(p->AnyMemberHasScriptTarget());
  second->SetScriptLink(foe);
  EXPECT_TRUE(p->AnyMemberHasScriptTarget());
  EXPECT_EQ(p->CurrentAttackTarget(), nullptr);
  first->SetScriptLink(foe);
  EXPECT_EQ(p->CurrentAttackTarget(), foe);
  EXPECT_EQ(p->m_pAttackTarget, foe);
  // The target stays once the link is gone.
  first->SetScriptLink(nullptr);
  second->SetScriptLink(nullptr);
  EXPECT_EQ(p->CurrentAttackTarget(), foe);
}

// In reach of a seen target, a platoon orders the attack itself only while
// no member carries a link and the base is not raided; a raided base whose
// own building outranges the target holds the platoon back (here with no
// defence to fall back to, it stays where it is).
TEST_F(AIDefenceTest, APlatoonLeavesTheFightToLinkedMembersAndHoldsForARaid) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* me = ai->GetOwner();
  CPlayer* enemy = AddPlayer(1);
  me->m_pGamePlayer->MakeEnemy(1u << 1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  CAIPlatoon* p = c->BuildPlatoon(eTank, eUseOffense, false);
  ASSERT_NE(p, nullptr);
  SetValues("Gun", {{17, 1}, {24, 10}, {28, 0}, {29, 8}});
  SetValues("Gun2", {{17, 1}, {24, 10}, {28, 0}, {29, 12}});
  CUnit* tank = Tank(me, 20, 20);
  tank->m_nSight = 10;
  p->AddUnit(tank, CAIObjectType());
  CUnit* foe = Tank(enemy, 22, 20);
  foe->m_nSeenBy = 0xFFFF;
  p->AddTarget(foe, 10, 0, true, false);
  CTestUnit* tower = AddUnit(me, 18, 20, CLASS_BUILDING);
  tower->m_nHP = 100;
  auto* cannon = new CCannon();
  cannon->SetTemplate(Id("Gun2"));
  tower->m_Parts.Add(cannon);
  cannon->Release();
  struct Case {
    const char* name;
    bool linked, raided, attacks;
  };
  // The plain case last: its attack order stays the platoon's command.
  const Case cases[] = {{"linked", true, false, false}, {"raided", false, true, false}, {"plain", false, false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tank->SetScriptLink(k.linked ? foe : nullptr);
    c->m_bBaseUnderAttack = k.raided;
    p->AttackEnemy(foe);
    GetAIPlatoonCommandLog().entries.clear();
    p->StepAttack();
    bool ordered = false, attacking = false;
    for (const CAIPlatoonCommandEntry& e : GetAIPlatoonCommandLog().entries) {
      ordered = ordered || e.nPlatoon == p->GetID();
      attacking = attacking || (e.nPlatoon == p->GetID() && e.nCommand == eCommandAttack);
    }
    for (int32_t i = 0; i < p->m_Commands.GetSize(); ++i)
      attacking = attacking || p->m_Commands[i]->m_nType == eCommandAttack;
    EXPECT_EQ(attacking, k.attacks);
    if (k.raided) {
      EXPECT_FALSE(ordered);
    }
    EXPECT_EQ(p->m_nState, eStateAttackEnemy);
  }
}

// An idle supplier of a supply platoon drives to the object its player
// names for supply (the nearest one waiting), stopping its supply range
// less three cells short of it; without the option or with nothing
// waiting it stays.
TEST_F(AIPlatoonTest, AnIdleSupplierDrivesToTheObjectWaitingForSupply) {
  struct Supplier : CTestUnit {
    Supplier() : CTestUnit(0x802025) {}
    int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override {
      x = order->m_nValues[0] / 256, y = order->m_nValues[1] / 256;
      return CTestUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
    }
    int32_t x = -1, y = -1;
  };
  CAIPlayer* ai = AddComputer(0);
  CPlayer* player = m_World->m_arrPlayers[0];
  SetValues("Tank", {{99, 8}});
  for (int32_t y = 0; y < 64; ++y)  // open ground
    for (int32_t x = 0; x < 64; ++x) m_World->m_arrTerrainBits.At(x, y) = 0;
  auto* s = new Supplier();
  s->m_nParamID = Id("Tank");
  s->m_pRecord = GetParamRecord(s->m_nParamID);
  s->m_nHP = 100;
  s->m_Visual.pModel = &worldtest::PointModel();
  CPosition at;
  at.x = 10 * 256 + 128, at.y = 10 * 256 + 128;
  s->CreatePosition(m_World.get(), at, CDirection(), 0, 0, 0);
  m_Objects.push_back(s);
  CAIPlatoon* platoon = ai->m_pCommander->BuildPlatoon(eSupplier, 0, false);
  platoon->AddUnit(s, CAIObjectType());
  CTestUnit* near = Unit(nullptr, 40, 10), *far = Unit(nullptr, 10, 60);
  ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlSupply);
  platoon->StepSupply();
  EXPECT_TRUE(s->taken.empty());
  ai->m_dwOptions |= eAIControlSupply;
  platoon->StepSupply();
  EXPECT_TRUE(s->taken.empty());  // nothing waits
  for (CActive* o : {far, near}) {
    o->AddRef();
    player->m_arrSupplyWaiting.push_back(o);
  }
  platoon->StepSupply();
  EXPECT_EQ(s->taken, (std::vector<uint16_t>{eCommandMove}));
  EXPECT_EQ(s->x, 35);
  EXPECT_EQ(s->y, 10);
  EXPECT_EQ(GetAIArmyActivity().nSupplyRuns, 1);
}

// A member can leave its platoon while it takes an order (the owner lets go
// of it): the walk still reaches every other member, and a platoon whose
// last member left stays whole until the walk is done.
TEST_F(AIPlatoonTest, MembersThatLeaveWhileTakingAnOrderLeaveTheWalkWhole) {
  struct Supplier : CTestUnit {
    Supplier() : CTestUnit(0x802025) {}
    int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override {
      const int32_t taken = CTestUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
      if (leaves) leaves->OnUnitRemoved(this);
      return taken;
    }
    CAIPlayer* leaves = nullptr;
  };
  CAIPlayer* ai = AddComputer(0);
  CPlayer* player = m_World->m_arrPlayers[0];
  SetValues("Tank", {{99, 8}});
  for (int32_t y = 0; y < 64; ++y)  // open ground
    for (int32_t x = 0; x < 64; ++x) m_World->m_arrTerrainBits.At(x, y) = 0;
  auto supplier = [&](int32_t cy) {
    auto* s = new Supplier();
    s->m_nParamID = Id("Tank");
    s->m_pRecord = GetParamRecord(s->m_nParamID);
    s->m_nHP = 100;
    s->m_Visual.pModel = &worldtest::PointModel();
    CPosition at;
    at.x = 10 * 256 + 128, at.y = static_cast<uint16_t>(cy * 256 + 128);
    s->CreatePosition(m_World.get(), at, CDirection(), 0, 0, 0);
    m_Objects.push_back(s);
    return s;
  };
  for (int32_t i = 0; i < 3; ++i) {
    CActive* o = Unit(nullptr, 40, 10 + 4 * i);
    o->AddRef();
    player->m_arrSupplyWaiting.push_back(o);
  }
  Supplier* first = supplier(10);
  Supplier* second = supplier(14);
  Supplier* third = supplier(18);
  CAIPlatoon* platoon = ai->m_pCommander->BuildPlatoon(eSupplier, 0, false);
  for (Supplier* s : {first, second, third}) platoon->AddUnit(s, CAIObjectType());
  first->leaves = ai;
  platoon->StepSupply();
  for (Supplier* s : {first, second, third}) EXPECT_EQ(s->taken, (std::vector<uint16_t>{eCommandMove}));
  EXPECT_EQ(platoon->m_arrMembers, (std::vector<CActive*>{second, third}));
  EXPECT_EQ(first->m_nPlatoonValue, 0u);
  // The last member leaves: the commander drops the platoon, which lives on
  // to the end of its own step.
  Supplier* last = supplier(22);
  CAIPlatoon* alone = ai->m_pCommander->BuildPlatoon(eSupplier, 0, false);
  const int32_t id = alone->GetID();
  alone->AddUnit(last, CAIObjectType());
  last->leaves = ai;
  alone->StepSupply();
  EXPECT_EQ(last->taken, (std::vector<uint16_t>{eCommandMove}));
  EXPECT_EQ(ai->m_pCommander->FindPlatoonByID(id), nullptr);
  EXPECT_EQ(GetAIArmyActivity().nSupplyRuns, 4);
}

// An idle robot of a repair platoon is sent to the nearest damaged object of
// its player on home ground only: not far from the start and not nearer an
// enemy's start than its own; a robot still on its way to a target that has
// left home ground is stopped.
TEST_F(AIPlatoonTest, RobotsRepairOnHomeGroundOnly) {
  struct Damaged : CTestUnit {
    Damaged() : CTestUnit(0x1025) {}
    int32_t GetMaxHP() override { return 100; }
  };
  struct Robot : CBuildRobot {
    int32_t SetCommand(CCommand* order, int32_t, int32_t, int32_t) override {
      taken.push_back(order->m_nType);
      if (m_pCommand) m_pCommand->Release();
      m_pCommand = nullptr;
      if (order->m_nType == eCommandRepair) {
        order->AddRef();
        m_pCommand = order;
      }
      return 1;
    }
    std::vector<uint16_t> taken;
  };
  CAIPlayer* ai = AddComputer(0);
  CAIPlayer* enemy = AddComputer(1);
  CPlayer* player = ai->GetOwner();
  player->m_pGamePlayer->m_dwEnemies |= 1u << 1;
  enemy->GetOwner()->m_pGamePlayer->m_dwEnemies |= 1u << 0;
  for (CAIPlayer* p : {ai, enemy}) p->GetOwner()->m_dwFlags |= PLAYER_IN_GAME;
  ASSERT_TRUE(player->IsEnemyPlayer(enemy->GetOwner()));
  ASSERT_TRUE(ai->IsActiveSlot(1));
  m_World->m_levelHeader.starts[0].x = 8, m_World->m_levelHeader.starts[0].y = 8;
  m_World->m_levelHeader.starts[1].x = 40, m_World->m_levelHeader.starts[1].y = 8;
  SetValues("Tank", {{99, 2}});
  auto* robot = new Robot();
  robot->m_nParamID = Id("Tank");
  robot->m_pRecord = GetParamRecord(robot->m_nParamID);
  robot->m_nHP = 100;
  robot->m_Visual.pModel = &worldtest::PointModel();
  robot->SetOwner(player);
  CPosition at;
  at.x = 8 * 256 + 128, at.y = 8 * 256 + 128;
  robot->CreatePosition(m_World.get(), at, CDirection(), 0, 0, 0);
  m_Objects.push_back(robot);
  ASSERT_TRUE(robot->CanRepairAtAll());
  CAIPlatoon* platoon = ai->m_pCommander->BuildPlatoon(eRepairer, 0, false);
  platoon->AddUnit(robot, CAIObjectType());
  auto place = [&](int32_t x, int32_t y) {
    auto* d = new Damaged();
    d->m_nHP = 50;
    d->m_Visual.pModel = &worldtest::PointModel();
    d->SetOwner(player);
    CPosition p;
    p.x = static_cast<uint16_t>(x * 256 + 128), p.y = static_cast<uint16_t>(y * 256 + 128);
    d->CreatePosition(m_World.get(), p, CDirection(), 0, 0, 0);
    player->AddObject(d);
    m_Objects.push_back(d);
    return d;
  };
  // Beyond the reach of the base (50 cells from the start), and nearer the
  // enemy's start than its own (18 cells against 14): left alone.
  Damaged* far = place(8, 58);
  Damaged* enemyGround = place(26, 8);
  ASSERT_TRUE(robot->CanRepair(far) && robot->CanRepair(enemyGround));
  platoon->StepRepair();
  EXPECT_TRUE(robot->taken.empty());
  // At home: repaired.
  Damaged* home = place(16, 8);
  platoon->StepRepair();
  ASSERT_EQ(robot->taken, (std::vector<uint16_t>{eCommandRepair}));
  ASSERT_NE(robot->m_pCommand, nullptr);
  EXPECT_EQ(robot->m_pCommand->m_pTarget, home);
  EXPECT_EQ(GetAIArmyActivity().nRepairs, 1);
  // Still on home ground: the order stands; moved off towards the enemy: the
  // robot is stopped, and the next step finds nothing left for it.
  platoon->StepRepair();
  EXPECT_EQ(robot->taken.size(), 1u);
  home->CreatePosition(m_World.get(), enemyGround->m_Pos, CDirection(), 0, 0, 0);
  platoon->StepRepair();
  EXPECT_EQ(robot->taken, (std::vector<uint16_t>{eCommandRepair, eCommandStop}));
  EXPECT_EQ(robot->m_pCommand, nullptr);
  platoon->StepRepair();
  EXPECT_EQ(robot->taken.size(), 2u);
}
