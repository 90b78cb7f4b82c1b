// A level's air and light: sun, fog, wind, water tint, the sky state and the
// rain and snow particles. The game pushes the day cycle and weather in
// through the setters once per frame; the terrain, water, sky and renderer
// read the values back through the getters of the current level's atmosphere.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Level/level_parts.h"
#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class CString;
class D3DAnimatedCubemap;
class D3DAnimatedTexture;
class c_SKYBOX;

// Precipitation settings, one set for rain and one for snow: spawn height,
// box offset, drop half width (snow: flake edge), drop half length, sway
// amplitude, sway divisor (ms), fall-speed jitter, base fall speed, colour jitter.
enum : int32_t {
  PRECIP_SPAWN_HEIGHT,
  PRECIP_BOX_OFFSET,
  PRECIP_WIDTH,
  PRECIP_LENGTH,
  PRECIP_SWAY,
  PRECIP_SWAY_DIVISOR,
  PRECIP_SPEED_JITTER,
  PRECIP_SPEED,
  PRECIP_COLOUR_JITTER,
  PRECIP_SETTING_COUNT
};
// The engine console's rain and snow values ("rain_*", "snow_*").
extern float (&g_RainSettings)[PRECIP_SETTING_COUNT];
extern float (&g_SnowSettings)[PRECIP_SETTING_COUNT];

struct PrecipitationParticle {
  float x, y, z;
  float speed;  // scene units per ms; 0 respawns at the next update
  uint32_t colourA, colourB;
};

// Six per particle (two triangles), format XYZ | DIFFUSE | SPECULAR.
struct PrecipitationVertex {
  float x, y, z;
  uint32_t colour, second;
};
static_assert(sizeof(PrecipitationVertex) == 20);

// What the atmosphere needs of others: the terrain's notice that the water
// tint changed (its fog map is drawn with it), and the drawing of the
// precipitation (the renderer's side). Missing entries do nothing.
struct AtmosphereHooks {
  void (*waterTintChanged)();
  void (*drawPrecipitation)(const PrecipitationVertex* vertices, int32_t particles, int32_t snow);
};
extern AtmosphereHooks g_AtmosphereHooks;

class c_ATMOSPHERE final : public c_LEVEL_ATMOSPHERE {
 public:
  c_ATMOSPHERE();
  ~c_ATMOSPHERE() override;
  c_ATMOSPHERE(const c_ATMOSPHERE&) = delete;
  c_ATMOSPHERE& operator=(const c_ATMOSPHERE&) = delete;

  // c_LEVEL_ATMOSPHERE
  void FrameStep() override;
  void SetFogRange(float start, float end) override;
  void SetEnabled(int32_t enabled) override { skyEnabled = enabled; }
  void SetSunDirection(const c_VECTOR4& direction) override;
  c_VECTOR4 GetSunDirection() override { return sunDirection; }
  c_VECTOR4 GetSunAmbient() override { return sunAmbient; }
  c_VECTOR4 GetSunDiffuse() override { return sunDiffuse; }
  void SetSunAmbient(const c_VECTOR4& colour) override { sunAmbient = colour; }
  void SetSunDiffuse(const c_VECTOR4& colour) override { sunDiffuse = colour; }
  void SetSkySuppressed(int32_t flag) override { suppressed = flag; }
  // Device loss releases the vertex buffer and tells the sky; reset makes
  // them again (the buffer once there are particles).
  void OnLostDevice() override;
  void OnResetDevice() override;

  // The sky: each form deletes the old sky, then (for a non-null argument)
  // makes a new one and hands it the kept textures and vectors.
  void CreateSky(const char* name) override;
  void CreateSky(const char* const* names, int32_t count) override;
  void CreateSky(const CString* names, int32_t count);
  c_SKYBOX* GetSky() const { return m_sky; }
  void SetSkyMorph(int32_t from, int32_t to, float factor) override;
  // The sky's cube map while a sky exists and is enabled, else null.
  D3DAnimatedCubemap* GetSkyCubemap();
  void RenderSky(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode);
  void RenderSkySecondPass(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode);
  // Fog render states, nothing while suppressed or without fog.
  void ApplyFog();
  void DisableFog();
  // The snow texture (texture folder); an empty name removes it.
  void SetAtmosphereTexture(const char* name) override;

