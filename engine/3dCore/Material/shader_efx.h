// The effect shader: a shader whose drawing is written in an ".efx" effect
// file, the engine state it writes into the effect's inputs, and that state's
// sources (filled by the renderer each frame) and settings.
#pragma once

#include <cstdint>

#include "engine/3dCore/Material/Material.h"
#include "platform/d3d9/d3dx9_effect.h"

// Frame state the effect shaders read. The renderer fills it before the
// passes run; zeroed fields mean "none" (no atmosphere, terrain, camera).
struct c_SHADER_SCENE {
  c_MATRIX view{};
  c_MATRIX viewProjection{};
  c_VECTOR4 cameraPosition{};
  int32_t waterView = 0;  // drawing one of the water views
  int32_t mirrored = 0;
  float shadowRanges[8] = {};
  IDirect3DBaseTexture9* shadowMap = nullptr;
  int32_t shadowMapWidth = 0, shadowMapHeight = 0;
  IDirect3DBaseTexture9* terrainLightmap = nullptr;
  IDirect3DBaseTexture9* requestTexture7 = nullptr;   // texture request kind 7
  IDirect3DBaseTexture9* auxColourTexture = nullptr;  // kind 8 while selected
  IDirect3DBaseTexture9* blankTexture = nullptr;      // kind 8 otherwise (8 x 8)
  IDirect3DBaseTexture9* volumeNoise = nullptr;       // kind 9
  // Three projections from the eight shadow ranges; the first is used. Null:
  // the identity.
  void (*computeShadowProjection)(const float ranges[8], c_MATRIX* first, c_MATRIX* second, c_MATRIX* third) =
      nullptr;
  // The level's atmosphere.
  int32_t hasAtmosphere = 0;
  int32_t atmosphereOff = 0;  // zeroes fog colour and wind
  c_VECTOR4 fogColor{}, fogConstants{}, sunDirection{}, sunAmbient{}, sunDiffuse{};
  float windStrength = 0.0f, windDirection = 0.0f;  // direction in radians
  D3DAnimatedCubemap* environmentCubemap = nullptr;
  // The level's camera.
  int32_t hasCamera = 0;
  float cameraFar = 0.0f;
  // The level's terrain: lightmap scale and the local-fog vector of a node.
  int32_t hasTerrain = 0;
  float lightmapScale[4] = {};
  int32_t fogColumns = 0, fogRows = 0;
  c_VECTOR4 (*localFogNode)(int32_t column, int32_t row) = nullptr;
};
extern c_SHADER_SCENE g_ShaderScene;

// Engine settings the effect shaders read (console items point at them).
struct c_SHADER_SETTINGS {
  int32_t objectLights = 1;
  float shadingFactor = 0.5f;
  float shadowRange = 600.0f;
  float windK1 = 0.3f, windK2 = 0.2f, windK3 = 1.5f;
  float forcefieldRed = 1.0f, forcefieldGreen = 1.0f, forcefieldBlue = 1.0f;
  float forcefieldAlpha1 = 0.06f, forcefieldAlpha2 = 0.19f;
  DWORD effectBeginFlags = 0;
  int32_t effectShaderSwitch = 0;  // draw with the in-water technique
  int32_t firstDrawSwitch = 1;     // off: water views draw with the in-water technique
  int32_t auxColourSelect = 1;     // texture request kind 8
  int32_t perObjectShadows = 1;    // SELFSHADOWING_ENABLED
};
extern c_SHADER_SETTINGS g_ShaderSettings;

// The wind clock shared by every effect shader.
struct c_WIND_CLOCK {
  uint32_t lastTime = 0;
  float phase1 = 0.0f, phase2 = 0.0f;
};
extern c_WIND_CLOCK g_WindClock;

// Loads and compiles an effect file with the engine's include handler,
// macros and flags; null after a report when it cannot.
ID3DXEffect* EffectLoadFile(const char* path);
// Loads and compiles an effect file of the engine's effect folder as it
// stands (no includes, macros or flags), as the terrain and particle programs
// are; null after a report when there is no device or it cannot.
ID3DXEffect* EffectLoadPlainFile(const char* name);

// The local-fog vector of the terrain node under the box centre.
c_VECTOR4 GetLocalFogVector(const c_SHADER_SCENE& scene, const c_AABB& box);

