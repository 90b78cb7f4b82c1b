/*
 * Converts a whole camera track to and from a byte vector, and sorts content elements by their
 * names. Writing appends field after field through a Writer; reading follows the same order with a
 * Reader, whose cursor moves only past bytes it has checked. The element names then decide between
 * sound, text, day time, object and ignored, and JoinPath turns a name and a folder into a path.
 */
#include "game/objects/camera_track_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

namespace camera_track_file {

constexpr uint32_t kMaxKeys = 65536, kMaxElements = 65536, kMaxSamples = 1u << 20, kMaxText = 4096;

// Little-endian reads with bounds.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool U32(uint32_t* v) {
    if (size - at < 4) return false;
    // Copied rather than cast, because after a text or flag list of odd length the cursor need not
    // be aligned to 4.
    std::memcpy(v, data + at, 4);
    at += 4;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = int32_t(u);
    return true;
  }
  bool F32(float* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(v, &u, 4);
    return true;
  }
  bool Vec(CameraTrackVec* v) { return F32(&(*v)[0]) && F32(&(*v)[1]) && F32(&(*v)[2]) && F32(&(*v)[3]); }
  bool Text(CString* out) {
    uint32_t n;
    if (!U32(&n) || n > kMaxText || size - at < n) return false;
    *out = CString(std::string(reinterpret_cast<const char*>(data + at), n).c_str());
    at += n;
    return true;
  }
  // A count whose items of `itemSize` bytes fit in what is left.
  bool Count(uint32_t* n, uint32_t maximum, size_t itemSize) {
    // Lets callers test a count before they allocate for it. With 1000 bytes left and items of 220
    // bytes, 4 pass (880) and 5 do not (1100). The cursor stays just after the count.
    return U32(n) && *n <= maximum && size_t(*n) * itemSize <= size - at;
  }
};

struct Writer {
  std::vector<uint8_t>& out;
  void U32(uint32_t v) {
    // Lowest byte first whatever the host's order: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void Vec(const CameraTrackVec& v) {
    for (float f : v) F32(f);
  }
  void Text(const CString& s) {
    U32(uint32_t(s.GetLength()));
    out.insert(out.end(), s.c_str(), s.c_str() + s.GetLength());
  }
};

// The effect block's file order: E1, E2, C3, C4, C1, C2, D3, D4, D1, D2.
constexpr int kBlockOrder[10] = {8, 9, 2, 3, 0, 1, 6, 7, 4, 5};

void WriteKey(Writer& w, const CCameraKey& k) {
  w.F32(k.time);
  for (const auto* samples : {&k.positions, &k.rotations}) {
    w.U32(uint32_t(samples->size()));
    // Fills the place of a growth step, which ReadSamples reads and drops.
    w.I32(-1);
    for (const CameraTrackVec& v : *samples) w.Vec(v);
  }
  w.U32(uint32_t(k.flags.size()));
  w.I32(-1);
  w.out.insert(w.out.end(), k.flags.begin(), k.flags.end());
  w.I32(k.hold), w.I32(k.cut), w.F32(k.blend), w.I32(k.postEffect);
  w.Vec(k.vectorA), w.Vec(k.fadeColour), w.Vec(k.mode6Vector);
  w.F32(k.mode6Weight), w.F32(k.mode6Value);
  w.F32(k.mode6Strength), w.Vec(k.mode6Colour);
  for (int i : kBlockOrder) w.F32(k.block[i]);
  w.F32(k.overlayStrength[0]), w.F32(k.overlayStrength[1]), w.Vec(k.vectorF), w.Vec(k.vectorG);
  w.Text(k.overlay1), w.Text(k.overlay2);
  w.F32(k.fieldOfViewOffset), w.F32(k.farPlane), w.F32(k.shakeChance), w.F32(k.shakeAmplitude);
}

