// Keyboard and mouse buffers over the SDL event stream (an event watch, so
// the window's own message pump is left as it is).
#include "platform/input/input.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/input/dik.h"

namespace input_cpp {

// One device's event queue and its acquisition. An event that arrives while the device is
// unacquired is not queued, although the immediate state in State still follows it.
struct Device {
  bool acquired = false;
  std::deque<InputEvent> buffer;
  bool overflow = false;
  // The next failTimes reads of this device return failResult; ReadCheck counts them down before
  // it looks at acquired.
  int32_t failResult = INPUT_OK;
  int32_t failTimes = 0;
};

// Everything the module knows, created by Input_Create and deleted by Input_Destroy. keys and
// mouse are the immediate state and are kept apart from the queues, so reading one does not drain
// the other.
struct State {
  bool watching = false;
  // Indexed by InputDevice: keyboard 0, mouse 1. The public functions reject other values before
  // indexing.
  Device devices[2];
  uint8_t keys[256] = {};
  InputMouseState mouse = {};
  uint32_t sequence = 0;
  // Replaces SDL's ticks in Input_GetTickCount when set. Events translated from SDL are still
  // stamped from SDL's own ticks.
  uint32_t (*clock)() = nullptr;
  bool fakeLocks = false;
  int32_t locks[3] = {};
  bool systemCursor = false;
  // The position the feed moves. Input_GetCursorPos reports it only when the event stream is not
  // watched.
  int32_t cursorX = 0, cursorY = 0;
  // The window system's own time of the event being translated (in input
  // clock milliseconds), taken from the raw event that precedes SDL's events
  // for it; SDL stamps its events when they are pumped, once a frame.
  bool haveEventTime = false;
  uint32_t eventTime = 0;
  // Input clock minus server time, the smallest seen (the least delayed
  // event), and the last stamp given: stamps never go back.
  bool haveOffset = false;
  uint32_t serverOffset = 0, lastStamp = 0;
  bool sysWmWasOn = false;
};

// Not recursive: the helpers in this namespace expect it to be held already and must not take it
// themselves.
std::mutex g_lock;
State* g_state = nullptr;

// Queues one event for an acquired device. The caller holds g_lock and has checked g_state.
void Push(InputDevice which, uint32_t offset, uint32_t data, uint32_t time) {
  Device& d = g_state->devices[which];
  // The number is taken before the event can be dropped, so dropped events leave gaps. If event 5
  // meets an unacquired device, the next one queued carries 6.
  uint32_t sequence = g_state->sequence++;
  if (!d.acquired) return;
  // A full queue keeps its oldest events and loses the new one: with 256 waiting, the 257th only
  // sets the flag, which the next successful Input_GetDeviceData reports.
  if (d.buffer.size() >= kInputBufferSize) {
    d.overflow = true;
    return;
  }
  d.buffer.push_back(InputEvent{offset, data, time, sequence, 0});
}

// Key number 0 means no key and is ignored. The state is set before Push, so it is right even when
// the event itself is dropped.
void KeyEvent(uint8_t dik, bool down, uint32_t time) {
  if (!dik) return;
  g_state->keys[dik] = down ? 0x80 : 0;
  Push(INPUT_KEYBOARD, dik, down ? 0x80 : 0, time);
}

// One motion becomes two to four events with the same stamp. A move of dx 3, dy 0 to (100, 50)
// queues X 3, POS_X 100 and POS_Y 50. A negative step keeps its bits in the unsigned data: -1 is
// stored as 0xFFFFFFFF.
void MoveEvent(int32_t dx, int32_t dy, int32_t x, int32_t y, uint32_t time) {
  g_state->mouse.x += dx;
  g_state->mouse.y += dy;
  if (dx) Push(INPUT_MOUSE, INPUT_MOUSE_X, uint32_t(dx), time);
  if (dy) Push(INPUT_MOUSE, INPUT_MOUSE_Y, uint32_t(dy), time);
  Push(INPUT_MOUSE, INPUT_MOUSE_POS_X, uint32_t(x), time);
  Push(INPUT_MOUSE, INPUT_MOUSE_POS_Y, uint32_t(y), time);
}

void ButtonEvent(int32_t button, bool down, uint32_t time) {
  // Also rejects the -1 that Watch passes for a button it does not map. Buttons 0 to 7 use offsets
  // 12 to 19, just below INPUT_MOUSE_POS_X at 20.
  if (button < 0 || button >= 8) return;
  g_state->mouse.buttons[button] = down ? 0x80 : 0;
  Push(INPUT_MOUSE, INPUT_MOUSE_BUTTON0 + uint32_t(button), down ? 0x80 : 0, time);
}

void WheelEvent(int32_t delta, uint32_t time) {
  g_state->mouse.wheel += delta;
  Push(INPUT_MOUSE, INPUT_MOUSE_WHEEL, uint32_t(delta), time);
}

// Server time `serverMs` (when the event happened) on the input clock, read
// at `now` (when it is translated). The offset between the clocks is the
// smallest now - server time seen: the event delayed least.
uint32_t ServerTimeToInputClock(uint32_t serverMs, uint32_t now) {
  State& s = *g_state;
  // Unsigned arithmetic may wrap and still cancels out below. Server 5000 seen at 1200 gives
  // offset -3800 and stamp 1200; server 5100 seen at 1310 gives -3790, which is not smaller, so
  // -3800 stays and the stamp is 1300, 10 ms before it was translated.
  const uint32_t offset = now - serverMs;
  // The signed difference orders the offsets correctly even when they lie on both sides of the
  // 32-bit wrap.
  if (!s.haveOffset || int32_t(offset - s.serverOffset) < 0) s.serverOffset = offset, s.haveOffset = true;
  uint32_t stamp = serverMs + s.serverOffset;
  // Needed when a server time is lower than the one before: 5090 after 5100 would give 1290 and is
  // held at 1300. A lastStamp of 0 counts as none given yet.
  if (s.lastStamp && int32_t(stamp - s.lastStamp) < 0) stamp = s.lastStamp;
  s.lastStamp = stamp;
  return stamp;
}

// Notes the time of the raw window-system event SDL translates next.
void RawEvent(const SDL_SysWMmsg* msg) {
  // Cleared first, so a raw event without a usable time makes When fall back to SDL's stamp
  // instead of reusing an older event's time. Once set, the time serves every SDL event up to the
  // next raw one.
  g_state->haveEventTime = false;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = msg->msg.x11.event;
  uint32_t serverMs = 0;
  switch (x.type) {
    case KeyPress:
    case KeyRelease: serverMs = uint32_t(x.xkey.time); break;
    case ButtonPress:
    case ButtonRelease: serverMs = uint32_t(x.xbutton.time); break;
    case MotionNotify: serverMs = uint32_t(x.xmotion.time); break;
    default: return;
  }
  if (serverMs == 0) return;  // CurrentTime: the sender gave none
  g_state->eventTime = ServerTimeToInputClock(serverMs, SDL_GetTicks());
  g_state->haveEventTime = true;
#else
  (void)msg;
#endif
}

// When the event happened: the raw event's time, else SDL's stamp.
uint32_t When(uint32_t sdlStamp) { return g_state->haveEventTime ? g_state->eventTime : sdlStamp; }

// Called by SDL for each event added to its queue. It only observes: the event stays queued for
// the program's own loop.
int SDLCALL Watch(void*, SDL_Event* e) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return 1;
  switch (e->type) {
    case SDL_SYSWMEVENT: RawEvent(e->syswm.msg); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Auto-repeat is skipped entirely, so a held key gives one press and one release and uses no
      // sequence numbers in between.
      if (!e->key.repeat) KeyEvent(Input_DikFromScancode(e->key.keysym.scancode), e->type == SDL_KEYDOWN, When(e->key.timestamp));
      break;
    case SDL_MOUSEMOTION:
      MoveEvent(e->motion.xrel, e->motion.yrel, e->motion.x, e->motion.y, When(e->motion.timestamp));
      break;
    // One notch is 120 and two notches the other way are -240.
    case SDL_MOUSEWHEEL: WheelEvent(e->wheel.y * kInputWheelStep, When(e->wheel.timestamp)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL numbers the middle button before the right one; here right is 1 and middle is 2, so
      // the numbers cannot be passed through.
      int32_t b = -1;
      switch (e->button.button) {
        case SDL_BUTTON_LEFT: b = 0; break;
        case SDL_BUTTON_RIGHT: b = 1; break;
        case SDL_BUTTON_MIDDLE: b = 2; break;
        case SDL_BUTTON_X1: b = 3; break;
        case SDL_BUTTON_X2: b = 4; break;
        default: break;
      }
      ButtonEvent(b, e->type == SDL_MOUSEBUTTONDOWN, When(e->button.timestamp));
      break;
    }
    default: break;
  }
  return 1;
}

