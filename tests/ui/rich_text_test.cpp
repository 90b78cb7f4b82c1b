// Marked-up text on real fonts: the tag table against plain text, colours,
// blinking, mnemonics, the line splitter, tab columns, paragraphs, measuring
// against the laid-out result, the wrapper for lists and label texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "tests/ui/ui_element_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/control_services.h"
#include "ui/interface_font.h"
#include "ui/rich_text.h"
#include "ui/text_element.h"

namespace rich_text_test {

using uitest::TextBox;

class RichText : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterface(640, 480);
    SetInterfaceScale(1, 1);
    static bool loaded = false;
    if (!loaded || !GetFrameStyle(2)) {
      ASSERT_TRUE(uitest::LoadScheme(uitest::BasicScheme()));
    }
    loaded = true;
    InstallInterfaceDrawing();
    box = UiRef<TextBox>::Adopt(new TextBox);
    ASSERT_TRUE(box->SetRect(RECT{100, 100, 400, 300}, GetFrameStyle(2)));
    font0 = GetInterfaceFont(0);
    font1 = GetInterfaceFont(1);
    space = font0->Advance(32);
  }
  void TearDown() override { SetElementLayerDrawing(ElementLayerDrawing{}); }

  // The glyph and picture sprites of the text (spaces, which are never drawn, left out).
  std::vector<CInterfaceSprite> Lay(const char16_t* t, int32_t f) {
    CElementLayer* l = box->Build(t, f);
    std::vector<CInterfaceSprite> r;
    if (l)
      for (const auto& x : l->textSprites)
        if (x.flags & SPRITE_BLEND) r.push_back(x);
    return r;
  }
  static std::vector<RECT> Rects(const std::vector<CInterfaceSprite>& s) {
    std::vector<RECT> r;
    for (const auto& x : s) r.push_back(x.rect);
    return r;
  }

  UiRef<TextBox> box;
  CInterfaceFont* font0 = nullptr;
  CInterfaceFont* font1 = nullptr;
  int32_t space = 0;
};

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
      return false;
  return true;
}

TEST_F(RichText, TagsShowWhatThePlainTextShows) {
  const int32_t left = TEXT_LEFT | TEXT_TOP;
  const struct {
    const char16_t* markup;
    const char16_t* plain;
    int32_t flags;
  } cases[] = {
      {u"a<<>b", u"a<b", 0},
      {u"a<<b>c", u"ac", 0},
      {u"a<b", u"a", 0},
      {u"<0xFF00FF0>x", u"x", 0},
      {u"<a65>", u"A", 0},
      {u"<a0>x<a70000>", u"x", 0},
      {u"<c1>x<u>", u"x", 0},
      {u"x<br>y", u"xy", 0},  // no paragraph: no effect
      {u"<A38>", u"&", TEXT_NO_MNEMONIC},
      {u"&File", u"&File", TEXT_NO_MNEMONIC},
  };
  for (const auto& c : cases) {
    const auto a = Rects(Lay(c.markup, left | TEXT_MARKUP | c.flags));
    const auto b = Rects(Lay(c.plain, left | TEXT_NO_MNEMONIC));
    EXPECT_TRUE(SameRects(a, b)) << std::string(c.markup, c.markup + std::char_traits<char16_t>::length(c.markup));
  }
  // Without the markup flag a tag is shown as its characters.
  EXPECT_EQ(Rects(Lay(u"<br>", left)).size(), 4u);
  // "&" underlines the next character at the same pen position.
  const auto m = Lay(u"&File", left | TEXT_MARKUP);
  const auto plain = Lay(u"File", left);
  ASSERT_EQ(m.size(), plain.size() + 1);
  EXPECT_EQ(m[0].rect.left, m[1].rect.left);
  EXPECT_EQ(m[0].rect.left, plain[0].rect.left);
}

