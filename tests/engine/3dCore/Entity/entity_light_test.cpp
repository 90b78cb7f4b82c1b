// Light entities: attenuation, the world direction, bounds, influence, the
// spot matrix, cloning and the packed beam colour.
#include <cmath>
#include <memory>
#include <string>

#include "engine/3dCore/Entity/entity_light.h"
#include "engine/Parser/texparser.h"
#include "tests/support/test_support.h"
#include "tests/engine/3dCore/Entity/entity_support.h"

namespace entity_light_test {

using namespace entitytest;

TEST(EntityLightTest, AttenuationStartsAtTheUmbraWithinFiveUnitsOfTheRange) {
  struct Case {
    const char* name;
    float range, umbra, inner2, factor;
  };
  // Attenuation starts at the smaller of umbra and range - 5, but not below zero, and the factor
  // is 1 / (range squared - start squared). For range 100 and umbra 99 the start is 95, so 95 * 95
  // = 9025 and 10000 - 9025 = 975. For range 3 the start would be -2 and becomes 0, giving 1 / 9.
  // An umbra of zero gives a factor of 0.
  const Case cases[] = {
      {"umbra below range - 5", 100, 90, 8100, 1.0f / 1900},
      {"range - 5 below umbra", 100, 99, 9025, 1.0f / 975},
      {"negative start", 3, 10, 0, 1.0f / 9},
      {"no umbra", 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c_ENTITY_LIGHT light(LIGHT_READ_POINT);
    light.SetRange(c.range);
    light.SetUmbra(c.umbra);
    EXPECT_FLOAT_EQ(light.GetInnerRadiusSquared(), c.inner2);
    EXPECT_FLOAT_EQ(light.GetAttenuationFactor(), c.factor);
  }
}

TEST(EntityLightTest, TypesAndConeAngles) {
  ztest::ReportCapture reports;
  c_ENTITY_LIGHT point(LIGHT_READ_POINT), spot(LIGHT_READ_SPOT), bad(5);
  EXPECT_EQ(point.GetKind(), ENTITY_KIND_LIGHT);
  EXPECT_EQ(point.GetLightType(), LIGHT_TYPE_POINT);
  EXPECT_EQ(spot.GetLightType(), LIGHT_TYPE_SPOT);
  // An unknown read type still gives a usable object, with light type 0 and one report.
  EXPECT_EQ(bad.GetLightType(), 0);
  EXPECT_EQ(reports.Count(), 1u);
  spot.SetPhi(0.7f);
  // A point light answers a full circle, 2 pi, while a spot answers its phi.
  EXPECT_EQ(point.GetConeAngle(), 6.2831855f);
  EXPECT_EQ(spot.GetConeAngle(), 0.7f);
  spot.SetEmitLight(7);
  // Any nonzero value given here, such as 7, is stored as 1.
  EXPECT_EQ(spot.GetEmitLight(), 1);
}

TEST(EntityLightTest, SettersNeverRebuildALightsLocalMatrix) {
  c_ENTITY_LIGHT light(LIGHT_READ_POINT);
  light.SetPosition(Vec4(1, 2, 3));
  light.SetRotation(1, 2, 3);
  light.SetScale(Vec4(2, 2, 2, 1));
  // Position, rotation and scale are stored, yet the local matrix stays the identity. Code that
  // needs a light's placement must use the stored position or, after Update, the world position.
  ExpectRows(light.GetLocalMatrix(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  c_VECTOR4 p;
  EXPECT_EQ(light.GetPosition(p).z, 3.0f);
}

TEST(EntityLightTest, UpdatePlacesTheLightThroughItsParent) {
  PlainEntity parent;
  parent.SetRotation(1.5707964f, 0, 0);  // x -> -y
  parent.SetPosition(Vec4(100, 0, 0));
  c_ENTITY_LIGHT light(LIGHT_READ_POINT);
  light.SetRange(10);
  light.SetEmitLight(1);
  light.SetPosition(Vec4(5, 0, 0));
  light.SetDirection(Vec4(2, 0, 0));
  light.AttachTo(&parent, -1);
  // The parent transform must be refreshed before Update, which uses it to place the light. The
  // quarter turn takes (5, 0, 0) to (0, -5, 0), and the parent's move gives (100, -5, 0). With
  // range 10 the bounds start at x = 90 and end at y = 5. The direction is turned but not moved,
  // and its length of 2 is normalised to 1.
  light.UpdateParentTransform();
  light.Update();
  const c_VECTOR4 p = light.GetWorldPosition(), d = light.GetWorldDirection();
  EXPECT_NEAR(p.x, 100, 1e-4f);
  EXPECT_NEAR(p.y, -5, 1e-4f);
  EXPECT_NEAR(d.y, -1, 1e-5f);
  EXPECT_NEAR(light.GetBounds().min.x, 90, 1e-4f);
  EXPECT_NEAR(light.GetBounds().max.y, 5, 1e-4f);
  light.AttachTo(nullptr, -1);
}

TEST(EntityLightTest, AlmostVerticalDirectionsAreTiltedAndSilentLightsKeepTheirBounds) {
  c_ENTITY_LIGHT light(LIGHT_READ_POINT);
  light.SetRange(10);
  light.SetPosition(Vec4(50, 50, 50));
  light.SetDirection(Vec4(0, 0, -1));
  light.Update();
  // A straight downward direction gets 0.05 added in x and y before it is normalised, hence the
  // two squares under the root. Without the tilt it would be parallel to the (0, 0, 1) up vector
  // of the spot's look-at matrix, which then has no defined side axis.
  const float n = std::sqrt(0.05f * 0.05f * 2 + 1);
  EXPECT_NEAR(light.GetWorldDirection().x, 0.05f / n, 1e-6f);
  EXPECT_NEAR(light.GetWorldDirection().z, -1.0f / n, 1e-6f);
  EXPECT_EQ(light.GetBounds().max.x, 0.0f);  // not emitting
}

TEST(EntityLightTest, InfluenceGrowsWithDistanceAndEndsAtTheRange) {
  c_ENTITY_LIGHT light(LIGHT_READ_POINT);
  light.SetRange(10);
  light.SetEmitLight(1);
  light.Update();  // at the origin
  const c_AABB around{{-1, -1, -1, 0}, {1, 1, 1, 0}};
  const c_AABB near{{3, -1, -1, 0}, {4, 1, 1, 0}};
  const c_AABB beyond{{10.5f, 0, 0, 0}, {12, 1, 1, 0}};
  // The results fit 1 plus the squared distance from the light to the box. Inside the box the
  // distance is 0, giving 1; the near box starts at x = 3, giving 1 + 9 = 10. The last box starts
  // at 10.5, outside the range of 10, and gets -1, so callers must treat a negative value as no
  // influence.
  EXPECT_EQ(light.GetInfluence(around), 1.0f);
  EXPECT_EQ(light.GetInfluence(near), 10.0f);
  EXPECT_EQ(light.GetInfluence(beyond), -1.0f);
}

TEST(EntityLightTest, SpotFieldOfViewFollowsTheWiderConeAndIsCappedAt90) {
  struct Case {
    const char* name;
    float theta, phi, fov;
  };
  // The field of view is phi in degrees plus 30. Phi 1.0 is 57.29578 degrees, which gives
  // 87.29578; phi 1.2 is about 68.75 degrees, and the sum of 98.75 is cut to 90.
  const Case cases[] = {{"phi 1.0", 0.5f, 1.0f, 87.29578f}, {"phi 1.2 capped", 0.5f, 1.2f, 90.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c_ENTITY_LIGHT spot(LIGHT_READ_SPOT);
    spot.SetRange(200);
    spot.SetTheta(c.theta);
    spot.SetPhi(c.phi);
    spot.SetEmitLight(1);
    spot.SetPosition(Vec4(0, 0, 50));
    spot.SetDirection(Vec4(1, 0, -1));
    spot.Update();
    const c_VECTOR4 p = spot.GetWorldPosition(), d = spot.GetWorldDirection();
    c_MATRIX view, projection;
    view.SetLookAt(p.x, p.y, p.z, p.x + d.x, p.y + d.y, p.z + d.z, 0, 0, 1);
    // The near plane is 1 and the far plane is the light's range.
    projection.SetPerspective(c.fov, 1.0f, 1.0f, 200.0f);
    const c_MATRIX expected = EntityMatrixProduct(view, projection);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(spot.GetSpotMatrix().m[i][j], expected.m[i][j], 1e-4f);

    // Boxes ahead are lit, boxes behind the spot are not.
    const c_AABB ahead{{20, -2, 28, 0}, {24, 2, 32, 0}};
    // The spot stands at (0, 0, 50) and looks along (1, 0, -1). The first box is centred on (22,
    // 0, 30), close to that axis, and this one is its mirror image behind the light. Both are
    // about 30 units away, far inside the range of 200, so distance cannot decide the result.
    const c_AABB behind{{-24, -2, 68, 0}, {-20, 2, 72, 0}};
    EXPECT_GT(spot.GetInfluence(ahead), 1.0f);
    EXPECT_EQ(spot.GetInfluence(behind), -1.0f);
  }
}

TEST(EntityLightTest, ShortSpotRangeIsReported) {
  ztest::ReportCapture reports;
  c_ENTITY_LIGHT spot(LIGHT_READ_SPOT);
  // A range of 1 equals the near plane of the spot matrix, so there is no depth left between near
  // and far.
  spot.SetRange(1.0f);
  spot.SetDirection(Vec4(1, 0, 0));
  spot.SetEmitLight(1);
  spot.Update();
  EXPECT_TRUE(reports.Has("Light have 0 range !"));
}

TEST(EntityLightTest, CloneCopiesTheLightButNotThePlacement) {
  c_ENTITY_LIGHT light(LIGHT_READ_SPOT);
  light.SetName("muzzle");
  light.SetRange(40);
  light.SetUmbra(20);
  light.SetTheta(0.2f);
  light.SetPhi(0.4f);
  light.SetDiffuse(Vec4(1, 0.5f, 0, 1));
  light.SetEmitLight(1);
  light.SetPosition(Vec4(3, 3, 3));
  // Clone hands over a new object that the caller must delete. The copy starts at the origin, so
  // it has to be placed before use.
  std::unique_ptr<c_ENTITY_LIGHT> copy(light.Clone());
  EXPECT_STREQ(copy->GetName(), "muzzle");
  EXPECT_EQ(copy->GetLightType(), LIGHT_TYPE_SPOT);
  EXPECT_EQ(copy->GetRange(), 40.0f);
  EXPECT_EQ(copy->GetInnerRadiusSquared(), light.GetInnerRadiusSquared());
  EXPECT_EQ(copy->GetPhi(), 0.4f);
  EXPECT_EQ(copy->GetDiffuse().y, 0.5f);
  EXPECT_EQ(copy->GetEmitLight(), 1);
  c_VECTOR4 p;
  EXPECT_EQ(copy->GetPosition(p).x, 0.0f);
}

TEST(EntityLightTest, PackLightColourTruncatesEachChannel) {
  // Each channel is multiplied by the fourth argument and by 255, then cut: 0.5 * 255 = 127.5
  // becomes 0x7F. The fourth argument does not reach the alpha byte, which is 0xFF in all three
  // results.
  EXPECT_EQ(PackLightColour(1, 0.5f, 0, 1), 0xFFFF7F00u);
  EXPECT_EQ(PackLightColour(1, 1, 1, 0.5f), 0xFF7F7F7Fu);
  EXPECT_EQ(PackLightColour(0, 0, 0, 1), 0xFF000000u);
}

}  // namespace entity_light_test

namespace entity_light_read_test {

// One light block (child 0) in the binary model-file form.
std::string WriteLightFile(bool withUmbra) {
  const std::string path = ztest::TempDir() + (withUmbra ? "/light_umbra.std" : "/light.std");
  TexParser* w = TexParser::OpenWriteBinary(path.c_str());
  w->BeginBlock(0);
  int32_t type = LIGHT_READ_SPOT, emit = 0;
  w->PutInt("LightType", &type);
  w->PutString("Name", "lamp");
  w->PutBool("LightEmitLight", &emit);
  c_MATRIX world, pivot;
  world.SetIdentity();
  world.m[3][0] = 10, world.m[3][1] = 20, world.m[3][2] = 30;
  EntityRotationRad(pivot, 0, 1.5707964f, 0);  // Rx'(pi/2), applied after the world matrix
  w->PutMatrix("WMatrix", &world.m[0][0]);
  w->PutMatrix("PivotMatrix", &pivot.m[0][0]);
  const float colour[4] = {1, 0.5f, 0.25f, 1};
  w->PutVector("Ambient", colour);
  w->PutVector("Diffuse", colour);
  w->PutVector("Specular", colour);
  const float range = 100, falloff = 1, theta = 0.3f, phi = 0.6f, umbra = 50;
  w->PutFloat("LightRange", &range);
  w->PutFloat("LightFalloff", &falloff);
  if (withUmbra) w->PutFloat("LightUmbra", &umbra);
  w->PutFloat("LightTheta", &theta);
  w->PutFloat("LightPhi", &phi);
  w->EndBlock();
  // The writer is gone before the path is returned, so the reader never opens the file while a
  // writer still holds it.
  delete w;
  return path;
}

TEST(EntityLightReadTest, ReadsTheLightBlockAndPlacesItByBothMatrices) {
  // With the umbra key the start is min(95, 50) = 50, squared 2500. The pass without it covers the
  // default.
  for (bool withUmbra : {false, true}) {
    SCOPED_TRACE(withUmbra);
    TexParser* r = TexParser::OpenReadBinary(WriteLightFile(withUmbra).c_str());
    ASSERT_NE(r, nullptr);
    std::unique_ptr<c_ENTITY_LIGHT> light(c_ENTITY_LIGHT::Read(r, 0));
    // The reader is deleted before the checks, so the light must hold its own name and values.
    delete r;
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->GetName(), "lamp");
    EXPECT_EQ(light->GetLightType(), LIGHT_TYPE_SPOT);
    EXPECT_EQ(light->GetEmitLight(), 0);
    c_VECTOR4 p, d;
    light->GetPosition(p);
    light->GetDirection(d);
    // (10, 20, 30) turned by the pivot; (0, 0, -1) turns to (0, -1, 0)
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    // The pivot's rows are (1, 0, 0), (0, 0, -1) and (0, 1, 0). Applied to the row vector (10, 20,
    // 30) they give y = 30 and z = -20.
    EXPECT_NEAR(p.y, 30.0f, 1e-4f);
    EXPECT_NEAR(p.z, -20.0f, 1e-4f);
    EXPECT_NEAR(d.y, -1.0f, 1e-5f);
    EXPECT_EQ(light->GetPhi(), 0.6f);
    EXPECT_EQ(light->GetDiffuse().y, 0.5f);
    // umbra 0.9 x range (90) without the key: the start is min(95, 90)
    EXPECT_FLOAT_EQ(light->GetInnerRadiusSquared(), withUmbra ? 2500.0f : 8100.0f);
  }
}

TEST(EntityLightReadTest, MissingBlockGivesNoLight) {
  ztest::ReportCapture reports;
  TexParser* r = TexParser::OpenReadBinary(WriteLightFile(false).c_str());
  // The file holds block 0 alone, so index 3 finds nothing. This and the null reader below give a
  // null light and a report instead of a half-filled object.
  EXPECT_EQ(c_ENTITY_LIGHT::Read(r, 3), nullptr);
  EXPECT_EQ(c_ENTITY_LIGHT::Read(nullptr, 0), nullptr);
  EXPECT_GE(reports.Count(), 2u);
  delete r;
}

}  // namespace entity_light_read_test
