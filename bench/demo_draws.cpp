// The demo frame's draw calls by their two largest kinds, as ratios against
// the way they were drawn before, on the OpenGL device layer (Mesa llvmpipe
// when headless) at 1024 x 768, each frame cleared and presented:
// - the ground: the big nodes the view cuts draw each run of neighbouring
//   visible slots in one call (`c_LEVEL_TERRAIN_NODE_BIG::Draw`), against one
//   call a visible slot (the code before, in the bench);
// - the interface: 45 elements of nine frame pieces and a line of ten
//   glyphs, each element's frame and text sent as runs of one texture
//   (`CInterfaceQuadRun`), against one call a quad (no run open).
// Figures: draws a frame and processor time of a frame (the whole process,
// the driver's threads included), the new way over the old.
// Run: SDL_VIDEODRIVER=offscreen build/release/bench/bench_demo_draws
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/error.h"
#include "platform/window/window.h"
#include "ui/sprite.h"

namespace demo_draws_bench {

constexpr int32_t kWidth = 1024, kHeight = 768;

int Quiet(const char*, ...) { return 1; }
void QuietOutput(const char*) {}

struct Map {
  explicit Map(int32_t side)
      : w(side), altitudes(16u * side * side), colours(16u * side * side, 0xFFFFFF),
        weights((side + side / 4) * (side + side / 4), 0x40404040), selection((side / 4) * (side / 4)) {
    for (int32_t y = 0; y < 4 * side; ++y)
      for (int32_t x = 0; x < 4 * side; ++x)
        altitudes[x + y * 4 * side] = static_cast<uint16_t>(4096 + 400 * std::sin(x * 0.05) * std::cos(y * 0.07));
  }
  std::unique_ptr<c_TERRAIN> Make() const {
    return std::make_unique<c_TERRAIN>(
        nullptr, w, w, TerrainTextureSet{},
        TerrainMapArrays{altitudes.data(), colours.data(), weights.data(), selection.data()});
  }
  int32_t w;
  std::vector<uint16_t> altitudes;
  std::vector<uint32_t> colours, weights, selection;
};

// One OpenGL device, the ground seen as the demo's camera sees it (tilted,
// the near nodes cut by the view's sides) and the interface's sprites.
struct Scene {
  HWND window = nullptr;
  Map map{256};
  std::unique_ptr<c_TERRAIN> terrain;
  std::vector<std::pair<c_LEVEL_TERRAIN_NODE_BIG*, uint16_t>> nodes;  // visible nodes, visible slots
  D3DTexture* skin = nullptr;
  D3DTexture* font = nullptr;
  std::vector<std::vector<CInterfaceSprite>> frames, texts;  // per element

  Scene() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ErrorHandler = Quiet;
    DebugOutputSink = QuietOutput;
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    window = CreateMainWindow("demo draws bench", 0, 0, kWidth, kHeight, 0, nullptr);
    g_MultisampleLevel = 0;
    if (!D3DInterface::CreateDevice(window, kWidth, kHeight, 0)) {
      std::fprintf(stderr, "no OpenGL device\n");
      std::exit(1);
    }
    D3DStateManager::Create();
    EngineSettings::Create();
    terrain = map.Make();
    c_MATRIX view, projection;
    view.SetLookAt(3072, 2500, 700, 3072, 3300, 0, 0, 0, 1);
    projection.SetPerspective(60.0f, float(kWidth) / float(kHeight), 1.0f, 2400.0f);
    g_TerrainView.viewProjection.Multiply(projection, view);
    g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
    g_TerrainView.cameraPosition = Vec4(3072, 2500, 700, 1);
    g_TerrainView.farPlane = 2400.0f;
    terrain->CollectVisibleNodes();
    for (c_LEVEL_TERRAIN_NODE_BIG* node : terrain->GetVisibleNodes()) {
      uint16_t mask = 0;
      for (size_t i = 0; i < node->cells.size() && i < 16; ++i)
        if (node->cells[i]->box.IsInFrustum(g_TerrainView.viewProjection)) mask = uint16_t(mask | (1u << i));
      if (mask) nodes.emplace_back(node, mask);
    }
    skin = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    font = D3DInterface::CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    for (int32_t e = 0; e < 45; ++e) {
      const int32_t x = 8 + (e % 5) * 200, y = 8 + (e / 5) * 80;
      std::vector<CInterfaceSprite> frame, text;
      for (int32_t p = 0; p < 9; ++p) {
        const int32_t px = x + (p % 3) * 60, py = y + (p / 3) * 20;
        CInterfaceSprite s(RECT{px, py, px + 60, py + 20});
        const float uv[4] = {(p % 3) / 3.0f, (p / 3) / 3.0f, (p % 3 + 1) / 3.0f, (p / 3 + 1) / 3.0f};
        s.SetTexture(skin, uv, 0xFFFFFFFF, 0, 0, 1, 0, 0, 0, 0);
        frame.push_back(s);
      }
      for (int32_t g = 0; g < 10; ++g) {
        CInterfaceSprite s(RECT{x + 10 + 12 * g, y + 22, x + 22 + 12 * g, y + 38});
        const float uv[4] = {(g % 16) / 16.0f, 0.0f, (g % 16 + 1) / 16.0f, 1 / 16.0f};
        s.SetTexture(font, uv, 0xFFFFFFFF, 0, 1, 1, 0, 0, 0, 0);
        text.push_back(s);
      }
      frames.push_back(frame);
      texts.push_back(text);
    }
  }
  void BeginFrame() {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    d->BeginScene();
  }
  void EndFrame() {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
  }
  void SetGroundView() {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    c_MATRIX identity;
    identity.SetIdentity();
    d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&identity));
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&g_TerrainView.viewProjection));
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetTexture(0, nullptr);
  }
};

