// The caret and the selection highlight of caret-mode text, built from the
// layer's line ranges and the element's caret range.
#include <algorithm>

#include "ui/control.h"
#include "ui/interface_font.h"
#include "ui/rich_text.h"

namespace edit_caret_cpp {

// Code of the glyph drawn as the caret; its advance also centres the caret in BuildCaret.
constexpr uint32_t kCaretGlyph = 124;  // '|'
constexpr int32_t kCaretBlinkHalf = 10;

// Measures a piece of the frame style: pieces 3 and up across, pieces 0 to 2 down.
// BuildCaretSprites asks for piece 3 to get a horizontal distance and piece 1 to get a vertical
// one. Without a style both are 0, so nothing shifts.
int32_t PieceWidth(const CFrameStyle* s, int32_t state, int32_t i) {
  const RECT r = s ? s->GetPiece(state, i) : RECT{0, 0, 0, 0};
  return i >= 3 ? r.right - r.left : r.bottom - r.top;
}

// First sprite of line i.
int32_t LineStartSprite(const CElementLayer* layer, size_t i) { return i == 0 ? 0 : layer->lineRanges[i - 1].endSprite; }

// The sprite of character `index` in line i, or -1.
int32_t SpriteOf(const CElementLayer* layer, size_t i, int32_t index) {
  const TextLineRange& r = layer->lineRanges[i];
  if (r.empty) return -1;
  // Within a line, characters and sprites run in step, so the distance from r.first is also the
  // distance from the line's first sprite. With the previous line ending at sprite 5 and r.first
  // at 6, character 8 is sprite 5 + 8 - 6 = 7.
  const int32_t s = LineStartSprite(layer, i) + index - r.first;
  // The upper bound also takes in the sprite count, so a result other than -1 can index
  // textSprites directly.
  return s >= LineStartSprite(layer, i) && s < std::min<int32_t>(r.endSprite, int32_t(layer->textSprites.size())) ? s
                                                                                                                 : -1;
}

// Left x of character `index` of line i: its glyph's left edge, else the end
// of the line's last glyph.
int32_t CharLeft(const CElementLayer* layer, size_t i, int32_t index, int32_t fallback) {
  // A caret behind the last character has no glyph of its own and lands on the right edge of the
  // last one. A line without glyphs gives the fallback, which both callers set to the client left.
  const int32_t s = SpriteOf(layer, i, index);
  if (s >= 0) return layer->textSprites[size_t(s)].rect.left;
  const int32_t last = SpriteOf(layer, i, layer->lineRanges[i].last);
  return last >= 0 ? layer->textSprites[size_t(last)].rect.right : fallback;
}

// Places the caret in the first line that holds it and stops there. Returning early leaves
// hasCaret at the 0 that BuildCaretSprites has set.
void BuildCaret(CInterfaceElement* e, CElementLayer* layer, const CInterfaceFont* font, uint32_t colour) {
  const int32_t caret = layer->caretRange.caret;
  if (caret < 0 || !font) return;
  const RECT client = e->GetClientRect();
  for (size_t i = 0; i < layer->lineRanges.size(); ++i) {
    const TextLineRange& r = layer->lineRanges[i];
    const bool holds = (r.first < caret && caret <= r.last) || (caret == r.first && (r.firstUncut || r.empty)) ||
                       (i + 1 == layer->lineRanges.size() && caret > r.last);
    if (!holds) continue;
    // The bar of '|' stands in the middle of its cell: the cell is centred on
    // the boundary before the caret character.
    int32_t x = CharLeft(layer, i, caret, client.left);
    // Subtracting a negative shadow offset moves the caret right: with -1, x goes from 100 to 101.
    if (font->ShadowX() < 0) x -= font->ShadowX();
    const int32_t y = layer->textOriginY + font->LineHeight() * int32_t(i);
    CInterfaceSprite sprite;
    if (const_cast<CInterfaceFont*>(font)->CreateGlyphSprite(kCaretGlyph, x - font->Advance(kCaretGlyph) / 2, y,
                                                             &client, colour, kCaretBlinkHalf, 0, 0, false, &sprite)) {
      layer->caretSprite = sprite;
      layer->hasCaret = 1;
    }
    return;
  }
}

// Builds one highlight per line that the selection touches. The range is half open: selEnd is the
// first character no longer selected.
void BuildSelection(CInterfaceElement* e, CElementLayer* layer, const CInterfaceFont* font) {
  const CaretRange& range = layer->caretRange;
  const CFrameStyle* own = e->GetFrameStyle();
  if (range.selStart < 0 || range.selEnd <= range.selStart || !font || !own) return;
  // The highlight's look comes from another frame style, whose index is stored as an entry of the
  // element's own style. Without a valid index there is no highlight.
  const int32_t* entry = own->FindEntry(0, 1, nullptr);
  const CFrameStyle* style = entry && *entry >= 0 ? GetFrameStyle(*entry) : nullptr;
  if (!style) return;
  const RECT client = e->GetClientRect();
  for (size_t i = 0; i < layer->lineRanges.size(); ++i) {
    const TextLineRange& r = layer->lineRanges[i];
    if (r.empty || range.selEnd <= r.first || range.selStart > r.last) continue;
    const int32_t from = std::max(range.selStart, r.first), to = std::min(range.selEnd - 1, r.last);
    const int32_t left = CharLeft(layer, i, from, client.left);
    const int32_t last = SpriteOf(layer, i, to);
    // If the last character has no sprite, the run gets zero width and is skipped below.
    const int32_t right = last >= 0 ? layer->textSprites[size_t(last)].rect.right : left;
    const int32_t top = layer->textOriginY + font->LineHeight() * int32_t(i);
    if (right <= left) continue;
    // The highlight is a frame of the selection style around the selected run.
    auto part = UiRef<CPartElement>::Adopt(new CPartElement);
    part->ownState = 0;
    // A rectangle the style does not accept costs only this line its highlight; the loop goes on.
    if (!part->SetRect(RECT{left, top, right, top + font->LineHeight()}, style)) continue;
    // The part and this layer are scratch objects that live for one pass of the loop. Only copies
    // of their frame sprites stay, in the layer being built.
    auto built = UiRef<CElementLayer>::Adopt(new CElementLayer);
    BuildElementFrame(part.get(), built.get(), nullptr);
    for (const CInterfaceSprite& s : built->frameSprites) layer->selectionSprites.push_back(CInterfaceSprite::CopyOf(s, nullptr));
  }
}

}  // namespace edit_caret_cpp

