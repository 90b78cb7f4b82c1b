/*
 * Builds buttons from dialog styles and turns mouse and key input into clicks. Creation decodes
 * the style into state bits, picks a frame style and, for check boxes, radio buttons and group
 * boxes drawn in their default styles, makes a separate caption part kept in m_partner. A press,
 * by mouse or hotkey, marks the button pressed and makes it the focus child. The matching release
 * decides whether it was a click, updates check or radio state and then notifies the window. Code
 * that changes text, press or enabled state has to keep the partner in step with the button.
 */
#include "ui/button.h"

#include <algorithm>
#include <cstdlib>

#include "ui/control_services.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/window_manager.h"

namespace button_cpp {
// Kind bits of the Windows button types; 0: a group box.
uint32_t KindBits(uint32_t type) {
  // The kind goes into bits 16-18, where GetKind reads it. Types 3 and 9 give the same kinds as 2
  // and 4 plus bit 0x80000: 0xB0000 is 0x80000 with kind 3. Types not listed become group boxes.
  switch (type) {
    case 0: return 0x10000;
    case 1: return 0x20000;
    case 2: return 0x30000;
    case 3: return 0xB0000;
    case 4: return 0x40000;
    case 9: return 0xC0000;
    default: return 0;
  }
}

int32_t PieceWidth(const CFrameStyle* s, int32_t piece) {
  // A missing style counts as zero width, so group box layout can go on without one.
  if (!s) return 0;
  const RECT r = s->GetPiece(0, piece);
  return r.right - r.left;
}

int32_t PieceHeight(const CFrameStyle* s, int32_t piece) {
  if (!s) return 0;
  const RECT r = s->GetPiece(0, piece);
  return r.bottom - r.top;
}

// Item rectangle in pixels, as the common creation step computes it.
RECT ItemPixels(const RECT& rect, CInterfaceWindow* parent, uint32_t placement) {
  // Popup rectangles are already pixels; others are scaled and moved to the parent's client
  // origin.
  if (placement & PLACE_POPUP) return rect;
  const RECT c = parent->GetClientRect();
  return RECT{ScaleInterfaceX(rect.left) + c.left, ScaleInterfaceY(rect.top) + c.top,
              ScaleInterfaceX(rect.right) + c.left, ScaleInterfaceY(rect.bottom) + c.top};
}
}  // namespace button_cpp

// The rectangle is in pixels, hence PLACE_POPUP. The caller receives the reference made by new and
// must release it once it has stored its own.
CCaptionControl* CreateCaptionPart(const CWString& text, uint32_t state, const RECT& rect, const CFrameStyle* style,
                                   CInterfaceWindow* parent) {
  auto* c = new CCaptionControl;
  if (!c->Create(state, rect, style, parent, 0, PLACE_POPUP)) {
    c->Release();
    return nullptr;
  }
  c->SetText(text);
  parent->RemoveChild(c);
  return c;
}

// The caption part, if there is one, takes index 0 and shifts the parts up by one: m_parts[0] is
// then child 1. Empty slots give null, so a null child does not mark the end.
CInterfaceElement* CButtonControl::GetChild(int32_t index) {
  const int32_t base = m_partner ? 1 : 0;
  if (index < 0) return nullptr;
  if (index < base) return m_partner.get();
  index -= base;
  return index < 4 ? m_parts[index].get() : nullptr;
}

int32_t CButtonControl::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (onlyEnabled && (m_state & CSTATE_DISABLED)) return 0;
  const uint32_t kind = GetKind();
  if (kind == 0) return 0;
  // Box and caption act as one target, including the gap between them. With a box at x 10 to 26
  // and a caption at 27 to 90, x from 10 to 89 hits; the height is the caption's alone.
  if ((kind == BUTTON_CHECK || kind == BUTTON_RADIO) && m_partner) {
    const RECT& p = m_partner->GetRect();
    const int32_t left = std::min(m_rect.left, p.left), right = std::max(m_rect.right, p.right);
    return x >= left && x < right && y >= p.top && y < p.bottom;
  }
  return CInterfaceElement::HitTest(x, y, onlyEnabled);
}

void CButtonControl::SetPressed(int32_t on) {
  if (m_partner) m_partner->SetState(CSTATE_PRESSED, on);
  SetState(CSTATE_PRESSED, on);
}

int32_t CButtonControl::OnLButtonDown(int32_t, int32_t, uint32_t) {
  // A second press while still pressed neither replays the sound nor restarts the click time.
  if (m_state & CSTATE_PRESSED) return 1;
  // Holds a reference so that the button outlives the calls below, even if one of them drops the
  // last other one.
  UiRef<CButtonControl> keep(this);
  SetPressed(1);
  // The sound depends on the draw state, so the pressed state has to be set first.
  PlayStyleSound(m_frameStyle, GetDrawState());
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 1);
  m_pressTime = GetInterfaceClock();
  return 1;
}

