// Vertex formats, the vertex pools, drawing on the recording device and
// ray picks against meshes.
#include <cstring>

#include "engine/3dCore/Model/rawmesh.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace rawmesh_test {

using namespace modeltest;

TEST_F(ModelTest, VertexFormatsDecodeToTheirLayout) {
  struct Case {
    const char* name;
    uint32_t fvf;
    int32_t stride;
    uint32_t unknown;
  };
  // Strides add up part by part. The first case is 12 for position, 12 for normal, 4 for diffuse,
  // 8 and 12 for the two sets, or 48. Each set has a two-bit size code from bit 16 up: 0 is two
  // floats, 1 is three and 3 is one, so 1u << 18 widens the second set. In 0x500 the count of five
  // is cut to four and the surplus 0x100 comes back as unknown.
  const Case cases[] = {
      // position, normal, diffuse, sets of 2 and 3 floats
      {"sizes 2 and 3", 0x002 | 0x010 | 0x040 | 0x200 | (1u << 18), 48, 0},
      {"five sets read as four", 0x002 | 0x500, 12 + 4 * 8, 0x100},
      // blend floats with the bone-index word in the diffuse place
      {"skin", 0x00C | 0x010 | 0x040 | 0x100, 32 + 12 + 8, 0},
      {"specular and a one-float set", 0x002 | 0x080 | 0x100 | (3u << 16), 12 + 4 + 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3dtest::Errors().clear();
    const FvfLayout l = DecodeFvf(c.fvf);
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.stride, c.stride);
    EXPECT_EQ(l.unknown, c.unknown);
    if (c.unknown) {
      EXPECT_TRUE(HasError("Unknown FVF flags ! [100]"));
    }
  }
  EXPECT_EQ(DecodeFvf(0x010).valid, 0);  // no position form

  // Absent parts are skipped; the blended form puts the bone bytes after the normal.
  const FvfLayout skin = DecodeFvf(0x00C | 0x010 | 0x040);
  VertexParts v;
  v.position = Vec4(1, 2, 3);
  v.blend = Vec4(0.25f, 0.75f, 0, 1);
  v.normal = Vec4(0, 0, 1);
  // This layout puts position at byte 0, blend floats at 12, the normal at 28 and the bone bytes
  // at 40, a stride of 44. The ten floats read back cover the first 40 bytes, and the bone bytes
  // are checked on their own at 42 and 43.
  const uint8_t bones[4] = {0, 0, 3, 2};
  std::memcpy(v.boneIndices, bones, 4);
  std::vector<uint8_t> bytes(static_cast<size_t>(skin.stride));
  WriteVertex(bytes.data(), skin, v);
  float f[10];
  std::memcpy(f, bytes.data(), 40);
  EXPECT_FLOAT_EQ(f[3], 0.25f);
  EXPECT_FLOAT_EQ(f[9], 1.0f);  // normal z
  EXPECT_EQ(bytes[42], 3);
  EXPECT_EQ(bytes[43], 2);
}

TEST_F(ModelTest, VertexPoolsPlaceRangesFirstFitBy128Vertices) {
  // Slots are 128 vertices each, so 129 vertices take slots 0 and 1 and the next range starts at 2
  // * 128 = 256. The free count drops by the 129 asked for, not by the 256 the slots cover.
  c_VERTEX_RANGE* a = c_OBJECT_MANAGER::AllocateVertices(0x112, 32, 129);
  ASSERT_TRUE(a);
  c_VERTEX_POOL* pool = a->pool;
  EXPECT_EQ(pool->freeVertices, VERTEX_POOL_SIZE - 129);
  EXPECT_EQ(pool->slots[1], 1);
  EXPECT_EQ(pool->slots[2], 0);
  c_VERTEX_RANGE* b = c_OBJECT_MANAGER::AllocateVertices(0x112, 32, 10);
  EXPECT_EQ(b->pool, pool);
  EXPECT_EQ(b->first, 256);
  c_VERTEX_RANGE* other = c_OBJECT_MANAGER::AllocateVertices(0x102, 20, 10);
  EXPECT_NE(other->pool, pool);  // another format gets its own pool
  // A request larger than a whole pool gives null; it is not split over several pools.
  EXPECT_EQ(c_OBJECT_MANAGER::AllocateVertices(0x112, 32, VERTEX_POOL_SIZE + 1), nullptr);

  ASSERT_TRUE(a->Lock());
  EXPECT_EQ(b->Lock(), nullptr);  // one locked range per pool
  EXPECT_TRUE(HasError("<assertion>"));
  // Only a is unlocked, since b never obtained its lock.
  a->Unlock();

  // Free returns the vertices to the pool but leaves the range object with the caller, who must
  // delete it as a second step. Slots 0 and 1 are then open, so the 100 vertices land at 0 and not
  // behind b.
  a->Free();
  delete a;
  c_VERTEX_RANGE* c = c_OBJECT_MANAGER::AllocateVertices(0x112, 32, 100);
  EXPECT_EQ(c->first, 0);  // first fit reuses the freed run
  for (c_VERTEX_RANGE* r : {b, c, other}) {
    r->Free();
    delete r;
  }
  EXPECT_TRUE(c_OBJECT_MANAGER::Pools().empty());  // a pool goes with its last range
}

