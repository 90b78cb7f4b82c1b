/*
 * Pairs a row of tabs with dialog pages and shows the selected page. m_tabs and m_pages run in
 * parallel, index for index, and m_current is the selected index or -1, so inserting and deleting
 * must change all three together. A left press is tried on the tabs first, and what they don't
 * take goes on through ToPage, as other mouse and key input does. Pages are given this control as
 * owner on insertion and must lose it before the control lets go of them.
 */
#include "ui/tab_control.h"

#include "ui/control_services.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"

namespace tab_control_cpp {
// A missing style counts as size 0, so the layout sums below work without one.
int32_t PieceW(const CFrameStyle* s, int32_t i) {
  if (!s) return 0;
  const RECT r = s->GetPiece(0, i);
  return r.right - r.left;
}
int32_t PieceH(const CFrameStyle* s, int32_t i) {
  if (!s) return 0;
  const RECT r = s->GetPiece(0, i);
  return r.bottom - r.top;
}
}  // namespace tab_control_cpp

using namespace tab_control_cpp;

CInterfaceElement* CTabElement::GetParent() { return owner; }

// The state is worked out from the owner's selection; the tab keeps no selected flag of its own.
int32_t CTabElement::GetDrawState() {
  if (!owner) return 0;
  return owner->GetCurSel() >= 0 && owner->GetTab(owner->GetCurSel()) == this ? 1 : 0;
}

