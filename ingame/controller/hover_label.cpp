// The label that appears when the pointer rests on an object of the game
// view: the object's name and a short description, refreshed while the
// pointer stays near.
#include "engine/Misc/language.h"
#include "game/objects/class_id.h"
#include "game/objects/command_buttons.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/describe/object_text.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

#include <cstdlib>

namespace hover_label_cpp {

// Empty while no label is shown; RemoveHoverLabel closes the label and drops the reference
// together.
UiRef<CTextLabel> g_label;
CStoreable* g_object = nullptr;  // counted
// Zero means that no rest is being timed, so a real start time must never be stored as zero.
uint32_t g_timerStart = 0;
// Where the pointer was when the timer started or, once the label is up, where it was shown. Both
// distance tests in UpdateHoverLabel measure from here.
int32_t g_x = 0, g_y = 0;

// Adds the new reference before releasing the old, so setting the same object again can't destroy
// it in between.
void SetObject(CStoreable* object) {
  if (object) object->AddRef();
  if (g_object) g_object->Release();
  g_object = object;
}

// A modal window that holds the capture blocks labels over the whole screen, not just above
// itself.
bool PointerOverInterface(int32_t x, int32_t y) {
  if (InterfaceWindowFromPoint(x, y, 0)) return true;
  int32_t exclusive = 0;
  auto* window = dynamic_cast<CInterfaceWindow*>(GetRootWindow(GetInputCapture(&exclusive)));
  return window && window->IsModal();
}

// The line break goes in only between two texts that both have content.
CWString LabelText(const CWString& name, const CWString& description) {
  CWString text = name;
  if (!description.IsEmpty()) {
    if (!text.IsEmpty()) text += u'\n';
    text += description;
  }
  return text;
}

constexpr ParamID kGhostRecordBit = 0x80000000u;  // set in a ghost's copy of its object's record id

// A fog ghost stands for the object it remembers: a building's ghost has a
// label when the building has one, an artefact's or a mine's always.
bool GhostHasLabel(CStoreable* ghost) {
  // Clears the ghost's mark to reach the real record: 0x80000012 becomes 0x12.
  const ParamID id = ghost->m_nParamID & ~kGhostRecordBit;
  if (!IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING)) return true;
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  // A building whose table is missing or has race 0 gets no label, in line with the rule for live
  // buildings in HasHoverLabel.
  return table && table->m_nRace != 0;
}

bool NetworkNames() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME || CGame::m_bNetworkRules; }

}  // namespace hover_label_cpp

using namespace hover_label_cpp;

// Null is allowed and answers 0, so callers pass on whatever picking gave them.
int32_t HasHoverLabel(CStoreable* object) {
  if (!object) return 0;
  const uint32_t cls = object->GetClassID();
  if (IsClassOf(cls, CLASS_FOG_GHOST)) return GhostHasLabel(object) ? 1 : 0;
  if (IsClassOf(cls, CLASS_BUILDING)) return static_cast<CGameObject*>(object)->GetRaceOfTemplate() != 0 ? 1 : 0;
  if (IsClassOf(cls, CLASS_UNIT)) return 1;
  return IsClassOf(cls, CLASS_PASSIVE_RESOURCE) || IsClassOf(cls, CLASS_ARTEFACT) || IsClassOf(cls, CLASS_MINE) ? 1
                                                                                                               : 0;
}

// Both texts are cleared first, so they are empty when the object has no label or there is no
// local player.
void GetHoverTexts(CStoreable* object, CWString* name, CWString* description) {
  *name = CWString();
  *description = CWString();
  if (!HasHoverLabel(object) || !CGame::GetLocalPlayer()) return;
  const uint32_t cls = object->GetClassID();
  // A ghost shows the remembered object's name only: its state is not seen.
  if (IsClassOf(cls, CLASS_FOG_GHOST)) {
    *name = GetTemplateTranslatedName(object->m_nParamID & ~kGhostRecordBit);
    return;
  }
  *name = GetTemplateTranslatedName(object->m_nParamID);
  if (IsClassOf(cls, CLASS_ACTIVE)) {
    GetObjectDisplayName(object, *name);
    auto* active = static_cast<CActive*>(object);
    const int32_t owner = active->GetOwnerIFF();
    // Only owners 1 to 8 are looked up as players; an object of another owner shows its own name
    // alone.
    if (NetworkNames() && owner >= 1 && owner <= 8) {
      if (CGamePlayer* p = GetGamePlayer(owner)) {
        // The name is escaped before it is coloured. The other way round, the colour markup itself
        // would be escaped and shown as text.
        CWString named = ColourizeText(EscapeRichText(GetShownPlayerName(p)), owner);
        named += u'\n';
        named += *name;
        *name = named;
      }
    }
    // The player's own objects: the type's description and their state.
    if (owner == CGame::m_nLocalPlayer) {
      GetTemplateDescription(object->m_nParamID, description);
      AppendObjectStateText(object, *description, true);
    }
  } else if (IsClassOf(cls, CLASS_ARTEFACT)) {
    // An artefact has its description shown to everyone, as no owner is asked for here.
    GetTemplateDescription(object->m_nParamID, description);
  }
}

