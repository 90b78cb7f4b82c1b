/*
 * Runs the unit constructor dialog, in which a design is put together from a chassis and parts,
 * given script options and sent to the game as an order. The edited design lives in m_design; list
 * choices change it through m_lists, and UpdatePreview then brings the picture, equipment buttons
 * and script options in line. Adding and deleting only issue orders. The stored designs come back
 * through Synchronise, which runs on the timer, compares the player's current data with the
 * dialog's copies and redraws what differs. Eight item lists share one set of drawing and
 * scrolling methods, selected by a list index.
 */
#include "ingame/research/unit_constructor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/game_player.h"
#include "game/script/entry_choice.h"
#include "game/script/script_instance.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/describe/research_text.h"
#include "ingame/describe/type_costs.h"
#include "ingame/describe/type_description.h"
#include "ingame/research/dialog_buttons.h"
#include "ingame/research/dialog_keys.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/anim_button.h"
#include "ui/button.h"
#include "ui/scheme.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/text_element.h"

// The position in this table is the list index w used throughout: 0 chassis, 1 to 4 the part
// lists, 5 and 6 the lists for slots 4 and 5, 7 equipment. kFirstIds, kVisible, m_tops and View
// must keep the same order.
const DesignerScrollIds kDesignerScrollIds[8] = {
    {UC_CHASSIS_SCROLL_PREV, UC_CHASSIS_SCROLL_NEXT}, {UC_LIST1_SCROLL_PREV, UC_LIST1_SCROLL_NEXT},
    {UC_LIST2_SCROLL_PREV, UC_LIST2_SCROLL_NEXT},     {UC_LIST3_SCROLL_PREV, UC_LIST3_SCROLL_NEXT},
    {UC_LIST4_SCROLL_PREV, UC_LIST4_SCROLL_NEXT},     {UC_SLOT4_SCROLL_PREV, UC_SLOT4_SCROLL_NEXT},
    {UC_SLOT5_SCROLL_PREV, UC_SLOT5_SCROLL_NEXT},     {UC_EQUIPMENT_SCROLL_PREV, UC_EQUIPMENT_SCROLL_NEXT}};

