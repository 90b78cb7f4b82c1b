/*
 * Draws a level's sky as a dome around the eye, and keeps a small cube map of the same sky for
 * other renderers and for the simple draw path. Update moves the clouds with the wind and decides
 * when the cube map is stale; Render draws the visible or reflected sky. Both gather level values
 * through SkyReadInputs and end in DrawPasses, which relies on the matrices PrepareMatrices stored
 * just before. Cube faces may be spread over several updates, so their inputs come from a snapshot
 * in captured, not from live values.
 */
#include "engine/3dCore/Atmosphere/skybox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"

// Shared with the console. InitEffect reads shader11 when it picks techniques, so changing that
// one affects skies created afterwards, while Render and Update read their switches on each call.
c_SKY_SETTINGS g_SkySettings;

// InitEffect looks these up by index and stores the handles in m_inputs at the same index, so the
// order must match the SKY_IN_ constants. Swapping two names would send values to the wrong shader
// inputs with no error.
const char* const g_SkyInputNames[SKY_IN_COUNT] = {
    "IN_ObjectMatrix",   "IN_CameraProjectionMatrix", "IN_SkyboxTextureFrom", "IN_SkyboxTextureTo",
    "IN_MorphFactor",    "IN_WorldAmbient",           "IN_WorldDiffuse",      "IN_WorldFogColor",
    "IN_WorldSunDirection", "IN_TimeFactor",          "IN_SunTexture",        "IN_MoonTexture",
    "IN_SunTextureA",    "IN_MoonTextureA",           "IN_WindDirection",     "IN_CloudsCover",
    "IN_CloudsDensity",  "IN_FogHazePower",           "IN_FogHazeFactor",     "IN_CloudsMorphFactor",
    "IN_CloudsAmbient",  "IN_CloudsDiffuse",          "IN_CloudsPhasePower",  "IN_FogMorphPower",
    "IN_BoxScale",       "IN_StarsTexture",           "IN_StarsFactor"};

namespace skybox_cpp {

constexpr double kPi = 3.14159265358979323846;

// eDeg is measured down from straight up (+z) and aDeg around the z axis. Texture coordinates come
// from the direction alone, so the radius does not matter to them: with su = sv = 1, eDeg 90 and
// aDeg 0 point along +x, giving u = 0.25 + 0.5 = 0.75 and v = 0.5.
SkyDomeVertex DomeVertex(float r, float eDeg, float aDeg, float su, float sv) {
  // A ring's last vertex is its first, bit for bit: the triangles joining
  // one ring to the next are then exactly degenerate. Slivers a rounding
  // wide there light pixels along the seam.
  if (aDeg >= 360.0f) aDeg -= 360.0f;
  const double e = eDeg * kPi / 180.0, a = aDeg * kPi / 180.0;
  SkyDomeVertex v{};
  v.x = static_cast<float>(r * std::sin(e) * std::cos(a));
  v.y = static_cast<float>(r * std::sin(e) * std::sin(a));
  v.z = static_cast<float>(r * std::cos(e));
  const double len = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
  // A zero radius gives a zero direction here instead of a division by zero; u and v then both
  // come out as 0.5. The clamp below keeps rounding from pushing asin out of its domain.
  const double dx = len > 0 ? v.x / len : 0, dy = len > 0 ? v.y / len : 0, dz = len > 0 ? v.z / len : 0;
  v.u = static_cast<float>(std::atan2(dx, dz) / (2 * kPi) * su + 0.5);
  v.v = static_cast<float>(std::asin(std::clamp(dy, -1.0, 1.0)) / kPi * sv + 0.5);
  return v;
}

// a x b in the row-vector convention (v * a * b).
c_MATRIX Mul(const c_MATRIX& a, const c_MATRIX& b) {
  // In this convention Mul(view, projection) applies the view first, so swapping the arguments
  // gives a different transform.
  c_MATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

c_VECTOR4 Zero() { return Vec4(0, 0, 0, 0); }

D3DXVECTOR4 Dx(const c_VECTOR4& v) { return D3DXVECTOR4{v.x, v.y, v.z, v.w}; }

// Gives null both for an unset texture slot and for a texture with no current frame, so callers
// can pass the result straight to the effect.
IDirect3DBaseTexture9* Frame(const D3DAnimatedTexture* t) {
  D3DTexture* f = t ? t->GetCurrentFrame() : nullptr;
  return f ? f->texture : nullptr;
}

// Null when there is no level, or when its atmosphere is absent or of another type, which the
// dynamic_cast turns into null.
c_ATMOSPHERE* CurrentAtmosphere() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr;
}

// Compares x, y and z one by one and ignores w, so a change in alpha alone never counts. A
// difference equal to the tolerance is not a change.
bool Differs(const c_VECTOR4& a, const c_VECTOR4& b, float tolerance) {
  return std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance || std::fabs(a.z - b.z) > tolerance;
}

// Cube faces by number 1..6: Direct3D face, look-at target and up vector.
struct CubeFace {
  D3DCUBEMAP_FACES face;
  float target[3], up[3];
};
// Entry n - 1 belongs to face number n, the order in which RenderCubeFaces draws them. The two
// vertical views look 0.0001 off the axis because their up vector is also along y; with both
// exactly parallel, a look-at matrix has no defined sideways axis.
const CubeFace kFaces[6] = {
    {D3DCUBEMAP_FACE_POSITIVE_Z, {0, 0, -1}, {0, -1, 0}},      {D3DCUBEMAP_FACE_POSITIVE_X, {-1, 0, 0}, {0, -1, 0}},
    {D3DCUBEMAP_FACE_POSITIVE_Y, {0, -1, 0.0001f}, {0, 1, 0}}, {D3DCUBEMAP_FACE_NEGATIVE_X, {1, 0, 0}, {0, -1, 0}},
    {D3DCUBEMAP_FACE_NEGATIVE_Y, {0, 1, 0.0001f}, {0, 1, 0}},  {D3DCUBEMAP_FACE_NEGATIVE_Z, {0, 0, 1}, {0, -1, 0}},
};

}  // namespace skybox_cpp