TEST_F(RichText, ColoursFontsAndBlinking) {
  const int32_t f = TEXT_LEFT | TEXT_TOP | TEXT_MARKUP;
  const struct {
    const char16_t* text;
    uint32_t colour;
  } cases[] = {
      {u"<0xFF00FF00>x", 0xFF00FF00},  {u"<0xFF00FF0>x", 0xFFFFFFFF},  {u"<0XFF00FF00>x", 0xFFFFFFFF},
      {u"<0xFF000000><r255>x", 0xFF0000FF}, {u"<0xFF000000><b255>x", 0xFFFF0000},
      {u"<0xFF000000><r256>x", 0xFF000000}, {u"<0xFF000000><g0x10>x", 0xFF001000},
      {u"<f1>x", 0xFFFFFF00},           {u"<F1>x", 0xFFFFFF00},        {u"<f1><f->x", 0xFFFFFFFF},
      {u"<0xFF123456><*>x", 0xFFFFFFFF}, {u"<f1><0xFF123456><*>x", 0xFFFFFF00},
  };
  for (const auto& c : cases) {
    const auto s = Lay(c.text, f);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().colour, c.colour) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  // <f1> switches to the larger font: a taller cell.
  EXPECT_GT(Lay(u"<f1>x", f).back().rect.bottom - Lay(u"<f1>x", f).back().rect.top, font0->CellHeight());
  // <l10>: visible 10 of every 20 units from phase 5; <l> stops it.
  auto blink = Lay(u"<l10>x<l>y", f);
  ASSERT_EQ(blink.size(), 2u);
  EXPECT_EQ(blink[0].blinkPeriod, 20);
  EXPECT_EQ(blink[0].blinkOn, 5);
  EXPECT_EQ(blink[0].blinkOff, 15);
  EXPECT_EQ(blink[1].blinkPeriod, 0);
  for (uint32_t t : {0u, 4u, 15u, 19u}) EXPECT_FALSE(blink[0].IsShownAt(t)) << t;
  blink[0].texture = reinterpret_cast<D3DTexture*>(&blink);  // any texture: only the timing is asked
  for (uint32_t t : {5u, 14u, 25u}) EXPECT_TRUE(blink[0].IsShownAt(t)) << t;
}

TEST_F(RichText, SplitterBreaksAtSpacesLineFeedsAndParagraphs) {
  const int32_t a = font0->Advance('a');
  auto split = [&](const char16_t* t, int32_t flags, int32_t width) {
    std::vector<TextLine> lines;
    int32_t h = 0;
    SplitRichTextLines(t, int32_t(std::char_traits<char16_t>::length(t)), flags, font0, width, &lines, &h);
    std::vector<std::pair<int32_t, int32_t>> r;
    for (const auto& l : lines) r.emplace_back(l.start, l.count);
    return r;
  };
  using V = std::vector<std::pair<int32_t, int32_t>>;
  const int32_t fits7 = space + 7 * a;  // "aaa aaa" and the half spaces
  EXPECT_EQ(split(u"aaa aaa aaa", TEXT_WORDWRAP, fits7), (V{{0, 8}, {8, 4}}));
  EXPECT_EQ(split(u"aaaaaaaa aa", TEXT_WORDWRAP, 4 * a), (V{{0, 9}, {9, 3}}));
  EXPECT_EQ(split(u"aaaaaaaaaa", TEXT_WORDWRAP, 4 * a), (V{{0, 11}}));
  EXPECT_EQ(split(u"aaa aaa aaa", 0, fits7), (V{{0, 12}}));
  EXPECT_EQ(split(u"a\nb", 0, 1000), (V{{0, 2}, {2, 2}}));
  EXPECT_EQ(split(u"a\nb", TEXT_NO_LINEFEEDS, 1000), (V{{0, 4}}));
  EXPECT_EQ(split(u"", 0, 1000), (V{{0, 1}}));
  EXPECT_EQ(split(u"x\n<pa,f=10,r=0,i=0>a\nb<p/>y", TEXT_MARKUP, 1000), (V{{0, 2}, {2, 24}, {26, 2}}));
  // Without a closing tag the opening is ordinary text.
  EXPECT_EQ(split(u"<pa,f=10,r=0,i=0>a\nb", TEXT_MARKUP, 1000), (V{{0, 19}, {19, 2}}));
}

