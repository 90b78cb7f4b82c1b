/*
 * Works out label rectangles in screen pixels from its arguments alone, without keeping any state.
 * ChooseLabelType picks a side of the anchor, PlaceLabel turns that type into a rectangle, and
 * ResizeLabel later changes the size with the same type so that the label stays attached to its
 * anchor.
 */
#include "ui/label_placement.h"

#include <algorithm>

int32_t ChooseLabelType(const RECT& anchor, int32_t totalWidth, int32_t totalHeight, int32_t screenWidth) {
  const bool fitsLeft = anchor.left - totalWidth >= 0;
  const bool fitsRight = anchor.right + totalWidth <= screenWidth;
  bool right;
  // The left side is preferred whenever it fits. If neither side fits, the label goes to the
  // roomier one: an anchor centred at 300 on a 1024 screen sends it right.
  if (fitsLeft || fitsRight) right = !fitsLeft;
  else right = (anchor.left + anchor.right) / 2 < screenWidth / 2;
  const bool above = anchor.top - totalHeight >= 0;
  if (right) return above ? LABEL_ABOVE_RIGHT : LABEL_BELOW_RIGHT;
  return above ? LABEL_ABOVE_LEFT : LABEL_BELOW_LEFT;
}

RECT PlaceLabel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t type, int32_t pointerHeight,
                int32_t screenWidth, int32_t screenHeight) {
  if (type == LABEL_BELOW) y += pointerHeight;
  if (type == LABEL_ABOVE_RIGHT || type == LABEL_ABOVE_LEFT) y -= height;
  if (type == LABEL_BELOW_LEFT || type == LABEL_ABOVE_LEFT) x -= width;
  // Clamp to the screen; a label wider than the screen keeps its left at 0.
  x = std::max(0, std::min(x, screenWidth - width));
  y = std::max(0, std::min(y, screenHeight - height));
  return RECT{x, y, x + width, y + height};
}

// A screen of 640 with a border of 8 and no maximum gives 632.
int32_t LabelTextWidthLimit(int32_t maxWidth, int32_t border, int32_t screenWidth) {
  int32_t limit = screenWidth - border;
  if (maxWidth > 0) limit = std::min(limit, maxWidth);
  return std::max(limit, 1);
}

RECT ResizeLabel(const RECT& old, int32_t width, int32_t height, int32_t type, int32_t screenWidth,
                 int32_t screenHeight) {
  RECT r;
  switch (type) {
    case LABEL_BELOW_RIGHT:
      r = RECT{old.left, old.top, old.left + width, old.top + height};
      break;
    case LABEL_BELOW_LEFT:
      r = RECT{old.right - width, old.top, old.right, old.top + height};
      break;
    case LABEL_ABOVE_LEFT:
      r = RECT{old.right - width, old.bottom - height, old.right, old.bottom};
      break;
    default:
      r = RECT{old.left, old.bottom - height, old.left + width, old.bottom};
      break;
  }
  int32_t dx = 0, dy = 0;
  if (r.right > screenWidth) dx = screenWidth - r.right;
  // This test comes last so that the left edge wins. On a screen 100 wide, a label from 90 to 130
  // moves to 60 to 100, while one from 90 to 210 moves to 0 to 120.
  if (r.left + dx < 0) dx = -r.left;
  if (r.bottom > screenHeight) dy = screenHeight - r.bottom;
  if (r.top + dy < 0) dy = -r.top;
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
