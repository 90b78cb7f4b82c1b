// The device object on the null backend: creation checks, managers, frames,
// device loss and the two fixed orders.
#include <cstring>

#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"

namespace {

using namespace d3dtest;

// Adds nothing to the base fixture, so there is no SetUp here that makes a device. The tests put
// the adapter profile, globals or services they need in place and call Create themselves, because
// much of what they check is decided during creation.
class D3DInterfaceTest : public EngineDeviceTest {};

TEST_F(D3DInterfaceTest, MultisampleFallsToTheHighestSupportedLevel) {
  D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
  // Bit n of the mask offers level n, so this adapter has levels 4 and 2. The requested 6 is not
  // among them, and the result must be 4, the nearest one below, not 2.
  p.multisampleTypes = (1u << 4) | (1u << 2);
  p.multisampleQualityLevels = 2;
  D3D9_SetAdapterProfile(&p);
  g_MultisampleLevel = 6;
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  EXPECT_EQ(g_MultisampleLevel, 4);
  const D3DPRESENT_PARAMETERS& pp = D3DInterface::GetDevice()->m_params;
  EXPECT_EQ(pp.MultiSampleType, 4u);
  // Quality counts from zero: with 2 quality levels the highest valid value is 2 - 1 = 1.
  EXPECT_EQ(pp.MultiSampleQuality, 1u);
  // The run without multisampling expects 3 here, so bit 0 of the flags depends on whether a
  // multisample level is in use.
  EXPECT_EQ(pp.Flags, 2u);
  EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24X8);
  EXPECT_TRUE(Contains(Warnings(), "MultisampleType: 4 Quality: 1"));
}

TEST_F(D3DInterfaceTest, NoMultisampleSupportEndsWithLevelZeroAndOneWarning) {
  // No profile is set in this test, so it relies on the one in force offering no multisample level
  // at all.
  g_MultisampleLevel = 4;
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  EXPECT_EQ(g_MultisampleLevel, 0);
  EXPECT_EQ(D3DInterface::GetDevice()->m_params.Flags, 3u);
  int warnings = 0;
  // Compares whole lines and counts them, because Contains would also pass if the warning came
  // once for every level tried on the way down from 4.
  for (const auto& w : Warnings()) warnings += w == "WARNING::No hardware support for FSAA !";
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(Contains(Warnings(), "64 x 64 windowed"));
  // Missing multisampling is not a failure: creation still returns 1 and leaves only warnings
  // behind.
  EXPECT_TRUE(Errors().empty());
}

// Only the description text differs from the default profile, so the low quality settings must
// come from the adapter's name and not from a missing capability.
TEST_F(D3DInterfaceTest, XgiCardTurnsOnTheLowQualityProfile) {
  D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
  strcpy(p.identifier.Description, "XGI Volari Family");
  D3D9_SetAdapterProfile(&p);
  int32_t profileLow = -1, profileXgi = -1, profileSm2 = -1;
  // The service is a plain function pointer, so its lambda cannot capture. The static array hands
  // it the addresses of the three locals, which are valid only while this test runs. Their start
  // value of -1 shows that the callback really wrote them.
  static int32_t* out[3];
  out[0] = &profileLow, out[1] = &profileXgi, out[2] = &profileSm2;
  g_D3DServices.applyQualityProfile = [](int32_t low, int32_t xgi, int32_t sm2) {
    *out[0] = low, *out[1] = xgi, *out[2] = sm2;
  };
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  EXPECT_EQ(g_LowQualityRenderer, 1);
  EXPECT_EQ(g_XGIVolariDetected, 1);
  EXPECT_EQ(g_NoPreShader, 0);
  EXPECT_EQ(profileLow, 1);
  EXPECT_EQ(profileXgi, 1);
  EXPECT_EQ(profileSm2, 1);
  EXPECT_TRUE(Contains(Warnings(), "Detected XGI Volari !"));
}

