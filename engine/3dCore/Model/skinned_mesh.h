// One mesh of a skinned model: vertices with up to four bone influences,
// skinned either on the GPU (a palette of bone matrices per frame over one
// shared vertex buffer) or on the processor (a dynamic buffer per instance).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Model/bones.h"
#include "engine/3dCore/Model/rawmesh.h"

constexpr int32_t SKIN_PALETTE_SLOTS = 16;

// One InfTable record; count 1..4 uses bones[0..count-1], other counts none.
struct SkinInfluence {
  int32_t count = 0;
  int32_t bones[4] = {0, 0, 0, 0};
  float weights[4] = {0, 0, 0, 0};
};

// w0.B[s0] + ... for a record whose bones are palette slots; identity for
// any other count. Slots outside the matrices contribute the identity.
c_MATRIX SkinBlendMatrix(const SkinInfluence& record, const c_MATRIX* matrices, int32_t matrixCount);

class c_SKINED_MESH_HW;

class c_SKINED_MESH {
 public:
  // Mesh block k of the current skin object; null (reported) when refused.
  static c_SKINED_MESH* Load(TexParser* parser, int32_t k, const std::vector<c_BONE*>& boneLinks,
                             const c_BONES_BASE* keys, int32_t frameBounds, uint64_t limit);
  ~c_SKINED_MESH();

  // Palette slot of a bone-list index; -1 (a failed check) when absent.
  int32_t MapBone(int32_t bone) const;
  c_MESH* CreateDrawable();
  void Skin(c_MESH* drawable);
  c_AABB GetFrameBox(int32_t frame) const;
  bool IsHardware() const { return HwMesh != nullptr || m_hardware; }

  // The per-frame bone matrices (identity for missing bones).
  void GatherBones();

  int32_t LodLevel = 0;
  c_MATRIX PivotMatrix;
  c_MODEL_MATERIAL* Material = nullptr;
  int32_t IndexCount = 0, VertexCount = 0;
  int32_t Lit = 1, Second = 1;
  std::vector<c_VECTOR4> Positions, Normals, Colors, Speculars, Uv[4];
  std::vector<SkinInfluence> Influences;
  std::vector<uint16_t> Indices;
  int32_t TangentFlags[4] = {0, 0, 0, 0};
  c_AABB Box = ModelEmptyBoxOf();
  std::vector<c_BONE*> BoneLinks;
  std::vector<c_MATRIX> BoneMatrices;
  int32_t BoneCount = 0;
  std::vector<c_VECTOR4> SkinnedPositions, SkinnedNormals, SkinnedUv[4];
  std::vector<uint8_t> BlendData;
  c_RAWMESH* HwMesh = nullptr;
  int32_t Palette[SKIN_PALETTE_SLOTS] = {};
  int32_t PaletteCount = 0;
  std::vector<c_AABB> FrameBoxes;

 private:
  static c_AABB ModelEmptyBoxOf() { return c_AABB{{1e8f, 1e8f, 1e8f, 1e8f}, {-1e8f, -1e8f, -1e8f, -1e8f}}; }
  c_SKINED_MESH();
  bool ReadPalette(TexParser* parser, uint64_t limit);
  void BuildFrameBoxes(const c_BONES_BASE* keys);
  c_AABB SkinnedBox() const;
  MeshArrays UnskinnedArrays() const;
  // One pass over the vertices: skinned positions and normals into the
  // drawable's staged bytes (and the Skinned* tables), the box grown.
  void SkinIntoVertices(const c_RAWMESH::MovingWrite& out);
  // Every moving table skinned, for the general refill.
  void SkinTables();

  bool m_hardware = false;
  c_AABB m_skinnedBox = ModelEmptyBoxOf();
  const c_BONES_BASE* m_keys = nullptr;
};

class c_SKINED_MESH_HW : public c_MESH {
 public:
  c_SKINED_MESH_HW(c_RAWMESH* source, int32_t n);
  int32_t Draw(uint32_t fvf, int32_t primitiveType) override { return m_source->Draw(fvf, primitiveType); }
  int32_t IsLit() override { return m_source->IsLit(); }
  void SetLit(int32_t flag) override { m_source->SetLit(flag); }
  int32_t GetSecondFlag() override { return m_source->GetSecondFlag(); }
  void SetSecondFlag(int32_t flag) override { m_source->SetSecondFlag(flag); }
  c_MODEL_MATERIAL* GetMaterial() override { return m_source->GetMaterial(); }
  float IntersectRay(const c_RAY& ray, const c_MATRIX& world) override { return m_source->IntersectRay(ray, world); }
  const c_MATRIX* GetBonePalette() override { return m_palette.data(); }
  int32_t GetBonePaletteSize() override { return m_n + 1; }
  // Palette[i + 1] = transpose(matrix i) for i < n; slot 0 stays the identity.
  void SetBonePalette(const c_MATRIX* matrices) override;
  c_RAWMESH* GetSource() const { return m_source; }

 private:
  c_RAWMESH* m_source;
  int32_t m_n;
  std::vector<c_MATRIX> m_palette;
};

// Description of a skinned mesh for the writer.
struct SkinMeshDesc {
  MeshDesc mesh;
  std::vector<SkinInfluence> influences;
  std::vector<int32_t> paletteTable;  // BonesTransTab, empty for none
};
void WriteSkinMeshKeys(TexParser* writer, const SkinMeshDesc& mesh);
