// Ogg Vorbis decoding from memory, and an encoder for the data writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

// Reads an Ogg Vorbis stream held whole in memory. The memory stays owned by
// the caller and must outlive the decoder.
class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // False when the data is no Ogg Vorbis stream.
  bool Open(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const { return open_; }

  bool Seekable();
  int Channels();
  int Rate();
  // Frames of the first logical stream; negative when unknown.
  int64_t PcmTotal();
  // Decodes up to bytes of 16-bit signed little-endian PCM. Returns the bytes
  // written, 0 at the end of the stream, negative on a damaged stream.
  long Read(void* out, int bytes);

 private:
  void* file_;  // OggVorbis_File
  bool open_ = false;
};

// Encodes interleaved 16-bit PCM as an Ogg Vorbis stream (variable bit rate,
// quality -0.1..1). Returns an empty vector on failure.
std::vector<uint8_t> EncodeOggVorbis(const int16_t* pcm, size_t frames, int channels, int rate, float quality);

}  // namespace audio
