// The particle renderer: batches keyed by texture, primitive, blend, wrap and
// layer, one dynamic vertex buffer written with discard per chunk, two static
// index buffers and the particle programs, drawn layer by layer at the end of
// each scene pass.
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/kept_inverse.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3dx9_effect.h"

namespace particle_renderer {

// Gathers particle vertices into batches that share texture, primitive, blend, wrap and layer,
// then draws and empties them. The quad, triangle and sprite calls get a batch from
// ParticleBatchGet, append vertices and extend its runs, where a run holds either projected
// vertices or the corners of one sprite view. A flush sets the device state once, draws the runs
// in chunks and unmaps the batch so that its slot can be reused. A batch with Primitive 0 is a
// free slot, and g_Map lists the filled ones by key. ParticleRendererInit has to run before
// drawing, since it creates the buffers and loads the program.
struct Key {
  D3DTexture* texture;
  int32_t primitive, blend, wrap, layer;
  bool operator==(const Key& o) const {
    return texture == o.texture && primitive == o.primitive && blend == o.blend && wrap == o.wrap && layer == o.layer;
  }
};
// Blend and wrap are hashed only as zero or non-zero, while equality compares their full values:
// blends 1 and 2 share a hash but remain separate keys.
struct KeyHash {
  size_t operator()(const Key& k) const {
    size_t h = reinterpret_cast<uintptr_t>(k.texture);
    h = h * 31 + static_cast<size_t>(k.primitive);
    h = h * 31 + static_cast<size_t>(k.blend != 0);
    h = h * 31 + static_cast<size_t>(k.wrap != 0);
    return h * 31 + static_cast<size_t>(k.layer);
  }
};

// Owns the batches. Slots are only added until shutdown, so the indices held in g_Map stay valid
// while batches are filled and emptied.
std::vector<ParticleBatch*> g_Batches;
// Lookup only: drawing order is the order of g_Batches.
std::unordered_map<Key, int32_t, KeyHash> g_Map;
// The requested size outlives a shutdown, because the device reset passes it to the init again.
int32_t g_Requested = 0;
// Vertices in one chunk and in the vertex buffer: 0 or a multiple of 12.
int32_t g_Capacity = 0;
int32_t g_Initialised = 0;
IDirect3DVertexBuffer9* g_VertexBuffer = nullptr;
IDirect3DIndexBuffer9* g_ListIndices = nullptr;
IDirect3DIndexBuffer9* g_QuadIndices = nullptr;
ID3DXEffect* g_Program = nullptr;
// The program has the sprite techniques: facing quads go to the vertex program.
bool g_SpriteTechniques = false;
// Runs refer to these views by index, so the list may be cleared only once the runs that use it
// are drawn or dropped.
std::vector<ParticleSpriteView> g_SpriteViews;
ParticleFrameHooks g_Frame{};

// Indexed by blend != 0: the additive technique first, the blended one second.
const char* const kSpriteTechniques[2] = {"ParticleSpritesAdd", "ParticleSpritesBlend"};

bool HasSpriteTechniques(ID3DXEffect* program) {
  return program && program->GetTechniqueByName(kSpriteTechniques[0]) &&
         program->GetTechniqueByName(kSpriteTechniques[1]);
}

const char* const kProgramFile = "Particles.efx";

ID3DXEffect* LoadProgram() { return EffectLoadPlainFile(kProgramFile); }

template <class T>
void ReleaseCom(T*& p) {
  if (p) p->Release();
  // Clearing the pointer makes a second release harmless and lets the null tests in Draw see that
  // the object is gone.
  p = nullptr;
}

// Whatever cannot be created is left null. Draw tests all three buffers, so one failure stops
// particle drawing without an error here.
void CreateBuffers() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (!d || g_Capacity < 12) return;
  const UINT n = static_cast<UINT>(g_Capacity);
  void* data = nullptr;
  if (SUCCEEDED(d->CreateIndexBuffer(n * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &g_ListIndices,
                                     nullptr)) &&
      SUCCEEDED(g_ListIndices->Lock(0, 0, &data, 0))) {
    uint16_t* p = static_cast<uint16_t*>(data);
    // Index i is simply vertex i, which lets separate triangles go through the same indexed draw
    // call as quads. The capacity stays below 32768, so 16 bits are enough.
    for (UINT i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(i);
    g_ListIndices->Unlock();
  } else {
    ReleaseCom(g_ListIndices);
  }
  // A dynamic buffer cannot live in the managed pool, so it does not survive a device reset and
  // has to be released before one.
  if (FAILED(d->CreateVertexBuffer(n * sizeof(ParticleVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   kParticleVertexFVF, D3DPOOL_DEFAULT, &g_VertexBuffer, nullptr)))
    g_VertexBuffer = nullptr;
  // Four vertices need six indices: a capacity of 12 gives 18 indices for 3 quads.
  const UINT quadIndices = n * 6 / 4;
  if (SUCCEEDED(d->CreateIndexBuffer(quadIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                     &g_QuadIndices, nullptr)) &&
      SUCCEEDED(g_QuadIndices->Lock(0, 0, &data, 0))) {
    uint16_t* p = static_cast<uint16_t*>(data);
    for (UINT q = 0; q < quadIndices / 6; ++q) {
      const uint16_t b = static_cast<uint16_t>(4 * q);
      // Quad 1 gets 4, 5, 6 and 6, 5, 7: two triangles sharing the edge between vertices 5 and 6.
      // The batch calls must therefore write corners row by row, not around the outline.
      const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
      memcpy(p + 6 * q, six, sizeof six);
    }
    g_QuadIndices->Unlock();
  } else {
    ReleaseCom(g_QuadIndices);
  }
}

// Vertices is left at its size, so the next user of the slot writes into memory already allocated.
// Primitive 0 marks the slot as free.
void ClearBatch(ParticleBatch* b) {
  b->Primitive = b->Blend = b->Wrap = b->Layer = 0;
  b->Texture = nullptr;
  b->VertexCount = 0;
  b->Runs.clear();
}

void Unmap(ParticleBatch* b) {
  // The key is rebuilt from the batch's fields, so the entry must be erased before ClearBatch
  // resets them.
  g_Map.erase(Key{b->Texture, b->Primitive, b->Blend, b->Wrap, b->Layer});
  ClearBatch(b);
}

// A8R8G8B8, DXT3 and DXT5 carry alpha.
int32_t HasAlpha(const D3DTexture* t) {
  if (!t) return 0;
  const D3DFORMAT f = t->format;
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
}

int32_t DefaultViewProjection(c_MATRIX* out) {
  c_RENDERER* r = c_RENDERER::Get();
  if (!r) return 0;
  *out = r->m_viewProjection;
  return 1;
}
int32_t DefaultCamera(c_VECTOR4* out) {
  c_RENDERER* r = c_RENDERER::Get();
  if (!r) return 0;
  *out = r->m_cameraPosition;
  return 1;
}
D3DTexture* DefaultLocalFog() {
  c_RENDERER* r = c_RENDERER::Get();
  return r ? r->m_blankFogMap : nullptr;
}

// A program without the named parameter is accepted and the value skipped. Callers must have
// checked g_Program.
void SetVector(const char* name, float x, float y, float z, float w) {
  D3DXHANDLE h = g_Program->GetParameterByName(nullptr, name);
  if (!h) return;
  const float v[4] = {x, y, z, w};
  g_Program->SetFloatArray(h, v, 4);
}

void SetTexture(const char* name, D3DTexture* t) {
  D3DXHANDLE h = g_Program->GetParameterByName(nullptr, name);
  if (h) g_Program->SetTexture(h, t ? t->texture : nullptr);
}

// Steps 3 to 9 of a flush: transforms, program values and states.
void SetupDraw(IDirect3DDevice9* d, const ParticleBatch* b) {
  c_MATRIX identity;
  identity.SetIdentity();
  // Positions are projected before they reach the batch, or by the vertex program, so the
  // fixed-function transforms must leave them as they are.
  d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&identity));
  d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&identity));
  d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
  D3DInterface::CountShaderSwitches(2);

  D3DVIEWPORT9 vp{};
  d->GetViewport(&vp);
  c_MATRIX viewProjection;
  viewProjection.SetIdentity();
  if (!(g_Frame.viewProjection ? g_Frame.viewProjection : DefaultViewProjection)(&viewProjection))
    viewProjection.SetIdentity();
  // Every batch of a frame has the same camera: inverted once.
  static c_KEPT_INVERSE s_inverse;
  int inverted = 0;
  c_MATRIX inverse = s_inverse.Of(viewProjection, &inverted);
  // A view projection that cannot be inverted falls back to identity, so the program still
  // receives a defined matrix.
  if (!inverted) inverse.SetIdentity();
  c_VECTOR4 camera{0, 0, 0, 0};
  (g_Frame.cameraPosition ? g_Frame.cameraPosition : DefaultCamera)(&camera);
  c_VECTOR4 fog = LevelGetFogConstants();
  const bool fogOn = fog.x != 0.0f || fog.y != 0.0f;
  if (!fogOn) fog = Vec4(16777216.0f, -5.9604645e-8f, 1.0f, 0.0f);
  float fogMap[2] = {0, 0};
  if (c_LEVEL* level = LevelGetCurrent())
    if (auto* t = dynamic_cast<c_TERRAIN*>(level->GetTerrain()))
      if (t->Width() > 0 && t->Height() > 0)
        fogMap[0] = 1.0f / (24.0f * t->Width()), fogMap[1] = 1.0f / (24.0f * t->Height());
  c_VECTOR4 fogColour{1, 1, 1, 0};
  if (fogOn) {
    fogColour.SetARGB(LevelGetFogColorARGB());
    fogColour.w = 0.0f;
  }
  if (g_Program) {
    // A viewport with no width or height gives 0 instead of a division by zero.
    SetVector("IN_ViewportInv", vp.Width ? 1.0f / vp.Width : 0.0f, vp.Height ? 1.0f / vp.Height : 0.0f, 0, 0);
    if (D3DXHANDLE h = g_Program->GetParameterByName(nullptr, "IN_InvViewProj"))
      g_Program->SetMatrix(h, reinterpret_cast<const D3DMATRIX*>(&inverse));
    SetVector("IN_Camera", camera.x, camera.y, camera.z, 1.0f);
    SetVector("IN_Fog", fog.x, fog.y, fog.z, fog.w);
    SetVector("IN_FogMapScale", fogMap[0], fogMap[1], 0, 0);
    SetVector("IN_FogColour", fogColour.x, fogColour.y, fogColour.z, 0.0f);
    SetTexture("ParticleTexture", b->Texture);
    SetTexture("LocalFogTexture", (g_Frame.localFogTexture ? g_Frame.localFogTexture : DefaultLocalFog)());
  }

  const int32_t alpha = HasAlpha(b->Texture);
  // Depth is written only when the batch is drawn opaque, that is with blend set and a texture
  // without alpha. Transparent particles would otherwise hide what is drawn behind them later.
  d->SetRenderState(D3DRS_ZWRITEENABLE, (b->Blend && !alpha) ? 1 : 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {1, 1, 1, 1};
  material.Specular = {1, 1, 1, 1};
  material.Emissive = {0, 0, 0, 1};
  d->SetMaterial(&material);
  // Adding with ONE and ONE ignores source alpha, which is why ParticlePackColour has already
  // multiplied it into the colour of these batches.
  if (!b->Blend) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  } else if (alpha) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  D3DInterface::CountShaderSwitches(1);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTexture(0, b->Texture ? b->Texture->texture : nullptr);
  D3DTexture* fogTexture = (g_Frame.localFogTexture ? g_Frame.localFogTexture : DefaultLocalFog)();
  d->SetTexture(1, fogTexture ? fogTexture->texture : nullptr);
  d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // The fixed-function path ends after stage 0; the fog map bound at stage 1 is there for the
  // program.
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  const DWORD address = b->Wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
}

