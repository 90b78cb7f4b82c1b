// Objects built from parameter records: the record's value 0 names the
// class, the factory list makes it and SetTemplate binds the record.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

class CGameObject;
class CStoreable;

// A new object (reference count 1, owned by the caller) bound to the record;
// null when the record is missing or its class is not a registered game
// object class.
CGameObject* CreateObjectFromTemplate(ParamID id, int32_t modelVariant, int32_t deferInfantryModel);
// The same for a map-object record, prepared for its owner (player may be
// null); null when the record's class is not a map object.
CStoreable* CreateObjectForPlayer(ParamID id, void* player, int32_t modelVariant, int32_t deferInfantryModel);

// The parts a new object is built with in place of its record's defaults:
// the design it comes from (its ID and ten {part, upgrade} pairs, 0 empty).
struct CDesignParts {
  int32_t id = -1;
  ParamID slots[10][2] = {};
};
// A map object of the chassis record built from a design: its parts are
// the design's (those that fit), and a unit remembers the design's ID.
CStoreable* CreateObjectFromDesign(ParamID chassis, const CDesignParts& design, void* player, int32_t modelVariant);
