// The terrain baked to a picture: every big node with its four layers and
// every water cell tinted on top, painted top-down into the renderer's blur
// target B, read back and resampled on the processor into a caller's 32-bit
// texture (minimap and level preview). Drawn through "TerrainToTexture.efx",
// held by c_TERRAIN_TEX for all terrains (load count).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3dx9_effect.h"

class c_TERRAIN_TEX {
 public:
  static void Load();
  static void Release();
  static void Reload();
  static void OnLostDevice();
  static void OnResetDevice();

  static ID3DXEffect* Effect() { return m_Effect; }
  static int32_t LoadCount() { return s_loadCount; }
  // The system-memory copy of blur target B; made again when the target's
  // size or format changed.
  static IDirect3DTexture9* CopyTexture(UINT width, UINT height, D3DFORMAT format);

  enum Technique { RENDER_MAIN, RENDER_MAIN_WL, TECHNIQUE_COUNT };
  enum Param { TERRA_TEX0, TERRA_TEX1, TERRA_TEX2, TERRA_TEX3, BOX_INFO, SUN_VECTOR, BLEND_COLOR, PARAM_COUNT };
  static D3DXHANDLE TechniqueHandle(Technique t) { return s_techniques[t]; }
  static D3DXHANDLE Parameter(Param p) { return s_params[p]; }

  // The effect file's name in the effect folder; tests point it elsewhere.
  static const char* s_fileName;

 private:
  static ID3DXEffect* m_Effect;
  static int32_t s_loadCount;
  static IDirect3DTexture9* s_copy;
  static D3DXHANDLE s_techniques[TECHNIQUE_COUNT];
  static D3DXHANDLE s_params[PARAM_COUNT];
};

// The bake-off switch (0): set, RenderToTexture does nothing.
extern int32_t g_TerrainBakeOff;

// Water tint of a cell's surface by its lava type: water (0) or lava (1, 2).
void TerrainBakeBlendColour(int32_t lavaType, float out[4]);

// A 32-bit texel of a 16-bit R5G6B5 one: the low bits stay zero.
inline uint32_t TerrainBakeExpand565(uint16_t t) {
  return 0xFF000000u | static_cast<uint32_t>((t >> 11) & 31) * 8 << 16 | static_cast<uint32_t>((t >> 5) & 63) * 4 << 8 |
         static_cast<uint32_t>(t & 31) * 8;
}

// Nearest-texel resample of a picture of w x h (A8R8G8B8, X8R8G8B8 or
// R5G6B5, rows `sourcePitch` bytes apart) into W x H opaque 32-bit texels
// (rows `targetPitch` bytes apart). 0 and the target untouched for another
// format, an empty size or a pitch shorter than a row.
int32_t TerrainBakeResample(const uint8_t* source, int32_t sourcePitch, int32_t w, int32_t h, D3DFORMAT format,
                            uint8_t* target, int32_t targetPitch, int32_t W, int32_t H);
