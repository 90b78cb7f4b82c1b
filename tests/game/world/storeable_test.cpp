// Map objects on a world: placement and moves on the object grid, cell
// parts, presence, removal; the footprint queries; the level's object lines,
// the side colours and the saved form's older hit points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/Misc/object_stream.h"
#include "game/objects/game_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_predicates.h"
#include "game/objects/storeable.h"
#include "game/objects/storeable_text.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/test_support.h"

using namespace worldtest;

namespace storeable_test {

// Coordinates are map units, 256 to a cell. The casts keep the low 16 bits, so a negative argument
// wraps: -1 becomes 65535.
CPosition Pos(int32_t x, int32_t y, int32_t z = 0) {
  CPosition p;
  p.x = static_cast<uint16_t>(x);
  p.y = static_cast<uint16_t>(y);
  p.z = static_cast<uint16_t>(z);
  return p;
}

// Headings count 256 steps to a full turn, so 64 is a quarter turn and a uint8_t holds the whole
// range.
CDirection Dir(uint8_t heading) {
  CDirection d;
  d.heading = heading;
  return d;
}

// Takes block coordinates, not cells or map units. A block is four cells wide, so cell 9 lies in
// block 2.
int32_t BucketCount(CWorld* w, int32_t bx, int32_t by) { return w->GetBucket(bx, by)->Count(); }

}  // namespace storeable_test

using storeable_test::Dir;
using storeable_test::Pos;

