// Animated buttons: a push button whose face shows a small 3D scene of icon
// items through the game view's model preview. Still faces are rendered once
// into a 64 x 64 texture kept in a cache shared by every animated button.
// Animating and live buttons draw their scene every frame: straight into the
// face's rectangle when it is larger than 64 x 64 or shows an effect, else
// into the button's own texture when the scene changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/icon_item.h"

// What the preview is given to draw.
struct AnimButtonScene {
  const CIconItem* items = nullptr;
  int32_t itemCount = 0;
  float x = 0, y = 0, z = 0;
  float turnRates[3] = {0, 0, 0};
  float cameraDistance = 1.0f;
  float cameraYaw = 0, cameraPitch = 0;
  int32_t animation = 0;
  uint32_t lighting[7] = {0, 0, 0, 0, 0, 0, 0};
};

// State bits of animated buttons.
enum : uint32_t {
  ANIM_ANIMATE = 0x100000,
  ANIM_LIVE = 0x200000,
};

// The face cache. A face is keyed by its items' names (any case), placement,
// frame and direction, the lighting, position, camera and animation. The
// cache and every button showing a face each hold a reference to its
// texture; when a new face would make the cache hold the limit or more, up
// to (count - limit + 8) faces no button holds are released, oldest use
// first. Switch and limit are the console items "ui_anim_cache" and
// "ui_anim_cache_limit".
extern int32_t g_AnimButtonCacheOn;
extern int32_t g_AnimButtonCacheLimit;
int32_t GetAnimButtonCacheCount();
// Empties the cache (device loss, scheme unload).
void ClearAnimButtonCache();

// How faces are made: tests count textures without a device. Null entries
// use the device (64 x 64 A8R8G8B8 render targets) and its reference counts.
struct AnimButtonTextureHooks {
  D3DTexture* (*create)();
  void (*addRef)(D3DTexture* texture);
  void (*release)(D3DTexture* texture);
  int32_t (*references)(D3DTexture* texture);
};
void SetAnimButtonTextureHooks(const AnimButtonTextureHooks& hooks);
const AnimButtonTextureHooks& GetAnimButtonTextureHooks();

class CAnimButtonControl : public CButtonControl {
 public:
  ~CAnimButtonControl() override;
  void Draw() override;
  void PrepareDraw() override;
  void OnDeviceReset(int32_t restored) override;
  int32_t HasCameraView() override { return 1; }
  // The camera panel's seven values: x, y, z, turn rate 1, camera distance,
  // yaw and pitch; setting them draws the face again.
  void GetCameraView(float values[7]) override;
  void SetCameraView(const float values[7]) override;

  // Refuses group boxes and, without BS_PUSHLIKE, check boxes and radio
  // buttons; WS_TABSTOP makes it live, a style without BS_NOTIFY animated.
  int32_t CreateAnim(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                     const CFrameStyle* frameStyle);
  // turnRate in tenths of a half turn. The button owns the visuals of its
  // items: those it drops (here, in ClearFrames, at destruction) are
  // destroyed unless the new items share them.
  void SetFrames(const std::vector<CIconItem>& items, int32_t animation, int32_t x, int32_t y, int32_t z,
                 float turnRate, float cameraDistance, int32_t cameraYaw, int32_t cameraPitch);
  void ClearFrames();
  void SetPicture(D3DTexture* picture, const RECT& source);
  void SetTurnRate(float rate);
  void SetItemFrame(int32_t index, int32_t frame);

  D3DTexture* GetFaceTexture() const { return m_texture; }
  int32_t FaceFromCache() const { return m_fromCache; }
  int32_t GetLastRenderedState() const { return m_lastRendered; }
  const std::vector<CIconItem>& GetItems() const { return m_items; }
  float GetTurnRate() const { return m_turnRates[0]; }

 private:
  // The scene, its cached face or the picture over the client rectangle.
  void DrawFace();
  // A live face is drawn into the button's own face when its scene changed,
  // else the face drawn last is shown again; false when nothing was drawn.
  bool DrawLiveFace(const AnimButtonScene& scene, const RECT& client);
  AnimButtonScene Scene(uint32_t timeMs);
  void DropFace();
  void DropItems(const std::vector<CIconItem>* keep);

  std::vector<CIconItem> m_items;
  float m_x = 0, m_y = 0, m_z = 0;
  float m_turnRates[3] = {0, 0, 0};
  float m_cameraDistance = 1.0f;
  float m_cameraYaw = 0, m_cameraPitch = 0;
  int32_t m_animation = 0;
  D3DTexture* m_texture = nullptr;
  int32_t m_fromCache = 0;
  int32_t m_lastRendered = -1;
  // The scene the live face shows (names, then values); empty while none.
  std::string m_liveNames;
  std::vector<int64_t> m_liveValues;
  D3DTexture* m_picture = nullptr;
  RECT m_pictureSource{0, 0, 0, 0};
};
