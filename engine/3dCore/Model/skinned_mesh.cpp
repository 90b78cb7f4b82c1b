/*
 * Loads one skinned mesh and bends it to the current bone pose, either through a matrix palette
 * for the effect or by moving vertices on the CPU. Load checks the tables, and the material's
 * vertex format decides which of the two ways applies. CreateDrawable then gives an instance
 * something to draw, and Skin gathers the bone matrices and passes them or the bent vertices to
 * it. Both ways share the slot numbering that MapBone and GatherBones agree on. The keys must
 * already be at the wanted time when Skin runs.
 */
#include "engine/3dCore/Model/skinned_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_file.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

namespace skinned_mesh {

const c_MATRIX& Identity() {
  static const c_MATRIX identity = [] {
    c_MATRIX m;
    m.SetIdentity();
    return m;
  }();
  return identity;
}

void AddScaled(c_MATRIX& target, const c_MATRIX& m, float w) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) target.m[i][j] += m.m[i][j] * w;
}

}  // namespace skinned_mesh

// Sums the bone matrices scaled by their weights: bones 3 and 7 with weights 0.75 and 0.25 give
// 0.75 * M3 + 0.25 * M7. Weights are used as they come, without normalising. A count outside 1 to
// 4 leaves the vertex unmoved, and a slot outside the array counts as identity.
c_MATRIX SkinBlendMatrix(const SkinInfluence& r, const c_MATRIX* matrices, int32_t matrixCount) {
  if (r.count < 1 || r.count > 4) return skinned_mesh::Identity();
  // The sum has to start from zero, not identity, because AddScaled adds to what is there.
  c_MATRIX s{};
  for (int32_t i = 0; i < r.count; ++i) {
    const int32_t slot = r.bones[i];
    const c_MATRIX& b = (slot >= 0 && slot < matrixCount) ? matrices[slot] : skinned_mesh::Identity();
    skinned_mesh::AddScaled(s, b, r.weights[i]);
  }
  return s;
}

c_SKINED_MESH::c_SKINED_MESH() {
  PivotMatrix.SetIdentity();
  for (int32_t i = 0; i < SKIN_PALETTE_SLOTS; ++i) Palette[i] = i;
}

c_SKINED_MESH::~c_SKINED_MESH() {
  delete HwMesh;
  if (Material) Material->Release();
}

// Turns a bone number into its palette slot. With the palette {4, 9, 2}, bone 9 gives 1, while
// bone 7 is reported and gives -1. Without a palette the bone number is the slot.
int32_t c_SKINED_MESH::MapBone(int32_t bone) const {
  if (PaletteCount == 0) return bone;
  for (int32_t i = 0; i < PaletteCount; ++i)
    if (Palette[i] == bone) return i;
  ReportError(nullptr);
  return -1;
}

bool c_SKINED_MESH::ReadPalette(TexParser* parser, uint64_t limit) {
  int32_t size = 0;
  parser->GetInt("BonesTransTabSize", &size, 0);
  // The table is optional; PaletteCount then stays 0, which means bones are used directly.
  if (size <= 0) return true;
  // A table larger than the palette cannot be handed to the effect.
  if (size > SKIN_PALETTE_SLOTS) {
    ReportError("Bone table of %i entries exceeds the palette (%i) !", size, SKIN_PALETTE_SLOTS);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ModelReadTable(parser, "BonesTransTab", size, 4, limit, bytes)) return false;
  for (int32_t i = 0; i < size; ++i) {
    Palette[i] = ModelLoadInt(bytes.data() + 4 * i);
    // GatherBones indexes BoneLinks with these entries unchecked, so a bad one is refused here.
    // BoneCount must therefore be set before this method runs.
    if (Palette[i] < 0 || Palette[i] >= BoneCount) {
      ReportError("Bone table entry %i beyond %i bones !", Palette[i], BoneCount);
      return false;
    }
  }
  // Set only once the whole table is valid, since a nonzero count switches MapBone and GatherBones
  // to the palette.
  PaletteCount = size;
  return true;
}

