// terrain: writes and checks the terrain's grass-mask source bitmap.
//   terrain grassmask OUT.bmp [--bits 8|24] [--top-down]
//   terrain whitemask OUT.bmp
//   terrain check IN.bmp
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/Terrain/terrain_masks.h"
#include "tools/tool_cli.h"

namespace terrain_tool {

const char* kUsage =
    "usage: terrain grassmask OUT.bmp [--bits 8|24] [--top-down]\n"
    "       terrain whitemask OUT.bmp\n"
    "       terrain check IN.bmp\n"
    "  grassmask  writes a 128 x 64 grass-mask source: eight 32 x 32 edge tiles, each\n"
    "             fading from white to black toward its neighbour direction\n"
    "  whitemask  writes a plain white 128 x 64 bitmap (the neutral cloud mask)\n"
    "  check      reads a grass-mask source as the terrain does and reports the result\n";

// Tile of neighbour bit b (1 x-1,y-1; 2 up; 4 x+1,y-1; 8 right; 16 x+1,y+1;
// 32 down; 64 x-1,y+1; 128 left): 255 away from that side, 0 at its edge.
uint8_t TileValue(int bit, int x, int y) {
  // Indexed by bit number, in the order of the mask values above: entry 0 is the up-left
  // neighbour, entry 7 the left one. Negative y is up.
  static const int dirs[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  // Measured at pixel centres, so the values run from 1/64 to 63/64 and do not reach the edges
  // themselves.
  const float fx = (x + 0.5f) / 32.0f, fy = (y + 0.5f) / 32.0f;
  const int dx = dirs[bit][0], dy = dirs[bit][1];
  float dist = 1.0f;
  if (dx) dist = std::min(dist, dx < 0 ? fx : 1.0f - fx);
  if (dy) dist = std::min(dist, dy < 0 ? fy : 1.0f - fy);
  // For a diagonal neighbour the distance to the corner point replaces the distance to the nearer
  // side, giving a round fade in that corner only.
  if (dx && dy) dist = std::sqrt((dx < 0 ? fx : 1 - fx) * (dx < 0 ? fx : 1 - fx) + (dy < 0 ? fy : 1 - fy) * (dy < 0 ? fy : 1 - fy));
  // The fade covers a quarter of the tile, 8 pixels. In the left tile x = 0 gives 15, x = 7 gives
  // 239 and x = 8 onward gives 255.
  const float v = std::min(dist / 0.25f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f);
}

std::vector<uint8_t> MakeAtlas() {
  std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
  for (int bit = 0; bit < 8; ++bit) {
    // Two bits share a column, the odd one in row 0 and the even one in row 1. Bit 5 lands in
    // column 2, row 0, so its tile starts at pixel 64, 0. The eight tiles fill the 4 x 2 grid
    // exactly.
    const int column = bit / 2, row = 1 - (bit & 1);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) grey[(row * 32 + y) * GRASS_SOURCE_WIDTH + column * 32 + x] = TileValue(bit, x, y);
  }
  return grey;
}

// Handles one command for each call. Whatever PrintError returns becomes the exit status on
// failure.
int Run(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (argc >= 3 && !std::strcmp(argv[1], "grassmask")) {
    int bits = 8;
    bool topDown = false;
    for (int i = 3; i < argc; ++i) {
      // The value must follow. A closing --bits without one falls through to the unknown-option
      // error, and text that is not a number becomes 0, which the check after the loop refuses.
      if (!std::strcmp(argv[i], "--bits") && i + 1 < argc) bits = std::atoi(argv[++i]);
      else if (!std::strcmp(argv[i], "--top-down")) topDown = true;
      else return toolcli::PrintError("unknown option %s", argv[i]);
    }
    if (bits != 8 && bits != 24) return toolcli::PrintError("--bits must be 8 or 24");
    const std::vector<uint8_t> grey = MakeAtlas();
    // The file image is complete in memory before the output is opened, so bad options do not
    // touch an existing file.
    const std::vector<uint8_t> file = WriteGrassMaskSource(grey.data(), bits, topDown);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return toolcli::PrintError("cannot write %s", argv[2]);
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered data may only reach the disk at that point.
    if (std::fclose(out) != 0 || !ok) return toolcli::PrintError("cannot write %s", argv[2]);
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "whitemask")) {
    // The cloud mask has the size of the grass atlas, so the same writer serves for it.
    const std::vector<uint8_t> white(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT, 255);
    const std::vector<uint8_t> file = WriteGrassMaskSource(white.data(), 24, false);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return toolcli::PrintError("cannot write %s", argv[2]);
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) return toolcli::PrintError("cannot write %s", argv[2]);
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "check")) {
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) return toolcli::PrintError("cannot open %s", argv[2]);
    // The loop stops adding once 16 MiB have been read, which bounds the memory a wrong file can
    // take.
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && data.size() < (1u << 24)) data.insert(data.end(), chunk, chunk + n);
    std::fclose(in);
    // ParseGrassMaskSource gets only a pointer to the grey pixels, so the buffer must have the
    // full atlas size beforehand.
    std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
    std::string error;
    if (!ParseGrassMaskSource(data.data(), data.size(), grey.data(), &error))
      return toolcli::PrintError("%s: %s", argv[2], error.empty() ? "not a bitmap" : error.c_str());
    std::printf("%s: grass-mask source, 128 x 64\n", argv[2]);
    return 0;
  }
  std::fprintf(stderr, "%s", kUsage);
  return 1;
}

}  // namespace terrain_tool

int main(int argc, char** argv) {
  toolcli::Start("terrain", &argc, argv);
  return terrain_tool::Run(argc, argv);
}
