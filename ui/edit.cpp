/*
 * Runs a text entry on top of a scroll view base that owns up to two scroll bars and forwards
 * mouse input to whichever inner part holds the mouse. Text positions are character indexes, while
 * the drawing offsets are pixels. Mouse, key and bar events change the caret, selection or
 * offsets, and then Refresh has the element redrawn from the getters. UpdateView works the other
 * way: it measures the text, adds or drops bars and moves the offsets until the caret shows. An
 * edit that has a text view leaves vertical scrolling to that view and only keeps its bar in step.
 */
#include "ui/edit.h"

#include <algorithm>
#include <string>

#include "engine/Misc/codepage.h"
#include "platform/window/clipboard.h"
#include "platform/window/text_input.h"
#include "ui/combo_box.h"
#include "ui/ime.h"
#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/window_manager.h"

namespace edit_cpp {
// Packs y into the high and x into the low 16 bits, so (5, 2) gives 0x20005. The mask keeps the
// sign bits of a negative x out of y.
intptr_t PackPoint(int32_t x, int32_t y) { return intptr_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

// Thickness of a scroll bar in a style: its fixed size across, else the
// width of its thumb, else 16 design pixels.
int32_t BarThickness(const CFrameStyle* style, int32_t vertical) {
  if (!style) return ScaleInterfaceX(16);
  const int32_t fixed = vertical ? style->fixedWidth : style->fixedHeight;
  if (fixed > 0) return fixed;
  if (const CFrameStyle* thumb = GetStylePart(style, 0)) {
    const RECT c = thumb->GetPiece(0, 0);
    const int32_t t = vertical ? c.right - c.left : c.bottom - c.top;
    if (t > 0) return t;
  }
  return ScaleInterfaceX(16);
}

// Fits a position into 10 bits. 1023 stands for "none", and positions from 1023 up collapse to the
// same value.
int32_t Field(int32_t v) { return v < 0 ? 1023 : std::min(v, 1023); }
}  // namespace edit_cpp

using namespace edit_cpp;

// Scroll view.

void CScrollViewControl::MakeBar(int32_t vertical) {
  // The bar is stored only after CreateOwned succeeds, so a failure leaves the control without it
  // and a later call tries again.
  UiRef<COwnedScrollBar>& bar = vertical ? m_vbar : m_hbar;
  if (bar) return;
  const CFrameStyle* style = GetStylePart(m_frameStyle, vertical ? 1 : 0);
  // The base class rectangle is used on purpose: the override in this class already leaves out the
  // bars.
  const RECT inner = CInterfaceElement::GetClientRect();
  const int32_t t = BarThickness(style, vertical);
  RECT r;
  if (vertical) r = RECT{inner.right - t, inner.top, inner.right, m_hbar ? m_hbar->GetRect().top : inner.bottom};
  else r = RECT{inner.left, inner.bottom - t, m_vbar ? m_vbar->GetRect().left : inner.right, inner.bottom};
  // Along its length a bar needs at least its own thickness, otherwise none is made.
  if (r.right - r.left < t || r.bottom - r.top < t) return;
  auto b = UiRef<COwnedScrollBar>::Adopt(new COwnedScrollBar);
  const uint32_t s = WS_VISIBLE_STYLE | (vertical ? 1u : 0u) | ((m_state & CSTATE_DISABLED) ? WS_DISABLED_STYLE : 0u);
  if (!b->CreateOwned(this, s, r, style)) return;
  bar = b;
}

void CScrollViewControl::DropBar(int32_t vertical) {
  UiRef<COwnedScrollBar>& bar = vertical ? m_vbar : m_hbar;
  if (!bar) return;
  // The inner focus is a counted reference. Left in place, it would keep the removed bar alive and
  // go on sending it the mouse.
  if (m_innerFocus.get() == bar.get()) m_innerFocus = UiRef<CInterfaceElement>();
  bar = UiRef<COwnedScrollBar>();
}

// The bars fill the indexes from 0, horizontal first, so a lone vertical bar is child 0 and index
// 1 is null. The corner stays at index 2 whatever bars exist.
CInterfaceElement* CScrollViewControl::GetChild(int32_t index) {
  switch (index) {
    case 0: return m_hbar ? static_cast<CInterfaceElement*>(m_hbar.get()) : m_vbar.get();
    case 1: return m_hbar ? m_vbar.get() : nullptr;
    case 2: return m_corner.get();
    default: return nullptr;
  }
}

// The bars are asked before the control claims the point, because they lie inside its rectangle.
// Right and bottom edges are outside.
CInterfaceElement* CScrollViewControl::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (!IsVisible() || (m_state & CSTATE_HIDDEN) || (onlyEnabled && (m_state & CSTATE_DISABLED))) return nullptr;
  if (x < m_rect.left || x >= m_rect.right || y < m_rect.top || y >= m_rect.bottom) return nullptr;
  if (m_vbar)
    if (CInterfaceElement* e = m_vbar->ChildFromPoint(x, y, onlyEnabled)) return e;
  if (m_hbar)
    if (CInterfaceElement* e = m_hbar->ChildFromPoint(x, y, onlyEnabled)) return e;
  return this;
}

