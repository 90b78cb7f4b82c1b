/*
 * Records from a capture device into a wave file, through a looping buffer that a worker thread
 * empties block by block. InitSoundCapture picks the device and starts the thread;
 * StartSoundCapture then builds the buffer, opens the file and starts capturing, in that order
 * because the file takes its format from the buffer. Notifications wake the thread, which appends
 * finished blocks through ProcessCapturedSound. Stopping drains the buffer once more before
 * releasing it. Buffer, file and read position live in g_capture and change under g_captureLock,
 * which is recursive because these functions call one another while holding it.
 */
#include "Core/Sound/sound_capture.h"

#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/console.h"
#include "engine/Misc/file_manager.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/wave_writer.h"
#include "platform/system/file_system.h"
#include "platform/system/sys_thread.h"

int g_SoundCaptureEnabled = 0;
int g_SoundCaptureCable = 0;
// Rate, bits and channels are read by CreateCaptureBuffer, so a change takes effect at the next
// start and leaves a running recording alone.
int g_SoundCaptureRate = 22050;
int g_SoundCaptureBits = 16;
int g_SoundCaptureChannels = 2;

namespace sound_capture {

constexpr int kMaxDevices = 8;
constexpr int kNotifyCount = 16;
constexpr int kErrorLock = -1;
constexpr int kErrorWrite = -2;

struct CaptureState {
  std::vector<audio::CaptureDeviceInfo> devices;
  audio::CaptureDevice* device = nullptr;
  audio::CaptureBuffer* buffer = nullptr;
  audio::CaptureEvent* event = nullptr;
  // Divides the byte count in ProcessCapturedSound, so it must not be 0 while a buffer is in
  // place.
  uint32_t notifyStep = 0;
  uint32_t bufferSize = 0;
  // Byte offset of the first captured data not yet written to the file; it wraps at bufferSize.
  uint32_t readPosition = 0;
  audio::WaveFileWriter* wave = nullptr;
  // Atomic because the thread tests it without holding g_captureLock.
  std::atomic<int> run{0};
  void* thread = nullptr;
};
CaptureState g_capture;
// Serialises the capture thread's processing with starting, stopping and
// releasing on the main thread.
std::recursive_mutex g_captureLock;

// Only the text is lowered, so an upper-case letter in part can never match.
bool ContainsNoCase(const std::string& text, const char* part) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(part) != std::string::npos;
}

// Releases everything the recording holds; the thread ends on its own.
void DropAfterFailure() {
  // Runs on the capture thread with g_captureLock already held. The event is left for
  // ShutdownSoundCapture to delete, and with the device gone StartSoundCapture returns 0.
  CaptureState& st = g_capture;
  ReleaseCaptureBuffer();
  CloseCaptureFile();
  if (st.device) st.device->Release();
  st.device = nullptr;
  st.run = 0;
}

uint32_t CaptureThread(void*) {
  CaptureState& st = g_capture;
  while (st.run) {
    // Waits outside the lock, so starting and stopping are not held up while no block is ready.
    st.event->Wait();
    // ShutdownSoundCapture clears run and then signals, so this second test ends the thread
    // without touching the buffer.
    if (!st.run) break;
    std::lock_guard<std::recursive_mutex> hold(g_captureLock);
    if (ProcessCapturedSound() < 0) {
      DropAfterFailure();
      break;
    }
  }
  return 0;
}

int32_t ConsoleStartCapture(const char* name) { return StartSoundCapture(name); }
int32_t ConsoleStopCapture() { return StopSoundCapture(); }

}  // namespace sound_capture

bool IsCaptureFileNameAllowed(const char* fileName) {
  if (!fileName || !*fileName) return false;
  // The colon rules out drive names. The next test refuses a double dot anywhere, so take..1.wav
  // fails as well.
  if (strchr(fileName, '/') || strchr(fileName, '\\') || strchr(fileName, ':')) return false;
  if (strstr(fileName, "..")) return false;
  return CFileManager::IsSafeOutputName(fileName);
}

