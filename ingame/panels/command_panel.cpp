/*
 * Runs the in-game panel of order buttons, from choosing its size to issuing the pressed order.
 * GameControl holds the global button list; BuildCommandButtons filters it with facts about the
 * selection into the panel's own list plus a slot map, and CreateButtons makes the controls from
 * these two. Presses go back through the slot map to GameControl, so list and map must always be
 * rebuilt together. The panel also slides in and out, can stand as a pop-up near a game object,
 * and keeps tooltips, group labels and upgrade affordability current through window messages and
 * game events.
 */
#include "ingame/panels/command_panel.h"

#include <algorithm>

#include "engine/Misc/language.h"
#include "game/control/control_agents.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/ingame_services.h"
#include "ui/button.h"
#include "ui/frame_style.h"
#include "ui/game_controls.h"
#include "ui/interface_settings.h"
#include "ui/scheme.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace command_panel_cpp {

bool IsCloneOrTransform(int32_t type) { return type == eCommandCloneUnit || type == eCommandTransformUnit; }
bool IsUpgrade(int32_t type) {
  return (type >= eCommandUpgradeCannon && type <= eCommandCancelWeaponUpgrade) || type == eCommandUpgradeOption;
}

// Whether the local player's resources cover an upgrade button's cost; a
// race that keeps no resources can afford everything.
bool UpgradeAffordable(const CCommandButton& b) {
  CPlayer* local = CGame::GetLocalPlayer();
  const CGamePlayer* g = local ? local->m_pGamePlayer : nullptr;
  if (!local || !g || GetRaceValue(g->m_nRace, 4) == 0) return true;
  // Costs stay 0 when the button's key has no parameter record, so such an upgrade is held back
  // only by a negative resource amount.
  int32_t amounts[3] = {}, cost[3] = {};
  local->GetResourceAmounts(amounts, 1, 1, nullptr);
  // An upgrade's price: the three costs of its part record.
  if (ParamID(b.nKey2) && GetParamRecord(ParamID(b.nKey2)))
    for (int32_t k = 0; k < 3; ++k) cost[k] = GetParamInt(ParamID(b.nKey2), RV_PART_COST0 + k);
  for (int32_t k = 0; k < 3; ++k)
    if (amounts[k] < cost[k]) return false;
  return true;
}

CActive* AsActive(CRefObject* o) {
  // The cast copes with null and with objects of other kinds; the class ID then decides whether
  // the static cast to CActive is allowed.
  auto* s = dynamic_cast<CStoreable*>(o);
  return s && IsClassOf(s->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(s) : nullptr;
}

// Removes the entries for which drop answers true, keeping the order.
template <class F>
void RemoveIf(CCommandButtonList* list, F drop) {
  // This first pass only finds how much room to reserve. The predicate is therefore asked twice
  // per entry and should not change state when called. The kept entries are copied aside before
  // the list is resized.
  int32_t n = 0;
  for (int32_t i = 0; i < list->GetSize(); ++i)
    if (!drop((*list)[i])) ++n;
  std::vector<CCommandButton> out;
  out.reserve(size_t(n));
  for (int32_t i = 0; i < list->GetSize(); ++i)
    if (!drop((*list)[i])) out.push_back((*list)[i]);
  list->SetSize(int32_t(out.size()), -1, 1);
  for (size_t i = 0; i < out.size(); ++i) (*list)[int32_t(i)] = out[i];
}

int32_t CountType(const CCommandButtonList& list, int32_t type) {
  int32_t n = 0;
  for (int32_t i = 0; i < list.GetSize(); ++i) n += list[i].nType == type;
  return n;
}

// The slot of the first record of a type; -1 when none.
int32_t SlotOfType(const CCommandButtonList& list, int32_t type) {
  for (int32_t i = 0; i < list.GetSize(); ++i)
    if (list[i].nType == type) return ButtonSlot(list[i]);
  return -1;
}

// Null when no panel is open or the window is of another class; callers then work from a list they
// build themselves.
CCommandPanel* CurrentPanel() { return dynamic_cast<CCommandPanel*>(GetCommandPanel()); }

int32_t TooltipsOff() { return GetIngameServices().toolTipsDisabled(); }

// When set, this function replaces the reading of the live selection in
// CurrentCommandSelectionFacts; null brings the live reading back.
CommandSelectionFacts (*g_factsSource)() = nullptr;

}  // namespace command_panel_cpp

using namespace command_panel_cpp;

void SetCommandSelectionFactsSource(CommandSelectionFacts (*source)()) { g_factsSource = source; }

// --- the button rules ---

