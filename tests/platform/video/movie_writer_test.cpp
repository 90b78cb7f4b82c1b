// The movie writer's own AVI container: what FFmpeg's probe reads from it,
// the sound read back unchanged, long movies continued in 'AVIX' lists, a
// full disk, and no FFmpeg loaded to write.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/video/movie.h"
#include "platform/video/movie_writer.h"
#include "tests/support/test_support.h"

namespace movie_writer_test {

// Asks the loader without loading anything, so the last test can call it both before and after
// writing.
bool FFmpegLoaded() {
  void* h = dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// A movie of the test pattern with a tone whose samples differ from frame to
// frame and channel to channel; the sound written is kept.
struct Written {
  std::string path;
  std::vector<int16_t> sound;
  // Stays false when the writer could not be created, so callers check this before looking at the
  // file.
  bool ok = false;
};

// Adds each picture and then the sound that belongs to its time, so the two streams are
// interleaved as in a live recording. The samples are kept in the order written, ready to compare
// with what a reader returns.
Written WriteMovie(const std::string& name, int width, int height, int fps, int frames, int audioRate) {
  Written out;
  out.path = ztest::TempDir() + "/" + name;
  std::unique_ptr<video::MovieWriter> w(video::MovieWriter::Create(out.path.c_str(), width, height, fps, audioRate));
  if (!w) return out;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  bool ok = true;
  int64_t sample = 0;
  for (int i = 0; i < frames; ++i) {
    video::DrawTestPattern(rgb.data(), width, height, i);
    // The call stands left of && so that it is made even after an earlier failure, while ok, once
    // false, stays false.
    ok = w->AddFrame(rgb.data(), width * 3) && ok;
    if (audioRate == 0) continue;
    // The end is worked out from the start of the movie, not added up per picture, so rounding
    // never accumulates. At 22050 Hz and 12 pictures a second the ends are 1837 and 3675: shares
    // of 1837 and then 1838 pairs.
    const int64_t end = static_cast<int64_t>(i + 1) * audioRate / fps;
    std::vector<int16_t> part;
    for (int64_t k = sample; k < end; ++k) {
      part.push_back(static_cast<int16_t>(9000 * std::sin(k * 0.05)));
      // The right channel is a ramp, unlike the left's tone, so swapped channels show. It passes
      // the 16-bit range at k = 8967, where 32769 wraps to -32767, and repeats only after 65536
      // samples, so a lost or misplaced block shows too.
      part.push_back(static_cast<int16_t>(k * 7 - 30000));
    }
    sample = end;
    ok = w->AddAudio(part.data(), static_cast<int>(part.size() / 2)) && ok;
    out.sound.insert(out.sound.end(), part.begin(), part.end());
  }
  // Finish comes first so that it runs even when a write has failed.
  out.ok = w->Finish() && ok;
  return out;
}

// What FFmpeg's probe reads: stream parameters, counts, and every packet.
struct Probed {
  // While this is false, the other fields hold only their defaults.
  bool opened = false;
  int streams = 0;
  AVCodecID videoCodec = AV_CODEC_ID_NONE, audioCodec = AV_CODEC_ID_NONE;
  int width = 0, height = 0, sampleRate = 0, channels = 0, bits = 0;
  double frameRate = 0, videoSeconds = 0, seconds = 0;  // the picture stream's and the movie's
  int64_t pictures = 0, headerFrames = 0;
  int jpegs = 0;  // pictures that start and end as a JPEG
  std::vector<int16_t> sound;
};

// Reads the file with FFmpeg directly, independent of the project's own decoder, so a mistake
// shared by writer and player cannot hide. It takes the stream parameters from the headers first
// and then walks through every packet.
Probed Probe(const std::string& path) {
  Probed p;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return p;
  // From here the context is open, so a failure has to close it; a failed open above leaves
  // nothing to close.
  if (avformat_find_stream_info(f, nullptr) < 0) {
    avformat_close_input(&f);
    return p;
  }
  p.opened = true;
  p.streams = static_cast<int>(f->nb_streams);
  // An unknown duration becomes -1, which no expected length can match.
  p.seconds = f->duration == AV_NOPTS_VALUE ? -1 : double(f->duration) / AV_TIME_BASE;
  int video = -1, audio = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVStream* st = f->streams[i];
    const AVCodecParameters* par = st->codecpar;
    // A stream counts its duration in its own time base, unlike the container's, which is in units
    // of AV_TIME_BASE.
    const double seconds = st->duration == AV_NOPTS_VALUE ? -1 : st->duration * av_q2d(st->time_base);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      p.videoCodec = par->codec_id;
      p.width = par->width;
      p.height = par->height;
      p.frameRate = av_q2d(st->avg_frame_rate);
      // The count comes from the headers, while pictures counts the packets actually found.
      // Checking both catches a header that disagrees with the contents.
      p.headerFrames = st->nb_frames;
      p.videoSeconds = seconds;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      p.audioCodec = par->codec_id;
      p.sampleRate = par->sample_rate;
      p.channels = par->ch_layout.nb_channels;
      p.bits = par->bits_per_coded_sample;
    }
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(f, packet) >= 0) {
    if (packet->stream_index == video) {
      ++p.pictures;
      const uint8_t* d = packet->data;
      const int n = packet->size;
      // A JPEG starts with FF D8 and ends with FF D9. The length test comes first so that the
      // indexes stay inside the packet.
      if (n > 4 && d[0] == 0xFF && d[1] == 0xD8 && d[n - 2] == 0xFF && d[n - 1] == 0xD9) ++p.jpegs;
    } else if (packet->stream_index == audio) {
      // The packet size is in bytes and a sample takes two, so half of it is the number of values,
      // both channels included.
      const auto* s = reinterpret_cast<const int16_t*>(packet->data);
      p.sound.insert(p.sound.end(), s, s + packet->size / 2);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&f);
  return p;
}

std::vector<uint8_t> FileBytes(const std::string& path) { return ztest::ReadFile(path); }

// Looks at every byte offset, not only at chunk starts, and needs a tag of exactly four
// characters. Adding 4 to i, instead of taking 4 from the size, keeps input shorter than a tag
// from wrapping round.
int Count(const std::vector<uint8_t>& bytes, const char* tag) {
  int n = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) n += memcmp(bytes.data() + i, tag, 4) == 0;
  return n;
}