// Walks one object through the kinds of move the grid tells apart: none, inside a cell, across a
// block border, into another block and over the map edge. After each it checks the object lists,
// the cell parts and the block masks.
TEST(StoreableTest, MovesOnTheGrid) {
  auto w = MakeWorld(32, 32);
  CTestObject* o = Place(w.get(), &SmallModel(), 5 * 256, 5 * 256, 0, 1, 2);
  CTestObject* other = Place(w.get(), &PointModel(), 6 * 256, 6 * 256, 0, 2);
  // Bit 2 comes from the object placed with 2 as its last argument. The second object adds no bit,
  // which is why this mask can drop to 0 later while that object still stands in the block.
  EXPECT_EQ(w->m_arrBlockMasks.At(1, 1), 1u << 2);
  // Cells 5..6 stay in block 1: no cell parts, same list.
  EXPECT_EQ(o->m_CellParts.GetSize(), 0);
  // The flags are cleared by hand so that the next checks see only what SetPosition itself sets.
  o->m_nFlags &= ~(OBJ_MOVED | OBJ_TURNED);
  // Setting the same position and heading again must raise neither flag.
  o->SetPosition(o->m_Pos, o->m_Dir);
  EXPECT_EQ(o->m_nFlags & (OBJ_MOVED | OBJ_TURNED), 0u);
  // Ten units is still inside cell 5, yet it counts as a move. The heading is unchanged, so only
  // OBJ_MOVED may appear.
  o->SetPosition(Pos(5 * 256 + 10, 5 * 256), o->m_Dir);
  EXPECT_EQ(o->m_nFlags & (OBJ_MOVED | OBJ_TURNED), uint32_t(OBJ_MOVED));
  // The object is still at the head, in front of the one placed after it, so a move within the
  // block does not relink it at the tail.
  EXPECT_EQ(w->GetBucket(1, 1)->m_pHead, o);
  // Cell 7: the footprint reaches block 2 -> one cell part.
  o->SetPosition(Pos(7 * 256, 5 * 256), o->m_Dir);
  // The model is two cells wide, so from cell 7 it covers cells 7 and 8. Cell 8 is the first of
  // block 2, and the part stands in that block's list and sets the owner's mask bit there.
  EXPECT_EQ(o->m_CellParts.GetSize(), 1);
  EXPECT_EQ(storeable_test::BucketCount(w.get(), 2, 1), 1);
  EXPECT_EQ(w->m_arrBlockMasks.At(2, 1), 1u << 2);
  // Into another block: out of the old list, at the tail of the new one.
  o->SetPosition(Pos(9 * 256, 9 * 256), o->m_Dir);
  // Cell 9 is in block 2 on both axes. The owner leaves block (1, 1) and its part leaves block (2,
  // 1), so both masks must fall back to 0.
  EXPECT_EQ(w->GetBucket(1, 1)->m_pHead, other);
  EXPECT_EQ(w->m_arrBlockMasks.At(1, 1), 0u);
  EXPECT_EQ(w->m_arrBlockMasks.At(2, 1), 0u);
  EXPECT_EQ(w->m_arrBlockMasks.At(2, 2), 1u << 2);
  // A footprint past the map edge gets parts only inside the map.
  o->SetPosition(Pos(31 * 256, 31 * 256), o->m_Dir);
  // The footprint would cover cells 31 and 32, but a 32-cell map ends at cell 31. What is left
  // lies in the owner's own block 7, so no part is needed.
  EXPECT_EQ(o->m_CellParts.GetSize(), 0);
  EXPECT_EQ(CountObjects(w.get()), 2);
  // Remove(0) keeps the live flag; Kill clears it.
  o->AddRef();
  // The reference taken just before keeps the object alive when the grid lets go of it. Without it
  // the flag checks below could read a freed object.
  o->Remove(0);
  EXPECT_TRUE(o->m_nFlags & OBJ_LIVE);
  EXPECT_FALSE(o->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(w->m_arrBlockMasks.At(7, 7), 0u);
  // An object taken off with Remove(0) can be put back on the grid, here so that Kill has a placed
  // object to work on.
  o->CreatePosition(w.get(), Pos(100, 100), Dir(0), 1, 0, 0);
  o->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(o->m_nFlags & OBJ_LIVE);
  // Kill gives up the grid's reference and leaves the one this test took. The Release that follows
  // is the last one, and only the other object is still counted.
  EXPECT_EQ(o->GetRefCount(), 1);
  o->Release();
  EXPECT_EQ(CountObjects(w.get()), 1);
}

TEST(StoreableTest, VisitStampsReachOwnerAndParts) {
  auto w = MakeWorld(16, 16);
  CTestObject* wide = Place(w.get(), &WideModel(), 6 * 256, 256);
  ASSERT_EQ(wide->m_CellParts.GetSize(), 2);
  CStoreable* part = wide->m_CellParts[0];
  // Stamping any one part must reach the owner and the sibling part, so a search that meets a wide
  // object in several blocks sees it as visited after the first meeting. Only slot 1 is stamped;
  // slot 0 stays 0.
  part->SetVisitStamp(1, 77, nullptr);
  EXPECT_EQ(wide->m_nVisitStamp[1], 77u);
  EXPECT_EQ(wide->m_CellParts[1]->m_nVisitStamp[1], 77u);
  EXPECT_EQ(part->m_nVisitStamp[1], 77u);
  EXPECT_EQ(wide->m_nVisitStamp[0], 0u);
}

// Covers the turning of offsets, the containment test for point objects and for cell footprints,
// and the distance from a point object to a footprint.
TEST(FootprintTest, TurningAndContainment) {
  struct Turn {
    int32_t x, y;
    uint8_t dir;
    int32_t ex, ey;
  } turns[] = {{100, 0, 64, 0, -100}, {100, 0, 128, -100, 0}, {0, 100, 64, 100, 0}, {100, 0, 0, 100, 0}};
  for (const Turn& t : turns) {
    int32_t x = 0, y = 0;
    // Heading 0 points along +y, and heading 64 carries (0, 100) to (100, 0). The same turn
    // carries (100, 0) to (0, -100).
    RotateOffset(t.x, t.y, t.dir, &x, &y);
    EXPECT_EQ(x, t.ex) << int(t.dir);
    EXPECT_EQ(y, t.ey) << int(t.dir);
  }
  auto w = MakeWorld(16, 16);
  CTestObject* point = Place(w.get(), &PointModel(), 2000, 2000);
  struct Case {
    int32_t dx, dy;
    bool in;
  } pointCases[] = {{128, 128, true}, {129, 0, false}, {-128, 0, true}};
  // A point object fills a square of 128 units to either side, edges included. The corner (128,
  // 128) is inside although it is about 181 units away, so this is no circle test.
  for (const Case& c : pointCases) EXPECT_EQ(point->ContainsPoint(Pos(2000 + c.dx, 2000 + c.dy), 0), c.in);

  CTestObject* small = Place(w.get(), &SmallModel(), 1280, 1280);  // cells (0,0), (1,0), (0,1), (1,1)
  // Footprint cells are centred on their offsets and reach 128 units around them. Cells 0 and 1
  // together span -128 to 384 on an axis, both ends included, so 385 is outside.
  Case smallCases[] = {{-128, -128, true}, {-129, 0, false}, {256 + 128, 256 + 128, true}, {256 + 129, 0, false}};
  for (const Case& c : smallCases) EXPECT_EQ(small->ContainsPoint(Pos(1280 + c.dx, 1280 + c.dy), 0), c.in) << c.dx;
  // The last argument 1 adds the height test, which the checks above leave out by passing 0. The
  // upper limit is inclusive: 200 above 4096 still hits and 201 does not.
  EXPECT_TRUE(small->ContainsPoint(Pos(1280 + 256, 1280 + 256, 4096 + 200), 1));
  EXPECT_FALSE(small->ContainsPoint(Pos(1280 + 256, 1280 + 256, 4096 + 201), 1));  // cell (1,1) is lower
  // Turned by 32: points are turned back about the position and tested
  // against quadrant 0's footprint.
  small->SetPosition(small->m_Pos, Dir(32));
  CPosition onCell;
  RotatePointAbout(Pos(1280 + 300, 1280), small->m_Pos, 32, &onCell);
  EXPECT_TRUE(small->ContainsPoint(onCell, 0));
  // Turning (300, 300) back by 32 steps, an eighth of a turn, puts it about 424 units out along
  // one axis, past the limit of 384.
  EXPECT_FALSE(small->ContainsPoint(Pos(1280 + 300, 1280 + 300), 0));  // inside when unturned
  // The heading goes back to 0 because the expected distance below is worked out from the unturned
  // cells.
  small->SetPosition(small->m_Pos, Dir(0));

  // The nearest cell is (1, 1), centred at 1280 + 256 = 1536. The expected offset is therefore
  // 2000 - 1536 = 464 on both axes, not the 720 to the object's own position.
  EXPECT_EQ(point->DistanceTo(small), static_cast<uint32_t>(GameDistance(2000 - 1280 - 256, 2000 - 1280 - 256)));
  CModelDesc empty;
  // The model claims a footprint but gets no cells, so there is nothing to measure to and the
  // distance is the largest unsigned value.
  empty.bNoFootprint = false;
  CTestObject* hollow = Place(w.get(), &empty, 3000, 3000);
  EXPECT_EQ(point->DistanceTo(hollow), 0xFFFFFFFFu);
}

TEST(FootprintTest, FreeCellNear) {
  auto w = MakeWorld(32, 32);
  // Clears the terrain bits so that only the obstacles set below can rule out a cell.
  w->m_arrTerrainBits.Fill(0);
  CTestObject* small = Place(w.get(), &SmallModel(), 10 * 256, 10 * 256);  // borders: cells (9,10), (12,10)
  int32_t x = -1, y = -1;
  // The target is cell (13, 10). Border cell 12 is one cell away and cell 9 is four away, so the
  // nearer one wins until it is occupied.
  EXPECT_TRUE(small->FindFreeCellNear(10, 10, 0, Pos(13 * 256, 10 * 256), 0, 0, 0, &x, &y));
  EXPECT_EQ(x, 12);
  *w->OccupancyAt(12, 10) = 1;
  EXPECT_TRUE(small->FindFreeCellNear(10, 10, 0, Pos(13 * 256, 10 * 256), 0, 0, 0, &x, &y));
  EXPECT_EQ(x, 9);
  w->m_arrTerrainBits.At(9, 10) = 0x10;
  // Cell 12 is occupied and cell 9 has a terrain bit set. The sixth argument 1 does not lift
  // either of these obstacles.
  EXPECT_FALSE(small->FindFreeCellNear(10, 10, 0, Pos(13 * 256, 10 * 256), 0, 1, 0, &x, &y));
  // Cells that are skipped are no candidates; occupied-by-test ones are with the flag.
  w->m_arrTerrainBits.At(9, 10) = 0;
  *w->OccupancyAt(12, 10) = 0;
  // This place test refuses whatever cell it is asked about. With the sixth argument 0 no
  // candidate is left; with 1 the refused cells count again and the nearest, 12, is returned.
  CStoreable::SetPlaceTests([](CObjectWorld*, int32_t, int32_t, int32_t, int32_t) { return false; }, nullptr);
  EXPECT_FALSE(small->FindFreeCellNear(10, 10, 0, Pos(13 * 256, 10 * 256), 0, 0, 0, &x, &y));
  EXPECT_TRUE(small->FindFreeCellNear(10, 10, 0, Pos(13 * 256, 10 * 256), 0, 1, 0, &x, &y));
  EXPECT_EQ(x, 12);
  // The place tests are static and shared by all objects, so they are taken out again before later
  // searches run.
  CStoreable::SetPlaceTests(nullptr, nullptr);
  // A one-cell model is a point object, yet its border cells are searched.
  CModelDesc one;
  one.bNoFootprint = true;
  one.footprints[0].border[1] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  CTestObject* post = Place(w.get(), &one, 20 * 256, 20 * 256);
  ASSERT_TRUE(post->IsPointObject());
  EXPECT_TRUE(post->FindFreeCellNear(20, 20, 0, Pos(22 * 256, 20 * 256), 1, 0, 0, &x, &y));
  EXPECT_EQ(x, 21);
  EXPECT_EQ(y, 20);
}

namespace storeable_test {

// Parameters with a map-object record "Rock" (class 0x5, 500 hit points).
void LoadRockParameters() {
  // Callers must end with ClearParameters, since the loaded records outlive this function. A
  // failed ASSERT here leaves only this helper, not the calling test.
  CParamFileData data;
  objtest::FillData(data, {{0, PARAM_CATEGORY_OBJECTS, {"Rock"}, {0x5, 0, 0, 0, 0, 0, 0, 500}}}, {});
  ASSERT_EQ(objtest::LoadFileBytes("rock.par", objtest::WriteData(data)), 1);
}

}  // namespace storeable_test

TEST(StoreableTextTest, LinesAndDamagedLines) {
  storeable_test::LoadRockParameters();
  auto w = MakeWorld(16, 16);
  CStoreableLine written;
  std::strcpy(written.design, "Rock");
  // Lines store hit points as a percentage of the record's value: 50 percent of 500 gives the 250
  // expected below.
  written.nHPPercent = 50;
  written.x = 1000;
  written.y = 2000;
  written.z = 4096;
  written.nHeading = 64;
  char text[512];
  ASSERT_GT(FormatStoreableLine(written, text, sizeof(text)), 0);
  CStoreable* made = CreateStoreableFromText(text, w.get(), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nHP, 250);
  EXPECT_EQ(made->m_Pos.x, 1000);
  EXPECT_EQ(made->m_Dir.heading, 64);
  EXPECT_EQ(made->GetRefCount(), 1);  // the grid holds it
  EXPECT_TRUE(made->m_nFlags & OBJ_LIVE);

  CStoreableLine parsed;
  // Twelve fields after the keyword are the minimum. The numbers after them are optional and fill
  // extra from index 0; slots without a number read -1, so "7 8" sets extra[0] and extra[1] only.
  ASSERT_EQ(ParseStoreableLine("Storeable Rock -1 100 1 2 3 4 5 6 1.5 -1 0", &parsed), 1);
  EXPECT_EQ(parsed.extra[0], -1);
  EXPECT_EQ(parsed.extra[3], -1);
  ASSERT_EQ(ParseStoreableLine("Storeable Rock -1 100 1 2 3 4 5 6 1.5 -1 0 7 8", &parsed), 1);
  EXPECT_EQ(parsed.extra[1], 8);
  EXPECT_EQ(parsed.extra[2], -1);

  std::string longDesign = "Storeable " + std::string(300, 'R') + " -1 100 1000 1000 0 0 0 0 1.0 -1 0";
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"11 fields", "Storeable Rock -1 100 1000 1000 0 0 0 0 1.0 -1"},
      {"empty", ""},
      {"other keyword", "Passive Rock -1 100 1000 1000 0 0 0 0 1.0 -1 0"},
      {"text in a number", "Storeable Rock -1 x 1000 1000 0 0 0 0 1.0 -1 0"},
      {"x negative", "Storeable Rock -1 100 -1 1000 0 0 0 0 1.0 -1 0"},
      {"x past the map", "Storeable Rock -1 100 4096 1000 0 0 0 0 1.0 -1 0"},
      {"y past the map", "Storeable Rock -1 100 1000 99999 0 0 0 0 1.0 -1 0"},
      {"unknown design", "Storeable Nothing -1 100 1000 1000 0 0 0 0 1.0 -1 0"},
      {"design longer than the buffer", longDesign},
  };
  // A 16-cell map is 4096 units wide, so x = 4096 is the first value outside. Each of these lines
  // must give null and leave nothing on the grid, which the object count below confirms.
  for (const Case& c : cases) EXPECT_EQ(CreateStoreableFromText(c.line.c_str(), w.get(), 0), nullptr) << c.name;
  EXPECT_EQ(CreateStoreableFromText(nullptr, w.get(), 0), nullptr);
  EXPECT_EQ(CountObjects(w.get()), 1);
  // Huge numbers stay within their fields.
  CStoreable* odd = CreateStoreableFromText("Storeable Rock -1 2147483647 0 0 99999 999 -5 0 -2.0 -1 0", w.get(), 0);
  ASSERT_NE(odd, nullptr);
  // 500 hit points times a percentage of 2147483647 does not fit in 32 bits. The test asks only
  // that the result has not wrapped to a negative number.
  EXPECT_GE(odd->m_nHP, 0);
  ClearParameters();
}

