// Mount points, footprints and model data built from model files, without a
// device; the bytes agree between two processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/keyframed_model.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/objects/model_desc.h"
#include "game/objects/param_database.h"
#include "tests/support/test_support.h"
#include "view/model_data.h"

namespace model_data_test {

// Turns the cells into pairs, which gtest can compare and print. The order is kept, so the
// comparisons below pin the order of the cells as well as the set.
std::vector<std::pair<int, int>> Cells(const std::vector<CFootprintCellData>& cells) {
  std::vector<std::pair<int, int>> out;
  for (const auto& c : cells) out.emplace_back(c.x, c.y);
  return out;
}

TEST(MountPoints, NamesAndTurnedOffsets) {
  EXPECT_EQ(FindMountPoint("camera"), 57);
  EXPECT_EQ(FindMountPoint("HIT"), 51);
  EXPECT_EQ(FindMountPoint("CANNON1"), 0);
  EXPECT_EQ(FindMountPoint("NOSE"), -1);
  EXPECT_EQ(FindMountPoint(nullptr), -1);

  CMountPointTable t;
  // A frame of 0 or more marks an entry as present; the next entry has -1 there and still carries
  // an offset, to show what an absent point gives back.
  t.entries[0] = {10, 20, 5, 3, 0, -128, 128};
  t.entries[1] = {10, 20, 5, -1, 0, 0, 0};  // absent
  // A full turn is 256 directions, and direction 64 takes (x, y) to (y, -x), so (10, 20) becomes
  // (20, -10). At 32 both factors are 0.7071: x = 7.07 + 14.14 = 21.2 and y = 14.14 - 7.07 = 7.07,
  // cut to 21 and 7. An absent entry returns 0 with its stored offset unturned. Index 58 is one
  // past "camera", the last point, and gives zeros.
  struct Case {
    int index, direction, result;
    CMountPointOffset out;
  } cases[] = {{0, 0, 1, {10, 20, 5}},   {0, 64, 1, {20, -10, 5}}, {0, 128, 1, {-10, -20, 5}},
               {0, 192, 1, {-20, 10, 5}}, {0, 32, 1, {21, 7, 5}},   {1, 64, 0, {10, 20, 5}},
               {1, 32, 0, {10, 20, 5}},   {58, 0, 0, {0, 0, 0}}};
  for (const Case& c : cases) {
    CMountPointOffset o;
    EXPECT_EQ(t.GetOffset(c.index, c.direction, &o), c.result) << c.index << " " << c.direction;
    EXPECT_EQ(o.x, c.out.x) << c.direction;
    EXPECT_EQ(o.y, c.out.y) << c.direction;
    EXPECT_EQ(o.z, c.out.z) << c.direction;
  }
  // Truncation toward zero at both steps.
  EXPECT_EQ(WorldToMapUnits(-0.05f), 0);
  // A cell is 24 world units or 256 map units wide, so one world unit is 256 / 24 = 10.67 map
  // units. The expected values further down follow from this factor.
  EXPECT_EQ(WorldToMapUnits(24.0f), 256);
  EXPECT_EQ(WorldToMapUnits(-24.0f), -256);
}

TEST(Footprint, CellsOfBoxes) {
  // The expected cells fit one rule per axis: cell i is taken when 24 * i is above the box's
  // minimum and not above its maximum. For -13..13 only 0 qualifies; for -25..25 it is -24, 0 and
  // 24, so 3 x 3 cells.
  struct Case {
    float lo, hi;
    size_t cells;
  } cases[] = {{-11, 11, 1}, {-13, 13, 1}, {-25, 25, 9}};
  for (const Case& c : cases) {
    CModelFootprint f;
    f.Compute({{c.lo, c.lo, 0, c.hi, c.hi, 12}}, 0);
    EXPECT_EQ(f.cells[0].size(), c.cells) << c.hi;
    EXPECT_EQ(f.cells[0][0].height, 128) << c.hi;  // 12 world units
  }
  CModelFootprint atEdge;
  // The rule is open at the minimum and closed at the maximum: 24 is not above 24, so cell 1 is
  // left out, while 48 is not above 48, so cell 2 stays. Two boxes that meet at 24 therefore never
  // share a cell.
  atEdge.Compute({{24, -1, 0, 48, 1, 1}}, 0);  // min x exactly 24 starts at x = 2
  EXPECT_EQ(Cells(atEdge.cells[0]), (std::vector<std::pair<int, int>>{{2, 0}}));
  atEdge.Compute({{0.5f, -1, 0, 24, 1, 1}}, 0);  // max x exactly 24 ends at x = 1
  EXPECT_EQ(Cells(atEdge.cells[0]), (std::vector<std::pair<int, int>>{{1, 0}}));

  CModelFootprint box;
  box.Compute({{-25, -25, 0, 25, 25, 24}}, 0);
  EXPECT_EQ(box.singleCell, 0);
  EXPECT_EQ(box.highestCell, 256);
  // The square looks the same after each quarter turn, so all four entries must agree. The end
  // values are exclusive: cells -1..1 give an end of 2. The outer ring is 5 x 5 less the 9 cells,
  // 16; the side ring leaves out its 4 corners, 12; and the 3 x 3 block has 4 x 3 sides that face
  // no cell of its own.
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(box.cells[q].size(), 9u);
    EXPECT_EQ(box.rect[q].minX, -1);
    EXPECT_EQ(box.rect[q].endX, 2);
    EXPECT_EQ(box.outerRing[q].size(), 16u);
    EXPECT_EQ(box.sideRing[q].size(), 12u);
    EXPECT_EQ(box.openSides[q].size(), 12u);
  }
}

