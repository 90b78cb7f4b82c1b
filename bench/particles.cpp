// Particles updated per second: 50 live effects stepped through their
// instances, against a plain loop doing the same motion arithmetic (speed
// table, gravity drop, wind, position update, ageing) over an array.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/3dCore/particles/particle_instance.h"

namespace {

constexpr int kEffects = 50;

// Builds an effect with one emitter, one particle type and one track. The caller owns it and must
// keep it alive while instances use it.
std::unique_ptr<c_PARTICLE_EFFECT> MakeSmoke() {
  auto e = std::make_unique<c_PARTICLE_EFFECT>();
  e->FramesPerSecond = 20;
  auto em = std::make_unique<c_PARTICLE_EMITTER>();
  em->Name = "puffs";
  em->Duration = 2.0f;
  em->Shape = 3;
  for (int k : {14, 16, 18}) em->Tables[k].Values = {1.0f};
  em->Tables[12].Values = {10.0f};
  for (int k : {12, 14, 16, 18}) em->TableConstant[k] = 1;
  e->Emitters.push_back(std::move(em));
  auto t = std::make_unique<c_PARTICLE_TYPE>();
  // Two seconds at 20 frames a second is a life of 40 frames, the figure the plain loop uses too.
  t->LifeSeconds = 2.0f;
  t->Kind = PARTICLE_KIND_BILLBOARD;
  t->BirthSpeed = 5.0f;
  t->Gravity = 0.5f;
  t->WindFactor = 0.1f;
  t->Tables[23].Values = {1.0f, 0.5f};
  e->ParticleTypes.push_back(std::move(t));
  auto k = std::make_unique<c_PARTICLE_TRACK>();
  k->Name = "smoke";
  k->RepeatMode = 2;
  e->Tracks.push_back(std::move(k));
  return e;
}

void BM_InstanceUpdate(benchmark::State& state) {
  auto effect = MakeSmoke();
  std::vector<c_PARTICLE_INSTANCE> instances(kEffects);
  for (auto& inst : instances) {
    inst.Start(effect.get());
    // Sixty frames outlast the 40-frame life, so births and deaths already balance when timing
    // starts.
    for (int i = 0; i < 60; ++i) inst.Update(nullptr, nullptr);  // reach a steady count
  }
  int64_t particles = 0;
  for (auto _ : state) {
    for (auto& inst : instances) {
      inst.Update(nullptr, nullptr);
      // The live count is added after each update, so the total is particle updates, and the rate
      // counter divides it by the elapsed time.
      particles += inst.Emitters[0].LiveCount;
    }
  }
  state.counters["particles/s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
  // The effect is declared before the instances and so is still alive here.
  for (auto& inst : instances) inst.ReleaseEffect();
}
BENCHMARK(BM_InstanceUpdate);

struct Plain {
  // travel adds up the vertical motion from speed, apart from the gravity drop, which is worked
  // out afresh from the age.
  float pos[3], vel[3], travel, birth;
  int16_t age, life;
};

void BM_PlainLoop(benchmark::State& state) {
  auto effect = MakeSmoke();
  const c_PARTICLE_TYPE& t = *effect->ParticleTypes[0];
  // The same steady count: 50 effects of 10 births a frame living 40 frames.
  std::vector<Plain> array(static_cast<size_t>(kEffects) * 410);
  // Ages 0 to 40 are 41 values, so 410 entries per effect hold ten particles of each age.
  for (size_t i = 0; i < array.size(); ++i) array[i] = {{0, 0, 0}, {0, 0, 5}, 0, 0, static_cast<int16_t>(i % 41), 40};
  int64_t particles = 0;
  for (auto _ : state) {
    for (Plain& p : array) {
      // Restarting the age in place keeps the array at 20,500 particles, with no allocation in the
      // loop.
      if (++p.age > p.life) p.age = 0;  // reborn in place
      float s = t.Sample(23, p.age, p.life);
      float dx = p.vel[0] * s + static_cast<float>(ParticleWindX) * t.WindFactor;
      float dy = p.vel[1] * s + static_cast<float>(ParticleWindY) * t.WindFactor;
      p.travel += p.vel[2] * s;
      float a = p.age;
      p.pos[0] += dx;
      p.pos[1] += dy;
      // The drop comes from the whole age, not from a stored falling speed. At age 10 with s at 1
      // and gravity 0.5 it is 0.5 * 0.5 * 100 = 25 units.
      p.pos[2] = p.birth - 0.5f * t.Gravity * a * a * s * s + p.travel;
    }
    particles += static_cast<int64_t>(array.size());
    // Exposes the array to the optimiser as used, so the position writes are not dropped.
    benchmark::DoNotOptimize(array.data());
  }
  state.counters["particles/s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
