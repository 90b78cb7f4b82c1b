/*
 * Shows a scrolling list of texts with single, multiple, extended or no selection. Each item lives
 * at one index in four parallel vectors (text, size, state number, mark), and CListItem elements
 * exist just for the rows on view. Layout rebuilds those rows from m_top, while RemarkItems
 * changes only their marks. UpdateBars goes before Layout because a scroll bar changes the client
 * area. Input handlers change caret, marks or top and report through SendListNotify, which
 * CDropDownList redirects to its owner.
 */
#include "ui/list_box.h"

#include <algorithm>
#include <string>

#include "platform/input/vkey.h"
#include "ui/combo_box.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/window_manager.h"

namespace list_box_cpp {
// Puts y in the upper 16 bits and x in the lower: (10, 20) gives 20 * 65536 + 10 = 1310730. The
// mask keeps a negative x from spilling into the bits of y.
intptr_t PackPoint(int32_t x, int32_t y) { return intptr_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

// Compares by character code, so case counts and "Z" (90) sorts before "a" (97).
bool Greater(const CWString& a, const CWString& b) {
  return std::u16string_view(a.c_str(), size_t(a.GetLength())) > std::u16string_view(b.c_str(), size_t(b.GetLength()));
}

// Changes A to Z alone; accented and other letters come back unchanged, which also limits
// SameNoCase.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameNoCase(const CWString& a, const CWString& b) {
  if (a.GetLength() != b.GetLength()) return false;
  for (int32_t i = 0; i < a.GetLength(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
}  // namespace list_box_cpp

using namespace list_box_cpp;

// List items.

int32_t CListItem::GetTextFlags() {
  // Layout sets bit 0x10000 of the word for a wrapping list and 0x20000 for text on the right;
  // here they select the text flags.
  int32_t f = (word & 0x10000) ? 225 : 161;
  return f + ((word & 0x20000) ? 8 : 4);
}

// List box.

int32_t CListBoxControl::CreateList(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                    const CFrameStyle* frameStyle) {
  // Translates window style bits into the list's own state bits. The border bit is read as line
  // wrapping here, and bit 0x400 works in reverse: its absence turns on LIST_FOCUS_ON_RELEASE.
  uint32_t state = CommonStateFromStyle(style);
  if ((style & 0x1000) || (style & WS_VSCROLL_STYLE)) state |= LIST_ALWAYS_VBAR;
  if (style & WS_HSCROLL_STYLE) state |= LIST_ALWAYS_HBAR;
  if (style & 0x10) state |= LIST_NO_VBAR;
  if (style & 0x20) state |= LIST_NO_HBAR;
  // The selection modes exclude each other: 0x4000 beats 8, and 8 beats 0x800.
  if (style & 0x4000) state |= LIST_NONE;
  else if (style & 8) state |= LIST_MULTIPLE;
  else if (style & 0x800) state |= LIST_EXTENDED;
  if (style & 2) state |= LIST_SORTED;
  if (!(style & 0x400)) state |= LIST_FOCUS_ON_RELEASE;
  if (style & WS_BORDER_STYLE) state |= LIST_WRAP;
  if (!Create(state, rect, frameStyle ? frameStyle : ::GetFrameStyle(6), parent, id, PlacementFromStyle(style)))
    return 0;
  UpdateBars();
  Layout();
  return 1;
}

// Visible rows take the first indices and the children of the base class follow: with 5 rows on
// view, index 5 is the base's child 0. An index therefore changes its meaning when Layout runs.
CInterfaceElement* CListBoxControl::GetChild(int32_t index) {
  const int32_t n = int32_t(m_visible.size());
  if (index < 0) return nullptr;
  if (index < n) return m_visible[size_t(index)].get();
  return CScrollViewControl::GetChild(index - n);
}

// Counts a last row that is partly cut. Rows of 20 in an area of 50 give a count of 3, a height of
// 60 and lastCut 1. Either output pointer may be null.
int32_t CListBoxControl::VisibleCount(int32_t top, int32_t* height, int32_t* lastCut) {
  const RECT c = GetClientRect();
  const int32_t room = c.bottom - c.top;
  int32_t sum = 0, n = 0;
  for (int32_t i = std::max(top, 0); i < GetCount() && sum < room; ++i, ++n) sum += m_sizes[size_t(i)].height;
  if (height) *height = sum;
  if (lastCut) *lastCut = sum > room;
  return n;
}

int32_t CListBoxControl::MaxTop() {
  // The smallest top from which the last item shows whole.
  const RECT c = GetClientRect();
  // Adds rows from the end upwards while they fit whole: 10 rows of 20 in an area of 50 give 8.
  int32_t sum = 0, top = GetCount();
  while (top > 0 && sum + m_sizes[size_t(top - 1)].height <= c.bottom - c.top) sum += m_sizes[size_t(--top)].height;
  return top;
}

// In single mode the caret is the selection and m_marks is not consulted, so moving m_caret is
// enough to move the mark.
int32_t CListBoxControl::IsMarked(int32_t index) const {
  if (SelectionMode() == LIST_SINGLE) return index == m_caret;
  if (SelectionMode() == LIST_NONE) return 0;
  return m_marks[size_t(index)];
}

// Replaces every row element, so pointers to earlier rows must not be kept across a call.
void CListBoxControl::Layout() {
  m_visible.clear();
  const RECT c = GetClientRect();
  const CFrameStyle* style = ItemStyle();
  const int32_t offset = m_hbar ? m_hbar->GetPos() : 0;
  int32_t y = c.top;
  for (int32_t i = std::max(m_top, 0); i < GetCount() && y < c.bottom; ++i) {
    const int32_t h = m_sizes[size_t(i)].height;
    auto item = UiRef<CListItem>::Adopt(new CListItem);
    item->owner = this;
    item->text = m_texts[size_t(i)];
    item->offset = offset;
    item->index = i;
    // Bit 0 is set for an unmarked row and cleared for a marked one; the state number is shifted
    // up by 8 bits.
    item->word = 0x8001u | (uint32_t(m_stateNumbers[size_t(i)]) << 8) | ((m_state & LIST_WRAP) ? 0x10000u : 0u) |
                 ((m_state & LIST_TEXT_RIGHT) ? 0x20000u : 0u);
    if (IsMarked(i)) item->word &= ~1u;
    // The last row is cut at the bottom of the client area, so ItemAt cannot hit it outside the
    // list.
    item->Place(RECT{c.left, y, c.right, std::min(y + h, c.bottom)}, style);
    if (!(m_state & CSTATE_HIDDEN)) item->Refresh();
    m_visible.push_back(item);
    y += h;
  }
}

// Keeps the row elements and redraws those whose mark bit changed, which is enough when neither
// texts nor scroll position changed.
void CListBoxControl::RemarkItems() {
  for (auto& item : m_visible) {
    const uint32_t word = IsMarked(item->index) ? item->word & ~1u : item->word | 1u;
    if (word == item->word) continue;
    item->word = word;
    if (!(m_state & CSTATE_HIDDEN)) item->Refresh();
  }
}

void CListBoxControl::UpdateBars() {
  // One bar takes room from the client area and can make the other necessary, so the decision is
  // repeated until a pass changes nothing. The limit of three ends it if the bars keep coming and
  // going.
  for (int32_t pass = 0; pass < 3; ++pass) {
    const RECT c = GetClientRect();
    int32_t total = 0, widest = 0;
    for (const InterfaceSize& s : m_sizes) {
      total += s.height;
      widest = std::max(widest, s.width);
    }
    const bool wantV = !(m_state & LIST_NO_VBAR) && ((m_state & LIST_ALWAYS_VBAR) || total > c.bottom - c.top);
    // A wrapping list gets no horizontal bar, even with LIST_ALWAYS_HBAR set.
    const bool wantH = !(m_state & LIST_NO_HBAR) && !(m_state & LIST_WRAP) &&
                       ((m_state & LIST_ALWAYS_HBAR) || widest > c.right - c.left);
    const bool hadV = static_cast<bool>(m_vbar), hadH = static_cast<bool>(m_hbar);
    if (wantV) MakeBar(1);
    else DropBar(1);
    if (wantH) MakeBar(0);
    else DropBar(0);
    if (static_cast<bool>(m_vbar) == hadV && static_cast<bool>(m_hbar) == hadH) break;
    // A bar came or went: the other one is placed again.
    if (m_vbar && m_hbar) {
      DropBar(0);
      MakeBar(0);
    }
  }
  // The corner piece fills the place where the two bars meet, and it goes as soon as either bar is
  // gone.
  if (m_vbar && m_hbar && !m_corner) {
    m_corner = UiRef<CPartElement>::Adopt(new CPartElement);
    m_corner->owner = this;
    const RECT v = m_vbar->GetRect(), h = m_hbar->GetRect();
    m_corner->Place(RECT{v.left, h.top, v.right, h.bottom}, GetStylePart(m_frameStyle, 2));
    m_corner->Refresh();
  } else if (!(m_vbar && m_hbar)) {
    m_corner = UiRef<CPartElement>();
  }
  if (m_vbar) {
    // The vertical bar counts items, not pixels: its position is the index of the top row, and its
    // range ends where the last item shows whole.
    const int32_t range = MaxTop();
    m_vbar->SetPageStep(GetVPageSize());
    // With nothing to scroll, a bar that is still present stays on view but disabled.
    if (range <= 0) {
      m_vbar->SetRange(0, 0, 0, 0);
      m_vbar->Enable(0);
    } else {
      m_vbar->Enable(!(m_state & CSTATE_DISABLED));
      m_vbar->SetRange(0, range, 0, 0);
      m_vbar->SetPos(std::min(m_top, range), 0);
    }
    m_vbar->Refresh();
  }
  if (m_hbar) {
    const RECT c = GetClientRect();
    int32_t widest = 0;
    for (const InterfaceSize& s : m_sizes) widest = std::max(widest, s.width);
    // The horizontal bar counts pixels: a widest text of 300 in an area of 200 gives a range of
    // 100.
    const int32_t range = widest - (c.right - c.left);
    m_hbar->SetPageStep(GetHPageSize());
    if (range <= 0) {
      m_hbar->SetRange(0, 0, 0, 0);
      m_hbar->Enable(0);
    } else {
      m_hbar->Enable(!(m_state & CSTATE_DISABLED));
      m_hbar->SetRange(0, range, 0, 0);
    }
    m_hbar->Refresh();
  }
}

// Two rows fewer than are on view, so a page step keeps some context: 5 visible rows give a step
// of 3.
int32_t CListBoxControl::GetVPageSize() { return std::max(VisibleCount(m_top, nullptr, nullptr) - 2, 0); }

int32_t CListBoxControl::GetHPageSize() {
  const RECT c = GetClientRect();
  return c.right - c.left;
}

// Returns the index the item really got, or -1 for an index out of range. In a sorted list the
// given index is checked but then replaced.
int32_t CListBoxControl::InsertItem(int32_t index, const CWString& text, int32_t stateNumber) {
  if (index < 0 || index > GetCount()) return -1;
  const RECT c = GetClientRect();
  const CFrameStyle* style = ItemStyle();
  auto* font = const_cast<CInterfaceFont*>(GetTextStyle(style, 1));
  const bool wrap = (m_state & LIST_WRAP) != 0;
  int32_t h = 0;
  const int32_t w = MeasureRichText(text, wrap ? 0x50 : 0x40, font, wrap ? c.right - c.left : 0, &h, nullptr);
  // A row of height 0 would have an empty rectangle that no click could hit.
  if (h <= 0) h = 1;
  if (m_state & LIST_SORTED) {
    index = GetCount();
    // The new text goes before the first greater one, so equal texts keep the order in which they
    // were added.
    for (int32_t i = 0; i < GetCount(); ++i)
      if (Greater(m_texts[size_t(i)], text)) {
        index = i;
        break;
      }
  }
  // All four vectors change at the same index; they must stay equally long, as the other methods
  // use one index for all of them.
  m_texts.insert(m_texts.begin() + index, text);
  m_sizes.insert(m_sizes.begin() + index, InterfaceSize{w, h});
  m_stateNumbers.insert(m_stateNumbers.begin() + index, uint8_t(stateNumber));
  m_marks.insert(m_marks.begin() + index, 0);
  // The caret stays on its item when something is inserted at or above it; with no caret, -1 is
  // below any index and stays.
  if (m_caret >= index) ++m_caret;
  // Inserting above the view moves the top along, so the same rows remain on screen.
  if (index < m_top && !(m_state & LIST_NO_VBAR)) ++m_top;
  UpdateBars();
  Layout();
  return index;
}

int32_t CListBoxControl::DeleteItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return 0;
  m_texts.erase(m_texts.begin() + index);
  m_sizes.erase(m_sizes.begin() + index);
  m_stateNumbers.erase(m_stateNumbers.begin() + index);
  m_marks.erase(m_marks.begin() + index);
  // Deleting the caret's item leaves no caret, while a deletion above it moves the caret up with
  // its item.
  if (m_caret == index) m_caret = -1;
  else if (m_caret > index) --m_caret;
  if (index < m_top) --m_top;
  int32_t height = 0;
  const RECT c = GetClientRect();
  VisibleCount(m_top, &height, nullptr);
  // If the remaining rows no longer fill the area, the top moves back one item to use the space.
  if (m_top > 0 && height < c.bottom - c.top) --m_top;
  UpdateBars();
  Layout();
  return 1;
}

void CListBoxControl::ResetContent() {
  m_texts.clear();
  m_sizes.clear();
  m_stateNumbers.clear();
  m_marks.clear();
  m_caret = -1;
  m_top = 0;
  UpdateBars();
  Layout();
}

int32_t CListBoxControl::AddStrings(const std::vector<CWString>& texts) {
  for (const CWString& t : texts)
    if (InsertItem(GetCount(), t, 0) < 0) return 0;
  return 1;
}

int32_t CListBoxControl::InsertStrings(int32_t index, const std::vector<CWString>& texts) {
  // A negative index appends. Items added before a failure stay in the list.
  int32_t at = index < 0 ? GetCount() : index;
  for (const CWString& t : texts) {
    if (InsertItem(at, t, 0) < 0) return 0;
    ++at;
  }
  return 1;
}

// Passing -1 clears the selection. No notification is sent from here; the mouse and key handlers
// send their own after the call.
int32_t CListBoxControl::SetCurSel(int32_t index) {
  if (SelectionMode() != LIST_SINGLE || index < -1 || index >= GetCount()) return -1;
  m_caret = index;
  if (index >= 0) EnsureVisible(index);
  RemarkItems();
  return index;
}

// Index -1 marks or unmarks every item. Single mode is refused because its selection is the caret.
int32_t CListBoxControl::SetSel(int32_t index, int32_t selected) {
  if (SelectionMode() != LIST_MULTIPLE && SelectionMode() != LIST_EXTENDED) return -1;
  if (index < -1 || index >= GetCount()) return -1;
  if (index == -1) std::fill(m_marks.begin(), m_marks.end(), uint8_t(selected ? 1 : 0));
  else m_marks[size_t(index)] = selected ? 1 : 0;
  RemarkItems();
  return 1;
}

int32_t CListBoxControl::GetSel(int32_t index) const {
  if (index < 0 || index >= GetCount()) return -1;
  if (SelectionMode() == LIST_SINGLE) return index == m_caret;
  return m_marks[size_t(index)];
}

int32_t CListBoxControl::GetSelectedIndex() const { return SelectionMode() == LIST_SINGLE ? m_caret : -1; }

int32_t CListBoxControl::EnsureVisible(int32_t index) {
  if (GetCount() == 0) return 1;
  index = std::clamp(index, 0, GetCount() - 1);
  if (index < m_top) {
    m_top = index;
  } else {
    int32_t cut = 0;
    const int32_t v = VisibleCount(m_top, nullptr, &cut);
    // A row before the last one on view is whole, so nothing has to move.
    if (index < m_top + v - 1) return 1;
    while (m_top < index) {
      const int32_t n = VisibleCount(m_top, nullptr, &cut);
      // The last row counts as visible only when it is not cut. With rows of 20 in an area of 50
      // and top 0, item 2 is cut, so the top moves to 1. The loop ends at the item itself at the
      // latest, which puts an item taller than the area at the top.
      if (index < m_top + n && !(index == m_top + n - 1 && cut)) break;
      ++m_top;
    }
  }
  if (m_vbar) m_vbar->SetPos(m_top, 1);
  Layout();
  return 1;
}

// The width is that of the client area, and the frame's borders are added to both sizes. All items
// then fit without scrolling, so the top goes back to 0.
void CListBoxControl::FitToItems(int32_t width, int32_t anchorTop) {
  int32_t total = 0;
  for (const InterfaceSize& size : m_sizes) total += size.height;
  const CFrameStyle* f = m_frameStyle;
  const int32_t w = width + (f ? f->BorderLeft() + f->BorderRight() : 0);
  const int32_t h = total + (f ? f->BorderTop() + f->BorderBottom() : 0);
  RECT r{m_rect.left, m_rect.top, m_rect.left + w, m_rect.top + h};
  // A list that would end less than 10 pixels above the screen's bottom opens upwards instead,
  // with its bottom at anchorTop. At top 500 and height 204 on a 600 screen, the bottom of 704
  // exceeds 590 and the list flips.
  if (anchorTop != kNoAnchor && r.bottom > GetInterfaceHeight() - 10) r = RECT{r.left, anchorTop - h, r.right, anchorTop};
  SetRect(r, m_frameStyle);
  m_top = 0;
  UpdateBars();
  Layout();
  Refresh();
}

// Expects an index already in range, as ScrollBy provides by clamping, and sends no notification.
void CListBoxControl::SetTopIndexDirect(int32_t index) {
  m_top = index;
  Layout();
  if (m_vbar) m_vbar->SetPos(index, 1);
}

int32_t CListBoxControl::OnVScroll(int32_t index, int32_t) {
  int32_t height = 0;
  const RECT c = GetClientRect();
  const int32_t all = VisibleCount(0, &height, nullptr);
  const bool allFit = all == GetCount() && height <= c.bottom - c.top;
  // Returns 0 when there is nothing to do: the same top, an index outside the list, or a list that
  // already shows whole from its first item.
  if (index == m_top || index >= GetCount() || index < 0 || (m_top == 0 && allFit)) return 0;
  // Holds a reference so that the list outlives the notification below, whose receiver may drop
  // it.
  UiRef<CListBoxControl> keep(this);
  const int32_t v = VisibleCount(m_top, nullptr, nullptr);
  const int32_t old = m_top;
  m_top = index;
  // When scrolling down to the end, EnsureVisible lays out the rows so that the last item is not
  // left cut.
  if (index + v < GetCount() || index < old) Layout();
  else EnsureVisible(GetCount() - 1);
  if (m_vbar && m_vbar->GetPos() != m_top) m_vbar->SetPos(m_top, 1);
  if (m_top != old) SendListNotify(WMSG_SCROLL_FINAL, m_top);
  return 1;
}

// Shifts the existing rows sideways; their set and heights do not change, so no Layout is needed.
int32_t CListBoxControl::OnHScroll(int32_t x, int32_t) {
  for (auto& item : m_visible) {
    item->offset = x;
    item->Refresh();
  }
  return 1;
}

// The list's id identifies the sender to the root window; without a root window the result is 0.
int32_t CListBoxControl::SendListNotify(uint32_t message, intptr_t value) {
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(this));
  return root ? root->HandleMessage(message, uintptr_t(intptr_t(m_id)), value) : 0;
}

// Returns the item's index in the whole list, not its place among the rows, or -1 for the empty
// space below the last row.
int32_t CListBoxControl::ItemAt(int32_t x, int32_t y) {
  for (auto& item : m_visible) {
    const RECT& r = item->GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return item->index;
  }
  return -1;
}

// Notifies on a real change only, and leaves the redraw to the caller, which runs RemarkItems once
// after a series.
void CListBoxControl::Mark(int32_t index, int32_t on) {
  if (m_marks[size_t(index)] == (on ? 1 : 0)) return;
  m_marks[size_t(index)] = on ? 1 : 0;
  SendListNotify(WMSG_LIST_SELECTION, index);
}

int32_t CListBoxControl::OnLButtonDown(int32_t x, int32_t y, uint32_t mods) {
  if (m_innerFocus) {
    // The local reference keeps the inner element alive even if handling the press changes
    // m_innerFocus.
    UiRef<CInterfaceElement> f = m_innerFocus;
    return f->OnLButtonDown(x, y, mods);
  }
  UiRef<CListBoxControl> keep(this);
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
  if (SelectionMode() == LIST_NONE) return 1;
  const int32_t item = ItemAt(x, y);
  if (item < 0) return 1;
  switch (SelectionMode()) {
    case LIST_SINGLE:
      // A click on the item already selected changes nothing but is still reported.
      if (item != m_caret) SetCurSel(item);
      SendListNotify(WMSG_LIST_SELECTION, item);
      break;
    case LIST_MULTIPLE:
      m_marks[size_t(item)] ^= 1;
      RemarkItems();
      SendListNotify(WMSG_LIST_SELECTION, item);
      break;
    default: {
      const bool shift = (mods & IMOD_SHIFT) != 0, control = (mods & IMOD_CONTROL) != 0;
      // Control toggles the one item and moves the caret there, which makes it the starting point
      // of a later Shift range.
      if (control && !shift) {
        m_caret = item;
        m_marks[size_t(item)] ^= 1;
        SendListNotify(WMSG_LIST_SELECTION, item);
      } else if (shift && m_caret >= 1) {
        // The caret stays in place as the fixed end of the range. With the caret at 3, a Shift
        // click on 6 marks 3 to 6 and unmarks the rest; with Control held too, the rest keep their
        // marks.
        const int32_t lo = std::min(m_caret, item), hi = std::max(m_caret, item);
        for (int32_t i = lo; i <= hi; ++i) Mark(i, 1);
        if (!control)
          for (int32_t i = 0; i < GetCount(); ++i)
            if (i < lo || i > hi) Mark(i, 0);
      } else {
        // The other items go through Mark, so each one that loses its mark is reported; the
        // clicked item is reported even if it was already marked.
        for (int32_t i = 0; i < GetCount(); ++i)
          if (i != item) Mark(i, 0);
        m_caret = item;
        m_marks[size_t(item)] = 1;
        SendListNotify(WMSG_LIST_SELECTION, item);
      }
      RemarkItems();
      break;
    }
  }
  return 1;
}

int32_t CListBoxControl::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (m_innerFocus) {
    UiRef<CInterfaceElement> f = m_innerFocus;
    return f->OnLButtonUp(x, y, mods);
  }
  // LIST_FOCUS_ON_RELEASE decides whether the list keeps the focus after the button goes up.
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild((m_state & LIST_FOCUS_ON_RELEASE) ? this : nullptr, 0);
  return 1;
}

