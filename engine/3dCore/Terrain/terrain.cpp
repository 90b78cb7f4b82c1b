/*
 * Builds the terrain's index buffers and node tree, answers queries about its samples and cells,
 * and picks the nodes a view can see. Sizes are in cells of 4 by 4 samples; large nodes hold big
 * nodes, which hold the cells placed in one shared block. Edits mark nodes unfilled and Update
 * fills them again before redrawing the fog and border maps. For each view, CollectVisibleNodes
 * culls against g_TerrainView and sorts the nodes by texture. Sample lookups clamp to the edge,
 * while cell setters report bad coordinates and do nothing.
 */
#include "engine/3dCore/Terrain/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/terrain_bake.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "engine/Misc/error.h"

TerrainViewState g_TerrainView = [] {
  TerrainViewState s{};
  s.viewProjection.SetIdentity();
  s.worldViewProjection.SetIdentity();
  s.shadowViewProjection.SetIdentity();
  s.farPlane = 1200.0f;
  s.shadowBox = TerrainEmptyBox();
  return s;
}();
TerrainAtmosphereHooks g_TerrainAtmosphereHooks{};
float g_TerrainDetailDistance = 160.0f;
float g_TerrainDetailSecond = 150.0f;
int32_t g_TerrainDynamicLights = 1;
int32_t g_TerrainCloudShadows = 1;
float g_TerrainShadowStrength = 0.5f;
int32_t g_TerrainGrass = 1;
int32_t g_TerrainReflectionTechnique = 1;
int32_t g_BorderLineSuppressed = 0;
float g_TerrainViewDistance = 1200.0f;

// Inverted on purpose: widening it by any ordinary box gives that box, and min.x > max.x marks
// that nothing was added.
c_AABB TerrainEmptyBox() {
  return c_AABB{Vec4(1e8f, 1e8f, 1e8f, 1e8f), Vec4(-1e8f, -1e8f, -1e8f, -1e8f)};
}

void TerrainWidenBox(c_AABB& box, const c_AABB& o) {
  box.min.x = std::min(box.min.x, o.min.x), box.min.y = std::min(box.min.y, o.min.y);
  box.min.z = std::min(box.min.z, o.min.z);
  box.max.x = std::max(box.max.x, o.max.x), box.max.y = std::max(box.max.y, o.max.y);
  box.max.z = std::max(box.max.z, o.max.z);
}

// Maps -1..1 to 0..255 and drops the fraction, so 0 gives 127 and 1 gives 255. The clamp is needed
// because converting an out-of-range float to a byte is undefined.
uint8_t TerrainNormalByte(float n) {
  const float v = (n * 0.5f + 0.5f) * 255.0f;
  return static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

// Writes 96 indices, two triangles for each of the 16 quads of a cell's 5 by 5 vertices. The first
// quad gives 0, 1, 5 and 1, 6, 5, so the split runs from v + 1 to v + 5. Here add is the cell's
// first vertex.
void TerrainCellPattern(uint16_t* indices, uint16_t add) {
  int k = 0;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      const uint16_t v = static_cast<uint16_t>(5 * r + c + add);
      const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 5), uint16_t(v + 1), uint16_t(v + 6), uint16_t(v + 5)};
      for (uint16_t t : tri) indices[k++] = t;
    }
}

// Uses every second vertex of the same 5 by 5 grid, giving 4 quads and 24 indices. The first quad
// has the corners 0, 2, 10 and 12 and is split the same way as the fine one.
void TerrainCoarseCellPattern(uint16_t* indices, uint16_t add) {
  int k = 0;
  for (int c = 0; c < 4; c += 2)
    for (int r = 0; r < 4; r += 2) {
      const uint16_t v = static_cast<uint16_t>(5 * r + c + add);
      const uint16_t tri[6] = {v, uint16_t(v + 2), uint16_t(v + 10), uint16_t(v + 2), uint16_t(v + 12), uint16_t(v + 10)};
      for (uint16_t t : tri) indices[k++] = t;
    }
}

// Moves the vertices that the coarse pattern skips onto its triangles, so both patterns describe
// the same surface. Vertices with even u and v are never written, so the loop reads unchanged
// corners whatever its order. With a = 0 and b = 4, the vertex at u = 1, v = 0 has s = 0.5 and t =
// 0 and gets height 2.
void TerrainFlattenToCoarse(c_VECTOR4* grid) {
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 5; ++u) {
      if (!(u & 1) && !(v & 1)) continue;
      // The limit of 2 keeps U + 2 and V + 2 inside the grid. For u = 4 the quad starts at 2 and s
      // becomes 1.
      const int U = std::min(u & ~1, 2), V = std::min(v & ~1, 2);
      const float s = 0.5f * float(u - U), t = 0.5f * float(v - V);
      const float a = grid[U + 5 * V].z, b = grid[U + 2 + 5 * V].z, c = grid[U + 5 * (V + 2)].z,
                  d = grid[U + 2 + 5 * (V + 2)].z;
      // The triangles (a, b, c) and (b, d, c), split along b to c.
      grid[u + 5 * v].z = s + t <= 1.0f ? a + s * (b - a) + t * (c - a) : d + (1.0f - s) * (c - d) + (1.0f - t) * (b - d);
    }
}

