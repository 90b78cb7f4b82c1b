// The game camera: settings profiles, the setter's limits over a small
// world, scrolling, timed moves, fades, free flight, the console texts, the
// scripted input path and the saved camera block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "platform/input/dik.h"
#include "view/camera.h"
#include "view/camera_input.h"
#include "view/day_time.h"
#include "view/picking.h"

namespace camera_test {

constexpr float kTwoPi = 6.2831855f;

// A flat 64 x 64 world (height 4096 + raise, in cells 16 + raise / 256) made
// active, with a fresh main camera and default settings.
struct CameraFixture : ::testing::Test {
  std::unique_ptr<CWorld> world;
  void SetUp() override {
    g_CameraSettings = CameraSettings{};
    g_CameraLimitsOn = 1;
    g_CameraMapMargin = 0;
    world = std::make_unique<CWorld>();
    world->Create("camera", 64, 64, 0);
    Raise(0, 0, 256, 256, 0);
    CGame::m_pActiveWorld = world.get();
    CreateGameCamera(800, 600, 0);
    CameraSetView(32, 32, 20, 0, 0.8f, 1, 1);
  }
  void TearDown() override {
    DestroyGameCameras(0);
    CGame::m_pActiveWorld = nullptr;
    g_CameraMapMargin = 1;
  }
  // Height samples (4 a cell) of the rectangle set to 4096 + raise.
  void Raise(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t raise) {
    for (int32_t j = y0; j < y1; ++j)
      for (int32_t i = x0; i < x1; ++i) world->m_arrAltitudesEx.At(i, j) = uint16_t(4096 + raise);
  }
  CGameCamera& C() { return *GetCurrentCamera(); }
};

TEST(CameraSettingsFile, ProfilesAndMalformedBlocks) {
  g_CameraSettings = CameraSettings{};
  const std::string good = "Camera main\n{\n  FrictionH=0.5\n ZoomMax 80\nViewAngleAuto=1\nPerspective=1\n}\nCamera two\n{\nForce=0.3\n}\n";
  ASSERT_EQ(LoadCameraSettingsText(good.data(), good.size()), 1);
  EXPECT_FLOAT_EQ(g_CameraSettings.FrictionH, 0.5f);
  EXPECT_FLOAT_EQ(g_CameraSettings.Friction, 0.4f);  // "FrictionH" sets only its own value
  EXPECT_FLOAT_EQ(g_CameraSettings.ZoomMax, 80.0f);
  EXPECT_EQ(g_CameraSettings.ViewAngleAuto, 1);
  ASSERT_EQ(SelectCameraSettings(1), 1);
  EXPECT_FLOAT_EQ(g_CameraSettings.Force, 0.3f);
  EXPECT_FLOAT_EQ(g_CameraSettings.ZoomMax, 60.0f);  // a profile starts from the values active while reading
  EXPECT_EQ(SelectCameraSettings(2), 0);
  const CameraSettings before = g_CameraSettings;
  const struct {
    const char* name;
    std::string text;
  } bad[] = {{"no Camera line", "{\nForce=1\n}\n"},
             {"an unknown key and no closing brace", "Camera\n{\nForce=1\nSpeed=3\n"},
             {"no closing brace", "Camera\n{\nForce=1\n"}};
  for (const auto& b : bad) {
    EXPECT_EQ(LoadCameraSettingsText(b.text.data(), b.text.size()), 0) << b.name;
    EXPECT_FLOAT_EQ(g_CameraSettings.Force, before.Force) << b.name;
  }
  g_CameraSettings = CameraSettings{};
}

TEST_F(CameraFixture, SetterLimitsZoomAngleDirectionAndMap) {
  CameraSetView(-1, -1, 100, -1, -1, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 60.0f);
  SetCameraHeightOffset(20);
  CameraSetView(-1, -1, 100, -1, -1, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 40.0f);  // ZoomMax minus the offset
  SetCameraHeightOffset(58);
  CameraSetView(-1, -1, 100, -1, -1, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 7.0f);  // never below ZoomMin
  SetCameraHeightOffset(0);
  CameraSetView(-1, -1, 1, -1, 3.0f, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 7.0f);
  EXPECT_FLOAT_EQ(C().m_fViewAngle, 1.0f);
  CameraSetView(-1, -1, -1, -0.5f, -1, 1, 0);  // negative: keep
  CameraRotateBy(-0.5f - C().m_fDirection);
  EXPECT_NEAR(C().m_fDirection, 6.28318f - 0.5f, 1e-4);
  CameraSetView(-1, -1, -1, kTwoPi, -1, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fDirection, kTwoPi);  // exactly 2 pi stays
  CameraSetView(500, -1, -1, -1, -1, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fX, 63.0f);  // right - 1
  g_CameraLimitsOn = 0;
  CameraSetView(-1, -1, 200, -1, 3.0f, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 200.0f);
  EXPECT_FLOAT_EQ(C().m_fViewAngle, 1.5533417f);
}

// The game control's jumps: held while an input replay holds the camera; a
// jump to a point lets the view's noise take its new value at once, a jump
// that keeps the place (x 0) keeps it fading.
TEST_F(CameraFixture, AJumpIsHeldByTheReplayLockAndRestartsTheNoiseOnlyForAPoint) {
  SetInputReplayCameraLock(1);
  CameraMoveTo(10, 12, -1, -1, -1, 1, 1);
  EXPECT_FLOAT_EQ(C().m_fX, 32.0f);
  SetInputReplayCameraLock(0);
  ResetViewNoise();
  StepViewNoise(0, false, 1.0);
  CameraMoveTo(10, 12, -1, -1, -1, 1, 1);
  EXPECT_FLOAT_EQ(C().m_fX, 10.0f);
  EXPECT_FLOAT_EQ(C().m_fY, 12.0f);
  StepViewNoise(0, true, 1.1);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 1.0f) << "restarted: at its target at once";
  StepViewNoise(0, false, 1.2);
  CameraMoveTo(0, 0, -1, -1, -1, 1, 1);
  StepViewNoise(0, true, 1.3);
  EXPECT_LT(GetViewNoise(0), 1.0f) << "kept: still rising";
  ResetViewNoise();
}

