// Map clicks: the default order for a point and the object under the
// cursor, selection by click, double clicks and the visible-unit walks.
#include "game/control/control_shared.h"
#include "game/objects/command.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/script/script_instance.h"
#include "game/session/command_types.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"

namespace control_clicks {

using namespace control_shared;

// Turns clicks on the map and minimap into orders, targeting changes or selection changes.
// OrderAtPoint and DoubleClickAtPoint drop objects that can't be clicked, ask
// GetDefaultCommandForTarget for an order type, then issue an order or fall back to selecting.
// GetCursorForPoint asks the same function, so the cursor follows the same rules as the click.
// RightClickModeClicks picks the button that gives orders: left when it is 0, right otherwise.
// Selection, pending targeting order and order recording are shared through the GameControl state.
const CommandTypeInfo* InfoOf(int32_t type) {
  return type > 0 && type < COMMAND_TYPE_COUNT ? &CommandTypeTable[type] : nullptr;
}

bool HasUsableWeapon(CActive* a) { return a->GetFirstCannon() != nullptr; }

// Dead objects and fog ghosts are not clicked on.
CStoreable* Clickable(CStoreable* object) {
  // With null the caller handles the click as one on bare ground, so an order to that point can
  // still go out.
  if (!object || !Alive(object) || IsClassOf(object->GetClassID(), CLASS_FOG_GHOST)) return nullptr;
  return object;
}

bool IsSelectableOwn(CStoreable* o) {
  // The class test must come before the cast. A null object ends up as false, so callers may pass
  // the result of Clickable unchecked.
  CActive* a = o && IsClassOf(o->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(o) : nullptr;
  return a && a->IsSelectable() && IsLocalOwned(a);
}

void ShowMarker(int32_t marker, const CPosition& at) {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  // A negative marker number means that the order type shows no marker.
  if (marker >= 0 && h.showClickMarker) h.showClickMarker(marker, at);
}

bool MatchesFilter(CActive* a, int32_t filter, CActive* reference) {
  // Filters 3 and 4 are opposites, as are 5 and 6. Filter 7 needs the reference unit and matches
  // nothing without one; an unknown filter matches nothing either.
  switch (filter) {
    case 0: return true;
    case 1: return HasLandMovement(a->GetMovementKind());
    case 2: return a->GetMovementKind() == MOVEMENT_HOVER || a->GetMovementKind() == MOVEMENT_WINGED;
    case 3: return HasUsableWeapon(a);
    case 4: return !HasUsableWeapon(a);
    case 5: return !IsInfantry(a);
    case 6: return IsInfantry(a);
    case 7: return reference && GameControl::IsSameDesign(reference, a, 0);
    default: return false;
  }
}

}  // namespace control_clicks

using namespace control_clicks;

int32_t GameControl::IsPointInPlayArea(const CPosition& point, CStoreable* object) {
  CWorld* world = CGame::m_pActiveWorld;
  if (!world) return 0;
  const CRect32 r = world->GetMapRectValue(1, 1);
  // An object counts by its own cell, not by the clicked point. Points have 256 units to a cell,
  // so x = 1000 lies in cell 3. The right and bottom edges are outside the area.
  const int32_t cx = object ? object->CellX() : point.x >> 8, cy = object ? object->CellY() : point.y >> 8;
  return cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom ? 1 : 0;
}

// The first source with an answer wins: the mission script, then the pending targeting order, then
// the best proposal of the selected objects. 0 means no order. The cursor is set only from a
// script answer and is otherwise 0.
int32_t GameControl::GetDefaultCommandForTarget(const CPosition& point, CStoreable* object, int32_t fromMinimap,
                                                int32_t* cursor) {
  if (cursor) *cursor = 0;
  CGameControlState& g = State();
  const std::vector<CActive*> selection = SelectionActives();
  // The mission script decides first: order type in the low half, cursor
  // in the high half.
  // Handles are only made when a handler will see them: making one changes
  // the handle table, which must stay alike on every machine.
  if (CWorld* world = CGame::m_pActiveWorld; world && world->m_pScript && world->m_pScript->HasEvent(38)) {
    CActive* single = selection.size() == 1 ? selection[0] : nullptr;
    const int32_t answer = world->RaiseScriptEvent(
        38, CGame::m_nLocalPlayer, static_cast<int32_t>(CWorld::ScriptHandleOf(single)), point.x, point.y,
        static_cast<int32_t>(CWorld::ScriptHandleOf(object)));
    if (answer) {
      // An answer of 0x000B0005 gives cursor 11 and order type 5. The cursor half is read as
      // signed, the order half as unsigned.
      if (cursor) *cursor = static_cast<int16_t>(static_cast<uint32_t>(answer) >> 16);
      return answer & 0xFFFF;
    }
  }
  if (g.nTargetingOrderType > 0) {
    // A pending order stands whatever is under the cursor, except an attack on bare ground, which
    // has to become an order that takes a point.
    if (g.nTargetingOrderType != eCommandAttack || object) return g.nTargetingOrderType;
    // Attacking the point needs a selection made up entirely of planes whose first cannon is a
    // falling weapon. One other object, or an empty selection, turns it into a move-attack.
    bool planes = !selection.empty();
    for (CActive* a : selection) {
      CCannon* cannon = IsClassOf(a->GetClassID(), CLASS_PLANE) ? dynamic_cast<CCannon*>(a->GetFirstCannon()) : nullptr;
      if (!cannon || cannon->GetWeaponKind() != WEAPON_FALLING) planes = false;
    }
    return planes ? eCommandAttackPoint : eCommandMoveAttack;
  }
  int32_t result = 0;
  const bool shift = (Modifiers() & GC_MOD_SHIFT) != 0;
  for (CActive* a : selection) {
    // A proposal packs two order types: 0x00070003 means 3 normally and 7 with Shift held. If the
    // high half is 0, Shift changes nothing.
    const int32_t proposal = a->GetCommandForTarget(point, object);
    const int32_t high = (proposal >> 16) & 0xFFFF, low = proposal & 0xFFFF;
    const int32_t type = high && shift ? high : low;
    if (!type || type >= COMMAND_TYPE_COUNT) continue;
    // The comparison is strict, so on equal priority the object earlier in the selection decides.
    if (!result || CommandTypeTable[type].nPriority > CommandTypeTable[result].nPriority) result = type;
  }
  // A move onto a passive object is kept only if every selected unit can do it: hover and winged
  // units pass, others need land movement, ability flag 0x2 and neither bit of 0x81. A single
  // failure cancels the order for all.
  if (result == eCommandMove && object && IsClassOf(object->GetClassID(), CLASS_PASSIVE)) {
    for (CActive* a : selection) {
      CUnit* u = dynamic_cast<CUnit*>(a);
      if (!u) return 0;
      const int32_t kind = u->GetMovementKind();
      if (kind == MOVEMENT_HOVER || kind == MOVEMENT_WINGED) continue;
      const uint32_t flags = static_cast<uint32_t>(u->GetAbilityFlags());
      if (!HasLandMovement(kind) || !(flags & 0x2) || (flags & 0x81)) return 0;
    }
  }
  // OrderAtPoint refuses eCommandUnreachablePlace, so without this change a minimap click on such
  // a point would send nothing.
  if (result == eCommandUnreachablePlace && fromMinimap) result = eCommandMove;
  return result;
}

int32_t GameControl::GetDefaultCommandAt(const CPosition& point, CStoreable* object, int32_t fromMinimap) {
  return GetDefaultCommandForTarget(point, object, fromMinimap, nullptr);
}

int32_t GameControl::GetCursorForPoint(const CPosition& point, CStoreable* object, int32_t* typeOut) {
  object = Clickable(object);
  int32_t type = 0, cursor = 0;
  if (!IsPointInPlayArea(point, object)) {
    type = eCommandBlockedPlace;
    cursor = 8;
  } else {
    int32_t scripted = 0;
    type = GetDefaultCommandForTarget(point, object, 0, &scripted);
    // A script cursor goes first, then the cursor of the order type. With no order, 11 marks an
    // own selectable object and 6 anything else.
    if (scripted) cursor = scripted;
    else if (const CommandTypeInfo* info = InfoOf(type)) cursor = info->nCursor;
    else cursor = IsSelectableOwn(object) ? 11 : 6;
  }
  if (typeOut) *typeOut = type;
  const int32_t recording = State().OrderRecordingState;
  // The offset picks a variant of the same cursor: 6 becomes 0x3206 during recording and 0x3306
  // with a single building selected. Recording takes precedence.
  if (recording == 1 || recording == 2) cursor += 0x3200;
  else if (GetSingleSelectedBuilding()) cursor += 0x3300;
  return cursor;
}

namespace control_clicks {

// Selection by click (step 8 of a click).
void SelectByClick(CStoreable* object) {
  using namespace GameControl;
  if (FirstPerson() || !IsSelectableOwn(object)) return;
  CActive* a = static_cast<CActive*>(object);
  const int32_t mods = Modifiers();
  // Ctrl or Shift adds and Alt removes. With both held the object is removed, as that case is
  // tested first.
  const bool add = (mods & (GC_MOD_CTRL | GC_MOD_SHIFT)) != 0, remove = (mods & GC_MOD_ALT) != 0;
  if (!add && !remove) {
    // Recording has to end before the selection is cleared, because the closing order goes to the
    // objects selected at that moment.
    EndOrderRecordingIfActive();
    DeselectObject(nullptr);
  }
  if (remove) {
    if (!a->IsSelected()) return;
    DeselectObject(a);
    OnSelectionChanged(0);
    return;
  }
  if (a->IsSelected()) return;
  const std::vector<CActive*> selection = SelectionActives();
  // An exclusive object neither joins an existing selection nor lets others join it.
  if (add && !selection.empty() && (IsExclusive(a) || IsExclusive(selection[0]))) return;
  AddToSelection(a, 1, 1);
  OnSelectionChanged(1);
  ShowMarker(60, a->m_Pos);
}

}  // namespace control_clicks

void GameControl::OrderAtPoint(const CPosition& point, CStoreable* object, int32_t leftButton, int32_t fromMinimap) {
  // With RightClickModeClicks at 0 a left click gives true == true and a right click false ==
  // true, so left orders. Any other value swaps the two.
  const bool orderButton = (leftButton != 0) == (RightClickModeClicks == 0);
  // The other button only moves the camera on the minimap. This stands before the pause test, so
  // it also works while the network game is paused.
  if (fromMinimap && !orderButton) {
    MoveCameraToPosition(point);
    return;
  }
  if (CGame::IsNetworkPaused()) return;
  object = Clickable(object);
  const int32_t t = GetDefaultCommandAt(point, object, fromMinimap);
  CGameControlState& g = State();
  CActive* active = object && IsClassOf(object->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(object) : nullptr;
  // A right click on an object already selected opens its popup. When the right button gives
  // orders, that happens only if there is no default order, or the order could not be given.
  if (!leftButton && active && active->IsSelected() && (RightClickModeClicks == 0 || t == 0)) {
    const GameControlViewHooks& h = GetGameControlViewHooks();
    if (h.openOrderPopup) h.openOrderPopup(active);
    return;
  }
  if (!orderButton) {
    // Each click of the other button cancels one thing: the targeting order first, then a
    // recording, then the selection. In right-click mode a click on an object passes on to
    // selection instead, once no targeting is pending.
    if (g.nTargetingOrderType > 0) {
      ClearTargetingOrder();
      return;
    }
    if (RightClickModeClicks == 0 || !object) {
      if (g.OrderRecordingState == 1 || g.OrderRecordingState == 2) {
        EndOrderRecording();
        return;
      }
      if (!FirstPerson() && !g.Selection.empty()) {
        EndOrderRecordingIfActive();
        DeselectObject(nullptr);
        OnSelectionChanged(0);
      }
      return;
    }
  }
  if (!IsPointInPlayArea(point, object)) return;
  const CommandTypeInfo* info = InfoOf(t);
  if (orderButton && info && (!fromMinimap || info->bAllowedFromMinimap) && t != eCommandBlockedPlace &&
      t != eCommandUnreachablePlace) {
    int32_t type = t;
    // One armed unit is enough to turn the move of the whole selection into a move-attack.
    if (type == eCommandMove && MoveAttackWhenArmed)
      for (CActive* a : SelectionActives())
        if (IsUnit(a) && HasUsableWeapon(a)) {
          type = eCommandMoveAttack;
          break;
        }
    // Read after the type may have changed, so that argument form, marker and target mode belong
    // to the order really given.
    const CommandTypeInfo& used = CommandTypeTable[type];
    if (type == eCommandLaserAttack) {
      CActive* laser = nullptr;
      for (CActive* a : SelectionActives())
        if (IsClassOf(a->GetClassID(), CLASS_LASER_UNIT)) {
          laser = a;
          break;
        }
      const GameControlViewHooks& h = GetGameControlViewHooks();
      // The laser attack is not issued here; the placement hook gets the first laser unit and the
      // point.
      if (laser && h.startPlacement) h.startPlacement(eCommandLaserAttack, laser, &point);
    } else {
      CCommand* order = new CCommand(static_cast<uint16_t>(type));
      if (!order) return;
      CPosition at = point;
      // Forms 5 and 6 aim at an object, so its position replaces the clicked point. Without an
      // object the order keeps the point.
      if ((used.nArgumentForm == 5 || used.nArgumentForm == 6) && object) {
        at = object->m_Pos;
        order->SetTarget(object);
      }
      order->m_nValues[0] = at.x;
      order->m_nValues[1] = at.y;
      // An order begun for one object goes to that object alone. Null lets the whole selection
      // receive it.
      CActive* target = g.nTargetingOrderType > 0 ? AsActive(g.pTargetingObject) : nullptr;
      IssueCommandToObjects(order, target);
      order->Release();
    }
    ShowMarker(used.nClickMarker, point);
    // Target mode 2 keeps the targeting order pending, so the next click can give it again.
    if (used.nTargetMode != 2) ClearTargetingOrder();
    return;
  }
  // Only the left button selects. Where it also gives orders, a click with a default order that
  // was refused, such as a blocked place, leaves the selection alone.
  if (!leftButton || (RightClickModeClicks == 0 && t != 0)) return;
  SelectByClick(object);
}

void GameControl::DoubleClickAtPoint(const CPosition& point, CStoreable* object, int32_t leftButton,
                                     int32_t fromMinimap) {
  if (CGame::IsNetworkPaused() || !IsPointInPlayArea(point, object)) return;
  object = Clickable(object);
  if (leftButton && IsUnit(object) && IsSelectableOwn(object)) {
    // Where the left button gives orders, or while targeting, a unit with a default order is a
    // target, and the double click must not change the selection.
    if (!(RightClickModeClicks && State().nTargetingOrderType == 0) && GetDefaultCommandAt(point, object, fromMinimap))
      return;
    const int32_t mods = Modifiers();
    if (SelectVisibleByFilter(7, (mods & (GC_MOD_CTRL | GC_MOD_SHIFT)) != 0, (mods & GC_MOD_ALT) != 0,
                              static_cast<CActive*>(object)))
      ShowMarker(60, object->m_Pos);
    return;
  }
  const bool orderButton = (leftButton != 0) == (RightClickModeClicks == 0);
  if (!orderButton || object) return;
  // Only a plain move has a double-click form; a pending targeting order or a script answer of
  // another type ends here.
  if (GetDefaultCommandAt(point, nullptr, fromMinimap) != eCommandMove) return;
  if (fromMinimap && !CommandTypeTable[eCommandMove].bAllowedFromMinimap) return;
  CCommand* order = new CCommand(DoubleClickMoveVariant ? eCommandMoveAttackDblClk : eCommandMoveDblClk);
  if (!order) return;
  order->m_nValues[0] = point.x;
  order->m_nValues[1] = point.y;
  IssueCommandToObjects(order, nullptr);
  order->Release();
}

void GameControl::LeftClickAtPoint(const CPosition& p, CStoreable* o) { OrderAtPoint(p, o, 1, 0); }
void GameControl::RightClickAtPoint(const CPosition& p, CStoreable* o) { OrderAtPoint(p, o, 0, 0); }
void GameControl::LeftDoubleClickAtPoint(const CPosition& p, CStoreable* o) { DoubleClickAtPoint(p, o, 1, 0); }
void GameControl::RightDoubleClickAtPoint(const CPosition& p, CStoreable* o) { DoubleClickAtPoint(p, o, 0, 0); }

void GameControl::MinimapClick(int32_t cellX, int32_t cellY, int32_t leftButton, int32_t doubleClick) {
  CPosition p;
  // Aims at the middle of the cell: cell 3 gives 896. Cell 255 gives 65408, which still fits the
  // 16 bits.
  p.x = static_cast<uint16_t>(cellX * 256 + 128);
  p.y = static_cast<uint16_t>(cellY * 256 + 128);
  if (doubleClick) DoubleClickAtPoint(p, nullptr, leftButton, 1);
  else OrderAtPoint(p, nullptr, leftButton, 1);
}


int32_t GameControl::SelectVisibleByFilter(int32_t filter, int32_t add, int32_t remove, CActive* reference) {
  bool first = true, added = false, removed = false, addedAny = false;
  if (FirstPerson()) return 0;
  for (CStoreable* o : VisibleMapObjects()) {
    if (!IsUnit(o) || !Alive(o)) continue;
    CActive* a = static_cast<CActive*>(o);
    if (!IsLocalOwned(a) || !a->IsSelectable() || !MatchesFilter(a, filter, reference)) continue;
    // The old selection is cleared only at the first match, so a filter that matches nothing
    // leaves it as it was.
    if (first && !add && !remove) {
      EndOrderRecordingIfActive();
      DeselectObject(nullptr);
      removed = true;
    }
    first = false;
    if (remove) {
      if (a->IsSelected()) {
        DeselectObject(a);
        removed = true;
      }
      continue;
    }
    if (a->IsSelected()) continue;
    const std::vector<CActive*> selection = SelectionActives();
    if (!selection.empty()) {
      if (IsExclusive(a)) continue;
      // An exclusive object selected before this call stays and blocks the others. One picked up
      // during the call gives way to the next ordinary unit.
      if (IsExclusive(selection[0])) {
        if (!addedAny) continue;
        DeselectObject(selection[0]);
      }
    }
    AddToSelection(a, 1, added ? 0 : 1);
    added = addedAny = true;
  }
  // Listeners are told once after the loop, not for each unit.
  if (added) {
    OnSelectionChanged(1);
    return 1;
  }
  if (removed) {
    OnSelectionChanged(0);
    return 1;
  }
  return 0;
}

int32_t GameControl::IsSameDesign(CActive* object, CActive* other, int32_t ignoreValue) {
  if (!object || !other) return 0;
  // Both objects are turned into templates and these are compared, so the result depends on what
  // SetFromObject takes over. A null object equals nothing.
  CObjectTemplate a, b;
  a.SetFromObject(object);
  b.SetFromObject(other);
  // Units keep no design value yet, so the value test has nothing to compare.
  (void)ignoreValue;
  return a.Equals(b) ? 1 : 0;
}