int32_t g_TerrainCoarseCells = 0;

bool TerrainDrawsCoarse() { return g_LowQualityRenderer != 0 || g_TerrainCoarseCells != 0; }

float g_TerrainFarDistance = 700.0f;

// Draws a whole cell as two triangles, or as a fan around the centre vertex 12 when a side needs
// its middle vertex to meet a finer edge. Sides 1 gives the ring 0, 2, 4, 24, 20, hence 5
// triangles and 15 indices. With four sides set it writes 24, so the array must hold that many.
// Returns the number of indices written.
int32_t TerrainFarCellPattern(uint16_t* indices, uint16_t add, int32_t sides) {
  int k = 0;
  if (!(sides & 15)) {
    const uint16_t tri[6] = {add, uint16_t(add + 4), uint16_t(add + 20), uint16_t(add + 4), uint16_t(add + 24),
                             uint16_t(add + 20)};
    for (uint16_t t : tri) indices[k++] = t;
    return k;
  }
  // The ring counter-clockwise from the first corner, the sides' middles in it.
  uint16_t ring[8];
  int n = 0;
  const uint8_t corners[4] = {0, 4, 24, 20}, middles[4] = {2, 14, 22, 10};
  for (int side = 0; side < 4; ++side) {
    ring[n++] = corners[side];
    if (sides & (1 << side)) ring[n++] = middles[side];
  }
  // The modulo joins the last ring vertex to the first and closes the fan.
  for (int i = 0; i < n; ++i) {
    indices[k++] = uint16_t(add + 12);
    indices[k++] = uint16_t(add + ring[i]);
    indices[k++] = uint16_t(add + ring[(i + 1) % n]);
  }
  return k;
}

// A slot is i + 4 * j in a node of 4 by 4 cells, and it keeps just those node sides that it
// touches. With node sides 3, slot 3 lies on both and returns 3, while the inner slot 5 returns 0.
int32_t TerrainFarSlotSides(int32_t slot, int32_t nodeSides) {
  const int32_t i = slot & 3, j = slot >> 2;
  return (j == 0 ? nodeSides & 1 : 0) | (i == 3 ? nodeSides & 2 : 0) | (j == 3 ? nodeSides & 4 : 0) |
         (i == 0 ? nodeSides & 8 : 0);
}

// The bits go round the cell from (-1, -1), so (1, 0) gives 8 and (0, 1) gives 32. Both offsets
// must lie in -1..1, as they index the table directly.
int32_t TerrainNeighbourBit(int32_t dx, int32_t dy) {
  static const int32_t bits[3][3] = {{1, 2, 4}, {128, 0, 8}, {64, 32, 16}};
  return bits[dy + 1][dx + 1];
}

// White when there is no hook or the atmosphere is suppressed. The terrain argument is not read,
// which lets LevelGetWaterTint pass null.
c_VECTOR4 TerrainWaterTint(const c_TERRAIN*) {
  const auto& h = g_TerrainAtmosphereHooks;
  if (!h.waterTint || (h.suppressed && h.suppressed())) return Vec4(1, 1, 1, 1);
  return h.waterTint();
}

float TerrainWindStrength(const c_TERRAIN*) {
  const auto& h = g_TerrainAtmosphereHooks;
  if (!h.windStrength || (h.suppressed && h.suppressed())) return 0.0f;
  return h.windStrength();
}

namespace terrain_cpp {
c_LEVEL_ATMOSPHERE* CurrentAtmosphere() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? level->GetAtmosphere() : nullptr;
}
bool Suppressed() { return g_TerrainAtmosphereHooks.suppressed && g_TerrainAtmosphereHooks.suppressed(); }
}  // namespace terrain_cpp

