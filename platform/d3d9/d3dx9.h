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