// A glide the game asks for is held by the replay lock, which it answers.
TEST_F(CameraFixture, AGlideIsHeldByTheReplayLock) {
  SetInputReplayCameraLock(1);
  EXPECT_EQ(CameraGlideTo(20, 10, 12, -1, -1, -1, 1), 1);
  EXPECT_FALSE(C().m_bMoving);
  SetInputReplayCameraLock(0);
  EXPECT_EQ(CameraGlideTo(20, 10, 12, -1, -1, -1, 1), 0);
  EXPECT_EQ(C().m_nMoveTicks, 20);
}

TEST_F(CameraFixture, ViewAngleFollowsZoomWithViewAngleAuto) {
  g_CameraSettings.ViewAngleAuto = 1;
  CameraSetView(-1, -1, -1, -1, 1.0f, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 7.0f);
  CameraSetView(-1, -1, -1, -1, 0.34f, 1, 0);
  EXPECT_FLOAT_EQ(C().m_fZoom, 60.0f);
}

TEST_F(CameraFixture, EyeStandsOverTheGroundPoint) {
  CameraSetView(32, 32, 20, 0, 0.8f, 1, 1);
  // Flat ground at 16 cells: the smoothed height snaps to it.
  EXPECT_FLOAT_EQ(C().m_fGroundHeight, 16.0f);
  EXPECT_NEAR(C().m_vEye[0], 32.0f, 1e-4);
  EXPECT_NEAR(C().m_vEye[1], 32.0f - std::sin(0.8f) * 20, 1e-4);  // direction 0 looks to +y
  EXPECT_NEAR(C().m_vEye[2], std::cos(0.8f) * 20 + 16 - 16, 1e-4);
  c_VECTOR4 p, d;
  C().GetPosition(p);
  C().GetDirection(d);
  EXPECT_NEAR(p.y, C().m_vEye[1] * 24, 1e-3);
  EXPECT_GT(d.y, 0.0f);
  EXPECT_LT(d.z, 0.0f);
}

TEST_F(CameraFixture, NarrowMapPutsTheGroundPointOnTheMidpoint) {
  auto narrow = std::make_unique<CWorld>();
  narrow->Create("narrow", 1, 64, 0);
  CGame::m_pActiveWorld = narrow.get();
  CameraSetView(10, 20, -1, -1, -1, 1, 1);
  EXPECT_FLOAT_EQ(C().m_fX, 0.5f);
  EXPECT_FLOAT_EQ(C().m_fY, 20.0f);
  CGame::m_pActiveWorld = world.get();
}

