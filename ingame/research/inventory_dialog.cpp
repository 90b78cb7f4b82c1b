/*
 * Shows one hero's inventory as a scrolling grid of grouped items and four equipment slots, and
 * turns clicks into orders for that hero. The hero is a counted file-wide pointer, set by
 * OpenInventoryDialog and released when the dialog closes. Fill replaces the template's controls
 * once; after that, timer messages let FollowHero compare the hero with the copies kept in the
 * dialog and redraw what changed. Use, Drop and ToggleAutoMode only issue orders; the display
 * follows once the hero himself has changed. Group indexes count over the whole list, and m_first
 * relates them to cells.
 */
#include "ingame/research/inventory_dialog.h"

#include <algorithm>

#include "engine/Misc/language.h"
#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/movement_kinds.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/describe/type_description.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/anim_button.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/scroll_bar.h"

namespace inventory_dialog_cpp {
// Item flags with an automatic mode (regeneration artefacts).
constexpr int32_t kAutoModeMask = HERO_AUTO_VEHICLE_HP | HERO_AUTO_HP_MIND | HERO_AUTO_SHIELD;
constexpr uint32_t kButtonStyle = 0x98010000;

CHero* g_hero = nullptr;  // counted while a dialog is open

void HoldHero(CHero* hero) {
  // AddRef comes before Release so that passing the hero already held cannot drop his last
  // reference. Null just releases the current hero.
  if (hero) hero->AddRef();
  if (g_hero) g_hero->Release();
  g_hero = hero;
}

bool IsAlive(const CHero* hero) { return hero && (hero->m_nFlags & 0x40u); }

int32_t HeroTeam() {
  const auto* owner = g_hero ? dynamic_cast<const CPlayer*>(g_hero->m_pPlayer) : nullptr;
  const CGamePlayer* g = owner ? owner->GetGamePlayer() : nullptr;
  return g ? g->m_nTeam : 0;
}

// An item shown as a particle effect shows it stopped: the particles of its
// warm-up live out and no new ones come.
void StopIconEffect(CAnimButtonControl* button) {
  if (button && !button->GetItems().empty()) button->GetItems().front().StopParticle();
}

bool HasAutoMode(ParamID type) {
  return CHero::IsArtefactRecord(type) && (GetParamInt(type, RV_ARTEFACT_FLAGS) & kAutoModeMask);
}
}  // namespace inventory_dialog_cpp

// Highest first row, with four groups to a row and three rows in view, or -1 when no scrolling is
// needed. 12 groups fit; 13 to 16 give 1, and 17 gives (17 - 9) / 4 = 2.
int32_t InventoryScrollMax(int32_t groups) { return groups < 13 ? -1 : (groups - 9) / 4; }

int32_t InventoryFirstShown(int32_t wish, int32_t groups) {
  const int32_t max = InventoryScrollMax(groups);
  if (max < 0) return 0;
  // Rounds down to a whole row, so the first shown group is a multiple of 4. With 17 groups the
  // maximum is 2: a wish of 7 gives row 1 and group 4, a wish of 100 gives row 2 and group 8.
  return std::clamp(wish / 4, 0, max) * 4;
}

// Takes the first four non-zero mounts in order; slots left over keep -1. Values 0, 5, 0, 1
// followed by zeros give 1, 3, -1, -1.
std::vector<int32_t> EquipmentMountIndexes(const int32_t mountValues[10]) {
  std::vector<int32_t> slots(4, -1);
  size_t n = 0;
  for (int32_t m = 0; m < 10 && n < 4; ++m)
    if (mountValues[m]) slots[n++] = m;
  return slots;
}

CHero* GetInventoryHero() { return inventory_dialog_cpp::g_hero; }

CInventoryDialog* OpenInventoryDialog(CHero* hero) {
  if (!hero) return nullptr;
  auto* dialog = new CInventoryDialog;
  // The hero is held before OpenDialog because the dialog finds him only through the global
  // pointer. Fill waits until the dialog is open, since it looks up the template's controls.
  inventory_dialog_cpp::HoldHero(hero);
  auto* open = static_cast<CInventoryDialog*>(OpenDialog(dialog, kInventoryTemplate, 0, 1, 0, nullptr));
  if (!open) {
    inventory_dialog_cpp::HoldHero(nullptr);
    return nullptr;
  }
  open->Fill();
  return open;
}