c_VECTOR4 LevelGetSunDirection() {
  c_LEVEL_ATMOSPHERE* a = terrain_cpp::CurrentAtmosphere();
  return a ? a->GetSunDirection() : Vec4(0, 0, 0, 0);
}
c_VECTOR4 LevelGetSunAmbient() {
  c_LEVEL_ATMOSPHERE* a = terrain_cpp::CurrentAtmosphere();
  return a ? a->GetSunAmbient() : Vec4(0, 0, 0, 0);
}
c_VECTOR4 LevelGetSunDiffuse() {
  c_LEVEL_ATMOSPHERE* a = terrain_cpp::CurrentAtmosphere();
  return a ? a->GetSunDiffuse() : Vec4(0, 0, 0, 0);
}
// Still returned while the atmosphere is suppressed, unlike the fog colour and the wind, which
// drop to 0.
c_VECTOR4 LevelGetFogConstants() {
  if (!terrain_cpp::CurrentAtmosphere() || !g_TerrainAtmosphereHooks.fogConstants) return Vec4(0, 0, 0, 0);
  return g_TerrainAtmosphereHooks.fogConstants();
}
c_VECTOR4 LevelGetWaterTint() {
  if (!terrain_cpp::CurrentAtmosphere()) return Vec4(1, 1, 1, 1);
  return TerrainWaterTint(nullptr);
}
uint32_t LevelGetFogColorARGB() {
  if (!terrain_cpp::CurrentAtmosphere() || terrain_cpp::Suppressed() || !g_TerrainAtmosphereHooks.fogColour) return 0;
  return g_TerrainAtmosphereHooks.fogColour().GetARGB();
}
float LevelGetWindDirection() {
  if (!terrain_cpp::CurrentAtmosphere() || terrain_cpp::Suppressed() || !g_TerrainAtmosphereHooks.windDirection) return 0;
  return g_TerrainAtmosphereHooks.windDirection();
}
float LevelGetWindStrength() {
  if (!terrain_cpp::CurrentAtmosphere()) return 0;
  return TerrainWindStrength(nullptr);
}
D3DTexture* LevelGetFogMapTexture() { return g_MainViewFlag ? g_TerrainView.fogMap : g_TerrainView.fogMapAdditional; }

namespace terrain_cpp {
// Size must be above 0: with 0 the result would be -1. The sample readers check their sizes before
// calling it.
int32_t Clamp(int32_t v, int32_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }
}  // namespace terrain_cpp