using namespace skybox_cpp;

// Clamps each channel to 0..1 and passes it through a packed ARGB value, so the result holds only
// steps that a packed colour can store. Values above 1 are cut to 1 before packing, not wrapped.
c_VECTOR4 SkyQuantiseColour(const c_VECTOR4& colour) {
  c_VECTOR4 c = colour;
  c.x = std::clamp(c.x, 0.0f, 1.0f), c.y = std::clamp(c.y, 0.0f, 1.0f);
  c.z = std::clamp(c.z, 0.0f, 1.0f), c.w = std::clamp(c.w, 0.0f, 1.0f);
  c_VECTOR4 out;
  out.SetARGB(c.GetARGB());
  return out;
}

// Fills one vertex list with two parts: a triangle strip of out->count vertices for the dome, then
// six vertices for a flat square at the horizon. b is the step around and c the step down, in
// degrees. DrawPasses depends on this layout, since it starts the square at vertex count.
void SkyBuildDomeVertices(float r, float b, float c, float su, float sv, SkyDome* out) {
  *out = SkyDome{};
  // Whole-degree advances, at least one so that zero or tiny steps from the console end.
  const int32_t stepA = std::max<int32_t>(1, std::isfinite(b) && std::fabs(b) < 360.0f ? (int32_t)b : 360);
  const int32_t stepE = std::max<int32_t>(1, std::isfinite(c) && std::fabs(c) < 90.0f ? (int32_t)c : 90);
  std::vector<SkyDomeVertex>& v = out->vertices;
  // Each cell adds four strip vertices, alternating the upper and lower ring. The loops advance by
  // whole degrees while the cells use the exact b and c. With b = c = 10 there are 9 rings of 36
  // cells, so 9 x 36 x 4 = 1296 vertices.
  for (int32_t e = 0; (float)e <= 90.0f - c; e += stepE)
    for (int32_t a = 0; (float)a <= 360.0f - b; a += stepA) {
      const float ef = (float)e, af = (float)a;
      v.push_back(DomeVertex(r, ef, af, su, sv));
      v.push_back(DomeVertex(r, ef + c, af, su, sv));
      v.push_back(DomeVertex(r, ef, af + b, su, sv));
      v.push_back(DomeVertex(r, ef + c, af + b, su, sv));
    }
  out->filled = (int32_t)v.size();
  // The strip's length is 360 / b x 90 / c x 4 as long as that holds every filled vertex.
  const double formula = 360.0 / b * 90.0 / c * 4.0;
  int32_t count = out->filled;
  // A zero step makes the formula infinite and a very small one makes it huge; the finite test and
  // the 65536 margin keep both from setting the buffer size. count is therefore never below
  // filled, and the resize below can only pad, not cut.
  if (std::isfinite(formula) && formula >= out->filled && formula <= out->filled + 65536.0) count = (int32_t)formula;
  out->count = count;
  // The strip's unfilled rest repeats its last vertex: every triangle of it
  // is degenerate. Left at the origin, the first two would join the last
  // ring to the eye and show as a streak across the sky.
  const SkyDomeVertex last = v.empty() ? SkyDomeVertex{} : v.back();
  v.resize((size_t)count, last);
  // The square reaches 1.5 r from the centre on each side, beyond the dome's rim at r, and lies in
  // the plane z = 0.
  const float h = 1.5f * r;
  const float base[6][2] = {{-h, h}, {h, h}, {h, -h}, {-h, h}, {h, -h}, {-h, -h}};
  for (const auto& p : base) v.push_back(SkyDomeVertex{p[0], p[1], 0, 0, 0});
}

// Starts from a default SkyInputs, so each field has a defined value even without a level. The
// four frame values are set in every case; the rest need a level whose atmosphere is a
// c_ATMOSPHERE.
void SkyReadInputs(float morphFactor, SkyInputs* in) {
  *in = SkyInputs{};
  in->morphFactor = morphFactor;
  in->hazePower = g_SkyFrameValues[0];
  in->hazeFactor = g_SkyFrameValues[1];
  in->fogMorphPower = g_SkyFrameValues[2];
  in->phasePower = g_SkyFrameValues[3];
  c_LEVEL_MANAGER* manager = LevelManagerGet();
  c_LEVEL* level = manager ? manager->m_level : nullptr;
  c_ATMOSPHERE* atmosphere = level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr;
  if (!atmosphere) return;
  in->cloudCover = manager->m_skyValue1;
  in->cloudDensity = manager->m_skyValue2;
  in->cloudAmbient = manager->m_skyVector1;
  in->cloudDiffuse = manager->m_skyVector2;
  in->sunAmbient = atmosphere->GetSunAmbient();
  in->sunDiffuse = atmosphere->GetSunDiffuse();
  level->GetSunDirection(in->sunDirection);
  in->precipitation = atmosphere->GetPrecipitationAmount();
  // A suppressed atmosphere leaves fog and wind at their defaults, while the sun, cloud and
  // precipitation values above still come through.
  if (!atmosphere->suppressed) {
    in->fogColour = atmosphere->fogColour;
    in->windDirection = atmosphere->windDirection;
    in->windStrength = atmosphere->windStrength;
  }
}

c_SHADER_SKYBOX::c_SHADER_SKYBOX(const char* name) {
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
  m_skyTexture = new D3DAnimatedCubemap(path, 0, 1, D3DFMT_UNKNOWN, 0);
  InitEffect();
}

c_SHADER_SKYBOX::c_SHADER_SKYBOX(const char* const* names, int32_t count) {
  // A negative count is treated as an empty list.
  m_skyTexture = new D3DAnimatedCubemap(names, std::max(count, 0), 0, 1, D3DFMT_UNKNOWN, 0);
  InitEffect();
}

c_SHADER_SKYBOX::~c_SHADER_SKYBOX() {
  delete m_skyTexture;
  if (m_effect) m_effect->Release();
  delete m_cubemap;
  if (m_domeBuffer) m_domeBuffer->Release();
  delete m_sun;
  delete m_moon;
  delete m_sunA;
  delete m_moonA;
  delete m_stars;
}