CInventoryDialog::~CInventoryDialog() { m_tooltips.Clear(); }

int32_t CInventoryDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  using namespace inventory_dialog_cpp;
  // Close can run inside this call, and the base class is still called afterwards; the reference
  // keeps the window alive until then.
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND: {
      // A cell id becomes a group index by adding m_first; a cell past the last group gives an
      // index that UpdateMarks resets to -1.
      const int32_t id = int32_t(wParam);
      if (id == INV_CLOSE) Close();
      else if (id == INV_DROP) Drop();
      else if (id == INV_USE) Use();
      else if (id >= INV_SLOT_FIRST && id < INV_SLOT_FIRST + 4) SelectSlot(id - INV_SLOT_FIRST);
      else if (id >= INV_CELL_FIRST && id < INV_CELL_FIRST + INV_CELL_COUNT) SelectGroup(m_first + id - INV_CELL_FIRST);
      break;
    }
    case WMSG_OPEN: m_pause.Opened(); break;
    case WMSG_CLOSED:
      m_tooltips.Clear();
      m_pause.Closed();
      HoldHero(nullptr);
      break;
    case WMSG_KEYDOWN: {
      const IngameServices& s = GetIngameServices();
      // The shortcut of order 29, which opens the inventory, also closes it, and the key is not
      // passed on.
      if (!s.isCaptureActive() && s.isShortcutKey && s.isShortcutKey(29, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    }
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) Close();
      break;
    case WMSG_TIMER: FollowHero(); break;
    case WMSG_SCROLL_TRACKING:
    case WMSG_SCROLL_FINAL:
      if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(INV_SCROLL))) ShowCells(bar->GetPos() * 4);
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CInventoryDialog::Fill() {
  using namespace inventory_dialog_cpp;
  CHero* hero = g_hero;
  if (!hero) return;
  ReplaceByAnimButton(this, INV_HERO, kButtonStyle);
  for (int32_t i = 0; i < 4; ++i) ReplaceByAnimButton(this, INV_SLOT_FIRST + i, kButtonStyle);
  // The two model controls serve only for their frame styles, which have to be read before the
  // models are removed and before the first cell is replaced.
  if (CInterfaceControl* c = GetControl(INV_COUNT_MODEL)) m_countStyle = c->GetFrameStyle();
  if (CInterfaceControl* c = GetControl(INV_CELL_FIRST)) m_usableStyle = c->GetFrameStyle();
  if (CInterfaceControl* c = GetControl(INV_UNUSABLE_MODEL)) m_unusableStyle = c->GetFrameStyle();
  RemoveControl(this, INV_COUNT_MODEL);
  RemoveControl(this, INV_UNUSABLE_MODEL);
  for (int32_t c = 0; c < INV_CELL_COUNT; ++c) {
    CInterfaceControl* old = GetControl(INV_CELL_FIRST + c);
    if (!old) continue;
    const RECT r = old->GetRect();
    old->Destroy();
    MakeControl<CAnimButtonControl>([&](CAnimButtonControl* b) {
      return b->CreateAnim(kButtonStyle, r, this, INV_CELL_FIRST + c, m_usableStyle);
    });
    const int32_t lineHeight = std::max<int32_t>(ScaleInterfaceY(12), 1);
    // The count label covers the bottom line of the cell. Its id is the cell's id + 120, the
    // offset ShowCells uses to find it again, and it stays hidden until a group of two or more is
    // shown.
    const RECT labelRect{r.left, r.bottom - lineHeight, r.right - 2, r.bottom};
    MakeControl<CStaticControl>([&](CStaticControl* s) {
      return s->Create(CSTATE_HIDDEN | StaticStateFromStyle(0x80800002), labelRect, m_countStyle, this,
                       INV_CELL_FIRST + c + 120, PLACE_POPUP);
    });
  }
  if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(INV_SCROLL))) bar->SetPageStep(3);
  if (CInterfaceControl* name = GetControl(INV_NAME)) name->SetText(GetTypeName(hero->m_nParamID));
  ShowSizes();
  ShowHeroModel();
  m_heroText = HeroDescription();
  m_tooltips.Set(INV_HERO, GetControl(INV_HERO), m_heroText);
  // Each Build step fills the data that its Show step reads, so the pairs must keep this order.
  BuildEquipmentSlots();
  ShowEquipmentSlots();
  BuildGroups();
  ShowCells(0);
  m_dropAllowed = hero->GetMovementKind() == MOVEMENT_GROUND;
  if (CInterfaceControl* drop = GetControl(INV_DROP)) drop->Enable(m_dropAllowed);
}