CommandSelectionFacts CurrentCommandSelectionFacts() {
  if (g_factsSource) return g_factsSource();
  CommandSelectionFacts f;
  CPlayer* local = CGame::GetLocalPlayer();
  f.hasLocalPlayer = local != nullptr;
  CGamePlayer* me = local ? local->GetGamePlayer() : nullptr;
  const int32_t race = me ? me->m_nRace : -1;
  if (me) f.largeRace = (GetRaceValue(race, RACE_VALUE_FLAGS) & RACE_FLAG_QUEEN) ? 1 : 0;
  const std::vector<CRefObject*>& selection = GameControl::State().Selection;
  ParamID first = 0;
  bool any = false;
  CActive* last0x100 = nullptr;
  CActive* last0x200 = nullptr;
  // Objects that are not active ones are skipped. The first active one gives the type the others
  // are compared with, so a single different type marks the selection as mixed.
  for (CRefObject* o : selection) {
    CActive* a = AsActive(o);
    if (!a) continue;
    if (any && a->m_nParamID != first) f.mixed = 1;
    if (!any) first = a->m_nParamID, any = true;
    if (!IsClassOf(a->GetClassID(), CLASS_UNIT)) continue;
    const uint32_t abilities = static_cast<CUnit*>(a)->GetAbilityFlags();
    // A unit with both abilities counts for camouflage only. A later unit replaces an earlier one,
    // so the race test after the loop looks at the last unit of each kind.
    if (abilities & ABILITY_CAMOUFLAGE) last0x100 = a;
    else if (abilities & ABILITY_ENTRENCH) last0x200 = a;
  }
  f.has0x100 = last0x100 && last0x100->GetRaceOfTemplate() == race;
  f.has0x200 = last0x200 && last0x200->GetRaceOfTemplate() == race;
  // The size counts everything selected, so one unit together with an object of another kind is
  // not a single unit.
  if (selection.size() == 1)
    if (CActive* a = AsActive(selection[0])) f.singleUnit = IsClassOf(a->GetClassID(), CLASS_UNIT);
  return f;
}

int32_t CommandSlotCountOfTemplate(int32_t templateId) {
  return templateId == COMMAND_TEMPLATE_20 ? 20 : templateId == COMMAND_TEMPLATE_15 ? 15 : 10;
}

// Finds the smallest template that holds the buttons with nState 0. A highest slot of 9 fits the
// 10-slot template, slot 12 needs the 15-slot one, and slot 15 settles on 20 at once because
// nothing larger exists. Clone and transform buttons ask for 15 slots whatever their own slot is.
int32_t ChooseCommandPanelTemplate(const CCommandButtonList& global, const CommandSelectionFacts& facts) {
  bool large = facts.largeRace != 0;
  for (int32_t i = 0; i < global.GetSize(); ++i) {
    const CCommandButton& b = global[i];
    if (b.nState) continue;
    if (IsCloneOrTransform(b.nType)) {
      // Clone and transform buttons of a mixed selection are never shown.
      if (!facts.mixed) large = true;
      continue;
    }
    const int32_t slot = ButtonSlot(b);
    if (slot >= 15) return COMMAND_TEMPLATE_20;
    if (slot >= 10) large = true;
  }
  return large ? COMMAND_TEMPLATE_15 : COMMAND_TEMPLATE_10;
}

int32_t ChooseCommandPanelTemplate() {
  return ChooseCommandPanelTemplate(GameControl::State().CommandButtons, CurrentCommandSelectionFacts());
}

