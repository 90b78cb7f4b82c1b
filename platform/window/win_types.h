// Basic Win32-shaped value types shared by the platform layers that stand in
// for Windows interfaces. Widths are fixed: DWORD is 32 bits on every host.
#pragma once

#include <cstdint>

#ifndef Z_WIN_BASIC_TYPES
#define Z_WIN_BASIC_TYPES
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef int32_t HRESULT;
typedef float FLOAT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
#endif

// A window handle: an opaque platform window.
struct PlatformWindow;
typedef PlatformWindow* HWND;

// Module, icon, cursor and menu handles: opaque; the program has no icon,
// cursor or menu resources, so these stay null.
struct PlatformModule;
typedef PlatformModule* HINSTANCE;
typedef struct PlatformIcon* HICON;
typedef struct PlatformCursor* HCURSOR;
typedef struct PlatformMenu* HMENU;

// Drawing: device contexts and the objects selected into them (bitmaps,
// palettes, brushes) share one opaque handle type.
struct GdiDeviceContext;
typedef GdiDeviceContext* HDC;
struct GdiObject;
typedef GdiObject* HGDIOBJ;
typedef GdiObject* HBITMAP;
typedef GdiObject* HPALETTE;
typedef GdiObject* HBRUSH;
typedef uint32_t COLORREF;  // 0x00bbggrr
typedef uint16_t ATOM;