// Acts as a press at the tab's centre, so the window's veto, the sound and the selection take the
// same path as with the mouse. The key counts as handled even if the change is refused.
int32_t CTabElement::MatchHotkey(char16_t character) {
  if (hotkey == -1 || hotkey != int32_t(character) || !owner) return 0;
  owner->OnLButtonDown((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2, 0);
  return 1;
}

// A page referenced elsewhere can outlive this control and would keep a dangling owner pointer.
CTabControl::~CTabControl() {
  for (auto& p : m_pages) p->SetOwner(nullptr);
}

int32_t CTabControl::CreateTabs(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                const CFrameStyle* frameStyle) {
  const CFrameStyle* s = frameStyle ? frameStyle : ::GetFrameStyle(8);
  const CFrameStyle* tab = GetStylePart(s, 0);
  RECT r = rect;
  // The row of tabs fits above the frame.
  const int32_t drop = (tab ? tab->fixedHeight : 0) - PieceH(s, 1);
  const uint32_t popup = PlacementFromStyle(style);
  // Without PLACE_POPUP the rectangle is scaled and moved to the parent's client origin here.
  // Create then gets PLACE_POPUP in both cases, as the coordinates are already final.
  if (!(popup & PLACE_POPUP)) {
    const RECT c = parent->GetClientRect();
    r = RECT{ScaleInterfaceX(rect.left) + c.left, ScaleInterfaceY(rect.top) + c.top,
             ScaleInterfaceX(rect.right) + c.left, ScaleInterfaceY(rect.bottom) + c.top};
  }
  // With tabs 24 high and a top frame piece of 4, the frame moves down 20. InsertItem puts the tab
  // bottoms at frame top + 4, so the tabs start at the top that was asked for.
  r.top += drop;
  return Create(CommonStateFromStyle(style), r, s, parent, id, PLACE_POPUP);
}

// Tabs and pages alternate: 0 is tab 0, 1 is page 0, 2 is tab 1, 3 is page 1.
CInterfaceElement* CTabControl::GetChild(int32_t index) {
  if (index < 0 || index >= 2 * GetCount()) return nullptr;
  return (index & 1) ? static_cast<CInterfaceElement*>(m_pages[size_t(index / 2)].get())
                     : m_tabs[size_t(index / 2)].get();
}

int32_t CTabControl::InsertItem(int32_t index, CInterfaceDialog* page, const CWString& caption,
                                const CFrameStyle* tabStyle) {
  // An index equal to the count appends.
  if (index < 0 || index > GetCount() || !page) return 0;
  if (!tabStyle) tabStyle = GetStylePart(m_frameStyle, 0);
  auto tab = UiRef<CTabElement>::Adopt(new CTabElement);
  tab->owner = this;
  tab->caption = caption;
  tab->hotkey = GetHotkey(caption);
  int32_t width = 0, height = 0;
  // The width is the text plus the two end pieces, 3 and 4. With no caption the style's fixed
  // width is used if it exceeds those pieces; otherwise the tab has width 0.
  if (!caption.IsEmpty()) {
    width = MeasureRichText(caption, 0x40, const_cast<CInterfaceFont*>(GetTextStyle(tabStyle, 0)), 0, &height,
                            nullptr);
    width += PieceW(tabStyle, 3) + PieceW(tabStyle, 4);
  } else if (tabStyle && tabStyle->fixedWidth > PieceW(tabStyle, 3) + PieceW(tabStyle, 4)) {
    width = tabStyle->fixedWidth;
  }
  const int32_t bottom = m_rect.top + PieceH(m_frameStyle, 1);
  const int32_t tabHeight = tabStyle ? tabStyle->fixedHeight : height;
  int32_t left = GetClientRect().left;
  // The new tab takes the left edge of the tab it pushes aside, or follows the last one; the first
  // starts at the client left.
  if (index < GetCount()) left = m_tabs[size_t(index)]->GetRect().left;
  else if (GetCount() > 0) left = m_tabs.back()->GetRect().right;
  const RECT r{left, bottom - tabHeight, left + width, bottom};
  if (!tab->SetRect(r, tabStyle)) tab->ResetLayers(r);
  // Runs before the insertion, so it shifts only the old tabs from this index on and not the new
  // one.
  for (int32_t i = index; i < GetCount(); ++i) m_tabs[size_t(i)]->MoveBy(width, 0);
  m_tabs.insert(m_tabs.begin() + index, tab);
  m_pages.insert(m_pages.begin() + index, UiRef<CInterfaceDialog>(page));
  page->AttachToOwner(this);
  page->Show(0);
  // Keeps m_current on the old page so that SetCurSel hides the right one: with 1 selected,
  // inserting at 0 makes it 2 first.
  if (m_current >= index) ++m_current;
  SetCurSel(index);
  return 1;
}

int32_t CTabControl::DeleteItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return 0;
  // The distance to the next tab's left edge is what the later tabs move back by. The last tab has
  // none after it, so 0 will do.
  const int32_t width = index + 1 < GetCount() ? m_tabs[size_t(index + 1)]->GetRect().left -
                                                     m_tabs[size_t(index)]->GetRect().left
                                               : 0;
  const bool wasCurrent = index == m_current;
  m_pages[size_t(index)]->SetOwner(nullptr);
  m_pages.erase(m_pages.begin() + index);
  m_tabs.erase(m_tabs.begin() + index);
  for (int32_t i = index; i < GetCount(); ++i) m_tabs[size_t(i)]->MoveBy(-width, 0);
  if (wasCurrent) {
    // Cleared first because the old index now names the following pair or lies past the end, and
    // SetCurSel would use it. Deleting selected tab 2 selects 1, deleting selected tab 0 selects
    // the new 0, and an emptied control stays at -1.
    m_current = -1;
    if (GetCount() > 0) SetCurSel(index > 0 ? index - 1 : 0);
  } else if (index < m_current) {
    // The same page stays selected, only its index drops, so nothing is shown or hidden.
    --m_current;
  }
  return 1;
}

// Returns the previous selection; an index out of range changes nothing.
int32_t CTabControl::SetCurSel(int32_t index) {
  const int32_t old = m_current;
  if (index < 0 || index >= GetCount()) return old;
  if (CInterfaceDialog* page = CurrentPage()) {
    page->Show(0);
    m_tabs[size_t(m_current)]->Refresh();
  }
  m_current = index;
  m_tabs[size_t(index)]->Refresh();
  // In a hidden control only the selection changes; the page is not shown.
  if (!(m_state & CSTATE_HIDDEN)) m_pages[size_t(index)]->Show(1);
  return old;
}

CInterfaceElement* CTabControl::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (m_state & CSTATE_DISABLED) return nullptr;
  const bool inside = x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
  // Inside the frame the page's answer is final, even null. The tabs are tested only for other
  // points or when there is no page.
  if (inside && CurrentPage() && IsVisible()) return CurrentPage()->ChildFromPoint(x, y, onlyEnabled);
  if (!IsVisible()) return nullptr;
  for (auto& t : m_tabs) {
    const RECT& r = t->GetRect();
    // Answers with the control and not the tab, so that the press reaches OnLButtonDown here.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return this;
  }
  return nullptr;
}

