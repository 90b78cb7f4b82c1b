// The camera's block of a saved game: the view values and the running
// camera-track content (shown objects, sounds, texts, day-time events).
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "view/camera.h"
#include "view/camera_track_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    LoadCameraState(&in);
    for (int32_t tick = 0; tick < 3; ++tick) CameraTrackContentStep(tick, 1);
    CameraTrackContentStop();
    in.DropCreatedLinks();
  }
  return 0;
}
