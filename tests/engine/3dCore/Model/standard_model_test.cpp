// Standard models: sharing, mesh joining and welding, detail levels and
// fade, picking, locators and light copies.
#include <cmath>
#include <memory>

#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_fonts.h"
#include "engine/3dCore/Model/model_render.h"
#include "engine/3dCore/Render/renderer.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace standard_model_test {

using namespace modeltest;

// A right triangle in the plane z = 0 with corners (x, 0), (x + 1, 0) and (x, 1). Two of them
// placed one unit apart touch in one corner: x = 0 and x = 1 both have a vertex at (1, 0), which
// the joining tests rely on.
MeshDesc Triangle(const char* material, int32_t level, float x, c_VECTOR4 colour = Vec4(1, 1, 1, 1)) {
  MeshDesc m;
  m.material = material;
  m.level = level;
  m.positions = {Vec4(x, 0, 0, 1), Vec4(x + 1, 0, 0, 1), Vec4(x, 1, 0, 1)};
  m.colors = {colour, colour, colour};
  m.indices = {0, 1, 2};
  return m;
}

class StandardModelTest : public ModelTest {
 protected:
  // The check does not stop the test, so a path comes back even when writing failed; the entity
  // made from it then has no model.
  std::string Write(const std::string& name, const StandardModelDesc& desc) {
    const std::string path = PathOf(name);
    EXPECT_EQ(WriteStandardModel(path.c_str(), desc), 1);
    return path;
  }
  // Both casts are unchecked: the entity must have a model instance, and its model must be a
  // standard one.
  c_STANDARD_MODEL* ModelOf(c_ENTITY_OBJECT& e) {
    return static_cast<c_STANDARD_MODEL*>(static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->m_model);
  }
  c_GEOM_INSTANCE* InstanceOf(c_ENTITY_OBJECT& e) { return static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance()); }
};

TEST_F(StandardModelTest, OnePathGivesOneSharedModelWhateverItsCaseOrSlashes) {
  const std::string path = Write("crate.std", MakeBoxModel(1, 1, 1));
  // The same file spelled with backslashes and an upper-case extension. Replacing the last three
  // characters works because the name ends in "std".
  std::string other = path;
  for (char& c : other)
    if (c == '/') c = '\\';
  other.replace(other.size() - 3, 3, "STD");
  c_ENTITY_OBJECT a(path.c_str(), 0), b(other.c_str(), 0);
  ASSERT_TRUE(a.GetModelInstance() && b.GetModelInstance());
  EXPECT_EQ(ModelOf(a), ModelOf(b));
  // Each entity holds one reference to the shared model, while the manager lists it once.
  EXPECT_EQ(ModelOf(a)->m_refCount, 2);
  EXPECT_EQ(c_OBJECT_MANAGER::Models().size(), 1u);
  EXPECT_FLOAT_EQ(a.GetStateLength("any"), 0.0f);

  // A file that fails to load is neither cached nor instanced.
  c_ENTITY_OBJECT missing(PathOf("none.std").c_str(), 0);
  // The two failures differ: here the extension is known but there is no file, below the extension
  // itself is refused with an error.
  EXPECT_EQ(missing.GetModelInstance(), nullptr);
  c_ENTITY_OBJECT unknown(PathOf("crate.xyz").c_str(), 0);
  EXPECT_TRUE(HasError("Unknown model type [" + PathOf("crate.xyz") + "] !"));
  EXPECT_EQ(c_OBJECT_MANAGER::Models().size(), 1u);
}

