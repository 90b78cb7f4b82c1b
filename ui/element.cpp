/*
 * Keeps each interface element's picture as a short list of built layers, the front one being what
 * is drawn, hit-tested and animated. SetRect places an element and drops its layers; Refresh then
 * finds or builds the layer for the current draw state, text and caret, and goes on to the
 * children. Building and drawing go through the function table g_drawing, whose entries are tested
 * before each call. Moving shifts finished layers instead of rebuilding them. Text views add a
 * scroll offset, from which UpdateTextView works out the visible lines.
 */
#include "ui/element.h"

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "ui/control_services.h"
#include "ui/interface_settings.h"

namespace element_cpp {
// Starts with all entries null, so until SetElementLayerDrawing is called layers are still created
// but get no sprites and draw nothing.
ElementLayerDrawing g_drawing{};
const CWString g_emptyText;

bool SameText(const CWString& a, const CWString& b) {
  const int32_t n = a.GetLength();
  if (n != b.GetLength()) return false;
  const char16_t *pa = a.c_str(), *pb = b.c_str();
  for (int32_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return false;
  return true;
}

// Compares size only, not position: a text layout made for one state fits another if the area is
// equally large.
bool SameAreaSize(const CFrameStyle* style, int32_t a, int32_t b) {
  const RECT ra = style->GetArea(a, 0), rb = style->GetArea(b, 0);
  return ra.right - ra.left == rb.right - rb.left && ra.bottom - ra.top == rb.bottom - rb.top;
}

void OffsetRect(RECT& r, int32_t dx, int32_t dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}
}  // namespace element_cpp

void SetElementLayerDrawing(const ElementLayerDrawing& drawing) { element_cpp::g_drawing = drawing; }
const ElementLayerDrawing& GetElementLayerDrawing() { return element_cpp::g_drawing; }
CaretRange CaretRangeFromWord(uint32_t word) {
  // Each field is 10 bits wide: caret lowest, then selection start, then selection end. 0x500805
  // gives caret 5, start 2, end 5. The value 1023 becomes -1, while a word of 0 means position 0
  // for all three.
  auto field = [word](int32_t shift) {
    const int32_t v = int32_t((word >> shift) & 0x3FF);
    return v == 1023 ? -1 : v;
  };
  return CaretRange{field(0), field(10), field(20)};
}

const CWString& EmptyInterfaceText() { return element_cpp::g_emptyText; }

CElementLayer::~CElementLayer() {
  if (effect)
    if (const auto release = GetInterfaceControlServices().releaseFrameEffect) release(effect);
  // Texture references are given back only while the D3D interface exists; a layer destroyed after
  // it skips this step.
  if (D3DInterface::Exists())
    for (D3DTexture* t : pictures) ReleaseTextureRef(&t);
}

// Shifts whatever the layer stores in screen coordinates. lineRanges and viewLines hold indices,
// so they stay valid unchanged.
void CElementLayer::MoveBy(int32_t dx, int32_t dy) {
  for (CInterfaceSprite& s : frameSprites) s.MoveBy(dx, dy);
  for (CInterfaceSprite& s : textSprites) s.MoveBy(dx, dy);
  for (CInterfaceSprite& s : selectionSprites) s.MoveBy(dx, dy);
  caretSprite.MoveBy(dx, dy);
  textOriginY += dy;
  originX += dx;
  originY += dy;
  animX += dx;
  animY += dy;
  if (animation) animation->MoveBy(dx, dy);
  if (effect)
    if (const auto move = GetInterfaceControlServices().moveFrameEffect) move(effect, dx, dy);
}

CInterfaceElement::~CInterfaceElement() = default;

const CWString& CInterfaceElement::GetText() { return element_cpp::g_emptyText; }

// All checks come before the first assignment, so a refused rectangle leaves the element as it
// was. With borders of 8 and 8, width 15 is refused and 16 accepted. A positive fixed size must
// match exactly, and without a style any rectangle is taken.
int32_t CInterfaceElement::SetRect(const RECT& rect, const CFrameStyle* frameStyle) {
  if (frameStyle) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w - frameStyle->BorderLeft() - frameStyle->BorderRight() < 0) return 0;
    if (h - frameStyle->BorderTop() - frameStyle->BorderBottom() < 0) return 0;
    if (frameStyle->fixedWidth > 0 && frameStyle->fixedWidth != w) return 0;
    if (frameStyle->fixedHeight > 0 && frameStyle->fixedHeight != h) return 0;
  }
  m_frameStyle = frameStyle;
  m_rect = rect;
  // Assigning the flags whole also clears ELEMENT_HIDDEN.
  m_flags = frameStyle ? ELEMENT_PLACED | ELEMENT_LAYERS_STALE : ELEMENT_PLACED;
  ReleaseLayers();
  return 1;
}

