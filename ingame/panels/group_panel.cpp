/*
 * Shows the player's control groups as numbered slots with a button and a member count each, and
 * adds one movable formation button for the slot under the mouse. The group data stays in the game
 * control; the panel caches what it last drew per slot, and Refresh compares the two and touches
 * only what differs unless forced. Opening the window runs SetUp, which swaps the template's
 * placeholders for live controls and has to come before anything else uses the slots. After that,
 * clicks go through OnGroupSlot to the game control, while the timer message polls Ctrl and the
 * mouse, carries out requested formation changes and renews the land unit flags.
 */
#include "ingame/panels/group_panel.h"

#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/windows/ingame_services.h"
#include "ui/button.h"
#include "ui/frame_style.h"
#include "ui/game_controls.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace group_panel_cpp {

// The class id check guards the static_cast. A null pointer or an object of another class gives
// null, so callers can pass group members in unchecked.
CActive* ActiveOf(CRefObject* o) {
  auto* s = dynamic_cast<CStoreable*>(o);
  return s && IsClassOf(s->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(s) : nullptr;
}

// Null for a slot the array does not hold. The result points into the live vector, so fetch it
// again after a call that may change the groups rather than keeping it.
const ControlGroup* Group(int32_t n) {
  const std::vector<ControlGroup>& groups = GameControl::State().ControlGroupArray;
  return n >= 0 && size_t(n) < groups.size() ? &groups[size_t(n)] : nullptr;
}

int32_t Mods() {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  return h.modifiers ? h.modifiers() : 0;
}

bool IsSelected(CActive* a) { return a && (a->m_nFlags & OBJ_SELECTED); }

// A carried member's carrier, an active object.
CActive* CarrierOf(CActive* a) { return a ? ActiveOf(a->GetCarrier()) : nullptr; }

// The unit has to stand on the grid itself. A member being carried fails here, which is why
// GroupHasLandUnit also tests the carrier of infantry.
bool IsLandUnit(CActive* a) {
  return a && IsClassOf(a->GetClassID(), CLASS_UNIT) && (a->m_nFlags & OBJ_ON_GRID) &&
         a->GetMovementKind() == MOVEMENT_GROUND;
}

}  // namespace group_panel_cpp

using namespace group_panel_cpp;

// Steps through formations 0 to 4 in a ring: forward 3 gives 4 and 4 gives 0, backward 1 gives 0
// and 0 gives 4. A value outside the range lands on 0 going forward and on 4 going backward.
int32_t NextFormation(int32_t formation, int32_t forward) {
  if (forward) return formation > 3 || formation < 0 ? 0 : formation + 1;
  return formation < 1 || formation > 4 ? 4 : formation - 1;
}

int32_t GroupMemberCount(int32_t n) {
  const ControlGroup* g = Group(n);
  return g ? int32_t(g->arrMembers.size()) : 0;
}

// True only when no member fails the test. An empty or missing group counts as not selected, so
// its button is not checked.
int32_t IsGroupSelected(int32_t n) {
  const ControlGroup* g = Group(n);
  if (!g || g->arrMembers.empty()) return 0;
  for (CRefObject* o : g->arrMembers) {
    CActive* a = ActiveOf(o);
    if (IsSelected(a)) continue;
    // Infantry inside a selected carrier counts as selected.
    if (a && IsClassOf(a->GetClassID(), CLASS_INFANTRY) && !(a->m_nFlags & OBJ_ON_GRID) &&
        (a->m_nFlags & UNIT_CARRIED) && IsSelected(CarrierOf(a)))
      continue;
    // One member that is neither selected nor riding in a selected carrier settles it, and so does
    // a member that is not an active object.
    return 0;
  }
  return 1;
}

// Decides whether the slot may offer the formation button. One land unit is enough, and infantry
// also counts through a carrier that is a land unit.
int32_t GroupHasLandUnit(int32_t n) {
  const ControlGroup* g = Group(n);
  if (!g) return 0;
  for (CRefObject* o : g->arrMembers) {
    CActive* a = ActiveOf(o);
    if (IsLandUnit(a)) return 1;
    if (a && IsClassOf(a->GetClassID(), CLASS_INFANTRY) && IsLandUnit(CarrierOf(a))) return 1;
  }
  return 0;
}

CGroupPanel* CreateGroupPanel() {
  auto* panel = new CGroupPanel;
  if (!panel->LoadTemplate(GROUP_PANEL_TEMPLATE, nullptr, 0, 0, nullptr) ||
      !panel->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    // Without this the creation reference would leak when loading or opening fails.
    panel->Release();
    return nullptr;
  }
  return panel;  // the caller takes the creation reference
}

