// The least path from the main window's keyboard and mouse to the camera,
// until the in-game control takes it over (docs/game-view.md).
#include <algorithm>

#include "game/session/game.h"
#include "platform/input/dik.h"
#include "platform/system/time_source.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "view/camera.h"
#include "view/camera_input.h"

namespace camera_input_cpp {

// Readings of the previous call, kept so that wheel and time can be passed on as differences.
struct InputState {
  bool started = false, pointerMoved = false;
  int32_t mouseX = 0, mouseY = 0, wheel = 0;
  uint32_t lastMs = 0;
};
InputState& InputStateOf() {
  static InputState s;
  return s;
}

bool Down(const uint8_t* keys, uint8_t dik) { return (keys[dik] & 0x80) != 0; }

}  // namespace camera_input_cpp

using namespace camera_input_cpp;

void CameraInputStep(const CameraInputFrame& in) {
  const uint8_t* k = in.keys;
  // Opposite keys cancel to 0. A pointer at an edge replaces the key value below instead of adding
  // to it, so the push stays within -1 to 1.
  float forward = float(Down(k, DIK_RIGHT)) - float(Down(k, DIK_LEFT));
  float side = float(Down(k, DIK_DOWN)) - float(Down(k, DIK_UP));
  if (in.edgeScroll && in.width > 0 && in.height > 0) {
    constexpr int32_t kEdge = 2;
    if (in.mouseX < kEdge) forward = -1;
    if (in.mouseX >= in.width - kEdge) forward = 1;
    if (in.mouseY < kEdge) side = -1;
    if (in.mouseY >= in.height - kEdge) side = 1;
  }
  CameraPush(forward, side);
  // Caps the time of one step, so after a stall of 2 seconds a held turn key gives 1.5 * 0.1 =
  // 0.15, not 3.
  const float t = std::clamp(in.seconds, 0.0f, 0.1f);
  const float turn = float(Down(k, DIK_DELETE)) - float(Down(k, DIK_INSERT));
  const float tilt = float(Down(k, DIK_END)) - float(Down(k, DIK_HOME));
  const float zoom = float(Down(k, DIK_NEXT)) - float(Down(k, DIK_PRIOR));
  if (turn != 0) CameraRotateBy(turn * 1.5f * t);
  if (tilt != 0) CameraTiltBy(tilt * 0.6f * t);
  if (zoom != 0) CameraZoomBy(zoom * 30.0f * t);
  // One wheel notch (120) zooms by 3 cells; away from the player zooms in.
  if (in.wheelDelta != 0) CameraZoomBy(-3.0f * float(in.wheelDelta) / 120.0f);
}

void CameraKeyboardMouseInput() {
  InputState& s = InputStateOf();
  const int32_t mx = GetMouseX8() / 8, my = GetMouseY8() / 8, wheel = GetWheelValue();
  const uint32_t now = SysTickCount();
  if (!s.started) {
    s.started = true;
    // The first call only records its readings, so it yields no wheel, no elapsed time and no
    // pointer movement.
    s.mouseX = mx, s.mouseY = my, s.wheel = wheel, s.lastMs = now;
  }
  // The pointer starts in a corner: edges scroll only once it was moved.
  if (mx != s.mouseX || my != s.mouseY) s.pointerMoved = true;
  CameraInputFrame in{};
  in.keys = GetInputKeys();
  in.mouseX = mx, in.mouseY = my;
  in.width = GetInterfaceWidth(), in.height = GetInterfaceHeight();
  in.wheelDelta = wheel - s.wheel;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10 ms.
  in.seconds = float(now - s.lastMs) / 1000.0f;
  in.edgeScroll = s.pointerMoved;
  // Stored before the check below, so wheel turns and time spent in a menu are dropped rather than
  // applied on return to the game.
  s.mouseX = mx, s.mouseY = my, s.wheel = wheel, s.lastMs = now;
  if (!CGame::m_bGameRunning || CGame::m_bMenuScene || !CGame::m_pActiveWorld || !GetCurrentCamera()) return;
  CameraInputStep(in);
}
