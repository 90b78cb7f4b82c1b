/*
 * Plays camera tracks, lists of timed keys read from disk that drive a camera's pose, fade,
 * overlays, field of view and far plane. CameraTrackPlay loads a main track; each CameraTrackTick
 * then samples its keys at the current tick, writes the result into the camera and ends the track
 * when no ticks remain. A locked camera can loop an effect track, which changes screen effects but
 * not the pose, and an active main track takes precedence over it. The view saved at the start is
 * put back once neither track nor lock remains.
 */
#include "view/camera_track.h"

#include <cmath>
#include <cstdlib>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "game/session/game.h"
#include "view/camera.h"
#include "view/camera_track_content.h"

namespace camera_track_cpp {

CameraTrackVec Lerp(const CameraTrackVec& a, const CameraTrackVec& b, float f) {
  const float g = 1 - f;
  return {a[0] * g + b[0] * f, a[1] * g + b[1] * f, a[2] * g + b[2] * f, a[3] * g + b[3] * f};
}
float Lerp(float a, float b, float f) { return a * (1 - f) + b * f; }

template <class T>
T SampleAt(const std::vector<T>& samples, int32_t index) {
  if (samples.empty()) return T{};
  return samples[size_t(std::clamp<int32_t>(index, 0, int32_t(samples.size()) - 1))];
}

void CopyEffects(const CCameraKey& from, CCameraKey* out) {
  out->blend = from.blend, out->postEffect = from.postEffect, out->vectorA = from.vectorA;
  out->fadeColour = from.fadeColour, out->mode6Vector = from.mode6Vector, out->mode6Value = from.mode6Value;
  out->mode6Strength = from.mode6Strength, out->mode6Colour = from.mode6Colour;
  for (int i = 0; i < 10; ++i) out->block[i] = from.block[i];
  out->overlayStrength[0] = from.overlayStrength[0], out->overlayStrength[1] = from.overlayStrength[1];
  out->vectorF = from.vectorF, out->vectorG = from.vectorG;
  out->fieldOfViewOffset = from.fieldOfViewOffset, out->farPlane = from.farPlane;
  out->overlay1 = from.overlay1, out->overlay2 = from.overlay2;
  out->mode6Weight = from.postEffect == 6 ? 1.0f : 0.0f;
}

void BlendEffects(const CCameraKey& a, const CCameraKey& b, float f, CCameraKey* out) {
  const float g = 1 - f;
  out->blend = Lerp(a.blend, b.blend, f);
  out->vectorA = Lerp(a.vectorA, b.vectorA, f);
  out->fadeColour = Lerp(a.fadeColour, b.fadeColour, f);
  out->overlayStrength[0] = Lerp(a.overlayStrength[0], b.overlayStrength[0], f);
  out->overlayStrength[1] = Lerp(a.overlayStrength[1], b.overlayStrength[1], f);
  out->vectorF = Lerp(a.vectorF, b.vectorF, f);
  out->vectorG = Lerp(a.vectorG, b.vectorG, f);
  out->fieldOfViewOffset = Lerp(a.fieldOfViewOffset, b.fieldOfViewOffset, f);
  out->farPlane = Lerp(a.farPlane, b.farPlane, f);
  out->postEffect = a.postEffect;
  // Block values are blended only while the strength they belong to is above 0.005; below that,
  // out keeps what it held from the sample before.
  if (out->vectorA[3] > 0.005f) out->block[8] = Lerp(a.block[8], b.block[8], f), out->block[9] = Lerp(a.block[9], b.block[9], f);
  if (out->overlayStrength[0] > 0.005f)
    for (int i = 0; i < 4; ++i) out->block[i] = Lerp(a.block[i], b.block[i], f);
  if (out->overlayStrength[1] > 0.005f)
    for (int i = 4; i < 8; ++i) out->block[i] = Lerp(a.block[i], b.block[i], f);
  out->overlay2 = f < 1 ? a.overlay2 : b.overlay2;
  const bool a6 = a.postEffect == 6, b6 = b.postEffect == 6;
  if (a6 && b6) {
    out->mode6Vector = Lerp(a.mode6Vector, b.mode6Vector, f);
    out->mode6Value = Lerp(a.mode6Value, b.mode6Value, f);
    out->mode6Strength = Lerp(a.mode6Strength, b.mode6Strength, f);
    out->mode6Weight = 1;
    if (out->mode6Strength > 0.005f) out->mode6Colour = Lerp(a.mode6Colour, b.mode6Colour, f);
    out->overlay1 = a.overlay1;
  } else if (a6 || b6) {
    const CCameraKey& k = a6 ? a : b;
    // When just one key uses effect 6, it fades in or out by its share: leaving it at f = 0.25, w
    // is 0.75 and a strength of 0.8 becomes 0.6. Vector and colour are taken whole.
    const float w = a6 ? g : f;
    out->postEffect = 6;
    out->mode6Vector = k.mode6Vector, out->mode6Colour = k.mode6Colour;
    out->mode6Value = k.mode6Value * w, out->mode6Strength = k.mode6Strength * w, out->mode6Weight = w;
    out->overlay1 = k.overlay1;
  } else {
    out->overlay1 = a.overlay1;
  }
}

}  // namespace camera_track_cpp

