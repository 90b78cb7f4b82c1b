// 3D text: glyph quads per visible character, the cube box, position and
// scale without rotation, refill versus rebuild, device loss and refused texts.
#include <cmath>

#include "engine/3dCore/Model/object_text.h"
#include "engine/3dCore/Model/rawmesh.h"
#include "tests/engine/3dCore/Font/font_support.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace object_text_test {

using namespace modeltest;

// The font list given to Start has two entries, so font indices 0 and 1 lie within it and 9, used
// further down, is past its end. The object manager and its entity factory must be up before a
// test builds a c_ENTITY_OBJECT from a text.
class ObjectText : public fonttest::FontTest {
 protected:
  void SetUp() override {
    fonttest::FontTest::SetUp();
    Start({{"DejaVu Sans", 16}, {"DejaVu Sans", 40}});
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
    g_ModelView = ModelView{};
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the manager goes first, then the factory hook is emptied so that no
    // later test builds entities through it, and the fonts go after both.
    c_OBJECT_MANAGER::Shutdown();
    g_EntityObjectFactory = EntityObjectFactory{};
    fonttest::FontTest::TearDown();
    EngineSettings::Destroy();  // later model tests read paths as given
  }
  static c_GEOM_INSTANCE* InstanceOf(c_ENTITY_OBJECT& e) {
    return static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance());
  }
  // Null when the text was refused and the entity has no instance. The casts are unchecked, so the
  // helper fits only entities built from a text.
  static c_OBJECT_TEXT* TextOf(c_ENTITY_OBJECT& e) {
    c_GEOM_INSTANCE* i = InstanceOf(e);
    return i ? static_cast<c_OBJECT_TEXT*>(i->m_model) : nullptr;
  }
};

TEST_F(ObjectText, SixVerticesPerVisibleCharacterInACubeBox) {
  struct Case {
    const char* text;
    uint32_t vertices;
  };
  // Spaces and line breaks add no quad: "a b" has two visible characters, hence 2 * 6 = 12
  // vertices, the same as "ab".
  for (const Case c : {Case{"ab", 12}, Case{"a b", 12}, Case{"a\r\nb", 12}, Case{"abc", 18}, Case{"x", 6}}) {
    SCOPED_TRACE(c.text);
    c_ENTITY_OBJECT e(c.text, int32_t(0xFFFFFFFF), 0);
    c_OBJECT_TEXT* t = TextOf(e);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(e.GetModelInstance()->GetModelType(), MODEL_TYPE_TEXT);
    EXPECT_EQ(e.IsPickable(), 0);
    ASSERT_NE(t->GetRawMesh(), nullptr);
    EXPECT_EQ(t->GetRawMesh()->m_vertexCount, c.vertices);
    EXPECT_EQ(t->GetRawMesh()->m_indexCount, 0u);
    EXPECT_EQ(t->GetRawMesh()->GetFVF(), TEXT_MESH_FVF);
    EXPECT_EQ(t->GetRawMesh()->IsLit(), 0);
    const c_AABB& mesh = t->GetRawMesh()->m_box;
    // s is the longest side of the mesh box, and the model box runs from -s to s on each axis. A
    // flat text 20 wide and 10 high would get a cube from -20 to 20, even in depth.
    const float s = std::max({mesh.max.x - mesh.min.x, mesh.max.y - mesh.min.y, mesh.max.z - mesh.min.z});
    EXPECT_GT(s, 0.0f);
    ExpectNear(t->GetBox().min, -s, -s, -s);
    ExpectNear(t->GetBox().max, s, s, s);
  }
  EXPECT_TRUE(d3dtest::Errors().empty());
}

