/*
 * Renders the lights and lava glows around the visible terrain into a texture that covers the area
 * from above. GenerateLightmap fits a LightmapArea to the visible bounds, has LightmapAppendLight
 * turn each light into triangles drawn through the light effect, then has LightmapAppendGlows add
 * boxes for lava cells with additive fixed-function blending. The mapping from world to texture is
 * published in m_lightmapScale and g_ShaderScene. c_SHADER_LIGHTGEN holds the counted effect, its
 * textures and the two vertex lists that are refilled on each run; without a prior Create the
 * light shapes are skipped.
 */
#include "engine/3dCore/Terrain/terrain_lightmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/D3DInterface/Noise.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/error.h"

TerrainLightmapView g_TerrainLightmapView{};
// When zero, GenerateLightmap only clears the map to black and leaves the published scale at zero.
int32_t g_TerrainLightmapEnabled = 1;
// When zero, a view marked as extraView gets a cleared map without lights or glows.
int32_t g_TerrainLightmapExtraViews = 0;

const char* c_SHADER_LIGHTGEN::s_fileName = "lightgen.efx";
int32_t c_SHADER_LIGHTGEN::s_count = 0;
ID3DXEffect* c_SHADER_LIGHTGEN::s_effect = nullptr;
D3DXHANDLE c_SHADER_LIGHTGEN::s_base = nullptr;
D3DXHANDLE c_SHADER_LIGHTGEN::s_restore = nullptr;
D3DXHANDLE c_SHADER_LIGHTGEN::s_params[PARAM_COUNT] = {};
D3DAnimatedTexture* c_SHADER_LIGHTGEN::s_spot = nullptr;
D3DAnimatedTexture* c_SHADER_LIGHTGEN::s_omni = nullptr;
D3DAnimatedTexture* c_SHADER_LIGHTGEN::s_lava = nullptr;
std::vector<LightmapLightVertex> c_SHADER_LIGHTGEN::s_lights;
std::vector<LightmapGlowVertex> c_SHADER_LIGHTGEN::s_glows;

namespace terrain_lightmap_cpp {

constexpr const char* kOwner = "TERRAIN";
// Create looks these up by index, so their order has to follow the PARAM enum.
constexpr const char* kParamNames[c_SHADER_LIGHTGEN::PARAM_COUNT] = {
    "IN_LightColor", "IN_LightAmbient", "IN_SpotFactor", "IN_OmniFactor", "IN_SpotTexture", "IN_OmniTexture"};
// World-unit margins: the first is added on each side of the visible bounds, the second on each
// side of a lava cell's box.
constexpr float kWiden = 72.0f;
constexpr float kGlowWiden = 32.0f;
constexpr float kDegrees30 = 0.5235987755982988f;
constexpr float kDegrees60 = 1.0471975511965976f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Colours are packed from clamped channels: a light brighter than 1 must not
// spill into the next byte.
uint32_t Pack(float r, float g, float b, float a) { return Vec4(Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)).GetARGB(); }

// Ground height under a world point (sample coordinates truncated toward zero).
float GroundHeight(const c_TERRAIN& terrain, float x, float y) {
  // Converting a float beyond the integer range is undefined, so far-off values are pinned to plus
  // or minus one billion first.
  auto sample = [](float v) {
    const float s = v / TERRAIN_SAMPLE_SIZE;
    if (!(s > -1e9f)) return -1000000000;  // also NaN
    if (s > 1e9f) return 1000000000;
    return static_cast<int32_t>(s);
  };
  return TerrainHeightToWorld(terrain.GetHeightSample(sample(x), sample(y)));
}

// Maps world x and y to clip space, with y flipped so that minY lands on the top edge. With minX
// 100 and a width of 400, x 200 gives 100 / 400 * 2 - 1 = -0.5. The height of p is ignored.
void Push(std::vector<LightmapLightVertex>* out, const LightmapArea& a, const c_VECTOR4& p, uint32_t c1, uint32_t c2,
          float u, float v) {
  out->push_back(LightmapLightVertex{(p.x - a.minX) * a.invWidth * 2.0f - 1.0f,
                                     -((p.y - a.minY) * a.invHeight * 2.0f - 1.0f), 0.5f, c1, c2, u, v});
}

