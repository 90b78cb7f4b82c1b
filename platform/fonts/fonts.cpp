// Font rasterising over FreeType, faces found through fontconfig.
#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

// Owns its face, which SysFontDestroy closes. The metrics are whole pixels fixed at creation. The
// face has a single glyph slot, so each glyph loaded replaces the one before.
struct SysFont {
  FT_Face face = nullptr;
  std::string family;
  int32_t ascent = 0, descent = 0;
  int32_t underline = 0, strikeOut = 0;
  int32_t lineTop = 0, lineThickness = 1;    // underline, from the baseline down
  int32_t strikeTop = 0;                     // strike-out, from the baseline up
  bool embolden = false, oblique = false;
  // Character code to advance in pixels, filled on demand by Advance.
  std::unordered_map<uint32_t, int32_t> advances;
};

namespace fonts_cpp {

constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

FT_Library Library() {
  // Set up once, on the first call; if that fails, null is kept and it is not tried again.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) lib = nullptr;
    return lib;
  }();
  return library;
}

// Path and face index of the best match; the fallback family is the
// pattern's second choice so an unknown name lands on it.
bool FindFace(const SysFontDesc& desc, std::string* path, int* index) {
  // The configuration lives for the run; it is released at exit so that
  // leak checks see only what is really lost.
  static bool ready = [] {
    if (!FcInit()) return false;
    atexit(FcFini);
    return true;
  }();
  if (!ready) return false;
  FcPattern* pattern = FcPatternCreate();
  if (desc.faceName && *desc.faceName)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(desc.faceName));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFallbackFamily));
  // A weight of zero or less means normal, 400. The result is on the OpenType scale, which
  // fontconfig does not use itself, so it is converted below.
  int weight = std::clamp(desc.weight > 0 ? desc.weight : 400, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig expects both substitutions to be done on a pattern before it is matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  bool found = false;
  if (match) {
    FcChar8* file = nullptr;
    // The string belongs to the match, so it is copied into path before the match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      *path = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
      found = true;
    }
    FcPatternDestroy(match);
  }
  return found;
}

// Rounds 26.6 fixed point to the nearest whole pixel: 100 is 1.56 pixels, and (100 + 32) >> 6
// gives 2.
int32_t Round26(FT_Pos v) { return int32_t((v + 32) >> 6); }

// Mixes each of the four bytes separately, the top one included. Coverage 0 gives back, 255 gives
// fore, and adding 127 rounds to nearest: 0 and 255 at coverage 128 give 32767 / 255 = 128.
uint32_t Blend(uint32_t back, uint32_t fore, uint32_t coverage) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t b = (back >> shift) & 0xFF, f = (fore >> shift) & 0xFF;
    out |= ((b * (255 - coverage) + f * coverage + 127) / 255) << shift;
  }
  return out;
}

void FillRect(uint32_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
              int32_t bottom, uint32_t colour) {
  // The rectangle is cut to the image, so callers may pass positions outside it. Right and bottom
  // are exclusive, and an empty result draws nothing.
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, width), bottom = std::min(bottom, height);
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) pixels[size_t(y) * width + x] = colour;
}

// Leaves the glyph in the face's slot with the synthetic styles applied. FreeType functions return
// 0 on success, hence the inverted test.
bool LoadGlyph(SysFont* font, uint32_t code) {
  if (FT_Load_Char(font->face, code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL)) return false;
  if (font->embolden) FT_GlyphSlot_Embolden(font->face->glyph);
  if (font->oblique) FT_GlyphSlot_Oblique(font->face->glyph);
  return true;
}

int32_t Advance(SysFont* font, uint32_t code) {
  auto it = font->advances.find(code);
  if (it != font->advances.end()) return it->second;
  // A glyph that cannot be loaded counts as 0 wide, and that is remembered as well.
  int32_t advance = LoadGlyph(font, code) ? Round26(font->face->glyph->advance.x) : 0;
  font->advances.emplace(code, advance);
  return advance;
}

