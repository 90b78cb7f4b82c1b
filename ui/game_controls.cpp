/*
 * Runs the timed behaviour of the game's controls: blinking, pulsing and scrolling. Most of it
 * happens in Draw, which compares the interface clock with a stored time, changes the check state
 * or sprite colours, and then calls the base class to draw. The scrolling text box is instead
 * moved by calls to AdvanceScroll and uses the time counter. Text layout happens in SetText, which
 * must have built the sprites before colours can be applied to them.
 */
#include "ui/game_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/Misc/timer.h"
#include "ui/control_services.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/text_wrap.h"
#include "ui/window_manager.h"

namespace game_controls_cpp {
int32_t GamePaused() {
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  return sv.gamePaused ? sv.gamePaused() : 0;
}

// Toggles the checked state every 10 units while the value is set.
template <class Button>
void Blink(Button* b, int32_t value, uint32_t* lastToggle) {
  if (!value || (b->GetState() & CSTATE_DISABLED)) return;
  const uint32_t now = GetInterfaceClock();
  // A toggle at 100 is followed by the next at 110 or later. The unsigned difference stays right
  // when the clock wraps.
  if (now - *lastToggle > 9) {
    b->SetCheck(!b->IsChecked());
    *lastToggle = now;
  }
}

void SetLayerColour(std::vector<UiRef<CElementLayer>>& layers, uint32_t colour) {
  for (auto& l : layers) {
    for (CInterfaceSprite& s : l->frameSprites) s.colour = colour;
    for (CInterfaceSprite& s : l->textSprites) s.colour = colour;
  }
}
}  // namespace game_controls_cpp

using namespace game_controls_cpp;

CValueButton::CValueButton() : m_lastToggle(GetInterfaceClock()) {}

void CValueButton::Draw() {
  Blink(this, m_value, &m_lastToggle);
  CButtonControl::Draw();
}

void CValueButton::SetValue(int32_t value) {
  m_value = value;
  // Clearing the value also unchecks the button, which might have stopped in the checked half of a
  // blink.
  if (!value) SetCheck(0);
}

CValueAnimButton::CValueAnimButton() : m_lastToggle(GetInterfaceClock()) {}

void CValueAnimButton::Draw() {
  Blink(this, m_value, &m_lastToggle);
  CAnimButtonControl::Draw();
}

void CValueAnimButton::SetValue(int32_t value) {
  m_value = value;
  if (!value) SetCheck(0);
}

int32_t CWrappedStatic::CreateWrapped(const CWString& text, uint32_t state, const RECT& rect,
                                      CInterfaceWindow* parent, int32_t id, const CFrameStyle* style) {
  if (!Create(state, rect, style, parent, id, PLACE_POPUP)) return 0;
  // The first client area is kept as the reference for later texts, since SetText may resize the
  // control.
  m_textArea = GetClientRect();
  m_lastTime = GetInterfaceClock();
  SetText(text);
  return 1;
}

// Picks a width, resizes around the centre of the original text area, then wraps and lays out the
// text. The first "<d=" tag gives the width in interface units; without one the text area's width
// is used.
int32_t CWrappedStatic::SetText(const CWString& text) {
  ResetLayers(m_rect);
  int32_t w = m_textArea.right - m_textArea.left;
  const char16_t* t = text.c_str();
  for (int32_t i = 0; i + 3 <= text.GetLength(); ++i)
    if (t[i] == u'<' && t[i + 1] == u'd' && t[i + 2] == u'=') {
      int32_t v = 0;
      // Held below a screen's width however many digits the text has.
      for (int32_t j = i + 3; j < text.GetLength() && t[j] >= u'0' && t[j] <= u'9'; ++j)
        v = std::min(v * 10 + (t[j] - u'0'), 100000);
      w = ScaleInterfaceX(v);
      break;
    }
  if (w != m_rect.right - m_rect.left) {
    // With a text area from 100 to 300, a width of 120 and a left border of 10, the control is 130
    // wide and runs from 135 to 265.
    const int32_t centre = (m_textArea.left + m_textArea.right) / 2;
    const int32_t width = w + (m_frameStyle ? m_frameStyle->BorderLeft() : 0);
    ResetLayers(RECT{centre - width / 2, m_rect.top, centre - width / 2 + width, m_rect.bottom});
  }
  if (text.IsEmpty()) m_laidOutHeight = 0;
  bool paragraph = false;
  for (int32_t i = 0; i + 4 <= text.GetLength() && !paragraph; ++i)
    paragraph = t[i] == u'<' && t[i + 1] == u'p' && t[i + 2] == u'/' && t[i + 3] == u'>';
  // Text holding a "<p/>" tag is passed on unwrapped, with the centring flag exchanged for
  // CSTATE_TEXT_10.
  if (paragraph) {
    m_state = (m_state | CSTATE_TEXT_10) & ~CSTATE_TEXT_HCENTRE;
    return CStaticControl::SetText(text);
  }
  m_state = (m_state | CSTATE_TEXT_HCENTRE) & ~CSTATE_TEXT_10;
  CWString wrapped = text;
  WrapTextToWidth(WrapTextRequest{&wrapped, w, 0, -1, 1});
  const int32_t r = CStaticControl::SetText(wrapped);
  // The height is the span from the highest sprite top to the lowest bottom, not the height of the
  // control.
  if (!m_layers.empty() && !m_layers[0]->textSprites.empty()) {
    int32_t top = m_layers[0]->textSprites[0].rect.top, bottom = top;
    for (const CInterfaceSprite& s : m_layers[0]->textSprites) {
      top = std::min(top, s.rect.top);
      bottom = std::max(bottom, s.rect.bottom);
    }
    m_laidOutHeight = bottom - top;
  }
  return r;
}

