// The device: state, resource creation, scenes, draws and the simulated loss.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"
#include "platform/window/window.h"

namespace {

// Counts for nothing until D3D9_SetBackend raises g_backendChosen; up to then D3D9_GetBackend
// decides from the environment instead.
D3D9BackendKind g_backendKind = D3D9_BACKEND_OPENGL;
bool g_backendChosen = false;
// While true, g_profile belongs to whoever called D3D9_SetAdapterProfile and is left alone; while
// false, CurrentProfile rebuilds g_profile each time it is asked.
bool g_profileOverridden = false;
bool g_driverSampleCounts = false;
D3D9AdapterProfile g_profile;

// Render states are stored as DWORDs, so float-valued ones hold the float's bit pattern, not a
// converted integer: 1.0f is kept as 0x3F800000. The memcpy gets those bits without breaking the
// aliasing rules.
DWORD FloatBits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Starts from an all-zero profile, so a capability not set below reads as absent. The numbers are
// more than information for the program: the Create methods of the device refuse sizes beyond the
// texture and volume limits given here, and the multisample and compression fields decide what the
// format checks accept.
D3D9AdapterProfile MakeDefaultProfile() {
  D3D9AdapterProfile p{};
  D3DCAPS9& c = p.caps;
  c.DeviceType = D3DDEVTYPE_HAL;
  c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANAUTOGENMIPMAP;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                        D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_SCISSORTEST |
                 D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
  c.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP |
                  D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_VOLUMEMAP;
  c.MaxTextureWidth = c.MaxTextureHeight = 8192;
  // One limit for all three dimensions; CreateVolumeTexture compares width, height and depth with
  // it.
  c.MaxVolumeExtent = 256;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 8192;
  c.MaxAnisotropy = 16;
  c.MaxVertexW = 1e10f;
  c.StencilCaps = 0x1FF;
  c.FVFCaps = 8;
  c.TextureOpCaps = 0x03FFFFFF;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 0;
  c.MaxVertexBlendMatrices = 1;
  c.MaxVertexBlendMatrixIndex = 0;
  c.MaxPointSize = 256.0f;
  c.MaxPrimitiveCount = 0x00FFFFFF;
  c.MaxVertexIndex = 0x00FFFFFF;
  // Matches the state snapshot, which has room for one stream, one offset and one stride.
  c.MaxStreams = 1;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(2, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = D3DPS_VERSION(2, 0);
  c.PixelShader1xMaxValue = 8.0f;
  // Must agree with the four-entry renderTargets array and with the index check in SetRenderTarget
  // and GetRenderTarget.
  c.NumSimultaneousRTs = 4;
  c.MasterAdapterOrdinal = 0;
  c.NumberOfAdaptersInGroup = 1;
  D3DADAPTER_IDENTIFIER9& id = p.identifier;
  strcpy(id.Driver, "opengl");
  strcpy(id.Description, "OpenGL 3.3 device");
  strcpy(id.DeviceName, "\\\\.\\DISPLAY1");
  id.WHQLLevel = 1;
  // A bit mask in which bit n stands for multisample type n. Zero leaves only D3DMULTISAMPLE_NONE,
  // until CurrentProfile fills in the window system's counts.
  p.multisampleTypes = 0;
  p.multisampleQualityLevels = 1;
  p.textureCompression = 1;
  p.postPixelShaderBlending = 1;
  // The single mode the adapter enumerates; GetAdapterModeCount answers 1 for this format and 0
  // for others, so the two have to change together.
  p.displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
  return p;
}

// Rebuilds the default on every call, so a later change of backend or of the sample count switch
// is picked up, and a profile that was overridden earlier leaves nothing behind. The reference
// points at the one global, which the next call may overwrite.
const D3D9AdapterProfile& CurrentProfile() {
  if (!g_profileOverridden) {
    g_profile = MakeDefaultProfile();
    // The null backend keeps the mask at zero, so its answers do not depend on the machine's
    // graphics driver.
    if (g_driverSampleCounts && D3D9_GetBackend() == D3D9_BACKEND_OPENGL)
      g_profile.multisampleTypes = Window_GLSampleCounts();
  }
  return g_profile;
}

bool FormatSupported(D3DFORMAT f) { return D3D9_FormatBitsPerPixel(f) != 0; }

}  // namespace

// Takes precedence over the environment variable from here on. An IDirect3D9 that already exists
// is not affected, because it took its backend kind when it was constructed.
void D3D9_SetBackend(D3D9BackendKind kind) {
  g_backendKind = kind;
  g_backendChosen = true;
}

// Without an explicit choice the environment is read on each call. Only the exact lower-case value
// "null" selects the null backend; an unset variable or another value gives OpenGL.
D3D9BackendKind D3D9_GetBackend() {
  if (!g_backendChosen) {
    const char* env = getenv("Z4410_D3D9_BACKEND");
    return (env && strcmp(env, "null") == 0) ? D3D9_BACKEND_NULL : D3D9_BACKEND_OPENGL;
  }
  return g_backendKind;
}

// Keeps its own copy, built on the first call, so the result shows neither an override nor the
// driver's sample counts.
const D3D9AdapterProfile& D3D9_DefaultAdapterProfile() {
  static const D3D9AdapterProfile p = MakeDefaultProfile();
  return p;
}

void D3D9_UseDriverSampleCounts(bool on) { g_driverSampleCounts = on; }

// The profile is copied, so the caller's may go away afterwards. Passing null ends the override,
// and the next CurrentProfile call replaces g_profile with fresh defaults. Call it before
// Direct3DCreate9, which is where the current profile is read.
void D3D9_SetAdapterProfile(const D3D9AdapterProfile* profile) {
  g_profileOverridden = profile != nullptr;
  if (profile) g_profile = *profile;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new IDirect3D9(D3D9_GetBackend(), CurrentProfile());
}

// ---------------------------------------------------------------------------

IDirect3D9::IDirect3D9(D3D9BackendKind kind, const D3D9AdapterProfile& profile) : m_kind(kind), m_profile(profile) {}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
  *id = m_profile.identifier;
  return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = m_profile.displayMode;
  return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  return adapter == 0 && format == D3DFMT_X8R8G8B8 ? 1 : 0;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  // The count check also covers a wrong adapter or format: the count is then 0, so even mode 0 is
  // out of range.
  if (mode >= GetAdapterModeCount(adapter, format) || !out) return D3DERR_INVALIDCALL;
  *out = m_profile.displayMode;
  return D3D_OK;
}

