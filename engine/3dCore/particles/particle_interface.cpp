// Interface effects: fitting screen-space templates to the screen, the hit
// mask of a template's hit-mask track, the point test against it, and drawing
// an instance at a screen point as immediate screen quads and triangles.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/particles/particle_look.h"
#include "engine/Misc/image_bmp_tga.h"

namespace particle_interface {

using namespace particle_look;

// Case-insensitive names, like the template cache.
std::unordered_map<std::string, ParticleHitMask*> g_Masks;

// Makes the cache key, so "Fire.TGA" and "fire.tga" share one mask; a null name becomes the empty
// string. The cast to unsigned char is needed because tolower is undefined for negative values,
// which a plain char can hold.
std::string Folded(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void ScaleTable(c_PARTICLE_TABLE& t, float f) { t.Scale(f); }

// Field order and size must match the vertex format set in ParticleInstanceDrawAt: 16 bytes of
// position with rhw, 4 of colour and 8 of texture coordinates make 28. The draw calls pass this
// size as the stride.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "screen vertex layout");

// For an equilateral triangle of side 1 the centroid lies 0.577 from the apex and 0.289 from the
// base; together they give the height 0.866. Placing corners by these distances makes the triangle
// turn about its centroid.
const float kK3 = static_cast<float>(std::sqrt(3.0) / 3.0);
const float kK6 = static_cast<float>(std::sqrt(3.0) / 6.0);
const float kSqrt3Over2 = static_cast<float>(std::sqrt(3.0) / 2.0);

// Other formats, DXT1 among them, and a null texture count as having no alpha and are drawn with
// blending off.
int32_t ScreenHasAlpha(const D3DTexture* t) {
  return t && (t->format == D3DFMT_A8R8G8B8 || t->format == D3DFMT_DXT3 || t->format == D3DFMT_DXT5);
}


// Works out the colour, centre, corners and texture coordinates on the CPU and submits them as
// vertices already in screen space. Returns 0 when sprites are switched off or Colour yields
// nothing, otherwise 1; the caller counts the ones.
int32_t DrawScreenParticle(c_PARTICLE* p, c_PARTICLE_TYPE* t, const c_VECTOR4& tint) {
  if (!g_ParticleDrawSprites) return 0;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  c_VECTOR4 colour;
  if (!Colour(t, p, nullptr, 0xFFFFFFFFu, 0, &colour, &tint)) return 0;
  float pos[3];
  Position(nullptr, t, p, 0, pos);
  float s[3];
  SizeFactors(t, p, s);
  float cx = t->CentreX, cy = t->CentreY;
  if (t->ScaleCentre) cx *= s[0], cy *= s[1];
  int32_t a = 0;
  // Flag bit 2 and path alignment both leave the angle at 0, which keeps the corners upright.
  if (!(t->DrawFlags & 2) && t->AlignToPath == 0) a = Angle8(Spread(t, 17, p->Random[0], 8, p, p->Age) + p->Rotation[0]);
  const float sn = static_cast<float>(g_ParticleSin[a]), cs = static_cast<float>(g_ParticleCos[a]);
  // Turns only the offset from the centre, so CentreX and CentreY themselves do not rotate. The
  // shortcut for angle 0 keeps neighbouring corners at exactly equal x or y, which SnapScreenQuad
  // tests without tolerance.
  auto R = [&](float dx, float dy) {
    if (a == 0) return c_VECTOR4{cx + dx, cy + dy, 0, 1};
    return c_VECTOR4{cx + dx * cs - dy * sn, cy + dx * sn + dy * cs, 0, 1};
  };
  const bool quad = t->Shape == 1;
  c_VECTOR4 c[4];
  if (quad) {
    const float hw = t->QuadWidth * s[0] / 2, hh = t->QuadHeight * s[1] / 2;
    // Corners run top left, bottom left, top right, bottom right, as screen y grows downwards.
    // SnapScreenQuad relies on this order.
    c[0] = R(-hw, -hh), c[1] = R(-hw, hh), c[2] = R(hw, -hh), c[3] = R(hw, hh);
  } else {
    const float hw = t->TriangleSide * s[0] / 2, ht = t->TriangleSide * s[1];
    c[0] = R(-hw, ht * kK6), c[1] = R(hw, ht * kK6), c[2] = R(0, -ht * kK3);
  }
  float X = pos[0], Y = pos[1];
  // Only the particle's point goes through the parent transform. A turned parent therefore moves
  // the particle around but does not tilt its corners. The push and pop leave the caller's
  // transform as it was.
  if (t->WorldSpace != 1) {
    TransformPush();
    TransformSetPosition(pos[0], pos[1], pos[2]);
    TransformApplyParent();
    X = TransformGetX(), Y = TransformGetY();
    TransformPop();
  }
  for (int i = 0; i < (quad ? 4 : 3); ++i) c[i].x += X, c[i].y += Y;
  float cell[4];
  TextureCell(t, p->AnimFrame, cell);
  float lu = cell[0], ru = cell[1], uv = cell[2], lv = cell[3];
  uint32_t word;
  // Additive blending uses factor ONE for the source and ignores alpha, so the fade has to be
  // multiplied into the colour: red 200 with alpha 51 becomes 200 * 51 / 255 = 40.
  if (t->BlendMode == 0)
    word = (static_cast<uint32_t>(ParticleTrunc(colour.x * colour.w / 255.0f)) << 16) |
           (static_cast<uint32_t>(ParticleTrunc(colour.y * colour.w / 255.0f)) << 8) |
           static_cast<uint32_t>(ParticleTrunc(colour.z * colour.w / 255.0f));
  else
    word = ParticlePackColour(colour, 1);
  int32_t wrap = 1;
  ScreenVertex v[4];
  if (quad) {
    // Left, bottom, right, top: the lower edge of the cell comes before the upper one, and
    // SnapScreenQuad expects the same order.
    float rect[4] = {lu, lv, ru, uv};
    if (t->FlipU) std::swap(rect[0], rect[2]);
    if (t->FlipV) std::swap(rect[1], rect[3]);
    // Snapping to whole pixels needs all three low flag bits. In this code bit 1 drops the type's
    // offset, bit 2 the rotation and bit 4 the size tables; a quad that moved or grew would jump
    // from pixel to pixel if it were snapped.
    SnapScreenQuad(t->TextureHandle, (t->DrawFlags & 7) == 7, c, rect, &wrap);
    const float uvs[4][2] = {{rect[0], rect[3]}, {rect[0], rect[1]}, {rect[2], rect[3]}, {rect[2], rect[1]}};
    // Reorders the corners to top left, top right, bottom left, bottom right, so the strip's two
    // triangles share a diagonal and fill the quad.
    const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
      const int k = order[i];
      v[i] = ScreenVertex{c[k].x, c[k].y, 0.0f, 1.0f, word, uvs[k][0], uvs[k][1]};
    }
  } else {
    float baseV = lv;
    // An equilateral triangle is only 0.866 times as high as it is wide, so the apex takes that
    // share of the cell height and the image is not stretched. With GridRows() of 1 and lv of 1
    // the apex lies at about 0.134.
    float apexV = lv - (t->UvMode == 1 ? (lv - uv) : 1.0f / static_cast<float>(t->GridRows())) * kSqrt3Over2;
    if (t->FlipV) std::swap(baseV, apexV);
    float bl = lu, br = ru;
    if (t->FlipU) std::swap(bl, br);
    const float uvs[3][2] = {{bl, baseV}, {br, baseV}, {(lu + ru) / 2, apexV}};
    const int order[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
      const int k = order[i];
      v[i] = ScreenVertex{c[k].x, c[k].y, 0.0f, 1.0f, word, uvs[k][0], uvs[k][1]};
    }
  }
  // Without a device the particle still counts as drawn, so the counts do not depend on one being
  // present.
  if (!d) return 1;
  if (t->BlendMode == 0) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  } else if (ScreenHasAlpha(t->TextureHandle)) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    // With blending off the alpha in the vertex colour does not show, and the shape covers what
    // lies behind it.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  d->SetTexture(0, t->TextureHandle ? t->TextureHandle->texture : nullptr);
  // Clamping keeps linear filtering from mixing in texels of the opposite edge. It suits only a
  // quad whose texture rectangle lies inside 0..1; coordinates beyond that need wrapping to repeat
  // the image.
  const DWORD address = (!quad || wrap) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
  if (quad)
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
  else
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
  D3DInterface::AddPrimitiveStats(quad ? 2 : 1);
  return 1;
}

}  // namespace particle_interface

