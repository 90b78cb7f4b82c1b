// Camera-track files: the reader, then the classification and paths of
// whatever content it accepted.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "game/objects/camera_track_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  CameraTrackFile track;
  if (ReadCameraTrackFile(data, size, &track))
    for (const CCameraTrackElement& e : track.content.elements) {
      ClassifyCameraTrackElement(e.name.c_str());
      GetCameraTrackModelPath(e, track.content.modelFolder);
    }
  return 0;
}
