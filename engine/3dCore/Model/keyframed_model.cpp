/*
 * Loads a model whose rigid meshes each ride on a bone of a separate key file, and poses it for a
 * given animation time. Loading ties every mesh to its bone and optional barrel bone, then sorts
 * them by detail level so that a level is one run of indices. Update poses the bones and stores
 * the matrices, box and detail level in the instance's frame state; drawing, shadows and ray tests
 * read them from there. The bones hold a single pose for the whole model, so Update and Animate
 * each set the time before using them.
 */
#include "engine/3dCore/Model/keyframed_model.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "engine/3dCore/Model/model_file.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

c_KEYFRAMED_OBJECT::c_KEYFRAMED_OBJECT(const char* path) : c_GEOM_OBJECT(path) {
  m_modelType = MODEL_TYPE_KEYFRAMED;
  ModelFrameStateName(m_frameStateFile, m_name);
  // A failed Load can leave some meshes and the key file behind; they stay in the members and the
  // destructor frees them.
  m_loaded = LoadModelFile(m_name, [this](TexParser* parser, uint64_t limit) { return Load(parser, limit); });
}

c_KEYFRAMED_OBJECT::~c_KEYFRAMED_OBJECT() {
  for (c_RAWMESH* m : m_meshes) delete m;
  // The key file goes back to the object manager instead of being deleted here. Load may have
  // failed before it was opened, hence the test.
  if (m_bones) c_OBJECT_MANAGER::ReleaseKeyFile(m_bones);
}

// m_meshes, m_meshNodes and m_barrelNodes are parallel: entry k of each belongs to the same mesh,
// so a mesh without a bone or barrel gets a null entry instead of none.
bool c_KEYFRAMED_OBJECT::Load(TexParser* parser, uint64_t limit) {
  const int32_t count = ReadModelMeshCount(parser);
  if (count < 1) return false;
  m_bones = OpenModelKeys(parser, m_name);
  if (!m_bones) return false;
  for (int32_t i = 0; i < count; ++i) {
    c_RAWMESH* mesh = c_RAWMESH::CreateFromFile(parser, i, 0, limit);
    if (!mesh) return false;
    m_meshes.push_back(mesh);
    if (!parser->EnterBlock(i)) {
      ReportError(nullptr);
      return false;
    }
    char bone[512] = "";
    const bool named = parser->GetString("Name", bone, sizeof(bone), 1) != 0;
    c_BONE* node = named ? m_bones->FindBone(bone) : nullptr;
    // A name that matches no bone is reported and the mesh is kept with a null node. A missing
    // "Name" is more serious and fails the load below, after the block has been left.
    if (named && !node) ReportError("Cannot find node reference [%s] !", bone);
    m_meshNodes.push_back(node);
    parser->GetBool("BarrelFlag", &mesh->m_barrelFlag, 0);
    c_BONE* barrel = nullptr;
    if (mesh->m_barrelFlag && mesh->m_barrelName[0]) {
      barrel = m_bones->FindBone(mesh->m_barrelName);
      if (!barrel) ReportError("Cannot find node barrel reference [%s] !", mesh->m_barrelName);
    }
    m_barrelNodes.push_back(barrel);
    parser->LeaveBlock();
    if (!named) return false;
  }
  BuildLodTable(m_lodTable, m_meshes, [](c_RAWMESH* m) { return m->GetDetailLevel(); }, m_name);
  // Meshes by level (stable), with their bones in step.
  std::vector<size_t> order(m_meshes.size());
  // Sorts indices instead of the meshes so that one order can be applied to all three arrays.
  // Levels 1, 0, 1, 0 give the order 1, 3, 0, 2: level 0 then takes places 0 and 1, level 1 takes
  // 2 and 3, as the first and count of a LodRange require.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return m_meshes[a]->GetDetailLevel() < m_meshes[b]->GetDetailLevel();
  });
  std::vector<c_RAWMESH*> meshes;
  std::vector<c_BONE*> nodes, barrels;
  for (size_t k : order) {
    meshes.push_back(m_meshes[k]);
    nodes.push_back(m_meshNodes[k]);
    barrels.push_back(m_barrelNodes[k]);
  }
  m_meshes.swap(meshes);
  m_meshNodes.swap(nodes);
  m_barrelNodes.swap(barrels);
  m_oldFormatReported.assign(m_meshes.size(), 0);
  if (!m_parts.Read(parser, m_bones)) return false;

  m_modelBox = ModelEmptyBox();
  const int32_t frames = m_bones->GetFrameCount();
  // Grows the box over the bone poses of all whole frames, skipping meshes without a bone. This
  // leaves the bones at the last frame, so later code must set its own time before reading
  // Current.
  for (int32_t f = 0; f < frames; ++f) {
    m_bones->SetTime(static_cast<float>(f));
    for (size_t k = 0; k < m_meshes.size(); ++k) {
      if (!m_meshNodes[k]) continue;
      c_AABB box = m_meshes[k]->m_box;
      box.Transform(m_meshNodes[k]->Current);
      ModelGrowBox(m_modelBox, box);
    }
  }
  return true;
}

