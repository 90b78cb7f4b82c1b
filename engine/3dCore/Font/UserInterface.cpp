/*
 * Holds one heap-allocated Layer behind a global pointer; Create replaces it and Destroy frees it.
 * Poll turns raw device state into a cursor position, button states, latched key flags and one
 * typed character, which the game then reads or takes through the small accessors. DrawFrame
 * paints the console, the registered overlay objects and finally the cursor; the line sets have
 * their own DrawLines call. Accessors that find no layer report an error and fall back to zero,
 * null or no action. Only the console lines are under a lock. Images load only if EngineSettings
 * exists before Create.
 */
#include "engine/3dCore/Font/UserInterface.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DBitmap.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DLine.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/Misc/error.h"
#include "platform/input/dik.h"
#include "platform/input/input.h"

int32_t g_EngineConsoleOutput = 1;

namespace userinterface_cpp {

// One key and its byte in each of the four modifier states. No column holds 0, so CharacterOfKey
// can use 0 for a key without a row. Editing keys give control bytes: 10 for Return, 13 for Back,
// 1 and 2 for the left and right arrows, 3 for Delete.
struct CharRow {
  uint8_t dik;
  uint8_t plain, rightAlt, shift, shiftRightAlt;
};

// US layout; right Alt gives the nine accented letters of the Central European code page.
const CharRow kCharTable[] = {
    {DIK_1, '1', '1', '!', '!'}, {DIK_2, '2', '2', '@', '@'}, {DIK_3, '3', '3', '#', '#'},
    {DIK_4, '4', '4', '$', '$'}, {DIK_5, '5', '5', '%', '%'}, {DIK_6, '6', '6', '^', '^'},
    {DIK_7, '7', '7', '&', '&'}, {DIK_8, '8', '8', '*', '*'}, {DIK_9, '9', '9', '(', '('},
    {DIK_0, '0', '0', ')', ')'}, {DIK_MINUS, '-', '-', '_', '_'}, {DIK_EQUALS, '=', '=', '+', '+'},
    {DIK_Q, 'q', 'q', 'Q', 'Q'}, {DIK_W, 'w', 'w', 'W', 'W'}, {DIK_E, 'e', 0xEA, 'E', 0xCA},
    {DIK_R, 'r', 'r', 'R', 'R'}, {DIK_T, 't', 't', 'T', 'T'}, {DIK_Y, 'y', 'y', 'Y', 'Y'},
    {DIK_U, 'u', 'u', 'U', 'U'}, {DIK_I, 'i', 'i', 'I', 'I'}, {DIK_O, 'o', 0xF3, 'O', 0xD3},
    {DIK_P, 'p', 'p', 'P', 'P'}, {DIK_LBRACKET, '[', '[', '{', '{'}, {DIK_RBRACKET, ']', ']', '}', '}'},
    {DIK_A, 'a', 0xB9, 'A', 0xA5}, {DIK_S, 's', 0x9C, 'S', 0x8C}, {DIK_D, 'd', 'd', 'D', 'D'},
    {DIK_F, 'f', 'f', 'F', 'F'}, {DIK_G, 'g', 'g', 'G', 'G'}, {DIK_H, 'h', 'h', 'H', 'H'},
    {DIK_J, 'j', 'j', 'J', 'J'}, {DIK_K, 'k', 'k', 'K', 'K'}, {DIK_L, 'l', 0xB3, 'L', 0xA3},
    {DIK_SEMICOLON, ';', ';', ':', ':'}, {DIK_APOSTROPHE, '\'', '\'', '"', '"'}, {DIK_GRAVE, '`', '`', '~', '~'},
    {DIK_BACKSLASH, '\\', '\\', '|', '|'}, {DIK_Z, 'z', 0xBF, 'Z', 0xAF}, {DIK_X, 'x', 0x9F, 'X', 0x8F},
    {DIK_C, 'c', 0xE6, 'C', 0xC6}, {DIK_V, 'v', 'v', 'V', 'V'}, {DIK_B, 'b', 'b', 'B', 'B'},
    {DIK_N, 'n', 0xF1, 'N', 0xD1}, {DIK_M, 'm', 'm', 'M', 'M'}, {DIK_COMMA, ',', ',', '<', '<'},
    {DIK_PERIOD, '.', '.', '>', '>'}, {DIK_SLASH, '/', '/', '?', '?'}, {DIK_NUMPAD0, '0', '0', '0', '0'},
    {DIK_NUMPAD1, '1', '1', '1', '1'}, {DIK_NUMPAD2, '2', '2', '2', '2'}, {DIK_NUMPAD3, '3', '3', '3', '3'},
    {DIK_NUMPAD4, '4', '4', '4', '4'}, {DIK_NUMPAD5, '5', '5', '5', '5'}, {DIK_NUMPAD6, '6', '6', '6', '6'},
    {DIK_NUMPAD7, '7', '7', '7', '7'}, {DIK_NUMPAD8, '8', '8', '8', '8'}, {DIK_NUMPAD9, '9', '9', '9', '9'},
    {DIK_DECIMAL, '.', '.', '.', '.'}, {DIK_SUBTRACT, '-', '-', '-', '-'}, {DIK_ADD, '+', '+', '+', '+'},
    {DIK_MULTIPLY, '*', '*', '*', '*'}, {DIK_SPACE, ' ', ' ', ' ', ' '}, {DIK_BACK, 13, 13, 13, 13},
    {DIK_RETURN, 10, 10, 10, 10}, {DIK_NUMPADENTER, 10, 10, 10, 10}, {DIK_DIVIDE, '/', '/', '/', '/'},
    {DIK_LEFT, 1, 1, 1, 1}, {DIK_RIGHT, 2, 2, 2, 2}, {DIK_DELETE, 3, 3, 3, 3},
};
// Counts the table's rows, so it changes with them. It is not tied to kEngineKeyIndices, which
// happens to have the same value but counts engine key indices.
static_assert(sizeof(kCharTable) / sizeof(kCharTable[0]) == 69);

// The hot spot is the pixel of the image that lies on the mouse position. With the mouse at (100,
// 100), kind 0 is drawn from (98, 98) and kind 1 from (68, 68).
struct CursorImage {
  const char* file;
  int32_t hotX, hotY;
};
const CursorImage kCursors[kCursorKinds] = {
    {"mouse/CursorPointer.mxani", 2, 2}, {"mouse/CursorScroll.mxani", 32, 32}, {"mouse/CursorBall.tga", 32, 32}};
// The position in this list is the bit number in overlayFlags: OVERLAY_DELETE (0x01) is entry 0
// and OVERLAY_DRAGSCROLL (0x80) is entry 7. Reordering it changes which image a flag shows.
const char* const kOverlayFiles[kOverlayImages] = {
    "mouse/addon_delete.tga", "mouse/addon_down.tga", "mouse/addon_pickup.tga", "mouse/addon_setplayer.tga",
    "mouse/addon_04.tga",     "mouse/addon_05.tga",   "mouse/addon_06.tga",     "mouse/addon_dragscroll.tga"};

// Maps a selection index to its texture file by ranges, several indices sharing a file. The index
// must be 0 to 31, because the last range has just five entries from 27 on; raising
// kSelectionTextures needs more names here. Index 12, for example, reads kMiddle[2], the down
// arrow.
const char* SelectionFile(int32_t i) {
  static const char* const kNamed[] = {"Selections/Single.tga", "Selections/Normal.tga"};
  if (i < 2) return kNamed[i];
  if (i < 10) return "Selections/Single.tga";
  static const char* const kMiddle[] = {"Selections/Water.tga",     "Selections/SingleWater.tga",
                                        "Selections/DownArrow.tga", "Selections/RightArrow.tga",
                                        "Selections/UpArrow.tga",   "Selections/LeftArrow.tga",
                                        "Selections/Single_small.tga", "Selections/Normal_small.tga"};
  if (i < 18) return kMiddle[i - 10];
  if (i < 27) return "Selections/Single_small.tga";
  static const char* const kLast[] = {"Selections/Camera_mark.tga", "Selections/DownArrow.tga",
                                      "Selections/RightArrow.tga", "Selections/UpArrow.tga",
                                      "Selections/LeftArrow.tga"};
  return kLast[i - 27];
}

// Keys whose engine index fires on every poll while held.
bool RepeatsWhileHeld(int32_t index) {
  // These are engine indices from EngineSettings::GetKeyIndex, not DIK codes.
  return (index >= 1 && index <= 4) || index == 42 || index == 43 || index == 45 || index == 46 || index == 50 ||
         index == 51;
}

// All state that lives from Create to Destroy. The bitmaps and selection textures are owned;
// overlays and lineSets are borrowed pointers.
struct Layer {
  std::mutex linesLock;
  std::deque<std::string> lines;
  std::atomic<int32_t> drawingConsole{0};
  // Kept after drawing so that GetConsoleDrawText can hand out a pointer into it; the next
  // DrawConsole rewrites it.
  std::string drawText;
  std::vector<UserInterfaceOverlay*> overlays;
  int32_t cursorVisible = 1;
  int32_t cursorKind = 0;
  D3DBitmap* cursors[kCursorKinds] = {};
  // State is 0, 1 or 2 and remembers that a press was taken; level below is just the button as
  // last polled.
  int32_t leftState = 0, rightState = 0;
  int32_t leftLevel = 0, rightLevel = 0;
  int32_t mouseX = 0, mouseY = 0, dx = 0, dy = 0;
  int32_t textInput = 0;
  uint8_t lastChar = 0;
  // Nonzero once a press has been handled. Clearing the entry while the key is held makes the next
  // poll treat it as a new press, which is how repeats are produced.
  uint8_t keyDown[256] = {};
  int32_t keyTime[256] = {};
  // Latched by a press and cleared by TakeKeyFlag, not by the key's release.
  uint8_t keyFlags[kEngineKeyIndices] = {};
  // ownsInput records that Create started the input system, so that Destroy stops it only in that
  // case.
  bool input = false, ownsInput = false;
  std::vector<D3DAnimatedTexture*> selections;
  int32_t selection = 0;
  std::vector<D3DBitmap*> overlayImages;
  uint32_t overlayFlags = 0;
  int32_t markX = 0, markY = 0;
  std::vector<D3DLine*> lineSets;
  c_MATRIX linesViewProjection;
};

Layer* g_layer = nullptr;
// Kept outside Layer, so a time source survives Destroy and a new Create.
int32_t (*g_timeSource)() = nullptr;

// Can return null after reporting, so callers test the result before using it.
Layer* Get() {
  if (!g_layer) ReportError(nullptr);
  return g_layer;
}

int32_t Now() {
  if (g_timeSource) return g_timeSource();
  return D3DInterface::TimeIfAny();
}

// Adding the same pointer twice keeps one entry at its first place, so it is drawn once per pass.
template <class T>
void AddUnique(std::vector<T*>* list, T* item) {
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(item);
}

// An item that is not in the list is ignored; the others keep their drawing order.
template <class T>
void RemoveFirst(std::vector<T*>* list, T* item) {
  auto it = std::find(list->begin(), list->end(), item);
  if (it != list->end()) list->erase(it);
}

// Also moves the cursor to (0, 0) and drops the overlay flags and mark. Cursor kind and visibility
// stay.
void ResetMouseState(Layer* l) {
  l->leftState = l->rightState = l->leftLevel = l->rightLevel = 0;
  l->mouseX = l->mouseY = l->dx = l->dy = 0;
  l->markX = l->markY = 0;
  l->overlayFlags = 0;
}

// Forgets which presses were handled, so a key still held counts as newly pressed at the next
// poll. Latched key flags are not touched.
void ClearKeys(Layer* l) {
  memset(l->keyDown, 0, sizeof(l->keyDown));
  memset(l->keyTime, 0, sizeof(l->keyTime));
}

void PollMouse(Layer* l) {
  InputMouseState m{};
  int32_t r = Input_GetMouseState(&m);
  if (r != INPUT_OK) {
    ResetMouseState(l);
    if (r != INPUT_ERR_NOTACQUIRED) {
      // The call in the condition does the work: up to eight attempts, going on only while the
      // device reports itself lost. Even after a success this poll ends with a reset mouse, and
      // reading resumes with the next one.
      for (int tries = 0; tries < 8 && Input_Acquire(INPUT_MOUSE, 1) == INPUT_ERR_INPUTLOST; ++tries) {
      }
    }
    return;
  }
  l->dx = m.x, l->dy = m.y;
  // Movement is relative, so the position is summed up here and held within 0 to the screen width
  // inclusive. At width 800, 795 plus 10 gives 800 while dx still reports 10. Without a device
  // object the position is held at 0.
  l->mouseX = std::clamp(l->mouseX + m.x, 0, D3DInterface::Exists() ? D3DInterface::GetScreenWidth() : 0);
  l->mouseY = std::clamp(l->mouseY + m.y, 0, D3DInterface::Exists() ? D3DInterface::GetScreenHeight() : 0);
  l->leftLevel = (m.buttons[0] & 0x80) ? 1 : 0;
  l->rightLevel = (m.buttons[1] & 0x80) ? 1 : 0;
  // Release gives 0 and a press gives 1, but a taken press stays 2 until release. Without that
  // test a held button would return to 1 at the next poll and be acted on twice.
  auto follow = [](int32_t* state, int32_t level) {
    if (!level) *state = 0;
    else if (*state != 2) *state = 1;
  };
  follow(&l->leftState, l->leftLevel);
  follow(&l->rightState, l->rightLevel);
}

// Handles one new press, with keyDown already set by PollKeyboard. In text input a press yields a
// character and no key flag; otherwise it sets a flag and no character.
void KeyPressed(Layer* l, int32_t code, const uint8_t* keys) {
  if (l->textInput) {
    int32_t shift = (keys[DIK_LSHIFT] | keys[DIK_RSHIFT]) & 0x80;
    uint8_t c = UserInterface::CharacterOfKey(uint8_t(code), shift, keys[DIK_RMENU] & 0x80);
    if (!c) {
      l->keyDown[code] = 0;
      l->keyTime[code] = 0;
    } else {
      // There is room for one character per poll. If two typing keys go down in the same poll, the
      // one with the higher code wins because codes are scanned upwards.
      l->lastChar = c;
    }
    return;
  }
  // Without settings every key counts as unknown. keyDown stays set for such a key, so the message
  // is printed once per press.
  int32_t index = EngineSettings::Exists() ? EngineSettings::GetKeyIndex(code) : EngineSettings::KEY_OTHER;
  if (index == EngineSettings::KEY_OTHER) {
    UserInterface::Print("Press unknown key");
    return;
  }
  if (index == 0) UserInterface::Print("Press key QUIT");
  if (index >= 0 && index < kEngineKeyIndices) l->keyFlags[index] = 1;
  // Undoes the latch set by the caller, so a held key sets its flag again at the next poll.
  if (RepeatsWhileHeld(index)) l->keyDown[code] = 0;
}

void PollKeyboard(Layer* l) {
  uint8_t keys[256];
  int32_t r = Input_GetKeyboardState(keys);
  if (r != INPUT_OK) {
    ClearKeys(l);
    if (r != INPUT_ERR_NOTACQUIRED) {
      for (int tries = 0; tries < 8 && Input_Acquire(INPUT_KEYBOARD, 1) == INPUT_ERR_INPUTLOST; ++tries) {
      }
    }
    return;
  }
  const int32_t now = Now();
  // A typed character lasts until the next successful poll; if GetChar has not fetched it by then,
  // it is dropped.
  l->lastChar = 0;
  for (int32_t code = 0; code < 256; ++code) {
    if (!(keys[code] & 0x80)) {
      l->keyDown[code] = 0;
      l->keyTime[code] = 0;
    } else if (l->keyDown[code]) {
      // Text repeat takes two polls: this one only clears the latch, and the next types the
      // character again. For a key pressed at time 1000, a poll at 1200 does nothing, one at 1210
      // clears it, and the following one types.
      if (l->textInput && now - l->keyTime[code] > 200) {
        l->keyDown[code] = 0;
        l->keyTime[code] = 0;
      }
    } else {
      // Set before KeyPressed, which may clear these entries again; the other order would
      // overwrite that and stop held keys from repeating.
      l->keyDown[code] = 1;
      l->keyTime[code] = now;
      KeyPressed(l, code, keys);
    }
  }
}

// Hiding the cursor hides its overlay marks too.
void DrawCursor(Layer* l) {
  if (!l->cursorVisible) return;
  const CursorImage& kind = kCursors[std::clamp(l->cursorKind, 0, kCursorKinds - 1)];
  const int32_t x = l->mouseX - kind.hotX, y = l->mouseY - kind.hotY;
  if (D3DBitmap* c = l->cursors[std::clamp(l->cursorKind, 0, kCursorKinds - 1)]) c->Draw(x, y, -1, nullptr, 0, 1);
  auto overlay = [&](int32_t image, int32_t ox, int32_t oy) {
    if (D3DBitmap* b = l->overlayImages[size_t(image)]) b->Draw(ox, oy, -1, nullptr, 0, 1);
  };
  // This mark stays at the stored mark position instead of following the mouse.
  if (l->overlayFlags & OVERLAY_DRAGSCROLL) overlay(7, l->markX - kind.hotX, l->markY - kind.hotY);
  // Images 0 to 2 sit 20 pixels up and left of the cursor image; 3 to 6 share its corner. With the
  // mouse at 100 and kind 0, x is 98 and the first group starts at 78.
  for (int32_t i = 0; i < 3; ++i)
    if (l->overlayFlags & (1u << i)) overlay(i, x - 20, y - 20);
  for (int32_t i = 3; i < 7; ++i)
    if (l->overlayFlags & (1u << i)) overlay(i, x, y);
}

// The text goes in as an argument, not as the format, so percent signs in it are printed as they
// are.
void ServicePrint(const char* text) { UserInterface::Print("%s", text ? text : ""); }
// The window handle is ignored, and the 0 means that no input device is acquired here.
void ServiceCreate(HWND) { UserInterface::Create(0); }

}  // namespace userinterface_cpp

