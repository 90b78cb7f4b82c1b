#include "engine/3dCore/Atmosphere/atmosphere.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/water_random.h"

float g_RainSettings[PRECIP_SETTING_COUNT] = {100, 40, 0.05f, 1.5f, 0.1f, 666, 0.1f, 0.15f, 10};
float g_SnowSettings[PRECIP_SETTING_COUNT] = {100, 40, 0.05f, 1.5f, 0.1f, 666, 0.1f, 0.15f, 10};
AtmosphereHooks g_AtmosphereHooks{};
c_ATMOSPHERE* c_ATMOSPHERE::s_commandTarget = nullptr;

namespace atmosphere_cpp {
// A draw spanning -1.0 .. 1.00003.
float Signed() { return static_cast<float>(WaterRandom() - 16383) * 0.00006103702f; }

uint32_t PackChannel(float v) {
  const float c = v * 255.0f;
  return static_cast<uint32_t>(c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c));
}

uint32_t Pack(float r, float g, float b, float a) {
  return PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

// Each channel jittered in the order R, G, B, A.
uint32_t Jitter(uint32_t colour, float jitter) {
  const int32_t shifts[4] = {16, 8, 0, 24};
  uint32_t out = 0;
  for (int32_t s : shifts) {
    float c = static_cast<float>((colour >> s) & 0xFF) + Signed() * jitter;
    c = c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c);
    out |= static_cast<uint32_t>(c) << s;
  }
  return out;
}

c_ATMOSPHERE* Current() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr;
}
}  // namespace atmosphere_cpp

c_ATMOSPHERE::c_ATMOSPHERE() : m_particles(16000), m_vertices(16000u * 6) { s_commandTarget = this; }

c_ATMOSPHERE::~c_ATMOSPHERE() {
  // The command never keeps a pointer to a destroyed atmosphere.
  if (s_commandTarget == this) s_commandTarget = nullptr;
}

void c_ATMOSPHERE::FrameStep() { Update(static_cast<uint32_t>(D3DInterface::GetTime())); }

void c_ATMOSPHERE::SetFogRange(float start, float end) { fogStart = start, fogEnd = end; }

void c_ATMOSPHERE::SetSunDirection(const c_VECTOR4& d) {
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  sunDirection = l > 0.0f ? Vec4(d.x / l, d.y / l, d.z / l, 0.0f) : Vec4(0, 0, 0, 0);
}

void c_ATMOSPHERE::SetWaterTint(float r, float g, float b, float a) {
  const float t = 0.015625f;
  if (std::fabs(r - waterTint.x) <= t && std::fabs(g - waterTint.y) <= t && std::fabs(b - waterTint.z) <= t) return;
  waterTint = Vec4(r, g, b, a);
  if (g_AtmosphereHooks.waterTintChanged) g_AtmosphereHooks.waterTintChanged();
}

void c_ATMOSPHERE::SetPrecipitationColours(float rA, float gA, float bA, float aA, float rB, float gB, float bB,
                                           float aB) {
  givenColours[0] = Vec4(rA, gA, bA, aA), givenColours[1] = Vec4(rB, gB, bB, aB);
  colourA = atmosphere_cpp::Pack(rA, gA, bA, aA);
  colourB = atmosphere_cpp::Pack(rB, gB, bB, aB);
}

void c_ATMOSPHERE::SetExtraColours(const c_VECTOR4& first, const c_VECTOR4& second) {
  extraColours[0] = first, extraColours[1] = second;
}

void c_ATMOSPHERE::SetSunMoonTextures(const char* sun, const char* moon) {
  std::snprintf(skyTextureNames[0], 512, "%s", sun ? sun : "");
  std::snprintf(skyTextureNames[1], 512, "%s", moon ? moon : "");
}

void c_ATMOSPHERE::SetSunMoonTexturesA(const char* sun, const char* moon) {
  std::snprintf(skyTextureNames[2], 512, "%s", sun ? sun : "");
  std::snprintf(skyTextureNames[3], 512, "%s", moon ? moon : "");
}

void c_ATMOSPHERE::SetSkyVectors(const c_VECTOR4& first, const c_VECTOR4& second) {
  skyVectors[0] = first, skyVectors[1] = second;
}

c_VECTOR4 c_ATMOSPHERE::GetFogConstants() const {
  if (suppressed || fogStart < 0.0f) return Vec4(0, 0, 0, 0);
  // 1/0 for a zero fog end is left to the caller as the infinite slope it is.
  return Vec4(fogStart * fogStart, -1.0f / (fogEnd * fogEnd), 1.0f, 0.0f);
}

