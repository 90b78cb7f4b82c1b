// The base of every model kind, the per-entity model instance, and the
// shared detail-level, fade and level-of-detail table operations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Model/frame_state.h"
#include "engine/3dCore/Model/model_file.h"
#include "engine/Math/matrix.h"

class c_MESH;
class c_BONES_BASE;
class TexParser;
class c_GEOM_INSTANCE;

enum ModelType : int32_t {
  MODEL_TYPE_BASE = 0,
  MODEL_TYPE_STANDARD = 1,
  MODEL_TYPE_SKIN = 2,
  MODEL_TYPE_KEYFRAMED = 4,
};

class c_GEOM_OBJECT {
 public:
  explicit c_GEOM_OBJECT(const char* name);
  virtual ~c_GEOM_OBJECT() = default;
  c_GEOM_OBJECT(const c_GEOM_OBJECT&) = delete;
  c_GEOM_OBJECT& operator=(const c_GEOM_OBJECT&) = delete;

  virtual const char* GetFrameStateFile() = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
  virtual void Update(c_GEOM_INSTANCE* instance) = 0;
  virtual void Animate(c_GEOM_INSTANCE*) {}
  virtual void PrepareDraw(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) = 0;
  virtual c_AABB& GetBoundingBox(c_AABB& out, c_GEOM_INSTANCE* instance);
  virtual c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE* instance) = 0;
  virtual int32_t IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection);
  virtual int32_t GetMeshCount(c_GEOM_INSTANCE* instance) = 0;
  virtual int32_t IsMeshVisible(c_GEOM_INSTANCE*, int32_t) { return 1; }
  virtual c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world,
                          c_MATRIX* normal, float* alpha) = 0;
  virtual int32_t CastsShadow(c_GEOM_INSTANCE* instance);
  virtual void SetCastsShadow(c_GEOM_INSTANCE* instance, int32_t flag);
  virtual int32_t GetShadowMeshCount(c_GEOM_INSTANCE* instance) = 0;
  virtual c_MESH* GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world, c_MATRIX* normal) = 0;
  virtual float IntersectRay(c_GEOM_INSTANCE*, const c_RAY&) { return -1.0f; }
  virtual int32_t FindLocator(c_GEOM_INSTANCE*, const char*) { return -1; }
  virtual c_VECTOR4& GetLocatorAlpha(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t) { return out = Vec4(0, 0, 0); }
  virtual c_VECTOR4& GetLocatorBeta(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t) { return out = Vec4(0, 0, 0); }
  virtual c_VECTOR4& GetLocatorGamma(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t) { return out = Vec4(0, 0, 0); }
  virtual int32_t GetLocatorCount(c_GEOM_INSTANCE*) { return 0; }
  virtual const char* GetLocatorName(c_GEOM_INSTANCE*, int32_t) { return nullptr; }
  virtual float GetStateLength(c_GEOM_INSTANCE*, const char*) { return 0.0f; }
  virtual float GetStateStart(c_GEOM_INSTANCE*, const char*) { return 0.0f; }
  virtual int32_t GetBoxCount(c_GEOM_INSTANCE*) { return 0; }
  virtual c_AABB& GetBox(c_AABB& out, c_GEOM_INSTANCE*, int32_t) { return out = c_AABB{{0, 0, 0, 0}, {0, 0, 0, 0}}; }
  virtual void InitInstance(c_GEOM_INSTANCE*) {}
  // New heights of a ground stamp, new text of a 3D text; other kinds ignore them.
  virtual void SetStampData(c_GEOM_INSTANCE*, int32_t, int32_t, const uint16_t*) {}
  virtual void SetText(c_GEOM_INSTANCE*, const char*, int32_t) {}

  // 0 for unique models; else whether the path names this model.
  int32_t IsNamed(const char* name) const;
  // Whether the file was read completely and passed every check; the object
  // manager neither caches nor instances a model that was not.
  bool IsLoaded() const { return m_loaded; }

  char m_name[512];
  int32_t m_refCount = 1;
  int32_t m_modelType = MODEL_TYPE_BASE;
  int32_t m_unique = 0;

 protected:
  bool m_loaded = false;
};

// Per-entity state of a shown model. Created by the object manager only.
class c_GEOM_INSTANCE : public c_MODEL_INSTANCE {
 public:
  c_GEOM_INSTANCE(c_ENTITY* entity, c_GEOM_OBJECT* model, c_FRAME_STATE* frameState);
  ~c_GEOM_INSTANCE() override;

