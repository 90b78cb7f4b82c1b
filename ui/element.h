// The root of everything the interface shows: a screen rectangle, a frame
// style and a cache of at most four drawing layers, plus the virtual
// operations through which the window manager draws, animates, hit-tests and
// feeds input to every element. Elements are reference counted.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/refobject.h"
#include "ui/frame_style.h"
#include "ui/sprite.h"

// A counted reference to a CRefCounted object.
template <class T>
class UiRef {
 public:
  UiRef() = default;
  UiRef(T* p) : m_p(p) {  // NOLINT: takes a new reference
    if (m_p) m_p->AddRef();
  }
  UiRef(const UiRef& o) : UiRef(o.m_p) {}
  UiRef(UiRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  UiRef& operator=(const UiRef& o) {
    UiRef(o).Swap(*this);
    return *this;
  }
  UiRef& operator=(UiRef&& o) noexcept {
    UiRef(std::move(o)).Swap(*this);
    return *this;
  }
  ~UiRef() {
    if (m_p) m_p->Release();
  }
  void Swap(UiRef& o) { std::swap(m_p, o.m_p); }
  // Takes over a reference the caller already holds.
  static UiRef Adopt(T* p) {
    UiRef r;
    r.m_p = p;
    return r;
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// Caret and selection of caret-mode text in characters, -1 for none: the
// full-width form of the caret word, so that texts longer than its 10-bit
// fields still show their caret and selection.
struct CaretRange {
  int32_t caret = -1, selStart = -1, selEnd = -1;
  bool operator==(const CaretRange&) const = default;
};
// The caret word's fields (1023: none) as a range.
CaretRange CaretRangeFromWord(uint32_t word);

// One line of caret-mode text as the layout placed it: its sprites end at
// endSprite (exclusive, starting where the previous line's end), its glyphs
// hold the characters first..last; `empty` when it placed none, `firstUncut`
// when its first glyph shows whole.
struct TextLineRange {
  int32_t endSprite = 0, first = 0, last = 0;
  uint8_t empty = 0, firstUncut = 0;
};

// One built picture of an element: the draw state and text it shows and the
// layout values it was built with. Sprites are filled by the frame and text
// drawing.
class CElementLayer : public CRefCounted {
 public:
  int32_t drawState = 0;
  CWString text;
  int32_t textFlags = 0, textParam1 = 0, textParam2 = 0;
  uint32_t caretWord = 0;
  CaretRange caretRange;
  UiRef<CElementAnimation> animation;
  int32_t animX = 0, animY = 0;
  int32_t originX = 0, originY = 0;
  // Frame pieces; glyphs, pictures and underscores of the text.
  std::vector<CInterfaceSprite> frameSprites, textSprites;
  std::vector<CInterfaceSprite> selectionSprites;
  CInterfaceSprite caretSprite;
  int32_t hasCaret = 0;
  int32_t textOriginY = 0;
  // Per-line character ranges in caret mode.
  std::vector<TextLineRange> lineRanges;
  // Text-view lines: indices into textSprites.
  std::vector<std::vector<int32_t>> viewLines;
  // Textures of picture tags, released with the layer.
  std::vector<D3DTexture*> pictures;
  // The frame's particle effect (through the control services), in place of
  // frame sprites.
  void* effect = nullptr;

  ~CElementLayer() override;
  void MoveBy(int32_t dx, int32_t dy);
};

// What drawLayer draws of a layer: the frame alone (while a frame animation
// runs), frame and text, or the text alone (after a face drawn between them).
enum : int32_t { LAYER_DRAW_FRAME = 0, LAYER_DRAW_ALL = 1, LAYER_DRAW_TEXT = 2 };

// Drawing of the layers, filled in by the frame and text drawing; every entry
// may be null.
struct ElementLayerDrawing {
  void (*buildFrame)(class CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameState);
  void (*buildText)(class CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameText);
  void (*drawLayer)(class CInterfaceElement* element, CElementLayer* layer, int32_t parts);
  void (*closeLayer)(class CInterfaceElement* element);
  // Caret and selection sprites of a layer built in caret mode.
  void (*buildCaret)(class CInterfaceElement* element, CElementLayer* layer, CElementLayer* sameText);
};
void SetElementLayerDrawing(const ElementLayerDrawing& drawing);
const ElementLayerDrawing& GetElementLayerDrawing();

enum : uint32_t {
  ELEMENT_PLACED = 0x1,
  ELEMENT_LAYERS_STALE = 0x40,
  ELEMENT_HIDDEN = 0x80,
};

// Text flag: lay the text out even when empty and let the layout place the caret.
constexpr int32_t kTextFlagAlwaysLayout = 0x100;
constexpr int32_t kMaxElementLayers = 4;

class CInterfaceElement : public CRefCounted {
 public:
  CInterfaceElement() = default;
  ~CInterfaceElement() override;

  virtual int32_t SetRect(const RECT& rect, const CFrameStyle* frameStyle);
  virtual int32_t ClearOpen() { return 1; }
  virtual int32_t IsOpen() { return 1; }
  virtual void Refresh();
  virtual CInterfaceElement* GetParent() { return nullptr; }
  virtual CInterfaceElement* GetChild(int32_t) { return nullptr; }
  virtual int32_t GetDrawLayer() { return 0; }
  virtual int32_t PausesGame() { return 0; }
  virtual int32_t GetDrawState() { return 0; }
  virtual const CWString& GetText();
  virtual int32_t GetTextFlags() { return 0; }
  virtual int32_t GetTextParam1() { return 0; }
  virtual int32_t GetTextParam2() { return 0; }
  virtual uint32_t GetCaretWord() { return 0; }
  virtual CaretRange GetCaretRange() { return CaretRangeFromWord(GetCaretWord()); }
  virtual int32_t HitTest(int32_t x, int32_t y, int32_t flag);
  virtual CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t recursive);
  virtual void Draw();
  virtual void PrepareDraw() {}
  virtual void OnDeviceReset(int32_t restored);
  virtual void BuildFrame(CElementLayer* layer, CElementLayer* sameState);
  virtual void DrawText(CElementLayer* layer, CElementLayer* sameText);
  virtual int32_t OnTextScrolled() { return 0; }
  virtual int32_t GetTextView() { return m_textView; }
  virtual int32_t OnMouseMove(int32_t, int32_t, uint32_t) { return 1; }
  virtual int32_t OnMouseWheel(int32_t, int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnLButtonDown(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnLButtonUp(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnRButtonDown(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnRButtonUp(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnMButtonDown(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnMButtonUp(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnLClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnLDoubleClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnRClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnRDoubleClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnMClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnMDoubleClick(int32_t, int32_t, uint32_t) { return 0; }
  virtual int32_t OnKeyDown(uint32_t, uint32_t) { return 0; }
  virtual int32_t OnKeyUp(uint32_t, uint32_t) { return 0; }
  virtual int32_t MoveBy(int32_t dx, int32_t dy);
  virtual int32_t OnMoved(int32_t, int32_t) { return 0; }
  virtual int32_t Activate(int32_t) { return 0; }
  virtual int32_t OnTimer(uint32_t) { return 0; }
  virtual void Tick(int32_t steps);
  virtual CInterfaceElement* GetFocusChild(int32_t* holdsMouse) {
    if (holdsMouse) *holdsMouse = 0;
    return nullptr;
  }
  virtual void SetFocusChild(CInterfaceElement*, int32_t) {}
  virtual RECT GetClientRect();
  virtual RECT GetTextRect() { return GetClientRect(); }
  virtual int32_t IsContainer() { return 0; }
  virtual int32_t IsInteractive() { return 0; }
  virtual int32_t HasCameraView() { return 0; }
  // The seven view values of an element with a camera view (the camera
  // panel's X, Y, Z, S, C, A, B); others keep none.
  virtual void GetCameraView(float values[7]) {
    for (int32_t i = 0; i < 7; ++i) values[i] = 0;
  }
  virtual void SetCameraView(const float[7]) {}
  virtual int32_t IsVisible() { return 1; }
  virtual int32_t IsAnimating();
  virtual void FinishAnimation();

  // Which lines of the layer's text view show through the client rectangle
  // at the scroll offset; cuts the first and last line at the view's edges.
  void UpdateTextView(CElementLayer* layer);
  // Scroll start positions (scroll kinds 0 to 3): the first or last
  // non-empty line of the layer's text view at the view top or bottom.
  void ScrollTextTopToViewTop(const CElementLayer* layer);
  void ScrollTextEndToViewTop(const CElementLayer* layer);
  void ScrollTextEndToViewBottom(const CElementLayer* layer);
  void ScrollTextTopToViewBottom(const CElementLayer* layer);
  void ScrollTextToStart(const CElementLayer* layer, int32_t kind);

  // Stores the rectangle unchecked, marks the layers stale and drops them.
  int32_t ResetLayers(const RECT& rect);
  void MoveElementTo(int32_t x, int32_t y) { MoveBy(x - m_rect.left, y - m_rect.top); }

  const RECT& GetRect() const { return m_rect; }
  const CFrameStyle* GetFrameStyle() const { return m_frameStyle; }
  uint32_t GetFlags() const { return m_flags; }
  int32_t GetLayerCount() const { return int32_t(m_layers.size()); }
  CElementLayer* GetLayer(int32_t i) const { return m_layers[size_t(i)].get(); }

 protected:
  void ReleaseLayers() { m_layers.clear(); }

  std::vector<UiRef<CElementLayer>> m_layers;
  const CFrameStyle* m_frameStyle = nullptr;
  RECT m_rect{0, 0, 0, 0};
  uint32_t m_flags = 0;
  int32_t m_textView = 0;
  int32_t m_textChanged = 0;
  int32_t m_scrollState = 0;
  int32_t m_firstLine = -1, m_lastLine = -1;
  int32_t m_scrollOffset = 0;
  int32_t m_scrollKind = 0;
  uint32_t m_scrollStart = 0;
  int32_t (*m_scrollFunction)(CInterfaceElement*, uint32_t) = nullptr;
  int32_t m_textOffsetX = 0, m_textOffsetY = 0;
  int32_t m_animationSteps = 0;

 public:
  // Text-view state the rich-text drawing keeps.
  int32_t& TextViewField() { return m_textView; }
  int32_t& TextChangedField() { return m_textChanged; }
  int32_t& ScrollOffsetField() { return m_scrollOffset; }
  int32_t& FirstLineField() { return m_firstLine; }
  int32_t& LastLineField() { return m_lastLine; }
  // Text scroll animation: 0 none, 1 start requested, 2 running.
  int32_t& ScrollStateField() { return m_scrollState; }
  int32_t AnimationStepsField() const { return m_animationSteps; }
  CElementLayer* FrontLayer() { return m_layers.empty() ? nullptr : m_layers[0].get(); }
  int32_t& ScrollKindField() { return m_scrollKind; }
  // One step of a requested or running text scroll: a requested one starts
  // at its kind's start position; a running one advances through the scroll
  // function (none: it stays where it started).
  void StepTextScroll(const CElementLayer* layer, uint32_t clock);
  int32_t TextOffsetX() const { return m_textOffsetX; }
  int32_t TextOffsetY() const { return m_textOffsetY; }
};

const CWString& EmptyInterfaceText();
