/*
 * Fills a parameter block with the starting values of a surface, zeroing it first so that fields
 * not set afterwards, such as lava type and height, are 0.
 */
#include "engine/3dCore/Terrain/water_params.h"

#include <cstring>

void WaterParamsSetDefaults(c_WATER_PARAMS* out) {
  std::memset(out, 0, sizeof(*out));
  auto f = [out](int32_t k, float v) { out->field[k].f = v; };
  f(WATER_FIELD_BUMP_SCALE, 0.1f);
  f(2, -0.07f), f(3, -0.012732396f), f(4, 0.0015f);
  f(5, -0.1f), f(6, 0.015915494f), f(7, 0.002f);
  f(8, 1.0f), f(9, 0.0f), f(12, 0.04f), f(13, 1.0f), f(14, 6.0f);
  f(15, -0.31622776f), f(16, 0.9486833f), f(19, 0.1f), f(20, 1.0f), f(21, 3.0f);
  f(22, 0.3939193f), f(23, 0.919145f), f(26, 0.1f), f(27, 3.0f), f(28, 3.0f);
  f(WATER_FIELD_WAVE_TIME_SCALE, 0.001f);
  f(WATER_FIELD_SHADE1, 0.2f), f(WATER_FIELD_SHADE2, 0.8f);
  // Fields 36 to 43 are the two four-part colours, 47 to 50 the fume colour.
  for (int32_t k = 36; k < 44; ++k) f(k, 1.0f);
  for (int32_t k = 47; k < 51; ++k) f(k, 1.0f);
}
