#include "platform/video/movie_writer.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>  // after <cstdio> and <cstddef>: it uses FILE and size_t

// The AVI container is written here, not by a library: a RIFF 'AVI ' list
// holding the headers ('hdrl': 'avih', one 'strl' per stream with 'strh',
// 'strf' and room for an OpenDML super index, then room for 'odml'), the
// 'movi' list of '00dc' pictures and '01wb' sound chunks, each padded to an
// even size, and the 'idx1' index. A movie past 1 GiB goes on in further RIFF
// 'AVIX' lists, each 'movi' list ending with an 'ix00' / 'ix01' standard
// index that the streams' 'indx' super indexes point at; the reserved room
// then becomes 'indx' and 'LIST' 'odml' with the total picture count.

namespace video {

namespace movie_writer {

constexpr int64_t kRiffLimit = int64_t{1} << 30;
std::atomic<int64_t> g_riffLimit{kRiffLimit};
// Super index entries reserved per stream: one per RIFF list, 256 GiB in all.
constexpr uint32_t kSuperEntries = 256;
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kSuperEntries;
constexpr uint32_t kOdmlBytes = 4 + 8 + 248;
constexpr uint32_t kKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr uint32_t kHasIndex = 0x10, kInterleaved = 0x100, kTrustChunkType = 0x800;
constexpr int kMaxStreams = 2;

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

// Little-endian fields appended to a header being built.
struct Bytes {
  std::vector<uint8_t> b;
  size_t Size() const { return b.size(); }
  void U8(uint8_t v) { b.push_back(v); }
  void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
  void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
  void Four(const char (&t)[5]) { U32(Tag(t)); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  // Starts a chunk or list; the size is filled in by End.
  size_t Begin(const char (&t)[5]) {
    Four(t);
    U32(0);
    return b.size();
  }
  void End(size_t start) {
    const uint32_t n = uint32_t(b.size() - start);
    for (int i = 0; i < 4; ++i) b[start - 4 + i] = uint8_t(n >> (8 * i));
  }
};

}  // namespace movie_writer

struct MovieWriter::State {
  std::FILE* file = nullptr;
  bool failed = false;  // a write or seek failed: the file is not complete
  int width = 0, height = 0, fps = 0, audioRate = 0;
  int streams = 1;
  int64_t riffLimit = movie_writer::kRiffLimit;
  // Each picture is one baseline JPEG, compressed a band of rows at a time
  // straight from the caller's pixels (no converted frame and no encoder
  // picture pool); the compressed bytes are reused from picture to picture.
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr jpegErrors{};
  std::jmp_buf jpegFailed;
  bool jpegMade = false;
  jpeg_destination_mgr jpegOut{};
  std::vector<uint8_t> compressed;  // grows to the largest picture
  size_t compressedSize = 0;
  std::vector<JSAMPROW> rows;
  bool bandFrame = false;  // a picture given in bands is begun