TEST_F(CameraFixture, LineOfSightLowersTheViewAngleBehindAHill) {
  // A ridge between the ground point and the eye (which lies towards -y).
  Raise(0, 4 * 14, 256, 4 * 20, 20 * 256);
  CameraSetView(32, 32, 30, 0, 1.0f, 1, 1);
  EXPECT_LT(C().m_fViewAngle, 1.0f);
  EXPECT_GE(C().m_fViewAngle, 0.34f);
  const float lowered = C().m_fViewAngle;
  CameraSetView(-1, -1, -1, -1, -1, 1, 0);
  EXPECT_LE(C().m_fViewAngle, lowered);  // the lowered angle stays
}

TEST_F(CameraFixture, EyeNeverStaysInsideAHillBehindTheLastSample) {
  // The eye lies 25 cells towards -y (y 6.8); the hill (cells 2 to 8)
  // stands under it, past the line-of-sight samples.
  Raise(0, 4 * 2, 256, 4 * 9, 40 * 256);
  // The view angle may not drop: the eye rises over the hill.
  g_CameraSettings.ViewAngleMin = 0.99f;
  CameraSetView(32, 32, 30, 0, 1.0f, 1, 1);
  EXPECT_GE(C().m_vEye[2] + 16.0f, 16.0f + 40.0f) << "eye in the heights' frame";
  EXPECT_GE(C().m_fViewAngle, 0.99f);
  // A lower hill the smaller view angle clears: the angle drops instead.
  Raise(0, 4 * 2, 256, 4 * 9, 20 * 256);
  g_CameraSettings.ViewAngleMin = 0.34f;
  CameraSetView(32, 32, 30, 0, 1.0f, 1, 1);
  EXPECT_LT(C().m_fViewAngle, 0.99f);
  const float eyeY = C().m_vEye[1];
  if (eyeY < 8.0f) {
    EXPECT_GE(C().m_vEye[2] + 16.0f, 16.0f + 20.0f);
  }
}

TEST_F(CameraFixture, FarPlaneNeverCutsTheGroundPointAway) {
  const struct {
    float zoom, far;
  } cases[] = {{20, 1200}, {40, 1200}, {50, 1500}, {60, 1800}};
  for (const auto& k : cases) {
    CameraSetView(32, 32, k.zoom, 0, 0.9f, 1, 1);
    EXPECT_FLOAT_EQ(C().GetFarPlane(), k.far) << "zoom " << k.zoom;
    const float dx = C().m_vEye[0] - 32, dy = C().m_vEye[1] - 32, dz = C().m_vEye[2] - (C().m_fGroundHeight - 16);
    EXPECT_GT(C().GetFarPlane(), 24.0f * std::sqrt(dx * dx + dy * dy + dz * dz));
  }
}

TEST_F(CameraFixture, SwappedChannelsSwapTheEarGains) {
  const float* eye = C().m_vEye;
  float first = 0, second = 0, swappedFirst = 0, swappedSecond = 0;
  CameraEarGains(eye[0] - 20, eye[1], eye[2], &first, &second);  // to one side
  g_CameraSwapEars = 1;
  CameraEarGains(eye[0] - 20, eye[1], eye[2], &swappedFirst, &swappedSecond);
  g_CameraSwapEars = 0;
  EXPECT_NE(first, second);
  EXPECT_FLOAT_EQ(swappedFirst, second);
  EXPECT_FLOAT_EQ(swappedSecond, first);
}

TEST_F(CameraFixture, GroundFollowingStepsAndSnaps) {
  const float before = C().m_fGroundHeight;
  Raise(0, 0, 256, 256, 256);  // one cell higher everywhere
  CameraSetView(-1, -1, -1, -1, -1, 1, 0);
  EXPECT_NEAR(C().m_fGroundHeight, before + 0.07f, 1e-5);  // ForceH per call
  Raise(0, 0, 256, 256, 60 * 256);  // above the eye: snaps at once
  CameraSetView(-1, -1, -1, -1, -1, 1, 0);
  EXPECT_NEAR(C().m_fGroundHeight, 76.0f, 0.02f);  // then damped by the velocity left over
}

uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

