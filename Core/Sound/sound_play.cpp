// Effect sounds and object loop sounds: the play calls, their limits and
// eviction by priority and loudness.
#include <cstdlib>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"

namespace {

// Distance ignoring height: larger + smaller / 2, in game units.
int GameDistanceToListener(int x, int y) {
  // An offset of 300 by 400 gives 400 + 150 = 550, where the straight line is 500; the error is
  // accepted to avoid a square root.
  int dx = std::abs(x - static_cast<int>(g_ListenerX));
  int dy = std::abs(y - static_cast<int>(g_ListenerY));
  return dx > dy ? dx + dy / 2 : dy + dx / 2;
}

// Keeps the low 24 bits, so a negative request turns into a large positive distance (-1 becomes
// 16777215) and the value still fits a float exactly.
float RequestDistance(int32_t value) { return static_cast<float>(static_cast<uint32_t>(value) & 0xFFFFFFu); }

// The stop-and-drop of the lowest-priority, then quietest, sound below the
// given priority. Returns 1 when one was dropped.
int EvictFromList(std::vector<CSound*>& list, uint8_t priority, bool effectList) {
  int best = -1;
  int bestLoudness = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    CSound* s = list[i];
    // Equal priority is not enough to be displaced: a request of 10 can push out a 9 but not
    // another 10.
    if (s->priority >= priority) continue;
    int32_t v = s->volume;
    if (s->buffer && s->buffer->GetVolume(&v)) s->volume = v;
    // Volumes are zero or negative, so the negated value is the table index. The range test keeps
    // that index within 0 to 8000; a volume outside it counts as loudness 0 and goes first among
    // sounds of equal priority.
    int loudness = (v <= 0 && v >= -8000) ? g_VolumeReverse[-v] : 0;
    // The comparisons are strict, so on a full tie the sound earlier in the list, which was added
    // first, is dropped.
    if (best < 0 || s->priority < list[best]->priority ||
        (s->priority == list[best]->priority && loudness < bestLoudness)) {
      best = static_cast<int>(i);
      bestLoudness = loudness;
    }
  }
  if (best < 0) return 0;
  // best is an index into the list passed in, so effectList must name that same list or an
  // unrelated sound is dropped.
  if (effectList) DropEffectSound(best);
  else DropLoopedSound(best);
  return 1;
}

void SetUp3DSound(CSound* s, int32_t minDistance, int32_t maxDistance, float coneZ) {
  s->SetConeAngles(360, 360);
  s->SetConeOrientation(0, 0, coneZ);
  s->SetConeOutsideVolume(0);
  // The defaults apply when both distances are zero. If just one is given, both are taken as they
  // stand and the other is set to 0.
  if (minDistance || maxDistance) {
    s->SetMinDistance(RequestDistance(minDistance));
    s->SetMaxDistance(RequestDistance(maxDistance));
  } else {
    s->SetMinDistance(256.0f);
    s->SetMaxDistance(static_cast<float>(g_HearingRange));
  }
  s->SetVelocity(0, 0, 0);
  s->SetMode(audio::kMode3DHeadRelative);
}

void StoreOwnerPosition(CSound* s, CRefObject* owner) {
  if (owner) {
    // Height is stored as 0 while the current scene number is above 0; a sound without an owner
    // gets -1 in all three coordinates.
    s->SetPositionValues(SoundObjectX(owner), SoundObjectY(owner),
                         g_SoundCurrentScene > 0 ? 0 : SoundObjectZ(owner));
  } else {
    s->SetPositionValues(-1, -1, -1);
  }
}

// Builds the loop and appends it to g_LoopList without starting it. PlayLoopedSound then picks it
// up with back(), so nothing may be appended in between. On failure the new sound is released and
// the list is unchanged.
int CreateLoopedSoundOf(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance, int half) {
  CSound* s = CSound::Create();
  if (!s) return 0;
  if (!(half ? s->SetHalfBufferFromSample(sample) : s->SetBufferFromSample(sample))) {
    s->Release();
    return 0;
  }
  if ((g_SoundFlags & SOUND_3D) && s->Get3DBuffer()) {
    SetUp3DSound(s, minDistance, maxDistance, half ? -1.0f : 1.0f);
    s->SetBufferPosition(0, 0, g_Sound3DDepthFactor * 256000.0f);
  }
  s->scene = g_SoundCurrentScene;
  s->SetOwner(owner);
  g_LoopList.push_back(s);
  return 1;
}

// Takes 64 bits because callers add offsets that could pass 32 bits. With a loop from 1000 to
// 5000, 200 becomes 1000 and 9000 becomes 5000.
uint32_t ClampToLoop(const CSound* s, uint64_t pos) {
  if (pos < s->loopStart) return s->loopStart;
  if (pos > s->loopEnd) return s->loopEnd;
  return static_cast<uint32_t>(pos);
}