int32_t CButtonControl::OnMouseMove(int32_t x, int32_t y, uint32_t) {
  int32_t holds = 0;
  CInterfaceElement* p = FocusParent();
  // While the button holds the mouse, its pressed look follows the pointer: it goes up when the
  // pointer leaves and down again when it returns.
  if (p && p->GetFocusChild(&holds) == this && holds) SetPressed(HitTest(x, y, 1));
  return 1;
}

int32_t CButtonControl::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  UiRef<CButtonControl> keep(this);
  SetPressed(0);
  int32_t click = HitTest(x, y, 1);
  // A release that misses can still count while the button is the focus child. At most 9 clock
  // units may have passed since the press: 9 still clicks, 10 does not. Without the system cursor,
  // the pointer must also lie within the margin around the button.
  if (!click && IsFocusChild()) {
    if (GetInterfaceClock() - m_pressTime > 9) {
      click = 0;
    } else if (GetSystemCursorMode()) {
      click = 1;
    } else {
      const int32_t grow = ScaleInterfaceX(100);
      click = x >= m_rect.left - grow && x < m_rect.right + grow && y >= m_rect.top - grow && y < m_rect.bottom + grow;
    }
  }
  // The focus and mouse hold end here even when the release is no click, and before any message
  // reaches the window.
  if (IsFocusChild()) FocusParent()->SetFocusChild(nullptr, 0);
  if (!click) return 1;
  // Without the automatic bit the check state stays as it is, and the WMSG_COMMAND receiver has to
  // change it.
  if (m_state & CSTATE_AUTOMATIC) {
    if (GetKind() == BUTTON_CHECK) {
      SetCheck(!IsChecked());
    } else if (GetKind() == BUTTON_RADIO) {
      // Choosing the radio button already checked sends its own message instead of WMSG_COMMAND
      // and plays no sound.
      if (IsChecked()) {
        SendNotify(WMSG_RADIO_RESELECTED, 0);
        return 1;
      }
      int32_t index = 0;
      // Clears the radio buttons of the group, this one included, so the check has to be set after
      // the loop.
      for (CInterfaceControl* c = FindGroupStart(&index); c; c = NextInGroup(&index))
        if (c->IsRadio()) c->SetCheck(0);
      SetCheck(1);
    }
  }
  // Id -1 or modifier bit 0x80 suppresses both sound and command, but a check change made above
  // stays.
  if (m_id != -1 && !(mods & 0x80)) {
    PlayStyleSound(m_frameStyle, GetDrawState());
    SendNotify(WMSG_COMMAND, 0);
  }
  return 1;
}

int32_t CButtonControl::OnKeyDown(uint32_t key, uint32_t) {
  // The key word's character is in bits 8-15.
  char16_t c = char16_t((key >> 8) & 0xFF);
  // Folds A-Z to lower case, so a hotkey letter must be stored in lower case to match. Key word
  // 0x4100 gives 'A' and is compared as 'a'.
  if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return MatchHotkey(c);
}

// Completes a hotkey press by running the mouse release at the button's centre, without modifiers.
int32_t CButtonControl::OnKeyUp(uint32_t, uint32_t) {
  return OnLButtonUp((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2, 0);
}

void CButtonControl::Destroy() {
  UiRef<CButtonControl> keep(this);
  m_partner = UiRef<CInterfaceControl>();
  CInterfaceControl::Destroy();
}

int32_t CButtonControl::MatchHotkey(char16_t character) {
  if (m_state & (CSTATE_HIDDEN | CSTATE_DISABLED)) return 0;
  // -1 means no hotkey. A default push button also answers to character 13, the Enter key.
  const bool match = (m_hotkey != -1 && m_hotkey == int32_t(character)) ||
                     (GetKind() == BUTTON_DEFAULT_PUSH && character == 13);
  if (!match) return 0;
  // A repeated key down is reported as handled without pressing again.
  if (m_state & CSTATE_PRESSED) return 1;
  SetPressed(1);
  PlayStyleSound(m_frameStyle, GetDrawState());
  // Takes the focus without the mouse hold, so OnMouseMove leaves the pressed state alone until
  // the key is released.
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, 0);
  return 1;
}

const CWString& CButtonControl::GetCaption() { return m_partner ? m_partner->GetText() : m_text; }

int32_t CButtonControl::SetText(const CWString& text) {
  // The hotkey is worked out again from each new text; group boxes have none.
  m_hotkey = GetKind() ? GetHotkey(text) : -1;
  if (m_partner) return m_partner->SetText(text), 1;
  m_text = text;
  Refresh();
  return 1;
}