TEST_F(StandardModelTest, MeshesOfOneLevelAndMaterialAreJoinedAndWelded) {
  StandardModelDesc desc;
  desc.materials = {StandInMaterialDesc{"a"}, StandInMaterialDesc{"b"}};
  // Grouped by level and material this gives two sets: the triangles at 0, 1 and 10 on level 0,
  // and the one at 5 on level 1. Hence four meshes become two.
  desc.meshes = {Triangle("a", 0, 0), Triangle("a", 1, 5), Triangle("a", 0, 1), Triangle("a", 0, 10)};
  const std::string path = Write("joined.std", desc);
  c_ENTITY_OBJECT e(path.c_str(), 0);
  ASSERT_TRUE(e.GetModelInstance());
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "[" + path + "] POSTPROCESS MAY JOIN 4 to 2"));
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "Final number of meshes: 2"));
  const auto& meshes = ModelOf(e)->GetMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0]->GetDetailLevel(), 0);
  EXPECT_EQ(meshes[1]->GetDetailLevel(), 1);
  // Three joined triangles keep 3 x 3 = 9 indices; welding lowers only the vertex count, from 9 to
  // 8.
  EXPECT_EQ(meshes[0]->m_indexCount, 9u);
  EXPECT_EQ(meshes[0]->m_vertexCount, 8u);  // the first two share the corner (1, 0)

  // Different materials are not joined and nothing is logged.
  d3dtest::Warnings().clear();
  // These two also meet at (1, 0) and share a level, so the material alone keeps them apart.
  desc.meshes = {Triangle("a", 0, 0), Triangle("b", 0, 1)};
  c_ENTITY_OBJECT apart(Write("apart.std", desc).c_str(), 0);
  EXPECT_EQ(ModelOf(apart)->GetMeshes().size(), 2u);
  for (const std::string& w : d3dtest::Warnings()) EXPECT_EQ(w.find("POSTPROCESS"), std::string::npos);

  // Welding tolerance on the colour of the shared corner.
  const struct {
    // Two triangles have six corners. A colour difference of 0.004 per channel still welds the
    // common one, leaving 5; at 0.006 both copies stay. The limit therefore lies between these
    // values.
    float delta;
    uint32_t vertices;
  } cases[] = {{0.004f, 5}, {0.006f, 6}};
  for (const auto& c : cases) {
    desc.meshes = {Triangle("a", 0, 0, Vec4(0.5f, 0.5f, 0.5f, 1)),
                   Triangle("a", 0, 1, Vec4(0.5f + c.delta, 0.5f + c.delta, 0.5f + c.delta, 1))};
    // Each case needs its own file name, because models are shared by path.
    const std::string name = "weld" + std::to_string(c.vertices) + ".std";
    c_ENTITY_OBJECT w(Write(name, desc).c_str(), 0);
    ASSERT_EQ(ModelOf(w)->GetMeshes().size(), 1u);
    EXPECT_EQ(ModelOf(w)->GetMeshes()[0]->m_vertexCount, c.vertices) << c.delta;
  }
}

