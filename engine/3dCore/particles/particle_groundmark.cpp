// Ground marks: terrain-conforming grids of vertices under particles of the
// ground-mark kind, one mesh per texture, blend and layer, handed to the
// level's ground-mark list once per scene pass. Also the terrain values the
// particle drawing reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/particles/particle_draw.h"

namespace particle_groundmark {

// Identity of a batch: marks share a mesh only when both texture pointers, the blend and the layer
// are equal. Blend is compared in full, so blends 1 and 2 get separate batches although both pick
// the same material.
struct MarkKey {
  D3DTexture* texture;
  D3DTexture* second;
  int32_t blend, layer;
  bool operator==(const MarkKey& o) const {
    return texture == o.texture && second == o.second && blend == o.blend && layer == o.layer;
  }
};
// Folds blend to zero or non-zero, so keys that differ only in blend 1 against 2 collide and the
// equality test tells them apart. Equal keys still hash equally, which is all the map needs.
struct MarkKeyHash {
  size_t operator()(const MarkKey& k) const {
    return (reinterpret_cast<uintptr_t>(k.texture) * 31 + reinterpret_cast<uintptr_t>(k.second)) * 31 +
           static_cast<size_t>(k.blend != 0) * 17 + static_cast<size_t>(k.layer);
  }
};

// Owns the batches. g_MarkMap holds indices into this array, so removing an element makes the map
// stale until it is rebuilt.
std::vector<ParticleGroundMarkBatch*> g_MarkBatches;
std::unordered_map<MarkKey, int32_t, MarkKeyHash> g_MarkMap;
// Scratch sums for ParticleGroundMarkAdd, one entry per vertex of the current grid. They are
// global so that their capacity is reused from mark to mark.
std::vector<c_VECTOR4> g_Normals, g_Tangents;
// List set from outside; while null, the current level's own list is used.
std::vector<c_TERRAIN_MARK_MESH*>* g_List = nullptr;

std::vector<c_TERRAIN_MARK_MESH*>* MarkList() {
  if (g_List) return g_List;
  c_LEVEL* level = LevelManagerGet() ? LevelGetCurrent() : nullptr;
  return level ? &level->GetMarks() : nullptr;
}

c_TERRAIN* CurrentTerrain() {
  c_LEVEL* level = LevelManagerGet() ? LevelGetCurrent() : nullptr;
  return level ? dynamic_cast<c_TERRAIN*>(level->GetTerrain()) : nullptr;
}

int32_t TerrainSize(int32_t* w, int32_t* h) {
  c_TERRAIN* t = CurrentTerrain();
  if (!t) return 0;
  *w = t->Width(), *h = t->Height();
  return 1;
}

// The block is the terrain's cell with its local-fog height range.
int32_t TerrainBlock(int32_t x, int32_t y, float* out) {
  c_TERRAIN* t = CurrentTerrain();
  if (!t || t->Width() <= 0 || t->Height() <= 0) return 0;
  // Coordinates outside the terrain read the nearest edge cell: with a width of 64, x = 70 becomes
  // 63. The size test above keeps the upper limit from going below zero.
  x = x < 0 ? 0 : (x >= t->Width() ? t->Width() - 1 : x);
  y = y < 0 ? 0 : (y >= t->Height() ? t->Height() - 1 : y);
  // A cell is 24 units wide, four grid steps of 6 units, so these are the reciprocals of the
  // terrain's full extent: 64 cells give 1 / 1536.
  out[0] = 1.0f / (t->Width() * 24.0f);
  out[1] = 1.0f / (t->Height() * 24.0f);
  const c_LEVEL_TERRAIN_CELL* cell = t->GetCell(x, y);
  // Only a positive range is inverted, which rules out a division by zero. A range from 100 to 300
  // gives 0.005 and 100; otherwise the neutral pair 1 and -4096 is used.
  if (cell && cell->fogTop > cell->fogBottom) {
    out[2] = 1.0f / (cell->fogTop - cell->fogBottom);
    out[3] = cell->fogBottom;
  } else {
    out[2] = 1.0f, out[3] = -4096.0f;
  }
  return 1;
}

int32_t TerrainHeight(int32_t column, int32_t row) {
  c_TERRAIN* t = CurrentTerrain();
  return t ? t->GetHeightSample(column, row) : 0;
}

ParticleTerrainHooks g_Terrain{TerrainSize, TerrainBlock, TerrainHeight};

// The mesh goes first, since its material was requested with the frame objects deleted after it.
void DestroyBatch(ParticleGroundMarkBatch* b) {
  delete b->Mesh;
  delete b->TextureFrames;
  delete b->Texture2Frames;
  delete b;
}

// Decides by the format alone, not by the pixels: an A8R8G8B8 texture that is fully opaque still
// counts as having alpha.
int32_t MarkHasAlpha(const D3DTexture* t) {
  if (!t) return 0;
  return t->format == D3DFMT_A8R8G8B8 || t->format == D3DFMT_DXT3 || t->format == D3DFMT_DXT5;
}

// Leaves a zero vector as it is, so degenerate triangles add nothing instead of NaN. The w
// component is not touched.
void Normalise(c_VECTOR4& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (l > 0.0f) v.x /= l, v.y /= l, v.z /= l;
}

}  // namespace particle_groundmark

