// The frame pass: shadow map, reflection views, main view, glow, post-effect
// and overlays; the main pass with its draw records, lights and water.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/error.h"

namespace render_frame_cpp {

// Draws one frame with Direct3D 9, one view after another. For a view, RenderFrame sets the camera
// matrices, copies them to g_ShaderScene, culls the lights and calls RenderScene, which turns
// visible entities into draw records, queues them on their materials and then draws the queues.
// The views share m_view, m_projection, m_viewProjection and the light arrays, so those steps must
// keep their order, and the main camera is put back after the reflections. The matrix helpers
// treat points as row vectors, with the translation in row 3.
c_VECTOR4 Normalised(const c_VECTOR4& v) {
  const float l = std::sqrt(Dot3(v, v));
  return l > 0.0f ? Vec4(v.x / l, v.y / l, v.z / l) : v;
}

// Rounding can push a component of a unit vector just past 1, for example to 1.0000001, and
// std::acos would then return NaN. Callers clamp first.
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

c_MATRIX Rotation(float angle, float x, float y, float z) {
  c_MATRIX m;
  m.SetAxisRotation(angle, x, y, z);
  return m;
}

c_MATRIX Translation(float x, float y, float z) {
  c_MATRIX m;
  MatrixSetTranslation(m, x, y, z);
  return m;
}

// Multiply takes the matrix that acts last as its first argument, so the swap here lets calls read
// from left to right.
c_MATRIX Mul(const c_MATRIX& a, const c_MATRIX& b) {
  c_MATRIX m;
  m.Multiply(b, a);  // a acts first
  return m;
}

}  // namespace render_frame_cpp

void MatrixSetTranslation(c_MATRIX& out, float x, float y, float z) {
  out.SetIdentity();
  out.m[3][0] = x;
  out.m[3][1] = y;
  out.m[3][2] = z;
}

// The camera axes form the columns, and row 3 holds the eye's negated distance along each axis, so
// the eye maps to the origin. up must not be parallel to the viewing direction: the cross product
// would be zero, Normalised would return it as it is, and the x and y columns would collapse.
void MatrixLookAtLH(c_MATRIX& out, const c_VECTOR4& eye, const c_VECTOR4& at, const c_VECTOR4& up) {
  using namespace render_frame_cpp;
  const c_VECTOR4 z = Normalised(Sub3(at, eye));
  const c_VECTOR4 x = Normalised(Cross3(up, z));
  const c_VECTOR4 y = Cross3(z, x);
  out.SetIdentity();
  out.m[0][0] = x.x; out.m[0][1] = y.x; out.m[0][2] = z.x;
  out.m[1][0] = x.y; out.m[1][1] = y.y; out.m[1][2] = z.y;
  out.m[2][0] = x.z; out.m[2][1] = y.z; out.m[2][2] = z.z;
  out.m[3][0] = -Dot3(x, eye);
  out.m[3][1] = -Dot3(y, eye);
  out.m[3][2] = -Dot3(z, eye);
}

// Maps x from l..r and y from b..t to -1..1, and z from zn..zf to 0..1. With l = 0 and r = 10 the
// scale is 0.2 and the offset -1, so x = 10 lands on 1. No pair of limits may be equal, as each
// difference is a divisor.
void MatrixOrthoOffCenterLH(c_MATRIX& out, float l, float r, float b, float t, float zn, float zf) {
  out.SetIdentity();
  out.m[0][0] = 2.0f / (r - l);
  out.m[1][1] = 2.0f / (t - b);
  out.m[2][2] = 1.0f / (zf - zn);
  out.m[3][0] = (l + r) / (l - r);
  out.m[3][1] = (t + b) / (b - t);
  out.m[3][2] = zn / (zn - zf);
}

// The window l..r, b..t is measured on the near plane and need not be centred on the view axis.
// m[2][3] = 1 copies z into w for the perspective divide; z = zn then gives depth 0 and z = zf
// gives 1. zn must be above 0 and differ from zf.
void MatrixPerspectiveOffCenterLH(c_MATRIX& out, float l, float r, float b, float t, float zn, float zf) {
  out.SetIdentity();
  out.m[0][0] = 2.0f * zn / (r - l);
  out.m[1][1] = 2.0f * zn / (t - b);
  out.m[2][0] = (l + r) / (l - r);
  out.m[2][1] = (t + b) / (b - t);
  out.m[2][2] = zf / (zf - zn);
  out.m[2][3] = 1.0f;
  out.m[3][2] = zn * zf / (zn - zf);
  out.m[3][3] = 0.0f;
}

