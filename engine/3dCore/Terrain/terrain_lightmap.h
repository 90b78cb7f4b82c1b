// The terrain lightmap: a top-down render target over the visible part of
// the terrain into which every view draws one soft shape per dynamic light
// and pulsing glows over lava. The terrain keeps the scaler that maps world
// x, y to lightmap texture coordinates. Drawn through "lightgen.efx", held by
// c_SHADER_LIGHTGEN for all terrains (reference count).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3dx9_effect.h"

class c_ENTITY_LIGHT;
class c_TERRAIN;
class c_LEVEL_TERRAIN_CELL;
class D3DAnimatedTexture;
class D3DTexture;

// Light-shape vertex: clip-space position, light colour (alpha = omni
// weight), ambient colour (alpha = spot weight), shape coordinates.
struct LightmapLightVertex {
  float x, y, z;
  uint32_t colour;
  uint32_t ambient;
  float u, v;
};
static_assert(sizeof(LightmapLightVertex) == 28);
constexpr DWORD LIGHTMAP_LIGHT_FVF = 0x1C2;

// Glow vertex: clip-space position, colour, pattern coordinates.
struct LightmapGlowVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(LightmapGlowVertex) == 24);
constexpr DWORD LIGHTMAP_GLOW_FVF = 0x142;

// The area the lightmap covers: world minimum x, y and the reciprocal sizes.
struct LightmapArea {
  float minX, minY, invWidth, invHeight;
  float largest;  // the larger of width and height
};

// The renderer's values of the view being drawn, beside g_TerrainView: its
// visible-light list (filled just before the scene pass), whether it is a
// reflection or picture view, and its blur target B (the bake's canvas).
struct TerrainLightmapView {
  c_ENTITY_LIGHT* const* lights;
  int32_t lightCount;
  int32_t extraView;
  D3DTexture* bakeTarget;
};
extern TerrainLightmapView g_TerrainLightmapView;

// Console switches: lightmap on (1) and lightmap in extra views (0).
extern int32_t g_TerrainLightmapEnabled;
extern int32_t g_TerrainLightmapExtraViews;

// The area of a box of visible nodes widened by 72 units in x and y.
LightmapArea LightmapAreaFor(const c_AABB& visible);

// Appends the shape of one light (point or spot as read); nothing for
// other types or a light that does not reach the ground.
void LightmapAppendLight(const c_TERRAIN& terrain, const LightmapArea& area, const c_ENTITY_LIGHT& light,
                         std::vector<LightmapLightVertex>* out);
// Appends the lava-surface and lava-layer glows of one cell at time t
// (seconds, 0..10).
void LightmapAppendGlows(const c_LEVEL_TERRAIN_CELL& cell, const LightmapArea& area, float t,
                         std::vector<LightmapGlowVertex>* out);

class c_SHADER_LIGHTGEN {
 public:
  static void Create();
  static void Release();
  static void Reload();
  static void OnLostDevice();
  static void OnResetDevice();
  static D3DXHANDLE PickTechnique(const char* base);

  static ID3DXEffect* Effect() { return s_effect; }
  static int32_t Count() { return s_count; }
  static D3DXHANDLE BaseTechnique() { return s_base; }
  static D3DXHANDLE RestoreTechnique() { return s_restore; }
  static D3DAnimatedTexture* SpotTexture() { return s_spot; }
  static D3DAnimatedTexture* OmniTexture() { return s_omni; }
  static D3DAnimatedTexture* LavaTexture() { return s_lava; }
  static std::vector<LightmapLightVertex>& Lights() { return s_lights; }
  static std::vector<LightmapGlowVertex>& Glows() { return s_glows; }

  enum Param { LIGHT_COLOR, LIGHT_AMBIENT, SPOT_FACTOR, OMNI_FACTOR, SPOT_TEXTURE, OMNI_TEXTURE, PARAM_COUNT };
  static D3DXHANDLE Parameter(Param p) { return s_params[p]; }

  // The effect file's name in the effect folder; tests point it elsewhere.
  static const char* s_fileName;

 private:
  static int32_t s_count;
  static ID3DXEffect* s_effect;
  static D3DXHANDLE s_base, s_restore;
  static D3DXHANDLE s_params[PARAM_COUNT];
  static D3DAnimatedTexture *s_spot, *s_omni, *s_lava;
  static std::vector<LightmapLightVertex> s_lights;
  static std::vector<LightmapGlowVertex> s_glows;
};