void PushGlow(std::vector<LightmapGlowVertex>* out, const LightmapArea& a, float x, float y, uint32_t c, float u,
              float v) {
  out->push_back(LightmapGlowVertex{(x - a.minX) * a.invWidth * 2.0f - 1.0f,
                                    -((y - a.minY) * a.invHeight * 2.0f - 1.0f), 0.5f, c, u, v});
}

// A zero vector is returned unchanged, which avoids a division by zero.
c_VECTOR4 Normalised(float x, float y, float z) {
  const float l = std::sqrt(x * x + y * y + z * z);
  return l > 0.0f ? Vec4(x / l, y / l, z / l) : Vec4(x, y, z);
}

// Adds a square centred under the light whose half side shrinks with height: range 300 at 100
// above the ground gives 200. A light at or below the ground, or as high as its range or higher,
// adds nothing.
void AppendPoint(const c_TERRAIN& terrain, const LightmapArea& area, const c_ENTITY_LIGHT& light,
                 std::vector<LightmapLightVertex>* out) {
  const c_VECTOR4 p = light.GetWorldPosition();
  // The cap keeps a very long range from producing a shape far larger than the map.
  const float range = std::min(area.largest, light.GetRange());
  if (!(range > 0.0f)) return;
  const c_VECTOR4 &d = light.GetDiffuse(), &am = light.GetAmbient();
  const uint32_t c1 = Pack(d.x, d.y, d.z, 0.0f), c2 = Pack(am.x, am.y, am.z, 1.0f);
  const float above = p.z - GroundHeight(terrain, p.x, p.y);
  if (!(above > 0.0f)) return;
  const float g = range * (1.0f - std::min(1.0f, above / range));
  if (!(g > 0.0f)) return;
  const c_VECTOR4 p00 = Vec4(p.x - g, p.y - g, 0), p01 = Vec4(p.x - g, p.y + g, 0), p10 = Vec4(p.x + g, p.y - g, 0),
                  p11 = Vec4(p.x + g, p.y + g, 0);
  Push(out, area, p00, c1, c2, 0, 0);
  Push(out, area, p01, c1, c2, 0, 1);
  Push(out, area, p10, c1, c2, 1, 0);
  Push(out, area, p01, c1, c2, 0, 1);
  Push(out, area, p11, c1, c2, 1, 1);
  Push(out, area, p10, c1, c2, 1, 0);
}

