/*
 * Loads the terrain effect once for all users and looks up the handles that drawing needs. Load
 * reads the graphics card's shader support, picks the matching variant of each technique and
 * stores it in a table indexed by the terrain enums. PickTechnique applies a similar choice to a
 * single name, with a fallback to the plain technique. Load and Release are counted, so only the
 * first load and the last release touch the effect itself.
 */
#include "engine/3dCore/Terrain/terrain_effect.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"

// Indexed by the TP_ enum, so names must stay in its order. A name too few would compile and leave
// a null pointer at the end.
const char* const g_TerrainParamNames[TP_COUNT] = {
    "TextureSlot0",          "TextureSlot1",         "TextureSlot2",          "TextureSlot3",
    "TextureSlot4",          "TextureSlot5",         "TextureSlot6",          "Noise3DTexture",
    "TextureTerrainLightmap", "IN_WorldViewProj",     "IN_SunLightDirection",  "IN_SunLightColor",
    "IN_SunLightAmbient",    "IN_SelectionLightFactor", "IN_SelectionMask",    "IN_GlobalLightFactor",
    "IN_FogConstant",        "IN_CameraPosition",    "IN_DetailInfo",         "IN_GrassLayerOffset",
    "IN_GrassBoxBegin",      "IN_GrassWaveCtrl",     "IN_CloudsFactor",       "IN_FogColor",
    "IN_LocalFogParameters", "IN_ShadowMatrix",      "IN_ShadowFactors",      "IN_ShadowmapTexelSize",
    "IN_ShadowColor",        "IN_WaterFumeColor",    "IN_WaterFumeFactors",   "IN_CameraAlphasDist",
    "IN_TerrainLightmapScale", "IN_LavaColorA",      "IN_LavaColorB",         "IN_LocalFogParametersGS",
    "IN_GrassTextureTiles",  "IN_MapBordersAlpha",
};

const char* c_SHADER_TERRAIN::s_fileName = "Zendar.efx";
ID3DXEffect* c_SHADER_TERRAIN::m_Effect = nullptr;
int32_t c_SHADER_TERRAIN::s_loadCount = 0;
D3DXHANDLE c_SHADER_TERRAIN::s_params[TP_COUNT] = {};
D3DXHANDLE c_SHADER_TERRAIN::s_techniques[TT_COUNT] = {};
D3DXHANDLE c_SHADER_TERRAIN::s_layerPicks[2] = {};
D3DXHANDLE c_SHADER_TERRAIN::s_singleLayer = nullptr;

namespace terrain_effect_cpp {

constexpr const char* kOwner = "SHADER_TERRAIN";

enum DeviceClass { CLASS_BASIC, CLASS_PS20, CLASS_LOW_QUALITY };

// Without a device or readable caps the basic class is used. The low-quality setting counts only
// when both shader versions reach 2.0; below that the card is basic either way.
DeviceClass ReadDeviceClass() {
  D3DCAPS9 caps{};
  if (!D3DInterface::Exists() || !D3DInterface::GetCaps(&caps)) return CLASS_BASIC;
  const bool shaders20 = caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  if (!shaders20) return CLASS_BASIC;
  return g_LowQualityRenderer ? CLASS_LOW_QUALITY : CLASS_PS20;
}

ID3DXEffect* CompileEffect(const char* name) { return EffectLoadPlainFile(name); }

}  // namespace terrain_effect_cpp

using namespace terrain_effect_cpp;

D3DXHANDLE c_SHADER_TERRAIN::GetParameter(const char* name) {
  return m_Effect ? m_Effect->GetParameterByName(nullptr, name) : nullptr;
}

// Tries the variant for the card first and takes it only if it also passes validation. The plain
// technique is returned even when validation fails, after a report, so null means that the effect
// is missing or has no technique of that name.
D3DXHANDLE c_SHADER_TERRAIN::PickTechnique(const char* name) {
  if (!m_Effect) return nullptr;
  const DeviceClass cls = ReadDeviceClass();
  if (cls != CLASS_BASIC) {
    char full[256];
    std::snprintf(full, sizeof(full), cls == CLASS_LOW_QUALITY ? "%s_volari" : "%s_ps20", name);
    D3DXHANDLE variant = m_Effect->GetTechniqueByName(full);
    if (variant && EffectValidateTechnique(m_Effect, variant, kOwner)) return variant;
  }
  D3DXHANDLE plain = m_Effect->GetTechniqueByName(name);
  if (!plain) return nullptr;
  if (!EffectValidateTechnique(m_Effect, plain, kOwner)) ReportError("No valid technique found !");
  return plain;
}

