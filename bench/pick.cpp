// The hover pick under a pixel among 10,000 drawn map objects with visual
// entities: asked again in the same frame and view (the kept answer), at a
// moved pointer in the same frame (a pick through the frame's index), and
// after a new frame's drawn list of the same objects (their boxes filed again) or
// of another order (the index made again), against
// the per-object pick that ray-tests every drawn object (its entities found
// in one pass over the pool) and the older one with a linear search of the
// entity pool for each object. The demo's test level gives the view camera;
// null device backend. Ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"
#include "view/game_view.h"
#include "view/model_data.h"
#include "view/object_visual.h"
#include "view/picking.h"

namespace {

constexpr int kObjects = 10000;
constexpr int kSide = 100;        // objects a row
constexpr int kSpacing = 160;     // map units between objects (256 a cell)
constexpr int kWidth = 1024, kHeight = 768;

int Quiet(const char*, ...) { return 1; }

// The built demo data next to the bench programs (build/<preset>/demo).
std::filesystem::path DemoFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "demo";
}

// The test level shown in the game view, 10,000 map objects with a box
// model each on its ground, all in the frame's drawn list, and the pixel
// of the grid's centre object near the screen's centre (the object picked
// there may be one standing in front of it).
struct Scene {
  HWND window = nullptr;
  CWorld world;
  std::filesystem::path folder;
  std::vector<std::unique_ptr<CStoreable>> objects;
  std::vector<CObjectVisual> visuals;
  CViewVisualService service;
  float x = kWidth / 2.0f, y = kHeight / 2.0f;
  CStoreable* expected = nullptr;
  bool ready = false;

  Scene() : visuals(kObjects) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ErrorHandler = Quiet;
    ErrorLogEnabled = 0;
    const std::filesystem::path level = DemoFolder() / "Levels" / "test64.lnd";
    if (!std::filesystem::exists(level)) {
      std::fprintf(stderr, "demo data not built: %s\n", level.string().c_str());
      return;
    }
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("bench", 0, 0, kWidth, kHeight, 0, nullptr);
    D3DInterface::CreateDevice(window, kWidth, kHeight, 0);
    EngineSettings::Create();
    EngineSettings::SetDataPath(DemoFolder().string().c_str());
    InstallGameView();
    if (world.LoadLevelFile(level.string().c_str()) != 1) return;
    CGame::m_pActiveWorld = &world;
    CGame::m_bGameRunning = 1;
    GameViewShowWorld(&world);
    if (!GetViewCamera()) return;