// Prepares all that depends on the mirror alone, so it must run before ComputeCamera. The corners
// go round the quad in order, and that order decides which side the normal faces: p3 to p0 and p2
// to p3 are the two edges that span it.
void c_MIRROR_FRUSTUM::SetQuad(const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2, const c_VECTOR4& p3) {
  using namespace render_frame_cpp;
  p[0] = p0, p[1] = p1, p[2] = p2, p[3] = p3;
  edgeE = Normalised(Sub3(p0, p3));
  edgeF = Normalised(Sub3(p3, p2));
  normal = Normalised(Cross3(Sub3(p3, p0), edgeF));
  planePoint = p0;
  up = Vec4(0, 1, 0);
  // Builds the turn from world space into the quad's own frame out of two angles, one about y from
  // edgeF and one about x from edgeE. A quad whose edges already lie along x and y gives two zero
  // angles and the identity.
  orientation = Mul(Rotation(std::acos(Clamp1(edgeF.x)), 0, 1, 0), Rotation(std::acos(Clamp1(edgeE.y)), 1, 0, 0));
  // std::acos loses the sign of an angle. The dot product is the z component of the turned normal;
  // when it is negative the turn about y went the wrong way, and it is rebuilt with the opposite
  // sign.
  if (Dot3(normal, Vec4(orientation.m[0][2], orientation.m[1][2], orientation.m[2][2])) < 0.0f)
    orientation = Mul(Rotation(-std::acos(Clamp1(edgeF.x)), 0, 1, 0), Rotation(std::acos(Clamp1(edgeE.y)), 1, 0, 0));
  c_MATRIX rows;
  // Each corner becomes one row, so a single multiplication turns all four. The orientation has no
  // translation, so the w values don't affect the result here.
  for (int i = 0; i < 4; ++i) {
    rows.m[i][0] = p[i].x, rows.m[i][1] = p[i].y, rows.m[i][2] = p[i].z, rows.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  corners = Mul(rows, orientation);
  // With w = 1 in every row, the translation that ComputeCamera applies later moves all four
  // corners.
  for (auto& row : corners.m) row[3] = 1.0f;
  nearDistance = 0.0f;
  depth = g_RendererSettings.reflectionDepth;
  // Plane equation with the normal in xyz and w chosen so that p0 gives 0. Points on the side the
  // normal faces give positive values.
  plane = Vec4(normal.x, normal.y, normal.z, -Dot3(normal, p0));
  // Reflection about the plane (a, b, c, d) with a unit normal.
  const float a = plane.x, b = plane.y, c = plane.z, d = plane.w;
  // For a level mirror at z = 10 the plane is (0, 0, 1, -10), so m[2][2] is -1 and m[3][2] is 20:
  // a point at z = 30 lands at -30 + 20 = -10, as far below the mirror as it was above.
  reflection.SetIdentity();
  reflection.m[0][0] = 1 - 2 * a * a; reflection.m[0][1] = -2 * a * b;    reflection.m[0][2] = -2 * a * c;
  reflection.m[1][0] = -2 * b * a;    reflection.m[1][1] = 1 - 2 * b * b; reflection.m[1][2] = -2 * b * c;
  reflection.m[2][0] = -2 * c * a;    reflection.m[2][1] = -2 * c * b;    reflection.m[2][2] = 1 - 2 * c * c;
  reflection.m[3][0] = -2 * d * a;    reflection.m[3][1] = -2 * d * b;    reflection.m[3][2] = -2 * d * c;
}

// Places an eye at the camera's mirror image, looks from there back to the camera, and fits an
// off-centre projection to the quad. The near plane coincides with the mirror, so geometry between
// the mirrored eye and the mirror is clipped away. Needs SetQuad first and a camera on the side
// the normal faces. The result is 1 on every path.
int32_t c_MIRROR_FRUSTUM::ComputeCamera(const c_VECTOR4& camera, c_MATRIX* projection, c_MATRIX* view,
                                        float frustum[16]) {
  using namespace render_frame_cpp;
  // Distance from the camera to the mirror plane. The mirrored eye is equally far behind it, so
  // the same number serves as the near distance.
  const float d = Dot3(normal, Sub3(camera, p[0]));
  if (d <= 0.005f) LogWarning("Camera behind mirror !");
  nearDistance = d;
  // Row 3 of a translation is the point itself, so after the multiplication row 3 holds the
  // reflected camera position. The same device gives T, that position in the quad's frame.
  const c_MATRIX reflected = Mul(Translation(camera.x, camera.y, camera.z), reflection);
  const c_VECTOR4 R = Vec4(reflected.m[3][0], reflected.m[3][1], reflected.m[3][2]);
  const c_MATRIX turned = Mul(Translation(R.x, R.y, R.z), orientation);
  const c_VECTOR4 T = Vec4(turned.m[3][0], turned.m[3][1], turned.m[3][2]);
  MatrixLookAtLH(*view, R, camera, Vec4(0, 1, 0));
  // Corners relative to the mirrored eye, in the quad's frame. Their smallest and largest x and y
  // are the projection window at distance d.
  const c_MATRIX K = Mul(corners, Translation(-T.x, -T.y, -T.z));
  float x0 = K.m[0][0], x1 = K.m[0][0], y0 = K.m[0][1], y1 = K.m[0][1];
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, K.m[i][0]), x1 = std::max(x1, K.m[i][0]);
    y0 = std::min(y0, K.m[i][1]), y1 = std::max(y1, K.m[i][1]);
  }
  MatrixPerspectiveOffCenterLH(*projection, x0, x1, y0, y1, d, d + depth);
  // The first six floats are left, right, bottom, top, near and far, in the order the projection
  // takes them.
  const float block[16] = {x0, x1, y0, y1, d, d + depth, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(block, block + 16, frustum);
  return 1;
}

