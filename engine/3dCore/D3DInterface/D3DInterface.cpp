// The device object: creation with the capability checks, the managers,
// shutdown, frames, device loss and reset, and the texture and cubemap lists.
#include "engine/3dCore/D3DInterface/D3DInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/Misc/error.h"
#include "platform/system/sys_info.h"
#include "platform/system/time_source.h"
#include "platform/window/window.h"

// Holds the requested level until CreateDevice overwrites it with the level granted, or with 0
// when none is supported. A later CreateDevice therefore starts its search from the granted level.
int32_t g_MultisampleLevel = 4;
int32_t g_LowQualityRenderer = 0;
int32_t g_LowShaderVersion = 0;
int32_t g_NoPreShader = 1;
int32_t g_ShaderModelAbove1 = 0;
int32_t g_XGIVolariDetected = 0;
int32_t g_PartialLocks = 1;
int32_t g_ScreenshotJpeg = 0;
int32_t g_MultisampleSwitch = 1;
int32_t g_ShowSkyFlags = 0;
D3DEngineServices g_D3DServices = {};

D3DInterface* D3DInterface::s_object = nullptr;

namespace {
// The upper half marks the shader kind and the lower half the version, so versions of one kind
// compare as plain integers: 0xFFFF0101 is below 0xFFFF0103.
constexpr DWORD kVS11 = 0xFFFE0101, kPS11 = 0xFFFF0101, kPS13 = 0xFFFF0103;

// Engine services are optional function pointers; a null one is skipped, so the device object also
// runs with only some of them filled in.
template <class F, class... A>
void CallService(F* fn, A... args) {
  if (fn) fn(args...);
}

// The line is passed as an argument to "%s", so a percent sign in it is printed and not read as a
// format.
void LogStep(const char* line) { LogWarning("%s", line); }
}  // namespace

// Reports an error when there is no device object. Functions that may run without one, such as the
// statistics adders, test s_object directly to stay silent.
D3DInterface* D3DInterface::Object() {
  if (!s_object) ReportError(nullptr);
  return s_object;
}

// The copy carries the shader versions after any clamping in CreateDevice. Without a device object
// the target is returned unchanged, so the caller should have initialised it.
D3DCAPS9* D3DInterface::GetCaps(D3DCAPS9* target) {
  if (Object() && target) memcpy(target, &s_object->m_caps, sizeof(D3DCAPS9));
  return target;
}

void D3DInterface::AddPrimitiveStats(int32_t primitives) {
  if (!s_object) return;
  s_object->m_primitives += primitives;
}

void D3DInterface::AddShadowStats(int32_t triangles, int32_t casters) {
  if (!s_object) return;
  s_object->m_shadowTriangles += triangles;
  s_object->m_shadowCasters += casters;
}

void D3DInterface::GetShadowCounters(int32_t* triangles, int32_t* casters) {
  // Reads the totals BeginScene set aside for the previous scene, not the ones still growing.
  // Without a device object the outputs become 0, whereas GetFrameCounters leaves its outputs
  // untouched.
  if (triangles) *triangles = s_object ? s_object->m_prevShadowTriangles : 0;
  if (casters) *casters = s_object ? s_object->m_prevShadowCasters : 0;
}

void D3DInterface::CountShaderSwitches(int32_t count) {
  if (s_object) s_object->m_shaderSwitches += count;
}

void D3DInterface::SetDeviceLostCallback(void (*callback)()) {
  // The callback lives in the device object, which CreateDevice replaces, so it has to be
  // registered again after each creation.
  if (Object()) s_object->m_lostCallback = callback;
}

void D3DInterface::SetDeviceRestoredCallback(void (*callback)()) {
  if (Object()) s_object->m_restoredCallback = callback;
}

void D3DInterface::GetFrameCounters(int32_t* primitives, int32_t* shaderSwitches, int32_t* drawCalls) {
  if (!Object()) return;
  if (primitives) *primitives = s_object->m_prevPrimitives;
  if (shaderSwitches) *shaderSwitches = s_object->m_prevShaderSwitches;
  if (drawCalls) *drawCalls = s_object->m_prevDrawCalls;
}