// Casts four rays along the corners of the light's cone and lays a textured quad over the points
// where they meet the terrain. Two weights go along in the colour alphas: spot fades with tilt and
// height, while omni rises with tilt.
void AppendSpot(const c_TERRAIN& terrain, const LightmapArea& area, const c_ENTITY_LIGHT& light,
                std::vector<LightmapLightVertex>* out) {
  const c_VECTOR4 p = light.GetWorldPosition(), dir = light.GetWorldDirection();
  const float range = std::min(area.largest, light.GetRange());
  if (!(range > 0.0f)) return;
  const float cone = std::max(light.GetTheta(), light.GetPhi());
  // Angle away from straight down, 0 for a light pointing at the ground. The clamp keeps acos
  // defined when rounding pushes dir.z slightly past 1.
  const float tilt = std::acos(std::max(-1.0f, std::min(1.0f, -dir.z)));
  float spot = 1.0f, omni = 0.0f;
  if (tilt >= kDegrees60) {
    spot = 0.0f, omni = 1.0f;
  } else if (tilt > kDegrees30) {
    // The factor is one over 30 degrees in radians, so the blend runs from 0 at 30 degrees to 1 at
    // 60; a tilt of 45 degrees gives spot 0.5 and omni 0.5.
    const float t = Clamp01((tilt - kDegrees30) * 1.9098593171027443f);
    spot = 1.0f - t, omni = t;
  }
  // Unlike a point light, a spot light below the ground is kept and treated as standing on it.
  const float above = std::max(0.0f, p.z - GroundHeight(terrain, p.x, p.y));
  const float fade = std::min(1.0f, above / range);
  // Spot stays at full strength until the light is about 40 percent of its range above the ground,
  // then falls to 0 at full range. At 70 percent the factor is 0.3 * 1.66, about 0.5.
  spot *= std::min(1.0f, (1.0f - fade) * 1.66f);

  // Light frame about the direction; a vertical light takes the world axes.
  const float flat = dir.x * dir.x + dir.y * dir.y;
  c_VECTOR4 row0, row1;
  if (flat > 0.0f) {
    // row0 is horizontal and at right angles to the direction; row1 is at right angles to both.
    // Dividing by their length needs a nonzero horizontal part, hence the other branch.
    row0 = Normalised(-dir.y, dir.x, 0.0f);
    row1 = Normalised(-dir.x * dir.z, -dir.y * dir.z, flat);
  } else {
    row0 = Vec4(1, 0, 0), row1 = Vec4(0, 1, 0);
  }
  const float s = std::sin(cone), c = std::cos(cone);
  const float corners[4][2] = {{s, s}, {s, -s}, {-s, s}, {-s, -s}};
  c_VECTOR4 k[4];
  c_RAY rays[4];
  for (int i = 0; i < 4; ++i) {
    const float a = corners[i][0], b = corners[i][1], z = c * c;
    // The same vector serves as ray direction and, further down, to turn the distance back into a
    // hit point, so both uses have to change together.
    k[i] = Vec4(a * row0.x + b * row1.x + z * dir.x, a * row0.y + b * row1.y + z * dir.y,
                a * row0.z + b * row1.z + z * dir.z);
    rays[i].origin = Vec4(p.x, p.y, p.z, 1);
    rays[i].direction = k[i];
  }
  float distance[4];
  terrain.TraceFourRays(rays, distance, range);
  int missed = 0;
  for (float& d : distance)
    if (!(d >= 0.0f) || d > range) d = range, ++missed;
  // With no ray on the ground there is nothing to light.
  if (missed == 4) return;
  const float nearest = *std::min_element(distance, distance + 4);
  if (nearest > range * 0.5f) omni = Clamp01(1.0f - (nearest - range * 0.5f) / (range * 0.5f));
  const c_VECTOR4 &d = light.GetDiffuse(), &am = light.GetAmbient();
  const uint32_t c1 = Pack(d.x, d.y, d.z, omni), c2 = Pack(am.x, am.y, am.z, spot);
  c_VECTOR4 h[4];
  for (int i = 0; i < 4; ++i)
    h[i] = Vec4(p.x + distance[i] * k[i].x, p.y + distance[i] * k[i].y, p.z + distance[i] * k[i].z);
  // Midpoint of the edge from h[0] to h[2], placed at u 0.5. Three triangles meeting there cover
  // the quad, which spreads the texture more evenly than two would when the hit points form an
  // uneven shape.
  const c_VECTOR4 mid = Vec4((h[0].x + h[2].x) * 0.5f, (h[0].y + h[2].y) * 0.5f, (h[0].z + h[2].z) * 0.5f);
  Push(out, area, h[0], c1, c2, 0, 0);
  Push(out, area, mid, c1, c2, 0.5f, 0);
  Push(out, area, h[1], c1, c2, 0, 1);
  Push(out, area, mid, c1, c2, 0.5f, 0);
  Push(out, area, h[2], c1, c2, 1, 0);
  Push(out, area, h[3], c1, c2, 1, 1);
  Push(out, area, mid, c1, c2, 0.5f, 0);
  Push(out, area, h[3], c1, c2, 1, 1);
  Push(out, area, h[1], c1, c2, 0, 1);
}