  // c_MODEL_INSTANCE
  void Release() override;
  int32_t GetModelType() override { return m_model ? m_model->m_modelType : 0; }
  void Animate() override { m_model->Animate(this); }
  void Update() override { m_model->Update(this); }
  void SetCastsShadow(int32_t casts) override { m_model->SetCastsShadow(this, casts); }
  float IntersectRay(const c_RAY& ray) override { return m_model->IntersectRay(this, ray); }
  // The models that hit anything test the frame state's box first.
  bool GetRayBox(c_AABB* box) override {
    if (!m_frameState) return false;
    *box = m_frameState->Box;
    return true;
  }
  float GetStateLength(const char* state) override { return m_model->GetStateLength(this, state); }
  float GetStateStart(const char* state) override { return m_model->GetStateStart(this, state); }
  void SetStampData(int32_t columns, int32_t rows, const uint16_t* heights) override {
    m_model->SetStampData(this, columns, rows, heights);
  }
  void SetText(const char* text, int32_t colour) override { m_model->SetText(this, text, colour); }
  EntityChildList& GetAttachedEntities() override { return m_attachedList; }
  int32_t GetLocatorCount() override { return static_cast<int32_t>(m_locatorMatrices.size()); }
  const c_MATRIX& GetLocatorMatrix(int32_t index) override;

  void PrepareDraw(const c_MATRIX& viewProjection) { m_model->PrepareDraw(this, viewProjection); }
  c_AABB& GetBoundingBox(c_AABB& out) { return m_model->GetBoundingBox(out, this); }
  int32_t IsMeshVisible(int32_t index) { return m_model->IsMeshVisible(this, index); }
  c_MESH* GetMesh(int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal, float* alpha) {
    return m_model->GetMesh(this, index, box, world, normal, alpha);
  }
  c_MESH* GetShadowMesh(int32_t index, c_MATRIX* world, c_MATRIX* normal) {
    return m_model->GetShadowMesh(this, index, world, normal);
  }
  // Stores m as locator matrix i, appending while the list is shorter.
  void SetLocatorMatrix(int32_t i, const c_MATRIX& m);
  // Light copies: owned, also listed in the attached-entity list.
  void AddAttached(c_ENTITY* entity);

  c_ENTITY* m_entity;
  c_GEOM_OBJECT* m_model;
  c_FRAME_STATE* m_frameState;
  std::vector<c_ENTITY*> m_attached;
  std::vector<c_MATRIX> m_locatorMatrices;

 private:
  EntityChildList m_attachedList;
};

// Level-of-detail table.
struct LodRange {
  int32_t level;
  int32_t count;
  int32_t first;
};
void AddLodLevel(std::vector<LodRange>& table, int32_t level);
void SortLodTable(std::vector<LodRange>& table);
// The first record at or above level, else the last; {0, 0, 0} for an empty table.
LodRange FindLodRange(const std::vector<LodRange>& table, int32_t level);
// The sorted table of the meshes' levels (levelOf(mesh)), in mesh order; a
// model without level 0 is reported by its name.
void FinishLodTable(std::vector<LodRange>& table, bool hasLevel0, const char* name);
template <class Meshes, class LevelOf>
void BuildLodTable(std::vector<LodRange>& table, const Meshes& meshes, LevelOf levelOf, const char* name) {
  bool hasLevel0 = false;
  for (auto* mesh : meshes) {
    AddLodLevel(table, levelOf(mesh));
    hasLevel0 |= levelOf(mesh) == 0;
  }
  FinishLodTable(table, hasLevel0, name);
}
// The nearest hit along the ray of the first `count` meshes that are of the
// detail level, each under worldOf(k); a mesh that answers 1e8 is hit at
// boxDistance (where the ray enters the model's box). -1 when none is hit.
template <class Mesh, class WorldOf>
float ModelLevelRayDistance(const std::vector<Mesh*>& meshes, size_t count, int32_t level, float boxDistance,
                            const c_RAY& ray, WorldOf worldOf) {
  float best = -1.0f;
  for (size_t k = 0; k < meshes.size() && k < count; ++k) {
    if (meshes[k]->GetDetailLevel() != level) continue;
    float c = meshes[k]->IntersectRay(ray, worldOf(k));
    if (c == 1e8f) c = boxDistance;
    if (c >= 0.0f && (best < 0.0f || c < best)) best = c;
  }
  return best;
}

// What detail and fade selection read of the current view. The renderer
// sets it each frame; without a camera every model is drawn at level 0 and
// fully opaque.
struct ModelView {
  int32_t hasCamera = 0;
  c_VECTOR4 cameraPosition{0, 0, 0, 0};
  float farPlane = 1200.0f;
  int32_t reflectionPass = 0;
};
extern ModelView g_ModelView;

