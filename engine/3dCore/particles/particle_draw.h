// Drawing of particle effects: the particle renderer (batches of projected
// quads and triangles drawn once per scene pass), the terrain-conforming
// ground marks, the per-effect draw dispatch with its drawing kinds, the
// particle scene entity and the interface effects drawn at screen points.
// docs/particles.md ("Drawing") lists the seams.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Entity/entity.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Math/matrix.h"

class D3DTexture;
class D3DAnimatedTexture;
class c_MATERIAL;
class c_MATERIAL_MESH;
class c_LEVEL_TERRAIN;
class ID3DXEffect;
struct TransformFacingProjection;

// ---------------------------------------------------------------------------
// Particle renderer

// Position with w, diffuse, set 0 of two floats, set 1 of four floats.
constexpr uint32_t kParticleVertexFVF = 0x84242;

struct ParticleVertex {
  float X, Y, Z, W;
  uint32_t Colour;
  float U, V;
  float Switch;
  float DepthBias;
  float TerrainBaseHeight;
  float TerrainHeightScale;
};
static_assert(sizeof(ParticleVertex) == 44, "particle vertex layout");

// A facing sprite's corner as the sprite techniques of the particle programs
// read it: the same 44 bytes, format and stride as ParticleVertex, so both
// share the batch arrays and the vertex buffer (the renderer writes the
// fields into the vertex's places; read them back with memcpy). The vertex
// program turns the offset by (Sin, Cos), steps it along
// the view's billboard axes from the centre's clip position and adds the
// depth bias times w.
struct ParticleSpriteCorner {
  float X, Y, Z;  // the sprite's centre in the world (through its parent)
  float DepthBias;
  uint32_t Colour;
  float U, V;
  float OffsetX, OffsetY;  // the corner before the turn, in map units
  float Sin, Cos;          // the turn
};
static_assert(sizeof(ParticleSpriteCorner) == sizeof(ParticleVertex), "sprite corners share the vertex layout");

// What the vertex program needs of the view a sprite was batched in: world to
// clip, and the clip-space step of one map unit along the billboard's two
// axes (the sprite's x and y).
struct ParticleSpriteView {
  c_MATRIX ViewProjection;
  c_VECTOR4 AxisX, AxisY;
};

// A range of a batch's vertices drawn with one program: projected vertices
// (View -1) or sprite corners of one view.
struct ParticleRun {
  int32_t First = 0, Count = 0;
  int32_t View = -1;
};

struct ParticleBatch {
  int32_t Primitive = 0;  // 0 free, 1 triangles, 2 quads
  int32_t Blend = 0;
  int32_t Wrap = 0;
  int32_t Layer = 0;
  D3DTexture* Texture = nullptr;
  int32_t VertexCount = 0;
  std::vector<ParticleVertex> Vertices;  // size = vertices allocated for use
  std::vector<ParticleRun> Runs;         // the vertices in submission order
  int32_t DrawnPeak = 0;                  // most vertices one flush drew since the last end of frame
};

constexpr int32_t kParticleLayers = 9;

void ParticleRendererInit(int32_t requested);
void ParticleRendererShutdown();
void ParticleRendererOnLostDevice();
void ParticleRendererOnResetDevice();
void ParticleRendererReloadShaders();
void ParticleRendererEndFrame();
// Fills the device object's particle services, the material manager's shader
// reload hook and the renderer's effect hooks (particle entities, flushes and
// ground-mark meshes). Call at start-up before the device managers.
void ParticleRendererInstallServices();

// Vertices per chunk: min(requested, 32768) rounded down to a multiple of 12.
int32_t ParticleVertexCapacity();
// Capacity for a requested count (0 below 12).
int32_t ParticleCapacityFor(int32_t requested);

ParticleBatch* ParticleBatchGet(D3DTexture* texture, int32_t primitive, int32_t blend, int32_t wrap, int32_t layer);
// Colours are r, g, b, a in 0..255; uv = (ua, va, ub, vb).
void ParticleBatchQuad(D3DTexture* texture, const c_VECTOR4* corners, const c_VECTOR4& colourA,
                       const c_VECTOR4& colourB, const float* uv, int32_t blend, int32_t wrap, int32_t layer,
                       float depthBias, float ignored, int32_t switchFlag, float heightScale, float baseHeight);
