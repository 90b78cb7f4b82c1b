// The part of a model description the game logic reads: footprints per
// heading quadrant, block patterns, extents, height and the hit point.
// Shared by every object of one model; built by the model loader (or by a
// test) and completed with BuildModelPatterns.
#pragma once

#include <cstdint>
#include <vector>

struct CFootprintCell {
  int8_t dx;
  int8_t dy;
  int32_t nHeight;
};

struct CCellOffset {
  int8_t dx;
  int8_t dy;
};

struct CFootprintRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct CFootprint {
  std::vector<CFootprintCell> cells;
  CFootprintRect rect;
  std::vector<CCellOffset> border[2];
};

// A named mount point of a model: its offset from the model's origin in map
// units, the marker frame that carries it (-1: the model lacks the point),
// its direction and turn limits (256 steps a turn).
struct CModelMountPoint {
  int16_t x = 0, y = 0, z = 0;
  int32_t frame = -1;
  int32_t direction = 0;
  int32_t minTurn = 0, maxTurn = 0;
};

constexpr int32_t kModelMountPoints = 58;

struct CModelPoint {
  int16_t x = 0, y = 0, z = 0;
};

// An entrance of a building: one edge of the cell at (dx, dy) from the
// building's cell; side 0 the edge at y + 1, 1 at x + 1, 2 at y, 3 at x.
struct CEntranceSegment {
  int8_t dx = 0, dy = 0;
  uint8_t side = 0;
};

struct CModelDesc {
  bool bNoFootprint = true;  // the object counts as a point at its position
  int32_t nHeight = 0;       // the model height value h
  // Extents about the centre in map units.
  int32_t nLeft = 0, nRight = 0, nFront = 0, nBack = 0;
  CFootprint footprints[4];  // by heading / 64
  std::vector<CEntranceSegment> entrances[4];  // by heading / 64
  // Block offsets by (cell x mod 4) + 4 x (cell y mod 4) + 16 x quadrant.
  std::vector<CCellOffset> blockPatterns[64];
  bool bHasHitPoint = false;
  int32_t hitPoint[3] = {};  // offset x, y, height of the "HIT" mount point
  // Named mount points present (58, in the model order).
  uint64_t mountMask = 0;
  // The mount points by index ("CANNON1" .. "CAMERA"); game data: every
  // peer reads the same model files.
  CModelMountPoint mountPoints[kModelMountPoints];
  // Where the shots leave barrels "BULLET1".."BULLET8" at each elevation
  // -64..64, posed on the model (unturned); empty for a model without barrel
  // frames.
  std::vector<CModelPoint> barrelPoints[8];

  // The footprint of a heading.
  const CFootprint& Footprint(uint8_t heading) const { return footprints[heading >> 6]; }
  bool HasMountPoint(int32_t index) const {
    return index >= 0 && index < kModelMountPoints && mountPoints[index].frame >= 0;
  }
  // The offset of a mount point turned by a direction byte: x' = trunc(y sin d
  // + x cos d), y' = trunc(y cos d - x sin d), z kept. False, and the offset
  // (0, 0, 0), when the model lacks the point.
  bool GetMountOffset(int32_t index, uint8_t direction, int32_t out[3]) const;
  // A barrel's point (mount index 12..19) at a signed elevation; false, and
  // out untouched, when the model has no posed point there.
  bool GetBarrelPoint(int32_t index, int32_t elevation, int32_t out[3]) const;
  const std::vector<CCellOffset>& BlockPattern(int32_t cellX, int32_t cellY, uint8_t heading) const {
    return blockPatterns[(cellX & 3) + 4 * (cellY & 3) + 16 * (heading >> 6)];
  }
};

// Fills the rectangles and, for a model with a footprint, the 64 block
// patterns from the footprint cells: every block a footprint covers when the
// object stands on each cell of a block, its own block (0, 0) excluded.
void BuildModelPatterns(CModelDesc* model);
// A footprint of one quadrant turned to the other three (quarter turns,
// heading 64 takes +y to +x); the border lists are turned as well.
void RotateFootprintQuadrants(CModelDesc* model);
