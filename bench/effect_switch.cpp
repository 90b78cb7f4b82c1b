// Cost of a material change and an effect pass switch through materials and
// the effect shader (texture slot, tweak colours, object matrices, two
// passes), against the same work as hand-written effect calls and as raw
// OpenGL program, texture and uniform changes. One small triangle per draw.
// Run: build/release/bench/bench_effect_switch (headless: SDL_VIDEODRIVER=offscreen).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gl_program.h"
#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/error.h"
#include "platform/system/sys_info.h"
#include "platform/window/window.h"

namespace {

// In the two hand-written loops, 500 materials with two passes each make 1000 draws an iteration.
constexpr int kMaterials = 500;

// The two passes read different inputs: the first uses the texture, IN_WorldViewProj and
// IN_ConstantColor, the second IN_ObjectMatrix and the other two colours, added onto the target.
// BM_HandEffectCalls looks these parameters up by name, so a rename here has to be repeated there.
const char kEffect[] = R"(
int TextureRequest0 = 2;
texture TextureSlot0;
float4x4 IN_WorldViewProj;
float4x4 IN_ObjectMatrix;
float4 IN_ConstantColor;
float4 IN_SidecolorAmount;
float4 IN_SpecularColorTweak;
technique RenderMain {
  pass a { ZEnable = false; AlphaBlendEnable = false; Texture[0] = TextureSlot0;
    VertexShader = glsl { void main() { gl_Position = IN_WorldViewProj * iPosition; } };
    PixelShader = glsl { void main() { oColor = texture(TextureSlot0, vec2(0.5)) * IN_ConstantColor; } }; }
  pass b { ZEnable = false; AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; Texture[0] = TextureSlot0;
    VertexShader = glsl { void main() { gl_Position = IN_ObjectMatrix * iPosition; } };
    PixelShader = glsl { void main() { oColor = IN_SidecolorAmount * IN_SpecularColorTweak; } }; }
}
)";

// Three packed floats, 12 bytes: the layout D3DFVF_XYZ describes and the stride the raw OpenGL
// path passes.
struct Vertex {
  float x, y, z;
};
// With identity matrices these are already clip coordinates. The base spans 0.2 of the 2.0 clip
// width, about 13 of 128 pixels, which keeps fill cost small beside the state changes.
const Vertex kTri[3] = {{-0.1f, -0.1f, 0.5f}, {0.1f, -0.1f, 0.5f}, {0.0f, 0.1f, 0.5f}};

// The least a mesh can be for the material queues: never culled, no object lights, no skin
// matrices. Its Draw makes the same two device calls as BM_HandEffectCalls, so the difference
// between those benchmarks comes from the work around the draw.
class Mesh : public c_MATERIAL_MESH {
 public:
  int32_t IsCulled() override { return 0; }
  int32_t TakesObjectLights() override { return 0; }
  const c_MATRIX* GetSkinMatrices(int32_t* count) override {
    *count = 0;
    return nullptr;
  }
  const c_AABB& GetBoundingBox() override { return box; }
  c_MATERIAL* GetMaterial() override { return material; }
  void Draw(DWORD, int32_t) override {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    d->SetFVF(D3DFVF_XYZ);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTri, sizeof(Vertex));
  }
  c_AABB box{{0, 0, 0, 0}, {1, 1, 1, 0}};
  // Not owned; Setup fills it in once the material exists.
  c_MATERIAL* material = nullptr;
};

int Quiet(const char*, ...) { return 1; }

