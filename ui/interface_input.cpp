/*
 * Turns buffered keyboard and mouse events into interface messages for one hook, and keeps the
 * pointer, modifier and key state that the rest of the interface reads. PollInput drives it: it
 * reads both devices, merges their events by sequence number into ProcessKeyboardEvent and
 * ProcessMouseInput, makes up for missed transitions, then sends key repeats. Nearly all of it
 * works on the single g_state, with held keys kept apart in g_held. InitDirectInput comes first,
 * AcquireInput resynchronises the state whenever the devices are taken back, and ShutdownInput
 * restores the keyboard locks and resets g_state.
 */
#include "ui/interface_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/registry.h"
#include "platform/input/dik.h"
#include "platform/input/vkey.h"
#include "ui/interface_settings.h"

// Zero stops the wheel messages only; the running wheel total is still kept.
int32_t g_InterfaceWheelMessages = 1;

namespace interface_input_cpp {

// x and y are in eighths of a pixel, like mouseX and mouseY, so pixel 100 is stored as 800.
struct Point {
  int32_t x, y, wheel;
};

// The three AT_START bits hold the lock states found at start, which ShutdownInput puts back.
enum : uint32_t {
  FLAG_ACQUIRED = 1u << 0,
  FLAG_NUM_AT_START = 1u << 1,
  FLAG_CAPS_AT_START = 1u << 2,
  FLAG_SCROLL_AT_START = 1u << 3,
  FLAG_NO_EVENTS = 1u << 4,
  FLAG_TRANSLATE_NUM_KEYS = 1u << 31,
};

// Indexed by button number, in the order of the INPUT_MOUSE_BUTTON0 offsets after any left/right
// swap. The message numbers are computed from the same index, so the order must not change.
constexpr uint32_t kButtonBits[3] = {IMOD_LBUTTON, IMOD_RBUTTON, IMOD_MBUTTON};
// The distances are in eighths of a pixel and compared with "less than": a click may drift under 2
// pixels on each axis, a double click under 3.
constexpr int32_t kClickMs = 200, kDoubleClickMs = 400, kClickUnits = 16, kDoubleClickUnits = 24;
constexpr uint32_t kRepeatDelay = 250, kRepeatEvery = 150;

struct State {
  // Bit 0x80 of a byte means the key is down; for the lock keys bit 0x01 holds the toggle state,
  // so writers must keep the bits they don't mean to change.
  uint8_t keys[256] = {};
  uint32_t modifiers = 0;
  int32_t mouseX = 0, mouseY = 0, wheel = 0;
  Point press[3] = {};
  uint32_t pressTime[3] = {};
  Point lastClick[3] = {};
  // Zero means there is no earlier click that a double click could build on.
  uint32_t lastClickTime[3] = {};
  uint32_t flags = 0;
  int32_t systemCursor = 0, swapButtons = 0, fullScreen = 0;
  float speed = 0, sensitivity = 1.0f;
  // Set only when InitDirectInput created the devices, so that shutdown leaves devices made
  // elsewhere alone.
  bool ownsDevices = false;
};

State g_state;
CHeldKeySet g_held;
InterfaceMessageHook g_hook = nullptr;

void Send(uint32_t message, uint32_t modifiers, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t data[3] = {a, b, c};
  if (g_hook) g_hook(message, modifiers, data);
}

struct Translation {
  uint8_t dik, vk;
};
const Translation kTranslation[] = {{0xCB, 0x25}, {0xCD, 0x27}, {0xC8, 0x26}, {0xD0, 0x28},
                                    {0xD2, 0x2D}, {0xD3, 0x2E}, {0xC7, 0x24}, {0xCF, 0x23},
                                    {0xC9, 0x21}, {0xD1, 0x22}, {0x9C, 0x0D}};
// Used only while the TranslateNumKeys setting is on and NumLock is toggled on.
const Translation kNumKeys[] = {{0x52, 0x60}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x4B, 0x64}, {0x4C, 0x65},
                                {0x4D, 0x66}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x53, 0x6E}};

bool Down(uint8_t dik) { return (g_state.keys[dik] & 0x80) != 0; }

void SetBit(uint32_t bit, bool on) {
  if (on)
    g_state.modifiers |= bit;
  else
    g_state.modifiers &= ~bit;
}