int32_t D3DInterface::CheckMultisampleType(int32_t type, DWORD* qualityLevels) {
  if (!Object() || !s_object->m_d3d) return 0;
  // Support depends on windowed or full-screen mode, so m_fullScreen must be set before this is
  // called. The colour and the depth-stencil format must both accept the type; the quality level
  // count comes from the colour check alone.
  BOOL windowed = s_object->m_fullScreen ? 0 : 1;
  if (FAILED(s_object->m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                         windowed, (D3DMULTISAMPLE_TYPE)type, qualityLevels)))
    return 0;
  if (FAILED(s_object->m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_D24S8, windowed,
                                                         (D3DMULTISAMPLE_TYPE)type, nullptr)))
    return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Creation

int32_t D3DInterface::CreateDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen) {
  // An earlier device object is torn down first. The new one is published in s_object at once
  // because CheckMultisampleType reaches it through Object(). When creation fails it stays there,
  // partly filled, until Shutdown or the next CreateDevice frees it; Shutdown copes with a null
  // device or interface.
  Shutdown(0);
  s_object = new D3DInterface();
  D3DInterface* o = s_object;
  o->m_multisamplingOn = 1;
  o->m_window = window;
  if (!window) {
    ReportError(nullptr);
    return 0;
  }
  o->m_fullScreen = fullScreen;
  o->m_width = width;
  o->m_height = height;
  memset(&o->m_caps, 0, sizeof(o->m_caps));
  if (fullScreen) {
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    // SetWindowPos takes the outer size, so the border and caption are added to the wanted client
    // size. With an 816 x 639 window around an 800 x 600 client area, a request for 1024 x 768
    // gives 1040 x 807.
    SetWindowPos(window, nullptr, 0, 0, width + ((wr.right - wr.left) - (cr.right - cr.left)),
                 height + ((wr.bottom - wr.top) - (cr.bottom - cr.top)), SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER);
  }
  o->m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!o->m_d3d) {
    ReportError("Cannot create D3D9 interface !");
    return 0;
  }
  D3DDISPLAYMODE mode;
  if (FAILED(o->m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
    o->m_d3d->Release();
    o->m_d3d = nullptr;
    ReportError(nullptr);
    return 0;
  }
  LogWarning("%d x %d %s", width, height, fullScreen ? "fullscreen" : "windowed");

  // Multisampling: the highest supported level up to the requested one.
  DWORD presentFlags, quality = 0;
  int32_t type = 0;
  if (g_MultisampleLevel == 0) {
    LogStep("Forced no FSAA");
    presentFlags = 3;
  } else {
    LogStep("Forced FSAA");
    presentFlags = 2;
    // Walks down to the first level that both formats support: a request of 4 on hardware that has
    // only 2 tries 4, 3 and then 2. Valid qualities run from 0 to the reported count minus 1, so
    // the best one is taken, and a count of 0 is kept from wrapping around.
    for (int32_t level = g_MultisampleLevel; level >= 1; --level) {
      DWORD levels = 0;
      if (CheckMultisampleType(level, &levels)) {
        type = level;
        quality = levels ? levels - 1 : 0;
        g_MultisampleLevel = level;
        break;
      }
    }
    if (type == 0) {
      presentFlags = 3;
      quality = 0;
      g_MultisampleLevel = 0;
      LogStep("WARNING::No hardware support for FSAA !");
    }
  }
  LogWarning("MultisampleType: %i Quality: %i", type, (int)quality);

  D3DPRESENT_PARAMETERS& pp = o->m_params;
  pp.BackBufferWidth = (UINT)width;
  pp.BackBufferHeight = (UINT)height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 0;
  pp.MultiSampleType = (D3DMULTISAMPLE_TYPE)type;
  pp.MultiSampleQuality = quality;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = fullScreen ? 0 : 1;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  pp.Flags = presentFlags;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  // CreateDevice may write to the structure it is given, so it gets a copy. m_params keeps the
  // requested values, which BeginFrame needs again for Reset.
  D3DPRESENT_PARAMETERS copy = pp;
  if (FAILED(o->m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &copy,
                                    &o->m_device))) {
    o->m_device = nullptr;
    ReportError("Cannot create D3D device (with specified flags) !");
    return 0;
  }

  D3DADAPTER_IDENTIFIER9 id{};
  o->m_d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id);
  LogWarning("Driver name : [%s]", id.Driver);
  LogWarning("Driver desc : [%s]", id.Description);
  LogWarning("Device name : [%s]", id.DeviceName);
  LogWarning("Vendor ID   : [%i]", (int)id.VendorId);
  LogWarning("Device ID   : [%i]", (int)id.DeviceId);
  LogWarning("SubSys ID   : [%i]", (int)id.SubSysId);
  LogWarning("Revision    : [%i]", (int)id.Revision);
  LogWarning("WHQL        : [%X]", (unsigned)id.WHQLLevel);

  o->m_backBufferFormat = D3DFMT_X8R8G8B8;
  o->m_device->GetDeviceCaps(&o->m_caps);
  D3DCAPS9& caps = o->m_caps;

  // Shader versions: the switch for the options screen sees the hardware's,
  // every reader of the capability copy the clamped ones.
  g_ShaderModelAbove1 = (caps.VertexShaderVersion > kVS11 || caps.PixelShaderVersion > kPS13) ? 1 : 0;
  // Clamping comes before the quality profile call and the requirement checks, so both work with
  // the lowered versions. A 3.0 device then reports vertex 1.1 and pixel 1.3, which still meets
  // the 1.1 minimum below, and the profile's last argument becomes 0.
  if (g_LowShaderVersion) {
    caps.VertexShaderVersion = std::min<DWORD>(caps.VertexShaderVersion, kVS11);
    caps.PixelShaderVersion = std::min<DWORD>(caps.PixelShaderVersion, kPS13);
    LogStep("Forced BASIC SHADER VERSION!");
  }
  if (g_LowQualityRenderer) LogStep("Forced LOW QUALITY RENDERER!");
  // The name has 17 characters, so comparing 18 bytes takes in the terminating zero: the
  // description must equal it exactly, and a longer one that merely starts the same does not
  // match.
  if (memcmp(id.Description, "XGI Volari Family", 18) == 0) {
    LogStep("Detected XGI Volari !");
    g_LowQualityRenderer = 1;
    g_XGIVolariDetected = 1;
    g_NoPreShader = 0;
  }
  CallService(g_D3DServices.applyQualityProfile, g_LowQualityRenderer, g_XGIVolariDetected,
              (int32_t)(caps.VertexShaderVersion >= 0xFFFE0200 && caps.PixelShaderVersion >= 0xFFFF0200));

  if (FAILED(o->m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                         D3DFMT_DXT1)))
    LogStep("WARNING::Texture compression not supported !");

  // Requirements, in order: a fatal one ends creation with 0.
  if (caps.NumSimultaneousRTs < 1) {
    ReportError("Rendertargets not supported !");
    return 0;
  }
  if (caps.MaxSimultaneousTextures < 4) {
    ReportError("Need at least 4 texture stages !");
    return 0;
  }
  LogWarning("D3D::Number of stages [%i]", (int)caps.MaxSimultaneousTextures);
  o->m_textureStages = (int32_t)caps.MaxSimultaneousTextures;
  if (caps.MaxTextureWidth < 512) {
    ReportError("Need at least 512x512 textures support !");
    return 0;
  }
  // Lack of blend operation support is not fatal; it is only recorded in m_reversedBlending and
  // logged.
  if (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) {
    o->m_reversedBlending = 1;
  } else {
    o->m_reversedBlending = 0;
    LogStep("WARNING::No reversed blending support !");
  }
  if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP)) LogStep("WARNING::No temporary stage register support !");
  if (!(caps.VertexProcessingCaps & D3DVTXPCAPS_POSITIONALLIGHTS)) {
    ReportError("Device does not support positional lights !");
    return 0;
  }
  if (!(caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE)) {
    ReportError("Need range fog support !");
    return 0;
  }
  if (caps.RasterCaps & D3DPRASTERCAPS_WFOG) LogStep("WFog supported !");
  else LogStep("WARNING::There is no support for WFog !");
  if (!(caps.MaxPointSize > 1.0f)) {
    ReportError("Point sprites size not supported !");
    return 0;
  }
  LogWarning("Point sprite size       = [%i]", (int)caps.MaxPointSize);
  LogWarning("Maximum primitive count = [%i]", (int)caps.MaxPrimitiveCount);
  LogWarning("Maximum index count     = [%i]", (int)caps.MaxVertexIndex);
  LogWarning("Max blend indices       = [%i]", (int)caps.MaxVertexBlendMatrixIndex);
  if (caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) LogStep("Two sided stencil exist !");
  if (caps.VertexShaderVersion < kVS11) {
    ReportError("Need vertex shaders 1.1 support !");
    return 0;
  }
  LogWarning("Vertex shaders version %X", (unsigned)caps.VertexShaderVersion);
  if (caps.PixelShaderVersion < kPS11) {
    ReportError("Need pixel shaders 1.1 support !");
    return 0;
  }
  LogWarning("Pixel shaders version %X", (unsigned)caps.PixelShaderVersion);
  if (FAILED(o->m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                         D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING | D3DUSAGE_RENDERTARGET,
                                         D3DRTYPE_SURFACE, o->m_backBufferFormat))) {
    ReportError("Need post pixel shader blending support !");
    return 0;
  }
  // Render states are DWORDs, and this one is read as a float, so the bit pattern is passed:
  // 256.0f goes in as 0x43800000. A plain cast would pass the integer 256, which as a float is
  // almost zero.
  float maxPointSize = 256.0f;
  DWORD bits;
  memcpy(&bits, &maxPointSize, 4);
  o->m_device->SetRenderState(D3DRS_POINTSIZE_MAX, bits);
  return 1;
}

