// Sound objects: buffers from samples, playback, 3D placement, the pools and
// the released-buffer cache.
#include <cmath>
#include <cstring>
#include <new>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"

std::vector<CSound*> g_EffectList;
std::vector<CSound*> g_LoopList;

namespace {

// Fixed-record pool: blocks of 256 records, each with a stack of free
// indexes handing out index 0 first; at most 256 blocks.
template <size_t RecordSize>
class SoundRecordPool {
 public:
  // Takes from the first block with a free record and adds a block only when all are full. At 256
  // blocks of 256 records, 65536 sounds, it returns null.
  void* Allocate() {
    for (Block* b : blocks_)
      if (b->freeCount > 0) return Take(b);
    if (blocks_.size() >= 256) return nullptr;
    Block* b = new Block();
    b->freeCount = 256;
    // The stack is popped from the end, so index 0 has to lie on top.
    for (int i = 0; i < 256; ++i) b->freeIndex[i] = static_cast<uint16_t>(255 - i);
    blocks_.push_back(b);
    return Take(b);
  }
  // Finds the block by address range; a pointer outside all blocks, null included, is ignored. A
  // record must be freed only once, because its index is pushed without a check and the stack
  // holds just 256.
  void Free(void* p) {
    for (Block* b : blocks_) {
      uint8_t* base = b->storage;
      if (p >= base && p < base + sizeof(b->storage)) {
        size_t index = (static_cast<uint8_t*>(p) - base) / RecordSize;
        b->freeIndex[b->freeCount++] = static_cast<uint16_t>(index);
        return;
      }
    }
  }
  // Blocks whose records all came back go with the pool at exit.
  ~SoundRecordPool() {
    // A block that still has records in use is left allocated, so pointers into it stay valid.
    for (Block* b : blocks_)
      if (b->freeCount == 256) delete b;
    blocks_.clear();
  }
  int Used() const {
    int used = 0;
    for (const Block* b : blocks_) used += 256 - b->freeCount;
    return used;
  }

