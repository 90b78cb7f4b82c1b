// The inverse FFT, the wave field and its manager, and the rain ripples.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/3dCore/Water/rain_ripples.h"
#include "engine/3dCore/Water/water_constants.h"
#include "engine/3dCore/Terrain/water_params.h"
#include "engine/3dCore/Water/water_random.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/int_math.h"
#include "platform/fft/fft.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"

namespace water_waves_test {

// The expected value is the plain double sum with a positive exponent and no division by n * n, so
// a normalised transform would fail for n = 4 and 8. The first index of the grid pairs i with x
// and the second pairs j with y. For n = 4, x = 1, y = 0, the input at i = 1, j = 0 is turned by a
// quarter circle.
TEST(WaterFft, BackwardMatchesDirectSumOnSmallGrids) {
  for (int n : {1, 4, 8}) {
    std::vector<FftComplex> data(n * n);
    uint32_t state = 7;
    for (auto& c : data) c = {RandomNext(state) / 1000.0, RandomNext(state) / 1000.0 - 16.0};
    // Backward works in place, so the direct sum needs its own copy of the input.
    const auto in = data;
    c_FFT2D plan(n, n);
    ASSERT_TRUE(plan.Valid());
    plan.Backward(data.data());
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j)
            sum += std::complex<double>(in[i * n + j].re, in[i * n + j].im) *
                   std::polar(1.0, 2 * M_PI * (double(i) * x + double(j) * y) / n);
        EXPECT_NEAR(data[x * n + y].re, sum.real(), 1e-6) << n;
        EXPECT_NEAR(data[x * n + y].im, sum.imag(), 1e-6) << n;
      }
  }
  // A zero dimension must be reported through Valid() on the finished object.
  EXPECT_FALSE(c_FFT2D(0, 4).Valid());
}

// A wind strength of 0.005 counts as calm: even at a later time each of the 128 * 128 texels has
// the same value.
TEST(WaterWaves, CalmWindGivesAFlatField) {
  c_WATER_WAVES waves(128, 233.0f);
  waves.SetSpectrum(1.0f, 0.0f, 0.005f, 1);
  waves.Update(12.5f);
  for (int k = 0; k < 128 * 128; ++k) {
    ASSERT_EQ(waves.NormalTexels()[k], 0x7BFF) << k;
    ASSERT_EQ(waves.PerturbationTexels()[k], 0xFFFF) << k;
  }
}

namespace {
// Reference spectrum with the wave vector left unnormalised: d * d already carries a factor k2, so
// dividing by k2 cubed leaves the usual 1 / k^4. It divides by zero at k = 0, so callers must keep
// off the centre cell. The leading constant cancels in the ratio the test takes.
float Spectrum(float kx, float ky, float v, float wx, float wy) {
  const float k2 = kx * kx + ky * ky, lw = v * v / 9.81f, d = kx * wx + ky * wy;
  return 7.75e-5f * std::exp(-1.0f / (k2 * lw * lw)) * d * d / (k2 * k2 * k2) * std::exp(-k2 * (lw / 1000) * (lw / 1000));
}
}  // namespace

