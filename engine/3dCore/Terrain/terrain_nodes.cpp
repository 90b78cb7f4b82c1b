/*
 * Holds the terrain's tree of nodes and turns height samples into bounding boxes, vertices and
 * draw calls. A large node owns one vertex buffer and up to 4 x 4 big nodes, each holding up to 4
 * x 4 cells of 5 x 5 vertices. A changed cell clears its large node's filled flag, and Fill later
 * refreshes the boxes, plus the vertices if a buffer exists. Drawing a big node calls Upload,
 * which creates and writes a missing buffer at that moment. Fills share static working grids, so
 * two must not run at once.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/error.h"

// Trails follow the heights: their manager rebuilds when a cell refills.
void (*g_TerrainTrailRebuildHook)() = nullptr;

namespace terrain_nodes_cpp {

// Working grids shared by every fill: 7 x 7 positions and normal sums.
c_VECTOR4 g_positions[49];
// The grid reaches one sample beyond the cell on every side. An edge vertex thus sums the same
// triangles as its twin in the neighbouring cell, and no lighting seam appears.
c_VECTOR4 g_normals[49];
// Collected by BuildHighlight over many cells and kept until FreeHighlightList.
std::vector<TerrainVertex> g_highlight;

// Calls draw(first, end) for each run of neighbouring slots set in `mask`
// among the first `slots`.
template <class F>
void ForEachSlotRun(uint16_t mask, int slots, F draw) {
  // `end` is one past the run: a mask with bits 1, 2 and 4 gives draw(1, 3) and draw(4, 5). Bits
  // at or above `slots` are ignored.
  for (int s = 0; s < slots;) {
    if (!(mask & (1u << s))) {
      ++s;
      continue;
    }
    int end = s + 1;
    while (end < slots && (mask & (1u << end))) ++end;
    draw(s, end);
    s = end;
  }
}

// A vector of length zero is left as it is, which avoids a division by zero.
void Normalize(c_VECTOR4& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0.0f) v.x /= len, v.y /= len, v.z /= len;
}

}  // namespace terrain_nodes_cpp

using namespace terrain_nodes_cpp;

// ---- cells ----

c_LEVEL_TERRAIN_CELL::c_LEVEL_TERRAIN_CELL(int32_t cx, int32_t cy, c_TERRAIN* t, c_LEVEL_TERRAIN_NODE_BIG* n)
    : box(TerrainEmptyBox()), node(n), x(static_cast<int16_t>(cx)), y(static_cast<int16_t>(cy)) {
  // Marking the node goes through node->large, so the big node must have set that pointer before
  // it creates its cells; its initializer list does so.
  t->RegisterCell(this);
  MarkNodeUnfilled();
}

c_LEVEL_TERRAIN_CELL::~c_LEVEL_TERRAIN_CELL() { delete water; }

static_assert(sizeof(c_LEVEL_TERRAIN_CELL) <= 96, "a terrain cell stays compact: 65,536 of them on a 256 x 256 map");

const TerrainSurfaceLayer c_LEVEL_TERRAIN_CELL::s_noLayer{{0, 1, 2, 3}, 0, 0, 0, 0, 0, 0.0f, 0.0f};

c_TERRAIN* c_LEVEL_TERRAIN_CELL::Terrain() const { return node->terrain; }

// The cell stores its own copy, so the caller's record may go away afterwards. Memory is taken
// only for cells that have a layer, and null gives it back.
void c_LEVEL_TERRAIN_CELL::SetLayer(const TerrainSurfaceLayer* record) {
  if (!record) {
    m_layer.reset();
    return;
  }
  if (!m_layer) m_layer = std::make_unique<TerrainSurfaceLayer>();
  *m_layer = *record;
}

// Only sets the flag; the work waits for the next Fill, which redoes the whole large node. Until
// then a buffer already uploaded keeps drawing the old vertices.
void c_LEVEL_TERRAIN_CELL::MarkNodeUnfilled() { node->large->filled = 0; }

// Reads the terrain's present heights, not the filled vertices. Neighbouring cells share their
// edge samples: cell 3 covers samples 12 to 16 and cell 4 starts at 16.
void c_LEVEL_TERRAIN_CELL::BuildGrid(c_VECTOR4* grid) const {
  c_TERRAIN* const terrain = Terrain();
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 5; ++u) {
      const int32_t sx = 4 * x + u, sy = 4 * y + v;
      grid[u + 5 * v] = Vec4(sx * TERRAIN_SAMPLE_SIZE, sy * TERRAIN_SAMPLE_SIZE,
                             TerrainHeightToWorld(terrain->GetHeightSample(sx, sy)), 1.0f);
    }
}

// Works in three passes: positions with a one-sample border, summed triangle normals, then the 25
// vertices with the box. `destination` needs room for 25 vertices.
void c_LEVEL_TERRAIN_CELL::FillVertices(TerrainVertex* destination) {
  c_TERRAIN* const terrain = Terrain();
  box = TerrainEmptyBox();
  if (g_TerrainTrailRebuildHook) g_TerrainTrailRebuildHook();
  markedPoints.clear();
  // The normals are sums, so whatever the previous cell left must go first.
  std::memset(g_normals, 0, sizeof(g_normals));
  const int32_t sx0 = 4 * x, sy0 = 4 * y;
  for (int v = -1; v <= 5; ++v)
    for (int u = -1; u <= 5; ++u) {
      const int32_t sx = sx0 + u, sy = sy0 + v;
      // The low 15 bits are the height and the top bit marks the point. At the map's rim this asks
      // for sample -1, so GetRawSample has to accept coordinates outside the map.
      const uint16_t raw = terrain->GetRawSample(sx, sy);
      const float z = TerrainHeightToWorld(raw & 0x7FFF);
      g_positions[(u + 1) + 7 * (v + 1)] = Vec4(sx * TERRAIN_SAMPLE_SIZE, sy * TERRAIN_SAMPLE_SIZE, z, 0.0f);
      // Border samples belong to other cells and are not collected here. Marked points sit 0.5
      // above the ground.
      if (u >= 0 && u <= 4 && v >= 0 && v <= 4 && (raw & 0x8000))
        markedPoints.push_back(Vec4(sx * TERRAIN_SAMPLE_SIZE, sy * TERRAIN_SAMPLE_SIZE, z + 0.5f, 1.0f));
    }
  auto addTriangle = [](int a, int b, int c) {
    c_VECTOR4 n = Cross3(Sub3(g_positions[b], g_positions[a]), Sub3(g_positions[c], g_positions[b]));
    // Normalized before adding, so each triangle counts equally whatever its slope or area.
    Normalize(n);
    for (int k : {a, b, c}) g_normals[k].x += n.x, g_normals[k].y += n.y, g_normals[k].z += n.z;
  };
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r < 6; ++r) {
      const int e = c + 7 * r;
      addTriangle(e, e + 1, e + 7);
      addTriangle(e + 1, e + 8, e + 7);
    }
  const float slot = static_cast<float>(Slot());
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 5; ++u) {
      const int e = (u + 1) + 7 * (v + 1);
      const c_VECTOR4& p = g_positions[e];
      box.min.x = std::min(box.min.x, p.x), box.min.y = std::min(box.min.y, p.y), box.min.z = std::min(box.min.z, p.z);
      box.max.x = std::max(box.max.x, p.x), box.max.y = std::max(box.max.y, p.y), box.max.z = std::max(box.max.z, p.z);
      c_VECTOR4 n = g_normals[e];
      Normalize(n);
      // Only x and y of the normal are stored, in the two spare alpha bytes. Normals of a height
      // field point upwards, so x and y are enough to determine z.
      const uint32_t nx = TerrainNormalByte(n.x), ny = TerrainNormalByte(n.y);
      TerrainVertex& out = destination[u + 5 * v];
      out.x = p.x, out.y = p.y, out.z = p.z;
      out.diffuse = (terrain->GetColourSample(sx0 + u, sy0 + v) & 0x00FFFFFF) | (nx << 24);
      // x + x / 4 skips one number after every fourth cell: cells 3, 4 and 5 become 3, 5 and 6.
      // The step falls on the border between big nodes.
      out.specular = (terrain->GetTextureWeights(x + x / 4, u, y + y / 4, v) & 0x00FFFFFF) | (ny << 24);
      out.slot = slot;
    }
  // The margin keeps a flat cell's box from having no thickness. DrawBorderLines takes the same
  // 0.005 off again, so the two must change together.
  box.min.x -= 0.005f, box.min.y -= 0.005f, box.min.z -= 0.005f;
  box.max.x += 0.005f, box.max.y += 0.005f, box.max.z += 0.005f;
}

// Gives the same box and marked points as FillVertices without normals or vertices. Any change to
// how those are made has to go into both methods.
void c_LEVEL_TERRAIN_CELL::FillBounds() {
  c_TERRAIN* const terrain = Terrain();
  box = TerrainEmptyBox();
  if (g_TerrainTrailRebuildHook) g_TerrainTrailRebuildHook();
  markedPoints.clear();
  const int32_t sx0 = 4 * x, sy0 = 4 * y;
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 5; ++u) {
      const int32_t sx = sx0 + u, sy = sy0 + v;
      const uint16_t raw = terrain->GetRawSample(sx, sy);
      const c_VECTOR4 p = Vec4(sx * TERRAIN_SAMPLE_SIZE, sy * TERRAIN_SAMPLE_SIZE, TerrainHeightToWorld(raw & 0x7FFF), 0.0f);
      if (raw & 0x8000) markedPoints.push_back(Vec4(p.x, p.y, p.z + 0.5f, 1.0f));
      box.min.x = std::min(box.min.x, p.x), box.min.y = std::min(box.min.y, p.y), box.min.z = std::min(box.min.z, p.z);
      box.max.x = std::max(box.max.x, p.x), box.max.y = std::max(box.max.y, p.y), box.max.z = std::max(box.max.z, p.z);
    }
  box.min.x -= 0.005f, box.min.y -= 0.005f, box.min.z -= 0.005f;
  box.max.x += 0.005f, box.max.y += 0.005f, box.max.z += 0.005f;
}

// Returns the triangle count of the cell at the current detail. It comes from the same choices
// that the node's Draw makes, not from what was actually drawn.
int32_t c_LEVEL_TERRAIN_CELL::Draw() {
  node->Draw(static_cast<uint16_t>(1u << Slot()));
  if (!TerrainDrawsCoarse() || !Terrain()->CoarseIndexBuffer()) return 32;
  if (node->farSides < 0 || !Terrain()->FarIndexBuffer()) return TERRAIN_COARSE_CELL_TRIANGLES;
  const int32_t* offsets = Terrain()->FarOffsets(node->farSides);
  return (offsets[Slot() + 1] - offsets[Slot()]) / 3;
}

void c_LEVEL_TERRAIN_CELL::BuildHighlight() {
  if (!highlightMask) return;
  c_VECTOR4 grid[25];
  BuildGrid(grid);
  // The highlight has to lie on the ground as drawn, so it takes the coarse shape when the cells
  // do.
  if (TerrainDrawsCoarse()) TerrainFlattenToCoarse(grid);
  uint16_t pattern[96];
  TerrainCellPattern(pattern, 0);
  for (int s = 0; s < 16; ++s) {
    if (!(highlightMask & (1u << s))) continue;
    const int c = s & 3, r = s >> 2;
    // The pattern runs column by column, with 8 triangles per column and 2 per square. Square 6 is
    // column 2, row 1, so it starts at index (16 + 2) * 3 = 54.
    const int first = (8 * c + 2 * r) * 3;
    for (int k = 0; k < 6; ++k) {
      const c_VECTOR4& p = grid[pattern[first + k]];
      g_highlight.push_back(TerrainVertex{p.x, p.y, p.z, 0, 0, 0.0f});
    }
  }
}

const std::vector<TerrainVertex>& HighlightList() { return g_highlight; }

void DrawHighlightList() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device || g_highlight.empty()) return;
  device->SetFVF(TERRAIN_FVF);
  const UINT triangles = static_cast<UINT>(g_highlight.size() / 3);
  // DrawPrimitiveUP leaves stream 0 unset afterwards, so a later draw from a buffer must set its
  // stream source again, as the node's Draw does. The list is not emptied here.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, g_highlight.data(), TERRAIN_VERTEX_SIZE);
  D3DInterface::AddPrimitiveStats(static_cast<int32_t>(triangles));
}

// Swapping with an empty vector frees the memory, which clear() would keep.
void FreeHighlightList() { std::vector<TerrainVertex>().swap(g_highlight); }

// The corners must go round the quad in order, since it is split along the line from b to d.
void DrawQuadXYZ(const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c, const c_VECTOR4& d) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return;
  const float t1[9] = {a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z};
  const float t2[9] = {b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
  device->SetFVF(D3DFVF_XYZ);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t1, 12);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t2, 12);
  D3DInterface::AddPrimitiveStats(2);
}

// ---- big nodes ----

c_LEVEL_TERRAIN_NODE_BIG::c_LEVEL_TERRAIN_NODE_BIG(int32_t bx, int32_t by, c_TERRAIN* t, c_LEVEL_TERRAIN_NODE_LARGE* l)
    : terrain(t), large(l), box(TerrainEmptyBox()), x(bx), y(by) {
  cells.reserve(16);  // one block, not five growths (4,096 big nodes on a 256 x 256 map)
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t cx = 4 * bx + i, cy = 4 * by + j;
      // Cells live in storage that the terrain hands out, and a place is taken only for a cell
      // inside the map.
      if (cx < terrain->Width() && cy < terrain->Height())
        cells.push_back(new (terrain->NextCellPlace()) c_LEVEL_TERRAIN_CELL(cx, cy, terrain, this));
      else
        ReportError("Partial terrain node found ! (%i x %i -- %i x %i)", terrain->Width(), terrain->Height(), cx, cy);
    }
}

c_LEVEL_TERRAIN_NODE_BIG::~c_LEVEL_TERRAIN_NODE_BIG() {
  // Runs the destructor alone: the memory belongs to the terrain and must not be deleted here.
  for (auto* cell : cells) cell->~c_LEVEL_TERRAIN_CELL();
}

void c_LEVEL_TERRAIN_NODE_BIG::Fill(TerrainVertex* destination, int32_t first) {
  box = TerrainEmptyBox();
  // Remembers where the node starts in the large node's buffer, for the stream offset in Draw.
  firstVertex = first;
  for (size_t n = 0; n < cells.size(); ++n) {
    cells[n]->FillVertices(destination + TERRAIN_CELL_VERTICES * n);
    TerrainWidenBox(box, cells[n]->box);
  }
  // The layers' shares over the node's vertices, as the pass weighs them.
  for (uint32_t& w : layerWeights) w = 0;
  for (size_t v = 0; v < TERRAIN_CELL_VERTICES * cells.size(); ++v) {
    const uint32_t s = destination[v].specular;
    const int32_t w1 = int32_t(s & 0xFF), w2 = int32_t((s >> 8) & 0xFF), w3 = int32_t((s >> 16) & 0xFF);
    // The base layer gets what the other three leave of 255: weights 40, 60 and 0 leave 155. Sums
    // above 255 count as 0 for it.
    layerWeights[0] += uint32_t(std::max(255 - w1 - w2 - w3, 0));
    layerWeights[1] += uint32_t(w1), layerWeights[2] += uint32_t(w2), layerWeights[3] += uint32_t(w3);
  }
}

// Ties go to the lower layer: weights 10, 50, 50, 0 give layers 1 and 2. FillBounds does not touch
// the weights, so they describe the vertices last written.
void c_LEVEL_TERRAIN_NODE_BIG::MainLayers(int32_t* first, int32_t* second) const {
  int32_t a = 0;
  for (int32_t k = 1; k < 4; ++k)
    if (layerWeights[k] > layerWeights[a]) a = k;
  // The second choice must start on a layer other than the first, or it could never be beaten and
  // both would be the same.
  int32_t b = a == 0 ? 1 : 0;
  for (int32_t k = 0; k < 4; ++k)
    if (k != a && layerWeights[k] > layerWeights[b]) b = k;
  *first = a, *second = b;
}

void c_LEVEL_TERRAIN_NODE_BIG::FillBounds(int32_t first) {
  box = TerrainEmptyBox();
  firstVertex = first;
  for (c_LEVEL_TERRAIN_CELL* cell : cells) {
    cell->FillBounds();
    TerrainWidenBox(box, cell->box);
  }
}

uint32_t c_LEVEL_TERRAIN_NODE_BIG::GetTextureKey() const {
  const uint32_t* selection = terrain->Arrays().textureSelection;
  // Integer division drops the partial block: a width of 18 cells has 4 blocks, yet a node with x
  // = 4 exists.
  const int32_t blocksX = terrain->Width() / 4, blocksY = terrain->Height() / 4;
  // A partial node's block lies outside the selection array: it uses key 0.
  if (!selection || x >= blocksX || y >= blocksY) return 0;
  return selection[x + static_cast<size_t>(y) * blocksX];
}

void c_LEVEL_TERRAIN_NODE_BIG::Draw(uint16_t mask) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // Upload may create and fill the buffer here, on the node's first draw. If that fails, the node
  // is left out.
  if (!device || !large->Upload()) return;
  if (cells.size() != 16) ReportError("Need support for partial nodes !");
  device->SetFVF(TERRAIN_FVF);
  // The low-quality renderer draws every cell coarse: its triangles are a
  // quarter of the full cell's, the cost of the ground on a software rasterizer.
  const bool coarse = TerrainDrawsCoarse() && terrain->CoarseIndexBuffer();
  const bool far = coarse && farSides >= 0 && terrain->FarIndexBuffer();
  const int32_t per = coarse ? TERRAIN_COARSE_CELL_TRIANGLES : 32;
  device->SetIndices(far ? terrain->FarIndexBuffer() : coarse ? terrain->CoarseIndexBuffer() : terrain->IndexBuffer());
  device->SetStreamSource(0, large->vertexBuffer, firstVertex * TERRAIN_VERTEX_SIZE, TERRAIN_VERTEX_SIZE);
  int32_t triangles = 0;
  if (far) {
    // Each run of neighbouring slots from its first slot's indices, which
    // name the vertices themselves.
    const int32_t* offsets = terrain->FarOffsets(farSides);
    ForEachSlotRun(mask, static_cast<int>(cells.size()), [&](int s, int end) {
      // The offsets hold one entry past the last slot, so the end of the final run can be looked
      // up too.
      const int32_t count = (offsets[end] - offsets[s]) / 3;
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(TERRAIN_CELL_VERTICES * s),
                                   UINT(TERRAIN_CELL_VERTICES * (end - s)), UINT(offsets[s]), UINT(count));
      triangles += count;
    });
  } else if (mask == 0xFFFF && cells.size() == 16) {
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, TERRAIN_BIG_VERTICES, 0, 16 * per);
    triangles = 16 * per;
  } else {
    // A partial node draws only the slots it holds, a run of neighbouring
    // slots in one draw: slot s's vertices follow slot s - 1's and its
    // indices are the first slot's moved by 25 each, so the run's triangles
    // are the slots' own in their order.
    ForEachSlotRun(mask, static_cast<int>(cells.size()), [&](int s, int end) {
      const int n = end - s;
      // For slots 1 and 2 at full detail the base vertex is 25, with 50 vertices and 64 triangles.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, TERRAIN_CELL_VERTICES * s, 0, TERRAIN_CELL_VERTICES * n, 0,
                                   per * n);
      triangles += per * n;
    });
  }
  D3DInterface::AddPrimitiveStats(triangles);
}

// Sets no vertex format, so the caller has to choose one that fits four floats per point, 16
// bytes.
void c_LEVEL_TERRAIN_NODE_BIG::DrawMarkedPoints() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return;
  for (auto* cell : cells) {
    if (cell->markedPoints.empty()) continue;
    const UINT count = static_cast<UINT>(cell->markedPoints.size());
    device->DrawPrimitiveUP(D3DPT_POINTLIST, count, cell->markedPoints.data(), 16);
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(count));
  }
}

c_AABB c_LEVEL_TERRAIN_NODE_BIG::GetWaterBounds() const {
  c_AABB out = box;
  for (auto* cell : cells) {
    if (!cell->water) continue;
    // Widens a copy, so the ground box that picking and culling use stays free of water.
    c_AABB b = cell->box;
    const float h = cell->water->Height();
    if (h < b.min.z) b.min.z = h;
    if (h > b.max.z) b.max.z = h;
    TerrainWidenBox(out, b);
  }
  return out;
}

// ---- large nodes ----

c_LEVEL_TERRAIN_NODE_LARGE::c_LEVEL_TERRAIN_NODE_LARGE(int32_t lx, int32_t ly, c_TERRAIN* t)
    : terrain(t), box(TerrainEmptyBox()), x(lx), y(ly) {
  bigNodes.reserve(16);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t bx = 4 * x + i, by = 4 * y + j;
      // A big node is created as soon as its first cell lies inside the map, so one at the rim may
      // be partial.
      if (4 * bx < terrain->Width() && 4 * by < terrain->Height())
        bigNodes.push_back(new c_LEVEL_TERRAIN_NODE_BIG(bx, by, terrain, this));
    }
}

c_LEVEL_TERRAIN_NODE_LARGE::~c_LEVEL_TERRAIN_NODE_LARGE() {
  for (auto* node : bigNodes) delete node;
  if (vertexBuffer) vertexBuffer->Release();
}

void c_LEVEL_TERRAIN_NODE_LARGE::CreateBuffer() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // After a failure nothing is tried until OnResetDevice clears the flag; otherwise each draw
  // would fail and report again.
  if (!device || bufferFailed) return;
  HRESULT hr = device->CreateVertexBuffer(TERRAIN_LARGE_BYTES, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, TERRAIN_FVF,
                                          D3DPOOL_DEFAULT, &vertexBuffer, nullptr);
  if (FAILED(hr)) {
    vertexBuffer = nullptr;
    bufferFailed = 1;  // reported once, tried again after a device reset
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) ReportError("Cannot create vertex buffer (out of memory) !");
    ReportError("Cannot create vertex buffer with specified size (%i) !", TERRAIN_LARGE_BYTES);
  }
}

void c_LEVEL_TERRAIN_NODE_LARGE::Build(uint8_t* destination) {
  box = TerrainEmptyBox();
  // Places of big nodes that lie outside the map stay zero instead of holding leftovers from the
  // discarded buffer.
  std::memset(destination, 0, TERRAIN_LARGE_BYTES);
  auto* vertices = reinterpret_cast<TerrainVertex*>(destination);
  for (size_t k = 0; k < bigNodes.size(); ++k) {
    bigNodes[k]->Fill(vertices + TERRAIN_BIG_VERTICES * k, static_cast<int32_t>(TERRAIN_BIG_VERTICES * k));
    TerrainWidenBox(box, bigNodes[k]->box);
  }
}

void c_LEVEL_TERRAIN_NODE_LARGE::BuildBounds() {
  box = TerrainEmptyBox();
  for (size_t k = 0; k < bigNodes.size(); ++k) {
    // Passes the same first vertex as Build, so a node's place does not depend on which of the two
    // ran.
    bigNodes[k]->FillBounds(static_cast<int32_t>(TERRAIN_BIG_VERTICES * k));
    TerrainWidenBox(box, bigNodes[k]->box);
  }
}

// Counts a refill. Upload goes through Build instead, as it only writes out heights that Fill has
// already counted.
void c_LEVEL_TERRAIN_NODE_LARGE::FillInto(uint8_t* destination) {
  Build(destination);
  ++fillCount;
}

bool c_LEVEL_TERRAIN_NODE_LARGE::WriteBuffer(bool count) {
  void* data = nullptr;
  // Discarding gives up the old contents, so the whole buffer has to be written again. The caller
  // must have made sure that the buffer exists.
  if (FAILED(vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) {
    ReportError("Cannot lock vertex buffer !");
    return false;
  }
  if (count)
    FillInto(static_cast<uint8_t*>(data));
  else
    Build(static_cast<uint8_t*>(data));
  vertexBuffer->Unlock();
  uploaded = 1;
  return true;
}

void c_LEVEL_TERRAIN_NODE_LARGE::Fill() {
  if (filled) return;
  if (!vertexBuffer) {
    // The boxes (picking, culling) and the cells' marked points only: the
    // vertices are made when the node is first drawn (most nodes of a map
    // never are).
    BuildBounds();
    ++fillCount;
    filled = 1;
    uploaded = 0;
    return;
  }
  // If the lock fails, the flag stays clear and the next Fill tries again.
  if (WriteBuffer(true)) filled = 1;
}

// Returns false when no buffer could be made or locked. It leaves the filled flag alone, which
// belongs to Fill.
bool c_LEVEL_TERRAIN_NODE_LARGE::Upload() {
  if (vertexBuffer && uploaded) return true;
  if (!vertexBuffer) CreateBuffer();
  return vertexBuffer && WriteBuffer(false);
}

void c_LEVEL_TERRAIN_NODE_LARGE::OnLostDevice() {
  // Buffers in the default pool must be released before Direct3D can reset the device.
  if (vertexBuffer) vertexBuffer->Release();
  vertexBuffer = nullptr;
  uploaded = 0;
}

void c_LEVEL_TERRAIN_NODE_LARGE::OnResetDevice() {
  // The next Fill finds no buffer and refreshes only the boxes; the vertices return with the
  // node's next draw.
  filled = 0;
  bufferFailed = 0;
}

c_AABB c_LEVEL_TERRAIN_NODE_LARGE::GetWaterBounds() const {
  c_AABB out = box;
  for (auto* node : bigNodes) TerrainWidenBox(out, node->GetWaterBounds());
  return out;
}