void AppendGlowBox(const c_AABB& box, const LightmapArea& area, uint32_t colour, std::vector<LightmapGlowVertex>* out) {
  const float x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
  PushGlow(out, area, x0, y0, colour, 0, 0);
  PushGlow(out, area, x0, y1, colour, 0, 1);
  PushGlow(out, area, x1, y0, colour, 1, 0);
  PushGlow(out, area, x0, y1, colour, 0, 1);
  PushGlow(out, area, x1, y1, colour, 1, 1);
  PushGlow(out, area, x1, y0, colour, 1, 0);
}

// Clamps before the cast, since converting a negative float to unsigned is undefined. The fraction
// is cut off, so 127.5 becomes 127.
uint32_t GlowByte(float v) { return static_cast<uint32_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v)); }

void QueryViewport() {
  if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
}

void SetDepthFor(IDirect3DSurface9* surface) {
  if (g_D3DServices.rendererSetDepthBufferFor) g_D3DServices.rendererSetDepthBufferFor(surface);
}

}  // namespace terrain_lightmap_cpp

namespace lightmap_fn = terrain_lightmap_cpp;

// Widens the visible bounds and precomputes the reciprocals that Push and PushGlow multiply by.
// Bounds from 0 to 856 become -72 to 928, a width of 1000 and an invWidth of 0.001. The margin
// also keeps the divisor above zero for bounds of no size. The longer side is kept as the cap for
// light ranges.
LightmapArea LightmapAreaFor(const c_AABB& visible) {
  const float x0 = visible.min.x - lightmap_fn::kWiden, y0 = visible.min.y - lightmap_fn::kWiden;
  const float w = visible.max.x + lightmap_fn::kWiden - x0, h = visible.max.y + lightmap_fn::kWiden - y0;
  return LightmapArea{x0, y0, 1.0f / w, 1.0f / h, std::max(w, h)};
}

// Light types other than point and spot add nothing.
void LightmapAppendLight(const c_TERRAIN& terrain, const LightmapArea& area, const c_ENTITY_LIGHT& light,
                         std::vector<LightmapLightVertex>* out) {
  if (light.GetLightTypeAsRead() == LIGHT_READ_POINT)
    lightmap_fn::AppendPoint(terrain, area, light, out);
  else if (light.GetLightTypeAsRead() == LIGHT_READ_SPOT)
    lightmap_fn::AppendSpot(terrain, area, light, out);
}

// A cell can glow from a lava water surface, from a lava layer or from both; with both it adds two
// boxes, whose light sums under the additive blending. Both share one brightness pulse.
void LightmapAppendGlows(const c_LEVEL_TERRAIN_CELL& cell, const LightmapArea& area, float t,
                         std::vector<LightmapGlowVertex>* out) {
  const bool surface = cell.water && cell.water->params.field[WATER_FIELD_LAVA_TYPE].i == 1;
  const bool layer = cell.HasLayer() && cell.Layer().lava != 0;
  if (!surface && !layer) return;
  c_AABB box = cell.box;
  // The copied box is widened, so the glow reaches past the cell and overlaps that of its
  // neighbours.
  box.min.x -= lightmap_fn::kGlowWiden, box.min.y -= lightmap_fn::kGlowWiden;
  box.max.x += lightmap_fn::kGlowWiden, box.max.y += lightmap_fn::kGlowWiden;
  // The noise is taken at the cell's own corner shifted by time, so cells in different places
  // pulse differently. Scaling by 0.5 and adding 0.5 moves a noise of -1 to 1 into 0 to 1, and the
  // clamp catches anything outside.
  const float pulse = lightmap_fn::Clamp01(NoiseFractal((box.min.x + t) * 0.1f, (box.min.y + t) * 0.1f, t) * 0.5f + 0.5f);
  if (surface) {
    const c_WATER_PARAMS& w = cell.water->params;
    const uint32_t r = lightmap_fn::GlowByte(w.field[WATER_FIELD_COLOUR2].f * pulse * 255.0f);
    const uint32_t g = lightmap_fn::GlowByte(w.field[WATER_FIELD_COLOUR2 + 1].f * pulse * 255.0f);
    const uint32_t b = lightmap_fn::GlowByte(w.field[WATER_FIELD_COLOUR2 + 2].f * pulse * 255.0f);
    lightmap_fn::AppendGlowBox(box, area, 0xFF000000u | r << 16 | g << 8 | b, out);
  }
  if (layer) {
    const uint32_t c = cell.Layer().lavaColourB;
    // The layer colour keeps red in its low byte while the vertex colour wants it in bits 16 to
    // 23, so the outer channels swap: 0x000000FF at full pulse becomes 0xFFFF0000.
    auto channel = [&](int shift) { return lightmap_fn::GlowByte(static_cast<float>((c >> shift) & 0xFF) / 255.0f * pulse * 255.0f); };
    lightmap_fn::AppendGlowBox(box, area, 0xFF000000u | channel(0) << 16 | channel(8) << 8 | channel(16), out);
  }
}

