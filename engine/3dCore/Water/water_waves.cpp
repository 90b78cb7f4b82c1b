/*
 * Simulates a repeating height field and uploads it, together with the rain ripples, into four
 * textures. NewFrame clears the per-frame marks; the first wave step and the first rain step after
 * it do the work, and repeats within that frame return at once. The wave step rebuilds the
 * spectrum when the wind has changed enough, then the field when the time or the spectrum is new.
 * Create has to run first: the steps and the texture release and restore only warn without a
 * manager. Releasing the textures leaves the simulation arrays in place.
 */
#include "engine/3dCore/Water/water_waves.h"

#include <cmath>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/Noise.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/rain_ripples.h"
#include "engine/3dCore/Water/water_random.h"
#include "engine/Misc/error.h"

int32_t g_WaterWavesEnabled = 1;

// Sizes below 2 are raised to 2. Members initialise in declaration order, so m_n must stay
// declared ahead of the arrays and the plan sized from it. The Gaussians are drawn here once,
// which means a change of wind reshapes the same random pattern instead of starting another.
c_WATER_WAVES::c_WATER_WAVES(int32_t n, float patch)
    : m_n(n < 2 ? 2 : n), m_patch(patch), m_frequency(size_t(m_n) * m_n), m_field(size_t(m_n) * m_n),
      m_perturbation(size_t(m_n) * m_n), m_normal(size_t(m_n) * m_n), m_gauss(2 * size_t(m_n) * m_n),
      m_h0(2 * size_t(m_n) * m_n), m_plan(m_n, m_n) {
  for (size_t k = 0; k < m_gauss.size(); k += 2) {
    m_gauss[k] = g_WaterGaussian.Next();
    m_gauss[k + 1] = g_WaterGaussian.Next();
  }
}

void c_WATER_WAVES::SetSpectrum(float windX, float windY, float speed, int32_t directional) {
  const float step = 12.566371f / m_patch;
  for (int32_t i = 0; i < m_n; ++i)
    for (int32_t j = 0; j < m_n; ++j) {
      // The wave numbers are centred on the grid: with 128 columns j runs from -64 to 63 steps,
      // and index 64 is the zero wave. Update's sign flip depends on this layout.
      const float kx = static_cast<float>(j - m_n / 2) * step, ky = static_cast<float>(i - m_n / 2) * step;
      const float p = WaveSpectrum(7.75e-5f, kx, ky, speed, windX, windY, directional ? 0.0f : 1.0f);
      const size_t k = size_t(i) * m_n + j;
      const float a = std::sqrt(p);
      m_h0[2 * k] = m_gauss[2 * k] * a;
      m_h0[2 * k + 1] = m_gauss[2 * k + 1] * a;
      // Deep-water dispersion: the angular frequency is the square root of gravity times the wave
      // number's length, so the zero wave stands still.
      m_frequency[k] = std::sqrt(9.81f * std::sqrt(kx * kx + ky * ky));
    }
}

