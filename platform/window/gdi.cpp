/*
 * Draws in software on plain memory. Bitmaps, palettes, brushes and device contexts are heap
 * records whose pointers serve as handles, and public calls look a handle up in a set of live
 * pointers before using it. A drawing call turns its context into a surface view, carries rows
 * through 0x00rrggbb words and writes them in the target's own format. Selecting ties an object to
 * a context, and it cannot be deleted until it is deselected or the context is freed. Drawing into
 * a window is shown when its context is released.
 */
#include "platform/window/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/system/file_system.h"
#include "platform/window/window.h"

enum GdiObjectKind { GDI_KIND_BITMAP = 1, GDI_KIND_PALETTE, GDI_KIND_BRUSH };

// One record serves all three kinds; kind tells which of the fields below mean anything.
struct GdiObject {
  explicit GdiObject(GdiObjectKind k) : kind(k) {}
  GdiObjectKind kind;
  // Shared objects made once. DeleteObject reports success for them but keeps them.
  bool stock = false;
  // Bitmaps. Device-dependent ones (dib false) hold 32-bit words, top-down,
  // with bitCount 32 (colour) or 1 (monochrome: black or white words).
  int width = 0, height = 0;
  int bitCount = 0;
  bool dib = false;
  bool topDown = true;
  // Bytes from one row to the next. Device-dependent bitmaps use width * 4 even when monochrome,
  // as each pixel is a whole word.
  int stride = 0;
  // Sized at creation and not resized afterwards, because CreateDIBSection and GetObjectA hand out
  // pointers into it.
  std::vector<uint8_t> bits;
  std::vector<RGBQUAD> colors;  // DIB sections of up to 8 bits
  BITMAPINFOHEADER header{};    // DIB sections
  // The one memory context holding this bitmap. It stays null for the stock bitmap, which many
  // contexts hold at once.
  GdiDeviceContext* selectedIn = nullptr;
  // Palettes and brushes: how many contexts hold them.
  int selections = 0;
  std::vector<PALETTEENTRY> entries;
  COLORREF color = 0;
};

enum GdiContextKind { GDI_DC_MEMORY, GDI_DC_WINDOW, GDI_DC_SCREEN };

// The bitmap is set for memory contexts only; brush and palette are non-null from NewContext on,
// so code using them does not test for null.
struct GdiDeviceContext {
  GdiContextKind kind;
  HWND window = nullptr;
  GdiObject* bitmap = nullptr;
  GdiObject* brush = nullptr;
  GdiObject* palette = nullptr;
  // Background and text colours matter when pixels pass between monochrome and colour surfaces;
  // see ConvertPixels.
  COLORREF background = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  bool drawn = false;  // window contexts: pixels changed since the last show
};

namespace {

// Larger bitmaps are refused: the program's pictures are display-sized.
const int kGdiMaxSide = 16384;
// 67,108,864 pixels, or 256 MiB at four bytes each: 16384 x 4096 just fits, while 16384 x 16384
// passes the side limit but fails here.
const int64_t kGdiMaxPixels = int64_t(1) << 26;
// Stretch extents beyond this are refused so the scaling stays in 64 bits.
const int kGdiMaxStretch = 1 << 24;
// 256 MiB, which also keeps the size within the 32-bit count that FileRead takes.
const int64_t kGdiMaxFileSize = int64_t(1) << 28;

// Live handles. Made at first use and never destroyed, so static objects
// may draw and free at any time of the run.
std::unordered_set<GdiObject*>& LiveObjects() {
  static auto* objects = new std::unordered_set<GdiObject*>;
  return *objects;
}
std::unordered_set<GdiDeviceContext*>& LiveContexts() {
  static auto* contexts = new std::unordered_set<GdiDeviceContext*>;
  return *contexts;
}

// A single black monochrome pixel. New memory contexts start with it, so their bitmap pointer is
// never null and CreateCompatibleBitmap on such a fresh context yields a monochrome bitmap.
GdiObject* StockBitmap() {
  static GdiObject* bitmap = [] {
    GdiObject* b = new GdiObject{GDI_KIND_BITMAP};
    b->stock = true;
    b->width = b->height = 1;
    b->bitCount = 1;
    b->stride = 4;
    b->bits.assign(4, 0);
    LiveObjects().insert(b);
    return b;
  }();
  return bitmap;
}

GdiObject* StockBrush() {
  static GdiObject* brush = [] {
    GdiObject* b = new GdiObject{GDI_KIND_BRUSH};
    b->stock = true;
    b->color = RGB(255, 255, 255);
    LiveObjects().insert(b);
    return b;
  }();
  return brush;
}

GdiObject* StockPalette() {
  static GdiObject* palette = [] {
    GdiObject* p = new GdiObject{GDI_KIND_PALETTE};
    p->stock = true;
    p->entries = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{255, 255, 255, 0}};
    LiveObjects().insert(p);
    return p;
  }();
  return palette;
}

// The set is searched before h->kind is read, so a handle already deleted is turned away without
// touching its memory.
GdiObject* LiveObject(HGDIOBJ h, GdiObjectKind kind) {
  if (!h || !LiveObjects().count(h) || h->kind != kind) return nullptr;
  return h;
}

