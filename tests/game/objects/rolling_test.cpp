// Rolling objects: the push and its run-out on flat ground, the map's edge,
// reversal, collisions, kills, occupied cells and the saved form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/objects/dynamic.h"
#include "game/objects/game_services.h"
#include "game/objects/object_factory.h"
#include "game/objects/rolling.h"
#include "game/objects/state_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace rolling_test {

// A boulder of radius 64 (a point object), a shell whose flight kind (value
// 16) is 8 (the hitter's own direction) and a rock that gets crushed.
void Load() {
  CParamFileData data;
  objtest::FillData(data, {}, {});
  CParamTable t;
  t.m_nCategory = PARAM_CATEGORY_OBJECTS;
  t.SetRecordCount(3);
  const char* names[3] = {"Boulder", "Shell", "Rock"};
  const uint32_t classes[3] = {CLASS_ROLLING_PASSIVE, CLASS_PASSIVE, CLASS_PASSIVE};
  for (int32_t i = 0; i < 3; ++i) {
    CParamRecord& r = t.GetRecord(i);
    r.SetName(names[i]);
    for (int32_t v = 0; v < 24; ++v) {
      if (v == 1)
        r.AddString((std::string(names[i]) + ".msh").c_str());
      else
        r.AddInt(v == 0 ? static_cast<int32_t>(classes[i]) : v == 7 ? 100 : (v == 16 && i == 1) ? 8 : 0);
    }
  }
  data.m_Tables.Add(t);
  ASSERT_EQ(objtest::LoadFileBytes("rolling.par", objtest::WriteData(data)), 1);
  RegisterObjectModelClasses();
  RegisterDynamicClass();
  static const CModelDesc boulder = [] {
    CModelDesc m;
    m.nLeft = -64, m.nRight = 64, m.nFront = 64, m.nBack = -64;
    m.nHeight = 128;
    return m;
  }();
  HeadlessServices::AddModel("Boulder.msh", &boulder);
  HeadlessServices::AddModel("Rock.msh", &worldtest::SmallModel());
}

CRollingPassive* Boulder(CWorld* w, int32_t x, int32_t y) {
  auto* b = new CRollingPassive();
  b->SetTemplate(FindParamID("Boulder"));
  b->CreatePosition(w, {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}, {}, 0, 0, 0);
  b->Release();
  return b;
}

// A hitter facing the direction.
CPassive* Shell(uint8_t heading) {
  auto* s = new CPassive();
  s->SetTemplate(FindParamID("Shell"));
  s->m_Dir.heading = heading;
  return s;
}

struct Fixture : ::testing::Test {
  void SetUp() override { Load(); }
  void TearDown() override {
    HeadlessServices::ClearModels();
    ClearParameters();
  }
};

}  // namespace rolling_test

using RollingTest = rolling_test::Fixture;
using rolling_test::Boulder;
using rolling_test::Shell;

