// The world drawing kinds the dispatcher hands particles to. Each returns 1
// when it drew or submitted the particle. Internal to the particle drawing.
#pragma once

#include "engine/3dCore/particles/particle_draw.h"

#include "engine/3dCore/Entity/entity_camera.h"

namespace particle_kinds {

// What a facing quad samples of its type's tables at one age and life: the
// size (tables 6 and 7), the colour (9 to 16) and the spin (17 and 18). The
// particles an emitter gave off in one frame share them.
struct AgeSamples {
  const c_PARTICLE_TYPE* type = nullptr;
  int32_t age = 0, life = 0;
  float size[2], colour[8], spin[2];
};

// The camera-facing projection of one dispatch's run of sprites and the
// renderer's view made from it (-1: the sprites' corners are projected
// here), with the table samples of the ages met (by age modulo 64).
struct FacingState {
  TransformFacingProjection projection;
  int32_t view = -1;
  AgeSamples ages[64];
};

// Values of one dispatch call.
struct Context {
  c_PARTICLE_EFFECT* effect;
  const float* light;  // r, g, b
  uint32_t tint;       // 0xFFFFFFFF none
  int32_t flags;
  uint32_t values[4];  // entity values 1 to 4
  float depthScale;
  // Facing sprites' projection, read at the first one drawn (may be null).
  FacingState* facing = nullptr;
};

int32_t DrawMeshParticle(const Context& c, c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE* p, c_PARTICLE_TYPE* t);
int32_t DrawSpriteParticle(const Context& c, c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE* p, c_PARTICLE_TYPE* t);
int32_t DrawGroundMarkParticle(const Context& c, c_PARTICLE* p, c_PARTICLE_TYPE* t, uint8_t yaw);
int32_t DrawChainSegment(const Context& c, c_PARTICLE* cur, c_PARTICLE* next, c_PARTICLE* after, c_PARTICLE_TYPE* t,
                         int32_t first, int32_t between);
int32_t DrawLinkedChainSegment(const Context& c, c_PARTICLE* cur, c_PARTICLE* next, c_PARTICLE_TYPE* t,
                               int32_t first, int32_t between);
int32_t DrawBeamParticle(const Context& c, const uint16_t* second, c_PARTICLE* p, c_PARTICLE_TYPE* t);

}  // namespace particle_kinds
