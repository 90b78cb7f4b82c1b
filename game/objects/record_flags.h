// Record flags: an object record's value 2 (RV_OBJECT_FLAGS), one word for
// every object record. A few bits mean different things by the record's
// kind; each meaning has its name. Bytes 2 and 3 hold the marker flags
// (view/marker_effects.cpp).
#pragma once

#include <cstdint>

enum : uint32_t {
  RECORD_FLAG_START_HIDDEN = 0x1,        // the object starts hidden
  RECORD_FLAG_UNIT_MODEL = 0x2,          // a unit record: its model name maps to it (view/model_data.cpp)
  RECORD_FLAG_NO_RECORD_SWITCH = 0x4,    // clears the visual's record switch
  RECORD_FLAG_LARGE_UNIT = 0x8,          // a unit record: a large unit's model
  RECORD_FLAG_HIGHLIGHT_BUILDING = 0x8,  // a building record: the flagged highlight marker
  RECORD_FLAG_UNLISTED = 0x10,           // left out of lists; a part with it needs no mount point and is not drawn
  RECORD_FLAG_FULL_TEXTURE = 0x20,       // the model's loading option: the model variant an icon shows
  RECORD_FLAG_HOVER_STATUS = 0x100,      // the status shows under the pointer
  RECORD_FLAG_HIT_STATUS = 0x200,        // and after a hit
};