using namespace particle_interface;

// Multiplies the template's values in place, so a second call would scale them again; run it once
// per loaded template. The reference height is taken as 3/4 of the reference width: for 800 that
// is 600, and a 1600 x 900 screen gives sx = 2 and sy = 1.5.
void ParticleEffectScaleToScreen(c_PARTICLE_EFFECT* e, int32_t W, int32_t H) {
  const int32_t f = e->RefScreenWidth > 1 ? e->RefScreenWidth : 1;
  const int32_t g0 = e->RefScreenWidth * 3 / 4;
  // Both reference sizes are held to at least 1, so a template with width 0 causes no division by
  // zero.
  const int32_t g = g0 > 1 ? g0 : 1;
  const float sx = static_cast<float>(W) / static_cast<float>(f), sy = static_cast<float>(H) / static_cast<float>(g);
  // The extra factor is 1/256, for values kept in 1/256 units: with sx = 2, a stored 512 becomes 4
  // pixels.
  const float ax = sx * 0.00390625f, ay = sy * 0.00390625f;
  for (auto& em : e->Emitters) {
    em->Radius *= ax;
    em->Sizes[0] *= ax, em->Sizes[1] *= ay, em->Sizes[2] *= ay;
    em->Sizes2[0] *= ax, em->Sizes2[1] *= ay;
    // Tables 0 and 1 follow the screen width and 2 to 5 its height; ParticleEffectExtractHitMask
    // likewise reads table 0 for x and table 2 for y.
    ScaleTable(em->Tables[0], ax);
    ScaleTable(em->Tables[1], ax);
    for (int k = 2; k <= 5; ++k) ScaleTable(em->Tables[k], ay);
    // What tables 24 to 26 hold depends on the shape, so they are scaled only for the two shapes
    // handled here and left alone for others.
    if (em->Shape == 1) {
      ScaleTable(em->Tables[24], ax);
      ScaleTable(em->Tables[25], ay);
      ScaleTable(em->Tables[26], ay);
    } else if (em->Shape == 2) {
      ScaleTable(em->Tables[24], ax);
      ScaleTable(em->Tables[25], ay);
    }
  }
  for (auto& t : e->ParticleTypes) {
    // Shape sizes take the plain screen factor, while speeds, drift and the position tables below
    // also take the 1/256.
    t->TriangleSide *= sx, t->QuadWidth *= sx, t->Elevation *= sx, t->CentreX *= sx, t->ChainWidth *= sx;
    t->QuadHeight *= sy, t->CentreY *= sy;
    t->Gravity *= ax, t->BirthSpeed *= ax, t->Jitter *= ax, t->Drift[0] *= ax;
    t->Drift[1] *= ay, t->Drift[2] *= ay;
    ScaleTable(t->Tables[0], ax);
    ScaleTable(t->Tables[1], ax);
    for (int k = 2; k <= 5; ++k) ScaleTable(t->Tables[k], ay);
  }
}