int32_t CScrollViewControl::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  if (m_innerFocus) {
    // The local reference keeps the part alive through the call, since its handler may clear
    // m_innerFocus, as DropBar does.
    UiRef<CInterfaceElement> f = m_innerFocus;
    return f->OnMouseMove(x, y, mods);
  }
  return 1;
}

int32_t CScrollViewControl::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (m_innerFocus) {
    UiRef<CInterfaceElement> f = m_innerFocus;
    return f->OnLButtonUp(x, y, mods);
  }
  // Passing 0 keeps this control as the focus child but lets go of the mouse.
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 0);
  return 0;
}

// The inner part hears of the change first. On deactivation it is then forgotten, so later mouse
// input reaches the control itself.
int32_t CScrollViewControl::Activate(int32_t active) {
  if (m_innerFocus) {
    UiRef<CInterfaceElement> f = m_innerFocus;
    f->Activate(active);
    if (!active) m_innerFocus = UiRef<CInterfaceElement>();
  }
  return 1;
}

CInterfaceElement* CScrollViewControl::GetFocusChild(int32_t* holdsMouse) {
  if (holdsMouse) *holdsMouse = 1;
  return m_innerFocus.get();
}

// Records the inner part, then names this control, not the part, to its own parent, so each level
// only knows its direct child.
void CScrollViewControl::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  m_innerFocus = child;
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, holdsMouse);
}

// The area left beside the bars. Creating or dropping a bar changes the result, so callers must
// read it again afterwards.
RECT CScrollViewControl::GetClientRect() {
  RECT r = CInterfaceElement::GetClientRect();
  if (m_vbar) r.right = std::min(r.right, m_vbar->GetRect().left);
  if (m_hbar) r.bottom = std::min(r.bottom, m_hbar->GetRect().top);
  return r;
}

void CScrollViewControl::OnScroll(COwnedScrollBar* bar, int32_t position, int32_t final) {
  // Holds the control while its handler runs, in case the handler releases the last other
  // reference.
  UiRef<CScrollViewControl> keep(this);
  if (bar == m_vbar.get()) OnVScroll(position, final);
  else if (bar == m_hbar.get()) OnHScroll(position, final);
}

// Text field: data, caret word, lines.

const CWString& CEditControl::GetText() {
  // The masked copy has the same length and line breaks as the text, so caret and selection
  // indexes fit both. The reference returned for a password points to m_masked, which the next
  // call overwrites.
  if (!(m_state & EDIT_PASSWORD)) return m_text;
  m_masked = m_text;
  for (int32_t i = 0; i < m_masked.GetLength(); ++i)
    if (m_masked[i] != u'\n') m_masked.SetAt(i, u'*');
  return m_masked;
}

