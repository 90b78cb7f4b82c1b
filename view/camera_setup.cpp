// The two game cameras (main and picture-in-picture), the current camera,
// aspect ratios and the reset when the active world changes.
#include "engine/3dCore/Level/level_manager.h"
#include "engine/Misc/registry.h"
#include "game/world/world_services.h"
#include "view/camera.h"
#include "view/status_markers.h"
#include "view/minimap_image.h"
#include "view/camera_track_content.h"

namespace camera_setup_cpp {

// main and pip own their cameras; current is a second pointer to one of them, or null before
// creation and after destruction.
struct Cameras {
  CGameCamera* main = nullptr;
  CGameCamera* pip = nullptr;
  CGameCamera* current = nullptr;
};
Cameras& Cams() {
  static Cameras c;
  return c;
}

CGameCamera* NewCamera(float aspect) {
  auto* c = new CGameCamera();
  // The far plane is read from its variable at creation; 27.5 is the field of view that tracks
  // later offset and reset to.
  c->Setup(Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), Vec4(0, 0, 1, 0), aspect, 27.5f, 1.0f, g_CameraFarPlane, 0);
  return c;
}

void SetAspect(CGameCamera* c, float aspect) {
  c_VECTOR4 position = c->BasePosition(), direction, up;
  c->GetDirection(direction);
  c->GetUp(up);
  // Only the aspect changes; everything else is read back first because Setup takes the full set.
  c->Setup(position, direction, up, aspect, c->GetFieldOfView(), c->GetNearPlane(), c->GetFarPlane(), c->GetPostEffect());
}

}  // namespace camera_setup_cpp

using namespace camera_setup_cpp;

CGameCamera* GetCurrentCamera() { return Cams().current; }
CGameCamera* GetMainCamera() { return Cams().main; }
CGameCamera* GetPIPCamera() { return Cams().pip; }

float CameraAspect(int32_t width, int32_t height, const char* keyX, const char* keyY) {
  CRegistryKeyPair key("Graphics");
  const uint32_t x = key.ReadDword(keyX, 0), y = key.ReadDword(keyY, 0);
  // The registry pair wins only if both numbers are above 0 as signed values: 16 and 9 give 1.78.
  // Otherwise the window's ratio is used, and 4:3 when its height is not positive.
  if (int32_t(x) > 0 && int32_t(y) > 0) return float(x) / float(y);
  return height > 0 ? float(width) / float(height) : 4.0f / 3.0f;
}

void CreateGameCamera(int32_t width, int32_t height, int32_t aspectOnly) {
  const float aspect = CameraAspect(width, height, "ForceCameraAspectX", "ForceCameraAspectY");
  Cameras& s = Cams();
  // With no main camera yet, an aspect-only request falls through and creates one. The full path
  // also destroys the pip camera and does not make a new one.
  if (aspectOnly && s.main) {
    SetAspect(s.main, aspect);
    return;
  }
  if (s.main || s.pip) DestroyGameCameras(0);
  s.main = NewCamera(aspect);
  s.current = s.main;
}

void CreatePIPCamera(int32_t width, int32_t height) {
  const float aspect = CameraAspect(width, height, "ForcePIPCameraAspectX", "ForcePIPCameraAspectY");
  Cameras& s = Cams();
  if (!s.pip)
    s.pip = NewCamera(aspect);
  else
    SetAspect(s.pip, aspect);
}

void ShowPIPCameraIn(int32_t width, int32_t height) {
  Cameras& s = Cams();
  const bool fresh = !s.pip;
  CreatePIPCamera(width, height);
  if (!fresh || !s.pip || !s.main) return;
  // A new second camera starts on the main camera's view.
  CGameCamera* m = s.main;
  CGameCamera* previous = s.current;
  // CameraSetView is given no camera, so the new one is made current for the call and the previous
  // choice is put back.
  s.current = s.pip;
  CameraSetView(m->m_fX, m->m_fY, m->m_fZoom, m->m_fDirection, m->m_fViewAngle, 1, 1);
  s.current = previous;
}