using namespace particle_groundmark;

// ---------------------------------------------------------------------------
// The mark mesh as the material queues see it.

class ParticleMarkMaterialMesh : public c_MATERIAL_MESH {
 public:
  // Keeps a borrowed pointer. The owner creates this object in Init and deletes it in its
  // destructor, and each call reads the owner's current counts, bounds and material.
  explicit ParticleMarkMaterialMesh(c_TERRAIN_MARK_MESH* owner) : m_Owner(owner) {}
  int32_t IsCulled() override { return 0; }
  int32_t TakesObjectLights() override { return 1; }
  const c_MATRIX* GetSkinMatrices(int32_t* count) override {
    *count = 0;
    return nullptr;
  }
  const c_AABB& GetBoundingBox() override { return m_Owner->m_Bounds; }
  c_MATERIAL* GetMaterial() override { return m_Owner->m_Material; }
  void Draw(DWORD, int32_t) override {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    const c_TERRAIN_MARK_MESH* m = m_Owner;
    if (!d || m->m_VertexCount <= 0 || m->m_IndexCount < 3) return;
    d->SetFVF(m->m_FVF);
    // Draws straight from the owner's memory, so there are no device buffers to restore. The
    // counts are passed rather than the vector sizes, because the vectors may be larger than the
    // current content. In Direct3D 9 this call leaves stream 0 and the index buffer unset.
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m->m_VertexCount),
                              static_cast<UINT>(m->m_IndexCount / 3), m->m_Indices.data(), D3DFMT_INDEX32,
                              m->m_Vertices.data(), static_cast<UINT>(m->m_VertexSize));
    D3DInterface::AddPrimitiveStats(m->m_IndexCount / 3);
  }

 private:
  c_TERRAIN_MARK_MESH* m_Owner;
};

void c_TERRAIN_MARK_MESH::Init(const char* effect, D3DAnimatedTexture* first, D3DAnimatedTexture* second,
                               uint32_t fvf, int32_t size) {
  m_EffectName = effect;
  m_FVF = fvf;
  m_VertexSize = size;
  if (c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get()) {
    m_Material = mm->GetAnimatedTextureMaterial(effect, first, second);
    // A mismatch is only reported; the mesh still draws with its own FVF. A material that gives 0
    // is not compared.
    if (m_Material && m_Material->GetFVF() != 0 && m_Material->GetFVF() != fvf)
      ReportError("Incompatible material request (FVF) !");
  }
  m_Mesh = new ParticleMarkMaterialMesh(this);
}

// Additive wins over alpha in the choice of effect. The 44 bytes are position 12, normal 12,
// colour 4, texture coordinates 8 and height range 8, as ParticleGroundMarkAdd writes them.
c_TERRAIN_MARK_MESH::c_TERRAIN_MARK_MESH(D3DAnimatedTexture* texture, int32_t hasAlpha, int32_t additive) {
  Init(additive ? "simple_with_light_and_alpha_addittive.efx"
                : (hasAlpha ? "simple_with_light_and_alpha.efx" : "simple_with_light.efx"),
       texture, nullptr, 594, 44);
}

