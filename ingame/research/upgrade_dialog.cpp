/*
 * Runs the dialog in which the local player refits existing buildings with other parts and
 * upgrades. Opening it collects the player's live upgradable buildings into a sorted list. Making
 * one of them current copies its mounted design into an editable one, from which the slot entries
 * and then the parts on offer are derived. Picking parts changes that copy alone; the price and
 * the orders both come from comparing it, slot by slot, with what each selected building has
 * mounted. Timer messages and game events keep the list, the selection and the upgrading states in
 * step with the game. Indexes into the list shift when buildings come or go, so the current one
 * must be found again after each such change.
 */
#include "ingame/research/upgrade_dialog.h"

#include <algorithm>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/research/dialog_keys.h"
#include "ingame/describe/type_description.h"
#include "ingame/research/dialog_buttons.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/anim_button.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/control.h"
#include "ui/text_element.h"

namespace upgrade_dialog_cpp {

constexpr int32_t kSlots = CObjectTemplate::kSlots;

// Value 9 of a part: not offered.
bool IsOfferedPart(ParamID part) { return part && GetParamRecord(part) && GetParamInt(part, RV_PART_NOT_OFFERED) == 0; }
// The slot masks are consecutive parameter values, so slot 2 is read at RV_ACTIVE_SLOT_MASK0 + 2;
// a mask of 0 closes the slot.
bool SlotUsable(ParamID chassis, int32_t slot) { return GetParamInt(chassis, RV_ACTIVE_SLOT_MASK0 + slot) != 0; }
bool FitsSlot(ParamID chassis, ParamID part, int32_t slot) {
  return SlotUsable(chassis, slot) && CanMountPart(GetParamRecord(chassis), part, slot);
}
// Value 8 of a part: the mask of upgrades it takes.
bool PartTakesUpgrade(ParamID part) { return part && GetParamInt(part, RV_PART_UPGRADE_MASK) != 0; }
// A zero part or upgrade is refused before any record is looked up, so callers may pass the
// content of an empty slot.
bool UpgradeFitsPart(ParamID chassis, ParamID part, ParamID upgrade) {
  return part && upgrade && SubPartFits(GetParamRecord(chassis), GetParamRecord(part), GetParamRecord(upgrade));
}

CObjectTemplate MountedDesign(const CBuilding* b) {
  CObjectTemplate d;
  d.SetFromObject(b);
  return d;
}

// The dialog treats a building as upgrading while this is above 0; a null building counts as
// having no jobs.
int32_t UpgradeJobs(const CBuilding* b) { return b ? b->m_arrUpgradeJobs.GetSize() : 0; }

bool CtrlHeld() { return (GetInputModifiers() & IMOD_CONTROL) != 0; }

}  // namespace upgrade_dialog_cpp

using namespace upgrade_dialog_cpp;

// A building qualifies when at least one usable slot leaves the player a choice among the owned
// parts. Only the part of a slot is compared, not its upgrade. With A mounted and A the sole
// fitting part there is no choice; if B is mounted instead, A differs and the answer is yes.
bool IsUpgradableBuilding(const CBuilding* building, const std::vector<ParamID>& owned) {
  if (!building) return false;
  const CObjectTemplate mounted = MountedDesign(building);
  const ParamID chassis = building->m_nParamID;
  for (int32_t s = 0; s < kSlots; ++s) {
    if (!SlotUsable(chassis, s)) continue;
    int32_t count = 0;
    for (ParamID c : owned) {
      if (!IsOfferedPart(c) || !FitsSlot(chassis, c, s)) continue;
      // With two different parts fitting, at least one is not the mounted one, so the second hit
      // settles it without a comparison.
      if (++count > 1) return true;
      if (mounted.m_Slots[s][0] != c) return true;
    }
  }
  return false;
}

// Adds to the totals rather than setting them, so the caller zeroes them once and can sum over
// several buildings. Only differences cost: going from part P with upgrade U to part Q with
// upgrade U prices Q and passes 0 for the upgrade. An emptied half is passed as 0 too.
void AddUpgradePrice(const CObjectTemplate& mounted, const CObjectTemplate& design, int32_t totals[3]) {
  for (int32_t s = 0; s < kSlots; ++s) {
    const ParamID part = design.m_Slots[s][0] != mounted.m_Slots[s][0] ? design.m_Slots[s][0] : 0;
    const ParamID upgrade = design.m_Slots[s][1] != mounted.m_Slots[s][1] ? design.m_Slots[s][1] : 0;
    if (!part && !upgrade) continue;
    int32_t cost[3] = {};
    GetObjectTypeCost(part, upgrade, cost);
    // The sum is formed in 64 bits and then clamped, so a total at INT32_MAX stays there when more
    // is added instead of overflowing.
    for (int32_t k = 0; k < 3; ++k)
      totals[k] = int32_t(std::clamp<int64_t>(int64_t(totals[k]) + cost[k], INT32_MIN, INT32_MAX));
  }
}

// Blank lines go on top so that the text ends on the same line however many resources it names.
// With one non-zero total there are two line breaks, the heading and one price; with three there
// are none, the heading and three prices: four lines either way. All zeros give an empty string,
// by which UpdatePrice knows to hide the label.
CWString FormatUpgradePrice(const int32_t totals[3]) {
  const int32_t n = int32_t(totals[0] != 0) + int32_t(totals[1] != 0) + int32_t(totals[2] != 0);
  if (n == 0) return CWString();
  CWString text;
  for (int32_t i = 0; i < 3 - n; ++i) text += u"\n";
  text += TranslatedOrEmpty("translateTotalPriceLabel");
  const char* keys[3] = {"translatePriceCrystal", "translatePriceMetal", "translatePriceWater"};
  for (int32_t k = 0; k < 3; ++k) {
    if (!totals[k]) continue;
    text += u"\n";
    text += FormatTranslated(keys[k], totals[k]);
  }
  return text;
}

