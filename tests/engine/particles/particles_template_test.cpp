// Templates: the ".prt" reader and writer, damaged files, tables, the cache.
#include <gtest/gtest.h>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "tests/engine/particles/particles_fixture.h"
#include "tests/support/test_support.h"

using namespace particles_fixture;

namespace particles_template_test {

// Checks templates from file bytes to cache. An effect with unusual but legal content is written,
// read and written again, then cut or patched to see that the reader refuses it. Table sampling
// and the shared cache follow, and the last test covers the global budget, throttle and light
// list. The title is deliberately empty: the damage offsets count from the start of the file and
// would shift with a longer one. Cache, throttle and lights are global, so those tests empty them
// before they end.
std::unique_ptr<c_PARTICLE_EFFECT> RichEffect() {
  auto e = MakeEffect(2);
  e->ScreenSpace = 1;
  e->RefWidth = 64;
  e->Title = "";
  e->ExtraEntries.push_back({1, 2, 3, -7});
  e->ExtraGrowth = -1;
  e->BoundsMap[7] = 2.5f;
  e->Emitters[0]->Curves[4].Keys.push_back({0.5f, 2.0f, -1, -1, 3});
  e->Emitters[0]->Curves[4].CurveName = "curve";
  e->Emitters[0]->Tables[4].Growth = -1;
  e->ParticleTypes[0]->Texture = "Particles\\smoke.dds";
  e->Tracks[1]->ChildTracks = {CString("track0"), CString("")};
  e->Tracks[1]->EmitterIndex = -1;
  return e;
}

}  // namespace particles_template_test

using namespace particles_template_test;

TEST(ParticleTemplate, WrittenFileReadsBackToTheSameBytes) {
  for (bool compressed : {false, true}) {
    auto e = RichEffect();
    std::vector<uint8_t> bytes = WriteBytes(*e, compressed);
    c_PARTICLE_EFFECT back;
    ASSERT_EQ(ReadBytes(bytes, &back, compressed), 1) << compressed;
    // Comparing the bytes covers all written fields at once, including the odd values such as
    // growth -1 and the empty child name. The checks below single out a few that are easy to lose.
    EXPECT_EQ(WriteBytes(back, compressed), bytes);
    EXPECT_EQ(back.ExtraEntries.size(), 1u);
    EXPECT_EQ(back.ExtraEntries[0].Number, -7);
    EXPECT_STREQ(back.Emitters[0]->Curves[4].CurveName.c_str(), "curve");
    EXPECT_EQ(back.Tracks[1]->ChildTracks.size(), 2u);
    // Track names are found regardless of case.
    EXPECT_EQ(back.FindTrack("TRACK1"), 1);
    EXPECT_EQ(back.IsTrackUsable(1), 0);  // emitter index -1 kept, never used
  }
  // An empty title is 4 zero bytes right after the header integers.
  auto e = RichEffect();
  std::vector<uint8_t> bytes = WriteBytes(*e);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 20), std::vector<uint8_t>(4, 0));
}

TEST(ParticleTemplate, DamagedFilesAreRefused) {
  auto e = RichEffect();
  std::vector<uint8_t> good = WriteBytes(*e);
  // Overwrites four bytes, lowest first, in a copy of the good file. An offset beyond the end
  // fails the test and returns the copy unchanged, because a write there would leave the vector.
  auto put = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    if (at + 4 > b.size()) {
      ADD_FAILURE() << "offset " << at << " is beyond the written effect";
      return b;
    }
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  // The title length is at offset 16 and the emitter count at 20. The long sum adds up the fields
  // of the first emitter as far as a table count, at offset 199. The 7 in it is the length of the
  // name "emitter", so a new name or field in front of that count moves the offset.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
      {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"cut before the bounds", std::vector<uint8_t>(good.begin(), good.end() - 4)},
      {"huge title", put(good, 16, 0x7FFFFFF0u)},
      {"negative title", put(good, 16, 0x80000000u)},
      {"negative emitter count", put(good, 20, 0xFFFFFFFFu)},
      {"huge emitter count", put(good, 20, 0x10000000u)},
      {"huge table count", put(good, 20 + 4 + 4 + 7 + 4 + 4 + 4 + 4 + 4 + 4 + 12 + 12 + 4 + 8 + 4 + 4 + 4 + 4 + 4 + 4 +
                                         12 + 4 + 4 + 12 + 4 + 20 + 4 + 4 + 4 + 4 + 4 + 4 + 0,
                               0x40000000u)},
  };
  for (const Case& c : cases) {
    c_PARTICLE_EFFECT back;
    EXPECT_EQ(ReadBytes(c.bytes, &back), 0) << c.name;
  }
}

TEST(ParticleTemplate, EmptyTemplateLoadsAndStartsNothing) {
  c_PARTICLE_EFFECT empty;
  empty.FramesPerSecond = 20;
  c_PARTICLE_EFFECT back;
  ASSERT_EQ(ReadBytes(WriteBytes(empty), &back), 1);
  c_PARTICLE_INSTANCE inst;
  // Without tracks there is nothing to emit, so Start reports 0 and does not keep the template.
  EXPECT_EQ(inst.Start(&back), 0);
  EXPECT_EQ(inst.Effect, nullptr);
}

