// Ground stamps: the indexed and triangle-list forms, smooth and flat
// normals, height updates, device loss and the refused grids.
#include <vector>

#include "engine/3dCore/Model/groundstamp_object.h"
#include "engine/3dCore/Model/model_render.h"
#include "engine/3dCore/Model/rawmesh.h"
#include "engine/3dCore/Render/renderer.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace ground_stamp_test {

using namespace modeltest;

// Checks the mesh that a grid of 16-bit heights turns into, on a device that draws nothing. Most
// cases build an entity from the grid, reach its stamp through StampOf and read back positions,
// normals, indices, box and raw mesh; a few build the stamp directly or go through the renderer's
// hooks. The expected numbers rest on one scale: grid points are 6 units apart, raw height 4096 is
// level zero and a raw step is 0.09375 units. Later calls to SetStampData act on the same stamp
// object, with -1 for both sizes to keep the grid. Reports are collected in one shared list, so
// cases that count them clear it first.
class GroundStamp : public ModelTest {
 protected:
  // Returns null when the entity was refused and has no instance. The casts are unchecked, so pass
  // only entities built from a height grid.
  static c_GROUNDSTAMP_OBJECT* StampOf(c_ENTITY_OBJECT& e) {
    auto* i = static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance());
    return i ? static_cast<c_GROUNDSTAMP_OBJECT*>(i->m_model) : nullptr;
  }
};

// Makes a level grid; the default height 4096 becomes model height 0.
std::vector<uint16_t> Flat(int columns, int rows, uint16_t h = 4096) {
  return std::vector<uint16_t>(size_t(columns) * rows, h);
}

TEST_F(GroundStamp, TwoByTwoIsTwoIndexedTrianglesFacingUp) {
  const std::vector<uint16_t> h = Flat(2, 2);
  c_ENTITY_OBJECT e(2, 2, h.data(), 0);
  c_GROUNDSTAMP_OBJECT* s = StampOf(e);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(e.GetModelInstance()->GetModelType(), MODEL_TYPE_GROUND_STAMP);
  EXPECT_EQ(s->IsIndexed(), 1);
  EXPECT_EQ(s->GetPositions().size(), 4u);
  // Vertices are numbered row by row, so 0 and 1 lie along x and 2 and 3 are the next row. The
  // triangles share the diagonal 1-2, and both wind so that their normals point along +z.
  EXPECT_EQ(s->GetIndices(), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
  EXPECT_EQ(s->GetElementCount(), 6);
  for (const c_VECTOR4& n : s->GetNormals()) ExpectNear(n, 0, 0, 1);
  ExpectNear(s->GetBox().min, 0, 0, 0);
  ExpectNear(s->GetBox().max, 6, 6, 0);
  c_RAWMESH* mesh = s->GetRawMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_vertexCount, 4u);
  EXPECT_EQ(mesh->m_indexCount, 6u);
  EXPECT_EQ(mesh->GetSecondFlag(), 1);
  EXPECT_EQ(mesh->IsLit(), 0);
  EXPECT_EQ(mesh->GetFVF(), uint32_t(D3DFVF_XYZ | D3DFVF_NORMAL));
  EXPECT_TRUE(d3dtest::Errors().empty());
}

TEST_F(GroundStamp, HeightsBecomeModelZAndSmoothNormalsLeanAwayFromTheSlope) {
  // Heights rise along x: 4096, 4352 (+24 units) in each row.
  const std::vector<uint16_t> h = {4096, 4352, 4096, 4352};
  c_ENTITY_OBJECT e(2, 2, h.data(), 0);
  c_GROUNDSTAMP_OBJECT* s = StampOf(e);
  ASSERT_NE(s, nullptr);
  // Index 1 is the next column and index 2 the next row. The rise is (4352 - 4096) x 0.09375 = 24.
  ExpectNear(s->GetPositions()[1], 6, 0, 24);
  ExpectNear(s->GetPositions()[2], 0, 6, 0);
  for (const c_VECTOR4& n : s->GetNormals()) {
    // The slope climbs 24 over 6 units of x, so the normal is (-4, 0, 1) scaled to length one,
    // with x near -0.97. A w of 0 marks it as a direction.
    EXPECT_LT(n.x, 0.0f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5);
    EXPECT_EQ(n.w, 0.0f);
  }
}

