// Textures and cube textures from image files in memory, empty textures with
// checked parameters, and surface-to-surface copies with conversion.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3dx9_image.h"

namespace d3dx9_texture_cpp {

using d3dximg::Image;

// The values that mean the caller leaves a size open; each creating function puts its own default
// in their place.
bool IsDefaultSize(UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE; }

void FillInfo(const Image& img, D3DXIMAGE_INFO* info) {
  if (!info) return;
  *info = D3DXIMAGE_INFO{img.width, img.height, img.depth, img.levels, img.format, img.type, img.fileFormat};
}

// Writes tightly packed level bytes into a locked surface, row of blocks by row.
HRESULT WriteSurface(IDirect3DSurface9* s, const uint8_t* bytes) {
  D3DLOCKED_RECT locked;
  // Every row is overwritten, so the old contents may be discarded.
  HRESULT hr = s->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  uint32_t row = d3dximg::RowBytes(s->m_format, s->m_width);
  // Compressed formats store rows of 4 x 4 blocks, so a height of 10 gives (10 + 3) / 4 = 3 rows
  // of blocks.
  uint32_t rows = D3D9_IsCompressedFormat(s->m_format) ? std::max(1u, (s->m_height + 3) / 4) : s->m_height;
  // When the surface has no padding between rows, one copy does for the whole level.
  if ((uint32_t)locked.Pitch == row)
    memcpy(locked.pBits, bytes, (size_t)row * rows);
  else
    for (uint32_t y = 0; y < rows; ++y) memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch, bytes + (size_t)y * row, row);
  return s->UnlockRect();
}
HRESULT WriteSurface(IDirect3DSurface9* s, const std::vector<uint8_t>& bytes) { return WriteSurface(s, bytes.data()); }

// Fills one face's levels in the texture's format: the file's own bytes when
// format and size agree, else converted (and resized or generated) through BGRA.
class LevelSource {
 public:
  // One object serves one face. It carries the previous level from one Fill to the next, either as
  // BGRA in m_bgra or as bytes in the texture's format at m_raw; m_bgraLevel tells which.
  LevelSource(const Image& img, uint32_t face, uint32_t width, uint32_t height, D3DFORMAT format, DWORD filter,
              DWORD mipFilter)
      : m_img(img), m_face(face), m_width(width), m_height(height), m_format(format), m_filter(filter),
        m_mipFilter(mipFilter) {}

  // Levels must be filled in order 0, 1, 2...
  HRESULT Fill(uint32_t level, IDirect3DSurface9* surface) {
    uint32_t w = d3dximg::MipSize(m_width, level), h = d3dximg::MipSize(m_height, level);
    // The file's own level is used only if it exists and has just the size the texture needs. A
    // 256 x 256 file filling a 128 x 128 texture fails this at level 0, which is then resized.
    bool fileLevel = level < m_img.levels && w == d3dximg::MipSize(m_img.width, level) &&
                     h == d3dximg::MipSize(m_img.height, level);
    bool dither = (m_filter & D3DX_FILTER_DITHER) != 0;
    if (fileLevel) {
      const std::vector<uint8_t>& src = m_img.Level(m_face, level);
      // The formats agree, so the bytes go through unchanged and lose nothing to a second
      // compression or to dithering.
      if (m_img.format == m_format) {
        // Kept as they are (a volume level's first slice); decoded only when
        // the next level must be made from it.
        m_raw = src.data();
        // Marks m_bgra as out of date, so that the next level, if it has to be generated, decodes
        // m_raw first.
        m_bgraLevel = -1;
        return WriteSurface(surface, src.data());
      }
      // This case skips the BGRA buffer and the copy out of it, as the decompressed pixels are
      // already in the surface's layout.
      if (m_format == D3DFMT_A8R8G8B8 && D3D9_IsCompressedFormat(m_img.format)) return DecompressInto(src, surface);
      if (!d3dximg::LevelToBGRA(m_img.format, src.data(), w, h, &m_bgra)) return D3DXERR_INVALIDDATA;
    } else if (level == 0) {
      // Level 0 has another size than the file's: the image is decoded at its own size and then
      // scaled to w x h.
      std::vector<uint8_t> full;
      if (!d3dximg::LevelToBGRA(m_img.format, m_img.Level(m_face, 0).data(), m_img.width, m_img.height, &full))
        return D3DXERR_INVALIDDATA;
      d3dximg::ResizeBGRA(full.data(), m_img.width, m_img.height, w, h, m_filter, &m_bgra);
    } else {
      // From here the level is made from the one before it, which is why levels must come in
      // order.
      uint32_t pw = d3dximg::MipSize(m_width, level - 1), ph = d3dximg::MipSize(m_height, level - 1);
      // m_bgra is used as it is if it holds the previous level. Otherwise that level was stored
      // raw, and m_raw is decoded; its bytes are in m_format in both places that set it.
      if (m_bgraLevel != (int)level - 1 && !d3dximg::LevelToBGRA(m_format, m_raw, pw, ph, &m_bgra))
        return D3DXERR_INVALIDDATA;
      // The result goes to a second buffer because the source is still being read. Swapping then
      // makes it the current level and keeps both allocations for later levels.
      d3dximg::HalveBGRA(m_bgra.data(), pw, ph, m_mipFilter, &m_half);
      m_bgra.swap(m_half);
      // Generated levels follow the mip filter's dither flag, while levels taken or resized from
      // the file follow the main filter's.
      dither = (m_mipFilter & D3DX_FILTER_DITHER) != 0;
    }
    m_bgraLevel = (int)level;
    // BGRA bytes are already the memory layout of A8R8G8B8, so no conversion is needed.
    if (m_format == D3DFMT_A8R8G8B8) return WriteSurface(surface, m_bgra.data());
    if (!d3dximg::LevelFromBGRA(m_format, m_bgra.data(), w, h, dither, &m_bytes)) return D3DXERR_INVALIDDATA;
    return WriteSurface(surface, m_bytes.data());
  }

