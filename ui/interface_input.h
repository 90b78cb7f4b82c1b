// Keyboard and mouse of the interface: buffered device events merged in the
// order they happened, key and button state, lost transitions synthesised
// from the device state, key repeats, clicks and double clicks, all handed
// to the interface message hook. The pointer is kept in 1/8-pixel units: in
// full screen it moves by the mouse's movement (scaled by the screen width
// and the sensitivity), in a window it is the window system's pointer.
#pragma once

#include <cstdint>

#include "platform/input/input.h"
#include "ui/window_messages.h"

// Modifier byte passed with every message.
enum : uint32_t {
  IMOD_LBUTTON = 0x01,
  IMOD_RBUTTON = 0x02,
  IMOD_SHIFT = 0x04,
  IMOD_CONTROL = 0x08,
  IMOD_MBUTTON = 0x10,
  IMOD_ALT = 0x20,
  IMOD_KEYHELD = 0x40,
  IMOD_REPEAT = 0x80,  // a repeat, or the button-up that completes a double click
};

// PollInput flag: states are updated but no message is sent.
constexpr uint32_t kPollNoMessages = 0x10000;

// {key, characters, time} for keys; {x, y, event data} in pixels for the mouse.
typedef void (*InterfaceMessageHook)(uint32_t message, uint32_t modifiers, const uint32_t data[3]);
void SetInterfaceMessageHook(InterfaceMessageHook hook);

// A held key and its next repeat time.
struct CHeldKey {
  uint32_t key;
  uint32_t characters;
  uint32_t nextRepeat;
};

// Held keys sorted by the low byte of the key code, at most one per code.
class CHeldKeySet {
 public:
  int32_t Find(uint32_t key) const;
  int32_t Insert(uint32_t key, uint32_t characters, uint32_t time);
  void Remove(int32_t index);
  void Clear();
  int32_t Count() const { return m_count; }
  CHeldKey& operator[](int32_t index) { return m_items[index]; }

 private:
  void Grow();
  CHeldKey* m_items = nullptr;
  int32_t m_count = 0, m_capacity = 0;

 public:
  CHeldKeySet() = default;
  CHeldKeySet(const CHeldKeySet&) = delete;
  CHeldKeySet& operator=(const CHeldKeySet&) = delete;
  ~CHeldKeySet() { Clear(); }
};

int32_t InitDirectInput(int32_t screenWidth, int32_t fullScreen);
int32_t AcquireInput(int32_t on);
void ShutdownInput();
// 0, 1 when reading the mouse failed, 2 when reading the keyboard failed.
int32_t PollInput(uint32_t flags);
void DiscardPendingInput();
void ProcessKeyboardEvent(const InputEvent& event, uint32_t flags);
void ProcessMouseInput(const InputEvent& event, uint32_t flags);
// Bits 0-7 virtual key, 8-15 the character typed, 24 Alt down, 25 a system
// character; 0 for a key without a virtual key.
uint32_t KeyToWindowsMessage(uint32_t key, uint32_t data, int32_t repeat);
uint32_t ScanCodeToVirtualKey(uint32_t key, uint32_t* scan);

void SetMouseOptions(int32_t screenWidth, int32_t fullScreen);
void SetSystemCursorMode(int32_t on);
int32_t GetSystemCursorMode();
void ClipCursorToWindow(int32_t on);
void ReadSystemCursor();
void SetMousePosition(int32_t x, int32_t y, int32_t wheel);
void MoveMousePointer(int32_t x, int32_t y);
void EnableInputEvents(int32_t on);
void SetButtonPressPoint(uint32_t buttonMask, int32_t useGiven, int32_t x, int32_t y);
int32_t IsDraggedBeyond(uint32_t buttonMask, int32_t pixels, int32_t* x, int32_t* y);
int32_t IsDragged(uint32_t buttonMask, int32_t* x, int32_t* y);
int32_t GetPressPointIfMoved(uint32_t buttonMask, int32_t* x, int32_t* y);

// State the interface and the options screen read and set.
uint32_t GetInputModifiers();
int32_t GetMouseX8();  // 1/8 pixel
int32_t GetMouseY8();
int32_t GetWheelValue();
const uint8_t* GetInputKeys();
// An input replay sets the button bits (1 left, 2 right, 16 middle) and
// bit 7 of a key's state; other modifiers and key bits stay.
void SetInputButtons(uint32_t buttonBits);
void SetInputKeyDown(int32_t code, int32_t down);
void SetPointerSensitivity(float factor);
void SetSwapButtons(int32_t on);
extern int32_t g_InterfaceWheelMessages;  // 1