using namespace camera_track_cpp;

// Both ends of a segment count, so a time on a shared key belongs to the earlier one: with keys at
// 0, 10 and 20, t = 10 returns the first pair. On -1, a and b are left untouched.
int32_t CameraTrackFindSegment(const std::vector<CCameraKey>& keys, float t, CCameraKey* a,
                               CCameraKey* b) {
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    if (keys[i].time <= t && t <= keys[i + 1].time) {
      *a = keys[i], *b = keys[i + 1];
      return 0;
    }
  return -1;
}

int32_t CameraTrackSample(const std::vector<CCameraKey>& keys, float t, CCameraKey* out) {
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    if (keys[i].time <= t && t <= keys[i + 1].time) {
      CameraTrackInterpolate(keys[i], keys[i + 1], t, out);
      return 0;
    }
  // Outside the keys the nearest end is copied whole, though the result is still -1. With no keys,
  // out keeps its old contents.
  if (!keys.empty()) *out = t < keys[0].time ? keys[0] : keys.back();
  return -1;
}

void CameraTrackInterpolate(const CCameraKey& a, const CCameraKey& b, float t, CCameraKey* out) {
  const float d = b.time - a.time;
  // f is the share of the segment passed, q the ticks since a. Two keys at the same time would
  // divide by zero, so f is 1 and b applies.
  const float f = d != 0 ? (t - a.time) / d : 1.0f, q = t - a.time;
  out->positions.clear(), out->rotations.clear(), out->flags.clear();
  if (a.hold || b.cut)
    CopyEffects(f < 1 ? a : b, out);
  else
    BlendEffects(a, b, f, out);
  const int32_t i = int32_t(q), m = int32_t(d);
  if (a.hold) {
    const CCameraKey& k = i < m ? a : b;
    out->positions.push_back(SampleAt(k.positions, 0));
    out->rotations.push_back(SampleAt(k.rotations, 0));
    out->flags.push_back(0);
    return;
  }
  // Poses are not blended: a key carries one sample per tick up to the next key. With keys at 100
  // and 110, t = 104 takes a's sample 4, and t = 110 takes b's sample 0.
  const CCameraKey& source = i < m ? a : b;
  const int32_t index = i < m ? i : 0;
  CameraTrackVec position = SampleAt(source.positions, index);
  out->shakeChance = source.shakeChance, out->shakeAmplitude = source.shakeAmplitude;
  // With rand() up to 32767, r runs from just above 0 to about 1, so a chance of 0 never shakes.
  // When it does shake, each axis moves by up to about twice the amplitude on its own draw.
  const float r = ((float(std::rand()) - 16383.0f) / 16383.5f + 1.0f) / 2.0f;
  if (source.shakeChance >= r)
    for (int k = 0; k < 3; ++k) position[size_t(k)] += (float(std::rand()) - 16383.0f) * source.shakeAmplitude * 2 / 16383.5f;
  out->positions.push_back(position);
  out->rotations.push_back(SampleAt(source.rotations, index));
  uint8_t bit = 0;
  if (i < m) {
    // One bit per tick, lowest first: tick 11 is bit 3 of byte 1. ApplyMainKey passes it on as the
    // game pause bit.
    if (!a.flags.empty()) bit = (a.flags[size_t(std::min<int32_t>(i / 8, int32_t(a.flags.size()) - 1))] >> (i % 8)) & 1;
  } else if (!b.flags.empty()) {
    bit = b.flags[0] & 1;
  }
  out->flags.push_back(bit);
}

// --- playing -------------------------------------------------------------------

