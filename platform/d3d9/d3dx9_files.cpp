// DDS, TGA and BMP files: decoding with every field checked against the real
// size, and the writers the tools and fixtures use.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3dx9_image.h"

namespace d3dximg {

namespace files_cpp {

// Turns a file held in memory into an Image, and turns pixels back into DDS, TGA or BMP bytes.
// Decode looks at the leading bytes and hands the buffer to one decoder, with TGA as the fallback.
// DDS keeps its stored format and copies each level as it stands, while TGA and BMP are unpacked
// to top-first BGRA between InitPlain, which sets up the buffer, and SettleAlpha, which picks the
// final format. The decoders here first prove that an offset lies inside the file and then compare
// against the bytes left, so the unsigned subtraction cannot wrap. The writers place fields at the
// offsets these decoders read.
inline uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
// Builds the value from single bytes, so p needs no alignment and the host's byte order does not
// matter. The caller must have checked that four bytes are there.
inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// Appends the low `bytes` bytes of v, lowest first, the mirror of Le16 and Le32. Since v has 32
// bits, `bytes` must not exceed 4.
inline void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back((uint8_t)(v >> (i * 8)));
}

// The edge tests come before the product. With both edges at most 16384 the 64-bit product cannot
// overflow, whatever the header held. A 16384 x 4096 image is exactly 2^26 pixels and passes; one
// more row fails.
bool SizeOk(uint64_t w, uint64_t h) { return w >= 1 && h >= 1 && w <= kMaxEdge && h <= kMaxEdge && w * h <= kMaxPixels; }

// DDS header fields and flags.
enum : uint32_t {
  kDdsMagic = 0x20534444,  // "DDS "
  kDdsHeaderSize = 124,
  kPfSize = 32,
  kDdsdMipCount = 0x20000,
  kDdsdDepth = 0x800000,
  kPfAlphaPixels = 0x1,
  kPfAlpha = 0x2,
  kPfFourCC = 0x4,
  kPfRgb = 0x40,
  kPfLuminance = 0x20000,
  kPfBumpDuDv = 0x80000,
  kCaps2Cubemap = 0x200,
  // Six bits, one for each face. DecodeDDS wants them all set before it accepts a cube map.
  kCaps2AllFaces = 0xFC00,
  kCaps2Volume = 0x200000,
};

// Format of a DDS pixel format block; UNKNOWN when unsupported.
D3DFORMAT DdsFormat(uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // A four-character code settles the format alone; the bit count and masks are not looked at. The
  // D3DFMT_DXTn values are those codes as integers, which is why the cast is enough.
  if (flags & kPfFourCC) {
    switch (fourCC) {
      case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        return (D3DFORMAT)fourCC;
      default: return D3DFMT_UNKNOWN;
    }
  }
  // The alpha mask counts just when this flag is set. A 32-bit file with mask 0xFF000000 but no
  // flag becomes X8R8G8B8, and its fourth byte is ignored in conversion.
  bool alpha = (flags & kPfAlphaPixels) != 0;
  if (flags & kPfRgb) {
    if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return alpha && a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000) return alpha && a == 0xFF000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
    if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return D3DFMT_R8G8B8;
    if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return D3DFMT_R5G6B5;
    if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F) return alpha && a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    // Unlike the 32-bit and 5-5-5 layouts, 4-4-4 has no alpha-less fallback here, so without the
    // flag and the 0xF000 mask it is refused.
    if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF && alpha && a == 0xF000) return D3DFMT_A4R4G4B4;
    return D3DFMT_UNKNOWN;
  }
  if ((flags & kPfLuminance) && bits == 8 && r == 0xFF) return D3DFMT_L8;
  if ((flags & kPfLuminance) && bits == 16 && r == 0xFF && alpha && a == 0xFF00) return D3DFMT_A8L8;
  if ((flags & kPfAlpha) && bits == 8 && a == 0xFF) return D3DFMT_A8;
  if ((flags & kPfBumpDuDv) && bits == 16 && r == 0xFF && g == 0xFF00) return D3DFMT_V8U8;
  return D3DFMT_UNKNOWN;
}