float c_ATMOSPHERE::GetPrecipitationAmount() const {
  const float a = rainIntensity + snowIntensity;
  return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

void c_ATMOSPHERE::SetParticleCount(int32_t count) {
  if (count < 1 || count == particleCount) return;
  particleCount = count;
  m_particles.assign(static_cast<size_t>(count), PrecipitationParticle{});
  m_vertices.assign(static_cast<size_t>(count) * 6, PrecipitationVertex{});
}

void c_ATMOSPHERE::Update(uint32_t now) {
  if (rainIntensity > 0.0f) UpdatePrecipitation(now, g_RainSettings, 0);
  if (snowIntensity > 0.0f) UpdatePrecipitation(now, g_SnowSettings, 1);
}

void c_ATMOSPHERE::UpdatePrecipitation(uint32_t now, const float* set, int32_t snow) {
  using atmosphere_cpp::Signed;
  const uint32_t dt = lastUpdate ? now - lastUpdate : 0;
  lastUpdate = now;
  const float top = set[PRECIP_SPAWN_HEIGHT], offset = set[PRECIP_BOX_OFFSET];
  for (size_t i = 0; i < m_particles.size(); ++i) {
    PrecipitationParticle& p = m_particles[i];
    if (p.speed != 0.0f && !(p.z < -top)) {
      p.z -= static_cast<float>(dt) * p.speed;
    } else {
      p.x = offset + Signed() * (top - offset);
      p.y = offset + Signed() * (top - offset);
      p.z = top;
      p.speed = set[PRECIP_SPEED] + Signed() * set[PRECIP_SPEED_JITTER];
      p.colourA = atmosphere_cpp::Jitter(colourA, set[PRECIP_COLOUR_JITTER]);
      p.colourB = atmosphere_cpp::Jitter(colourB, set[PRECIP_COLOUR_JITTER]);
    }
    PrecipitationVertex* v = &m_vertices[6 * i];
    if (!snow) {
      const float l = set[PRECIP_LENGTH], w = set[PRECIP_WIDTH];
      v[0] = {p.x, p.y, p.z + l, p.colourA, 0};
      v[1] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[2] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[3] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[4] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[5] = {p.x, p.y, p.z - l, p.colourA, 0};
    } else {
      const float h = set[PRECIP_WIDTH] * 0.5f;
      v[0] = {p.x - h, p.y, p.z + h, p.colourA, 0x000000};
      v[1] = {p.x + h, p.y, p.z + h, p.colourA, 0x00FF00};
      v[2] = {p.x + h, p.y, p.z - h, p.colourB, 0x00FFFF};
      v[3] = {p.x - h, p.y, p.z + h, p.colourA, 0x000000};
      v[4] = {p.x + h, p.y, p.z - h, p.colourB, 0x00FFFF};
      v[5] = {p.x - h, p.y, p.z - h, p.colourB, 0x0000FF};
    }
  }
}

void c_ATMOSPHERE::DrawPrecipitation(int32_t extraView) {
  if (suppressed || extraView || !g_AtmosphereHooks.drawPrecipitation) return;
  const auto drawn = [this](float intensity) {
    const int32_t n = static_cast<int32_t>(static_cast<float>(particleCount) * intensity);
    return n < particleCount ? n : particleCount;
  };
  if (rainIntensity > 0.0f) g_AtmosphereHooks.drawPrecipitation(m_vertices.data(), drawn(rainIntensity), 0);
  if (snowIntensity > 0.0f) g_AtmosphereHooks.drawPrecipitation(m_vertices.data(), drawn(snowIntensity), 1);
}

void AtmosphereParticleCountCommand(int32_t count) {
  if (c_ATMOSPHERE::s_commandTarget) c_ATMOSPHERE::s_commandTarget->SetParticleCount(count);
}

namespace atmosphere_cpp {
c_LEVEL_ATMOSPHERE* Make(const char*) { return new c_ATMOSPHERE; }
int32_t Suppressed() {
  c_ATMOSPHERE* a = Current();
  return a ? a->suppressed : 0;
}
c_VECTOR4 FogConstants() {
  c_ATMOSPHERE* a = Current();
  return a ? a->GetFogConstants() : Vec4(0, 0, 0, 0);
}
c_VECTOR4 WaterTint() {
  c_ATMOSPHERE* a = Current();
  return a ? a->waterTint : Vec4(1, 1, 1, 1);
}
c_VECTOR4 FogColour() {
  c_ATMOSPHERE* a = Current();
  return a ? a->fogColour : Vec4(0, 0, 0, 0);
}
float WindDirection() {
  c_ATMOSPHERE* a = Current();
  return a ? a->windDirection : 0.0f;
}
float WindStrength() {
  c_ATMOSPHERE* a = Current();
  return a ? a->windStrength : 0.0f;
}
}  // namespace atmosphere_cpp

void AtmosphereInstallHooks() {
  using namespace atmosphere_cpp;
  g_LevelPartHooks.createAtmosphere = Make;
  g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{Suppressed, FogConstants, WaterTint, FogColour, WindDirection,
                                                    WindStrength};
}
