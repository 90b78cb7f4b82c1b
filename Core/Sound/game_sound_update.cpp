/*
 * Runs one sound step per UpdateGameSound call: script sounds first, then the listener, the nearby
 * blocks, the rain and wind loops, and last UpdateSounds. The listener globals are set before
 * hearBlock runs, so a handler that reads them sees this step's camera. World and camera facts
 * come through g_services. Loop flags and fade levels stay in g_GameSoundStep between calls, so
 * fades advance per call and not by elapsed time.
 */
#include "Core/Sound/game_sound_update.h"

#include <cmath>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/sound_settings.h"

GameSoundStepState g_GameSoundStep;

namespace game_sound_update {

GameSoundServices g_services;

// The null check lets a partly filled service table work: a missing callback answers 0, which
// reads as no rain, no wind or not running.
template <class F, class... A>
int Ask(F f, A... a) {
  return f ? f(a...) : 0;
}

// The levels can stay as they are, because starting a loop again sets its level to 0.
void StopAmbient() {
  GameSoundStepState& st = g_GameSoundStep;
  if (!st.ambientFlags) return;
  if (g_WindLoop) g_WindLoop->StopAndRewind();
  if (g_RainLoop) g_RainLoop->StopAndRewind();
  st.ambientFlags = 0;
}

void SetLoopVolume(CSound* loop, int level, float height) {
  // Both factors count in 1/256: level 160 with GenericVolume 128 gives 80, and a
  // BackgroundSceneFactor of 64 then leaves 20.
  int volume = level * GenericVolume >> 8;
  if (SoundIsBackgroundSceneForGame()) volume = volume * BackgroundSceneFactor >> 8;
  loop->SetBufferPosition(0, height, 0);
  loop->SetVolumeIndex(volume);
}

}  // namespace game_sound_update

int SoundIsBackgroundSceneForGame() {
  return game_sound_update::Ask(game_sound_update::g_services.backgroundScene);
}

void SetGameSoundServices(const GameSoundServices& services) { game_sound_update::g_services = services; }
const GameSoundServices& GetGameSoundServices() { return game_sound_update::g_services; }

void BuildSoundAreaBlocks(int centerX, int centerY, int range, int minBlockX, int minBlockY, int maxBlockX,
                          int maxBlockY, std::vector<int>* xs, std::vector<int>* ys) {
  auto add = [&](int x, int y) {
    // Blocks outside the bounds are skipped but still walked over, so the spiral keeps its shape
    // at the map edge.
    if (x < minBlockX || x > maxBlockX || y < minBlockY || y > maxBlockY) return;
    xs->push_back(x);
    ys->push_back(y);
  };
  int x = centerX, y = centerY;
  add(x, y);
  // Ring n is n steps in x, then n in y, with the sign flipping each ring. Range 8 gives 5 rings
  // and 31 blocks, which cover the whole square two blocks to each side of the centre.
  const int rings = (range >> 2) * 2 + 1;
  for (int n = 1; n <= rings; ++n) {
    int step = (n & 1) ? 1 : -1;
    for (int k = 0; k < n; ++k) add(x += step, y);
    for (int k = 0; k < n; ++k) add(x, y += step);
  }
}

