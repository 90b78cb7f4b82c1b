// 100,000 camera-facing sprite particles drawn per frame through the
// particle renderer (dispatch, colour, size and turn, the corner records the
// vertex program expands, batching and chunked draws) against the same
// records, built once, locked into a dynamic vertex buffer and drawn straight
// through the device layer in the same chunks. The renderer has its programs
// as in the game (the file from data/particles in a temporary data folder).
// Null device backend: the ratio is the particle drawing's CPU cost over the
// cost of submitting the finished vertices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/system/sys_info.h"
#include "platform/window/window.h"

namespace {

// At four corners each this makes 400,000 vertices, more than 16-bit indices can address in one
// draw, so both benchmarks have to work in chunks.
constexpr int kParticles = 100000;

int Quiet(const char*, ...) { return 1; }

c_MATRIX g_View, g_Projection;

// Both benchmarks share one Setup, so the renderer and the baseline work on the same device and
// the same particles. The constructor's order matters: backend, window, device, data folder,
// particle renderer, then the effect and its particles.
struct Setup {
  HWND window = nullptr;
  c_PARTICLE_EFFECT effect;
  c_PARTICLE_INSTANCE* instance = nullptr;
  // Four consecutive vertices make one sprite, in the order the renderer wrote them.
  std::vector<ParticleVertex> quads;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  std::filesystem::path root;

