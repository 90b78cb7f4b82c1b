// Engine value types: vector/colour, 4x4 matrix, box, ray and plane.
// Matrices hold row vectors: p' = p x M, translation in row 3. All values are
// 32-bit floats; nothing here allocates.
#pragma once

#include <cstdint>

// The one tolerance of the math unit: vector equality, on-plane tests,
// parallel rays and unit-length checks.
constexpr float MATH_TOLERANCE = 0.005f;

struct c_MATRIX;

struct c_VECTOR4 {
  float x, y, z, w;

  // Colour from a 32-bit ARGB word: r, g, b, a into x, y, z, w.
  void SetARGB(uint32_t argb);
  // Channels are truncated to whole bytes and not clamped: keep them in 0..1.
  uint32_t GetARGB() const;
  c_VECTOR4& CopyTo(c_VECTOR4& target) const;
  // Normalises x, y, z in place (zero stays zero), sets w to 0, copies to result.
  void Normalize3(c_VECTOR4& result);
};

inline c_VECTOR4 Vec4(float x, float y, float z, float w = 0.0f) { return c_VECTOR4{x, y, z, w}; }
inline float Dot3(const c_VECTOR4& a, const c_VECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline c_VECTOR4 Sub3(const c_VECTOR4& a, const c_VECTOR4& b) { return c_VECTOR4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline c_VECTOR4 Cross3(const c_VECTOR4& a, const c_VECTOR4& b) {
  return c_VECTOR4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float Length3(const c_VECTOR4& v);
// 1 when every one of the four components differs by at most the tolerance.
int VectorNearlyEqual(const c_VECTOR4& a, const c_VECTOR4& b);

struct c_MATRIX {
  float m[4][4];  // m[row][column]

  c_MATRIX& SetIdentity();
  // this = second x first: applied to a row vector, second acts first.
  // Either operand may be this matrix.
  c_MATRIX& Multiply(const c_MATRIX& first, const c_MATRIX& second);
  // result = other x this.
  c_MATRIX& MultiplyBy(c_MATRIX& result, const c_MATRIX& other) const;
  // 1 and the inverse in place; 0 and unchanged when singular.
  int Invert();
  void Transpose(c_MATRIX& result) const;

  // fovDegrees is the full vertical angle; right-handed, clip depth -1..1.
  void SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
  void SetLookAt(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ,
                 float upX, float upY, float upZ);
  void SetOrientation(float dirX, float dirY, float dirZ, float upX, float upY, float upZ);
  void SetRotationAngles(float a, float b, float c);
  void SetFromQuaternion(const c_VECTOR4& q);
  void SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
  // Rotation by angle (radians) about an axis; identity for an axis shorter than the tolerance.
  void SetAxisRotation(float angle, float axisX, float axisY, float axisZ);

  // result = (x, y, z) x M with translation, w = 1. result may be src.
  void TransformPoint(const c_VECTOR4& src, c_VECTOR4& result) const;
  // As TransformPoint without the translation row; w = 1.
  void TransformDirection(const c_VECTOR4& src, c_VECTOR4& result) const;
};

struct c_AABB {
  c_VECTOR4 min;
  c_VECTOR4 max;

  float DistanceSquaredTo(const c_VECTOR4& p) const;
  // Replaces the box by the box of its eight transformed corners.
  void Transform(const c_MATRIX& m);
  // 0 only when one clip plane rejects all eight corners.
  int IsInFrustum(const c_MATRIX& viewProjection) const;
  // 1 when the boxes overlap or touch on all three axes.
  int Overlaps(const c_AABB& other) const;
};

struct c_RAY {
  c_VECTOR4 direction;
  c_VECTOR4 origin;

  c_RAY& Set(const c_VECTOR4& origin, const c_VECTOR4& direction);
  // Returns 1 when the transformed direction is no longer of unit length.
  int Transform(const c_MATRIX& m);
};

struct c_PLANE {
  float d;
  c_VECTOR4 n;  // w = 0

  c_PLANE& FromPoints(const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2);
  float Distance(const c_VECTOR4& p) const { return Dot3(n, p) + d; }
  // Distance parameter t along the ray (may be negative), or -1 when parallel.
  float IntersectRay(const c_RAY& ray) const;
  // The point where segment a-b meets the plane; the ends must lie on opposite sides.
  void IntersectSegment(c_VECTOR4& result, const c_VECTOR4& a, const c_VECTOR4& b) const;
};