int32_t CButtonControl::Enable(int32_t enable) {
  // Gives up the focus and the pressed state first, so a button disabled during a press does not
  // keep the mouse.
  if (IsFocusChild()) FocusParent()->SetFocusChild(nullptr, 0);
  m_state &= ~CSTATE_PRESSED;
  if (m_partner) m_partner->Enable(enable);
  return CInterfaceControl::Enable(enable);
}

CInterfaceControl* CButtonControl::FindGroupStart(int32_t* index) {
  *index = 0;
  if (!m_parent) return nullptr;
  // Searches backwards from this button for the nearest group mark, its own included. Without a
  // mark, or if the button is not among the children, the group starts at child 0, which matches
  // the index of 0 set above.
  int32_t i = m_parent->GetChildCount() - 1;
  while (i >= 0 && m_parent->GetChild(i) != this) --i;
  if (i < 0) return dynamic_cast<CInterfaceControl*>(m_parent->GetChild(0));
  for (; i >= 0; --i) {
    auto* c = dynamic_cast<CInterfaceControl*>(m_parent->GetChild(i));
    if (c && (c->GetState() & CSTATE_GROUP)) {
      *index = i;
      return c;
    }
  }
  return dynamic_cast<CInterfaceControl*>(m_parent->GetChild(0));
}

CInterfaceControl* CButtonControl::NextInGroup(int32_t* index) {
  if (!m_parent) return nullptr;
  // The index moves on even when the result is null. The group ends at the next group mark, at the
  // last child or at a child that is not a control.
  ++*index;
  if (*index >= m_parent->GetChildCount()) return nullptr;
  auto* c = dynamic_cast<CInterfaceControl*>(m_parent->GetChild(*index));
  if (!c || (c->GetState() & CSTATE_GROUP)) return nullptr;
  return c;
}

void CButtonControl::AddPart(int32_t slot, const RECT& rect, const CFrameStyle* style) {
  // An empty rectangle makes no part and leaves its slot free, which CreateGroupBox tests.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  auto part = UiRef<CPartElement>::Adopt(new CPartElement);
  part->owner = this;
  part->Place(rect, style);
  m_parts[slot] = part;
}

int32_t CButtonControl::CreateButton(const CWString& caption, uint32_t style, uint32_t exStyle, const RECT& rect,
                                     CInterfaceWindow* parent, int32_t id, const CFrameStyle* frameStyle) {
  if (!parent) return 0;
  uint32_t state = CommonStateFromStyle(style) | button_cpp::KindBits(style & 0xF);
  if (exStyle & 0x10) state |= 0x100000;
  const uint32_t kind = (state >> BUTTON_KIND_SHIFT) & 7;
  const uint32_t popup = PlacementFromStyle(style);
  const bool icon = (style & BS_ICON_STYLE) != 0;
  // For icon buttons the caption is the number of a frame style, not text to show; "12" selects
  // style 12.
  if (icon) frameStyle = ::GetFrameStyle(std::atoi(caption.ToNarrow().c_str()));
  if (!frameStyle && (style & BS_PUSHLIKE_STYLE)) frameStyle = ::GetFrameStyle(3);
  const CFrameStyle* captionStyle = nullptr;
  if (!frameStyle) {
    const int32_t index = kind == BUTTON_PUSH || kind == BUTTON_DEFAULT_PUSH ? 3 : kind == BUTTON_CHECK ? 4
                          : kind == BUTTON_RADIO                                 ? 5
                                                                                 : 7;
    frameStyle = ::GetFrameStyle(index);
    // Default check, radio and group styles carry their caption style as part 0. With a frame
    // style given by the caller there is no separate caption, and the button keeps the text
    // itself.
    if (index != 3) captionStyle = GetStylePart(frameStyle, 0);
  }
  if (kind == 0) return CreateGroupBox(caption, style, state, rect, parent, id, frameStyle, captionStyle);

  const bool leftText = (style & BS_LEFTTEXT_STYLE) != 0;
  uint32_t placement = popup;
  if (kind == BUTTON_CHECK || kind == BUTTON_RADIO) placement |= leftText ? FIT_RIGHT : FIT_LEFT;
  m_hotkey = GetHotkey(caption);
  m_text = (captionStyle || icon) ? CWString() : caption;
  // 0x48000000 joins the two centring bits used for captions below, 0x40000000 across and
  // 0x8000000 down.
  if (!Create(state | 0x48000000, rect, frameStyle, parent, id, placement)) return 0;
  if (captionStyle && !caption.IsEmpty()) {
    // Create has fitted m_rect to the box, so the caption gets the rest of the item less one
    // pixel. An item from 0 to 100 with its box at 0 to 16 puts the caption at 17 to 100.
    RECT r = button_cpp::ItemPixels(rect, parent, popup);
    if (leftText) r.right = m_rect.left - 1;
    else r.left = m_rect.right + 1;
    if (r.right > r.left) {
      uint32_t bits = 0;
      // The centre values contain the bits of both sides (0x300 includes 0x200), so the masked
      // value is compared whole rather than bit by bit.
      const uint32_t h = style & BS_CENTER_STYLE, v = style & BS_VCENTER_STYLE;
      if (h == BS_CENTER_STYLE) bits |= 0x40000000;
      else if (h == BS_RIGHT_STYLE) bits |= 0x20000000;
      if (v == BS_VCENTER_STYLE) bits |= 0x8000000;
      else if (v == BS_TOP_STYLE) bits |= 0x4000000;
      else if (v == BS_BOTTOM_STYLE) bits |= 0x10000000;
      if (CCaptionControl* c = CreateCaptionPart(caption, bits, r, captionStyle, parent)) {
        m_partner = c;
        c->Release();
      }
    }
  }
  if (m_partner) {
    // Clears the draw bits before copying the button's, so none of the caption's own remain.
    m_partner->SetState(CSTATE_DRAW, 0);
    m_partner->SetState(m_state & CSTATE_DRAW, 1);
    Refresh();
  }
  return 1;
}

