// The window manager: the list of open top-level windows, the input capture,
// hover tracking, message routing, the per-pass update and the draw passes.
#pragma once

#include <cstdint>

#include "ui/window.h"

// Event record of a routed message: the mouse position in interface pixels
// and the wheel delta, or the key code and the key word.
struct InterfaceEvent {
  int32_t x, y, delta;
  uint32_t keyCode, keyWord;
};

// Steps of the manager that belong to other systems; null entries are skipped.
struct WindowManagerHooks {
  // Key up of Print Screen, F9, F10, F11; non-zero when it consumed the key.
  int32_t (*captureKey)(uint32_t keyCode);
  // The input recorder; non-zero while a replay consumes the message.
  int32_t (*recordMessage)(uint32_t message, const InterfaceEvent& event, uint32_t mods);
  void (*layoutToolKey)(uint32_t keyCode);
  // While the game interface is active it decides; returns -1 when inactive.
  int32_t (*gameInput)(uint32_t message, const InterfaceEvent& event, uint32_t mods);
  void (*setMultisampling)(int32_t on);
  void (*restoreRenderStates)();
  void (*updateTools)();
};
void SetWindowManagerHooks(const WindowManagerHooks& hooks);
const WindowManagerHooks& GetWindowManagerHooks();

// The interface clock (1/30 s) the update runs on.
void SetInterfaceClock(uint32_t clock);
uint32_t GetInterfaceClock();

void AddInterfaceWindow(CInterfaceWindow* window);
void RemoveInterfaceWindow(CInterfaceWindow* window);
void SetInputCapture(CInterfaceElement* element, int32_t exclusive);
CInterfaceElement* GetInputCapture(int32_t* exclusive);
// Hands a mouse message to the element's handler for it (0 for other messages).
int32_t SendMouseMessage(CInterfaceElement* t, uint32_t message, int32_t x, int32_t y, int32_t delta, uint32_t mods);
CInterfaceWindow* InterfaceWindowFromPoint(int32_t x, int32_t y, int32_t onlyEnabled);
CInterfaceElement* InterfaceControlFromPoint(int32_t x, int32_t y, int32_t onlyEnabled);
CInterfaceWindow* GetInterfaceWindow(int32_t index);
int32_t GetInterfaceWindowCount();
CInterfaceElement* GetHoverElement();
uint8_t GetLastInterfaceKey();

int32_t DispatchInterfaceMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods);
int32_t DispatchMouseMove(int32_t x, int32_t y, uint32_t mods);
int32_t InterfaceHookMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods);
// Adapter for the input layer's message hook.
void InterfaceInputHook(uint32_t message, uint32_t modifiers, const uint32_t data[3]);

void UpdateInterface();
// Pass 0 draws the windows below the labels from the topmost game-pausing
// window up (what lies below it stays as it was drawn), or every one with
// `belowPause`; pass 1 the labels and tooltips (layer 10).
void DrawInterfaceWindows(int32_t lastPass, int32_t belowPause = 0);
void PrepareInterfaceWindows();
void NotifyInterfaceDevice(int32_t restored);
void RemoveAllInterfaceWindows();
int32_t RemoveInterfaceWindowsBelow(CInterfaceWindow* window);
void CloseDialogsBelow(CInterfaceWindow* window);
void SendInterfaceWindowToBottom(CInterfaceWindow* window);
void BringInterfaceWindowToTop(CInterfaceWindow* window);
void PlaceInterfaceWindowAbove(CInterfaceWindow* window, CInterfaceWindow* other);
void PlaceInterfaceWindowBelow(CInterfaceWindow* window, CInterfaceWindow* other);

// 1 while a window that pauses the game is open and visible.
int32_t GetInterfaceGamePause();
void SetInterfaceGamePause(int32_t paused);