ParticleHitMask* ParticleEffectHitMask(const c_PARTICLE_EFFECT* e) { return e->HitMask; }
// Views the int32 array as a struct, so ParticleHitRect has to keep the order written by
// ParticleEffectExtractHitMask: left, top, right, bottom on screen, then the same four in mask
// pixels.
const ParticleHitRect* ParticleEffectHitRect(const c_PARTICLE_EFFECT* e) {
  return reinterpret_cast<const ParticleHitRect*>(e->HitRect);
}
// Gives back the effect's one reference and clears the pointer, so calling it again does nothing.
void ParticleEffectForgetHitMask(c_PARTICLE_EFFECT* e) {
  if (e->HitMask) ParticleHitMaskRelease(e->HitMask);
  e->HitMask = nullptr;
}

// Turns the first track marked HitMaskOnly into a mask and a rectangle, then removes the track so
// it is not played. The rectangle is later compared with screen pixels and is not rescaled, so
// ParticleEffectScaleToScreen has to run first.
void ParticleEffectExtractHitMask(c_PARTICLE_EFFECT* e) {
  size_t k = 0;
  while (k < e->Tracks.size() && !e->Tracks[k]->HitMaskOnly) ++k;
  if (k == e->Tracks.size()) return;
  c_PARTICLE_TRACK* track = e->Tracks[k].get();
  const int32_t ti = track->TypeIndex, ei = track->EmitterIndex;
  // An index out of range ends the work before anything changes, so the track and any earlier mask
  // stay.
  if (ti < 0 || ti >= static_cast<int32_t>(e->ParticleTypes.size()) || ei < 0 ||
      ei >= static_cast<int32_t>(e->Emitters.size()))
    return;
  const c_PARTICLE_TYPE* T = e->ParticleTypes[static_cast<size_t>(ti)].get();
  const c_PARTICLE_EMITTER* E = e->Emitters[static_cast<size_t>(ei)].get();
  if (T->Texture.IsEmpty()) return;
  // Loaded before the old mask is released: if both are the same image, its count goes up and down
  // again instead of the mask being freed and read anew.
  ParticleHitMask* mask = ParticleHitMaskLoad(T->Texture.c_str());
  ParticleEffectForgetHitMask(e);
  e->HitMask = mask;
  // If the image cannot be loaded, HitMask stays null and the hit test falls back to a plain box,
  // but the track is still removed below.
  if (mask) {
    const int32_t L = e->Frames(T->LifeSeconds);
    // Both samplers read at frame 0 of the life, so the rectangle shows the particle as it is at
    // birth.
    auto ES = [&](int k2) { return ParticleTableSample(E->Tables[k2], E->TableConstant[k2], 0, L); };
    auto TS = [&](int k2) { return ParticleTableSample(T->Tables[k2], T->TableConstant[k2], 0, L); };
    float ox = 0, oy = 0;
    if (!(T->DrawFlags & 1)) ox = ES(14) * TS(0), oy = ES(14) * TS(2);
    const float px = ES(0) + ox, py = ES(2) + oy;
    const float size = ES(16);
    float sw = size, sh = size;
    // Without flag bit 4 the type's width and height tables multiply the emitter's size; with it,
    // that size alone serves both axes.
    if (!(T->DrawFlags & 4)) sw = TS(6) * size, sh = TS(7) * size;
    float cx = T->CentreX, cy = T->CentreY;
    if (T->ScaleCentre) cx *= sw, cy *= sh;
    int32_t* r = e->HitRect;
    // Edges are relative to the effect's screen point: width 64 at scale 1, with centre 0 and px
    // 10, gives -22 and 42.
    r[0] = ParticleTrunc(cx - T->QuadWidth * sw * 0.5f + px);
    r[2] = ParticleTrunc(cx + T->QuadWidth * sw * 0.5f + px);
    r[1] = ParticleTrunc(cy - T->QuadHeight * sh * 0.5f + py);
    r[3] = ParticleTrunc(cy + T->QuadHeight * sh * 0.5f + py);
    float left = 0, top = 0, right = 1, bottom = 1;
    if (T->UvMode == 1) {
      left = T->RectLeft, top = T->RectTop, right = T->RectRight, bottom = T->RectBottom;
    } else if (T->Columns > 0 && T->Rows > 0) {
      // Frames count along rows: frame 5 in a grid of 4 columns and 2 rows is column 1, row 1, so
      // left is 0.25, top 0.5, right 0.5 and bottom 1.
      const int32_t f = T->FirstFrame;
      left = static_cast<float>(f % T->Columns) / T->Columns;
      top = static_cast<float>(f / T->Columns) / T->Rows;
      right = left + 1.0f / T->Columns;
      bottom = top + 1.0f / T->Rows;
    }
    // A right or bottom edge of 1 lands one past the last pixel: on a 64 pixel mask 64 becomes 63.
    auto clamp = [](int32_t v, int32_t size2) { return v < 0 ? 0 : (v > size2 - 1 ? size2 - 1 : v); };
    const float W = static_cast<float>(mask->Width), H = static_cast<float>(mask->Height);
    // A flip swaps the two edges, so r[4] may exceed r[6]; the interpolation in the hit test then
    // simply runs backwards.
    r[4] = clamp(ParticleTrunc(W * (T->FlipU ? right : left)), mask->Width);
    r[6] = clamp(ParticleTrunc(W * (T->FlipU ? left : right)), mask->Width);
    r[5] = clamp(ParticleTrunc(H * (T->FlipV ? bottom : top)), mask->Height);
    r[7] = clamp(ParticleTrunc(H * (T->FlipV ? top : bottom)), mask->Height);
  }
  // This destroys the track, so from here on only the copied index ti may be used.
  e->Tracks.erase(e->Tracks.begin() + static_cast<std::ptrdiff_t>(k));
  for (const auto& other : e->Tracks)
    if (other->TypeIndex == ti) return;
  // Reached only when no remaining track uses the type. Later types move down one place, so the
  // loop below lowers the indices beyond it: 3 becomes 2 when type 2 goes. The emitter is kept, so
  // emitter indices need no change.
  e->ParticleTypes.erase(e->ParticleTypes.begin() + ti);
  for (auto& other : e->Tracks)
    if (other->TypeIndex >= ti) --other->TypeIndex;
}

