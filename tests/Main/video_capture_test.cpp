// Cut-scene capture: the frame conversion, the file names, frame limits and
// two-pass files, and the written file decoded again through the movie
// reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Main/input_capture.h"
#include "Main/video_capture.h"
#include "platform/video/movie.h"
#include "tests/support/test_support.h"

namespace video_capture_test {

// Packs the channels as 0x00RRGGBB without masking, so a caller has to keep each one at 255 or
// below or it spills into its neighbour.
uint32_t Px(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

TEST(VideoCapture, FramesAreCopiedOrAveragedAndPaddedBlack) {
  // 4 x 4 screen: each pixel's red is its index, green 100, blue 7.
  std::vector<uint32_t> screen(16);
  for (uint32_t i = 0; i < 16; ++i) screen[i] = Px(i * 10, 100, 7);
  std::vector<uint8_t> rgb;
  int32_t fw = 0, fh = 0;
  // Target and screen have the same size here, so every pixel is expected through unchanged; the
  // output is three bytes a pixel in red, green, blue order.
  VideoCaptureConvertFrame(screen.data(), 4, 4, 4, 4, &rgb, &fw, &fh);
  ASSERT_EQ(fw, 4);
  ASSERT_EQ(fh, 4);
  EXPECT_EQ(rgb[0], 0) << "top row first, red first";
  EXPECT_EQ(rgb[1], 100);
  EXPECT_EQ(rgb[2], 7);
  // Pixel 15 starts at byte (3 * 4 + 3) * 3 = 45, and its red is 15 * 10 = 150.
  EXPECT_EQ(rgb[(3 * 4 + 3) * 3], 150) << "bottom right";

  // 2 x 2 of a 4 x 4 screen: (0,0) from source (0,0): 5*0 + 10 + 40 + 50,
  // weight 8; (1,1) from source (2,2): its 3 x 3 block, centre weight 5.
  VideoCaptureConvertFrame(screen.data(), 4, 4, 2, 2, &rgb, &fw, &fh);
  EXPECT_EQ(fw, 4) << "sides round up to multiples of 4";
  EXPECT_EQ(fh, 4);
  // In the corner only the right, lower and diagonal neighbours exist, so the weight is 5 + 3 = 8
  // and the integer division gives 100 / 8 = 12.
  EXPECT_EQ(rgb[0], (0 * 5 + 10 + 40 + 50) / 8);
  const uint32_t block = 50 + 60 + 70 + 90 + 110 + 130 + 140 + 150;
  // The padded row is 4 pixels long, not 2, hence 1 * 4 + 1. The eight neighbours add up to 800,
  // the centre adds 5 * 100, and 1300 / 13 = 100.
  EXPECT_EQ(rgb[(1 * 4 + 1) * 3], (block + 5 * 100) / 13);
  EXPECT_EQ(rgb[(1 * 4 + 1) * 3 + 1], 100) << "an even channel stays even";
  // Green is 100 in every source pixel, so any picture content that leaked into the padding would
  // show as a value other than 0.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if (x >= 2 || y >= 2) {
        EXPECT_EQ(rgb[(size_t(y) * 4 + size_t(x)) * 3 + 1], 0) << x << "," << y << " stays black";
      }
}

// A screen of 64 x 48 whose grey level follows the number of frames read.
int32_t g_reads = 0;
int32_t Screen(std::vector<uint32_t>* pixels, int32_t* w, int32_t* h) {
  *w = 64;
  *h = 48;
  // The count rises after use: the first read gives 40, the second 50, and from the 22nd read on
  // the grey stays at 250, which keeps Px within a byte. A test can therefore tell from a frame's
  // grey which read produced it.
  const uint32_t grey = uint32_t(std::min(250, 40 + 10 * g_reads++));
  pixels->assign(64 * 48, Px(grey, grey, grey));
  return 1;
}
// The last values the fixture's hooks were given, kept global so that the hooks need no captured
// state and stay valid after a fixture is gone.
int32_t g_oneTick = 0, g_secondPass = 0;

// Gives each test known hooks and settings, and ends any recording on the way out. The hooks stay
// installed afterwards; a test that needs others replaces the whole set after constructing the
// fixture.
struct Fixture {
  Fixture() {
    VideoCaptureHooks hooks;
    hooks.readBackBuffer = Screen;
    hooks.setOneTickPerFrame = [](int32_t on) { g_oneTick = on; };
    hooks.setSecondPass = [](int32_t on) { g_secondPass = on; };
    SetVideoCaptureHooks(hooks);
    // No output folder is set here: names below it resolve from the working folder.
    folder = ztest::TempDir() + "/capture";
    std::filesystem::create_directories(folder);
    // The capture gets a relative name while the tests open files through the full path in folder;
    // both mean the same place only while the working folder is ztest::TempDir().
    VideoCaptureSetFolder("capture");
    // With width and height 0 the recording takes the screen's own size, which the tests rely on
    // when they expect 64 columns.
    g_VideoCaptureWidth = g_VideoCaptureHeight = g_VideoCaptureFrameRate = 0;
    g_VideoCaptureTwoPass = g_VideoCaptureOneFile = 0;
  }
  // Runs even when a failed ASSERT leaves the test early, so an open recording does not reach the
  // next test.
  ~Fixture() {
    VideoCaptureStop();
    g_VideoCaptureTwoPass = 0;
  }
  std::string folder;
};

// lastPixel: blue, green, red of the last frame at (10, middle row).
int32_t FramesIn(const std::string& path, int32_t* width, int32_t* height, int32_t* lastRed,
                 uint8_t* lastPixel = nullptr) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file in memory with a read position, shared by the three callbacks below. It is
  // declared before the decoder and so outlives it.
  struct Source {
    std::vector<uint8_t>* bytes;
    int64_t pos = 0;
  } src{&bytes};
  video::MovieIo io;
  io.opaque = &src;
  io.read = [](void* o, uint8_t* dest, int n) {
    auto* s = static_cast<Source*>(o);
    const int got = int(std::min<int64_t>(n, int64_t(s->bytes->size()) - s->pos));
    // At the end of the data, got is 0 and the reader is told so by a count of 0.
    if (got <= 0) return 0;
    std::memcpy(dest, s->bytes->data() + s->pos, size_t(got));
    s->pos += got;
    return got;
  };
  io.seek = [](void* o, int64_t p) {
    auto* s = static_cast<Source*>(o);
    // A seek to exactly the file's size is allowed; the next read then returns 0.
    if (p < 0 || p > int64_t(s->bytes->size())) return false;
    s->pos = p;
    return true;
  };
  io.size = [](void* o) { return int64_t(static_cast<Source*>(o)->bytes->size()); };
  // When the file does not open as an AVI the result is -1 and the output arguments keep the
  // caller's values.
  std::unique_ptr<video::MovieDecoder> d(video::MovieDecoder::Open(io, "avi", false));
  if (!d) return -1;
  *width = d->Width();
  *height = d->Height();
  // One buffer takes each decoded frame in turn, so after the loop it holds the last one. Rows are
  // addressed by the pitch, which may be wider than three bytes a pixel.
  std::vector<uint8_t> frame(size_t(d->Pitch()) * size_t(d->Height()));
  int32_t n = 0;
  double t = 0;
  while (d->NextFrame(frame.data(), &t) == 1) ++n;
  *lastRed = frame[size_t(d->Pitch()) * size_t(d->Height() / 2) + 3 * 10 + 2];
  // Pixel 10 starts 30 bytes into the middle row, blue first; red is therefore at offset 2.
  if (lastPixel) std::memcpy(lastPixel, &frame[size_t(d->Pitch()) * size_t(d->Height() / 2) + 3 * 10], 3);
  return n;
}

