/*
 * Loads a rigid model from a parsed file, merges meshes that share a detail level and a material,
 * and serves the resulting list to the renderer by level. The constructor runs Load, which fills
 * the mesh list, the level table, the model box and the parts; these belong to the model and are
 * shared by its instances. What varies per instance lives in its frame state: Update writes the
 * level, world matrix and box there, and the mesh queries and the ray test read them back, so
 * Update has to run first. WriteStandardModel produces the block layout that Load reads.
 */
#include "engine/3dCore/Model/standard_model.h"

#include <cmath>
#include <cstdio>

#include "engine/3dCore/Model/model_file.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

// A linear search over the stored vertices, so building a group costs roughly the square of its
// vertex count. The first match within tolerance wins and its stored values are kept; the new ones
// are dropped.
int32_t WeldVertex(JoinArrays& arrays, const c_VECTOR4 (&v)[7]) {
  const size_t n = arrays.attributes[0].size();
  for (size_t i = 0; i < n; ++i) {
    bool equal = true;
    for (int a = 0; a < 7 && equal; ++a) equal = VectorNearlyEqual(arrays.attributes[a][i], v[a]) != 0;
    if (equal) return static_cast<int32_t>(i);
  }
  // Indices are 16 bits wide, so 65535 is the last position that can be named. The test comes
  // after the search, so a full array still welds vertices it already holds.
  if (n >= 65536) {
    ReportError(nullptr);
    return -1;
  }
  for (int a = 0; a < 7; ++a) arrays.attributes[a].push_back(v[a]);
  return static_cast<int32_t>(n);
}

c_STANDARD_MODEL::c_STANDARD_MODEL(const char* path) : c_GEOM_OBJECT(path) {
  m_modelType = MODEL_TYPE_STANDARD;
  ModelFrameStateName(m_frameStateFile, m_name);
  m_loaded = LoadModelFile(m_name, [this](TexParser* parser, uint64_t limit) { return Load(parser, limit); });
}

// Also cleans up after a failed Load, which returns early and leaves the meshes made so far in the
// list.
c_STANDARD_MODEL::~c_STANDARD_MODEL() {
  for (c_RAWMESH* m : m_meshes) delete m;
}

// Reads the member's raw tables from the file again and unrolls them through its index list, so
// vertices that no face uses never reach the joined arrays. The arrays carry over from member to
// member, which lets equal vertices of different members weld together.
bool c_STANDARD_MODEL::ReadMeshForJoin(TexParser* parser, int32_t member, JoinArrays& arrays, uint64_t limit) {
  if (!parser->EnterBlock(member)) {
    ReportError(nullptr);
    return false;
  }
  int32_t vertices = 0, indexCount = 0;
  bool ok = parser->GetInt("VertexesNum", &vertices, 1) && parser->GetInt("FacesNum", &indexCount, 1);
  // A member without faces adds nothing but counts as success, so the rest of its group can still
  // be joined.
  if (ok && indexCount == 0) {
    ReportError("Unsupported !");
    parser->LeaveBlock();
    return true;
  }
  static const char* const kTables[7] = {"VertexTable", "NormalsTable", "ColorsTable", "UVC0Table",
                                         "UVC1Table",   "UVC2Table",    "UVC3Table"};
  std::vector<c_VECTOR4> tables[7];
  std::vector<uint8_t> bytes;
  for (int a = 0; ok && a < 7; ++a) {
    ok = ModelReadTable(parser, kTables[a], vertices, 16, limit, bytes) != 0;
    tables[a] = ModelVectorsOf(bytes);
  }
  if (ok) ok = ModelReadTable(parser, "FacesTable", indexCount, 2, limit, bytes) != 0;
  parser->LeaveBlock();
  for (int32_t k = 0; ok && k < indexCount; ++k) {
    // Indices are stored low byte first: bytes 0x34, 0x12 give 0x1234. The check below keeps a bad
    // index from reaching past the vertex tables.
    const uint32_t index = bytes[2 * static_cast<size_t>(k)] | bytes[2 * static_cast<size_t>(k) + 1] << 8;
    if (index >= static_cast<uint32_t>(vertices)) {
      ReportError("Face index %u beyond %i vertices !", index, vertices);
      return false;
    }
    c_VECTOR4 v[7];
    for (int a = 0; a < 7; ++a) v[a] = tables[a][index];
    const int32_t welded = WeldVertex(arrays, v);
    if (welded < 0 || arrays.indices.size() >= MESH_MAX_INDICES) return false;  // a group too large is refused
    arrays.indices.push_back(static_cast<uint16_t>(welded));
  }
  return ok;
}