// On a device with vertex and pixel shader 2.0 the suffixed variant is tried first, and it is used
// only if it validates. Otherwise the plain name is the fallback, and it is returned even when
// validation fails and an error is reported, so a non-null result does not prove a valid
// technique.
D3DXHANDLE c_SHADER_LIGHTGEN::PickTechnique(const char* base) {
  if (!s_effect || !base) return nullptr;
  D3DCAPS9 caps{};
  const bool shaders20 = D3DInterface::Exists() && D3DInterface::GetCaps(&caps) &&
                         caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  if (shaders20) {
    char name[256];
    std::snprintf(name, sizeof(name), g_LowQualityRenderer ? "%s_volari" : "%s_ps20", base);
    D3DXHANDLE variant = s_effect->GetTechniqueByName(name);
    if (variant && EffectValidateTechnique(s_effect, variant, lightmap_fn::kOwner)) return variant;
  }
  D3DXHANDLE plain = s_effect->GetTechniqueByName(base);
  if (!plain) return nullptr;
  if (!EffectValidateTechnique(s_effect, plain, lightmap_fn::kOwner)) ReportError("No valid technique found !");
  return plain;
}

// Only the first holder loads; later calls just raise the count. Each successful or failed load
// counts as a holder and needs its own Release.
void c_SHADER_LIGHTGEN::Create() {
  if (s_count++ >= 1) return;
  s_count = 1;
  s_effect = EffectLoadPlainFile(s_fileName);
  s_base = PickTechnique("RenderMain");
  if (s_effect && !s_base) ReportError("FXShader: Base technique must be present !");
  EffectValidateTechnique(s_effect, s_base, lightmap_fn::kOwner);
  s_restore = PickTechnique("RenderMain_Restore");
  if (s_restore) EffectValidateTechnique(s_effect, s_restore, lightmap_fn::kOwner);
  for (int p = 0; p < PARAM_COUNT; ++p) {
    s_params[p] = s_effect ? s_effect->GetParameterByName(nullptr, lightmap_fn::kParamNames[p]) : nullptr;
    if (s_effect && !s_params[p]) ReportError("FXShadcer: Requied parameter not found [%s] !", lightmap_fn::kParamNames[p]);
  }
  // Without a D3D interface the three textures stay null, which GenerateLightmap accepts.
  if (!D3DInterface::Exists()) return;
  auto load = [](const char* name) {
    char path[512] = {};
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
    return new D3DAnimatedTexture(path, 1, 0, D3DFMT_UNKNOWN, 0, 1);
  };
  s_spot = load("system/spot.dds");
  s_omni = load("system/omni.dds");
  s_lava = load("system/lava.dds");
}

// Frees everything when the last holder lets go; a surplus call leaves the count at 0. The
// pointers are nulled so that the next Create starts from a clean state.
void c_SHADER_LIGHTGEN::Release() {
  if (s_count-- > 1) return;
  s_count = 0;
  if (s_effect) s_effect->Release();
  s_effect = nullptr;
  s_base = s_restore = nullptr;
  std::memset(s_params, 0, sizeof(s_params));
  delete s_spot;
  delete s_omni;
  delete s_lava;
  s_spot = s_omni = s_lava = nullptr;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<LightmapLightVertex>().swap(s_lights);
  std::vector<LightmapGlowVertex>().swap(s_glows);
}

