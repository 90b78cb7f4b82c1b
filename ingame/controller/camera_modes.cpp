// The first-person and follow camera modes and the camera's control by mouse
// and keyboard, once per game tick.
#include "ingame/controller/camera_modes.h"

#include <algorithm>
#include <cmath>

#include "engine/Misc/console.h"
#include "game/control/interface_commands.h"
#include "game/soldiers/laser_unit.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/saves/replay.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/pip_window.h"
#include "platform/input/dik.h"
#include "platform/system/time_source.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/day_time.h"
#include "view/game_view.h"
#include "view/model_data.h"

namespace camera_modes_cpp {

constexpr float kPi = 3.14159265358979f;
// A full turn is 256 steps, so a heading of 64 gives pi / 2. Headings, look limits and steering
// directions here all count in these steps, while the look itself is kept in radians.
constexpr float kStep = kPi / 128.0f;  // one direction step

// First-person look limits in direction steps, sensitivities, time-scaled look.
int32_t g_yawLimit = 128, g_pitchMin = -16, g_pitchMax = 32, g_absPitchMin = -48, g_absPitchMax = 48;
// Index 0 scales yaw and index 1 pitch. With a time factor and mouse scroll of 1, 10 pixels of
// movement turn the look by 10 * 0.0005 / 0.125 = 0.04 rad.
float g_lookSensitivity[4] = {0.0005f, 0.0005f, 0.0005f, 0.0005f};
int32_t g_timedLook = 1;

// Camera control speeds.
float g_mouseRotate = 0.033f, g_mouseAngle = 0.033f, g_mouseZoom = 0.033f, g_edgeScroll = 1.6f;
float g_keyRotate = 1.0f, g_keyAngle = 1.0f, g_keyZoom = 1.0f, g_keyScroll = 1.0f, g_middleScroll = 2.0f;
float g_wheelZoom = 0.03f;
// Scroll speed is multiplied by the main camera's zoom over this value, so zoom 20 scrolls at half
// speed. Zero or less turns the scaling off.
float g_scrollDistanceReference = 40.0f;
constexpr int32_t kRotationSign = 1, kAngleSign = 1, kZoomSign = 1;

// Look and steering state of the first-person mode, with yaw and pitch in radians. `recentre`
// makes the next look update discard the pointer's offset, and `moving` remembers that a move
// order went out, so that letting go of the keys sends one stop. A `lastSteerTick` of -1 means no
// tick has been steered yet.
struct FirstPerson {
  float yaw = 0, pitch = 0;
  uint32_t lastUpdateMs = 0;
  int32_t recentre = 0, moving = 0, lastSteerTick = -1;
} g_fp;

// `rotate` and `middle` are set only once a held button has really dragged. `pointerMoved` keeps
// edge scrolling off until the pointer has changed position once, and `lastX` of -1 means no
// position has been seen yet.
struct Drags {
  int32_t rotate = 0;
  int32_t pressX = 0, pressY = 0, rightWasDown = 0;
  int32_t middle = 0, anchorX = 0, anchorY = 0, middlePressX = 0, middlePressY = 0, middleWasDown = 0;
  int32_t pointerMoved = 0, lastX = -1, lastY = -1;
} g_drag;

CameraControlOptions DefaultOptions() { return CameraControlOptions{}; }
CameraControlOptions (*g_options)() = DefaultOptions;
// Passes the current wheel value back in, because the input layer sets pointer and wheel together.
void InputLayerMover(int32_t x, int32_t y) { SetMousePosition(x, y, GetWheelValue()); }
void (*g_mover)(int32_t x, int32_t y) = InputLayerMover;

// Gives null both for a null object and for one that is not a unit, so callers can test the result
// alone. The class check is what makes the static cast valid.
CUnit* AsUnit(CStoreable* o) {
  return o && IsClassOf(o->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(o) : nullptr;
}
// This test and the two below read the flags directly, so the object must not be null.
bool OnMap(const CStoreable* o) { return (o->m_nFlags & OBJ_ON_GRID) != 0; }
bool Alive(const CStoreable* o) { return (o->m_nFlags & OBJ_LIVE) != 0; }
bool Selected(const CStoreable* o) { return (o->m_nFlags & OBJ_SELECTED) != 0; }

CUnit* SingleSelectedUnit() {
  const std::vector<CRefObject*>& s = GameControl::State().Selection;
  if (s.size() != 1) return nullptr;
  return AsUnit(dynamic_cast<CStoreable*>(s[0]));
}

// Drops the caller's reference after issuing, so a freshly made order can be passed in directly
// and must not be used afterwards.
void IssueToSelection(CCommand* order) {
  GameControl::IssueCommand(order, nullptr, nullptr, 0);
  order->Release();
}

// Order 150: the unit is (1) or is no longer (0) steered directly.
void OrderDirectControl(CStoreable* unit, int32_t on) {
  CCommand* order = new CCommand(eCommandPlayerUnitFlag);
  order->SetTarget(unit);
  order->m_nParam = on;
  IssueToSelection(order);
}

void CentreOfInterface(int32_t* x, int32_t* y) {
  *x = GetInterfaceWidth() / 2;
  *y = GetInterfaceHeight() / 2;
}

// While some element holds the input capture, the mouse look pauses and the steering keys count as
// released.
bool CaptureWindowOpen() { return GetInputCapture(nullptr) != nullptr; }

// A player's camera choice during replay playback ends the replay camera's
// following of the recording.
void StopReplayCameraFollow(int32_t fromUser) {
  // Camera changes that do not come from the user leave the recording's camera in charge.
  if (!fromUser || !CGame::m_bReplayPlaying || !CGameReplay::IsReplayCameraFollow()) return;
  CGameReplay::SetReplayCameraFollow(0);
  ApplyInterfaceVisibility();
}

// The eye point in engine units: a "CAMERA" mount point of the model, else
// the model's height above the unit.
void EyePoint(CStoreable* unit, float* x, float* y, float* z) {
  // 256 position units make 24 engine units: an x of 2560 becomes 240. Height is counted from
  // 4096, so a z of 4096 becomes 0.
  int32_t mx = unit->m_Pos.x, my = unit->m_Pos.y, mz = unit->m_Pos.z;
  // Looked up once, on the first call, and reused for all models.
  static const int32_t kCamera = FindMountPoint("CAMERA");
  const CModelData* data = unit->m_Visual.pModel ? ModelDataOfDesc(unit->m_Visual.pModel) : nullptr;
  CMountPointOffset offset;
  if (data && data->mountPoints.GetRotatedOffset(kCamera, unit->m_Dir.heading, &offset)) {
    mx += offset.x, my += offset.y, mz += offset.z;
  } else {
    mz += unit->ModelHeight();
  }
  *x = float(mx) * 0.09375f;
  *y = float(my) * 0.09375f;
  *z = float(mz - 4096) * 0.09375f;
}

// A laser unit on its run looks down at what it sweeps: direction byte 203
// (4.9823694 rad) as the fixed pitch, without roll.
constexpr float kLaserRunPitch = 4.9823694f;

// Takes the angles from the object's own direction, not from the mouse look. Pitch and roll are
// bytes read as signed: 240 means -16 steps, about -0.39 rad.
void OwnEyeAngles(CStoreable* object, float* yaw, float* pitch, float* roll) {
  *yaw = float(object->m_Dir.heading) * kStep;
  auto* laser = dynamic_cast<CLaserUnit*>(object);
  if (laser && laser->IsAttacking()) {
    *pitch = kLaserRunPitch;
    *roll = 0;
    // Returning here keeps the fixed pitch and zero roll from being overwritten by the direction
    // bytes below. The yaw still follows the heading.
    return;
  }
  *pitch = float(int8_t(object->m_Dir.pitch)) * kStep;
  *roll = float(int8_t(object->m_Dir.roll)) * kStep;
}

// Reads how far the pointer has strayed from the centre of the interface and then puts it back, so
// each call sees just the movement since the previous one. `factor` scales that movement by
// elapsed time.
void UpdateLook(float factor) {
  if (CaptureWindowOpen()) {
    // The pointer moves freely while captured, so its offset must not turn the view once the
    // capture ends.
    g_fp.recentre = 1;
    return;
  }
  int32_t cx, cy;
  CentreOfInterface(&cx, &cy);
  if (g_fp.recentre) {
    g_mover(cx, cy);
    // This pass only centres the pointer. Looking starts with the next call, whose offset is real
    // movement.
    g_fp.recentre = 0;
    return;
  }
  const ControllerMouseState m = GetControllerMouse();
  // Screen y grows downwards, so the vertical difference is reversed: moving the mouse up raises
  // the pitch.
  const int32_t dx = m.x - cx, dy = cy - m.y;
  if (dx != 0 || dy != 0) g_mover(cx, cy);
  const float scroll = g_options().mouseScroll;
  // The input layer's pointer is unscaled: the sensitivities over 0.125.
  float yaw = g_fp.yaw + factor * float(dx) * scroll * g_lookSensitivity[0] / 0.125f;
  float pitch = g_fp.pitch + factor * float(dy) * scroll * g_lookSensitivity[1] / 0.125f;
  SetFirstPersonLook(yaw, pitch);
}

}  // namespace camera_modes_cpp

using namespace camera_modes_cpp;

// --- first person ------------------------------------------------------------

int32_t CanTakeDirectControl(CStoreable* unit) {
  // Any unit but a plane, a laser unit or a bomb unit can be steered. Null and non-units give 0
  // here, before the class is read.
  if (!AsUnit(unit)) return 0;
  const uint32_t c = unit->GetClassID();
  return IsClassOf(c, CLASS_PLANE) || IsClassOf(c, CLASS_LASER_UNIT) || IsClassOf(c, CLASS_BOMB_UNIT) ? 0 : 1;
}

int32_t IsFirstPersonCamera() { return GetFirstPersonUnit() ? 1 : 0; }

// Overwrites the angles for planes and laser units only. For other units the caller's values
// stand, so they must be filled in beforehand.
void FirstPersonEyeAngles(CStoreable* unit, float* yaw, float* pitch, float* roll) {
  const uint32_t c = unit->GetClassID();
  if (IsClassOf(c, CLASS_PLANE) || IsClassOf(c, CLASS_LASER_UNIT)) OwnEyeAngles(unit, yaw, pitch, roll);
}
float GetFirstPersonYaw() { return g_fp.yaw; }
float GetFirstPersonPitch() { return g_fp.pitch; }

void SetFirstPersonLook(float yaw, float pitch) {
  // 128 steps are half a turn to either side, so the default leaves yaw unlimited.
  if (g_yawLimit < 128)
    yaw = std::clamp(yaw, -float(g_yawLimit) * kStep, float(g_yawLimit) * kStep);
  // With the defaults this is -16 to 32 steps, about -0.39 to 0.79 rad.
  pitch = std::clamp(pitch, float(g_pitchMin) * kStep, float(g_pitchMax) * kStep);
  // `fmod` keeps the sign of its argument, hence the correction below: -0.5 becomes about 5.78.
  // The stored yaw therefore stays within one positive turn, as the conversion to a heading in
  // `SteerUnit` expects.
  yaw = std::fmod(yaw, 2 * kPi);
  if (yaw < 0) yaw += 2 * kPi;
  pitch = std::clamp(pitch, float(g_absPitchMin) * kStep, float(g_absPitchMax) * kStep);
  g_fp.yaw = yaw;
  g_fp.pitch = pitch;
}

// Turns the look to the unit's heading and levels it, writing the state directly without the look
// limits. Does nothing outside first person.
void LookStraightAhead() {
  if (CStoreable* unit = GetFirstPersonUnit()) {
    g_fp.yaw = float(unit->m_Dir.heading) * kStep;
    g_fp.pitch = 0;
  }
}

// Enters or leaves first person. The last argument is the mode stored with the unit on entry, but
// on leaving it means force. Entry needs exactly one selected unit, and entering the unit already
// in use changes nothing.
void SetFirstPersonCamera(int32_t enter, int32_t fromUser, int32_t controlModeOrForce) {
  if (enter) {
    CUnit* unit = SingleSelectedUnit();
    if (!unit) return;
    StopReplayCameraFollow(fromUser);
    CStoreable* current = GetFirstPersonUnit();
    if (current == unit) return;
    // The previous unit gives up direct control before the new one replaces it, since its pointer
    // is not kept past this step.
    if (current && CanTakeDirectControl(current)) OrderDirectControl(current, 0);
    SetFirstPersonUnit(unit, controlModeOrForce);
    if (CanTakeDirectControl(unit)) OrderDirectControl(unit, 1);
    g_fp.moving = 0;
    g_fp.lastSteerTick = -1;
    // Without a capture the pointer is centred at once. Otherwise it is left alone, and the look
    // update centres it when the capture ends.
    if (CaptureWindowOpen()) {
      g_fp.recentre = 1;
    } else {
      int32_t cx, cy;
      CentreOfInterface(&cx, &cy);
      g_mover(cx, cy);
    }
    // Restarting the clock here keeps the time before entry out of the first time-scaled look.
    g_fp.lastUpdateMs = SysTickCount();
    g_fp.yaw = float(unit->m_Dir.heading) * kStep;
    g_fp.pitch = 0;
    CameraAttachEye(1);
    // The view's noise takes the new place's value at once.
    ResetViewNoiseTime(0);
    // Places the eye now instead of waiting for the next tick. It also leaves the mode again
    // straight away if the unit is not on the map or not alive.
    UpdateFirstPersonCamera();
    ApplyInterfaceVisibility();
    return;
  }
  CStoreable* unit = GetFirstPersonUnit();
  if (!unit) return;
  // A nonzero mode resists an unforced exit as long as the unit is on the map, alive and selected.
  if (GetFirstPersonMode() && !controlModeOrForce && OnMap(unit) && Alive(unit) && Selected(unit)) return;
  const bool onMap = OnMap(unit);
  if (onMap && CanTakeDirectControl(unit)) OrderDirectControl(unit, 0);
  // Clearing the slot may drop the reference that kept the unit alive, and the unit is still
  // needed for centring the camera below.
  unit->AddRef();
  SetFirstPersonUnit(nullptr, 0);
  CameraAttachEye(0);
  ResetViewNoiseTime(0);
  ApplyInterfaceVisibility();
  if (!IsCameraLocked() && onMap && CGame::m_pActiveWorld) GameControl::CenterCameraOnObject(unit);
  unit->Release();
  StopReplayCameraFollow(fromUser);
  g_fp.moving = 0;
  g_fp.recentre = 0;
}

// Passes 0 for `fromUser`, so a replay's camera following is left as it is. Switching off is
// forced and so also ends a mode that resists an ordinary exit.
void SwitchFirstPersonCamera(int32_t on) {
  if (on) {
    CUnit* unit = SingleSelectedUnit();
    if (unit && unit != GetFirstPersonUnit()) SetFirstPersonCamera(1, 0, 0);
  } else {
    SetFirstPersonCamera(0, 0, 1);
  }
}

// Turns the held arrow keys into a heading relative to the view heading `d`, or -1 when none is
// held. Up wins over down and left over right.
int32_t FirstPersonSteerDirection(int32_t d, int32_t up, int32_t down, int32_t left, int32_t right) {
  int32_t wanted;
  if (up)
    wanted = left ? d - 32 : right ? d + 32 : d;
  else if (down)
    wanted = left ? d - 96 : right ? d + 96 : d - 128;
  else if (left)
    wanted = d - 64;
  else if (right)
    wanted = d + 64;
  else
    return -1;
  // The mask wraps the result into 0 to 255: `d` 10 with up and left gives 10 - 32 = -22, which
  // becomes 234.
  return wanted & 255;
}

namespace camera_modes_cpp {
// Sends at most one order per game tick, whatever the number of camera updates. A held key sends a
// move order, the first tick without one sends a single stop, and a unit that then stands still is
// turned towards the view.
void SteerUnit(CUnit* unit) {
  if (g_fp.lastSteerTick == CGame::m_nTick || CGame::IsPaused()) return;
  g_fp.lastSteerTick = CGame::m_nTick;
  // Converts the yaw in radians to a heading: pi / 2 gives 64.
  const int32_t d = int32_t(g_fp.yaw * 256.0f / (2 * kPi)) & 255;
  // A capture reads as no key held, so a unit that was being steered gets its stop order instead
  // of walking on.
  const int32_t wanted = CaptureWindowOpen() ? -1
                                             : FirstPersonSteerDirection(d, IsKeyHeld(DIK_UP), IsKeyHeld(DIK_DOWN),
                                                                         IsKeyHeld(DIK_LEFT), IsKeyHeld(DIK_RIGHT));
  const bool direct = CanTakeDirectControl(unit) != 0;
  if (wanted >= 0) {
    if (direct) {
      CCommand* order = new CCommand(eCommandMoveFPPInDirection);
      order->m_nValues[0] = unit->m_Pos.x;
      order->m_nValues[1] = unit->m_Pos.y;
      order->m_nValues[2] = uint16_t(wanted);
      IssueToSelection(order);
      g_fp.moving = 1;
    }
    return;
  }
  if (g_fp.moving) {
    g_fp.moving = 0;
    if (direct) IssueToSelection(new CCommand(eCommandStopMovingFPP));
    return;
  }
  const bool busy = unit->GetMovement() && unit->GetMovement()->IsMoving();
  // Turning is left out while the unit moves, is held or sits in a transporter, and when it
  // already faces the view, so no order is repeated each tick for nothing.
  if (d != unit->m_Dir.heading && !busy && !unit->GetTransporter() && !unit->IsHeld() && direct) {
    CCommand* order = new CCommand(eCommandTurnFPP);
    order->m_nParam = d;
    IssueToSelection(order);
  }
}
}  // namespace camera_modes_cpp

// Checks that the unit can still carry the camera, then updates the look, places the eye and
// steers, in that order, so the steering uses this update's yaw.
void UpdateFirstPersonCamera() {
  CStoreable* object = GetFirstPersonUnit();
  if (!object) return;
  CUnit* unit = AsUnit(object);
  if (!unit || !OnMap(unit) || !Alive(unit) || !Selected(unit)) {
    // Forced, because the unit no longer meets the conditions of the mode. Counting as a user's
    // choice, it also ends a replay camera's following.
    SetFirstPersonCamera(0, 1, 1);
    return;
  }
  if (!IsCameraAttached()) CameraAttachEye(1);
  float x, y, z;
  EyePoint(unit, &x, &y, &z);
  const uint32_t now = SysTickCount();
  float factor = 1.0f;
  // About 33 ms count as 1, and 20 ms as 0.6. The cap of 10, reached after some 333 ms, limits the
  // jump after a long stall. The unsigned difference stays right when the millisecond counter
  // wraps.
  if (g_timedLook) factor = std::min(float(now - g_fp.lastUpdateMs) * 0.03f, 10.0f);
  g_fp.lastUpdateMs = now;
  UpdateLook(factor);
  // The mouse look is the starting value. The call below replaces it for planes and laser units,
  // whose view follows their own direction.
  float yaw = g_fp.yaw, pitch = g_fp.pitch, roll = 0;
  FirstPersonEyeAngles(unit, &yaw, &pitch, &roll);
  CameraSetEye(x, y, z, yaw, pitch, -roll);
  SteerUnit(unit);
}

// --- follow camera -------------------------------------------------------------

void SetFollowCameraUnit(int32_t start, int32_t fromUser) {
  // Stopping works at any time. Starting is ignored in first person, and a selection that is not a
  // single unit leaves the followed unit as it was.
  if (!start) {
    SetFollowedUnit(nullptr);
    return;
  }
  if (GetFirstPersonUnit()) return;
  if (CUnit* unit = SingleSelectedUnit()) {
    StopReplayCameraFollow(fromUser);
    SetFollowedUnit(unit);
  }
}

int32_t IsFollowCameraUnit() { return GetFollowedUnit() ? 1 : 0; }

void UpdateFollowCamera() {
  CStoreable* followed = GetFollowedUnit();
  if (!followed) return;
  if (!OnMap(followed)) {
    if (CUnit* unit = AsUnit(followed))
      if (CStoreable* carrier = unit->GetCarrier()) {
        // The carrier becomes the followed object for good: the camera stays with it after the
        // unit gets out. It must pass the same checks below, including being selected, or the
        // following ends.
        SetFollowedUnit(carrier);
        followed = carrier;
      }
  }
  if (OnMap(followed) && Alive(followed) && Selected(followed)) {
    CameraSetView(float(followed->m_Pos.x) / 256.0f, float(followed->m_Pos.y) / 256.0f, -1, -1, -1, 1, 0);
    return;
  }
  SetFollowedUnit(nullptr);
}

// --- camera control --------------------------------------------------------------

void SetCameraControlOptionsSource(CameraControlOptions (*source)()) { g_options = source ? source : DefaultOptions; }
// Null restores the input layer's own mover.
void SetControllerMouseMover(void (*mover)(int32_t x, int32_t y)) { g_mover = mover ? mover : InputLayerMover; }

// Gives the scroll strength for position `p` on an axis of `n` pixels, rising over 15 pixels at
// both ends. With `n` 800, 0 gives -1, 5 gives about -0.67, 400 gives 0, 795 gives about 0.67 and
// 799 gives 1.
float EdgeScrollAxis(int32_t p, int32_t n) {
  if (p <= 0) return -1;
  if (p <= 14) return float(p - 15) / 15.0f;
  if (p < n - 15) return 0;
  if (p < n - 1) return float(p - n + 15) / 15.0f;
  return 1;
}

// When off, each look update counts with a factor of 1, however much time has passed.
void SetFirstPersonTimedLook(int32_t on) { g_timedLook = on; }

// Hands the console pointers to the tuning values above. The static flag makes repeated calls
// harmless, so no name is registered twice.
void RegisterCameraModeConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("FppYawLimit", &g_yawLimit).Register();
  CConsoleItemDesc().BuildVarInt("FppPitchMin", &g_pitchMin).Register();
  CConsoleItemDesc().BuildVarInt("FppPitchMax", &g_pitchMax).Register();
  CConsoleItemDesc().BuildVarInt("FppAbsolutePitchMin", &g_absPitchMin).Register();
  CConsoleItemDesc().BuildVarInt("FppAbsolutePitchMax", &g_absPitchMax).Register();
  CConsoleItemDesc().BuildVarFloat("FppLookYaw", &g_lookSensitivity[0]).Register();
  CConsoleItemDesc().BuildVarFloat("FppLookPitch", &g_lookSensitivity[1]).Register();
  CConsoleItemDesc().BuildVarInt("FppTimedLook", &g_timedLook).Register();
  CConsoleItemDesc().BuildVarFloat("CamMouseRotate", &g_mouseRotate).Register();
  CConsoleItemDesc().BuildVarFloat("CamMouseAngle", &g_mouseAngle).Register();
  CConsoleItemDesc().BuildVarFloat("CamMouseZoom", &g_mouseZoom).Register();
  CConsoleItemDesc().BuildVarFloat("CamEdgeScroll", &g_edgeScroll).Register();
  CConsoleItemDesc().BuildVarFloat("CamKeyRotate", &g_keyRotate).Register();
  CConsoleItemDesc().BuildVarFloat("CamKeyAngle", &g_keyAngle).Register();
  CConsoleItemDesc().BuildVarFloat("CamKeyZoom", &g_keyZoom).Register();
  CConsoleItemDesc().BuildVarFloat("CamKeyScroll", &g_keyScroll).Register();
  CConsoleItemDesc().BuildVarFloat("CamMiddleScroll", &g_middleScroll).Register();
  CConsoleItemDesc().BuildVarFloat("CamWheelZoom", &g_wheelZoom).Register();
  CConsoleItemDesc().BuildVarFloat("CamScrollDistance", &g_scrollDistanceReference).Register();
}

