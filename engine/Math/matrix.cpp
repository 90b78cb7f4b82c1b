/*
 * Implements the arithmetic behind the engine's vectors, matrices, boxes, rays and planes. The
 * matrix setters overwrite the whole matrix, and the results are chained with Multiply and then
 * applied to points, directions, rays or box corners. Boxes are handled through their eight
 * corners, both when they are transformed and when they are tested against clip space. Plane
 * distances and ray parameters are true distances only while normals and directions have unit
 * length, which several methods expect from the caller. There is no shared state, so calls depend
 * only on their operands.
 */
#include "engine/Math/matrix.h"

#include <cmath>

#include "engine/Math/det_math.h"
#include "engine/Math/math_report.h"

// The top byte goes to w and the rest to x, y, z: 0x80FF0000 gives w = 128/255, about 0.502, x = 1
// and y = z = 0.
void c_VECTOR4::SetARGB(uint32_t argb) {
  const double scale = 1.0 / 255.0;
  w = static_cast<float>(static_cast<double>(argb >> 24) * scale);
  x = static_cast<float>(static_cast<double>((argb >> 16) & 0xFF) * scale);
  y = static_cast<float>(static_cast<double>((argb >> 8) & 0xFF) * scale);
  z = static_cast<float>(static_cast<double>(argb & 0xFF) * scale);
}

// Truncation turns 0.5 into 127. The channels are joined with OR, so a value above 1 would spill
// bits into the next higher channel. Going through int32_t first gives small negative values a
// defined conversion.
uint32_t c_VECTOR4::GetARGB() const {
  const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(w * 255.0f));
  const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(x * 255.0f));
  const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(y * 255.0f));
  const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(z * 255.0f));
  return ((((a << 8) | r) << 8 | g) << 8) | b;
}

c_VECTOR4& c_VECTOR4::CopyTo(c_VECTOR4& target) const {
  target = *this;
  return target;
}

float Length3(const c_VECTOR4& v) { return DetMath::Sqrt(Dot3(v, v)); }

void c_VECTOR4::Normalize3(c_VECTOR4& result) {
  const float len = Length3(*this);
  if (len != 0.0f) {
    const float inv = 1.0f / len;
    x *= inv;
    y *= inv;
    z *= inv;
  } else {
    x = y = z = 0.0f;
  }
  w = 0.0f;
  result = *this;
}

int VectorNearlyEqual(const c_VECTOR4& a, const c_VECTOR4& b) {
  return std::fabs(a.x - b.x) <= MATH_TOLERANCE && std::fabs(a.y - b.y) <= MATH_TOLERANCE &&
         std::fabs(a.z - b.z) <= MATH_TOLERANCE && std::fabs(a.w - b.w) <= MATH_TOLERANCE;
}

c_MATRIX& c_MATRIX::SetIdentity() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = (i == j) ? 1.0f : 0.0f;
  return *this;
}

// The product is built in a temporary, because writing into this matrix directly would destroy an
// operand that aliases it.
c_MATRIX& c_MATRIX::Multiply(const c_MATRIX& first, const c_MATRIX& second) {
  c_MATRIX product;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += second.m[i][k] * first.m[k][j];
      product.m[i][j] = sum;
    }
  }
  *this = product;
  return *this;
}

c_MATRIX& c_MATRIX::MultiplyBy(c_MATRIX& result, const c_MATRIX& other) const {
  return result.Multiply(*this, other);
}