int32_t CInterfaceElement::ResetLayers(const RECT& rect) {
  m_rect = rect;
  m_flags = ELEMENT_PLACED | ELEMENT_LAYERS_STALE;
  ReleaseLayers();
  return 1;
}

// Brings the front layer up to date, reusing a cached one where possible. It does nothing before
// the element has been placed.
void CInterfaceElement::Refresh() {
  if (!(m_flags & ELEMENT_PLACED)) return;
  const int32_t s = GetDrawState();
  if (s < 0) {
    // A negative draw state hides the element but keeps its layers, so showing it again may find a
    // match. Children are not refreshed in this case.
    m_flags = (m_flags | ELEMENT_HIDDEN) & ~ELEMENT_LAYERS_STALE;
    return;
  }
  if (m_frameStyle) {
    const CWString& text = GetText();
    const int32_t f = GetTextFlags(), p1 = GetTextParam1(), p2 = GetTextParam2();
    const uint32_t caret = GetCaretWord();
    const CaretRange caretRange = GetCaretRange();
    const CInterfaceFont* textStyle = GetTextStyle(m_frameStyle, s);
    int32_t exact = -1;
    UiRef<CElementLayer> sameState, sameText;
    // Looks for three things: an exact match, a layer of the same state whose frame can help, and
    // a layer of another state whose text can help. The newest layers come first, so the most
    // recently used candidate wins.
    for (size_t i = 0; i < m_layers.size(); ++i) {
      CElementLayer* l = m_layers[i].get();
      const bool sameLayout = l->textFlags == f && l->textParam1 == p1 && l->textParam2 == p2;
      const bool textEqual = element_cpp::SameText(l->text, text);
      if (l->drawState == s) {
        if (textEqual && sameLayout && l->caretWord == caret && l->caretRange == caretRange) {
          exact = int32_t(i);
          break;
        }
        // The text lookup needs the same font and the same area size, since either would change
        // the layout.
        if (!sameState) sameState = l;
      } else if (!sameText && textEqual && sameLayout && GetTextStyle(m_frameStyle, l->drawState) == textStyle &&
                 element_cpp::SameAreaSize(m_frameStyle, l->drawState, s)) {
        sameText = l;
      }
    }
    bool build = exact < 0;
    if (exact >= 0) {
      // An animated layer is thrown away and rebuilt even on an exact match, so that its animation
      // starts from the beginning.
      if (m_layers[size_t(exact)]->animation) {
        m_layers.erase(m_layers.begin() + exact);
        build = true;
      } else {
        // This reference keeps the layer alive between erase and insert. Moving it to the front
        // makes it the drawn one and keeps the list ordered by last use.
        UiRef<CElementLayer> l = m_layers[size_t(exact)];
        m_layers.erase(m_layers.begin() + exact);
        m_layers.insert(m_layers.begin(), std::move(l));
        m_textChanged = 1;
      }
    }
    if (build) {
      UiRef<CElementLayer> layer = UiRef<CElementLayer>::Adopt(new CElementLayer);
      layer->drawState = s;
      layer->text = text;
      layer->textFlags = f;
      layer->textParam1 = p1;
      layer->textParam2 = p2;
      BuildFrame(layer.get(), sameState.get());
      if (text.IsEmpty() && !(f & kTextFlagAlwaysLayout)) {
        m_firstLine = m_lastLine = -1;
      } else {
        DrawText(layer.get(), sameText.get());
      }
      layer->caretWord = caret;
      // Must be set before buildCaret runs, which compares this range with that of sameText and
      // reads the caret from it.
      layer->caretRange = caretRange;
      if ((f & kTextFlagAlwaysLayout) && GetElementLayerDrawing().buildCaret)
        GetElementLayerDrawing().buildCaret(this, layer.get(), sameText.get());
      m_layers.insert(m_layers.begin(), std::move(layer));
      // A fifth layer pushes out the last, which is the one unused for longest.
      if (m_layers.size() > size_t(kMaxElementLayers)) m_layers.erase(m_layers.begin() + kMaxElementLayers);
      m_animationSteps = 0;
    }
  }
  m_flags &= ~(ELEMENT_LAYERS_STALE | ELEMENT_HIDDEN);
  if (!m_frameStyle) return;
  // Children are numbered without gaps: the first null ends the walk, here and in the other child
  // loops.
  for (int32_t i = 0;; ++i) {
    CInterfaceElement* child = GetChild(i);
    if (!child) break;
    child->Refresh();
  }
}

