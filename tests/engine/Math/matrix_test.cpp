/*
 * Checks matrices, vectors, boxes, rays and planes against values worked out by hand or built from
 * elementary matrices. Points are row vectors, so translation sits in row 3 and the left factor of
 * a product acts first. Multiply(a, b) stores b x a, which means its second operand is applied
 * first; the composed transforms below depend on that order. The small builders at the top supply
 * the inputs, and MxExpectNear compares results element by element.
 */
#include "engine/Math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/support/report_capture.h"

namespace {

c_MATRIX MxIdentity() {
  c_MATRIX m;
  return m.SetIdentity();
}

c_MATRIX MxTranslation(float x, float y, float z) {
  c_MATRIX m = MxIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Rotation about z by 90 degrees for row vectors: (1,0,0) -> (0,1,0).
c_MATRIX MxRotZ90() {
  c_MATRIX m = MxIdentity();
  m.m[0][0] = 0; m.m[0][1] = 1;
  m.m[1][0] = -1; m.m[1][1] = 0;
  return m;
}

// Filled row by row. The matrix is not symmetric, so swapped operands or indices show up, and its
// determinant is 25, so it can be inverted.
c_MATRIX MxSample() {
  c_MATRIX m;
  const float v[16] = {2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 7, 1};
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = v[i];
  return m;
}

// A tolerance of 0 asks for equal values, which the aliasing tests use.
void MxExpectNear(const c_MATRIX& a, const c_MATRIX& b, float tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
}

// Multiply may be given its own target as an operand, so it must not overwrite elements it has yet
// to read. Both aliased calls have to match the product stored in a third matrix.
TEST(MatrixMultiply, ResultMayAliasEitherOperand) {
  const c_MATRIX a = MxSample(), b = MxRotZ90();
  c_MATRIX separate;
  separate.Multiply(a, b);
  c_MATRIX first = a;
  first.Multiply(first, b);
  c_MATRIX second = b;
  second.Multiply(a, second);
  MxExpectNear(first, separate, 0);
  MxExpectNear(second, separate, 0);
  // second x first: element (3,0) of b x a is row 3 of b (0,0,0,1) times column 0 of a.
  EXPECT_EQ(separate.m[3][0], 5.0f);
}

TEST(MatrixMultiply, SecondOperandActsFirstOnRowVectors) {
  c_MATRIX tr;
  tr.Multiply(MxRotZ90(), MxTranslation(1, 0, 0));  // T x R: translate, then rotate
  c_VECTOR4 p;
  // The origin moves to (1, 0, 0) and the quarter turn takes it to (0, 1, 0). In the other order
  // it would end at (1, 0, 0).
  tr.TransformPoint(Vec4(0, 0, 0, 1), p);
  EXPECT_NEAR(p.x, 0.0f, 1e-6);
  EXPECT_NEAR(p.y, 1.0f, 1e-6);
  c_MATRIX via;
  // A.MultiplyBy(out, B) gives the same result as out.Multiply(A, B).
  MxRotZ90().MultiplyBy(via, MxTranslation(1, 0, 0));
  MxExpectNear(via, tr, 0);
}

TEST(MatrixInvert, SingularLeftUnchangedIdentityAndGeneral) {
  c_MATRIX zeroRow = MxSample();
  // A row of zeros makes the determinant 0. Invert then returns 0 and must leave the input as it
  // was, with no half-finished elimination in it.
  for (float& e : zeroRow.m[1]) e = 0;
  const c_MATRIX before = zeroRow;
  EXPECT_EQ(zeroRow.Invert(), 0);
  MxExpectNear(zeroRow, before, 0);

  c_MATRIX id = MxIdentity();
  EXPECT_EQ(id.Invert(), 1);
  MxExpectNear(id, MxIdentity(), 0);

  // A permutation needs the row swaps: zeros on the diagonal.
  c_MATRIX perm = {};
  perm.m[0][2] = 1; perm.m[1][0] = 2; perm.m[2][1] = -4; perm.m[3][3] = 1; perm.m[3][0] = 3;
  for (const c_MATRIX& m : {MxSample(), perm}) {
    c_MATRIX inv = m;
    ASSERT_EQ(inv.Invert(), 1);
    c_MATRIX product;
    product.Multiply(m, inv);
    MxExpectNear(product, MxIdentity(), 1e-5f);
  }
}

// With 90 degrees the scale is 1 / tan(45) = 1. The depth terms are (n + f) / (n - f) and 2nf / (n
// - f), and m[2][3] = -1 makes w equal to -z. A point at z = -1 therefore gets depth -1 and one at
// z = -100 gets depth 1 after the division by w.
TEST(MatrixBuilders, PerspectiveValues) {
  c_MATRIX p;
  p.SetPerspective(90, 1, 1, 100);
  EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6);
  EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(p.m[2][2], -101.0f / 99.0f);
  EXPECT_EQ(p.m[2][3], -1.0f);
  EXPECT_FLOAT_EQ(p.m[3][2], -200.0f / 99.0f);
  EXPECT_EQ(p.m[3][3], 0.0f);
  EXPECT_EQ(p.m[2][0], 0.0f);
  EXPECT_EQ(p.m[2][1], 0.0f);

  // Bad planes assert without text and still fill the matrix.
  ztest::ReportCapture capture;
  // Equal planes make the depth divisor zero. The capture has to be in place before this call to
  // receive the report.
  p.SetPerspective(90, 1, 10, 10);
  EXPECT_TRUE(capture.Has("<check>"));
  EXPECT_EQ(p.m[2][3], -1.0f);
}

TEST(MatrixBuilders, LookAtPutsEyeAtOriginAndTargetDownMinusZ) {
  c_MATRIX v;
  v.SetLookAt(0, 15, 15, 0, 0, 5, 0, 0, 1);
  c_VECTOR4 eye, target;
  v.TransformPoint(Vec4(0, 15, 15), eye);
  v.TransformPoint(Vec4(0, 0, 5), target);
  EXPECT_NEAR(eye.x, 0, 1e-5); EXPECT_NEAR(eye.y, 0, 1e-5); EXPECT_NEAR(eye.z, 0, 1e-5);
  EXPECT_NEAR(target.x, 0, 1e-4); EXPECT_NEAR(target.y, 0, 1e-4);
  // The eye and target are 15 apart in y and 10 in z, about 18.03 in all.
  EXPECT_NEAR(target.z, -std::sqrt(15.0f * 15 + 10 * 10), 1e-4);
}

TEST(MatrixBuilders, RotationAnglesEqualElementaryProduct) {
  const float a = 0.3f, b = -0.7f, c = 1.1f;
  auto rotX = [](float t) { c_MATRIX m = MxIdentity(); m.m[1][1] = std::cos(t); m.m[1][2] = std::sin(t);
                            m.m[2][1] = -std::sin(t); m.m[2][2] = std::cos(t); return m; };
  auto rotY = [](float t) { c_MATRIX m = MxIdentity(); m.m[0][0] = std::cos(t); m.m[0][2] = -std::sin(t);
                            m.m[2][0] = std::sin(t); m.m[2][2] = std::cos(t); return m; };
  auto rotZ = [](float t) { c_MATRIX m = MxIdentity(); m.m[0][0] = std::cos(t); m.m[0][1] = std::sin(t);
                            m.m[1][0] = -std::sin(t); m.m[1][1] = std::cos(t); return m; };
  // RotY(c) x RotX(b) x RotZ(-a), written with Multiply (result = second x first).
  c_MATRIX yx, expected;
  // Read for row vectors, the turn about y comes first, then x, then z with its angle negated.
  yx.Multiply(rotX(b), rotY(c));
  expected.Multiply(rotZ(-a), yx);
  c_MATRIX m;
  m.SetRotationAngles(a, b, c);
  MxExpectNear(m, expected, 1e-5f);

  c_MATRIX q;  // quarter turn about z as a quaternion
  q.SetFromQuaternion(Vec4(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
  c_MATRIX axis;
  // The axis has length 2, so SetAxisRotation must not depend on its length. The negative angle is
  // needed because its sense of rotation is opposite to that of the quaternion.
  axis.SetAxisRotation(-1.5707964f, 0, 0, 2);
  MxExpectNear(q, axis, 1e-5f);
}

TEST(Vector4, ArgbConversion) {
  c_VECTOR4 c;
  c.SetARGB(0x80FF0000u);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_FLOAT_EQ(c.w, 128.0f / 255.0f);
  EXPECT_EQ(c.GetARGB(), 0x80FF0000u);
  c = Vec4(0.999f, 0.5f, 0.0f, 1.0f);
  // 0.999 * 255 = 254.7 becomes 0xFE and 0.5 * 255 = 127.5 becomes 0x7F.
  EXPECT_EQ(c.GetARGB(), 0xFFFE7F00u);  // truncated, not rounded
}

TEST(Vector4, NormalizeZeroStaysZero) {
  c_VECTOR4 v = Vec4(0, 0, 0, 5), out;
  v.Normalize3(out);
  EXPECT_EQ(out.x, 0); EXPECT_EQ(out.w, 0);
  v = Vec4(3, 0, 4, 7);
  v.Normalize3(out);
  // The length is taken from x, y and z only: 3 / 5 and 4 / 5. The call also clears w in the
  // source vector, which was 7.
  EXPECT_FLOAT_EQ(out.x, 0.6f); EXPECT_FLOAT_EQ(out.z, 0.8f); EXPECT_EQ(v.w, 0);
}

TEST(Box, FrustumOverlapDistanceTransform) {
  c_MATRIX view, proj, vp;
  view.SetLookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
  proj.SetPerspective(90, 1, 1, 100);
  vp.Multiply(proj, view);  // view x projection
  const c_AABB left = {Vec4(-60, -1, -12), Vec4(-50, 1, -10)};
  const c_AABB ahead = {Vec4(-1, -1, -12), Vec4(1, 1, -10)};
  // This box surrounds the camera, so some corners lie behind it, where w is negative. It must
  // still count as visible.
  const c_AABB aroundCamera = {Vec4(-5, -5, -5), Vec4(5, 5, 5)};
  // At z = -12 the view reaches only 12 to each side, so a box starting beyond x = -50 is outside.
  EXPECT_EQ(left.IsInFrustum(vp), 0);
  EXPECT_EQ(ahead.IsInFrustum(vp), 1);
  EXPECT_EQ(aroundCamera.IsInFrustum(vp), 1);

  const c_AABB a = {Vec4(0, 0, 0), Vec4(1, 1, 1)};
  const c_AABB sharesFace = {Vec4(1, 0, 0), Vec4(2, 1, 1)};
  const c_AABB apart = {Vec4(1.01f, 0, 0), Vec4(2, 1, 1)};
  // Touching faces count as overlap; a gap of 0.01 does not.
  EXPECT_EQ(a.Overlaps(sharesFace), 1);
  EXPECT_EQ(a.Overlaps(apart), 0);

  EXPECT_EQ(a.DistanceSquaredTo(Vec4(0.5f, 0.5f, 0.5f)), 0.0f);
  // The point is 2 beyond the box in x, 1 below it in y and within it in z: 4 + 1 = 5.
  EXPECT_EQ(a.DistanceSquaredTo(Vec4(3, -1, 0.5f)), 5.0f);

  c_AABB moved = a;
  c_MATRIX rt;
  rt.Multiply(MxTranslation(10, 0, 0), MxRotZ90());  // rotate, then translate
  moved.Transform(rt);
  // The turn maps x to the range -1 to 0, and the move shifts that to 9 to 10. The corners must be
  // sorted again, since the turned minimum corner is no longer the smallest in x.
  EXPECT_NEAR(moved.min.x, 9, 1e-6); EXPECT_NEAR(moved.max.x, 10, 1e-6);
  EXPECT_NEAR(moved.min.y, 0, 1e-6); EXPECT_NEAR(moved.max.y, 1, 1e-6);
}

TEST(RayAndPlane, TransformAndIntersect) {
  c_RAY ray;
  ray.Set(Vec4(1, 2, 3, 1), Vec4(0, 0, -1, 0));
  EXPECT_EQ(ray.direction.z, -1.0f);
  EXPECT_EQ(ray.origin.x, 1.0f);
  c_RAY moved = ray;
  EXPECT_EQ(moved.Transform(MxTranslation(5, 0, 0)), 0);
  EXPECT_EQ(moved.origin.x, 6.0f);
  EXPECT_EQ(moved.direction.x, 0.0f);  // directions ignore translation
  c_MATRIX scale = MxIdentity();
  scale.m[2][2] = 2;
  // The scale stretches the unit direction to length 2, and the call returns 1, where the plain
  // translation returned 0.
  EXPECT_EQ(moved.Transform(scale), 1);

  c_PLANE floor;
  // The point order matters: seen from above these run clockwise, and the normal points up.
  floor.FromPoints(Vec4(0, 0, 0), Vec4(0, 1, 0), Vec4(1, 0, 0));
  EXPECT_NEAR(floor.n.z, 1, 1e-6);
  EXPECT_EQ(floor.IntersectRay(ray), 3.0f);
  c_RAY parallel;
  parallel.Set(Vec4(0, 0, 1), Vec4(1, 0, 0));
  EXPECT_EQ(floor.IntersectRay(parallel), -1.0f);
  c_RAY away;
  away.Set(Vec4(0, 0, 1), Vec4(0, 0, 1));
  // The parallel ray above gives the same -1, so this value alone does not tell a miss from a
  // plane one unit behind the origin.
  EXPECT_EQ(floor.IntersectRay(away), -1.0f);  // behind the origin: negative t
  c_VECTOR4 cut;
  // Heights 2 and -2 put the crossing halfway, at (2, 0, 0).
  floor.IntersectSegment(cut, Vec4(0, 0, 2), Vec4(4, 0, -2));
  EXPECT_NEAR(cut.x, 2, 1e-6);
  EXPECT_NEAR(cut.z, 0, 1e-6);
}

}  // namespace
