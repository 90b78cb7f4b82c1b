/*
 * Builds, measures, places and times floating labels and tooltips. Creating a label cleans its
 * text, measures it with the style's font, settles width and height, and only then puts the
 * element in the window manager's list. From then on the timer handlers do the work: they compare
 * the pointer with the anchor and show or hide the element, with m_hoverStart as the shared state
 * (-1 while the pointer is away). The extended tooltip runs the label's timer step first and swaps
 * its short and long texts according to what that step changed.
 */
#include "ui/text_element.h"

#include <algorithm>
#include <cstdlib>

#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/label_placement.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace text_element_cpp {

constexpr int32_t kPointerHeight = 24;

// The mouse position comes in eighths, so 805 gives 100; the fraction is dropped.
int32_t PointerX() { return GetMouseX8() / 8; }
int32_t PointerY() { return GetMouseY8() / 8; }

// The right and bottom edges lie outside, so a rectangle of zero width or height contains no
// point.
bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

std::u16string U16(const CWString& s) { return std::u16string(s.c_str(), size_t(s.GetLength())); }
CWString W(const std::u16string& s) { return CWString(s.c_str(), int(s.size())); }

}  // namespace text_element_cpp

using namespace text_element_cpp;

// Only the first "<p/>" is moved: "a<p/>b" becomes "ab<p/>", and a marker already at the end stays
// where it is. The "<d=N>" tag is read but left in the text.
CWString PrepareLabelText(const CWString& text, int32_t* wrapWidth) {
  std::u16string s = U16(text);
  const size_t close = s.find(u"<p/>");
  if (close != std::u16string::npos && close + 4 != s.size()) {
    s.erase(close, 4);
    s += u"<p/>";
  }
  if (wrapWidth) {
    *wrapWidth = 0;
    const size_t d = s.find(u"<d=");
    if (d != std::u16string::npos) {
      // "<d=200>" yields 200 and "<d=>" leaves the width at 0. Reading stops once the value
      // reaches 100000, so it cannot pass 999999 and overflow.
      int32_t v = 0;
      size_t i = d + 3;
      bool any = false;
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 100000) v = v * 10 + (s[i++] - u'0'), any = true;
      if (any) *wrapWidth = v;
    }
  }
  return W(s);
}

int32_t CTextElement::GetTextFlags() {
  // Centred wins over right when both bits are set, and is expressed by setting neither alignment
  // flag.
  int32_t f = (m_textFlags & TEXTEL_CENTRED) ? 0 : (m_textFlags & TEXTEL_RIGHT) ? TEXT_RIGHT : TEXT_LEFT;
  if (m_textFlags & TEXTEL_MARKUP) f |= TEXT_MARKUP;
  return f;
}

void CTextElement::CloseElement() {
  // The flag goes first, so IsOpen() already answers 0 while the manager removes the element.
  ClearOpen();
  RemoveInterfaceWindow(this);
}

void CTextElement::SetHidden(int32_t hidden) {
  m_textFlags = hidden ? m_textFlags | TEXTEL_HIDDEN : m_textFlags & ~TEXTEL_HIDDEN;
  Refresh();
}

int32_t CTextElement::OnTimer(uint32_t time) {
  if (m_textFlags & TEXTEL_DISABLED) return 0;
  const int32_t x = PointerX(), y = PointerY();
  bool on = Inside(m_margins, x, y);
  // Lying inside the rectangle is not enough when there is a control: the control found at the
  // pointer must be the anchor itself, so another one covering it prevents the hover.
  if (on && m_control) on = InterfaceControlFromPoint(x, y, 1) == m_control.get();
  if (on) {
    // The first tick over the anchor only records the start; a later tick does the showing,
    // without any further delay.
    if (m_hoverStart < 0) {
      m_hoverStart = int32_t(time);
      m_hoverX = x;
      m_hoverY = y;
    } else if (m_textFlags & TEXTEL_HIDDEN) {
      const int32_t w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
      // The element goes below the pointer, or above it when it would cross the bottom edge. With
      // a screen height of 600, y 580, h 40 and a scaled pointer height of 24, 604 + 40 is too
      // low, so it goes to 540.
      int32_t ny = y + ScaleInterfaceY(kPointerHeight);
      if (ny + h > GetInterfaceHeight()) ny = y - h;
      // The outer max makes an element wider than the screen start at 0 rather than at a negative
      // position.
      const int32_t nx = std::max(0, std::min(x, GetInterfaceWidth() - w));
      MoveElementTo(nx, ny);
      SetHidden(0);
    }
  } else if (m_hoverStart >= 0) {
    m_hoverStart = -1;
    SetHidden(1);
  }
  return 0;
}

