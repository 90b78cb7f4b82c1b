/*
 * Loads skinned models and poses them for each instance: c_SKIN_DATA reads meshes, bone links and
 * parts from an open parser, and c_SKIN adds drawables, a LOD table and the current time.
 * Construction takes the key file, the skin data, the LOD table and then the drawables, and stops
 * at a failed step before m_loaded is set. In a frame, Update fixes time, LOD, matrices and
 * bounds, and PrepareDraw later bends the meshes into the drawables that GetMesh picks from.
 * Because the key file is shared, both steps set its time again. WriteSkinModel produces the block
 * layout that the c_SKIN_DATA constructor reads.
 */
#include "engine/3dCore/Model/skin_model.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "engine/3dCore/Model/model_file.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

c_SKIN_DATA::c_SKIN_DATA(const char* path, c_BONES_BASE* keys, int32_t frameBounds, TexParser* parser)
    : Bones(keys) {
  std::snprintf(Name, sizeof(Name), "%s", path ? path : "");
  if (!keys || !parser) return;
  const uint64_t limit = ModelFileSize(Name);
  int32_t objects = 0;
  if (!parser->GetInt("NumOfObjects", &objects, 1)) return;
  if (objects < 0) return;
  for (int32_t j = 0; j < objects; ++j) {
    if (!parser->EnterBlock(j)) {
      ReportError(nullptr);
      return;
    }
    if (!parser->EnterBlock(-14)) {
      ReportError(nullptr);
      parser->LeaveBlock();
      return;
    }
    int32_t boneCount = 0;
    // The count is checked against the file size before the loop, so a damaged value cannot make
    // links grow without bound.
    bool ok = parser->GetInt("NumberOfBones", &boneCount, 1) && boneCount >= 0 &&
              static_cast<uint64_t>(boneCount) <= limit;
    std::vector<c_BONE*> links;
    for (int32_t g = 0; ok && g < boneCount; ++g) {
      char key[32], name[512] = "";
      std::snprintf(key, sizeof(key), "Bone_%i", g);
      ok = parser->GetString(key, name, sizeof(name), 1) != 0;
      c_BONE* bone = ok ? keys->FindBone(name) : nullptr;
      if (ok && !bone) ReportError("Bone [%s] not found !", name);
      // A bone the key file lacks is stored as null rather than skipped, so that position g in
      // links stays the bone number the influences refer to.
      links.push_back(bone);
    }
    parser->LeaveBlock();
    int32_t meshes = 0;
    parser->GetInt("NumOfMeshes", &meshes, 0);
    for (int32_t k = 0; ok && k < meshes; ++k) {
      c_SKINED_MESH* mesh = c_SKINED_MESH::Load(parser, k, links, keys, frameBounds, limit);
      if (!mesh) ok = false;
      else Meshes.push_back(mesh);
    }
    parser->LeaveBlock();
    if (!ok) return;
  }
  if (Meshes.empty()) {
    ReportError("Model [%s] has no meshes !", Name);
    return;
  }
  // Reached only after each object was read and at least one mesh was found. An earlier return
  // leaves m_loaded false, and the destructor then frees the meshes gathered so far.
  m_loaded = Parts.Read(parser, keys) != 0;
}

c_SKIN_DATA::~c_SKIN_DATA() {
  for (c_SKINED_MESH* m : Meshes) delete m;
}

void c_SKIN_DATA::Animate(float time, c_GEOM_INSTANCE* locatorsFor) {
  // The pose is set on the shared keys first, because the locator matrices below are meant for
  // this time. Without an instance to receive them, the locators are not computed.
  Bones->SetTime(time);
  if (!locatorsFor) return;
  for (int32_t i = 0; i < Parts.LocatorCount(); ++i) {
    Parts.Locators[static_cast<size_t>(i)]->Compute(nullptr, 1);
    locatorsFor->SetLocatorMatrix(i, Parts.Locators[static_cast<size_t>(i)]->Matrix);
  }
}

