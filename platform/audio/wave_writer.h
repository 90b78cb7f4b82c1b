// RIFF WAVE files: a writer that streams PCM data and completes the header
// when it closes.
#pragma once

#include <cstdint>

#include "platform/audio/audio_device.h"

namespace audio {

class WaveFileWriter {
 public:
  WaveFileWriter() = default;
  ~WaveFileWriter() { Close(); }
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  // Creates (or replaces) the file at path with a PCM header of that format.
  bool Open(const char* path, const WaveFormat& format);
  // Appends data bytes; false on a write error or when the file would pass
  // the 4 GiB limit of the format (nothing is written then).
  bool Write(const void* data, uint32_t bytes);
  // Writes the final chunk sizes and closes; true when every step succeeded.
  bool Close();
  bool IsOpen() const { return file_ >= 0; }
  uint32_t DataBytes() const { return dataBytes_; }

 private:
  int file_ = -1;
  uint32_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace audio
