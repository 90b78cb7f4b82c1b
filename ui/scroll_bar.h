// Scroll bars, sliders and progress bars. Scroll bars and sliders move a
// thumb along a track: dragged, paged or stepped from the ends, reporting
// the position with 276 while tracking and 277 at the end. Owned scroll bars
// report to the control they belong to instead.
#pragma once

#include <cstdint>

#include "ui/control.h"
#include "ui/interface_settings.h"

class CScrollControl : public CInterfaceControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override { return index == 0 ? m_thumb.get() : nullptr; }
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMoved(int32_t dx, int32_t dy) override;
  virtual float SnapFraction(float fraction, int32_t) { return fraction; }
  virtual void OnPositionChanged(float, int32_t) {}
  // Paging of track clicks; the base has none.
  virtual int32_t PageStep() { return 0; }
  virtual void PageTo(int32_t) {}

  // State bits, rectangle, frame style, thumb style (position 0 of the frame
  // style when null) and placement flags.
  int32_t CreateScroll(uint32_t state, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                       const CFrameStyle* frameStyle, const CFrameStyle* thumbStyle, uint32_t placement);
  void SetFraction(float fraction);
  void ForceFraction(float fraction) {
    m_fraction = -1.0f;
    SetFraction(fraction);
  }
  float GetFraction() const { return m_fraction; }
  // 1 before the track, 2 track before the thumb, 0 thumb, -2 track after it, -1 beyond.
  int32_t HitPart(int32_t x, int32_t y);
  void SetRepeatInterval(int32_t units) { m_stepInterval = units < 1 ? 1 : units; }
  int32_t IsVertical() const { return (m_state & 0x10000) != 0; }
  int32_t GetTrackStart() const { return m_trackStart; }
  int32_t GetTrackLength() const { return m_trackLength; }
  CPartElement* GetThumb() const { return m_thumb.get(); }

 protected:
  int32_t Thickness() const;
  int32_t ThumbPos() const;
  void PutThumbAt(int32_t pos);

  UiRef<CPartElement> m_thumb;
  float m_fraction = 0.0f;
  int32_t m_trackLength = 0, m_trackStart = 0;
  int32_t m_pressedPart = 0;
  uint32_t m_lastStepTime = 0;
  int32_t m_stepInterval = 0;
};

class CScrollBarControl : public CScrollControl {
 public:
  float SnapFraction(float fraction, int32_t direction) override;
  void OnPositionChanged(float fraction, int32_t final) override;
  int32_t PageStep() override { return m_pageStep; }
  void PageTo(int32_t part) override;
  virtual void NotifyPosition(int32_t position, int32_t final);

  // SBS_VERT (1): vertical, frame style 10; else horizontal, frame style 13.
  int32_t CreateScrollBar(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                          const CFrameStyle* frameStyle);
  int32_t SetPos(int32_t position, int32_t redraw);
  void SetRange(int32_t minimum, int32_t maximum, int32_t redraw, int32_t hideWhenEmpty);
  int32_t GetPos() const { return m_pos; }
  int32_t GetMin() const { return m_min; }
  int32_t GetMax() const { return m_max; }
  void SetPageStep(int32_t step) { m_pageStep = step; }

 protected:
  virtual int32_t RangeMin() { return m_min; }
  virtual int32_t RangeMax() { return m_max; }
  float FractionOf(int32_t position);

  int32_t m_pos = 0, m_min = 0, m_max = 100, m_pageStep = 0;
};

class CSliderControl : public CScrollBarControl {
 public:
  float SnapFraction(float fraction, int32_t direction) override;
  void OnPositionChanged(float fraction, int32_t final) override;

  // Always horizontal; frame style 15 when none is given.
  int32_t CreateSlider(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                       const CFrameStyle* frameStyle);
  void SetMin(int32_t minimum, int32_t apply);
  void SetMax(int32_t maximum, int32_t apply);
  void SetRange(int32_t minimum, int32_t maximum, int32_t apply);
  void SetPos(int32_t position);
  void SetStep(int32_t step) { m_step = step; }
  int32_t GetPos() const { return m_sliderPos; }

 protected:
  int32_t RangeMin() override { return m_sliderMin; }
  int32_t RangeMax() override { return m_sliderMax; }

  int32_t m_step = 1, m_sliderMin = 0, m_sliderMax = 100, m_sliderPos = 0;
};

// A scroll bar inside another control (lists, text entry); it reports to
// its owner's OnScroll.
class CScrollViewControl;
class COwnedScrollBar : public CScrollBarControl {
 public:
  CInterfaceElement* GetParent() override;
  CInterfaceElement* FocusParent() override;
  void NotifyPosition(int32_t position, int32_t final) override;
  // Made in the owner's window with WS_POPUP and id -1, then taken out of it.
  int32_t CreateOwned(CScrollViewControl* owner, uint32_t style, const RECT& rect, const CFrameStyle* frameStyle);

  CScrollViewControl* owner = nullptr;
};

// The fill of a progress bar; a fill style of fixed size is one sprite cut
// to the fraction.
class CProgressFill : public CPartElement {
 public:
  void BuildFrame(CElementLayer* layer, CElementLayer* sameState) override;
  int32_t horizontal = 1;
  float fraction = 0.0f;
  int32_t fixedStyle = 0;
};

class CProgressControl : public CInterfaceControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override { return index == 0 ? m_fill.get() : nullptr; }
  void Draw() override;

  int32_t CreateProgress(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                         const CFrameStyle* frameStyle);
  void SetRange(int32_t minimum, int32_t maximum);
  void SetPos(int32_t position);
  void SetAll(int32_t minimum, int32_t maximum, int32_t position);
  virtual void SetFill(float fraction);
  void SetFillUnderFrame(int32_t on) { m_fillUnderFrame = on; }
  int32_t GetPos() const { return m_pos; }
  CProgressFill* GetFill() const { return m_fill.get(); }
  // (position - minimum) / (maximum - minimum) within 0..1; 0 for an empty range.
  float Fraction() const;

 protected:
  UiRef<CProgressFill> m_fill;
  int32_t m_min = 0, m_max = 100, m_pos = 0, m_step = 1;
  int32_t m_fillLength = 0;
  int32_t m_fillUnderFrame = 0;
};