int32_t CTextLabel::GetTextFlags() {
  int32_t f = CTextElement::GetTextFlags();
  if (m_fixedWrap) f |= TEXT_TOP;
  // m_fixedWrap comes from a "<d=N>" tag, m_wrapped from a text that had to be narrowed; either
  // one needs word wrapping when drawn.
  if (m_fixedWrap || m_wrapped) f |= TEXT_WORDWRAP;
  return f;
}

int32_t CTextLabel::BorderX() const {
  const CFrameStyle* s = GetFrameStyle();
  return s ? std::abs(s->fixedWidth) : 0;
}
int32_t CTextLabel::BorderY() const {
  const CFrameStyle* s = GetFrameStyle();
  return s ? std::abs(s->fixedHeight) : 0;
}

void CTextLabel::Measure(int32_t* width, int32_t* height, int32_t wrapWidth) {
  CInterfaceFont* font = const_cast<CInterfaceFont*>(GetTextStyle(GetFrameStyle(), 0));
  // A wrapWidth of 0 measures the text unwrapped. The markup bit is taken from m_textFlags, so it
  // must be set before measuring.
  const int32_t flags = ((m_textFlags & TEXTEL_MARKUP) ? TEXT_MARKUP : 0) | (wrapWidth > 0 ? TEXT_WORDWRAP : 0);
  int32_t h = 0;
  *width = MeasureRichText(m_text, flags, font, wrapWidth, &h, nullptr);
  *height = h;
}

// Returns 0 only if even a frameless rectangle is refused, which happens before the element joins
// the manager's list.
int32_t CTextLabel::CreateEx(const CWString& text, const RECT& rect, int32_t visible, uint32_t alignFlags,
                             const CFrameStyle* style, const POINT* anchor, CInterfaceElement* control,
                             int32_t maxWidth, int32_t sideLimit, int32_t side) {
  const bool bubble = style == nullptr;
  if (!style) style = ::GetFrameStyle(42);
  m_maxWidth = maxWidth;
  m_sideLimit = sideLimit;
  int32_t wrap = 0;
  m_text = PrepareLabelText(text, &wrap);
  m_margins = rect;
  if (control) AttachToControl(control);
  m_hoverStart = -1;
  // A plain assignment, because the member starts with all bits set: or-ing into it would leave
  // the label disabled and hidden.
  m_textFlags = (alignFlags & 0x800000) ? static_cast<int32_t>(TEXTEL_MARKUP) : 0;
  m_fixedWrap = wrap > 0;
  // Sizes are measured with the style's font, before the element exists.
  m_frameStyle = style;
  const int32_t B = style ? std::abs(style->fixedWidth) : 0, H = style ? std::abs(style->fixedHeight) : 0;
  // No text wider than the screen allows: a longer one wraps.
  const int32_t limit = LabelTextWidthLimit(m_maxWidth, B, GetInterfaceWidth());
  if (m_fixedWrap) m_wrapWidth = std::min(ScaleInterfaceX(wrap), limit);
  int32_t unwrapped = 0, h = 0;
  if (m_fixedWrap) {
    Measure(&unwrapped, &h, m_wrapWidth);
    m_textHeight = h;
  } else {
    Measure(&unwrapped, &h, 0);
  }
  int32_t width = m_fixedWrap ? m_wrapWidth : std::min(unwrapped, limit);
  const int32_t ax = anchor ? anchor->x : rect.left, ay = anchor ? anchor->y : rect.top;
  if (sideLimit) {
    // Limits the width to the room on the chosen side of the anchor, but not below a scaled 40.
    // For side 1 with screen width 800, border 10, anchor x 700 and width 200, 910 is too far, so
    // the width becomes 90.
    if (side == 1) {
      if (B + ax + width >= GetInterfaceWidth()) width = std::max(ScaleInterfaceX(40), GetInterfaceWidth() - B - ax);
    } else if (ax - B - width < 0) {
      width = std::max(ScaleInterfaceX(40), ax - B);
    }
  }
  if (!m_fixedWrap) {
    // The first measurement still holds when the width was not reduced; otherwise the text wraps
    // and its height must be measured again at the new width.
    if (width == unwrapped) {
      m_textHeight = h;
    } else {
      m_wrapped = 1;
      int32_t w2 = 0;
      Measure(&w2, &m_textHeight, width);
    }
    m_wrapWidth = width;
  }
  // The height of 10 is provisional: a fixed-wrap label gets its measured height in the placement
  // step further down.
  RECT r{ax, ay, ax + width + B, ay + (m_fixedWrap ? 10 : m_textHeight) + H};
  m_textFlags |= TEXTEL_OPEN;
  if (!visible && !m_fixedWrap) m_textFlags |= TEXTEL_HIDDEN;
  if ((alignFlags & 0x1F) == 1) m_textFlags |= TEXTEL_CENTRED;
  if ((alignFlags & 0x1F) == 2) m_textFlags |= TEXTEL_RIGHT;
  if (!SetRect(r, style)) {
    // A frame that does not fit the measured size: no frame.
    if (!SetRect(r, nullptr)) return 0;
  }
  AddInterfaceWindow(this);
  Refresh();
  if (!visible && m_fixedWrap) SetHidden(1);
  if (bubble || m_fixedWrap) {
    const int32_t tw = B + m_wrapWidth, th = H + m_textHeight;
    if (bubble) {
      const RECT anchorRect = GetAnchorRect();
      // The chosen type decides both the placement and the frame, so the two must change together:
      // type 1 takes frame style 42.
      m_type = ChooseLabelType(anchorRect, tw, th, GetInterfaceWidth());
      const CFrameStyle* bubbleStyle = ::GetFrameStyle(41 + m_type);
      RECT placed = PlaceLabel(ax, ay, tw, th, m_type, 0, GetInterfaceWidth(), GetInterfaceHeight());
      if (!SetRect(placed, bubbleStyle)) SetRect(placed, nullptr);
    } else {
      RECT placed = PlaceLabel(ax, ay, tw, th, m_type, 0, GetInterfaceWidth(), GetInterfaceHeight());
      ResetLayers(placed);
    }
  }
  ReleaseLayers();
  Refresh();
  return 1;
}

