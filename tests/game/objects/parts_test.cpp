// Mounted parts: fit rules, values recomputed from the equipment, pools
// following their maxima, and record upgrades.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/owned.h"
#include "tests/game/objects/objects_test_util.h"

namespace parts_test {

// Equipment (class 0x49) bound to a record.
class CTestEquipment : public CGameObject {
 public:
  explicit CTestEquipment(const char* name) { SetTemplate(FindParamID(name)); }
  uint32_t GetClassID() const override { return CLASS_EQUIPMENT49; }
};

std::vector<int32_t> Values(int32_t count, std::vector<std::pair<int32_t, int32_t>> set) {
  std::vector<int32_t> v(static_cast<size_t>(count), 0);
  for (auto [i, x] : set) v[static_cast<size_t>(i)] = x;
  return v;
}

void AddRecordValues(CParamTable& table, int32_t index, const char* name, const std::vector<int32_t>& v) {
  CParamRecord& r = table.GetRecord(index);
  r.SetName(name);
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 1)
      r.AddString((std::string(name) + ".msh").c_str());
    else
      r.AddInt(v[i]);
  }
}

// "Base" (500 hit points, armour 0 30, shield 100 every 25 ticks; accepts
// kind 1 in slot 0 with bits 2) and its upgrade "Base2" (800); equipment
// "Shield10" (shield period 10, +50), "Plain" (nothing) and "Armour40".
void LoadPartParameters() {
  CParamFileData data;
  objtest::FillData(data, {}, {});
  CParamTable bases;
  bases.m_nCategory = PARAM_CATEGORY_OBJECTS;
  bases.SetRecordCount(2);
  auto base = Values(40, {{0, 0x25}, {7, 500}, {10, 30}, {18, 100}, {19, 25}, {20, 5}, {24, 0x1}, {25, 0x2}});
  AddRecordValues(bases, 0, "Base", base);
  base[7] = 800;
  AddRecordValues(bases, 1, "Base2", base);
  data.m_Tables.Add(bases);
  CParamTable equipment;
  equipment.m_nCategory = PARAM_CATEGORY_OBJECTS;
  equipment.SetRecordCount(4);
  AddRecordValues(equipment, 0, "Shield10", Values(40, {{0, 0x49}, {6, 0x1}, {7, 0x2}, {23, 50}, {24, 10}}));
  AddRecordValues(equipment, 1, "Plain", Values(40, {{0, 0x49}, {6, 0x1}, {7, 0x2}}));
  AddRecordValues(equipment, 2, "Armour40", Values(40, {{0, 0x49}, {6, 0x1}, {7, 0x2}, {20, 40}, {36, 5}}));
  AddRecordValues(equipment, 3, "Wrong", Values(40, {{0, 0x49}, {6, 0x4}, {7, 0x2}}));
  data.m_Tables.Add(equipment);
  ASSERT_EQ(objtest::LoadFileBytes("parts.par", objtest::WriteData(data)), 1);
}

CActive* MakeBase() {
  CActive* a = new CActive();
  a->SetTemplate(FindParamID("Base"));
  a->InitForPlayer(nullptr, nullptr);
  return a;
}

void Attach(CActive* a, const char* name) {
  auto* e = new CTestEquipment(name);
  a->AttachPart(e);
  e->Release();
  a->UpdateParameters();
}

}  // namespace parts_test

using parts_test::Attach;

TEST(PartsTest, FitRules) {
  parts_test::LoadPartParameters();
  const CParamRecord* base = GetParamRecord(FindParamID("Base"));
  EXPECT_TRUE(CanMountPart(base, FindParamID("Plain"), 0));
  EXPECT_FALSE(CanMountPart(base, FindParamID("Plain"), 1));  // no slot 1
  EXPECT_FALSE(CanMountPart(base, FindParamID("Wrong"), 0));  // kind not accepted
  EXPECT_FALSE(CanMountPart(base, FindParamID("Base2"), 0));  // not a part
  EXPECT_FALSE(CanMountPart(base, 0, 0));
  int32_t slot = -1;
  EXPECT_EQ(FindFittingSlot(base, FindParamID("Plain"), &slot), 1);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(FindFittingSlot(base, FindParamID("Wrong"), &slot), 0);
  ClearParameters();
}

TEST(PartsTest, EquipmentValuesAndPools) {
  parts_test::LoadPartParameters();
  CActive* a = parts_test::MakeBase();
  ASSERT_EQ(a->m_Shield.nPeriod, 25);
  Attach(a, "Shield10");
  EXPECT_EQ(a->m_Shield.nPeriod, 10);
  EXPECT_EQ(a->m_Shield.nMax, 150);
  EXPECT_EQ(a->m_Shield.nValue, 150);  // a full shield stays full
  Attach(a, "Plain");
  EXPECT_EQ(a->m_Shield.nPeriod, 10);  // period 0 changes nothing
  for (int i = 0; i < 3; ++i) Attach(a, "Armour40");
  EXPECT_EQ(a->m_nArmour[0], 100);
  EXPECT_EQ(a->m_nSight, 5);  // the largest bonus, once
  // A damaged shield keeps its points when the maximum rises.
  a->m_Shield.nValue = 40;
  Attach(a, "Shield10");
  EXPECT_EQ(a->m_Shield.nMax, 200);
  EXPECT_EQ(a->m_Shield.nValue, 40);
  EXPECT_TRUE(a->m_nState & ACTIVE_REGEN_SHIELD);
  // Detaching lowers the maximum; a pool above it follows.
  a->m_Shield.nValue = 200;
  a->DetachPart(a->m_Parts[a->FindLastPartByID(FindParamID("Shield10"))]);
  EXPECT_EQ(a->m_Shield.nMax, 150);
  EXPECT_EQ(a->m_Shield.nValue, 150);
  EXPECT_EQ(a->FindPoolEquipment(0), 0);
  EXPECT_EQ(a->FindPoolEquipment(1), -1);
  a->Release();
  ClearParameters();
}

namespace parts_test {
class CUpgradable : public CActive {
 public:
  ParamID GetUpgradeTarget(ParamID) override { return FindParamID("Base2"); }
};
}  // namespace parts_test

TEST(PartsTest, TemplateUpgrade) {
  parts_test::LoadPartParameters();
  struct Case {
    int32_t hp;
    int32_t expect;
  } cases[] = {{300, 300}, {500, 800}};
  for (const Case& c : cases) {
    parts_test::CUpgradable a;
    a.SetTemplate(FindParamID("Base"));
    a.InitForPlayer(nullptr, nullptr);
    a.SetHP(c.hp);
    EXPECT_EQ(a.ApplyTemplateUpgrade(FindParamID("Plain")), 0);  // another table
    EXPECT_EQ(a.ApplyTemplateUpgrade(FindParamID("Base")), 1);
    EXPECT_EQ(a.m_nParamID, FindParamID("Base2"));
    EXPECT_EQ(a.m_nHP, c.expect);
    EXPECT_EQ(a.ApplyTemplateUpgrade(FindParamID("Base")), 0);  // already there
  }
  ClearParameters();
}