// The 56 bytes are the simple layout with a 12-byte tangent inserted at offset 36, which moves the
// height range to 48.
c_TERRAIN_MARK_MESH::c_TERRAIN_MARK_MESH(D3DAnimatedTexture* texture, D3DAnimatedTexture* second) {
  Init("terrain_mapped_bump.efx", texture, second, 262994, 56);
}

c_TERRAIN_MARK_MESH::~c_TERRAIN_MARK_MESH() {
  delete m_Mesh;
  if (m_Material) m_Material->Release();
}

// Resets the counts but keeps the storage, so refilling a mesh each pass need not allocate again.
void c_TERRAIN_MARK_MESH::Clear() { m_VertexCount = m_IndexCount = 0; }

// Takes totals, not increments. Storage only grows and a resize keeps the old contents, which lets
// a caller append by asking for old count plus new. Pointers from an earlier call may dangle
// afterwards.
void c_TERRAIN_MARK_MESH::Reserve(int32_t vertexCount, int32_t indexCount, uint8_t** vertices, uint32_t** indices) {
  const size_t bytes = static_cast<size_t>(vertexCount) * static_cast<size_t>(m_VertexSize);
  if (m_Vertices.size() < bytes) m_Vertices.resize(bytes);
  if (m_Indices.size() < static_cast<size_t>(indexCount)) m_Indices.resize(static_cast<size_t>(indexCount));
  m_VertexCount = vertexCount;
  m_IndexCount = indexCount;
  *vertices = m_Vertices.data();
  *indices = m_Indices.data();
}

void c_TERRAIN_MARK_MESH::ReserveSimple(uint8_t** vertices, int32_t vertexCount, uint32_t** indices,
                                        int32_t indexCount) {
  *vertices = nullptr;
  *indices = nullptr;
  // On the wrong mesh kind or a negative count both pointers stay null and the mesh is unchanged,
  // so callers test the pointer.
  if (!IsBump() && vertexCount >= 0 && indexCount >= 0) Reserve(vertexCount, indexCount, vertices, indices);
}

void c_TERRAIN_MARK_MESH::ReserveBump(uint8_t** vertices, int32_t vertexCount, uint32_t** indices,
                                      int32_t indexCount) {
  *vertices = nullptr;
  *indices = nullptr;
  if (IsBump() && vertexCount >= 0 && indexCount >= 0) Reserve(vertexCount, indexCount, vertices, indices);
}

// Replaces the whole content. Arguments are checked before anything is written, so a false result
// leaves the old mesh intact. Index values are not compared with the vertex count.
bool c_TERRAIN_MARK_MESH::Set(const void* vertices, int32_t vertexCount, const uint32_t* indices, int32_t indexCount,
                              const c_AABB* box) {
  if (vertexCount < 0 || indexCount < 0 || (vertexCount && !vertices) || (indexCount && !indices)) return false;
  uint8_t* v = nullptr;
  uint32_t* i = nullptr;
  Reserve(vertexCount, indexCount, &v, &i);
  if (vertexCount) std::memcpy(v, vertices, static_cast<size_t>(vertexCount) * static_cast<size_t>(m_VertexSize));
  if (indexCount) std::memcpy(i, indices, static_cast<size_t>(indexCount) * sizeof(uint32_t));
  SetBox(box);
  return true;
}

bool c_TERRAIN_MARK_MESH::SetSimple(const void* vertices, int32_t vertexCount, const uint32_t* indices,
                                    int32_t indexCount, const c_AABB* box) {
  return !IsBump() && Set(vertices, vertexCount, indices, indexCount, box);
}

bool c_TERRAIN_MARK_MESH::SetBump(const void* vertices, int32_t vertexCount, const uint32_t* indices,
                                  int32_t indexCount, const c_AABB* box) {
  return IsBump() && Set(vertices, vertexCount, indices, indexCount, box);
}

