/*
 * Builds two kinds of terrain texture in plain byte buffers and copies them into Direct3D: a map
 * of the lines where water meets ground, and 256 soft-edged mask frames. CreateBorderLineMap has
 * to make the line texture first; BuildBorderLineMap then acts when m_borderLineOutOfDate is set,
 * letting DrawBorderLines cut each watered cell's triangles with its water plane and blur the
 * result. BuildGrassMask loads and parses a 128 x 64 bitmap, cuts it into eight tiles and combines
 * them into a frame per pattern of eight neighbour bits. The drawing helpers work on a
 * BorderLineMap whose memory belongs to the caller.
 */
#include "engine/3dCore/Terrain/terrain_masks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"

// 100 gives 128, while both 1025 and 5000 give 2048, so on a terrain of more than 2048 samples one
// texel of the border-line map covers several samples.
int32_t NextPowerOfTwo(int32_t value) {
  for (int32_t p = 2; p <= 1024; p *= 2)
    if (value <= p) return p;
  return 2048;
}

namespace terrain_masks_cpp {
// Coordinates outside the map land on the nearest edge texel. The map must be at least 1 x 1,
// because std::clamp is undefined when its upper bound lies below its lower one.
uint8_t& Texel(BorderLineMap& map, int32_t x, int32_t y) {
  x = std::clamp(x, 0, map.width - 1);
  y = std::clamp(y, 0, map.height - 1);
  return map.texels[x + static_cast<size_t>(y) * map.pitch];
}

// Bytes are joined one by one, so the value may start at an odd address. The top byte is widened
// to unsigned first, as shifting it into the sign bit of an int would not be portable.
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace terrain_masks_cpp

using namespace terrain_masks_cpp;

// Neighbours gain 63 beside the point and 31 at its corners, and the limits 192 and 224 stop the
// byte from wrapping. At the map's edge several neighbours clamp to one texel and add up: a stamp
// at (0, 0) on a blank map leaves 31 + 63 = 94 at (1, 0).
void StampBorderPoint(BorderLineMap& map, int32_t x, int32_t y) {
  if (map.width <= 0 || map.height <= 0) return;
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      uint8_t& v = Texel(map, x + dx, y + dy);
      if (!dx && !dy) v = 255;
      else if (!dx || !dy) v = v > 192 ? 255 : static_cast<uint8_t>(v + 63);
      else v = v > 224 ? 255 : static_cast<uint8_t>(v + 31);
    }
}

void DrawBorderLine(BorderLineMap& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 == x1 && y0 == y1) {
    StampBorderPoint(map, x0, y0);
    return;
  }
  // Swapping the ends makes x always run upwards, so only y needs a step sign.
  if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
  const int32_t dx = x1 - x0, dy = std::abs(y1 - y0), sy = y1 >= y0 ? 1 : -1;
  auto plot = [&](int32_t x, int32_t y) {
    if (x >= 0 && x < map.width && y >= 0 && y < map.height) StampBorderPoint(map, x, y);
  };
  if (dx >= dy) {
    // Starting the error at half of dx centres the steps. From (0, 0) to (4, 2) the values of y
    // are 0, 0, 1, 1, 2, with both ends plotted.
    int32_t err = dx / 2, y = y0;
    for (int32_t x = x0; x <= x1; ++x) {
      plot(x, y);
      err -= dy;
      if (err < 0) y += sy, err += dx;
    }
  } else {
    int32_t err = dy / 2, x = x0;
    // Counts steps with n instead of comparing y with its end, since y may run downwards here.
    for (int32_t y = y0, n = 0; n <= dy; y += sy, ++n) {
      plot(x, y);
      err -= dx;
      if (err < 0) ++x, err += dy;
    }
  }
}

// Because earlier results feed later ones, the blur leans down and to the right: around a lone
// inner texel of 255, the upper left neighbour becomes 255 / 9 = 28 and the one after it (28 +
// 255) / 9 = 31.
void BlurBorderLineMap(BorderLineMap& map) {
  // In place, row by row: a texel reads its upper and left neighbours as
  // already blurred. Edge texels clamp their neighbours; the inner ones
  // read them directly.
  auto clamped = [&](int32_t x, int32_t y) {
    int32_t sum = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) sum += Texel(map, x + dx, y + dy);
    Texel(map, x, y) = static_cast<uint8_t>(sum / 9);
  };
  for (int32_t y = 0; y < map.height; ++y) {
    // The direct reads below need a row above and a row beneath. A map one texel wide must also
    // stop here, or its single column would be blurred twice.
    if (y == 0 || y == map.height - 1 || map.width < 3) {
      for (int32_t x = 0; x < map.width; ++x) clamped(x, y);
      continue;
    }
    clamped(0, y);
    uint8_t* row = map.texels + static_cast<size_t>(y) * map.pitch;
    const uint8_t* above = row - map.pitch;
    const uint8_t* below = row + map.pitch;
    for (int32_t x = 1; x < map.width - 1; ++x) {
      const int32_t sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x] + row[x + 1] + below[x - 1] +
                          below[x] + below[x + 1];
      row[x] = static_cast<uint8_t>(sum / 9);
    }
    clamped(map.width - 1, y);
  }
}

