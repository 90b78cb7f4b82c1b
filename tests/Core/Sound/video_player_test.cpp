// Movies from the file index into textures: the source stream's edges and
// media types, pictures copied upright into X8R8G8B8 and R5G6B5 textures,
// clipping, the end-of-movie poll, refusals, and closing while pictures flow.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Core/Sound/movie_source.h"
#include "Core/Sound/video_player.h"
#include "platform/video/movie.h"
#include "platform/video/movie_writer.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

namespace video_player_test {

// Movie time in seconds. Tests move it by hand, so a picture falls due because a test said so and
// not because real time passed. At ten pictures a second, going from 10.0 to 10.55 makes pictures
// 0 to 5 due.
std::atomic<double> g_now{0};
double TestClock() { return g_now.load(); }

// Polls up to 4000 times with a 1 ms sleep between, so it gives up after four seconds or a little
// more. It stops at the first true answer and does not ask again, which matters for conditions
// that reset when read, such as IsFinished.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A test-pattern movie (the demo movie's writer) of that size, as bytes.
std::string MovieBytes(int width, int height, int frames) {
  std::string path = ztest::TempDir() + "/fixture_" + std::to_string(width) + "_" + std::to_string(frames) + ".avi";
  EXPECT_TRUE(video::WriteTestPatternMovie(path.c_str(), width, height, 10, frames, 22050));
  std::vector<uint8_t> b = ztest::ReadFile(path);
  return std::string(b.begin(), b.end());
}

// Fixture for movies in a file index. SetUp puts the test clock in place at 10.0; tests then call
// IndexMovies or write an archive of their own, and Texture for targets. A player is a local of
// the test body, so it is gone before TearDown releases the textures and the device.
class VideoPlayerTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    video::SetMovieClock(TestClock);
    g_now = 10.0;
  }
  // The archive of movies (the long one only when asked for) in the index.
  void IndexMovies(bool withLong = false) {
    // Twelve pictures at ten a second last 1.2 seconds, so a clock at 20.0 is well past the end.
    std::string movie = MovieBytes(96, 64, 12);
    // Intro.wmv holds the same bytes as Intro.avi, so a different result for it can come from the
    // name alone. Cut.avi keeps just the first 300 bytes.
    std::vector<zfix::Member> members = {{"Movies\\Intro.avi", movie},
                                         {"Movies\\Intro.wmv", movie},
                                         {"Movies\\Cut.avi", movie.substr(0, 300)},
                                         {"Movies\\Data.bin", "0123456789"}};
    if (withLong) members.push_back({"Movies\\Long.avi", MovieBytes(64, 48, 120)});
    zfix::WriteTestArchive("game/Movies.wd", members, 1600000000);
    zfix::InitIndex(GameRoot() + "/>");
  }
  void TearDown() override {
    // Textures go before the device that made them.
    for (IDirect3DTexture9* t : textures) t->Release();
    device.reset();
    video::SetMovieClock(nullptr);
    // Clock and pacing are global settings. Resetting them here also covers a test that turned
    // pacing off and left early on a failed ASSERT.
    video::SetMoviePacing(true);
    CFileManager::Shutdown();
    zfix::FileIndexTest::TearDown();
  }
  // The fixture keeps the reference, so callers must not release the texture. It comes back filled
  // with 0x5A, which lets a test tell untouched texels from copied ones.
  IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT format) {
    if (!device) device = std::make_unique<d3d9test::TestDevice>(D3D9_BACKEND_NULL);
    EXPECT_NE(device->device, nullptr);
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (t) textures.push_back(t);
    Fill(t, 0x5A);
    return t;
  }
  static void Fill(IDirect3DTexture9* t, uint8_t value) {
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    int bpp = d.Format == D3DFMT_R5G6B5 ? 2 : 4;
    // Goes row by row because Pitch may be larger than the bytes of one row.
    for (UINT y = 0; y < d.Height; ++y) memset(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, value, d.Width * bpp);
    t->UnlockRect(0);
  }
  // Texel (x, y) as 8-bit red, green, blue.
  static void Texel(IDirect3DTexture9* t, int x, int y, int rgb[3]) {
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* row = static_cast<const uint8_t*>(r.pBits) + y * r.Pitch;
    if (d.Format == D3DFMT_R5G6B5) {
      uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
      // The 5- and 6-bit channels are shifted up to 8 bits and lose their low bits: 220 is stored
      // as 27 and read back as 216.
      rgb[0] = (v >> 11) << 3;
      rgb[1] = ((v >> 5) & 63) << 2;
      rgb[2] = (v & 31) << 3;
    } else {
      uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
      rgb[0] = (v >> 16) & 255;
      rgb[1] = (v >> 8) & 255;
      rgb[2] = v & 255;
    }
    t->UnlockRect(0);
  }
  static void ExpectTexel(IDirect3DTexture9* t, int x, int y, int r, int g, int b, const std::string& what) {
    int c[3];
    Texel(t, x, y, c);
    // The tolerance of 12 absorbs the R5G6B5 rounding as well as small differences in the decoded
    // colours.
    EXPECT_NEAR(c[0], r, 12) << what;
    EXPECT_NEAR(c[1], g, 12) << what;
    EXPECT_NEAR(c[2], b, 12) << what;
  }
  // The generated picture, upright in a 96 x 64 area of the texture.
  static void ExpectPicture(IDirect3DTexture9* t, int index, const std::string& what) {
    // The bottom band's grey depends on the picture's index, so it tells which picture was copied.
    // The coloured spots tell how it lies: upside down, the grey would be on top; mirrored, the
    // two top corners would change places.
    int grey = video::TestPatternGrey(index);
    ExpectTexel(t, 10, 2, 220, 30, 30, what + ": top left");
    ExpectTexel(t, 85, 2, 220, 220, 30, what + ": top right");
    ExpectTexel(t, 48, 24, 30, 200, 40, what + ": second band");
    ExpectTexel(t, 48, 40, 30, 40, 210, what + ": third band");
    ExpectTexel(t, 48, 60, grey, grey, grey, what + ": bottom band");
  }

  // Made by the first Texture call; tests without textures run without a device.
  std::unique_ptr<d3d9test::TestDevice> device;
  std::vector<IDirect3DTexture9*> textures;
};