// Draws again until the pick differs from the current texture, so two frames in a row don't share
// one. The null test ends the loop when no texture is loaded; once one is current, the array must
// hold at least one other value.
void c_RENDERER::PickNoiseTexture() {
  int32_t r;
  do {
    r = rand() % RENDERER_NOISE_TEXTURES;
  } while (m_noiseTextures[r] == m_currentNoise && m_currentNoise);
  m_currentNoise = m_noiseTextures[r];
}

namespace render_frame_cpp {
// The receivers' light projection from the shadow box in the ranges.
void ShadowProjection(const float ranges[8], c_MATRIX* first, c_MATRIX* second, c_MATRIX* third) {
  // The first four floats are the box minimum and the last four its maximum, the layout in which
  // FillShaderScene writes shadowRanges.
  const c_AABB box{{ranges[0], ranges[1], ranges[2], ranges[3]}, {ranges[4], ranges[5], ranges[6], ranges[7]}};
  c_MATRIX view, projection;
  // Only the combined matrix is kept. The separate view and projection are dropped, and all three
  // outputs receive the same matrix.
  c_RENDERER::ComputeShadowMatrices(box, first, &view, &projection);
  *second = *first;
  *third = *first;
}
}  // namespace render_frame_cpp

// Takes a snapshot of the current view for the shaders. Nothing updates it by itself, so
// RenderFrame calls it again after each camera change; otherwise shaders would work with the
// previous view's matrices. Targets that don't exist are passed as null, and the shadow map size
// is then 0.
void c_RENDERER::FillShaderScene() {
  g_ShaderScene.computeShadowProjection = render_frame_cpp::ShadowProjection;
  g_ShaderScene.view = m_view;
  g_ShaderScene.viewProjection = m_viewProjection;
  g_ShaderScene.cameraPosition = m_cameraPosition;
  g_ShaderScene.waterView = m_reflectionPass;
  g_ShaderScene.shadowMap = m_shadowTarget ? m_shadowTarget->texture : nullptr;
  g_ShaderScene.shadowMapWidth = g_ShaderScene.shadowMapHeight = m_shadowTarget ? m_shadowTarget->width : 0;
  const float box[8] = {m_shadowBox.min.x, m_shadowBox.min.y, m_shadowBox.min.z, m_shadowBox.min.w,
                        m_shadowBox.max.x, m_shadowBox.max.y, m_shadowBox.max.z, m_shadowBox.max.w};
  std::copy(box, box + 8, g_ShaderScene.shadowRanges);
  g_ShaderScene.volumeNoise = m_volumeNoise;
  g_ShaderScene.terrainLightmap = m_lightmapTarget ? m_lightmapTarget->texture : nullptr;
  g_ShaderScene.requestTexture7 = m_reflectionTargets[0] ? m_reflectionTargets[0]->texture : nullptr;
  g_ShaderScene.blankTexture = m_blankFogMap ? m_blankFogMap->texture : nullptr;
  g_ShaderScene.hasCamera = m_camera != nullptr;
  g_ShaderScene.cameraFar = m_camera ? m_camera->GetFarPlane() : 0.0f;
  g_ShaderScene.hasTerrain = m_terrain != nullptr;
}