// Solves for the crossing point on each edge and joins the two it finds. With corner heights 0, 2,
// 4 and the plane at 1, the first edge crosses at t = 0.5, the second gives -0.5 and is dropped,
// and the third crosses at 0.75. A triangle that touches the plane with one corner, or lies in it,
// yields no pair and draws nothing.
void IntersectWaterPlane(BorderLineMap& map, const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c, float height,
                         int32_t sampleColumns, int32_t sampleRows) {
  const c_VECTOR4* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
  c_VECTOR4 points[2];
  int found = 0;
  for (const auto& e : ends) {
    const c_VECTOR4 edge = Sub3(*e[1], *e[0]);
    if (edge.z == 0.0f) continue;  // parallel to the plane
    const float t = -(e[0]->z - height) / edge.z;
    // The range leaves out 1 so that a corner lying on the plane counts once, for the edge that
    // starts there, and not again for the edge that ends there.
    if (t >= 0.0f && t < 1.0f) {
      if (found < 2) points[found] = Vec4(e[0]->x + t * edge.x, e[0]->y + t * edge.y, height, 0);
      ++found;
    }
  }
  if (found != 2 || sampleColumns <= 0 || sampleRows <= 0) return;
  // Position divided by 6 is scaled from sampleColumns to texels: with 100 columns on a map 128
  // wide, x = 300 gives 50 and then texel 64.
  auto mapX = [&](float x) { return static_cast<int32_t>(map.width * (x / 6.0f) / sampleColumns); };
  auto mapY = [&](float y) { return static_cast<int32_t>(map.height * (y / 6.0f) / sampleRows); };
  DrawBorderLine(map, mapX(points[0].x), mapY(points[0].y), mapX(points[1].x), mapY(points[1].y));
}

// The buffer must hold mapWidth * mapHeight bytes, since the pitch equals the width. Cell boxes
// are used as the last fill left them, so the nodes have to be filled before this runs.
void c_TERRAIN::DrawBorderLines(uint8_t* texels, int32_t mapWidth, int32_t mapHeight) const {
  BorderLineMap map{texels, mapWidth, mapHeight, mapWidth};
  std::memset(texels, 0, static_cast<size_t>(mapWidth) * mapHeight);
  for (int32_t row = 0; row < m_height; ++row)
    for (int32_t column = 0; column < m_width; ++column) {
      const c_LEVEL_TERRAIN_CELL* cell = GetCell(column, row);
      if (!cell || !cell->water) continue;
      const float h = cell->water->Height();
      // The box was widened by 0.005 when it was filled.
      if (h < cell->box.min.z + 0.005f || h > cell->box.max.z - 0.005f) continue;
      c_VECTOR4 p[25];
      cell->BuildGrid(p);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
          // Each square is split along the same diagonal as in FillVertices, so the line follows
          // the ground as that fill shapes it.
          const int v = 5 * r + c;
          IntersectWaterPlane(map, p[v], p[v + 1], p[v + 5], h, m_sampleWidth, m_sampleHeight);
          IntersectWaterPlane(map, p[v + 1], p[v + 6], p[v + 5], h, m_sampleWidth, m_sampleHeight);
        }
    }
  // Blurring waits until every cell is drawn; done per cell, it would smear the earlier lines
  // again and again.
  BlurBorderLineMap(map);
}

void c_TERRAIN::CreateBorderLineMap() {
  const int32_t w = NextPowerOfTwo(m_sampleWidth), h = NextPowerOfTwo(m_sampleHeight);
  m_borderLineMap = D3DInterface::CreateTexture(w, h, 0, 0, D3DFMT_L8, 0, 0);
  // A texture of another size is reported but kept; BuildBorderLineMap works from the size the
  // texture really has.
  if (m_borderLineMap && (m_borderLineMap->width != w || m_borderLineMap->height != h)) ReportError(nullptr);
}