// Unindexed triangles in a row along x, one unit apart.
std::vector<c_VECTOR4> Strip(int triangles) {
  std::vector<c_VECTOR4> p;
  for (int t = 0; t < triangles; ++t) {
    const float x = static_cast<float>(t);
    p.push_back(Vec4(x, 0, 0, 1));
    p.push_back(Vec4(x + 1, 0, 0, 1));
    p.push_back(Vec4(x, 1, 0, 1));
  }
  return p;
}

TEST_F(ModelTest, UnindexedMeshesDrawInBatchesOfTheDeviceMaximum) {
  // The order matters: the manager goes down before the device it works on, and the profile with
  // the lower limit is set before Create makes the new device. The manager then comes up again on
  // that device.
  c_OBJECT_MANAGER::Shutdown();
  D3DInterface::Shutdown(0);
  D3D9AdapterProfile profile = D3D9_DefaultAdapterProfile();
  profile.caps.MaxPrimitiveCount = 100;
  D3D9_SetAdapterProfile(&profile);
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  c_OBJECT_MANAGER::Init();

  auto* material = new c_STANDIN_MATERIAL(0x002);
  const std::vector<c_VECTOR4> positions = Strip(250);
  MeshArrays arrays;
  arrays.positions = positions.data();
  c_RAWMESH* mesh = c_RAWMESH::CreateFromArrays(material, 0, 750, 0, 1, 1, 0, arrays);
  ASSERT_TRUE(mesh);
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  // Primitive type 4 is the Direct3D triangle list. With at most 100 triangles a call, 250 split
  // into 100, 100 and 50, and each start moves on by 100 * 3 = 300 vertices. The return value is
  // the total over all batches. Type 2, a line list, draws nothing and reports an error.
  EXPECT_EQ(mesh->Draw(0x002, 4), 250);
  std::vector<std::pair<UINT, UINT>> draws;
  for (const D3D9Event& e : Record().events)
    if (e.kind == D3D9_EVENT_DRAW) draws.emplace_back(e.start, e.primitiveCount);
  const std::vector<std::pair<UINT, UINT>> expected = {{0, 100}, {300, 100}, {600, 50}};
  EXPECT_EQ(draws, expected);
  EXPECT_EQ(mesh->Draw(0x002, 2), 0);
  EXPECT_TRUE(HasError("Unknown primitive type !"));
  // The test gives up its own material reference only after the mesh is gone. The material is
  // counted, so it is released and not deleted.
  delete mesh;
  material->Release();
}

TEST_F(ModelTest, MeshCountsThatCannotBeDrawnAreRefused) {
  auto* material = new c_STANDIN_MATERIAL(0x002);
  const std::vector<c_VECTOR4> positions = Strip(4);
  std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 12};
  MeshArrays arrays;
  arrays.positions = positions.data();
  arrays.indices = indices.data();
  struct Case {
    int32_t vertices, indices;
    const char* report;
  };
  // Vertex counts without indices, and index counts, must be multiples of three, and zero vertices
  // are refused too. Both large counts are multiples of three, so they get past that rule and meet
  // their own limits. The arrays hold just 12 positions and 6 indices, so those two cases have to
  // fail before the data is read. With 12 vertices the highest valid index is 11.
  const Case cases[] = {
      {10, 0, "Mesh is broken [10][0] !"},
      {0, 0, "Mesh is broken [0][0] !"},
      {9, 4, "Mesh is broken [9][4] !"},
      {9, 65538, "Cannot create index buffer -- too many faces [65538] !"},
      {12, 6, "Face index 12 beyond 12 vertices !"},
      {VERTEX_POOL_SIZE + 4, 0, "Mesh of 32772 vertices does not fit a vertex pool !"},
  };
  for (const Case& c : cases) {
    d3dtest::Errors().clear();
    EXPECT_EQ(c_RAWMESH::CreateFromArrays(material, 0, c.vertices, c.indices, 1, 1, 0, arrays), nullptr) << c.report;
    EXPECT_TRUE(HasError(c.report)) << c.report;
  }
  EXPECT_EQ(material->RefCount(), 1);  // nothing kept by refused meshes
  material->Release();
}