struct Setup {
  HWND window = nullptr;
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<c_MATERIAL*> materials;
  std::vector<D3DTexture*> textures;
  // Materials are given raw pointers to these while the vector is still growing. Holding each
  // object through unique_ptr keeps its address fixed when the vector reallocates.
  std::vector<std::unique_ptr<D3DAnimatedTexture>> animated;
  Setup() {
    // The final 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SysKeepFreedMemory();  // as the program does at start-up
    ErrorHandler = Quiet;
    ErrorLogEnabled = 0;
    // The backend has to be chosen before CreateDevice below.
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    window = CreateMainWindow("bench", 0, 0, 128, 128, 0, nullptr);
    g_MultisampleLevel = 0;
    D3DInterface::CreateDevice(window, 128, 128, 0);
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string root = "/tmp/bench_effect_switch_" + std::to_string(getpid());
    std::system(("mkdir -p " + root + "/efx").c_str());
    for (const char* name : {"/efx/bench.efx", "/efx/ccolor.efx"}) {
      FILE* f = fopen((root + name).c_str(), "wb");
      // The - 1 leaves the string's terminating zero out of the file.
      fwrite(kEffect, 1, sizeof(kEffect) - 1, f);
      fclose(f);
    }
    EngineSettings::Create();
    EngineSettings::SetDataPath(root.c_str());
    c_MATERIAL_MANAGER::Create();
    // Together with the identity world matrices in Queue, this lets the triangle's coordinates
    // through unchanged.
    g_ShaderScene.viewProjection.SetIdentity();
    for (int i = 0; i < kMaterials; ++i) {
      // The unsigned product wraps at 32 bits and the shift leaves 24 bits of colour, so alpha
      // stays 0xFF. For i = 1 the product is 0x9E3779B1 and the texel 0xFF9E3779.
      const uint32_t texel = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
      D3DTexture* t = D3DInterface::CreateTexture(1, 1, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
      t->CopyPixels(&texel, nullptr);
      textures.push_back(t);
      animated.push_back(std::make_unique<D3DAnimatedTexture>(t, 0));
      c_MATERIAL* m = c_MATERIAL_MANAGER::Get()->GetAnimatedTextureMaterial("bench.efx", animated.back().get(), nullptr);
      // Red steps through 0, 0.125 up to 0.875 and starts again, so neighbouring materials differ
      // in a tweak colour as well as in texture. For i = 13, 13 & 7 = 5 gives 0.625.
      m->params->constantColor[0] = (float)(i & 7) / 8.0f;
      materials.push_back(m);
      meshes.push_back(std::make_unique<Mesh>());
      meshes.back()->material = m;
    }
    // The effect files stay on disk until the last material has been requested.
    std::system(("rm -rf " + root).c_str());
  }
  // Queues one item a material. BM_MaterialPass calls it inside the timed loop, so the cost of
  // queueing is part of its figure.
  void Queue() {
    for (int i = 0; i < kMaterials; ++i) {
      c_DRAW_ITEM item;
      item.mesh = meshes[(size_t)i].get();
      item.world.SetIdentity();
      item.worldIT.SetIdentity();
      materials[(size_t)i]->QueueDrawItem(item);
    }
  }
};

// Built on the first call, which each benchmark makes before its timed loop, and shared by the
// later ones.
Setup& Get() {
  static Setup s;
  return s;
}

// The material manager's solid pass: per material a texture slot and three
// tweak colours, per pass and item the object inputs, then the draw.
void BM_MaterialPass(benchmark::State& state) {
  Setup& s = Get();
  c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
  D3DInterface::GetDevice()->BeginScene();
  for (auto _ : state) {
    s.Queue();
    mm->RenderPass(1);
    mm->TrimQueues();
    // Waits for the driver to finish, so the iteration pays for its own drawing and leaves none to
    // the next.
    glFinish();
  }
  D3DInterface::GetDevice()->EndScene();
  state.SetItemsProcessed(state.iterations() * kMaterials);
}
BENCHMARK(BM_MaterialPass)->Unit(benchmark::kMillisecond);

// The same effect calls written by hand, without materials and queues.
void BM_HandEffectCalls(benchmark::State& state) {
  Setup& s = Get();
  // The first material's shader serves for all of them, since every material was requested with
  // bench.efx.
  auto* shader = static_cast<c_SHADER_EFX*>(s.materials[0]->shader);
  ID3DXEffect* fx = shader->GetEffect();
  auto h = [&](const char* n) { return fx->GetParameterByName(nullptr, n); };
  D3DXHANDLE slot = h("TextureSlot0"), wvp = h("IN_WorldViewProj"), obj = h("IN_ObjectMatrix");
  // Same order as the array v in the loop below: side colour, constant colour, specular. Change
  // both together.
  D3DXHANDLE tweak[3] = {h("IN_SidecolorAmount"), h("IN_ConstantColor"), h("IN_SpecularColorTweak")};
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  d->BeginScene();
  for (auto _ : state) {
    // The technique is opened once for all materials, so the loop measures pass switches and
    // parameter changes, not Begin and End.
    fx->SetTechnique(shader->Vocabulary().mainTechnique);
    UINT passes = 0;
    fx->Begin(&passes, 0);
    for (int i = 0; i < kMaterials; ++i) {
      const c_SHADER_PARAMS* p = s.materials[(size_t)i]->params;
      // Texture and colours are set between passes, so the next BeginPass applies them.
      fx->SetTexture(slot, s.textures[(size_t)i]->GetD3DTexture());
      const float* v[3] = {p->sidecolorAmount, p->constantColor, p->specularTweak};
      for (int k = 0; k < 3; ++k) {
        D3DXVECTOR4 x{v[k][0], v[k][1], v[k][2], v[k][3]};
        fx->SetVector(tweak[k], &x);
      }
      for (UINT pass = 0; pass < passes; ++pass) {
        fx->BeginPass(pass);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        fx->SetMatrix(obj, &identity);
        fx->SetMatrix(wvp, &identity);
        // The matrices change while a pass is active, and an effect sends such changes to the
        // device only on CommitChanges. Without it the draw would use the earlier values.
        fx->CommitChanges();
        d->SetFVF(D3DFVF_XYZ);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTri, sizeof(Vertex));
        fx->EndPass();
      }
    }
    fx->End();
    glFinish();
  }
  d->EndScene();
  state.SetItemsProcessed(state.iterations() * kMaterials);
}
BENCHMARK(BM_HandEffectCalls)->Unit(benchmark::kMillisecond);