// Needs m_frameBegun, otherwise it reports an error and draws nothing. The noise texture is picked
// before the other early returns, so it changes even in a frame with nothing to draw.
void c_RENDERER::RenderFrame() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (!m_frameBegun) {
    ReportError(nullptr);
    return;
  }
  PickNoiseTexture();
  // Terrain alone is enough to draw a frame. Without it, a missing visible list counts the same as
  // an empty one.
  if (!m_terrain && (!m_visible || m_visible->empty())) return;
  if (!m_camera || !d) return;
  D3DStateManager::RestoreDefaultStates(0);
  d->SetViewport(&m_viewport);
  QueryViewport();
  // The shadow pass draws to targets of its own, so the viewport is saved here and put back after
  // it.
  D3DVIEWPORT9 saved{};
  d->GetViewport(&saved);
  m_passLog.push_back("shadow");
  RenderShadowBuffers();
  d->SetViewport(&saved);
  QueryViewport();
  const int32_t mode = m_camera->GetPostEffect();
  if (mode != 0) {
    // With a post-effect the scene goes to a texture, the preview target for mode 5 and the scene
    // target for the others, until RestoreRenderTargetAlt below. The reflection loop switches
    // targets meanwhile with the other pair of calls, which leaves this redirection to be undone
    // separately.
    D3DInterface::SetRenderTextureAlt(mode == 5 ? m_previewTarget : m_sceneTarget, 0, 0);
    if (mode == 5) d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    QueryViewport();
  }
  m_glow = 0;
  // Without reflections the water takes its own surface texture in place of
  // a reflection: no reflection view is drawn.
  if (m_waterHeightCount != 0 && g_RendererSettings.reflections) {
    m_reflectionPass = 1;
    for (int32_t i = 0; i < m_waterHeightCount; ++i) {
      m_glow = 0;
      // Overwrites the shared view, projection and camera position, so it must come before
      // FillShaderScene and CullLights, which read them. Index i also selects the target that
      // DrawWater later hands to the water of this height.
      SetupReflectionCamera(i);
      m_passLog.push_back("reflection " + std::to_string(i));
      D3DInterface::SetRenderTexture(m_reflectionTargets[i], 0, 0);
      FillShaderScene();
      if (m_atmosphere && g_RendererAtmosphereHooks.renderSky)
        g_RendererAtmosphereHooks.renderSky(m_atmosphere, m_view, m_projection, 1);
      CullLights();
      // The arguments mark an extra view and leave the water out, so a water surface isn't drawn
      // into its own reflection.
      RenderScene(1, 0);
      if (m_atmosphere && g_RendererAtmosphereHooks.renderSkySecondPass)
        g_RendererAtmosphereHooks.renderSkySecondPass(m_atmosphere, m_view, m_projection, 1);
      D3DInterface::RestoreRenderTarget();
    }
    m_reflectionPass = 0;
    m_glow = 0;
  }
  // SetupReflectionCamera has replaced these members, so the main camera is restored before
  // anything of the main view is set up.
  m_view = m_mainView;
  m_projection = m_mainProjection;
  m_viewProjection = m_mainViewProjection;
  m_camera->GetPosition(m_cameraPosition);
  m_cameraPosition.w = 1.0f;
  UpdateTransposed();
  if (mode == 0) {
    d->SetViewport(&m_viewport);
    QueryViewport();
  }
  c_MATRIX sky;
  // The sky has its own projection, 75 degrees with a far plane at 1024, independent of the
  // camera's. A target height of 0 falls back to an aspect of 1 and avoids the division.
  sky.SetPerspective(75.0f, m_targetHeight ? (float)m_targetWidth / (float)m_targetHeight : 1.0f, 1.0f, 1024.0f);
  m_passLog.push_back("main");
  FillShaderScene();
  // In low quality the sky waits until RenderScene has drawn the solids, so the depth test can
  // reject covered sky pixels. m_lateSky points at a local matrix and is therefore cleared right
  // after RenderScene.
  if (g_LowQualityRenderer)
    m_lateSky = &sky;
  else if (m_atmosphere && g_RendererAtmosphereHooks.renderSky)
    g_RendererAtmosphereHooks.renderSky(m_atmosphere, m_view, sky, 0);
  CullLights();
  // Keeps the main view's light count apart from m_visibleLightCount, which each CullLights call
  // resets.
  m_frameLightCount = m_visibleLightCount;
  RenderScene(0, 1);
  m_lateSky = nullptr;
  if (m_atmosphere && g_RendererAtmosphereHooks.renderSkySecondPass)
    g_RendererAtmosphereHooks.renderSkySecondPass(m_atmosphere, m_view, sky, 0);
  if (m_atmosphere && g_RendererAtmosphereHooks.drawPrecipitation)
    g_RendererAtmosphereHooks.drawPrecipitation(m_atmosphere);
  // m_glow is set by RenderScene when the main view contains a glowing object. The blur runs while
  // the scene target is still bound, so a post-effect works on the image with its glow.
  if (m_glow) {
    m_passLog.push_back("glow");
    if (mode == 0)
      PostGlow(-1, -1);
    else if (mode == 5)
      PostGlow(64, 64);
    else
      PostGlow(512, 512);
  }
  if (mode == 0) {
    d->SetViewport(&m_viewport);
    QueryViewport();
  } else {
    // The normal target must be back before ApplyPostEffect, which draws the finished scene
    // texture to it.
    D3DInterface::RestoreRenderTargetAlt();
    D3DStateManager::RestoreDefaultStates(0);
    d->SetViewport(&m_viewport);
    QueryViewport();
    m_passLog.push_back("post " + std::to_string(mode));
    ApplyPostEffect();
  }
  if (mode != 4 && mode != 5) {
    m_passLog.push_back("overlays");
    DrawScreenOverlays();
  }
  if (g_RendererSettings.borderMapView) {
    m_passLog.push_back("border map");
    DrawBorderMapView();
  }
  D3DStateManager::RestoreDefaultStates(0);
  d->SetViewport(&m_viewport);
  QueryViewport();
}

