/*
 * Keeps the minimap's fog and object layers, one pixel to a cell, and composes the finished
 * picture from them. The game reaches the image through the service CViewMinimap, whose marks end
 * in SetObjectPixel and whose block redraws end in InvalidateRect. Update works off the queued
 * redraws and passes changed layers to the upload source. InstallMinimapImage connects these
 * parts, and MinimapOnWorldChanged then sizes and fills the layers for a world.
 * ComposeMinimapPicture reads them together with a terrain picture and adds the camera's outline
 * and the restricted area.
 */
#include "view/minimap_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "game/objects/game_services.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "view/game_view.h"
#include "view/minimap_footprint.h"
#include "view/marker_effects.h"
#include "platform/d3d9/d3dx9_image.h"

namespace minimap_image_cpp {

constexpr uint32_t kHidden = 0xFFFFFFFFu;
// A state pixel holds the mark's colour with bits 24 to 27 replaced: the lower two of these tell
// whether no object, one or several mark the pixel.
constexpr uint32_t kOccupancyBits = 0x03000000u, kStateBits = 0x0F000000u;
constexpr uint32_t kOne = 0x01000000u, kMany = 0x02000000u;

}  // namespace minimap_image_cpp

namespace mi = minimap_image_cpp;

int32_t CMinimapImage::SizeFor(int32_t width, int32_t height) {
  const int32_t side = std::max(width, height);
  // A power of two, which m_shift in Alloc depends on: a world of 100 x 60 cells gets a 128 x 128
  // image.
  return side <= 64 ? 64 : side <= 128 ? 128 : 256;
}

void CMinimapImage::SetColourTable(const uint32_t* colours, int32_t count) {
  // Cleared first, so a shorter table leaves the remaining entries 0.
  std::memset(m_table, 0, sizeof m_table);
  if (colours && count > 0) std::memcpy(m_table, colours, size_t(std::min(count, kColumns * kRows)) * 4);
}

uint32_t CMinimapImage::Colour(int32_t column, int32_t row) const {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return 0;
  return m_table[row * kColumns + column];
}

void CMinimapImage::Alloc(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    Free();
    return;
  }
  const int32_t size = SizeFor(width, height);
  // Worlds are at most 256 cells a side; larger ones are cut at the image.
  m_width = std::min(width, size), m_height = std::min(height, size);
  // A world of the same image size reuses the buffers; the fills below clear them in either case.
  if (size != m_size) {
    m_size = size;
    m_shift = size == 64 ? 6 : size == 128 ? 7 : 8;
    m_fog.assign(size_t(size) * size_t(size), 0);
    m_colour.assign(m_fog.size(), 0);
    m_state.assign(m_fog.size(), 0);
  }
  std::fill(m_fog.begin(), m_fog.end(), 0u);
  std::fill(m_colour.begin(), m_colour.end(), 0u);
  std::fill(m_state.begin(), m_state.end(), 0u);
  SetWhole(m_dirty[0]);
  SetWhole(m_dirty[1]);
  // Queued keys name pixels of the previous contents.
  m_queue.clear();
}

void CMinimapImage::Free() {
  m_size = m_shift = m_width = m_height = 0;
  m_fog.clear(), m_colour.clear(), m_state.clear(), m_queue.clear();
  m_dirty[0] = m_dirty[1] = CMinimapDirty{};
}

void CMinimapImage::SetScale(float scale) {
  const bool changed = scale != m_scale;
  m_scale = scale;
  // The smaller the zoom, the larger a mark: 3 x 3 pixels round the cell, then 2 x 2 starting at
  // the cell, then the single pixel.
  if (scale < 1.0f) m_blockSize = 3, m_blockOffset = 1;
  else if (scale < 2.0f) m_blockSize = 2, m_blockOffset = 0;
  else m_blockSize = 1, m_blockOffset = 0;
  if (changed && Exists()) {
    // Marks already drawn have the old block size, so the layers are built again from the sources.
    InvalidateRect(-1, -1, -1, -1, true, true, true);
    Update();
  }
}

void CMinimapImage::Widen(CMinimapDirty& d, int32_t x, int32_t y) {
  // The bounds are kept one outside the pixel: x = 10 leaves the left at 9 or less and the right
  // at 11 or more. The left can reach -1, which Upload clamps.
  if (d.rect[0] >= x) d.rect[0] = x - 1;
  if (d.rect[2] <= x) d.rect[2] = x + 1;
  if (d.rect[1] >= y) d.rect[1] = y - 1;
  if (d.rect[3] <= y) d.rect[3] = y + 1;
}