// Gauss-Jordan elimination on [M^T | I] in single precision; the right half,
// read back transposed, is the inverse. The largest pivot candidate bubbles up
// by swaps of neighbouring rows from the bottom pair upward.
int c_MATRIX::Invert() {
  float a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[j][i];
      a[i][4 + j] = (i == j) ? 1.0f : 0.0f;
    }
  }
  for (int c = 0; c < 4; ++c) {
    // Working from the bottom pair up carries the largest remaining value of the column into row
    // c, as in one pass of a bubble sort. This avoids dividing by a small pivot when a larger one
    // is available.
    for (int r = 3; r > c; --r) {
      if (std::fabs(a[r][c]) > std::fabs(a[r - 1][c])) {
        for (int k = 0; k < 8; ++k) {
          const float t = a[r][k];
          a[r][k] = a[r - 1][k];
          a[r - 1][k] = t;
        }
      }
    }
    // The pivot is copied out because the division loop overwrites a[c][c] with 1 on its way along
    // the row. The row factor below is copied for the same reason.
    const float pivot = a[c][c];
    if (pivot == 0.0f) return 0;
    for (int k = 0; k < 8; ++k) a[c][k] /= pivot;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const float factor = a[r][c];
      if (factor == 0.0f) continue;
      for (int k = 0; k < 8; ++k) a[r][k] -= factor * a[c][k];
    }
  }
  // The matrix is written only here, after all four pivots have passed, which is why a singular
  // one stays unchanged.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = a[j][4 + i];
  return 1;
}

void c_MATRIX::Transpose(c_MATRIX& result) const {
  c_MATRIX t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = m[j][i];
  result = t;
}

void c_MATRIX::SetPerspective(float fovDegrees, float aspect, float zNear, float zFar) {
  if (zNear <= 0.0f || zFar <= 0.0f || zNear >= zFar || aspect == 0.0f)
    MATH_REPORT("matrix", nullptr);
  // The constant is pi / 360, which halves the angle and converts it to radians in one step. For
  // 90 degrees the tangent is 1, so h equals zNear and m[1][1] is 1.
  const float h = zNear * static_cast<float>(DetMath::Tan(static_cast<double>(fovDegrees) * 0.008726646259971648));
  const float top = h, bottom = -h;
  const float right = h * aspect, left = -right;
  for (auto& row : m)
    for (float& e : row) e = 0.0f;
  m[0][0] = zNear / (h * aspect);
  m[1][1] = zNear / h;
  m[2][0] = (right + left) / (right - left);
  m[2][1] = (top + bottom) / (top - bottom);
  // With near 1 and far 3 these terms are -2 and -3. A point at z = -1 gets depth 2 - 3 = -1 and w
  // = 1, while one at z = -3 gets 6 - 3 = 3 and w = 3, so the divided depth runs from -1 to 1.
  m[2][2] = -(zFar + zNear) / (zFar - zNear);
  m[2][3] = -1.0f;
  m[3][2] = -(2.0f * zNear * zFar) / (zFar - zNear);
}

static void NormalizeUnlessZero(c_VECTOR4& v) {
  const float len = Length3(v);
  if (len != 0.0f) {
    v.x /= len;
    v.y /= len;
    v.z /= len;
  }
}

// Builds a view matrix whose z axis points from the target back to the eye, so the camera looks
// along -z. An up vector parallel to the view, or an eye on the target, leaves zero axes and a
// singular matrix.
void c_MATRIX::SetLookAt(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ,
                         float upX, float upY, float upZ) {
  c_VECTOR4 z = Vec4(eyeX - atX, eyeY - atY, eyeZ - atZ);
  NormalizeUnlessZero(z);
  c_VECTOR4 x = Cross3(Vec4(upX, upY, upZ), z);
  NormalizeUnlessZero(x);
  c_VECTOR4 y = Cross3(z, x);
  NormalizeUnlessZero(y);

  c_MATRIX rotation;
  rotation.SetIdentity();
  // The camera axes go into the columns, which makes this the inverse of a rotation that has them
  // as rows.
  rotation.m[0][0] = x.x; rotation.m[0][1] = y.x; rotation.m[0][2] = z.x;
  rotation.m[1][0] = x.y; rotation.m[1][1] = y.y; rotation.m[1][2] = z.y;
  rotation.m[2][0] = x.z; rotation.m[2][1] = y.z; rotation.m[2][2] = z.z;

  c_MATRIX translation;
  translation.SetIdentity();
  translation.m[3][0] = -eyeX;
  translation.m[3][1] = -eyeY;
  translation.m[3][2] = -eyeZ;
  // The translation acts first, moving the eye to the origin before the world is turned into
  // camera axes.
  Multiply(rotation, translation);
}

