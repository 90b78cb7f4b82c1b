#include <gtest/gtest.h>

#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/weapons/cannon.h"
#include "ingame/describe/damage_text.h"
#include "ingame/describe/object_text.h"
#include "ingame/describe/research_text.h"
#include "ingame/describe/type_costs.h"
#include "ingame/describe/type_description.h"
#include "tests/ingame/describe/describe_test_util.h"

using describetest::Id;
using describetest::Narrow;
using describetest::Rec;
using describetest::Table;

namespace {

// Tables of the fixture.
enum { T_BUILDING, T_TANK, T_INFANTRY, T_CANNON, T_MISSILE, T_ARMOUR, T_ARTEFACT, T_MINE, T_SPECIAL };

void LoadFixture() {
  std::vector<Table> tables(9);
  tables[T_BUILDING].records = {
      {"Factory", {{0, CLASS_BUILDING}, {7, 500}, {61, 100}, {62, 50}, {65, 600}, {110, 20}}},
      {"Factory2", {{0, CLASS_BUILDING}, {7, 700}}}};
  tables[T_TANK].records = {{"Tank",
                             {{0, CLASS_UNIT},
                              {7, 300},
                              {8, 60},
                              {9, 10},
                              {10, 10},
                              {47, static_cast<int32_t>(Id(T_ARMOUR, 0))},
                              {48, static_cast<int32_t>(Id(T_ARMOUR, 0))},
                              {49, static_cast<int32_t>(Id(T_CANNON, 0))},
                              {50, static_cast<int32_t>(Id(T_CANNON, 1))},
                              {51, static_cast<int32_t>(Id(T_CANNON, 2))},
                              {61, 33},
                              {64, 3},
                              {68, 1},
                              {79, 0},
                              {80, 12}}}};
  tables[T_INFANTRY].records = {{"Soldier", {{0, CLASS_INFANTRY}, {7, 50}, {64, 1}, {65, 900}}}};
  // Cannon 0: accuracy 50, missile 0 (40 type-1). Cannon 1: accuracy 100,
  // missile 1 (60 type-1). Cannon 2 fires a special missile.
  tables[T_CANNON].records = {
      {"Gun", {{0, CLASS_CANNON}, {11, 20}, {14, 2}, {17, 1}, {19, static_cast<int32_t>(Id(T_MISSILE, 0))},
               {20, 1}, {21, 90}, {22, 50}, {24, 30}, {29, 0}}},
      {"Gun2", {{0, CLASS_CANNON}, {17, 3}, {19, static_cast<int32_t>(Id(T_MISSILE, 1))}, {20, 10}, {22, 100},
                {24, 60}, {29, 8}}},
      {"Nuke", {{0, CLASS_CANNON}, {19, static_cast<int32_t>(Id(T_SPECIAL, 0))}, {20, 1}, {22, 100}, {29, 20}}},
      {"Rifle", {{0, CLASS_CANNON}, {19, static_cast<int32_t>(Id(T_MISSILE, 2))}, {22, 70}}}};
  tables[T_MISSILE].records = {
      {"Shell", {{0, CLASS_MISSILE}, {18, 40}, {24, 1}, {30, 100}, {31, 100}, {32, 100}}},
      {"Shell2", {{0, CLASS_MISSILE}, {18, 60}, {20, 40}, {22, 7}, {24, 3}, {30, 200}, {31, 150}, {32, 50},
                  {33, 900}}},
      {"Slug", {{0, CLASS_MISSILE}, {18, 50}, {30, 100}, {31, 100}, {32, 100}}}};
  tables[T_ARMOUR].records = {{"Plate", {{0, CLASS_EQUIPMENT49}, {18, 30}, {19, 5}, {20, 60}, {23, 40}}}};
  tables[T_ARTEFACT].records = {
      {"GunBox", {{0, CLASS_WEAPON_ARTEFACT}, {24, static_cast<int32_t>(Id(T_CANNON, 1))}}}};
  tables[T_MINE].records = {
      {"Mine", {{0, CLASS_MINE}, {24, static_cast<int32_t>(Id(T_MISSILE, 0))}, {25, 95}}}};
  tables[T_SPECIAL].records = {{"Bomb", {{0, CLASS_MISSILE}, {16, 8}, {18, 1000}, {30, 100}, {31, 100}, {32, 100}}}};
  describetest::LoadParams(tables, {{"Engines"}, {"Armour", {1}}, {"Optics", {1}}, {"Walker", {2, 3}},
                                    {"Forbidden"}});
}

class DescribeTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    describetest::UseTestLanguage();
    LoadFixture();
    view.hasLocalPlayer = true;
    view.useUnitLimit = true;
    view.limitFromBuildings = true;
    SetDescribeView(&view);
  }
  void TearDown() override { SetDescribeView(nullptr); }
  void Apply() { SetDescribeView(&view); }
  DescribeView view;
};

