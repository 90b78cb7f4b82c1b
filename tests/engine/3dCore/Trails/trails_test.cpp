// Trails: point laying, the ribbon rebuild with fades, breaks and pruning,
// the saved form and its damaged inputs, and the manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/Trails/trails.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace trails_test {

std::vector<uint8_t> Saved(c_LINEAR_TRAIL& t) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
    t.Save(&w);
    w.Close();
  }
  std::vector<uint8_t> out(block, block + size);
  MemFree(block);
  return out;
}

int32_t LoadFrom(c_LINEAR_TRAIL& t, std::vector<uint8_t> bytes) {
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int32_t ok;
  {
    CMemoryStream r(&block, &size, STREAM_READ, static_cast<int32_t>(size), 0);
    ok = t.Load(&r);
    r.Close();
  }
  MemFree(block);
  return ok;
}

TEST(Trail, PointsAreSubdividedMergedOrIgnored) {
  c_LINEAR_TRAIL t(0, 1.0f);
  EXPECT_TRUE(t.IsEmpty());
  t.AddPoint(0, 0, 1);
  t.AddPoint(30, 0, 2);  // 30 units: five points six apart, the last at the new position
  ASSERT_EQ(t.Points().size(), 6u);
  for (size_t k = 1; k < 6; ++k) EXPECT_FLOAT_EQ(t.Points()[k].x, 6.0f * k);
  t.AddPoint(31, 0, 3);  // one unit further on the same line moves the last point
  ASSERT_EQ(t.Points().size(), 6u);
  EXPECT_FLOAT_EQ(t.Points().back().x, 31.0f);
  EXPECT_EQ(t.Points().back().time, 3u);
  t.AddPoint(31.01f, 0.01f, 4);  // closer than the threshold: ignored
  EXPECT_EQ(t.Points().size(), 6u);
  t.AddPoint(31, 1.5f, 5);  // short but turning: appended
  EXPECT_EQ(t.Points().size(), 7u);
}

TEST(Trail, FadeRisesFromHalfToFullAge) {
  const struct {
    uint32_t now, grey;
  } cases[] = {{1000, 0}, {1150, 0}, {1225, 127}, {1300, 255}, {5000, 255}, {999, 255}};
  for (const auto& c : cases) EXPECT_EQ(TrailFade(1000, c.now), c.grey * 0x01010101u) << c.now;
}

TEST(Trail, RibbonSegmentsBreaksAndRebuildRate) {
  c_LINEAR_TRAIL t(0, 1.0f);
  t.AddPoint(0, 0, 10);
  t.UpdateAt(0, 10);
  EXPECT_TRUE(t.Vertices().empty());  // one point draws nothing
  t.AddPoint(6, 0, 10);
  t.UpdateAt(0, 10);
  ASSERT_EQ(t.Vertices().size(), 6u);
  EXPECT_FLOAT_EQ(t.Points()[1].v, 6.0f);
  EXPECT_FLOAT_EQ(t.Vertices()[2].v, 6.0f);  // t = truncated length
  EXPECT_FLOAT_EQ(t.Vertices()[0].y, 1.0f);  // P - N w with N = (0, -1)
  EXPECT_FLOAT_EQ(t.Vertices()[0].z, 0.0f);  // no terrain: z 0
  // A break, then a new run: no segment joins the runs.
  t.MarkBreak();
  t.AddPoint(6, 20, 11);
  t.AddPoint(12, 20, 11);
  t.UpdateAt(0, 12);  // new points cleared built: rebuilt at once
  EXPECT_EQ(t.Vertices().size(), 12u);
  t.AddPoint(18, 20, 13);
  const size_t before = t.Vertices().size();
  t.UpdateAt(0, 13);
  EXPECT_EQ(t.Vertices().size(), 18u);
  EXPECT_NE(before, t.Vertices().size());
  t.UpdateAt(0, 20);  // built and only 7 ticks later: kept
  EXPECT_EQ(t.Vertices().size(), 18u);
  t.UpdateAt(1, 21);  // forced
  EXPECT_EQ(t.Vertices().size(), 18u);
}

TEST(Trail, BreakOnTheFirstPointKeepsItsSegment) {
  c_LINEAR_TRAIL t(0, 1.0f);
  t.AddPoint(0, 0, 1);
  t.MarkBreak();
  t.AddPoint(0, 6, 1);  // a new run from a lifted point
  t.AddPoint(6, 6, 1);
  t.UpdateAt(0, 2);
  // The lifted first point still starts a segment (only two lifted points in a row skip one).
  EXPECT_EQ(t.Points().size(), 3u);
  EXPECT_EQ(t.Vertices().size(), 12u);
}