using benchgl::Program;

// The same work straight to OpenGL: per material a texture and three
// uniforms, per pass a program, blending, a matrix and a streamed triangle.
void BM_RawGL(benchmark::State& state) {
  // Needed even for raw calls: it creates the OpenGL context and supplies the tweak colours.
  Setup& s = Get();
  const char* vs = "#version 330 core\nin vec4 iPosition;\nuniform mat4 M;\nvoid main() { gl_Position = M * iPosition; }\n";
  const char* fs0 =
      "#version 330 core\nuniform sampler2D T;\nuniform vec4 C;\nout vec4 oColor;\n"
      "void main() { oColor = texture(T, vec2(0.5)) * C; }\n";
  const char* fs1 =
      "#version 330 core\nuniform vec4 A;\nuniform vec4 S;\nout vec4 oColor;\nvoid main() { oColor = A * S; }\n";
  GLuint p[2] = {Program(vs, fs0), Program(vs, fs1)};
  GLint m[2] = {glGetUniformLocation(p[0], "M"), glGetUniformLocation(p[1], "M")};
  GLint c = glGetUniformLocation(p[0], "C"), a = glGetUniformLocation(p[1], "A"), sp = glGetUniformLocation(p[1], "S");
  GLuint vao, vbo;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableVertexAttribArray(0);
  // Three components feed a vec4; OpenGL fills w with 1. The pointer refers to the buffer object,
  // so it survives the glBufferData calls in the loop.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glDisable(GL_DEPTH_TEST);
  std::vector<GLuint> tex((size_t)kMaterials);
  glGenTextures(kMaterials, tex.data());
  for (int i = 0; i < kMaterials; ++i) {
    const uint32_t texel = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    glBindTexture(GL_TEXTURE_2D, tex[(size_t)i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
    // The default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and would not sample its texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    for (int i = 0; i < kMaterials; ++i) {
      const c_SHADER_PARAMS* q = s.materials[(size_t)i]->params;
      glBindTexture(GL_TEXTURE_2D, tex[(size_t)i]);
      // Uniforms belong to the program in use, so both programs are bound once for their colours
      // and again for their passes: four glUseProgram calls a material.
      glUseProgram(p[0]);
      glUniform4fv(c, 1, q->constantColor);
      glUseProgram(p[1]);
      glUniform4fv(a, 1, q->sidecolorAmount);
      glUniform4fv(sp, 1, q->specularTweak);
      for (int pass = 0; pass < 2; ++pass) {
        glUseProgram(p[pass]);
        // Mirrors the effect's passes: the first opaque, the second additive.
        if (pass) {
          glEnable(GL_BLEND);
          glBlendFunc(GL_ONE, GL_ONE);
        } else {
          glDisable(GL_BLEND);
        }
        glUniformMatrix4fv(m[pass], 1, GL_FALSE, identity);
        // Specifies the store anew for each draw, matching the user-memory vertices of
        // DrawPrimitiveUP.
        glBufferData(GL_ARRAY_BUFFER, sizeof(kTri), kTri, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
    }
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kMaterials);
  glDeleteTextures(kMaterials, tex.data());
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(p[0]);
  glDeleteProgram(p[1]);
  // The calls above changed bindings, blending and depth testing without going through the device
  // layer, so what it remembers of them may no longer hold.
  D3D9_ForgetGpuState(D3DInterface::GetDevice());
}
BENCHMARK(BM_RawGL)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double material = reporter.Time("BM_MaterialPass"), hand = reporter.Time("BM_HandEffectCalls"),
               raw = reporter.Time("BM_RawGL");
  // A ratio is printed only when both times are positive, which also rules out dividing by zero. 3
  // ms against 2 ms prints 1.50x.
  if (material > 0 && hand > 0) printf("material pass / hand-written effect calls: %.2fx\n", material / hand);
  if (material > 0 && raw > 0) printf("material pass / raw OpenGL: %.2fx\n", material / raw);
  if (hand > 0 && raw > 0) printf("hand-written effect calls / raw OpenGL: %.2fx\n", hand / raw);
  printf("(%d materials, two passes each, per iteration)\n", kMaterials);
  benchmark::Shutdown();
  return 0;
}