namespace unit_constructor_cpp {

constexpr int32_t kFirstIds[8] = {UC_CHASSIS_FIRST,    UC_LIST_FIRST,      UC_LIST_FIRST + 20, UC_LIST_FIRST + 40,
                                  UC_LIST_FIRST + 60, UC_SLOT4_FIRST,     UC_SLOT5_FIRST,     UC_EQUIPMENT_FIRST};
// Buttons per list. The button ids of list w run from kFirstIds[w] up to, but not including,
// kFirstIds[w] + kVisible[w], which is how HandleMessage maps an id back to its list.
constexpr int32_t kVisible[8] = {kChassisButtons, 5, 5, 4, 4, 3, 3, 5};

// Right and bottom edges are outside, so adjoining rectangles never both contain a point, and an
// empty rectangle contains none.
bool InRect(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace unit_constructor_cpp

using namespace unit_constructor_cpp;

// True means that the order was issued, not that the design is stored already. An incomplete
// design or a missing local player is turned away before an order is made.
bool AddDesignToGame(const CObjectTemplate& design) {
  CPlayer* local = CGame::GetLocalPlayer();
  if (!local || !IsDesignComplete(design)) return false;
  // Queued on the local player, or sent through the lock step in a network game.
  if (!GameControl::IssueDesignCommand(design)) return false;
  // "unit constructor: design TankN with DesignCannonN, DesignKitN; options 19=1".
  auto name = [](ParamID id) {
    // Building a std::string from a null pointer is undefined, so a missing record or name is
    // written as "?".
    const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
    return std::string(r && r->GetName() ? r->GetName() : "?");
  };
  std::string text = "unit constructor: design " + name(design.m_Chassis);
  // The joint is " with " before the first part and ", " from then on, so a design without parts
  // gets neither. The options below use the same scheme.
  const char* joint = " with ";
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
    for (int32_t k = 0; k < 2; ++k)
      if (design.m_Slots[s][k]) {
        text += joint + name(design.m_Slots[s][k]);
        joint = ", ";
      }
  joint = "; options ";
  for (const auto& [command, value] : design.m_arrCommands) {
    text += joint + std::to_string(command) + "=" + std::to_string(value);
    joint = ", ";
  }
  LogWarning("%s", text.c_str());
  return true;
}

CUnitConstructorDialog* CreateUnitConstructorDialog() {
  return static_cast<CUnitConstructorDialog*>(
      OpenDialog(new CUnitConstructorDialog, kUnitConstructorTemplate, 0, 1, 0, nullptr));
}

CUnitConstructorDialog::~CUnitConstructorDialog() { CloseTooltips(); }

// Labels are closed before their references are dropped, since dropping a reference does not by
// itself call CloseElement. A second call finds both containers empty and does nothing, so
// OnClosed and the destructor can both call it.
void CUnitConstructorDialog::CloseTooltips() {
  for (auto& t : m_tooltips)
    if (t && t->IsOpen()) t->CloseElement();
  m_tooltips.clear();
  for (auto& pair : m_buttonTooltips)
    if (pair.second && pair.second->IsOpen()) pair.second->CloseElement();
  m_buttonTooltips.clear();
}

CPlayer* CUnitConstructorDialog::Local() const { return CGame::GetLocalPlayer(); }

// The label already held for this button is closed before it is replaced. Passing an empty
// reference therefore just removes the tooltip, which DrawList and ShowDesigns use before they
// draw a button anew.
void CUnitConstructorDialog::SetButtonTooltip(int32_t id, const UiRef<CTextLabel>& label) {
  UiRef<CTextLabel>& slot = m_buttonTooltips[id];
  if (slot && slot->IsOpen()) slot->CloseElement();
  slot = label;
}

CWString CUnitConstructorDialog::ButtonTooltipText(int32_t id) const {
  const auto at = m_buttonTooltips.find(id);
  return at != m_buttonTooltips.end() && at->second ? at->second->GetText() : CWString();
}

int32_t CUnitConstructorDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Close can give up other references to the dialog while a message is still being handled. This
  // one keeps the object alive until the method returns.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: OnClosed(); break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == UC_NEW) NewDesign();
      else if (id == UC_ADD) AddDesign();
      else if (id == UC_DELETE) DeleteDesign();
      else if (id == UC_CLOSE) Close();
      else if (id == UC_TILES_NEXT) {
        // The tiles move in steps of two designs. With 12 tiles and 13 designs, top 0 may go to 2,
        // and from 2 no further step is allowed.
        if (m_designTop < int32_t(m_designs.size()) - kDesignTiles) ShowDesigns(m_designTop + 2);
      }
      else if (id == UC_TILES_PREV) ShowDesigns(std::max(0, m_designTop - 2));
      else if (id >= UC_OPTION_FIRST && id < UC_OPTION_FIRST + m_optionCount) m_pendingOption = id - UC_OPTION_FIRST;
      else if (id >= UC_TILE_FIRST && id < UC_TILE_FIRST + kDesignTiles) PickDesign(m_designTop + id - UC_TILE_FIRST);
      else if (id >= UC_EQUIPMENT_SLOT_FIRST && id < UC_EQUIPMENT_SLOT_FIRST + 2) {
        // Choosing an equipment slot changes what list 7 offers, so its old scroll position is
        // dropped and it is drawn from the top.
        m_lists.FillEquipmentList(id - UC_EQUIPMENT_SLOT_FIRST, m_design);
        m_tops[7] = 0;
        DrawList(7);
        DrawEquipmentSlotButtons();
      } else {
        bool handled = false;
        // An item button is turned into an index in the whole list by adding the list's top: with
        // top 3, the second button means item 4.
        for (int32_t w = 0; w < 8 && !handled; ++w) {
          if (id == kDesignerScrollIds[w].previous) Scroll(w, -1), handled = true;
          else if (id == kDesignerScrollIds[w].next) Scroll(w, 1), handled = true;
          else if (id >= kFirstIds[w] && id < kFirstIds[w] + kVisible[w])
            ChooseItem(w, m_tops[w] + id - kFirstIds[w]), handled = true;
        }
        // An id that belongs to no list leaves the switch and goes on to the base class.
        if (!handled) break;
      }
      return 1;
    }
    case WMSG_KEYDOWN:
      switch (HandleResearchDialogKey(uint32_t(lParam))) {
        case eShortcutResearchTree:
          if (CanOpenResearchTree()) {
            Close();
            s.openResearchTree();
          }
          return 1;
        case eShortcutBuildingUpgrades: return 1;  // not opened from a running game
        case eShortcutConstructor: Close(); return 1;
        default: break;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_TIMER:
      if (m_pendingOption >= 0) {
        // The command handler only records the option; the step happens here, because it removes
        // and recreates the very button that sent the command. The index is cleared first, so one
        // press gives one step.
        const int32_t i = m_pendingOption;
        m_pendingOption = -1;
        if (m_script.Instance() &&
            StepScriptOption(i, m_script.Instance()->Module(), m_optionDefaults, &m_optionValues, &m_design)) {
          // StepScriptOption has already updated both m_optionValues and m_design. The button is
          // built again because its picture and tooltip are fixed when it is made.
          RemoveControl(this, UC_OPTION_FIRST + i);
          MakeScriptOptionButton(i);
        }
      }
      Synchronise();
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// The order matters: controls are replaced before their rectangles are read for labels and scroll
// buttons, and the chassis, candidate and design copies are filled before ShowDesigns and
// NewDesign draw from them.
void CUnitConstructorDialog::OnOpen() {
  m_pause.Opened();
  ReplaceWithAnimButtons(this, UC_TILE_FIRST, kDesignTiles, 0);
  for (int32_t w = 0; w < 8; ++w) ReplaceWithAnimButtons(this, kFirstIds[w], kVisible[w], 0);
  ReplaceWithAnimButtons(this, UC_EQUIPMENT_SLOT_FIRST, 2, 0);
  ReplaceWithAnimButtons(this, UC_PREVIEW, 1, 0x8014000);
  // Tile labels 2400..2411 from the model label, at the same offset from
  // each tile as the model from the first.
  if (CInterfaceControl* model = GetControl(UC_TILE_LABEL_FIRST)) {
    // Rectangle and style are read before the model is destroyed. It has to go before the loop,
    // because the first new label takes over its id.
    const RECT m = model->GetRect();
    const CFrameStyle* style = model->GetFrameStyle();
    CInterfaceControl* first = GetControl(UC_TILE_FIRST);
    const RECT f = first ? first->GetRect() : RECT{0, 0, 0, 0};
    model->Destroy();
    for (int32_t i = 0; i < kDesignTiles; ++i) {
      CInterfaceControl* tile = GetControl(UC_TILE_FIRST + i);
      if (!tile) continue;
      const RECT t = tile->GetRect();
      // The model's offset from the first tile is carried over to each tile. With the model's left
      // at 12, the first tile's at 10 and this tile's at 110, the label starts at 112.
      const RECT r{m.left + t.left - f.left, m.top + t.top - f.top, m.right + t.left - f.left, m.bottom + t.top - f.top};
      MakeControl<CStaticControl>([&](CStaticControl* c) {
        return c->Create(StaticStateFromStyle(0x90800000 | 0x1) | CSTATE_STATIC_NOWRAP, r, style, this,
                         UC_TILE_LABEL_FIRST + i, PLACE_POPUP);
      });
    }
  }
  for (int32_t id : {UC_TILES_NEXT, UC_TILES_PREV})
    if (CInterfaceControl* c = GetControl(id)) c->Show(0);
  // A scroll pair under the first button of every list.
  for (int32_t w = 0; w < 8; ++w) {
    CInterfaceControl* first = GetControl(kFirstIds[w]);
    if (!first) continue;
    const RECT r = first->GetRect();
    ScrollButtonPairArgs a;
    a.dialog = this;
    a.idA = kDesignerScrollIds[w].previous;
    a.idB = kDesignerScrollIds[w].next;
    a.x = r.left;
    a.y = r.bottom;
    a.length = r.right - r.left;
    a.minimumUnits = 1;
    CreateScrollButtonPair(a);
  }
  // The option places keep their rectangles for the option buttons.
  for (int32_t i = 0; i < kMaxScriptOptionButtons; ++i) {
    // MakeScriptOptionButton places its buttons by these rectangles, so they must be saved before
    // the template's controls are removed.
    if (CInterfaceControl* c = GetControl(UC_OPTION_FIRST + i)) m_optionRects[i] = c->GetRect();
    RemoveControl(this, UC_OPTION_FIRST + i);
  }
  const IngameServices& s = GetIngameServices();
  if (!s.toolTipsDisabled()) {
    const char* keys[3] = {"translateConstructorDialogButtonNew", "translateConstructorDialogButtonAdd",
                           "translateConstructorDialogButtonDelete"};
    for (int32_t i = 0; i < 3; ++i) {
      // Relies on the New, Add and Delete buttons having consecutive ids in the order of the keys
      // above.
      CInterfaceControl* b = GetControl(UC_NEW + i);
      if (!b || !HasTranslation(keys[i])) continue;
      auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (label->Create(TranslatedOrEmpty(keys[i]), b, nullptr, 0x800000)) m_tooltips.push_back(label);
    }
  }
  m_pausedShown = CGame::IsPaused();
  if (CInterfaceControl* c = GetControl(UC_PAUSED_LABEL)) c->Show(m_pausedShown);
  CPlayer* local = Local();
  CGamePlayer* g = local ? local->GetGamePlayer() : nullptr;
  FillChassisList(g, &m_chassis);
  FillCandidateParts(g, &m_candidates);
  m_designs = g ? g->m_arrTemplates : std::vector<CObjectTemplate>();
  // The copies were taken at this tick, so Synchronise need not compare them until the tick
  // changes.
  m_lastSyncTick = CGame::m_nTick;
  ShowDesigns(0);
  NewDesign();
}

// The script is unloaded here rather than left to the destructor, so its entry 4 runs when the
// window closes even if references keep the object alive longer.
void CUnitConstructorDialog::OnClosed() {
  m_pause.Closed();
  CloseTooltips();
  RemoveScriptOptionButtons();
  m_script.Unload();
}

// Gathers what the shared list methods need to know about list w. The top and items members point
// into the dialog, while current is a copy of the id chosen at this moment, so a view must be
// fetched again after m_design changes.
CUnitConstructorDialog::ListView CUnitConstructorDialog::View(int32_t w) {
  ListView v{};
  v.firstId = kFirstIds[w];
  v.visible = kVisible[w];
  v.top = &m_tops[w];
  v.previousId = kDesignerScrollIds[w].previous;
  v.nextId = kDesignerScrollIds[w].next;
  v.enabled = true;
  if (w == 0) {
    v.items = &m_chassis;
    v.enabled = m_chassisEnabled != 0;
    v.current = m_design.m_Chassis;
  } else if (w <= 4) {
    const int32_t row = w - 1;
    v.items = &m_lists.partLists[row];
    // A negative slot means that this row is not tied to a slot of the chassis; current is then 0
    // and the design's slots are not indexed.
    const int32_t slot = m_lists.listSlot[row];
    v.current = slot >= 0 ? m_design.m_Slots[slot][m_lists.listIsUpgrade[row] ? 1 : 0] : 0;
  } else if (w == 5) {
    v.items = &m_lists.slot4List;
    v.current = m_design.m_Slots[4][0];
  } else if (w == 6) {
    v.items = &m_lists.slot5List;
    v.current = m_design.m_Slots[5][0];
  } else {
    v.items = &m_lists.equipmentList;
    // The selection is a position in equipmentSlots, not a slot number, and is checked against
    // that list before the slot is looked up.
    const int32_t sel = m_lists.selectedEquipmentSlot;
    v.current = sel >= 0 && sel < int32_t(m_lists.equipmentSlots.size())
                    ? m_design.m_Slots[m_lists.equipmentSlots[size_t(sel)]][0]
                    : 0;
  }
  return v;
}

void CUnitConstructorDialog::DrawList(int32_t w) {
  ListView v = View(w);
  // A refilled list can be shorter than its old scroll position. With 7 items and 5 buttons the
  // top is held to 0..2, with 3 items to 0.
  const int32_t count = int32_t(v.items->size());
  *v.top = std::clamp(*v.top, 0, std::max(0, count - v.visible));
  const bool tooltips = !GetIngameServices().toolTipsDisabled();
  for (int32_t j = 0; j < v.visible; ++j) {
    auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(v.firstId + j));
    if (!b) continue;
    const int32_t i = *v.top + j;
    // Removed before the end-of-list test, so a button left without an item does not keep the
    // tooltip of an earlier one.
    SetButtonTooltip(v.firstId + j, UiRef<CTextLabel>());
    if (i >= count) {
      b->ClearFrames();
      b->SetText(CWString());
      b->SetState(CSTATE_CHECKED, 0);
      b->SetState(CSTATE_HIGHLIGHTED, 0);
      b->Enable(0);
      continue;
    }
    const DesignerItem& item = (*v.items)[size_t(i)];
    CIconItemArray icon;
    SetButtonIcon(b, icon, BuildObjectIcon(item.id, icon, false, true), 0, LocalTeamNumber());
    const CWString name = GetTypeName(item.id);
    b->SetText(CWString());  // the picture alone: the name is in the tooltip
    b->SetState(CSTATE_CHECKED, item.id == v.current);
    // The highlight marks an item that is not available; a chosen item shows the check instead,
    // even if it is unavailable.
    b->SetState(CSTATE_HIGHLIGHTED, item.notAvailable && item.id != v.current);
    // A disabled button can still be used for ordering research, since OnRButtonUp tests the
    // rectangles itself and ignores the enabled state.
    b->Enable(!item.notAvailable && v.enabled);
    if (tooltips) {
      CWString title = name, research;
      // An unavailable item lists the research it lacks, an available one the research for its
      // next upgrade. The line break is added only when there is such text.
      if (item.notAvailable) AppendRequiredResearchText(item.id, research, true, 0);
      else AppendNextUpgradeResearchText(item.id, research, true, 0);
      if (!research.IsEmpty()) {
        title += u"\n";
        title += research;
      }
      auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (label->Create(title, b, nullptr, 0x800000)) SetButtonTooltip(v.firstId + j, label);
    }
  }
  const bool scrolls = count > v.visible;
  if (CInterfaceControl* p = GetControl(v.previousId)) {
    p->Show(scrolls);
    p->Enable(scrolls && *v.top > 0);
  }
  if (CInterfaceControl* n = GetControl(v.nextId)) {
    n->Show(scrolls);
    n->Enable(scrolls && *v.top < count - v.visible);
  }
}

// Refreshes only the check and highlight and leaves pictures, texts and tooltips alone. It suits a
// changed choice; when the items or the top have changed, DrawList is needed.
void CUnitConstructorDialog::MarkChoice(int32_t w) {
  ListView v = View(w);
  for (int32_t j = 0; j < v.visible && *v.top + j < int32_t(v.items->size()); ++j) {
    CInterfaceControl* b = GetControl(v.firstId + j);
    if (!b) continue;
    const DesignerItem& item = (*v.items)[size_t(*v.top + j)];
    b->SetState(CSTATE_CHECKED, item.id == v.current);
    b->SetState(CSTATE_HIGHLIGHTED, item.notAvailable && item.id != v.current);
  }
}

// The chassis list is left out and is drawn by the callers that need it. Without fromTop each list
// keeps its scroll position, as far as DrawList's clamping allows.
void CUnitConstructorDialog::DrawAllLists(bool fromTop) {
  for (int32_t w = 1; w < 8; ++w) {
    if (fromTop) m_tops[w] = 0;
    DrawList(w);
  }
}

void CUnitConstructorDialog::RebuildPartLists() {
  // The lists are derived from the design's chassis and the candidates, so they must be built
  // before they are drawn.
  m_lists.Build(m_design, m_candidates);
  DrawAllLists(true);
  UpdatePreview();
}

// A step beyond either end returns without drawing. For 7 items on 5 buttons, a step down works
// from tops 0 and 1 but not from 2.
void CUnitConstructorDialog::Scroll(int32_t w, int32_t step) {
  ListView v = View(w);
  const int32_t count = int32_t(v.items->size());
  if (step > 0 && *v.top < count - v.visible) ++*v.top;
  else if (step < 0 && *v.top > 0) --*v.top;
  else return;
  DrawList(w);
}

// The index counts from the start of the whole list, not from the first visible button. A chassis
// choice returns early, because PickChassis replaces the design and redraws on its own.
void CUnitConstructorDialog::ChooseItem(int32_t w, int32_t index) {
  bool changed = false;
  if (w == 0) {
    PickChassis(index);
    return;
  }
  if (w <= 4) {
    changed = m_lists.ChooseListItem(w - 1, index, &m_design, m_candidates);
    // A refilled or emptied upgrade list is drawn again.
    if (changed && w < 4) DrawList(w + 1);
  } else if (w == 5) {
    changed = m_lists.ChooseSlotPart(4, m_lists.slot4List, index, &m_design);
  } else if (w == 6) {
    changed = m_lists.ChooseSlotPart(5, m_lists.slot5List, index, &m_design);
  } else {
    // The choice can move the selection to another equipment slot. Then the list is drawn again
    // from the top; otherwise the marks set below are enough.
    const int32_t before = m_lists.selectedEquipmentSlot;
    changed = m_lists.ChooseEquipment(index, &m_design);
    if (changed && m_lists.selectedEquipmentSlot != before) {
      m_tops[7] = 0;
      DrawList(7);
    }
  }
  if (!changed) return;
  MarkChoice(w);
  UpdatePreview();
}

// Starts the design over, so parts and options picked for the previous chassis are dropped.
// Nothing happens while m_chassisEnabled is 0, that is, while a stored design is being edited.
void CUnitConstructorDialog::PickChassis(int32_t index) {
  if (!m_chassisEnabled || index < 0 || index >= int32_t(m_chassis.size()) || m_chassis[size_t(index)].notAvailable)
    return;
  m_design.Reset();
  // The chassis is set before SetDefaultTemplateName is called, so the design handed to it already
  // has one.
  m_design.m_Chassis = m_chassis[size_t(index)].id;
  CPlayer* local = Local();
  if (CGamePlayer* g = local ? local->GetGamePlayer() : nullptr) g->SetDefaultTemplateName(m_design);
  if (CInterfaceControl* name = GetControl(UC_NAME)) name->SetText(m_design.m_strName);
  MarkChoice(0);
  RebuildPartLists();
}

// The chassis is unlocked before list 0 is drawn, because DrawList enables its buttons by that
// flag. The stored designs and the tile position stay as they are; only the tile checks are
// cleared.
void CUnitConstructorDialog::NewDesign() {
  m_design.Reset();
  m_lists.Clear();
  m_chassisEnabled = 1;
  DrawList(0);
  DrawAllLists(true);
  UpdatePreview();
  for (int32_t i = 0; i < kDesignTiles; ++i)
    if (CInterfaceControl* t = GetControl(UC_TILE_FIRST + i)) t->SetState(CSTATE_CHECKED, 0);
  if (CInterfaceControl* name = GetControl(UC_NAME)) name->SetText(CWString());
}

// Works on a copy, so edits do not reach m_designs. The design is set first because the lists, the
// preview and the tile checks drawn afterwards are all compared with it. The chassis stays locked
// until NewDesign.
void CUnitConstructorDialog::PickDesign(int32_t index) {
  if (index < 0 || index >= int32_t(m_designs.size())) return;
  m_design = m_designs[size_t(index)];
  m_chassisEnabled = 0;
  DrawList(0);
  m_lists.Build(m_design, m_candidates);
  DrawAllLists(true);
  UpdatePreview();
  ShowDesigns(m_designTop);
  if (CInterfaceControl* name = GetControl(UC_NAME)) name->SetText(m_design.m_strName);
}

void CUnitConstructorDialog::AddDesign() {
  if (!IsDesignComplete(m_design)) return;
  // The name is read from the edit field into a copy, and an empty one is replaced by the player's
  // default. The final name then goes back into m_design, so the edited design matches the one
  // sent.
  CObjectTemplate design = m_design;
  if (CInterfaceControl* name = GetControl(UC_NAME)) design.m_strName = name->GetCaption();
  if (design.m_strName.IsEmpty()) {
    CPlayer* local = Local();
    if (CGamePlayer* g = local ? local->GetGamePlayer() : nullptr) g->SetDefaultTemplateName(design);
  }
  m_design.m_strName = design.m_strName;
  AddDesignToGame(design);
}

void CUnitConstructorDialog::DeleteDesign() {
  // A negative id marks a design that is not stored, so there is nothing to retire. The tile stays
  // until Synchronise sees the player's list without the design.
  if (m_design.m_nId < 0) return;
  auto* order = new CCommand(eCommandPlayerRetireDesign);
  if (!order) return;
  order->m_nParam = m_design.m_nId;
  // The order concerns the player rather than units, hence the empty unit list. The reference that
  // came from new is released once the order has been issued.
  const std::vector<CActive*> none;
  GameControl::IssueCommand(order, nullptr, &none, 0);
  order->Release();
}

void CUnitConstructorDialog::ShowDesigns(int32_t top) {
  // Only the lower bound is enforced here; callers keep the top from running past the end. Tiles
  // beyond the last design are blanked and disabled.
  m_designTop = std::max(0, top);
  const int32_t count = int32_t(m_designs.size());
  const bool tooltips = !GetIngameServices().toolTipsDisabled();
  for (int32_t i = 0; i < kDesignTiles; ++i) {
    auto* tile = dynamic_cast<CAnimButtonControl*>(GetControl(UC_TILE_FIRST + i));
    CInterfaceControl* label = GetControl(UC_TILE_LABEL_FIRST + i);
    const int32_t d = m_designTop + i;
    if (!tile) continue;
    SetButtonTooltip(UC_TILE_FIRST + i, UiRef<CTextLabel>());
    if (d >= count) {
      tile->ClearFrames();
      tile->SetText(CWString());
      tile->SetState(CSTATE_CHECKED, 0);
      tile->Enable(0);
      if (label) label->SetText(CWString());
      continue;
    }
    const CObjectTemplate& design = m_designs[size_t(d)];
    CIconItemArray icon;
    SetButtonIcon(tile, icon, BuildDesignIcon(design, icon, true), 0, LocalTeamNumber());
    tile->SetText(CWString());  // the picture alone: the name is in the tooltip
    tile->Enable(1);
    // Unstored designs have negative ids, so without the first test two of them could count as the
    // same design.
    tile->SetState(CSTATE_CHECKED, m_design.m_nId >= 0 && design.m_nId == m_design.m_nId);
    if (tooltips) {
      // The name, then its costs and build time with the player's factors.
      CWString text = design.m_strName;
      AppendDesignInfoText(design, text, DESCRIBE_DIALOG_UNIT_DESIGN, u"\n");
      auto tip = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (tip->Create(text, tile, nullptr, 0x800000)) SetButtonTooltip(UC_TILE_FIRST + i, tip);
    }
    if (label) {
      // Whether the design can attack ground and air targets.
      bool ground = false, air = false;
      for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
        for (int32_t k = 0; k < 2; ++k) {
          const ParamID part = design.m_Slots[s][k];
          if (!part || !IsClassOf(uint32_t(GetParamInt(part, RV_CLASS_ID)), CLASS_CANNON)) continue;
          const int32_t ammo = GetParamInt(ParamID(GetParamInt(part, RV_CANNON_MISSILE)), RV_MISSILE_KIND);
          if (ammo == WEAPON_DECOY || ammo == WEAPON_INTERCEPT) continue;
          ground = ground || (GetParamInt(part, RV_CANNON_TARGETS) & WEAPON_HITS_GROUND);
          air = air || (GetParamInt(part, RV_CANNON_TARGETS) & WEAPON_HITS_AIR);
        }
      const char* key = ground && air ? "translateCannonAttackTypeGroundAir"
                        : ground      ? "translateCannonAttackTypeGround"
                        : air         ? "translateCannonAttackTypeAir"
                                      : nullptr;
      label->SetText(key ? TranslatedOrEmpty(key) : CWString());
    }
  }
  const bool many = count > kDesignTiles;
  if (CInterfaceControl* prev = GetControl(UC_TILES_PREV)) {
    prev->Show(many);
    prev->Enable(many && m_designTop > 0);
  }
  if (CInterfaceControl* next = GetControl(UC_TILES_NEXT)) {
    next->Show(many);
    next->Enable(many && m_designTop < count - kDesignTiles);
  }
}

// Also refreshes the equipment slot buttons and the script options, so code that changes the
// chassis or parts in m_design must end up here.
void CUnitConstructorDialog::UpdatePreview() {
  if (auto* preview = dynamic_cast<CAnimButtonControl*>(GetControl(UC_PREVIEW))) {
    if (m_design.m_Chassis) {
      CIconItemArray icon;
      const CParamRecord* view = BuildDesignIcon(m_design, icon, true);
      if (icon.GetSize() > 0) SetButtonIcon(preview, icon, view, 0, LocalTeamNumber());
      // A design without a picture is listed by name.
      CWString text = GetTypeName(m_design.m_Chassis);
      for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
        for (int32_t k = 0; k < 2; ++k)
          if (m_design.m_Slots[s][k]) {
            text += u"\n";
            text += GetTypeName(m_design.m_Slots[s][k]);
          }
      preview->SetText(icon.GetSize() > 0 ? CWString() : text);
    } else {
      preview->ClearFrames();
      preview->SetText(CWString());
    }
  }
  DrawEquipmentSlotButtons();
  UpdateScriptOptions();
}

// m_optionCount must still hold the number of existing buttons when this runs. A recorded press is
// cancelled too, as its index could mean a different option in the next list.
void CUnitConstructorDialog::RemoveScriptOptionButtons() {
  for (int32_t i = 0; i < kMaxScriptOptionButtons; ++i) {
    if (m_optionTooltips[i] && m_optionTooltips[i]->IsOpen()) m_optionTooltips[i]->CloseElement();
    m_optionTooltips[i] = UiRef<CTextLabel>();
  }
  for (int32_t i = 0; i < m_optionCount; ++i) RemoveControl(this, UC_OPTION_FIRST + i);
  m_optionCount = 0;
  m_pendingOption = -1;
}

void CUnitConstructorDialog::UpdateScriptOptions() {
  const char* file =
      m_design.m_Chassis ? GetUnitScriptFile(uint32_t(GetParamInt(m_design.m_Chassis, RV_CLASS_ID)), nullptr) : nullptr;
  // With the same script file, the options are computed again and compared with those shown. If
  // commands and values agree, the running script and its buttons are kept, which avoids a reload
  // at each part choice.
  if (file && m_script.Instance() && m_script.File() == file) {
    std::vector<ScriptOption> defaults, values;
    BuildScriptOptions(m_script.Instance(), m_design, &defaults, &values);
    const bool same = values.size() == m_optionValues.size() &&
                      std::equal(values.begin(), values.end(), m_optionValues.begin(), [](const auto& a, const auto& b) {
                        return a.command == b.command && a.value == b.value;
                      });
    if (same) return;
  }
  // Buttons go before the script and the lists they were made from. Without a chassis file is
  // null, and the dialog is left with no script and no option buttons.
  RemoveScriptOptionButtons();
  m_script.Unload();
  m_optionDefaults.clear();
  m_optionValues.clear();
  if (!file || !m_script.Load(file)) return;
  BuildScriptOptions(m_script.Instance(), m_design, &m_optionDefaults, &m_optionValues);
  // Options beyond the available button places stay in m_optionValues but get no button.
  m_optionCount = std::min<int32_t>(int32_t(m_optionValues.size()), kMaxScriptOptionButtons);
  for (int32_t i = 0; i < m_optionCount; ++i) MakeScriptOptionButton(i);
}

// Needs a loaded script and an i below m_optionCount. The old button with this id must have been
// removed; an old tooltip is closed here.
void CUnitConstructorDialog::MakeScriptOptionButton(int32_t i) {
  const ScriptOption& option = m_optionValues[size_t(i)];
  CScriptModule* module = m_script.Instance()->Module();
  const int32_t picture = ScriptChoicePicture(module, option.command, option.value, GetFrameStyleCount());
  auto* button = MakeControl<CButtonControl>([&](CButtonControl* c) {
    return c->CreateSimple(CWString(), 0x90000000, m_optionRects[i], this, UC_OPTION_FIRST + i,
                           ::GetFrameStyle(picture));
  });
  if (m_optionTooltips[i] && m_optionTooltips[i]->IsOpen()) m_optionTooltips[i]->CloseElement();
  m_optionTooltips[i] = UiRef<CTextLabel>();
  if (!button || GetIngameServices().toolTipsDisabled()) return;
  CWString text;
  ScriptGetChoiceTextAt(module, option.command, option.value, text);
  GetShortcutKeyText(option.command, text, 0, 1);
  auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
  if (label->Create(text, button, nullptr, 0x800000)) m_optionTooltips[i] = label;
}

void CUnitConstructorDialog::DrawEquipmentSlotButtons() {
  int32_t button = 0;
  const ParamID c = m_design.m_Chassis;
  // Without a chassis the loop does not run and both buttons are blanked below. The count advances
  // even if a control is missing, so button n always stands for position n in equipmentSlots.
  for (int32_t pos = 0; pos < int32_t(m_lists.equipmentSlots.size()) && button < 2 && c; ++pos) {
    const int32_t slot = m_lists.equipmentSlots[size_t(pos)];
    auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(UC_EQUIPMENT_SLOT_FIRST + button));
    ++button;
    if (!b) continue;
    b->Enable(1);
    b->SetState(CSTATE_CHECKED, pos == m_lists.selectedEquipmentSlot);
    const ParamID part = m_design.m_Slots[slot][0];
    CIconItemArray icon;
    SetButtonIcon(b, icon, part ? BuildObjectIcon(part, icon, false, true) : nullptr, 0, LocalTeamNumber());
    b->SetText(CWString());
  }
  for (; button < 2; ++button)
    if (auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(UC_EQUIPMENT_SLOT_FIRST + button))) {
      b->ClearFrames();
      b->SetText(CWString());
      b->SetState(CSTATE_CHECKED, 0);
      b->Enable(0);
    }
}