 private:
  struct Block {
    alignas(std::max_align_t) uint8_t storage[RecordSize * 256];
    uint16_t freeIndex[256];
    int freeCount;
  };
  void* Take(Block* b) {
    uint16_t index = b->freeIndex[--b->freeCount];
    void* p = b->storage + static_cast<size_t>(index) * RecordSize;
    std::memset(p, 0, RecordSize);
    return p;
  }
  std::vector<Block*> blocks_;
};

// Rounds the object size up to the strictest alignment so that each record in a block is aligned.
// With an alignment of 16, a size of 200 becomes 208.
constexpr size_t kSoundRecordSize = (sizeof(CSound) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                    alignof(std::max_align_t);
SoundRecordPool<kSoundRecordSize> g_soundPool;

// A released buffer waiting for a sound of the same format and size.
struct CachedBuffer {
  audio::Buffer* buffer;
  uint32_t size;
  int stereo;
  int frequency;
  int releaseTick;
};
std::vector<CachedBuffer> g_bufferCache;

double g_sinTable[256];
double g_cosTable[256];
bool g_trigReady = false;

void BuildSoundTrigTables() {
  if (g_trigReady) return;
  // A full circle is 256 steps, so entry 64 is a quarter turn with sine 1.
  for (int i = 0; i < 256; ++i) {
    g_sinTable[i] = std::sin(i * 2.0 * M_PI / 256.0);
    g_cosTable[i] = std::cos(i * 2.0 * M_PI / 256.0);
  }
  g_trigReady = true;
}

uint32_t ClampPosition(uint32_t bytes, uint32_t lo, uint32_t hi) {
  if (bytes < lo) return lo;
  if (bytes > hi) return hi;
  return bytes;
}

}  // namespace

// Being noexcept, it may return null; the new expression then skips the constructor, and
// CSound::Create returns null when the pool is full.
void* CSound::operator new(size_t size) noexcept {
  return size <= kSoundRecordSize ? g_soundPool.Allocate() : nullptr;
}

void CSound::operator delete(void* p) { g_soundPool.Free(p); }

CSound* CSound::Create() { return new CSound(); }

int GetSoundPoolUsed() { return g_soundPool.Used(); }

CSound::~CSound() {
  if (buffer) {
    // The cache holds at most 64 buffers; beyond that the buffer is released instead of kept.
    if (g_bufferCache.size() > 63) {
      buffer->Release();
    } else {
      g_bufferCache.push_back(CachedBuffer{buffer, bufferSize, channels > 1 ? 1 : 0, bufferFrequency,
                                           g_SoundCurrentTick});
    }
    buffer = nullptr;
  }
  // Only an alias of buffer set by Get3DBuffer, without a reference of its own, so it is cleared
  // and not released.
  buffer3D = nullptr;
  SoundObjectRelease(owner);
  owner = nullptr;
  SoundObjectRelease(eventObject);
  eventObject = nullptr;
  SetSample(nullptr);
}

// Looks for a cached buffer with the same frequency, channel kind and size before it asks the
// device for a new one. Either way the caller owns the result; without a match or a device it
// returns 0 and null.
int CreateSoundBufferCached(audio::Buffer** out, uint32_t bytes, int frequency, int bits, int blockAlign,
                            int stereo) {
  *out = nullptr;
  for (size_t i = 0; i < g_bufferCache.size(); ++i) {
    const CachedBuffer& c = g_bufferCache[i];
    if (c.frequency == frequency && c.stereo == stereo && c.size == bytes) {
      *out = c.buffer;
      // The buffer is copied out first, because erasing makes the reference c invalid.
      g_bufferCache.erase(g_bufferCache.begin() + static_cast<long>(i));
      return 1;
    }
  }
  if (!g_SoundEngine.device) return 0;
  audio::BufferDesc desc;
  desc.bytes = bytes;
  desc.format.channels = static_cast<uint16_t>(stereo ? 2 : 1);
  desc.format.samplesPerSec = static_cast<uint32_t>(frequency);
  desc.format.bitsPerSample = static_cast<uint16_t>(bits);
  desc.format.blockAlign = static_cast<uint16_t>(blockAlign);
  desc.format.avgBytesPerSec = static_cast<uint32_t>(frequency * blockAlign);
  // Only mono buffers get the 3D flag set, in line with Get3DBuffer, which turns away sounds with
  // more than one channel.
  desc.flags = (!stereo && (g_SoundFlags & SOUND_3D)) ? 0x20090u : 0x100C0u;
  if (!(g_SoundFlags & SOUND_HW_BUFFERS)) desc.flags |= audio::kBufferLocSoftware;
  *out = g_SoundEngine.device->CreateBuffer(desc);
  return *out ? 1 : 0;
}

void TrimBufferCache() {
  // Runs from the back so that erasing an entry does not make the loop skip the next one.
  for (size_t i = g_bufferCache.size(); i-- > 0;) {
    // Tested in both directions, so entries also go when the tick counter was set back. A buffer
    // released at tick 1000 survives tick 1512 and goes at 1513.
    int age = g_bufferCache[i].releaseTick - g_SoundCurrentTick;
    if (age > 512 || age < -512) {
      g_bufferCache[i].buffer->Release();
      g_bufferCache.erase(g_bufferCache.begin() + static_cast<long>(i));
    }
  }
}

void FlushBufferCache() {
  for (CachedBuffer& c : g_bufferCache) c.buffer->Release();
  g_bufferCache.clear();
}

int GetBufferCacheCount() { return static_cast<int>(g_bufferCache.size()); }

// Makes a buffer the size of the sample, or twice that with two copies in a row, and resets
// position, loop range and format to match. The old buffer goes first, so a later failure leaves
// the sound without one.
int CSound::FillFromSample(CSoundSample* s, int doubled) {
  if (!(g_SoundFlags & SOUND_RUNNING) || !s) return 0;
  if (buffer) {
    buffer->Release();
    buffer = nullptr;
  }
  buffer3D = nullptr;
  if (!s->loaded && !s->GetData(0)) return 0;
  int ch = s->stereo + 1;
  int bits = s->bitsPerSample ? s->bitsPerSample : 16;
  // Block align follows the sample width so 8-bit samples get a valid format.
  int align = ch * bits / 8;
  uint32_t bytes = s->size;
  if (doubled) {
    // Keeps the doubling inside 32 bits: 0x7FFFFFFF doubled is 0xFFFFFFFE and still fits.
    if (bytes > 0x7FFFFFFFu) return 0;
    bytes *= 2;
  }
  audio::Buffer* b = nullptr;
  if (!CreateSoundBufferCached(&b, bytes, s->samplesPerSec, bits, align, s->stereo ? 1 : 0)) return 0;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!b->Lock(0, 0, &p1, &n1, &p2, &n2, audio::kLockEntireBuffer)) {
    b->Release();
    return 0;
  }
  // The lock gives one or two regions; the copies continue across them.
  const uint8_t* src = s->data.data();
  // Limits the copy to the bytes that are really there when the data is shorter than the stated
  // size.
  size_t have = std::min<size_t>(s->data.size(), s->size);
  // Copies n bytes to offset at as if the two regions were one. With regions of 1500 and 500
  // bytes, the second copy of a 1000-byte sample puts 500 bytes at 1000 in the first region and
  // the other 500 in the second.
  auto put = [&](size_t at, const uint8_t* from, size_t n) {
    if (at < n1) {
      size_t k = std::min<size_t>(n, n1 - at);
      std::memcpy(static_cast<uint8_t*>(p1) + at, from, k);
      at += k;
      from += k;
      n -= k;
    }
    if (n > 0 && p2 && at - n1 < n2) std::memcpy(static_cast<uint8_t*>(p2) + (at - n1), from, std::min<size_t>(n, n2 - (at - n1)));
  };
  put(0, src, have);
  if (doubled) put(s->size, src, have);
  b->Unlock(p1, n1, p2, n2);
  buffer = b;
  bufferSize = bytes;
  bufferFrequency = s->samplesPerSec;
  channels = static_cast<uint16_t>(ch);
  bitsPerSample = static_cast<uint16_t>(bits);
  bytesPerSecond = s->samplesPerSec * align;
  frequency = bufferFrequency;
  playPosition = 0;
  loopStart = 0;
  loopEnd = bufferSize;
  volume = 0;
  SetSample(s);
  return 1;
}

