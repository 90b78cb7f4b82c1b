// The shared rules every drawing kind applies to a particle: colour,
// position, size factors, angles, path alignment and texture rectangle.
// Internal to the particle drawing files.
#pragma once

#include <cstdint>

#include "engine/3dCore/particles/particle_draw.h"

namespace particle_look {

inline uint8_t Angle8(float v) { return static_cast<uint8_t>(ParticleTrunc(v) & 255); }

inline __attribute__((always_inline)) float Sample(const c_PARTICLE_TYPE* t, int k, const c_PARTICLE* p, int32_t age) {
  return t->Sample(k, age, p->Life);
}
// A base table plus its spread table times a random factor.
inline __attribute__((always_inline)) float Spread(const c_PARTICLE_TYPE* t, int k, float factor, int noSpread, const c_PARTICLE* p, int32_t age) {
  return Sample(t, k, p, age) + (t->NoSpread[noSpread] ? 0.0f : factor * Sample(t, k + 1, p, age));
}

// Spread with the tables sampled at the particle's own age through one sampler.
inline __attribute__((always_inline)) float Spread(const c_PARTICLE_TYPE* t, ParticleAgeSampler& at, int k,
                                                   float factor, int noSpread) {
  const float base = at.Sample(t->Tables[k], t->TableConstant[k]);
  return base + (t->NoSpread[noSpread] ? 0.0f : factor * at.Sample(t->Tables[k + 1], t->TableConstant[k + 1]));
}

// r, g, b, a times 255; 0 when alpha comes out exactly 0. light: r, g, b.
// interfaceTint: the colour vector of a screen draw (no flags, no -1 rule).
int32_t Colour(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, const float* light, uint32_t tint, int32_t flags,
               c_VECTOR4* out, const c_VECTOR4* interfaceTint = nullptr);
// Colour with the colour tables (9 to 16: base and spread of r, g, b, a)
// already sampled at the particle's age.
inline __attribute__((always_inline)) int32_t ColourFrom(const c_PARTICLE_TYPE* t, const c_PARTICLE* p,
                                                         const float* s, const float* light, uint32_t tint,
                                                         int32_t flags, c_VECTOR4* out,
                                                         const c_VECTOR4* interfaceTint = nullptr) {
  c_VECTOR4 c{1, 1, 1, 1};
  if (!(t->DrawFlags & 8)) {
    c.x = s[0] + (t->NoSpread[3] ? 0.0f : p->ColourRandom[0] * s[1]);
    c.y = s[2] + (t->NoSpread[4] ? 0.0f : p->ColourRandom[1] * s[3]);
    c.z = s[4] + (t->NoSpread[5] ? 0.0f : p->ColourRandom[2] * s[5]);
    c.w = s[6] + (t->NoSpread[6] ? 0.0f : p->SharedRandom * s[7]);
    if (c.w == 0.0f) return 0;
  }
  if (!t->NoTint) {
    if (interfaceTint) {
      c.x *= interfaceTint->x, c.y *= interfaceTint->y, c.z *= interfaceTint->z;
    } else if (tint != 0xFFFFFFFFu) {
      c_VECTOR4 k;
      k.SetARGB(tint);
      c.x *= k.x, c.y *= k.y, c.z *= k.z;
    } else if (!(flags & 1) && light) {
      c.x *= light[0], c.y *= light[1], c.z *= light[2];
    }
  }
  *out = c_VECTOR4{c.x * 255.0f, c.y * 255.0f, c.z * 255.0f, c.w * 255.0f};
  return 1;
}
// Alpha only (x 1, not 255): the mesh kind's test.
float Alpha(const c_PARTICLE_TYPE* t, const c_PARTICLE* p);
void Offsets(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, int32_t age, float* out);
// Position in 1/256 cell; emitterYaw applies the camera-yaw turn. Inline:
// the sprite kinds read the result at once.
inline void Position(const c_PARTICLE_EMITTER_INSTANCE* x, const c_PARTICLE_TYPE* t, const c_PARTICLE* p,
                     int32_t emitterYaw, float* out) {
  out[0] = p->Position[0], out[1] = p->Position[1], out[2] = p->Position[2];
  if (emitterYaw && x && x->Emitter && x->Emitter->FaceCameraYaw && t->WorldSpace == 0) {
    const uint8_t a = Angle8(x->Rotation[0]);
    if (a != 0) {
      const float s = static_cast<float>(g_ParticleSin[a]), c = static_cast<float>(g_ParticleCos[a]);
      const float px = out[0], py = out[1];
      out[0] = c * px + s * py;
      out[1] = c * py - s * px;
    }
  }
  if (t->TableMotion == 0 || (t->DrawFlags & 1)) return;
  float o[3];
  Offsets(t, p, p->Age, o);
  for (float& v : o) v *= p->MotionScale;
  if ((t->WorldSpace != 0 || p->HasMatrix) && p->Matrix) MatrixRotateVector(p->Matrix->m, o);
  out[0] += o[0], out[1] += o[1], out[2] += o[2];
}
void SizeFactors(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, float* out);
void Angles(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, uint8_t* out);
// 1 when the type aligns to its path; yaw, pitch, roll then set.
int32_t PathAngles(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, uint8_t* out);
// left u, right u, upper v, lower v before flips (from the cell grid or the rectangle).
void TextureCell(const c_PARTICLE_TYPE* t, int32_t frame, float* out);
// Texture rectangle in renderer order (left u, lower v, right u, upper v), flips applied.
void TextureRect(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, float* out);

}  // namespace particle_look