int32_t GetGroupPanelHeight() {
  if (CInterfaceWindow* p = GetGroupPanel()) return p->GetRect().bottom - p->GetRect().top;
  // With no panel present, a temporary one is loaded just to be measured and is never opened. The
  // height stays 0 if the template fails to load.
  auto* panel = new CGroupPanel;
  int32_t height = 0;
  if (panel->LoadTemplate(GROUP_PANEL_TEMPLATE, nullptr, 0, 0, nullptr))
    height = panel->GetRect().bottom - panel->GetRect().top;
  panel->Release();
  return height;
}

CGroupPanel::~CGroupPanel() { RemoveFormationButton(); }

void CGroupPanel::SetUp() {
  POINT labelOffset{0, 0};
  POINT labelSize{0, 0};
  const CFrameStyle* labelStyle = nullptr;
  CInterfaceControl* first = GetControl(GROUP_BUTTON_FIRST_ID);
  // Copied by value, because the first button is destroyed in the slot loop below while the
  // offsets still depend on its position.
  const RECT firstRect = first ? first->GetRect() : RECT{0, 0, 0, 0};
  if (CInterfaceControl* model = GetControl(GROUP_COUNT_MODEL_ID)) {
    const RECT r = model->GetRect();
    // Offsets are relative to the first group button, so one model serves all slots. With the
    // first button at left 100 and the model at left 110 the offset is 10, and a slot at left 150
    // gets its label at 160.
    labelOffset = POINT{r.left - firstRect.left, r.top - firstRect.top};
    labelSize = POINT{r.right - r.left, r.bottom - r.top};
    labelStyle = model->GetFrameStyle();
    model->Destroy();
  }
  for (int32_t k = 0; k < 5; ++k) {
    // Style 3 stands in when the template has no model for this formation or the model has no
    // style. Only the model for formation 0 sets the button's position.
    m_formationPictures[k] = ::GetFrameStyle(3);
    if (CInterfaceControl* model = GetControl(GROUP_FORMATION_MODEL_ID + k)) {
      if (model->GetFrameStyle()) m_formationPictures[k] = model->GetFrameStyle();
      if (k == 0)
        m_formationButtonOffset = POINT{model->GetRect().left - firstRect.left, model->GetRect().top - firstRect.top};
      model->Destroy();
    }
  }
  for (int32_t i = 0; i < GROUP_SLOTS; ++i) {
    CInterfaceControl* placeholder = GetControl(GROUP_BUTTON_FIRST_ID + i);
    if (!placeholder) continue;
    // Position and style are read before Destroy, since the new button takes over both along with
    // the placeholder's id.
    const RECT r = placeholder->GetRect();
    const CFrameStyle* style = placeholder->GetFrameStyle();
    placeholder->Destroy();
    MakeControl<CGameButton>([&](CGameButton* c) {
      return c->CreateSimple(CWString(), 0x80000000, r, this, GROUP_BUTTON_FIRST_ID + i, style);
    });
    const RECT lr{r.left + labelOffset.x, r.top + labelOffset.y, r.left + labelOffset.x + labelSize.x,
                  r.top + labelOffset.y + labelSize.y};
    MakeControl<CStaticControl>([&](CStaticControl* c) {
      // Labels start hidden, in step with the cleared m_slotShown; ShowSlot reveals them later
      // together with the button.
      return c->Create(StaticStateFromStyle(0x80800002) | CSTATE_HIDDEN, lr, labelStyle ? labelStyle : ::GetFrameStyle(2),
                       this, GROUP_LABEL_FIRST_ID + i, PLACE_POPUP);
    });
  }
  for (int32_t i = 0; i < GROUP_SLOTS; ++i)
    m_slotShown[i] = m_memberCounts[i] = m_selectedFlags[i] = m_hasLandUnits[i] = 0;
  Refresh(0);
}

// m_slotShown is recorded even if a control is missing. SlotUnder and UpdateFormationButton rely
// on it, so show or hide a slot through here.
void CGroupPanel::ShowSlot(int32_t slot, int32_t on) {
  m_slotShown[slot] = on;
  if (CInterfaceControl* b = GetControl(GROUP_BUTTON_FIRST_ID + slot)) b->Show(on);
  if (CInterfaceControl* l = GetControl(GROUP_LABEL_FIRST_ID + slot)) l->Show(on);
}