// Issues one order per slot that differs from the building's present mounting and returns how many
// were issued. The comparison is made afresh for this building, so the same design can be applied
// to several buildings in turn.
int32_t IssueUpgradeOrders(CBuilding* building, const CObjectTemplate& design) {
  if (!building) return 0;
  const CObjectTemplate mounted = MountedDesign(building);
  int32_t issued = 0;
  for (int32_t s = 0; s < kSlots; ++s) {
    const bool partDiffers = design.m_Slots[s][0] != mounted.m_Slots[s][0];
    const bool upgradeDiffers = design.m_Slots[s][1] != mounted.m_Slots[s][1];
    if (!partDiffers && !upgradeDiffers) continue;
    auto* order = new CCommand(eCommandUpgradeCannon);
    if (!order) continue;
    order->m_nParam = s;
    // Only the half that changes is carried. If just the upgrade of slot 1 differs, the order
    // holds parameter 1, part 0 and the new upgrade.
    order->m_ParamIDs[0] = partDiffers ? design.m_Slots[s][0] : 0;
    order->m_ParamIDs[1] = upgradeDiffers ? design.m_Slots[s][1] : 0;
    IssueObjectOrder(order, building);
    // Gives up this function's own reference after the order is handed over, so the order must not
    // be used below this line.
    order->Release();
    ++issued;
  }
  return issued;
}

CUpgradeDialog* OpenUpgradeDialog() {
  return static_cast<CUpgradeDialog*>(OpenDialog(new CUpgradeDialog, kUpgradeDialogTemplate, 0, 1, 0, nullptr));
}

// The listener base registers and unregisters the dialog (once: a second
// registration would make it hear every event twice).
CUpgradeDialog::CUpgradeDialog() = default;

CUpgradeDialog::~CUpgradeDialog() = default;

// Returns a copy of the local player's part types. Without a local player, or one without a game
// player, the list is empty and nothing is offered.
std::vector<ParamID> CUpgradeDialog::OwnedParts() const {
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* g = local ? local->GetGamePlayer() : nullptr;
  if (!g) return {};
  const auto& items = g->m_PartTypes.Items();
  return std::vector<ParamID>(items.begin(), items.end());
}