// Copies the current matrix of each used bone into slot order: with the palette {4, 9, 2},
// BoneMatrices[1] comes from bone 9. It reads whatever time the keys were last set to.
void c_SKINED_MESH::GatherBones() {
  const int32_t n = PaletteCount > 0 ? PaletteCount : BoneCount;
  BoneMatrices.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t link = PaletteCount > 0 ? Palette[i] : i;
    const c_BONE* bone = BoneLinks[static_cast<size_t>(link)];
    // A bone missing from the key file stays in the bind pose.
    BoneMatrices[static_cast<size_t>(i)] = bone ? bone->Current : skinned_mesh::Identity();
  }
}

// Bounds the vertices in the pose held by BoneMatrices. GatherBones has to run first, and the
// influences must already hold slots rather than bone numbers.
c_AABB c_SKINED_MESH::SkinnedBox() const {
  c_AABB box = ModelEmptyBoxOf();
  for (int32_t v = 0; v < VertexCount; ++v) {
    const c_MATRIX s = SkinBlendMatrix(Influences[static_cast<size_t>(v)], BoneMatrices.data(),
                                       static_cast<int32_t>(BoneMatrices.size()));
    c_VECTOR4 p;
    s.TransformPoint(Positions[static_cast<size_t>(v)], p);
    ModelGrowBox(box, c_AABB{p, p});
  }
  return box;
}

// Makes one box per key frame by stepping the keys through whole frames. It needs the positions
// and influences, so Load calls it before freeing them, and it leaves the shared keys at the last
// frame.
void c_SKINED_MESH::BuildFrameBoxes(const c_BONES_BASE* keys) {
  const int32_t frames = const_cast<c_BONES_BASE*>(keys)->GetFrameCount();
  FrameBoxes.reserve(static_cast<size_t>(frames));
  std::vector<c_MATRIX> compared;
  for (int32_t f = 0; f < frames; ++f) {
    const_cast<c_BONES_BASE*>(keys)->SetTime(static_cast<float>(f));
    GatherBones();
    // Frame 0 counts as moved, so that compared is filled and FrameBoxes.back() exists for later
    // frames.
    bool moved = f == 0;
    for (size_t i = 0; !moved && i < BoneMatrices.size(); ++i)
      for (int e = 0; e < 16 && !moved; ++e)
        moved = std::fabs(BoneMatrices[i].m[e / 4][e % 4] - compared[i].m[e / 4][e % 4]) > 0.005f;
    if (moved) {
      FrameBoxes.push_back(SkinnedBox());
      // Remembers the pose the last box was made from, not the previous frame. Steps of 0.002 thus
      // add up and trigger a new box once their sum passes 0.005.
      compared = BoneMatrices;
    } else {
      FrameBoxes.push_back(FrameBoxes.back());
    }
  }
}

// Wraps the frame into the table: with 10 boxes, frame 23 and frame -3 both give box 3. Widening
// to 64 bits first lets even the smallest int32_t be negated.
c_AABB c_SKINED_MESH::GetFrameBox(int32_t frame) const {
  if (FrameBoxes.empty()) return Box;
  const int64_t f = std::llabs(static_cast<long long>(frame));
  return FrameBoxes[static_cast<size_t>(f % static_cast<int64_t>(FrameBoxes.size()))];
}

// Hands out pointers into this mesh's own tables, with null for an absent one. They hold only
// until a table is resized or freed.
MeshArrays c_SKINED_MESH::UnskinnedArrays() const {
  MeshArrays a;
  a.positions = Positions.empty() ? nullptr : Positions.data();
  a.normals = Normals.empty() ? nullptr : Normals.data();
  a.colors = Colors.empty() ? nullptr : Colors.data();
  a.speculars = Speculars.empty() ? nullptr : Speculars.data();
  for (int c = 0; c < 4; ++c) a.tex[c] = Uv[c].empty() ? nullptr : Uv[c].data();
  a.indices = Indices.empty() ? nullptr : Indices.data();
  return a;
}

