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

struct CModelDesc {
  bool bNoFootprint = true;  // the object counts as a point at its position
  int32_t nHeight = 0;       // the model height value h
  // Extents about the centre in map units.
  int32_t nLeft = 0, nRight = 0, nFront = 0, nBack = 0;
  CFootprint footprints[4];  // by heading / 64
  // Block offsets by (cell x mod 4) + 4 x (cell y mod 4) + 16 x quadrant.
  std::vector<CCellOffset> blockPatterns[64];
  bool bHasHitPoint = false;
  int32_t hitPoint[3] = {};  // offset x, y, height of the "HIT" mount point
  // Named mount points present (58, in the model order).
  uint64_t mountMask = 0;
  // Per mount point index: offset (x, y, z in 1/256 cell) at direction 0,
  // direction byte and turn limits; read where mountMask has the point.
  int16_t mountOffsets[58][3] = {};
  uint8_t mountDirections[58] = {};
  int8_t mountTurns[58][2] = {};

  // The footprint of a heading.
  const CFootprint& Footprint(uint8_t heading) const { return footprints[heading >> 6]; }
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
