// Interface fonts: the glyph-width cache files, glyph cells and their
// placement in sheets, and the special codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/Misc/file_manager.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/byte_reader.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"

namespace interface_font_test {

// Builds fonts from encoded records and checks three things: the width cache kept on disk, the
// pixels of single glyph cells, and the packing of cells into sheets. The fixture deletes the
// cache directory and refreshes the file index before each test, so the first font a test makes
// has to measure its widths. Whether a later font came from the cache is read off the
// measured-width counter, which keeps running across tests and is therefore compared by
// difference.
std::unique_ptr<CInterfaceFont> MakeFont(const SchemeFont& f) {
  std::vector<uint8_t> rec;
  EncodeFontRecord(f, &rec);
  UiByteReader r(rec.data(), rec.size());
  auto font = std::make_unique<CInterfaceFont>();
  // The length of the face name is passed beside the record, 11 for "DejaVu Sans".
  if (!font->Load(r, int32_t(f.face.size()))) return nullptr;
  return font;
}

std::string CacheDir() { return uitest::FileIndexScope::OutDir() + "/FontsCache"; }

std::vector<std::string> CacheFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code given, a missing directory yields an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(CacheDir(), ec)) names.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before tests compare them with fixed
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory goes before the reindexing; the other way round the index would still hold
    // files that are gone.
    std::filesystem::remove_all(CacheDir());
    uitest::FileIndexScope::Reindex();
    SetInterfaceScale(1, 1);
  }
  uitest::FileIndexScope m_index;
};

TEST_F(Fonts, WidthCacheIsWrittenOnceAndReadAtTheNextStart) {
  SchemeFont a{"DejaVu Sans", 13, 400, 0, 0, 0, 0xFFFFFFFF, 0xFF000000};
  SchemeFont b = a;
  b.height = 15;
  const uint64_t before = GetMeasuredGlyphWidthCount();
  auto fa = MakeFont(a);
  auto fb = MakeFont(b);
  ASSERT_TRUE(fa && fb);
  // Each of the two fonts measures 65535 widths, 131070 together.
  EXPECT_EQ(GetMeasuredGlyphWidthCount() - before, 2u * 65535u);
  EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"00000000.tmp", "00000001.tmp"}));
  const uint64_t second = GetMeasuredGlyphWidthCount();
  auto fa2 = MakeFont(a);
  auto fb2 = MakeFont(b);
  EXPECT_EQ(GetMeasuredGlyphWidthCount(), second) << "a second start measures no widths";
  for (char16_t c : std::u16string(u"AaWi .&<")) EXPECT_EQ(fa2->Advance(c), fa->Advance(c));
  EXPECT_EQ(CacheFiles().size(), 2u);

  // Another face spelling (case) is another font: measured and cached anew.
  SchemeFont c = a;
  c.face = "dejavu sans";
  auto fc = MakeFont(c);
  EXPECT_EQ(GetMeasuredGlyphWidthCount(), second + 65535u);
  EXPECT_EQ(CacheFiles().size(), 3u);
}

