// Timed moves, fades, overlays, shake, the second-pass offset and the
// per-tick order of all of them with the track players.
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/Misc/timer.h"
#include "view/camera.h"
#include "view/camera_track.h"

float g_CameraShakeFactor = 1.0f;
int32_t g_CameraShakeReseeds = 35;
float g_SecondPassSide = 0, g_SecondPassForward = 0, g_SecondPassYaw = 0.02f, g_SecondPassViewAngle = 0;

namespace camera_effects_cpp {

constexpr float kFullTurn = 6.2831855f;

void (*g_shakeSource)(float*, int32_t*, int32_t*) = nullptr;

void SetFade(CGameCamera* c, const float colour[4], float amount) {
  c->m_fadeColour = Vec4(colour[0], colour[1], colour[2], colour[3]);
  c->m_fadeAmount = amount;
}

// Starts at a quarter, not at zero: with 20 ticks, count 10 gives 0.625 and count 20 gives 1.
// Negative ticks mean full cover at once.
float FadeOutAmount(const CCameraFade& f) {
  return f.ticks < 0 ? 1.0f : float(f.count) * 0.75f / float(f.ticks) + 0.25f;
}
// Falls from 1 to 0.25 over the ticks; the last quarter goes in one jump when FadeInStep sets 0.
float FadeInAmount(const CCameraFade& f) { return f.ticks < 0 ? 0.0f : 1.0f - float(f.count) * 0.75f / float(f.ticks); }

void FadeOutStep(CGameCamera* c) {
  CCameraFade& f = c->m_fadeOut;
  // Zero ticks must skip this block, since the amount is divided by them; the fade then completes
  // in this one step.
  if (f.ticks != 0) {
    ++f.count;
    SetFade(c, f.colour, FadeOutAmount(f));
    if (f.count < f.ticks) return;
  }
  SetFade(c, f.colour, 1.0f);
  f.running = 0;
}

void FadeInStep(CGameCamera* c) {
  CCameraFade& f = c->m_fadeIn;
  if (f.ticks != 0) {
    ++f.count;
    SetFade(c, f.colour, FadeInAmount(f));
    if (f.count < f.ticks) return;
  }
  SetFade(c, f.colour, 0.0f);
  f.running = 0;
}

void StartFade(CCameraFade* f, int32_t ticks, int32_t r, int32_t g, int32_t b) {
  f->running = 1, f->count = 0, f->ticks = ticks;
  f->colour[0] = float(r) / 256.0f, f->colour[1] = float(g) / 256.0f, f->colour[2] = float(b) / 256.0f;
  f->colour[3] = 1.0f;
}

void SetOverlay(int32_t index, const char* name, int32_t releaseNow) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  if (!name) name = "";
  CString& current = c->m_overlayName[index];
  D3DAnimatedTexture*& texture = c->m_overlay[index];
  auto release = [&] {
    delete texture;
    texture = nullptr;
  };
  // ApplyScreenEffects passes the overlay names on each track tick, so an unchanged name, compared
  // without case, keeps its texture instead of loading it again.
  if (std::strlen(name) == size_t(current.GetLength()) && strcasecmp(name, current.c_str()) == 0) {
    if (!*name && releaseNow) release();
  } else {
    if (*name || releaseNow) release();
    if (*name) texture = new D3DAnimatedTexture(name, 1, 0, D3DFMT_UNKNOWN, 0, 1);
    current = name;
  }
  // These pointers are plain copies of the owned texture and must be renewed after a release, or
  // they would point at a deleted object.
  if (index == 0)
    c->m_overlayTexture = texture;
  else
    c->m_distortionTexture = texture;
}

}  // namespace camera_effects_cpp

using namespace camera_effects_cpp;

