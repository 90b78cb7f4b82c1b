// Line and paragraph layout of marked-up text into glyph sprites, and the
// element text builder.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace rich_text_layout_cpp {

// A column of tabbed text. The position counts in pixels from the line's start. The column vector
// holds sprite indices of the current line, filled for columns not aligned 'l' and emptied when
// the line ends.
struct TabStop {
  int32_t position;
  char16_t align;
  std::vector<int32_t> column;
};

// Flows a paragraph's glyphs into lines, words and glyph indices. The sprites stay in
// layer->textSprites, so what is kept here are indices, which survive that vector's growth. All
// glyphs are first placed on one baseline; Finish then aligns the lines sideways and moves them
// down under each other. Begin must come before glyphs are added.
class CParagraphLayout {
 public:
  CParagraphLayout(CInterfaceElement* e, CElementLayer* l) : element(e), layer(l) {}
  // A paragraph still open when the object goes out of scope is aligned and stacked here, so the
  // layer must outlive it.
  ~CParagraphLayout() {
    if (active) Finish(nullptr);
  }

  CInterfaceElement* element;
  CElementLayer* layer;
  int32_t left = 0, right = 0, firstStart = 0, pen = 0;
  int32_t baseline = 0, d = 0, spacing = 0;
  bool active = false;
  char align = 'l';
  std::vector<std::vector<std::vector<int32_t>>> lines;
  std::unordered_set<int32_t> hardBreaks;
  bool prevSeparator = true;
  int32_t y = 0;

  bool TextView() { return element && element->GetTextView(); }
  CInterfaceSprite& Sprite(int32_t i) { return layer->textSprites[size_t(i)]; }
  // The layer's view lines follow this paragraph's lines; whoever adds a line here must call this
  // too.
  void NewViewLine() {
    if (TextView()) layer->viewLines.emplace_back();
  }

  void Begin(char a, int32_t lineStart, int32_t clipRight, int32_t f, int32_t r, int32_t spacingPx, int32_t base,
             int32_t dd) {
    spacing = spacingPx;
    if (a == 'e') {
      left = lineStart + r;
      firstStart = lineStart + f;
      right = clipRight - f;
      align = 'a';
    } else {
      left = lineStart + r;
      right = clipRight - r;
      firstStart = left + f;
      align = a;
    }
    pen = firstStart;
    baseline = base + dd;
    y = base;
    d = dd;
    lines.assign(1, {});
    hardBreaks.clear();
    prevSeparator = true;
    active = true;
  }

  // Separators are not stored; they just make the next glyph start a new word. Their width
  // survives as the distance between the words' sprites.
  void AddGlyph(bool separator, int32_t index) {
    if (separator) {
      prevSeparator = true;
      return;
    }
    auto& line = lines.back();
    if (prevSeparator || line.empty()) line.emplace_back();
    line.back().push_back(index);
    prevSeparator = false;
  }

  // Uses the same test as the check that leads to Wrap: a glyph that would pass the right edge is
  // created at the left one, before Wrap opens its line.
  int32_t NextGlyphX(int32_t width) const { return pen + width > right ? left : pen; }

  // Called after the overflowing glyph was added to the old line and pen moved past the right
  // edge. The whole last word goes to the new line; if it is the line's sole word, just the last
  // glyph goes, which splits the word. After a separator nothing moves.
  int32_t Wrap(int32_t width) {
    pen = left + width;
    if (lines.back().empty()) return pen;
    lines.emplace_back();
    NewViewLine();
    if (prevSeparator) return pen;
    auto& prev = lines[lines.size() - 2];
    if (prev.size() > 1) {
      // Repacks the word from the left edge by sprite widths: with left 0 and widths 8, 8 and 10
      // the glyphs land at 0, 8 and 16 and pen ends at 26.
      std::vector<int32_t> word = std::move(prev.back());
      prev.pop_back();
      int32_t x = left;
      for (int32_t i : word) {
        CInterfaceSprite& s = Sprite(i);
        s.MoveBy(x - s.rect.left, 0);
        x += s.rect.right - s.rect.left;
      }
      pen = x;
      MoveViewIndices(word);
      lines.back().push_back(std::move(word));
    } else if (!prev.empty() && !prev.back().empty()) {
      const int32_t i = prev.back().back();
      prev.back().pop_back();
      if (prev.back().empty()) prev.pop_back();
      MoveViewIndices({i});
      lines.back().push_back({i});
    }
    return pen;
  }

