// Ring instances: particles laid once along circles and arcs that follow the
// placement cursor over the ground.
#include <algorithm>
#include <cmath>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Math/det_math.h"

namespace particle_instance {
void BirthFrames(c_PARTICLE& p, const c_PARTICLE_TYPE* T, c_PARTICLE_EMITTER_INSTANCE* x, float F, bool meshRule);
void ThinOnBirth(c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE& p, bool ring, bool last);
void StepFrames(c_PARTICLE& p, const c_PARTICLE_TYPE* T, int32_t a);
}  // namespace particle_instance

namespace particle_ring {
constexpr float kTurn = 6.2831855f;
}

int c_PARTICLE_RING_INSTANCE::StartRing(c_PARTICLE_EFFECT* effect, int32_t radius) {
  if (!Start(effect)) return 0;
  // A zero radius still counts as a successful start but leaves no emitters, and MoveRing then
  // returns at once.
  if (radius == 0) {
    Emitters.clear();
    return 1;
  }
  // The ring is laid around the origin, so LastPosition must start there too: the first MoveRing
  // then shifts the particles by the full coordinates of its point.
  LastPosition[0] = LastPosition[1] = LastPosition[2] = 0;
  EmitRing(Emitters[0], 0, 0, radius, 0, particle_ring::kTurn);
  return 1;
}

// Adds one more emitter for an arc around (x, y), taken from the first track that is usable and
// passes the filter. Particles already laid stay, and later moves shift old and new ones alike.
void c_PARTICLE_RING_INSTANCE::AddRingArc(int32_t x, int32_t y, int32_t radius, float from, float to) {
  if (!Effect) return;
  for (int32_t t = 0; t < static_cast<int32_t>(Effect->Tracks.size()); ++t) {
    if (!Effect->IsTrackUsable(t) || !ParticleTrackFilter(Effect->Tracks[static_cast<size_t>(t)].get())) continue;
    Emitters.emplace_back();
    Bind(Emitters.back(), t, nullptr, 0);
    EmitRing(Emitters.back(), x, y, radius, from, to);
    return;
  }
}

void c_PARTICLE_RING_INSTANCE::EmitRing(c_PARTICLE_EMITTER_INSTANCE& x, int32_t cx, int32_t cy, int32_t r, float a0,
                                        float a1) {
  const c_PARTICLE_TYPE* T = x.Type;
  if (!T || !Effect) return;
  // An arc that passes the zero angle arrives with from above to: 6.0 to 1.0 becomes 6.0 to about
  // 7.28, an arc of about 1.28.
  if (a0 > a1) a1 += particle_ring::kTurn;
  float arc = a1 - a0;
  // The count grows with radius and arc: radius 1024 over a full turn gives 4 * 6.283 * 5, cut to
  // 125. The loop includes both ends, so that makes 126 particles, while a radius below 256 gives
  // just one.
  int32_t n = ParticleTrunc(static_cast<float>(r >> 8) * arc * 5.0f);
  if (n < 0) return;
  float F = static_cast<float>(Effect->FramesPerSecond);
  auto life = static_cast<int16_t>(ParticleTrunc(F * T->LifeSeconds));
  for (int32_t i = 0; i <= n; ++i) {
    c_PARTICLE* p = ParticleAlloc();
    if (!p) return;
    p->Type = x.Type;
    p->Life = life;
    p->MotionScale = p->SizeScale = 1;
    p->Age = 0;
    particle_instance::BirthFrames(*p, T, &x, F, false);
    // The empty check keeps the modulo from dividing by zero; in that case no random number is
    // drawn.
    if (T->Kind == PARTICLE_KIND_MESH)
      p->Variant = T->Meshes.empty() ? 0 : static_cast<uint8_t>(EmitterRandomNext(&x) % T->Meshes.size());
    particle_instance::ThinOnBirth(&x, *p, true, i == n);
    p->Ordinal = static_cast<int16_t>(i);
    x.Append(p);
    // A lone particle sits at the start angle, which also avoids dividing by zero.
    float angle = n == 0 ? a0 : a0 + static_cast<float>(i) * arc / static_cast<float>(n);
    // Rotation counts 256 steps to a turn, so half a turn is 128 and a full turn wraps to 0. Angle
    // 0 points along positive y, since x takes the sine.
    p->Rotation[0] = static_cast<float>(ParticleTrunc(angle * 256.0f / particle_ring::kTurn) & 255);
    p->Position[0] = static_cast<float>(r) * DetMath::Sin(angle) + static_cast<float>(cx);
    p->Position[1] = static_cast<float>(r) * DetMath::Cos(angle) + static_cast<float>(cy);
    p->Position[2] = 0;
  }
}

