/*
 * Turns sprites into screen quads. A sprite checks the clock to see whether it shows, then passes
 * an InterfaceQuad to the current sink; the device sink draws it at once or, while a
 * CInterfaceQuadRun is open, adds it to one shared batch. For a scrolled view, ClipTop and then
 * ClipBottom set the visible band and texture trims that DrawInView uses. The batch and the sink
 * are globals with no locking.
 */
#include "ui/sprite.h"

#include "ui/control_services.h"

#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"

namespace sprite_cpp {

// The quads of an open run waiting for one draw: consecutive quads of one
// texture, colour and set of states.
struct PendingQuads {
  int32_t depth = 0;  // open runs
  D3DTexture* texture = nullptr;
  uint32_t colour = 0;
  int32_t blend = 0, linear = 0, wrap = 0;
  std::vector<float> quads;  // left, right, top, bottom, uLeft, uRight, vTop, vBottom each
};
PendingQuads g_pending;

// A quad is eight floats, hence the division by 8. The batch is cleared even when there is no
// device, so old quads and their texture pointer are not drawn later.
void FlushQuads() {
  PendingQuads& p = g_pending;
  if (p.quads.empty()) return;
  if (D3DInterface::Exists())
    D3DInterface::DrawScreenQuads(p.texture, p.quads.data(), int32_t(p.quads.size() / 8), p.colour, p.blend, p.linear,
                                  p.wrap, 1);
  p.quads.clear();
}

void DeviceQuad(const InterfaceQuad& q) {
  if (!D3DInterface::Exists()) return;
  const int32_t blend = (q.flags & SPRITE_BLEND) ? 1 : 0, linear = (q.flags & SPRITE_LINEAR) ? 1 : 0;
  const int32_t wrap = (q.flags & SPRITE_WRAP) ? 1 : 0;
  // The pixel shift belongs to the device path alone: a left edge of 10 is drawn at 9.5, while a
  // replacement sink receives 10.
  const float left = q.left + kInterfacePixelOffset, right = q.right + kInterfacePixelOffset;
  const float top = q.top + kInterfacePixelOffset, bottom = q.bottom + kInterfacePixelOffset;
  PendingQuads& p = g_pending;
  if (p.depth == 0) {
    D3DInterface::DrawScreenQuad(q.texture, left, right, top, bottom, q.uLeft, q.uRight, q.vTop, q.vBottom, q.colour,
                                 blend, linear, wrap, 1, 0);
    return;
  }
  // Must come before the assignments below, because the flush draws the waiting quads with the
  // stored texture, colour and states.
  if (!p.quads.empty() &&
      (p.texture != q.texture || p.colour != q.colour || p.blend != blend || p.linear != linear || p.wrap != wrap))
    FlushQuads();
  p.texture = q.texture, p.colour = q.colour, p.blend = blend, p.linear = linear, p.wrap = wrap;
  p.quads.insert(p.quads.end(), {left, right, top, bottom, q.uLeft, q.uRight, q.vTop, q.vBottom});
}

InterfaceQuadSink g_sink = DeviceQuad;

}  // namespace sprite_cpp

CInterfaceQuadRun::CInterfaceQuadRun() { ++sprite_cpp::g_pending.depth; }
// Runs nest: closing an inner one (depth 2 to 1) leaves the quads waiting, and the outermost draws
// them.
CInterfaceQuadRun::~CInterfaceQuadRun() {
  if (--sprite_cpp::g_pending.depth == 0) sprite_cpp::FlushQuads();
}

void SetInterfaceQuadSink(InterfaceQuadSink sink) {
  // Quads already queued for the device go out before the sink changes.
  sprite_cpp::FlushQuads();
  sprite_cpp::g_sink = sink ? sink : sprite_cpp::DeviceQuad;
}

