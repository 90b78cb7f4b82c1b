// "ic_cursor": the game cursor at the pointer written to the debug log (its
// kind and order, the object under it and its owner, the one-shot click
// marker, the cursor-cell marker).
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "view/cursors.h"
#include "view/order_markers.h"

namespace {

int32_t CursorText() {
  UpdateGameCursor();
  const ControllerMouseState m = GetControllerMouse();
  CStoreable* object = CGame::m_pActiveWorld ? GameViewObjectAt(m.x, m.y) : nullptr;
  int32_t owner = -1;
  if (object && IsClassOf(object->GetClassID(), CLASS_ACTIVE)) owner = static_cast<CActive*>(object)->GetOwnerIFF();
  const int32_t kind = GetGameCursorKind();
  LogWarning("ic_cursor: kind %d (index %d), order %d at (%d, %d), object class 0x%x of player %d, click marker %d%s",
             kind, kind & 0xFF, GetGameCursorOrder(), m.x, m.y, object ? object->GetClassID() : 0u, owner,
             GetOneShotCursor(), IsCursorCellMarkerShown() ? ", cell marked" : "");
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntVoid("ic_cursor", CursorText).SetHelp("Logs the game cursor at the pointer.").Register();
  }
} g_items;

}  // namespace
