// The beams of spot lights: the fan's shape and colours, and how fog and the
// end of the view fade them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Render/light_volumes.h"

namespace light_volumes_test {

c_ENTITY_LIGHT* Spot(float range, float phi, const c_VECTOR4& diffuse) {
  auto* light = new c_ENTITY_LIGHT(LIGHT_READ_SPOT);
  light->SetRange(range);
  light->SetPhi(phi);
  light->SetDiffuse(diffuse);
  light->SetEmitLight(1);
  light->SetPosition(Vec4(10, 20, 30, 1));
  light->SetDirection(Vec4(1, 0, 0, 0));
  light->Update();
  return light;
}

float Distance(const LightVolumeVertex& v, const c_VECTOR4& p) {
  return std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) + (v.z - p.z) * (v.z - p.z));
}

TEST(LightVolumes, ASpotLightFansFourTrianglesFromBehindItToHalfItsRange) {
  c_ENTITY_LIGHT* light = Spot(40.0f, 0.5f, Vec4(1, 0.5f, 0, 1));
  std::vector<LightVolumeVertex> out;
  // The camera straight above the light: every sideways axis lies across the view.
  AppendLightVolume(out, *light, Vec4(10, 20, 130, 1), 1.0f);
  ASSERT_EQ(out.size(), 12u);
  const float h = 20.0f, radius = h * std::sin(0.5f), depth = h * std::cos(0.5f);
  for (size_t t = 0; t < 4; ++t) {
    const LightVolumeVertex& apex = out[3 * t];
    EXPECT_NEAR(apex.x, 10.0f - 4.0f, 1e-4f);
    EXPECT_NEAR(apex.y, 20.0f, 1e-4f);
    EXPECT_NEAR(apex.z, 30.0f, 1e-4f);
    EXPECT_EQ(apex.u, 1.0f);
    EXPECT_EQ(apex.v, 0.0f);
    for (size_t k = 1; k < 3; ++k) {
      const LightVolumeVertex& base = out[3 * t + k];
      EXPECT_NEAR(base.x, 10.0f + depth, 1e-3f) << t << " " << k;
      EXPECT_NEAR(Distance(base, Vec4(10.0f + depth, 20, 30)), radius, 1e-3f);
      EXPECT_EQ(base.colour, 0xFF000000u);
    }
    EXPECT_EQ(out[3 * t + 1].u, 0.75f);
    EXPECT_EQ(out[3 * t + 2].v, 0.25f);
  }
  // A quarter's sideways axis is its triangle's normal: quarters 1 and 3 face
  // the camera above and show the full colour, 0 and 2 are seen edge-on.
  EXPECT_EQ(out[0].colour & 0xFFFFFF, 0u);
  EXPECT_EQ(out[3].colour, PackLightColour(1, 0.5f, 0, 1));
  EXPECT_EQ(out[6].colour & 0xFFFFFF, 0u);
  EXPECT_EQ(out[9].colour, PackLightColour(1, 0.5f, 0, 1));
  delete light;
}

TEST(LightVolumes, PointLightsHaveNoBeamAndAFadedBeamIsDark) {
  c_ENTITY_LIGHT point(LIGHT_READ_POINT);
  point.SetRange(40.0f);
  point.SetEmitLight(1);
  point.Update();
  std::vector<LightVolumeVertex> out;
  AppendLightVolume(out, point, Vec4(0, 0, 100, 1), 1.0f);
  EXPECT_TRUE(out.empty());
  c_ENTITY_LIGHT* spot = Spot(40.0f, 0.5f, Vec4(1, 1, 1, 1));
  AppendLightVolume(out, *spot, Vec4(10, 20, 130, 1), 0.0f);
  ASSERT_EQ(out.size(), 12u);
  for (const LightVolumeVertex& v : out) EXPECT_EQ(v.colour, 0xFF000000u);
  delete spot;
}

TEST(LightVolumes, FogAndTheViewsEndFadeTheBeam) {
  const c_VECTOR4 eye = Vec4(0, 0, 50);
  // Fog from 100 to 300: (start^2, -1/end^2, 1).
  const c_VECTOR4 fog = Vec4(100.0f * 100.0f, -1.0f / (300.0f * 300.0f), 1.0f);
  struct Case {
    c_VECTOR4 light;
    bool hasFog;
    float viewDistance, fade;
  } cases[] = {
      {Vec4(50, 0, 0), false, 1200, 1.0f},                 // near, clear air
      {Vec4(50, 0, 0), true, 1200, 1.0f},                  // inside the fog's start
      {Vec4(200, 0, 50), true, 1200, 1.0f - 30000.0f / 90000.0f},
      {Vec4(400, 0, 50), true, 1200, 0.0f},                // beyond the fog: never negative
      {Vec4(1150, 0, 50), false, 1200, 0.5f},              // 50 into the last hundred
      {Vec4(1300, 0, 50), false, 1200, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(LightVolumeFade(c.light, eye, c.hasFog, fog, c.viewDistance), c.fade, 1e-5f) << c.light.x;
}

}  // namespace light_volumes_test
