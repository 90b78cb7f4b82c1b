// Meshes: the abstract drawable of every model, and the raw mesh, one vertex
// set with one material built to the material's vertex format.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Model/model_material.h"
#include "engine/Math/matrix.h"

class TexParser;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class c_VERTEX_RANGE;

constexpr int32_t MESH_MAX_INDICES = 65535;

class c_MESH {
 public:
  c_MESH();
  virtual ~c_MESH() = default;
  c_MESH(const c_MESH&) = delete;
  c_MESH& operator=(const c_MESH&) = delete;

  // Primitive type 4 triangle list, 1 point list; primitives drawn.
  virtual int32_t Draw(uint32_t fvf, int32_t primitiveType) = 0;
  virtual int32_t IsLit() = 0;
  virtual void SetLit(int32_t flag) = 0;
  virtual int32_t GetSecondFlag() = 0;
  virtual void SetSecondFlag(int32_t flag) = 0;
  virtual c_MODEL_MATERIAL* GetMaterial() = 0;
  virtual float IntersectRay(const c_RAY& ray, const c_MATRIX& world) = 0;
  virtual const c_MATRIX* GetBonePalette() { return nullptr; }
  virtual int32_t GetBonePaletteSize() { return 0; }
  virtual void SetBonePalette(const c_MATRIX*) {}
  virtual int32_t GetAuxValue() { return 0; }
  virtual int32_t GetDetailLevel() { return m_detailLevel; }

  uint32_t m_vertexCount = 0;
  uint32_t m_indexCount = 0;
  c_AABB m_box{{0, 0, 0, 0}, {0, 0, 0, 0}};
  int32_t m_barrelFlag = 0;
  c_MATRIX m_pivot;
  char m_barrelName[512] = {};
  int32_t m_detailLevel = 0;
};

// Vertex layout of a flexible vertex format.
struct FvfLayout {
  int32_t valid = 0;  // exactly one position form was present
  int32_t stride = 0;
  int32_t texSizes[4] = {0, 0, 0, 0};
  int32_t normal = 0, diffuse = 0, specular = 0, blended = 0;
  uint32_t unknown = 0;  // bits no part claims
};
// Reports "Unknown FVF flags ! [%X]" for unclaimed bits.
FvfLayout DecodeFvf(uint32_t fvf);

// The parts of one vertex; absent parts are skipped.
struct VertexParts {
  c_VECTOR4 position{0, 0, 0, 0};
  c_VECTOR4 blend{0, 0, 0, 0};  // three weights and the fourth float
  uint8_t boneIndices[4] = {0, 0, 0, 0};
  c_VECTOR4 normal{0, 0, 0, 0};
  c_VECTOR4 diffuse{0, 0, 0, 0};
  c_VECTOR4 specular{0, 0, 0, 0};
  c_VECTOR4 tex[4] = {};
};
// Parts of a vertex as bits: a partial write leaves the other bytes alone.
enum VertexPartBits : uint32_t {
  VERTEX_PART_POSITION = 1u,
  VERTEX_PART_BLEND = 2u,
  VERTEX_PART_NORMAL = 4u,
  VERTEX_PART_DIFFUSE = 8u,
  VERTEX_PART_SPECULAR = 16u,
  VERTEX_PART_TEX0 = 32u,  // texture slot t is VERTEX_PART_TEX0 << t
  VERTEX_PART_ALL = 0xFFFFFFFFu,
};
void WriteVertex(uint8_t* target, const FvfLayout& layout, const VertexParts& parts,
                 uint32_t which = VERTEX_PART_ALL);

// Vertex tables of a mesh (null when absent), one entry per vertex; blend
// data is 16 bytes per vertex (three weights, four bone-index bytes).
struct MeshArrays {
  const c_VECTOR4* positions = nullptr;
  const c_VECTOR4* normals = nullptr;
  const c_VECTOR4* colors = nullptr;
  const c_VECTOR4* speculars = nullptr;
  const c_VECTOR4* tex[4] = {nullptr, nullptr, nullptr, nullptr};
  const uint16_t* indices = nullptr;
  const uint8_t* blend = nullptr;
};