TEST_F(VideoPlayerTest, SourceStreamReadsAndSeeksWithinTheFile) {
  zfix::WriteTestArchive("game/Data.wd", {{"Movies\\Data.bin", "0123456789"}}, 1600000000);
  zfix::InitIndex(GameRoot() + "/>");
  CFileSourceFilter source("Movies\\Data.bin");
  CMovieFileStream& s = source.Stream();
  int64_t available = 0;
  EXPECT_EQ(s.Size(&available), 10);
  EXPECT_EQ(available, 10);
  EXPECT_EQ(s.Alignment(), 1);
  // The end itself is a valid position, so 0 to 10 are accepted for ten bytes, while 11 and -1 are
  // refused.
  EXPECT_EQ(s.SetPointer(10), MOVIE_S_OK);
  EXPECT_EQ(s.SetPointer(11), MOVIE_S_FALSE);
  EXPECT_EQ(s.SetPointer(-1), MOVIE_S_FALSE);
  ASSERT_EQ(s.SetPointer(4), MOVIE_S_OK);
  uint8_t buf[4096];
  int32_t got = -1;
  EXPECT_EQ(s.Read(buf, 4096, 0, &got), MOVIE_S_OK);
  EXPECT_EQ(got, 6) << "cut at the end";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "456789");
  // Reading at the end succeeds with zero bytes; it is not an error.
  EXPECT_EQ(s.Read(buf, 4096, 0, &got), MOVIE_S_OK);
  EXPECT_EQ(got, 0);
  // A missing file acts like an empty one: size 0, and reads succeed with nothing.
  CMovieFileStream missing("Movies\\Nothing.avi");
  EXPECT_EQ(missing.Size(nullptr), 0);
  EXPECT_EQ(missing.Read(buf, 10, 0, &got), MOVIE_S_OK);
  EXPECT_EQ(got, 0);
}