enum EfxInput : int32_t {
  IN_ObjectMatrix,
  IN_CameraProjectionMatrix,
  IN_IdentityMatrix,
  IN_CameraPosition,
  IN_FogConstant,
  IN_SunLightDirection,
  IN_WorldViewProj,
  IN_WorldIT,
  IN_ViewIT,
  IN_GlobalAmbient,
  IN_LightFactor,
  IN_SideColor,
  IN_SunColor,
  IN_ShadowMinRange,
  IN_GlowColor,
  IN_WindData,
  IN_NoiseColor,
  IN_FogColor,
  IN_SkinMatrixArray,
  IN_GlobalAlpha,
  IN_DestructionFactor,
  IN_LocalFogVars,
  IN_AtestFactorConst,
  IN_TerrainLightmapScaler,
  IN_TerrainLightmapTexture,
  IN_GlobalTime,
  IN_ForcefieldAlpha,
  IN_ForcefieldColor,
  IN_CameraAlphasDist,
  IN_ShadowTexture,
  IN_ShadowMatrix,
  IN_ShadowFactors,
  IN_ShadowmapTexelSize,
  IN_ShadowColor,
  IN_OverrideColor,
  EFX_INPUT_COUNT
};

enum EfxLightInput : int32_t {
  LIGHT_Position,
  LIGHT_Ambient,
  LIGHT_Diffuse,
  LIGHT_Specular,
  LIGHT_Umbra,
  LIGHT_Penumbra,
  LIGHT_Direction,
  LIGHT_CutOff,
  LIGHT_Range,
  LIGHT_Att0,
  LIGHT_Att1,
  LIGHT_Att2,
  LIGHT_Factor,
  EFX_LIGHT_INPUT_COUNT
};

enum EfxPassKind : int32_t { EFX_PASS_MAIN, EFX_PASS_GLOW, EFX_PASS_SHADOW, EFX_PASS_NOISE };

// Everything an effect shader reads from its effect, replaced as a whole by
// a successful reload.
struct EfxVocabulary {
  D3DXHANDLE mainTechnique = nullptr, mainRestore = nullptr;
  D3DXHANDLE waterTechnique = nullptr, waterRestore = nullptr;
  DWORD baseFVF = 0;
  D3DXHANDLE glowTechnique = nullptr, glowRestore = nullptr;
  DWORD glowFVF = 0;
  D3DXHANDLE shadowTechnique = nullptr, shadowRestore = nullptr;
  DWORD shadowFVF = 0;
  bool readsShadowMap = false;  // a technique samples IN_ShadowTexture
  D3DXHANDLE noiseTechnique = nullptr, noiseRestore = nullptr;
  DWORD noiseFVF = 0;
  DWORD mainFVF = 0;
  D3DXHANDLE inputs[EFX_INPUT_COUNT] = {};
  D3DXHANDLE lights[3][EFX_LIGHT_INPUT_COUNT] = {};
  int32_t shadowRequestTextures = 0, glowRequestTextures = 0;
  int32_t normalAsDiffuse = 0, tangentAsSpecular = 0;
  int32_t destructionMapAsNormalAlpha = 0, destructionMapAsTangentAlpha = 0;
  int32_t alphaInDestruction = 0;
  int32_t drawPriority = 0, receiveLight = 0;
  int32_t haveTangent = 0, tangentChannel = -1, haveBinormal = 0, binormalChannel = -1;
  int32_t solid = 1;
  int32_t textureRequest[8] = {};
  D3DXHANDLE textureSlot[8] = {};
};

class c_SHADER_EFX : public c_SHADER {
 public:
  explicit c_SHADER_EFX(const char* name);
  ~c_SHADER_EFX() override;

