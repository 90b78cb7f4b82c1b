/*
 * Implements scroll bars, sliders and progress bars on top of framed interface elements. The
 * scroll control lays out a track and a thumb, turns mouse input into a fraction of the track, and
 * leaves it to the derived classes to snap that fraction to whole positions and report them. A
 * press records which part was hit, and the later move and release handlers act on that record
 * while the control holds the focus. The progress bar takes no input here; it replaces its fill
 * element whenever its value changes.
 */
#include "ui/scroll_bar.h"

#include <algorithm>

#include "ui/list_box.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace scroll_bar_cpp {
// Without a style the piece is an empty rectangle, so the layout sums below treat it as size 0.
RECT Piece(const CFrameStyle* s, int32_t i) { return s ? s->GetPiece(0, i) : RECT{0, 0, 0, 0}; }
int32_t W(const RECT& r) { return r.right - r.left; }
int32_t H(const RECT& r) { return r.bottom - r.top; }
int32_t Round(float v) { return int32_t(v + 0.5f); }
}  // namespace scroll_bar_cpp

using namespace scroll_bar_cpp;

// The track is measured for the thumb's leading edge, so the thumb's own length is taken off as
// well as both end pieces. For a vertical bar from 0 to 200 with end pieces of 16 and a thumb of
// 20, the track starts at 16 and is 200 - 16 - 20 - 16 = 148 long. At the far end the thumb covers
// 164 to 184 and touches the end piece.
int32_t CScrollControl::CreateScroll(uint32_t state, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                     const CFrameStyle* frameStyle, const CFrameStyle* thumbStyle,
                                     uint32_t placement) {
  m_fraction = 0.0f;
  m_lastStepTime = 0;
  m_stepInterval = 1;
  m_thumb = UiRef<CPartElement>::Adopt(new CPartElement);
  m_thumb->owner = this;
  if (!Create(state, rect, frameStyle, parent, id, placement)) return 0;
  const CFrameStyle* u = thumbStyle ? thumbStyle : GetStylePart(frameStyle, 0);
  // Read after Create, so the layout follows the rectangle the control really received.
  const RECT q = m_rect, centre = Piece(u, 0);
  RECT thumb;
  if (IsVertical()) {
    m_trackStart = q.top + H(Piece(frameStyle, 1));
    m_trackLength = q.bottom - H(Piece(frameStyle, 2)) - H(centre) - m_trackStart;
    thumb = RECT{q.left, m_trackStart, q.right, m_trackStart + H(centre)};
  } else {
    m_trackStart = q.left + W(Piece(frameStyle, 3));
    m_trackLength = q.right - W(Piece(frameStyle, 4)) - W(centre) - m_trackStart;
    thumb = RECT{m_trackStart, q.top, m_trackStart + W(centre), q.bottom};
  }
  if (u) FitRectToSize(&thumb, InterfaceSize{u->fixedWidth, u->fixedHeight}, 0);
  m_thumb->Place(thumb, u);
  m_thumb->Refresh();
  return 1;
}

// The size across the track. The mouse handlers use half of it to centre the thumb on the pointer.
int32_t CScrollControl::Thickness() const { return IsVertical() ? W(m_rect) : H(m_rect); }

int32_t CScrollControl::ThumbPos() const {
  return IsVertical() ? m_thumb->GetRect().top : m_thumb->GetRect().left;
}

// Moves the thumb along the track by the difference, leaving its other coordinate alone.
void CScrollControl::PutThumbAt(int32_t pos) {
  const int32_t d = pos - ThumbPos();
  if (d == 0) return;
  if (IsVertical()) m_thumb->MoveBy(0, d);
  else m_thumb->MoveBy(d, 0);
}

// An equal fraction returns at once without touching the thumb. With a track start of 16 and a
// length of 148, fraction 0.5 puts the thumb at 16 + 74 = 90. Nothing is reported to the parent.
void CScrollControl::SetFraction(float fraction) {
  if (fraction == m_fraction) return;
  m_fraction = fraction;
  if (m_thumb) PutThumbAt(m_trackStart + int32_t(fraction * float(m_trackLength)));
}