void CameraInterpolateTo(int32_t ticks, float x, float y, float zoom, float direction, float viewAngle,
                         int32_t positiveTurn) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  if (ticks < 1) ticks = 1;  // a move of 0 ticks would divide by zero
  const float current[5] = {c->m_fX, c->m_fY, c->m_fZoom, c->m_fDirection, c->m_fViewAngle};
  // A negative target keeps the current value of that component; the direction is then brought
  // into 0 up to a full turn.
  float target[5] = {x, y, zoom, direction, viewAngle};
  for (int i = 0; i < 5; ++i)
    if (target[i] < 0) target[i] = current[i];
  while (target[3] >= kFullTurn) target[3] -= kFullTurn;
  while (target[3] < 0) target[3] += kFullTurn;
  c->m_nMoveTicks = ticks;
  for (int i = 0; i < 5; ++i) {
    c->m_moveTarget[i] = target[i];
    c->m_moveStep[i] = (target[i] - current[i]) / float(ticks);
  }
  float diff = target[3] - current[3];
  // The sign of the turn is forced, even if that is the longer way. From 6.0 to 0.5 the difference
  // is -5.5: a positive turn makes it about 0.78, otherwise it stays -5.5.
  if (positiveTurn) {
    if (diff < 0) diff += kFullTurn;
  } else if (diff > 0) {
    diff -= kFullTurn;
  }
  c->m_moveStep[3] = diff / float(ticks);
  c->m_bMoving = 1;
}

// Takes the step only if it ends nearer to the target, else lands on the target. From 8 with step
// 4 towards 10, the candidate 12 is no nearer, so the result is 10. Returns 1 on arrival.
int32_t CameraApproach(float* value, float target, float step) {
  const float candidate = *value + step;
  *value = std::fabs(candidate - target) < std::fabs(*value - target) ? candidate : target;
  return std::fabs(*value - target) < 0.0001f ? 1 : 0;
}

void CameraFadeOut(int32_t ticks, int32_t r, int32_t g, int32_t b) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  StartFade(&c->m_fadeOut, ticks, r, g, b);
  // While a fade-in runs, a zero-tick fade-out is left running for the next CameraTick, which
  // finishes it in FadeOutStep.
  if (ticks == 0 && !c->m_fadeIn.running) {
    SetFade(c, c->m_fadeOut.colour, 1.0f);
    c->m_fadeOut.running = 0;
  }
}

void CameraFadeIn(int32_t ticks, int32_t r, int32_t g, int32_t b) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  StartFade(&c->m_fadeIn, ticks, r, g, b);
  if (ticks == 0) {
    SetFade(c, c->m_fadeIn.colour, 0.0f);
    c->m_fadeIn.running = 0;
  }
}

int32_t IsScreenFadedOut() {
  CGameCamera* c = GetCurrentCamera();
  return c && !c->m_fadeOut.running && !c->m_fadeIn.running && c->m_fadeAmount >= 1.0f ? 1 : 0;
}

void SetCameraOverlay1(const char* name, int32_t releaseNow) { SetOverlay(0, name, releaseNow); }
void SetCameraOverlay2(const char* name, int32_t releaseNow) { SetOverlay(1, name, releaseNow); }

void SetCameraShakeSource(void (*source)(float*, int32_t*, int32_t*)) { g_shakeSource = source; }

void CameraShakeFrame() {
  CGameCamera* c = GetCurrentCamera();
  if (!c || !g_shakeSource) return;
  float strength = 0;
  int32_t duration = 0, elapsed = 0;
  g_shakeSource(&strength, &duration, &elapsed);
  if (strength <= 0 || duration < 1) return;
  // Dies away linearly: strength 2 with 30 of 40 units elapsed leaves 0.5, and nothing once the
  // duration has passed.
  const float amplitude = strength * float(duration - elapsed) / float(duration);
  if (amplitude <= 0) return;
  if (!g_TimeUnitsPerMs) CalibrateTimer();
  const uint64_t now = GetTimeCounter();
  const uint64_t interval = uint64_t(g_TimeUnitsPerMs ? g_TimeUnitsPerMs : 1) * 1000 /
                            uint64_t(g_CameraShakeReseeds > 1 ? g_CameraShakeReseeds : 1);
  if (now - c->m_shakeTime >= interval) {
    c->m_shakeTime = now;
    c->m_shakeSeed = uint32_t(std::rand());
  }
  float offset[3];
  for (float& a : offset) {
    // One step of a linear congruential generator per axis; 15 of its bits give r from -16383 to
    // 16384, so each offset stays within about plus or minus factor times amplitude.
    c->m_shakeSeed = c->m_shakeSeed * 214013u + 2531011u;
    const int32_t r = int32_t((c->m_shakeSeed >> 16) & 0x7FFF) - 16383;
    a = float(r) * g_CameraShakeFactor * amplitude / 16383.5f;
  }
  c->MoveEngineCamera(offset[0], offset[1], offset[2]);
}