int32_t CTabControl::OnLButtonDown(int32_t x, int32_t y, uint32_t mods) {
  // The window's handler may drop the last other reference to this control during the call.
  UiRef<CTabControl> keep(this);
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    const RECT r = m_tabs[size_t(i)]->GetRect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
    // The window is asked before the change, with the control id and tab index. A zero answer
    // refuses it, and the press goes on to the remaining tabs and then the page. Without such a
    // root window nothing can refuse.
    if (root && !root->HandleMessage(uint32_t(-552), uintptr_t(intptr_t(m_id)), i)) continue;
    // A press on the selected tab is used up without a sound or a new selection.
    if (i != m_current) {
      PlayStyleSound(m_tabs[size_t(i)]->GetFrameStyle(), 1);
      SetCurSel(i);
    }
    return 1;
  }
  return ToPage([&](CInterfaceDialog* p) { return p->OnLButtonDown(x, y, mods); }, 0);
}

// Defines one forwarding handler per mouse event; the second argument goes to ToPage unchanged and
// is 1 for OnMouseMove, 0 for the others.
#define Z_TAB_PASS(name, without)                                                       \
  int32_t CTabControl::name(int32_t x, int32_t y, uint32_t mods) {                      \
    return ToPage([&](CInterfaceDialog* p) { return p->name(x, y, mods); }, without); \
  }
Z_TAB_PASS(OnMouseMove, 1)
Z_TAB_PASS(OnLButtonUp, 0)
Z_TAB_PASS(OnRButtonDown, 0)
Z_TAB_PASS(OnRButtonUp, 0)
Z_TAB_PASS(OnMButtonDown, 0)
Z_TAB_PASS(OnMButtonUp, 0)
Z_TAB_PASS(OnLClick, 0)
Z_TAB_PASS(OnLDoubleClick, 0)
Z_TAB_PASS(OnRClick, 0)
Z_TAB_PASS(OnRDoubleClick, 0)
Z_TAB_PASS(OnMClick, 0)
Z_TAB_PASS(OnMDoubleClick, 0)
#undef Z_TAB_PASS

int32_t CTabControl::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  return ToPage([&](CInterfaceDialog* p) { return p->OnMouseWheel(x, y, delta, mods); }, 0);
}
int32_t CTabControl::OnKeyDown(uint32_t key, uint32_t mods) {
  return ToPage([&](CInterfaceDialog* p) { return p->OnKeyDown(key, mods); }, 0);
}
int32_t CTabControl::OnKeyUp(uint32_t key, uint32_t mods) {
  return ToPage([&](CInterfaceDialog* p) { return p->OnKeyUp(key, mods); }, 0);
}

// Names itself to the focus parent in place of the child and records nothing, which is why
// GetFocusChild returns null. A null child is passed up as null.
void CTabControl::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(child ? this : nullptr, holdsMouse);
}

CInterfaceElement* CTabControl::GetFocusChild(int32_t* holdsMouse) {
  if (holdsMouse) *holdsMouse = 0;
  return nullptr;
}

// Searches hidden pages too, in tab order, so the first page wins when ids repeat.
CInterfaceControl* CTabControl::FindById(int32_t id) {
  if (id == m_id) return this;
  for (auto& p : m_pages)
    if (CInterfaceControl* c = p->GetControl(id)) return c;
  return nullptr;
}

int32_t CTabControl::MatchHotkey(char16_t character) {
  // The selected page comes first, so its hotkey wins over a tab with the same character.
  if (IsVisible())
    if (CInterfaceDialog* page = CurrentPage())
      if (page->HandleHotkey(character)) return 1;
  for (auto& t : m_tabs) {
    // The match runs a full press, whose handler may remove this tab. Returning right after a
    // match also keeps the loop from going on over a changed m_tabs.
    UiRef<CTabElement> keep = t;
    if (keep->MatchHotkey(character)) return 1;
  }
  return 0;
}

void CTabControl::Destroy() {
  // Holds the control until the base Destroy returns, in case the steps below release its last
  // other reference.
  UiRef<CTabControl> keep(this);
  for (auto& p : m_pages) p->SetOwner(nullptr);
  m_pages.clear();
  m_tabs.clear();
  m_current = -1;
  CInterfaceControl::Destroy();
}