CWString CInventoryDialog::HeroDescription() const {
  return inventory_dialog_cpp::g_hero ? GetTypeName(inventory_dialog_cpp::g_hero->m_nParamID) : CWString();
}

void CInventoryDialog::ShowHeroModel() {
  CHero* hero = inventory_dialog_cpp::g_hero;
  auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(INV_HERO));
  if (!hero || !b) return;
  CIconItemArray icon;
  const CParamRecord* view = BuildIconForObject(hero, icon, true);
  SetButtonIcon(b, icon, view, 0, inventory_dialog_cpp::HeroTeam());
}

void CInventoryDialog::ShowSizes() {
  CHero* hero = inventory_dialog_cpp::g_hero;
  if (!hero) return;
  const int32_t used = hero->GetUsedPlaces(), total = hero->GetInventorySize();
  if (used == m_used && total == m_total) return;
  m_used = used, m_total = total;
  if (CInterfaceControl* c = GetControl(INV_SIZE)) c->SetText(FormatTranslated("translateInventorySizeFormat", used, total));
}

void CInventoryDialog::BuildGroups() {
  CHero* hero = inventory_dialog_cpp::g_hero;
  m_inventory.clear();
  if (!hero) {
    m_groups.clear();
    return;
  }
  // The raw list is kept beside the groups because FollowHero compares it with the hero's to
  // notice a change; m_autoFlags is kept for the same reason.
  for (int32_t i = 0; i < hero->m_arrInventory.GetSize(); ++i) m_inventory.push_back(hero->m_arrInventory[i]);
  m_groups = GroupInventory(m_inventory, [hero](ParamID id) { return hero->CanUseItem(id) != 0; });
  m_autoFlags = hero->m_nAutoUse;
}

std::vector<std::pair<ParamID, int32_t>> CInventoryDialog::MountedParts() const {
  std::vector<std::pair<ParamID, int32_t>> parts;
  CHero* hero = inventory_dialog_cpp::g_hero;
  if (!hero) return parts;
  for (int32_t i = 0; i < hero->m_Parts.GetSize(); ++i) {
    CGameObject* part = hero->m_Parts[i];
    if (part && (part->GetClassID() & 0x9) == 0x9) parts.emplace_back(part->m_nParamID, part->GetMountIndex());
  }
  return parts;
}

void CInventoryDialog::BuildEquipmentSlots() {
  CHero* hero = inventory_dialog_cpp::g_hero;
  m_mounted = MountedParts();
  int32_t values[10] = {};
  for (int32_t m = 0; m < 10; ++m) values[m] = hero ? hero->RecordInt(RV_ACTIVE_SLOT_MASK0 + m) : 0;
  const std::vector<int32_t> mounts = EquipmentMountIndexes(values);
  for (int32_t i = 0; i < 4; ++i) {
    // A slot holds the mounted part's type, 0 for none, and its mount index. The >= 0 test keeps
    // an unused slot, whose index is -1, from matching a part.
    m_slots[i] = {0, mounts[size_t(i)]};
    for (const auto& [id, mount] : m_mounted)
      if (mounts[size_t(i)] >= 0 && mount == mounts[size_t(i)]) m_slots[i].first = id;
  }
}

