// The shared appearance rules of the drawing kinds.
#include "engine/3dCore/particles/particle_look.h"

#include <utility>

#include "engine/Misc/int_math.h"

namespace particle_look {

// Turns a particle's age, its random factors and its type's tables into the values used for
// drawing: colour, offsets, sizes, angles and texture rectangle. Offsets, alpha and table angles
// are a base table plus a spread table scaled by a random factor, and DrawFlags bits switch groups
// of tables off. PathAngles derives a heading from two calls of Offsets, and TextureRect flips
// what TextureCell returns. No state is kept between calls.
int32_t Colour(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, const float* light, uint32_t tint, int32_t flags,
               c_VECTOR4* out, const c_VECTOR4* interfaceTint) {
  float s[8];
  // With bit 8 set, s stays unfilled; ColourFrom tests the same bit before reading it, so both
  // tests must agree.
  if (!(t->DrawFlags & 8)) {
    ParticleAgeSampler at(p->Age, p->Life);
    for (int i = 0; i < 8; ++i) s[i] = at.Sample(t->Tables[9 + i], t->TableConstant[9 + i]);
  }
  return ColourFrom(t, p, s, light, tint, flags, out, interfaceTint);
}

float Alpha(const c_PARTICLE_TYPE* t, const c_PARTICLE* p) {
  if (t->DrawFlags & 8) return 1.0f;
  return Spread(t, 15, p->SharedRandom, 6, p, p->Age);
}

void Offsets(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, int32_t age, float* out) {
  out[0] = Spread(t, 0, p->Random[0], 0, p, age);
  out[1] = Spread(t, 2, p->Random[1], 1, p, age);
  out[2] = Spread(t, 4, p->Random[2], 2, p, age);
}

void SizeFactors(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, float* out) {
  if (t->DrawFlags & 4) {
    out[0] = out[1] = out[2] = p->SizeScale;
    return;
  }
  ParticleAgeSampler at(p->Age, p->Life);
  for (int i = 0; i < 3; ++i) out[i] = at.Sample(t->Tables[6 + i], t->TableConstant[6 + i]) * p->SizeScale;
}

void Angles(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, uint8_t* out) {
  const bool tables = t->TableMotion != 0 && !(t->DrawFlags & 2);
  for (int j = 0; j < 3; ++j)
    out[j] = tables ? Angle8(Spread(t, 17 + 2 * j, p->Random[0], 8 + j, p, p->Age) + p->Rotation[j])
                    : Angle8(p->Rotation[j]);
}

// The heading comes from the offsets at two neighbouring ages: 4 and 5 at age 5, but 0 and 1 at
// age 0, which has no earlier point.
int32_t PathAngles(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, uint8_t* out) {
  if (!t->AlignToPath || t->TableMotion == 0 || (t->DrawFlags & 1)) return 0;
  const int32_t a = p->Age;
  float prev[3], cur[3];
  Offsets(t, p, a >= 1 ? a - 1 : a, prev);
  Offsets(t, p, a >= 1 ? a : a + 1, cur);
  // Scaling by 1000 keeps thousandths of a unit through the truncation to integers.
  out[0] = CalcAngle256(ParticleTrunc(prev[0] * 1000), ParticleTrunc(prev[1] * 1000), ParticleTrunc(cur[0] * 1000),
                        ParticleTrunc(cur[1] * 1000));
  int32_t dx = ParticleTrunc(prev[0] * 1000 - cur[0] * 1000), dy = ParticleTrunc(prev[1] * 1000 - cur[1] * 1000);
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  const int32_t dz = ParticleTrunc(cur[2] * 1000 - prev[2] * 1000);
  out[1] = static_cast<uint8_t>(-CalcPitch256(ApproxDistance(&dx, &dy), dz));
  out[2] = (t->DrawFlags & 2) ? 0 : Angle8(Spread(t, 19, p->Random[0], 9, p, p->Age));
  return 1;
}

void TextureCell(const c_PARTICLE_TYPE* t, int32_t frame, float* out) {
  if (t->UvMode == 1) {
    out[0] = t->RectLeft, out[1] = t->RectRight, out[2] = t->RectTop, out[3] = t->RectBottom;
    return;
  }
  const int32_t C = t->GridColumns(), R = t->GridRows();
  if (C == 1 && R == 1) {  // the rule below without its divisions by one
    out[0] = 0.0f, out[1] = 1.0f;
    out[2] = static_cast<float>(frame), out[3] = out[2] + 1.0f;
    return;
  }
  // With 4 columns and 2 rows, frame 5 is column 1, row 1: u 0.25 to 0.5, v 0.5 to 1.
  const int32_t column = frame % C, row = frame / C;
  out[0] = static_cast<float>(column) / C;
  out[1] = out[0] + 1.0f / C;
  out[2] = static_cast<float>(row) / R;
  out[3] = out[2] + 1.0f / R;
}

void TextureRect(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, float* out) {
  float c[4];
  TextureCell(t, p->AnimFrame, c);
  float lu = c[0], ru = c[1], uv = c[2], lv = c[3];
  if (t->FlipU) std::swap(lu, ru);
  if (t->FlipV) std::swap(uv, lv);
  out[0] = lu, out[1] = lv, out[2] = ru, out[3] = uv;
}

}  // namespace particle_look