// Compares instead of subtracting, since the difference of two unsigned keys can wrap and give the
// wrong sign.
int32_t CompareNodesByTexture(const c_LEVEL_TERRAIN_NODE_BIG* a, const c_LEVEL_TERRAIN_NODE_BIG* b) {
  const uint32_t ka = a->GetTextureKey(), kb = b->GetTextureKey();
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// Has to run before a level asks for its terrain through this hook. The terrain is made with new,
// so ownership passes to the caller.
void TerrainInstallHooks() {
  g_LevelPartHooks.createTerrain = [](c_LEVEL* level, int32_t width, int32_t height, const TerrainTextureSet& set,
                                      const TerrainMapArrays& arrays) -> c_LEVEL_TERRAIN* {
    return new c_TERRAIN(level, width, height, set, arrays);
  };
}

// Without a device the buffers, textures and shaders are left out, but the nodes, cells and
// lookups are still set up. A size out of range is reported and becomes 0 by 0, which leaves no
// nodes.
c_TERRAIN::c_TERRAIN(c_LEVEL* level, int32_t width, int32_t height, const TerrainTextureSet& textureSet,
                     const TerrainMapArrays& arrays)
    : m_level(level), m_arrays(arrays) {
  m_visibleBounds = TerrainEmptyBox();
  LogWarning("Creating terrain [%i x %i]", width, height);
  // Sizes whose sample indices would not fit 32 bits make an empty terrain.
  if (width < 0 || height < 0 || width > TERRAIN_MAX_SIDE || height > TERRAIN_MAX_SIDE) {
    ReportError("Terrain size out of range [%i x %i] !", width, height);
    width = height = 0;
  }
  m_width = width;
  m_height = height;
  m_sampleWidth = 4 * m_width;
  m_sampleHeight = 4 * m_height;
  // Five weights for every four cells: a width of 96 cells has 384 samples, 120 weights and 24
  // blocks.
  m_weightWidth = m_width + m_width / 4;
  m_weightHeight = m_height + m_height / 4;
  m_blocksX = m_width / 4;
  m_blocksY = m_height / 4;

  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (device) {
    HRESULT hr = device->CreateIndexBuffer(TERRAIN_INDEX_COUNT * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                           D3DPOOL_MANAGED, &m_indexBuffer, nullptr);
    if (FAILED(hr)) {
      if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) ReportError("Cannot create index buffer (out of memory) !");
      ReportError(nullptr);
      m_indexBuffer = nullptr;
    } else {
      void* data = nullptr;
      if (FAILED(m_indexBuffer->Lock(0, 0, &data, 0)) || !data) {
        ReportError("Cannot lock index buffer !");
      } else {
        auto* indices = static_cast<uint16_t*>(data);
        // Sixteen cells share the buffer, each with 96 indices and 25 vertices. Cell 1 starts at
        // index 96 and vertex 25, and the highest vertex is 399, well within 16 bits.
        for (int s = 0; s < 16; ++s) TerrainCellPattern(indices + 96 * s, static_cast<uint16_t>(25 * s));
        m_indexBuffer->Unlock();
      }
    }
    // Without it the low-quality renderer draws the full cells.
    constexpr int32_t kCoarseIndices = 16 * 3 * TERRAIN_COARSE_CELL_TRIANGLES;
    if (SUCCEEDED(device->CreateIndexBuffer(kCoarseIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &m_coarseIndexBuffer, nullptr))) {
      void* data = nullptr;
      if (SUCCEEDED(m_coarseIndexBuffer->Lock(0, 0, &data, 0)) && data) {
        auto* indices = static_cast<uint16_t*>(data);
        for (int s = 0; s < 16; ++s)
          TerrainCoarseCellPattern(indices + 3 * TERRAIN_COARSE_CELL_TRIANGLES * s, static_cast<uint16_t>(25 * s));
        m_coarseIndexBuffer->Unlock();
      } else {
        // A buffer that could not be filled is dropped, so a pointer that is not null means its
        // indices are there.
        m_coarseIndexBuffer->Release();
        m_coarseIndexBuffer = nullptr;
      }
    }
    // The far nodes' cells, for each set of a node's sides; absolute indices
    // (slot s's vertices start at 25 s), drawn from their slot's offset.
    std::vector<uint16_t> far;
    for (int32_t sides = 0; sides < 16; ++sides)
      for (int32_t slot = 0; slot <= 16; ++slot) {
        // The extra entry at slot 16 stores where the set ends, so a slot's count is the next
        // offset minus its own. For sides 0 the offsets go 0, 6 and on to 96; the next set starts
        // at 96 and its slot 1 at 111, since slot 0 now has 15 indices.
        m_farOffsets[sides][slot] = int32_t(far.size());
        if (slot == 16) break;
        uint16_t cell[24];
        const int32_t count = TerrainFarCellPattern(cell, uint16_t(25 * slot), TerrainFarSlotSides(slot, sides));
        far.insert(far.end(), cell, cell + count);
      }
    if (SUCCEEDED(device->CreateIndexBuffer(UINT(far.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &m_farIndexBuffer, nullptr))) {
      void* data = nullptr;
      if (SUCCEEDED(m_farIndexBuffer->Lock(0, 0, &data, 0)) && data) {
        std::memcpy(data, far.data(), far.size() * 2);
        m_farIndexBuffer->Unlock();
      } else {
        m_farIndexBuffer->Release();
        m_farIndexBuffer = nullptr;
      }
    }
    SetTextureSet(textureSet);
    char path[512] = {};
    EngineSettings::MakePath("Clouds/shadow/clouds.dds", nullptr, EngineSettings::PATH_TEXTURES, path);
    m_cloudTexture = new D3DAnimatedTexture(path, 1, 0, D3DFMT_UNKNOWN, 0, 1);
    path[0] = 0;
    EngineSettings::MakePath("Clouds/shadow/mask.bmp", nullptr, EngineSettings::PATH_TEXTURES, path);
    m_cloudMask = new D3DAnimatedTexture(path, 1, 0, D3DFMT_UNKNOWN, 0, 1);
    BuildGrassMask();
    CreateBorderLineMap();
  }

  m_cellsInView.assign(static_cast<size_t>(m_width) * m_height, 0);
  // Until UpdateCellsInView first runs, the rectangle covers the whole terrain although no cell is
  // flagged.
  m_viewRect[0] = 0, m_viewRect[1] = 0, m_viewRect[2] = m_width, m_viewRect[3] = m_height;
  m_cells.assign(static_cast<size_t>(m_width) * m_height, nullptr);
  // Raw storage with no cells constructed in it yet. NextCellPlace hands out the places, so the
  // block must exist before any node makes a cell.
  if (!m_cells.empty())
    m_cellBlock = static_cast<c_LEVEL_TERRAIN_CELL*>(::operator new(m_cells.size() * sizeof(c_LEVEL_TERRAIN_CELL)));
  // A large node spans 16 by 16 cells and the count is rounded up, so 40 cells need 3 nodes, the
  // last of them partly outside the terrain.
  for (int32_t y = 0; y < (m_height + 15) / 16; ++y)
    for (int32_t x = 0; x < (m_width + 15) / 16; ++x) m_largeNodes.push_back(new c_LEVEL_TERRAIN_NODE_LARGE(x, y, this));

  if (device) {
    AcquireFogMapShader();
    c_SHADER_TERRAIN::Load();
    c_SHADER_LIGHTGEN::Create();
    c_TERRAIN_TEX::Load();
  }
  LogWarning("First update.");
  Update();
}

// The fog map belongs to g_TerrainView and outlives the terrain, so it is cleared here to keep
// this terrain's fog from lingering. The previous target and depth surface are put back afterwards
// and the references taken on them released.
c_TERRAIN::~c_TERRAIN() {
  const bool device = D3DInterface::Exists() && D3DInterface::GetDevice();
  if (device) {
    D3DTexture* fog = g_TerrainView.fogMap;
    IDirect3DDevice9* dev = D3DInterface::GetDevice();
    IDirect3DSurface9* surface = nullptr;
    if (fog && fog->GetD3DTexture() && SUCCEEDED(fog->GetD3DTexture()->GetSurfaceLevel(0, &surface))) {
      IDirect3DSurface9 *oldTarget = nullptr, *oldDepth = nullptr;
      dev->GetRenderTarget(0, &oldTarget);
      dev->GetDepthStencilSurface(&oldDepth);
      dev->SetRenderTarget(0, surface);
      if (g_TerrainView.queryViewport) g_TerrainView.queryViewport();
      if (g_TerrainView.depthSurface) dev->SetDepthStencilSurface(g_TerrainView.depthSurface);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      dev->SetRenderTarget(0, oldTarget);
      if (g_TerrainView.queryViewport) g_TerrainView.queryViewport();
      dev->SetDepthStencilSurface(oldDepth);
      if (oldTarget) oldTarget->Release();
      if (oldDepth) oldDepth->Release();
      surface->Release();
    }
  }
  delete m_textureSet;
  delete m_cloudTexture;
  delete m_cloudMask;
  if (m_borderLineMap) m_borderLineMap->Release();
  delete m_grassMask;
  // Nodes go before the block, because the cells they work with live inside it. The block came
  // from ::operator new and must be freed with the matching ::operator delete.
  for (auto* node : m_largeNodes) delete node;
  ::operator delete(m_cellBlock);
  if (device) {
    ReleaseFogMapShader();
    c_SHADER_TERRAIN::Release();
    c_SHADER_LIGHTGEN::Release();
    c_TERRAIN_TEX::Release();
  }
  if (m_indexBuffer) m_indexBuffer->Release();
  if (m_coarseIndexBuffer) m_coarseIndexBuffer->Release();
  if (m_farIndexBuffer) m_farIndexBuffer->Release();
}

// Returns raw memory in which the caller must construct a cell. Places are handed out in order and
// never reused, and running out aborts, as writing past the block would corrupt memory.
void* c_TERRAIN::NextCellPlace() {
  static_assert(alignof(c_LEVEL_TERRAIN_CELL) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Big nodes make each cell inside the terrain once, so the block has room.
  if (!m_cellBlock || m_cellsPlaced >= m_cells.size()) std::abort();
  return m_cellBlock + m_cellsPlaced++;
}

// The old set is deleted first. Without a device interface the pointer stays null, and
// LayerTexture then returns null.
void c_TERRAIN::SetTextureSet(const TerrainTextureSet& textureSet) {
  delete m_textureSet;
  m_textureSet = nullptr;
  if (!D3DInterface::Exists()) return;
  m_textureSet = new D3DAnimatedTexture(textureSet.names.data(), static_cast<int32_t>(textureSet.names.size()), 1, 1, 1);
}

// An index past the last frame falls back to frame 0, so a bad layer number still gets a texture.
D3DTexture* c_TERRAIN::LayerTexture(uint32_t index) const {
  if (!m_textureSet || m_textureSet->frames.empty()) return nullptr;
  return m_textureSet->GetFrame(index < m_textureSet->frames.size() ? static_cast<int32_t>(index) : 0);
}

void c_TERRAIN::ReloadEffects() {
  c_SHADER_TERRAIN::Reload();
  c_SHADER_LIGHTGEN::Reload();
  c_TERRAIN_TEX::Reload();
}

// Marked nodes are refilled here, not at the moment of the edit, so several edits between two
// updates cost one refill. Each entry of m_waterCells must have its water surface, since it is
// used without a check.
void c_TERRAIN::Update() {
  for (auto* node : m_largeNodes)
    if (!node->IsFilled()) node->Fill();
  DrawFogMap();
  BuildBorderLineMap();
  for (auto* cell : m_waterCells) cell->water->UpdateScroll();
}

// Widens the region by 4 samples, one cell, on each side so that neighbouring cells are marked
// too. Start 8 with width 4 becomes start 4 with width 12, which marks cells 1 to 3. A negative
// start is refused, while a region past the far edge is reported and then clipped.
void c_TERRAIN::InvalidateRegion(int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (sx < 0 || sy < 0) {
    ReportError(nullptr);
    return;
  }
  if (sw < 0 || sh < 0) return;
  if (sx + sw > m_sampleWidth || sy + sh > m_sampleHeight) ReportError(nullptr);
  const int32_t x0 = std::max(sx - 4, 0), y0 = std::max(sy - 4, 0);
  int32_t w = sw + 8, h = sh + 8;
  if (x0 + w > m_sampleWidth) w = m_sampleWidth - x0;
  if (y0 + h > m_sampleHeight) h = m_sampleHeight - y0;
  // One mark per cell is enough: every sample of a cell maps to its large node.
  for (int32_t cy = y0 / 4; cy <= (y0 + h - 1) / 4 && h > 0; ++cy)
    for (int32_t cx = x0 / 4; cx <= (x0 + w - 1) / 4 && w > 0; ++cx)
      if (c_LEVEL_TERRAIN_CELL* cell = GetCell(cx, cy)) cell->MarkNodeUnfilled();
}

// Coordinates outside repeat the nearest edge sample, so code working at the border needs no
// special case. The top bit is still in the value; GetHeightSample removes it.
uint16_t c_TERRAIN::GetRawSample(int32_t sx, int32_t sy) const {
  if (!m_arrays.altitudes || m_sampleWidth <= 0 || m_sampleHeight <= 0) return TERRAIN_HEIGHT_ZERO;
  sx = terrain_cpp::Clamp(sx, m_sampleWidth);
  sy = terrain_cpp::Clamp(sy, m_sampleHeight);
  return m_arrays.altitudes[sx + static_cast<size_t>(sy) * m_sampleWidth];
}

// Only the low 15 bits are height: 0x9000 becomes 0x1000, which is 4096.
int32_t c_TERRAIN::GetHeightSample(int32_t sx, int32_t sy) const { return GetRawSample(sx, sy) & 0x7FFF; }

uint32_t c_TERRAIN::GetColourSample(int32_t sx, int32_t sy) const {
  if (!m_arrays.colours || m_sampleWidth <= 0 || m_sampleHeight <= 0) return 0xFFFFFF;
  sx = terrain_cpp::Clamp(sx, m_sampleWidth);
  sy = terrain_cpp::Clamp(sy, m_sampleHeight);
  return m_arrays.colours[sx + static_cast<size_t>(sy) * m_sampleWidth];
}

c_LEVEL_TERRAIN_CELL* c_TERRAIN::GetCell(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
  return m_cells[x + static_cast<size_t>(y) * m_width];
}

// Reports an error for each limit broken, so it suits callers for whom a bad position is a
// mistake. To probe neighbours use GetCell, which quietly returns null outside.
bool c_TERRAIN::CheckCell(int32_t x, int32_t y) const {
  bool ok = true;
  if (x < 0) ReportError(nullptr), ok = false;
  if (x >= m_width) ReportError(nullptr), ok = false;
  if (y < 0) ReportError(nullptr), ok = false;
  if (y >= m_height) ReportError(nullptr), ok = false;
  return ok && GetCell(x, y) != nullptr;
}

// Blends four neighbouring weight words byte by byte, with i and j counting quarters between them.
// With i = 1 and j = 0, bytes of 200 and 100 give 200 * 0.75 + 100 * 0.25 = 175.
uint32_t c_TERRAIN::GetTextureWeights(int32_t px, int32_t i, int32_t py, int32_t j) const {
  if (!m_arrays.textureWeights || m_weightWidth <= 0 || m_weightHeight <= 0) return 0;
  auto word = [&](int32_t x, int32_t y) {
    x = terrain_cpp::Clamp(x, m_weightWidth);
    y = terrain_cpp::Clamp(y, m_weightHeight);
    return m_arrays.textureWeights[x + static_cast<size_t>(y) * m_weightWidth];
  };
  // On the last row or column the clamp makes the next word the same one, so the blend leaves the
  // edge value unchanged.
  const uint32_t w00 = word(px, py), w10 = word(px + 1, py), w01 = word(px, py + 1), w11 = word(px + 1, py + 1);
  const float s = static_cast<float>(i) / 4.0f, t = static_cast<float>(j) / 4.0f;
  uint32_t bytes[4];
  for (int k = 0; k < 4; ++k) {
    auto b = [k](uint32_t w) { return static_cast<float>((w >> (8 * k)) & 0xFF); };
    float v = b(w00) * (1 - s) * (1 - t) + b(w10) * s * (1 - t) + b(w01) * (1 - s) * t + b(w11) * s * t;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    bytes[k] = static_cast<uint32_t>(v);
  }
  // Turns the byte order by one place: the lowest byte moves to the top and the others move down,
  // so 0x44332211 comes out as 0x11443322.
  return bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[0] << 24;
}

void c_TERRAIN::SetCellSurfaceLayer(int32_t x, int32_t y, const TerrainSurfaceLayer* record) {
  if (!CheckCell(x, y)) return;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  // Both are read before SetLayer replaces them, to tell below whether the edge masks can have
  // changed.
  const bool hadLayer = cell->HasLayer();
  const int32_t oldTexture = cell->Layer().texture;
  if (record) {
    cell->SetLayer(record);
    for (uint8_t& b : cell->MutableLayer()->offsets) {
      // The terrain's own generator: the tile offsets are visual only.
      m_layerSeed = m_layerSeed * 1103515245u + 12345u;
      // Takes bits 16 and 17, giving 0 to 3, because the lowest bits of this kind of generator
      // repeat after very few steps.
      b = static_cast<uint8_t>((m_layerSeed >> 16) & 3);
    }
  } else {
    cell->SetLayer(nullptr);
  }
  // The edge masks read only which cells hold a layer and its texture: when
  // neither changed (a level's load sets every cell), theirs stand.
  if (hadLayer == cell->HasLayer() && oldTexture == cell->Layer().texture) return;
  // The cell's own mask and those of its eight neighbours can all depend on this layer, so the
  // whole 3 by 3 block is refreshed.
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) RefreshEdgeMask(x + dx, y + dy);
}

// Sets a bit for each neighbour that has a layer with this cell's texture. Matches at (1, 0) and
// (0, 1) give 8 + 32 = 40. Neighbours off the terrain set no bit.
void c_TERRAIN::RefreshEdgeMask(int32_t x, int32_t y) {
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  if (!cell) return;
  uint8_t mask = 0;
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if (!dx && !dy) continue;
      const c_LEVEL_TERRAIN_CELL* n = GetCell(x + dx, y + dy);
      if (n && n->HasLayer() && n->Layer().texture == cell->Layer().texture)
        mask |= static_cast<uint8_t>(TerrainNeighbourBit(dx, dy));
    }
  cell->edgeMask = mask;
}

