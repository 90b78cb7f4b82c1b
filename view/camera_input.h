// The camera's own reading of keyboard, pointer and wheel (see camera.h,
// CameraKeyboardMouseInput).
#pragma once

#include <cstdint>

struct CameraInputFrame {
  const uint8_t* keys = nullptr;  // 256 key states, bit 7 while held
  int32_t mouseX = 0, mouseY = 0, width = 0, height = 0;
  int32_t wheelDelta = 0;  // since the last step, 120 a notch
  float seconds = 0;       // since the last step
  bool edgeScroll = false;
};
void CameraInputStep(const CameraInputFrame& in);