int32_t CEditControl::GetTextFlags() {
  int32_t f = 1 | 0x20;
  if (m_state & EDIT_WORDWRAP) f |= 0x10;
  if (m_state & EDIT_MARKUP) f |= 0x40;
  if (!(m_state & EDIT_READONLY)) f |= 0x100;
  // Left alignment gives 4 and right gives 8. Centre gives neither, and so do both bits together,
  // so centre wins.
  const uint32_t align = m_state & (EDIT_CENTRE | EDIT_RIGHT);
  f |= align == 0 ? 4 : align == EDIT_RIGHT ? 8 : 0;
  return f;
}

// Three 10-bit fields: caret, selection start, selection end. Caret 5 with selection 2 to 7 gives
// 5 | 2 << 10 | 7 << 20 = 0x700805. A hidden caret is 1023, and an empty selection (start above
// end) becomes the reversed pair 1022, 1021.
uint32_t CEditControl::GetCaretWord() {
  const bool shown = m_caret >= 0 && (m_state & CSTATE_ACTIVE) && !(m_state & EDIT_READONLY);
  uint32_t start = uint32_t(Field(m_selStart)), end = uint32_t(Field(m_selEnd));
  if (m_selStart > m_selEnd) start = 1022, end = 1021;
  return uint32_t(shown ? Field(m_caret) : 1023) | start << 10 | end << 20;
}

// Carries the same facts as the caret word without the 10-bit limit. Fields stay at their defaults
// when the caret is hidden or nothing is selected.
CaretRange CEditControl::GetCaretRange() {
  CaretRange r;
  if (m_caret >= 0 && (m_state & CSTATE_ACTIVE) && !(m_state & EDIT_READONLY)) r.caret = m_caret;
  if (m_selEnd > m_selStart && m_selStart >= 0) {
    r.selStart = m_selStart;
    r.selEnd = m_selEnd;
  }
  return r;
}

// At least 1, even without a font, because callers divide by it.
int32_t CEditControl::LineHeight() const {
  const CInterfaceFont* font = GetTextStyle(m_frameStyle, 0);
  return font ? std::max(1, font->LineHeight()) : 1;
}

// Counts line breaks only, not lines made by word wrap. Empty text is one line.
int32_t CEditControl::GetLineCount() const {
  int32_t n = 1;
  for (int32_t i = 0; i < m_text.GetLength(); ++i) n += m_text[i] == u'\n';
  return n;
}

int32_t CEditControl::GetLineOfChar(int32_t position) const {
  if (position < 0) position = m_caret;
  const int32_t end = std::min(position, m_text.GetLength());
  int32_t line = 0;
  for (int32_t i = 0; i < end; ++i) line += m_text[i] == u'\n';
  return line;
}

int32_t CEditControl::GetLineStart(int32_t line) const {
  if (line < 0) line = GetLineOfChar(-1);
  if (line == 0) return 0;
  int32_t seen = 0;
  for (int32_t i = 0; i < m_text.GetLength(); ++i)
    if (m_text[i] == u'\n' && ++seen == line) return i + 1;
  return -1;
}

int32_t CEditControl::GetLine(int32_t line, CWString* text) const {
  *text = CWString();
  const int32_t start = GetLineStart(line < 0 ? GetLineOfChar(-1) : line);
  // An absent line and an empty one both return 0 with empty text.
  if (start < 0) return 0;
  int32_t end = start;
  while (end < m_text.GetLength() && m_text[end] != u'\n') ++end;
  *text = m_text.Mid(start, end - start);
  return end - start;
}

int32_t CEditControl::GetFirstVisibleLine() const {
  if (!m_vbar || m_vbar->GetMax() < m_vbar->GetMin()) return 0;
  return m_vbar->GetPos();
}

// Stores the values unchecked. DeleteSelection and CopySelection clamp them to the text length
// when they use them.
void CEditControl::SetSelection(int32_t start, int32_t end) {
  m_selStart = start;
  m_selEnd = end;
}

// Cuts the range and puts the caret at its start: "hello" with 1 to 3 selected becomes "hlo",
// caret 1. The pair 0, -1 afterwards is the "no selection" state. Redrawing is left to the caller.
void CEditControl::DeleteSelection() {
  if (m_selEnd < m_selStart || m_selStart < 0) return;
  const int32_t start = std::min(m_selStart, m_text.GetLength());
  const int32_t end = std::min(m_selEnd, m_text.GetLength());
  m_text = m_text.Left(start) + m_text.Mid(end, m_text.GetLength() - end);
  m_caret = start;
  m_selStart = 0;
  m_selEnd = -1;
}