TEST(Footprint, SingleCellAndQuarterTurns) {
  CModelFootprint f;
  // With no box the height comes from the second argument, unlike the calls above, where the box
  // gave it.
  f.Compute({}, 77);  // no box: the single cell (0, 0) of the extents' height
  EXPECT_EQ(f.singleCell, 1);
  EXPECT_EQ(f.highestCell, 77);
  EXPECT_EQ(f.radius, 192);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(f.cells[q].size(), 1u);
    // Grown includes the cell itself with its 8 neighbours, crossGrown the cell with the 4 beside
    // it. The two rings count the same neighbours without the cell: 8 and 4.
    EXPECT_EQ(f.grown[q].size(), 9u);
    EXPECT_EQ(f.crossGrown[q].size(), 5u);
    EXPECT_EQ(f.outerRing[q].size(), 8u);
    EXPECT_EQ(f.sideRing[q].size(), 4u);
    EXPECT_EQ(f.openSides[q].size(), 4u);
    EXPECT_EQ(f.rect[q].minX, 0);
    EXPECT_EQ(f.rect[q].minY, 0);
    EXPECT_EQ(f.rect[q].endX, 1);
    EXPECT_EQ(f.rect[q].endY, 1);
  }
  // A block is 4 cells wide, so cell 0 stays in its own block at sub-positions 0 to 3, and only
  // other blocks are listed.
  for (const auto& b : f.blocks) EXPECT_TRUE(b.empty());

  CModelFootprint two;  // {(0, 0), (1, 0)}
  two.Compute({{-11, -11, 0, 35, 11, 1}}, 0);
  // A quarter turn maps (x, y) to (y, -x), the same sense as direction 64 of the mount points, so
  // (1, 0) becomes (0, -1). The cells keep their order through the turn.
  EXPECT_EQ(Cells(two.cells[1]), (std::vector<std::pair<int, int>>{{0, 0}, {0, -1}}));
  EXPECT_EQ(two.rect[1].minX, 0);
  EXPECT_EQ(two.rect[1].minY, -1);
  EXPECT_EQ(two.rect[1].endX, 1);
  EXPECT_EQ(two.rect[1].endY, 1);
  // Two cells have 8 sides, and the 2 they share are not open.
  EXPECT_EQ(two.openSides[1].size(), 6u);
  EXPECT_EQ(two.openSides[1][0].side, 1);  // side 0 of the first cell, turned

  CModelFootprint far;  // a cell at x = 3: from sub-position sx = 1 it is in the next block
  far.Compute({{60, -11, 0, 84, 11, 1}}, 0);
  ASSERT_EQ(Cells(far.cells[0]), (std::vector<std::pair<int, int>>{{3, 0}}));
  // At sub-position 0 the cell lies at 3, still in the same block. At sub-position 1 it lies at 3
  // + 1 = 4, the first cell of the next block, hence the offset (1, 0).
  EXPECT_TRUE(far.blocks[0].empty());
  ASSERT_EQ(far.blocks[1].size(), 1u);
  EXPECT_EQ(far.blocks[1][0], (CCellOffsetData{1, 0}));
}