TEST_F(RichText, TabColumns) {
  const int32_t f = TEXT_LEFT | TEXT_TOP | TEXT_MARKUP;
  const RECT client = box->GetClientRect();
  const int32_t width = client.right - client.left;
  const int32_t lineStart = client.left + space / 2;
  auto s = Lay(u"<t1=0l><t2=50%l>a<t+>b<t+>c<t->d", f);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].rect.left, lineStart);
  EXPECT_EQ(s[1].rect.left, lineStart + width / 2);
  EXPECT_EQ(s[2].rect.left, s[1].rect.right) << "a further <t+> does nothing";
  EXPECT_EQ(s[3].rect.left, lineStart) << "<t-> goes back to stop 1";
  auto r = Lay(u"<t1=0l><t2=50%r>a<t+>bb", f);
  ASSERT_EQ(r.size(), 3u);
  // The column ends with the space that pads the text's last line.
  EXPECT_EQ(r.back().rect.right + space, lineStart + width);
  // A character crossing the next stop is dropped with the rest of its column.
  auto cut = Lay(u"<t1=0l><t2=20l>WWWWWW<t+>b", f);
  ASSERT_GE(cut.size(), 2u);
  EXPECT_LE(cut[cut.size() - 2].rect.right, lineStart + 20);
  EXPECT_EQ(cut.back().rect.left, lineStart + 20);
  // A stop beyond the next free number is void.
  EXPECT_EQ(Lay(u"<t1=0l><t3=10>a", f)[0].rect.left, lineStart);
}

TEST_F(RichText, ParagraphsWrapAlignAndStack) {
  const int32_t f = TEXT_LEFT | TEXT_TOP | TEXT_MARKUP;
  const RECT client = box->GetClientRect();
  const int32_t lineStart = client.left + space / 2;
  // Justified: full lines end at the right limit, the last line keeps its spaces.
  auto j = Lay(u"<pa,f=0,r=0,i=0>aaaa bb ccccc dd eeee ffff gg hhhhh iii jj kkkk llll mmm nn oo pp qqq rrrr sss tttt uu vvv ww "
      u"xx yyyy zz aaa bbbb cc<p/>", f);
  std::map<int32_t, std::pair<int32_t, int32_t>> lines;  // top -> (first left, last right)
  for (const auto& s : j) {
    auto it = lines.find(s.rect.top);
    if (it == lines.end()) lines[s.rect.top] = {s.rect.left, s.rect.right};
    else it->second.second = std::max(it->second.second, int32_t(s.rect.right));
  }
  ASSERT_GE(lines.size(), 3u);
  for (auto it = lines.begin(); std::next(it) != lines.end(); ++it) {
    EXPECT_EQ(it->second.first, lineStart);
    EXPECT_NEAR(it->second.second, client.right, 1);
  }
  EXPECT_LT(lines.rbegin()->second.second, client.right - space);
  // <pe,...>: first line 20 in, the others 40 in, right limit 20 from the edge,
  // one line height between lines.
  auto e = Lay(u"<pe,f=20,r=40,i=100>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll<p/>", f);
  std::map<int32_t, std::pair<int32_t, int32_t>> el;
  for (const auto& s : e) {
    auto it = el.find(s.rect.top);
    if (it == el.end()) el[s.rect.top] = {s.rect.left, s.rect.right};
    else it->second.second = std::max(it->second.second, int32_t(s.rect.right));
  }
  ASSERT_GE(el.size(), 2u);
  auto first = el.begin(), second = std::next(first);
  EXPECT_EQ(first->second.first, lineStart + 20);
  EXPECT_EQ(second->second.first, lineStart + 40);
  for (const auto& [top, span] : el) EXPECT_LE(span.second, client.right - 20);
  EXPECT_EQ(second->first - first->first, 2 * font0->LineHeight());
  // Lines ended by <br> are not stretched.
  auto br = Lay(u"<pa,f=0,r=0,i=0>aa bb<br>cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt<p/>", f);
  int32_t firstRight = 0, firstTop = br[0].rect.top;
  for (const auto& s : br)
    if (s.rect.top == firstTop) firstRight = std::max(firstRight, int32_t(s.rect.right));
  EXPECT_LT(firstRight, client.right - 100);
  EXPECT_EQ(box->GetTextView(), 1) << "a paragraph makes the element a text view";
}

