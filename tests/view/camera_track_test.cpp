// Camera tracks: sampling and blending keys, playing a track file through
// the camera (pause bits, restore), the effect track's loop, the track
// content's texts and day times, and the verification of faulty content.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/world/world.h"
#include "tests/support/test_support.h"
#include "view/camera.h"
#include "view/camera_track.h"
#include "view/camera_track_content.h"

namespace camera_track_test {

// A key at `time` with `samples` positions (x = time + i) and rotations.
CCameraKey Key(float time, int samples) {
  // The bare numbers chosen here let a test read the sampled tick back from the result: sample i
  // sits at x = (time + i) * 24, so an x of 96 means tick 4.
  CCameraKey k;
  k.time = time;
  for (int i = 0; i < samples; ++i) {
    k.positions.push_back({(time + float(i)) * 24, 240, 480, 0});
    k.rotations.push_back({0, -0.5f, 0, 0});
  }
  // One flag bit per sample, rounded up to whole bytes: 30 samples give 37 / 8 = 4 bytes, 10
  // samples give 2. All bits start clear, so a test sets just the ticks it wants held.
  k.flags.assign(size_t((samples + 7) / 8), 0);
  return k;
}

TEST(CameraTrackKeys, SamplesSegmentsAndEnds) {
  std::vector<CCameraKey> keys = {Key(0, 30), Key(30, 30)};
  keys[0].fadeColour = {0, 0, 0, 0};
  keys[1].fadeColour = {1, 1, 1, 1};
  CCameraKey out, a, b;
  EXPECT_EQ(CameraTrackFindSegment(keys, 10, &a, &b), 0);
  // A segment needs two keys, so a single key yields -1 even at its own time.
  EXPECT_EQ(CameraTrackFindSegment({keys[0]}, 0, &a, &b), -1);
  ASSERT_EQ(CameraTrackSample(keys, 10, &out), 0);
  ASSERT_EQ(out.positions.size(), 1u);
  // Positions are taken from the first key's own sample 10, while the fade is blended linearly
  // between the two keys: 10 of 30 ticks gives a third.
  EXPECT_FLOAT_EQ(out.positions[0][0], 10 * 24.0f);
  EXPECT_FLOAT_EQ(out.fadeColour[3], 10.0f / 30.0f);  // effects blend
  ASSERT_EQ(CameraTrackSample(keys, 30, &out), 0);
  EXPECT_FLOAT_EQ(out.positions[0][0], 30 * 24.0f);  // the second key's first sample
  // Outside the keys the call returns -1 but still fills the output from the nearest key: time 0
  // before the first, 30 after the last. A caller can go on showing that picture.
  EXPECT_EQ(CameraTrackSample(keys, -5, &out), -1);
  EXPECT_FLOAT_EQ(out.time, 0.0f);
  EXPECT_EQ(CameraTrackSample(keys, 99, &out), -1);
  EXPECT_FLOAT_EQ(out.time, 30.0f);
  // Short sample arrays take their last sample; no flags give bit 0.
  std::vector<CCameraKey> shortKeys = {Key(0, 2), Key(30, 1)};
  shortKeys[0].flags.clear();
  // Tick 20 asks for sample 20 of a key that has two, so sample 1 is used, at x = (0 + 1) * 24.
  ASSERT_EQ(CameraTrackSample(shortKeys, 20, &out), 0);
  EXPECT_FLOAT_EQ(out.positions[0][0], 1 * 24.0f);
  EXPECT_EQ(out.flags[0], 0);
}

// The same pair of keys is altered step by step here, so each block depends on the fields the
// earlier ones set or reset.
TEST(CameraTrackKeys, HoldCutAndModeSixBlends) {
  CCameraKey a = Key(0, 30), b = Key(30, 30), out;
  a.fadeColour = {0, 0, 0, 0.2f};
  b.fadeColour = {0, 0, 0, 0.8f};
  a.flags[3] = 0xFF;  // ticks 24..29 hold the game
  a.hold = 1;
  CameraTrackInterpolate(a, b, 15, &out);
  EXPECT_FLOAT_EQ(out.positions[0][0], 0.0f);  // the first sample all along
  EXPECT_FLOAT_EQ(out.fadeColour[3], 0.2f);    // a's effects until the next key
  EXPECT_EQ(out.flags[0], 0);                  // flag bits ignored
  CameraTrackInterpolate(a, b, 30, &out);
  EXPECT_FLOAT_EQ(out.fadeColour[3], 0.8f);
  // With the hold cleared, the cut on the second key alone keeps the first key's effects up to
  // tick 29. Flag bits count again: 29 / 8 = 3 and 29 % 8 = 5, and the output holds that single
  // bit as 0 or 1, not the whole byte.
  a.hold = 0, b.cut = 1;
  CameraTrackInterpolate(a, b, 29, &out);
  EXPECT_FLOAT_EQ(out.fadeColour[3], 0.2f);
  EXPECT_EQ(out.flags[0], 1);  // bit 5 of a's fourth flag byte
  CameraTrackInterpolate(a, b, 30, &out);
  EXPECT_FLOAT_EQ(out.fadeColour[3], 0.8f);  // exactly at the key
  b.cut = 0;
  // With mode 6 on both keys the strength and colour blend, 0.5 at tick 15 of 30, and the weight
  // stays at 1.
  a.postEffect = b.postEffect = 6;
  a.mode6Strength = 0, b.mode6Strength = 1;
  a.mode6Colour = {0, 0, 0, 0}, b.mode6Colour = {1, 1, 1, 1};
  CameraTrackInterpolate(a, b, 15, &out);
  EXPECT_FLOAT_EQ(out.mode6Strength, 0.5f);
  EXPECT_FLOAT_EQ(out.mode6Colour[0], 0.5f);
  EXPECT_FLOAT_EQ(out.mode6Weight, 1.0f);
  // With mode 6 on the first key only, the mode stays on and fades out towards the next key. Tick
  // 7.5 is a quarter of the way, so the value drops from 2 to 1.5 and the weight from 1 to 0.75.
  b.postEffect = 0;
  a.mode6Value = 2;
  CameraTrackInterpolate(a, b, 7.5f, &out);
  EXPECT_EQ(out.postEffect, 6);
  EXPECT_FLOAT_EQ(out.mode6Value, 1.5f);
  EXPECT_FLOAT_EQ(out.mode6Weight, 0.75f);
}

// Gives each test a level 64 x 64 world and a camera with a known view. The active world is a raw
// pointer to the fixture's own object, so the world must outlive the cameras.
struct TrackFixture : ::testing::Test {
  std::unique_ptr<CWorld> world;
  void SetUp() override {
    world = std::make_unique<CWorld>();
    world->Create("track", 64, 64, 0);
    for (int32_t j = 0; j < 256; ++j)
      for (int32_t i = 0; i < 256; ++i) world->m_arrAltitudesEx.At(i, j) = 4096;
    CGame::m_pActiveWorld = world.get();
    CreateGameCamera(640, 480, 0);
    // Tests compare against this starting view: x 32 and zoom 20.
    CameraSetView(32, 32, 20, 0, 0.8f, 1, 1);
  }
  void TearDown() override {
    // Cameras go first, while the active world is still set; the world itself is freed later with
    // the fixture.
    DestroyGameCameras(0);
    CGame::m_pActiveWorld = nullptr;
  }
  static void Write(const char* name, const CameraTrackFile& track) {
    ztest::WriteFile(std::string("CameraTracks/") + name, WriteCameraTrackFile(track));
  }
  // Looks the current camera up on each call and dereferences it, so it may be used only while one
  // exists.
  CGameCamera& C() { return *GetCurrentCamera(); }
};

TEST_F(TrackFixture, PlaysHoldsTheGameOnItsPauseBitsAndRestoresTheView) {
  CameraTrackFile track;
  // The two numbers differ on purpose in what they drive: playing and querying report the length,
  // 25, but the track has ended after 20 camera ticks.
  track.ticks = 20, track.length = 25;
  track.keys = {Key(0, 10), Key(10, 10)};
  track.keys[0].flags[0] = 0x0C;  // ticks 2 and 3 hold the game
  track.keys[1].fadeColour = {1, 0, 0, 0.5f};
  Write("fly.trc", track);
  EXPECT_EQ(CameraTrackPlay("missing.trc"), 0);
  EXPECT_EQ(CameraTrackGetLength("fly.trc"), 25);
  ASSERT_EQ(CameraTrackPlay("fly.trc"), 25);
  EXPECT_EQ(IsCameraTrackPlaying(), 1);
  std::vector<int> held;
  for (int t = 0; t < 20; ++t) {
    // The first camera tick plays track tick 0, so the loop index equals the track tick and the
    // index in the held list.
    CameraTick();
    held.push_back(CameraTrackHoldsGame());
    if (t == 4) {
      // Game code moving the camera only changes the saved view.
      CameraSetView(20, 20, -1, -1, -1, 1, 0);
      c_VECTOR4 p;
      C().GetPosition(p);
      EXPECT_FLOAT_EQ(p.x, 4 * 24.0f);  // the track's sample of tick 4
    }
    // Tick 15 lies past the last key at 10, whose effects stay in force; the fade amount is the
    // fourth component of its colour.
    if (t == 15) {
      EXPECT_FLOAT_EQ(C().m_fadeAmount, 0.5f);
    }
  }
  EXPECT_EQ(held, (std::vector<int>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(IsCameraTrackPlaying(), 0);
  EXPECT_FLOAT_EQ(C().m_fadeAmount, 0.0f);
  EXPECT_EQ(C().m_bFreeFly, 0);
  EXPECT_FLOAT_EQ(C().m_fX, 20.0f);  // the view game code asked for meanwhile
  // The call made at tick 4 passed -1 for the zoom, which keeps the value from before.
  EXPECT_FLOAT_EQ(C().m_fZoom, 20.0f);
}

TEST_F(TrackFixture, EffectTrackLoopsWhileLocked) {
  CameraTrackFile track;
  // The key at 40 is never reached, because ticks 0 to 39 repeat; it only serves as the blend
  // target. 82 camera ticks make two full rounds and two more ticks, so index 81 is track tick 1.
  track.ticks = 40;
  track.keys = {Key(0, 40), Key(40, 1)};
  track.keys[0].fadeColour = {0, 0, 0, 0};
  track.keys[1].fadeColour = {0, 0, 0, 1};
  Write("loop.trc", track);
  CameraLock(1, "loop.trc");
  EXPECT_EQ(IsCameraLocked(), 1);
  std::vector<float> amounts;
  for (int t = 0; t < 82; ++t) CameraTick(), amounts.push_back(C().m_fadeAmount);
  EXPECT_FLOAT_EQ(amounts[0], 0.0f);
  EXPECT_FLOAT_EQ(amounts[39], 39.0f / 40.0f);
  EXPECT_FLOAT_EQ(amounts[40], 0.0f);  // ticks 0..39 again
  EXPECT_FLOAT_EQ(amounts[81], 1.0f / 40.0f);
  // Unlike during a played track, the position is not even stored.
  CameraSetView(10, 10, -1, -1, -1, 1, 0);  // ignored while locked
  EXPECT_FLOAT_EQ(C().m_fX, 32.0f);
  CameraLock(0, nullptr);
  EXPECT_FLOAT_EQ(C().m_fadeAmount, 0.0f);
  EXPECT_EQ(IsCameraLocked(), 0);
}

CCameraTrackElement Element(const char* name, int32_t start, int32_t end, int32_t flag = 0) {
  CCameraTrackElement e;
  e.name = name, e.startTick = start, e.endTick = end, e.flag = flag;
  return e;
}

TEST_F(TrackFixture, ContentTextsAndDayTimesComeAndGo) {
  int32_t value = 0;
  SetCameraTrackContentHooks(CameraTrackContentHooks{});  // the content keeps the lines itself
  CCameraTrackContent content;
  content.elements = {Element("// comment", 0, 0), Element("daytime 300", 2, 0), Element("daytime -5", 4, 0)};
  CameraTrackContentStart(content, 10, 1, 1);
  // An element acts when the step reaches its start tick. Day times are limited on the way: 300
  // becomes 255 and -5 becomes -1.
  CameraTrackContentStep(2, 1);
  EXPECT_EQ(world->m_nFixedDayTime, 255);
  CameraTrackContentStep(4, 1);
  EXPECT_EQ(world->m_nFixedDayTime, -1);
  CameraTrackContentStop();

  content.elements = {Element("translateIntroLine", 1, 3, 1)};
  CameraTrackContentStart(content, 10, 1, 1);
  // Starting the content shows nothing yet; the text appears at its start tick 1 and is cleared at
  // its end tick 3.
  EXPECT_EQ(GetCameraTrackMessageLine(2, &value).GetLength(), 0);
  CameraTrackContentStep(1, 1);
  EXPECT_TRUE(GetCameraTrackMessageLine(2, &value) == CWString(u"translateIntroLine"));
  CameraTrackContentStep(1, 1);  // the same tick again: nothing
  CameraTrackContentStep(3, 1);
  EXPECT_EQ(GetCameraTrackMessageLine(2, &value).GetLength(), 0);
  CameraTrackContentStop();
}

// Message lines 2 and 3 as the message window would keep them.
CWString g_lines[2];
int32_t g_values[2] = {-1, -1};

TEST_F(TrackFixture, ContentStopPutsPermanentLinesBack) {
  CameraTrackContentHooks hooks;
  // Line numbers 2 and 3 map to indexes 0 and 1; any other line would index outside the arrays.
  hooks.getMessageLine = [](int32_t line, int32_t* value) {
    *value = g_values[line - 2];
    return g_lines[line - 2];
  };
  hooks.setMessageLine = [](int32_t line, const CWString& text, int32_t value, int32_t) {
    g_lines[line - 2] = text, g_values[line - 2] = value;
  };
  SetCameraTrackContentHooks(hooks);
  // A value of -1 marks a permanent line, while 90 stands for one with time left.
  g_lines[0] = u"permanent", g_values[0] = -1;
  g_lines[1] = u"timed", g_values[1] = 90;
  CCameraTrackContent content;
  content.elements = {Element("translateSubtitle", 2, 0, 0)};
  CameraTrackContentStart(content, 10, 1, 1);
  EXPECT_EQ(g_lines[0].GetLength(), 0);  // both lines are cleared
  EXPECT_EQ(g_lines[1].GetLength(), 0);
  CameraTrackContentStep(2, 1);
  EXPECT_TRUE(g_lines[1] == CWString(u"translateSubtitle"));
  g_lines[1] = u"a script's line";  // changed since: stop leaves it
  CameraTrackContentStop();
  EXPECT_TRUE(g_lines[0] == CWString(u"permanent"));
  EXPECT_TRUE(g_lines[1] == CWString(u"a script's line"));
  // Without texts the lines stay as they are.
  content.elements = {Element("daytime 3", 0, 0)};
  CameraTrackContentStart(content, 10, 1, 1);
  EXPECT_TRUE(g_lines[0] == CWString(u"permanent"));
  CameraTrackContentStop();
  // Hooks outlive a test, so they are reset to keep later content away from these arrays.
  SetCameraTrackContentHooks(CameraTrackContentHooks{});
}

TEST(CameraTrackVerification, FaultyContentIsReportedAndCommentsPass) {
  CCameraTrackContent ok;
  ok.elements = {Element("// note", 0, 0), Element("noextension", 0, 0)};
  CWString report;
  // Passing content still fills the report, with the all-OK text. A name without an extension is
  // no fault either.
  VerifyCameraTrack(ok, report, 60);
  EXPECT_TRUE(report == CWString(u"translateEditorConfigureMeshesVerifyAllOK")) << report.ToNarrow().c_str();

  CCameraTrackContent bad;
  // The subobject is first in the list, with no object before it to be its parent.
  CCameraTrackElement sub = Element("spark.prt", 5, 0, 1);
  sub.slot = "NOSUCHSLOT";
  // One element collects several faults against a track length of 60: start 70 and end 65 are both
  // too late, 65 is before 70, and animation tick 2 is before the start.
  CCameraTrackElement top = Element("tank.xxx", 70, 65);
  top.xCell = 0, top.yCell = -3, top.startAnimTick = 2;
  // Playing would cap a day time of 300 at 255, but verification reports it.
  bad.elements = {sub, top, Element("daytime 300", 60, 0), Element("intro.wav", 10, 0)};
  VerifyCameraTrack(bad, report, 60);
  const std::string text = report.ToNarrow().c_str();
  for (const char* expected :
       {"spark.prt :\n", "VerifyNoParentForSubobject", "VerifyNotSelectedSubobjectSlot", "tank.xxx :\n",
        "VerifyXPosEqual0", "VerifyStartTickGreaterThenTrackLength", "VerifyEndTickGreaterThenTrackLength",
        "VerifyStartAnimTickLessThenStartTick", "VerifyEndTickLessThenStartTick", "VerifyInvalidDayTime",
        "intro.wav :\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // A negative y cell is neither 0 nor too big.
  EXPECT_EQ(text.find("VerifyYPos"), std::string::npos) << text;
}

}  // namespace camera_track_test
