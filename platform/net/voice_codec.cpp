/*
 * Wraps an Opus encoder state and an Opus decoder state in objects that Create() builds and the
 * destructor frees; the caller owns what Create() returns. Opus carries state from one frame to
 * the next, so each voice stream needs its own object and its frames in order.
 */
#include "platform/net/voice_codec.h"

#include <opus/opus.h>

namespace netvoice {

Encoder* Encoder::Create(int bitRate) {
  int error = 0;
  OpusEncoder* state = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (!state || error != OPUS_OK) return nullptr;
  // Out-of-range rates are moved to the nearest limit, not refused: 4000 becomes 6000.
  if (bitRate < 6000) bitRate = 6000;
  if (bitRate > 64000) bitRate = 64000;
  opus_encoder_ctl(state, OPUS_SET_BITRATE(bitRate));
  auto* encoder = new Encoder();
  encoder->state_ = state;
  return encoder;
}

Encoder::~Encoder() { opus_encoder_destroy(static_cast<OpusEncoder*>(state_)); }

int Encoder::Encode(const int16_t* pcm, uint8_t* out, int maxBytes) {
  const opus_int32 n = opus_encode(static_cast<OpusEncoder*>(state_), pcm, kFrameSamples, out, maxBytes);
  // Opus reports errors as negative numbers, which become 0 here.
  return n > 0 ? int(n) : 0;
}

Decoder* Decoder::Create() {
  int error = 0;
  OpusDecoder* state = opus_decoder_create(kRate, 1, &error);
  if (!state || error != OPUS_OK) return nullptr;
  auto* decoder = new Decoder();
  decoder->state_ = state;
  return decoder;
}

Decoder::~Decoder() { opus_decoder_destroy(static_cast<OpusDecoder*>(state_)); }

int Decoder::Decode(const uint8_t* data, int size, int16_t* pcm) {
  // An empty packet is refused, so that only null data asks for concealment.
  if (data && size <= 0) return 0;
  // A packet may carry up to 120 ms; only packets of one 20 ms frame are ours.
  if (data && opus_decoder_get_nb_samples(static_cast<OpusDecoder*>(state_), data, size) != kFrameSamples) return 0;
  // For null data Opus makes up kFrameSamples samples from its past state. The final 0 turns off
  // forward error correction.
  const int n = opus_decode(static_cast<OpusDecoder*>(state_), data, data ? size : 0, pcm, kFrameSamples, 0);
  return n == kFrameSamples ? n : 0;
}

}  // namespace netvoice
