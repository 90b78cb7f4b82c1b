/*
 * Runs a level's atmosphere on Direct3D 9: fog states, the sky it owns, and a pool of particles
 * that rain and snow share. FrameStep hands the engine time to Update, which moves the particles
 * and writes their vertices to a dynamic vertex buffer; DrawPrecipitation later draws from the
 * start of that buffer. Sky textures and vectors are stored here as well as passed on, so a sky
 * made later still receives them. AtmosphereInstallHooks fills the function tables through which
 * the level, terrain, renderer, water and console reach this code. The buffer has to be released
 * on device loss and comes back at the reset.
 */
#include "engine/3dCore/Atmosphere/atmosphere.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/Atmosphere/skybox.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Trails/trails.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/Water/water_random.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/console.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_shader.h"

// References, not copies: a change in the arrays behind them reaches the next update, whose
// settings comparison then forces a full pass.
float (&g_RainSettings)[PRECIP_SETTING_COUNT] = g_RainParameters;
float (&g_SnowSettings)[PRECIP_SETTING_COUNT] = g_SnowParameters;
AtmosphereHooks g_AtmosphereHooks{};
c_ATMOSPHERE* c_ATMOSPHERE::s_commandTarget = nullptr;

namespace atmosphere_cpp {

// A draw spanning -1.0 .. 1.00003.
float Signed() { return static_cast<float>(WaterRandom() - 16383) * 0.00006103702f; }

// Clamps before the cast, because converting an out-of-range float to an unsigned integer is
// undefined. The fraction is cut, not rounded: 0.5 gives 127.5 and so 127.
uint32_t PackChannel(float v) {
  const float c = v * 255.0f;
  return static_cast<uint32_t>(c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c));
}

// Takes r, g, b, a but packs alpha into the top byte, as Direct3D colours need: (1, 0.5, 0, 1)
// becomes 0xFFFF7F00.
uint32_t Pack(float r, float g, float b, float a) {
  return PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

// Each channel jittered in the order R, G, B, A.
uint32_t Jitter(uint32_t colour, float jitter) {
  // Each channel uses up one random draw, so changing this order changes the colours a given
  // random sequence yields.
  const int32_t shifts[4] = {16, 8, 0, 24};
  uint32_t out = 0;
  for (int32_t s : shifts) {
    // A channel of 200 with jitter 10 lands between 190 and 210; one near 0 or 255 is clamped so
    // that it can't spill into its neighbour's bits.
    float c = static_cast<float>((colour >> s) & 0xFF) + Signed() * jitter;
    c = c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c);
    out |= static_cast<uint32_t>(c) << s;
  }
  return out;
}

// Null without a level, and also when the level's atmosphere is of another class, so callers need
// a fallback value.
c_ATMOSPHERE* Current() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr;
}
}  // namespace atmosphere_cpp

namespace atmosphere_cpp {
// The rain and snow programs, shared by every atmosphere.
struct PrecipitationShaders {
  int32_t users = 0;
  IDirect3DVertexShader9* vs[2] = {};
  IDirect3DPixelShader9* ps[2] = {};
};
PrecipitationShaders g_shaders;

// The count rises before the device is checked, so every acquire pairs with one release even when
// nothing was loaded.
void AcquireShaders() {
  if (g_shaders.users++ > 0 || !D3DInterface::DeviceIfAny()) return;
  // Slot 0 is rain and slot 1 snow, the same index DrawParticles receives as its snow argument.
  g_shaders.vs[0] = WaterLoadVertexShader("rain.vsh");
  g_shaders.ps[0] = WaterLoadPixelShader("rain.psh");
  g_shaders.vs[1] = WaterLoadVertexShader("snow.vsh");
  g_shaders.ps[1] = WaterLoadPixelShader("snow.psh");
}

// Only the last user frees the programs. Clearing the pointers lets a later first user load them
// afresh.
void ReleaseShaders() {
  if (--g_shaders.users > 0) return;
  g_shaders.users = 0;
  for (int32_t i = 0; i < 2; ++i) {
    if (g_shaders.vs[i]) g_shaders.vs[i]->Release();
    if (g_shaders.ps[i]) g_shaders.ps[i]->Release();
    g_shaders.vs[i] = nullptr;
    g_shaders.ps[i] = nullptr;
  }
}
}  // namespace atmosphere_cpp

