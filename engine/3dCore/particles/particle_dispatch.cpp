// The per-effect draw dispatch (instance and emitter placement, terrain
// values, the sprite depth scale, the walk over the particles by kind), the
// instance bounds, the particle scene entity and the start-up wiring into the
// device object, the material manager and the frame renderer.
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/particles/particle_kinds.h"
#include "engine/3dCore/particles/particle_look.h"
#include "engine/Misc/int_math.h"

namespace particle_dispatch {

using particle_kinds::Context;
using particle_look::Angle8;

constexpr float kTwoPi = 6.283185307179586f;

c_VECTOR4 ProjectOrigin() {
  // The combined matrix must be refreshed before the projection, because callers have just moved
  // the current transform.
  TransformUpdateWorldViewProj();
  float v[4] = {0, 0, 0, 0};
  TransformToViewport(v);
  return c_VECTOR4{v[0], v[1], v[2], v[3]};
}

// Measures how much viewport depth changes over one unit: it projects the origin of a frame turned
// by the view angles at the given point, then a point one unit along that frame's z axis, and
// returns the difference. Two pushes and two pops leave the caller's transform as it was.
float DepthScale(float x0, float y0, float z0) {
  TransformPush();
  TransformSetPositionLowered(x0, y0, z0);
  TransformSetRotation(TransformGetViewHeading() & 255, TransformGetViewPitch() & 255, 0);
  const c_VECTOR4 s1 = ProjectOrigin();
  TransformPush();
  TransformSetPosition(0, 0, 1);
  TransformSetRotation(64, 0, 0);
  TransformApplyParent();
  const c_VECTOR4 s2 = ProjectOrigin();
  TransformPop();
  TransformPop();
  return s2.z - s1.z;
}

// Steps 7.4 and 7.5: the second point's and the emitter's transforms. Returns
// the pushes made; *restore when the rotation must be put back.
int32_t PlaceEmitter(const c_PARTICLE_INSTANCE* inst, const c_PARTICLE_EMITTER_INSTANCE& x, int32_t kind,
                     int32_t w, const uint8_t* r, uint8_t* groundYaw, bool* restore) {
  int32_t pushes = 0;
  const c_PARTICLE_EMITTER* M = x.Emitter;
  const int32_t camYaw = TransformGetViewHeading(), camPitch = TransformGetViewPitch();
  const int32_t fcy = M && M->FaceCameraYaw, fcp = M && M->FaceCameraPitch;
  const int32_t placement = M ? M->PlacementMode : 0;
  const uint16_t* sp = inst->SecondPoint;
  // A zero x marks the second point as unset. Its coordinates carry 8 fraction bits, so 384 stands
  // for 1.5.
  if (M && M->UseSecondPoint && sp[0] != 0) {
    TransformPush();
    ++pushes;
    TransformSetPositionLowered(sp[0] / 256.0f, sp[1] / 256.0f, sp[2] / 256.0f);
    // A full turn is 256 steps and the mask wraps the sum: 250 + 20 gives 14. Facing the camera
    // replaces the emitter's own angle with the view's yaw plus half a turn.
    TransformSetRotation((fcy ? camYaw + 128 : ParticleTrunc(x.Rotation[0]) + r[0]) & 255,
                         (fcp ? 64 - camPitch : ParticleTrunc(x.Rotation[1]) + r[1]) & 255,
                         (ParticleTrunc(x.Rotation[2]) + r[2]) & 255);
  }
  const float* P = x.Position;
  // Ground marks get their yaw through groundYaw instead of the transform, so each path that
  // places them sets the Z rotation to 0.
  if (kind == PARTICLE_KIND_GROUND_MARK) {
    if (w == 0) {
      if (placement == 1) {
        *groundYaw = Angle8(x.Rotation[0]);
        TransformPush();
        TransformSetPositionLowered(P[0] / 256.0f, P[1] / 256.0f, P[2] / 256.0f);
        TransformSetRotationZ(0);
      } else {
        *groundYaw = static_cast<uint8_t>(ParticleTrunc(x.Rotation[0]) + r[0]);
        // This alters the instance's own entry beneath the push, which popping cannot undo;
        // restore tells the caller to put the rotation back.
        TransformSetRotationZ(0);
        *restore = true;
        TransformPush();
        TransformSetPosition(P[0] / 256.0f, P[1] / 256.0f, P[2] / 256.0f);
        TransformSetRotationZ(0);
        TransformApplyParent();
      }
      ++pushes;
    } else if (w == 2) {
      *groundYaw = r[0];
      // No push is made here, so the edit lands on the instance's entry and again needs restore.
      TransformSetRotationZ(0);
      *restore = true;
    } else {
      *groundYaw = 0;
    }
    return pushes;
  }
  if (w == 0) {
    TransformPush();
    ++pushes;
    // Placement 1 takes the emitter's position and angles as they stand, while the other modes
    // combine them with the instance's transform through TransformApplyParent.
    if (placement == 1) {
      TransformSetPositionLowered(P[0] / 256.0f, P[1] / 256.0f, P[2] / 256.0f);
      TransformSetRotation((fcy ? camYaw + 128 : ParticleTrunc(x.Rotation[0])) & 255,
                           (fcp ? 64 - camPitch : ParticleTrunc(x.Rotation[1])) & 255,
                           ParticleTrunc(x.Rotation[2]) & 255);
    } else {
      TransformSetPosition(P[0] / 256.0f, P[1] / 256.0f, P[2] / 256.0f);
      // Applying the parent adds the instance's yaw again, so it is taken off beforehand. With
      // view yaw 40 and instance yaw 10 this sets 158, and the parent brings it to 168, which is
      // 40 + 128.
      TransformSetRotation((fcy ? camYaw + 128 - r[0] : ParticleTrunc(x.Rotation[0])) & 255,
                           (fcp ? r[1] - camPitch + 64 : ParticleTrunc(x.Rotation[1])) & 255,
                           ParticleTrunc(x.Rotation[2]) & 255);
      TransformApplyParent();
    }
  } else if (w == 2 && (fcy || fcp)) {
    // The emitter shares the instance's transform here; an axis that does not face the camera
    // keeps the instance's angle.
    TransformSetRotation((fcy ? camYaw + 128 : r[0]) & 255, (fcp ? 64 - camPitch : r[1]) & 255, 0);
    *restore = true;
  }
  return pushes;
}

// Returns p itself when it is visible and null at the end of the list. The hidden particles passed
// over are added to *skipped, which is not reset here.
c_PARTICLE* NextVisible(c_PARTICLE* p, int32_t* skipped) {
  for (; p && !p->Visible; p = p->Next) ++*skipped;
  return p;
}

// Step 7.7 on the chain path; returns the particles counted.
int32_t DrawChain(const Context& c, c_PARTICLE_EMITTER_INSTANCE& x) {
  int32_t counted = 0, skipped = 0;
  c_PARTICLE* cur = NextVisible(x.First, &skipped);
  counted += skipped;
  if (!cur) return counted;
  // The first visible particle's flag selects the drawing routine for the whole chain, while the
  // type handed to that routine comes from each segment's starting particle.
  const c_PARTICLE_TYPE* head = cur->Type;
  const int32_t chainFlag = head ? head->ChainFlag : 0;
  int32_t first = 1;
  while (cur) {
    skipped = 0;
    c_PARTICLE* next = NextVisible(cur->Next, &skipped);
    counted += skipped;
    // A segment needs two visible ends, so the last visible particle adds nothing to the count:
    // visible, hidden, visible, visible returns 3.
    if (!next) break;
    const int32_t between = skipped;
    int32_t ignored = 0;
    // Looks one particle beyond the segment for DrawChainSegment. The hidden ones passed here go
    // to a throwaway counter, since the next turn of the loop counts them.
    c_PARTICLE* after = NextVisible(next->Next, &ignored);
    c_PARTICLE_TYPE* t = cur->Type;
    ++counted;
    if (t) {
      if (chainFlag == 0) {
        if (particle_kinds::DrawChainSegment(c, cur, next, after, t, first, between)) x.DrawnCount += 1;
      } else if (particle_kinds::DrawLinkedChainSegment(c, cur, next, t, first, between)) {
        x.DrawnCount += chainFlag == 1 ? 1 : 2;
      }
    }
    // Cleared after the first pair even if that pair drew nothing.
    first = 0;
    cur = next;
  }
  return counted;
}

int32_t DrawParticles(const Context& context, c_PARTICLE_EMITTER_INSTANCE& x, uint8_t groundYaw,
                      const uint16_t* second) {
  particle_kinds::FacingState facing;
  // Works on a copy, because the facing state lives on this function's stack and must not be
  // reachable through the caller's context afterwards. The particles of one walk share it.
  Context c = context;
  c.facing = &facing;
  int32_t counted = 0, handed = 0;
  for (c_PARTICLE* p = x.First; p; p = p->Next) {
    // With flag 2 the walk stops at the 22nd visible particle. Hidden ones do not use up the
    // limit, but they are included in the returned count.
    if ((c.flags & 2) && handed >= 21 && p->Visible) break;
    ++counted;
    if (!p->Visible) continue;
    ++handed;
    c_PARTICLE_TYPE* t = p->Type;
    if (!t) continue;
    int32_t drawn = 0;
    switch (t->Kind) {
      case PARTICLE_KIND_MESH:
        drawn = particle_kinds::DrawMeshParticle(c, &x, p, t);
        facing.projection.valid = false;  // a model's draw may move the camera's matrices
        break;
      case PARTICLE_KIND_BILLBOARD:
      case PARTICLE_KIND_ORIENTED:
      case PARTICLE_KIND_HORIZONTAL: drawn = particle_kinds::DrawSpriteParticle(c, &x, p, t); break;
      case PARTICLE_KIND_GROUND_MARK: drawn = particle_kinds::DrawGroundMarkParticle(c, p, t, groundYaw); break;
      case PARTICLE_KIND_BEAM: drawn = particle_kinds::DrawBeamParticle(c, second, p, t); break;
      default: break;
    }
    // Adds at most one per particle, whatever non-zero value the draw returned.
    x.DrawnCount += drawn != 0;
  }
  return counted;
}

}  // namespace particle_dispatch

