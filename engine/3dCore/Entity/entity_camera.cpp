/*
 * Holds one shared transform state, made of a current world matrix, a stack of saved ones and a
 * cached world-view-projection, and beside it the scene camera's matrices, pick ray and shake.
 * Callers set position, then rotation, then scale on the current matrix, combine it with the saved
 * parent if needed, and refresh the product before projecting points to pixels. Translations are
 * stored at 24 times the caller's units, integer angles count 256 steps to a turn, and vectors are
 * rows, so the left matrix of a product applies first. The camera works from its own fields and
 * does not read the shared state.
 */
#include "engine/3dCore/Entity/entity_camera.h"

#include <xmmintrin.h>

#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Math/det_math.h"
#include "engine/Misc/error.h"

float g_ViewDistance = 1200.0f;
TransformRendererHooks g_TransformRendererHooks{};

namespace entity_camera_cpp {

struct TransformState {
  c_MATRIX current;
  c_MATRIX worldViewProj;
  // Saved copies of current; depth is the number in use, so the top one, taken as the parent, is
  // stack[depth - 1].
  c_MATRIX stack[TRANSFORM_STACK_SIZE];
  int32_t depth = 0;
  // The step angles last set for current. Scaling, pushing, popping or replacing the matrix does
  // not update them, and the billboard heading depends on angleA.
  int32_t angleA = 0, angleB = 0, angleC = 0;
  // Half height is stored negative because clip space has y upward and the screen has it downward.
  float halfWidth = 0, minusHalfHeight = 0, centreX = 0, centreY = 0;
  int32_t viewHeading = 0, viewPitch = 0, viewportFlag = 0;
  // The last view x projection and the matrices it was made from: a pass
  // keeps its camera, so one product serves all its sprites.
  c_MATRIX productView, productProjection, viewProjection;
  bool viewProjectionValid = false;
  // The last billboard turn and the two angles it was made for: every sprite
  // facing the camera in a pass turns by the same angles.
  float billboardT1 = 0, billboardT2 = 0;
  c_MATRIX billboard;
  bool billboardValid = false;
  // The turn's rows times the view-projection, and the versions of both it
  // was made from.
  c_MATRIX billboardViewProjection;
  uint32_t billboardVersion = 0, viewProjectionVersion = 0;
  // Both versions start at 0 and these at ~0, so the first comparison fails and the combined
  // product is built before it is used.
  uint32_t madeFromBillboard = ~0u, madeFromViewProjection = ~0u;
  TransformState() {
    current.SetIdentity();
    worldViewProj.SetIdentity();
  }
};

// Built on the first call, so the matrices are set to identity before any function here reads
// them.
TransformState& State() {
  static TransformState state;
  return state;
}

struct SineTables {
  float sine[256];
  float cosine[256];
  // Entry k is the angle k/256 of a turn: k = 64 is a quarter turn, with sine 1 and cosine about
  // 0.
  SineTables() {
    for (int k = 0; k < 256; ++k) {
      const double t = 2.0 * 3.141592653589793 * k / 256.0;
      sine[k] = static_cast<float>(DetMath::Sin(t));
      cosine[k] = static_cast<float>(DetMath::Cos(t));
    }
  }
};

const SineTables& Tables() {
  static const SineTables tables;
  return tables;
}

// Elementary rotations from a sine and cosine, as 3x3 parts of identity.
c_MATRIX Rz(float s, float c) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[0][0] = c, m.m[0][1] = -s, m.m[1][0] = s, m.m[1][1] = c;
  return m;
}
c_MATRIX Rx(float s, float c) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[1][1] = c, m.m[1][2] = s, m.m[2][1] = -s, m.m[2][2] = c;
  return m;
}
c_MATRIX Ry(float s, float c) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[0][0] = c, m.m[0][2] = -s, m.m[2][0] = s, m.m[2][2] = c;
  return m;
}

// Leaves the fourth column and the position row alone, so a rotation can be set before or after
// the position. Any scale held in the 3x3 part is lost.
void Write3x3(c_MATRIX& target, const c_MATRIX& r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) target.m[i][j] = r.m[i][j];
}

struct SinCos {
  float s, c;
};
SinCos Rad(float t) { return {DetMath::Sin(t), DetMath::Cos(t)}; }
SinCos Steps(int32_t a) {
  // The mask wraps every integer into the table, negative ones too: -64 becomes 192, three
  // quarters of a turn, whose sine is -1.
  const int32_t k = a & 255;
  return {Tables().sine[k], Tables().cosine[k]};
}