// Shared tail of both constructors. Without a device it still sets the state and computes the
// dome's counts, but leaves the effect, the vertex buffer and the cube map uncreated; the draw
// methods test for that.
void c_SHADER_SKYBOX::InitEffect() {
  morphFrom = morphTo = 0;
  morphFactor = 0;
  lastUpdateTime = 0;
  domeVertexCount = 0;
  cubeWanted = 1;
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  char path[512] = {};
  EngineSettings::MakePath("sky.efx", nullptr, EngineSettings::PATH_EFX, path);
  m_effect = d ? EffectLoadFile(path) : nullptr;
  if (m_effect) {
    const D3DCAPS9 caps = D3DInterface::CapsIfAny();
    // These constants are Direct3D's encoding of vertex and pixel shader version 2.0. Hardware
    // below either one, or shader11 set to 1, gets the _11 techniques for the main sky.
    const bool low = caps.VertexShaderVersion < 0xFFFE0200u || caps.PixelShaderVersion < 0xFFFF0200u ||
                     g_SkySettings.shader11 == 1;
    ID3DXEffect* e = m_effect;
    m_techniques[TECH_MAIN] = e->GetTechniqueByName(low ? "RenderMain_11" : "RenderMain");
    m_techniques[TECH_MAIN_RESTORE] = e->GetTechniqueByName(low ? "RenderMain_Restore_11" : "RenderMain_Restore");
    // The cube techniques are the _11 ones on all hardware, whatever low says.
    m_techniques[TECH_CUBE] = e->GetTechniqueByName("RenderMain_11");
    m_techniques[TECH_CUBE_RESTORE] = e->GetTechniqueByName("RenderMain_Restore_11");
    m_techniques[TECH_SIMPLE] = e->GetTechniqueByName("RenderDebug");
    m_techniques[TECH_SIMPLE_RESTORE] = e->GetTechniqueByName("RenderDebug_Restore");
    // Left null on low hardware, where RenderFull falls back to TECH_MAIN.
    m_techniques[TECH_BEHIND] = low ? nullptr : e->GetTechniqueByName("RenderBehind");
    if (!m_techniques[TECH_MAIN] || !m_techniques[TECH_CUBE] || !m_techniques[TECH_SIMPLE])
      ReportError("Sky effect lacks a technique !");
    for (int32_t i = 0; i < SKY_IN_COUNT; ++i) {
      m_inputs[i] = e->GetParameterByName(nullptr, g_SkyInputNames[i]);
      if (!m_inputs[i]) ReportError("FXShadcer: Requied parameter not found [%s] !", g_SkyInputNames[i]);
    }
  }
  BuildDome(g_SkyCubemapValues[0], g_SkyCubemapValues[1], g_SkyCubemapValues[2], 1, 1);
  if (d) {
    D3DCubemap* cube = D3DInterface::CreateCubemap(128, 0, 0, D3DFMT_R5G6B5, 1);
    if (cube) m_cubemap = new D3DAnimatedCubemap(cube);
  }
  // dirty and cubeWanted are both set, so the first Update draws the cube map even if nobody has
  // asked for it yet.
  dirty = 1;
  m_last = LastInputs{};
  char stars[512] = {};
  EngineSettings::MakePath("skyboxes/stars/stars.dds", nullptr, EngineSettings::PATH_TEXTURES, stars);
  m_stars = new D3DAnimatedTexture(stars, 0, 0, D3DFMT_UNKNOWN, 0, 0);
  CaptureState();
  // -1 asks for all six faces in one update when cubeSpread is on; 0 means no round is running,
  // and 1 to 6 is the number of faces still to draw.
  pendingFaces = -1;
  renderAgain = 0;
}

// Replaces any earlier dome. The counts are stored before the device is checked, so they can be
// set while m_domeBuffer is null; drawing code has to test the buffer and not the counts.
void c_SHADER_SKYBOX::BuildDome(float r, float b, float c, float su, float sv) {
  SkyDome dome;
  SkyBuildDomeVertices(r, b, c, su, sv, &dome);
  domeVertexCount = dome.count;
  domeFilled = dome.filled;
  if (m_domeBuffer) m_domeBuffer->Release();
  m_domeBuffer = nullptr;
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d) return;
  const UINT bytes = (UINT)(dome.vertices.size() * sizeof(SkyDomeVertex));
  // A managed buffer is restored by Direct3D after a device reset, which is why OnResetDevice does
  // not build the dome again.
  if (FAILED(d->CreateVertexBuffer(bytes, 0, SKY_DOME_FVF, D3DPOOL_MANAGED, &m_domeBuffer, nullptr)) ||
      !m_domeBuffer) {
    ReportError("Cannot create the sky dome !");
    m_domeBuffer = nullptr;
    return;
  }
  void* data = nullptr;
  if (FAILED(m_domeBuffer->Lock(0, 0, &data, 0)) || !data) {
    ReportError("Cannot fill the sky dome !");
    m_domeBuffer->Release();
    m_domeBuffer = nullptr;
    return;
  }
  std::memcpy(data, dome.vertices.data(), bytes);
  m_domeBuffer->Unlock();
}

// The slot owns its texture: the old one is deleted first, and a null or empty name simply leaves
// the slot null. Either way the sun or moon in the cube map is out of date, so a complete redraw
// is requested.
void c_SHADER_SKYBOX::SetTexture(D3DAnimatedTexture** slot, const char* name) {
  delete *slot;
  *slot = nullptr;
  if (name && *name) {
    char path[512] = {};
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
    *slot = new D3DAnimatedTexture(path, 0, 1, D3DFMT_UNKNOWN, 0, 0);
  }
  dirty = 1;
  pendingFaces = -1;
}

// Does not mark the cube map dirty. NeedsCubeUpdate notices the morph itself once the factor has
// moved by more than 0.125.
void c_SHADER_SKYBOX::SetMorph(int32_t from, int32_t to, float factor) {
  morphFrom = from, morphTo = to, morphFactor = factor;
}

