/*
 * Packs per-vertex tables into the byte layout of a material's vertex format, uploads them to
 * Direct3D 9 buffers, and draws and ray-tests the result. The factories call Init, which checks
 * the counts, decodes the format and creates the buffers; those given data then call Build, which
 * stages every vertex in m_vertexBytes and uploads it. The staged bytes stay in memory, so a later
 * refill can patch only the moving parts, but one full build has to come first. Meshes built with
 * data in a shared pool also keep positions and indices for ray tests. The mesh owns one material
 * reference from Init until its destruction.
 */
#include "engine/3dCore/Model/rawmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/Noise.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_file.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Math/triangle.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"
#include "platform/d3d9/d3d9.h"

c_MESH::c_MESH() { m_pivot.SetIdentity(); }

// Claims the bits of fvf part by part and adds up the stride; whatever is left in rest at the end
// is unknown. For 0x10142 the position gives 12 bytes, the diffuse word 4 and one texture set of
// three floats 12, so the stride is 28 and rest ends at 0. Unknown bits are only reported, while a
// missing position form leaves valid at 0, which makes Init refuse the mesh.
FvfLayout DecodeFvf(uint32_t fvf) {
  FvfLayout l;
  uint32_t rest = fvf;
  const uint32_t position = fvf & 0x00Eu;
  if (position == 0x002u) {
    l.stride = 12;
    l.valid = 1;
  } else if (position == 0x00Cu) {
    // Three coordinates, four blend floats and the bone-index word, which
    // sits where the diffuse word would.
    l.stride = 32;
    l.blended = 1;
    l.valid = 1;
    // The diffuse bit is claimed here because the 32 bytes already include that word; the test for
    // blended further down keeps it from being counted twice.
    rest &= ~0x040u;
  } else {
    ReportError(nullptr);
  }
  rest &= ~0x00Eu;
  if (fvf & 0x010u) {
    l.normal = 1;
    l.stride += 12;
    rest &= ~0x010u;
  }
  if ((fvf & 0x040u) && !l.blended) {
    l.diffuse = 1;
    l.stride += 4;
    rest &= ~0x040u;
  }
  if (fvf & 0x080u) {
    l.specular = 1;
    l.stride += 4;
    rest &= ~0x080u;
  }
  uint32_t count = (fvf >> 8) & 0xFu;
  if (count > 4) {
    // Only four texture sets are handled. A count of 5 loses its 0x400 bit here and leaves 0x100
    // in rest, so the excess shows up in the report.
    rest &= ~0x400u;
    count = 4;
  } else {
    rest &= ~(count << 8);
  }
  // Indexed by the two-bit size code of each set: code 0 means two floats, 1 three, 2 four and 3 a
  // single one.
  static const int32_t kSizes[4] = {2, 3, 4, 1};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bits = (fvf >> (16 + 2 * i)) & 3u;
    l.texSizes[i] = kSizes[bits];
    l.stride += 4 * l.texSizes[i];
    rest &= ~(3u << (16 + 2 * i));
  }
  if (rest) {
    l.unknown = rest;
    ReportError("Unknown FVF flags ! [%X]", rest);
  }
  return l;
}

namespace rawmesh {

// Packed colour; a channel whose byte value cannot be formed (not finite, or
// beyond the 32-bit range) counts as 0.
uint32_t ColourWord(const c_VECTOR4& c) {
  // Times 255, a value just under 8.0e6 gives about 2.04e9, which still fits a signed 32-bit
  // integer.
  auto safe = [](float f) { return std::isfinite(f) && std::fabs(f) < 8.0e6f ? f : 0.0f; };
  return c_VECTOR4{safe(c.x), safe(c.y), safe(c.z), safe(c.w)}.GetARGB();
}

}  // namespace rawmesh