int32_t IsCameraDragActive() { return g_drag.rotate || g_drag.middle ? 1 : 0; }

// Drops the local look, drag and picture-in-picture state and detaches the eye. No orders are
// sent, and the first-person and followed units are not changed here.
void ResetCameraModes() {
  g_fp = FirstPerson{};
  g_drag = Drags{};
  CameraAttachEye(0);
  ResetPipCamera();
}

namespace camera_modes_cpp {
// Looks at the root window of the capturing element, so a control inside a modal window counts
// too.
bool ModalOpen() {
  int32_t exclusive = 0;
  CInterfaceElement* capture = GetInputCapture(&exclusive);
  auto* window = capture ? dynamic_cast<CInterfaceWindow*>(GetRootWindow(capture)) : nullptr;
  return window && window->IsModal();
}
}  // namespace camera_modes_cpp

// Runs the first-person camera before anything else, so it works even with interface input off.
// Drags, screen edges and keys then build up one scroll vector that is pushed once, and the
// pointer is likewise moved at most once, near the end.
void UpdateCameraInput() {
  UpdateFirstPersonCamera();
  const CameraControlOptions o = g_options();
  if (!IsInterfaceInputEnabled()) {
    CameraPush(0, 0);
    return;
  }
  const bool firstPerson = IsFirstPersonCamera() != 0;
  if (o.lockedAngle) CameraSetView(-1, -1, -1, 0, -1, 1, 0);
  const bool modal = ModalOpen();
  const ControllerMouseState m = GetControllerMouse();
  const int32_t width = GetInterfaceWidth(), height = GetInterfaceHeight();
  if (m.x != g_drag.lastX || m.y != g_drag.lastY) {
    // The first position seen is only recorded. A pointer that happens to start at an edge
    // therefore does not scroll the map.
    if (g_drag.lastX >= 0) g_drag.pointerMoved = 1;
    g_drag.lastX = m.x, g_drag.lastY = m.y;
  }
  int32_t putX = m.x, putY = m.y;
  bool put = false;
  UpdateFormationDrag();
  // Right drag: rotate and tilt (or zoom with the left button held).
  if (m.right && !g_drag.rightWasDown) g_drag.pressX = m.x, g_drag.pressY = m.y;
  // Updated even when rotating is not allowed, so the press point is always that of the current
  // press.
  g_drag.rightWasDown = m.right;
  if (!o.noRightButtonRotate && m.right && !modal && !firstPerson) {
    const int32_t dx = m.x - g_drag.pressX, dy = m.y - g_drag.pressY;
    // A drag starts only after the pointer has left the press point, and only if that point was
    // not over a window. A plain right click thus never turns the camera.
    if (!g_drag.rotate && (dx || dy) && !InterfaceWindowFromPoint(g_drag.pressX, g_drag.pressY, 0)) g_drag.rotate = 1;
    if (g_drag.rotate) {
      // With the left button also held, vertical movement zooms, so turning is suspended.
      if (!o.lockedAngle && !m.left) CameraRotateInput(float(dx * kRotationSign) * o.mouseScroll * g_mouseRotate);
      if (o.autoZoom)
        CameraTiltInput(-float(dy * kAngleSign) * o.mouseScroll * g_mouseAngle);
      else if (m.left)
        CameraZoomBy(float(dy * kZoomSign) * o.mouseScroll * g_mouseZoom);
      else
        CameraTiltInput(float(dy * kAngleSign) * o.mouseScroll * g_mouseAngle);
      // Returning the pointer to the press point makes the next `dx` and `dy` fresh movement and
      // lets a drag go on without reaching the screen's edge.
      putX = g_drag.pressX, putY = g_drag.pressY, put = (dx || dy);
    }
  } else {
    g_drag.rotate = 0;
  }
  // Middle drag: scrolls like a joystick around its anchor.
  float side = 0, forward = 0;
  if (m.middle && !g_drag.middleWasDown) g_drag.middlePressX = m.x, g_drag.middlePressY = m.y;
  g_drag.middleWasDown = m.middle;
  if (m.middle && !modal && !firstPerson) {
    if (!g_drag.middle && (m.x != g_drag.middlePressX || m.y != g_drag.middlePressY) &&
        !InterfaceWindowFromPoint(g_drag.middlePressX, g_drag.middlePressY, 0)) {
      g_drag.middle = 1;
      g_drag.anchorX = g_drag.middlePressX, g_drag.anchorY = g_drag.middlePressY;
    }
    if (g_drag.middle) {
      // Reach of the drag in pixels, at least 1 because it is a divisor below. At width 1200 it is
      // 80: a pointer 40 right of the anchor scrolls at half strength, and one beyond 80 is held
      // at 80.
      const int32_t s = std::max(width / 15, 1);
      const int32_t cx = std::clamp(std::clamp(m.x, g_drag.anchorX - s, g_drag.anchorX + s), 0, width - 1);
      const int32_t cy = std::clamp(std::clamp(m.y, g_drag.anchorY - s, g_drag.anchorY + s), 0, height - 1);
      side = float(cx - g_drag.anchorX) * o.mouseScroll * g_middleScroll / float(s);
      forward = float(cy - g_drag.anchorY) * o.mouseScroll * g_middleScroll / float(s);
      // The pointer is moved only if it went past the reach or the interface, so it cannot run
      // away from the anchor.
      put = put || cx != m.x || cy != m.y;
      putX = cx, putY = cy;
    }
  } else {
    g_drag.middle = 0;
  }
  // Screen edges.
  if (!g_drag.middle && !IsSelectionBoxActive() && !IsFormationDragActive() && o.enableMouseScroll && g_drag.pointerMoved && !firstPerson &&
      !InterfaceWindowFromPoint(m.x, m.y, 0)) {
    side = EdgeScrollAxis(m.x, width) * o.mouseScroll * g_edgeScroll;
    forward = EdgeScrollAxis(m.y, height) * o.mouseScroll * g_edgeScroll;
  }
  if (!modal && !firstPerson) {
    // Held keys replace the scroll from mouse or edges rather than adding to it. When opposite
    // keys are held, right and down win because they are assigned last.
    const float k = o.kbdScroll * g_keyScroll;
    if (IsShortcutHeld(eShortcutCameraLeft)) side = -k;
    if (IsShortcutHeld(eShortcutCameraRight)) side = k;
    if (IsShortcutHeld(eShortcutCameraUp)) forward = -k;
    if (IsShortcutHeld(eShortcutCameraDown)) forward = k;
  }
  if (g_scrollDistanceReference > 0)
    if (CGameCamera* c = GetMainCamera()) {
      side *= c->m_fZoom / g_scrollDistanceReference;
      forward *= c->m_fZoom / g_scrollDistanceReference;
    }
  // The camera's first push axis runs to the screen's right, the second
  // towards its bottom.
  if (!IsFollowCameraUnit()) CameraPush(side, forward);
  if (put) g_mover(std::clamp(putX, 0, width - 1), std::clamp(putY, 0, height - 1));
  if (!modal && !firstPerson) {
    // One chain, so a single action is taken per update, in the order zoom, tilt, rotate. With
    // automatic zoom the zoom keys tilt the camera instead.
    const float k = o.kbdScroll;
    if (IsShortcutHeld(eShortcutCameraZoomIn)) {
      if (o.autoZoom) CameraTiltInput(float(kAngleSign) * k * g_keyAngle);
      else CameraZoomBy(-float(kZoomSign) * k * g_keyZoom);
    } else if (IsShortcutHeld(eShortcutCameraZoomOut)) {
      if (o.autoZoom) CameraTiltInput(-float(kAngleSign) * k * g_keyAngle);
      else CameraZoomBy(float(kZoomSign) * k * g_keyZoom);
    } else if (IsShortcutHeld(eShortcutCameraAngleUp)) {
      CameraTiltInput(-float(kAngleSign) * k * g_keyAngle);
    } else if (IsShortcutHeld(eShortcutCameraAngleDown)) {
      CameraTiltInput(float(kAngleSign) * k * g_keyAngle);
    } else if (!o.lockedAngle) {
      if (IsShortcutHeld(eShortcutCameraRotateLeft)) CameraRotateInput(-float(kRotationSign) * k * g_keyRotate);
      else if (IsShortcutHeld(eShortcutCameraRotateRight)) CameraRotateInput(float(kRotationSign) * k * g_keyRotate);
    }
  }
  // Comes last, so the followed unit's position is applied after this update's zoom, tilt and
  // rotation.
  UpdateFollowCamera();
}