// Reads m_text, not the masked text, and leaves the clipboard alone when nothing is selected.
void CEditControl::CopySelection() {
  if (m_selStart < 0 || m_selStart >= m_selEnd) return;
  const int32_t start = std::min(m_selStart, m_text.GetLength());
  const int32_t end = std::min(m_selEnd, m_text.GetLength());
  // Line breaks go out as CR LF; the platform's clipboard holds UTF-8.
  std::u16string copy;
  for (int32_t i = start; i < end; ++i) {
    if (m_text[i] == u'\n') copy += u'\r';
    copy += m_text[i];
  }
  if (copy.empty()) return;
  Clipboard_SetText(Utf16ToUtf8(copy.data(), copy.size()).c_str());
}

// Pixel offset of the caret from the start of the text, before scrolling and ignoring word wrap. A
// negative caret or no font gives 0, 0.
void CEditControl::GetCaretOffset(int32_t* x, int32_t* y) {
  *x = *y = 0;
  const CInterfaceFont* font = GetTextStyle(m_frameStyle, 0);
  if (!font) return;
  const int32_t end = std::min(m_caret, m_text.GetLength());
  for (int32_t i = 0; i < end; ++i) {
    if (m_text[i] == u'\n') {
      *y += font->LineHeight();
      *x = 0;
    } else {
      *x += font->Advance(m_text[i]);
    }
  }
}

// Mouse.

int32_t CharIndexFromPoint(CInterfaceElement* e, int32_t x, int32_t y) {
  // Works from the last layout, so an element that has not been laid out gives -1.
  if (!e || !e->IsVisible() || e->GetDrawState() < 0 || e->GetLayerCount() == 0) return -1;
  const CElementLayer* layer = e->GetLayer(0);
  if (layer->lineRanges.empty()) return -1;
  const RECT& r = e->GetRect();
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return -1;
  const CInterfaceFont* font = GetTextStyle(e->GetFrameStyle(), layer->drawState);
  const int32_t lineHeight = font ? std::max(1, font->LineHeight()) : 1;
  const int32_t dy = y - layer->textOriginY;
  if (dy < 0) return -1;
  const size_t line = size_t(dy / lineHeight);
  if (line >= layer->lineRanges.size()) return -1;
  const TextLineRange& range = layer->lineRanges[line];
  // endSprite is a running total over the lines, so a line's sprites begin where the previous
  // line's end.
  const int32_t start = line == 0 ? 0 : layer->lineRanges[line - 1].endSprite;
  const int32_t end = std::min<int32_t>(range.endSprite, int32_t(layer->textSprites.size()));
  // A line without sprites, or a point left of its first sprite, gives the line's first index.
  if (range.empty || start >= end) return range.first;
  if (x < layer->textSprites[size_t(start)].rect.left) return range.first;
  for (int32_t i = start; i < end; ++i) {
    const RECT& s = layer->textSprites[size_t(i)].rect;
    // Turns a sprite number into a character index: with first 6 and start 5, a hit on sprite 7
    // gives 6 + 7 - 5 = 8.
    if (x >= s.left && x < s.right) return range.first + i - start;
  }
  return range.last;
}

