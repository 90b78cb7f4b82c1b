// Cost of switching effect passes (states, program, parameters) and of a
// parameter change between draws, against the same program and uniform
// changes issued straight to OpenGL. One small triangle per switch.
// Run: build/release/bench/bench_effects (headless: SDL_VIDEODRIVER=offscreen).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "bench/gl_program.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/system/sys_info.h"
#include "platform/window/window.h"

namespace {

// Draws per timed iteration. The item count is iterations times this, so the reported rate is per
// switch while the time shown covers all 1000.
constexpr int kSwitches = 1000;

const char kEffect[] = R"(
float4 IN_Color = { 1, 0, 0, 1 };
technique T {
  pass a { ZEnable = false; AlphaBlendEnable = false;
    VertexShader = glsl { void main() { gl_Position = iPosition; } };
    PixelShader = glsl { void main() { oColor = IN_Color; } }; }
  pass b { ZEnable = false; AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
    VertexShader = glsl { void main() { gl_Position = iPosition * vec4(0.5, 0.5, 1.0, 1.0); } };
    PixelShader = glsl { void main() { oColor = IN_Color * 0.5; } }; }
}
)";

struct Vertex {
  float x, y, z;
};
// Already in clip space, since the vertex shaders apply no camera. The 0.2 width covers about 13
// of the back buffer's 128 pixels, which keeps fill cost small beside the cost of switching.
const Vertex kTri[3] = {{-0.1f, -0.1f, 0.5f}, {0.1f, -0.1f, 0.5f}, {0.0f, 0.1f, 0.5f}};

struct Setup {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  ID3DXEffect* fx = nullptr;
  Setup() {
    // The last argument 0 keeps a driver already set in the environment. This has to run before
    // the window is created, because SDL reads the variable when its video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SysKeepFreedMemory();  // as the program does at start-up
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    window = CreateMainWindow("bench", 0, 0, 128, 128, 0, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 128;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = 1;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &pp, &device);
    // The size leaves out the literal's terminating zero, so only the effect text is passed.
    D3DXCreateEffect(device, kEffect, sizeof(kEffect) - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr);
    fx->SetTechnique(fx->GetTechniqueByName("T"));
    fx->ValidateTechnique(fx->GetTechniqueByName("T"));
  }
  // Released in reverse order of creation: the effect belongs to the device, and the device
  // presents into the window, which therefore goes last.
  ~Setup() {
    fx->Release();
    device->Release();
    d3d->Release();
    DestroyWindow(window);
  }
};

// Built by whichever benchmark calls it first, so any filter works, and destroyed at exit. Callers
// fetch it before their timed loop to keep the set-up cost out of the results.
Setup& Get() {
  static Setup s;
  return s;
}

void BM_EffectPassSwitch(benchmark::State& state) {
  Setup& s = Get();
  IDirect3DDevice9* d = s.device;
  // Looked up once here, so the search by name is not part of the measured switch.
  D3DXHANDLE color = s.fx->GetParameterByName(nullptr, "IN_Color");
  d->SetFVF(D3DFVF_XYZ);
  d->BeginScene();
  for (auto _ : state) {
    UINT passes;
    s.fx->Begin(&passes, 0);
    for (int i = 0; i < kSwitches; ++i) {
      // Even draws use pass a and odd ones pass b, so each BeginPass changes both the program and
      // the blending.
      s.fx->BeginPass((UINT)(i & 1));
      // Red steps through 0, 0.125 up to 0.875 and starts again at i = 8, so consecutive draws
      // never carry the same colour and the upload cannot be skipped as unchanged.
      D3DXVECTOR4 c{(float)(i & 7) / 8.0f, 0.5f, 0.25f, 1.0f};
      s.fx->SetVector(color, &c);
      // A parameter set after BeginPass reaches the device only through this call; without it the
      // draw would use the earlier colour.
      s.fx->CommitChanges();
      d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTri, sizeof(Vertex));
      s.fx->EndPass();
    }
    s.fx->End();
    // Waits for the GPU, so each iteration pays for its own draws and leaves none queued for the
    // next.
    glFinish();
  }
  d->EndScene();
  state.SetItemsProcessed(state.iterations() * kSwitches);
}
BENCHMARK(BM_EffectPassSwitch)->Unit(benchmark::kMillisecond);

