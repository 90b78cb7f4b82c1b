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

// The widest text a label of the given frame border may take so that the
// label lies whole inside the screen: its own maximum (none when not above
// 0) and the screen's width less the border, at least 1 pixel.
int32_t LabelTextWidthLimit(int32_t maxWidth, int32_t border, int32_t screenWidth);

// A label of rectangle `old` resized to width x height, keeping the corner
// its type faces away from (type 1 the top-left, 3 the top-right, 4 the
// bottom-right, 0 and 2 the bottom-left), then moved into the screen: left
// and top edges win when it is larger than the screen.
RECT ResizeLabel(const RECT& old, int32_t width, int32_t height, int32_t type, int32_t screenWidth,
                 int32_t screenHeight);