void ComputeEarLevels(const float eye[3], const float side[2], const float point[3], int swap, int* left,
                      int* right) {
  float gains[2];
  for (int ear = 0; ear < 2; ++ear) {
    float sign = ear == 0 ? 15.0f : -15.0f;
    float dx = point[0] - (eye[0] + sign * side[0]);
    float dy = point[1] - (eye[1] + sign * side[1]);
    float dz = point[2] - eye[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A point exactly at an ear would divide by zero, so it gets full gain. Distance 24 gives 0.5
    // and level 127; 12 or less gives 255.
    float g = d > 0 ? 12.0f / d : 1.0f;
    gains[ear] = g < 0 ? 0 : (g > 1 ? 1 : g);
  }
  if (swap) std::swap(gains[0], gains[1]);
  *left = static_cast<int>(gains[0] * 255);
  *right = static_cast<int>(gains[1] * 255);
}

void UpdateGameSound() {
  using namespace game_sound_update;
  GameSoundStepState& st = g_GameSoundStep;
  const GameSoundServices& sv = g_services;
  // With the flags cleared, the first step after the pause takes the start branch of each loop
  // again and fades in from 0.
  if (IsSoundPaused()) {
    st.ambientFlags = 0;
    st.rainLevel = 0;
    st.windLevel = 0;
    return;
  }
  UpdateScriptSounds();
  ++g_SoundResponseCounter;
  g_SoundCurrentScene = 10;
  // Script sounds and the response counter have already advanced here, so they run on in menus;
  // only the listener, block and weather work is skipped.
  if ((!Ask(sv.gameRunning) && !Ask(sv.backgroundScene)) || !Ask(sv.hasActiveWorld) || Ask(sv.viewPausedByWindow)) {
    StopAmbient();
    UpdateSounds();
    return;
  }
  // Listener.
  MusicType = 2;
  float eyeX = 0, eyeY = 0, eyeH = 0, lookX = 0, lookY = 0;
  if (sv.cameraEye) sv.cameraEye(&eyeX, &eyeY, &eyeH);
  if (sv.cameraLookAt) sv.cameraLookAt(&lookX, &lookY);
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (sv.worldArea) sv.worldArea(&minX, &minY, &maxX, &maxY);
  const float h = eyeH + 16.0f;
  // Outside the area there is no terrain to ask for, so ground equals the eye height and the
  // height blend below changes nothing.
  float ground = h * 256.0f;
  if (eyeX >= minX && eyeX < maxX && eyeY >= minY && eyeY < maxY)
    ground = static_cast<float>(Ask(sv.terrainHeight, static_cast<int>(eyeX), static_cast<int>(eyeY)) & 0x7FFF);
  // Factor 0 puts the listener at the eye, 1 at the look-at point. Eye 100, look-at 120 and factor
  // 0.5 give cell 110, stored as 28160.
  g_ListenerX = (eyeX + (lookX - eyeX) * g_ListenerLerpFactor) * 256.0f;
  g_ListenerY = (eyeY + (lookY - eyeY) * g_ListenerLerpFactor) * 256.0f;
  g_ListenerHeight = ground + (h * 256.0f - ground) * g_ListenerHeightFactor;
  g_ListenerDirection = static_cast<uint8_t>(Ask(sv.cameraDirection));
  // Area, nearest blocks first.
  const int L = static_cast<int>(g_ListenerX / 256.0f), T = static_cast<int>(g_ListenerY / 256.0f);
  const int R = g_HearingRange;
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
  // The upper bounds of the area are exclusive, hence the - 1.
  const int x0 = clamp(L - R, minX, maxX - 1), x1 = clamp(L + R, minX, maxX - 1);
  const int y0 = clamp(T - R, minY, maxY - 1), y1 = clamp(T + R, minY, maxY - 1);
  g_SoundCurrentScene = 0;
  st.blockX.clear();
  st.blockY.clear();
  // An empty area has no valid cell to clamp to, so no blocks are built.
  if (maxX > minX && maxY > minY)
    BuildSoundAreaBlocks(L >> 2, T >> 2, R, x0 >> 2, y0 >> 2, x1 >> 2, y1 >> 2, &st.blockX, &st.blockY);
  if (sv.beginPass) sv.beginPass();
  if (sv.hearBlock)
    for (size_t i = 0; i < st.blockX.size(); ++i) sv.hearBlock(st.blockX[i], st.blockY[i]);
  st.blockX.clear();
  st.blockY.clear();
  // Rain: in by 3, out by 5.
  const int rain = Ask(sv.rainIntensity);
  // The first step only starts the loop at volume 0; the level begins to climb on the next one.
  if (rain > 0 && g_RainLoop && EnviromentVolume > 0) {
    if (!(st.ambientFlags & AMBIENT_RAIN)) {
      g_RainLoop->SetVolumeIndex(0);
      g_RainLoop->Play(1);
      st.ambientFlags |= AMBIENT_RAIN;
      st.rainLevel = 0;
    } else {
      // The factor is the single-precision 0.01, the product double: 100% of 160 gives 159.
      int target = static_cast<int>(rain * static_cast<double>(0.01f) * EnviromentVolume);
      if (st.rainLevel < target)
        st.rainLevel = st.rainLevel + 3 > target ? target : st.rainLevel + 3;
      else if (st.rainLevel > target)
        st.rainLevel = st.rainLevel - 3 < target ? target : st.rainLevel - 3;
      SetLoopVolume(g_RainLoop, st.rainLevel, -h / 16.0f);
    }
  } else if ((st.ambientFlags & AMBIENT_RAIN) && g_RainLoop) {
    // This also runs when EnviromentVolume drops to 0 during rain. From level 159 the fade takes
    // 32 steps.
    st.rainLevel -= 5;
    if (st.rainLevel <= 0) {
      g_RainLoop->StopAndRewind();
      st.rainLevel = 0;
      st.ambientFlags &= ~AMBIENT_RAIN;
    } else {
      SetLoopVolume(g_RainLoop, st.rainLevel, -h / 16.0f);
    }
  }
  // Wind: in by 3, out by 1.
  if (g_WindLoop) {
    const int wind = Ask(sv.windStrength);
    // Strength 31 is the first that passes; 30 does not.
    if (static_cast<float>(wind) * 0.01f > 0.3f) {
      if (!(st.ambientFlags & AMBIENT_WIND)) {
        g_WindLoop->SetVolumeIndex(0);
        g_WindLoop->Play(1);
        st.ambientFlags |= AMBIENT_WIND;
        st.windLevel = 0;
      } else {
        // Strength only switches the wind on; the level climbs to EnviromentVolume itself. If that
        // volume is lowered, the level drops to it at once, while rain steps down by 3.
        st.windLevel = st.windLevel + 3 > EnviromentVolume ? EnviromentVolume : st.windLevel + 3;
        SetLoopVolume(g_WindLoop, st.windLevel, -h / 2.0f);
      }
    } else if (st.ambientFlags & AMBIENT_WIND) {
      st.windLevel -= 1;
      if (st.windLevel <= 0) {
        g_WindLoop->StopAndRewind();
        st.ambientFlags &= ~AMBIENT_WIND;
      } else {
        SetLoopVolume(g_WindLoop, st.windLevel, -h / 2.0f);
      }
    }
  }
  UpdateSounds();
}