  // Keeps the view lines in step with Wrap by taking the moved indices from the last but one view
  // line to the last.
  void MoveViewIndices(const std::vector<int32_t>& word) {
    if (!TextView() || layer->viewLines.size() < 2) return;
    auto& from = layer->viewLines[layer->viewLines.size() - 2];
    auto& to = layer->viewLines.back();
    for (int32_t i : word) {
      auto it = std::find(from.begin(), from.end(), i);
      if (it != from.end()) from.erase(it);
      to.push_back(i);
    }
  }

  int32_t BreakLine() {
    pen = left;
    // Remembers the index of the line being ended, so that justifying leaves it unstretched.
    hardBreaks.insert(int32_t(lines.size()) - 1);
    lines.emplace_back();
    NewViewLine();
    prevSeparator = true;
    return pen;
  }

  void AlignLines() {
    std::vector<std::vector<std::vector<int32_t>>> kept;
    std::unordered_set<int32_t> breaks;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      if (hardBreaks.count(int32_t(i))) breaks.insert(int32_t(kept.size()));
      kept.push_back(std::move(lines[i]));
    }
    lines = std::move(kept);
    hardBreaks = std::move(breaks);
    for (size_t li = 0; li < lines.size(); ++li) {
      auto& words = lines[li];
      const int32_t firstLeft = Sprite(words.front().front()).rect.left;
      const int32_t lastRight = Sprite(words.back().back()).rect.right;
      // The first line's own indent counts for left and justified text; centring and right
      // alignment ignore it.
      const int32_t start = li == 0 ? firstStart : left;
      int32_t dx = 0;
      if (align == 'l') dx = start - firstLeft;
      else if (align == 'r') dx = right - lastRight;
      else if (align == 'c') dx = (right + left - lastRight - firstLeft) / 2;
      if (align != 'a') {
        for (auto& w : words)
          for (int32_t i : w) Sprite(i).MoveBy(dx, 0);
        continue;
      }
      // Lines before a hard break, the paragraph's last line and one-word lines keep their natural
      // spacing.
      const bool stretch = !hardBreaks.count(int32_t(li)) && li + 1 < lines.size() && words.size() > 1;
      std::vector<int32_t> widths;
      int32_t sum = 0;
      for (auto& w : words) {
        widths.push_back(Sprite(w.back()).rect.right - Sprite(w.front()).rect.left);
        sum += widths.back();
      }
      // The free room is shared among the gaps. Words 20, 30 and 20 wide between 0 and 100 leave
      // 30, so g is 15 and the words start at 0, 35 and 80, ending exactly at 100.
      float g = stretch ? float(right - start - sum) / float(words.size() - 1) : 0.0f;
      if (g < 0) g = 0;
      if (!stretch || g < 1.0f) {
        const int32_t shift = start - firstLeft;
        auto& w = words.front();
        for (int32_t i : w) Sprite(i).MoveBy(shift, 0);
        if (!stretch) {
          for (size_t k = 1; k < words.size(); ++k)
            for (int32_t i : words[k]) Sprite(i).MoveBy(shift, 0);
        }
        continue;
      }
      int32_t before = 0;
      for (size_t k = 0; k < words.size(); ++k) {
        // Computed from the line's start for each word, so that rounding down does not add up
        // along the line.
        const int32_t target = int32_t(float(start + before) + float(k) * g);
        const int32_t dxw = target - Sprite(words[k].front()).rect.left;
        for (int32_t i : words[k]) Sprite(i).MoveBy(dxw, 0);
        before += widths[k];
      }
    }
  }

  // Moves the lines, all laid on one baseline, under each other. With tops at 10, bottoms at 26
  // and spacing 4, the second line moves by 20 and the third by 40. prevBottom is the unmoved
  // bottom, which is why shift accumulates.
  void StackLines() {
    int32_t shift = 0, prevBottom = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
      int32_t top = INT32_MAX, bottom = INT32_MIN;
      for (auto& w : lines[li])
        for (int32_t i : w) {
          top = std::min(top, int32_t(Sprite(i).rect.top));
          bottom = std::max(bottom, int32_t(Sprite(i).rect.bottom));
        }
      if (li > 0) {
        shift += prevBottom + spacing - top;
        for (auto& w : lines[li])
          for (int32_t i : w) Sprite(i).MoveBy(0, shift);
      }
      prevBottom = bottom;
    }
    // y follows the last line's shift; a single line adds the spacing instead.
    y += lines.size() <= 1 ? spacing : shift;
  }

  // Ends the paragraph; *lineY gets the y below it.
  void Finish(int32_t* lineY) {
    AlignLines();
    StackLines();
    if (lineY) *lineY = y;
    active = false;
  }
};