// Step 10: the chunks of one run of the batch.
void DrawChunks(IDirect3DDevice9* d, const ParticleBatch* b, const ParticleRun& run) {
  const int32_t cap = g_Capacity;
  // Rounded up so that a partial chunk is drawn too. With a capacity of 32760, a run of 70000
  // vertices takes three chunks: 32760, 32760 and 4480.
  const int32_t chunks = (run.Count + cap - 1) / cap;
  for (int32_t i = 0; i < chunks; ++i) {
    const int32_t rest = run.Count - i * cap;
    const int32_t c = rest < cap ? rest : cap;
    // The device takes the chunk straight from the batch array (one copy).
    const ParticleVertex* from = b->Vertices.data() + run.First + static_cast<size_t>(i) * cap;
    // Every chunk starts at offset 0. Discard gives the buffer fresh contents, so the previous
    // chunk can still be read by the device while this one is written.
    if (FAILED(g_VertexBuffer->Write(0, static_cast<UINT>(c) * sizeof(ParticleVertex), from, D3DLOCK_DISCARD)))
      return;
    d->SetFVF(kParticleVertexFVF);
    // Triangles use three vertices each, while four vertices of a quad make two triangles: 4480
    // quad vertices give 2240 primitives.
    const int32_t primitives = b->Primitive == 1 ? c / 3 : c / 2;
    d->SetIndices(b->Primitive == 1 ? g_ListIndices : g_QuadIndices);
    d->SetStreamSource(0, g_VertexBuffer, 0, sizeof(ParticleVertex));
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(c), 0, static_cast<UINT>(primitives));
    D3DInterface::AddPrimitiveStats(primitives);
  }
}