void c_TERRAIN_MARK_MESH::SetBox(const c_AABB* box) {
  if (box) {
    m_Bounds = *box;
    return;
  }
  // Every vertex starts with its position (three floats).
  m_Bounds.min = Vec4(1e8f, 1e8f, 1e8f, 1e8f);
  // The box starts inside out so that the first vertex sets both corners. With no vertices it
  // stays that way.
  m_Bounds.max = Vec4(-1e8f, -1e8f, -1e8f, -1e8f);
  for (int32_t k = 0; k < m_VertexCount; ++k) {
    float p[3];
    // Copied out because the vertices are stored as plain bytes.
    std::memcpy(p, m_Vertices.data() + static_cast<size_t>(k) * static_cast<size_t>(m_VertexSize), sizeof(p));
    m_Bounds.min = Vec4(std::min(m_Bounds.min.x, p[0]), std::min(m_Bounds.min.y, p[1]), std::min(m_Bounds.min.z, p[2]),
                        m_Bounds.min.w);
    m_Bounds.max = Vec4(std::max(m_Bounds.max.x, p[0]), std::max(m_Bounds.max.y, p[1]), std::max(m_Bounds.max.z, p[2]),
                        m_Bounds.max.w);
  }
}
c_MATERIAL_MESH* c_TERRAIN_MARK_MESH::GetMaterialMesh() { return m_Mesh; }

// ---------------------------------------------------------------------------
// Terrain values

void ParticleSetTerrainHooks(const ParticleTerrainHooks* hooks) {
  g_Terrain = hooks ? *hooks : ParticleTerrainHooks{TerrainSize, TerrainBlock, TerrainHeight};
}
const ParticleTerrainHooks& ParticleGetTerrainHooks() { return g_Terrain; }

void ParticlesGetTerrainValues(float x, float y, float* out) {
  out[0] = 0, out[1] = 0, out[2] = 1.0f, out[3] = -4096.0f;
  // Takes cell coordinates, truncated toward zero. The defaults are written again on failure
  // because a hook may have changed part of the output before giving up.
  if (g_Terrain.blockValues && !g_Terrain.blockValues(ParticleTrunc(x), ParticleTrunc(y), out))
    out[0] = 0, out[1] = 0, out[2] = 1.0f, out[3] = -4096.0f;
}

// ---------------------------------------------------------------------------
// Batches

const std::vector<ParticleGroundMarkBatch*>& ParticleGetGroundMarkBatches() { return g_MarkBatches; }
void ParticleSetGroundMarkList(std::vector<c_TERRAIN_MARK_MESH*>* list) { g_List = list; }

// Finds the batch for this key or creates it. The pointer stays owned by g_MarkBatches and
// survives later additions, but not a collection that drops the batch or the shutdown.
ParticleGroundMarkBatch* ParticleGroundMarkGet(D3DTexture* texture, D3DTexture* second, int32_t blend, int32_t layer) {
  const MarkKey key{texture, second, blend, layer};
  auto it = g_MarkMap.find(key);
  if (it != g_MarkMap.end()) return g_MarkBatches[static_cast<size_t>(it->second)];
  auto* b = new ParticleGroundMarkBatch();
  b->Blend = blend;
  b->Layer = layer;
  b->Texture = texture;
  b->TextureFrames = new D3DAnimatedTexture(texture, 1);
  if (second) {
    b->Texture2 = second;
    b->Texture2Frames = new D3DAnimatedTexture(second, 1);
    b->Mesh = new c_TERRAIN_MARK_MESH(b->TextureFrames, b->Texture2Frames);
  } else {
    // Without a second texture the blend picks the material, and zero means additive. In the
    // branch above, blend only separates batches.
    b->Mesh = new c_TERRAIN_MARK_MESH(b->TextureFrames, MarkHasAlpha(texture), blend == 0);
  }
  g_MarkBatches.push_back(b);
  g_MarkMap.emplace(key, static_cast<int32_t>(g_MarkBatches.size()) - 1);
  return b;
}