void CGroupPanel::EnableSlot(int32_t slot, int32_t on) {
  CInterfaceControl* b = GetControl(GROUP_BUTTON_FIRST_ID + slot);
  if (!b) return;
  if (!on) b->SetCheck(0);
  b->Enable(on);
}

// With force the slots are redrawn even if count and selection match the cache. That is needed
// when Ctrl changes, because the look of an empty slot depends on m_ctrlHeld and not on its count.
void CGroupPanel::Refresh(int32_t force) {
  bool any = false;
  for (int32_t j = 0; j < GROUP_SLOTS; ++j) {
    const int32_t count = GroupMemberCount(j);
    const int32_t selected = IsGroupSelected(j);
    any = any || count > 0;
    CInterfaceControl* label = GetControl(GROUP_LABEL_FIRST_ID + j);
    CInterfaceControl* button = GetControl(GROUP_BUTTON_FIRST_ID + j);
    if (count != m_memberCounts[j] || force) {
      m_memberCounts[j] = count;
      if (count > 0) {
        if (!m_slotShown[j]) ShowSlot(j, 1);
        // A slot that was offered while empty is still disabled, even if it was hidden since, so
        // it is enabled again once its group has members.
        if (button && (button->GetState() & CSTATE_DISABLED)) EnableSlot(j, 1);
        if (label) label->SetText(FormatTranslated("translateGroupShortcutCountFormat", count));
      } else if (m_ctrlHeld) {
        // While Ctrl is held an empty slot is shown but disabled; a click on it arrives as
        // WMSG_LCLICK and creates the group.
        if (!m_slotShown[j]) ShowSlot(j, 1);
        EnableSlot(j, 0);
        if (label) label->SetText(CWString());
      } else {
        ShowSlot(j, 0);
        if (label) label->SetText(CWString());
      }
    }
    if (selected != m_selectedFlags[j] || force) {
      m_selectedFlags[j] = selected;
      if (button) button->SetCheck(selected);
    }
    m_hasLandUnits[j] = GroupHasLandUnit(j);
  }
  // The panel is visible only while at least one group has members, and it comes up only if panels
  // may be shown at the moment.
  if (any) {
    if (!IsVisible() && ArePanelsVisible()) Show(1);
  } else if (IsVisible()) {
    Show(0);
  }
  UpdateFormationButton(1);
}

// On a single click Ctrl or Shift wins over Alt: Ctrl+Alt passes 1 to SelectGroup and does not
// deselect. A double click looks at Alt alone, to choose between dissolving the group and centring
// the view. On an empty group a double click does nothing.
void CGroupPanel::OnGroupSlot(int32_t slot, int32_t doubleClick) {
  if (slot < 0 || slot >= GROUP_SLOTS) return;
  const int32_t mods = Mods();
  if (GroupMemberCount(slot) > 0) {
    if (doubleClick) {
      if (mods & GC_MOD_ALT) GameControl::DissolveGroup(slot);
      else GameControl::CenterViewOnGroup(slot);
    } else if (mods & (GC_MOD_CTRL | GC_MOD_SHIFT)) {
      GameControl::SelectGroup(slot, 1, GetInterfaceClock());
    } else if (mods & GC_MOD_ALT) {
      GameControl::DeselectGroup(slot);
    } else {
      GameControl::SelectGroup(slot, 0, GetInterfaceClock());
    }
    Refresh(0);
  } else if (!doubleClick && m_ctrlHeld) {
    GameControl::CreateGroup(slot);
    Refresh(0);
  }
  // Refresh sets the check mark only when the selection flag changed, so a click that leaves the
  // flag as it was needs the mark set from the flag here.
  if (!doubleClick)
    if (CInterfaceControl* b = GetControl(GROUP_BUTTON_FIRST_ID + slot)) b->SetCheck(m_selectedFlags[slot]);
}

