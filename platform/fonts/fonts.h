// Rasterising system fonts into memory bitmaps, the way a GDI font selected
// into a memory DC paints: faces found by name through fontconfig (DejaVu
// Sans when the name is unknown), cells of one line height, glyphs drawn with
// their top-left at the pen position.
#pragma once

#include <cstdint>

struct SysFontDesc {
  const char* faceName = "";  // empty: the fallback face
  int32_t height = 0;         // em height in pixels
  int32_t width = 0;          // average character width in pixels; 0 keeps the face's proportions
  int32_t weight = 400;       // 100..900, 700 bold
  int32_t italic = 0;
  int32_t underline = 0;
  int32_t strikeOut = 0;
};

struct SysFont;

// Null when no face at all can be loaded.
SysFont* SysFontCreate(const SysFontDesc& desc);
void SysFontDestroy(SysFont* font);
// The family name of the face that was picked.
const char* SysFontFamily(const SysFont* font);
// Line height in pixels (ascent + descent) and the ascent alone.
int32_t SysFontLineHeight(const SysFont* font);
int32_t SysFontAscent(const SysFont* font);
// Width (sum of advances) and line height of a run of UTF-16 characters.
void SysFontTextExtent(SysFont* font, const char16_t* text, int32_t count, int32_t* cx, int32_t* cy);
// The advance of every code below `count`, as SysFontTextExtent gives it for
// that code alone: each glyph of the face is measured once (the codes the face
// lacks share its missing-glyph advance) and nothing is kept.
void SysFontAdvances(SysFont* font, int32_t* advances, int32_t count);
// Paints a run into 32-bit pixels (rows of `width`), top-left of its cell at
// (x, y), blending textColour over what is there by glyph coverage; with
// `opaque` the cells are first filled with backColour. Clipped to the bitmap.
void SysFontDrawText(SysFont* font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                     const char16_t* text, int32_t count, uint32_t textColour, uint32_t backColour, int32_t opaque);