// Redraws from the lists already held and keeps the scroll positions. Fetching new availability
// from the player is left to Synchronise.
void CUnitConstructorDialog::RefreshAll() {
  UpdatePreview();
  ShowDesigns(m_designTop);
  DrawList(0);
  DrawAllLists(false);
}

void CUnitConstructorDialog::Synchronise() {
  // Handled before the tick test, so the label follows a pause even when the tick does not move.
  const int32_t paused = CGame::IsPaused();
  if (paused != m_pausedShown) {
    m_pausedShown = paused;
    if (CInterfaceControl* c = GetControl(UC_PAUSED_LABEL)) c->Show(paused);
  }
  // The comparison below walks through all lists and designs, so it runs at most once per game
  // tick, however often the timer fires.
  if (CGame::m_nTick == m_lastSyncTick) return;
  m_lastSyncTick = CGame::m_nTick;
  CPlayer* local = Local();
  CGamePlayer* g = local ? local->GetGamePlayer() : nullptr;
  if (!g) return;
  DesignerItemList chassis, candidates;
  FillChassisList(g, &chassis);
  FillCandidateParts(g, &candidates);
  const std::vector<CObjectTemplate>& stored = g->m_arrTemplates;
  // Items are unchanged, so only the stored designs can differ. The three cases below are told
  // apart by size alone: grown, shrunk, or the same number with changed content.
  if (chassis == m_chassis && candidates == m_candidates) {
    const size_t before = m_designs.size();
    bool same = stored.size() == before;
    for (size_t i = 0; same && i < before; ++i) same = stored[i].Identical(m_designs[i]);
    if (same) return;
    m_designs = stored;
    const int32_t count = int32_t(m_designs.size());
    if (m_designs.size() > before) {
      // Scrolls so that the newest design is visible while the top stays even. With 12 tiles, 13
      // or 14 designs give top 2, and 12 or fewer give 0.
      ShowDesigns(count - 1 < kDesignTiles ? 0 : (count + 1) / 2 * 2 - kDesignTiles);
      // If the new entry equals the unstored design being edited, it is picked, which gives
      // m_design its id and locks the chassis.
      if (m_design.m_nId < 0 && m_designs.back().Equals(m_design)) PickDesign(count - 1);
    } else if (m_designs.size() < before) {
      // The last useful top, rounded to whole pairs. With 12 tiles, going from 15 designs to 14
      // lowers the limit from 4 to 2, and a top of 4 moves back by one step.
      const int32_t limit = (count + 1) / 2 * 2 - kDesignTiles;
      if (count > kDesignTiles && m_designTop > limit) m_designTop = std::max(0, m_designTop - 2);
      if (count <= kDesignTiles) m_designTop = 0;
      ShowDesigns(m_designTop);
      NewDesign();
    } else {
      ShowDesigns(m_designTop);
      // A stored design was replaced in place. It is picked again if it equals the edited design
      // and has the same id, or if the edited one has no id yet.
      for (int32_t i = 0; i < count; ++i)
        if (m_designs[size_t(i)].Equals(m_design) && (m_design.m_nId < 0 || m_designs[size_t(i)].m_nId == m_design.m_nId)) {
          PickDesign(i);
          break;
        }
    }
    return;
  }
  // Research made chassis or parts available or unavailable.
  const CObjectTemplate copy = m_design;
  m_chassis = chassis;
  m_candidates = candidates;
  m_designs = stored;
  ShowDesigns(m_designTop);
  // A stored design is reloaded by its id, so unsaved part changes give way to the player's
  // version. An unstored one is carried over below.
  if (copy.m_nId >= 0)
    for (int32_t i = 0; i < int32_t(m_designs.size()); ++i)
      if (m_designs[size_t(i)].m_nId == copy.m_nId) {
        PickDesign(i);
        return;
      }
  // NewDesign unlocks the chassis and empties the design and the lists, so the copy can only be
  // put back after it.
  NewDesign();
  m_design = copy;
  // Ids that agree in their upper 16 bits count as the same chassis: 0x00030001 is replaced by
  // 0x00030002 if the list now holds that one. Without a match the copied id stays.
  for (const DesignerItem& c : m_chassis)
    if ((c.id & 0xFFFF0000u) == (copy.m_Chassis & 0xFFFF0000u)) m_design.m_Chassis = c.id;
  // Parts are moved to their newest version in the same way; a zero result leaves the part as it
  // was. The lists are built afterwards, so that the chosen ids are found in them.
  for (auto& pair : m_design.m_Slots)
    for (ParamID& part : pair)
      if (part)
        if (const ParamID newest = g->GetUpgradedIdOrZero(part)) part = newest;
  if (CInterfaceControl* name = GetControl(UC_NAME)) name->SetText(m_design.m_strName);
  DrawList(0);
  RebuildPartLists();
}

