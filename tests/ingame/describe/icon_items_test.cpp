/*
 * Checks how model names, designs, live objects and research entries become lists of icon items,
 * and how the animation records and their preview values are found. The fixture loads small
 * parameter tables and installs model services that only count visuals, so the tests can compare
 * item lists, mount indices and the numbers created and destroyed. The builders read these tables
 * and services from shared state, so both must be set before a build, and TearDown resets the
 * services and the animation table. The IconViews tests use no fixture and load their own tables.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/players/object_template.h"
#include "ingame/describe/icon_builders.h"
#include "tests/ingame/describe/describe_test_util.h"
#include "ui/icon_item.h"

using describetest::Id;
using describetest::Rec;
using describetest::Table;

namespace {

// Models of the fixture and the visuals made of them.
std::map<std::string, CIconMountTable> g_models;
// g_created doubles as the next visual handle: the first visual is 1, so a created one is not
// null. The service lambdas capture nothing and keep their state here.
int g_created = 0, g_destroyed = 0;
bool g_meshLoaded = false;

// Sets one bit per mount point and gives point i the direction 10 + i, so a direction found in an
// item tells which point it came from. For {0, 1, 3, 4} the mask is 0x1B and the directions are
// 10, 11, 13 and 14. The 64-bit mask limits i to 0..63.
CIconMountTable Points(std::initializer_list<int> present) {
  CIconMountTable t;
  for (int i : present) {
    t.present |= uint64_t(1) << i;
    t.direction[i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}

class IconItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chassis has point 4 but no point 2. A part missing from slot 4 was therefore dropped
    // because of its own record, one missing from slot 2 because of the mount table.
    g_models = {{"tank.msh", Points({0, 1, 3, 4})}, {"gun.msh", Points({0})}, {"plate.msh", Points({})}};
    g_created = g_destroyed = 0;
    g_meshLoaded = false;
    CIconModelServices s;
    s.createVisual = [](const char*, int32_t) -> void* { return reinterpret_cast<void*>(uintptr_t(++g_created)); };
    s.destroyVisual = [](void*) { ++g_destroyed; };
    // Hands out a pointer into g_models, valid only until that entry is erased or the map is
    // assigned again. A name without an entry, such as top.msh, gives null.
    s.mountPoints = [](const char* name) -> const CIconMountTable* {
      auto it = g_models.find(name);
      return it == g_models.end() ? nullptr : &it->second;
    };
    s.meshLoaded = [](const char*) { return g_meshLoaded; };
    SetIconModelServices(s);

    std::vector<Table> tables(2);
    // Integer field 0 is the class, field 2 holds flags (0x10 keeps a part out of the icon, 0x20
    // comes back as nVariantFlag) and field 10 names the point a part is turned as. String field 1
    // is the model. The tests address records by position, so Id(0, 4) is Top and new records
    // belong at the end.
    tables[0].records = {{"Tank", {{0, CLASS_UNIT}}, {}, {{1, "tank.msh"}}},
                         {"Gun", {{0, CLASS_CANNON}}, {}, {{1, "gun.msh"}}},
                         {"Plate", {{0, CLASS_EQUIPMENT49}, {10, 1}}, {}, {{1, "plate.msh"}}},
                         {"Hidden", {{0, CLASS_EQUIPMENT49}, {2, 0x10}}, {}, {{1, "plate.msh"}}},
                         {"Top", {{0, CLASS_CANNON}, {2, 0x20}}, {}, {{1, "top.msh"}}}};
    tables[1].records = {{"Anim0", {{0, 5}}}, {"Anim1", {{0, 6}}}};
    describetest::LoadParams(tables, {{"Lasers", {}, "lasers.msh"}, {"Radar", {}, "Pics\\radar.tga@0,0-32,32"}});
    // Table numbers count tables[0] as 1, so 2 selects Anim0 and Anim1.
    SetIconAnimationTable(2);
  }
  void TearDown() override {
    SetIconModelServices(CIconModelServices());
    SetIconAnimationTable(-1);
  }
};

TEST_F(IconItemsTest, DesignShowsOnlyPartsAtMountPointsTheChassisHas) {
  CObjectTemplate design;
  design.m_Chassis = Id(0, 0);
  design.m_Slots[0][0] = Id(0, 1);  // gun with its upgrade on the gun's point 0
  design.m_Slots[0][1] = Id(0, 4);
  design.m_Slots[1][0] = Id(0, 2);  // plate turned as point 1, where nothing hangs yet
  design.m_Slots[2][0] = Id(0, 1);  // no mount point 2: not shown, nor its upgrade
  design.m_Slots[2][1] = Id(0, 4);
  design.m_Slots[3][0] = Id(0, 2);  // plate turned as point 1, where a plate hangs now
  design.m_Slots[4][0] = Id(0, 3);  // a part that is never shown
  CIconItemArray items;
  BuildDesignIcon(design, items, false);
  // The items come in slot order: tank, gun, the gun's upgrade, then the plates of slots 1 and 3.
  // An upgrade must directly follow its part, because bAttachToPrevious refers to the item before
  // it.
  ASSERT_EQ(items.GetSize(), 5);
  EXPECT_STREQ(items[0].strName.c_str(), "tank.msh");
  EXPECT_EQ(items[0].nMountIndex, -1);
  EXPECT_EQ(items[1].nMountIndex, 0);
  EXPECT_STREQ(items[2].strName.c_str(), "top.msh");
  EXPECT_EQ(items[2].nMountIndex, 0);
  EXPECT_EQ(items[2].bAttachToPrevious, 1);
  EXPECT_EQ(items[2].nVariantFlag, 0x20);
  EXPECT_STREQ(items[3].strName.c_str(), "plate.msh");
  EXPECT_EQ(items[3].nMountIndex, 1);
  // Both plates carry 1 in field 10. At slot 1 that point is still free, so the direction stays 0;
  // at slot 3 it is taken, so the plate gets 10 + 1 = 11.
  EXPECT_EQ(items[3].nDirection, 0);
  EXPECT_EQ(items[4].nMountIndex, 3);
  EXPECT_EQ(items[4].nDirection, 11);  // the chassis's direction of point 1
  for (int i = 0; i < items.GetSize(); ++i) EXPECT_NE(items[i].nMountIndex, 2);
  // One visual per listed item: the parts left out created none.
  EXPECT_EQ(g_created, 5);

  // Without the chassis's mount table no part is shown at all.
  g_models.erase("tank.msh");
  // The array still holds five items here, so a size of 1 also shows that a build replaces the old
  // contents.
  BuildDesignIcon(design, items, false);
  EXPECT_EQ(items.GetSize(), 1);
}

// Map objects of a given class; parts know their slot.
class CClassObject : public CGameObject {
 public:
  CClassObject(ParamID id, uint32_t cls, int32_t slot) : m_nClass(cls), m_nSlot(slot) { m_nParamID = id; }
  uint32_t GetClassID() const override { return m_nClass; }
  uint32_t m_nClass;
  int32_t m_nSlot;
};
class CActiveObject : public CActive {
 public:
  uint32_t GetClassID() const override { return CLASS_UNIT; }
};

TEST_F(IconItemsTest, LiveObjectsShowTheirTypeOrTheirDesign) {
  CDesignObjectQueries q;
  // The cast is unchecked, so each part this query sees must be a CClassObject.
  q.partSlot = [](const CGameObject* part) { return static_cast<const CClassObject*>(part)->m_nSlot; };
  SetDesignObjectQueries(q);
  CIconItemArray items;
  CClassObject loose(Id(0, 2), 0x1, -1);  // a passive object: its type alone
  BuildIconForObject(&loose, items, false);
  ASSERT_EQ(items.GetSize(), 1);
  EXPECT_STREQ(items[0].strName.c_str(), "plate.msh");

  auto* tank = new CActiveObject;
  tank->m_nParamID = Id(0, 0);
  for (auto* part : {new CClassObject(Id(0, 1), CLASS_CANNON, 0), new CClassObject(Id(0, 1), CLASS_CANNON, 2)}) {
    tank->m_Parts.Add(part);
    // Gives up the test's own reference; from here the tank's part list keeps the part alive.
    part->Release();
  }
  BuildIconForObject(tank, items, false);
  ASSERT_EQ(items.GetSize(), 2) << "the gun in slot 2 has no mount point on the chassis";
  EXPECT_STREQ(items[0].strName.c_str(), "tank.msh");
  EXPECT_EQ(items[1].nMountIndex, 0);
  tank->Release();
  // A null object still empties the array, which held two items.
  EXPECT_EQ(BuildIconForObject(nullptr, items, false), nullptr);
  EXPECT_EQ(items.GetSize(), 0);
  // TearDown does not reset these queries, so the test does.
  SetDesignObjectQueries(CDesignObjectQueries());
}

TEST_F(IconItemsTest, VisualsWaitForFirstShowAndOnlyTheOwnerReleasesThem) {
  g_meshLoaded = true;
  CIconItemArray items;
  const CParamRecord* anim = BuildIconItems("tank.msh", 0, 1, items, true);
  ASSERT_NE(anim, nullptr);
  EXPECT_STREQ(anim->GetName(), "Anim1");
  ASSERT_EQ(items.GetSize(), 1);
  EXPECT_EQ(items[0].pVisual, nullptr);
  // The mount table is filled in at once, even while the visual waits.
  EXPECT_NE(items[0].pMountPoints, nullptr);
  items[0].EnsureVisual();
  EXPECT_EQ(g_created, 1);

  CIconItemArray copy;
  copy.Add(items[0]);
  items.SetSize(0, -1, true);  // the array drops names, never visuals
  EXPECT_EQ(g_destroyed, 0);
  // The copy holds the same visual as the original item, so releasing through it destroys that
  // visual once and clears the name.
  copy[0].ReleaseVisual();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_TRUE(copy[0].strName.IsEmpty());
  // An empty name returns null although animation record 1 exists, and empties the array.
  EXPECT_EQ(BuildIconItems("", 0, 1, copy, true), nullptr);
  EXPECT_EQ(copy.GetSize(), 0);
}

TEST_F(IconItemsTest, ResearchPicturesAndModels) {
  struct Case {
    const char* name;
    bool picture, hasRect;
    RECT rect;
  };
  // The extension alone, in either case, makes a name a picture. A source rectangle that is
  // incomplete or has trailing characters is dropped, but the name still counts as a picture.
  const Case cases[] = {
      {"Pics\\radar.tga@0,0-32,32", true, true, {0, 0, 32, 32}},
      {"Pics\\radar.TGA@0,0", true, false, {}},
      {"Pics\\radar.jpg", true, false, {}},
      {"Pics\\radar.tga@1,2-3,4x", true, false, {}},
      {"lasers", false, false, {}},
      {"lasers.msh", false, false, {}},
  };
  for (const Case& c : cases) {
    CString file;
    RECT rect{};
    bool hasRect = false;
    EXPECT_EQ(ParseResearchPicture(c.name, file, rect, hasRect), c.picture) << c.name;
    EXPECT_EQ(hasRect, c.hasRect) << c.name;
    if (c.hasRect) {
      EXPECT_EQ(rect.right, c.rect.right);
    }
  }
  CIconItemArray items;
  // Starts as a non-null value that must not be dereferenced, so the null check below proves that
  // the builder wrote to it.
  D3DTexture* texture = reinterpret_cast<D3DTexture*>(1);
  RECT rect{};
  BuildResearchIcon(1, 0, items, &texture, &rect, false);  // a model
  ASSERT_EQ(items.GetSize(), 1);
  EXPECT_STREQ(items[0].strName.c_str(), "lasers.msh");
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(BuildResearchIcon(2, 0, items, &texture, &rect, false), nullptr);  // picture not in the data
  EXPECT_EQ(items.GetSize(), 0);
  EXPECT_EQ(texture, nullptr);
}

// Without a set table the records come from the table whose record 0 is
// the object view; a face takes one of its two sets of seven values.
TEST(IconViews, FoundByNameAndReadAsTwoSets) {
  std::vector<Table> tables(2);
  tables[0].records = {{"Tank", {{0, CLASS_UNIT}}, {}, {{1, "tank.msh"}}}};
  // Set s takes fields 7 * s to 7 * s + 6, in the order x, y, z, turn rate, distance, yaw, pitch.
  // The distance of set 1 is thus field 7 + 4 = 11, which holds 3; fields left out, such as 8,
  // read as 0.
  tables[1].records = {{kIconViewRecord, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {5, 35}, {6, 30}, {7, -5}, {11, 3},
                                          {12, 20}, {13, 15}}},
                       {"Flat", {{4, 0}}}};
  describetest::LoadParams(tables);
  SetIconAnimationTable(-1);
  const CParamRecord* first = GetIconAnimationRecord(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetIconAnimationRecord(1), &GetParamTable(2)->GetRecord(1));
  EXPECT_EQ(GetIconAnimationRecord(2), nullptr);
  struct Case {
    const CParamRecord* record;
    int32_t set;
    IconPreviewValues want;
  };
  // A null record or a set past the second gives zeros and a camera distance of 1, the same as a
  // stored distance of 0.
  const Case cases[] = {
      {first, 0, {1, 2, 3, 4.0f, 2.0f, 35, 30}},
      {first, 1, {-5, 0, 0, 0.0f, 3.0f, 20, 15}},
      {GetIconAnimationRecord(1), 0, {0, 0, 0, 0.0f, 1.0f, 0, 0}},  // distance 0 fits
      {nullptr, 0, {0, 0, 0, 0.0f, 1.0f, 0, 0}},
      {first, 2, {0, 0, 0, 0.0f, 1.0f, 0, 0}},  // no third set
  };
  for (const Case& c : cases) {
    const IconPreviewValues v = GetIconPreviewValues(c.record, c.set);
    EXPECT_EQ(v.x, c.want.x);
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.z, c.want.z);
    EXPECT_EQ(v.turnRate, c.want.turnRate);
    EXPECT_EQ(v.cameraDistance, c.want.cameraDistance);
    EXPECT_EQ(v.cameraYaw, c.want.cameraYaw);
    EXPECT_EQ(v.cameraPitch, c.want.cameraPitch);
  }
  // A set table wins over the name.
  SetIconAnimationTable(1);
  EXPECT_EQ(GetIconAnimationRecord(0), &GetParamTable(1)->GetRecord(0));
  // The chosen table outlives the test, and without a fixture nothing else resets it.
  SetIconAnimationTable(-1);
}

// Link 1 of the special-updates table names the presentations' table (by
// its table part) ahead of the object view's name.
TEST(IconViews, TheSpecialUpdatesLinkNamesTheTable) {
  std::vector<Table> tables(3);
  tables[0].records = {{"Presentation", {{0, 9}}}};
  tables[1].records = {{kIconViewRecord, {{0, 1}}}};
  // The upper half of the value is the table number, 1, which is tables[0]. The lower half, 5,
  // plays no part: that table has a single record, and record 0 is still found.
  tables[2].records = {{"__SPECIAL_UPDATES_FIRST__", {{0, 0}}}, {"PreviewLink", {{0, (1 << 16) | 5}}}};
  describetest::LoadParams(tables);
  SetIconAnimationTable(-1);
  EXPECT_EQ(GetIconAnimationRecord(0), &GetParamTable(1)->GetRecord(0));
}

}  // namespace
