// The engine's own layer for console text, mouse and keyboard state, the
// mouse cursor with its overlay marks, and the line sets drawn each frame.
// One global object; every function asserts that it exists.
//
// Console lines are bounded (the oldest go first) and guarded by a lock, so
// Print is safe while the console is being drawn, from the drawing itself
// or from another thread.
#pragma once

#include <cstdint>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class D3DLine;
class D3DTexture;
class D3DAnimatedTexture;

// An object drawn above the console each frame (not owned).
class UserInterfaceOverlay {
 public:
  virtual ~UserInterfaceOverlay() = default;
  virtual void Draw() = 0;
};

// Engine console output switch (the game view's console variable; 1).
extern int32_t g_EngineConsoleOutput;

constexpr int32_t kConsoleLinesKept = 256;
constexpr int32_t kConsoleLinesDrawn = 32;
constexpr int32_t kConsoleDrawBuffer = 16384;
constexpr int32_t kCursorKinds = 3;
constexpr int32_t kOverlayImages = 8;
constexpr int32_t kSelectionTextures = 32;
// Engine key indices 0..68 (68: a key the table does not name).
constexpr int32_t kEngineKeyIndices = 69;

enum : uint32_t {
  OVERLAY_DELETE = 0x01,
  OVERLAY_DOWN = 0x02,
  OVERLAY_PICKUP = 0x04,
  OVERLAY_SETPLAYER = 0x08,
  OVERLAY_04 = 0x10,
  OVERLAY_05 = 0x20,
  OVERLAY_06 = 0x40,
  OVERLAY_DRAGSCROLL = 0x80,
};

namespace UserInterface {

// With `input` the layer reads the keyboard and mouse of the platform layer.
void Create(int32_t input);
void Destroy();
bool Exists();

// Console text.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t GetConsoleLineCount();
const char* GetConsoleLine(int32_t index);
void DrawConsole();
// The text DrawConsole last drew (the newest lines that fit the buffer).
const char* GetConsoleDrawText();

// Line sets (not owned), drawn in list order with this view-projection.
void AddLines(D3DLine* lines);
void RemoveLines(D3DLine* lines);
void ClearLines();
int32_t GetLineSetCount();
void SetLinesViewProjection(const c_MATRIX& viewProjection);
void DrawLines();

// Overlay objects, cursor and the frame.
void AddOverlay(UserInterfaceOverlay* overlay);
void RemoveOverlay(UserInterfaceOverlay* overlay);
void DrawFrame();
void ShowCursor(int32_t visible);
int32_t IsCursorVisible();
void SetCursorKind(int32_t kind);
int32_t GetCursorKind();
void SetOverlayFlags(uint32_t flags);
void AddOverlayFlags(uint32_t flags);
void RemoveOverlayFlags(uint32_t flags);
uint32_t GetOverlayFlags();
void SetMarkPosition(int32_t x, int32_t y);
int32_t GetMouseX();
int32_t GetMouseY();
void SetMouseX(int32_t x);
void SetMouseY(int32_t y);
int32_t GetMouseDX();
int32_t GetMouseDY();
int32_t GetLeftButton();       // level: 1 while held
int32_t GetRightButton();
int32_t GetLeftButtonState();  // 0 up, 1 pressed, 2 pressed and taken
int32_t GetRightButtonState();
void TakeLeftButton();
void TakeRightButton();
void ResetMouse();
void SelectSelectionTexture(int32_t index);
D3DAnimatedTexture* GetSelectionTexture();

// Keyboard and text input.
void Poll();
void BeginTextInput();
void EndTextInput();
int32_t IsTextInput();
// The last typed character, cleared by the call.
uint8_t GetChar();
// Whether a key index fired since the last call (cleared by the call).
int32_t TakeKeyFlag(int32_t keyIndex);
// The character a key types in text input (plain, Shift, right Alt), 0 for none.
uint8_t CharacterOfKey(uint8_t dik, int32_t shift, int32_t rightAlt);

// The engine time read by Print and the keyboard poll (default: the device
// object's frame time).
void SetTimeSource(int32_t (*source)());

// Installs the layer's entries in the device object's service table.
void InstallServices();

}  // namespace UserInterface
