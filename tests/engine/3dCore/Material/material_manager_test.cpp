// The shader base (creation, users, queues) and the material manager
// (sharing, release, shader order, chunks, queue sort keys).
#include <cstring>

#include "tests/engine/3dCore/Material/material_support.h"

namespace material_manager_test {

using namespace mattest;

// A shader of another library (colour or font), reporting its kind.
class StubShader : public c_SHADER {
 public:
  // The base constructor takes only the name, so the kind is stored in the base's m_kind
  // afterwards, where GetKind() finds it. The defaults describe an opaque shader of priority 0,
  // the same answers an effect gives when it declares neither Solid nor DrawPriority.
  StubShader(const char* name, int32_t kind, int32_t priority = 0, int32_t solid = 1) : c_SHADER(name) {
    m_kind = kind;
    m_priority = priority;
    m_solid = solid;
  }
  int32_t GetDrawPriority() override { return m_priority; }
  void RenderMain(int32_t) override {}
  void RenderGlow() override {}
  void RenderShadow() override {}
  DWORD GetFVF() override { return 0; }
  int32_t MapTexCoordChannel(int32_t set) override { return set; }
  int32_t GetReceiveLight() override { return 0; }
  int32_t IsWaterClass() override { return 0; }
  int32_t GetHaveTangent() override { return 0; }
  int32_t GetHaveBinormal() override { return 0; }
  // Channel -1 goes with the 0 from GetHaveTangent(); effect shaders without tangents report the
  // same pair.
  int32_t GetTangentChannel() override { return -1; }
  int32_t GetBinormalChannel() override { return -1; }
  int32_t IsSolid() override { return m_solid; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  c_SHADER_PARAMS* CreateNamedParams(const char*) override { return new c_SHADER_PARAMS(); }
  int32_t m_priority, m_solid;
};

c_SHADER* MakeColor(const char* name) { return new StubShader(name, SHADER_KIND_COLOR); }
// The second name is dropped, so GetName() cannot tell apart two of these water shaders that
// differ only in that name.
c_SHADER* MakeWater(const char* first, const char*) { return new StubShader(first, SHADER_KIND_WATER); }
// CreateShaderChoosesTheKindByName expects the new shader's name to equal the requested one, so
// this literal has to match the font name in that test's table.
c_SHADER* MakeFont() { return new StubShader("font.$$$", SHADER_KIND_FONT); }

// Adds makers for the colour and font kinds, which come from other libraries. createWaterShader
// stays unset, so a test that builds water materials has to install it before the first one.
class ShaderBase : public MaterialTest {
 protected:
  void SetUp() override {
    // The base SetUp assigns an empty MaterialHooks, so the makers can only be installed after it.
    // In the other order they would be wiped and CreateShader("white") would return null.
    MaterialTest::SetUp();
    g_MaterialHooks.createColorShader = MakeColor;
    g_MaterialHooks.createFontShader = MakeFont;
  }
};

// The table pins down two different comparisons. The effect extension is matched without regard to
// case and must end the name, so "B.EFX" is an effect but "a.efx2" is a colour shader. The font
// name is matched exactly, so "Font.$$$" falls through to the colour maker. None of these effect
// files is written, yet the shader still gets the effect kind.
TEST_F(ShaderBase, CreateShaderChoosesTheKindByName) {
  struct Case {
    const char* name;
    int32_t kind;
  } cases[] = {{"a.efx", SHADER_KIND_EFFECT},   {"B.EFX", SHADER_KIND_EFFECT}, {"a.efx2", SHADER_KIND_COLOR},
               {"font.$$$", SHADER_KIND_FONT},  {"Font.$$$", SHADER_KIND_COLOR}, {"white", SHADER_KIND_COLOR}};
  for (const Case& c : cases) {
    c_SHADER* s = CreateShader(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->GetKind(), c.kind) << c.name;
    EXPECT_STREQ(s->GetName(), c.name);
    // A new shader starts with one reference, which belongs to whoever called CreateShader.
    EXPECT_EQ(s->GetReferenceCount(), 1);
    // No manager exists in this test, so the shader is deleted directly instead of going through
    // ReleaseShader.
    delete s;
  }
  // Names are cut to 511 characters, which with the terminating zero makes 512 bytes; the 600
  // characters here prove the cut. A null name is accepted and marks the shader as unnamed.
  const std::string longName(600, 'x');
  StubShader named(longName.c_str(), SHADER_KIND_COLOR), unnamed(nullptr, SHADER_KIND_COLOR);
  EXPECT_EQ(strlen(named.GetName()), 511u);
  EXPECT_FALSE(named.IsUnnamed());
  EXPECT_TRUE(unnamed.IsUnnamed());
  // Without the other libraries' makers there is no colour shader.
  g_MaterialHooks = MaterialHooks{};
  EXPECT_EQ(CreateShader("white"), nullptr);
}

// Two materials share one colour shader, and the shader presents their separate queues as one
// list, in the order of its users. Trimming and removing users are then checked on the same pair.
TEST_F(ShaderBase, UsersQueuesAndTrimming) {
  c_MATERIAL_MANAGER::Create();
  auto* mm = c_MATERIAL_MANAGER::Get();
  c_MATERIAL* a = mm->GetMaterial(WriteMaterial("a.mat", "white").c_str());
  // The extra texture is what keeps b apart from a; with equal shader and textures GetMaterial
  // would return a again and there would be only one user.
  c_MATERIAL* b = mm->GetMaterial(WriteMaterial("b.mat", "white", {"other.dds"}).c_str());
  ASSERT_NE(a, b);
  c_SHADER* s = a->shader;
  ASSERT_EQ(s, b->shader);
  // The material registered itself when it got its shader, so this second AddUser has to leave the
  // list at two entries.
  s->AddUser(a);
  ASSERT_EQ(s->GetUsers().size(), 2u);

  TestMesh mesh("m", nullptr);
  // The x positions identify the records: a holds 0, 1, 2 and b holds 10, 11, 12, 13.
  for (int i = 0; i < 3; ++i) a->QueueDrawItem(Item(&mesh, (float)i));
  for (int i = 0; i < 4; ++i) b->QueueDrawItem(Item(&mesh, 10.0f + (float)i));
  EXPECT_EQ(s->GetQueuedCount(), 7);
  // Index 5 skips a's three items and lands on index 2 of b's queue, whose x is 12. Valid indices
  // run from 0 to 6, so 7 gives null and one reported assertion.
  ASSERT_NE(s->GetQueuedItem(5), nullptr);
  EXPECT_EQ(s->GetQueuedItem(5)->world.m[3][0], 12.0f);  // b's item 2
  d3dtest::Errors().clear();
  EXPECT_EQ(s->GetQueuedItem(7), nullptr);
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"<assertion>"});

