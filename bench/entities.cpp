// Transform updates of 2,000 entities in parent chains against the same
// matrix products in a plain loop; the ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/Entity/entity.h"

namespace {

constexpr int kEntities = 2000;

class BenchEntity : public c_ENTITY {
 public:
  void Update() override {}
};

// Every fourth entity starts a chain; the others hang from the one before.
struct Scene {
  std::vector<std::unique_ptr<BenchEntity>> entities;
  Scene() {
    for (int i = 0; i < kEntities; ++i) {
      auto e = std::make_unique<BenchEntity>();
      e->SetPosition(Vec4(static_cast<float>(i % 50), static_cast<float>(i / 50), 1.0f));
      e->SetRotation(0.01f * static_cast<float>(i), 0.2f, 0.1f);
      if (i % 4) e->AttachTo(entities.back().get(), -1);
      entities.push_back(std::move(e));
    }
  }
  ~Scene() {
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) (*it)->AttachTo(nullptr, -1);
  }
};

void EntityParentTransforms(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    for (auto& e : scene.entities) e->UpdateParentTransform();
    benchmark::DoNotOptimize(scene.entities.back()->GetParentTransform().m[3][0]);
  }
}

// The same products: each entity recomputes its chain from the root.
void PlainMatrixLoop(benchmark::State& state) {
  Scene scene;
  std::vector<c_MATRIX> local(kEntities), parent(kEntities);
  for (auto& m : parent) m.SetIdentity();  // roots keep identity
  for (int i = 0; i < kEntities; ++i) local[i] = scene.entities[i]->GetLocalMatrix();
  for (auto _ : state) {
    for (int i = 0; i < kEntities; ++i) {
      const int root = i - i % 4;
      for (int j = root + 1; j <= i; ++j)
        parent[j] = EntityMatrixProduct(local[j - 1], parent[j - 1]);
    }
    benchmark::DoNotOptimize(parent[kEntities - 1].m[3][0]);
  }
}

BENCHMARK(EntityParentTransforms);
BENCHMARK(PlainMatrixLoop);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double entities = reporter.Time("EntityParentTransforms");
  const double plain = reporter.Time("PlainMatrixLoop");
  if (entities > 0 && plain > 0)
    std::printf("\nratio: entity parent transforms / plain matrix loop, %d entities: %.2f\n", kEntities,
                entities / plain);
  benchmark::Shutdown();
  return 0;
}