using namespace edit_caret_cpp;

// Fills the selection and caret sprites of a layer whose caretRange, lineRanges and text sprites
// must already be set. Refresh therefore calls it after DrawText and after storing the range.
void BuildCaretSprites(CInterfaceElement* e, CElementLayer* layer, CElementLayer* sameText) {
  layer->selectionSprites.clear();
  layer->hasCaret = 0;
  const CFrameStyle* style = e->GetFrameStyle();
  if (sameText && sameText->caretRange == layer->caretRange) {
    // Equal text and range need no new layout, only a shift by how much the two draw states differ
    // in frame thickness. If piece 3 is 6 wide in the new state and 4 in the old, everything moves
    // 2 to the right.
    const int32_t dx = PieceWidth(style, layer->drawState, 3) - PieceWidth(style, sameText->drawState, 3);
    const int32_t dy = PieceWidth(style, layer->drawState, 1) - PieceWidth(style, sameText->drawState, 1);
    for (const CInterfaceSprite& s : sameText->selectionSprites) {
      CInterfaceSprite c = CInterfaceSprite::CopyOf(s, nullptr);
      c.MoveBy(dx, dy);
      layer->selectionSprites.push_back(c);
    }
    if (sameText->hasCaret) {
      layer->caretSprite = CInterfaceSprite::CopyOf(sameText->caretSprite, nullptr);
      layer->caretSprite.MoveBy(dx, dy);
      layer->hasCaret = 1;
    }
    return;
  }
  const CInterfaceFont* font = GetTextStyle(style, layer->drawState);
  BuildSelection(e, layer, font);
  BuildCaret(e, layer, font, GetFrameTextColour(style, layer->drawState));
}
