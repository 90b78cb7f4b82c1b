/*
 * Draws queued water and lava surfaces, one queue for each shader instance. The material hooks
 * pass surfaces to AddToQueue, and the renderer hook later calls RenderQueue, which gathers the
 * frame values once, sorts the queue and runs up to four passes: plain water, rippled water,
 * reflective lava and effect lava. The first pass also notes which of the others are needed.
 * Programs, shore textures and the lava effect are static, made with the first instance and
 * released with the last. The queue holds bare pointers, so mirrors and reflections must stay
 * alive until RenderQueue has run.
 */
#include "engine/3dCore/Water/shader_water.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/rain_ripples.h"
#include "engine/3dCore/Water/water_constants.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"

// Indexed by WaterLavaInput, so both lists must keep the same order: a name out of place would
// send a value to the wrong effect parameter.
const char* const g_WaterLavaInputNames[LAVA_IN_COUNT] = {
    "IN_BaseTexture0",  "IN_BaseTexture1",      "IN_BorderMap",    "IN_BorderTexture",    "IN_CameraProjectionMatrix",
    "IN_TextureScaler", "IN_BorderMapScaler",   "IN_GlobalFogAB",  "IN_CameraPosition",   "IN_SunDirection",
    "IN_SunAmbient",    "IN_SunDiffuse",        "IN_Time",         "IN_TimeNM",           "IN_Lava20NoiseVolume",
    "IN_LavaColor1",    "IN_LavaColor2",        "IN_LavaFactor",   "IN_CameraAlphasDist", "IN_EntityHeight",
    "IN_MapBordersAlpha"};

namespace shader_water_cpp {

void DrawMirror(c_ENTITY_MIRROR* mirror, DWORD) { mirror->Draw(); }

// Reads a shader assembly file and assembles it; empty on any failure.
bool Assemble(const char* name, int32_t kind, ID3DXBuffer** code) {
  *code = nullptr;
  // The two shader loaders use the device without a check once this returns true, so a missing
  // device has to fail here.
  if (!D3DInterface::DeviceIfAny()) return false;
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, kind, path);
  std::vector<char> text;
  if (!ReadEngineFile(path, &text)) return false;
  const uint32_t size = static_cast<uint32_t>(text.size());
  ID3DXBuffer* errors = nullptr;
  const bool ok = SUCCEEDED(D3DXAssembleShader(text.data(), size, nullptr, nullptr, 0, code, &errors)) && *code;
  if (!ok) ReportError("Cannot assemble [%s] !", path);
  if (errors) errors->Release();
  return ok;
}

IDirect3DBaseTexture9* Frame(const D3DAnimatedTexture* t) {
  D3DTexture* f = t ? t->GetCurrentFrame() : nullptr;
  return f ? f->texture : nullptr;
}

IDirect3DBaseTexture9* Tex(const D3DTexture* t) { return t ? t->texture : nullptr; }

D3DAnimatedTexture* LoadTextureFile(const char* name) {
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
  return new D3DAnimatedTexture(path, 1, 1, D3DFMT_UNKNOWN, 0, 0);
}

void Sampler(IDirect3DDevice9* d, DWORD stage, DWORD mip, DWORD address) {
  d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
  d->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
}

void VsConst(IDirect3DDevice9* d, UINT reg, const c_VECTOR4& v) { d->SetVertexShaderConstantF(reg, &v.x, 1); }
void PsConst(IDirect3DDevice9* d, UINT reg, const c_VECTOR4& v) { d->SetPixelShaderConstantF(reg, &v.x, 1); }

// Direct3D takes float stage states as a DWORD holding the same bits: 1.0f must arrive as
// 0x3F800000, while a plain conversion would pass 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DXVECTOR4 Dx(const c_VECTOR4& v) { return D3DXVECTOR4{v.x, v.y, v.z, v.w}; }

const c_WATER_PARAMS& Params(const c_WATER_QUEUE_ENTRY& e) { return e.mirror->params; }
c_VECTOR4 Colour(const c_WATER_PARAMS& p, int32_t at) {
  return Vec4(p.field[at].f, p.field[at + 1].f, p.field[at + 2].f, p.field[at + 3].f);
}

