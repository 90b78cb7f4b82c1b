// Picking and view queries: the map object under the mouse pointer among
// the objects the frame drew, the ground point under a screen pixel, the
// screen pixel of a map point, and the small queries other layers make of
// the view (disturbed view, reveal-all, camera requests an input replay
// locks).
#pragma once

#include <cstdint>
#include <vector>

class CStoreable;
struct CPosition;
struct c_RAY;

// The view camera's ray through a screen pixel.
bool ViewPickRay(float x, float y, c_RAY* ray);
// Where a ray first meets the active world's ground (engine units), false
// when it misses the map.
bool GroundPointOnRay(const c_RAY& ray, float point[3]);
// The ground point under a screen pixel.
bool GroundPointAtPixel(float x, float y, float point[3]);
// A point in engine units on the screen (pixels); false behind the camera.
bool ProjectToScreen(const float point[3], float* x, float* y);
// The ground's height (engine units) at a point of the active world,
// interpolated between its height samples.
float GroundHeightAt(float x, float y);

// The object under the mouse pointer (main view, each frame).
void PickObjectUnderCursor();
// The object under a pixel among the drawn objects, else the cell picking.
// Between frames the last frame's objects that still show on the map
// answer, so a click picks where it happens, not where the last frame's
// pointer was.
CStoreable* PickObjectAtPixel(float x, float y);
// The object at a pixel, else what the in-game control's pick near the
// map point under the pixel finds (SetNearPointPick).
CStoreable* PickObjectAtPixelOrNear(float x, float y);
// The in-game control's pick at a map point, asked when no drawn object is
// under the pointer; null: none.
void SetNearPointPick(CStoreable* (*pick)(const CPosition& at));
// The map point (1/256 cell, the ground's height) under a pixel.
bool MapPointUnderPixel(float x, float y, CPosition* at);
// The frame's drawn objects while it is drawn, else the last main frame's
// that still have their visual on the map.
std::vector<CStoreable*> GetPickableObjects();
// The drawn entities' boxes moved (a level update): the next pick looks
// again instead of giving the kept answer.
void NotePickBoxesMoved();
CStoreable* GetObjectUnderCursor();
// The picked object whatever the view's noise (saves).
CStoreable* GetObjectUnderCursorRaw();
void SetPickedObject(CStoreable* object);
// The cursor's cell (from the ground point under the mouse pointer).
void GetCursorCell(int32_t* x, int32_t* y);
// The cell the pointer is over now (the view's ray to the ground), else the
// last frame's cursor cell: console lines act where the pointer is when they run.
void GetPointerCell(int32_t* x, int32_t* y);
void SetCursorCell(int32_t x, int32_t y);

int32_t IsViewDisturbed();
int32_t GetWorldRevealAll();
void SetWorldRevealAll(int32_t value);
void SetInputReplayCameraLock(int32_t value);
int32_t GetInputReplayCameraLock();
// A jump of the main view the game control asks for: nothing while an input
// replay holds the camera; a jump to a point (x and y above 0) lets the
// view's noise take its new value at once; then `CameraSetView`.
void CameraMoveTo(float x, float y, float zoom, float direction, float viewAngle, int32_t interrupt,
                  int32_t snapGround);
// A timed move of the main view the game asks for (a mission script's
// glide): nothing while an input replay holds the camera, and the lock's
// value is answered; otherwise `CameraInterpolateTo` and 0.
int32_t CameraGlideTo(int32_t ticks, float x, float y, float zoom, float direction, float viewAngle, int32_t flag);
