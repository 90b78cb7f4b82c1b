// The per-update step, pausing and resuming, stopping groups of sounds and
// the saved sound state.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/object_stream.h"

int g_SoundPaused = 0;
// Counts upwards despite its name: 0 means no resume is pending, PauseSounds(0) sets 1, and
// UpdateSounds resumes when it reaches 3, on the second update after that.
int g_SoundResumeCountdown = 0;
int g_SoundVolumeJitter = 0;
int g_SoundLastTrimTick = 0;

namespace {
void NoRemovalCallback(int) {}
void DefaultTickCallback(int) { UpdateEffectSounds(); }

bool IsInterfaceSound(const CSound* s) {
  return s->sample && SoundStartsWithNoCase(s->sample->name.c_str(), "Interface");
}

// Buffer lost and not restorable, or neither playing nor held paused.
bool HasEnded(CSound* s) {
  uint32_t status = 0;
  s->buffer->GetStatus(&status);
  if ((status & audio::kStatusBufferLost) && !s->RestoreIfLost()) return true;
  return !(status & audio::kStatusPlaying) && !s->paused;
}
}  // namespace

static SoundDebugTextCallback g_soundDebugText = nullptr;
static SoundDebugMessageCallback g_soundDebugMessage = nullptr;
SoundRemovedCallback g_SoundRemoved = NoRemovalCallback;
SoundTickCallback g_SoundTick = DefaultTickCallback;

// Null restores the default handler, which is why g_SoundRemoved and g_SoundTick are called
// without a null test.
void SetSoundRemovedCallback(SoundRemovedCallback cb) { g_SoundRemoved = cb ? cb : NoRemovalCallback; }
void SetSoundTickCallback(SoundTickCallback cb) { g_SoundTick = cb ? cb : DefaultTickCallback; }
void SetSoundDebugTextCallback(SoundDebugTextCallback cb) { g_soundDebugText = cb; }
void SetSoundDebugMessageCallback(SoundDebugMessageCallback cb) { g_soundDebugMessage = cb; }

void SoundDebugNote(const char* text) {
  if (g_SoundDebug && g_soundDebugMessage && text) g_soundDebugMessage(text);
}

void SoundDebugLine(int column, int row, const char* format, ...) {
  if (!g_SoundDebug || !g_soundDebugText || !format) return;
  // Longer text is cut to 255 characters plus the terminator.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_soundDebugText(column, row, text);
}

namespace {
// Effect sounds between their removal callback and leaving the list; a
// callback that stops sounds itself passes over them.
std::vector<CSound*> g_leavingEffects;

bool IsLeaving(const CSound* s) {
  return std::find(g_leavingEffects.begin(), g_leavingEffects.end(), s) != g_leavingEffects.end();
}

// Looks at every effect sound present now, from the last to the first, and
// drops those drop() selects; keep() sees the others. Callbacks may change
// the list meanwhile: a sound is looked at once, by its index at that moment,
// and only while it is still in the list.
template <class Drop, class Keep>
void WalkEffectSounds(Drop drop, Keep keep) {
  // The copy and its extra references keep each pointer valid while callbacks remove sounds from
  // g_EffectList; the references are dropped after the walk.
  std::vector<CSound*> sounds = g_EffectList;
  for (CSound* s : sounds) s->AddRef();
  for (auto it = sounds.rbegin(); it != sounds.rend(); ++it) {
    auto at = std::find(g_EffectList.begin(), g_EffectList.end(), *it);
    if (at == g_EffectList.end() || IsLeaving(*it)) continue;
    if (drop(*it)) DropEffectSound(static_cast<int>(at - g_EffectList.begin()));
    else keep(*it);
  }
  for (CSound* s : sounds) s->Release();
}
}  // namespace