// A material change inside one pass: parameters only.
void BM_EffectMaterialChange(benchmark::State& state) {
  Setup& s = Get();
  IDirect3DDevice9* d = s.device;
  D3DXHANDLE color = s.fx->GetParameterByName(nullptr, "IN_Color");
  d->SetFVF(D3DFVF_XYZ);
  d->BeginScene();
  for (auto _ : state) {
    UINT passes;
    s.fx->Begin(&passes, 0);
    s.fx->BeginPass(0);
    for (int i = 0; i < kSwitches; ++i) {
      D3DXVECTOR4 c{(float)(i & 7) / 8.0f, 0.5f, 0.25f, 1.0f};
      s.fx->SetVector(color, &c);
      s.fx->CommitChanges();
      d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTri, sizeof(Vertex));
    }
    s.fx->EndPass();
    s.fx->End();
    glFinish();
  }
  d->EndScene();
  state.SetItemsProcessed(state.iterations() * kSwitches);
}
BENCHMARK(BM_EffectMaterialChange)->Unit(benchmark::kMillisecond);

using benchgl::Program;

// The same switches straight to OpenGL: two programs, blending, a uniform,
// a streamed triangle.
void RawSwitches(benchmark::State& state, bool switchPrograms) {
  // The raw calls need a current OpenGL context, and creating the shared device is what provides
  // it here.
  Setup& s = Get();
  (void)s;
  const char* vs0 = "#version 330 core\nin vec4 iPosition;\nvoid main() { gl_Position = iPosition; }\n";
  const char* vs1 =
      "#version 330 core\nin vec4 iPosition;\nvoid main() { gl_Position = iPosition * vec4(0.5, 0.5, 1.0, 1.0); }\n";
  const char* fs = "#version 330 core\nuniform vec4 IN_Color;\nout vec4 oColor;\nvoid main() { oColor = IN_Color; }\n";
  GLuint p[2] = {Program(vs0, fs), Program(vs1, fs)};
  // Uniform locations belong to one program, so loc[k] may only be used while p[k] is bound.
  GLint loc[2] = {glGetUniformLocation(p[0], "IN_Color"), glGetUniformLocation(p[1], "IN_Color")};
  GLuint vao, vbo;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableVertexAttribArray(0);
  // Three floats feed a vec4 input; OpenGL fills the missing w with 1.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glDisable(GL_DEPTH_TEST);
  // The uniform-only mode never binds a program inside the loop and relies on this one.
  glUseProgram(p[0]);
  for (auto _ : state) {
    for (int i = 0; i < kSwitches; ++i) {
      int k = switchPrograms ? (i & 1) : 0;
      if (switchPrograms) {
        glUseProgram(p[k]);
        if (k) {
          glEnable(GL_BLEND);
          glBlendFunc(GL_ONE, GL_ONE);
        } else {
          glDisable(GL_BLEND);
        }
      }
      glUniform4f(loc[k], (float)(i & 7) / 8.0f, 0.5f, 0.25f, 1.0f);
      // Respecifies the buffer for every draw, to match DrawPrimitiveUP, which is handed the
      // vertices on each call.
      glBufferData(GL_ARRAY_BUFFER, sizeof(kTri), kTri, GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kSwitches);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(p[0]);
  glDeleteProgram(p[1]);
  // The calls above changed program, blending, depth and buffer bindings without going through the
  // device. It is told last, after the deletes, so that a later effect benchmark does not rely on
  // outdated state.
  D3D9_ForgetGpuState(s.device);
}

void BM_RawGLProgramSwitch(benchmark::State& state) { RawSwitches(state, true); }
BENCHMARK(BM_RawGLProgramSwitch)->Unit(benchmark::kMillisecond);
void BM_RawGLUniformChange(benchmark::State& state) { RawSwitches(state, false); }
BENCHMARK(BM_RawGLUniformChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
