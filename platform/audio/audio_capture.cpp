/*
 * Turns blocks of the mixed output into PCM in ring buffers that a client thread reads back.
 * CaptureDevice::CreateBuffer checks the format and registers each new buffer in g_captures;
 * DeliverMixToCapture walks that list under g_capturesLock and has each buffer resample the block
 * through Record. A client sets its notification offsets before Start, sleeps on the CaptureEvent,
 * then reads with GetCurrentPosition, Lock and Unlock. The list lock is held for the whole
 * delivery, so Release cannot delete a buffer that is being recorded into.
 */
#include "platform/audio/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace audio {

namespace audio_capture {

// The GUID of the game-output capture device.
constexpr Guid kGameOutputGuid = {{0x5a, 0x44, 0x34, 0x41, 0x43, 0x41, 0x50, 0x54, 0x67, 0x61, 0x6d, 0x65, 0x6d,
                                   0x69, 0x78, 0x01}};

std::mutex g_capturesLock;  // guards g_captures; taken before any buffer lock
std::vector<CaptureBuffer*> g_captures;

bool ValidFormat(const WaveFormat& f) {
  return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.samplesPerSec >= 1000 && f.samplesPerSec <= 192000;
}

}  // namespace audio_capture

void CaptureEvent::Signal() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
  }
  // Signals do not count up: two before a wait leave one flag set and release one waiter.
  cond_.notify_one();
}

void CaptureEvent::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate covers a signal that came before the wait, and spurious wake-ups.
  cond_.wait(hold, [this] { return signalled_; });
  signalled_ = false;
}

bool CaptureEvent::WaitFor(int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!cond_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

bool EnumerateCaptureDevices(std::vector<CaptureDeviceInfo>* out) {
  if (!out) return false;
  out->clear();
  CaptureDeviceInfo primary;
  primary.description = "Primary Sound Capture Driver";
  out->push_back(primary);
  CaptureDeviceInfo game;
  game.hasGuid = true;
  game.guid = audio_capture::kGameOutputGuid;
  game.description = "Game output";
  out->push_back(game);
  return true;
}

CaptureDevice* CaptureDevice::Create(const Guid* guid) {
  if (guid && !(*guid == audio_capture::kGameOutputGuid)) return nullptr;
  return new CaptureDevice();
}

void CaptureDevice::Release() { delete this; }

CaptureBuffer* CaptureDevice::CreateBuffer(const WaveFormat& format, uint32_t bytes) {
  if (!audio_capture::ValidFormat(format)) return nullptr;
  uint32_t align = format.channels * format.bitsPerSample / 8u;
  if (bytes == 0 || bytes % align != 0 || bytes > (64u << 20)) return nullptr;
  WaveFormat f = format;
  // Block align and byte rate are computed here, whatever the caller filled in: 2 channels of 16
  // bits give 4 bytes per frame.
  f.blockAlign = static_cast<uint16_t>(align);
  f.avgBytesPerSec = f.samplesPerSec * align;
  CaptureBuffer* b = new CaptureBuffer(f, bytes);
  std::lock_guard<std::mutex> hold(audio_capture::g_capturesLock);
  audio_capture::g_captures.push_back(b);
  return b;
}

CaptureBuffer::CaptureBuffer(const WaveFormat& format, uint32_t bytes) : format_(format), data_(bytes, 0) {}

void CaptureBuffer::Release() {
  {
    // Unlisting comes before the delete; taking the lock also waits out a delivery in progress.
    std::lock_guard<std::mutex> hold(audio_capture::g_capturesLock);
    auto& list = audio_capture::g_captures;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  delete this;
}

bool CaptureBuffer::Start(bool looping) {
  std::lock_guard<std::mutex> hold(lock_);
  capturing_ = true;
  looping_ = looping;
  return true;
}

bool CaptureBuffer::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  capturing_ = false;
  return true;
}

bool CaptureBuffer::IsCapturing() {
  std::lock_guard<std::mutex> hold(lock_);
  return capturing_;
}

bool CaptureBuffer::GetCurrentPosition(uint32_t* capture, uint32_t* read) {
  std::lock_guard<std::mutex> hold(lock_);
  if (capture) *capture = position_;
  if (read) *read = position_;
  return true;
}

bool CaptureBuffer::Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2,
                         uint32_t* bytes2) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t size = Size();
  if (locked_ || !ptr1 || !bytes1 || offset >= size || bytes > size) return false;
  // A range past the end splits in two: size 1000, offset 900, bytes 300 gives 100 bytes at 900
  // and 200 at 0.
  uint32_t first = std::min(bytes, size - offset);
  *ptr1 = data_.data() + offset;
  *bytes1 = first;
  if (ptr2) *ptr2 = first < bytes ? data_.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  if (!ptr2 && first < bytes) return false;
  locked_ = true;
  return true;
}

bool CaptureBuffer::Unlock() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!locked_) return false;
  locked_ = false;
  return true;
}

bool CaptureBuffer::SetNotificationPositions(const std::vector<uint32_t>& offsets, CaptureEvent* event) {
  std::lock_guard<std::mutex> hold(lock_);
  if (capturing_ || (!offsets.empty() && !event)) return false;
  for (uint32_t o : offsets)
    if (o >= Size()) return false;
  notify_ = offsets;
  event_ = event;
  return true;
}

void CaptureBuffer::PutSample(int16_t value) {
  if (format_.bitsPerSample == 16) {
    data_[position_] = static_cast<uint8_t>(value);
    data_[position_ + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    position_ += 2;
  } else {
    // Eight-bit PCM is unsigned around 128: -32768 becomes 0, 0 becomes 128, 32767 becomes 255.
    data_[position_] = static_cast<uint8_t>((value >> 8) + 128);
    position_ += 1;
  }
}

void CaptureBuffer::Record(const int16_t* mix, int frames) {
  bool signal = false;
  CaptureEvent* event = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!capturing_ || frames <= 0) return;
    const uint64_t rate = format_.samplesPerSec;
    // Times are counted in 1/rate of a mix frame to stay in integers. At 22050 Hz, a block of 3
    // frames ends at 66150; phases 0 and 44100 take mix frames 0 and 2.
    const uint64_t end = static_cast<uint64_t>(frames) * rate;
    // Output frame k lies at mix frame k * kMixRate / rate (nearest earlier).
    while (phase_ < end) {
      const int16_t* in = mix + (phase_ / rate) * kMixChannels;
      uint32_t before = position_;
      if (format_.channels == 2) {
        PutSample(in[0]);
        PutSample(in[1]);
      } else {
        PutSample(static_cast<int16_t>((in[0] + in[1]) / 2));
      }
      // Tested before the wrap below, while position_ may still equal Size(), so an offset in the
      // last frame is seen.
      for (uint32_t n : notify_)
        if (n >= before && n < position_) signal = true;
      if (position_ >= Size()) {
        position_ = 0;
        if (!looping_) {
          capturing_ = false;
          break;
        }
      }
      phase_ += kMixRate;
    }
    // The overshoot carries into the next block: 88200 - 66150 = 22050, which is its mix frame 1.
    // A phase still below end means the loop broke off on a full buffer, so the next recording
    // starts afresh.
    phase_ = phase_ >= end ? phase_ - end : 0;
    event = event_;
  }
  // Signalled after lock_ is released, so the woken thread does not block on it.
  if (signal && event) event->Signal();
}

void DeliverMixToCapture(const int16_t* mix, int frames) {
  std::lock_guard<std::mutex> hold(audio_capture::g_capturesLock);
  for (CaptureBuffer* b : audio_capture::g_captures) b->Record(mix, frames);
}

}  // namespace audio
