// A 32-bit bitmap in system memory used while textures are built: loaded from
// an image file into an A8R8G8B8 system-memory texture, or held as plain
// pixels; cut into mip levels, pasted, written as TGA, and compressed to a DDS
// image with DXT1, DXT3 or DXT5 blocks.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

// A file image in a heap block, owned by the caller until FreeDXTBuffer.
struct DXTBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};
void FreeDXTBuffer(DXTBuffer* buffer);

// The compressor delivers its DDS image through this hook in pieces of any
// size; the engine's hook appends them to the current output buffer.
typedef void (*DXTWriteHook)(const void* data, uint32_t size);
extern DXTWriteHook g_DXTWriteHook;
void DXTWriteToOutput(const void* data, uint32_t size);

class BitBitmap {
 public:
  BitBitmap(const char* fileName, int32_t mipmapped);
  // width x height zero-filled pixels; with source pixels each row copies
  // width x 4 bytes and the source advances by sourcePitch bytes.
  BitBitmap(int32_t width, int32_t height, const uint32_t* sourcePixels, int32_t sourcePitch);
  ~BitBitmap();
  BitBitmap(const BitBitmap&) = delete;
  BitBitmap& operator=(const BitBitmap&) = delete;

  // A new pixel-backed bitmap of one mip level of a texture-backed bitmap
  // (level 0 when the level does not exist); null when none can be had.
  BitBitmap* GetMipLevel(int32_t level);
  void Blit(int32_t x, int32_t y, const BitBitmap* source);
  DXTBuffer CompressToDXT(int32_t mipmapped, D3DFORMAT format);
  DXTBuffer SaveToTGAMemory();
  // A DXT1 atlas of this bitmap and the mip levels 1, 2, ... of 16 tiles.
  DXTBuffer BuildAtlasDXT(BitBitmap* const* tiles);
  void NotImplemented();

  IDirect3DTexture9* texture = nullptr;
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;

 private:
  DXTBuffer Compress(const uint8_t* bgra, int32_t pitch, int32_t mipmapped, D3DFORMAT format);
};

// Reports why a load failed, then "Failed to load [%s]".
void ReportTextureLoadFailure(HRESULT result, const char* name);