TEST(WaterWaves, SpectrumFollowsTheWind) {
  // Two fields from the same generator state share their Gaussian pairs, so
  // the amplitude ratio at a wave vector is the square root of the spectra's.
  g_WaterRandomState = 1, g_WaterGaussian = WaterGaussian{};
  c_WATER_WAVES a(128, 233.0f);
  // Both globals have to be reset before the second constructor; otherwise b would continue the
  // sequence where a stopped and the amplitude ratios would mean nothing.
  g_WaterRandomState = 1, g_WaterGaussian = WaterGaussian{};
  c_WATER_WAVES b(128, 233.0f);
  a.SetSpectrum(1.0f, 0.0f, 12.0f, 1);
  b.SetSpectrum(0.6f, 0.8f, 20.0f, 1);
  EXPECT_EQ(a.StartAmplitude(64, 64)[0], 0.0f);  // k = 0
  EXPECT_EQ(a.StartAmplitude(64, 64)[1], 0.0f);
  // Index 64 is the zero of each axis, and the second index is the x axis. Here kx = 0 and the
  // wind is (1, 0), so the dot product d is 0 and so is the amplitude.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(a.StartAmplitude(i, 64)[0], 0.0f) << i;  // across the wind
  // Distance between neighbouring wave vectors, about 0.0539. Cell {65, 66} is one step in y and
  // two in x, so ky is 0.054 and kx 0.108.
  const float step = 12.566371f / 233.0f;
  // None of these cells has kx = 0, where a has no amplitude, and none is at right angles to the
  // wind (0.6, 0.8). The closest is {60, 70}: 6 * 0.6 - 4 * 0.8 = 0.4 steps.
  const int cells[][2] = {{65, 66}, {60, 70}, {64, 63}, {70, 52}};
  for (auto& c : cells) {
    const float kx = (c[1] - 64) * step, ky = (c[0] - 64) * step;
    const float expected = std::sqrt(Spectrum(kx, ky, 20.0f, 0.6f, 0.8f) / Spectrum(kx, ky, 12.0f, 1.0f, 0.0f));
    const float* ha = a.StartAmplitude(c[0], c[1]);
    const float* hb = b.StartAmplitude(c[0], c[1]);
    // Guards the division by ha[0] below.
    ASSERT_NE(ha[0], 0.0f);
    EXPECT_NEAR(hb[0] / ha[0], expected, expected * 1e-3f) << c[0] << "," << c[1];
    EXPECT_NEAR(hb[1] / ha[1], expected, expected * 1e-3f) << c[0] << "," << c[1];
  }
  // Same state, same wind, same time: the same texels; a moving field changes them.
  a.SetSpectrum(0.6f, 0.8f, 20.0f, 1);
  a.Update(3.0f), b.Update(3.0f);
  EXPECT_EQ(0, std::memcmp(a.NormalTexels(), b.NormalTexels(), 128 * 128 * 2));
  b.Update(4.0f);
  EXPECT_NE(0, std::memcmp(a.NormalTexels(), b.NormalTexels(), 128 * 128 * 2));
}

TEST(WaterParams, DefaultsHoldTheWaveTable) {
  c_WATER_PARAMS p;
  WaterParamsSetDefaults(&p);
  EXPECT_EQ(p.field[WATER_FIELD_LAVA_TYPE].i, 0);
  EXPECT_FLOAT_EQ(p.field[WATER_FIELD_BUMP_SCALE].f, 0.1f);
  // This is about -0.316, the x part of a direction scaled to unit length: parts of size 0.1 and
  // 0.3 have length sqrt(0.1).
  EXPECT_FLOAT_EQ(p.field[WATER_FIELD_WAVE2 + WATER_WAVE_DIR].f, -0.1f / std::sqrt(0.1f));
  EXPECT_FLOAT_EQ(p.field[WATER_FIELD_WAVE3 + WATER_WAVE_LENGTH].f, 3.0f);
  EXPECT_FLOAT_EQ(p.field[WATER_FIELD_FUME_R + 3].f, 1.0f);
  EXPECT_EQ(p.field[WATER_FIELD_RIPPLES].i, 0);
}