void CUnitConstructorDialog::RightClickItem(const DesignerItem& item) {
  if (!(GetInputModifiers() & IMOD_CONTROL)) return;
  // Ctrl: order the research the item still lacks, or its next variant's.
  CPlayer* local = Local();
  CGamePlayer* g = local ? local->GetGamePlayer() : nullptr;
  if (!g) return;
  std::vector<ResearchID> list;
  // At most the first entry of the list is ordered, and an empty list orders nothing.
  if (item.notAvailable) g->ListRequiredResearches(item.id, list);
  else g->ListNextVariant(item.id, list, nullptr);
  for (ResearchID r : list) {
    auto* order = new CCommand(eCommandPlayerStartResearch);
    if (!order) return;
    order->m_ResearchID = r;
    const std::vector<CActive*> none;
    GameControl::IssueCommand(order, nullptr, &none, 0);
    order->Release();
    break;  // the player's start order queues the missing prerequisites itself
  }
}

// Finds the item by its button's rectangle. With Ctrl the click orders research, without it the
// click takes an upgrade or a piece of equipment off the design. A click on another item is
// consumed without effect, while one on an empty place goes to the base class.
int32_t CUnitConstructorDialog::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  for (int32_t w = 0; w < 8; ++w) {
    ListView v = View(w);
    for (int32_t j = 0; j < v.visible && *v.top + j < int32_t(v.items->size()); ++j) {
      CInterfaceControl* b = GetControl(v.firstId + j);
      if (!b || !InRect(b->GetRect(), x, y)) continue;
      const int32_t index = *v.top + j;
      const DesignerItem item = (*v.items)[size_t(index)];
      if (GetInputModifiers() & IMOD_CONTROL) {
        RightClickItem(item);
        return 1;
      }
      bool changed = false;
      if (w >= 1 && w <= 4) changed = m_lists.RemoveUpgrade(w - 1, index, &m_design);
      else if (w == 7) changed = m_lists.RemoveEquipment(index, &m_design);
      // Removing leaves the items in place, so the marks are enough for the list, but the preview
      // and options depend on the parts and must be refreshed.
      if (changed) {
        MarkChoice(w);
        UpdatePreview();
      }
      return 1;
    }
  }
  return CInterfaceWindow::OnRButtonUp(x, y, mods);
}