void BuildZ(c_MATRIX& m, SinCos a) { Write3x3(m, Rz(a.s, a.c)); }
void BuildZX(c_MATRIX& m, SinCos a, SinCos b) { Write3x3(m, EntityMatrixProduct(Rx(b.s, b.c), Rz(a.s, a.c))); }
void BuildZY(c_MATRIX& m, SinCos a, SinCos c) { Write3x3(m, EntityMatrixProduct(Ry(c.s, c.c), Rz(a.s, a.c))); }
// With row vectors the product Ry * Rx * Rz turns about y first, then x, then z. The shorter
// builders keep this order and leave out the axes that do not turn.
void BuildZXY(c_MATRIX& m, SinCos a, SinCos b, SinCos c) {
  Write3x3(m, EntityMatrixProduct(EntityMatrixProduct(Ry(c.s, c.c), Rx(b.s, b.c)), Rz(a.s, a.c)));
}

// Shake noise: 15-bit values (0 .. 32767) from the camera's own generator.
int32_t ShakeRandom() {
  static uint32_t seed = 1;
  // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 1 the first
  // state is 2745024, and its bits 16 to 30 give 41.
  seed = seed * 214013u + 2531011u;
  return static_cast<int32_t>((seed >> 16) & 0x7FFFu);
}

// p = (24x, 24y, 24z, 1) x world-view-projection.
void Project(const float* v, float* p) {
  // Uses the cached product, so a change to current has no effect here until
  // TransformUpdateWorldViewProj or one of the facing functions has refreshed it.
  const c_MATRIX& m = State().worldViewProj;
  const float x = 24.0f * v[0], y = 24.0f * v[1], z = 24.0f * v[2];
  for (int j = 0; j < 4; ++j) p[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
}

}  // namespace entity_camera_cpp

using entity_camera_cpp::State;

void TransformSetPosition(float x, float y, float z) {
  c_MATRIX& m = State().current;
  m.m[3][0] = 24.0f * x, m.m[3][1] = 24.0f * y, m.m[3][2] = 24.0f * z, m.m[3][3] = 1.0f;
}

// Pairs with TransformGetZ, which adds the 16 back: z = 20 is stored as 4 * 24 = 96 and read back
// as 96 / 24 + 16 = 20.
void TransformSetPositionLowered(float x, float y, float z) { TransformSetPosition(x, y, z - 16.0f); }
float TransformGetX() { return State().current.m[3][0] * 0.041666668f; }
float TransformGetY() { return State().current.m[3][1] * 0.041666668f; }
float TransformGetZ() { return State().current.m[3][2] * 0.041666668f + 16.0f; }

void TransformSetRotation(int32_t a, int32_t b, int32_t c) {
  State().angleA = a, State().angleB = b, State().angleC = c;
  // Overwrites the 3x3 part, so TransformScale has to come after this call, not before it.
  MatrixRotation256(State().current, a, b, c);
}

void TransformSetRotationZ(int32_t a) {
  State().angleA = a, State().angleB = 0, State().angleC = 0;
  MatrixRotationZ256(State().current, a);
}

int32_t TransformGetAngleA() { return State().angleA; }
int32_t TransformGetAngleB() { return State().angleB; }
int32_t TransformGetAngleC() { return State().angleC; }

void TransformScale(float sx, float sy, float sz) {
  const float s[3] = {sx, sy, sz};
  // Scales whole rows, which for row vectors means the scale acts along the object's own axes
  // before the rotation. Row 3 is left out, so the position does not move.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) State().current.m[i][j] *= s[i];
}

void TransformSet(const c_MATRIX& m) { State().current = m; }
c_MATRIX& TransformGetMatrix() { return State().current; }

void TransformPush() {
  auto& s = State();
  // On a full stack nothing is saved, so a matching TransformPop would then take back an older
  // matrix.
  if (s.depth >= TRANSFORM_STACK_SIZE) {
    ReportError("Transform stack overflow !");
    return;
  }
  s.stack[s.depth++] = s.current;
}

void TransformPop() {
  auto& s = State();
  if (s.depth <= 0) {
    ReportError("Transform stack underflow !");
    return;
  }
  s.current = s.stack[--s.depth];
}

int32_t TransformGetDepth() { return State().depth; }

