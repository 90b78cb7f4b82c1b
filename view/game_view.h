// The game view: every frame of the program once the device exists (the
// active world's level seen through the view camera, the picture-in-picture
// pass, the 2D layer with the interface on top), the list of map objects the
// frame drew, band selection and the hand-over of the active world to the
// engine level. docs/game-view.md describes the frame's order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/win_types.h"

class CObjectStream;
class CStoreable;
class CWorld;
struct RevealingPoint;
class c_ENTITY_CAMERA;

// Fills the world's level service, the renderer's terrain hooks and the
// object visuals.
void InstallGameView();
// After the device was created or re-created: the preview camera, the view's
// device-loss handling and the interface scale.
void GameViewDeviceCreated(int32_t width, int32_t height);
// At start-up, once the file system and the console scripts ran: the
// engine managers, the camera settings "Interface\Camera.dat" (the
// defaults stay without the file) and the selection textures.
void InitGameView(HWND window);
// The main loop's device check: 1 while the device is not lost; else the
// hardware cursor's image is forgotten (it is set again after the reset)
// and the device layer tries the reset (0 while it stays lost).
int32_t GameViewCheckDevice(int32_t tick);

// Shows a world (its terrain, water, sky and the view camera over its first
// starting point); null deletes the engine level. The frame follows the
// session's active world through this.
void GameViewShowWorld(CWorld* world);
// The camera the main view draws with (the game camera layer replaces it).
c_ENTITY_CAMERA* GetViewCamera();
// The camera for the sound layer, in cells: eye (x, y, height), look-at
// point, the horizontal side vector and the direction byte; false while no
// world is shown.
bool GameViewSoundCamera(float eye[3], float lookAt[2], float side[2], int* direction);

// The object whose camera view a pass draws from inside: the main view
// leaves the first-person unit out of its picking and does not draw its
// model with what hangs on it; the picture-in-picture pass does the same
// for the object its camera looks from (null source: none).
void SetMainViewHiddenObjectSource(CStoreable* (*source)());
void SetPipViewHiddenObjectSource(CStoreable* (*source)());
// One frame; secondPass only for the extra pass of a two-pass capture.
void RenderGameFrame(int32_t secondPass);
// 0 when the device could not begin the frame.
int32_t DrawMainView(int32_t secondPass, int32_t pipFollows);
void DrawPipView();
// Begins the frame and the scene without clearing, calls the callback, ends
// and presents; nothing when the frame cannot begin.
void DrawWithScene(void (*callback)(void*), void* userData);
void RedrawTwice();

void SetPipRect(const RECT& rect);
RECT GetPipRect();
int32_t IsPipVisible();

// Map objects the world pass drew this frame (one reference each).
void AddDrawnObject(CStoreable* object);
const std::vector<CStoreable*>& GetDrawnObjects();
// The last main-view frame's drawn objects, not counted: compare only.
const std::vector<const CStoreable*>& GetLastDrawnObjects();
void ClearDrawnObjects();
// Changes whenever a frame begins or ends its list of drawn objects.
uint32_t GetDrawnObjectsFrame();

// The world pass's ghost rule for an object the local player does not see:
// a unit or building on the map that lies inside one of the points
// (FindRevealingPoint) is drawn as a ghost, not listed.
bool IsDrawnAsGhost(const CStoreable& object, const std::vector<RevealingPoint>& points);
// The points the last world pass took from the local player (none in state
// 4 or without a local player).
const std::vector<RevealingPoint>& GetWorldPassRevealingPoints();

