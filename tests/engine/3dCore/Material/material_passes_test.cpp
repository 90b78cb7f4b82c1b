// Frame traces on the null device: which items each pass draws with which
// technique and pass, in what order.
#include "tests/engine/3dCore/Material/material_support.h"

namespace material_passes_test {

using namespace mattest;

using Lines = std::vector<std::string>;

// Builds materials and meshes by name, so that a frame can be checked as a list of
// "mesh@technique/pass" lines.
class Passes : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    c_MATERIAL_MANAGER::Create();
    mm = c_MATERIAL_MANAGER::Get();
  }
  // A material on a new effect; its meshes draw with it.
  c_MATERIAL* Material(const std::string& name, const std::string& effect) {
    // The effect must be on disk before GetMaterial asks for its shader. The .mat and .efx files
    // take the same base name, so each name gets a shader of its own.
    WriteEffect(name + ".efx", effect);
    return mm->GetMaterial(WriteMaterial(name + ".mat", name + ".efx").c_str());
  }
  TestMesh* Mesh(const std::string& id, c_MATERIAL* m) {
    // The meshes are held by pointer because queued items keep raw TestMesh addresses; growing the
    // vector moves the pointers and not the meshes. They share one trace, which records the order
    // across all of them.
    meshes.push_back(std::make_unique<TestMesh>(id, &trace));
    meshes.back()->material = m;
    return meshes.back().get();
  }
  c_MATERIAL_MANAGER* mm = nullptr;
  std::vector<std::unique_ptr<TestMesh>> meshes;
};

// One frame with four materials. RenderPass(1) draws the opaque items of solid shaders;
// RenderPass(0) collects the faded and non-solid items of all shaders and draws them one by one,
// largest sort key first.
TEST_F(Passes, FrameDrawsSolidThenSortedTranslucentThenGlowAndShadows) {
  const std::string inputs = "float4x4 IN_WorldViewProj;\n";
  // IN_GlobalAlpha is what lets an effect fade. The stiff effect below lacks it, so its half
  // transparent item appears in neither pass.
  c_MATERIAL* solid = Material("solid", inputs + "int DrawPriority = 1; float IN_GlobalAlpha = 1;\n" +
                                            Technique("RenderMain", Pass("p0") + Pass("p1")) +
                                            Technique("RenderGlow", Pass("g0")) + Technique("RenderShadow", Pass("s0")));
  c_MATERIAL* stiff = Material("stiff", inputs + Technique("RenderMain", Pass("p0")));
  c_MATERIAL* glass = Material("glass", inputs + "bool Solid = false; int DrawPriority = 2;\n" +
                                            Technique("RenderMain", Pass("p0")));
  c_MATERIAL* hot = Material("hot", inputs + "bool Solid = false; int DrawPriority = 20;\n" +
                                        Technique("RenderMain", Pass("p0")));
  // The camera at x = -10 gives squared distances of 225 for S2, 100 for G1 and H1, and 900 for
  // G2.
  g_ShaderScene.cameraPosition = Vec4(-10, 0, 0);
  solid->QueueDrawItem(Item(Mesh("S1", solid), 0));
  solid->QueueDrawItem(Item(Mesh("S2", solid), 5, 0.5f));
  stiff->QueueDrawItem(Item(Mesh("T1", stiff), 0, 0.5f));  // cannot fade: never drawn
  glass->QueueDrawItem(Item(Mesh("G1", glass), 0, 0.5f));
  glass->QueueDrawItem(Item(Mesh("G2", glass), 20));
  hot->QueueDrawItem(Item(Mesh("H1", hot), 0));
  c_SHADOW_ITEM shadow;
  // Meshes are stored in the order they were made, so index 0 is S1.
  shadow.mesh = meshes[0].get();
  shadow.world = shadow.worldIT = Identity();
  solid->QueueShadowItem(shadow);

  ClearTrace();
  mm->RenderPass(1);
  EXPECT_EQ(Trace(), (Lines{"S1@RenderMain/p0", "S1@RenderMain/p1"}));
  ClearTrace();
  mm->RenderPass(0);
  // S2, G1, G2 and H1 count; S1 is opaque and T1 cannot fade.
  EXPECT_EQ(mm->GetTranslucentCount(), 4);
  // The keys are 0x110000E1 for S2, 0x0F000064 for H1 with priority 20 limited to 15, 0x02000384
  // for G2 and 0x02000064 for G1. Within one priority the farther item therefore comes first, as
  // blending needs.
  EXPECT_EQ(Trace(), (Lines{"S2@RenderMain/p0", "S2@RenderMain/p1", "H1@RenderMain/p0", "G2@RenderMain/p0",
                            "G1@RenderMain/p0"}));
  // The faded solid item is drawn with depth writes on in its first pass only.
  const auto& events = Record().events;
  std::vector<DWORD> zwrite;
  for (const D3D9Event& e : events)
    if (e.kind == D3D9_EVENT_DRAW) zwrite.push_back(e.state->renderStates[D3DRS_ZWRITEENABLE]);
  EXPECT_EQ(zwrite[0], 1u);
  // The queues are put back after the one-item draws.
  EXPECT_EQ(solid->activeMainQueue, &solid->mainQueue);
  EXPECT_EQ(solid->mainCount, 2);
  EXPECT_EQ(solid->shader->GetActiveUsers(), &solid->shader->GetUsers());
  ClearTrace();
  mm->RenderGlow();
  mm->RenderShadows();
  // Glow draws opaque and faded items alike, but only for the effect that has a RenderGlow
  // technique. Shadows read their own queue, which holds S1 alone.
  EXPECT_EQ(Trace(), (Lines{"S1@RenderGlow/g0", "S2@RenderGlow/g0", "S1@RenderShadow/s0"}));

  // Trimming ends the frame; the next one draws nothing.
  mm->TrimQueues();
  mm->TrimShadowQueues();
  ClearTrace();
  mm->RenderPass(1);
  mm->RenderPass(0);
  mm->RenderGlow();
  mm->RenderShadows();
  EXPECT_TRUE(Trace().empty());
}

