// Builders of icon-item lists: from a model name, an object type, a design
// or a research. Each empties the list first and returns the icon-animation
// record whose preview values (placement and camera) go with the picture,
// or null.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"
#include "platform/window/win_types.h"
#include "ui/icon_item.h"

class CAnimButtonControl;
class CGameObject;
class CObjectTemplate;
class D3DTexture;

// The table that holds the icon-animation records; records are taken by
// index. Until a table is set (a negative index unsets it), it is the table
// link 1 of the special-updates table names, or without that link the table
// whose record 0 is named kIconViewRecord.
constexpr const char kIconViewRecord[] = "IconViewObject";
void SetIconAnimationTable(int32_t tableIndex);
const CParamRecord* GetIconAnimationRecord(int32_t index);

// One set of an icon-animation record's preview values: set 0 (values 0..6)
// for object pictures, set 1 (7..13) for portrait places. Values are
// integers: x, y, z (map units), turn rate (tenths of a half turn), camera
// distance (1 fits the model), camera yaw and pitch (degrees). Without a
// record (or with a distance below 1): distance 1, the rest 0.
struct IconPreviewValues {
  int32_t x = 0, y = 0, z = 0;
  float turnRate = 0.0f;
  float cameraDistance = 1.0f;
  int32_t cameraYaw = 0, cameraPitch = 0;
};
IconPreviewValues GetIconPreviewValues(const CParamRecord* record, int32_t set);
// Hands the items and a set of the record's preview values to the button
// (no items: its frames are cleared); animation is the team number.
void SetButtonIcon(CAnimButtonControl* button, const CIconItemArray& items, const CParamRecord* record, int32_t set,
                   int32_t animation);

const CParamRecord* BuildIconItems(const char* name, int32_t variantFlag, int32_t animation, CIconItemArray& items,
                                   bool build);
// designFlag with an active type: the local player's current design of it.
const CParamRecord* BuildObjectIcon(ParamID type, CIconItemArray& items, bool designFlag, bool build);
// The chassis, then each slot's part where the chassis model has the slot's
// mount point, and the part's upgrade where the part has mount point 0.
const CParamRecord* BuildDesignIcon(const CObjectTemplate& design, CIconItemArray& items, bool build);

// A live object: a passive one as its type, an active one as the design of
// its chassis and mounted parts (CObjectTemplate::SetFromObject).
const CParamRecord* BuildIconForObject(const CGameObject* object, CIconItemArray& items, bool build);

// A research picture name: "file.tga" optionally followed by
// "@left,top-right,bottom". False when the name is a model (no picture
// extension). hasRect is set when the part after "@" is exactly four numbers.
bool ParseResearchPicture(const char* name, CString& file, RECT& rect, bool& hasRect);
// A model gives items and its icon-animation record; a picture is loaded
// into texture (rect: its source rectangle) and gives null.
const CParamRecord* BuildResearchIcon(ResearchID research, int32_t variantFlag, CIconItemArray& items,
                                      D3DTexture** texture, RECT* rect, bool build);