GdiDeviceContext* LiveContext(HDC dc) { return dc && LiveContexts().count(dc) ? dc : nullptr; }

GdiObject* NewObject(GdiObjectKind kind) {
  GdiObject* o = new GdiObject{kind};
  LiveObjects().insert(o);
  return o;
}

// The selection counts raised here are lowered again by SelectObject, SelectPalette or
// FreeContext; each change of brush or palette must keep them paired or DeleteObject gives wrong
// answers.
GdiDeviceContext* NewContext(GdiContextKind kind, HWND window) {
  GdiDeviceContext* dc = new GdiDeviceContext{kind, window};
  dc->brush = StockBrush();
  dc->palette = StockPalette();
  dc->brush->selections++;
  dc->palette->selections++;
  if (kind == GDI_DC_MEMORY) {
    dc->bitmap = StockBitmap();
  }
  LiveContexts().insert(dc);
  return dc;
}

void FreeContext(GdiDeviceContext* dc) {
  // Lets the bitmap be selected elsewhere or deleted once this context is gone. For the stock
  // bitmap selectedIn is null, so nothing changes.
  if (dc->bitmap && dc->bitmap->selectedIn == dc) dc->bitmap->selectedIn = nullptr;
  dc->brush->selections--;
  dc->palette->selections--;
  LiveContexts().erase(dc);
  delete dc;
}

// Pixel words are 0x00rrggbb (memory order blue, green, red); colour
// references are 0x00bbggrr.
uint32_t PixelFromColor(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Splits at about half of the largest sum, 765: grey 127 adds up to 381 and counts as black, grey
// 128 adds up to 384 and counts as white.
bool IsBrightPixel(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 383; }

// Rows are padded to a multiple of four bytes. For 3 pixels of 24 bits, (72 + 31) / 32 = 3 words,
// so 12 bytes. The product is taken in 64 bits because callers may pass a width not yet checked
// against anything but its own range.
int DibStride(int width, int bitCount) { return (int)((((int64_t)width * bitCount + 31) / 32) * 4); }

bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kGdiMaxSide && height <= kGdiMaxSide && width * height <= kGdiMaxPixels;
}

// The new bitmap is all black. A size outside the limits gives null before any object is
// registered.
GdiObject* NewDeviceBitmap(int width, int height, bool mono) {
  if (!SizeAllowed(width, height)) return nullptr;
  GdiObject* b = NewObject(GDI_KIND_BITMAP);
  b->width = width;
  b->height = height;
  b->bitCount = mono ? 1 : 32;
  b->stride = width * 4;
  b->bits.assign((size_t)b->stride * height, 0);
  return b;
}

// A drawable view of pixels: a bitmap's or a window's.
struct GdiSurface {
  // Borrowed, as are the colours: the view holds good only while the bitmap lives or the window's
  // pixels stay locked.
  uint8_t* bits = nullptr;
  int width = 0, height = 0, stride = 0, bitCount = 32;
  bool topDown = true;
  bool mono = false;  // device-dependent monochrome: words, black or white
  const RGBQUAD* colors = nullptr;
  int colorCount = 0;
  GdiObject* bitmap = nullptr;  // null for a window
};

GdiSurface SurfaceOfBitmap(GdiObject* b) {
  GdiSurface s;
  s.bits = b->bits.data();
  s.width = b->width;
  s.height = b->height;
  s.stride = b->stride;
  // Device-dependent bitmaps are stored as 32-bit words whatever bitCount says, so the view
  // reports the storage depth and leaves the monochrome rule to the mono flag.
  s.bitCount = b->dib ? b->bitCount : 32;
  s.topDown = b->topDown;
  s.mono = !b->dib && b->bitCount == 1;
  s.colors = b->colors.data();
  s.colorCount = (int)b->colors.size();
  s.bitmap = b;
  return s;
}

// Fails for screen contexts, which have no pixels here, so drawing to or from them returns 0. A
// window's pixels are locked at this point and handed back in ShowWindowContext.
bool SurfaceOfContext(GdiDeviceContext* dc, GdiSurface* s) {
  if (dc->kind == GDI_DC_MEMORY) {
    *s = SurfaceOfBitmap(dc->bitmap);
    return true;
  }
  if (dc->kind != GDI_DC_WINDOW) return false;
  uint32_t* pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  if (!Window_LockPixels(dc->window, &pixels, &w, &h, &pitch)) return false;
  *s = GdiSurface{};
  s->bits = reinterpret_cast<uint8_t*>(pixels);
  s->width = w;
  s->height = h;
  s->stride = pitch;
  return true;
}

// Takes y counted from the top of the picture whichever way rows are stored: in a bottom-up bitmap
// of height 10, y 0 is stored row 9.
uint8_t* SurfaceRow(const GdiSurface& s, int y) {
  return s.bits + (size_t)(s.topDown ? y : s.height - 1 - y) * s.stride;
}