TEST(VideoCapture, RecordsAPlayableFileAndStopsAtItsFrameLimit) {
  Fixture f;
  g_reads = 0;
  const CString first = VideoCaptureDefaultName();
  EXPECT_NE(std::string(first.c_str()).find("Cutscene_000.avi"), std::string::npos) << first.c_str();
  g_VideoCaptureHeight = 30;  // two black rows at the bottom: 32 rows in the file
  // A null name makes the recording take the default name asked for above. The start also reads
  // the screen once, which uses up grey 40, so the first grab sees 50.
  ASSERT_EQ(VideoCaptureStart(12, nullptr), 1);
  EXPECT_EQ(g_oneTick, 1) << "one game tick per drawn frame";
  EXPECT_EQ(VideoCaptureStart(5, nullptr), 0) << "a second start changes nothing";
  for (int i = 0; i < 5; ++i) VideoCaptureGrabFrame();
  EXPECT_EQ(VideoCapturePause(1), 1);
  EXPECT_EQ(g_oneTick, 0);
  VideoCaptureGrabFrame();
  EXPECT_EQ(VideoCaptureFramesWritten(0), 5) << "paused frames are not written";
  VideoCapturePause(0);
  // Five frames are written already, so seven more grabs reach the limit of 12; the bound of 20
  // only keeps a missed limit from looping forever.
  for (int i = 0; i < 20 && VideoCaptureIsActive(); ++i) VideoCaptureGrabFrame();
  EXPECT_FALSE(VideoCaptureIsActive()) << "the limit stops the recording";
  EXPECT_EQ(VideoCaptureFramesWritten(0), 12);
  EXPECT_EQ(g_oneTick, 0);
  int32_t w = 0, h = 0, red = 0;
  EXPECT_EQ(FramesIn(f.folder + "/Cutscene_000.avi", &w, &h, &red), 12);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_NEAR(red, 40 + 10 * 12, 8) << "the last written frame is the twelfth grab's (a paused grab reads nothing)";
  EXPECT_NE(std::string(VideoCaptureDefaultName().c_str()).find("Cutscene_001.avi"), std::string::npos)
      << "the next free number";
}