namespace {
// A null make function only logs the step. Textures and cubemaps use this, as their lists are
// plain vectors inside the device object.
void MakeManager(const char* line, void (*make)()) {
  LogStep(line);
  if (make) make();
  LogStep("Done.");
}
}  // namespace

void D3DInterface::CreateManagers(HWND window) {
  // Needs a CreateDevice that returned 1: the stage loop below uses m_device without testing it,
  // and the particle service receives the limits read there.
  if (!Object()) return;
  MakeManager("Making textures manager", nullptr);
  MakeManager("Making cubemaps manager", nullptr);
  CallService(g_D3DServices.particlesInit, (int32_t)s_object->m_caps.MaxPrimitiveCount);

  // Whether a locked rectangle starts at its own first pixel.
  if (D3DTexture* t = CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, 0, 1)) {
    IDirect3DTexture9* tex = t->GetD3DTexture();
    D3DLOCKED_RECT whole, part;
    RECT r{16, 16, 32, 32};
    // Locks the whole surface for its base address, then the lower right quarter, and compares the
    // two pointers. With 4 bytes a pixel and a pitch of 128, a true partial lock starts at 16 *
    // 128 + 16 * 4 = 2112 bytes; equal pointers mean the caller would have to add that offset
    // itself. If either lock fails, g_PartialLocks keeps its value.
    if (tex && SUCCEEDED(tex->LockRect(0, &whole, nullptr, 0))) {
      tex->UnlockRect(0);
      if (SUCCEEDED(tex->LockRect(0, &part, &r, 0))) {
        tex->UnlockRect(0);
        int offset = (int)((uint8_t*)part.pBits - (uint8_t*)whole.pBits);
        if (part.pBits == whole.pBits) {
          LogWarning("Partial locks not supported ! [offset: %i]", offset);
          g_PartialLocks = 0;
        } else {
          LogWarning("Partial locks supported ! [offset: %i]", offset);
          g_PartialLocks = 1;
        }
      }
    }
    t->Release();
  }
  // Each stage reads the texture coordinate set of its own number, with no texture matrix applied.
  for (DWORD stage = 0; stage < 8; ++stage) {
    s_object->m_device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    s_object->m_device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
  }
  MakeManager("Making materials manager", g_D3DServices.materialsCreate);
  MakeManager("Making states manager", D3DStateManager::Create);
  MakeManager("Making fonts manager", g_D3DServices.fontsCreate);
  LogStep("Making Input manager");
  CallService(g_D3DServices.inputCreate, window);
  LogStep("Done.");
  MakeManager("Making rendercache", g_D3DServices.rendererCreate);
  MakeManager("Making geom_objects manager", g_D3DServices.objectsCreate);
  MakeManager("Making water waves manager", g_D3DServices.waterWavesCreate);
  MakeManager("Making trail manager", g_D3DServices.trailsCreate);
  MakeManager("Making InitializeFaceAdjust", InitializeFaceAdjust);
}

