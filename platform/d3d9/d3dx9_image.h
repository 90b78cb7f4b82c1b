// Image files in memory: decoding DDS, TGA, BMP, PNG and JPEG into levels of
// one D3DFORMAT, pixel conversion through 8-bit BGRA, mip filters, DXT
// compression and DDS writing. Every decoder checks each header field against
// the bytes it was given before using it; a damaged file is refused with
// D3DXERR_INVALIDDATA and nothing is read or written out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3dx9.h"

namespace d3dximg {

// Largest edge and pixel count a decoder accepts.
constexpr uint32_t kMaxEdge = 16384;
constexpr uint64_t kMaxPixels = (uint64_t)1 << 26;

struct Image {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;  // TEXTURE, CUBETEXTURE or VOLUMETEXTURE
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_DDS;
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t levels = 1, faces = 1;
  // Face-major (face * levels + level); a volume level holds all its slices.
  std::vector<std::vector<uint8_t>> data;

  const std::vector<uint8_t>& Level(uint32_t face, uint32_t level) const { return data[face * levels + level]; }
};

// Size of one level's row of blocks or pixels, and of the whole 2D level.
uint32_t RowBytes(D3DFORMAT format, uint32_t width);
uint64_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);
uint32_t FullMipCount(uint32_t width, uint32_t height);
inline uint32_t MipSize(uint32_t size, uint32_t level) {
  size >>= level;
  return size ? size : 1;
}

// Decodes by the file's magic (TGA, which has none, last). D3D_OK,
// D3DXERR_INVALIDDATA or E_OUTOFMEMORY.
HRESULT Decode(const void* data, size_t size, Image* out);
HRESULT DecodeDDS(const uint8_t* data, size_t size, Image* out);
HRESULT DecodeTGA(const uint8_t* data, size_t size, Image* out);
HRESULT DecodeBMP(const uint8_t* data, size_t size, Image* out);
HRESULT DecodePNG(const uint8_t* data, size_t size, Image* out);
HRESULT DecodeJPEG(const uint8_t* data, size_t size, Image* out);

// Pixel conversion. A row of `width` pixels of `format` (any layout the
// decoders give, DXT excluded) to and from 8-bit B, G, R, A bytes.
bool CanConvert(D3DFORMAT format);
void RowToBGRA(D3DFORMAT format, const uint8_t* src, uint32_t width, uint8_t* bgra);
// `dither` spreads the rounding of 16-bit formats with an ordered pattern
// keyed on the row y.
void RowFromBGRA(D3DFORMAT format, const uint8_t* bgra, uint32_t width, uint8_t* dst, uint32_t y, bool dither);
// Whole level (including DXT) to/from tightly packed BGRA.
bool LevelToBGRA(D3DFORMAT format, const uint8_t* src, uint32_t width, uint32_t height, std::vector<uint8_t>* bgra);
bool LevelFromBGRA(D3DFORMAT format, const uint8_t* bgra, uint32_t width, uint32_t height, bool dither,
                   std::vector<uint8_t>* out);

// Half-size level of a BGRA image by a D3DX_FILTER_* value (point, box,
// linear, triangle); odd edges clamp.
void HalveBGRA(const uint8_t* src, uint32_t width, uint32_t height, DWORD filter, std::vector<uint8_t>* out);
// Any size to any size: point or bilinear (box when exactly halving).
void ResizeBGRA(const uint8_t* src, uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight,
                DWORD filter, std::vector<uint8_t>* out);

// DXT1/3/5 blocks of a BGRA image through libsquish (range fit unless
// `quality`); `out` must hold LevelBytes(format, width, height).
void CompressDXT(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch, D3DFORMAT format,
                 uint8_t* out, bool quality = false);
void DecompressDXT(const uint8_t* blocks, uint32_t width, uint32_t height, D3DFORMAT format, uint8_t* bgra);

// A DDS file image of `image` (2D, cube or volume; every level present).
bool WriteDDS(const Image& image, std::vector<uint8_t>* out);

// Uncompressed 32-bit images for fixtures and tools; BGRA rows, top first.
void EncodeTGA(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>* out);
void EncodeBMP(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>* out);
bool EncodePNG(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>* out);
bool EncodeJPEG(const uint8_t* bgra, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out);

}  // namespace d3dximg
