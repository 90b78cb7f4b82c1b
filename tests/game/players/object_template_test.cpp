// Designs built from a chassis's defaults, from text and from an object;
// their comparison, cost and saved form; designs added by the script.
#include <gtest/gtest.h>

#include "engine/Misc/stream.h"
#include "game/players/object_template.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/players/players_test_util.h"

namespace object_template_test {

// Checks CObjectTemplate designs against a small parameter file that is built in memory,
// serialised and loaded before each DesignTest and cleared after it. A design is a chassis ID and
// ten slots, each a pair of part and sub-part. The tests fill designs from chassis defaults, text,
// a saved stream or a live object, then compare the slots as vectors of pairs. The object test
// swaps in global queries answered by PartSlots, and the last test adds designs through a game
// player instead.
constexpr int32_t kValues = 70;

// Table 1: Crawler (unit, slots 0..3 and 5), Walker (unit, no slot 0),
// Depot (building), Rock (passive). Table 2: Cannon, Barrel, Armour, Null
// (a part whose name is "Null").
ParamID Id(int32_t table, int32_t record) { return (static_cast<ParamID>(table) << 16) | static_cast<ParamID>(record); }
// The table number is in the upper 16 bits and the record in the lower ones, so kBarrel is
// 0x20001. An ID of 0 stands for an empty part.
const ParamID kCannon = Id(2, 0), kBarrel = Id(2, 1), kArmour = Id(2, 2), kNullPart = Id(2, 3);

// Takes a sparse list of position and value pairs, each position below kValues. The remaining
// values are written as zeros, because a value is found by its position in the record.
void AddRecord(CParamTable& table, int32_t index, const char* name, std::initializer_list<std::pair<int32_t, int32_t>> values) {
  CParamRecord& r = table.GetRecord(index);
  r.SetName(name);
  std::vector<int32_t> ints(kValues, 0);
  for (auto [at, v] : values) ints[static_cast<size_t>(at)] = v;
  for (int32_t v : ints) r.AddInt(v);
}

void LoadDesignParameters() {
  CParamFileData data;
  // An empty table takes number 0, so the object tables get numbers 1 and 2 and no record used
  // here has the ID 0, which would read as empty.
  data.m_Tables.Add(CParamTable());
  CParamTable objects;
  objects.m_nRace = 1;
  objects.m_nCategory = PARAM_CATEGORY_OBJECTS;
  objects.SetRecordCount(4);
  // Value 0 is the class. Values 25 to 34 say which slots exist: 29 is left at zero, so slot 4 is
  // missing. Values 47 to 54 hold part and sub-part of slots 0 to 3 in pairs. 61 to 63 are the
  // three costs and 65 is the build time.
  AddRecord(objects, 0, "Crawler",
            {{0, 0x2025}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {30, 1}, {47, int32_t(kCannon)}, {48, int32_t(kBarrel)},
             {49, int32_t(kArmour)}, {56, int32_t(kArmour)}, {61, 100}, {62, 20}, {63, 3}, {65, 40}});
  AddRecord(objects, 1, "Walker", {{0, 0x2025}, {26, 1}, {27, 1}, {28, 1}, {61, 7}});
  AddRecord(objects, 2, "Depot", {{0, 0x1025}, {25, 1}, {47, int32_t(kCannon)}});
  AddRecord(objects, 3, "Rock", {{0, 0x5}, {25, 1}});
  data.m_Tables.Add(objects);
  CParamTable parts;
  parts.m_nRace = 1;
  parts.m_nCategory = PARAM_CATEGORY_OBJECTS;
  parts.SetRecordCount(4);
  // Parts keep their costs in values 11 to 13 and their time in 15, unlike a chassis. The amounts
  // differ in magnitude so that a missing or doubled part shows up in a sum.
  AddRecord(parts, 0, "Cannon", {{0, 0x19}, {11, 10}, {12, 1}, {15, 5}});
  AddRecord(parts, 1, "Barrel", {{0, 0x19}, {11, 1000}, {13, 2}, {15, 50}});
  AddRecord(parts, 2, "Armour", {{0, 0x9}, {12, 300}, {15, 500}});
  AddRecord(parts, 3, "Null", {{0, 0x9}});
  data.m_Tables.Add(parts);
  data.m_Research.Add(CResearchRecord());
  // A failed load is a fatal failure during SetUp, so gtest skips the test body instead of running
  // it without tables.
  ASSERT_EQ(objtest::LoadFileBytes("designs.par", objtest::WriteData(data)), 1);
}

class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadDesignParameters(); }
  void TearDown() override { ClearParameters(); }
  // The design is filled with an ID, a name and a command before the text is read, so that the
  // tests can see ReadText discard old contents.
  static CObjectTemplate FromText(const char* text) {
    CObjectTemplate d;
    d.m_nId = 9;  // every builder starts from a new design
    d.m_strName = CString("old").ToWide();
    d.m_arrCommands.emplace_back(1, 2);
    d.ReadText(text, nullptr);
    return d;
  }
  using Slots = std::vector<std::pair<ParamID, ParamID>>;
  // Copies the slots into pairs, which gtest can compare and print as a whole.
  static Slots SlotsOf(const CObjectTemplate& d) {
    Slots out;
    for (auto& s : d.m_Slots) out.emplace_back(s[0], s[1]);
    return out;
  }
};