// Tests the lights against the current m_viewProjection, so it must run once per view, after the
// camera is set and before RenderScene. Slot j of m_d3dLights belongs to entry j of
// m_visibleLights; QueueRecord depends on that pairing. With dynamic lights off the count stays 0.
void c_RENDERER::CullLights() {
  m_visibleLightCount = 0;
  if (m_dynamicLightCount == 0 || !g_RendererSettings.dynamicLights) return;
  for (int32_t i = 0; i < m_dynamicLightCount; ++i) {
    c_ENTITY_LIGHT* l = m_dynamicLights[i];
    if (l->IsInFrustum(m_viewProjection)) {
      SetLightD3D(m_visibleLightCount, l);
      m_visibleLights[m_visibleLightCount++] = l;
    }
  }
}

// Any type other than spot becomes a point light. Clearing the structure first leaves the linear
// and quadratic attenuation at 0, so with the constant term at 1 the light keeps full strength up
// to its range.
void c_RENDERER::SetLightD3D(int32_t slot, c_ENTITY_LIGHT* l) {
  D3DLIGHT9& o = m_d3dLights[slot];
  o = D3DLIGHT9{};
  o.Type = l->GetLightType() == LIGHT_TYPE_SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
  const c_VECTOR4 &dc = l->GetDiffuse(), &sc = l->GetSpecular(), &ac = l->GetAmbient();
  o.Diffuse = D3DCOLORVALUE{dc.x, dc.y, dc.z, dc.w};
  o.Specular = D3DCOLORVALUE{sc.x, sc.y, sc.z, sc.w};
  o.Ambient = D3DCOLORVALUE{ac.x, ac.y, ac.z, ac.w};
  const c_VECTOR4 p = l->GetWorldPosition(), dir = l->GetWorldDirection();
  o.Position = D3DVECTOR{p.x, p.y, p.z};
  o.Direction = D3DVECTOR{dir.x, dir.y, dir.z};
  o.Range = l->GetRange();
  o.Falloff = l->GetFalloff();
  o.Attenuation0 = 1.0f;
  o.Theta = l->GetTheta();
  o.Phi = l->GetPhi();
}

// Treats the water as a level mirror 4.5 above the lowest z of its bounds: a minimum of 10 puts
// the plane at 14.5.
void c_RENDERER::SetupReflectionCamera(int32_t i) {
  c_VECTOR4 c;
  m_camera->GetPosition(c);
  const c_AABB& B = m_waterHeights[i].bounds;
  m_reflectionBounds = B;
  const float z = B.min.z + 4.5f;
  c_MIRROR_FRUSTUM mirror;
  // This corner order gives edges along +y and +x and a normal along +z, so the mirror faces
  // upwards and the camera has to be above it.
  mirror.SetQuad(Vec4(B.max.x, B.max.y, z), Vec4(B.min.x, B.max.y, z), Vec4(B.min.x, B.min.y, z),
                 Vec4(B.max.x, B.min.y, z));
  mirror.ComputeCamera(c, &m_projection, &m_view, m_reflectionFrustum);
  // The inverse view takes the origin of camera space back to the world, which yields the mirrored
  // eye as the camera position for this view.
  c_MATRIX inverse = m_view;
  inverse.Invert();
  inverse.TransformPoint(Vec4(0, 0, 0), m_cameraPosition);
  m_viewProjection.Multiply(m_projection, m_view);
  UpdateTransposed();
}

// Keeps at most three lights, lowest value first, with values and record.lights in step. From 1,
// 4, 6 a new 2 replaces the 6 and sorts to 1, 2, 4, while a 7 is dropped. A value equal to the
// third replaces it.
void c_RENDERER::InsertLightSorted(c_ENTITY_LIGHT* light, float values[3], c_DRAW_RECORD& record, float v) {
  if (record.lightCount < 3) {
    values[record.lightCount] = v;
    record.lights[record.lightCount++] = light;
  } else {
    if (v > values[2]) return;
    values[2] = v;
    record.lights[2] = light;
  }
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t k = 0; k + 1 < record.lightCount; ++k)
      if (values[k] > values[k + 1]) {
        std::swap(values[k], values[k + 1]);
        std::swap(record.lights[k], record.lights[k + 1]);
        swapped = true;
      }
  }
}

// Reads record.bounds, which must be filled beforehand. A negative influence means the light is
// skipped; of the rest, the three lowest values stay.
void c_RENDERER::GatherLights(c_DRAW_RECORD& record) {
  record.lightCount = 0;
  float values[3] = {};
  for (int32_t i = 0; i < m_visibleLightCount; ++i) {
    const float v = m_visibleLights[i]->GetInfluence(record.bounds);
    if (v >= 0.0f) InsertLightSorted(m_visibleLights[i], values, record, v);
  }
}