void BuildCommandButtons(int32_t slotCount, const CCommandButtonList& global, const CommandSelectionFacts& facts,
                         CCommandButtonList* list, std::vector<int32_t>* slotMap) {
  // Without a local player the list and the map keep their old contents, so a caller's fresh ones
  // stay empty.
  if (!facts.hasLocalPlayer) return;
  // The output is emptied before the global list is read, so the two must be different lists.
  list->SetSize(0, -1, 1);
  for (int32_t i = 0; i < global.GetSize(); ++i)
    if (!global[i].nState) list->Add(global[i]);
  // Two different records of one of these orders cancel each other out.
  for (int32_t type : {28, 27})
    if (CountType(*list, type) >= 2) RemoveIf(list, [&](const CCommandButton& b) { return b.nType == type; });
  // Done before the look at the upper slots, so that a button that does not fit the template
  // cannot influence which group is kept there.
  RemoveIf(list, [&](const CCommandButton& b) { return ButtonSlot(b) >= slotCount; });
  bool clone = false, high = false;
  for (int32_t i = 0; i < list->GetSize(); ++i) {
    if (IsCloneOrTransform((*list)[i].nType)) clone = true;
    else if (ButtonSlot((*list)[i]) >= 10) high = true;
  }
  // Clone and transform buttons need a selection of one kind; then they
  // displace the other buttons from slot 10 on.
  if (clone || high) {
    // With a mixed selection the ordinary buttons from slot 10 on survive. With one kind of
    // object, a transform button in slot 10 also removes an ordinary button in slot 11, although
    // their slots differ.
    if (facts.mixed) clone = false;
    else if (clone) high = false;
  }
  RemoveIf(list, [&](const CCommandButton& b) {
    if (IsCloneOrTransform(b.nType)) return !clone;
    return ButtonSlot(b) >= 10 && !high;
  });
  // Types 22 and 23 may claim the same slot. If just one of the two abilities is present in the
  // player's race, the mode button of the other is removed; with both or neither, the precedence
  // below decides.
  const int32_t slot22 = SlotOfType(*list, 22);
  if (slot22 >= 0 && slot22 == SlotOfType(*list, 23)) {
    if (facts.has0x100 && !facts.has0x200)
      RemoveIf(list, [](const CCommandButton& b) { return b.nType == eCommandSetEntrenchmentMode; });
    else if (facts.has0x200 && !facts.has0x100) RemoveIf(list, [](const CCommandButton& b) { return b.nType == eCommandSetCamouflageMode; });
  }
  // For a single unit the attack mode button gives way when type 18 shares its slot with type 51
  // or 26. Larger selections leave the choice to the precedence.
  if (facts.singleUnit) {
    const int32_t slot18 = SlotOfType(*list, 18);
    if (slot18 >= 0 && (slot18 == SlotOfType(*list, 51) || slot18 == SlotOfType(*list, 26)))
      RemoveIf(list, [](const CCommandButton& b) { return b.nType == eCommandSetAttackMode; });
  }
  // Sorted by slot, then by rising precedence, so that rivals for one slot stand next to each
  // other. With equal precedence the stable sort keeps the list order, and the later record wins.
  // Slots 3, 3, 5 with precedences 1, 4, 1 end as the second and third record.
  std::vector<CCommandButton> sorted;
  for (int32_t i = 0; i < list->GetSize(); ++i) sorted.push_back((*list)[i]);
  std::stable_sort(sorted.begin(), sorted.end(), [](const CCommandButton& a, const CCommandButton& b) {
    if (ButtonSlot(a) != ButtonSlot(b)) return ButtonSlot(a) < ButtonSlot(b);
    return ButtonPrecedence(a) < ButtonPrecedence(b);
  });
  // Per slot the last record (the highest precedence) stays.
  for (size_t i = sorted.size(); i-- > 1;)
    if (ButtonSlot(sorted[i]) == ButtonSlot(sorted[i - 1])) sorted.erase(sorted.begin() + ptrdiff_t(i - 1));
  list->SetSize(int32_t(sorted.size()), -1, 1);
  for (size_t i = 0; i < sorted.size(); ++i) (*list)[int32_t(i)] = sorted[i];
  // The map has one entry per slot, holding an index into the list or -1 for an empty slot. It is
  // valid only for the list built in the same call.
  slotMap->assign(size_t(std::max(slotCount, 0)), -1);
  for (int32_t i = 0; i < list->GetSize(); ++i) {
    const int32_t slot = ButtonSlot((*list)[i]);
    if (slot < slotCount && (*slotMap)[size_t(slot)] < 0) (*slotMap)[size_t(slot)] = i;
  }
}

void BuildCommandButtons(int32_t slotCount, CCommandButtonList* list, std::vector<int32_t>* slotMap) {
  BuildCommandButtons(slotCount, GameControl::State().CommandButtons, CurrentCommandSelectionFacts(), list, slotMap);
}

// Returns 1 once the order has been handed on, and 0 for a slot outside the map, an empty slot or
// a button with nFlag set. The list is not read again after the order is issued.
int32_t PressCommandSlot(int32_t slot, const CCommandButtonList& list, const std::vector<int32_t>& slotMap) {
  if (slot < 0 || size_t(slot) >= slotMap.size()) return 0;
  const int32_t index = slotMap[size_t(slot)];
  if (index < 0 || index >= list.GetSize()) return 0;
  const CCommandButton& b = list[index];
  if (b.nFlag) return 0;
  // The order builder issues the order or starts choosing its target.
  GameControl::IssueButtonCommand(b.nType, b.nKey2, b.nKey3, nullptr);
  return 1;
}

int32_t IsOrderOnCommandPanel(int32_t orderType) {
  // This order is looked up in the unfiltered global list first, so it counts as present even when
  // it lost its slot or was filtered out.
  if (orderType == eCommandSetAutoSelectHeroWeaponMode && GameControl::State().CommandButtons.Find(eCommandSetAutoSelectHeroWeaponMode) >= 0) return 1;
  if (CCommandPanel* p = CurrentPanel()) {
    for (int32_t index : p->GetSlotMap())
      if (index >= 0 && p->GetButtons()[index].nType == orderType) return 1;
    return 0;
  }
  CCommandButtonList list;
  std::vector<int32_t> map;
  // With no panel open the buttons are laid out as for the largest template, so that no order is
  // missed for lack of slots.
  BuildCommandButtons(20, &list, &map);
  for (int32_t index : map)
    if (index >= 0 && list[index].nType == orderType) return 1;
  return 0;
}

