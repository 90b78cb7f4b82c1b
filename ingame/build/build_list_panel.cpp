// The grid base of the build panel and its lists: cells built from the
// template, showing and scrolling items, tooltips, shortcut keys, drag
// scrolling and the placement beside the build panel.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/Misc/registry.h"
#include "game/control/game_control_ops.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/build/build_panels.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/dik.h"
#include "ui/anim_button.h"
#include "ui/control.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/rich_text_escape.h"
#include "ui/scroll_bar.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace build_list_panel_cpp {

// A cell: an animated button whose name (the stand-in for a blank face) is
// set in the scheme's small print, font 2, so three short lines fit.
class CBuildCell : public CAnimButtonControl {
 public:
  // TEXT_MARKUP makes the button read tags in its caption. RefreshCells starts a name with "<f2>";
  // without this flag the tag would be printed as plain letters.
  int32_t GetTextFlags() override { return CAnimButtonControl::GetTextFlags() | TEXT_MARKUP; }
};

// Entries 0 to 3 are text labels and entry 4 is the progress bar. BuildControls uses the same
// index for m_labels, and for kLabelStyles up to 3, so the order here must match both.
constexpr int32_t kLabelIds[5] = {BUILD_LABEL1, BUILD_LABEL2, BUILD_LABEL3, BUILD_SHORTCUT_LABEL, BUILD_PROGRESS};
// Right-aligned labels: 2300 and 2400.
constexpr uint32_t kLabelStyles[4] = {0x2, 0x2, 0x0, 0x0};

// Digit keys 1..9, 0; the two letter layouts (rows, blocks).
constexpr int32_t kDigitKeys[10] = {DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_7, DIK_8, DIK_9, DIK_0};
// The position in the array is the item's index in the list: item 0 is Q in both layouts, while
// item 10 is A here and T in the blocks layout.
constexpr int32_t kRowsLayout[27] = {DIK_Q, DIK_W, DIK_E, DIK_R, DIK_T, DIK_Y, DIK_U, DIK_I, DIK_O, DIK_P, DIK_A, DIK_S, DIK_D, DIK_F,
                                     DIK_G, DIK_H, DIK_J, DIK_K, DIK_L, DIK_Z, DIK_X, DIK_C, DIK_V, DIK_B, DIK_N, DIK_M, DIK_COMMA};
// Nine keys form one block of three by three: Q W E, A S D, Z X C are items 0 to 8, then R T Y, F
// G H, V B N are items 9 to 17.
constexpr int32_t kBlocksLayout[27] = {DIK_Q, DIK_W, DIK_E, DIK_A, DIK_S, DIK_D, DIK_Z, DIK_X, DIK_C, DIK_R, DIK_T, DIK_Y, DIK_F, DIK_G,
                                       DIK_H, DIK_V, DIK_B, DIK_N, DIK_U, DIK_I, DIK_O, DIK_J, DIK_K, DIK_L, DIK_M, DIK_COMMA, DIK_PERIOD};

// "BuildShortcutsType" of the Interface key: 0 the rows layout, else the
// blocks layout; 1 is written when the value is missing.
uint32_t BuildShortcutsType() {
  CRegistryKeyPair key("Interface");
  // This default marks a missing value, so a stored 0xFFFFFFFF is also replaced by 1.
  const uint32_t missing = 0xFFFFFFFFu;
  uint32_t value = key.ReadDword("BuildShortcutsType", missing);
  if (value == missing) {
    value = 1;
    key.WriteDword("BuildShortcutsType", value);
  }
  return value;
}

// Estimates the length of a move without a square root: the longer side plus half the shorter. A
// move of 3 and 4 gives 4 + 1 = 5; one of 10 and 10 gives 15, where the true length is about 14.1.
int32_t DragDistance(int32_t dx, int32_t dy) {
  dx = std::abs(dx), dy = std::abs(dy);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

}  // namespace build_list_panel_cpp

using namespace build_list_panel_cpp;

// Each of the three resources must cover its own cost, and an equal amount is enough. Amounts 100,
// 0, 50 against costs 100, 0, 60 give 0 because of the third.
int32_t ResourcesCoverCost(const int32_t amounts[3], const int32_t costs[3]) {
  for (int32_t k = 0; k < 3; ++k)
    if (amounts[k] < costs[k]) return 0;
  return 1;
}