int32_t CMinimapImage::InvalidateRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool fog, bool terrain,
                                      bool objects) {
  // Equal corners pass this test, which the whole-image call with four times -1 needs.
  if (!Exists() || x1 < x0 || y1 < y0) return 0;
  int32_t left, top, right, bottom;
  // A negative x0 asks for the whole image; the other coordinates are then ignored.
  if (x0 < 0) {
    if (fog) {
      // Everything starts hidden; RedrawRect then clears the pixels that the source does not
      // report as hidden.
      std::fill(m_fog.begin(), m_fog.end(), mi::kHidden);
      SetWhole(m_dirty[0]);
    }
    if (objects) {
      std::fill(m_colour.begin(), m_colour.end(), 0u);
      std::fill(m_state.begin(), m_state.end(), 0u);
      SetWhole(m_dirty[1]);
    }
    left = 0, top = 0, right = m_width, bottom = m_height;
    m_queue.clear();
  } else {
    // Outward to 4-cell blocks, clipped to the world (and the image).
    if (x0 >= m_width || y0 >= m_height) return 0;
    top = std::max(y0, 0) & ~3;
    // Rows 5 to 10 (exclusive) become 4 to 12: 5 & ~3 is 4, and ((10 - 1) & ~3) + 4 is 12. Columns
    // are treated alike.
    bottom = std::min(((std::min(y1, m_height) - 1) & ~3) + 4, m_size);
    left = x0 & ~3;
    right = std::min(((std::min(x1, m_width) - 1) & ~3) + 4, m_size);
    if (right <= left || bottom <= top) return 0;
    for (int32_t y = top; y < bottom; ++y) {
      const size_t row = Index(left, y), n = size_t(right - left);
      if (fog) std::fill_n(m_fog.begin() + ptrdiff_t(row), n, mi::kHidden);
      if (objects) {
        std::fill_n(m_colour.begin() + ptrdiff_t(row), n, 0u);
        // The state goes with the colour, so the objects' new marks are counted from zero here.
        std::fill_n(m_state.begin() + ptrdiff_t(row), n, 0u);
      }
    }
    for (int32_t k = 0; k < 2; ++k) {
      if (!(k == 0 ? fog : objects)) continue;
      m_dirty[k].dirty = true;
      Widen(m_dirty[k], left, top);
      Widen(m_dirty[k], right, bottom);
    }
  }
  RedrawRect(left, top, right, bottom, fog, terrain, objects);
  return 1;
}

void CMinimapImage::InvalidateCell(int32_t blockX, int32_t blockY) {
  // Block (2, 3) covers columns 8 to 11 and rows 12 to 15.
  InvalidateRect(blockX * 4, blockY * 4, blockX * 4 + 4, blockY * 4 + 4, true, false, true);
}

void CMinimapImage::RedrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool fog, bool terrain, bool objects) {
  if (fog) {
    // The terrain is drawn anew only together with the fog and for the full world rectangle.
    if (terrain && x0 == 0 && y0 == 0 && x1 == m_width && y1 == m_height && m_sources.drawTerrain)
      m_sources.drawTerrain();
    for (int32_t y = std::max(y0, 0); y < std::min(y1, m_size); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, m_size); ++x) {
        // Hidden pixels keep the value InvalidateRect filled in. Without a source nothing is
        // hidden.
        if (m_sources.hidden && m_sources.hidden(x, y)) continue;
        uint32_t& p = m_fog[Index(x, y)];
        if (p == 0) continue;
        p = 0;
        m_dirty[0].dirty = true;
        Widen(m_dirty[0], x, y);
      }
  }
  // The source gets no rectangle, so it may mark pixels outside the area as well.
  if (objects && m_sources.redrawObjects) m_sources.redrawObjects();
}

