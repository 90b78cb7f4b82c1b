// The sky of a level: a dome around the camera drawn with "sky.efx", blending
// two frames of a sky cube texture, with clouds moved by the wind, fog haze,
// stars and a sun sprite. It also keeps a 128 x 128 cube map of itself that
// the water and the effect materials reflect, re-rendered only when the
// sky's inputs change noticeably.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"

class CString;
class D3DAnimatedCubemap;
class D3DAnimatedTexture;

// Switches of the sky; console items point at them. The dome geometry and
// the haze, morph and cloud powers are the engine console's sky values.
struct c_SKY_SETTINGS {
  int32_t enabled = 1;               // 0: every sky render is a clear
  int32_t simpleMain = 0;            // the main view draws the sky from the cube map
  int32_t shader11 = 0;              // the 1.1 techniques everywhere
  int32_t reflectionProjection = 0;  // the alternative reflection projection
  int32_t cubeForce = 0;             // re-render the cube map whenever it is wanted
  int32_t cubeSpread = 0;            // render one cube face per frame
};
extern c_SKY_SETTINGS g_SkySettings;

struct SkyDomeVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(SkyDomeVertex) == 20);
constexpr DWORD SKY_DOME_FVF = D3DFVF_XYZ | D3DFVF_TEX1;

// The dome's vertices: `count` strip vertices (the quads, then zeros) and
// the base square's six at index count. Steps are in degrees; steps below
// one degree advance by one, and the array always holds every vertex the
// rings fill.
struct SkyDome {
  std::vector<SkyDomeVertex> vertices;
  int32_t count = 0;   // strip vertices (the base square follows)
  int32_t filled = 0;  // vertices written by the rings
};
void SkyBuildDomeVertices(float radius, float azimuthStep, float elevationStep, float su, float sv, SkyDome* out);

// The sky's live inputs, each zero without level manager, level or atmosphere.
struct SkyInputs {
  c_VECTOR4 sunAmbient, sunDiffuse, fogColour, sunDirection, cloudAmbient, cloudDiffuse;
  float morphFactor, cloudCover, cloudDensity, hazePower, hazeFactor, precipitation, phasePower, fogMorphPower;
  float windDirection, windStrength;
};
void SkyReadInputs(float morphFactor, SkyInputs* out);

// The effect's 27 inputs in lookup order.
enum SkyInput : int32_t {
  SKY_IN_ObjectMatrix, SKY_IN_CameraProjectionMatrix, SKY_IN_SkyboxTextureFrom, SKY_IN_SkyboxTextureTo,
  SKY_IN_MorphFactor, SKY_IN_WorldAmbient, SKY_IN_WorldDiffuse, SKY_IN_WorldFogColor, SKY_IN_WorldSunDirection,
  SKY_IN_TimeFactor, SKY_IN_SunTexture, SKY_IN_MoonTexture, SKY_IN_SunTextureA, SKY_IN_MoonTextureA,
  SKY_IN_WindDirection, SKY_IN_CloudsCover, SKY_IN_CloudsDensity, SKY_IN_FogHazePower, SKY_IN_FogHazeFactor,
  SKY_IN_CloudsMorphFactor, SKY_IN_CloudsAmbient, SKY_IN_CloudsDiffuse, SKY_IN_CloudsPhasePower,
  SKY_IN_FogMorphPower, SKY_IN_BoxScale, SKY_IN_StarsTexture, SKY_IN_StarsFactor, SKY_IN_COUNT
};
extern const char* const g_SkyInputNames[SKY_IN_COUNT];

class c_SKYBOX {
 public:
  virtual ~c_SKYBOX() = default;
  // mode 0: the main view; otherwise a reflection, whose projection carries
  // left, right, bottom, top and near in its first five floats.
  virtual void Render(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) = 0;
  virtual void RenderLate(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) = 0;
  virtual void Update() = 0;
  virtual D3DAnimatedCubemap* GetCubemap() = 0;
  virtual void SetMorph(int32_t from, int32_t to, float factor) = 0;
  virtual void SetSunTexture(const char* name) = 0;
  virtual void SetMoonTexture(const char* name) = 0;
  virtual void SetVectorA(const c_VECTOR4& v) = 0;
  virtual void SetVectorB(const c_VECTOR4& v) = 0;
  virtual void SetSunTextureA(const char*) {}
  virtual void SetMoonTextureA(const char*) {}
  virtual void OnLostDevice() {}
  virtual int32_t OnResetDevice() { return 1; }
};

// The cube map's parameter set, frozen at the first face of a render run.
struct SkyCubeParameters {
  c_VECTOR4 fogColour, sunAmbient, sunDiffuse, sunDirection, windOffset, cloudAmbient, cloudDiffuse;
  float cloudCover, cloudDensity, timeFactor, morphFactor, hazePower, hazeFactor, phasePower, precipitation,
      fogMorphPower;
};