// Gives n pixels of row y as 0x00rrggbb words, looking indexed pixels up in the colour table. An
// index past the table's end reads as black. The caller clips; nothing is checked here.
void ReadPixels(const GdiSurface& s, int y, int x0, int n, uint32_t* out) {
  const uint8_t* row = SurfaceRow(s, y);
  for (int i = 0; i < n; ++i) {
    int x = x0 + i;
    uint32_t p = 0;
    switch (s.bitCount) {
      case 32:
        memcpy(&p, row + (size_t)x * 4, 4);
        // Drops the unused top byte, which would otherwise upset the exact colour comparison in
        // ConvertPixels.
        p &= 0xFFFFFF;
        break;
      case 24: p = row[x * 3] | (row[x * 3 + 1] << 8) | ((uint32_t)row[x * 3 + 2] << 16); break;
      default: {
        // The leftmost pixel sits in the highest bits. At 4 bits and x = 3 the shift is 8 - 4 - 12
        // % 8 = 0, the low half of byte 12 / 8 = 1.
        int shift = 8 - s.bitCount - (x * s.bitCount) % 8;
        int index = (row[(size_t)x * s.bitCount / 8] >> shift) & ((1 << s.bitCount) - 1);
        if (index < s.colorCount) {
          const RGBQUAD& c = s.colors[index];
          p = c.rgbBlue | (c.rgbGreen << 8) | ((uint32_t)c.rgbRed << 16);
        }
        break;
      }
    }
    out[i] = p;
  }
}

// Smallest squared distance over blue, green and red. On a tie the lower index wins, since only a
// strictly smaller distance replaces the best; an empty table gives index 0.
int NearestColor(const GdiSurface& s, uint32_t p) {
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < s.colorCount; ++i) {
    int db = s.colors[i].rgbBlue - (int)(p & 0xFF);
    int dg = s.colors[i].rgbGreen - (int)((p >> 8) & 0xFF);
    int dr = s.colors[i].rgbRed - (int)((p >> 16) & 0xFF);
    int64_t d = (int64_t)db * db + (int64_t)dg * dg + (int64_t)dr * dr;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// The reverse of ReadPixels, with the same demand that the caller has clipped. For indexed targets
// each colour becomes the nearest table entry.
void WritePixels(const GdiSurface& s, int y, int x0, int n, const uint32_t* in) {
  uint8_t* row = SurfaceRow(s, y);
  uint32_t lastPixel = 0;
  int lastIndex = -1;
  for (int i = 0; i < n; ++i) {
    int x = x0 + i;
    uint32_t p = in[i] & 0xFFFFFF;
    switch (s.bitCount) {
      case 32: memcpy(row + (size_t)x * 4, &p, 4); break;
      case 24:
        row[x * 3] = (uint8_t)p;
        row[x * 3 + 1] = (uint8_t)(p >> 8);
        row[x * 3 + 2] = (uint8_t)(p >> 16);
        break;
      default: {
        // Remembers the last match, so a run of equal pixels searches the table once. The -1 start
        // forces a search for the first pixel even when it is black.
        if (lastIndex < 0 || p != lastPixel) {
          lastIndex = NearestColor(s, p);
          lastPixel = p;
        }
        int shift = 8 - s.bitCount - (x * s.bitCount) % 8;
        uint8_t mask = (uint8_t)(((1 << s.bitCount) - 1) << shift);
        uint8_t& byte = row[(size_t)x * s.bitCount / 8];
        // Pixels of fewer than 8 bits share a byte, so the neighbours' bits are kept.
        byte = (uint8_t)((byte & ~mask) | ((lastIndex << shift) & mask));
        break;
      }
    }
  }
}

bool KnownRop(DWORD rop) { return rop == SRCCOPY || rop == SRCAND || rop == SRCINVERT; }

// Works on colours, not on table indices: with an indexed target the combined colour is matched to
// the table afterwards.
uint32_t ApplyRop(DWORD rop, uint32_t source, uint32_t dest) {
  if (rop == SRCAND) return source & dest;
  if (rop == SRCINVERT) return source ^ dest;
  return source;
}

// Converts source pixels for the target's kind (colour or monochrome).
void ConvertPixels(const GdiSurface& from, const GdiDeviceContext* fromDc, const GdiSurface& to,
                   const GdiDeviceContext* toDc, uint32_t* pixels, int n) {
  // Going to colour, white takes the target context's background and black its text colour. Only
  // device-dependent monochrome counts as mono; a 1-bit DIB section goes by its own colour table.
  if (from.mono && !to.mono) {
    uint32_t white = PixelFromColor(toDc->background), black = PixelFromColor(toDc->text);
    for (int i = 0; i < n; ++i) pixels[i] = pixels[i] ? white : black;
  } else if (!from.mono && to.mono) {
    // Going to monochrome, pixels exactly equal to the source context's background turn white and
    // all others black, which is how a mask is cut from a picture with a key colour.
    uint32_t key = PixelFromColor(fromDc->background);
    for (int i = 0; i < n; ++i) pixels[i] = pixels[i] == key ? 0xFFFFFF : 0;
  }
}

void MarkDrawn(GdiDeviceContext* dc) {
  if (dc->kind == GDI_DC_WINDOW) dc->drawn = true;
}

// The flag is cleared after showing, so a second call without new drawing does nothing.
void ShowWindowContext(GdiDeviceContext* dc) {
  if (dc->drawn) Window_UnlockPixels(dc->window);
  dc->drawn = false;
}

// Monochrome device-dependent bitmaps store black or white only.
void StoreMono(const GdiSurface& s, uint32_t* pixels, int n) {
  if (!s.mono) return;
  for (int i = 0; i < n; ++i) pixels[i] = IsBrightPixel(pixels[i]) ? 0xFFFFFF : 0;
}

// The gate for caller-supplied descriptions. DibStride, DibColorCount and std::abs on the height
// are used later without checks of their own and rely on it having passed.
bool ValidDibInfo(const BITMAPINFO* info, UINT usage) {
  if (!info || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
  int bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) return false;
  // INT32_MIN has no positive counterpart, so std::abs on it would overflow; it is refused before
  // the height is negated.
  if (h.biHeight == INT32_MIN || !SizeAllowed(h.biWidth, h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight))
    return false;
  // Bounds the colour table to what the depth can index, 256 entries at most, which is also the
  // room in GdiBitmapInfo256.
  if (bc <= 8 && h.biClrUsed > (1u << bc)) return false;
  int64_t needed = (int64_t)DibStride(h.biWidth, bc) * std::abs(h.biHeight);
  // Zero is accepted as "not given"; a stated size must cover all padded rows.
  return h.biSizeImage == 0 || h.biSizeImage >= needed;
}

int DibColorCount(const BITMAPINFOHEADER& h) {
  if (h.biBitCount > 8) return 0;
  // Zero means the full table: 16 entries at 4 bits, 256 at 8 bits.
  return h.biClrUsed ? (int)h.biClrUsed : 1 << h.biBitCount;
}

// A read-only view of caller-supplied DIB bits described by info.
GdiSurface SurfaceOfDib(const BITMAPINFO* info, const void* bits) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  GdiSurface s;
  // The const is dropped only to fit the shared surface type; such a view may be a source but not
  // a target.
  s.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  s.width = h.biWidth;
  s.height = std::abs(h.biHeight);
  s.bitCount = h.biBitCount;
  s.stride = DibStride(h.biWidth, h.biBitCount);
  s.topDown = h.biHeight < 0;
  s.colors = info->bmiColors;
  s.colorCount = DibColorCount(h);
  return s;
}

