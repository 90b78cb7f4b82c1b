// The transform state (placement in map units, 256-step rotations, the
// bounded stack, viewport and projection) and the camera entity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/3dCore/Entity/entity_camera.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/3dCore/Entity/entity_support.h"

namespace entity_camera_test {

using namespace entitytest;

// Leaves the shared transform state as a fresh run has it.
class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // The hooks are global, so a view or projection installed by one test would otherwise still be
  // used by the next.
  void TearDown() override {
    Reset();
    g_TransformRendererHooks = TransformRendererHooks{};
  }
  // Pops come first because each one overwrites the current matrix with a stored one; setting the
  // identity before them would be undone. The viewport goes back to 640 x 480, which later tests
  // rely on for their centre of (320, 240).
  static void Reset() {
    ztest::ReportCapture quiet;
    while (TransformGetDepth() > 0) TransformPop();
    c_MATRIX identity;
    identity.SetIdentity();
    TransformSet(identity);
    const int32_t rect[4] = {0, 0, 640, 480};
    TransformSetViewport(rect, 0, 0, 0);
  }
};

// One map unit is 24 world units, so (1, 2, 3) lands at (24, 48, 72). The lowered form takes 16
// map units off the height first: (20 - 16) * 24 = 96, while TransformGetZ still answers 20. The
// empty rows leave the rotation part unchecked.
TEST_F(TransformTest, PositionsAreInMapUnitsWithTheHeightBias) {
  TransformSetPosition(1, 2, 3);
  ExpectRows(TransformGetMatrix(), {{}, {}, {}, {24, 48, 72, 1}});
  TransformSetPositionLowered(1, 2, 20);
  ExpectRows(TransformGetMatrix(), {{}, {}, {}, {24, 48, 96, 1}});
  EXPECT_NEAR(TransformGetZ(), 20.0f, 1e-5f);
  EXPECT_NEAR(TransformGetX(), 1.0f, 1e-6f);
}

// A full turn is 256 steps, so 64 is a quarter turn and 320 is the same angle as 64. The position
// is set before the rotation, and the last row (5, 6, 7, 1) must survive it. Rows given with three
// values leave the fourth column unchecked.
TEST_F(TransformTest, StepRotationsWriteOnlyTheRotationPart) {
  struct Case {
    const char* name;
    int32_t a, b, c;
    std::initializer_list<std::initializer_list<float>> rows;
  };
  const Case cases[] = {
      {"Rz quarter", 64, 0, 0, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}},
      {"wraps at 256", 320, 0, 0, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}},
      {"Rx quarter", 0, 64, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"Ry quarter", 0, 0, 64, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      // Ry(c) first, then Rx(b), then Rz(a)
      {"all three", 64, 64, 64, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformSetPosition(5.0f / 24, 6.0f / 24, 7.0f / 24);
    TransformSetRotation(c.a, c.b, c.c);
    ExpectRows(TransformGetMatrix(), c.rows);
  }
  TransformSetRotation(16, 8, 4);
  // The three angles are packed into one number for a single check: 16 * 10000 + 8 * 100 + 4 =
  // 160804. Setting the Z rotation alone clears the other two, which leaves 160000.
  EXPECT_EQ(TransformGetAngleA() * 10000 + TransformGetAngleB() * 100 + TransformGetAngleC(), 160804);
  TransformSetRotationZ(16);
  EXPECT_EQ(TransformGetAngleA() * 10000 + TransformGetAngleB() * 100 + TransformGetAngleC(), 160000);
}

TEST_F(TransformTest, TheStackIsBoundedAtEightEntries) {
  ztest::ReportCapture reports;
  for (int i = 0; i < 9; ++i) {
    TransformSetPosition(static_cast<float>(i), 0, 0);
    TransformPush();
  }
  // The ninth push finds the stack full, so it is reported and the depth stays at its limit. The
  // stored x positions are 0 to 7; the current 8 is lost on the first pop, and seven more pops
  // lead back to 0.
  EXPECT_EQ(TransformGetDepth(), TRANSFORM_STACK_SIZE);
  EXPECT_EQ(reports.Count(), 1u);
  TransformPop();
  EXPECT_NEAR(TransformGetX(), 7.0f, 1e-5f);  // the ninth push stored nothing
  for (int i = 0; i < 7; ++i) TransformPop();
  EXPECT_NEAR(TransformGetX(), 0.0f, 1e-5f);
  reports.Clear();
  TransformSetPosition(3, 0, 0);
  // With an empty stack, both the pop and the parent step report once and leave the current matrix
  // as it was, so x is still 3.
  TransformPop();
  TransformApplyParent();
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_NEAR(TransformGetX(), 3.0f, 1e-5f);
  EXPECT_EQ(TransformGetDepth(), 0);
}

