// The skinned model of a ".skn" file: one c_SKIN per instance over shared
// skin data (meshes, bone links, locators, boxes, lights) and a shared key file.
#pragma once

#include <memory>
#include <vector>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_parts.h"
#include "engine/3dCore/Model/skinned_mesh.h"

// Owns the meshes and deletes them in its destructor. Check IsLoaded after construction, since the
// constructor reports a failure in no other way.
class c_SKIN_DATA {
 public:
  // Reads the skin objects and parts from the open parser.
  c_SKIN_DATA(const char* path, c_BONES_BASE* keys, int32_t frameBounds, TexParser* parser);
  ~c_SKIN_DATA();
  bool IsLoaded() const { return m_loaded; }

  void Animate(float time, c_GEOM_INSTANCE* locatorsFor);

  std::vector<c_SKINED_MESH*> Meshes;
  // Borrowed: the destructor does not release it, so the key file has to outlive this object.
  c_BONES_BASE* Bones = nullptr;
  char Name[512] = {};
  // Starts at 1, which counts the creator as the first holder.
  int32_t RefCount = 1;
  c_MODEL_PARTS Parts;

 private:
  bool m_loaded = false;
};

class c_SKIN : public c_GEOM_OBJECT {
 public:
  c_SKIN(const char* path, int32_t frameBounds);
  ~c_SKIN() override;

  const char* GetFrameStateFile() override { return m_frameStateFile; }
  void OnLostDevice() override;
  void OnResetDevice() override;
  void Update(c_GEOM_INSTANCE* instance) override;
  void Animate(c_GEOM_INSTANCE* instance) override;
  void PrepareDraw(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) override;
  c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) override;
  int32_t GetMeshCount(c_GEOM_INSTANCE* instance) override;
  c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                  float* alpha) override;
  // Must name the same level as GetShadowMesh.
  int32_t GetShadowMeshCount(c_GEOM_INSTANCE*) override { return FindLodRange(m_lodTable, 2).count; }
  c_MESH* GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world, c_MATRIX* normal) override;
  float IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) override;
  float GetStateLength(c_GEOM_INSTANCE* instance, const char* name) override;
  float GetStateStart(c_GEOM_INSTANCE* instance, const char* name) override;
  MODEL_PARTS_OPERATIONS(m_data->Parts)

  c_SKIN_DATA* GetData() const { return m_data; }
  const std::vector<c_SKINED_MESH*>& GetSharedMeshes() const { return m_sharedMeshes; }
  const std::vector<c_MESH*>& GetDrawables() const { return m_drawables; }
  const std::vector<LodRange>& GetLodTable() const { return m_lodTable; }
  float GetTime() const { return m_time; }

 private:
  void DeleteDrawables();

  char m_frameStateFile[512] = {};
  c_BONES_BASE* m_keys = nullptr;
  c_SKIN_DATA* m_data = nullptr;
  // Pointers borrowed from m_data, sorted by LOD level; m_data's own list keeps file order.
  std::vector<c_SKINED_MESH*> m_sharedMeshes;
  // Owned by this object and rebuilt on a device reset. Entry k belongs to m_sharedMeshes[k] and
  // may be null.
  std::vector<c_MESH*> m_drawables;
  std::vector<LodRange> m_lodTable;
  // Time of the last Update or Animate, and 0 after a device reset.
  float m_time = 0.0f;
};

struct SkinObjectDesc {
  // The position in this list is the bone number that influences and palette tables refer to.
  std::vector<const char*> bones;
  // Written as blocks numbered from 0 in this order.
  std::vector<SkinMeshDesc> meshes;
};
struct SkinModelDesc {
  // Stored under KeysFilename at the top of the file, ahead of the objects.
  const char* keysFile = "";
  std::vector<SkinObjectDesc> objects;
  std::vector<StandInMaterialDesc> materials;
  std::vector<LocatorDesc> locators;
  std::vector<c_AABB> boxes;
  std::vector<LightDesc> lights;
};
// Returns 0 when the file cannot be opened for writing, otherwise 1.
int32_t WriteSkinModel(const char* path, const SkinModelDesc& model);
