// Streamed music: one 3-second ring buffer kept filled by the music thread.
//
// The main thread reads a track's compressed file whole when it is asked to
// play it (PlayMusicFile) and hands the bytes over under the music lock; the
// music thread only decodes from memory and touches no file index, log or
// other engine state outside that lock.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/registry.h"
#include "platform/audio/ogg_vorbis.h"

namespace {

// One second of 44100 Hz, 16-bit stereo, 44100 * 4 bytes. The decode buffer below holds 3 seconds,
// the start fill is one byte over 2 seconds, a refill one byte over 1 second, and refilling begins
// below 1.5 seconds.
constexpr uint32_t kRingBytesPerSecond = 176400;
constexpr uint32_t kDecodeBufferBytes = 529200;
constexpr uint32_t kStartBytes = 352801;
constexpr uint32_t kRefillBytes = 176401;
// A refill fits a 3-second ring: at most 264599 bytes are queued and DecodeMusic returns at most
// 177424, together 442023 of 529200.
constexpr uint32_t kLowWater = 264600;

using FileBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct MusicState {
  // A request for the music thread: a name that is set while nothing plays gets loaded on its next
  // pass.
  std::string name;
  FileBytes nameData;  // compressed file of `name`
  // Non-null keeps the name after loading, so the track starts again once it has played out; null
  // plays it once.
  void* repeatToken = nullptr;
  int type = 0;
  int playing = 0;
  int fading = 0;
  int currentVolume = 0;
  int targetVolume = 0;
  // Carries the fraction that currentVolume drops, so steps below 1 add up. A positive volumeStep
  // lowers the volume.
  float fineVolume = 0;
  float volumeStep = 0;
  int changeTarget = 0;
  int changeActive = 0;
  CSound* sound = nullptr;
  uint32_t ringSize = 0;
  uint32_t writeCursor = 0;
  uint32_t playCursor = 0;
  int32_t lastPosition = -1;
  audio::OggDecoder decoder;
  // The decoder reads from these bytes, so they must stay until it is closed.
  FileBytes fileData;
  std::vector<uint8_t> decodeBuffer;
  int64_t trackSize = 0;
  int64_t trackDecoded = 0;
  // End of track: the queued tail plays out over silence, then the ring stops.
  bool draining = false;
  int64_t drainLeft = 0;
  uint32_t rand = 1;
};

MusicState g_music;
std::mutex g_musicLock;  // the music lock: every change of the music state holds it
CThread g_musicThread;
bool g_musicThreadStarted = false;
std::atomic<bool> g_musicRun{false};
std::atomic<uint32_t> g_musicPasses{0};

// Returns 0 to 32767. The generator state belongs to the music state, so it is used under the
// music lock; from the initial 1 the first result is 41.
int MusicRand(MusicState& m) {
  m.rand = m.rand * 214013u + 2531011u;
  return static_cast<int>((m.rand >> 16) & 0x7FFF);
}

int VolumeOfMusicType(int type) {
  switch (type) {
    case 0: return MenuMusicVolume;
    case 1: return ControlMusicVolume;
    case 3: return ScriptMusicVolume;
    default: return MusicVolume;
  }
}

void ApplyMusicVolume(MusicState& m, int level) {
  if (!m.sound) return;
  // Type 1 ignores GenericVolume. The others are scaled by it: level 200 with GenericVolume 128
  // gives index 100.
  if (m.type == 1) m.sound->SetVolumeIndex(level);
  else m.sound->SetVolumeIndex(SoundClampIndex(level * GenericVolume / 256));
}

// Decodes at least `atLeast` bytes into the decode buffer (reads of at most
// 1024 bytes, never past the track size); returns the bytes decoded.
uint32_t DecodeMusic(MusicState& m, uint32_t atLeast) {
  uint32_t decoded = 0;
  // The second condition leaves room for a full read, so passing atLeast by up to 1023 bytes stays
  // inside the buffer.
  while (decoded < atLeast && decoded + 1024 <= m.decodeBuffer.size()) {
    int64_t left = m.trackSize - m.trackDecoded;
    if (left <= 0) break;
    int want = static_cast<int>(left < 1024 ? left : 1024);
    long got = m.decoder.Read(m.decodeBuffer.data() + decoded, want);
    if (got <= 0) break;
    decoded += static_cast<uint32_t>(got);
    m.trackDecoded += got;
  }
  return decoded;
}

// Writes at offset, in two parts when the range wraps, and moves writeCursor behind the data; null
// data writes silence. In a ring of 529200 bytes, 176401 bytes written at 500000 leave the cursor
// at 147201. On failure the cursor stays where it was.
int WriteMusicDataLocked(MusicState& m, const uint8_t* data, uint32_t bytes, uint32_t offset) {
  if (!m.sound || !m.sound->buffer || m.ringSize == 0) return 0;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!m.sound->buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0)) return 0;
  if (data) {
    std::memcpy(p1, data, n1);
    if (p2 && n2) std::memcpy(p2, data + n1, n2);
  } else {
    std::memset(p1, 0, n1);
    if (p2 && n2) std::memset(p2, 0, n2);
  }
  if (!m.sound->buffer->Unlock(p1, n1, p2, n2)) return 0;
  m.writeCursor = static_cast<uint32_t>((static_cast<uint64_t>(offset) + bytes) % m.ringSize);
  return 1;
}