// Applies when hardware buffers are off, and counts effects and loops together. It is asked before
// adding, so 16 sounds still admit a seventeenth.
int IsTooManyForSoftwareMixing() {
  return !(g_SoundFlags & SOUND_HW_BUFFERS) && g_EffectList.size() + g_LoopList.size() > 16;
}

}  // namespace

// Builds the sound and appends it to g_EffectList without starting it. The caller sets pack,
// priority, volume and start tick afterwards through back().
int CreateEffectSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance,
                      int32_t userValue) {
  CSound* s = CSound::Create();
  if (!s) return 0;
  if (!s->SetBufferFromSample(sample)) {
    s->Release();
    return 0;
  }
  StoreOwnerPosition(s, owner);
  // Stereo samples skip the 3D set-up even when 3D sound is on. Of the others, an owned sound
  // starts at a set depth and one without an owner at the origin.
  if (!sample->stereo && (g_SoundFlags & SOUND_3D) && s->Get3DBuffer()) {
    SetUp3DSound(s, minDistance, maxDistance, 1.0f);
    if (owner) s->SetBufferPosition(0, 0, g_Sound3DDepthFactor * 256000.0f);
    else s->SetBufferPosition(0, 0, 0);
  }
  s->userValue = userValue;
  s->SetOwner(owner);
  s->scene = g_SoundCurrentScene;
  g_EffectList.push_back(s);
  return 1;
}

int CreateLoopedSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance) {
  return CreateLoopedSoundOf(owner, sample, minDistance, maxDistance, 0);
}

int CreateHalfLoopedSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance) {
  return CreateLoopedSoundOf(owner, sample, minDistance, maxDistance, 1);
}

// A result of 1 does not prove that a sound plays: it is also returned when the request is dropped
// because sound is off, the sample is null, a limit is reached or a copy is too close. A result of
// 0 means that loading or creation failed.
int PlaySoundEffect(CRefObject* owner, CSoundSample* sample, const CWavePack* pack, uint32_t priorityWord,
                    int32_t minDistance, int32_t maxDistance, uint32_t flags, int leftLevel, int rightLevel,
                    int volume, int32_t userValue, int startOffsetMs, int doNotStart) {
  if (!(g_SoundFlags & SOUND_RUNNING) || !sample) return 1;
  // Two priorities travel in one word: 0x0A20 gives priority 32 and secondary priority 10.
  uint8_t priority = static_cast<uint8_t>(priorityWord & 0xFF);
  uint8_t secondary = static_cast<uint8_t>((priorityWord >> 8) & 0xFF);
  // Priority 255 skips both crowd limits, which is how interface sounds get through.
  if (priority != 255 && (IsTooManyForSoftwareMixing() || g_EffectList.size() > 64)) return 1;

  // Against piling up one sound: recent copies of the same pack or sample nearby.
  bool haveNeighbour = false;
  uint32_t neighbour = 0;
  if (owner) {
    int ox = SoundObjectX(owner), oy = SoundObjectY(owner);
    bool dynamic = SoundObjectDynamic(owner) != 0;
    int counted = 0;
    for (CSound* s : g_EffectList) {
      if (!s->owner) continue;
      bool near = std::abs(s->x - ox) < 1024 && std::abs(s->y - oy) < 1024;
      if (dynamic) {
        // At tick 100 this skips sounds started at 97 or earlier, while the branch for non-dynamic
        // owners still counts 97. A dynamic owner may not repeat its own pack in that window, nor
        // a sample another owner has just started nearby.
        if (s->startTick <= g_SoundCurrentTick - 3) continue;
        if (s->owner == owner && s->pack == pack) return 1;
        if (s->owner != owner && s->sample == sample && near) return 1;
      } else {
        if (s->startTick < g_SoundCurrentTick - 3) continue;
        if (s->pack != pack) continue;
        if (s->owner == owner) return 1;
        if (near) return 1;
        // Up to three recent copies from distant owners are tolerated and the fourth refuses the
        // request. The play position of the last one counted is kept to shift the new sound
        // against it.
        if (++counted >= 4) return 1;
        neighbour = s->GetPlayPosition();
        haveNeighbour = true;
      }
    }
  }
  if (!sample->loaded && !sample->Load(1, 0)) return 0;
  // The result is ignored on purpose of flow: when nothing ranks lower, the new sound is still
  // added and the list grows past this limit.
  if (static_cast<int>(g_EffectList.size()) >= g_SoundEffectLimit) EvictFromList(g_EffectList, priority, true);
  // Renews the countdown that TrimSampleCache runs down before it unloads an idle sample.
  sample->keepAlive = 60;
  if (!CreateEffectSound(owner, sample, minDistance, maxDistance, userValue)) return 0;

  CSound* s = g_EffectList.back();
  s->pack = pack;
  s->priority = priority;
  s->secondaryPriority = secondary;
  s->minDistance = static_cast<uint32_t>(minDistance);
  s->maxDistance = static_cast<uint32_t>(maxDistance);
  s->flags = flags;
  bool background = owner && SoundIsBackgroundScene();
  // The percentage is relative to the effects volume: 128 with FXVolume at 256 gives 50. The test
  // for FXVolume above 0 also prevents a division by zero.
  s->volumePercent = (owner && FXVolume > 0) ? volume * 100 / FXVolume : 0;
  if (background) s->volumePercent = s->volumePercent * BackgroundSceneFactor / 256;
  if (!s->buffer3D) {
    if (owner) {
      int px, py;
      s->GetPosition(&px, &py, nullptr);
      // Without a 3D buffer the falloff is computed here, in cells of 256 units. Volume 200 at 10
      // cells with a hearing range of 20 loses 100 and plays at 100.
      int cells = GameDistanceToListener(px, py) >> 8;
      if (g_HearingRange > 0) volume -= volume * cells / g_HearingRange;
    }
    if (background) volume = volume * BackgroundSceneFactor / 256;
    s->SetVolumeIndex(GenericVolume * volume / 256);
    s->SetPan((rightLevel - leftLevel) * 32);
  } else {
    if (background) volume = volume * BackgroundSceneFactor / 256;
    s->SetVolumeIndex(GenericVolume * volume / 256);
    if (haveNeighbour && sample->size > 0) {
      // Starts the copy 22050 bytes plus a random amount beyond its neighbour, wrapped at the
      // sample size, so the two do not run in step.
      uint64_t pos = (static_cast<uint64_t>(SoundRand() % 22050) + 22050 + neighbour) % sample->size;
      s->SetPlayPosition(ClampToLoop(s, pos));
    }
  }
  // A negative offset means none was asked for. Otherwise it is scaled to bytes: 500 ms into a
  // 2000 ms buffer of 88200 bytes is position 22050. This overrides the shift against a neighbour
  // set above.
  if (startOffsetMs >= 0) {
    int64_t lengthMs = static_cast<int64_t>(sample->GetLengthSeconds() * 1000.0);
    if (lengthMs > 0) {
      uint64_t pos = static_cast<uint64_t>(s->bufferSize) * static_cast<uint64_t>(startOffsetMs) /
                     static_cast<uint64_t>(lengthMs);
      s->SetPlayPosition(ClampToLoop(s, pos));
    }
  }
  if (!doNotStart) s->Play(0);
  // The duplicate check of later calls reads this tick.
  s->startTick = g_SoundCurrentTick;
  return 1;
}