void CMinimapImage::SetObjectPixel(int32_t column, int32_t row, int32_t x, int32_t y, bool set) {
  if (!Exists() || !Inside(x, y)) return;
  const size_t p = Index(x, y);
  const uint32_t present = m_state[p];
  const uint32_t occupancy = present & mi::kOccupancyBits;
  uint32_t colour = 0, state = 0;
  bool write = true;
  if (set) {
    colour = Colour(column, row);
    // Several marks are not counted further: a third one leaves the pixel at "many".
    state = (colour & ~mi::kStateBits) | (occupancy ? mi::kMany : mi::kOne);
  } else {
    if (!occupancy) return;
    if (occupancy == mi::kMany) {
      // Another object still marks the pixel: its block is redrawn later.
      const uint32_t key = Key(x, y);
      // Inserted in key order, because Update expects the keys of a block next to each other.
      m_queue.insert(std::upper_bound(m_queue.begin(), m_queue.end(), key), key);
      // The old colour stays in m_colour until Update redraws the block, since the image does not
      // know what the remaining objects would show.
      m_state[p] = 0;
      write = false;
    }
  }
  if (write && state != present) {
    m_colour[p] = colour;
    m_state[p] = state;
    m_dirty[1].dirty = true;
    Widen(m_dirty[1], x, y);
  }
  const int32_t size = m_blockSize, offset = m_blockOffset;
  // Near the image's border, where the block would not fit, the mark stays a single pixel.
  if (size <= 1 || y < offset || y + size > m_size || x < offset || x + size > m_size) return;
  // Neighbours take the colour without the occupancy bits. They do not count as marked, so a real
  // mark replaces them, and the test below keeps them from covering one.
  const uint32_t spread = state & ~mi::kOccupancyBits;
  for (int32_t by = y - offset; by < y - offset + size; ++by)
    for (int32_t bx = x - offset; bx < x - offset + size; ++bx) {
      const size_t q = Index(bx, by);
      if (q == p || (m_state[q] & mi::kOccupancyBits)) continue;
      m_colour[q] = set ? colour : 0;
      m_state[q] = spread;
      m_dirty[1].dirty = true;
      Widen(m_dirty[1], bx, by);
    }
}

void CMinimapImage::Update(bool upload, bool partial) {
  if (!Exists()) return;
  if (!m_queue.empty()) {
    // Keys of one 4 x 4 block lie together: one redraw a block.
    const std::vector<uint32_t> keys = m_queue;
    // Bits 16 to 27 of a key name the block; the low byte is x and the next one y.
    uint32_t block = keys.front() & 0x0FFF0000u;
    // An empty box: 256 lies above and -1 below every coordinate.
    int32_t box[4] = {256, 256, -1, -1};
    auto flush = [&] {
      if (box[2] >= 0) InvalidateRect(box[0], box[1], box[2] + 1, box[3] + 1, false, false, true);
      box[0] = box[1] = 256, box[2] = box[3] = -1;
    };
    for (uint32_t key : keys) {
      if ((key & 0x0FFF0000u) != block) {
        flush();
        block = key & 0x0FFF0000u;
      }
      const int32_t x = int32_t(key & 0xFF), y = int32_t((key >> 8) & 0xFF);
      box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    }
    // The loop flushes on a change of block, so the last block is still open here.
    flush();
    m_queue.clear();
  }
  // The queue is worked off even without an upload; the layers then stay dirty for a later call.
  if (!upload) return;
  Upload(0, m_fog, partial);
  Upload(1, m_colour, partial);
}

void CMinimapImage::Upload(int32_t layer, const std::vector<uint32_t>& pixels, bool partial) {
  CMinimapDirty& d = m_dirty[layer];
  if (!d.dirty) return;
  int32_t r[4] = {std::max(d.rect[0], 0), std::max(d.rect[1], 0), std::min(d.rect[2], m_size),
                  std::min(d.rect[3], m_size)};
  // A dirty layer with empty bounds is sent whole rather than not at all.
  const bool empty = r[2] <= r[0] || r[3] <= r[1];
  const bool whole = d.rect[0] <= 0 && r[2] == m_size && r[1] == 0 && r[3] == m_size;
  if (!partial || empty || whole) r[0] = r[1] = 0, r[2] = r[3] = m_size;
  if (m_sources.upload) m_sources.upload(layer, pixels.data(), m_size, r);
  // Reset even when no upload source is set.
  d.dirty = false;
  SetEmpty(d);
}

// --- the program's image ---------------------------------------------------------