void TransformApplyParent() {
  auto& s = State();
  if (s.depth <= 0) {
    ReportError("Transform stack underflow !");
    return;
  }
  // The parent stays on the stack, so several children can be combined with it in turn. A
  // TransformPop is still needed to drop it.
  s.current = EntityMatrixProduct(s.current, s.stack[s.depth - 1]);
}

void TransformApplyParentToPosition() {
  auto& s = State();
  if (s.depth <= 0) {
    ReportError("Transform stack underflow !");
    return;
  }
  const c_MATRIX& p = s.stack[s.depth - 1];
  float* row = s.current.m[3];
  // The row is copied first because the loop overwrites it while all four old values are still
  // needed. Only the position follows the parent; the 3x3 part keeps its own rotation and scale.
  const float x = row[0], y = row[1], z = row[2], w = row[3];
  for (int j = 0; j < 4; ++j) row[j] = x * p.m[0][j] + y * p.m[1][j] + z * p.m[2][j] + w * p.m[3][j];
}

void TransformVector(float* v) {
  c_VECTOR4 out;
  // Uses only the 3x3 part, so v turns and scales but is not moved, and the factor 24 is not
  // applied.
  TransformDirection3(State().current, Vec4(v[0], v[1], v[2]), out);
  v[0] = out.x, v[1] = out.y, v[2] = out.z;
}

void TransformPointToHeightGrid(float* x, float* y) {
  const c_MATRIX& m = State().current;
  // The input is scaled by 24 to match the stored position row, with z taken as 0. Dividing by 6
  // afterwards gives 4 grid steps per unit: with an identity matrix, x = 2 becomes 48 and then 8.
  const float px = 24.0f * *x, py = 24.0f * *y;
  const float rx = px * m.m[0][0] + py * m.m[1][0] + m.m[3][0];
  const float ry = px * m.m[0][1] + py * m.m[1][1] + m.m[3][1];
  *x = rx * 0.16666667f;
  *y = ry * 0.16666667f;
}

void MatrixPreMultiply(c_MATRIX& a, const c_MATRIX& b) { a = EntityMatrixProduct(b, a); }

namespace entity_camera_cpp {

// Returns a reference into the shared state, so the next call with other angles changes what it
// refers to. The version goes up with each rebuild, which tells the users of the combined product
// to remake it.
const c_MATRIX& Billboard(float t1, float t2) {
  auto& s = State();
  if (!s.billboardValid || s.billboardT1 != t1 || s.billboardT2 != t2) {
    const float s1 = DetMath::Sin(t1), c1 = DetMath::Cos(t1);
    const float s2 = DetMath::Sin(t2), c2 = DetMath::Cos(t2);
    c_MATRIX& r = s.billboard;
    r.SetIdentity();
    r.m[0][0] = c2 * s1, r.m[0][1] = -c2 * c1, r.m[0][2] = -s2;
    r.m[1][0] = c1, r.m[1][1] = s1, r.m[1][2] = 0.0f;
    r.m[2][0] = s2 * s1, r.m[2][1] = -s2 * c1, r.m[2][2] = c2;
    s.billboardT1 = t1, s.billboardT2 = t2, s.billboardValid = true;
    ++s.billboardVersion;
  }
  return s.billboard;
}

const c_MATRIX& ViewProjection() {
  auto& s = State();
  // Stands in for a view or projection hook that is not installed, so the product then holds just
  // the other matrix, or identity.
  c_MATRIX identity;
  identity.SetIdentity();
  const c_MATRIX* view = g_TransformRendererHooks.view ? g_TransformRendererHooks.view() : &identity;
  const c_MATRIX* projection = g_TransformRendererHooks.projection ? g_TransformRendererHooks.projection() : &identity;
  // Compared bit for bit: the hooks hand out the renderer's live matrices.
  if (!s.viewProjectionValid || std::memcmp(&s.productView, view, sizeof(c_MATRIX)) != 0 ||
      std::memcmp(&s.productProjection, projection, sizeof(c_MATRIX)) != 0) {
    // Copies are kept, not pointers, because the renderer may change its matrices in place and a
    // pointer would then compare equal to itself.
    s.productView = *view;
    s.productProjection = *projection;
    s.viewProjection = EntityMatrixProduct(*view, *projection);
    s.viewProjectionValid = true;
    ++s.viewProjectionVersion;
  }
  return s.viewProjection;
}

// The factor is one step in radians, 2 pi / 256. Taking off angleA cancels the Z turn already in
// current, which is applied after the billboard, so the sprite ends up at the view heading
// whatever its own angle was.
float BillboardHeading() { return static_cast<float>(State().viewHeading - State().angleA) * -0.024543673f; }
// A pitch of 64 steps, a quarter turn, gives about 0 here, which leaves the billboard untilted.
float BillboardPitch() { return static_cast<float>(State().viewPitch) * 0.024543673f - 1.570795f; }

}  // namespace entity_camera_cpp