// uv: three (u, v) pairs.
void ParticleBatchTriangle(D3DTexture* texture, const c_VECTOR4* corners, const c_VECTOR4& colour, const float* uv,
                           int32_t blend, int32_t wrap, int32_t layer, float depthBias, float ignored,
                           int32_t switchFlag, float heightScale, float baseHeight);
// Facing quads expanded by the vertex program. The view of a camera-facing
// projection (registered once per frame and view; -1 when the particle
// programs have no sprite techniques: the caller projects the corners
// itself). Views live until the batches are flushed or the frame ends.
int32_t ParticleSpriteViewFor(const TransformFacingProjection& facing);
const ParticleSpriteView* ParticleSpriteViewAt(int32_t view);
// One facing quad: centre in the world, half width and height about the
// pivot (the quad's centre point in its own plane, map units), the turn about
// the pivot, colour r, g, b, a in 0..255 and uv = (ua, va, ub, vb) as for
// ParticleBatchQuad; the corners keep ParticleBatchQuad's order.
void ParticleBatchSprite(D3DTexture* texture, int32_t view, const float* centre, float halfWidth, float halfHeight,
                         float pivotX, float pivotY, float sine, float cosine, const c_VECTOR4& colour,
                         const float* uv, int32_t blend, int32_t wrap, int32_t layer, float depthBias);
void ParticleBatchFlush(D3DTexture* texture, int32_t primitive, int32_t blend, int32_t wrap, int32_t layer);
void ParticleBatchFlushAll();
// The colour word of a submission (additive batches premultiply by alpha).
uint32_t ParticlePackColour(const c_VECTOR4& colour, int32_t blend);

// Read-only views for tools and tests.
const std::vector<ParticleBatch*>& ParticleGetBatches();
int32_t ParticleBatchMapSize();
int32_t ParticleRendererHasBuffers();

// What a flush needs of the frame being drawn: the inverse of the pass's
// view-projection, the camera position, the local-fog texture and the level's
// fog. The renderer's values are used when it exists; tests may replace them.
struct ParticleFrameHooks {
  int32_t (*viewProjection)(c_MATRIX* out);
  int32_t (*cameraPosition)(c_VECTOR4* out);
  D3DTexture* (*localFogTexture)();
};
void ParticleSetFrameHooks(const ParticleFrameHooks* hooks);
const ParticleFrameHooks& ParticleGetFrameHooks();

// ---------------------------------------------------------------------------
// Ground marks

// The terrain-conforming mesh of one ground-mark batch, drawn by the scene
// renderer from the level's ground-mark list with its own material.
class c_TERRAIN_MARK_MESH {
 public:
  // One texture: additive, alpha or plain lit material, 44-byte vertices.
  c_TERRAIN_MARK_MESH(D3DAnimatedTexture* texture, int32_t hasAlpha, int32_t additive);
  // Two textures: the bump material, 56-byte vertices.
  c_TERRAIN_MARK_MESH(D3DAnimatedTexture* texture, D3DAnimatedTexture* second);
  ~c_TERRAIN_MARK_MESH();
  c_TERRAIN_MARK_MESH(const c_TERRAIN_MARK_MESH&) = delete;
  c_TERRAIN_MARK_MESH& operator=(const c_TERRAIN_MARK_MESH&) = delete;

  // Counts to 0; the arrays are kept, so a mark rebuilt every frame only
  // allocates when it grows.
  void Clear();
  // Grow the arrays to the totals (contents kept), set the counts and return
  // the arrays for filling. A call for the other form returns null arrays and
  // changes nothing.
  void ReserveSimple(uint8_t** vertices, int32_t vertexCount, uint32_t** indices, int32_t indexCount);
  void ReserveBump(uint8_t** vertices, int32_t vertexCount, uint32_t** indices, int32_t indexCount);
  // Copy vertices and indices in; the box is the given one or, for null, the
  // one around the vertices. False (nothing changed) for the other form or
  // negative counts.
  bool SetSimple(const void* vertices, int32_t vertexCount, const uint32_t* indices, int32_t indexCount,
                 const c_AABB* box);
  bool SetBump(const void* vertices, int32_t vertexCount, const uint32_t* indices, int32_t indexCount,
               const c_AABB* box);
  // The given box, or for null the one around the current vertices.
  void SetBox(const c_AABB* box);