void DestroyGameCameras(int32_t overlaysOnly) {
  Cameras& s = Cams();
  for (CGameCamera* c : {s.main, s.pip}) {
    if (!c) continue;
    // The overlay setters act on the current camera, so each camera takes that place in turn to
    // have its textures freed.
    s.current = c;
    SetCameraOverlay1("", 1);
    SetCameraOverlay2("", 1);
  }
  s.current = s.main;
  if (overlaysOnly) return;
  CameraTrackContentStop();
  for (CGameCamera** c : {&s.main, &s.pip}) {
    delete *c;
    *c = nullptr;
  }
  // Cleared with the cameras, so GetCurrentCamera returns null and its callers leave early instead
  // of using a deleted object.
  s.current = nullptr;
}

void ResetGameCameras() {
  g_CameraLimitsOn = 1;
  Cameras& s = Cams();
  for (CGameCamera* c : {s.main, s.pip}) {
    if (!c) continue;
    c->m_bMoving = 0;
    c->m_bFreeFly = 0;
    c->m_bAttached = 0;
    // Unlock and track end act on the current camera, whichever is reset.
    if (c->m_bLocked) {
      c->m_bLocked = 0;
      CameraLock(0, nullptr);
    }
    // For the current camera this has to follow the unlock, because TrackEnd returns early while
    // locked and would leave the track's effects and view in place.
    if (c->m_mainTrack.active) CameraTrackStop();
    c->m_fadeOut.running = c->m_fadeIn.running = 0;
    c->m_mainTrack.keys.clear(), c->m_effectTrack.keys.clear();
    c->m_mainTrack.output = CCameraKey{}, c->m_effectTrack.output = CCameraKey{};
    c->m_effectTrack.active = 0;
  }
  if (s.current) s.current->m_fadeAmount = 0;
}

// With setInLevel 0 the view functions switch to this camera while the level keeps the one it has.
void SelectMainCamera(int32_t setInLevel) {
  Cameras& s = Cams();
  if (!s.main) return;
  s.current = s.main;
  if (setInLevel) LevelSetCamera(s.main);
}

void SelectPIPCamera(int32_t setInLevel) {
  Cameras& s = Cams();
  if (!s.pip) return;
  s.current = s.pip;
  if (setInLevel) LevelSetCamera(s.pip);
}

void SetLevelCamera() {
  if (CGameCamera* c = GetCurrentCamera()) LevelSetCamera(c);
}

namespace camera_setup_cpp {

CameraInterfaceHooks g_interfaceHooks;

// What the world asks of the camera: tracks and fades; input and the
// interface go to the interface's hooks, the rest stays silent here.
class CameraWorldService final : public ICameraService {
 public:
  bool IsTrackPlaying(int32_t* ticksLeft) override {
    // Asks the main camera, even while the picture-in-picture camera is current.
    CGameCamera* c = GetMainCamera();
    const bool playing = c && c->m_mainTrack.active;
    if (ticksLeft) *ticksLeft = playing ? c->m_mainTrack.remaining : 0;
    return playing;
  }
  void PlayTrack(const char* name) override { CameraTrackPlay(name); }
  void StopTrack() override { CameraTrackStop(); }
  void FadeIn(int32_t ticks, int32_t r, int32_t g, int32_t b) override { CameraFadeIn(ticks, r, g, b); }
  void FadeOut(int32_t ticks, int32_t r, int32_t g, int32_t b) override { CameraFadeOut(ticks, r, g, b); }
  void EnableInput(int32_t on) override {
    // A hook that was not set is skipped, so the request is dropped without effect.
    if (g_interfaceHooks.enableInput) g_interfaceHooks.enableInput(on);
  }
  void ShowInterface(int32_t on, int32_t all) override {
    if (g_interfaceHooks.showInterface) g_interfaceHooks.showInterface(on, all);
  }
  // The leading :: picks the global function; without it the method would call itself.
  void SetDrawObjectMarkers(int32_t on) override { ::SetDrawObjectMarkers(on); }
  void ClearMessageLines() override {}
  void ResetScriptSounds() override {}
  int32_t InvalidateMinimap(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    return GetMinimapImage().InvalidateRect(left, top, right, bottom, true, true, true);
  }
};

}  // namespace camera_setup_cpp

void SetCameraInterfaceHooks(const CameraInterfaceHooks& hooks) { camera_setup_cpp::g_interfaceHooks = hooks; }
const CameraInterfaceHooks& GetCameraInterfaceHooks() { return camera_setup_cpp::g_interfaceHooks; }

ICameraService* GetCameraWorldService() {
  // One static object serves all callers, so they must not delete it.
  static camera_setup_cpp::CameraWorldService service;
  return &service;
}