void CInterfaceElement::BuildFrame(CElementLayer* layer, CElementLayer* sameState) {
  if (m_frameStyle && m_frameStyle->createAnimation) {
    layer->animation = UiRef<CElementAnimation>::Adopt(m_frameStyle->createAnimation(m_frameStyle, layer->drawState));
    // The animation is anchored at the middle of the rectangle; left 10 and right 50 give 30.
    layer->animX = (m_rect.left + m_rect.right) / 2;
    layer->animY = (m_rect.top + m_rect.bottom) / 2;
  }
  if (element_cpp::g_drawing.buildFrame) element_cpp::g_drawing.buildFrame(this, layer, sameState);
}

void CInterfaceElement::DrawText(CElementLayer* layer, CElementLayer* sameText) {
  m_textChanged = 1;
  layer->originX = m_rect.left + m_textOffsetX;
  layer->originY = m_rect.top + m_textOffsetY;
  if (element_cpp::g_drawing.buildText) element_cpp::g_drawing.buildText(this, layer, sameText);
}

// An animated layer answers by its shape around the rectangle's centre. Otherwise right and bottom
// are exclusive, so adjoining elements never both claim a point.
int32_t CInterfaceElement::HitTest(int32_t x, int32_t y, int32_t) {
  if (m_layers.empty() || (m_flags & ELEMENT_HIDDEN)) return 0;
  const CElementLayer* l = m_layers[0].get();
  if (l->animation)
    return l->animation->HitShape((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2, x, y);
  return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
}

CInterfaceElement* CInterfaceElement::ChildFromPoint(int32_t x, int32_t y, int32_t recursive) {
  return IsVisible() && HitTest(x, y, recursive) ? this : nullptr;
}

void CInterfaceElement::Draw() {
  if ((m_flags & ELEMENT_HIDDEN) || m_layers.empty()) return;
  const int32_t animating = IsAnimating();
  // The last argument is 0 while animating, which is LAYER_DRAW_FRAME, and 1 afterwards, which is
  // LAYER_DRAW_ALL. Text and children thus wait until the frame animation has ended.
  if (element_cpp::g_drawing.drawLayer) element_cpp::g_drawing.drawLayer(this, m_layers[0].get(), !animating);
  if (!animating) {
    for (int32_t i = 0;; ++i) {
      CInterfaceElement* child = GetChild(i);
      if (!child) break;
      child->Draw();
    }
  }
  if (element_cpp::g_drawing.closeLayer) element_cpp::g_drawing.closeLayer(this);
}

void CInterfaceElement::OnDeviceReset(int32_t restored) {
  for (int32_t i = 0;; ++i) {
    CInterfaceElement* child = GetChild(i);
    if (!child) break;
    child->OnDeviceReset(restored);
  }
}

// Shifts all cached layers, not just the front one, so none of them has to be rebuilt after a
// move.
int32_t CInterfaceElement::MoveBy(int32_t dx, int32_t dy) {
  for (auto& l : m_layers) l->MoveBy(dx, dy);
  element_cpp::OffsetRect(m_rect, dx, dy);
  OnMoved(dx, dy);
  for (int32_t i = 0;; ++i) {
    CInterfaceElement* child = GetChild(i);
    if (!child) break;
    child->MoveBy(dx, dy);
  }
  return 1;
}

void CInterfaceElement::Tick(int32_t steps) {
  if ((m_flags & ELEMENT_HIDDEN) || m_layers.empty()) return;
  // The first tick after a build counts as one step however many are due, so time spent before it
  // does not skip the start of the animation.
  if (m_animationSteps == 0) steps = 1;
  CElementAnimation* a = m_layers[0]->animation.get();
  if (a)
    for (int32_t i = 0; i < steps; ++i) a->Step();
  m_animationSteps += steps;
}

int32_t CInterfaceElement::IsAnimating() {
  if (m_layers.empty() || !m_frameStyle) return 0;
  const CElementAnimation* a = m_layers[0]->animation.get();
  if (!a) return 0;
  // A negative length leaves the end to the animation itself; otherwise it lasts that many steps,
  // and 0 means none.
  if (m_frameStyle->animationLength < 0) return !a->IsDone();
  return m_animationSteps < m_frameStyle->animationLength;
}

void CInterfaceElement::FinishAnimation() {
  if (m_layers.empty()) return;
  CElementAnimation* a = m_layers[0]->animation.get();
  if (!a) return;
  // The limit of 100 steps keeps an animation that never reports done from looping forever.
  for (int32_t i = 0; i < 100 && !a->IsDone(); ++i) a->Step();
}

RECT CInterfaceElement::GetClientRect() {
  RECT r = m_rect;
  if (m_frameStyle) {
    r.left += m_frameStyle->BorderLeft();
    r.top += m_frameStyle->BorderTop();
    r.right -= m_frameStyle->BorderRight();
    r.bottom -= m_frameStyle->BorderBottom();
  }
  return r;
}

// Sprites keep their unscrolled positions; the offset is added only for comparing and clipping.
// The results are the first line showing and the line at which the view ends.
void CInterfaceElement::UpdateTextView(CElementLayer* layer) {
  m_textChanged = 0;
  if (!layer || layer->viewLines.empty()) {
    m_firstLine = m_lastLine = -1;
    return;
  }
  const RECT view = GetClientRect();
  const int32_t offset = m_scrollOffset;
  const size_t spriteCount = layer->textSprites.size();
  // If no line reaches the bottom of the view, last stays at the line count, one past the final
  // index.
  int32_t first = -1, last = int32_t(layer->viewLines.size());
  for (size_t li = 0; li < layer->viewLines.size(); ++li) {
    const auto& line = layer->viewLines[li];
    if (line.empty() || size_t(line.front()) >= spriteCount) continue;
    const CInterfaceSprite& s0 = layer->textSprites[size_t(line.front())];
    // The line's first sprite stands for the whole line. With the view top at 100 and offset -40,
    // a bottom of 130 lands at 90 and the line is skipped.
    if (s0.rect.bottom + offset <= view.top) continue;
    if (first < 0) first = int32_t(li);
    for (int32_t i : line) {
      if (i < 0 || size_t(i) >= spriteCount) continue;
      CInterfaceSprite& s = layer->textSprites[size_t(i)];
      s.ClipTop(view.top, offset);
      s.ClipBottom(view.bottom, offset);
    }
    if (s0.rect.bottom + offset >= view.bottom) {
      last = int32_t(li);
      break;
    }
  }
  m_firstLine = first;
  m_lastLine = last;
}

namespace element_cpp {

// Smallest sprite top of the first non-empty view line, or largest sprite
// bottom of the last one; false when every line is empty.
bool TextViewEdge(const CElementLayer* layer, bool end, int32_t* edge) {
  if (!layer) return false;
  const size_t n = layer->viewLines.size();
  // Walks from the wanted end and stops at the first line that has a valid sprite, so blank lines
  // there do not count.
  for (size_t k = 0; k < n; ++k) {
    const auto& line = layer->viewLines[end ? n - 1 - k : k];
    bool found = false;
    for (int32_t i : line) {
      if (i < 0 || size_t(i) >= layer->textSprites.size()) continue;
      const RECT& r = layer->textSprites[size_t(i)].rect;
      const int32_t v = end ? r.bottom : r.top;
      if (!found || (end ? v > *edge : v < *edge)) *edge = v;
      found = true;
    }
    if (found) return true;
  }
  return false;
}

}  // namespace element_cpp

void CInterfaceElement::ScrollTextToStart(const CElementLayer* layer, int32_t kind) {
  const bool end = kind == 1 || kind == 2;
  const bool atBottom = kind == 2 || kind == 3;
  int32_t edge = 0;
  if (!element_cpp::TextViewEdge(layer, end, &edge)) return;
  const RECT view = GetClientRect();
  // Chosen so that edge plus offset falls on the view's edge. For kind 2, a last line ending at
  // 260 in a view ending at 200 gives -60. If no line has sprites, the old offset stays.
  m_scrollOffset = (atBottom ? view.bottom : view.top) - edge;
  m_textChanged = 1;
}

void CInterfaceElement::ScrollTextTopToViewTop(const CElementLayer* layer) { ScrollTextToStart(layer, 0); }
void CInterfaceElement::ScrollTextEndToViewTop(const CElementLayer* layer) { ScrollTextToStart(layer, 1); }
void CInterfaceElement::ScrollTextEndToViewBottom(const CElementLayer* layer) { ScrollTextToStart(layer, 2); }
void CInterfaceElement::ScrollTextTopToViewBottom(const CElementLayer* layer) { ScrollTextToStart(layer, 3); }

// A request only sets the start position and time; the scroll function first runs on the next
// call. It gets the time elapsed since the start, and its returning 0 ends the scroll.
void CInterfaceElement::StepTextScroll(const CElementLayer* layer, uint32_t clock) {
  if (m_scrollState == 1) {
    ScrollTextToStart(layer, m_scrollKind);
    m_scrollStart = clock;
    m_scrollState = 2;
  } else if (m_scrollState == 2 && m_scrollFunction) {
    if (!m_scrollFunction(this, clock - m_scrollStart)) m_scrollState = 0;
    m_textChanged = 1;
  }
}