int InitSoundCapture() {
  using namespace sound_capture;
  CaptureState& st = g_capture;
  if (!g_SoundCaptureEnabled || st.device) return 0;
  std::vector<audio::CaptureDeviceInfo> all;
  st.devices.clear();
  if (audio::EnumerateCaptureDevices(&all))
    for (const audio::CaptureDeviceInfo& d : all) {
      if (!d.hasGuid) continue;
      if (static_cast<int>(st.devices.size()) >= kMaxDevices) continue;
      st.devices.push_back(d);
    }
  if (st.devices.empty()) return 0;
  // The first kept device is the default; the cable search changes that only when a description
  // matches.
  size_t chosen = 0;
  if (g_SoundCaptureCable)
    for (size_t i = 0; i < st.devices.size(); ++i)
      if (ContainsNoCase(st.devices[i].description, "virtual cable 1 in")) {
        chosen = i;
        break;
      }
  st.device = audio::CaptureDevice::Create(&st.devices[chosen].guid);
  if (!st.device) return 0;
  st.event = new audio::CaptureEvent();
  // Event and run must be set before the thread starts, since it leaves at once when run is 0 and
  // otherwise waits on the event.
  st.run = 1;
  uint32_t id = 0;
  if (!SysStartThread(CaptureThread, nullptr, &st.thread, &id)) {
    st.run = 0;
    st.thread = nullptr;
  }
  return 1;
}

void ReleaseCaptureBuffer() {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  sound_capture::CaptureState& st = sound_capture::g_capture;
  if (st.buffer) st.buffer->Release();
  st.buffer = nullptr;
  st.notifyStep = 0;
  st.bufferSize = 0;
}

void CloseCaptureFile() {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  sound_capture::CaptureState& st = sound_capture::g_capture;
  if (!st.wave) return;
  st.wave->Close();
  delete st.wave;
  st.wave = nullptr;
}

int CreateCaptureBuffer() {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  using namespace sound_capture;
  CaptureState& st = g_capture;
  ReleaseCaptureBuffer();
  if (!st.device) return 0;
  audio::WaveFormat f;
  f.formatTag = 1;
  f.channels = static_cast<uint16_t>(g_SoundCaptureChannels);
  f.samplesPerSec = static_cast<uint32_t>(g_SoundCaptureRate);
  f.bitsPerSample = static_cast<uint16_t>(g_SoundCaptureBits);
  f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  // A frame of 0 bytes would become a divisor below, so it is refused here along with rates
  // outside 1 to 192000.
  if (f.blockAlign == 0 || g_SoundCaptureRate <= 0 || g_SoundCaptureRate > 192000) return 0;
  // At 22050 Hz, 16 bits and 2 channels a second is 88200 bytes. An eighth is 11025, cut to 11024
  // so that a block holds whole 4-byte frames, and 16 blocks make a buffer of 176384 bytes.
  uint32_t step = f.avgBytesPerSec / 8;
  if (step < 1024) step = 1024;
  step -= step % f.blockAlign;
  st.buffer = st.device->CreateBuffer(f, step * kNotifyCount);
  if (!st.buffer) return 0;
  st.notifyStep = step;
  st.bufferSize = step * kNotifyCount;
  st.readPosition = 0;
  std::vector<uint32_t> positions;
  // Each position is the last byte of a block: 11023, 22047 and so on up to 176383 with the
  // default settings.
  for (uint32_t k = 1; k <= kNotifyCount; ++k) positions.push_back(k * step - 1);
  if (!st.buffer->SetNotificationPositions(positions, st.event)) {
    ReleaseCaptureBuffer();
    return 0;
  }
  return 1;
}

int OpenCaptureFile(const char* fileName) {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  using namespace sound_capture;
  CaptureState& st = g_capture;
  if (!fileName || !*fileName || !st.buffer) return 0;
  // A name from the console stays a plain file of the output folder.
  if (!IsCaptureFileNameAllowed(fileName)) return 0;
  std::string path = CFileManager::GetOutputDir().c_str();
  if (!path.empty() && path.back() != '/') path += '/';
  path += fileName;
  // An open recording is closed before the delete, since it may be the same path.
  CloseCaptureFile();
  sys::DeleteFile(path.c_str());
  sys::MakePathFolders(path.c_str());
  st.wave = new audio::WaveFileWriter();
  if (!st.wave->Open(path.c_str(), st.buffer->Format())) {
    delete st.wave;
    st.wave = nullptr;
    return 0;
  }
  return 1;
}