void c_TERRAIN::SetCellOverlay(int32_t x, int32_t y, int32_t on, uint32_t colour) {
  if (!CheckCell(x, y)) return;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  cell->overlayOn = on ? 1 : 0;
  cell->overlayColour = colour;
}

// Sample (6, 9) lies in cell (1, 2) at place (2, 1), which is bit 2 + 1 * 4 = 6. Negative
// positions have to be refused first, since -1 / 4 is 0 and would reach the first cell.
void c_TERRAIN::SetSampleHighlight(int32_t sx, int32_t sy, int32_t on) {
  bool ok = true;
  if (sx < 0) ReportError(nullptr), ok = false;
  if (sx >= m_sampleWidth) ReportError(nullptr), ok = false;
  if (sy < 0) ReportError(nullptr), ok = false;
  if (sy >= m_sampleHeight) ReportError(nullptr), ok = false;
  c_LEVEL_TERRAIN_CELL* cell = ok ? GetCell(sx / 4, sy / 4) : nullptr;
  if (!cell) return;
  const uint16_t bit = static_cast<uint16_t>(1u << ((sx & 3) + (sy & 3) * 4));
  cell->highlightMask = on ? static_cast<uint16_t>(cell->highlightMask | bit) : static_cast<uint16_t>(cell->highlightMask & ~bit);
}

