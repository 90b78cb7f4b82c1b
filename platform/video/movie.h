// Movie playback: a decoder over a caller's byte source (so movies inside
// archives play) that turns video into bottom-up 24-bit rows (blue, green,
// red; each row padded to a multiple of 4 bytes) and audio into 44100 Hz
// stereo 16-bit frames, and a player that runs the decoder on a thread of its
// own, paced by the movie's timestamps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace video {

// The byte source of a movie. Every call comes from the decoding side, one at
// a time.
struct MovieIo {
  void* opaque = nullptr;
  // Reads up to bytes into dest; the count read, 0 at the end, negative on error.
  int (*read)(void* opaque, uint8_t* dest, int bytes) = nullptr;
  // Moves to an absolute position; false when it lies outside the file.
  bool (*seek)(void* opaque, int64_t position) = nullptr;
  int64_t (*size)(void* opaque) = nullptr;
};

constexpr int kMovieAudioRate = 44100;
constexpr int kMaxMovieSide = 4096;

// Receives decoded audio: interleaved stereo frames at kMovieAudioRate.
using MovieAudioSink = void (*)(void* context, const int16_t* stereo, int frames);

// Bytes per row of a bottom-up 24-bit frame of that width.
inline int MoviePitch(int width) { return (width * 3 + 3) & ~3; }

class MovieDecoder {
 public:
  // Opens the movie: a container hint ("avi", "mpeg", ...; null or empty to
  // probe) is tried first. Null when the source holds no decodable video.
  static MovieDecoder* Open(const MovieIo& io, const char* formatHint, bool withAudio);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return MoviePitch(width_); }
  bool HasAudio() const { return audio_ != nullptr; }
  void SetAudioSink(MovieAudioSink sink, void* context) {
    audioSink_ = sink;
    audioContext_ = context;
  }

  // Decodes the next picture into frame (Pitch() x Height() bytes); its time
  // in seconds goes to *seconds. 1 for a picture, 0 at the end, -1 on a
  // failure that ends the movie. Audio met on the way goes to the sink.
  int NextFrame(uint8_t* frame, double* seconds);
  // Back to the first picture.
  bool Rewind();

  struct Codec;
  struct Io;

 private:
  MovieDecoder() = default;
  bool Convert(uint8_t* frame);
  void SendAudio();

  Io* io_ = nullptr;
  ::AVFormatContext* format_ = nullptr;
  Codec* video_ = nullptr;
  Codec* audio_ = nullptr;
  ::SwsContext* scaler_ = nullptr;
  ::SwrContext* resampler_ = nullptr;
  ::AVFrame* picture_ = nullptr;
  ::AVPacket* packet_ = nullptr;
  int width_ = 0, height_ = 0;
  bool draining_ = false;
  int64_t lastPts_ = 0;
  std::vector<int16_t> audioOut_;
  MovieAudioSink audioSink_ = nullptr;
  void* audioContext_ = nullptr;
};

// Receives each picture on the playback thread (Pitch() x Height() bytes).
using MovieFrameSink = void (*)(void* context, const uint8_t* frame);

// The time base of every player's pacing, in seconds; tests replace it
// (null restores the monotonic clock). Without pacing, pictures follow one
// another as fast as they decode.
void SetMovieClock(double (*clock)());
void SetMoviePacing(bool on);

class MoviePlayer {
 public:
  // Takes the decoder; the sinks receive pictures and audio on the playback
  // thread. Starts stopped at the first picture.
  MoviePlayer(MovieDecoder* decoder, MovieFrameSink frames, void* context);
  // Stops the thread (waiting for a sink call in progress) and frees the decoder.
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  bool Run();
  bool Pause();
  bool Stop();  // pauses; the position stays
  bool Rewind();
  // True once for each time the movie reached its end.
  bool TakeCompletion();
  // Pictures delivered since the last rewind.
  int DeliveredFrames();
  const MovieDecoder& Decoder() const { return *decoder_; }

 private:
  static uint32_t ThreadMain(void* self);
  void Loop();
  double MediaTime() const;  // under lock_

  MovieDecoder* decoder_;
  MovieFrameSink frames_;
  void* context_;
  std::vector<uint8_t> frame_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool completion_ = false;
  bool rewind_ = false;
  double base_ = 0;     // clock time of media time 0 while running
  double pausedAt_ = 0;  // media time while stopped
  int delivered_ = 0;
  void* thread_ = nullptr;
};

}  // namespace video