// Silences the whole ring, so it has to run before the first decoded data is written. The sound is
// left stopped, and LoadMusicTrackLocked starts it afterwards.
int PrepareMusicBufferLocked(MusicState& m) {
  if (!m.sound || !m.sound->buffer || m.ringSize == 0) return 0;
  audio::Buffer* b = m.sound->buffer;
  m.sound->RestoreIfLost();
  m.sound->StopAndRewind();
  b->SetCurrentPosition(m.sound->loopStart);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!b->Lock(0, 0, &p1, &n1, &p2, &n2, audio::kLockEntireBuffer)) {
    b->Stop();
    if (!b->Lock(0, 0, &p1, &n1, &p2, &n2, audio::kLockEntireBuffer)) return 0;
  }
  std::memset(p1, 0, n1);
  if (p2 && n2) std::memset(p2, 0, n2);
  b->Unlock(p1, n1, p2, n2);
  m.playCursor = 0;
  ApplyMusicVolume(m, m.currentVolume);
  b->SetCurrentPosition(m.sound->loopStart);
  return 1;
}

// The name is left alone, so a waiting or repeating track is loaded by the thread on a later pass;
// with an empty name the music stays off.
void StopMusicNowLocked(MusicState& m) {
  if (!m.sound) return;
  m.playing = 0;
  m.fading = 0;
  m.currentVolume = 0;
  m.changeTarget = 0;
  m.changeActive = 0;
  m.fineVolume = 0;
  m.volumeStep = 0;
  m.draining = false;
  m.sound->RestoreIfLost();
  m.sound->StopAndRewind();
  m.sound->ClearSample();
}

// 1 normally, -1 once the track has played out, 0 without buffer.
int RefillMusicStreamLocked(MusicState& m) {
  if (!m.sound || !m.sound->buffer) return 0;
  m.sound->RestoreIfLost();
  uint32_t play = 0;
  m.sound->buffer->GetCurrentPosition(&play, nullptr);
  // Bytes written but not yet played. With the write cursor at 147201 and the play cursor at
  // 500000 the difference is -352799, and adding 529200 gives 176401.
  int64_t queued = static_cast<int64_t>(m.writeCursor) - play;
  if (queued < 0) queued += m.ringSize;
  if (m.draining) {
    // While draining nothing is decoded; the distance played since the last pass is taken off the
    // queued tail.
    int64_t advanced = static_cast<int64_t>(play) - m.playCursor;
    if (advanced < 0) advanced += m.ringSize;
    m.drainLeft -= advanced;
    if (m.drainLeft <= 0 || !m.sound->IsPlaying()) {
      m.playCursor = play;
      return -1;
    }
  } else if (queued < kLowWater) {
    uint32_t decoded = DecodeMusic(m, kRefillBytes);
    if (decoded > 0) {
      WriteMusicDataLocked(m, m.decodeBuffer.data(), decoded, m.writeCursor);
    } else {
      if (!m.sound->IsPlaying()) return -1;
      // Silence after the last byte, so the ring never replays old data.
      uint32_t stale = m.ringSize - static_cast<uint32_t>(queued);
      uint32_t keep = m.writeCursor;
      if (stale > 0) WriteMusicDataLocked(m, nullptr, stale, m.writeCursor);
      m.writeCursor = keep;
      m.draining = true;
      m.drainLeft = queued;
    }
  }
  // Must be updated on every pass, or the first draining pass would count too much as played.
  m.playCursor = play;
  ApplyMusicVolume(m, m.currentVolume + MusicRand(m) % 2);
  return 1;
}