// Sorts a point by its coordinate along the track: 1 is the leading end piece, 2 the track before
// the thumb, 0 the thumb, -2 the track after it and -1 the trailing end piece. With a track start
// of 16, a length of 148 and a thumb from 90 to 110, 50 gives 2, 100 gives 0, 150 gives -2 and 190
// gives -1. Positive parts lead towards the minimum.
int32_t CScrollControl::HitPart(int32_t x, int32_t y) {
  const int32_t c = IsVertical() ? y : x;
  const RECT& t = m_thumb->GetRect();
  const int32_t thumbStart = IsVertical() ? t.top : t.left;
  const int32_t thumbLength = IsVertical() ? H(t) : W(t);
  int32_t part;
  if (c < m_trackStart) part = 1;
  else if (c < thumbStart) part = 2;
  else if (c < thumbStart + thumbLength) part = 0;
  else if (c < m_trackStart + m_trackLength + thumbLength) part = -2;
  else part = -1;
  // With this state bit the track acts like the end pieces: 2 becomes 1 and -2 becomes -1, so a
  // press there steps instead of paging or jumping.
  if ((m_state & 0x20000) && (part == 2 || part == -2)) part /= 2;
  return part;
}

int32_t CScrollControl::OnLButtonDown(int32_t x, int32_t y, uint32_t) {
  if (m_state & CSTATE_DISABLED) return 0;
  // Holds a reference while the calls below run, since a notified window may let go of this
  // control.
  UiRef<CScrollControl> keep(this);
  m_pressedPart = HitPart(x, y);
  const int32_t part = m_pressedPart;
  if ((part == 2 || part == -2) && PageStep() != 0) {
    PageTo(part);
    return 1;
  }
  // The thumb and the end pieces just take the focus here; dragging and stepping happen in
  // OnMouseMove.
  if (part == 0 || part == 1 || part == -1) {
    Focus(1);
    return 1;
  }
  // Without a page step, a press on the track moves the thumb there at once. With a thickness of
  // 16, a track start of 16 and a length of 148, a press at 98 gives 98 - 8 - 16 = 74, which is
  // fraction 0.5. The upper limit is raised to 0 for a negative track length, because std::clamp
  // needs ordered limits.
  const int32_t c = IsVertical() ? y : x;
  const int32_t p = std::clamp(c - Thickness() / 2 - m_trackStart, 0, std::max(m_trackLength, 0));
  const float f = SnapFraction(m_trackLength > 0 ? float(p) / float(m_trackLength) : 0.0f, 0);
  ForceFraction(f);
  OnPositionChanged(f, 1);
  return 1;
}

int32_t CScrollControl::OnMouseMove(int32_t x, int32_t y, uint32_t) {
  int32_t holds = 0;
  CInterfaceElement* focusParent = FocusParent();
  // Moves are acted on while this control is the focus child and holds the focus; others are
  // answered with 1 and change nothing.
  if (!focusParent || focusParent->GetFocusChild(&holds) != this || !holds) return 1;
  UiRef<CScrollControl> keep(this);
  if (m_pressedPart == 0) {
    const int32_t p = (IsVertical() ? y : x) - Thickness() / 2;
    if (p < m_trackStart) {
      PutThumbAt(m_trackStart);
      m_fraction = 0.0f;
      OnPositionChanged(0.0f, 0);
    } else if (p <= m_trackStart + m_trackLength) {
      // While dragging, the thumb follows the pointer exactly and the reported fraction is
      // snapped. The thumb may therefore stand between two positions until OnLButtonUp aligns it.
      const float f = SnapFraction(m_trackLength > 0 ? float(p - m_trackStart) / float(m_trackLength) : 0.0f, 0);
      PutThumbAt(p);
      m_fraction = f;
      OnPositionChanged(f, 0);
    } else {
      PutThumbAt(m_trackStart + m_trackLength);
      m_fraction = 1.0f;
      OnPositionChanged(1.0f, 0);
    }
  } else if (m_pressedPart == 1 || m_pressedPart == -1) {
    // Repeats a step while the pointer stays on the end piece that was pressed, at most once per
    // m_stepInterval. Moving off it pauses the stepping.
    if (HitPart(x, y) == m_pressedPart && GetInterfaceClock() - m_lastStepTime >= uint32_t(m_stepInterval)) {
      m_lastStepTime = GetInterfaceClock();
      const float f = SnapFraction(m_fraction, m_pressedPart);
      ForceFraction(f);
      OnPositionChanged(f, 0);
    }
  }
  return 1;
}