// Returns a new mesh owned by the caller, or null. Once the block is entered, each way out leaves
// it again, so the parser stands where it did before.
c_SKINED_MESH* c_SKINED_MESH::Load(TexParser* parser, int32_t k, const std::vector<c_BONE*>& boneLinks,
                                   const c_BONES_BASE* keys, int32_t frameBounds, uint64_t limit) {
  if (!parser->EnterBlock(k)) {
    ReportError(nullptr);
    return nullptr;
  }
  auto* mesh = new c_SKINED_MESH();
  // Deletes the half-built mesh on any failed return; the successful end releases it to the
  // caller.
  std::unique_ptr<c_SKINED_MESH> guard(mesh);
  mesh->BoneLinks = boneLinks;
  mesh->BoneCount = static_cast<int32_t>(boneLinks.size());
  mesh->m_keys = keys;
  auto fail = [parser]() -> c_SKINED_MESH* {
    parser->LeaveBlock();
    return nullptr;
  };
  char materialName[512] = "";
  if (!parser->GetString("MaterialName", materialName, sizeof(materialName), 1) ||
      !parser->GetInt("VertexesNum", &mesh->VertexCount, 1) || !parser->GetInt("FacesNum", &mesh->IndexCount, 1))
    return fail();
  parser->GetInt("LODLevel", &mesh->LodLevel, 0);
  const int32_t v = mesh->VertexCount, f = mesh->IndexCount;
  // FacesNum counts indices, so it must divide by 3. Without indices the vertices themselves form
  // the triangles: 4 vertices with 6 indices pass, 4 vertices with none do not.
  if (v <= 0 || f < 0 || f % 3 != 0 || (f == 0 && v % 3 != 0)) {
    ReportError("Mesh is broken [%i][%i] !", v, f);
    return fail();
  }
  if (f > MESH_MAX_INDICES) {
    ReportError("Cannot create index buffer -- too many faces [%i] !", f);
    return fail();
  }
  mesh->Material = ModelGetMaterial(parser, materialName);
  if (!mesh->Material) return fail();
  const FvfLayout layout = DecodeFvf(mesh->Material->GetFVF());
  if (!layout.valid) return fail();
  // A vertex format with blend data selects the palette way; otherwise the vertices are bent on
  // the CPU.
  mesh->m_hardware = layout.blended != 0;
  const int32_t nad = mesh->Material->GetNormalAsDiffuse();
  const int32_t tas = mesh->Material->GetTangentAsSpecular();
  const int32_t tangentChannel = mesh->Material->HaveTangent() ? mesh->Material->GetTangentChannel() : -1;
  if (!layout.blended && (nad || tas)) ReportError("This combination is not supported !");

  std::vector<uint8_t> bytes;
  if (!ModelReadTable(parser, "VertexTable", v, 16, limit, bytes)) return fail();
  mesh->Positions = ModelVectorsOf(bytes);
  // A record is 36 bytes: the count at 0, four bone numbers from 4 and four weights from 20.
  if (!ModelReadTable(parser, "InfTable", v, 36, limit, bytes)) return fail();
  mesh->Influences.resize(static_cast<size_t>(v));
  for (int32_t i = 0; i < v; ++i) {
    const uint8_t* p = bytes.data() + static_cast<size_t>(i) * 36;
    SkinInfluence& r = mesh->Influences[static_cast<size_t>(i)];
    r.count = ModelLoadInt(p);
    for (int b = 0; b < 4; ++b) {
      r.bones[b] = ModelLoadInt(p + 4 + 4 * b);
      r.weights[b] = ModelLoadFloat(p + 20 + 4 * b);
    }
    // Only the slots in use are checked. A record whose count is outside 1 to 4 is accepted, and
    // its vertex later stays unmoved.
    for (int b = 0; r.count >= 1 && r.count <= 4 && b < r.count; ++b)
      if (r.bones[b] < 0 || r.bones[b] >= mesh->BoneCount) {
        ReportError("Influence bone %i beyond %i bones !", r.bones[b], mesh->BoneCount);
        return fail();
      }
  }
  if (layout.normal || nad) {
    if (!ModelReadTable(parser, "NormalsTable", v, 16, limit, bytes)) return fail();
    mesh->Normals = ModelVectorsOf(bytes);
  }
  // Normals force the colours to be read too, because the marker loop below indexes Colors for
  // each normal.
  if (layout.diffuse || !mesh->Normals.empty()) {
    if (!ModelReadTable(parser, "ColorsTable", v, 16, limit, bytes)) return fail();
    mesh->Colors = ModelVectorsOf(bytes);
  }
  // Speculars are optional: a missing table leaves them empty instead of failing. The size is
  // compared with the limit before memory is taken for it.
  if (layout.specular && static_cast<uint64_t>(v) * 16 <= limit) {
    bytes.resize(static_cast<size_t>(v) * 16);
    if (parser->GetData("SpecularTable", bytes.data(), static_cast<int>(bytes.size()), 0))
      mesh->Speculars = ModelVectorsOf(bytes);
  }
  static const char* const kUv[4] = {"UVC0Table", "UVC1Table", "UVC2Table", "UVC3Table"};
  for (int c = 0; c < 4; ++c) {
    // A channel is read when the vertex format has it, or when it supplies the tangent that is
    // stored as specular.
    if (!layout.texSizes[c] && !(tas && tangentChannel == c)) continue;
    if (!ModelReadTable(parser, kUv[c], v, 16, limit, bytes)) return fail();
    mesh->Uv[c] = ModelVectorsOf(bytes);
  }
  for (size_t i = 0; i < mesh->Normals.size(); ++i) {
    const c_VECTOR4& c = mesh->Colors[i];
    // The spare w of a normal carries a per-vertex flag taken from the colour, 1 when y is above
    // 0.95 and z is exactly 0 while the global switch is on.
    mesh->Normals[i].w = (c.y > 0.95f && c.z == 0.0f && g_ModelGreenMarker) ? 1.0f : 0.0f;
  }
  parser->GetMatrix("PivotMatrix", &mesh->PivotMatrix.m[0][0], 0);
  mesh->Box = ModelEmptyBoxOf();
  for (const c_VECTOR4& p : mesh->Positions) ModelGrowBox(mesh->Box, c_AABB{p, p});
  if (f > 0) {
    if (!ModelReadTable(parser, "FacesTable", f, 2, limit, bytes)) return fail();
    mesh->Indices.resize(static_cast<size_t>(f));
    for (int32_t i = 0; i < f; ++i) {
      // Indices are stored low byte first: bytes 0x34, 0x12 give 0x1234.
      mesh->Indices[static_cast<size_t>(i)] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      if (mesh->Indices[static_cast<size_t>(i)] >= v) {
        ReportError("Face index %i beyond %i vertices !", mesh->Indices[static_cast<size_t>(i)], v);
        return fail();
      }
    }
  }
  int32_t barrel = 0;
  parser->GetBool("BarrelFlag", &barrel, 0);
  if (barrel) ReportError("Barrel flag unsupported for skinned models !");
  // The palette must be known before the influences are turned into slots in either branch below.
  if (!mesh->ReadPalette(parser, limit)) return fail();

  if (layout.blended) {
    if (mesh->PaletteCount == 0 && mesh->BoneCount > SKIN_PALETTE_SLOTS) {
      // More matrices than the effect's palette holds: refused.
      ReportError("Model have more than %i active bones (%i) !", SKIN_PALETTE_SLOTS, mesh->BoneCount);
      return fail();
    }
    mesh->HwMesh = c_RAWMESH::CreateEmpty(mesh->Material, v, f, mesh->Lit, mesh->Second, 0);
    if (!mesh->HwMesh) return fail();
    // Sixteen bytes per vertex: three float weights, then four palette indices. The zero fill
    // means weight 0 and palette entry 0 for parts not written.
    mesh->BlendData.assign(static_cast<size_t>(v) * 16, 0);
    for (int32_t i = 0; i < v; ++i) {
      SkinInfluence& r = mesh->Influences[static_cast<size_t>(i)];
      uint8_t* e = mesh->BlendData.data() + static_cast<size_t>(i) * 16;
      if (r.count < 1 || r.count > 4) {
        // Full weight on entry 0, which c_SKINED_MESH_HW keeps as identity, so the vertex stays
        // unmoved as in SkinBlendMatrix.
        ModelStoreFloat(e, 1.0f);
        continue;
      }
      int32_t s[4] = {0, 0, 0, 0};
      // The slot is also written back to the record, because SkinnedBox looks up BoneMatrices by
      // slot.
      for (int b = 0; b < r.count; ++b) s[b] = r.bones[b] = mesh->MapBone(r.bones[b]);
      ModelStoreFloat(e, r.weights[0]);
      ModelStoreFloat(e + 4, r.count >= 2 ? r.weights[1] : 0.0f);
      ModelStoreFloat(e + 8, r.count >= 3 ? r.weights[2] : 0.0f);
      // Indices run backwards, the first influence in the last byte, and are shifted by 1 past the
      // identity entry. Slots 5 and 2 with weights 0.7 and 0.3 give floats 0.7, 0.3, 0 and bytes
      // 0, 0, 3, 6. A slot of -1 becomes 0. The fourth weight is not stored.
      e[12] = static_cast<uint8_t>(r.count == 4 ? s[3] + 1 : 0);
      e[13] = static_cast<uint8_t>(r.count >= 3 ? s[2] + 1 : 0);
      e[14] = static_cast<uint8_t>(r.count >= 2 ? s[1] + 1 : 0);
      e[15] = static_cast<uint8_t>(s[0] + 1);
    }
    MeshArrays a = mesh->UnskinnedArrays();
    a.blend = mesh->BlendData.data();
    mesh->HwMesh->Refill(a, &mesh->Box);
    // Has to come before the tables below are freed, since the boxes are computed from positions
    // and influences.
    if (frameBounds) mesh->BuildFrameBoxes(keys);
    // Only the blend data and the shared buffer stay.
    for (auto* table : {&mesh->Positions, &mesh->Normals, &mesh->Colors, &mesh->Speculars, &mesh->Uv[0],
                        &mesh->Uv[1], &mesh->Uv[2], &mesh->Uv[3]})
      std::vector<c_VECTOR4>().swap(*table);
    std::vector<SkinInfluence>().swap(mesh->Influences);
    std::vector<uint16_t>().swap(mesh->Indices);
  } else {
    ReportWarning("WARNING::Software skin used couse there is no shader function for HWSkin (update your *.efx files !).");
    const int32_t binormal = mesh->Material->GetBinormalChannel();
    if (tangentChannel >= 0 && tangentChannel < 4) mesh->TangentFlags[tangentChannel] = 1;
    if (binormal >= 0 && binormal < 4) mesh->TangentFlags[binormal] = 1;
    // The skinning loops write these by vertex index without growing them, so they get their full
    // size here.
    mesh->SkinnedPositions.resize(static_cast<size_t>(v));
    if (!mesh->Normals.empty()) mesh->SkinnedNormals.resize(static_cast<size_t>(v));
    // Only channels holding tangents or binormals turn with the bones; an empty SkinnedUv entry
    // later marks a channel as fixed.
    for (int c = 0; c < 4; ++c)
      if (mesh->TangentFlags[c] && !mesh->Uv[c].empty()) mesh->SkinnedUv[c].resize(static_cast<size_t>(v));
    // Same change from bone number to slot as above, needed before the frame boxes and before
    // skinning.
    for (SkinInfluence& r : mesh->Influences)
      for (int b = 0; r.count >= 1 && r.count <= 4 && b < r.count; ++b) r.bones[b] = mesh->MapBone(r.bones[b]);
    if (frameBounds) mesh->BuildFrameBoxes(keys);
  }
  parser->LeaveBlock();
  return guard.release();
}