void D3DInterface::Shutdown(int32_t listUnreleased) {
  // Tears down from the users to what they use: services first, then the state manager, the
  // cubemaps and textures, and last the device and its interface. s_object is cleared at the very
  // end because the list functions called here go through Object(). Without a device object
  // nothing happens, so a second call does no harm.
  D3DInterface* o = s_object;
  if (!o) return;
  CallService(g_D3DServices.particlesStop);
  CallService(g_D3DServices.trailsDestroy);
  CallService(g_D3DServices.waterWavesDestroy);
  CallService(g_D3DServices.objectsDestroy);
  CallService(g_D3DServices.rendererDestroy);
  CallService(g_D3DServices.inputStop);
  CallService(g_D3DServices.fontsReleaseDeviceObjects);
  CallService(g_D3DServices.materialsDestroy);
  D3DStateManager::Destroy();
  // Has to run before DeleteAllTextures, which empties the list it reads.
  if (listUnreleased) ListUnreleasedTextures("Unreleased textures\n");
  DeleteAllCubemaps();
  DeleteAllTextures();
  // These surfaces belong to the device, so their references are given back before the device
  // itself is released.
  for (IDirect3DSurface9** saved : {&o->m_savedBackBuffer, &o->m_savedBackBuffer2}) {
    if (*saved) (*saved)->Release();
    *saved = nullptr;
  }
  if (o->m_device) o->m_device->Release();
  if (o->m_d3d) o->m_d3d->Release();
  delete o;
  s_object = nullptr;
}