// Steps the fine volume toward the target without passing it.
void StepMusicVolume(MusicState& m, float target) {
  m.fineVolume -= m.volumeStep;
  // From 100 to 250 the step is -1, so each pass adds 1 and the 150th reaches 250. The clamp makes
  // currentVolume meet the target exactly, which MusicThreadMain tests for equality.
  if ((m.volumeStep > 0 && m.fineVolume < target) || (m.volumeStep < 0 && m.fineVolume > target))
    m.fineVolume = target;
  m.currentVolume = static_cast<int>(m.fineVolume);
}

void LoadMusicTrackLocked(MusicState& m) {
  // This reference keeps the bytes alive when nameData is dropped just below.
  FileBytes data = m.nameData;
  if (!m.repeatToken) {
    m.name.clear();
    m.nameData.reset();
  }
  m.fading = 0;
  // Closed before fileData is replaced, because the decoder still refers to the old bytes.
  m.decoder.Close();
  m.fileData = data;
  // A track that cannot be decoded stops here instead of being retried every pass.
  auto giveUp = [&m]() {
    m.decoder.Close();
    m.fileData.reset();
    m.name.clear();
    m.nameData.reset();
  };
  if (!m.fileData || !m.sound || !m.decoder.Open(m.fileData->data(), m.fileData->size())) {
    giveUp();
    return;
  }
  if (!m.decoder.Seekable()) {
    giveUp();
    return;
  }
  int64_t frames = m.decoder.PcmTotal();
  // Two bytes per sample, so 441000 stereo frames give 1764000. Without a positive frame count the
  // size is 0 and nothing is decoded.
  m.trackSize = frames > 0 ? static_cast<int64_t>(m.decoder.Channels()) * frames * 2 : 0;
  m.trackDecoded = 0;
  m.decodeBuffer.assign(kDecodeBufferBytes, 0);
  m.draining = false;
  uint32_t decoded = DecodeMusic(m, kStartBytes);
  m.writeCursor = 0;
  PrepareMusicBufferLocked(m);
  if (decoded > 0) WriteMusicDataLocked(m, m.decodeBuffer.data(), decoded, 0);
  m.playing = 1;
  m.currentVolume = m.targetVolume;
  m.sound->ResumeLooping();
}

uint32_t MusicThreadMain(void*) {
  while (g_musicRun.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::unique_lock<std::mutex> lock(g_musicLock);
    MusicState& m = g_music;
    if (m.sound && m.playing) {
      // A fade takes precedence over a volume change, and the stop at its end discards that
      // change.
      if (m.fading) {
        if (m.currentVolume < 1) {
          // StopMusicNow takes g_musicLock itself, and a std::mutex must not be locked twice by
          // one thread.
          lock.unlock();
          StopMusicNow();
          continue;
        }
        StepMusicVolume(m, 0.0f);
      } else if (m.changeActive) {
        if (m.currentVolume == m.changeTarget) {
          m.changeActive = 0;
          // The level reached becomes MusicVolume and, for types other than 1, also the level at
          // which a repeated track starts.
          MusicVolume = m.currentVolume;
          if (m.type != 1) m.targetVolume = m.currentVolume;
        } else {
          StepMusicVolume(m, static_cast<float>(m.changeTarget));
        }
      }
    } else if (!m.playing && !m.name.empty()) {
      LoadMusicTrackLocked(m);
    }
    if (m.sound && m.playing && RefillMusicStreamLocked(m) < 0) {
      lock.unlock();
      StopMusicNow();
      lock.lock();
    }
    g_musicPasses.fetch_add(1);
  }
  return 0;
}

}  // namespace

uint32_t MusicThreadPasses() { return g_musicPasses.load(); }

void ResetMusicState() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  MusicState& m = g_music;
  m.writeCursor = 0;
  m.playCursor = 0;
  m.lastPosition = -1;
  m.playing = 0;
  m.fading = 0;
  m.draining = false;
  m.name.clear();
  m.nameData.reset();
}

void StartMusicThread() {
  if (g_musicThreadStarted) return;
  // Set before the start, or the new thread could find it false and return at once.
  g_musicRun = true;
  g_musicThreadStarted = g_musicThread.Start(MusicThreadMain, nullptr, 0) != 0;
}

