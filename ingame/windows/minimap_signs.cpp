/*
 * Keeps a table of particle effects by number and plays them at map markers, whose z value picks
 * the effect. Load fills the table through AddSign, Collect turns newly seen timed markers into
 * one-shot instances, and Draw places these and the shared loops on screen. Draw also flags which
 * signs were visible, and Animate reads those flags to decide which loops to step, so a frame's
 * drawing decides the next stepping. One-shots keep only a sign number and look up their effect in
 * the table, so both are emptied together in Release.
 */
#include "ingame/windows/minimap_signs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "game/world/world.h"

namespace minimap_signs_cpp {

constexpr const char* kSignFolder = "Particles\\Interface\\MapSigns\\";

void DrawParticles(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, float x, float y) {
  ParticleInstanceDrawAt(effect, instance, x, y, -1, -1, 0xFFFFFFFFu);
}
// Shared by every CMinimapSigns object, so replacing it changes the drawing of them all.
CMinimapSigns::DrawAt g_drawAt = DrawParticles;

// The sign number of a file name "...MapSign<N>.prt" (N 0 or more, any
// case); -1 for other names.
int32_t SignNumber(const char* path) { return NumberedFileName(path, "mapsign", "prt", int64_t(0x7FFFFFFF) + 1); }

// The frames of the effect's longest emitter cycle (at least 1).
int32_t CycleFrames(const c_PARTICLE_INSTANCE& instance) {
  int32_t frames = 1;
  for (const auto& x : instance.Emitters) frames = std::max(frames, x.DurationFrames + 1);
  return frames;
}

// The caller owns the result. An instance that fails to start is deleted here, so null leaves
// nothing to free.
c_PARTICLE_INSTANCE* StartInstance(c_PARTICLE_EFFECT* effect) {
  c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
  if (instance && instance->Start(effect)) return instance;
  delete instance;
  return nullptr;
}

}  // namespace minimap_signs_cpp

using namespace minimap_signs_cpp;

void CMinimapSigns::SetDrawAt(DrawAt draw) { g_drawAt = draw ? draw : DrawParticles; }

CMinimapSigns::~CMinimapSigns() { Release(); }

void CMinimapSigns::Release() {
  for (auto& [n, sign] : m_signs) {
    for (c_PARTICLE_INSTANCE*& loop : sign.loops) {
      delete loop;
      loop = nullptr;
    }
    if (sign.effect) ParticleEffectRelease(sign.effect);
  }
  m_signs.clear();
  for (OneShot& o : m_oneShots) delete o.instance;
  m_oneShots.clear();
}

// The effect reference is consumed on failure too: a negative or duplicate number releases it, so
// the caller must not release it again.
bool CMinimapSigns::AddSign(int32_t n, c_PARTICLE_EFFECT* effect) {
  if (!effect) return false;
  if (n < 0 || m_signs.count(n)) {
    ParticleEffectRelease(effect);
    return false;
  }
  Sign sign;
  sign.effect = effect;
  for (int32_t k = 0; k < 4; ++k) {
    sign.loops[k] = StartInstance(effect);
    if (!sign.loops[k]) {
      // Slots not yet reached are still null, so deleting all four is harmless after a partial
      // start.
      for (c_PARTICLE_INSTANCE* loop : sign.loops) delete loop;
      ParticleEffectRelease(effect);
      return false;
    }
    // Instance k runs k quarters of the cycle ahead.
    const int32_t ahead = k * CycleFrames(*sign.loops[k]) / 4;
    // Stepping in advance sets the phases: a cycle of 61 frames gives offsets of 0, 15, 30 and 45.
    for (int32_t f = 0; f < ahead; ++f) sign.loops[k]->Update(nullptr, nullptr);
  }
  // Sign has no destructor, so this copy hands the pointers to the table, and Release frees them.
  m_signs[n] = sign;
  return true;
}

void CMinimapSigns::Load() {
  CString name;
  const int handle = CFileManager::FindFirst("Particles\\Interface\\MapSigns\\MapSign*.prt", name);
  if (handle < 0) return;
  std::vector<std::pair<int32_t, CString>> files;
  do {
    const int32_t n = SignNumber(name.c_str());
    if (n >= 0) files.emplace_back(n, name);
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, file] : files) {
    // Checked before loading, so calling Load again does not reread signs already in the table.
    if (m_signs.count(n)) continue;
    char path[96];
    std::snprintf(path, sizeof path, "%sMapSign%d.prt", kSignFolder, n);
    if (!AddSign(n, ParticleEffectLoad(path))) LogWarning("minimap: map sign %d could not be loaded", n);
  }
}