// A pass named pass_forcefield is left out for ordinary items and drawn only for those whose
// effects record carries a forcefield.
TEST_F(Passes, ForcefieldPassDrawsOnlyItemsWithAForcefield) {
  const std::string inputs = "float4x4 IN_WorldViewProj; float4 IN_ForcefieldAlpha; float4 IN_ForcefieldColor;\n";
  c_MATERIAL* after = Material("after", inputs + Technique("RenderMain", Pass("p0") + Pass("pass_forcefield")));
  // Here the special pass has index 0. It is not drawn even for an item with a forcefield, so
  // "early" shows up in p1 only.
  c_MATERIAL* first = Material("first", inputs + Technique("RenderMain", Pass("pass_forcefield") + Pass("p1")));
  c_OBJECT_EFFECTS field;
  field.forcefieldType = 2;
  field.forcefieldStrength = 0.5f;
  after->QueueDrawItem(Item(Mesh("plain", after), 0));
  ClearTrace();
  after->shader->RenderMain(0);
  EXPECT_EQ(Trace(), (Lines{"plain@RenderMain/p0"}));

  // Nothing was trimmed, so "plain" is still queued ahead of this item. The trace shows that the
  // shader runs all items through one pass before it starts the next.
  after->QueueDrawItem(Item(Mesh("field", after), 0, 1.0f, &field));
  first->QueueDrawItem(Item(Mesh("early", first), 0, 1.0f, &field));
  ClearTrace();
  after->shader->RenderMain(0);
  first->shader->RenderMain(0);
  EXPECT_EQ(Trace(), (Lines{"plain@RenderMain/p0", "field@RenderMain/p0", "field@RenderMain/pass_forcefield",
                            "early@RenderMain/p1"}));
  D3DXVECTOR4 colour{};
  ID3DXEffect* fx = Efx(after)->GetEffect();
  fx->GetVector(fx->GetParameterByName(nullptr, "IN_ForcefieldColor"), &colour);
  EXPECT_EQ(colour.x, 0.4f);
}

// An item with noise leaves RenderMain and is drawn afterwards by RenderNoise. Without that
// technique it stays in RenderMain, so Q1 is not lost.
TEST_F(Passes, NoiseItemsGoToTheNoiseTechniqueWhenThereIsOne) {
  const std::string inputs = "float4x4 IN_WorldViewProj; float4 IN_NoiseColor;\n";
  c_MATERIAL* noisy = Material("noisy", inputs + Technique("RenderMain", Pass("p0")) +
                                            Technique("RenderNoise", Pass("n0")));
  c_MATERIAL* quiet = Material("quiet", inputs + Technique("RenderMain", Pass("p0")));
  c_OBJECT_EFFECTS noise;
  noise.noise = 1;
  // The colour is packed as alpha, red, green, blue: 0x80 becomes w = 128/255 and 0xFF becomes x =
  // 1.
  noise.noiseColor = 0x80FF0000;
  noisy->QueueDrawItem(Item(Mesh("N1", noisy), 0, 1.0f, &noise));
  noisy->QueueDrawItem(Item(Mesh("N2", noisy), 0));
  quiet->QueueDrawItem(Item(Mesh("Q1", quiet), 0, 1.0f, &noise));
  ClearTrace();
  noisy->shader->RenderMain(0);
  quiet->shader->RenderMain(0);
  EXPECT_EQ(Trace(), (Lines{"N2@RenderMain/p0", "N1@RenderNoise/n0", "Q1@RenderMain/p0"}));
  D3DXVECTOR4 c{};
  ID3DXEffect* fx = Efx(noisy)->GetEffect();
  fx->GetVector(fx->GetParameterByName(nullptr, "IN_NoiseColor"), &c);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_NEAR(c.w, 128 / 255.0f, 1e-6);
}

