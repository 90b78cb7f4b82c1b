// A particle effect shown in the viewer's scene: the particle renderer wired
// into the frame renderer, every texture the effect names replaced by a soft
// white spot, a sun for the light colour, and one instance played for a
// number of frames at a point in front of the block. Used by the viewer's
// --effect option and the particle image tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/particles/particle_draw.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "tools/viewer/viewer_scene.h"

namespace viewer_particles {

inline D3DTexture* SpotTexture(const char*, int32_t, int32_t, int32_t) {
  D3DTexture* t = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!t) return nullptr;
  uint32_t pixels[16 * 16];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = (x - 7.5f) / 7.5f, dy = (y - 7.5f) / 7.5f;
      const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      pixels[y * 16 + x] = (uint32_t(a * 255) << 24) | 0xFFFFFFu;
    }
  t->CopyPixels(pixels, nullptr);
  return t;
}
inline void ReleaseSpot(D3DTexture* t) { D3DInterface::ReleaseTexture(t); }
inline int SunColours(float* ambient, float* diffuse) {
  for (int i = 0; i < 4; ++i) ambient[i] = 0.6f, diffuse[i] = 0.8f;
  return 1;
}

class Effect {
 public:
  // The particle programs must be in the data folder's "efx/" already.
  void Start() {
    RendererInstallDeviceServices();  // the transform unit projects with the renderer's view
    ParticleRendererInstallServices();
    ParticleRendererInit(65535);
    ParticleSetTextureHooks(SpotTexture, ReleaseSpot);
    ParticleSetSunColours(SunColours);
    ParticleSetGroundTest([](int32_t, int32_t, int32_t) { return 1; });  // the whole view is ground
  }
  void Stop() {
    entity.reset();
    effect.reset();
    ParticleRendererShutdown();
    ParticleSetTextureHooks(nullptr, nullptr);
    ParticleSetSunColours(nullptr);
    ParticleSetGroundTest(nullptr);
    g_RendererEffectHooks = RendererEffectHooks{};
  }

  // Reads a ".prt" file and starts it (as a ring instance for effects whose
  // emitters only place rings); false when it does not read.
  bool Load(const char* path, bool ring) {
    entity.reset();  // its instance holds the previous effect
    effect = std::make_unique<c_PARTICLE_EFFECT>();
    CDiskStream s(path, STREAM_READ, 0, -1, 4096);
    if (!s.IsOk() || !effect->Read(&s, 1)) return false;
    effect->RefCount = 1000;  // held here, not by the cache
    c_PARTICLE_INSTANCE* inst = nullptr;
    if (ring) {
      c_PARTICLE_RING_INSTANCE* r = ParticleRingInstanceAlloc();
      r->StartRing(effect.get(), 256);
      const uint16_t point[3] = {0, 0, 4096 + 256};
      const int32_t area[4] = {0, 0, 256, 256};
      r->MoveRing(point, 0, area, 4096 + 256);
      inst = r;
    } else {
      inst = ParticleInstanceAlloc();
      inst->Start(effect.get());
    }
    inst->Position[0] = 0, inst->Position[1] = -128, inst->Position[2] = 4096 + 256;
    entity = std::make_unique<c_ENTITY_PARTICLE>(inst);
    entity->SetPosition(Vec4(0, -12, 24));  // the instance's point in world units
    return true;
  }

  void Advance(int frames) {
    for (int i = 0; i < frames && entity; ++i) entity->Instance->Update(nullptr, nullptr);
  }

  // The scene's frame with the effect, the camera farther back than the
  // scene's own so that effects a few cells tall fit.
  std::vector<uint32_t> Render(viewer_scene::Scene& scene, int32_t size) {
    scene.camera.Setup(Vec4(0, -150, 110), Vec4(0, 1, -0.6f), Vec4(0, 0, 1), 1.0f, 45.0f, 1.0f, 1000.0f, 0);
    scene.camera.SetUseTarget(1);
    scene.camera.SetTarget(0, 0, 20, 0);
    // Looking along +y, 31 degrees down: view heading 0, pitch 64 - 22.
    const int32_t rect[4] = {0, 0, size, size};
    TransformSetViewport(rect, 0, 42, 0);
    if (entity) {
      entity->Update();
      scene.visible.push_back(entity.get());
    }
    std::vector<uint32_t> pixels = scene.Render(0, size, size);
    if (entity) scene.visible.pop_back();
    ParticleRendererEndFrame();
    return pixels;
  }

  std::unique_ptr<c_PARTICLE_EFFECT> effect;
  std::unique_ptr<c_ENTITY_PARTICLE> entity;
};

}  // namespace viewer_particles