// The limit is process-wide, so the destructor sets it back to 0 even when an ASSERT leaves the
// test early. With a small limit a movie of a few seconds is split into many lists, which would
// otherwise take a huge file.
struct RiffLimit {
  explicit RiffLimit(int64_t bytes) { video::SetMovieRiffLimitForTests(bytes); }
  ~RiffLimit() { video::SetMovieRiffLimitForTests(0); }
};

TEST(MovieWriter, ProbeReadsTheStreamsCountsAndSoundAsWritten) {
  struct Case {
    const char* what;
    int width, height, fps, frames, audioRate;
    int64_t riffLimit;  // 0: one RIFF list
  } cases[] = {
      {"silent", 64, 48, 10, 12, 0, 0},
      {"sound at 22050", 64, 48, 10, 12, 22050, 0},
      {"sound at 44100, 25 fps, wide", 320, 16, 25, 30, 44100, 0},
      {"several RIFF lists", 64, 48, 10, 40, 22050, 16 << 10},
      {"several RIFF lists, silent", 64, 48, 30, 45, 0, 8 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to be set before WriteMovie creates its writer, and lasts until the end of this case.
    RiffLimit limit(c.riffLimit);
    // The position of the case in the table gives each movie a file of its own.
    Written w = WriteMovie(std::string("probe_") + std::to_string(&c - cases) + ".avi", c.width, c.height, c.fps,
                           c.frames, c.audioRate);
    ASSERT_TRUE(w.ok);
    const std::vector<uint8_t> bytes = FileBytes(w.path);
    if (c.riffLimit) {
      EXPECT_GE(Count(bytes, "AVIX"), 3);
      // One top-level index for each stream: pictures and, when there is any, sound.
      EXPECT_EQ(Count(bytes, "indx"), c.audioRate ? 2 : 1);
      EXPECT_EQ(Count(bytes, "odml"), 1);
    } else {
      EXPECT_EQ(Count(bytes, "AVIX"), 0);
      EXPECT_EQ(Count(bytes, "ix00"), 0);
    }
    // The older index is written once, however many lists the movie has.
    EXPECT_EQ(Count(bytes, "idx1"), 1);
    Probed p = Probe(w.path);
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.streams, c.audioRate ? 2 : 1);
    EXPECT_EQ(p.videoCodec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_DOUBLE_EQ(p.frameRate, c.fps);
    EXPECT_EQ(p.headerFrames, c.frames);
    EXPECT_EQ(p.pictures, c.frames);
    EXPECT_EQ(p.jpegs, c.frames);
    // For example, 45 pictures at 30 a second must come out as 1.5 s.
    EXPECT_NEAR(p.videoSeconds, double(c.frames) / c.fps, 1e-9);
    EXPECT_NEAR(p.seconds, double(c.frames) / c.fps, 1e-6);
    if (c.audioRate) {
      EXPECT_EQ(p.audioCodec, AV_CODEC_ID_PCM_S16LE);
      EXPECT_EQ(p.sampleRate, c.audioRate);
      EXPECT_EQ(p.channels, 2);
      EXPECT_EQ(p.bits, 16);
      // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not thousands of
      // samples.
      EXPECT_TRUE(p.sound == w.sound) << p.sound.size() << " samples read, " << w.sound.size() << " written";
    }
  }
}

// Movie playback's own reader takes a movie of several RIFF lists whole:
// every picture in order and the whole sound, and again after a rewind.
TEST(MovieWriter, PlaybackReadsAMovieOfSeveralRiffListsWhole) {
  RiffLimit limit(16 << 10);
  // Sound written at the playback rate needs no resampling, which is what allows the exact
  // comparison below.
  Written w = WriteMovie("avix.avi", 64, 48, 10, 40, video::kMovieAudioRate);
  ASSERT_TRUE(w.ok);
  ASSERT_GE(Count(FileBytes(w.path), "AVIX"), 10);
  std::vector<uint8_t> bytes = FileBytes(w.path);
  // The callbacks become plain function pointers and cannot capture anything, so the bytes and the
  // position travel through opaque.
  struct Source {
    std::vector<uint8_t>* bytes;
    int64_t at = 0;
  } src{&bytes};
  video::MovieIo io;
  io.opaque = &src;
  io.read = [](void* o, uint8_t* dest, int n) {
    auto* s = static_cast<Source*>(o);
    const int got = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(s->bytes->size()) - s->at));
    if (got <= 0) return 0;
    memcpy(dest, s->bytes->data() + s->at, got);
    s->at += got;
    return got;
  };
  io.seek = [](void* o, int64_t p) {
    auto* s = static_cast<Source*>(o);
    if (p < 0 || p > static_cast<int64_t>(s->bytes->size())) return false;
    s->at = p;
    return true;
  };
  io.size = [](void* o) { return static_cast<int64_t>(static_cast<Source*>(o)->bytes->size()); };
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(io, "avi", true));
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->HasAudio());
  std::vector<int16_t> sound;
  d->SetAudioSink(
      [](void* c, const int16_t* s, int n) {
        auto* v = static_cast<std::vector<int16_t>*>(c);
        v->insert(v->end(), s, s + 2 * n);
      },
      &sound);
  std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "after a rewind" : "first pass");
    // The vector is emptied, not replaced, because the sink keeps its address for both passes.
    sound.clear();
    int pictures = 0;
    double t = -1;
    while (d->NextFrame(frame.data(), &t) == 1) {
      EXPECT_NEAR(t, pictures * 0.1, 1e-6);
      // The bottom band's grey tells the picture apart.
      const uint8_t* p = frame.data() + static_cast<size_t>(3) * d->Pitch() + 32 * 3;
      // Rows are bottom first, so memory row 3 is picture row 44 of 48, inside the bottom band.
      // All three channels of a grey are equal, so the middle one is enough.
      EXPECT_NEAR(p[1], video::TestPatternGrey(pictures), 8) << "picture " << pictures;
      ++pictures;
    }
    EXPECT_EQ(pictures, 40);
    ASSERT_EQ(sound.size(), w.sound.size());
    EXPECT_TRUE(sound == w.sound) << "the sound, at the playback rate, comes back unchanged";
    ASSERT_TRUE(d->Rewind());
  }
}