namespace camera_track_cpp {

bool ReadTrack(const char* name, CameraTrackFile* track, bool withContent) {
  const std::string path = std::string("CameraTracks\\") + (name ? name : "");
  CFileStream stream(path.c_str(), STREAM_READ, 512);
  if (!stream.IsOk()) return false;
  std::vector<uint8_t> bytes(stream.GetDataSize());
  if (!bytes.empty()) stream.Read(bytes.data(), uint32_t(bytes.size()));
  if (!stream.IsOk() && !bytes.empty()) return false;
  return ReadCameraTrackFile(bytes.data(), bytes.size(), track, withContent);
}

// The screen-effect values of a key into the camera.
void ApplyScreenEffects(CGameCamera* c, const CCameraKey& k) {
  c->m_fadeColour = Vec4(k.fadeColour[0], k.fadeColour[1], k.fadeColour[2], 1.0f);
  // The fourth component of the key's fade colour is the amount, which is why the colour itself
  // gets a fixed 1.
  c->m_fadeAmount = k.fadeColour[3];
  c->SetPostEffect(k.postEffect);
  c->m_layerAOpacity = k.overlayStrength[0];
  c->m_layerBOpacity = k.overlayStrength[1];
  // These two act on the current camera, so c has to be that one.
  SetCameraOverlay1(k.overlay1.c_str(), 1);
  SetCameraOverlay2(k.overlay2.c_str(), 1);
  c->m_fieldOfViewOffset = k.fieldOfViewOffset;
  c->SetFieldOfView(27.5f + k.fieldOfViewOffset);
  c->SetFarPlane(k.farPlane);
}

// Places the eye and turns the camera as a key's samples say.
void ApplyPose(CGameCamera* c, const CameraTrackVec& p, const CameraTrackVec& r) {
  auto ground = [c] {
    const float sa = std::sin(c->m_fViewAngle), d = c->m_fDirection;
    c->m_fZoom = c->m_vEye[2];
    // The ground point lies ahead of the eye by sin(view angle) times the height: with d = 0, a
    // sine of 0.5 and the eye at (10, 10, 4), it is (10, 12).
    c->m_fX = c->m_vEye[0] + sa * std::sin(d) * c->m_fZoom;
    c->m_fY = c->m_vEye[1] - sa * -std::cos(d) * c->m_fZoom;
  };
  c->m_vEye[0] = p[0] / 24.0f, c->m_vEye[1] = p[1] / 24.0f, c->m_vEye[2] = p[2] / 24.0f;
  ground();
  c->SetPosition(Vec4(p[0], p[1], p[2], 1.0f));
  // Tracks count the tilt from level, the camera from straight down: 0 becomes pi/2.
  c->m_fDirection = r[0], c->m_fViewAngle = 1.5707964f - r[1], c->m_fRoll = r[2];
  c->m_fViewAngleCopy = c->m_fViewAngle;
  c->SetGroundAxes(c->m_fDirection);
  ground();
  c->SetUseTarget(0);
  c->ApplyEngineRotation();
}

void ApplyMainKey(CGameCamera* c) {
  CCameraTrackPlayer& t = c->m_mainTrack;
  CameraTrackSample(t.keys, float(t.tick), &t.output);
  if (!t.output.positions.empty() && !t.output.rotations.empty())
    ApplyPose(c, t.output.positions[0], t.output.rotations[0]);
  c->m_bGamePauseBit = !t.output.flags.empty() && (t.output.flags[0] & 1);
  ApplyScreenEffects(c, t.output);
}

void ApplyEffectKey(CGameCamera* c) {
  CCameraTrackPlayer& t = c->m_effectTrack;
  CameraTrackSample(t.keys, float(t.tick), &t.output);
  ApplyScreenEffects(c, t.output);
}

// Screen effects back to none; overlays released or only forgotten.
void ResetScreenEffects(CGameCamera* c, bool releaseOverlays) {
  c->m_fadeAmount = 0;
  c->SetPostEffect(0);
  c->m_mainTrack.output.blend = 0;
  c->m_mainTrack.output.mode6Weight = 0;
  c->m_mainTrack.output.vectorA = {};
  c->m_layerAOpacity = c->m_layerBOpacity = 0;
  if (releaseOverlays) {
    SetCameraOverlay1("", 1);
    SetCameraOverlay2("", 1);
  } else {
    // Forgets the names but keeps the textures until a later SetOverlay call releases them.
    c->m_overlayName[0] = "", c->m_overlayName[1] = "";
  }
  c->SetFieldOfView(27.5f);
  c->SetFarPlane(g_CameraFarPlane);
}

void RestoreSavedView(CGameCamera* c) {
  if (!CGame::m_pActiveWorld) return;
  const float* v = c->m_savedView;
  c->m_vEye[0] = v[0], c->m_vEye[1] = v[1], c->m_vEye[2] = v[2];
  CameraSetView(v[3], v[4], v[5], v[6], v[7], 1, 0);
}

void TrackEnd(CGameCamera* c) {
  c->m_mainTrack.active = 0, c->m_mainTrack.remaining = 0;
  c->m_bGamePauseBit = 0;
  c->m_bFreeFly = 0;
  c->SetUp(0, 0, 1, 0);
  CameraTrackContentStop();
  // A locked camera keeps effects and view as they are; CameraLock(0) does the restoring later.
  if (c->m_bLocked) return;
  ResetScreenEffects(c, true);
  RestoreSavedView(c);
}

}  // namespace camera_track_cpp