  bool IsBump() const { return m_VertexSize == kBumpVertexSize; }
  int32_t IsLit() const { return m_Lit; }
  void SetLit(int32_t lit) { m_Lit = lit; }
  int32_t GetSecondFlag() const { return m_SecondFlag; }
  void SetSecondFlag(int32_t flag) { m_SecondFlag = flag; }
  c_MATERIAL* GetMaterial() const { return m_Material; }
  // Marks are never picked.
  float IntersectRay(const c_RAY&) const { return -1.0f; }

  static constexpr int32_t kSimpleVertexSize = 44, kBumpVertexSize = 56;

  const char* EffectName() const { return m_EffectName; }
  uint32_t FVF() const { return m_FVF; }
  int32_t VertexSize() const { return m_VertexSize; }
  int32_t VertexCount() const { return m_VertexCount; }
  int32_t IndexCount() const { return m_IndexCount; }
  const uint8_t* Vertices() const { return m_Vertices.data(); }
  const uint32_t* Indices() const { return m_Indices.data(); }
  const c_AABB& Bounds() const { return m_Bounds; }
  c_MATERIAL_MESH* GetMaterialMesh();

 private:
  friend class ParticleMarkMaterialMesh;
  void Init(const char* effect, D3DAnimatedTexture* first, D3DAnimatedTexture* second, uint32_t fvf, int32_t size);
  void Reserve(int32_t vertexCount, int32_t indexCount, uint8_t** vertices, uint32_t** indices);
  bool Set(const void* vertices, int32_t vertexCount, const uint32_t* indices, int32_t indexCount, const c_AABB* box);

  const char* m_EffectName = "";
  uint32_t m_FVF = 0;
  int32_t m_VertexSize = 0;
  int32_t m_VertexCount = 0, m_IndexCount = 0;
  std::vector<uint8_t> m_Vertices;
  std::vector<uint32_t> m_Indices;  // 32-bit: grids may pass 65,535 vertices
  c_AABB m_Bounds{};
  int32_t m_Lit = 1, m_SecondFlag = 0;
  c_MATERIAL* m_Material = nullptr;
  c_MATERIAL_MESH* m_Mesh = nullptr;
};

struct ParticleGroundMarkBatch {
  int32_t Blend = 0;
  int32_t Layer = 0;
  D3DTexture* Texture = nullptr;
  D3DAnimatedTexture* TextureFrames = nullptr;
  D3DTexture* Texture2 = nullptr;
  D3DAnimatedTexture* Texture2Frames = nullptr;
  c_TERRAIN_MARK_MESH* Mesh = nullptr;
  c_AABB Bounds{};
  int32_t VertexCount = 0;
  int32_t IndexCount = 0;
  int32_t Used = 0;
  int32_t IdlePasses = 0;
};

ParticleGroundMarkBatch* ParticleGroundMarkGet(D3DTexture* texture, D3DTexture* second, int32_t blend, int32_t layer);
// Sample ranges x0..x1, y0..y1 inclusive; (cx, cy) the reference point; rect =
// (xa, ya, xb, yb) in samples; colour r, g, b, a in 0..255.
void ParticleGroundMarkAdd(D3DTexture* texture, D3DTexture* second, int32_t flipV, int32_t flipU, int32_t x0,
                           int32_t y0, int32_t x1, int32_t y1, float cx, float cy, int32_t angle, const float* rect,
                           const c_VECTOR4& colour, int32_t blend, int32_t layer);
void ParticleGroundMarkFlush();
void ParticleGroundMarkCollect();
const std::vector<ParticleGroundMarkBatch*>& ParticleGetGroundMarkBatches();
// The list the flush fills; the current level's when none is set.
void ParticleSetGroundMarkList(std::vector<c_TERRAIN_MARK_MESH*>* list);

// ---------------------------------------------------------------------------
// Terrain values

// What the particle drawing reads of the level's terrain. The default reads
// the current level's terrain; tests install their own.
struct ParticleTerrainHooks {
  // Terrain size in cells; 0 without a terrain.
  int32_t (*size)(int32_t* width, int32_t* height);
  // The block at a map cell: 1 / (columns x 24), 1 / (rows x 24), height
  // scale and base height; 0 when there is no terrain.
  int32_t (*blockValues)(int32_t x, int32_t y, float* out);
  // 15-bit height sample, indices clamped.
  int32_t (*heightSample)(int32_t column, int32_t row);
};
void ParticleSetTerrainHooks(const ParticleTerrainHooks* hooks);
const ParticleTerrainHooks& ParticleGetTerrainHooks();
// x, y in map cells -> four floats (0, 0, 1, -4096 without terrain).
void ParticlesGetTerrainValues(float x, float y, float* out);

