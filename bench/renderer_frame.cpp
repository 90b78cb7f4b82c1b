// A frame of 2,000 object entities and 8 dynamic lights through the renderer
// (shadow map, light culling and gathering, draw records, material queues,
// overlays) against issuing the same mesh draws straight through the device
// layer. Null device backend: the ratio is the renderer's CPU cost.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"
#include "tools/viewer/viewer_scene.h"

namespace {

constexpr int kEntities = 2000;
constexpr int kLights = 8;

// One small effect, written to disk under two file names during set-up. It transforms the position
// and outputs plain white, which is enough for the null backend.
const char kEffect[] = R"(
float4x4 IN_WorldViewProj;
technique RenderMain { pass p0 { ZEnable = true; ZWriteEnable = true; CullMode = None;
    VertexShader = glsl { void main() { gl_Position = IN_WorldViewProj * iPosition; } };
    PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }
)";

int Quiet(const char*, ...) { return 1; }

// Builds the scene once for both benchmarks. The managers and the renderer come up in a fixed
// order after the device and the data path, and the entities come last.
struct Setup {
  HWND window = nullptr;
  std::vector<std::unique_ptr<viewer_scene::Instance>> instances;
  std::vector<std::unique_ptr<c_ENTITY_OBJECT>> objects;
  std::vector<std::unique_ptr<c_ENTITY_LIGHT>> lights;
  // Holds plain pointers to the entities owned by objects and lights. Those vectors may grow
  // freely, since the entities themselves sit on the heap and do not move.
  LevelEntityList visible;
  c_ENTITY_CAMERA camera;
  c_MATERIAL* material = nullptr;

  Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ErrorHandler = Quiet;
    ErrorLogEnabled = 0;
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("bench", 0, 0, 128, 128, 0, nullptr);
    g_MultisampleLevel = 0;
    D3DInterface::CreateDevice(window, 128, 128, 0);
    // The process number keeps two runs at the same time from sharing a folder.
    const std::string root = "/tmp/bench_renderer_frame_" + std::to_string(getpid());
    std::system(("mkdir -p " + root + "/efx").c_str());
    for (const char* name : {"/efx/bench.efx", "/efx/ccolor.efx"}) {
      FILE* f = fopen((root + name).c_str(), "wb");
      // The size less one leaves out the string's closing zero byte.
      fwrite(kEffect, 1, sizeof(kEffect) - 1, f);
      fclose(f);
    }
    EngineSettings::Create();
    EngineSettings::SetDataPath(root.c_str());
    D3DStateManager::Create();
    c_MATERIAL_MANAGER::Create();
    // Set before the renderer is created, so the size is already in place when it starts.
    g_RendererSettings.shadowMapSize = 512;
    c_RENDERER::Create();
    viewer_scene::InstallHooks();
    material = c_MATERIAL_MANAGER::Get()->GetAnimatedTextureMaterial("bench.efx", nullptr, nullptr);
    const float n[3] = {0, 0, 1};
    for (int i = 0; i < kEntities; ++i) {
      auto inst = std::make_unique<viewer_scene::Instance>();
      // The entities stand in a grid of 50 by 40, four units apart. Entity 1,234 is in column 34
      // and row 24, at x 36 and y 16.
      const float x = (float)(i % 50) * 4.0f - 100.0f, y = (float)(i / 50) * 4.0f - 80.0f;
      // The quad is two units wide and rises from height 0 to 2 across its depth, so the box below
      // needs a height of 2 to enclose it.
      const float a[3] = {x, y, 0}, b[3] = {x + 2, y, 0}, c[3] = {x + 2, y + 2, 2}, e[3] = {x, y + 2, 2};
      inst->mesh.AddQuad(a, b, c, e, n);
      inst->mesh.box = c_AABB{{x, y, 0, 0}, {x + 2, y + 2, 2, 0}};
      inst->mesh.material = material;
      // Must be set before the entity is constructed on the next line, as the constructor's own
      // arguments say nothing about which mesh it should show.
      viewer_scene::NextInstance() = inst.get();
      objects.push_back(std::make_unique<c_ENTITY_OBJECT>("bench", 0));
      visible.push_back(objects.back().get());
      // Moving the pointer changes only its owner, so the address given out above stays good.
      instances.push_back(std::move(inst));
    }
    for (int i = 0; i < kLights; ++i) {
      auto l = std::make_unique<c_ENTITY_LIGHT>(LIGHT_TYPE_POINT);
      l->SetRange(40.0f);
      l->SetEmitLight(1);
      // The lights stand in a row from x -100 to 75. They are 25 apart with a range of 40, so
      // neighbouring lights overlap and an entity can be lit by several.
      l->SetPosition(Vec4((float)(i * 25 - 100), 0, 10));
      // Runs after the range and position are set, so that the light's derived state is worked out
      // from them.
      l->Update();
      visible.push_back(l.get());
      lights.push_back(std::move(l));
    }
    camera.Setup(Vec4(0, -150, 120), Vec4(0, 1, -1), Vec4(0, 0, 1), 1.0f, 60.0f, 1.0f, 1000.0f, 0);
    camera.SetUseTarget(1);
    camera.SetTarget(0, 0, 0, 0);
    // The effect files are gone from here on, so anything that has to read them must be created
    // above this line.
    std::system(("rm -rf " + root).c_str());
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_RendererFrame(benchmark::State& state) {
  Setup& s = S();
  c_RENDERER* r = c_RENDERER::Get();
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  for (auto _ : state) {
    // Emptying the recording each time keeps it from growing over the run. The baseline does the
    // same, so both loops carry this cost.
    D3D9_ClearRecording(d);
    r->ResetScene();
    // The scene gets pointers to the shared camera and list, which must stay alive until the frame
    // is rendered. It is set after the reset and before the frame is prepared.
    r->SetScene(&s.camera, nullptr, nullptr, &s.visible, nullptr);
    r->PrepareFrame();
    r->RenderFrame();
  }
  // Since every iteration starts with an empty recording, this counts the draws of the last frame
  // only, not of the whole run.
  state.counters["draws"] = (double)D3D9_CountDraws(d);
}
BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMillisecond);

// The same meshes, each drawn once with its world transform.
void BM_DirectDraws(benchmark::State& state) {
  Setup& s = S();
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  // The mesh corners already hold their grid positions, so identity is the right world matrix for
  // all of them.
  c_MATRIX world;
  world.SetIdentity();
  for (auto _ : state) {
    D3D9_ClearRecording(d);
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (auto& i : s.instances) {
      // The matrix is the same each time, but it is set per mesh so that the baseline pays for one
      // transform per draw.
      d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&world));
      i->mesh.Draw(D3DFVF_XYZ | D3DFVF_NORMAL, D3DPT_TRIANGLELIST);
    }
  }
  state.counters["draws"] = (double)D3D9_CountDraws(d);
}
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double frame = reporter.Time("BM_RendererFrame"), direct = reporter.Time("BM_DirectDraws");
  // The ratio is printed only if both benchmarks ran, as a filtered one reports a time of 0.
  if (frame > 0 && direct > 0) printf("renderer frame / direct draws: %.2fx\n", frame / direct);
  printf("(%d entities, %d dynamic lights, null device backend)\n", kEntities, kLights);
  benchmark::Shutdown();
  return 0;
}
