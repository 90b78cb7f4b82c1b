/*
 * Turns a grid of 16-bit heights into a renderable patch, either as an indexed mesh with shared
 * smooth normals or, for grids too big for 16-bit indices, as a plain triangle list with flat
 * normals. Construction checks the size, builds the position, normal and index arrays, and fills a
 * mesh from them. The arrays outlive the mesh, so a device reset rebuilds it without the heights,
 * which are not kept. Update must place an instance before its box and matrices are read for
 * drawing.
 */
#include "engine/3dCore/Model/groundstamp_object.h"

#include <cmath>
#include <cstdio>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/Model/rawmesh.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9.h"

namespace groundstamp_object {

// Every vertex buffer of the triangle-list form stays below 2 GiB even at 64
// bytes a vertex.
constexpr int64_t kMaxStampVertices = 0x7FFFFFFF / 64;

c_VECTOR4 Cross(const c_VECTOR4& a, const c_VECTOR4& b) {
  return Vec4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

c_VECTOR4 Sub(const c_VECTOR4& a, const c_VECTOR4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z); }

// Normalised, zero staying zero; w = 0.
c_VECTOR4 Unit(c_VECTOR4 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (l > 0.0f) v.x /= l, v.y /= l, v.z /= l;
  v.w = 0.0f;
  return v;
}

// The order of the points decides the side: (0,0,0), (6,0,0), (0,6,0) gives edges (6,0,0) and
// (-6,6,0), whose cross product is (0,0,36), so the normal is (0,0,1). A triangle without area
// gets a zero normal, because Unit leaves zero alone.
c_VECTOR4 TriangleNormal(const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2) {
  return Unit(Cross(Sub(p1, p0), Sub(p2, p1)));
}

// Samples lie 6 units apart, and height 4096 is the zero level: sample (2, 1) with height 4106
// becomes (12, 6, 0.9375). Lower values go below zero.
c_VECTOR4 GridPoint(int32_t i, int32_t j, uint16_t h) {
  c_VECTOR4 p = Vec4(6.0f * static_cast<float>(i), 6.0f * static_cast<float>(j),
                     (static_cast<float>(h) - 4096.0f) * 0.09375f);
  p.w = 0.0f;
  return p;
}

// Indices are 16-bit, so the grid must stay under 65536 points: 255 x 257 has 65535 and passes
// this test, 256 x 256 has 65536 and falls back to the triangle list. The index count must fit
// MESH_MAX_INDICES as well.
bool UsesIndices(int32_t columns, int32_t rows) {
  const int64_t vertices = static_cast<int64_t>(columns) * rows;
  const int64_t indices = 6 * static_cast<int64_t>(columns - 1) * (rows - 1);
  return vertices < 65536 && indices <= MESH_MAX_INDICES;
}

// The material of the water flag, one reference for the caller.
c_MODEL_MATERIAL* StampMaterial(int32_t onWater) {
  const char* name = onWater ? "watermark.material" : "terramark.material";
  char path[512] = {};
  if (EngineSettings::Exists())
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_MATERIAL, path);
  else
    std::snprintf(path, sizeof(path), "%s", name);
  if (g_ModelMaterialHooks.getMaterial)
    if (c_MODEL_MATERIAL* m = g_ModelMaterialHooks.getMaterial(path)) return m;
  // Reached when there is no material hook or the hook returns null, so the caller gets a material
  // to release either way. The vertex format matches what a stamp supplies: positions and normals.
  return new c_STANDIN_MATERIAL(D3DFVF_XYZ | D3DFVF_NORMAL);
}

// Both sizes checked, one report each, before anything is stored.
bool CheckSize(int32_t columns, int32_t rows) {
  bool ok = true;
  if (columns < 2) {
    ReportError(nullptr);
    ok = false;
  }
  if (rows < 2) {
    ReportError(nullptr);
    ok = false;
  }
  // The upper limit is tested only once both minimums hold, so a grid that is too small is not
  // reported as too large too.
  if (ok && !GroundStampSizeValid(columns, rows)) {
    ReportError("Ground stamp too large [%i x %i] !", columns, rows);
    ok = false;
  }
  return ok;
}

}  // namespace groundstamp_object

using namespace groundstamp_object;

// The limit is applied to the triangle list, which needs six vertices a quad, whichever form is
// built later. With a limit of 33554431 vertices, a 2365 x 2365 grid needs 33530976 and passes,
// while 2366 x 2366 needs 33559350 and is refused.
bool GroundStampSizeValid(int32_t columns, int32_t rows) {
  if (columns < 2 || rows < 2) return false;
  const int64_t quads = static_cast<int64_t>(columns - 1) * (rows - 1);
  return quads * 6 <= kMaxStampVertices && static_cast<int64_t>(columns) * rows <= kMaxStampVertices;
}