void DropEffectSound(int index) {
  if (index < 0 || index >= static_cast<int>(g_EffectList.size())) return;
  CSound* s = g_EffectList[static_cast<size_t>(index)];
  // A removal callback may itself stop sounds. Without this test it would drop the same sound
  // again and recurse.
  if (IsLeaving(s)) return;
  // This reference is separate from the list's own and keeps s alive if the callback takes it out
  // of the list.
  s->AddRef();
  g_leavingEffects.push_back(s);
  s->StopAndRewind();
  // The sound is stopped but still listed, so the callback can fetch it with
  // GetEffectSound(index).
  g_SoundRemoved(index);
  // The callback may have moved the sound in the list.
  g_leavingEffects.erase(std::find(g_leavingEffects.begin(), g_leavingEffects.end(), s));
  auto at = std::find(g_EffectList.begin(), g_EffectList.end(), s);
  // The list's reference is released only if the sound is still listed; otherwise whoever removed
  // it has dealt with that reference.
  if (at != g_EffectList.end()) {
    g_EffectList.erase(at);
    s->Release();
  }
  s->Release();
}

// The index must be valid, as it is not checked. Later entries move down by one, so loops that
// call this run from the end. No removal callback is raised.
void DropLoopedSound(int index) {
  CSound* s = g_LoopList[static_cast<size_t>(index)];
  s->StopAndRewind();
  g_LoopList.erase(g_LoopList.begin() + index);
  s->Release();
}

void UpdateSounds() {
  if (!(g_SoundFlags & SOUND_RUNNING)) return;
  if (!g_SoundPaused && g_SoundResumeCountdown > 0) {
    if (++g_SoundResumeCountdown > 2) {
      // Interface sounds are passed over because PauseSounds did not pause them.
      for (CSound* s : g_EffectList)
        if (!s->IsPlaying() && !IsInterfaceSound(s)) s->Play(0);
      for (CSound* s : g_LoopList) {
        if (!s->buffer) continue;
        // The loop continues from the position PauseSounds stored. Clearing paused hands it back
        // to the playing test in HasEnded.
        s->SetPlayPosition(s->playPosition);
        s->paused = 0;
        s->buffer->Play(audio::kPlayLooping);
      }
      g_SoundResumeCountdown = 0;
    }
  }
  if (g_SoundObjects.elapsedTicks) g_SoundCurrentTick = g_SoundObjects.elapsedTicks();
  // Trims once more than 256 ticks have passed. The absolute difference also covers a tick counter
  // that jumped back, which would otherwise hold up trimming until it caught up.
  if (std::abs(g_SoundCurrentTick - g_SoundLastTrimTick) > 256) {
    TrimBufferCache();
    g_SoundLastTrimTick = g_SoundCurrentTick;
  }
  int cached = GetBufferCacheCount();
  int effects = GetEffectSoundCount(), loops = GetLoopedSoundCount();
  SoundDebugLine(20, 20, "CacheListSize:%d  ", cached);
  SoundDebugLine(20, 21, "PlayedBuffers:%d  ", effects + loops);
  SoundDebugLine(20, 22, "AllUsedBuffers:%d  ", loops + cached + effects);
  // For a non-negative random number this is 1, 0 or -1. It is drawn once per update, so all loops
  // shift by the same amount.
  g_SoundVolumeJitter = 1 - SoundRand() % 3;
  g_SoundTick(3);
  UpdateLoopedSounds();
  TrimWavePacks();
  TrimSampleCache();
}

void UpdateEffectSounds() {
  if (g_SoundPaused) return;
  // A sound goes when it has no buffer, has ended, belongs to another scene, or is flagged to stop
  // with an owner that is no longer audible. The buffer test comes first because HasEnded uses the
  // buffer.
  WalkEffectSounds(
      [](CSound* s) {
        return !s->buffer || HasEnded(s) ||
               ((s->flags & SOUND_FLAG_STOP_WITH_OWNER) && s->owner && !SoundObjectAudible(s->owner)) ||
               s->scene != g_SoundCurrentScene;
      },
      [](CSound* s) {
        if (s->buffer3D) SetSound3DPosition(s);
      });
}