namespace minimap_image_cpp {

// Until "Interface\MapColors.tga" is read: rows are teams, column 0 their
// buildings; row 18 column 0 is the view's outline colour.
const uint32_t* DefaultColours() {
  static uint32_t table[CMinimapImage::kColumns * CMinimapImage::kRows];
  static const uint32_t teams[8] = {0xFF3050E0u, 0xFFE03030u, 0xFF30C040u, 0xFFE0D030u,
                                    0xFFC040C0u, 0xFF40C0C0u, 0xFFE08020u, 0xFFC0C0C0u};
  for (int32_t row = 0; row < CMinimapImage::kRows; ++row)
    for (int32_t column = 0; column < CMinimapImage::kColumns; ++column) {
      // Eight colours serve all rows in turn: row 8 has the colour of row 0.
      const uint32_t c = teams[row % 8];
      // Later columns are darker shades of the row's colour.
      const uint32_t k = uint32_t(8 - column);
      table[row * CMinimapImage::kColumns + column] =
          0xFF000000u | (((c >> 16 & 0xFF) * k / 8) << 16) | (((c >> 8 & 0xFF) * k / 8) << 8) | ((c & 0xFF) * k / 8);
    }
  table[18 * CMinimapImage::kColumns] = 0xFF000000u;
  return table;
}

CMinimapImage g_image;
CWorld* g_world = nullptr;
int32_t g_viewMode = 0;
float g_zoom = 1.0f;
bool g_coloursRead = false;

// "Interface\MapColors.tga": 5 x 19 pixels, one colour per entry. Without
// a readable picture the built-in table stays.
void ReadColourTable() {
  constexpr const char* kFile = "Interface\\MapColors.tga";
  // Set before the attempt, so a missing or unreadable picture is not tried again at every new
  // world.
  g_coloursRead = true;
  std::vector<char> bytes;
  d3dximg::Image image;
  std::vector<uint8_t> bgra;
  if (!EngineFileExists(kFile)) return;
  if (!ReadEngineFile(kFile, &bytes) || bytes.empty() ||
      d3dximg::Decode(bytes.data(), bytes.size(), &image) != S_OK ||
      image.width != uint32_t(CMinimapImage::kColumns) || image.height != uint32_t(CMinimapImage::kRows) ||
      !d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra)) {
    LogWarning("minimap: %s is not a 5 x 19 picture", kFile);
    return;
  }
  uint32_t table[CMinimapImage::kColumns * CMinimapImage::kRows];
  // The bytes come as blue, green, red, alpha: 10, 20, 30, FF (hex) make 0xFF302010.
  for (size_t i = 0; i < std::size(table); ++i)
    table[i] = uint32_t(bgra[i * 4]) | uint32_t(bgra[i * 4 + 1]) << 8 | uint32_t(bgra[i * 4 + 2]) << 16 |
               uint32_t(bgra[i * 4 + 3]) << 24;
  g_image.SetColourTable(table, int32_t(std::size(table)));
}
uint32_t g_version = 0;
D3DTexture* g_objectTexture = nullptr;
int32_t g_textureSize = 0;

bool Hidden(int32_t x, int32_t y) {
  CWorld* w = g_world;
  ISessionService* s = GetGameServices().session;
  // A replay shows the whole map.
  if (!w || (s && s->IsReplayPlayback())) return false;
  const int32_t local = s ? s->GetLocalPlayer() : 0;
  // Visibility is kept for blocks of 4 x 4 cells, so cell (9, 6) asks for block (2, 1). A set bit
  // for the local player counts as hidden here.
  return (w->GetBlockVisibility(x >> 2, y >> 2) & (1u << (local & 15))) != 0;
}

void RedrawObjects() {
  CWorld* w = g_world;
  if (!w) return;
  // Each object marks again where it marked last; nothing of the game
  // state changes (its mark and the world's map markers stay as they are).
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject()) {
    const uint8_t* m = o->m_MinimapMark;
    // Three zero bytes mean that the object has no mark to repeat.
    if (m[0] || m[1] || m[2]) o->PaintMinimapMark(1, nullptr, m[0], m[1], m[2]);
  }
}

void Upload(int32_t layer, const uint32_t* pixels, int32_t size, const int32_t rect[4]) {
  // Counted for both layers and without a device too, so MinimapImageVersion tells of every
  // upload. Only the object layer has a texture.
  ++g_version;
  if (layer != 1 || !D3DInterface::Exists()) return;
  // After a failed creation the pointer is null, so the next upload tries again.
  if (!g_objectTexture || g_textureSize != size) {
    if (g_objectTexture) g_objectTexture->Release();
    g_objectTexture = D3DInterface::CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    g_textureSize = size;
  }
  (void)rect;
  // The full image is copied; the dirty rectangle is not used.
  if (g_objectTexture) g_objectTexture->CopyPixels(pixels, nullptr);
}