// A write that fails (a full disk) makes the movie fail, never succeed.
TEST(MovieWriter, AFullDiskIsReportedAsFailure) {
  // Runs once with the default limit and once with 8 KiB, so the failure is also met when the
  // movie is split into lists.
  for (int64_t limit : {int64_t{0}, int64_t{8} << 10}) {
    RiffLimit riff(limit);
    std::unique_ptr<video::MovieWriter> w(video::MovieWriter::Create("/dev/full", 64, 48, 10, 22050));
    if (!w) continue;  // refused at once: also a failure reported
    std::vector<uint8_t> rgb(64 * 48 * 3);
    // 2205 pairs of silence, a tenth of a second at 22050 Hz, which matches one picture at 10 a
    // second.
    std::vector<int16_t> sound(2 * 2205);
    bool all = true;
    for (int i = 0; i < 20; ++i) {
      video::DrawTestPattern(rgb.data(), 64, 48, i);
      // The older result stands last, so later pictures are still tried after a failure; only the
      // sound of a picture that itself failed is skipped.
      all = w->AddFrame(rgb.data(), 64 * 3) && w->AddAudio(sound.data(), 2205) && all;
    }
    // Early calls may succeed while data sits in a buffer. The sound alone comes to 20 * 8820 =
    // 176400 bytes, enough to force real writes.
    EXPECT_FALSE(all) << "a buffered write fails by the time 20 pictures are written";
    EXPECT_FALSE(w->Finish());
    EXPECT_FALSE(w->AddFrame(rgb.data(), 64 * 3)) << "nothing after the end";
  }
  EXPECT_EQ(video::MovieWriter::Create((ztest::TempDir() + "/no/such/folder/m.avi").c_str(), 64, 48, 10, 0), nullptr);
  EXPECT_FALSE(video::WriteTestPatternMovie("/dev/full", 64, 48, 10, 12, 22050));
}