void TransformRotateBillboard(float t1, float t2) {
  auto& s = State();
  // The turn goes on the left, so it acts before the rotation, scale and position already in
  // current.
  s.current = EntityMatrixProduct(entity_camera_cpp::Billboard(t1, t2), s.current);
}

void TransformFaceCamera() {
  TransformRotateBillboard(entity_camera_cpp::BillboardHeading(), entity_camera_cpp::BillboardPitch());
}

void TransformFaceCameraProjected() {
  using namespace entity_camera_cpp;
  auto& s = State();
  c_MATRIX& c = s.current;
  // The short path below adds the last row of the view-projection unweighted, which holds only
  // when the fourth column is 0, 0, 0, 1. Other matrices take the full product.
  if (c.m[0][3] != 0.0f || c.m[1][3] != 0.0f || c.m[2][3] != 0.0f || c.m[3][3] != 1.0f) {
    TransformSetRotationZ(0);
    TransformFaceCamera();
    TransformUpdateWorldViewProj();
    return;
  }
  // Cleared before BillboardHeading reads angleA, because the old rotation is replaced here and
  // must not be cancelled out.
  s.angleA = s.angleB = s.angleC = 0;
  const c_MATRIX& r = Billboard(BillboardHeading(), BillboardPitch());
  const c_MATRIX& vp = ViewProjection();
  if (s.madeFromBillboard != s.billboardVersion || s.madeFromViewProjection != s.viewProjectionVersion) {
    s.billboardViewProjection = EntityMatrixProduct(r, vp);
    s.madeFromBillboard = s.billboardVersion, s.madeFromViewProjection = s.viewProjectionVersion;
  }
  // The turn replaces the rotation; the position row is the only per-call product.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.m[i][j] = r.m[i][j];
  c_MATRIX& w = s.worldViewProj;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) w.m[i][j] = s.billboardViewProjection.m[i][j];
  const float x = c.m[3][0], y = c.m[3][1], z = c.m[3][2];
  for (int j = 0; j < 4; ++j) w.m[3][j] = x * vp.m[0][j] + y * vp.m[1][j] + z * vp.m[2][j] + vp.m[3][j];
}

void TransformGetFacingProjection(TransformFacingProjection* out) {
  using namespace entity_camera_cpp;
  // Takes the view heading without angleA, as if the sprite's own angle were 0, so one result
  // serves many sprites. The current matrix and its angles are not changed.
  const c_MATRIX& r = Billboard(static_cast<float>(State().viewHeading) * -0.024543673f, BillboardPitch());
  const c_MATRIX& vp = ViewProjection();
  auto& s = State();
  if (s.madeFromBillboard != s.billboardVersion || s.madeFromViewProjection != s.viewProjectionVersion) {
    s.billboardViewProjection = EntityMatrixProduct(r, vp);
    s.madeFromBillboard = s.billboardVersion, s.madeFromViewProjection = s.viewProjectionVersion;
  }
  // Copied out, so later changes to the camera or to the shared caches do not alter a projection
  // already handed over.
  out->turned = s.billboardViewProjection;
  out->viewProjection = vp;
  out->width = out->height = 0.0f;
  if (g_TransformRendererHooks.viewportSize) g_TransformRendererHooks.viewportSize(&out->width, &out->height);
  out->valid = true;
}