// Form 2.2 stored hit points as a float. The cases fix the rounding: 99.7 goes up to 100, exactly
// half (99.5) goes down to 99, and -3.6 becomes -3, not -4.
TEST(StoreableTest, OldSavesRoundHitPoints) {
  storeable_test::LoadRockParameters();
  struct Case {
    float hp;
    int32_t expect;
  } cases[] = {{99.7f, 100}, {99.5f, 99}, {0.0f, 0}, {-3.6f, -3}};
  for (const Case& c : cases) {
    CStoreable object;
    object.SetTemplate(FindParamID("Rock"));
    objtest::Block block;
    {
      // The inner scope closes the writer before the bytes of the block are read.
      auto out = objtest::Writer(block);
      object.Save(out.get());
    }
    // Save form 2.3 written; rewrite the two words as floats for a 2.2 read.
    std::vector<uint8_t> bytes = block.Bytes();
    // hit points, chemical damage and steps, source, half height, seen-by,
    // effect, minimap mark, marker, countdown, chemical totals: 40 bytes.
    ASSERT_GE(bytes.size(), 40u);
    // The record is located from the end because the fields after it have a fixed size. The offset
    // must be worked out before the last 8 bytes are erased; being in front of them, it stays
    // valid.
    size_t hpAt = bytes.size() - 40;
    std::memcpy(&bytes[hpAt], &c.hp, 4);
    bytes.erase(bytes.end() - 8, bytes.end());  // 2.2 lacks the chemical totals
    block.Assign(bytes);
    // The version given to the reader, not a mark in the bytes, makes Load take the older layout.
    auto in = objtest::Reader(block, objtest::kVersion22);
    CStoreable loaded;
    loaded.Load(in.get());
    EXPECT_TRUE(in->IsOk()) << c.hp;
    EXPECT_EQ(loaded.m_nHP, c.expect) << c.hp;
  }
  ClearParameters();
}