// A 3 x 3-cell hall: one collision box, a door locator and a hit point.
std::string WriteHall(const std::string& name) {
  StandardModelDesc d;
  d.materials.push_back(StandInMaterialDesc{"wall"});
  d.meshes.push_back(MakeBoxMesh("wall", 30, 30, 10, 10));
  // Only the first element spells out the tuple type; the second takes it from there. The
  // lower-case "hit" must still be found as HIT, which checks that names match in any case.
  for (auto [n, x, y, z] : {std::tuple{"PRODUCT", 0.0f, 30.0f, 0.0f}, {"hit", 0.0f, 0.0f, 20.0f}}) {
    LocatorDesc l;
    l.name = n;
    l.matrix = ModelTranslation(x, y, z);
    l.pivot.SetIdentity();
    d.locators.push_back(l);
  }
  d.boxes.push_back(c_AABB{{-30, -30, 0, 0}, {30, 30, 20, 0}});
  const std::string path = ztest::TempDir() + "/" + name;
  EXPECT_EQ(WriteStandardModel(path.c_str(), d), 1);
  return path;
}

// Builds the model data from nothing and returns its bytes, or an empty vector if no data could be
// built. It starts and shuts down the object manager itself, so it must not be called while a test
// has the manager running.
std::vector<uint8_t> DataOfFile(const std::string& path) {
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  std::vector<uint8_t> bytes;
  {
    // The inner scope destroys the entity before the model data and the object manager go away.
    // The bytes are copied out here because the data belongs to the cache that FreeModelData
    // empties.
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    if (CModelData* data = GetModelData(path, &entity)) bytes = data->Serialize();
  }
  FreeModelData();
  c_OBJECT_MANAGER::Shutdown();
  return bytes;
}

TEST(ModelData, BuiltFromTheFileWithoutADevice) {
  const std::string path = WriteHall("hall.std");
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  {
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    CModelData* data = GetModelData(path, &entity);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetModelData(path, nullptr), data);  // cached by file name, any case
    const CMountPointTable& t = data->mountPoints;
    ASSERT_TRUE(t.IsPresent(FindMountPoint("PRODUCT")));
    // 30 world units x 256 / 24 = 320; the hit point's 20 give 213.33, cut to 213.
    EXPECT_EQ(t.entries[FindMountPoint("PRODUCT")].y, 320);
    EXPECT_EQ(t.entries[FindMountPoint("HIT")].z, 213);
    EXPECT_EQ(t.entries[FindMountPoint("HIT")].minTurn, -128);
    EXPECT_FALSE(t.IsPresent(FindMountPoint("CANNON1")));
    EXPECT_EQ(data->extents[0], 320);
    EXPECT_EQ(data->extents[4], 213);
    EXPECT_EQ(data->footprint.cells[0].size(), 9u);
    EXPECT_EQ(data->hasFrameStates, 0);

    const CModelDesc* desc = GetModelDescForFile(path);
    ASSERT_NE(desc, nullptr);
    EXPECT_FALSE(desc->bNoFootprint);
    EXPECT_EQ(desc->footprints[1].cells.size(), 9u);
    EXPECT_TRUE(desc->bHasHitPoint);
    EXPECT_EQ(desc->hitPoint[2], 213);
    // One bit for each mount point present, at the point's index: 20 is PRODUCT and 51 is HIT.
    EXPECT_EQ(desc->mountMask, (uint64_t(1) << 20) | (uint64_t(1) << 51));
    EXPECT_EQ(ModelDataOfDesc(desc), data);
  }
  FreeModelData();
  // A null entity can only fetch what is cached. Once the cache is freed there is nothing to build
  // from, so the result is null.
  EXPECT_EQ(GetModelData(path, nullptr), nullptr);
  c_OBJECT_MANAGER::Shutdown();
}