int32_t CEditControl::OnLButtonDown(int32_t x, int32_t y, uint32_t mods) {
  if (m_innerFocus) {
    UiRef<CInterfaceElement> f = m_innerFocus;
    return f->OnLButtonDown(x, y, mods);
  }
  UiRef<CEditControl> keep(this);
  // Must be read before SetFocusChild below, which makes this control the focus child and would
  // hide whether this is the first click.
  const bool wasFocused = IsFocusChild() != 0;
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
  if (m_caret < 0 || (m_state & (uint32_t(CSTATE_DISABLED) | uint32_t(EDIT_READONLY)))) return 0;
  const int32_t index = CharIndexFromPoint(this, x, y);
  if (index < 0) return 0;
  m_caret = std::min(index, m_text.GetLength());
  // The first click into a non-empty single-line edit without a selection selects all of it. A
  // click while already focused clears the selection instead.
  if (!wasFocused && !(m_state & EDIT_MULTILINE) && m_selEnd < 0 && !m_text.IsEmpty()) {
    m_selStart = 0;
    m_selEnd = m_text.GetLength();
  } else if (wasFocused) {
    m_selStart = 0;
    m_selEnd = -1;
  }
  Refresh();
  PlaceImeDisplay();
  return 1;
}

int32_t CEditControl::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  return CScrollViewControl::OnLButtonUp(x, y, mods);
}

int32_t CEditControl::OnLClick(int32_t x, int32_t y, uint32_t) {
  if (!IsFocusChild()) return 0;
  return SendEditNotify(WMSG_LCLICK, PackPoint(x, y)) ? 1 : 0;
}

// Moves the bar by one text line; 0 means no bar or already at the end. With a text view the bar
// counts in the view's scroll units, so a step is a line height; otherwise it counts lines and a
// step is 1.
int32_t CEditControl::StepBar(int32_t down) {
  if (!m_vbar) return 0;
  const int32_t step = GetTextView() ? LineHeight() : 1;
  const int32_t old = m_vbar->GetPos();
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  const int32_t pos = std::clamp(old + (down ? step : -step), m_vbar->GetMin(), std::max(m_vbar->GetMin(), m_vbar->GetMax()));
  if (pos == old) return 0;
  OnVScroll(pos, 1);
  m_vbar->SetPos(pos, 1);
  return 1;
}

// Dragging with the right or middle button scrolls a multi-line edit. The first move only records
// the anchor and takes the mouse; later moves are measured from that anchor.
int32_t CEditControl::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  if (!(m_state & EDIT_MULTILINE)) return CScrollViewControl::OnMouseMove(x, y, mods);
  const bool held = (mods & (IMOD_RBUTTON | IMOD_MBUTTON)) != 0;
  const bool usable = (m_state & (uint32_t(CSTATE_DISABLED) | uint32_t(CSTATE_ACTIVE))) || GetTextView();
  if (!held || !usable) {
    m_dragFlags = 0;
    if (IsFocusChild() && !(mods & IMOD_LBUTTON))
      if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 0);
    return CScrollViewControl::OnMouseMove(x, y, mods);
  }
  if (!(m_dragFlags & EDIT_DRAG_STARTED)) {
    if (!m_vbar) return 1;
    m_dragX = x;
    m_dragY = y;
    m_dragFlags |= EDIT_DRAG_STARTED;
    if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
    return 2;
  }
  const int32_t reach = ScaleInterfaceX(5);
  const int32_t ax = std::abs(x - m_dragX), ay = std::abs(y - m_dragY);
  // Approximates the distance as the longer side plus half the shorter. With a reach of 5, a move
  // of 4 by 3 gives 4 + 1 = 5 and counts as a drag, but 3 vertically is still too little to
  // scroll.
  if (std::max(ax, ay) + std::min(ax, ay) / 2 >= reach) m_dragFlags |= EDIT_DRAG_MOVED;
  // The text follows the hand: moving above the anchor steps the bar down.
  if ((m_dragFlags & EDIT_DRAG_MOVED) && ay >= reach) StepBar(y < m_dragY);
  // Puts the pointer back on the anchor, so each further step needs a fresh move of the full
  // reach.
  SetMousePosition(m_dragX, m_dragY, GetWheelValue());
  return 2;
}

int32_t CEditControl::OnMouseWheel(int32_t, int32_t, int32_t delta, uint32_t) {
  if (!(m_state & EDIT_MULTILINE)) return 0;
  // One line per event, whatever the size of delta. The result is 1 even when the bar could not
  // move.
  StepBar(delta <= 0);
  return 1;
}