int c_PARTICLE_RING_INSTANCE::UpdateRing() {
  for (auto& x : Emitters)
    for (c_PARTICLE* p = x.First; p; p = p->Next) {
      // Ring particles are never removed here. Age restarts at 0 once it passes Life, so a Life of
      // 60 runs through ages 0 to 60, and StepFrames sees the wrapped age.
      if (++p->Age > p->Life) p->Age = 0;
      particle_instance::StepFrames(*p, p->Type, p->Age);
    }
  return 1;
}

void c_PARTICLE_RING_INSTANCE::AssignRing(const c_PARTICLE_RING_INSTANCE& other) {
  // LastPosition must travel with the particles; otherwise the copy's next MoveRing would measure
  // its shift from the wrong point.
  Assign(other);
  std::copy(other.LastPosition, other.LastPosition + 3, LastPosition);
}

void c_PARTICLE_RING_INSTANCE::MoveRing(const uint16_t* point, int32_t a, const int32_t* area, int32_t b) {
  // An unchanged point skips everything, the ground lookups and the bounds included.
  if (Emitters.empty() || std::equal(point, point + 3, LastPosition)) return;
  int32_t dx = static_cast<int32_t>(point[0]) - LastPosition[0];
  int32_t dy = static_cast<int32_t>(point[1]) - LastPosition[1];
  std::copy(point, point + 3, LastPosition);
  // Carried from particle to particle: one outside the area takes the height of the last one
  // inside, or the point's own height before any was found.
  float h = point[2];
  bool first = true, anyInside = false;
  for (auto& x : Emitters) {
    for (c_PARTICLE* p = x.First; p; p = p->Next) {
      p->Position[0] += static_cast<float>(dx);
      p->Position[1] += static_cast<float>(dy);
      // The limits are strict and leave a margin of 256 units: area[0] = 2 and area[2] = 10 accept
      // x from 769 to 2303. A b of 1 or more replaces the ground height, and a is added only to a
      // looked-up height.
      int32_t tx = ParticleTrunc(p->Position[0]), ty = ParticleTrunc(p->Position[1]);
      if ((area[0] + 1) * 256 < tx && tx < area[2] * 256 - 256 && (area[1] + 1) * 256 < ty &&
          ty < area[3] * 256 - 256) {
        if (b >= 1) {
          h = static_cast<float>(b);
        } else {
          uint16_t q[3] = {static_cast<uint16_t>(tx), static_cast<uint16_t>(ty), point[2]};
          ParticleGroundHeight(q, 1);
          h = static_cast<float>(q[2]) + static_cast<float>(a);
        }
        // The first particle inside gives its height to those before it.
        if (!anyInside)
          for (c_PARTICLE* q = x.First; q != p; q = q->Next) q->Position[2] = h;
        anyInside = true;
      }
      p->Position[2] = h;
    }
  }
  // Bounds in engine units over every particle.
  for (auto& x : Emitters)
    for (c_PARTICLE* p = x.First; p; p = p->Next) {
      float e[3] = {p->Position[0] * 0.09375f, p->Position[1] * 0.09375f, (p->Position[2] - 4096.0f) * 0.09375f};
      for (int k = 0; k < 3; ++k) {
        if (first || e[k] < BoundsMin[k]) BoundsMin[k] = e[k];
        if (first || e[k] > BoundsMax[k]) BoundsMax[k] = e[k];
      }
      first = false;
    }
}