bool TransformFacingPointsToViewport(const TransformFacingProjection& f, float x, float y, float z, bool applyParent,
                                     c_VECTOR4* points, int32_t count) {
  auto& s = State();
  // Refuses at the depth where TransformPush would fail. Each false return comes before anything
  // is written, so the points and the shared state are still intact for the caller to take another
  // path.
  if (s.depth >= TRANSFORM_STACK_SIZE) return false;
  const c_MATRIX& c = s.current;
  float row[4] = {24.0f * x, 24.0f * y, 24.0f * z, 1.0f};
  if (applyParent) {
    const float px = row[0], py = row[1], pz = row[2], pw = row[3];
    // Here current itself is the parent, not the top of the stack, and only the sprite's position
    // passes through it.
    for (int j = 0; j < 4; ++j) row[j] = px * c.m[0][j] + py * c.m[1][j] + pz * c.m[2][j] + pw * c.m[3][j];
  }
  if (c.m[0][3] != 0.0f || c.m[1][3] != 0.0f || c.m[2][3] != 0.0f || row[3] != 1.0f) return false;
  s.angleA = s.angleB = s.angleC = 0;
  // Left behind for later projections, as TransformFaceCameraProjected does, but current keeps its
  // value, so the two no longer belong together after this call.
  c_MATRIX& w = s.worldViewProj;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) w.m[i][j] = f.turned.m[i][j];
  const c_MATRIX& vp = f.viewProjection;
  for (int j = 0; j < 4; ++j) w.m[3][j] = row[0] * vp.m[0][j] + row[1] * vp.m[1][j] + row[2] * vp.m[2][j] + vp.m[3][j];
  // Four points at once, one lane each: every lane takes the same steps in
  // the same order as TransformPointsToViewport, so the results are the same.
  static_assert(sizeof(c_VECTOR4) == 4 * sizeof(float), "points are four floats");
  const __m128 k24 = _mm_set1_ps(24.0f), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 width = _mm_set1_ps(f.width), yScale = _mm_set1_ps(-0.5f * f.height),
               yOffset = _mm_set1_ps(0.5f * f.height);
  for (int32_t at = 0; at < count; at += 4) {
    // The last batch may be short: with count = 6 the second one has n = 2. The two spare lanes
    // are filled with zeros, not read past the end of the array, and their results are not stored.
    const int32_t n = count - at < 4 ? count - at : 4;
    float* v = reinterpret_cast<float*>(points + at);
    __m128 r[4];
    for (int32_t i = 0; i < 4; ++i) r[i] = i < n ? _mm_loadu_ps(v + 4 * i) : _mm_setzero_ps();
    // Turns four points into one register each of x, y, z and w; the second transpose turns the
    // results back into points.
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    const __m128 x = _mm_mul_ps(k24, r[0]), y = _mm_mul_ps(k24, r[1]), z = _mm_mul_ps(k24, r[2]);
    __m128 p[4];
    for (int j = 0; j < 4; ++j)
      p[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(w.m[0][j])), _mm_mul_ps(y, _mm_set1_ps(w.m[1][j]))),
                                   _mm_mul_ps(z, _mm_set1_ps(w.m[2][j]))),
                        _mm_set1_ps(w.m[3][j]));
    __m128 o[4];
    o[0] = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_div_ps(p[0], p[3]), one), width), half);
    o[1] = _mm_add_ps(_mm_mul_ps(yScale, _mm_div_ps(p[1], p[3])), yOffset);
    o[2] = _mm_div_ps(p[2], p[3]);
    o[3] = p[3];
    _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
    for (int32_t i = 0; i < n; ++i) _mm_storeu_ps(v + 4 * i, o[i]);
  }
  return true;
}

void TransformSetViewport(const int32_t* rect, int32_t heading, int32_t pitch, int32_t flag) {
  auto& s = State();
  // rect holds left, top, right, bottom. A zero width is reported and the former viewport and view
  // angles stay in force.
  if (rect[2] == rect[0]) {
    ReportError("Viewport of zero width !");
    return;
  }
  // For 0, 0, 800, 600 this gives half width 400, minus half height -300 and centre 400, 300.
  s.halfWidth = static_cast<float>(rect[2] - rect[0]) * 0.5f;
  s.minusHalfHeight = -static_cast<float>(rect[3] - rect[1]) * 0.5f;
  s.centreX = static_cast<float>(rect[0] + rect[2]) * 0.5f;
  s.centreY = static_cast<float>(rect[1] + rect[3]) * 0.5f;
  s.viewHeading = heading, s.viewPitch = pitch, s.viewportFlag = flag;
}

int32_t TransformGetViewHeading() { return State().viewHeading; }
int32_t TransformGetViewPitch() { return State().viewPitch; }
int32_t TransformGetViewportFlag() { return State().viewportFlag; }

void TransformGetViewport(float* values) {
  values[0] = State().halfWidth, values[1] = State().minusHalfHeight;
  values[2] = State().centreX, values[3] = State().centreY;
}

