// Fixture for shaders and materials: an engine device (null backend unless a
// test asks for OpenGL), a data folder of effect files per test, test meshes
// that record what they draw, and helpers to write effects and materials.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Parser/texparser.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace mattest {

// A pass whose shaders draw plain white at the vertex positions.
inline std::string Pass(const std::string& name, const std::string& states = "") {
  // The vertex shader reads IN_WorldViewProj, so an effect using this pass has to declare that
  // matrix or its GLSL will not compile. Extra states come before the shaders and need their own
  // closing semicolons.
  return "pass " + name + " { " + states +
         " VertexShader = glsl { void main() { gl_Position = IN_WorldViewProj * iPosition; } };"
         " PixelShader = glsl { void main() { oColor = vec4(1.0); } }; }\n";
}

// The passes are joined as they come, so their order in the string gives the pass indices that the
// tests check.
inline std::string Technique(const std::string& name, const std::string& passes) {
  return "technique " + name + " { " + passes + " }\n";
}

// Declarations of the three light slots' inputs.
inline std::string LightInputs() {
  // Each slot gets 5 vectors, 7 floats and a bool, so the three slots give 39 declarations with
  // names such as IN_L0_Position.
  std::string s;
  for (int i = 0; i < 3; ++i) {
    const std::string p = "IN_L" + std::to_string(i) + "_";
    for (const char* v : {"Position", "Ambient", "Diffuse", "Specular", "Direction"}) s += "float4 " + p + v + ";\n";
    for (const char* f : {"Umbra", "Penumbra", "CutOff", "Range", "Att0", "Att1", "Att2"}) s += "float " + p + f + ";\n";
    s += "bool " + p + "Factor;\n";
  }
  return s;
}

// Stands in for a real mesh. What the renderer asks about it is a plain public field that a test
// may change, and Draw() makes exactly one device draw call per entry in the trace.
class TestMesh : public c_MATERIAL_MESH {
 public:
  // The trace may be null for tests that do not look at the drawing order; otherwise it is
  // borrowed and has to outlive the mesh.
  TestMesh(std::string id, std::vector<std::string>* trace) : id(std::move(id)), trace(trace) {}
  int32_t IsCulled() override { return culled; }
  int32_t TakesObjectLights() override { return objectLights; }
  const c_MATRIX* GetSkinMatrices(int32_t* count) override {
    *count = (int32_t)skin.size();
    // Without bones the answer is null with a count of 0. Otherwise the pointer leads into the
    // vector and holds only until skin is resized.
    return skin.empty() ? nullptr : skin.data();
  }
  const c_AABB& GetBoundingBox() override { return box; }
  c_MATERIAL* GetMaterial() override { return material; }
  void Draw(DWORD fvf, int32_t primitiveType) override {
    // Trace() pairs the n-th id with the n-th draw event, so there must be one push for one draw
    // call.
    if (trace) trace->push_back(id);
    drawnFVF = fvf;
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    if (vertices.empty()) {
      // The fallback triangle has positions only, three floats or 12 bytes per vertex, and so
      // ignores the format the shader asked for.
      static const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
      d->SetFVF(D3DFVF_XYZ);
      d->DrawPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, 1, tri, 12);
    } else {
      d->SetFVF(fvf);
      // The primitive count assumes a triangle list: 9 floats at 3 per vertex are 3 vertices, or 1
      // triangle. floatsPerVertex has to match the size of fvf, since it also gives the stride.
      d->DrawPrimitiveUP((D3DPRIMITIVETYPE)primitiveType, (UINT)(vertices.size() / floatsPerVertex / 3),
                         vertices.data(), (UINT)(floatsPerVertex * 4));
    }
  }

  std::string id;
  std::vector<std::string>* trace;
  int32_t culled = 1, objectLights = 1;
  c_AABB box{{0, 0, 0, 0}, {1, 1, 1, 0}};
  c_MATERIAL* material = nullptr;
  std::vector<c_MATRIX> skin;
  std::vector<float> vertices;  // laid out by the shader's main vertex format
  size_t floatsPerVertex = 3;
  DWORD drawnFVF = 0;
};

inline c_MATRIX Identity() {
  c_MATRIX m;
  m.SetIdentity();
  return m;
}