using namespace userinterface_cpp;

namespace UserInterface {

// A second call starts from fresh state: registered overlays, line sets and console lines are lost
// with the old layer.
void Create(int32_t input) {
  Destroy();
  g_layer = new Layer;
  g_layer->linesViewProjection.SetIdentity();
  if (input) {
    g_layer->input = true;
    // An input system that already runs is shared and left running by Destroy.
    if (!Input_Exists()) {
      Input_Create(1);
      g_layer->ownsInput = true;
    }
    Input_Acquire(INPUT_MOUSE, 1);
    Input_Acquire(INPUT_KEYBOARD, 1);
  }
  // Input is already set up at this point. The cursor pointers stay null and the selection list
  // empty, so GetSelectionTexture returns null.
  if (!EngineSettings::Exists()) {
    // The data folders are not set up yet (the game view does it): no images.
    ReportWarning("UserInterface: no data folders, no cursor images loaded");
    return;
  }
  char path[512];
  for (int32_t k = 0; k < kCursorKinds; ++k) {
    EngineSettings::MakePath(kCursors[k].file, nullptr, EngineSettings::PATH_INTERFACE, path);
    g_layer->cursors[k] = new D3DBitmap(path, -1, -1, 3, 0xFFFFFFFF);
  }
  for (int32_t i = 0; i < kOverlayImages; ++i) {
    EngineSettings::MakePath(kOverlayFiles[i], nullptr, EngineSettings::PATH_INTERFACE, path);
    g_layer->overlayImages.push_back(new D3DBitmap(path, -1, -1, 3, 0xFFFFFFFF));
  }
  for (int32_t i = 0; i < kSelectionTextures; ++i) {
    EngineSettings::MakePath(SelectionFile(i), nullptr, EngineSettings::PATH_TEXTURES, path);
    g_layer->selections.push_back(new D3DAnimatedTexture(path, 1, 0, D3DFMT_UNKNOWN, 0, 0));
  }
}

void Destroy() {
  if (!g_layer) return;
  Layer* l = g_layer;
  // Cleared before anything is released, so Exists and Get see no layer during the teardown.
  g_layer = nullptr;
  if (l->input) {
    Input_Acquire(INPUT_MOUSE, 0);
    Input_Acquire(INPUT_KEYBOARD, 0);
    if (l->ownsInput) Input_Destroy();
  }
  // Entries are null when Create loaded no images; deleting null does nothing.
  for (D3DBitmap* c : l->cursors) delete c;
  for (D3DBitmap* b : l->overlayImages) delete b;
  for (D3DAnimatedTexture* t : l->selections) delete t;
  delete l;
}

bool Exists() { return g_layer != nullptr; }

// With console output switched off the text is neither reported nor stored. Text beyond 511
// characters is cut.
void Print(const char* format, ...) {
  Layer* l = Get();
  if (!l || !g_EngineConsoleOutput) return;
  char text[512];
  va_list args;
  va_start(args, format);
  if (format)
    vsnprintf(text, sizeof(text), format, args);
  else
    text[0] = 0;
  va_end(args);
  // The extra 128 bytes hold the time prefix, at most 14 characters, so adding it never cuts the
  // text. At time 1234, "hi" becomes "[1234]:hi".
  char line[512 + 128];
  snprintf(line, sizeof(line), "[%i]:%s", Now(), text);
  ReportWarning("CONSOLE:[%s]", line);
  // Taken only after formatting and reporting: std::mutex is not recursive, so nothing that might
  // call Print may run while it is held.
  std::lock_guard<std::mutex> hold(l->linesLock);
  // Once 256 lines are kept, each new one drops the oldest and shifts every index down by one.
  l->lines.emplace_back(line);
  while (int32_t(l->lines.size()) > kConsoleLinesKept) l->lines.pop_front();
}

int32_t GetConsoleLineCount() {
  Layer* l = Get();
  if (!l) return 0;
  std::lock_guard<std::mutex> hold(l->linesLock);
  return int32_t(l->lines.size());
}

// Index 0 is the oldest line. The pointer refers to the stored string and lasts only until that
// line is dropped or the layer destroyed.
const char* GetConsoleLine(int32_t index) {
  Layer* l = Get();
  if (!l) return nullptr;
  std::lock_guard<std::mutex> hold(l->linesLock);
  return index >= 0 && index < int32_t(l->lines.size()) ? l->lines[size_t(index)].c_str() : nullptr;
}

void DrawConsole() {
  Layer* l = Get();
  if (!l) return;
  {
    // The newest lines that fit the draw buffer, each followed by a line break.
    std::lock_guard<std::mutex> hold(l->linesLock);
    if (l->lines.empty()) return;
    size_t first = l->lines.size() > size_t(kConsoleLinesDrawn) ? l->lines.size() - kConsoleLinesDrawn : 0;
    size_t length = 0;
    // Each line counts one more for its break, and the loop below adds one for the terminator,
    // dropping the oldest lines until the text fits. Thirty-two lines of 525 characters need 16833
    // bytes, over 16384, so one goes and 16307 remain.
    for (size_t i = first; i < l->lines.size(); ++i) length += l->lines[i].size() + 1;
    while (length + 1 > size_t(kConsoleDrawBuffer) && first < l->lines.size()) length -= l->lines[first++].size() + 1;
    l->drawText.clear();
    for (size_t i = first; i < l->lines.size(); ++i) l->drawText += l->lines[i] + "\n";
  }
  l->drawingConsole = 1;
  const int32_t w = D3DInterface::Exists() ? D3DInterface::GetScreenWidth() : 0;
  const int32_t h = D3DInterface::Exists() ? D3DInterface::GetScreenHeight() : 0;
  // The bottom 500 pixels of the screen; on a screen lower than that the top is negative, such as
  // -20 at height 480.
  RECT rect{0, h - 500, w, h};
  // Draws from the copy with the lock already released, so a Print made during drawing does not
  // deadlock.
  D3DFontManager::DrawText(l->drawText.c_str(), 0xFF00FF00, &rect, nullptr, 0);
  l->drawingConsole = 0;
}

// Does not go through Get, so a missing layer gives an empty text without an error report.
const char* GetConsoleDrawText() { return g_layer ? g_layer->drawText.c_str() : ""; }

// Only the pointer is kept: the caller must remove a set before deleting it, or DrawLines would
// use a dead object.
void AddLines(D3DLine* lines) {
  if (Layer* l = Get()) AddUnique(&l->lineSets, lines);
}
void RemoveLines(D3DLine* lines) {
  if (Layer* l = Get()) RemoveFirst(&l->lineSets, lines);
}
void ClearLines() {
  if (Layer* l = Get()) l->lineSets.clear();
}
int32_t GetLineSetCount() {
  Layer* l = Get();
  return l ? int32_t(l->lineSets.size()) : 0;
}
void SetLinesViewProjection(const c_MATRIX& viewProjection) {
  if (Layer* l = Get()) l->linesViewProjection = viewProjection;
}

void DrawLines() {
  Layer* l = Get();
  if (!l || l->lineSets.empty()) return;
  D3DLine::SetupStates(l->linesViewProjection);
  for (D3DLine* set : l->lineSets) set->Draw();
  // Unbinds both shaders so that later drawing does not run with those left from the lines.
  if (IDirect3DDevice9* device = D3DInterface::GetDevice()) {
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
  }
}

void AddOverlay(UserInterfaceOverlay* overlay) {
  if (Layer* l = Get()) AddUnique(&l->overlays, overlay);
}
void RemoveOverlay(UserInterfaceOverlay* overlay) {
  if (Layer* l = Get()) RemoveFirst(&l->overlays, overlay);
}

// Later items cover earlier ones, so the cursor ends up on top of everything drawn here.
void DrawFrame() {
  Layer* l = Get();
  if (!l) return;
  // Only on the adapter that needs its marker, never merely because the low-quality renderer is on.
  if (g_XGIVolariDetected && D3DFontManager::Exists())
    D3DFontManager::DrawText("Volari.", 0x0000FF00, nullptr, nullptr, 0);
  if (g_EngineConsoleOutput) DrawConsole();
  // An overlay's Draw must not add or remove overlays, since that would invalidate this loop's
  // iterators.
  for (UserInterfaceOverlay* o : l->overlays) o->Draw();
  DrawCursor(l);
}

void ShowCursor(int32_t visible) {
  if (Layer* l = Get()) l->cursorVisible = visible ? 1 : 0;
}
int32_t IsCursorVisible() {
  Layer* l = Get();
  return l ? l->cursorVisible : 0;
}
void SetCursorKind(int32_t kind) {
  Layer* l = Get();
  if (!l) return;
  if (kind < 0 || kind >= kCursorKinds) ReportError(nullptr);
  l->cursorKind = kind;  // stored all the same; drawing clamps it
}
int32_t GetCursorKind() {
  Layer* l = Get();
  return l ? l->cursorKind : 0;
}
void SetOverlayFlags(uint32_t flags) {
  if (Layer* l = Get()) l->overlayFlags = flags;
}
void AddOverlayFlags(uint32_t flags) {
  if (Layer* l = Get()) l->overlayFlags |= flags;
}
void RemoveOverlayFlags(uint32_t flags) {
  if (Layer* l = Get()) l->overlayFlags &= ~flags;
}
uint32_t GetOverlayFlags() {
  Layer* l = Get();
  return l ? l->overlayFlags : 0;
}
void SetMarkPosition(int32_t x, int32_t y) {
  if (Layer* l = Get()) l->markX = x, l->markY = y;
}
int32_t GetMouseX() {
  Layer* l = Get();
  return l ? l->mouseX : 0;
}
int32_t GetMouseY() {
  Layer* l = Get();
  return l ? l->mouseY : 0;
}
// Stored unclamped; the next successful poll brings it into the screen range.
void SetMouseX(int32_t x) {
  if (Layer* l = Get()) l->mouseX = x;
}
void SetMouseY(int32_t y) {
  if (Layer* l = Get()) l->mouseY = y;
}
// Movement of the last poll alone, not summed over polls and not limited by the screen edge.
int32_t GetMouseDX() {
  Layer* l = Get();
  return l ? l->dx : 0;
}
int32_t GetMouseDY() {
  Layer* l = Get();
  return l ? l->dy : 0;
}
int32_t GetLeftButton() {
  Layer* l = Get();
  return l ? l->leftLevel : 0;
}
int32_t GetRightButton() {
  Layer* l = Get();
  return l ? l->rightLevel : 0;
}
int32_t GetLeftButtonState() {
  Layer* l = Get();
  return l ? l->leftState : 0;
}
int32_t GetRightButtonState() {
  Layer* l = Get();
  return l ? l->rightState : 0;
}
// Does nothing while the button is up, so a later press still arrives as 1.
void TakeLeftButton() {
  if (Layer* l = Get(); l && l->leftState) l->leftState = 2;
}
void TakeRightButton() {
  if (Layer* l = Get(); l && l->rightState) l->rightState = 2;
}
// A button still held reads as a new press at the next poll, even if it had been taken.
void ResetMouse() {
  if (Layer* l = Get()) ResetMouseState(l);
}
void SelectSelectionTexture(int32_t index) {
  Layer* l = Get();
  if (!l) return;
  // Rejecting bad indices here keeps selection valid for GetSelectionTexture, which indexes
  // without a check. With no textures loaded every index is refused.
  if (index < 0 || index >= int32_t(l->selections.size())) {
    ReportError(nullptr);
    return;
  }
  l->selection = index;
}
D3DAnimatedTexture* GetSelectionTexture() {
  Layer* l = Get();
  return l && !l->selections.empty() ? l->selections[size_t(l->selection)] : nullptr;
}

void Poll() {
  Layer* l = Get();
  if (!l) return;
  PollMouse(l);
  PollKeyboard(l);
}

void BeginTextInput() {
  Layer* l = Get();
  if (!l) return;
  // Clears the latches on entering text input, and EndTextInput does so on leaving. A key held
  // across the switch is therefore handled again under the new mode, as a character here and as a
  // key flag there.
  ClearKeys(l);
  l->textInput = 1;
  l->lastChar = 0;
}
void EndTextInput() {
  Layer* l = Get();
  if (!l) return;
  ClearKeys(l);
  l->textInput = 0;
  l->lastChar = 0;
}
int32_t IsTextInput() {
  Layer* l = Get();
  return l ? l->textInput : 0;
}
uint8_t GetChar() {
  Layer* l = Get();
  if (!l) return 0;
  uint8_t c = l->lastChar;
  l->lastChar = 0;
  return c;
}
// A flag is not a counter: several presses between two calls give a single 1. An index out of
// range gives 0.
int32_t TakeKeyFlag(int32_t keyIndex) {
  Layer* l = Get();
  if (!l || keyIndex < 0 || keyIndex >= kEngineKeyIndices) return 0;
  int32_t set = l->keyFlags[keyIndex];
  l->keyFlags[keyIndex] = 0;
  return set;
}

// Any nonzero modifier counts as held; KeyPressed passes 0x80. DIK_E gives 'e' plain, 0xEA with
// right Alt and 0xCA with Shift as well.
uint8_t CharacterOfKey(uint8_t dik, int32_t shift, int32_t rightAlt) {
  for (const CharRow& row : kCharTable) {
    if (row.dik != dik) continue;
    if (shift) return rightAlt ? row.shiftRightAlt : row.shift;
    return rightAlt ? row.rightAlt : row.plain;
  }
  return 0;
}

// Null brings back the device object's time.
void SetTimeSource(int32_t (*source)()) { g_timeSource = source; }

// Only stores function pointers, so it needs no layer. Creation goes through a wrapper because the
// service passes a window handle that Create does not take.
void InstallServices() {
  g_D3DServices.inputCreate = ServiceCreate;
  g_D3DServices.inputStop = Destroy;
  g_D3DServices.print = ServicePrint;
}

}  // namespace UserInterface