  // A queue of 10 keeps its records when used half-way, else shrinks to the count.
  for (int used : {4, 5}) {
    // With 10 records, 4 used is below half and the queue shrinks to 4, while 5 used is exactly
    // half and all 10 stay. The count returns to 0 either way, so a record left in the vector does
    // not mean a queued item.
    a->mainQueue.assign(10, c_DRAW_ITEM{});
    a->mainCount = used;
    s->TrimQueues();
    EXPECT_EQ(a->mainQueue.size(), used == 4 ? 4u : 10u);
    EXPECT_EQ(a->mainCount, 0);
  }
  // The shadow queue has its own trim call but follows the same rule: 4 of 10 used shrinks it to
  // 4.
  a->shadowQueue.assign(10, c_SHADOW_ITEM{});
  a->shadowCount = 4;
  s->TrimShadowQueues();
  EXPECT_EQ(a->shadowQueue.size(), 4u);
  EXPECT_EQ(a->shadowCount, 0);

  s->RemoveUser(&*a);
  s->RemoveUser(&*a);  // absent: nothing happens
  EXPECT_EQ(s->GetUsers(), MaterialList{b});
  // RemoveUser only edits the list, and a->shader still points at s. Registering a again makes
  // both sides agree before teardown destroys the manager.
  s->AddUser(a);
}