struct PixelFormatFields {
  // The order is that of the pixel format block on disk. DdsPixelFormat fills it by position and
  // WriteDDS writes it in the same order, so reordering the fields changes the file.
  uint32_t flags, fourCC, bits, r, g, b, a;
};

// The inverse of DdsFormat: for each format listed, the fields returned here map back to the same
// format there. Change the two together, or written files stop loading as what they were.
PixelFormatFields DdsPixelFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: return {kPfRgb | kPfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    case D3DFMT_X8R8G8B8: return {kPfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    case D3DFMT_A8B8G8R8: return {kPfRgb | kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
    case D3DFMT_X8B8G8R8: return {kPfRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0};
    case D3DFMT_R8G8B8: return {kPfRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    case D3DFMT_R5G6B5: return {kPfRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    case D3DFMT_X1R5G5B5: return {kPfRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0};
    case D3DFMT_A1R5G5B5: return {kPfRgb | kPfAlphaPixels, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    case D3DFMT_A4R4G4B4: return {kPfRgb | kPfAlphaPixels, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
    case D3DFMT_L8: return {kPfLuminance, 0, 8, 0xFF, 0, 0, 0};
    case D3DFMT_A8L8: return {kPfLuminance | kPfAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00};
    case D3DFMT_A8: return {kPfAlpha, 0, 8, 0, 0, 0, 0xFF};
    case D3DFMT_V8U8: return {kPfBumpDuDv, 0, 16, 0xFF, 0xFF00, 0, 0};
    // Formats not listed write their own number as the four-character code, which is right for the
    // DXT formats.
    default: return {kPfFourCC, (uint32_t)f, 0, 0, 0, 0, 0};
  }
}

// TGA and BMP rows land here as BGRA; `rowOf` maps a file row to an image row.
void InitPlain(Image* out, uint32_t w, uint32_t h, D3DXIMAGE_FILEFORMAT fileFormat) {
  *out = Image{};
  out->format = D3DFMT_A8R8G8B8;
  out->fileFormat = fileFormat;
  out->width = w;
  out->height = h;
  // One level of zeroed, tightly packed 4-byte pixels. The decoders then write whole rows into
  // data[0], so row y starts at y * w * 4.
  out->data.assign(1, std::vector<uint8_t>((size_t)w * h * 4));
}

// Plain images without any alpha below 255 load as X8R8G8B8.
void SettleAlpha(Image* img, bool hasAlpha) {
  // Changes the label and leaves the bytes alone: X8R8G8B8 has the same layout, and the fourth
  // byte of each pixel is already 255 at this point.
  if (!hasAlpha) img->format = D3DFMT_X8R8G8B8;
}

}  // namespace files_cpp

using namespace files_cpp;

// Checks the header, works out how many bytes the levels need, and copies them unconverted. The
// result is built in a local Image and moved to *out at the end, so a refused file leaves *out as
// it was.
HRESULT DecodeDDS(const uint8_t* p, size_t size, Image* out) {
  // 128 is the 4-byte magic plus the 124-byte header. This test must come first, as the
  // fixed-offset reads below rely on it.
  if (size < 128 || Le32(p) != kDdsMagic || Le32(p + 4) != kDdsHeaderSize || Le32(p + 76) != kPfSize)
    return D3DXERR_INVALIDDATA;
  uint32_t flags = Le32(p + 8), height = Le32(p + 12), width = Le32(p + 16), depth = Le32(p + 24);
  uint32_t mips = Le32(p + 28), caps2 = Le32(p + 112);
  D3DFORMAT format = DdsFormat(Le32(p + 80), Le32(p + 84), Le32(p + 88), Le32(p + 92), Le32(p + 96), Le32(p + 100),
                               Le32(p + 104));
  if (format == D3DFMT_UNKNOWN || !SizeOk(width, height)) return D3DXERR_INVALIDDATA;
  Image img;
  img.format = format;
  img.fileFormat = D3DXIFF_DDS;
  img.width = width;
  img.height = height;
  if (caps2 & kCaps2Volume) {
    // The depth limit and the product are both needed: SizeOk looked at a single slice, and a
    // volume multiplies that by depth.
    if (!(flags & kDdsdDepth) || depth < 1 || depth > 2048 || (uint64_t)width * height * depth > kMaxPixels)
      return D3DXERR_INVALIDDATA;
    img.type = D3DRTYPE_VOLUMETEXTURE;
    img.depth = depth;
  } else if (caps2 & kCaps2Cubemap) {
    // Only complete cube maps: the layer has no partial ones.
    if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) return D3DXERR_INVALIDDATA;
    img.type = D3DRTYPE_CUBETEXTURE;
    img.faces = 6;
  }
  uint32_t full = FullMipCount(width, height);
  // The chain of a volume runs until depth is 1 too. A 4 x 4 x 16 volume has 5 levels, although 4
  // x 4 alone has 3.
  if (img.type == D3DRTYPE_VOLUMETEXTURE) full = std::max(full, FullMipCount(depth, 1));
  // A count of 0, or one without its flag, means just the top level.
  img.levels = (flags & kDdsdMipCount) && mips ? mips : 1;
  if (img.levels > full) return D3DXERR_INVALIDDATA;
  // Every level of every face must lie inside the file before anything is copied.
  uint64_t need = 0;
  for (uint32_t l = 0; l < img.levels; ++l)
    need += LevelBytes(format, MipSize(width, l), MipSize(height, l)) *
            (img.type == D3DRTYPE_VOLUMETEXTURE ? MipSize(depth, l) : 1);
  need *= img.faces;
  // size is at least 128 here, so the subtraction cannot wrap. Extra bytes after the last level
  // are accepted.
  if (need > size - 128) return D3DXERR_INVALIDDATA;
  const uint8_t* at = p + 128;
  img.data.resize((size_t)img.faces * img.levels);
  for (uint32_t f = 0; f < img.faces; ++f)
    for (uint32_t l = 0; l < img.levels; ++l) {
      size_t bytes = (size_t)LevelBytes(format, MipSize(width, l), MipSize(height, l)) *
                     (img.type == D3DRTYPE_VOLUMETEXTURE ? MipSize(depth, l) : 1);
      // Levels lie in the file face by face, largest first, which is the order of Image::data. For
      // a cube with 3 levels, face 2 level 1 goes to index 7.
      img.data[f * img.levels + l].assign(at, at + bytes);
      at += bytes;
    }
  *out = std::move(img);
  return D3D_OK;
}

// Writes the 128-byte header and then the levels. Returns false without touching *out when the
// number of buffers does not match faces * levels; the size of each buffer is not compared with
// the format, so the caller must supply full levels.
bool WriteDDS(const Image& img, std::vector<uint8_t>* out) {
  if (img.levels < 1 || img.data.size() != (size_t)img.faces * img.levels) return false;
  bool compressed = D3D9_IsCompressedFormat(img.format);
  bool volume = img.type == D3DRTYPE_VOLUMETEXTURE;
  out->clear();
  Put(out, kDdsMagic, 4);
  Put(out, kDdsHeaderSize, 4);
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (compressed ? 0x80000u : 0x8u) | (img.levels > 1 ? (uint32_t)kDdsdMipCount : 0u) |
                   (volume ? (uint32_t)kDdsdDepth : 0u);
  Put(out, flags, 4);
  Put(out, img.height, 4);
  Put(out, img.width, 4);
  // Holds the bytes of the whole top level for compressed formats and of one row otherwise, in
  // step with the flag chosen above. A 256-wide A8R8G8B8 image gives 1024.
  Put(out, compressed ? (uint32_t)LevelBytes(img.format, img.width, img.height) : RowBytes(img.format, img.width), 4);
  Put(out, volume ? img.depth : 0, 4);
  Put(out, img.levels, 4);
  // These 44 zero bytes bring the pixel format block to offset 76, where DecodeDDS looks for its
  // size.
  for (int i = 0; i < 11; ++i) Put(out, 0, 4);
  PixelFormatFields pf = DdsPixelFormat(img.format);
  Put(out, kPfSize, 4);
  for (uint32_t v : {pf.flags, pf.fourCC, pf.bits, pf.r, pf.g, pf.b, pf.a}) Put(out, v, 4);
  uint32_t caps = 0x1000 | (img.levels > 1 ? 0x400008u : 0u) | (img.faces == 6 || volume ? 0x8u : 0u);
  uint32_t caps2 = img.faces == 6 ? kCaps2Cubemap | kCaps2AllFaces : volume ? kCaps2Volume : 0u;
  Put(out, caps, 4);
  Put(out, caps2, 4);
  for (int i = 0; i < 3; ++i) Put(out, 0, 4);
  // data is already face-major, so plain concatenation gives the order DecodeDDS reads back.
  for (const auto& level : img.data) out->insert(out->end(), level.begin(), level.end());
  return true;
}

// Unpacks the stored pixels into `raw` in file order, then converts and places each row. *out is
// reset before run-length data is read, so its contents mean something only after D3D_OK.
HRESULT DecodeTGA(const uint8_t* p, size_t size, Image* out) {
  if (size < 18) return D3DXERR_INVALIDDATA;
  uint32_t idLength = p[0], mapType = p[1], type = p[2], mapLength = Le16(p + 5), mapBits = p[7];
  uint32_t width = Le16(p + 12), height = Le16(p + 14), bits = p[16], descriptor = p[17];
  bool rle = type == 10 || type == 11;
  bool grey = type == 3 || type == 11;
  if ((type != 2 && type != 3 && type != 10 && type != 11) || mapType > 1 || !SizeOk(width, height))
    return D3DXERR_INVALIDDATA;
  // Grey images must have 8 bits; colour images 16, 24 or 32. This keeps bpp between 1 and 4 and
  // ties each size to one row format below.
  if (grey ? bits != 8 : (bits != 16 && bits != 24 && bits != 32)) return D3DXERR_INVALIDDATA;
  // A colour map on a true-colour image is skipped.
  uint64_t at = 18 + (uint64_t)idLength + (mapType ? (uint64_t)mapLength * ((mapBits + 7) / 8) : 0);
  if (at > size) return D3DXERR_INVALIDDATA;
  uint32_t bpp = bits / 8;
  uint64_t pixels = (uint64_t)width * height;
  // Raw data has a known size and is checked once here. The length of run-length data is unknown
  // until it is walked, so each packet is checked in the loop.
  if (!rle && pixels * bpp > size - at) return D3DXERR_INVALIDDATA;
  InitPlain(out, width, height, D3DXIFF_TGA);
  std::vector<uint8_t> raw(pixels * bpp);
  if (rle) {
    uint64_t n = 0;
    while (n < pixels) {
      if (at >= size) return D3DXERR_INVALIDDATA;
      // The low seven bits hold the count less one and the top bit marks a run. 0x83 repeats one
      // pixel 4 times; 0x02 is followed by 3 separate pixels.
      uint32_t head = p[at++], count = (head & 0x7F) + 1;
      // Stops a packet from writing past `raw`. Packets may cross row ends, because the image is
      // unpacked as one long line of pixels.
      if (count > pixels - n) return D3DXERR_INVALIDDATA;
      if (head & 0x80) {
        if (bpp > size - at) return D3DXERR_INVALIDDATA;
        for (uint32_t i = 0; i < count; ++i) memcpy(&raw[(n + i) * bpp], p + at, bpp);
        at += bpp;
      } else {
        if ((uint64_t)count * bpp > size - at) return D3DXERR_INVALIDDATA;
        memcpy(&raw[n * bpp], p + at, (size_t)count * bpp);
        at += (uint64_t)count * bpp;
      }
      n += count;
    }
  } else {
    memcpy(raw.data(), p + at, raw.size());
  }
  bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
  bool alphaBits = (descriptor & 0x0F) != 0;
  bool hasAlpha = false;
  // Without alpha bits in the descriptor the X formats are chosen, and RowToBGRA then gives 255
  // instead of whatever the spare bits hold.
  D3DFORMAT rowFormat = grey ? D3DFMT_L8 : bits == 16 ? (alphaBits ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5)
                                  : bits == 24 ? D3DFMT_R8G8B8 : (alphaBits ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom first unless the descriptor says otherwise. With height 4, file row 0
    // lands in image row 3.
    uint8_t* dst = out->data[0].data() + (size_t)(topDown ? y : height - 1 - y) * width * 4;
    RowToBGRA(rowFormat, &raw[(size_t)y * width * bpp], width, dst);
    if (rightToLeft)
      for (uint32_t x = 0; x < width / 2; ++x)
        for (int c = 0; c < 4; ++c) std::swap(dst[x * 4 + c], dst[(width - 1 - x) * 4 + c]);
    for (uint32_t x = 0; x < width; ++x) hasAlpha |= dst[x * 4 + 3] != 255;
  }
  SettleAlpha(out, hasAlpha);
  return D3D_OK;
}

// Takes rows top first and writes them bottom first, as the cleared 0x20 bit in the descriptor
// tells DecodeTGA.
void EncodeTGA(const uint8_t* bgra, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  out->assign(18, 0);
  (*out)[2] = 2;
  (*out)[12] = (uint8_t)w;
  (*out)[13] = (uint8_t)(w >> 8);
  (*out)[14] = (uint8_t)h;
  (*out)[15] = (uint8_t)(h >> 8);
  (*out)[16] = 32;
  (*out)[17] = 0x08;  // 8 alpha bits, bottom row first
  for (uint32_t y = h; y-- > 0;) out->insert(out->end(), bgra + (size_t)y * w * 4, bgra + (size_t)(y + 1) * w * 4);
}

HRESULT DecodeBMP(const uint8_t* p, size_t size, Image* out) {
  if (size < 26 || p[0] != 'B' || p[1] != 'M') return D3DXERR_INVALIDDATA;
  uint32_t offBits = Le32(p + 10), infoSize = Le32(p + 14);
  // 12 is the short core header with 16-bit sizes; the others share the layout of the 40-byte
  // header for the fields read below.
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return D3DXERR_INVALIDDATA;
  if ((uint64_t)14 + infoSize > size) return D3DXERR_INVALIDDATA;
  int64_t width, height;
  uint32_t bits, compression = 0, colours = 0;
  if (infoSize == 12) {
    width = Le16(p + 18);
    height = (int16_t)Le16(p + 20);
    if (Le16(p + 22) != 1) return D3DXERR_INVALIDDATA;
    bits = Le16(p + 24);
  } else {
    width = (int32_t)Le32(p + 18);
    height = (int32_t)Le32(p + 22);
    if (Le16(p + 26) != 1) return D3DXERR_INVALIDDATA;
    bits = Le16(p + 28);
    compression = Le32(p + 30);
    colours = Le32(p + 46);
  }
  bool topDown = height < 0;
  // A negative height marks rows stored top first. The value is held in 64 bits, so even the
  // lowest 32-bit height can be negated, and SizeOk then refuses it.
  if (topDown) height = -height;
  if (width <= 0 || !SizeOk((uint64_t)width, (uint64_t)height)) return D3DXERR_INVALIDDATA;
  uint32_t w = (uint32_t)width, h = (uint32_t)height;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return D3DXERR_INVALIDDATA;
  // Uncompressed, or bit fields for 16 and 32 bits; run-length forms are refused.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return D3DXERR_INVALIDDATA;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3) {
    // The masks follow a 40-byte header, or sit inside a larger one.
    if ((uint64_t)14 + 40 + 12 > size) return D3DXERR_INVALIDDATA;
    for (int i = 0; i < 3; ++i) masks[i] = Le32(p + 54 + i * 4);
    // The alpha mask exists just in headers of 56 bytes or more. Otherwise it stays 0, and the
    // pixel loop takes that as opaque.
    if (infoSize >= 56) masks[3] = Le32(p + 66);
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  }
  // Palette for 1, 4 and 8 bits: 3-byte entries after a core header, else 4.
  std::vector<uint8_t> palette;
  if (bits <= 8) {
    uint32_t entry = infoSize == 12 ? 3 : 4, count = colours ? colours : 1u << bits;
    if (count > 256) return D3DXERR_INVALIDDATA;
    uint64_t at = 14 + (uint64_t)infoSize + (compression == 3 ? 12 : 0);
    if (at + (uint64_t)count * entry > size) return D3DXERR_INVALIDDATA;
    // Room for 256 entries whatever the count, so an index of up to 8 bits stays inside the table.
    // Entries past the count remain zero.
    palette.assign(256 * 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
      memcpy(&palette[i * 4], p + at + (uint64_t)i * entry, 3);
      palette[i * 4 + 3] = 255;
    }
  }
  // Rows are padded to a multiple of 4 bytes. Three 24-bit pixels take 9 bytes, and (72 + 31) / 32
  // * 4 gives 12.
  uint64_t stride = (((uint64_t)w * bits + 31) / 32) * 4;
  if (offBits > size || stride * h > size - offBits) return D3DXERR_INVALIDDATA;
  InitPlain(out, w, h, D3DXIFF_BMP);
  // A mask's shift and width for bit-field pixels.
  auto field = [](uint32_t v, uint32_t mask) -> uint8_t {
    // A zero mask has no lowest bit to find and would lead to a division by zero below.
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t width = (uint32_t)__builtin_popcount(mask >> shift);
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum directly.
    uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    uint64_t value = (v & mask) >> shift;
    // Scales to 0..255 with rounding. For mask 0x7C00 and field value 16, (16 * 255 + 15) / 31 is
    // 132. The 64-bit value keeps the product from overflowing for wide masks.
    return (uint8_t)((value * 255 + max / 2) / max);
  };
  bool hasAlpha = false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = p + offBits + (size_t)y * stride;
    uint8_t* dst = out->data[0].data() + (size_t)(topDown ? y : h - 1 - y) * w * 4;
    for (uint32_t x = 0; x < w; ++x, dst += 4) {
      if (bits <= 8) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 10 reads byte 1 shifted by 5.
        uint32_t perByte = 8 / bits, shift = (perByte - 1 - x % perByte) * bits;
        uint32_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        memcpy(dst, &palette[index * 4], 4);
      } else if (bits == 24) {
        memcpy(dst, row + x * 3, 3);
        dst[3] = 255;
      } else {
        uint32_t v = bits == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
        if (bits == 32 && compression == 0) {
          memcpy(dst, row + x * 4, 3);
          dst[3] = 255;  // the fourth byte of a plain 32-bit row is unused
        } else {
          dst[2] = field(v, masks[0]);
          dst[1] = field(v, masks[1]);
          dst[0] = field(v, masks[2]);
          dst[3] = masks[3] ? field(v, masks[3]) : 255;
        }
      }
      hasAlpha |= dst[3] != 255;
    }
  }
  SettleAlpha(out, hasAlpha);
  return D3D_OK;
}

