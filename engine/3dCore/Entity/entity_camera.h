// The transform state (an immediate-mode matrix facility the particle effects
// and the game's own drawing place sprites and meshes with, in map units and
// 256-step angles) and the camera entity.
#pragma once

#include <cstdint>

#include "engine/3dCore/Entity/entity.h"

class D3DAnimatedTexture;

// The engine's view distance (world units): a new camera's far plane.
extern float g_ViewDistance;

// The renderer's current view, projection and viewport size. The renderer
// installs them; without an entry identity and a 0 x 0 viewport are used.
struct TransformRendererHooks {
  const c_MATRIX* (*view)();
  const c_MATRIX* (*projection)();
  void (*viewportSize)(float* width, float* height);
};
extern TransformRendererHooks g_TransformRendererHooks;

constexpr int32_t TRANSFORM_STACK_SIZE = 8;

void TransformSetPosition(float x, float y, float z);
void TransformSetPositionLowered(float x, float y, float z);
float TransformGetX();
float TransformGetY();
float TransformGetZ();
void TransformSetRotation(int32_t a, int32_t b, int32_t c);
void TransformSetRotationZ(int32_t a);
int32_t TransformGetAngleA();
int32_t TransformGetAngleB();
int32_t TransformGetAngleC();
void TransformScale(float sx, float sy, float sz);
void TransformSet(const c_MATRIX& m);
c_MATRIX& TransformGetMatrix();
// The stack holds 8 matrices; a push beyond them or a pop at depth 0 is
// reported and changes nothing.
void TransformPush();
void TransformPop();
int32_t TransformGetDepth();
// current = current x top of the stack; reported and ignored at depth 0.
void TransformApplyParent();
// The position row of TransformApplyParent only, for a transform whose
// rotation is replaced next (TransformFaceCameraProjected).
void TransformApplyParentToPosition();
void TransformVector(float* v);
void TransformPointToHeightGrid(float* x, float* y);
// a = b x a.
void MatrixPreMultiply(c_MATRIX& a, const c_MATRIX& b);
void TransformRotateBillboard(float t1, float t2);
void TransformFaceCamera();
// TransformSetRotationZ(0), TransformFaceCamera() and
// TransformUpdateWorldViewProj() in one step. The turn times the
// view-projection is kept while neither changes, so a matrix holding only a
// position costs one row product; any other matrix takes the three steps.
void TransformFaceCameraProjected();
// The camera-facing projection of TransformFaceCameraProjected, read once for
// a run of sprites drawn while the camera and viewport stay: the turn times
// the view-projection, the view-projection and the viewport's size.
struct TransformFacingProjection {
  c_MATRIX turned, viewProjection;
  float width = 0, height = 0;
  bool valid = false;
};
void TransformGetFacingProjection(TransformFacingProjection* out);
// One facing sprite's points (x, y, z in; viewport x, y, z, w out) with the
// current transform moved to (x, y, z), its position row taken through the
// current matrix when applyParent: what TransformPush, TransformSetPosition,
// TransformApplyParentToPosition (when applyParent),
// TransformFaceCameraProjected, TransformPointsToViewport and TransformPop
// do, without copying the matrices. False (nothing done) when the moved
// matrix is not affine or the stack is full: the caller takes those steps.
bool TransformFacingPointsToViewport(const TransformFacingProjection& f, float x, float y, float z, bool applyParent,
                                     c_VECTOR4* points, int32_t count);
// rect: left, top, right, bottom. A rectangle of zero width is reported and
// leaves the previous viewport in place.
void TransformSetViewport(const int32_t* rect, int32_t heading, int32_t pitch, int32_t flag);
int32_t TransformGetViewHeading();
int32_t TransformGetViewPitch();
int32_t TransformGetViewportFlag();
// half width, minus half height, centre x, centre y.
void TransformGetViewport(float* values);
void TransformUpdateWorldViewProj();
const c_MATRIX& TransformGetWorldViewProj();
void TransformToScreen(float* v);
void TransformToViewport(float* v);
// TransformToViewport on each point's x, y, z (results in x, y, z, w).
void TransformPointsToViewport(c_VECTOR4* points, int32_t count);

void MatrixRotationZ(c_MATRIX& m, float a);
void MatrixRotationZX(c_MATRIX& m, float a, float b);
void MatrixRotationZY(c_MATRIX& m, float a, float c);
void MatrixRotationZXY(c_MATRIX& m, float a, float b, float c);
void MatrixRotation(c_MATRIX& m, float a, float b, float c);
void MatrixRotationZ256(c_MATRIX& m, int32_t a);
void MatrixRotationZX256(c_MATRIX& m, int32_t a, int32_t b);
void MatrixRotationZY256(c_MATRIX& m, int32_t a, int32_t c);
void MatrixRotationZXY256(c_MATRIX& m, int32_t a, int32_t b, int32_t c);
void MatrixRotation256(c_MATRIX& m, int32_t a, int32_t b, int32_t c);
// out = (x, y, z) x the 3x3 part of m, out.w = 1.
void TransformDirection3(const c_MATRIX& m, const c_VECTOR4& v, c_VECTOR4& out);