// The colour table is static, so the test resets it first, before each case and at the end. A slot
// the file does not fill must then read 0.
TEST(SideColorsTest, FileAndDamagedFiles) {
  CGameObject::ResetSideColors();
  EXPECT_EQ(CGameObject::LoadSideColors(), 0);  // no file: nothing changes
  EXPECT_EQ(CGameObject::GetSideColor(0), 0u);
  std::string many;
  for (int i = 0; i < 20; ++i) many += "0x" + std::to_string(100 + i) + "\n";
  std::string binary(300, '\0');
  // 37 is odd, so the first 256 bytes run through all byte values, zeros and line ends among them.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);
  struct Case {
    const char* name;
    std::string text;
    uint32_t first, second, sixteenth;
  } cases[] = {
      {"plain", "0xFF0000\n0x00FF00\n", 0xFF0000, 0x00FF00, 0},
      {"text lines skipped", "red\n0x10\n# 0x5\n0x20", 0x10, 0x20, 0},
      {"more than 16", many, 0x100, 0x101, 0x115},
      {"CR LF and blanks", "0x1\r\n\r\n0x2\r\n", 0x1, 0x2, 0},
      {"empty", "", 0, 0, 0},
      {"prefix without digits", "0x\n0xZZ\n0x7\n", 0x7, 0, 0},
      {"long line", std::string(1000, '0') + "\n0x9\n", 0x9, 0, 0},
      {"binary", binary, CGameObject::GetSideColor(0), CGameObject::GetSideColor(1), 0},
  };
  for (const Case& c : cases) {
    CGameObject::ResetSideColors();
    ztest::WriteTextFile("Interface/SideColors.txt", c.text);
    // The result 1 says that a file was found, not that it held a colour; the empty file gives 1
    // as well.
    EXPECT_EQ(CGameObject::LoadSideColors(), 1) << c.name;
    if (std::string(c.name) == "binary") continue;  // only: no crash, no overrun
    EXPECT_EQ(CGameObject::GetSideColor(0), c.first) << c.name;
    EXPECT_EQ(CGameObject::GetSideColor(1), c.second) << c.name;
    EXPECT_EQ(CGameObject::GetSideColor(15), c.sixteenth) << c.name;
  }
  // Indexes on both sides of 0 to 15 give 0xFFFFFFFF, which differs from the 0 of an unset slot.
  EXPECT_EQ(CGameObject::GetSideColor(16), 0xFFFFFFFFu);
  EXPECT_EQ(CGameObject::GetSideColor(-1), 0xFFFFFFFFu);
  CGameObject::ResetSideColors();
}