// ex, ey is the effect's screen point and px, py the point tested. Without a mask, the template's
// reference box, scaled to the current screen, is centred on the effect.
int32_t ParticleEffectHitTest(const c_PARTICLE_EFFECT* e, int32_t ex, int32_t ey, int32_t px, int32_t py) {
  if (!e->HitMask) {
    int32_t sw = 0, sh = 0;
    ParticlesGetScreenSize(&sw, &sh);
    const int32_t f = e->RefScreenWidth > 1 ? e->RefScreenWidth : 1;
    const int32_t g0 = e->RefScreenWidth * 3 / 4;
    const int32_t g = g0 > 1 ? g0 : 1;
    // Rounds halves up for positive sizes: 10.5 gives 11 and 10.4 gives 10.
    auto round = [](float v) {
      const int32_t i = ParticleTrunc(v);
      return v - static_cast<float>(i) >= 0.5f ? i + 1 : i;
    };
    const int32_t w = round(e->RefWidth * (static_cast<float>(sw) / f));
    const int32_t h = round(e->RefHeight * (static_cast<float>(sh) / g));
    // The far side takes w - w / 2 so that an odd size is not cut short: w = 5 covers ex - 2 to ex
    // + 2, five pixels.
    return ex - w / 2 <= px && px < ex + w - w / 2 && ey - h / 2 <= py && py < ey - h / 2 + h;
  }
  const int32_t* r = e->HitRect;
  if (!(ex + r[0] <= px && px < ex + r[2] && ey + r[1] <= py && py < ey + r[3])) return 0;
  // The bounds test above leaves x1 > x0 and y1 > y0: a zero-size rectangle never hits.
  const int64_t my = static_cast<int64_t>(r[7] - r[5]) * (py - ey - r[1]) / (r[3] - r[1]) + r[5];
  // The product is taken in 64 bits so it cannot overflow before the division. With edges -32 and
  // 32 and mask columns 0 to 63, a point on the centre maps to 32 * 63 / 64 = 31.
  const int64_t mx = static_cast<int64_t>(px - r[0] - ex) * (r[6] - r[4]) / (r[2] - r[0]) + r[4];
  return ParticleHitMaskTest(e->HitMask, static_cast<int32_t>(mx), static_cast<int32_t>(my));
}

