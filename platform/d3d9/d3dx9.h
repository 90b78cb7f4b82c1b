// The helper functions the engine calls besides the device.
#pragma once

#include "platform/d3d9/d3d9.h"

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
};

// Saves a surface (or a rectangle of it) as an image file. BMP and JPEG are
// written; other formats report D3DERR_INVALIDCALL. The surface must be a
// lockable 32-bit colour surface (system memory, scratch or lockable target).
HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);

// --- Textures from image files ----------------------------------------------

constexpr HRESULT D3DXERR_INVALIDDATA = (HRESULT)0x88760B59u;

constexpr UINT D3DX_DEFAULT = (UINT)-1;
constexpr UINT D3DX_DEFAULT_NONPOW2 = (UINT)-2;
constexpr UINT D3DX_FROM_FILE = (UINT)-3;
constexpr D3DFORMAT D3DFMT_FROM_FILE = (D3DFORMAT)-3;

enum : DWORD {
  D3DX_FILTER_NONE = 1,
  D3DX_FILTER_POINT = 2,
  D3DX_FILTER_LINEAR = 3,
  D3DX_FILTER_TRIANGLE = 4,
  D3DX_FILTER_BOX = 5,
  D3DX_FILTER_DITHER = 0x80000,
};

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Reads DDS (DXT1-5, cube, volume, uncompressed), TGA, BMP, PNG and JPEG.
// Width/height 0, D3DX_DEFAULT or D3DX_DEFAULT_NONPOW2 keep the file's size;
// mip levels 0 or D3DX_DEFAULT make a full chain, D3DX_FROM_FILE the file's;
// format D3DFMT_UNKNOWN or D3DFMT_FROM_FILE keeps the file's (plain images
// load as A8R8G8B8, or X8R8G8B8 without alpha). Levels the file lacks are
// made with mipFilter; a size change uses filter. A volume loads its first
// slice, a cube map its first face. Damaged data gives D3DXERR_INVALIDDATA.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void* palette, IDirect3DTexture9** texture);
// Needs a cube map DDS (all six faces).
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, void* palette,
                                                IDirect3DCubeTexture9** texture);
// Needs a volume DDS; keeps its size, levels and format (compressed volumes
// load as A8R8G8B8), managed pool.
HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                                IDirect3DVolumeTexture9** texture);
// Mip levels 0 or D3DX_DEFAULT make a full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture);
// Copies (converting and resizing) a rectangle of one surface into another.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const void* sourcePalette, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey);