  int64_t end = 0;  // where the next chunk goes
  // Header fields filled in when the file is completed.
  int64_t avihAt = 0, odmlAt = 0;
  int64_t strhAt[movie_writer::kMaxStreams] = {}, indxAt[movie_writer::kMaxStreams] = {};
  // The open RIFF list: its start and its 'movi' list's type field, the base
  // of the index offsets.
  int64_t riffAt = 0, moviAt = 0;
  int riffs = 0;
  struct Chunk {
    uint32_t offset;  // of its header, from the 'movi' field
    uint32_t size;
    uint8_t stream;
  };
  std::vector<Chunk> chunks;  // of the open RIFF list
  struct IndexEntry {
    int64_t at;
    uint32_t size, duration;
  };
  std::vector<IndexEntry> super[movie_writer::kMaxStreams];
  int64_t count[movie_writer::kMaxStreams] = {};       // pictures; sample frames
  int64_t riffCount[movie_writer::kMaxStreams] = {};   // the same in the open RIFF list
  int64_t firstRiffPictures = -1;
  uint32_t largest[movie_writer::kMaxStreams] = {};
  bool finished = false;
};

namespace movie_writer {

using State = MovieWriter::State;

bool Write(State* s, const void* data, size_t n) {
  if (s->failed) return false;
  if (n && std::fwrite(data, 1, n, s->file) != n) s->failed = true;
  s->end += int64_t(n);
  return !s->failed;
}

bool Write(State* s, const Bytes& b) { return Write(s, b.b.data(), b.Size()); }

// Overwrites bytes written before; the next write goes to the end again.
bool Patch(State* s, int64_t at, const Bytes& b) {
  if (s->failed) return false;
  if (fseeko(s->file, at, SEEK_SET) != 0 || std::fwrite(b.b.data(), 1, b.Size(), s->file) != b.Size() ||
      fseeko(s->file, s->end, SEEK_SET) != 0)
    s->failed = true;
  return !s->failed;
}

bool Patch32(State* s, int64_t at, uint32_t v) {
  Bytes b;
  b.U32(v);
  return Patch(s, at, b);
}

// A list's size field lies just before its type field at typeAt.
bool EndList(State* s, int64_t typeAt) { return Patch32(s, typeAt - 4, uint32_t(s->end - typeAt)); }

uint32_t ChunkTag(int stream) { return stream == 0 ? Tag("00dc") : Tag("01wb"); }

bool StartRiff(State* s, const char (&type)[5]) {
  Bytes b;
  s->riffAt = s->end;
  b.Begin("RIFF");
  b.Four(type);
  b.Begin("LIST");
  s->moviAt = s->end + int64_t(b.Size());
  b.Four("movi");
  ++s->riffs;
  s->chunks.clear();
  for (int64_t& n : s->riffCount) n = 0;
  return Write(s, b);
}

// One 'ixNN' standard index per stream for the chunks of the open 'movi'
// list, each entered in the stream's super index.
bool WriteStandardIndexes(State* s) {
  for (int k = 0; k < s->streams; ++k) {
    if (s->super[k].size() >= kSuperEntries) {
      s->failed = true;
      return false;
    }
    Bytes b;
    const int64_t at = s->end;
    b.Four(k == 0 ? "ix00" : "ix01");
    b.U32(0);
    b.U16(2);
    b.U8(0);
    b.U8(1);  // an index of chunks
    const size_t entriesAt = b.Size();
    b.U32(0);
    b.U32(ChunkTag(k));
    b.U64(uint64_t(s->moviAt));
    b.U32(0);
    uint32_t entries = 0;
    for (const State::Chunk& c : s->chunks)
      if (c.stream == k) {
        b.U32(c.offset + 8);  // the data, from the base
        b.U32(c.size);        // every chunk is a key frame: bit 31 clear
        ++entries;
      }
    const uint32_t cb = uint32_t(b.Size() - 8);
    for (int i = 0; i < 4; ++i) {
      b.b[4 + i] = uint8_t(cb >> (8 * i));
      b.b[entriesAt + i] = uint8_t(entries >> (8 * i));
    }
    const uint32_t duration = uint32_t(s->riffCount[k]);
    s->super[k].push_back({at, uint32_t(b.Size()), duration});
    if (!Write(s, b)) return false;
  }
  return true;
}

bool WriteOldIndex(State* s) {
  Bytes b;
  const size_t start = b.Begin("idx1");
  for (const State::Chunk& c : s->chunks) {
    b.U32(ChunkTag(c.stream));
    b.U32(kKeyFrame);
    b.U32(c.offset);
    b.U32(c.size);
  }
  b.End(start);
  return Write(s, b);
}

// Closes the open RIFF list: the first one ends with the 'idx1' index, and
// every one of a movie of several lists with its standard indexes.
bool EndRiff(State* s, bool more) {
  const bool odml = more || s->riffs > 1;
  if (odml && !WriteStandardIndexes(s)) return false;
  if (!EndList(s, s->moviAt)) return false;
  if (s->riffs == 1) {
    s->firstRiffPictures = s->count[0];
    if (!WriteOldIndex(s)) return false;
  }
  return EndList(s, s->riffAt + 8);
}

bool AddChunk(State* s, int stream, const void* data, size_t size) {
  if (s->failed || size > 0x7FFFFFF0u) return false;
  if (s->end - s->riffAt > s->riffLimit && !s->chunks.empty()) {
    if (s->riffs >= int(kSuperEntries) || !EndRiff(s, true) || !StartRiff(s, "AVIX")) {
      s->failed = true;
      return false;
    }
  }
  s->chunks.push_back({uint32_t(s->end - s->moviAt), uint32_t(size), uint8_t(stream)});
  Bytes b;
  b.U32(ChunkTag(stream));
  b.U32(uint32_t(size));
  static const uint8_t kPad = 0;
  if (!Write(s, b) || !Write(s, data, size) || ((size & 1) && !Write(s, &kPad, 1))) return false;
  if (size > s->largest[stream]) s->largest[stream] = uint32_t(size);
  const int64_t units = stream == 0 ? 1 : int64_t(size / 4);
  s->count[stream] += units;
  s->riffCount[stream] += units;
  return true;
}

bool WriteHeaders(State* s) {
  Bytes b;
  b.Begin("RIFF");
  s->riffAt = 0;
  b.Four("AVI ");
  const size_t hdrl = b.Begin("LIST");
  b.Four("hdrl");
  b.Four("avih");
  b.U32(56);
  s->avihAt = int64_t(b.Size());
  b.U32(uint32_t(1000000 / s->fps));
  b.U32(uint32_t(s->audioRate * 4));  // max bytes per second: the sound's, the pictures' not known ahead
  b.U32(0);
  b.U32(kHasIndex | kInterleaved | kTrustChunkType);
  b.U32(0);  // total frames (of the first RIFF list)
  b.U32(0);
  b.U32(uint32_t(s->streams));
  b.U32(0);  // suggested buffer size
  b.U32(uint32_t(s->width));
  b.U32(uint32_t(s->height));
  b.Zeros(16);
  for (int k = 0; k < s->streams; ++k) {
    const size_t strl = b.Begin("LIST");
    b.Four("strl");
    b.Four("strh");
    b.U32(56);
    s->strhAt[k] = int64_t(b.Size());
    const bool video = k == 0;
    b.Four(video ? "vids" : "auds");
    b.U32(video ? Tag("MJPG") : 0);
    b.U32(0);  // flags
    b.U16(0);  // priority
    b.U16(0);  // language
    b.U32(0);  // initial frames
    b.U32(1);  // scale: a picture; a stereo 16-bit sample frame
    b.U32(uint32_t(video ? s->fps : s->audioRate));
    b.U32(0);  // start
    b.U32(0);  // length, in scale units
    b.U32(0);  // suggested buffer size
    b.U32(0xFFFFFFFFu);  // quality: default
    b.U32(video ? 0 : 4);  // sample size
    b.U16(0), b.U16(0), b.U16(uint16_t(video ? s->width : 0)), b.U16(uint16_t(video ? s->height : 0));
    const size_t strf = b.Begin("strf");
    if (video) {  // BITMAPINFOHEADER
      b.U32(40);
      b.U32(uint32_t(s->width));
      b.U32(uint32_t(s->height));
      b.U16(1);
      b.U16(24);
      b.Four("MJPG");
      b.U32(uint32_t(s->width * s->height * 3));
      b.Zeros(16);
    } else {  // WAVEFORMAT: PCM, stereo, 16 bits
      b.U16(1);
      b.U16(2);
      b.U32(uint32_t(s->audioRate));
      b.U32(uint32_t(s->audioRate * 4));
      b.U16(4);
      b.U16(16);
    }
    b.End(strf);
    // Room for the super index, used when the movie outgrows one RIFF list.
    const size_t junk = b.Begin("JUNK");
    s->indxAt[k] = int64_t(b.Size()) - 8;
    b.Zeros(kSuperIndexBytes);
    b.End(junk);
    b.End(strl);
  }
  const size_t odml = b.Begin("JUNK");
  s->odmlAt = int64_t(b.Size()) - 8;
  b.Four("odml");
  b.Four("dmlh");
  b.U32(248);
  b.Zeros(248);
  b.End(odml);
  b.End(hdrl);
  b.Begin("LIST");
  s->moviAt = int64_t(b.Size());
  b.Four("movi");
  s->riffs = 1;
  return Write(s, b);
}

// The counts known only at the end, and for a movie of several RIFF lists
// the super indexes and the 'odml' list in their reserved room.
bool WriteCounts(State* s) {
  const bool odml = s->riffs > 1;
  uint32_t largest = 0;
  for (int k = 0; k < s->streams; ++k) largest = std::max(largest, s->largest[k]);
  Patch32(s, s->avihAt + 16, uint32_t(s->firstRiffPictures < 0 ? s->count[0] : s->firstRiffPictures));
  Patch32(s, s->avihAt + 28, largest + 8);
  for (int k = 0; k < s->streams; ++k) {
    Patch32(s, s->strhAt[k] + 32, uint32_t(s->count[k]));
    Patch32(s, s->strhAt[k] + 36, s->largest[k] + 8);
    if (!odml) continue;
    Bytes b;
    b.Four("indx");
    b.U32(kSuperIndexBytes);
    b.U16(4);
    b.U8(0);
    b.U8(0);  // an index of indexes
    b.U32(uint32_t(s->super[k].size()));
    b.U32(ChunkTag(k));
    b.Zeros(12);
    for (const State::IndexEntry& e : s->super[k]) {
      b.U64(uint64_t(e.at));
      b.U32(e.size);
      b.U32(e.duration);
    }
    Patch(s, s->indxAt[k], b);
  }
  if (odml) {
    Bytes b;
    b.Four("LIST");
    b.U32(kOdmlBytes);
    b.Four("odml");
    b.Four("dmlh");
    b.U32(248);
    b.U32(uint32_t(s->count[0]));
    Patch(s, s->odmlAt, b);
  }
  return !s->failed;
}

// Completes the file once; false when any write on the way failed.
bool Complete(State* s) {
  if (s->finished) return false;
  s->finished = true;
  bool ok = !s->failed && EndRiff(s, false) && WriteCounts(s);
  if (std::fflush(s->file) != 0 || std::ferror(s->file)) ok = false;
  const bool closed = std::fclose(s->file) == 0;
  s->file = nullptr;
  return ok && closed;
}

[[noreturn]] void JpegFailed(j_common_ptr c) {
  auto* s = static_cast<MovieWriter::State*>(c->client_data);
  std::longjmp(s->jpegFailed, 1);
}

MovieWriter::State* Owner(j_compress_ptr c) { return static_cast<MovieWriter::State*>(c->client_data); }

void StartOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  if (s->compressed.empty()) s->compressed.resize(64 << 10);
  c->dest->next_output_byte = s->compressed.data();
  c->dest->free_in_buffer = s->compressed.size();
}

boolean GrowOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  const size_t used = s->compressed.size();
  s->compressed.resize(used * 2);
  c->dest->next_output_byte = s->compressed.data() + used;
  c->dest->free_in_buffer = s->compressed.size() - used;
  return TRUE;
}

void EndOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  s->compressedSize = s->compressed.size() - c->dest->free_in_buffer;
}