constexpr uint32_t SEEN_EFFECT_LAVA = 1, SEEN_REFLECTIVE_LAVA = 2, SEEN_RIPPLES = 4;

}  // namespace shader_water_cpp

using namespace shader_water_cpp;

WaterShaderHooks g_WaterShaderHooks{&DrawMirror, nullptr};

int32_t c_SHADER_WATER::s_instances = 0;
IDirect3DVertexShader9* c_SHADER_WATER::s_waterVS = nullptr;
IDirect3DPixelShader9* c_SHADER_WATER::s_waterPS = nullptr;
IDirect3DVertexShader9* c_SHADER_WATER::s_lavaVS = nullptr;
IDirect3DPixelShader9* c_SHADER_WATER::s_lavaPS = nullptr;
D3DAnimatedTexture* c_SHADER_WATER::s_shore = nullptr;
D3DAnimatedTexture* c_SHADER_WATER::s_lavaShore = nullptr;
ID3DXEffect* c_SHADER_WATER::s_lavaEffect = nullptr;
D3DXHANDLE c_SHADER_WATER::s_lavaTechnique = nullptr;
D3DXHANDLE c_SHADER_WATER::s_lavaRestore = nullptr;
D3DXHANDLE c_SHADER_WATER::s_lavaInputs[LAVA_IN_COUNT] = {};