// The newest atmosphere takes the console command over from any older one.
c_ATMOSPHERE::c_ATMOSPHERE() {
  s_commandTarget = this;
  atmosphere_cpp::AcquireShaders();
}

void c_ATMOSPHERE::MakeParticles() {
  m_held.valid = false;
  // Zeroed particles have speed 0, which the update treats as due, so its first pass gives each
  // one a place, speed and colours.
  m_particles.assign(static_cast<size_t>(particleCount), PrecipitationParticle{});
  std::vector<PrecipitationVertex>().swap(m_vertices);  // sized by the update that needs them
  // The old buffer has to go first: CreateVertexBuffer returns early while one exists, and its
  // size depends on particleCount.
  ReleaseVertexBuffer();
  if (!D3DInterface::IsDeviceLost()) CreateVertexBuffer();  // else made at the reset
}

c_ATMOSPHERE::~c_ATMOSPHERE() {
  // The command never keeps a pointer to a destroyed atmosphere.
  if (s_commandTarget == this) s_commandTarget = nullptr;
  delete m_sky;
  ReleaseVertexBuffer();
  atmosphere_cpp::ReleaseShaders();
  delete m_texture;
}

// Does nothing without a device or when a buffer is already there. After a failure the pointer
// stays null, and the update then keeps the vertices in m_vertices instead.
void c_ATMOSPHERE::CreateVertexBuffer() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || m_vertexBuffer) return;
  // Six vertices of 20 bytes each: the default 16000 particles need 1,920,000 bytes.
  const UINT bytes = static_cast<UINT>(particleCount) * 6u * sizeof(PrecipitationVertex);
  // The dynamic usage is what permits the discard and no-overwrite locks of the update. 0xC2 is
  // position, diffuse and specular, and must agree with PrecipitationVertex and the SetFVF call in
  // DrawParticles.
  if (FAILED(d->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0xC2, D3DPOOL_DEFAULT,
                                   &m_vertexBuffer, nullptr))) {
    ReportError(nullptr);
    m_vertexBuffer = nullptr;
  }
}