// Console settings of detail and fade (the detail switch is
// g_ModelDetailLevels of the level library).
extern float g_ModelLodDistance1;   // 350
extern float g_ModelLodDistance2;   // 700
extern int32_t g_ModelNearFade;     // 1
extern float g_ModelNearFadeRadius; // 75
extern int32_t g_ModelGreenMarker;  // 1

int32_t SelectModelLod(c_ENTITY* entity);
float GetModelFade(c_ENTITY* entity);
// The instance's fade times its entity's opacity.
inline float ModelInstanceAlpha(const c_GEOM_INSTANCE* instance) {
  return GetModelFade(instance->m_entity) * (instance->m_entity ? instance->m_entity->GetOpacity() : 1.0f);
}
// Mesh index of the detail range r of a model whose meshes have matrices of
// their own in the frame state; null outside the range. Box and alpha are
// filled when asked for (the shadow pass asks for neither).
template <class Mesh>
c_MESH* ModelRangeMesh(c_GEOM_INSTANCE* instance, const std::vector<Mesh*>& meshes, const LodRange& r, int32_t index,
                       c_AABB* box, c_MATRIX* world, c_MATRIX* normal, float* alpha) {
  const c_FRAME_STATE* f = instance->m_frameState;
  const size_t k = static_cast<size_t>(r.first + index);
  if (index < 0 || index >= r.count || k >= meshes.size() || k >= f->MeshWorld.size()) return nullptr;
  if (box) *box = f->Box;
  if (world) *world = f->MeshWorld[k];
  if (normal) *normal = f->MeshNormal[k];
  if (alpha) *alpha = ModelInstanceAlpha(instance);
  return meshes[k];
}
// The instance of an object entity, or null.
c_GEOM_INSTANCE* ModelInstanceOf(c_ENTITY* entity);

// Row-vector product: a applied first, then b.
c_MATRIX ModelMul(const c_MATRIX& a, const c_MATRIX& b);
c_MATRIX ModelTranslation(float x, float y, float z);
// The entity's local matrix, then its parent transform.
c_MATRIX ModelEntityWorld(c_ENTITY* entity);
// Entry distance along the ray to the box (0 from inside), -1 on a miss.
float ModelRayBoxDistance(const c_AABB& box, const c_RAY& ray);
// Box of min (1e8) / max (-1e8) grown by a transformed box.
c_AABB ModelEmptyBox();
void ModelGrowBox(c_AABB& box, const c_AABB& other);
// The box grown by a point (as std::min / std::max take each component).
inline void ModelGrowBox(c_AABB& box, const c_VECTOR4& p) {
  box.min.x = p.x < box.min.x ? p.x : box.min.x;
  box.min.y = p.y < box.min.y ? p.y : box.min.y;
  box.min.z = p.z < box.min.z ? p.z : box.min.z;
  box.max.x = box.max.x < p.x ? p.x : box.max.x;
  box.max.y = box.max.y < p.y ? p.y : box.max.y;
  box.max.z = box.max.z < p.z ? p.z : box.max.z;
}
// Animation time of the entity (frames); an absent entity is a failed check.
float GetEntityAnimationTime(c_ENTITY* entity);
// "<path>.fstate", cut to 511 characters.
void ModelFrameStateName(char (&out)[512], const char* path);
// A model file opened for its reader; none for a file the parser cannot open
// or does not know (no model data is read from it).
std::unique_ptr<TexParser> OpenModelFile(const char* path);
// Opens the model file and hands it to load with the file's size (the limit
// of its tables); false when it does not open.
template <class Load>
bool LoadModelFile(const char* path, Load load) {
  const uint64_t limit = ModelFileSize(path);
  if (std::unique_ptr<TexParser> parser = OpenModelFile(path)) return load(parser.get(), limit);
  return false;
}
// A model file's "NumOfMeshes"; 0 when it is missing or below 1 (the latter
// reported here).
int32_t ReadModelMeshCount(TexParser* parser);
// The key file a model names ("KeysFilename", beside the model file); none
// when the name or the file is missing.
c_BONES_BASE* OpenModelKeys(TexParser* parser, const char* modelPath);
// Length and start of an animation state: the instance's frame states when it
// has any, else the whole animation (`frames` long, from 0).
float ModelStateLength(const c_GEOM_INSTANCE* instance, const char* name, float frames);
float ModelStateStart(const c_GEOM_INSTANCE* instance, const char* name);