// Copies without scaling from the top-left corner, over the area both surfaces have. Pixels of the
// target beyond it stay as they were.
void CopySurface(const GdiSurface& from, const GdiSurface& to) {
  int w = std::min(from.width, to.width), h = std::min(from.height, to.height);
  std::vector<uint32_t> row((size_t)w);
  for (int y = 0; y < h; ++y) {
    ReadPixels(from, y, 0, w, row.data());
    StoreMono(to, row.data(), w);
    WritePixels(to, y, 0, w, row.data());
  }
}

// One shared context for calls given no context of their own. ReleaseDC refuses it, since the
// pointer kept here has to stay valid.
GdiDeviceContext* ScreenContext() {
  static GdiDeviceContext* screen = NewContext(GDI_DC_SCREEN, nullptr);
  return screen;
}

}  // namespace

// Each call makes a fresh context with default colours, brush and palette, so settings do not
// carry over, and each must be given back through ReleaseDC.
HDC GetDC(HWND window) {
  if (!window) return NewContext(GDI_DC_SCREEN, nullptr);
  if (!IsWindow(window)) return nullptr;
  return NewContext(GDI_DC_WINDOW, window);
}

int ReleaseDC(HWND, HDC dc) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c || c->kind == GDI_DC_MEMORY || c == ScreenContext()) return 0;
  // Showing needs the context's window and drawn flag, so it comes before the context is freed.
  if (c->kind == GDI_DC_WINDOW) ShowWindowContext(c);
  FreeContext(c);
  return 1;
}

// Reports the whole client area as the part to paint and validates all of it. The picture appears
// at EndPaint, which releases the context made here.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!IsWindow(window) || !paint) return nullptr;
  *paint = PAINTSTRUCT{};
  GetClientRect(window, &paint->rcPaint);
  ValidateRect(window, nullptr);
  paint->hdc = GetDC(window);
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint) ReleaseDC(window, paint->hdc);
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  if (dc && !LiveContext(dc)) return nullptr;
  return NewContext(GDI_DC_MEMORY, nullptr);
}

// Takes memory contexts only; window and screen contexts go through ReleaseDC, which shows what
// was drawn.
BOOL DeleteDC(HDC dc) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c || c->kind != GDI_DC_MEMORY) return 0;
  FreeContext(c);
  return 1;
}

// Returns the object replaced, so the caller can put it back. Palettes give null here and go
// through SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c) return nullptr;
  if (GdiObject* b = LiveObject(object, GDI_KIND_BITMAP)) {
    if (c->kind != GDI_DC_MEMORY) return nullptr;
    // A bitmap can be in one context at a time; selecting it again into the same context is
    // allowed.
    if (!b->stock && b->selectedIn && b->selectedIn != c) return nullptr;
    GdiObject* old = c->bitmap;
    // Done before the new owner is set: when old and b are the same bitmap, the reverse order
    // would leave it marked as free.
    if (old->selectedIn == c) old->selectedIn = nullptr;
    c->bitmap = b;
    if (!b->stock) b->selectedIn = c;
    return old;
  }
  if (GdiObject* brush = LiveObject(object, GDI_KIND_BRUSH)) {
    GdiObject* old = c->brush;
    old->selections--;
    brush->selections++;
    c->brush = brush;
    return old;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object || !LiveObjects().count(object)) return 0;
  if (object->stock) return 1;
  // A context still points at the object, so deleting it now would leave that pointer dangling.
  if (object->selectedIn || object->selections > 0) return 0;
  LiveObjects().erase(object);
  delete object;
  return 1;
}