Scene& S() {
  static Scene s;
  return s;
}

// The old partial node: one call a visible slot.
void DrawNodeSlotBySlot(c_LEVEL_TERRAIN_NODE_BIG* node, uint16_t mask) {
  if (mask == 0xFFFF) {
    node->Draw(mask);
    return;
  }
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!node->large->Upload()) return;
  device->SetFVF(TERRAIN_FVF);
  device->SetIndices(node->terrain->IndexBuffer());
  device->SetStreamSource(0, node->large->vertexBuffer, node->firstVertex * TERRAIN_VERTEX_SIZE, TERRAIN_VERTEX_SIZE);
  for (int s = 0; s < static_cast<int>(node->cells.size()); ++s)
    if (mask & (1u << s))
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, TERRAIN_CELL_VERTICES * s, 0, TERRAIN_CELL_VERTICES, 0, 32);
}

void Count(benchmark::State& state, uint64_t before) {
  state.counters["draws"] = double(D3D9_DrawsSent(D3DInterface::GetDevice()) - before) / double(state.iterations());
}

void Ground(benchmark::State& state, bool runs) {
  Scene& s = S();
  const uint64_t before = D3D9_DrawsSent(D3DInterface::GetDevice());
  for (auto _ : state) {
    s.BeginFrame();
    s.SetGroundView();
    for (auto [node, mask] : s.nodes) runs ? node->Draw(mask) : DrawNodeSlotBySlot(node, mask);
    s.EndFrame();
  }
  Count(state, before);
}
void BM_GroundSlotRuns(benchmark::State& state) { Ground(state, true); }
void BM_GroundSlotBySlot(benchmark::State& state) { Ground(state, false); }

void Interface(benchmark::State& state, bool runs) {
  Scene& s = S();
  const uint64_t before = D3D9_DrawsSent(D3DInterface::GetDevice());
  uint32_t clock = 0;
  for (auto _ : state) {
    s.BeginFrame();
    ++clock;
    for (size_t e = 0; e < s.frames.size(); ++e) {
      if (runs) {
        CInterfaceQuadRun run;
        for (CInterfaceSprite& q : s.frames[e]) q.Draw(clock);
      } else {
        for (CInterfaceSprite& q : s.frames[e]) q.Draw(clock);
      }
      if (runs) {
        CInterfaceQuadRun run;
        for (CInterfaceSprite& q : s.texts[e]) q.Draw(clock);
      } else {
        for (CInterfaceSprite& q : s.texts[e]) q.Draw(clock);
      }
    }
    s.EndFrame();
  }
  Count(state, before);
}
void BM_InterfaceQuadRuns(benchmark::State& state) { Interface(state, true); }
void BM_InterfaceQuadByQuad(benchmark::State& state) { Interface(state, false); }

BENCHMARK(BM_GroundSlotRuns)->MeasureProcessCPUTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundSlotBySlot)->MeasureProcessCPUTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceQuadRuns)->MeasureProcessCPUTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceQuadByQuad)->MeasureProcessCPUTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Keeps each run's processor time and draws a frame.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A median of repetitions stands for its runs; a single run for itself.
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && (r.run_type != Run::RT_Iteration || r.iterations == 0 || m_Medians.count(r.run_name.str())))
        continue;
      if (median) m_Medians.insert(r.run_name.str());
      const auto draws = r.counters.find("draws");
      const std::string name = r.benchmark_name();
      const double drawn = draws == r.counters.end() ? 0.0 : double(draws->second);
      m_Runs[name.substr(0, name.find('/'))] = {r.GetAdjustedCPUTime(), drawn};
    }
  }
  std::pair<double, double> Of(const std::string& name) const {
    const auto it = m_Runs.find(name);
    return it == m_Runs.end() ? std::pair<double, double>{0, 0} : it->second;
  }

 private:
  std::map<std::string, std::pair<double, double>> m_Runs;  // processor time, draws
  std::set<std::string> m_Medians;
};

}  // namespace demo_draws_bench

int main(int argc, char** argv) {
  using demo_draws_bench::Reporter;
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto line = [&](const char* what, const char* now, const char* old) {
    const auto [tNow, dNow] = reporter.Of(now);
    const auto [tOld, dOld] = reporter.Of(old);
    if (tOld <= 0 || dOld <= 0) return;
    std::printf("%s: draws a frame %.0f / %.0f = %.3fx, processor time a frame %.3fx\n", what, dNow, dOld,
                dNow / dOld, tNow / tOld);
  };
  std::printf("\n");
  line("ground, slot runs / slot by slot", "BM_GroundSlotRuns", "BM_GroundSlotBySlot");
  line("interface, quad runs / quad by quad", "BM_InterfaceQuadRuns", "BM_InterfaceQuadByQuad");
  benchmark::Shutdown();
  return 0;
}
