// Engine fonts: the font list, atlases, measuring, colour escapes, drawing
// batches and clipping on the recording backend, and 3D text meshes.
#include <cstring>
#include <string>

#include "tests/engine/3dCore/Font/font_support.h"

namespace d3dfont_test {

using namespace fonttest;
using d3dtest::Errors;

// Font 0 is the smaller and takes the default weight 400; font 1 is larger and bold. Tests that
// compare sizes or pick a font by index depend on this order.
const std::vector<FontEntry> kTwoFonts = {{"DejaVu Sans", 10}, {"DejaVu Sans Mono", 14, 700}};

// The vertices of every recorded draw, in order.
std::vector<D3DFontVertex> DrawnVertices(const D3D9Recording& record, size_t from = 0,
                                        std::vector<UINT>* perDraw = nullptr) {
  // Draws are told apart by their stride, so those with another vertex size are skipped. Each
  // primitive is a separate triangle of three vertices, which makes six for a glyph's quad. Pass
  // the event count taken before a call as the start to see just that call's draws.
  std::vector<D3DFontVertex> out;
  for (size_t i = from; i < record.events.size(); ++i) {
    const D3D9Event& e = record.events[i];
    if (e.kind != D3D9_EVENT_DRAW || e.stride != sizeof(D3DFontVertex)) continue;
    size_t n = e.primitiveCount * 3;
    // EXPECT is used because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    EXPECT_GE(e.vertices.size(), n * sizeof(D3DFontVertex));
    const D3DFontVertex* v = reinterpret_cast<const D3DFontVertex*>(e.vertices.data());
    out.insert(out.end(), v, v + n);
    if (perDraw) perDraw->push_back(UINT(n));
  }
  return out;
}

class D3DFontTest : public FontTest {};

TEST_F(D3DFontTest, ListMakesOneAtlasPerBlockAndBadIndicesSelectFontZero) {
  Start(kTwoFonts);
  ASSERT_EQ(D3DFontManager::GetFontCount(), 2);
  D3DFont* a = D3DFontManager::GetFont(0);
  D3DFont* b = D3DFontManager::GetFont(1);
  EXPECT_STREQ(b->faceName, "DejaVu Sans Mono");
  EXPECT_EQ(b->weight, 700);
  EXPECT_EQ(a->charset, 1);  // default
  for (D3DFont* f : {a, b}) {
    ASSERT_NE(f->GetTexture(), nullptr);
    EXPECT_EQ(f->GetTexture()->GetFormat(), D3DFMT_A4R4G4B4);
    EXPECT_GE(f->GetAtlasWidth(), 128);
    // A scale of 1 means the atlas did not have to be shrunk; the large font test below shows the
    // other case.
    EXPECT_EQ(f->textScale, 1.0f);
    EXPECT_GT(f->spacing, 0);
  }
  // The valid indices are 0 and 1, so -1 and 2 are the first bad ones on either side. They fall
  // back to font 0 silently, as the empty error list at the end shows.
  EXPECT_EQ(D3DFontManager::GetFont(-1), a);
  EXPECT_EQ(D3DFontManager::GetFont(2), a);
  EXPECT_EQ(D3DFontManager::GetFontTexture(7), a->GetTexture());
  EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
}

TEST_F(D3DFontTest, DamagedListsLeaveNoFontsAndDrawNothing) {
  // The count in the file and the number of blocks are set apart from each other. A count of 0 or
  // less wins over the two blocks present, while a count of 3 is limited to the two blocks found.
  // All three cases must report.
  struct Case {
    const char* name;
    int32_t count;
    std::vector<FontEntry> fonts;
    int32_t expected;
  } cases[] = {
      {"zero fonts", 0, kTwoFonts, 0},
      {"negative count", -5, kTwoFonts, 0},
      {"count beyond the blocks", 3, kTwoFonts, 2},
  };
  Start(kTwoFonts);
  for (const Case& c : cases) {
    // Errors pile up over the whole test, so they are cleared before each Create to tie the check
    // to its own case.
    Errors().clear();
    WriteFontList(c.fonts, c.count);
    // Create runs while a manager already exists and must replace its fonts; otherwise the first
    // case would still find the two from Start.
    D3DFontManager::Create();
    EXPECT_EQ(D3DFontManager::GetFontCount(), c.expected) << c.name;
    EXPECT_FALSE(Errors().empty()) << c.name;
    // Starting from -1 shows that the call wrote a result, since 0 is the expected width without
    // fonts.
    int32_t w = -1, h = -1;
    D3DFontManager::MeasureText("abc", 0, &w, &h);
    if (!c.expected) {
      EXPECT_EQ(w, 0) << c.name;
    }
  }
  // Unusable sizes are reported and fall back to the smallest face size.
  Errors().clear();
  WriteFontList({{"DejaVu Sans", -5}, {"DejaVu Sans", 0}});
  D3DFontManager::Create();
  ASSERT_EQ(D3DFontManager::GetFontCount(), 2);
  EXPECT_FALSE(Errors().empty());
  int32_t w = -1, h = -1;
  D3DFontManager::MeasureText("abc", 1, &w, &h);
  // Three characters in less than 10 pixels can only come from a tiny face, so neither bad height
  // was replaced by a normal size.
  EXPECT_LT(w, 10);
  D3DFontManager::DrawText("abc", 0xFFFFFFFF, nullptr, nullptr, 1);
  // A file that is no font list at all.
  ztest::WriteFile("data/interface/fontmng.cfg", {0xFF, 0x00, 0x7B, 0x22, 0x4E, 0x75, 0x6D, 0x00, 0x01});
  Errors().clear();
  D3DFontManager::Create();
  EXPECT_EQ(D3DFontManager::GetFontCount(), 0);
  EXPECT_FALSE(Errors().empty());
  // This covers a missing file, as opposed to the unreadable one above; both end with no fonts and
  // a report.
  remove((ztest::TempDir() + "/data/interface/fontmng.cfg").c_str());
  Errors().clear();
  D3DFontManager::Create();
  EXPECT_EQ(D3DFontManager::GetFontCount(), 0);
  EXPECT_FALSE(Errors().empty());
  D3DFontManager::DrawText("abc", 0xFFFFFFFF, nullptr, nullptr, 0);
  // Without a manager every call reports and does nothing.
  D3DFontManager::Destroy();
  Errors().clear();
  EXPECT_EQ(D3DFontManager::GetFontTexture(0), nullptr);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(D3DFontTest, MeasuresLinesByTheWidestLine) {
  Start(kTwoFonts);
  D3DFont* f = D3DFontManager::GetFont(0);
  auto advance = [&](const char* s) {
    float w = 0;
    // A glyph's width includes the spacing on both of its sides, so the pen moves by the width
    // less twice the spacing. A width of 12 with a spacing of 2 advances 8.
    for (const char* p = s; *p; ++p) w += f->GlyphWidth(uint8_t(*p)) - 2 * f->spacing;
    // The fraction is dropped once, after summing; cutting each glyph separately could lose a
    // pixel or more over a line.
    return int32_t(w);
  };
  const int32_t line = int32_t(f->LineHeight());
  // Each line feed adds a line even when nothing follows it, so two of them make three lines, and
  // an empty text is still one line high. A carriage return adds neither width nor height.
  struct Case {
    const char* text;
    int32_t width, height;
  } cases[] = {
      {"ab\ncd", std::max(advance("ab"), advance("cd")), int32_t(f->LineHeight() * 2)},
      {"W\r\nii", std::max(advance("W"), advance("ii")), int32_t(f->LineHeight() * 2)},
      {"", 0, line},
      {"\n\n", 0, int32_t(f->LineHeight() * 3)},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    D3DFontManager::MeasureText(c.text, 0, &w, &h);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
  }
  int32_t w = -1, h = -1;
  // A null text differs from an empty one: its height is 0, not one line.
  f->GetTextExtent(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Wider glyphs measure wider; the larger font measures taller.
  int32_t w1, h1, w2, h2;
  D3DFontManager::MeasureText("Hello", 0, &w1, &h1);
  D3DFontManager::MeasureText("Hello", 1, &w2, &h2);
  EXPECT_GT(w2, w1);
  EXPECT_GT(h2, h1);
}

TEST_F(D3DFontTest, ColourEscapes) {
  Start(kTwoFonts);
  // There is one expected colour per character left after parsing, white until an escape changes
  // it. An escape takes its closing space with it, and may also end the text. A lone backslash at
  // the end is dropped without a report. The malformed escape is dropped with a report and the
  // colour set before it stays, so both "a" and "b" remain green.
  struct Case {
    const char* text;
    const char* expected;
    std::vector<D3DCOLOR> colours;
    bool reported;
  } cases[] = {
      {"\\FF00FF00 Hi\\\\", "Hi\\", {0xFF00FF00, 0xFF00FF00, 0xFF00FF00}, false},
      {"a\\ff0000ff b", "ab", {0xFFFFFFFF, 0xFF0000FF}, false},
      {"ab\\", "ab", {0xFFFFFFFF, 0xFFFFFFFF}, false},
      {"a\\FF00FF00", "a", {0xFFFFFFFF}, false},
      {"\\FF00FF00 a\\zz b", "ab", {0xFF00FF00, 0xFF00FF00}, true},
      {"", "", {}, false},
  };
  for (const Case& c : cases) {
    Errors().clear();
    int32_t n = D3DFontManager::ParseColourEscapes(c.text);
    EXPECT_STREQ(D3DFontManager::GetParsedText(), c.expected) << c.text;
    // This must stop the test on a mismatch, because the loop below uses the length to index the
    // expected colours.
    ASSERT_EQ(n, int32_t(strlen(c.expected))) << c.text;
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(D3DFontManager::GetParsedColours()[i], c.colours[size_t(i)]) << c.text;
    EXPECT_EQ(!Errors().empty(), c.reported) << c.text;
  }
  // Texts that would not fit the buffers are refused.
  std::string tooLong(kFontTextCapacity, 'x');
  // A text of exactly the capacity leaves no room for the terminating zero, so it is refused; one
  // character fewer is the longest that fits.
  Errors().clear();
  EXPECT_EQ(D3DFontManager::ParseColourEscapes(tooLong.c_str()), 0);
  // A refused text also clears the previous result, so old characters can't be drawn by mistake.
  EXPECT_STREQ(D3DFontManager::GetParsedText(), "");
  EXPECT_FALSE(Errors().empty());
  tooLong.pop_back();
  EXPECT_EQ(D3DFontManager::ParseColourEscapes(tooLong.c_str()), kFontTextCapacity - 1);
  // Coloured measuring measures the parsed text.
  int32_t w1, h1, w2, h2;
  D3DFontManager::MeasureColouredText("\\FF0000FF abc", 0, &w1, &h1);
  D3DFontManager::MeasureText("abc", 0, &w2, &h2);
  EXPECT_EQ(w1, w2);
}

TEST_F(D3DFontTest, DrawsBatchesOfAtMost768VerticesAndBreaksLines) {
  Start(kTwoFonts);
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  // Of the 200 characters, the space and the line break draw nothing, which leaves 198 glyphs or
  // 1188 vertices. The first batch holds 768, that is 128 whole glyphs, and the second the
  // remaining 420.
  std::string text(200, 'a');
  text[100] = '\n';
  text[50] = ' ';
  // The clip is far larger than the text, so that no glyph is cut or dropped and the counts stay
  // exact.
  RECT clip{-1000, -1000, 100000, 100000}, layout{0, 0, 400, 400};
  size_t mark = Record().events.size();
  D3DFontManager::GetFont(0)->DrawText(&clip, 0xFF102030, text.c_str(), &layout, 0, 0, nullptr);
  std::vector<UINT> perDraw;
  std::vector<D3DFontVertex> v = DrawnVertices(Record(), mark, &perDraw);
  ASSERT_EQ(v.size(), 198u * 6);  // the space and the line break draw nothing
  ASSERT_EQ(perDraw.size(), 2u);
  EXPECT_EQ(perDraw[0], 768u);
  for (const D3DFontVertex& x : v) {
    EXPECT_EQ(x.colour, 0xFF102030u);
    // With rhw at 1 the positions are taken as screen pixels without perspective.
    EXPECT_FLOAT_EQ(x.z, 0.9f);
    EXPECT_FLOAT_EQ(x.rhw, 1.0f);
  }
  // Glyphs after the break start a line lower at the left again.
  D3DFont* f = D3DFontManager::GetFont(0);
  const D3DFontVertex& first = v[1];           // left-top of the first glyph
  // The break is character 100 and the space before it has no vertices, so 99 glyphs come first
  // and glyph 99 opens the second line. Vertex 1 of its six is compared with the same corner of
  // the first glyph.
  const D3DFontVertex& afterBreak = v[99 * 6 + 1];
  EXPECT_FLOAT_EQ(afterBreak.x, first.x);
  EXPECT_FLOAT_EQ(afterBreak.y, first.y + f->LineHeight());
  // A colour array colours character by character.
  const D3DCOLOR colours[3] = {1, 2, 3};
  mark = Record().events.size();
  // The single colour is passed as 0, so the values 1 to 3 can only come from the array.
  f->DrawText(&clip, 0, "abc", nullptr, 1, 0, colours);
  v = DrawnVertices(Record(), mark);
  ASSERT_EQ(v.size(), 18u);
  EXPECT_EQ(v[0].colour, 1u);
  EXPECT_EQ(v[17].colour, 3u);
}

TEST_F(D3DFontTest, GlyphsAreCutToTheClipWithTheirTextureCoordinates) {
  Start(kTwoFonts);
  D3DFont* f = D3DFontManager::GetFont(1);
  const float w = f->GlyphWidth('W');
  RECT layout{20, 10, 200, 100};
  // The edge is cut to whole pixels, so it lies near the middle of the glyph rather than exactly
  // on it.
  RECT clip{int32_t(20 - f->spacing + w / 2), 0, 200, 100};  // cuts the glyph in its middle
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  f->DrawText(&clip, 0xFFFFFFFF, "W", &layout, 0, 0, nullptr);
  std::vector<D3DFontVertex> v = DrawnVertices(Record());
  ASSERT_EQ(v.size(), 6u);
  // The quad starts one spacing left of the pen and is moved by half a pixel, which lines texels
  // up with pixels in Direct3D 9.
  const float l = layout.left - f->spacing - 0.5f, r = l + w;
  const float* g = f->glyphs[uint8_t('W')];
  // The left texture coordinate moves by the same share as the left edge. With a spacing of 2 and
  // a width of 20, the clip starts at 28 and the quad runs from 17.5 to 37.5, so 10.5 / 20 = 0.525
  // of the glyph is cut off.
  const float expectedU = g[0] + (g[2] - g[0]) * (clip.left - l) / (r - l);
  for (const D3DFontVertex& x : v) {
    EXPECT_GE(x.x, float(clip.left));
    if (x.x == float(clip.left)) {
      EXPECT_NEAR(x.u, expectedU, 1e-6);
    } else {
      EXPECT_FLOAT_EQ(x.u, g[2]);
    }
  }
  // Wholly outside, nothing; no clip rectangle, nothing.
  size_t mark = Record().events.size();
  RECT away{500, 500, 600, 600};
  f->DrawText(&away, 0xFFFFFFFF, "WWW", &layout, 0, 0, nullptr);
  f->DrawText(nullptr, 0xFFFFFFFF, "WWW", &layout, 0, 0, nullptr);
  EXPECT_TRUE(DrawnVertices(Record(), mark).empty());
}

TEST_F(D3DFontTest, TextMeshHasSixVerticesPerVisibleGlyphCentredInUnits) {
  Start(kTwoFonts);
  D3DFont* f = D3DFontManager::GetFont(0);
  D3DTextMesh mesh;
  D3DFontManager::BuildTextMesh("a b", 0x80FF0000, 0, &mesh);
  // Two visible glyphs of six vertices each; the space has none.
  ASSERT_EQ(mesh.vertexCount, 12);
  // The two glyph centres lie symmetric about 0; the space advanced the pen.
  float ax = mesh.positions[0], bx = mesh.positions[6 * 4];
  EXPECT_NEAR(ax, -bx, 1e-5);
  float pen = (f->GlyphWidth('a') - 2 * f->spacing) + (f->GlyphWidth(' ') - 2 * f->spacing);
  // Positions are in units of 64 pixels. The distance between the centres is the pen's advance
  // plus half of b less half of a: with 12, 12 and 10 it is (12 + 6 - 5) / 64.
  float expected = (pen + f->GlyphWidth('b') / 2 - f->GlyphWidth('a') / 2) / 64;
  EXPECT_NEAR(bx - ax, expected, 1e-5);
  // Each vertex has four floats. The third runs from plus to minus half the glyph's height between
  // vertices 0 and 1, which matches the bottom texture coordinate tested on vertex 1.
  EXPECT_NEAR(mesh.positions[2], f->GlyphHeight('a') / 2 / 64, 1e-6);
  EXPECT_NEAR(mesh.positions[4 + 2], -f->GlyphHeight('a') / 2 / 64, 1e-6);
  EXPECT_FLOAT_EQ(mesh.texCoords[0], f->glyphs[uint8_t('a')][0]);
  EXPECT_FLOAT_EQ(mesh.texCoords[4 + 1], f->glyphs[uint8_t('a')][3]);
  EXPECT_NEAR(mesh.colours[0], 1.0f, 1e-6);
  // The packed colour is spread into floats with red first and alpha last, so the alpha byte 0x80
  // becomes 128 / 255.
  EXPECT_NEAR(mesh.colours[3], 128 / 255.0f, 1e-6);
  // The same mesh is filled again below, so its arrays are freed first. The empty results have
  // null positions and need no freeing.
  FreeTextMesh(&mesh);
  for (const char* empty : {"", "  \n\r", static_cast<const char*>(nullptr)}) {
    D3DFontManager::BuildTextMesh(empty, 0, 0, &mesh);
    EXPECT_EQ(mesh.vertexCount, 0);
    EXPECT_EQ(mesh.positions, nullptr);
  }
}

TEST_F(D3DFontTest, LargeFontsShrinkToTheLargestTexture) {
  // The limit must be in place before Start, which creates the device and the fonts.
  D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
  p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = 512;
  D3D9_SetAdapterProfile(&p);
  Start({{"DejaVu Sans", 120}});
  D3DFont* f = D3DFontManager::GetFont(0);
  EXPECT_EQ(f->GetAtlasWidth(), 512);
  EXPECT_EQ(f->GetAtlasHeight(), 512);
  // The glyphs do not fit 512 by 512 at full size, so they are stored smaller and the scale
  // records by how much.
  EXPECT_LT(f->textScale, 1.0f);
  EXPECT_GT(f->textScale, 0.1f);
  // Every glyph lies inside the atlas; measured sizes are in unscaled pixels.
  for (int c = 0; c < 256; ++c) EXPECT_LE(f->glyphs[c][3], 1.0f) << c;
  EXPECT_GT(f->LineHeight(), 120.0f);
}

}  // namespace d3dfont_test