TEST_F(GroundStamp, LargeGridsFallBackToAFlatShadedTriangleList) {
  struct Case {
    int columns, rows;
    int indexed;
    int elements;
  };
  // 256 x 256 passes 65,535 vertices; 120 x 120 would need more indices than
  // an index buffer of the mesh takes.
  for (const Case c : {Case{3, 2, 1, 12}, Case{100, 100, 1, 6 * 99 * 99}, Case{120, 120, 0, 6 * 119 * 119},
                       Case{256, 256, 0, 6 * 255 * 255}}) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    // 100 x 100 needs 6 x 99 x 99 = 58,806 indices, so it is checked as an indexed grid only if
    // the mesh limit admits that many.
    if (c.indexed && 6 * (c.columns - 1) * (c.rows - 1) > MESH_MAX_INDICES) continue;
    std::vector<uint16_t> h = Flat(c.columns, c.rows);
    h[h.size() - 1] = 5000;  // one raised corner: the last quad's second triangle tilts
    c_GROUNDSTAMP_OBJECT s(c.columns, c.rows, h.data(), 0);
    ASSERT_TRUE(s.IsLoaded());
    EXPECT_EQ(s.IsIndexed(), c.indexed);
    EXPECT_EQ(s.GetElementCount(), c.elements);
    if (c.indexed) {
      EXPECT_EQ(s.GetRawMesh()->m_indexCount, uint32_t(c.elements));
      continue;
    }
    // A triangle list has no indices and gives every corner its own vertex: 120 x 120 points make
    // 6 x 119 x 119 = 84,966 vertices.
    EXPECT_EQ(s.GetRawMesh()->m_indexCount, 0u);
    EXPECT_EQ(s.GetRawMesh()->m_vertexCount, uint32_t(c.elements));
    const auto& n = s.GetNormals();
    // Flat normals: the first quad is level, the last triangle is not and all
    // three of its vertices share its normal.
    ExpectNear(n[0], 0, 0, 1);
    const size_t last = n.size() - 3;
    EXPECT_LT(n[last].z, 0.999f);
    ExpectNear(n[last + 1], n[last].x, n[last].y, n[last].z);
    ExpectNear(n[last + 2], n[last].x, n[last].y, n[last].z);
    // The last triangle follows the 1, 3, 2 pattern, so its second vertex is the raised corner.
    // For 120 x 120 that is (714, 714, 84.75), since 904 x 0.09375 = 84.75.
    ExpectNear(s.GetPositions()[last + 1], 6.0f * (c.columns - 1), 6.0f * (c.rows - 1), (5000 - 4096) * 0.09375f);
  }
}

TEST_F(GroundStamp, SetHeightsMovesVerticesInPlaceOrRebuildsForANewSize) {
  std::vector<uint16_t> h = Flat(3, 3);
  c_ENTITY_OBJECT e(3, 3, h.data(), 1);
  c_GROUNDSTAMP_OBJECT* s = StampOf(e);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->IsOnWater(), 1);
  c_RAWMESH* mesh = s->GetRawMesh();
  h[4] = 4096 + 64;  // the centre rises 6 units
  // With -1 for both sizes the grid keeps its 3 x 3 shape and the existing mesh is refilled, so
  // the pointer taken before still matches.
  e.SetStampData(-1, -1, h.data());
  EXPECT_EQ(s->GetRawMesh(), mesh);
  EXPECT_EQ(s->GetColumns(), 3);
  ExpectNear(s->GetPositions()[4], 6, 6, 6);
  EXPECT_FLOAT_EQ(s->GetBox().max.z, 6.0f);
  ExpectNear(s->GetNormals()[0], 0, 0, 1);  // no triangle of the corner touches the centre
  EXPECT_LT(s->GetNormals()[1].y, -0.1f);   // the edge vertex leans away from the raised centre

  const std::vector<uint16_t> wide = Flat(4, 2, 4096 + 32);
  // A new size replaces the mesh but not the stamp object, so s stays usable. Four columns and two
  // rows span 18 x 6 units, and 32 raw steps give a height of 3.
  e.SetStampData(4, 2, wide.data());
  EXPECT_NE(s->GetRawMesh(), nullptr);
  EXPECT_EQ(s->GetColumns(), 4);
  EXPECT_EQ(s->GetRows(), 2);
  EXPECT_EQ(s->GetRawMesh()->m_vertexCount, 8u);
  ExpectNear(s->GetBox().max, 18, 6, 3);
  EXPECT_TRUE(d3dtest::Errors().empty());
}

TEST_F(GroundStamp, RefusedGridsReportAndChangeNothing) {
  const std::vector<uint16_t> h = Flat(4, 4);
  struct Case {
    int columns, rows;
    int reports;
  };
  // A side needs at least two points, and 0 x 0 gets a report for each side. In 32 bits 65536 x
  // 65536 wraps to 0, so a plain product would look small. Since h holds only 16 heights, the
  // large sizes must be refused before any height is read.
  for (const Case c : {Case{1, 2, 1}, Case{2, 1, 1}, Case{0, 0, 2}, Case{-5, 3, 1}, Case{65536, 65536, 1}}) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    d3dtest::Errors().clear();
    c_ENTITY_OBJECT refused(c.columns, c.rows, h.data(), 0);
    EXPECT_EQ(refused.GetModelInstance(), nullptr);
    EXPECT_EQ(int(d3dtest::Errors().size()), c.reports + 1);  // and "No model instance !"
    EXPECT_TRUE(HasError("No model instance !"));

    c_ENTITY_OBJECT kept(2, 2, h.data(), 0);
    c_GROUNDSTAMP_OBJECT* s = StampOf(kept);
    ASSERT_NE(s, nullptr);
    d3dtest::Errors().clear();
    // A refused update gives only the size reports, as the instance is still there, and leaves the
    // old grid and mesh in use.
    kept.SetStampData(c.columns, c.rows, h.data());
    EXPECT_EQ(int(d3dtest::Errors().size()), c.reports);
    EXPECT_EQ(s->GetColumns(), 2);
    EXPECT_EQ(s->GetRawMesh()->m_vertexCount, 4u);
  }
  d3dtest::Errors().clear();
  c_ENTITY_OBJECT noHeights(2, 2, nullptr, 0);
  EXPECT_EQ(noHeights.GetModelInstance(), nullptr);
  // Only one of the two sizes kept.
  c_ENTITY_OBJECT kept(2, 2, h.data(), 0);
  d3dtest::Errors().clear();
  kept.SetStampData(-1, 2, h.data());
  EXPECT_EQ(d3dtest::Errors().size(), 1u);
}