class c_ENTITY_CAMERA : public c_ENTITY {
 public:
  c_ENTITY_CAMERA();
  ~c_ENTITY_CAMERA() override = default;

  void Update() override;
  c_VECTOR4& GetPosition(c_VECTOR4& out) override;
  c_VECTOR4& GetDirection(c_VECTOR4& out) override { return out = m_direction; }

  void Setup(const c_VECTOR4& position, const c_VECTOR4& direction, const c_VECTOR4& up, float aspect,
             float fieldOfView, float nearPlane, float farPlane, int32_t postEffect);
  c_VECTOR4& GetUp(c_VECTOR4& out) const { return out = m_up; }
  void SetUp(float x, float y, float z, float w) { m_up = Vec4(x, y, z, w); }
  c_VECTOR4& GetTarget(c_VECTOR4& out) const { return out = m_target; }
  void SetTarget(float x, float y, float z, float w) { m_target = Vec4(x, y, z, w); }
  int32_t GetUseTarget() const { return m_useTarget; }
  void SetUseTarget(int32_t use) { m_useTarget = use; }
  float GetFieldOfView() const { return m_fieldOfView; }
  void SetFieldOfView(float degrees) { m_fieldOfView = degrees; }
  float GetNearPlane() const { return m_nearPlane; }
  float GetFarPlane() const { return m_farPlane; }
  float GetAspect() const { return m_aspect; }
  void SetFarPlane(float farPlane) { m_farPlane = farPlane; }
  void SetPostEffect(int32_t mode);
  void SetPostEffectOverride(int32_t mode);
  int32_t GetPostEffect() const { return m_postEffectOverride ? m_postEffectOverride : m_postEffect; }
  c_VECTOR4& GetLookAtPoint(c_VECTOR4& out);
  void GetViewProjection(c_MATRIX& out, int32_t square);
  void GetPickRay(c_RAY& out, float x, float y);
  void StartShake(uint32_t duration, float ax, float ay, float az, int32_t value);
  const c_VECTOR4& GetShakeOffset() const { return m_shakeOffset; }

  // Overlay and post-effect parameters: the renderer reads them, the game
  // writes them.
  c_VECTOR4 m_fadeColour{0, 0, 0, 1};
  float m_fadeAmount = 0.0f;
  c_VECTOR4 m_noiseColour{0, 0, 0, 0};
  c_VECTOR4 m_sepiaColour{1.0f, 0.75f, 0, 0};
  int32_t m_letterbox = 0;
  float m_letterboxSize = 0.0f;
  float m_sepiaStrength = 1.0f;
  float m_distortionStrength = 1.0f;
  c_VECTOR4 m_distortionColour{1, 1, 1, 0};
  float m_distortionMix = 0.0f;
  D3DAnimatedTexture* m_overlayTexture = nullptr;
  D3DAnimatedTexture* m_distortionTexture = nullptr;
  float m_distortionConstant = 0.5f;
  float m_layerAOpacity = 0.0f, m_layerBOpacity = 0.0f;
  float m_layerAScroll[2] = {0, 1};
  float m_layerARepeat[2] = {1, 1};
  float m_layerBScroll[2] = {1, 0};
  float m_layerBRepeat[2] = {1, 1};
  float m_noiseRepeat[2] = {10, 10};
  float m_distortionRepeat[2] = {3, 3};
  float m_distortionJitter[2] = {1, 1};
  c_VECTOR4 m_layerAColour{1, 1, 1, 1};
  c_VECTOR4 m_layerBColour{1, 1, 1, 1};
  float m_grainAmount = 0.0f;
  float m_focusAmount = 1.0f;

 private:
  void BuildViewAndProjection(c_MATRIX& view, c_MATRIX& projection, float aspect);
  static int32_t FilterPostEffect(int32_t mode);

  c_VECTOR4 m_up{0, 0, 1, 0};
  c_VECTOR4 m_target{0, 0, 0, 0};
  int32_t m_useTarget = 0;
  float m_fieldOfView = 45.0f;
  float m_nearPlane = 1.0f;
  float m_farPlane;
  float m_aspect = 1.0f;
  int32_t m_postEffect = 0;
  int32_t m_postEffectOverride = 0;
  uint32_t m_shakeStart = 0;
  uint32_t m_shakeDuration = 0;
  float m_shakeAmplitude[3] = {0, 0, 0};
  int32_t m_shakeValue = 0;
  c_VECTOR4 m_shakeOffset{0, 0, 0, 0};
};