// Here n counts transform buttons from 0 in slot order, not slots: with transform buttons in slots
// 10 and 12, n = 1 presses slot 12. An open panel's own layout is used so that the count matches
// what the player sees.
int32_t PressTransformButton(int32_t n) {
  if (!CGame::m_bGameRunning || !CGame::m_pActiveWorld || n < 0) return 0;
  CCommandButtonList own;
  std::vector<int32_t> ownMap;
  const CCommandButtonList* list = &own;
  const std::vector<int32_t>* map = &ownMap;
  if (CCommandPanel* p = CurrentPanel()) {
    list = &p->GetButtons();
    map = &p->GetSlotMap();
  } else {
    BuildCommandButtons(20, &own, &ownMap);
  }
  for (size_t slot = 0; slot < map->size(); ++slot) {
    const int32_t index = (*map)[slot];
    if (index < 0 || (*list)[index].nType != eCommandTransformUnit) continue;
    // The result is that of the press, so a disabled transform button gives 0 and the search does
    // not go on to the next one.
    if (n-- == 0) return PressCommandSlot(int32_t(slot), *list, *map);
  }
  return 0;
}

// --- the window ---

CCommandPanel* CreateCommandPanel(int32_t slideIn) {
  // Opening sends the panel through SetUp, which fills it. On failure the creation reference is
  // released here and the caller gets null.
  auto* panel = new CCommandPanel(ChooseCommandPanelTemplate());
  if (!panel->LoadTemplate(panel->GetTemplateId(), nullptr, 0, 0, nullptr) ||
      !panel->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    panel->Release();
    return nullptr;
  }
  if (slideIn) {
    const RECT r = panel->GetRect();
    // The slide starts one panel height below the final place and ends at the rectangle the
    // template gave.
    panel->SetPlacement(1, r.left, r.top + (r.bottom - r.top), r.left, r.top, 0);
  }
  return panel;  // the caller takes the creation reference
}

int32_t GetCommandPanelWidth() {
  if (CInterfaceWindow* p = GetCommandPanel()) return p->GetRect().right - p->GetRect().left;
  // With no panel open, a temporary one is loaded just to measure the 15-slot template and
  // released without being opened. The width is 0 if the template cannot be loaded.
  auto* panel = new CCommandPanel(COMMAND_TEMPLATE_15);
  int32_t width = 0;
  if (panel->LoadTemplate(COMMAND_TEMPLATE_15, nullptr, 0, 0, nullptr)) width = panel->GetRect().right - panel->GetRect().left;
  panel->Release();
  return width;
}

CCommandPanel::~CCommandPanel() {
  // Closing the window does this as well. Repeating it does no harm, since the first run leaves a
  // null pointer and an empty vector.
  ReleasePopUpObject();
  DestroyTooltips();
}

CTextLabel* CCommandPanel::GetTooltip(int32_t slot) const {
  return slot >= 0 && size_t(slot) < m_tooltips.size() ? m_tooltips[size_t(slot)].get() : nullptr;
}

void CCommandPanel::DestroyTooltips() {
  for (auto& t : m_tooltips)
    if (t && t->IsOpen()) t->CloseElement();
  m_tooltips.clear();
}

// Runs once the window is open. The template's slot controls serve only as placeholders: their
// rectangles are recorded, then they are destroyed and real buttons are made in their places. The
// recording has to come before CreateButtons, which destroys whatever holds a slot ID. A slot
// without a placeholder keeps an empty rectangle.
void CCommandPanel::SetUp() {
  m_homeRect = m_rect;
  m_tooltipWidth = GetInterfaceWidth() / 3;
  m_slotCount = CommandSlotCountOfTemplate(m_templateId);
  m_slotRects.assign(size_t(m_slotCount), RECT{0, 0, 0, 0});
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (CInterfaceControl* c = GetControl(COMMAND_SLOT_FIRST_ID + i)) {
      m_slotRects[size_t(i)] = c->GetRect();
      c->Destroy();
    }
  if (CInterfaceControl* hide = GetControl(COMMAND_HIDE_BUTTON); hide && !TooltipsOff()) {
    CWString text = TranslatedOrEmpty("translateToolTipHideCommands");
    if (!text.IsEmpty()) {
      GetShortcutKeyText(eShortcutShowCommands, text, 0, 1);
      m_hideTooltip = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (!m_hideTooltip->Create(text, hide, nullptr, 0x800000)) m_hideTooltip = UiRef<CTextLabel>();
    }
  }
  BuildCommandButtons(m_slotCount, &m_buttons, &m_slotMap);
  CreateButtons();
}