TEST_F(ObjectText, KeepsPositionAndScaleButNotRotation) {
  c_ENTITY_OBJECT plain("Hi", int32_t(0xFFFFFFFF), 0);
  c_ENTITY_OBJECT turned("Hi", int32_t(0xFFFFFFFF), 0);
  plain.SetPosition(Vec4(10, 20, 30));
  turned.SetPosition(Vec4(10, 20, 30));
  turned.SetRotationDeg(0, 0, 90);
  plain.Update();
  turned.Update();
  const c_FRAME_STATE& a = *InstanceOf(plain)->m_frameState;
  const c_FRAME_STATE& b = *InstanceOf(turned)->m_frameState;
  // The full matrices are compared, so the 90 degree turn must leave no trace in the turned text's
  // world matrix.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(a.World.m[r][c], b.World.m[r][c]);
  EXPECT_FLOAT_EQ(a.World.m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(a.World.m[3][2], 30.0f);
  EXPECT_FLOAT_EQ(a.World.m[0][0], 1.0f);

  c_ENTITY_OBJECT stretched("Hi", int32_t(0xFFFFFFFF), 0);
  stretched.SetScale(Vec4(2, 1, 1));
  stretched.Update();
  const c_FRAME_STATE& f = *InstanceOf(stretched)->m_frameState;
  EXPECT_FLOAT_EQ(f.World.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(f.World.m[1][1], 1.0f);
  const float s = TextOf(stretched)->GetBox().max.x;
  // Only x is scaled, yet the box doubles in z as well: the frame box stays a cube and follows the
  // larger scale factor.
  EXPECT_NEAR(f.Box.max.x, 2 * s, 1e-5);
  EXPECT_NEAR(f.Box.min.z, -2 * s, 1e-5);
  c_MATRIX world, normal;
  c_AABB box;
  float alpha = 0;
  // A mesh index of 5 still returns the text's raw mesh, so the index makes no difference here.
  EXPECT_EQ(InstanceOf(stretched)->GetMesh(5, &box, &world, &normal, &alpha), TextOf(stretched)->GetRawMesh());
  EXPECT_FLOAT_EQ(world.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(alpha, 1.0f);
}

TEST_F(ObjectText, SameLengthRefillsTheMeshOtherLengthsReplaceIt) {
  c_ENTITY_OBJECT e("ab", int32_t(0xFFFFFFFF), 1);
  c_OBJECT_TEXT* t = TextOf(e);
  ASSERT_NE(t, nullptr);
  c_RAWMESH* first = t->GetRawMesh();
  // Held as a copy, because the refill writes new vertices into the same mesh. Both "ab" and "cd"
  // need 12 vertices, which is what lets the mesh stay.
  const std::vector<uint8_t> before = first->GetVertexBytes();
  e.SetText("cd", int32_t(0xFF00FF00));
  EXPECT_EQ(t->GetRawMesh(), first);
  EXPECT_NE(t->GetRawMesh()->GetVertexBytes(), before);
  EXPECT_NEAR(t->GetGeometry().colours[1], 1.0f, 1e-6);  // green
  EXPECT_NEAR(t->GetGeometry().colours[0], 0.0f, 1e-6);
  e.SetText("c d e", int32_t(0xFFFFFFFF));
  // Three visible characters need 18 vertices, so the old mesh no longer fits. From here the mesh
  // is read through t again, not through first.
  EXPECT_EQ(t->GetRawMesh()->m_vertexCount, 18u);
  EXPECT_EQ(t->GetFont(), 1);
  // Refused texts report and keep the old one.
  d3dtest::Errors().clear();
  // Each refusal reports one error, three in total, and the 18 vertices of "c d e" remain.
  for (const char* empty : {"", " \n ", static_cast<const char*>(nullptr)}) e.SetText(empty, 0);
  EXPECT_EQ(d3dtest::Errors().size(), 3u);
  EXPECT_EQ(t->GetRawMesh()->m_vertexCount, 18u);
}

TEST_F(ObjectText, EmptyTextsAreRefusedAndAFontPastTheListUsesTheFirst) {
  for (const char* empty : {"", "   ", "\r\n", static_cast<const char*>(nullptr)}) {
    d3dtest::Errors().clear();
    c_ENTITY_OBJECT e(empty, 0, 0);
    EXPECT_EQ(e.GetModelInstance(), nullptr);
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "No model instance !"));
  }
  c_ENTITY_OBJECT first("W", int32_t(0xFFFFFFFF), 0);
  c_ENTITY_OBJECT beyond("W", int32_t(0xFFFFFFFF), 9);
  // The requested index is kept as 9, unclamped. The glyphs fall back to font 0, which shows in
  // the equal vertex bytes.
  EXPECT_EQ(TextOf(beyond)->GetFont(), 9);
  EXPECT_EQ(TextOf(beyond)->GetRawMesh()->GetVertexBytes(), TextOf(first)->GetRawMesh()->GetVertexBytes());
}

TEST_F(ObjectText, DeviceLossDropsTheMeshAndResetRebuildsIt) {
  c_ENTITY_OBJECT e("Zx", int32_t(0xFF123456), 0);
  c_OBJECT_TEXT* t = TextOf(e);
  const std::vector<uint8_t> before = t->GetRawMesh()->GetVertexBytes();
  c_OBJECT_MANAGER::OnLostDevice();
  EXPECT_EQ(t->GetRawMesh(), nullptr);
  c_GEOM_INSTANCE* i = InstanceOf(e);
  // The instance outlives its mesh. With a count of 0 and no visibility, a caller that asks these
  // first never reaches the null mesh.
  EXPECT_EQ(i->m_model->GetMeshCount(i), 0);
  EXPECT_EQ(i->m_model->IsVisible(i, modeltest::Identity()), 0);
  e.SetText("abc", int32_t(0xFFFFFFFF));  // the text cannot change while lost
  e.Update();
  c_OBJECT_MANAGER::OnResetDevice();
  ASSERT_NE(t->GetRawMesh(), nullptr);
  // Equal bytes show that the rebuild used "Zx" and its colour; "abc" would have given 18 vertices
  // instead of 12.
  EXPECT_EQ(t->GetRawMesh()->GetVertexBytes(), before);
}

}  // namespace object_text_test