void TransformUpdateWorldViewProj() {
  // Has to run after the last change to current and before points are projected, since the setters
  // do not refresh the product.
  State().worldViewProj = EntityMatrixProduct(State().current, entity_camera_cpp::ViewProjection());
}

const c_MATRIX& TransformGetWorldViewProj() { return State().worldViewProj; }

void TransformToScreen(float* v) {
  auto& s = State();
  float p[4];
  // Reads three floats from v but writes four, so the caller's array needs room for w.
  entity_camera_cpp::Project(v, p);
  const float w = p[3];
  v[0] = p[0] / w * s.halfWidth + s.centreX;
  v[1] = p[1] / w * s.minusHalfHeight + s.centreY;
  float z = p[2] / w;
  // Keeps the depth strictly inside 0 to 1. TransformToViewport does no such clamping.
  if (z < 0.0001f) z = 0.0001f;
  if (z > 0.9999f) z = 0.9999f;
  v[2] = z;
  v[3] = w;
}

void TransformToViewport(float* v) {
  float width = 0.0f, height = 0.0f;
  // Takes the size from the renderer, not from TransformSetViewport, and starts at 0, 0. In 800 by
  // 600 a point at 0.5, 0.5 after the division by w lands on x = 1.5 * 800 * 0.5 = 600 and y =
  // -150 + 300 = 150.
  if (g_TransformRendererHooks.viewportSize) g_TransformRendererHooks.viewportSize(&width, &height);
  float p[4];
  entity_camera_cpp::Project(v, p);
  const float w = p[3];
  v[0] = (p[0] / w + 1.0f) * width * 0.5f;
  v[1] = -0.5f * height * (p[1] / w) + 0.5f * height;
  v[2] = p[2] / w;
  v[3] = w;
}

void TransformPointsToViewport(c_VECTOR4* points, int32_t count) {
  float width = 0.0f, height = 0.0f;
  if (g_TransformRendererHooks.viewportSize) g_TransformRendererHooks.viewportSize(&width, &height);
  for (int32_t i = 0; i < count; ++i) {
    c_VECTOR4& v = points[i];
    // Copied because the results go back into the same point.
    const float in[3] = {v.x, v.y, v.z};
    float p[4];
    entity_camera_cpp::Project(in, p);
    const float w = p[3];
    v.x = (p[0] / w + 1.0f) * width * 0.5f;
    v.y = -0.5f * height * (p[1] / w) + 0.5f * height;
    v.z = p[2] / w;
    v.w = w;
  }
}

void MatrixRotationZ(c_MATRIX& m, float a) { entity_camera_cpp::BuildZ(m, entity_camera_cpp::Rad(a)); }
void MatrixRotationZX(c_MATRIX& m, float a, float b) {
  entity_camera_cpp::BuildZX(m, entity_camera_cpp::Rad(a), entity_camera_cpp::Rad(b));
}
void MatrixRotationZY(c_MATRIX& m, float a, float c) {
  entity_camera_cpp::BuildZY(m, entity_camera_cpp::Rad(a), entity_camera_cpp::Rad(c));
}
void MatrixRotationZXY(c_MATRIX& m, float a, float b, float c) {
  using namespace entity_camera_cpp;
  BuildZXY(m, Rad(a), Rad(b), Rad(c));
}
void MatrixRotation(c_MATRIX& m, float a, float b, float c) {
  // Picks the builder with the fewest products. A zero angle is an identity rotation, so leaving
  // it out does not change the result.
  if (b == 0.0f && c == 0.0f)
    MatrixRotationZ(m, a);
  else if (b == 0.0f)
    MatrixRotationZY(m, a, c);
  else if (c == 0.0f)
    MatrixRotationZX(m, a, b);
  else
    MatrixRotationZXY(m, a, b, c);
}

