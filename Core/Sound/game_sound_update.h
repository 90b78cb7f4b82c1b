// The game layer's sound step: places the listener from the game camera,
// walks the object-grid blocks within hearing range nearest first, drives the
// rain and wind loops from the world's weather, and ends with the engine's
// update. What it needs of the camera, the world and the game objects comes
// through services the game installs.
#pragma once

#include <cstdint>
#include <vector>

struct GameSoundServices {
  int (*gameRunning)() = nullptr;
  int (*backgroundScene)() = nullptr;
  int (*hasActiveWorld)() = nullptr;
  int (*viewPausedByWindow)() = nullptr;  // an open interface window pauses the game view
  // Camera eye (x, y, height) and look-at point (x, y), in cells; direction byte.
  void (*cameraEye)(float* x, float* y, float* height) = nullptr;
  void (*cameraLookAt)(float* x, float* y) = nullptr;
  int (*cameraDirection)() = nullptr;
  // Active world: area bounds in cells, terrain height (1/256 cell, 15 bits)
  // of a cell, rain intensity and wind strength in percent.
  void (*worldArea)(int* minX, int* minY, int* maxX, int* maxY) = nullptr;
  int (*terrainHeight)(int cellX, int cellY) = nullptr;
  int (*rainIntensity)() = nullptr;
  int (*windStrength)() = nullptr;
  // Plays the sound events and deferred talk of every object heard in one
  // 4 x 4-cell block of the object grid, each object once per pass (the
  // pass starts with beginPass).
  void (*beginPass)() = nullptr;
  void (*hearBlock)(int blockX, int blockY) = nullptr;
};
void SetGameSoundServices(const GameSoundServices& services);
const GameSoundServices& GetGameSoundServices();

enum : int { AMBIENT_RAIN = 1, AMBIENT_WIND = 2 };

struct GameSoundStepState {
  int ambientFlags = 0;
  int rainLevel = 0;
  int windLevel = 0;
  std::vector<int> blockX, blockY;  // the pass's blocks in visiting order
};
extern GameSoundStepState g_GameSoundStep;

void UpdateGameSound();
// The installed background-scene answer (0 without services).
int SoundIsBackgroundSceneForGame();

// The blocks of a pass: the listener's block, then a square spiral of rings
// 1..(range >> 2) x 2 + 1, keeping those inside the block bounds.
void BuildSoundAreaBlocks(int centerX, int centerY, int range, int minBlockX, int minBlockY, int maxBlockX,
                          int maxBlockY, std::vector<int>* xs, std::vector<int>* ys);

// Left and right levels (0..255) of a point for ears at eye +- 15 x side,
// at eye height: each 12 / distance, clamped to 0..1; swap exchanges them.
void ComputeEarLevels(const float eye[3], const float side[2], const float point[3], int swap, int* left,
                      int* right);
