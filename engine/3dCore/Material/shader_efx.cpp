// The effect shader: loading, the effect's vocabulary, technique choice,
// reload, and per-material parameters.
#include "engine/3dCore/Material/shader_efx.h"

#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

// Loads an ".efx" effect and turns its parameters and techniques into one EfxVocabulary block,
// which the draw passes then read instead of looking names up again. The value readers and
// PickTechnique go through m_reading, which normally equals m_Effect but points at a candidate
// effect while Reload examines it. CreateParams and CreateDefaultParams build a material's
// parameter block from the texture requests and tweak handles found at load. The globals here are
// shared by all effect shaders; the wind clock in particular carries its phases from one draw to
// the next.
c_SHADER_SCENE g_ShaderScene;
c_SHADER_SETTINGS g_ShaderSettings;
c_WIND_CLOCK g_WindClock;

namespace shader_efx_cpp {

// Indexed by EfxInput, so the order here must follow that enum exactly. Entry 3 is
// IN_CameraPosition in both; swapping two names would send one engine value into another's
// parameter with no error.
const char* const kInputNames[EFX_INPUT_COUNT] = {
    "IN_ObjectMatrix",        "IN_CameraProjectionMatrix", "IN_IdentityMatrix",   "IN_CameraPosition",
    "IN_FogConstant",         "IN_SunLightDirection",      "IN_WorldViewProj",    "IN_WorldIT",
    "IN_ViewIT",              "IN_GlobalAmbient",          "IN_LightFactor",      "IN_SideColor",
    "IN_SunColor",            "IN_ShadowMinRange",         "IN_GlowColor",        "IN_WindData",
    "IN_NoiseColor",          "IN_FogColor",               "IN_SkinMatrixArray",  "IN_GlobalAlpha",
    "IN_DestructionFactor",   "IN_LocalFogVars",           "IN_AtestFactorConst", "IN_TerrainLightmapScaler",
    "IN_TerrainLightmapTexture", "IN_GlobalTime",          "IN_ForcefieldAlpha",  "IN_ForcefieldColor",
    "IN_CameraAlphasDist",    "IN_ShadowTexture",          "IN_ShadowMatrix",     "IN_ShadowFactors",
    "IN_ShadowmapTexelSize",  "IN_ShadowColor",            "IN_OverrideColor",
};

// Indexed by EfxLightInput in the same way, with the light slot filled in for %i: slot 2 and
// LIGHT_Range give "IN_L2_Range".
const char* const kLightFormats[EFX_LIGHT_INPUT_COUNT] = {
    "IN_L%i_Position", "IN_L%i_Ambient", "IN_L%i_Diffuse", "IN_L%i_Specular", "IN_L%i_Umbra",
    "IN_L%i_Penumbra", "IN_L%i_Direction", "IN_L%i_CutOff", "IN_L%i_Range",  "IN_L%i_Att0",
    "IN_L%i_Att1",     "IN_L%i_Att2",      "IN_L%i_Factor",
};

const D3DLIGHT9 kNoLight{};

}  // namespace shader_efx_cpp

// Null cannot serve as the "unknown" mark because a null cache entry means the slot is switched
// off. The address of a private light differs from null and from the lights callers pass, so the
// next SetLight on that slot writes.
const D3DLIGHT9* const kNoCachedLight = &shader_efx_cpp::kNoLight;

// The order matters: m_reading must be set before ReadVocabulary, and FindSpecialPasses needs the
// main technique that ReadVocabulary stores. When loading fails, m_Effect stays null and the
// object remains usable; the render methods and the device callbacks test for that and return.
c_SHADER_EFX::c_SHADER_EFX(const char* name) : c_SHADER(name) {
  m_kind = SHADER_KIND_EFFECT;
  ResetLightCache();
  char path[512];
  ResolvePath(path);
  m_Effect = EffectLoadFile(path);
  if (!m_Effect) {
    LogWarning("FXShader [%s] has no effect and draws nothing !", m_name);
    return;
  }
  m_reading = m_Effect;
  ReadVocabulary(&m_fx, true);
  FindSpecialPasses();
  LookUpTweakHandles();
}