void MatrixRotationZ256(c_MATRIX& m, int32_t a) { entity_camera_cpp::BuildZ(m, entity_camera_cpp::Steps(a)); }
void MatrixRotationZX256(c_MATRIX& m, int32_t a, int32_t b) {
  entity_camera_cpp::BuildZX(m, entity_camera_cpp::Steps(a), entity_camera_cpp::Steps(b));
}
void MatrixRotationZY256(c_MATRIX& m, int32_t a, int32_t c) {
  entity_camera_cpp::BuildZY(m, entity_camera_cpp::Steps(a), entity_camera_cpp::Steps(c));
}
void MatrixRotationZXY256(c_MATRIX& m, int32_t a, int32_t b, int32_t c) {
  using namespace entity_camera_cpp;
  BuildZXY(m, Steps(a), Steps(b), Steps(c));
}
void MatrixRotation256(c_MATRIX& m, int32_t a, int32_t b, int32_t c) {
  // The test is on the raw angle, not the wrapped one: 256 takes the longer route but reads table
  // entry 0, a turn of zero.
  if (c == 0 && b == 0)
    MatrixRotationZ256(m, a);
  else if (c == 0)
    MatrixRotationZX256(m, a, b);
  else if (b == 0)
    MatrixRotationZY256(m, a, c);
  else
    MatrixRotationZXY256(m, a, b, c);
}

void TransformDirection3(const c_MATRIX& m, const c_VECTOR4& v, c_VECTOR4& out) {
  // Copied first so that out may be the same vector as v. The position row is ignored and w is set
  // to 1.
  const float x = v.x, y = v.y, z = v.z;
  out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
  out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
  out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
  out.w = 1.0f;
}

// Reads the view distance once, so a later change to g_ViewDistance does not reach a camera that
// already exists.
c_ENTITY_CAMERA::c_ENTITY_CAMERA() : m_farPlane(g_ViewDistance) { StoreKind(ENTITY_KIND_CAMERA); }

int32_t c_ENTITY_CAMERA::FilterPostEffect(int32_t mode) {
  // Only mode 8 depends on the hardware; without a device it is kept unchecked.
  if (mode != 8 || !D3DInterface::Exists()) return mode;
  D3DCAPS9 caps{};
  D3DInterface::GetCaps(&caps);
  // 0xFFFF0200 is Direct3D's code for pixel shader 2.0. Below that mode 8 becomes 0, and the
  // zeroed caps give the same result if GetCaps fills nothing in.
  return caps.PixelShaderVersion < 0xFFFF0200u ? 0 : mode;
}

void c_ENTITY_CAMERA::SetPostEffect(int32_t mode) { m_postEffect = FilterPostEffect(mode); }
void c_ENTITY_CAMERA::SetPostEffectOverride(int32_t mode) { m_postEffectOverride = FilterPostEffect(mode); }

void c_ENTITY_CAMERA::Setup(const c_VECTOR4& position, const c_VECTOR4& direction, const c_VECTOR4& up,
                            float aspect, float fieldOfView, float nearPlane, float farPlane, int32_t postEffect) {
  m_up = up;
  m_fieldOfView = fieldOfView;
  m_aspect = aspect;
  m_nearPlane = nearPlane;
  m_farPlane = farPlane;
  SetPostEffect(postEffect);
  SetPosition(position);
  SetDirection(direction);
}

c_VECTOR4& c_ENTITY_CAMERA::GetPosition(c_VECTOR4& out) {
  // The shake is added only on reading, so m_position stays where it was set and the camera
  // returns there when the shake ends.
  out = Vec4(m_position.x + m_shakeOffset.x, m_position.y + m_shakeOffset.y, m_position.z + m_shakeOffset.z,
             m_position.w + m_shakeOffset.w);
  return out;
}

c_VECTOR4& c_ENTITY_CAMERA::GetLookAtPoint(c_VECTOR4& out) {
  if (m_useTarget) {
    // The target gets the same offset as the eye, so a shake shifts the view without turning it.
    // In the other branch GetPosition has already added the offset.
    out = Vec4(m_target.x + m_shakeOffset.x, m_target.y + m_shakeOffset.y, m_target.z + m_shakeOffset.z,
               m_target.w + m_shakeOffset.w);
    return out;
  }
  GetPosition(out);
  out.x += m_direction.x, out.y += m_direction.y, out.z += m_direction.z, out.w += m_direction.w;
  return out;
}

void c_ENTITY_CAMERA::BuildViewAndProjection(c_MATRIX& view, c_MATRIX& projection, float aspect) {
  c_VECTOR4 eye, at;
  GetPosition(eye);
  GetLookAtPoint(at);
  view.SetLookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z, m_up.x, m_up.y, m_up.z);
  projection.SetPerspective(m_fieldOfView, aspect, m_nearPlane, m_farPlane);
}

