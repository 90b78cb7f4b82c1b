/*
 * Keeps the particle system's shared state in globals and turns it into per-frame decisions. Draw
 * code adds to a count, and the throttle step converts that count into a skip factor and clears
 * it. Emitters compete for a single shake value, while their lights take slots from a fixed pool
 * in the order they are added. Starting a frame rewinds that pool, so a frame's lights must be
 * added afterwards. Scene lights and sun colours are reached through installed function pointers.
 */
#include "engine/3dCore/particles/particle_settings.h"

#include <algorithm>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"

int32_t g_ParticlesDrawEnabled = 1;
int32_t ParticlesEnabled = 1;
int32_t g_ParticleEmitterLights = 1;
float g_ParticleSunAmbientWeight = 1.0f;
float g_ParticleSunDiffuseWeight = 0.5f;

namespace particle_settings {

int32_t g_Detail = 1, g_Budget = 1000, g_BudgetLow = 500, g_BudgetMedium = 1000, g_BudgetHigh = 2000;
int32_t g_AutoThrottle = 1, g_Skip = 1, g_Drawn = 0;
int32_t g_ShakeEnabled = 1, g_ShakeDuration = 0, g_ShakeElapsed = 0;
float g_ShakeStrength = 0, g_ShakeValue = 0;
int32_t g_ScreenWidth = 0, g_ScreenHeight = 0;
void* g_Lights[kParticleLightSlots] = {};
int32_t g_LightsUsed = 0;
ParticleLightHooks g_LightHooks;
ParticleSunColours g_Sun = nullptr;

int32_t AtLeast10(int32_t v) { return v < 10 ? 10 : v; }

}  // namespace particle_settings

using namespace particle_settings;

// Level 1 takes the medium budget, 2 the high one and any other value the low one. The number is
// copied, so changing a level's budget later has no effect until the level is set again.
void ParticlesSetDetailLevel(int32_t level) {
  g_Detail = level;
  g_Budget = level == 1 ? g_BudgetMedium : level == 2 ? g_BudgetHigh : g_BudgetLow;
}
int32_t ParticlesGetDetailLevel() { return g_Detail; }
int32_t ParticlesGetBudget() { return g_Budget; }
void ParticlesSetBudget(int32_t v) { g_Budget = AtLeast10(v); }
void ParticlesSetBudgetLow(int32_t v) { g_BudgetLow = AtLeast10(v); }
void ParticlesSetBudgetMedium(int32_t v) { g_BudgetMedium = AtLeast10(v); }
void ParticlesSetBudgetHigh(int32_t v) { g_BudgetHigh = AtLeast10(v); }
void ParticlesSetScreenSize(int32_t w, int32_t h) {
  g_ScreenWidth = w;
  g_ScreenHeight = h;
}
void ParticlesGetScreenSize(int32_t* w, int32_t* h) {
  if (w) *w = g_ScreenWidth;
  if (h) *h = g_ScreenHeight;
}

void ParticlesBeginFrame(int32_t clearShake) {
  g_LightsUsed = 0;
  if (clearShake) ParticlesResetShake();
}

// Run after the draw counts are in, since it clears them. With a budget of 1000, fewer than 666
// drawn gives skip 1, 666 to 999 gives 2, 1000 to 1999 gives 3 and 2000 gives 4. The minimum
// budget of 10 keeps the division from hitting zero.
void ParticlesUpdateThrottle() {
  int32_t n = g_Budget, c = g_Drawn;
  g_Drawn = 0;
  if (!g_AutoThrottle || c < (2 * n) / 3) {
    g_Skip = 1;
    return;
  }
  g_Skip = c < n ? 2 : c / n + 2;
}
void ParticlesResetThrottle() {
  g_Skip = 1;
  g_Drawn = 0;
}
void ParticlesSetAutoThrottle(int32_t flag) {
  g_AutoThrottle = flag;
  if (!flag) g_Skip = 1;
}
int32_t ParticlesGetSkipFactor() { return g_Skip; }
int32_t ParticlesGetDrawnCount() { return g_Drawn; }
void ParticlesAddDrawn(int32_t count) { g_Drawn += count; }

void ParticlesEnableShake(int32_t flag) { g_ShakeEnabled = flag; }
void ParticlesResetShake() {
  g_ShakeStrength = 0;
  g_ShakeDuration = 0;
  g_ShakeElapsed = 0;
  g_ShakeValue = 0;
}
void ParticlesGetShake(float* s, int32_t* d, int32_t* e) {
  if (s) *s = g_ShakeStrength;
  if (d) *d = g_ShakeDuration;
  if (e) *e = g_ShakeElapsed;
}
float ParticlesGetShakeValue() { return g_ShakeValue; }

