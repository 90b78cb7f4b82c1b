// Names that replaced local constants keep the values the records and
// models give them (the mount-point names are checked against the model's
// name table in view/model_data.cpp).
#include "game/objects/mount_points.h"
#include "game/objects/owned.h"
#include "game/objects/unit_flags.h"

static_assert(UNIT_FLAG_DESIGNABLE == 0x1 && UNIT_FLAG_BUILDABLE == 0x2 && UNIT_FLAG_QUEEN == 0x10 &&
              UNIT_FLAG_TRANSFORMS == 0x20 && UNIT_FLAG_TRANSFORMS_IN_PAIRS == 0x40);
static_assert(EFFECT_HP_MULTIPLIER == 0x10);
static_assert(MP_BULLET1 == 12 && MP_USLOT1 == 31 && MP_CSLOT1 == 39 && MP_SMOKE == 47 && MP_FXEFFECT == 48 &&
              MP_CENTER == 49 && MP_FXENGINE == 52 && MP_TRACK1 == 53 && MP_COUNT == 58);