int32_t CUpgradeDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Close can be reached from inside this handler, so a reference is held to keep the dialog alive
  // until the function returns.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: OnClosed(); break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      const int32_t count = int32_t(m_list.size());
      if (id == UD_UPGRADE) IssueUpgrades();
      else if (id == UD_CLOSE) Close();
      else if (id == UD_BUILDINGS_NEXT || id == UD_BUILDINGS_PREV) {
        // The limit is tested before the step of two, so the start may pass the last full page.
        // With one building more than there are buttons it goes from 0 to 2 and ShowBuildings
        // leaves the last button empty.
        if (id == UD_BUILDINGS_NEXT && m_buildingStart < count - kUpgradeBuildingButtons) m_buildingStart += 2;
        else if (id == UD_BUILDINGS_PREV && m_buildingStart > 0) m_buildingStart -= 2;
        ShowBuildings();
      } else if (id == UD_PARTS_NEXT || id == UD_PARTS_PREV) {
        if (id == UD_PARTS_NEXT && m_partStart < int32_t(m_offered.size()) - kUpgradePartButtons) m_partStart += 4;
        else if (id == UD_PARTS_PREV && m_partStart > 0) m_partStart -= 4;
        ShowParts();
      } else if (id == UD_SLOTS_NEXT || id == UD_SLOTS_PREV) {
        if (id == UD_SLOTS_NEXT && m_slotStart < int32_t(m_slotEntries.size()) - kUpgradeSlotButtons) ++m_slotStart;
        else if (id == UD_SLOTS_PREV && m_slotStart > 0) --m_slotStart;
        ShowSlots();
        // ShowSlots clears the checked state of the buttons it shows, so the selected one must be
        // marked again afterwards.
        CheckSlotButtons();
      } else if (id >= UD_BUILDING_FIRST && id < UD_BUILDING_FIRST + kUpgradeBuildingButtons) {
        if (m_buildingStart + id - UD_BUILDING_FIRST < count)
          SelectBuilding(m_buildingStart + id - UD_BUILDING_FIRST, CtrlHeld());
      } else if (id >= UD_PART_FIRST && id < UD_PART_FIRST + kUpgradePartButtons) {
        SelectPart(m_partStart + id - UD_PART_FIRST);
      } else if (id >= UD_SLOT_FIRST && id < UD_SLOT_FIRST + kUpgradeSlotButtons) {
        SelectSlot(m_slotStart + id - UD_SLOT_FIRST);
      } else {
        // An id that is not the dialog's own leaves the switch and reaches the base class; the
        // handled ones return 1 below.
        break;
      }
      return 1;
    }
    case WMSG_LBUTTONDBLCLK: {
      // A double click on a building button selects the similar ones.
      for (int32_t k = 0; k < kUpgradeBuildingButtons; ++k) {
        CInterfaceControl* c = GetControl(UD_BUILDING_FIRST + k);
        if (!c) continue;
        const RECT r = c->GetRect();
        // The position is packed as two signed 16-bit halves. The casts extend the sign, so a low
        // half of 0xFFFF becomes -1 and not 65535.
        const int32_t x = int32_t(int16_t(lParam & 0xFFFF)), y = int32_t(int16_t((lParam >> 16) & 0xFFFF));
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom && m_buildingStart + k < int32_t(m_list.size())) {
          SelectSimilarBuildings(m_buildingStart + k);
          return 1;
        }
      }
      break;
    }
    case WMSG_KEYDOWN:
      switch (HandleResearchDialogKey(uint32_t(lParam))) {
        case eShortcutConstructor:
          if (CanOpenUnitConstructor()) {
            Close();
            s.openUnitDesigner();
          }
          // The key counts as handled even when the other dialog cannot be opened, so the base
          // class does not see it.
          return 1;
        case eShortcutResearchTree:
          if (CanOpenResearchTree()) {
            Close();
            s.openResearchTree();
          }
          return 1;
        default: break;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_TIMER: UpdateUpgradingStates(); break;
    default: break;
  }
  // The open, closed and timer messages come here as well, after the dialog has done its own work
  // for them.
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// The order matters: the buttons are replaced first, then labels and scroll pairs are placed by
// the buttons' rectangles, and the list is filled and drawn once the controls exist.
void CUpgradeDialog::OnOpen() {
  m_pause.Opened();
  m_list.clear();
  // The drawing methods look these controls up as CAnimButtonControl and skip other types, so the
  // replacement has to come before the first drawing.
  ReplaceWithAnimButtons(this, UD_PREVIEW, 1, 0);
  ReplaceWithAnimButtons(this, UD_PART_FIRST, kUpgradePartButtons, 0);
  ReplaceWithAnimButtons(this, UD_SLOT_FIRST, kUpgradeSlotButtons, 0);
  ReplaceWithAnimButtons(this, UD_BUILDING_FIRST, kUpgradeBuildingButtons, 0);
  for (int32_t i = 0; i < kUpgradeSlotButtons; ++i)
    if (CInterfaceControl* c = GetControl(UD_SLOT_FIRST + i)) c->Show(0);
  // The "upgrading" labels along the bottom of the building buttons, in the
  // prototype label's look.
  const CFrameStyle* labelStyle = nullptr;
  int32_t lineHeight = 13;
  // The prototype has the id that the first new label takes, so its style and height are read and
  // it is destroyed before the labels are made. Without a prototype the height stays 13.
  if (CInterfaceControl* model = GetControl(UD_LABEL_FIRST)) {
    labelStyle = model->GetFrameStyle();
    lineHeight = model->GetRect().bottom - model->GetRect().top;
    model->Destroy();
  }
  for (int32_t i = 0; i < kUpgradeBuildingButtons; ++i) {
    CInterfaceControl* b = GetControl(UD_BUILDING_FIRST + i);
    if (!b) continue;
    const RECT r = b->GetRect();
    auto* label = MakeControl<CStaticControl>([&](CStaticControl* c) {
      return c->Create(StaticStateFromStyle(0x90000000 | 0x1) | CSTATE_STATIC_NOWRAP,
                       RECT{r.left, r.bottom - lineHeight, r.right, r.bottom}, labelStyle, this, UD_LABEL_FIRST + i,
                       PLACE_POPUP);
    });
    if (label) {
      label->SetText(TranslatedOrEmpty("translateUpgradingLabel"));
      label->Show(0);
    }
  }
  for (int32_t id : {UD_BUILDINGS_NEXT, UD_BUILDINGS_PREV})
    if (CInterfaceControl* c = GetControl(id)) c->Show(0);
  // Scroll pairs under the last part row and under the first slot button.
  auto pairUnder = [&](int32_t underId, int32_t a, int32_t b) {
    CInterfaceControl* under = GetControl(underId);
    if (!under) return;
    const RECT r = under->GetRect();
    ScrollButtonPairArgs args;
    args.dialog = this;
    args.idA = a;
    args.idB = b;
    args.x = r.left;
    args.y = r.bottom;
    args.length = r.right - r.left;
    args.minimumUnits = 2;
    CreateScrollButtonPair(args);
  };
  pairUnder(UD_PART_FIRST + kUpgradePartButtons / 2, UD_PARTS_PREV, UD_PARTS_NEXT);
  pairUnder(UD_SLOT_FIRST, UD_SLOTS_PREV, UD_SLOTS_NEXT);
  if (CInterfaceControl* preview = GetControl(UD_PREVIEW)) {
    const RECT r = preview->GetRect();
    // Room for four lines of 13, matching the four lines that FormatUpgradePrice lays out.
    const int32_t h = 4 * 13;
    auto* price = MakeControl<CStaticControl>([&](CStaticControl* c) {
      return c->Create(StaticStateFromStyle(0x90000000 | 0x1), RECT{r.left, r.bottom - h, r.right, r.bottom}, nullptr,
                       this, UD_PRICE, PLACE_POPUP);
    });
    if (price) price->Show(0);
  }
  FillBuildingList();
  std::string names;
  for (const Entry& e : m_list) {
    const CParamRecord* r = GetParamRecord(e.building->m_nParamID);
    names += std::string(names.empty() ? "" : ", ") + (r && r->GetName() ? r->GetName() : "?");
  }
  LogWarning("upgrades: %d upgradable buildings%s%s", int32_t(m_list.size()), names.empty() ? "" : ": ", names.c_str());
  // One selected building of the list becomes current.
  m_buildingStart = 0;
  const auto& selection = GameControl::State().Selection;
  if (selection.size() == 1)
    for (int32_t i = 0; i < int32_t(m_list.size()); ++i)
      if (m_list[size_t(i)].building.get() == selection[0]) {
        SelectBuilding(i, false);
        m_buildingStart = std::max(0, ((i + 1) & ~1) - kUpgradeBuildingButtons);
      }
  // SelectBuilding has already drawn the list, but from a start of 0; this draws it with the final
  // start, and is the first drawing when nothing was preselected.
  ShowBuildings();
  // Timer messages that arrive within the opening tick then find nothing to update.
  m_lastTick = CGame::m_nTick;
}