// The game's way into the view: through this interface it marks cells, reports drawn objects and
// asks for blocks to be redrawn.
class CViewMinimap final : public IMinimapService {
 public:
  void PaintCell(int32_t x, int32_t y, int32_t column, int32_t row, bool on) override {
    g_image.SetObjectPixel(column, row, x, y, on);
  }
  // An object drawn inside another (a crew, a soldier in a post) is
  // marked so that it shows through its holder.
  void DrawInsideMarker(CStoreable* object) override { ShowObjectHighlightEffect(object, 0); }
  // An object the main view drew joins the frame's list (picking, status
  // markers).
  void CollectDrawn(CStoreable* object) override { AddDrawnObject(object); }
  void RedrawBlock(int32_t blockX, int32_t blockY) override { g_image.InvalidateCell(blockX, blockY); }
};
CViewMinimap g_service;

}  // namespace minimap_image_cpp

CMinimapImage& GetMinimapImage() { return mi::g_image; }

void InstallMinimapImage() {
  CMinimapSources s;
  s.hidden = mi::Hidden;
  s.redrawObjects = mi::RedrawObjects;
  s.upload = mi::Upload;
  mi::g_image.SetSources(s);
  mi::g_image.SetColourTable(mi::DefaultColours(), CMinimapImage::kColumns * CMinimapImage::kRows);
  mi::g_image.SetScale(1.0f);
  // The services are copied, changed in this one member and set again, so the other services stay
  // as they were.
  CGameServices services = GetGameServices();
  services.minimap = &mi::g_service;
  SetGameServices(services);
}

void MinimapOnWorldChanged(CWorld* w) {
  mi::g_viewMode = 0;
  if (!mi::g_coloursRead && w) mi::ReadColourTable();
  // Must precede the redraw below: Hidden and RedrawObjects read the world from here.
  mi::g_world = w;
  if (!w) {
    MinimapFreeAll();
    return;
  }
  // Alloc clears the layers; the whole invalidation then fills them from the sources before the
  // first upload.
  mi::g_image.Alloc(w->GetWidthInCells(), w->GetHeightInCells());
  mi::g_image.InvalidateRect(-1, -1, -1, -1, true, true, true);
  mi::g_image.Update(D3DInterface::Exists());
}

void MinimapFreeAll() {
  mi::g_world = nullptr;
  mi::g_image.Free();
  MinimapReleaseTexture();
}

void MinimapReleaseTexture() {
  // The pixel layers stay, so a later upload can create and fill the texture again.
  if (mi::g_objectTexture) mi::g_objectTexture->Release();
  mi::g_objectTexture = nullptr;
  mi::g_textureSize = 0;
}

void MinimapUpdate() {
  if (mi::g_world) mi::g_image.Update();
}

uint32_t MinimapImageVersion() { return mi::g_version; }

void MinimapRebuild(int32_t flag) {
  if (!flag || !mi::g_world || !mi::g_image.Exists()) return;
  mi::g_image.InvalidateRect(-1, -1, -1, -1, true, true, true);
  mi::g_image.Update(D3DInterface::Exists());
}

// The same limits as the block sizes in SetScale.
int32_t MinimapDetailForZoom(float zoom) { return zoom < 1.0f ? 3 : zoom < 2.0f ? 2 : 1; }

void MinimapSetZoom(float zoom) {
  // Written as a negation so that a NaN is refused too.
  if (!(zoom > 0.0f) || zoom == mi::g_zoom) return;
  mi::g_zoom = zoom;
  // SetScale rebuilds the layers when the scale changed.
  mi::g_image.SetScale(zoom);
}

float MinimapGetZoom() { return mi::g_zoom; }

int32_t GetMinimapViewMode() { return mi::g_viewMode; }
void SetMinimapViewMode(int32_t mode) { mi::g_viewMode = mode; }
uint32_t MinimapPlainColour() { return mi::g_image.Colour(0, 18); }

