// Mount points, footprints and model data built from model files, without a
// device; the bytes agree between two processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "game/objects/model_desc.h"
#include "tests/support/test_support.h"
#include "view/model_data.h"

namespace model_data_test {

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
  t.entries[0] = {10, 20, 5, 3, 0, -128, 128};
  t.entries[1] = {10, 20, 5, -1, 0, 0, 0};  // absent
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
  EXPECT_EQ(WorldToMapUnits(24.0f), 256);
  EXPECT_EQ(WorldToMapUnits(-24.0f), -256);
}

TEST(Footprint, CellsOfBoxes) {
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
  atEdge.Compute({{24, -1, 0, 48, 1, 1}}, 0);  // min x exactly 24 starts at x = 2
  EXPECT_EQ(Cells(atEdge.cells[0]), (std::vector<std::pair<int, int>>{{2, 0}}));
  atEdge.Compute({{0.5f, -1, 0, 24, 1, 1}}, 0);  // max x exactly 24 ends at x = 1
  EXPECT_EQ(Cells(atEdge.cells[0]), (std::vector<std::pair<int, int>>{{1, 0}}));

  CModelFootprint box;
  box.Compute({{-25, -25, 0, 25, 25, 24}}, 0);
  EXPECT_EQ(box.singleCell, 0);
  EXPECT_EQ(box.highestCell, 256);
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
  f.Compute({}, 77);  // no box: the single cell (0, 0) of the extents' height
  EXPECT_EQ(f.singleCell, 1);
  EXPECT_EQ(f.highestCell, 77);
  EXPECT_EQ(f.radius, 192);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(f.cells[q].size(), 1u);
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
  for (const auto& b : f.blocks) EXPECT_TRUE(b.empty());

  CModelFootprint two;  // {(0, 0), (1, 0)}
  two.Compute({{-11, -11, 0, 35, 11, 1}}, 0);
  EXPECT_EQ(Cells(two.cells[1]), (std::vector<std::pair<int, int>>{{0, 0}, {0, -1}}));
  EXPECT_EQ(two.rect[1].minX, 0);
  EXPECT_EQ(two.rect[1].minY, -1);
  EXPECT_EQ(two.rect[1].endX, 1);
  EXPECT_EQ(two.rect[1].endY, 1);
  EXPECT_EQ(two.openSides[1].size(), 6u);
  EXPECT_EQ(two.openSides[1][0].side, 1);  // side 0 of the first cell, turned

  CModelFootprint far;  // a cell at x = 3: from sub-position sx = 1 it is in the next block
  far.Compute({{60, -11, 0, 84, 11, 1}}, 0);
  ASSERT_EQ(Cells(far.cells[0]), (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_TRUE(far.blocks[0].empty());
  ASSERT_EQ(far.blocks[1].size(), 1u);
  EXPECT_EQ(far.blocks[1][0], (CCellOffsetData{1, 0}));
}

// A 3 x 3-cell hall: one collision box, a door locator and a hit point.
std::string WriteHall(const std::string& name) {
  StandardModelDesc d;
  d.materials.push_back(StandInMaterialDesc{"wall"});
  d.meshes.push_back(MakeBoxMesh("wall", 30, 30, 10, 10));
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

std::vector<uint8_t> DataOfFile(const std::string& path) {
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  std::vector<uint8_t> bytes;
  {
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
    EXPECT_EQ(desc->mountMask, (uint64_t(1) << 20) | (uint64_t(1) << 51));
    EXPECT_EQ(ModelDataOfDesc(desc), data);
  }
  FreeModelData();
  EXPECT_EQ(GetModelData(path, nullptr), nullptr);
  c_OBJECT_MANAGER::Shutdown();
}

// Model files are outside data: boxes and locators far out of range or not
// numbers give bounded tables, never an overflowing conversion.
TEST(ModelData, DamagedValuesStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), huge = 3.0e38f;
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
    c_ENTITY_OBJECT entity(path.c_str(), 0);
    CModelData* data = GetModelData(path, &entity);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(data->footprint.cells[0].size(), c.cells) << c.name;
    for (int32_t e : data->extents) EXPECT_GE(e, 0) << c.name;
    const CMountPoint& hit = data->mountPoints.entries[FindMountPoint("HIT")];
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
  if (!model || !out) GTEST_SKIP() << "only as a child process";
  const std::vector<uint8_t> bytes = DataOfFile(model);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ModelData, BytesAgreeBetweenTwoProcesses) {
  const std::string path = WriteHall("hall_peer.std");
  const std::vector<uint8_t> here = DataOfFile(path);
  ASSERT_GT(here.size(), 58u * 22u);
  const std::string out = ztest::TempDir() + "/peer.bin";
  std::string log;
  ASSERT_EQ(ztest::RunCommand("Z4410_MODEL_DATA_IN=" + path + " Z4410_MODEL_DATA_OUT=" + out +
                                  " " + std::filesystem::read_symlink("/proc/self/exe").string() +
                                  " --gtest_filter=ModelDataChild.* 2>&1",
                              &log),
            0)
      << log;
  EXPECT_EQ(ztest::ReadFile(out), here);
}

}  // namespace model_data_test
