// Graphics settings and display modes: the values of the "Graphics" settings
// key with the overrides of the player profile and "-safemode", the display
// modes and multisample types the machine offers, the start display mode,
// and the creation of the 3D device with the view objects that live as long
// as it does. docs/game-view.md describes the values.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/win_types.h"

struct WindowDisplayMode;

struct DisplayModeSize {
  int32_t width, height;
};

// The seven quality values handed to the device layer.
struct GraphicsSettings {
  int32_t multisample = 0, mipLevel = 0, terrainMipLevel = 0, shadowSize = 2048, perObjectShadows = 1,
          lowQualityRenderer = 0, lowShaderVersion = 0;
};

// Overrides of the player profile and of "-safemode": a negative value
// leaves the settings value in force. All -1 at start.
void SetGraphicsOverrides(int32_t multisample, int32_t mipLevel, int32_t terrainMipLevel, int32_t shadowSize,
                          int32_t perObjectShadows, int32_t lowQualityRenderer, int32_t lowShaderVersion);
GraphicsSettings GetGraphicsOverrides();

// Where modes, the desktop size and the sample counts come from: the window
// layer (SDL's mode list and the OpenGL driver) unless tests set their own.
struct DisplayModeSource {
  bool (*listModes)(std::vector<WindowDisplayMode>* modes);
  bool (*desktopSize)(int* width, int* height);
  uint32_t (*sampleCounts)();  // bit n: n samples
};
void SetDisplayModeSource(const DisplayModeSource* source);

// Fills the mode list (sizes of at least 640 x 480, only 4:3 and 1280 x 1024
// while "Only4x3Modes" is set, each size once) and the two multisample lists;
// non-zero when a mode was found.
int32_t EnumerateDisplayModes();
const std::vector<DisplayModeSize>& GetDisplayModes();
// The mode's index in the list for full screen; windowed, 0 when the mode is
// smaller than the desktop in both directions; -1 otherwise.
int32_t IsDisplayModeUsable(int32_t width, int32_t height, int32_t fullScreen);
int32_t IsDisplayModeAvailable(int32_t width, int32_t height, int32_t fullScreen);

// The mode from "-safemode", "-renderer W,H,F" or the settings; 1 when one
// was obtained.
int32_t ReadStartDisplayMode(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine);
// A usable mode read as above, else (with allowDefault) the default size or
// the first listed mode, full screen, written to the settings.
int32_t ChooseStartDisplayMode(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine,
                               int32_t allowDefault, int32_t defaultWidth, int32_t defaultHeight);
void SaveDisplayMode(int32_t width, int32_t height, int32_t fullScreen);
// The device's size and screen mode.
void SaveCurrentDisplayMode();

int32_t ChooseMultisampleType(int32_t fullScreen);
int32_t GetFullscreenMultisampleType();
const std::vector<int32_t>& GetMultisampleTypes(int32_t fullScreen);
GraphicsSettings LoadGraphicsSettings(int32_t fullScreen);
void SaveGraphicsSettings(const GraphicsSettings& settings);
// Up to 512 gives 512, up to 1024 gives 1024, above 2048.
int32_t MapShadowBufferSize(int32_t size);

// The options screen's list: every mode, or the window sizes smaller than
// the size (the listed modes and the common 4:3 sizes, smallest first).
int32_t BuildOfferedModes(int32_t allModes, int32_t maxWidth, int32_t maxHeight);
// 1024 x 768 past the end.
void GetOfferedModeSize(int32_t index, int32_t* width, int32_t* height);

// The device with the settings for its kind; then the level manager, the
// preview camera, the device-loss handling of the view and the interface
// scale. 1 on success.
int32_t CreateGameDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen);
int32_t RecreateGameDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen);
// While the display mode changes: the screen black and the picture (a file
// of the data folder; none when missing) at its own size in the middle,
// presented at once. Nothing when the frame cannot begin.
void ShowSplashPicture(const char* fileName);