TEST_F(TransformTest, ApplyParentComposesWithTheTopOfTheStack) {
  TransformSetPosition(1, 0, 0);
  TransformSetRotationZ(64);
  TransformPush();
  TransformSetPosition(0, 1, 0);
  TransformSetRotationZ(0);
  TransformApplyParent();
  // (0, 24) turned by the parent's quarter turn is (24, 0), plus the parent's 24 in x
  ExpectRows(TransformGetMatrix(), {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {48, 0, 0, 1}});
  // Applying the parent reads the top entry without removing it, so the caller still owes a pop.
  EXPECT_EQ(TransformGetDepth(), 1);
  TransformPop();
}

TEST_F(TransformTest, ViewportMapsClipSpaceAndRefusesZeroWidth) {
  ztest::ReportCapture reports;
  TransformSetPosition(0, 0, 0);
  TransformUpdateWorldViewProj();
  // Points are given in map units. The origin falls on the middle of the 640 x 480 viewport. A y
  // of 1/24 becomes 1 after the scaling by 24, the upper edge of clip space, so its screen y is
  // 240 - 240 = 0.
  float centre[4] = {0, 0, 0, 1};
  TransformToScreen(centre);
  EXPECT_EQ(centre[0], 320.0f);
  EXPECT_EQ(centre[1], 240.0f);
  float top[4] = {0, 1.0f / 24, 0, 1};
  TransformToScreen(top);
  EXPECT_NEAR(top[1], 0.0f, 1e-4f);

  const int32_t flat[4] = {100, 0, 100, 50};
  // Left and right are both 100, so the width is zero. The call is refused as a whole: the old
  // half sizes 320 and -240 stay, and so does the old flag 0 although 1 was passed.
  TransformSetViewport(flat, 3, 4, 1);
  EXPECT_EQ(reports.Count(), 1u);
  float viewport[4];
  TransformGetViewport(viewport);
  EXPECT_EQ(viewport[0], 320.0f);
  EXPECT_EQ(viewport[1], -240.0f);
  EXPECT_EQ(TransformGetViewportFlag(), 0);
}

// The one-step facing projection gives the same bits as the steps it stands
// for, under a turned and moved parent, in world space, for three and four
// points; a matrix that is not affine and a full stack are left to the steps.
TEST_F(TransformTest, FacingPointsMatchTheStepsTheyReplace) {
  // The hooks are set from lambdas without captures, so the matrices they return must have static
  // storage.
  static c_MATRIX view, projection;
  view.SetIdentity();
  MatrixRotation256(view, 37, 21, 5);
  view.m[3][0] = -310.5f, view.m[3][1] = 77.25f, view.m[3][2] = 1200.0f;
  projection.SetIdentity();
  projection.m[0][0] = 1.3f, projection.m[1][1] = 1.7f, projection.m[2][2] = 1.001f;
  // With these entries w becomes the view-space z, so the comparison also covers a real
  // perspective divide.
  projection.m[2][3] = 1.0f, projection.m[3][2] = -2.0f, projection.m[3][3] = 0.0f;
  g_TransformRendererHooks.view = [] { return (const c_MATRIX*)&view; };
  g_TransformRendererHooks.projection = [] { return (const c_MATRIX*)&projection; };
  g_TransformRendererHooks.viewportSize = [](float* w, float* h) { *w = 1024, *h = 768; };
  const int32_t rect[4] = {0, 0, 1024, 768};
  TransformSetViewport(rect, 93, 40, 0);
  // This placement is the parent for all cases. Each pass must leave it as the current matrix,
  // because the next pass pushes it again.
  TransformSetPosition(12.5f, -3.0f, 40.0f);
  TransformSetRotation(70, 10, 200);

  const c_VECTOR4 corners[4] = {{0, -0.3f, 0.7f, 0}, {0, -0.3f, -0.2f, 0}, {0, 0.45f, 0.7f, 0}, {0, 0.45f, -0.2f, 0}};
  struct Case {
    bool applyParent;
    int32_t count;
    float x, y, z;
  } cases[] = {{true, 4, 1.5f, 2.25f, -0.75f}, {false, 4, 30.0f, 41.0f, 3.0f}, {true, 3, -7.0f, 0.5f, 9.0f}};
  for (const Case& k : cases) {
    c_VECTOR4 steps[4], fast[4];
    std::copy(corners, corners + 4, steps);
    std::copy(corners, corners + 4, fast);
    // The long way: save the parent, place the child, optionally carry its position through the
    // parent, turn it to the camera, project the points, and restore the parent.
    TransformPush();
    TransformSetPosition(k.x, k.y, k.z);
    if (k.applyParent) TransformApplyParentToPosition();
    TransformFaceCameraProjected();
    TransformPointsToViewport(steps, k.count);
    TransformPop();
    // Taken as a copy, because the fast call below writes the same shared matrix and a reference
    // would compare it with itself.
    const c_MATRIX expected = TransformGetWorldViewProj();
    // Angle A is set to 70 again before the fast call, so the later check for 0 shows that the
    // call itself cleared it, as the facing steps do.
    TransformSetRotation(70, 10, 200);

    TransformFacingProjection f;
    TransformGetFacingProjection(&f);
    ASSERT_TRUE(TransformFacingPointsToViewport(f, k.x, k.y, k.z, k.applyParent, fast, k.count));
    // The comparison is by bits and spans all four points. In the case with a count of three, the
    // fourth point must therefore also come out the same on both paths.
    EXPECT_EQ(0, memcmp(steps, fast, sizeof steps)) << k.applyParent << " " << k.count;
    EXPECT_EQ(0, memcmp(&expected, &TransformGetWorldViewProj(), sizeof expected));
    EXPECT_EQ(TransformGetAngleA(), 0);
    EXPECT_EQ(TransformGetDepth(), 0);
    TransformSetRotation(70, 10, 200);
  }

  TransformFacingProjection f;
  TransformGetFacingProjection(&f);
  c_VECTOR4 points[4];
  std::copy(corners, corners + 4, points);
  TransformGetMatrix().m[0][3] = 0.5f;  // not affine
  EXPECT_FALSE(TransformFacingPointsToViewport(f, 1, 2, 3, true, points, 4));
  // Put back before the next check, so that the full stack is the sole cause of the second
  // refusal.
  TransformGetMatrix().m[0][3] = 0.0f;
  ztest::ReportCapture quiet;
  for (int i = 0; i < 8; ++i) TransformPush();
  EXPECT_FALSE(TransformFacingPointsToViewport(f, 1, 2, 3, true, points, 4));
  // A refused call must not have touched its points, since the caller then runs the separate steps
  // on the same array.
  EXPECT_EQ(0, memcmp(points, corners, sizeof points));
}