// One glyph's advance as LoadGlyph leaves it. Emboldening widens the advance,
// so a synthetic bold face loads the glyph; otherwise FreeType gives the
// advance alone (16.16, the loaded 26.6 advance scaled by 1024).
int32_t GlyphAdvance(SysFont* font, FT_UInt glyph) {
  constexpr FT_Int32 kFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;
  if (font->embolden) {
    if (FT_Load_Glyph(font->face, glyph, kFlags)) return 0;
    FT_GlyphSlot_Embolden(font->face->glyph);
    return Round26(font->face->glyph->advance.x);
  }
  FT_Fixed advance = 0;
  if (FT_Get_Advances(font->face, glyph, 1, kFlags, &advance)) return 0;
  // Shifting by 10 with rounding turns 16.16 into 26.6. An advance of 10.5 pixels is 688128, which
  // becomes 672 and then rounds to 11.
  return Round26(FT_Pos((advance + 512) >> 10));
}

}  // namespace fonts_cpp

SysFont* SysFontCreate(const SysFontDesc& desc) {
  using namespace fonts_cpp;
  FT_Library library = Library();
  if (!library || desc.height <= 0) return nullptr;
  std::string path;
  int index = 0;
  FT_Face face = nullptr;
  // If no match is found or its file cannot be opened, the fallback file is tried directly; only
  // when that fails too is there no font.
  if (!FindFace(desc, &path, &index) || FT_New_Face(library, path.c_str(), index, &face)) {
    face = nullptr;
    if (FT_New_Face(library, kFallbackFile, 0, &face)) return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // A set width scales the face horizontally so its average character has that width.
  FT_UInt xSize = 0;
  if (desc.width > 0) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0 && face->units_per_EM > 0) {
      // The average character width in pixels at this height, without stretching. With 1000 of
      // 2000 units and height 20 it is 10, so a wanted width of 15 gives xSize = 20 * 15 / 10 +
      // 0.5, cut to 30.
      double average = double(os2->xAvgCharWidth) * desc.height / face->units_per_EM;
      xSize = FT_UInt(std::max(1.0, desc.height * desc.width / average + 0.5));
    } else {
      // Without usable metrics the average character is taken to be half as wide as the em.
      xSize = FT_UInt(desc.width * 2);
    }
  }
  // An xSize of 0 tells FreeType to use the height for both directions.
  if (FT_Set_Pixel_Sizes(face, xSize, FT_UInt(desc.height))) {
    FT_Done_Face(face);
    return nullptr;
  }
  SysFont* font = new SysFont;
  font->face = face;
  font->family = face->family_name ? face->family_name : "";
  const FT_Size_Metrics& m = face->size->metrics;
  font->ascent = Round26(m.ascender);
  // FreeType gives the descender as negative below the baseline; it is stored here as a positive
  // distance.
  font->descent = std::max(0, -Round26(m.descender));
  font->underline = desc.underline;
  font->strikeOut = desc.strikeOut;
  if (FT_IS_SCALABLE(face)) {
    // Font units times y_scale give 26.6 pixels. The line is kept at least one pixel thick so that
    // it does not vanish at small sizes.
    font->lineThickness = std::max(1, Round26(FT_MulFix(face->underline_thickness, m.y_scale)));
    // The underline position is negative below the baseline, so its sign is turned; at least 1
    // keeps the line under the baseline.
    font->lineTop = std::max(1, -Round26(FT_MulFix(face->underline_position, m.y_scale)));
  }
  // Three tenths of the ascent: 20 gives 6 pixels above the baseline.
  font->strikeTop = std::max(1, font->ascent * 3 / 10);
  // Bold and slant are imitated only when the chosen face does not have them already.
  font->embolden = desc.weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  font->oblique = desc.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
  return font;
}

void SysFontDestroy(SysFont* font) {
  if (!font) return;
  FT_Done_Face(font->face);
  delete font;
}

const char* SysFontFamily(const SysFont* font) { return font ? font->family.c_str() : ""; }
int32_t SysFontLineHeight(const SysFont* font) { return font ? font->ascent + font->descent : 0; }
int32_t SysFontAscent(const SysFont* font) { return font ? font->ascent : 0; }