void c_ATMOSPHERE::ReleaseVertexBuffer() {
  m_held.valid = false;  // a new buffer may come at the same address
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

// A Direct3D 9 device can't be reset while default-pool resources such as this buffer are still
// held.
void c_ATMOSPHERE::OnLostDevice() {
  ReleaseVertexBuffer();
  if (m_sky) m_sky->OnLostDevice();
}

// Without particles there is nothing to restore; MakeParticles creates the buffer when the first
// rain or snow comes. A restored buffer starts without contents, and the cleared m_held makes the
// next update write all it needs.
void c_ATMOSPHERE::OnResetDevice() {
  if (!m_particles.empty()) CreateVertexBuffer();
  if (m_sky) m_sky->OnResetDevice();
}

// A new sky knows none of the values set earlier, so each CreateSky form ends here.
void c_ATMOSPHERE::HandOverToSky() {
  if (!m_sky) return;
  m_sky->SetSunTexture(skyTextureNames[0]);
  m_sky->SetMoonTexture(skyTextureNames[1]);
  m_sky->SetSunTextureA(skyTextureNames[2]);
  m_sky->SetMoonTextureA(skyTextureNames[3]);
  m_sky->SetVectorA(skyVectors[0]);
  m_sky->SetVectorB(skyVectors[1]);
}

// The old sky is deleted even when name is null, so a pointer taken from GetSky must not be held
// across this call.
void c_ATMOSPHERE::CreateSky(const char* name) {
  delete m_sky;
  m_sky = name ? CreateSkybox(name) : nullptr;
  HandOverToSky();
}

void c_ATMOSPHERE::CreateSky(const char* const* names, int32_t count) {
  delete m_sky;
  m_sky = names ? CreateSkyboxFromNames(names, count) : nullptr;
  HandOverToSky();
}

void c_ATMOSPHERE::CreateSky(const CString* names, int32_t count) {
  delete m_sky;
  m_sky = names ? CreateSkyboxFromStrings(names, count) : nullptr;
  HandOverToSky();
}

void c_ATMOSPHERE::SetSkyMorph(int32_t from, int32_t to, float factor) {
  if (m_sky) m_sky->SetMorph(from, to, factor);
}

D3DAnimatedCubemap* c_ATMOSPHERE::GetSkyCubemap() { return m_sky && skyEnabled ? m_sky->GetCubemap() : nullptr; }

void c_ATMOSPHERE::RenderSky(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) {
  if (skyEnabled && m_sky && !suppressed) m_sky->Render(view, projection, mode);
}

void c_ATMOSPHERE::RenderSkySecondPass(const c_MATRIX& view, const c_MATRIX& projection, int32_t mode) {
  if (skyEnabled && m_sky && !suppressed) m_sky->RenderLate(view, projection, mode);
}

// A negative fogStart, the initial value, means no fog. The colour comes from this object but the
// range from the current level's atmosphere, which counts as 0 to 0 if it is absent or suppressed.
void c_ATMOSPHERE::ApplyFog() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || suppressed || fogStart < 0.0f) return;
  c_LEVEL* level = LevelGetCurrent();
  auto* current = level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr;
  const bool live = current && !current->suppressed;
  const float start = live ? current->fogStart : 0.0f, end = live ? current->fogEnd : 0.0f;
  DWORD s, e;
  // SetRenderState takes a DWORD, so the float's bits are copied unchanged: 1.0 is passed as
  // 0x3F800000, not as the integer 1.
  std::memcpy(&s, &start, 4);
  std::memcpy(&e, &end, 4);
  d->SetRenderState(D3DRS_FOGCOLOR, fogColour.GetARGB());
  d->SetRenderState(D3DRS_FOGSTART, s);
  d->SetRenderState(D3DRS_FOGEND, e);
  d->SetRenderState(D3DRS_RANGEFOGENABLE, 0);
  // With both modes off the device computes no fog factor of its own; it uses the one that comes
  // with the vertex, such as a vertex shader's fog output.
  d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_FOGENABLE, 1);
}

// Has the same guards as ApplyFog. The flag and fogStart should not change between the two calls,
// or the fog that was switched on stays on.
void c_ATMOSPHERE::DisableFog() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || suppressed || fogStart < 0.0f) return;
  d->SetRenderState(D3DRS_FOGENABLE, 0);
}

// The old texture goes before the name is looked at, which is how an empty name removes it; snow
// is then drawn with no texture bound.
void c_ATMOSPHERE::SetAtmosphereTexture(const char* name) {
  delete m_texture;
  m_texture = nullptr;
  if (!name || !*name) return;
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
  m_texture = new D3DAnimatedTexture(path, 1, 1, D3DFMT_UNKNOWN, 0, 0);
}

void c_ATMOSPHERE::FrameStep() { Update(static_cast<uint32_t>(D3DInterface::TimeIfAny())); }

void c_ATMOSPHERE::SetFogRange(float start, float end) { fogStart = start, fogEnd = end; }

// Stores a unit vector with w set to 0: (0, 3, 4) becomes (0, 0.6, 0.8). A zero vector stays zero
// instead of being divided by its length.
void c_ATMOSPHERE::SetSunDirection(const c_VECTOR4& d) {
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  sunDirection = l > 0.0f ? Vec4(d.x / l, d.y / l, d.z / l, 0.0f) : Vec4(0, 0, 0, 0);
}

// Ignores changes of up to 1/64 per colour channel, to spare the hook's work. The comparison is
// with the last accepted tint, so a slow drift still gets through: from 1.0, 0.99 is dropped but
// 0.98 is taken. Alpha alone doesn't trigger a change.
void c_ATMOSPHERE::SetWaterTint(float r, float g, float b, float a) {
  const float t = 0.015625f;
  if (std::fabs(r - waterTint.x) <= t && std::fabs(g - waterTint.y) <= t && std::fabs(b - waterTint.z) <= t) return;
  // Stored before the hook runs, so a hook that reads the tint back gets the new one.
  waterTint = Vec4(r, g, b, a);
  if (g_AtmosphereHooks.waterTintChanged) g_AtmosphereHooks.waterTintChanged();
}