  int32_t GetDrawPriority() override { return m_fx.drawPriority; }
  void RenderMain(int32_t translucent) override;
  void RenderGlow() override;
  void RenderShadow() override;
  DWORD GetFVF() override { return m_fx.mainFVF; }
  int32_t IsNormalAsDiffuse() override { return m_fx.normalAsDiffuse; }
  int32_t IsTangentAsSpecular() override { return m_fx.tangentAsSpecular; }
  int32_t IsDestructionMapAsNormalAlpha() override { return m_fx.destructionMapAsNormalAlpha; }
  int32_t IsDestructionMapAsTangentAlpha() override { return m_fx.destructionMapAsTangentAlpha; }
  int32_t MapTexCoordChannel(int32_t set) override { return set; }
  int32_t GetReceiveLight() override { return m_fx.receiveLight; }
  int32_t IsWaterClass() override { return 0; }
  int32_t GetHaveTangent() override { return m_fx.haveTangent; }
  int32_t GetHaveBinormal() override { return m_fx.haveBinormal; }
  int32_t GetTangentChannel() override { return m_fx.tangentChannel; }
  int32_t GetBinormalChannel() override { return m_fx.binormalChannel; }
  int32_t IsSolid() override { return m_fx.solid; }
  int32_t ReadsShadowMap() override { return m_Effect && m_fx.readsShadowMap; }
  void OnLostDevice() override;
  void OnResetDevice() override;
  c_SHADER_PARAMS* CreateDefaultParams(D3DAnimatedTexture* first, D3DAnimatedTexture* second) override;
  c_SHADER_PARAMS* CreateParams(TexParser* parser) override;
  void Reload() override;
  int32_t CanFade() override;
  int32_t IsAlphaInDestruction() override { return m_fx.alphaInDestruction; }

  void RenderNoise(int32_t translucent);
  // Binds the material's texture slots (by pass kind) and its block.
  void BindMaterial(c_MATERIAL* material, EfxPassKind pass);
  void SetSceneInputs(EfxPassKind pass);
  void SetShadowInputs();
  void SetObjectInputs(const c_DRAW_ITEM& item, int32_t firstPass);
  void SetLight(const D3DLIGHT9* light, int32_t slot);
  void SetWindInputs(const c_MATRIX& world, const c_AABB& meshBox);
  void SetForcefieldInputs(const c_DRAW_ITEM& item);
  void ResetLightCache();

  void SetFloatParam(D3DXHANDLE h, float v);
  void SetBoolParam(D3DXHANDLE h, int32_t v);
  void SetVector3Param(D3DXHANDLE h, float x, float y, float z);
  void SetVector4Param(D3DXHANDLE h, float x, float y, float z, float w);

  // Value reads from the current effect (the one being loaded during a reload).
  int32_t GetBoolValue(const char* name, int32_t required, int32_t defaultValue);
  int32_t GetIntValue(const char* name, int32_t required, int32_t defaultValue);
  float GetFloatValue(const char* name, int32_t required, float defaultValue);
  D3DXHANDLE GetParameter(const char* name, int32_t required);
  D3DXHANDLE PickTechnique(const char* name);
  DWORD BuildFVF(int32_t normal, int32_t diffuse, int32_t specular, int32_t t0, int32_t t1, int32_t t2, int32_t t3,
                 int32_t skin);

  ID3DXEffect* GetEffect() const { return m_Effect; }
  const EfxVocabulary& Vocabulary() const { return m_fx; }
  int32_t GetLocalFogPass() const { return m_localFogPass; }
  int32_t GetForcefieldPass() const { return m_forcefieldPass; }
  const D3DLIGHT9* GetCachedLight(int32_t slot) const { return m_lightCache[slot]; }
  // Light slots written (not skipped by the cache) since creation.
  int32_t GetLightSlotWrites() const { return m_lightWrites; }

 private:
  void ResolvePath(char* path);
  void ReadVocabulary(EfxVocabulary* fx, bool checkConflicts);
  void FindSpecialPasses();
  void LookUpTweakHandles();
  int32_t UseWaterTechniques() const;
  void RunRestore(D3DXHANDLE technique);
  void BindSlots(c_MATERIAL* material, EfxPassKind pass);
  void SetDepthStates();
  void SetCullMode(c_MATERIAL_MESH* mesh);
  void SetSkinAndAtest(c_MATERIAL_MESH* mesh, int32_t atest);
  void SetMatrixParam(D3DXHANDLE h, const c_MATRIX& m);

  ID3DXEffect* m_Effect = nullptr;
  ID3DXEffect* m_reading = nullptr;  // the effect the value reads go to
  D3DXHANDLE m_tweak[4] = {};
  int32_t m_localFogPass = -1, m_forcefieldPass = -1;
  EfxVocabulary m_fx;
  const D3DLIGHT9* m_lightCache[3] = {};
  int32_t m_lightWrites = 0;
};

// A light-cache entry that matches no light.
extern const D3DLIGHT9* const kNoCachedLight;