// A pending injected failure of a read, or the device's own state.
int32_t ReadCheck(Device& d) {
  // An injected failure comes first, so it shows on an unacquired device too. Each read, buffered
  // or immediate, uses up one.
  if (d.failTimes > 0) {
    --d.failTimes;
    return d.failResult;
  }
  return d.acquired ? INPUT_OK : INPUT_ERR_NOTACQUIRED;
}

}  // namespace input_cpp

using namespace input_cpp;

void Input_Create(int32_t watchEvents) {
  // Must come before the lock is taken, because Input_Destroy locks the same mutex. It also makes
  // a second Input_Create start from a fresh state.
  Input_Destroy();
  std::lock_guard<std::mutex> hold(g_lock);
  g_state = new State;
  g_state->watching = watchEvents != 0;
  if (g_state->watching) {
    // The raw events carry the time each input happened.
    g_state->sysWmWasOn = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) == SDL_ENABLE;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(Watch, nullptr);
  }
}

void Input_Destroy() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  if (g_state->watching) {
    SDL_DelEventWatch(Watch, nullptr);
    // Raw events are switched off again only if they were off before Input_Create, so another user
    // of them keeps receiving them.
    if (!g_state->sysWmWasOn) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  }
  delete g_state;
  g_state = nullptr;
}