// m_reading is a second pointer to the same effect and holds no reference of its own, so one
// Release is enough.
c_SHADER_EFX::~c_SHADER_EFX() {
  if (m_Effect) m_Effect->Release();
}

// Callers pass a buffer of 512 characters. The file is opened just to learn whether it exists and
// closed at once; if it cannot be opened, the path of "ccolor.efx" replaces it, and that one is
// not probed.
void c_SHADER_EFX::ResolvePath(char* path) {
  path[0] = 0;
  EngineSettings::MakePath(m_name, nullptr, EngineSettings::PATH_EFX, path);
  c_ENGINE_FILE* f = OpenEngineFile(path);
  if (f)
    f->Close();
  else
    EngineSettings::MakePath("ccolor.efx", nullptr, EngineSettings::PATH_EFX, path);
}

// An optional value falls back to defaultValue both when the parameter is missing and when reading
// it fails. A required one is reported instead and gives 0, so defaultValue has no effect when
// required is set. The int and float readers follow the same rule.
int32_t c_SHADER_EFX::GetBoolValue(const char* name, int32_t required, int32_t defaultValue) {
  D3DXHANDLE h = m_reading ? m_reading->GetParameterByName(nullptr, name) : nullptr;
  if (!h) {
    if (!required) return defaultValue;
    ReportError("FXShader: Requied value not found [%s] !", name);
  }
  BOOL v = 0;
  if (!m_reading || FAILED(m_reading->GetBool(h, &v))) {
    if (!required) return defaultValue;
    ReportError(nullptr);
    return 0;
  }
  return v ? 1 : 0;
}

int32_t c_SHADER_EFX::GetIntValue(const char* name, int32_t required, int32_t defaultValue) {
  D3DXHANDLE h = m_reading ? m_reading->GetParameterByName(nullptr, name) : nullptr;
  if (!h) {
    if (!required) return defaultValue;
    ReportError("FXShader: Requied value not found [%s] !", name);
  }
  INT v = 0;
  if (!m_reading || FAILED(m_reading->GetInt(h, &v))) {
    if (!required) return defaultValue;
    ReportError(nullptr);
    return 0;
  }
  return v;
}

float c_SHADER_EFX::GetFloatValue(const char* name, int32_t required, float defaultValue) {
  D3DXHANDLE h = m_reading ? m_reading->GetParameterByName(nullptr, name) : nullptr;
  if (!h) {
    if (!required) return defaultValue;
    ReportError("FXShader: Requied value not found [%s] !", name);
  }
  float v = 0;
  if (!m_reading || FAILED(m_reading->GetFloat(h, &v))) {
    if (!required) return defaultValue;
    ReportError(nullptr);
    return 0;
  }
  return v;
}

// Null is an ordinary result for an optional parameter: the setters in the draw code skip null
// handles, so an effect declares just the inputs it needs.
D3DXHANDLE c_SHADER_EFX::GetParameter(const char* name, int32_t required) {
  D3DXHANDLE h = m_reading ? m_reading->GetParameterByName(nullptr, name) : nullptr;
  if (!h && required) ReportError("FXShader: Requied parameter not found [%s] !", name);
  return h;
}

// Without a D3DInterface both shader versions stay 0, so the choice is then made as for a device
// with no shader support.
D3DXHANDLE c_SHADER_EFX::PickTechnique(const char* name) {
  EffectDeviceShaders device{0, 0, g_XGIVolariDetected != 0};
  if (D3DInterface::Exists()) {
    D3DCAPS9 caps{};
    D3DInterface::GetCaps(&caps);
    device.vertexShaderVersion = caps.VertexShaderVersion;
    device.pixelShaderVersion = caps.PixelShaderVersion;
  }
  return EffectPickTechnique(m_reading, name, device, m_name);
}