// The upper bound is inclusive: 640 pixels allow 0 to 5120, so a position can equal the width
// itself. The 64-bit argument lets callers add or multiply before clamping without overflow;
// pixels must not be negative.
int32_t ClampUnits(int64_t v, int32_t pixels) { return int32_t(std::clamp<int64_t>(v, 0, int64_t(pixels) * 8)); }

// Reads a device, acquiring again while input is lost.
int32_t ReadDevice(InputDevice device, InputEvent* events, uint32_t* count) {
  // count is both buffer size on entry and event count on return, so the size is saved and put
  // back before each retry.
  const uint32_t wanted = *count;
  int32_t r = Input_GetDeviceData(device, events, count);
  for (int tries = 0; r == INPUT_ERR_INPUTLOST && tries < 16; ++tries) {
    // Besides taking the device back, this reloads the keys and modifiers and empties the held-key
    // set, so a retry also resynchronises the state.
    AcquireInput(1);
    *count = wanted;
    r = Input_GetDeviceData(device, events, count);
  }
  return r;
}

// Starts from zero, which also drops IMOD_KEYHELD; that fits because AcquireInput empties g_held
// beforehand. The mouse state passed in must be unswapped, since the left/right swap is applied
// here.
void RebuildModifiers(const InputMouseState& mouse) {
  g_state.modifiers = 0;
  const int32_t left = g_state.swapButtons ? 1 : 0, right = g_state.swapButtons ? 0 : 1;
  SetBit(IMOD_LBUTTON, mouse.buttons[left] & 0x80);
  SetBit(IMOD_RBUTTON, mouse.buttons[right] & 0x80);
  SetBit(IMOD_MBUTTON, mouse.buttons[2] & 0x80);
  SetBit(IMOD_SHIFT, Down(DIK_LSHIFT) || Down(DIK_RSHIFT));
  SetBit(IMOD_CONTROL, Down(DIK_LCONTROL) || Down(DIK_RCONTROL));
  SetBit(IMOD_ALT, Down(DIK_LMENU) || Down(DIK_RMENU));
}

void SendRepeats(const uint8_t* keyboard, uint32_t flags) {
  const uint32_t now = Input_GetTickCount();
  // Runs backwards so that removing an entry doesn't make the loop skip the one that moves into
  // its place.
  for (int32_t i = g_held.Count() - 1; i >= 0; --i) {
    CHeldKey& h = g_held[i];
    // The signed difference stays right when the tick counter wraps around.
    const int32_t d = int32_t(now - h.nextRepeat);
    if (d < 0) continue;
    if (!(keyboard[h.key & 0xFF] & 0x80)) {
      g_held.Remove(i);
      continue;
    }
    // Only whole periods count and the remainder carries over. A key pressed at 1000 has
    // nextRepeat 1250; at 1400 the difference is 150, so one repeat goes out and nextRepeat
    // becomes 1400. A late poll at 1600 would send two and move on to 1550.
    const uint32_t n = uint32_t(d) / kRepeatEvery;
    if (!(flags & kPollNoMessages))
      for (uint32_t k = 0; k < n; ++k) Send(WMSG_KEYDOWN, g_state.modifiers | IMOD_REPEAT, h.key, h.characters, h.nextRepeat);
    // Advances even when messages are suppressed, so a silent poll leaves no backlog of repeats
    // for the next one.
    h.nextRepeat += n * kRepeatEvery;
  }
}

}  // namespace interface_input_cpp

using namespace interface_input_cpp;

// --- held keys ---------------------------------------------------------------

int32_t CHeldKeySet::Find(uint32_t key) const {
  // Binary search on the low byte of the key, which is the order Insert keeps; gives -1 when the
  // key is absent.
  int32_t lo = 0, hi = m_count;
  const uint32_t low = key & 0xFF;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if ((m_items[mid].key & 0xFF) < low)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < m_count && (m_items[lo].key & 0xFF) == low ? lo : -1;
}