// Answers from the format helpers and the profile only; no device is needed. A refusal for a known
// adapter is D3DERR_NOTAVAILABLE rather than D3DERR_INVALIDCALL, so a program can probe one format
// after another. The adapter format and the resource type do not influence the answer.
HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE rtype,
                                      D3DFORMAT check) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (!FormatSupported(check)) return D3DERR_NOTAVAILABLE;
  // Compressed formats are for sampling only, so asking for one as a render target fails even when
  // the profile supports compression.
  if (D3D9_IsCompressedFormat(check) && (!m_profile.textureCompression || (usage & D3DUSAGE_RENDERTARGET)))
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !m_profile.postPixelShaderBlending)
    return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !D3D9_IsDepthFormat(check)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && D3D9_IsDepthFormat(check)) return D3DERR_NOTAVAILABLE;
  (void)rtype;
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL,
                                               D3DMULTISAMPLE_TYPE type, DWORD* quality) {
  // The upper bound of 16 also keeps the shift in the next line within the width of the mask.
  if (adapter != 0 || type > 16 || !FormatSupported(format)) return D3DERR_INVALIDCALL;
  // The shift binds tighter than the &, so this tests bit number type. With a mask of 0x14 (bits 2
  // and 4), type 4 gives 0x14 >> 4 = 1 and passes, while type 8 gives 0 and fails. No
  // multisampling passes whatever the mask is.
  bool ok = type == D3DMULTISAMPLE_NONE || (m_profile.multisampleTypes >> type & 1);
  // A supported type reports at least one quality level even if the profile says 0, and an
  // unsupported one reports 0. The count is written in both cases, before the result is returned.
  if (quality) *quality = ok ? std::max<DWORD>(1, m_profile.multisampleQualityLevels) : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  *caps = m_profile.caps;
  return D3D_OK;
}

