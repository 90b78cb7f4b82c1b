// The game's mouse cursors: particle effects
// "Particles\Interface\Cursors\Cursor<N>.prt" by cursor number, drawn at
// the mouse pixel or handed to the window as a colour cursor (the hardware
// cursor).
#pragma once

#include <cstdint>

class c_PARTICLE_EFFECT;
class c_PARTICLE_INSTANCE;

// Cursor numbers above this are ignored when the files are read.
constexpr int32_t kMaxCursorEffects = 256;

// The files of the data folder, in number order. Release drops them all.
void LoadCursorEffects();
void ReleaseCursorEffects();
// Takes the effect (one reference) as cursor n; false (effect released) for
// a number out of range, a taken number or an effect that does not start.
bool AddCursorEffect(int32_t n, c_PARTICLE_EFFECT* effect);
int32_t CursorEffectCount();  // the table's size (the highest number + 1)
bool HasCursorEffect(int32_t index);

// A view tick: effects drawn within the last 20 ticks advance one step.
void StepCursorEffects();
// An index without an effect falls back to 0; nothing when 0 has none.
void DrawCursorEffect(int32_t x, int32_t y, int32_t index);
// Order feedback: the effect plays once at the mouse.
void PlayCursorEffectOnce(int32_t index);
int32_t GetOneShotCursor();
// Every frame after the interface: the hardware cursor or the effects of
// the cursor id (bytes 0..3, bit 31: in software even in hardware mode).
void DrawCursor(int32_t x, int32_t y);

void SetCursorId(int32_t id);
int32_t GetCursorId();
void SetExtraCursor(int32_t index, int32_t x, int32_t y);
void SetGameShowsCursor(int32_t on);
void SetCursorWanted(int32_t on);
void ShowCursorAgain();
void SetHardwareCursorMode(int32_t on);
int32_t IsHardwareCursorMode();
void SetWindowWantsDefaultCursor(int32_t on);
void UpdateCursorVisibility();
// Hands effect `index` to the device (negative: hides it).
void SetHardwareCursor(int32_t index);
int32_t GetHardwareCursorShown();
// After a device loss or a view shut-down the device image is made again.
void ForgetHardwareCursor();
// Back to the system's pointer (frames without the game's cursor).
void RestoreSystemCursor();
// The game view's reset: no extra or one-shot cursor, the game shows one.
void ResetCursorState();

// The picture of effect `index` (falling back to 0): the texture of the
// first particle type of its first usable track, as 32-bit pixels (ARGB,
// rows top-down), with the hotspot that puts the picture where the software
// cursor draws it. False without one.
struct CursorImage {
  int32_t width = 0, height = 0, hotX = 0, hotY = 0;
  const uint32_t* pixels = nullptr;  // valid until the next call
};
bool GetCursorImage(int32_t index, CursorImage* image);

// Where drawing and the device go (tests record them). Null entries restore
// the particle renderer and the window's colour cursor.
struct CursorOutput {
  void (*draw)(int32_t index, c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, float x, float y) = nullptr;
  // 1 when the device shows the picture; 0 when it has no colour cursors
  // (it then keeps the system's pointer; null pixels ask for that one).
  int32_t (*setImage)(const CursorImage& image) = nullptr;
  void (*show)(int32_t on) = nullptr;
  int32_t (*hasDevice)() = nullptr;
};
void SetCursorOutput(const CursorOutput& output);

// The software cursor is drawn this frame (hardware mode without a device
// cursor, or bit 31 of the id).
int32_t IsCursorDrawnInSoftware();