// ---------------------------------------------------------------------------
// Frames and device loss

int32_t D3DInterface::BeginFrame(int32_t tick) {
  D3DInterface* o = Object();
  if (!o) return 0;
  // A tick of 0 or more drives the clock at 30 ticks a second, so tick 45 gives 1500 ms; a
  // negative one takes the system clock. The 64-bit product matters, since tick * 1000 leaves the
  // 32-bit range above tick 2147483.
  if (tick >= 0) {
    o->m_frameTick = tick;
    o->m_frameTime = (int32_t)((int64_t)tick * 1000 / 30);
  } else {
    uint32_t now = SysTickCount();
    o->m_frameTime = (int32_t)now;
    o->m_frameTick = (int32_t)(uint32_t)(now * 30u / 1000u);
  }
  CallService(g_D3DServices.waterWavesBeginFrame);
  if (!o->m_deviceLost) return 1;
  // BeginFrame is called again and again while the device is lost, so the flag limits the release
  // to once per loss. It is cleared only after the reset has gone through.
  if (!o->m_defaultPoolReleased) {
    o->m_defaultPoolReleased = 1;
    LogStep("Reset of default pool !");
    ReleaseDefaultPool();
    LogStep("Reset done !");
  }
  HRESULT hr = o->m_device->TestCooperativeLevel();
  if (hr == D3D_OK) LogStep("Device is operational !");
  else if (hr == D3DERR_DRIVERINTERNALERROR) LogStep("Driver internal error !");
  else if (hr == D3DERR_DEVICENOTRESET) LogStep("Lost & maybe restored !");
  else if (hr != D3DERR_DEVICELOST) LogWarning("Unknown value (%X) !", (unsigned)hr);
  // Slows the polling of a lost device, so that the frame loop does not spin at full speed while
  // waiting.
  SysSleepMs(50);
  // Direct3D accepts a reset only once the device reports D3DERR_DEVICENOTRESET. While it still
  // reports D3DERR_DEVICELOST the caller gets 0 and has to skip the frame.
  if (hr != D3DERR_DEVICENOTRESET) return 0;

  D3DPRESENT_PARAMETERS pp = o->m_params;
  hr = o->m_device->Reset(&pp);
  // The failures listed here return with m_deviceLost and m_defaultPoolReleased still set, so the
  // next BeginFrame tries the reset again without a second release.
  switch (hr) {
    case E_OUTOFMEMORY:
      LogStep("E_OUTOFMEMORY");
      ReportError(nullptr);
      return 0;
    case D3DERR_OUTOFVIDEOMEMORY:
      LogStep("D3DERR_OUTOFVIDEOMEMORY");
      ReportError(nullptr);
      return 0;
    case D3DERR_DRIVERINTERNALERROR:
      LogStep("D3DERR_DRIVERINTERNALERROR");
      ReportError(nullptr);
      return 0;
    case D3DERR_DEVICELOST:
      LogStep("D3DERR_DEVICELOST");
      return 0;
    case D3DERR_INVALIDCALL:
      LogStep("D3DERR_INVALIDCALL");
      ReportError(nullptr);
      return 0;
    default: break;
  }
  LogStep("Restoring device states !");
  o->m_deviceLost = 0;
  o->m_defaultPoolReleased = 0;
  RestoreDefaultPool();
  LogStep("Restoring device states done !");
  return 1;
}

