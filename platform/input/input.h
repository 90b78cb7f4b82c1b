// Buffered keyboard and mouse in the shape the engine reads them: per device
// a buffer of up to 256 events {offset, data, time stamp, sequence number},
// the immediate device state, acquisition, and the cursor modes. Events come
// from the window system's event stream, or from the fake feed in tests.
#pragma once

#include <cstdint>

enum InputDevice : int32_t { INPUT_KEYBOARD = 0, INPUT_MOUSE = 1 };

// Results of the reads. A buffer overflow keeps the events that fitted and
// drops the rest; it is not a success.
enum : int32_t {
  INPUT_OK = 0,
  INPUT_BUFFER_OVERFLOW = 1,
  INPUT_ERR_INPUTLOST = int32_t(0x8007001E),
  INPUT_ERR_NOTACQUIRED = int32_t(0x8007000C),
  INPUT_ERR_NOTCREATED = int32_t(0x80004005),
};

// Mouse event offsets; a button event's data has bit 7 set while pressed.
// X and Y carry the movement; POS_X and POS_Y, which follow them in every
// motion, the pointer's position in the focus window (pixels, signed).
enum : uint32_t {
  INPUT_MOUSE_X = 0,
  INPUT_MOUSE_Y = 4,
  INPUT_MOUSE_WHEEL = 8,
  INPUT_MOUSE_BUTTON0 = 12,
  INPUT_MOUSE_POS_X = 20,
  INPUT_MOUSE_POS_Y = 24,
};
constexpr uint32_t kInputBufferSize = 256;
constexpr int32_t kInputWheelStep = 120;

struct InputEvent {
  uint32_t offset;     // key number (keyboard) or mouse offset
  uint32_t data;       // 0x80 pressed / 0 released, or a signed movement
  uint32_t timeStamp;  // ms
  uint32_t sequence;   // shared by both devices, in the order events happened
  uint32_t appData;
};

struct InputMouseState {
  int32_t x, y, wheel;  // movement since the last state read
  uint8_t buttons[8];   // bit 7 while held
};

// Starts watching the event stream (with `watchEvents`; tests pass 0 and use
// the feed). Devices start unacquired.
void Input_Create(int32_t watchEvents);
void Input_Destroy();
bool Input_Exists();
// Acquired devices buffer events; releasing empties the buffer.
int32_t Input_Acquire(InputDevice device, int32_t on);
bool Input_IsAcquired(InputDevice device);
// Moves up to *count (at most 256) buffered events out; *count becomes the number read.
int32_t Input_GetDeviceData(InputDevice device, InputEvent* events, uint32_t* count);
int32_t Input_GetKeyboardState(uint8_t keys[256]);
int32_t Input_GetMouseState(InputMouseState* state);
// Num Lock, Caps Lock, Scroll Lock as the system has them now.
void Input_GetLockStates(int32_t* num, int32_t* caps, int32_t* scroll);
// Presses a lock key once (to put a lock state back).
void Input_ToggleLock(uint8_t dik);
// Milliseconds of the input clock (the event time stamps).
uint32_t Input_GetTickCount();

// Cursor modes: the system cursor (shown, absolute) or an exclusive mouse
// (hidden, relative movement); clipping the cursor to the focus window.
void Input_SetSystemCursor(int32_t on);
void Input_ClipCursor(int32_t on);
// The system cursor's position in the focus window.
void Input_GetCursorPos(int32_t* x, int32_t* y);
void Input_SetCursorPos(int32_t x, int32_t y);

// The fake feed: events as a device would buffer them (time stamps given),
// the clock, lock states and injected read results.
void InputFeed_Key(uint8_t dik, int32_t down, uint32_t time);
void InputFeed_MouseMove(int32_t dx, int32_t dy, uint32_t time);
// A motion to window pixel (x, y) from the fed cursor position.
void InputFeed_MouseTo(int32_t x, int32_t y, uint32_t time);
void InputFeed_MouseButton(int32_t button, int32_t down, uint32_t time);
void InputFeed_Wheel(int32_t delta, uint32_t time);
// Changes the device state without buffering an event (an event lost).
void InputFeed_LoseKey(uint8_t dik, int32_t down);
void InputFeed_SetClock(uint32_t (*clock)());
void InputFeed_SetLockStates(int32_t num, int32_t caps, int32_t scroll);
// The next reads of a device return `result` this many times.
void InputFeed_FailReads(InputDevice device, int32_t result, int32_t times);
