/*
 * Loads a system font, packs its glyphs into square sheets on demand and builds the sprites that
 * draw them. Load must succeed first: it takes all widths from a disk cache or measures them, and
 * estimates the pixel area still needed. CreateGlyphSprite then has PlaceGlyph find a cell the
 * first time a code is used, AddSheet opens a sheet when there is no room, and RenderGlyphs draws
 * shadow and face. Each sheet keeps its pixels in memory, so layout also works without a device.
 */
#include "ui/interface_font.h"

#include <algorithm>
#include <cstdlib>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/registry.h"
#include "platform/fonts/fonts.h"
#include "ui/interface_settings.h"

namespace interface_font_cpp {

// Rises only when widths are really measured, so a load served from the cache leaves it unchanged.
uint64_t g_measured = 0;
int32_t g_linearGlyphs = 0;
constexpr int32_t kWidthBytes = kGlyphCodeCount * 4;
constexpr uint32_t kMaxCachedName = 511;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

void MeasureWidths(SysFont* font, int32_t* widths) {
  SysFontAdvances(font, widths, kGlyphCodeCount - 1);
  g_measured += kGlyphCodeCount - 1;
  // The last code is not requested from the system font and gets a width of 0 instead of an unset
  // value.
  widths[kGlyphCodeCount - 1] = 0;
}

// Reads the header; true when the magic matched. A face name longer than the
// limit cannot match and is skipped unread.
bool ReadHeader(CStream& s, int32_t* height, int32_t* weight, int32_t* italic, int32_t* charset,
                std::string* face) {
  // The order and sizes of these fields must match WriteGlyphWidthCache; a change in one alone
  // makes stored files unreadable.
  uint32_t magic = 0, it = 0, cs = 0, n = 0;
  uint16_t h = 0, w = 0;
  if (!s.ReadU32(&magic) || magic != kGlyphCacheMagic) return false;
  if (!s.ReadU16(&h) || !s.ReadU16(&w) || !s.ReadU32(&it) || !s.ReadU32(&cs) || !s.ReadU32(&n)) return false;
  // Checked before the string is sized, so a damaged length cannot cause a huge allocation.
  if (n > kMaxCachedName) return false;
  face->assign(n, '\0');
  if (n) {
    s.Read(face->data(), n);
    if (s.m_State & (STREAM_ERROR | STREAM_END)) return false;
  }
  *height = int16_t(h);
  *weight = int16_t(w);
  *italic = int32_t(it);
  *charset = int32_t(cs);
  return true;
}

}  // namespace interface_font_cpp

using namespace interface_font_cpp;

uint64_t GetMeasuredGlyphWidthCount() { return g_measured; }
void SetGlyphFiltering(int32_t linear) { g_linearGlyphs = linear; }