DWORD c_SHADER_EFX::BuildFVF(int32_t normal, int32_t diffuse, int32_t specular, int32_t t0, int32_t t1, int32_t t2,
                             int32_t t3, int32_t skin) {
  return EffectBuildFVF(normal != 0, diffuse != 0, specular != 0, t0, t1, t2, t3, skin != 0,
                        m_fx.normalAsDiffuse != 0);
}

// Fills the whole block from m_reading, not from m_Effect, so that Reload can use it on a
// candidate. What an effect leaves out takes a default here; a missing main technique is reported,
// but reading goes on and RenderMain later returns on the null handle.
void c_SHADER_EFX::ReadVocabulary(EfxVocabulary* fx, bool checkConflicts) {
  using namespace shader_efx_cpp;
  fx->normalAsDiffuse = GetBoolValue("IN_NormalAsDiffuse", 0, 0);
  fx->tangentAsSpecular = GetBoolValue("IN_TangentAsSpecular", 0, 0);
  fx->destructionMapAsNormalAlpha = GetBoolValue("DestructionMapAsNormalAlpha", 0, 0);
  fx->destructionMapAsTangentAlpha = GetBoolValue("DestructionMapAsTangentAlpha", 0, 0);
  if (checkConflicts) {
    // Each destruction map needs its carrier: the normal's alpha is available when the normal is
    // sent as diffuse, the tangent's when the tangent is sent as specular.
    if (!fx->normalAsDiffuse && fx->destructionMapAsNormalAlpha == 1) ReportError("Shader requests conflict !");
    if (!fx->tangentAsSpecular && fx->destructionMapAsTangentAlpha == 1) ReportError("Shader requests conflict !");
  }
  // One skin request serves all the vertex formats below; it has no prefixed variants.
  const int32_t skin = GetBoolValue("FVF_RequestSkin", 0, 0);
  // The request values of one vertex format, by prefix.
  auto readFVF = [&](const char* prefix) {
    char n[96];
    int32_t t[4];
    for (int i = 3; i >= 0; --i) {
      // The prefix goes after "FVF_": "Glow_" with i = 2 gives "FVF_Glow_RequestT2Size", and the
      // empty prefix of the main format gives "FVF_RequestT2Size".
      snprintf(n, sizeof(n), "FVF_%sRequestT%iSize", prefix, i);
      t[i] = GetIntValue(n, 0, 0);
    }
    snprintf(n, sizeof(n), "FVF_%sRequestSpecular", prefix);
    const int32_t specular = GetBoolValue(n, 0, 0);
    snprintf(n, sizeof(n), "FVF_%sRequestDiffuse", prefix);
    const int32_t diffuse = GetBoolValue(n, 0, 0);
    snprintf(n, sizeof(n), "FVF_%sRequestNormal", prefix);
    const int32_t normal = GetBoolValue(n, 0, 0);
    return BuildFVF(normal, diffuse, specular, t[0], t[1], t[2], t[3], skin);
  };
  fx->mainFVF = readFVF("");
  fx->mainTechnique = PickTechnique("RenderMain");
  if (!fx->mainTechnique) ReportError("FXShader: Base technique must be present !");
  fx->mainRestore = PickTechnique("RenderMain_Restore");
  fx->baseFVF = readFVF("Base_");
  fx->glowTechnique = PickTechnique("RenderGlow");
  fx->glowRestore = nullptr;
  if (fx->glowTechnique) {
    fx->glowRestore = PickTechnique("RenderGlow_Restore");
    fx->glowFVF = readFVF("Glow_");
    fx->glowRequestTextures = GetBoolValue("GlowRequestTextures", 0, 0);
  }
  fx->shadowTechnique = PickTechnique("RenderShadow");
  if (fx->shadowTechnique) {
    fx->shadowRestore = PickTechnique("RenderShadow_Restore");
    fx->shadowFVF = readFVF("Shadow_");
    fx->shadowRequestTextures = GetBoolValue("ShadowRequestTextures", 0, 0);
  }
  fx->noiseTechnique = PickTechnique("RenderNoise");
  fx->noiseRestore = nullptr;
  if (fx->noiseTechnique) {
    fx->noiseRestore = PickTechnique("RenderNoise_Restore");
    fx->noiseFVF = readFVF("Noise_");
  }
  fx->alphaInDestruction = GetBoolValue("IN_AlphaInDestruction", 0, 0);
  fx->waterTechnique = PickTechnique("RenderMainInwater");
  // An effect without an in-water technique uses its main one with the matching restore, so
  // drawing code can choose waterTechnique without a further test.
  if (fx->waterTechnique) {
    fx->waterRestore = PickTechnique("RenderMainInwater_Restore");
  } else {
    fx->waterTechnique = fx->mainTechnique;
    fx->waterRestore = fx->mainRestore;
  }
  for (int i = 0; i < EFX_INPUT_COUNT; ++i) fx->inputs[i] = GetParameter(kInputNames[i], 0);
  // The handle is tested first because a non-null handle also proves that m_reading is not null;
  // the short circuit keeps the call from running without an effect.
  fx->readsShadowMap = fx->inputs[IN_ShadowTexture] && m_reading->IsParameterUsed(fx->inputs[IN_ShadowTexture], nullptr);
  char n[64];
  for (int slot = 0; slot < 3; ++slot)
    for (int k = 0; k < EFX_LIGHT_INPUT_COUNT; ++k) {
      snprintf(n, sizeof(n), kLightFormats[k], slot);
      fx->lights[slot][k] = GetParameter(n, 0);
    }
  // The identity never changes, so it is written once per loaded effect here and not by the draw
  // passes.
  if (fx->inputs[IN_IdentityMatrix]) {
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    m_reading->SetMatrix(fx->inputs[IN_IdentityMatrix], &identity);
  }
  fx->drawPriority = GetIntValue("DrawPriority", 0, 0);
  fx->receiveLight = GetBoolValue("ReceiveLight", 0, 0);
  fx->haveTangent = GetBoolValue("HaveTangent", 0, 0);
  // The channel is required once the effect declares a tangent; -1 marks "no tangent channel" for
  // effects that do not. The binormal below works the same way.
  fx->tangentChannel = fx->haveTangent ? GetIntValue("TangentChannel", 1, -1) : -1;
  fx->haveBinormal = GetBoolValue("HaveBinormal", 0, 0);
  fx->binormalChannel = fx->haveBinormal ? GetIntValue("BinormalChannel", 1, -1) : -1;
  // Solid is the one flag here that defaults to 1, so an effect which says nothing is treated as
  // solid.
  fx->solid = GetBoolValue("Solid", 0, 1);
  for (int i = 0; i < 8; ++i) {
    snprintf(n, sizeof(n), "TextureRequest%i", i);
    fx->textureRequest[i] = GetIntValue(n, 0, 0);
  }
  for (int i = 0; i < 8; ++i) {
    snprintf(n, sizeof(n), "TextureSlot%i", i);
    fx->textureSlot[i] = GetParameter(n, 0);
  }
}