// Writes a 14-byte file header and a 56-byte info header, the smallest from which DecodeBMP reads
// an alpha mask. The positive height goes with the bottom-first rows.
void EncodeBMP(const uint8_t* bgra, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  // 32-bit rows with bit fields so that alpha survives.
  uint32_t headerBytes = 14 + 56, dataBytes = w * h * 4;
  out->clear();
  out->push_back('B');
  out->push_back('M');
  Put(out, headerBytes + dataBytes, 4);
  Put(out, 0, 4);
  Put(out, headerBytes, 4);
  Put(out, 56, 4);
  Put(out, w, 4);
  Put(out, h, 4);
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, 3, 4);
  Put(out, dataBytes, 4);
  Put(out, 2835, 4);
  Put(out, 2835, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  // Red, green, blue, alpha: the order in which DecodeBMP fills `masks`, starting at offset 54.
  for (uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) Put(out, m, 4);
  for (uint32_t y = h; y-- > 0;) out->insert(out->end(), bgra + (size_t)y * w * 4, bgra + (size_t)(y + 1) * w * 4);
}

HRESULT Decode(const void* data, size_t size, Image* out) {
  const uint8_t* p = (const uint8_t*)data;
  if (!p || size == 0) return D3DXERR_INVALIDDATA;
  if (size >= 4 && Le32(p) == kDdsMagic) return DecodeDDS(p, size, out);
  if (size >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return DecodePNG(p, size, out);
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return DecodeJPEG(p, size, out);
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return DecodeBMP(p, size, out);
  // TGA has no signature, so unrecognised data ends up here and is judged by its header fields
  // alone. Moving this test up would let it claim other formats.
  return DecodeTGA(p, size, out);
}

}  // namespace d3dximg