c_GROUNDSTAMP_OBJECT::c_GROUNDSTAMP_OBJECT(int32_t columns, int32_t rows, const uint16_t* heights,
                                           int32_t onWater)
    : c_GEOM_OBJECT(nullptr) {
  m_modelType = MODEL_TYPE_GROUND_STAMP;
  m_unique = 1;
  m_onWater = onWater;
  // Either early return leaves m_mesh null and m_loaded false, which CreateGroundStampInstance
  // checks before it makes an instance.
  if (!CheckSize(columns, rows)) return;
  if (!heights) {
    ReportError("Ground stamp without heights !");
    return;
  }
  m_columns = columns;
  m_rows = rows;
  BuildArrays(heights);
  CreateMesh();
  m_loaded = m_mesh != nullptr;
}

c_GROUNDSTAMP_OBJECT::~c_GROUNDSTAMP_OBJECT() { delete m_mesh; }

// Expects a size that passed CheckSize and columns * rows heights. Since the grid then has at
// least one quad, the indexed form has at least six indices, and an empty m_indices reliably marks
// the triangle list for CreateMesh and RefillMesh.
void c_GROUNDSTAMP_OBJECT::BuildArrays(const uint16_t* heights) {
  const int32_t c = m_columns, r = m_rows;
  m_positions.clear();
  m_normals.clear();
  m_indices.clear();
  if (UsesIndices(c, r)) {
    m_positions.resize(static_cast<size_t>(c) * r);
    m_normals.assign(static_cast<size_t>(c) * r, Vec4(0, 0, 0, 0));
    for (int32_t j = 0; j < r; ++j)
      for (int32_t i = 0; i < c; ++i) m_positions[static_cast<size_t>(i + j * c)] = GridPoint(i, j, heights[i + j * c]);
    m_indices.reserve(6 * static_cast<size_t>(c - 1) * (r - 1));
    // Adds the triangle's unit normal to each of its three corners, so every adjoining triangle
    // weighs the same whatever its area. The positions must be complete before this runs, and the
    // sums become unit vectors only after the last triangle.
    auto addTriangle = [this](uint16_t i0, uint16_t i1, uint16_t i2) {
      const c_VECTOR4 n = TriangleNormal(m_positions[i0], m_positions[i1], m_positions[i2]);
      for (uint16_t k : {i0, i1, i2}) {
        m_indices.push_back(k);
        c_VECTOR4& v = m_normals[k];
        v.x += n.x, v.y += n.y, v.z += n.z;
      }
    };
    for (int32_t j = 0; j + 1 < r; ++j)
      for (int32_t i = 0; i + 1 < c; ++i) {
        const auto a = static_cast<uint16_t>(i + j * c), b = static_cast<uint16_t>(a + 1);
        const auto cc = static_cast<uint16_t>(a + c), d = static_cast<uint16_t>(cc + 1);
        // Both triangles of a quad share the edge b-cc and wind the same way, so their normals
        // point to the same side. In a grid of 3 columns the first quad has corners 0, 1, 3, 4 and
        // gives 0, 1, 3 and 1, 4, 3.
        addTriangle(a, b, cc);
        addTriangle(b, d, cc);
      }
    for (c_VECTOR4& n : m_normals) n = Unit(n);
    m_elementCount = static_cast<int32_t>(m_indices.size());
    return;
  }
  const size_t count = 6 * static_cast<size_t>(c - 1) * (r - 1);
  m_positions.reserve(count);
  m_normals.reserve(count);
  // Corners are not shared here: each triangle stores its own three points with one normal, which
  // gives the flat look.
  auto addTriangle = [this](const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2) {
    const c_VECTOR4 n = TriangleNormal(p0, p1, p2);
    for (const c_VECTOR4* p : {&p0, &p1, &p2}) {
      m_positions.push_back(*p);
      m_normals.push_back(n);
    }
  };
  for (int32_t j = 0; j + 1 < r; ++j)
    for (int32_t i = 0; i + 1 < c; ++i) {
      const int32_t a = i + j * c;
      const c_VECTOR4 pa = GridPoint(i, j, heights[a]), pb = GridPoint(i + 1, j, heights[a + 1]);
      const c_VECTOR4 pc = GridPoint(i, j + 1, heights[a + c]), pd = GridPoint(i + 1, j + 1, heights[a + c + 1]);
      addTriangle(pa, pb, pc);
      addTriangle(pb, pd, pc);
    }
  m_elementCount = static_cast<int32_t>(m_positions.size());
}