// A picture given a band of rows at a time is the same JPEG as the whole
// picture given at once; a picture left short of rows, or given too many,
// writes nothing and the next one is written as usual.
TEST(MovieWriter, APictureGivenInBandsIsTheSamePictureAsAWholeOne) {
  // 40 is not a multiple of 16, so the bands are 16, 16 and 8 rows and the short last one is
  // covered.
  const int width = 64, height = 40;
  std::vector<uint32_t> xrgb(static_cast<size_t>(width) * height);
  // The multiplication scatters the colours so that neighbouring pixels differ, and a row that is
  // lost, repeated or shifted changes the JPEG. The mask clears the unused top byte.
  for (size_t i = 0; i < xrgb.size(); ++i) xrgb[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
  const std::string whole = ztest::TempDir() + "/whole.avi", bands = ztest::TempDir() + "/bands.avi";
  {
    std::unique_ptr<video::MovieWriter> w(video::MovieWriter::Create(whole.c_str(), width, height, 10, 0));
    ASSERT_TRUE(w);
    // The step between rows is given in pixels here, while AddFrame takes it in bytes.
    EXPECT_TRUE(w->AddFrameXrgb(xrgb.data(), width));
    EXPECT_TRUE(w->AddFrameXrgb(xrgb.data(), width));
    EXPECT_TRUE(w->Finish());
  }
  {
    std::unique_ptr<video::MovieWriter> w(video::MovieWriter::Create(bands.c_str(), width, height, 10, 0));
    ASSERT_TRUE(w);
    // The misuse comes before the real pictures on purpose: if any of these attempts left bytes in
    // the file, the comparison at the end would fail.
    EXPECT_FALSE(w->AddRowsXrgb(xrgb.data(), 16, width)) << "rows before a picture is begun";
    EXPECT_FALSE(w->EndFrame());
    ASSERT_TRUE(w->BeginFrameXrgb());
    EXPECT_TRUE(w->AddRowsXrgb(xrgb.data(), 16, width));
    EXPECT_FALSE(w->EndFrame()) << "24 rows missing";
    // Beginning again drops the 16 rows already given, so the new picture starts from its top row.
    ASSERT_TRUE(w->BeginFrameXrgb());
    // The buffer holds 40 rows, so a count of 41 has to be refused before the rows are read.
    EXPECT_FALSE(w->AddRowsXrgb(xrgb.data(), height + 1, width)) << "more rows than the picture has";
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(w->BeginFrameXrgb());
      for (int first = 0; first < height; first += 16) {
        // The last band starts at row 32 and gets min(16, 40 - 32) = 8 rows.
        const int rows = std::min(16, height - first);
        EXPECT_TRUE(w->AddRowsXrgb(xrgb.data() + static_cast<size_t>(first) * width, rows, width));
      }
      EXPECT_TRUE(w->EndFrame());
    }
    EXPECT_TRUE(w->Finish());
  }
  EXPECT_EQ(FileBytes(whole), FileBytes(bands)) << "two pictures each, byte for byte";
}

// Writing a movie loads none of the FFmpeg libraries (they are 40 and more
// shared libraries); each test runs in a process of its own under ctest.
TEST(MovieWriter, WritingLoadsNoFFmpeg) {
  // The probing and playback tests load the library, and it may stay loaded, so when all tests
  // share one process there is nothing left to measure.
  if (FFmpegLoaded()) GTEST_SKIP() << "loaded by an earlier test in this process";
  Written w = WriteMovie("no_ffmpeg.avi", 64, 48, 10, 5, 22050);
  ASSERT_TRUE(w.ok);
  EXPECT_FALSE(FFmpegLoaded());
}

}  // namespace movie_writer_test