// With a null buffer it returns the size needed. For a palette the answer is its entry count as
// one WORD.
int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  if (GdiObject* p = LiveObject(object, GDI_KIND_PALETTE)) {
    if (!buffer) return (int)sizeof(WORD);
    if (size < (int)sizeof(WORD)) return 0;
    WORD count = (WORD)p->entries.size();
    memcpy(buffer, &count, sizeof count);
    return (int)sizeof(WORD);
  }
  GdiObject* b = LiveObject(object, GDI_KIND_BITMAP);
  if (!b) return 0;
  // A DIB section fills the larger structure only if the buffer has room; with room for just a
  // BITMAP it gets that part alone.
  bool section = b->dib && size >= (int)sizeof(DIBSECTION);
  if (!buffer) return b->dib ? (int)sizeof(DIBSECTION) : (int)sizeof(BITMAP);
  if (size < (int)sizeof(BITMAP)) return 0;
  BITMAP bm{};
  bm.bmWidth = b->width;
  bm.bmHeight = b->height;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = (WORD)b->bitCount;
  // Device-dependent bitmaps report rows packed to two bytes, not the words actually stored: 10
  // monochrome pixels give (10 + 15) / 16 * 2 = 2 bytes, though stride is 40.
  bm.bmWidthBytes = b->dib ? b->stride : (b->width * b->bitCount + 15) / 16 * 2;
  bm.bmBits = b->dib ? b->bits.data() : nullptr;
  if (!section) {
    memcpy(buffer, &bm, sizeof bm);
    return (int)sizeof(BITMAP);
  }
  DIBSECTION ds{};
  ds.dsBm = bm;
  ds.dsBmih = b->header;
  memcpy(buffer, &ds, sizeof ds);
  return (int)sizeof(DIBSECTION);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  GdiDeviceContext* c = dc ? LiveContext(dc) : ScreenContext();
  if (!c) return nullptr;
  // Follows the bitmap selected in a memory context. Window, screen and null contexts give a
  // colour bitmap, and so does a memory context holding a DIB section, even a 1-bit one.
  bool mono = c->kind == GDI_DC_MEMORY && !c->bitmap->dib && c->bitmap->bitCount == 1;
  return NewDeviceBitmap(width, height, mono);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  // Only one-plane monochrome is made here. Without bits the bitmap stays black.
  if (planes != 1 || bitCount != 1) return nullptr;
  GdiObject* b = NewDeviceBitmap(width, height, true);
  if (!b || !bits) return b;
  const uint8_t* src = static_cast<const uint8_t*>(bits);
  // Source rows are padded to two bytes, unlike the four of a DIB: 20 pixels take (20 + 15) / 16 *
  // 2 = 4 bytes.
  int srcStride = (width + 15) / 16 * 2;
  uint32_t* words = reinterpret_cast<uint32_t*>(b->bits.data());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      words[(size_t)y * width + x] = (src[(size_t)y * srcStride + x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
  return b;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header || header->biHeight == INT32_MIN) return nullptr;
  // Checked before the bitmap is made, so a refusal leaves no object behind.
  if ((init & CBM_INIT) && (!bits || !ValidDibInfo(info, usage))) return nullptr;
  GdiObject* b = CreateCompatibleBitmap(dc, header->biWidth, std::abs(header->biHeight));
  // The size comes from header but the pixels from info; where the two differ, only the common
  // top-left area is filled.
  if (b && (init & CBM_INIT)) CopySurface(SurfaceOfDib(info, bits), SurfaceOfBitmap(b));
  return b;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD) {
  // Cleared first, so every failure leaves the caller with null rather than an old pointer.
  if (bits) *bits = nullptr;
  if ((dc && !LiveContext(dc)) || section || !ValidDibInfo(info, usage)) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  GdiObject* b = NewObject(GDI_KIND_BITMAP);
  b->dib = true;
  b->width = h.biWidth;
  b->height = std::abs(h.biHeight);
  b->bitCount = h.biBitCount;
  b->topDown = h.biHeight < 0;
  b->stride = DibStride(h.biWidth, h.biBitCount);
  b->bits.assign((size_t)b->stride * b->height, 0);
  // The table is copied, so info need not outlive the call.
  b->colors.assign(info->bmiColors, info->bmiColors + DibColorCount(h));
  b->header = h;
  // Only the basic header is kept, so a larger size given by the caller is brought back to match
  // it.
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->header.biSizeImage = (DWORD)b->bits.size();
  // The bitmap owns this memory; the pointer ends with DeleteObject.
  if (bits) *bits = b->bits.data();
  return b;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c || c->kind != GDI_DC_MEMORY || !colors) return 0;
  const std::vector<RGBQUAD>& table = c->bitmap->colors;
  if (start >= table.size()) return 0;
  // Clamped to the entries left: start 250 and count 16 in a table of 256 give 6. Bitmaps without
  // a table have already returned 0.
  UINT n = std::min<UINT>(count, (UINT)table.size() - start);
  std::copy_n(table.begin() + start, n, colors);
  return n;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c) return CLR_INVALID;
  COLORREF old = c->background;
  // The top byte is cleared so that a stored colour cannot be mistaken for CLR_INVALID when
  // returned as the old one.
  c->background = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  GdiDeviceContext* c = LiveContext(dc);
  return c ? c->background : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  GdiDeviceContext* c = LiveContext(dc);
  if (!c) return CLR_INVALID;
  COLORREF old = c->text;
  c->text = color & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC dc) {
  GdiDeviceContext* c = LiveContext(dc);
  return c ? c->text : CLR_INVALID;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject* b = NewObject(GDI_KIND_BRUSH);
  b->color = color & 0xFFFFFF;
  return b;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  GdiDeviceContext* c = LiveContext(dc);
  GdiObject* b = LiveObject(brush, GDI_KIND_BRUSH);
  GdiSurface s;
  if (!c || !b || !rect || !SurfaceOfContext(c, &s)) return 0;
  // Right and bottom are exclusive, and the rectangle is clipped to the surface.
  int left = std::max<LONG>(rect->left, 0), right = std::min<LONG>(rect->right, s.width);
  int top = std::max<LONG>(rect->top, 0), bottom = std::min<LONG>(rect->bottom, s.height);
  // Nothing visible still counts as success, but the context is not marked as drawn.
  if (left >= right || top >= bottom) return 1;
  std::vector<uint32_t> row((size_t)(right - left), PixelFromColor(b->color));
  // The row is made black or white once and then reused for each line of the rectangle.
  StoreMono(s, row.data(), (int)row.size());
  for (int y = top; y < bottom; ++y) WritePixels(s, y, left, (int)row.size(), row.data());
  MarkDrawn(c);
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  GdiDeviceContext* d = LiveContext(dest);
  GdiDeviceContext* s = LiveContext(source);
  GdiSurface ds, ss;
  if (!d || !s || !KnownRop(rop) || !SurfaceOfContext(d, &ds) || !SurfaceOfContext(s, &ss)) return 0;
  // Widened to 64 bits so the clipping sums below cannot overflow.
  int64_t dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
  // Cutting one side moves the other by the same amount. With x = -5, width 20 and sourceX 0, w
  // becomes 15, sx 5 and dx 0. The next step does the same for a negative source position.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  // The right and bottom edges are cut last, once both starting points are final.
  w = std::min({w, ds.width - dx, ss.width - sx});
  h = std::min({h, ds.height - dy, ss.height - sy});
  if (w <= 0 || h <= 0) return 1;
  std::vector<uint32_t> src((size_t)w), dst((size_t)w);
  // A transfer within one surface moving down copies the bottom rows first.
  bool sameSurface = ds.bits == ss.bits;
  // Moving down from the top would overwrite source rows before they are read. Sideways overlap
  // needs no such care, as a whole row is read before it is written.
  bool upward = sameSurface && dy > sy;
  for (int64_t i = 0; i < h; ++i) {
    int64_t row = upward ? h - 1 - i : i;
    ReadPixels(ss, (int)(sy + row), (int)sx, (int)w, src.data());
    ConvertPixels(ss, s, ds, d, src.data(), (int)w);
    // The other two operations need the target's present pixels, read after the source has been
    // converted to the target's kind.
    if (rop != SRCCOPY) {
      ReadPixels(ds, (int)(dy + row), (int)dx, (int)w, dst.data());
      for (int64_t k = 0; k < w; ++k) src[k] = ApplyRop(rop, src[k], dst[k]);
    }
    WritePixels(ds, (int)(dy + row), (int)dx, (int)w, src.data());
  }
  MarkDrawn(d);
  return 1;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop) {
  // Equal positive sizes need no scaling, and BitBlt also picks the row order for overlapping
  // transfers.
  if (width == sourceWidth && height == sourceHeight && width > 0 && height > 0)
    return BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
  GdiDeviceContext* d = LiveContext(dest);
  GdiDeviceContext* s = LiveContext(source);
  GdiSurface ds, ss;
  if (!d || !s || !KnownRop(rop) || !SurfaceOfContext(d, &ds) || !SurfaceOfContext(s, &ss)) return 0;
  // With extents up to 2^24 the product (2 * j + 1) * sh stays below 2^49.
  auto within = [](int v) { return v >= -kGdiMaxStretch && v <= kGdiMaxStretch; };
  if (!within(width) || !within(height) || !within(sourceWidth) || !within(sourceHeight)) return 0;
  if (!width || !height || !sourceWidth || !sourceHeight) return 1;
  int64_t dw = std::abs(width), dh = std::abs(height), sw = std::abs(sourceWidth), sh = std::abs(sourceHeight);
  // A negative extent runs left or up from the given point: x = 10 with width -4 covers columns 6
  // to 9.
  int64_t dLeft = std::min<int64_t>(x, (int64_t)x + width), dTop = std::min<int64_t>(y, (int64_t)y + height);
  int64_t sLeft = std::min<int64_t>(sourceX, (int64_t)sourceX + sourceWidth);
  int64_t sTop = std::min<int64_t>(sourceY, (int64_t)sourceY + sourceHeight);
  // The picture is mirrored only when the signs differ; two negative extents cancel out.
  bool mirrorX = (width < 0) != (sourceWidth < 0), mirrorY = (height < 0) != (sourceHeight < 0);
  int64_t runLeft = std::max<int64_t>(dLeft, 0), runRight = std::min<int64_t>(dLeft + dw, ds.width);
  if (runLeft >= runRight) return 1;
  int run = (int)(runRight - runLeft);
  // The source copy keeps the whole source row so overlapping transfers read
  // what was there before.
  std::vector<uint32_t> srcRow((size_t)ss.width), dst((size_t)run);
  for (int64_t j = 0; j < dh; ++j) {
    int64_t ty = dTop + j;
    if (ty < 0 || ty >= ds.height) continue;
    // Samples at pixel centres. Stretching 2 rows to 4 picks source rows 0, 0, 1, 1; shrinking 4
    // rows to 2 picks 1 and 3.
    int64_t t = ((2 * j + 1) * sh) / (2 * dh);
    int64_t fy = sTop + (mirrorY ? sh - 1 - t : t);
    if (fy < 0 || fy >= ss.height) continue;
    ReadPixels(ss, (int)fy, 0, ss.width, srcRow.data());
    ConvertPixels(ss, s, ds, d, srcRow.data(), ss.width);
    ReadPixels(ds, (int)ty, (int)runLeft, run, dst.data());
    for (int k = 0; k < run; ++k) {
      int64_t i = runLeft + k - dLeft;
      int64_t u = ((2 * i + 1) * sw) / (2 * dw);
      int64_t fx = sLeft + (mirrorX ? sw - 1 - u : u);
      // Target pixels whose source falls outside the surface keep the colour read into dst
      // beforehand.
      if (fx >= 0 && fx < ss.width) dst[k] = ApplyRop(rop, srcRow[fx], dst[k]);
    }
    WritePixels(ds, (int)ty, (int)runLeft, run, dst.data());
  }
  MarkDrawn(d);
  return 1;
}