TEST_F(DesignTest, DefaultsFromTheChassisRecord) {
  CObjectTemplate d;
  d.SetFromPlayer(Id(1, 0), nullptr);
  EXPECT_EQ(d.m_nId, -1);
  EXPECT_EQ(d.m_Chassis, Id(1, 0));
  Slots expect(10, {0, 0});
  // Slot n below 4 takes its part from value 47 + 2n and its sub-part from the next one: 47 and 48
  // for slot 0, 49 and 50 for slot 1.
  expect[0] = {kCannon, kBarrel};
  expect[1] = {kArmour, 0};
  expect[5] = {kArmour, 0};  // values 55..60 are the parts of slots 4..9
  EXPECT_EQ(SlotsOf(d), expect);
  // A bare unit name gives the same design; other records only the chassis.
  EXPECT_TRUE(FromText("crawler").Identical(d));
  CObjectTemplate depot = FromText("Depot");
  EXPECT_EQ(depot.m_Chassis, Id(1, 2));
  EXPECT_EQ(SlotsOf(depot)[0].first, kCannon);  // a building is an active object too
  CObjectTemplate rock = FromText("Rock");
  EXPECT_EQ(rock.m_Chassis, Id(1, 3));
  EXPECT_EQ(SlotsOf(rock), Slots(10, {0, 0}));
}

TEST_F(DesignTest, TextEntriesFollowTheChassisSlots) {
  struct Case {
    const char* text;
    ParamID chassis;
    std::vector<std::pair<int, std::pair<ParamID, ParamID>>> filled;  // slot, (part, sub-part)
  } cases[] = {
      // Walker has no slot 0: entries go to slots 1, 2, 3.
      {"Walker#NULL,Cannon,Cannon#Barrel", Id(1, 1), {{2, {kCannon, 0}}, {3, {kCannon, kBarrel}}}},
      {"Walker#Cannon", Id(1, 1), {{1, {kCannon, 0}}}},
      {"Walker#", Id(1, 1), {}},
      {"Walker#NULL#Barrel,Armour#NULL", Id(1, 1), {{1, {0, kBarrel}}, {2, {kArmour, 0}}}},
      // Lower-case null is a record name; unknown names read as empty.
      {"Walker#null,Nothing,Armour", Id(1, 1), {{1, {kNullPart, 0}}, {3, {kArmour, 0}}}},
      // Crawler's fifth slot is slot 5 (slot 4 has no mask); extra entries are ignored.
      {"Crawler#,,,,Armour,Cannon,Cannon", Id(1, 0), {{5, {kArmour, 0}}}},
      {"Nothing#Cannon", 0, {}},
      {"Nothing", 0, {}},
      {"Rock#Cannon", Id(1, 3), {}},
      {"", 0, {}},
  };
  // Entries are matched to existing slots in order. For "Walker#NULL,Cannon,Cannon#Barrel" the
  // first entry leaves slot 1 empty, the second fills slot 2, and the third puts a part and a
  // sub-part into slot 3. An unknown chassis gives an entirely empty design, whatever follows the
  // name.
  for (const Case& c : cases) {
    CObjectTemplate d = FromText(c.text);
    Slots expect(10, {0, 0});
    for (auto& [slot, ids] : c.filled) expect[static_cast<size_t>(slot)] = ids;
    EXPECT_EQ(d.m_Chassis, c.chassis) << c.text;
    EXPECT_EQ(SlotsOf(d), expect) << c.text;
    EXPECT_EQ(d.m_nId, -1) << c.text;
    EXPECT_EQ(d.m_strName.GetLength(), 0) << c.text;
    EXPECT_TRUE(d.m_arrCommands.empty()) << c.text;
  }
}

