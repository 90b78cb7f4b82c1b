// "ic_areas": the supply-area rings of the building placement and its
// cursor written to the debug log: how many outline rings stand (the
// player's areas as they were when the placement last started), how many
// follow the ghost, the placement's cursor (image 52 in its second byte
// outside the player's areas) and the ghost's cell.
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "view/area_rings.h"
#include "view/placement.h"

namespace {

int32_t AreasText() {
  const PlacementModeView v = GetPlacementModeView();
  const int32_t cursor = GetPlacementCursor();
  LogWarning("ic_areas: %d outline rings, %d follow, cursor 0x%x (image %d), ghost at (%d, %d)",
             int32_t(GetAreaRingPreviews(false).size()), int32_t(GetAreaRingPreviews(true).size()), uint32_t(cursor),
             cursor < 0 ? -1 : (cursor >> 8) & 0xFF, v.ghostCellX, v.ghostCellY);
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntVoid("ic_areas", AreasText).SetHelp("Logs the placement's supply-area rings.").Register();
  }
} g_items;

}  // namespace