// Model files are outside data: boxes and locators far out of range or not
// numbers give bounded tables, never an overflowing conversion.
TEST(ModelData, DamagedValuesStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), huge = 3.0e38f;
  // The last column is the expected cell count. The huge box spans x from -1 to 3e38 but only one
  // row in y; its cells are cut off at 128 instead of growing with the box.
  struct Case {
    const char* name;
    c_AABB box;
    c_VECTOR4 locator, turn;
    size_t cells;
  } cases[] = {
      {"nan_box.std", {{nan, -1, 0, 0}, {1, 1, 1, 0}}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
      {"huge_box.std", {{-1, -1, 0, 0}, {huge, 1, huge, 0}}, {huge, -huge, nan, 0}, {huge, nan, -huge, 1}, 128},
      {"far_locator.std", {{-1, -1, 0, 0}, {1, 1, 1, 0}}, {1.0e6f, -1.0e6f, 0, 0}, {0, 1.0e9f, 0, 1}, 1},
  };
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  for (const Case& c : cases) {
    StandardModelDesc d;
    d.materials.push_back(StandInMaterialDesc{"m"});
    d.meshes.push_back(MakeBoxMesh("m", 1, 1, 1));
    LocatorDesc l;
    l.name = "HIT";
    l.matrix = ModelTranslation(c.locator.x, c.locator.y, c.locator.z);
    l.pivot.SetIdentity();
    l.alpha = c.turn;
    d.locators.push_back(l);
    d.boxes.push_back(c.box);
    const std::string path = ztest::TempDir() + "/" + c.name;
    ASSERT_EQ(WriteStandardModel(path.c_str(), d), 1) << c.name;
    // Declared inside the loop, so each entity is gone before FreeModelData and the manager's
    // shutdown after the loop.
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    CModelData* data = GetModelData(path, &entity);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(data->footprint.cells[0].size(), c.cells) << c.name;
    for (int32_t e : data->extents) EXPECT_GE(e, 0) << c.name;
    const CMountPoint& hit = data->mountPoints.entries[FindMountPoint("HIT")];
    // A frame of 0 or more means the point still counts as present: a damaged locator is bounded,
    // not dropped.
    EXPECT_GE(hit.frame, 0) << c.name;
    EXPECT_LE(std::abs(hit.direction), 1 << 30) << c.name;
  }
  FreeModelData();
  c_OBJECT_MANAGER::Shutdown();
}