// Masks are shared by name and counted, so each successful load has to be matched by one
// ParticleHitMaskRelease. A failed load is not remembered, and the next call tries the file again.
ParticleHitMask* ParticleHitMaskLoad(const char* name) {
  const std::string key = Folded(name);
  auto it = g_Masks.find(key);
  if (it != g_Masks.end()) {
    ++it->second->RefCount;
    return it->second;
  }
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  if (!LoadImageFile(name, &pixels, &w, &h, 0) || !pixels || w < 0 || h < 0) {
    free(pixels);
    return nullptr;
  }
  auto* m = new ParticleHitMask();
  m->Name = CString(name);
  m->Width = w, m->Height = h;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // One bit per pixel, rounded up to whole bytes: 10 pixels take 2 bytes.
  m->Bits.assign((count + 7) / 8, 0);
  // For a .tga name a pixel is solid when its alpha is not zero, for others when its colour is not
  // black. Searching the folded key makes the extension's case irrelevant.
  const bool tga = key.find(".tga") != std::string::npos;
  const uint32_t* px = reinterpret_cast<const uint32_t*>(pixels);
  for (size_t i = 0; i < count; ++i)
    if (tga ? (px[i] >> 24) != 0 : (px[i] & 0xFFFFFFu) != 0) m->Bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  free(pixels);
  g_Masks.emplace(key, m);
  return m;
}