TEST_F(CameraFixture, PushGivesAScrollSpeedThatLasts) {
  CameraPushForward(1);
  EXPECT_FLOAT_EQ(C().m_fScrollForward, 0.12f);
  SetCameraClock(FakeNow, 1000);
  g_now = 0;
  CameraUpdateFrame();
  const float x = C().m_fX;
  for (int i = 0; i < 10; ++i) {
    g_now += 100000;  // 0.1 s
    CameraUpdateFrame();
  }
  // 20 x 0.12 cells a second along the screen's right (1, 0 at direction 0).
  EXPECT_NEAR(C().m_fX, x + 2.4f, 1e-3);
  SetCameraClock(nullptr, 0);
}

TEST_F(CameraFixture, TimedMovesTurnBothWays) {
  CameraSetView(-1, -1, -1, 6.0f, -1, 1, 0);
  CameraInterpolateTo(10, -1, -1, -1, 0.2f, -1, 1);
  int ticks = 0;
  std::vector<float> seen;
  while (C().m_bMoving && ticks < 20) CameraTick(), seen.push_back(C().m_fDirection), ++ticks;
  EXPECT_LE(ticks, 11);
  EXPECT_NEAR(C().m_fDirection, 0.2f, 1e-4);
  EXPECT_GT(seen.front(), 6.0f);  // up through 2 pi
  CameraSetView(-1, -1, -1, 6.0f, -1, 1, 0);
  CameraInterpolateTo(10, -1, -1, -1, 0.2f, -1, 0);
  CameraTick();
  EXPECT_LT(C().m_fDirection, 6.0f);  // the long way down
  EXPECT_GT(C().m_fDirection, 0.2f);
  for (int i = 0; i < 12; ++i) CameraTick();
  EXPECT_NEAR(C().m_fDirection, 0.2f, 1e-4);
  EXPECT_EQ(C().m_bMoving, 0);
  // The view angle moves in equal steps with the rest; a 0-tick move is one tick.
  CameraSetView(-1, -1, -1, -1, 0.4f, 1, 0);
  CameraInterpolateTo(4, 30, -1, -1, -1, 0.8f, 1);
  CameraTick();
  EXPECT_NEAR(C().m_fViewAngle, 0.5f, 1e-5);
  CameraInterpolateTo(0, 20, -1, -1, -1, -1, 1);
  CameraTick();
  EXPECT_FLOAT_EQ(C().m_fX, 20.0f);
}

TEST_F(CameraFixture, InterruptingAndIgnoredSetsDuringAMove) {
  CameraInterpolateTo(10, 40, 40, -1, -1, -1, 1);
  CameraSetView(-1, -1, 30, -1, -1, 0, 0);  // ignored while the move runs
  EXPECT_FLOAT_EQ(C().m_fZoom, 20.0f);
  CameraSetView(25, 25, -1, -1, -1, 1, 0);  // ends it
  EXPECT_EQ(C().m_bMoving, 0);
  EXPECT_FLOAT_EQ(C().m_fX, 25.0f);
}

TEST_F(CameraFixture, FadesStepInQuartersAndBack) {
  CameraFadeOut(4, 255, 255, 255);
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) CameraTick(), out.push_back(C().m_fadeAmount);
  EXPECT_EQ(out, (std::vector<float>{0.4375f, 0.625f, 0.8125f, 1.0f}));
  EXPECT_FLOAT_EQ(C().m_fadeColour.x, 0.99609375f);
  EXPECT_EQ(IsScreenFadedOut(), 1);
  CameraFadeIn(4, 0, 0, 0);
  std::vector<float> in;
  for (int i = 0; i < 4; ++i) CameraTick(), in.push_back(C().m_fadeAmount);
  EXPECT_EQ(in, (std::vector<float>{0.8125f, 0.625f, 0.4375f, 0.0f}));
  CameraFadeOut(0, 0, 0, 0);
  EXPECT_EQ(IsScreenFadedOut(), 1);
  EXPECT_FLOAT_EQ(C().m_fadeAmount, 1.0f);
}

TEST_F(CameraFixture, FreeFlyMovesTheEngineCameraAndGivesItBack) {
  SetFreeFlyMode(1);
  SetFreeFlyMode(1);
  c_VECTOR4 before, after;
  C().GetPosition(before);
  CameraMoveForward(8);  // 2 engine units along the right vector
  CameraZoomBy(2);
  C().GetPosition(after);
  EXPECT_NEAR(after.x, before.x + 2, 1e-4);
  EXPECT_NEAR(after.z, before.z + 3, 1e-4);
  EXPECT_FLOAT_EQ(C().m_fX, 32.0f);  // the game view stays
  SetFreeFlyMode(0);
  CameraUpdateFrame();
  C().GetPosition(after);
  EXPECT_NEAR(after.x, before.x, 1e-3);
}