// Walks the vertex in the order position, blend floats, normal, bone-index or diffuse word,
// specular, texture sets. The pointer advances over a part that the layout has but `which` leaves
// out, so later parts land at the same offsets in a partial write as in a full one.
// FillPositionsAndNormals and BeginMovingWrite repeat these offsets as constants and must change
// together with this order.
void WriteVertex(uint8_t* target, const FvfLayout& l, const VertexParts& v, uint32_t which) {
  uint8_t* p = target;
  auto put = [&p](float f, bool write) {
    if (write) ModelStoreFloat(p, f);
    p += 4;
  };
  const bool position = which & VERTEX_PART_POSITION;
  put(v.position.x, position);
  put(v.position.y, position);
  put(v.position.z, position);
  if (l.blended) {
    const bool blend = which & VERTEX_PART_BLEND;
    put(v.blend.x, blend);
    put(v.blend.y, blend);
    put(v.blend.z, blend);
    put(v.blend.w, blend);
  }
  if (l.normal) {
    const bool normal = which & VERTEX_PART_NORMAL;
    put(v.normal.x, normal);
    put(v.normal.y, normal);
    put(v.normal.z, normal);
  }
  if (l.blended) {
    if (which & VERTEX_PART_BLEND) std::memcpy(p, v.boneIndices, 4);
    p += 4;
  } else if (l.diffuse) {
    if (which & VERTEX_PART_DIFFUSE) ModelStoreInt(p, static_cast<int32_t>(rawmesh::ColourWord(v.diffuse)));
    p += 4;
  }
  if (l.specular) {
    if (which & VERTEX_PART_SPECULAR) ModelStoreInt(p, static_cast<int32_t>(rawmesh::ColourWord(v.specular)));
    p += 4;
  }
  for (int i = 0; i < 4; ++i) {
    const float c[4] = {v.tex[i].x, v.tex[i].y, v.tex[i].z, v.tex[i].w};
    const bool tex = which & (VERTEX_PART_TEX0 << i);
    for (int k = 0; k < l.texSizes[i]; ++k) put(c[k], tex);
  }
}

namespace rawmesh {

// Maps each component from -1..1 to 0..1 so that it survives as a colour byte: the normal (0, 0,
// 1) becomes (0.5, 0.5, 1).
c_VECTOR4 Packed(const c_VECTOR4& v, float alpha) {
  return c_VECTOR4{v.x * 0.5f + 0.5f, v.y * 0.5f + 0.5f, v.z * 0.5f + 0.5f, alpha};
}

// Alpha of a normal packed as a colour (the destruction and marker rules).
float NormalAlpha(c_MODEL_MATERIAL* m, const c_VECTOR4& position, const c_VECTOR4& colour) {
  if (!m->GetDestructionMapAsNormalAlpha())
    return (colour.y > 0.95f && colour.z == 0.0f && g_ModelGreenMarker) ? 0.0f : 1.0f;
  if (m->GetAlphaInDestruction()) return colour.w;
  // The order of the cases matters: a vertex with almost no colour alpha and no blue gets the flat
  // 0.5 before any noise is computed. Otherwise noise 0.4 with colour alpha 0.5 gives 0.4 * 0.5 *
  // 0.5 + 0.5 = 0.6.
  if (colour.w < 0.05f && colour.z == 0.0f) return 0.5f;
  return NoiseFractal(position.x, position.y, position.z) * colour.w * 0.5f + 0.5f;
}

int32_t CreateFailed(HRESULT hr, const char* outOfMemory, const char* sized, int32_t bytes) {
  if (hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY) ReportError("%s", outOfMemory);
  if (sized) ReportError(sized, bytes);
  return 0;
}

}  // namespace rawmesh

// Stores the material before the first check, so the mesh owns the caller's reference even when
// Init fails, and deleting the mesh releases it. Callers must therefore not release it again after
// a failure.
bool c_RAWMESH::Init(c_MODEL_MATERIAL* material, int32_t vertexCount, int32_t indexCount, int32_t ownBuffer) {
  m_ownBuffer = ownBuffer;
  m_material = material;
  // Counts that cannot be drawn as stated are refused, not built.
  if (vertexCount <= 0 || indexCount < 0 || indexCount % 3 != 0 || (indexCount == 0 && vertexCount % 3 != 0)) {
    ReportError("Mesh is broken [%i][%i] !", vertexCount, indexCount);
    return false;
  }
  // The limit of 65535 indices equals 21845 whole triangles.
  if (indexCount > MESH_MAX_INDICES) {
    ReportError("Cannot create index buffer -- too many faces [%i] !", indexCount);
    return false;
  }
  // A pooled mesh has to fit into a single pool; a mesh with its own buffer is not bound by this
  // limit.
  if (!ownBuffer && vertexCount > VERTEX_POOL_SIZE) {
    ReportError("Mesh of %i vertices does not fit a vertex pool !", vertexCount);
    return false;
  }
  m_vertexCount = static_cast<uint32_t>(vertexCount);
  m_indexCount = static_cast<uint32_t>(indexCount);
  if (!material) return false;
  m_fvf = material->GetFVF();
  m_layout = DecodeFvf(m_fvf);
  if (!m_layout.valid) return false;

  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return true;  // no device: nothing to draw, the copies still serve picking
  if (ownBuffer) {
    const UINT bytes = m_vertexCount * static_cast<UINT>(m_layout.stride);
    // The buffer has to be dynamic because Upload locks it with D3DLOCK_DISCARD, which Direct3D 9
    // allows only for dynamic buffers.
    const HRESULT hr = device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, m_fvf,
                                                  D3DPOOL_DEFAULT, &m_vertexBuffer, nullptr);
    if (FAILED(hr)) {
      // A failed buffer does not fail Init. The pointer stays null, Upload skips it and Draw
      // returns 0, while the rest of the mesh remains usable.
      m_vertexBuffer = nullptr;
      rawmesh::CreateFailed(hr, "Cannot create vertex buffer (out of memory) !",
                            "Cannot create vertex buffer with specified size (%i) !", static_cast<int32_t>(bytes));
    }
  } else {
    m_range = c_OBJECT_MANAGER::AllocateVertices(m_fvf, m_layout.stride, vertexCount);
  }
  if (m_indexCount) {
    // Two bytes per index, matching D3DFMT_INDEX16. The managed pool lets the runtime restore the
    // contents after a device reset.
    const HRESULT hr = device->CreateIndexBuffer(m_indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 D3DPOOL_MANAGED, &m_indexBuffer, nullptr);
    if (FAILED(hr)) {
      m_indexBuffer = nullptr;
      if (hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY) ReportError("Cannot create index buffer (out of memory) !");
      ReportError(nullptr);
    }
  }
  return true;
}

