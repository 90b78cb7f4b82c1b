// Developer aids run by the interface update while their console switches
// are on: the layout tool (rectangles of the window and control under the
// pointer, moved with the arrow keys) and the camera panel (the seven view
// values of 3D interface pictures edited with the keyboard).
#pragma once

#include <cstdint>

// Console variables of the camera panel, the lighting override and the
// layout tool (registered by RegisterInterfaceConsoleItems).
struct InterfaceViewValues {
  float x, y, z, c, a, b, s;  // C: camera Z, S: speed alpha
};
extern int32_t g_CameraPanelGlobal, g_CameraPanelElement;
extern InterfaceViewValues g_InterfaceView, g_InterfaceViewStep;
extern int32_t g_InterfaceLightingOverride;
extern int32_t g_InterfaceLight1, g_InterfaceLight2, g_InterfaceLight6, g_InterfaceLight7, g_InterfaceLight4;
extern uint32_t g_InterfaceLight3, g_InterfaceLight5;
extern int32_t g_LayoutToolOn;
extern float g_InterfaceLightWeight2, g_InterfaceLightWeight1;

// What the tools need of the game view and the host; null entries do nothing.
struct InterfaceToolServices {
  void (*printAt)(int32_t column, int32_t row, const char* text);  // the screen-text grid
  void (*setClipboard)(const char* text);
  // The clipboard's text (UTF-8); false when there is none.
  bool (*getClipboard)(char* buffer, int32_t size);
};
void SetInterfaceToolServices(const InterfaceToolServices& services);
const InterfaceToolServices& GetInterfaceToolServices();

// Called with the key code of every key-down and with 0 once per update.
void LayoutToolUpdate(uint32_t keyCode);
void CameraPanelUpdate();
// Both tools, once per interface update.
void UpdateInterfaceTools();

// "%f\t..." of the seven values (X, Y, Z, S, C, A, B) with decimal commas.
void CopyViewParams(const float values[7]);
// Reads them back (commas or points); values that cannot be read keep theirs.
void PasteViewParams(float values[7]);
void ParseViewParams(const char* text, float values[7]);