// A player's view carries its hired agents' building skills, as its
// construction sites are charged them: the price and time apply to the races
// of their masks only, and the agents' other skills stay neutral.
TEST_F(DescribeTextsTest, APlayersHiredAgentsBuildingSkillsReachItsPricesAndTimes) {
  CPlayer player;
  player.m_nBuildingCostPercent = 100;
  player.m_arrAgentEffects[1] = 200;  // building time, race mask next
  player.m_arrAgentEffects[2] = 0x1;
  player.m_arrAgentEffects[3] = 50;  // building price, race mask next
  player.m_arrAgentEffects[4] = 0x1;
  player.m_arrAgentEffects[6] = 10;  // land-unit price: not charged, not shown
  view = DescribeViewOfPlayer(player);
  EXPECT_TRUE(view.hasLocalPlayer);
  EXPECT_EQ(view.race, -1);  // no game player: no mask holds its race
  EXPECT_EQ(view.agentBuildingTimePercent, 200);
  EXPECT_EQ(view.agentBuildingTimeRaces, 0x1u);
  EXPECT_EQ(view.agentBuildingPricePercent, 50);
  EXPECT_EQ(view.agentBuildingPriceRaces, 0x1u);
  EXPECT_EQ(view.agentLandUnitPricePercent, 100);
  struct Case {
    const char* name;
    int32_t race;
    const char* price;
  } cases[] = {{"race in the masks", 0, "C50\nM25"}, {"another race", 1, "C100\nM50"}, {"no race", -1, "C100\nM50"}};
  for (const Case& c : cases) {
    view.race = c.race;
    Apply();
    CWString text;
    AppendTypePriceText(Id(T_BUILDING, 0), text, DESCRIBE_NO_DIALOG, u"\n", -1.0f);
    EXPECT_EQ(Narrow(text), c.price) << c.name;
    EXPECT_FLOAT_EQ(GetBuildTimeMultiplier(Id(T_BUILDING, 0), DESCRIBE_NO_DIALOG), c.race == 0 ? 2.0f : 1.0f)
        << c.name;
  }
}

TEST_F(DescribeTextsTest, PricesFollowTheLocalPlayersPercentages) {
  view.buildingPricePercent = 150;
  view.agentBuildingPricePercent = 50;
  view.agentBuildingPriceRaces = 0x2;  // another race
  view.race = 0;
  Apply();
  CWString text;
  AppendTypePriceText(Id(T_BUILDING, 0), text, DESCRIBE_NO_DIALOG, u"\n", -1.0f);
  EXPECT_EQ(Narrow(text), "C150\nM75");
  text.Clear();
  AppendTypePriceText(Id(T_BUILDING, 0), text, DESCRIBE_NO_DIALOG, u"\n", 1.0f);  // given factor wins
  EXPECT_EQ(Narrow(text), "C100\nM50");

  view.unitPricePercent = 50;
  Apply();
  text.Clear();
  AppendTypePriceText(Id(T_TANK, 0), text, DESCRIBE_NO_DIALOG, u"\n", -1.0f);
  EXPECT_EQ(Narrow(text), "C17");  // 16.5 rounds up

  view.agentCannonUpgradePercent = 200;
  Apply();
  EXPECT_FLOAT_EQ(GetPriceMultiplier(Id(T_CANNON, 0), DESCRIBE_DIALOG_UPGRADE), 2.0f);
  EXPECT_FLOAT_EQ(GetBuildTimeMultiplier(Id(T_CANNON, 0), DESCRIBE_DIALOG_UPGRADE), 2.0f);
  EXPECT_FLOAT_EQ(GetPriceMultiplier(Id(T_CANNON, 0), DESCRIBE_NO_DIALOG), 0.5f);

  view.unitTimePercent = 200;
  Apply();
  text.Clear();
  AppendBuildTimeText(Id(T_INFANTRY, 0), text, DESCRIBE_NO_DIALOG, u"\n");
  EXPECT_EQ(Narrow(text), "1m00s");
}