TEST_F(ModelTest, RayPicksReportWorldDistances) {
  auto* material = new c_STANDIN_MATERIAL(0x002);
  const std::vector<c_VECTOR4> positions = Strip(3);
  MeshArrays arrays;
  arrays.positions = positions.data();
  c_RAWMESH* pooled = c_RAWMESH::CreateFromArrays(material, 0, 9, 0, 1, 1, 0, arrays);
  c_RAWMESH* own = c_RAWMESH::CreateFromArrays(material, 0, 9, 0, 1, 1, 1, arrays);
  ASSERT_TRUE(pooled && own);
  c_RAY down;
  // The ray meets the second triangle: from its corner at x = 1 the hit is 0.2 along x and 0.2
  // along y, a sum below 1 and so inside. It starts 5 above the plane.
  down.Set(Vec4(1.2f, 0.2f, 5), Vec4(0, 0, -1));
  EXPECT_NEAR(pooled->IntersectRay(down, Identity()), 5.0f, 1e-4f);
  c_MATRIX scale = Identity();
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2.0f;
  c_RAY scaled;
  // Undoing the scale of 2 turns this into the ray above, with a distance of 5 in mesh space. The
  // result must be 10, measured in the world.
  scaled.Set(Vec4(2.4f, 0.4f, 10), Vec4(0, 0, -1));
  EXPECT_NEAR(pooled->IntersectRay(scaled, scale), 10.0f, 1e-3f);
  c_RAY miss;
  miss.Set(Vec4(1.2f, 5, 5), Vec4(0, 0, -1));
  EXPECT_FLOAT_EQ(pooled->IntersectRay(miss, Identity()), -1.0f);
  // A mesh that cannot be tested answers 1e8, not the -1 of a miss, so callers have to tell the
  // two apart.
  EXPECT_FLOAT_EQ(own->IntersectRay(down, Identity()), 1e8f);  // no copy kept to test
  delete pooled;
  delete own;
  material->Release();
}

TEST_F(ModelTest, NormalsTakenAsDiffuseCarryTheGreenMarkerInAlpha) {
  auto* material = new c_STANDIN_MATERIAL(0x002 | 0x040);
  material->m_normalAsDiffuse = 1;
  const std::vector<c_VECTOR4> positions = Strip(1);
  const std::vector<c_VECTOR4> normals(3, Vec4(0, 0, 1));
  // With the marker on, only the exact green of the first vertex gets alpha 0. A blue of 0.1 is
  // enough to miss the match, and white misses it too. With the marker off all three keep alpha
  // 0xFF.
  const std::vector<c_VECTOR4> colours = {Vec4(0, 1, 0, 1), Vec4(0, 1, 0.1f, 1), Vec4(1, 1, 1, 1)};
  MeshArrays arrays;
  arrays.positions = positions.data();
  arrays.normals = normals.data();
  arrays.colors = colours.data();
  const struct {
    int32_t marker;
    uint32_t alpha[3];
  } cases[] = {{1, {0x00, 0xFF, 0xFF}}, {0, {0xFF, 0xFF, 0xFF}}};
  for (const auto& c : cases) {
    g_ModelGreenMarker = c.marker;
    c_RAWMESH* mesh = c_RAWMESH::CreateFromArrays(material, 0, 3, 0, 1, 1, 0, arrays);
    ASSERT_TRUE(mesh);
    for (int v = 0; v < 3; ++v) {
      uint32_t word;
      // Each vertex is 16 bytes, 12 of position and then the packed word, whose top byte is alpha.
      std::memcpy(&word, mesh->GetVertexBytes().data() + v * 16 + 12, 4);
      EXPECT_EQ(word >> 24, c.alpha[v]) << c.marker << " " << v;
      EXPECT_EQ(word & 0xFFFFFF, 0x7F7FFFu);  // (0, 0, 1) packed as 0.5, 0.5, 1
    }
    delete mesh;
  }
  // The marker is a global, so it is set back to 1 for the tests that follow.
  g_ModelGreenMarker = 1;
  material->Release();
}

// Colours used as diffuse, and normals a refill cannot pack, are reported
// through the error handler; the vertices are written all the same.
TEST_F(ModelTest, DiffuseWithoutNormalsIsReportedAsNotSupported) {
  const std::vector<c_VECTOR4> positions = Strip(1);
  const std::vector<c_VECTOR4> normals(3, Vec4(0, 0, 1));
  MeshArrays arrays;
  arrays.positions = positions.data();
  arrays.normals = normals.data();
  const struct {
    const char* name;
    uint32_t fvf;
    int32_t normalAsDiffuse;
    int built, refilled;  // "Not supported !" reports
  } cases[] = {
      {"colours as diffuse", 0x002 | 0x040, 0, 1, 0},
      {"normals as diffuse", 0x002 | 0x040, 1, 0, 1},
      {"no diffuse", 0x002 | 0x010, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* material = new c_STANDIN_MATERIAL(c.fvf);
    material->m_normalAsDiffuse = c.normalAsDiffuse;
    d3dtest::Errors().clear();
    c_RAWMESH* mesh = c_RAWMESH::CreateFromArrays(material, 0, 3, 0, 1, 1, 0, arrays);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(CountError("Not supported !"), c.built);
    // Cleared between the two steps so that a report from building is not counted again for the
    // refill. Colours are reported when the mesh is built, normals only when it is refilled.
    d3dtest::Errors().clear();
    mesh->Refill(arrays, nullptr);
    EXPECT_EQ(CountError("Not supported !"), c.refilled);
    delete mesh;
    material->Release();
  }
}

}  // namespace rawmesh_test