// The width is the sum of rounded advances, the same ones SysFontDrawText moves by, so measured
// and drawn text agree. The height is that of a line, even for empty text.
void SysFontTextExtent(SysFont* font, const char16_t* text, int32_t count, int32_t* cx, int32_t* cy) {
  int32_t width = 0;
  if (font && text)
    for (int32_t i = 0; i < count; ++i) width += fonts_cpp::Advance(font, text[i]);
  if (cx) *cx = width;
  if (cy) *cy = SysFontLineHeight(font);
}

void SysFontAdvances(SysFont* font, int32_t* advances, int32_t count) {
  using namespace fonts_cpp;
  if (!advances || count <= 0) return;
  if (!font) {
    std::fill(advances, advances + count, 0);
    return;
  }
  // Without a Unicode map a code is its own glyph index: measured one by one.
  if (!font->face->charmap || font->face->charmap->encoding != FT_ENCODING_UNICODE) {
    for (int32_t c = 0; c < count; ++c)
      advances[c] = LoadGlyph(font, uint32_t(c)) ? Round26(font->face->glyph->advance.x) : 0;
    return;
  }
  // Glyph 0 stands for a missing character, so its advance is the starting value for each code;
  // the loop then overwrites the codes the font does have.
  std::fill(advances, advances + count, GlyphAdvance(font, 0));
  FT_UInt glyph = 0;
  // Walks only the mapped codes, in rising order, so it can stop at the first one beyond count. A
  // glyph index of 0 marks the end of the map.
  for (FT_ULong code = FT_Get_First_Char(font->face, &glyph); glyph != 0 && code < FT_ULong(count);
       code = FT_Get_Next_Char(font->face, code, &glyph))
    advances[code] = GlyphAdvance(font, glyph);
}

void SysFontDrawText(SysFont* font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                     const char16_t* text, int32_t count, uint32_t textColour, uint32_t backColour,
                     int32_t opaque) {
  using namespace fonts_cpp;
  if (!font || !pixels || !text || width <= 0 || height <= 0) return;
  const int32_t lineHeight = SysFontLineHeight(font);
  // y is the top of the line, while glyphs are placed from the baseline.
  const int32_t baseline = y + font->ascent;
  int32_t pen = x;
  for (int32_t i = 0; i < count; ++i) {
    int32_t advance = Advance(font, text[i]);
    // The background has to be painted before the glyph, because Blend mixes with what is already
    // in the pixel.
    if (opaque) FillRect(pixels, width, height, pen, y, pen + advance, y + lineHeight, backColour);
    // Loaded again even though Advance may just have done so: with a cached advance the slot still
    // holds another glyph.
    if (LoadGlyph(font, text[i]) && !FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_NORMAL)) {
      const FT_GlyphSlot slot = font->face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
          int32_t py = baseline - slot->bitmap_top + int32_t(row);
          if (py < 0 || py >= height) continue;
          // Rows are pitch bytes apart, which need not equal the bitmap's width.
          const uint8_t* src = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
          for (uint32_t col = 0; col < bitmap.width; ++col) {
            int32_t px = pen + slot->bitmap_left + int32_t(col);
            // Pixels outside the image are skipped one by one, so text may start or end beyond its
            // edges.
            if (px < 0 || px >= width || !src[col]) continue;
            uint32_t& target = pixels[size_t(py) * width + px];
            target = Blend(target, textColour, src[col]);
          }
        }
      }
    }
    // Drawn for each character over its full advance, so the pieces join into one line, also under
    // spaces.
    if (font->underline)
      FillRect(pixels, width, height, pen, baseline + font->lineTop, pen + advance,
               baseline + font->lineTop + font->lineThickness, textColour);
    if (font->strikeOut)
      FillRect(pixels, width, height, pen, baseline - font->strikeTop, pen + advance,
               baseline - font->strikeTop + font->lineThickness, textColour);
    pen += advance;
  }
}