// Hidden slots are skipped, and right and bottom edges are exclusive, so a point on the border of
// two touching buttons belongs to one of them.
int32_t CGroupPanel::SlotUnder(int32_t x, int32_t y) const {
  for (int32_t i = 0; i < GROUP_SLOTS; ++i) {
    if (!m_slotShown[i]) continue;
    auto* self = const_cast<CGroupPanel*>(this);
    CInterfaceControl* b = self->GetControl(GROUP_BUTTON_FIRST_ID + i);
    if (!b) continue;
    const RECT& r = b->GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

// Slot -1 means that no formation button exists. Each step tests for its object first, so the call
// from the destructor after the one on WMSG_CLOSED finds nothing left to do.
void CGroupPanel::RemoveFormationButton() {
  if (m_formationTooltip && m_formationTooltip->IsOpen()) m_formationTooltip->CloseElement();
  m_formationTooltip = UiRef<CTextLabel>();
  if (CInterfaceControl* b = GetControl(GROUP_FORMATION_BUTTON)) b->Destroy();
  m_formationSlot = -1;
  m_formationShown = -1;
}

// Also replaces the picture of an existing button: the old control is destroyed and a new one is
// made under the same id. A formation outside 0 to 4 uses picture 0.
void CGroupPanel::ShowFormationButton(int32_t slot, int32_t formation) {
  if (CInterfaceControl* old = GetControl(GROUP_FORMATION_BUTTON)) old->Destroy();
  CInterfaceControl* groupButton = GetControl(GROUP_BUTTON_FIRST_ID + slot);
  if (!groupButton) return;
  const CFrameStyle* picture = m_formationPictures[formation >= 0 && formation <= 4 ? formation : 0];
  const RECT& g = groupButton->GetRect();
  // A picture without a fixed size gets half the group button's size, so a 40 by 30 button gives
  // 20 by 15.
  const int32_t w = picture && picture->fixedWidth > 0 ? picture->fixedWidth : (g.right - g.left) / 2;
  const int32_t h = picture && picture->fixedHeight > 0 ? picture->fixedHeight : (g.bottom - g.top) / 2;
  const RECT r{g.left + m_formationButtonOffset.x, g.top + m_formationButtonOffset.y,
               g.left + m_formationButtonOffset.x + w, g.top + m_formationButtonOffset.y + h};
  auto* b = MakeControl<CButtonControl>([&](CButtonControl* c) {
    return c->CreateSimple(CWString(), 0x90000000, r, this, GROUP_FORMATION_BUTTON, picture);
  });
  if (!b) return;
  m_formationSlot = slot;
  m_formationShown = formation;
  // The tooltip outlives the replaced button and is attached to the new one. If creating it fails,
  // the reference is cleared and the next button tries again.
  if (m_formationTooltip) {
    m_formationTooltip->AttachToControl(b);
  } else if (!GetIngameServices().toolTipsDisabled()) {
    const CWString text = TranslatedOrEmpty("translateGroupSetFormationToolTip");
    if (!text.IsEmpty()) {
      m_formationTooltip = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (!m_formationTooltip->Create(text, b, nullptr, 0x800000)) m_formationTooltip = UiRef<CTextLabel>();
    }
  }
}

// Works in order: drop a button that no longer applies, add one for the slot under the mouse, then
// correct its picture. With keepOnly the middle step is left out, so no button appears where there
// was none.
void CGroupPanel::UpdateFormationButton(int32_t keepOnly) {
  const ControllerMouseState m = GetControllerMouse();
  if (m_formationSlot >= 0) {
    const int32_t s = m_formationSlot;
    CInterfaceControl* fb = GetControl(GROUP_FORMATION_BUTTON);
    const bool overButton = fb && fb->ChildFromPoint(m.x, m.y, 0);
    // The pointer may rest on the slot or on the formation button itself; otherwise the button
    // would vanish as the mouse moved onto it from the slot.
    if (!m_slotShown[s] || GroupMemberCount(s) == 0 || !m_hasLandUnits[s] || (!overButton && SlotUnder(m.x, m.y) != s))
      RemoveFormationButton();
  }
  if (!keepOnly && m_formationSlot < 0) {
    const int32_t s = SlotUnder(m.x, m.y);
    // A member count above 0 implies that Group(s) is not null, so it can be dereferenced here.
    if (s >= 0 && GroupMemberCount(s) > 0 && m_hasLandUnits[s]) ShowFormationButton(s, Group(s)->nFormation);
  }
  if (m_formationSlot >= 0) {
    const int32_t f = Group(m_formationSlot) ? Group(m_formationSlot)->nFormation : 0;
    if (f != m_formationShown) ShowFormationButton(m_formationSlot, f);
  }
}

void CGroupPanel::CycleFormation(int32_t forward) {
  if (m_formationSlot < 0 || !Group(m_formationSlot)) return;
  GameControl::SetGroupFormation(m_formationSlot, NextFormation(Group(m_formationSlot)->nFormation, forward));
  // Replaces the picture if the formation the group now has differs from the one shown.
  UpdateFormationButton(1);
}

int32_t CGroupPanel::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  // Tested first because the formation button is placed by an offset and need not lie within a
  // slot's rectangle.
  if (CInterfaceControl* fb = GetControl(GROUP_FORMATION_BUTTON); fb && fb->ChildFromPoint(x, y, 0)) return 1;
  return CInterfaceWindow::HitTest(x, y, onlyEnabled) && SlotUnder(x, y) >= 0 ? 1 : 0;
}

CInterfaceElement* CGroupPanel::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  // Between the buttons the mouse goes through to the game view.
  if (!HitTest(x, y, 0)) return nullptr;
  return CInterfaceWindow::ChildFromPoint(x, y, onlyEnabled);
}