// Stores pass indices for RenderMain to compare with its pass counter. Both start at -1, which
// matches no pass, so a reload cannot keep an index of the previous effect. A null from GetPass
// marks the end of the technique; 256 just bounds the search.
void c_SHADER_EFX::FindSpecialPasses() {
  m_localFogPass = m_forcefieldPass = -1;
  D3DXHANDLE technique = m_fx.mainTechnique;
  if (m_Effect && technique) {
    const char* names[2] = {"pass_localfog", "pass_forcefield"};
    int32_t* found[2] = {&m_localFogPass, &m_forcefieldPass};
    for (int k = 0; k < 2; ++k)
      for (UINT i = 0; i < 256; ++i) {
        D3DXHANDLE pass = m_Effect->GetPass(technique, i);
        if (!pass) break;
        D3DXPASS_DESC desc{};
        m_Effect->GetPassDesc(pass, &desc);
        if (desc.Name && strcmp(desc.Name, names[k]) == 0) {
          *found[k] = (int32_t)i;
          break;
        }
      }
  }
  LogWarning("ForceFieldPass: [%i] LocalFogPass: [%i]", m_forcefieldPass, m_localFogPass);
}

// The positions are fixed by their use: CreateParams tests 0 for side colour, 1 for constant
// colour, 2 for specular and 3 for the destruction texture, and BindMaterial passes the array on
// to ApplyParams. Handles belong to one effect, so they are looked up again after a reload.
void c_SHADER_EFX::LookUpTweakHandles() {
  const char* names[4] = {"IN_SidecolorAmount", "IN_ConstantColor", "IN_SpecularColorTweak", "IN_DestructionTexture"};
  for (int i = 0; i < 4; ++i) m_tweak[i] = m_Effect ? m_Effect->GetParameterByName(nullptr, names[i]) : nullptr;
}

