// The level clock and the day, wind and weather, and the cut-scene state.
// A day lasts the configured minutes x 1800 ticks; a world without a day
// length (no configuration) stands at the start of a day that never ends:
// time of day 0, always day, no dawn or dusk.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace world_clock {

// Widened to 64 bits before multiplying, so a long day can't overflow. Zero or less means there is
// no day, and the methods below test for that before they divide.
int64_t DayTicks(const CWorld* w) { return static_cast<int64_t>(w->DayLength()) * 1800; }

// t mod D, non-negative.
int64_t DayTick(const CWorld* w) {
  // The modulo needs d above 0, so callers check DayTicks first.
  int64_t d = DayTicks(w);
  int64_t b = w->m_nLevelClock % d;
  // C++ keeps the sign of the dividend: clock -1 in a day of 18000 ticks gives -1, which becomes
  // 17999.
  return b < 0 ? b + d : b;
}

int32_t Clamp100(int32_t v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void StepTowards(int32_t* value, int32_t target) {
  if (*value < target)
    ++*value;
  else if (*value > target)
    --*value;
}

}  // namespace world_clock

int32_t CWorld::GetTimeOfDay() const {
  const int64_t d = world_clock::DayTicks(this);
  if (d <= 0) return 0;
  // SetTimeOfDay truncates to whole ticks, and the 0.05 makes up for the loss. In a day of 18000
  // ticks time 1 is stored as tick 70, which scales to 0.996 and still reads back as 1. The last
  // tick comes to 256.04, and the mask folds that to 0.
  float f = static_cast<float>(world_clock::DayTick(this)) / static_cast<float>(d) * 256.0f + 0.05f;
  return static_cast<int32_t>(f) & 0xFF;
}

float CWorld::GetDayPhase() const {
  // A fixed day time of 0 or more replaces the clock here alone; GetTimeOfDay and IsDay keep
  // following the clock. ResetCutScene puts it back to -1.
  if (m_nFixedDayTime >= 0) return static_cast<float>(m_nFixedDayTime) / 256.0f;
  const int64_t d = world_clock::DayTicks(this);
  if (d <= 0) return 0.0f;
  return static_cast<float>(world_clock::DayTick(this)) / static_cast<float>(d);
}