void CameraSecondPassOffset() {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  const float d = c->m_fDirection;
  if (g_SecondPassSide != 0 || g_SecondPassForward != 0) {
    // Turns the shift into the camera's direction: at d = 0, a forward value of 1 moves by (0, -1)
    // and a side value of 1 by (-1, 0).
    c->MoveEngineCamera(-(std::sin(d) * g_SecondPassForward + std::cos(d) * g_SecondPassSide),
                        -(std::cos(d) * g_SecondPassForward - std::sin(d) * g_SecondPassSide), 0);
  }
  if (g_SecondPassYaw != 0 || g_SecondPassViewAngle != 0) {
    float yaw = d + g_SecondPassYaw;
    while (yaw < 0) yaw += kFullTurn;
    while (yaw > kFullTurn) yaw -= kFullTurn;
    const float angle = ClampFloat(c->m_fViewAngle + g_SecondPassViewAngle, 0, 3.1415927f);
    const float keepD = c->m_fDirection, keepA = c->m_fViewAngle;
    // ApplyEngineRotation works from these fields, so they carry the offset angles for the call
    // only and are put back afterwards, byte forms included.
    c->m_fDirection = yaw, c->m_fViewAngle = angle;
    c->ApplyEngineRotation();
    c->m_fDirection = keepD, c->m_fViewAngle = keepA;
    c->m_nDirectionByte = int32_t(keepD * 40.743698f) & 255;
    c->m_nViewAngleByte = int32_t(keepA * 40.743698f) & 255;
  }
}

void CameraTick() {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  if (c->m_bMoving) {
    if (c->m_nMoveTicks <= 0) {
      c->m_bMoving = 0;
    } else {
      --c->m_nMoveTicks;
      bool arrived = true;
      arrived &= CameraApproach(&c->m_fX, c->m_moveTarget[0], c->m_moveStep[0]) != 0;
      arrived &= CameraApproach(&c->m_fY, c->m_moveTarget[1], c->m_moveStep[1]) != 0;
      arrived &= CameraApproach(&c->m_fZoom, c->m_moveTarget[2], c->m_moveStep[2]) != 0;
      arrived &= CameraApproach(&c->m_fViewAngle, c->m_moveTarget[4], c->m_moveStep[4]) != 0;
      // The direction cannot go through CameraApproach: turning up from 6.0 towards 0.5 first
      // moves away in number, and it would jump there at once. Here it snaps only when a step
      // reaches or crosses the target.
      const float d = c->m_fDirection, target = c->m_moveTarget[3], step = c->m_moveStep[3];
      const float n = d + step;
      if ((n >= target && d <= target && step >= 0) || (n <= target && d >= target && step <= 0))
        c->m_fDirection = target;
      else
        c->m_fDirection = n;
      arrived &= std::fabs(c->m_fDirection - target) < 0.0001f;
      c->m_bMoving = arrived ? 0 : 1;
      CameraSetView(-1, -1, -1, -1, -1, 1, 0);
    }
  }
  // The order decides who sets the fade last: a playing track overwrites the fade-out, and a
  // running fade-in overwrites both.
  if (c->m_fadeOut.running) FadeOutStep(c);
  CameraTrackTick(c);
  if (c->m_fadeIn.running) FadeInStep(c);
}

float CameraFadeOutAmount(const CCameraFade& fade) { return FadeOutAmount(fade); }
float CameraFadeInAmount(const CCameraFade& fade) { return FadeInAmount(fade); }