    folder = std::filesystem::temp_directory_path() / ("z4410_bench_pick_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string model = (folder / "unit.std").string();
    WriteStandardModel(model.c_str(), MakeBoxModel(3, 3, 3));
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
    // The grid centred on the ground point under the screen's centre.
    float ground[3] = {};
    if (!GroundPointAtPixel(x, y, ground)) return;
    const int cx = static_cast<int>(ground[0] * 64 / 6), cy = static_cast<int>(ground[1] * 64 / 6);
    const int mapW = world.m_nWidth * 256, mapH = world.m_nHeight * 256;
    for (int i = 0; i < kObjects; ++i) {
      objects.push_back(std::make_unique<CStoreable>());
      CStoreable& o = *objects.back();
      const int px = std::clamp(cx + kSpacing * (i % kSide - kSide / 2), 0, mapW - 1);
      const int py = std::clamp(cy + kSpacing * (i / kSide - kSide / 2), 0, mapH - 1);
      const float h = GroundHeightAt(px * 6 / 64.0f, py * 6 / 64.0f);
      o.m_nFlags |= OBJ_ON_GRID;  // standing on the map, as drawn objects do
      o.m_Pos = {static_cast<uint16_t>(px), static_cast<uint16_t>(py), static_cast<uint16_t>(h / 0.09375f + 4096)};
      service.CreateModel(&visuals[i], model.c_str(), 0, &o);
    }
    // The entities' frame state (world matrix, box), as a drawn frame leaves it.
    UpdateObjectVisuals();
    for (CObjectVisual& v : visuals)
      if (v.pEntity) static_cast<c_ENTITY*>(v.pEntity)->Update();
    // The pixel of the object at the grid's centre.
    CStoreable& centre = *objects[kSide / 2 * kSide + kSide / 2];
    const float top[3] = {centre.m_Pos.x * 6 / 64.0f, centre.m_Pos.y * 6 / 64.0f, (centre.m_Pos.z - 4096) * 0.09375f + 1.0f};
    if (!ProjectToScreen(top, &x, &y)) return;
    NewFrame();
    expected = PickObjectAtPixel(x, y);
    // A nearer object may stand in front of it: any hit will do.
    ready = expected != nullptr;
    if (!ready) std::fprintf(stderr, "the pick at (%.1f, %.1f) hit no object\n", x, y);
  }
  ~Scene() {
    SetPickedObject(nullptr);
    ClearDrawnObjects();
    for (CObjectVisual& v : visuals) service.DestroyModel(&v);
    objects.clear();
    GameViewShowWorld(nullptr);
    CGame::m_pActiveWorld = nullptr;
    CGame::m_bGameRunning = 0;
    ReleaseKeptModels();
    FreeModelData();
    c_OBJECT_MANAGER::Shutdown();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
  // A new frame's drawn list with every object, listed forwards or backwards;
  // its level update moved the entities' boxes, as a drawn frame's does.
  void NewFrame(bool backwards = false) {
    ClearDrawnObjects();
    NotePickBoxesMoved();
    if (backwards)
      for (auto o = objects.rbegin(); o != objects.rend(); ++o) AddDrawnObject(o->get());
    else
      for (auto& o : objects) AddDrawnObject(o.get());
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The pick with one pass over the entity pool for each object, and no kept
// answer.
CVisualMeshEntity* LinearEntityOf(const CStoreable* object) {
  CVisualMeshEntity* found = nullptr;
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (!found && e->m_object == object) found = e;
  });
  return found;
}

CStoreable* LinearPick(float x, float y) {
  c_RAY ray;
  if (!ViewPickRay(x, y, &ray)) return nullptr;
  CStoreable* best = nullptr;
  float bestDistance = -1.0f;
  for (CStoreable* o : GetPickableObjects()) {
    CVisualMeshEntity* e = LinearEntityOf(o);
    if (!e || !e->IsPickable()) continue;
    const float distance = e->IntersectRay(ray);
    if (distance == 0.0f) {
      best = o;
      break;
    }
    if (distance > 0.0f && (bestDistance < 0.0f || distance < bestDistance)) best = o, bestDistance = distance;
  }
  return best;
}

// The per-object pick: every drawn object's entity found in one pass over
// the pool, every object ray-tested.
CStoreable* PerObjectPick(float x, float y) {
  c_RAY ray;
  if (!ViewPickRay(x, y, &ray)) return nullptr;
  const std::vector<CStoreable*> objects = GetPickableObjects();
  std::unordered_map<const CStoreable*, CVisualMeshEntity*> entities;
  entities.reserve(objects.size());
  for (const CStoreable* o : objects) entities.emplace(o, nullptr);
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    auto it = entities.find(e->m_object);
    if (it != entities.end() && !it->second) it->second = e;
  });
  CStoreable* best = nullptr;
  float bestDistance = -1.0f;
  for (CStoreable* o : objects) {
    CVisualMeshEntity* e = entities.at(o);
    if (!e || !e->IsPickable()) continue;
    const float distance = e->IntersectRay(ray);
    if (distance == 0.0f) {
      best = o;
      break;
    }
    if (distance > 0.0f && (bestDistance < 0.0f || distance < bestDistance)) best = o, bestDistance = distance;
  }
  return best;
}

bool Ready(benchmark::State& state) {
  if (TheScene().ready) return true;
  state.SkipWithError("scene not set up");
  return false;
}

// (a) The hover label's question again in the same frame and view.
void KeptPick(benchmark::State& state) {
  if (!Ready(state)) return;
  Scene& s = TheScene();
  s.NewFrame();
  PickObjectAtPixel(s.x, s.y);
  for (auto _ : state) benchmark::DoNotOptimize(PickObjectAtPixel(s.x, s.y));
  if (PickObjectAtPixel(s.x, s.y) != s.expected) state.SkipWithError("kept pick gave another object");
}

// (b) The same pixel after a new frame's drawn list; building the list is
// not timed.
void FullPick(benchmark::State& state) {
  if (!Ready(state)) return;
  Scene& s = TheScene();
  CStoreable* picked = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    s.NewFrame();
    state.ResumeTiming();
    picked = PickObjectAtPixel(s.x, s.y);
    benchmark::DoNotOptimize(picked);
  }
  if (picked != s.expected) state.SkipWithError("full pick gave another object");
}