TEST(SideColorsTest, DemoFileFillsAllSixteen) {
  std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/world/SideColors.txt");
  ASSERT_FALSE(bytes.empty());
  ztest::WriteFile("Interface/SideColors.txt", bytes);
  CGameObject::ResetSideColors();
  EXPECT_EQ(CGameObject::LoadSideColors(), 1);
  // The reset left zeros, so a non-zero value shows that the slot was filled from the file.
  for (int32_t i = 0; i < 16; ++i) EXPECT_NE(CGameObject::GetSideColor(i), 0u) << i;
  CGameObject::ResetSideColors();
}

TEST(ObjectPredicatesTest, LandMovementAndInside) {
  struct Case {
    int32_t kind;
    int32_t land;
  } kinds[] = {{MOVEMENT_GROUND, 1}, {MOVEMENT_HOVER, 0}, {MOVEMENT_WINGED, 0}};
  for (const Case& c : kinds) EXPECT_EQ(HasLandMovement(c.kind), c.land) << c.kind;
  // The predicate returns the flag bit itself, 4096, and not 1, so callers must not compare it
  // with 1. OBJ_INSIDE is a different flag and does not count.
  EXPECT_EQ(IsInsideObject(OBJ_INSIDE_OBJECT | OBJ_LIVE), 4096u);
  EXPECT_EQ(IsInsideObject(OBJ_LIVE | OBJ_INSIDE), 0u);
}

namespace storeable_test {

// Hands out one sound set, under id 7, and counts the references. A count of 0 at the end shows
// that gets and releases were balanced.
class CTestSounds final : public ISoundService {
 public:
  CSoundSetInfo set;
  int32_t refs = 0;
  CSoundSetInfo* GetSoundSet(int32_t id) override {
    if (id != 7) return nullptr;
    ++refs;
    return &set;
  }
  void ReleaseSoundSet(CSoundSetInfo*) override { --refs; }
};

}  // namespace storeable_test