TEST_F(GroundStamp, WorldBoxFollowsTheEntityAndDeviceResetRebuildsTheSameMesh) {
  std::vector<uint16_t> h = Flat(3, 2);
  // Entry 5 is the far corner (column 2, row 1), raised by 256 x 0.09375 = 24 units.
  h[5] = 4096 + 256;
  c_ENTITY_OBJECT e(3, 2, h.data(), 0);
  e.SetPosition(Vec4(100, 200, 5));
  e.Update();
  auto* i = static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance());
  c_GROUNDSTAMP_OBJECT* s = StampOf(e);
  c_AABB box{};
  i->GetBoundingBox(box);
  ExpectNear(box.min, 100, 200, 5);
  // The model box ends at (12, 6, 24); adding the position (100, 200, 5) gives (112, 206, 29).
  ExpectNear(box.max, 112, 206, 29);
  c_AABB model{};
  s->GetModelBoundingBox(model, i);
  EXPECT_TRUE(HasError("!::TODO::!"));
  const std::vector<uint8_t> before = s->GetRawMesh()->GetVertexBytes();
  c_OBJECT_MANAGER::OnLostDevice();
  // While the device is lost the stamp has no mesh. It reports zero meshes and is not visible, so
  // nothing asks for the missing buffers.
  EXPECT_EQ(s->GetRawMesh(), nullptr);
  EXPECT_EQ(i->m_model->GetMeshCount(i), 0);
  EXPECT_EQ(i->m_model->IsVisible(i, Identity()), 0);
  e.SetStampData(-1, -1, h.data());  // ignored while lost
  c_OBJECT_MANAGER::OnResetDevice();
  ASSERT_NE(s->GetRawMesh(), nullptr);
  // The stamp keeps its grid through the loss, so the rebuilt vertices equal the old ones byte for
  // byte.
  EXPECT_EQ(s->GetRawMesh()->GetVertexBytes(), before);
  c_MATRIX world, normal;
  float alpha = 0;
  // A stamp has a single mesh and returns it for index 3 as well.
  EXPECT_EQ(i->GetMesh(3, &box, &world, &normal, &alpha), s->GetRawMesh());
  EXPECT_FLOAT_EQ(world.m[3][0], 100.0f);
  EXPECT_FLOAT_EQ(alpha, 1.0f);
  EXPECT_EQ(i->m_model->CastsShadow(i), 0);
  EXPECT_EQ(i->m_model->GetShadowMeshCount(i), 0);
}

// Without a material manager the stamp falls back to a stand-in material: it
// is built, but the renderer's hooks skip its mesh without a report.
TEST_F(GroundStamp, MeshesOnStandInMaterialsAreNotHandedToTheRenderer) {
  ModelInstallRendererHooks();
  const std::vector<uint16_t> h = Flat(2, 2);
  c_ENTITY_OBJECT e(2, 2, h.data(), 0);
  c_MODEL_INSTANCE* i = e.GetModelInstance();
  ASSERT_NE(i, nullptr);
  const RendererModelHooks& r = g_RendererModelHooks;
  EXPECT_EQ(r.getMeshCount(i), 1);
  // The mesh is still counted, but it is reported as not visible, and that is what keeps it from
  // being drawn.
  EXPECT_EQ(r.isMeshVisible(i, 0), 0);
  EXPECT_EQ(r.castsShadow(i), 0);
  EXPECT_EQ(r.getShadowMesh(i, 0, nullptr, nullptr), nullptr);
  c_AABB box{};
  c_MATRIX world, normal;
  float alpha = 0;
  c_MATERIAL_MESH* view = r.getMesh(i, 0, &box, &world, &normal, &alpha);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetMaterial(), nullptr);
  EXPECT_EQ(view->IsCulled(), 0);
  EXPECT_FLOAT_EQ(view->GetBoundingBox().max.x, 6.0f);
  EXPECT_TRUE(d3dtest::Errors().empty());
  // The hook tables and mesh views are global and would outlive this test, so they are emptied
  // here.
  g_RendererModelHooks = RendererModelHooks{};
  g_ModelMaterialHooks = ModelMaterialHooks{};
  ModelForgetMeshViews();
}

}  // namespace ground_stamp_test
