// Where hover labels and tooltips go: the side of their anchor they take and
// the rectangle they get there, kept on the screen.
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

// Placement types: 0 below the pointer, 1 below-right, 2 above-right,
// 3 below-left, 4 above-left of the anchor point.
enum : int32_t { LABEL_BELOW = 0, LABEL_BELOW_RIGHT = 1, LABEL_ABOVE_RIGHT = 2, LABEL_BELOW_LEFT = 3, LABEL_ABOVE_LEFT = 4 };

// The bubble side for a label of the total size next to the anchor rectangle
// on a screen of the given width.
int32_t ChooseLabelType(const RECT& anchor, int32_t totalWidth, int32_t totalHeight, int32_t screenWidth);

// The label's rectangle at the anchor point, shifted by its type (type 0 sits
// `pointerHeight` pixels below the point), clamped to the screen.
RECT PlaceLabel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t type, int32_t pointerHeight,
                int32_t screenWidth, int32_t screenHeight);
