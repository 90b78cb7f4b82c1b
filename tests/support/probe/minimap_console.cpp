// "ic_minimap": the minimap image's zoom and detail written to the debug
// log: the zoom the minimap window last set, the detail level it gives, the
// block size the object marks are spread in, and how many pixels of the
// object layer the marks and their spread cover.
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "view/minimap_image.h"

namespace {

int32_t MinimapText() {
  const CMinimapImage& image = GetMinimapImage();
  int32_t marked = 0;
  if (image.Exists())
    for (int32_t y = 0; y < image.Size(); ++y)
      for (int32_t x = 0; x < image.Size(); ++x) marked += image.ObjectColour(x, y) != 0;
  const float zoom = MinimapGetZoom();
  LogWarning("ic_minimap: zoom %.2f, detail %d, block %d, %d marked pixels", zoom, MinimapDetailForZoom(zoom),
             image.BlockSize(), marked);
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntVoid("ic_minimap", MinimapText).SetHelp("Logs the minimap's zoom and detail.").Register();
  }
} g_items;

}  // namespace