  Setup() {
    // The final 0 leaves a video driver already set in the environment in force. This has to come
    // before the window is made.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SysKeepFreedMemory();  // as the program does at start-up
    ErrorHandler = Quiet;
    ErrorLogEnabled = 0;
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("bench", 0, 0, 640, 480, 0, nullptr);
    g_MultisampleLevel = 0;
    D3DInterface::CreateDevice(window, 640, 480, 0);
    D3D9_SetRecording(D3DInterface::GetDevice(), false);
    char folder[] = "/tmp/bench_particle_draw_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the path must be a writable array.
    // On failure root stays empty, and the destructor then removes nothing.
    if (mkdtemp(folder)) {
      root = folder;
      std::filesystem::create_directories(root / "efx");
      std::filesystem::copy_file(std::filesystem::path(Z_SOURCE_DIR) / "data/particles/Particles.efx",
                                 root / "efx/Particles.efx");
      if (!EngineSettings::Exists()) EngineSettings::Create();
      // The data path has to be in place before ParticleRendererInit, since the renderer takes its
      // programs from this folder.
      EngineSettings::SetDataPath(root.c_str());
    }
    ParticleRendererInit(65535);
    g_View.SetIdentity();
    g_Projection.SetIdentity();
    // Only the three diagonal scales change, so w stays 1 and no perspective division takes
    // effect.
    g_Projection.m[0][0] = g_Projection.m[1][1] = g_Projection.m[2][2] = 0.001f;
    // The hooks hand out addresses of the file-level matrices, which therefore must stay alive as
    // long as anything is drawn.
    g_TransformRendererHooks.view = [] { return (const c_MATRIX*)&g_View; };
    g_TransformRendererHooks.projection = [] { return (const c_MATRIX*)&g_Projection; };
    g_TransformRendererHooks.viewportSize = [](float* w, float* h) { *w = 640, *h = 480; };
    const int32_t rect[4] = {0, 0, 640, 480};
    TransformSetViewport(rect, 0, 0, 0);
    ParticleSetTerrainHooks(nullptr);

    effect.FramesPerSecond = 20;
    // The effect is a member and not a heap object of its own, so the count starts high enough
    // that releases do not bring it to zero.
    effect.RefCount = 1000;
    effect.Emitters.push_back(std::make_unique<c_PARTICLE_EMITTER>());
    auto t = std::make_unique<c_PARTICLE_TYPE>();
    t->Kind = PARTICLE_KIND_BILLBOARD;
    t->Shape = 1;
    t->QuadWidth = t->QuadHeight = 0.5f;
    t->BlendMode = 1;
    t->NoTint = 1;
    t->Tables[6].Values = {1.0f};
    t->Tables[7].Values = {1.0f};
    for (int k : {9, 11, 13, 15}) t->Tables[k].Values = {1.0f, 0.5f};
    t->Tables[17].Values = {0.0f, 200.0f};  // spin over life
    effect.ParticleTypes.push_back(std::move(t));
    instance = ParticleInstanceAlloc();
    instance->Emitters.emplace_back();
    c_PARTICLE_EMITTER_INSTANCE& x = instance->Emitters.back();
    // These are plain pointers into objects the effect owns, so the effect must outlive the
    // instance. The reference x holds only while no further emitter is added to the vector.
    x.Emitter = effect.Emitters[0].get();
    x.Type = effect.ParticleTypes[0].get();
    for (int i = 0; i < kParticles; ++i) {
      c_PARTICLE* p = ParticleAlloc();
      p->Type = x.Type;
      p->Life = 40;
      // Ages run from 0 to 39, below the life of 40, with 2,500 particles at each age. No update
      // step runs in this bench, so the mix is the same for each frame.
      p->Age = (int16_t)(i % 40);
      p->SizeScale = 1.0f;
      p->Visible = 1;
      // The particles form a grid of 400 columns and 250 rows, 64 units apart. Particle 1,234 is
      // in column 34 and row 3, at x 2176 and y 192.
      p->Position[0] = (float)(i % 400) * 64.0f;
      p->Position[1] = (float)(i / 400) * 64.0f;
      p->Position[2] = 4096.0f;
      x.Append(p);
    }
    // The baseline's finished quads: one frame of the renderer's own output.
    ParticleDrawInstance(&effect, instance, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    const auto& batches = ParticleGetBatches();
    // A negative View in the first run is taken to mean that the corners were projected on the
    // CPU. The bench still runs then, but its ratio covers that extra work too.
    if (batches.empty() || batches[0]->Runs.empty() || batches[0]->Runs[0].View < 0)
      std::fprintf(stderr, "note: no sprite programs, the renderer projects the corners itself\n");
    // Only the first VertexCount entries belong to this frame, as the vector may be longer. They
    // are copied before the frame is ended.
    for (const ParticleBatch* b : batches)
      quads.insert(quads.end(), b->Vertices.begin(), b->Vertices.begin() + b->VertexCount);
    ParticleRendererEndFrame();
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    // Taking the renderer's own capacity gives the baseline the same chunk size.
    const UINT cap = (UINT)ParticleVertexCapacity();
    // The stride of 44 bytes must match ParticleVertex here, in the lock, in the copy and in the
    // stream source. Direct3D 9 does not allow dynamic buffers in the managed pool, hence the
    // default one.
    d->CreateVertexBuffer(cap * 44, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kParticleVertexFVF, D3DPOOL_DEFAULT, &vb,
                          nullptr);
    // Every four vertices need six indices of two bytes. A capacity of 1,000 would give 250 quads,
    // 1,500 indices and 3,000 bytes.
    d->CreateIndexBuffer(cap * 6 / 4 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    uint16_t* idx = (uint16_t*)data;
    for (UINT q = 0; q < cap / 4; ++q) {
      // Quad 1 gets the indices 4, 5, 6 and 6, 5, 7: two triangles sharing the edge between its
      // second and third corners. The 16-bit cast holds while the capacity is at most 65,536.
      const uint16_t b = (uint16_t)(4 * q);
      const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
      memcpy(idx + 6 * q, six, sizeof six);
    }
    ib->Unlock();
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which runs
  // at program exit.
  ~Setup() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

// The first benchmark to call this builds the scene, before its timed loop starts, so the set-up
// is in neither result.
Setup& S() {
  static Setup s;
  return s;
}

void BM_ParticleRenderer(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    // The arguments match the call that filled quads, so both benchmarks submit the same vertices.
    // The flush must come before the end of the frame.
    ParticleDrawInstance(&s.effect, s.instance, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    ParticleBatchFlushAll();
    ParticleRendererEndFrame();
  }
}
BENCHMARK(BM_ParticleRenderer)->Unit(benchmark::kMillisecond);

void BM_DeviceLayerQuads(benchmark::State& state) {
  Setup& s = S();
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  const int32_t cap = ParticleVertexCapacity();
  const int32_t total = (int32_t)s.quads.size();
  for (auto _ : state) {
    for (int32_t at = 0; at < total; at += cap) {
      // The last chunk takes what is left. With a capacity of 65,532, six full chunks would be
      // followed by one of 6,808 vertices.
      const int32_t c = total - at < cap ? total - at : cap;
      void* data = nullptr;
      // Discarding lets the driver hand out fresh memory instead of waiting for the previous draw,
      // so each chunk can start at offset 0.
      s.vb->Lock(0, (UINT)c * 44, &data, D3DLOCK_DISCARD);
      memcpy(data, s.quads.data() + at, (size_t)c * 44);
      s.vb->Unlock();
      d->SetFVF(kParticleVertexFVF);
      d->SetIndices(s.ib);
      d->SetStreamSource(0, s.vb, 0, 44);
      // Four vertices give two triangles, so the triangle count is half the vertex count.
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)c, 0, (UINT)c / 2);
    }
  }
}
BENCHMARK(BM_DeviceLayerQuads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double a = reporter.Time("BM_ParticleRenderer"), b = reporter.Time("BM_DeviceLayerQuads");
  // Time gives 0 for a benchmark that was filtered out, so the ratio appears only when both have
  // run.
  if (a > 0 && b > 0)
    std::printf("100,000 sprites through the particle renderer / the same quads through the device layer: %.2f\n",
                a / b);
  benchmark::Shutdown();
  return 0;
}