void Draw(ParticleBatch* b) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  // A failed buffer or program draws nothing.
  if (!d || !g_VertexBuffer || !g_ListIndices || !g_QuadIndices || g_Capacity < 12) return;
  // State is set once for the batch, since its runs differ only in technique and sprite values.
  SetupDraw(d, b);
  for (const ParticleRun& run : b->Runs) {
    const bool sprites = run.View >= 0;
    if (!g_Program) {
      // Without the program the fixed-function stages above draw the
      // projected vertices; sprite corners need the vertex program.
      if (!sprites) DrawChunks(d, b, run);
      continue;
    }
    // A sprite run whose technique or view is not available is skipped, and the batch's other runs
    // are still drawn.
    if (sprites && (!g_SpriteTechniques || run.View >= static_cast<int32_t>(g_SpriteViews.size()))) continue;
    const char* name = sprites ? kSpriteTechniques[b->Blend != 0] : (b->Blend ? "ParticlesBlend" : "ParticlesAdd");
    D3DXHANDLE technique = g_Program->GetTechniqueByName(name);
    UINT passes = 0;
    if (!technique || FAILED(g_Program->SetTechnique(technique))) return;
    if (sprites) {
      // These values are set before BeginPass, which sends the parameters to the device; changing
      // them inside the pass would need CommitChanges.
      const ParticleSpriteView& v = g_SpriteViews[static_cast<size_t>(run.View)];
      if (D3DXHANDLE h = g_Program->GetParameterByName(nullptr, "IN_SpriteViewProj"))
        g_Program->SetMatrix(h, reinterpret_cast<const D3DMATRIX*>(&v.ViewProjection));
      SetVector("IN_SpriteAxisX", v.AxisX.x, v.AxisX.y, v.AxisX.z, v.AxisX.w);
      SetVector("IN_SpriteAxisY", v.AxisY.x, v.AxisY.y, v.AxisY.z, v.AxisY.w);
    }
    // The effect is told not to save device state, so the states and shaders it sets remain after
    // End. ParticleBatchFlush unbinds the shaders for this reason.
    if (FAILED(g_Program->Begin(&passes, D3DXFX_DONOTSAVESTATE))) return;
    if (passes > 0 && SUCCEEDED(g_Program->BeginPass(0))) {
      DrawChunks(d, b, run);
      g_Program->EndPass();
    }
    g_Program->End();
  }
}

