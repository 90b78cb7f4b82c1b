// A draw state without a variant of its own keeps its check mark first,
// then its disabled look.
#include <gtest/gtest.h>

#include "ui/frame_style.h"

namespace frame_style_test {

TEST(FrameStyle, AStateWithoutItsVariantKeepsTheMarkThenTheDimmedLook) {
  CFrameStyle box, caption, plain;
  for (int32_t v : {0, 8, 1}) box.variants[v].pieces.push_back(RECT{v, 0, v + 1, 1});
  for (int32_t v : {0, 1}) caption.variants[v].pieces.push_back(RECT{v, 0, v + 1, 1});
  plain.variants[0].pieces.push_back(RECT{0, 0, 1, 1});
  const struct {
    const CFrameStyle* style;
    int32_t state, want;
  } rows[] = {
      {&box, 9, 8},       // disabled and checked: the mark
      {&box, 8 | 16, 8},  // checked under the pointer
      {&box, 1, 1},        {&box, 5, 1},  // disabled (and pressed)
      {&caption, 9, 1},   // a checked box's caption: dimmed
      {&box, 4, 0},        {&plain, 9, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.style->Variant(row.state).pieces.at(0).left, row.want) << row.state;
  EXPECT_TRUE(CFrameStyle().Variant(9).pieces.empty());
}

}  // namespace frame_style_test