// Finds the first entry not below the key and shifts the rest up by one. It doesn't look for
// duplicates: the caller removes an existing entry first to keep one entry per key.
int32_t CHeldKeySet::Insert(uint32_t key, uint32_t characters, uint32_t time) {
  int32_t lo = 0, hi = m_count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if ((m_items[mid].key & 0xFF) < (key & 0xFF))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (m_count == m_capacity) Grow();
  memmove(m_items + lo + 1, m_items + lo, sizeof(CHeldKey) * size_t(m_count - lo));
  m_items[lo] = CHeldKey{key, characters, time};
  ++m_count;
  return lo;
}

void CHeldKeySet::Remove(int32_t index) {
  // Accepting -1 lets callers write Remove(Find(key)) without checking whether the key was held.
  if (index < 0 || index >= m_count) return;
  memmove(m_items + index, m_items + index + 1, sizeof(CHeldKey) * size_t(m_count - index - 1));
  --m_count;
}

// Gives the memory back too, so the next Insert allocates afresh.
void CHeldKeySet::Clear() {
  free(m_items);
  m_items = nullptr;
  m_count = m_capacity = 0;
}

void CHeldKeySet::Grow() {
  // Grows by an eighth of the count, but by at least 4 and at most 1024: an empty set gets room
  // for 4, a full one of 40 gets 5 more.
  const int32_t step = std::clamp(m_count / 8, 4, 1024);
  CHeldKey* grown = static_cast<CHeldKey*>(realloc(m_items, sizeof(CHeldKey) * size_t(m_capacity + step)));
  if (!grown) abort();
  m_items = grown;
  m_capacity += step;
}

// --- start, acquisition, shutdown ---------------------------------------------

void SetInterfaceMessageHook(InterfaceMessageHook hook) { g_hook = hook; }

int32_t InitDirectInput(int32_t screenWidth, int32_t fullScreen) {
  // Eighths of a pixel per mouse count: a width of 640 gives 8, one pixel per count, and 1280
  // gives 16, two pixels.
  g_state.speed = float(screenWidth) * 0.0125f;
  g_state.fullScreen = fullScreen;
  CRegistryKeyPair key("Interface");
  if (key.ReadDword("TranslateNumKeys", 1))
    g_state.flags |= FLAG_TRANSLATE_NUM_KEYS;
  else
    g_state.flags &= ~FLAG_TRANSLATE_NUM_KEYS;
  if (!Input_Exists()) {
    Input_Create(1);
    g_state.ownsDevices = true;
  }
  int32_t num = 0, caps = 0, scroll = 0;
  // Recorded before the devices are acquired, as the reference ShutdownInput compares against.
  Input_GetLockStates(&num, &caps, &scroll);
  g_state.flags &= ~(FLAG_NUM_AT_START | FLAG_CAPS_AT_START | FLAG_SCROLL_AT_START);
  if (num) g_state.flags |= FLAG_NUM_AT_START;
  if (caps) g_state.flags |= FLAG_CAPS_AT_START;
  if (scroll) g_state.flags |= FLAG_SCROLL_AT_START;
  AcquireInput(1);
  return 1;
}

// Takes or releases both devices. The flag is set even when no devices exist, in which case the
// result is 0 and nothing else happens. Acquiring replaces all tracked key and button state with
// what the devices report now, without sending messages.
int32_t AcquireInput(int32_t on) {
  if (on)
    g_state.flags |= FLAG_ACQUIRED;
  else
    g_state.flags &= ~FLAG_ACQUIRED;
  if (!Input_Exists()) return 0;
  if (!on) {
    Input_Acquire(INPUT_MOUSE, 0);
    Input_Acquire(INPUT_KEYBOARD, 0);
    // Releases are no longer seen from here on, so nothing may go on repeating.
    g_held.Clear();
    if (g_state.systemCursor && !g_state.fullScreen) Input_ClipCursor(0);
    return 1;
  }
  Input_Acquire(INPUT_MOUSE, 1);
  Input_Acquire(INPUT_KEYBOARD, 1);
  int32_t num = 0, caps = 0, scroll = 0;
  Input_GetLockStates(&num, &caps, &scroll);
  g_held.Clear();
  // With no readable state every key counts as up. Otherwise keys already down are recorded as
  // down, so the catch-up loop in PollInput sees no change for them.
  if (Input_GetKeyboardState(g_state.keys) != INPUT_OK) memset(g_state.keys, 0, sizeof(g_state.keys));
  InputMouseState mouse{};
  Input_GetMouseState(&mouse);
  RebuildModifiers(mouse);
  // The toggle bits are taken from the system's lock states, leaving the down bit as read;
  // ProcessKeyboardEvent then flips them on each press.
  g_state.keys[DIK_NUMLOCK] = uint8_t((g_state.keys[DIK_NUMLOCK] & 0xFE) | (num ? 1 : 0));
  g_state.keys[DIK_CAPITAL] = uint8_t((g_state.keys[DIK_CAPITAL] & 0xFE) | (caps ? 1 : 0));
  g_state.keys[DIK_SCROLL] = uint8_t((g_state.keys[DIK_SCROLL] & 0xFE) | (scroll ? 1 : 0));
  if (g_state.systemCursor) ClipCursorToWindow(1);
  // In a window the pointer starts where the window system's pointer is.
  if (!g_state.fullScreen) ReadSystemCursor();
  return 1;
}