// Room for n more vertices (grown by 256 when at most n are left) in a run
// of the view (-1: projected vertices); the caller writes them in place.
inline ParticleVertex* Append(ParticleBatch* b, int32_t n, int32_t view = -1) {
  // One step of 256 is enough because callers ask for 3 or 4 vertices. Resizing may move the
  // array, so a returned pointer holds only until the next Append.
  if (b->VertexCount + n >= static_cast<int32_t>(b->Vertices.size())) b->Vertices.resize(b->Vertices.size() + 256);
  // Only the newest run is extended, which keeps vertices in the order they were submitted. Quads
  // with views -1, -1, 0, -1 become three runs of 8, 4 and 4 vertices.
  if (!b->Runs.empty() && b->Runs.back().View == view)
    b->Runs.back().Count += n;
  else
    b->Runs.push_back(ParticleRun{b->VertexCount, n, view});
  ParticleVertex* at = b->Vertices.data() + b->VertexCount;
  b->VertexCount += n;
  return at;
}

// The vertex stores the base height before the height scale, the reverse of the last two
// parameters here.
void PutVertex(ParticleVertex* out, const c_VECTOR4& p, uint32_t colour, float u, float v, int32_t sw, float bias,
               float scale, float base) {
  *out = ParticleVertex{p.x, p.y, p.z, p.w, colour, u, v, sw ? 1.0f : 0.0f, bias, base, scale};
}