// The cache entry goes first because its key is built from the mask's own name, which the delete
// destroys.
void ParticleHitMaskRelease(ParticleHitMask* mask) {
  if (!mask || --mask->RefCount > 0) return;
  g_Masks.erase(Folded(mask->Name.c_str()));
  delete mask;
}

// Points outside the image miss. Bits lie row by row, lowest bit first, as ParticleHitMaskLoad
// packs them: pixel 10 is bit 2 of byte 1.
int32_t ParticleHitMaskTest(const ParticleHitMask* m, int32_t x, int32_t y) {
  if (!m || x < 0 || x >= m->Width || y < 0 || y >= m->Height) return 0;
  const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m->Width);
  return (m->Bits[i / 8] >> (i % 8)) & 1;
}

// Shifts an upright quad's corners and texture edges for linear filtering and tells through wrap
// whether the texture must repeat. A turned quad is left unchanged with wrap set to 1.
void SnapScreenQuad(D3DTexture* texture, int32_t snap, c_VECTOR4* c, float* rect, int32_t* wrap) {
  if (c[0].x != c[1].x || c[2].x != c[3].x || c[0].y != c[2].y || c[1].y != c[3].y) {
    *wrap = 1;
    return;
  }
  *wrap = (rect[0] < 0 || rect[3] < 0 || rect[2] > 1 || rect[1] > 1) ? 1 : 0;
  // The device's face-adjust offsets for linear filtering.
  const QuadOffset& o = g_QuadOffsets[1];
  const float P1 = o.corner, P2 = o.farCorner, T1 = o.textureStart, T2 = o.textureEnd;
  int32_t w, h;
  // Here each edge is truncated before the size is taken, so 10.7 to 20.2 becomes 10 to 20, width
  // 10. The other branch keeps the fractions and truncates the difference 9.5 to 9.
  if (snap) {
    w = ParticleTrunc(c[2].x) - ParticleTrunc(c[0].x);
    h = ParticleTrunc(c[1].y) - ParticleTrunc(c[0].y);
    const float left = static_cast<float>(ParticleTrunc(c[0].x)) + P1;
    const float right = static_cast<float>(ParticleTrunc(c[2].x)) + P2;
    const float top = static_cast<float>(ParticleTrunc(c[0].y)) + P1;
    const float bottom = static_cast<float>(ParticleTrunc(c[1].y)) + P2;
    c[0].x = c[1].x = left, c[2].x = c[3].x = right;
    c[0].y = c[2].y = top, c[1].y = c[3].y = bottom;
  } else {
    w = ParticleTrunc(c[2].x - c[0].x);
    h = ParticleTrunc(c[1].y - c[0].y);
    c[0].x += P1, c[1].x += P1, c[0].y += P1, c[2].y += P1;
    c[2].x += P2, c[3].x += P2, c[1].y += P2, c[3].y += P2;
  }
  // A size of 1 stands in when there is no texture, so the divisions below stay defined.
  const float tw = texture && texture->width > 0 ? static_cast<float>(texture->width) : 1.0f;
  const float th = texture && texture->height > 0 ? static_cast<float>(texture->height) : 1.0f;
  const int32_t du = ParticleTrunc((rect[2] - rect[0]) * tw), dv = ParticleTrunc((rect[1] - rect[3]) * th);
  // Whole-number division compares the screen width with the texels shown: for w = 64, du = 64
  // gives 0, du = 1 gives 1 and du = 200 gives -2. A width of 1 or less skips it, as w - 1 would
  // be zero.
  const int32_t k = w > 1 ? (w - du) / (w - 1) : 0;
  const int32_t k2 = h > 1 ? (h - dv) / (h - 1) : 0;
  rect[0] += T1 * 32 / tw;
  rect[3] += T1 * 32 / th;
  rect[2] += (static_cast<float>(k) + T2 * 32) / tw;
  rect[1] += (static_cast<float>(k2) + T2 * 32) / th;
}