int32_t CameraTrackPlay(const char* name) {
  CGameCamera* c = GetCurrentCamera();
  CameraTrackFile file;
  // Reading comes first, so a track that fails to load leaves the camera and a playing track
  // alone.
  if (!c || !ReadTrack(name, &file, true)) return 0;
  CCameraTrackPlayer& t = c->m_mainTrack;
  t.remaining = file.ticks, t.length = file.length;
  t.keys = std::move(file.keys);
  c->m_bFreeFly = 1;
  c->m_bMoving = 0;
  t.active = 1, t.tick = 0;
  CameraTrackContentStart(file.content, t.remaining, 1, 1);
  // A locked camera already has its view saved by CameraLock; saving now would overwrite it.
  if (!c->m_bLocked) c->SaveView();
  return t.length;
}

void CameraTrackStop() {
  CGameCamera* c = GetCurrentCamera();
  if (!c || !c->m_mainTrack.active) return;
  c->m_mainTrack.remaining = 0, c->m_mainTrack.active = 0;
  TrackEnd(c);
}

int32_t CameraTrackGetLength(const char* name) {
  CameraTrackFile file;
  return ReadTrack(name, &file, false) ? file.length : 0;
}

void CameraLock(int32_t lock, const char* effectTrack) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  c->m_bLocked = lock;
  if (lock) {
    c->m_bMoving = 0;
    // The view was already saved before an active track began to move the camera.
    if (!c->m_mainTrack.active) c->SaveView();
    CameraTrackFile file;
    CCameraTrackPlayer& e = c->m_effectTrack;
    if (effectTrack && *effectTrack && ReadTrack(effectTrack, &file, false)) {
      e.length = file.ticks;
      e.keys = std::move(file.keys);
      e.active = 1, e.tick = 0;
    } else {
      e.active = 0;
    }
  } else if (c->m_mainTrack.active) {
    // The cut-scene keeps its effects.
  } else {
    ResetScreenEffects(c, false);
    RestoreSavedView(c);
    c->SetUp(0, 0, 1, 0);
  }
  CameraRefreshEffects();
}

int32_t IsCameraLocked() {
  CGameCamera* c = GetCurrentCamera();
  return c && c->m_bLocked ? 1 : 0;
}

// Redoes the fades and the track sample for the present counters without advancing them, in the
// order CameraTick uses.
void CameraRefreshEffects() {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  if (c->m_fadeOut.running) {
    c->m_fadeColour = Vec4(c->m_fadeOut.colour[0], c->m_fadeOut.colour[1], c->m_fadeOut.colour[2], 1);
    c->m_fadeAmount = CameraFadeOutAmount(c->m_fadeOut);
  }
  if (c->m_mainTrack.active) {
    if (c->m_mainTrack.remaining > 0) ApplyMainKey(c);
    if (!c->m_mainTrack.active && c->m_bLocked && c->m_effectTrack.active) ApplyEffectKey(c);
  } else if (c->m_bLocked && c->m_effectTrack.active) {
    ApplyEffectKey(c);
  }
  if (c->m_fadeIn.running) {
    c->m_fadeColour = Vec4(c->m_fadeIn.colour[0], c->m_fadeIn.colour[1], c->m_fadeIn.colour[2], 1);
    c->m_fadeAmount = CameraFadeInAmount(c->m_fadeIn);
  }
}

void SetCameraPose(const float position[4], const float rotation[4]) {
  CGameCamera* c = GetCurrentCamera();
  // An active track sets the pose itself, so an outside pose is ignored until it ends.
  if (!c || c->m_mainTrack.active) return;
  ApplyPose(c, {position[0], position[1], position[2], position[3]}, {rotation[0], rotation[1], rotation[2], rotation[3]});
}

int32_t CameraTrackHoldsGame() {
  CGameCamera* c = GetMainCamera();
  return c && c->m_mainTrack.active && c->m_bGamePauseBit ? 1 : 0;
}

int32_t IsCameraTrackPlaying() {
  CGameCamera* c = GetMainCamera();
  return c && c->m_mainTrack.active ? 1 : 0;
}

void CameraTrackTick(CGameCamera* c) {
  CCameraTrackPlayer& t = c->m_mainTrack;
  if (t.active) {
    if (t.remaining > 0) {
      // Sampling comes before the count, so 3 remaining ticks show 0, 1 and 2. On the last one
      // TrackEnd runs in the same call, and unless the camera is locked the saved view replaces
      // that pose at once.
      ApplyMainKey(c);
      CameraTrackContentStep(t.tick, 1);
      ++t.tick;
      if (--t.remaining == 0) TrackEnd(c);
    }
  } else if (c->m_bLocked && c->m_effectTrack.active) {
    CCameraTrackPlayer& e = c->m_effectTrack;
    ApplyEffectKey(c);
    // The effect track loops while the lock lasts: a length of 50 plays 0 to 49 and starts over.
    if (++e.tick >= e.length) e.tick = 0;
  }
}
