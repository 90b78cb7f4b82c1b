// The control base: an element inside a window with an id, a state word and
// an optional label, passing unhandled input to its root window's callback.
// The simple kinds: caption, static text, picture and video.
#pragma once

#include <cstdint>

#include "ui/window.h"

class D3DTexture;

// Placement flag: the rectangle is in interface pixels already.
constexpr uint32_t PLACE_POPUP = 16;

// Windows style bits of dialog items the creation routines decode.
enum : uint32_t {
  WS_POPUP_STYLE = 0x80000000,
  WS_VISIBLE_STYLE = 0x10000000,
  WS_DISABLED_STYLE = 0x08000000,
  WS_BORDER_STYLE = 0x00800000,
  WS_VSCROLL_STYLE = 0x00200000,
  WS_HSCROLL_STYLE = 0x00100000,
  WS_GROUP_STYLE = 0x00020000,
  WS_TABSTOP_STYLE = 0x00010000,
};
// The state bits every kind takes from its item style (hidden, disabled,
// group start) and the placement flag of WS_POPUP.
uint32_t CommonStateFromStyle(uint32_t style);
uint32_t PlacementFromStyle(uint32_t style);
// The position-th style number of entry 2 of the style's variant 0, or null.
CFrameStyle* GetStylePart(const CFrameStyle* style, int32_t position);
// The lower-cased character after the first '&' that is not the last one; -1 for none.
int32_t GetHotkey(const CWString& text);

// A piece of a control (thumb, fill, border line, list item) drawn in its
// own frame style; its parent is the owning control, whose draw state it
// follows unless it keeps one of its own.
class CPartElement : public CInterfaceElement {
 public:
  CInterfaceElement* owner = nullptr;
  int32_t ownState = -2;  // -2: the owner's draw state

  CInterfaceElement* GetParent() override { return owner; }
  int32_t GetDrawState() override;
  // SetRect; a style that refuses the size keeps the rectangle as it is.
  void Place(const RECT& rect, const CFrameStyle* style);
  void PlaceAt(const RECT& rect) { Place(rect, m_frameStyle); }
};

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
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_LBUTTONDOWN, x, y); }
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_LBUTTONUP, x, y); }
  int32_t OnRButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_RBUTTONDOWN, x, y); }
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_RBUTTONUP, x, y); }
  int32_t OnMButtonDown(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_MBUTTONDOWN, x, y); }
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_MBUTTONUP, x, y); }
  int32_t OnLClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_LCLICK, x, y); }
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_LBUTTONDBLCLK, x, y); }
  int32_t OnRClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_RCLICK, x, y); }
  int32_t OnRDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_RBUTTONDBLCLK, x, y); }
  int32_t OnMClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_MCLICK, x, y); }
  int32_t OnMDoubleClick(int32_t x, int32_t y, uint32_t) override { return SendMouse(WMSG_MBUTTONDBLCLK, x, y); }
  int32_t OnKeyDown(uint32_t key, uint32_t) override { return SendNotify(WMSG_KEYDOWN, intptr_t(key)); }
  int32_t OnKeyUp(uint32_t key, uint32_t) override { return SendNotify(WMSG_KEYUP, intptr_t(key)); }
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
  // Create is the common step of the kinds' creation routines: the item
  // rectangle is scaled and moved by the parent's client origin unless
  // placement has PLACE_POPUP, fitted to the frame style's size by the
  // placement flags (FIT_*), and the control refreshed unless hidden.
  int32_t Create(uint32_t state, const RECT& rect, const CFrameStyle* frameStyle, CInterfaceWindow* parent, int32_t id,
                 uint32_t placement);
  int32_t CreateControl(CInterfaceWindow* parent, const RECT& rect, const CFrameStyle* frameStyle, int32_t id,
                        uint32_t state);
  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  uint32_t GetState() const { return m_state; }
  uint32_t SetState(uint32_t bits, int32_t on);
  int32_t IsChecked() const { return (m_state & CSTATE_CHECKED) != 0; }
  int32_t IsHighlighted() const { return (m_state & CSTATE_HIGHLIGHTED) != 0; }
  // Checked and highlighted bits, mirrored on the partner control.
  void SetCheck(int32_t on);
  void SetHighlight(int32_t on);
  virtual CInterfaceControl* GetPartner() { return nullptr; }
  CInterfaceWindow* GetParentWindow() const { return m_parent; }
  int32_t IsFocusChild();
  void SetSpecialState(int32_t on) { m_state = on ? m_state | CSTATE_AUTOMATIC : m_state & ~CSTATE_AUTOMATIC; }
  void SetLabel(CInterfaceControl* label) { m_label = label; }
  CInterfaceControl* GetLabel() const { return m_label.get(); }
  // The control's text as the program reads it (a button's partner holds
  // it); GetText is what the control itself draws.
  virtual const CWString& GetCaption() { return GetText(); }
  void CopyText(CWString* text) { *text = GetCaption(); }
  virtual int32_t SendNotify(uint32_t message, intptr_t lParam);
  // Where the control takes and drops the focus: the parent window, or the
  // control that owns it as a part.
  virtual CInterfaceElement* FocusParent() { return m_parent; }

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
  // A picture control from an item style (0x80000: point sampling).
  int32_t CreatePicture(D3DTexture* picture, int32_t owned, int32_t width, int32_t height, uint32_t style,
                        const RECT& rect, CInterfaceWindow* parent, int32_t id);
  // "name" without '\' or '.' is "Interface\name.bmp"; the whole picture shows.
  int32_t CreateFromTemplate(const char* fileName, uint32_t style, const RECT& rect, CInterfaceWindow* parent,
                             int32_t id);
  // Negative left or top: 0; negative right or bottom: the picture's size.
  void SetPicture(D3DTexture* picture, int32_t owned, float left, float top, float right, float bottom);
  void ReapplyPicture();
  void SetAlpha(uint32_t alpha);
  void BuildFrame(CElementLayer* layer, CElementLayer* sameState) override;
  // A moved or resized picture keeps showing its picture on the new rectangle.
  int32_t SetRect(const RECT& rect, const CFrameStyle* frameStyle) override;
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }
  void SetTexture(D3DTexture* texture, int32_t owns, const RECT& source);
  D3DTexture* GetTexture() const { return m_texture; }
  const RECT& GetSourceRect() const { return m_source; }

 protected:
  D3DTexture* m_texture = nullptr;
  int32_t m_ownsTexture = 0;
  RECT m_source{0, 0, 0, 0};
  float m_sourceF[4] = {0, 0, 0, 0};
};

