// Skinning 1,000 instances per frame on the processor against handing a bone
// palette to the GPU path, and the per-instance update cost of each model
// kind against the standard model, on the null device.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"

namespace {

// Times frames over 1,000 entities of one model file, with or without the draw preparation. Folder
// writes the model files on first use, Spawn loads the entities from them, and Frames runs the
// timed loop that the five short benchmark functions share. main must have the null device, the
// object manager and the entity factory up before a benchmark spawns anything, and it takes them
// down only after the runs.
constexpr int kInstances = 1000;

int Quiet(const char*, ...) { return 1; }

std::string g_dir;
std::string g_made;  // the folder mkdtemp made, removed at the end

std::string Folder() {
  if (g_dir.empty()) {
    char name[] = "/tmp/zbench-models-XXXXXX";
    const char* made = mkdtemp(name);
    if (made) g_made = made;
    // If mkdtemp fails, the models go straight into /tmp and g_made stays empty, which keeps the
    // clean-up in main from deleting /tmp itself. The string is non-empty either way, so later
    // calls skip the writing.
    g_dir = std::string(made ? made : "/tmp") + "/";
    WriteShape("box", g_dir, "box", 1, 1, 1, 30);
    WriteShape("rotor", g_dir, "rotor", 1, 1, 1, 8);
    WriteShape("arm", g_dir, "armgpu", 1, 1, 1, 30);
    WriteKeyFile((g_dir + "armcpu.key").c_str(), MakeArmKeys(30));
    WriteSkinModel((g_dir + "armcpu.skn").c_str(), MakeArmSkin("armcpu.key", false));
  }
  return g_dir;
}

std::vector<std::unique_ptr<c_ENTITY_OBJECT>> Spawn(const std::string& file) {
  std::vector<std::unique_ptr<c_ENTITY_OBJECT>> entities;
  const std::string path = Folder() + file;
  for (int i = 0; i < kInstances; ++i) {
    entities.push_back(std::make_unique<c_ENTITY_OBJECT>(path.c_str(), 0));
    // Entities stand in rows of 40: number 85 goes to x = 5, y = 2, and 1,000 of them fill 25
    // rows.
    c_MATRIX m = ModelTranslation(static_cast<float>(i % 40), static_cast<float>(i / 40), 0);
    entities.back()->SetLocalMatrix(m);
  }
  return entities;
}

// Loading happens before the timed loop, so only the per-frame work is measured.
void Frames(benchmark::State& state, const char* file, bool draw) {
  auto entities = Spawn(file);
  c_MATRIX identity;
  identity.SetIdentity();
  float time = 0.0f;
  for (auto _ : state) {
    time += 1.0f;
    for (size_t i = 0; i < entities.size(); ++i) {
      c_ENTITY_OBJECT& e = *entities[i];
      // The remainder spreads the entities over 30 animation times, so they do not all ask for the
      // same pose: in the first frame entity 0 is at time 1 and entity 31 at time 2.
      e.SetAnimationTime(time + static_cast<float>(i % 30));
      e.Animate();
      e.Update();
      // The cast is unchecked, so a model file passed with draw set must yield a c_GEOM_INSTANCE.
      if (draw) static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->PrepareDraw(identity);
    }
  }
}

void SkinCpu(benchmark::State& state) { Frames(state, "armcpu.skn", true); }
void SkinGpu(benchmark::State& state) { Frames(state, "armgpu.skn", true); }
void UpdateStandard(benchmark::State& state) { Frames(state, "box.std", false); }
void UpdateKeyframed(benchmark::State& state) { Frames(state, "rotor.kfr", false); }
void UpdateSkinned(benchmark::State& state) { Frames(state, "armgpu.skn", false); }

BENCHMARK(SkinCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(SkinGpu)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateKeyframed)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateSkinned)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Error output is silenced before the first engine call, so that messages do not mix with the
  // benchmark table.
  ErrorHandler = Quiet;
  ErrorLogEnabled = 0;
  ErrorBoxEnabled = 0;
  DebugOutputSink = nullptr;
  D3D9_SetBackend(D3D9_BACKEND_NULL);
  HWND window = CreateMainWindow("models bench", 0, 0, 64, 64, 0, nullptr);
  D3DInterface::CreateDevice(window, 64, 64, 0);
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cpu = reporter.Time("SkinCpu"), gpu = reporter.Time("SkinGpu");
  const double standard = reporter.Time("UpdateStandard");
  if (cpu > 0 && gpu > 0)
    std::printf("\nratio: CPU skinning / GPU palette, %d skinned instances per frame: %.2f\n", kInstances, cpu / gpu);
  // The standard time divides both figures below, so they are left out when it was not measured,
  // for example under a benchmark filter.
  if (standard > 0) {
    std::printf("ratio: key-framed / standard instance update: %.2f\n", reporter.Time("UpdateKeyframed") / standard);
    std::printf("ratio: skinned / standard instance update: %.2f\n", reporter.Time("UpdateSkinned") / standard);
  }
  benchmark::Shutdown();
  // Taken down in the reverse order of creation: models, device, window. The entities are gone by
  // now, since each Frames call owned its own.
  c_OBJECT_MANAGER::Shutdown();
  D3DInterface::Shutdown(0);
  if (window) DestroyWindow(window);
  // With an error code passed in, a failed removal is ignored instead of throwing.
  std::error_code ignored;
  if (!g_made.empty()) std::filesystem::remove_all(g_made, ignored);
  return 0;
}
