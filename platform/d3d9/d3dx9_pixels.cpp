// Pixel conversion through 8-bit BGRA, mip filters and DXT blocks.
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"

namespace d3dximg {

namespace pixels_cpp {

// Converts pixel rows and whole levels between D3D formats and 8-bit BGRA, shrinks or resizes BGRA
// images, and packs or unpacks DXT blocks. LevelToBGRA and LevelFromBGRA handle whole levels: they
// ask CanConvert first, then use the DXT pair for compressed formats and go row by row for the
// rest. RowBytes and LevelBytes supply the sizes those loops step by. HalveBGRA and ResizeBGRA
// take tightly packed BGRA, so other formats must be converted around them. Nothing is kept
// between calls; results go to the caller's buffer.
inline uint8_t Expand(uint32_t v, int bits) {
  uint32_t max = (1u << bits) - 1;
  return (uint8_t)((v * 255 + max / 2) / max);
}

// Rounds an 8-bit value to `bits`, optionally with a 4x4 ordered dither.
inline uint32_t Reduce(uint32_t v, int bits, bool dither, uint32_t x, uint32_t y) {
  uint32_t max = (1u << bits) - 1;
  if (dither) {
    // With v = 128 and 5 bits the exact result is 15.56. Thresholds 8 to 15 lift it to 16 and the
    // other eight leave 15, so a flat area averages about right. 0 and 255 come out the same at
    // each threshold, so black and white stay free of noise.
    static const uint8_t kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    // Spread one output step over the 16 thresholds.
    uint32_t scaled = v * max * 16 + kBayer[(y & 3) * 4 + (x & 3)] * 255;
    uint32_t r = scaled / (255 * 16);
    return r > max ? max : r;
  }
  // Rounds to the nearest step: 128 at 5 bits gives (3968 + 127) / 255 = 16, which Expand turns
  // back into 132.
  return (v * max + 127) / 255;
}

inline uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

// DXT2 and DXT4 differ from DXT3 and DXT5 in premultiplied alpha, not in block layout, so they
// share the codec. Other formats fall through to DXT5, so the caller must pass a DXT format.
int SquishFlags(D3DFORMAT f) {
  if (f == D3DFMT_DXT1) return squish::kDxt1;
  if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) return squish::kDxt3;
  return squish::kDxt5;
}

}  // namespace pixels_cpp

using namespace pixels_cpp;

uint32_t RowBytes(D3DFORMAT format, uint32_t width) {
  uint32_t bpp = D3D9_FormatBitsPerPixel(format);
  // A block covers 16 pixels, so it takes bpp * 16 / 8 bytes, or bpp * 2. DXT1 at 4 bits gives 8;
  // a width of 5 needs 2 blocks, so 16 bytes.
  if (D3D9_IsCompressedFormat(format)) return std::max(1u, (width + 3) / 4) * bpp * 2;
  return width * bpp / 8;
}

uint64_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
  // Counts rows of blocks for compressed formats, rounded up and at least one. A 5 x 5 DXT1 level
  // is 2 rows of 16 bytes, 32 in all.
  uint64_t rows = D3D9_IsCompressedFormat(format) ? std::max(1u, (height + 3) / 4) : height;
  return (uint64_t)RowBytes(format, width) * rows;
}

// Counts levels down to 1 x 1, holding an edge at 1 once it gets there. 5 x 3 goes to 2 x 1 and
// then 1 x 1, so 3.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t n = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++n;
  }
  return n;
}

// Must agree with the cases of RowToBGRA and RowFromBGRA: a format accepted here but absent there
// would give zeros one way and unwritten bytes the other.
bool CanConvert(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8: case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_L8:
    case D3DFMT_A8: case D3DFMT_A8L8: case D3DFMT_V8U8:
      return true;
    default:
      return D3D9_IsCompressedFormat(f);
  }
}