TEST_F(DescribeTextsTest, UnitLimitLinesByDialogAndSettings) {
  struct Case {
    ParamID id;
    int32_t dialog;
    const char* expected;
  };
  const Case cases[] = {
      {Id(T_TANK, 0), DESCRIBE_DIALOG_UNIT_DESIGN, "chassis pts 5"},  // 3 + the gun at 2
      {Id(T_TANK, 0), DESCRIBE_NO_DIALOG, "vehicle pts 5"},
      {Id(T_INFANTRY, 0), DESCRIBE_DIALOG_UNIT_DESIGN, "inf pts 1"},
      {Id(T_CANNON, 0), DESCRIBE_NO_DIALOG, "part pts 2"},
      {Id(T_CANNON, 0), DESCRIBE_DIALOG_UPGRADE, ""},
  };
  for (const Case& c : cases) {
    CWString text;
    AppendTypeUnitLimitText(c.id, text, c.dialog, u"\n");
    EXPECT_EQ(Narrow(text), c.expected) << c.id << " " << c.dialog;
  }
  CWString text;
  CObjectTemplate design;
  design.m_Chassis = Id(T_TANK, 0);
  design.m_Slots[0][0] = Id(T_CANNON, 0);
  design.m_Slots[0][1] = Id(T_CANNON, 0);
  AppendDesignUnitLimitText(design, text, DESCRIBE_DIALOG_UNIT_DESIGN, u"\n");
  EXPECT_EQ(Narrow(text), "vehicle pts 7");
  text.Clear();
  AppendBuildingLimitText(Id(T_BUILDING, 0), text, DESCRIBE_NO_DIALOG, u"\n");
  EXPECT_EQ(Narrow(text), "limit +20");
  view.limitFromBuildings = false;
  Apply();
  text.Clear();
  AppendBuildingLimitText(Id(T_BUILDING, 0), text, DESCRIBE_NO_DIALOG, u"\n");
  EXPECT_TRUE(text.IsEmpty());
  view.useUnitLimit = false;
  Apply();
  AppendTypeUnitLimitText(Id(T_TANK, 0), text, DESCRIBE_NO_DIALOG, u"\n");
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(DescribeTextsTest, MissileDamageLinesWithAccuracyFactorsAndRange) {
  CWString text;
  AppendMissileDamageText(0, Id(T_MISSILE, 0), text);
  EXPECT_EQ(Narrow(text), "d1 40\n");  // range 1: no area line
  text.Clear();
  AppendMissileDamageText(Id(T_CANNON, 3), Id(T_MISSILE, 2), text);  // accuracy 70
  EXPECT_EQ(Narrow(text), "d1 35-50\n");
  text.Clear();
  AppendMissileDamageText(Id(T_CANNON, 0), Id(T_MISSILE, 1), text);  // accuracy 50
  EXPECT_EQ(Narrow(text),
            "d1 30-60 (inf x1.5, bld x0.5)\n"
            "d3 20-40/30s (inf x1.5, bld x0.5)\n"
            "d5 3-7 (inf x1.5, bld x0.5, shd x2)\n"
            "area 3\n");
  text.Clear();
  AppendMissileDamageText(0, 0, text);
  EXPECT_TRUE(text.IsEmpty());

  // Rates: one round without reload has none; one round reloading in 90
  // ticks fires 3 in 10 s; ten rounds at 60 ticks 5.
  EXPECT_EQ(GetWeaponShotRate(Id(T_CANNON, 0), false), 3);
  EXPECT_EQ(GetWeaponShotRate(Id(T_CANNON, 1), false), 5);
  EXPECT_EQ(GetWeaponShotRate(Id(T_CANNON, 2), false), 0);
}

TEST_F(DescribeTextsTest, CombinedWeaponsWithExperienceBonus) {
  // 40 at accuracy 50 and 60 at 100 with a 10 % type-1 bonus: 22 + 66 of
  // 44 + 66; the factors are averaged (150 and 100 give 1.25).
  const int32_t bonus[6] = {10, 0, 0, 0, 0, 0};
  WeaponDamageSum sum;
  sum.Add(Id(T_CANNON, 0), Id(T_MISSILE, 0), 50, bonus, false);
  sum.Add(Id(T_CANNON, 1), Id(T_MISSILE, 1), 100, bonus, false);
  CWString text;
  sum.Append(text);
  EXPECT_EQ(Narrow(text),
            "d1 88-110 (inf x1.25, bld x0.75)\n"
            "d3 40/30s (inf x1.25, bld x0.75)\n"
            "d5 7 (inf x1.25, bld x0.75, shd x1.5)\n"
            "area 3\n"
            "rate 3\n"
            "range 8\n");  // ground and air: no target line

  WeaponDamageSum alternate;
  alternate.Add(Id(T_CANNON, 3), Id(T_MISSILE, 2), 100, nullptr, true);
  text.Clear();
  alternate.Append(text);
  EXPECT_EQ(Narrow(text), "translateDamage1Acc\n");  // a missing key shows as itself
}

// A live building: hit points of its type's maximum, its own armour and
// shield, its guns at the accuracy it has this tick (a grant of -20 lowers
// 100 to 80; the special weapon is left out) and its power balance.
TEST_F(DescribeTextsTest, StateTextOfALiveBuildingWithGunsAndPower) {
  struct Building : CActive {
    uint32_t GetClassID() const override { return CLASS_BUILDING; }
  };
  auto* b = new Building;
  b->m_nParamID = Id(T_BUILDING, 0);
  b->m_pRecord = GetParamRecord(b->m_nParamID);
  b->m_nHP = 120;
  b->m_nArmour[0] = 30;
  b->m_Shield.nValue = 5, b->m_Shield.nMax = 40;
  for (int32_t i : {1, 2}) {
    auto* gun = new CCannon;
    gun->m_nParamID = Id(T_CANNON, i);
    gun->m_nMissileId = static_cast<ParamID>(GetParamInt(gun->m_nParamID, 19));
    b->m_Parts.Add(gun);
    gun->Release();
  }
  b->SetWeaponModifier(-20);
  SetBuildingPowerSource([](CStoreable*, int32_t* need, int32_t* available) {
    *need = 50, *available = 30;
    return true;
  });
  CWString text = u"Factory";
  AppendObjectStateText(b, text, true);
  EXPECT_EQ(Narrow(text),
            "Factory\n"
            "HP 120/500\n"
            "cover 30\n"
            "shield 5/40\n"
            "d1 48-60 (inf x1.5, bld x0.5)\n"
            "d3 32-40/30s (inf x1.5, bld x0.5)\n"
            "d5 5-7 (inf x1.5, bld x0.5, shd x2)\n"
            "area 3\n"
            "rate 5\n"
            "range 8\n"
            "power short 50/30");
  // Without a grant the guns hit at their own accuracy; a text without the
  // append flag starts empty; passive objects and none give nothing.
  b->RotateEffects();
  b->RotateEffects();
  SetBuildingPowerSource([](CStoreable*, int32_t*, int32_t*) { return false; });
  AppendObjectStateText(b, text, false);
  EXPECT_EQ(Narrow(text).substr(0, 20), "HP 120/500\ncover 30\n");
  EXPECT_NE(Narrow(text).find("d1 60 ("), std::string::npos) << Narrow(text);
  AppendObjectStateText(nullptr, text, false);
  EXPECT_EQ(Narrow(text), "");
  b->Release();
  SetBuildingPowerSource(nullptr);
  CWString name;
  GetObjectDisplayName(nullptr, name);
  EXPECT_TRUE(name.IsEmpty());
}

TEST_F(DescribeTextsTest, TypeWithPartsCapsArmourAndJoinsRegeneration) {
  // Chassis: 10 HP per 60 ticks, cover 10; two plates: 5 per 30 ticks and
  // cover 60 each, shield 40 each. The special weapon is left out.
  CWString text(u"old");
  AppendTypeWithPartsText(Id(T_TANK, 0), text, false);
  EXPECT_EQ(Narrow(text),
            "HP 300\nHP +20/s\ncover 100\nshield 80\n"
            "d1 80-100 (inf x1.25, bld x0.75)\n"
            "d3 40/30s (inf x1.25, bld x0.75)\n"
            "d5 7 (inf x1.25, bld x0.75, shd x1.5)\n"
            "area 3\nrate 3\nrange 8");
  text.Clear();
  AppendTypeWithPartsText(0, text, true);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(DescribeTextsTest, TypeNamesDescriptionsAndValueLines) {
  describetest::SetTranslation("translateFactory", u"Factory");
  describetest::SetTranslation("translateDescriptionFactory", u"Makes\nthings");
  describetest::SetTranslation("translateGun2", u"Cannon");
  describetest::SetTranslation("translateDescriptionGun2", u"<p>Big</p>");
  CWString shortText, longText;
  // The upgraded building shares the base's name and description.
  GetTypeNameAndDescription(Id(T_BUILDING, 1), shortText, longText, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(shortText), "Factory\nHP 700");
  EXPECT_EQ(Narrow(longText), "Factory: Makes<br>things\nHP 700");

  // A weapon artefact shows its weapon; "<p" joins the values with "<br>".
  GetTypeNameAndDescription(Id(T_ARTEFACT, 0), shortText, longText, DESCRIBE_NO_DIALOG, -1.0f, true, true);
  EXPECT_EQ(Narrow(shortText),
            "Cannon\nd1 60 (inf x1.5, bld x0.5)\nd3 40/30s (inf x1.5, bld x0.5)\n"
            "d5 7 (inf x1.5, bld x0.5, shd x2)\narea 3\nrounds 10\nrate 5\nrange 8");
  EXPECT_NE(Narrow(longText).find("Cannon: <p>Big</p><br>d1 60"), std::string::npos);
  EXPECT_EQ(Narrow(longText).find('\n'), std::string::npos);

  // Without keys the name is the key and the long text the name alone.
  GetTypeNameAndDescription(Id(T_MINE, 0), shortText, longText, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(longText), "translateMine\nd1 40\ntimer 3");

  // Range 0 still shows; one round without reload has no rate line; ground only.
  CWString values;
  AppendTypeValuesText(Id(T_CANNON, 2), values, false, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(values), "d1 1000\nrounds 1\nrange 20");
  AppendTypeValuesText(Id(T_CANNON, 0), values, false, DESCRIBE_NO_DIALOG, -1.0f, true, true);
  EXPECT_EQ(Narrow(values), "d1 20-40\nrounds 1\nrate 3\nrange 0\nground only\nC20\npart pts 2");
  AppendTypeValuesText(Id(T_ARMOUR, 0), values, false, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(values), "HP +5/s\ncover 60\nshield 40");
  AppendTypeValuesText(Id(T_TANK, 0), values, false, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(values), "HP 300\nHP +5/s\ncover 10\nspeed 12");

  // Type 0 leaves the texts; an index out of range gives empty texts.
  shortText = u"keep";
  GetTypeNameAndDescription(0, shortText, longText, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_EQ(Narrow(shortText), "keep");
  EXPECT_TRUE(GetTypeName(Id(T_BUILDING, 9)).IsEmpty());
  GetTypeNameAndDescription(Id(T_BUILDING, 9), shortText, longText, DESCRIBE_NO_DIALOG, -1.0f, false, false);
  EXPECT_TRUE(shortText.IsEmpty());
  EXPECT_TRUE(longText.IsEmpty());
  // IDs naming no record give no value lines and read nothing.
  values = u"x";
  AppendTypeValuesText(Id(40, 3), values, false, DESCRIBE_NO_DIALOG, -1.0f, true, true);
  EXPECT_TRUE(values.IsEmpty());
  AppendTypeWithPartsText(Id(T_BUILDING, 9), values, false);
  EXPECT_TRUE(values.IsEmpty());
}

// Researches: 1 Engines; 2 Armour and 3 Optics need 1; 4 Walker needs 2 and
// 3; 5 Forbidden.
class ResearchTextTest : public DescribeTextsTest {
 protected:
  void SetUp() override {
    DescribeTextsTest::SetUp();
    describetest::SetTranslation("translateEngines", u"Engines");
    describetest::SetTranslation("translateArmour", u"Armour");
    describetest::SetTranslation("translateOptics", u"Optics");
    describetest::SetTranslation("translateWalker", u"Walker");
    describetest::SetTranslation("translateForbidden", u"Forbidden");
    player.m_arrResearchStates = {{1, RESEARCH_AVAILABLE}, {3, RESEARCH_UNDER_WAY}};
    view.gamePlayer = &player;
    Apply();
  }
  CGamePlayer player;
};

TEST_F(ResearchTextTest, SharedPrerequisiteIsListedOnce) {
  std::vector<ResearchID> list;
  describetest::LoadParams({Table{{Rec{"Mech", {{0, CLASS_UNIT}}, {4}}, Rec{"Mech2", {{0, CLASS_UNIT}}, {4, 5}}}}},
                           {{"Engines"}, {"Armour", {1}}, {"Optics", {1}}, {"Walker", {2, 3}}, {"Forbidden"}});
  ListMissingResearchForText(player, Id(0, 0), list);
  EXPECT_EQ(list, (std::vector<ResearchID>{1, 2, 3, 4}));

  CWString text(u"Mech\n");
  EXPECT_TRUE(AppendRequiredResearchText(Id(0, 0), text, true, 0));
  EXPECT_EQ(Narrow(text),
            "Mech\nNeeds:\n- Engines\n- Armour\n- Optics (ordered)\n- Walker\nRight-click to research");

  // Done research drops out; all done: nothing and false.
  player.m_Researched.Insert(1);
  player.m_Researched.Insert(2);
  ListMissingResearchForText(player, Id(0, 0), list);
  EXPECT_EQ(list, (std::vector<ResearchID>{3, 4}));
  player.m_Researched.Insert(3);
  player.m_Researched.Insert(4);
  text.Clear();
  EXPECT_FALSE(AppendRequiredResearchText(Id(0, 0), text, true, 0));
  EXPECT_TRUE(text.IsEmpty());

  // The next upgrade needs the disabled research too: it is listed, without
  // the "available" text, so the upgrade never reads as ready. Its name
  // falls back to the table's first record's.
  player.m_DisabledResearches.Insert(5);
  describetest::SetTranslation("translateMech", u"Mech");
  EXPECT_TRUE(AppendNextUpgradeResearchText(Id(0, 0), text, true, 0));
  EXPECT_EQ(Narrow(text), "Upgrade Mech needs:\nForbidden\nRight-click to research");
}

// A type that cannot be built never reads as ready: every missing research
// is listed (the player's own ListRequiredResearches gives up on a shared
// prerequisite or a disabled research), and a research that is disabled or
// needs a disabled one shows by name alone, never with the "available" text.
TEST_F(ResearchTextTest, BlockedResearchNeverReadsAsAvailable) {
  describetest::LoadParams({Table{{Rec{"Mech", {{0, CLASS_UNIT}}, {4}}}}},
                           {{"Engines"}, {"Armour", {1}}, {"Optics", {1}}, {"Walker", {2, 3}}, {"Forbidden"}});
  struct Case {
    ResearchID disabled;
    const char* lines;
  };
  const Case cases[] = {
      {4, "- Engines\n- Armour\n- Optics (ordered)\nWalker"},
      {2, "- Engines\nArmour\n- Optics (ordered)\nWalker"},  // Walker needs the disabled Armour
      {1, "Engines\nArmour\nOptics\nWalker"},
  };
  for (const Case& c : cases) {
    player.m_DisabledResearches = CResearchSet();
    player.m_DisabledResearches.Insert(c.disabled);
    CWString text;
    EXPECT_TRUE(AppendRequiredResearchText(Id(0, 0), text, true, 0)) << c.disabled;
    EXPECT_EQ(Narrow(text), std::string("Needs:\n") + c.lines + "\nRight-click to research") << c.disabled;
    EXPECT_EQ(player.IsObjectTypeBlocked(Id(0, 0)), 1) << c.disabled;
  }
}

}  // namespace