void c_WATER_WAVES::Update(float t) {
  const int32_t n = m_n;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const size_t k = size_t(i) * n + j, m = size_t(i) * n + (n - 1 - j);
      const float ar = m_h0[2 * k], ai = m_h0[2 * k + 1], br = m_h0[2 * m], bi = m_h0[2 * m + 1];
      const float wt = m_frequency[k] * t, c = std::cos(wt), s = std::sin(wt);
      // Adds one start amplitude turned forward by wt to its partner turned backward by wt; at t =
      // 0 this is the plain sum of the two.
      m_field[k].re = static_cast<double>(ar * c - ai * s + br * c + bi * s);
      m_field[k].im = static_cast<double>(ar * s + ai * c + bi * c - br * s);
    }
  m_plan.Backward(m_field.data());
  // With the zero wave stored at n / 2, the transform's output alternates in sign from sample to
  // sample. Negating the samples where i + j is odd undoes that; only the real part is read below.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = (i & 1) ? 0 : 1; j < n; j += 2) m_field[size_t(i) * n + j].re = -m_field[size_t(i) * n + j].re;
  const float e = m_patch / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const size_t k = size_t(i) * n + j;
      const double h = m_field[k].re;
      // Neighbours wrap round with the modulo, so the last column takes its slope against column 0
      // and the texture tiles without a seam.
      const float dx = static_cast<float>(m_field[size_t(i) * n + (j + 1) % n].re - h);
      const float dy = static_cast<float>(m_field[size_t((i + 1) % n) * n + j].re - h);
      // The cross product of the two cell edges (e, 0, dx) and (0, e, dy), which is why z is e *
      // e.
      float nx = -e * dx, ny = -e * dy, nz = e * e, z;
      const float q = nx * nx + ny * ny + nz * nz;
      // Guards the division for very small cells. With a patch of 233 over 128 samples e is about
      // 1.82 and q at least 10.9, so the normalising branch is taken.
      if (q > 0.005f) {
        const float l = std::sqrt(q);
        nx /= l, ny /= l, nz /= l;
        z = nz > 0.0f ? nz : 0.0f;
      } else {
        nx = 0.0f, ny = 0.0f, nz = 1.0f, z = 1.0f;
      }
      m_normal[k] = WaterPackNormal(nx, ny, nz);
      // The byte is stored in both halves of the texel: z = 1 gives 0xFFFF and z = 0.5 gives
      // 0x7F7F.
      const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(z * 255.0f)) & 0xFF;
      m_perturbation[k] = static_cast<uint16_t>(b | (b << 8));
    }
}

namespace water_waves_cpp {
c_WATER_WAVES_MANAGER* g_manager = nullptr;

constexpr int32_t kWaveSize = 128;
constexpr float kWavePatch = 233.0f;

D3DTexture* MakeTexture(int32_t slot) {
  // Slots 0 and 1 belong to the waves and 2 and 3 to the rain; in each pair the even slot holds
  // normals and the odd one the perturbation.
  const int32_t size = slot < 2 ? kWaveSize : c_RAIN_RIPPLES::kSize;
  const D3DFORMAT format = (slot & 1) ? D3DFMT_V8U8 : D3DFMT_R5G6B5;
  return D3DInterface::CreateTexture(size, size, 0, 0, format, 0, 1);
}

// Copies `size` rows of size * 2 bytes into level 0 with the lock's pitch.
void Upload(D3DTexture* texture, const void* texels, int32_t size) {
  IDirect3DTexture9* t = texture ? texture->GetD3DTexture() : nullptr;
  if (!t) return;
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(t->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)) && locked.pBits) {
    const uint8_t* src = static_cast<const uint8_t*>(texels);
    uint8_t* dst = static_cast<uint8_t*>(locked.pBits);
    for (int32_t row = 0; row < size; ++row)
      std::memcpy(dst + size_t(row) * locked.Pitch, src + size_t(row) * size * 2, size_t(size) * 2);
  }
  t->UnlockRect(0);
}

c_WATER_WAVES_MANAGER* Checked() {
  if (!g_manager) ReportWarning("water waves manager missing");
  return g_manager;
}
}  // namespace water_waves_cpp

c_WATER_WAVES_MANAGER::~c_WATER_WAVES_MANAGER() {
  for (D3DTexture*& t : textures)
    if (t) t->Release(), t = nullptr;
}

void c_WATER_WAVES_MANAGER::Create() {
  using namespace water_waves_cpp;
  // Frees an earlier manager first, so a repeated Create does not leak one.
  Destroy();
  auto* m = new c_WATER_WAVES_MANAGER;
  m->rain = std::make_unique<c_RAIN_RIPPLES>();
  m->waves = std::make_unique<c_WATER_WAVES>(kWaveSize, kWavePatch);
  for (int32_t slot = 0; slot < 4; ++slot) m->textures[slot] = MakeTexture(slot);
  g_manager = m;
}

void c_WATER_WAVES_MANAGER::Destroy() {
  delete water_waves_cpp::g_manager;
  water_waves_cpp::g_manager = nullptr;
}

c_WATER_WAVES_MANAGER* c_WATER_WAVES_MANAGER::Get() { return water_waves_cpp::g_manager; }

void c_WATER_WAVES_MANAGER::NewFrame() {
  if (auto* m = water_waves_cpp::Checked()) m->wavesDone = m->rainDone = 0;
}

