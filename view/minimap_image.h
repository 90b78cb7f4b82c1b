// The minimap image: one pixel a map cell, in three layers of S x S words
// (S 64, 128 or 256 by the world's larger side): the fog layer (0xFFFFFFFF
// where the local player has not explored the cell's 4 x 4 block), the
// object colour layer and the object state layer (the colour with the
// occupancy in bits 24 and 25: 1 one object marked the pixel, 2 more than
// one). Changes accumulate in dirty rectangles and a queue of pixels that
// an object left while another still marks them; MinimapUpdate redraws the
// queued blocks and uploads the dirty parts. docs/game-view.md ("The
// minimap image") gives the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class D3DTexture;

// Dirty state of a layer: a flag and a rectangle (min x, min y, max x, max y).
struct CMinimapDirty {
  bool dirty = false;
  int32_t rect[4] = {0, 0, 0, 0};
};

// What the image reaches outside itself; every entry may be null.
struct CMinimapSources {
  // Whether the cell's 4 x 4 block is hidden from the local player (false
  // while a replay plays).
  bool (*hidden)(int32_t x, int32_t y) = nullptr;
  // Asks every object of the world to mark its footprint again.
  void (*redrawObjects)() = nullptr;
  // Draws the terrain picture (a fog redraw of the whole map with terrain).
  void (*drawTerrain)() = nullptr;
  // Copies the rectangle (x0, y0, x1, y1; exclusive) of a layer (0 fog,
  // 1 object colours) with S words a row into its texture.
  void (*upload)(int32_t layer, const uint32_t* pixels, int32_t size, const int32_t rect[4]) = nullptr;
};

class CMinimapImage {
 public:
  static constexpr int32_t kColumns = 5, kRows = 19;
  // 64, 128 or 256 for the world's larger side.
  static int32_t SizeFor(int32_t width, int32_t height);

  void SetSources(const CMinimapSources& sources) { m_sources = sources; }
  // 19 rows of 5 colours, row by row.
  void SetColourTable(const uint32_t* colours, int32_t count);
  uint32_t Colour(int32_t column, int32_t row) const;

  // Sizes the layers for a world of width x height cells, zeroes them and
  // marks both layers dirty as a whole.
  void Alloc(int32_t width, int32_t height);
  void Free();
  bool Exists() const { return m_size > 0; }
  int32_t Size() const { return m_size; }

  // The object block: 3 with offset 1 below scale 1, 2 below 2, else 1.
  void SetScale(float scale);
  int32_t BlockSize() const { return m_blockSize; }

  // A negative x0: the whole map. 0 without layers or for an empty rectangle.
  int32_t InvalidateRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool fog, bool terrain, bool objects);
  // A 4 x 4-cell block (x, y count blocks): fog and objects.
  void InvalidateCell(int32_t blockX, int32_t blockY);
  // Marks (set) or unmarks one pixel by a colour-table entry; pixels
  // outside the image are ignored.
  void SetObjectPixel(int32_t column, int32_t row, int32_t x, int32_t y, bool set);
  // Redraws the queued blocks, then uploads the dirty layers (not while
  // upload is off); partial: only the dirty rectangle.
  void Update(bool upload = true, bool partial = true);

  uint32_t Fog(int32_t x, int32_t y) const { return m_fog[Index(x, y)]; }
  uint32_t ObjectColour(int32_t x, int32_t y) const { return m_colour[Index(x, y)]; }
  uint32_t ObjectState(int32_t x, int32_t y) const { return m_state[Index(x, y)]; }
  int32_t Occupancy(int32_t x, int32_t y) const { return int32_t(m_state[Index(x, y)] >> 24) & 3; }
  const std::vector<uint32_t>& QueuedKeys() const { return m_queue; }
  const CMinimapDirty& FogDirty() const { return m_dirty[0]; }
  const CMinimapDirty& ObjectDirty() const { return m_dirty[1]; }
  const std::vector<uint32_t>& ColourLayer() const { return m_colour; }
  const std::vector<uint32_t>& FogLayer() const { return m_fog; }

  static uint32_t Key(int32_t x, int32_t y) {
    return uint32_t(x) | uint32_t(y) << 8 | uint32_t(x >> 2) << 16 | uint32_t(y >> 2) << 22;
  }

 private:
  size_t Index(int32_t x, int32_t y) const { return size_t(x) + (size_t(y) << m_shift); }
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_size && y < m_size; }
  void Widen(CMinimapDirty& d, int32_t x, int32_t y);
  void SetEmpty(CMinimapDirty& d) { d.rect[0] = d.rect[1] = m_size, d.rect[2] = d.rect[3] = 0; }
  void SetWhole(CMinimapDirty& d) { d.dirty = true, d.rect[0] = d.rect[1] = 0, d.rect[2] = d.rect[3] = m_size; }
  void RedrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool fog, bool terrain, bool objects);
  void Upload(int32_t layer, const std::vector<uint32_t>& pixels, bool partial);

  CMinimapSources m_sources;
  uint32_t m_table[kColumns * kRows] = {};
  int32_t m_size = 0, m_shift = 0;
  int32_t m_width = 0, m_height = 0;
  float m_scale = 1.0f;
  int32_t m_blockSize = 2, m_blockOffset = 0;
  std::vector<uint32_t> m_fog, m_colour, m_state;
  CMinimapDirty m_dirty[2];  // fog, objects
  std::vector<uint32_t> m_queue;  // sorted
};