// Acts on whichever camera is current, which lets the second camera reuse it. A wheel of 120 zooms
// by -120 * 0.03 = -3.6, or tilts with automatic zoom.
void CameraWheelInput(int32_t wheel) {
  if (CGame::m_bReplayPlaying && CGameReplay::IsReplayCameraFollow()) return;
  const float d = float(wheel) * g_wheelZoom;
  if (g_options().autoZoom) CameraTiltInput(-float(kAngleSign) * d);
  else CameraZoomBy(-float(kZoomSign) * d);
}

// --- picture in picture ------------------------------------------------------

namespace camera_modes_cpp {

struct Pip {
  // The first object is the one shown. The others take over in turn as it disappears.
  std::vector<CStoreable*> objects;  // one reference each
  // `firstPersonWanted` is the user's choice, while `firstPersonActive` tells whether the eye is
  // attached now. They differ while the shown object is off the map or is not a unit.
  int32_t firstPersonWanted = 0, firstPersonActive = 0;
} g_pip;

void ReleasePipObjects() {
  for (CStoreable* o : g_pip.objects) o->Release();
  g_pip.objects.clear();
}

void CopySelectionToPip() {
  ReleasePipObjects();
  for (CRefObject* r : GameControl::State().Selection)
    if (auto* o = dynamic_cast<CStoreable*>(r)) {
      // Each entry owns a reference, so objects stay valid after they leave the selection or the
      // map. `ReleasePipObjects` gives them back.
      o->AddRef();
      g_pip.objects.push_back(o);
    }
}

// Present: alive and on the map, or carried inside a unit (not infantry).
bool PipPresent(CStoreable* o) {
  if (!Alive(o)) return false;
  if (OnMap(o)) return true;
  CUnit* unit = AsUnit(o);
  CStoreable* carrier = unit ? unit->GetCarrier() : nullptr;
  // Infantry inside a carrier counts as gone, so the picture moves on to the next object.
  return carrier && AsUnit(carrier) && !IsClassOf(o->GetClassID(), CLASS_INFANTRY);
}

// Runs f with the second camera as the current one.
template <class F>
void OnPipCamera(F f) {
  CGameCamera* pip = GetPIPCamera();
  if (!pip) return;
  // Remembering whether the second camera was already current lets calls nest without an inner one
  // switching back to the main camera too early.
  const bool wasPip = GetCurrentCamera() == pip;
  if (!wasPip) SelectPIPCamera(0);
  f(pip);
  if (!wasPip) SelectMainCamera(0);
}

// Ends only the attached state. The user's wish is kept, so `UpdatePipCamera` can attach again to
// the next suitable object.
void LeavePipFirstPerson() {
  if (!g_pip.firstPersonActive) return;
  g_pip.firstPersonActive = 0;
  OnPipCamera([](CGameCamera* c) { CameraAttachEyeOf(c, 0); });
}

bool PipCanOpen() { return !(CGame::m_nInterfaceLockMask & LOCK_PIP) && ArePanelsVisible() && GetPipWindow(); }

}  // namespace camera_modes_cpp