TEST_F(TransformTest, DepthIsClampedOnScreenButNotInTheViewport) {
  static c_MATRIX view, projection;
  view.SetIdentity();
  projection.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  g_TransformRendererHooks.view = [] { return static_cast<const c_MATRIX*>(&view); };
  g_TransformRendererHooks.projection = [] { return static_cast<const c_MATRIX*>(&projection); };
  g_TransformRendererHooks.viewportSize = [](float* w, float* h) { *w = 200, *h = 100; };
  TransformSetPosition(0, 0, 0);
  TransformUpdateWorldViewProj();
  const float nearer[4] = {0, 0, -0.5f / 24, 1};  // half a unit ahead: inside the near plane
  float screen[4], port[4];
  std::copy(nearer, nearer + 4, screen);
  std::copy(nearer, nearer + 4, port);
  // The point lies before the near plane, so its depth comes out negative. TransformToScreen
  // raises it to 0.0001, while TransformToViewport keeps the sign. The x and y of (100, 50) are
  // half of the 200 x 100 given by the size hook.
  TransformToScreen(screen);
  TransformToViewport(port);
  EXPECT_EQ(screen[2], 0.0001f);
  EXPECT_LT(port[2], 0.0f);
  EXPECT_NEAR(port[0], 100.0f, 1e-4f);
  EXPECT_NEAR(port[1], 50.0f, 1e-4f);
}

class CameraTest : public d3dtest::EngineDeviceTest {};

TEST_F(CameraTest, NewCameraTakesTheViewDistanceAsFarPlane) {
  g_ViewDistance = 900.0f;
  c_ENTITY_CAMERA camera;
  // Changed after construction to show that the camera took its far plane once, as a value; it
  // keeps 900 when the global moves on.
  g_ViewDistance = 1200.0f;
  EXPECT_EQ(camera.GetKind(), ENTITY_KIND_CAMERA);
  EXPECT_EQ(camera.GetFieldOfView(), 45.0f);
  EXPECT_EQ(camera.GetNearPlane(), 1.0f);
  EXPECT_EQ(camera.GetFarPlane(), 900.0f);
  EXPECT_EQ(camera.GetAspect(), 1.0f);
  c_VECTOR4 up;
  camera.GetUp(up);
  EXPECT_EQ(up.z, 1.0f);
}