// Drives the manager only through the function table that the device code calls, over a whole
// life: create, lose the device, reset it, destroy.
TEST_F(ShaderBase, DeviceServicesCreateResetAndDestroyTheManager) {
  // The manager loads its built-in shaders while it is being created, so the effect file has to
  // exist before materialsCreate() runs.
  WriteEffect("simple.efx", "float4x4 IN_WorldViewProj;\n" + Technique("RenderMain", Pass("p0")));
  MaterialInstallDeviceServices();
  g_D3DServices.materialsCreate();
  ASSERT_NE(c_MATERIAL_MANAGER::Get(), nullptr);
  // Drops what loading reported, so that the warnings checked below can only come from the lost
  // and reset calls. Direct3D 9 wants OnLostDevice before the device reset and OnResetDevice after
  // it, hence this order.
  d3dtest::Warnings().clear();
  g_D3DServices.materialsInvalidate();
  g_D3DServices.materialsRestore();
  EXPECT_TRUE(HasWarning("c_SHADER_EFX[simple.efx]=>m_Effect->OnLostDevice();"));
  EXPECT_TRUE(HasWarning("c_SHADER_EFX[simple.efx]=>m_Effect->OnResetDevice();"));
  g_D3DServices.materialsDestroy();
  EXPECT_EQ(c_MATERIAL_MANAGER::Get(), nullptr);
}

class Manager : public ShaderBase {
 protected:
  void SetUp() override {
    ShaderBase::SetUp();
    // Written before Create(), which reads the built-in effects; a file added later would not
    // reach a shader that is already loaded.
    WriteEffect("simple.efx", "float4x4 IN_WorldViewProj;\nfloat4 IN_ConstantColor;\n" +
                                  Technique("RenderMain", Pass("p0")));
    c_MATERIAL_MANAGER::Create();
    mm = c_MATERIAL_MANAGER::Get();
  }
  c_MATERIAL_MANAGER* mm = nullptr;
};

TEST_F(Manager, LoadsTheBuiltInShadersFallingBackToTheDefaultEffect) {
  EXPECT_EQ(mm->GetShaders().size(), 31u);
  c_SHADER* simple = mm->GetShader("simple.efx");
  ASSERT_EQ(simple->GetKind(), SHADER_KIND_EFFECT);
  // One reference is the manager's own from loading the built-ins, the other comes from the
  // GetShader call above.
  EXPECT_EQ(simple->GetReferenceCount(), 2);
  // A missing effect file quietly uses the default one.
  c_SHADER* missing = mm->GetShader("tmark.efx");
  // Only ccolor.efx and simple.efx exist in this test's folder, so tmark.efx can have an effect
  // and a main technique only through the substitute.
  ASSERT_NE(static_cast<c_SHADER_EFX*>(missing)->GetEffect(), nullptr);
  EXPECT_NE(static_cast<c_SHADER_EFX*>(missing)->Vocabulary().mainTechnique, nullptr);
  mm->ReleaseShader(simple);
  mm->ReleaseShader(missing);
  EXPECT_NE(mm->GetDestructionTexture(0), nullptr);
  // Valid indices are 0 to 7. Both 8 and -1 give texture 0 instead of reading outside the table,
  // and 7 still has a texture of its own.
  EXPECT_EQ(mm->GetDestructionTexture(8), mm->GetDestructionTexture(0));
  EXPECT_EQ(mm->GetDestructionTexture(-1), mm->GetDestructionTexture(0));
  EXPECT_NE(mm->GetDestructionTexture(7), mm->GetDestructionTexture(0));
}

TEST_F(Manager, SharesShadersByPathAndReleasesAtZero) {
  c_SHADER* a = mm->GetShader("efx/extra.efx");
  // Upper case and a backslash still lead to the same shader, so this call adds a reference
  // instead of a second list entry.
  c_SHADER* b = mm->GetShader("EFX\\EXTRA.EFX");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetReferenceCount(), 2);
  const size_t count = mm->GetShaders().size();
  // Two lookups need two releases: the first only lowers the count to 1, the second reaches 0 and
  // takes the shader off the list.
  mm->ReleaseShader(a);
  EXPECT_EQ(mm->GetShaders().size(), count);
  mm->ReleaseShader(a);
  EXPECT_EQ(mm->GetShaders().size(), count - 1);
  d3dtest::Errors().clear();
  // The stub lives on the stack and was never added, so ReleaseShader has to report it and leave
  // it alone; deleting it would corrupt memory.
  StubShader stranger("stranger", SHADER_KIND_COLOR);
  mm->ReleaseShader(&stranger);
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"<assertion>"});
  EXPECT_EQ(mm->GetShaders().size(), count - 1);
}