TEST(WaterConstants, ScrollBoundsAndProgramChoice) {
  struct Case {
    float u, v, z, w;
  } cases[] = {{2.25f, -0.75f, 0.25f, -0.75f}, {0.0f, 0.0f, 0.0f, 0.0f}, {-3.5f, 1.0f, -0.5f, 0.0f}};
  // z and w keep the fraction left after cutting towards zero, with its sign: 2.25 gives 0.25 and
  // -3.5 gives -0.5, not 0.5. Whole numbers such as 1.0 give 0.
  for (const Case& c : cases) {
    const c_VECTOR4 k = WaterScrollConstant(c.u, c.v);
    EXPECT_FLOAT_EQ(k.x, 1.0f / 48);
    EXPECT_FLOAT_EQ(k.y, -1.0f / 48);
    EXPECT_FLOAT_EQ(k.z, c.z) << c.u;
    EXPECT_FLOAT_EQ(k.w, c.w) << c.v;
  }
  // The box measures 4 by 8, which gives the factors 1 / 4 and -1 / 8, followed by its minimum
  // corner (10, 20). Its height plays no part.
  const c_VECTOR4 b = WaterBoundsConstant(c_AABB{Vec4(10, 20, 0), Vec4(14, 28, 5)});
  EXPECT_FLOAT_EQ(b.x, 0.25f);
  EXPECT_FLOAT_EQ(b.y, -0.125f);
  EXPECT_FLOAT_EQ(b.z, 10.0f);
  EXPECT_FLOAT_EQ(b.w, 20.0f);
  // The program follows the pixel shader version only.
  EXPECT_STREQ(WaterPixelShaderName(0xFFFF0104u), "materials/Water/Normal.psh");
  // Direct3D keeps the major version in the second lowest byte and the minor in the lowest, so
  // 0x0104 is 1.4 and 0x0200 is 2.0. Both 2.0 and 3.0 get the _20 program.
  EXPECT_STREQ(WaterPixelShaderName(0xFFFF0200u), "materials/Water/Normal_20.psh");
  EXPECT_STREQ(WaterPixelShaderName(0xFFFF0300u), "materials/Water/Normal_20.psh");
}

TEST(WaterConstants, WavesTurnWithTheWindAndScaleWithItsStrength) {
  c_WATER_PARAMS p;
  WaterParamsSetDefaults(&p);
  c_VECTOR4 c[6];
  // Each wave fills two vectors: c[0] and c[1] for wave 1, then c[2], c[3] and c[4], c[5]. The
  // arguments are a quarter turn, wind strength 2 and a time of 1000 ms.
  WaterWaveConstants(p, 1.5707964f, 2.0f, 1000, c);
  // 1 / (2 pi).
  const float r = 0.15915494f;
  EXPECT_NEAR(c[0].x, 0.0f, 1e-6f);  // wave 1 (1, 0) turned a quarter, over length 6
  EXPECT_FLOAT_EQ(c[0].y, 1.0f / 6);
  EXPECT_FLOAT_EQ(c[0].w, 1.0f);
  EXPECT_FLOAT_EQ(c[1].y, 0.1f * 2.0f * 0.04f * (1.0f / 6) * r);
  // Strength 2 times 0.04. The same product scales c[1].y above, so wave 1 vanishes without wind,
  // as the second call shows.
  EXPECT_FLOAT_EQ(c[1].w, 0.08f);
  EXPECT_FLOAT_EQ(c[2].x, -0.31622776f / 3);  // wave 2 is not turned
  EXPECT_FLOAT_EQ(c[3].w, 0.1f);
  EXPECT_FLOAT_EQ(c[4].w, 3.0f);  // 1000 ms x speed 3 x 0.001
  EXPECT_FLOAT_EQ(c[5].x, 0.1f * (0.3939193f / 3) * r);
  WaterWaveConstants(p, 0.0f, 0.0f, 0, c);
  EXPECT_EQ(c[1].w, 0.0f);  // no wind, no wave 1
  c_VECTOR4 px[5];
  WaterPixelConstants(p, 0.0f, px);
  EXPECT_FLOAT_EQ(px[2].w, 0.2f);
  EXPECT_FLOAT_EQ(px[3].w, 0.8f);
  EXPECT_FLOAT_EQ(px[4].x, 0.1f);
  EXPECT_FLOAT_EQ(px[4].y, 0.0f);
}