void CUpgradeDialog::OnClosed() {
  m_pause.Closed();
  m_tooltips.Clear();
  // Drops the references that the entries hold on their buildings.
  m_list.clear();
}

bool CUpgradeDialog::Upgradable(const CBuilding* b) {
  const auto cached = m_upgradableCache.find(b->m_nParamID);
  if (cached != m_upgradableCache.end()) return cached->second;
  const bool result = IsUpgradableBuilding(b, OwnedParts());
  m_upgradableCache[b->m_nParamID] = result;
  return result;
}

// Refuses null, buildings that are not live and those without a choice of parts, and returns false
// for them. A successful insertion shifts the entries behind it, so a caller that holds an index
// must find its building again.
bool CUpgradeDialog::InsertBuilding(CBuilding* b) {
  if (!b || !(b->m_nFlags & OBJ_LIVE) || !Upgradable(b)) return false;
  // Sorts by type, then by y, then by x, which puts buildings of one type side by side: type 7 at
  // y 10, x 5 comes before type 7 at y 10, x 9, and both come before type 8.
  auto before = [](const CBuilding* x, const CBuilding* y) {
    if (x->m_nParamID != y->m_nParamID) return x->m_nParamID < y->m_nParamID;
    if (x->m_Pos.y != y->m_Pos.y) return x->m_Pos.y < y->m_Pos.y;
    return x->m_Pos.x < y->m_Pos.x;
  };
  auto at = std::upper_bound(m_list.begin(), m_list.end(), b,
                             [&](const CBuilding* v, const Entry& e) { return before(v, e.building.get()); });
  Entry e;
  e.building = UiRef<CBuilding>(b);
  e.upgrading = UpgradeJobs(b);
  m_list.insert(at, e);
  return true;
}

void CUpgradeDialog::FillBuildingList() {
  m_list.clear();
  CPlayer* local = CGame::GetLocalPlayer();
  if (!local) return;
  // An object that is not a CBuilding becomes null in the cast, and InsertBuilding refuses it.
  for (CActive* a : local->m_arrBuildings) InsertBuilding(dynamic_cast<CBuilding*>(a));
}

// One design is edited for the whole selection, so buildings may be selected together only if they
// have the same type, the same mounted parts and agree on whether they are upgrading. The number
// of jobs need not match. The indexes are not checked here; callers must pass valid ones.
bool CUpgradeDialog::CanShareDesign(int32_t a, int32_t b) const {
  const CBuilding* x = m_list[size_t(a)].building.get();
  const CBuilding* y = m_list[size_t(b)].building.get();
  return x->m_nParamID == y->m_nParamID && (m_list[size_t(a)].upgrading > 0) == (m_list[size_t(b)].upgrading > 0) &&
         MountedDesign(x).Equals(MountedDesign(y));
}

// Button k stands for entry m_buildingStart + k, so with a start of 2 button 3 shows entry 5.
// Buttons beyond the end are emptied and disabled, and lose their tooltip and label, so nothing is
// left over from an earlier page.
void CUpgradeDialog::ShowBuildings() {
  const int32_t count = int32_t(m_list.size());
  const int32_t team = LocalTeamNumber();
  for (int32_t k = 0; k < kUpgradeBuildingButtons; ++k) {
    auto* button = dynamic_cast<CAnimButtonControl*>(GetControl(UD_BUILDING_FIRST + k));
    CInterfaceControl* label = GetControl(UD_LABEL_FIRST + k);
    const int32_t i = m_buildingStart + k;
    if (!button) continue;
    if (i >= count) {
      button->ClearFrames();
      button->SetText(CWString());
      button->SetState(CSTATE_CHECKED, 0);
      button->Enable(0);
      m_tooltips.Remove(UD_BUILDING_FIRST + k);
      if (label) label->Show(0);
      continue;
    }
    const Entry& e = m_list[size_t(i)];
    ShowTypeIcon(button, e.building->m_nParamID, team);
    button->SetText(GetTypeName(e.building->m_nParamID));
    button->Enable(1);
    button->SetState(CSTATE_CHECKED, e.selected);
    if (!GetIngameServices().toolTipsDisabled())
      m_tooltips.Set(UD_BUILDING_FIRST + k, button, GetTypeName(e.building->m_nParamID));
    if (label) label->Show(e.upgrading > 0);
  }
  const bool many = count > kUpgradeBuildingButtons;
  if (CInterfaceControl* prev = GetControl(UD_BUILDINGS_PREV)) {
    prev->Show(many);
    prev->Enable(many && m_buildingStart > 0);
  }
  if (CInterfaceControl* next = GetControl(UD_BUILDINGS_NEXT)) {
    next->Show(many);
    next->Enable(many && m_buildingStart < count - kUpgradeBuildingButtons);
  }
}

