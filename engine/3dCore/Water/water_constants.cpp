/*
 * Turns the water parameter block, the wind and the clock into the vectors handed to the water
 * shaders. The functions keep no state and depend on their arguments alone, so they can run in any
 * order. Those that take an array fill each element of the caller's buffer.
 */
#include "engine/3dCore/Water/water_constants.h"

#include <cmath>

const char* WaterPixelShaderName(uint32_t pixelShaderVersion) {
  // Chosen by the pixel shader version: the 2.0 program needs 2.0 pixel hardware.
  return pixelShaderVersion >= 0xFFFF0200u ? "materials/Water/Normal_20.psh" : "materials/Water/Normal.psh";
}

c_VECTOR4 WaterScrollConstant(float u, float v) {
  if (u == 0.0f && v == 0.0f) return Vec4(1.0f / 48, -1.0f / 48, 0, 0);
  // fmod keeps the sign of its first argument, so an offset of 2.25 becomes 0.25 and -1.25 becomes
  // -0.25.
  return Vec4(1.0f / 48, -1.0f / 48, std::fmod(u, 1.0f), std::fmod(v, 1.0f));
}

c_VECTOR4 WaterBoundsConstant(const c_AABB& b) {
  // Both extents are divisors, so the box must have a width and a depth other than zero.
  return Vec4(1.0f / (b.max.x - b.min.x), -1.0f / (b.max.y - b.min.y), b.min.x, b.min.y);
}

void WaterWaveConstants(const c_WATER_PARAMS& p, float windAngle, float v, uint32_t now, c_VECTOR4 out[6]) {
  const float r = 0.15915494309189535f, t = static_cast<float>(now), scale = p.field[WATER_FIELD_WAVE_TIME_SCALE].f;
  const float c = std::cos(windAngle), s = std::sin(windAngle);
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t base = WATER_FIELD_WAVE1 + 7 * k;
    float dx = p.field[base + WATER_WAVE_DIR].f, dy = p.field[base + WATER_WAVE_DIR + 1].f;
    if (k == 0) {
      // Only the first wave turns with the wind: at a quarter turn (1, 0) becomes (0, 1). The
      // other two keep their authored direction.
      const float rx = c * dx - s * dy, ry = c * dy + s * dx;
      dx = rx, dy = ry;
    }
    const float length = p.field[base + WATER_WAVE_LENGTH].f;
    const float ax = dx / length, ay = dy / length;
    const float amplitude = p.field[base + WATER_WAVE_AMPLITUDE].f * (k == 0 ? v : 1.0f);
    // Wind strength scales the first wave's amplitude, and its slope is a further tenth of that.
    const float slope = k == 0 ? 0.1f * amplitude : amplitude;
    out[2 * k] = Vec4(ax, ay, 0.0f, t * p.field[base + WATER_WAVE_SPEED].f * scale);
    out[2 * k + 1] = Vec4(slope * ax * r, slope * ay * r, 0.0f, amplitude);
  }
}

void WaterPixelConstants(const c_WATER_PARAMS& p, float windAngle, c_VECTOR4 out[5]) {
  const auto colour = [&p](int32_t at) {
    return Vec4(p.field[at].f, p.field[at + 1].f, p.field[at + 2].f, p.field[at + 3].f);
  };
  const float bump = p.field[WATER_FIELD_BUMP_SCALE].f, c = std::cos(windAngle), s = std::sin(windAngle);
  out[0] = colour(WATER_FIELD_COLOUR2);
  out[1] = colour(WATER_FIELD_COLOUR1);
  out[2] = Vec4(0, 0, 0, p.field[WATER_FIELD_SHADE1].f);
  out[3] = Vec4(0, 0, 0, p.field[WATER_FIELD_SHADE2].f);
  // A 2 x 2 rotation times the bump scale, row by row; at angle 0 it is (bump, 0, 0, bump).
  out[4] = Vec4(bump * c, -bump * s, bump * s, bump * c);
}