// The order of the values counts: {1, 2} gives 1 ^ 2 ^ 128 = 131, while {2, 1} gives 2 ^ 1 ^ 256 =
// 259. The work is done unsigned so that the left shift may drop high bits. An empty list and a
// single 0 both give 0.
uint32_t FoldStateHash(const std::vector<int32_t>& values) {
  if (values.empty()) return 0;
  uint32_t h = uint32_t(values[0]);
  for (size_t i = 1; i < values.size(); ++i) h = h ^ (h >> 25) ^ uint32_t(values[i]) ^ (h << 7);
  return h;
}

// The local player's team number: the side colour of the pictures.
int32_t LocalTeam() {
  const CPlayer* p = CGame::GetLocalPlayer();
  const CGamePlayer* g = p ? p->GetGamePlayer() : nullptr;
  return g ? g->m_nTeam : 0;
}

// Without a hook the answer is 0, which callers testing for Ctrl, Alt or Shift read as no key
// held.
int32_t BuildPanelModifiers() {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  return h.modifiers ? h.modifiers() : 0;
}

// Takes over one reference of the caller and gives it up on success and on failure alike. The
// returned pointer carries no reference, so a caller that still needs the window afterwards must
// hold its own, as OpenNewList does.
CBuildListPanel* OpenListWindow(CBuildListPanel* window, int32_t templateId, CInterfaceWindow* after) {
  if (!window->LoadTemplate(templateId, nullptr, 1, 0, nullptr) || !window->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    window->Release();
    return nullptr;
  }
  if (after && after->IsOpen()) PlaceInterfaceWindowAbove(window, after);
  window->Release();
  return window;
}

CBuildListPanel::~CBuildListPanel() { DestroyTooltips(); }

// Closes the tooltips that are still open, then drops the panel's references. The list is empty
// afterwards, so the calls from RefreshCells, WMSG_CLOSED and the destructor may follow one
// another.
void CBuildListPanel::DestroyTooltips() {
  for (auto& t : m_tooltips)
    if (t && t->IsOpen()) t->CloseElement();
  m_tooltips.clear();
}

// Uses the template's controls as patterns. The labels and the bar of the first cell are measured
// against that cell and removed, then each cell is replaced by a CBuildCell with its own copies at
// the same offsets. It must run before RefreshCells, which finds the controls by the ids given
// here.
void CBuildListPanel::BuildControls() {
  // UpdatePosition measures from this rectangle, so a panel must be at its starting place before
  // BuildControls runs; the OnOpen methods anchor or place it first.
  m_creation = m_rect;
  CInterfaceControl* first = GetControl(BUILD_CELL_FIRST);
  const RECT cell0 = first ? first->GetRect() : RECT{0, 0, 0, 0};
  for (int32_t k = 0; k < 5; ++k) {
    m_labels[k] = LabelTemplate{};
    CInterfaceControl* t = GetControl(kLabelIds[k]);
    if (!t) continue;
    const RECT r = t->GetRect();
    m_labels[k].exists = 1;
    m_labels[k].offset = RECT{r.left - cell0.left, r.top - cell0.top, r.right - cell0.left, r.bottom - cell0.top};
    m_labels[k].frameStyle = t->GetFrameStyle();
    // The pattern must go because the copy for cell 0 takes the same id.
    t->Destroy();
  }
  // The grid: consecutive cell ids; a cell right of the first one's middle
  // adds a column until the first that does not.
  int32_t count = 0;
  m_columns = 1;
  bool counting = true;
  for (CInterfaceControl* c = first; c; c = GetControl(BUILD_CELL_FIRST + count)) {
    if (count > 0 && counting) {
      // With a first cell from 0 to 50 the middle is 25: cells at 60 and 120 add two columns, and
      // the next one at 0 starts the second row and ends the counting.
      if (c->GetRect().left > (cell0.left + cell0.right) / 2) ++m_columns;
      else counting = false;
    }
    ++count;
  }
  m_columns = std::max(m_columns, 1);
  m_rows = count / m_columns;
  for (int32_t i = 0; i < count; ++i) {
    CInterfaceControl* old = GetControl(BUILD_CELL_FIRST + i);
    if (!old) continue;
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    old->Destroy();
    MakeControl<CBuildCell>(
        [&](CBuildCell* c) { return c->CreateAnim(0x90000000, r, this, BUILD_CELL_FIRST + i, style); });
    for (int32_t k = 0; k < 4; ++k) {
      if (!m_labels[k].exists) continue;
      const LabelTemplate& t = m_labels[k];
      const CInterfaceFont* font = GetTextStyle(t.frameStyle, 0);
      // The label is made one text line high; without a font it keeps the height it has in the
      // template.
      const int32_t line = font ? const_cast<CInterfaceFont*>(font)->CellHeight() : t.offset.bottom - t.offset.top;
      // In a cell 50 high with a line of 10, a label at 2 to 22 is nearer the top (2 against 28)
      // and becomes 2 to 12; one at 30 to 48 is nearer the bottom and becomes 38 to 48.
      RECT lr{r.left + t.offset.left, r.top + t.offset.top, r.left + t.offset.right, r.top + t.offset.bottom};
      // Keep the edge nearer the cell's own edge.
      if (t.offset.top <= (r.bottom - r.top) - t.offset.bottom) lr.bottom = lr.top + line;
      else lr.top = lr.bottom - line;
      MakeControl<CStaticControl>([&](CStaticControl* c) {
        return c->Create(StaticStateFromStyle(0x90800000 | kLabelStyles[k]) | CSTATE_STATIC_NOWRAP, lr, t.frameStyle,
                         this, kLabelIds[k] + i, PLACE_POPUP);
      });
    }
    if (m_labels[4].exists) {
      const RECT& o = m_labels[4].offset;
      const RECT br{r.left + o.left, r.top + o.top, r.left + o.right, r.top + o.bottom};
      MakeControl<CIngameProgressBar>([&](CIngameProgressBar* c) {
        return c->CreateProgress(0x80800000, br, this, BUILD_PROGRESS + i, m_labels[4].frameStyle);
      });
    }
  }
  UpdatePosition();
}