int32_t CButtonControl::CreateGroupBox(const CWString& caption, uint32_t style, uint32_t state, const RECT& rect,
                                       CInterfaceWindow* parent, int32_t id, const CFrameStyle* k,
                                       const CFrameStyle* captionStyle) {
  using namespace button_cpp;
  const RECT R = ItemPixels(rect, parent, PlacementFromStyle(style));
  const CFrameStyle* T = GetStylePart(k, 1);
  const CFrameStyle* C2 = GetStylePart(k, 2);
  const CFrameStyle* C3 = GetStylePart(k, 3);
  int32_t cw = 0, ch = 0;
  if (captionStyle) cw = MeasureRichText(caption, 32, const_cast<CInterfaceFont*>(GetTextStyle(captionStyle, 0)), 0, &ch, nullptr);
  const int32_t lineHeight = T ? T->fixedHeight : 0;
  RECT box = R;
  // The frame starts below the line that runs through the middle of the caption. With R.top 100,
  // caption height 16 and line height 2, the line covers 108 to 110 and the frame starts at 110.
  box.top += ch / 2 + lineHeight;
  m_hotkey = -1;
  m_text = CWString();
  if (!Create(state, box, k, parent, id, PLACE_POPUP)) return 0;
  RECT cap{0, R.top, 0, R.top + ch};
  const uint32_t h = style & BS_CENTER_STYLE;
  // A centred caption ignores the corner pieces; at either side it keeps twice the corner's width
  // clear.
  if (h == BS_CENTER_STYLE) cap.left = (R.left + R.right - cw) / 2;
  else if (h == BS_RIGHT_STYLE) cap.left = R.right - 2 * PieceWidth(k, 4) - cw;
  else cap.left = R.left + 2 * PieceWidth(k, 3);
  cap.right = cap.left + cw;
  if (!caption.IsEmpty() && captionStyle) {
    if (CCaptionControl* c =
            CreateCaptionPart(caption, (state & (CSTATE_HIDDEN | CSTATE_DISABLED)) | 0x40000000, cap, captionStyle, parent)) {
      m_partner = c;
      c->Release();
    }
  }
  const RECT client = GetClientRect();
  const int32_t bandTop = R.top + ch / 2, bandBottom = bandTop + lineHeight;
  const bool hasCaption = static_cast<bool>(m_partner);
  // The line runs up to the caption, or right across when no caption was made.
  AddPart(2, RECT{client.left, bandTop, hasCaption ? cap.left : client.right, bandBottom}, T);
  // If the left stretch was empty, slot 2 is still free and the right stretch takes it.
  if (hasCaption) AddPart(m_parts[2] ? 3 : 2, RECT{cap.right, bandTop, client.right, bandBottom}, T);
  // The end pieces sit at the outer edges of the frame, while the line itself spans the client
  // area.
  if (C2) AddPart(0, RECT{m_rect.left, bandTop, m_rect.left + C2->fixedWidth, bandBottom}, C2);
  if (C3) AddPart(1, RECT{m_rect.right - C3->fixedWidth, bandTop, m_rect.right, bandBottom}, C3);
  if (m_partner) {
    m_partner->SetState(CSTATE_DRAW, 0);
    m_partner->SetState(m_state & CSTATE_DRAW, 1);
  }
  Refresh();
  return 1;
}