void c_RENDERER::QueueRecord(const c_DRAW_RECORD& record) {
  c_MATERIAL* material = record.mesh ? record.mesh->GetMaterial() : nullptr;
  if (!material) {
    ReportError(nullptr);
    return;
  }
  // The copy in m_records isn't what gets drawn. RenderScene uses it to see whether the view is
  // empty and to look for glowing objects; the drawing goes through the item queued on the
  // material.
  m_records.push_back(record);
  c_DRAW_ITEM item;
  item.worldBox = record.bounds;
  item.mesh = record.mesh;
  item.world = record.world;
  item.worldIT = record.normal;
  item.alpha = record.alpha;
  item.lightCount = record.lightCount;
  const uint32_t side = record.entity ? record.entity->GetSideColour() : 0;
  const float destruction = record.entity ? record.entity->GetDestructionFactor() : 0.0f;
  // The forced alpha bits keep an active black override distinct from none: colour 0 becomes
  // 0xFF000000, while 0 means no override.
  const uint32_t over =
      record.entity && record.entity->GetColourOverride() ? (record.entity->GetOverrideColour() | 0xFF000000u) : 0;
  if (side || destruction > 0.0f || over) {
    m_objectEffects.emplace_back();
    m_objectEffects.back().sideColor = side;
    m_objectEffects.back().destructionFactor = destruction;
    m_objectEffects.back().overrideColor = over;
    // The item holds a pointer into m_objectEffects, so its elements must stay at their addresses
    // while more are added and until the queue is drawn. RenderScene clears the container at the
    // start of the next view.
    item.effects = &m_objectEffects.back();
  }
  for (int32_t k = 0; k < record.lightCount; ++k) {
    const c_ENTITY_LIGHT* l = record.lights[k];
    // Finds the light's index among the visible lights and points the item at the D3D light in the
    // same slot.
    for (int32_t j = 0; j < m_visibleLightCount; ++j)
      if (m_visibleLights[j] == l) item.lights[k] = &m_d3dLights[j];
  }
  material->QueueDrawItem(item);
}

// Queues one record per visible mesh of the entity's model. Only the two mesh hooks are required;
// a missing optional hook skips its step. Visibility is tested before prepareDraw, so hidden
// objects cost no preparation.
void c_RENDERER::DrawObjectEntity(c_ENTITY* entity, int32_t drawWater) {
  const RendererModelHooks& h = g_RendererModelHooks;
  c_MODEL_INSTANCE* i = static_cast<c_ENTITY_OBJECT*>(entity)->GetModelInstance();
  if (!i || !h.getMeshCount || !h.getMesh) return;
  // The pass number is the reverse of drawWater: 0 for the main view and 1 for a reflection.
  const int32_t pass = drawWater == 0 ? 1 : 0;
  if (h.isVisible && !h.isVisible(i, m_viewProjection)) return;
  if (!entity->ShouldDraw(pass)) return;
  if (h.prepareDraw) h.prepareDraw(i, m_viewProjection);
  c_AABB b{};
  if (h.getBoundingBox) h.getBoundingBox(i, &b);
  if (!IsInReflectionRange(b)) return;
  const bool lights = !g_RendererSettings.noLights && (!m_reflectionPass || g_RendererSettings.lightsInReflections);
  const int32_t count = h.getMeshCount(i);
  // With perObjectLights the lights are gathered once for the whole object's box and shared by its
  // meshes. Otherwise each mesh gathers its own from its smaller box, which is finer but repeats
  // the search.
  c_DRAW_RECORD objectLights;
  if (lights && g_RendererSettings.perObjectLights && count > 0) {
    objectLights.bounds = b;
    GatherLights(objectLights);
  }
  for (int32_t k = 0; k < count; ++k) {
    if (h.isMeshVisible && !h.isMeshVisible(i, k)) continue;
    c_DRAW_RECORD r;
    r.Init();
    r.entity = entity;
    r.sortKey = 0;
    r.mesh = h.getMesh(i, k, &r.bounds, &r.world, &r.normal, &r.alpha);
    c_MATERIAL* material = r.mesh ? r.mesh->GetMaterial() : nullptr;
    if (!material) {
      ReportError(nullptr);
      continue;
    }
    if (lights && r.mesh->TakesObjectLights() && material->GetReceiveLight()) {
      if (g_RendererSettings.perObjectLights) {
        r.lightCount = objectLights.lightCount;
        std::copy(objectLights.lights, objectLights.lights + 3, r.lights);
      } else {
        GatherLights(r);
      }
    }
    QueueRecord(r);
  }
}

// Uses the same pass numbers as DrawObjectEntity. Without a frustum hook the entity counts as
// visible. Particles bypass the record list, so they alone don't make a view non-empty for
// RenderScene.
void c_RENDERER::DrawParticleEntity(c_ENTITY* entity, int32_t drawWater) {
  const int32_t pass = drawWater == 0 ? 1 : 0;
  if (g_RendererEffectHooks.particleInFrustum && !g_RendererEffectHooks.particleInFrustum(entity, m_viewProjection))
    return;
  if (entity->ShouldDraw(pass) && g_RendererEffectHooks.drawParticles) g_RendererEffectHooks.drawParticles(entity, pass);
}

