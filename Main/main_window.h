// The main window: creation, window procedure, splash, display-mode changes,
// input release.
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

extern int32_t g_HiddenByProgram;

int CreateMainWindow(int32_t width, int32_t height, int32_t fullScreen);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ResizeMainWindow(int32_t width, int32_t height, int32_t fullScreen);
// An unavailable mode changes nothing and still returns 1; 0 means the device could not be
// recreated and the quit flag is set.
int ChangeDisplayMode(int32_t width, int32_t height, int32_t fullScreen);
void RequestDisplayModeChange(int32_t width, int32_t height, int32_t fullScreen, int32_t screenId);
void PaintSplash(const char* fileName);
void DestroyMainWindow();
void HideMainWindow(int flag);
void RestoreMainWindow();
// Returns 1 also when input is already in the wanted state; 0 leaves g_InputReleased as it was.
int ReleaseInput(int release);