int32_t CEditControl::OnRButtonDown(int32_t x, int32_t y, uint32_t mods) {
  if (!(m_state & EDIT_MULTILINE)) return CScrollViewControl::OnRButtonDown(x, y, mods);
  // Takes the mouse for a possible drag; OnRButtonUp gives it back.
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
  return 1;
}

int32_t CEditControl::OnMButtonDown(int32_t x, int32_t y, uint32_t mods) {
  if (!(m_state & EDIT_MULTILINE)) return CScrollViewControl::OnMButtonDown(x, y, mods);
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
  return 1;
}

int32_t CEditControl::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (!(m_state & EDIT_MULTILINE)) return CScrollViewControl::OnRButtonUp(x, y, mods);
  // Read before the flags are cleared. A finished drag is not reported as a click; without
  // movement the message goes out as usual.
  const bool moved = (m_dragFlags & EDIT_DRAG_MOVED) != 0;
  m_dragFlags = 0;
  if (!(mods & IMOD_LBUTTON))
    if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(nullptr, 0);
  return moved ? 1 : SendMouse(WMSG_RBUTTONUP, x, y);
}

int32_t CEditControl::OnMButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (!(m_state & EDIT_MULTILINE)) return CScrollViewControl::OnMButtonUp(x, y, mods);
  const bool moved = (m_dragFlags & EDIT_DRAG_MOVED) != 0;
  m_dragFlags = 0;
  if (!(mods & IMOD_LBUTTON))
    if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(nullptr, 0);
  return moved ? 1 : SendMouse(WMSG_MBUTTONUP, x, y);
}

// Focus, enabling, scrolling.

int32_t CEditControl::Activate(int32_t active) {
  // A drag never outlives the focus, and this holds for a text view too, which skips the rest.
  if (!active) m_dragFlags = 0;
  if (GetTextView()) return 0;
  CScrollViewControl::Activate(active);
  if (m_state & CSTATE_DISABLED) return 1;
  SetState(CSTATE_ACTIVE, active);
  Refresh();
  // The input method follows the focus, but only for edits that can be typed into.
  if (!(m_state & EDIT_READONLY)) {
    if (active) ImeActivate(this);
    else ImeDeactivate(this);
  }
  return 1;
}

void CEditControl::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  CScrollViewControl::SetFocusChild(child, holdsMouse);
  // The base call has just named this edit as the parent's focus child. A read-only edit that lets
  // go of its inner part gives up that place as well.
  if (!child && (m_state & EDIT_READONLY))
    if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(nullptr, 0);
}

int32_t CEditControl::Enable(int32_t enable) {
  // Focus goes while the edit is still enabled: once CSTATE_DISABLED is set, Activate returns
  // before clearing CSTATE_ACTIVE or ending the input method.
  if (!enable && (m_state & CSTATE_ACTIVE))
    if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(nullptr, 0);
  return CInterfaceControl::Enable(enable);
}

int32_t CEditControl::OnHScroll(int32_t position, int32_t) {
  m_offsetX = position;
  Refresh();
  return 1;
}

int32_t CEditControl::OnVScroll(int32_t position, int32_t) {
  if (GetTextView()) {
    ScrollOffsetField() = -position;
    TextChangedField() = 1;
  } else {
    m_offsetY = position * LineHeight();
  }
  Refresh();
  return 1;
}

// The reverse of OnVScroll: the view has scrolled by itself and the bar catches up. Offsets
// outside the bar's range are ignored.
int32_t CEditControl::OnTextScrolled() {
  if (!m_vbar) return 0;
  const int32_t p = -ScrollOffsetField();
  if (p < m_vbar->GetMin()) return 1;
  if (p <= m_vbar->GetMax() && p != m_vbar->GetPos()) {
    m_vbar->SetPos(p, 1);
    m_vbar->Refresh();
  }
  return 1;
}