// A draw item of a mesh at x, with its box around x.
inline c_DRAW_ITEM Item(TestMesh* mesh, float x, float alpha = 1.0f, const c_OBJECT_EFFECTS* effects = nullptr) {
  c_DRAW_ITEM item;
  item.mesh = mesh;
  item.world = Identity();
  // Translation sits in row 3, so tests read m[3][0] back to recognise an item.
  item.world.m[3][0] = x;
  item.worldIT = Identity();
  // The box is a unit cube starting at x; sorting distances, fog nodes and wind are worked out
  // from such a box. The effects pointer set below is borrowed, so the record has to live until
  // the item is drawn.
  item.worldBox = c_AABB{{x, 0, 0, 0}, {x + 1, 1, 1, 0}};
  item.alpha = alpha;
  item.effects = effects;
  return item;
}

class MaterialTest : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(useGL ? D3D9_BACKEND_OPENGL : D3D9_BACKEND_NULL), 1);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name make the folder unique, so one test never loads an effect or material
    // file written by another.
    root = ztest::TempDir() + "/mat_" + info->test_suite_name() + "_" + info->name();
    EngineSettings::Create();
    EngineSettings::SetDataPath(root.c_str());
    // These are globals read by the shaders, so each test starts them afresh; the matrices are
    // then set to identity so that world positions pass through unchanged.
    g_ShaderScene = c_SHADER_SCENE{};
    g_ShaderScene.viewProjection = Identity();
    g_ShaderScene.view = Identity();
    g_ShaderSettings = c_SHADER_SETTINGS{};
    g_WindClock = c_WIND_CLOCK{};
    g_MaterialHooks = MaterialHooks{};
    // Present in each test's folder, so a manager made later has an effect to fall back on.
    WriteEffect("ccolor.efx", "float4x4 IN_WorldViewProj;\n" + Technique("RenderMain", Pass("p0")));
  }
  void TearDown() override {
    // The manager goes before the settings and the device its shaders use. This also runs after
    // tests that made no manager or already destroyed it, so Destroy() has to accept that there is
    // none.
    c_MATERIAL_MANAGER::Destroy();
    EngineSettings::Destroy();
    g_MaterialHooks = MaterialHooks{};
    EngineDeviceTest::TearDown();
  }

  std::string WriteEffect(const std::string& name, const std::string& text) {
    return ztest::WriteTextFile(root.substr(ztest::TempDir().size() + 1) + "/efx/" + name, text);
  }

  // A material description file; returns its path.
  std::string WriteMaterial(const std::string& name, const std::string& shader,
                            const std::vector<std::string>& textures = {}, const float* constColor = nullptr,
                            const float* specColor = nullptr) {
    const std::string path = root + "/material/" + name;
    ztest::WriteTextFile(root.substr(ztest::TempDir().size() + 1) + "/material/" + name, "");
    TexParser* w = TexParser::OpenWriteText(path.c_str());
    w->PutString(76, shader.c_str());
    // Texture i is stored under key 77 + i, so the list fills the slots from 0 without gaps. The
    // two colours are written only when given, under keys 101 and 135.
    for (size_t i = 0; i < textures.size(); ++i) w->PutString(77 + (int)i, textures[i].c_str());
    if (constColor) w->PutVector(101, constColor);
    if (specColor) w->PutVector(135, specColor);
    delete w;
    return path;
  }

  // Draws in order as "mesh@technique/pass", from the meshes' trace and the
  // device's record.
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    size_t k = 0;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) {
        // k counts draw events only, so other recorded events do not shift the pairing. A "?"
        // marks a draw that no mesh reported.
        out.push_back((k < trace.size() ? trace[k] : std::string("?")) + "@" + e.program);
        ++k;
      }
    return out;
  }
  void ClearTrace() {
    // Both lists have to be emptied together; clearing one alone would pair old ids with new
    // draws.
    trace.clear();
    D3D9_ClearRecording(D3DInterface::GetDevice());
  }

  // The cast is unchecked and valid only for a material whose shader is of the effect kind.
  c_SHADER_EFX* Efx(c_MATERIAL* m) { return static_cast<c_SHADER_EFX*>(m->shader); }

  bool HasError(const std::string& text) { return d3dtest::Contains(d3dtest::Errors(), text); }
  bool HasWarning(const std::string& text) { return d3dtest::Contains(d3dtest::Warnings(), text); }

  // Read by SetUp, so a derived fixture has to set it before calling the base SetUp.
  bool useGL = false;
  std::string root;
  std::vector<std::string> trace;
};

}  // namespace mattest