 private:
  // DXT blocks straight into a 32-bit surface; the surface's system copy is
  // where the next level is made from.
  HRESULT DecompressInto(const std::vector<uint8_t>& blocks, IDirect3DSurface9* surface) {
    D3DLOCKED_RECT locked;
    HRESULT hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    // DecompressDXT is given no pitch and writes packed rows, so a surface with padded rows is
    // refused.
    if ((UINT)locked.Pitch != surface->m_width * 4) {
      surface->UnlockRect();
      return D3DERR_INVALIDCALL;
    }
    d3dximg::DecompressDXT(blocks.data(), surface->m_width, surface->m_height, m_img.format, (uint8_t*)locked.pBits);
    // The pointer is read again after the unlock if the next level has to be generated, so the
    // surface's memory must stay in place until then.
    m_raw = (const uint8_t*)locked.pBits;
    m_bgraLevel = -1;
    return surface->UnlockRect();
  }

  // Held by reference: the image must outlive this object, and m_raw may point into its level
  // data.
  const Image& m_img;
  uint32_t m_face, m_width, m_height;
  D3DFORMAT m_format;
  DWORD m_filter, m_mipFilter;
  // Members rather than locals so that their memory is reused from level to level.
  std::vector<uint8_t> m_bgra, m_half, m_bytes;
  const uint8_t* m_raw = nullptr;
  // The level that m_bgra holds, or -1 when it holds none that can be used.
  int m_bgraLevel = -1;
};

D3DFORMAT ChooseFormat(const Image& img, D3DFORMAT asked) {
  if (asked == D3DFMT_UNKNOWN || asked == D3DFMT_FROM_FILE) return img.format;
  return asked;
}

// D3DX_DEFAULT becomes 0, which asks CreateTexture for the full chain down to 1 x 1.
// D3DX_FROM_FILE keeps just as many levels as the file has.
UINT ChooseLevels(const Image& img, UINT asked) {
  if (asked == D3DX_FROM_FILE) return img.levels;
  if (asked == D3DX_DEFAULT) return 0;
  return asked;
}

