// The world drawing kinds: models posed per particle, projected sprites,
// camera-facing ribbons mitred at their joints, world ribbons (crossed or
// not), beams to the second point and ground marks. Working values live in
// static scratch storage; the chain kinds carry state from one segment to the
// next, so none of them may be re-entered.
#include <cmath>
#include <cstdlib>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/particles/particle_kinds.h"
#include "engine/3dCore/particles/particle_look.h"
#include "engine/Misc/int_math.h"

// These five switches are read at the head of the draw functions: zero makes the kind return 0
// before it samples or transforms anything. The chain switch covers both the mitred and the linked
// ribbons.
int32_t g_ParticleDrawMeshes = 1;
int32_t g_ParticleDrawSprites = 1;
int32_t g_ParticleDrawChains = 1;
int32_t g_ParticleDrawBeams = 1;
int32_t g_ParticleDrawGroundMarks = 1;

namespace particle_kinds {

using namespace particle_look;

// Height of an equilateral triangle of side 1. The next two split it at the centroid: 0.577 up to
// the apex and 0.289 down to the base, together 0.866.
const float kSqrt3Over2 = static_cast<float>(std::sqrt(3.0) / 2.0);
const float kK3 = static_cast<float>(std::sqrt(3.0) / 3.0);
const float kK6 = static_cast<float>(std::sqrt(3.0) / 6.0);

// A null draw member selects DefaultMeshDraw, so the zeroed start value is already usable.
ParticleMeshDrawHooks g_MeshDraw{};

// Angles count 256 steps to the turn. The mask lets callers pass sums and negatives without
// wrapping them first: -64 reads entry 192.
float Sin(int32_t a) { return static_cast<float>(g_ParticleSin[a & 255]); }
float Cos(int32_t a) { return static_cast<float>(g_ParticleCos[a & 255]); }

c_VECTOR4 Project(float x, float y, float z) {
  float v[4] = {x, y, z, 0};
  TransformToViewport(v);
  return c_VECTOR4{v[0], v[1], v[2], v[3]};
}

// Puts the current transform at a particle position, given in 1/256 units. The world branch leaves
// the rotation as it was, so a caller that has turned the matrix must reset it. The other branch
// clears the rotation before the parent is applied.
void Place(const c_PARTICLE_TYPE* t, const float* pos) {
  if (t->WorldSpace == 1) {
    TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
  } else {
    TransformSetPosition(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotationZ(0);
    TransformApplyParent();
  }
}

// Screen point and pixel half-width of a point at the current transform.
c_VECTOR4 ScreenPoint(float halfWidth, float* pixels) {
  // The projection has to be refreshed after each change of the matrix: once for the bare centre
  // and again after the turn to the camera.
  TransformUpdateWorldViewProj();
  const c_VECTOR4 s = Project(0, 0, 0);
  TransformSetRotationZ(0);
  TransformFaceCamera();
  TransformUpdateWorldViewProj();
  // A second point, offset by the half width along the camera-turned y axis, measures the width on
  // screen: centre x 400 and offset x 412 give 12 pixels. The offset may fall on either side,
  // hence the absolute value.
  const c_VECTOR4 q = Project(0, halfWidth, 0);
  *pixels = std::fabs(s.x - q.x);
  return s;
}

// Angle 0 points up the screen and 64 to the right, because screen y grows downwards: w 10 at
// angle 64 moves x by 10 and leaves y. Depth and w are taken over from the centre point.
c_VECTOR4 CornerAt(const c_VECTOR4& s, float w, int32_t angle) {
  return c_VECTOR4{s.x + w * Sin(angle), s.y - w * Cos(angle), s.z, s.w};
}

// Mirrors an angle within the 256-step turn: 10 becomes 246 and 0 stays 0.
uint8_t NegAngle(uint8_t a) { return static_cast<uint8_t>(-static_cast<int32_t>(a)); }

// CalcAngle256 is fed whole numbers, so coordinates are scaled to keep three decimals; otherwise
// points less than a pixel apart could fall together and lose their direction. The product must
// fit 32 bits, which limits v to about 2.1 million either way.
int32_t T1000(float v) { return ParticleTrunc(v * 1000.0f); }

// Floor rather than truncation keeps the result from going negative: -0.25 gives 0.75.
float Fraction(float v) { return v - std::floor(v); }

// Rectangle of the chain and beam kinds: v runs along the ribbon.
void RibbonRect(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, int32_t cells, float* out) {
  // This mode takes its rectangle straight from TextureRect and ignores the cell count.
  if (t->UvMode == 1) {
    TextureRect(t, p, out);
    return;
  }
  float c[4];
  TextureCell(t, p->AnimFrame, c);
  float lu = c[0], ru = c[1], uv = c[2], lv = c[3];
  if (t->ChainTextureLength != 1.0f) {
    // The start v follows from the particle's ordinal, so neighbouring segments continue the
    // texture. With length 0.5 on a one-row grid, ordinal 3 at frame 0 runs from 0.5 to 1.0 and
    // ordinal 4 starts at 0.0, the same place in a repeating texture. The end v may pass 1, since
    // only the start is reduced to its fraction.
    const int32_t row = p->AnimFrame / t->GridColumns();
    const float step = t->ChainTextureLength / static_cast<float>(t->GridRows());
    uv = Fraction(static_cast<float>(row + static_cast<uint16_t>(p->Ordinal)) * step);
    lv = uv + static_cast<float>(cells) * step;
  }
  if (t->FlipU) std::swap(lu, ru);
  if (t->FlipV) std::swap(uv, lv);
  // The output order is left, lower v, right, upper v, which differs from the left, right, upper,
  // lower order that TextureCell fills in.
  out[0] = lu, out[1] = lv, out[2] = ru, out[3] = uv;
}

// Ribbon width follows table 6 alone, the first of the two size tables. Draw flag 4 skips the
// table and leaves the particle's own scale.
float ChainSize(const c_PARTICLE_TYPE* t, const c_PARTICLE* p) {
  return (t->DrawFlags & 4) ? p->SizeScale : Sample(t, 6, p, p->Age) * p->SizeScale;
}

// An invisible particle yields colour zero instead of ending the segment, because the chain still
// needs its point and the ribbon can fade towards it.
c_VECTOR4 ChainColour(const Context& c, const c_PARTICLE_TYPE* t, const c_PARTICLE* p) {
  c_VECTOR4 col{0, 0, 0, 0};
  if (!Colour(t, p, c.light, c.tint, c.flags, &col)) col = c_VECTOR4{0, 0, 0, 0};
  return col;
}

// ---------------------------------------------------------------------------

void DefaultMeshDraw(void* mesh, const c_MATRIX& local, float time, const uint32_t* v);

// Returns 1 when the mesh was handed to the draw hook and 0 when nothing was drawn.
int32_t DrawMeshParticle(const Context& c, c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE* p, c_PARTICLE_TYPE* t) {
  if (!g_ParticleDrawMeshes || t->Meshes.empty()) return 0;
  if (Alpha(t, p) == 0.0f) return 0;
  float pos[3];
  Position(x, t, p, 1, pos);
  uint8_t a[3];
  // Angles along the path take precedence; the particle's own angles are used only when PathAngles
  // reports none.
  if (!PathAngles(t, p, a)) Angles(t, p, a);
  float s[3];
  SizeFactors(t, p, s);
  // The variant wraps over the mesh list, which the test at the top has shown to be non-empty.
  void* mesh = t->Meshes[p->Variant % t->Meshes.size()];
  const ParticleMeshHooks& hooks = ParticleGetMeshHooks();
  int32_t frames = hooks.frameCount ? ParticleTrunc(hooks.frameCount(mesh)) : 0;
  // At least one frame is assumed, as the modulo below would otherwise divide by zero when there
  // is no hook or it reports none. Age 37 with start frame 5 and 20 frames gives time 2.
  if (frames < 1) frames = 1;
  const float time = static_cast<float>((static_cast<int32_t>(p->Age) + p->AnimFrame) % frames);
  TransformPush();
  if (t->WorldSpace == 1) {
    TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotation(a[0], a[1], a[2]);
  } else {
    TransformSetPosition(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotation(a[0], a[1], a[2]);
    TransformApplyParent();
  }
  // With the size tables off and a scale of exactly 1 the scaling would change nothing, so it is
  // left out.
  if (!((t->DrawFlags & 4) && p->SizeScale == 1.0f)) TransformScale(s[0], s[1], s[2]);
  (g_MeshDraw.draw ? g_MeshDraw.draw : DefaultMeshDraw)(mesh, TransformGetMatrix(), time, c.values);
  TransformPop();
  return 1;
}

// ---------------------------------------------------------------------------

// The facing projection of the dispatch's run of sprites, read at its first
// sprite, with the renderer's view of it.
FacingState& Facing(const Context& c) {
  FacingState& f = *c.facing;
  // Projection and view are filled in together by the first sprite and reused until valid is
  // cleared. The camera and the parent matrix must therefore stay the same while one facing state
  // is in use. The caller must have checked that c.facing is set.
  if (!f.projection.valid) {
    TransformGetFacingProjection(&f.projection);
    f.view = ParticleSpriteViewFor(f.projection);
  }
  return f;
}

// The tables a facing quad samples, at the particle's age and life: sampled
// once for each age met (the same rule and values as sampling each table).
const AgeSamples& SamplesAt(FacingState& f, const c_PARTICLE_TYPE* t, const c_PARTICLE* p) {
  // The low six bits of the age choose one of 64 slots, so ages 5 and 69 share one and replace
  // each other. Type, age and life must all match for a hit, because each of them affects the
  // sampled values. The returned reference holds only until the slot is refilled.
  AgeSamples& a = f.ages[p->Age & 63];
  if (a.type == t && a.age == p->Age && a.life == p->Life) return a;
  a.type = t, a.age = p->Age, a.life = p->Life;
  ParticleAgeSampler at(p->Age, p->Life);
  // Tables 6 and 7 hold the sizes, 9 to 16 the colour and 17 and 18 the turn and its random
  // spread. The size and turn arithmetic in DrawFacingQuad relies on this order.
  for (int i = 0; i < 2; ++i) a.size[i] = at.Sample(t->Tables[6 + i], t->TableConstant[6 + i]);
  for (int i = 0; i < 8; ++i) a.colour[i] = at.Sample(t->Tables[9 + i], t->TableConstant[9 + i]);
  for (int i = 0; i < 2; ++i) a.spin[i] = at.Sample(t->Tables[17 + i], t->TableConstant[17 + i]);
  return a;
}

// A facing quad expanded by the vertex program: its centre through the
// current matrix (the position row TransformFacingPointsToViewport takes),
// half sizes about the pivot, turn, colour and texture rectangle. 1 drawn,
// 0 not drawn (alpha 0); -1 when the renderer has no sprite view or the
// matrix is not affine: the caller then projects the corners.
int32_t DrawFacingQuad(const Context& c, c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE* p, c_PARTICLE_TYPE* t) {
  FacingState& f = Facing(c);
  // A full transform stack also gives -1, so the caller goes on to its own path.
  if (f.view < 0 || TransformGetDepth() >= TRANSFORM_STACK_SIZE) return -1;
  const AgeSamples& samples = SamplesAt(f, t, p);
  c_VECTOR4 colour;
  // Returning 0 here is final: the caller treats it as a finished sprite and does not try the
  // corner path.
  if (!ColourFrom(t, p, samples.colour, c.light, c.tint, c.flags, &colour)) return 0;
  float pos[3];
  Position(x, t, p, 1, pos);
  const bool world = t->WorldSpace == 1;
  // World-space heights are lowered by 16 after the division, as in the corner path of
  // DrawSpriteParticle: z 5120 becomes 20, then 4, and 96 once scaled by 24 in the row.
  const float mx = pos[0] / 256.0f, my = pos[1] / 256.0f, mz = world ? pos[2] / 256.0f - 16.0f : pos[2] / 256.0f;
  float row[4] = {24.0f * mx, 24.0f * my, 24.0f * mz, 1.0f};
  const c_MATRIX& m = TransformGetMatrix();
  if (!world) {
    // The old row is copied first because the loop overwrites it while later columns still need
    // the original values.
    const float px = row[0], py = row[1], pz = row[2], pw = row[3];
    for (int j = 0; j < 4; ++j) row[j] = px * m.m[0][j] + py * m.m[1][j] + pz * m.m[2][j] + pw * m.m[3][j];
  }
  // The vertex program receives only a centre, so the matrix must have a fourth column of 0, 0, 0,
  // 1. Anything else goes back to the caller as -1.
  if (m.m[0][3] != 0.0f || m.m[1][3] != 0.0f || m.m[2][3] != 0.0f || row[3] != 1.0f) return -1;
  float s[2] = {p->SizeScale, p->SizeScale};  // SizeFactors
  if (!(t->DrawFlags & 4)) s[0] = samples.size[0] * p->SizeScale, s[1] = samples.size[1] * p->SizeScale;
  float cx = t->CentreX, cy = t->CentreY;
  // The pivot grows with the sprite only when the type asks for it; otherwise it keeps its
  // distance while the sizes change.
  if (t->ScaleCentre) cx *= s[0], cy *= s[1];
  float sn = 0.0f, cs = 1.0f;
  if (!(t->DrawFlags & 2) && !t->AlignToPath) {
    const float spread = t->NoSpread[8] ? 0.0f : p->Random[0] * samples.spin[1];
    const uint8_t a = Angle8(samples.spin[0] + spread + p->Rotation[0]);
    // The byte is promoted to int before the minus, and Sin and Cos wrap the negative value. Angle
    // 0 keeps the exact identity set above.
    if (a != 0) sn = Sin(-a), cs = Cos(-a);
  }
  const float bias = t->Elevation != 0.0f ? c.depthScale * t->Elevation : 0.0f;
  float rect[4];
  TextureRect(t, p, rect);
  ParticleBatchSprite(t->TextureHandle, f.view, row, t->QuadWidth * s[0] / 2, t->QuadHeight * s[1] / 2, cx, cy, sn, cs,
                      colour, rect, t->BlendMode, 1, t->Layer, bias);
  return 1;
}

int32_t DrawSpriteParticle(const Context& c, c_PARTICLE_EMITTER_INSTANCE* x, c_PARTICLE* p, c_PARTICLE_TYPE* t) {
  if (!g_ParticleDrawSprites) return 0;
  // Any kind other than 1 and 3 is handled as 2. Kind 1 faces the camera, kind 2 is turned by
  // three angles and kind 3 lies flat and turns about z only.
  const int32_t kind = (t->Kind == 1 || t->Kind == 3) ? t->Kind : 2;
  const bool quad = t->Shape == 1;
  if (kind == 1 && quad && c.facing) {
    // Zero or more is a finished result. On -1 the same sprite is built again below from its
    // projected corners.
    const int32_t drawn = DrawFacingQuad(c, x, p, t);
    if (drawn >= 0) return drawn;
  }
  c_VECTOR4 colour{}, corner[4]{};
  if (!Colour(t, p, c.light, c.tint, c.flags, &colour)) return 0;
  float pos[3];
  Position(x, t, p, 1, pos);
  uint8_t path[3];
  const int32_t aligned = kind == 1 ? 0 : PathAngles(t, p, path);  // facing sprites do not align
  float s[3];
  SizeFactors(t, p, s);
  float cx = t->CentreX, cy = t->CentreY;
  if (t->ScaleCentre) cx *= s[0], cy *= s[1];
  const float hw = quad ? t->QuadWidth * s[0] / 2 : t->TriangleSide * s[0] / 2;
  const float hh = t->QuadHeight * s[1] / 2, ht = t->TriangleSide * s[1];
  if (kind == 1) {
    if (quad) {
      // A facing sprite lies in the y-z plane with x at 0. The corners run in strip order: both
      // corners of one side, then both of the other.
      corner[0] = {0, cx - hw, cy + hh, 0}, corner[1] = {0, cx - hw, cy - hh, 0};
      corner[2] = {0, cx + hw, cy + hh, 0}, corner[3] = {0, cx + hw, cy - hh, 0};
    } else {
      // The triangle is set about its centroid: side 60 puts the base 17.3 below the pivot and the
      // apex 34.6 above it, 52 in all.
      corner[0] = {0, cx - hw, cy - ht * kK6, 0}, corner[1] = {0, cx + hw, cy - ht * kK6, 0};
      corner[2] = {0, cx, cy + ht * kK3, 0};
    }
    if (!(t->DrawFlags & 2) && !t->AlignToPath) {
      const uint8_t a = Angle8(Spread(t, 17, p->Random[0], 8, p, p->Age) + p->Rotation[0]);
      if (a != 0) {
        const float sn = Sin(-a), cs = Cos(-a);
        for (int i = 0; i < (quad ? 4 : 3); ++i) {
          // The turn is about the pivot, not the particle's position, so the pivot is subtracted
          // before and added back after. Here y pairs with cx and z with cy.
          const float dy = corner[i].y - cx, dz = corner[i].z - cy;
          corner[i].y = dy * cs - dz * sn + cx;
          corner[i].z = dy * sn + dz * cs + cy;
        }
      }
    }
  } else {
    // A horizontal sprite spends its elevation as real height. The other kinds turn it into a
    // depth bias further down.
    const float h = kind == 3 ? t->Elevation : 0.0f;
    if (quad) {
      // Flat and oriented sprites lie in the x-y plane and take the pivot's x negated, unlike the
      // facing ones.
      corner[0] = {-hw - cx, cy + hh, h, 0}, corner[1] = {-hw - cx, cy - hh, h, 0};
      corner[2] = {hw - cx, cy + hh, h, 0}, corner[3] = {hw - cx, cy - hh, h, 0};
    } else {
      corner[0] = {-hw - cx, cy - ht * kK6, h, 0}, corner[1] = {hw - cx, cy - ht * kK6, h, 0};
      corner[2] = {-cx, cy + ht * kK3, h, 0};
    }
  }
  // The turn of a horizontal sprite (kind 3) and the angles of an oriented one
  // (kind 2); a facing sprite needs neither, so their tables are not sampled.
  const bool tables = t->TableMotion != 0 && !(t->DrawFlags & 2);
  uint8_t yaw3 = 0;
  if (kind == 3)
    yaw3 = aligned ? path[0]
                   : (tables ? Angle8(Spread(t, 17, p->Random[0], 8, p, p->Age) + p->Rotation[0])
                             : Angle8(p->Rotation[0]));
  uint8_t angles2[3] = {0, 0, 0};
  if (kind == 2) {
    if (aligned)
      angles2[0] = path[0], angles2[1] = path[1], angles2[2] = path[2];
    else
      Angles(t, p, angles2);
  }
  // Facing sprites share one projection: no matrix is copied for them.
  bool projected = false;
  // This serves facing triangles and the quads that DrawFacingQuad turned down. If the shared
  // projection fails, the matrix stack path below takes over with the corners.
  if (kind == 1 && c.facing) {
    const bool world = t->WorldSpace == 1;
    projected = TransformFacingPointsToViewport(Facing(c).projection, pos[0] / 256.0f, pos[1] / 256.0f,
                                                world ? pos[2] / 256.0f - 16.0f : pos[2] / 256.0f, !world, corner,
                                                quad ? 4 : 3);
  }
  if (!projected) {
    TransformPush();
    if (t->WorldSpace == 1) {
      TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
      if (kind == 3)
        TransformSetRotationZ(yaw3);
      else if (kind == 2)
        TransformSetRotation(angles2[0], angles2[1], angles2[2]);
    } else {
      TransformSetPosition(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
      if (kind == 3) TransformSetRotationZ(yaw3);
      if (kind == 2) TransformSetRotation(angles2[0], angles2[1], angles2[2]);
      if (kind == 1)
        TransformApplyParentToPosition();
      else
        TransformApplyParent();
    }
    // Facing sprites turn by the camera's angles, the same for all of them.
    if (kind == 1)
      TransformFaceCameraProjected();
    else
      TransformUpdateWorldViewProj();
    TransformPointsToViewport(corner, quad ? 4 : 3);
    TransformPop();
  }
  // Kind 3 gets no bias, as its elevation is already in the corners.
  const float bias = (kind != 3 && t->Elevation != 0.0f) ? c.depthScale * t->Elevation : 0.0f;
  c_PARTICLE_EFFECT* e = c.effect;
  if (quad) {
    float rect[4];
    TextureRect(t, p, rect);
    ParticleBatchQuad(t->TextureHandle, corner, colour, colour, rect, t->BlendMode, 1, t->Layer, bias, 1.0f, 1,
                      e->TerrainHeightScale, e->TerrainBaseHeight);
  } else {
    float cell[4];
    TextureCell(t, p->AnimFrame, cell);
    const float lu = cell[0], ru = cell[1], uv = cell[2], lv = cell[3];
    float baseV = lv;
    // The apex lies 0.866 of a cell above the base in the texture, matching the triangle's shape
    // so the picture is not stretched. On a four-row grid with the base at v 0.5, the apex falls
    // at about 0.283.
    float apexV = lv - (t->UvMode == 1 ? (lv - uv) : 1.0f / static_cast<float>(t->GridRows())) * kSqrt3Over2;
    if (t->FlipV) std::swap(baseV, apexV);
    float bl = lu, br = ru;
    if (t->FlipU) std::swap(bl, br);
    // The pairs follow the corner order: base left, base right, then the apex midway between the
    // two u values.
    const float pairs[6] = {bl, baseV, br, baseV, (lu + ru) / 2, apexV};
    ParticleBatchTriangle(t->TextureHandle, corner, colour, pairs, t->BlendMode, 1, t->Layer, bias, 1.0f, 1,
                          e->TerrainHeightScale, e->TerrainBaseHeight);
  }
  return 1;
}

// ---------------------------------------------------------------------------

int32_t DrawGroundMarkParticle(const Context& c, c_PARTICLE* p, c_PARTICLE_TYPE* t, uint8_t dispatchYaw) {
  if (!g_ParticleDrawGroundMarks || (c.flags & 1)) return 0;
  static c_VECTOR4 colour{};
  // Colour refills the static value on each call, which matters because the blend step below
  // multiplies it in place.
  if (!Colour(t, p, c.light, c.tint, c.flags, &colour)) return 0;
  float pos[3] = {p->Position[0], p->Position[1], p->Position[2]};
  if (t->WorldSpace == 2) {
    // In this mode the position itself turns with the dispatch: yaw 64 takes (10, 0) to (0, 10).
    const float S = Sin(dispatchYaw), C = Cos(dispatchYaw);
    const float px = pos[0], py = pos[1];
    pos[0] = C * px - S * py;
    pos[1] = S * px + C * py;
  }
  if (t->TableMotion != 0 && !(t->DrawFlags & 1)) {
    float o[3];
    Offsets(t, p, p->Age, o);
    // The table offset is scaled before it is rotated and added, so MotionScale acts on the offset
    // and not on the particle's base position.
    for (float& v : o) v *= p->MotionScale;
    if ((t->WorldSpace != 0 || p->HasMatrix) && p->Matrix) MatrixRotateVector(p->Matrix->m, o);
    pos[0] += o[0], pos[1] += o[1], pos[2] += o[2];
  }
  float s[3];
  SizeFactors(t, p, s);
  float hw, hh;
  if (t->Shape == 1)
    hw = t->QuadWidth * s[0] / 2, hh = t->QuadHeight * s[1] / 2;
  else
    hw = t->TriangleSide * s[0] / 2, hh = t->TriangleSide * kSqrt3Over2 * s[1];
  // A rectangle without area has no texture mapping: nothing is drawn.
  if (hw == 0.0f || hh == 0.0f || !(hw == hw) || !(hh == hh)) return 0;
  // The pivot is given a quarter turn: a centre of (3, 5) becomes (5, -3). The size factors below
  // change places with it.
  float px = t->CentreY, py = -t->CentreX;
  if (t->ScaleCentre) px *= s[1], py *= s[0];
  uint8_t path[3];
  uint8_t yaw;
  if (PathAngles(t, p, path))
    yaw = path[0];
  else if (t->TableMotion != 0 && !(t->DrawFlags & 2))
    yaw = Angle8(Spread(t, 17, p->Random[0], 8, p, p->Age) + p->Rotation[0]);
  else
    yaw = Angle8(p->Rotation[0]);
  TransformPush();
  if (t->WorldSpace == 1) {
    TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotationZ(yaw);
  } else {
    // Marks outside world space also turn with the dispatch. The cast wraps the sum: 200 plus 100
    // gives 44. The wrapped yaw is passed on to ParticleGroundMarkAdd as well.
    yaw = static_cast<uint8_t>(yaw + dispatchYaw);
    TransformSetPosition(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotationZ(yaw);
    TransformApplyParent();
  }
  float q[4][2] = {{px + hw, py + hh}, {px - hw, py + hh}, {px + hw, py - hh}, {px - hw, py - hh}};
  // The corners are converted in place while the mark's transform is still current, so this has to
  // come before the pop.
  for (auto& k : q) TransformPointToHeightGrid(&k[0], &k[1]);
  TransformPop();
  // After a turn no corner is known to be the lowest, so the bounds start from the first one and
  // grow over all four.
  float lx = q[0][0], hx = q[0][0], ly = q[0][1], hy = q[0][1];
  for (auto& k : q) {
    lx = k[0] < lx ? k[0] : lx, hx = k[0] > hx ? k[0] : hx;
    ly = k[1] < ly ? k[1] : ly, hy = k[1] > hy ? k[1] : hy;
  }
  // Rounds an upper bound up, but forgives an excess of up to 0.01 so that rounding noise does not
  // add a whole grid cell: 5.005 stays 5 and 5.3 becomes 6.
  auto upper = [](float v) {
    const float f = v - static_cast<float>(ParticleTrunc(v));
    return ParticleTrunc(f > 0.01f ? v + 1.0f : v);
  };
  // For blend mode 0 the alpha is multiplied into the colour beforehand: 200 at alpha 51 becomes
  // 40.
  if (t->BlendMode == 0) colour.x *= colour.w / 255.0f, colour.y *= colour.w / 255.0f, colour.z *= colour.w / 255.0f;
  // The rectangle stays in the mark's own unturned axes, four times enlarged. The yaw and the
  // converted first corner go along with it to place it on the grid.
  const float rect[4] = {4 * (px - hw), 4 * (py - hh), 4 * (px + hw), 4 * (py + hh)};
  ParticleGroundMarkAdd(t->TextureHandle, t->Texture2Handle, t->FlipU, t->FlipV, ParticleTrunc(lx),
                        ParticleTrunc(ly), upper(hx), upper(hy), q[0][0], q[0][1], yaw, rect, colour, t->BlendMode,
                        t->Layer);
  return 1;
}

// ---------------------------------------------------------------------------

struct ChainState {
  // The end values describe the point where the last segment stopped, which is where the next one
  // starts.
  c_VECTOR4 endColour{};
  // The after values describe the point beyond that, already positioned and projected for the
  // joint. The next segment takes them as its end.
  float endPos[3]{}, afterPos[3]{};
  c_VECTOR4 endScreen{}, afterScreen{};
  float endWidth = 0, afterWidth = 0;
  // The two corners of the last joint are reused unchanged, so neighbouring quads share an edge
  // and leave no gap.
  c_VECTOR4 edge[2]{};
};
// One state serves all mitred chains, so a chain must be drawn from its first segment to its last
// before another begins. Only a call with first set ignores what is stored here.
ChainState g_Chain;

// Overwrites the current transform, so the caller must have pushed it. Several endpoints may
// follow within one push, because Place sets the position anew each time.
void ChainEndpoint(const c_PARTICLE_TYPE* t, const c_PARTICLE* p, const float* pos, c_VECTOR4* screen, float* width) {
  const float hw = t->ChainWidth * ChainSize(t, p) / 2;
  Place(t, pos);
  *screen = ScreenPoint(hw, width);
}

// Gives the angle halfway along the turn that runs upwards from a to b. From 0 to 128 it is 64;
// from 20 up through the wrap to 10 is 246 steps, so the result is 143. The order of the arguments
// matters: exchanging them gives the opposite side.
int32_t JointAngle(int32_t a, int32_t b) {
  int32_t m;
  if (a < 128 && b < 128)
    m = a < b ? (a + b) / 2 : (a + b) / 2 + 128;
  else if (a < 128)
    m = b + (a - b) / 2;
  else if (b < 128)
    m = b + (a - b) / 2 + 128;
  else
    m = a >= b ? (a + b - 256) / 2 : (a + b - 256) / 2 + 128;
  return m & 255;
}

int32_t DrawChainSegment(const Context& c, c_PARTICLE* cur, c_PARTICLE* next, c_PARTICLE* after, c_PARTICLE_TYPE* t,
                         int32_t first, int32_t between) {
  if (!g_ParticleDrawChains) return 0;
  ChainState& st = g_Chain;
  const c_VECTOR4 startColour = first ? ChainColour(c, t, cur) : st.endColour;
  const c_VECTOR4 endColour = ChainColour(c, t, next);
  float startPos[3], endPos[3], afterPos[3] = {0, 0, 0};
  if (first) {
    Position(nullptr, t, cur, 0, startPos);
    Position(nullptr, t, next, 0, endPos);
  } else {
    // Later segments recompute neither of their own points; they move the stored pair forward by
    // one. The caller must therefore pass particles in sequence, each call's next being the
    // previous call's after.
    for (int i = 0; i < 3; ++i) startPos[i] = st.endPos[i], endPos[i] = st.afterPos[i];
  }
  if (after) Position(nullptr, t, after, 0, afterPos);
  c_VECTOR4 start, end, next2{};
  float ws, we, wa = 0;
  TransformPush();
  if (first) {
    ChainEndpoint(t, cur, startPos, &start, &ws);
    ChainEndpoint(t, next, endPos, &end, &we);
  } else {
    start = st.endScreen, ws = st.endWidth;
    end = st.afterScreen, we = st.afterWidth;
  }
  if (after) ChainEndpoint(t, after, afterPos, &next2, &wa);
  TransformPop();
  // This direction runs from the end back to the start, and the one to the following point is also
  // taken from the end. Both thus leave the joint, as JointAngle needs.
  const int32_t d = NegAngle(CalcAngle256(T1000(end.x), T1000(end.y), T1000(start.x), T1000(start.y)));
  c_VECTOR4 corner[4];
  if (first) {
    corner[0] = CornerAt(start, ws, d + 64);
    corner[2] = CornerAt(start, ws, d - 64);
  } else {
    corner[0] = st.edge[0], corner[2] = st.edge[1];
  }
  if (!after) {
    // The last segment has nothing to meet, so its end is cut square to its direction.
    corner[1] = CornerAt(end, we, d + 64);
    corner[3] = CornerAt(end, we, d - 64);
  } else {
    const int32_t e = NegAngle(CalcAngle256(T1000(end.x), T1000(end.y), T1000(next2.x), T1000(next2.y)));
    // On a straight chain the two directions differ by 128 and the result is d + 64, the same side
    // as corner 0. That keeps the ribbon from twisting at the joint.
    const int32_t m = JointAngle(d, e);
    // The half width is laid along the bisector as it is and not lengthened, so a sharp bend
    // narrows the ribbon instead of throwing out a long spike.
    corner[1] = CornerAt(end, we, m);
    corner[3] = CornerAt(end, we, m + 128);
  }
  st.edge[0] = corner[1], st.edge[1] = corner[3];
  st.endColour = endColour;
  for (int i = 0; i < 3; ++i) st.endPos[i] = endPos[i], st.afterPos[i] = afterPos[i];
  st.endScreen = end, st.endWidth = we;
  st.afterScreen = next2, st.afterWidth = wa;
  // The test comes after the state is stored: an invisible segment draws nothing, yet the next one
  // still finds its start point.
  if (startColour.w == 0.0f && endColour.w == 0.0f) return 0;
  float rect[4];
  RibbonRect(t, cur, 1 + between, rect);
  ParticleBatchQuad(t->TextureHandle, corner, startColour, endColour, rect, t->BlendMode, 1, t->Layer, 0.0f, 1.0f, 1,
                    c.effect->TerrainHeightScale, c.effect->TerrainBaseHeight);
  return 1;
}

// ---------------------------------------------------------------------------

struct LinkedState {
  c_VECTOR4 endColour{};
  float endPos[3]{};
  uint8_t endRoll = 0, yaw = 0, pitch = 0;
  // The projected end section becomes the next segment's start section, so segments of different
  // direction still meet edge to edge.
  c_VECTOR4 endCorners[4]{};
};
LinkedState g_Linked;

// Draw flag 2 leaves out tables 19 and 20, and NoSpread[9] leaves out the random part only. The
// particle's own roll is added in each case.
uint8_t LinkedRoll(const c_PARTICLE_TYPE* t, const c_PARTICLE* p) {
  if (t->DrawFlags & 2) return Angle8(p->Rotation[1]);
  return Angle8(Sample(t, 19, p, p->Age) + (t->NoSpread[9] ? 0.0f : p->Random[0] * Sample(t, 20, p, p->Age)) +
                p->Rotation[1]);
}

void LinkedSection(const c_PARTICLE_TYPE* t, const float* pos, uint8_t roll, float hw, uint8_t yaw, uint8_t pitch,
                   bool crossed, c_VECTOR4* out) {
  float v[4][3] = {{0, hw, 0}, {0, -hw, 0}, {hw, 0, 0}, {-hw, 0, 0}};
  // The width vectors are turned here, and only then is the transform moved to the point. They are
  // projected from there as plain offsets, so the segment's rotation must not remain in the
  // matrix.
  TransformSetRotation(static_cast<uint8_t>(64 - yaw), roll, pitch);
  TransformVector(v[0]);
  TransformVector(v[1]);
  if (crossed) {
    // The second pair is turned with 64 minus the pitch, which gives the other ribbon of the
    // cross.
    TransformSetRotation(static_cast<uint8_t>(64 - yaw), roll, static_cast<uint8_t>(64 - pitch));
    TransformVector(v[2]);
    TransformVector(v[3]);
  }
  if (t->WorldSpace == 1) {
    TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    // Clears the rotation left over from turning the vectors, which Place would not do for world
    // space.
    TransformSetRotationZ(0);
  } else {
    Place(t, pos);
  }
  TransformUpdateWorldViewProj();
  for (int i = 0; i < (crossed ? 4 : 2); ++i) out[i] = Project(v[i][0], v[i][1], v[i][2]);
}

int32_t DrawLinkedChainSegment(const Context& c, c_PARTICLE* cur, c_PARTICLE* next, c_PARTICLE_TYPE* t,
                               int32_t first, int32_t between) {
  if (!g_ParticleDrawChains) return 0;
  LinkedState& st = g_Linked;
  const bool crossed = t->ChainFlag == 2;
  const c_VECTOR4 startColour = first ? ChainColour(c, t, cur) : st.endColour;
  const c_VECTOR4 endColour = ChainColour(c, t, next);
  float s[3], e[3];
  if (first)
    Position(nullptr, t, cur, 0, s);
  else
    s[0] = st.endPos[0], s[1] = st.endPos[1], s[2] = st.endPos[2];
  Position(nullptr, t, next, 0, e);
  const uint8_t yaw = NegAngle(CalcAngle256(T1000(s[0]), T1000(s[1]), T1000(e[0]), T1000(e[1])));
  int32_t dx = std::abs(ParticleTrunc(1000 * s[0] - 1000 * e[0]));
  // ApproxDistance takes both differences by address, so they are non-const locals. The height
  // difference keeps its sign, since it decides whether the ribbon climbs or falls.
  int32_t dy = std::abs(ParticleTrunc(1000 * s[1] - 1000 * e[1]));
  const int32_t dz = ParticleTrunc(1000 * s[2] - 1000 * e[2]);
  const uint8_t pitch = static_cast<uint8_t>(CalcPitch256(ApproxDistance(&dx, &dy), dz));
  c_VECTOR4 startC[4], endC[4];
  const uint8_t endRoll = LinkedRoll(t, next);
  TransformPush();
  // Only the first segment builds its start section. Each section has its own particle's roll and
  // width, so the ribbon twists and tapers between them.
  if (first) {
    LinkedSection(t, s, LinkedRoll(t, cur), t->ChainWidth * ChainSize(t, cur) * 0.5f, yaw, pitch, crossed, startC);
  } else {
    for (int i = 0; i < 4; ++i) startC[i] = st.endCorners[i];
  }
  LinkedSection(t, e, endRoll, t->ChainWidth * ChainSize(t, next) * 0.5f, yaw, pitch, crossed, endC);
  TransformPop();
  for (int i = 0; i < 4; ++i) st.endCorners[i] = endC[i];
  for (int i = 0; i < 3; ++i) st.endPos[i] = e[i];
  st.endRoll = endRoll, st.yaw = yaw, st.pitch = pitch;
  st.endColour = endColour;
  if (startColour.w == 0.0f && endColour.w == 0.0f) return 0;
  float rect[4];
  RibbonRect(t, cur, 1 + between, rect);
  // Corners are paired start, end along one edge and then the other, so the start and end colours
  // fall on the right ends.
  const c_VECTOR4 q1[4] = {startC[0], endC[0], startC[1], endC[1]};
  ParticleBatchQuad(t->TextureHandle, q1, startColour, endColour, rect, t->BlendMode, 1, t->Layer, 0.0f, 1.0f, 1,
                    c.effect->TerrainHeightScale, c.effect->TerrainBaseHeight);
  if (crossed) {
    const c_VECTOR4 q2[4] = {startC[2], endC[2], startC[3], endC[3]};
    ParticleBatchQuad(t->TextureHandle, q2, startColour, endColour, rect, t->BlendMode, 1, t->Layer, 0.0f, 1.0f, 1,
                      c.effect->TerrainHeightScale, c.effect->TerrainBaseHeight);
  }
  return 1;
}

// ---------------------------------------------------------------------------

int32_t DrawBeamParticle(const Context& c, const uint16_t* second, c_PARTICLE* p, c_PARTICLE_TYPE* t) {
  if (!g_ParticleDrawBeams) return 0;
  static c_VECTOR4 colour{}, corner[4]{};
  if (!Colour(t, p, c.light, c.tint, c.flags, &colour)) return 0;
  float pos[3];
  Position(nullptr, t, p, 0, pos);
  float s[3];
  SizeFactors(t, p, s);
  // The first size factor sets the width at the particle and the second the width at the far
  // point, so a beam can taper.
  const float hs = t->ChainWidth * s[0] * 0.5f, he = t->ChainWidth * s[1] * 0.5f;
  float startMap[2];
  float wa = 0, wb = 0;
  TransformPush();
  if (t->WorldSpace == 1) {
    TransformSetPositionLowered(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    startMap[0] = pos[0], startMap[1] = pos[1];
  } else {
    TransformSetPosition(pos[0] / 256.0f, pos[1] / 256.0f, pos[2] / 256.0f);
    TransformSetRotationZ(0);
    TransformApplyParent();
    // Read back after the parent was applied and scaled by 256, so the start is in the same map
    // units as the second point.
    startMap[0] = TransformGetX() * 256.0f, startMap[1] = TransformGetY() * 256.0f;
  }
  const c_VECTOR4 A = ScreenPoint(hs, &wa);
  TransformPop();
  TransformPush();
  // The far point is placed as a world position whatever the type's space, so the start's
  // transform is popped first.
  TransformSetPositionLowered(second[0] / 256.0f, second[1] / 256.0f, second[2] / 256.0f);
  const c_VECTOR4 B = ScreenPoint(he, &wb);
  TransformPop();
  const float W = static_cast<float>(D3DInterface::GetScreenWidth());
  const float H = static_cast<float>(D3DInterface::GetScreenHeight());
  auto off = [&](const c_VECTOR4& v) { return v.x < 0 || v.x >= W || v.y < 0 || v.y >= H; };
  if (off(A) || off(B)) {
    const int32_t a1 = CalcAngle256(ParticleTrunc(startMap[0]), ParticleTrunc(startMap[1]), second[0], second[1]);
    const int32_t a2 = CalcAngle256(ParticleTrunc(A.x), ParticleTrunc(A.y), ParticleTrunc(B.x), ParticleTrunc(B.y));
    // With an end off the screen, the beam's direction on the map is compared with its direction
    // on screen, as a point behind the camera projects to a mirrored place. The cast makes the
    // difference signed: 200 reads as -56 and is drawn, 180 reads as -76, beyond a quarter turn,
    // and is dropped.
    const int8_t d = static_cast<int8_t>(static_cast<uint8_t>(a2 + a1 - TransformGetViewHeading() + 128));
    if (std::abs(static_cast<int32_t>(d)) > 64) return 0;
  }
  const int32_t a = CalcAngle256(T1000(B.x), T1000(B.y), T1000(A.x), T1000(A.y));
  // The two sides are half a turn apart and square to the beam: a of 32 gives 32 and 160.
  const int32_t t1 = (64 - a) & 255, t2 = (-a - 64) & 255;
  corner[0] = CornerAt(A, wa, t1);
  corner[1] = CornerAt(B, wb, t1);
  corner[2] = CornerAt(A, wa, t2);
  corner[3] = CornerAt(B, wb, t2);
  float rect[4];
  RibbonRect(t, p, 1, rect);
  ParticleBatchQuad(t->TextureHandle, corner, colour, colour, rect, t->BlendMode, 1, t->Layer, 0.0f, 0.0f, 1,
                    c.effect->TerrainHeightScale, c.effect->TerrainBaseHeight);
  return 1;
}

}  // namespace particle_kinds

// The hooks are copied, so the caller's struct need not outlive the call. Null restores the
// default drawing.
void ParticleSetMeshDrawHooks(const ParticleMeshDrawHooks* hooks) {
  particle_kinds::g_MeshDraw = hooks ? *hooks : ParticleMeshDrawHooks{};
}
const ParticleMeshDrawHooks& ParticleGetMeshDrawHooks() { return particle_kinds::g_MeshDraw; }