int32_t CListBoxControl::OnRButtonDown(int32_t, int32_t, uint32_t) {
  Focus(1);
  return 1;
}
int32_t CListBoxControl::OnMButtonDown(int32_t, int32_t, uint32_t) {
  Focus(1);
  return 1;
}

int32_t CListBoxControl::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  // A release that ends a drag is used up here, so the receiver does not take it for a right
  // click.
  if (m_state & LIST_DRAG_RUNNING) {
    m_state &= ~(LIST_DRAG_ARMED | LIST_DRAG_RUNNING);
    return 1;
  }
  UiRef<CListBoxControl> keep(this);
  // The focus is kept while the left button is still down, since that press has yet to end.
  if (!(mods & IMOD_LBUTTON) && IsFocusChild()) FocusParent()->SetFocusChild(nullptr, 0);
  return SendListNotify(WMSG_RBUTTONUP, PackPoint(x, y));
}

int32_t CListBoxControl::OnMButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (m_state & LIST_DRAG_RUNNING) {
    m_state &= ~(LIST_DRAG_ARMED | LIST_DRAG_RUNNING);
    return 1;
  }
  UiRef<CListBoxControl> keep(this);
  if (!(mods & IMOD_LBUTTON) && IsFocusChild()) FocusParent()->SetFocusChild(nullptr, 0);
  return SendListNotify(WMSG_MBUTTONUP, PackPoint(x, y));
}

