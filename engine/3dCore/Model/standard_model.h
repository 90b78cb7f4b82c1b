// The static model of a ".std" file: rigid meshes with detail levels, joined
// by level and material at load, plus locators, boxes and light templates.
#pragma once

#include <memory>
#include <vector>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_parts.h"
#include "engine/3dCore/Model/rawmesh.h"

// Work arrays of a join group: seven attributes per welded vertex.
struct JoinArrays {
  std::vector<c_VECTOR4> attributes[7];  // position, normal, colour, uv0..uv3
  std::vector<uint16_t> indices;
};
// Index of the first vertex equal to v (all seven within the tolerance),
// appending it when there is none; -1 when the arrays are full (65536).
int32_t WeldVertex(JoinArrays& arrays, const c_VECTOR4 (&v)[7]);

class c_STANDARD_MODEL : public c_GEOM_OBJECT {
 public:
  explicit c_STANDARD_MODEL(const char* path);
  ~c_STANDARD_MODEL() override;

  const char* GetFrameStateFile() override { return m_frameStateFile; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  void Update(c_GEOM_INSTANCE* instance) override;
  void PrepareDraw(c_GEOM_INSTANCE*, const c_MATRIX&) override {}
  c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) override { return out = m_modelBox; }
  int32_t GetMeshCount(c_GEOM_INSTANCE* instance) override;
  c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                  float* alpha) override;
  int32_t GetShadowMeshCount(c_GEOM_INSTANCE*) override { return FindLodRange(m_lodTable, 2).count; }
  c_MESH* GetShadowMesh(c_GEOM_INSTANCE* instance, int32_t index, c_MATRIX* world, c_MATRIX* normal) override;
  float IntersectRay(c_GEOM_INSTANCE* instance, const c_RAY& ray) override;
  MODEL_PARTS_OPERATIONS(m_parts)

  const std::vector<c_RAWMESH*>& GetMeshes() const { return m_meshes; }
  const std::vector<LodRange>& GetLodTable() const { return m_lodTable; }

 private:
  struct JoinGroup {
    int32_t level;
    c_MODEL_MATERIAL* material;
    std::vector<int32_t> members;
  };
  bool Load(TexParser* parser, uint64_t limit);
  bool ReadMeshForJoin(TexParser* parser, int32_t member, JoinArrays& arrays, uint64_t limit);

  char m_frameStateFile[512] = {};
  std::vector<c_RAWMESH*> m_meshes;
  std::vector<LodRange> m_lodTable;
  c_MODEL_PARTS m_parts;
  c_AABB m_modelBox{{0, 0, 0, 0}, {0, 0, 0, 0}};
};

// Writes a ".std" file.
struct StandardModelDesc {
  std::vector<MeshDesc> meshes;
  std::vector<StandInMaterialDesc> materials;
  std::vector<LocatorDesc> locators;
  std::vector<c_AABB> boxes;
  std::vector<LightDesc> lights;
};
int32_t WriteStandardModel(const char* path, const StandardModelDesc& model);