void RowToBGRA(D3DFORMAT f, const uint8_t* s, uint32_t w, uint8_t* d) {
  if (f == D3DFMT_A8R8G8B8) {
    // Stored little-endian, A8R8G8B8 is already the bytes B, G, R, A, so the row is copied whole.
    memcpy(d, s, (size_t)w * 4);
    return;
  }
  for (uint32_t x = 0; x < w; ++x, d += 4) {
    switch (f) {
      case D3DFMT_A8R8G8B8: memcpy(d, s + x * 4, 4); break;
      case D3DFMT_X8R8G8B8: memcpy(d, s + x * 4, 3); d[3] = 255; break;
      case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
        d[0] = s[x * 4 + 2]; d[1] = s[x * 4 + 1]; d[2] = s[x * 4];
        d[3] = f == D3DFMT_A8B8G8R8 ? s[x * 4 + 3] : 255;
        break;
      case D3DFMT_R8G8B8: memcpy(d, s + x * 3, 3); d[3] = 255; break;
      case D3DFMT_R5G6B5: {
        uint32_t v = Get16(s + x * 2);
        d[0] = Expand(v & 31, 5); d[1] = Expand(v >> 5 & 63, 6); d[2] = Expand(v >> 11, 5); d[3] = 255;
        break;
      }
      case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: {
        uint32_t v = Get16(s + x * 2);
        d[0] = Expand(v & 31, 5); d[1] = Expand(v >> 5 & 31, 5); d[2] = Expand(v >> 10 & 31, 5);
        // One bit of alpha becomes 0 or 255. For X1R5G5B5 the top bit carries no meaning and the
        // pixel is opaque.
        d[3] = (f == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        break;
      }
      case D3DFMT_A4R4G4B4: {
        uint32_t v = Get16(s + x * 2);
        d[0] = Expand(v & 15, 4); d[1] = Expand(v >> 4 & 15, 4); d[2] = Expand(v >> 8 & 15, 4);
        d[3] = Expand(v >> 12, 4);
        break;
      }
      case D3DFMT_L8: d[0] = d[1] = d[2] = s[x]; d[3] = 255; break;
      case D3DFMT_A8: d[0] = d[1] = d[2] = 0; d[3] = s[x]; break;
      case D3DFMT_A8L8: d[0] = d[1] = d[2] = s[x * 2]; d[3] = s[x * 2 + 1]; break;
      case D3DFMT_V8U8:  // signed du, dv to the unsigned red and green of a normal map
        // Moves -128..127 to 0..255, so a zero offset becomes 128. Blue and alpha are not in the
        // format and are set to 255.
        d[2] = (uint8_t)((int8_t)s[x * 2] + 128); d[1] = (uint8_t)((int8_t)s[x * 2 + 1] + 128); d[0] = 255;
        d[3] = 255;
        break;
      default: memset(d, 0, 4); break;
    }
  }
}

void RowFromBGRA(D3DFORMAT f, const uint8_t* s, uint32_t w, uint8_t* d, uint32_t y, bool dither) {
  if (f == D3DFMT_A8R8G8B8) {
    memcpy(d, s, (size_t)w * 4);
    return;
  }
  for (uint32_t x = 0; x < w; ++x, s += 4) {
    uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
    switch (f) {
      case D3DFMT_A8R8G8B8: memcpy(d + x * 4, s, 4); break;
      case D3DFMT_X8R8G8B8: memcpy(d + x * 4, s, 3); d[x * 4 + 3] = 255; break;
      case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
        d[x * 4] = (uint8_t)r; d[x * 4 + 1] = (uint8_t)g; d[x * 4 + 2] = (uint8_t)b;
        d[x * 4 + 3] = f == D3DFMT_A8B8G8R8 ? (uint8_t)a : 255;
        break;
      case D3DFMT_R8G8B8: memcpy(d + x * 3, s, 3); break;
      case D3DFMT_R5G6B5:
        // The column and row select the threshold, and the channels of a pixel share it. That is
        // why y has to be the row's real position in the level.
        Put16(d + x * 2, Reduce(r, 5, dither, x, y) << 11 | Reduce(g, 6, dither, x, y) << 5 | Reduce(b, 5, dither, x, y));
        break;
      case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5:
        // Alpha is cut at 128 and never dithered, so the edges of cut-out shapes stay clean.
        Put16(d + x * 2, (f == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | Reduce(r, 5, dither, x, y) << 10 |
                             Reduce(g, 5, dither, x, y) << 5 | Reduce(b, 5, dither, x, y));
        break;
      case D3DFMT_A4R4G4B4:
        Put16(d + x * 2, Reduce(a, 4, dither, x, y) << 12 | Reduce(r, 4, dither, x, y) << 8 |
                             Reduce(g, 4, dither, x, y) << 4 | Reduce(b, 4, dither, x, y));
        break;
      // The weights add up to 256, so a grey pixel keeps its value: 200 gives (200 * 256 + 128) >>
      // 8 = 200.
      case D3DFMT_L8: d[x] = (uint8_t)((r * 77 + g * 150 + b * 29 + 128) >> 8); break;
      case D3DFMT_A8: d[x] = (uint8_t)a; break;
      case D3DFMT_A8L8:
        d[x * 2] = (uint8_t)((r * 77 + g * 150 + b * 29 + 128) >> 8);
        d[x * 2 + 1] = (uint8_t)a;
        break;
      case D3DFMT_V8U8: d[x * 2] = (uint8_t)(int8_t)((int)r - 128); d[x * 2 + 1] = (uint8_t)(int8_t)((int)g - 128); break;
      default: break;
    }
  }
}

// src must hold LevelBytes(f, w, h) bytes and must not point into *out, because the resize may
// move that buffer.
bool LevelToBGRA(D3DFORMAT f, const uint8_t* src, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  if (!CanConvert(f)) return false;
  out->resize((size_t)w * h * 4);
  if (D3D9_IsCompressedFormat(f)) {
    DecompressDXT(src, w, h, f, out->data());
    return true;
  }
  uint32_t row = RowBytes(f, w);
  for (uint32_t y = 0; y < h; ++y) RowToBGRA(f, src + (size_t)y * row, w, out->data() + (size_t)y * w * 4);
  return true;
}

bool LevelFromBGRA(D3DFORMAT f, const uint8_t* bgra, uint32_t w, uint32_t h, bool dither, std::vector<uint8_t>* out) {
  if (!CanConvert(f)) return false;
  out->resize(LevelBytes(f, w, h));  // every byte is written below
  if (D3D9_IsCompressedFormat(f)) {
    // DXT ignores `dither`, and the default range fit is used. The pitch is w * 4 since the source
    // rows are packed.
    CompressDXT(bgra, w, h, w * 4, f, out->data());
    return true;
  }
  uint32_t row = RowBytes(f, w);
  for (uint32_t y = 0; y < h; ++y)
    RowFromBGRA(f, bgra + (size_t)y * w * 4, w, out->data() + (size_t)y * row, y, dither);
  return true;
}

// Makes the next mip level. Each output pixel is taken from source pixel (x * sx, y * sy) and,
// depending on the filter, its neighbours; *out must not be the source buffer.
void HalveBGRA(const uint8_t* src, uint32_t w, uint32_t h, DWORD filter, std::vector<uint8_t>* out) {
  uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
  out->resize((size_t)nw * nh * 4);
  // The low byte holds the filter kind and the higher bits are option flags, which are ignored
  // here. Kinds other than point, none and triangle are averaged as a box.
  DWORD kind = filter & 0xFF;
  auto at = [&](int64_t x, int64_t y, int c) -> uint32_t {
    // Clamping repeats the border texel. The triangle filter needs it, since its window starts one
    // texel before x0, at -1 for the first column.
    x = std::clamp<int64_t>(x, 0, (int64_t)w - 1);
    y = std::clamp<int64_t>(y, 0, (int64_t)h - 1);
    return src[((size_t)y * w + (size_t)x) * 4 + c];
  };
  // Each axis halves only when it is above 1.
  int sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1;
  for (uint32_t y = 0; y < nh; ++y)
    for (uint32_t x = 0; x < nw; ++x) {
      uint8_t* d = out->data() + ((size_t)y * nw + x) * 4;
      int64_t x0 = (int64_t)x * sx, y0 = (int64_t)y * sy;
      for (int c = 0; c < 4; ++c) {
        uint32_t v;
        if (kind == D3DX_FILTER_POINT || kind == D3DX_FILTER_NONE) {
          v = at(x0, y0, c);
        } else if (kind == D3DX_FILTER_TRIANGLE) {
          // Tent weights 1 3 3 1 across the two source texels and their neighbours.
          static const uint32_t kW[4] = {1, 3, 3, 1};
          uint32_t sum = 0, total = 0;
          for (int j = 0; j < (sy == 2 ? 4 : 1); ++j)
            for (int i = 0; i < (sx == 2 ? 4 : 1); ++i) {
              uint32_t wt = (sx == 2 ? kW[i] : 1) * (sy == 2 ? kW[j] : 1);
              sum += wt * at(x0 + (sx == 2 ? i - 1 : 0), y0 + (sy == 2 ? j - 1 : 0), c);
              // Adds up the weights really used: 64 when both axes halve, 8 when one does.
              // Dividing by this total keeps a flat colour unchanged.
              total += wt;
            }
          v = (sum + total / 2) / total;
        } else {
          uint32_t sum = 0;
          for (int j = 0; j < sy; ++j)
            for (int i = 0; i < sx; ++i) sum += at(x0 + i, y0 + j, c);
          // 4, 2 or 1 texels, as an axis of length 1 gives just one sample. Adding n / 2 rounds to
          // nearest.
          uint32_t n = (uint32_t)(sx * sy);
          v = (sum + n / 2) / n;
        }
        d[c] = (uint8_t)v;
      }
    }
}

void ResizeBGRA(const uint8_t* src, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh, DWORD filter,
                std::vector<uint8_t>* out) {
  if (nw == w && nh == h) {
    out->assign(src, src + (size_t)w * h * 4);
    return;
  }
  // Exactly half size goes to HalveBGRA, so here the full filter choice applies. Elsewhere in this
  // function the kinds other than point and none become bilinear.
  if (nw == std::max(1u, w / 2) && nh == std::max(1u, h / 2)) {
    HalveBGRA(src, w, h, filter, out);
    return;
  }
  out->resize((size_t)nw * nh * 4);
  DWORD kind = filter & 0xFF;
  bool point = kind == D3DX_FILTER_POINT || kind == D3DX_FILTER_NONE;
  for (uint32_t y = 0; y < nh; ++y)
    for (uint32_t x = 0; x < nw; ++x) {
      uint8_t* d = out->data() + ((size_t)y * nw + x) * 4;
      // Maps pixel centres to pixel centres. Going from width 4 to 8, x = 3 gives 3.5 * 4 / 8 -
      // 0.5 = 1.25, a mix of three quarters of column 1 and one quarter of column 2.
      double fx = ((double)x + 0.5) * w / nw - 0.5, fy = ((double)y + 0.5) * h / nh - 0.5;
      if (point) {
        uint32_t px = std::min(w - 1, (uint32_t)std::max(0.0, fx + 0.5));
        uint32_t py = std::min(h - 1, (uint32_t)std::max(0.0, fy + 0.5));
        memcpy(d, src + ((size_t)py * w + px) * 4, 4);
        continue;
      }
      fx = std::clamp(fx, 0.0, (double)w - 1);
      fy = std::clamp(fy, 0.0, (double)h - 1);
      uint32_t x0 = (uint32_t)fx, y0 = (uint32_t)fy;
      // At the last column or row the second sample is the first one again, so nothing past the
      // border is read.
      uint32_t x1 = std::min(w - 1, x0 + 1), y1 = std::min(h - 1, y0 + 1);
      double ax = fx - x0, ay = fy - y0;
      for (int c = 0; c < 4; ++c) {
        double top = src[((size_t)y0 * w + x0) * 4 + c] * (1 - ax) + src[((size_t)y0 * w + x1) * 4 + c] * ax;
        double bot = src[((size_t)y1 * w + x0) * 4 + c] * (1 - ax) + src[((size_t)y1 * w + x1) * 4 + c] * ax;
        d[c] = (uint8_t)(top * (1 - ay) + bot * ay + 0.5);
      }
    }
}

// Block by block on the calling thread: libsquish's whole-image calls start
// a thread team for every image, which costs more than small levels take.
void CompressDXT(const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch, D3DFORMAT f, uint8_t* out,
                 bool quality) {
  int flags = SquishFlags(f) | (quality ? squish::kColourClusterFit : squish::kColourRangeFit);
  uint32_t blockBytes = f == D3DFMT_DXT1 ? 8 : 16;
  uint8_t rgba[64];
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4) {
      int mask = 0;
      for (uint32_t py = 0; py < 4; ++py)
        for (uint32_t px = 0; px < 4; ++px) {
          uint32_t x = bx + px, y = by + py;
          uint8_t* d = rgba + (py * 4 + px) * 4;
          // Texels beyond the edge of the image get no mask bit, and squish leaves them out of the
          // fit. A 2 x 2 level sets bits 0, 1, 4 and 5, mask 0x33, so the zero filler does not
          // darken the block.
          if (x < w && y < h) {
            const uint8_t* s = bgra + (size_t)y * pitch + (size_t)x * 4;
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
            mask |= 1 << (py * 4 + px);
          } else {
            d[0] = d[1] = d[2] = d[3] = 0;
          }
        }
      squish::CompressMasked(rgba, mask, out, flags);
      out += blockBytes;
    }
}

// Decodes whole 4 x 4 blocks into a small buffer and copies out just the part inside the image, so
// bgra needs w * h * 4 bytes without rounding up to blocks.
void DecompressDXT(const uint8_t* blocks, uint32_t w, uint32_t h, D3DFORMAT f, uint8_t* bgra) {
  int flags = SquishFlags(f);
  uint32_t blockBytes = f == D3DFMT_DXT1 ? 8 : 16;
  uint8_t rgba[64];
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4) {
      squish::Decompress(rgba, blocks, flags);
      blocks += blockBytes;
      uint32_t rows = std::min(4u, h - by), columns = std::min(4u, w - bx);
      for (uint32_t py = 0; py < rows; ++py) {
        uint8_t* d = bgra + (((size_t)(by + py)) * w + bx) * 4;
        for (uint32_t px = 0; px < columns; ++px) {
          // RGBA bytes to BGRA: swap the first and third byte of each texel.
          uint32_t v;
          memcpy(&v, rgba + (py * 4 + px) * 4, 4);
          // Keeps the second and fourth bytes and swaps the others. On a little-endian machine,
          // bytes 11 22 33 44 load as 0x44332211 and become 0x44112233, stored as 33 22 11 44.
          v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
          memcpy(d + px * 4, &v, 4);
        }
      }
    }
}

}  // namespace d3dximg
