// What a backend does for the device: owns the GPU copies of resources,
// clears, draws, copies and presents. The device keeps all state.
#pragma once

#include "platform/d3d9/d3d9_program.h"
#include "platform/d3d9/d3d9_record.h"

// What a state change invalidates in a backend's caches.
enum : DWORD {
  D3D9_DIRTY_PROGRAM = 1,  // the generated fixed-function program
  D3D9_DIRTY_UNIFORM = 2,  // the program's inputs (matrices, colours, lights)
  D3D9_DIRTY_RASTER = 4,   // blending, depth, stencil, culling, viewport, scissor
  D3D9_DIRTY_TEXTURE = 8,  // bound textures and sampler states
  D3D9_DIRTY_ALL = 15,
};

struct D3D9DeviceState {
  D3D9StateSnapshot s;
  IDirect3DSurface9* renderTargets[4] = {};
  IDirect3DSurface9* depthStencil = nullptr;
  D3D9Program* program = nullptr;  // null: the fixed-function emulation
  DWORD version = 1;  // raised by every state change that reaches the backend
  DWORD programVersion = 1, uniformVersion = 1, rasterVersion = 1, textureVersion = 1;

  void Touch(DWORD dirty) {
    ++version;
    if (dirty & D3D9_DIRTY_PROGRAM) ++programVersion;
    if (dirty & D3D9_DIRTY_UNIFORM) ++uniformVersion;
    if (dirty & D3D9_DIRTY_RASTER) ++rasterVersion;
    if (dirty & D3D9_DIRTY_TEXTURE) ++textureVersion;
  }
};

// Which caches a render state invalidates.
DWORD D3D9_RenderStateDirty(DWORD state);

struct D3D9DrawCall {
  D3DPRIMITIVETYPE type;
  UINT primitiveCount;
  UINT vertexCount;  // vertices the primitives use
  bool indexed;
  INT baseVertex;
  UINT minIndex, numVertices, start;
  // User-pointer draws
  const void* upVertices;
  UINT upStride;
  const void* upIndices;
  D3DFORMAT upIndexFormat;
};

class D3D9Backend {
 public:
  virtual ~D3D9Backend() = default;
  virtual bool Init(IDirect3DDevice9* device) = 0;
  virtual bool IsNull() const = 0;

  virtual void TextureCreate(IDirect3DBaseTexture9* texture) = 0;
  virtual void TextureDestroy(IDirect3DBaseTexture9* texture) = 0;
  virtual void SurfaceCreate(IDirect3DSurface9* surface) = 0;   // standalone surfaces
  virtual void SurfaceDestroy(IDirect3DSurface9* surface) = 0;
  // System copy -> GPU copy of a surface's rectangle.
  virtual void SurfaceUpload(IDirect3DSurface9* surface, const RECT& rect) = 0;
  // GPU copy -> system copy (render targets).
  virtual void SurfaceDownload(IDirect3DSurface9* surface) = 0;
  // System copy -> GPU copy of a volume texture's level.
  virtual void VolumeUpload(IDirect3DVolumeTexture9*, UINT) {}
  virtual void BufferCreate(D3D9Buffer* buffer) = 0;
  virtual void BufferDestroy(D3D9Buffer* buffer) = 0;
  virtual void BufferUpload(D3D9Buffer* buffer, UINT begin, UINT end, bool discard) = 0;
  // The caller's bytes -> GPU copy of begin..end (D3D9Buffer::Write).
  virtual void BufferWrite(D3D9Buffer* buffer, UINT begin, UINT end, bool discard, const void* data) = 0;
  // GPU copy of begin..end -> out (a buffer the layer keeps no copy of).
  virtual void BufferRead(D3D9Buffer*, UINT, UINT, void*) {}

  virtual void Clear(D3D9DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                     float z, DWORD stencil) = 0;
  virtual void Draw(D3D9DeviceState& state, const D3D9DrawCall& call) = 0;
  virtual void Copy(IDirect3DSurface9* source, const RECT& sourceRect, IDirect3DSurface9* dest,
                    const RECT& destRect, DWORD filter) = 0;
  // Shows the back buffer's picture; the back buffer keeps it.
  virtual void Present(IDirect3DSurface9* backBuffer) = 0;

  virtual void QueryCreate(IDirect3DQuery9* query) = 0;
  virtual void QueryDestroy(IDirect3DQuery9* query) = 0;
  virtual void QueryBegin(IDirect3DQuery9* query) = 0;
  virtual void QueryEnd(IDirect3DQuery9* query) = 0;
  virtual bool QueryResult(IDirect3DQuery9* query, DWORD* result) = 0;  // false while not ready
  // GLSL programs of effects and shaders; false with program->log set on failure.
  virtual bool ProgramBuild(D3D9Program* program) = 0;
  // Whether the program would build, without keeping anything on the device
  // (techniques are checked at start-up long before, or without, drawing).
  virtual bool ProgramCheck(D3D9Program* program) { return ProgramBuild(program); }
  virtual void ProgramRelease(D3D9Program* program) = 0;
  // Whether a released program links again without compiling (the driver
  // hands out program binaries; the null backend compiles nothing).
  virtual bool ProgramsComeBackWithoutCompiling() const { return true; }
  // Forgets what the backend believes the GPU state is (after others drew).
  virtual void ForgetGpuState() {}
};

std::unique_ptr<D3D9Backend> D3D9_CreateNullBackend();
std::unique_ptr<D3D9Backend> D3D9_CreateGLBackend();

// Helpers shared by the backends.
RECT D3D9_FullRect(const IDirect3DSurface9* surface);
// Number of vertices a primitive count uses.
UINT D3D9_VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);
