// Border-line map helpers and the grass-mask source bitmap: reader, writer
// and the 256-frame mask build, all on plain byte buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math/matrix.h"

// 2 for values up to 2, then powers of two up to 2048; 2048 beyond.
int32_t NextPowerOfTwo(int32_t value);

// An 8-bit map of width x height texels the border-line helpers draw into.
struct BorderLineMap {
  uint8_t* texels;
  int32_t width, height;
  int32_t pitch;
};
void StampBorderPoint(BorderLineMap& map, int32_t x, int32_t y);
void DrawBorderLine(BorderLineMap& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void BlurBorderLineMap(BorderLineMap& map);
// Draws where the triangle crosses the plane z = height; sampleColumns and
// sampleRows give the terrain's size in samples.
void IntersectWaterPlane(BorderLineMap& map, const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c, float height,
                         int32_t sampleColumns, int32_t sampleRows);

constexpr int32_t GRASS_SOURCE_WIDTH = 128;
constexpr int32_t GRASS_SOURCE_HEIGHT = 64;
constexpr int32_t GRASS_TILE = 32;

// Parses a grass-mask source bitmap held in memory into 128 x 64 grey bytes,
// top row first. Returns 1, or 0 with the reason in *error (the destination
// is then left unfilled).
int32_t ParseGrassMaskSource(const uint8_t* data, size_t size, uint8_t* destination, std::string* error);
// Writes grey 128 x 64 pixels (top row first) as a BMP of 8 bits with a grey
// palette or 24 bits, bottom-up or top-down.
std::vector<uint8_t> WriteGrassMaskSource(const uint8_t* grey, int32_t bits, bool topDown);
// Loads "Grasses/GrassMaskSource.bmp" of the textures folder; 1 on success.
int32_t LoadGrassMaskSource(uint8_t* destination);
// Per-byte minimum of a 1024-byte tile into a buffer.
void MinMaskTile(uint8_t* buffer, const uint8_t* tile);
// The 256 frames of 32 x 32 bytes: frame i is the minimum of 255 and the
// tiles of every neighbour bit that is 0 in i.
void BuildGrassMaskFrames(const uint8_t* source, std::vector<uint8_t>* frames);