  void SetWaterTint(float r, float g, float b, float a);
  c_VECTOR4 GetWaterTint() const { return waterTint; }
  void SetPrecipitationColours(float rA, float gA, float bA, float aA, float rB, float gB, float bB, float aB);
  void SetExtraColours(const c_VECTOR4& first, const c_VECTOR4& second);
  // Names must fit in 511 characters; longer ones are cut.
  void SetSunMoonTextures(const char* sun, const char* moon);
  void SetSunMoonTexturesA(const char* sun, const char* moon);
  void SetSkyTextures(const char* sun, const char* moon) override { SetSunMoonTextures(sun, moon); }
  void SetSkyTextures2(const char* sun, const char* moon) override { SetSunMoonTexturesA(sun, moon); }
  void SetSkyVectors(const c_VECTOR4& first, const c_VECTOR4& second) override;
  // (s^2, -1/e^2, 1, 0), or zero while suppressed or without fog.
  c_VECTOR4 GetFogConstants() const;
  float GetPrecipitationAmount() const;
  // The particles, their vertices and the vertex buffer are made by the
  // first update with rain or snow (none for a level without them); a new
  // count remakes them once made.
  void SetParticleCount(int32_t count);
  int32_t GetParticleCount() const { return particleCount; }

  // Rain then snow for the engine time `now` (ms).
  void Update(uint32_t now);
  void UpdatePrecipitation(uint32_t now, const float* settings, int32_t snow);
  // Draws rain and snow: nothing while suppressed or in an extra view. A
  // filled g_AtmosphereHooks.drawPrecipitation takes the vertices instead.
  void DrawPrecipitation(int32_t extraView);
  // One kind's particles through the device, in calls of at most maxPrimitives triangles.
  void DrawParticles(int32_t particles, int32_t snow);
  IDirect3DVertexBuffer9* VertexBuffer() const { return m_vertexBuffer; }

  const std::vector<PrecipitationParticle>& Particles() const { return m_particles; }
  const std::vector<PrecipitationVertex>& Vertices() const { return m_vertices; }

  // The atmosphere the particle-count command acts on (null once it is gone).
  static c_ATMOSPHERE* s_commandTarget;

  int32_t skyEnabled = 0;
  float fogStart = -1.0f, fogEnd = 0.0f;
  c_VECTOR4 fogColour{0.5f, 0.5f, 0.5f, 1.0f};
  c_VECTOR4 sunDirection{0, 0, 0, 0};
  c_VECTOR4 sunAmbient{0, 0, 0, 0};
  c_VECTOR4 sunDiffuse{1, 1, 1, 1};
  c_VECTOR4 waterTint{1, 1, 1, 1};
  float windDirection = 0.0f, windStrength = 0.0f;
  char skyTextureNames[4][512]{};
  c_VECTOR4 skyVectors[2]{};
  int32_t suppressed = 0;
  uint32_t lastUpdate = 0;
  uint32_t colourA = 0xFFFFFFFF, colourB = 0xFFFFFFFF;
  float rainIntensity = 0.0f, snowIntensity = 0.0f;
  c_VECTOR4 givenColours[2]{{1, 1, 1, 1}, {0, 0, 0, 0}};
  c_VECTOR4 extraColours[2]{{1, 1, 1, 1}, {0, 0, 0, 0}};

 private:
  void MakeParticles();
  void CreateVertexBuffer();
  void ReleaseVertexBuffer();
  void HandOverToSky();
  // The particles one kind's draw takes at its intensity.
  int32_t DrawnParticles(float intensity) const;

  // What the last update wrote, for the engine time lastUpdate.
  struct Held {
    bool valid = false, keep = false;
    int32_t snow = 0;
    IDirect3DVertexBuffer9* buffer = nullptr;
    size_t shown = 0;
    uint32_t colourA = 0, colourB = 0;
    float settings[PRECIP_SETTING_COUNT]{};
  } m_held;
  std::vector<uint32_t> m_due;  // particles the next update respawns, in order
  int32_t particleCount = 16000;
  std::vector<PrecipitationParticle> m_particles;
  std::vector<PrecipitationVertex> m_vertices;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  c_SKYBOX* m_sky = nullptr;
  D3DAnimatedTexture* m_texture = nullptr;
};

// The particle-count command: SetParticleCount on the newest live atmosphere.
void AtmosphereParticleCountCommand(int32_t count);

// Points the level's atmosphere maker, the terrain's atmosphere hooks, the
// renderer's sky, fog and precipitation steps, the water's sky cube-map
// request and the engine console's particle count at this library, installs
// the water shader's and the trails' hooks, and registers the sky and water
// console items.
void AtmosphereInstallHooks();
// The sky switches and the water-waves switch as console variables; the
// number registered (once).
int32_t RegisterAtmosphereConsoleItems();