// Shifts the list by as much as the build panel has moved since its creation. It counts from
// m_creation, not from the current place, so repeated calls do not add up: a list created at y 500
// goes to 480 when the panel went from 600 to 580.
void CBuildListPanel::UpdatePosition() {
  auto* panel = dynamic_cast<CBuildListPanel*>(GetListsBuildPanel());
  if (!panel || panel == this) return;
  const RECT& pc = panel->GetCreationRect();
  const RECT& pr = panel->GetRect();
  const int32_t x = m_creation.left + pr.left - pc.left, y = m_creation.top + pr.top - pc.top;
  if (x != m_rect.left || y != m_rect.top) MoveTo(x, y);
}

void CBuildListPanel::Refresh(int32_t, int32_t tooltipsSwitched) {
  if (tooltipsSwitched) RefreshCells(m_first);
}

void CBuildListPanel::ScrollBack() {
  if (m_first > 0) RefreshCells(m_first - m_columns);
}

void CBuildListPanel::ScrollForward() {
  if (m_first + CellCount() < GetItemCount()) RefreshCells(m_first + m_columns);
}

// The one place that fills the cells: it asks the list's getters for the items from `first` on and
// writes states, icon, labels, progress and tooltips into the reused controls. Only the lower end
// is clamped here; ScrollTo and RefreshKeepingScroll see to the upper end.
void CBuildListPanel::RefreshCells(int32_t first) {
  DestroyTooltips();
  m_first = std::max(first, 0);
  const int32_t count = GetItemCount();
  const bool tooltips = HasTooltips() && !GetIngameServices().toolTipsDisabled();
  for (int32_t i = 0; i < CellCount(); ++i) {
    auto* cell = dynamic_cast<CAnimButtonControl*>(GetControl(BUILD_CELL_FIRST + i));
    const int32_t j = m_first + i;
    auto* bar = dynamic_cast<CProgressControl*>(GetControl(BUILD_PROGRESS + i));
    if (j < count) {
      CIconItemArray icon;
      // Cleared for each item, so that a GetItemIcon that sets no view does not leave the previous
      // item's view in use.
      m_iconView = nullptr;
      const int32_t hasIcon = GetItemIcon(j, icon);
      if (cell) {
        cell->SetState(CSTATE_CHECKED, IsItemChecked(j));
        cell->SetState(CSTATE_HIGHLIGHTED, IsItemGreyed(j));
        cell->Enable(IsItemEnabled(j));
        cell->Show(1);
        if (hasIcon) SetButtonIcon(cell, icon, m_iconView, 0, LocalTeam());
        else cell->ClearFrames();
      }
      SetItemLabel(BUILD_LABEL1, j, GetItemLabel1(j));
      SetItemLabel(BUILD_LABEL2, j, GetItemLabel2(j));
      SetItemLabel(BUILD_LABEL3, j, GetItemLabel3(j));
      SetItemLabel(BUILD_SHORTCUT_LABEL, j, GetItemShortcutText(j));
      int32_t pos = -1, max = -1;
      GetItemProgress(j, &pos, &max);
      SetItemProgress(j, pos, max);
      CWString tip, description;
      // Asked even with tooltips off: a cell without a picture takes its name from the tip.
      GetItemTexts(j, &tip, &description);
      // A cell without a picture names its item (the first line of its
      // tooltip), a word or a hyphenated part of one a line.
      if (cell && hasIcon) {
        cell->SetText(CWString());
      } else if (cell) {
        std::u16string name(tip.c_str());
        name = name.substr(0, name.find(u'\n'));
        std::replace(name.begin(), name.end(), u' ', u'\n');
        // "Heavy Anti-Air Gun" becomes the lines Heavy, Anti-, Air and Gun. The search goes on two
        // characters later, past the break just inserted; a hyphen at either end of the name gets
        // no break.
        for (size_t at = name.find(u'-'); at != std::u16string::npos; at = name.find(u'-', at + 2))
          if (at > 0 && at + 1 < name.size() && name[at + 1] != u'\n') name.insert(at + 1, 1, u'\n');
        CWString text(u"<f2>");
        text += EscapeRichText(CWString(name.c_str()));
        cell->SetText(text);
      }
      if (tooltips && cell) {
        if (!description.IsEmpty()) {
          auto label = UiRef<CTextLabel>::Adopt(new CExtendedTooltip);
          if (static_cast<CExtendedTooltip*>(label.get())->CreateForControl(tip, description, 0x800000, 1, cell, nullptr))
            m_tooltips.push_back(label);
        } else if (!tip.IsEmpty()) {
          auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
          if (label->Create(tip, cell, nullptr, 0x800000)) m_tooltips.push_back(label);
        }
      }
    } else {
      // Cells are reused while scrolling, so one past the last item must lose all that an earlier
      // item left in it.
      if (cell) {
        cell->SetState(CSTATE_CHECKED, 0);
        cell->SetState(CSTATE_HIGHLIGHTED, 0);
        cell->Enable(0);
        cell->ClearFrames();
        cell->SetText(CWString());
        cell->Show(ShowsEmptyCells());
      }
      for (int32_t id : {BUILD_LABEL1, BUILD_LABEL2, BUILD_LABEL3, BUILD_SHORTCUT_LABEL})
        if (CInterfaceControl* c = GetControl(id + i)) c->SetText(CWString());
      if (bar) bar->Show(0);
    }
  }
  const bool all = count <= CellCount();
  for (int32_t id : {BUILD_SCROLL_BACK, BUILD_SCROLL_FORWARD}) {
    CInterfaceControl* b = GetControl(id);
    if (!b) continue;
    b->Enable(id == BUILD_SCROLL_BACK ? m_first > 0 : m_first + CellCount() < count);
    b->Show(!all || ShowsScrollButtonsAlways());
  }
}