// Works in two passes: first every mesh is created and assigned to a group, then groups of two or
// more are rebuilt as one mesh. A false return leaves the model partly filled, and m_loaded
// carries the result.
bool c_STANDARD_MODEL::Load(TexParser* parser, uint64_t limit) {
  const int32_t count = ReadModelMeshCount(parser);
  if (count < 1) return false;
  std::vector<JoinGroup> groups;
  for (int32_t i = 0; i < count; ++i) {
    c_RAWMESH* mesh = c_RAWMESH::CreateFromFile(parser, i, 0, limit);
    if (!mesh) return false;
    m_meshes.push_back(mesh);
    bool joined = false;
    // Materials are compared by pointer, so meshes join only when they share the same material
    // object.
    for (JoinGroup& g : groups)
      if (g.level == mesh->GetDetailLevel() && g.material == mesh->GetMaterial()) {
        g.members.push_back(i);
        joined = true;
        break;
      }
    if (!joined) groups.push_back(JoinGroup{mesh->GetDetailLevel(), mesh->GetMaterial(), {i}});
    if (!parser->EnterBlock(i)) {
      ReportError(nullptr);
      return false;
    }
    parser->GetBool("BarrelFlag", &mesh->m_barrelFlag, 0);
    if (mesh->m_barrelFlag) ReportError("Barrel flag unsupported for standard models - export as keyframed !");
    parser->LeaveBlock();
  }
  // Equal sizes mean that every group has a single member and there is nothing to join.
  if (groups.size() != m_meshes.size()) {
    LogWarning("[%s] POSTPROCESS MAY JOIN %i to %i", m_name, count, static_cast<int32_t>(groups.size()));
    for (const JoinGroup& g : groups) {
      if (g.members.size() < 2) continue;
      JoinArrays arrays;
      for (int32_t member : g.members)
        if (!ReadMeshForJoin(parser, member, arrays, limit)) return false;
      // When no member had faces, the original meshes stay in the list as they are.
      if (arrays.indices.empty()) continue;
      MeshArrays a;
      a.positions = arrays.attributes[0].data();
      a.normals = arrays.attributes[1].data();
      a.colors = arrays.attributes[2].data();
      for (int t = 0; t < 4; ++t) a.tex[t] = arrays.attributes[3 + t].data();
      a.indices = arrays.indices.data();
      c_RAWMESH* joined = c_RAWMESH::CreateFromArrays(g.material, g.level,
                                                      static_cast<int32_t>(arrays.attributes[0].size()),
                                                      static_cast<int32_t>(arrays.indices.size()), 1, 1, 0, a);
      if (!joined) return false;
      // Member numbers are positions in m_meshes as well as block numbers in the file. Joined
      // meshes therefore go to the end and replaced ones become null, so that positions hold until
      // all groups are done. With groups {0, 2} and {1}, the joined mesh lands at 3, slots 0 and 2
      // become null, and the erase leaves the old 1 and the joined one.
      m_meshes.push_back(joined);
      for (int32_t member : g.members) {
        delete m_meshes[static_cast<size_t>(member)];
        m_meshes[static_cast<size_t>(member)] = nullptr;
      }
    }
    std::erase(m_meshes, nullptr);
    LogWarning("Final number of meshes: %i", static_cast<int32_t>(m_meshes.size()));
  }
  for (size_t i = 0; i < m_meshes.size(); ++i) {
    const c_AABB& b = m_meshes[i]->m_box;
    if (i == 0)
      m_modelBox = b;
    else
      ModelGrowBox(m_modelBox, b);
  }
  BuildLodTable(m_lodTable, m_meshes, [](c_RAWMESH* m) { return m->GetDetailLevel(); }, m_name);
  // GetMesh and GetShadowMesh address a level as first + index, which needs the meshes of one
  // level to lie side by side. The stable sort keeps their order within a level.
  std::stable_sort(m_meshes.begin(), m_meshes.end(),
                   [](c_RAWMESH* a, c_RAWMESH* b) { return a->GetDetailLevel() < b->GetDetailLevel(); });
  return m_parts.Read(parser, nullptr) != 0;
}