// Draws the effect around x, y by making that point the parent transform. A negative lowest or
// highest selects all layers, otherwise both ends are included. The transform and device states
// set here are not restored, so later drawing has to set its own.
void ParticleInstanceDrawAt(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* inst, float x, float y, int32_t lowest,
                            int32_t highest, uint32_t colour) {
  if (!g_ParticleDrawSprites || !effect || !inst) return;
  TransformSetPosition(x, y, 0);
  TransformSetRotation(0, 0, 0);
  c_VECTOR4 tint;
  tint.SetARGB(colour);
  // With no device the setup is skipped, but the loops below still run and update the drawn
  // counts.
  if (IDirect3DDevice9* d = D3DInterface::GetDevice()) {
    // Null shaders select the fixed-function pipeline, which the screen vertices and the texture
    // stage setup below rely on.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With no depth test, whatever is drawn later covers what came before, so the order of the
    // loops decides what is in front.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  }
  const bool all = lowest < 0 || highest < 0;
  for (auto& em : inst->Emitters) {
    // Cleared before the filters, so an emitter skipped for its layer reports 0 and not an old
    // count.
    em.DrawnCount = 0;
    if (!em.Type) continue;
    if (!all && (em.Type->Layer < lowest || em.Type->Layer > highest)) continue;
    const bool placed = em.Type->WorldSpace == 0 && em.First;
    if (placed) {
      TransformPush();
      TransformSetPosition(em.Position[0], em.Position[1], em.Position[2]);
      TransformSetRotation(ParticleTrunc(em.Rotation[0]) & 255, ParticleTrunc(em.Rotation[1]) & 255,
                           ParticleTrunc(em.Rotation[2]) & 255);
      // PlacementMode 1 keeps the emitter's own placement apart from the effect's screen point; in
      // other modes the two are combined.
      if (!em.Emitter || em.Emitter->PlacementMode != 1) TransformApplyParent();
    }
    // Walks the whole list once per layer, so lower layers lie beneath higher ones within an
    // emitter. Between emitters list order decides, whatever their layers. The layer is read from
    // each particle's own type, and one outside 0 to kParticleLayers - 1 is not drawn.
    for (int32_t layer = 0; layer < kParticleLayers; ++layer)
      for (c_PARTICLE* p = em.First; p; p = p->Next)
        if (p->Type && p->Type->Layer == layer && DrawScreenParticle(p, p->Type, tint)) ++em.DrawnCount;
    if (placed) TransformPop();
  }
}