// With a usable bar, n is added to the current line. Without one, n is counted from the top of the
// text.
void CEditControl::ScrollLines(int32_t n) {
  if (m_vbar && !(m_vbar->GetState() & CSTATE_DISABLED)) {
    const int32_t pos = std::clamp(m_vbar->GetPos() + n, m_vbar->GetMin(), std::max(m_vbar->GetMin(), m_vbar->GetMax()));
    m_vbar->SetPos(pos, 1);
    m_offsetY = pos * LineHeight();
  } else if (m_state & EDIT_SCROLL_WITHOUT_BAR) {
    const int32_t lh = LineHeight();
    m_offsetY = n * lh;
    const CInterfaceFont* font = GetTextStyle(m_frameStyle, 0);
    const RECT c = GetClientRect();
    int32_t height = 0;
    MeasureRichText(GetText(), GetTextFlags(), const_cast<CInterfaceFont*>(font), c.right - c.left, &height, nullptr);
    // An offset past the end is pulled back. With height 100, a client area from 0 to 40 and line
    // height 10, an offset of 120 becomes 10 * (60 / 10 + 1) = 70.
    if (height < m_offsetY) m_offsetY = std::max(0, lh * ((height - (c.bottom - c.top) + c.top) / lh + 1));
  }
  Refresh();
}

// Scroll bars and the caret's view.

void CEditControl::UpdateView(int32_t bars) {
  // Before placement there is no rectangle to measure against.
  if (!(m_flags & ELEMENT_PLACED)) return;
  CInterfaceFont* font = const_cast<CInterfaceFont*>(GetTextStyle(m_frameStyle, 0));
  const int32_t lh = LineHeight();
  const int32_t flags = GetTextFlags();
  const CWString& shown = GetText();
  if (bars && (m_state & EDIT_MULTILINE)) {
    // Bars of a multi-line edit come and go with the text's size; a
    // single-line edit scrolls by its offset alone.
    for (int32_t pass = 0; pass < 3; ++pass) {
      // Adding a bar narrows the area, which can rewrap the text or call for the other bar, so the
      // measuring repeats until the set of bars stays the same, three times at most.
      const RECT c = GetClientRect();
      int32_t height = 0;
      const int32_t width = MeasureRichText(shown, flags, font, (flags & 0x10) ? c.right - c.left : 0, &height, nullptr);
      const bool wantV = !(m_state & EDIT_SCROLL_WITHOUT_BAR) &&
                         ((m_state & EDIT_ALWAYS_VBAR) || height > c.bottom - c.top);
      const bool wantH = !(flags & 0x10) && ((m_state & EDIT_ALWAYS_HBAR) || width > c.right - c.left);
      const bool hadV = static_cast<bool>(m_vbar), hadH = static_cast<bool>(m_hbar);
      if (wantV) MakeBar(1);
      else if (!(m_state & EDIT_ALWAYS_VBAR)) DropBar(1);
      if (wantH) MakeBar(0);
      else if (!(m_state & EDIT_ALWAYS_HBAR)) DropBar(0);
      const RECT c2 = GetClientRect();
      // Counted in lines, rounded so that a partly hidden last line can be reached: height 100,
      // area 45 and line height 10 give 55 / 10 + 1 = 6.
      if (m_vbar) m_vbar->SetRange(0, std::max(0, (height - (c2.bottom - c2.top)) / lh + 1), 1, 0);
      if (m_hbar) m_hbar->SetRange(0, std::max(0, width - (c2.right - c2.left)), 1, 0);
      if (static_cast<bool>(m_vbar) == hadV && static_cast<bool>(m_hbar) == hadH) break;
    }
  }
  const RECT c = GetClientRect();
  if ((m_state & EDIT_KEEP_CARET_X) && m_caret >= 0 && font) {
    int32_t height = 0;
    CaretQuery q{std::min(m_caret, shown.GetLength()), 0, 0, 0};
    // The wrap width must match the one used for drawing, or the caret would be sought on the
    // wrong line. The masked text is measured, since that is what shows.
    MeasureRichText(shown, flags | 0x100, font, (flags & 0x10) ? c.right - c.left : 0, &height, &q);
    const int32_t width = c.right - c.left;
    // Scrolls only as far as needed: in an area 100 wide, a caret ending at 130 gives offset 30.
    if (q.left < m_offsetX) m_offsetX = q.left;
    else if (q.right > m_offsetX + width) m_offsetX = q.right - width;
    m_offsetX = std::max(0, m_offsetX);
    if (m_hbar) m_hbar->SetPos(m_offsetX, 1);
  }
  if ((m_state & EDIT_KEEP_CARET_Y) && m_caret >= 0) {
    const int32_t line = GetLineOfChar(m_caret);
    const int32_t visible = std::max(1, (c.bottom - c.top) / lh);
    int32_t first = m_offsetY / lh;
    if (line < first) first = line;
    else if (line >= first + visible) first = line - visible + 1;
    m_offsetY = first * lh;
    if (m_vbar) m_vbar->SetPos(first, 1);
  }
}