// With the material system, a mesh's material is built from its block's
// description and shared by description: blocks of another name but the same
// description give the same material object, and their meshes join.
TEST_F(StandardModelTest, MaterialsComeFromTheMaterialSystemByDescription) {
  // The material system and the hooks must be in place before the first entity loads, since mesh
  // materials are chosen while loading.
  MaterialInstallTextShaders();
  c_MATERIAL_MANAGER::Create();
  ModelInstallRendererHooks();
  {
    // The inner block destroys the entities before the managers are shut down below.
    StandardModelDesc desc;
    StandInMaterialDesc a{"a"}, b{"b"}, c{"c"}, plain{"plain"};
    // Blocks a and b now differ in name only, c differs in its shader, and plain has none.
    a.shader = b.shader = "flat";
    c.shader = "other";
    desc.materials = {a, b, c, plain};
    desc.meshes = {Triangle("a", 0, 0), Triangle("a", 1, 5), Triangle("b", 0, 1), Triangle("a", 0, 10)};
    d3dtest::Warnings().clear();
    const std::string path = Write("described.std", desc);
    c_ENTITY_OBJECT e(path.c_str(), 0);
    ASSERT_TRUE(e.GetModelInstance());
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "[" + path + "] POSTPROCESS MAY JOIN 4 to 2"));
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "Final number of meshes: 2"));
    const auto& meshes = ModelOf(e)->GetMeshes();
    ASSERT_EQ(meshes.size(), 2u);
    // Nine indices show that the triangle of block b was joined with the two of block a on level
    // 0.
    EXPECT_EQ(meshes[0]->m_indexCount, 9u);
    EXPECT_EQ(meshes[0]->GetMaterial(), meshes[1]->GetMaterial());
    c_MATERIAL* material = ModelMeshMaterial(meshes[0]);
    ASSERT_NE(material, nullptr);  // a material of the material system: drawn
    EXPECT_EQ(ComparePaths(material->shader->GetName(), "flat"), 0);

    // Another description is another material; a block without a shader
    // keeps the stand-in, which is not drawn.
    d3dtest::Warnings().clear();
    desc.meshes = {Triangle("a", 0, 0), Triangle("c", 0, 1), Triangle("plain", 0, 2)};
    c_ENTITY_OBJECT apart(Write("described2.std", desc).c_str(), 0);
    const auto& three = ModelOf(apart)->GetMeshes();
    ASSERT_EQ(three.size(), 3u);
    for (const std::string& w : d3dtest::Warnings()) EXPECT_EQ(w.find("POSTPROCESS"), std::string::npos);
    // The pointer is still valid for this comparison because the first entity is alive until the
    // block ends.
    EXPECT_EQ(ModelMeshMaterial(three[0]), material);  // shared with the first model
    ASSERT_NE(ModelMeshMaterial(three[1]), nullptr);
    EXPECT_EQ(ComparePaths(ModelMeshMaterial(three[1])->shader->GetName(), "other"), 0);
    EXPECT_EQ(ModelMeshMaterial(three[2]), nullptr);
  }
  c_OBJECT_MANAGER::Shutdown();
  c_OBJECT_MANAGER::Init();
  c_MATERIAL_MANAGER::Destroy();
  g_ModelMaterialHooks = ModelMaterialHooks{};
  g_MaterialHooks = MaterialHooks{};
  g_RendererModelHooks = RendererModelHooks{};
}

TEST_F(StandardModelTest, DetailLevelsFollowCameraDistanceAndFallBack) {
  StandardModelDesc desc;
  desc.materials = {StandInMaterialDesc{"a"}, StandInMaterialDesc{"b"}};
  // Level 1 is left out on purpose: at distance 500 the chosen level is 1, yet the two meshes of
  // level 2 are counted.
  desc.meshes = {Triangle("a", 0, 0), Triangle("a", 2, 0), Triangle("b", 2, 3)};
  c_ENTITY_OBJECT e(Write("lod.std", desc).c_str(), 0);
  c_GEOM_INSTANCE* instance = InstanceOf(e);
  g_ModelView.hasCamera = 1;
  const struct {
    float distance;
    int32_t lod, meshes;
  } cases[] = {{100, 0, 1}, {500, 1, 2}, {800, 2, 2}};
  for (const auto& c : cases) {
    g_ModelView.cameraPosition = Vec4(-c.distance, 0, 0);
    e.Update();
    EXPECT_EQ(instance->m_frameState->Lod, c.lod) << c.distance;
    EXPECT_EQ(ModelOf(e)->GetMeshCount(instance), c.meshes) << c.distance;
  }
  EXPECT_EQ(ModelOf(e)->GetShadowMeshCount(instance), 2);
  // The camera is still at 800 from the last case, where the level was 2; the reflection pass
  // gives 1 instead. With detail levels switched off, the same distance gives 0.
  g_ModelView.reflectionPass = 1;
  e.Update();
  EXPECT_EQ(instance->m_frameState->Lod, 1);
  EXPECT_FLOAT_EQ(GetModelFade(&e), 1.0f);
  g_ModelView.reflectionPass = 0;
  g_ModelDetailLevels = 0;
  e.Update();
  EXPECT_EQ(instance->m_frameState->Lod, 0);

  // Fade: far plane 1200, fade start 1000, zero from far - 64.
  const struct {
    // Once fading starts the alpha is at most 0.85: at 1000.5 the ramp (1136 - 1000.5) / 136 would
    // give 0.996, but 0.85 is expected. The near fade is distance / 75 with the same cap, so 37.5
    // gives 0.5 and 74.9 gives 0.85.
    float distance;
    int32_t nearFade;
    float alpha;
  } fades[] = {{999, 0, 1.0f}, {1000.5f, 0, 0.85f}, {1136, 0, 0.0f}, {1500, 0, 0.0f},
               {75, 1, 1.0f},  {37.5f, 1, 0.5f},   {74.9f, 1, 0.85f}};
  for (const auto& f : fades) {
    // Set for every case, as the flag stays on the entity. No update is needed in between: the
    // fade is read from the current camera position.
    e.m_nearFade = f.nearFade;
    g_ModelView.cameraPosition = Vec4(-f.distance, 0.5f, 0);
    EXPECT_NEAR(GetModelFade(&e), f.alpha, 1e-3f) << f.distance;
  }
}