IDirect3DVertexShader9* WaterLoadVertexShader(const char* name) {
  ID3DXBuffer* code = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  if (Assemble(name, EngineSettings::PATH_VS, &code))
    D3DInterface::DeviceIfAny()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

IDirect3DPixelShader9* WaterLoadPixelShader(const char* name) {
  ID3DXBuffer* code = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (Assemble(name, EngineSettings::PATH_PS, &code))
    D3DInterface::DeviceIfAny()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

c_VECTOR4 WaterMapBordersConstant(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return Vec4(0, 0, 0, 0);
  return Vec4(24.0f * w - 175.0f, 24.0f * h - 175.0f, 1.0f / 175.0f, 1.0f / 175.0f);
}

// Multiplying by this maps a terrain position to the range 0 to 1: with 100 cells the factor is 1
// / 2400, so position 1200 gives 0.5. The size check avoids a division by zero.
c_VECTOR4 WaterBorderScaleConstant(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return Vec4(0, 0, 0, 0);
  return Vec4(1.0f / (24.0f * w), 1.0f / (24.0f * h), 0, 0);
}

// The scale is 1 / 48 per unit, negated for v. Without pixel shader 2.0 only the fraction of the
// scroll is kept: 2.75 becomes 0.75 and, since fmod keeps the sign, -1.25 becomes -0.25.
c_VECTOR4 WaterLavaTextureScaler(float u, float v, int32_t ps20) {
  if (u == 0.0f && v == 0.0f) return Vec4(1.0f / 48, -1.0f / 48, 0, 0);
  if (!ps20) return Vec4(1.0f / 48, -1.0f / 48, std::fmod(u, 1.0f), std::fmod(v, 1.0f));
  return Vec4(1.0f / 48, -1.0f / 48, u, v);
}

// Starts from a cleared struct and overwrites what it can reach, so a missing renderer, level,
// camera, terrain or atmosphere leaves its defaults. Without terrain, for example, the sizes stay
// 0 and the border constants become zero vectors.
void WaterGatherFrameValues(WaterFrameValues* f) {
  *f = WaterFrameValues{};
  f->viewProjection.SetIdentity();
  if (c_RENDERER* r = c_RENDERER::Get()) {
    f->viewProjection = r->m_viewProjection;
    f->cameraPosition = r->m_cameraPosition;
  }
  c_LEVEL* level = LevelGetCurrent();
  if (level) {
    if (c_ENTITY_CAMERA* camera = level->GetCamera()) f->farPlane = camera->GetFarPlane();
    if (auto* terrain = dynamic_cast<c_TERRAIN*>(level->GetTerrain())) {
      f->terrainWidth = terrain->Width();
      f->terrainHeight = terrain->Height();
      f->borderLineMap = terrain->GetBorderLineMap();
    }
    if (level->GetAtmosphere()) {
      level->GetSunDirection(f->sunDirection);
      f->sunDiffuse = LevelGetSunDiffuse();
      f->sunAmbient = LevelGetSunAmbient();
      f->fogConstants = LevelGetFogConstants();
      f->windAngle = LevelGetWindDirection();
      f->windStrength = LevelGetWindStrength();
    }
  }
  f->time = static_cast<uint32_t>(D3DInterface::TimeIfAny());
}

// The shared objects are made by the instance that finds the count at 0. Names are copied, cut to
// 511 characters, and the textures are loaded from the copies; an empty name leaves its texture
// null, which Frame accepts.
c_SHADER_WATER::c_SHADER_WATER(const char* name1, const char* name2) : c_SHADER(nullptr) {
  m_kind = SHADER_KIND_WATER;
  if (s_instances == 0) CreateClassState();
  ++s_instances;
  snprintf(m_name1, sizeof(m_name1), "%s", name1 ? name1 : "");
  snprintf(m_name2, sizeof(m_name2), "%s", name2 ? name2 : "");
  if (m_name1[0]) m_texture1 = LoadTextureFile(m_name1);
  if (m_name2[0]) m_texture2 = LoadTextureFile(m_name2);
}

c_SHADER_WATER::~c_SHADER_WATER() {
  if (--s_instances <= 0) {
    s_instances = 0;
    DestroyClassState();
  }
  delete m_texture1;
  delete m_texture2;
}

// A program that fails to load leaves its pointer null and the rest still load.
// ChooseLavaTechniques has to come after the effect is loaded because it reads s_lavaEffect.
void c_SHADER_WATER::CreateClassState() {
  const D3DCAPS9 caps = D3DInterface::CapsIfAny();
  s_waterVS = WaterLoadVertexShader("materials/Water/Standard.vsh");
  s_waterPS = WaterLoadPixelShader(WaterPixelShaderName(caps.PixelShaderVersion));
  s_lavaVS = WaterLoadVertexShader("materials/Water/Lava_Reflection.vsh");
  s_lavaPS = WaterLoadPixelShader("materials/Water/Lava_Reflection.psh");
  s_shore = LoadTextureFile("Borderline.dds");
  s_lavaShore = LoadTextureFile("Borderline_lava.dds");
  char path[512] = {};
  EngineSettings::MakePath("lava_shader.efx", nullptr, EngineSettings::PATH_EFX, path);
  s_lavaEffect = D3DInterface::DeviceIfAny() ? EffectLoadFile(path) : nullptr;
  ChooseLavaTechniques();
}

void c_SHADER_WATER::ChooseLavaTechniques() {
  s_lavaTechnique = s_lavaRestore = nullptr;
  std::fill(std::begin(s_lavaInputs), std::end(s_lavaInputs), nullptr);
  ID3DXEffect* e = s_lavaEffect;
  if (!e) return;  // no effect: the effect lava pass is skipped
  const D3DCAPS9 caps = D3DInterface::CapsIfAny();
  if (caps.VertexShaderVersion >= 0xFFFE0200u || caps.PixelShaderVersion >= 0xFFFF0200u) {
    s_lavaTechnique = e->GetTechniqueByName("RenderMain_20");
    if (!s_lavaTechnique) s_lavaTechnique = e->GetTechniqueByName("RenderMain");
    s_lavaRestore = e->GetTechniqueByName("RenderMain_Restore_20");
    if (!s_lavaRestore) s_lavaRestore = e->GetTechniqueByName("RenderMain_Restore");
  } else {
    s_lavaTechnique = e->GetTechniqueByName("RenderMain");
    s_lavaRestore = e->GetTechniqueByName("RenderMain_Restore");
  }
  if (!s_lavaTechnique) ReportError("Lava effect has no main technique !");
  if (!s_lavaRestore) ReportError("Lava effect has no restore technique !");
  for (int32_t i = 0; i < LAVA_IN_COUNT; ++i) {
    // A null parent looks the name up among the top-level parameters. A missing input is stored as
    // null, and only a required one is reported.
    s_lavaInputs[i] = e->GetParameterByName(nullptr, g_WaterLavaInputNames[i]);
    if (!s_lavaInputs[i] && i < LAVA_REQUIRED_INPUTS)
      ReportError("FXShadcer: Requied parameter not found [%s] !", g_WaterLavaInputNames[i]);
  }
}

// The pointers go back to null because a later first instance fills them again, and a stale one
// could be used or released twice before that. The handles are cleared along with the effect that
// gave them out.
void c_SHADER_WATER::DestroyClassState() {
  if (s_waterVS) s_waterVS->Release();
  if (s_waterPS) s_waterPS->Release();
  if (s_lavaVS) s_lavaVS->Release();
  if (s_lavaPS) s_lavaPS->Release();
  s_waterVS = nullptr, s_waterPS = nullptr, s_lavaVS = nullptr, s_lavaPS = nullptr;
  delete s_shore;
  delete s_lavaShore;
  s_shore = s_lavaShore = nullptr;
  if (s_lavaEffect) s_lavaEffect->Release();
  s_lavaEffect = nullptr;
  s_lavaTechnique = s_lavaRestore = nullptr;
  std::fill(std::begin(s_lavaInputs), std::end(s_lavaInputs), nullptr);
}

// D3DX requires an effect to let go of its device resources before the device is reset and to take
// them up again through OnResetDevice. The effect is shared, so a call on one instance serves them
// all.
void c_SHADER_WATER::OnLostDevice() {
  if (s_lavaEffect) s_lavaEffect->OnLostDevice();
  LogWarning("c_SHADER_WATER=>m_EffectLava->OnLostDevice();");
}

void c_SHADER_WATER::OnResetDevice() {
  if (s_lavaEffect) s_lavaEffect->OnResetDevice();
  LogWarning("c_SHADER_WATER=>m_EffectLava->OnResetDevice();");
}

// The bounds are copied, the two pointers are not. Nothing looks for duplicates, so a mirror added
// twice is drawn twice.
void c_SHADER_WATER::AddToQueue(c_ENTITY_MIRROR* mirror, D3DTexture* reflection, const c_AABB& bounds) {
  if (!mirror) return;
  m_queue.push_back(c_WATER_QUEUE_ENTRY{mirror, reflection, bounds});
}

void c_SHADER_WATER::DrawEntry(const c_WATER_QUEUE_ENTRY& e) {
  if (g_WaterShaderHooks.drawSurface) g_WaterShaderHooks.drawSurface(e.mirror, GetFVF());
}

void c_SHADER_WATER::RenderQueue() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  // Swapping with an empty vector also frees the memory, which clear would keep. The queue is
  // emptied without a device too, so entries do not pile up.
  if (m_queue.empty() || !d) {
    std::vector<c_WATER_QUEUE_ENTRY>().swap(m_queue);
    return;
  }
  if (g_WaterShaderHooks.touchSkyCubemap) g_WaterShaderHooks.touchSkyCubemap();
  // Puts surfaces with the same reflection side by side, so stage 1 is rebound less often. The
  // stable sort keeps the queue order within a group, and comparing integers gives unrelated
  // pointers a defined order.
  if (m_queue.size() > 1)
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const c_WATER_QUEUE_ENTRY& a, const c_WATER_QUEUE_ENTRY& b) {
      return reinterpret_cast<uintptr_t>(a.reflection) < reinterpret_cast<uintptr_t>(b.reflection);
    });
  WaterFrameValues f;
  WaterGatherFrameValues(&f);

  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetVertexShader(s_waterVS);
  D3DInterface::CountShaderSwitches(1);
  c_WATER_WAVES_MANAGER::UpdateWaves();
  d->SetTexture(2, Tex(c_WATER_WAVES_MANAGER::WaveNormalTexture()));
  d->SetTexture(0, Tex(c_WATER_WAVES_MANAGER::WavePerturbationTexture()));
  d->SetTexture(3, Tex(f.borderLineMap));
  Sampler(d, 0, D3DTEXF_NONE, D3DTADDRESS_WRAP);
  Sampler(d, 1, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
  Sampler(d, 2, D3DTEXF_NONE, D3DTADDRESS_WRAP);
  Sampler(d, 3, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
  Sampler(d, 4, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
  d->SetTexture(4, Frame(s_shore));

  d->SetVertexShaderConstantF(4, &f.viewProjection.m[0][0], 4);
  VsConst(d, 9, f.cameraPosition);
  VsConst(d, 90, f.fogConstants);
  // A far plane at 1000 gives 900 and 0.01, the reciprocal of the 100 taken off. A far plane
  // nearer than 100 is held at 0.
  VsConst(d, 66, Vec4(std::max(f.farPlane - 100.0f, 0.0f), 0.01f, 0, 0));
  VsConst(d, 50, WaterMapBordersConstant(f.terrainWidth, f.terrainHeight));
  VsConst(d, 89, WaterBorderScaleConstant(f.terrainWidth, f.terrainHeight));
  VsConst(d, 75, f.sunDirection);
  VsConst(d, 76, f.sunDiffuse);
  VsConst(d, 77, f.sunAmbient);
  // Taylor coefficients: 1, -1/3!, 1/5!, -1/7! for sine here, and 1, -1/2!, 1/4!, -1/6! for cosine
  // in the next register.
  VsConst(d, 14, Vec4(1.0f, -1.0f / 6, 1.0f / 120, -1.0f / 5040));
  VsConst(d, 15, Vec4(1.0f, -1.0f / 2, 1.0f / 24, -1.0f / 720));

  d->SetPixelShader(s_waterPS);
  D3DInterface::CountShaderSwitches(1);
  // The device and m_lastStage1 are reset together. WaterPass skips the bind when the texture
  // matches m_lastStage1, so a value left from an earlier frame could suppress a bind that is
  // needed.
  d->SetTexture(1, nullptr);
  m_lastStage1 = nullptr;
  const float sine = std::sin(f.windAngle), cosine = std::cos(f.windAngle);
  const D3DCAPS9 caps = D3DInterface::CapsIfAny();
  const int32_t ps20 = caps.PixelShaderVersion >= 0xFFFF0200u;

  uint32_t seen = 0;
  WaterPass(f, 0, ps20, sine, cosine, &seen);
  if (seen & SEEN_RIPPLES) {
    // The settings are refreshed first, so a console change is already in them when the rain is
    // updated. The ripple pass reuses the programs and samplers of the first pass and swaps just
    // the textures of stages 0 and 2, so it has to run before the lava passes change the programs.
    WaterReadRippleConsole();
    c_WATER_WAVES_MANAGER::UpdateRain();
    d->SetTexture(2, Tex(c_WATER_WAVES_MANAGER::RainNormalTexture()));
    d->SetTexture(0, Tex(c_WATER_WAVES_MANAGER::RainPerturbationTexture()));
    WaterPass(f, 1, ps20, sine, cosine, nullptr);
    c_WATER_WAVES_MANAGER::UpdateWaves();
    d->SetTexture(2, Tex(c_WATER_WAVES_MANAGER::WaveNormalTexture()));
    d->SetTexture(0, Tex(c_WATER_WAVES_MANAGER::WavePerturbationTexture()));
  }
  if (seen & SEEN_REFLECTIVE_LAVA) ReflectiveLavaPass(f);
  if (seen & SEEN_EFFECT_LAVA) EffectLavaPass(f, ps20);
  std::vector<c_WATER_QUEUE_ENTRY>().swap(m_queue);
}

// A non-null seen marks the first pass, which draws type 0 without ripples and flags or reports
// the rest. A null seen marks the ripple pass, which draws type 0 with ripples and skips the rest
// silently, since unknown types were reported before.
void c_SHADER_WATER::WaterPass(const WaterFrameValues& f, int32_t ripples, int32_t ps20, float sine, float cosine,
                               uint32_t* seen) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  const c_WATER_PARAMS* last = nullptr;
  for (const c_WATER_QUEUE_ENTRY& e : m_queue) {
    const c_WATER_PARAMS& p = Params(e);
    const int32_t type = p.field[WATER_FIELD_LAVA_TYPE].i;
    const int32_t rippleFlag = p.field[WATER_FIELD_RIPPLES].i != 0;
    if (seen) {
      if (type == 1) {
        *seen |= SEEN_EFFECT_LAVA;
        continue;
      }
      if (type == 2) {
        *seen |= SEEN_REFLECTIVE_LAVA;
        continue;
      }
      if (type != 0) {
        ReportError("Unknown lava type !");
        continue;
      }
      if (rippleFlag) {
        *seen |= SEEN_RIPPLES;
        continue;
      }
    } else if (type != 0 || !rippleFlag) {
      continue;
    }
    IDirect3DBaseTexture9* stage1 = e.reflection ? Tex(e.reflection) : Frame(m_texture2);
    if (stage1 != m_lastStage1) {
      d->SetTexture(1, stage1);
      m_lastStage1 = stage1;
    }
    // Surfaces whose parameters are equal byte for byte share the constants already on the device.
    // last starts null, so the first surface drawn in a pass uploads its own set. It points at the
    // mirror's parameters, not at a copy.
    if (!last || std::memcmp(last, &p, sizeof(p)) != 0) {
      const float bump = p.field[WATER_FIELD_BUMP_SCALE].f;
      // Without pixel shader 2.0 the bump offsets go through the stage's 2 x 2 matrix, here the
      // bump scale times a rotation by the wind angle. A scale of 0.5 at 90 degrees gives 00 = 0,
      // 01 = -0.5, 10 = 0.5 and 11 = 0.
      if (!ps20) {
        d->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, FloatBits(bump * cosine));
        d->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, FloatBits(-bump * sine));
        d->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, FloatBits(bump * sine));
        d->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, FloatBits(bump * cosine));
      }
      c_VECTOR4 pixel[5];
      WaterPixelConstants(p, f.windAngle, pixel);
      d->SetPixelShaderConstantF(0, &pixel[0].x, 5);
      c_VECTOR4 waves[6];
      WaterWaveConstants(p, f.windAngle, f.windStrength, f.time, waves);
      d->SetVertexShaderConstantF(16, &waves[0].x, 6);
      last = &p;
    }
    // Sent for each surface drawn, outside the comparison above: scroll and bounds are not part of
    // the parameters, so they can differ where the parameters match.
    VsConst(d, 0, Vec4(0, 0, p.field[WATER_FIELD_HEIGHT].f, 0));
    VsConst(d, 8, WaterScrollConstant(e.mirror->scrollU, e.mirror->scrollV));
    VsConst(d, 12, WaterBoundsConstant(e.bounds));
    DrawEntry(e);
  }
}