bool ReadSamples(Reader& r, std::vector<CameraTrackVec>* samples) {
  uint32_t n;
  int32_t grow;
  if (!r.Count(&n, kMaxSamples, 16) || !r.I32(&grow)) return false;
  samples->resize(n);
  // The results need no test. Count did not allow for the 4 growth bytes, so the list can be at
  // most that much short: with one sample and 16 bytes left, the growth step and three floats use
  // them up and the fourth float fails. Fewer than 4 bytes then remain, so the caller's next count
  // fails as well.
  for (CameraTrackVec& v : *samples) r.Vec(&v);
  return true;
}

bool ReadKey(Reader& r, CCameraKey* k) {
  uint32_t n;
  int32_t grow;
  // The room for the flag bytes is measured again after the growth step, which used 4 bytes that
  // Count had still included; the raw copy below has no check of its own.
  if (!r.F32(&k->time) || !ReadSamples(r, &k->positions) || !ReadSamples(r, &k->rotations) ||
      !r.Count(&n, kMaxSamples, 1) || !r.I32(&grow) || size_t(n) > r.size - r.at)
    return false;
  k->flags.assign(r.data + r.at, r.data + r.at + n);
  r.at += n;
  bool ok = r.I32(&k->hold) && r.I32(&k->cut) && r.F32(&k->blend) && r.I32(&k->postEffect) && r.Vec(&k->vectorA) &&
            r.Vec(&k->fadeColour) && r.Vec(&k->mode6Vector) && r.F32(&k->mode6Weight) && r.F32(&k->mode6Value) &&
            r.F32(&k->mode6Strength) && r.Vec(&k->mode6Colour);
  for (int i : kBlockOrder) ok = ok && r.F32(&k->block[i]);
  return ok && r.F32(&k->overlayStrength[0]) && r.F32(&k->overlayStrength[1]) && r.Vec(&k->vectorF) &&
         r.Vec(&k->vectorG) && r.Text(&k->overlay1) && r.Text(&k->overlay2) && r.F32(&k->fieldOfViewOffset) &&
         r.F32(&k->farPlane) && r.F32(&k->shakeChance) && r.F32(&k->shakeAmplitude);
}

bool ReadElement(Reader& r, CCameraTrackElement* e) {
  return r.Text(&e->name) && r.I32(&e->flag) && r.Text(&e->slot) && r.I32(&e->startTick) &&
         r.I32(&e->startAnimTick) && r.I32(&e->endTick) && r.I32(&e->xCell) && r.I32(&e->xFine) && r.I32(&e->yCell) &&
         r.I32(&e->yFine) && r.I32(&e->heightCells) && r.I32(&e->heightFine) && r.I32(&e->direction) &&
         r.I32(&e->pitch) && r.I32(&e->roll) && r.I32(&e->side);
}

void WriteElement(Writer& w, const CCameraTrackElement& e) {
  w.Text(e.name), w.I32(e.flag), w.Text(e.slot);
  for (int32_t v : {e.startTick, e.startAnimTick, e.endTick, e.xCell, e.xFine, e.yCell, e.yFine, e.heightCells,
                    e.heightFine, e.direction, e.pitch, e.roll, e.side})
    w.I32(v);
}

CString JoinPath(const CCameraTrackElement& element, const CString& folder) {
  const char* name = element.name.c_str();
  if (name[0] == '\\') return CString(name + 1);
  std::string path = folder.c_str();
  // An empty folder gets no separator, so the bare name comes out; `Models` and `a.msh` give
  // `Models\a.msh`.
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += name;
  return CString(path.c_str());
}

}  // namespace camera_track_file

