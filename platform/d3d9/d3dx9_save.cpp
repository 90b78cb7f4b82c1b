/*
 * Saves a rectangle of a 32-bit surface as a BMP or JPEG file. D3DXSaveSurfaceToFileA checks the
 * arguments, has the pixels copied into packed RGB rows and passes them to the writer for the
 * chosen format. The surface is unlocked before the file is opened, so the writers work only on
 * the copy. A file whose closing fails is removed.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/d3d9/d3dx9.h"

namespace {

// Copies the rectangle as 8-bit RGB rows, top row first.
bool ReadRgbRows(IDirect3DSurface9* s, const RECT& r, std::vector<uint8_t>* rgb) {
  D3DLOCKED_RECT locked;
  if (FAILED(s->LockRect(&locked, &r, D3DLOCK_READONLY))) return false;
  UINT w = (UINT)(r.right - r.left), h = (UINT)(r.bottom - r.top);
  rgb->resize((size_t)w * h * 3);
  for (UINT y = 0; y < h; ++y) {
    // Rows in the surface are Pitch bytes apart, which may be more than w * 4; rows in the copy
    // are packed.
    const uint8_t* src = (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch;
    uint8_t* dst = rgb->data() + (size_t)y * w * 3;
    for (UINT x = 0; x < w; ++x) {
      // A 32-bit pixel lies in memory as B, G, R and then alpha or filler, so the colours are
      // swapped and the fourth byte is dropped.
      dst[x * 3 + 0] = src[x * 4 + 2];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 0];
    }
  }
  s->UnlockRect();
  return true;
}

// Appends the low bytes of v, least significant first: 54 in 4 bytes becomes 54, 0, 0, 0.
void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(v >> (i * 8)));
}

bool SaveBmp(const char* path, const std::vector<uint8_t>& rgb, UINT w, UINT h) {
  // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3) &
  // ~3 gives 16, so one zero byte follows each row.
  uint32_t rowBytes = (w * 3 + 3) & ~3u;
  std::vector<uint8_t> out;
  out.reserve(54 + (size_t)rowBytes * h);
  out.push_back('B');
  out.push_back('M');
  // The pixels start at 54, after a 14-byte file header and a 40-byte info header.
  PutLE(out, 54 + rowBytes * h, 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);
  PutLE(out, w, 4);
  PutLE(out, h, 4);
  PutLE(out, 1, 2);
  PutLE(out, 24, 2);
  PutLE(out, 0, 4);
  PutLE(out, rowBytes * h, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  // A positive height in the header means the bottom row is stored first. The test comes before
  // the decrement, so y runs from h - 1 to 0 and an unsigned y ends the loop correctly.
  for (UINT y = h; y-- > 0;) {
    const uint8_t* row = rgb.data() + (size_t)y * w * 3;
    for (UINT x = 0; x < w; ++x) {
      out.push_back(row[x * 3 + 2]);
      out.push_back(row[x * 3 + 1]);
      out.push_back(row[x * 3 + 0]);
    }
    for (UINT p = w * 3; p < rowBytes; ++p) out.push_back(0);
  }
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands on the left so that it runs even after a short write; it also reports errors
  // from flushing the last data.
  ok = fclose(f) == 0 && ok;
  if (!ok) remove(path);
  return ok;
}

bool SaveJpeg(const char* path, const std::vector<uint8_t>& rgb, UINT w, UINT h) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already; no quality is set after it, so libjpeg's default
  // applies.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = (JSAMPROW)(rgb.data() + (size_t)cinfo.next_scanline * w * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  bool ok = fclose(f) == 0;
  if (!ok) remove(path);
  return ok;
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface, const void*,
                               const RECT* rect) {
  if (!path || !surface || (format != D3DXIFF_BMP && format != D3DXIFF_JPG)) return D3DERR_INVALIDCALL;
  // ReadRgbRows assumes four bytes a pixel in B, G, R order, which these two formats have.
  if (surface->m_format != D3DFMT_X8R8G8B8 && surface->m_format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, (LONG)surface->m_width, (LONG)surface->m_height};
  std::vector<uint8_t> rgb;
  if (!ReadRgbRows(surface, r, &rgb)) return D3DERR_INVALIDCALL;
  UINT w = (UINT)(r.right - r.left), h = (UINT)(r.bottom - r.top);
  bool ok = format == D3DXIFF_JPG ? SaveJpeg(path, rgb, w, h) : SaveBmp(path, rgb, w, h);
  return ok ? D3D_OK : E_FAIL;
}
