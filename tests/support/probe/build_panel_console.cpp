// "build_click": a click on an item of the build panel or of one of its
// lists, as the mouse gives it, with what the panel then shows logged.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/owned.h"
#include "ingame/build/build_panels.h"

namespace {

// "build_click KIND INDEX [right]": a click on an item of the open window
// of that kind (200 panel, 201..206 lists), as the mouse gives it.
int32_t ConsoleClick(const char* args) {
  int32_t kind = 0, index = -1;
  char how[16] = {};
  if (!args || std::sscanf(args, "%d %d %15s", &kind, &index, how) < 2) {
    LogWarning("usage: build_click KIND INDEX [right]");
    return 0;
  }
  CBuildListPanel* target = nullptr;
  for (CBuildListPanel* w : {static_cast<CBuildListPanel*>(GetOpenBuildPanel()), GetFirstList(), GetSecondList(),
                             GetPackagesList()})
    if (w && w->GetWindowKind() == kind) target = w;
  if (!target || index < 0 || index >= target->GetItemCount()) {
    LogWarning("build_click: no item %d in window %d", index, kind);
    return 0;
  }
  // Scripted lines run between ticks with no frame between them: the list
  // first takes in the ticks since its last frame, as a drawn frame would.
  target->CatchUpWithTick();
  if (std::strcmp(how, "right") == 0) {
    target->OnItemRightClick(index);
  } else if (!target->IsItemEnabled(index)) {
    LogWarning("build_click: item %d of window %d is not enabled", index, kind);
    return 0;
  } else {
    target->OnItemClick(index);
  }
  // The panel names which of the item's objects its lists now show.
  CBuildPanel* open = GetOpenBuildPanel();
  const bool panel = open && target == open && index < open->GetItemCount();
  const CBuildPanelItem* item = panel ? &open->GetItem(index) : nullptr;
  if (item && !item->objects.empty()) {
    const CActive* shown = item->objects[size_t(item->current)];
    LogWarning("build_click: item %d of window %d, object %d of %d at cell (%d, %d)", index, kind, item->current + 1,
               int32_t(item->objects.size()), shown ? shown->CellX() : -1, shown ? shown->CellY() : -1);
  }
  else {
    // A list item is named by its tooltip's first line (the product's name).
    CWString tooltip, description;
    target->GetItemTexts(index, &tooltip, &description);
    std::string name = tooltip.ToNarrow().c_str();
    name = name.substr(0, name.find_first_of("\r\n"));
    if (name.empty()) LogWarning("build_click: item %d of window %d", index, kind);
    else LogWarning("build_click: item %d of window %d (%s)", index, kind, name.c_str());
  }
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc()
        .BuildCmdIntString("build_click", ConsoleClick)
        .SetHelp("build_click KIND INDEX [right]: a click on an item of the build panel or of a list.")
        .Register();
  }
} g_items;

}  // namespace