TEST_F(D3DInterfaceTest, LowShaderVersionClampsWhatReadersSee) {
  g_LowShaderVersion = 1;
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  D3DCAPS9 caps;
  D3DInterface::GetCaps(&caps);
  // The low word holds the major version in its high byte and the minor version in its low byte:
  // 0x0103 is pixel shader 1.3 and 0x0101 is vertex shader 1.1.
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0103u);
  EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
  // Stays 1 although the reported versions are now 1.x, so this flag cannot be worked out from the
  // caps that GetCaps returns.
  EXPECT_EQ(g_ShaderModelAbove1, 1);
  EXPECT_TRUE(Contains(Warnings(), "Forced BASIC SHADER VERSION!"));
}

// Runs creation once per table row, with one capability changed each time. Result 0 stands for a
// hard requirement that stops creation with an error, result 1 for a feature whose absence is only
// reported as a warning.
TEST_F(D3DInterfaceTest, RequirementsAreCheckedInOrder) {
  // The two texture size rows belong together: a width of 256 fails, while 512 wide and 256 high
  // passes, so the height does not take part in the 512x512 check.
  struct Case {
    const char* name;
    void (*change)(D3D9AdapterProfile&);
    int32_t result;
    const char* report;  // error report, or a warning line when result is 1
  } cases[] = {
      {"no render targets", [](D3D9AdapterProfile& p) { p.caps.NumSimultaneousRTs = 0; }, 0,
       "Rendertargets not supported !"},
      {"three stages", [](D3D9AdapterProfile& p) { p.caps.MaxSimultaneousTextures = 3; }, 0,
       "Need at least 4 texture stages !"},
      {"small textures", [](D3D9AdapterProfile& p) { p.caps.MaxTextureWidth = 256; }, 0,
       "Need at least 512x512 textures support !"},
      {"512 wide, 256 high passes", [](D3D9AdapterProfile& p) { p.caps.MaxTextureWidth = 512, p.caps.MaxTextureHeight = 256; },
       1, "D3D::Number of stages [8]"},
      {"no blend op", [](D3D9AdapterProfile& p) { p.caps.PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP; }, 1,
       "WARNING::No reversed blending support !"},
      {"no positional lights", [](D3D9AdapterProfile& p) { p.caps.VertexProcessingCaps &= ~D3DVTXPCAPS_POSITIONALLIGHTS; },
       0, "Device does not support positional lights !"},
      {"no range fog", [](D3D9AdapterProfile& p) { p.caps.RasterCaps &= ~D3DPRASTERCAPS_FOGRANGE; }, 0,
       "Need range fog support !"},
      {"no w fog", [](D3D9AdapterProfile& p) { p.caps.RasterCaps &= ~D3DPRASTERCAPS_WFOG; }, 1,
       "WARNING::There is no support for WFog !"},
      {"point size 1", [](D3D9AdapterProfile& p) { p.caps.MaxPointSize = 1.0f; }, 0, "Point sprites size not supported !"},
      {"vs 1.0", [](D3D9AdapterProfile& p) { p.caps.VertexShaderVersion = 0xFFFE0100; }, 0,
       "Need vertex shaders 1.1 support !"},
      {"ps 1.0", [](D3D9AdapterProfile& p) { p.caps.PixelShaderVersion = 0xFFFF0100; }, 0,
       "Need pixel shaders 1.1 support !"},
      {"no post-shader blending", [](D3D9AdapterProfile& p) { p.postPixelShaderBlending = 0; }, 0,
       "Need post pixel shader blending support !"},
      {"no compression", [](D3D9AdapterProfile& p) { p.textureCompression = 0; }, 1,
       "WARNING::Texture compression not supported !"},
  };
  for (const Case& c : cases) {
    // Starts again from the default profile for each row, so that the changes do not add up and
    // the report can be traced to one capability.
    D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
    c.change(p);
    D3D9_SetAdapterProfile(&p);
    // Both lists keep growing over several creations; without clearing them, lines of an earlier
    // row would break the exact comparison below or satisfy Contains by mistake.
    Errors().clear();
    Warnings().clear();
    EXPECT_EQ(Create(D3D9_BACKEND_NULL), c.result) << c.name;
    if (c.result == 0) {
      // Compares the whole list, so a failed requirement must give exactly one error. If the
      // checks went on after the first failure and reported another one, this would fail.
      EXPECT_EQ(Errors(), std::vector<std::string>{c.report}) << c.name;
    } else {
      EXPECT_TRUE(Errors().empty()) << c.name;
      EXPECT_TRUE(Contains(Warnings(), c.report)) << c.name;
    }
    // Runs after failed creations as well, so Shutdown has to cope with a device that did not come
    // up.
    D3DInterface::Shutdown(0);
  }
}