TEST(GameObjectTest, SoundEventsAndTemplates) {
  CParamFileData data;
  // Both records carry sound set id 7, the one the test service knows, so changing from one
  // template to the other keeps a valid set.
  objtest::FillData(data, {{0, PARAM_CATEGORY_OBJECTS, {"Rock", "Stone"}, {0x5, 0, 0, 0, 0, 7, 0, 500}}}, {});
  ASSERT_EQ(objtest::LoadFileBytes("sounds.par", objtest::WriteData(data)), 1);
  storeable_test::CTestSounds sounds;
  // The set has two entries but only entry 0 is present, so the object's event mask becomes 0x1.
  sounds.set.nEntries = 2;
  sounds.set.bEntryPresent[0] = true;
  CGameServices services;
  services.sound = &sounds;
  SetGameServices(services);
  {
    CStoreable object;
    object.SetTemplate(FindParamID("Rock"));
    EXPECT_EQ(object.m_nSoundEventMask, 0x1u);
    object.RaiseSoundEvent(0x2);  // the set lacks entry 1
    EXPECT_EQ(object.m_nPendingSoundEvents, 0u);
    // One known event is enough to let the request through, and it is stored whole: bit 1 becomes
    // pending although the set lacks it.
    object.RaiseSoundEvent(0x3);
    EXPECT_EQ(object.m_nPendingSoundEvents, 0x3u);
    object.m_nPendingSoundEvents = 0x101;
    HeadlessServices::SetGameTick(100);
    object.RaiseSoundEventNow(0x1);
    HeadlessServices::SetGameTick(130);
    // The event raised at tick 100 is still given out at tick 130. Taking clears bit 0 but leaves
    // bit 8 pending.
    EXPECT_EQ(object.TakeSoundEvents(), 0x101u);
    EXPECT_EQ(object.m_nPendingSoundEvents, 0x100u);
    object.m_nPendingSoundEvents |= 0x1;
    HeadlessServices::SetGameTick(131);
    // Bit 0 is pending again, but at 31 ticks after the raise it is held back. Bit 8 is still
    // returned.
    EXPECT_EQ(object.TakeSoundEvents(), 0x100u);
    HeadlessServices::SetGameTick(0);
    // Same model in another case: no reload; a missing record: nothing changes.
    GetParamRecord(FindParamID("Stone"))->SetString(1, "ROCK.MSH");
    // The return value tells of a reload, not of success: it is 0 here although the object does
    // take the new template id.
    EXPECT_EQ(object.ChangeTemplate(FindParamID("Stone")), 0);
    EXPECT_EQ(object.m_nParamID, FindParamID("Stone"));
    EXPECT_EQ(object.ChangeTemplate(0x7FFF0000), 0);
    EXPECT_EQ(object.m_nParamID, FindParamID("Stone"));
    // Without an entity the visual operations change no flags.
    object.SetVisible(0);
    object.SetVisualFlag(1);
    object.SetParentVisual(&object, 0);
    EXPECT_EQ(object.m_nFlags & (OBJ_HIDDEN | OBJ_VISUAL_SWITCH | OBJ_INSIDE), 0u);
  }
  // The inner scope has destroyed the object by now, so its sound set must have been released.
  EXPECT_EQ(sounds.refs, 0);
  // The service is a local of this test, so the global services are replaced before it goes out of
  // scope.
  SetGameServices(CGameServices());
  ClearParameters();
}

// Six cells make one full block of four and a rest of two. The block count is rounded down to 1,
// so cells 4 and 5 must be filed in block 0 and not in a block 1 that does not exist.
TEST(StoreableTest, NarrowWorldFilesEdgeCellsInTheLastBlock) {
  auto w = MakeWorld(6, 6);
  EXPECT_EQ(w->m_nBlocksX, 1);
  EXPECT_EQ(w->m_arrTextures.SizeX(), 1);
  CTestObject* o = Place(w.get(), &PointModel(), 5 * 256 + 10, 5 * 256 + 10);
  EXPECT_EQ(w->GetBucket(0, 0)->m_pHead, o);
  o->AddRef();
  o->Remove(1);
  EXPECT_EQ(w->GetBucket(0, 0)->m_pHead, nullptr);
  o->Release();
}