void c_TERRAIN::SetCellValue(int32_t x, int32_t y, int32_t value) {
  if (CheckCell(x, y)) GetCell(x, y)->value = value;
}

void c_TERRAIN::ClearCellMarks(const std::vector<c_LEVEL_TERRAIN_CELL*>& cells) {
  for (auto* cell : cells)
    if (cell) cell->value = 0, cell->highlightMask = 0;
}

// Walks from large nodes to big nodes to cells and skips a branch once its box fails, so a parent
// box must enclose its children or visible cells are lost. The callback returns true to end the
// whole walk. raiseZ lifts the top of the tested copies and leaves the stored boxes as they are.
template <typename F>
void c_TERRAIN::WalkCells(const c_MATRIX& vp, float raiseZ, F&& visit) const {
  auto passes = [&](c_AABB box) {
    box.max.z += raiseZ;
    return box.IsInFrustum(vp) != 0;
  };
  for (auto* large : m_largeNodes) {
    if (!passes(large->box)) continue;
    for (auto* big : large->bigNodes) {
      if (!passes(big->box)) continue;
      for (auto* cell : big->cells)
        if (passes(cell->box) && visit(cell)) return;
    }
  }
}

namespace terrain_cpp {
// The identity comes back when there is no level or camera, so callers need no null check.
c_MATRIX CameraViewProjection(c_LEVEL* level) {
  c_MATRIX m;
  m.SetIdentity();
  c_ENTITY_CAMERA* camera = level ? level->GetCamera() : nullptr;
  if (camera) camera->GetViewProjection(m, 0);
  return m;
}
}  // namespace terrain_cpp