// The floats are kept as given, while the packed colours are clamped. Particles already falling
// keep their colours until they respawn.
void c_ATMOSPHERE::SetPrecipitationColours(float rA, float gA, float bA, float aA, float rB, float gB, float bB,
                                           float aB) {
  givenColours[0] = Vec4(rA, gA, bA, aA), givenColours[1] = Vec4(rB, gB, bB, aB);
  colourA = atmosphere_cpp::Pack(rA, gA, bA, aA);
  colourB = atmosphere_cpp::Pack(rB, gB, bB, aB);
}

void c_ATMOSPHERE::SetExtraColours(const c_VECTOR4& first, const c_VECTOR4& second) {
  extraColours[0] = first, extraColours[1] = second;
}

// Null is stored as an empty name. The names are kept even without a sky, for HandOverToSky to
// deliver later.
void c_ATMOSPHERE::SetSunMoonTextures(const char* sun, const char* moon) {
  std::snprintf(skyTextureNames[0], 512, "%s", sun ? sun : "");
  std::snprintf(skyTextureNames[1], 512, "%s", moon ? moon : "");
  if (m_sky) m_sky->SetSunTexture(skyTextureNames[0]), m_sky->SetMoonTexture(skyTextureNames[1]);
}

void c_ATMOSPHERE::SetSunMoonTexturesA(const char* sun, const char* moon) {
  std::snprintf(skyTextureNames[2], 512, "%s", sun ? sun : "");
  std::snprintf(skyTextureNames[3], 512, "%s", moon ? moon : "");
  if (m_sky) m_sky->SetSunTextureA(skyTextureNames[2]), m_sky->SetMoonTextureA(skyTextureNames[3]);
}

void c_ATMOSPHERE::SetSkyVectors(const c_VECTOR4& first, const c_VECTOR4& second) {
  skyVectors[0] = first, skyVectors[1] = second;
  if (m_sky) m_sky->SetVectorA(first), m_sky->SetVectorB(second);
}

// A start of 100 and an end of 200 give (10000, -0.000025, 1, 0).
c_VECTOR4 c_ATMOSPHERE::GetFogConstants() const {
  if (suppressed || fogStart < 0.0f) return Vec4(0, 0, 0, 0);
  // 1/0 for a zero fog end is left to the caller as the infinite slope it is.
  return Vec4(fogStart * fogStart, -1.0f / (fogEnd * fogEnd), 1.0f, 0.0f);
}

