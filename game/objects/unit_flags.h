// The bits of a unit record's flags (`RV_UNIT_FLAGS`).
#pragma once

#include <cstdint>

enum : int32_t {
  UNIT_FLAG_DESIGNABLE = 0x1,            // a chassis of the unit designer (else the record is the design)
  UNIT_FLAG_BUILDABLE = 0x2,             // listed in the build lists
  UNIT_FLAG_QUEEN = 0x10,                // clones itself: the queen of a race that breeds its units
  UNIT_FLAG_TRANSFORMS = 0x20,           // has transformation buttons
  UNIT_FLAG_TRANSFORMS_IN_PAIRS = 0x40,  // transforms only with a partner of its type
};