int32_t CScrollControl::OnLButtonUp(int32_t, int32_t, uint32_t) {
  int32_t holds = 0;
  CInterfaceElement* focusParent = FocusParent();
  if (!focusParent || focusParent->GetFocusChild(&holds) != this || !holds) return 0;
  UiRef<CScrollControl> keep(this);
  // After a drag the fraction is taken from where the thumb stands, snapped, and the thumb is put
  // on that position. The final report then follows for every kind of press that held the focus.
  if (m_pressedPart == 0) {
    const float raw = m_trackLength > 0 ? float(ThumbPos() - m_trackStart) / float(m_trackLength) : 0.0f;
    ForceFraction(SnapFraction(raw, 0));
  }
  OnPositionChanged(m_fraction, 1);
  focusParent->SetFocusChild(nullptr, 0);
  return 1;
}

// The track start is a screen coordinate, so it must shift with the control or HitPart would test
// against the old place. The length is unaffected.
int32_t CScrollControl::OnMoved(int32_t dx, int32_t dy) {
  m_trackStart += IsVertical() ? dy : dx;
  return 0;
}

// An empty range gives 0, which also avoids a division by zero.
float CScrollBarControl::FractionOf(int32_t position) {
  const int32_t lo = RangeMin(), hi = RangeMax();
  return hi > lo ? float(position - lo) / float(hi - lo) : 0.0f;
}

// Rounds to the nearest whole position and, for an end piece, goes one further: direction 1 down,
// -1 up, stopping at the limits. In a range of 0 to 10, 0.34 becomes position 3 and returns 0.3;
// with direction 1 it returns 0.2.
float CScrollBarControl::SnapFraction(float fraction, int32_t direction) {
  const int32_t lo = RangeMin(), hi = RangeMax();
  int32_t e = Round(float(hi - lo) * fraction + float(lo));
  if (direction == 1 && e > lo) --e;
  else if (direction == -1 && e < hi) ++e;
  return hi > lo ? float(e - lo) / float(hi - lo) : 0.0f;
}

// Part 2 pages towards the minimum and any other part towards the maximum. In a range of 0 to 100
// with a page step of 10, paging on from 95 gives 105, which is held at 100.
void CScrollBarControl::PageTo(int32_t part) {
  const int32_t lo = RangeMin(), hi = RangeMax();
  int32_t pos = Round(float(hi - lo) * m_fraction + float(lo));
  pos += part == 2 ? -m_pageStep : m_pageStep;
  pos = std::clamp(pos, lo, std::max(lo, hi));
  const float f = FractionOf(pos);
  ForceFraction(f);
  OnPositionChanged(f, 1);
}

// The position is stored before the report, so a handler that asks for it sees the new value.
void CScrollBarControl::OnPositionChanged(float fraction, int32_t final) {
  m_pos = Round(float(m_max - m_min) * fraction + float(m_min));
  NotifyPosition(m_pos, final);
}

// Reports to the root window, not the direct parent: message 277 for a final position and 276 for
// one still changing. A control with id -1 reports nothing.
void CScrollBarControl::NotifyPosition(int32_t position, int32_t final) {
  if (m_id == -1) return;
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  if (root) root->HandleMessage(final ? 277u : 276u, uintptr_t(intptr_t(m_id)), position);
}