using namespace particle_dispatch;

// Places the instance, looks up the light and terrain values, then walks the emitters, leaving the
// transform stack as deep as it was. The result is 0 on every path; the number of particles goes
// to ParticlesAddDrawn instead.
int32_t ParticleDrawInstance(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* inst, const c_MATRIX* parent,
                             const c_MATRIX* local, const float* rotation, uint32_t value1, int32_t flags,
                             uint32_t value2, uint32_t value3, uint32_t value4, uint32_t tint) {
  if (!g_ParticlesDrawEnabled || !effect || !inst) return 0;
  if (TransformGetViewportFlag()) flags |= 1;
  uint8_t r[3];
  // Without a local matrix the instance's stored position and byte angles are used, and parent and
  // rotation are ignored. With one, the matrices place the effect and the angles in radians are
  // turned into 256 steps, so pi becomes 128; a null rotation gives zeros.
  if (!local) {
    TransformSetPositionLowered(inst->Position[0] / 256.0f, inst->Position[1] / 256.0f, inst->Position[2] / 256.0f);
    TransformSetRotation(inst->Rotation[0], inst->Rotation[1], inst->Rotation[2]);
    r[0] = inst->Rotation[0], r[1] = inst->Rotation[1], r[2] = inst->Rotation[2];
  } else {
    c_MATRIX m = *local;
    if (parent) m.Multiply(*parent, *local);
    TransformSet(m);
    for (int i = 0; i < 3; ++i) r[i] = rotation ? Angle8(rotation[i] * 256.0f / kTwoPi) : 0;
  }
  // Taken before any emitter moves the transform: the depth scale and the follow offset below both
  // need the instance's own origin.
  const float x0 = TransformGetX(), y0 = TransformGetY(), z0 = TransformGetZ();
  float light[4];
  ParticlesGetLightColour(light);
  // A tint of 0 means untinted and is replaced by all ones. The depth scale stays 0 unless an
  // emitter below needs it.
  Context c{effect, light, tint == 0 ? 0xFFFFFFFFu : tint, flags, {value1, value2, value3, value4}, 0.0f};
  const c_MATRIX& placed = TransformGetMatrix();
  float values[4];
  // The lookup uses whole cells of 24 units, truncated: a coordinate of 60 gives 2.5 and so cell
  // 2.
  ParticlesGetTerrainValues(static_cast<float>(ParticleTrunc(placed.m[3][0] / 24.0f)),
                            static_cast<float>(ParticleTrunc(placed.m[3][1] / 24.0f)), values);
  // These go into the template, which its instances share, so each draw has to set them again
  // before its particles are handled.
  effect->TerrainHeightScale = values[2];
  effect->TerrainBaseHeight = values[3];
  for (const auto& x : inst->Emitters)
    if (x.Type && x.Type->Elevation != 0.0f && x.Type->Kind != PARTICLE_KIND_HORIZONTAL) {
      // Measured at the instance's origin, so one result serves all its emitters and the search
      // can stop at the first that needs it.
      c.depthScale = DepthScale(x0, y0, z0);
      break;
    }
  int32_t counted = 0;
  for (auto& x : inst->Emitters) {
    // Reset ahead of the early exit below, so an emitter without particles reports 0 and not its
    // last count.
    x.DrawnCount = 0;
    ParticlesRecordShake(effect, inst, &x);
    if (!x.Type || !x.First) continue;
    const int32_t w = x.Type->WorldSpace, kind = x.Type->Kind;
    uint8_t groundYaw = 0;
    bool restore = false;
    const int32_t pushes = PlaceEmitter(inst, x, kind, w, r, &groundYaw, &restore);
    // A copy, so that the offset added below does not build up in the instance from draw to draw.
    uint16_t sp[3] = {inst->SecondPoint[0], inst->SecondPoint[1], inst->SecondPoint[2]};
    if (x.Emitter && x.Emitter->FollowOffset && kind == PARTICLE_KIND_BEAM && x.Emitter->PlacementMode == 0 &&
        w == 0) {
      // PlaceEmitter has left the emitter's transform current, so the difference is how far the
      // emitter sits from the instance. An offset of 1.5 adds 384, and the sum wraps at 16 bits.
      sp[0] = static_cast<uint16_t>(sp[0] + ParticleTrunc((TransformGetX() - x0) * 256.0f));
      sp[1] = static_cast<uint16_t>(sp[1] + ParticleTrunc((TransformGetY() - y0) * 256.0f));
      sp[2] = static_cast<uint16_t>(sp[2] + ParticleTrunc((TransformGetZ() - z0) * 256.0f));
    }
    // The first particle's type decides between chain and single drawing for the entire emitter.
    const c_PARTICLE_TYPE* head = x.First->Type;
    if (head && head->Kind == PARTICLE_KIND_CHAIN)
      counted += DrawChain(c, x);
    else
      counted += DrawParticles(c, x, groundYaw, sp);
    // The pops come first because the rotation to restore belongs to the instance's entry
    // underneath.
    for (int32_t i = 0; i < pushes; ++i) TransformPop();
    if (restore) TransformSetRotation(r[0], r[1], 0);
  }
  ParticlesAddDrawn(counted);
  return 0;
}