// The index is widened to 64 bits before its sign is dropped, because the absolute value of the
// lowest 32-bit integer does not fit in 32 bits. An empty sky texture gives null, which also
// avoids a modulo by zero.
IDirect3DBaseTexture9* c_SHADER_SKYBOX::SkyFrame(int32_t index) const {
  const int32_t n = m_skyTexture ? m_skyTexture->GetFrameCount() : 0;
  if (n <= 0) return nullptr;
  // |index| modulo the frame count (index -1 of three frames is frame 1).
  const int64_t i = std::llabs((int64_t)index) % n;
  D3DCubemap* c = m_skyTexture->GetFrame((int32_t)i);
  return c ? c->texture : nullptr;
}

// Asking for the cube map is what keeps it updated: Update clears cubeWanted at its end, so a user
// must call this again between updates for later sky changes to be drawn.
D3DAnimatedCubemap* c_SHADER_SKYBOX::GetCubemap() {
  cubeWanted = 1;
  return m_cubemap;
}

// A D3DX effect must be told of the loss before the device is reset, and of the reset afterwards
// in OnResetDevice. Any half-finished round of faces is dropped in favour of a full one.
void c_SHADER_SKYBOX::OnLostDevice() {
  dirty = 1;
  pendingFaces = -1;
  if (m_effect) m_effect->OnLostDevice();
  LogWarning("c_SHADER_SKYBOX=>m_Effect->OnLostDevice();");
}

int32_t c_SHADER_SKYBOX::OnResetDevice() {
  if (m_effect) m_effect->OnResetDevice();
  LogWarning("c_SHADER_SKYBOX=>m_Effect->OnResetDevice();");
  dirty = 1;
  // Set here so that the next Update redraws the cube map without waiting for a GetCubemap call.
  cubeWanted = 1;
  pendingFaces = -1;
  return 1;
}

// Stores the view and projection and builds an object matrix that scales the dome and moves it to
// the eye. It must run before DrawPasses, since the sun billboard reads viewMatrix. Mode 0 is the
// main view or a cube face; other modes are reflections.
void c_SHADER_SKYBOX::PrepareMatrices(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode,
                                      int32_t cubeFace) {
  float s = 1.0f;
  c_VECTOR4 position = Zero();
  viewMatrix = view;
  projectionMatrix = projection;
  if (mode == 0 && cubeFace) {
    // Cube views look out from the origin, so the position stays zero. The scale of 256 suits the
    // far plane of 1024 set in RenderCubeFaces.
    s = 256.0f;
  } else if (mode == 0) {
    c_LEVEL* level = LevelGetCurrent();
    c_ENTITY_CAMERA* camera = level ? level->GetCamera() : nullptr;
    // A quarter of the far plane keeps the scaled dome well inside the view: a far plane of 4000
    // gives a scale of 1000. Without a camera the scale used for cube faces serves instead.
    s = camera ? camera->GetFarPlane() * 0.25f : 256.0f;
    // Centred on the view's eye: seen from anywhere else the dome's rim
    // grazes the line of sight and smears the stars into streaks.
    c_MATRIX inverse = view;
    // The inverse of a view matrix is the camera's placement in the world, and with row vectors
    // its fourth row is the eye's position.
    inverse.Invert();
    position = Vec4(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], 0);
  } else {
    if (cubeFace) ReportError("Sky reflection asked for a cube face !");
    // The renderer hands the reflection camera's own projection: the dome
    // keeps it and stays centred on the mirrored eye.
    c_MATRIX inverse = view;
    inverse.Invert();
    position = Vec4(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], 0);
    s = 3500.0f;
  }
  objectMatrix.SetIdentity();
  objectMatrix.m[0][0] = objectMatrix.m[1][1] = objectMatrix.m[2][2] = s;
  objectMatrix.m[3][0] = position.x, objectMatrix.m[3][1] = position.y, objectMatrix.m[3][2] = position.z;
}

// Gives the sun's direction as a point on a sphere of radius 1 in the dome's own space, before the
// object matrix scales it. A zero or non-finite direction gives the origin.
c_VECTOR4 c_SHADER_SKYBOX::GetSunDomePosition() const {
  c_VECTOR4 l{};
  if (c_LEVEL* level = LevelGetCurrent()) level->GetSunDirection(l);
  const float len = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
  if (len <= 0.0f || !std::isfinite(len)) return Zero();
  return Vec4(l.x / len, l.y / len, l.z / len, 0);
}

void c_SHADER_SKYBOX::DrawSunBillboard(const c_VECTOR4& centre, float size) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  // The first two rows of the inverted view are the camera's right and up axes in world space.
  // They can be used in the dome's space as they are, because the object matrix only scales evenly
  // and moves, without turning.
  c_MATRIX inverse = viewMatrix;
  inverse.Invert();
  const c_VECTOR4 right = Vec4(inverse.m[0][0], inverse.m[0][1], inverse.m[0][2], 0);
  const c_VECTOR4 up = Vec4(inverse.m[1][0], inverse.m[1][1], inverse.m[1][2], 0);
  const float h = size * 0.5f;
  auto corner = [&](float a, float b, float u, float v) {
    return SkyDomeVertex{centre.x + a * right.x + b * up.x, centre.y + a * right.y + b * up.y,
                         centre.z + a * right.z + b * up.z, u, v};
  };
  const SkyDomeVertex p0 = corner(h, -h, 0, 0), p1 = corner(-h, -h, 0, 1), p2 = corner(-h, h, 1, 1),
                      p3 = corner(h, h, 1, 0);
  // The two triangles wind in opposite directions, so one of them would vanish with culling on.
  // RenderFull and SetCubeParameters set D3DCULL_NONE before drawing.
  const SkyDomeVertex tris[6] = {p0, p1, p2, p0, p3, p2};
  d->SetFVF(SKY_DOME_FVF);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(SkyDomeVertex));
  D3DInterface::AddPrimitiveStats(2);
}