// Appends one grid to its batch. Corners are inclusive height-sample coordinates, and the centre
// uses the same units. Vertices come first with empty normals, then each triangle adds its normal
// and tangent to its three corners, and a last pass stores the normalised sums.
void ParticleGroundMarkAdd(D3DTexture* texture, D3DTexture* second, int32_t flipV, int32_t flipU, int32_t x0,
                           int32_t y0, int32_t x1, int32_t y1, float cx, float cy, int32_t angle, const float* rect,
                           const c_VECTOR4& colour, int32_t blend, int32_t layer) {
  // Step 1: the vertical range of the centre cell.
  const int32_t xm = x0 + (x1 - x0) / 2, ym = y0 + (y1 - y0) / 2;
  float values[4];
  // Four grid steps make one cell, so sample 10 lies in cell 2. The whole grid uses the range of
  // its centre cell.
  ParticlesGetTerrainValues(static_cast<float>(xm / 4), static_cast<float>(ym / 4), values);
  const float heightScale = values[2], baseHeight = values[3];
  // Packs w, x, y and z from the top byte down: 255, 128, 64, 32 give 0xFF804020. Each channel
  // must lie in 0 to 255, since the parts are added without masking.
  const uint32_t word = (static_cast<uint32_t>(ParticleTrunc(colour.w)) << 24) +
                        (static_cast<uint32_t>(ParticleTrunc(colour.x)) << 16) +
                        (static_cast<uint32_t>(ParticleTrunc(colour.y)) << 8) +
                        static_cast<uint32_t>(ParticleTrunc(colour.z));
  // The mask wraps the angle to the table: 260 reads entry 4 and -1 reads entry 255.
  const float S = static_cast<float>(g_ParticleSin[angle & 255]), C = static_cast<float>(g_ParticleCos[angle & 255]);
  // The rectangle must have a width and a height other than zero. A width of 4 gives ku = -0.25,
  // so the texture repeats every four grid steps.
  const float ku = -1.0f / (rect[2] - rect[0]), kv = -1.0f / (rect[3] - rect[1]);
  // Counts in 64 bits: a grid wider than the int range is refused.
  const int64_t columns = static_cast<int64_t>(x1) - x0 + 1, rows = static_cast<int64_t>(y1) - y0 + 1;
  // A grid of 3 by 2 vertices has 6 vertices and 2 cells, so 12 indices. A single row or column
  // has vertices but no triangles, and reversed corners give none of either.
  int64_t n = (columns > 0 && rows > 0) ? columns * rows : 0;
  int64_t m = (columns > 1 && rows > 1) ? (columns - 1) * (rows - 1) * 6 : 0;
  ParticleGroundMarkBatch* b = ParticleGroundMarkGet(texture, second, blend, layer);
  // The first mark since the last flush starts the batch afresh. Until then the mesh keeps the
  // previous pass's content, which the level's list may still be showing.
  if (!b->Used) {
    b->Mesh->Clear();
    b->Bounds.min = Vec4(1e8f, 1e8f, 1e8f, 1e8f);
    b->Bounds.max = Vec4(-1e8f, -1e8f, -1e8f, -1e8f);
    b->Used = 1;
    b->VertexCount = b->IndexCount = 0;
  }
  // These limits also keep the totals below within 32 bits, as a grid has fewer than six indices
  // per vertex.
  if (n > (1 << 24) || b->VertexCount + n > (1 << 26)) return;  // far beyond any map
  const bool bump = b->Texture2 != nullptr;
  uint8_t* vertices = nullptr;
  uint32_t* indices = nullptr;
  const int32_t vertexTotal = b->VertexCount + static_cast<int32_t>(n), indexTotal = b->IndexCount + static_cast<int32_t>(m);
  if (bump)
    b->Mesh->ReserveBump(&vertices, vertexTotal, &indices, indexTotal);
  else
    b->Mesh->ReserveSimple(&vertices, vertexTotal, &indices, indexTotal);
  if (!vertices) return;
  const int32_t size = bump ? 56 : 44;
  // Taken only after the reservation, which may have moved the storage.
  uint8_t* first = vertices + static_cast<size_t>(b->VertexCount) * size;
  uint32_t* index = indices + b->IndexCount;
  g_Normals.assign(static_cast<size_t>(n), c_VECTOR4{0, 0, 0, 0});
  if (bump) g_Tangents.assign(static_cast<size_t>(n), c_VECTOR4{0, 0, 0, 0});
  float low = 1e30f, high = -1e30f;
  const int32_t W = static_cast<int32_t>(columns);
  auto position = [&](uint32_t i) {
    const float* p = reinterpret_cast<const float*>(first + static_cast<size_t>(i) * size);
    return c_VECTOR4{p[0], p[1], p[2], 0};
  };
  // Step 7: vertices and the cells' indices.
  size_t k = 0;
  for (int32_t y = y0; n > 0 && y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x, ++k) {
      const int32_t h = g_Terrain.heightSample ? g_Terrain.heightSample(x, y) : 0;
      float v[14] = {};
      // The added 3 lifts the mark 0.28125 units above the sampled height: a sample of 4096 gives
      // z = 0.28125.
      v[0] = 6.0f * x, v[1] = 6.0f * y, v[2] = (static_cast<float>(h) + 3.0f - 4096.0f) * 0.09375f;
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      float u = 1.0f - (dx * C * ku - dy * S * ku);
      if (flipU) u = 1.0f - u;
      float tv = dx * S * kv + dy * C * kv;
      if (flipV) tv = 1.0f - tv;
      uint8_t* out = first + k * size;
      // Position plus a zero normal. The real normal overwrites bytes 12 to 23 in the last pass.
      memcpy(out, v, 24);
      memcpy(out + 24, &word, 4);
      const float uv[2] = {u, tv};
      memcpy(out + 28, uv, 8);
      const float range[2] = {heightScale, baseHeight};
      memcpy(out + (bump ? 48 : 36), range, 8);
      if (bump) memset(out + 36, 0, 12);
      low = v[2] < low ? v[2] : low;
      high = v[2] > high ? v[2] : high;
      // The last column and row only close the cells before them and start none.
      if (x < x1 && y < y1) {
        // Local indices; the batch's base is added as 32-bit values below.
        const uint32_t i = static_cast<uint32_t>(k);
        const uint32_t w = static_cast<uint32_t>(W);
        // Two triangles sharing the diagonal. In a grid 3 wide, cell 0 gives 0, 1, 3 and 1, 4, 3.
        const uint32_t six[6] = {i, i + 1, i + w, i + 1, i + w + 1, i + w};
        memcpy(index, six, sizeof six);
        index += 6;
      }
    }
  // Steps 8 and 9: face normals and tangents, accumulated per vertex.
  uint32_t* tri = indices + b->IndexCount;
  // Must run while the indices are still local, because they address the scratch arrays, which
  // hold this grid only.
  for (int64_t t = 0; t < m; t += 3) {
    const uint32_t i0 = tri[t], i1 = tri[t + 1], i2 = tri[t + 2];
    const c_VECTOR4 p0 = position(i0), p1 = position(i1), p2 = position(i2);
    // Normalised before it is summed, so each triangle counts equally whatever its area.
    c_VECTOR4 nrm = Cross3(Sub3(p1, p0), Sub3(p2, p1));
    Normalise(nrm);
    for (uint32_t i : {i0, i1, i2}) g_Normals[i].x += nrm.x, g_Normals[i].y += nrm.y, g_Normals[i].z += nrm.z;
    if (!bump) continue;
    c_VECTOR4 s[3] = {p0, p1, p2};
    // top (largest y), middle, bottom
    for (int a = 0; a < 2; ++a)
      for (int c = 0; c < 2 - a; ++c)
        if (s[c].y < s[c + 1].y) std::swap(s[c], s[c + 1]);
    const c_VECTOR4 &top = s[0], &mid = s[1], &bot = s[2];
    const float span = bot.y - top.y;
    // Finds the point on the top-bottom edge at the middle corner's height in y; for y of 12, 6
    // and 0 that is f = 0.5. A span near zero would blow up the division, so the bottom corner is
    // used instead.
    const float f = std::fabs(span) < 0.005f ? 1.0f : (mid.y - top.y) / span;
    const c_VECTOR4 q{top.x + (bot.x - top.x) * f, top.y + (bot.y - top.y) * f, top.z + (bot.z - top.z) * f, 0};
    c_VECTOR4 tan = Sub3(q, mid);
    // Turned toward positive x, so that neighbouring triangles' tangents do not cancel in the sum.
    if (q.x < mid.x) tan = Vec4(-tan.x, -tan.y, -tan.z);
    // Removes the part along the normal, which leaves the tangent perpendicular to it. This relies
    // on the normal having unit length.
    const float d = Dot3(tan, nrm);
    tan = Vec4(tan.x - nrm.x * d, tan.y - nrm.y * d, tan.z - nrm.z * d);
    // Compares the squared length, so a tangent shorter than about 0.07 is replaced by the x axis.
    if (Dot3(tan, tan) >= 0.005f)
      Normalise(tan);
    else
      tan = Vec4(1, 0, 0);
    for (uint32_t i : {i0, i1, i2}) g_Tangents[i].x += tan.x, g_Tangents[i].y += tan.y, g_Tangents[i].z += tan.z;
  }
  // Step 10: store the normalised sums.
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    uint8_t* out = first + i * size;
    Normalise(g_Normals[i]);
    memcpy(out + 12, &g_Normals[i], 12);
    if (bump) {
      Normalise(g_Tangents[i]);
      memcpy(out + 36, &g_Tangents[i], 12);
    }
  }
  // The batch's own vertices come before this grid's.
  for (int64_t t = 0; t < m; ++t) tri[t] += static_cast<uint32_t>(b->VertexCount);
  g_Normals.clear();
  g_Tangents.clear();
  // Advanced last, because the grid's start in both buffers and the shift of its indices all use
  // the old counts.
  b->VertexCount += static_cast<int32_t>(n);
  b->IndexCount += static_cast<int32_t>(m);
  if (n > 0) {
    b->Bounds.min.x = std::min(b->Bounds.min.x, 6.0f * x0);
    b->Bounds.max.x = std::max(b->Bounds.max.x, 6.0f * x1);
    b->Bounds.min.y = std::min(b->Bounds.min.y, 6.0f * y0);
    b->Bounds.max.y = std::max(b->Bounds.max.y, 6.0f * y1);
    b->Bounds.min.z = std::min(b->Bounds.min.z, low);
    b->Bounds.max.z = std::max(b->Bounds.max.z, high);
  }
}

