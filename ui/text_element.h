// Free-standing text elements: labels and tooltips shown over everything
// (draw layer 10), never hit by the pointer, appearing after the pointer has
// rested on their anchor.
#pragma once

#include <cstdint>

#include "ui/window.h"

enum : uint32_t {
  TEXTEL_OPEN = 0x8000,
  TEXTEL_HIDDEN = 0x4000,
  TEXTEL_DISABLED = 0x10000,
  TEXTEL_MARKUP = 0x1000000,
  TEXTEL_CENTRED = 0x40000000,
  TEXTEL_RIGHT = 0x20000000,
};

// Kept in the window manager's list like a window (the list holds windows),
// but it has no children and is never hit.
class CTextElement : public CInterfaceWindow {
 public:
  int32_t ClearOpen() override {
    m_textFlags &= ~TEXTEL_OPEN;
    return 1;
  }
  int32_t IsOpen() override { return (m_textFlags & TEXTEL_OPEN) != 0; }
  int32_t GetDrawLayer() override { return m_drawLayer; }
  int32_t GetDrawState() override { return (m_textFlags & TEXTEL_HIDDEN) ? -1 : 0; }
  const CWString& GetText() override { return m_text; }
  int32_t GetTextFlags() override;
  int32_t HitTest(int32_t, int32_t, int32_t) override { return 0; }
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t OnTimer(uint32_t time) override;
  int32_t IsVisible() override { return !(m_textFlags & TEXTEL_HIDDEN); }
  // Closes it: not open, out of the window manager's list.
  virtual void CloseElement();

  void SetMargins(const RECT& r) { m_margins = r; }
  const RECT& GetMargins() const { return m_margins; }
  uint32_t GetElementFlags() const { return m_textFlags; }
  void SetHidden(int32_t hidden);

 protected:
  uint32_t m_textFlags = 0xFFFFFFFFu;
  CWString m_text;
  RECT m_margins{0, 0, 0, 0};
  UiRef<CInterfaceElement> m_control;
  int32_t m_hoverX = 0, m_hoverY = 0;
  int32_t m_hoverStart = -1;
  int32_t m_drawLayer = 10;
};

class CTextLabel : public CTextElement {
 public:
  // `anchor` null: the rectangle's top-left. `style` null: frame style 42
  // with bubble placement. alignFlags: 1 centre, 2 right, 0x800000 markup.
  int32_t CreateEx(const CWString& text, const RECT& rect, int32_t visible, uint32_t alignFlags,
                   const CFrameStyle* style, const POINT* anchor, CInterfaceElement* control, int32_t maxWidth,
                   int32_t sideLimit, int32_t side);
  int32_t Create(const CWString& text, CInterfaceElement* control, const CFrameStyle* style, uint32_t alignFlags);
  void SetText(const CWString& text);
  void AttachToControl(CInterfaceElement* control);
  RECT GetAnchorRect() const;
  void SetDelay(int32_t units) { m_delay = units; }
  int32_t IsLabelVisible() const { return !(m_textFlags & TEXTEL_HIDDEN); }
  int32_t GetPlacementType() const { return m_type; }
  int32_t GetWrapWidth() const { return m_wrapWidth; }
  int32_t IsFixedWrap() const { return m_fixedWrap; }

  int32_t GetTextFlags() override;
  int32_t OnTimer(uint32_t time) override;

 protected:
  virtual void OnShown(uint32_t) {}
  virtual void OnHidden() {}
  void Measure(int32_t* width, int32_t* height, int32_t wrapWidth);
  int32_t BorderX() const;
  int32_t BorderY() const;

  int32_t m_fixedWrap = 0;
  int32_t m_wrapWidth = 0;
  int32_t m_textHeight = 0;
  int32_t m_sideLimit = 0;
  int32_t m_maxWidth = -1;
  int32_t m_type = 0;
  int32_t m_delay = 0;
  int32_t m_wrapped = 0;
};

// A label showing a short text, then after a further delay a long one.
class CExtendedTooltip : public CTextLabel {
 public:
  int32_t CreateForControl(const CWString& shortText, const CWString& longText, uint32_t alignFlags,
                           int32_t extended, CInterfaceElement* control, const CFrameStyle* style);
  void SetTexts(const CWString& shortText, const CWString& longText);
  void SetExtraDelay(int32_t units) { m_extraDelay = units; }
  int32_t IsShowingLong() const { return m_showingLong; }
  int32_t OnTimer(uint32_t time) override;

 protected:
  CWString m_short, m_long;
  int32_t m_extended = 0, m_showingLong = 0;
  int32_t m_shownSince = -1;
  int32_t m_extraDelay = 40;
};

// Moves "<p/>" to the end of a text and reads a "<d=N>" wrap width (0: none).
CWString PrepareLabelText(const CWString& text, int32_t* wrapWidth);
