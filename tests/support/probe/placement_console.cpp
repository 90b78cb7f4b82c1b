// Console lines that work the building placement for program runs: start
// placing a design ("place_building NAME"), move its ghost to a cell
// ("place_cursor X Y"), confirm, cancel and turn it, each answer logged with
// the placement's state; the rings that follow the ghost ("ic_rings") and
// the design it shows ("ic_design").
#include <cstdio>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/param_database.h"
#include "view/area_rings.h"
#include "view/placement.h"
#include "view/placement_previews.h"

namespace {

// Console answers also go to the debug log, where scripted runs read them.
template <typename... A>
void Say(const char* format, A... args) {
  g_Console.Printf(format, args...);
  LogWarning(format, args...);
}

void Report(const char* what) {
  const PlacementModeView v = GetPlacementModeView();
  // The rings that follow the ghost (own area, range), when there are any.
  const size_t rings = GetAreaRingPreviews(true).size();
  const std::string following = rings ? ", " + std::to_string(rings) + " rings follow it" : std::string();
  // Plugs, wall pieces and wall cannons tell the direction they took and
  // the slots they may plug into.
  std::string turned;
  if (v.state >= PLACEMENT_PLUG_ANY_SLOT && v.state <= PLACEMENT_HOST_SIDE) turned = ", turned " + std::to_string(v.plugDirection);
  if (!GetPlugSlots().empty())
    turned += ", " + std::to_string(GetPlugSlots().size()) + " slots (" + std::to_string(GetPlugSlotMarkerCount()) + " marked)";
  Say("placement %s: state %d, cell (%d, %d), %s%s%s", what, v.state, v.ghostCellX, v.ghostCellY,
      v.lastValid ? "valid (green)" : "not valid (red)", turned.c_str(), following.c_str());
}

int32_t ConsolePlace(const char* text) {
  if (!text || !*text) return 0;
  const ParamID id = FindParamID(text);
  if (!id) {
    Say("place_building: no record \"%s\"", text);
    return 0;
  }
  StartBuildingPlacement(id, nullptr, 1);
  const PlacementModeView v = GetPlacementModeView();
  if (v.state == PLACEMENT_OFF) return 0;
  const CParamRecord* design = GetParamRecord(v.designID);
  Say("placement design: %s, %d visuals", design && design->GetName() ? design->GetName() : "?",
      GetPreviewVisualCount(v.ghost));
  Report("started");
  return 1;
}

// Scripted input: the cursor to a cell, a confirm, a cancel, a quarter turn.
int32_t ConsoleCursor(const char* text) {
  int x = 0, y = 0;
  if (!text || std::sscanf(text, "%d %d", &x, &y) != 2 || x < 0 || y < 0 || x > 255 || y > 255) return 0;
  CPosition centre;
  centre.x = uint16_t(x * 256 + 128), centre.y = uint16_t(y * 256 + 128), centre.z = 0;
  UpdatePlacementCursor(centre, nullptr);
  Report("cursor");
  return 1;
}

int32_t ConsoleConfirm() {
  const int32_t state = GetPlacementModeView().state;
  const int32_t taken = ConfirmPlacementClick(GetPlacementModeView().cursor, nullptr);
  Say("placement confirm: state %d -> %d (%s)", state, GetPlacementModeView().state, taken ? "taken" : "not taken");
  return taken;
}

int32_t ConsoleCancel() { return CancelPlacementClick(GetPlacementModeView().cursor); }

int32_t ConsoleRotate() {
  RotatePlacement();
  Report("rotated");
  return 1;
}

// "ic_rings": how many rings (own area, range) follow the placement's ghost.
int32_t RingsText() {
  LogWarning("ic_rings: %d follow the ghost", int32_t(GetAreaRingPreviews(true).size()));
  return 1;
}

// "ic_design": the design the placement shows and how many visuals its
// ghost draws ("none" while no placement is on).
int32_t DesignText() {
  const PlacementModeView v = GetPlacementModeView();
  const CParamRecord* design = v.state == PLACEMENT_OFF ? nullptr : GetParamRecord(v.designID);
  LogWarning("ic_design: %s, %d visuals", design && design->GetName() ? design->GetName() : "none",
             design ? GetPreviewVisualCount(v.ghost) : 0);
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntString("place_building", ConsolePlace).Register();
    CConsoleItemDesc().BuildCmdIntString("place_cursor", ConsoleCursor).Register();
    CConsoleItemDesc().BuildCmdIntVoid("place_confirm", ConsoleConfirm).Register();
    CConsoleItemDesc().BuildCmdIntVoid("place_cancel", ConsoleCancel).Register();
    CConsoleItemDesc().BuildCmdIntVoid("place_rotate", ConsoleRotate).Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_rings", RingsText).SetHelp("Logs the rings that follow the ghost.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_design", DesignText).SetHelp("Logs the design the placement shows.").Register();
  }
} g_items;

}  // namespace