// In the palette way drawables refer to the one shared HwMesh. In the CPU way each gets its own
// buffer, because its vertices are rewritten for its instance's pose. The result can be null.
c_MESH* c_SKINED_MESH::CreateDrawable() {
  if (m_hardware) {
    if (!HwMesh) return nullptr;
    return new c_SKINED_MESH_HW(HwMesh, PaletteCount > 0 ? PaletteCount : BoneCount);
  }
  c_RAWMESH* mesh = c_RAWMESH::CreateEmpty(Material, VertexCount, IndexCount, Lit, Second, 1);
  if (mesh) {
    mesh->m_detailLevel = LodLevel;
    mesh->Refill(UnskinnedArrays(), &Box);
  }
  return mesh;
}

// Expects a drawable made by this mesh's CreateDrawable, as the cast below relies on it; null is
// ignored.
void c_SKINED_MESH::Skin(c_MESH* drawable) {
  if (!drawable) return;
  GatherBones();
  if (m_hardware) {
    drawable->SetBonePalette(BoneMatrices.data());
    return;
  }
  auto* target = static_cast<c_RAWMESH*>(drawable);
  // One bit per texture channel that turns with the bones: channels 1 and 2 give 6.
  uint32_t moving = 0;
  for (int c = 0; c < 4; ++c)
    if (!SkinnedUv[c].empty()) moving |= 1u << c;
  // Writing straight into the vertex buffer covers positions and normals only, so it is not tried
  // when a channel moves. If no buffer is given, the tables below are filled instead.
  const c_RAWMESH::MovingWrite out = moving ? c_RAWMESH::MovingWrite{} : target->BeginMovingWrite(moving);
  if (out.bytes) {
    SkinIntoVertices(out);
    target->EndMovingWrite(SkinnedPositions.data(), m_skinnedBox);
    return;
  }
  SkinTables();
  MeshArrays a;
  a.positions = SkinnedPositions.data();
  a.normals = SkinnedNormals.empty() ? nullptr : SkinnedNormals.data();
  a.colors = Colors.empty() ? nullptr : Colors.data();
  a.speculars = Speculars.empty() ? nullptr : Speculars.data();
  for (int c = 0; c < 4; ++c)
    a.tex[c] = !SkinnedUv[c].empty() ? SkinnedUv[c].data() : (Uv[c].empty() ? nullptr : Uv[c].data());
  // Fixed tables are passed along too, while the mask tells which texture channels changed.
  target->RefillMoving(a, moving, &m_skinnedBox);
}