void D3DInterface::ReleaseDefaultPool() {
  // Reset fails while a default-pool resource is still alive, so everything that may hold one lets
  // go here: the state manager, the services, the saved back buffers, and the listed textures and
  // cubemaps. The registered lost callback runs last, for holders outside these.
  D3DInterface* o = s_object;
  D3DStateManager::Destroy();
  CallService(g_D3DServices.rendererInvalidate);
  CallService(g_D3DServices.fontsInvalidate);
  CallService(g_D3DServices.materialsInvalidate);
  CallService(g_D3DServices.levelInvalidate);
  CallService(g_D3DServices.objectsInvalidate);
  CallService(g_D3DServices.waterWavesInvalidate);
  CallService(g_D3DServices.trailsInvalidate);
  for (IDirect3DSurface9** saved : {&o->m_savedBackBuffer, &o->m_savedBackBuffer2}) {
    if (*saved) (*saved)->Release();
    *saved = nullptr;
  }
  for (D3DTexture* t : o->m_textures) t->ReleaseDefaultPool();
  for (D3DCubemap* c : o->m_cubemaps) c->ReleaseDefaultPool();
  CallService(g_D3DServices.particlesInvalidate);
  CallService(o->m_lostCallback);
}

void D3DInterface::RestoreDefaultPool() {
  D3DInterface* o = s_object;
  // The state manager destroyed before the reset comes back first, then the textures and cubemaps,
  // so that these exist when the services and the restored callback run.
  D3DStateManager::Create();
  for (D3DTexture* t : o->m_textures) t->RestoreDefaultPool();
  for (D3DCubemap* c : o->m_cubemaps) c->RestoreDefaultPool();
  CallService(g_D3DServices.rendererRestore);
  CallService(g_D3DServices.fontsRestore);
  CallService(g_D3DServices.materialsRestore);
  CallService(g_D3DServices.levelRestore);
  CallService(g_D3DServices.objectsRestore);
  CallService(g_D3DServices.waterWavesRestore);
  CallService(g_D3DServices.particlesRestore);
  CallService(g_D3DServices.trailsRestore);
  CallService(o->m_restoredCallback);
  // Drops the video memory copies of managed resources. Their system memory copies remain, and
  // Direct3D uploads them again when they are next used.
  o->m_device->EvictManagedResources();
}

HRESULT D3DInterface::BeginScene(int32_t clear) {
  D3DInterface* o = Object();
  if (!o) return D3DERR_INVALIDCALL;
  o->m_inFrame = 1;
  // Closes the books on the previous scene: the running counters move to the m_prev fields, which
  // the getters read, and start again from 0. The getters therefore report a complete scene even
  // in the middle of the next.
  o->m_prevPrimitives = o->m_primitives;
  o->m_prevShaderSwitches = o->m_shaderSwitches;
  // Every draw the device sent since the last scene began, whoever made it.
  const uint64_t sent = D3D9_DrawsSent(o->m_device);
  // The device's count only grows, so the previous scene's draws are a difference: 12500 at its
  // start and 13700 now give 1200.
  o->m_prevDrawCalls = int32_t(sent - o->m_drawsAtScene);
  o->m_drawsAtScene = sent;
  o->m_prevShadowTriangles = o->m_shadowTriangles;
  o->m_prevShadowCasters = o->m_shadowCasters;
  o->m_primitives = o->m_shaderSwitches = o->m_shadowTriangles = o->m_shadowCasters = 0;
  o->m_statDrawCalls += o->m_prevDrawCalls;
  o->m_statShaderSwitches += o->m_prevShaderSwitches;
  if (clear) o->m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  HRESULT hr = o->m_device->BeginScene();
  o->m_inScene = 1;
  o->m_skyFlags[0] = o->m_skyFlags[1] = 0;
  return hr;
}

