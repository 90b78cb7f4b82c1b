// What a player sees of buildings beyond their own model: the visual a
// weapon upgrade shows while it runs, the range circles of switched-on
// area equipment and the revealing points of sensor equipment.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/buildings/equipment_ranges.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "game/weapons/mounted_part.h"
#include "game/world/world_hash.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {
namespace {

// "Plain" takes parts in slot 1 and shows "Defence" while an upgrade runs;
// the visual's animation opens 0 -> 3 and folds on to 5 ("GateAnim").
TEST_F(BuildingsTest, AnUpgradeVisualOpensWhileTheUpgradeIsPaidAndFoldsAway) {
  LoadBuildingParameters({{"Plain", {{24, 1}, {26, 1}, {132, static_cast<int32_t>(Id("Defence"))}}},
                          {"Spread1", {{24, 1}, {26, 1}}},
                          {"Defence", {{4, static_cast<int32_t>(Id("GateAnim0"))}, {6, 1}, {7, 1}, {11, 30}}}});
  CPlayer* p = AddPlayer(1);
  for (int32_t& c : p->m_arrReserveCapacity) c = 10000;
  p->StoreResourceWithReserve(0, 100);
  CBuilding* b = Place("Plain", p, 20, 20);
  const int32_t partsBefore = b->m_Parts.GetSize();
  ASSERT_EQ(b->StartWeaponUpgrade(1, Id("Defence"), 0), 1);
  ASSERT_EQ(b->m_arrUpgradeJobs.GetCount(), 1);
  auto* visual = dynamic_cast<CGameObject*>(b->m_arrUpgradeJobs[0].m_Object.Get());
  ASSERT_NE(visual, nullptr);
  visual->AddRef();
  EXPECT_EQ(b->m_Parts.GetSize(), partsBefore + 1);
  EXPECT_EQ(visual->m_nAnimationValue, 0);
  EXPECT_EQ(b->m_arrUpgradeJobs[0].m_nValue, 0);
  // Opening: nothing is paid until the visual reaches its marker frame.
  Tick(3);
  EXPECT_EQ(visual->m_nAnimationValue, 3);
  EXPECT_EQ(b->m_arrUpgradeJobs[0].m_Cost.m_nPaid[0], 0);
  for (int32_t t = 0; t < 200 && b->m_arrUpgradeJobs.GetCount() && b->m_arrUpgradeJobs[0].m_nValue != 2; ++t) Tick(1);
  ASSERT_EQ(b->m_arrUpgradeJobs.GetCount(), 1);
  EXPECT_EQ(b->m_arrUpgradeJobs[0].m_nValue, 2);
  EXPECT_EQ(p->GetReserveTotal(0), 70);
  // Folding to the end frame, then the visual goes with the job.
  Tick(3);
  EXPECT_EQ(visual->m_nAnimationValue, 5);
  EXPECT_TRUE(b->m_arrUpgradeJobs.IsEmpty());
  EXPECT_LT(b->FindPart(visual), 0);
  visual->Release();
  // A cancelled job takes its visual away and refunds what was paid.
  ASSERT_EQ(b->StartWeaponUpgrade(1, Id("Defence"), 0), 1);
  visual = dynamic_cast<CGameObject*>(b->m_arrUpgradeJobs[0].m_Object.Get());
  ASSERT_NE(visual, nullptr);
  visual->AddRef();
  Tick(10);
  b->CancelWeaponUpgrade(1, 0);
  EXPECT_LT(b->FindPart(visual), 0);
  EXPECT_EQ(p->GetReserveTotal(0), 70);
  visual->Release();
  // Without value 132 the job is paid at once and shows nothing.
  CBuilding* plain = Place("Spread1", p, 30, 30);
  ASSERT_EQ(plain->StartWeaponUpgrade(1, Id("Defence"), 0), 1);
  EXPECT_EQ(plain->m_arrUpgradeJobs[0].m_nValue, 1);
  EXPECT_EQ(plain->m_arrUpgradeJobs[0].m_Object.Get(), nullptr);
}

// "Tank" takes "Defence" made area equipment of radius 4 cells in slot 0.
class EquipmentRangesTest : public BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    LoadBuildingParameters({{"Tank", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 100}, {17, 8}, {24, 1}, {25, 1}}},
                            {"Defence", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {6, 1}, {7, 1}, {17, 0x200}, {18, 4}}}});
  }
  CActive* Tank(CPlayer* owner, int32_t cx, int32_t cy, bool equipped) {
    CStoreable* made = CreateObjectForPlayer(Id("Tank"), owner, -1, 0);
    auto* unit = dynamic_cast<CActive*>(made);
    EXPECT_NE(unit, nullptr);
    if (!unit) return nullptr;
    m_Held.push_back(unit);
    unit->m_nHP = 100;
    if (equipped) {
      EXPECT_NE(unit->CreateMountedPart(Id("Defence"), 0), nullptr);
    }
    unit->CreatePosition(m_World.get(),
                         CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000},
                         CDirection{}, 0, 0, 0);
    if (!(std::find(owner->m_arrUnits.begin(), owner->m_arrUnits.end(), unit) != owner->m_arrUnits.end()))
      owner->AddObject(unit, 0);  // this fixture registers no units
    return unit;
  }
};