void c_SHADER_TERRAIN::Load() {
  // Later calls only raise the count. A failed first load still counts as one, so a retry needs
  // Release or Reload.
  if (s_loadCount++ >= 1) return;
  s_loadCount = 1;
  m_Effect = CompileEffect(s_fileName);
  if (!m_Effect) return;
  for (int p = 0; p < TP_COUNT; ++p) {
    s_params[p] = GetParameter(g_TerrainParamNames[p]);
    // Missing parameters are reported and stay null in the table; loading goes on.
    if (!s_params[p]) ReportError("FXShadcer: Requied parameter not found [%s] !", g_TerrainParamNames[p]);
  }
  // These two are looked up outside the table and are not reported when absent, so their handles
  // can be null.
  s_layerPicks[0] = GetParameter("IN_LayerPickA");
  s_layerPicks[1] = GetParameter("IN_LayerPickB");
  const DeviceClass cls = ReadDeviceClass();
  auto byName = [](const char* n) { return m_Effect->GetTechniqueByName(n); };
  // Base and in-water families: variant by class, plain names as fallback.
  auto family = [&](const char* base, TerrainTechnique draw, TerrainTechnique restore, bool softShadow) {
    char name[128], restoreName[128];
    // This class has no fallback: if the special name is missing, the slot stays null and is
    // reported below.
    if (cls == CLASS_LOW_QUALITY) {
      std::snprintf(name, sizeof(name), "%s_volari", base);
      std::snprintf(restoreName, sizeof(restoreName), "%s_restore_volari", base);
      s_techniques[draw] = byName(name);
      s_techniques[restore] = byName(restoreName);
    } else if (cls == CLASS_PS20) {
      std::snprintf(name, sizeof(name), "%s_ps20", base);
      std::snprintf(restoreName, sizeof(restoreName), "%s_restore_ps20", base);
      s_techniques[draw] = byName(name);
      s_techniques[restore] = byName(restoreName);
      if (softShadow) {
        std::snprintf(name, sizeof(name), "%s_ps20_SoftShadow", base);
        s_techniques[TT_SOFT_SHADOW] = byName(name);
      }
      // The restore technique is replaced together with the draw technique, so both come from the
      // same variant.
      if (!s_techniques[draw]) {
        std::snprintf(restoreName, sizeof(restoreName), "%s_restore", base);
        s_techniques[draw] = byName(base);
        s_techniques[restore] = byName(restoreName);
      }
    } else {
      std::snprintf(restoreName, sizeof(restoreName), "%s_restore", base);
      s_techniques[draw] = byName(base);
      s_techniques[restore] = byName(restoreName);
    }
    if (!s_techniques[draw]) ReportError(nullptr);
  };
  family("Terrain_base", TT_BASE, TT_BASE_RESTORE, true);
  // Only the ps20 class looks for a soft-shadow technique. In the other classes, or when the
  // effect lacks it, the slot is still empty here and shares the base technique. This relies on
  // Release having cleared the table before a reload.
  if (!s_techniques[TT_SOFT_SHADOW]) s_techniques[TT_SOFT_SHADOW] = s_techniques[TT_BASE];
  for (TerrainTechnique t : {TT_BASE, TT_SOFT_SHADOW, TT_BASE_RESTORE})
    EffectValidateTechnique(m_Effect, s_techniques[t], kOwner);
  s_singleLayer = nullptr;
  // Looked up for the low-quality class alone and kept only if it validates. In other cases the
  // handle stays null.
  if (cls == CLASS_LOW_QUALITY) {
    const D3DXHANDLE single = byName("Terrain_base_single_volari");
    if (single && EffectValidateTechnique(m_Effect, single, kOwner)) s_singleLayer = single;
  }
  family("Terrain_inwater", TT_INWATER, TT_INWATER_RESTORE, false);
  for (TerrainTechnique t : {TT_INWATER, TT_INWATER_RESTORE}) EffectValidateTechnique(m_Effect, s_techniques[t], kOwner);
  static const char* const optional[] = {"Terrain_grass",     "Terrain_grass_restore",     "Terrain_lava",
                                         "Terrain_lava_restore", "Terrain_glow",          "Terrain_glow_restore",
                                         "Terrain_smallmark", "Terrain_smallmark_restore", "Terrain_trimark",
                                         "Terrain_trimark_restore", "Terrain_GPO",        "Terrain_GPO_restore"};
  // Fills twelve slots in a row from TT_GRASS, so the enum must list them in the order of the
  // names above: slot TT_GRASS + 1 gets the grass restore technique. Missing ones stay null
  // without a report.
  for (int k = 0; k < 12; ++k) s_techniques[TT_GRASS + k] = PickTechnique(optional[k]);
}

void c_SHADER_TERRAIN::Release() {
  // Returns while other users remain. The last call, or an extra one at 0, goes on to the cleanup,
  // where the count is set to 0.
  if (s_loadCount-- > 1) return;
  s_loadCount = 0;
  if (m_Effect) m_Effect->Release();
  m_Effect = nullptr;
  // The handles came from the released effect, so they are cleared to keep them from being used
  // with the next one.
  std::memset(s_params, 0, sizeof(s_params));
  std::memset(s_techniques, 0, sizeof(s_techniques));
  s_layerPicks[0] = s_layerPicks[1] = nullptr;
  s_singleLayer = nullptr;
}

// Sets the count to 1 to force a real release and load, then restores it for the existing users.
// The effect is a new object afterwards, so handles kept elsewhere are stale and parameter values
// must be set again.
void c_SHADER_TERRAIN::Reload() {
  const int32_t count = s_loadCount;
  s_loadCount = 1;
  Release();
  Load();
  s_loadCount = count;
}

// Lets the effect drop its device resources and has to run before the device is reset.
// OnResetDevice is the matching call afterwards; the handles stay valid across the pair.
void c_SHADER_TERRAIN::OnLostDevice() {
  if (!m_Effect) return;
  m_Effect->OnLostDevice();
  LogWarning("c_SHADER_TERRAIN=>m_Effect->OnLostDevice();");
}

void c_SHADER_TERRAIN::OnResetDevice() {
  if (!m_Effect) return;
  m_Effect->OnResetDevice();
  LogWarning("c_SHADER_TERRAIN=>m_Effect->OnResetDevice();");
}