class c_RAWMESH : public c_MESH {
 public:
  // Mesh block `index` of the model file open in parser (vertex tables
  // checked against `limit`, the file's size). Null after a report when the
  // block, the material, a count or an index is bad.
  static c_RAWMESH* CreateFromFile(TexParser* parser, int32_t index, int32_t ownBuffer, uint64_t limit);
  static c_RAWMESH* CreateFromArrays(c_MODEL_MATERIAL* material, int32_t level, int32_t vertexCount,
                                     int32_t indexCount, int32_t lit, int32_t second, int32_t ownBuffer,
                                     const MeshArrays& arrays);
  // Buffers only, filled by Refill; null when a count is refused. Takes one
  // reference to the material.
  static c_RAWMESH* CreateEmpty(c_MODEL_MATERIAL* material, int32_t vertexCount, int32_t indexCount, int32_t lit,
                                int32_t second, int32_t ownBuffer);
  ~c_RAWMESH() override;

  // Rewrites every vertex (and the indices when given).
  void Refill(const MeshArrays& arrays, const c_AABB* box);
  // Processor skinning's per-frame refill: rewrites positions, normals and
  // what the material derives from them (normal as diffuse, tangent as
  // specular, texture slots fed by the channels set in movingChannels, bit c
  // for channel c); every other byte keeps the last full Refill. Falls back
  // to Refill before the first one.
  void RefillMoving(const MeshArrays& arrays, uint32_t movingChannels, const c_AABB* box);
  // The same refill written by the caller in one pass: when only positions
  // and normals move (nothing derived from them, no moving channel), the
  // staged vertex bytes to write them into; bytes is null otherwise and
  // before the first Refill (use RefillMoving then). EndMovingWrite uploads
  // them; positions are needed only when KeepsPositionCopy().
  struct MovingWrite {
    uint8_t* bytes = nullptr;
    size_t stride = 0;
    size_t normalAt = 0;  // byte offset of the normal, when normals is set
    bool normals = false;
  };
  MovingWrite BeginMovingWrite(uint32_t movingChannels);
  void EndMovingWrite(const c_VECTOR4* positions, const c_AABB& box);
  bool KeepsPositionCopy() const { return !m_positionCopy.empty(); }
  void ComputeBoundingBox(const c_VECTOR4* positions, int32_t count);

  int32_t Draw(uint32_t fvf, int32_t primitiveType) override;
  int32_t IsLit() override { return m_lit; }
  void SetLit(int32_t flag) override { m_lit = flag; }
  int32_t GetSecondFlag() override { return m_second; }
  void SetSecondFlag(int32_t flag) override { m_second = flag; }
  c_MODEL_MATERIAL* GetMaterial() override { return m_material; }
  float IntersectRay(const c_RAY& ray, const c_MATRIX& world) override;

  // Whether vertices live in a buffer that can be drawn.
  bool HasVertexBuffer() const { return m_vertexBuffer || m_range; }
  uint32_t GetFVF() const { return m_fvf; }
  int32_t GetStride() const { return m_layout.stride; }
  const std::vector<c_VECTOR4>& GetPositionCopy() const { return m_positionCopy; }
  const std::vector<uint16_t>& GetIndexCopy() const { return m_indexCopy; }
  // The bytes last written to the vertices (kept for inspection by tools).
  const std::vector<uint8_t>& GetVertexBytes() const { return m_vertexBytes; }

 private:
  c_RAWMESH() = default;
  bool Init(c_MODEL_MATERIAL* material, int32_t vertexCount, int32_t indexCount, int32_t ownBuffer);
  void Build(const MeshArrays& arrays, bool keepCopies, bool refill);
  void ReportUnsupportedVertexParts(bool refill) const;
  // Writes the parts `which` of every vertex into m_vertexBytes.
  void Fill(const MeshArrays& arrays, uint32_t which);
  void FillPositionsAndNormals(const MeshArrays& arrays);
  // The vertex parts a moving refill rewrites.
  uint32_t MovingParts(uint32_t movingChannels) const;
  void Upload(const uint16_t* indices);

  c_MODEL_MATERIAL* m_material = nullptr;
  int32_t m_lit = 1;
  int32_t m_second = 1;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  uint32_t m_fvf = 0;
  FvfLayout m_layout;
  c_VERTEX_RANGE* m_range = nullptr;
  int32_t m_ownBuffer = 0;
  std::vector<c_VECTOR4> m_positionCopy;
  std::vector<uint16_t> m_indexCopy;
  std::vector<uint8_t> m_vertexBytes;
};

// Mesh description for the model writers: the keys of one mesh block.
struct MeshDesc {
  const char* material = "";
  int32_t level = 0;
  c_MATRIX pivot;
  const char* barrelName = "";
  std::vector<c_VECTOR4> positions, normals, colors, uv0, uv1, uv2;
  std::vector<uint16_t> indices;
  MeshDesc() { pivot.SetIdentity(); }
};
// Writes the mesh keys into the current block (no block of its own).
void WriteMeshKeys(TexParser* writer, const MeshDesc& mesh);