// (c) The pointer moved within a frame: two pixels in turn, each a new pick
// through the frame's index.
void MovedPointerPick(benchmark::State& state) {
  if (!Ready(state)) return;
  Scene& s = TheScene();
  s.NewFrame();
  const float xs[2] = {s.x, s.x + 0.5f};
  const bool same = PerObjectPick(xs[1], s.y) == PickObjectAtPixel(xs[1], s.y);
  int turn = 0;
  for (auto _ : state) benchmark::DoNotOptimize(PickObjectAtPixel(xs[turn ^= 1], s.y));
  if (!same || PickObjectAtPixel(s.x, s.y) != s.expected) state.SkipWithError("moved pick gave another object");
}

// (d) A new frame listing the objects in another order each time: the index
// made again from the list, not only its boxes filed again.
void NewListPick(benchmark::State& state) {
  if (!Ready(state)) return;
  Scene& s = TheScene();
  CStoreable* picked = nullptr;
  bool backwards = false;
  for (auto _ : state) {
    state.PauseTiming();
    s.NewFrame(backwards = !backwards);
    state.ResumeTiming();
    picked = PickObjectAtPixel(s.x, s.y);
    benchmark::DoNotOptimize(picked);
  }
  const bool same = picked == PerObjectPick(s.x, s.y);
  s.NewFrame();
  if (!same) state.SkipWithError("new-list pick gave another object");
}

// A baseline pick on the scene's frame, checked against the expected object.
void RunBaseline(benchmark::State& state, CStoreable* (*pick)(float, float), const char* error) {
  if (!Ready(state)) return;
  Scene& s = TheScene();
  s.NewFrame();
  CStoreable* picked = nullptr;
  for (auto _ : state) {
    picked = pick(s.x, s.y);
    benchmark::DoNotOptimize(picked);
  }
  if (picked != s.expected) state.SkipWithError(error);
}

// The baseline: every drawn object ray-tested.
void PerObjectPickAll(benchmark::State& state) {
  RunBaseline(state, PerObjectPick, "per-object pick gave another object");
}

// The older baseline: the full pick with a linear entity search per object.
void LinearEntitySearchPick(benchmark::State& state) {
  RunBaseline(state, LinearPick, "baseline pick gave another object");
}

BENCHMARK(KeptPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(MovedPointerPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewListPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(PerObjectPickAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearEntitySearchPick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double kept = reporter.Time("KeptPick"), moved = reporter.Time("MovedPointerPick");
  const double newList = reporter.Time("NewListPick");
  const double full = reporter.Time("FullPick"), perObject = reporter.Time("PerObjectPickAll");
  const double linear = reporter.Time("LinearEntitySearchPick");
  std::printf("\n%d drawn objects, null device backend; time per pick:\n", kObjects);
  if (kept > 0) std::printf("  kept answer (same frame and view):   %10.2f us\n", kept / 1e3);
  if (moved > 0) std::printf("  moved pointer (the frame's index):   %10.2f us\n", moved / 1e3);
  if (full > 0) std::printf("  new frame, same list (boxes filed):  %10.2f us\n", full / 1e3);
  if (newList > 0) std::printf("  new frame, new list (index made):    %10.2f us\n", newList / 1e3);
  if (perObject > 0) std::printf("  every object ray-tested:             %10.2f us\n", perObject / 1e3);
  if (linear > 0) std::printf("  linear entity search per object:     %10.2f us\n", linear / 1e3);
  if (perObject > 0) {
    if (kept > 0) std::printf("ratio: kept answer / per-object:    %.5f\n", kept / perObject);
    if (moved > 0) std::printf("ratio: moved pointer / per-object:  %.5f\n", moved / perObject);
    if (full > 0) std::printf("ratio: same list / per-object:      %.5f\n", full / perObject);
    if (newList > 0) std::printf("ratio: new list / per-object:       %.5f\n", newList / perObject);
  }
  if (linear > 0 && perObject > 0) std::printf("ratio: per-object / linear search:  %.5f\n", perObject / linear);
  benchmark::Shutdown();
  return 0;
}
