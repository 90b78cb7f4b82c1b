// Interface bitmap fonts: a system font rasterised glyph by glyph, on first
// use, into square glyph sheets, with the advance widths of every UTF-16
// code kept in the "FontsCache" glyph-width cache between starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/byte_reader.h"
#include "ui/sprite.h"

class D3DTexture;
struct SysFont;

struct GlyphEntry {
  uint8_t x = 0, y = 0, width = 0;
  uint16_t sheet = 0;
};

constexpr uint32_t kGlyphCacheMagic = 0x01004346;
constexpr int32_t kGlyphCodeCount = 65536;

class CInterfaceFont {
 public:
  CInterfaceFont();
  ~CInterfaceFont();
  CInterfaceFont(const CInterfaceFont&) = delete;
  CInterfaceFont& operator=(const CInterfaceFont&) = delete;

  // Reads the font record (face name of nameLength bytes first) and makes the
  // font; 0 when the record is incomplete or no face can be made.
  int32_t Load(UiByteReader& reader, int32_t nameLength);

  int32_t Advance(uint32_t code) const { return m_glyphs[code & 0xFFFF].width; }
  const GlyphEntry& Glyph(uint32_t code) const { return m_glyphs[code & 0xFFFF]; }
  bool IsRendered(uint32_t code) const { return (m_rendered[(code & 0xFFFF) >> 5] >> (code & 31)) & 1; }
  int32_t LineHeight() const { return m_lineHeight; }
  int32_t Ascent() const { return m_ascent; }
  int32_t Descent() const { return m_descent; }
  int32_t ShadowX() const { return m_shadowX; }
  int32_t ShadowY() const { return m_shadowY; }
  int32_t WidestGlyph() const { return m_widest; }
  int32_t CellHeight() const { return m_lineHeight + (m_shadowY < 0 ? -m_shadowY : m_shadowY); }
  int32_t CellWidth(uint32_t code) const { return Advance(code) + (m_shadowX < 0 ? -m_shadowX : m_shadowX); }
  uint32_t FaceColour() const { return m_faceColour; }
  uint32_t ShadowColour() const { return m_shadowColour; }
  const std::string& FaceName() const { return m_faceName; }

  void AddSheet(uint32_t code);
  int32_t PlaceGlyph(uint32_t code);
  int32_t RenderGlyphs(uint32_t first, uint32_t last);

  int32_t SheetCount() const { return int32_t(m_sheets.size()); }
  int32_t SheetSize(int32_t i) const { return m_sheets[size_t(i)].size; }
  const uint32_t* SheetPixels(int32_t i) const { return m_sheets[size_t(i)].pixels.data(); }
  D3DTexture* SheetTexture(int32_t i) const { return m_sheets[size_t(i)].texture; }
  uint32_t RemainingArea() const { return m_remaining; }

  // The quad of a glyph with the pen at (x, y); false when clipped away.
  bool CreateGlyphSprite(uint32_t code, int32_t x, int32_t y, const RECT* clip, uint32_t colour,
                         int32_t blinkHalf, int32_t blinkOn, int32_t blinkDuration, bool noClip,
                         CInterfaceSprite* out);

 private:
  struct Sheet {
    int32_t size = 0;
    std::vector<uint32_t> pixels;
    D3DTexture* texture = nullptr;
  };
  void BlitGlyphBits(Sheet& sheet, const uint8_t* bits, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t rowBits, uint32_t colour);

  SysFont* m_font = nullptr;
  std::string m_faceName;
  uint32_t m_faceColour = 0, m_shadowColour = 0;
  int32_t m_cursorX = 0, m_cursorY = 0;
  int32_t m_widest = 0;
  std::vector<GlyphEntry> m_glyphs;
  std::vector<uint32_t> m_rendered;
  int32_t m_lineHeight = 0;
  int32_t m_shadowX = 0, m_shadowY = 0;
  int32_t m_currentSheet = 0;
  uint32_t m_remaining = 0;
  int32_t m_ascent = 0, m_descent = 0;
  std::vector<Sheet> m_sheets;
};

// Glyph widths of a font, from a matching "FontsCache\????????.tmp" file when
// "UseFontsCache" is on, else measured (and then written to a new file).
void LoadGlyphWidths(SysFont* font, int32_t* widths, int32_t height, int32_t weight, int32_t italic,
                     int32_t charset, const std::string& faceName);
int32_t FindCachedGlyphWidths(int32_t* widths, int32_t height, int32_t weight, int32_t italic, int32_t charset,
                              const std::string& faceName);
int32_t WriteGlyphWidthCache(const int32_t* widths, int32_t height, int32_t weight, int32_t italic,
                             int32_t charset, const std::string& faceName);
// Codes measured through the rasteriser so far (the cache spares these).
uint64_t GetMeasuredGlyphWidthCount();

// Filtering of glyph quads (linear when set).
void SetGlyphFiltering(int32_t linear);