void UpdateLoopedSounds() {
  // Positions have 256 units to a cell, so dividing by 256 gives the 3D buffers distances in cells
  // before the tuning factors apply.
  const double scale = g_Sound3DLoopFactor * g_Sound3DScale / 256.0;
  double sn, cs;
  // The listener's direction is negated and wrapped into 0..255; 64 becomes 192.
  SoundSinCos((0 - g_ListenerDirection) & 255, &sn, &cs);
  for (int i = static_cast<int>(g_LoopList.size()) - 1; i >= 0; --i) {
    CSound* s = g_LoopList[static_cast<size_t>(i)];
    if (!s->buffer || !s->owner || !SoundObjectAudible(s->owner) || s->scene != g_SoundCurrentScene ||
        HasEnded(s)) {
      DropLoopedSound(i);
      continue;
    }
    if (!s->fading) {
      // A loop needs an event from its mask in every update to go on. With no event object or no
      // service the result is 0, and the fade starts at once.
      uint32_t events = s->eventObject && g_SoundObjects.takeSoundEvents
                            ? g_SoundObjects.takeSoundEvents(s->eventObject)
                            : 0;
      if (!(events & s->eventMask)) {
        s->fading = 1;
        // The first fade step depends on the loudness: 100 percent gives 100 >> 4 = 6.
        s->fadeStep = s->volumePercent >> 4;
      }
    }
    int x, y, z;
    s->GetPosition(&x, &y, &z);
    double dx = x - g_ListenerX, dy = g_ListenerY - y;
    // Compares squares to avoid a root; 65536 is 256 squared. A range of 30 cells cuts off at 30 *
    // 256 = 7680 units.
    if (dx * dx + dy * dy >= static_cast<double>(g_HearingRangeSquare) * 65536.0) {
      DropLoopedSound(i);
      continue;
    }
    // Rotates the offset into the listener's frame, giving the sideways part here and the forward
    // part below.
    double across = dx * cs - dy * sn;
    if (g_SoundMirror) across = -across;
    if (s->buffer3D) {
      double ahead = dx * sn + dy * cs;
      if (ahead > 0) ahead *= g_Sound3DFrontFactor;
      s->SetBufferPosition(static_cast<float>(g_Sound3DXFactor * across * scale),
                           static_cast<float>((z - g_ListenerHeight) * scale * g_Sound3DHeightFactor),
                           static_cast<float>(g_Sound3DDepthFactor * ahead * scale));
    } else {
      // The cast before the multiplication rounds the pan to steps of 32: with a scale of 0.03125,
      // 1000 units across give 31 * 32 = 992.
      s->SetPan(static_cast<int>(across * g_Sound2DPanScale) * 32);
    }
    int v = s->volumePercent * FXVolume / 100;
    if (!s->buffer3D && g_HearingRange > 0) {
      int adx = std::abs(x - static_cast<int>(g_ListenerX)), ady = std::abs(y - static_cast<int>(g_ListenerY));
      // Approximates the distance as the longer side plus half the shorter. Offsets of 1024 and
      // 512 give 1280 >> 8 = 5 cells, and at range 30 a volume of 178 loses 178 * 5 / 30 = 29.
      int cells = (adx > ady ? adx + ady / 2 : ady + adx / 2) >> 8;
      v -= v * cells / g_HearingRange;
    }
    if (s->fading) {
      // v is computed afresh in each update, so the growing square is taken from the full volume.
      // From 178 with a first step of 6 it runs 142, 129, 114, 97, 78, 57, 34, 9, and the ninth
      // update drops the loop.
      v -= s->fadeStep * s->fadeStep;
      ++s->fadeStep;
      if (v < 5) {
        DropLoopedSound(i);
        continue;
      }
    }
    s->SetVolumeIndex(g_SoundVolumeJitter + GenericVolume * v / 256);
  }
}

void PauseSounds(int pause) {
  if (pause) {
    if (g_SoundPaused) return;
    for (CSound* s : g_EffectList)
      if (!IsInterfaceSound(s)) s->Pause();
    for (CSound* s : g_LoopList) {
      if (!s->buffer) continue;
      // Set for loops that are not playing too: UpdateLoopedSounds also runs during a pause and
      // until the delayed resume, and HasEnded would drop them without it.
      s->paused = 1;
      // A loop already stopped, as when a new pause comes before the resume has run, keeps its
      // earlier playPosition. The position is read before Stop.
      if (s->IsPlaying()) {
        uint32_t play = 0;
        s->buffer->GetCurrentPosition(&play, nullptr);
        s->playPosition = play;
        s->buffer->Stop();
      }
    }
    if (g_RainLoop) g_RainLoop->StopAndRewind();
    if (g_WindLoop) g_WindLoop->StopAndRewind();
    g_SoundPaused = 1;
    // Cancels a resume that is still pending.
    g_SoundResumeCountdown = 0;
  } else {
    if (!g_SoundPaused) return;
    g_SoundPaused = 0;
    g_SoundResumeCountdown = 1;
  }
}