TEST_F(D3DInterfaceTest, FullScreenMovesTheWindowToTheOrigin) {
  // The window asks for 32 x 32, so a client area of 128 x 96 afterwards can only come from
  // creating the full screen device.
  window = CreateMainWindow("moved", 50, 40, 32, 32, 0, nullptr);
  ASSERT_EQ(Create(D3D9_BACKEND_NULL, 128, 96, 1), 1);
  RECT client{};
  GetClientRect(window, &client);
  // GetClientRect gives left and top as 0, which makes right and bottom the width and height.
  EXPECT_EQ(client.right, 128);
  EXPECT_EQ(client.bottom, 96);
  EXPECT_EQ(D3DInterface::GetDevice()->m_params.Windowed, 0);
  EXPECT_EQ(Create(D3D9_BACKEND_NULL, 0, 0, 0) == 1, false);  // a device needs a size
  ASSERT_EQ(D3DInterface::CreateDevice(nullptr, 64, 64, 0), 0);  // and a window
  // A failed assertion is recorded as an error line and execution goes on, which is why the call
  // can still return 0.
  EXPECT_EQ(Errors().back(), "<assertion>");
}

// Records the order in which the managers' services run.
std::vector<std::string>& Calls() {
  // A local static is built at first use, so the log is ready for whichever service or callback
  // writes to it first. It outlives a single test, and InstallRecordingServices empties it.
  static std::vector<std::string> c;
  return c;
}

// Replaces the manager services with functions that only log a label. Both tests that use it call
// it after Create, so the log holds nothing from creation itself.
void InstallRecordingServices() {
  Calls().clear();
  D3DEngineServices& s = g_D3DServices;
// The label is pasted into the lambda body, so nothing is captured and the lambda still converts
// to the plain function pointer of the field. The macro needs the local name s.
#define Z_SERVICE(field, label) s.field = [] { Calls().push_back(label); }
  Z_SERVICE(rendererCreate, "renderer create");
  Z_SERVICE(rendererDestroy, "renderer destroy");
  Z_SERVICE(rendererInvalidate, "renderer invalidate");
  Z_SERVICE(rendererRestore, "renderer restore");
  Z_SERVICE(particlesStop, "particles stop");
  Z_SERVICE(particlesInvalidate, "particles invalidate");
  Z_SERVICE(particlesRestore, "particles restore");
  Z_SERVICE(materialsCreate, "materials create");
  Z_SERVICE(materialsDestroy, "materials destroy");
  Z_SERVICE(materialsInvalidate, "materials invalidate");
  Z_SERVICE(materialsRestore, "materials restore");
  Z_SERVICE(fontsCreate, "fonts create");
  Z_SERVICE(fontsReleaseDeviceObjects, "fonts release");
  Z_SERVICE(fontsInvalidate, "fonts invalidate");
  Z_SERVICE(fontsRestore, "fonts restore");
  Z_SERVICE(inputStop, "input stop");
  Z_SERVICE(objectsCreate, "objects create");
  Z_SERVICE(objectsDestroy, "objects destroy");
  Z_SERVICE(objectsInvalidate, "objects invalidate");
  Z_SERVICE(objectsRestore, "objects restore");
  Z_SERVICE(waterWavesCreate, "water create");
  Z_SERVICE(waterWavesDestroy, "water destroy");
  Z_SERVICE(waterWavesInvalidate, "water invalidate");
  Z_SERVICE(waterWavesRestore, "water restore");
  Z_SERVICE(trailsCreate, "trails create");
  Z_SERVICE(trailsDestroy, "trails destroy");
  Z_SERVICE(trailsInvalidate, "trails invalidate");
  Z_SERVICE(trailsRestore, "trails restore");
  Z_SERVICE(levelInvalidate, "level invalidate");
  Z_SERVICE(levelRestore, "level restore");
#undef Z_SERVICE
  // These two services take an argument and do not fit the macro; the argument is ignored and only
  // the call is logged.
  s.particlesInit = [](int32_t) { Calls().push_back("particles init"); };
  s.inputCreate = [](HWND) { Calls().push_back("input create"); };
}