// D3DX needs this before the device is reset, so the effect lets go of its device resources, and
// OnResetDevice after the reset has succeeded.
void c_SHADER_EFX::OnLostDevice() {
  if (!m_Effect) return;
  m_Effect->OnLostDevice();
  LogWarning("c_SHADER_EFX[%s]=>m_Effect->OnLostDevice();", m_name);
}

void c_SHADER_EFX::OnResetDevice() {
  if (!m_Effect) return;
  m_Effect->OnResetDevice();
  LogWarning("c_SHADER_EFX[%s]=>m_Effect->OnResetDevice();", m_name);
}

// Fading needs an effect that takes the alpha value, and a solid one, since RenderMain draws
// non-solid items in its opaque call whatever their alpha.
int32_t c_SHADER_EFX::CanFade() { return (m_fx.solid && m_fx.inputs[IN_GlobalAlpha]) ? 1 : 0; }

// Reads the new effect into a separate block and swaps it in if it matches the old one. Until then
// m_Effect and m_fx are untouched, so a failed load or a mismatch leaves the shader drawing as
// before.
void c_SHADER_EFX::Reload() {
  char path[512];
  ResolvePath(path);
  ID3DXEffect* fresh = EffectLoadFile(path);
  if (!fresh) return;
  EfxVocabulary next;
  m_reading = fresh;
  ReadVocabulary(&next, false);
  if (next.alphaInDestruction != m_fx.alphaInDestruction) {
    ReportError("Shaders are incompatible !");
    // This difference is reported but does not reject the reload: the old value is carried over
    // and the comparison goes on.
    next.alphaInDestruction = m_fx.alphaInDestruction;
  }
  // Put back before the comparison, so the rejecting path below cannot leave m_reading on an
  // effect it releases.
  m_reading = m_Effect;
  const EfxVocabulary& old = m_fx;
  // Compares what the shader has told materials and meshes about vertex formats, channels and
  // texture kinds. Handles differ between two effects even for the same parameter, so for those it
  // compares presence, not value. Techniques and most inputs may change freely.
  bool same = next.baseFVF == old.baseFVF && next.glowFVF == old.glowFVF && next.shadowFVF == old.shadowFVF &&
              next.noiseFVF == old.noiseFVF && next.mainFVF == old.mainFVF &&
              (next.inputs[IN_SkinMatrixArray] != nullptr) == (old.inputs[IN_SkinMatrixArray] != nullptr) &&
              next.drawPriority == old.drawPriority && next.receiveLight == old.receiveLight &&
              next.haveTangent == old.haveTangent && next.haveBinormal == old.haveBinormal &&
              next.tangentChannel == old.tangentChannel && next.binormalChannel == old.binormalChannel &&
              next.solid == old.solid && next.normalAsDiffuse == old.normalAsDiffuse &&
              next.tangentAsSpecular == old.tangentAsSpecular &&
              next.destructionMapAsNormalAlpha == old.destructionMapAsNormalAlpha &&
              next.destructionMapAsTangentAlpha == old.destructionMapAsTangentAlpha;
  for (int i = 0; same && i < 8; ++i)
    same = next.textureRequest[i] == old.textureRequest[i] &&
           (next.textureSlot[i] != nullptr) == (old.textureSlot[i] != nullptr);
  if (!same) {
    ReportError("New shader is incompatible with old one [%s]", m_name);
    fresh->Release();
    return;
  }
  // Releasing the old effect makes the handles in m_fx and m_tweak stale, so all of them are
  // replaced before anything can draw. FindSpecialPasses comes after the block is copied because
  // it reads m_fx.mainTechnique.
  if (m_Effect) m_Effect->Release();
  m_Effect = fresh;
  m_reading = m_Effect;
  m_fx = next;
  LookUpTweakHandles();
  FindSpecialPasses();
  LogWarning("Shader [%s] reloaded OK !", m_name);
}

