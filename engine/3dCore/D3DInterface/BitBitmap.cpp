/*
 * Turns pictures into DDS or TGA file images in heap blocks. A bitmap holds either a Direct3D
 * texture loaded from a file or a plain pixel array, and GetMipLevel is the bridge that copies a
 * level of the first kind into the second. Pasting and TGA output need pixels, while compression
 * accepts both. Compression builds the mip chain, encodes it to DDS and sends the bytes through
 * g_DXTWriteHook into the shared g_output, so two compressions must not overlap.
 */
#include "engine/3dCore/D3DInterface/BitBitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/TextureFile.h"
#include "engine/Misc/error.h"
#include "engine/Misc/memory.h"
#include "platform/d3d9/d3dx9_image.h"

// A replacement that does not pass its data on to DXTWriteToOutput leaves the output count at 0,
// so the compressor then returns a block with size 0.
DXTWriteHook g_DXTWriteHook = DXTWriteToOutput;

namespace bitbitmap_cpp {

// The compression in progress: one at a time.
struct Output {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  // Bytes appended so far, never above capacity; it becomes the size of the finished buffer.
  uint32_t count = 0;
};
Output g_output;

// Any format other than DXT3 and DXT5 falls back to DXT1, so the encoder is always handed a block
// format.
D3DFORMAT DxtFormatOf(D3DFORMAT format) {
  return format == D3DFMT_DXT3 || format == D3DFMT_DXT5 ? format : D3DFMT_DXT1;
}

}  // namespace bitbitmap_cpp

using namespace bitbitmap_cpp;

void ReportTextureLoadFailure(HRESULT hr, const char* name) {
  if (hr == D3DERR_OUTOFVIDEOMEMORY) ReportError("Failed to load [%s] -- Out of video memory !", name);
  else if (hr == D3DXERR_INVALIDDATA) ReportError("Failed to load [%s] -- File is corrupted !", name);
  else if (hr == E_OUTOFMEMORY) ReportError("Failed to load [%s] -- Out of memory !", name);
  ReportError("Failed to load [%s]", name);
}

// Frees the block but not the struct, which stays with the caller and reads as empty afterwards.
void FreeDXTBuffer(DXTBuffer* buffer) {
  if (!buffer) return;
  SafeFree(buffer->data);
  buffer->data = nullptr;
  buffer->size = 0;
}

void DXTWriteToOutput(const void* data, uint32_t size) {
  // Comparing with the room left avoids the wrap that count + size could have. A piece that does
  // not fit is dropped whole, and the count stays as it was.
  if (!g_output.data || size > g_output.capacity - g_output.count) {
    ReportError("DXT buffer overload !");
    return;
  }
  memcpy(g_output.data + g_output.count, data, size);
  g_output.count += size;
}

BitBitmap::BitBitmap(const char* fileName, int32_t mipmapped) {
  TextureFileData file;
  if (!ReadTextureFile(fileName, "Cannot open texture file [%s] !", "system/defaulttexture.dds", &file)) return;
  // Zero levels asks D3DX for the full mip chain, one for the top level alone. The system-memory
  // pool keeps the surfaces lockable for GetMipLevel and CompressToDXT.
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      D3DInterface::GetDevice(), file.data, file.size, 0, 0, mipmapped ? 0 : 1, 0, D3DFMT_A8R8G8B8,
      D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture);
  if (FAILED(hr)) {
    ReportTextureLoadFailure(hr, fileName ? fileName : "");
    texture = nullptr;
    return;
  }
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  width = (int32_t)desc.Width;
  height = (int32_t)desc.Height;
}

BitBitmap::BitBitmap(int32_t w, int32_t h, const uint32_t* source, int32_t pitch) : width(w), height(h) {
  // An empty size leaves pixels null while width and height keep the given values, so other
  // methods must test pixels and not the size.
  if (w < 1 || h < 1) return;
  pixels = (uint32_t*)MemAlloc((size_t)w * h * 4);
  if (source)
    for (int32_t y = 0; y < h; ++y)
      memcpy(pixels + (size_t)y * w, (const uint8_t*)source + (ptrdiff_t)y * pitch, (size_t)w * 4);
}

BitBitmap::~BitBitmap() {
  MemFree(pixels);
  if (texture) texture->Release();
}

BitBitmap* BitBitmap::GetMipLevel(int32_t level) {
  if (!texture) {
    ReportError(nullptr);
    return nullptr;
  }
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* surface = nullptr;
  // A negative level is caught before the cast would turn it into a huge unsigned one. Both cases
  // then try level 0.
  if (level < 0 || FAILED(texture->GetSurfaceLevel((UINT)level, &surface))) {
    if (FAILED(texture->GetSurfaceLevel(0, &surface))) {
      ReportError("Cannot get %i mip level", level);
      return nullptr;
    }
  }
  surface->GetDesc(&desc);
  D3DLOCKED_RECT locked;
  if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    ReportError(nullptr);
    surface->Release();
    return nullptr;
  }
  // The constructor copies the rows, so this must come before the unlock. The caller deletes the
  // result.
  BitBitmap* result = new BitBitmap((int32_t)desc.Width, (int32_t)desc.Height, (const uint32_t*)locked.pBits, locked.Pitch);
  surface->UnlockRect();
  surface->Release();
  return result;
}

void BitBitmap::Blit(int32_t x, int32_t y, const BitBitmap* source) {
  // The source must fit entirely, as nothing is clipped: a 4-wide source at x = 6 in an 8-wide
  // bitmap is refused because 4 > 8 - 6. Subtracting keeps a large x or y from overflowing a sum.
  if (!pixels || !source || !source->pixels || x < 0 || y < 0 || source->width > width - x ||
      source->height > height - y) {
    ReportError(nullptr);
    return;
  }
  for (int32_t row = 0; row < source->height; ++row)
    memcpy(pixels + (size_t)(y + row) * width + x, source->pixels + (size_t)row * source->width,
           (size_t)source->width * 4);
}