// Here the axes go into the rows, so local z maps onto the given direction, unlike the view matrix
// of SetLookAt. The direction is stored without normalising and must be of unit length, or z gets
// scaled.
void c_MATRIX::SetOrientation(float dirX, float dirY, float dirZ, float upX, float upY, float upZ) {
  const c_VECTOR4 p = Vec4(dirX, dirY, dirZ);
  c_VECTOR4 row0 = Cross3(Vec4(upX, upY, upZ), p);
  NormalizeUnlessZero(row0);
  c_VECTOR4 row1 = Cross3(p, row0);
  NormalizeUnlessZero(row1);
  SetIdentity();
  m[0][0] = row0.x; m[0][1] = row0.y; m[0][2] = row0.z;
  m[1][0] = row1.x; m[1][1] = row1.y; m[1][2] = row1.z;
  m[2][0] = p.x;    m[2][1] = p.y;    m[2][2] = p.z;
}

// For row vectors this turns by c about y first, then by b about x, then by a about z, all in
// radians. With a at 90 degrees and the others zero, (1, 0, 0) becomes (0, -1, 0).
void c_MATRIX::SetRotationAngles(float a, float b, float c) {
  const float sA = DetMath::Sin(a), cA = DetMath::Cos(a);
  const float sB = DetMath::Sin(b), cB = DetMath::Cos(b);
  const float sC = DetMath::Sin(c), cC = DetMath::Cos(c);
  SetIdentity();
  m[0][0] = cC * cA + sB * sA * sC;
  m[0][1] = sB * cA * sC - cC * sA;
  m[0][2] = -sC * cB;
  m[1][0] = cB * sA;
  m[1][1] = cB * cA;
  m[1][2] = sB;
  m[2][0] = sC * cA - sB * sA * cC;
  m[2][1] = -sB * cA * cC - sC * sA;
  m[2][2] = cC * cB;
}

// Expects a unit quaternion, as nothing is normalised here. With row vectors it turns the opposite
// way to SetAxisRotation: z = w = 0.7071 takes (1, 0, 0) to (0, -1, 0).
void c_MATRIX::SetFromQuaternion(const c_VECTOR4& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  SetIdentity();
  m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  m[0][1] = 2.0f * x * y - 2.0f * w * z;
  m[0][2] = 2.0f * x * z + 2.0f * y * w;
  m[1][0] = 2.0f * x * y + 2.0f * w * z;
  m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  m[1][2] = 2.0f * y * z - 2.0f * x * w;
  m[2][0] = 2.0f * x * z - 2.0f * y * w;
  m[2][1] = 2.0f * y * z + 2.0f * x * w;
  m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// Maps each extent to -1..1, so the two ends of each pair must differ. For left 0 and right 800,
// m[0][0] is 0.0025 and m[3][0] is -1, which takes x = 800 to 2 - 1 = 1.
void c_MATRIX::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar) {
  for (auto& row : m)
    for (float& e : row) e = 0.0f;
  m[0][0] = 2.0f / (right - left);
  m[1][1] = 2.0f / (top - bottom);
  m[2][2] = -2.0f / (zFar - zNear);
  m[3][0] = -(right + left) / (right - left);
  m[3][1] = -(top + bottom) / (top - bottom);
  m[3][2] = -(zFar + zNear) / (zFar - zNear);
  m[3][3] = 1.0f;
}