int CSound::SetBufferFromSample(CSoundSample* s) { return FillFromSample(s, 0); }
// The doubled buffer gives FillHalf two halves that it can replace separately.
int CSound::SetHalfBufferFromSample(CSoundSample* s) { return FillFromSample(s, 1); }

int CSound::FillHalf(int half, CSoundSample* s) {
  if (!buffer || !s) return 0;
  if (!s->loaded && !s->GetData(0)) return 0;
  uint32_t halfSize = bufferSize / 2;
  if (halfSize == 0) return 0;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // Half 1 is the front, any other value the back. Only halfSize bytes are locked, so a longer
  // sample is cut off.
  if (!buffer->Lock(half == 1 ? 0 : halfSize, halfSize, &p1, &n1, &p2, &n2, 0)) return 0;
  size_t have = std::min<size_t>(s->data.size(), s->size);
  size_t c1 = std::min<size_t>(n1, have);
  std::memcpy(p1, s->data.data(), c1);
  if (p2 && n2 > 0 && have > c1) std::memcpy(p2, s->data.data() + c1, std::min<size_t>(n2, have - c1));
  buffer->Unlock(p1, n1, p2, n2);
  halfState = half;
  return 1;
}

int CSound::CreateBuffer(int freq, int ch, int bits, int seconds, uint32_t bufferFlags) {
  // 44100 Hz, 2 channels, 16 bits and 3 seconds give 4 bytes per frame, 176400 per second and
  // 529200 in all. The fields are set before the device is asked, so they describe the request
  // even when creation fails.
  int align = ch * bits / 8;
  bytesPerSecond = freq * align;
  bufferSize = static_cast<uint32_t>(bytesPerSecond * seconds);
  bufferFrequency = freq;
  frequency = freq;
  channels = static_cast<uint16_t>(ch);
  bitsPerSample = static_cast<uint16_t>(bits);
  loopStart = 0;
  loopEnd = bufferSize;
  if (ch > 2) return 1;
  if (!g_SoundEngine.device) return 0;
  audio::BufferDesc desc;
  desc.flags = bufferFlags;
  desc.bytes = bufferSize;
  desc.format.channels = static_cast<uint16_t>(ch);
  desc.format.samplesPerSec = static_cast<uint32_t>(freq);
  desc.format.bitsPerSample = static_cast<uint16_t>(bits);
  desc.format.blockAlign = static_cast<uint16_t>(align);
  desc.format.avgBytesPerSec = static_cast<uint32_t>(bytesPerSecond);
  if (buffer) buffer->Release();
  buffer3D = nullptr;
  buffer = g_SoundEngine.device->CreateBuffer(desc);
  return buffer ? 1 : 0;
}