// Tries three sources in order: a ring's own box, the span between point and the second point for
// a beam, and a sample of the world-space particles. A result of 0 means no box was found.
// *particleFlag is set once the sampling path is entered, even if that finds nothing.
int32_t ParticleInstanceGetBounds(c_PARTICLE_INSTANCE* inst, const float* point, float* box, int32_t* particleFlag) {
  *particleFlag = 0;
  if (inst->IsRing()) {
    const auto* ring = static_cast<const c_PARTICLE_RING_INSTANCE*>(inst);
    for (int i = 0; i < 4; ++i) box[i] = ring->BoundsMin[i], box[4 + i] = ring->BoundsMax[i];
    return 1;
  }
  for (const auto& x : inst->Emitters)
    if (x.Type && x.Type->Kind == PARTICLE_KIND_BEAM) {
      // Converts stored coordinates to world units: 256 becomes 24. Heights carry an offset of
      // 4096, so a stored 4096 is height 0.
      const float s[3] = {inst->SecondPoint[0] * 0.09375f, inst->SecondPoint[1] * 0.09375f,
                          (inst->SecondPoint[2] - 4096.0f) * 0.09375f};
      for (int i = 0; i < 3; ++i) {
        box[i] = point[i] < s[i] ? point[i] : s[i];
        box[4 + i] = point[i] < s[i] ? s[i] : point[i];
      }
      box[3] = box[7] = 0.0f;
      return 1;
    }
  if (!inst->OwnerFlag) return 0;
  *particleFlag = 1;
  bool used = false;
  for (const auto& x : inst->Emitters) {
    if (!x.Type || x.Type->WorldSpace != 1) continue;
    const int32_t n = x.LiveCount;
    int32_t j = 0;
    for (const c_PARTICLE* p = x.First; p; p = p->Next, ++j) {
      const float q[3] = {p->Position[0] * 0.09375f, p->Position[1] * 0.09375f, (p->Position[2] - 4096.0f) * 0.09375f};
      // The first particle found starts the box, which keeps the caller's initial values out of
      // the comparisons.
      if (!used) {
        for (int i = 0; i < 3; ++i) box[i] = box[4 + i] = q[i];
        box[3] = box[7] = 0.0f;
        // Only a few particles per emitter are looked at: the first, the last and those at the
        // quarter marks. With 100 live ones these are 0, 25, 50, 75 and the end of the list.
        used = true;
      } else if (p == x.First || !p->Next || j == n / 4 || j == n / 2 || j == 3 * n / 4) {
        for (int i = 0; i < 2; ++i) {
          box[i] = q[i] < box[i] ? q[i] : box[i];
          box[4 + i] = q[i] > box[4 + i] ? q[i] : box[4 + i];
        }
      }
    }
  }
  return used ? 1 : 0;
}

