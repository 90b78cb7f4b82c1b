// The parameter block every water or lava surface carries, and its defaults.
#pragma once

#include <cstdint>

// 52 four-byte fields; names of the ones read are below.
struct c_WATER_PARAMS {
  union Field {
    float f;
    int32_t i;
  };
  Field field[52];
};
static_assert(sizeof(c_WATER_PARAMS) == 208);

enum : int32_t {
  WATER_FIELD_LAVA_TYPE = 0,  // 0 water, 1 effect lava, 2 reflective lava
  WATER_FIELD_BUMP_SCALE = 1,
  WATER_FIELD_LAVA2_OFFSET = 2,
  WATER_FIELD_LAVA2_SPEED = 4,
  WATER_FIELD_LAVA3_OFFSET = 5,
  WATER_FIELD_LAVA3_SPEED = 7,
  WATER_FIELD_WAVE1 = 8,  // direction x, y, two unread, amplitude, speed, length
  WATER_FIELD_WAVE2 = 15,
  WATER_FIELD_WAVE3 = 22,
  WATER_FIELD_WAVE_TIME_SCALE = 29,
  WATER_FIELD_SCROLL_U = 30,
  WATER_FIELD_SCROLL_V = 31,
  WATER_FIELD_SHADE1 = 34,
  WATER_FIELD_SHADE2 = 35,
  WATER_FIELD_COLOUR1 = 36,
  WATER_FIELD_COLOUR2 = 40,
  WATER_FIELD_HEIGHT = 44,
  WATER_FIELD_FUME_DEPTH = 45,
  WATER_FIELD_ABSOLUTE = 46,
  WATER_FIELD_FUME_R = 47,
  WATER_FIELD_RIPPLES = 51,
};

// Offsets inside one wave's seven fields.
constexpr int32_t WATER_WAVE_DIR = 0, WATER_WAVE_AMPLITUDE = 4, WATER_WAVE_SPEED = 5, WATER_WAVE_LENGTH = 6;

// The shader's defaults for a new surface.
void WaterParamsSetDefaults(c_WATER_PARAMS* out);