void CInventoryDialog::ShowEquipmentSlots() {
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t id = INV_SLOT_FIRST + i;
    m_tooltips.Remove(id);
    auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(id));
    if (!b) continue;
    const ParamID part = m_slots[i].first;
    b->SetState(CSTATE_CHECKED, 0);
    if (!part) {
      b->ClearFrames();
      b->Enable(0);
      continue;
    }
    // A part may name another type to be shown as. Icon and name come from that type, while
    // m_slots keeps the real part, which Use and Drop put into their orders.
    const ParamID shown = GetParamInt(part, RV_PART_SHOWN_AS) ? ParamID(GetParamInt(part, RV_PART_SHOWN_AS)) : part;
    ShowTypeIcon(b, shown, inventory_dialog_cpp::HeroTeam());
    inventory_dialog_cpp::StopIconEffect(b);
    b->Enable(1);
    CWString shortText, longText;
    GetTypeNameAndDescription(shown, shortText, longText, DIALOG_KIND_INVENTORY, -1.0f, false, false);
    m_tooltips.Set(id, b, shortText);
  }
  UpdateMarks();
}

CWString CInventoryDialog::ItemTooltip(int32_t group) const {
  if (group < 0 || group >= int32_t(m_groups.size())) return CWString();
  const ParamID type = m_groups[size_t(group)].type;
  CWString shortText, longText;
  GetTypeNameAndDescription(type, shortText, longText, DIALOG_KIND_INVENTORY, -1.0f, false, false);
  if (inventory_dialog_cpp::HasAutoMode(type)) {
    CWString mode;
    // The mode is read from m_autoFlags, the copy taken by BuildGroups, so that has to run before
    // the tooltips are built.
    Translate(mode, (m_autoFlags & GetParamInt(type, RV_ARTEFACT_FLAGS))
                        ? "translateInventoryRegenerationArtefactAutoModeOn"
                        : "translateInventoryRegenerationArtefactAutoModeOff");
    shortText += u"\n";
    shortText += mode;
  }
  return shortText;
}

void CInventoryDialog::ShowCells(int32_t first) {
  const int32_t count = int32_t(m_groups.size());
  m_first = InventoryFirstShown(first, count);
  if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(INV_SCROLL))) {
    const int32_t max = InventoryScrollMax(count);
    bar->Show(max >= 0);
    if (max >= 0) {
      bar->SetRange(0, max, 1, 0);
      bar->SetPos(m_first / 4, 1);
    }
  }
  for (int32_t c = 0; c < INV_CELL_COUNT; ++c) {
    const int32_t id = INV_CELL_FIRST + c;
    m_tooltips.Remove(id);
    auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(id));
    CInterfaceControl* label = GetControl(id + 120);
    const int32_t g = m_first + c;
    if (!b) continue;
    b->SetState(CSTATE_CHECKED, 0);
    if (g >= count) {
      // An empty cell gets the usable frame back, in case it last showed an unusable item.
      // Disabling it makes double clicks and right clicks pass it by.
      if (m_usableStyle && b->GetFrameStyle() != m_usableStyle) b->SetRect(b->GetRect(), m_usableStyle);
      b->ClearFrames();
      b->Enable(0);
      if (label) label->Show(0);
      continue;
    }
    const InventoryGroup& group = m_groups[size_t(g)];
    const CFrameStyle* style = group.usable ? m_usableStyle : m_unusableStyle;
    if (style && b->GetFrameStyle() != style) b->SetRect(b->GetRect(), style);
    ShowTypeIcon(b, group.type, inventory_dialog_cpp::HeroTeam());
    inventory_dialog_cpp::StopIconEffect(b);
    b->Enable(1);
    if (label) {
      label->SetText(FormatTranslated("translateInventoryCountFormat", group.count));
      label->Show(group.count >= 2);
    }
    m_tooltips.Set(id, b, ItemTooltip(g));
  }
  UpdateMarks();
}

void CInventoryDialog::UpdateMarks() {
  // Drops a selection that no longer exists: a group index past the end, or a slot whose part is
  // gone.
  if (m_selectedGroup >= int32_t(m_groups.size())) m_selectedGroup = -1;
  if (m_selectedSlot < 0 || m_selectedSlot > 3 || !m_slots[m_selectedSlot].first) m_selectedSlot = -1;
  for (int32_t c = 0; c < INV_CELL_COUNT; ++c)
    if (CInterfaceControl* b = GetControl(INV_CELL_FIRST + c))
      b->SetState(CSTATE_CHECKED, m_selectedGroup >= 0 && m_first + c == m_selectedGroup);
  for (int32_t i = 0; i < 4; ++i)
    if (CInterfaceControl* b = GetControl(INV_SLOT_FIRST + i)) b->SetState(CSTATE_CHECKED, i == m_selectedSlot);
}