TEST(Trail, OldPointsArePruned) {
  c_LINEAR_TRAIL t(0, 1.0f);
  t.AddPoint(0, 0, 100);
  t.AddPoint(6, 0, 200);
  t.AddPoint(6, 6, 300);
  t.AddPoint(0, 6, 1000);
  t.UpdateAt(0, 1001);
  ASSERT_EQ(t.Points().size(), 3u);
  EXPECT_EQ(t.Points()[0].time, 200u);
  EXPECT_EQ(t.Points()[2].time, 1000u);
}

TEST(Trail, SavedFormRoundTripsByteExact) {
  c_LINEAR_TRAIL t(2, 1.5f);
  t.AddPoint(1, 2, 5);
  t.AddPoint(7, 2, 6);
  t.AddPoint(7, 9, 7);
  t.MarkBreak();
  t.UpdateAt(1, 8);
  const std::vector<uint8_t> bytes = Saved(t);
  ASSERT_EQ(bytes.size(), 68u);  // tag, count and 3 x 20
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[3], 0xFE);
  c_LINEAR_TRAIL u(2, 1.5f);
  ASSERT_EQ(LoadFrom(u, bytes), 1);
  EXPECT_EQ(u.IsBuilt(), 0);
  EXPECT_EQ(Saved(u), bytes);
  u.UpdateAt(0, 9);
  EXPECT_EQ(u.Vertices().size(), t.Vertices().size());
}

TEST(Trail, DamagedSavesAreRefused) {
  c_LINEAR_TRAIL t(0, 1.0f);
  t.AddPoint(1, 2, 5);
  t.AddPoint(7, 2, 6);
  const std::vector<uint8_t> good = Saved(t);
  auto with = [&](size_t at, uint32_t word) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[at], &word, 4);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"wrong tag", with(0, 0xFE000002u)},
      {"count past the data", with(4, 3)},
      {"huge count", with(4, 0x7FFFFFFFu)},
      {"negative count", with(4, 0xFFFFFFFFu)},
      {"cut in a point", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"cut in the count", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    c_LINEAR_TRAIL u(0, 1.0f);
    u.AddPoint(3, 3, 1);
    EXPECT_EQ(LoadFrom(u, c.bytes), 0) << c.name;
    EXPECT_TRUE(u.IsEmpty()) << c.name;
  }
  c_LINEAR_TRAIL empty(0, 1.0f);
  EXPECT_EQ(LoadFrom(empty, Saved(empty)), 1);
}

class TrailManagerTest : public mattest::MaterialTest {
 protected:
  void TearDown() override {
    TrailManagerDestroy();
    g_TrailsEnabled = 1;
    MaterialTest::TearDown();
  }
};

TEST_F(TrailManagerTest, OwnsTrailsAndTextures) {
  TrailManagerCreate();
  ASSERT_TRUE(TrailManagerExists());
  EXPECT_EQ(TrailManagerGetTexture(-1), TrailManagerGetTexture(0));
  EXPECT_EQ(TrailManagerGetTexture(8), TrailManagerGetTexture(0));
  EXPECT_NE(TrailManagerGetTexture(7), TrailManagerGetTexture(0));
  c_TRAIL* a = TrailManagerCreateTrail(1, 1.0f);
  c_TRAIL* b = TrailManagerCreateTrail(2, 1.0f);
  EXPECT_EQ(TrailManagerCount(), 2);
  EXPECT_EQ(c_LINEAR_TRAIL::ShaderUsers(), 2);
  c_LINEAR_TRAIL stranger(0, 1.0f);
  TrailManagerDeleteTrail(&stranger);
  EXPECT_EQ(TrailManagerCount(), 2);
  TrailManagerDeleteTrail(a);
  EXPECT_EQ(TrailManagerCount(), 1);
  b->AddPoint(0, 0, 0);
  b->AddPoint(6, 0, 0);
  g_TrailsEnabled = 0;
  TrailManagerUpdate();
  EXPECT_EQ(static_cast<c_LINEAR_TRAIL*>(b)->IsBuilt(), 0);
  g_TrailsEnabled = 1;
  TrailManagerUpdate();
  EXPECT_EQ(static_cast<c_LINEAR_TRAIL*>(b)->IsBuilt(), 1);
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  D3D9_ClearRecording(D3DInterface::GetDevice());
  TrailManagerRender();
  EXPECT_EQ(D3D9_CountDraws(D3DInterface::GetDevice()), 1u);
  TrailManagerDestroy();
  EXPECT_EQ(c_LINEAR_TRAIL::ShaderUsers(), 1);  // the stranger's
}

}  // namespace trails_test
