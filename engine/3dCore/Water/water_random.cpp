/*
 * Draws the water's random numbers from one shared state, so each draw shifts the sequence for the
 * later ones, and packs normals into 16 bits.
 */
#include "engine/3dCore/Water/water_random.h"

#include <cmath>

#include "engine/Misc/int_math.h"

uint32_t g_WaterRandomState = 1;
WaterGaussian g_WaterGaussian;

int32_t WaterRandom() { return RandomNext(g_WaterRandomState); }

float WaterGaussian::Next() {
  if (!fresh) {
    fresh = 1;
    return kept;
  }
  fresh = 0;
  float u1, u2, s;
  do {
    u1 = static_cast<float>(WaterRandom() - 16383) * 4.0f / 32767.0f - 1.0f;
    u2 = static_cast<float>(WaterRandom() - 16383) * 4.0f / 32767.0f - 1.0f;
    // Points outside the unit circle are drawn again, and so is the centre, where the log and the
    // division below would fail.
    s = u1 * u1 + u2 * u2;
  } while (s >= 1.0f || s == 0.0f);
  const float f = std::sqrt(-2.0f * std::log(s) / s);
  kept = u2 * f;
  return u1 * f;
}

uint16_t WaterPackNormal(float nx, float ny, float nz) {
  // For (0, 0, 1) the three fields are 15, 31 and 31, packed as 0x7BFF.
  const int32_t r = static_cast<int32_t>((nx + 1.0f) * 127.0f) >> 3;
  const int32_t g = static_cast<int32_t>((ny + 1.0f) * 127.0f) >> 2;
  const int32_t b = static_cast<int32_t>((nz + 1.0f) * 127.0f) >> 3;
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}