TEST_F(CameraTest, FocusModeNeedsPixelShadersTwo) {
  for (DWORD version : {D3DPS_VERSION(1, 4), D3DPS_VERSION(2, 0)}) {
    D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
    p.caps.PixelShaderVersion = version;
    // The profile has to be in place before the device is created, because the camera's answer
    // depends on the caps of that device. The shutdown at the end of the loop lets the second
    // version start with a new device.
    D3D9_SetAdapterProfile(&p);
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    c_ENTITY_CAMERA camera;
    camera.SetPostEffect(8);
    // Effect 8 falls back to 0 below pixel shader 2.0, while effect 7 is accepted with both
    // versions. A nonzero override hides the camera's own effect without erasing it, so an
    // override of 0 brings 7 back.
    EXPECT_EQ(camera.GetPostEffect(), version >= D3DPS_VERSION(2, 0) ? 8 : 0);
    camera.SetPostEffect(7);
    camera.SetPostEffectOverride(3);
    EXPECT_EQ(camera.GetPostEffect(), 3);
    camera.SetPostEffectOverride(0);
    EXPECT_EQ(camera.GetPostEffect(), 7);
    D3DInterface::Shutdown(0);
  }
}

TEST_F(CameraTest, ShakeFadesAndEnds) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  c_ENTITY_CAMERA camera;
  camera.SetPosition(Vec4(1, 2, 3));
  D3DInterface::BeginFrame(3);  // 100 ms
  camera.StartShake(1000, 10, 20, 30, 5);
  // Frame 3 stands at 100 ms, so frame 18 is at 600 ms, halfway through the 1000 ms shake. The
  // limits 10, 20 and 30 have faded to 5, 10 and 15 by then.
  D3DInterface::BeginFrame(18);  // halfway
  camera.Update();
  const c_VECTOR4 o = camera.GetShakeOffset();
  EXPECT_LE(std::fabs(o.x), 5.0f);
  EXPECT_LE(std::fabs(o.y), 10.0f);
  EXPECT_LE(std::fabs(o.z), 15.0f);
  c_VECTOR4 p;
  camera.GetPosition(p);
  EXPECT_EQ(p.x, 1.0f + o.x);
  D3DInterface::BeginFrame(33);  // 1000 ms after the start
  camera.Update();
  camera.GetPosition(p);
  // Once the shake has run out the offset is zero and the plain position returns: 1 + 2 + 3 = 6.
  EXPECT_EQ(p.x + p.y + p.z, 6.0f);
}

TEST_F(CameraTest, PickRayAtTheCentreLooksAtTheTarget) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  c_ENTITY_CAMERA camera;
  // The second vector acts as a view direction, not as a point in the world: the ray through the
  // centre (32, 32) must be parallel to (30, 40, -100) although the camera stands at (10, 20,
  // 100).
  camera.Setup(Vec4(10, 20, 100), Vec4(30, 40, -100), Vec4(0, 0, 1), 1.0f, 60.0f, 1.0f, 1000.0f, 0);
  c_RAY ray;
  camera.GetPickRay(ray, 32.0f, 32.0f);
  c_VECTOR4 expected = Vec4(30, 40, -100);
  expected.Normalize3(expected);
  EXPECT_NEAR(ray.direction.x, expected.x, 1e-4f);
  EXPECT_NEAR(ray.direction.y, expected.y, 1e-4f);
  EXPECT_NEAR(ray.direction.z, expected.z, 1e-4f);
  EXPECT_EQ(ray.origin.z, 100.0f);

  c_MATRIX vp;
  camera.GetViewProjection(vp, 0);
  c_VECTOR4 at, clip;
  camera.GetLookAtPoint(at);
  // Row vector times matrix. A point on the view axis has clip x and y of zero before the divide
  // by w, so w is not needed here.
  clip.x = at.x * vp.m[0][0] + at.y * vp.m[1][0] + at.z * vp.m[2][0] + vp.m[3][0];
  clip.y = at.x * vp.m[0][1] + at.y * vp.m[1][1] + at.z * vp.m[2][1] + vp.m[3][1];
  EXPECT_NEAR(clip.x, 0.0f, 1e-3f);
  EXPECT_NEAR(clip.y, 0.0f, 1e-3f);

  camera.GetPickRay(ray, 64.0f, 32.0f);  // right edge: turned to the right of the view
  // Seen from above, the view runs along (30, 40), and the direction to its right is (40, -30). A
  // positive dot product with that vector means the ray has turned right.
  EXPECT_GT(ray.direction.x * 40 - ray.direction.y * 30, 0.0f);
}

}  // namespace entity_camera_test