int32_t CScrollBarControl::CreateScrollBar(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                           const CFrameStyle* frameStyle) {
  uint32_t state = CommonStateFromStyle(style);
  uint32_t placement = PlacementFromStyle(style);
  if (style & 1) {
    state |= 0x10000;
    if (!frameStyle) frameStyle = ::GetFrameStyle(10);
    // Style bits 2 and 4 depend on bit 1: with it they choose the top and bottom edges, without it
    // the left and right ones.
    if (style & 2) placement |= FIT_TOP;
    if (style & 4) placement |= FIT_BOTTOM;
  } else {
    frameStyle = ::GetFrameStyle(13);
    if (style & 2) placement |= FIT_LEFT;
    if (style & 4) placement |= FIT_RIGHT;
  }
  return CreateScroll(state, rect, parent, id, frameStyle, nullptr, placement);
}

// A position outside the range is refused and changes nothing. The current position counts as
// success but skips the redraw. The parent is not notified in any case.
int32_t CScrollBarControl::SetPos(int32_t position, int32_t redraw) {
  if (position < m_min || position > m_max) return 0;
  if (position == m_pos) return 1;
  m_pos = position;
  SetFraction(FractionOf(position));
  if (redraw) Refresh();
  return 1;
}

void CScrollBarControl::SetRange(int32_t minimum, int32_t maximum, int32_t redraw, int32_t hideWhenEmpty) {
  m_min = minimum;
  m_max = maximum;
  if (minimum < maximum) {
    m_pos = std::clamp(m_pos, minimum, maximum);
    SetFraction(FractionOf(m_pos));
    if (redraw) Refresh();
    return;
  }
  // The range is empty here. A control that is already hidden or disabled, or whose caller does
  // not want it hidden, goes back to the minimum with the thumb at the start. Otherwise it is
  // hidden below.
  if ((m_state & (CSTATE_DISABLED | CSTATE_HIDDEN)) || !hideWhenEmpty) {
    m_pos = minimum;
    SetFraction(0.0f);
    if (redraw) Refresh();
    return;
  }
  m_state |= CSTATE_HIDDEN;
  Refresh();
}

// Rounds to a whole position, moves by one step for an end piece, then settles on a multiple of
// the step counted from the minimum. In a range of 0 to 100 with step 25, 0.3 gives 30 and settles
// on 25, while 0.4 gives 40 and settles on 50.
float CSliderControl::SnapFraction(float fraction, int32_t direction) {
  const int32_t lo = m_sliderMin, hi = m_sliderMax;
  int32_t e = Round(float(hi - lo) * fraction + float(lo));
  if (direction == 1) e = std::max(e - m_step, lo);
  else if (direction == -1) e = std::min(e + m_step, hi);
  if (m_step > 1 && (e - lo) % m_step != 0) {
    int32_t n = (e - lo) / m_step;
    if ((e - lo) % m_step >= m_step / 2) ++n;
    // The last multiple can lie past the maximum: from 0 to 10 with step 4, position 10 would
    // round to 12, so it is held at 10.
    e = std::clamp(lo + m_step * n, lo, std::max(lo, hi));
  }
  return hi > lo ? float(e - lo) / float(hi - lo) : 0.0f;
}

void CSliderControl::OnPositionChanged(float fraction, int32_t final) {
  m_sliderPos = Round(float(m_sliderMax - m_sliderMin) * fraction + float(m_sliderMin));
  NotifyPosition(m_sliderPos, final);
}

int32_t CSliderControl::CreateSlider(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                     const CFrameStyle* frameStyle) {
  if (!frameStyle) frameStyle = ::GetFrameStyle(15);
  return CreateScroll(CommonStateFromStyle(style), rect, parent, id, frameStyle, nullptr, PlacementFromStyle(style));
}

// With apply 0 the thumb stays put, so a caller can change several limits before it moves.
void CSliderControl::SetMin(int32_t minimum, int32_t apply) {
  m_sliderMin = minimum;
  if (apply) SetFraction(FractionOf(m_sliderPos));
}