TEST_F(RichText, MeasuredWidthEqualsTheLaidOutWidth) {
  const char16_t* pieces[] = {u"ab",  u" ",   u"<0xFF00FF00>", u"<f1>", u"<f->", u"<<>", u"<a65>",
                              u"&x", u"\t", u"W",             u"<r12>", u"<l4>", u"<t+>", u"\f"};
  uint32_t seed = 12345;
  const RECT client = box->GetClientRect();
  for (int n = 0; n < 60; ++n) {
    std::u16string t;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      t += pieces[(seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    t += u"<f->z";
    auto s = Lay(t.c_str(), TEXT_RIGHT | TEXT_TOP | TEXT_MARKUP);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().rect.right, client.right - space / 2) << std::string(t.begin(), t.end());
  }
}

TEST_F(RichText, MeasureAndWrapHelpers) {
  int32_t h = 0;
  // Without the markup flag "<br>" measures as four glyphs.
  const int32_t w = MeasureRichText(CWString(u"a<br>b"), 0, font0, 0, &h, nullptr);
  int32_t expect = 2 * (space / 2);
  for (char16_t c : std::u16string(u"a<br>b")) expect += font0->Advance(c);
  EXPECT_EQ(w, expect);
  EXPECT_EQ(h, font0->LineHeight());
  std::vector<CWString> lines;
  const CWString text(u"Name: one two three four five six seven eight nine ten eleven twelve");
  WrapRichTextToLines(text, 150, font0, 1, &lines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::u16string(lines[0].c_str()).rfind(u"Name: ", 0), 0u);
  const int32_t indent = MeasureRichText(CWString(u"Name: "), 0, font0, 0, &h, nullptr) - space;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::u16string l(lines[i].c_str());
    EXPECT_EQ(l.find_first_not_of(u' '), size_t(indent / space)) << i;
  }
  // Colours carry over to the next line.
  WrapRichTextToLines(CWString(u"<0xFF00FF00>aaaa bbbb cccc dddd eeee ffff"), 60, font0, 0, &lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::u16string(lines[1].c_str()).rfind(u"<0xFF00FF00>", 0), 0u);
  // "\n" (backslash, n) forces a break.
  WrapRichTextToLines(CWString(u"aaaa\\nbbbb cccc dddd eeee ffff gggg hhhh"), 1000, font0, 0, &lines);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(RichText, LabelTextPreparation) {
  int32_t wrap = 0;
  EXPECT_EQ(std::u16string(PrepareLabelText(CWString(u"<d=200><pa,f=0,r=0,i=0>a<p/>b"), &wrap).c_str()),
            u"<d=200><pa,f=0,r=0,i=0>ab<p/>");
  EXPECT_EQ(wrap, 200);
  EXPECT_EQ(std::u16string(PrepareLabelText(CWString(u"plain<p/>"), &wrap).c_str()), u"plain<p/>");
  EXPECT_EQ(wrap, 0);
}

}  // namespace rich_text_test