// What carries over from one line to the next. LayoutLine changes it in place, so a colour, font,
// blink, reveal or tab stop set in one line still holds in the following ones.
struct LineState {
  CInterfaceElement* element = nullptr;
  CElementLayer* layer = nullptr;
  int32_t flags = 0;
  RECT clip{0, 0, 0, 0};      // the client rectangle: tab stops, paragraphs
  RECT glyphClip{0, 0, 0, 0};  // where glyphs and pictures are cut
  CInterfaceFont* font = nullptr;
  CInterfaceFont* elementFont = nullptr;
  const CFrameStyle* style = nullptr;
  int32_t drawState = 0;
  uint32_t colour = 0xFFFFFFFF;
  int32_t blinkHalf = 0, blinkOn = 0, blinkDuration = 0;
  std::vector<TabStop> tabs;
  // Index into tabs; -1 means no column is active and glyphs are not cut to one.
  int32_t currentTab = -1;
  CParagraphLayout* paragraph = nullptr;
  uint32_t revealTime = 0;
  char revealMode = 0;
  uint32_t revealDelay = 0;
  std::shared_ptr<CRevealSound> revealSound;
  bool caretMode = false;
};

uint32_t ElementColour(const CFrameStyle* style, int32_t drawState) { return GetFrameTextColour(style, drawState); }

// Colour of "<*>" while the current font is another than the element's.
uint32_t FontColour(const CInterfaceFont* font) {
  // Looks for the variant of style 50 that uses this font and takes the first value of its entry
  // 0; white when there is none.
  const CFrameStyle* s = GetFrameStyle(50);
  if (!s) return 0xFFFFFFFF;
  for (const auto& [number, v] : s->variants)
    if (v.textStyle == font) {
      auto it = v.entries.find(0);
      return it != v.entries.end() && !it->second.empty() ? uint32_t(it->second[0]) : 0xFFFFFFFF;
    }
  return 0xFFFFFFFF;
}