TEST_F(Fonts, DamagedCacheFilesAreIgnoredAndRebuilt) {
  SchemeFont a{"DejaVu Sans", 12, 400, 0, 0, 0, 0xFFFFFFFF, 0xFF000000};
  ASSERT_TRUE(MakeFont(a));
  const std::string first = CacheDir() + "/00000000.tmp";
  const std::vector<uint8_t> good = ztest::ReadFile(first);
  // A cache file is a 20-byte header, the 11 bytes of the face name and 65536 widths of 4 bytes,
  // 262175 bytes in all.
  ASSERT_EQ(good.size(), 20u + 11u + 262144u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;  // read as it is, nothing measured
  };
  // Overwrites bytes of a copy of the good file and never lengthens it, so the offset plus the
  // patch must stay within the file.
  auto with = [&](size_t at, std::vector<uint8_t> v) {
    std::vector<uint8_t> b = good;
    std::copy(v.begin(), v.end(), b.begin() + static_cast<ptrdiff_t>(at));
    return b;
  };
  // The width entry of code 65, at byte 291.
  const size_t widthOfA = 20 + 11 + 4 * 65;
  const Case cases[] = {
      {"cut in the widths", std::vector<uint8_t>(good.begin(), good.begin() + 1000), false},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10), false},
      {"other magic", with(3, {2}), false},
      {"face name longer than the file", with(17, {0x7F}), false},
      {"width -1", with(widthOfA, {0xFF, 0xFF, 0xFF, 0xFF}), true},
      {"negative width", with(widthOfA + 3, {0x80}), true},
      {"largest width", with(widthOfA, {0xFF, 0xFF, 0xFF, 0x7F}), true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(CacheDir());
    std::filesystem::create_directories(CacheDir());
    ztest::WriteFile("out/FontsCache/00000000.tmp", c.bytes);
    // Must follow the write, so that the index matches the file now on disk.
    uitest::FileIndexScope::Reindex();
    const uint64_t before = GetMeasuredGlyphWidthCount();
    auto f = MakeFont(a);
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(GetMeasuredGlyphWidthCount() - before, c.valid ? 0u : 65535u) << c.name;
    if (c.valid) {
      EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"00000000.tmp"})) << c.name;
      // The advance is the low byte of width + 1.
      int32_t width = 0;
      std::memcpy(&width, c.bytes.data() + widthOfA, 4);
      // The sum is unsigned because the largest width, 0x7FFFFFFF, would overflow as a signed
      // number. It gives 0x80000000, whose low byte is 0, and width -1 also gives 0. The "negative
      // width" case alters only the top byte, so its advance stays that of the good file.
      EXPECT_EQ(f->Advance(u'A'), int32_t(uint8_t(uint32_t(width) + 1u))) << c.name;
      EXPECT_GT(f->Advance(u'B'), 0) << c.name;
      // Has no expectation of its own: drawing a glyph with such a width only has to return.
      f->RenderGlyphs(u'A', u'A');
    } else {
      // The rejected file stays where it is and the rebuilt cache takes the next number, with the
      // same bytes as the good one.
      EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"00000000.tmp", "00000001.tmp"})) << c.name;
      EXPECT_EQ(ztest::ReadFile(CacheDir() + "/00000001.tmp"), good) << c.name;
    }
  }
}