class c_SHADER_SKYBOX final : public c_SKYBOX {
 public:
  // One sky cube texture, one frame per name.
  explicit c_SHADER_SKYBOX(const char* name);
  c_SHADER_SKYBOX(const char* const* names, int32_t count);
  ~c_SHADER_SKYBOX() override;
  c_SHADER_SKYBOX(const c_SHADER_SKYBOX&) = delete;
  c_SHADER_SKYBOX& operator=(const c_SHADER_SKYBOX&) = delete;

  void Render(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) override;
  void RenderLate(const c_MATRIX&, const c_MATRIX&, int32_t) override {}
  void Update() override;
  D3DAnimatedCubemap* GetCubemap() override;
  void SetMorph(int32_t from, int32_t to, float factor) override;
  void SetSunTexture(const char* name) override { SetTexture(&m_sun, name); }
  void SetMoonTexture(const char* name) override { SetTexture(&m_moon, name); }
  void SetVectorA(const c_VECTOR4&) override {}
  void SetVectorB(const c_VECTOR4&) override {}
  void SetSunTextureA(const char* name) override { SetTexture(&m_sunA, name); }
  void SetMoonTextureA(const char* name) override { SetTexture(&m_moonA, name); }
  void OnLostDevice() override;
  int32_t OnResetDevice() override;

  void BuildDome(float radius, float azimuthStep, float elevationStep, float su, float sv);
  void PrepareMatrices(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode, int32_t cubeFace);
  c_VECTOR4 GetSunDomePosition() const;
  void RenderFull(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode);
  void RenderSimple(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode);
  // Cube map steps.
  int32_t NeedsCubeUpdate();
  void CaptureState();
  void SetCubeParameters();
  void RenderCubeFaces(int32_t which);
  void SetCubeFaceTarget(D3DCUBEMAP_FACES face);
  void RenderCubeFace(const c_MATRIX& view, const c_MATRIX& projection);
  void EndCubeRender();

  // State read by the tests and the water.
  int32_t cubeWanted = 1;
  int32_t dirty = 1;
  int32_t pendingFaces = -1;
  int32_t renderAgain = 0;
  int32_t domeVertexCount = 0;
  int32_t domeFilled = 0;
  int32_t morphFrom = 0, morphTo = 0;
  float morphFactor = 0.0f;
  uint32_t lastUpdateTime = 0;
  float windOffsetX = 0.0f, windOffsetY = 0.0f;
  c_VECTOR4 sunDomePosition{};
  c_MATRIX viewMatrix{}, projectionMatrix{}, objectMatrix{};
  SkyCubeParameters captured{};
  std::vector<int32_t> renderedFaces;  // faces rendered since construction (for the tests)

  ID3DXEffect* Effect() const { return m_effect; }
  D3DXHANDLE Technique(int32_t i) const { return m_techniques[i]; }
  D3DAnimatedCubemap* SkyTexture() const { return m_skyTexture; }
  enum { TECH_MAIN, TECH_MAIN_RESTORE, TECH_CUBE, TECH_CUBE_RESTORE, TECH_SIMPLE, TECH_SIMPLE_RESTORE, TECH_BEHIND, TECH_COUNT };

 private:
  void InitEffect();
  void SetTexture(D3DAnimatedTexture** slot, const char* name);
  void DrawSunBillboard(const c_VECTOR4& centre, float size);
  void RunRestore(D3DXHANDLE technique);
  void DrawPasses(int32_t simple);
  IDirect3DBaseTexture9* SkyFrame(int32_t index) const;

  struct LastInputs {
    c_VECTOR4 sunAmbient, sunDiffuse, fogColour, sunDirection, cloudAmbient, cloudDiffuse;
    float morphFactor, cloudCover, cloudDensity, hazePower, hazeFactor, precipitation, phasePower, fogMorphPower;
  } m_last{};

  D3DAnimatedCubemap* m_skyTexture = nullptr;
  D3DAnimatedTexture* m_sun = nullptr;
  D3DAnimatedTexture* m_moon = nullptr;
  D3DAnimatedTexture* m_sunA = nullptr;
  D3DAnimatedTexture* m_moonA = nullptr;
  D3DAnimatedTexture* m_stars = nullptr;
  ID3DXEffect* m_effect = nullptr;
  D3DXHANDLE m_techniques[TECH_COUNT] = {};
  D3DXHANDLE m_inputs[SKY_IN_COUNT] = {};
  D3DAnimatedCubemap* m_cubemap = nullptr;
  IDirect3DVertexBuffer9* m_domeBuffer = nullptr;
};

// The three makers the atmosphere uses; null when the sky cannot be made.
c_SKYBOX* CreateSkybox(const char* name);
c_SKYBOX* CreateSkyboxFromNames(const char* const* names, int32_t count);
c_SKYBOX* CreateSkyboxFromStrings(const CString* names, int32_t count);

// Packs a colour with GetARGB and unpacks it again (each byte / 255).
c_VECTOR4 SkyQuantiseColour(const c_VECTOR4& colour);