namespace skinned_mesh {

// The arithmetic of c_MATRIX::TransformPoint and TransformDirection, inline
// for the per-vertex loops.
inline void Point(const c_MATRIX& s, const c_VECTOR4& src, c_VECTOR4& r) {
  const float x = src.x, y = src.y, z = src.z;
  r.x = x * s.m[0][0] + y * s.m[1][0] + z * s.m[2][0] + s.m[3][0];
  r.y = x * s.m[0][1] + y * s.m[1][1] + z * s.m[2][1] + s.m[3][1];
  r.z = x * s.m[0][2] + y * s.m[1][2] + z * s.m[2][2] + s.m[3][2];
  r.w = 1.0f;
}

// Leaves out row 3, because a direction must not shift with the bone. The length is not restored
// after blending.
inline void Direction(const c_MATRIX& s, const c_VECTOR4& src, c_VECTOR4& r) {
  const float x = src.x, y = src.y, z = src.z;
  r.x = x * s.m[0][0] + y * s.m[1][0] + z * s.m[2][0];
  r.y = x * s.m[0][1] + y * s.m[1][1] + z * s.m[2][1];
  r.z = x * s.m[0][2] + y * s.m[1][2] + z * s.m[2][2];
  r.w = 1.0f;
}

inline void Store3(uint8_t* p, const c_VECTOR4& v) {
  std::memcpy(p, &v.x, 4);
  std::memcpy(p + 4, &v.y, 4);
  std::memcpy(p + 8, &v.z, 4);
}

// The blend for vertex v: made again only when its record differs bit for
// bit from the last one (neighbouring vertices mostly share their influences).
struct BlendCache {
  // Points at the caller's record, so Influences must not change during a pass. Each pass makes a
  // new cache, since a kept one would return a blend of the previous pose.
  const SkinInfluence* last = nullptr;
  c_MATRIX s{};
  const c_MATRIX& For(const SkinInfluence& r, const std::vector<c_MATRIX>& bones) {
    if (!last || std::memcmp(last, &r, sizeof(SkinInfluence)) != 0) {
      last = &r;
      s = SkinBlendMatrix(r, bones.data(), static_cast<int32_t>(bones.size()));
    }
    // The reference is to the cache's own matrix and is overwritten by a later differing record.
    return s;
  }
};

}  // namespace skinned_mesh