// The reveal sound is not carried over either, so the copy is silent until one is attached. A null
// colour keeps the source's colour.
CInterfaceSprite CInterfaceSprite::CopyOf(const CInterfaceSprite& s, const uint32_t* colour) {
  CInterfaceSprite c(s.rect);
  c.texture = s.texture;
  c.flags = s.flags;
  c.blinkPeriod = s.blinkPeriod;
  c.blinkOn = s.blinkOn;
  c.blinkOff = s.blinkOff;
  c.uLeft = s.uLeft;
  c.uRight = s.uRight;
  c.vTop = s.vTop;
  c.vBottom = s.vBottom;
  c.colour = colour ? *colour : s.colour;
  return c;
}

void CInterfaceSprite::SetTexture(D3DTexture* tex, const float coords[4], uint32_t col, int32_t blinkHalf,
                                  int32_t linear, int32_t blend, int32_t wrap, int32_t blinkOnPhase,
                                  int32_t blinkDuration, uint32_t start) {
  texture = tex;
  uLeft = coords[0];
  vTop = coords[1];
  uRight = coords[2];
  vBottom = coords[3];
  colour = col;
  // Built from nothing, so an earlier SPRITE_HIDDEN is dropped as well.
  flags = uint16_t((linear ? SPRITE_LINEAR : 0) | (blend ? SPRITE_BLEND : 0) | (wrap ? SPRITE_WRAP : 0));
  const int32_t period = 2 * blinkHalf;
  blinkPeriod = uint16_t(period);
  blinkOn = uint16_t(blinkOnPhase);
  // The end of the visible phase wraps around the period: blinkHalf 500, on 800 and duration 0
  // give (800 + 500) % 1000 = 300. A zero period means no blinking and must skip the modulo.
  blinkOff = period ? uint16_t((blinkOnPhase + (blinkDuration ? blinkDuration : blinkHalf)) % period) : 0;
  startTime = start;
  bandTop = rect.top;
  bandBottom = rect.bottom;
  sound.reset();
}

// The band moves with the rectangle; the trims are texture distances and stay valid.
void CInterfaceSprite::MoveBy(int32_t dx, int32_t dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  bandTop += dy;
  bandBottom += dy;
}

// Gives null for an empty name, an absent service or a failed load, so an existing object holds a
// non-null sample. The private constructor rules out make_shared.
std::shared_ptr<CRevealSound> CRevealSound::Load(const char* name) {
  const InterfaceControlServices& s = GetInterfaceControlServices();
  void* sample = name && *name && s.loadSoundSample ? s.loadSoundSample(name) : nullptr;
  return sample ? std::shared_ptr<CRevealSound>(new CRevealSound(sample)) : nullptr;
}

CRevealSound::~CRevealSound() {
  if (const auto release = GetInterfaceControlServices().releaseSoundSample) release(m_sample);
}

void CRevealSound::Play() const {
  if (const auto play = GetInterfaceControlServices().playSoundSample) play(m_sample);
}

bool CInterfaceSprite::IsShownAt(uint32_t clock) {
  if (clock < startTime) return false;
  // Tied to the start time and not to visibility: the sound also plays if the sprite is in its
  // hidden blink phase or has no texture.
  if (sound && !soundPlayed) {
    soundPlayed = true;
    sound->Play();
  }
  if (blinkPeriod) {
    const uint32_t phase = clock % blinkPeriod;
    // The second form handles a visible phase that wraps. With on 800, off 300 and period 1000,
    // phases 900 and 100 show and phase 500 hides.
    const bool on = blinkOff >= blinkOn ? (phase >= blinkOn && phase < blinkOff) : (phase >= blinkOn || phase < blinkOff);
    flags = on ? uint16_t(flags & ~SPRITE_HIDDEN) : uint16_t(flags | SPRITE_HIDDEN);
  }
  return texture && !(flags & SPRITE_HIDDEN);
}

