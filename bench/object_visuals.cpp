// Object-visual updates of 2,000 moving units a frame (each entity takes its
// object's position and turn) against the same entity updates called
// directly in a plain loop; the ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "game/objects/storeable.h"
#include "view/model_data.h"
#include "view/object_visual.h"

namespace {

constexpr int kUnits = 2000;

// A box model in the models folder of a data folder of its own (the game
// names models relative to it), the model manager without a device, and
// 2,000 map objects with their visuals.
struct Scene {
  std::filesystem::path folder, workingFolder;
  std::vector<std::unique_ptr<CStoreable>> objects;
  std::vector<CObjectVisual> visuals;
  CViewVisualService service;

  Scene() : visuals(kUnits) {
    folder = std::filesystem::temp_directory_path() / ("z4410_bench_visuals_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "models");
    StandardModelDesc box = MakeBoxModel(8, 8, 8);
    box.materials[0].diffuse = 0;  // no vertex colours: a device-free mesh takes none
    WriteStandardModel((folder / "models/unit.std").string().c_str(), box);
    workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EngineSettings::Create();
    EngineSettings::SetDataPath(folder.string().c_str());
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
    for (int i = 0; i < kUnits; ++i) {
      objects.push_back(std::make_unique<CStoreable>());
      CStoreable& o = *objects.back();
      o.m_Pos = {static_cast<uint16_t>(256 * (i % 50) + 128), static_cast<uint16_t>(256 * (i / 50) + 128), 4096};
      service.CreateModel(&visuals[i], "unit.std", 0, &o);
      if (!visuals[i].pEntity || !static_cast<c_ENTITY_OBJECT*>(visuals[i].pEntity)->GetModelInstance()) {
        std::fprintf(stderr, "the bench's model did not load\n");
        std::exit(1);
      }
    }
  }
  ~Scene() {
    for (CObjectVisual& v : visuals) service.DestroyModel(&v);
    objects.clear();
    ReleaseKeptModels();
    FreeModelData();
    c_OBJECT_MANAGER::Shutdown();
    EngineSettings::Destroy();
    std::error_code error;
    std::filesystem::current_path(workingFolder, error);
    std::filesystem::remove_all(folder, error);
  }
  // Every unit moves a step and turns a little, as in a busy frame.
  void Move(int frame) {
    for (int i = 0; i < kUnits; ++i) {
      CStoreable& o = *objects[i];
      o.m_Pos.x = static_cast<uint16_t>(256 * (i % 50) + 128 + (frame & 63));
      o.m_Dir.heading = static_cast<uint8_t>(i + frame);
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void ObjectVisualUpdates(benchmark::State& state) {
  Scene& scene = TheScene();
  int frame = 0;
  for (auto _ : state) {
    scene.Move(++frame);
    UpdateObjectVisuals();
    benchmark::DoNotOptimize(static_cast<c_ENTITY*>(scene.visuals.back().pEntity)->GetLocalMatrix().m[3][0]);
  }
}

// The same moves and the same entity calls, straight from a plain loop.
void DirectEntityUpdates(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<c_ENTITY*> entities;
  for (CObjectVisual& v : scene.visuals) entities.push_back(static_cast<c_ENTITY*>(v.pEntity));
  int frame = 0;
  for (auto _ : state) {
    scene.Move(++frame);
    for (int i = 0; i < kUnits; ++i) PlaceEntity(entities[i], scene.objects[i]->m_Pos, scene.objects[i]->m_Dir);
    benchmark::DoNotOptimize(entities.back()->GetLocalMatrix().m[3][0]);
  }
}

BENCHMARK(ObjectVisualUpdates);
BENCHMARK(DirectEntityUpdates);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double visuals = reporter.Time("ObjectVisualUpdates");
  const double direct = reporter.Time("DirectEntityUpdates");
  if (visuals > 0 && direct > 0)
    std::printf("\nratio: object-visual updates / direct entity updates, %d units: %.2f\n", kUnits, visuals / direct);
  benchmark::Shutdown();
  return 0;
}
