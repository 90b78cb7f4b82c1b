// Movie decoding over a memory source: picture layout and colours, the
// sound track, rewinding, the paced player, and damaged files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}

#include "platform/video/movie.h"
#include "platform/video/movie_writer.h"
#include "tests/support/test_support.h"

namespace movie_test {

// RTLD_NOLOAD yields a handle only when the library is already in the process, so asking does not
// change the answer. A handle that is found adds a reference, which dlclose gives back. The file
// name carries the major version of the headers compiled against, so another installed major
// version does not count.
bool FFmpegLoaded() {
  void* h = dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// Taken before any test runs.
const bool g_ffmpegLoadedAtStart = FFmpegLoaded();

// Stands in for a file on disk. Io() hands out the object's own address, so the source must stay
// in place and outlive the decoder that reads it; the tests declare it first, so it is destroyed
// last.
struct MemorySource {
  std::vector<uint8_t> bytes;
  int64_t position = 0;
  static int Read(void* o, uint8_t* dest, int n) {
    auto* m = static_cast<MemorySource*>(o);
    int64_t left = static_cast<int64_t>(m->bytes.size()) - m->position;
    // A read is cut to what is left: with 100 bytes and position 90, a request for 64 gives 10,
    // and the next one gives 0, the end of the file.
    int got = static_cast<int>(std::min<int64_t>(n, left));
    if (got <= 0) return 0;
    memcpy(dest, m->bytes.data() + m->position, got);
    m->position += got;
    return got;
  }
  static bool Seek(void* o, int64_t p) {
    auto* m = static_cast<MemorySource*>(o);
    // Seeking exactly to the size is allowed and makes the next read return 0. A refused seek
    // leaves the position alone.
    if (p < 0 || p > static_cast<int64_t>(m->bytes.size())) return false;
    m->position = p;
    return true;
  }
  static int64_t Size(void* o) { return static_cast<int64_t>(static_cast<MemorySource*>(o)->bytes.size()); }
  video::MovieIo Io() {
    video::MovieIo io;
    io.opaque = this;
    io.read = Read;
    io.seek = Seek;
    io.size = Size;
    return io;
  }
};

// A test-pattern movie, written once per process.
const std::vector<uint8_t>& PatternMovie() {
  // The static's initialiser runs on the first call only, and later callers share the bytes, so
  // tests that damage the movie work on copies. It has 12 pictures at 10 per second, 1.2 s in all.
  // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
  // value.
  static std::vector<uint8_t> bytes = [] {
    std::string path = ztest::TempDir() + "/pattern.avi";
    EXPECT_TRUE(video::WriteTestPatternMovie(path.c_str(), 64, 48, 10, 12, 22050));
    return ztest::ReadFile(path);
  }();
  return bytes;
}

// The colour of the bottom-up BGR frame at picture row y (0 = top), column x.
void PixelAt(const std::vector<uint8_t>& frame, int pitch, int height, int x, int y, int rgb[3]) {
  // Rows are stored bottom first. For x = 8, y = 4 in a 48-row frame with pitch 192, the row in
  // memory is 43 and the offset is 43 * 192 + 24 = 8280.
  const uint8_t* p = frame.data() + static_cast<size_t>(height - 1 - y) * pitch + x * 3;
  rgb[0] = p[2];
  rgb[1] = p[1];
  rgb[2] = p[0];
}

// The pictures are stored as JPEGs, which is lossy, so each channel may be off by up to 8.
void ExpectColour(const std::vector<uint8_t>& frame, int pitch, int height, int x, int y, int r, int g, int b,
                  const char* what) {
  int c[3];
  PixelAt(frame, pitch, height, x, y, c);
  EXPECT_NEAR(c[0], r, 8) << what;
  EXPECT_NEAR(c[1], g, 8) << what;
  EXPECT_NEAR(c[2], b, 8) << what;
}

// The sample points lie inside the colour bands, away from their edges. Different colours at top
// left and top right expose a mirrored picture, the order of the bands an upside-down one, and the
// red and blue areas swapped channels. Only the bottom band depends on the index, so its grey is
// what proves which picture was decoded.
void ExpectPattern(const std::vector<uint8_t>& frame, int index) {
  const int w = 64, h = 48, pitch = video::MoviePitch(w);
  int grey = video::TestPatternGrey(index);
  ExpectColour(frame, pitch, h, 8, 4, 220, 30, 30, "top left");
  ExpectColour(frame, pitch, h, 56, 4, 220, 220, 30, "top right");
  ExpectColour(frame, pitch, h, 32, 18, 30, 200, 40, "second band");
  ExpectColour(frame, pitch, h, 32, 30, 30, 40, 210, "third band");
  ExpectColour(frame, pitch, h, 32, 43, grey, grey, grey, "bottom band");
}

TEST(MovieDecoder, DecodesPicturesUprightInBottomUpRowsAndTheirTimes) {
  MemorySource src{PatternMovie()};
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(src.Io(), "avi", false));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Width(), 64);
  EXPECT_EQ(d->Height(), 48);
  EXPECT_EQ(d->Pitch(), 192);
  EXPECT_FALSE(d->HasAudio()) << "opened without sound";
  std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
  double t = -1;
  ASSERT_EQ(d->NextFrame(frame.data(), &t), 1);
  EXPECT_DOUBLE_EQ(t, 0.0);
  ExpectPattern(frame, 0);
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(d->NextFrame(frame.data(), &t), 1);
  // Picture 0 was read above and six more follow, so the last is picture 6, at 6 / 10 s.
  EXPECT_NEAR(t, 0.6, 1e-6);
  ExpectPattern(frame, 6);
  int more = 0;
  while (d->NextFrame(frame.data(), &t) == 1) ++more;
  // Seven of the 12 pictures are already read. The call that reports the end must leave the buffer
  // alone, since picture 11 is still expected in it afterwards.
  EXPECT_EQ(more, 5);
  ExpectPattern(frame, 11);
  EXPECT_EQ(d->NextFrame(frame.data(), &t), 0) << "stays at the end";
  ASSERT_TRUE(d->Rewind());
  ASSERT_EQ(d->NextFrame(frame.data(), &t), 1);
  ExpectPattern(frame, 0);
}

