// What a backend does for the device: owns the GPU copies of resources,
// clears, draws, copies and presents. The device keeps all state.
#pragma once

#include "platform/d3d9/d3d9_record.h"

struct D3D9DeviceState {
  D3D9StateSnapshot s;
  IDirect3DSurface9* renderTargets[4] = {};
  IDirect3DSurface9* depthStencil = nullptr;
  DWORD version = 1;  // raised by every state change that reaches the backend
};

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
  virtual void BufferCreate(D3D9Buffer* buffer) = 0;
  virtual void BufferDestroy(D3D9Buffer* buffer) = 0;
  virtual void BufferUpload(D3D9Buffer* buffer, UINT begin, UINT end, bool discard) = 0;

  virtual void Clear(D3D9DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                     float z, DWORD stencil) = 0;
  virtual void Draw(D3D9DeviceState& state, const D3D9DrawCall& call) = 0;
  virtual void Copy(IDirect3DSurface9* source, const RECT& sourceRect, IDirect3DSurface9* dest,
                    const RECT& destRect, DWORD filter) = 0;
  virtual void Present(IDirect3DSurface9* backBuffer, IDirect3DSurface9* frontBuffer) = 0;

  virtual void QueryCreate(IDirect3DQuery9* query) = 0;
  virtual void QueryDestroy(IDirect3DQuery9* query) = 0;
  virtual void QueryBegin(IDirect3DQuery9* query) = 0;
  virtual void QueryEnd(IDirect3DQuery9* query) = 0;
  virtual bool QueryResult(IDirect3DQuery9* query, DWORD* result) = 0;  // false while not ready
};

std::unique_ptr<D3D9Backend> D3D9_CreateNullBackend();
std::unique_ptr<D3D9Backend> D3D9_CreateGLBackend();

// Helpers shared by the backends.
RECT D3D9_FullRect(const IDirect3DSurface9* surface);
// Number of vertices a primitive count uses.
UINT D3D9_VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);