// Ends a scene pass: the old list is dropped, then each used batch gets its final box, is listed
// and is marked unused so the next mark restarts it.
void ParticleGroundMarkFlush() {
  std::vector<c_TERRAIN_MARK_MESH*>* list = MarkList();
  // Swapping with an empty vector also frees the list's memory. The meshes stay with their
  // batches.
  if (list) std::vector<c_TERRAIN_MARK_MESH*>().swap(*list);
  int32_t used = 0;
  for (ParticleGroundMarkBatch* b : g_MarkBatches) {
    if (!b->Used)
      ++b->IdlePasses;
    else
      ++used;
  }
  int32_t handed = 0;
  // Lists lower layers first and, within a layer, older batches first. It stops once all used
  // batches are out, and a layer outside 0 to kParticleLayers - 1 is not reached.
  for (int32_t layer = 0; layer < kParticleLayers && handed < used; ++layer)
    for (ParticleGroundMarkBatch* b : g_MarkBatches) {
      if (!b->Used || b->Layer != layer) continue;
      b->Mesh->SetBox(&b->Bounds);
      if (list) list->push_back(b->Mesh);
      b->Used = 0;
      b->IdlePasses = 0;
      ++handed;
    }
}

// Drops batches that have gone more than 100 flushes in a row without a mark. Marks added since
// the last flush are discarded too, as each batch is set unused.
void ParticleGroundMarkCollect() {
  for (size_t i = 0; i < g_MarkBatches.size();) {
    ParticleGroundMarkBatch* b = g_MarkBatches[i];
    b->Used = 0;
    if (b->IdlePasses > 100) {
      DestroyBatch(b);
      // The next batch moves into slot i, so the index is not advanced.
      g_MarkBatches.erase(g_MarkBatches.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  // Indices of the map follow the array.
  g_MarkMap.clear();
  for (size_t i = 0; i < g_MarkBatches.size(); ++i) {
    ParticleGroundMarkBatch* b = g_MarkBatches[i];
    g_MarkMap.emplace(MarkKey{b->Texture, b->Texture2, b->Blend, b->Layer}, static_cast<int32_t>(i));
  }
  // The list may still point at meshes destroyed above, so it is emptied as well.
  if (std::vector<c_TERRAIN_MARK_MESH*>* list = MarkList()) std::vector<c_TERRAIN_MARK_MESH*>().swap(*list);
}

// Destroys the batches whatever their state. Array and map are cleared together, so a later
// request starts from nothing.
void ParticleGroundMarkShutdown() {
  for (ParticleGroundMarkBatch* b : g_MarkBatches) DestroyBatch(b);
  g_MarkBatches.clear();
  g_MarkMap.clear();
}
