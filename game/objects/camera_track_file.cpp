#include "game/objects/camera_track_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace camera_track_file {

// Little-endian reads with bounds.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool U32(uint32_t* v) {
    if (size - at < 4) return false;
    std::memcpy(v, data + at, 4);
    at += 4;
    return true;
  }
  bool Bytes(void* out, size_t n) {
    if (size - at < n) return false;
    if (n) std::memcpy(out, data + at, n);
    at += n;
    return true;
  }
  bool Text(CString* out) {
    uint32_t n;
    if (!U32(&n) || n > 4096 || size - at < n) return false;
    *out = CString(std::string(reinterpret_cast<const char*>(data + at), n).c_str());
    at += n;
    return true;
  }
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace camera_track_file

std::vector<uint8_t> WriteCameraTrackFile(const CameraTrackFile& track) {
  using camera_track_file::PutU32;
  std::vector<uint8_t> out;
  PutU32(out, track.nVersion);
  PutU32(out, track.nTicks);
  PutU32(out, uint32_t(track.keys.size()));
  for (const auto& key : track.keys)
    for (uint32_t v : key) PutU32(out, v);
  PutU32(out, uint32_t(track.events.size()));
  out.insert(out.end(), track.events.begin(), track.events.end());
  for (const CString* text : {&track.strName, &track.strMusic}) {
    PutU32(out, uint32_t(text->GetLength()));
    out.insert(out.end(), text->c_str(), text->c_str() + text->GetLength());
  }
  return out;
}

bool ReadCameraTrackFile(const uint8_t* data, size_t size, CameraTrackFile* track) {
  camera_track_file::Reader in{data, size};
  *track = CameraTrackFile();
  uint32_t keys = 0, events = 0;
  if (!data || !in.U32(&track->nVersion) || !in.U32(&track->nTicks) || !in.U32(&keys) || keys > 65536 ||
      size_t(keys) * 16 > size - in.at)
    return false;
  track->keys.resize(keys);
  for (auto& key : track->keys)
    for (uint32_t& v : key) in.U32(&v);
  if (!in.U32(&events) || events > 65536) return false;
  track->events.resize(events);
  return in.Bytes(track->events.data(), events) && in.Text(&track->strName) && in.Text(&track->strMusic);
}

CWString VerifyCameraTrack(const CameraTrackFile& track) {
  char text[160] = {};
  if (track.nVersion != 1) {
    std::snprintf(text, sizeof text, "unknown track version %u", track.nVersion);
  } else if (track.keys.size() < 2) {
    std::snprintf(text, sizeof text, "the track has %d key(s); it needs two at least", int(track.keys.size()));
  } else {
    for (size_t i = 1; i < track.keys.size() && !*text; ++i)
      if (track.keys[i][0] <= track.keys[i - 1][0])
        std::snprintf(text, sizeof text, "key %d (tick %u) does not come after key %d (tick %u)", int(i),
                      track.keys[i][0], int(i - 1), track.keys[i - 1][0]);
    if (!*text && track.keys.back()[0] > track.nTicks)
      std::snprintf(text, sizeof text, "the last key (tick %u) lies past the track's end (tick %u)",
                    track.keys.back()[0], track.nTicks);
  }
  if (!*text) {
    CWString ok;
    Translate(ok, "translateEditorConfigureMeshesVerifyAllOK");
    return ok;
  }
  return CString(text).ToWide();
}