int32_t CTextLabel::Create(const CWString& text, CInterfaceElement* control, const CFrameStyle* style,
                           uint32_t alignFlags) {
  // Without a control the anchor is an empty rectangle, so the timer does not show the label until
  // it is given margins or a control.
  const RECT r = control ? control->GetRect() : RECT{0, 0, 0, 0};
  return CreateEx(text, r, 0, alignFlags, style, nullptr, control, -1, 0, 0);
}

void CTextLabel::AttachToControl(CInterfaceElement* control) {
  m_control = UiRef<CInterfaceElement>(control);
  // This is a copy of the rectangle at the time of attaching. Passing null drops the control but
  // keeps the earlier margins.
  if (control) m_margins = control->GetRect();
}

// Asks the control each time, so the hover area follows a control that moves; m_margins serves
// only labels without one.
RECT CTextLabel::GetAnchorRect() const { return m_control ? m_control->GetRect() : m_margins; }

void CTextLabel::SetText(const CWString& text) {
  int32_t wrap = 0;
  m_text = PrepareLabelText(text, &wrap);
  // The label's text is never wider than the screen allows: a longer one
  // wraps, so that the label lies whole inside the screen.
  const int32_t limit = LabelTextWidthLimit(m_maxWidth, BorderX(), GetInterfaceWidth());
  // A text without a "<d=N>" tag does not clear m_fixedWrap: a label once fixed keeps its earlier
  // wrap width.
  if (wrap > 0) {
    m_fixedWrap = 1;
    m_wrapWidth = std::min(ScaleInterfaceX(wrap), limit);
  }
  int32_t w = 0, h = 0;
  if (m_fixedWrap) {
    Measure(&w, &h, m_wrapWidth);
    w = m_wrapWidth;
  } else {
    Measure(&w, &h, 0);
    // With a limit of 300, a text 450 wide is wrapped at 300 and measured again for its height.
    if (w > limit) {
      m_wrapped = 1;
      w = limit;
      int32_t w2 = 0;
      Measure(&w2, &h, w);
    } else {
      m_wrapped = 0;
    }
  }
  m_textHeight = h;
  ResetLayers(ResizeLabel(m_rect, w + BorderX(), h + BorderY(), m_type, GetInterfaceWidth(), GetInterfaceHeight()));
  Refresh();
}

