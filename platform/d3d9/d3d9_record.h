// Device state as the layer keeps it, and the record of what a device drew.
// The null backend records every call; the OpenGL backend records on request.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

enum : DWORD {
  D3D9_TRANSFORM_VIEW = 0,
  D3D9_TRANSFORM_PROJECTION = 1,
  D3D9_TRANSFORM_TEXTURE0 = 2,
  D3D9_TRANSFORM_WORLD = 10,
  D3D9_TRANSFORM_COUNT = 11,
};
constexpr DWORD D3D9_LIGHT_COUNT = 8;

// Everything a state block of type D3DSBT_ALL captures.
struct D3D9StateSnapshot {
  DWORD renderStates[D3D9_RENDERSTATE_COUNT];
  DWORD stageStates[D3D9_STAGE_COUNT][D3D9_STAGESTATE_COUNT];
  DWORD samplerStates[D3D9_SAMPLER_COUNT][D3D9_SAMPLERSTATE_COUNT];
  IDirect3DBaseTexture9* textures[D3D9_SAMPLER_COUNT];
  D3DMATRIX transforms[D3D9_TRANSFORM_COUNT];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  D3DLIGHT9 lights[D3D9_LIGHT_COUNT];
  BOOL lightEnabled[D3D9_LIGHT_COUNT];
  DWORD fvf;
  IDirect3DVertexBuffer9* stream;
  UINT streamOffset, streamStride;
  IDirect3DIndexBuffer9* indices;
  RECT scissor;
};

enum D3D9EventKind {
  D3D9_EVENT_CLEAR,
  D3D9_EVENT_DRAW,
  D3D9_EVENT_BEGINSCENE,
  D3D9_EVENT_ENDSCENE,
  D3D9_EVENT_PRESENT,
  D3D9_EVENT_SETRENDERTARGET,
  D3D9_EVENT_RESET,
};

struct D3D9Event {
  explicit D3D9Event(D3D9EventKind k) : kind(k) {}
  D3D9EventKind kind;
  // Clear
  DWORD clearFlags = 0;
  D3DCOLOR clearColor = 0;
  float clearZ = 0;
  DWORD clearStencil = 0;
  // SetRenderTarget (index and surface) and the target of a clear or draw
  DWORD targetIndex = 0;
  IDirect3DSurface9* target = nullptr;
  // Draw
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  bool indexed = false;
  bool userPointer = false;
  INT baseVertex = 0;
  UINT minIndex = 0, numVertices = 0, start = 0;
  UINT stride = 0;
  std::vector<uint8_t> vertices;  // the vertices the draw reads, from its first one
  std::vector<uint32_t> indexList;  // indices of an indexed draw
  std::shared_ptr<D3D9StateSnapshot> state;
  std::string program;  // name of the GLSL program drawn with, empty for fixed function
};

struct D3D9Recording {
  bool enabled = false;
  std::vector<D3D9Event> events;
  unsigned stateCalls = 0;  // state calls that reached the backend
};

// Recording of a device's calls.
void D3D9_SetRecording(IDirect3DDevice9* device, bool on);
const D3D9Recording& D3D9_GetRecording(IDirect3DDevice9* device);
void D3D9_ClearRecording(IDirect3DDevice9* device);
// Number of recorded draws.
size_t D3D9_CountDraws(IDirect3DDevice9* device);