// Manager on the null device.
class WaterWavesManager : public d3dtest::EngineDeviceTest {
 protected:
  // The device has to exist before the manager, which creates its textures on it.
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    c_WATER_WAVES_MANAGER::Create();
  }
  // Reverse order of SetUp: the manager goes while the device is still there.
  void TearDown() override {
    c_WATER_WAVES_MANAGER::Destroy();
    EngineDeviceTest::TearDown();
  }
  // Copies a level 0 texture row by row, because Pitch may be larger than size * 2 bytes. If the
  // lock fails the result stays all zero, which the comparisons with fixed texel values then
  // catch.
  static std::vector<uint16_t> Read(D3DTexture* t, int size) {
    std::vector<uint16_t> out(size * size);
    D3DLOCKED_RECT r{};
    if (t->GetD3DTexture()->LockRect(0, &r, nullptr, D3DLOCK_READONLY) >= 0 && r.pBits)
      for (int y = 0; y < size; ++y) std::memcpy(&out[y * size], (uint8_t*)r.pBits + y * r.Pitch, size * 2);
    t->GetD3DTexture()->UnlockRect(0);
    return out;
  }
};

TEST_F(WaterWavesManager, BuildsOnceAFrameAndOnlyOnWindChanges) {
  auto* m = c_WATER_WAVES_MANAGER::Get();
  ASSERT_NE(m, nullptr);
  for (D3DTexture* t : m->textures) ASSERT_NE(t, nullptr);
  m->StepWaves(500, 0.0f, 0.0f);
  EXPECT_EQ(m->spectrumBuilds, 1);  // the first update always builds
  for (uint16_t v : Read(c_WATER_WAVES_MANAGER::WaveNormalTexture(), 128)) ASSERT_EQ(v, 0x7BFF);
  for (uint16_t v : Read(c_WATER_WAVES_MANAGER::WavePerturbationTexture(), 128)) ASSERT_EQ(v, 0xFFFF);
  // A large wind change would normally rebuild the spectrum; it is ignored because StepWaves has
  // already run since the last NewFrame.
  m->StepWaves(600, 1.0f, 5.0f);  // same frame: nothing
  EXPECT_EQ(m->spectrumBuilds, 1);
  // The build counts are running totals. Changes of 0.004 in direction or strength are too small
  // to count, while moving the direction to 0.02 or the strength to 3 rebuilds once; repeating the
  // same wind does not.
  struct Case {
    float direction, strength;
    int builds;
  } cases[] = {{0.004f, 0.0f, 1}, {0.004f, 0.004f, 1}, {0.02f, 0.004f, 2}, {0.02f, 3.0f, 3}, {0.02f, 3.0f, 3}};
  for (const Case& c : cases) {
    c_WATER_WAVES_MANAGER::NewFrame();
    m->StepWaves(700, c.direction, c.strength);
    EXPECT_EQ(m->spectrumBuilds, c.builds) << c.direction << " " << c.strength;
  }
  // Switched off: the textures keep their contents.
  const auto before = Read(c_WATER_WAVES_MANAGER::WaveNormalTexture(), 128);
  // The flag is global, so it is set back before the checks and later tests still find the waves
  // on. The time and wind passed meanwhile would otherwise change the texels.
  g_WaterWavesEnabled = 0;
  c_WATER_WAVES_MANAGER::NewFrame();
  m->StepWaves(90000, 2.0f, 9.0f);
  g_WaterWavesEnabled = 1;
  EXPECT_EQ(Read(c_WATER_WAVES_MANAGER::WaveNormalTexture(), 128), before);
  EXPECT_EQ(m->spectrumBuilds, 3);
}

