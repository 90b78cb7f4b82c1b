// The textured screen quad everything in the interface is drawn with, the
// texture-coordinate rule for cut-outs, and the quad sink the sprites go to
// (the device by default; tests record).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/win_types.h"

class D3DTexture;

enum : uint16_t {
  SPRITE_LINEAR = 0x8000,
  SPRITE_HIDDEN = 0x4000,
  SPRITE_BLEND = 0x2000,
  SPRITE_WRAP = 0x1000,
};

// A sound sample held for the glyphs a text reveal shows (the sample is the
// sound engine's; the program's services load and release it).
class CRevealSound {
 public:
  // Null when the name does not load.
  static std::shared_ptr<CRevealSound> Load(const char* name);
  ~CRevealSound();
  CRevealSound(const CRevealSound&) = delete;
  CRevealSound& operator=(const CRevealSound&) = delete;
  void Play() const;

 private:
  explicit CRevealSound(void* sample) : m_sample(sample) {}
  void* m_sample;
};

struct CInterfaceSprite {
  D3DTexture* texture = nullptr;  // not owned; none: never drawn
  RECT rect{0, 0, 0, 0};
  float uLeft = 0, uRight = 0, vTop = 0, vBottom = 0;
  float topTrim = 0, bottomTrim = 0;
  uint32_t colour = 0;
  uint16_t flags = 0;
  uint16_t blinkPeriod = 0, blinkOn = 0, blinkOff = 0;
  uint32_t startTime = 0;
  int32_t bandTop = 0, bandBottom = 0;
  // The reveal sound, played once when the sprite is first shown.
  std::shared_ptr<CRevealSound> sound;
  bool soundPlayed = false;

  CInterfaceSprite() = default;
  explicit CInterfaceSprite(const RECT& r) : rect(r), bandTop(r.top), bandBottom(r.bottom) {}
  // A copy as a new layer takes it: start time and trims cleared, band = rectangle.
  static CInterfaceSprite CopyOf(const CInterfaceSprite& s, const uint32_t* colour);

  // blinkHalf P: period 2P, visible from `blinkOn` for `blinkDuration` (P when 0).
  void SetTexture(D3DTexture* tex, const float coords[4], uint32_t colour, int32_t blinkHalf, int32_t linear,
                  int32_t blend, int32_t wrap, int32_t blinkOnPhase, int32_t blinkDuration, uint32_t start);
  void MoveBy(int32_t dx, int32_t dy);
  void AttachSound(std::shared_ptr<CRevealSound> sample) {
    sound = std::move(sample);
    soundPlayed = false;
  }
  // Updates the hidden flag for the clock; true when the sprite shows now.
  bool IsShownAt(uint32_t clock);
  void Draw(uint32_t clock);
  // 0 while the sprite waits for its start time.
  int32_t DrawInView(uint32_t clock, int32_t scrollOffset);
  bool ClipTop(int32_t viewTop, int32_t offset);
  bool ClipBottom(int32_t viewBottom, int32_t offset);
};

// Texture coordinates {left u, top v, right u, bottom v} of a source
// rectangle drawn at dw x dh; *wrap is 1 when the source leaves the texture.
void SpriteTexCoords(const D3DTexture* texture, const RECT& source, int32_t dw, int32_t dh, float coords[4],
                     int32_t* wrap);

// One quad as it reaches the device.
struct InterfaceQuad {
  D3DTexture* texture;
  float left, top, right, bottom;
  float uLeft, uRight, vTop, vBottom;
  uint32_t colour;
  uint16_t flags;
};
typedef void (*InterfaceQuadSink)(const InterfaceQuad& quad);
// Null restores the device drawing.
void SetInterfaceQuadSink(InterfaceQuadSink sink);
// While one lives, the device draws consecutive quads of one texture,
// colour and set of states in one draw, when the run's quads change those
// or the last run ends. Open one only around drawing that sends nothing but
// quads to the device: a quad still waiting must not be drawn after what
// follows it, nor after its texture changed.
class CInterfaceQuadRun {
 public:
  CInterfaceQuadRun();
  ~CInterfaceQuadRun();
  CInterfaceQuadRun(const CInterfaceQuadRun&) = delete;
  CInterfaceQuadRun& operator=(const CInterfaceQuadRun&) = delete;
};
// Pixel-centre offset added to quad rectangles on the device (-0.5).
constexpr float kInterfacePixelOffset = -0.5f;
