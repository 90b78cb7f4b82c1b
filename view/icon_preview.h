// The model preview of interface icons: the scenes of animated buttons
// (ui/anim_button.h) drawn from their icon items into 64 x 64 faces, and
// the visuals and mount points icon items ask of the view
// (ui/icon_item.h). docs/object-visuals.md describes the scene values.
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

struct AnimButtonScene;
struct CIconMountTable;
class D3DTexture;

// Fills the icon items' model services (visuals are loose model entities
// that belong to no level; mount points come from the model data).
void InstallIconPreviews();
// Draws a scene into a 64 x 64 target, or, without a target, straight into
// the rectangle of the current render target (screen pixels, clipped to the
// target; nothing outside it changes); 0 when nothing was drawn (no device,
// no item with a visual, an empty rectangle).
int32_t RenderIconPreview(const AnimButtonScene& scene, D3DTexture* target, const RECT& viewport);
// Frees the preview's own level and camera (device shutdown);
// the next render makes them again.
void ShutdownIconPreviews();

// The camera of a scene, in world units: where it stands and what it looks
// at, for a root model whose extents (map units: -x, +x, +y, -y, height,
// depth) are given. Distance 1 fits the model's bounding sphere into the
// picture; yaw turns the camera around the model from the -y side (degrees,
// towards +x), pitch raises it (degrees).
struct IconCameraPlace {
  float eye[3];
  float at[3];
};
IconCameraPlace IconPreviewCamera(const int32_t extents[6], float distance, float yaw, float pitch);
// The mount points of a model name as icon items read them (present bits
// and direction bytes); null when the model has no data.
const CIconMountTable* IconMountPoints(const char* name);
