// Fixture for particle drawing on the recording null device: the particle
// programs in the test's effect folder, the renderer made with the device's
// primitive limit, a fixed viewport and small effects built in code.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "tests/engine/3dCore/Material/material_support.h"
#include "tests/engine/particles/particles_fixture.h"

namespace particle_draw_support {

inline std::string ReadSource(const std::string& rel) {
  const auto bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/" + rel);
  return std::string(bytes.begin(), bytes.end());
}

// A 32-bit TGA (bottom-up rows) whose pixel alpha is 255 where on(x, y).
template <class F>
std::string WriteMaskTga(const std::string& rel, int w, int h, F on) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 2, b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8), b[16] = 32;
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const uint8_t a = on(x, y) ? 255 : 0;
      for (const uint8_t v : {uint8_t(255), uint8_t(255), uint8_t(255), a}) b.push_back(v);
    }
  return ztest::WriteFile(rel, b);
}

class ParticleDrawTest : public mattest::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    WriteEffect("Particles.efx", ReadSource("data/particles/Particles.efx"));
    g_TransformRendererHooks = TransformRendererHooks{};
    g_TransformRendererHooks.viewportSize = [](float* w, float* h) { *w = 640, *h = 480; };
    ParticleSetTerrainHooks(nullptr);
    ParticleSetGroundMarkList(&marks);
    ParticleRendererInit(65535);
    D3D9_ClearRecording(D3DInterface::GetDevice());
    d3dtest::Errors().clear();
  }
  void TearDown() override {
    ParticleRendererShutdown();
    ParticlesResetThrottle();  // the drawn counter is process-wide
    ParticleSetGroundMarkList(nullptr);
    ParticleSetTerrainHooks(nullptr);
    g_TransformRendererHooks = TransformRendererHooks{};
    MaterialTest::TearDown();
  }

  std::vector<const D3D9Event*> Draws() {
    std::vector<const D3D9Event*> out;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) out.push_back(&e);
    return out;
  }

  // A quad whose corners all lie at (x, y) on the screen.
  static void Quad(D3DTexture* t, float x, int32_t layer, int32_t blend = 1, c_VECTOR4 colour = {255, 255, 255, 255}) {
    c_VECTOR4 c[4];
    for (auto& k : c) k = c_VECTOR4{x, 10, 0.5f, 1};
    const float uv[4] = {0, 1, 1, 0};
    ParticleBatchQuad(t, c, colour, colour, uv, blend, 1, layer, 0, 1, 1, 1, -4096);
  }

  std::vector<c_TERRAIN_MARK_MESH*> marks;
};

// An instance of one emitter and one type, with n particles of that type
// (all visible unless listed in hidden).
struct Scene {
  std::unique_ptr<c_PARTICLE_EFFECT> effect = particles_fixture::MakeEffect();
  c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
  c_PARTICLE_TYPE* type() { return effect->ParticleTypes[0].get(); }
  Scene() {
    instance->Emitters.emplace_back();
    auto& x = instance->Emitters.back();
    x.Emitter = effect->Emitters[0].get();
    x.Type = type();
    // Full alpha and size 1 over the whole life.
    particles_fixture::SetTable(type()->Tables[15], {1.0f});
    particles_fixture::SetTable(type()->Tables[6], {1.0f});
    particles_fixture::SetTable(type()->Tables[7], {1.0f});
    type()->DrawFlags = 8;  // white
    type()->Shape = 1;
    type()->QuadWidth = type()->QuadHeight = 1.0f;
    type()->ChainWidth = 1.0f;
    type()->ChainTextureLength = 1.0f;
  }
  ~Scene() { delete instance; }
  c_PARTICLE* Add(float x, float y, float z, bool visible = true) {
    c_PARTICLE* p = ParticleAlloc();
    p->Type = type();
    p->Life = 20;
    p->SizeScale = 1.0f;
    p->MotionScale = 1.0f;
    p->Visible = visible ? 1 : 0;
    p->Position[0] = x, p->Position[1] = y, p->Position[2] = z;
    instance->Emitters[0].Append(p);
    return p;
  }
  void Draw(int32_t flags = 0) {
    ParticleDrawInstance(effect.get(), instance, nullptr, nullptr, nullptr, 0, flags, 0, 0, 0, 0);
  }
  int32_t Drawn() const { return instance->Emitters[0].DrawnCount; }
};

inline int32_t QueuedVertices(int32_t primitive) {
  int32_t n = 0;
  for (const ParticleBatch* b : ParticleGetBatches())
    if (b->Primitive == primitive) n += b->VertexCount;
  return n;
}

}  // namespace particle_draw_support
