// The engine's record of one texture, as the device object's texture list
// keeps it: shared by file name and load options, or created (and unique).
// Loading honours the first loadable mip level and can compress plain images
// to DXT on the way.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

class D3DTexture {
 public:
  // Fills the record's Direct3D texture from its file; returns 0 on failure.
  // Tests may replace the image-file loader; null restores it.
  typedef int32_t (*FileLoader)(D3DTexture* texture);
  static FileLoader s_fileLoader;
  static int32_t LoadImageFile(D3DTexture* texture);

  // Loads the named file with the given options (no sharing here).
  void LoadFromFile(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t unique,
                    int32_t reducible, int32_t terrain);
  void Create(int32_t width, int32_t height, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
              int32_t renderTarget, int32_t dynamic);
  // packed: the driver stores the texture at its format's size (see
  // D3DUSAGE_PACKEDSTORAGE), also when it is made again after a reset.
  void CreateWithFallback(int32_t width, int32_t height, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                          D3DFORMAT fallbackFormat, int32_t renderTarget, int32_t dynamic, int32_t packed = 0);
  void CreateDepth(int32_t width, int32_t height, D3DFORMAT format);
  // Whether a load request may share this record.
  bool Matches(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t reducible,
               int32_t terrain) const;
  void ReleaseDefaultPool();
  void RestoreDefaultPool();
  void Reload();
  // Copies 32-bit pixels (rows of `width` pixels) into level 0, or into a rectangle of it.
  void CopyPixels(const uint32_t* pixels, const RECT* rect);
  // Calls SetLOD on the Direct3D texture of a named, mipmapped, managed texture.
  void SetLOD(int32_t level);
  // Drops one reference through the device object's list.
  void Release();
  // Releases the Direct3D texture (deletion of the record).
  void ReleaseD3D();

  IDirect3DTexture9* GetD3DTexture() const { return texture; }
  D3DFORMAT GetFormat() const { return format; }
  const char* GetName() const { return name; }

  int32_t reducible;
  int32_t terrain;
  char name[512];
  IDirect3DTexture9* texture;
  int32_t surfaceWidth, surfaceHeight;
  int32_t width, height;
  D3DFORMAT requestedFormat;
  D3DFORMAT format;
  int32_t mipmapped;
  int32_t compressed;
  int32_t renderTarget;
  int32_t dynamic;
  int32_t unique;
  int32_t referenceCount;
  int32_t defaultPool;
  int32_t depth;
  int32_t lod;
  int32_t preferredLod;
  int32_t packedStorage;

 private:
  HRESULT MakeTexture(D3DFORMAT fmt);
  void ReportCreateFailure(HRESULT result, D3DFORMAT fmt) const;
  // Fields of a texture made by the program (never shared, counted once).
  void SetCreated(int32_t w, int32_t h, int32_t mip, D3DFORMAT fmt, int32_t rt, int32_t dyn);
  void ReadSurfaceSize();
};

// Text of a format value, "UnknownFormat" for others.
const char* GetFormatName(D3DFORMAT format);

// First loadable mip level of reducible textures (0 off, 1 or 2), general and
// for the terrain; the game sets them from its registry values.
extern int32_t g_FirstLoadableMipLevel;
extern int32_t g_FirstLoadableMipLevelTerrain;

// Builds a managed texture whose top level is level `level` of the file in
// memory (a smaller level when the file has too few); info gets that level's
// size and format.
HRESULT LoadTextureFromMipLevel(int32_t level, const void* data, uint32_t size, D3DXIMAGE_INFO* info,
                                IDirect3DTexture9** texture);

// The two list-wide level-of-detail operations: every texture to level 0, and
// every texture with a preferred level to that level.
void ResetTextureLods();
void ApplyPreferredTextureLods();
