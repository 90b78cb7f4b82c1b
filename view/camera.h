// The game camera: the player's view as a ground point, a zoom distance, a
// direction and a view angle, kept over the terrain and handed to the engine
// camera; scrolling, timed moves, fades, overlays and shake, the
// picture-in-picture camera, free flight and the camera-track players.
// Units: x, y and heights in cells (engine units / 24), angles in radians.
// docs/game-view.md ("The game camera") lists the operations.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/Misc/cstring.h"
#include "game/objects/camera_track_file.h"

class CObjectStream;
class CStream;
class ICameraService;

// One settings profile ("Interface\Camera.dat").
struct CameraSettings {
  float Friction = 0.4f, Force = 0.12f, FrictionH = 0.2f, ForceH = 0.07f;
  float ViewAngleMax = 1.0f, ViewAngleMin = 0.34f, ZoomMax = 60.0f, ZoomMin = 7.0f;
  int32_t ViewAngleAuto = 0;
};
// The active settings and the console globals the camera reads at each use.
extern CameraSettings g_CameraSettings;
extern int32_t g_CameraLimitsOn;   // zoom and view-angle limits, ViewAngleAuto
extern int32_t g_CameraMapMargin;  // flags of the world's map-rectangle query
extern float g_CameraFarPlane;     // far plane of the cameras and new track keys
extern float g_CameraEarDistance, g_CameraVolumeDistance;
extern int32_t g_CameraSwapEars;  // the profile's swapped sound channels
extern float g_CameraShakeFactor;
extern int32_t g_CameraShakeReseeds;
extern float g_SecondPassSide, g_SecondPassForward, g_SecondPassYaw, g_SecondPassViewAngle;

// One camera-track player: keys, output key and counters.
struct CCameraTrackPlayer {
  std::vector<CCameraKey> keys;
  CCameraKey output;
  int32_t remaining = 0, length = 0, tick = 0, active = 0;  // active: playing (main) or loaded (effect)
};

struct CCameraFade {
  int32_t running = 0, count = 0, ticks = 0;
  float colour[4] = {0, 0, 0, 1};
};

class CGameCamera : public c_ENTITY_CAMERA {
 public:
  CGameCamera();
  ~CGameCamera() override;

  float m_fX = 0, m_fY = 0;
  int32_t m_nDirectionByte = 0;
  float m_fDirection = 0;
  int32_t m_nViewAngleByte = 0;
  float m_fViewAngle = 0, m_fViewAngleCopy = 0, m_fRoll = 0;
  float m_fZoom = 10.0f;
  float m_fGroundHitX = 0, m_fGroundHitY = 0, m_fGroundHitDistance = 0;
  float m_fGroundHeight = 8.0f;
  float m_fScrollForward = 0, m_fScrollSide = 0;
  float m_fGroundVelocity = 0, m_fHeightOffset = 0;
  // The ground plane's axes of the view at direction d: the screen's right
  // (cos d, -sin d) and the way back towards the eye (-sin d, -cos d).
  float m_right[2] = {0, 0}, m_back[2] = {0, 0};
  void SetGroundAxes(float direction);
  float m_angleTerms[4] = {0, 0, 0, 0};
  float m_vEye[3] = {0, 0, 0};
  // Timed move: x, y, zoom, direction, view angle.
  float m_moveTarget[5] = {}, m_moveStep[5] = {};
  int32_t m_bMoving = 0, m_nMoveTicks = 0;
  int32_t m_bFreeFly = 0;
  int32_t m_bAttached = 0;  // a first-person eye holds the camera
  float m_savedView[8] = {};  // eye x, y, z, ground x, y, zoom, direction, view angle
  int32_t m_cursorCell[4] = {};
  CCameraTrackPlayer m_mainTrack, m_effectTrack;
  int32_t m_bGamePauseBit = 0;
  CString m_overlayName[2];
  D3DAnimatedTexture* m_overlay[2] = {nullptr, nullptr};
  CCameraFade m_fadeOut, m_fadeIn;
  int32_t m_bLocked = 0;
  uint64_t m_shakeTime = 0;
  uint32_t m_shakeSeed = 0;
  float m_fieldOfViewOffset = 0;
  int32_t m_savedShaderOption = -1;

  // The engine position without the shake offset.
  c_VECTOR4 BasePosition() const { return m_position; }
  // The engine camera's vectors from direction, view angle and roll (the
  // look-at point is given up for the direction).
  void ApplyEngineRotation();
  // Moves the engine camera (position and look-at point) by engine units.
  void MoveEngineCamera(float dx, float dy, float dz);
  void SaveView();
};

// --- cameras (main, picture-in-picture, current) -------------------------
CGameCamera* GetCurrentCamera();
CGameCamera* GetMainCamera();
CGameCamera* GetPIPCamera();
// aspect = X / Y of the "Graphics" values when both are above 0, else
// width / height; missing values are written as 0 into the user key.
float CameraAspect(int32_t width, int32_t height, const char* keyX, const char* keyY);
void CreateGameCamera(int32_t width, int32_t height, int32_t aspectOnly);
void CreatePIPCamera(int32_t width, int32_t height);
// The picture-in-picture window's frame is width x height: creates the
// second camera on first use (on the main camera's view), else sets its
// aspect.
void ShowPIPCameraIn(int32_t width, int32_t height);
void DestroyGameCameras(int32_t overlaysOnly);
void ResetGameCameras();
void SelectMainCamera(int32_t setInLevel);
void SelectPIPCamera(int32_t setInLevel);
void SetLevelCamera();
// The world's camera service (tracks and fades; InstallGameView sets it).
ICameraService* GetCameraWorldService();
// What a cut scene takes from the player and gives back, answered by the
// in-game interface; unset entries do nothing.
struct CameraInterfaceHooks {
  void (*enableInput)(int32_t on) = nullptr;
  void (*showInterface)(int32_t on, int32_t alsoMouseCommands) = nullptr;
};
void SetCameraInterfaceHooks(const CameraInterfaceHooks& hooks);
const CameraInterfaceHooks& GetCameraInterfaceHooks();