// Finds the first emitter's position and its three angles by moving probe points through the
// transform. An instance without emitters returns 0 and leaves the outputs untouched.
int32_t ParticleEmitterPlacement(c_PARTICLE_INSTANCE* inst, uint16_t* point, uint8_t* angles, const int32_t* area) {
  if (inst->Emitters.empty()) return 0;
  TransformSetPositionLowered(inst->Position[0] / 256.0f, inst->Position[1] / 256.0f, inst->Position[2] / 256.0f);
  TransformSetRotation(inst->Rotation[0], inst->Rotation[1], inst->Rotation[2]);
  const uint8_t r[3] = {inst->Rotation[0], inst->Rotation[1], inst->Rotation[2]};
  const c_PARTICLE_EMITTER_INSTANCE& x = inst->Emitters[0];
  uint8_t groundYaw = 0;
  bool restore = false;
  // Kind and space are fixed here whatever the emitter's type says, which selects the branch that
  // always pushes an emitter transform.
  const int32_t pushes = PlaceEmitter(inst, x, PARTICLE_KIND_BILLBOARD, 0, r, &groundYaw, &restore);
  auto limit = [](float v, int32_t lo, int32_t hi) {
    int32_t i = ParticleTrunc(v * 256.0f);
    // Keeps the point half a unit inside the area: limits 0 and 10 allow 128 to 2432 in 1/256
    // units.
    const int32_t a = lo * 256 + 128, b = hi * 256 - 128;
    if (i < a) i = a;
    if (i > b) i = b;
    return i;
  };
  const int32_t px = limit(TransformGetX(), area[0], area[2]), py = limit(TransformGetY(), area[1], area[3]);
  const int32_t pz = ParticleTrunc(TransformGetZ() * 256.0f);
  int32_t A[3], B[3];
  TransformPush();
  // The first probe lies two units along the emitter's y axis and the second, below, two units
  // along x. Both reuse the one pushed entry, so a single pop removes them.
  TransformSetPosition(0, 2, 0);
  TransformSetRotation(0, 0, 0);
  TransformApplyParent();
  A[0] = limit(TransformGetX(), area[0], area[2]), A[1] = limit(TransformGetY(), area[1], area[3]);
  A[2] = ParticleTrunc(TransformGetZ() * 256.0f);
  TransformSetPosition(2, 0, 0);
  TransformSetRotation(0, 0, 0);
  TransformApplyParent();
  B[0] = limit(TransformGetX(), area[0], area[2]), B[1] = limit(TransformGetY(), area[1], area[3]);
  B[2] = ParticleTrunc(TransformGetZ() * 256.0f);
  TransformPop();
  point[0] = static_cast<uint16_t>(px), point[1] = static_cast<uint16_t>(py), point[2] = static_cast<uint16_t>(pz);
  // The y probe gives heading and pitch, the x probe the third angle. That one takes its height
  // difference the other way round, so a lower x probe counts as positive.
  angles[0] = CalcAngle256(px, py, A[0], A[1]);
  angles[1] = static_cast<uint8_t>(CalcPitch256(Distance2D(A[0] - px, A[1] - py), A[2] - pz));
  angles[2] = static_cast<uint8_t>(CalcPitch256(Distance2D(B[0] - px, B[1] - py), pz - B[2]));
  for (int32_t i = 0; i < pushes; ++i) TransformPop();
  return 1;
}