void CInterfaceSprite::Draw(uint32_t clock) {
  if (!IsShownAt(clock)) return;
  sprite_cpp::g_sink(InterfaceQuad{texture, float(rect.left), float(rect.top), float(rect.right), float(rect.bottom),
                                   uLeft, uRight, vTop, vBottom, colour, flags});
}

int32_t CInterfaceSprite::DrawInView(uint32_t clock, int32_t scrollOffset) {
  if (clock < startTime) return 0;
  // IsShownAt runs first, so the sound and the blink state advance even when the band is clipped
  // away. The result is still 1, since the start time has passed.
  if (!IsShownAt(clock) || bandBottom <= bandTop) return 1;
  sprite_cpp::g_sink(InterfaceQuad{texture, float(rect.left), float(bandTop + scrollOffset), float(rect.right),
                                   float(bandBottom + scrollOffset), uLeft, uRight, vTop + topTrim,
                                   vBottom - bottomTrim, colour, flags});
  return 1;
}

// Also resets the bottom edge and its trim, so it has to run before ClipBottom. The band stays in
// unscrolled coordinates: rectangle 100..120, offset -110 and view top 0 give bandTop 110, and
// half the v span is trimmed.
bool CInterfaceSprite::ClipTop(int32_t viewTop, int32_t offset) {
  const int32_t h = rect.bottom - rect.top;
  bandTop = rect.top + offset < viewTop ? viewTop - offset : rect.top;
  topTrim = 0;
  if (h > 0) {
    const float f = float(bandTop - rect.top) / float(h);
    // At f >= 1 the sprite lies wholly above the view; the trim stays 0 and the empty band keeps
    // it from being drawn.
    if (f > 0 && f < 1) topTrim = f * (vBottom - vTop);
  }
  bandBottom = rect.bottom;
  bottomTrim = 0;
  return bandBottom > bandTop;
}

// Keeps the band top left by ClipTop. Rectangle 100..120, offset 0 and view bottom 115 give
// bandBottom 115 and a trim of a quarter of the v span.
bool CInterfaceSprite::ClipBottom(int32_t viewBottom, int32_t offset) {
  const int32_t h = rect.bottom - rect.top;
  bandBottom = rect.bottom + offset > viewBottom ? viewBottom - offset : rect.bottom;
  bottomTrim = 0;
  if (h > 0) {
    const float f = float(rect.bottom - bandBottom) / float(h);
    if (f > 0 && f < 1) bottomTrim = f * (vBottom - vTop);
  }
  return bandBottom > bandTop;
}

void SpriteTexCoords(const D3DTexture* texture, const RECT& s, int32_t dw, int32_t dh, float coords[4],
                     int32_t* wrap) {
  if (wrap) *wrap = 0;
  // Avoids dividing by a zero size; the coordinates become 0 and wrap is already cleared.
  if (!texture || texture->width <= 0 || texture->height <= 0) {
    coords[0] = coords[1] = coords[2] = coords[3] = 0;
    return;
  }
  const float w = float(texture->width), h = float(texture->height);
  // Integer division makes this a whole-texel correction that is often 0: 8 texels drawn 15 wide
  // give 7 / 14 = 0, 1 drawn 10 wide gives 9 / 9 = 1, and 19 drawn 10 wide give -9 / 9 = -1. Sizes
  // below 2 would divide by zero or less.
  const int32_t kx = dw >= 2 ? (s.left + dw - s.right) / (dw - 1) : 0;
  const int32_t ky = dh >= 2 ? (s.top + dh - s.bottom) / (dh - 1) : 0;
  coords[0] = float(s.left) / w;
  coords[1] = float(s.top) / h;
  coords[2] = float(s.right + kx) / w;
  coords[3] = float(s.bottom + ky) / h;
  // Tests the source rectangle without kx and ky, so the correction alone does not turn wrapping
  // on.
  if (wrap) *wrap = s.left < 0 || s.top < 0 || s.right > texture->width || s.bottom > texture->height;
}