// The count is forced to 1 so that Release really frees and Create really loads, and is then put
// back for the existing holders. With three holders it goes 3, 1, 0, 1, 3.
void c_SHADER_LIGHTGEN::Reload() {
  const int32_t count = s_count;
  s_count = 1;
  Release();
  Create();
  s_count = count;
}

// D3DX needs this call before the device is reset, and OnResetDevice after it, because the effect
// may hold resources that block the reset.
void c_SHADER_LIGHTGEN::OnLostDevice() {
  if (!s_effect) return;
  s_effect->OnLostDevice();
  LogWarning("c_SHADER_LIGHTGEN=>m_Effect->OnLostDevice();");
}

void c_SHADER_LIGHTGEN::OnResetDevice() {
  if (!s_effect) return;
  s_effect->OnResetDevice();
  LogWarning("c_SHADER_LIGHTGEN=>m_Effect->OnResetDevice();");
}

void c_TERRAIN::GenerateLightmap() {
  // The zero scale is published first, so each early return below leaves it in place for both
  // readers instead of the mapping of an earlier frame.
  std::fill(m_lightmapScale, m_lightmapScale + 4, 0.0f);
  std::copy(m_lightmapScale, m_lightmapScale + 4, g_ShaderScene.lightmapScale);
  if (m_visibleNodes.empty()) return;
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  D3DTexture* lightmap = g_TerrainView.terrainLightmap;
  if (!device || !lightmap || !lightmap->GetD3DTexture()) return;

  IDirect3DSurface9 *previous = nullptr, *surface = nullptr;
  device->GetRenderTarget(0, &previous);
  lightmap->GetD3DTexture()->GetSurfaceLevel(0, &surface);
  // Every exit past this point has to call this once: it puts back the old target with its depth
  // buffer and viewport, and drops the references taken by the two getters above.
  auto restore = [&] {
    device->SetRenderTarget(0, previous);
    lightmap_fn::SetDepthFor(previous);
    lightmap_fn::QueryViewport();
    if (previous) previous->Release();
    if (surface) surface->Release();
  };
  if (!g_TerrainLightmapEnabled) {
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    restore();
    return;
  }

  const LightmapArea area = LightmapAreaFor(m_visibleBounds);
  if (!surface || FAILED(device->SetRenderTarget(0, surface))) ReportError("Cannot setup rendertarget !");
  lightmap_fn::SetDepthFor(surface);
  lightmap_fn::QueryViewport();
  if (D3DStateManager::Exists()) D3DStateManager::RestoreDefaultStates(0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  // Black is the neutral start for the additive glows drawn later.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  if (g_TerrainLightmapView.extraView && !g_TerrainLightmapExtraViews) {
    restore();
    return;
  }
  // Published only when the map is about to be filled. (x - minX) * invWidth runs from 0 to 1
  // across the same area that Push spreads over -1 to 1, so the two mappings must stay in step.
  m_lightmapScale[0] = area.minX, m_lightmapScale[1] = area.minY;
  m_lightmapScale[2] = area.invWidth, m_lightmapScale[3] = area.invHeight;
  std::copy(m_lightmapScale, m_lightmapScale + 4, g_ShaderScene.lightmapScale);

  // Light shapes: clip-space vertices, identity transforms.
  D3DMATRIX identity{};
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
  device->SetVertexShader(nullptr);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &identity);
  device->SetFVF(LIGHTMAP_LIGHT_FVF);
  device->SetIndices(nullptr);
  ID3DXEffect* effect = c_SHADER_LIGHTGEN::Effect();
  auto& lights = c_SHADER_LIGHTGEN::Lights();
  // Without a usable effect only the light shapes are left out; the glows below are still drawn.
  if (effect && c_SHADER_LIGHTGEN::BaseTechnique()) {
    effect->SetTechnique(c_SHADER_LIGHTGEN::BaseTechnique());
    auto frame = [](D3DAnimatedTexture* t) -> IDirect3DBaseTexture9* {
      D3DTexture* f = t ? t->GetCurrentFrame() : nullptr;
      return f ? f->GetD3DTexture() : nullptr;
    };
    if (D3DXHANDLE h = c_SHADER_LIGHTGEN::Parameter(c_SHADER_LIGHTGEN::SPOT_TEXTURE))
      effect->SetTexture(h, frame(c_SHADER_LIGHTGEN::SpotTexture()));
    if (D3DXHANDLE h = c_SHADER_LIGHTGEN::Parameter(c_SHADER_LIGHTGEN::OMNI_TEXTURE))
      effect->SetTexture(h, frame(c_SHADER_LIGHTGEN::OmniTexture()));
    UINT passes = 0;
    if (SUCCEEDED(effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) {
      for (UINT pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        D3DInterface::CountShaderSwitches(1);
        // Emptied for each pass, since otherwise a second pass would draw the lights of the first
        // one again.
        std::vector<LightmapLightVertex>().swap(lights);
        const TerrainLightmapView& view = g_TerrainLightmapView;
        for (int32_t i = 0; view.lights && i < view.lightCount; ++i)
          if (view.lights[i]) LightmapAppendLight(*this, area, *view.lights[i], &lights);
        effect->CommitChanges();
        // Lights can all be out of reach of the ground, and a draw call needs at least one
        // triangle.
        if (!lights.empty()) {
          const UINT triangles = static_cast<UINT>(lights.size() / 3);
          device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, lights.data(), sizeof(LightmapLightVertex));
          D3DInterface::AddPrimitiveStats(static_cast<int32_t>(triangles));
        }
        effect->EndPass();
      }
      effect->End();
    }
    // Its passes are begun and ended without drawing anything; they are run only for the device
    // states they set.
    if (D3DXHANDLE restoreTechnique = c_SHADER_LIGHTGEN::RestoreTechnique()) {
      effect->SetTechnique(restoreTechnique);
      if (SUCCEEDED(effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) {
        for (UINT pass = 0; pass < passes; ++pass) {
          effect->BeginPass(pass);
          effect->EndPass();
        }
        effect->End();
      }
    }
  }

  // Glows: fixed function, added onto the light shapes.
  device->SetPixelShader(nullptr);
  device->SetVertexShader(nullptr);
  D3DAnimatedTexture* lava = c_SHADER_LIGHTGEN::LavaTexture();
  D3DTexture* lavaFrame = lava ? lava->GetCurrentFrame() : nullptr;
  device->SetTexture(0, lavaFrame ? lavaFrame->GetD3DTexture() : nullptr);
  device->SetTexture(1, nullptr);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetFVF(LIGHTMAP_GLOW_FVF);
  // Source and destination are added at full weight, so overlapping glows grow brighter until a
  // channel saturates.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // The glow colour is the vertex colour times the lava texture, while alpha comes from the vertex
  // alone. Stage 1 is disabled to end the chain there.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  device->SetRenderState(D3DRS_COLORVERTEX, 1);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  // Scales the time by 0.001 and wraps it at 10, so 123456 gives 3.456. The unsigned cast keeps it
  // from going negative, and working in double keeps the fraction exact enough before the wrap.
  const float t = static_cast<float>(std::fmod(static_cast<double>(static_cast<uint32_t>(D3DInterface::GetTime())) * 0.001, 10.0));
  auto& glows = c_SHADER_LIGHTGEN::Glows();
  std::vector<LightmapGlowVertex>().swap(glows);
  for (const c_LEVEL_TERRAIN_NODE_BIG* node : m_visibleNodes)
    for (const c_LEVEL_TERRAIN_CELL* cell : node->cells) LightmapAppendGlows(*cell, area, t, &glows);
  if (!glows.empty()) {
    const UINT triangles = static_cast<UINT>(glows.size() / 3);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, glows.data(), sizeof(LightmapGlowVertex));
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(triangles));
  }
  // Blending is switched off and the lava texture unbound so that they do not carry over into
  // later drawing.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->SetTexture(0, nullptr);
  restore();
}