// Also runs for half-built meshes, since the factories delete the mesh when a step fails; hence
// each pointer is tested.
c_RAWMESH::~c_RAWMESH() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  if (m_indexBuffer) m_indexBuffer->Release();
  if (m_range) {
    m_range->Free();
    delete m_range;
  }
  if (m_material) m_material->Release();
}

// Writes the staged vertices and the indices into the buffers that exist.
void c_RAWMESH::Upload(const uint16_t* indices) {
  if (m_vertexBuffer) {
    void* data = nullptr;
    // Discarding drops the old contents of the buffer, so the whole staged array is copied even
    // when a refill changed only a few parts of each vertex.
    if (FAILED(m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) {
      ReportError("Cannot lock vertex buffer !");
    } else {
      std::memcpy(data, m_vertexBytes.data(), m_vertexBytes.size());
      m_vertexBuffer->Unlock();
    }
  } else if (m_range) {
    if (uint8_t* data = m_range->Lock()) {
      std::memcpy(data, m_vertexBytes.data(), m_vertexBytes.size());
      m_range->Unlock();
    }
  }
  // Null indices leave the index buffer as it was, which the moving refills rely on.
  if (indices && m_indexBuffer) {
    void* data = nullptr;
    if (FAILED(m_indexBuffer->Lock(0, 0, &data, 0)) || !data) {
      ReportError("Cannot lock index buffer !");
    } else {
      std::memcpy(data, indices, m_indexCount * 2);
      m_indexBuffer->Unlock();
    }
  }
}

// Builds every vertex from the tables for the material's requests.
void c_RAWMESH::Fill(const MeshArrays& a, uint32_t which) {
  c_MODEL_MATERIAL* m = m_material;
  const int32_t nad = m->GetNormalAsDiffuse();
  const int32_t tas = m->GetTangentAsSpecular();
  const int32_t tangentChannel = m->HaveTangent() ? m->GetTangentChannel() : -1;
  const bool diffuse = m_layout.diffuse && (which & VERTEX_PART_DIFFUSE);
  const bool specular = m_layout.specular && (which & VERTEX_PART_SPECULAR);
  const bool blend = a.blend && (which & VERTEX_PART_BLEND);
  int32_t sources[4];
  for (int t = 0; t < 4; ++t) {
    // A slot reads from the channel the material names. If the slot has no size, is not requested,
    // or its channel is out of range or has no table, the source is -1 and v.tex stays zero; a
    // requested slot is then written as zeros.
    const int32_t source = m->GetTexCoordSource(t);
    const bool used = m_layout.texSizes[t] && (which & (VERTEX_PART_TEX0 << t)) && source >= 0 && source < 4;
    sources[t] = used && a.tex[source] ? source : -1;
  }
  const auto stride = static_cast<size_t>(m_layout.stride);
  // One set of parts for all vertices: which parts are set does not change
  // from vertex to vertex, and clearing it per vertex cost more than the rest.
  VertexParts v;
  for (uint32_t i = 0; i < m_vertexCount; ++i) {
    v.position = a.positions[i];
    if (a.normals) v.normal = a.normals[i];
    if (diffuse) {
      // Without a colour table every vertex counts as opaque white. That colour also feeds
      // NormalAlpha when the normal is packed into the diffuse word.
      const c_VECTOR4 colour = a.colors ? a.colors[i] : c_VECTOR4{1, 1, 1, 1};
      v.diffuse = (nad && a.normals) ? rawmesh::Packed(v.normal, rawmesh::NormalAlpha(m, v.position, colour)) : colour;
    }
    if (specular) {
      // The tangent channel takes precedence over the specular table; with neither, the specular
      // word is written as 0.
      if (tas && tangentChannel >= 0 && tangentChannel < 4 && a.tex[tangentChannel])
        v.specular = rawmesh::Packed(a.tex[tangentChannel][i], a.tex[tangentChannel][i].w);
      else if (a.speculars)
        v.specular = a.speculars[i];
    }
    for (int t = 0; t < 4; ++t)
      if (sources[t] >= 0) v.tex[t] = a.tex[sources[t]][i];
    if (blend) {
      const uint8_t* b = a.blend + static_cast<size_t>(i) * 16;
      // The fourth blend float is not read from the table: it is 0 when the normal's w is exactly
      // 1, and 1 otherwise, also when there are no normals.
      v.blend = c_VECTOR4{ModelLoadFloat(b), ModelLoadFloat(b + 4), ModelLoadFloat(b + 8),
                          (a.normals && a.normals[i].w == 1.0f) ? 0.0f : 1.0f};
      std::memcpy(v.boneIndices, b + 12, 4);
    }
    WriteVertex(m_vertexBytes.data() + static_cast<size_t>(i) * stride, m_layout, v, which);
  }
}

// Shortcut for Fill when nothing but positions and normals moves. It stores straight into the
// staged bytes and must produce the same offsets as WriteVertex: 12 bytes of position, plus 16 of
// blend floats in blended vertices, which makes 28. Without a normal table the staged normals stay
// as they are.
void c_RAWMESH::FillPositionsAndNormals(const MeshArrays& a) {
  const auto stride = static_cast<size_t>(m_layout.stride);
  // The normal follows the position and, in blended vertices, the four blend floats.
  const size_t normalAt = m_layout.blended ? 28 : 12;
  const bool normals = m_layout.normal && a.normals;
  uint8_t* p = m_vertexBytes.data();
  for (uint32_t i = 0; i < m_vertexCount; ++i, p += stride) {
    const c_VECTOR4& q = a.positions[i];
    ModelStoreFloat(p, q.x);
    ModelStoreFloat(p + 4, q.y);
    ModelStoreFloat(p + 8, q.z);
    if (normals) {
      const c_VECTOR4& n = a.normals[i];
      ModelStoreFloat(p + normalAt, n.x);
      ModelStoreFloat(p + normalAt + 4, n.y);
      ModelStoreFloat(p + normalAt + 8, n.z);
    }
  }
}

// Built meshes take their diffuse colour from the normals; a refill cannot
// pack normals or destruction alpha. Either way the vertices are written.
void c_RAWMESH::ReportUnsupportedVertexParts(bool refill) const {
  c_MODEL_MATERIAL* m = m_material;
  const int32_t nad = m->GetNormalAsDiffuse();
  if (refill ? nad || m->GetDestructionMapAsNormalAlpha() || m->GetDestructionMapAsTangentAlpha()
             : m_layout.diffuse && !nad)
    ReportError("Not supported !");
}

void c_RAWMESH::Build(const MeshArrays& a, bool keepCopies, bool refill) {
  ReportUnsupportedVertexParts(refill);
  // Sets the size that RefillMoving and BeginMovingWrite later test to tell whether a full build
  // has taken place.
  m_vertexBytes.assign(static_cast<size_t>(m_vertexCount) * static_cast<size_t>(m_layout.stride), 0);
  Fill(a, VERTEX_PART_ALL);
  if (keepCopies) {
    m_positionCopy.assign(a.positions, a.positions + m_vertexCount);
    if (a.indices) m_indexCopy.assign(a.indices, a.indices + m_indexCount);
  } else if (!m_positionCopy.empty()) {
    // A refill passes keepCopies as false, so it updates a position copy that exists but never
    // starts one. A mesh from CreateEmpty therefore stays without copies.
    m_positionCopy.assign(a.positions, a.positions + m_vertexCount);
  }
  Upload(a.indices);
}

// Does nothing without positions. Each table given must hold m_vertexCount entries, and indices
// must number m_indexCount and lie below m_vertexCount, since IndicesInRange runs only at
// creation.
void c_RAWMESH::Refill(const MeshArrays& arrays, const c_AABB* box) {
  if (!arrays.positions) return;
  Build(arrays, false, true);
  if (box)
    m_box = *box;
  else
    ComputeBoundingBox(arrays.positions, static_cast<int32_t>(m_vertexCount));
  if (arrays.indices && !m_indexCopy.empty()) m_indexCopy.assign(arrays.indices, arrays.indices + m_indexCount);
}

void c_RAWMESH::RefillMoving(const MeshArrays& a, uint32_t movingChannels, const c_AABB* box) {
  if (!a.positions) return;
  // The staged array is empty until the first build, so there are no old bytes to keep and a full
  // refill is needed.
  if (m_vertexBytes.size() != static_cast<size_t>(m_vertexCount) * static_cast<size_t>(m_layout.stride)) {
    Refill(a, box);
    return;
  }
  ReportUnsupportedVertexParts(true);
  const uint32_t which = MovingParts(movingChannels);
  if (which == (VERTEX_PART_POSITION | VERTEX_PART_NORMAL))
    FillPositionsAndNormals(a);
  else
    Fill(a, which);
  // Keeps ray tests in step with the moved vertices. The index copy needs no update because the
  // faces do not change here.
  if (!m_positionCopy.empty()) m_positionCopy.assign(a.positions, a.positions + m_vertexCount);
  Upload(nullptr);
  if (box)
    m_box = *box;
  else
    ComputeBoundingBox(a.positions, static_cast<int32_t>(m_vertexCount));
}

// Works out which bytes go stale when positions, normals and the given channels move. With
// movingChannels 2 (channel 1 only), a material whose slot 2 reads channel 1 adds 32 << 2 = 128;
// with nothing else derived, the result is 1 + 4 + 128 = 133.
uint32_t c_RAWMESH::MovingParts(uint32_t movingChannels) const {
  c_MODEL_MATERIAL* m = m_material;
  uint32_t which = VERTEX_PART_POSITION | VERTEX_PART_NORMAL;
  if (m->GetNormalAsDiffuse()) which |= VERTEX_PART_DIFFUSE;
  const int32_t tangentChannel = m->HaveTangent() ? m->GetTangentChannel() : -1;
  if (m->GetTangentAsSpecular() && tangentChannel >= 0 && tangentChannel < 4 && (movingChannels >> tangentChannel & 1))
    which |= VERTEX_PART_SPECULAR;
  for (int t = 0; t < 4; ++t) {
    const int32_t source = m->GetTexCoordSource(t);
    if (source >= 0 && source < 4 && (movingChannels >> source & 1)) which |= VERTEX_PART_TEX0 << t;
  }
  return which;
}

// Hands out a pointer into m_vertexBytes, so the caller should finish with EndMovingWrite before
// any other refill of this mesh. Bytes stay null when nothing has been built yet or when other
// parts depend on the moving data, because the caller could not keep those in step.
c_RAWMESH::MovingWrite c_RAWMESH::BeginMovingWrite(uint32_t movingChannels) {
  MovingWrite w;
  if (m_vertexBytes.size() != static_cast<size_t>(m_vertexCount) * static_cast<size_t>(m_layout.stride) ||
      MovingParts(movingChannels) != (VERTEX_PART_POSITION | VERTEX_PART_NORMAL))
    return w;
  ReportUnsupportedVertexParts(true);
  w.bytes = m_vertexBytes.data();
  w.stride = static_cast<size_t>(m_layout.stride);
  w.normalAt = m_layout.blended ? 28 : 12;
  w.normals = m_layout.normal != 0;
  return w;
}

// Until this call the caller's changes exist only in the staged bytes. The box is taken as given
// and not checked against the positions.
void c_RAWMESH::EndMovingWrite(const c_VECTOR4* positions, const c_AABB& box) {
  if (!m_positionCopy.empty()) m_positionCopy.assign(positions, positions + m_vertexCount);
  Upload(nullptr);
  m_box = box;
}

// Starts from an empty box and not from the previous one, so the box can also shrink after a
// refill.
void c_RAWMESH::ComputeBoundingBox(const c_VECTOR4* positions, int32_t count) {
  m_box = ModelEmptyBox();
  for (int32_t i = 0; i < count; ++i) ModelGrowBox(m_box, positions[i]);
}

namespace rawmesh {

// Needed because IntersectRay uses the indices on the position copy without a check of its own.
// With 4 vertices, index 3 passes and index 4 is refused; the first bad index ends the search.
bool IndicesInRange(const uint16_t* indices, uint32_t count, uint32_t vertices) {
  for (uint32_t i = 0; i < count; ++i)
    if (indices[i] >= vertices) {
      ReportError("Face index %i beyond %u vertices !", indices[i], vertices);
      return false;
    }
  return true;
}

}  // namespace rawmesh

c_RAWMESH* c_RAWMESH::CreateFromArrays(c_MODEL_MATERIAL* material, int32_t level, int32_t vertexCount,
                                       int32_t indexCount, int32_t lit, int32_t second, int32_t ownBuffer,
                                       const MeshArrays& arrays) {
  auto* mesh = new c_RAWMESH();
  // Init takes over one reference, so the caller's own stays untouched whether creation succeeds
  // or fails.
  if (material) material->AddRef();
  mesh->m_detailLevel = level;
  mesh->m_lit = lit;
  mesh->m_second = second;
  // Init has to come first: it sets the counts that IndicesInRange reads and the layout tested
  // last. Blended formats are refused here because this path offers no blend data check; they can
  // be made with CreateEmpty and Refill.
  if (!mesh->Init(material, vertexCount, indexCount, ownBuffer) || !arrays.positions ||
      (indexCount && (!arrays.indices || !rawmesh::IndicesInRange(arrays.indices, mesh->m_indexCount,
                                                                  mesh->m_vertexCount))) ||
      mesh->m_layout.blended) {
    delete mesh;
    return nullptr;
  }
  mesh->Build(arrays, !ownBuffer, false);
  mesh->ComputeBoundingBox(arrays.positions, vertexCount);
  return mesh;
}

// Leaves the staged bytes empty and the box at zero, so the mesh needs a Refill before its first
// draw.
c_RAWMESH* c_RAWMESH::CreateEmpty(c_MODEL_MATERIAL* material, int32_t vertexCount, int32_t indexCount, int32_t lit,
                                  int32_t second, int32_t ownBuffer) {
  auto* mesh = new c_RAWMESH();
  if (material) material->AddRef();
  mesh->m_lit = lit;
  mesh->m_second = second;
  if (!mesh->Init(material, vertexCount, indexCount, ownBuffer)) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}

c_RAWMESH* c_RAWMESH::CreateFromFile(TexParser* parser, int32_t index, int32_t ownBuffer, uint64_t limit) {
  // Once the block is entered, failures only clear ok and the code runs on to LeaveBlock, which
  // keeps the parser's position balanced.
  if (!parser->EnterBlock(index)) {
    ReportError("Mesh block %i missing !", index);
    return nullptr;
  }
  auto* mesh = new c_RAWMESH();
  char materialName[512] = "";
  int32_t vertexCount = 0, indexCount = 0;
  // FacesNum holds the number of indices, not of triangles: two triangles are stored as 6. Init
  // checks that it divides by three.
  bool ok = parser->GetString("MaterialName", materialName, sizeof(materialName), 1) &&
            parser->GetInt("VertexesNum", &vertexCount, 1) && parser->GetInt("FacesNum", &indexCount, 1);
  // The results of these three reads are ignored, so a block without these keys still loads.
  parser->GetMatrix("PivotMatrix", &mesh->m_pivot.m[0][0], 0);
  parser->GetString("BarrelName", mesh->m_barrelName, sizeof(mesh->m_barrelName), 0);
  parser->GetInt("LODLevel", &mesh->m_detailLevel, 0);
  c_MODEL_MATERIAL* material = ok ? ModelGetMaterial(parser, materialName) : nullptr;
  ok = ok && material && mesh->Init(material, vertexCount, indexCount, ownBuffer);
  if (!ok && material && !mesh->m_material) material->Release();
  if (ok && mesh->m_layout.blended) {
    ReportError(nullptr);
    ok = false;
  }
  std::vector<uint8_t> bytes;
  std::vector<c_VECTOR4> tables[8];  // positions, normals, colours, speculars, uv0..uv3
  std::vector<uint16_t> indices;
  if (ok) ok = ModelReadTable(parser, "VertexTable", vertexCount, 16, limit, bytes) != 0;
  if (ok) tables[0] = ModelVectorsOf(bytes);
  const bool nad = ok && material->GetNormalAsDiffuse();
  // Normals are also needed when the format has no normal but the material packs them into the
  // diffuse colour.
  if (ok && (mesh->m_layout.normal || nad)) {
    ok = ModelReadTable(parser, "NormalsTable", vertexCount, 16, limit, bytes) != 0;
    if (ok) tables[1] = ModelVectorsOf(bytes);
  }
  if (ok && mesh->m_layout.diffuse) {
    ok = ModelReadTable(parser, "ColorsTable", vertexCount, 16, limit, bytes) != 0;
    if (ok) tables[2] = ModelVectorsOf(bytes);
  }
  if (ok && mesh->m_layout.specular) {
    std::vector<uint8_t> specular;
    // Optional: read only when the whole table is present.
    if (static_cast<uint64_t>(vertexCount) * 16 <= limit) {
      specular.resize(static_cast<size_t>(vertexCount) * 16);
      if (parser->GetData("SpecularTable", specular.data(), static_cast<int>(specular.size()), 0)) tables[3] = ModelVectorsOf(specular);
    }
  }
  static const char* const kUv[4] = {"UVC0Table", "UVC1Table", "UVC2Table", "UVC3Table"};
  bool wanted[4] = {false, false, false, false};
  if (ok) {
    // Marks channels, not slots: if slots 0 and 1 both read channel 2, only UVC2Table is loaded,
    // and once.
    for (int t = 0; t < 4; ++t) {
      if (!mesh->m_layout.texSizes[t]) continue;
      const int32_t source = material->GetTexCoordSource(t);
      if (source < 0 || source > 3) {
        ReportError(nullptr);
        ok = false;
      } else {
        wanted[source] = true;
      }
    }
    if (material->GetTangentAsSpecular() && material->HaveTangent()) {
      const int32_t c = material->GetTangentChannel();
      if (c >= 0 && c < 4) wanted[c] = true;
    }
  }
  for (int t = 0; ok && t < 4; ++t) {
    if (!wanted[t]) continue;
    ok = ModelReadTable(parser, kUv[t], vertexCount, 16, limit, bytes) != 0;
    if (ok) tables[4 + t] = ModelVectorsOf(bytes);
  }
  if (ok && indexCount > 0) {
    ok = ModelReadTable(parser, "FacesTable", indexCount, 2, limit, bytes) != 0;
    if (ok) {
      indices.resize(static_cast<size_t>(indexCount));
      // Indices are stored low byte first, so the bytes 34 12 (hex) give 0x1234 on any processor.
      for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      ok = rawmesh::IndicesInRange(indices.data(), mesh->m_indexCount, mesh->m_vertexCount);
    }
  }
  if (ok) {
    MeshArrays a;
    a.positions = tables[0].data();
    // Fill decides by null pointers what is present, so empty tables have to be passed as null.
    a.normals = tables[1].empty() ? nullptr : tables[1].data();
    a.colors = tables[2].empty() ? nullptr : tables[2].data();
    a.speculars = tables[3].empty() ? nullptr : tables[3].data();
    for (int t = 0; t < 4; ++t) a.tex[t] = tables[4 + t].empty() ? nullptr : tables[4 + t].data();
    a.indices = indices.empty() ? nullptr : indices.data();
    mesh->Build(a, !ownBuffer, false);
    mesh->ComputeBoundingBox(a.positions, vertexCount);
  }
  parser->LeaveBlock();
  if (!ok) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}

int32_t c_RAWMESH::Draw(uint32_t fvf, int32_t primitiveType) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device || !HasVertexBuffer()) return 0;  // a mesh whose buffer failed is never drawn
  if (primitiveType != 1 && primitiveType != 4) {
    ReportError("Unknown primitive type !");
    return 0;
  }
  // Without this test an indexed mesh whose index buffer failed would fall into the unindexed
  // branch and draw its vertices as consecutive triples.
  if (m_indexCount && primitiveType == 4 && !m_indexBuffer) return 0;
  // The format comes from the caller but the stride from the mesh's own layout, so the two must
  // describe the same vertex.
  device->SetFVF(fvf);
  // The pool offset goes into the stream in bytes: with stride 28 and first 100 it is 2800. Vertex
  // 0 is then the mesh's own first vertex, and the draw calls need no base vertex.
  if (m_range)
    device->SetStreamSource(0, m_range->GetPoolBuffer(), static_cast<UINT>(m_layout.stride * m_range->first),
                            static_cast<UINT>(m_layout.stride));
  else
    device->SetStreamSource(0, m_vertexBuffer, 0, static_cast<UINT>(m_layout.stride));
  D3DCAPS9 caps{};
  D3DInterface::GetCaps(&caps);
  const uint32_t maxPrimitives = caps.MaxPrimitiveCount ? caps.MaxPrimitiveCount : 0xFFFFFu;
  if (primitiveType == 1) {
    device->SetIndices(nullptr);
    if (maxPrimitives < m_vertexCount) ReportError("Cannot draw mode than [%i] primitives at once !", maxPrimitives);
    device->DrawPrimitive(D3DPT_POINTLIST, 0, m_vertexCount);
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(m_vertexCount));
    return static_cast<int32_t>(m_vertexCount);
  }
  if (!m_indexBuffer) {
    device->SetIndices(nullptr);
    const uint32_t n = m_vertexCount / 3;
    uint32_t drawn = 0;
    // Splits unindexed triangles by the device limit. With 5 triangles and a limit of 2, the
    // batches are 2, 2 and 1, starting at vertices 0, 6 and 12.
    while (drawn < n) {
      const uint32_t batch = std::min(n - drawn, maxPrimitives);
      device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * drawn, batch);
      D3DInterface::AddPrimitiveStats(static_cast<int32_t>(batch));
      drawn += batch;
    }
    return static_cast<int32_t>(n);
  }
  device->SetIndices(m_indexBuffer);
  const uint32_t n = m_indexCount / 3;
  if (n > maxPrimitives) ReportError("Cannot draw mode than [%i] primitives at once !", maxPrimitives);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, 0, n);
  D3DInterface::AddPrimitiveStats(static_cast<int32_t>(n));
  return static_cast<int32_t>(n);
}