void CCommandPanel::Refresh(int32_t checkTemplate) {
  // A different template means a different slot count and layout, which this window cannot take
  // on. The work goes to ReopenCommandPanel, and nothing of this panel is touched afterwards.
  if (checkTemplate && ChooseCommandPanelTemplate() != m_templateId) {
    ReopenCommandPanel();
    return;
  }
  BuildCommandButtons(m_slotCount, &m_buttons, &m_slotMap);
  CreateButtons();
}

void CCommandPanel::CreateButtons() {
  // Starts from a clean state on each call: labels hidden, old buttons and tooltips gone. Slots
  // that lost their order therefore stay empty, and only those with a map entry get a new button.
  for (int32_t i = 0; i < m_slotCount; ++i) {
    if (CInterfaceControl* label = GetControl(COMMAND_LABEL_FIRST_ID + i)) label->Show(0);
    if (CInterfaceControl* old = GetControl(COMMAND_SLOT_FIRST_ID + i)) old->Destroy();
  }
  DestroyTooltips();
  m_tooltips.resize(size_t(m_slotCount));
  for (int32_t slot = 0; slot < m_slotCount && size_t(slot) < m_slotMap.size(); ++slot)
    if (m_slotMap[size_t(slot)] >= 0) CreateButton(m_slotMap[size_t(slot)], slot);
}

void CCommandPanel::CreateButton(int32_t index, int32_t slot) {
  const CCommandButton& b = m_buttons[index];
  // The picture is a frame style of the scheme; 3 stands in for a missing one.
  const int32_t picture = b.nMixed ? b.nExtra[0] : b.nIcon;
  const CFrameStyle* style = picture >= 0 && picture < GetFrameStyleCount() ? ::GetFrameStyle(picture) : nullptr;
  if (!style) style = ::GetFrameStyle(3);
  auto* button = MakeControl<CValueButton>([&](CValueButton* c) {
    return c->CreateSimple(CWString(), 0x90000000, m_slotRects[size_t(slot)], this, COMMAND_SLOT_FIRST_ID + slot, style);
  });
  if (!button) return;
  // A disabled button is never shown as pressed, even when its mode is on. UpdateAffordability
  // later repeats the same enabling rule for upgrades.
  if (b.nFlag || (IsUpgrade(b.nType) && !UpgradeAffordable(b))) button->Enable(0);
  else if (b.nValue || GameControl::IsCommandMarked(b.nType)) button->SetValue(1);
  if (b.nType == eCommandUpgradeOption) button->SetState(CSTATE_HIGHLIGHTED, 1);
  // The tooltip attaches to the button found by its ID, so this has to follow the button's
  // creation.
  SetTooltip(index, slot);
  if (CInterfaceControl* label = GetControl(COMMAND_LABEL_FIRST_ID + slot)) MoveChild(label, nullptr);
  UpdateGroupLabel(slot);
}

void CCommandPanel::SetTooltip(int32_t index, int32_t slot) {
  if (slot < 0 || size_t(slot) >= m_tooltips.size()) return;
  // The old tooltip is closed and dropped before the other checks, so with tooltips turned off or
  // the button gone the slot ends up without one rather than with a stale text.
  if (m_tooltips[size_t(slot)] && m_tooltips[size_t(slot)]->IsOpen()) m_tooltips[size_t(slot)]->CloseElement();
  m_tooltips[size_t(slot)] = UiRef<CTextLabel>();
  CInterfaceControl* button = GetControl(COMMAND_SLOT_FIRST_ID + slot);
  if (!button || TooltipsOff()) return;
  CWString title, body;
  GetTooltipTexts(index, &title, &body);
  if (!body.IsEmpty()) {
    title += u'\n';
    title += body;
  }
  auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
  // A label that could not be created is not stored, and the slot's entry stays null.
  if (label->Create(title, button, nullptr, 0x800000)) m_tooltips[size_t(slot)] = label;
}