TEST(MovieDecoder, RowPitchIsPaddedToFourBytes) {
  // Three bytes a pixel, rounded up to a multiple of four: 322 pixels take 966 bytes and become
  // 968, while 320 take 960 and need no padding.
  for (auto [width, pitch] : {std::pair{320, 960}, {322, 968}, {2, 8}, {1, 4}}) EXPECT_EQ(video::MoviePitch(width), pitch);
}

TEST(MovieDecoder, SoundTrackArrivesAsStereoAt44100) {
  MemorySource src{PatternMovie()};
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(src.Io(), "", true));
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->HasAudio());
  std::vector<int16_t> sound;
  // The count n is in stereo pairs, so 2 * n values are appended. The context pointer carries the
  // vector, as a lambda passed as a plain function pointer cannot capture it.
  d->SetAudioSink([](void* c, const int16_t* s, int n) { static_cast<std::vector<int16_t>*>(c)->insert(
                      static_cast<std::vector<int16_t>*>(c)->end(), s, s + 2 * n); },
                  &sound);
  std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
  // Sound reaches the sink as a side effect of fetching pictures, so the movie is read to its end
  // just to collect it. The null second argument means the picture time is not wanted.
  while (d->NextFrame(frame.data(), nullptr) == 1) {
  }
  // 1.2 s of a 441 Hz tone of amplitude 8000 (minus the resampler's delay).
  EXPECT_GT(sound.size(), 2u * 44100 * 11 / 10);
  // 1.2 s at 44100 pairs a second is 105840 values. The lower bound of 97020 stands for 1.1 s, and
  // the 64 values on top leave room for rounding in the resampler.
  EXPECT_LE(sound.size(), 2u * 44100 * 12 / 10 + 64);
  double sum = 0;
  // The first and last 2000 values are left out so that the edges of the track do not pull the
  // level down. The root mean square of a sine is its amplitude divided by the square root of two,
  // here about 5657.
  for (size_t i = 2000; i < sound.size() - 2000; ++i) sum += double(sound[i]) * sound[i];
  EXPECT_NEAR(std::sqrt(sum / (sound.size() - 4000)), 8000 / std::sqrt(2.0), 300);
}

