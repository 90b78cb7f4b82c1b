// Process-wide particle settings: detail level and budgets, the automatic
// throttle, the camera shake emitters ask for, the emitter lights and the
// light colour of particles.
#pragma once

#include <cstdint>

class c_PARTICLE_EFFECT;
class c_PARTICLE_INSTANCE;
struct c_PARTICLE_EMITTER;
struct c_PARTICLE_EMITTER_INSTANCE;

void ParticlesSetDetailLevel(int32_t level);
int32_t ParticlesGetDetailLevel();
int32_t ParticlesGetBudget();
// Values below 10 are stored as 10.
void ParticlesSetBudget(int32_t value);
void ParticlesSetBudgetLow(int32_t value);
void ParticlesSetBudgetMedium(int32_t value);
void ParticlesSetBudgetHigh(int32_t value);
void ParticlesSetScreenSize(int32_t width, int32_t height);
void ParticlesGetScreenSize(int32_t* width, int32_t* height);

void ParticlesBeginFrame(int32_t clearShake);
void ParticlesUpdateThrottle();
void ParticlesResetThrottle();
void ParticlesSetAutoThrottle(int32_t flag);
int32_t ParticlesGetSkipFactor();
int32_t ParticlesGetDrawnCount();
// The effect draw counts what it drew.
void ParticlesAddDrawn(int32_t count);

void ParticlesEnableShake(int32_t flag);
void ParticlesResetShake();
void ParticlesGetShake(float* strength, int32_t* duration, int32_t* elapsed);
float ParticlesGetShakeValue();
void ParticlesRecordShake(const c_PARTICLE_EFFECT* effect, const c_PARTICLE_INSTANCE* instance,
                          const c_PARTICLE_EMITTER_INSTANCE* emitterInstance);

// Emitter lights.  The scene's light entities are reached through hooks the
// program installs when its scene starts; without them slots are counted and
// nothing is made.
struct ParticleLightHooks {
  void* (*create)() = nullptr;
  // matrix: 16 floats, row vectors, translation in the last row.
  void (*set)(void* light, const float* matrix, float range, float inner, float r, float g, float b) = nullptr;
  void (*destroy)(void* light) = nullptr;
};
void ParticleSetLightHooks(const ParticleLightHooks* hooks);
const ParticleLightHooks& ParticleGetLightHooks();
constexpr int32_t kParticleLightSlots = 512;
void ParticlesAddLight(const float* matrix, float range, float r, float g, float b, float falloff);
void ParticlesDeleteLights();
int32_t ParticlesGetLightCount();
void ParticlesEmitterLight(const c_PARTICLE_INSTANCE* instance, const c_PARTICLE_EMITTER_INSTANCE* x,
                           const c_PARTICLE_EMITTER* emitter, const float* parent);

// Sun colours of the level's atmosphere (zeros when absent), through a hook.
typedef int (*ParticleSunColours)(float* ambient, float* diffuse);
void ParticleSetSunColours(ParticleSunColours hook);
void ParticlesGetLightColour(float* rgba);

// Console values.
extern int32_t g_ParticlesDrawEnabled;
extern int32_t ParticlesEnabled;
extern int32_t g_ParticleEmitterLights;
extern float g_ParticleSunAmbientWeight;
extern float g_ParticleSunDiffuseWeight;