TEST_F(VideoPlayerTest, SubtypeFollowsTheExtensionWithoutCase) {
  struct Case {
    const char* name;
    const GUID* subtype;
  } cases[] = {{"a.mpg", &MEDIASUBTYPE_MPEG1System}, {"a.MPA", &MEDIASUBTYPE_MPEG1Audio},
               {"a.mpv", &MEDIASUBTYPE_MPEG1Video},  {"x.y.dat", &MEDIASUBTYPE_MPEG1VideoCD},
               {"INTRO.AVI", &MEDIASUBTYPE_Avi},     {"a.mov", &MEDIASUBTYPE_QTMovie},
               {"a.wav", &MEDIASUBTYPE_WAVE},        {"a.WmV", &MEDIASUBTYPE_Asf},
               {"avi", &MEDIASUBTYPE_Avi},           {"movie", nullptr},
               {"a.avi.bak", nullptr}};
  // The text after the last dot decides: "x.y.dat" counts as dat and "a.avi.bak" as bak, which is
  // unknown. A name without a dot is taken whole, so "avi" matches and "movie" does not.
  for (const Case& c : cases) {
    GUID g = MovieSubtypeForName(c.name);
    if (c.subtype)
      EXPECT_TRUE(g == *c.subtype) << c.name;
    else
      EXPECT_TRUE(IsNullGuid(g)) << c.name;
  }
  EXPECT_STREQ(MovieContainerForSubtype(GUID{}), "");
}

TEST_F(VideoPlayerTest, MovieInAnArchivePlaysUprightIntoBothTextureFormats) {
  IndexMovies();
  IDirect3DTexture9* x8 = Texture(128, 128, D3DFMT_X8R8G8B8);
  IDirect3DTexture9* r5 = Texture(128, 64, D3DFMT_R5G6B5);
  CVideoPlayer player;
  ASSERT_EQ(player.Open("Movies\\Intro.avi", 0, 0), 1);
  EXPECT_EQ(player.Renderer()->width, 96);
  EXPECT_EQ(player.Renderer()->height, 64);
  // 96 pixels of 3 bytes give 288, already a multiple of 4.
  EXPECT_EQ(player.Renderer()->pitch, 288);
  // Ready: one black picture waits before Run.
  EXPECT_EQ(player.HasNewFrame(), 1);
  player.UpdateTexture(x8, 1);
  EXPECT_EQ(player.HasNewFrame(), 0);
  ExpectTexel(x8, 0, 0, 0, 0, 0, "black");
  ExpectTexel(x8, 95, 63, 0, 0, 0, "black");
  ExpectTexel(x8, 96, 0, 0x5A, 0x5A, 0x5A, "outside the picture untouched");
  // A new fill value shows whether the next call writes: with 1 as second argument, a picture
  // already taken is not copied again.
  Fill(x8, 0x33);
  player.UpdateTexture(x8, 1);
  ExpectTexel(x8, 0, 0, 0x33, 0x33, 0x33, "no new picture: nothing copied");

  ASSERT_EQ(player.Run(), 1);
  // The clock stands at 10.0, so just picture 0 is due. The black picture is not in the count.
  ASSERT_TRUE(WaitFor([&] { return player.DeliveredFrames() == 1 && player.HasNewFrame(); }));
  player.UpdateTexture(x8, 1);
  ExpectPicture(x8, 0, "first picture X8R8G8B8");
  g_now = 10.55;  // pictures 0..5 are due
  ASSERT_TRUE(WaitFor([&] { return player.DeliveredFrames() == 6; }));
  player.UpdateTexture(r5, 1);
  ExpectPicture(r5, 5, "middle picture R5G6B5");
  // The R5G6B5 copy already took picture 5; passing 0 copies it again although it is no longer
  // new.
  player.UpdateTexture(x8, 0);
  ExpectPicture(x8, 5, "middle picture X8R8G8B8");
  EXPECT_EQ(player.IsFinished(), 0);
  g_now = 20.0;
  // The poll that answers 1 also clears the answer, so the next call gives 0.
  ASSERT_TRUE(WaitFor([&] { return player.IsFinished() == 1; }));
  EXPECT_EQ(player.IsFinished(), 0) << "once per completion";
  // Rewinding restarts the count and the timing from the present clock, without another Run:
  // picture 0 arrives while the clock stays at 20.0.
  ASSERT_EQ(player.Rewind(), 1);
  ASSERT_TRUE(WaitFor([&] { return player.DeliveredFrames() == 1; }));
  player.UpdateTexture(x8, 1);
  ExpectPicture(x8, 0, "after rewinding");
  player.Close();
  EXPECT_EQ(player.IsFinished(), 1) << "closed";
  EXPECT_EQ(player.Run(), 0);
}

