// Terrain costs as ratios: the vertex fill of a 256 x 256-cell map against
// writing the same bytes plainly, picking through the node tree against
// testing every cell, and a terrain frame (visible-node collection and the
// effect draw) against drawing the same vertex buffers directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace terrain_bench {

// Owns the source arrays of a square map. Make passes raw pointers into them, so a Map has to
// outlive its terrain; the benchmarks declare it first for that reason.
struct Map {
  // For a side of 256 there are 1024 x 1024 altitudes and colours (4 per cell on each axis), 320 x
  // 320 weights and 64 x 64 selection entries.
  explicit Map(int32_t side) : w(side), altitudes(16u * side * side), colours(16u * side * side, 0xFFFFFF),
                               weights((side + side / 4) * (side + side / 4), 0x40404040),
                               selection((side / 4) * (side / 4)) {
    for (int32_t y = 0; y < 4 * side; ++y)
      for (int32_t x = 0; x < 4 * side; ++x)
        altitudes[x + y * 4 * side] = static_cast<uint16_t>(4096 + 400 * std::sin(x * 0.05) * std::cos(y * 0.07));
    for (size_t k = 0; k < selection.size(); ++k) selection[k] = static_cast<uint32_t>(k % 5);
  }
  std::unique_ptr<c_TERRAIN> Make() const {
    return std::make_unique<c_TERRAIN>(nullptr, w, w, TerrainTextureSet{},
                                       TerrainMapArrays{altitudes.data(), colours.data(), weights.data(), selection.data()});
  }
  int32_t w;
  std::vector<uint16_t> altitudes;
  std::vector<uint32_t> colours, weights, selection;
};

int Quiet(const char*, ...) { return 1; }
void QuietOutput(const char*) {}