// The capture folder is a name below the output folder: an absolute path, a
// way up or a drive name leaves the recording in the output folder.
TEST(VideoCapture, TheCaptureFolderStaysBelowTheOutputFolder) {
  Fixture f;
  const std::string outside = ztest::TempDir() + "/outside";
  // Both folders have an inner folder, so a refused name is not refused merely because its target
  // is absent.
  std::filesystem::create_directories(outside + "/inner");
  std::filesystem::create_directories(f.folder + "/inner");
  const struct {
    std::string folder;
    const char* expected;
  } cases[] = {{outside, "Cutscene_000.avi"},
               {outside + "/", "Cutscene_000.avi"},
               {"../outside", "Cutscene_000.avi"},
               {"capture/../../outside", "Cutscene_000.avi"},
               {"..\\outside", "Cutscene_000.avi"},
               {"C:\\outside", "Cutscene_000.avi"},
               {"\\outside", "Cutscene_000.avi"},
               {"capture\\inner\\", "capture/inner/Cutscene_000.avi"},
               {"capture/inner", "capture/inner/Cutscene_000.avi"},
               {"missing", "Cutscene_000.avi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    VideoCaptureSetFolder(c.folder.c_str());
    std::string name = VideoCaptureDefaultName().c_str();
    // Either separator is accepted in the returned name; only the place matters.
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(name, c.expected);
  }
  // Asking for names creates no file, so this recording still gets number 000, now to show where
  // the file itself lands.
  VideoCaptureSetFolder(outside.c_str());
  ASSERT_EQ(VideoCaptureStart(1, nullptr), 1);
  VideoCaptureGrabFrame();
  VideoCaptureStop();
  EXPECT_TRUE(std::filesystem::exists(ztest::TempDir() + "/Cutscene_000.avi"));
  EXPECT_TRUE(std::filesystem::is_empty(outside + "/inner"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/Cutscene_000.avi"));
  // The cases above expect number 000 in the output folder, so the file must not stay for another
  // run in the same place.
  std::filesystem::remove(ztest::TempDir() + "/Cutscene_000.avi");
}

// A 64 x 48 screen of one colour that turns 72 x 48 after its sixth read.
int32_t ColourScreen(std::vector<uint32_t>* pixels, int32_t* w, int32_t* h) {
  *w = g_reads++ < 6 ? 64 : 72;
  *h = 48;
  // Reads one to six are 64 wide, and the seventh and later ones 72.
  pixels->assign(size_t(*w) * 48, Px(200, 120, 40));
  return 1;
}

TEST(VideoCapture, AFullSizedScreenIsWrittenAsItIsAndAResizedOneIsSkipped) {
  Fixture f;
  VideoCaptureHooks hooks;
  hooks.readBackBuffer = ColourScreen;
  // This replaces the fixture's set entirely: the tick and second-pass hooks are empty, and the
  // recording has to work without them.
  SetVideoCaptureHooks(hooks);
  g_reads = 0;
  const std::string name = f.folder + "/Colour.avi";
  // A limit of -1 sets no end, so the recording runs until it is stopped.
  ASSERT_EQ(VideoCaptureStart(-1, name.c_str()), 1);
  // The start used the first read, so grabs one to five see 64 columns and grabs six to eight see
  // 72.
  for (int i = 0; i < 8; ++i) VideoCaptureGrabFrame();
  EXPECT_EQ(VideoCaptureFramesWritten(0), 5) << "the start's read and five grabs at 64 wide; the wider ones skipped";
  VideoCaptureStop();
  int32_t w = 0, h = 0, red = 0;
  uint8_t bgr[3] = {};
  EXPECT_EQ(FramesIn(name, &w, &h, &red, bgr), 5);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_NEAR(bgr[2], 200, 8) << "red";
  EXPECT_NEAR(bgr[1], 120, 8) << "green";
  EXPECT_NEAR(bgr[0], 40, 8) << "blue";
}

// A 64 x 160 back buffer read a band of rows at a time: red above row 40,
// then blue; the bands each grab asks for are kept.
std::vector<std::pair<int32_t, int32_t>> g_bands;
int32_t BandedSize(int32_t* w, int32_t* h) {
  *w = 64;
  *h = 160;
  return 1;
}
int32_t ReadBands(int32_t bandRows, const std::function<bool(int32_t, int32_t, const uint32_t*, int32_t)>& take) {
  std::vector<uint32_t> band(size_t(bandRows) * 70, 0);  // 70 words a row: the pitch is not the width
  for (int32_t first = 0; first < 160; first += bandRows) {
    // The last band is cut to what is left: with 64 rows a band, the third starts at 128 and has
    // 32.
    const int32_t rows = std::min(bandRows, 160 - first);
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < 64; ++x) band[size_t(y) * 70 + size_t(x)] = first + y < 40 ? Px(220, 30, 30) : Px(30, 30, 220);
    // Noted before the band is handed over, so a band that is refused is counted as well.
    g_bands.emplace_back(first, rows);
    // A false answer ends the frame at once, and 0 reports it as not fully read.
    if (!take(first, rows, band.data(), 70)) return 0;
  }
  return 1;
}

TEST(VideoCapture, TheBackBufferGoesToTheWriterABandAtATime) {
  Fixture f;
  VideoCaptureHooks hooks;
  hooks.backBufferSize = BandedSize;
  hooks.readBackBufferBands = ReadBands;
  SetVideoCaptureHooks(hooks);
  g_bands.clear();
  const std::string name = f.folder + "/Bands.avi";
  ASSERT_EQ(VideoCaptureStart(-1, name.c_str()), 1);
  EXPECT_TRUE(g_bands.empty()) << "the start reads only the size";
  for (int i = 0; i < 3; ++i) VideoCaptureGrabFrame();
  VideoCaptureStop();
  EXPECT_EQ(VideoCaptureFramesWritten(0), 3);
  const std::vector<std::pair<int32_t, int32_t>> frame = {{0, 64}, {64, 64}, {128, 32}};
  // Three frames of three bands. This must be an ASSERT, since the copy below reads the first
  // three entries.
  ASSERT_EQ(g_bands.size(), 9u);
  const std::vector<std::pair<int32_t, int32_t>> first(g_bands.begin(), g_bands.begin() + 3);
  EXPECT_EQ(first, frame);
  int32_t w = 0, h = 0, red = 0;
  uint8_t bgr[3] = {};
  EXPECT_EQ(FramesIn(name, &w, &h, &red, bgr), 3);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 160);
  // Row 80 lies in the second band, so its blue shows that this band was not written over the
  // first rows.
  EXPECT_NEAR(bgr[0], 220, 10) << "the middle row is blue";
  EXPECT_NEAR(bgr[2], 30, 10);
}

TEST(VideoCapture, TwoPassWritesEverySecondFrameIntoTheSecondFile) {
  Fixture f;
  // Set before the start, which already switches the second-pass hook on and needs to work out the
  // second file's name.
  g_VideoCaptureTwoPass = 1;
  const std::string name = f.folder + "/Pass.avi";
  ASSERT_EQ(VideoCaptureStart(100, name.c_str()), 1);
  EXPECT_EQ(g_secondPass, 1);
  int grabs = 0;
  // The cap of 500 ends the loop should the limit not stop the recording.
  while (VideoCaptureIsActive() && grabs < 500) {
    VideoCaptureGrabFrame();
    ++grabs;
  }
  EXPECT_EQ(grabs, 200) << "100 frames into each file";
  EXPECT_EQ(g_secondPass, 0);
  int32_t w = 0, h = 0, red = 0;
  EXPECT_EQ(FramesIn(name, &w, &h, &red), 100);
  // The second file's name is the first with _B put before the extension.
  EXPECT_EQ(FramesIn(f.folder + "/Pass_B.avi", &w, &h, &red), 100);
  EXPECT_EQ(VideoCaptureStart(1, (f.folder + "/NoExtension").c_str()), 0) << "the second name needs a '.'";
  EXPECT_FALSE(VideoCaptureIsActive());
}

TEST(VideoCapture, AllHundredNamesTakenRefusesToOverwrite) {
  Fixture f;
  // These files are left behind, so a later test that needs a free default name in the same place
  // has to use a folder of its own.
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/Cutscene_%03d.avi", i);
    std::ofstream(f.folder + name) << "kept";
  }
  // With 000 to 099 all taken the default name is empty, and a start without a name then fails
  // instead of reusing one.
  EXPECT_TRUE(VideoCaptureDefaultName().IsEmpty());
  EXPECT_EQ(VideoCaptureStart(-1, nullptr), 0);
  std::ifstream in(f.folder + "/Cutscene_099.avi");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "kept");
}


