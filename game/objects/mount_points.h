// Mount points: the named marker frames of a model, by their index in the
// model's mount-point table (`kMountPointNames`, "CANNON1" .. "CAMERA").
// A run of numbered points is named by its first; the others add to it
// (`MP_BULLET1 + 3` is "BULLET4").
#pragma once

#include <cstdint>

enum : int32_t {
  MP_CANNON1 = 0,   // .. 3, a unit's cannon slots
  MP_ARMOUR = 4,
  MP_ENGINE = 5,
  MP_EQUIPM1 = 6,   // .. 11
  MP_BULLET1 = 12,  // .. 19, where shots leave
  MP_PRODUCT = 20,  // where a building's product appears
  MP_MOVETO = 21,   // where it goes from there
  MP_PLUG = 22,     // "BPLUG"
  MP_SOCKET1 = 23,  // .. 30, "BSLOT1" .. "BSLOT8"
  MP_USLOT1 = 31,   // .. 38, unit slots
  MP_CSLOT1 = 39,   // .. 46, crew slots
  MP_SMOKE = 47,
  MP_FXEFFECT = 48,
  MP_CENTER = 49,
  MP_SELECT = 50,
  MP_HIT = 51,
  MP_FXENGINE = 52,
  MP_TRACK1 = 53,   // .. 56
  MP_CAMERA = 57,
  MP_COUNT = 58,
};
