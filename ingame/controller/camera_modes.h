// The in-game camera modes on top of the game camera: the first-person view
// from a unit (mouse look, arrow keys steer it by orders), the follow
// camera, and the per-tick camera control by mouse and keyboard. See
// docs/ingame-controller.md ("Camera modes and camera control").
#pragma once

#include <cstdint>
#include <vector>

class CStoreable;
class CActive;

// --- first person ---
// enter: only with exactly one selected unit; controlMode 1 keeps the view
// while the unit stays selected (leaving needs force). Leaving: the third
// argument forces it.
void SetFirstPersonCamera(int32_t enter, int32_t fromUser, int32_t controlModeOrForce);
void SwitchFirstPersonCamera(int32_t on);
int32_t IsFirstPersonCamera();
// Every frame and tick: leaves when the unit is gone, dead or deselected;
// otherwise places the camera at the unit's eye and steers the unit.
void UpdateFirstPersonCamera();
void LookStraightAhead();
// The eye's turn in the unit: planes and laser units keep their own
// direction, pitch and roll (a laser unit on its run looks steeply down,
// pitch 4.9823694 without roll); the free look's yaw and pitch (roll 0) stay
// for other units.
void FirstPersonEyeAngles(CStoreable* unit, float* yaw, float* pitch, float* roll);
// Units other than planes, bomb units and laser units.
int32_t CanTakeDirectControl(CStoreable* unit);
float GetFirstPersonYaw();
float GetFirstPersonPitch();
void SetFirstPersonLook(float yaw, float pitch);
// The wanted direction byte from the camera's direction byte and the held
// arrows (UP+LEFT d-32, DOWN alone d-128, ...); -1 when no arrow is held.
int32_t FirstPersonSteerDirection(int32_t d, int32_t up, int32_t down, int32_t left, int32_t right);

// --- follow camera ---
void SetFollowCameraUnit(int32_t start, int32_t fromUser);
int32_t IsFollowCameraUnit();
void UpdateFollowCamera();

// --- camera control by mouse and keyboard ---
// 1 while a right-button rotation drag or a middle-button scroll drag runs.
int32_t IsCameraDragActive();
// The player options the camera control reads (the program fills them
// from the options record; null: the defaults below).
struct CameraControlOptions {
  float mouseScroll = 1.0f, kbdScroll = 1.0f;
  int32_t enableMouseScroll = 1, autoZoom = 0, lockedAngle = 0, noRightButtonRotate = 0;
};
void SetCameraControlOptionsSource(CameraControlOptions (*source)());
// Moves the pointer (the look and drags put it back); null: the input
// layer's.
void SetControllerMouseMover(void (*mover)(int32_t x, int32_t y));
// The per-tick step: first-person update, drags, edge scroll, camera keys,
// follow camera.
void UpdateCameraInput();
// The wheel over the game view (notches of 120 away from the player): the
// camera comes nearer, or tilts with "AutoZoomCamera"; not while a replay's
// camera is followed.
void CameraWheelInput(int32_t wheel);
// One axis of edge scrolling: -1 at the first pixel, (p-15)/15 within 15
// pixels of the low edge, 0 inside, (p-n+15)/15 near the high edge, 1 at
// the last pixel.
float EdgeScrollAxis(int32_t p, int32_t n);
// The look turns by the time since the last update (1, default) or by the
// pointer alone (0).
void SetFirstPersonTimedLook(int32_t on);
// The console values of the look limits and the camera speeds.
void RegisterCameraModeConsoleItems();
// Ends drags and camera modes (interface closed, game state reset).
void ResetCameraModes();

// --- picture in picture ---
// The second camera aims at a list of objects (a copy of the selection) or
// looks from the first one's eyes. The player's on switch is the windows'
// (IsPipOn); a briefing overlay holds the view hidden.
// Shortcut 469 and the window's follow button: the selection becomes the
// list and the view comes on.
void SetPipObject();
// Shortcut 468 and the window's eye button: toggles the first-person wish.
void SetPipFirstPersonMode();
int32_t IsPipFirstPerson();
// The first listed object while shown and in first person, else null.
CStoreable* GetPipFirstPersonObject();
const std::vector<CStoreable*>& GetPipObjects();
int32_t IsPointInPipWindow(int32_t x, int32_t y);
// The wheel over the shown picture-in-picture window zooms its camera (not
// while a modal window is open or the view is in first person): 1 when taken.
int32_t PipWheelInput(int32_t x, int32_t y, int32_t wheel);
// Every frame: drops dead or vanished first objects, enters or leaves the
// eye view and points the second camera at the first object (its carrier
// while carried).
void UpdatePipCamera();
// Briefing overlay opened (1) or closed (0).
void SetPipBriefingOverlay(int32_t open);
// Releases the list and leaves the eye view (interface closed, loads).
void ResetPipCamera();