TEST(StoreableTest, SavedFormRoundTrip) {
  storeable_test::LoadRockParameters();
  // Reading a reference builds the object from its registered class, so registration has to come
  // before the read.
  RegisterStoreableClasses();
  CStoreable* object = new CStoreable();
  object->SetTemplate(FindParamID("Rock"));
  object->InitForPlayer(nullptr, nullptr);
  object->m_Pos = Pos(1234, 2345, 4100);
  object->m_Dir = Dir(77);
  object->m_nSeenBy = 0x1234;
  object->m_nMapMarker = 9;
  object->m_nDrawnCountdown = 12;
  object->m_nChemTotal = 55;
  object->m_Visual.fScale = 1.5f;
  // The hash is taken before the original is released; afterwards it is the only thing left to
  // compare the copy with.
  CStateHash before;
  object->HashState(before);
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), object);
  }
  object->Release();
  auto in = objtest::Reader(block);
  CSerializable* loaded = ReadObjectReference(in.get());
  ASSERT_TRUE(in->IsOk());
  auto* copy = dynamic_cast<CStoreable*>(loaded);
  ASSERT_NE(copy, nullptr);
  CStateHash after;
  copy->HashState(after);
  EXPECT_EQ(after.Value(), before.Value());
  EXPECT_EQ(copy->m_nHP, 500);
  // Read references are borrowed: the reader frees the copy when it closes.
  in.reset();
  // Every cut of the saved form fails cleanly.
  std::vector<uint8_t> bytes = block.Bytes();
  // Cuts run from 0 bytes upward in steps of 3 and stay below the full size, so the complete form
  // is not among them. The reader reports the failure through IsOk.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    objtest::Block part;
    part.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    auto reader = objtest::Reader(part);
    ReadObjectReference(reader.get());
    EXPECT_FALSE(reader->IsOk()) << cut;
  }
  ClearParameters();
}

// The probe point at y = 1000 lies on ground of height 4096 + 1000 = 5096, which most cases expect
// back. Mode 0x80 adds 64, and 0x10 takes the water surface's level instead of the ground.
TEST(StoreableTest, TerrainAlignment) {
  auto w = MakeWorld(16, 16);
  CModelDesc box;
  box.bNoFootprint = true;
  box.nLeft = box.nRight = box.nFront = box.nBack = 128;
  // Heights rise by 1 per map unit in +y: the front is higher.
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t i = 0; i < 64; ++i) w->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(4096 + 64 * j);
  w->m_arrWaterSurfaces.resize(1);
  w->m_arrWaterSurfaces[0].nLevel = 9000;
  w->m_arrWater.At(4, 3) = 0;  // the cell of the probe point
  struct Case {
    const char* name;
    int32_t mode;
    int32_t z;
    uint8_t pitch, roll;
  } cases[] = {
      {"plain height", 0x00, 4096 + 1000, 0, 0},
      {"raised", 0x80, 4096 + 1000 + 64, 0, 0},
      {"surface", 0x10, 9000, 0, 0},
      {"corners, no angles", 0x01, 4096 + 1000, 0, 0},
      // Front corners 128 above the centre, back 128 below: pitch atan2(128, 128) = 32 steps.
      {"pitch", 0x02, 4096 + 1000, 32, 0},
      {"roll on a slope along y", 0x04, 4096 + 1000, 0, 0},
  };
  for (const Case& c : cases) {
    // Position and direction are changed in place, so each case starts from new ones. The starting
    // z of 0 must be overwritten.
    CPosition pos = Pos(4 * 256 + 100, 1000);
    CDirection dir = Dir(0);
    CStoreable::ComputeTerrainAlignment(w.get(), &box, &pos, &dir, c.mode);
    EXPECT_EQ(pos.z, c.z) << c.name;
    EXPECT_EQ(dir.pitch, c.pitch) << c.name;
    // The ground rises only along y and the heading is 0, so the left and right corners are
    // equally high and the roll stays 0.
    EXPECT_EQ(dir.roll, c.roll) << c.name;
  }
}

TEST(FootprintTest, RotationMatrixAndRanges) {
  int32_t x = 100, y = 0, z = 0;
  // Works in place, with heading, pitch and roll as the angles. The result matches what
  // RotateOffset gives for heading 64.
  TransformPoint(&x, &y, &z, 64, 0, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -100);
  x = 0, y = 100, z = 0;
  TransformPoint(&x, &y, &z, 0, 64, 0);  // pitch up turns +y towards +z
  EXPECT_EQ(y, 0);
  EXPECT_EQ(std::abs(z), 100);
  auto w = MakeWorld(16, 16);
  CTestObject* small = Place(w.get(), &SmallModel(), 2048, 2048);
  int32_t d = -1;
  EXPECT_TRUE(small->IsWithinRange3D(Pos(2048 - 300, 2048, small->m_Pos.z), 301, &d));
  EXPECT_EQ(d, 300);
  // The range is exclusive: a distance of exactly 300 is inside 301 but not inside 300.
  EXPECT_FALSE(small->IsWithinRange3D(Pos(2048 - 300, 2048, small->m_Pos.z), 300, &d));
  // Half angle -128 ignores the direction; otherwise the cell must lie within it.
  EXPECT_TRUE(small->IsWithinRangeAndAngle(Pos(2048 - 300, 2048, small->m_Pos.z), 301, 192, -128, &d));
  // The object lies in +x from the point, which is heading 64. Heading 192 looks the opposite way,
  // so the next check fails although the distance is in range.
  EXPECT_TRUE(small->IsWithinRangeAndAngle(Pos(2048 - 300, 2048), 400, 64, 10, &d));
  EXPECT_FALSE(small->IsWithinRangeAndAngle(Pos(2048 - 300, 2048), 400, 192, 10, &d));
}

