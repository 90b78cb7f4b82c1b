// The camera's console items and free flight.
#include <cmath>
#include <cstdio>

#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/console.h"
#include "view/camera.h"
#include "view/camera_track_content.h"

namespace camera_console_cpp {

constexpr float kPi = 3.1415927f;

int32_t g_registered = 0;

// Values of 256 or more are given in 1/256 cell.
float Cells(float v) { return v >= 256.0f ? v * (1.0f / 256.0f) : v; }

// Takes one integer: above 0 turns free flight on, while 0 and negative numbers turn it off.
// Without a camera or a readable number it returns 0 and changes nothing; otherwise 1, even if the
// mode was already set.
int32_t FreeFly(const char* text) {
  int on = 0;
  if (!GetCurrentCamera() || !text || std::sscanf(text, "%d", &on) != 1) return 0;
  SetFreeFlyMode(on > 0 ? 1 : 0);
  return 1;
}

// The angles are the two fields that Place writes, in radians. The output cannot be pasted into
// cam_place as it stands, because Place's format expects blanks and stops at a comma.
int32_t Where() {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return 0;
  c_VECTOR4 p;
  c->GetPosition(p);
  g_Console.Printf("Position : %.2f, %.2f, %.2f", p.x, p.y, p.z);
  g_Console.Printf("Direction : %.2f, %.2f", c->m_fDirection, c->m_fViewAngle);
  return 1;
}

// All five blank-separated numbers must parse before anything is written, so bad text leaves the
// camera where it was. Unlike the two view commands, the values go in unscaled, with both angles
// in radians.
int32_t Place(const char* text) {
  CGameCamera* c = GetCurrentCamera();
  float x, y, z, d, a;
  if (!c || !text || std::sscanf(text, "%f %f %f %f %f", &x, &y, &z, &d, &a) != 5) return 0;
  c->m_fDirection = d, c->m_fViewAngle = a;
  c->SetPosition(Vec4(x, y, z, 1));
  c->SetUseTarget(0);
  // The view angle is measured from straight down: a = 0 gives (0, 0, -1), and a = pi/2 with d = 0
  // gives (0, 1, 0), a level look along +Y.
  c->SetDirection(Vec4(std::sin(a) * std::sin(d), std::sin(a) * std::cos(d), -std::cos(a), 0));
  return 1;
}

int32_t PlayTrack(const char* text) { return text && CameraTrackPlay(text) != 0 ? 1 : 0; }

void PostEffect(int32_t mode) {
  if (mode < 0 || mode > 8) return;
  if (CGameCamera* c = GetCurrentCamera()) c->SetPostEffectOverride(mode);
}

}  // namespace camera_console_cpp

using namespace camera_console_cpp;

int32_t CameraConsoleSetView(const char* text) {
  float x, y, zoom;
  int d, a;
  if (!text || std::sscanf(text, "%f,%f,%f,%d,%d", &x, &y, &zoom, &d, &a) != 5) return 0;
  // Angles come in 1/256 turn, so 64 becomes pi/2. Through Cells an x of 512 means cell 2, while
  // 100 stays 100.
  CameraSetView(Cells(x), Cells(y), Cells(zoom), float(d) * 2 * kPi / 256, float(a) * 2 * kPi / 256, 1, 0);
  return 1;
}

int32_t CameraConsoleMoveTo(const char* text) {
  float x, y, zoom;
  int d, a, ticks, positive;
  if (!text || std::sscanf(text, "%f,%f,%f,%d,%d,%d,%d", &x, &y, &zoom, &d, &a, &ticks, &positive) != 7) return 0;
  // pi / 128 is the same 1/256-turn scale as in CameraConsoleSetView. A negative number stays
  // negative through the scaling, and CameraInterpolateTo takes that as keeping the current value.
  CameraInterpolateTo(ticks, Cells(x), Cells(y), Cells(zoom), float(d) * kPi / 128, float(a) * kPi / 128, positive);
  return 1;
}

void SetFreeFlyMode(int32_t on) {
  CGameCamera* c = GetCurrentCamera();
  // Both sides are reduced to on or off first, so asking for the state already held does nothing
  // and leaves the up vector alone.
  if (!c || (c->m_bFreeFly != 0) == (on != 0)) return;
  c->m_bFreeFly = on ? 1 : 0;
  if (on)
    c->ApplyEngineRotation();  // flies by its own direction from here
  else
    c->SetUp(0, 0, 1, 0);
}

void RegisterCameraConsoleItems() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a pass in which a name was refused is not tried again.
  done = true;
  // The group stops at the first name the console refuses.
  auto reg = [](CConsoleItemDesc d) { return d.Register(); };
  g_registered =
      reg(CConsoleItemDesc().BuildCmdIntString("cam_setview", CameraConsoleSetView)) &&
      reg(CConsoleItemDesc().BuildCmdIntString("cam_moveto", CameraConsoleMoveTo)) &&
      reg(CConsoleItemDesc().BuildVarInt("cam_mapmargin", &g_CameraMapMargin)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_viewanglemax", &g_CameraSettings.ViewAngleMax)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_viewanglemin", &g_CameraSettings.ViewAngleMin)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_zoommax", &g_CameraSettings.ZoomMax)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_zoommin", &g_CameraSettings.ZoomMin)) &&
      reg(CConsoleItemDesc().BuildVarInt("cam_limits", &g_CameraLimitsOn)) &&
      reg(CConsoleItemDesc().BuildCmdIntString("cam_freefly", FreeFly)) &&
      reg(CConsoleItemDesc().BuildCmdIntVoid("cam_where", Where)) &&
      reg(CConsoleItemDesc().BuildCmdIntString("cam_place", Place)) &&
      reg(CConsoleItemDesc().BuildCmdIntString("cam_track", PlayTrack)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_eardistance", &g_CameraEarDistance).SetRange(-100.0f, 100.0f)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_volumedistance", &g_CameraVolumeDistance).SetRange(0.0f, 100.0f)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_pass2side", &g_SecondPassSide)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_pass2forward", &g_SecondPassForward)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_pass2yaw", &g_SecondPassYaw)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_pass2angle", &g_SecondPassViewAngle)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_shakefactor", &g_CameraShakeFactor)) &&
      reg(CConsoleItemDesc().BuildVarInt("cam_shakereseeds", &g_CameraShakeReseeds)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_farplane", &g_CameraFarPlane)) &&
      reg(CConsoleItemDesc().BuildVarInt("cam_waterwaves", &g_WaterWavesEnabled)) &&
      reg(CConsoleItemDesc().BuildVarFloat("cam_shadowdistance", &g_RendererSettings.shadowDistance)) &&
      reg(CConsoleItemDesc().BuildCmdVoidInt("cam_posteffect", PostEffect));
  // Kept out of the && chain: these three are offered even if an earlier name was refused, and
  // g_registered does not reflect them.
  CConsoleItemDesc().BuildVarInt("cam_trackkeeptextures", &g_CameraTrackKeepTextures).Register();
  CConsoleItemDesc().BuildVarInt("cam_trackstreamsounds", &g_CameraTrackStreamSounds).Register();
  CConsoleItemDesc().BuildVarInt("cam_trackforcemusic", &g_CameraTrackForceMusic).Register();
}