// Starts at playPosition, which Pause saves and StopAndRewind sets back to the loop start. Without
// a buffer it returns 1, where the resume methods return 0.
int CSound::Play(uint32_t playFlags) {
  paused = 0;
  if (!buffer) return 1;
  buffer->SetCurrentPosition(playPosition);
  return buffer->Play(playFlags) ? 1 : 0;
}

int CSound::IsPlaying() {
  uint32_t status = 0;
  return buffer && buffer->GetStatus(&status) && (status & audio::kStatusPlaying) ? 1 : 0;
}

int CSound::ResumeLooping() {
  paused = 0;
  if (!buffer) return 0;
  // A sound that is already playing is left alone; seeking it here would make it jump.
  if (!IsPlaying()) {
    buffer->SetCurrentPosition(playPosition);
    return buffer->Play(audio::kPlayLooping) ? 1 : 0;
  }
  return 1;
}

int CSound::ResumeOnce() {
  paused = 0;
  if (!buffer) return 0;
  if (!IsPlaying()) {
    // Starts from the loop start, unlike ResumeLooping, which goes on from the saved position.
    buffer->SetCurrentPosition(loopStart);
    return buffer->Play(0) ? 1 : 0;
  }
  return 1;
}

int CSound::Pause() {
  paused = 1;
  if (!buffer) return 0;
  if (IsPlaying()) {
    // The position is read before the stop so that ResumeLooping can go on from there. A sound
    // that is not playing keeps its earlier position.
    uint32_t play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    playPosition = play;
    buffer->Stop();
  }
  return 1;
}

int CSound::StopAndRewind() {
  if (buffer && buffer->Stop()) {
    // Only the stored position moves; the buffer's own cursor is set by the next start, or
    // directly by the caller as PrepareMusicBufferLocked does.
    playPosition = loopStart;
    return 1;
  }
  return 0;
}

// Returns 1 also when there is no buffer or its status cannot be read; 0 means that a restore was
// tried and failed.
int CSound::RestoreIfLost() {
  uint32_t status = 0;
  if (!buffer || !buffer->GetStatus(&status)) return 1;
  if (status & audio::kStatusBufferLost) return buffer->Restore() ? 1 : 0;
  return 1;
}

uint32_t CSound::GetPlayPosition() {
  if (!buffer) return 0;
  int frame = g_SoundObjects.viewFrameNumber ? g_SoundObjects.viewFrameNumber() : -1;
  // The buffer is asked once per view frame, so callers within a frame see the same position.
  // Without the frame service the number is -1 and each call asks.
  if (frame == -1 || frame != positionFrame) {
    uint32_t play = 0;
    if (buffer->GetCurrentPosition(&play, nullptr)) playPosition = play;
    positionFrame = frame;
  }
  return playPosition;
}