// Pictures at this quality decode within a few levels of their colours.
constexpr int kJpegQuality = 92;

// Starts one picture of the writer's size in the given pixel layout. Called
// where the writer's error jump is set.
void StartPicture(MovieWriter::State* s, int layout) {
  jpeg_compress_struct& c = s->jpeg;
  c.image_width = static_cast<JDIMENSION>(s->width);
  c.image_height = static_cast<JDIMENSION>(s->height);
  c.input_components = layout == JCS_RGB ? 3 : 4;
  c.in_color_space = static_cast<J_COLOR_SPACE>(layout);
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kJpegQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
}

}  // namespace movie_writer

void SetMovieRiffLimitForTests(int64_t bytes) {
  movie_writer::g_riffLimit = bytes > 0 ? bytes : movie_writer::kRiffLimit;
}

MovieWriter* MovieWriter::Create(const char* path, int width, int height, int fps, int audioRate) {
  if (!path || width < 16 || height < 16 || width > 4096 || height > 4096 || (width | height) & 1 || fps < 1 ||
      fps > 120 || audioRate < 0 || audioRate > 192000)
    return nullptr;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return nullptr;
  auto* w = new MovieWriter();
  State* s = w->state_ = new State();
  s->file = file;
  s->width = width;
  s->height = height;
  s->fps = fps;
  s->audioRate = audioRate;
  s->streams = audioRate > 0 ? 2 : 1;
  s->riffLimit = movie_writer::g_riffLimit;
  s->jpeg.err = jpeg_std_error(&s->jpegErrors);
  s->jpegErrors.error_exit = movie_writer::JpegFailed;
  s->jpeg.client_data = s;
  jpeg_create_compress(&s->jpeg);
  s->jpegMade = true;
  s->jpegOut.init_destination = movie_writer::StartOutput;
  s->jpegOut.empty_output_buffer = movie_writer::GrowOutput;
  s->jpegOut.term_destination = movie_writer::EndOutput;
  s->jpeg.dest = &s->jpegOut;
  s->rows.resize(static_cast<size_t>(height));
  if (!movie_writer::WriteHeaders(s)) {
    delete w;
    return nullptr;
  }
  return w;
}