TEST_F(EquipmentRangesTest, CirclesOfSwitchedOnEquipmentOfThePlayerAndItsAllies) {
  CPlayer* own = AddPlayer(1);
  CPlayer* ally = AddPlayer(2);
  CPlayer* other = AddPlayer(3);
  own->m_pGamePlayer->m_dwAllyMask |= 1u << 2;
  CActive* a = Tank(own, 10, 10, true);
  Tank(own, 12, 10, false);
  CActive* off = Tank(own, 14, 10, true);
  Tank(ally, 20, 20, true);
  Tank(other, 30, 30, true);
  ASSERT_TRUE(a && off);
  auto* part = dynamic_cast<CAreaEquipment*>(off->m_Parts[off->FindActiveEquipment()]);
  ASSERT_NE(part, nullptr);
  part->m_nActive = 0;
  CRangeCircle c;
  ASSERT_TRUE(EquipmentRangeOf(a, &c));
  EXPECT_EQ(c, (CRangeCircle{10 * 256 + 128, 10 * 256 + 128, 4 * 256}));
  EXPECT_FALSE(EquipmentRangeOf(off, &c));
  // The player's own circles are appended; with allies the list starts
  // afresh and the allies' follow.
  std::vector<CRangeCircle> list{CRangeCircle{1, 2, 3}};
  CollectEquipmentRanges(own, &list, false);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].x, 10 * 256 + 128);
  CollectEquipmentRanges(own, &list, true);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].x, 10 * 256 + 128);
  for (const CRangeCircle& r : list) EXPECT_NE(r.x, 30 * 256 + 128);  // never an enemy's
  EXPECT_EQ(list.back().x, 20 * 256 + 128);  // the ally's last
  // A unit out of working order shows none.
  a->m_nFlags |= 0x4000;
  EXPECT_FALSE(EquipmentRangeOf(a, &c));
}

// "Aura" is made area equipment with the sensor bit and a radius of 5
// cells, "Field" the same without a radius; "Plain" takes parts in slot 1.
class RevealingPointsTest : public EquipmentRangesTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    const int32_t equipment = static_cast<int32_t>(CLASS_EQUIPMENT29);
    LoadBuildingParameters({{"Tank", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 100}, {17, 8}, {24, 1}, {25, 1}}},
                            {"Plain", {{24, 1}, {26, 1}}},
                            {"Defence", {{0, equipment}, {6, 1}, {7, 1}, {17, 0x200}, {18, 4}}},
                            {"Aura", {{0, equipment}, {6, 1}, {7, 1}, {17, 0x4}, {18, 5}}},
                            {"Field", {{0, equipment}, {6, 1}, {7, 1}, {17, 0x4}, {18, 0}}}});
  }
  CActive* Fitted(CPlayer* owner, int32_t cx, int32_t cy, const char* part) {
    CActive* unit = Tank(owner, cx, cy, false);
    if (unit) EXPECT_NE(unit->CreateMountedPart(Id(part), 0), nullptr);
    return unit;
  }
};

