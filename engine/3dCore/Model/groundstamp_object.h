// Ground stamp: a generated model that follows a patch of ground. A grid of
// 16-bit heights in terrain height units, spaced like terrain samples, is
// turned into a mesh of positions and normals; the entity's transform places
// the patch in the world.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Model/geom_object.h"

class c_RAWMESH;

class c_GROUNDSTAMP_OBJECT : public c_GEOM_OBJECT {
 public:
  // columns x rows heights, row by row, read during the call only. A grid
  // with fewer than 2 columns or rows (or too large to draw) is refused: the
  // stamp has no mesh and IsLoaded() is false.
  c_GROUNDSTAMP_OBJECT(int32_t columns, int32_t rows, const uint16_t* heights, int32_t onWater);
  ~c_GROUNDSTAMP_OBJECT() override;

  const char* GetFrameStateFile() override { return nullptr; }
  void OnLostDevice() override;
  void OnResetDevice() override;
  void Update(c_GEOM_INSTANCE* instance) override;
  void PrepareDraw(c_GEOM_INSTANCE*, const c_MATRIX&) override {}
  c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE* instance) override;
  int32_t IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) override;
  int32_t GetMeshCount(c_GEOM_INSTANCE*) override { return m_mesh ? 1 : 0; }
  c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                  float* alpha) override;
  int32_t CastsShadow(c_GEOM_INSTANCE*) override { return 0; }
  void SetCastsShadow(c_GEOM_INSTANCE*, int32_t) override {}
  int32_t GetShadowMeshCount(c_GEOM_INSTANCE*) override { return 0; }
  c_MESH* GetShadowMesh(c_GEOM_INSTANCE*, int32_t, c_MATRIX*, c_MATRIX*) override { return nullptr; }
  void SetStampData(c_GEOM_INSTANCE*, int32_t columns, int32_t rows, const uint16_t* heights) override {
    SetHeights(columns, rows, heights);
  }

  // New heights; columns = rows = -1 keeps the current size. Nothing while
  // the stamp has no mesh (device lost, or a refused grid).
  void SetHeights(int32_t columns, int32_t rows, const uint16_t* heights);

  // 1 when the grid is drawn indexed with shared smooth normals, 0 for the
  // plain triangle list with flat normals.
  int32_t IsIndexed() const { return m_indices.empty() ? 0 : 1; }
  c_RAWMESH* GetRawMesh() const { return m_mesh; }
  using c_GEOM_OBJECT::GetBox;
  const c_AABB& GetBox() const { return m_box; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }
  int32_t GetElementCount() const { return m_elementCount; }
  int32_t IsOnWater() const { return m_onWater; }
  const std::vector<c_VECTOR4>& GetPositions() const { return m_positions; }
  const std::vector<c_VECTOR4>& GetNormals() const { return m_normals; }
  const std::vector<uint16_t>& GetIndices() const { return m_indices; }

 private:
  // Fills the arrays and the element count for the stored size.
  void BuildArrays(const uint16_t* heights);
  // Makes the mesh of the stored arrays with the material of the water flag.
  void CreateMesh();
  void RefillMesh();

  c_RAWMESH* m_mesh = nullptr;
  c_AABB m_box{{0, 0, 0, 0}, {0, 0, 0, 0}};
  int32_t m_onWater = 0;
  int32_t m_elementCount = 0;
  int32_t m_columns = 0, m_rows = 0;
  std::vector<c_VECTOR4> m_positions;
  std::vector<c_VECTOR4> m_normals;
  std::vector<uint16_t> m_indices;
};

// Whether a stamp grid of this size can be built: at least 2 x 2 and small
// enough that every vertex buffer size stays within 32 bits.
bool GroundStampSizeValid(int32_t columns, int32_t rows);