// Tries each cache file until one matches in height, weight, italic, charset and face name. A
// continue in this loop jumps to its condition, which moves on to the next file.
int32_t FindCachedGlyphWidths(int32_t* widths, int32_t height, int32_t weight, int32_t italic, int32_t charset,
                              const std::string& faceName) {
  CString name;
  const int handle = CFileManager::FindFirst("FontsCache\\*.tmp", name);
  if (handle < 0) return 0;
  int32_t found = 0;
  std::vector<int32_t> block(kGlyphCodeCount);
  do {
    CFileStream s;
    if (!s.Open(name.c_str(), STREAM_READ, 512)) continue;
    int32_t h, w, it, cs;
    std::string face;
    if (!ReadHeader(s, &h, &w, &it, &cs, &face)) continue;
    // Height and weight are stored in 16 bits, so the wanted values are cut to the same size
    // before they are compared.
    if (h != int16_t(height) || w != int16_t(weight) || it != italic || cs != charset ||
        face != faceName)
      continue;
    // Any width value is taken (-1 gives an advance of 0: only the low byte
    // of width + 1 is used); a short width block is ignored and the widths
    // are measured again.
    bool ok = true;
    for (int32_t c = 0; c < kGlyphCodeCount && ok; ++c) {
      int32_t v;
      if (!s.ReadI32(&v)) ok = false;
      else block[size_t(c)] = v;
    }
    if (!ok) continue;
    // Copied only once the whole block was read, so a file that is too short leaves the caller's
    // widths untouched.
    std::copy(block.begin(), block.end(), widths);
    found = 1;
  } while (!found && CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  return found;
}

int32_t WriteGlyphWidthCache(const int32_t* widths, int32_t height, int32_t weight, int32_t italic,
                             int32_t charset, const std::string& faceName) {
  CString name = CFileManager::MakeNextFileName("FontsCache\\????????.tmp");
  if (name.IsEmpty()) return 0;
  CFileStream s;
  if (!s.Open(name.c_str(), STREAM_WRITE, 512)) return 0;
  s.WriteU32(kGlyphCacheMagic);
  s.WriteU16(uint16_t(height));
  s.WriteU16(uint16_t(weight));
  s.WriteU32(uint32_t(italic));
  s.WriteU32(uint32_t(charset));
  s.WriteU32(uint32_t(faceName.size()));
  s.Write(faceName.data(), uint32_t(faceName.size()));
  for (int32_t c = 0; c < kGlyphCodeCount; ++c) s.WriteU32(uint32_t(widths[c]));
  return s.Close() ? 1 : 0;
}

void LoadGlyphWidths(SysFont* font, int32_t* widths, int32_t height, int32_t weight, int32_t italic,
                     int32_t charset, const std::string& faceName) {
  CRegistryKeyPair key("Interface");
  const uint32_t useCache = key.ReadDword("UseFontsCache", 1);
  if (useCache && FindCachedGlyphWidths(widths, height, weight, italic, charset, faceName)) return;
  MeasureWidths(font, widths);
  // The result is not checked: if the file cannot be written, the measured widths are still used
  // and the next load measures again.
  if (useCache) WriteGlyphWidthCache(widths, height, weight, italic, charset, faceName);
}

// m_rendered holds one bit per code: code 70 is bit 6 of word 2.
CInterfaceFont::CInterfaceFont() : m_glyphs(kGlyphCodeCount), m_rendered(kGlyphCodeCount / 32) {}

CInterfaceFont::~CInterfaceFont() {
  // Sheets die with the device when it went first.
  if (D3DInterface::Exists())
    for (Sheet& s : m_sheets) ReleaseTextureRef(&s.texture);
  if (m_font) SysFontDestroy(m_font);
}

int32_t CInterfaceFont::Load(UiByteReader& r, int32_t nameLength) {
  std::string face(size_t(nameLength > 0 ? nameLength : 0), '\0');
  int16_t height = 0, weight = 0;
  uint8_t italic = 0;
  int8_t sx = 0, sy = 0;
  uint32_t faceColour = 0, shadowColour = 0;
  if (nameLength < 0 || !r.Bytes(face.data(), face.size()) || !r.I16(&height) || !r.I16(&weight) ||
      !r.U8(&italic) || !r.I8(&sx) || !r.I8(&sy) || !r.U32(&faceColour) || !r.U32(&shadowColour))
    return 0;
  // The stored name has a fixed length and may be padded; everything from the first zero byte on
  // is cut off.
  face.resize(strnlen(face.c_str(), face.size()));
  m_faceName = face;
  m_faceColour = faceColour;
  m_shadowColour = shadowColour;
  m_shadowX = sx;
  m_shadowY = sy;
  const int32_t scaled = ScaleInterfaceY(height);
  // The scaled height must lie between 1 and 255; otherwise loading fails before a font is
  // created.
  if (scaled <= 0 || scaled > 255) {
    LogWarning("interface font \"%s\": height %d out of range", face.c_str(), scaled);
    return 0;
  }
  CRegistryKeyPair key("Interface");
  const int32_t charset = int32_t(key.ReadDword("Charset", 1));
  SysFontDesc desc;
  desc.faceName = face.c_str();
  desc.height = scaled;
  desc.weight = weight;
  desc.italic = italic;
  m_font = SysFontCreate(desc);
  if (!m_font) return 0;
  m_lineHeight = SysFontLineHeight(m_font);
  m_ascent = SysFontAscent(m_font) & 0xFF;
  m_descent = (m_lineHeight - SysFontAscent(m_font)) & 0xFF;

  std::vector<int32_t> widths(kGlyphCodeCount);
  LoadGlyphWidths(m_font, widths.data(), scaled, weight, italic, charset, face);
  // Code 240 takes the width of the space, and RenderGlyphs draws it as one.
  widths[240] = widths[32];
  uint64_t sum = 0;
  m_widest = 0;
  for (int32_t c = 1; c < kGlyphCodeCount; ++c) {
    // The advance is the width plus 1, of which the entry keeps the low byte: a width of 9 gives
    // 10. m_widest is taken from the full number.
    const int32_t w = int32_t(uint32_t(widths[size_t(c)]) + 1u);  // wraps, never overflows
    m_widest = std::max(m_widest, w);
    m_glyphs[size_t(c)].width = uint8_t(w);
    sum += uint32_t(w);
  }
  // Estimates the pixels all glyphs need: the summed advances plus the shadow's width for each
  // code, times the cell height. AddSheet uses it to choose a sheet size.
  m_remaining = uint32_t((sum + uint64_t(Abs(m_shadowX)) * 65535u) * uint64_t(Abs(m_shadowY) + m_lineHeight));
  m_currentSheet = 0;
  // Marked as rendered but given a sheet number that does not exist, so code 0 is not placed and
  // draws without a texture.
  m_glyphs[0].sheet = 0xFFFF;
  m_glyphs[0].width = uint8_t(widths[0]);
  m_rendered[0] |= 1u;
  // 65279 is U+FEFF, the zero width no-break space, and must not move the text.
  m_glyphs[65279].width = 0;
  // Code 1 is as wide as the widest glyph; RenderGlyphs draws it as a line along the bottom.
  m_glyphs[1].width = uint8_t(m_widest & 0xFF);
  return 1;
}

void CInterfaceFont::AddSheet(uint32_t code) {
  static const int32_t kSizes[4] = {256, 128, 64, 32};
  const uint64_t estimate = uint64_t(uint32_t(9u * m_remaining)) / 10;
  const int32_t cell = std::max(CellHeight(), CellWidth(code));
  // Halves the size from 256 while the sheet is larger than the estimate and the cell still fits.
  // An estimate of 5000 with a cell of 20 ends at 64. The step back below handles a cell that no
  // longer fits: an estimate of 100 with a cell of 40 reaches 32 and returns to 64.
  int32_t i = 0;
  while (i < 3 && uint64_t(kSizes[i]) * uint64_t(kSizes[i]) > estimate && kSizes[i] >= cell) ++i;
  if (kSizes[i] < cell && i > 0) --i;
  Sheet s;
  s.size = kSizes[i];
  s.pixels.assign(size_t(s.size) * size_t(s.size), 0);
  if (D3DInterface::Exists()) {
    s.texture = D3DInterface::CreateTexture(s.size, s.size, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    if (s.texture) s.texture->CopyPixels(s.pixels.data(), nullptr);
  }
  m_sheets.push_back(std::move(s));
  m_currentSheet = int32_t(m_sheets.size()) - 1;
  m_cursorX = m_cursorY = 0;
  m_glyphs[code & 0xFFFF].sheet = uint16_t(m_currentSheet);
}

int32_t CInterfaceFont::PlaceGlyph(uint32_t code) {
  code &= 0xFFFF;
  // A cell larger than the largest sheet fits nowhere: the glyph is never drawn.
  if (CellHeight() > 256 || CellWidth(code) > 256) {
    // Marked as rendered so that later sprites do not try again; the sheet number matches no
    // sheet, so they get no texture.
    m_glyphs[code].sheet = 0xFFFF;
    m_rendered[code >> 5] |= 1u << (code & 31);
    return 0;
  }
  if (m_currentSheet >= int32_t(m_sheets.size())) AddSheet(code);
  const int32_t size = m_sheets[size_t(m_currentSheet)].size;
  // Starts a new row when the glyph would cross the right edge: at 250, an advance of 8 passes
  // 256. The new row needs a full cell below the old one, so with cells of 16 in a sheet of 256 a
  // row at 224 can be followed, one at 240 cannot.
  if (m_cursorX + Advance(code) + Abs(m_shadowX) > size) {
    const int32_t oldY = m_cursorY;
    m_cursorY += CellHeight();
    m_cursorX = 0;
    if (oldY + 2 * CellHeight() > size) AddSheet(code);
  }
  // A sheet may have been chosen small for narrow glyphs; a larger cell then gets a sheet of its
  // own size class.
  if (CellWidth(code) > m_sheets.back().size || CellHeight() > m_sheets.back().size) AddSheet(code);
  GlyphEntry& g = m_glyphs[code];
  g.x = uint8_t(m_cursorX);
  g.y = uint8_t(m_cursorY);
  g.sheet = uint16_t(m_sheets.size() - 1);
  m_remaining -= uint32_t(CellHeight() * CellWidth(code));
  m_cursorX += CellWidth(code);
  // Comes after the entry is filled in, because RenderGlyphs reads the sheet and position from it.
  RenderGlyphs(code, code);
  return 1;
}

void CInterfaceFont::BlitGlyphBits(Sheet& sheet, const uint8_t* bits, int32_t x, int32_t y, int32_t width,
                                   int32_t height, int32_t rowBits, uint32_t colour) {
  // Rows are padded to 32 bits, so 33 pixels take 8 bytes. The highest bit of a byte is its
  // leftmost pixel.
  const int32_t rowBytes = ((rowBits + 31) / 32) * 4;
  for (int32_t row = 0; row < height; ++row) {
    const int32_t py = y + row;
    if (py < 0 || py >= sheet.size) continue;
    const uint8_t* src = bits + size_t(row) * size_t(rowBytes);
    for (int32_t px = 0; px < width; ++px) {
      // Clear bits are skipped, which leaves the sheet transparent there and lets the face be
      // drawn over the shadow.
      if (!(src[px / 8] & (0x80 >> (px % 8)))) continue;
      const int32_t tx = x + px;
      if (tx >= 0 && tx < sheet.size) sheet.pixels[size_t(py) * size_t(sheet.size) + size_t(tx)] = colour;
    }
  }
}

int32_t CInterfaceFont::RenderGlyphs(uint32_t first, uint32_t last) {
  // Advances are 8-bit: a wider raster holds nothing more (and a cached width
  // may be any number).
  const int32_t w = std::clamp(m_widest, 1, 256), h = std::max(m_lineHeight, 1);
  const int32_t rowBytes = ((w + 31) / 32) * 4;
  std::vector<uint32_t> raster(size_t(w) * size_t(h));
  std::vector<uint8_t> bits(size_t(rowBytes) * size_t(h));
  for (uint32_t code = first; code <= last && code < uint32_t(kGlyphCodeCount); ++code) {
    GlyphEntry& g = m_glyphs[code];
    // Stops at the first code without a valid sheet; the codes after it in the range are not drawn
    // either.
    if (g.sheet >= m_sheets.size()) break;
    std::fill(raster.begin(), raster.end(), 0xFF000000u);
    // Code 1 becomes a white line on the bottom row and code 10, the line feed, stays blank; the
    // others are drawn by the system font, white on black.
    if (code == 1) {
      for (int32_t x = 0; x < g.width && x < w; ++x) raster[size_t(h - 1) * size_t(w) + size_t(x)] = 0xFFFFFFFFu;
    } else if (code != 10) {
      const char16_t ch = code == 240 ? u' ' : char16_t(code);
      SysFontDrawText(m_font, raster.data(), w, h, 0, 0, &ch, 1, 0xFFFFFFFFu, 0xFF000000u, 1);
    }
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((raster[size_t(y) * size_t(w) + size_t(x)] & 0xFF) >= 0x80)
          bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    Sheet& sheet = m_sheets[g.sheet];
    // The shadow goes first so that the face covers it where they overlap. Negative offsets shift
    // the face instead: with a shadow of (-1, 2) the shadow lands at (0, 2) in the cell and the
    // face at (1, 0).
    BlitGlyphBits(sheet, bits.data(), g.x + std::max(m_shadowX, 0), g.y + std::max(m_shadowY, 0), g.width, h, w,
                  m_shadowColour);
    BlitGlyphBits(sheet, bits.data(), g.x + std::max(-m_shadowX, 0), g.y + std::max(-m_shadowY, 0), g.width, h, w,
                  m_faceColour);
    if (sheet.texture) {
      RECT cell{g.x, g.y, std::min(sheet.size, g.x + CellWidth(code)), std::min(sheet.size, g.y + CellHeight())};
      sheet.texture->CopyPixels(sheet.pixels.data(), &cell);
    }
    m_rendered[code >> 5] |= 1u << (code & 31);
  }
  return 1;
}

// Returns false only when clipping leaves nothing; a glyph that has no sheet still yields a
// sprite, without a texture.
bool CInterfaceFont::CreateGlyphSprite(uint32_t code, int32_t x, int32_t y, const RECT* clip, uint32_t colour,
                                       int32_t blinkHalf, int32_t blinkOn, int32_t blinkDuration, bool noClip,
                                       CInterfaceSprite* out) {
  code &= 0xFFFF;
  if (!IsRendered(code)) PlaceGlyph(code);
  const GlyphEntry& g = m_glyphs[code];
  RECT src{g.x, g.y, g.x + CellWidth(code), g.y + CellHeight()};
  // Starts further left or up for a negative shadow, which makes up for the shift inside the cell,
  // so the face itself lands at x, y.
  RECT dst{x + std::min(m_shadowX, 0), y + std::min(m_shadowY, 0), 0, 0};
  dst.right = dst.left + (src.right - src.left);
  dst.bottom = dst.top + (src.bottom - src.top);
  if (!noClip && clip) {
    // Cuts the same amount from target and source, so the glyph is trimmed and not squeezed: a
    // cell from 10 to 20 with a clip starting at 13 loses 3 pixels on the left of both.
    const int32_t l = std::max(0, int32_t(clip->left - dst.left)), t = std::max(0, int32_t(clip->top - dst.top));
    const int32_t rr = std::max(0, int32_t(dst.right - clip->right)), b = std::max(0, int32_t(dst.bottom - clip->bottom));
    dst.left += l, src.left += l, dst.top += t, src.top += t;
    dst.right -= rr, src.right -= rr, dst.bottom -= b, src.bottom -= b;
    if (dst.right <= dst.left || dst.bottom <= dst.top) return false;
  }
  *out = CInterfaceSprite(dst);
  // A space has nothing to draw but still counts as a sprite, so its cell is kept.
  if (code == 32) return true;
  D3DTexture* tex = g.sheet < m_sheets.size() ? m_sheets[g.sheet].texture : nullptr;
  float coords[4] = {0, 0, 0, 0};
  if (tex) SpriteTexCoords(tex, src, dst.right - dst.left, dst.bottom - dst.top, coords, nullptr);
  out->SetTexture(tex, coords, colour, blinkHalf, g_linearGlyphs, 1, 0, blinkOn, blinkDuration, 0);
  // Headless layouts keep the cell for inspection.
  out->texture = tex;
  return true;
}