// The rectangle starts inverted and grows with each visible cell, its upper limits being
// inclusive. With nothing in view it stays at (width, height, 0, 0).
void c_TERRAIN::UpdateCellsInView() {
  const c_MATRIX vp = terrain_cpp::CameraViewProjection(m_level);
  std::fill(m_cellsInView.begin(), m_cellsInView.end(), 0);
  m_viewRect[0] = m_width, m_viewRect[1] = m_height, m_viewRect[2] = 0, m_viewRect[3] = 0;
  WalkCells(vp, 0.0f, [&](c_LEVEL_TERRAIN_CELL* cell) {
    m_cellsInView[cell->x + static_cast<size_t>(cell->y) * m_width] = 1;
    const int32_t cx = cell->x, cy = cell->y;
    m_viewRect[0] = std::min(m_viewRect[0], cx), m_viewRect[1] = std::min(m_viewRect[1], cy);
    m_viewRect[2] = std::max(m_viewRect[2], cx), m_viewRect[3] = std::max(m_viewRect[3], cy);
    return false;
  });
}

// Answers from the flags of the last UpdateCellsInView and may lag behind the camera, while
// IsCellVisible tests the camera as it is now.
int32_t c_TERRAIN::IsCellInView(int32_t x, int32_t y) const {
  if (!CheckCell(x, y)) return 0;
  return m_cellsInView[x + static_cast<size_t>(y) * m_width];
}