TEST(MovieDecoder, DamagedFilesFailCleanly) {
  const std::vector<uint8_t>& good = PatternMovie();
  auto truncated = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::min(n, good.size())); };
  // Overwrites n bytes from an offset in a copy of the good movie, stopping at its end, so the
  // length stays the same and only the contents are wrong.
  auto patched = [&](size_t at, size_t n, uint8_t value) {
    std::vector<uint8_t> b = good;
    for (size_t i = at; i < at + n && i < b.size(); ++i) b[i] = value;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", truncated(12)},
      {"headers cut", truncated(200)},
      {"half a movie", truncated(good.size() / 2)},
      {"not a movie", std::vector<uint8_t>(4096, 0x5A)},
      {"stream headers zeroed", patched(32, 180, 0)},
      {"stream headers set", patched(24, 200, 0xFF)},
      {"index damaged", patched(good.size() - 200, 200, 0xEE)},
      {"pictures damaged", patched(good.size() / 3, good.size() / 3, 0x11)},
  };
  for (auto& c : cases) {
    MemorySource src{c.bytes};
    std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(src.Io(), "avi", true));
    // Either outcome is accepted for damaged input: a refusal, or a decoder that reports a usable
    // size and comes to an end.
    if (!d) continue;  // refused
    EXPECT_GT(d->Width(), 0) << c.what;
    EXPECT_LE(d->Width(), video::kMaxMovieSide) << c.what;
    std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
    int pictures = 0;
    while (d->NextFrame(frame.data(), nullptr) == 1 && pictures < 1000) ++pictures;
    // The undamaged movie has 12 pictures, so reaching 1000 means the decoder goes round without
    // ever finding the end.
    EXPECT_LT(pictures, 1000) << c.what;
    // The result does not matter here; the call only has to return on a damaged stream.
    d->Rewind();
  }
  MemorySource src{{}};
  video::MovieIo broken = src.Io();
  broken.read = nullptr;
  EXPECT_EQ(video::MovieDecoder::Open(broken, "", false), nullptr);
}

// Only the movie containers and their usual decoders are opened: a picture
// file, or a movie whose stream names a codec outside that set, is refused
// (an image decoder reached through a movie crashed on a damaged file).
TEST(MovieDecoder, OtherContainersAndCodecsAreRefused) {
  const std::vector<uint8_t>& good = PatternMovie();
  // Replaces every occurrence of a four-byte tag, since a codec can be named in more than one
  // header. Both tags have the same length, so chunk sizes and offsets stay valid and only the
  // codec differs.
  auto renamed = [&](const char* from, const char* to) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
      if (memcmp(b.data() + i, from, 4) == 0) memcpy(b.data() + i, to, 4);
    return b;
  };
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0,    0,   0,   16,  0,    0,    0,    16,   8, 2, 0, 0,  0,   0x90, 0x91, 0x68, 0x36};
  const uint8_t jxl[] = {0xFF, 0x0A, 0xFA, 0x1F, 0x41, 0x91, 0x08, 0x06, 0x01, 0x00, 0x48, 0x00, 0x4B, 0x12, 0x00};
  struct Case {
    const char* what;
    const char* hint;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a picture file", "", std::vector<uint8_t>(png, png + sizeof png)},
      {"a picture file given as a movie", "avi", std::vector<uint8_t>(png, png + sizeof png)},
      {"an image codestream", "", std::vector<uint8_t>(jxl, jxl + sizeof jxl)},
      {"a movie of an outside codec", "avi", renamed("MJPG", "VP80")},
  };
  for (auto& c : cases) {
    MemorySource src{c.bytes};
    EXPECT_EQ(std::unique_ptr<video::MovieDecoder>(video::MovieDecoder::Open(src.Io(), c.hint, false)), nullptr)
        << c.what;
  }
  MemorySource src{good};
  EXPECT_NE(std::unique_ptr<video::MovieDecoder>(video::MovieDecoder::Open(src.Io(), "", true)), nullptr)
      << "the game's own movies still open";
}

// The paced player on a clock the test moves.
std::atomic<double> g_now{0};
// Read by the player's thread while the test moves g_now, which is why the value is atomic.
double TestClock() { return g_now.load(); }

// Receives pictures on the player's thread. Each is copied under the lock, so the test can examine
// the latest one while the player carries on. The size is fixed to the 64 by 48 pattern movie.
struct Delivered {
  std::mutex lock;
  std::vector<uint8_t> last;
  static void Sink(void* c, const uint8_t* frame) {
    auto* d = static_cast<Delivered*>(c);
    std::lock_guard<std::mutex> hold(d->lock);
    d->last.assign(frame, frame + video::MoviePitch(64) * 48);
  }
};