TEST_F(VideoPlayerTest, APictureLargerThanTheTextureIsClipped) {
  IndexMovies();
  // Smaller than the 96 x 64 picture both ways. The picture is cut, not scaled: row 24 must show
  // picture row 24, where scaling to half would show row 48.
  IDirect3DTexture9* small = Texture(64, 32, D3DFMT_X8R8G8B8);
  IDirect3DTexture9* dxt = Texture(128, 128, D3DFMT_A8R8G8B8);
  CVideoPlayer player;
  ASSERT_EQ(player.Open("Movies\\Intro.avi", 1, 0), 1);
  ASSERT_EQ(player.Run(), 1);
  ASSERT_TRUE(WaitFor([&] { return player.DeliveredFrames() == 1; }));
  player.UpdateTexture(small, 0);
  ExpectTexel(small, 2, 2, 220, 30, 30, "top of the picture");
  ExpectTexel(small, 60, 24, 30, 200, 40, "second band at the texture's last rows");
  player.UpdateTexture(dxt, 0);
  ExpectTexel(dxt, 2, 2, 0x5A, 0x5A, 0x5A, "other formats get nothing");
}

TEST_F(VideoPlayerTest, RefusedMovies) {
  IndexMovies();
  const char* names[] = {"Movies\\Intro.wmv", "Movies\\Nothing.avi", "Movies\\Cut.avi", "Movies\\Data.bin", "", nullptr};
  for (const char* name : names) {
    CVideoPlayer player;
    // The null name needs a substitute here, since a null char pointer must not be streamed.
    EXPECT_EQ(player.Open(name, 1, 0), 0) << (name ? name : "null");
    EXPECT_EQ(player.IsOpen(), 0);
    EXPECT_EQ(player.HasNewFrame(), 0);
  }
}

TEST_F(VideoPlayerTest, ClosingWhilePicturesFlowNeverWaitsOnTheDecoder) {
  IndexMovies(true);
  video::SetMoviePacing(false);
  IDirect3DTexture9* t = Texture(64, 64, D3DFMT_X8R8G8B8);
  CVideoPlayer player;
  // Varies the moment of closing: 0 to 4 copies first, and odd rounds also wait for a picture.
  // Twenty rounds run each of the ten combinations twice, reopening the same player after Close.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(player.Open("Movies\\Long.avi", 0, 0), 1);
    ASSERT_EQ(player.Run(), 1);
    // The main thread holds the frame lock while copying, as the decoder delivers.
    for (int k = 0; k < round % 5; ++k) player.UpdateTexture(t, 0);
    if (round % 2) {
      ASSERT_TRUE(WaitFor([&] { return player.DeliveredFrames() > 0; }));
    }
    player.Close();
  }
  // Twenty openings leave one player counted, the local one.
  EXPECT_EQ(GetVideoPlayerCount(), 1);
}

}  // namespace video_player_test