float c_RAWMESH::IntersectRay(const c_RAY& worldRay, const c_MATRIX& world) {
  // Without a position copy the result is 1e8, which differs from the -1 returned when triangles
  // were tested and none was hit.
  if (m_positionCopy.empty()) return 1e8f;
  c_MATRIX inverse = world;
  inverse.Invert();
  c_RAY ray = worldRay;
  ray.Transform(inverse);
  float s = 1.0f;
  const float length = Length3(ray.direction);
  // The world matrix may scale, so the local direction is brought back to unit length and s
  // converts distances to the caller's units. At a world scale of 2 a unit direction shrinks to
  // 0.5, s becomes 2, and a local hit at 3 is reported as 6. Deviations up to 0.005 are ignored.
  if (std::fabs(length - 1.0f) > 0.005f && length > 0.0f) {
    s = 1.0f / length;
    ray.direction = c_VECTOR4{ray.direction.x / length, ray.direction.y / length, ray.direction.z / length, 0.0f};
  }
  float best = -1.0f;
  auto test = [&](uint32_t a, uint32_t b, uint32_t c) {
    const float t = IntersectRayTriangle(ray, m_positionCopy[a], m_positionCopy[b], m_positionCopy[c]);
    // Negative distances are discarded, and a negative best means no hit so far; the nearest hit
    // wins, whichever side of the mesh is listed first.
    if (t >= 0.0f && (best < 0.0f || t * s < best)) best = t * s;
  };
  if (!m_indexCopy.empty()) {
    for (size_t i = 0; i + 2 < m_indexCopy.size(); i += 3) test(m_indexCopy[i], m_indexCopy[i + 1], m_indexCopy[i + 2]);
  } else {
    for (uint32_t i = 0; i + 2 < m_positionCopy.size(); i += 3) test(i, i + 1, i + 2);
  }
  return best;
}