// Frames between two game ticks share the engine time: they upload nothing
// new, and restored textures are filled again at once.
TEST_F(WaterWavesManager, AFrameAtTheSameTimeAndWindKeepsTheTextures) {
  auto* m = c_WATER_WAVES_MANAGER::Get();
  // Counts are running totals. Ripples move in steps of 62 ms, so 533 is too soon after 500 but
  // 600 is not. A wind change at an unchanged time updates the field only, and a restore forces
  // both uploads.
  struct Case {
    uint32_t time;
    float direction;
    bool restore;
    int fieldUpdates, rippleUploads;
  } cases[] = {{500, 0.5f, false, 1, 1}, {500, 0.5f, false, 1, 1}, {533, 0.5f, false, 2, 1},  // ripples: 16 steps a second
               {600, 0.5f, false, 3, 2},  {600, 1.0f, false, 4, 2},  {600, 1.0f, true, 5, 3},
               {600, 1.0f, false, 5, 3}};
  for (const Case& c : cases) {
    if (c.restore) c_WATER_WAVES_MANAGER::ReleaseTextures(), c_WATER_WAVES_MANAGER::RestoreTextures();
    c_WATER_WAVES_MANAGER::NewFrame();
    m->StepWaves(c.time, c.direction, 4.0f);
    m->StepRain(c.time);
    EXPECT_EQ(m->fieldUpdates, c.fieldUpdates) << c.time << " " << c.direction;
    EXPECT_EQ(m->rippleUploads, c.rippleUploads) << c.time << " " << c.direction;
    // Checked on each row, also where no upload took place, so a skipped upload is accepted only
    // if the texture still equals the array in memory.
    EXPECT_EQ(Read(c_WATER_WAVES_MANAGER::WaveNormalTexture(), 128),
              std::vector<uint16_t>(m->waves->NormalTexels(), m->waves->NormalTexels() + 128 * 128));
    const auto ripples = Read(c_WATER_WAVES_MANAGER::RainNormalTexture(), 256);
    EXPECT_EQ(0, std::memcmp(ripples.data(), m->rain->NormalTexels(), 256 * 256 * 2));
  }
}

TEST_F(WaterWavesManager, LostTexturesStopTheUpdatesUntilRestored) {
  auto* m = c_WATER_WAVES_MANAGER::Get();
  c_WATER_WAVES_MANAGER::ReleaseTextures();
  for (D3DTexture* t : m->textures) EXPECT_EQ(t, nullptr);
  m->StepWaves(500, 0.0f, 1.0f);
  m->StepRain(500);
  EXPECT_EQ(m->spectrumBuilds, 0);
  // The ripple clock must not advance while there is no texture, or the step at 500 after the
  // restore would have nothing left to do and the new texture would stay unfilled.
  EXPECT_EQ(m->rain->LastStepTime(), 0u);
  c_WATER_WAVES_MANAGER::RestoreTextures();
  for (D3DTexture* t : m->textures) EXPECT_NE(t, nullptr);
  m->StepRain(500);
  EXPECT_EQ(m->rain->LastStepTime(), 500u);
  const auto normal = Read(c_WATER_WAVES_MANAGER::RainNormalTexture(), 256);
  EXPECT_EQ(0, std::memcmp(normal.data(), m->rain->NormalTexels(), 256 * 256 * 2));
}

// Rain ripples.
class RainRipples : public ::testing::Test {
 protected:
  // One test changes these global settings, so they are reset both before and after each test.
  void SetUp() override { g_RainRippleSettings = RainRippleSettings{}; }
  void TearDown() override { g_RainRippleSettings = RainRippleSettings{}; }
  // Flattens both height buffers, 256 * 256 cells of 4 bytes each, so the expected heights depend
  // only on what the test writes.
  static void Clear(c_RAIN_RIPPLES& r) {
    std::memset(r.Heights(0), 0, 256 * 256 * 4);
    std::memset(r.Heights(1), 0, 256 * 256 * 4);
  }
};

TEST_F(RainRipples, FlatHeightsGiveNeutralTexels) {
  c_RAIN_RIPPLES r;
  Clear(r);
  r.BuildTexels();
  for (int k = 0; k < 256 * 256; ++k) {
    ASSERT_EQ(r.PerturbationTexels()[2 * k], 0);
    ASSERT_EQ(r.PerturbationTexels()[2 * k + 1], 0);
    ASSERT_EQ(r.NormalTexels()[k], 0x7BFF);
  }
}

