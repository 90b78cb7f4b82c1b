// The icon preview's camera: where it stands for a model's extents and the
// view values of a face.
#include <gtest/gtest.h>

#include <cmath>

#include "view/icon_preview.h"

namespace icon_preview_test {

float Distance(const IconCameraPlace& p) {
  const float dx = p.eye[0] - p.at[0], dy = p.eye[1] - p.at[1], dz = p.eye[2] - p.at[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(IconPreviewCamera, LooksAtTheBoxMiddleFromYawAndPitch) {
  // A box of 2 x 2 cells, 1 cell high, shifted to +x: 512 map units wide.
  const int32_t extents[6] = {128, 384, 256, 256, 256, 0};
  struct Case {
    int32_t yaw, pitch;
    float dir[3];  // unit direction from the middle to the eye
  };
  const Case cases[] = {
      {0, 0, {0, -1, 0}},    // from the -y side
      {90, 0, {1, 0, 0}},    // turned towards +x
      {180, 0, {0, 1, 0}},   // from behind
      {0, 90, {0, 0, 1}},    // straight from above
      {45, 45, {0.5f, -0.5f, 0.70710677f}},
  };
  for (const Case& c : cases) {
    const IconCameraPlace p = IconPreviewCamera(extents, 1.0f, c.yaw, c.pitch);
    // The middle: x from -12 to 36 world units, y -24..24, z 0..24.
    EXPECT_NEAR(p.at[0], 12.0f, 1e-4f);
    EXPECT_NEAR(p.at[1], 0.0f, 1e-4f);
    EXPECT_NEAR(p.at[2], 12.0f, 1e-4f);
    const float d = Distance(p);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((p.eye[k] - p.at[k]) / d, c.dir[k], 1e-4f) << c.yaw << " " << c.pitch << " axis " << k;
  }
}

TEST(IconPreviewCamera, DistanceOneFitsTheBoundingSphereAndScales) {
  // A cube of one cell: its sphere's radius is 24 x sqrt(3) / 2 world units.
  const int32_t cell[6] = {128, 128, 128, 128, 256, 0};
  const float radius = 12.0f * std::sqrt(3.0f);
  const float fit = Distance(IconPreviewCamera(cell, 1.0f, 30, 20));
  // The sphere touches the edges of the 30-degree field of view.
  EXPECT_NEAR(radius / fit, std::sin(15.0f * 3.14159265f / 180.0f), 1e-4f);
  EXPECT_NEAR(Distance(IconPreviewCamera(cell, 2.5f, 30, 20)), 2.5f * fit, 1e-3f);
  // A distance of 0 or below is taken as 1; an empty model still gets a
  // camera outside it.
  EXPECT_NEAR(Distance(IconPreviewCamera(cell, 0.0f, 30, 20)), fit, 1e-3f);
  const int32_t empty[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_GT(Distance(IconPreviewCamera(empty, 1.0f, 0, 0)), 1.0f);
}

}  // namespace icon_preview_test
