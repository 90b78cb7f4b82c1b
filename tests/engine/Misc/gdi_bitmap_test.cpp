#include "engine/Misc/gdi_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/memory.h"

namespace {

// A 2 x 2 bitmap of words 1..4 drawn into a 3 x 3 target of zeros.
std::vector<uint32_t> DrawAt(int32_t x, int32_t y) {
  uint32_t* pixels = static_cast<uint32_t*>(MemAlloc(16));
  for (uint32_t i = 0; i < 4; ++i) pixels[i] = i + 1;
  CGdiBitmap bitmap;
  EXPECT_EQ(1, bitmap.Attach(pixels, 2, 2, 0, x, y));
  std::vector<uint32_t> target(9, 0);
  bitmap.Draw(reinterpret_cast<uint8_t*>(target.data()), 3, 3, 12);
  return target;
}

TEST(GdiBitmapTest, DrawClipsToTheTarget) {
  struct Case {
    int32_t x, y;
    std::vector<uint32_t> expected;
  } cases[] = {
      {0, 0, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
      {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {-1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MAX, INT32_MIN, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, DrawAt(c.x, c.y)) << c.x << "," << c.y;
}

TEST(GdiBitmapTest, AttachAndLoadFailuresLeaveNothing) {
  CGdiBitmap bitmap;
  EXPECT_EQ(0, bitmap.Attach(nullptr, 2, 2, 0, 0, 0));
  EXPECT_EQ(0, bitmap.LoadFromFile(nullptr, 0, 0, 0));
  EXPECT_EQ(0, bitmap.LoadFromFile("absent.bmp", 0, 0, 0));
  EXPECT_EQ(nullptr, bitmap.GetHandle());
  uint32_t* pixels = static_cast<uint32_t*>(MemAlloc(8));
  ASSERT_EQ(1, bitmap.Attach(pixels, 2, 1, 1, 5, 7));
  RECT r{};
  bitmap.GetRect(&r);
  EXPECT_EQ(5, r.left);
  EXPECT_EQ(7, r.top);
  EXPECT_EQ(7, r.right);
  EXPECT_EQ(8, r.bottom);
  std::vector<uint32_t> target(1, 9);
  bitmap.Draw(reinterpret_cast<uint8_t*>(target.data()), 1, 1, 4);  // off the target
  EXPECT_EQ(9u, target[0]);
}

}  // namespace
