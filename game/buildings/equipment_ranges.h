// Range circles of switched-on area equipment, for the game view: over a
// player's (and its allies') units, or of one selected object.
#pragma once
#include <cstdint>
#include <vector>

class CActive;
class CPlayer;
struct RevealingPoint;

// Centre and radius in 1/256 cell.
struct CRangeCircle {
  uint16_t x = 0, y = 0, radius = 0;
  bool operator==(const CRangeCircle&) const = default;
};

// The circle of the object's first active area equipment that is switched
// on; false without one or when the object is not in working order.
bool EquipmentRangeOf(CActive* object, CRangeCircle* out);
// Appends the circles of the player's units; with allies the list is
// emptied first and the allied players' units follow in slot order.
void CollectEquipmentRanges(CPlayer* player, std::vector<CRangeCircle>* list, bool withAllies);

// The revealing point of a unit or building in working order on the map:
// its place and the radius of its first switched-on area equipment with
// the sensor bit (value 17 bit 0x4) and a radius; false without one.
bool RevealingPointOf(CActive* object, RevealingPoint* out);
