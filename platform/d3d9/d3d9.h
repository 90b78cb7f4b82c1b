// The device layer: Direct3D 9 shaped objects drawn through OpenGL 3.3 core,
// or recorded without drawing by the null backend. Objects are reference
// counted; Release frees an object when its count reaches zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9types.h"

class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DBaseTexture9;
class D3D9Backend;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
struct D3D9ShaderState;
struct D3D9Recording;
struct D3D9StateSnapshot;

class D3D9Object {
 public:
  ULONG AddRef();
  ULONG Release();
  ULONG RefCount() const { return m_refs; }

 protected:
  D3D9Object() = default;
  virtual ~D3D9Object() = default;
  D3D9Object(const D3D9Object&) = delete;
  D3D9Object& operator=(const D3D9Object&) = delete;

 public:
  // Layer internals: a sub-object (a texture level) lives as long as its container.
  D3D9Object* m_container = nullptr;

 private:
  ULONG m_refs = 1;
};

class IDirect3DResource9 : public D3D9Object {
 public:
  HRESULT GetDevice(IDirect3DDevice9** device);
  D3DPOOL GetPool() const { return m_pool; }
  virtual D3DRESOURCETYPE GetType() const = 0;

  // Layer internals.
  IDirect3DDevice9* m_device = nullptr;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  DWORD m_usage = 0;
  uint32_t m_gpu = 0;  // backend object name (texture, buffer or query)
  bool m_counted = false;  // counted among the default-pool objects that block Reset

 protected:
  IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage);
  ~IDirect3DResource9() override;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();
  HRESULT GetContainer(IDirect3DBaseTexture9** container);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }

  // Layer internals.
  IDirect3DSurface9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT width,
                    UINT height, IDirect3DBaseTexture9* container, UINT face, UINT level);
  ~IDirect3DSurface9() override;
  UINT Pitch() const;
  size_t ByteSize() const;
  uint8_t* Memory();  // the system copy, allocated on first use
  bool IsRenderable() const { return (m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0; }
  // Frees the system copy of a render target whose pixels the drawing
  // backend holds; the next lock reads them back.
  void DropRenderTargetCopy();
  bool DropsRenderTargetCopy() const;  // whether DropRenderTargetCopy frees it now
  // Frees the system copy of a texture level once the driver holds its
  // pixels, for levels written once (loaded pictures); a level locked again
  // keeps its copy from then on, so it is not read back at every lock.
  void DropUploadedCopy();

  D3DFORMAT m_format;
  UINT m_width, m_height;
  IDirect3DBaseTexture9* m_texture;  // null for a standalone surface
  UINT m_face, m_level;
  D3DMULTISAMPLE_TYPE m_multisample = D3DMULTISAMPLE_NONE;
  BOOL m_lockable = 1;
  std::vector<uint8_t> m_memory;
  bool m_locked = false;
  bool m_lockReadOnly = false;
  RECT m_lockRect{};
  bool m_memoryStale = false;  // the GPU copy is newer than the system copy
  uint8_t m_writes = 0;        // 1 after a first whole write, 2 once locked again or written in part
  // A target level whose texture has no driver storage yet, cleared whole:
  // the clear is made when the storage is (drawn into with colour, drawn
  // with, copied or read).
  bool m_clearPending = false;
  D3DCOLOR m_pendingClearColor = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  DWORD GetLevelCount() const { return (DWORD)m_levels; }
  D3DFORMAT Format() const { return m_format; }
  // Most detailed level sampled, for managed textures; returns the previous one.
  DWORD SetLOD(DWORD lod);
  DWORD GetLOD() const { return m_lod; }

  // Layer internals.
  D3DFORMAT m_format;
  UINT m_levels;
  UINT m_faces;
  std::vector<IDirect3DSurface9*> m_surfaces;  // face-major: face * levels + level
  DWORD m_samplerStamp = 0;                    // sampler state last applied to the GPU texture
  DWORD m_appliedSampler[D3D9_SAMPLERSTATE_COUNT] = {};
  DWORD m_lod = 0;
  DWORD m_baseLevel = 0;  // the level-of-detail the GPU texture was last given
  // The backend gives the GPU texture its levels when it is first drawn with
  // or copied from; until then the levels' system copies hold the pixels.
  bool m_storagePending = false;

 protected:
  IDirect3DBaseTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT width,
                        UINT height, UINT levels, UINT faces);
  ~IDirect3DBaseTexture9() override;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(UINT level);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }

  IDirect3DTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT width, UINT height,
                    UINT levels)
      : IDirect3DBaseTexture9(device, pool, usage, format, width, height, levels, 1) {}
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_CUBETEXTURE; }

  IDirect3DCubeTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT edge,
                        UINT levels)
      : IDirect3DBaseTexture9(device, pool, usage, format, edge, edge, levels, 6) {}
};

