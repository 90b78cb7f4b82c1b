// The game's small controls with behaviour over time: buttons that ignore
// presses while checked, buttons that blink while they carry a value, a
// wrapped static that pulses and fades, a static that blinks for a while and
// the self-scrolling text box of the credits. All count interface time.
#pragma once

#include <cstdint>

#include "ui/anim_button.h"
#include "ui/list_box.h"

class CGameButton : public CButtonControl {
 public:
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override {
    if (m_state & CSTATE_CHECKED) return 1;
    return CButtonControl::OnLButtonDown(x, y, mods);
  }
  // A release over a checked button is no click either.
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override {
    if (!(m_state & CSTATE_CHECKED)) return CButtonControl::OnLButtonUp(x, y, mods);
    SetState(CSTATE_PRESSED, 0);
    return 1;
  }
};

// The checked state alternates every 10 units while the value is not 0.
class CValueButton : public CButtonControl {
 public:
  CValueButton();
  void Draw() override;
  void SetValue(int32_t value);
  int32_t GetValue() const { return m_value; }

 private:
  int32_t m_value = 0;
  uint32_t m_lastToggle = 0;
};

class CValueAnimButton : public CAnimButtonControl {
 public:
  CValueAnimButton();
  void Draw() override;
  void SetValue(int32_t value);
  int32_t GetValue() const { return m_value; }

 private:
  int32_t m_value = 0;
  uint32_t m_lastToggle = 0;
};

class CWrappedStatic : public CStaticControl {
 public:
  void Draw() override;
  int32_t CreateWrapped(const CWString& text, uint32_t state, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                        const CFrameStyle* style);
  int32_t SetText(const CWString& text) override;
  void SetAlpha(uint32_t alpha);
  void SetPulse(int32_t on) { m_pulse = on; }
  int32_t GetLaidOutHeight() const { return m_laidOutHeight; }

 private:
  void ColourLayers(uint32_t colour);

  int32_t m_laidOutHeight = 0;
  RECT m_textArea{0, 0, 0, 0};
  uint32_t m_counter = 0, m_lastTime = 0;
  int32_t m_pulse = 0;
  uint32_t m_alpha = 255;
};

class CBlinkingStatic : public CStaticControl {
 public:
  void Draw() override;
  int32_t SetText(const CWString& text) override;
  // duration in interface units, negative: until stopped.
  void StartBlinking(int32_t on, int32_t duration);
  void SetColour(uint32_t colour);
  int32_t IsBlinking() const { return m_blinking; }
  int32_t GetPhaseCount() const { return m_phases; }
  uint32_t GetNormalColour() const { return m_normalColour; }
  uint32_t ShownColour() const;

 private:
  uint32_t m_accumulated = 0, m_lastTime = 0;
  int32_t m_blinking = 0;
  uint32_t m_normalColour = 0xFFFFFFFF;
  int32_t m_phases = 0, m_phaseLimit = -1;
};

class CAutoScrollTextBox : public CEditControl {
 public:
  int32_t SetText(const CWString& text) override;
  void AdvanceScroll();
  // One step of `elapsedMs` milliseconds at 50 pixels a second.
  void AdvanceScrollBy(float elapsedMs);
  int32_t GetPassCount() const { return m_passes; }
  int32_t GetScrollPosition() const { return m_position; }
  int32_t GetScrollLength() const { return m_length; }

 private:
  int32_t m_position = 0, m_length = 0;
  uint64_t m_lastCounter = 0;
  float m_fraction = 0.0f;
  int32_t m_passes = 0;
  int32_t m_started = 0;
};
