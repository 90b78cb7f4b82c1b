// The minimap image's layers, occupancy queue and clipping, and the
// camera footprint's clipping.
#include <gtest/gtest.h>

#include "view/minimap_footprint.h"
#include "view/minimap_image.h"

namespace {

struct Uploads {
  static std::vector<std::array<int32_t, 5>>& List() {
    static std::vector<std::array<int32_t, 5>> list;
    return list;
  }
  static void Record(int32_t layer, const uint32_t*, int32_t, const int32_t r[4]) {
    List().push_back({layer, r[0], r[1], r[2], r[3]});
  }
};

CMinimapImage MakeImage(int32_t w, int32_t h, float scale = 2.0f) {
  CMinimapImage image;
  uint32_t table[CMinimapImage::kColumns * CMinimapImage::kRows];
  for (int32_t i = 0; i < CMinimapImage::kColumns * CMinimapImage::kRows; ++i) table[i] = 0xFF000000u | uint32_t(i + 1);
  image.SetColourTable(table, CMinimapImage::kColumns * CMinimapImage::kRows);
  image.SetScale(scale);
  image.Alloc(w, h);
  CMinimapSources s;
  s.upload = Uploads::Record;
  image.SetSources(s);
  return image;
}

TEST(MinimapImage, SizeFollowsTheLargerSide) {
  const int32_t cases[][3] = {{65, 40, 128}, {64, 64, 64}, {129, 20, 256}, {1, 1, 64}, {256, 256, 256}};
  for (const auto& c : cases) EXPECT_EQ(CMinimapImage::SizeFor(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
}

TEST(MinimapImage, SharedPixelsAreQueuedAndRedrawnFromTheRemainingObject) {
  // Two objects share pixel (5, 6); a third marks (20, 6) alone.
  static CMinimapImage* current = nullptr;
  static bool secondLeft = false;
  CMinimapImage image = MakeImage(64, 64);
  current = &image;
  secondLeft = false;
  CMinimapSources s;
  s.upload = Uploads::Record;
  // The redraw walk: every object marks its pixel again.
  s.redrawObjects = [] {
    current->SetObjectPixel(0, 1, 5, 6, true);
    if (!secondLeft) current->SetObjectPixel(0, 2, 5, 6, true);
    current->SetObjectPixel(0, 3, 20, 6, true);
  };
  image.SetSources(s);
  image.SetObjectPixel(0, 1, 5, 6, true);
  EXPECT_EQ(image.Occupancy(5, 6), 1);
  image.SetObjectPixel(0, 2, 5, 6, true);
  EXPECT_EQ(image.Occupancy(5, 6), 2);
  EXPECT_EQ(image.ObjectColour(5, 6), 0xFF00000Bu);  // row 2, column 0
  // The state keeps the colour but for bits 24 to 27: occupancy 2.
  EXPECT_EQ(image.ObjectState(5, 6), 0xF200000Bu);
  image.SetObjectPixel(0, 3, 20, 6, true);
  // The second leaves: the pixel is queued, its colour waits for the redraw.
  secondLeft = true;
  image.SetObjectPixel(0, 2, 5, 6, false);
  ASSERT_EQ(image.QueuedKeys().size(), 1u);
  EXPECT_EQ(image.QueuedKeys()[0], CMinimapImage::Key(5, 6));
  EXPECT_EQ(image.ObjectState(5, 6), 0u);
  image.Update();
  EXPECT_TRUE(image.QueuedKeys().empty());
  EXPECT_EQ(image.ObjectColour(5, 6), 0xFF000006u);  // the first object's row 1
  // The walk re-marked the lone object too: its pixel now counts twice, so
  // its own removal queues it instead of clearing it.
  EXPECT_EQ(image.Occupancy(20, 6), 2);
  image.SetObjectPixel(0, 3, 20, 6, false);
  EXPECT_EQ(image.QueuedKeys().size(), 1u);
  // A lone mark goes at once; unmarking an empty pixel does nothing.
  image.SetObjectPixel(0, 1, 40, 40, true);
  image.SetObjectPixel(0, 1, 40, 40, false);
  EXPECT_EQ(image.ObjectColour(40, 40), 0u);
  image.SetObjectPixel(0, 1, 41, 41, false);
  EXPECT_EQ(image.QueuedKeys().size(), 1u);
  current = nullptr;
}

TEST(MinimapImage, WritesStayInsideTheImage) {
  CMinimapImage image = MakeImage(64, 64, 0.75f);
  // Off the image, and a colour entry out of the table: nothing breaks.
  for (const auto& p : {std::array<int32_t, 2>{-1, 3}, {64, 3}, {3, 64}, {1000, -1000}})
    image.SetObjectPixel(0, 0, p[0], p[1], true);
  image.SetObjectPixel(9, 40, 3, 3, true);
  EXPECT_EQ(image.ObjectColour(3, 3), 0u);
  EXPECT_EQ(image.Occupancy(3, 3), 1);
  // At scale 0.75 a pixel spreads over the 3 x 3 around it, except at the
  // edges (x or y 0, or above S - 3), where it stays single.
  image.SetObjectPixel(1, 0, 10, 10, true);
  for (int32_t y = 9; y <= 11; ++y)
    for (int32_t x = 9; x <= 11; ++x) {
      EXPECT_EQ(image.ObjectColour(x, y), 0xFF000002u) << x << "," << y;
      EXPECT_EQ(image.Occupancy(x, y), x == 10 && y == 10 ? 1 : 0) << x << "," << y;
    }
  for (const auto& p : {std::array<int32_t, 2>{0, 30}, {62, 30}, {30, 0}, {63, 63}}) {
    image.SetObjectPixel(1, 0, p[0], p[1], true);
    int32_t coloured = 0;
    for (int32_t y = std::max(p[1] - 1, 0); y <= std::min(p[1] + 1, 63); ++y)
      for (int32_t x = std::max(p[0] - 1, 0); x <= std::min(p[0] + 1, 63); ++x) coloured += image.ObjectColour(x, y) != 0;
    EXPECT_EQ(coloured, 1) << p[0] << "," << p[1];
  }
  // Invalidations beyond the map are clipped to it; one starting beyond it
  // does nothing.
  EXPECT_EQ(image.InvalidateRect(60, 60, 500, 500, true, false, true), 1);
  EXPECT_EQ(image.InvalidateRect(64, 0, 70, 4, true, false, true), 0);
  EXPECT_EQ(image.InvalidateRect(10, 10, 5, 12, true, false, true), 0);
}

TEST(MinimapImage, InvalidationsRoundToBlocksAndUploadTheDirtyPart) {
  CMinimapImage image = MakeImage(100, 100);
  Uploads::List().clear();
  image.Update();
  // The first upload after sizing: both layers whole.
  ASSERT_EQ(Uploads::List().size(), 2u);
  EXPECT_EQ(Uploads::List()[0], (std::array<int32_t, 5>{0, 0, 0, 128, 128}));
  Uploads::List().clear();
  image.InvalidateCell(0, 0);
  // Widened to (-1, -1, 5, 5); the fog redraw found nothing hidden.
  EXPECT_EQ(image.FogDirty().rect[0], -1);
  EXPECT_EQ(image.FogDirty().rect[2], 5);
  EXPECT_EQ(image.Fog(3, 3), 0u);
  // Clipped to the image for the upload.
  image.Update();
  ASSERT_EQ(Uploads::List().size(), 2u);
  EXPECT_EQ(Uploads::List()[0], (std::array<int32_t, 5>{0, 0, 0, 5, 5}));
  EXPECT_EQ(Uploads::List()[1], (std::array<int32_t, 5>{1, 0, 0, 5, 5}));
  Uploads::List().clear();
  // A block inside: rounded out to 4 cells plus one pixel of margin.
  image.InvalidateRect(9, 9, 10, 10, false, false, true);
  image.Update();
  ASSERT_EQ(Uploads::List().size(), 1u);
  EXPECT_EQ(Uploads::List()[0], (std::array<int32_t, 5>{1, 7, 7, 13, 13}));
  Uploads::List().clear();
  // With partial uploads off, the whole layer.
  image.InvalidateRect(9, 9, 10, 10, false, false, true);
  image.Update(true, false);
  EXPECT_EQ(Uploads::List()[0], (std::array<int32_t, 5>{1, 0, 0, 128, 128}));
  // Hidden blocks stay fogged.
  CMinimapSources s;
  s.hidden = [](int32_t x, int32_t) { return x < 8; };
  image.SetSources(s);
  image.InvalidateRect(-1, -1, -1, -1, true, false, false);
  EXPECT_EQ(image.Fog(7, 50), 0xFFFFFFFFu);
  EXPECT_EQ(image.Fog(8, 50), 0u);
}

TEST(MinimapFootprint, QuadrangleClipping) {
  const CMapRect rect{0, 0, 100, 100};
  std::vector<CMapPoint> points;
  std::vector<uint16_t> indices;
  // Inside: its corners sorted round their mean, two triangles.
  const CMapPoint inside[4] = {{20, 60}, {60, 60}, {60, 20}, {20, 20}};
  ASSERT_EQ(MinimapClipQuad(rect, inside, &points, &indices), 4);
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
  EXPECT_FLOAT_EQ(points[0].x, 60);  // angle 0 side first: (60, 60) at 45 degrees
  EXPECT_FLOAT_EQ(points[0].y, 60);
  // Around the rectangle: its four corners.
  const CMapPoint around[4] = {{-50, 200}, {200, 200}, {200, -50}, {-50, -50}};
  ASSERT_EQ(MinimapClipQuad(rect, around, &points, &indices), 4);
  for (const CMapPoint& p : points) {
    EXPECT_TRUE(p.x == 0 || p.x == 99) << p.x;
    EXPECT_TRUE(p.y == 0 || p.y == 99) << p.y;
  }
  // Across the right edge: two corners inside, two crossings.
  const CMapPoint across[4] = {{80, 60}, {140, 60}, {140, 20}, {80, 20}};
  ASSERT_EQ(MinimapClipQuad(rect, across, &points, &indices), 4);
  EXPECT_EQ(indices.size(), 6u);
  for (const CMapPoint& p : points) EXPECT_LE(p.x, 99) << p.x;
  // Entirely outside: nothing.
  const CMapPoint outside[4] = {{200, 260}, {260, 260}, {260, 200}, {200, 200}};
  EXPECT_EQ(MinimapClipQuad(rect, outside, &points, &indices), 0);
  EXPECT_TRUE(points.empty() && indices.empty());
  // A triangle of the wrong turn, or flat, contains nothing.
  const CMapPoint a{0, 0}, b{10, 0}, c{0, 10};
  EXPECT_TRUE(PointInTriangle(a, c, b, CMapPoint{1, 1}));
  EXPECT_FALSE(PointInTriangle(a, c, b, CMapPoint{9, 9}));
  EXPECT_FALSE(PointInTriangle(a, b, c, CMapPoint{1, 1}));
  EXPECT_FALSE(PointInTriangle(a, CMapPoint{20, 0}, b, CMapPoint{5, 0}));
  float slope, intercept;
  EXPECT_EQ(LineFromPoints(CMapPoint{3, 0}, CMapPoint{3, 9}, &slope, &intercept), 1);
  EXPECT_EQ(LineFromPoints(CMapPoint{0, 1}, CMapPoint{2, 5}, &slope, &intercept), 0);
  EXPECT_FLOAT_EQ(slope, 2);
  EXPECT_FLOAT_EQ(intercept, 1);
}

}  // namespace

// The fog shimmer: only fogged pixels take the noise (an eighth of its
// grey over a quarter of the terrain), read at the offset and wrapped both
// ways; without noise the fog is plain.
TEST(MinimapImage, FogNoiseShimmersOnlyOverFoggedPixelsAtItsWrappedOffset) {
  CMinimapImage& image = GetMinimapImage();
  image.Alloc(64, 64);
  CMinimapSources s;
  s.hidden = [](int32_t x, int32_t) { return x < 32; };
  image.SetSources(s);
  image.InvalidateRect(-1, -1, -1, -1, true, false, false);
  const std::vector<uint32_t> terrain(64 * 64, 0xFF804020u);
  // 2 x 2 noise: greys 0, 0x80 / 0xF8, 0x10.
  const uint32_t pixels[4] = {0xFF000000u, 0xFF808080u, 0xFFF8F8F8u, 0xFF101010u};
  struct Case {
    int32_t offsetX, offsetY, row, col;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0, 0, 0xFF201008u},           // noise 0
      {0, 0, 0, 1, 0xFF302018u},           // 0x80 >> 3 = 0x10 on each channel
      {1, 0, 0, 0, 0xFF302018u},           // shifted one texel right
      {-1, -3, 0, 0, 0xFF22120Au},         // (-1, -3) wraps to (1, 1): 0x10 >> 3 = 2
      {0, 0, 1, 0, 0xFF3F2F27u},           // 0xF8 >> 3 = 0x1F
      {0, 0, 0, 40, 0xFF804020u},          // not fogged: the terrain
  };
  for (const Case& c : cases) {
    CMinimapFogNoise noise{pixels, 2, 2, c.offsetX, c.offsetY};
    std::vector<uint32_t> out;
    ComposeMinimapPicture(terrain, 64, 64, 64, false, &out, &noise);
    ASSERT_EQ(out.size(), terrain.size());
    EXPECT_EQ(out[size_t(c.row) * 64 + size_t(c.col)], c.expected)
        << std::hex << c.offsetX << " " << c.offsetY << " " << c.row << " " << c.col;
  }
  std::vector<uint32_t> plain;
  ComposeMinimapPicture(terrain, 64, 64, 64, false, &plain);
  EXPECT_EQ(plain[1], 0xFF201008u);
  image.SetSources(CMinimapSources{});
  image.Free();
}

namespace {

TEST(MinimapImage, TheFootprintPulsesAsATriangleWave) {
  const uint32_t a = 0x10000000u, b = 0x40FF8000u;
  struct Case {
    uint32_t time, expected;
  } cases[] = {
      {0, a}, {15, b}, {30, a}, {45, b}, {1000 * 30, a},
      {5, 0x20552B00u},  // a third of the way: 0x10 + 0x30 / 3, 0xFF / 3, 0x80 / 3 rounded
  };
  for (const Case& c : cases) EXPECT_EQ(MinimapPulseColour(a, b, c.time, 15), c.expected) << c.time;
  EXPECT_EQ(MinimapPulseColour(a, b, 7, 0), a) << "no pulse time: the first colour";
}

TEST(MinimapImage, TheRestrictedAreaIsOutlinedWhereItLiesInsideThePicture) {
  const std::vector<uint32_t> terrain(64 * 64, 0xFF804020u);
  const auto at = [](const std::vector<uint32_t>& p, int32_t cellX, int32_t cellY) {
    return p[size_t(63 - cellY) * 64 + size_t(cellX)];  // row 0 is the world's top
  };
  CMinimapOverlay overlay;
  overlay.restricted = true;
  overlay.restrictedColour = 0xFFFF0000u;
  const int32_t area[4] = {16, 16, 48, 40};
  std::copy(area, area + 4, overlay.restrictedRect);
  std::vector<uint32_t> out;
  ComposeMinimapPicture(terrain, 64, 64, 64, false, &out, nullptr, &overlay);
  EXPECT_EQ(at(out, 16, 16), 0xFFFF0000u);
  EXPECT_EQ(at(out, 30, 16), 0xFFFF0000u);
  EXPECT_EQ(at(out, 47, 30), 0xFFFF0000u) << "the right edge is the last cell inside";
  EXPECT_EQ(at(out, 30, 39), 0xFFFF0000u);
  EXPECT_EQ(at(out, 48, 30), 0xFF804020u);
  EXPECT_EQ(at(out, 30, 30), 0xFF804020u) << "the inside keeps the terrain";
  EXPECT_EQ(at(out, 15, 30), 0xFF804020u);
  // An area reaching past the picture draws only its edges inside; an empty
  // one draws nothing.
  const int32_t past[4] = {-20, 10, 100, 200};
  std::copy(past, past + 4, overlay.restrictedRect);
  ComposeMinimapPicture(terrain, 64, 64, 64, false, &out, nullptr, &overlay);
  EXPECT_EQ(at(out, 30, 10), 0xFFFF0000u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xFFFF0000u), 64);
  const int32_t empty[4] = {20, 20, 20, 30};
  std::copy(empty, empty + 4, overlay.restrictedRect);
  ComposeMinimapPicture(terrain, 64, 64, 64, false, &out, nullptr, &overlay);
  EXPECT_EQ(out, terrain);
}

}  // namespace