void CCommandPanel::UpdateGroupLabel(int32_t slot) {
  CInterfaceControl* label = GetControl(COMMAND_LABEL_FIRST_ID + slot);
  if (!label || size_t(slot) >= m_slotMap.size()) return;
  const int32_t index = m_slotMap[size_t(slot)];
  int32_t group = -1;
  if (index >= 0 && IsCloneOrTransform(m_buttons[index].nType)) {
    const ParamID id = ParamID(m_buttons[index].nKey2);
    const uint32_t cls = id ? uint32_t(GetParamInt(id, RV_CLASS_ID)) : 0;
    // Infantry is tested first, so a class that is both infantry and unit uses the infantry key.
    // Other classes get no group and their label is hidden.
    const int32_t kind = IsClassOf(cls, CLASS_INFANTRY) ? GROUP_KEY_INFANTRY : IsClassOf(cls, CLASS_UNIT) ? GROUP_KEY_UNIT : -1;
    if (kind >= 0) group = GameControl::GetBuildGroup(kind, int32_t(id));
  }
  if (group < 0) {
    label->Show(0);
    return;
  }
  // Groups count from 0 internally and from 1 on screen: group 0 is shown as 1.
  label->SetText(FormatTranslated("translateCloneTransformGroupNumFormat", group + 1));
  label->Show(1);
}

void CCommandPanel::GetTooltipTexts(int32_t index, CWString* title, CWString* body) {
  const CCommandButton& b = m_buttons[index];
  *title = b.nMixed ? b.texts[1] : b.texts[0];
  if (!GetShortcutKeyText(b.nType, *title, 0, 1) && b.nType == eCommandTransformUnit) {
    // Transform buttons without their own key take keys 545.. by rank.
    int32_t rank = 0;
    // The rank is the number of transform buttons in lower slots, so the slot map must be up to
    // date. The third transform button has rank 2 and takes the third key; from the fifth on no
    // key is added. PressTransformButton counts in the same order.
    for (int32_t slot = 0; slot < int32_t(m_slotMap.size()); ++slot) {
      const int32_t i = m_slotMap[size_t(slot)];
      if (i == index) break;
      if (i >= 0 && m_buttons[i].nType == eCommandTransformUnit) ++rank;
    }
    if (rank < 4) GetShortcutKeyText(eShortcutTransformUnitShortcut1 + rank, *title, 0, 1);
  }
  *body = !b.nMixed ? b.texts[2] : CWString();
}

void CCommandPanel::PressSlot(int32_t slot) {
  // The order may change the selection and rebuild this panel: work on copies.
  const CCommandButtonList list = m_buttons;
  const std::vector<int32_t> map = m_slotMap;
  PressCommandSlot(slot, list, map);
}

void CCommandPanel::SlideOut() {
  // A slide already under way is left to finish. A pop-up is hidden at once, without sliding.
  if (HasPlacement()) return;
  if (m_popUpObject) {
    ShowCommandPanel(0, 0);
    return;
  }
  const int32_t h = m_rect.bottom - m_rect.top;
  SetPlacement(0, m_rect.left, m_rect.top, m_rect.left, m_rect.top + h, 0);
}

void CCommandPanel::ReleasePopUpObject() {
  CStoreable* o = m_popUpObject;
  // The member is cleared before the release, so code that runs during the release no longer finds
  // the object here.
  m_popUpObject = nullptr;
  if (o) o->Release();
}

void CCommandPanel::PopUpAt(CStoreable* object, int32_t createdNow, int32_t x, int32_t y) {
  if (!object) return;
  // The new reference is taken before the old one is given up, because both may be the same
  // object.
  object->AddRef();
  ReleasePopUpObject();
  m_popUpObject = object;
  m_openedForPopUp = createdNow ? 1 : 0;
  // A running slide is ended first; otherwise it would go on moving the panel while the position
  // is worked out from its rectangle.
  if (HasPlacement()) EndPlacement(1, 0, 0);
  const int32_t w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
  // The hide button may stand above the panel: the pop-up keeps it on screen.
  const int32_t above = std::max(0, int32_t(m_rect.top) - GetTopEdge());
  // Centred on the point, then held on screen: a panel 300 wide at x = 100 would start at -50 and
  // is moved to 0. The inner maximum keeps the upper bound from falling below the lower one when
  // the panel is larger than the interface.
  const int32_t left = std::clamp(x - w / 2, 0, std::max(0, GetInterfaceWidth() - w));
  const int32_t top = std::clamp(y - h / 2, above, std::max(above, GetInterfaceHeight() - h));
  MoveBy(left - m_rect.left, top - m_rect.top);
}

void CCommandPanel::EndPopUp() {
  if (!m_popUpObject) return;
  // Holds the panel until the end of the method, as releasing the object or hiding the panel could
  // otherwise drop its last reference.
  UiRef<CInterfaceWindow> keep(this);
  ReleasePopUpObject();
  // A panel created just for the pop-up is hidden again. One that was open before goes back to the
  // place recorded in SetUp.
  if (m_openedForPopUp) {
    ShowCommandPanel(0, 0);
    return;
  }
  MoveBy(m_homeRect.left - m_rect.left, m_homeRect.top - m_rect.top);
  ShowCommandPanel(1, 0);  // the main interface lays itself out again
}