// Goes to the row that holds the item, then back until the last row in view holds an item too.
// With 4 columns, 2 rows and 10 items, index 9 gives 8; as 8 + 4 is not below 10 it steps back to
// 4, and 4 + 4 = 8 is.
void CBuildListPanel::ScrollTo(int32_t index) {
  int32_t d = m_columns * (std::max(index, 0) / m_columns);
  if (d >= 1)
    while (d + m_columns * (m_rows - 1) >= GetItemCount()) {
      d -= m_columns;
      if (d <= 0) break;
    }
  RefreshCells(std::max(d, 0));
}

// The list may have become shorter, so the old position is pulled back by ScrollTo's rule. Pass 0
// when the caller has already changed the items itself, otherwise BuildItems runs again.
void CBuildListPanel::RefreshKeepingScroll(int32_t rebuild) {
  int32_t a = m_first;
  if (rebuild) BuildItems();
  if (a > 0)
    while (a + m_columns * (m_rows - 1) >= GetItemCount()) {
      a -= m_columns;
      if (a <= 0) break;
    }
  RefreshCells(std::max(a, 0));
}

// Null for an item scrolled out of view, so the setters built on it simply skip such items;
// RefreshCells reads their values when they come into view.
CInterfaceControl* CBuildListPanel::ItemControl(int32_t base, int32_t item) {
  const int32_t cell = item - m_first;
  return cell < 0 || cell >= CellCount() ? nullptr : GetControl(base + cell);
}

// The first call in a tick uses it up: a HandleMessage that asks here leaves a later call in the
// same tick with false.
bool CBuildListPanel::TickMoved() {
  if (CGame::m_nTick == m_lastTick) return false;
  m_lastTick = CGame::m_nTick;
  return true;
}