void CSliderControl::SetMax(int32_t maximum, int32_t apply) {
  m_sliderMax = maximum;
  if (apply) SetFraction(FractionOf(m_sliderPos));
}

void CSliderControl::SetRange(int32_t minimum, int32_t maximum, int32_t apply) {
  // The position is clamped when the limits are in order, as std::clamp requires.
  if (minimum <= maximum) m_sliderPos = std::clamp(m_sliderPos, minimum, maximum);
  m_sliderMin = minimum;
  m_sliderMax = maximum;
  if (apply) SetFraction(FractionOf(m_sliderPos));
}

void CSliderControl::SetPos(int32_t position) {
  m_sliderPos = position;
  SetFraction(FractionOf(position));
}

// The owning view stands in as parent and focus parent, so the mouse handlers check and release
// the focus there.
CInterfaceElement* COwnedScrollBar::GetParent() { return owner; }
CInterfaceElement* COwnedScrollBar::FocusParent() { return owner; }

// Calls the owner directly; the bar is created with id -1, for which the base version would send
// nothing.
void COwnedScrollBar::NotifyPosition(int32_t position, int32_t final) {
  if (owner) owner->OnScroll(this, position, final);
}

int32_t COwnedScrollBar::CreateOwned(CScrollViewControl* o, uint32_t style, const RECT& rect,
                                     const CFrameStyle* frameStyle) {
  CInterfaceWindow* window = o ? o->GetParentWindow() : nullptr;
  if (!window) return 0;
  owner = o;
  const uint32_t state = CommonStateFromStyle(style) | ((style & 1) ? 0x10000u : 0u);
  if (!CreateScroll(state, rect, window, -1, frameStyle, nullptr, PLACE_POPUP)) return 0;
  // The window was needed for creation. The bar is then taken off its child list, since it belongs
  // to the owner instead.
  window->RemoveChild(this);
  return 1;
}

// A fill with a fixed-size style crops its picture instead of squeezing the whole of it into the
// filled part. At fraction 0.25 a horizontal area 200 wide is cut to its first 50. Other fills are
// built as ordinary elements.
void CProgressFill::BuildFrame(CElementLayer* layer, CElementLayer* sameState) {
  if (!fixedStyle || !m_frameStyle) {
    CInterfaceElement::BuildFrame(layer, sameState);
    return;
  }
  // A style without a texture area for this state falls back to piece 0.
  RECT area = m_frameStyle->GetArea(layer->drawState, 0);
  if (area.left == area.right) area = m_frameStyle->GetPiece(layer->drawState, 0);
  if (horizontal) area.right = area.left + int32_t(fraction * float(area.right - area.left));
  else area.bottom = area.top + int32_t(fraction * float(area.bottom - area.top));
  D3DTexture* texture = GetFramePieceTexture(m_frameStyle, layer->drawState, 0);
  if (!texture || m_rect.right <= m_rect.left || m_rect.bottom <= m_rect.top) return;
  CInterfaceSprite sprite(m_rect);
  float coords[4];
  int32_t wrap = 0;
  SpriteTexCoords(texture, area, W(m_rect), H(m_rect), coords, &wrap);
  sprite.SetTexture(texture, coords, m_frameStyle->Variant(layer->drawState).frameColour, 0, 1, 1, wrap, 0, 0, 0);
  layer->frameSprites.push_back(sprite);
}