// A double click beside the rows returns 0 and is not reported.
int32_t CListBoxControl::OnLDoubleClick(int32_t x, int32_t y, uint32_t) {
  if (ItemAt(x, y) < 0) return 0;
  return SendListNotify(WMSG_LBUTTONDBLCLK, PackPoint(x, y));
}

// Stops at both ends of the list, and does nothing when the top would stay the same.
void CListBoxControl::ScrollBy(int32_t items) {
  const int32_t top = std::clamp(m_top + items, 0, std::max(MaxTop(), 0));
  if (top == m_top) return;
  SetTopIndexDirect(top);
}

int32_t CListBoxControl::OnMouseWheel(int32_t, int32_t, int32_t delta, uint32_t) {
  // Moves one item per event, whatever the size of the delta; a positive delta goes up.
  ScrollBy(delta > 0 ? -1 : 1);
  return 1;
}

int32_t CListBoxControl::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  // Dragging needs the list active and the right or middle button down. Otherwise both drag bits
  // are cleared, so the next drag starts from a new point.
  if (!(m_state & CSTATE_ACTIVE) || !(mods & (IMOD_RBUTTON | IMOD_MBUTTON))) {
    m_state &= ~(LIST_DRAG_ARMED | LIST_DRAG_RUNNING);
    return CScrollViewControl::OnMouseMove(x, y, mods);
  }
  const int32_t step = ScaleInterfaceX(5);
  // The first move with the button down records the starting point and scrolls nothing.
  if (!(m_state & LIST_DRAG_ARMED)) {
    m_dragX = x;
    m_dragY = y;
    m_state |= LIST_DRAG_ARMED;
    return 1;
  }
  const int32_t dx = std::abs(x - m_dragX), dy = std::abs(y - m_dragY);
  // Estimates the distance without a square root as the longer side plus half the shorter: 3 and 4
  // give 4 + 1 = 5, which reaches a step of 5.
  if (!(m_state & LIST_DRAG_RUNNING) && std::max(dx, dy) + std::min(dx, dy) / 2 >= step) m_state |= LIST_DRAG_RUNNING;
  if ((m_state & LIST_DRAG_RUNNING) && dy >= step) {
    // Pulling down brings earlier items into view. The pointer is then put back at the starting
    // point, so the next item needs a full step again.
    ScrollBy(y > m_dragY ? -1 : 1);
    SetMousePosition(m_dragX, m_dragY, GetWheelValue());
  }
  return 1;
}