// --- settings ------------------------------------------------------------
// 1 when at least one profile was read (the first is then active); a
// malformed block gives 0 and keeps the active settings.
int32_t LoadCameraSettings(const char* fileName);
int32_t LoadCameraSettingsText(const char* text, size_t size);
int32_t SelectCameraSettings(int32_t index);

// --- the view (current camera) -------------------------------------------
// A negative value keeps the current one. interrupt 0 does nothing while a
// timed move runs; interrupt 1 with x, y >= 0 ends it. snapGround sets the
// smoothed ground height at once (teleports, loads).
void CameraSetView(float x, float y, float zoom, float direction, float viewAngle, int32_t interrupt,
                   int32_t snapGround);
void CameraMoveForward(float distance);  // along the right vector
void CameraMoveSide(float distance);     // along the back vector
void CameraZoomBy(float delta);
void CameraRotateBy(float delta);
void CameraTiltBy(float delta);
void CameraRotateInput(float amount);
void CameraTiltInput(float amount);
void CameraPushForward(float amount);
void CameraPushSide(float amount);
void CameraPush(float forward, float side);
void CameraUpdateFrame();
void SetCameraHeightOffset(float offset);
void CameraEarGains(float x, float y, float z, float* first, float* second);
float ClampFloat(float value, float minimum, float maximum);
// The camera's height sample of a cell (world heights, 5 x 5 average,
// water); 0 without an active world.
uint16_t CameraHeightSample(int32_t col, int32_t row);
void UpdateCursorCell(float screenX, float screenY);
void SetCameraCursorCell(int32_t x, int32_t y, int32_t quarterX, int32_t quarterY);
// The time source the scroll step reads (tests set it; null restores).
void SetCameraClock(uint64_t (*now)(), uint64_t unitsPerMs);

// Save block: five floats (x, y, zoom, direction, view angle), then the
// camera-track content.
void SaveCameraState(CObjectStream* stream);
int32_t LoadCameraState(CObjectStream* stream);

// --- first-person eye ----------------------------------------------------
// While attached the camera sits where CameraSetEye puts it: scrolling,
// zoom, turns and views set from outside rest until it is detached (the
// ground view it had comes back).
void CameraAttachEye(int32_t on);
int32_t IsCameraAttached();
// Eye point in engine units (24 a cell, height 0 at map height 4096); yaw
// in radians as object headings, pitch positive looks up, roll.
void CameraSetEye(float x, float y, float z, float yaw, float pitch, float roll);
// The same for a given camera (the picture-in-picture camera's eye view).
void CameraAttachEyeOf(CGameCamera* camera, int32_t on);
void CameraSetEyeOf(CGameCamera* camera, float x, float y, float z, float yaw, float pitch, float roll);

// --- timed moves, fades, overlays, shake ----------------------------------
// ticks below 1 count as 1.
void CameraInterpolateTo(int32_t ticks, float x, float y, float zoom, float direction, float viewAngle,
                         int32_t positiveTurn);
int32_t CameraApproach(float* value, float target, float step);
void CameraFadeOut(int32_t ticks, int32_t r, int32_t g, int32_t b);
void CameraFadeIn(int32_t ticks, int32_t r, int32_t g, int32_t b);
int32_t IsScreenFadedOut();
void SetCameraOverlay1(const char* name, int32_t releaseNow);
void SetCameraOverlay2(const char* name, int32_t releaseNow);
void CameraShakeFrame();
// The strongest shake of the frame (particle effects): strength, duration
// and elapsed ticks; unset, nothing shakes.
void SetCameraShakeSource(void (*source)(float* strength, int32_t* duration, int32_t* elapsed));
void CameraSecondPassOffset();
void CameraTick();

// --- camera tracks ---------------------------------------------------------
int32_t CameraTrackPlay(const char* name);
void CameraTrackStop();
int32_t CameraTrackGetLength(const char* name);
void CameraLock(int32_t lock, const char* effectTrack);
int32_t IsCameraLocked();
void CameraRefreshEffects();
void SetCameraPose(const float position[4], const float rotation[4]);
// 1 while a playing track's pause bit holds the game step.
int32_t CameraTrackHoldsGame();
int32_t IsCameraTrackPlaying();

// --- console items and free flight ----------------------------------------
void RegisterCameraConsoleItems();
void SetFreeFlyMode(int32_t on);
// The console's set-view and timed-move texts ("%f,%f,%f,%d,%d" and with
// ticks and turn); 0 when too few values parse.
int32_t CameraConsoleSetView(const char* text);
int32_t CameraConsoleMoveTo(const char* text);

// --- the least input path (until the in-game control takes it over) -------
// Arrow keys and the screen edges scroll, the wheel and Page Up / Page Down
// zoom, Insert / Delete rotate, Home / End tilt.
void CameraKeyboardMouseInput();