// Validates the parameters, builds the device object and then lets Initialise do the part that can
// fail. *out is cleared early, so a failure after the first check leaves the caller with null and
// not with a half-made device.
HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focus, DWORD, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** out) {
  if (adapter != 0 || !params || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The device window wins over the focus window. Only the null backend can do without both.
  HWND window = params->hDeviceWindow ? params->hDeviceWindow : focus;
  if (!window && m_kind != D3D9_BACKEND_NULL) return D3DERR_INVALIDCALL;
  if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  // Written into the caller's structure, so the program can read which format it was given.
  if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (params->MultiSampleType != D3DMULTISAMPLE_NONE &&
      FAILED(CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, params->BackBufferFormat, params->Windowed,
                                        params->MultiSampleType, nullptr)))
    return D3DERR_INVALIDCALL;
  auto* device = new IDirect3DDevice9(this, window, *params);
  // Initialise is separate from the constructor because a constructor cannot report that the
  // backend failed to start.
  if (!device->Initialise()) {
    device->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *out = device;
  return D3D_OK;
}

// ---------------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, HWND window, const D3DPRESENT_PARAMETERS& params)
    : m_d3d(d3d), m_window(window), m_params(params), m_state(new D3D9DeviceState), m_recording(new D3D9Recording) {
  // The device reads limits and caps through m_d3d for its whole life, so it holds a reference;
  // the destructor gives it back as its last step.
  m_d3d->AddRef();
  m_backend = d3d->m_kind == D3D9_BACKEND_NULL ? D3D9_CreateNullBackend() : D3D9_CreateGLBackend();
  // On the null backend, events are recorded from the start. A drawing device records only after
  // D3D9_SetRecording turns it on.
  m_recording->enabled = m_backend->IsNull();
  // The identity ramp over the full 16-bit range. The factor 257 maps 0 to 0, 128 to 32896 and 255
  // to exactly 65535; a factor of 256 would stop at 65280, short of full white.
  for (int i = 0; i < 256; ++i) m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = (WORD)(i * 257);
}

// A full-screen device covers the desktop with its window (the back buffer
// is scaled to it); a windowed one leaves the window as its style says.
void IDirect3DDevice9::ApplyScreenMode() {
  if (m_window && !m_backend->IsNull()) Window_SetFullScreen(m_window, !m_params.Windowed);
}

// The order matters. The backend has to be running before CreateSwapChainSurfaces asks it for GPU
// copies, and the surfaces have to exist before ResetStateToDefaults binds them as render target 0
// and depth buffer.
bool IDirect3DDevice9::Initialise() {
  if (!m_backend->Init(this)) return false;
  ApplyScreenMode();
  CreateSwapChainSurfaces();
  ResetStateToDefaults();
  return true;
}

// Undoes the full-screen changes first, then releases the surfaces while the backend that made
// their GPU copies still exists, then the backend, and the IDirect3D9 reference last. m_backend is
// tested for null before IsNull is asked.
IDirect3DDevice9::~IDirect3DDevice9() {
  if (!m_params.Windowed && m_window && m_backend && !m_backend->IsNull()) Window_RestoreGamma();
  // The program may have destroyed its window before releasing the device, hence the IsWindow
  // test.
  if (!m_params.Windowed && m_window && m_backend && !m_backend->IsNull() && IsWindow(m_window))
    Window_SetFullScreen(m_window, false);
  ReleaseSwapChainSurfaces();
  if (m_recordingBlock) m_recordingBlock->Release();
  m_recording.reset();
  m_backend.reset();
  m_d3d->Release();
}

// Makes the back buffer and, if asked for, a depth buffer of the same size and sample type. They
// are built here and not through MakeSurface, so they are not added to m_defaultPoolObjects;
// otherwise Reset would always find that count above zero. Reset looks at their reference counts
// instead.
void IDirect3DDevice9::CreateSwapChainSurfaces() {
  auto* bb = new IDirect3DSurface9(this, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, m_params.BackBufferFormat,
                                   m_params.BackBufferWidth, m_params.BackBufferHeight, nullptr, 0, 0);
  bb->m_multisample = m_params.MultiSampleType;
  bb->m_lockable = (m_params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  m_backend->SurfaceCreate(bb);
  m_backBuffer = bb;
  // A new back buffer has never been shown, so the history of presents starts again. m_keepsFront
  // is left as it is: a program that once read the front buffer goes on having its pictures kept
  // after a Reset.
  m_backIsPresented = m_frontHoldsPicture = m_presentedOnce = false;
  if (m_params.EnableAutoDepthStencil) {
    auto* depth = new IDirect3DSurface9(this, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, m_params.AutoDepthStencilFormat,
                                        m_params.BackBufferWidth, m_params.BackBufferHeight, nullptr, 0, 0);
    depth->m_multisample = m_params.MultiSampleType;
    m_backend->SurfaceCreate(depth);
    m_autoDepth = depth;
  }
}

// Saves the picture last presented, just before the back buffer is overwritten. The flag is
// cleared first, so the copy is made at most once per Present, however many draws follow. Until
// GetFrontBufferData has been called once, m_keepsFront is false and no copy is paid for.
void IDirect3DDevice9::KeepPresentedPicture() {
  m_backIsPresented = false;
  if (!m_keepsFront) return;
  // Created when first needed and reused for later pictures; ReleaseSwapChainSurfaces drops it, so
  // after a Reset it is made again at the new size.
  if (!m_frontBuffer) {
    m_frontBuffer = new IDirect3DSurface9(this, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, m_params.BackBufferFormat,
                                          m_params.BackBufferWidth, m_params.BackBufferHeight, nullptr, 0, 0);
    m_backend->SurfaceCreate(m_frontBuffer);
  }
  RECT r = D3D9_FullRect(m_backBuffer);
  // Both surfaces have the same size and use the same rectangle, so the copy does not scale.
  m_backend->Copy(m_backBuffer, r, m_frontBuffer, r, D3DTEXF_POINT);
  m_frontHoldsPicture = true;
}

// Has to run before the backend writes to the current targets. It does something only for the
// first such write after a Present, and only if the back buffer is bound in one of the four slots;
// drawing into another target leaves the presented picture intact.
void IDirect3DDevice9::BeforeDrawing() {
  if (!m_backIsPresented) return;
  for (IDirect3DSurface9* s : m_state->renderTargets)
    if (s == m_backBuffer) return KeepPresentedPicture();
}

void IDirect3DDevice9::ReleaseSwapChainSurfaces() {
  // Each pointer is nulled after its release, so a second call finds nothing to do. The front and
  // depth buffers may never have been made.
  for (IDirect3DSurface9** s : {&m_backBuffer, &m_frontBuffer, &m_autoDepth}) {
    if (*s) (*s)->Release();
    *s = nullptr;
  }
}

// Brings the snapshot to Direct3D's documented defaults, for a new device and after Reset. The
// memset makes every state not listed below 0 or null, including textures, stream and indices. It
// relies on m_params and the swap chain's surfaces being current.
void IDirect3DDevice9::ResetStateToDefaults() {
  D3D9StateSnapshot& s = m_state->s;
  memset(&s, 0, sizeof(s));
  DWORD* rs = s.renderStates;
  // Depth testing starts on only when the device made a depth buffer of its own.
  rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float-valued states go through FloatBits; assigning 1.0f directly would store the integer 1,
  // which read back as a float is almost zero.
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (DWORD i = 0; i < D3D9_STAGE_COUNT; ++i) {
    DWORD* t = s.stageStates[i];
    // Stage 0 multiplies the texture by the current colour, which at the first stage is the
    // diffuse colour. D3DTOP_DISABLE on stage 1 ends the chain there, so later stages take no part
    // until a program enables them in order.
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the texture coordinate set of its own number.
    t[D3DTSS_TEXCOORDINDEX] = i;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (DWORD i = 0; i < D3D9_SAMPLER_COUNT; ++i) {
    DWORD* ss = s.samplerStates[i];
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    // Without a mip filter only the largest level is sampled, even if a texture has more.
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // The memset left these matrices all zero, which would collapse every vertex to a single point.
  for (auto& m : s.transforms) m = Identity();
  s.viewport = D3DVIEWPORT9{0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
  s.scissor = RECT{0, 0, (LONG)m_params.BackBufferWidth, (LONG)m_params.BackBufferHeight};
  for (auto& l : s.lights) {
    l = D3DLIGHT9{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    l.Direction = D3DVECTOR{0, 0, 1};
  }
  // These are plain pointers without a reference of their own, here as in SetRenderTarget.
  // D3D9_ForgetSurface clears them when a surface goes away.
  memset(m_state->renderTargets, 0, sizeof(m_state->renderTargets));
  m_state->renderTargets[0] = m_backBuffer;
  m_state->depthStencil = m_autoDepth;
  // Raises all version counters, so a backend that compares versions drops everything it cached
  // for the earlier state.
  m_state->Touch(D3D9_DIRTY_ALL);
}

// Does not look at the enabled flag itself. The callers test it first, which also saves building
// the event when nobody records.
void IDirect3DDevice9::Record(D3D9Event&& e) { m_recording->events.push_back(std::move(e)); }

// Objects that go away leave the device state and every state block.
void D3D9_ForgetInBlocks(const void* object);

// State blocks are cleaned first, because they may hold the texture even when there is no device
// state left to search. The loop runs over all slots, since one texture can be bound to several.
void D3D9_ForgetTexture(IDirect3DDevice9* d, IDirect3DBaseTexture9* t) {
  D3D9_ForgetInBlocks(t);
  if (!d || !d->m_state) return;
  for (auto& slot : d->m_state->s.textures)
    if (slot == t) slot = nullptr;
}

// Unlike textures and buffers, surfaces are not looked up in state blocks: render targets and
// depth buffer are kept beside the snapshot, not inside it.
void D3D9_ForgetSurface(IDirect3DDevice9* d, IDirect3DSurface9* s) {
  if (!d || !d->m_state) return;
  for (auto& rt : d->m_state->renderTargets)
    if (rt == s) rt = nullptr;
  if (d->m_state->depthStencil == s) d->m_state->depthStencil = nullptr;
}

// Serves vertex and index buffers alike by comparing them as their common base type.
void D3D9_ForgetBuffer(IDirect3DDevice9* d, D3D9Buffer* b) {
  D3D9_ForgetInBlocks(b);
  if (!d || !d->m_state) return;
  if ((D3D9Buffer*)d->m_state->s.stream == b) d->m_state->s.stream = nullptr;
  if ((D3D9Buffer*)d->m_state->s.indices == b) d->m_state->s.indices = nullptr;
}

// ---------------------------------------------------------------------------
// Loss and presentation

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  // A lost device first answers D3DERR_DEVICELOST for the requested number of tests, then
  // D3DERR_DEVICENOTRESET until a Reset succeeds. After D3D9_SimulateDeviceLoss(d, 2) and the
  // Present that reports the loss, two calls say lost and the third says not reset.
  if (!m_lost) return D3D_OK;
  if (m_lostTestsLeft > 0) {
    --m_lostTestsLeft;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

// All refusals come before the first change, so a Reset that fails leaves the device's surfaces,
// state and loss as they were. After the checks the old surfaces are released, the new parameters
// stored, and surfaces and default state rebuilt in the same order as in Initialise.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  // A result planted by D3D9_SetNextResetResult is used up by one call; the next Reset runs
  // normally.
  if (m_nextResetResult != D3D_OK) {
    HRESULT hr = m_nextResetResult;
    m_nextResetResult = D3D_OK;
    return hr;
  }
  // Like the original device, Reset refuses while default-pool objects or
  // outside references to the swap chain's surfaces remain.
  if (m_defaultPoolObjects != 0) return D3DERR_INVALIDCALL;
  // A count of 1 is the device's own reference. A higher one means that somebody still holds the
  // surface, for example from GetBackBuffer without the matching Release.
  for (IDirect3DSurface9* s : {m_backBuffer, m_autoDepth, m_frontBuffer})
    if (s && s->RefCount() != 1) return D3DERR_INVALIDCALL;
  if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = D3DFMT_X8R8G8B8;
  // A state block still being recorded is given up, since the state it was following is about to
  // be replaced.
  if (m_recordingBlock) {
    m_recordingBlock->Release();
    m_recordingBlock = nullptr;
  }
  ReleaseSwapChainSurfaces();
  m_params = *params;
  ApplyScreenMode();
  CreateSwapChainSurfaces();
  ResetStateToDefaults();
  // The only place where a loss ends. Clearing the counter as well cancels a loss that was
  // requested but not yet reported by Present.
  m_lost = false;
  m_lostTestsLeft = 0;
  m_inScene = false;
  if (m_recording->enabled) Record(D3D9Event(D3D9_EVENT_RESET));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  if (m_lost) return D3DERR_DEVICELOST;
  // A negative m_lostTestsLeft means a loss is waiting. It is decoded here into the number of
  // tests to fail: -3 becomes 2, and -1 becomes 0.
  if (m_lostTestsLeft < 0) {  // a loss was requested: this Present reports it
    m_lost = true;
    m_lostTestsLeft = -m_lostTestsLeft - 1;
    return D3DERR_DEVICELOST;
  }
  // A scene has to be closed before its picture can be shown. A lost device is reported earlier,
  // whether or not a scene is open.
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_backend->Present(m_backBuffer);
  // The back buffer still holds the picture just shown. The flag lets GetFrontBufferData read it
  // from there, and tells BeforeDrawing to save it before the next draw.
  m_backIsPresented = m_presentedOnce = true;
  if (m_recording->enabled) Record(D3D9Event(D3D9_EVENT_PRESENT));
  return D3D_OK;
}

// The extra -1 keeps a request with no failing tests apart from no request at all: 0 is stored as
// -1, 2 as -3. Negative arguments count as 0. Nothing is lost until the next Present decodes the
// value.
void D3D9_SimulateDeviceLoss(IDirect3DDevice9* d, int lostTests) {
  if (d) d->m_lostTestsLeft = -std::max(0, lostTests) - 1;
}

void D3D9_SetNextResetResult(IDirect3DDevice9* d, HRESULT result) {
  if (d) d->m_nextResetResult = result;
}

void D3D9_SetRedundantStateFiltering(IDirect3DDevice9* d, bool on) {
  if (d) d->m_filterRedundantStates = on;
}

void D3D9_ForgetGpuState(IDirect3DDevice9* d) {
  if (d) d->m_backend->ForgetGpuState();
}

int D3D9_DefaultPoolObjectCount(IDirect3DDevice9* d) { return d ? d->m_defaultPoolObjects : 0; }
// Counts draws handed to the backend. Refused draws, draws with no primitives and draws on a lost
// device are not included, and Reset does not set the count back.
uint64_t D3D9_DrawsSent(IDirect3DDevice9* d) { return d ? d->m_drawsSent : 0; }

// The device must not be null here or in the recording functions below. Turned on late, recording
// cannot recover everything: write-only vertex buffers made earlier on a drawing device have no
// system copy, so draws from them are recorded without vertices.
void D3D9_SetRecording(IDirect3DDevice9* d, bool on) { d->m_recording->enabled = on; }
const D3D9Recording& D3D9_GetRecording(IDirect3DDevice9* d) { return *d->m_recording; }
void D3D9_ClearRecording(IDirect3DDevice9* d) {
  d->m_recording->events.clear();
  d->m_recording->stateCalls = 0;
}
// Counts the draws recorded since the last clearing, so it says nothing about draws made while
// recording was off; D3D9_DrawsSent counts those too.
size_t D3D9_CountDraws(IDirect3DDevice9* d) {
  return std::count_if(d->m_recording->events.begin(), d->m_recording->events.end(),
                       [](const D3D9Event& e) { return e.kind == D3D9_EVENT_DRAW; });
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = m_d3d;
  m_d3d->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) { return m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps); }

HRESULT IDirect3DDevice9::GetDisplayMode(UINT, D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  *mode = D3DDISPLAYMODE{m_params.BackBufferWidth, m_params.BackBufferHeight, 60, m_params.BackBufferFormat};
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  if (swapChain != 0 || index != 0 || !out || !m_backBuffer) return D3DERR_INVALIDCALL;
  // The caller owns this reference and has to release it; until then Reset refuses.
  m_backBuffer->AddRef();
  *out = m_backBuffer;
  return D3D_OK;
}

// Reads back the last presented picture into a system-memory A8R8G8B8 surface. The picture comes
// from the back buffer if nothing has been drawn over it since Present, otherwise from the copy
// that KeepPresentedPicture made, and is black if nothing was ever presented.
HRESULT IDirect3DDevice9::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
  if (swapChain != 0 || !dest || dest->m_pool != D3DPOOL_SYSTEMMEM || dest->m_format != D3DFMT_A8R8G8B8)
    return D3DERR_INVALIDCALL;
  if (m_lost) return D3DERR_DEVICELOST;
  // From now on every presented picture is kept until the next one. One
  // asked for after the back buffer was written again, before any was kept,
  // is gone: the read fails.
  m_keepsFront = true;
  IDirect3DSurface9* picture = m_backIsPresented ? m_backBuffer : m_frontHoldsPicture ? m_frontBuffer : nullptr;
  // No picture although one was shown means it was overwritten before keeping began. If nothing
  // was shown yet, the code goes on and delivers black.
  if (!picture && m_presentedOnce) return D3DERR_NOTAVAILABLE;
  // The picture lands at the top left of the destination; the rest is black,
  // and so is a picture before the first Present.
  uint8_t* out = dest->Memory();
  // Zeroes the whole destination, alpha included; the loop below then covers only the part both
  // sizes share.
  memset(out, 0, dest->ByteSize());
  // A 1024x768 picture read into a 1280x1024 destination copies 1024x768 pixels, and a smaller
  // destination crops it.
  UINT w = std::min(dest->m_width, m_params.BackBufferWidth), h = std::min(dest->m_height, m_params.BackBufferHeight);
  const uint8_t* in = nullptr;
  if (picture) {
    // The GPU copy is fetched only when the system copy is out of date or does not exist yet.
    if (picture->m_memoryStale || picture->m_memory.empty()) m_backend->SurfaceDownload(picture);
    picture->m_memoryStale = false;
    in = picture->Memory();
  }
  for (UINT y = 0; y < h; ++y) {
    // Rows are found through each surface's own pitch, because source and destination may differ
    // in width.
    const uint32_t* src = in ? (const uint32_t*)(in + (size_t)y * picture->Pitch()) : nullptr;
    uint32_t* dst = (uint32_t*)(out + (size_t)y * dest->Pitch());
    // The top byte of an X8R8G8B8 pixel has no defined value, so alpha is forced to 255. Without a
    // source the pixel becomes opaque black.
    for (UINT x = 0; x < w; ++x) dst[x] = (src ? src[x] : 0u) | 0xFF000000u;
  }
  // Has to wait until after the loop, because in points into the memory this call may give up.
  if (picture) picture->DropRenderTargetCopy();
  return D3D_OK;
}

// A full-screen device hands the ramp to the display; a windowed one only
// keeps it (the desktop's ramp is not the window's to change).
void IDirect3DDevice9::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  m_gamma = *ramp;
  // m_gamma was stored above in either mode, so GetGammaRamp returns the last ramp set even when
  // the display was not touched.
  if (!m_params.Windowed && m_window && !m_backend->IsNull()) {
    WindowGammaRamp r;
    memcpy(r.red, ramp->red, sizeof r.red);
    memcpy(r.green, ramp->green, sizeof r.green);
    memcpy(r.blue, ramp->blue, sizeof r.blue);
    Window_SetGammaRamp(m_window, r);
  }
}

void IDirect3DDevice9::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = m_gamma;
}

// ---------------------------------------------------------------------------
// Resource creation

HRESULT IDirect3DDevice9::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** out, void*) {
  // This and the other Create methods for textures and buffers clear *out before checking the
  // rest, so a refused call leaves null there.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (w == 0 || h == 0 || w > m_d3d->m_profile.caps.MaxTextureWidth || h > m_d3d->m_profile.caps.MaxTextureHeight ||
      !FormatSupported(format))
    return D3DERR_INVALIDCALL;
  // A managed resource is restored from its system copy. A target that the GPU writes has no
  // up-to-date system copy, and Direct3D does not allow dynamic use in this pool either.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) && pool == D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (D3D9_IsCompressedFormat(format) || D3D9_IsDepthFormat(format)))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !D3D9_IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  if (D3D9_IsCompressedFormat(format) && !m_d3d->m_profile.textureCompression) return D3DERR_INVALIDCALL;
  auto* t = new IDirect3DTexture9(this, pool, usage, format, w, h, levels);
  // System-memory and scratch textures never get a GPU copy; default and managed ones do.
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) m_backend->TextureCreate(t);
  *out = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The faces are square, so one edge length is compared with the width limit. Depth formats are
  // not offered for cubes.
  if (edge == 0 || edge > m_d3d->m_profile.caps.MaxTextureWidth || !FormatSupported(format) ||
      D3D9_IsDepthFormat(format))
    return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  auto* t = new IDirect3DCubeTexture9(this, pool, usage, format, edge, levels);
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) m_backend->TextureCreate(t);
  *out = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT w, UINT h, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const UINT limit = m_d3d->m_profile.caps.MaxVolumeExtent;
  // The remainder test admits only formats whose pixels take a whole number of bytes;
  // block-compressed formats are ruled out separately.
  if (w == 0 || h == 0 || depth == 0 || w > limit || h > limit || depth > limit || !FormatSupported(format) ||
      D3D9_IsDepthFormat(format) || D3D9_IsCompressedFormat(format) || D3D9_FormatBitsPerPixel(format) % 8 != 0)
    return D3DERR_INVALIDCALL;
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  auto* t = new IDirect3DVolumeTexture9(this, pool, usage, format, w, h, depth, levels);
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) m_backend->TextureCreate(t);
  *out = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // 256u << 20 is 268435456, so a buffer may be at most 256 MiB.
  if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
  // Nothing reads a write-only vertex buffer back on a drawing device.
  const bool systemCopy = !(usage & D3DUSAGE_WRITEONLY) || m_backend->IsNull() || m_recording->enabled;
  // The null backend and a recording device keep the bytes even for write-only buffers, because
  // recorded draws copy their vertices out of that system copy.
  auto* b = new IDirect3DVertexBuffer9(this, pool, usage, length, fvf, systemCopy);
  // Marks the buffer as included in m_defaultPoolObjects. While that count is above zero, Reset
  // refuses, so a program has to release its default-pool buffers before resetting.
  b->m_counted = pool == D3DPOOL_DEFAULT;
  if (b->m_counted) ++m_defaultPoolObjects;
  m_backend->BufferCreate(b);
  *out = b;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // There is no option to go without a system copy, even for write-only buffers: Draw reads the
  // indices on the CPU to check their range.
  auto* b = new IDirect3DIndexBuffer9(this, pool, usage, length, format);
  b->m_counted = pool == D3DPOOL_DEFAULT;
  if (b->m_counted) ++m_defaultPoolObjects;
  m_backend->BufferCreate(b);
  *out = b;
  return D3D_OK;
}