c_SKIN::c_SKIN(const char* path, int32_t frameBounds) : c_GEOM_OBJECT(path) {
  m_modelType = MODEL_TYPE_SKIN;
  m_unique = 1;
  ModelFrameStateName(m_frameStateFile, m_name);
  std::unique_ptr<TexParser> parser = OpenModelFile(m_name);
  if (!parser) return;
  m_keys = OpenModelKeys(parser.get(), m_name);
  if (!m_keys) return;
  m_data = c_OBJECT_MANAGER::GetSkinData(m_name, m_keys, frameBounds, parser.get());
  if (!m_data) return;
  parser.reset();
  m_sharedMeshes = m_data->Meshes;
  BuildLodTable(m_lodTable, m_sharedMeshes, [](const c_SKINED_MESH* m) { return m->LodLevel; }, m_name);
  // Groups meshes of one level while keeping their file order within it: levels 1, 0, 1, 0 become
  // 0, 0, 1, 1. This has to precede OnResetDevice, which creates m_drawables in the same order.
  std::stable_sort(m_sharedMeshes.begin(), m_sharedMeshes.end(),
                   [](c_SKINED_MESH* a, c_SKINED_MESH* b) { return a->LodLevel < b->LodLevel; });
  OnResetDevice();
  m_loaded = true;
}

// Goes from user to used: drawables may draw from buffers that the skin data's meshes own, and the
// skin data points at the key file without holding it. Either pointer is null when construction
// stopped early.
c_SKIN::~c_SKIN() {
  DeleteDrawables();
  if (m_data) c_OBJECT_MANAGER::ReleaseSkinData(m_data);
  if (m_keys) c_OBJECT_MANAGER::ReleaseKeyFile(m_keys);
}

void c_SKIN::DeleteDrawables() {
  for (c_MESH* d : m_drawables) delete d;
  m_drawables.clear();
}

void c_SKIN::OnLostDevice() { DeleteDrawables(); }

// Clears the old drawables first, so it works from the constructor and also without a preceding
// OnLostDevice. A mesh that gives no drawable still adds its null entry, which keeps both lists in
// step.
void c_SKIN::OnResetDevice() {
  DeleteDrawables();
  for (c_SKINED_MESH* mesh : m_sharedMeshes) m_drawables.push_back(mesh->CreateDrawable());
  m_time = 0.0f;
}

// Fills the instance's frame state, which GetMesh and IntersectRay read afterwards, so it has to
// run before them. m_time is kept for PrepareDraw.
void c_SKIN::Update(c_GEOM_INSTANCE* instance) {
  c_FRAME_STATE* f = instance->m_frameState;
  m_time = GetEntityAnimationTime(instance->m_entity);
  f->Lod = SelectModelLod(instance->m_entity);
  const c_MATRIX world = ModelEntityWorld(instance->m_entity);
  f->SetWorldMatrix(world);
  m_data->Animate(m_time, nullptr);
  c_AABB box = m_keys->GetBounds();
  // Each mesh gets the same world matrix, since the bones do the moving within the model.
  for (size_t k = 0; k < m_sharedMeshes.size(); ++k) f->SetMeshMatrix(world, f->Normal, static_cast<int32_t>(k));
  box.Transform(world);
  f->Box = box;
  m_data->Parts.PlaceLights(instance, world, false);
}

void c_SKIN::Animate(c_GEOM_INSTANCE* instance) {
  m_time = GetEntityAnimationTime(instance->m_entity);
  m_data->Animate(m_time, instance);
}

void c_SKIN::PrepareDraw(c_GEOM_INSTANCE*, const c_MATRIX&) {
  // Another instance may have moved the shared keys to its own time since Update, so this
  // instance's time is put back before the bones are read.
  m_keys->SetTime(m_time);
  for (size_t k = 0; k < m_sharedMeshes.size() && k < m_drawables.size(); ++k)
    m_sharedMeshes[k]->Skin(m_drawables[k]);
}

