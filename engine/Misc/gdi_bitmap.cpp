/*
 * Owns a GDI bitmap handle together with the palette derived from it and draws them at a stored
 * position. Both loaders end in Attach, which drops the old handles, measures the new bitmap,
 * builds the palette if asked and only then stores the bitmap. Drawing funnels into DrawStretched,
 * which selects the bitmap into a temporary memory context, brackets the blit with the palette and
 * puts every selected object back. The two free functions at the end work on stored BMP rows and
 * touch no object state.
 */
#include "engine/Misc/gdi_bitmap.h"

#include <algorithm>
#include <vector>

#include "engine/Misc/image_bmp_tga.h"

CGdiBitmap::~CGdiBitmap() { Release(); }

// The handles are nulled, so a repeated call deletes nothing twice; Attach, the loaders and the
// destructor rely on that.
void CGdiBitmap::Release() {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  if (m_hPalette) DeleteObject(m_hPalette);
  m_hBitmap = nullptr;
  m_hPalette = nullptr;
}

// Ownership passes only where m_hBitmap is set near the end: after a 0 return the object holds no
// bitmap and the size is 0 x 0.
int CGdiBitmap::Attach(HBITMAP bitmap, int32_t usePalette, int32_t x, int32_t y) {
  Release();
  m_width = m_height = 0;
  if (!bitmap) return 0;
  if (!usePalette) {
    BITMAP bm{};
    if (!GetObjectA(bitmap, sizeof bm, &bm)) return 0;
    m_width = bm.bmWidth;
    m_height = bm.bmHeight;
  } else {
    DIBSECTION ds{};
    if (!GetObjectA(bitmap, sizeof ds, &ds)) return 0;
    m_width = ds.dsBm.bmWidth;
    m_height = ds.dsBm.bmHeight;
    // A zero biClrUsed means the full count for the depth: 8 bits give 256 and take the table
    // branch, 24 bits give 16777216 and take the halftone one. The 64-bit shift keeps a depth of
    // 32 defined.
    uint64_t colors =
        ds.dsBmih.biClrUsed ? ds.dsBmih.biClrUsed : uint64_t(1) << std::min<int>(ds.dsBmih.biBitCount, 32);
    if (colors <= 256) {
      std::vector<RGBQUAD> table(colors);
      // GetDIBColorTable reads through a context that has the DIB section selected. The old object
      // goes back before the context is deleted, leaving the bitmap free to be selected elsewhere.
      HDC memory = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(memory, bitmap);
      UINT read = GetDIBColorTable(memory, 0, (UINT)colors, table.data());
      SelectObject(memory, old);
      DeleteDC(memory);
      // LOGPALETTE holds its first entry; room for the rest follows it.
      std::vector<uint8_t> store(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY), 0);
      LOGPALETTE* palette = reinterpret_cast<LOGPALETTE*>(store.data());
      palette->palVersion = 0x300;
      // The count is what GDI delivered, not what was asked for, so unread table slots never enter
      // the palette.
      palette->palNumEntries = (WORD)read;
      PALETTEENTRY* entries = palette->palPalEntry;
      for (UINT i = 0; i < read; ++i)
        entries[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
      m_hPalette = CreatePalette(palette);
    } else {
      HDC desktop = GetDC(nullptr);
      m_hPalette = CreateHalftonePalette(desktop);
      ReleaseDC(nullptr, desktop);
    }
  }
  m_hBitmap = bitmap;
  m_usePalette = usePalette;
  m_x = x;
  m_y = y;
  return 1;
}

int CGdiBitmap::LoadFromResource(HINSTANCE instance, uint32_t resourceId, int32_t usePalette, int32_t x, int32_t y) {
  Release();
  // Zero width and height without LR_DEFAULTSIZE keep the image's own size, and
  // LR_CREATEDIBSECTION gives Attach a DIB section to query. A failed load yields null, which
  // Attach turns into 0.
  HBITMAP bitmap = (HBITMAP)LoadImageA(instance, MAKEINTRESOURCEA(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  return Attach(bitmap, usePalette, x, y);
}

int CGdiBitmap::LoadFromFile(HINSTANCE instance, const char* path, int32_t usePalette, int32_t x, int32_t y) {
  Release();
  if (!path) return 0;
  HBITMAP bitmap = (HBITMAP)LoadImageA(instance, path, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADFROMFILE);
  return Attach(bitmap, usePalette, x, y);
}

void CGdiBitmap::BeginPalette(HDC dc, HPALETTE* previous) const {
  *previous = nullptr;
  // *previous stays null here, which tells DrawStretched that there is no palette to put back.
  if (!m_usePalette || !m_hPalette || !(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE)) return;
  *previous = SelectPalette(dc, m_hPalette, 0);
  RealizePalette(dc);
}

void CGdiBitmap::Draw(HDC dc) { DrawStretched(dc, 0, 0, m_width, m_height, 0, 0, m_width, m_height); }

void CGdiBitmap::DrawToWindow(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  Draw(dc);
  ReleaseDC(window, dc);
}

void CGdiBitmap::DrawStretched(HDC dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                               int32_t sw, int32_t sh) {
  if (!m_hBitmap) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, m_hBitmap);
  HPALETTE previous = nullptr;
  BeginPalette(dc, &previous);
  // StretchBlt of equal sizes is the plain copy.
  StretchBlt(dc, m_x + dx, m_y + dy, dw, dh, memory, sx, sy, sw, sh, SRCCOPY);
  // The bitmap must leave the memory context before that is deleted, or it would still count as
  // selected at the next draw.
  SelectObject(memory, old);
  DeleteDC(memory);
  if (previous) SelectPalette(dc, previous, 0);
}

// Right and bottom are exclusive: x = 10 with width 32 gives right = 42.
void CGdiBitmap::GetRect(RECT* rect) const {
  if (!rect) return;
  rect->left = m_x;
  rect->top = m_y;
  rect->right = m_x + m_width;
  rect->bottom = m_y + m_height;
}

HBITMAP CreateBitmapFromBMP(HDC dc, const BitmapInfoHeader& header, const uint8_t* rows) {
  BITMAPINFO info{};
  BITMAPINFOHEADER& h = info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = header.biWidth;
  h.biHeight = header.biHeight;
  h.biPlanes = header.biPlanes;
  h.biBitCount = header.biBitCount;
  h.biCompression = header.biCompression;
  h.biSizeImage = header.biSizeImage;
  h.biXPelsPerMeter = header.biXPelsPerMeter;
  h.biYPelsPerMeter = header.biYPelsPerMeter;
  h.biClrUsed = header.biClrUsed;
  h.biClrImportant = header.biClrImportant;
  // ReadBMP gives 24-bit rows only: no colour table follows.
  if (header.biBitCount != 24) return nullptr;
  // CBM_INIT copies the rows into the new bitmap, so the caller still owns rows and may free them
  // afterwards.
  return CreateDIBitmap(dc, &h, CBM_INIT, rows, &info, DIB_RGB_COLORS);
}

COLORREF BmpTopLeftColor(const BitmapInfoHeader& header, const uint8_t* rows) {
  if (!rows || header.biBitCount != 24 || header.biWidth <= 0 || header.biHeight <= 0) return RGB(0, 0, 0);
  // Rows are stored bottom-up, so the top one is last: width 3 and height 2 give a row of 12 bytes
  // and an offset of 12. Bytes run blue, green, red, hence the reversed indices.
  const uint8_t* pixel = rows + (size_t)BmpRowSize(header.biWidth) * (size_t)(header.biHeight - 1);
  return RGB(pixel[2], pixel[1], pixel[0]);
}
