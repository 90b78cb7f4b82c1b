/*
 * Streams PCM to a WAVE file whose sizes are unknown until the end. Open writes a header for zero
 * data bytes, Write appends and counts, and Close goes back to fill in both size fields. A failed
 * write is remembered, which blocks further writes and makes Close report false.
 */
#include "platform/audio/wave_writer.h"

#include <cstring>

#include "platform/system/file_system.h"

namespace audio {

namespace wave_writer {

constexpr uint32_t kHeaderBytes = 44;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteAll(int file, const void* data, uint32_t bytes) {
  uint32_t done = 0;
  return sys::FileWrite(file, data, bytes, &done) && done == bytes;
}

}  // namespace wave_writer

bool WaveFileWriter::Open(const char* path, const WaveFormat& f) {
  using namespace wave_writer;
  Close();
  if (!path || f.channels == 0 || f.bitsPerSample == 0 || f.samplesPerSec == 0) return false;
  int file = sys::FileOpenWrite(path, false);
  if (file == sys::kNoFile) return false;
  uint8_t h[kHeaderBytes];
  memcpy(h, "RIFF", 4);
  Put32(h + 4, kHeaderBytes - 8);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, f.channels);
  Put32(h + 24, f.samplesPerSec);
  // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate is 176400.
  uint16_t align = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  Put32(h + 28, f.samplesPerSec * align);
  Put16(h + 32, align);
  Put16(h + 34, f.bitsPerSample);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
  if (!WriteAll(file, h, kHeaderBytes)) {
    sys::FileClose(file);
    sys::DeleteFile(path);
    return false;
  }
  file_ = file;
  dataBytes_ = 0;
  failed_ = false;
  return true;
}

bool WaveFileWriter::Write(const void* data, uint32_t bytes) {
  using namespace wave_writer;
  if (file_ < 0 || failed_) return false;
  // The RIFF size field counts the header's 36 bytes past it plus an odd pad byte.
  if (static_cast<uint64_t>(dataBytes_) + bytes + kHeaderBytes - 8 + 1 > 0xFFFFFFFFull) return false;
  if (!WriteAll(file_, data, bytes)) {
    // Part of the data may have reached the file, so dataBytes_ no longer describes its length for
    // certain.
    failed_ = true;
    return false;
  }
  dataBytes_ += bytes;
  return true;
}

bool WaveFileWriter::Close() {
  using namespace wave_writer;
  if (file_ < 0) return false;
  bool ok = !failed_;
  // RIFF chunks are padded to an even length. With 3 data bytes the RIFF size is 36 + 3 + 1 = 40,
  // while the data size stays 3.
  if (dataBytes_ & 1) {
    uint8_t pad = 0;
    ok = ok && WriteAll(file_, &pad, 1);
  }
  uint8_t size[4];
  Put32(size, kHeaderBytes - 8 + dataBytes_ + (dataBytes_ & 1));
  ok = ok && sys::FileSeek(file_, 4, 0, nullptr) && WriteAll(file_, size, 4);
  Put32(size, dataBytes_);
  ok = ok && sys::FileSeek(file_, 40, 0, nullptr) && WriteAll(file_, size, 4);
  // FileClose stands first so that the handle is released even when an earlier step failed.
  ok = sys::FileClose(file_) && ok;
  file_ = -1;
  return ok;
}

}  // namespace audio