// Runs the technique the caller has selected. In simple mode each pass draws the square and the
// dome; otherwise pass 1 draws the sun and the square, and the remaining passes draw the dome.
void c_SHADER_SKYBOX::DrawPasses(int32_t simple) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  ID3DXEffect* e = m_effect;
  d->SetFVF(SKY_DOME_FVF);
  if (m_domeBuffer) d->SetStreamSource(0, m_domeBuffer, 0, sizeof(SkyDomeVertex));
  // Stream and vertex format are bound again on each draw because DrawPrimitiveUP, used for the
  // sun, clears stream 0 in Direct3D 9.
  auto drawBase = [&] {
    if (!m_domeBuffer) return;
    d->SetStreamSource(0, m_domeBuffer, 0, sizeof(SkyDomeVertex));
    d->SetFVF(SKY_DOME_FVF);
    d->DrawPrimitive(D3DPT_TRIANGLELIST, (UINT)domeVertexCount, 2);
    D3DInterface::AddPrimitiveStats(2);
  };
  auto drawDome = [&] {
    // A strip of n vertices makes n - 2 triangles, so fewer than 3 leaves nothing to draw; 1296
    // vertices give 1294 triangles.
    if (!m_domeBuffer || domeVertexCount < 3) return;
    d->SetStreamSource(0, m_domeBuffer, 0, sizeof(SkyDomeVertex));
    d->SetFVF(SKY_DOME_FVF);
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, (UINT)(domeVertexCount - 2));
    D3DInterface::AddPrimitiveStats(domeVertexCount - 2);
  };
  UINT passes = 0;
  e->Begin(&passes, g_ShaderSettings.effectBeginFlags);
  for (UINT i = 0; i < passes; ++i) {
    e->BeginPass(i);
    e->CommitChanges();
    D3DInterface::CountShaderSwitches(1);
    if (simple) {
      drawBase();
      drawDome();
    } else if (i == 1) {
      // A width of 0.5 in the dome's space grows with the object matrix: at a scale of 1000 it is
      // 500 world units.
      DrawSunBillboard(sunDomePosition, 0.5f);
      // Behind the solid scene the base square, below the horizon, would
      // only fill what the ground left: the frame's clear has the haze's
      // colour there already, and the square spans most of the screen.
      if (!g_RendererSkyBehindScene) {
        // The square needs the dome's shader, so pass 1 is closed and pass 0 opened again. The
        // EndPass at the end of the loop then closes pass 0, which keeps begins and ends paired.
        e->EndPass();
        e->BeginPass(0);
        e->CommitChanges();
        drawBase();
      }
    } else {
      drawDome();
    }
    e->EndPass();
  }
  e->End();
}

// Begins and ends each pass without drawing, because beginning a pass is what applies its render
// states to the device. Shaders are unbound even when the technique is null, so later
// fixed-function drawing does not inherit the sky's programs.
void c_SHADER_SKYBOX::RunRestore(D3DXHANDLE technique) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (technique) {
    m_effect->SetTechnique(technique);
    UINT passes = 0;
    m_effect->Begin(&passes, g_ShaderSettings.effectBeginFlags);
    for (UINT i = 0; i < passes; ++i) {
      m_effect->BeginPass(i);
      m_effect->EndPass();
    }
    m_effect->End();
  }
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
}

void c_SHADER_SKYBOX::RenderFull(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) {
  if (!m_effect || !m_techniques[TECH_MAIN]) return;  // no effect or technique: no sky
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  ID3DXEffect* e = m_effect;
  PrepareMatrices(view, projection, mode, 0);
  // DrawPasses takes the billboard's centre from this member, so it has to be set before that
  // call.
  sunDomePosition = GetSunDomePosition();
  d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&viewMatrix));
  d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projectionMatrix));
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  e->SetTechnique(g_RendererSkyBehindScene && m_techniques[TECH_BEHIND] ? m_techniques[TECH_BEHIND]
                                                                       : m_techniques[TECH_MAIN]);
  SkyInputs in;
  SkyReadInputs(morphFactor, &in);
  // The object matrix is passed to the effect separately, so this product holds only view and
  // projection.
  const c_MATRIX vp = Mul(viewMatrix, projectionMatrix);
  e->SetMatrix(m_inputs[SKY_IN_ObjectMatrix], reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  e->SetMatrix(m_inputs[SKY_IN_CameraProjectionMatrix], reinterpret_cast<const D3DMATRIX*>(&vp));
  e->SetTexture(m_inputs[SKY_IN_SkyboxTextureFrom], SkyFrame(morphFrom));
  e->SetTexture(m_inputs[SKY_IN_SkyboxTextureTo], SkyFrame(morphTo));
  e->SetFloat(m_inputs[SKY_IN_MorphFactor], morphFactor);
  e->SetTexture(m_inputs[SKY_IN_StarsTexture], Frame(m_stars));
  e->SetFloat(m_inputs[SKY_IN_StarsFactor], 1.0f);
  D3DXVECTOR4 v = Dx(SkyQuantiseColour(in.fogColour));
  e->SetVector(m_inputs[SKY_IN_WorldFogColor], &v);
  v = Dx(in.sunAmbient), e->SetVector(m_inputs[SKY_IN_WorldAmbient], &v);
  v = Dx(in.sunDiffuse), e->SetVector(m_inputs[SKY_IN_WorldDiffuse], &v);
  v = Dx(in.sunDirection), e->SetVector(m_inputs[SKY_IN_WorldSunDirection], &v);
  const uint32_t t = (uint32_t)D3DInterface::TimeIfAny();
  // Wraps the clock into 0..10 in double before narrowing, so the float keeps its precision
  // however long the program runs: 23456 becomes 3.456.
  e->SetFloat(m_inputs[SKY_IN_TimeFactor], (float)std::fmod((double)t * 0.001, 10.0));
  e->SetTexture(m_inputs[SKY_IN_SunTexture], Frame(m_sun));
  e->SetTexture(m_inputs[SKY_IN_MoonTexture], Frame(m_moon));
  e->SetTexture(m_inputs[SKY_IN_SunTextureA], Frame(m_sunA));
  e->SetTexture(m_inputs[SKY_IN_MoonTextureA], Frame(m_moonA));
  v = D3DXVECTOR4{windOffsetX, windOffsetY, 0, 0}, e->SetVector(m_inputs[SKY_IN_WindDirection], &v);
  e->SetFloat(m_inputs[SKY_IN_CloudsCover], in.cloudCover);
  e->SetFloat(m_inputs[SKY_IN_CloudsDensity], in.cloudDensity);
  e->SetFloat(m_inputs[SKY_IN_FogHazePower], in.hazePower);
  e->SetFloat(m_inputs[SKY_IN_FogHazeFactor], in.hazeFactor);
  e->SetFloat(m_inputs[SKY_IN_CloudsPhasePower], in.phasePower);
  v = Dx(in.cloudAmbient), e->SetVector(m_inputs[SKY_IN_CloudsAmbient], &v);
  v = Dx(in.cloudDiffuse), e->SetVector(m_inputs[SKY_IN_CloudsDiffuse], &v);
  e->SetFloat(m_inputs[SKY_IN_CloudsMorphFactor], in.precipitation);
  e->SetFloat(m_inputs[SKY_IN_FogMorphPower], in.fogMorphPower);
  // Only reflections with reflectionProjection off get the factor 4 on the third component; the
  // main view always uses 1.
  v = mode != 0 && g_SkySettings.reflectionProjection == 0 ? D3DXVECTOR4{1, 1, 4, 0} : D3DXVECTOR4{1, 1, 1, 0};
  e->SetVector(m_inputs[SKY_IN_BoxScale], &v);
  DrawPasses(0);
  RunRestore(m_techniques[TECH_MAIN_RESTORE]);
}