// ---------------------------------------------------------------------------
// Draw dispatch

// Console switches of the drawing kinds (1 = on).
extern int32_t g_ParticleDrawMeshes;
extern int32_t g_ParticleDrawSprites;
extern int32_t g_ParticleDrawChains;
extern int32_t g_ParticleDrawBeams;
extern int32_t g_ParticleDrawGroundMarks;

// Model entities of mesh particles: pose one (local matrix, animation time,
// the four drawing attributes) and draw it at once. The default treats the
// type's meshes as scene entities and draws them through the frame renderer.
struct ParticleMeshDrawHooks {
  void (*draw)(void* mesh, const c_MATRIX& local, float time, const uint32_t* attributes);
};
void ParticleSetMeshDrawHooks(const ParticleMeshDrawHooks* hooks);
const ParticleMeshDrawHooks& ParticleGetMeshDrawHooks();

// Always 0. rotation: three angles in radians; tint 0 is none.
int32_t ParticleDrawInstance(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, const c_MATRIX* parent,
                             const c_MATRIX* local, const float* rotation, uint32_t value1, int32_t flags,
                             uint32_t value2, uint32_t value3, uint32_t value4, uint32_t tint);
// box: minimum x, y, z, w then maximum; 1 when a box was produced.
int32_t ParticleInstanceGetBounds(c_PARTICLE_INSTANCE* instance, const float* point, float* box,
                                  int32_t* particleFlag);
// area: x0, y0, x1, y1 in cells; point in 1/256 cell.
int32_t ParticleEmitterPlacement(c_PARTICLE_INSTANCE* instance, uint16_t* point, uint8_t* angles,
                                 const int32_t* area);

// ---------------------------------------------------------------------------
// Scene entity

class c_ENTITY_PARTICLE : public c_ENTITY {
 public:
  explicit c_ENTITY_PARTICLE(c_PARTICLE_INSTANCE* instance);
  explicit c_ENTITY_PARTICLE(const char* fileName);
  ~c_ENTITY_PARTICLE() override;
  void Update() override;
  int32_t IsInFrustum(const c_MATRIX& viewProjection);
  void Draw(int32_t reducedDetail);
  void PrePass();

  c_PARTICLE_INSTANCE* Instance = nullptr;
  c_AABB Bounds{};
};

// ---------------------------------------------------------------------------
// Interface effects

struct ParticleHitMask {
  CString Name;
  int32_t RefCount = 1;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Bits;
};

struct ParticleHitRect {
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int32_t MaskLeft = 0, MaskTop = 0, MaskRight = 0, MaskBottom = 0;
};

// The mask and rectangle a template's hit-mask track gave it.
ParticleHitMask* ParticleEffectHitMask(const c_PARTICLE_EFFECT* effect);
const ParticleHitRect* ParticleEffectHitRect(const c_PARTICLE_EFFECT* effect);
void ParticleEffectForgetHitMask(c_PARTICLE_EFFECT* effect);

void ParticleEffectScaleToScreen(c_PARTICLE_EFFECT* effect, int32_t width, int32_t height);
void ParticleEffectExtractHitMask(c_PARTICLE_EFFECT* effect);
int32_t ParticleEffectHitTest(const c_PARTICLE_EFFECT* effect, int32_t ex, int32_t ey, int32_t px, int32_t py);

ParticleHitMask* ParticleHitMaskLoad(const char* name);
void ParticleHitMaskRelease(ParticleHitMask* mask);
int32_t ParticleHitMaskTest(const ParticleHitMask* mask, int32_t x, int32_t y);

// corners: c0 left-top, c1 left-bottom, c2 right-top, c3 right-bottom;
// rect: left u, bottom v, right u, top v.
void SnapScreenQuad(D3DTexture* texture, int32_t snap, c_VECTOR4* corners, float* rect, int32_t* wrap);
// A negative lowest or highest layer draws all layers. colour: ARGB.
void ParticleInstanceDrawAt(c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, float x, float y,
                            int32_t lowest, int32_t highest, uint32_t colour);