// Bends each vertex once and writes it to both SkinnedPositions and the buffer. The kept copy goes
// to EndMovingWrite and also feeds the box, so nothing is read back from the buffer.
void c_SKINED_MESH::SkinIntoVertices(const c_RAWMESH::MovingWrite& out) {
  c_AABB box = ModelEmptyBoxOf();
  skinned_mesh::BlendCache blend;
  // The buffer may lack a place for normals; they are then still bent into SkinnedNormals but not
  // stored.
  const bool normals = out.normals && !Normals.empty();
  uint8_t* p = out.bytes;
  // The pointer steps by the buffer's stride, with the position at the start of each vertex and
  // the normal at normalAt.
  for (size_t v = 0; v < static_cast<size_t>(VertexCount); ++v, p += out.stride) {
    const c_MATRIX& s = blend.For(Influences[v], BoneMatrices);
    c_VECTOR4& q = SkinnedPositions[v];
    skinned_mesh::Point(s, Positions[v], q);
    ModelGrowBox(box, q);
    skinned_mesh::Store3(p, q);
    if (!SkinnedNormals.empty()) {
      c_VECTOR4& n = SkinnedNormals[v];
      skinned_mesh::Direction(s, Normals[v], n);
      if (normals) skinned_mesh::Store3(p + out.normalAt, n);
    }
  }
  m_skinnedBox = box;
}

