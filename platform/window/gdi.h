// A small software GDI: memory and window device contexts, device-dependent
// bitmaps, DIB sections, monochrome bitmaps, palettes and solid brushes, with
// the block transfers the program draws with.
//
// The display is true colour (32 bits a pixel, no palette). Device-dependent
// bitmaps hold one 32-bit word a pixel (blue, green, red, unused); monochrome
// ones the same words, black or white. DIB sections keep the layout they were
// made with (1, 4, 8, 24 or 32 bits, rows padded to 4 bytes, bottom-up for a
// positive height) and their colour table, so their bits can be written
// directly. A window's device context draws into the window's kept pixels
// and shows them when the context is released (ReleaseDC, EndPaint).
//
// Handles are checked: a handle that is not a live object of the expected
// kind makes the call fail instead of being followed.
#pragma once

#include "platform/window/win_types.h"

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;  // DIB sections only
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The colour table follows the header; bmiColors is its first entry.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  void* dshSection;
  DWORD dsOffset;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// palPalEntry holds palNumEntries entries.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

enum : DWORD { BI_RGB = 0 };
enum : UINT { DIB_RGB_COLORS = 0 };
enum : DWORD { CBM_INIT = 4 };

// Raster operations.
enum : DWORD {
  SRCCOPY = 0x00CC0020,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
};

enum : int {
  HORZRES = 8,
  VERTRES = 10,
  BITSPIXEL = 12,
  PLANES = 14,
  NUMCOLORS = 24,
  RASTERCAPS = 38,
  SIZEPALETTE = 104,
};
enum : int {
  RC_BITBLT = 0x0001,
  RC_PALETTE = 0x0100,
  RC_DI_BITMAP = 0x0080,
  RC_DIBTODEV = 0x0200,
  RC_STRETCHBLT = 0x0800,
};

enum : UINT { IMAGE_BITMAP = 0 };
enum : UINT { LR_LOADFROMFILE = 0x0010, LR_CREATEDIBSECTION = 0x2000 };

const COLORREF CLR_INVALID = 0xFFFFFFFFu;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return (COLORREF)r | ((COLORREF)g << 8) | ((COLORREF)b << 16); }
inline constexpr BYTE GetRValue(COLORREF c) { return (BYTE)c; }
inline constexpr BYTE GetGValue(COLORREF c) { return (BYTE)(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return (BYTE)(c >> 16); }
// An integer resource id passed where a name is expected.
#define MAKEINTRESOURCEA(id) ((const char*)(uintptr_t)(WORD)(id))

// Device contexts. A null window names the screen. A memory context starts
// with a 1 x 1 monochrome bitmap selected, white background, black text.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// Selecting a bitmap into a memory context returns the bitmap it replaces;
// a bitmap is selected into at most one context. Brushes likewise. Objects
// selected into a context cannot be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Bitmaps: a BITMAP, or a DIBSECTION for DIB sections when the buffer holds
// one. Palettes: the WORD entry count. Returns the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, void* buffer);

// A bitmap like the context's: colour for window and screen contexts and for
// memory contexts holding a colour bitmap, monochrome when a memory context
// holds a monochrome one.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Monochrome bitmaps only (1 plane, 1 bit); bits are word-aligned rows, top
// row first, a set bit white. Null bits leave the bitmap black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// A colour bitmap of the header's size; with CBM_INIT the pixels come from
// bits described by info (uncompressed 1, 4, 8, 24 or 32 bits; 4-byte rows;
// bits must hold the rows the header describes).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// A bitmap whose pixels the program writes directly in info's layout; *bits
// receives them (zero-filled). File-mapping sections are not supported.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Colour table entries of the DIB section selected into a memory context.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);

COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Colour conversions follow the usual rules: into a monochrome bitmap, source
// pixels of the source context's background colour become white and all
// others black; out of a monochrome bitmap, white becomes the target
// context's background colour and black its text colour. What falls outside
// either bitmap is left alone.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// Nearest-pixel scaling; widths or heights of opposite sign mirror.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop);

int GetDeviceCaps(HDC dc, int index);

HPALETTE CreatePalette(const LOGPALETTE* palette);
// 256 colours spread over the colour cube, for true-colour pictures shown on
// a palette display.
HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// The number of entries mapped into the system palette: 0 on our display.
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// IMAGE_BITMAP with LR_LOADFROMFILE: an uncompressed 1, 4, 8, 24 or 32-bit
// BMP file, as a DIB section with LR_CREATEDIBSECTION, else as a colour
// bitmap; a non-zero size scales it. The program has no bitmap resources:
// anything else gives null, as does a damaged or oversized file.
void* LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags);