void CWrappedStatic::ColourLayers(uint32_t colour) { SetLayerColour(m_layers, colour); }

void CWrappedStatic::Draw() {
  if (m_pulse) {
    const uint32_t now = GetInterfaceClock();
    // The stored time moves on during a pause too, so paused time is never added afterwards.
    if (!GamePaused()) m_counter += now - m_lastTime;
    m_lastTime = now;
    const double phase = 2.0 * 3.14159265358979 * double(m_counter % 30) / 30.0;
    // Green and blue swing between 191 and 255 over 30 units while red stays full, so the text
    // pulses between white and light red.
    const uint32_t v = uint32_t(255.0 - (std::sin(phase) + 1.0) * 31.875);
    ColourLayers(m_alpha << 24 | 0xFFu << 16 | v << 8 | v);
  }
  CStaticControl::Draw();
}

void CWrappedStatic::SetAlpha(uint32_t alpha) {
  m_alpha = alpha & 0xFF;
  for (auto& l : m_layers) {
    for (CInterfaceSprite& s : l->frameSprites) s.colour = (s.colour & 0xFFFFFF) | m_alpha << 24;
    for (CInterfaceSprite& s : l->textSprites) s.colour = (s.colour & 0xFFFFFF) | m_alpha << 24;
  }
}

int32_t CBlinkingStatic::SetText(const CWString& text) {
  const int32_t r = CStaticControl::SetText(text);
  // The new text's first sprite sets the colour that blinking returns to.
  if (!m_layers.empty() && !m_layers[0]->textSprites.empty()) m_normalColour = m_layers[0]->textSprites[0].colour;
  return r;
}

void CBlinkingStatic::StartBlinking(int32_t on, int32_t duration) {
  m_blinking = on;
  m_accumulated = 0;
  m_phases = 0;
  m_lastTime = GetInterfaceClock();
  // One phase lasts about 10 units, so a duration of 45 allows 4 phases; -1 means no limit.
  m_phaseLimit = duration < 0 ? -1 : duration / 10;
}

void CBlinkingStatic::SetColour(uint32_t colour) {
  m_normalColour = colour;
  SetLayerColour(m_layers, colour);
}

uint32_t CBlinkingStatic::ShownColour() const {
  // Even phases are grey, so blinking starts grey at phase 0.
  return m_blinking && (m_phases % 2) == 0 ? 0xFF808080u : m_normalColour;
}

void CBlinkingStatic::Draw() {
  if (m_blinking) {
    const uint32_t now = GetInterfaceClock();
    if (!GamePaused()) m_accumulated += now - m_lastTime;
    m_lastTime = now;
    if (m_accumulated > 9) {
      m_accumulated = 0;
      ++m_phases;
      if (m_phaseLimit > 0 && m_phases >= m_phaseLimit) {
        // Ending on an odd phase with blinking off leaves the normal colour showing.
        m_phases = 1;
        m_blinking = 0;
      }
    }
  }
  SetLayerColour(m_layers, ShownColour());
  CStaticControl::Draw();
}

int32_t CAutoScrollTextBox::SetText(const CWString& text) {
  CEditControl::SetText(text);
  int32_t height = 0;
  if (!text.IsEmpty()) {
    const RECT c = GetClientRect();
    MeasureRichText(text, GetTextFlags(), const_cast<CInterfaceFont*>(GetTextStyle(m_frameStyle, 0)), c.right - c.left,
                    &height, nullptr);
    // A text 600 high in a box of 300 scrolls 400, until its end stands two thirds down the box.
    // Short texts give 0.
    m_length = std::max(height - 2 * (m_rect.bottom - m_rect.top) / 3, 0);
  } else {
    m_length = 0;
  }
  if (m_position > m_length) m_position = m_length;
  return 1;
}

void CAutoScrollTextBox::AdvanceScroll() {
  const uint64_t now = GetTimeCounter();
  // The first call only notes the time, so the text does not jump by the whole time before it.
  if (!m_started) {
    m_started = 1;
    m_lastCounter = now;
    return;
  }
  if (!g_TimeUnitsPerMs) CalibrateTimer();
  const float elapsed = g_TimeUnitsPerMs ? float(now - m_lastCounter) / float(g_TimeUnitsPerMs) : 0.0f;
  m_lastCounter = now;
  AdvanceScrollBy(elapsed);
}

void CAutoScrollTextBox::AdvanceScrollBy(float elapsedMs) {
  // The fraction of a pixel is carried over: two steps of 16 ms give 0.8 and then 1.6, which moves
  // one pixel and keeps 0.6.
  const float step = elapsedMs * 0.05f + m_fraction;
  m_position += int32_t(step);
  m_fraction = step - std::floor(step);
  // Reaching the end starts again from the top and counts a pass; with a length of 0 each forward
  // step does so.
  if (m_position >= m_length) {
    m_position = 0;
    ++m_passes;
  }
  SetTextOffsets(m_offsetX, m_position);
}