TEST_F(DesignTest, CostAndTimeSumChassisPartsAndSubParts) {
  // Starting from -1 shows that an empty design writes zeros rather than leaving the outputs
  // alone.
  int32_t time = -1, cost[3] = {-1, -1, -1};
  CObjectTemplate empty;
  empty.GetCostAndTime(&time, cost);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(cost[0] + cost[1] + cost[2], 0);
  CObjectTemplate chassisOnly = FromText("Walker");
  chassisOnly.GetCostAndTime(&time, cost);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(cost[0], 7);
  CObjectTemplate full = FromText("Crawler");  // Cannon#Barrel, Armour, Armour
  full.GetCostAndTime(&time, cost);
  EXPECT_EQ(time, 40 + 5 + 50 + 500 + 500);
  EXPECT_EQ(cost[0], 100 + 10 + 1000);
  // The armour is mounted in slots 1 and 5 and is paid for twice; the cannon adds 1 and the barrel
  // nothing to this cost.
  EXPECT_EQ(cost[1], 20 + 1 + 300 + 300);
  EXPECT_EQ(cost[2], 3 + 2);
  // A slot without a part may still carry a sub-part's cost.
  CObjectTemplate subOnly = FromText("Walker#NULL#Barrel");
  subOnly.GetCostAndTime(&time, cost);
  EXPECT_EQ(cost[0], 7 + 1000);
}

TEST_F(DesignTest, EqualsIgnoresIdNameAndPairsIdenticalDoesNot) {
  CObjectTemplate a = FromText("Crawler");
  CObjectTemplate b = a;
  // Each change below starts from a fresh copy of a, so that one difference at a time is tested.
  EXPECT_TRUE(a.Identical(b));
  b.m_strName = CString("Other").ToWide();
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Identical(b));
  b = a;
  b.m_nId = 4;
  EXPECT_FALSE(a.Identical(b));
  b = a;
  b.m_arrCommands.emplace_back(3, 4);
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Identical(b));
  b = a;
  // Slot 7 does not exist on this chassis, yet a sub-part there still makes the designs differ:
  // all ten slots are compared, not just the usable ones.
  b.m_Slots[7][1] = kBarrel;
  EXPECT_FALSE(a.Equals(b));
}

TEST_F(DesignTest, SavedFormKeepsEveryFieldAndEmptiesVanishedParts) {
  CObjectTemplate d = FromText("Walker#Cannon#Barrel,Armour");
  d.m_nId = 12;
  d.m_strName = CString("Mk II").ToWide();
  d.m_arrCommands = {{1, -2}, {3, 4}};
  objtest::Block block;
  {
    // The inner block ends the writing stream before the same memory is opened for reading.
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    d.Write(&out);
    out.Close();
  }
  CObjectTemplate back;
  {
    CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
    ASSERT_EQ(back.Read(&in), 1);
  }
  EXPECT_TRUE(back.Identical(d));
  // Without the part tables, the parts read back as empty slots.
  ClearParameters();
  // A second stream starts again at the beginning of the same saved bytes. Reading still succeeds
  // when IDs can't be resolved: chassis and parts become 0, while the design ID survives.
  CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
  CObjectTemplate noParts;
  ASSERT_EQ(noParts.Read(&in), 1);
  EXPECT_EQ(noParts.m_Chassis, 0u);
  EXPECT_EQ(SlotsOf(noParts), Slots(10, {0, 0}));
  EXPECT_EQ(noParts.m_nId, 12);
}

// An object whose parts answer their slot and first carried part.
struct PartSlots {
  // The answers are kept in static lists so that plain functions can serve as the queries, with no
  // object to pass along.
  static inline std::vector<std::pair<const CGameObject*, int32_t>> slots;
  static inline std::vector<std::pair<const CGameObject*, const CGameObject*>> carried;
  static int32_t Slot(const CGameObject* part) {
    for (auto& [p, s] : slots)
      if (p == part) return s;
    return -1;
  }
  static const CGameObject* Carried(const CGameObject* part) {
    for (auto& [p, c] : carried)
      if (p == part) return c;
    return nullptr;
  }
};

class CPartObject : public CGameObject {
 public:
  // The class is given by the test, because it decides whether an object counts as a mounted part.
  CPartObject(ParamID id, uint32_t cls) : m_nClass(cls) { m_nParamID = id; }
  uint32_t GetClassID() const override { return m_nClass; }
  uint32_t m_nClass;
};