TEST_F(StandardModelTest, PicksTestTrianglesInsideTheWorldBox) {
  StandardModelDesc desc;
  desc.materials = {StandInMaterialDesc{"a"}};
  desc.meshes = {Triangle("a", 0, 0)};
  c_ENTITY_OBJECT e(Write("pick.std", desc).c_str(), 0);
  e.SetLocalMatrix(ModelTranslation(10, 0, 0));
  e.Update();
  c_RAY ray;
  // In the model's own space this hits (0.2, 0.2), inside because 0.2 + 0.2 < 1, and the result is
  // the distance from z = 4 down to z = 0. The next ray has 0.9 + 0.9 > 1, beyond the slanted
  // edge, and a miss returns -1.
  ray.Set(Vec4(10.2f, 0.2f, 4), Vec4(0, 0, -1));
  EXPECT_NEAR(e.IntersectRay(ray), 4.0f, 1e-4f);
  ray.Set(Vec4(10.9f, 0.9f, 4), Vec4(0, 0, -1));  // inside the box, beside the triangle
  EXPECT_FLOAT_EQ(e.IntersectRay(ray), -1.0f);
  ray.Set(Vec4(0.2f, 0.2f, 4), Vec4(0, 0, -1));  // where the model was before it moved
  EXPECT_FLOAT_EQ(e.IntersectRay(ray), -1.0f);
}

TEST_F(StandardModelTest, InstancesOwnTheirLightCopiesAndLocatorsMatchExactly) {
  StandardModelDesc desc = MakeBoxModel(1, 1, 1);
  LightDesc light;
  light.name = "lamp";
  light.world = ModelTranslation(0, 0, 3);
  desc.lights = {light};
  const std::string path = Write("lamp.std", desc);
  // Held by pointer so that it can be destroyed while b lives on.
  auto a = std::make_unique<c_ENTITY_OBJECT>(path.c_str(), 0);
  c_ENTITY_OBJECT b(path.c_str(), 0);
  a->SetLocalMatrix(ModelTranslation(5, 0, 0));
  a->Update();
  b.Update();
  c_VECTOR4 pa, pb;
  // The light sits at z = 3 in the model, so the entity moved by 5 in x has it at (5, 0, 3) and
  // the unmoved one at (0, 0, 3). A light shared by both could not give two positions.
  InstanceOf(*a)->m_attached[0]->GetPosition(pa);
  InstanceOf(b)->m_attached[0]->GetPosition(pb);
  ExpectNear(pa, 5, 0, 3);
  ExpectNear(pb, 0, 0, 3);
  EXPECT_EQ(ModelOf(b)->FindLocator(InstanceOf(b), "top"), 0);
  // Unlike model paths, locator names are compared with their case; -1 means not found.
  EXPECT_EQ(ModelOf(b)->FindLocator(InstanceOf(b), "TOP"), -1);
  // Row 3 of a matrix holds the translation, so this is the locator's height.
  EXPECT_FLOAT_EQ(InstanceOf(b)->GetLocatorMatrix(0).m[3][2], 1.0f);
  a.reset();  // its copies go with it; the model stays for b
  EXPECT_EQ(ModelOf(b)->m_refCount, 1);
  EXPECT_EQ(InstanceOf(b)->m_attached.size(), 1u);
}

}  // namespace standard_model_test