void D3DInterface::EndScene(int32_t present) {
  D3DInterface* o = Object();
  if (!o) return;
  // The particle service and the flag text come before the device's EndScene, because drawing is
  // only allowed inside a scene.
  CallService(g_D3DServices.particlesEndFrame);
  if (g_ShowSkyFlags && g_D3DServices.fontsDrawText) {
    // Flag 1 is the left digit and flag 0 the right, so with only flag 0 set the text is "01". It
    // sits in the last 20 pixels at the right edge.
    char text[3] = {o->m_skyFlags[1] ? '1' : '0', o->m_skyFlags[0] ? '1' : '0', 0};
    RECT r{o->m_width - 20, 0, o->m_width, o->m_height};
    g_D3DServices.fontsDrawText(0, text, &r, 0xFFFF0000);
  }
  o->m_device->EndScene();
  o->m_inScene = 0;
  if (present) {
    // Device loss is noticed here. The flag makes the next BeginFrame release the default pool and
    // start trying to reset.
    HRESULT hr = o->m_device->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DRIVERINTERNALERROR) ReportError("Graphics driver internal error !");
    else if (hr == D3DERR_DEVICELOST) o->m_deviceLost = 1;
  }
  ++o->m_framesThisSecond;
  ++o->m_statFrames;
  uint32_t now = SysTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000300 is
  // 0x400, or 1024 ms. The frame count is not scaled to the exact time, so 61 frames in 1016 ms
  // are reported as 61.
  if (now - o->m_secondStart > 1000u) {
    o->m_framesPerSecond = o->m_framesThisSecond;
    o->m_framesThisSecond = 0;
    o->m_secondStart = now;
    float fps = (float)o->m_framesPerSecond;
    // 0 marks a statistic without a sample yet. A measured rate cannot be 0, since the current
    // frame has already been counted.
    if (o->m_statLowest == 0 || o->m_statLowest > fps) o->m_statLowest = fps;
    if (o->m_statHighest == 0 || o->m_statHighest < fps) o->m_statHighest = fps;
    if (o->m_statRecording) o->m_history.emplace_back(o->m_prevDrawCalls, o->m_framesPerSecond);
  }
  TakeScreenshot();
  o->m_inFrame = 0;
}

// ---------------------------------------------------------------------------
// Texture and cubemap lists

D3DTexture* D3DInterface::LoadTexture(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                      int32_t unique, int32_t reducible, int32_t terrain) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  // A shared texture is matched on its name and all its options, and each hit adds a reference, so
  // every LoadTexture needs its own ReleaseTexture. A unique request skips the search and gets a
  // new record.
  if (!unique)
    for (D3DTexture* t : o->m_textures)
      if (t->Matches(name, mipmapped, compressed, format, reducible, terrain)) {
        ++t->referenceCount;
        return t;
      }
  D3DTexture* t = new D3DTexture();
  t->LoadFromFile(name, mipmapped, compressed, format, unique, reducible, terrain);
  o->m_textures.push_back(t);
  return t;
}

D3DTexture* D3DInterface::CreateTexture(int32_t width, int32_t height, int32_t mipmapped, int32_t compressed,
                                        D3DFORMAT format, int32_t renderTarget, int32_t dynamic) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  D3DTexture* t = new D3DTexture();
  t->Create(width, height, mipmapped, compressed, format, renderTarget, dynamic);
  o->m_textures.push_back(t);
  return t;
}

D3DTexture* D3DInterface::CreateTextureWithFallback(int32_t width, int32_t height, int32_t mipmapped,
                                                    int32_t compressed, D3DFORMAT format, D3DFORMAT fallbackFormat,
                                                    int32_t renderTarget, int32_t dynamic, int32_t packed) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  D3DTexture* t = new D3DTexture();
  t->CreateWithFallback(width, height, mipmapped, compressed, format, fallbackFormat, renderTarget, dynamic, packed);
  o->m_textures.push_back(t);
  return t;
}

D3DTexture* D3DInterface::CreateDepthTexture(int32_t width, int32_t height, D3DFORMAT format) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  D3DTexture* t = new D3DTexture();
  t->CreateDepth(width, height, format);
  o->m_textures.push_back(t);
  return t;
}

int32_t D3DInterface::ReleaseTexture(D3DTexture* texture) {
  D3DInterface* o = Object();
  if (!o) return -1;
  auto& list = o->m_textures;
  if (list.empty() || !texture) {
    ReportError(nullptr);
    return -1;
  }
  // The pointer is looked up before it is dereferenced, so one that is not in the list is reported
  // and never touched.
  auto it = std::find(list.begin(), list.end(), texture);
  if (it == list.end()) {
    ReportError(nullptr);
    return -1;
  }
  int32_t index = (int32_t)(it - list.begin());
  // The list index comes back only while references remain. With a count of 2 the first release
  // returns the index and the second deletes the texture and returns -1, the same value as for an
  // error.
  if (--texture->referenceCount > 0) return index;
  list.erase(it);
  texture->ReleaseD3D();
  delete texture;
  return -1;
}