void c_MATRIX::SetAxisRotation(float angle, float axisX, float axisY, float axisZ) {
  c_VECTOR4 axis = Vec4(axisX, axisY, axisZ);
  const float len = Length3(axis);
  // Set before the length test so that the early return leaves a valid identity.
  SetIdentity();
  if (len < MATH_TOLERANCE) return;
  const float x = axis.x / len, y = axis.y / len, z = axis.z / len;
  const float c = DetMath::Cos(angle), s = DetMath::Sin(angle), t = 1.0f - c;
  m[0][0] = t * x * x + c;     m[0][1] = t * x * y + s * z; m[0][2] = t * x * z - s * y;
  m[1][0] = t * x * y - s * z; m[1][1] = t * y * y + c;     m[1][2] = t * y * z + s * x;
  m[2][0] = t * x * z + s * y; m[2][1] = t * y * z - s * x; m[2][2] = t * z * z + c;
}

// Column 3 is not used and there is no divide by w, so this suits affine matrices, not
// projections.
void c_MATRIX::TransformPoint(const c_VECTOR4& src, c_VECTOR4& result) const {
  const float x = src.x, y = src.y, z = src.z;
  result.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
  result.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
  result.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
  result.w = 1.0f;
}

void c_MATRIX::TransformDirection(const c_VECTOR4& src, c_VECTOR4& result) const {
  const float x = src.x, y = src.y, z = src.z;
  result.x = x * m[0][0] + y * m[1][0] + z * m[2][0];
  result.y = x * m[0][1] + y * m[1][1] + z * m[2][1];
  result.z = x * m[0][2] + y * m[1][2] + z * m[2][2];
  result.w = 1.0f;
}

// Axes on which the point lies within the box add nothing, so a point inside gives 0. For a box of
// 0..1 on each axis, (3, 0.5, -2) gives 4 + 0 + 4 = 8.
float c_AABB::DistanceSquaredTo(const c_VECTOR4& p) const {
  const float pv[3] = {p.x, p.y, p.z};
  const float lo[3] = {min.x, min.y, min.z};
  const float hi[3] = {max.x, max.y, max.z};
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (pv[i] < lo[i]) sum += (pv[i] - lo[i]) * (pv[i] - lo[i]);
    else if (pv[i] > hi[i]) sum += (pv[i] - hi[i]) * (pv[i] - hi[i]);
  }
  return sum;
}

