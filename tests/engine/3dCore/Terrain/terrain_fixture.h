// A small terrain built on arrays made in code, without a device unless the
// test creates one first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/3dCore/Terrain/terrain.h"

namespace terraintest {

// Width and height count cells. Altitudes and colours hold 4 x 4 samples a cell, weights hold (w +
// w/4) x (h + h/4) entries, and selection holds one entry per 4 x 4 cells but at least one. An 8 x
// 8 map thus has 1024 altitudes, 100 weights and 4 selection entries.
struct MapArrays {
  MapArrays(int32_t w, int32_t h, uint16_t height = 4096)
      : width(w), height(h),
        altitudes(static_cast<size_t>(16) * w * h, height),
        colours(static_cast<size_t>(16) * w * h, 0x00FFFFFF),
        weights(static_cast<size_t>(w + w / 4) * (h + h / 4), 0),
        selection(static_cast<size_t>(w / 4 > 0 ? w / 4 : 1) * (h / 4 > 0 ? h / 4 : 1), 0) {}
  void SetHeights(const std::function<uint16_t(int32_t, int32_t)>& f) {
    for (int32_t y = 0; y < 4 * height; ++y)
      for (int32_t x = 0; x < 4 * width; ++x) altitudes[x + y * 4 * width] = f(x, y);
  }
  // The pointers lead into the vectors, so they hold only while this object lives and its vectors
  // are not resized.
  TerrainMapArrays Arrays() const {
    return TerrainMapArrays{altitudes.data(), colours.data(), weights.data(), selection.data()};
  }
  std::unique_ptr<c_TERRAIN> Make(c_LEVEL* level = nullptr) const {
    return std::make_unique<c_TERRAIN>(level, width, height, TerrainTextureSet{}, Arrays());
  }
  int32_t width, height;
  std::vector<uint16_t> altitudes;
  std::vector<uint32_t> colours;
  std::vector<uint32_t> weights;
  std::vector<uint32_t> selection;
};

inline c_RAY Ray(float ox, float oy, float oz, float dx, float dy, float dz) {
  c_RAY r;
  r.origin = Vec4(ox, oy, oz, 1);
  r.direction = Vec4(dx, dy, dz, 0);
  return r;
}

// A view-projection that sees the whole map from above.
inline c_MATRIX TopView(float size) {
  // With size 400 the eye is above (200, 200) and the view spans -200 to 600 on both axes.
  c_MATRIX view, projection, vp;
  view.SetLookAt(size / 2, size / 2, 2000, size / 2, size / 2, 0, 0, 1, 0);
  projection.SetOrtho(-size, size, -size, size, 1, 5000);
  vp.Multiply(projection, view);  // view first
  return vp;
}

}  // namespace terraintest