TEST_F(CameraFixture, ConsoleTextsTakeCellsOrSixteenthsAndAngleSteps) {
  ASSERT_EQ(CameraConsoleSetView("5120,2560,20,64,32"), 1);
  EXPECT_FLOAT_EQ(C().m_fX, 20.0f);
  EXPECT_FLOAT_EQ(C().m_fY, 10.0f);
  EXPECT_FLOAT_EQ(C().m_fZoom, 20.0f);
  EXPECT_NEAR(C().m_fDirection, 1.5707964f, 1e-5);
  EXPECT_NEAR(C().m_fViewAngle, 0.7853982f, 1e-5);
  EXPECT_EQ(CameraConsoleSetView("1,2,3"), 0);
  EXPECT_EQ(CameraConsoleMoveTo("30,30,20,0,40,10"), 0);
  ASSERT_EQ(CameraConsoleMoveTo("30,30,20,0,40,0,1"), 1);  // 0 ticks: one tick
  CameraTick();
  EXPECT_FLOAT_EQ(C().m_fX, 30.0f);
}

TEST_F(CameraFixture, ScriptedKeysAndWheelMoveTheCameraWithinItsLimits) {
  uint8_t keys[256] = {};
  CameraInputFrame in;
  in.keys = keys;
  in.width = 800, in.height = 600, in.mouseX = 400, in.mouseY = 300, in.seconds = 0.02f;
  SetCameraClock(FakeNow, 1000);
  g_now = 0;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      CameraInputStep(in);
      g_now += 20000;
      CameraUpdateFrame();
    }
  };
  const float x = C().m_fX, y = C().m_fY;
  keys[DIK_UP] = 0x80;  // up scrolls away from the eye: +y at direction 0
  frames(50);
  EXPECT_GT(C().m_fY, y + 3);
  keys[DIK_UP] = 0;
  keys[DIK_LEFT] = 0x80;  // left scrolls to the screen's left: -x at direction 0
  frames(400);  // far past the map's edge
  EXPECT_LT(C().m_fX, x);
  EXPECT_FLOAT_EQ(C().m_fX, 1.0f);
  keys[DIK_LEFT] = 0;
  frames(20);  // the speed dies away
  EXPECT_EQ(C().m_fScrollForward, 0.0f);
  in.wheelDelta = 120 * 50;  // far in
  frames(1);
  EXPECT_FLOAT_EQ(C().m_fZoom, 7.0f);
  in.wheelDelta = -120 * 50;
  frames(1);
  EXPECT_FLOAT_EQ(C().m_fZoom, 60.0f);
  in.wheelDelta = 0;
  keys[DIK_DELETE] = 0x80;
  const float d = C().m_fDirection;
  frames(1);
  EXPECT_NEAR(C().m_fDirection, d + 1.5f * 0.02f, 1e-4);
  keys[DIK_DELETE] = 0;
  keys[DIK_END] = 0x80;
  frames(200);
  EXPECT_LE(C().m_fViewAngle, 1.0f);
  EXPECT_GE(C().m_fViewAngle, 0.34f);
  keys[DIK_END] = 0;
  in.edgeScroll = true, in.mouseY = 599;
  const float y2 = C().m_fY;
  frames(20);
  EXPECT_NE(C().m_fY, y2);  // the bottom edge scrolls
  SetCameraClock(nullptr, 0);
}

std::vector<uint8_t> SaveCamera() {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream s(new CMemoryStream(&data, &size, STREAM_WRITE, -1, 256));
    SaveCameraState(&s);
    s.Close();
  }
  std::vector<uint8_t> bytes(data, data + size);
  MemFree(data);
  return bytes;
}

int32_t LoadCamera(const std::vector<uint8_t>& bytes) {
  uint8_t* data = static_cast<uint8_t*>(MemAlloc(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), data);
  uint32_t size = uint32_t(bytes.size());
  CObjectStream s(new CMemoryStream(&data, &size, STREAM_READ, -1, 0));
  const int32_t ok = LoadCameraState(&s);
  s.Close();
  MemFree(data);
  return ok;
}

