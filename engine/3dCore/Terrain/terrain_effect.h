// The one program-wide holder of the terrain effect "Zendar.efx": parameter
// and technique handles looked up once, the technique variant per device
// class, device loss and reset. Shared by every terrain by load count.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3dx9_effect.h"

enum TerrainParam : int32_t {
  TP_TEXTURE_SLOT0,
  TP_TEXTURE_SLOT1,
  TP_TEXTURE_SLOT2,
  TP_TEXTURE_SLOT3,
  TP_TEXTURE_SLOT4,
  TP_TEXTURE_SLOT5,
  TP_TEXTURE_SLOT6,
  TP_NOISE3D,
  TP_LIGHTMAP,
  TP_WORLD_VIEW_PROJ,
  TP_SUN_DIRECTION,
  TP_SUN_COLOR,
  TP_SUN_AMBIENT,
  TP_SELECTION_LIGHT,
  TP_SELECTION_MASK,
  TP_GLOBAL_LIGHT,
  TP_FOG_CONSTANT,
  TP_CAMERA_POSITION,
  TP_DETAIL_INFO,
  TP_GRASS_LAYER_OFFSET,
  TP_GRASS_BOX_BEGIN,
  TP_GRASS_WAVE_CTRL,
  TP_CLOUDS_FACTOR,
  TP_FOG_COLOR,
  TP_LOCAL_FOG,
  TP_SHADOW_MATRIX,
  TP_SHADOW_FACTORS,
  TP_SHADOW_TEXEL,
  TP_SHADOW_COLOR,
  TP_FUME_COLOR,
  TP_FUME_FACTORS,
  TP_CAMERA_ALPHAS,
  TP_LIGHTMAP_SCALE,
  TP_LAVA_COLOR_A,
  TP_LAVA_COLOR_B,
  TP_LOCAL_FOG_GS,
  TP_GRASS_TILES,
  TP_MAP_BORDERS,
  TP_COUNT
};

enum TerrainTechnique : int32_t {
  TT_BASE,
  TT_BASE_RESTORE,
  TT_SOFT_SHADOW,
  TT_INWATER,
  TT_INWATER_RESTORE,
  TT_GRASS,
  TT_GRASS_RESTORE,
  TT_LAVA,
  TT_LAVA_RESTORE,
  TT_GLOW,
  TT_GLOW_RESTORE,
  TT_SMALLMARK,
  TT_SMALLMARK_RESTORE,
  TT_TRIMARK,
  TT_TRIMARK_RESTORE,
  TT_GPO,
  TT_GPO_RESTORE,
  TT_COUNT
};

extern const char* const g_TerrainParamNames[TP_COUNT];

class c_SHADER_TERRAIN {
 public:
  static void Load();
  static void Release();
  static void Reload();
  static void OnLostDevice();
  static void OnResetDevice();
  static D3DXHANDLE GetParameter(const char* name);
  static D3DXHANDLE PickTechnique(const char* name);

  static ID3DXEffect* Effect() { return m_Effect; }
  // Whether a technique samples the shadow map (its sixth texture slot).
  static int32_t ReadsShadowMap() {
    return m_Effect && s_params[TP_TEXTURE_SLOT6] && m_Effect->IsParameterUsed(s_params[TP_TEXTURE_SLOT6], nullptr);
  }
  static int32_t LoadCount() { return s_loadCount; }
  static D3DXHANDLE Param(TerrainParam p) { return s_params[p]; }
  static D3DXHANDLE Technique(TerrainTechnique t) { return s_techniques[t]; }
  // The low-quality pass's two layer picks ("IN_LayerPickA", "IN_LayerPickB":
  // one-hot vectors over the vertex weights); null when the effect has none.
  static D3DXHANDLE LayerPick(int32_t which) { return s_layerPicks[which ? 1 : 0]; }
  // The low-quality pass of a node with one layer ("Terrain_base_single_volari",
  // the first slot alone); null outside the low-quality renderer or when the
  // effect has no valid one.
  static D3DXHANDLE SingleLayerTechnique() { return s_singleLayer; }

  // The effect file's name in the effect folder; tests point it elsewhere.
  static const char* s_fileName;

 private:
  static ID3DXEffect* m_Effect;
  static int32_t s_loadCount;
  static D3DXHANDLE s_params[TP_COUNT];
  static D3DXHANDLE s_techniques[TT_COUNT];
  static D3DXHANDLE s_layerPicks[2];
  static D3DXHANDLE s_singleLayer;
};
