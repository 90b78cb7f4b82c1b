// Writing movies: Motion-JPEG pictures and 16-bit PCM stereo sound in an AVI
// file. Used by the demo data build, tests and benchmarks, and for the
// generated test pattern they share.
#pragma once

#include <cstdint>
#include <string>

namespace video {

class MovieWriter {
 public:
  // width and height: even, 16..4096; fps 1..120; audioRate 0 for a silent
  // movie. Null when the file cannot be made.
  static MovieWriter* Create(const char* path, int width, int height, int fps, int audioRate);
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // One picture of top-down 24-bit rows (red, green, blue), rowBytes apart.
  bool AddFrame(const uint8_t* rgb, int rowBytes);
  // One picture of top-down 0x00RRGGBB pixels (a back buffer's own layout, no
  // conversion copy needed), rowPixels apart.
  bool AddFrameXrgb(const uint32_t* xrgb, int rowPixels);
  // The same picture handed over a band of rows at a time, top first:
  // BeginFrameXrgb, AddRowsXrgb until every row is given, then EndFrame,
  // which writes it (false, and nothing written, when rows are missing or a
  // step failed). Only the band is read, so no whole picture need be held.
  bool BeginFrameXrgb();
  bool AddRowsXrgb(const uint32_t* xrgb, int rows, int rowPixels);
  bool EndFrame();
  int Width() const;
  int Height() const;
  // Interleaved stereo frames at the audio rate.
  bool AddAudio(const int16_t* stereo, int frames);
  // Flushes and completes the file.
  bool Finish();

  struct State;

 private:
  MovieWriter() = default;
  bool AddPicture(const uint8_t* pixels, int rowBytes, int layout);
  bool CompressPicture(int layout);
  State* state_ = nullptr;
};

// Tests only: a RIFF list is closed and an 'AVIX' list begun once it passes
// this many bytes (1 GiB; 0 restores that) in movies created afterwards.
void SetMovieRiffLimitForTests(int64_t bytes);

// The generated test picture number index of a w x h movie, top-down RGB:
// four bands from top to bottom. The top band is red on its left half and
// yellow on its right, then a green and a blue band; the bottom band is grey
// at level TestPatternGrey(index).
void DrawTestPattern(uint8_t* rgb, int width, int height, int index);
int TestPatternGrey(int index);

// Writes a test-pattern movie of frames pictures with a 441 Hz tone (when
// audioRate is non-zero). False on failure.
bool WriteTestPatternMovie(const char* path, int width, int height, int fps, int frames, int audioRate);

}  // namespace video