void c_GROUNDSTAMP_OBJECT::CreateMesh() {
  c_MODEL_MATERIAL* material = StampMaterial(m_onWater);
  const bool indexed = !m_indices.empty();
  // m_elementCount counts indices in the indexed form but vertices in the list form. A 3 x 3 grid
  // drawn indexed has 9 vertices and 24 indices; as a list it would have 24 vertices and no
  // indices.
  const int32_t vertices = indexed ? m_columns * m_rows : m_elementCount;
  m_mesh = c_RAWMESH::CreateEmpty(material, vertices, indexed ? m_elementCount : 0, 0, 1, 1);
  material->Release();  // the mesh holds its own reference
  RefillMesh();
}

void c_GROUNDSTAMP_OBJECT::RefillMesh() {
  if (!m_mesh) return;
  MeshArrays arrays;
  arrays.positions = m_positions.data();
  arrays.normals = m_normals.data();
  arrays.indices = m_indices.empty() ? nullptr : m_indices.data();
  m_mesh->Refill(arrays, nullptr);
  // The box is taken from the mesh after the refill, so new heights also change what Update places
  // in the world.
  m_box = m_mesh->m_box;
}

void c_GROUNDSTAMP_OBJECT::OnLostDevice() {
  delete m_mesh;
  m_mesh = nullptr;
}

void c_GROUNDSTAMP_OBJECT::OnResetDevice() {
  // The arrays are empty when the grid was refused, so such a stamp stays without a mesh after a
  // reset.
  if (m_mesh || m_positions.empty()) return;
  CreateMesh();
}

// A refused size or missing heights leave the current patch untouched, since everything is checked
// before a member changes. Only the pair -1, -1 means the current size; a single -1 fails the size
// check.
void c_GROUNDSTAMP_OBJECT::SetHeights(int32_t columns, int32_t rows, const uint16_t* heights) {
  if (!m_mesh) return;
  if (columns == -1 && rows == -1) columns = m_columns, rows = m_rows;
  if (!CheckSize(columns, rows)) return;
  if (!heights) {
    ReportError("Ground stamp without heights !");
    return;
  }
  // The same size gives the same form and the same counts, so the existing mesh can be refilled.
  // Any other size needs a new mesh, because the counts are fixed when it is created.
  if (columns == m_columns && rows == m_rows) {
    BuildArrays(heights);
    RefillMesh();
    return;
  }
  m_columns = columns;
  m_rows = rows;
  BuildArrays(heights);
  delete m_mesh;
  m_mesh = nullptr;
  CreateMesh();
}

void c_GROUNDSTAMP_OBJECT::Update(c_GEOM_INSTANCE* instance) {
  const c_MATRIX world = ModelEntityWorld(instance->m_entity);
  instance->m_frameState->SetWorldMatrix(world);
  // A copy is transformed, as m_box has to stay in model space for the next update and for other
  // transforms.
  c_AABB box = m_box;
  box.Transform(world);
  instance->m_frameState->Box = box;
}

c_AABB& c_GROUNDSTAMP_OBJECT::GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) {
  ReportError("!::TODO::!");
  return out = c_AABB{{0, 0, 0, 0}, {0, 0, 0, 0}};
}

int32_t c_GROUNDSTAMP_OBJECT::IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) {
  return m_mesh ? c_GEOM_OBJECT::IsVisible(instance, viewProjection) : 0;
}

// The index is ignored because there is at most one mesh. The outputs come from the last Update,
// each pointer may be null, and the result is null while the mesh is gone.
c_MESH* c_GROUNDSTAMP_OBJECT::GetMesh(c_GEOM_INSTANCE* instance, int32_t, c_AABB* box, c_MATRIX* world,
                                      c_MATRIX* normal, float* alpha) {
  if (box) *box = instance->m_frameState->Box;
  if (world) *world = instance->m_frameState->World;
  if (normal) *normal = instance->m_frameState->Normal;
  if (alpha) *alpha = ModelInstanceAlpha(instance);
  return m_mesh;
}

c_GEOM_INSTANCE* c_OBJECT_MANAGER::CreateGroundStampInstance(c_ENTITY* entity, int32_t columns, int32_t rows,
                                                             const uint16_t* heights, int32_t onWater) {
  if (!c_OBJECT_MANAGER::Exists()) {
    ReportError(nullptr);
    return nullptr;
  }
  auto* stamp = new c_GROUNDSTAMP_OBJECT(columns, rows, heights, onWater);
  // A refused stamp is still owned here and must be deleted; a loaded one is handed on to
  // CreateInstanceOf.
  if (!stamp->IsLoaded()) {
    delete stamp;
    return nullptr;
  }
  return c_OBJECT_MANAGER::CreateInstanceOf(entity, stamp);
}