MovieWriter::~MovieWriter() {
  State* s = state_;
  if (!s) return;
  if (s->file && !s->finished) movie_writer::Complete(s);
  if (s->file) std::fclose(s->file);
  if (s->jpegMade) jpeg_destroy_compress(&s->jpeg);
  delete s;
}

int MovieWriter::Width() const { return state_->width; }
int MovieWriter::Height() const { return state_->height; }

bool MovieWriter::AddFrame(const uint8_t* rgb, int rowBytes) { return AddPicture(rgb, rowBytes, JCS_RGB); }

bool MovieWriter::AddFrameXrgb(const uint32_t* xrgb, int rowPixels) {
  // 0x00RRGGBB words: blue, green, red, unused bytes on a little-endian machine.
  return AddPicture(reinterpret_cast<const uint8_t*>(xrgb), rowPixels * 4, JCS_EXT_BGRX);
}

bool MovieWriter::AddPicture(const uint8_t* pixels, int rowBytes, int layout) {
  State* s = state_;
  if (s->finished || s->failed || !pixels) return false;
  if (s->bandFrame) jpeg_abort_compress(&s->jpeg);
  s->bandFrame = false;
  for (size_t y = 0; y < s->rows.size(); ++y)
    s->rows[y] = const_cast<JSAMPROW>(pixels + static_cast<ptrdiff_t>(y) * rowBytes);
  if (!CompressPicture(layout)) return false;
  return movie_writer::AddChunk(s, 0, s->compressed.data(), s->compressedSize);
}