// A movie into a texture through the movie player of the control services;
// without a player Play fails and the video ends at once with message 19.
class CVideoControl : public CTextureControl {
 public:
  ~CVideoControl() override;
  void Draw() override;
  void OnDeviceReset(int32_t restored) override;
  int32_t CreateVideo(const char* movie, const char* music, uint32_t style, const RECT& rect,
                      CInterfaceWindow* parent, int32_t id);
  int32_t SetVideo(const char* movie, const char* music);
  int32_t Play(int32_t startMusic);
  void Pause(int32_t paused);
  void Stop(int32_t keepMusic);
  void Rewind();
  void ShowFirstFrame();
  void SetStartSound(const char* name) { m_startSound = name ? name : ""; }
  void SetMusicStopFlag(int32_t on) { m_stopMusicAtStart = on; }
  void SetMusicOnce(int32_t on) { m_musicOnce = on; }
  int32_t IsPaused() const { return m_paused; }
  int32_t HasEnded();
  int32_t GetMovieWidth() const { return m_movie ? m_movieWidth : 0; }
  int32_t GetMovieHeight() const { return m_movie ? m_movieHeight : 0; }
  const CString& GetMusicName() const { return m_music; }

 private:
  void CloseMovie();
  void SendEnded();

  void* m_movie = nullptr;
  int32_t m_movieWidth = 0, m_movieHeight = 0;
  CString m_movieName, m_music;
  CString m_startSound;
  int32_t m_musicStarted = 0, m_paused = 0, m_heldAtFirst = 0, m_stopMusicAtStart = 1, m_musicOnce = 0;
  int32_t m_firstStart = 1;
  uint32_t m_lastFrameTime = 0;
  int32_t m_frames = 0;
  int32_t m_ended = 0;
  int32_t m_endSent = 0;  // message 19 went out for this end
};

// Side of a movie texture: the smallest of 128, 256, 512 and 1024 that holds the size.
int32_t VideoTextureSide(int32_t size);
// The music of a movie: everything after the last '.' replaced by "ogg".
CString MovieMusicName(const char* movie);