// Answers for the screen whatever kind of context is given. NUMCOLORS is -1 because at 32 bits
// there is no countable colour table.
int GetDeviceCaps(HDC dc, int index) {
  if (!LiveContext(dc)) return 0;
  switch (index) {
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case SIZEPALETTE: return 0;
    default: return 0;
  }
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // 0x300 is the version number that logical palettes carry; an empty palette is refused too.
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  GdiObject* p = NewObject(GDI_KIND_PALETTE);
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return p;
}

HPALETTE CreateHalftonePalette(HDC dc) {
  if (dc && !LiveContext(dc)) return nullptr;
  GdiObject* p = NewObject(GDI_KIND_PALETTE);
  // The cube gives 6 * 6 * 6 = 216 colours in steps of 51, and 40 greys fill the table to 256.
  p->entries.reserve(256);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p->entries.push_back(PALETTEENTRY{(BYTE)(r * 51), (BYTE)(g * 51), (BYTE)(b * 51), 0});
  // The rest: greys between the cube's steps.
  for (int i = 1; p->entries.size() < 256; ++i) {
    // Runs from 255 / 41 = 6 for i = 1 to 10200 / 41 = 248 for i = 40, so black and white are not
    // repeated.
    BYTE v = (BYTE)(i * 255 / 41);
    p->entries.push_back(PALETTEENTRY{v, v, v, 0});
  }
  return p;
}