void CInventoryDialog::SelectGroup(int32_t group) {
  m_selectedGroup = group;
  m_selectedSlot = -1;
  UpdateMarks();
}

void CInventoryDialog::SelectSlot(int32_t slot) {
  m_selectedSlot = slot;
  m_selectedGroup = -1;
  UpdateMarks();
}

void CInventoryDialog::IssueToHero(int32_t type, ParamID id, int32_t param) {
  CHero* hero = inventory_dialog_cpp::g_hero;
  if (!hero) return;
  auto* order = new CCommand(uint16_t(type));
  order->m_ParamIDs[0] = id;
  order->m_nParam = param;
  IssueObjectOrder(order, hero);
  order->Release();
}

void CInventoryDialog::Use() {
  if (m_selectedGroup >= 0 && m_selectedGroup < int32_t(m_groups.size()))
    IssueToHero(eCommandUseObjectFromInventory, m_groups[size_t(m_selectedGroup)].type, 0);
  else if (m_selectedSlot >= 0 && m_selectedSlot < 4 && m_slots[m_selectedSlot].first)
    IssueToHero(eCommandMoveEquipmentToInventory, m_slots[m_selectedSlot].first, 0);
}

void CInventoryDialog::Drop() {
  if (m_selectedGroup >= 0 && m_selectedGroup < int32_t(m_groups.size()))
    IssueToHero(eCommandDropObjectFromInventory, m_groups[size_t(m_selectedGroup)].type, 0);
  else if (m_selectedSlot >= 0 && m_selectedSlot < 4 && m_slots[m_selectedSlot].first)
    IssueToHero(eCommandDropEquipment, m_slots[m_selectedSlot].first, 0);
}

void CInventoryDialog::ToggleAutoMode(int32_t group) {
  if (group < 0 || group >= int32_t(m_groups.size())) return;
  const ParamID type = m_groups[size_t(group)].type;
  if (!inventory_dialog_cpp::HasAutoMode(type)) return;
  const int32_t flags = GetParamInt(type, RV_ARTEFACT_FLAGS);
  // The order number follows the first flag found: an item with both HERO_AUTO_HP_MIND and
  // HERO_AUTO_VEHICLE_HP sends 33. With neither, HasAutoMode has left only HERO_AUTO_SHIELD, which
  // sends 35.
  const int32_t order = (flags & HERO_AUTO_HP_MIND) ? 33 : (flags & HERO_AUTO_VEHICLE_HP) ? 34 : 35;
  CHero* hero = inventory_dialog_cpp::g_hero;
  // The parameter is 1 when none of the item's flags is set in m_nAutoUse and 0 otherwise, so the
  // order asks for the opposite of the present mode.
  const int32_t on = hero && (hero->m_nAutoUse & flags) ? 0 : 1;
  IssueToHero(order, 0, on);
}