TEST_F(RollingTest, PushAlongAnAxisRunsOutOnFlatGround) {
  auto w = worldtest::MakeWorld(32, 32);
  CRollingPassive* b = Boulder(w.get(), 4000, 4000);
  CPassive* shell = Shell(64);
  b->Kill(shell, nullptr, 1, 0);  // a hit pushes instead of destroying
  shell->Release();
  ASSERT_TRUE(b->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(b->m_bRolling, 1);
  EXPECT_NEAR(b->m_fVelX, 76.12, 0.005);
  EXPECT_NEAR(b->m_fVelY, 0.0, 1e-9);
  int32_t moves = 0, firstStill = 0, stopped = 0;
  for (int32_t tick = 1; tick <= 40 && !stopped; ++tick) {
    const double x = b->m_fPosX;
    b->Update();
    if (b->m_fPosX != x) ++moves;
    if (!firstStill && b->m_fVelX == 0) firstStill = tick;
    if (!b->m_bRolling) stopped = tick;
  }
  EXPECT_EQ(moves, 27);
  EXPECT_EQ(firstStill, 28);
  EXPECT_EQ(stopped, 32);
  EXPECT_EQ(b->m_nStill, 4);
  EXPECT_EQ(b->m_Pos.x, static_cast<uint16_t>(b->m_fPosX));
  b->Remove(1);
}

TEST_F(RollingTest, EdgeOfTheMapStopsWithTheLastVelocity) {
  auto w = worldtest::MakeWorld(32, 32);
  CRollingPassive* b = Boulder(w.get(), 260, 4000);
  b->StartRolling(-300, 0);
  b->Update();
  EXPECT_EQ(b->m_bRolling, 0);
  EXPECT_EQ(b->m_fPosX, 260.0);
  EXPECT_NEAR(b->m_fVelX, -300.0, 1e-9);  // the step's new velocity is never taken
  b->Remove(1);
}

TEST_F(RollingTest, HeadingThatCrossesPiCountsAsAReversal) {
  auto w = worldtest::MakeWorld(32, 32);
  CRollingPassive* b = Boulder(w.get(), 4000, 4000);
  b->StartRolling(-30, -60);
  b->m_fYaw = 3.1;  // just below pi; the motion heads just above -pi
  b->Update();
  EXPECT_EQ(b->m_nRollSign, -1);
  EXPECT_NEAR(b->m_fYawOffset, 3.14159265358979, 1e-9);
  EXPECT_NEAR(b->m_fYaw, std::atan2(-27.27936 / 30, -57.27936 / 30) + b->m_fYawOffset, 1e-3);
  b->Remove(1);
}

TEST_F(RollingTest, CollisionsPassTheVelocityOn) {
  struct Case {
    double speed;
    bool othersRolls;
  } cases[] = {{60, true}, {20, false}};  // a resting one needs more than 30
  for (const Case& c : cases) {
    auto w = worldtest::MakeWorld(32, 32);
    // Both in one block: the pass walks only the blocks within 3/4 R.
    CRollingPassive* a = Boulder(w.get(), 3100, 3100);
    CRollingPassive* o = Boulder(w.get(), 3200, 3100);
    a->StartRolling(c.speed, 0);
    a->Update();
    const double u = c.speed - CRollingPassive::kFriction;
    EXPECT_NEAR(a->m_fVelX, 0.0, 1e-6) << c.speed;  // head-on: all of it goes
    EXPECT_EQ(o->m_bRolling, c.othersRolls ? 1 : 0) << c.speed;
    if (c.othersRolls) {
      EXPECT_NEAR(o->m_fVelX, u, 1e-9);
    }
    a->Remove(1);
    o->Remove(1);
  }
}

TEST_F(RollingTest, KillsCrushingAndCells) {
  auto w = worldtest::MakeWorld(32, 32);
  CRollingPassive* b = Boulder(w.get(), 16 * 256 + 4, 16 * 256 + 128);
  EXPECT_EQ(*w->OccupancyAt(16, 16) & 1, 1);
  ASSERT_EQ(b->m_arrCells.GetSize(), 1);
  // Rolling marks the cells whose centres lie within 3/4 R + 128 = 176,
  // sorted: here the own cell and the one to the west.
  b->StartRolling(200, 0);
  b->Update();
  ASSERT_EQ(b->m_arrCells.GetSize(), 2);
  EXPECT_EQ(b->m_arrCells[0], (CRollingCell{15, 16, 0}));
  for (int32_t i = 1; i < b->m_arrCells.GetSize(); ++i)
    EXPECT_LT(b->m_arrCells[i - 1].Key(), b->m_arrCells[i].Key());
  for (const CRollingCell& c : b->m_arrCells) EXPECT_EQ(*w->OccupancyAt(c.x, c.y) & 1, 1);
  // A targetable passive object in the way is destroyed at once.
  auto* rock = new CPassive();
  rock->SetTemplate(FindParamID("Rock"));
  const uint16_t ground = static_cast<uint16_t>(w->GetHeight(b->m_Pos.x + 30, b->m_Pos.y));
  rock->CreatePosition(w.get(), {static_cast<uint16_t>(b->m_Pos.x + 30), b->m_Pos.y, ground}, {}, 0, 0, 0);
  b->Update();
  EXPECT_FALSE(rock->m_nFlags & OBJ_LIVE);
  rock->Release();
  // Removal unmarks every cell; a kill without missile or extra destroys.
  std::vector<CRollingCell> cells(b->m_arrCells.begin(), b->m_arrCells.end());
  b->AddRef();
  b->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(b->m_nFlags & OBJ_LIVE);
  for (const CRollingCell& c : cells) EXPECT_EQ(*w->OccupancyAt(c.x, c.y) & 1, 0);
  b->Release();
}

// One rolling run on a slope; its hash is a fixed figure so that every
// build (release, sanitizer, other compilers of ours) must give the same
// bits.
TEST_F(RollingTest, SlopeRunGivesTheSameBitsInEveryBuild) {
  auto w = worldtest::MakeWorld(32, 32);
  for (int32_t sy = 0; sy < w->m_arrAltitudesEx.SizeY(); ++sy)
    for (int32_t sx = 0; sx < w->m_arrAltitudesEx.SizeX(); ++sx)
      w->m_arrAltitudesEx.At(sx, sy) = static_cast<uint16_t>(3000 - sx * 5 - sy * 2);
  CRollingPassive* b = Boulder(w.get(), 3000, 3000);
  b->Push(nullptr, 0);  // downhill from rest
  for (int32_t i = 0; i < 60; ++i) b->Update();
  // The simulation's own numbers (the object's number, which counts every
  // object made before it, stays out).
  CStateHash hash;
  const double motion[] = {b->m_fVelX, b->m_fVelY, b->m_fPosX, b->m_fPosY, b->m_fYaw, b->m_fRoll, b->m_fYawOffset};
  hash.AddBytes(motion, sizeof(motion));
  EXPECT_GT(b->m_fPosX, 3000.0);
  EXPECT_GT(b->m_fPosY, 3000.0);
  EXPECT_EQ(hash.Value(), 0x79def6074373144bu) << std::hex << hash.Value();
  b->Remove(1);
}

TEST_F(RollingTest, SavedFormKeepsTheHashAndRefusesDamage) {
  // Saved alone (off the map, so without a world) with every field set.
  auto* b = new CRollingPassive();
  b->SetTemplate(FindParamID("Boulder"));
  b->m_bRolling = 1;
  b->m_fVelX = 12.5, b->m_fVelY = -3.25, b->m_fPosX = 4000.5, b->m_fPosY = 3000.25;
  b->m_fYaw = 1.0, b->m_fRoll = -2.0, b->m_fYawOffset = 3.14159265358979;
  b->m_nRollSign = -1, b->m_nStill = 2;
  b->m_arrCells.Add(CRollingCell{15, 16, 0});
  b->m_arrCells.Add(CRollingCell{16, 16, 0});
  const int32_t cells = b->m_arrCells.GetSize();
  CStateHash before;
  b->HashState(before);
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), b);
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  b->Release();
  {
    objtest::Block copyBlock;
    copyBlock.Assign(bytes);
    auto in = objtest::Reader(copyBlock);
    auto* copy = dynamic_cast<CRollingPassive*>(ReadObjectReference(in.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(in->IsOk());
    CStateHash after;
    copy->HashState(after);
    EXPECT_EQ(after.Value(), before.Value());
    EXPECT_EQ(copy->m_fYawOffset, 3.14159265358979);
    objtest::Block again;
    {
      auto out = objtest::Writer(again);
      WriteObjectReference(out.get(), copy);
    }
    EXPECT_EQ(again.Bytes(), bytes);
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    objtest::Block part;
    part.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    auto reader = objtest::Reader(part);
    ReadObjectReference(reader.get());
    EXPECT_FALSE(reader->IsOk()) << cut;
  }
  // The tail: ..., roll sign, still counter, cells (count, grow-by, 6 bytes
  // each), the effect reference (4 bytes for null).
  const size_t signAt = bytes.size() - 4 - (8 + 6 * static_cast<size_t>(cells)) - 8;
  const size_t posXAt = signAt - 5 * 8;
  struct Damage {
    size_t at;
    std::vector<uint8_t> with;
  } damages[] = {
      {signAt, {2, 0, 0, 0}},                              // roll sign 2
      {posXAt, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},            // position NaN
      {posXAt, {0, 0, 0, 0, 0, 0, 0xF0, 0x40}},            // position 65536
      {signAt + 8 + 8, {0, 1, 0, 0}},                      // a cell past the map
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data() + d.at, d.with.data(), d.with.size());
    objtest::Block block2;
    block2.Assign(bad);
    auto reader = objtest::Reader(block2);
    ReadObjectReference(reader.get());
    EXPECT_FALSE(reader->IsOk()) << d.at;
  }
}