// Draws the dome with the already rendered cube map as its texture, so it needs none of the
// weather and sun inputs that RenderFull sends.
void c_SHADER_SKYBOX::RenderSimple(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) {
  if (!m_effect || !m_techniques[TECH_SIMPLE]) return;
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  ID3DXEffect* e = m_effect;
  PrepareMatrices(view, projection, mode, 0);
  d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&viewMatrix));
  d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projectionMatrix));
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  e->SetTechnique(m_techniques[TECH_SIMPLE]);
  const c_MATRIX vp = Mul(viewMatrix, projectionMatrix);
  e->SetMatrix(m_inputs[SKY_IN_ObjectMatrix], reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  e->SetMatrix(m_inputs[SKY_IN_CameraProjectionMatrix], reinterpret_cast<const D3DMATRIX*>(&vp));
  // With no cube map the effect is given a null texture and the dome is still drawn.
  D3DCubemap* cube = m_cubemap ? m_cubemap->GetFrame(0) : nullptr;
  e->SetTexture(m_inputs[SKY_IN_SkyboxTextureFrom], cube ? cube->texture : nullptr);
  D3DXVECTOR4 v{1, 1, 1, 0};
  e->SetVector(m_inputs[SKY_IN_BoxScale], &v);
  DrawPasses(1);
  RunRestore(m_techniques[TECH_SIMPLE_RESTORE]);
}

// Chooses between a plain clear, the simple sky and the full sky. The terrain's visibility test
// applies only to the full main view; reflections and the simple main sky are drawn without it.
void c_SHADER_SKYBOX::Render(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d) return;
  if (!g_SkySettings.enabled) {
    c_ATMOSPHERE* a = CurrentAtmosphere();
    // With the sky switched off, the target is filled with the sun's diffuse colour, or black
    // without an atmosphere. The alpha bits are forced on, so the result is opaque either way.
    const uint32_t colour = a ? SkyQuantiseColour(a->GetSunDiffuse()).GetARGB() : 0;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, colour | 0xFF000000u, 1.0f, 0);
    return;
  }
  if (mode != 0) {
    if (g_WaterAndSky)  // reflections draw the full sky, else the cube map
      RenderFull(view, projection, mode);
    else
      RenderSimple(view, projection, mode);
    return;
  }
  if (g_SkySettings.simpleMain) {
    RenderSimple(view, projection, mode);
    return;
  }
  c_LEVEL* level = LevelGetCurrent();
  auto* terrain = level ? dynamic_cast<c_TERRAIN*>(level->GetTerrain()) : nullptr;
  if (terrain && !terrain->IsSkyVisible()) return;
  RenderFull(view, projection, mode);
  if (D3DInterface::Exists()) D3DInterface::SetSkyFlag(0);
}

// Advances the clouds first, then brings the cube map up to date, either whole or one face per
// call when cubeSpread is set.
void c_SHADER_SKYBOX::Update() {
  const uint32_t now = (uint32_t)D3DInterface::TimeIfAny();
  // Zero marks a clock that has not started, so the first call sees no elapsed time and the clouds
  // do not jump. The unsigned subtraction below stays right when the 32-bit time wraps around.
  if (lastUpdateTime == 0) lastUpdateTime = now;
  const uint32_t dt = now - lastUpdateTime;
  lastUpdateTime = now;
  SkyInputs in;
  SkyReadInputs(morphFactor, &in);
  // With dt = 16 and a wind strength of 2 the offset moves 0.32 along the wind direction, which is
  // in radians. The fmod at 10000 keeps the sums small enough for a float.
  const double drift = (double)dt * in.windStrength * 0.01;
  windOffsetX = (float)std::fmod(drift * std::cos(in.windDirection) + windOffsetX, 10000.0);
  windOffsetY = (float)std::fmod(drift * std::sin(in.windDirection) + windOffsetY, 10000.0);

  if (NeedsCubeUpdate()) dirty = 1;
  if (cubeWanted && D3DInterface::Exists()) D3DInterface::SetSkyFlag(1);
  // If nobody wants the cube map, dirty stays set, so the change is drawn once someone asks and is
  // not lost.
  if ((dirty || g_SkySettings.cubeForce) && cubeWanted) {
    if (!g_SkySettings.cubeSpread) {
      RenderCubeFaces(-1);
    } else if (pendingFaces == 0) {
      pendingFaces = 6;
    } else if (renderAgain) {
      pendingFaces = 6;
      renderAgain = 0;
    } else {
      // The first change that arrives while a round is running is only noted; the block below
      // starts a new round when the current one has reached 0. That way the faces of one round are
      // finished from one snapshot.
      renderAgain = 1;
    }
    dirty = 0;
  }
  if (g_SkySettings.cubeSpread) {
    if (renderAgain && pendingFaces == 0) {
      pendingFaces = 6;
      renderAgain = 0;
    }
    if (pendingFaces == -1) {
      RenderCubeFaces(-1);
      pendingFaces = 0;
    } else if (pendingFaces > 0) {
      // Turns the faces left into a face number: 6 left gives face 1, 1 left gives face 6. A round
      // must begin with face 1, because that is when RenderCubeFaces takes its snapshot.
      RenderCubeFaces(7 - pendingFaces);
      --pendingFaces;
    }
  }
  cubeWanted = 0;
}

