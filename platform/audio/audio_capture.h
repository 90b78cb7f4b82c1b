// Capture of the game's own output: capture devices and looping capture
// buffers with a capture cursor and notification positions. The one device
// records the mixed stream of the open output device (a tap on the mixer),
// converted to the buffer's PCM format.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace audio {

// An auto-reset event shared by a buffer's notification positions.
class CaptureEvent {
 public:
  void Signal();
  // Waits until signalled and resets; no time limit.
  void Wait();
  // Waits at most ms milliseconds; true when signalled.
  bool WaitFor(int ms);

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  bool signalled_ = false;
};

struct CaptureDeviceInfo {
  bool hasGuid = false;  // false for the default-driver entry that heads the list
  Guid guid{};
  std::string description;
};

// Lists the capture devices: an entry without GUID for the default driver,
// then the game-output device.
bool EnumerateCaptureDevices(std::vector<CaptureDeviceInfo>* out);

class CaptureBuffer;

class CaptureDevice {
 public:
  // Opens the device with that GUID (null: the default). Null when unknown.
  static CaptureDevice* Create(const Guid* guid);
  void Release();
  // A buffer of bytes (a multiple of the format's block align) in a PCM
  // format of 8 or 16 bits, 1 or 2 channels, 1000..192000 Hz. Null otherwise.
  CaptureBuffer* CreateBuffer(const WaveFormat& format, uint32_t bytes);

 private:
  CaptureDevice() = default;
};

class CaptureBuffer {
 public:
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;

  void Release();  // stops recording and drops the buffer
  const WaveFormat& Format() const { return format_; }
  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }

  bool Start(bool looping);
  bool Stop();
  bool IsCapturing();
  // capture: where the next recorded byte goes; read: the end of the bytes
  // that are safe to read (the same here: a byte is complete once written).
  bool GetCurrentPosition(uint32_t* capture, uint32_t* read);
  bool Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2);
  bool Unlock();
  // Signals event each time recording passes one of the offsets (the byte at
  // the offset was written). Only while stopped.
  bool SetNotificationPositions(const std::vector<uint32_t>& offsets, CaptureEvent* event);

  // The tap: converts frames of the mixed output (kMixRate, stereo) into the
  // buffer. Called by the mixer after each mix.
  void Record(const int16_t* mix, int frames);

 private:
  friend class CaptureDevice;
  explicit CaptureBuffer(const WaveFormat& format, uint32_t bytes);
  ~CaptureBuffer() = default;
  void PutSample(int16_t value);

  std::mutex lock_;
  WaveFormat format_;
  std::vector<uint8_t> data_;
  bool capturing_ = false;
  bool looping_ = false;
  bool locked_ = false;
  uint32_t position_ = 0;
  uint64_t phase_ = 0;  // position in the mix stream, in 1/rate of a mix frame
  std::vector<uint32_t> notify_;
  CaptureEvent* event_ = nullptr;
};

// Called by the mixer with every block it produced.
void DeliverMixToCapture(const int16_t* mix, int frames);

}  // namespace audio