// A ParticleSpriteCorner written field by field into the vertex's places.
#define Z_SAME_PLACE(a, b) \
  static_assert(offsetof(ParticleVertex, a) == offsetof(ParticleSpriteCorner, b), "sprite corner layout")
// Sprite corners travel in the same buffer, with the same stride and vertex format, as projected
// vertices. These checks stop the build if either struct changes so that a field no longer falls
// on the place it borrows.
Z_SAME_PLACE(X, X);
Z_SAME_PLACE(Y, Y);
Z_SAME_PLACE(Z, Z);
Z_SAME_PLACE(W, DepthBias);
Z_SAME_PLACE(Colour, Colour);
Z_SAME_PLACE(U, U);
Z_SAME_PLACE(V, V);
Z_SAME_PLACE(Switch, OffsetX);
Z_SAME_PLACE(DepthBias, OffsetY);
Z_SAME_PLACE(TerrainBaseHeight, Sin);
Z_SAME_PLACE(TerrainHeightScale, Cos);
#undef Z_SAME_PLACE

inline void PutCorner(ParticleVertex* out, const float* centre, float bias, uint32_t colour, float u, float v,
                      float offsetX, float offsetY, float sn, float cs) {
  // The centre is an unprojected point with three coordinates, which leaves W free to carry the
  // depth bias.
  out->X = centre[0], out->Y = centre[1], out->Z = centre[2], out->W = bias;
  out->Colour = colour, out->U = u, out->V = v;
  out->Switch = offsetX, out->DepthBias = offsetY, out->TerrainBaseHeight = sn, out->TerrainHeightScale = cs;
}

// The batch of the last lookup, kept while it still holds that key.
size_t g_LastBatch = 0;

}  // namespace particle_renderer

using namespace particle_renderer;

// A multiple of 12 divides by both 3 and 4, so no triangle or quad is split between two chunks. A
// request of 1000 gives 996, 40000 gives 32760, and anything below 12 gives 0, which turns drawing
// off.
int32_t ParticleCapacityFor(int32_t requested) {
  int32_t n = requested < 32768 ? requested : 32768;
  n -= n % 12;
  return n < 12 ? 0 : n;
}

int32_t ParticleVertexCapacity() { return g_Capacity; }
const std::vector<ParticleBatch*>& ParticleGetBatches() { return g_Batches; }
int32_t ParticleBatchMapSize() { return static_cast<int32_t>(g_Map.size()); }
int32_t ParticleRendererHasBuffers() { return g_VertexBuffer && g_ListIndices && g_QuadIndices; }
void ParticleSetFrameHooks(const ParticleFrameHooks* hooks) { g_Frame = hooks ? *hooks : ParticleFrameHooks{}; }
const ParticleFrameHooks& ParticleGetFrameHooks() { return g_Frame; }

// May be called again, as after a device reset: the old buffers and program are released before
// new ones replace them. If the program fails to load, g_Program stays null and Draw uses the
// fixed-function stages.
void ParticleRendererInit(int32_t requested) {
  g_Requested = requested;
  g_Capacity = ParticleCapacityFor(requested);
  ReleaseCom(g_ListIndices);
  ReleaseCom(g_VertexBuffer);
  ReleaseCom(g_QuadIndices);
  CreateBuffers();
  g_Map.clear();
  ReleaseCom(g_Program);
  g_Program = LoadProgram();
  g_SpriteTechniques = HasSpriteTechniques(g_Program);
  g_SpriteViews.clear();
  g_Initialised = 1;
}

void ParticleGroundMarkShutdown();

// Batches are deleted without being drawn, so particles still waiting are dropped.
void ParticleRendererShutdown() {
  for (ParticleBatch* b : g_Batches) delete b;
  g_Batches.clear();
  g_Map.clear();
  ReleaseCom(g_ListIndices);
  ReleaseCom(g_QuadIndices);
  ReleaseCom(g_VertexBuffer);
  ParticleGroundMarkShutdown();
  ReleaseCom(g_Program);
  g_SpriteTechniques = false;
  g_SpriteViews.clear();
}