TEST_F(D3DInterfaceTest, ManagersAreMadeInOrderAndThePartialLockTestRuns) {
  // Cleared first, so that the 1 expected below can only come from the lock test run by
  // CreateManagers.
  g_PartialLocks = 0;
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  InstallRecordingServices();
  Warnings().clear();
  D3DInterface::CreateManagers(window);
  // This log and the "Making" lines below complete each other: particles show up only here, while
  // textures, cubemaps, states and the face adjust step show up only in the messages.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"particles init", "materials create", "fonts create", "input create",
                                               "renderer create", "objects create", "water create", "trails create"}));
  std::vector<std::string> making;
  for (const auto& w : Warnings())
    if (w.rfind("Making ", 0) == 0) making.push_back(w);
  EXPECT_EQ(making, (std::vector<std::string>{
                        "Making textures manager", "Making cubemaps manager", "Making materials manager",
                        "Making states manager", "Making fonts manager", "Making Input manager", "Making rendercache",
                        "Making geom_objects manager", "Making water waves manager", "Making trail manager",
                        "Making InitializeFaceAdjust"}));
  EXPECT_EQ(g_PartialLocks, 1);
  EXPECT_TRUE(Contains(Warnings(), "Partial locks supported ! [offset: 2112]"));  // 16 rows of 128 bytes + 64
  EXPECT_TRUE(D3DInterface::GetTextureList().empty());  // the test textures are gone
  DWORD v;
  // The Direct3D default for this state is the stage's own number, hence 6 for stage 6.
  D3DInterface::GetDevice()->GetTextureStageState(6, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 6u);
  EXPECT_TRUE(D3DStateManager::Exists());
  Calls().clear();
  D3DInterface::Shutdown(0);
  // This is the creation order backwards, except for the particles: they are made first but also
  // stopped first, before anything else is torn down.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"particles stop", "trails destroy", "water destroy", "objects destroy",
                                               "renderer destroy", "input stop", "fonts release",
                                               "materials destroy"}));
  EXPECT_FALSE(D3DInterface::Exists());
  EXPECT_FALSE(D3DStateManager::Exists());
}

TEST_F(D3DInterfaceTest, FrameTimeFollowsTheTick) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  // A tick is a thirtieth of a second and the time is cut down to whole milliseconds: tick 2 gives
  // 2 * 1000 / 30 = 66 and tick 31 gives 1033.
  struct Case {
    int32_t tick, time;
  } cases[] = {{0, 0}, {1, 33}, {2, 66}, {30, 1000}, {31, 1033}};
  for (const Case& c : cases) {
    EXPECT_EQ(D3DInterface::BeginFrame(c.tick), 1);
    EXPECT_EQ(D3DInterface::GetTime(), c.time) << c.tick;
    EXPECT_EQ(D3DInterface::GetFrameTick(), c.tick);
  }
  // A negative tick turns the calculation round: the time no longer follows from the tick, and the
  // tick is worked out from the time.
  D3DInterface::BeginFrame(-1);
  EXPECT_NE(D3DInterface::GetTime(), 1033);
  // Unsigned arithmetic matters here, as time * 30 no longer fits a signed 32-bit value once the
  // time passes 71582788 ms, about 20 hours.
  EXPECT_EQ(D3DInterface::GetFrameTick(), (int32_t)((uint32_t)D3DInterface::GetTime() * 30u / 1000u));
}