// Run as a child process: writes the bytes of the named model's data.
TEST(ModelDataChild, WritesTheBytes) {
  const char* model = std::getenv("Z4410_MODEL_DATA_IN");
  const char* out = std::getenv("Z4410_MODEL_DATA_OUT");
  // In an ordinary run the variables are unset and the test skips itself, so it does not fail
  // there.
  if (!model || !out) GTEST_SKIP() << "only as a child process";
  const std::vector<uint8_t> bytes = DataOfFile(model);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ModelData, BytesAgreeBetweenTwoProcesses) {
  const std::string path = WriteHall("hall_peer.std");
  const std::vector<uint8_t> here = DataOfFile(path);
  // The table alone has 58 mount points, indices 0 to 57. Requiring more than 58 x 22 = 1276 bytes
  // keeps two empty results from passing as equal.
  ASSERT_GT(here.size(), 58u * 22u);
  const std::string out = ztest::TempDir() + "/peer.bin";
  std::string log;
  // Runs this same test program again with only the child test selected. The link is resolved here
  // because /proc/self/exe, left to the shell, would name the shell's own program. The two
  // variables are set for that one command only.
  ASSERT_EQ(ztest::RunCommand("Z4410_MODEL_DATA_IN=" + path + " Z4410_MODEL_DATA_OUT=" + out +
                                  " " + std::filesystem::read_symlink("/proc/self/exe").string() +
                                  " --gtest_filter=ModelDataChild.* 2>&1",
                              &log),
            0)
      << log;
  // A skipped child also exits with 0, so this comparison is what proves that it wrote the data.
  // Bytes that depend on addresses or on uninitialised memory would be likely to differ here.
  EXPECT_EQ(ztest::ReadFile(out), here);
}

// A key-framed cannon: a body, a barrel bone at (0, 3, 2) that turns with
// the entity's barrel angle carrying BULLET1 at (0, 19, 2), and CANNON1 on a
// bone that rises one world unit a frame over 8 frames.
void WriteCannon(const std::string& name, bool barrelBone = true) {
  c_MATRIX identity;
  identity.SetIdentity();
  KeyBoneDesc body{"body", 1, {0, 0, 0, 0}, false, {{0, identity}}, {}};
  // The key matrices are positions in the model, not relative to the parent bone: BULLET1 stands
  // at y = 19, not 3 + 19, and so 16 units from the barrel's bone.
  KeyBoneDesc barrel{"barrel", 1, {0, 0, 0, 0}, false, {{0, ModelTranslation(0, 3, 2)}}, {}};
  barrel.children.push_back({"BULLET1", 1, {0, 0, 0, 0}, false, {{0, ModelTranslation(0, 19, 2)}}, {}});
  KeyBoneDesc arm{"arm", 8, {0, 0, 0, 0}, true, {}, {}};
  for (int32_t f = 0; f < 8; ++f) arm.keys.push_back({f, ModelTranslation(0, 0, 2.0f + f)});
  // push_back copies the bone with its children, so BULLET1 has to be added to the barrel before
  // this line. Without the barrel bone its child is missing too, while the locator below still
  // names both.
  if (barrelBone) body.children.push_back(barrel);
  body.children.push_back(arm);
  // The name is kept in a local that lives until the model is written, so the pointer from c_str()
  // stays valid for the descriptor.
  const std::string keys = name + ".key";
  ASSERT_EQ(WriteKeyFile((ztest::TempDir() + "/" + keys).c_str(), {body}), 1);
  KeyframedModelDesc d;
  d.keysFile = keys.c_str();
  d.materials.push_back(StandInMaterialDesc{"m"});
  KeyframedMeshDesc mesh;
  mesh.mesh = MakeBoxMesh("m", 2, 2, 1);
  mesh.bone = "body";
  d.meshes.push_back(mesh);
  LocatorDesc bullet, cannon;
  bullet.name = "BULLET1", bullet.bone = "BULLET1", bullet.barrel = 1, bullet.barrelName = "barrel";
  bullet.matrix = ModelTranslation(0, 19, 2), bullet.pivot.SetIdentity();
  cannon.name = "CANNON1", cannon.bone = "arm";
  cannon.matrix = ModelTranslation(0, 0, 2), cannon.pivot.SetIdentity();
  d.locators = {bullet, cannon};
  ASSERT_EQ(WriteKeyframedModel((ztest::TempDir() + "/" + name).c_str(), d), 1);
}