// Polls for at least four seconds before giving up, so a stuck player fails the test and does not
// hang it. It returns on the first true, which matters for TakeCompletion: that call uses up the
// completion it reports.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The clock is replaced before the player exists and restored only after it is deleted, so its
// thread sees one clock throughout. Waits for a count allow for slow threads; the fixed sleeps
// give the player time to deliver a picture it should not.
TEST(MoviePlayer, DeliversPicturesAtTheirTimesAndCompletesOncePerPass) {
  video::SetMovieClock(TestClock);
  g_now = 100.0;
  MemorySource src{PatternMovie()};
  Delivered got;
  auto* player = new video::MoviePlayer(video::MovieDecoder::Open(src.Io(), "avi", false), Delivered::Sink, &got);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(player->DeliveredFrames(), 0) << "nothing flows before Run";
  ASSERT_TRUE(player->Run());
  ASSERT_TRUE(WaitFor([&] { return player->DeliveredFrames() == 1; }));
  // Run began at 100.0, so media time is 0.45 and the pictures at 0, 0.1, 0.2, 0.3 and 0.4 are
  // due: five.
  g_now = 100.45;  // pictures 0..4 are due
  ASSERT_TRUE(WaitFor([&] { return player->DeliveredFrames() == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(player->DeliveredFrames(), 5);
  {
    std::lock_guard<std::mutex> hold(got.lock);
    ExpectPattern(got.last, 4);
  }
  ASSERT_TRUE(player->Pause());
  // Almost 100 s pass while paused. If they counted, the rest of the movie would be delivered
  // after the next Run.
  g_now = 200.0;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(player->DeliveredFrames(), 5) << "a paused movie keeps its time";
  player->Run();
  // Media time goes on from 0.45 and reaches 0.65, so pictures 0 to 6 are due: seven.
  g_now = 200.2;  // media time 0.65
  ASSERT_TRUE(WaitFor([&] { return player->DeliveredFrames() == 7; }));
  EXPECT_FALSE(player->TakeCompletion());
  // Far beyond the 1.2 s of the movie. The five remaining pictures are all still delivered, giving
  // 12, before the pass counts as complete.
  g_now = 300.0;
  ASSERT_TRUE(WaitFor([&] { return player->TakeCompletion(); }));
  EXPECT_EQ(player->DeliveredFrames(), 12);
  EXPECT_FALSE(player->TakeCompletion()) << "once per completion";
  ASSERT_TRUE(player->Rewind());
  // Rewinding restarts the count and the media time. Picture 0 arrives without another Run and
  // without the clock moving.
  ASSERT_TRUE(WaitFor([&] { return player->DeliveredFrames() == 1; }));
  {
    std::lock_guard<std::mutex> hold(got.lock);
    ExpectPattern(got.last, 0);
  }
  // Must come before src and got go out of scope, since the player was given pointers to both.
  delete player;
  video::SetMovieClock(nullptr);
}

TEST(MovieTool, WritesADecodableMovieAndRefusesBadArguments) {
  std::string out = ztest::TempDir() + "/tool.avi";
  std::string tool = ztest::ToolPath("movie");
  EXPECT_EQ(ztest::RunCommand(tool + " --help"), 0);
  EXPECT_NE(ztest::RunCommand(tool + " " + out + " --size 33x20"), 0) << "odd width";
  ASSERT_EQ(ztest::RunCommand(tool + " " + out + " --size 64x48 --frames 3 --audio-rate 0"), 0);
  MemorySource src{ztest::ReadFile(out)};
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(src.Io(), "avi", true));
  ASSERT_TRUE(d);
  // Opened with sound wanted, so the missing track comes from the audio rate of 0 given to the
  // tool.
  EXPECT_FALSE(d->HasAudio());
  std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
  int pictures = 0;
  while (d->NextFrame(frame.data(), nullptr) == 1) ++pictures;
  EXPECT_EQ(pictures, 3);
  ExpectPattern(frame, 2);
}

// The FFmpeg libraries cost the program's start a quarter of a second: they
// are loaded by the first movie opened, not with the program.
TEST(MovieDecoder, FFmpegLoadsWithTheFirstMovieNotWithTheProgram) {
  // Uses the value recorded during static initialisation, because an earlier test in the same
  // process may already have opened a movie.
  EXPECT_FALSE(g_ffmpegLoadedAtStart);
  MemorySource source{PatternMovie()};
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(source.Io(), nullptr, false));
  ASSERT_TRUE(d);
  EXPECT_TRUE(FFmpegLoaded());
}

}  // namespace movie_test