// Works on any live context. The palette is only recorded and counted; no drawing call here looks
// at it.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  GdiDeviceContext* c = LiveContext(dc);
  GdiObject* p = LiveObject(palette, GDI_KIND_PALETTE);
  if (!c || !p) return nullptr;
  GdiObject* old = c->palette;
  old->selections--;
  p->selections++;
  c->palette = p;
  return old;
}

// Reports no entries mapped, since pixels are written as direct colours or through a bitmap's own
// table.
UINT RealizePalette(HDC dc) {
  (void)dc;
  return 0;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  GdiObject* p = LiveObject(palette, GDI_KIND_PALETTE);
  if (!p) return 0;
  // A null buffer asks for the number of entries.
  if (!entries) return (UINT)p->entries.size();
  if (start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, (UINT)p->entries.size() - start);
  std::copy_n(p->entries.begin() + start, n, entries);
  return n;
}

namespace {

// An information header with room for the largest colour table.
struct GdiBitmapInfo256 {
  // Passed on as a BITMAPINFO, whose own array has one entry, so the colours must follow the
  // header directly.
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// Little-endian, as BMP files are. The caller makes sure that four bytes are present at this
// offset.
uint32_t BmpU32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((uint32_t)d[at + 3] << 24);
}
uint16_t BmpU16(const std::vector<uint8_t>& d, size_t at) { return (uint16_t)(d[at] | (d[at + 1] << 8)); }

bool ReadWholeFile(const char* path, std::vector<uint8_t>* data) {
  sys::FileHandle f = sys::FileOpenRead(path);
  if (f == sys::kNoFile) return false;
  int64_t size = sys::FileSize(f);
  // The size is checked before memory is reserved, and a short read below counts as failure.
  bool ok = size >= 0 && size <= kGdiMaxFileSize;
  if (ok) {
    data->resize((size_t)size);
    uint32_t done = 0;
    ok = sys::FileRead(f, data->data(), (uint32_t)size, &done) && done == (uint32_t)size;
  }
  sys::FileClose(f);
  return ok;
}

// The header and colour table of a BMP file held in memory, checked against
// the bytes present; null when anything is out of place.
HBITMAP BitmapFromBmpFile(const std::vector<uint8_t>& file, bool section) {
  const size_t kFileHeader = 14;
  // At least 54 bytes are now present, enough for the fixed fields read below, the last of which
  // ends at byte 50.
  if (file.size() < kFileHeader + sizeof(BITMAPINFOHEADER) || file[0] != 'B' || file[1] != 'M') return nullptr;
  uint32_t pixelOffset = BmpU32(file, 10);
  uint32_t infoSize = BmpU32(file, 14);
  // The information header and its later extensions; the older core header is not read.
  if (infoSize < sizeof(BITMAPINFOHEADER) || infoSize > 124 || kFileHeader + infoSize > file.size()) return nullptr;
  GdiBitmapInfo256 infoStore{};
  BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(&infoStore);
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Only the basic header is rebuilt, while the file's own infoSize still locates the colour table
  // after any extension.
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = (LONG)BmpU32(file, 18);
  h.biHeight = (LONG)BmpU32(file, 22);
  h.biPlanes = BmpU16(file, 26);
  h.biBitCount = BmpU16(file, 28);
  h.biCompression = BmpU32(file, 30);
  h.biSizeImage = 0;
  h.biClrUsed = BmpU32(file, 46);
  if (!ValidDibInfo(info, DIB_RGB_COLORS)) return nullptr;
  // Deeper pictures may name suggested colours, but no table is stored for them, so the count is
  // cleared.
  if (h.biBitCount > 8) h.biClrUsed = 0;
  size_t colors = (size_t)DibColorCount(h);
  size_t tableAt = kFileHeader + infoSize;
  if (tableAt + colors * 4 > file.size()) return nullptr;
  memcpy(info->bmiColors, file.data() + tableAt, colors * 4);
  uint64_t pixelBytes = (uint64_t)DibStride(h.biWidth, h.biBitCount) * (uint64_t)std::abs(h.biHeight);
  // Pixels may not start inside the header or before the table, and must end within the file. The
  // sum is 64-bit so a huge offset cannot wrap around.
  if (pixelOffset < tableAt || (uint64_t)pixelOffset + pixelBytes > file.size()) return nullptr;
  const uint8_t* pixels = file.data() + pixelOffset;
  if (!section) return CreateDIBitmap(nullptr, &h, CBM_INIT, pixels, info, DIB_RGB_COLORS);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The section has the file's depth, stride and row direction, so the rows can be copied in one
  // block.
  if (b) memcpy(bits, pixels, (size_t)pixelBytes);
  return b;
}

// A copy of the bitmap scaled to width x height, of the same kind.
HBITMAP ScaledBitmap(HBITMAP b, int width, int height) {
  HBITMAP scaled = nullptr;
  if (b->dib) {
    GdiBitmapInfo256 infoStore{};
    BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(&infoStore);
    info->bmiHeader = b->header;
    info->bmiHeader.biWidth = width;
    // Keeps the row direction of the source bitmap.
    info->bmiHeader.biHeight = b->topDown ? -height : height;
    // The old byte count belongs to the old size and could fail ValidDibInfo for a larger one;
    // zero leaves it to be worked out anew.
    info->bmiHeader.biSizeImage = 0;
    memcpy(infoStore.colors, b->colors.data(), b->colors.size() * sizeof(RGBQUAD));
    scaled = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  } else {
    // Colour is right here because BitmapFromBmpFile makes its device-dependent bitmaps with a
    // null context.
    scaled = NewDeviceBitmap(width, height, false);
  }
  if (!scaled) return nullptr;
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  // The source must not be selected in another context, or this selection would be refused;
  // LoadImageA passes one it has just made.
  HGDIOBJ oldFrom = SelectObject(from, b), oldTo = SelectObject(to, scaled);
  StretchBlt(to, 0, 0, width, height, from, 0, 0, b->width, b->height, SRCCOPY);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  return scaled;
}

}  // namespace

// A zero width or height keeps the file's size on that side: a 100 x 50 file loaded with width 200
// and height 0 becomes 200 x 50. The caller owns the bitmap and frees it with DeleteObject.
void* LoadImageA(HINSTANCE, const char* name, UINT type, int width, int height, UINT flags) {
  // Integer ids name resources, and the program has none.
  if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || (uintptr_t)name < 0x10000) return nullptr;
  if (width < 0 || height < 0) return nullptr;
  std::vector<uint8_t> file;
  if (!ReadWholeFile(name, &file)) return nullptr;
  HBITMAP b = BitmapFromBmpFile(file, (flags & LR_CREATEDIBSECTION) != 0);
  if (!b || ((!width || width == b->width) && (!height || height == b->height))) return b;
  HBITMAP scaled = ScaledBitmap(b, width ? width : b->width, height ? height : b->height);
  // The unscaled bitmap goes whether or not scaling worked, so a failure returns null and leaves
  // nothing behind.
  DeleteObject(b);
  return scaled;
}