int StartSoundCapture(const char* fileName) {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  using namespace sound_capture;
  CaptureState& st = g_capture;
  if (!st.device) return 0;
  // Finishes a recording in progress. This comes before the name is checked, so a refused name
  // ends it too.
  StopSoundCapture();
  if (CreateCaptureBuffer() && OpenCaptureFile(fileName) && st.buffer->Start(true)) return 1;
  // StopSoundCapture returns early without a buffer, so the two calls below cover what it may
  // leave; they do nothing if it has already released everything.
  StopSoundCapture();
  ReleaseCaptureBuffer();
  CloseCaptureFile();
  return 0;
}

int ProcessCapturedSound() {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  using namespace sound_capture;
  CaptureState& st = g_capture;
  if (!st.buffer || !st.wave) return 0;
  uint32_t cursor = 0;
  st.buffer->GetCurrentPosition(nullptr, &cursor);
  // With the read position at 165360 and the cursor at 11100 the difference is -154260; adding
  // 176384 gives 22124, cut to two whole blocks, 22048. The lock then returns 11024 bytes up to
  // the buffer's end and 11024 from its start.
  int64_t n = static_cast<int64_t>(cursor) - st.readPosition;
  if (n < 0) n += st.bufferSize;
  n -= n % st.notifyStep;
  if (n == 0) return 0;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  if (!st.buffer->Lock(st.readPosition, static_cast<uint32_t>(n), &p1, &b1, &p2, &b2)) return kErrorLock;
  int result = 0;
  // The read position moves only past data that was written, one region at a time.
  if (!st.wave->Write(p1, b1)) {
    result = kErrorWrite;
  } else {
    st.readPosition = (st.readPosition + b1) % st.bufferSize;
    if (p2 && b2) {
      if (!st.wave->Write(p2, b2))
        result = kErrorWrite;
      else
        st.readPosition = (st.readPosition + b2) % st.bufferSize;
    }
  }
  st.buffer->Unlock();
  return result;
}

int StopSoundCapture() {
  std::lock_guard<std::recursive_mutex> hold(sound_capture::g_captureLock);
  using namespace sound_capture;
  CaptureState& st = g_capture;
  if (!st.device || !st.buffer) return 0;
  bool ok = st.buffer->Stop();
  // Processing stands left of the && so that the remaining blocks are written even when Stop
  // failed.
  ok = ProcessCapturedSound() >= 0 && ok;
  ReleaseCaptureBuffer();
  CloseCaptureFile();
  return ok ? 1 : 0;
}

void ShutdownSoundCapture() {
  using namespace sound_capture;
  CaptureState& st = g_capture;
  // Cleared before the signal, or the thread would wake, process and wait again. The join is made
  // without g_captureLock, which the thread may need to finish its pass, and the event is deleted
  // last because thread and buffer both use it.
  st.run = 0;
  if (st.event) st.event->Signal();
  if (st.thread) SysJoinThread(st.thread);
  st.thread = nullptr;
  ReleaseCaptureBuffer();
  CloseCaptureFile();
  if (st.device) st.device->Release();
  st.device = nullptr;
  delete st.event;
  st.event = nullptr;
  st.devices.clear();
}

uint32_t GetCaptureNotifyStep() { return sound_capture::g_capture.notifyStep; }
uint32_t GetCaptureBufferSize() { return sound_capture::g_capture.bufferSize; }
int IsSoundCaptureThreadRunning() { return sound_capture::g_capture.run ? 1 : 0; }

void RegisterSoundCaptureConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("snd_capture", &g_SoundCaptureEnabled).Register();
  CConsoleItemDesc().BuildVarInt("snd_capture_cable", &g_SoundCaptureCable).Register();
  CConsoleItemDesc().BuildVarInt("snd_capture_rate", &g_SoundCaptureRate).Register();
  CConsoleItemDesc().BuildVarInt("snd_capture_bits", &g_SoundCaptureBits).Register();
  CConsoleItemDesc().BuildVarInt("snd_capture_channels", &g_SoundCaptureChannels).Register();
  CConsoleItemDesc().BuildCmdIntString("snd_capture_start", sound_capture::ConsoleStartCapture).Register();
  CConsoleItemDesc().BuildCmdIntVoid("snd_capture_stop", sound_capture::ConsoleStopCapture).Register();
}