int32_t c_TERRAIN::BuildBorderLineMap() {
  if (!m_borderLineOutOfDate) return 0;
  // Cleared before the other checks, so a suppressed or missing map is not tried again until
  // something sets the flag anew. The result is 1 only when the texture was rewritten.
  m_borderLineOutOfDate = 0;
  if (g_BorderLineSuppressed) return 0;
  if (!m_borderLineMap || !m_borderLineMap->GetD3DTexture()) return 0;
  IDirect3DTexture9* texture = m_borderLineMap->GetD3DTexture();
  D3DLOCKED_RECT locked{};
  // Every texel is written: nothing is read back, and no copy of the map
  // is kept beside the driver's.
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)) || !locked.pBits) {
    texture->UnlockRect(0);
    ReportError(nullptr);
    return 0;
  }
  const int32_t w = m_borderLineMap->width, h = m_borderLineMap->height;
  // DrawBorderLines clears the map itself: the block is not zeroed first.
  std::unique_ptr<uint8_t[]> texels(new uint8_t[static_cast<size_t>(w) * h]);
  DrawBorderLines(texels.get(), w, h);
  // Copied row by row because the driver's pitch may be larger than the width.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, &texels[y * static_cast<size_t>(w)], w);
  texture->UnlockRect(0);
  // Direct3D drops its video memory copies of managed resources here and loads them again from
  // system memory when they are next used.
  if (IDirect3DDevice9* device = D3DInterface::GetDevice()) device->EvictManagedResources();
  return 1;
}

// ---- grass mask ----

int32_t ParseGrassMaskSource(const uint8_t* data, size_t size, uint8_t* destination, std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return 0;
  };
  // 54 bytes cover the 14-byte file header and a 40-byte info header, so the fixed fields below
  // can be read without further checks.
  if (!data || size < 54) return fail("");
  if (Read16(data) != 19778) return fail("");
  const uint32_t pixelOffset = Read32(data + 10);
  const uint8_t* info = data + 14;
  const uint32_t infoSize = Read32(info);
  const int32_t width = static_cast<int32_t>(Read32(info + 4));
  const int32_t height = static_cast<int32_t>(Read32(info + 8));
  const uint16_t bits = Read16(info + 14);
  const uint32_t compression = Read32(info + 16);
  const uint32_t used = Read32(info + 32);
  if (bits != 8 && bits != 24) return fail("Must be 24 or 8 bit bitmap !");
  if (compression != 0) return fail("Compression not supported !");
  if (width != GRASS_SOURCE_WIDTH || (height != GRASS_SOURCE_HEIGHT && height != -GRASS_SOURCE_HEIGHT))
    return fail("Must be 128x64 bitmap !");
  const size_t pixels = static_cast<size_t>(GRASS_SOURCE_WIDTH) * GRASS_SOURCE_HEIGHT;
  // Grey values are collected here first, so a failure half way leaves the destination untouched.
  // BuildGrassMask relies on that for its white fallback.
  std::vector<uint8_t> grey(pixels);
  if (bits == 24) {
    // The offset is compared first, because the unsigned subtraction would wrap if it exceeded the
    // size. Rows need no padding: 128 * 3 = 384 is a multiple of 4.
    if (pixelOffset > size || size - pixelOffset < pixels * 3) return fail("Bitmap data truncated !");
    const uint8_t* p = data + pixelOffset;
    for (size_t i = 0; i < pixels; ++i, p += 3) grey[i] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
  } else {
    const uint32_t colours = used ? used : 256;
    if (colours > 256) return fail("Palette too large !");
    // The sum is made in 64 bits, so a huge infoSize cannot wrap round and pass the test.
    if (infoSize < 40 || 14ull + infoSize + colours * 4ull > size) return fail("Bitmap palette truncated !");
    const uint8_t* palette = data + 14 + infoSize;
    if (pixelOffset > size || size - pixelOffset < pixels) return fail("Bitmap data truncated !");
    const uint8_t* p = data + pixelOffset;
    for (size_t i = 0; i < pixels; ++i) {
      // Only `colours` palette entries were checked to lie inside the data, so a larger index must
      // not be looked up.
      if (p[i] >= colours) return fail("Palette index out of range !");
      const uint8_t* e = palette + 4 * p[i];
      grey[i] = static_cast<uint8_t>((e[0] + e[1] + e[2]) / 3);
    }
  }
  // Rows arrive bottom-up for a positive height.
  for (int32_t row = 0; row < GRASS_SOURCE_HEIGHT; ++row) {
    const int32_t from = height > 0 ? GRASS_SOURCE_HEIGHT - 1 - row : row;
    std::memcpy(destination + row * GRASS_SOURCE_WIDTH, &grey[from * static_cast<size_t>(GRASS_SOURCE_WIDTH)],
                GRASS_SOURCE_WIDTH);
  }
  return 1;
}