void c_KEYFRAMED_OBJECT::Update(c_GEOM_INSTANCE* instance) {
  c_FRAME_STATE* f = instance->m_frameState;
  const float t = GetEntityAnimationTime(instance->m_entity);
  // The level is stored so that GetMeshCount, GetMesh and IntersectRay all work on the same range
  // until the next Update.
  f->Lod = SelectModelLod(instance->m_entity);
  m_bones->SetTime(t);
  const c_MATRIX world = ModelEntityWorld(instance->m_entity);
  f->SetWorldMatrix(world);
  const c_MATRIX rotation = BarrelRotation(instance->m_entity ? instance->m_entity->GetBarrelAngle() : 0.0f);
  c_AABB box = ModelEmptyBox();
  // Meshes of every level are placed, not just those of the selected one, because GetShadowMesh
  // picks its own level and reads the same matrices. The instance's box therefore covers all
  // levels.
  for (size_t k = 0; k < m_meshes.size(); ++k) {
    const c_RAWMESH* mesh = m_meshes[k];
    const c_BONE* node = m_meshNodes[k];
    const c_BONE* barrel = m_barrelNodes[k];
    // A mesh whose bone is missing is placed with its entity; a barrel without
    // its barrel bone rides on its bone unturned. Both were reported at load.
    c_MATRIX m = ModelMul(mesh->m_pivot, world);
    if (mesh->m_barrelFlag && barrel && node) {
      // With row vectors the leftmost matrix acts first: the bone's pose, the barrel turn, the
      // mesh pivot, then the entity's world matrix. Swapping two factors would turn the barrel
      // about another point.
      m = ModelMul(ModelMul(ModelMul(node->Current, BarrelTurn(*barrel, rotation)), mesh->m_pivot), world);
    } else {
      // The flag is kept per mesh in the model, so the message appears once for a mesh, not on
      // every update or for every instance.
      if (mesh->m_barrelFlag && !m_oldFormatReported[k]) ReportError("Object is in old format, please reexport !");
      if (mesh->m_barrelFlag) m_oldFormatReported[k] = 1;
      if (node) m = ModelMul(ModelMul(node->Current, mesh->m_pivot), world);
    }
    f->SetMeshMatrix(m, static_cast<int32_t>(k));
    c_AABB meshBox = mesh->m_box;
    meshBox.Transform(m);
    ModelGrowBox(box, meshBox);
  }
  f->Box = box;
  m_parts.PlaceLights(instance, world, true);
}

void c_KEYFRAMED_OBJECT::Animate(c_GEOM_INSTANCE* instance) {
  // The time is set again because another instance of this model may have posed the bones since
  // this one's Update.
  m_bones->SetTime(GetEntityAnimationTime(instance->m_entity));
  const c_MATRIX rotation = BarrelRotation(instance->m_entity ? instance->m_entity->GetBarrelAngle() : 0.0f);
  for (int32_t i = 0; i < m_parts.LocatorCount(); ++i) {
    c_LOCATOR* l = m_parts.Locators[static_cast<size_t>(i)].get();
    // A barrel locator whose barrel bone is missing keeps to its bone.
    l->Compute(l->BarrelFlag && l->BarrelNode ? &rotation : nullptr, 0);
    // Locators must be stored in ascending order, as SetLocatorMatrix appends while the list is
    // still shorter than the index.
    instance->SetLocatorMatrix(i, l->Matrix);
  }
}

int32_t c_KEYFRAMED_OBJECT::GetMeshCount(c_GEOM_INSTANCE* instance) {
  return FindLodRange(m_lodTable, instance->m_frameState->Lod).count;
}

c_MESH* c_KEYFRAMED_OBJECT::GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world,
                                    c_MATRIX* normal, float* alpha) {
  // The index counts within the detail range: if level 1 starts at mesh 2, index 0 returns mesh 2.
  return ModelRangeMesh(instance, m_meshes, FindLodRange(m_lodTable, instance->m_frameState->Lod), index, box, world,
                        normal, alpha);
}

c_MESH* c_KEYFRAMED_OBJECT::GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world,
                                          c_MATRIX* normal) {
  // Shadows use level 2 whatever level is drawn. A model with only levels 0 and 1 falls back to
  // its last range, level 1.
  return ModelRangeMesh(instance, m_meshes, FindLodRange(m_lodTable, 2), index, nullptr, world, normal, nullptr);
}

float c_KEYFRAMED_OBJECT::IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) {
  const c_FRAME_STATE* f = instance->m_frameState;
  const float d = ModelRayBoxDistance(f->Box, ray);
  if (d < 0.0f) return -1.0f;
  // The level comes from the table, not straight from Lod, since the selected level may not exist:
  // with levels 0 and 2 and Lod 1, the meshes of level 2 are drawn and so must be the ones hit.
  return ModelLevelRayDistance(m_meshes, f->MeshWorld.size(), FindLodRange(m_lodTable, f->Lod).level, d, ray,
                               [f](size_t k) -> const c_MATRIX& { return f->MeshWorld[k]; });
}

float c_KEYFRAMED_OBJECT::GetStateLength(c_GEOM_INSTANCE* instance, const char* name) {
  return ModelStateLength(instance, name, static_cast<float>(m_bones->GetFrameCount()));
}

float c_KEYFRAMED_OBJECT::GetStateStart(c_GEOM_INSTANCE* instance, const char* name) {
  return ModelStateStart(instance, name);
}

// Writes what Load reads: the mesh count and key file name, one numbered block for each mesh, then
// the shared tail. An empty mesh list writes a count of 0, which Load refuses. Returns 0 when the
// file cannot be opened.
int32_t WriteKeyframedModel(const char* path, const KeyframedModelDesc& model) {
  std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(path));
  if (!w) return 0;
  const auto count = static_cast<int32_t>(model.meshes.size());
  w->PutInt("NumOfMeshes", &count);
  w->PutString("KeysFilename", model.keysFile);
  for (int32_t i = 0; i < count; ++i) {
    const KeyframedMeshDesc& m = model.meshes[static_cast<size_t>(i)];
    w->BeginBlock(i);
    WriteMeshKeys(w.get(), m.mesh);
    w->PutString("Name", m.bone);
    w->PutBool("BarrelFlag", &m.barrel);
    w->EndBlock();
  }
  WriteModelTail(w.get(), model.materials, model.locators, model.boxes, model.lights);
  return 1;
}