void CBuildListPanel::SetItemLabel(int32_t base, int32_t item, const CWString& text) {
  if (CInterfaceControl* c = ItemControl(base, item)) c->SetText(text);
}

void CBuildListPanel::CheckItem(int32_t item, int32_t checked, int32_t uncheckOthers) {
  for (int32_t i = 0; i < CellCount(); ++i) {
    CInterfaceControl* c = GetControl(BUILD_CELL_FIRST + i);
    if (!c) continue;
    if (m_first + i == item) c->SetState(CSTATE_CHECKED, checked);
    else if (uncheckOthers) c->SetState(CSTATE_CHECKED, 0);
  }
}

void CBuildListPanel::EnableItem(int32_t item, int32_t enabled) {
  if (CInterfaceControl* c = ItemControl(BUILD_CELL_FIRST, item)) c->Enable(enabled);
}

void CBuildListPanel::SetItemProgress(int32_t item, int32_t position, int32_t maximum) {
  auto* bar = dynamic_cast<CProgressControl*>(ItemControl(BUILD_PROGRESS, item));
  if (!bar) return;
  if (maximum < 1) {
    bar->Show(0);
    return;
  }
  bar->SetAll(0, maximum, position);
  bar->Show(1);
}

void CBuildListPanel::RefreshShortcutTexts() {
  for (int32_t i = 0; i < CellCount(); ++i) {
    const int32_t j = m_first + i;
    if (CInterfaceControl* c = GetControl(BUILD_SHORTCUT_LABEL + i))
      c->SetText(j < GetItemCount() ? GetItemShortcutText(j) : CWString());
  }
}

int32_t IsBuildKey(int32_t key) {
  const int32_t* letters = BuildShortcutsType() == 0 ? kRowsLayout : kBlocksLayout;
  return std::find(std::begin(kDigitKeys), std::end(kDigitKeys), key) != std::end(kDigitKeys) ||
                 std::find(letters, letters + 27, key) != letters + 27
             ? 1
             : 0;
}

int32_t CBuildListPanel::GetShortcutKey(int32_t item) {
  const int32_t set = GetShortcutSet();
  if (set < 0 || item < 0) return -1;
  if (set == 0) return item < 10 ? kDigitKeys[item] : -1;
  if (item > 26) return -1;
  return BuildShortcutsType() == 0 ? kRowsLayout[item] : kBlocksLayout[item];
}

// Keys count from the start of the list, not from the scrolled cells. The key of a disabled item
// is taken without a click, while a key past the last item returns 0 and stays free for others.
int32_t CBuildListPanel::HandleShortcutKey(int32_t key) {
  if (GetShortcutSet() < 0) return 0;
  const int32_t n = GetShortcutSet() == 0 ? 10 : 27;
  for (int32_t i = 0; i < n; ++i) {
    if (GetShortcutKey(i) != key) continue;
    if (i >= GetItemCount()) return 0;
    if (IsItemEnabled(i)) OnItemClick(i);
    return 1;
  }
  return 0;
}

CWString CBuildListPanel::GetItemShortcutText(int32_t item) {
  if (!IsBuildShortcutMode()) return CWString();
  const int32_t key = GetShortcutKey(item);
  const char* name = key >= 0 ? GetKeyName(key) : nullptr;
  if (!name) return CWString();
  CWString keyText;
  Translate(keyText, name);
  return FormatTranslated("translateBuildShortcutFormat", keyText.c_str());
}

void CBuildListPanel::UpdateTooltipTexts() { RefreshCells(m_first); }

// Keeps the template's distance to the right and bottom screen edges, scaled: with a reference
// width of 1024 and a template right of 1000, the gap is 24 scaled units.
void CBuildListPanel::AnchorBottomRight() {
  const RECT& t = m_templateRect;
  const int32_t right = GetInterfaceWidth() - ScaleInterfaceX(GetInterfaceReferenceWidth() - t.right);
  const int32_t bottom = GetInterfaceHeight() - ScaleInterfaceY(GetInterfaceReferenceHeight() - t.bottom);
  MoveTo(right - (m_rect.right - m_rect.left), bottom - (m_rect.bottom - m_rect.top));
}