bool MovieWriter::CompressPicture(int layout) {
  State* s = state_;
  jpeg_compress_struct& c = s->jpeg;
  if (setjmp(s->jpegFailed)) {
    jpeg_abort_compress(&c);
    return false;
  }
  movie_writer::StartPicture(s, layout);
  while (c.next_scanline < c.image_height)
    jpeg_write_scanlines(&c, &s->rows[c.next_scanline], c.image_height - c.next_scanline);
  jpeg_finish_compress(&c);
  return true;
}

bool MovieWriter::BeginFrameXrgb() {
  State* s = state_;
  if (s->finished || s->failed) return false;
  jpeg_compress_struct& c = s->jpeg;
  if (s->bandFrame) jpeg_abort_compress(&c);
  s->bandFrame = false;
  if (setjmp(s->jpegFailed)) {
    jpeg_abort_compress(&c);
    return false;
  }
  movie_writer::StartPicture(s, JCS_EXT_BGRX);
  s->bandFrame = true;
  return true;
}

bool MovieWriter::AddRowsXrgb(const uint32_t* xrgb, int rows, int rowPixels) {
  State* s = state_;
  jpeg_compress_struct& c = s->jpeg;
  if (!s->bandFrame || !xrgb || rows <= 0 || rows > static_cast<int>(c.image_height - c.next_scanline)) return false;
  for (int y = 0; y < rows; ++y)
    s->rows[static_cast<size_t>(y)] =
        const_cast<JSAMPROW>(reinterpret_cast<const uint8_t*>(xrgb + static_cast<ptrdiff_t>(y) * rowPixels));
  if (setjmp(s->jpegFailed)) {
    jpeg_abort_compress(&c);
    s->bandFrame = false;
    return false;
  }
  for (JDIMENSION done = 0; done < static_cast<JDIMENSION>(rows);)
    done += jpeg_write_scanlines(&c, &s->rows[done], static_cast<JDIMENSION>(rows) - done);
  return true;
}