// Sizes, level count and format are read from the texture that was made, not from the request, so
// a full chain or a changed format needs no special care here.
HRESULT FillTexture(IDirect3DBaseTexture9* t, const Image& img, DWORD filter, DWORD mipFilter) {
  uint32_t width = t->m_surfaces[0]->m_width, height = t->m_surfaces[0]->m_height;
  for (uint32_t face = 0; face < t->m_faces; ++face) {
    // A new source for each face, since a level must never be generated from another face's
    // pixels.
    LevelSource source(img, face, width, height, t->m_format, filter, mipFilter);
    for (uint32_t l = 0; l < t->m_levels; ++l) {
      // Surfaces are stored face by face: with 5 levels, level 3 of face 2 is at 2 * 5 + 3 = 13.
      HRESULT hr = source.Fill(l, t->m_surfaces[face * t->m_levels + l]);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

}  // namespace d3dx9_texture_cpp

using namespace d3dx9_texture_cpp;

// Decodes the whole image, not just its header, so damaged pixel data can make this fail too. On
// failure info is not written.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  Image img;
  HRESULT hr = d3dximg::Decode(data, size, &img);
  if (FAILED(hr)) return hr;
  FillInfo(img, info);
  return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // An open width takes the height, and both open give 256 x 256. With the width open and a height
  // of 64 the result is 64 x 64.
  if (IsDefaultSize(width)) width = IsDefaultSize(height) ? 256 : height;
  // The width is settled by now, so an open height can simply copy it.
  if (IsDefaultSize(height)) height = width;
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = D3DFMT_A8R8G8B8;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // With no file to take a size from, an open edge becomes 256.
  if (IsDefaultSize(edge)) edge = 256;
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = D3DFMT_A8R8G8B8;
  return device->CreateCubeTexture(edge, mipLevels, usage, format, pool, texture, nullptr);
}

// Decodes the file, settles the open parameters from it, creates the texture and fills its levels.
// *texture is cleared first and set only at the end, so a failed call leaves null there.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR,
                                            D3DXIMAGE_INFO* info, void*, IDirect3DTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  Image img;
  HRESULT hr = d3dximg::Decode(data, size, &img);
  if (FAILED(hr)) return hr;
  // The info describes the file as decoded, before any resizing or change of format.
  FillInfo(img, info);
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;
  // Each side is settled on its own, so a given width with an open height keeps the file's height
  // and may change the proportions.
  UINT w = IsDefaultSize(width) ? img.width : width, h = IsDefaultSize(height) ? img.height : height;
  D3DFORMAT f = ChooseFormat(img, format);
  // The file's format must be readable and the target's writable, as levels may have to be
  // converted or generated.
  if (!d3dximg::CanConvert(f) || !d3dximg::CanConvert(img.format)) return D3DERR_INVALIDCALL;
  IDirect3DTexture9* t = nullptr;
  // For a compressed format a failure here is not final: the second attempt also changes f, so the
  // texture is then created as A8R8G8B8.
  hr = device->CreateTexture(w, h, ChooseLevels(img, mipLevels), usage, f, pool, &t, nullptr);
  // A device without DXT takes the image as 32-bit colour.
  if (FAILED(hr) && D3D9_IsCompressedFormat(f))
    hr = device->CreateTexture(w, h, ChooseLevels(img, mipLevels), usage, f = D3DFMT_A8R8G8B8, pool, &t, nullptr);
  if (FAILED(hr)) return hr;
  hr = FillTexture(t, img, filter, mipFilter);
  if (FAILED(hr)) {
    // The caller has not been given the texture yet, so it is released here.
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

// Works like the 2-D version, but the file must hold a cube map and a single edge sets both sides
// of every face.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR, D3DXIMAGE_INFO* info,
                                                void*, IDirect3DCubeTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  Image img;
  HRESULT hr = d3dximg::Decode(data, size, &img);
  if (FAILED(hr)) return hr;
  // Tested before FillInfo, so info stays untouched when the file is not a cube map.
  if (img.type != D3DRTYPE_CUBETEXTURE) return D3DXERR_INVALIDDATA;
  FillInfo(img, info);
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;
  // An open edge is taken from the image's width alone.
  UINT e = IsDefaultSize(edge) ? img.width : edge;
  D3DFORMAT f = ChooseFormat(img, format);
  if (!d3dximg::CanConvert(f) || !d3dximg::CanConvert(img.format)) return D3DERR_INVALIDCALL;
  IDirect3DCubeTexture9* t = nullptr;
  hr = device->CreateCubeTexture(e, ChooseLevels(img, mipLevels), usage, f, pool, &t, nullptr);
  if (FAILED(hr) && D3D9_IsCompressedFormat(f))
    hr = device->CreateCubeTexture(e, ChooseLevels(img, mipLevels), usage, f = D3DFMT_A8R8G8B8, pool, &t, nullptr);
  if (FAILED(hr)) return hr;
  hr = FillTexture(t, img, filter, mipFilter);
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

// Copies one rectangle to another, scaling and converting as needed. Equal whole surfaces are
// copied as raw bytes; everything else is read into packed BGRA, resized and written in the
// destination's format.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void*, const RECT* destRect,
                                   IDirect3DSurface9* source, const void*, const RECT* sourceRect, DWORD filter,
                                   D3DCOLOR) {
  if (!dest || !source || !d3dximg::CanConvert(dest->m_format) || !d3dximg::CanConvert(source->m_format))
    return D3DERR_INVALIDCALL;
  RECT sr = sourceRect ? *sourceRect : D3D9_FullRect(source);
  RECT dr = destRect ? *destRect : D3D9_FullRect(dest);
  // Both rectangles must lie inside their surfaces and be non-empty. The later casts to unsigned
  // sizes and the row offsets rely on this.
  if (sr.left < 0 || sr.top < 0 || sr.right > (LONG)source->m_width || sr.bottom > (LONG)source->m_height ||
      sr.left >= sr.right || sr.top >= sr.bottom || dr.left < 0 || dr.top < 0 || dr.right > (LONG)dest->m_width ||
      dr.bottom > (LONG)dest->m_height || dr.left >= dr.right || dr.top >= dr.bottom)
    return D3DERR_INVALIDCALL;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  bool whole = sr.left == 0 && sr.top == 0 && sr.right == (LONG)source->m_width &&
               sr.bottom == (LONG)source->m_height && dr.left == 0 && dr.top == 0 &&
               dr.right == (LONG)dest->m_width && dr.bottom == (LONG)dest->m_height;
  // Whole compressed levels copy as blocks; part of one goes through BGRA.
  std::vector<uint8_t> bytes;
  // Needs equal formats and sizes as well as whole rectangles, since the bytes are then written
  // without being looked at.
  bool raw = whole && source->m_format == dest->m_format && source->m_width == dest->m_width &&
             source->m_height == dest->m_height;
  D3DLOCKED_RECT locked;
  // A compressed source is read whole even when only a part is wanted, because its blocks are
  // decoded as a complete level further down.
  if (raw || D3D9_IsCompressedFormat(source->m_format)) {
    if (FAILED(source->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
    uint32_t row = d3dximg::RowBytes(source->m_format, source->m_width);
    uint32_t rows = D3D9_IsCompressedFormat(source->m_format) ? std::max(1u, (source->m_height + 3) / 4)
                                                               : source->m_height;
    // Row padding is removed here, as WriteSurface and LevelToBGRA take packed rows.
    bytes.resize((size_t)row * rows);
    for (uint32_t y = 0; y < rows; ++y)
      memcpy(bytes.data() + (size_t)y * row, (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch, row);
    // The source is unlocked before the destination is locked, here and in the uncompressed path,
    // so the two locks never overlap.
    source->UnlockRect();
    if (raw) return WriteSurface(dest, bytes);
  }
  uint32_t sw = (uint32_t)(sr.right - sr.left), sh = (uint32_t)(sr.bottom - sr.top);
  std::vector<uint8_t> bgra((size_t)sw * sh * 4);
  if (D3D9_IsCompressedFormat(source->m_format)) {
    std::vector<uint8_t> full;
    // The complete level is decoded, then the wanted rectangle is cut out. With a source 64 wide,
    // left 8 and top 4, the first pixel is at (4 * 64 + 8) * 4 = 1056.
    d3dximg::LevelToBGRA(source->m_format, bytes.data(), source->m_width, source->m_height, &full);
    for (uint32_t y = 0; y < sh; ++y)
      memcpy(&bgra[(size_t)y * sw * 4], &full[(((size_t)sr.top + y) * source->m_width + sr.left) * 4], (size_t)sw * 4);
  } else {
    // Locking with sr makes pBits point at the rectangle's top left pixel, so the rows need no
    // further offset.
    if (FAILED(source->LockRect(&locked, &sr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
    for (uint32_t y = 0; y < sh; ++y)
      d3dximg::RowToBGRA(source->m_format, (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch, sw,
                         &bgra[(size_t)y * sw * 4]);
    source->UnlockRect();
  }
  uint32_t dw = (uint32_t)(dr.right - dr.left), dh = (uint32_t)(dr.bottom - dr.top);
  std::vector<uint8_t> sized;
  d3dximg::ResizeBGRA(bgra.data(), sw, sh, dw, dh, filter, &sized);
  bool dither = (filter & D3DX_FILTER_DITHER) != 0;
  // Compressed data is written only when both rectangles cover their whole surfaces, so dw and dh
  // are then the full size of the destination.
  if (D3D9_IsCompressedFormat(dest->m_format)) {
    if (!whole && (dr.left % 4 || dr.top % 4)) return D3DERR_INVALIDCALL;
    if (!whole) return D3DERR_INVALIDCALL;  // partial block writes are not needed
    std::vector<uint8_t> blocks;
    d3dximg::LevelFromBGRA(dest->m_format, sized.data(), dw, dh, dither, &blocks);
    return WriteSurface(dest, blocks);
  }
  // Locks only the target rectangle, leaving the pixels around it as they were.
  if (FAILED(dest->LockRect(&locked, &dr, 0))) return D3DERR_INVALIDCALL;
  for (uint32_t y = 0; y < dh; ++y)
    d3dximg::RowFromBGRA(dest->m_format, &sized[(size_t)y * dw * 4], dw, (uint8_t*)locked.pBits + (size_t)y * locked.Pitch,
                         y, dither);
  return dest->UnlockRect();
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                                IDirect3DVolumeTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  d3dximg::Image img;
  HRESULT hr = d3dximg::Decode(data, size, &img);
  if (FAILED(hr)) return hr;
  // Checked before the texture is created: the loop below relies on a depth and on one data entry
  // for each level.
  if (img.type != D3DRTYPE_VOLUMETEXTURE || img.depth == 0 || img.data.size() < img.levels) return D3DXERR_INVALIDDATA;
  // Compressed volumes are unpacked to 32-bit colour.
  const bool convert = D3D9_IsCompressedFormat(img.format);
  if (convert && !d3dximg::CanConvert(D3DFMT_A8R8G8B8)) return D3DERR_INVALIDCALL;
  IDirect3DVolumeTexture9* t = nullptr;
  hr = device->CreateVolumeTexture(img.width, img.height, img.depth, img.levels, 0,
                                   convert ? D3DFMT_A8R8G8B8 : img.format, D3DPOOL_MANAGED, &t, nullptr);
  if (FAILED(hr)) return hr;
  for (UINT l = 0; l < t->m_levels; ++l) {
    // Depth shrinks from level to level along with width and height, so each level has its own
    // number of slices.
    const uint32_t w = d3dximg::MipSize(img.width, l), h = d3dximg::MipSize(img.height, l),
                   d = d3dximg::MipSize(img.depth, l);
    const uint64_t slice = d3dximg::LevelBytes(img.format, w, h);
    const std::vector<uint8_t>& src = img.Level(0, l);
    // A level must hold all its slices. Testing before LockBox means that only the texture has to
    // be released on this path.
    if (src.size() < slice * d) {
      t->Release();
      return D3DXERR_INVALIDDATA;
    }
    D3DLOCKED_BOX box;
    if (FAILED(hr = t->LockBox(l, &box, nullptr, 0))) {
      t->Release();
      return hr;
    }
    // Declared outside the slice loop so that its memory is reused.
    std::vector<uint8_t> bgra;
    for (uint32_t z = 0; z < d; ++z) {
      const uint8_t* in = src.data() + slice * z;
      uint32_t row = d3dximg::RowBytes(img.format, w);
      // Compressed slices are decoded one at a time, each as a separate 2-D level; then in and row
      // describe the decoded pixels instead of the file's.
      if (convert) {
        if (!d3dximg::LevelToBGRA(img.format, in, w, h, &bgra)) {
          t->UnlockBox(l);
          t->Release();
          return D3DXERR_INVALIDDATA;
        }
        in = bgra.data();
        row = w * 4;
      }
      // Counting h rows is right for both cases, as compressed slices have become plain pixel rows
      // by now. The box may have padding after rows and slices, so each row is placed by both
      // pitches.
      for (uint32_t y = 0; y < h; ++y)
        memcpy((uint8_t*)box.pBits + (size_t)z * box.SlicePitch + (size_t)y * box.RowPitch, in + (size_t)y * row,
               std::min<size_t>(row, (size_t)box.RowPitch));
    }
    t->UnlockBox(l);
  }
  *texture = t;
  return D3D_OK;
}
