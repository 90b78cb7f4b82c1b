/*
 * Completes a model's footprint data and places its mount points. RotateFootprintQuadrants derives
 * quadrants 1 to 3 from quadrant 0 but leaves rectangles and block patterns alone, so
 * BuildModelPatterns has to run after it. The two point lookups only read the description and
 * report a missing point through their result.
 */
#include "game/objects/model_desc.h"

#include "game/objects/storeable.h"

namespace model_desc {

// Heading 64 turns +y to +x: (x, y) -> (y, -x) per quarter turn, the same
// rule as RotateOffset with sin 1, cos 0.
CCellOffset Quarter(int32_t dx, int32_t dy) { return {static_cast<int8_t>(dy), static_cast<int8_t>(-dx)}; }

}  // namespace model_desc

void RotateFootprintQuadrants(CModelDesc* model) {
  // Each pass turns the quadrant before it, so the passes must run in ascending order: a cell (1,
  // 2) becomes (2, -1), then (-1, -2), then (-2, 1).
  for (int q = 1; q < 4; ++q) {
    const CFootprint& from = model->footprints[q - 1];
    CFootprint& to = model->footprints[q];
    to.cells.clear();
    for (const CFootprintCell& c : from.cells) {
      CCellOffset o = model_desc::Quarter(c.dx, c.dy);
      to.cells.push_back({o.dx, o.dy, c.nHeight});
    }
    for (int b = 0; b < 2; ++b) {
      to.border[b].clear();
      for (const CCellOffset& c : from.border[b]) to.border[b].push_back(model_desc::Quarter(c.dx, c.dy));
    }
  }
}

void BuildModelPatterns(CModelDesc* model) {
  for (CFootprint& f : model->footprints) {
    if (f.cells.empty()) {
      f.rect = {};
      continue;
    }
    // Seeded from a real cell, since starting from zeros would stretch the rectangle to the origin
    // for a footprint lying wholly to one side.
    f.rect = {f.cells[0].dx, f.cells[0].dy, f.cells[0].dx, f.cells[0].dy};
    for (const CFootprintCell& c : f.cells) {
      if (c.dx < f.rect.left) f.rect.left = c.dx;
      if (c.dx > f.rect.right) f.rect.right = c.dx;
      if (c.dy < f.rect.top) f.rect.top = c.dy;
      if (c.dy > f.rect.bottom) f.rect.bottom = c.dy;
    }
  }
  for (auto& pattern : model->blockPatterns) pattern.clear();
  // Such a model still gets its rectangles, but its patterns stay empty.
  if (model->bNoFootprint) return;
  for (int q = 0; q < 4; ++q) {
    for (int cy = 0; cy < 4; ++cy) {
      for (int cx = 0; cx < 4; ++cx) {
        std::vector<CCellOffset>& pattern = model->blockPatterns[cx + 4 * cy + 16 * q];
        for (const CFootprintCell& c : model->footprints[q].cells) {
          // Floor division of the covered cell by the block size.
          int32_t bx = (cx + c.dx) >> 2, by = (cy + c.dy) >> 2;
          // With cx 3 a cell at dx 1 gives 4 >> 2 = 1, the next block; with cx 0 a cell at dx -1
          // gives -1, where a truncating division would give 0 and lose that block.
          if (bx == 0 && by == 0) continue;
          bool known = false;
          for (const CCellOffset& o : pattern) known = known || (o.dx == bx && o.dy == by);
          if (!known) pattern.push_back({static_cast<int8_t>(bx), static_cast<int8_t>(by)});
        }
      }
    }
  }
}

bool CModelDesc::GetMountOffset(int32_t index, uint8_t direction, int32_t out[3]) const {
  out[0] = out[1] = out[2] = 0;
  if (!HasMountPoint(index)) return false;
  const CModelMountPoint& p = mountPoints[index];
  const double s = SinTable256(direction), c = CosTable256(direction);
  out[0] = static_cast<int32_t>(p.y * s + p.x * c);
  out[1] = static_cast<int32_t>(p.y * c - p.x * s);
  out[2] = p.z;
  return true;
}

bool CModelDesc::GetBarrelPoint(int32_t index, int32_t elevation, int32_t out[3]) const {
  const int32_t b = index - 12, k = elevation + 64;
  // The range of b is tested before it indexes barrelPoints. Elevation -64 reads entry 0 and 64
  // reads entry 128, so the list's own size sets the upper limit.
  if (!HasMountPoint(index) || b < 0 || b >= 8 || k < 0 || k >= static_cast<int32_t>(barrelPoints[b].size()))
    return false;
  const CModelPoint& p = barrelPoints[b][static_cast<size_t>(k)];
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
  return true;
}
