// Word wrapping of interface texts to a pixel width: line breaks are put
// between words; words wider than the width are never split.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"

// How a piece of text is measured: laid out with the text style, the layout
// flags and no width limit, and its width taken. The rich-text layout fills
// this in; the space width is the style's width of one space.
struct TextWrapMeasure {
  int32_t (*measure)(const CWString& text, int32_t style, uint32_t layoutFlags) = nullptr;
  int32_t (*spaceWidth)(int32_t style) = nullptr;
};
void SetTextWrapMeasure(const TextWrapMeasure& measure);

constexpr uint32_t kWrapLayoutFlag = 64;

struct WrapTextRequest {
  CWString* text;         // read and replaced by the wrapped text
  int32_t width;          // pixels
  int32_t font;           // text style id
  int32_t maxLines;       // -1: no limit
  int32_t useLayoutFlag;  // nonzero: measure with layout flag 64
};

// Returns the number of lines.
int32_t WrapTextToWidth(const WrapTextRequest& request);
