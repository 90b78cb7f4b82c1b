// The texts of a live object: its display name (a unit built from a design
// shows the design's name to the player who owns it) and its state lines
// (experience, hit points, mind, armour, shield, electronics, energy
// reflect, the combined damage of its weapons at the accuracy it has now,
// and a building's power balance).
#pragma once

#include "engine/Misc/cstring.h"

class CStoreable;

void GetObjectDisplayName(CStoreable* object, CWString& out);
// append false: the text is emptied first. Nothing for an object that is
// not active.
void AppendObjectStateText(CStoreable* object, CWString& text, bool append);
// Where the state text takes a building's power need and available power
// (null: the owner's power network of a building that uses power; tests
// set their own).
void SetBuildingPowerSource(bool (*source)(CStoreable* building, int32_t* need, int32_t* available));