int32_t CGroupPanel::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Holds the panel for the whole call, so that it still exists for the base class call at the end
  // even if a handler leads to its release.
  UiRef<CInterfaceWindow> keep(this);
  const int32_t id = int32_t(wParam);
  switch (message) {
    case WMSG_OPEN: SetUp(); break;
    case WMSG_CLOSED: RemoveFormationButton(); break;
    case WMSG_COMMAND:
      if (id == GROUP_FORMATION_BUTTON) {
        // Only noted here and carried out on the next timer message, because the change destroys
        // and rebuilds the very button this message came from. Several clicks before that timer
        // message count as one step.
        m_nextFormationRequested = 1;
        return 1;
      }
      if (id >= GROUP_BUTTON_FIRST_ID && id < GROUP_BUTTON_FIRST_ID + GROUP_SLOTS) {
        OnGroupSlot(id - GROUP_BUTTON_FIRST_ID, 0);
        return 1;
      }
      break;
    case WMSG_LBUTTONDBLCLK:  // left double click on a control
      if (id == GROUP_FORMATION_BUTTON) {
        m_nextFormationRequested = 1;
        return 1;
      }
      if (id >= GROUP_BUTTON_FIRST_ID && id < GROUP_BUTTON_FIRST_ID + GROUP_SLOTS) {
        OnGroupSlot(id - GROUP_BUTTON_FIRST_ID, 1);
        return 1;
      }
      break;
    case WMSG_RBUTTONUP:
    case WMSG_RBUTTONDBLCLK:
      if (id == GROUP_FORMATION_BUTTON) {
        m_previousFormationRequested = 1;
        return 1;
      }
      break;
    case WMSG_LCLICK:
      // A click on a disabled button (an empty group shown while Ctrl is
      // held) never reaches the button: it creates the group here.
      if (id >= GROUP_BUTTON_FIRST_ID && id < GROUP_BUTTON_FIRST_ID + GROUP_SLOTS) {
        CInterfaceControl* b = GetControl(id);
        if (b && (b->GetState() & CSTATE_DISABLED)) {
          OnGroupSlot(id - GROUP_BUTTON_FIRST_ID, 0);
          return 1;
        }
      }
      break;
    case WMSG_TIMER: {
      if (m_nextFormationRequested || m_previousFormationRequested) {
        // If both directions were requested since the last timer message, forward wins and both
        // requests are cleared.
        const int32_t forward = m_nextFormationRequested;
        m_nextFormationRequested = m_previousFormationRequested = 0;
        CycleFormation(forward);
      }
      const uint32_t tick = uint32_t(CGame::m_nTick);
      // The members are walked at most once per 5 game ticks: after a pass at tick 100 the next
      // comes at 105. 0xFFFFFFFF marks that no pass has run yet, and a counter that went back, say
      // from 100 to 3, starts a pass at once.
      if (m_lastLandUnitPassTick == 0xFFFFFFFF || tick - m_lastLandUnitPassTick >= 5 || tick < m_lastLandUnitPassTick) {
        m_lastLandUnitPassTick = tick;
        for (int32_t j = 0; j < GROUP_SLOTS; ++j)
          if (m_memberCounts[j] > 0) m_hasLandUnits[j] = GroupHasLandUnit(j);
      }
      if (IsInterfaceInputEnabled() && ArePanelsVisible()) {
        const int32_t ctrl = (Mods() & GC_MOD_CTRL) ? 1 : 0;
        if (ctrl != m_ctrlHeld) {
          m_ctrlHeld = ctrl;
          // Forced, since the member counts have not changed and the empty slots would otherwise
          // stay as they are.
          Refresh(1);
        }
        UpdateFormationButton(0);
      } else {
        // While input is off or the panels are hidden, Ctrl counts as released, so empty slots
        // offered for creating a group are taken away.
        if (m_ctrlHeld) {
          m_ctrlHeld = 0;
          Refresh(1);
        }
        UpdateFormationButton(1);
      }
      break;
    }
    default: break;
  }
  return CIngameDialog::HandleMessage(message, wParam, lParam);
}
