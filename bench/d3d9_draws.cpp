// Draw-call overhead of the device layer: 10,000 small indexed draws per
// frame through the layer against the same draws issued straight to OpenGL,
// and the cost of redundant state changes with and without filtering.
// Run: build/release/bench/bench_d3d9_draws (headless: SDL_VIDEODRIVER=offscreen).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace {

constexpr int kDraws = 10000;

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};

// The software rasteriser allocates and frees scratch memory on every draw.
// With the C library's adaptive thresholds, whether that memory is handed
// back to the system (and faulted in again on the next draw) depends on the
// heap's history, so whichever benchmark runs first paid several times the
// driver cost of the others. Fixed thresholds give every path the same heap.
void PinHeap() {
  static const bool pinned = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
  }();
  (void)pinned;
}

struct BenchDevice {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;

  explicit BenchDevice(D3D9BackendKind kind) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    PinHeap();
    D3D9_SetBackend(kind);
    window = CreateMainWindow("bench", 0, 0, 128, 128, 0, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 128;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = 1;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &pp, &device);
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    device->CreateVertexBuffer(kDraws * 4 * sizeof(Vertex), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb,
                               nullptr);
    device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    Vertex* v;
    vb->Lock(0, 0, (void**)&v, 0);
    for (int i = 0; i < kDraws; ++i) {
      float x = (float)(i % 120), y = (float)((i / 120) % 120);
      D3DCOLOR c = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
      v[i * 4 + 0] = {x, y, 0.5f, 1, c};
      v[i * 4 + 1] = {x + 2, y, 0.5f, 1, c};
      v[i * 4 + 2] = {x, y + 2, 0.5f, 1, c};
      v[i * 4 + 3] = {x + 2, y + 2, 0.5f, 1, c};
    }
    vb->Unlock();
    uint16_t* idx;
    ib->Lock(0, 0, (void**)&idx, 0);
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) idx[i] = quad[i];
    ib->Unlock();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    if (kind == D3D9_BACKEND_NULL) {
      D3D9_SetRecording(device, false);
      return;
    }
    // The software rasteriser is slow for its first frames; measure after them.
    for (int frame = 0; frame < 30; ++frame) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      for (int i = 0; i < kDraws; ++i) device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
      glFinish();
    }
  }
  ~BenchDevice() {
    ib->Release();
    vb->Release();
    device->Release();
    d3d->Release();
    DestroyWindow(window);
  }
};

BenchDevice& Bench() {
  static BenchDevice b(D3D9_BACKEND_OPENGL);
  return b;
}

// The layer's own cost per draw: the same frame on the null backend (no
// GPU, recording off), so only state tracking and draw validation remain.
void BM_LayerFrontEndOnly(benchmark::State& state) {
  static BenchDevice b(D3D9_BACKEND_NULL);
  IDirect3DDevice9* d = b.device;
  for (auto _ : state) {
    d->BeginScene();
    for (int i = 0; i < kDraws; ++i) d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
    d->EndScene();
  }
  state.counters["per draw"] =
      benchmark::Counter((double)kDraws * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerFrontEndOnly)->Unit(benchmark::kMillisecond);

void BM_LayerIndexedDraws(benchmark::State& state) {
  IDirect3DDevice9* d = Bench().device;
  for (auto _ : state) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    for (int i = 0; i < kDraws; ++i) d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
    d->EndScene();
    glFinish();
  }
  state.counters["draws/s"] = benchmark::Counter((double)kDraws * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerIndexedDraws)->Unit(benchmark::kMillisecond);



// The same frame with one program and buffers set up once, straight to OpenGL.
void BM_RawOpenGLIndexedDraws(benchmark::State& state) {
  BenchDevice& b = Bench();
  const char* vs =
      "#version 330 core\nlayout(location=0) in vec4 p;\nlayout(location=3) in vec4 c;\nout vec4 vc;\n"
      "uniform vec4 vp;\nvoid main(){ vc = c; gl_Position = vec4((p.x + 0.5) * vp.z - 1.0, (p.y + 0.5) * vp.w - 1.0, p.z * 2.0 - 1.0, 1.0); }\n";
  const char* fs = "#version 330 core\nin vec4 vc;\nout vec4 o;\nvoid main(){ o = vc; }\n";
  auto compile = [](GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint prog = glCreateProgram();
  glAttachShader(prog, compile(GL_VERTEX_SHADER, vs));
  glAttachShader(prog, compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(prog);
  GLuint vao, vbo, ibo;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)b.vb->m_memory.size(), b.vb->m_memory.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, 12, b.ib->m_memory.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (const void*)16);
  GLuint fbo;
  glGenFramebuffers(1, &fbo);
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glViewport(0, 0, 128, 128);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(prog);
  glUniform4f(glGetUniformLocation(prog, "vp"), 0, 0, 2.0f / 128, 2.0f / 128);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < kDraws; ++i) glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, i * 4);
    glFinish();
  }
  state.counters["draws/s"] = benchmark::Counter((double)kDraws * state.iterations(), benchmark::Counter::kIsRate);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(prog);
  D3D9_ForgetGpuState(b.device);
}
BENCHMARK(BM_RawOpenGLIndexedDraws)->Unit(benchmark::kMillisecond);

// Each draw sets eight states, six of them to the value they already have.
void StateChangeFrame(IDirect3DDevice9* d) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  d->BeginScene();
  for (int i = 0; i < kDraws; ++i) {
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, (DWORD)(i & 1));
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | (DWORD)i);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (i % kDraws) * 4, 0, 4, 0, 2);
  }
  d->EndScene();
  glFinish();
}

// State calls that reached the backend per frame: the GL work filtering saves.
void CountBackendStateCalls(benchmark::State& state, IDirect3DDevice9* d) {
  D3D9_ClearRecording(d);
  StateChangeFrame(d);
  state.counters["backend state calls/frame"] = (double)D3D9_GetRecording(d).stateCalls;
}

void BM_StateChangesFiltered(benchmark::State& state) {
  IDirect3DDevice9* d = Bench().device;
  D3D9_SetRedundantStateFiltering(d, true);
  StateChangeFrame(d);  // the driver builds its blending variants once
  for (auto _ : state) StateChangeFrame(d);
  CountBackendStateCalls(state, d);
}
BENCHMARK(BM_StateChangesFiltered)->Unit(benchmark::kMillisecond);

void BM_StateChangesUnfiltered(benchmark::State& state) {
  IDirect3DDevice9* d = Bench().device;
  D3D9_SetRedundantStateFiltering(d, false);
  StateChangeFrame(d);
  for (auto _ : state) StateChangeFrame(d);
  CountBackendStateCalls(state, d);
  D3D9_SetRedundantStateFiltering(d, true);
}
BENCHMARK(BM_StateChangesUnfiltered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