void c_ENTITY_CAMERA::GetViewProjection(c_MATRIX& out, int32_t square) {
  c_MATRIX view, projection;
  BuildViewAndProjection(view, projection, square ? 1.0f : m_aspect);
  out = EntityMatrixProduct(view, projection);
}

void c_ENTITY_CAMERA::GetPickRay(c_RAY& out, float x, float y) {
  c_MATRIX view, projection;
  BuildViewAndProjection(view, projection, m_aspect);
  const float width = static_cast<float>(D3DInterface::Exists() ? D3DInterface::GetScreenWidth() : 0);
  const float height = static_cast<float>(D3DInterface::Exists() ? D3DInterface::GetScreenHeight() : 0);
  // Without a back buffer every point is taken as the screen centre.
  const float nx = width > 0.0f ? 2.0f * x / width - 1.0f : 0.0f;
  // Maps pixels to -1 .. 1 from the top down: at height 600, y = 150 gives -0.5. The minus sign in
  // the next step turns y upward again.
  const float ny = height > 0.0f ? 2.0f * y / height - 1.0f : 0.0f;
  // Dividing by the projection's scales undoes the field of view and aspect, giving a view-space
  // direction at depth -1, the side the camera looks towards.
  const c_VECTOR4 v = Vec4(nx / projection.m[0][0], ny * (-1.0f / projection.m[1][1]), -1.0f);
  // The inverse takes view space back to the world. Only its 3x3 part is used for the direction;
  // the ray's start comes from GetPosition, shake included.
  view.Invert();
  c_VECTOR4 direction;
  TransformDirection3(view, v, direction);
  direction.Normalize3(direction);
  c_VECTOR4 eye;
  GetPosition(eye);
  out.Set(eye, direction);
}

void c_ENTITY_CAMERA::StartShake(uint32_t duration, float ax, float ay, float az, int32_t value) {
  const uint32_t now = static_cast<uint32_t>(D3DInterface::GetTime());
  // A start time of 0 means that no shake is running.
  if (!m_shakeStart) {
    m_shakeStart = now;
    m_shakeDuration = duration;
    m_shakeAmplitude[0] = ax, m_shakeAmplitude[1] = ay, m_shakeAmplitude[2] = az;
    m_shakeValue = value;
    return;
  }
  // The running shake fades into the new one.
  const float k = m_shakeDuration ? 1.0f - static_cast<float>(now - m_shakeStart) / static_cast<float>(m_shakeDuration)
                                  : 0.0f;
  m_shakeStart = now;
  m_shakeDuration = duration;
  // Adds what is left of the old amplitude: an old 4 with 250 of 1000 elapsed has k = 0.75, so a
  // new 2 starts at 2 + 3 = 5.
  m_shakeAmplitude[0] = ax + m_shakeAmplitude[0] * k;
  m_shakeAmplitude[1] = ay + m_shakeAmplitude[1] * k;
  m_shakeAmplitude[2] = az + m_shakeAmplitude[2] * k;
}

void c_ENTITY_CAMERA::Update() {
  // Only reported, and the update goes on. The camera's position and look-at point are worked out
  // without the parent's transform.
  if (m_parent) ReportError("Camera has a parent !");
  if (m_shakeStart) {
    // Unsigned subtraction gives the right elapsed time even if the clock has wrapped past its
    // 32-bit end.
    const uint32_t elapsed = static_cast<uint32_t>(D3DInterface::GetTime()) - m_shakeStart;
    if (elapsed < m_shakeDuration) {
      // Fades in a straight line from 1 to 0. Each axis draws its own noise of about -1 to 1: a
      // draw of 32767 with amplitude 2 at half time gives an offset of about 1.
      const float f = 1.0f - static_cast<float>(elapsed) / static_cast<float>(m_shakeDuration);
      float* offset = &m_shakeOffset.x;
      for (int i = 0; i < 3; ++i)
        offset[i] = static_cast<float>(entity_camera_cpp::ShakeRandom() - 16383) * m_shakeAmplitude[i] * f / 16383.5f;
      return;
    }
  }
  // Reached when the shake has run out, and on each update without one. Clearing the offset puts
  // the view back exactly on the set position.
  m_shakeStart = 0;
  m_shakeDuration = 0;
  m_shakeAmplitude[0] = m_shakeAmplitude[1] = m_shakeAmplitude[2] = 0.0f;
  m_shakeValue = 0;
  m_shakeOffset = Vec4(0, 0, 0, 0);
}