void FillTerrain(benchmark::State& state) {
  Map map(256);
  auto t = map.Make();
  // One buffer of a large node's size is refilled for each node, so the timing covers the vertex
  // computation and not the locking of device buffers.
  std::vector<uint8_t> buffer(TERRAIN_LARGE_BYTES);
  for (auto _ : state) {
    for (auto* node : t->LargeNodes()) node->FillInto(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
}

// The same number of vertices written with positions and constant words only.
void FillPlain(benchmark::State& state) {
  Map map(256);
  std::vector<TerrainVertex> buffer(TERRAIN_LARGE_BYTES / sizeof(TerrainVertex));
  // Has to equal the number of large nodes FillTerrain visits on the 256-cell map, or the two
  // would not write the same number of vertices.
  const int32_t largeNodes = 16 * 16;
  for (auto _ : state) {
    for (int32_t n = 0; n < largeNodes; ++n)
      for (size_t k = 0; k < buffer.size(); ++k) {
        // The modulo keeps the index inside the altitudes for any node and vertex.
        const uint16_t h = map.altitudes[(k * 7 + n) % map.altitudes.size()];
        // Lays the vertices out in rows of 64 at a spacing of 6: k = 130 is column 2, row 2, so x
        // and y are both 12.
        buffer[k] = TerrainVertex{float(k & 63) * 6, float(k >> 6) * 6, TerrainHeightToWorld(h & 0x7FFF), 0xFFFFFF, 0, 0};
      }
    benchmark::DoNotOptimize(buffer.data());
  }
}

// The ray depends on k alone, so both pick benchmarks walk the same sequence. For k = 200 the
// origin is x = 100 + 7400 % 5800 = 1700 and y = 100 + 10600 % 5800 = 4900.
c_RAY PickRay(int k) {
  c_RAY r;
  r.origin = Vec4(100.0f + (k * 37) % 5800, 100.0f + (k * 53) % 5800, 900.0f, 1);
  r.direction = Vec4(0.3f, 0.2f, -0.933f, 0);
  const float len = std::sqrt(0.09f + 0.04f + 0.933f * 0.933f);
  // The direction is only close to unit length (about 1.0002), so it is normalized; w stays 0.
  r.direction.x /= len, r.direction.y /= len, r.direction.z /= len;
  return r;
}

void PickNodes(benchmark::State& state) {
  Map map(256);
  auto t = map.Make();
  int k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t->Pick(PickRay(k++), nullptr, nullptr, 1));
}

void PickBruteForce(benchmark::State& state) {
  Map map(256);
  auto t = map.Make();
  int k = 0;
  for (auto _ : state) {
    const c_RAY ray = PickRay(k++);
    // -1 stands for no hit yet. Negative results count as misses and the smallest other one wins:
    // 700, -1 and 650 leave 650.
    float best = -1.0f;
    for (auto* cell : t->Cells()) {
      const float h = cell->IntersectRay(ray, 1, -1.0f);
      if (h >= 0.0f && (best < 0.0f || h < best)) best = h;
    }
    benchmark::DoNotOptimize(best);
  }
}

// A null-backend device with the demo effect folder.
struct Device {
  // The order matters: the error and output hooks come first so that the setup below runs with
  // them in place, and the backend is chosen before the device is created.
  Device() {
    ErrorHandler = Quiet;
    DebugOutputSink = QuietOutput;
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("terrain bench", 0, 0, 64, 64, 0, nullptr);
    D3DInterface::CreateDevice(window, 64, 64, 0);
    // Keeps the recording of device calls out of the frame timings.
    D3D9_SetRecording(D3DInterface::GetDevice(), false);
    char exe[1024] = {};
    // readlink adds no terminator, so its return value gives the length. On failure it is -1 and
    // the path becomes empty.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string demo = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    // An executable at /build/bench/terrain gives /build/bench/../demo, so the result does not
    // depend on the working directory.
    demo = demo.substr(0, demo.rfind('/')) + "/../demo";
    EngineSettings::Create();
    EngineSettings::SetDataPath(demo.c_str());
  }
  // Undoes the constructor in reverse: settings, then the device, then the window it was created
  // on.
  ~Device() {
    EngineSettings::Destroy();
    D3DInterface::Shutdown(0);
    DestroyWindow(window);
  }
  HWND window = nullptr;
};

// Fills the global view that the terrain reads, so it must run before the visible nodes are
// collected. The eye point and the far distance of 1200 each appear twice and have to be changed
// together.
void SetView() {
  c_MATRIX view, projection;
  view.SetLookAt(3072, 2400, 600, 3072, 3200, 0, 0, 0, 1);
  projection.SetPerspective(60.0f, 1.333f, 1.0f, 1200.0f);
  g_TerrainView.viewProjection.Multiply(projection, view);
  // No world matrix is multiplied in, so the terrain is drawn at its own coordinates.
  g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
  g_TerrainView.cameraPosition = Vec4(3072, 2400, 600, 1);
  g_TerrainView.farPlane = 1200.0f;
}

void FrameTerrain(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the terrain that uses its device.
  Device device;
  Map map(256);
  auto t = map.Make();
  SetView();
  IDirect3DDevice9* dev = D3DInterface::GetDevice();
  for (auto _ : state) {
    dev->BeginScene();
    // Collected anew in each timed frame, while FrameDirect does it once before its loop; the
    // ratio therefore includes the cost of the visibility search.
    t->CollectVisibleNodes();
    t->Render();
    dev->EndScene();
  }
  state.counters["nodes"] = static_cast<double>(t->GetVisibleNodes().size());
}

// The same visible nodes drawn whole with the stream and indices set directly.
void FrameDirect(benchmark::State& state) {
  Device device;
  Map map(256);
  auto t = map.Make();
  SetView();
  t->CollectVisibleNodes();
  // A copy of the list, taken once, so the loop contains nothing but device calls.
  const auto nodes = t->GetVisibleNodes();
  IDirect3DDevice9* dev = D3DInterface::GetDevice();
  for (auto _ : state) {
    dev->BeginScene();
    dev->SetFVF(TERRAIN_FVF);
    dev->SetIndices(t->IndexBuffer());
    for (auto* node : nodes) {
      // Nodes share the vertex buffer of their large node. The byte offset moves the stream to the
      // node's first vertex, which lets each draw use the same indices with a base vertex of 0.
      dev->SetStreamSource(0, node->large->vertexBuffer, node->firstVertex * TERRAIN_VERTEX_SIZE, TERRAIN_VERTEX_SIZE);
      // 512 triangles are the whole node, two for each square of a 16 x 16 grid.
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, TERRAIN_BIG_VERTICES, 0, 512);
    }
    dev->EndScene();
  }
}

BENCHMARK(FillTerrain)->Unit(benchmark::kMillisecond);
BENCHMARK(FillPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(PickNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(PickBruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameTerrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDirect)->Unit(benchmark::kMicrosecond);

}  // namespace terrain_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Gives 0 when the second benchmark has no positive time, which avoids dividing by zero. Both
  // benchmarks of each pair use the same time unit, so the unit cancels out.
  auto ratio = [&](const char* a, const char* b) {
    const double tb = reporter.Time(b);
    return tb > 0 ? reporter.Time(a) / tb : 0.0;
  };
  std::printf("vertex fill of 256 x 256 cells / plain vertex writes: %.2f\n", ratio("FillTerrain", "FillPlain"));
  std::printf("pick through nodes / every cell tested: %.4f\n", ratio("PickNodes", "PickBruteForce"));
  std::printf("terrain frame / direct draws of the same buffers: %.2f\n", ratio("FrameTerrain", "FrameDirect"));
  return 0;
}