std::vector<uint8_t> WriteCameraTrackFile(const CameraTrackFile& track) {
  using namespace camera_track_file;
  std::vector<uint8_t> out;
  Writer w{out};
  w.I32(track.ticks), w.I32(track.length), w.U32(uint32_t(track.keys.size())), w.I32(track.keyGrowBy);
  for (const CCameraKey& k : track.keys) WriteKey(w, k);
  w.U32(uint32_t(track.content.elements.size()));
  w.I32(track.content.growBy);
  for (const CCameraTrackElement& e : track.content.elements) WriteElement(w, e);
  w.Text(track.content.modelFolder), w.Text(track.content.soundFolder);
  return out;
}

// The track is reset first, so after a failure it holds partly read data instead of its former
// content; use it only when the result is true. Bytes left over at the end are not an error.
bool ReadCameraTrackFile(const uint8_t* data, size_t size, CameraTrackFile* track, bool withContent) {
  using namespace camera_track_file;
  *track = CameraTrackFile();
  if (!data) return false;
  Reader r{data, size};
  uint32_t n;
  // A key takes 220 bytes at least.
  if (!r.I32(&track->ticks) || !r.I32(&track->length) || !r.Count(&n, kMaxKeys, 220) || !r.I32(&track->keyGrowBy))
    return false;
  track->keys.resize(n);
  for (CCameraKey& k : track->keys)
    if (!ReadKey(r, &k)) return false;
  if (!withContent) return true;
  // An element takes 64 bytes at least.
  if (!r.Count(&n, kMaxElements, 64) || !r.I32(&track->content.growBy)) return false;
  // The 64 bytes are two empty texts (8), the flag (4) and 13 integers (52).
  track->content.elements.resize(n);
  for (CCameraTrackElement& e : track->content.elements)
    if (!ReadElement(r, &e)) return false;
  return r.Text(&track->content.modelFolder) && r.Text(&track->content.soundFolder);
}

bool ParseCameraTrackDayTime(const char* name, int32_t* value) {
  int v = 0;
  // The blank in the format matches any run of white space, even none, and what follows the number
  // is not looked at: `daytime 12x` gives 12. `value` is written only on success.
  if (!name || std::sscanf(name, "daytime %d", &v) != 1) return false;
  *value = v;
  return true;
}

bool IsCameraTrackElementIgnored(const char* name) {
  int32_t v;
  // These names need no extension, so they have to be let through before the extension test.
  if (std::strncmp(name, "translate", 9) == 0 || ParseCameraTrackDayTime(name, &v)) return false;
  if (name[0] == '/' && name[1] == '/') return true;
  const char* dot = std::strrchr(name, '.');
  const size_t length = std::strlen(name);
  // At most three characters may follow the last dot. For `tank.msh`, 4 + 4 < 8 is false and the
  // name is kept; for `tank.mesh`, 4 + 4 < 9 holds and it is ignored.
  return !dot || size_t(dot - name) + 4 < length;
}

bool IsCameraTrackSoundElement(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && (strcasecmp(dot + 1, "wav") == 0 || strcasecmp(dot + 1, "ogg") == 0);
}

CameraTrackElementKind ClassifyCameraTrackElement(const char* name) {
  int32_t v;
  // Null has to be caught first, since the helpers read the name without testing it.
  if (!name || !*name || IsCameraTrackElementIgnored(name)) return TRACK_ELEMENT_IGNORED;
  // Tested before the text prefix, so `translateIntro.ogg` is a sound.
  if (IsCameraTrackSoundElement(name)) return TRACK_ELEMENT_SOUND;
  if (std::strncmp(name, "translate", 9) == 0) return TRACK_ELEMENT_TEXT;
  if (ParseCameraTrackDayTime(name, &v)) return TRACK_ELEMENT_DAYTIME;
  return TRACK_ELEMENT_OBJECT;
}

CString GetCameraTrackModelPath(const CCameraTrackElement& element, const CString& modelFolder) {
  return camera_track_file::JoinPath(element, modelFolder);
}

CString GetCameraTrackSoundPath(const CCameraTrackElement& element, const CString& soundFolder) {
  return camera_track_file::JoinPath(element, soundFolder);
}