// With Ctrl and an existing selection, the building is added if it can share the design of the
// first selected one; otherwise the selection stays as it is. Neither case changes m_current or
// the edited design, only the price. Without Ctrl, or with nothing selected yet, the building
// becomes the sole selection and the current one.
void CUpgradeDialog::SelectBuilding(int32_t index, bool ctrl) {
  if (index < 0 || index >= int32_t(m_list.size())) return;
  if (ctrl) {
    int32_t first = -1;
    for (int32_t i = 0; i < int32_t(m_list.size()) && first < 0; ++i)
      if (m_list[size_t(i)].selected) first = i;
    if (first >= 0) {
      if (index != first && CanShareDesign(first, index)) m_list[size_t(index)].selected = 1;
      ShowBuildings();
      UpdatePrice();
      return;
    }
  }
  for (Entry& e : m_list) e.selected = 0;
  m_list[size_t(index)].selected = 1;
  m_current = index;
  ShowBuildings();
  // Passing false discards edits made for the previous building and starts from the mounted parts
  // of the new one.
  ShowBuilding(false);
}

// Sets the flag of every entry, so buildings that cannot share the design are deselected. The
// design is then reloaded from the given building, dropping earlier edits.
void CUpgradeDialog::SelectSimilarBuildings(int32_t index) {
  if (index < 0 || index >= int32_t(m_list.size())) return;
  for (int32_t i = 0; i < int32_t(m_list.size()); ++i)
    m_list[size_t(i)].selected = i == index || CanShareDesign(index, i) ? 1 : 0;
  m_current = index;
  ShowBuildings();
  ShowBuilding(false);
}

// Puts the dialog into the state without a current building: no slots, no parts and no price.
void CUpgradeDialog::ResetDesign() {
  m_design.Reset();
  m_candidates.clear();
  m_offered.clear();
  m_slotEntries.clear();
  m_slotMask = 0;
  m_selectedSlot = -1;
  if (CInterfaceControl* c = GetControl(UD_UPGRADE)) c->Enable(1);
  ShowSlots();
  ShowParts();
  ShowDesignPreview();
  UpdatePrice();
}

// Rebuilds everything derived from the current building: design, candidates, slot entries, offered
// parts and the controls. With keep set, edits, the selected entry and the part page survive where
// they still apply, which suits a rebuild caused by a game event rather than by the player.
void CUpgradeDialog::ShowBuilding(bool keep) {
  if (m_current < 0 || m_current >= int32_t(m_list.size())) return;
  // The old design and selection are saved before the members are overwritten, as the carry-over
  // below needs them.
  const CObjectTemplate previous = m_design;
  const int32_t previousSlot = m_selectedSlot;
  m_candidates.clear();
  m_offered.clear();
  m_slotEntries.clear();
  m_slotMask = 0;
  m_selectedSlot = -1;
  const Entry& e = m_list[size_t(m_current)];
  m_design = MountedDesign(e.building.get());
  const std::vector<ParamID> owned = OwnedParts();
  const auto ownedHas = [&](ParamID p) { return std::find(owned.begin(), owned.end(), p) != owned.end(); };
  if (keep && previous.m_Chassis == m_design.m_Chassis)
    for (int32_t s = 0; s < kSlots; ++s) {
      const ParamID part = previous.m_Slots[s][0], upgrade = previous.m_Slots[s][1];
      // Carries over an edit only if the part is still owned. With A mounted and B chosen, B stays
      // while it is owned; otherwise the slot shows A again.
      if (part && part != m_design.m_Slots[s][0] && ownedHas(part)) m_design.m_Slots[s][0] = part;
      // Tested after the part above has been settled, because the upgrade must fit the part that
      // the slot now holds.
      if (upgrade && upgrade != m_design.m_Slots[s][1] && ownedHas(upgrade) &&
          UpgradeFitsPart(m_design.m_Chassis, m_design.m_Slots[s][0], upgrade))
        m_design.m_Slots[s][1] = upgrade;
    }
  m_slotStart = 0;
  // A building being upgraded is shown but cannot be edited. The slot entries stay empty and
  // m_selectedSlot stays -1, so no parts are offered and SelectPart returns early.
  if (e.upgrading > 0) {
    ShowSlots();
    m_partStart = 0;
    ShowParts();
    ShowDesignPreview();
    UpdatePrice();
    // UpdateUpgradingStates later reads this disabled state to learn how the current building was
    // last shown.
    if (CInterfaceControl* c = GetControl(UD_UPGRADE)) c->Enable(0);
    return;
  }
  if (CInterfaceControl* c = GetControl(UD_UPGRADE)) c->Enable(1);
  // Collects each offered part that fits at least one slot, once, and sets a bit for each slot it
  // fits. Parts that fit slots 0 and 2 give the mask 1 | 4 = 5.
  for (ParamID c : owned) {
    if (!IsOfferedPart(c) || std::find(m_candidates.begin(), m_candidates.end(), c) != m_candidates.end()) continue;
    bool fitsSome = false;
    for (int32_t s = 0; s < kSlots; ++s)
      if (FitsSlot(m_design.m_Chassis, c, s)) {
        fitsSome = true;
        m_slotMask |= 1 << s;
      }
    if (fitsSome) m_candidates.push_back(c);
  }
  // Each entry is a slot number, or -1 for the upgrade of the slot just before it. Mask 5 with an
  // upgradable part in slot 0 gives {0, -1, 2}. A -1 therefore never comes first, which the
  // lookups at index - 1 depend on.
  for (int32_t s = 0; s < kSlots; ++s) {
    if (!(m_slotMask & (1 << s))) continue;
    m_slotEntries.push_back(s);
    if (PartTakesUpgrade(m_design.m_Slots[s][0])) m_slotEntries.push_back(-1);
  }
  ShowSlots();
  const int32_t keepPartStart = m_partStart;
  if (!m_slotEntries.empty()) {
    // The saved selection is an index into the entries, not a slot number, so it is reused only
    // while it lies within the rebuilt list; otherwise the first entry is taken.
    m_selectedSlot = keep && previousSlot >= 0 && previousSlot < int32_t(m_slotEntries.size()) ? previousSlot : 0;
    FillCandidates();
  }
  // A kept page start beyond the new end would show only empty buttons, so it falls back to 0.
  m_partStart = keep && keepPartStart < int32_t(m_offered.size()) ? keepPartStart : 0;
  CheckSlotButtons();
  ShowParts();
  ShowDesignPreview();
  UpdatePrice();
}