// Builds a new block for the caller from the parser's values; with a null parser it holds the
// defaults and no textures.
c_SHADER_PARAMS* c_SHADER_EFX::CreateParams(TexParser* parser) {
  c_SHADER_PARAMS* block = new c_SHADER_PARAMS();
  // A tweak the effect does not declare is left as the block was constructed. Otherwise the
  // default goes in first, so an absent key keeps it.
  auto setTweak = [&](int handle, float* target, float base, int token) {
    if (!m_tweak[handle]) return;
    target[0] = target[1] = target[2] = base;
    target[3] = 1.0f;
    if (parser) parser->GetVector(token, target, 0);
  };
  setTweak(1, block->constantColor, 0.5f, 101);
  setTweak(0, block->sidecolorAmount, 0.5f, 102);
  setTweak(2, block->specularTweak, 1.0f, 135);
  if (m_tweak[3]) {
    block->destructionIndex = 0;
    if (parser) parser->GetInt(161, &block->destructionIndex, 0);
  }
  if (!parser) return block;
  for (int n = 0; n < 8; ++n) {
    const int32_t kind = m_fx.textureRequest[n];
    if (kind < 2 || kind > 4) continue;
    // A kind 4 slot loads its own cubemap if the fourth specular component was given as negative;
    // that component has then done its work as a marker and is set to 1 below. The specular tweak
    // must therefore be read before this loop. Otherwise the slot stays empty and BindSlots uses
    // the scene's environment cubemap.
    if (kind == 4 && !(block->specularTweak[3] < 0.0f)) continue;
    char name[512] = {};
    // A missing key has been reported by the parser; the slot stays empty.
    if (!parser->GetString(77 + n, name, (int)sizeof(name), 1) || !name[0]) continue;
    char path[512] = {};
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
    if (kind == 2) {
      block->textures[n] = new D3DAnimatedTexture(path, 1, 1, (D3DFORMAT)0, 0, 1);
    } else {
      block->cubemaps[n] = new D3DAnimatedCubemap(path, 1, 1, (D3DFORMAT)0, 0);
      if (kind == 4) block->specularTweak[3] = 1.0f;
    }
  }
  return block;
}

// Uses textures the caller already has: slots 0 and 1 of kind 2 take them and are marked as
// borrowed, unlike those CreateParams allocates. A kind 3 request is reported, as there is no
// cubemap to give it, and a missing second texture is reported but leaves the slot null.
c_SHADER_PARAMS* c_SHADER_EFX::CreateDefaultParams(D3DAnimatedTexture* first, D3DAnimatedTexture* second) {
  c_SHADER_PARAMS* block = new c_SHADER_PARAMS();
  for (int n = 0; n < 8; ++n) {
    const int32_t kind = m_fx.textureRequest[n];
    if (kind == 2 && n == 0) {
      block->textures[0] = first;
      block->borrowed[0] = 1;
    } else if (kind == 2 && n == 1) {
      if (!second) ReportError(nullptr);
      block->textures[1] = second;
      block->borrowed[1] = 1;
    } else if (kind == 3) {
      ReportError(nullptr);
    }
  }
  auto set4 = [](float* v, float a) {
    v[0] = v[1] = v[2] = a;
    v[3] = 1.0f;
  };
  if (m_tweak[1]) set4(block->constantColor, 0.5f);
  if (m_tweak[0]) set4(block->sidecolorAmount, 0.5f);
  if (m_tweak[2]) set4(block->specularTweak, 1.0f);
  return block;
}
