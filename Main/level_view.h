// The active world's level on screen: the engine level with the world's
// terrain, a camera over the first starting point, and the game frame drawn
// by the renderer. docs/renderer.md describes the hand-over.
#pragma once

#include <cstdint>

// Fills the renderer's terrain hooks and the shell's game-frame drawing.
void InstallLevelView();
// Game frames the level view has drawn since start.
int32_t LevelViewFramesDrawn();