// A volume texture: uncompressed formats only; each level keeps its texels
// in memory (slices of rows, tightly packed) and sends a level to the GPU
// when it is unlocked.
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc);
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
  HRESULT UnlockBox(UINT level);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VOLUMETEXTURE; }

  // Layer internals.
  IDirect3DVolumeTexture9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT width,
                          UINT height, UINT depth, UINT levels);
  UINT LevelWidth(UINT level) const { return std::max(1u, m_width >> level); }
  UINT LevelHeight(UINT level) const { return std::max(1u, m_height >> level); }
  UINT LevelDepth(UINT level) const { return std::max(1u, m_depth >> level); }
  UINT RowPitch(UINT level) const;
  UINT m_width, m_height, m_depth;
  std::vector<std::vector<uint8_t>> m_levelMemory;
  int m_lockedLevel = -1;
  bool m_lockReadOnly = false;
};

// Vertex and index buffers share one implementation.
class D3D9Buffer : public IDirect3DResource9 {
 public:
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  // Lock, copy of size bytes from data, unlock, with the copy made once: the
  // device takes the bytes straight from data. The system copy is kept only
  // where something reads it (a buffer that is not write-only, a recording
  // device), so a later Lock of a write-only buffer may show older bytes.
  HRESULT Write(UINT offset, UINT size, const void* data, DWORD flags);

  // Layer internals.
  // Without systemCopy (a write-only vertex buffer of a device that draws and
  // does not record) the device keeps no copy: a lock writes into a block
  // that the unlock hands to the driver and frees.
  D3D9Buffer(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length, bool systemCopy = true);
  ~D3D9Buffer() override;
  UINT Length() const { return m_length; }
  bool HasSystemCopy() const { return !m_memory.empty(); }
  UINT m_length;
  std::vector<uint8_t> m_memory;  // the system copy, or empty
  std::unique_ptr<uint8_t[]> m_lockBlock;
  bool m_locked = false;
  bool m_lockDiscard = false;
  UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
};

class IDirect3DVertexBuffer9 : public D3D9Buffer {
 public:
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
  IDirect3DVertexBuffer9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length, DWORD fvf,
                         bool systemCopy = true)
      : D3D9Buffer(device, pool, usage, length, systemCopy), m_fvf(fvf) {}
  DWORD m_fvf;
};

class IDirect3DIndexBuffer9 : public D3D9Buffer {
 public:
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }
  IDirect3DIndexBuffer9(IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length, D3DFORMAT format)
      : D3D9Buffer(device, pool, usage, length), m_format(format) {}
  // Lowest and highest index of count indices from start (which must lie
  // inside the buffer); remembered until the buffer is written again.
  std::pair<uint32_t, uint32_t> IndexRange(UINT start, UINT count);
  D3DFORMAT m_format;
  std::vector<std::pair<uint64_t, std::pair<uint32_t, uint32_t>>> m_ranges;
};

class IDirect3DStateBlock9 : public D3D9Object {
 public:
  HRESULT Capture();
  HRESULT Apply();