// Lays out one line; y is the line top on entry and the next line's top on return.
void LayoutLine(LineState& st, const char16_t* s, int32_t n, int32_t x, int32_t* y, TextLineRange* range) {
  // Measuring moves the font on to the one current at the line's end. It works on a copy because
  // the layout below must start with the line's first font.
  CInterfaceFont* measureFont = st.font;
  int32_t H = 0, A = 0;
  MeasureRichTextLine(s, n, st.flags, &measureFont, &H, &A, nullptr);
  if (!st.font) {
    *y += H;
    return;
  }
  *y += A;
  // y now stands on the baseline, so fonts of different heights line up. With H 20 and A 16, a top
  // of 100 becomes 116 here and 120 at the end.
  const int32_t baseline = *y;
  const int32_t d = std::max(0, H - st.font->Descent());
  CElementLayer* layer = st.layer;
  const bool textView = st.element && st.element->GetTextView();
  CParagraphLayout* para = st.paragraph;
  // While a paragraph is active, its Wrap and BreakLine open the view lines.
  if (textView && !(para && para->active)) layer->viewLines.emplace_back();
  const int32_t lineStart = x + st.font->Advance(32) / 2;
  int32_t pen = lineStart;
  // Stops defined by earlier lines still apply, so the line begins in the first column.
  if (!st.tabs.empty()) {
    st.currentTab = 0;
    pen = lineStart + st.tabs[0].position;
  }
  // In caret mode tags are shown as typed, so every character keeps its own place for the caret.
  const bool markup = (st.flags & TEXT_MARKUP) && !st.caretMode;
  bool columnCut = false;
  bool underscoreNext = false;
  bool prevSpace = true;
  int32_t firstIndex = -1, lastIndex = -1, firstSprite = -1;
  bool firstUncut = false;
  const int32_t client = st.clip.right - st.clip.left;

  auto tabPos = [&](int32_t i) { return lineStart + st.tabs[size_t(i)].position; };
  auto nextStopX = [&](int32_t i) {
    return size_t(i) + 1 < st.tabs.size() ? lineStart + st.tabs[size_t(i) + 1].position : lineStart + client;
  };
  // Puts one character at the pen: cuts it to its column, advances the reveal clock, creates the
  // sprite and files its index with the caret range, the column and the paragraph. A charIndex of
  // -1 marks characters that do not come from the text.
  auto place = [&](uint32_t code, int32_t charIndex) {
    const int32_t adv = st.font->Advance(code);
    const bool separator = code == 32 || code == 10;
    const bool inPara = para && para->active;
    if (st.currentTab >= 0 && !inPara) {
      // The first glyph that does not fit ends the column. With the next stop at 50 and pen at 45,
      // an 8 wide glyph is dropped, and so are narrower ones after it, until a tab tag clears
      // columnCut.
      if (columnCut || pen < tabPos(st.currentTab) || pen + adv > nextStopX(st.currentTab)) {
        columnCut = true;
        return;
      }
    }
    // Reveal timing.
    const bool wordStart = !separator && prevSpace;
    // Mode 'c' adds the delay for each character, spaces included, and 'w' at the start of a word.
    // With delay 50, "ab cd" in mode 'w' shows "ab" after 50 and "cd" after 100.
    if (st.revealMode == 'c' || (st.revealMode == 'w' && wordStart)) st.revealTime += st.revealDelay;
    prevSpace = separator;
    // A separator in a paragraph gets no sprite; it moves the pen and may wrap the line.
    if (inPara && separator && !layer->textSprites.empty()) {
      para->AddGlyph(true, -1);
      para->pen += adv;
      if (para->pen > para->right) para->Wrap(adv);
      pen = para->pen;
      return;
    }
    int32_t gx = pen, gy = baseline;
    if (inPara) {
      // In this mode the line breaks right before the glyph that would reach the edge, even inside
      // a word, and the break counts as hard.
      if (GetSchemeWrapMode() && para->pen + adv >= para->right) para->BreakLine();
      gx = para->NextGlyphX(adv);
      gy = para->baseline;
    }
    CInterfaceSprite sprite;
    if (!st.font->CreateGlyphSprite(code, gx, gy - st.font->Ascent(), &st.glyphClip, st.colour, st.blinkHalf, st.blinkOn,
                                    st.blinkDuration, textView, &sprite)) {
      // Outside a paragraph a character without a sprite still takes up its width, so what follows
      // keeps its place.
      if (!inPara) pen += adv;
      return;
    }
    if (!separator && st.revealMode) {
      sprite.startTime = st.revealTime;
      if (st.revealSound) sprite.AttachSound(st.revealSound);
    }
    const int32_t index = int32_t(layer->textSprites.size());
    layer->textSprites.push_back(sprite);
    if (textView && !(inPara && separator) && !layer->viewLines.empty()) layer->viewLines.back().push_back(index);
    // The underscore is a second sprite at the glyph's position. The flag stays set until a
    // character actually gets a sprite.
    if (underscoreNext) {
      CInterfaceSprite u;
      if (st.font->CreateGlyphSprite(u'_', gx, gy - st.font->Ascent(), &st.glyphClip, st.colour, st.blinkHalf,
                                     st.blinkOn, st.blinkDuration, textView, &u))
        layer->textSprites.push_back(u);
      underscoreNext = false;
    }
    if (charIndex >= 0) {
      if (firstIndex < 0 || charIndex < firstIndex) {
        firstIndex = charIndex;
        firstSprite = index;
      }
      lastIndex = std::max(lastIndex, charIndex);
    }
    // Left-aligned columns already stand where they belong, so their glyphs are not collected.
    if (st.currentTab >= 0 && !inPara && st.tabs[size_t(st.currentTab)].align != u'l')
      st.tabs[size_t(st.currentTab)].column.push_back(index);
    if (inPara) {
      para->AddGlyph(false, index);
      para->pen += adv;
      if (para->pen > para->right) para->Wrap(adv);
      pen = para->pen;
    } else {
      pen = gx + adv;
    }
    // Tells whether the first glyph kept its left edge. Placed at 10 with advance 8, pen is 18: a
    // sprite starting at 10 gives 8 and passes, one cut to start at 13 gives 5 and does not.
    if (firstSprite == index) firstUncut = pen - sprite.rect.left >= adv;
  };

  for (int32_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (markup && c == u'<') {
      RichTagInfo t;
      const int32_t next = ParseRichTag(s, n, i, &t);
      if (next < 0) break;
      const int32_t at = i;
      // The loop's own ++i then lands on the character after the tag.
      i = next - 1;
      switch (t.kind) {
        case RichTag::Less:
          place(u'<', at);
          break;
        case RichTag::Char:
          place(uint32_t(t.a), at);
          break;
        case RichTag::ResetColour:
          // The element's font goes back to the element's colour; another font goes back to its
          // own from style 50.
          st.colour = st.font == st.elementFont ? ElementColour(st.style, st.drawState) : FontColour(st.font);
          break;
        case RichTag::Colour:
          st.colour = uint32_t(t.a);
          break;
        case RichTag::Red:
          // Red is the lowest byte, then green and blue, so 0xFF000000 with red 0x80 becomes
          // 0xFF000080.
          st.colour = (st.colour & 0xFFFFFF00u) | uint32_t(t.a);
          break;
        case RichTag::Green:
          st.colour = (st.colour & 0xFFFF00FFu) | uint32_t(t.a) << 8;
          break;
        case RichTag::Blue:
          st.colour = (st.colour & 0xFF00FFFFu) | uint32_t(t.a) << 16;
          break;
        case RichTag::Font: {
          // An unknown number keeps the current font, but the colour is still replaced, by white
          // if style 50 has no entry.
          CInterfaceFont* f = GetInterfaceFont(int32_t(t.a));
          if (f) st.font = f;
          const CFrameStyle* s50 = GetFrameStyle(50);
          uint32_t colour = 0xFFFFFFFF;
          if (s50) {
            const int32_t* e = s50->FindEntry(int32_t(t.a), 0, nullptr);
            if (e) colour = uint32_t(*e);
          }
          st.colour = colour;
          break;
        }
        case RichTag::FontReset:
          st.font = st.elementFont;
          st.colour = ElementColour(st.style, st.drawState);
          break;
        case RichTag::Reveal:
          st.revealMode = t.letter;
          st.revealDelay = uint32_t(t.a);
          // Without a name the sound of an earlier reveal tag stays in use.
          if (!t.name.empty()) st.revealSound = CRevealSound::Load(t.name.c_str());
          break;
        case RichTag::Blink:
          st.blinkHalf = int32_t(t.a);
          st.blinkOn = int32_t(t.b);
          st.blinkDuration = int32_t(t.c);
          break;
        case RichTag::BlinkOff:
          st.blinkHalf = st.blinkOn = st.blinkDuration = 0;
          break;
        case RichTag::Picture: {
          D3DTexture* tex = D3DInterface::Exists() ? LoadInterfaceTexture(t.name.c_str(), 1, 1) : nullptr;
          // A picture without a texture takes no room.
          if (!tex) break;
          layer->pictures.push_back(tex);
          const int32_t texH = std::max<int32_t>(1, tex->height);
          const int32_t size = ScaleInterfaceY(t.size >= 0 ? t.size : texH);
          // Without a rectangle the source is a square with the texture's height as its side.
          RECT src = t.hasRect ? RECT{t.rect[0], t.rect[1], t.rect[2], t.rect[3]} : RECT{0, 0, texH, texH};
          const int32_t sh = std::max<int32_t>(1, src.bottom - src.top);
          // Keeps the source's proportions: a 64 by 32 rectangle drawn 16 high is 32 wide.
          const int32_t w = int32_t(double(src.right - src.left) / sh * size);
          const bool inPara = para && para->active;
          int32_t px = inPara ? para->NextGlyphX(w) : pen;
          const int32_t base = inPara ? para->baseline : baseline;
          int32_t top = base - size, height = size;
          // 'j' puts about two thirds above the baseline: of 30 pixels, 20 stand above and 10
          // below. 't' starts at the font's ascent and 'b' stands on the baseline; other letters
          // keep the width but get no height.
          if (t.letter == 'j') top = base - int32_t(size * 0.6666667 + 0.5);
          else if (t.letter == 't') top = base - st.font->Ascent();
          else if (t.letter != 'b') height = 0;
          CInterfaceSprite p(RECT{px, top, px + w, top + height});
          float coords[4];
          int32_t wrap = 0;
          SpriteTexCoords(tex, src, w, height, coords, &wrap);
          p.SetTexture(tex, coords, 0xFFFFFFFF, 0, 1, 1, wrap, 0, 0, 0);
          // A picture counts as one character and as one word of its own.
          if (st.revealMode == 'c' || st.revealMode == 'w') {
            st.revealTime += st.revealDelay;
            p.startTime = st.revealTime;
          }
          if (!textView) p.ClipBottom(st.glyphClip.bottom, 0);
          const int32_t index = int32_t(layer->textSprites.size());
          layer->textSprites.push_back(p);
          if (textView && !layer->viewLines.empty()) layer->viewLines.back().push_back(index);
          if (inPara) {
            para->AddGlyph(false, index);
            para->pen = px + w;
            pen = para->pen;
          } else {
            pen += w;
          }
          break;
        }
        case RichTag::TabGo:
          // Stops are numbered from 1 in the markup. Unknown numbers and tab tags inside a
          // paragraph are ignored.
          if (!(para && para->active) && t.a >= 1 && t.a <= int64_t(st.tabs.size())) {
            st.currentTab = int32_t(t.a) - 1;
            pen = tabPos(st.currentTab);
            columnCut = false;
          }
          break;
        case RichTag::TabNext:
          if (!(para && para->active) && st.currentTab >= 0 && size_t(st.currentTab) + 1 < st.tabs.size()) {
            ++st.currentTab;
            pen = tabPos(st.currentTab);
            columnCut = false;
          }
          break;
        case RichTag::TabPrev:
          if (!(para && para->active) && st.currentTab > 0) {
            --st.currentTab;
            pen = tabPos(st.currentTab);
            columnCut = false;
          }
          break;
        case RichTag::TabDefine: {
          if (para && para->active) break;
          const int64_t N = t.a;
          int64_t P = t.b;
          // A stop may be redefined or added right after the last one, so the list has no gaps.
          if (N < 1 || N > int64_t(st.tabs.size()) + 1 || P < 0) break;
          // A percentage is taken of the client width: 25 of 400 pixels gives 100.
          if (t.percent) P = int64_t(client) * (P % 100) / 100;
          if (P > client) break;
          if (N <= int64_t(st.tabs.size())) {
            // Redefining changes the position but keeps the stop's alignment.
            st.tabs[size_t(N - 1)].position = int32_t(P);
            if (P == 1) pen = lineStart + 1;
          } else {
            st.tabs.push_back(TabStop{int32_t(P), char16_t(t.letter ? t.letter : 'l'), {}});
            if (st.tabs.size() == 1) {
              st.currentTab = 0;
              pen = lineStart + int32_t(P);
            }
          }
          break;
        }
        case RichTag::ParagraphOpen:
          if (!para) break;
          if (para->active) para->Finish(nullptr);
          // When textView was false at the line's start no view line was opened for it, so the
          // paragraph's first one is added here.
          if (!textView) layer->viewLines.emplace_back();
          if (st.element) {
            st.element->TextViewField() = 1;
            st.element->ScrollOffsetField() = 0;
          }
          // The line spacing is a percentage of the element font's height, whatever font is
          // current: 50 with a height of 20 gives 10.
          para->Begin(t.letter, lineStart, st.clip.right, int32_t(t.a), int32_t(t.b),
                      st.elementFont ? st.elementFont->LineHeight() * int32_t(t.c) / 100 : 0, baseline, d);
          // Undoes the ascent added above, so the paragraph counts from the line's top.
          para->y = *y - A;
          st.currentTab = -1;
          break;
        case RichTag::ParagraphClose:
          if (para && para->active) {
            int32_t py = 0;
            // The y returned counts from the line where the paragraph opened, so it replaces what
            // the lines in between added to *y. The ascent goes back on because the end of this
            // function expects a baseline.
            para->Finish(&py);
            *y = py + A;
            pen = lineStart;
          }
          break;
        case RichTag::Break:
          if (para && para->active) {
            para->BreakLine();
            while (i + 1 < n && s[i + 1] == u' ') ++i;
            // AlignLines drops lines without glyphs, so the new line is given one.
            place(65279, -1);
          }
          break;
        case RichTag::EmptyLine:
          if (para && para->active) {
            para->BreakLine();
            // The glyph between the two breaks keeps the blank line from being dropped.
            place(127, -1);
            para->BreakLine();
          }
          break;
        case RichTag::ParagraphIndent:
          if (para && para->active) para->pen = para->firstStart + para->left;
          break;
        default:
          break;
      }
      continue;
    }
    if (!st.caretMode) {
      // '&' marks the next character for underlining and is not shown itself. A doubled "&&" shows
      // none either, as the second one takes this branch too.
      if (c == u'&' && !(st.flags & TEXT_NO_MNEMONIC)) {
        if (i + 1 >= n) break;
        underscoreNext = true;
        continue;
      }
      if (c == u'\t' || c == 12) {
        if (para && para->active) continue;
        // Form feeds go to the next multiple of 8 spaces from the line's x, as measured.
        const int32_t step = 8 * st.font->Advance(32);
        // A tab adds a fixed step, while a form feed snaps to a grid. With x 0 and step 40, a form
        // feed at 50 goes to 80, and one at 80 stays there.
        pen = c == u'\t' ? pen + step : (step > 0 ? x + step * ((pen - x - 1) / step + 1) : pen);
        continue;
      }
    }
    place(c, i);
  }
  // Column alignment.
  for (size_t k = 0; k < st.tabs.size(); ++k) {
    TabStop& tab = st.tabs[k];
    if (!tab.column.empty()) {
      const int32_t next = k + 1 < st.tabs.size() ? st.tabs[k + 1].position : client;
      const int32_t rightEdge = layer->textSprites[size_t(tab.column.back())].rect.right;
      // Moves the column against the next stop, or half as far for 'c'. With that stop at 100 and
      // glyphs from 40 to 60, dx is 40, or 20 when centred.
      int32_t dx = lineStart + next - rightEdge;
      if (tab.align == u'c') dx /= 2;
      for (int32_t i : tab.column) layer->textSprites[size_t(i)].MoveBy(dx, 0);
    }
    tab.column.clear();
  }
  if (range) {
    // Full-width fields: texts past 1,022 characters keep their caret.
    const int32_t base = range->first;
    range->endSprite = int32_t(layer->textSprites.size());
    range->empty = firstIndex < 0;
    // On entry first holds the line's offset in the whole text. A line starting at 20 whose
    // characters 0 to 9 were placed gives 20 to 29, last included.
    range->first = base + (firstIndex < 0 ? 0 : firstIndex);
    range->last = base + (firstIndex < 0 ? 0 : lastIndex);
    range->firstUncut = firstUncut;
  }
  st.font = st.font ? st.font : measureFont;
  *y += H - A;
}

}  // namespace rich_text_layout_cpp

