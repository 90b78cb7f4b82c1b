// The placement-preview table: models shown on the map that are not game
// objects (the building that follows the cursor, markers), known by an id
// that is never reused. Each entry is one or more object visuals placed at
// a map position and turned by three direction bytes, coloured green or red
// by its colour mode, and optionally following a game object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/objects/param_database.h"
#include "game/objects/storeable.h"

class CObjectTemplate;
class c_PARTICLE_INSTANCE;

enum PreviewColourMode : int32_t {
  PREVIEW_NORMAL = 0,
  PREVIEW_VALID = 1,    // tinted green
  PREVIEW_INVALID = 2,  // tinted red
  PREVIEW_EFFECT = 4,   // made from an effect or model by CreatePreviewFromModel
};

constexpr uint32_t kPreviewValidColour = 0xFF00FF00u, kPreviewInvalidColour = 0xFFFF0000u;

// One part of a design preview: the root (mount -1) or a part on a mount
// point of the root (attach 0) or of the previous part (attach 1).
struct CPreviewPart {
  ParamID paramID = 0;
  std::string model;
  int32_t fullTexture = 0;
  int32_t mount = -1;
  int32_t attachToPrevious = 0;
};

// How a part of a design's preview is posed: a soldier as the root in the
// stance his record names (animation value of his animation record), a
// weapon on its mount at its first animation frame and unturned.
enum : int32_t { PREVIEW_POSE_NONE = 0, PREVIEW_POSE_ANIMATION = 1, PREVIEW_POSE_WEAPON = 2 };
int32_t PreviewPartPose(const CPreviewPart& part, bool root, int32_t* animation);

int32_t CreatePreviewFromDesign(int32_t colourMode, const std::vector<CPreviewPart>& parts, const CPosition& position,
                                const CDirection& direction, int32_t player);
int32_t CreatePreviewFromModelName(int32_t colourMode, const char* model, int32_t fullTexture,
                                   const CPosition& position, const CDirection& direction, int32_t player);
// An effect or model with a start parameter (colour mode 4, no side colour).
int32_t CreatePreviewFromModel(const char* model, int32_t parameter, const CPosition& position);
// A unit or building design: the chassis with the parts of its ten slots
// (and each part's upgrade on the part), leaving out hidden parts (flag 0x10).
int32_t CreatePreviewFromTemplate(int32_t colourMode, const CObjectTemplate& design, const CPosition& position,
                                  const CDirection& direction, int32_t player);
// The part list CreatePreviewFromTemplate shows.
std::vector<CPreviewPart> PreviewPartsOfTemplate(const CObjectTemplate& design);

// All do nothing for an unknown id.
void SetPreviewPosition(int32_t id, const CPosition& position);
void SetPreviewDirection(int32_t id, const CDirection& direction);
void SetPreviewPlacement(int32_t id, const CPosition& position, const CDirection& direction);
void SetPreviewColourMode(int32_t id, int32_t mode);
void SetPreviewPositionAndColourMode(int32_t id, const CPosition& position, int32_t mode);
// Counted; the entry takes the object's position at once and every tick.
void SetPreviewFollowedObject(int32_t id, CStoreable* object);
// The root's model replaced (variant -1 counts as 0), keeping its colour
// override, side colour and distance switch, its place and turn.
void ReplacePreviewModel(int32_t id, const char* model, int32_t fullTexture, int32_t variant);
// The end point of the root's effect (a beam from the entry to the point).
void MovePreviewEffect(int32_t id, const CPosition& point);
// Every visual's effect advances n steps (previews made while the game is paused).
void StepPreviewEffects(int32_t id, int32_t n);
void RemovePreview(int32_t id);
void ClearPreviews();
// Follows the followed objects; once per view tick.
void UpdatePreviews();

// The root's effect instance, null for a model or an unknown id.
c_PARTICLE_INSTANCE* GetPreviewEffect(int32_t id);
// The root's resolved file, empty for an unknown id or an entry without visuals.
std::string GetPreviewFileName(int32_t id);

// Queries (tests, the saved view state).
bool PreviewExists(int32_t id);
int32_t PreviewCount();
int32_t GetPreviewColourMode(int32_t id);  // -1 for an unknown id
CPosition GetPreviewPosition(int32_t id);
CDirection GetPreviewDirection(int32_t id);
int32_t GetPreviewVisualCount(int32_t id);
std::vector<CStoreable*> GetPreviewFollowedObjects();
// The world point of a map position: x, y at 6/64 engine units per map unit,
// the height (biased by 4096) at 0.09375.
void PreviewWorldPoint(const CPosition& position, float out[3]);
