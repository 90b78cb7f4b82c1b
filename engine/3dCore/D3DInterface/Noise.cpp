/*
 * Computes lattice gradient noise, sums it over octaves, evaluates a wave spectrum and copies
 * memory with streaming stores. The noise functions share one set of tables, which GetNoiseTables
 * fills on the first call; Noise3 goes through it, so callers need no set-up. StreamCopyRect hands
 * suitable rows, or the whole block, to StreamCopy, which records how it divided its latest copy.
 */
#include "engine/3dCore/D3DInterface/Noise.h"

#include <cmath>
#include <cstring>

#include "engine/Math/det_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace noise_cpp {

NoiseTables g_tables = {{}, {}, 1};
StreamCopySplit g_lastSplit = {0, 0, 0};

// The design's generator, with its own state.
struct Lcg {
  uint32_t state;
  int32_t Next() {
    // The state wraps modulo 2^32 and the result is 0 to 32767. From seed 4660 the first state is
    // 999831591 and the first value 15256.
    state = state * 214013u + 2531011u;
    return (int32_t)((state >> 16) & 0x7FFF);
  }
};

void BuildTables() {
  Lcg random{4660};
  for (int i = 0; i < 256; ++i) {
    g_tables.permutation[i] = i;
    float v[3];
    // Components range from -1 to 255/256; the first draw, 15256, gives (408 - 256) / 256 =
    // 0.59375. The gradients and the shuffle share one generator, so an added or reordered draw
    // changes all later table values.
    for (float& c : v) c = (float)(random.Next() % 512 - 256) / 256.0f;
    float length = DetMath::Sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c) g_tables.gradients[i][c] = v[c] / length;
  }
  for (int i = 255; i > 0; --i) {
    int j = random.Next() % 256;
    int t = g_tables.permutation[i];
    g_tables.permutation[i] = g_tables.permutation[j];
    g_tables.permutation[j] = t;
  }
  // Repeating the tables lets sums of two values up to 255 index them without wrapping. The last
  // two rounds read entries 256 and 257, written by the first two, so the loop must run upwards.
  for (int i = 0; i < 258; ++i) {
    g_tables.permutation[256 + i] = g_tables.permutation[i];
    memcpy(g_tables.gradients[256 + i], g_tables.gradients[i], sizeof(g_tables.gradients[i]));
  }
  g_tables.initialised = 0;
}

// The slope is zero at 0 and 1, so neighbouring lattice cells join without a crease.
inline float Fade(float t) { return t * t * (3.0f - 2.0f * t); }
inline float Lerp(float t, float a, float b) { return a + t * (b - a); }
inline float Dot(int32_t index, float x, float y, float z) {
  const float* g = g_tables.gradients[index];
  return x * g[0] + y * g[1] + z * g[2];
}

}  // namespace noise_cpp

using namespace noise_cpp;

const NoiseTables& GetNoiseTables() {
  if (g_tables.initialised) BuildTables();
  return g_tables;
}

float Noise3(float x, float y, float z) {
  GetNoiseTables();
  const int32_t* p = g_tables.permutation;
  // The shift makes the integer cast round down for coordinates above -4096, and being a multiple
  // of 256 it leaves the lattice index unchanged. For x = -0.25, ix is 4095, bx0 255, bx1 0 and
  // rx0 0.75.
  float tx = x + 4096.0f, ty = y + 4096.0f, tz = z + 4096.0f;
  int32_t ix = (int32_t)tx, iy = (int32_t)ty, iz = (int32_t)tz;
  int32_t bx0 = ix & 255, bx1 = (bx0 + 1) & 255, by0 = iy & 255, by1 = (by0 + 1) & 255, bz0 = iz & 255,
          bz1 = (bz0 + 1) & 255;
  float rx0 = tx - (float)ix, rx1 = rx0 - 1.0f, ry0 = ty - (float)iy, ry1 = ry0 - 1.0f, rz0 = tz - (float)iz,
        rz1 = rz0 - 1.0f;
  // Hashes x, then y, through the permutation; adding z then selects the gradient of each of the
  // eight cell corners.
  int32_t i = p[bx0], j = p[bx1];
  int32_t b00 = p[i + by0], b10 = p[j + by0], b01 = p[i + by1], b11 = p[j + by1];
  float sx = Fade(rx0), sy = Fade(ry0), sz = Fade(rz0);
  float a = Lerp(sx, Dot(b00 + bz0, rx0, ry0, rz0), Dot(b10 + bz0, rx1, ry0, rz0));
  float b = Lerp(sx, Dot(b01 + bz0, rx0, ry1, rz0), Dot(b11 + bz0, rx1, ry1, rz0));
  float c = Lerp(sy, a, b);
  a = Lerp(sx, Dot(b00 + bz1, rx0, ry0, rz1), Dot(b10 + bz1, rx1, ry0, rz1));
  b = Lerp(sx, Dot(b01 + bz1, rx0, ry1, rz1), Dot(b11 + bz1, rx1, ry1, rz1));
  float d = Lerp(sy, a, b);
  return Lerp(sz, c, d);
}