// Compares the present inputs with those of the last reported change, not with the last call. Slow
// drift therefore adds up until it counts: a morph factor going from 0 to 0.1 reports nothing, and
// 0.13 then does.
int32_t c_SHADER_SKYBOX::NeedsCubeUpdate() {
  SkyInputs in;
  SkyReadInputs(morphFactor, &in);
  const c_VECTOR4 fog = SkyQuantiseColour(in.fogColour);
  const LastInputs& l = m_last;
  const bool changed =
      std::fabs(l.morphFactor - in.morphFactor) > 0.125f || Differs(l.sunAmbient, SkyQuantiseColour(in.sunAmbient), 0.1f) ||
      Differs(l.sunDiffuse, SkyQuantiseColour(in.sunDiffuse), 0.1f) || Differs(l.fogColour, fog, 0.1f) ||
      Differs(l.sunDirection, in.sunDirection, 0.06f) || Differs(l.cloudAmbient, in.cloudAmbient, 0.1f) ||
      Differs(l.cloudDiffuse, in.cloudDiffuse, 0.1f) || std::fabs(l.cloudCover - in.cloudCover) > 0.125f ||
      std::fabs(l.cloudDensity - in.cloudDensity) > 0.125f || std::fabs(l.hazePower - in.hazePower) > 0.125f ||
      std::fabs(l.hazeFactor - in.hazeFactor) > 0.125f || std::fabs(l.precipitation - in.precipitation) > 0.125f ||
      std::fabs(l.phasePower - in.phasePower) > 0.125f || std::fabs(l.fogMorphPower - in.fogMorphPower) > 0.125f;
  // m_last is replaced only on a change. Storing it on each call would hide any drift slower than
  // the tolerance per update.
  if (!changed) return 0;
  m_last = LastInputs{SkyQuantiseColour(in.sunAmbient), SkyQuantiseColour(in.sunDiffuse), fog, in.sunDirection,
                      in.cloudAmbient, in.cloudDiffuse, in.morphFactor, in.cloudCover, in.cloudDensity,
                      in.hazePower, in.hazeFactor, in.precipitation, in.phasePower, in.fogMorphPower};
  return 1;
}

// Freezes the inputs for one round of cube faces. Faces drawn in different updates would otherwise
// show different cloud positions, times or colours and leave visible seams at the cube's edges.
void c_SHADER_SKYBOX::CaptureState() {
  SkyInputs in;
  SkyReadInputs(morphFactor, &in);
  SkyCubeParameters& c = captured;
  c.morphFactor = morphFactor;
  c.fogColour = SkyQuantiseColour(in.fogColour);
  c.sunAmbient = in.sunAmbient;
  c.sunDiffuse = in.sunDiffuse;
  c.sunDirection = in.sunDirection;
  c.timeFactor = (float)std::fmod((double)(uint32_t)D3DInterface::TimeIfAny() * 0.001, 10.0);
  c.windOffset = Vec4(windOffsetX, windOffsetY, 0, 0);
  c.cloudCover = in.cloudCover;
  c.cloudDensity = in.cloudDensity;
  c.hazePower = in.hazePower;
  c.hazeFactor = in.hazeFactor;
  c.phasePower = in.phasePower;
  c.cloudAmbient = in.cloudAmbient;
  c.cloudDiffuse = in.cloudDiffuse;
  c.precipitation = in.precipitation;
  c.fogMorphPower = in.fogMorphPower;
}

// Sends the snapshot to the effect, the same set of inputs as RenderFull apart from the matrices,
// which change with each face. Sky frames and sun, moon and star textures are looked up at this
// moment and are not part of the snapshot.
void c_SHADER_SKYBOX::SetCubeParameters() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  ID3DXEffect* e = m_effect;
  const SkyCubeParameters& c = captured;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  e->SetTechnique(m_techniques[TECH_CUBE]);
  D3DXVECTOR4 v = Dx(c.windOffset);
  e->SetVector(m_inputs[SKY_IN_WindDirection], &v);
  e->SetFloat(m_inputs[SKY_IN_CloudsCover], c.cloudCover);
  e->SetFloat(m_inputs[SKY_IN_CloudsDensity], c.cloudDensity);
  e->SetFloat(m_inputs[SKY_IN_FogHazePower], c.hazePower);
  e->SetFloat(m_inputs[SKY_IN_FogHazeFactor], c.hazeFactor);
  e->SetFloat(m_inputs[SKY_IN_CloudsPhasePower], c.phasePower);
  v = Dx(c.cloudAmbient), e->SetVector(m_inputs[SKY_IN_CloudsAmbient], &v);
  v = Dx(c.cloudDiffuse), e->SetVector(m_inputs[SKY_IN_CloudsDiffuse], &v);
  e->SetFloat(m_inputs[SKY_IN_CloudsMorphFactor], c.precipitation);
  e->SetFloat(m_inputs[SKY_IN_FogMorphPower], c.fogMorphPower);
  e->SetTexture(m_inputs[SKY_IN_SkyboxTextureFrom], SkyFrame(morphFrom));
  e->SetTexture(m_inputs[SKY_IN_SkyboxTextureTo], SkyFrame(morphTo));
  e->SetTexture(m_inputs[SKY_IN_StarsTexture], Frame(m_stars));
  // The cube map passes 0 where RenderFull passes 1 for the stars.
  e->SetFloat(m_inputs[SKY_IN_StarsFactor], 0.0f);
  e->SetFloat(m_inputs[SKY_IN_MorphFactor], c.morphFactor);
  v = Dx(c.fogColour), e->SetVector(m_inputs[SKY_IN_WorldFogColor], &v);
  v = Dx(c.sunAmbient), e->SetVector(m_inputs[SKY_IN_WorldAmbient], &v);
  v = Dx(c.sunDiffuse), e->SetVector(m_inputs[SKY_IN_WorldDiffuse], &v);
  v = Dx(c.sunDirection), e->SetVector(m_inputs[SKY_IN_WorldSunDirection], &v);
  e->SetFloat(m_inputs[SKY_IN_TimeFactor], c.timeFactor);
  e->SetTexture(m_inputs[SKY_IN_SunTexture], Frame(m_sun));
  e->SetTexture(m_inputs[SKY_IN_MoonTexture], Frame(m_moon));
  e->SetTexture(m_inputs[SKY_IN_SunTextureA], Frame(m_sunA));
  e->SetTexture(m_inputs[SKY_IN_MoonTextureA], Frame(m_moonA));
  v = D3DXVECTOR4{1, 1, 1, 0}, e->SetVector(m_inputs[SKY_IN_BoxScale], &v);
}

