/*
 * Feeds a movie decoder from a file opened through CFileStream and names the file's format from
 * its extension. CMovieFileStream keeps its own position and size, and FillMovieIo hands the
 * decoder callbacks that lead back to its SetPointer, Read and Size. Position changes happen under
 * the stream's lock. CFileSourceFilter joins such a stream with the subtype looked up from the
 * same name.
 */
#include "Core/Sound/movie_source.h"

#include <cstring>
#include <string>

#include "platform/video/movie.h"

// These are DirectShow's media type identifiers, so the values are fixed.
const GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1System = {0xE436EB84, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1Video = {0xE436EB86, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1VideoCD = {0xE436EB85, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_Avi = {0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_QTMovie = {0xE436EB89, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_WAVE = {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_Asf = {0x3DB80F90, 0x9412, 0x11D1, {0xAD, 0xED, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

namespace movie_source {

// Each row serves two lookups, extension to subtype and subtype to container; in both the first
// match wins.
struct SubtypeRow {
  const char* extension;
  const GUID* subtype;
  const char* container;
};

const SubtypeRow kSubtypes[] = {
    {"mpg", &MEDIASUBTYPE_MPEG1System, "mpeg"}, {"mpa", &MEDIASUBTYPE_MPEG1Audio, "mp3"},
    {"mpv", &MEDIASUBTYPE_MPEG1Video, "mpegvideo"}, {"dat", &MEDIASUBTYPE_MPEG1VideoCD, "mpeg"},
    {"avi", &MEDIASUBTYPE_Avi, "avi"},          {"mov", &MEDIASUBTYPE_QTMovie, "mov"},
    {"wav", &MEDIASUBTYPE_WAVE, "wav"},         {"wmv", &MEDIASUBTYPE_Asf, "asf"},
};

// Folds only A to Z, so the result does not depend on the locale. The last comparison rejects
// prefixes: "mp" against "mpg" ends with a terminator against 'g'.
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Read reports MOVIE_S_OK even at the end of the file, so the byte count is what tells the
// decoder; 0 means nothing was left.
int IoRead(void* opaque, uint8_t* dest, int bytes) {
  int32_t got = 0;
  static_cast<CMovieFileStream*>(opaque)->Read(dest, bytes, 0, &got);
  return got;
}
bool IoSeek(void* opaque, int64_t position) {
  return static_cast<CMovieFileStream*>(opaque)->SetPointer(position) == MOVIE_S_OK;
}
int64_t IoSize(void* opaque) { return static_cast<CMovieFileStream*>(opaque)->Size(nullptr); }

}  // namespace movie_source

GUID MovieSubtypeForName(const char* name) {
  if (!name) return GUID{};
  // The last dot counts, so "intro.old.avi" is looked up as "avi".
  const char* dot = strrchr(name, '.');
  const char* ext = dot ? dot + 1 : name;
  for (const auto& row : movie_source::kSubtypes)
    if (movie_source::EqualNoCase(ext, row.extension)) return *row.subtype;
  return GUID{};
}

const char* MovieContainerForSubtype(const GUID& subtype) {
  for (const auto& row : movie_source::kSubtypes)
    if (*row.subtype == subtype) return row.container;
  return "";
}

CMovieFileStream::CMovieFileStream(const char* name) {
  // The tests run in order, so a null or empty name never reaches Open.
  open_ = name && *name && file_.Open(name, STREAM_READ | STREAM_RANDOM, 512) != 0 && file_.IsOk();
  size_ = open_ ? file_.GetDataSize() : 0;
  if (size_ < 0) size_ = 0;
}

CMovieFileStream::~CMovieFileStream() {
  if (open_) file_.Close();
}

int CMovieFileStream::SetPointer(int64_t position) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A position equal to the size is valid and makes the next Read return 0 bytes.
  if (position < 0 || position > size_) return MOVIE_S_FALSE;
  position_ = position;
  if (open_) file_.SeekTo(static_cast<int32_t>(position));
  return MOVIE_S_OK;
}

int CMovieFileStream::Read(uint8_t* buffer, int32_t count, int, int32_t* bytesRead) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int64_t n = count < 0 ? 0 : count;
  // With size 1000 and position 900, a request for 200 bytes is cut to 100.
  if (position_ + n > size_) n = size_ - position_;
  if (n < 0) n = 0;
  uint32_t got = 0;
  if (n > 0 && open_) {
    // Seeking before each read makes position_ the one that counts, wherever the file pointer was
    // left.
    file_.SeekTo(static_cast<int32_t>(position_));
    file_.ReadCount(buffer, static_cast<uint32_t>(n), &got);
  }
  // Advances by the bytes received, so after a short read the next one continues at the right
  // place.
  position_ += got;
  if (bytesRead) *bytesRead = static_cast<int32_t>(got);
  return MOVIE_S_OK;
}

int64_t CMovieFileStream::Size(int64_t* available) {
  if (available) *available = size_;
  return size_;
}

void CMovieFileStream::FillMovieIo(video::MovieIo* io) {
  // The callbacks hold a plain pointer to this stream, so it must outlive the decoder's use of io.
  io->opaque = this;
  io->read = movie_source::IoRead;
  io->seek = movie_source::IoSeek;
  io->size = movie_source::IoSize;
}

CFileSourceFilter::CFileSourceFilter(const char* name) : stream_(name), subtype_(MovieSubtypeForName(name)) {}