// The program's image over the active world: the world's and objects'
// minimap calls land here (installed with the game view), the in-game
// minimap window draws its textures.
CMinimapImage& GetMinimapImage();
void InstallMinimapImage();
// The active world changed (null: none): size, clear and redraw everything.
void MinimapOnWorldChanged(class CWorld* world);
void MinimapFreeAll();
// Gives back the object layer's texture while the device that made it
// stands (before a new device replaces it: the old one's textures go with
// it); the next upload makes one on the device then current.
void MinimapReleaseTexture();
void MinimapUpdate();
// The object colour layer as a texture (null before a world).
D3DTexture* GetMinimapObjectTexture();
// Counts the program image's uploads: a window redraws when it changed.
uint32_t MinimapImageVersion();
// With an active world and flag set: everything invalidated and uploaded
// again (after the device was reset; the device loss calls it with 0).
void MinimapRebuild(int32_t flag);
// The minimap window's zoom: detail 3 below 1, 2 below 2, else 1; a new
// zoom re-spreads the object marks and rebuilds the image.
int32_t MinimapDetailForZoom(float zoom);
void MinimapSetZoom(float zoom);
float MinimapGetZoom();
// The view-mode word of the minimap window (its terrain switch), 0 after
// every change of the active world, and the plain colour (table row 18,
// column 0) drawn in place of the terrain while the switch is on.
int32_t GetMinimapViewMode();
void SetMinimapViewMode(int32_t mode);
uint32_t MinimapPlainColour();
// The terrain picture (side x side texels over worldW x worldH cells, row 0
// at the world's top) with the program image over it: object marks, fogged
// cells darkened, and with footprint the main camera's footprint outlined.
// With noise, the fogged pixels shimmer: the noise picture's grey, shifted
// by its offset and wrapped, brightens them by up to an eighth.
struct CMinimapFogNoise {
  const uint32_t* pixels = nullptr;  // width x height words
  int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
};
// What is drawn over the picture: the footprint's fill (its alpha blends,
// 0 no fill; pixels with an object mark keep it) and outline colours, and
// the outline of the world's restricted area (cells, right and bottom
// exclusive) where it lies inside the picture.
struct CMinimapOverlay {
  uint32_t fillColour = 0;
  uint32_t outlineColour = 0xFFFFFFFFu;
  // The footprint's line width in texels: a picture shown smaller than its
  // size keeps its outline whole.
  int32_t outlineWidth = 1;
  bool restricted = false;
  int32_t restrictedRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  uint32_t restrictedColour = 0xFFFF4030u;
};
void ComposeMinimapPicture(const std::vector<uint32_t>& terrain, int32_t side, int32_t worldW, int32_t worldH,
                           bool footprint, std::vector<uint32_t>* out, const CMinimapFogNoise* noise = nullptr,
                           const CMinimapOverlay* overlay = nullptr);
// The camera footprint's pulse: a triangle wave between a and b (per
// channel) over 2 x pulseTime units of the interface clock.
uint32_t MinimapPulseColour(uint32_t a, uint32_t b, uint32_t time, uint32_t pulseTime);
// The footprint's pulse time in interface units and its colour pairs.
constexpr uint32_t kMinimapPulseTime = 15;
constexpr uint32_t kMinimapFillColours[2] = {0x18FFFFFFu, 0x60FFFFFFu};
constexpr uint32_t kMinimapOutlineColours[2] = {0xFFFFFFFFu, 0xFF9CB4C8u};