TEST_F(D3DInterfaceTest, SceneRollsTheCountersAndClears) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  const float triangle[12] = {0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1};
  device->SetFVF(D3DFVF_XYZRHW);
  // BeginScene rolls the counters, so this draw must be gone from the totals read after the second
  // BeginScene.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16);  // before the first scene
  D3DInterface::BeginScene(1);
  // Primitives are counted as reported by the caller: 5 + 7 = 12, whatever the device really
  // draws.
  D3DInterface::AddPrimitiveStats(5);
  D3DInterface::AddPrimitiveStats(7);
  D3DInterface::CountShaderSwitches(2);
  // Draws are counted at the device: one its caller did not report counts,
  // a refused one does not.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16);
  // A stride of 0 makes the device refuse the draw, so the expected number of draws is 2 and not
  // 3.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 0), D3DERR_INVALIDCALL);
  D3DInterface::EndScene(1);
  // Leaves only the second scene in the recording, which must then be exactly clear, begin, end
  // and present.
  D3D9_ClearRecording(device);
  D3DInterface::BeginScene(1);
  int32_t primitives, switches, draws;
  D3DInterface::GetFrameCounters(&primitives, &switches, &draws);
  EXPECT_EQ(primitives, 12);
  EXPECT_EQ(switches, 2);
  EXPECT_EQ(draws, 2);
  D3DInterface::EndScene(1);
  const auto& ev = Record().events;
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, D3D9_EVENT_CLEAR);
  EXPECT_EQ(ev[0].clearFlags, (DWORD)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
  EXPECT_EQ(ev[0].clearColor, 0u);
  EXPECT_EQ(ev[1].kind, D3D9_EVENT_BEGINSCENE);
  EXPECT_EQ(ev[2].kind, D3D9_EVENT_ENDSCENE);
  EXPECT_EQ(ev[3].kind, D3D9_EVENT_PRESENT);
  // The second scene drew nothing, so a 0 here shows that the counters start afresh for each scene
  // and do not add up.
  D3DInterface::BeginScene(1);
  D3DInterface::GetFrameCounters(&primitives, &switches, &draws);
  EXPECT_EQ(draws, 0);
  D3DInterface::EndScene(1);
}

// Both callbacks write to the same log as the services, so their place, last in either order, can
// be checked too.
void (*g_noteLost)() = [] { Calls().push_back("lost callback"); };
void (*g_noteRestored)() = [] { Calls().push_back("restored callback"); };