  // Layer internals.
  IDirect3DStateBlock9(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type);
  ~IDirect3DStateBlock9() override;
  IDirect3DDevice9* m_device;
  std::unique_ptr<D3D9StateSnapshot> m_state;
};

class IDirect3DQuery9 : public D3D9Object {
 public:
  D3DQUERYTYPE GetType() const { return m_type; }
  DWORD GetDataSize() const { return m_type == D3DQUERYTYPE_OCCLUSION ? 4 : 4; }
  HRESULT Issue(DWORD flags);
  HRESULT GetData(void* data, DWORD size, DWORD flags);

  // Layer internals.
  IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type);
  ~IDirect3DQuery9() override;
  IDirect3DDevice9* m_device;
  D3DQUERYTYPE m_type;
  uint32_t m_gpu = 0;
  bool m_issued = false;
  DWORD m_result = 0;
};

// Which backend Direct3DCreate9 makes devices with.
enum D3D9BackendKind { D3D9_BACKEND_OPENGL = 0, D3D9_BACKEND_NULL = 1 };

// What the adapter reports; tests replace it to stand in for other cards.
struct D3D9AdapterProfile {
  D3DCAPS9 caps;
  D3DADAPTER_IDENTIFIER9 identifier;
  DWORD multisampleTypes;  // bit n: multisample type n is supported
  DWORD multisampleQualityLevels;
  BOOL textureCompression;
  BOOL postPixelShaderBlending;
  D3DDISPLAYMODE displayMode;
};

class IDirect3D9 : public D3D9Object {
 public:
  UINT GetAdapterCount() const { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out);
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multisample, DWORD* qualityLevels);
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

  // Layer internals.
  IDirect3D9(D3D9BackendKind kind, const D3D9AdapterProfile& profile);
  D3D9BackendKind m_kind;
  D3D9AdapterProfile m_profile;
};

struct D3D9DeviceState;

class IDirect3DDevice9 : public D3D9Object {
 public:
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);
  HRESULT Present(const RECT* src, const RECT* dst, HWND window, const void* dirtyRegion);
  HRESULT EvictManagedResources() { return D3D_OK; }
  UINT GetAvailableTextureMem() { return 512u << 20; }
  HRESULT GetDirect3D(IDirect3D9** d3d);
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination);
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp);
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp);

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* shared);
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* shared);
  // Not as a render target or depth surface, and not in a compressed format.
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* shared);
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* shared);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* shared);
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* shared);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* shared);
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destRect, DWORD filter);
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);

  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT GetMaterial(D3DMATERIAL9* material);
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT GetLight(DWORD index, D3DLIGHT9* light);
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT GetLightEnable(DWORD index, BOOL* enable);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block);
  HRESULT BeginStateBlock();
  HRESULT EndStateBlock(IDirect3DStateBlock9** block);
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT GetScissorRect(RECT* rect);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
  HRESULT SetFVF(DWORD fvf);
  HRESULT GetFVF(DWORD* fvf);
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
  HRESULT GetIndices(IDirect3DIndexBuffer9** buffer);
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);
  // Shaders from D3DXAssembleShader code (platform/d3d9/d3d9_shader.h).
  HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader);
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);

  // Layer internals.
  IDirect3DDevice9(IDirect3D9* d3d, HWND window, const D3DPRESENT_PARAMETERS& params);
  ~IDirect3DDevice9() override;
  bool Initialise();
  void ApplyScreenMode();
  void ResetStateToDefaults();
  void CreateSwapChainSurfaces();
  void ReleaseSwapChainSurfaces();
  // Called before anything writes into `target`: the last presented picture
  // leaves the back buffer then, so once a front picture is asked for it is
  // copied into the front surface first.
  void BeforeWriting(IDirect3DSurface9* target) {
    if (m_backIsPresented && target == m_backBuffer) KeepPresentedPicture();
  }
  void BeforeDrawing();  // BeforeWriting for every bound render target
  void KeepPresentedPicture();
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed, INT baseVertex, UINT minIndex,
               UINT numVertices, UINT start, const void* upIndices, D3DFORMAT upIndexFormat,
               const void* upVertices, UINT upStride);
  void Record(struct D3D9Event&& event);

  IDirect3D9* m_d3d;
  HWND m_window;
  D3DPRESENT_PARAMETERS m_params;
  std::unique_ptr<D3D9Backend> m_backend;
  std::unique_ptr<D3D9DeviceState> m_state;
  std::unique_ptr<D3D9Recording> m_recording;
  IDirect3DSurface9* m_backBuffer = nullptr;
  IDirect3DSurface9* m_autoDepth = nullptr;
  // The last presented picture: the back buffer holds it from a Present
  // until it is next written. The front surface is made only once
  // GetFrontBufferData has asked for it, and from then on takes each
  // presented picture just before the back buffer is written again.
  IDirect3DSurface9* m_frontBuffer = nullptr;
  bool m_backIsPresented = false;  // the back buffer holds the last presented picture
  bool m_frontHoldsPicture = false;  // the front surface holds it
  bool m_keepsFront = false;       // GetFrontBufferData was called
  bool m_presentedOnce = false;    // a picture was presented since the swap chain was made
  IDirect3DStateBlock9* m_recordingBlock = nullptr;
  D3DGAMMARAMP m_gamma{};
  bool m_inScene = false;
  bool m_lost = false;
  int m_lostTestsLeft = 0;
  HRESULT m_nextResetResult = D3D_OK;
  bool m_filterRedundantStates = true;
  int m_defaultPoolObjects = 0;  // live default-pool resources, which block Reset
  uint64_t m_drawsSent = 0;      // draws handed to the backend since creation
  std::shared_ptr<D3D9ShaderState> m_shaders;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Backend selection and adapter profile of the next Direct3DCreate9. The