// Spans from the top left of the first tile to the bottom right of the last, including gaps
// between tiles. If either is missing, the empty rectangle makes InRect fail everywhere.
RECT CUnitConstructorDialog::TileArea() {
  CInterfaceControl* a = GetControl(UC_TILE_FIRST);
  CInterfaceControl* b = GetControl(UC_TILE_FIRST + kDesignTiles - 1);
  if (!a || !b) return RECT{0, 0, 0, 0};
  return RECT{a->GetRect().left, a->GetRect().top, b->GetRect().right, b->GetRect().bottom};
}

// Over the tiles the wheel is consumed even at the ends of the list, so it does not reach the base
// class there. A positive delta goes towards the first design.
int32_t CUnitConstructorDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  if (InRect(TileArea(), x, y)) {
    const int32_t count = int32_t(m_designs.size());
    if (delta > 0 && m_designTop > 0) ShowDesigns(std::max(0, m_designTop - 2));
    else if (delta <= 0 && m_designTop < count - kDesignTiles) ShowDesigns(m_designTop + 2);
    return 1;
  }
  return CInterfaceWindow::OnMouseWheel(x, y, delta, mods);
}

// Dragging with the right or middle button passes through two stages: armed, when the start point
// is remembered, and scrolling, once the pointer has moved far enough. A move without either
// button resets both.
int32_t CUnitConstructorDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  if (!(mods & (IMOD_RBUTTON | IMOD_MBUTTON))) {
    m_dragArmed = m_dragScrolling = m_dragSum = 0;
    return CInterfaceWindow::OnMouseMove(x, y, mods);
  }
  if (!m_dragArmed) {
    m_dragArmed = 1;
    m_dragX = x;
    m_dragY = y;
  }
  if (!m_dragScrolling) {
    const int32_t dx = std::abs(x - m_dragX), dy = std::abs(y - m_dragY);
    // The longer side plus half the shorter approximates the distance without a square root: dx 4
    // and dy 2 give 5. Shorter moves, or moves outside the tiles, still go to the base class.
    if (std::max(dx, dy) + std::min(dx, dy) / 2 < ScaleInterfaceX(5) || !InRect(TileArea(), x, y))
      return CInterfaceWindow::OnMouseMove(x, y, mods);
    m_dragScrolling = 1;
    m_dragX = x;
    m_dragY = y;
    m_dragSum = 0;
    return 1;
  }
  // Every 40 scaled pixels of vertical movement move the tiles two designs.
  m_dragSum += y - m_dragY;
  // Small moves add up: 15, 15 and 10 reach 40 and give one step. The sum then restarts at 0, so a
  // single move of 90 also gives one step. Dragging down goes to later designs.
  if (std::abs(m_dragSum) >= ScaleInterfaceY(40)) {
    const int32_t count = int32_t(m_designs.size());
    if (m_dragSum > 0 && m_designTop < count - kDesignTiles) ShowDesigns(m_designTop + 2);
    else if (m_dragSum < 0 && m_designTop > 0) ShowDesigns(std::max(0, m_designTop - 2));
    m_dragSum = 0;
  }
  // The pointer is put back to the start point after each move, so y - m_dragY is the movement
  // since the last message and a long drag does not run into the screen edge.
  SetMousePosition(m_dragX, m_dragY, GetWheelValue());
  return 1;
}

// Events with a zero first argument are ignored. The three types handled here concern research and
// agents, which can change the icons, tooltips and options on display.
void CUnitConstructorDialog::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first) return;
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_RESEARCH_STATE || type == PLAYER_EVENT_AGENTS) RefreshAll();
}