int PlayLoopedSound(CRefObject* owner, CRefObject* eventObject, uint32_t eventMask, CSoundSample* sample,
                    const CWavePack* pack, uint32_t priorityWord, int32_t minDistance, int32_t maxDistance,
                    uint32_t flags, int volume, int volumePercent) {
  if (!(g_SoundFlags & SOUND_RUNNING) || !owner || !sample) return 0;
  float fdx = static_cast<float>(SoundObjectX(owner)) - g_ListenerX;
  float fdy = static_cast<float>(SoundObjectY(owner)) - g_ListenerY;
  // g_HearingRangeSquare is in squared cells and 65536 is 256 squared, so a range of 20 cells
  // reaches 5120 units. Comparing squares avoids a root.
  if (fdx * fdx + fdy * fdy >= static_cast<float>(g_HearingRangeSquare) * 65536.0f) return 0;
  uint8_t priority = static_cast<uint8_t>(priorityWord & 0xFF);
  uint8_t secondary = static_cast<uint8_t>((priorityWord >> 8) & 0xFF);
  uint64_t startOffset = 0;

  if (flags & SOUND_FLAG_HALF_BUFFER) {
    for (CSound* s : g_LoopList) {
      if (s->owner != owner || !(s->eventMask & eventMask)) continue;
      // Follow the playing half-buffer loop: refill the half it is not in.
      int64_t h = s->bufferSize / 2;
      int64_t p = s->GetPlayPosition();
      // The margins keep a refill away from the boundary. With a 65536 byte buffer, the second
      // half is filled while playing below 30720 and the first while playing above 33792.
      if (p < h - 2048 && s->halfState == 1) s->FillSecondHalf(sample);
      else if (p > h + 1024 && s->halfState == 2) s->FillFirstHalf(sample);
      return 1;
    }
    int counted = 0;
    CSound* last = nullptr;
    for (CSound* s : g_LoopList) {
      if (s->pack != pack) continue;
      if (++counted >= 4) return 1;
      last = s;
    }
    if (last) startOffset = static_cast<uint64_t>(SoundRand() % 22050) + 22050 + last->GetPlayPosition();
  } else {
    // At most two loops of a shared sample are used; a further request moves one to the new owner
    // instead of starting a third. With loops at distances 10 and 20, an owner at 5 takes the
    // nearer, one at 15 takes the farther, and one at 30 changes nothing.
    if (flags & SOUND_FLAG_SHARED_LOOP) {
      CSound* pair[2] = {nullptr, nullptr};
      int found = 0;
      for (CSound* s : g_LoopList)
        if (s->sample == sample && found < 2) pair[found++] = s;
      if (found == 2) {
        auto distanceSq = [](int x, int y, int z) {
          double dx = x - g_ListenerX, dy = y - g_ListenerY, dz = z - g_ListenerHeight;
          return dx * dx + dy * dy + dz * dz;
        };
        auto ownerDistanceSq = [&](CRefObject* o) { return distanceSq(SoundObjectX(o), SoundObjectY(o), SoundObjectZ(o)); };
        double d0 = ownerDistanceSq(pair[0]->owner), d1 = ownerDistanceSq(pair[1]->owner);
        CSound* nearer = d0 <= d1 ? pair[0] : pair[1];
        CSound* farther = d0 <= d1 ? pair[1] : pair[0];
        double dn = ownerDistanceSq(owner);
        CSound* moving = dn <= std::min(d0, d1) ? nearer : (dn <= std::max(d0, d1) ? farther : nullptr);
        if (moving) {
          moving->SetOwner(owner);
          moving->SetEventObject(eventObject);
        }
        return 1;
      }
    }
    int counted = 0;
    CSound* last = nullptr;
    for (CSound* s : g_LoopList) {
      // An overlapping event mask on the same owner means that this loop already plays, so
      // repeated calls are harmless.
      if (s->owner == owner && (s->eventMask & eventMask)) return 1;
      if (s->pack != pack) continue;
      if (++counted >= 4) return 1;
      last = s;
    }
    if (last) {
      // A buffer smaller than two bytes would make the remainder divide by zero, hence the
      // fallback to 1.
      uint32_t half = last->bufferSize / 2;
      startOffset = static_cast<uint64_t>(SoundRand() % (half ? half : 1)) + 22050 + last->GetPlayPosition();
    }
  }

  // Unlike effects, a loop must win its place: with fewer than 24 mixing buffers, or with no loop
  // of lower priority to drop, the request ends here.
  if (IsTooManyForSoftwareMixing() || static_cast<int>(g_LoopList.size()) >= g_SoundLoopLimit) {
    if (g_SoundHwMixingBuffers < 24) return 1;
    if (!EvictFromList(g_LoopList, priority, false)) return 1;
  }
  if (!sample->loaded && !sample->Load(1, 0)) return 0;
  sample->keepAlive = 60;
  if (!CreateLoopedSoundOf(owner, sample, minDistance, maxDistance, (flags & SOUND_FLAG_HALF_BUFFER) ? 1 : 0))
    return 0;

  CSound* s = g_LoopList.back();
  if (SoundIsBackgroundScene()) {
    volume = volume * BackgroundSceneFactor / 256;
    volumePercent = volumePercent * BackgroundSceneFactor / 256;
  }
  s->SetVolumeIndex(GenericVolume * volume / 256);
  s->volumePercent = volumePercent;
  s->priority = priority;
  s->pack = pack;
  s->minDistance = static_cast<uint32_t>(minDistance);
  s->maxDistance = static_cast<uint32_t>(maxDistance);
  s->secondaryPriority = secondary;
  s->flags = flags;
  s->halfState = 1;
  if (sample->size > 0) s->SetPlayPosition(ClampToLoop(s, startOffset % sample->size));
  s->paused = 0;
  s->Play((flags & SOUND_FLAG_LOOP_ONCE) ? 0 : audio::kPlayLooping);
  // Later calls match on this mask together with the owner to find the running loop.
  s->SetEventObject(eventObject);
  s->SetEventMask(eventMask);
  return 1;
}

// With no owner there is no duplicate check or distance falloff, equal levels centre the pan,
// 0xFFFF sets both priorities to 255, and -1 asks for no start offset.
int PlayUISound(CSoundSample* sample) {
  if (!IsSoundEnabled()) return 1;
  return PlaySoundEffect(nullptr, sample, nullptr, 0xFFFF, 0, 0, 0, InterfaceVolume, InterfaceVolume,
                         InterfaceVolume, 0, -1, 0);
}
