// What the control kinds ask of the sound engine, the movie player and the
// game view. The toolkit does not link them: the program fills the table
// (Main/interface_wiring.cpp); null entries do nothing, answer 0 or fail.
#pragma once

#include <cstdint>

class D3DTexture;
class CFrameStyle;
struct AnimButtonScene;

struct InterfaceControlServices {
  // "Interface\<name>.wav" played as an interface sound.
  void (*playSound)(const char* name);
  void (*stopSoundEffects)();
  // A sound sample by name (a held reference, null when it does not load),
  // played as an interface sound, and released.
  void* (*loadSoundSample)(const char* name);
  void (*playSoundSample)(void* sample);
  void (*releaseSoundSample)(void* sample);
  // Streamed music: start (play once or loop), stop at once, fade out.
  void (*startMusic)(const char* fileName, int32_t once);
  void (*stopMusic)();
  void (*fadeOutMusic)();
  // The video volume setting, 0..255 (255 full).
  int32_t (*videoVolume)();
  // A movie player: open gives a handle (null on failure) and the picture size.
  void* (*openMovie)(const char* fileName, int32_t volume, int32_t* width, int32_t* height);
  int32_t (*runMovie)(void* movie);
  void (*pauseMovie)(void* movie);
  int32_t (*rewindMovie)(void* movie);
  // 1 once for every time the movie reached its end.
  int32_t (*movieFinished)(void* movie);
  // Copies the newest picture into the texture; 1 when a new one was there.
  int32_t (*copyMovieFrame)(void* movie, D3DTexture* texture);
  void (*closeMovie)(void* movie);
  // The game view's model preview into a 64 x 64 target (null: into the
  // rectangle of the current frame); 0 when nothing was drawn.
  int32_t (*renderPreview)(const AnimButtonScene& scene, D3DTexture* target, const RECT& viewport);
  // The game's pause flag (blinking and pulsing texts stop counting).
  int32_t (*gamePaused)();
  // Frame effects: an interface particle effect by file name, started at a
  // screen point (null when it does not load); `ready` steps it until it
  // reaches its steady state (at most 1000 steps), else one step.
  void* (*startFrameEffect)(const char* name, int32_t x, int32_t y, int32_t ready);
  // Advances the effect to the interface clock (30 units a second).
  void (*stepFrameEffect)(void* effect, uint32_t clock);
  void (*moveFrameEffect)(void* effect, int32_t dx, int32_t dy);
  // Draws emitter layers lowest..highest in the colour (ARGB).
  void (*drawFrameEffect)(void* effect, int32_t lowest, int32_t highest, uint32_t colour);
  void (*releaseFrameEffect)(void* effect);
};
void SetInterfaceControlServices(const InterfaceControlServices& services);
const InterfaceControlServices& GetInterfaceControlServices();

// Plays the frame style's sound of a draw state, if it has one.
void PlayStyleSound(const CFrameStyle* style, int32_t drawState);