// Fills the offered list for the selected entry and leaves it empty without a valid one. The page
// start is left alone, so callers must set it to suit the new list.
void CUpgradeDialog::FillCandidates() {
  m_offered.clear();
  if (m_selectedSlot < 0 || m_selectedSlot >= int32_t(m_slotEntries.size())) return;
  const int32_t entry = m_slotEntries[size_t(m_selectedSlot)];
  if (entry >= 0) {
    for (ParamID c : m_candidates)
      if (FitsSlot(m_design.m_Chassis, c, entry)) m_offered.push_back(c);
    return;
  }
  if (m_selectedSlot == 0) return;
  const int32_t slot = m_slotEntries[size_t(m_selectedSlot - 1)];
  // Goes through all owned parts, not m_candidates, which holds only parts that fit a slot of the
  // chassis directly. The fit is tested against the part in the edited design, which may not be
  // the mounted one.
  for (ParamID c : OwnedParts())
    if (IsOfferedPart(c) && UpgradeFitsPart(m_design.m_Chassis, m_design.m_Slots[slot][0], c)) m_offered.push_back(c);
}

// Only the view changes here, not the design, so preview and price need no update. The page
// returns to 0 because the offered list is a new one.
void CUpgradeDialog::SelectSlot(int32_t entry) {
  if (entry < 0 || entry >= int32_t(m_slotEntries.size())) return;
  m_selectedSlot = entry;
  FillCandidates();
  m_partStart = 0;
  CheckSlotButtons();
  ShowParts();
}

// Puts offered part k into the edited design and keeps the slot entries consistent with it. No
// order is issued here; that waits for IssueUpgrades.
void CUpgradeDialog::SelectPart(int32_t k) {
  if (m_current < 0 || m_list[size_t(m_current)].upgrading > 0 || m_selectedSlot < 0 || !m_design.m_Chassis) return;
  if (k < 0 || k >= int32_t(m_offered.size())) return;
  const int32_t entry = m_slotEntries[size_t(m_selectedSlot)];
  // An upgrade entry writes to the second half of the slot named by the entry before it.
  if (entry < 0) {
    m_design.m_Slots[m_slotEntries[size_t(m_selectedSlot - 1)]][1] = m_offered[size_t(k)];
  } else {
    const ParamID part = m_offered[size_t(k)];
    m_design.m_Slots[entry][0] = part;
    const bool hasUpgradeEntry =
        m_selectedSlot + 1 < int32_t(m_slotEntries.size()) && m_slotEntries[size_t(m_selectedSlot + 1)] == -1;
    if (PartTakesUpgrade(part)) {
      // A part that takes upgrades needs a -1 entry after its slot: {0, 2} with entry 0 selected
      // becomes {0, -1, 2}. The insertion is behind the selected index, so that index remains
      // valid.
      if (!hasUpgradeEntry) m_slotEntries.insert(m_slotEntries.begin() + m_selectedSlot + 1, -1);
      ParamID& upgrade = m_design.m_Slots[entry][1];
      // An empty upgrade is filled with the mounted one if that fits the new part. Returning to
      // the mounted part thus restores its upgrade, and the slot no longer counts as changed.
      if (!upgrade) {
        const ParamID mounted = MountedDesign(m_list[size_t(m_current)].building.get()).m_Slots[entry][1];
        if (UpgradeFitsPart(m_design.m_Chassis, part, mounted)) upgrade = mounted;
      } else if (!UpgradeFitsPart(m_design.m_Chassis, part, upgrade)) {
        upgrade = 0;
      }
    } else {
      // The upgrade must go together with its entry; left in the design it would still be priced
      // and ordered with no button to change it.
      m_design.m_Slots[entry][1] = 0;
      if (hasUpgradeEntry) {
        m_slotEntries.erase(m_slotEntries.begin() + m_selectedSlot + 1);
        // The list has become shorter, so the old start might lie too far along.
        m_slotStart = 0;
      }
    }
  }
  // The offered list depends on the selected slot, which has not changed, so only the check marks
  // need updating.
  CheckPartButtons();
  ShowSlots();
  CheckSlotButtons();
  ShowDesignPreview();
  UpdatePrice();
}

void CUpgradeDialog::ShowParts() {
  const int32_t count = int32_t(m_offered.size());
  const int32_t team = LocalTeamNumber();
  const bool tooltips = !GetIngameServices().toolTipsDisabled();
  for (int32_t k = 0; k < kUpgradePartButtons; ++k) {
    auto* button = dynamic_cast<CAnimButtonControl*>(GetControl(UD_PART_FIRST + k));
    if (!button) continue;
    const int32_t i = m_partStart + k;
    if (i >= count) {
      button->ClearFrames();
      button->SetText(CWString());
      button->SetState(CSTATE_CHECKED, 0);
      button->Enable(0);
      m_tooltips.Remove(UD_PART_FIRST + k);
      continue;
    }
    const ParamID part = m_offered[size_t(i)];
    ShowTypeIcon(button, part, team);
    button->SetText(GetTypeName(part));
    button->Enable(1);
    if (tooltips) m_tooltips.Set(UD_PART_FIRST + k, button, GetTypeName(part));
  }
  const bool many = count > kUpgradePartButtons;
  if (CInterfaceControl* prev = GetControl(UD_PARTS_PREV)) {
    prev->Show(many);
    prev->Enable(many && m_partStart > 0);
  }
  if (CInterfaceControl* next = GetControl(UD_PARTS_NEXT)) {
    next->Show(many);
    next->Enable(many && m_partStart < count - kUpgradePartButtons);
  }
  // The loop above clears marks only on empty buttons; this sets the marks of the others.
  CheckPartButtons();
}