bool MovieWriter::EndFrame() {
  State* s = state_;
  jpeg_compress_struct& c = s->jpeg;
  if (!s->bandFrame) return false;
  s->bandFrame = false;
  if (c.next_scanline < c.image_height) {
    jpeg_abort_compress(&c);
    return false;
  }
  if (setjmp(s->jpegFailed)) {
    jpeg_abort_compress(&c);
    return false;
  }
  jpeg_finish_compress(&c);
  return movie_writer::AddChunk(s, 0, s->compressed.data(), s->compressedSize);
}

bool MovieWriter::AddAudio(const int16_t* stereo, int frames) {
  State* s = state_;
  if (s->finished || s->streams < 2 || !stereo || frames <= 0) return false;
  return movie_writer::AddChunk(s, 1, stereo, static_cast<size_t>(frames) * 4);
}

bool MovieWriter::Finish() { return movie_writer::Complete(state_); }

int TestPatternGrey(int index) { return 24 + (index * 16) % 208; }

void DrawTestPattern(uint8_t* rgb, int width, int height, int index) {
  const int grey = TestPatternGrey(index);
  for (int y = 0; y < height; ++y) {
    int band = y * 4 / height;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      uint8_t r = 0, g = 0, b = 0;
      switch (band) {
        case 0:
          r = 220;
          g = x < width / 2 ? 30 : 220;
          b = 30;
          break;
        case 1: r = 30, g = 200, b = 40; break;
        case 2: r = 30, g = 40, b = 210; break;
        default: r = g = b = static_cast<uint8_t>(grey); break;
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

bool WriteTestPatternMovie(const char* path, int width, int height, int fps, int frames, int audioRate) {
  MovieWriter* w = MovieWriter::Create(path, width, height, fps, audioRate);
  if (!w) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  std::vector<int16_t> tone;
  bool ok = true;
  int64_t sample = 0;
  for (int i = 0; i < frames && ok; ++i) {
    DrawTestPattern(rgb.data(), width, height, i);
    ok = w->AddFrame(rgb.data(), width * 3);
    if (audioRate > 0 && ok) {
      int64_t end = static_cast<int64_t>(i + 1) * audioRate / fps;
      int n = static_cast<int>(end - sample);
      tone.resize(static_cast<size_t>(n) * 2);
      for (int k = 0; k < n; ++k) {
        double t = static_cast<double>(sample + k) / audioRate;
        tone[2 * k] = tone[2 * k + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441.0 * t));
      }
      sample = end;
      if (n > 0) ok = w->AddAudio(tone.data(), n);
    }
  }
  ok = w->Finish() && ok;
  delete w;
  return ok;
}

}  // namespace video