bool Input_Exists() { return g_state != nullptr; }

// Both acquiring and releasing empty the queue and forget an overflow, even if the device was
// already in that mode. The immediate state is not reset: a key held across the call still reads
// as held.
int32_t Input_Acquire(InputDevice device, int32_t on) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state || (device != INPUT_KEYBOARD && device != INPUT_MOUSE)) return INPUT_ERR_NOTCREATED;
  Device& d = g_state->devices[device];
  d.acquired = on != 0;
  d.buffer.clear();
  d.overflow = false;
  return INPUT_OK;
}

bool Input_IsAcquired(InputDevice device) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_state && (device == INPUT_KEYBOARD || device == INPUT_MOUSE) && g_state->devices[device].acquired;
}

// Removes events oldest first. A null count asks for none, and a null events pointer discards the
// events it counts.
int32_t Input_GetDeviceData(InputDevice device, InputEvent* events, uint32_t* count) {
  std::lock_guard<std::mutex> hold(g_lock);
  uint32_t wanted = count ? *count : 0;
  // Zeroed before the checks, so a failed read reports no events. The queue is left as it was in
  // that case.
  if (count) *count = 0;
  if (!g_state || (device != INPUT_KEYBOARD && device != INPUT_MOUSE)) return INPUT_ERR_NOTCREATED;
  Device& d = g_state->devices[device];
  if (int32_t r = ReadCheck(d); r != INPUT_OK) return r;
  uint32_t n = 0;
  if (wanted > kInputBufferSize) wanted = kInputBufferSize;
  while (n < wanted && !d.buffer.empty()) {
    if (events) events[n] = d.buffer.front();
    d.buffer.pop_front();
    ++n;
  }
  if (count) *count = n;
  // Reported once, together with the events just read, so *count is valid with this result. If 300
  // events arrive and the caller reads 100 at a time, it gets 100 with overflow, then 100 and 56
  // with INPUT_OK.
  if (d.overflow) {
    d.overflow = false;
    return INPUT_BUFFER_OVERFLOW;
  }
  return INPUT_OK;
}

int32_t Input_GetKeyboardState(uint8_t keys[256]) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return INPUT_ERR_NOTCREATED;
  if (int32_t r = ReadCheck(g_state->devices[INPUT_KEYBOARD]); r != INPUT_OK) return r;
  memcpy(keys, g_state->keys, 256);
  return INPUT_OK;
}

int32_t Input_GetMouseState(InputMouseState* state) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return INPUT_ERR_NOTCREATED;
  if (int32_t r = ReadCheck(g_state->devices[INPUT_MOUSE]); r != INPUT_OK) return r;
  *state = g_state->mouse;
  // Movement and wheel restart from zero after each successful read; buttons stay, since they are
  // states and not sums.
  g_state->mouse.x = g_state->mouse.y = g_state->mouse.wheel = 0;
  return INPUT_OK;
}

void Input_GetLockStates(int32_t* num, int32_t* caps, int32_t* scroll) {
  std::lock_guard<std::mutex> hold(g_lock);
  int32_t l[3] = {};
  // SDL answers when no lock states were fed, even before Input_Create.
  if (g_state && g_state->fakeLocks) {
    memcpy(l, g_state->locks, sizeof(l));
  } else {
    SDL_Keymod m = SDL_GetModState();
    l[0] = (m & KMOD_NUM) != 0, l[1] = (m & KMOD_CAPS) != 0, l[2] = (m & KMOD_SCROLL) != 0;
  }
  if (num) *num = l[0];
  if (caps) *caps = l[1];
  if (scroll) *scroll = l[2];
}