void CMinimapSigns::Collect(const CWorld* world, const std::vector<CMapMarker>& markers, ToScreen toScreen,
                            void* context) {
  // Ids are remembered per world, since another world may use the same numbers for different
  // markers.
  if (world != m_startedWorld) {
    m_started.clear();
    m_startedWorld = world;
  }
  std::set<int32_t> present;
  for (const CMapMarker& m : markers) {
    if (m.lifetime < 0 || !HasSign(m.z)) continue;
    present.insert(m.id);
    // The id is recorded before the visibility test, so a marker first seen off the map is never
    // played later, even if the view moves to it.
    if (!m_started.insert(m.id).second) continue;
    int32_t x = 0, y = 0;
    if (!toScreen(context, m.x, m.y, &x, &y)) continue;
    if (c_PARTICLE_INSTANCE* instance = StartInstance(m_signs[m.z].effect))
      m_oneShots.push_back(OneShot{instance, m.z, m.x, m.y, 2 * CycleFrames(*instance)});
  }
  // Markers that left the world's list are forgotten (ids only grow).
  for (auto it = m_started.begin(); it != m_started.end();)
    it = present.count(*it) ? std::next(it) : m_started.erase(it);
}

int32_t CMinimapSigns::Draw(const std::vector<CMapMarker>& markers, ToScreen toScreen, void* context) {
  int32_t drawn = 0;
  for (auto& [n, sign] : m_signs) sign.inUse = false;
  for (const CMapMarker& m : markers) {
    if (m.lifetime >= 0) continue;
    auto it = m_signs.find(m.z);
    if (it == m_signs.end()) continue;
    int32_t x = 0, y = 0;
    if (!toScreen(context, m.x, m.y, &x, &y)) continue;
    Sign& sign = it->second;
    // The remainder of a negative id is negative in C++, so 4 is added first: id -1 gives -1, then
    // 3. Markers with the same sign and phase share one instance, which is why stepping is left to
    // Animate.
    g_drawAt(sign.effect, sign.loops[((m.id % 4) + 4) % 4], float(x), float(y));
    sign.inUse = true;
    ++drawn;
  }
  for (const OneShot& o : m_oneShots) {
    int32_t x = 0, y = 0;
    if (!toScreen(context, o.x, o.y, &x, &y)) continue;
    g_drawAt(m_signs[o.sign].effect, o.instance, float(x), float(y));
    ++drawn;
  }
  m_lastDrawn = drawn;
  return drawn;
}

int32_t CMinimapSigns::LiveParticles() const {
  int32_t n = 0;
  const auto count = [&n](const c_PARTICLE_INSTANCE* instance) {
    for (const auto& x : instance->Emitters) n += x.LiveCount;
  };
  for (const auto& [number, sign] : m_signs)
    for (const c_PARTICLE_INSTANCE* loop : sign.loops) count(loop);
  for (const OneShot& o : m_oneShots) count(o.instance);
  return n;
}

void CMinimapSigns::Animate(uint32_t now) {
  // The first call only records the clock, as there is no earlier time to measure from.
  if (!m_stepped) {
    m_stepped = true;
    m_lastStep = now;
    return;
  }
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFF to 1 is 2 steps. A gap
  // of 10 runs 3 steps and drops the other 7, because the last time still moves to now.
  const uint32_t steps = std::min<uint32_t>(now - m_lastStep, 3);
  m_lastStep = now;
  for (uint32_t s = 0; s < steps; ++s) {
    for (auto& [n, sign] : m_signs)
      if (sign.inUse)
        for (c_PARTICLE_INSTANCE* loop : sign.loops) loop->Update(nullptr, nullptr);
    for (size_t i = 0; i < m_oneShots.size();) {
      // The count drops before the test, so a one-shot starting at 122 gets at most 121 updates
      // and is removed on the next step. It runs down even while its cell is out of view.
      if (--m_oneShots[i].stepsLeft > 0 && m_oneShots[i].instance->Update(nullptr, nullptr)) {
        ++i;
        continue;
      }
      delete m_oneShots[i].instance;
      // The index stays put, since the next one-shot has moved into this slot.
      m_oneShots.erase(m_oneShots.begin() + std::ptrdiff_t(i));
    }
  }
}