// ---------------------------------------------------------------------------
// Scene entity

c_ENTITY_PARTICLE::c_ENTITY_PARTICLE(c_PARTICLE_INSTANCE* instance) : Instance(instance) {
  StoreKind(ENTITY_KIND_PARTICLE);
}

c_ENTITY_PARTICLE::c_ENTITY_PARTICLE(const char* fileName) {
  StoreKind(ENTITY_KIND_PARTICLE);
  c_PARTICLE_EFFECT* effect = ParticleEffectLoad(fileName);
  Instance = ParticleInstanceAlloc();
  if (effect && Instance) {
    Instance->Start(effect);
    // Gives back the reference obtained from ParticleEffectLoad once the instance has been
    // started.
    ParticleEffectRelease(effect);
  }
}

c_ENTITY_PARTICLE::~c_ENTITY_PARTICLE() { delete Instance; }

void c_ENTITY_PARTICLE::Update() {
  if (!Instance || !Instance->Effect) return;
  c_VECTOR4 p;
  GetPosition(p);
  const float point[3] = {p.x, p.y, p.z};
  float box[8] = {};
  int32_t sampled = 0;
  const int32_t got = ParticleInstanceGetBounds(Instance, point, box, &sampled);
  const float* w = Instance->Effect->BoundsWorld;
  c_AABB d{};
  const c_VECTOR4 lo{w[0], w[1], w[2], w[3]}, hi{w[4], w[5], w[6], w[7]};
  // With no parent and an empty template box, the bounds shrink to the entity's position.
  // Otherwise the template box is carried through the local matrix, and the parent's if there is
  // one.
  if (!GetParent() && VectorNearlyEqual(lo, hi)) {
    d.min = p, d.max = p;
  } else {
    d.min = lo, d.max = hi;
    c_MATRIX m = GetLocalMatrix();
    if (GetParent()) m.Multiply(GetParentTransform(), GetLocalMatrix());
    d.Transform(m);
  }
  // No box came from the instance, so the template's stands alone.
  if (!got) {
    Bounds = d;
    return;
  }
  Bounds.min = c_VECTOR4{box[0], box[1], box[2], box[3]};
  Bounds.max = c_VECTOR4{box[4], box[5], box[6], box[7]};
  // The sampled box saw only some of the particles, so it is merged with the template's. Ring and
  // beam boxes are used as they are.
  if (sampled) {
    Bounds.min.x = std::fmin(Bounds.min.x, d.min.x), Bounds.max.x = std::fmax(Bounds.max.x, d.max.x);
    Bounds.min.y = std::fmin(Bounds.min.y, d.min.y), Bounds.max.y = std::fmax(Bounds.max.y, d.max.y);
    Bounds.min.z = std::fmin(Bounds.min.z, d.min.z), Bounds.max.z = std::fmax(Bounds.max.z, d.max.z);
  }
}

