// The control base: an element inside a window with an id, a state word and
// an optional label, passing unhandled input to its root window's callback.
// The simple kinds: caption, static text, picture and video.
#pragma once

#include <cstdint>

#include "ui/window.h"

class D3DTexture;

// Control state bits.
enum : uint32_t {
  CSTATE_DISABLED = 0x1,
  CSTATE_ACTIVE = 0x2,
  CSTATE_PRESSED = 0x4,
  CSTATE_CHECKED = 0x8,
  CSTATE_HOVER = 0x10,
  CSTATE_HIGHLIGHTED = 0x20,
  CSTATE_DRAW = 0x3FFF,
  CSTATE_HIDDEN = 0x4000,
  CSTATE_OPEN = 0x8000,
  CSTATE_NO_LABEL_HOVER = 0x10000,
  CSTATE_VIDEO_LOOPS = 0x20000,
  CSTATE_AUTOMATIC = 0x80000,
  CSTATE_STATIC_MOUSE = 0x400000,
  CSTATE_STATIC_NOWRAP = 0x800000,
  CSTATE_TEXT_40 = 0x1000000,
  CSTATE_TEXT_10 = 0x2000000,
  CSTATE_TEXT_VCENTRE = 0x8000000,
  CSTATE_TEXT_BOTTOM = 0x10000000,
  CSTATE_TEXT_RIGHT = 0x20000000,
  CSTATE_TEXT_HCENTRE = 0x40000000,
  CSTATE_GROUP = 0x80000000,
};

class CInterfaceControl : public CInterfaceElement {
 public:
  ~CInterfaceControl() override;

  int32_t ClearOpen() override {
    m_state &= ~CSTATE_OPEN;
    return 1;
  }
  int32_t IsOpen() override { return (m_state & CSTATE_OPEN) != 0; }
  CInterfaceElement* GetParent() override;
  int32_t GetDrawState() override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(513, x, y); }
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(514, x, y); }
  int32_t OnRButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(516, x, y); }
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(517, x, y); }
  int32_t OnMButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(519, x, y); }
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(520, x, y); }
  int32_t OnLClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(528, x, y); }
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(515, x, y); }
  int32_t OnRClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(529, x, y); }
  int32_t OnRDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(518, x, y); }
  int32_t OnMClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(530, x, y); }
  int32_t OnMDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(521, x, y); }
  int32_t OnKeyDown(uint32_t key, uint32_t) override { return SendNotify(256, intptr_t(key)); }
  int32_t OnKeyUp(uint32_t key, uint32_t) override { return SendNotify(257, intptr_t(key)); }
  int32_t IsInteractive() override { return 1; }
  int32_t IsVisible() override { return !(m_state & CSTATE_HIDDEN); }
  int32_t IsAnimating() override;

  virtual void Destroy();
  virtual CInterfaceControl* FindById(int32_t id) { return id == m_id ? this : nullptr; }
  virtual int32_t MatchHotkey(char16_t) { return 0; }
  virtual int32_t SetText(const CWString&) { return 0; }
  virtual int32_t Show(int32_t show);
  virtual int32_t IsRadio() { return 0; }
  virtual int32_t Enable(int32_t enable);
  virtual int32_t Focus(int32_t holdsMouse);
  virtual void SetHover(int32_t on);

  // Creation: parent (not counted), rectangle, frame style, id and state;
  // the control is added to the parent's children and marked open.
  int32_t CreateControl(CInterfaceWindow* parent, const RECT& rect, const CFrameStyle* frameStyle, int32_t id,
                        uint32_t state);
  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  uint32_t GetState() const { return m_state; }
  uint32_t SetState(uint32_t bits, int32_t on);
  int32_t IsChecked() const { return (m_state & CSTATE_CHECKED) != 0; }
  int32_t IsHighlighted() const { return (m_state & CSTATE_HIGHLIGHTED) != 0; }
  void SetHighlight(int32_t on) { SetState(CSTATE_HIGHLIGHTED, on); }
  void SetSpecialState(int32_t on) { m_state = on ? m_state | CSTATE_AUTOMATIC : m_state & ~CSTATE_AUTOMATIC; }
  void SetLabel(CInterfaceControl* label) { m_label = label; }
  CInterfaceControl* GetLabel() const { return m_label.get(); }
  void CopyText(CWString* text) { *text = GetText(); }
  int32_t SendNotify(uint32_t message, intptr_t lParam);

 protected:
  int32_t SendMouse(uint32_t message, int32_t x, int32_t y) {
    return SendNotify(message, intptr_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)));
  }
  // Hides the label when the control became hidden.
  void ApplyLabelRule(uint32_t before);

  CInterfaceWindow* m_parent = nullptr;
  UiRef<CInterfaceControl> m_label;
  int32_t m_id = -1;
  uint32_t m_state = 0;
};

class CCaptionControl : public CInterfaceControl {
 public:
  const CWString& GetText() override { return m_text; }
  int32_t GetTextFlags() override;
  int32_t SetText(const CWString& text) override {
    m_text = text;
    Refresh();
    return 1;
  }

 protected:
  CWString m_text;
};

class CStaticControl : public CCaptionControl {
 public:
  int32_t GetTextFlags() override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override {
    return (m_state & CSTATE_STATIC_MOUSE) ? CInterfaceControl::ChildFromPoint(x, y, onlyEnabled) : nullptr;
  }
  int32_t OnMouseMove(int32_t, int32_t, uint32_t) override { return (m_state & CSTATE_STATIC_MOUSE) ? 0 : 1; }
};

class CTextureControl : public CInterfaceControl {
 public:
  ~CTextureControl() override;
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }
  void SetTexture(D3DTexture* texture, int32_t owns, const RECT& source);
  D3DTexture* GetTexture() const { return m_texture; }
  const RECT& GetSourceRect() const { return m_source; }

 protected:
  D3DTexture* m_texture = nullptr;
  int32_t m_ownsTexture = 0;
  RECT m_source{0, 0, 0, 0};
};

// Shows nothing until a movie player is attached: Play fails and the video
// ends at once with message 19.
class CVideoControl : public CTextureControl {
 public:
  int32_t Play(int32_t startMusic);
  void Pause(int32_t paused) { m_paused = paused; }
  void Stop(int32_t keepMusic);
  int32_t IsPaused() const { return m_paused; }
  int32_t HasEnded();
  int32_t GetMovieWidth() const { return 0; }
  int32_t GetMovieHeight() const { return 0; }

 private:
  int32_t m_paused = 0;
  int32_t m_ended = 0;
};