void CSound::SetPlayPosition(uint32_t bytes) {
  // Needs loopStart not above loopEnd; a position outside the loop range is moved to the nearer
  // end.
  playPosition = ClampPosition(bytes, loopStart, loopEnd);
  if (buffer) buffer->SetCurrentPosition(playPosition);
}

void CSound::SetLoopStart(uint32_t bytes) { loopStart = bytes > bufferSize ? bufferSize : bytes; }
void CSound::SetLoopEnd(uint32_t bytes) { loopEnd = bytes > bufferSize ? bufferSize : bytes; }

void CSound::SetVolumeIndex(int index) {
  volume = g_VolumeTable[SoundClampIndex(index)];
  if (buffer) buffer->SetVolume(volume);
}

int CSound::GetVolumeIndex() {
  int32_t v = 0;
  // The reverse table is indexed by the negated volume, so values outside -8000 to 0 are answered
  // with 0 before the lookup.
  if (!buffer || !buffer->GetVolume(&v) || v > 0 || v < -8000) return 0;
  return g_VolumeReverse[-v];
}

void CSound::SetPan(int value) {
  if (buffer) buffer->SetPan(value);
}

void CSound::SetFrequency(int value) {
  // The stored value is the clamped one: 500 becomes 1000 and 120000 becomes 99000.
  if (value < 1000) value = 1000;
  if (value > 99000) value = 99000;
  frequency = value;
  if (buffer) buffer->SetFrequency(static_cast<uint32_t>(value));
}

void CSound::ResetFrequency() {
  frequency = bufferFrequency;
  // The device gets 0 instead of a rate, while the field takes the rate the buffer was made with.
  if (buffer) buffer->SetFrequency(0);
}

namespace {
void SplitTime(uint32_t bytes, int bytesPerSecond, int* minutes, int* seconds, int* tenths) {
  // At 176400 bytes per second, 11730600 bytes are 66.5 seconds: 1 minute, 6 seconds and 5 tenths.
  // A rate of 0 gives zeros instead of a division by zero.
  double secs = bytesPerSecond > 0 ? static_cast<double>(bytes) / bytesPerSecond : 0.0;
  int whole = static_cast<int>(secs);
  if (minutes) *minutes = whole / 60;
  if (seconds) *seconds = whole % 60;
  if (tenths) *tenths = static_cast<int>((secs - whole) * 10.0);
}
}  // namespace

void CSound::GetTimeInfo(uint32_t* bytes, int* minutes, int* seconds, int* tenths) {
  uint32_t pos = GetPlayPosition();
  if (bytes) *bytes = pos;
  SplitTime(pos, bytesPerSecond, minutes, seconds, tenths);
}

void CSound::GetTotalTimeInfo(uint32_t* bytes, int* minutes, int* seconds, int* tenths) {
  if (bytes) *bytes = bufferSize;
  SplitTime(bufferSize, bytesPerSecond, minutes, seconds, tenths);
}

int CSound::Get3DBuffer() {
  // Returns 1 only when the 3D side is newly attached; a second call finds it set and returns 0.
  // The setters below do nothing until this has succeeded.
  if (!buffer || buffer3D || channels > 1 || !buffer->Has3D()) return 0;
  buffer3D = buffer;
  return 1;
}

void CSound::SetConeAngles(uint32_t inside, uint32_t outside) {
  if (buffer3D) buffer3D->SetConeAngles(inside, outside);
}
void CSound::SetConeOrientation(float cx, float cy, float cz) {
  if (buffer3D) buffer3D->SetConeOrientation(cx, cy, cz);
}
void CSound::SetConeOutsideVolume(int32_t value) {
  if (buffer3D) buffer3D->SetConeOutsideVolume(value);
}
void CSound::SetMinDistance(float d) {
  if (buffer3D) buffer3D->SetMinDistance(d);
}
void CSound::SetMaxDistance(float d) {
  if (buffer3D) buffer3D->SetMaxDistance(d);
}
void CSound::SetMode(int mode) {
  if (buffer3D) buffer3D->SetMode(mode);
}
void CSound::SetBufferPosition(float px, float py, float pz) {
  if (buffer3D) buffer3D->SetPosition(px, py, pz);
}
void CSound::SetVelocity(float vx, float vy, float vz) {
  if (buffer3D) buffer3D->SetVelocity(vx, vy, vz);
}