// A parameter database naming the cannon model as a weapon, a unit with
// flag 2 and (as "rifleman.kfr") an infantry record. Value 4 of the unit
// and the infantry record links the data records: R1 = record 0, R1b =
// record 1, and the infantry's poses R2 = record 2.
struct Records {
  // The 2 and the 5 are the first and last animation value of the unit's track. The pose record
  // needs 33 values because pose numbers up to 32 are used as indices into it.
  std::vector<int32_t> r1 = {0, 2, 0}, r1b = {0, 5, 0}, poses = std::vector<int32_t>(33, 0);
  // The upper 16 bits are the table's index and the lower ones the first record's, here table 4,
  // record 0.
  int32_t link = 4 << 16;
};

void LoadRecords(const Records& in) {
  CParamFileData data;
  // The order of the tables matters: this empty one is table 0, the three object tables are 1 to 3
  // and the data records come last as table 4, which is where the link points.
  data.m_Tables.Add(CParamTable());
  // Adds a table with one record. The values are read by position: class 0, model file 1, flags 2
  // and the link 4, so the 0 before the link must stay as a filler.
  auto objects = [&](const char* name, uint32_t classId, const char* model, int32_t flags) {
    CParamTable t;
    t.SetRecordCount(1);
    CParamRecord& r = t.GetRecord(0);
    r.SetName(name);
    r.AddInt(static_cast<int32_t>(classId));
    r.AddString(model);
    r.AddInt(flags);
    r.AddInt(0);
    r.AddInt(in.link);
    data.m_Tables.Add(t);
  };
  objects("Gun", 0x19, "cannon.kfr", 0);
  objects("Tank", 0x2025, "cannon.kfr", 2);
  objects("Rifleman", 0x202025, "rifleman.kfr", 0);
  CParamTable values;
  values.m_nCategory = PARAM_CATEGORY_PACKS;
  values.SetRecordCount(3);
  const std::vector<int32_t>* lists[3] = {&in.r1, &in.r1b, &in.poses};
  for (int32_t i = 0; i < 3; ++i) {
    values.GetRecord(i).SetName(("Data" + std::to_string(i)).c_str());
    for (int32_t v : *lists[i]) values.GetRecord(i).AddInt(v);
  }
  data.m_Tables.Add(values);
  data.m_Research.Add(CResearchRecord());
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The stream allocates the block and sets its size. It is closed and destroyed before the
    // block is read, and the block is then freed here with MemFree after its bytes are copied to
    // the file.
    CMemoryStream out(&block, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  ztest::WriteFile("posed.par", std::vector<uint8_t>(block, block + size));
  MemFree(block);
  ASSERT_EQ(LoadParametersFrom("posed.par"), 1);
  BuildRecordNameMaps();
}

// The model data of both fixture files under the loaded records.
struct Posed {
  // Each set is owned here and not by the cache, so a test can build it anew for every set of
  // records.
  std::unique_ptr<CModelData> cannon, rifleman;
};
Posed BuildPosed(bool barrelBone = true) {
  WriteCannon("cannon.kfr", barrelBone);
  WriteCannon("rifleman.kfr", barrelBone);
  Posed out;
  // Both files hold the same bones and locators. Any difference between the two results therefore
  // comes from the records that name the file.
  for (auto [name, slot] : {std::pair{"cannon.kfr", &out.cannon}, {"rifleman.kfr", &out.rifleman}}) {
    const std::string path = ztest::TempDir() + "/" + name;
    // The entity loads from the full path, but the data is computed under the bare name, since
    // that is what the records hold. The result outlives the entity, which ends with each pass.
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    *slot = ComputeModelData(&entity, name);
  }
  return out;
}

class PosedPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
  }
  // Runs even when an ASSERT has ended the test early. The object manager goes last, after the
  // data built with its help.
  void TearDown() override {
    FreeModelData();
    ClearParameters();
    c_OBJECT_MANAGER::Shutdown();
  }
};

