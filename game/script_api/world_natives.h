// The world operations that the world natives and the player natives share.
#pragma once

#include <cstdint>
#include <functional>

#include "game/script/script_native.h"

class CActive;
class CAgent;
class CPlayer;
struct CPosition;
class CStoreable;
class CWorld;

// The world of a script's world handle; null for 0, a stale or foreign handle.
CWorld* ScriptWorld(uint32_t handle);

// Objects within radius cells (game distance on their cells) of the cell
// (cx, cy): owned objects whose owner's bit is in mask, passive objects when
// mask has 0x8000. Each object once; visit returns false to end the search.
void ForEachObjectInRadius(CWorld* world, int32_t cx, int32_t cy, int32_t radius, int32_t mask,
                           const std::function<bool(CStoreable*)>& visit);
// Uncovers the blocks within radius of (x, y) for the players of mask and
// their allies.
void RevealWorldArea(CWorld* world, int32_t x, int32_t y, int32_t radius, int32_t mask);
// Marks the objects the scan finds as seen by the players of mask and their
// allies; filter 255 every object, else 1 buildings, 2 units, 4 passive.
void ShowWorldObjectsInArea(CWorld* world, int32_t x, int32_t y, int32_t radius, int32_t mask, int32_t scan,
                            int32_t filter);
// CreateObject of the world (player null: passive objects only) and of a
// player: the record named, at the point (values of 256 or less are cells),
// for an owned object on the first place around it that fits; its script
// handle, or 0 after a report.
uint32_t CreateScriptObject(CWorld* world, CPlayer* player, const char* name, int32_t x, int32_t y, int32_t z,
                            int32_t direction);
// The first place for the object in square rings 0..rings-1 around the
// point's cell (see CreateScriptObject); the object must not be a building
// standing on the map.
bool FindScriptObjectPlace(CWorld* world, CStoreable* object, const CPosition& at, uint8_t direction, int32_t rings,
                           CPosition* out);
// The fog mask of the point's block and-ed with mask.
int32_t WorldFogAt(CWorld* world, int32_t x, int32_t y, int32_t mask);

// A player's goals as its scripts change them (the goal-list event only for
// the local player).
void ScriptGoalSet(CPlayer* player, int32_t goal, ScriptText key);
void ScriptGoalEnable(CPlayer* player, int32_t goal, int32_t show, int32_t notify);
void ScriptGoalState(CPlayer* player, int32_t goal, int32_t state, int32_t notify);

// Host forms of unit and player natives that the developer commands use.
// PlaceObjectAtPoint: the object moves to the point's cell (values of 256 or
// less are cells) or, with search, the nearest free cell within 16 rings;
// false when it cannot stand there.
bool PlaceObjectNear(CStoreable* object, int32_t x, int32_t y, int32_t z, int32_t direction, int32_t search);
// CreateAgent: an agent of the player at the point, in a new vehicle of the
// record named when one is (null or empty: none); null when it finds no
// place or a record is wrong (reported).
CAgent* CreatePlayerAgent(CPlayer* player, const char* agent, const char* vehicle, int32_t x, int32_t y, int32_t z,
                          int32_t direction, int32_t contract);
// SetEquipmentSubObject: the mounted part of the record in the slot (0..9)
// when it fits; ClearEquipmentSlot detaches the slot's part.
void SetEquipmentPart(CActive* object, int32_t slot, const char* name);
void ClearEquipmentSlot(CActive* object, int32_t slot);