c_AABB& c_SKIN::GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) { return out = m_keys->GetBounds(); }

int32_t c_SKIN::GetMeshCount(c_GEOM_INSTANCE* instance) {
  return FindLodRange(m_lodTable, instance->m_frameState->Lod).count;
}

c_MESH* c_SKIN::GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                        float* alpha) {
  return ModelRangeMesh(instance, m_drawables, FindLodRange(m_lodTable, instance->m_frameState->Lod), index, box, world,
                        normal, alpha);
}

// Shadows use level 2 whatever the instance's own LOD is; GetShadowMeshCount asks for the same
// level, so the index range agrees.
c_MESH* c_SKIN::GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world, c_MATRIX* normal) {
  return ModelRangeMesh(instance, m_drawables, FindLodRange(m_lodTable, 2), index, nullptr, world, normal, nullptr);
}

// Returns the distance to the nearest mesh box, not to a triangle, or -1 for a miss. The
// whole-model box rejects most work early, then boxes of the chosen level are compared: distances
// 7, -1 and 4 give 4.
float c_SKIN::IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) {
  const c_FRAME_STATE* f = instance->m_frameState;
  if (ModelRayBoxDistance(f->Box, ray) < 0.0f) return -1.0f;
  const LodRange r = FindLodRange(m_lodTable, f->Lod);
  float best = -1.0f;
  for (size_t k = 0; k < m_sharedMeshes.size() && k < f->MeshWorld.size(); ++k) {
    if (m_sharedMeshes[k]->LodLevel != r.level) continue;
    // The box belongs to the current animation frame when frame boxes were built, and is the
    // unposed mesh box otherwise.
    c_AABB box = m_sharedMeshes[k]->GetFrameBox(BoneFrameOfTime(m_time, 0x40000000));
    box.Transform(f->MeshWorld[k]);
    const float d = ModelRayBoxDistance(box, ray);
    if (d >= 0.0f && (best < 0.0f || d < best)) best = d;
  }
  return best;
}

float c_SKIN::GetStateLength(c_GEOM_INSTANCE* instance, const char* name) {
  return ModelStateLength(instance, name, static_cast<float>(m_keys->GetFrameCount()));
}

float c_SKIN::GetStateStart(c_GEOM_INSTANCE* instance, const char* name) { return ModelStateStart(instance, name); }

// Block j holds one object; its sub-block -14 lists the bones, and blocks 0, 1, 2 and so on hold
// its meshes. Numbers and key names must stay equal to those the c_SKIN_DATA constructor looks up.
int32_t WriteSkinModel(const char* path, const SkinModelDesc& model) {
  std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(path));
  if (!w) return 0;
  w->PutString("KeysFilename", model.keysFile);
  const auto objects = static_cast<int32_t>(model.objects.size());
  w->PutInt("NumOfObjects", &objects);
  for (int32_t j = 0; j < objects; ++j) {
    const SkinObjectDesc& o = model.objects[static_cast<size_t>(j)];
    w->BeginBlock(j);
    w->BeginBlock(-14);
    const auto bones = static_cast<int32_t>(o.bones.size());
    w->PutInt("NumberOfBones", &bones);
    for (int32_t g = 0; g < bones; ++g) {
      char key[32];
      std::snprintf(key, sizeof(key), "Bone_%i", g);
      w->PutString(key, o.bones[static_cast<size_t>(g)]);
    }
    w->EndBlock();
    const auto meshes = static_cast<int32_t>(o.meshes.size());
    w->PutInt("NumOfMeshes", &meshes);
    for (int32_t k = 0; k < meshes; ++k) {
      w->BeginBlock(k);
      WriteSkinMeshKeys(w.get(), o.meshes[static_cast<size_t>(k)]);
      w->EndBlock();
    }
    w->EndBlock();
  }
  WriteModelTail(w.get(), model.materials, model.locators, model.boxes, model.lights);
  return 1;
}