// Works on a tightly packed copy of the input, so the caller's pixels stay unchanged and a padded
// pitch matters only for the first copy.
DXTBuffer BitBitmap::Compress(const uint8_t* bgra, int32_t pitch, int32_t mipmapped, D3DFORMAT format) {
  d3dximg::Image image;
  image.format = DxtFormatOf(format);
  image.width = (uint32_t)width;
  image.height = (uint32_t)height;
  image.levels = mipmapped ? d3dximg::FullMipCount(image.width, image.height) : 1;
  std::vector<uint8_t> level((size_t)width * height * 4), half;
  for (int32_t y = 0; y < height; ++y) memcpy(&level[(size_t)y * width * 4], bgra + (ptrdiff_t)y * pitch, (size_t)width * 4);
  uint32_t w = image.width, h = image.height;
  for (uint32_t l = 0; l < image.levels; ++l) {
    if (l) {
      // Each level is made from the one before it, so w and h must still hold the old size here.
      // An 8x2 picture gives 8x2, 4x1, 2x1 and 1x1, neither side falling below 1.
      d3dximg::HalveBGRA(level.data(), w, h, D3DX_FILTER_TRIANGLE, &half);
      level.swap(half);
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
    image.data.emplace_back((size_t)d3dximg::LevelBytes(image.format, w, h));
    d3dximg::CompressDXT(level.data(), w, h, w * 4, image.format, image.data.back().data());
  }
  std::vector<uint8_t> dds;
  d3dximg::WriteDDS(image, &dds);
  // The output holds the whole image: its size comes from the image, never a
  // fixed buffer that a large picture would overflow.
  g_output = Output{};
  g_output.capacity = (uint32_t)dds.size();
  g_output.data = (uint8_t*)AllocZeroed((int)dds.size(), __LINE__, __FILE__);
  // 150000 bytes go out as 65536, 65536 and 18928. The pieces add up to exactly the capacity set
  // above.
  const size_t kPiece = 0x10000;
  for (size_t at = 0; at < dds.size(); at += kPiece)
    g_DXTWriteHook(dds.data() + at, (uint32_t)std::min(kPiece, dds.size() - at));
  DXTBuffer result{g_output.data, g_output.count};
  // The block now belongs to the caller. Clearing the output makes a stray later write report an
  // error instead of landing in that block.
  g_output = Output{};
  return result;
}

DXTBuffer BitBitmap::CompressToDXT(int32_t mipmapped, D3DFORMAT format) {
  if (pixels) return Compress((const uint8_t*)pixels, width * 4, mipmapped, format);
  if (!texture) {
    ReportError(nullptr);
    return DXTBuffer{};
  }
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
    ReportError("Cannot get %i mip level", 0);
    return DXTBuffer{};
  }
  // Reads just the top level; smaller levels are computed afresh, not taken from the texture. The
  // locked pitch may exceed width * 4, and the data must be used before the unlock.
  DXTBuffer result = Compress((const uint8_t*)locked.pBits, locked.Pitch, mipmapped, format);
  texture->UnlockRect(0);
  return result;
}

// A texture-backed bitmap is refused here; its GetMipLevel result can be saved instead.
DXTBuffer BitBitmap::SaveToTGAMemory() {
  if (!pixels) {
    ReportError(nullptr);
    return DXTBuffer{};
  }
  std::vector<uint8_t> tga;
  d3dximg::EncodeTGA((const uint8_t*)pixels, (uint32_t)width, (uint32_t)height, &tga);
  DXTBuffer result{(uint8_t*)AllocZeroed((int)tga.size(), __LINE__, __FILE__), (uint32_t)tga.size()};
  if (result.data) memcpy(result.data, tga.data(), tga.size());
  return result;
}

// Puts this bitmap on the left half and the shrinking levels side by side along the top of the
// right half. The tiles array must have 16 entries, null ones being skipped, and the tiles must be
// texture-backed.
DXTBuffer BitBitmap::BuildAtlasDXT(BitBitmap* const* tiles) {
  if (!pixels || !tiles) {
    ReportError(nullptr);
    return DXTBuffer{};
  }
  BitBitmap atlas(width * 2, height, nullptr, 0);
  atlas.Blit(0, 0, this);
  int32_t x = width;
  // For a width of 256 the levels are 128, 64, 32, 16, 8 and 4 wide, starting at x = 256, 384, 448
  // and so on. They total 252 and so fit in the right half.
  for (int32_t w = width / 2, h = height / 2, k = 1; w > 2 && h > 2; w /= 2, h /= 2, ++k) {
    BitBitmap level(w, h, nullptr, 0);
    for (int t = 0; t < 16; ++t) {
      if (!tiles[t]) continue;
      BitBitmap* mip = tiles[t]->GetMipLevel(k);
      if (!mip) continue;
      // Tiles fill a 4x4 grid row by row: tile 6 goes to column 2, row 1. A tile 64 wide has a
      // 32-wide level 1, and four of those fill the 128-wide level.
      level.Blit((t % 4) * mip->width, (t / 4) * mip->height, mip);
      delete mip;
    }
    atlas.Blit(x, 0, &level);
    x += w;
  }
  // The levels are already laid out inside the picture, so no mip chain is requested for it.
  return atlas.Compress((const uint8_t*)atlas.pixels, atlas.width * 4, 0, D3DFMT_DXT1);
}

void BitBitmap::NotImplemented() { ReportError(nullptr); }