TEST_F(DesignTest, FromAnObjectAndItsMountedParts) {
  CDesignObjectQueries q;
  q.unitDesignId = [](const CActive*) { return 31; };
  q.partSlot = PartSlots::Slot;
  q.firstCarriedPart = PartSlots::Carried;
  SetDesignObjectQueries(q);
  auto* unitObject = new playertest::CTestUnit();
  playertest::CTestUnit& unit = *unitObject;
  unit.m_nParamID = Id(1, 0);
  auto* cannon = new CPartObject(kCannon, 0x19);
  auto* barrel = new CPartObject(kBarrel, 0x19);
  auto* armour = new CPartObject(kArmour, 0x9);
  auto* loose = new CPartObject(kArmour, 0x1);  // not a mounted part
  // Two entries must be ignored: loose has a valid slot but the wrong class, and barrel has slot
  // 12, beyond the ten slots. The barrel still appears in the design as the part carried by the
  // cannon.
  PartSlots::slots = {{cannon, 3}, {armour, 9}, {loose, 1}, {barrel, 12}};
  PartSlots::carried = {{cannon, barrel}, {armour, loose}};
  for (CPartObject* p : {cannon, armour, loose, barrel}) {
    unit.m_Parts.Add(p);
    // Gives up the test's own reference; the unit's part list keeps the object alive.
    p->Release();
  }
  CObjectTemplate d;
  d.SetFromObject(&unit);
  EXPECT_EQ(d.m_nId, 31);
  EXPECT_EQ(d.m_Chassis, Id(1, 0));
  Slots expect(10, {0, 0});
  expect[3] = {kCannon, kBarrel};
  expect[9] = {kArmour, 0};  // the carried object is no mounted part
  EXPECT_EQ(SlotsOf(d), expect);
  // Only units carry a design ID.
  auto* building = new playertest::CTestUnit(0x1025);
  building->m_nParamID = Id(1, 2);
  d.SetFromObject(building);
  building->Release();
  // The query would answer 31 here as well, so -1 shows that it is not used for a building.
  EXPECT_EQ(d.m_nId, -1);
  EXPECT_EQ(d.m_Chassis, Id(1, 2));
  d.SetFromObject(nullptr);
  EXPECT_EQ(d.m_Chassis, 0u);
  // The queries are global; restoring the defaults keeps later tests from calling into PartSlots.
  SetDesignObjectQueries(CDesignObjectQueries());
  unitObject->Release();
}

class TextDesignTest : public playertest::PlayersTest {};

TEST_F(TextDesignTest, ScriptDesignsAreAddedParkedOrRefused) {
  CGamePlayer* g = AddGamePlayer(1, 1, 1);
  EXPECT_EQ(g->AddTemplateFromText("Tank#Gun"), 0);  // no player in a world yet
  AddPlayer(1, 1, 1);
  // Counted after the player has joined, so that designs he already has do not disturb the
  // comparison.
  const size_t before = g->m_arrTemplates.size();
  struct Case {
    const char* text;
    int32_t result;
  } refused[] = {{nullptr, 0}, {"Nothing", 0}, {"Hall", 0}, {"Tank#Rocket", 0}, {"Tank#Gun#Gun", 0}};
  for (const Case& c : refused) EXPECT_EQ(g->AddTemplateFromText(c.text), c.result) << (c.text ? c.text : "null");
  EXPECT_EQ(g->m_arrTemplates.size(), before);
  EXPECT_TRUE(g->m_arrParkedTemplates.empty());
  ASSERT_EQ(g->AddTemplateFromText("Tank#Gun"), 1);
  ASSERT_EQ(g->m_arrTemplates.size(), before + 1);
  EXPECT_EQ(g->m_arrTemplates.back().m_Slots[0][0], playertest::Id("Gun"));
  // A duplicate counts as success but adds nothing, so a result of 1 does not mean that the list
  // grew.
  EXPECT_EQ(g->AddTemplateFromText("tank#gun"), 1);  // the same design again
  EXPECT_EQ(g->m_arrTemplates.size(), before + 1);
  // A part the player cannot build yet parks the design.
  ASSERT_EQ(g->AddTemplateFromText("Tank#Shield"), 1);
  ASSERT_EQ(g->m_arrParkedTemplates.size(), 1u);
  EXPECT_EQ(g->m_arrParkedTemplates[0].m_Slots[0][0], playertest::Id("Shield"));
  // A parked design already has a real ID, not the -1 of a fresh one.
  EXPECT_GE(g->m_arrParkedTemplates[0].m_nId, 0);
}

}  // namespace object_template_test