// Resets everything, the timer included, so the next label needs a full rest again. It may be
// called with no label up.
void RemoveHoverLabel() {
  if (g_label && g_label->IsOpen()) g_label->CloseElement();
  g_label = UiRef<CTextLabel>();
  SetObject(nullptr);
  g_timerStart = 0;
  g_x = g_y = 0;
}

void ShowHoverLabel() {
  // Clears the old label and object first, so each early return below leaves nothing half set.
  RemoveHoverLabel();
  const ControllerMouseState m = GetControllerMouse();
  CStoreable* object = GameViewObjectOrMineAt(m.x, m.y);
  if (!HasHoverLabel(object)) return;
  CWString name, description;
  GetHoverTexts(object, &name, &description);
  const POINT anchor{m.x, m.y};
  const RECT area{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
  // The label and its object are stored only after creation succeeds; on failure the local
  // reference lets the new label go.
  if (!label->CreateEx(LabelText(name, description), RECT{m.x, m.y, m.x + 1, m.y + 1}, 1, 0x800000, nullptr, &anchor,
                       nullptr, -1, 0, 0))
    return;
  label->SetMargins(area);
  g_label = label;
  SetObject(object);
  g_x = m.x;
  g_y = m.y;
}

// The state text can change while the pointer rests, so it is built again, but the label is
// touched only when the text differs.
void RefreshHoverLabel() {
  if (!g_label || !g_object) {
    RemoveHoverLabel();
    return;
  }
  CWString name, description;
  GetHoverTexts(g_object, &name, &description);
  const CWString text = LabelText(name, description);
  if (!(text == g_label->GetText())) g_label->SetText(text);
}

// Moves between three states: nothing to label, waiting for the pointer to rest, and label shown.
// It must be called repeatedly, since both the wait and the refresh advance only here.
void UpdateHoverLabel() {
  const ControllerMouseState m = GetControllerMouse();
  CStoreable* object = nullptr;
  if (!PointerOverInterface(m.x, m.y) && CGame::m_pActiveWorld && IsInterfaceInputEnabled() &&
      AreMouseCommandsEnabled() && !IsFirstPersonActive())
    object = GameViewObjectOrMineAt(m.x, m.y);
  if (!HasHoverLabel(object)) {
    RemoveHoverLabel();
    return;
  }
  if (object != g_object || !g_label) {
    // Going from one object straight to another removes the label and begins a new wait in the
    // same call.
    if (g_label) RemoveHoverLabel();
    const uint32_t now = GetInterfaceClock();
    if (!g_timerStart) {
      // A clock of 0 is stored as 1, because 0 stands for a stopped timer.
      g_timerStart = now ? now : 1;
      g_x = m.x;
      g_y = m.y;
    } else if (now - g_timerStart >= 10) {
      ShowHoverLabel();
      g_timerStart = 0;
    } else if (std::abs(m.x - g_x) > ScaleInterfaceX(5) || std::abs(m.y - g_y) > ScaleInterfaceY(5)) {
      // Moving too far stops the timer, and the next call starts it again at the new place. The
      // wait follows the pointer, not the object, so a change of object nearby does not restart
      // it.
      g_timerStart = 0;
    }
    return;
  }
  // A shown label allows more movement than the wait does, 15 against 5 before scaling. If scaling
  // leaves 15 as it is, a label shown at x 400 stays at 415 and goes at 416.
  if (std::abs(m.x - g_x) <= ScaleInterfaceX(15) && std::abs(m.y - g_y) <= ScaleInterfaceY(15)) RefreshHoverLabel();
  else RemoveHoverLabel();
}

CTextLabel* GetHoverLabel() { return g_label.get(); }
CStoreable* GetHoverObject() { return g_object; }