// Direct3D 9 refuses to reset a device while default-pool resources exist, so the vertex buffer
// has to be gone by then.
void ParticleRendererOnLostDevice() { ParticleRendererShutdown(); }
void ParticleRendererOnResetDevice() { ParticleRendererInit(g_Requested); }

void ParticleRendererReloadShaders() {
  if (!g_Initialised) return;
  // The new program is loaded before the old one is released, so a failed load leaves the current
  // program in use.
  if (ID3DXEffect* fresh = LoadProgram()) {
    ReleaseCom(g_Program);
    g_Program = fresh;
    g_SpriteTechniques = HasSpriteTechniques(g_Program);
  }
}

// Tries the batch of the previous call, then the map, then the first free slot, and adds a batch
// only if no slot is free. Since drawing follows slot order, a key that takes over a low slot is
// drawn before older batches in higher slots of its layer. The primitive must not be 0, which
// would leave the slot looking free.
ParticleBatch* ParticleBatchGet(D3DTexture* texture, int32_t primitive, int32_t blend, int32_t wrap, int32_t layer) {
  // A filled batch holding the key is the one the map lists for it.
  if (g_LastBatch < g_Batches.size()) {
    ParticleBatch* last = g_Batches[g_LastBatch];
    // Emptied batches have Primitive 0, so the first test keeps a cleared slot from passing as a
    // match.
    if (primitive != 0 && last->Primitive == primitive && last->Texture == texture && last->Blend == blend &&
        last->Wrap == wrap && last->Layer == layer)
      return last;
  }
  const Key key{texture, primitive, blend, wrap, layer};
  auto it = g_Map.find(key);
  if (it != g_Map.end()) {
    g_LastBatch = static_cast<size_t>(it->second);
    return g_Batches[g_LastBatch];
  }
  int32_t index = -1;
  for (size_t i = 0; i < g_Batches.size(); ++i)
    if (g_Batches[i]->Primitive == 0) {
      index = static_cast<int32_t>(i);
      break;
    }
  if (index < 0) {
    g_Batches.push_back(new ParticleBatch());
    index = static_cast<int32_t>(g_Batches.size()) - 1;
  }
  g_LastBatch = static_cast<size_t>(index);
  ParticleBatch* b = g_Batches[static_cast<size_t>(index)];
  b->Texture = texture;
  b->Primitive = primitive;
  b->Blend = blend;
  b->Wrap = wrap;
  b->Layer = layer;
  g_Map.emplace(key, index);
  return b;
}

// Takes channels scaled to 255. Blended colours keep their alpha in the top byte; additive ones
// are multiplied by alpha and leave that byte 0. For (200, 100, 50) with alpha 127.5 the blended
// result is 0x7FC86432 and the additive one 0x643219.
uint32_t ParticlePackColour(const c_VECTOR4& c, int32_t blend) {
  if (blend)
    return (static_cast<uint32_t>(ParticleTrunc(c.w)) << 24) + (static_cast<uint32_t>(ParticleTrunc(c.x)) << 16) +
           (static_cast<uint32_t>(ParticleTrunc(c.y)) << 8) + static_cast<uint32_t>(ParticleTrunc(c.z));
  const uint32_t r = static_cast<uint32_t>(ParticleTrunc(c.x * c.w / 255.0f));
  const uint32_t g = static_cast<uint32_t>(ParticleTrunc(c.y * c.w / 255.0f));
  const uint32_t b = static_cast<uint32_t>(ParticleTrunc(c.z * c.w / 255.0f));
  return (r << 16) + (g << 8) + b;
}