int32_t c_ENTITY_PARTICLE::IsInFrustum(const c_MATRIX& viewProjection) {
  c_AABB b;
  // Tests a copy grown by 32 on each side, so 0 to 10 is tested as -32 to 42 while Bounds keeps
  // its size.
  b.min = c_VECTOR4{Bounds.min.x - 32, Bounds.min.y - 32, Bounds.min.z - 32, 0};
  b.max = c_VECTOR4{Bounds.max.x + 32, Bounds.max.y + 32, Bounds.max.z + 32, 0};
  return b.IsInFrustum(viewProjection);
}

void c_ENTITY_PARTICLE::Draw(int32_t reducedDetail) {
  if (!Instance || !Instance->Effect) return;
  c_VECTOR4 rot;
  GetRotation(rot);
  const float rotation[3] = {rot.x, rot.y, rot.z};
  // Entity values 1 to 4 are the third, fourth, first and second drawing attributes.
  ParticleDrawInstance(Instance->Effect, Instance, GetParent() ? &GetParentTransform() : nullptr, &GetLocalMatrix(),
                       rotation, GetSideColour(), reducedDetail ? 2 : 0, GetTintColour(),
                       static_cast<uint32_t>(GetRenderMode()), GetBaseColour(), 0);
}

void c_ENTITY_PARTICLE::PrePass() {
  if (!Instance || !Instance->Effect) return;
  Instance->AddLights(GetParent() ? &GetParentTransform().m[0][0] : nullptr, &GetLocalMatrix().m[0][0]);
}

