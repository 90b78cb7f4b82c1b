// Interface effects: fitting to the screen, the hit mask and its test, screen
// quads and drawing at a screen point by layer.
#include "tests/engine/particles/particle_draw_support.h"

namespace particle_interface_test {

using namespace particle_draw_support;

// Both factors come from one width: the reference height is three quarters of it, so 1024 gives
// 768 and 960 / 768 = 1.25. Reference 0 falls back to 1 on both axes, which makes the factors the
// screen size itself.
TEST(ParticleInterface, ScaleToScreenUsesTheReferenceWidthAndItsFourThirds) {
  struct Case {
    const char* name;
    int32_t ref, w, h;
    float sx, sy;
  } cases[] = {
      {"1024 reference at 1280 x 960", 1024, 1280, 960, 1.25f, 1.25f},
      {"reference 0 divides by 1", 0, 800, 600, 800.0f, 600.0f},
  };
  for (const Case& c : cases) {
    auto e = particles_fixture::MakeEffect();
    e->RefScreenWidth = c.ref;
    c_PARTICLE_TYPE* t = e->ParticleTypes[0].get();
    // The quad size is only multiplied by the factor, but gravity, the table values and the
    // emitter radius are also divided by 256. An input of 256 therefore comes out as exactly the
    // factor, and the 512 in table 0 as twice it.
    t->QuadWidth = 2, t->QuadHeight = 4, t->Gravity = 256;
    particles_fixture::SetTable(t->Tables[0], {256, 512});
    particles_fixture::SetTable(t->Tables[2], {256});
    e->Emitters[0]->Radius = 256;
    ParticleEffectScaleToScreen(e.get(), c.w, c.h);
    EXPECT_FLOAT_EQ(t->QuadWidth, 2 * c.sx) << c.name;
    EXPECT_FLOAT_EQ(t->QuadHeight, 4 * c.sy) << c.name;
    EXPECT_FLOAT_EQ(t->Gravity, c.sx) << c.name;
    EXPECT_FLOAT_EQ(t->Tables[0].Values[1], 2 * c.sx) << c.name;
    EXPECT_FLOAT_EQ(t->Tables[2].Values[0], c.sy) << c.name;
    EXPECT_FLOAT_EQ(e->Emitters[0]->Radius, c.sx) << c.name;
  }
}

TEST(ParticleInterface, HitTestWithoutMaskIsTheScaledReferenceBox) {
  auto e = particles_fixture::MakeEffect();
  e->RefScreenWidth = 800, e->RefWidth = 64, e->RefHeight = 10;
  // The screen size outlives the test and this suite has no fixture to restore it, so the old
  // values are kept here and put back at the end.
  int32_t savedW = 0, savedH = 0;
  ParticlesGetScreenSize(&savedW, &savedH);
  // 1200 / 800 scales the 64 x 10 reference box by 1.5. The left and top edges are inside, the
  // right and bottom ones are not: x 148 and y 58 already miss.
  ParticlesSetScreenSize(1200, 900);
  // 96 x 15 pixels around (100, 50): x 52..147, y 43..57.
  const int32_t points[][3] = {{52, 50, 1}, {51, 50, 0}, {147, 50, 1}, {148, 50, 0}, {100, 43, 1}, {100, 58, 0}};
  for (const auto& p : points) EXPECT_EQ(ParticleEffectHitTest(e.get(), 100, 50, p[0], p[1]), p[2]) << p[0] << "," << p[1];
  ParticlesSetScreenSize(savedW, savedH);
}

TEST(ParticleInterface, HitMaskTrackIsExtractedAndTestedByItsBits) {
  // A 4 x 4 mask whose left half is set.
  WriteMaskTga("mask.tga", 4, 4, [](int x, int) { return x < 2; });
  auto e = particles_fixture::MakeEffect(3);
  e->FramesPerSecond = 20;
  auto t2 = std::make_unique<c_PARTICLE_TYPE>();
  t2->Texture = "mask.tga";
  t2->QuadWidth = 40, t2->QuadHeight = 20;
  t2->DrawFlags = 4;
  e->ParticleTypes.push_back(std::move(t2));
  // Only the first hit-mask track is taken out, together with the type it points to. The later one
  // moves down from index 2 to 1 and keeps its flag.
  e->Tracks[1]->HitMaskOnly = 1, e->Tracks[1]->TypeIndex = 1;
  e->Tracks[2]->HitMaskOnly = 1, e->Tracks[2]->TypeIndex = 0;  // a second hit-mask track stays
  ParticleEffectExtractHitMask(e.get());
  ASSERT_NE(e->HitMask, nullptr);
  EXPECT_EQ(e->Tracks.size(), 2u);
  EXPECT_EQ(e->ParticleTypes.size(), 1u);  // the mask's own type went with its track
  EXPECT_EQ(e->Tracks[1]->HitMaskOnly, 1);
  const ParticleHitRect* r = ParticleEffectHitRect(e.get());
  // The rectangle is the 40 x 20 quad centred on the effect's point, while MaskRight is the last
  // mask column, 4 - 1. Testing x 85 is 5 pixels into 40, so it lands in column 0, which is set; x
  // 115 is 35 pixels in and lands in column 3, which is clear.
  EXPECT_EQ(r->X0, -20);
  EXPECT_EQ(r->X1, 20);
  EXPECT_EQ(r->Y0, -10);
  EXPECT_EQ(r->MaskRight, 3);
  // Left half of the rectangle hits, right half (mask bit 0) misses, outside misses.
  EXPECT_EQ(ParticleEffectHitTest(e.get(), 100, 100, 85, 100), 1);
  EXPECT_EQ(ParticleEffectHitTest(e.get(), 100, 100, 115, 100), 0);
  EXPECT_EQ(ParticleEffectHitTest(e.get(), 100, 100, 121, 100), 0);
  // A second load shares the mask; the last release frees it.
  ParticleHitMask* again = ParticleHitMaskLoad("MASK.TGA");
  // The upper-case name finds the mask already loaded, so the lookup ignores case and only adds a
  // reference.
  EXPECT_EQ(again, e->HitMask);
  EXPECT_EQ(again->RefCount, 2);
  ParticleHitMaskRelease(again);
  // The effect still holds its reference, so the pointer stays valid after the release. Columns -1
  // and 4 lie just outside 0..3 and must miss.
  EXPECT_EQ(ParticleHitMaskTest(again, -1, 0), 0);
  EXPECT_EQ(ParticleHitMaskTest(again, 4, 0), 0);
  EXPECT_EQ(ParticleHitMaskLoad("missing.tga"), nullptr);
}

TEST(ParticleInterface, HitMaskTracksWithBadIndicesStay) {
  WriteMaskTga("mask2.tga", 2, 2, [](int, int) { return true; });
  // The effect has a single type, so only index 0 is valid and 1 is the first one past the end. A
  // rejected track is left in place and no mask is loaded.
  for (int32_t bad : {-1, 1, 1000}) {
    auto e = particles_fixture::MakeEffect(1);
    e->ParticleTypes[0]->Texture = "mask2.tga";
    e->Tracks[0]->HitMaskOnly = 1;
    e->Tracks[0]->TypeIndex = bad;
    ParticleEffectExtractHitMask(e.get());
    EXPECT_EQ(e->HitMask, nullptr) << bad;
    EXPECT_EQ(e->Tracks.size(), 1u) << bad;
  }
}

TEST(ParticleInterface, ZeroSizeMasksAndRectanglesNeverHit) {
  WriteMaskTga("empty.tga", 1, 1, [](int, int) { return true; });
  auto e = particles_fixture::MakeEffect(1);
  e->ParticleTypes[0]->Texture = "empty.tga";  // size 0: the hit rectangle is empty
  e->Tracks[0]->HitMaskOnly = 1;
  ParticleEffectExtractHitMask(e.get());
  ASSERT_NE(e->HitMask, nullptr);
  for (int dx = -2; dx <= 2; ++dx) EXPECT_EQ(ParticleEffectHitTest(e.get(), 10, 10, 10 + dx, 10), 0);
  // A default-made mask has no pixels, so even (0, 0) is out of range.
  ParticleHitMask none;
  EXPECT_EQ(ParticleHitMaskTest(&none, 0, 0), 0);
}

TEST(ParticleInterface, ScreenQuadsSnapOnlyWhenAxisAligned) {
  g_QuadOffsets[1] = QuadOffset{};
  // Corners 0 and 1 share x, and 0 and 2 share y, which makes the quad axis-aligned. Snapping
  // drops the fraction instead of rounding: 10.7 becomes 10 and 30.9 becomes 30.
  c_VECTOR4 c[4] = {{10.7f, 20.2f, 0, 1}, {10.7f, 30.9f, 0, 1}, {40.3f, 20.2f, 0, 1}, {40.3f, 30.9f, 0, 1}};
  float rect[4] = {0, 1, 1, 0};
  // Starting at -1 shows that the call itself writes the 0.
  int32_t wrap = -1;
  SnapScreenQuad(nullptr, 1, c, rect, &wrap);
  EXPECT_EQ(wrap, 0);
  EXPECT_EQ(c[0].x, 10.0f);
  EXPECT_EQ(c[3].y, 30.0f);
  // Corner 1 is shifted to x 1 against corner 0, so this quad counts as turned: its corners stay
  // as they are and wrap becomes 1.
  c_VECTOR4 turned[4] = {{0, 0, 0, 1}, {1, 5, 0, 1}, {5, 0, 0, 1}, {6, 5, 0, 1}};
  float rect2[4] = {0, 1, 1, 0};
  SnapScreenQuad(nullptr, 1, turned, rect2, &wrap);
  EXPECT_EQ(wrap, 1);
  EXPECT_EQ(turned[1].x, 1.0f);
  float outside[4] = {-0.5f, 1, 1, 0};
  SnapScreenQuad(nullptr, 0, c, outside, &wrap);
  EXPECT_EQ(wrap, 1);
}

class ParticleDrawAtTest : public ParticleDrawTest {};

TEST_F(ParticleDrawAtTest, LayersOutsideTheRangeAreSkipped) {
  for (int32_t layer = 0; layer < 9; ++layer) {
    Scene s;
    s.type()->Layer = layer;
    s.type()->Kind = PARTICLE_KIND_CHAIN;  // any kind is a flat shape on the interface
    s.Add(5, 5, 0);
    // Clearing the recording for each layer keeps the draws of earlier passes out of the count.
    D3D9_ClearRecording(D3DInterface::GetDevice());
    ParticleInstanceDrawAt(s.effect.get(), s.instance, 100, 100, 2, 5, 0xFFFFFFFF);
    // Both ends of the range 2..5 are included. A skipped layer must also leave the emitter's
    // drawn count at 0.
    const size_t expected = layer >= 2 && layer <= 5 ? 1 : 0;
    EXPECT_EQ(Draws().size(), expected) << layer;
    EXPECT_EQ(size_t(s.Drawn()), expected) << layer;
    if (expected) {
      EXPECT_EQ(Draws()[0]->primitiveType, D3DPT_TRIANGLESTRIP);
      // These vertices are 28 bytes, not the 44 of the batched particle quads.
      EXPECT_EQ(Draws()[0]->stride, 28u);
      float x;
      memcpy(&x, Draws()[0]->vertices.data(), 4);
      // The quad is 1 wide, so its first corner lies half a pixel left of 105, at 104.5.
      EXPECT_FLOAT_EQ(x, 100 + 5 - 0.5f);  // placed at the point plus the particle's offset
    }
  }
}

}  // namespace particle_interface_test