void c_WATER_WAVES_MANAGER::ReleaseTextures() {
  auto* m = water_waves_cpp::Checked();
  if (!m || !m->textures[0]) return;
  for (D3DTexture*& t : m->textures)
    if (t) t->Release(), t = nullptr;
}

void c_WATER_WAVES_MANAGER::RestoreTextures() {
  auto* m = water_waves_cpp::Checked();
  if (!m) return;
  // Fresh textures have no content yet. Clearing the marks forces an upload at the next step even
  // if the engine time has not moved.
  m->wavesHeld = m->rainHeld = 0;
  for (int32_t slot = 0; slot < 4; ++slot)
    if (!m->textures[slot]) m->textures[slot] = water_waves_cpp::MakeTexture(slot);
}

void c_WATER_WAVES_MANAGER::StepWaves(uint32_t now, float windDirection, float windStrength) {
  if (!textures[0] || !g_WaterWavesEnabled || wavesDone) return;
  wavesDone = 1;
  const float wind[2] = {std::cos(windDirection), std::sin(windDirection)};
  // Comparing cosine and sine instead of the angle makes a turn from just below 2 pi to 0 count as
  // small. The remembered strength starts at -1, so a first call with strength 0 differs by 1 and
  // builds the spectrum.
  if (std::fabs(wind[0] - lastWind[0]) > 0.005f || std::fabs(wind[1] - lastWind[1]) > 0.005f ||
      std::fabs(windStrength - lastWindStrength) > 0.005f) {
    // The small addition keeps the speed above zero in still air.
    waves->SetSpectrum(wind[0], wind[1], windStrength + 0.005f, 1);
    lastWind[0] = wind[0], lastWind[1] = wind[1], lastWind[2] = lastWind[3] = 0.0f;
    lastWindStrength = windStrength;
    ++spectrumBuilds;
    // The uploaded field belongs to the old spectrum, so it must be rebuilt even at an unchanged
    // time.
    wavesHeld = 0;
  }
  // Frames between two game ticks share the engine time: the field is the same.
  if (wavesHeld && now == wavesTime) return;
  waves->Update(static_cast<float>(now) * 0.001f);
  ++fieldUpdates;
  water_waves_cpp::Upload(textures[0], waves->NormalTexels(), waves->Size());
  water_waves_cpp::Upload(textures[1], waves->PerturbationTexels(), waves->Size());
  wavesTime = now;
  wavesHeld = 1;
}

void c_WATER_WAVES_MANAGER::StepRain(uint32_t now) {
  if (!textures[2] || !g_WaterWavesEnabled || rainDone) return;
  rainDone = 1;
  // Update stands first in the test so that the ripples advance each time; rainHeld only decides
  // whether an unchanged result still needs uploading.
  if (!rain->Update(now) && rainHeld) return;
  ++rippleUploads;
  rainHeld = 1;
  water_waves_cpp::Upload(textures[2], rain->NormalTexels(), c_RAIN_RIPPLES::kSize);
  water_waves_cpp::Upload(textures[3], rain->PerturbationTexels(), c_RAIN_RIPPLES::kSize);
}

void c_WATER_WAVES_MANAGER::UpdateWaves() {
  if (auto* m = water_waves_cpp::Checked())
    m->StepWaves(static_cast<uint32_t>(D3DInterface::GetTime()), LevelGetWindDirection(), LevelGetWindStrength());
}

void c_WATER_WAVES_MANAGER::UpdateRain() {
  if (auto* m = water_waves_cpp::Checked()) m->StepRain(static_cast<uint32_t>(D3DInterface::GetTime()));
}

// These getters lend the pointer without adding a reference. It may be null, and it must not be
// kept across ReleaseTextures or Destroy.
D3DTexture* c_WATER_WAVES_MANAGER::WaveNormalTexture() { return Get() ? Get()->textures[0] : nullptr; }
D3DTexture* c_WATER_WAVES_MANAGER::WavePerturbationTexture() { return Get() ? Get()->textures[1] : nullptr; }
D3DTexture* c_WATER_WAVES_MANAGER::RainNormalTexture() { return Get() ? Get()->textures[2] : nullptr; }
D3DTexture* c_WATER_WAVES_MANAGER::RainPerturbationTexture() { return Get() ? Get()->textures[3] : nullptr; }