TEST_F(D3DInterfaceTest, LossReleasesOnceThenResetRestoresInTheFixedOrders) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  // CreateManagers is not called in this test, so the state manager is made by hand; the loss must
  // then remove it and the restore bring it back.
  D3DStateManager::Create();
  InstallRecordingServices();
  D3DInterface::SetDeviceLostCallback(g_noteLost);
  D3DInterface::SetDeviceRestoredCallback(g_noteRestored);
  // The 1 makes this a render target, which lives in the default pool and has to be released
  // before a reset. The managed texture below survives the loss.
  D3DTexture* target = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  D3DTexture* managed = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  D3DInterface::SetRenderTexture(target, 0, 0);  // saves the back buffer
  D3DInterface::RestoreRenderTarget();
  D3DInterface::SetRenderTexture(target, 0, 0);  // and again, left saved at the loss
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  // The 1 keeps the device lost for one more check, so BeginFrame(2) cannot reset it yet and
  // BeginFrame(3) can. Tests that pass 0 reach the reset at the first BeginFrame after the loss is
  // noticed.
  D3D9_SimulateDeviceLoss(device, 1);
  // Still succeeds, because the loss is not noticed until Present reports it in EndScene.
  ASSERT_EQ(D3DInterface::BeginFrame(1), 1);
  D3DInterface::BeginScene(0);
  D3DInterface::EndScene(1);  // Present reports the loss; the frame still counts
  EXPECT_EQ(D3DInterface::IsDeviceLost(), 1);
  Warnings().clear();
  EXPECT_EQ(D3DInterface::BeginFrame(2), 0);  // releases, then the device is still lost
  EXPECT_EQ(Calls(), (std::vector<std::string>{"renderer invalidate", "fonts invalidate", "materials invalidate",
                                               "level invalidate", "objects invalidate", "water invalidate",
                                               "trails invalidate", "particles invalidate", "lost callback"}));
  EXPECT_EQ(target->GetD3DTexture(), nullptr);
  EXPECT_NE(managed->GetD3DTexture(), nullptr);
  EXPECT_FALSE(D3DStateManager::Exists());
  // Direct3D refuses a reset while a default pool object is alive. The back buffer saved by
  // SetRenderTexture must therefore have been let go as well.
  EXPECT_EQ(D3D9_DefaultPoolObjectCount(device), 0);
  Calls().clear();
  D3DInterface::RestoreRenderTarget();  // nothing saved any more: an assertion, no crash
  EXPECT_EQ(Errors().back(), "<assertion>");
  EXPECT_EQ(D3DInterface::BeginFrame(3), 1);  // not reset yet -> reset and restore
  // Not quite the order of the release: particles come back before trails, while at the loss
  // trails go before particles.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"renderer restore", "fonts restore", "materials restore",
                                               "level restore", "objects restore", "water restore",
                                               "particles restore", "trails restore", "restored callback"}));
  int released = 0;
  for (const auto& w : Warnings()) released += w == "Reset of default pool !";
  // The warnings cover both BeginFrame(2) and BeginFrame(3), so a count of 1 shows that the second
  // call did not release everything again.
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(Contains(Warnings(), "Lost & maybe restored !"));
  EXPECT_TRUE(Contains(Warnings(), "Restoring device states done !"));
  EXPECT_EQ(D3DInterface::IsDeviceLost(), 0);
  // The same D3DTexture object gets a new Direct3D texture, so pointers held by its users stay
  // valid across the reset.
  EXPECT_NE(target->GetD3DTexture(), nullptr);
  EXPECT_TRUE(D3DStateManager::Exists());
  EXPECT_EQ(D3DInterface::BeginFrame(4), 1);
  target->Release();
  managed->Release();
}

TEST_F(D3DInterfaceTest, FailedResetKeepsTheDeviceLostAndTriesAgain) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  D3D9_SimulateDeviceLoss(device, 0);
  D3DInterface::BeginScene(0);
  D3DInterface::EndScene(1);
  // The result set here is used up by one reset, which is why the last BeginFrame succeeds without
  // further help.
  D3D9_SetNextResetResult(device, D3DERR_DEVICELOST);
  EXPECT_EQ(D3DInterface::BeginFrame(1), 0);
  EXPECT_TRUE(Contains(Warnings(), "D3DERR_DEVICELOST"));
  EXPECT_TRUE(Errors().empty());
  D3D9_SetNextResetResult(device, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(D3DInterface::BeginFrame(2), 0);
  // A reset that answers "device lost" is only a warning, while other failures are errors. Either
  // way BeginFrame returns 0 and the next call tries again.
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(D3DInterface::BeginFrame(3), 1);
}

}  // namespace