const std::vector<CStoreable*>& GetPipObjects() { return g_pip.objects; }
int32_t IsPipFirstPerson() { return IsPipShown() && g_pip.firstPersonActive ? 1 : 0; }

CStoreable* GetPipFirstPersonObject() {
  return IsPipFirstPerson() && !g_pip.objects.empty() ? g_pip.objects[0] : nullptr;
}

// Returns 1 when the wheel belongs to the picture, so the caller can tell it was used. In first
// person the wheel is not taken.
int32_t PipWheelInput(int32_t x, int32_t y, int32_t wheel) {
  if (!IsPointInPipWindow(x, y) || ModalOpen() || IsPipFirstPerson()) return 0;
  OnPipCamera([wheel](CGameCamera*) { CameraWheelInput(wheel); });
  return 1;
}

int32_t IsPointInPipWindow(int32_t x, int32_t y) {
  if (!IsPipShown()) return 0;
  const RECT r = GetPipRect();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

void SetPipObject() {
  if (!PipCanOpen()) return;
  // The list is filled before the picture is switched on and updated, because an update with the
  // picture off empties it.
  CopySelectionToPip();
  LeavePipFirstPerson();
  if (!IsPipOn()) SetPipMode(1, 0);
  // A new list starts on the main camera's view.
  if (CGameCamera* m = GetMainCamera())
    OnPipCamera([m](CGameCamera*) {
      CameraSetView(m->m_fX, m->m_fY, m->m_fZoom, m->m_fDirection, m->m_fViewAngle, 1, 1);
    });
  ResetViewNoiseTime(1);
  // Moves the view on to the first object, and into first person again if that is still wanted.
  UpdatePipCamera();
  if (CPipWindow* w = GetPipWindow()) w->UpdateFirstPersonButton();
}

// With the picture off this opens it in first person. With it on, it toggles the wish.
void SetPipFirstPersonMode() {
  if (!IsPipOn()) {
    g_pip.firstPersonWanted = 1;
    SetPipObject();
    return;
  }
  g_pip.firstPersonWanted = !g_pip.firstPersonWanted;
  if (g_pip.firstPersonWanted) {
    // A picture without objects takes the current selection, since first person needs one to look
    // from.
    if (g_pip.objects.empty() && !GameControl::State().Selection.empty()) SetPipObject();
  } else {
    LeavePipFirstPerson();
  }
  UpdatePipCamera();
  if (CPipWindow* w = GetPipWindow()) w->UpdateFirstPersonButton();
}

void UpdatePipCamera() {
  if (!IsPipOn()) {
    // Switched off: the list goes with it.
    LeavePipFirstPerson();
    ReleasePipObjects();
    return;
  }
  // A picture that is on but not shown keeps its list and waits.
  if (!IsPipShown() || !CGame::m_pActiveWorld || !GetPIPCamera()) return;
  while (!g_pip.objects.empty() && !PipPresent(g_pip.objects[0])) {
    // The entry's reference is taken over here, so the object stays valid for reading its last
    // position after it leaves the list. It is released at the end of the pass.
    CStoreable* gone = g_pip.objects[0];
    g_pip.objects.erase(g_pip.objects.begin());
    LeavePipFirstPerson();
    // The last one leaves the camera where it was.
    if (g_pip.objects.empty())
      OnPipCamera([gone](CGameCamera*) {
        CameraSetView(float(gone->m_Pos.x) / 256.0f, float(gone->m_Pos.y) / 256.0f, -1, -1, -1, 1, 0);
      });
    gone->Release();
  }
  if (g_pip.objects.empty()) return;
  CStoreable* first = g_pip.objects[0];
  if (g_pip.firstPersonActive && !OnMap(first)) LeavePipFirstPerson();
  if (g_pip.firstPersonWanted && !g_pip.firstPersonActive && AsUnit(first) && OnMap(first)) {
    g_pip.firstPersonActive = 1;
    OnPipCamera([](CGameCamera* c) { CameraAttachEyeOf(c, 1); });
  }
  CStoreable* shown = first;
  // A carried object is shown through its carrier, since it has no place of its own on the map.
  if (!OnMap(first))
    if (CUnit* unit = AsUnit(first))
      if (CStoreable* carrier = unit->GetCarrier()) shown = carrier;
  if (g_pip.firstPersonActive) {
    float x, y, z;
    EyePoint(shown, &x, &y, &z);
    float yaw, pitch, roll;
    // The picture's eye follows the unit's own direction. The mouse look belongs to the main
    // camera.
    OwnEyeAngles(shown, &yaw, &pitch, &roll);
    OnPipCamera([&](CGameCamera* c) { CameraSetEyeOf(c, x, y, z, yaw, pitch, -roll); });
    return;
  }
  OnPipCamera([shown](CGameCamera*) {
    float offset = 0;
    auto* active = dynamic_cast<CActive*>(shown);
    if (active && active->IsFlying() && shown->m_pWorld)
      offset = float(shown->m_Pos.z - shown->m_pWorld->GetSurfaceHeight(shown->m_Pos.x, shown->m_Pos.y)) / 256.0f;
    // Raises the view by a flying object's height above the ground: 512 units up gives 2. Ground
    // objects pass 0, which also clears the offset left by a flying one shown before.
    SetCameraHeightOffset(std::max(offset, 0.0f));
    CameraSetView(float(shown->m_Pos.x) / 256.0f, float(shown->m_Pos.y) / 256.0f, -1, -1, -1, 1, 0);
  });
}

// Opening detaches the eye and holds the view. Closing updates the camera at once, which returns
// to first person if it is still wanted.
void SetPipBriefingOverlay(int32_t open) {
  if (open) LeavePipFirstPerson();
  HoldPipView(open);
  if (!open) UpdatePipCamera();
}

void ResetPipCamera() {
  LeavePipFirstPerson();
  ReleasePipObjects();
  // Unlike switching the picture off, a reset also forgets the wish for first person.
  g_pip.firstPersonWanted = 0;
}