TEST(ParticleTemplate, TablesSampleByTheLifeRule) {
  c_PARTICLE_TABLE ramp, two, constant, empty, one;
  // Squares make a read from the wrong place visible: the neighbours of 49 are 36 and 64.
  for (int i = 0; i <= 20; ++i) ramp.Values.push_back(static_cast<float>(i * i));
  two.Values = {0, 10};
  constant.Values = {3, 7};
  one.Values = {5};
  // The age is scaled to the table as a / life * (count - 1). Age 10 of 40 in a table of two is
  // position 0.25, and between 0 and 10 that reads 2.5. At or after the end of life, and with a
  // life of 0, the last value is used.
  struct Case {
    const char* name;
    const c_PARTICLE_TABLE* t;
    int constant, a, life;
    float want;
  } cases[] = {
      {"one value a frame", &ramp, 0, 7, 20, 49},      {"interpolated", &two, 0, 10, 40, 2.5f},
      {"end of life", &two, 0, 40, 40, 10},            {"after life", &two, 0, 50, 40, 10},
      {"constant at 0", &constant, 1, 0, 99, 3},       {"constant later", &constant, 1, 5, 99, 7},
      {"empty reads 0", &empty, 0, 3, 10, 0},           {"empty constant", &empty, 1, 3, 10, 0},
      {"one-value constant", &one, 1, 3, 10, 5},        {"life 0", &two, 0, 0, 0, 10},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParticleTableSample(*c.t, c.constant, c.a, c.life), c.want) << c.name;
  // The direct read takes the frame as an index and does not hold the last value, unless the table
  // is constant.
  EXPECT_EQ(ParticleTableDirect(two, 0, 5), 0.0f);  // past the end
  EXPECT_EQ(ParticleTableDirect(constant, 1, 4), 7.0f);
}

TEST(ParticleTemplate, CacheSharesByNameAndHoldsUntilUnheld) {
  auto e = MakeEffect();
  ztest::WriteFile("Particles/Smoke.prt", WriteBytes(*e));
  c_PARTICLE_EFFECT* a = ParticleEffectLoad("Particles/Smoke.prt");
  ASSERT_NE(a, nullptr);
  c_PARTICLE_EFFECT* b = ParticleEffectLoad("PARTICLES/SMOKE.PRT");
  EXPECT_EQ(a, b);
  // Two loads count one each, and the cache adds one of its own to hold the template.
  EXPECT_EQ(a->RefCount, 3);
  ParticleEffectRelease(a);
  ParticleEffectRelease(b);
  // The cache's own hold keeps the name after both users have let go. Unhold drops that last
  // reference, so the pointer must not be used after it.
  EXPECT_EQ(ParticleEffectNameCount(), 1);
  ParticleEffectUnhold(a);
  EXPECT_EQ(ParticleEffectNameCount(), 0);
  EXPECT_EQ(ParticleEffectHeldCount(), 0);
  EXPECT_EQ(ParticleEffectLoad("Particles/Missing.prt"), nullptr);
  ztest::WriteFile("Particles/Bad.prt", {1, 2, 3});
  EXPECT_EQ(ParticleEffectLoad("Particles/Bad.prt"), nullptr);
  // Neither the missing file nor the damaged one leaves an entry behind.
  EXPECT_EQ(ParticleEffectNameCount(), 0);

  // A template whose name was cleared is deleted without touching the entry
  // of its successor.
  c_PARTICLE_EFFECT* first = ParticleEffectLoad("Particles/Smoke.prt");
  // Only the names go. The first template lives on through its references, and the next load of
  // the same path builds a second one.
  ParticleEffectClearNames();
  c_PARTICLE_EFFECT* second = ParticleEffectLoad("Particles/Smoke.prt");
  EXPECT_NE(first, second);
  ParticleEffectRelease(first);
  ParticleEffectUnhold(first);
  // The remaining entry belongs to the second template and must survive the deletion of the first,
  // although both came from the same path.
  EXPECT_EQ(ParticleEffectNameCount(), 1);
  ParticleEffectRelease(second);
  ParticleEffectReleaseAll();
  EXPECT_EQ(ParticleEffectNameCount(), 0);
}

TEST(ParticleSettings, ThrottleBudgetsAndLights) {
  for (int level : {0, 3, -1}) {
    ParticlesSetDetailLevel(level);
    EXPECT_EQ(ParticlesGetBudget(), 500) << level;
  }
  ParticlesSetBudget(5);
  // Budgets have a floor of 10, so a request for 5 is raised.
  EXPECT_EQ(ParticlesGetBudget(), 10);
  ParticlesSetDetailLevel(1);
  // The counts sit on both sides of the steps at 666 and 1000. Each update starts a fresh count:
  // if 665 and 666 were added together, the second result would already be 3.
  const int32_t counts[] = {665, 666, 999, 1000, 2500}, skips[] = {1, 2, 2, 3, 4};
  for (int i = 0; i < 5; ++i) {
    ParticlesAddDrawn(counts[i]);
    ParticlesUpdateThrottle();
    EXPECT_EQ(ParticlesGetSkipFactor(), skips[i]) << counts[i];
  }
  ParticlesResetThrottle();

  // Static storage lets the lambda use the counter without a capture. Handles start at 1, so none
  // of them is null.
  static int created = 0;
  ParticleLightHooks hooks;
  hooks.create = []() -> void* { return reinterpret_cast<void*>(static_cast<uintptr_t>(++created)); };
  hooks.destroy = [](void*) {};
  ParticleSetLightHooks(&hooks);
  float m[16] = {};
  ParticlesBeginFrame(1);
  // One more than the list holds, so the last light is dropped.
  for (int i = 0; i < 513; ++i) ParticlesAddLight(m, 10, 1, 1, 1, 0.5f);
  EXPECT_EQ(ParticlesGetLightCount(), 512);
  ParticlesBeginFrame(1);
  ParticlesAddLight(m, 10, 1, 1, 1, 0.5f);
  EXPECT_EQ(created, 512);  // the next frame reuses the entities
  // Deleted while the hooks are still installed, since the entities came from them.
  ParticlesDeleteLights();
  ParticleSetLightHooks(nullptr);
}