void c_SHADER_SKYBOX::SetCubeFaceTarget(D3DCUBEMAP_FACES face) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  D3DCubemap* cube = m_cubemap ? m_cubemap->GetFrame(0) : nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (!cube || !cube->texture || FAILED(cube->texture->GetCubeMapSurface(face, 0, &surface)) || !surface) {
    ReportError("Cannot get cube surface !");
  } else {
    d->SetRenderTarget(0, surface);
    // GetCubeMapSurface added a reference, and the device holds its own while the surface is the
    // target, so ours can be given back at once.
    surface->Release();
  }
  if (g_LevelRendererHooks.queryViewport) g_LevelRendererHooks.queryViewport();
  // The cube faces are drawn without depth. Leaving the screen's depth surface bound could also
  // clash with the new target, as Direct3D 9 requires the two to be compatible in size and
  // multisampling.
  d->SetDepthStencilSurface(nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
}

// Expects SetCubeParameters and SetCubeFaceTarget to have run; it adds only the matrices of this
// view before drawing.
void c_SHADER_SKYBOX::RenderCubeFace(const c_MATRIX& view, const c_MATRIX& projection) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  PrepareMatrices(view, projection, 0, 1);
  d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&viewMatrix));
  d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projectionMatrix));
  const c_MATRIX vp = Mul(viewMatrix, projectionMatrix);
  m_effect->SetMatrix(m_inputs[SKY_IN_ObjectMatrix], reinterpret_cast<const D3DMATRIX*>(&objectMatrix));
  m_effect->SetMatrix(m_inputs[SKY_IN_CameraProjectionMatrix], reinterpret_cast<const D3DMATRIX*>(&vp));
  DrawPasses(0);
}

void c_SHADER_SKYBOX::EndCubeRender() { RunRestore(m_techniques[TECH_CUBE_RESTORE]); }

// Draws all faces for -1, or the single face 1 to 6. The caller's render target and depth surface
// are put back at the end, so it can run between other rendering.
void c_SHADER_SKYBOX::RenderCubeFaces(int32_t which) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || !m_effect || !m_techniques[TECH_CUBE] || !m_cubemap) return;  // nothing to draw with or into
  // BeginScene fails if a scene is already open. The result is kept so that only a scene opened
  // here is ended here, and an outer one is left running.
  const bool began = SUCCEEDED(d->BeginScene());
  D3DStateManager::RestoreDefaultStates(0);
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  d->GetRenderTarget(0, &oldTarget);
  d->GetDepthStencilSurface(&oldDepth);
  c_MATRIX projection;
  // A 90 degree view with equal sides covers exactly one cube face, so the six pictures meet at
  // their edges without gaps or overlap.
  projection.SetPerspective(90.0f, 1.0f, 1.0f, 1024.0f);
  // Taken for a full draw or the first face of a round; faces 2 to 6 reuse it.
  if (which == -1 || which == 1) CaptureState();
  SetCubeParameters();
  for (int32_t n = 1; n <= 6; ++n) {
    if (which != -1 && which != n) continue;
    const CubeFace& f = kFaces[n - 1];
    SetCubeFaceTarget(f.face);
    c_MATRIX view;
    view.SetLookAt(0, 0, 0, f.target[0], f.target[1], f.target[2], f.up[0], f.up[1], f.up[2]);
    RenderCubeFace(view, projection);
    renderedFaces.push_back(n);
  }
  EndCubeRender();
  // The cube is drawn when the sky changes (a new level, the weather, the
  // sun's course): the driver's compiled cube programs are freed after its
  // last face and linked again next time.
  if (which == -1 || which == 6)
    for (D3DXHANDLE t : {m_techniques[TECH_CUBE], m_techniques[TECH_CUBE_RESTORE]})
      if (t) m_effect->ReleaseTechniquePrograms(t);
  // Both getters added references, so the surfaces are first bound again and then released. The
  // viewport hook runs after the switch because SetRenderTarget resets the viewport to the whole
  // new target.
  d->SetRenderTarget(0, oldTarget);
  d->SetDepthStencilSurface(oldDepth);
  if (g_LevelRendererHooks.queryViewport) g_LevelRendererHooks.queryViewport();
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  if (began) d->EndScene();
}

// Returns a plain new object, so the caller must delete it; the same holds for the two variants
// below.
c_SKYBOX* CreateSkybox(const char* name) { return new c_SHADER_SKYBOX(name); }

c_SKYBOX* CreateSkyboxFromNames(const char* const* names, int32_t count) {
  return new c_SHADER_SKYBOX(names, count);
}

c_SKYBOX* CreateSkyboxFromStrings(const CString* names, int32_t count) {
  // The list only borrows the strings' characters and is destroyed on return, so this pointer
  // array is valid just while the constructor runs. A count of zero or less gives an empty list.
  std::vector<const char*> list;
  for (int32_t i = 0; i < count; ++i) list.push_back(names[i].c_str());
  return new c_SHADER_SKYBOX(list.data(), (int32_t)list.size());
}