// ---------------------------------------------------------------------------
// Mesh particles drawn as scene entities

namespace particle_kinds {
void DefaultMeshDraw(void* mesh, const c_MATRIX& local, float time, const uint32_t* v) {
  auto* e = static_cast<c_ENTITY*>(mesh);
  if (!e) return;
  // The state goes in before Animate and Update, so both already see this particle's time and
  // matrix. The four values are in the order in which c_ENTITY_PARTICLE::Draw passes them: side
  // colour, tint, render mode, base colour.
  e->SetAnimationTime(time);
  e->SetSideColour(v[0]);
  e->SetTintColour(v[1]);
  e->SetRenderMode(static_cast<int32_t>(v[2]));
  e->SetBaseColour(v[3]);
  e->SetLocalMatrix(local);
  e->Animate();
  e->Update();
  if (c_RENDERER* r = c_RENDERER::Get())
    if (e->GetKind() == ENTITY_KIND_OBJECT) r->DrawObjectEntity(e, 1);
}
}  // namespace particle_kinds

// ---------------------------------------------------------------------------
// Start-up wiring

void ParticleRendererInstallServices() {
  // Templates outlive the device, so their textures, forgotten when it stopped, are loaded again
  // after the renderer is set up.
  g_D3DServices.particlesInit = [](int32_t maxPrimitiveCount) {
    ParticleRendererInit(maxPrimitiveCount);
    ParticleEffectReloadTextures();
  };
  // The device deletes every texture as it goes.
  g_D3DServices.particlesStop = [] {
    ParticleRendererShutdown();
    ParticleEffectForgetTextures();
  };
  g_D3DServices.particlesInvalidate = ParticleRendererOnLostDevice;
  g_D3DServices.particlesRestore = ParticleRendererOnResetDevice;
  g_D3DServices.particlesEndFrame = ParticleRendererEndFrame;
  g_MaterialHooks.reloadParticleShader = ParticleRendererReloadShaders;
  // The casts in these hooks are unchecked, so the renderer must pass particle entities only.
  g_RendererEffectHooks.addParticleLights = [](c_ENTITY* e) { static_cast<c_ENTITY_PARTICLE*>(e)->PrePass(); };
  g_RendererEffectHooks.particleInFrustum = [](c_ENTITY* e, const c_MATRIX& vp) {
    return static_cast<c_ENTITY_PARTICLE*>(e)->IsInFrustum(vp);
  };
  // The reflection flag arrives as reducedDetail, which limits a reflected emitter without a chain
  // to 21 visible particles.
  g_RendererEffectHooks.drawParticles = [](c_ENTITY* e, int32_t reflection) {
    static_cast<c_ENTITY_PARTICLE*>(e)->Draw(reflection);
  };
  g_RendererEffectHooks.refillMarkList = [](LevelMarkList* marks) {
    // The list is set only for the duration of the flush; clearing it afterwards keeps no pointer
    // to the caller's marks.
    ParticleSetGroundMarkList(marks);
    ParticleGroundMarkFlush();
    ParticleSetGroundMarkList(nullptr);
  };
  g_RendererEffectHooks.flushParticles = ParticleBatchFlushAll;
  g_RendererEffectHooks.markMesh = [](c_TERRAIN_MARK_MESH* m) { return m ? m->GetMaterialMesh() : nullptr; };
}
