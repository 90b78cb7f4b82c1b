// Camera-track files of the data checks: the reader, then the verification
// of whatever it accepted.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "game/objects/camera_track_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  CameraTrackFile track;
  if (ReadCameraTrackFile(data, size, &track)) VerifyCameraTrack(track);
  return 0;
}
