// The atmosphere's stored state, fog constants, colour packing, the
// particle-count command and the precipitation update.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Water/water_random.h"

namespace atmosphere_test {

TEST(Atmosphere, FogConstants) {
  c_ATMOSPHERE a;
  EXPECT_EQ(a.GetFogConstants().z, 0.0f);  // no fog at start
  a.SetFogRange(100.0f, 400.0f);
  // The start comes back squared, 100 * 100 = 10000, and the end as its negated inverse square, -1
  // / (400 * 400) = -6.25e-6.
  const c_VECTOR4 c = a.GetFogConstants();
  EXPECT_FLOAT_EQ(c.x, 10000.0f);
  EXPECT_FLOAT_EQ(c.y, -6.25e-6f);
  EXPECT_FLOAT_EQ(c.z, 1.0f);
  EXPECT_FLOAT_EQ(c.w, 0.0f);
  a.SetSkySuppressed(1);
  EXPECT_EQ(a.GetFogConstants().x, 0.0f);
  a.SetSkySuppressed(0);
  // A negative start must not come through squared, which would give 0.25.
  a.SetFogRange(-0.5f, 400.0f);
  EXPECT_EQ(a.GetFogConstants().x, 0.0f);
}

TEST(Atmosphere, SunDirectionIsNormalised) {
  c_ATMOSPHERE a;
  // The length is taken over x, y and z alone: (3, 0, 4) has length 5, which gives 0.6 and 0.8.
  // The 9 in w plays no part and is stored as 0.
  a.SetSunDirection(Vec4(3, 0, 4, 9));
  EXPECT_FLOAT_EQ(a.GetSunDirection().x, 0.6f);
  EXPECT_FLOAT_EQ(a.GetSunDirection().z, 0.8f);
  EXPECT_EQ(a.GetSunDirection().w, 0.0f);
  // A zero vector has no length to divide by, so it must stay zero and not turn into NaN.
  a.SetSunDirection(Vec4(0, 0, 0, 1));
  EXPECT_EQ(a.GetSunDirection().x, 0.0f);
  EXPECT_EQ(a.GetSunDirection().z, 0.0f);
}

namespace {
int g_tintNotices = 0;
void CountTint() { ++g_tintNotices; }
}  // namespace

TEST(Atmosphere, WaterTintIgnoresSmallChanges) {
  g_AtmosphereHooks.waterTintChanged = CountTint;
  g_tintNotices = 0;
  c_ATMOSPHERE a;
  a.SetWaterTint(1.0f, 0.99f, 1.0f, 0.0f);  // within 1/64, alpha not compared
  EXPECT_EQ(g_tintNotices, 0);
  // A change that is too small is dropped whole, so the alpha of 0 passed with it is not stored
  // either.
  EXPECT_EQ(a.GetWaterTint().w, 1.0f);
  // Green moves by 0.02 and blue by 0.1, both above 1/64 (about 0.0156), so the whole tint is
  // stored, alpha included.
  a.SetWaterTint(1.0f, 0.98f, 0.9f, 0.5f);
  EXPECT_EQ(g_tintNotices, 1);
  EXPECT_FLOAT_EQ(a.GetWaterTint().z, 0.9f);
  EXPECT_FLOAT_EQ(a.GetWaterTint().w, 0.5f);
  // The hooks are global, so they are emptied here to keep CountTint out of later tests.
  g_AtmosphereHooks = AtmosphereHooks{};
}

TEST(Atmosphere, PrecipitationColoursPackAndClamp) {
  c_ATMOSPHERE a;
  a.SetPrecipitationColours(1.0f, 0.5f, 0.0f, 1.0f, 2.0f, -1.0f, 0.999f, 0.25f);
  // The arguments run red, green, blue, alpha, while the word holds alpha in its top byte.
  // Fractions are cut off, not rounded: 0.5 * 255 = 127.5 gives 7F, and below 0.999 gives FE and
  // 0.25 gives 3F.
  EXPECT_EQ(a.colourA, 0xFFFF7F00u);
  EXPECT_EQ(a.colourB, 0x3FFF00FEu);
  // Together these make 1.3, above the limit of 1.
  a.rainIntensity = 0.7f, a.snowIntensity = 0.6f;
  EXPECT_EQ(a.GetPrecipitationAmount(), 1.0f);
}

TEST(Atmosphere, ParticleCountCommandFollowsTheNewestLiveAtmosphere) {
  auto first = std::make_unique<c_ATMOSPHERE>();
  EXPECT_TRUE(first->Particles().empty()) << "made by the first rain or snow";
  first->rainIntensity = 1.0f;
  first->Update(100);
  EXPECT_EQ(first->Particles().size(), 16000u);
  AtmosphereParticleCountCommand(50);
  EXPECT_EQ(first->GetParticleCount(), 50);
  EXPECT_EQ(first->Particles().size(), 50u);
  first->Update(200);  // no vertex buffer: the vertices are kept, sized by the update
  // Six vertices for each of the 50 particles.
  EXPECT_EQ(first->Vertices().size(), 300u);
  AtmosphereParticleCountCommand(0);  // refused
  EXPECT_EQ(first->GetParticleCount(), 50);
  first.reset();
  // The destructor has to clear the target, or the next command would reach a destroyed object.
  EXPECT_EQ(c_ATMOSPHERE::s_commandTarget, nullptr);
  AtmosphereParticleCountCommand(10);  // no atmosphere: nothing
  c_ATMOSPHERE second;
  AtmosphereParticleCountCommand(10);
  EXPECT_EQ(second.GetParticleCount(), 10);
}

TEST(Atmosphere, RainFallsAndRespawnsAtTheTop) {
  c_ATMOSPHERE a;
  a.SetParticleCount(64);
  a.rainIntensity = 1.0f;
  a.Update(5000);  // every zero-filled particle respawns and does not fall
  const float top = g_RainSettings[PRECIP_SPAWN_HEIGHT];
  for (const auto& p : a.Particles()) {
    ASSERT_EQ(p.z, top);
    ASSERT_GE(p.x, 40.0f - 60.0f * 1.0001f);
    ASSERT_LE(p.x, 40.0f + 60.0f * 1.0001f);
    ASSERT_NEAR(p.speed, 0.15f, 0.1f * 1.0001f);
    ASSERT_NE(p.speed, 0.0f);
  }
  const auto& v = a.Vertices();
  const auto& p0 = a.Particles()[0];
  EXPECT_FLOAT_EQ(v[0].z, top + 1.5f);
  EXPECT_FLOAT_EQ(v[5].z, top - 1.5f);
  EXPECT_FLOAT_EQ(v[1].x, p0.x - 0.05f);
  EXPECT_FLOAT_EQ(v[2].x, p0.x + 0.05f);
  EXPECT_EQ(v[0].colour, p0.colourA);
  EXPECT_EQ(v[1].colour, p0.colourB);
  EXPECT_EQ(v[3].second, 0u);
  const float speed = p0.speed;
  a.Update(5100);
  EXPECT_FLOAT_EQ(a.Particles()[0].z, top - 100 * speed);
  // Even at the slowest speed, about 0.05, this step is a fall of some 100000 units. The second
  // call repeats the time and so adds no further fall.
  a.Update(5100 + 2000000);  // far below the box: respawn
  a.Update(5100 + 2000000);
  EXPECT_EQ(a.Particles()[0].z, top);
}

TEST(Atmosphere, SnowFlakesCarryTheirCornerCoordinates) {
  c_ATMOSPHERE a;
  a.SetParticleCount(4);
  a.snowIntensity = 0.5f;
  a.Update(100);
  const auto& v = a.Vertices();
  // Entries 3 and 4 repeat 0 and 2, the diagonal that the flake's two triangles share.
  const uint32_t uv[6] = {0x000000, 0x00FF00, 0x00FFFF, 0x000000, 0x00FFFF, 0x0000FF};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k].second, uv[k]);
  EXPECT_NEAR(v[1].x - v[0].x, 0.05f, 1e-4f);
  EXPECT_NEAR(v[0].z - v[2].z, 0.05f, 1e-4f);
}

}  // namespace atmosphere_test