// The capture hot keys: off by default; the video switch lets 'C', 'W' and
// 'D' start, pause and stop a recording; the input-capture switch takes
// them first (with no game running its start does nothing).
TEST(VideoCapture, TheCaptureHotKeysFollowTheirSwitches) {
  Fixture f;
  const std::string folder = f.folder + "/keys";  // free of other tests' files
  std::filesystem::create_directories(folder);
  VideoCaptureSetFolder("capture/keys");
  // The fixture does not touch these two switches, so the test sets them itself and clears them
  // again by its end.
  g_VideoCaptureHotKeys = g_InputCaptureHotKeys = 0;
  // An answer of 0 means the key was not taken; 1 means it was, whether or not it changed
  // anything.
  EXPECT_EQ(CaptureHotKeyStart(), 0);
  EXPECT_EQ(CaptureHotKeyPause(), 0);
  EXPECT_FALSE(VideoCaptureIsActive());
  g_VideoCaptureHotKeys = 1;
  EXPECT_EQ(CaptureHotKeyPause(), 1) << "handled, nothing records";
  ASSERT_EQ(CaptureHotKeyStart(), 1);
  EXPECT_TRUE(VideoCaptureIsActive());
  VideoCaptureGrabFrame();
  EXPECT_EQ(CaptureHotKeyPause(), 1);
  VideoCaptureGrabFrame();
  EXPECT_EQ(VideoCaptureFramesWritten(0), 1) << "paused by the key";
  g_InputCaptureHotKeys = 1;
  // The key counts as handled, yet the video recording goes on, because the input capture's switch
  // comes first.
  EXPECT_EQ(CaptureHotKeyStop(), 1);
  EXPECT_TRUE(VideoCaptureIsActive()) << "the input capture has the keys";
  EXPECT_EQ(IsCaptureActive(), 0);
  g_InputCaptureHotKeys = 0;
  // With that switch off the same key reaches the video recording again and stops it, although it
  // is paused.
  EXPECT_EQ(CaptureHotKeyStop(), 1);
  EXPECT_FALSE(VideoCaptureIsActive());
  g_VideoCaptureHotKeys = 0;
}

}  // namespace video_capture_test
