// The water's visual random numbers (wave Gaussians, rain drops): a generator
// state of its own (x = x * 214013 + 2531011, yielding (x >> 16) & 0x7FFF),
// never a game-logic stream.
#pragma once

#include <cstdint>

extern uint32_t g_WaterRandomState;  // 1 at start
int32_t WaterRandom();

// Gaussian numbers by the polar method, one value kept between calls.
struct WaterGaussian {
  int32_t fresh = 1;
  float kept = 0.0f;
  float Next();
};
extern WaterGaussian g_WaterGaussian;

// Packs a unit normal into R5G6B5: each component mapped by trunc((n + 1) * 127).
uint16_t WaterPackNormal(float nx, float ny, float nz);