// Called on each timer message; returns 1 when the pop-up has just ended. It stays while its
// object is selected and the mouse is on the panel, the hide button or a margin around both.
// Deselecting the object ends it wherever the mouse is.
int32_t CCommandPanel::TrackPopUp() {
  if (!m_popUpObject) return 0;
  const ControllerMouseState m = GetControllerMouse();
  bool keepIt = false;
  if (CActive* a = AsActive(m_popUpObject); a && a->IsSelected()) {
    const int32_t margin = ScaleInterfaceX(10);
    keepIt = HitTest(m.x, m.y, 0) || (m.x >= m_rect.left - margin && m.x < m_rect.right + margin &&
                                      m.y >= GetTopEdge() - margin && m.y < m_rect.bottom + margin);
  }
  // Over another window the pop-up gives way.
  CInterfaceWindow* over = InterfaceWindowFromPoint(m.x, m.y, 0);
  if (keepIt && (!over || over == this)) return 0;
  EndPopUp();
  return 1;
}

// Changes the first shown button of this type only. Turning it off has no visible effect while the
// button's own nValue is set, since that keeps it pressed.
void CCommandPanel::SetOrderButtonPressed(int32_t orderType, int32_t on) {
  for (int32_t slot = 0; slot < int32_t(m_slotMap.size()); ++slot) {
    const int32_t index = m_slotMap[size_t(slot)];
    if (index < 0 || m_buttons[index].nType != orderType) continue;
    if (auto* b = dynamic_cast<CValueButton*>(GetControl(COMMAND_SLOT_FIRST_ID + slot)))
      b->SetValue(on || m_buttons[index].nValue ? 1 : 0);
    return;
  }
}

int32_t CCommandPanel::IsButtonShown(int32_t orderType, int32_t param) {
  for (int32_t index : m_slotMap)
    if (index >= 0 && m_buttons[index].nType == orderType && m_buttons[index].nKey2 == param) return 1;
  // As in IsOrderOnCommandPanel, this order also counts when only the global list has it, here
  // with the matching parameter.
  if (orderType == eCommandSetAutoSelectHeroWeaponMode) {
    const CCommandButtonList& g = GameControl::State().CommandButtons;
    for (int32_t i = 0; i < g.GetSize(); ++i)
      if (g[i].nType == eCommandSetAutoSelectHeroWeaponMode && g[i].nKey2 == param) return 1;
  }
  return 0;
}

int32_t CCommandPanel::GetTopEdge() {
  int32_t top = m_rect.top;
  if (CInterfaceControl* hide = GetControl(COMMAND_HIDE_BUTTON)) top = std::min(top, int32_t(hide->GetRect().top));
  return top;
}

int32_t CCommandPanel::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  // The hide button can lie outside the panel's rectangle, so it is tested separately; when
  // disabled it does not catch the mouse.
  if (CInterfaceWindow::HitTest(x, y, onlyEnabled)) return 1;
  CInterfaceControl* hide = GetControl(COMMAND_HIDE_BUTTON);
  return hide && !(hide->GetState() & CSTATE_DISABLED) && hide->ChildFromPoint(x, y, onlyEnabled) ? 1 : 0;
}

int32_t CCommandPanel::MoveBy(int32_t dx, int32_t dy) {
  // The recorded slot rectangles must travel with the window, because CreateButton places new
  // buttons by them. Without this a refresh after a pop-up move would put the buttons at the old
  // place.
  for (RECT& r : m_slotRects) r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return CIngameDialog::MoveBy(dx, dy);
}

void CCommandPanel::OnSelectionChanged(int32_t) {
  if (IsOpen()) Refresh(1);
}

void CCommandPanel::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  // A research state of the local player changed.
  if (type == PLAYER_EVENT_RESEARCH_STATE && IsOpen()) RefreshUpgradeTexts(first);
}