void StopMusicThread() {
  g_musicRun = false;
  // The caller must not hold g_musicLock: the thread needs it to finish a pass, and the join would
  // never return.
  if (g_musicThreadStarted) g_musicThread.Join();
  g_musicThreadStarted = false;
}

void ReleaseMusic() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  MusicState& m = g_music;
  if (m.sound) m.sound->Release();
  m.sound = nullptr;
  m.ringSize = 0;
  m.decoder.Close();
  m.fileData.reset();
  m.nameData.reset();
  m.name.clear();
  m.decodeBuffer.clear();
  m.decodeBuffer.shrink_to_fit();
  m.playing = 0;
}

int CreateMusicBuffer(int seconds) {
  std::lock_guard<std::mutex> hold(g_musicLock);
  MusicState& m = g_music;
  if (m.sound) m.sound->Release();
  m.sound = CSound::Create();
  if (!m.sound) return 0;
  // Equals the size CSound::CreateBuffer works out for the format below, 529200 for 3 seconds; the
  // cursors wrap at this value.
  m.ringSize = static_cast<uint32_t>(seconds) * kRingBytesPerSecond;
  if (!m.sound->CreateBuffer(44100, 2, 16, seconds, 0x10080)) {
    m.sound->Release();
    m.sound = nullptr;
    m.ringSize = 0;
    return 0;
  }
  return 1;
}

int PlayMusicFile(const char* path, void* repeatToken, int musicType) {
  if (!(g_SoundFlags & SOUND_RUNNING) || !path || !SoundFileExists(path)) return 0;
  // The file is read before the lock is taken, so the thread can keep the ring filled meanwhile.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!SoundReadFile(path, bytes.get()) || bytes->empty()) return 0;
  std::lock_guard<std::mutex> hold(g_musicLock);
  MusicState& m = g_music;
  m.name = path;
  m.nameData = std::move(bytes);
  m.repeatToken = repeatToken;
  m.fineVolume = static_cast<float>(m.currentVolume);
  m.type = musicType;
  // Music in progress fades out first, and the thread loads the new name after the stop. At 0.005
  // of the volume per pass this takes about 200 passes, a second or more at 5 ms each.
  m.fading = m.playing;
  m.volumeStep = m.currentVolume * 0.005f;
  m.targetVolume = VolumeOfMusicType(musicType);
  return 1;
}

int StopMusic(int stopNow) {
  if (!(g_SoundFlags & SOUND_RUNNING)) return 0;
  {
    std::lock_guard<std::mutex> hold(g_musicLock);
    MusicState& m = g_music;
    // Without a name the thread has nothing to load when the fade ends, which comes after about
    // 130 passes.
    m.name.clear();
    m.nameData.reset();
    m.fineVolume = static_cast<float>(m.currentVolume);
    m.repeatToken = nullptr;
    m.fading = 1;
    m.volumeStep = m.currentVolume / 130.0f;
  }
  // Called after the block above has released the lock, since StopMusicNow takes it again.
  if (stopNow) StopMusicNow();
  return 1;
}

void StopMusicNow() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  StopMusicNowLocked(g_music);
}

int SetMusicVolume(int volume) {
  if (!(g_SoundFlags & SOUND_RUNNING)) return 0;
  std::lock_guard<std::mutex> hold(g_musicLock);
  MusicState& m = g_music;
  m.fineVolume = static_cast<float>(m.currentVolume);
  m.changeTarget = volume;
  m.changeActive = 1;
  // Signed, so it works in both directions; the target is reached after about 150 passes whatever
  // the distance.
  m.volumeStep = (m.currentVolume - volume) / 150.0f;
  return 1;
}

int IsMusicPlaying() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  return g_music.playing;
}

int IsMusicFading() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  return g_music.fading;
}

void* GetMusicRepeatToken() {
  std::lock_guard<std::mutex> hold(g_musicLock);
  return g_music.repeatToken;
}

void MusicCommand(const char* text) {
  if (!text) return;
  char name[256] = {0};
  int repeat = 0;
  // "theme.ogg 1" gives a non-null token, so the track repeats; without the number repeat stays 0
  // and it plays once. A space ends the name, and 255 characters leave room for the terminator.
  if (std::sscanf(text, "%255s %d", name, &repeat) < 1) return;
  PlayMusicFile(name, reinterpret_cast<void*>(static_cast<intptr_t>(repeat)), 2);
}