// Colour A belongs to corners 0 and 2, colour B to corners 1 and 3, which lets a quad fade from
// one edge to the opposite one. uv holds left u, lower v, right u, upper v.
void ParticleBatchQuad(D3DTexture* texture, const c_VECTOR4* corners, const c_VECTOR4& colourA,
                       const c_VECTOR4& colourB, const float* uv, int32_t blend, int32_t wrap, int32_t layer,
                       float depthBias, float, int32_t switchFlag, float heightScale, float baseHeight) {
  ParticleBatch* b = ParticleBatchGet(texture, 2, blend, wrap, layer);
  const uint32_t a = ParticlePackColour(colourA, blend);
  // Comparing addresses spares the second packing when a caller passes one colour for both; equal
  // colours in separate objects are just packed twice.
  const uint32_t c = &colourB == &colourA ? a : ParticlePackColour(colourB, blend);
  ParticleVertex* v = Append(b, 4);
  // Corners go in as 0, 2, 1, 3, the row order the quad indices expect: the pair with the upper v
  // first, then the pair with the lower v.
  PutVertex(v, corners[0], a, uv[0], uv[3], switchFlag, depthBias, heightScale, baseHeight);
  PutVertex(v + 1, corners[2], a, uv[2], uv[3], switchFlag, depthBias, heightScale, baseHeight);
  PutVertex(v + 2, corners[1], c, uv[0], uv[1], switchFlag, depthBias, heightScale, baseHeight);
  PutVertex(v + 3, corners[3], c, uv[2], uv[1], switchFlag, depthBias, heightScale, baseHeight);
}

void ParticleBatchTriangle(D3DTexture* texture, const c_VECTOR4* corners, const c_VECTOR4& colour, const float* uv,
                           int32_t blend, int32_t wrap, int32_t layer, float depthBias, float, int32_t switchFlag,
                           float heightScale, float baseHeight) {
  ParticleBatch* b = ParticleBatchGet(texture, 1, blend, wrap, layer);
  const uint32_t a = ParticlePackColour(colour, blend);
  ParticleVertex* v = Append(b, 3);
  // The corners are written as 0, 2, 1 and each takes its own uv pair along, so corner 2 uses
  // uv[4] and uv[5]. The changed winding does not matter because culling is off.
  PutVertex(v, corners[0], a, uv[0], uv[1], switchFlag, depthBias, heightScale, baseHeight);
  PutVertex(v + 1, corners[2], a, uv[4], uv[5], switchFlag, depthBias, heightScale, baseHeight);
  PutVertex(v + 2, corners[1], a, uv[2], uv[3], switchFlag, depthBias, heightScale, baseHeight);
}

// Returns the index of an equal view or adds a new one. With -1, when the program lacks the sprite
// techniques or 256 views are stored, the caller has to project the corners itself.
int32_t ParticleSpriteViewFor(const TransformFacingProjection& f) {
  if (!g_SpriteTechniques) return -1;
  ParticleSpriteView v;
  v.ViewProjection = f.viewProjection;
  const float* x = f.turned.m[1];
  const float* y = f.turned.m[2];
  v.AxisX = c_VECTOR4{24.0f * x[0], 24.0f * x[1], 24.0f * x[2], 24.0f * x[3]};
  v.AxisY = c_VECTOR4{24.0f * y[0], 24.0f * y[1], 24.0f * y[2], 24.0f * y[3]};
  // A frame has a view or two: the newest are compared first.
  for (size_t i = g_SpriteViews.size(); i-- > 0;)
    if (std::memcmp(&g_SpriteViews[i], &v, sizeof v) == 0) return static_cast<int32_t>(i);
  if (g_SpriteViews.size() >= 256) return -1;
  g_SpriteViews.push_back(v);
  return static_cast<int32_t>(g_SpriteViews.size()) - 1;
}

// The pointer leads into a growing vector, so it must not be kept past the next added view or the
// end of the pass.
const ParticleSpriteView* ParticleSpriteViewAt(int32_t view) {
  return view >= 0 && view < static_cast<int32_t>(g_SpriteViews.size()) ? &g_SpriteViews[static_cast<size_t>(view)]
                                                                         : nullptr;
}