// Writes the keys CreateFromFile reads, except SpecularTable, which is optional there. FacesNum
// again receives the index count.
void WriteMeshKeys(TexParser* w, const MeshDesc& mesh) {
  const auto vertices = static_cast<int32_t>(mesh.positions.size());
  const auto indices = static_cast<int32_t>(mesh.indices.size());
  w->PutString("MaterialName", mesh.material);
  w->PutMatrix("PivotMatrix", &mesh.pivot.m[0][0]);
  w->PutString("BarrelName", mesh.barrelName);
  w->PutInt("VertexesNum", &vertices);
  w->PutInt("FacesNum", &indices);
  w->PutInt("LODLevel", &mesh.level);
  auto table = [&](const char* key, const std::vector<c_VECTOR4>& v, c_VECTOR4 fill) {
    std::vector<c_VECTOR4> values = v;
    // Brings each table to the vertex count, so the reader finds full tables: with 4 positions and
    // 1 colour, three white entries are added, and surplus entries are cut off. UVC3Table has no
    // source and consists of zeros alone.
    values.resize(mesh.positions.size(), fill);
    const std::vector<uint8_t> bytes = ModelBytesOf(values);
    if (!bytes.empty()) w->PutData(key, bytes.data(), static_cast<int>(bytes.size()));
  };
  table("VertexTable", mesh.positions, c_VECTOR4{0, 0, 0, 1});
  table("NormalsTable", mesh.normals, c_VECTOR4{0, 0, 1, 0});
  table("ColorsTable", mesh.colors, c_VECTOR4{1, 1, 1, 1});
  table("UVC0Table", mesh.uv0, c_VECTOR4{0, 0, 0, 0});
  table("UVC1Table", mesh.uv1, c_VECTOR4{0, 0, 0, 0});
  table("UVC2Table", mesh.uv2, c_VECTOR4{0, 0, 0, 0});
  table("UVC3Table", {}, c_VECTOR4{0, 0, 0, 0});
  if (indices) {
    std::vector<uint8_t> bytes(mesh.indices.size() * 2);
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
      // Low byte first, the order in which CreateFromFile puts the indices together again.
      bytes[2 * i] = static_cast<uint8_t>(mesh.indices[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(mesh.indices[i] >> 8);
    }
    w->PutData("FacesTable", bytes.data(), static_cast<int>(bytes.size()));
  }
}