// Rain and snow add up but are capped: 0.7 and 0.6 give 1.
float c_ATMOSPHERE::GetPrecipitationAmount() const {
  const float a = rainIntensity + snowIntensity;
  return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

// Before the pool exists only the number is stored, for MakeParticles to use. Afterwards the whole
// pool is rebuilt, so the particles start over.
void c_ATMOSPHERE::SetParticleCount(int32_t count) {
  if (count < 1 || count == particleCount) return;
  particleCount = count;
  if (m_particles.empty()) return;
  MakeParticles();
}

// Both kinds use the same pool and lastUpdate. If both are on, the snow pass comes at the same
// time stamp and gets a step of 0, so particles fall once per frame, not twice.
void c_ATMOSPHERE::Update(uint32_t now) {
  if (rainIntensity > 0.0f) UpdatePrecipitation(now, g_RainSettings, 0);
  if (snowIntensity > 0.0f) UpdatePrecipitation(now, g_SnowSettings, 1);
  if (m_sky) m_sky->Update();
}

// With 16000 particles, 0.25 gives 4000 and 1.5 is capped at 16000. The negated test also turns
// NaN into 0.
int32_t c_ATMOSPHERE::DrawnParticles(float intensity) const {
  if (!(intensity > 0.0f)) return 0;
  const int32_t n = static_cast<int32_t>(static_cast<float>(particleCount) * intensity);
  return n < particleCount ? n : particleCount;
}

// Moves the pool and writes its vertices by one of two routes: a short one that touches only the
// particles in m_due when nothing has changed since the last call, and a full pass otherwise. The
// full pass leaves m_due and m_held ready for the short one.
void c_ATMOSPHERE::UpdatePrecipitation(uint32_t now, const float* set, int32_t snow) {
  using atmosphere_cpp::Signed;
  if (m_particles.empty()) MakeParticles();
  // The vertices go to the vertex buffer a run of particles at a time; the
  // whole array is kept only where nothing else takes them (no buffer, or a
  // drawing hook).
  const bool keep = !m_vertexBuffer || g_AtmosphereHooks.drawPrecipitation;
  // Every particle moves, but only the share the draws take gets vertices in
  // the buffer (rain and snow draw from its start).
  size_t shown = m_particles.size();
  if (!keep) {
    // The larger share counts because both draws read the same buffer from its start: rain at 0.5
    // and snow at 0.25 need 8000 of 16000.
    const int32_t most = std::max(DrawnParticles(rainIntensity), DrawnParticles(snowIntensity));
    shown = std::min(shown, static_cast<size_t>(most > 0 ? most : 0));
  }
  const float top = set[PRECIP_SPAWN_HEIGHT], offset = set[PRECIP_BOX_OFFSET];
  // The order of the statements fixes the order of the random draws, eleven per respawn: two for
  // the place, one for the speed and four for each colour.
  const auto respawn = [&](PrecipitationParticle& p) {
    // Spreads x about offset by top - offset: a top of 20 and an offset of 5 give roughly -10 to
    // 20.
    p.x = offset + Signed() * (top - offset);
    p.y = offset + Signed() * (top - offset);
    p.z = top;
    p.speed = set[PRECIP_SPEED] + Signed() * set[PRECIP_SPEED_JITTER];
    p.colourA = atmosphere_cpp::Jitter(colourA, set[PRECIP_COLOUR_JITTER]);
    p.colourB = atmosphere_cpp::Jitter(colourB, set[PRECIP_COLOUR_JITTER]);
  };
  // Speed 0 marks a particle not yet placed. The others fall from top to -top, so the box is twice
  // top high.
  const auto due = [&](const PrecipitationParticle& p) { return p.speed == 0.0f || p.z < -top; };
  const float l = set[PRECIP_LENGTH], w = set[PRECIP_WIDTH], half = w * 0.5f;
  const auto fill = [snow, l, w, half](PrecipitationVertex* v, const PrecipitationParticle& p) {
    if (!snow) {
      // Two triangles share the middle edge and form a diamond 2w wide and 2l high, with colourA
      // at the tips and colourB across the middle.
      v[0] = {p.x, p.y, p.z + l, p.colourA, 0};
      v[1] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[2] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[3] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[4] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[5] = {p.x, p.y, p.z - l, p.colourA, 0};
    } else {
      // A square of side w. The second colour marks the corner: its green byte is full on the
      // right edge, its blue byte on the lower edge.
      v[0] = {p.x - half, p.y, p.z + half, p.colourA, 0x000000};
      v[1] = {p.x + half, p.y, p.z + half, p.colourA, 0x00FF00};
      v[2] = {p.x + half, p.y, p.z - half, p.colourB, 0x00FFFF};
      v[3] = {p.x - half, p.y, p.z + half, p.colourA, 0x000000};
      v[4] = {p.x + half, p.y, p.z - half, p.colourB, 0x00FFFF};
      v[5] = {p.x - half, p.y, p.z - half, p.colourB, 0x0000FF};
    }
  };
  constexpr UINT kParticleBytes = 6 * sizeof(PrecipitationVertex);
  // Frames between two game ticks share the engine time: the particles stand,
  // and only those waiting below the box (or without speed) respawn, in the
  // order a whole pass would take them; the rest of the vertices are already
  // this update's.
  Held& h = m_held;
  // The short route needs everything that shaped the stored vertices to be unchanged. Fewer shown
  // particles are fine, since theirs are already written; more would draw some that were not.
  if (h.valid && now == lastUpdate && h.snow == snow && h.keep == keep && h.buffer == m_vertexBuffer &&
      shown <= h.shown && h.colourA == colourA && h.colourB == colourB &&
      std::memcmp(h.settings, set, sizeof h.settings) == 0) {
    std::vector<uint32_t> still;
    for (uint32_t i : m_due) {
      // Particles beyond shown respawn as well, so the pool and the random sequence stay the same
      // as in a full pass; only their vertices are skipped.
      PrecipitationParticle& p = m_particles[i];
      respawn(p);
      // A respawn that happens to give speed 0 leaves the particle due, so it stays listed for the
      // next call.
      if (due(p)) still.push_back(i);
      if (keep) {
        fill(&m_vertices[6 * size_t(i)], p);
        if (m_vertexBuffer) m_vertexBuffer->Write(i * kParticleBytes, kParticleBytes, &m_vertices[6 * size_t(i)], 0);
      } else if (i < shown) {
        PrecipitationVertex v[6];
        fill(v, p);
        m_vertexBuffer->Write(i * kParticleBytes, kParticleBytes, v, D3DLOCK_NOOVERWRITE);
      }
    }
    m_due.swap(still);
    return;
  }
  // The first update has no earlier time and takes no step. Unsigned subtraction survives a wrap
  // of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const uint32_t dt = lastUpdate ? now - lastUpdate : 0;
  lastUpdate = now;
  if (keep && m_vertices.size() != m_particles.size() * 6)
    m_vertices.assign(m_particles.size() * 6, PrecipitationVertex{});
  else if (!keep && !m_vertices.empty())
    std::vector<PrecipitationVertex>().swap(m_vertices);
  constexpr size_t kRun = 512;
  // Staging space for 512 particles, 61,440 bytes on the stack, so the streaming route needs no
  // array for the whole pool.
  PrecipitationVertex run[6 * kRun];
  size_t written = 0;  // particles whose vertices the buffer holds
  // The first run discards the old contents, so the driver needn't wait for draws still using
  // them; later runs append behind it. 1200 shown particles go out as 512, 512 and 176. Nothing is
  // sent when no particles are pending.
  const auto send = [&](size_t end) {
    if (keep || !m_vertexBuffer || end == written) return;
    m_vertexBuffer->Write(static_cast<UINT>(written * kParticleBytes), static_cast<UINT>((end - written) * kParticleBytes),
                          run, written == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    written = end;
  };
  m_due.clear();
  for (size_t i = 0; i < m_particles.size(); ++i) {
    PrecipitationParticle& p = m_particles[i];
    if (!due(p))
      p.z -= static_cast<float>(dt) * p.speed;
    else
      respawn(p);
    // Tested after the move: a particle that has just left the box is still written where it is
    // and respawns at the next update.
    if (due(p)) m_due.push_back(static_cast<uint32_t>(i));
    if (i >= shown) continue;
    // Kept vertices are indexed by particle, staged ones from the start of the run: with 512
    // written, particle 700 goes to slot 188.
    fill(keep ? &m_vertices[6 * i] : &run[6 * (i - written)], p);
    if (i + 1 - written == kRun) send(i + 1);
  }
  // Sends the last, partly filled run.
  send(shown);
  // Straight from the vertices: no locked block of the buffer's size.
  if (keep && m_vertexBuffer)
    m_vertexBuffer->Write(0, static_cast<UINT>(m_vertices.size() * sizeof(PrecipitationVertex)), m_vertices.data(),
                          D3DLOCK_DISCARD);
  // Recorded only once the vertices are written, so the short route compares against what is
  // really there.
  h.valid = true;
  h.snow = snow;
  h.keep = keep;
  h.buffer = m_vertexBuffer;
  h.shown = shown;
  h.colourA = colourA, h.colourB = colourB;
  std::memcpy(h.settings, set, sizeof h.settings);
}

// The hook reads m_vertices, which the update fills only if the hook was already set or there is
// no buffer. Set the hook before the update whose result it should draw.
void c_ATMOSPHERE::DrawPrecipitation(int32_t extraView) {
  if (suppressed || extraView || m_particles.empty()) return;
  for (int32_t snow = 0; snow < 2; ++snow) {
    const float intensity = snow ? snowIntensity : rainIntensity;
    if (!(intensity > 0.0f)) continue;
    if (g_AtmosphereHooks.drawPrecipitation)
      g_AtmosphereHooks.drawPrecipitation(m_vertices.data(), DrawnParticles(intensity), snow);
    else
      DrawParticles(DrawnParticles(intensity), snow);
  }
}

void c_ATMOSPHERE::DrawParticles(int32_t particles, int32_t snow) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || !m_vertexBuffer || particles <= 0) return;
  using atmosphere_cpp::g_shaders;
  // Scene geometry in front hides the particles, but they write no depth, so the blended ones
  // don't cut each other out. Culling is off, so both faces show.
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetFVF(0xC2);
  d->SetVertexShader(g_shaders.vs[snow]);
  d->SetPixelShader(g_shaders.ps[snow]);
  D3DInterface::CountShaderSwitches(2);
  c_MATRIX viewProjection;
  viewProjection.SetIdentity();
  c_VECTOR4 eye = Vec4(0, 0, 0, 0);
  // Without a renderer the identity matrix and the origin stand in.
  if (c_RENDERER* r = c_RENDERER::Get()) viewProjection = r->m_viewProjection, eye = r->m_cameraPosition;
  // Registers 4 to 7 hold the view-projection as the renderer stores it; 0 to 3 take the box
  // matrix set further down.
  d->SetVertexShaderConstantF(4, &viewProjection.m[0][0], 4);
  c_VECTOR4 direction = Vec4(0, 1, 0, 0);
  if (c_LEVEL* level = LevelGetCurrent())
    if (c_ENTITY_CAMERA* camera = level->GetCamera()) camera->GetDirection(direction);
  const float* set = snow ? g_SnowSettings : g_RainSettings;
  // Kept in double because a float can't tell single milliseconds apart beyond 16,777,216, about
  // 4.7 hours.
  const double t = static_cast<double>(static_cast<uint32_t>(D3DInterface::TimeIfAny()));
  // A divisor of 0 is replaced by 1 to keep the sine's argument finite.
  const float divisor = set[PRECIP_SWAY_DIVISOR] != 0.0f ? set[PRECIP_SWAY_DIVISOR] : 1.0f;
  // Turns the box about the z axis with the camera's heading, plus a swing over time. Looking
  // along +y gives 45 degrees before the sway, along +x -45 degrees.
  const float angle = 0.78539816f - std::atan2(direction.x, direction.y) +
                      set[PRECIP_SWAY] * static_cast<float>(std::sin(t / divisor));
  c_MATRIX box;
  box.SetAxisRotation(angle, 0, 0, 1);
  // Particle positions are relative to the camera, so the box travels with the eye.
  box.m[3][0] = eye.x, box.m[3][1] = eye.y, box.m[3][2] = eye.z;
  c_MATRIX transposed;
  // The translation sits in the fourth row; transposing moves it into the w components of
  // registers 0 to 2.
  box.Transpose(transposed);
  d->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
  if (snow) {
    D3DTexture* frame = m_texture ? m_texture->GetCurrentFrame() : nullptr;
    d->SetTexture(0, frame ? frame->texture : nullptr);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  d->SetStreamSource(0, m_vertexBuffer, 0, sizeof(PrecipitationVertex));
  d->SetIndices(nullptr);
  const D3DCAPS9 caps = D3DInterface::CapsIfAny();
  // Uses the device's limit per call, or 65535 if none is reported.
  const int64_t most = caps.MaxPrimitiveCount > 0 ? static_cast<int64_t>(caps.MaxPrimitiveCount) : 65535;
  const int64_t total = 2 * static_cast<int64_t>(particles);
  // Splits the triangles into calls within that limit; three vertices per triangle give the start.
  // 50000 particles are 100000 triangles: with a limit of 65535, a second call draws 34465 from
  // vertex 196605.
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min(most, total - done);
    d->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(3 * done), static_cast<UINT>(n));
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(n));
    done += n;
  }
  // Unbinds both programs so that later fixed-function drawing doesn't run through them.
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
}

