// The key-framed model of a ".kfr" file: rigid meshes, each riding on one
// bone of a key file; barrel meshes turn with the entity's barrel angle.
#pragma once

#include <vector>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_parts.h"
#include "engine/3dCore/Model/rawmesh.h"

// Holds the meshes, bones and parts, while the calls that animate, place or query a model are
// passed the c_GEOM_INSTANCE concerned.
class c_KEYFRAMED_OBJECT : public c_GEOM_OBJECT {
 public:
  explicit c_KEYFRAMED_OBJECT(const char* path);
  ~c_KEYFRAMED_OBJECT() override;

  const char* GetFrameStateFile() override { return m_frameStateFile; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  void Update(c_GEOM_INSTANCE* instance) override;
  void Animate(c_GEOM_INSTANCE* instance) override;
  void PrepareDraw(c_GEOM_INSTANCE*, const c_MATRIX&) override {}
  // The instance is ignored: the answer is the stored box, copied into out, with no pose or world
  // matrix applied.
  c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) override { return out = m_modelBox; }
  int32_t GetMeshCount(c_GEOM_INSTANCE* instance) override;
  c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                  float* alpha) override;
  // Shadows have their own entry in the LOD table, range 2, so this count is independent of the
  // one GetMeshCount gives.
  int32_t GetShadowMeshCount(c_GEOM_INSTANCE*) override { return FindLodRange(m_lodTable, 2).count; }
  c_MESH* GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world, c_MATRIX* normal) override;
  float IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) override;
  float GetStateLength(c_GEOM_INSTANCE* instance, const char* name) override;
  float GetStateStart(c_GEOM_INSTANCE* instance, const char* name) override;
  // Expands to the overrides for locators, extra boxes and InitInstance, all answered from
  // m_parts. Declaring one of them here as well would define it twice.
  MODEL_PARTS_OPERATIONS(m_parts)

  const std::vector<c_RAWMESH*>& GetMeshes() const { return m_meshes; }
  // Null until m_bones has been set.
  c_BONES_BASE* GetBones() const { return m_bones; }

 private:
  bool Load(TexParser* parser, uint64_t limit);

  char m_frameStateFile[512] = {};
  c_BONES_BASE* m_bones = nullptr;
  std::vector<c_RAWMESH*> m_meshes;
  std::vector<c_BONE*> m_meshNodes;
  std::vector<c_BONE*> m_barrelNodes;
  std::vector<int32_t> m_oldFormatReported;
  c_MODEL_PARTS m_parts;
  std::vector<LodRange> m_lodTable;
  // GetModelBoundingBox hands out ModelEmptyBox() until a real box replaces it.
  c_AABB m_modelBox = ModelEmptyBox();
};

struct KeyframedMeshDesc {
  MeshDesc mesh;
  const char* bone = "";
  // A mesh counts as an ordinary one unless the caller sets this.
  int32_t barrel = 0;
};
struct KeyframedModelDesc {
  const char* keysFile = "";
  std::vector<KeyframedMeshDesc> meshes;
  std::vector<StandInMaterialDesc> materials;
  std::vector<LocatorDesc> locators;
  std::vector<c_AABB> boxes;
  std::vector<LightDesc> lights;
};
int32_t WriteKeyframedModel(const char* path, const KeyframedModelDesc& model);
