// The source of a movie read through the file index (a loose file or an
// archive member): a positioned stream with its own lock, and the media
// subtype named by the file's extension.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/guid.h"

namespace video {
struct MovieIo;
}

enum : int { MOVIE_S_OK = 0, MOVIE_S_FALSE = 1 };

class CMovieFileStream {
 public:
  // Opens the movie for reading through the file index (a file that cannot
  // be opened gives a stream of size 0).
  explicit CMovieFileStream(const char* name);
  ~CMovieFileStream();
  CMovieFileStream(const CMovieFileStream&) = delete;
  CMovieFileStream& operator=(const CMovieFileStream&) = delete;

  // MOVIE_S_FALSE when the position lies before 0 or past the size.
  int SetPointer(int64_t position);
  // Reads up to count bytes at the position, cut at the end; MOVIE_S_OK.
  int Read(uint8_t* buffer, int32_t count, int align, int32_t* bytesRead);
  int64_t Size(int64_t* available);
  int Alignment() const { return 1; }
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // The stream as the decoder's byte source.
  void FillMovieIo(video::MovieIo* io);

 private:
  CFileStream file_;
  bool open_ = false;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::recursive_mutex lock_;
};

// Media subtypes of the source by extension.
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_MPEG1System;
extern const GUID MEDIASUBTYPE_MPEG1Audio;
extern const GUID MEDIASUBTYPE_MPEG1Video;
extern const GUID MEDIASUBTYPE_MPEG1VideoCD;
extern const GUID MEDIASUBTYPE_Avi;
extern const GUID MEDIASUBTYPE_QTMovie;
extern const GUID MEDIASUBTYPE_WAVE;
extern const GUID MEDIASUBTYPE_Asf;

// The subtype for a file name (text after its last ".", or the whole name,
// without regard to case); the null GUID for any other.
GUID MovieSubtypeForName(const char* name);
// The demultiplexer that subtype names, for the decoder's first attempt
// (empty: probe the content).
const char* MovieContainerForSubtype(const GUID& subtype);

// The source of one movie: the stream and its media type.
class CFileSourceFilter {
 public:
  explicit CFileSourceFilter(const char* name);
  CMovieFileStream& Stream() { return stream_; }
  const GUID& MajorType() const { return MEDIATYPE_Stream; }
  const GUID& Subtype() const { return subtype_; }

 private:
  CMovieFileStream stream_;
  GUID subtype_;
};