void Input_ToggleLock(uint8_t dik) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  // The index follows the order of locks: Num, Caps, Scroll. Another key gives -1 and changes
  // nothing.
  int index = dik == DIK_NUMLOCK ? 0 : dik == DIK_CAPITAL ? 1 : dik == DIK_SCROLL ? 2 : -1;
  if (index < 0) return;
  if (g_state->fakeLocks) {
    g_state->locks[index] ^= 1;
    return;
  }
  // The window system owns its lock states; ours follow them.
  SDL_Keymod m = SDL_GetModState();
  const SDL_Keymod bit = index == 0 ? KMOD_NUM : index == 1 ? KMOD_CAPS : KMOD_SCROLL;
  SDL_SetModState(SDL_Keymod(m ^ bit));
}

uint32_t Input_GetTickCount() {
  if (g_state && g_state->clock) return g_state->clock();
  return SDL_GetTicks();
}

void Input_SetSystemCursor(int32_t on) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  g_state->systemCursor = on != 0;
  if (g_state->watching) SDL_SetRelativeMouseMode(on ? SDL_FALSE : SDL_TRUE);
}

void Input_ClipCursor(int32_t on) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state || !g_state->watching) return;
  // Applies to the window under the mouse at this moment. Without one the request is dropped, not
  // remembered.
  if (SDL_Window* w = SDL_GetMouseFocus()) SDL_SetWindowGrab(w, on ? SDL_TRUE : SDL_FALSE);
}

void Input_GetCursorPos(int32_t* x, int32_t* y) {
  std::lock_guard<std::mutex> hold(g_lock);
  int cx = 0, cy = 0;
  if (g_state && !g_state->watching) {
    cx = g_state->cursorX, cy = g_state->cursorY;
  } else {
    SDL_GetMouseState(&cx, &cy);
  }
  if (x) *x = cx;
  if (y) *y = cy;
}

void Input_SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  // Setting this queues no motion; the next InputFeed_MouseTo measures its movement from here.
  g_state->cursorX = x, g_state->cursorY = y;
  if (g_state->watching)
    if (SDL_Window* w = SDL_GetMouseFocus()) SDL_WarpMouseInWindow(w, x, y);
}

void InputFeed_Key(uint8_t dik, int32_t down, uint32_t time) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_state) KeyEvent(dik, down != 0, time);
}

void InputFeed_MouseMove(int32_t dx, int32_t dy, uint32_t time) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  // The sum is not limited to a window, so the position may become negative.
  g_state->cursorX += dx, g_state->cursorY += dy;
  MoveEvent(dx, dy, g_state->cursorX, g_state->cursorY, time);
}

void InputFeed_MouseTo(int32_t x, int32_t y, uint32_t time) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  // Taken before the position is overwritten. From (10, 20) to (15, 20) gives dx 5, dy 0; a move
  // to the same place still queues both POS events.
  const int32_t dx = x - g_state->cursorX, dy = y - g_state->cursorY;
  g_state->cursorX = x, g_state->cursorY = y;
  MoveEvent(dx, dy, x, y, time);
}

void InputFeed_MouseButton(int32_t button, int32_t down, uint32_t time) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_state) ButtonEvent(button, down != 0, time);
}

void InputFeed_Wheel(int32_t delta, uint32_t time) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_state) WheelEvent(delta, time);
}

void InputFeed_LoseKey(uint8_t dik, int32_t down) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Bypasses Push, so no sequence number is used and only Input_GetKeyboardState shows the change.
  if (g_state) g_state->keys[dik] = down ? 0x80 : 0;
}

void InputFeed_SetClock(uint32_t (*clock)()) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_state) g_state->clock = clock;
}

void InputFeed_SetLockStates(int32_t num, int32_t caps, int32_t scroll) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state) return;
  g_state->fakeLocks = true;
  // Stored as exactly 0 or 1, which the ^= 1 in Input_ToggleLock relies on. The fed states stay in
  // force until the state is created anew.
  g_state->locks[0] = num != 0, g_state->locks[1] = caps != 0, g_state->locks[2] = scroll != 0;
}

void InputFeed_FailReads(InputDevice device, int32_t result, int32_t times) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_state || (device != INPUT_KEYBOARD && device != INPUT_MOUSE)) return;
  // Replaces failures still pending; a times of 0 cancels them.
  g_state->devices[device].failResult = result;
  g_state->devices[device].failTimes = times;
}