// Shaders go in with priorities 5, 2, 2 and come out as p2, p2b, p5, so AddShader sorts by
// priority and keeps the order of insertion among equals. The built-in shaders sort ahead of them,
// which is why only the last three entries are compared.
TEST_F(Manager, ShaderListIsSortedByDrawPriorityKeepingOrder) {
  auto* p5 = new StubShader("p5", SHADER_KIND_COLOR, 5);
  auto* p2 = new StubShader("p2", SHADER_KIND_COLOR, 2);
  auto* p2b = new StubShader("p2b", SHADER_KIND_COLOR, 2);
  mm->AddShader(p5);
  mm->AddShader(p2);
  mm->AddShader(p2b);
  const auto& list = mm->GetShaders();
  std::vector<c_SHADER*> tail(list.end() - 3, list.end());
  EXPECT_EQ(tail, (std::vector<c_SHADER*>{p2, p2b, p5}));
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1]->GetDrawPriority(), list[i]->GetDrawPriority());
}

// Sharing compares shader and texture names without regard to case and allows a small difference
// per colour channel. A difference of 0.004 still shares the material, while 0.006 makes a new
// one.
TEST_F(Manager, SharesMaterialsWithinTheTweakTolerance) {
  const float base[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float near[4] = {0.504f, 0.5f, 0.5f, 1.0f};
  const float far[4] = {0.5f, 0.5f, 0.506f, 1.0f};
  c_MATERIAL* a = mm->GetMaterial(WriteMaterial("a.mat", "simple.efx", {"t.dds"}, base).c_str());
  c_MATERIAL* again = mm->GetMaterial((root + "/material/a.mat").c_str());
  EXPECT_EQ(a, again);
  EXPECT_EQ(a->referenceCount, 2);
  // This hit adds the third reference to a, after the first load and the repeated path.
  EXPECT_EQ(mm->GetMaterial(WriteMaterial("near.mat", "SIMPLE.EFX", {"T.DDS"}, near).c_str()), a);
  c_MATERIAL* other = mm->GetMaterial(WriteMaterial("far.mat", "simple.efx", {"t.dds"}, far).c_str());
  EXPECT_NE(other, a);
  EXPECT_NE(mm->GetMaterial(WriteMaterial("tex.mat", "simple.efx", {"u.dds"}, base).c_str()), a);
  EXPECT_STREQ(a->textureNames[0], "t.dds");
  EXPECT_EQ(a->constColorTweak[3], 1.0f);
  // The effect has IN_ConstantColor: the block takes the tweak over the default.
  ASSERT_NE(a->params, nullptr);
  EXPECT_EQ(a->params->constantColor[0], 0.5f);

  // Font materials are never shared.
  c_MATERIAL* f1 = mm->GetMaterial("arial.font");
  c_MATERIAL* f2 = mm->GetMaterial("arial.font");
  EXPECT_NE(f1, f2);
  // Each font request makes a new material, but both still use the single font shader.
  EXPECT_EQ(f1->shader, f2->shader);
  EXPECT_EQ(f1->shader->GetKind(), SHADER_KIND_FONT);

  const size_t count = mm->GetMaterials().size();
  // Three releases match the three references handed out above; the last one removes a from the
  // manager's list.
  a->Release();
  a->Release();
  a->Release();
  EXPECT_EQ(mm->GetMaterials().size(), count - 1);
  d3dtest::Errors().clear();
  // Null and a material that is already gone are each reported with one assertion. The second
  // pointer no longer refers to a live object, so it can serve only as an address to look up.
  mm->ReleaseMaterial(nullptr);
  mm->ReleaseMaterial(a);  // gone already
  EXPECT_EQ(d3dtest::Errors(), (std::vector<std::string>{"<assertion>", "<assertion>"}));
}

// Water materials are built directly with two names, and those names together select the shader.
// Constructing the material also registers it with the manager, which the count check near the end
// relies on.
TEST_F(Manager, WaterMaterialsShareWaterShadersByBothNames) {
  // ShaderBase leaves this maker unset, and the constructors below need it at once.
  g_MaterialHooks.createWaterShader = MakeWater;
  auto* a = new c_MATERIAL("sea.efx", "waves.dds");
  auto* b = new c_MATERIAL("SEA.EFX", "Waves.dds");
  EXPECT_EQ(a->water, 1);
  EXPECT_EQ(a->shader, b->shader);
  EXPECT_EQ(a->shader->GetReferenceCount(), 2);
  EXPECT_EQ(a->shader->GetUsers().size(), 2u);
  c_SHADER* sea = a->shader;
  // Changing only the first name is enough to select another shader. The old one loses b both as a
  // reference and as a user, leaving a alone on it.
  b->SetWaterShader("lake.efx", "waves.dds");
  EXPECT_NE(b->shader, sea);
  EXPECT_EQ(sea->GetReferenceCount(), 1);
  EXPECT_EQ(sea->GetUsers(), MaterialList{a});
  // A water material is never returned by a search.
  const size_t count = mm->GetMaterials().size();
  b->Release();
  a->Release();
  EXPECT_EQ(mm->GetMaterials().size(), count - 2);
  d3dtest::Errors().clear();
  // Release() on a shader the manager does not list reports an assertion and must not delete it,
  // since it is a stack object.
  StubShader stranger("x", SHADER_KIND_WATER);
  stranger.Release();
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"<assertion>"});
}