// Draws the entries of type 2. Blending, the textures of stages 3 and 4 and registers such as the
// matrix at 4 are left as RenderQueue set them, so this pass cannot run on its own.
void c_SHADER_WATER::ReflectiveLavaPass(const WaterFrameValues& f) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  d->SetVertexShader(s_lavaVS);
  d->SetPixelShader(s_lavaPS);
  D3DInterface::CountShaderSwitches(2);
  VsConst(d, 89, WaterBorderScaleConstant(f.terrainWidth, f.terrainHeight));
  // The water passes sample stages 0 and 1 without mipmaps and clamp stage 1; here both stages use
  // mipmaps and wrap.
  Sampler(d, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
  Sampler(d, 1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
  Sampler(d, 2, D3DTEXF_NONE, D3DTADDRESS_WRAP);
  const c_WATER_PARAMS* last = nullptr;
  const float t = static_cast<float>(f.time);
  for (const c_WATER_QUEUE_ENTRY& e : m_queue) {
    const c_WATER_PARAMS& p = Params(e);
    if (p.field[WATER_FIELD_LAVA_TYPE].i != 2) continue;
    d->SetTexture(0, Frame(m_texture2));
    d->SetTexture(1, Frame(m_texture1));
    d->SetTexture(2, Tex(e.reflection));
    VsConst(d, 0, Vec4(0, 0, p.field[WATER_FIELD_HEIGHT].f, 0));
    VsConst(d, 8, WaterScrollConstant(e.mirror->scrollU, e.mirror->scrollV));
    VsConst(d, 12, WaterBoundsConstant(e.bounds));
    if (!last || std::memcmp(last, &p, sizeof(p)) != 0) {
      // The first value moves with time, the next two are fixed offsets. The time is the same for
      // the whole pass, so equal parameters give equal constants and the upload can be skipped.
      VsConst(d, 13, Vec4(p.field[WATER_FIELD_LAVA2_SPEED].f * t, p.field[WATER_FIELD_LAVA2_OFFSET].f,
                          p.field[WATER_FIELD_LAVA2_OFFSET + 1].f, 0));
      VsConst(d, 22, Vec4(p.field[WATER_FIELD_LAVA3_SPEED].f * t, p.field[WATER_FIELD_LAVA3_OFFSET].f,
                          p.field[WATER_FIELD_LAVA3_OFFSET + 1].f, 0));
      c_VECTOR4 waves[6];
      WaterWaveConstants(p, f.windAngle, f.windStrength, f.time, waves);
      d->SetVertexShaderConstantF(16, &waves[0].x, 6);
      last = &p;
    }
    DrawEntry(e);
  }
  // Stage 1 no longer holds what the water pass bound there.
  m_lastStage1 = nullptr;
}

void c_SHADER_WATER::EffectLavaPass(const WaterFrameValues& f, int32_t ps20) {
  ID3DXEffect* e = s_lavaEffect;
  if (!e || !s_lavaTechnique) return;  // a missing effect or technique skips the draw
  const D3DXHANDLE* in = s_lavaInputs;
  e->SetTechnique(s_lavaTechnique);
  D3DXVECTOR4 v;
  v = Dx(WaterBorderScaleConstant(f.terrainWidth, f.terrainHeight));
  e->SetVector(in[LAVA_IN_BorderMapScaler], &v);
  v = Dx(f.sunDirection), e->SetVector(in[LAVA_IN_SunDirection], &v);
  v = Dx(f.sunAmbient), e->SetVector(in[LAVA_IN_SunAmbient], &v);
  v = Dx(f.sunDiffuse), e->SetVector(in[LAVA_IN_SunDiffuse], &v);
  v = Dx(f.cameraPosition), e->SetVector(in[LAVA_IN_CameraPosition], &v);
  v = Dx(f.fogConstants), e->SetVector(in[LAVA_IN_GlobalFogAB], &v);
  // The effect gets the matrix through the transposing call, while the water programs take the
  // same floats unchanged in registers 4 to 7. The cast needs c_MATRIX to have the layout of
  // D3DMATRIX.
  e->SetMatrixTranspose(in[LAVA_IN_CameraProjectionMatrix], reinterpret_cast<const D3DMATRIX*>(&f.viewProjection));
  e->SetTexture(in[LAVA_IN_BorderMap], Tex(f.borderLineMap));
  e->SetTexture(in[LAVA_IN_BorderTexture], Frame(s_lavaShore));
  if (in[LAVA_IN_Lava20NoiseVolume]) e->SetTexture(in[LAVA_IN_Lava20NoiseVolume], g_ShaderScene.volumeNoise);
  // A null handle means the effect lacks this optional input. The colour set here lasts until the
  // loop below puts in each surface's own.
  if (in[LAVA_IN_LavaColor1]) v = D3DXVECTOR4{0.8f, 0.8f, 0.4f, 1.0f}, e->SetVector(in[LAVA_IN_LavaColor1], &v);
  if (in[LAVA_IN_LavaColor2]) v = D3DXVECTOR4{0.5f, 0, 0, 0}, e->SetVector(in[LAVA_IN_LavaColor2], &v);
  if (in[LAVA_IN_LavaFactor]) e->SetFloat(in[LAVA_IN_LavaFactor], 0.1f);
  // Wrapping in double before narrowing keeps the milliseconds. At 12345678 ms the seconds are
  // 12345.678, so IN_Time gets 0.678 and IN_TimeNM gets 345.678.
  const double seconds = static_cast<double>(f.time) * 0.001;
  e->SetFloat(in[LAVA_IN_Time], static_cast<float>(std::fmod(seconds, 1.0)));
  e->SetFloat(in[LAVA_IN_TimeNM], static_cast<float>(std::fmod(seconds, 1000.0)));
  if (in[LAVA_IN_CameraAlphasDist])
    v = Dx(Vec4(std::max(f.farPlane - 100.0f, 0.0f), 0.01f, 0, 0)), e->SetVector(in[LAVA_IN_CameraAlphasDist], &v);
  if (in[LAVA_IN_MapBordersAlpha])
    v = Dx(WaterMapBordersConstant(f.terrainWidth, f.terrainHeight)), e->SetVector(in[LAVA_IN_MapBordersAlpha], &v);

  UINT passes = 0;
  e->Begin(&passes, g_ShaderSettings.effectBeginFlags);
  for (UINT pass = 0; pass < passes; ++pass) {
    e->BeginPass(pass);
    D3DInterface::CountShaderSwitches(1);
    for (const c_WATER_QUEUE_ENTRY& q : m_queue) {
      const c_WATER_PARAMS& p = Params(q);
      if (p.field[WATER_FIELD_LAVA_TYPE].i != 1) continue;
      e->SetTexture(in[LAVA_IN_BaseTexture0], Frame(m_texture2));
      e->SetTexture(in[LAVA_IN_BaseTexture1], Frame(m_texture1));
      if (in[LAVA_IN_LavaColor1]) v = Dx(Colour(p, WATER_FIELD_COLOUR1)), e->SetVector(in[LAVA_IN_LavaColor1], &v);
      if (in[LAVA_IN_LavaColor2]) v = Dx(Colour(p, WATER_FIELD_COLOUR2)), e->SetVector(in[LAVA_IN_LavaColor2], &v);
      e->SetFloat(in[LAVA_IN_EntityHeight], p.field[WATER_FIELD_HEIGHT].f);
      v = Dx(WaterLavaTextureScaler(q.mirror->scrollU, q.mirror->scrollV, ps20));
      e->SetVector(in[LAVA_IN_TextureScaler], &v);
      // Between BeginPass and EndPass, changed parameters reach the device only through
      // CommitChanges. Without it the draw would use the values of the previous surface.
      e->CommitChanges();
      DrawEntry(q);
    }
    e->EndPass();
  }
  e->End();
  // The restore technique is run without drawing: BeginPass alone applies the states that its
  // passes declare.
  if (s_lavaRestore) {
    e->SetTechnique(s_lavaRestore);
    UINT restorePasses = 0;
    e->Begin(&restorePasses, g_ShaderSettings.effectBeginFlags);
    for (UINT pass = 0; pass < restorePasses; ++pass) {
      e->BeginPass(pass);
      e->EndPass();
    }
    e->End();
  }
  m_lastStage1 = nullptr;
}

void WaterReadRippleConsole() {
  RainRippleSettings& r = g_RainRippleSettings;
  r.dampingShift = g_RippleDampingShift;
  r.dropRange = g_RippleDropModulus;
  r.dropBase = g_RippleDropBase;
  // Cast directly, -1 would become 4294967295 and drops would all but stop. Held at 0, it makes
  // c_RAIN_RIPPLES::Update place a drop before each step. The other values go through unchanged,
  // because the rain code limits shift, range and rate itself.
  r.stepsPerDrop = g_RippleDropInterval < 0 ? 0u : static_cast<uint32_t>(g_RippleDropInterval);
  r.stepsPerSecond = g_RippleStepsPerSecond;
  r.normalSlope = g_RippleParameter;
  r.perturbationScale = g_RippleNormalStrength;
}

void WaterShaderInstallHooks() {
  g_MaterialHooks.createWaterShader = [](const char* a, const char* b) -> c_SHADER* {
    return new c_SHADER_WATER(a, b);
  };
  g_WaterMaterialHooks.defaults = WaterParamsSetDefaults;
  g_WaterMaterialHooks.get = [](const char* a, const char* b) -> void* {
    c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
    // The cast to c_SHADER* comes before the conversion to void* because the release and queue
    // hooks cast back to exactly that type. A different class in the round trip could give a wrong
    // address.
    return mm ? static_cast<c_SHADER*>(mm->GetWaterShader(a, b)) : nullptr;
  };
  g_WaterMaterialHooks.release = [](void* material) {
    if (c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get()) mm->ReleaseWaterShader(static_cast<c_SHADER*>(material));
  };
  g_WaterMaterialHooks.queue = [](void* material, c_ENTITY_MIRROR* surface, D3DTexture* reflection,
                                  const c_AABB& bounds) {
    auto* s = static_cast<c_SHADER*>(material);
    // IsWaterClass guards the downcast: a null pointer or a shader of another kind is ignored
    // rather than queued.
    if (s && s->IsWaterClass()) static_cast<c_SHADER_WATER*>(s)->AddToQueue(surface, reflection, bounds);
  };
  g_RendererRenderWaterQueue = [](c_SHADER* s) {
    if (s && s->IsWaterClass()) static_cast<c_SHADER_WATER*>(s)->RenderQueue();
  };
}