using namespace rich_text_layout_cpp;

// Fills the layer with the element's text sprites, either by copying a layer that holds the same
// text or by splitting the text and laying out line after line.
void BuildElementText(CInterfaceElement* e, CElementLayer* layer, CElementLayer* sameText) {
  const CWString& text = e->GetText();
  const int32_t f = e->GetTextFlags(), p1 = e->GetTextParam1(), p2 = e->GetTextParam2();
  const int32_t state = e->GetDrawState();
  const RECT client = e->GetClientRect();
  const CFrameStyle* style = e->GetFrameStyle();
  layer->text = text;
  layer->textFlags = f;
  layer->textParam1 = p1;
  layer->textParam2 = p2;
  CInterfaceFont* font = const_cast<CInterfaceFont*>(GetTextStyle(style, state));
  const uint32_t colour = ElementColour(style, state);
  if (sameText) {
    auto pieceW = [&](int32_t s, int32_t i) {
      RECT r = style ? style->GetPiece(s, i) : RECT{0, 0, 0, 0};
      return std::pair<int32_t, int32_t>(r.right - r.left, r.bottom - r.top);
    };
    // The copied sprites move by the difference in border size between the two draw states: if
    // piece 3 is 6 wide here and 4 there, they shift right by 2.
    const int32_t dx = pieceW(state, 3).first - pieceW(sameText->drawState, 3).first;
    const int32_t dy = pieceW(state, 1).second - pieceW(sameText->drawState, 1).second;
    for (const CInterfaceSprite& s : sameText->textSprites) {
      CInterfaceSprite c = CInterfaceSprite::CopyOf(s, &colour);
      c.MoveBy(dx, dy);
      layer->textSprites.push_back(c);
    }
    // The sprites were copied in order, so the indices stored in these lists still fit.
    layer->viewLines = sameText->viewLines;
    layer->lineRanges = sameText->lineRanges;
    layer->textOriginY = sameText->textOriginY + dy;
    return;
  }
  // Shared by all calls to save allocations, so nothing called in the loop below may build another
  // element's text.
  static std::vector<TextLine> lines;
  lines.clear();
  int32_t h = 0;
  SplitRichTextLines(text.c_str(), text.GetLength(), f, font, client.right - client.left, &lines, &h);
  const int32_t sy = font ? font->ShadowY() : 0;
  int32_t y;
  // A nonzero second parameter scrolls the text and overrides the vertical flags.
  if (p2) y = client.top - p2;
  else if (f & TEXT_TOP) y = client.top + (sy < 0 ? -sy : 0);
  else if (f & TEXT_BOTTOM)
    y = client.bottom - (font ? font->LineHeight() : 0) * int32_t(lines.size()) - (sy > 0 ? sy : 0);
  else y = client.top + (client.bottom - std::abs(sy) - client.top - h) / 2;
  if (f & TEXT_CARET) layer->textOriginY = y;
  y += e->TextOffsetY();
  LineState st;
  st.element = e;
  st.layer = layer;
  st.flags = f;
  st.clip = st.glyphClip = client;
  // A label is laid out in the client rectangle but cut only at the
  // element's own edges: a text taller or wider than the space inside the
  // frame's borders (a small button's caption) runs over the borders instead
  // of losing the tops and ends of its letters. Text entry keeps the client
  // rectangle (its text scrolls under the borders).
  if (!st.caretMode) st.glyphClip = e->GetRect();
  st.font = st.elementFont = font;
  st.style = style;
  st.drawState = state;
  st.colour = colour;
  // Reveal times count from this moment and run on across the lines.
  st.revealTime = GetInterfaceClock();
  st.caretMode = (f & TEXT_CARET) != 0;
  {
    // One paragraph object serves all lines, because a paragraph may open in one line and close in
    // a later one.
    CParagraphLayout paragraph(e, layer);
    st.paragraph = &paragraph;
    std::u16string line;
    for (const TextLine& l : lines) {
      line.clear();
      // A line's range may reach past the text's end; such positions read as spaces.
      for (int32_t i = l.start; i < l.start + l.count; ++i) line += i < text.GetLength() ? text.c_str()[i] : u' ';
      int32_t x;
      if (p1) x = client.left - p1;
      else if (f & TEXT_LEFT) x = client.left;
      else {
        // Right alignment first; without TEXT_RIGHT the distance is halved. For a client from 0 to
        // 100 and width 40, x is 60, or 30 when centred.
        x = client.right - l.width;
        if (!(f & TEXT_RIGHT)) x = client.left + (x - client.left) / 2;
      }
      x += e->TextOffsetX();
      TextLineRange range;
      range.first = l.start;
      LayoutLine(st, line.data(), int32_t(line.size()), x, &y, st.caretMode ? &range : nullptr);
      if (st.caretMode) layer->lineRanges.push_back(range);
    }
    if (paragraph.active) paragraph.Finish(nullptr);
  }
  lines.clear();
  // Reached after a fresh layout; the copying path above returns without touching these fields.
  e->TextChangedField() = 1;
  e->FirstLineField() = e->LastLineField() = -1;
  e->ScrollOffsetField() = 0;
}