namespace rich_text_test {

// Texts from data (scheme sections, translations) may hold any markup:
// random pieces with broken tags, paragraphs, tabs and every flag combination
// lay out without faults (run under the sanitizers).
TEST_F(RichText, ArbitraryMarkupLaysOutSafely) {
  const char16_t* pieces[] = {u"word ",  u"<",      u">",        u"<pa,f=5,r=3,i=50>", u"<pe,f=-900,r=900,i=-5>",
                              u"<p/>",   u"<br>",   u"<el>",     u"<sh>",              u"<t1=0l>",
                              u"<t2=150%r>", u"<t9=3>", u"<t+>", u"<t->",              u"<t1>",
                              u"<f99>",  u"<f-7>",  u"<a1>",     u"<a65535>",          u"<ac3,'x'>",
                              u"<aw2,'unclosed>", u"<l65535,0,99999>", u"<l1,1>", u"<ico16 b 0 x,'nothing.tga'>",
                              u"&",      u"&&",     u"\t",       u"\f",                u"\n",
                              u"\xFEFF", u"\x0001", u"<0xFFFFFFFF>", u"  ",            u"WWWWWWWWWWWWWWWWWWWW"};
  uint32_t seed = 7;
  for (int n = 0; n < 300; ++n) {
    std::u16string t;
    for (int k = 0; k < 12; ++k) {
      seed = seed * 1103515245u + 12345u;
      t += pieces[(seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    seed = seed * 1103515245u + 12345u;
    const int32_t flags = int32_t((seed >> 16) & 0x1FF);
    CElementLayer* l = box->Build(t.c_str(), flags);
    ASSERT_NE(l, nullptr);
    for (const auto& line : l->viewLines)
      for (int32_t i : line) ASSERT_LT(size_t(i), l->textSprites.size());
    box->Draw();
    int32_t h = 0;
    MeasureRichText(CWString(t.c_str()), flags, font0, 120, &h, nullptr);
    std::vector<CWString> lines;
    WrapRichTextToLines(CWString(t.c_str()), 80, font0, 1, &lines);
  }
}

}  // namespace rich_text_test

namespace rich_text_test {

TEST_F(RichText, TextViewStartPositionsAndVisibleLines) {
  std::u16string text = u"<pa,f=0,r=0,i=0>";
  for (int i = 0; i < 40; ++i) text += u"word wordy words ";
  text += u"<p/>";
  CElementLayer* l = box->Build(text.c_str(), TEXT_LEFT | TEXT_TOP | TEXT_MARKUP);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(box->GetTextView(), 1);
  const RECT view = box->GetClientRect();
  int32_t top = INT32_MAX, bottom = INT32_MIN, firstLine = -1, lastLine = -1;
  for (size_t li = 0; li < l->viewLines.size(); ++li)
    for (int32_t i : l->viewLines[li]) {
      if (firstLine < 0) firstLine = int32_t(li);
      lastLine = int32_t(li);
      top = std::min(top, int32_t(l->textSprites[size_t(i)].rect.top));
      bottom = std::max(bottom, int32_t(l->textSprites[size_t(i)].rect.bottom));
    }
  ASSERT_GE(firstLine, 0);
  ASSERT_GT(bottom - top, view.bottom - view.top) << "the text must be taller than the view: " << l->viewLines.size();
  struct Case {
    const char* name;
    void (CInterfaceElement::*scroll)(const CElementLayer*);
    int32_t offset;
  } cases[] = {
      {"top to view top", &CInterfaceElement::ScrollTextTopToViewTop, view.top - top},
      {"end to view top", &CInterfaceElement::ScrollTextEndToViewTop, view.top - bottom},
      {"end to view bottom", &CInterfaceElement::ScrollTextEndToViewBottom, view.bottom - bottom},
      {"top to view bottom", &CInterfaceElement::ScrollTextTopToViewBottom, view.bottom - top},
  };
  for (const Case& c : cases) {
    (box.get()->*c.scroll)(l);
    EXPECT_EQ(box->ScrollOffsetField(), c.offset) << c.name;
    EXPECT_EQ(box->TextChangedField(), 1) << c.name;
  }
  // The end at the view top: nothing shows.
  box->ScrollTextEndToViewTop(l);
  box->UpdateTextView(l);
  EXPECT_EQ(box->FirstLineField(), -1);
  EXPECT_EQ(box->TextChangedField(), 0);
  // The top at the view top: the first line shows, a later one reaches the bottom and is cut there.
  box->ScrollTextTopToViewTop(l);
  box->UpdateTextView(l);
  EXPECT_EQ(box->FirstLineField(), firstLine);
  ASSERT_GT(box->LastLineField(), firstLine);
  ASSERT_LT(box->LastLineField(), lastLine);
  for (int32_t i : l->viewLines[size_t(box->LastLineField())])
    EXPECT_LE(l->textSprites[size_t(i)].bandBottom + box->ScrollOffsetField(), view.bottom);
  // The end at the view bottom: the last line shows in full.
  box->ScrollTextEndToViewBottom(l);
  box->UpdateTextView(l);
  EXPECT_GT(box->FirstLineField(), firstLine);
  EXPECT_EQ(box->LastLineField(), lastLine);
  // A requested scroll starts at its kind's position when the layer is drawn.
  box->ScrollKindField() = 3;
  box->ScrollStateField() = 1;
  DrawElementLayer(box.get(), l, 1);
  EXPECT_EQ(box->ScrollOffsetField(), view.bottom - top);
  EXPECT_EQ(box->ScrollStateField(), 2);
  // Layers without view lines show no lines.
  auto empty = UiRef<CElementLayer>::Adopt(new CElementLayer);
  box->UpdateTextView(empty.get());
  EXPECT_EQ(box->FirstLineField(), -1);
  EXPECT_EQ(box->LastLineField(), -1);
}

}  // namespace rich_text_test

namespace rich_text_test {

// Reveal sounds through counting services: "ok.wav" loads, anything else not.
struct SoundLog {
  int loads = 0, plays = 0, releases = 0;
} g_sounds;

TEST_F(RichText, RevealSoundsPlayOncePerGlyphWhenItShowsAndAreReleasedWithTheText) {
  const InterfaceControlServices saved = GetInterfaceControlServices();
  InterfaceControlServices s = saved;
  s.loadSoundSample = [](const char* name) -> void* {
    ++g_sounds.loads;
    return std::string(name) == "ok.wav" ? &g_sounds : nullptr;
  };
  s.playSoundSample = [](void*) { ++g_sounds.plays; };
  s.releaseSoundSample = [](void*) { ++g_sounds.releases; };
  SetInterfaceControlServices(s);
  g_sounds = {};
  const int32_t f = TEXT_LEFT | TEXT_TOP | TEXT_MARKUP;
  {
    // Three glyphs revealed 4 units apart with the sound, then one without
    // a sound tag (the sound stays), then a failed load (no sound).
    auto glyphs = Lay(u"<ac4,'ok.wav'>ab c<ac4,'gone.wav'>d", f);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(g_sounds.loads, 2);
    for (auto& g : glyphs) g.texture = reinterpret_cast<D3DTexture*>(&glyphs);  // timing only
    ASSERT_TRUE(glyphs[0].sound && glyphs[2].sound);
    EXPECT_FALSE(glyphs[3].sound);
    const uint32_t first = glyphs[0].startTime;
    EXPECT_FALSE(glyphs[0].IsShownAt(first - 1));
    EXPECT_EQ(g_sounds.plays, 0);
    for (int pass = 0; pass < 2; ++pass)
      for (auto& g : glyphs) g.IsShownAt(first + 4);
    EXPECT_EQ(g_sounds.plays, 2);  // a and b, once each
    for (auto& g : glyphs) g.IsShownAt(first + 100);
    EXPECT_EQ(g_sounds.plays, 3);  // then c; d has none
    // A copy for a new layer starts without the sound.
    EXPECT_FALSE(CInterfaceSprite::CopyOf(glyphs[0], nullptr).sound);
  }
  box->Build(u"x", f);  // the layer with the sounds is replaced
  EXPECT_EQ(g_sounds.releases, 1);
  SetInterfaceControlServices(saved);
}

}  // namespace rich_text_test