void ShutdownInput() {
  if (Input_Exists()) {
    Input_Acquire(INPUT_MOUSE, 0);
    Input_Acquire(INPUT_KEYBOARD, 0);
    int32_t num = 0, caps = 0, scroll = 0;
    Input_GetLockStates(&num, &caps, &scroll);
    // The negations reduce both sides to true or false, since the flag test yields a bit mask; a
    // lock is toggled only if it differs from its state at start.
    if (!num != !(g_state.flags & FLAG_NUM_AT_START)) Input_ToggleLock(DIK_NUMLOCK);
    if (!caps != !(g_state.flags & FLAG_CAPS_AT_START)) Input_ToggleLock(DIK_CAPITAL);
    if (!scroll != !(g_state.flags & FLAG_SCROLL_AT_START)) Input_ToggleLock(DIK_SCROLL);
    if (g_state.systemCursor && !g_state.fullScreen) Input_ClipCursor(0);
    if (g_state.ownsDevices) Input_Destroy();
  }
  g_held.Clear();
  // Must come last, as the steps above still need the start flags, cursor mode and ownership. The
  // message hook is outside g_state and stays set.
  g_state = State{};
}

// --- polling -------------------------------------------------------------------

int32_t PollInput(uint32_t flags) {
  // Done before the acquired test, so the pointer position stays current even while the devices
  // are released.
  if (g_state.systemCursor) ReadSystemCursor();
  if (!(g_state.flags & FLAG_ACQUIRED)) return 0;
  // The buffers are static and shared by all calls, so the message hook must not start another
  // poll while their events are being worked through.
  static InputEvent mouseEvents[kInputBufferSize], keyEvents[kInputBufferSize];
  uint32_t mouseCount = kInputBufferSize, keyCount = kInputBufferSize;
  // Returns 1 when the mouse can't be read and 2 when the keyboard can't; 0 covers success,
  // unacquired devices and disabled events.
  if (ReadDevice(INPUT_MOUSE, mouseEvents, &mouseCount) != INPUT_OK) return 1;
  InputMouseState mouse{};
  Input_GetMouseState(&mouse);
  // Swaps both the buffered events and the current state, so everything further down deals in
  // logical left and right.
  if (g_state.swapButtons) {
    for (uint32_t i = 0; i < mouseCount; ++i) {
      if (mouseEvents[i].offset == INPUT_MOUSE_BUTTON0) mouseEvents[i].offset = INPUT_MOUSE_BUTTON0 + 1;
      else if (mouseEvents[i].offset == INPUT_MOUSE_BUTTON0 + 1) mouseEvents[i].offset = INPUT_MOUSE_BUTTON0;
    }
    std::swap(mouse.buttons[0], mouse.buttons[1]);
  }
  if (ReadDevice(INPUT_KEYBOARD, keyEvents, &keyCount) != INPUT_OK) return 2;
  uint8_t keyboard[256];
  if (Input_GetKeyboardState(keyboard) != INPUT_OK) return 2;
  // The events just read are dropped and g_state is left as it was. Once events are enabled again,
  // the comparisons below report whatever keys and buttons differ by then.
  if (g_state.flags & FLAG_NO_EVENTS) return 0;

  uint32_t k = 0, m = 0;
  while (k < keyCount || m < mouseCount) {
    // Takes the older event first, the keyboard's on a tie, so a click sees the modifiers that
    // were down at that moment.
    if (k < keyCount && (m >= mouseCount || keyEvents[k].sequence <= mouseEvents[m].sequence))
      ProcessKeyboardEvent(keyEvents[k++], flags);
    else
      ProcessMouseInput(mouseEvents[m++], flags);
  }
  // Transitions the buffers lost.
  for (uint32_t code = 0; code < 256; ++code)
    if ((keyboard[code] & 0x80) != (g_state.keys[code] & 0x80))
      ProcessKeyboardEvent(InputEvent{code, keyboard[code], Input_GetTickCount(), 0xFFFFFFFFu, 0}, flags);
  // Button state lives only in the modifier bits, so those are compared with the swapped device
  // state.
  for (uint32_t b = 0; b < 3; ++b)
    if (((mouse.buttons[b] & 0x80) != 0) != ((g_state.modifiers & kButtonBits[b]) != 0))
      ProcessMouseInput(InputEvent{INPUT_MOUSE_BUTTON0 + b, mouse.buttons[b], Input_GetTickCount(), 0xFFFFFFFFu, 0},
                        flags);
  // Runs last, when g_held already reflects this poll's presses and releases.
  SendRepeats(keyboard, flags);
  return 0;
}