// Checks the button of the part or upgrade that the design holds for the selected entry. If it is
// item 6 and the page starts at 4, button 2 is checked. A chosen value of 0 marks nothing.
void CUpgradeDialog::CheckPartButtons() {
  ParamID chosen = 0;
  if (m_selectedSlot >= 0 && m_selectedSlot < int32_t(m_slotEntries.size())) {
    const int32_t entry = m_slotEntries[size_t(m_selectedSlot)];
    chosen = entry >= 0 ? m_design.m_Slots[entry][0]
             : m_selectedSlot > 0 ? m_design.m_Slots[m_slotEntries[size_t(m_selectedSlot - 1)]][1]
                                  : 0;
  }
  for (int32_t k = 0; k < kUpgradePartButtons; ++k) {
    CInterfaceControl* button = GetControl(UD_PART_FIRST + k);
    const int32_t i = m_partStart + k;
    if (button) button->SetState(CSTATE_CHECKED, i < int32_t(m_offered.size()) && chosen && m_offered[size_t(i)] == chosen);
  }
}

void CUpgradeDialog::ShowSlots() {
  const int32_t count = int32_t(m_slotEntries.size());
  const int32_t team = LocalTeamNumber();
  for (int32_t k = 0; k < kUpgradeSlotButtons; ++k) {
    auto* button = dynamic_cast<CAnimButtonControl*>(GetControl(UD_SLOT_FIRST + k));
    if (!button) continue;
    const int32_t i = m_slotStart + k;
    // A single entry leaves nothing to switch between, so its button is hidden; it is still
    // selected and its parts are offered.
    if (count < 2 || i >= count) {
      button->ClearFrames();
      button->SetText(CWString());
      button->Show(0);
      continue;
    }
    const int32_t entry = m_slotEntries[size_t(i)];
    const ParamID shown = entry >= 0 ? m_design.m_Slots[entry][0]
                          : i > 0    ? m_design.m_Slots[m_slotEntries[size_t(i - 1)]][1]
                                     : 0;
    if (shown) {
      ShowTypeIcon(button, shown, team);
      button->SetText(GetTypeName(shown));
    } else {
      // An empty slot or upgrade keeps a blank but visible button, so the player can select it and
      // fill it.
      button->ClearFrames();
      button->SetText(CWString());
    }
    button->SetState(CSTATE_CHECKED, 0);
    button->Show(1);
  }
  // The slot list's pair shows as the part list's does.
  const bool many = count > kUpgradeSlotButtons;
  if (CInterfaceControl* prev = GetControl(UD_SLOTS_PREV)) {
    prev->Show(many);
    prev->Enable(many && m_slotStart > 0);
  }
  if (CInterfaceControl* next = GetControl(UD_SLOTS_NEXT)) {
    next->Show(many);
    next->Enable(many && m_slotStart < count - kUpgradeSlotButtons);
  }
}

void CUpgradeDialog::CheckSlotButtons() {
  for (int32_t k = 0; k < kUpgradeSlotButtons; ++k)
    if (CInterfaceControl* b = GetControl(UD_SLOT_FIRST + k))
      b->SetState(CSTATE_CHECKED, int32_t(m_slotEntries.size()) > 1 && m_slotStart + k == m_selectedSlot);
}

void CUpgradeDialog::ShowDesignPreview() {
  auto* preview = dynamic_cast<CAnimButtonControl*>(GetControl(UD_PREVIEW));
  if (!preview) return;
  if (!m_design.m_Chassis) {
    preview->ClearFrames();
    preview->SetText(CWString());
    return;
  }
  CIconItemArray icon;
  const CParamRecord* view = BuildDesignIcon(m_design, icon, true);
  if (icon.GetSize() > 0) SetButtonIcon(preview, icon, view, 0, LocalTeamNumber());
  // A design without a picture is listed by name.
  CWString text = GetTypeName(m_design.m_Chassis);
  for (int32_t s = 0; s < kSlots; ++s)
    for (int32_t k = 0; k < 2; ++k)
      if (m_design.m_Slots[s][k]) {
        text += u"\n";
        text += GetTypeName(m_design.m_Slots[s][k]);
      }
  // With a picture the text is cleared, which also removes a list of names left from an earlier
  // design.
  preview->SetText(icon.GetSize() > 0 ? CWString() : text);
}

// Sums over all selected buildings, each compared with its own mounting: a change costing 100
// metal on three of them shows 300. The label is hidden without a current building, while that one
// is upgrading and when nothing costs anything.
void CUpgradeDialog::UpdatePrice() {
  CInterfaceControl* label = GetControl(UD_PRICE);
  if (!label) return;
  if (m_current < 0 || m_current >= int32_t(m_list.size()) || m_list[size_t(m_current)].upgrading > 0) {
    label->Show(0);
    return;
  }
  int32_t totals[3] = {};
  for (const Entry& e : m_list)
    if (e.selected) AddUpgradePrice(MountedDesign(e.building.get()), m_design, totals);
  const CWString text = FormatUpgradePrice(totals);
  label->SetText(text);
  label->Show(!text.IsEmpty());
}

