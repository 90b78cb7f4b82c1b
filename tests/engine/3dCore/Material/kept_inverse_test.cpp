#include "engine/3dCore/Material/kept_inverse.h"

#include <gtest/gtest.h>

namespace kept_inverse_test {

c_MATRIX Scale(float s) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
  return m;
}

// Asked again for the same matrix, the kept inverse is not made anew; any
// other matrix (one bit off, or singular) is inverted as Invert does.
TEST(KeptInverse, InvertsOnlyAMatrixItHasNotJustInverted) {
  c_KEPT_INVERSE kept;
  c_MATRIX nearly = Scale(2.0f);
  nearly.m[3][0] = 1e-30f;
  struct Case {
    c_MATRIX source;
    int inversions;
  } cases[] = {{Scale(2.0f), 1}, {Scale(2.0f), 1}, {nearly, 2}, {Scale(0.0f), 3}, {Scale(0.0f), 3}, {Scale(2.0f), 4}};
  for (const Case& c : cases) {
    c_MATRIX expected = c.source;
    const int expectedOk = expected.Invert();
    int ok = -1;
    const c_MATRIX& got = kept.Of(c.source, &ok);
    EXPECT_EQ(kept.Inversions(), c.inversions);
    EXPECT_EQ(ok, expectedOk);
    EXPECT_EQ(0, std::memcmp(&got, &expected, sizeof got));
  }
}

}  // namespace kept_inverse_test
