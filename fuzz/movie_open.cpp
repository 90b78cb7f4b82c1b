// libFuzzer target for movie files: opens the input as a movie and decodes
// every picture and its sound. Links the library `platform_video` (with its
// dependency platform_system and FFmpeg's avformat, avcodec, swscale,
// swresample and avutil).
//
// The first byte picks the container hint and whether sound is decoded; the
// rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/video/movie.h"

namespace movie_open_fuzz {

struct Source {
  const uint8_t* data;
  int64_t size;
  int64_t position;
};

int Read(void* o, uint8_t* dest, int n) {
  auto* s = static_cast<Source*>(o);
  int got = static_cast<int>(std::min<int64_t>(n, s->size - s->position));
  if (got <= 0) return 0;
  memcpy(dest, s->data + s->position, got);
  s->position += got;
  return got;
}
bool Seek(void* o, int64_t p) {
  auto* s = static_cast<Source*>(o);
  if (p < 0 || p > s->size) return false;
  s->position = p;
  return true;
}
int64_t Size(void* o) { return static_cast<Source*>(o)->size; }
void Sound(void*, const int16_t*, int) {}

}  // namespace movie_open_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movie_open_fuzz;
  if (size < 1) return 0;
  static const char* const kHints[] = {"", "avi", "mpeg", "mov", "asf", "wav", "mpegvideo", "mp3"};
  const char* hint = kHints[data[0] & 7];
  bool sound = (data[0] & 8) != 0;
  Source src{data + 1, static_cast<int64_t>(size - 1), 0};
  video::MovieIo io;
  io.opaque = &src;
  io.read = Read;
  io.seek = Seek;
  io.size = Size;
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(io, hint, sound));
  if (!d) return 0;
  d->SetAudioSink(Sound, nullptr);
  std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
  for (int i = 0; i < 64 && d->NextFrame(frame.data(), nullptr) == 1; ++i) {
  }
  if (d->Rewind()) d->NextFrame(frame.data(), nullptr);
  return 0;
}