// Creation.

int32_t CEditControl::CreateEdit(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                 const CFrameStyle* frameStyle) {
  // The low bits sit where the Win32 ES_* styles do, but some act differently here: 0x100 turns on
  // word wrap, the border bit turns on markup, and the multi-line bit also sets EDIT_LOWERCASE.
  uint32_t state = CommonStateFromStyle(style);
  if (style & 1) state |= EDIT_CENTRE;
  if (style & 2) state |= EDIT_RIGHT;
  if (style & 4) state |= EDIT_MULTILINE | EDIT_LOWERCASE;
  if (style & 0x10) state |= EDIT_LOWERCASE;
  if (style & 0x20) state |= EDIT_PASSWORD;
  if (style & 0x40) state |= EDIT_KEEP_CARET_Y;
  if (style & 0x80) state |= EDIT_KEEP_CARET_X;
  if (style & 0x100) state |= EDIT_WORDWRAP;
  if (style & 0x800) state |= EDIT_READONLY;
  if (style & 0x2000) state |= EDIT_DIGITS;
  if (style & WS_VSCROLL_STYLE) state |= EDIT_ALWAYS_VBAR;
  if (style & WS_HSCROLL_STYLE) state |= EDIT_ALWAYS_HBAR;
  if (style & WS_BORDER_STYLE) state |= EDIT_MARKUP;
  // A caret of -1 means none: clicks do not place it and UpdateView does not follow it.
  m_caret = (state & EDIT_READONLY) ? -1 : 0;
  if (!Create(state, rect, frameStyle ? frameStyle : ::GetFrameStyle(6), parent, id, PlacementFromStyle(style)))
    return 0;
  if (style & 0x400) {
    // ES_OEMCONVERT: as many characters as fit the client area.
    const CInterfaceFont* font = GetTextStyle(m_frameStyle, 0);
    const RECT c = GetClientRect();
    const int32_t charWidth = font ? std::max(1, font->Advance(u'0')) : 1;
    // Width 200 with a "0" 10 wide allows 20 characters; a multi-line edit three lines high allows
    // 60.
    int32_t limit = (c.right - c.left) / charWidth;
    const int32_t lines = (c.bottom - c.top) / LineHeight();
    if ((state & EDIT_MULTILINE) && lines > 1) limit *= lines;
    m_limit = std::max(0, limit);
  }
  // Made after the limit is worked out, so these bars do not reduce the character count.
  if (state & EDIT_ALWAYS_VBAR) MakeBar(1);
  if (state & EDIT_ALWAYS_HBAR) MakeBar(0);
  return 1;
}

CEditControl* CreateEditControl(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                const CFrameStyle* frameStyle) {
  // The local reference frees the edit when creation fails.
  auto edit = UiRef<CEditControl>::Adopt(new CEditControl);
  if (!parent || !edit->CreateEdit(style, rect, parent, id, frameStyle)) return nullptr;
  return edit.get();  // the parent's child list holds it
}

CInterfaceElement* COwnedEdit::GetParent() { return owner; }
CInterfaceElement* COwnedEdit::FocusParent() { return owner; }

// Sends notifications to the combo box instead of the root window; without an owner they are
// dropped and 0 is returned.
int32_t COwnedEdit::SendEditNotify(uint32_t message, intptr_t lParam) {
  return owner ? owner->OnEditNotify(message, lParam) : 0;
}