// Queues the terrain marks. Their records carry no entity, so QueueRecord gives them no side
// colour, destruction or override. RenderScene refills the list just before this call.
void c_RENDERER::DrawExtraParts() {
  if (!m_marks || !g_RendererEffectHooks.markMesh) return;
  for (c_TERRAIN_MARK_MESH* mark : *m_marks) {
    c_DRAW_RECORD r;
    r.Init();
    r.mesh = g_RendererEffectHooks.markMesh(mark);
    if (!r.mesh || !r.mesh->GetMaterial()) {
      ReportError(nullptr);
      continue;
    }
    r.bounds = r.mesh->GetBoundingBox();
    r.alpha = 1.0f;
    if (r.mesh->TakesObjectLights() && r.mesh->GetMaterial()->GetReceiveLight()) GatherLights(r);
    QueueRecord(r);
  }
}

void c_RENDERER::RenderGlowSources() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9* old = nullptr;
  // GetRenderTarget adds a reference to the surface, which the Release at the end gives back.
  d->GetRenderTarget(0, &old);
  SetTarget(m_glowSource);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  if (m_terrain && g_RendererTerrainHooks.renderGlow) g_RendererTerrainHooks.renderGlow(m_terrain);
  if (c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get()) mm->RenderGlow();
  // Screen shader and blending are set again because the glow drawing may leave others behind;
  // then the earlier target returns, with a depth buffer to match.
  SetScreenShader(-1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  SetTargetSurface(old);
  if (old) old->Release();
}

// Returns the shader's index, adding it if it is new, or -1 with an error when the list is full.
// Callers must check for -1.
int32_t c_RENDERER::AddUniqueShader(c_SHADER** list, int32_t* count, c_SHADER* shader) {
  for (int32_t i = 0; i < *count; ++i)
    if (list[i] == shader) return i;
  if (*count >= RENDERER_MAX_WATER_SHADERS) {
    ReportError("Too many water shaders on screen ! [%d]", RENDERER_MAX_WATER_SHADERS);
    return -1;
  }
  list[*count] = shader;
  return (*count)++;
}

// Queues every water surface first and then draws once per distinct shader, in order of first
// appearance. Water whose shader no longer fits in the list is skipped.
void c_RENDERER::DrawWater(int32_t extraView) {
  m_extraView = extraView;
  c_SHADER* shaders[RENDERER_MAX_WATER_SHADERS] = {};
  int32_t count = 0;
  auto queue = [&](c_RENDER_WATER* w, int32_t height) {
    c_SHADER* s = w->GetWaterShader();
    if (!s) {
      ReportError(nullptr);
      return;
    }
    if (AddUniqueShader(shaders, &count, s) < 0) return;
    // A height of 0 or more indexes the reflection target and bounds of that water height. -1
    // marks water without a reflection, which uses its own bounds.
    if (height >= 0)
      w->Queue(g_RendererSettings.reflections ? m_reflectionTargets[height] : nullptr, m_waterHeights[height].bounds);
    else
      w->Queue(nullptr, w->GetBounds());
  };
  for (int32_t i = 0; i < m_waterCount; ++i) queue(m_water[i].water, m_water[i].height);
  for (c_RENDER_WATER* w : m_unreflectedWater) queue(w, -1);
  for (int32_t i = 0; i < count; ++i)
    if (g_RendererRenderWaterQueue) g_RendererRenderWaterQueue(shaders[i]);
}