int32_t CTextLabel::OnTimer(uint32_t time) {
  if (m_textFlags & TEXTEL_DISABLED) return 0;
  const int32_t x = PointerX(), y = PointerY();
  bool on = Inside(GetAnchorRect(), x, y);
  if (on && m_control) on = InterfaceControlFromPoint(x, y, 0) == m_control.get();
  if (on) {
    // The comparison is strict: with a start of 100 and a delay of 10, the label appears at time
    // 111 at the earliest. Once this holds, pointer movement is no longer checked, so a shown
    // label stays put until the pointer leaves the anchor.
    if (m_hoverStart >= 0 && m_hoverStart + m_delay < int32_t(time)) {
      if (m_textFlags & TEXTEL_HIDDEN) {
        const int32_t w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
        const RECT placed = PlaceLabel(x, y, w, h, m_type, ScaleInterfaceY(kPointerHeight), GetInterfaceWidth(),
                                       GetInterfaceHeight());
        MoveElementTo(placed.left, placed.top);
        // The bit is cleared directly instead of through SetHidden, so OnShown runs before the
        // refresh.
        m_textFlags &= ~TEXTEL_HIDDEN;
        OnShown(time);
        Refresh();
      }
    } else if (m_hoverStart >= 0) {
      // Any movement during the wait restarts it, so the pointer has to rest for the whole delay.
      if (x != m_hoverX || y != m_hoverY) {
        m_hoverStart = int32_t(time);
        m_hoverX = x;
        m_hoverY = y;
      }
    } else {
      m_hoverStart = int32_t(time);
      m_hoverX = x;
      m_hoverY = y;
    }
  } else if (m_hoverStart >= 0) {
    m_hoverStart = -1;
    // Also runs when the pointer leaves before the delay is over, so an override must not assume
    // that OnShown came before it.
    OnHidden();
    SetHidden(1);
  }
  return 0;
}

int32_t CExtendedTooltip::CreateForControl(const CWString& shortText, const CWString& longText, uint32_t alignFlags,
                                           int32_t extended, CInterfaceElement* control, const CFrameStyle* style) {
  m_short = shortText;
  m_long = longText;
  m_extended = extended;
  // Creating with the long text means that, without a style, the bubble type is chosen for the
  // long text's size; the later SetText keeps that type.
  if (!Create(longText.IsEmpty() ? shortText : longText, control, style, alignFlags)) return 0;
  if (style) m_type = 4;
  if (!longText.IsEmpty()) SetText(shortText);
  SetHidden(1);
  return 1;
}

void CExtendedTooltip::SetTexts(const CWString& shortText, const CWString& longText) {
  m_short = shortText;
  m_long = longText;
  // A tooltip showing its long text stays on it unless the new long text is empty.
  SetText(m_showingLong && !m_long.IsEmpty() ? m_long : m_short);
}

int32_t CExtendedTooltip::OnTimer(uint32_t time) {
  const bool wasHidden = (m_textFlags & TEXTEL_HIDDEN) != 0;
  CTextLabel::OnTimer(time);
  const bool hidden = (m_textFlags & TEXTEL_HIDDEN) != 0;
  // The label has just appeared on this tick. An extended tooltip starts with its long text; any
  // other starts with the short one and swaps later: shown at 1000 with an extra delay of 40, it
  // changes at 1040.
  if (wasHidden && !hidden) {
    m_showingLong = m_extended && !m_long.IsEmpty();
    SetText(m_showingLong ? m_long : m_short);
    m_shownSince = int32_t(time);
  } else if (!hidden && !m_showingLong && !m_long.IsEmpty() &&
             (m_extended || m_shownSince + m_extraDelay <= int32_t(time))) {
    m_showingLong = 1;
    SetText(m_long);
  } else if (hidden) {
    // Hiding resets both values, so the next appearance starts the sequence afresh.
    m_shownSince = -1;
    m_showingLong = 0;
  }
  return 0;
}