// Writes a description with two numbered blocks, each with its own name and shader, then looks
// materials up by block name through an open reader.
TEST_F(Manager, FindsMaterialsInNumberedChunks) {
  const std::string path = root + "/material/model.txt";
  // WriteTextFile takes a path relative to the temp folder, so the temp folder and the slash after
  // it are cut from root. It leaves an empty file in place for the writer to open.
  ztest::WriteTextFile(root.substr(ztest::TempDir().size() + 1) + "/material/model.txt", "");
  TexParser* w = TexParser::OpenWriteText(path.c_str());
  // Key 137 holds the number of blocks, which are numbered from 0; inside a block key 25 is the
  // material's name and key 76 its shader.
  w->PutInt(137, 2);
  const char* names[2] = {"hull", "glass"};
  const char* shaders[2] = {"simple.efx", "ccolor.efx"};
  for (int i = 0; i < 2; ++i) {
    w->BeginBlock(i);
    w->PutString(25, names[i]);
    w->PutString(76, shaders[i]);
    w->EndBlock();
  }
  // The writer is deleted before the file is opened for reading, so that everything written is in
  // it.
  delete w;
  TexParser* r = TexParser::OpenReadText(path.c_str());
  // A search enters the blocks but has to leave the reader at the level where it found it, or the
  // caller's next read, and the repeated search below, would start in the wrong place.
  const int level = r->GetLevel();
  c_MATERIAL* glass = mm->GetMaterialFromChunks(r, "glass");
  EXPECT_EQ(r->GetLevel(), level);
  EXPECT_EQ(ComparePaths(glass->shader->GetName(), "ccolor.efx"), 0);
  EXPECT_EQ(mm->GetMaterialFromChunks(r, "glass"), glass);
  EXPECT_EQ(glass->referenceCount, 2);
  d3dtest::Errors().clear();
  mm->GetMaterialFromChunks(r, "Hull");  // names compare exactly
  EXPECT_TRUE(HasError("Material [Hull] not found in chunks !"));
  delete r;

  // A count larger than the blocks present stops at the first missing block.
  ztest::WriteTextFile(root.substr(ztest::TempDir().size() + 1) + "/material/bad.txt", "");
  w = TexParser::OpenWriteText((root + "/material/bad.txt").c_str());
  // The file claims a million blocks and has none. The limit of four errors shows that the search
  // ends early, where a loop over the whole count would report each missing block.
  w->PutInt(137, 1000000);
  delete w;
  r = TexParser::OpenReadText((root + "/material/bad.txt").c_str());
  d3dtest::Errors().clear();
  mm->GetMaterialFromChunks(r, "hull");
  EXPECT_LE(d3dtest::Errors().size(), 4u);
  EXPECT_TRUE(HasError("Material [hull] not found in chunks !"));
  delete r;
}

