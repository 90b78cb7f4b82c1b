// Ogg Vorbis decoding from memory, including damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/ogg_vorbis.h"

using namespace audio;

namespace {

// Encodes a cosine tone to Ogg Vorbis in memory and decodes it again, from whole files and from
// spoiled ones. ToneOgg makes the bytes and DecodeAll drains an opened decoder into a byte count,
// so the tests compare format and length, not samples. The input vector outlives the decoder in
// both tests.
std::vector<uint8_t> ToneOgg(int channels, int rate, size_t frames) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[i * channels + c] = static_cast<int16_t>(8000 * std::cos(2 * M_PI * 440.0 * i / rate + c));
  return EncodeOggVorbis(pcm.data(), frames, channels, rate, 0.3f);
}

// Decodes everything; returns bytes decoded or -1 on a negative read.
long DecodeAll(OggDecoder& dec) {
  std::vector<uint8_t> buf(4096);
  long total = 0;
  for (;;) {
    long n = dec.Read(buf.data(), static_cast<int>(buf.size()));
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
}

TEST(OggVorbis, RoundTripKeepsFormatAndExactLength) {
  struct Case {
    int channels, rate;
    size_t frames;
  } cases[] = {{1, 22050, 11025}, {2, 44100, 44100}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = ToneOgg(c.channels, c.rate, c.frames);
    ASSERT_FALSE(file.empty());
    OggDecoder dec;
    ASSERT_TRUE(dec.Open(file.data(), file.size()));
    EXPECT_TRUE(dec.Seekable());
    EXPECT_EQ(dec.Channels(), c.channels);
    EXPECT_EQ(dec.Rate(), c.rate);
    EXPECT_EQ(dec.PcmTotal(), static_cast<int64_t>(c.frames));
    // Output is 16-bit, so the stereo case must give 44100 * 2 * 2 = 176400 bytes.
    EXPECT_EQ(DecodeAll(dec), static_cast<long>(c.frames * c.channels * 2));
  }
}

TEST(OggVorbis, DamagedStreamsAreRefusedOrEndCleanly) {
  std::vector<uint8_t> good = ToneOgg(1, 22050, 22050);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged;
  damaged.push_back({"empty", {}});
  damaged.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
  damaged.push_back({"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
  std::vector<uint8_t> flipped = good;
  // The first 100 bytes stay intact; after them one byte in every 97 changes.
  for (size_t i = 100; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  damaged.push_back({"bytes flipped", flipped});
  std::vector<uint8_t> noise(5000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919u >> 3);
  damaged.push_back({"noise", noise});
  for (auto& [name, bytes] : damaged) {
    OggDecoder dec;
    // A refusal to open is an accepted outcome. What does open must stop by itself.
    if (!dec.Open(bytes.data(), bytes.size())) continue;
    long n = DecodeAll(dec);
    // The undamaged second is 44100 bytes, with 8192 more allowed. A read error, -1, passes too.
    EXPECT_LE(n, static_cast<long>(22050 * 2 + 8192)) << name;
  }
}

}  // namespace