namespace minimap_image_cpp {

// MinimapCameraFootprint takes a plain function pointer, which cannot carry values, so
// ComposeMinimapPicture leaves the picture's and the world's size here before the call.
int32_t g_side = 0, g_worldW = 1, g_worldH = 1;

void CellToTexel(float cellX, float cellY, float out[2]) {
  out[0] = cellX * float(g_side) / float(g_worldW);
  // The picture's row 0 is the world's far edge: with side 256 and a world of 128 cells, cell (64,
  // 32) becomes (128, 191).
  out[1] = float(g_side - 1) - cellY * float(g_side) / float(g_worldH);
}

// A line of width x width texel squares centred on the points.
void Line(std::vector<uint32_t>* out, int32_t side, CMapPoint a, CMapPoint b, uint32_t colour, int32_t width = 1) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  // One step more than the longer extent, so neighbouring samples are less than a texel apart and
  // the line has no gaps.
  const int32_t steps = int32_t(std::max(std::fabs(dx), std::fabs(dy))) + 1;
  // Width 3 covers -1 to 1 round the point, width 2 covers 0 to 1.
  const int32_t w = std::clamp(width, 1, 16), lo = -(w - 1) / 2;
  for (int32_t i = 0; i <= steps; ++i) {
    const int32_t cx = int32_t(a.x + dx * float(i) / float(steps)), cy = int32_t(a.y + dy * float(i) / float(steps));
    for (int32_t y = cy + lo; y < cy + lo + w; ++y)
      for (int32_t x = cx + lo; x < cx + lo + w; ++x)
        if (x >= 0 && y >= 0 && x < side && y < side) (*out)[size_t(y) * size_t(side) + size_t(x)] = colour;
  }
}

uint32_t Blend(uint32_t under, uint32_t over) {
  const uint32_t a = over >> 24;
  uint32_t result = 0xFF000000u;
  for (int32_t shift = 0; shift < 24; shift += 8) {
    const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
    // Adding 127 rounds the division: 100 under 200 at alpha 128 gives 150. The result is opaque
    // whatever the inputs' alpha.
    result |= ((u * (255 - a) + o * a + 127) / 255) << shift;
  }
  return result;
}

// Blends the colour over the texels whose middles lie in the triangles,
// leaving those an object marks (1) and those already filled (2).
void FillTriangles(std::vector<uint32_t>* out, int32_t side, const std::vector<CMapPoint>& points,
                   const std::vector<uint16_t>& indices, uint32_t colour, std::vector<uint8_t>& marked) {
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] >= points.size() || indices[t + 1] >= points.size() || indices[t + 2] >= points.size()) continue;
    const CMapPoint& a = points[indices[t]];
    const CMapPoint& b = points[indices[t + 1]];
    const CMapPoint& c = points[indices[t + 2]];
    const int32_t x0 = std::max(0, int32_t(std::floor(std::min({a.x, b.x, c.x}))));
    const int32_t x1 = std::min(side - 1, int32_t(std::ceil(std::max({a.x, b.x, c.x}))));
    const int32_t y0 = std::max(0, int32_t(std::floor(std::min({a.y, b.y, c.y}))));
    const int32_t y1 = std::min(side - 1, int32_t(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const size_t i = size_t(y) * size_t(side) + size_t(x);
        if (marked[i] != 0 || !PointInTriangle(a, b, c, CMapPoint{float(x) + 0.5f, float(y) + 0.5f})) continue;
        (*out)[i] = Blend((*out)[i], colour);
        marked[i] = 2;  // once, where triangles share an edge
      }
  }
}

}  // namespace minimap_image_cpp

uint32_t MinimapPulseColour(uint32_t a, uint32_t b, uint32_t time, uint32_t pulseTime) {
  // Also keeps the remainder below from dividing by zero.
  if (pulseTime == 0) return a;
  const uint32_t phase = time % (2 * pulseTime);
  // Rises from a to b and falls back: with a pulse time of 500, time 250 and time 750 both give k
  // = 250, the middle colour.
  const uint32_t k = phase <= pulseTime ? phase : 2 * pulseTime - phase;  // 0..pulseTime
  uint32_t result = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    result |= ((ca * (pulseTime - k) + cb * k + pulseTime / 2) / pulseTime) << shift;
  }
  return result;
}