TEST(RecordNameMaps, PoseIndexMap) {
  InitModelNameMaps();
  // The numbers skip 23 and 27, so the 11 poses are not simply the number less 20.
  const int32_t numbers[] = {20, 21, 22, 24, 25, 26, 28, 29, 30, 31, 32};
  for (int32_t p = 0; p < 11; ++p) EXPECT_EQ(PoseIndexOf(numbers[p]), p);
  for (int32_t n : {0, 19, 23, 27, 33, 66, 67, -1}) EXPECT_EQ(PoseIndexOf(n), -1) << n;
}

TEST_F(PosedPoints, BarrelsPosesAndTrack) {
  Records records;
  // The two comparisons step over the gaps at 23 and 27: p = 3 gives 24, p = 6 gives 28 and p = 10
  // gives 32. The arm has only 8 frames, so poses 8 to 10 start again at values 0 to 2.
  for (int32_t p = 0; p < 11; ++p) records.poses[static_cast<size_t>(20 + p + (p > 2) + (p > 5))] = p % 8;
  LoadRecords(records);
  EXPECT_NE(FindModelRecord(MODEL_MAP_WEAPON, "CANNON.KFR"), 0u);
  EXPECT_NE(FindModelRecord(MODEL_MAP_UNIT, "cannon.kfr"), 0u);
  EXPECT_EQ(FindModelRecord(MODEL_MAP_UNIT, "rifleman.kfr"), 0u);  // infantry is not a unit here
  EXPECT_NE(FindModelRecord(MODEL_MAP_INFANTRY, "rifleman.kfr"), 0u);
  const Posed posed = BuildPosed();
  const CModelData& c = *posed.cannon;

  // BULLET1 turns about the trunnion (0, 3, 2): 16 units out along +y.
  struct Case {
    // Elevation uses 256 steps to a turn, so 32 is 45 degrees: y = 3 + 16 x 0.7071 = 14.31 and z =
    // 2 + 11.31 = 13.31 world units, or 152 and 142. At -32, z is -9.31, cut toward zero to -99.
    // Beyond 64 either way the resting point comes back, still with result 1. CANNON1 (0) is on no
    // barrel and does not move; point 13 is absent.
    int32_t index, elevation, result;
    CMountPointOffset out;
  } cases[] = {{12, 0, 1, {0, 202, 21}},    {12, 32, 1, {0, 152, 142}},  {12, -32, 1, {0, 152, -99}},
               {12, -65, 1, {0, 202, 21}},  {12, 65, 1, {0, 202, 21}},   {0, 32, 1, {0, 0, 21}},
               {13, 0, 0, {0, 0, 0}}};
  for (const Case& k : cases) {
    CMountPointOffset o;
    EXPECT_EQ(c.GetBarrelPoint(k.index, k.elevation, &o), k.result) << k.index << " " << k.elevation;
    EXPECT_EQ(o.y, k.out.y) << k.elevation;
    EXPECT_EQ(o.z, k.out.z) << k.elevation;
  }
  // One entry for each elevation from -64 to 64. The locator's barrel number 1 fills the first
  // set, so the second stays empty.
  ASSERT_EQ(c.barrels[0].size(), 129u);
  EXPECT_TRUE(c.barrels[1].empty());
  // The entity is left at rest: the table was filled before the posing.
  EXPECT_EQ(c.mountPoints.entries[12].y, 202);

  // The game reads the same points through its model description.
  CModelDesc desc;
  c.FillModelDesc(&desc);
  int32_t p[3];
  ASSERT_TRUE(desc.GetBarrelPoint(12, 32, p));
  EXPECT_EQ(p[2], 142);
  // Out of range the description reports failure, whereas CModelData above answers 1 with the
  // resting point. Callers cannot treat the two alike.
  EXPECT_FALSE(desc.GetBarrelPoint(12, 65, p));

  // The unit's track follows CANNON1 over animation values 2..5.
  EXPECT_EQ(c.displacementStart, 2);
  ASSERT_EQ(c.displacement.size(), 4u);
  // Offsets are taken from the resting point at z = 2, or 21 map units. At value 2 the arm is at
  // 4, or 42; at value 5 it is at 7, or 74.
  EXPECT_EQ(c.displacement[0].z, 42 - 21);
  EXPECT_EQ(c.displacement[3].z, 74 - 21);
  EXPECT_TRUE(c.posedBullet.empty());  // not infantry

  // The infantry's poses: pose p at animation value p mod 8.
  const CModelData& r = *posed.rifleman;
  ASSERT_EQ(r.posedCannon.size(), 11u);
  ASSERT_EQ(r.posedBullet.size(), 11u);
  CMountPointOffset o;
  // The argument is the pose number, not its index: 21 is pose 1, played at value 1, where the arm
  // stands at 2 + 1 = 3.
  EXPECT_EQ(r.GetPosedCannonPoint(21, &o), 1);
  EXPECT_EQ(o.z, WorldToMapUnits(3.0f));
  EXPECT_EQ(r.GetPosedCannonPoint(32, &o), 1);  // pose 10: value 2
  EXPECT_EQ(o.z, WorldToMapUnits(4.0f));
  // Result 0 does not mean that the output is unset: it still gets the stored point, which a
  // caller can use.
  EXPECT_EQ(r.GetPosedBulletPoint(23, &o), 0);  // no pose: the stored point
  EXPECT_EQ(o.y, 202);
  EXPECT_EQ(r.GetPosedBulletPoint(67, &o), 0);
  EXPECT_TRUE(r.barrels[0].empty());  // no weapon names it
  EXPECT_TRUE(r.displacement.empty());
}