// Keeps the template's gap between the two windows. Unscaled, a list at 480 to 590 under a
// template panel top of 600 has a gap of 10 and a height of 110, so a panel now at 620 puts its
// top at 500.
void CBuildListPanel::PlaceAbovePanel(CInterfaceWindow* panel) {
  if (!panel) return;
  auto* p = dynamic_cast<CBuildListPanel*>(panel);
  const RECT pt = p ? p->m_templateRect : RECT{0, 0, 0, 0};
  const int32_t top = panel->GetRect().top - ScaleInterfaceY(pt.top - m_templateRect.bottom) -
                      ScaleInterfaceY(m_templateRect.bottom - m_templateRect.top);
  MoveTo(m_rect.left, top);
}

int32_t CBuildListPanel::ItemAtPoint(int32_t x, int32_t y) {
  for (int32_t i = 0; i < CellCount() && m_first + i < GetItemCount(); ++i) {
    CInterfaceControl* c = GetControl(BUILD_CELL_FIRST + i);
    if (!c) continue;
    const RECT& r = c->GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return m_first + i;
  }
  return -1;
}

// Where empty cells are hidden, just the visible controls take the mouse, so a point between them
// does not count as on the panel.
int32_t CBuildListPanel::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (ShowsEmptyCells()) return CIngameDialog::HitTest(x, y, onlyEnabled);
  for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
    CInterfaceElement* c = GetChild(i);
    if (!c || !c->IsVisible()) continue;
    if (auto* control = dynamic_cast<CInterfaceControl*>(c)) {
      // An empty label of an empty cell takes no click.
      if (dynamic_cast<CStaticControl*>(control) && control->GetCaption().IsEmpty()) continue;
      const RECT& r = control->GetRect();
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 1;
    }
  }
  return 0;
}

int32_t CBuildListPanel::OnMouseWheel(int32_t, int32_t, int32_t delta, uint32_t) {
  if (delta > 0) ScrollBack();
  else ScrollForward();
  return 1;
}

// A drag with the right or middle button goes through three steps: the first move sets the anchor,
// a move of five scaled units starts the drag, and later moves scroll. Letting go of both buttons
// resets all three fields on the next move.
int32_t CBuildListPanel::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  if (!(mods & (IMOD_RBUTTON | IMOD_MBUTTON))) {
    m_dragArmed = m_dragging = m_dragOffset = 0;
    return CIngameDialog::OnMouseMove(x, y, mods);
  }
  if (!m_dragArmed) {
    m_dragArmed = 1;
    m_anchorX = x, m_anchorY = y;
    return CIngameDialog::OnMouseMove(x, y, mods);
  }
  if (!m_dragging) {
    if (DragDistance(x - m_anchorX, y - m_anchorY) < ScaleInterfaceX(5)) return CIngameDialog::OnMouseMove(x, y, mods);
    m_dragging = 1;
    m_anchorX = x, m_anchorY = y;
    return 2;
  }
  // Each move adds its distance from the last point; the anchor follows the
  // pointer, which is the same as putting the pointer back each time.
  m_dragOffset += y - m_anchorY;
  m_anchorX = x, m_anchorY = y;
  if (std::abs(m_dragOffset) >= ScaleInterfaceY(30)) {
    if (m_dragOffset <= 0) ScrollBack();
    else ScrollForward();
  }
  return 2;
}

int32_t CBuildListPanel::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // A click handler may close this window; the reference keeps it alive until the base call at the
  // end.
  UiRef<CInterfaceWindow> keep(this);
  if (message == WMSG_TIMER) CatchUpWithTick();
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == BUILD_SCROLL_BACK) ScrollBack();
      else if (id == BUILD_SCROLL_FORWARD) ScrollForward();
      else if (id >= BUILD_CELL_FIRST && id < BUILD_CELL_FIRST + CellCount() &&
               m_first + id - BUILD_CELL_FIRST < GetItemCount())
        OnItemClick(m_first + id - BUILD_CELL_FIRST);
      break;
    }
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: DestroyTooltips(); break;
    case WMSG_LBUTTONDBLCLK:
    case WMSG_RBUTTONUP: {
      // The casts through int16_t keep the sign: 0xFFFF is -1, not 65535.
      const int32_t x = int32_t(int16_t(lParam & 0xFFFF)), y = int32_t(int16_t((lParam >> 16) & 0xFFFF));
      const int32_t item = ItemAtPoint(x, y);
      if (item >= 0) {
        if (message == WMSG_LBUTTONDBLCLK) OnItemDoubleClick(item);
        else OnItemRightClick(item);
      }
      break;
    }
    default: break;
  }
  return CIngameDialog::HandleMessage(message, wParam, lParam);
}