// All four corners carry the same centre, sine and cosine and differ only in offset and texture
// coordinates; the vertex program spreads them out. The view must be an index from
// ParticleSpriteViewFor, since Append keys the run by it.
void ParticleBatchSprite(D3DTexture* texture, int32_t view, const float* centre, float hw, float hh, float pivotX,
                         float pivotY, float sn, float cs, const c_VECTOR4& colour, const float* uv, int32_t blend,
                         int32_t wrap, int32_t layer, float depthBias) {
  ParticleBatch* b = ParticleBatchGet(texture, 2, blend, wrap, layer);
  const uint32_t a = ParticlePackColour(colour, blend);
  // The pivot turned back, so that turning the offsets about the centre puts
  // the quad's middle on the turned pivot.
  const float px = pivotX * cs + pivotY * sn, py = pivotY * cs - pivotX * sn;
  // With sine 1, cosine 0 and pivot (2, 0), px is 0 and py is -2. For half sizes of 1 the offsets
  // span -1 to 1 across and -3 to -1 in height, and the quarter turn brings their middle back to
  // (2, 0).
  const float left = px - hw, right = px + hw, top = py + hh, bottom = py - hh;
  ParticleVertex* v = Append(b, 4, view);
  PutCorner(v, centre, depthBias, a, uv[0], uv[3], left, top, sn, cs);
  PutCorner(v + 1, centre, depthBias, a, uv[2], uv[3], right, top, sn, cs);
  PutCorner(v + 2, centre, depthBias, a, uv[0], uv[1], left, bottom, sn, cs);
  PutCorner(v + 3, centre, depthBias, a, uv[2], uv[1], right, bottom, sn, cs);
}

// An unknown key does nothing. A known batch is emptied even if Draw gives up early, so its
// particles are lost for this pass and do not pile up.
void ParticleBatchFlush(D3DTexture* texture, int32_t primitive, int32_t blend, int32_t wrap, int32_t layer) {
  auto it = g_Map.find(Key{texture, primitive, blend, wrap, layer});
  if (it == g_Map.end()) return;
  ParticleBatch* b = g_Batches[static_cast<size_t>(it->second)];
  if (b->VertexCount > 0) {
    // Kept through the unmapping, because ParticleRendererEndFrame uses the peak to decide whether
    // the array is worth its memory.
    if (b->VertexCount > b->DrawnPeak) b->DrawnPeak = b->VertexCount;
    Draw(b);
    if (IDirect3DDevice9* d = D3DInterface::GetDevice()) {
      d->SetVertexShader(nullptr);
      d->SetPixelShader(nullptr);
    }
  }
  Unmap(b);
}

void ParticleBatchFlushAll() {
  int32_t filled = 0;
  // Counting the filled batches first lets both loops stop once the last one is drawn, without
  // walking the remaining layers.
  for (ParticleBatch* b : g_Batches) filled += b->Primitive != 0;
  int32_t drawn = 0;
  for (int32_t layer = 0; layer < kParticleLayers && drawn < filled; ++layer)
    for (size_t i = 0; i < g_Batches.size() && drawn < filled; ++i) {
      ParticleBatch* b = g_Batches[i];
      if (b->Primitive == 0 || b->Layer != layer) continue;
      // The flush takes the key by value, so it can clear these fields while it works.
      ParticleBatchFlush(b->Texture, b->Primitive, b->Blend, b->Wrap, b->Layer);
      ++drawn;
    }
  // The runs that index these views have been drawn by now, so the next pass can number its views
  // from 0.
  g_SpriteViews.clear();
}

void ParticleRendererEndFrame() {
  ParticleGroundMarkCollect();
  // Batches that no flush has drawn are dropped here, so they cannot show up in the next frame.
  for (ParticleBatch* b : g_Batches)
    if (b->Primitive != 0) Unmap(b);
  g_SpriteViews.clear();
  size_t sum = 0;
  for (ParticleBatch* b : g_Batches) sum += b->Vertices.size();
  // Trims from the highest slot down. The sum loses the size of each batch visited, freed or kept,
  // so the walk ends when those not yet visited hold 50000 vertices or fewer. Sizes of 30000,
  // 20000 and 10000 stop it after the last one.
  for (size_t i = g_Batches.size(); i-- > 0 && sum > 50000;) {
    ParticleBatch* b = g_Batches[i];
    const size_t size = b->Vertices.size();
    // An array a flush of this frame drew at least half of is in steady use:
    // freeing it would only have the next frame grow and clear it again.
    const bool inUse = 2 * static_cast<size_t>(b->DrawnPeak) >= size;
    // Swapping with an empty vector gives the memory back, which clear would not do. A size of 256
    // is a single growth step and not worth freeing.
    if (size > 256 && !inUse) std::vector<ParticleVertex>().swap(b->Vertices);
    sum -= size;
  }
  // Reset only after the trimming has read the peaks, so that each frame is judged by its own use.
  for (ParticleBatch* b : g_Batches) b->DrawnPeak = 0;
}