TEST_F(RainRipples, StepSpreadsToTheEightNeighboursAcrossTheEdges) {
  c_RAIN_RIPPLES r;
  Clear(r);
  // Saved because Step writes into this buffer and then flips Current(); the result is read
  // through the old index.
  const int current = r.Current();
  r.Heights(1 - current)[0] = 400;  // the read buffer, at (0, 0)
  r.Step();
  const int32_t* h = r.Heights(current);
  // (400 >> 2) = 100, damped by 100 >> 4.
  const int cells[8][2] = {{0, 1}, {0, 255}, {1, 0}, {255, 0}, {1, 1}, {255, 255}, {1, 255}, {255, 1}};
  for (auto& c : cells) EXPECT_EQ(h[c[0] * 256 + c[1]], 94) << c[0] << "," << c[1];
  // A cell is not its own neighbour, so the peak contributes nothing to its own new height.
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(h[2 * 256 + 2], 0);
  EXPECT_EQ(r.Current(), 1 - current);
  // Texels come from the buffer just read (the peak), stored as low bytes:
  // +400 at the peak, -400 left of it across the edge.
  r.BuildTexels();
  // Two bytes per cell, one for each axis. 400 - 256 = 144 and -400 + 512 = 112, so the low byte
  // wraps and is not clamped.
  EXPECT_EQ(r.PerturbationTexels()[0], 144);
  EXPECT_EQ(r.PerturbationTexels()[1], 144);
  EXPECT_EQ(r.PerturbationTexels()[2 * 255], 112);
  EXPECT_EQ(r.PerturbationTexels()[2 * 255 * 256 + 1], 112);
  EXPECT_EQ(r.NormalTexels()[2 * 256 + 2], 0x7BFF);
}

TEST_F(RainRipples, ClockRunsWholeMillisecondSteps) {
  c_RAIN_RIPPLES r;
  r.Update(1000);
  EXPECT_EQ(r.LastStepTime(), 1000u);
  std::vector<uint16_t> normals(r.NormalTexels(), r.NormalTexels() + 256 * 256);
  const uint32_t state = g_WaterRandomState;
  r.Update(1030);  // less than one step
  EXPECT_EQ(r.LastStepTime(), 1000u);
  EXPECT_EQ(g_WaterRandomState, state);
  EXPECT_EQ(0, std::memcmp(normals.data(), r.NormalTexels(), normals.size() * 2));
  // 200 ms hold three whole steps, 186 ms. The clock moves to 1186, not 1200, so the remaining 14
  // ms count towards the next step.
  r.Update(1200);  // 3 steps of 62 ms, one drop (three draws) before each
  EXPECT_EQ(r.LastStepTime(), 1186u);
  // Replays the nine draws on a copy, which leaves the global generator untouched until the
  // comparison.
  uint32_t expected = state;
  for (int k = 0; k < 9; ++k) RandomNext(expected);
  EXPECT_EQ(g_WaterRandomState, expected);
  // Stepping through the pause would end at 1186 + 1129 * 62 = 71184; landing exactly on 71186
  // shows that the steps were dropped.
  r.Update(1186 + 70000);  // a long pause restarts the clock
  EXPECT_EQ(r.LastStepTime(), 71186u);
}

TEST_F(RainRipples, DropsStayInsideTheBorderAndAZeroRangeIsSafe) {
  c_RAIN_RIPPLES r;
  struct Case {
    int32_t range, base;
  } cases[] = {{1000, 1}, {0, 7}, {-5, 7}};
  for (const Case& c : cases) {
    Clear(r);
    g_RainRippleSettings.dropRange = c.range, g_RainRippleSettings.dropBase = c.base;
    // Many drops, so that a position on the border would very likely turn up.
    for (int k = 0; k < 3000; ++k) r.Drop();
    const int32_t* h = r.Heights(r.Current());
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(h[i], 0);
      ASSERT_EQ(h[255 * 256 + i], 0);
      ASSERT_EQ(h[i * 256], 0);
      ASSERT_EQ(h[i * 256 + 255], 0);
    }
    // With a range of zero or less there is no random part, so a drop has exactly the base height
    // 7.
    if (c.range < 1) {
      for (int k = 0; k < 256 * 256; ++k) ASSERT_TRUE(h[k] == 0 || h[k] == c.base);
    }
  }
}

}  // namespace water_waves_test