// backend can also be chosen by the environment: Z4410_D3D9_BACKEND=null.
void D3D9_SetBackend(D3D9BackendKind kind);
D3D9BackendKind D3D9_GetBackend();
const D3D9AdapterProfile& D3D9_DefaultAdapterProfile();
// Null restores the default profile.
void D3D9_SetAdapterProfile(const D3D9AdapterProfile* profile);
// On, the default profile of the OpenGL backend offers the sample counts the
// OpenGL driver has (Window_GLSampleCounts) as multisample types; off (the
// default, for tools and tests that draw with fixed pictures) it offers none.
void D3D9_UseDriverSampleCounts(bool on);

// Test hook: OpenGL never loses its context, so a loss is simulated. The next
// Present reports D3DERR_DEVICELOST; TestCooperativeLevel then reports
// D3DERR_DEVICELOST lostTests times and D3DERR_DEVICENOTRESET after that.
void D3D9_SimulateDeviceLoss(IDirect3DDevice9* device, int lostTests);
// Test hook: the result the next Reset reports instead of resetting.
void D3D9_SetNextResetResult(IDirect3DDevice9* device, HRESULT result);
// Redundant-state filtering (on by default): a state set to the value it
// already has is neither recorded nor sent to the backend.
void D3D9_SetRedundantStateFiltering(IDirect3DDevice9* device, bool on);
// Code that drew with OpenGL itself calls this before the device draws again.
void D3D9_ForgetGpuState(IDirect3DDevice9* device);
// Number of live default-pool resources; Reset fails while it is not zero.
int D3D9_DefaultPoolObjectCount(IDirect3DDevice9* device);
// Draws the device has handed to its backend since it was made, whatever
// called it (a lost device or a refused draw sends none).
uint64_t D3D9_DrawsSent(IDirect3DDevice9* device);

// Bytes per vertex of a flexible vertex format, and the size of a format's
// row of `width` texels (block rows for compressed formats).
UINT D3D9_FVFSize(DWORD fvf);
UINT D3D9_FormatBitsPerPixel(D3DFORMAT format);
bool D3D9_IsCompressedFormat(D3DFORMAT format);
bool D3D9_IsDepthFormat(D3DFORMAT format);