// Events still update keys, modifiers, pointer and click history; only the messages are left out.
void DiscardPendingInput() { PollInput(kPollNoMessages); }

void ProcessKeyboardEvent(const InputEvent& event, uint32_t flags) {
  const uint8_t code = uint8_t(event.offset);
  const bool down = (event.data & 0x80) != 0;
  // Changes the down bit and keeps the toggle bit. It has to precede KeyToWindowsMessage, which
  // reads Shift, Control and Alt from this array.
  g_state.keys[code] = uint8_t((g_state.keys[code] & 0x7F) | (event.data & 0x80));
  const uint32_t characters = KeyToWindowsMessage(code, event.data, 0);
  // Sent with the message and stored as the key's first nextRepeat.
  const uint32_t time = event.timeStamp + kRepeatDelay;
  if (code == DIK_LSHIFT || code == DIK_RSHIFT) SetBit(IMOD_SHIFT, down);
  if (code == DIK_LCONTROL || code == DIK_RCONTROL) SetBit(IMOD_CONTROL, down);
  if (code == DIK_LMENU || code == DIK_RMENU) SetBit(IMOD_ALT, down);
  // Toggles on the press alone, and after the character was worked out, so the lock key's own
  // press still uses the old lock state.
  if (down && (code == DIK_CAPITAL || code == DIK_SCROLL || code == DIK_NUMLOCK)) g_state.keys[code] ^= 1;
  const bool send = !(flags & kPollNoMessages);
  if (down) {
    if (send) Send(WMSG_KEYDOWN, g_state.modifiers, code, characters, time);
    // A second press without a release in between replaces the entry instead of adding a
    // duplicate.
    g_held.Remove(g_held.Find(code));
    g_held.Insert(code, characters, time);
  } else {
    if (send) Send(WMSG_KEYUP, g_state.modifiers, code, characters, time);
    g_held.Remove(g_held.Find(code));
  }
  // Updated after sending: the first key's press message doesn't carry IMOD_KEYHELD yet, while the
  // last key's release message still does.
  SetBit(IMOD_KEYHELD, g_held.Count() > 0);
}

uint32_t ScanCodeToVirtualKey(uint32_t key, uint32_t* scan) {
  // Moves bit 7 of the key code up to bit 8, so 0xCB becomes 0x14B. scan receives this even when a
  // table below supplies the result.
  const uint32_t s = (key & 0x7F) | ((key & 0x80) << 1);
  if (scan) *scan = s;
  for (const Translation& t : kTranslation)
    if (t.dik == key) return t.vk;
  if ((g_state.flags & FLAG_TRANSLATE_NUM_KEYS) && (g_state.keys[DIK_NUMLOCK] & 1))
    for (const Translation& t : kNumKeys)
      if (t.dik == key) return t.vk;
  return Input_VirtualKeyFromScan(s);
}