namespace storeable_test {

class CTestBuilding : public CTestObject {
 public:
  explicit CTestBuilding(uint32_t classId) : CTestObject(&SmallModel()), m_nClass(classId) {}
  uint32_t GetClassID() const override { return m_nClass; }
  uint32_t m_nClass;
};

}  // namespace storeable_test

TEST(FootprintTest, BuildingAtCell) {
  auto w = MakeWorld(16, 16);
  // Releases its own reference after placing, so the grid alone keeps the object alive and the
  // returned pointer holds only while it stays placed.
  auto place = [&](uint32_t classId, int32_t cx, int32_t cy) {
    auto* o = new storeable_test::CTestBuilding(classId);
    o->CreatePosition(w.get(), Pos(cx * 256, cy * 256), Dir(0), 1, 0, 0);
    // Placing alone is not enough for the lookups below: they return nothing for a cell that is
    // not marked as occupied.
    o->MarkFootprintCells(1, o->m_Pos, o->m_Dir, 0);
    o->Release();
    return o;
  };
  CStoreable* building = place(0x1025, 3, 3);  // reaches block 1 from block 0
  CStoreable* passive = place(0x105, 8, 8);
  EXPECT_EQ(FindBuildingAtCell(w.get(), 4, 4), building);  // found through its cell part
  EXPECT_EQ(FindBuildingAtCell(w.get(), 5, 4), nullptr);   // not occupied
  EXPECT_EQ(FindBuildingAtCell(w.get(), 8, 8), nullptr);
  EXPECT_EQ(FindBuildingOrPassiveAtCell(w.get(), 8, 8), passive);
  EXPECT_EQ(FindBuildingAtCell(w.get(), -1, 99), nullptr);
  // A sell test that answers false hides the building from the lookup. It is global, so it is
  // removed again right after.
  SetBuildingSellTest([](CStoreable*) { return false; });
  EXPECT_EQ(FindBuildingAtCell(w.get(), 4, 4), nullptr);
  SetBuildingSellTest(nullptr);
}

namespace storeable_test {

// Keeps paint calls as text such as "3,3 on 2/3" (cell, state, column/row), so a test can compare
// content and order in one step.
struct CRecordingMinimap final : public IMinimapService {
  std::vector<std::string> cells;
  void PaintCell(int32_t x, int32_t y, int32_t column, int32_t row, bool on) override {
    cells.push_back(std::to_string(x) + "," + std::to_string(y) + (on ? " on " : " off ") + std::to_string(column) +
                    "/" + std::to_string(row));
  }
  void DrawInsideMarker(CStoreable*) override {}
  void CollectDrawn(CStoreable*) override {}
};

class CMarkedObject : public CTestObject {
 public:
  CMarkedObject() : CTestObject(&SmallModel()) {}
  int32_t GetMinimapMark(int32_t* column, int32_t* row) override {
    *column = 2;
    *row = 3;
    return 1;
  }
};

}  // namespace storeable_test

TEST(StoreableTest, MinimapMarkAndMapMarker) {
  storeable_test::CRecordingMinimap minimap;
  CGameServices services;
  services.minimap = &minimap;
  SetGameServices(services);
  HeadlessServices::SetLocalPlayer(1);
  auto w = MakeWorld(16, 16);
  w->m_arrBlockVisibility.Fill(0);
  // A set bit marks the block as unexplored for that player, so bit 1 belongs to local player 1.
  w->m_arrBlockVisibility.At(1, 1) = 1u << 1;  // unexplored by the local player
  auto* o = new storeable_test::CMarkedObject();
  o->CreatePosition(w.get(), Pos(3 * 256, 3 * 256), Dir(0), 1, 0, 0);
  o->Release();
  o->ShowOnMinimap(1);
  // Cell (4, 4) lies in the unexplored block (1, 1) and stays unpainted.
  EXPECT_EQ(minimap.cells, (std::vector<std::string>{"3,3 on 2/3", "4,3 on 2/3", "3,4 on 2/3"}));
  EXPECT_EQ(o->m_MinimapMark[0], 3);
  ASSERT_EQ(w->m_arrMapMarkers.size(), 1u);
  o->MoveMinimapMark(4, 4);  // into the unexplored block: the marker goes
  EXPECT_TRUE(w->m_arrMapMarkers.empty());
  EXPECT_EQ(o->m_nMapMarker, -1);
  minimap.cells.clear();
  o->ShowOnMinimap(0);
  // Three cells were painted but all four of the footprint are cleared, the unexplored one
  // included.
  EXPECT_EQ(minimap.cells.size(), 4u);  // unpainting ignores exploration
  EXPECT_EQ(o->m_MinimapMark[0] + o->m_MinimapMark[1] + o->m_MinimapMark[2], 0);
  // An empty seen-by mask makes the object invisible to the local player.
  o->m_nSeenBy = 0;  // not visible: nothing is painted
  minimap.cells.clear();
  o->ShowOnMinimap(1);
  EXPECT_TRUE(minimap.cells.empty());
  SetGameServices(CGameServices());
}