// Corner i of a box: bit 0 picks x, bit 1 y, bit 2 z (minimum z face first).
static c_VECTOR4 BoxCorner(const c_AABB& box, int i) {
  return Vec4((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
              (i & 4) ? box.max.z : box.min.z, 1.0f);
}

// The result is axis-aligned again and so can grow: a unit cube turned 45 degrees about z becomes
// about 1.414 wide, and turning it back does not shrink it. Corners are expected within 1e8 of the
// origin, where the search starts.
void c_AABB::Transform(const c_MATRIX& matrix) {
  c_VECTOR4 lo = Vec4(1e8f, 1e8f, 1e8f), hi = Vec4(-1e8f, -1e8f, -1e8f);
  for (int i = 0; i < 8; ++i) {
    c_VECTOR4 p;
    matrix.TransformPoint(BoxCorner(*this, i), p);
    if (p.x < lo.x) lo.x = p.x;
    if (p.y < lo.y) lo.y = p.y;
    if (p.z < lo.z) lo.z = p.z;
    if (p.x > hi.x) hi.x = p.x;
    if (p.y > hi.y) hi.y = p.y;
    if (p.z > hi.z) hi.z = p.z;
  }
  min.x = lo.x; min.y = lo.y; min.z = lo.z;
  max.x = hi.x; max.y = hi.y; max.z = hi.z;
}

// Each corner gets one bit per clip plane it lies beyond, and the AND keeps the planes that reject
// every corner so far. A corner past the right only (1) and one past the top only (4) leave 0, so
// the box counts as visible. A box outside near a frustum corner can therefore still return 1.
int c_AABB::IsInFrustum(const c_MATRIX& mvp) const {
  int mask = 63;
  for (int i = 0; i < 8; ++i) {
    const c_VECTOR4 p = BoxCorner(*this, i);
    const float cx = p.x * mvp.m[0][0] + p.y * mvp.m[1][0] + p.z * mvp.m[2][0] + mvp.m[3][0];
    const float cy = p.x * mvp.m[0][1] + p.y * mvp.m[1][1] + p.z * mvp.m[2][1] + mvp.m[3][1];
    const float cz = p.x * mvp.m[0][2] + p.y * mvp.m[1][2] + p.z * mvp.m[2][2] + mvp.m[3][2];
    const float cw = p.x * mvp.m[0][3] + p.y * mvp.m[1][3] + p.z * mvp.m[2][3] + mvp.m[3][3];
    int code = 0;
    if (cx > cw) code |= 1;
    if (cx < -cw) code |= 2;
    if (cy > cw) code |= 4;
    if (cy < -cw) code |= 8;
    if (cz > cw) code |= 16;
    if (cz < -cw) code |= 32;
    mask &= code;
    if (mask == 0) return 1;
  }
  return 0;
}

// Compares the distance between centres with the sum of the half sizes. Boxes 0..2 and 2..4 touch,
// as 1 + 1 >= 3 - 1. The negated test makes a NaN count as no overlap.
int c_AABB::Overlaps(const c_AABB& other) const {
  const float lo1[3] = {min.x, min.y, min.z}, hi1[3] = {max.x, max.y, max.z};
  const float lo2[3] = {other.min.x, other.min.y, other.min.z};
  const float hi2[3] = {other.max.x, other.max.y, other.max.z};
  for (int i = 0; i < 3; ++i) {
    const float h1 = (hi1[i] - lo1[i]) / 2.0f, h2 = (hi2[i] - lo2[i]) / 2.0f;
    const float c1 = lo1[i] + h1, c2 = lo2[i] + h2;
    if (!(h1 + h2 >= std::fabs(c2 - c1))) return 0;
  }
  return 1;
}

c_RAY& c_RAY::Set(const c_VECTOR4& rayOrigin, const c_VECTOR4& rayDirection) {
  direction = rayDirection;
  origin = rayOrigin;
  return *this;
}

// The direction is not normalised again. After a scale by 2 its length is 2, the call returns 1,
// and ray parameters then count in steps of that length.
int c_RAY::Transform(const c_MATRIX& matrix) {
  matrix.TransformPoint(origin, origin);
  matrix.TransformDirection(direction, direction);
  return std::fabs(Length3(direction) - 1.0f) > MATH_TOLERANCE ? 1 : 0;
}

// The order of the cross product sets the facing: (0,0,0), (1,0,0), (0,1,0) gives the normal (0,
// 0, -1). Points on one line give a zero normal and d = 0, for which every distance is 0.
c_PLANE& c_PLANE::FromPoints(const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2) {
  c_VECTOR4 normal = Cross3(Sub3(p2, p1), Sub3(p1, p0));
  normal.Normalize3(n);
  n.w = 0.0f;
  d = -Dot3(n, p0);
  return *this;
}

// The parameter counts direction lengths: with normal (0, 0, 1), d = -5, origin 0 and direction
// (0, 0, 2) it is 5 / 2 = 2.5. Only an exactly zero denominator counts as parallel.
float c_PLANE::IntersectRay(const c_RAY& ray) const {
  const float denom = Dot3(n, ray.direction);
  if (denom == 0.0f) return -1.0f;
  return -(Dot3(n, ray.origin) + d) / denom;
}

// The divisor equals the distance of a minus that of b, so t is the fraction of the way from a to
// b. Distances 3 and -1 give t = 3/4.
void c_PLANE::IntersectSegment(c_VECTOR4& result, const c_VECTOR4& a, const c_VECTOR4& b) const {
  const c_VECTOR4 ab = Sub3(a, b);
  const float t = (Dot3(n, a) + d) / Dot3(n, ab);
  result = Vec4(a.x - t * ab.x, a.y - t * ab.y, a.z - t * ab.z, 0.0f);
}