// Fills the skinned tables that Skin passes to RefillMoving, including the turning texture
// channels.
void c_SKINED_MESH::SkinTables() {
  const int32_t tangentChannel = Material->HaveTangent() ? Material->GetTangentChannel() : -1;
  c_AABB box = ModelEmptyBoxOf();
  skinned_mesh::BlendCache blend;
  for (size_t v = 0; v < static_cast<size_t>(VertexCount); ++v) {
    const c_MATRIX& s = blend.For(Influences[v], BoneMatrices);
    skinned_mesh::Point(s, Positions[v], SkinnedPositions[v]);
    ModelGrowBox(box, SkinnedPositions[v]);
    if (!Normals.empty()) skinned_mesh::Direction(s, Normals[v], SkinnedNormals[v]);
    for (int c = 0; c < 4; ++c) {
      if (SkinnedUv[c].empty()) continue;
      c_VECTOR4& t = SkinnedUv[c][v];
      skinned_mesh::Direction(s, Uv[c][v], t);
      // The tangent is negated after it is turned; a binormal channel is turned only.
      if (c == tangentChannel) {
        t.x = -t.x;
        t.y = -t.y;
        t.z = -t.z;
      }
    }
  }
  m_skinnedBox = box;
}

// Holds one matrix more than there are slots. Entry 0 stays identity for unmoved vertices and
// missing slots, which is why the stored indices are shifted by 1.
c_SKINED_MESH_HW::c_SKINED_MESH_HW(c_RAWMESH* source, int32_t n)
    : m_source(source), m_n(n), m_palette(static_cast<size_t>(n) + 1) {
  for (c_MATRIX& m : m_palette) m.SetIdentity();
  m_vertexCount = source->m_vertexCount;
  m_indexCount = source->m_indexCount;
  m_box = source->m_box;
}

// Slot i goes to entry i + 1, transposed: three matrices fill entries 1 to 3. The array must hold
// as many matrices as the constructor was told, which GatherBones ensures by using the same count
// rule as CreateDrawable.
void c_SKINED_MESH_HW::SetBonePalette(const c_MATRIX* matrices) {
  if (!matrices) return;
  for (int32_t i = 0; i < m_n; ++i) matrices[i].Transpose(m_palette[static_cast<size_t>(i) + 1]);
}

// Writes the same 36-byte influence records that Load reads. Influences hold bone numbers even
// with a palette table, since Load does the mapping to slots.
void WriteSkinMeshKeys(TexParser* w, const SkinMeshDesc& m) {
  WriteMeshKeys(w, m.mesh);
  std::vector<uint8_t> bytes(m.influences.size() * 36);
  for (size_t i = 0; i < m.influences.size(); ++i) {
    uint8_t* p = bytes.data() + i * 36;
    ModelStoreInt(p, m.influences[i].count);
    for (int b = 0; b < 4; ++b) {
      ModelStoreInt(p + 4 + 4 * b, m.influences[i].bones[b]);
      ModelStoreFloat(p + 20 + 4 * b, m.influences[i].weights[b]);
    }
  }
  if (!bytes.empty()) w->PutData("InfTable", bytes.data(), static_cast<int>(bytes.size()));
  // Without a table neither key is written, and ReadPalette takes the missing size as no palette.
  if (!m.paletteTable.empty()) {
    const auto size = static_cast<int32_t>(m.paletteTable.size());
    w->PutInt("BonesTransTabSize", &size);
    std::vector<uint8_t> table(m.paletteTable.size() * 4);
    for (size_t i = 0; i < m.paletteTable.size(); ++i) ModelStoreInt(table.data() + 4 * i, m.paletteTable[i]);
    w->PutData("BonesTransTab", table.data(), static_cast<int>(table.size()));
  }
}
