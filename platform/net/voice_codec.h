// The voice codec: Opus at 48 kHz mono, 20 ms frames.
#pragma once

#include <cstdint>

namespace netvoice {

constexpr int kRate = 48000;
constexpr int kFrameSamples = 960;   // 20 ms
constexpr int kMaxPacketBytes = 400;  // far above what 64 kbit/s needs per frame

class Encoder {
 public:
  // bitRate in bits per second (clamped to 6000..64000). Null on failure.
  static Encoder* Create(int bitRate);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  // Encodes one frame of kFrameSamples; the packet's size, or 0 on failure.
  int Encode(const int16_t* pcm, uint8_t* out, int maxBytes);

 private:
  Encoder() = default;
  void* state_ = nullptr;
};

class Decoder {
 public:
  static Decoder* Create();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  // Decodes one packet into kFrameSamples samples; data null conceals a lost
  // frame. The number of samples, or 0 for a packet that does not decode.
  int Decode(const uint8_t* data, int size, int16_t* pcm);

 private:
  Decoder() = default;
  void* state_ = nullptr;
};

}  // namespace netvoice