TEST_F(CameraFixture, SavedBlockRestoresTheViewAndRefusesDamage) {
  CameraSetView(40, 24, 33, 2.0f, 0.6f, 1, 1);
  const std::vector<uint8_t> bytes = SaveCamera();
  CameraSetView(10, 10, 10, 0, 0.9f, 1, 1);
  ASSERT_EQ(LoadCamera(bytes), 1);
  EXPECT_FLOAT_EQ(C().m_fX, 40.0f);
  EXPECT_FLOAT_EQ(C().m_fY, 24.0f);
  EXPECT_FLOAT_EQ(C().m_fZoom, 33.0f);
  EXPECT_FLOAT_EQ(C().m_fDirection, 2.0f);
  EXPECT_FLOAT_EQ(C().m_fViewAngle, 0.6f);
  for (size_t cut : {size_t(3), size_t(20), bytes.size() - 1})
    EXPECT_EQ(LoadCamera(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))), 0) << cut;
  std::vector<uint8_t> huge = bytes;
  const uint32_t count = 0x7FFFFFFF;
  std::memcpy(&huge[20], &count, 4);  // the object list's count
  EXPECT_EQ(LoadCamera(huge), 0);
}

TEST_F(CameraFixture, SaveDuringATrackKeepsThePlayersViewNotTheTracksPose) {
  CameraSetView(40, 24, 33, 2.0f, 0.6f, 1, 1);
  C().SaveView();  // as a track's start does
  C().m_mainTrack.active = 1;
  C().m_bFreeFly = 1;
  CameraSetView(42, 24, 33, 2.0f, 0.6f, 1, 0);  // game code moves the saved view
  C().m_fX = 5, C().m_fY = 6, C().m_fZoom = 50;  // the track's key puts the camera at its pose
  const std::vector<uint8_t> bytes = SaveCamera();
  C().m_mainTrack.active = 0;
  C().m_bFreeFly = 0;
  ASSERT_EQ(LoadCamera(bytes), 1);
  EXPECT_FLOAT_EQ(C().m_fX, 42.0f);
  EXPECT_FLOAT_EQ(C().m_fY, 24.0f);
  EXPECT_FLOAT_EQ(C().m_fZoom, 33.0f);
}

TEST_F(CameraFixture, TheWindowsSecondCameraStartsOnTheMainView) {
  CameraSetView(40, 24, 33, 2.0f, 0.6f, 1, 1);
  ShowPIPCameraIn(200, 150);
  CGameCamera* pip = GetPIPCamera();
  ASSERT_NE(pip, nullptr);
  EXPECT_EQ(GetCurrentCamera(), GetMainCamera());
  EXPECT_FLOAT_EQ(pip->m_fX, 40.0f);
  EXPECT_FLOAT_EQ(pip->m_fY, 24.0f);
  EXPECT_FLOAT_EQ(pip->m_fDirection, 2.0f);
  // Later frames only resize it; its own view stays.
  CameraSetView(10, 10, 20, 0, 0.6f, 1, 1);
  ShowPIPCameraIn(300, 150);
  EXPECT_EQ(GetPIPCamera(), pip);
  EXPECT_FLOAT_EQ(pip->m_fX, 40.0f);
  EXPECT_FLOAT_EQ(pip->GetAspect(), 2.0f);
}

TEST(GameCameras, AspectFromForcedValuesAndOnePipCamera) {
  EXPECT_FLOAT_EQ(CameraAspect(800, 600, "ForceCameraAspectX", "ForceCameraAspectY"), 800.0f / 600.0f);
  CreateGameCamera(800, 600, 0);
  CreatePIPCamera(200, 100);
  CGameCamera* pip = GetPIPCamera();
  CreatePIPCamera(300, 100);
  EXPECT_EQ(GetPIPCamera(), pip);
  EXPECT_FLOAT_EQ(pip->GetAspect(), 3.0f);
  EXPECT_EQ(GetCurrentCamera(), GetMainCamera());
  SelectPIPCamera(0);
  EXPECT_EQ(GetCurrentCamera(), pip);
  DestroyGameCameras(1);
  EXPECT_EQ(GetCurrentCamera(), GetMainCamera());
  EXPECT_NE(GetPIPCamera(), nullptr);
  DestroyGameCameras(0);
  EXPECT_EQ(GetCurrentCamera(), nullptr);
}

}  // namespace camera_test