// Packs the virtual key into the low byte, the typed character into bits 8 to 15, the left Alt
// state into bit 24, and "character typed with Alt" into bit 25. Virtual key 0x41 typing 'a' gives
// 0x6141, and 0x3006141 with left Alt. A release carries no character, and a key without a virtual
// key gives 0.
uint32_t KeyToWindowsMessage(uint32_t key, uint32_t data, int32_t repeat) {
  const uint32_t vk = ScanCodeToVirtualKey(key, nullptr);
  if (!vk) return 0;
  const bool alt = Down(DIK_LMENU);
  uint32_t result = vk | (alt ? 0x1000000u : 0);
  // The window receives the key and character messages from the window
  // system itself; here only the character the key types is worked out.
  if ((data & 0x80) || repeat) {
    const bool shift = Down(DIK_LSHIFT) || Down(DIK_RSHIFT);
    const bool control = Down(DIK_LCONTROL) || Down(DIK_RCONTROL);
    uint8_t c = Input_CharFromDik(uint8_t(key), shift, g_state.keys[DIK_CAPITAL] & 1, g_state.keys[DIK_NUMLOCK] & 1);
    // Control turns a letter of either case into its control code: 'a' (0x61) and 'A' (0x41) both
    // become 1.
    if (control && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = uint8_t(c & 0x1F);
    if (c) result |= uint32_t(c) << 8 | (alt ? 0x2000000u : 0);
  }
  return result;
}

void ProcessMouseInput(const InputEvent& event, uint32_t flags) {
  const bool send = !(flags & kPollNoMessages);
  const int32_t width = GetInterfaceWidth(), height = GetInterfaceHeight();
  switch (event.offset) {
    case INPUT_MOUSE_X:
    case INPUT_MOUSE_Y: {
      // Movement counts only in full screen; in a window the pointer is
      // where the window system's pointer is.
      if (g_state.systemCursor || !g_state.fullScreen) return;
      const int32_t delta = int32_t(event.data);
      // The product is cut towards zero to whole eighths of a pixel. With speed 8 and sensitivity
      // 1, 3 counts move the pointer 24 units, or 3 pixels.
      const int32_t move = int32_t(float(delta) * g_state.sensitivity * g_state.speed);
      if (event.offset == INPUT_MOUSE_X)
        g_state.mouseX = ClampUnits(int64_t(g_state.mouseX) + move, width);
      else
        g_state.mouseY = ClampUnits(int64_t(g_state.mouseY) + move, height);
      return;
    }
    case INPUT_MOUSE_POS_X:
    case INPUT_MOUSE_POS_Y: {
      // Absolute positions are the counterpart of the relative case above: used only in a window,
      // and only when the system cursor isn't already being read directly.
      if (g_state.systemCursor || g_state.fullScreen) return;
      const int64_t at = int64_t(int32_t(event.data)) * 8;
      if (event.offset == INPUT_MOUSE_POS_X)
        g_state.mouseX = ClampUnits(at, width);
      else
        g_state.mouseY = ClampUnits(at, height);
      return;
    }
    case INPUT_MOUSE_WHEEL:
      // Accumulates the total, while the message carries just this event's step.
      g_state.wheel += int32_t(event.data);
      if (g_InterfaceWheelMessages && send)
        Send(WMSG_MOUSEWHEEL, g_state.modifiers, uint32_t(g_state.mouseX / 8), uint32_t(g_state.mouseY / 8), event.data);
      return;
    default: break;
  }
  if (event.offset < INPUT_MOUSE_BUTTON0 || event.offset > INPUT_MOUSE_BUTTON0 + 2) return;
  const uint32_t b = event.offset - INPUT_MOUSE_BUTTON0;
  const bool down = (event.data & 0x80) != 0;
  // Set before sending, so a down message includes its own button's bit and an up message doesn't.
  SetBit(kButtonBits[b], down);
  const uint32_t x = uint32_t(g_state.mouseX / 8), y = uint32_t(g_state.mouseY / 8);
  if (down) {
    // Down, up and double-click numbers step by 3 from one button to the next, while the click
    // numbers used below step by 1.
    if (send) Send(WMSG_LBUTTONDOWN + 3 * b, g_state.modifiers, x, y, 0x80);
    g_state.press[b] = Point{g_state.mouseX, g_state.mouseY, g_state.wheel};
    g_state.pressTime[b] = event.timeStamp;
    return;
  }
  const Point& p = g_state.press[b];
  // Judged on release: at most 200 ms after the press, and close to the press point.
  const bool click = int32_t(event.timeStamp - g_state.pressTime[b]) <= kClickMs &&
                     std::abs(g_state.mouseX - p.x) < kClickUnits && std::abs(g_state.mouseY - p.y) < kClickUnits;
  const Point& last = g_state.lastClick[b];
  // Time is measured from the previous click's release, and this press must itself count as a
  // click.
  const bool doubleClick = click && g_state.lastClickTime[b] != 0 &&
                           int32_t(event.timeStamp - g_state.lastClickTime[b]) <= kDoubleClickMs &&
                           std::abs(g_state.mouseX - last.x) < kDoubleClickUnits &&
                           std::abs(g_state.mouseY - last.y) < kDoubleClickUnits;
  // The up message always goes out first, marked with IMOD_REPEAT when a double click follows; a
  // double click then replaces the plain click message.
  if (send) Send(WMSG_LBUTTONUP + 3 * b, g_state.modifiers | (doubleClick ? uint32_t(IMOD_REPEAT) : 0u), x, y, 0);
  if (doubleClick) {
    if (send) Send(WMSG_LBUTTONDBLCLK + 3 * b, g_state.modifiers, x, y, 0);
    // Forgets the earlier click, so releases at 1000, 1300 and 1600 give click, double click,
    // click rather than two double clicks.
    g_state.lastClickTime[b] = 0;
  } else if (click) {
    if (send) Send(WMSG_LCLICK + b, g_state.modifiers, x, y, 0);
    g_state.lastClick[b] = Point{g_state.mouseX, g_state.mouseY, g_state.wheel};
    g_state.lastClickTime[b] = event.timeStamp;
  }
}

// --- cursor and pointer ------------------------------------------------------

void SetMouseOptions(int32_t screenWidth, int32_t fullScreen) {
  g_state.fullScreen = fullScreen;
  g_state.speed = float(screenWidth) * 0.0125f;
  if (g_state.systemCursor) {
    // SetSystemCursorMode ignores a call that changes nothing, so the mode is cleared first to
    // make it apply again under the new fullScreen value.
    g_state.systemCursor = 0;
    Input_SetSystemCursor(0);
    SetSystemCursorMode(1);
  }
  // Calls the platform directly because ClipCursorToWindow does nothing in full screen.
  if (fullScreen) Input_ClipCursor(0);
}

void SetSystemCursorMode(int32_t on) {
  // Reduced to 0 or 1 so the comparison with the stored mode works for any nonzero argument.
  on = on ? 1 : 0;
  if (g_state.systemCursor == on) return;
  g_state.systemCursor = on;
  if (!Input_Exists()) return;
  Input_SetSystemCursor(on);
  if (on)
    ClipCursorToWindow(1);
  else if (!g_state.fullScreen)
    ClipCursorToWindow(0);
}

int32_t GetSystemCursorMode() { return g_state.systemCursor; }

void ClipCursorToWindow(int32_t on) {
  if (g_state.fullScreen) return;
  Input_ClipCursor(on);
}

void ReadSystemCursor() {
  int32_t x = 0, y = 0;
  Input_GetCursorPos(&x, &y);
  // Clamped to the interface area, as the system's pointer can be outside it.
  g_state.mouseX = x < 0 ? 0 : std::min(x * 8, GetInterfaceWidth() * 8);
  g_state.mouseY = y < 0 ? 0 : std::min(y * 8, GetInterfaceHeight() * 8);
}

// Takes whole pixels. Without moving the system's pointer as well, the next ReadSystemCursor would
// bring back the old position.
void MoveMousePointer(int32_t x, int32_t y) {
  x = std::clamp(x, 0, std::max(GetInterfaceWidth(), 0));
  y = std::clamp(y, 0, std::max(GetInterfaceHeight(), 0));
  g_state.mouseX = x * 8;
  g_state.mouseY = y * 8;
  // The window system's pointer follows wherever it is the one read.
  if ((g_state.systemCursor || !g_state.fullScreen) && (g_state.flags & FLAG_ACQUIRED)) Input_SetCursorPos(x, y);
}

void SetMousePosition(int32_t x, int32_t y, int32_t wheel) {
  MoveMousePointer(x, y);
  g_state.wheel = wheel;
}

void EnableInputEvents(int32_t on) {
  if (on)
    g_state.flags &= ~FLAG_NO_EVENTS;
  else
    g_state.flags |= FLAG_NO_EVENTS;
}

namespace interface_input_cpp {
// When several button bits are set, the first in the order left, right, middle wins; -1 when there
// is none.
int32_t ButtonOfMask(uint32_t mask) {
  for (int32_t b = 0; b < 3; ++b)
    if (mask & kButtonBits[b]) return b;
  return -1;
}
}  // namespace interface_input_cpp

void SetButtonPressPoint(uint32_t buttonMask, int32_t useGiven, int32_t x, int32_t y) {
  int32_t b = ButtonOfMask(buttonMask);
  if (b < 0) return;
  // Moves the origin for the drag tests and the click distance, but leaves the press time alone.
  // Given coordinates are pixels and are scaled to eighths.
  g_state.press[b] = useGiven ? Point{x * 8, y * 8, g_state.wheel} : Point{g_state.mouseX, g_state.mouseY, g_state.wheel};
}

int32_t IsDraggedBeyond(uint32_t buttonMask, int32_t pixels, int32_t* x, int32_t* y) {
  int32_t b = ButtonOfMask(buttonMask);
  if (b < 0 || !(g_state.modifiers & kButtonBits[b])) return 0;
  const Point& p = g_state.press[b];
  // One axis beyond the limit is enough, and the limit itself doesn't count: with 4 pixels, 32
  // units is no drag and 33 is. x and y are written only when the result is 1, in pixels.
  if (std::abs(g_state.mouseX - p.x) <= pixels * 8 && std::abs(g_state.mouseY - p.y) <= pixels * 8) return 0;
  if (x) *x = p.x / 8;
  if (y) *y = p.y / 8;
  return 1;
}

// With a limit of 0, a move of an eighth of a pixel already counts.
int32_t IsDragged(uint32_t buttonMask, int32_t* x, int32_t* y) { return IsDraggedBeyond(buttonMask, 0, x, y); }

// Same condition as IsDragged, but the press point comes back in eighths of a pixel.
int32_t GetPressPointIfMoved(uint32_t buttonMask, int32_t* x, int32_t* y) {
  int32_t b = ButtonOfMask(buttonMask);
  if (b < 0 || !(g_state.modifiers & kButtonBits[b])) return 0;
  const Point& p = g_state.press[b];
  if (g_state.mouseX == p.x && g_state.mouseY == p.y) return 0;
  if (x) *x = p.x;
  if (y) *y = p.y;
  return 1;
}

uint32_t GetInputModifiers() { return g_state.modifiers; }
int32_t GetMouseX8() { return g_state.mouseX; }
int32_t GetMouseY8() { return g_state.mouseY; }
int32_t GetWheelValue() { return g_state.wheel; }
// Points at the live 256-byte array, so its contents change with later polls.
const uint8_t* GetInputKeys() { return g_state.keys; }
// Overwrites just the three button bits and sends nothing. If the device disagrees, the next poll
// that handles events reports the difference as a press or release.
void SetInputButtons(uint32_t buttonBits) {
  const uint32_t mask = IMOD_LBUTTON | IMOD_RBUTTON | IMOD_MBUTTON;
  g_state.modifiers = (g_state.modifiers & ~mask) | (buttonBits & mask);
}
void SetInputKeyDown(int32_t code, int32_t down) {
  if (code < 0 || code > 255) return;
  // Keeps the toggle bit; modifiers and held keys aren't updated.
  g_state.keys[code] = uint8_t(down ? (g_state.keys[code] | 0x80) : (g_state.keys[code] & 0x7F));
}
void SetPointerSensitivity(float factor) { g_state.sensitivity = factor; }
// Applied when events are polled or the devices acquired; the current button bits aren't
// rearranged here.
void SetSwapButtons(int32_t on) { g_state.swapButtons = on ? 1 : 0; }