int32_t c_TERRAIN::IsCellVisible(int32_t x, int32_t y) const {
  if (!CheckCell(x, y)) return 0;
  return GetCell(x, y)->box.IsInFrustum(terrain_cpp::CameraViewProjection(m_level)) ? 1 : 0;
}

// With nothing in view the box stays inverted, which a caller can detect by min.x > max.x.
c_AABB c_TERRAIN::GetVisibleBounds(const c_MATRIX& vp) const {
  c_AABB out = TerrainEmptyBox();
  WalkCells(vp, 0.0f, [&](c_LEVEL_TERRAIN_CELL* cell) {
    TerrainWidenBox(out, cell->box);
    return false;
  });
  return out;
}

// Looking upwards settles it at once. Otherwise the sky counts as visible when a cell in view lies
// within four cells of the terrain's edge or nearly at the far plane. With a far plane of 1200 the
// margin is 1100, compared as squares to avoid a root. Boxes are raised by the far distance for
// the frustum test, so ground below the view still counts.
int32_t c_TERRAIN::IsSkyVisible() const {
  c_ENTITY_CAMERA* camera = m_level ? m_level->GetCamera() : nullptr;
  if (!camera) return 0;
  c_VECTOR4 position, direction;
  camera->GetPosition(position);
  camera->GetDirection(direction);
  const float far = camera->GetFarPlane();
  const float margin = std::max(far - 100.0f, 0.0f);
  if (direction.z > 0.0f) return 1;
  int32_t result = 0;
  WalkCells(g_TerrainView.viewProjection, far, [&](c_LEVEL_TERRAIN_CELL* cell) {
    if (cell->x < 4 || cell->x > m_width - 5 || cell->y < 4 || cell->y > m_height - 5 ||
        cell->box.DistanceSquaredTo(position) > margin * margin) {
      result = 1;
      return true;
    }
    return false;
  });
  return result;
}

// Rebuilds the node list and its bounds for the view held in g_TerrainView, which must be set
// beforehand. Returns 1 when at least one node is visible.
int32_t c_TERRAIN::CollectVisibleNodes() {
  const c_MATRIX& vp = g_TerrainView.viewProjection;
  m_visibleNodes.clear();
  m_visibleBounds = TerrainEmptyBox();
  m_grassVisible = 0;
  // Without the hook every box counts as in range.
  auto inRange = [](const c_AABB& box) {
    return !g_TerrainView.isInReflectionRange || g_TerrainView.isInReflectionRange(box);
  };
  for (auto* large : m_largeNodes) {
    if (!large->box.IsInFrustum(vp) || !inRange(large->box)) continue;
    for (auto* big : large->bigNodes)
      if (big->box.IsInFrustum(vp) && inRange(big->box)) {
        m_visibleNodes.push_back(big);
        TerrainWidenBox(m_visibleBounds, big->box);
      }
  }
  // Ties ordered by block position so the list never depends on the input order.
  std::sort(m_visibleNodes.begin(), m_visibleNodes.end(), [](const auto* a, const auto* b) {
    // Nodes with the same texture key end up next to each other in the list.
    if (const int32_t order = CompareNodesByTexture(a, b)) return order < 0;
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  // Comes after the sort, when the node list and its bounds are final.
  GenerateLightmap();
  return m_visibleNodes.empty() ? 0 : 1;
}

// The border and fog maps are just flagged here, since nothing can be drawn while the device is
// lost. OnResetDevice leaves both flags set.
void c_TERRAIN::OnLostDevice() {
  for (auto* node : m_largeNodes) node->OnLostDevice();
  m_borderLineOutOfDate = 1;
  m_fogLost = 1;
  c_SHADER_TERRAIN::OnLostDevice();
  c_SHADER_LIGHTGEN::OnLostDevice();
  c_TERRAIN_TEX::OnLostDevice();
}

void c_TERRAIN::OnResetDevice() {
  for (auto* node : m_largeNodes) node->OnResetDevice();
  c_SHADER_TERRAIN::OnResetDevice();
  c_SHADER_LIGHTGEN::OnResetDevice();
  c_TERRAIN_TEX::OnResetDevice();
}
