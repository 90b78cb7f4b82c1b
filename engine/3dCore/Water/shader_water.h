// The water shader: one per pair of water texture names, shared through the
// material manager. The renderer queues every visible water and lava surface
// on its shader, then asks each shader once to draw its queue: plain water and
// rain-ripple water with the assembled water programs, reflective lava with
// the lava programs and effect lava with "lava_shader.efx".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Terrain/water_params.h"
#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"

class c_ENTITY_MIRROR;
class D3DAnimatedTexture;
class D3DTexture;

struct c_WATER_QUEUE_ENTRY {
  c_ENTITY_MIRROR* mirror;
  D3DTexture* reflection;  // null: the surface has no reflection
  c_AABB bounds;
};

// Effect parameters of the lava effect, in lookup order; the first 14 are required.
enum WaterLavaInput : int32_t {
  LAVA_IN_BaseTexture0,
  LAVA_IN_BaseTexture1,
  LAVA_IN_BorderMap,
  LAVA_IN_BorderTexture,
  LAVA_IN_CameraProjectionMatrix,
  LAVA_IN_TextureScaler,
  LAVA_IN_BorderMapScaler,
  LAVA_IN_GlobalFogAB,
  LAVA_IN_CameraPosition,
  LAVA_IN_SunDirection,
  LAVA_IN_SunAmbient,
  LAVA_IN_SunDiffuse,
  LAVA_IN_Time,
  LAVA_IN_TimeNM,
  LAVA_IN_Lava20NoiseVolume,
  LAVA_IN_LavaColor1,
  LAVA_IN_LavaColor2,
  LAVA_IN_LavaFactor,
  LAVA_IN_CameraAlphasDist,
  LAVA_IN_EntityHeight,
  LAVA_IN_MapBordersAlpha,
  LAVA_IN_COUNT
};
constexpr int32_t LAVA_REQUIRED_INPUTS = 14;
extern const char* const g_WaterLavaInputNames[LAVA_IN_COUNT];

// What the water shader reaches outside its library. drawSurface draws one
// queued surface (default: the mirror object's own draw); tests replace it;
// touchSkyCubemap keeps the sky's cube map current when reflections use it
// (the sky library fills it).
struct WaterShaderHooks {
  void (*drawSurface)(c_ENTITY_MIRROR* mirror, DWORD fvf);
  void (*touchSkyCubemap)();
};
extern WaterShaderHooks g_WaterShaderHooks;

// The frame values the passes read, gathered once per RenderQueue.
struct WaterFrameValues {
  c_MATRIX viewProjection;
  c_VECTOR4 cameraPosition;
  c_VECTOR4 fogConstants;
  c_VECTOR4 sunDirection, sunDiffuse, sunAmbient;
  float farPlane;
  int32_t terrainWidth, terrainHeight;  // cells; 0 without terrain
  D3DTexture* borderLineMap;
  float windAngle, windStrength;
  uint32_t time;
};
// Reads them from the renderer, the current level, its camera, terrain and atmosphere.
void WaterGatherFrameValues(WaterFrameValues* out);
// c50 / IN_MapBordersAlpha and c89 / IN_BorderMapScaler of a terrain of w x h cells (zero for none).
c_VECTOR4 WaterMapBordersConstant(int32_t w, int32_t h);
c_VECTOR4 WaterBorderScaleConstant(int32_t w, int32_t h);
// IN_TextureScaler: the scroll kept whole on pixel shader 2.0, else reduced with fmod.
c_VECTOR4 WaterLavaTextureScaler(float scrollU, float scrollV, int32_t pixelShader20);

class c_SHADER_WATER final : public c_SHADER {
 public:
  // Either name may be null or empty (no texture).
  c_SHADER_WATER(const char* name1, const char* name2);
  ~c_SHADER_WATER() override;

  void AddToQueue(c_ENTITY_MIRROR* mirror, D3DTexture* reflection, const c_AABB& bounds);
  // Draws and empties the queue; nothing at all for an empty queue.
  void RenderQueue();
  const std::vector<c_WATER_QUEUE_ENTRY>& Queue() const { return m_queue; }

  // c_SHADER
  int32_t GetDrawPriority() override { return 0; }
  void RenderMain(int32_t) override {}
  void RenderGlow() override {}
  void RenderShadow() override {}
  DWORD GetFVF() override { return D3DFVF_XYZ; }
  int32_t MapTexCoordChannel(int32_t) override { return 0; }
  int32_t GetReceiveLight() override { return 0; }
  int32_t IsWaterClass() override { return 1; }
  int32_t GetHaveTangent() override { return 0; }
  int32_t GetHaveBinormal() override { return 0; }
  int32_t GetTangentChannel() override { return -1; }
  int32_t GetBinormalChannel() override { return -1; }
  int32_t IsSolid() override { return 1; }
  void OnLostDevice() override;
  void OnResetDevice() override;

  D3DAnimatedTexture* Texture1() const { return m_texture1; }
  D3DAnimatedTexture* Texture2() const { return m_texture2; }

  // Class-wide state, shared by every instance.
  static int32_t InstanceCount() { return s_instances; }
  static ID3DXEffect* LavaEffect() { return s_lavaEffect; }
  static D3DXHANDLE LavaTechnique() { return s_lavaTechnique; }
  static D3DXHANDLE LavaRestoreTechnique() { return s_lavaRestore; }
  static D3DXHANDLE LavaInput(int32_t i) { return s_lavaInputs[i]; }
  static IDirect3DVertexShader9* WaterVertexShader() { return s_waterVS; }
  static IDirect3DPixelShader9* WaterPixelShader() { return s_waterPS; }

 private:
  static void CreateClassState();
  static void DestroyClassState();
  static void ChooseLavaTechniques();
  // The water pass over entries of lava type 0 with the given ripple flag.
  void WaterPass(const WaterFrameValues& f, int32_t ripples, int32_t ps20, float sine, float cosine,
                 uint32_t* seen);
  void ReflectiveLavaPass(const WaterFrameValues& f);
  void EffectLavaPass(const WaterFrameValues& f, int32_t ps20);
  void DrawEntry(const c_WATER_QUEUE_ENTRY& e);

  std::vector<c_WATER_QUEUE_ENTRY> m_queue;
  D3DAnimatedTexture* m_texture1 = nullptr;
  D3DAnimatedTexture* m_texture2 = nullptr;
  char m_name1[512] = {};
  char m_name2[512] = {};
  IDirect3DBaseTexture9* m_lastStage1 = nullptr;

  static int32_t s_instances;
  static IDirect3DVertexShader9* s_waterVS;
  static IDirect3DPixelShader9* s_waterPS;
  static IDirect3DVertexShader9* s_lavaVS;
  static IDirect3DPixelShader9* s_lavaPS;
  static D3DAnimatedTexture* s_shore;
  static D3DAnimatedTexture* s_lavaShore;
  static ID3DXEffect* s_lavaEffect;
  static D3DXHANDLE s_lavaTechnique;
  static D3DXHANDLE s_lavaRestore;
  static D3DXHANDLE s_lavaInputs[LAVA_IN_COUNT];
};

// Loads a shader assembly file of the vs or ps folder; null after a report.
IDirect3DVertexShader9* WaterLoadVertexShader(const char* name);
IDirect3DPixelShader9* WaterLoadPixelShader(const char* name);

// Copies the engine console's ripple values ("ripple_*") into the ripple settings.
void WaterReadRippleConsole();

// Fills the material manager's water-shader maker, the terrain's water
// material hooks and the renderer's water-queue entry. Call once at start-up.
void WaterShaderInstallHooks();