void CWorld::SetTimeOfDay(int32_t time, int32_t wrap) {
  const int64_t d = world_clock::DayTicks(this);
  if (d <= 0) return;
  const int32_t now = GetTimeOfDay();
  // Leaving early keeps the clock's place inside the current 1/256 step.
  if (time == now) return;
  // With wrap an earlier time means the next day, so the clock does not run back. In a day of
  // 18000 ticks at clock 9000 (time 128), asking for 64 gives 22500 with wrap and 4500 without.
  const int64_t k = (wrap && time < now) ? 1 : 0;
  int64_t t = (m_nLevelClock / d + k) * d + (static_cast<int64_t>(time) * d) / 256;
  m_nLevelClock = static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

bool CWorld::IsDay() const {
  const int64_t d = world_clock::DayTicks(this);
  if (d <= 0) return true;
  // Both ends count as day. Unlike m_bDay, this takes in no twilight margin.
  const int64_t rise = m_Config.nDayStart * d / 256, set = m_Config.nDayEnd * d / 256;
  const int64_t b = world_clock::DayTick(this);
  return rise <= b && b <= set;
}

void CWorld::GetClockTime(int32_t* hours, int32_t* minutes) const {
  const int64_t d = world_clock::DayTicks(this);
  // Scales the day to 1440 minutes: tick 9000 of 18000 gives 720, which is 12:00.
  const int64_t m = d <= 0 ? 0 : world_clock::DayTick(this) * 1440 / d;
  *hours = static_cast<int32_t>(m / 60);
  *minutes = static_cast<int32_t>(m % 60);
}

void CWorld::SetDayCycle(int32_t length, int32_t start, int32_t end) {
  // The time must be read under the old length. Going from 10 to 20 minutes at clock 9000 (time
  // 128), the same clock would read 64 afterwards, so SetTimeOfDay moves it to 18000.
  const int32_t time = GetTimeOfDay();
  m_Config.nDayLength = length;
  m_Config.nDayStart = start;
  m_Config.nDayEnd = end;
  SetTimeOfDay(time, 0);
}

// Sorts the tick of the day into night, dawn, day and dusk. Dawn and dusk reach 128 ticks to
// either side of sunrise and sunset and also count as day; m_nDayTransition runs from 0 to 255
// across each and is 0 elsewhere.
void CWorld::UpdateDayPhaseFlags() {
  const int64_t d = world_clock::DayTicks(this);
  m_bDawn = m_bDusk = 0;
  m_nDayTransition = 0;
  if (d <= 0) {
    m_bNight = 0;
    m_bDay = 1;
    return;
  }
  const int64_t b = world_clock::DayTick(this);
  const int64_t rise = m_Config.nDayStart * d / 256, set = m_Config.nDayEnd * d / 256;
  if (b < rise - 128) {
    m_bNight = 1;
    m_bDay = 0;
  } else if (b < rise + 128) {
    m_nDayTransition = static_cast<int32_t>(b - rise + 128);
    m_bDawn = 1;
    m_bDay = 1;
    m_bNight = 0;
  } else if (b < set - 128) {
    m_bNight = 0;
    m_bDay = 1;
  } else if (b < set + 128) {
    m_nDayTransition = static_cast<int32_t>(b - set + 128);
    m_bDusk = 1;
    m_bDay = 1;
    m_bNight = 0;
  } else {
    m_bNight = 1;
    m_bDay = 0;
  }
}

void CWorld::SetWind(int32_t strength, int32_t direction) {
  // A negative direction keeps the target set before.
  if (direction >= 0) m_byWindDirectionTarget = static_cast<uint8_t>(direction);
  // The direction takes effect at once, while the strength only gets a target that StepWeather
  // approaches.
  m_byWindDirection = m_byWindDirectionTarget;
  m_nWindStrengthTarget = world_clock::Clamp100(strength);
}

void CWorld::SetWeather1(int32_t level) {
  m_nWeatherATarget = world_clock::Clamp100(level);
  // The two weathers shut each other out: the other one drops to 0 at once, while this one moves
  // to its level through StepWeather.
  m_nWeatherB = m_nWeatherBTarget = 0;
}

void CWorld::SetWeather2(int32_t level) {
  m_nWeatherBTarget = world_clock::Clamp100(level);
  m_nWeatherA = m_nWeatherATarget = 0;
}

void CWorld::StepWeather() {
  // One unit every third game tick, so going from 0 to 100 takes 300 ticks.
  if (GetGameServices().session->GetGameTick() % 3 == 0) {
    world_clock::StepTowards(&m_nWindStrength, m_nWindStrengthTarget);
    world_clock::StepTowards(&m_nWeatherA, m_nWeatherATarget);
    world_clock::StepTowards(&m_nWeatherB, m_nWeatherBTarget);
    // The signed 8-bit difference turns the wind the shorter way round the 256 steps. From 250 to
    // 10 it is 240, read as -16, so the direction counts up through 255 and 0.
    int8_t diff = static_cast<int8_t>(m_byWindDirection - m_byWindDirectionTarget);
    if (diff > 0)
      --m_byWindDirection;
    else if (diff < 0)
      ++m_byWindDirection;
  }
  // The countdown runs from 10 to 0 before the next change, so the gust changes on every 11th
  // call. A non-negative draw shifts each axis by -5 to 5, within -20 to 20.
  if (m_nGustCountdown <= 0) {
    m_nGustCountdown = 10;
    int32_t r1 = RandomStream(1), r2 = RandomStream(1);
    m_nGustX = std::clamp(m_nGustX + r1 % 11 - 5, -20, 20);
    m_nGustY = std::clamp(m_nGustY + r2 % 11 - 5, -20, 20);
  } else {
    --m_nGustCountdown;
  }
}

// The gust is added unscaled, so even at strength 0 the vector can reach 20 on each axis.
void CWorld::GetWindVector(int32_t* x, int32_t* y) const {
  *x = static_cast<int32_t>(m_nWindStrength * SinTable256(m_byWindDirection)) + m_nGustX;
  *y = static_cast<int32_t>(m_nWindStrength * CosTable256(m_byWindDirection)) + m_nGustY;
}

// --- cut scenes -------------------------------------------------------------------

namespace world_clock {

// Gives back only what the flags say was taken, and clears each flag so that a repeated call does
// nothing.
void GiveBackInputAndInterface(CWorld* w) {
  ICameraService* camera = GetWorldServices().camera;
  if (w->m_bRestoreInput) {
    w->m_bRestoreInput = 0;
    camera->EnableInput(1);
  }
  if (w->m_bRestoreInterface) {
    w->m_bRestoreInterface = 0;
    camera->ShowInterface(1, 1);
    camera->SetDrawObjectMarkers(1);
  }
}

}  // namespace world_clock

// Runs the cut scene in stages, one per call: wait out the delay and start the track, wait for the
// track, fade in, then give back input and interface. Each stage returns early to hold off the
// later ones.
void CWorld::StepCutScene() {
  ICameraService* camera = GetWorldServices().camera;
  if (m_bCameraTrackPending) {
    if (m_nCutSceneCountdown > 0) {
      --m_nCutSceneCountdown;
    } else {
      m_bCameraTrackPending = 0;
      // The name is cleared only after the track has been started with it.
      camera->PlayTrack(m_strCameraTrack.c_str());
      m_strCameraTrack = "";
    }
    return;
  }
  int32_t ticksLeft = 0;
  if (camera->IsTrackPlaying(&ticksLeft) && ticksLeft > 1) return;
  if (m_bFadePending) {
    // The countdown is shared with the track delay, which leaves it at 0. That zero starts the
    // fade, and the next 60 calls count it down before input comes back.
    if (m_nCutSceneCountdown <= 0) {
      m_nCutSceneCountdown = 60;
      camera->FadeIn(60, 0, 0, 0);
    } else if (--m_nCutSceneCountdown == 0) {
      m_bFadePending = 0;
    }
    return;
  }
  world_clock::GiveBackInputAndInterface(this);
}

// Ends the sequence without waiting for its stages. A track already playing is not stopped here;
// ResetCutScene does that.
void CWorld::EndCutScene() {
  world_clock::GiveBackInputAndInterface(this);
  m_bCameraTrackPending = 0;
  m_bFadePending = 0;
  m_nCutSceneCountdown = 0;
  m_strCameraTrack = "";
}

void CWorld::ResetCutScene() {
  ICameraService* camera = GetWorldServices().camera;
  // The flags are dropped because input, interface and markers are switched on below whether or
  // not they had been taken.
  m_bRestoreInput = m_bRestoreInterface = m_bCameraTrackPending = m_bFadePending = 0;
  m_nCutSceneCountdown = 0;
  m_strCameraTrack = "";
  m_nFixedDayTime = -1;
  int32_t ticksLeft = 0;
  if (camera->IsTrackPlaying(&ticksLeft)) camera->StopTrack();
  camera->ResetScriptSounds();
  camera->EnableInput(1);
  camera->ShowInterface(1, 1);
  camera->SetDrawObjectMarkers(1);
  camera->FadeIn(0, 0, 0, 0);
  camera->FadeOut(0, 0, 0, 0);
  camera->FadeIn(0, 0, 0, 0);
  camera->ClearMessageLines();
}

void CWorld::StopCutSceneFade() {
  // Acts only while a track is still waiting to start.
  if (!m_bCameraTrackPending) return;
  ICameraService* camera = GetWorldServices().camera;
  camera->FadeOut(0, 0, 0, 0);
  if (m_bRestoreInterface) camera->SetDrawObjectMarkers(0);
}

void CWorld::OnActiveWorldChanged(CWorld* newWorld, CWorld* oldWorld, int32_t flag) {
  // Resets only when this world becomes the active one in place of another and flag is 0.
  if (newWorld == this && newWorld != oldWorld && flag == 0) ResetCutScene();
}