TEST_F(Fonts, CellsShadowAndSpecialCodes) {
  auto f = MakeFont(SchemeFont{"DejaVu Sans", 16, 700, 0, 2, -1, 0xFFFFFFFF, 0xFF000000});
  ASSERT_TRUE(f);
  // The cell grows by the size of the shadow offset in each direction, 2 columns and 1 row,
  // whatever the sign.
  EXPECT_EQ(f->CellWidth('A'), f->Advance('A') + 2);
  EXPECT_EQ(f->CellHeight(), f->LineHeight() + 1);
  EXPECT_EQ(f->Advance(240), f->Advance(32));
  EXPECT_EQ(f->Advance(65279), 0);
  EXPECT_EQ(f->Advance(1), f->WidestGlyph() & 0xFF);
  // Shadow 2 right and 1 up of the face: the face colour sits at (x, y + 1),
  // the shadow colour at (x + 2, y).
  CInterfaceSprite s;
  ASSERT_TRUE(f->CreateGlyphSprite('I', 10, 20, nullptr, 0xFFFFFFFF, 0, 0, 0, true, &s));
  EXPECT_EQ(s.rect.left, 10);
  // The shadow reaches one row above the face, so the sprite asked for at y 20 starts at 19.
  EXPECT_EQ(s.rect.top, 19);
  EXPECT_EQ(s.rect.right - s.rect.left, f->CellWidth('I'));
  const GlyphEntry& g = f->Glyph('I');
  const uint32_t* px = f->SheetPixels(g.sheet);
  const int32_t size = f->SheetSize(g.sheet);
  // 99 is only a start value for the minimum; if a colour is never met, its count of 0 fails the
  // test below.
  int32_t face = 0, shadow = 0, faceLeft = 99, shadowLeft = 99;
  for (int32_t y = g.y; y < g.y + f->CellHeight(); ++y)
    for (int32_t x = g.x; x < g.x + f->CellWidth('I'); ++x) {
      // Sheets are square, so the sheet size is also the length of a pixel row.
      const uint32_t c = px[y * size + x];
      if (c == 0xFFFFFFFF) face++, faceLeft = std::min(faceLeft, x - g.x);
      if (c == 0xFF000000) shadow++, shadowLeft = std::min(shadowLeft, x - g.x);
    }
  EXPECT_GT(face, 0);
  EXPECT_GT(shadow, 0);
  EXPECT_EQ(shadowLeft, faceLeft + 2);
  // Code 1: a line along the bottom row, as wide as its advance.
  ASSERT_TRUE(f->CreateGlyphSprite(1, 0, 0, nullptr, 0xFFFFFFFF, 0, 0, 0, true, &s));
  const GlyphEntry& bar = f->Glyph(1);
  const uint32_t* bp = f->SheetPixels(bar.sheet);
  const int32_t bs = f->SheetSize(bar.sheet);
  int32_t lit = 0;
  // The cell has LineHeight() + 1 rows, which makes row LineHeight() its last.
  for (int32_t x = 0; x < f->Advance(1); ++x) lit += bp[(bar.y + f->LineHeight()) * bs + bar.x + x] == 0xFFFFFFFF;
  EXPECT_EQ(lit, f->Advance(1));
  // A space makes a sprite without a texture.
  ASSERT_TRUE(f->CreateGlyphSprite(' ', 0, 0, nullptr, 0xFFFFFFFF, 0, 0, 0, true, &s));
  EXPECT_EQ(s.texture, nullptr);
}

TEST_F(Fonts, GlyphsFillRowsThenNewSheets) {
  auto f = MakeFont(SchemeFont{"DejaVu Sans", 40, 400, 0, 0, 0, 0xFFFFFFFF, 0});
  ASSERT_TRUE(f);
  int32_t lastSheet = 0, lastY = 0, rows = 0;
  // 58 codes from 65 to 122, including the punctuation between the two alphabets.
  for (char16_t c = u'A'; c <= u'z'; ++c) {
    CInterfaceSprite s;
    f->CreateGlyphSprite(c, 0, 0, nullptr, 0xFFFFFFFF, 0, 0, 0, true, &s);
    const GlyphEntry& g = f->Glyph(c);
    ASSERT_LE(g.x + f->CellWidth(c), f->SheetSize(g.sheet)) << char(c);
    ASSERT_LE(g.y + f->CellHeight(), f->SheetSize(g.sheet)) << char(c);
    // Counts a new row only within one sheet, so the move to a fresh sheet is not taken for a row
    // change.
    if (g.sheet == lastSheet && g.y != lastY) ++rows;
    lastSheet = g.sheet;
    lastY = g.y;
  }
  EXPECT_GT(rows, 0);
  EXPECT_EQ(f->SheetSize(0), 256);
  // Incomplete records make no font.
  std::vector<uint8_t> rec;
  EncodeFontRecord(SchemeFont{"DejaVu Sans", 13, 400, 0, 0, 0, 0, 0}, &rec);
  // An empty record, one cut early and one that lacks just its last byte must each be refused.
  for (size_t n : {size_t(0), size_t(5), rec.size() - 1}) {
    UiByteReader r(rec.data(), n);
    CInterfaceFont font;
    EXPECT_FALSE(font.Load(r, 11)) << n;
  }
}

}  // namespace interface_font_test