int32_t CListBoxControl::OnKeyDown(uint32_t key, uint32_t mods) {
  UiRef<CListBoxControl> keep(this);
  // The typed character sits in bits 8 to 15 of the key and the virtual key in bits 0 to 7.
  const char16_t c = Lower(char16_t((key >> 8) & 0xFF));
  CInterfaceElement* parent = GetParent();
  // The window's hotkeys come first, so a letter that is a hotkey does not reach the list.
  if (parent && parent->IsContainer())
    if (static_cast<CInterfaceWindow*>(parent)->HandleHotkey(c)) return 1;
  if (m_caret < 0) return 0;
  const int32_t oldTop = m_top;
  const uint32_t vk = key & 0xFF;
  // Enter is reported as a double click in the middle of the caret's row, so the receiver needs
  // one handler for both. Nothing is sent while that row is scrolled out of view.
  if (c == 13) {
    for (auto& item : m_visible)
      if (item->index == m_caret) {
        const RECT& r = item->GetRect();
        SendListNotify(WMSG_LBUTTONDBLCLK, PackPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        break;
      }
  } else if (SelectionMode() == LIST_SINGLE) {
    int32_t to = m_caret;
    if (vk == VKEY_UP) to = m_caret - 1;
    else if (vk == VKEY_DOWN) to = m_caret + 1;
    else if (vk == VKEY_PRIOR) to = 0;
    else if (vk == VKEY_NEXT) to = GetCount() - 1;
    // Steps past either end are ignored, while Page Up and Page Down jump to the first and last
    // item.
    if (to != m_caret && to >= 0 && to < GetCount()) {
      SetCurSel(to);
      SendListNotify(WMSG_LIST_SELECTION, m_caret);
    }
  } else if (SelectionMode() == LIST_EXTENDED) {
    if (mods & IMOD_SHIFT) {
      if (vk == VKEY_UP && m_caret > 0) --m_caret;
      else if (vk == VKEY_DOWN && m_caret < GetCount() - 1) ++m_caret;
      else return 1;
      m_marks[size_t(m_caret)] = m_caret > 0 ? !m_marks[size_t(m_caret - 1)] : 1;
    } else {
      int32_t to = -1;
      if (vk == VKEY_UP) to = std::max(m_caret - 1, 0);
      else if (vk == VKEY_DOWN) to = std::min(m_caret + 1, GetCount() - 1);
      else if (vk == VKEY_PRIOR) to = 0;
      else if (vk == VKEY_NEXT) to = GetCount() - 1;
      // Keys that do not move the caret count as handled in this mode.
      if (to < 0) return 1;
      m_marks[size_t(m_caret)] = 0;
      m_caret = to;
      m_marks[size_t(m_caret)] = 1;
    }
    EnsureVisible(m_caret);
    RemarkItems();
  }
  if (m_top != oldTop) SendListNotify(WMSG_SCROLL_FINAL, m_top);
  return 1;
}

int32_t CListBoxControl::Activate(int32_t active) {
  CScrollViewControl::Activate(active);
  SetState(CSTATE_ACTIVE, active);
  return 1;
}

int32_t CListBoxControl::Enable(int32_t enable) {
  // An active list gives up its inner focus before it is disabled, and its bars follow its state.
  if (!enable && (m_state & CSTATE_ACTIVE)) SetFocusChild(nullptr, 0);
  if (m_vbar) m_vbar->Enable(enable);
  if (m_hbar) m_hbar->Enable(enable);
  return CInterfaceControl::Enable(enable);
}

int32_t CListBoxControl::FindStringExact(int32_t start, const CWString& text) const {
  const int32_t n = GetCount();
  // An empty list leaves here too, so the modulo below does not meet 0.
  if (start < -1 || start >= n - 1) return -1;
  for (int32_t k = 1; k <= n; ++k) {
    // The search starts after the given index and wraps round, testing that index last: with 4
    // items and start 1 the order is 2, 3, 0, 1. A start of -1 begins at item 0.
    const int32_t i = (start + k) % n;
    if (SameNoCase(m_texts[size_t(i)], text)) return i;
  }
  return -1;
}

// Drop-down list of a combo box.

CInterfaceElement* CDropDownList::GetParent() { return owner; }
// With the combo box as focus parent, the focus changes made by the base class's button handlers
// go to it.
CInterfaceElement* CDropDownList::FocusParent() { return owner; }

int32_t CDropDownList::OnLButtonDown(int32_t x, int32_t y, uint32_t mods) {
  // A click sets this flag and OnKeyDown clears it; SendListNotify reads it to tell the owner
  // which of the two made the selection.
  m_state |= LIST_FOCUS_ON_RELEASE;
  return CListBoxControl::OnLButtonDown(x, y, mods);
}

int32_t CDropDownList::OnKeyDown(uint32_t key, uint32_t mods) {
  UiRef<CDropDownList> keep(this);
  const char16_t c = Lower(char16_t((key >> 8) & 0xFF));
  if (owner) {
    auto* window = dynamic_cast<CInterfaceWindow*>(owner->GetParent());
    if (window && window->HandleHotkey(c)) return 1;
    // Enter is passed to the combo box as a button press at (-1, -1), and counts as handled
    // whatever that call returns.
    if (c == 13) return owner->OnLButtonDown(-1, -1, 0), 1;
  }
  m_state &= ~LIST_FOCUS_ON_RELEASE;
  return CListBoxControl::OnKeyDown(key, mods);
}

int32_t CDropDownList::SendListNotify(uint32_t message, intptr_t value) {
  if (!owner) return 0;
  // A choice by mouse arrives as the plain index and one by keyboard as its complement: item 3
  // arrives as 3 or as -4. The sign tells them apart, since an index is not negative.
  return owner->OnListNotify(message, (m_state & LIST_FOCUS_ON_RELEASE) ? value : ~value);
}
