// The default render states: the complete device state recorded once after
// the device and its stage defaults are set up, put back on request.
#pragma once

#include <cstdint>

namespace D3DStateManager {

void Create();
void Destroy();
bool Exists();
// Applies the default block, keeping the current viewport and, with
// keepTransforms, the current view, projection and world transforms.
void RestoreDefaultStates(int32_t keepTransforms);

}  // namespace D3DStateManager