void CUpgradeDialog::IssueUpgrades() {
  if (!m_design.m_Chassis) return;
  // Asks for the job count now instead of using the stored e.upgrading, which is refreshed only by
  // the timer and may be a tick behind. Buildings already upgrading get no further orders.
  for (const Entry& e : m_list)
    if (e.selected && UpgradeJobs(e.building.get()) == 0) IssueUpgradeOrders(e.building.get(), m_design);
}

// Does its work at most once per game tick, however often the timer fires, and redraws only if
// some job count has changed.
void CUpgradeDialog::UpdateUpgradingStates() {
  if (CGame::m_nTick == m_lastTick) return;
  m_lastTick = CGame::m_nTick;
  bool changed = false;
  for (size_t i = 0; i < m_list.size(); ++i) {
    const int32_t now = UpgradeJobs(m_list[i].building.get());
    if (now == m_list[i].upgrading) continue;
    m_list[i].upgrading = now;
    changed = true;
  }
  if (!changed) return;
  if (m_current >= 0 && m_current < int32_t(m_list.size())) {
    const bool currentUpgrading = m_list[size_t(m_current)].upgrading > 0;
    // Selected buildings must agree on upgrading, so those that no longer match the current one
    // are dropped from the selection.
    for (Entry& e : m_list)
      if (e.selected && (e.upgrading > 0) != currentUpgrading) e.selected = 0;
    m_list[size_t(m_current)].selected = 1;
    CInterfaceControl* upgrade = GetControl(UD_UPGRADE);
    const bool wasEditable = upgrade && !(upgrade->GetState() & CSTATE_DISABLED);
    // The two are equal exactly when the display is out of date: editable though an upgrade has
    // begun, or locked though it has ended. A drop from 2 jobs to 1 leaves them different, and the
    // display stays. The rebuild takes the design from the mounted parts.
    if (wasEditable == currentUpgrading) ShowBuilding(false);
  }
  ShowBuildings();
  UpdatePrice();
}

void CUpgradeDialog::OnBuildingAdded(CBuilding* b) {
  // Remembers the building, not its index, because the insertion may move it. Without a current
  // building this is null, which no entry matches, so m_current stays -1.
  CBuilding* current = m_current >= 0 ? m_list[size_t(m_current)].building.get() : nullptr;
  if (!InsertBuilding(b)) return;
  for (int32_t i = 0; i < int32_t(m_list.size()); ++i)
    if (m_list[size_t(i)].building.get() == current) m_current = i;
  ShowBuildings();
}

void CUpgradeDialog::OnBuildingRemoved(CBuilding* b) {
  int32_t at = -1;
  for (int32_t i = 0; i < int32_t(m_list.size()); ++i)
    if (m_list[size_t(i)].building.get() == b) at = i;
  if (at < 0) return;
  CBuilding* current = m_current >= 0 ? m_list[size_t(m_current)].building.get() : nullptr;
  if (at == m_current) {
    current = nullptr;
    // When the current building goes, the first other selected one takes its place, so the player
    // can go on with the rest of the group.
    for (int32_t i = 0; i < int32_t(m_list.size()) && !current; ++i)
      if (i != at && m_list[size_t(i)].selected) current = m_list[size_t(i)].building.get();
  }
  m_list.erase(m_list.begin() + at);
  // The erasure has shifted the indexes, so the current building is searched for again. If there
  // is none, the index stays -1 and the design is reset.
  m_current = -1;
  for (int32_t i = 0; i < int32_t(m_list.size()); ++i)
    if (m_list[size_t(i)].building.get() == current) m_current = i;
  if (m_current < 0) ResetDesign();
  else if (!current || at <= m_current) ShowBuilding(true);
  ShowBuildings();
  UpdatePrice();
}

void CUpgradeDialog::OnGameEvent(int32_t type, CRefObject* object, int32_t, int32_t first) {
  if ((type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_AGENTS) && first && m_current >= 0) {
    // The cached answers depend on the owned parts, so they are dropped when those may have
    // changed. The rebuild then offers the new parts and keeps the player's edits.
    m_upgradableCache.clear();
    ShowBuilding(true);
  } else if (type == PLAYER_EVENT_BUILDING_ADDED) {
    // Objects that are not buildings arrive as null; InsertBuilding refuses null and the removal
    // finds no such entry.
    OnBuildingAdded(dynamic_cast<CBuilding*>(object));
  } else if (type == PLAYER_EVENT_BUILDING_REMOVED) {
    OnBuildingRemoved(dynamic_cast<CBuilding*>(object));
  }
}

int32_t CUpgradeDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  CInterfaceControl* a = GetControl(UD_BUILDING_FIRST);
  CInterfaceControl* b = GetControl(UD_BUILDING_FIRST + kUpgradeBuildingButtons - 1);
  // The area runs from the top left of the first button to the bottom right of the last, so gaps
  // between buttons count too. Within it the wheel is consumed even when the list cannot move
  // further.
  if (a && b && x >= a->GetRect().left && x < b->GetRect().right && y >= a->GetRect().top && y < b->GetRect().bottom) {
    const int32_t count = int32_t(m_list.size());
    if (delta > 0 && m_buildingStart > 0) m_buildingStart -= 2;
    else if (delta <= 0 && m_buildingStart < count - kUpgradeBuildingButtons) m_buildingStart += 2;
    ShowBuildings();
    return 1;
  }
  return CInterfaceWindow::OnMouseWheel(x, y, delta, mods);
}