float NoiseFractalN(int32_t octaves, float x, float y, float z, float amplitudeFactor, float frequencyFactor) {
  float sum = 0.0f, divisor = 1.0f;
  for (int32_t i = 0; i < octaves; ++i) {
    sum += Noise3(x, y, z) / divisor;
    divisor *= amplitudeFactor;
    x *= frequencyFactor, y *= frequencyFactor, z *= frequencyFactor;
  }
  return sum;
}

float NoiseFractal(float x, float y, float z) { return NoiseFractalN(5, x, y, z, 1.7f, 2.0f); }

float WaveSpectrum(float amplitude, float kx, float ky, float windSpeed, float windX, float windY, float blend) {
  float k2 = kx * kx + ky * ky;
  if (k2 == 0.0f) return 0.0f;
  float L = windSpeed * windSpeed / 9.81f, l = L * 0.001f;
  // With blend 1 the wind direction has no influence. With blend 0 the factor is the unnormalised
  // dot product, so its square offsets one k2 of the divisor.
  float d = blend + (kx * windX + ky * windY) * (1.0f - blend);
  return amplitude * std::exp(-1.0f / (k2 * L * L)) / (k2 * k2 * k2) * d * d * std::exp(-k2 * l * l);
}

void StreamCopy(void* destination, const void* source, size_t n) {
  uint8_t* d = (uint8_t*)destination;
  const uint8_t* s = (const uint8_t*)source;
  StreamCopySplit split{0, 0, 0};
  if (n >= 32) {
#if defined(__SSE2__)
    for (size_t at = 0; at < n; at += 32) _mm_prefetch((const char*)(s + at), _MM_HINT_NTA);
#endif
    // The streaming store needs a destination aligned to 16 bytes, so up to 15 bytes go first; the
    // source may stay unaligned.
    size_t misaligned = (uintptr_t)d % 16;
    if (misaligned) {
      split.head = 16 - misaligned;
      for (size_t i = 0; i < split.head; ++i) *d++ = *s++;
      n -= split.head;
    } else {
      // An aligned destination takes one block at once.
      split.blocks = 1;
    }
    // Stops once 32 bytes or fewer remain, leaving them to the tail. Aligned, 64 bytes give one
    // block and a tail of 32, and 100 bytes give three blocks and a tail of 4.
    size_t blocks = split.blocks;
    while (n - blocks * 32 > 32) ++blocks;
    if (blocks * 32 > n) blocks = n / 32;
    split.blocks = blocks;
    for (size_t b = 0; b < blocks; ++b, d += 32, s += 32) {
#if defined(__SSE2__)
      __m128i lo = _mm_loadu_si128((const __m128i*)s), hi = _mm_loadu_si128((const __m128i*)(s + 16));
      _mm_stream_si128((__m128i*)d, lo);
      _mm_stream_si128((__m128i*)(d + 16), hi);
#else
      memcpy(d, s, 32);
#endif
    }
    n -= blocks * 32;
  }
  split.tail = n;
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
#if defined(__SSE2__)
  // Streaming stores are weakly ordered; the fence completes them before any later store becomes
  // visible.
  _mm_sfence();
#endif
  g_lastSplit = split;
}

void StreamCopyRect(void* destination, const void* source, int32_t rows, int32_t sourcePitch,
                    int32_t destinationPitch, int32_t rowBytes) {
  if (rows <= 0 || rowBytes <= 0) return;
  uint8_t* d = (uint8_t*)destination;
  const uint8_t* s = (const uint8_t*)source;
  if (sourcePitch == rowBytes && destinationPitch == rowBytes) {
    StreamCopy(d, s, (size_t)rows * rowBytes);
    return;
  }
  for (int32_t r = 0; r < rows; ++r, d += destinationPitch, s += sourcePitch) {
    // Rows whose length is no multiple of 32 use memcpy and leave the recorded split untouched.
    if (rowBytes % 32 == 0) StreamCopy(d, s, (size_t)rowBytes);
    else memcpy(d, s, (size_t)rowBytes);
  }
}

StreamCopySplit LastStreamCopySplit() { return g_lastSplit; }