TEST_F(RevealingPointsTest, ThePlayersWorkingSensorsOnTheMapGiveTheirPlacesUnitsFirst) {
  CPlayer* own = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  CBuilding* tower = Place("Plain", own, 30, 30);
  ASSERT_NE(tower, nullptr);
  ASSERT_NE(tower->CreateMountedPart(Id("Aura"), 1), nullptr);
  CActive* sensor = Fitted(own, 10, 10, "Aura");
  Fitted(own, 12, 10, "Defence");  // other equipment reveals nothing
  Fitted(own, 14, 10, "Field");    // nor a sensor without a radius
  CActive* off = Fitted(own, 16, 10, "Aura");
  CActive* broken = Fitted(own, 18, 10, "Aura");
  CActive* gone = Fitted(own, 20, 10, "Aura");
  Fitted(other, 40, 40, "Aura");
  ASSERT_TRUE(sensor && off && broken && gone);
  dynamic_cast<CAreaEquipment*>(off->m_Parts[0])->m_nActive = 0;
  broken->m_nFlags |= 0x4000;
  gone->m_nFlags &= ~OBJ_ON_GRID;
  const uint64_t before = ComputeLocalWorldHash(m_World.get());
  std::vector<RevealingPoint> points{RevealingPoint{1, 2, 3}};
  own->GetRevealingPoints(&points);
  EXPECT_EQ(points, (std::vector<RevealingPoint>{{10 * 256 + 128, 10 * 256 + 128, 5 * 256},
                                                 {tower->m_Pos.x, tower->m_Pos.y, 5 * 256}}));
  EXPECT_EQ(ComputeLocalWorldHash(m_World.get()), before) << "reading the points changes nothing";
  other->GetRevealingPoints(&points);
  EXPECT_EQ(points, (std::vector<RevealingPoint>{{40 * 256 + 128, 40 * 256 + 128, 5 * 256}}));
  // Without the buildings layer's answer no object reveals.
  CPlayerServices services = GetPlayerServices();
  services.revealingPoint = nullptr;
  SetPlayerServices(services);
  own->GetRevealingPoints(&points);
  EXPECT_TRUE(points.empty());
}

// Inside means a game distance (larger offset plus half the smaller) below
// the radius; the first point that holds the place is the one found.
TEST(RevealingPointRule, GameDistanceBelowTheRadiusFirstPointWins) {
  const std::vector<RevealingPoint> one{{1000, 1000, 512}};
  const std::vector<RevealingPoint> two{{1000, 1000, 512}, {1400, 1000, 512}};
  const struct {
    const char* what;
    const std::vector<RevealingPoint>* points;
    int32_t x, y, found;
  } cases[] = {
      {"the centre", &one, 1000, 1000, 0},
      {"just inside along x", &one, 1511, 1000, 0},
      {"on the radius", &one, 1512, 1000, -1},
      {"on the radius behind", &one, 488, 1000, -1},
      {"outside", &one, 1600, 1000, -1},
      {"diagonal inside (400 + 111 / 2)", &one, 1400, 1111, 0},
      {"diagonal on the radius (400 + 224 / 2)", &one, 1400, 1224, -1},
      {"in both: the first", &two, 1200, 1000, 0},
      {"only in the second", &two, 1700, 1000, 1},
      {"in neither", &two, 1000, 1600, -1},
      {"no points (no local player)", nullptr, 1000, 1000, -1},
  };
  const std::vector<RevealingPoint> none;
  for (const auto& c : cases)
    EXPECT_EQ(FindRevealingPoint(c.points ? *c.points : none, c.x, c.y), c.found) << c.what;
}

}  // namespace
}  // namespace buildtest