void c_STANDARD_MODEL::Update(c_GEOM_INSTANCE* instance) {
  c_FRAME_STATE* f = instance->m_frameState;
  f->Lod = SelectModelLod(instance->m_entity);
  const c_MATRIX world = ModelEntityWorld(instance->m_entity);
  f->SetWorldMatrix(world);
  f->Box = m_modelBox;
  f->Box.Transform(world);
  for (int32_t i = 0; i < m_parts.LocatorCount(); ++i) {
    // The locators belong to the model, so each matrix is passed on to the instance right after it
    // is computed.
    m_parts.Locators[static_cast<size_t>(i)]->Compute(nullptr, 0);
    instance->SetLocatorMatrix(i, m_parts.Locators[static_cast<size_t>(i)]->Matrix);
  }
  m_parts.PlaceLights(instance, world, false);
}

int32_t c_STANDARD_MODEL::GetMeshCount(c_GEOM_INSTANCE* instance) {
  return FindLodRange(m_lodTable, instance->m_frameState->Lod).count;
}

// The index counts within the instance's current level, not within the whole list. Each output
// pointer may be null, and the box is that of the whole model, the same for every mesh.
c_MESH* c_STANDARD_MODEL::GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world,
                                  c_MATRIX* normal, float* alpha) {
  const LodRange r = FindLodRange(m_lodTable, instance->m_frameState->Lod);
  if (index < 0 || index >= r.count) return nullptr;
  if (box) *box = instance->m_frameState->Box;
  if (world) *world = instance->m_frameState->World;
  if (normal) *normal = instance->m_frameState->Normal;
  if (alpha) *alpha = ModelInstanceAlpha(instance);
  return m_meshes[static_cast<size_t>(r.first + index)];
}

c_MESH* c_STANDARD_MODEL::GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world,
                                        c_MATRIX* normal) {
  // Shadows use level 2 whatever level the instance is drawn at, matching GetShadowMeshCount.
  const LodRange r = FindLodRange(m_lodTable, 2);
  if (index < 0 || index >= r.count) return nullptr;
  if (world) *world = instance->m_frameState->World;
  if (normal) *normal = instance->m_frameState->Normal;
  return m_meshes[static_cast<size_t>(r.first + index)];
}

float c_STANDARD_MODEL::IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) {
  // The box is a cheap first test: a negative distance means a miss and spares the meshes of the
  // current level.
  const float b = ModelRayBoxDistance(instance->m_frameState->Box, ray);
  if (b < 0.0f) return -1.0f;
  const c_FRAME_STATE* f = instance->m_frameState;
  return ModelLevelRayDistance(m_meshes, m_meshes.size(), FindLodRange(m_lodTable, f->Lod).level, b, ray,
                               [f](size_t) -> const c_MATRIX& { return f->World; });
}

int32_t WriteStandardModel(const char* path, const StandardModelDesc& model) {
  std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(path));
  if (!w) return 0;
  const auto count = static_cast<int32_t>(model.meshes.size());
  w->PutInt("NumOfMeshes", &count);
  for (int32_t i = 0; i < count; ++i) {
    w->BeginBlock(i);
    WriteMeshKeys(w.get(), model.meshes[static_cast<size_t>(i)]);
    // Load reports an error for a set barrel flag, so this writer stores 0 for each mesh.
    const int32_t barrel = 0;
    w->PutBool("BarrelFlag", &barrel);
    w->EndBlock();
  }
  WriteModelTail(w.get(), model.materials, model.locators, model.boxes, model.lights);
  return 1;
}