// How a world pass shows a map object's model: as it is, with the ghost
// look (the model washed in kGhostLookColour), or not at all.
enum class ObjectLook { Drawn, Ghost, Hidden };
constexpr uint32_t kGhostLookColour = 0xFF8C9AAAu;
// What a pass knows of the local player's sight.
struct PassSight {
  uint16_t mask = 0;                                 // the local player's bit, 0x3FFE in a replay
  bool all = false;                                  // state 4 or the world revealed
  bool replay = false;                               // a replay is played back
  const std::vector<RevealingPoint>* points = nullptr;  // the local player's revealing points
  const CStoreable* hidden = nullptr;                // the object the pass's camera rides on
};
// The look of an object in a pass. An object on the map (or inside one
// there, judged at its carrier) that the mask sees is drawn, and all are
// with `all`; in a replay one whose fog ghost the mask remembers is left to
// its ghost. An unseen one is a ghost when IsDrawnAsGhost takes it, else
// hidden. A fog ghost (its parts with it) has the ghost look while the mask
// remembers it, and is hidden with `all`: the world shows as it is. An
// object neither on the map nor inside another keeps its look.
ObjectLook LookInPass(CStoreable& object, const PassSight& sight);

// Band selection: the rectangle in screen pixels as given.
int32_t SetSelectionRect(const RECT& rect, int32_t strong, int32_t faint);
void ClearSelectionRect();
int32_t IsSelectionRectActive();
void RequestObjectsInRect();
const std::vector<CStoreable*>& GetObjectsInRect();
void SetObjectsInRect(const std::vector<CStoreable*>& objects);
void ClearObjectsInRect();
// Collects the drawn active objects whose selection point projects into the
// requested rectangle (left and top inclusive, right and bottom exclusive).
void CollectObjectsInRect();
// The four bands of the selection rectangle (left, top, right, bottom each)
// for a back buffer width and height, and their colour.
void SelectionRectBands(int32_t width, int32_t height, RECT bands[4], uint32_t* colour);

// Asks the next frame to draw the step-game-ahead picture once, centred,
// g_StepAheadPictureSize pixels at the 640 x 480 reference (console
// "view_stepaheadwidth", "view_stepaheadheight").
void ShowStepAheadPicture();
int32_t IsStepAheadPending();
extern int32_t g_StepAheadPictureSize[2];

// The current level's terrain drawn from above into a 32-bit texture (row 0
// at the world's y 0, water and lava tinted); nothing without an active
// world or a level with a terrain, or before the renderer of the current
// device exists (false then).
bool DrawTerrainIntoTexture(class D3DTexture* texture);
// The same picture side x side, read back into out (row 0 at the world's
// y 0); false without a device, world or terrain.
bool ReadTerrainPicture(int32_t side, std::vector<uint32_t>* out);

// 1 (and the new values in state when given) when the camera moved since
// the last call after a frame was drawn; else the cached values and 0.
int32_t HasViewChanged(int32_t state[5]);

void ViewTickHook();
void ViewStartStub();
// View ticks run so far (30 per second of real time, at most 3 per frame).
int32_t GetViewTicksRun();
// The real-time count the view ticks follow: milliseconds (tests set it).
void SetViewClock(uint32_t (*milliseconds)());

void ResetView(CWorld* previousWorld, CWorld* world, int32_t keepCamera);
// The view block of a saved game: the placement previews' followed objects
// (none yet), the band-selection list, the picked object and the reveal-all
// switch (from format 2.1 on). Reading checks the counts; 0 when damaged.
void SaveViewState(CObjectStream* stream);
int32_t LoadViewState(CObjectStream* stream);
void ShutdownView(int32_t keepLevelManager);
// Frees the cursor effects and the status-bar atlas (both load again when
// next drawn); the program's shutdown calls it before the device goes.
void ReleaseViewOverlays();

// Frames drawn (counted at the end of each RenderGameFrame).
int32_t GameViewFramesDrawn();

// What the frame calls above the view: the video-capture grab and the saved
// game's pending thumbnail (missing entries are skipped).
struct GameViewHooks {
  void (*captureFrame)();
  void (*thumbnailCapture)();
};
void SetGameViewHooks(const GameViewHooks& hooks);
const GameViewHooks& GetGameViewHooks();