int32_t CProgressControl::CreateProgress(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                         const CFrameStyle* frameStyle) {
  const CFrameStyle* s = frameStyle ? frameStyle : ::GetFrameStyle(17);
  const CFrameStyle* f = GetStylePart(s, 0);
  if (!Create(CommonStateFromStyle(style), rect, s, parent, id, PlacementFromStyle(style))) return 0;
  const RECT q = m_rect;
  m_fill = UiRef<CProgressFill>::Adopt(new CProgressFill);
  m_fill->owner = this;
  RECT r;
  // A bar wider than it is high fills from the left; any other, a square one included, fills from
  // the bottom. The fill starts with zero length, and m_fillLength is its size at fraction 1.
  if (W(q) > H(q)) {
    const int32_t x = q.left + W(Piece(s, 3));
    r = RECT{x, q.top, x, q.bottom};
    m_fillLength = q.right - W(Piece(s, 4)) - x;
    m_fill->horizontal = 1;
  } else {
    int32_t n = 0;
    const int32_t* margins = s ? s->FindEntry(0, 3, &n) : nullptr;
    int32_t m1 = H(Piece(s, 1)), m2 = H(Piece(s, 2));
    // Two margins from the style, when present, replace the heights of the top and bottom pieces.
    // A bar 200 high with margins that scale to 10 each has a fill length of 180.
    if (margins && n >= 2) {
      m1 = ScaleInterfaceY(margins[0]);
      m2 = ScaleInterfaceY(margins[1]);
    }
    r = RECT{q.left, q.bottom - m2, q.right, q.bottom - m2};
    m_fillLength = (q.bottom - m2) - (q.top + m1);
    m_fill->horizontal = 0;
  }
  m_fill->fixedStyle = f && f->fixedWidth > 0 && f->fixedHeight > 0;
  if (!m_fill->fixedStyle && f) FitRectToSize(&r, InterfaceSize{f->fixedWidth, f->fixedHeight}, 0);
  m_fill->Place(r, f);
  return 1;
}

// Held between 0 and 1, so a position outside the range cannot make the fill leave the bar. An
// empty range counts as 0.
float CProgressControl::Fraction() const {
  if (m_max <= m_min) return 0.0f;
  return std::clamp(float(m_pos - m_min) / float(m_max - m_min), 0.0f, 1.0f);
}

void CProgressControl::SetRange(int32_t minimum, int32_t maximum) {
  m_min = minimum;
  m_max = maximum;
  SetFill(Fraction());
}

void CProgressControl::SetPos(int32_t position) {
  if (position == m_pos) return;
  m_pos = position;
  SetFill(Fraction());
}

// Sets all three values before the fill is rebuilt, so no state with a mix of old and new values
// is shown.
void CProgressControl::SetAll(int32_t minimum, int32_t maximum, int32_t position) {
  m_min = minimum;
  m_max = maximum;
  m_pos = position;
  SetFill(Fraction());
}

// Puts a new fill element in place of the old one, copying its direction, style and fixed edge.
// With a fill length of 180, fraction 0.5 gives 90, measured from the left edge or up from the
// bottom. Before CreateProgress has made a first fill, this does nothing.
void CProgressControl::SetFill(float fraction) {
  if (!m_fill) return;
  auto fill = UiRef<CProgressFill>::Adopt(new CProgressFill);
  fill->owner = this;
  fill->horizontal = m_fill->horizontal;
  fill->fixedStyle = m_fill->fixedStyle;
  fill->fraction = fraction;
  RECT r = m_fill->GetRect();
  const int32_t length = int32_t(fraction * float(m_fillLength));
  // Must be the same test as in CreateProgress, or the wrong edge would move.
  if (W(m_rect) > H(m_rect)) r.right = r.left + length;
  else r.top = r.bottom - length;
  fill->Place(r, m_fill->GetFrameStyle());
  m_fill = fill;
  if (!(m_state & CSTATE_HIDDEN)) m_fill->Refresh();
}

// With m_fillUnderFrame set, the fill is drawn first and the frame layer over it, so the frame's
// edges cover the fill. That path repeats the visibility and placement tests itself, and needs at
// least one layer because it draws the first.
void CProgressControl::Draw() {
  if (!m_fillUnderFrame) {
    CInterfaceElement::Draw();
    return;
  }
  if ((m_flags & ELEMENT_HIDDEN) || !(m_flags & ELEMENT_PLACED) || m_layers.empty()) return;
  if (m_fill) m_fill->Draw();
  const ElementLayerDrawing& drawing = GetElementLayerDrawing();
  if (drawing.drawLayer) drawing.drawLayer(this, m_layers[0].get(), 1);
  if (drawing.closeLayer) drawing.closeLayer(this);
}