// Records and key files are outside data: links out of range, short
// records, spans no key file can animate and a barrel without its bone give
// empty or bounded sets, never a huge allocation or a read past a record.
TEST_F(PosedPoints, DamagedRecordsAndModels) {
  // The three counts are independent. Barrels need only a weapon that names the file, so a bad
  // link leaves all 129. Both poses and track need the link, but a pose record cut to 32 values,
  // one short of number 32, loses only the poses, and a bad span loses only the track.
  struct Case {
    const char* name;
    Records records;
    bool barrelBone;
    size_t barrels, poses, track;
  } cases[] = {
      {"link past the tables", [] { Records r; r.link = 99 << 16; return r; }(), true, 129, 0, 0},
      {"negative link", [] { Records r; r.link = -1; return r; }(), true, 129, 0, 0},
      {"short pose record", [] { Records r; r.poses.resize(32); return r; }(), true, 129, 0, 4},
      {"huge span", [] { Records r; r.r1 = {INT32_MIN}; r.r1b = {INT32_MAX}; return r; }(), true, 129, 11, 0},
      {"crossed span", [] { Records r; r.r1 = {9}; r.r1b = {3}; return r; }(), true, 129, 11, 0},
      {"short second record", [] { Records r; r.r1 = {0, 0, 4}; r.r1b = {0}; return r; }(), true, 129, 11, 0},
      {"barrel bone missing", Records{}, false, 129, 11, 4},
  };
  for (const Case& k : cases) {
    LoadRecords(k.records);
    const Posed posed = BuildPosed(k.barrelBone);
    EXPECT_EQ(posed.cannon->barrels[0].size(), k.barrels) << k.name;
    EXPECT_EQ(posed.rifleman->posedCannon.size(), k.poses) << k.name;
    EXPECT_EQ(posed.cannon->displacement.size(), k.track) << k.name;
    // With the bone missing the table still has its 129 entries, so their values are checked to be
    // within the 16-bit range too.
    for (const CMountPointOffset& o : posed.cannon->barrels[0]) EXPECT_LE(std::abs(o.y), 32767) << k.name;
    // Clears the data and the records so that the next case sees only its own.
    FreeModelData();
    ClearParameters();
  }
}

}  // namespace model_data_test