// Updates upgrade texts in place, without recreating the buttons, so pressed states and controls
// survive. It applies only to a single selected building with an upgrade button on show.
void CCommandPanel::RefreshUpgradeTexts(int32_t flag) {
  const std::vector<CRefObject*>& selection = GameControl::State().Selection;
  if (!flag || selection.size() != 1) return;
  const auto* building = dynamic_cast<const CActive*>(selection[0]);
  if (!building || !IsClassOf(building->GetClassID(), CLASS_BUILDING)) return;
  bool shown = false;
  for (int32_t index : m_slotMap) shown = shown || (index >= 0 && IsUpgrade(m_buttons[index].nType));
  if (!shown) return;
  CCommandButtonList fresh;
  // The fresh list is used just as a source of texts. Entries are compared by position, so a
  // different length means the lists no longer match and nothing is taken over.
  GameControl::RebuildCommandButtons(fresh, selection, 0);
  CCommandButtonList& global = GameControl::State().CommandButtons;
  if (fresh.GetSize() != global.GetSize()) return;
  for (int32_t i = 0; i < fresh.GetSize(); ++i) {
    const CCommandButton& f = fresh[i];
    CCommandButton& g = global[i];
    if (!IsUpgrade(f.nType) || f.nType != g.nType || f.nKey2 != g.nKey2 || f.nKey3 != g.nKey3) continue;
    if (f.texts[0] == g.texts[0] && f.texts[2] == g.texts[2]) continue;
    // The global list and the panel's copy both get the texts. With the panel alone updated, the
    // next BuildCommandButtons would bring the old ones back.
    g.texts[0] = f.texts[0], g.texts[2] = f.texts[2];
    for (int32_t slot = 0; slot < int32_t(m_slotMap.size()); ++slot) {
      const int32_t index = m_slotMap[size_t(slot)];
      if (index < 0) continue;
      CCommandButton& b = m_buttons[index];
      if (b.nType != f.nType || b.nKey2 != f.nKey2 || b.nKey3 != f.nKey3) continue;
      b.texts[0] = f.texts[0], b.texts[2] = f.texts[2];
      SetTooltip(index, slot);
    }
  }
}

int32_t CCommandPanel::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Handling a message may close this window, for example by hiding it after a slide, so a
  // reference is held until the method returns.
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_OPEN: SetUp(); break;
    case WMSG_CLOSED:
      ReleasePopUpObject();
      DestroyTooltips();
      if (m_hideTooltip && m_hideTooltip->IsOpen()) m_hideTooltip->CloseElement();
      m_hideTooltip = UiRef<CTextLabel>();
      break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == COMMAND_HIDE_BUTTON) {
        SlideOut();
        return 1;
      }
      if (id >= COMMAND_SLOT_FIRST_ID && id < COMMAND_SLOT_FIRST_ID + m_slotCount) {
        PressSlot(id - COMMAND_SLOT_FIRST_ID);
        return 1;
      }
      break;
    }
    case WMSG_TIMER:
      UpdateAffordability();
      // When the pop-up has just ended, the message stops here and is not passed to the base
      // class.
      if (TrackPopUp()) return 1;
      break;
    case WMSG_RBUTTONUP: {
      // Right click on an upgrade with Ctrl: its research, or once the
      // upgrade is owned, the research of its next variant.
      const int32_t slot = int32_t(wParam) - COMMAND_SLOT_FIRST_ID;
      if (slot < 0 || slot >= m_slotCount || size_t(slot) >= m_slotMap.size() || m_slotMap[size_t(slot)] < 0) break;
      const CCommandButton& b = m_buttons[m_slotMap[size_t(slot)]];
      const ParamID id = ParamID(b.nKey2);
      if (!IsUpgrade(b.nType) || !id || !GetParamRecord(id)) break;
      // Without Ctrl the click is still consumed, so a right click on an upgrade button does not
      // reach the base class.
      if (!(GetGameControlViewHooks().modifiers && (GetGameControlViewHooks().modifiers() & GC_MOD_CTRL))) return 1;
      // An upgrade the player owns already (a newer version of its type)
      // leads to the research of the next variant.
      const CPlayer* local = CGame::GetLocalPlayer();
      const CGamePlayer* g = local ? local->m_pGamePlayer : nullptr;
      // An answer of 0, meaning no upgraded ID, is below a valid ID and leads to the button's own
      // research; an ID equal or higher leads to the next variant.
      if (g && g->GetUpgradedIdOrZero(id) >= id) OrderResearchForNextVariant(id);
      else OrderResearchForTemplate(id);
      return 1;
    }
    case WMSG_PLACEMENT_ENDED:
      // An lParam of 0 is taken as the end of sliding out, and only then is the panel really
      // hidden. Other values go on to the base class.
      if (lParam == 0) {
        ShowCommandPanel(0, 0);
        return 1;
      }
      break;
    default: break;
  }
  return CIngameDialog::HandleMessage(message, wParam, lParam);
}

void CCommandPanel::UpdateAffordability() {
  // Works at most once per game tick, however often the timer fires; while the tick stands still,
  // the buttons keep their state.
  if (CGame::m_nTick == m_affordabilityTick) return;
  m_affordabilityTick = CGame::m_nTick;
  for (int32_t slot = 0; slot < int32_t(m_slotMap.size()); ++slot) {
    const int32_t index = m_slotMap[size_t(slot)];
    if (index < 0 || !IsUpgrade(m_buttons[index].nType)) continue;
    if (CInterfaceControl* c = GetControl(COMMAND_SLOT_FIRST_ID + slot))
      c->Enable(!m_buttons[index].nFlag && UpgradeAffordable(m_buttons[index]));
  }
}
