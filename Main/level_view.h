// The active world's level on screen: the engine level with the world's
// terrain, a camera over the first starting point, and the game frame drawn
// by the renderer. docs/renderer.md describes the hand-over.
#pragma once

#include <cstdint>

class CWorld;

// Fills the renderer's terrain hooks and the shell's game-frame drawing.
void InstallLevelView();
// Shows a world as the game frame does (its terrain, water, sky and a
// camera over its first starting point); null deletes the engine level.
// The game frame follows the session's active world through this.
void LevelViewShowWorld(CWorld* world);
// Game frames the level view has drawn since start.
int32_t LevelViewFramesDrawn();
// The camera of the game frame for the sound layer, in cells: eye (x, y,
// height), look-at point, the horizontal side vector and the direction byte;
// false while no world is shown.
bool LevelViewSoundCamera(float eye[3], float lookAt[2], float side[2], int* direction);