int IsSoundPaused() { return g_SoundPaused; }

int StopEffectSounds() {
  if (!(g_SoundFlags & SOUND_RUNNING)) return 0;
  WalkEffectSounds([](CSound*) { return true; }, [](CSound*) {});
  return 1;
}

int StopLoopedSounds() {
  if (!(g_SoundFlags & SOUND_RUNNING)) return 0;
  for (int i = static_cast<int>(g_LoopList.size()) - 1; i >= 0; --i) DropLoopedSound(i);
  if (g_RainLoop) g_RainLoop->StopAndRewind();
  if (g_WindLoop) g_WindLoop->StopAndRewind();
  return 1;
}

int StopSoundEffects() {
  int a = StopEffectSounds();
  // Both calls are made before the results are combined; a direct && would skip the loops when the
  // first returned 0.
  int b = StopLoopedSounds();
  return a && b;
}

int StopAllSounds() {
  int result = StopSoundEffects();
  StopMusic(1);
  return result;
}

void StopSoundsOfSample(CSoundSample* sample) {
  WalkEffectSounds([sample](CSound* s) { return s->sample == sample; }, [](CSound*) {});
}

void StopSoundsByName(const char* text) {
  if (!text) return;
  WalkEffectSounds([text](CSound* s) { return s->sample && CompareNoCase(s->sample->name.c_str(), text) == 0; },
                   [](CSound*) {});
}

void StopUnownedSounds() {
  WalkEffectSounds([](CSound* s) { return !s->owner; }, [](CSound*) {});
}

int GetEffectSoundCount() { return static_cast<int>(g_EffectList.size()); }
int GetLoopedSoundCount() { return static_cast<int>(g_LoopList.size()); }

// The pointer comes without an added reference, so a caller that keeps it beyond the next list
// change must add its own.
CSound* GetEffectSound(int index) {
  return index >= 0 && index < static_cast<int>(g_EffectList.size()) ? g_EffectList[static_cast<size_t>(index)]
                                                                      : nullptr;
}

CSound* GetLoopedSound(int index) {
  return index >= 0 && index < static_cast<int>(g_LoopList.size()) ? g_LoopList[static_cast<size_t>(index)]
                                                                    : nullptr;
}

// Returns the first match. The index holds only until the list changes.
int FindEffectSound(CRefObject* owner, CSoundSample* sample) {
  if (!SoundObjectAudible(owner)) return -1;
  for (size_t i = 0; i < g_EffectList.size(); ++i)
    if (g_EffectList[i]->owner == owner && g_EffectList[i]->sample == sample) return static_cast<int>(i);
  return -1;
}

// Writes each list as a count followed by two references per sound, effects first; LoadSoundState
// must read the same sequence.
int SaveSoundState(CObjectStream* stream) {
  for (const std::vector<CSound*>* list : {&g_EffectList, &g_LoopList}) {
    stream->WriteU32(static_cast<uint32_t>(list->size()));
    for (CSound* s : *list) {
      stream->WriteObjectRef(s ? s->owner : nullptr);
      stream->WriteObjectRef(s ? s->eventObject : nullptr);
    }
  }
  return stream->IsOk() ? 1 : 0;
}

int LoadSoundState(CObjectStream* stream) {
  // Sounds are not restored; the records only keep the stream in step. The
  // references read are the archive's (it takes none for the reader), so
  // nothing is released here.
  for (int list = 0; list < 2; ++list) {
    int32_t count = 0;
    if (!stream->ReadI32(&count) || count < 0) return 0;
    for (int32_t i = 0; i < count; ++i) {
      stream->ReadObjectRef();
      stream->ReadObjectRef();
      // Checked per record, so a wrong, very large count ends at the first failed read.
      if (!stream->IsOk()) return 0;
    }
  }
  return 1;
}