// The key is built when an item is queued, from three parts: 0x10000000 for a faded item of a
// solid shader, the draw priority limited to 15 in the bits from 24 up, and the squared distance
// from the camera to the item's box in the low 24 bits. An unfaded solid item gets 0.
TEST_F(Manager, SortKeysOfQueuedItems) {
  WriteEffect("glass.efx", "bool Solid = false; int DrawPriority = 40;\nfloat4x4 IN_WorldViewProj;\n" +
                               Technique("RenderMain", Pass("p0")));
  c_MATERIAL* solid = mm->GetMaterial(WriteMaterial("s.mat", "simple.efx").c_str());
  c_MATERIAL* glass = mm->GetMaterial(WriteMaterial("g.mat", "glass.efx").c_str());
  TestMesh sm("s", nullptr), gm("g", nullptr);
  sm.material = solid;
  gm.material = glass;
  // Must be set before queueing, because the key is not computed again later. From x = -3 the
  // nearest box face is at 0, so the distance is 3 and its square, 9, ends the keys below.
  g_ShaderScene.cameraPosition = Vec4(-3, 0, 0);
  solid->QueueDrawItem(Item(&sm, 0.0f));
  solid->QueueDrawItem(Item(&sm, 0.0f, 0.5f));
  glass->QueueDrawItem(Item(&gm, 0.0f));
  glass->QueueDrawItem(Item(&gm, 1e6f));
  EXPECT_EQ(solid->mainQueue[0].sortKey, 0u);
  // A solid shader of priority 0 with alpha 0.5 gives 0x10000000 + 0 + 9.
  EXPECT_EQ(solid->mainQueue[1].sortKey, 0x10000009u);
  EXPECT_EQ(glass->mainQueue[0].sortKey, 0x0F000009u);  // priority 40 counts as 15
  EXPECT_EQ(glass->mainQueue[1].sortKey, 0x0FFFFFFFu);  // distance capped
  // A queue that already holds records is overwritten in place.
  solid->mainCount = 0;
  solid->QueueDrawItem(Item(&sm, 5.0f));
  EXPECT_EQ(solid->mainQueue.size(), 2u);
  EXPECT_EQ(solid->mainQueue[0].world.m[3][0], 5.0f);
  // A camera inside the box has distance 0.
  EXPECT_EQ(MaterialBoxDistanceKey(c_AABB{{0, 0, 0, 0}, {1, 1, 1, 0}}, Vec4(0.5f, 0.5f, 0.5f)), 0u);
}

// The solid counters walk over the shaders that report IsSolid() and skip the others, so glass
// adds to the total of 3 but not to the solid 2.
TEST_F(Manager, QueuedSolidItemsCountAcrossSolidShaders) {
  WriteEffect("glass.efx", "bool Solid = false;\nfloat4x4 IN_WorldViewProj;\n" + Technique("RenderMain", Pass("p0")));
  c_MATERIAL* solid = mm->GetMaterial(WriteMaterial("s.mat", "simple.efx").c_str());
  c_MATERIAL* glass = mm->GetMaterial(WriteMaterial("g.mat", "glass.efx").c_str());
  TestMesh mesh("m", nullptr);
  solid->QueueDrawItem(Item(&mesh, 1.0f));
  solid->QueueDrawItem(Item(&mesh, 2.0f));
  glass->QueueDrawItem(Item(&mesh, 3.0f));
  EXPECT_EQ(mm->GetQueuedCount(), 3);
  EXPECT_EQ(mm->GetQueuedSolidCount(), 2);
  ASSERT_NE(mm->GetQueuedSolidItem(1), nullptr);
  EXPECT_EQ(mm->GetQueuedSolidItem(1)->world.m[3][0], 2.0f);
  d3dtest::Errors().clear();
  // Index 2 would be the glass item in a list of everything, but among solid items it is past the
  // end, so the result is null with one assertion.
  EXPECT_EQ(mm->GetQueuedSolidItem(2), nullptr);
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"<assertion>"});
  mm->TrimQueues();
  EXPECT_EQ(mm->GetQueuedCount(), 0);
}

}  // namespace material_manager_test