// Draws one view with the camera and lights set beforehand. Entities, marks and terrain nodes are
// collected first, then solids are drawn with depth writes on, and blended parts after them with
// depth writes off. Queues and records from the previous view are emptied at the start, or its
// objects would appear again.
void c_RENDERER::RenderScene(int32_t extraView, int32_t drawWater) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
  m_extraView = extraView;
  if (mm) mm->TrimQueues();
  m_records.clear();
  m_objectEffects.clear();
  const int32_t mode = m_camera ? m_camera->GetPostEffect() : 0;
  if (m_visible)
    for (size_t i = 0; i < m_visible->size(); ++i) {
      c_ENTITY* e = (*m_visible)[i];
      if (!e->IsVisible()) continue;
      if (e->GetKind() == ENTITY_KIND_OBJECT)
        DrawObjectEntity(e, drawWater);
      else if (e->GetKind() == ENTITY_KIND_PARTICLE && g_RendererSettings.particles)
        DrawParticleEntity(e, drawWater);
    }
  if (m_marks && g_RendererEffectHooks.refillMarkList) g_RendererEffectHooks.refillMarkList(m_marks);
  const int32_t n = m_terrain && g_RendererTerrainHooks.collectVisibleNodes
                        ? g_RendererTerrainHooks.collectVisibleNodes(m_terrain)
                        : 0;
  // Only a main view drawn straight to the screen takes m_viewport. Reflections and post-effect
  // modes keep the viewport of their texture.
  if (mode == 0 && extraView == 0) {
    d->SetViewport(&m_viewport);
    QueryViewport();
  }
  DrawExtraParts();
  const c_MATRIX identity = [] {
    c_MATRIX m;
    m.SetIdentity();
    return m;
  }();
  d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&m_view));
  d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&m_projection));
  d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
  const RendererAtmosphereHooks& atm = g_RendererAtmosphereHooks;
  auto applyFog = [&] {
    if (m_atmosphere && atm.applyFog) atm.applyFog(m_atmosphere);
  };
  auto disableFog = [&] {
    if (m_atmosphere && atm.disableFog) atm.disableFog(m_atmosphere);
  };
  auto flush = [] {
    if (g_RendererEffectHooks.flushParticles) g_RendererEffectHooks.flushParticles();
  };
  // A sky put after the solids: behind them by its depth, before anything
  // blended over it.
  auto lateSky = [&] {
    if (!m_lateSky || !m_atmosphere || !atm.renderSky) return;
    disableFog();
    g_RendererSkyBehindScene = 1;
    atm.renderSky(m_atmosphere, m_view, *m_lateSky, 0);
    g_RendererSkyBehindScene = 0;
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&m_view));
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&m_projection));
    d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
    applyFog();
  };
  // With no records and no terrain nodes the solid passes are left out, but sky, water and
  // particles can still be in view. Depth is cleared anyway, so nothing from an earlier view hides
  // them.
  if (m_records.empty() && n == 0) {
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    lateSky();
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    if (drawWater) {
      applyFog();
      DrawWater(0);
    }
    disableFog();
    flush();
    return;
  }
  // One solid object with a non-zero user value is enough to turn glow on, so the search stops
  // there. Reflection views don't search.
  if (extraView == 0)
    for (const c_DRAW_RECORD& r : m_records) {
      c_MATERIAL* m = r.mesh->GetMaterial();
      if (m->shader && m->shader->IsSolid() && r.entity && r.entity->GetUserValue() != 0) {
        m_glow = 1;
        break;
      }
    }
  if (m_glow) {
    RenderGlowSources();
    // Changing the render target in Direct3D 9 resets the viewport to the whole surface, so
    // RenderGlowSources has undone the earlier setting.
    if (mode == 0 && extraView == 0) {
      d->SetViewport(&m_viewport);
      QueryViewport();
    }
  }
  d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  applyFog();
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  if (m_terrain && g_RendererTerrainHooks.render) g_RendererTerrainHooks.render(m_terrain);
  if (mm) mm->RenderPass(1);
  lateSky();
  SetScreenShader(-1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Blended surfaces are tested against the solids' depth but don't write their own, so they can't
  // cut holes into what is blended after them.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  if (extraView == 0) {
    if (g_RendererEffectHooks.drawLines3D) g_RendererEffectHooks.drawLines3D();
    if (g_RendererEffectHooks.renderTrails) g_RendererEffectHooks.renderTrails();
  }
  disableFog();
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  applyFog();
  if (drawWater) DrawWater(0);
  if (m_terrain && g_RendererTerrainHooks.renderGrass) g_RendererTerrainHooks.renderGrass(m_terrain);
  if (mm) mm->RenderPass(0);
  SetScreenShader(-1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  disableFog();
  // Light volumes come late, over solids, water and blended materials, with fog off. The hooks
  // expect begin, one add per visible light entity, then end.
  if (m_visible && !m_visible->empty() && g_RendererEffectHooks.lightVolumesBegin) {
    g_RendererEffectHooks.lightVolumesBegin();
    for (c_ENTITY* e : *m_visible)
      if (e->IsVisible() && e->GetKind() == ENTITY_KIND_LIGHT && g_RendererEffectHooks.lightVolumesAdd)
        g_RendererEffectHooks.lightVolumesAdd(static_cast<c_ENTITY_LIGHT*>(e));
    if (g_RendererEffectHooks.lightVolumesEnd) g_RendererEffectHooks.lightVolumesEnd();
  }
  // Particles handed over during the entity loop are flushed last, over the finished view.
  flush();
}

// Returns 0 and leaves the current target bound when the texture or its surface is missing.
// GetSurfaceLevel adds a reference; it can be released straight after binding because the device
// holds its own.
int32_t c_RENDERER::SetTarget(D3DTexture* texture) {
  IDirect3DSurface9* s = nullptr;
  if (!texture || !texture->texture || FAILED(texture->texture->GetSurfaceLevel(0, &s))) {
    ReportError("Cannot setup rendertarget !");
    return 0;
  }
  SetTargetSurface(s);
  s->Release();
  return 1;
}

// Binds the surface together with a depth buffer chosen for it. The viewport is read back at the
// end because SetRenderTarget resets it to the full size of the new surface.
void c_RENDERER::SetTargetSurface(IDirect3DSurface9* s) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  SetDepthBufferFor(s);
  if (!s || FAILED(d->SetRenderTarget(0, s))) ReportError("Cannot setup rendertarget !");
  QueryViewport();
}