void CInventoryDialog::FollowHero() {
  using namespace inventory_dialog_cpp;
  // Timer messages can come more often than game ticks; the hero is looked at once per tick, and
  // not at all while the tick stands still.
  if (CGame::m_nTick == m_lastTick) return;
  m_lastTick = CGame::m_nTick;
  UiRef<CInterfaceWindow> keep(this);
  CHero* hero = g_hero;
  if (!IsAlive(hero)) {
    Close();
    return;
  }
  std::vector<ParamID> now;
  for (int32_t i = 0; i < hero->m_arrInventory.GetSize(); ++i) now.push_back(hero->m_arrInventory[i]);
  if (now != m_inventory || hero->m_nAutoUse != m_autoFlags) {
    // Regrouping can move an item to another index, so the selection is remembered by type and
    // looked up again. If the selected type moves from index 2 to 1, the mark follows it; if the
    // type is gone, the selection stays -1.
    const ParamID selected =
        m_selectedGroup >= 0 && m_selectedGroup < int32_t(m_groups.size()) ? m_groups[size_t(m_selectedGroup)].type : 0;
    BuildGroups();
    if (selected) {
      m_selectedGroup = -1;
      for (size_t g = 0; g < m_groups.size(); ++g)
        if (m_groups[g].type == selected) m_selectedGroup = int32_t(g);
    }
    // Passing the old first group keeps the scroll position, clamped if the list shrank: going
    // from 17 groups, shown from 8, to 16 groups gives 4.
    ShowCells(m_first);
  }
  // BuildEquipmentSlots also refreshes m_mounted; without that, this branch would run again on
  // each new tick.
  if (MountedParts() != m_mounted) {
    ShowHeroModel();
    BuildEquipmentSlots();
    ShowEquipmentSlots();
  }
  const CWString text = HeroDescription();
  if (text != m_heroText) {
    m_heroText = text;
    m_tooltips.Set(INV_HERO, GetControl(INV_HERO), m_heroText);
  }
  ShowSizes();
  const int32_t drop = hero->GetMovementKind() == MOVEMENT_GROUND;
  if (drop != m_dropAllowed) {
    m_dropAllowed = drop;
    if (CInterfaceControl* b = GetControl(INV_DROP)) b->Enable(drop);
  }
}

RECT CInventoryDialog::GridArea() {
  CInterfaceControl* a = GetControl(INV_CELL_FIRST);
  CInterfaceControl* b = GetControl(INV_CELL_FIRST + INV_CELL_COUNT - 1);
  // The empty rectangle contains no point under the half-open test in OnMouseWheel, so with a
  // missing cell the wheel goes to the base class.
  if (!a || !b) return RECT{0, 0, 0, 0};
  return RECT{a->GetRect().left, a->GetRect().top, b->GetRect().right, b->GetRect().bottom};
}

int32_t CInventoryDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(INV_SCROLL));
  const RECT area = GridArea();
  const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
  if (!bar || !bar->IsVisible() || !inside) return CInterfaceWindow::OnMouseWheel(x, y, delta, mods);
  const int32_t row = m_first / 4, max = InventoryScrollMax(int32_t(m_groups.size()));
  // A delta below 1 moves one row down, any other one row up. At either end nothing is redrawn,
  // but the message still counts as handled.
  const int32_t next = delta < 1 ? std::min(row + 1, max) : std::max(row - 1, 0);
  if (next != row) ShowCells(next * 4);
  return 1;
}

int32_t CInventoryDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(INV_SCROLL));
  const int32_t step = DragScrollStep(x, y, mods, GridArea(), bar && bar->IsVisible(), &m_drag);
  if (step == kDragNotHandled) return CInterfaceWindow::OnMouseMove(x, y, mods);
  // The step counts rows; ShowCells clamps the result, so a drag past either end stops there.
  if (step) ShowCells(m_first + step * 4);
  return 2;
}

int32_t CInventoryDialog::OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) {
  const auto hit = [&](int32_t id) {
    CInterfaceControl* c = GetControl(id);
    // Empty cells and slots are disabled when shown, so a hit means there is an item to act on.
    if (!c || (c->GetState() & CSTATE_DISABLED)) return false;
    const RECT r = c->GetRect();
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  for (int32_t c = 0; c < INV_CELL_COUNT; ++c)
    if (hit(INV_CELL_FIRST + c)) {
      SelectGroup(m_first + c);
      Use();
      return 1;
    }
  for (int32_t i = 0; i < 4; ++i)
    if (hit(INV_SLOT_FIRST + i)) {
      SelectSlot(i);
      Use();
      return 1;
    }
  return CInterfaceWindow::OnLDoubleClick(x, y, mods);
}

int32_t CInventoryDialog::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  for (int32_t c = 0; c < INV_CELL_COUNT; ++c) {
    CInterfaceControl* b = GetControl(INV_CELL_FIRST + c);
    if (!b || (b->GetState() & CSTATE_DISABLED)) continue;
    const RECT r = b->GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      // The click counts as handled even when the item has no automatic mode and ToggleAutoMode
      // does nothing.
      ToggleAutoMode(m_first + c);
      return 1;
    }
  }
  return CInterfaceWindow::OnRButtonUp(x, y, mods);
}