// Checks which main technique runs and which restore technique follows it. A restore technique
// only sets states and draws nothing, so the trace cannot show it and the effect's current
// technique is read instead.
TEST_F(Passes, WaterViewsAndTheEffectShaderSwitchChooseTheTechniques) {
  const std::string inputs = "float4x4 IN_WorldViewProj;\n";
  c_MATERIAL* both = Material("both", inputs + Technique("RenderMain", Pass("p0")) +
                                          Technique("RenderMain_Restore", "pass r { ZEnable = true; }") +
                                          Technique("RenderMainInwater", Pass("w0")) +
                                          Technique("RenderMainInwater_Restore", "pass r { ZEnable = true; }"));
  c_MATERIAL* plain = Material("plainmain", inputs + Technique("RenderMain", Pass("p0")) +
                                                Technique("RenderMain_Restore", "pass r { ZEnable = true; }"));
  both->QueueDrawItem(Item(Mesh("B", both), 0));
  plain->QueueDrawItem(Item(Mesh("P", plain), 0));
  ID3DXEffect* fx = Efx(both)->GetEffect();
  // Restoring is the last thing RenderMain does with the effect, so its current technique is the
  // restore technique that was chosen.
  auto current = [&]() {
    D3DXTECHNIQUE_DESC d{};
    fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &d);
    return std::string(d.Name);
  };
  // With the effect switch off, a water view takes the in-water technique only when firstDraw is
  // 0. With the switch on it is taken even outside a water view, yet the plain restore technique
  // follows. The "plainmain" effect has no in-water technique and draws RenderMain in each row.
  const struct {
    int32_t effectSwitch, firstDraw, waterView;
    const char* drawn;
    const char* restored;
    const char* plainDrawn;
  } cases[] = {
      {0, 1, 1, "B@RenderMain/p0", "RenderMain_Restore", "P@RenderMain/p0"},
      {0, 0, 1, "B@RenderMainInwater/w0", "RenderMainInwater_Restore", "P@RenderMain/p0"},
      {1, 1, 0, "B@RenderMainInwater/w0", "RenderMain_Restore", "P@RenderMain/p0"},
  };
  for (const auto& c : cases) {
    g_ShaderSettings.effectShaderSwitch = c.effectSwitch;
    g_ShaderSettings.firstDrawSwitch = c.firstDraw;
    g_ShaderScene.waterView = c.waterView;
    ClearTrace();
    both->shader->RenderMain(0);
    plain->shader->RenderMain(0);
    EXPECT_EQ(Trace(), (Lines{c.drawn, c.plainDrawn}));
    EXPECT_EQ(current(), c.restored);
  }
}

TEST_F(Passes, LocalFogPassSkipsItemsOverNodesWithoutFog) {
  c_MATERIAL* fog = Material("fog", "float4x4 IN_WorldViewProj; float4 IN_LocalFogVars;\n" +
                                        Technique("RenderMain", Pass("p0") + Pass("pass_localfog")));
  g_ShaderScene.hasTerrain = 1;
  g_ShaderScene.fogColumns = 2;
  g_ShaderScene.fogRows = 1;
  // A node whose z is 1.0 counts as free of fog. The box centre of "clear" at 0.5 falls on column
  // 0 and that of "misty" at 30.5 on column 1, so only "misty" gets the fog pass.
  g_ShaderScene.localFogNode = [](int32_t column, int32_t) { return Vec4(0, 0, column ? 0.5f : 1.0f, 0); };
  fog->QueueDrawItem(Item(Mesh("clear", fog), 0));
  fog->QueueDrawItem(Item(Mesh("misty", fog), 30));
  ClearTrace();
  fog->shader->RenderMain(0);
  EXPECT_EQ(Trace(), (Lines{"clear@RenderMain/p0", "misty@RenderMain/p0", "misty@RenderMain/pass_localfog"}));
}

TEST_F(Passes, LightCacheWritesEachSlotOncePerPassCall) {
  c_MATERIAL* lit = Material("lit", "float4x4 IN_WorldViewProj; float4 IN_LightFactor;\n" + LightInputs() +
                                        Technique("RenderMain", Pass("p0") + Pass("p1")));
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 5;
  c_DRAW_ITEM a = Item(Mesh("A", lit), 0), b = Item(Mesh("B", lit), 3);
  // Both items point at the same light, so after A has filled slot 0, B finds it in the cache and
  // writes nothing.
  a.lights[0] = b.lights[0] = &light;
  a.lightCount = b.lightCount = 1;
  lit->QueueDrawItem(a);
  lit->QueueDrawItem(b);
  auto* s = Efx(lit);
  lit->shader->RenderMain(0);
  // Slot 0 once; slots 1 and 2 cleared once from the reset cache; nothing in pass 1.
  EXPECT_EQ(s->GetLightSlotWrites(), 3);
  // RenderMain resets the cache when it starts, so the same three writes happen again and the
  // total becomes 6.
  lit->shader->RenderMain(0);
  EXPECT_EQ(s->GetLightSlotWrites(), 6);
}

}  // namespace material_passes_test