void CSound::SetPositionValues(int px, int py, int pz) {
  x = px;
  y = py;
  z = pz;
}

void CSound::GetPosition(int* px, int* py, int* pz) {
  // Refreshes the stored position from an audible owner; otherwise the last known values are
  // returned. In a scene above 0 the height counts as 0.
  if (owner && SoundObjectAudible(owner)) {
    x = SoundObjectX(owner);
    y = SoundObjectY(owner);
    z = scene > 0 ? 0 : SoundObjectZ(owner);
  }
  if (px) *px = x;
  if (py) *py = y;
  if (pz) *pz = z;
}

void CSound::SetOwner(CRefObject* object) {
  // The new reference is taken before the old one is dropped, so setting the same object again
  // cannot free it in between.
  SoundObjectAddRef(object);
  SoundObjectRelease(owner);
  owner = object;
}

void CSound::SetEventObject(CRefObject* object) {
  SoundObjectAddRef(object);
  SoundObjectRelease(eventObject);
  eventObject = object;
}

void CSound::SetSample(CSoundSample* s) {
  // Added first for the case that s is the current sample. useCount is lowered before Release,
  // because the sample may be gone afterwards.
  if (s) s->AddRef();
  if (sample) {
    --sample->useCount;
    sample->Release();
  }
  sample = s;
  if (s) {
    if (!s->loaded) s->Load(1, 0);
    ++s->useCount;
  }
}

void SetSound3DPosition(CSound* sound) {
  if (!sound || !sound->buffer3D) return;
  int sx, sy, sz;
  sound->GetPosition(&sx, &sy, &sz);
  // A negative x leaves the buffer where it was.
  if (sx < 0) return;
  BuildSoundTrigTables();
  double dx = sx - g_ListenerX;
  // North lies toward smaller y, so dy is positive for a source whose y is below the listener's.
  double dy = g_ListenerY - sy;
  double dh = sz - g_ListenerHeight;
  // Turns the offset against the listener's direction. With direction 64, a is 192, cosine 0 and
  // sine -1, so a source at dx 10, dy 0 ends up with across 0 and ahead -10, behind the listener.
  int a = (0 - g_ListenerDirection) & 255;
  double c = g_cosTable[a], s = g_sinTable[a];
  double across = dx * c - dy * s;
  if (g_SoundMirror) across = -across;
  double ahead = dy * c + dx * s;
  // Only sources in front get the front factor; those behind keep their distance.
  if (ahead > 0) ahead *= g_Sound3DFrontFactor;
  double scale = g_Sound3DScale / 256.0 *
                 (SoundObjectDynamic(sound->owner) ? g_Sound3DDynamicFactor : g_Sound3DOtherFactor);
  // Height goes into the second coordinate and the distance ahead into the third.
  sound->SetBufferPosition(static_cast<float>(g_Sound3DXFactor * scale * across),
                           static_cast<float>(g_Sound3DHeightFactor * scale * dh),
                           static_cast<float>(g_Sound3DDepthFactor * scale * ahead));
}

// Sine and cosine of an 8-bit angle, shared with the loop-sound update.
void SoundSinCos(int angle, double* s, double* c) {
  // The tables are built on first use. Masking with 255 wraps any angle, so -1 reads entry 255 and
  // 256 reads entry 0.
  BuildSoundTrigTables();
  *s = g_sinTable[angle & 255];
  *c = g_cosTable[angle & 255];
}