D3DCubemap* D3DInterface::LoadCubemap(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                      int32_t unique) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  // Sharing works as for textures. LoadFromFile returns nothing, so a cubemap that failed to load
  // is still listed and returned, with a null Direct3D texture.
  if (!unique)
    for (D3DCubemap* c : o->m_cubemaps)
      if (c->Matches(name, mipmapped, compressed, format)) {
        ++c->referenceCount;
        return c;
      }
  D3DCubemap* c = new D3DCubemap();
  c->LoadFromFile(name, mipmapped, compressed, format, unique);
  o->m_cubemaps.push_back(c);
  return c;
}

D3DCubemap* D3DInterface::CreateCubemap(int32_t edge, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                        int32_t renderTarget) {
  D3DInterface* o = Object();
  if (!o) return nullptr;
  D3DCubemap* c = new D3DCubemap();
  c->Create(edge, mipmapped, compressed, format, renderTarget);
  o->m_cubemaps.push_back(c);
  return c;
}

void D3DInterface::ReleaseCubemap(D3DCubemap* cubemap) {
  D3DInterface* o = Object();
  if (!o) return;
  auto& list = o->m_cubemaps;
  auto it = std::find(list.begin(), list.end(), cubemap);
  // The iterator is tested before the count is touched, so null and unlisted pointers end here
  // with a report.
  if (list.empty() || !cubemap || it == list.end()) {
    ReportError(nullptr);
    return;
  }
  if (--cubemap->referenceCount > 0) return;
  list.erase(it);
  // D3DCubemap has no destructor that releases the Direct3D texture, so deleting the record
  // without this call would leak it.
  cubemap->ReleaseD3D();
  delete cubemap;
}

void D3DInterface::ReloadTextures() {
  D3DInterface* o = Object();
  if (!o) return;
  CallService(g_D3DServices.print, "Reloading textures ...");
  // Records are reloaded in place, so D3DTexture and D3DCubemap pointers held elsewhere stay
  // valid. Direct3D pointers fetched from a cubemap earlier must be fetched again.
  for (D3DTexture* t : o->m_textures) t->Reload();
  CallService(g_D3DServices.print, "Reloading cubemaps ...");
  for (D3DCubemap* c : o->m_cubemaps) c->Reload();
  CallService(g_D3DServices.print, "Done.");
}

void D3DInterface::ListUnreleasedTextures(const char* heading) {
  D3DInterface* o = Object();
  if (!o) return;
  bool headed = false;
  for (D3DTexture* t : o->m_textures) {
    // Textures without a name are left out. The heading is written just before the first named
    // one, so a list with none produces no output.
    if (!t->name[0]) continue;
    if (!DebugOutputSink) return;
    if (heading && !headed) DebugOutputSink(heading);
    headed = true;
    DebugOutputSink(t->name);
    DebugOutputSink("\n");
  }
}

void D3DInterface::DeleteAllTextures() {
  D3DInterface* o = Object();
  if (!o) return;
  // Reference counts are ignored here: each record is deleted however many holders it has, and
  // their pointers must not be used afterwards.
  for (D3DTexture* t : o->m_textures) {
    t->ReleaseD3D();
    delete t;
  }
  o->m_textures.clear();
}

void D3DInterface::DeleteAllCubemaps() {
  D3DInterface* o = Object();
  if (!o) return;
  for (D3DCubemap* c : o->m_cubemaps) {
    c->ReleaseD3D();
    delete c;
  }
  o->m_cubemaps.clear();
}

const std::vector<D3DTexture*>& D3DInterface::GetTextureList() {
  // The static empty list gives the returned reference something lasting to point to when there is
  // no device object. Otherwise the caller sees the live list, which loading and releasing
  // textures change, so neither should happen while iterating over it.
  static const std::vector<D3DTexture*> none;
  return Object() ? s_object->m_textures : none;
}

const std::vector<D3DCubemap*>& D3DInterface::GetCubemapList() {
  static const std::vector<D3DCubemap*> none;
  return Object() ? s_object->m_cubemaps : none;
}