void AtmosphereParticleCountCommand(int32_t count) {
  if (c_ATMOSPHERE::s_commandTarget) c_ATMOSPHERE::s_commandTarget->SetParticleCount(count);
}

namespace atmosphere_cpp {
c_LEVEL_ATMOSPHERE* Make(const char*) { return new c_ATMOSPHERE; }
// This and the following getters look the atmosphere up on each call, so they follow a change of
// level. Their fallbacks are neutral: not suppressed, zero fog, a white tint and no wind.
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
  // The renderer passes the base class; the cast makes these steps do nothing for null or another
  // kind of atmosphere.
  g_RendererAtmosphereHooks.renderSky = [](c_LEVEL_ATMOSPHERE* a, const c_MATRIX& view, const c_MATRIX& projection,
                                           int32_t reflection) {
    if (auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(a)) atmosphere->RenderSky(view, projection, reflection);
  };
  g_RendererAtmosphereHooks.renderSkySecondPass = [](c_LEVEL_ATMOSPHERE* a, const c_MATRIX& view,
                                                     const c_MATRIX& projection, int32_t reflection) {
    if (auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(a)) atmosphere->RenderSkySecondPass(view, projection, reflection);
  };
  g_RendererAtmosphereHooks.applyFog = [](c_LEVEL_ATMOSPHERE* a) {
    if (auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(a)) atmosphere->ApplyFog();
  };
  g_RendererAtmosphereHooks.disableFog = [](c_LEVEL_ATMOSPHERE* a) {
    if (auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(a)) atmosphere->DisableFog();
  };
  g_RendererAtmosphereHooks.drawPrecipitation = [](c_LEVEL_ATMOSPHERE* a) {
    // Without a renderer the view counts as the main one, so precipitation isn't held back.
    c_RENDERER* r = c_RENDERER::Get();
    if (auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(a)) atmosphere->DrawPrecipitation(r ? r->m_extraView : 0);
  };
  // The water keeps the sky's cube map current when reflections draw the simple sky.
  g_WaterShaderHooks.touchSkyCubemap = [] {
    if (g_WaterAndSky) return;
    if (c_ATMOSPHERE* a = Current()) a->GetSkyCubemap();
  };
  g_EngineConsoleHooks.getPrecipitationCount = [] {
    // -1 can't be a real count, since SetParticleCount refuses values below 1, so it marks that no
    // atmosphere is alive.
    return c_ATMOSPHERE::s_commandTarget ? c_ATMOSPHERE::s_commandTarget->GetParticleCount() : -1;
  };
  g_EngineConsoleHooks.setPrecipitationCount = AtmosphereParticleCountCommand;
  // Setting one kind from the console switches the other off, so the shared pool serves a single
  // kind. The amount isn't clamped here; DrawnParticles limits it.
  g_EngineConsoleHooks.setRain = [](float amount) {
    if (c_ATMOSPHERE* a = Current()) a->rainIntensity = amount, a->snowIntensity = 0.0f;
  };
  g_EngineConsoleHooks.setSnow = [](float amount) {
    if (c_ATMOSPHERE* a = Current()) a->snowIntensity = amount, a->rainIntensity = 0.0f;
  };
  g_EngineConsoleHooks.setSkyVectors = [](const c_VECTOR4& first, const c_VECTOR4& second) {
    LevelSetSkyColours(first, second);
  };
  RegisterAtmosphereConsoleItems();
  WaterShaderInstallHooks();
  TrailsInstallHooks();
  // Connects the water waves to the device services: creation, destruction, texture release and
  // restore, and the start of a frame.
  g_D3DServices.waterWavesCreate = c_WATER_WAVES_MANAGER::Create;
  g_D3DServices.waterWavesDestroy = c_WATER_WAVES_MANAGER::Destroy;
  g_D3DServices.waterWavesInvalidate = c_WATER_WAVES_MANAGER::ReleaseTextures;
  g_D3DServices.waterWavesRestore = c_WATER_WAVES_MANAGER::RestoreTextures;
  g_D3DServices.waterWavesBeginFrame = c_WATER_WAVES_MANAGER::NewFrame;
}