namespace {
// The common part of the three surface creators, which check their own format rules first. It
// applies the size limit, asks the adapter about multisampling, and counts default-pool surfaces
// so that Reset can refuse while they live.
HRESULT MakeSurface(IDirect3DDevice9* d, UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                    D3DMULTISAMPLE_TYPE ms, BOOL lockable, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || !FormatSupported(format)) return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE && FAILED(d->m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, 1, ms, nullptr)))
    return D3DERR_NOTAVAILABLE;
  auto* s = new IDirect3DSurface9(d, pool, usage, format, w, h, nullptr, 0, 0);
  s->m_multisample = ms;
  s->m_lockable = lockable;
  s->m_counted = pool == D3DPOOL_DEFAULT;
  if (s->m_counted) ++d->m_defaultPoolObjects;
  // Surfaces in other pools live only in system memory, such as the destinations of
  // GetRenderTargetData and GetFrontBufferData.
  if (pool == D3DPOOL_DEFAULT) d->m_backend->SurfaceCreate(s);
  *out = s;
  return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                             BOOL lockable, IDirect3DSurface9** out, void*) {
  if (D3D9_IsDepthFormat(format) || D3D9_IsCompressedFormat(format)) return D3DERR_INVALIDCALL;
  return MakeSurface(this, w, h, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, ms, lockable, out);
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                                    BOOL, IDirect3DSurface9** out, void*) {
  if (!D3D9_IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  return MakeSurface(this, w, h, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, ms, 0, out);
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** out, void*) {
  if (D3D9_IsDepthFormat(format) || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // The usage is 0, so SetRenderTarget, StretchRect and ColorFill will not accept the result as a
  // destination, but it can be locked.
  return MakeSurface(this, w, h, format, pool, 0, D3DMULTISAMPLE_NONE, 1, out);
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) {
  // The read-back neither scales, converts nor resolves samples, so size and format must match and
  // the source must not be multisampled. Equal size and format are also what make the exchange of
  // buffers below possible.
  if (!rt || !dest || !(rt->m_usage & D3DUSAGE_RENDERTARGET) || dest->m_pool != D3DPOOL_SYSTEMMEM ||
      rt->m_width != dest->m_width || rt->m_height != dest->m_height || rt->m_format != dest->m_format ||
      rt->m_multisample != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  if (m_lost) return D3DERR_DEVICELOST;
  // A drawing backend downloads on every call, whether or not the copy is marked stale. The null
  // backend is asked only when the mark is set.
  if (rt->m_memoryStale || !m_backend->IsNull()) m_backend->SurfaceDownload(rt);
  rt->m_memoryStale = false;
  // A locked destination must keep its storage, because the program holds a pointer into it; it
  // gets a copy into the same memory instead.
  if (rt->DropsRenderTargetCopy() && !dest->m_locked) {
    // The target's read-back copy would be freed next: it becomes the
    // destination's instead of being copied (one frame-sized buffer, not two).
    rt->Memory();
    dest->m_memory.swap(rt->m_memory);
  } else {
    memcpy(dest->Memory(), rt->Memory(), rt->ByteSize());
  }
  // On the exchange path the target now holds the destination's former buffer, and that is what
  // may be freed here.
  rt->DropRenderTargetCopy();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                      const RECT* dstRect, DWORD filter) {
  // Colour goes only to colour and depth only to depth, both in the default pool, and a surface
  // cannot be copied onto itself.
  if (!src || !dst || src == dst || src->m_pool != D3DPOOL_DEFAULT || dst->m_pool != D3DPOOL_DEFAULT ||
      !(dst->m_usage & D3DUSAGE_RENDERTARGET) || D3D9_IsDepthFormat(src->m_format) != D3D9_IsDepthFormat(dst->m_format))
    return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : D3D9_FullRect(src);
  RECT dr = dstRect ? *dstRect : D3D9_FullRect(dst);
  // Right and bottom are exclusive. On a 1024x768 surface {0, 0, 1024, 768} passes and {0, 0,
  // 1025, 768} does not. Empty and mirrored rectangles fail because left must be below right and
  // top below bottom.
  auto inside = [](const RECT& r, const IDirect3DSurface9* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= (LONG)s->m_width &&
           r.bottom <= (LONG)s->m_height;
  };
  if (!inside(sr, src) || !inside(dr, dst)) return D3DERR_INVALIDCALL;
  if (m_lost) return D3DERR_DEVICELOST;
  BeforeWriting(dst);
  m_backend->Copy(src, sr, dst, dr, filter);
  return D3D_OK;
}

// Fills by borrowing the backend's Clear: the surface becomes the only target for one call, then
// the former state is put back. This bypasses SetRenderTarget on purpose of state, as that would
// record an event and reset the viewport and scissor rectangle for good.
HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface || surface->m_pool != D3DPOOL_DEFAULT || !(surface->m_usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  IDirect3DSurface9* saved[4];
  memcpy(saved, m_state->renderTargets, sizeof(saved));
  IDirect3DSurface9* savedDepth = m_state->depthStencil;
  D3DVIEWPORT9 savedViewport = m_state->s.viewport;
  DWORD savedScissor = m_state->s.renderStates[D3DRS_SCISSORTESTENABLE];
  RECT savedRect = m_state->s.scissor;
  memset(m_state->renderTargets, 0, sizeof(saved));
  m_state->renderTargets[0] = surface;
  m_state->depthStencil = nullptr;
  // A Direct3D clear is limited by the scissor rectangle and the viewport, so the first is turned
  // off and the second opened to the whole surface.
  m_state->s.renderStates[D3DRS_SCISSORTESTENABLE] = 0;
  m_state->s.viewport = D3DVIEWPORT9{0, 0, surface->m_width, surface->m_height, 0, 1};
  // The state was changed directly, so the versions must be raised by hand, here and again after
  // restoring. Without the second call a backend could go on using the temporary target.
  m_state->Touch(D3D9_DIRTY_ALL);
  D3DRECT r{0, 0, (LONG)surface->m_width, (LONG)surface->m_height};
  if (rect) r = D3DRECT{rect->left, rect->top, rect->right, rect->bottom};
  BeforeWriting(surface);
  m_backend->Clear(*m_state, 1, &r, D3DCLEAR_TARGET, color, 1.0f, 0);
  memcpy(m_state->renderTargets, saved, sizeof(saved));
  m_state->depthStencil = savedDepth;
  m_state->s.viewport = savedViewport;
  m_state->s.renderStates[D3DRS_SCISSORTESTENABLE] = savedScissor;
  m_state->s.scissor = savedRect;
  m_state->Touch(D3D9_DIRTY_ALL);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // Slot 0 must have a surface; slots 1 to 3 can be emptied with null.
  if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  if (surface && !(surface->m_usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  m_state->renderTargets[index] = surface;
  if (index == 0) {
    // Setting render target 0 resets the viewport to the whole target.
    m_state->s.viewport = D3DVIEWPORT9{0, 0, surface->m_width, surface->m_height, 0.0f, 1.0f};
    m_state->s.scissor = RECT{0, 0, (LONG)surface->m_width, (LONG)surface->m_height};
  }
  // Marks everything and not just the raster part, since target, viewport and scissor may all have
  // changed.
  m_state->Touch(D3D9_DIRTY_ALL);
  if (m_recording->enabled) {
    D3D9Event e{D3D9_EVENT_SETRENDERTARGET};
    e.targetIndex = index;
    e.target = surface;
    Record(std::move(e));
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (index >= 4 || !out) return D3DERR_INVALIDCALL;
  *out = m_state->renderTargets[index];
  // An empty slot leaves null in *out and reports D3DERR_NOTFOUND; otherwise the caller receives a
  // reference to release.
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  // Null is allowed and unbinds the depth buffer, after which Clear refuses the depth and stencil
  // flags.
  if (surface && !(surface->m_usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  m_state->depthStencil = surface;
  m_state->Touch(D3D9_DIRTY_ALL);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = m_state->depthStencil;
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Scenes, clears and draws

HRESULT IDirect3DDevice9::BeginScene() {
  // Scenes do not nest. Present refuses while one is open, and a successful Reset closes it.
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  if (m_recording->enabled) Record(D3D9Event(D3D9_EVENT_BEGINSCENE));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  if (m_recording->enabled) Record(D3D9Event(D3D9_EVENT_ENDSCENE));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
  // Count and rectangles must come together or not at all; without them the clear is not limited
  // to rectangles.
  if ((count != 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_state->depthStencil) return D3DERR_INVALIDCALL;
  // A lost device pretends to succeed, so a program's frame loop runs on until Present tells it of
  // the loss. Nothing is recorded either.
  if (m_lost) return D3D_OK;
  // Only a colour clear can damage the presented picture; clearing depth or stencil leaves it as
  // it is.
  if (flags & D3DCLEAR_TARGET) BeforeDrawing();
  m_backend->Clear(*m_state, count, rects, flags, color, z, stencil);
  if (m_recording->enabled) {
    D3D9Event e{D3D9_EVENT_CLEAR};
    e.clearFlags = flags;
    e.clearColor = color;
    e.clearZ = z;
    e.clearStencil = stencil;
    e.target = m_state->renderTargets[0];
    Record(std::move(e));
  }
  return D3D_OK;
}

// All four public draw calls end here. A non-null upVertices selects the caller's memory instead
// of the bound buffers. The draw is checked first, then dropped if the device is lost, then sent
// to the backend, and finally recorded with copies of its data.
HRESULT IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, UINT count, bool indexed, INT baseVertex, UINT minIndex,
                               UINT numVertices, UINT start, const void* upIndices, D3DFORMAT upIndexFormat,
                               const void* upVertices, UINT upStride) {
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  UINT used = D3D9_VertexCountOf(type, count);
  D3D9StateSnapshot& s = m_state->s;
  bool up = upVertices != nullptr;
  UINT stride = up ? upStride : s.streamStride;
  // The stride must be at least as large as the vertex the FVF describes. A position with a
  // diffuse colour takes 12 + 4 = 16 bytes, so a stride of 12 is refused and 20 is accepted.
  if (stride == 0 || D3D9_FVFSize(s.fvf) > stride) return D3DERR_INVALIDCALL;
  // Every read the draw makes must lie inside the data it has.
  std::vector<uint32_t> indexList;
  if (indexed) {
    const uint8_t* ib = nullptr;
    size_t ibSize = 0;
    bool wide;
    if (up) {
      ib = (const uint8_t*)upIndices;
      wide = upIndexFormat == D3DFMT_INDEX32;
      // The size of the caller's array is unknown, so it is taken to be exactly what the draw
      // needs; the caller has to provide that many indices.
      ibSize = (size_t)(start + used) * (wide ? 4 : 2);
      if (!ib) return D3DERR_INVALIDCALL;
    } else {
      if (!s.indices) return D3DERR_INVALIDCALL;
      ib = s.indices->m_memory.data();
      ibSize = s.indices->m_memory.size();
      wide = s.indices->m_format == D3DFMT_INDEX32;
    }
    size_t width = wide ? 4 : 2;
    // With start 30 and 6 indices of 2 bytes, the buffer must hold (30 + 6) * 2 = 72 bytes.
    if (((size_t)start + used) * width > ibSize) return D3DERR_INVALIDCALL;
    // Unpacking the indices costs time on every draw, so it is done only for a recording or when
    // user-pointer indices have to be checked one by one.
    if (m_recording->enabled || up) {
      indexList.resize(used);
      for (UINT i = 0; i < used; ++i) {
        const uint8_t* p = ib + ((size_t)start + i) * width;
        // Put together from single bytes, low byte first, so the index data need not be aligned.
        indexList[i] = wide ? (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) : (uint32_t)(p[0] | p[1] << 8);
      }
    }
    if (!up) {
      if (!s.stream) return D3DERR_INVALIDCALL;
      std::pair<uint32_t, uint32_t> range = s.indices->IndexRange(start, used);
      // Computed in signed 64 bits, because baseVertex may be negative and the sum must not wrap.
      // With indices 0 to 3, base 100, stride 16 and no offset, the highest vertex is 103 and the
      // stream must hold 104 * 16 = 1664 bytes.
      int64_t lowest = (int64_t)range.first + baseVertex, highest = (int64_t)range.second + baseVertex;
      if (lowest < 0 || (uint64_t)s.streamOffset + (uint64_t)(highest + 1) * stride > s.stream->Length())
        return D3DERR_INVALIDCALL;
    } else {
      // The length of user vertices is not known, so minIndex + numVertices serves as the limit
      // the caller has declared. With 0 and 4, index 3 passes and index 4 is refused.
      for (uint32_t idx : indexList)
        if (idx >= minIndex + numVertices) return D3DERR_INVALIDCALL;
    }
  } else if (!up) {
    // With start 4, 6 vertices and stride 20, the stream must reach (4 + 6) * 20 = 200 bytes past
    // its offset.
    if (!s.stream || (uint64_t)s.streamOffset + ((uint64_t)start + used) * stride > s.stream->Length())
      return D3DERR_INVALIDCALL;
  }
  // Tested after the checks, so a bad call is still reported while the device is lost.
  if (m_lost) return D3D_OK;

  D3D9DrawCall call{type, count, used, indexed, baseVertex, minIndex, numVertices, start,
                    upVertices, upStride, upIndices, upIndexFormat};
  // Has to come before the backend draws, while the presented picture is still in the back buffer.
  BeforeDrawing();
  m_backend->Draw(*m_state, call);
  ++m_drawsSent;

  if (m_recording->enabled) {
    D3D9Event e{D3D9_EVENT_DRAW};
    e.primitiveType = type;
    e.primitiveCount = count;
    e.indexed = indexed;
    e.userPointer = up;
    e.baseVertex = baseVertex;
    e.minIndex = minIndex;
    e.numVertices = numVertices;
    e.start = start;
    e.stride = stride;
    e.target = m_state->renderTargets[0];
    if (m_state->program) e.program = m_state->program->name;
    e.indexList = std::move(indexList);
    const uint8_t* vb = up ? (const uint8_t*)upVertices
                      : s.stream->HasSystemCopy() ? s.stream->m_memory.data() + s.streamOffset
                                                  : nullptr;
    size_t first = 0, n = used;
    if (indexed) {
      // Buffer draws record only the declared vertex range, so index i of the list is found at i -
      // minIndex in the recorded vertices. User-pointer draws record from vertex 0 up to minIndex
      // + numVertices, so there an index applies directly.
      first = up ? 0 : (size_t)std::max<int64_t>(0, (int64_t)minIndex + baseVertex);
      n = up ? minIndex + numVertices : numVertices;
    } else {
      first = up ? 0 : start;
    }
    if (!up) {
      // A buffer without a system copy records no vertices.
      const size_t held = s.stream->m_memory.size();
      // minIndex and numVertices are the caller's claim and were not checked above, which looked
      // at the real indices. The range is therefore cut to what the buffer holds: with 100
      // vertices available, first 98 and n 4 become 98 and 2.
      size_t avail = held > s.streamOffset ? (held - s.streamOffset) / stride : 0;
      first = std::min(first, avail);
      n = std::min(n, avail - first);
    }
    if (vb) e.vertices.assign(vb + first * stride, vb + (first + n) * stride);
    // The event gets its own copy of the state, so later state changes do not alter what was
    // recorded.
    e.state = std::make_shared<D3D9StateSnapshot>(s);
    Record(std::move(e));
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
  return Draw(type, count, false, 0, 0, 0, startVertex, nullptr, D3DFMT_UNKNOWN, nullptr, 0);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                               UINT startIndex, UINT count) {
  return Draw(type, count, true, baseVertex, minIndex, numVertices, startIndex, nullptr, D3DFMT_UNKNOWN, nullptr, 0);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  // Checked here because Draw would take null vertices to mean the bound stream.
  if (!vertices) return D3DERR_INVALIDCALL;
  HRESULT hr = Draw(type, count, false, 0, 0, 0, 0, nullptr, D3DFMT_UNKNOWN, vertices, stride);
  // Like the original, a user-pointer draw unbinds stream 0 and the indices.
  m_state->s.stream = nullptr;
  // The stream is dropped even when Draw refused the call or the device is lost, so a program must
  // set it again before its next buffer draw.
  m_state->s.streamOffset = m_state->s.streamStride = 0;
  return hr;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                                 const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                                 UINT stride) {
  if (!vertices || !indices || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  HRESULT hr = Draw(type, count, true, 0, minIndex, numVertices, 0, indices, indexFormat, vertices, stride);
  // Here too the unbinding does not depend on the result, and it covers the index buffer; the next
  // indexed buffer draw fails until both are set again.
  m_state->s.stream = nullptr;
  m_state->s.streamOffset = m_state->s.streamStride = 0;
  m_state->s.indices = nullptr;
  return hr;
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  // The type is tested before the pointer, so a call with a null query tells a program whether the
  // type is supported without creating anything.
  if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // a support check
  *query = new IDirect3DQuery9(this, type);
  return D3D_OK;
}