void ParticlesRecordShake(const c_PARTICLE_EFFECT* effect, const c_PARTICLE_INSTANCE* inst,
                          const c_PARTICLE_EMITTER_INSTANCE* x) {
  if (!effect || !inst || !x || !x->Emitter) return;
  float s = x->Emitter->ShakeStrength;
  if (s <= 0 || !g_ShakeEnabled) return;
  int32_t d = effect->Frames(x->Emitter->ShakeTime);
  if (d <= 0) return;
  int32_t f = x->CycleFrame;
  if (f >= d) return;
  if (x->StartFrame > inst->Frame || (inst->Stopping && x->Stoppable)) return;
  // After the last repeat the elapsed time is counted on from the instance's frame. With start 0,
  // duration 20, one repeat, instance frame 45 and cycle frame 20 it is 45 - 40 + 20 = 25. The
  // 64-bit arithmetic keeps the product from overflowing.
  int64_t e = f;
  if (f >= x->DurationFrames && x->RepeatsDone >= x->RepeatCount)
    e = static_cast<int64_t>(inst->Frame) - x->StartFrame -
        (static_cast<int64_t>(x->RepeatCount) + 1) * x->DurationFrames + f;
  if (e >= d) return;
  // The shake fades linearly: strength 3 over 30 frames is worth 20 * 3 / 30 = 2 after 10 frames.
  // Only the strongest value is kept until a reset, and a tie goes to the later caller.
  float v = static_cast<float>(d - e) * s / static_cast<float>(d);
  if (g_ShakeValue > v) return;
  g_ShakeStrength = s;
  g_ShakeDuration = d;
  g_ShakeElapsed = static_cast<int32_t>(e);
  g_ShakeValue = v;
}

void ParticleSetLightHooks(const ParticleLightHooks* hooks) { g_LightHooks = hooks ? *hooks : ParticleLightHooks{}; }
const ParticleLightHooks& ParticleGetLightHooks() { return g_LightHooks; }

void ParticlesAddLight(const float* m, float a, float r, float g, float b, float e) {
  if (g_LightsUsed >= kParticleLightSlots) return;
  void*& slot = g_Lights[g_LightsUsed];
  // A light is created the first time its slot is needed and reused in later frames, because
  // starting a frame resets the count but not the slots.
  if (!slot && g_LightHooks.create) slot = g_LightHooks.create();
  if (slot && g_LightHooks.set) g_LightHooks.set(slot, m, a * 0.09375f, a * e * 0.09375f, r, g, b);
  ++g_LightsUsed;
}

void ParticlesDeleteLights() {
  // Walks the whole pool, not just the used count, as an earlier frame may have filled more slots.
  for (void*& slot : g_Lights) {
    if (slot && g_LightHooks.destroy) g_LightHooks.destroy(slot);
    slot = nullptr;
  }
  g_LightsUsed = 0;
}
int32_t ParticlesGetLightCount() { return g_LightsUsed; }

void ParticlesEmitterLight(const c_PARTICLE_INSTANCE* inst, const c_PARTICLE_EMITTER_INSTANCE* x,
                           const c_PARTICLE_EMITTER* e, const float* parent) {
  if (!inst || !x || !e || inst->Frame < x->StartFrame) return;
  int32_t i = x->CycleFrame;
  float range = e->Table(20, i), r = e->Table(21, i), g = e->Table(22, i), b = e->Table(23, i);
  if (range == 0 || (r == 0 && g == 0 && b == 0)) return;
  // The light's matrix: the emitter's yaw at its position, inside the owner's
  // transform unless it is placed absolutely.
  float m[16];
  // Masking wraps the yaw into one byte, so 300 becomes 44 and -1 becomes 255.
  auto yaw = static_cast<uint8_t>(ParticleTrunc(x->Rotation[0]) & 255);
  ParticleMatrixFromAngles(m, yaw, 0, 0);
  float z = x->Position[2] / 256.0f;
  if (e->PlacementMode == 1) z -= 16.0f;
  m[12] = x->Position[0] / 256.0f * 24.0f;
  m[13] = x->Position[1] / 256.0f * 24.0f;
  m[14] = z * 24.0f;
  // Emitters drawn at the instance's second point are lit there, turned by
  // the emitter's yaw, in place of the owner's transform.
  float at[16];
  // A zero first coordinate means that no second point is set, even if the other two are nonzero.
  if (e->UseSecondPoint && inst->SecondPoint[0] != 0) {
    ParticleMatrixFromAngles(at, yaw, 0, 0);
    at[12] = inst->SecondPoint[0] / 256.0f * 24.0f;
    at[13] = inst->SecondPoint[1] / 256.0f * 24.0f;
    at[14] = (inst->SecondPoint[2] / 256.0f - 16.0f) * 24.0f;
    parent = at;
  }
  if (e->PlacementMode != 1 && parent) ParticleMatrixMultiply(m, m, parent);
  ParticlesAddLight(m, range, r, g, b, e->LightFalloff);
}

void ParticleSetSunColours(ParticleSunColours hook) { g_Sun = hook; }

void ParticlesGetLightColour(float* rgba) {
  float a[4] = {}, d[4] = {};
  if (g_Sun) g_Sun(a, d);
  for (int i = 0; i < 3; ++i)
    rgba[i] = std::min(1.0f, g_ParticleSunAmbientWeight * a[i] + g_ParticleSunDiffuseWeight * d[i]);
  rgba[3] = a[3];
}