void ComposeMinimapPicture(const std::vector<uint32_t>& terrain, int32_t side, int32_t worldW, int32_t worldH,
                           bool footprint, std::vector<uint32_t>* out, const CMinimapFogNoise* noise,
                           const CMinimapOverlay* overlay) {
  *out = terrain;
  // On unusable sizes the output is still the plain terrain copied above.
  if (side <= 0 || worldW <= 0 || worldH <= 0 || out->size() < size_t(side) * size_t(side)) return;
  const CMinimapImage& image = mi::g_image;
  std::vector<uint8_t> marked(size_t(side) * size_t(side), 0);
  const bool shimmer = noise && noise->pixels && noise->width > 0 && noise->height > 0;
  // Brings negative offsets into range as well: -3 with width 64 becomes 61.
  const int32_t nx = shimmer ? ((noise->offsetX % noise->width) + noise->width) % noise->width : 0;
  const int32_t ny = shimmer ? ((noise->offsetY % noise->height) + noise->height) % noise->height : 0;
  if (image.Exists())
    for (int32_t row = 0; row < side; ++row)
      for (int32_t col = 0; col < side; ++col) {
        // Rows run against the cells: with side 256 and 128 cells, row 0 reads cell row 127.
        const int32_t cx = col * worldW / side, cy = (side - 1 - row) * worldH / side;
        if (cx >= image.Size() || cy >= image.Size()) continue;
        uint32_t& p = (*out)[size_t(row) * size_t(side) + size_t(col)];
        // Colour 0 means no mark, and the terrain stays.
        if (const uint32_t c = image.ObjectColour(cx, cy)) {
          p = c | 0xFF000000u;
          marked[size_t(row) * size_t(side) + size_t(col)] = 1;
        }
        if (!image.Fog(cx, cy)) continue;
        // Divides the channels by four, objects included; the mask removes bits shifted in from
        // the neighbouring channel. 0xFFC08040 becomes 0xFF302010.
        p = 0xFF000000u | ((p >> 2) & 0x3F3F3F);
        if (!shimmer) continue;
        const uint32_t n = noise->pixels[size_t((row + ny) % noise->height) * size_t(noise->width) +
                                         size_t((col + nx) % noise->width)] &
                           0xFF;
        // At most 31 is added to a channel of at most 63, so nothing carries into the next one.
        p += (n >> 3) * 0x010101u;
      }
  mi::g_side = side, mi::g_worldW = worldW, mi::g_worldH = worldH;
  const CMinimapOverlay plain;
  const CMinimapOverlay& o = overlay ? *overlay : plain;
  if (footprint) {
    std::vector<CMapPoint> points;
    std::vector<uint16_t> indices;
    MinimapCameraFootprint(CMapRect{0, 0, side, side}, mi::CellToTexel, &points, &indices);
    if (o.fillColour >> 24) mi::FillTriangles(out, side, points, indices, o.fillColour, marked);
    for (size_t i = 0; i < points.size() && points.size() > 1; ++i)
      mi::Line(out, side, points[i], points[(i + 1) % points.size()], o.outlineColour, o.outlineWidth);
  }
  if (o.restricted && o.restrictedRect[2] > o.restrictedRect[0] && o.restrictedRect[3] > o.restrictedRect[1]) {
    // Texels as the picture maps them (row 0 the world's top); the far
    // edges are the last cells inside the area. Script values may be large.
    const auto texel = [&](int64_t cell, int64_t cells) {
      const int64_t v = cell * side;
      // Plain division would round towards zero: with side 100 and 128 cells, cell -1 would land
      // on texel 0 instead of -1, drawing an edge that lies off the map.
      return v >= 0 ? v / cells : -((-v + cells - 1) / cells);  // rounded down
    };
    // The limits -1 and side lie just outside the picture, where Line writes nothing, so edges
    // beyond the map are left out instead of sticking to the border.
    const auto col = [&](int64_t cell) { return float(std::clamp<int64_t>(texel(cell, worldW), -1, side)); };
    const auto row = [&](int64_t cell) { return float(std::clamp<int64_t>(side - 1 - texel(cell, worldH), -1, side)); };
    // Widened before the subtraction, so that the smallest 32-bit value does not overflow.
    const float x0 = col(o.restrictedRect[0]), x1 = col(int64_t(o.restrictedRect[2]) - 1);
    const float y0 = row(o.restrictedRect[1]), y1 = row(int64_t(o.restrictedRect[3]) - 1);
    const CMapPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int32_t i = 0; i < 4; ++i) mi::Line(out, side, corners[i], corners[(i + 1) % 4], o.restrictedColour);
  }
}

// Null until an object layer has been uploaded with a device present, and again after
// MinimapReleaseTexture. The reference stays with this module.
D3DTexture* GetMinimapObjectTexture() { return mi::g_objectTexture; }