// Any bit count other than 8 writes 24 bits. The 8-bit file has 54 + 1024 + 8192 = 9270 bytes and
// the 24-bit one 54 + 24576 = 24630. Parsing either form gives back the same grey values, as the
// average of three equal bytes is that byte.
std::vector<uint8_t> WriteGrassMaskSource(const uint8_t* grey, int32_t bits, bool topDown) {
  const bool eight = bits == 8;
  const uint32_t paletteBytes = eight ? 1024 : 0;
  const uint32_t pixelBytes = GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT * (eight ? 1 : 3);
  const uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> out;
  Put16(out, 19778);
  Put32(out, offset + pixelBytes);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, GRASS_SOURCE_WIDTH);
  Put32(out, static_cast<uint32_t>(topDown ? -GRASS_SOURCE_HEIGHT : GRASS_SOURCE_HEIGHT));
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(eight ? 8 : 24));
  for (int k = 0; k < 6; ++k) Put32(out, 0);  // compression, size, resolution, colours used, important
  if (eight)
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  for (int32_t row = 0; row < GRASS_SOURCE_HEIGHT; ++row) {
    const int32_t from = topDown ? row : GRASS_SOURCE_HEIGHT - 1 - row;
    for (int32_t x = 0; x < GRASS_SOURCE_WIDTH; ++x) {
      const uint8_t g = grey[from * GRASS_SOURCE_WIDTH + x];
      if (eight) out.push_back(g);
      else out.insert(out.end(), {g, g, g});
    }
  }
  return out;
}

int32_t LoadGrassMaskSource(uint8_t* destination) {
  char path[512] = {};
  EngineSettings::MakePath("Grasses/GrassMaskSource.bmp", nullptr, EngineSettings::PATH_TEXTURES, path);
  c_ENGINE_FILE* file = OpenEngineFile(path);
  if (!file) {
    ReportError("Cannot open [%s] !", path);
    return 0;
  }
  const uint32_t size = file->GetSize();
  std::vector<uint8_t> data(size);
  // An empty file skips the read and is left for the parser to refuse.
  const bool complete = size == 0 || file->Read(data.data(), size) == size;
  file->Close();
  std::string error;
  if (!complete || !ParseGrassMaskSource(data.data(), data.size(), destination, &error)) {
    if (error.empty()) ReportError(nullptr);
    else ReportError("%s", error.c_str());
    return 0;
  }
  return 1;
}

// Taking the minimum makes the order in which tiles are applied irrelevant.
void MinMaskTile(uint8_t* buffer, const uint8_t* tile) {
  for (int i = 0; i < GRASS_TILE * GRASS_TILE; ++i) buffer[i] = std::min(buffer[i], tile[i]);
}

void BuildGrassMaskFrames(const uint8_t* source, std::vector<uint8_t>* frames) {
  uint8_t tiles[8][GRASS_TILE * GRASS_TILE];
  for (int bit = 0; bit < 8; ++bit) {
    // Even bits take the lower row of tiles and odd bits the upper. Bit 4 is column 2, tile row 1,
    // so its tile starts at source byte 32 * 128 + 64 = 4160.
    const int column = bit / 2, tileRow = 1 - (bit & 1);
    for (int y = 0; y < GRASS_TILE; ++y)
      std::memcpy(&tiles[bit][y * GRASS_TILE],
                  source + (tileRow * GRASS_TILE + y) * GRASS_SOURCE_WIDTH + column * GRASS_TILE, GRASS_TILE);
  }
  // Frame 255 has no bit clear and stays white, while frame 0 is darkened by all eight tiles.
  frames->assign(256 * GRASS_TILE * GRASS_TILE, 255);
  for (int i = 0; i < 256; ++i)
    for (int bit = 0; bit < 8; ++bit)
      if (!(i & (1 << bit))) MinMaskTile(frames->data() + i * GRASS_TILE * GRASS_TILE, tiles[bit]);
}

void c_TERRAIN::BuildGrassMask() {
  // A source that cannot be read gives all-white frames: grass and fog then
  // show without soft edges.
  std::vector<uint8_t> source(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT, 255);
  // The result may be ignored: a failed load reports itself and leaves the white bytes in place.
  LoadGrassMaskSource(source.data());
  std::vector<uint8_t> frames;
  BuildGrassMaskFrames(source.data(), &frames);
  delete m_grassMask;
  m_grassMask = nullptr;
  // Frames are handed over in index order, so that a frame's place equals its pattern of neighbour
  // bits.
  for (int i = 0; i < 256; ++i) {
    D3DTexture* texture = D3DInterface::CreateTexture(GRASS_TILE, GRASS_TILE, 0, 0, D3DFMT_L8, 0, 0);
    if (texture && texture->GetD3DTexture()) {
      D3DLOCKED_RECT locked{};
      if (SUCCEEDED(texture->GetD3DTexture()->LockRect(0, &locked, nullptr, 0)) && locked.pBits)
        for (int y = 0; y < GRASS_TILE; ++y)
          std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                      frames.data() + (i * GRASS_TILE + y) * GRASS_TILE, GRASS_TILE);
      texture->GetD3DTexture()->UnlockRect(0);
    }
    if (!m_grassMask) m_grassMask = new D3DAnimatedTexture(texture, 0);
    else m_grassMask->AddFrame(texture, 0);
  }
}
