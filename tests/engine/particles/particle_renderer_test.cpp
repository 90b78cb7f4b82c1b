// The particle renderer on the recording device: colour packing, capacity and
// chunked draws, layer order and batch sharing, failed buffers, the end of
// frame, and ground-mark grids.
#include <cmath>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"

#include "tests/engine/particles/particle_draw_support.h"

namespace particle_renderer_test {

using namespace particle_draw_support;

TEST(ParticleRendererUnit, ColourPackingAndCapacity) {
  struct Case {
    const char* name;
    c_VECTOR4 colour;
    int32_t blend;
    uint32_t word;
  } cases[] = {
      {"additive premultiplies, alpha byte 0", {255, 128, 0, 128}, 0, 0x00804000u},
      {"blend keeps alpha", {255, 128, 0, 128}, 1, 0x80FF8000u},
      {"channels truncate", {10.9f, 20.5f, 30.99f, 255.9f}, 1, 0xFF0A141Eu},
  };
  for (const Case& c : cases) EXPECT_EQ(ParticlePackColour(c.colour, c.blend), c.word) << c.name;
  const int32_t requested[][2] = {{65535, 32760}, {100, 96}, {32768, 32760}, {12, 12}, {11, 0}, {0, 0}};
  for (const auto& r : requested) EXPECT_EQ(ParticleCapacityFor(r[0]), r[1]) << r[0];
}

class ParticleRendererTest : public ParticleDrawTest {};

TEST_F(ParticleRendererTest, QuadVerticesTakeCornersUvAndColoursInBufferOrder) {
  c_VECTOR4 c[4] = {{0, 0, 0.1f, 1}, {1, 0, 0.2f, 1}, {2, 0, 0.3f, 1}, {3, 0, 0.4f, 1}};
  const float uv[4] = {0.1f, 0.9f, 0.6f, 0.2f};  // ua, va, ub, vb
  ParticleBatchQuad(nullptr, c, {255, 0, 0, 255}, {0, 0, 255, 255}, uv, 1, 1, 0, 0.5f, 0, 1, 2.0f, 7.0f);
  const ParticleBatch* b = ParticleBatchGet(nullptr, 2, 1, 1, 0);
  ASSERT_EQ(b->VertexCount, 4);
  const float expectX[4] = {0, 2, 1, 3}, expectU[4] = {0.1f, 0.6f, 0.1f, 0.6f}, expectV[4] = {0.2f, 0.2f, 0.9f, 0.9f};
  const uint32_t colour[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
  for (int i = 0; i < 4; ++i) {
    const ParticleVertex& v = b->Vertices[size_t(i)];
    EXPECT_EQ(v.X, expectX[i]) << i;
    EXPECT_EQ(v.U, expectU[i]) << i;
    EXPECT_EQ(v.V, expectV[i]) << i;
    EXPECT_EQ(v.Colour, colour[i]) << i;
    EXPECT_EQ(v.Switch, 1.0f);
    EXPECT_EQ(v.DepthBias, 0.5f);
    EXPECT_EQ(v.TerrainHeightScale, 2.0f);
    EXPECT_EQ(v.TerrainBaseHeight, 7.0f);
  }
  // Exactly enough room left still grows the array by 256.
  EXPECT_EQ(b->Vertices.size(), 256u);
}

// Sprite corners take ParticleBatchQuad's corner order; runs keep the order
// of submission across views and projected quads of one batch, each drawn
// with its own technique.
TEST_F(ParticleRendererTest, SpriteCornersKeepTheQuadOrderAndRunsTheSubmissionOrder) {
  TransformFacingProjection f;
  f.turned.SetIdentity();
  f.viewProjection.SetIdentity();
  f.valid = true;
  const int32_t first = ParticleSpriteViewFor(f);
  ASSERT_GE(first, 0);
  EXPECT_EQ(ParticleSpriteViewFor(f), first);  // one view is kept once
  EXPECT_EQ(ParticleSpriteViewAt(first)->AxisX.y, 24.0f);
  EXPECT_EQ(ParticleSpriteViewAt(first)->AxisY.z, 24.0f);
  f.viewProjection.m[3][0] = 1.0f;
  const int32_t second = ParticleSpriteViewFor(f);
  EXPECT_NE(second, first);

  const float centre[3] = {1, 2, 3};
  const float uv[4] = {0.1f, 0.9f, 0.6f, 0.2f};  // ua, va, ub, vb
  // A quarter turn (sine 1) about the pivot (2, 1) of a 1 x 0.5 quad.
  ParticleBatchSprite(nullptr, first, centre, 0.5f, 0.25f, 2.0f, 1.0f, 1.0f, 0.0f, {255, 0, 0, 255}, uv, 1, 1, 0, 0.5f);
  Quad(nullptr, 0, 0);
  ParticleBatchSprite(nullptr, first, centre, 0.5f, 0.25f, 0, 0, 0, 1, {255, 0, 0, 255}, uv, 1, 1, 0, 0);
  ParticleBatchSprite(nullptr, first, centre, 0.5f, 0.25f, 0, 0, 0, 1, {255, 0, 0, 255}, uv, 1, 1, 0, 0);
  ParticleBatchSprite(nullptr, second, centre, 0.5f, 0.25f, 0, 0, 0, 1, {255, 0, 0, 255}, uv, 1, 1, 0, 0);
  const ParticleBatch* b = ParticleBatchGet(nullptr, 2, 1, 1, 0);
  ASSERT_EQ(b->VertexCount, 20);
  const int32_t runs[][3] = {{0, 4, first}, {4, 4, -1}, {8, 8, first}, {16, 4, second}};
  ASSERT_EQ(b->Runs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b->Runs[i].First, runs[i][0]) << i;
    EXPECT_EQ(b->Runs[i].Count, runs[i][1]) << i;
    EXPECT_EQ(b->Runs[i].View, runs[i][2]) << i;
  }
  // Turned as the vertex program turns them, the corners lie at the turned
  // pivot plus the turned half sizes, in ParticleBatchQuad's order.
  const float expect[4][2] = {{1.75f, 0.5f}, {1.75f, 1.5f}, {2.25f, 0.5f}, {2.25f, 1.5f}};
  const float expectU[4] = {0.1f, 0.6f, 0.1f, 0.6f}, expectV[4] = {0.2f, 0.2f, 0.9f, 0.9f};
  for (int i = 0; i < 4; ++i) {
    ParticleSpriteCorner k;
    std::memcpy(&k, &b->Vertices[size_t(i)], sizeof k);
    EXPECT_NEAR(k.OffsetX * k.Cos - k.OffsetY * k.Sin, expect[i][0], 1e-6f) << i;
    EXPECT_NEAR(k.OffsetX * k.Sin + k.OffsetY * k.Cos, expect[i][1], 1e-6f) << i;
    EXPECT_EQ(k.X, 1.0f);
    EXPECT_EQ(k.Z, 3.0f);
    EXPECT_EQ(k.DepthBias, 0.5f);
    EXPECT_EQ(k.U, expectU[i]) << i;
    EXPECT_EQ(k.V, expectV[i]) << i;
    EXPECT_EQ(k.Colour, 0xFFFF0000u);
  }
  ParticleBatchFlushAll();
  const char* programs[] = {"ParticleSpritesBlend/p0", "ParticlesBlend/p0", "ParticleSpritesBlend/p0",
                            "ParticleSpritesBlend/p0"};
  const UINT vertices[] = {4, 4, 8, 4};
  const auto draws = Draws();
  ASSERT_EQ(draws.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[i]->program, programs[i]) << i;
    EXPECT_EQ(draws[i]->numVertices, vertices[i]) << i;
  }
  // The flush drops the views with the batches.
  EXPECT_EQ(ParticleSpriteViewAt(first), nullptr);
}

TEST_F(ParticleRendererTest, BatchesAreDrawnInChunksOfWholePrimitives) {
  EXPECT_EQ(ParticleVertexCapacity(), 32760);
  struct Case {
    const char* name;
    int32_t quads;
    std::vector<UINT> vertices, primitives;
  } cases[] = {
      {"8191 quads: one full chunk and 4 vertices", 8191, {32760, 4}, {16380, 2}},
      {"exact multiple: two full chunks", 16380, {32760, 32760}, {16380, 16380}},
  };
  for (const Case& c : cases) {
    D3D9_ClearRecording(D3DInterface::GetDevice());
    for (int32_t i = 0; i < c.quads; ++i) Quad(nullptr, float(i % 600), 0);
    ParticleBatchFlushAll();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), c.vertices.size()) << c.name;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i]->numVertices, c.vertices[i]) << c.name;
      EXPECT_EQ(draws[i]->primitiveCount, c.primitives[i]) << c.name;
      EXPECT_TRUE(draws[i]->indexed);
      EXPECT_EQ(draws[i]->stride, 44u);
    }
    EXPECT_EQ(ParticleBatchMapSize(), 0) << c.name;
  }
  // Triangles use the list indices: three vertices a primitive.
  D3D9_ClearRecording(D3DInterface::GetDevice());
  c_VECTOR4 c[3] = {};
  const float uv[6] = {};
  for (int i = 0; i < 5; ++i) ParticleBatchTriangle(nullptr, c, {1, 1, 1, 1}, uv, 1, 1, 0, 0, 1, 1, 1, -4096);
  ParticleBatchFlushAll();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->primitiveCount, 5u);
  EXPECT_EQ(Draws()[0]->indexList, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(ParticleRendererTest, LayersDrawInOrderAndEqualKeysShareOneCall) {
  D3DTexture* a = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  D3DTexture* b = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_R5G6B5, 0, 0);
  Quad(a, 5, 3);  // first created, highest layer
  Quad(b, 1, 0);
  Quad(a, 5, 3);  // a second effect with the same key joins the first batch
  Quad(a, 7, 8);
  Quad(a, 9, 9);  // outside 0..8: never drawn
  ParticleBatchFlushAll();
  const auto draws = Draws();
  ASSERT_EQ(draws.size(), 3u);
  auto firstX = [](const D3D9Event* e) {
    float x;
    memcpy(&x, e->vertices.data(), 4);
    return x;
  };
  EXPECT_EQ(firstX(draws[0]), 1.0f);
  EXPECT_EQ(firstX(draws[1]), 5.0f);
  EXPECT_EQ(draws[1]->primitiveCount, 4u);
  EXPECT_EQ(firstX(draws[2]), 7.0f);
  // An opaque texture in a blend batch writes depth without blending; A8R8G8B8 blends.
  EXPECT_EQ(draws[0]->state->renderStates[D3DRS_ZWRITEENABLE], 1u);
  EXPECT_EQ(draws[0]->state->renderStates[D3DRS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(draws[1]->state->renderStates[D3DRS_ZWRITEENABLE], 0u);
  EXPECT_EQ(draws[1]->state->renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(draws[1]->state->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_SRCALPHA);
  // The layer-9 batch stays until the end of the frame, then its slot is free.
  EXPECT_EQ(ParticleBatchMapSize(), 1);
  ParticleRendererEndFrame();
  EXPECT_EQ(ParticleBatchMapSize(), 0);
  for (const ParticleBatch* x : ParticleGetBatches()) EXPECT_EQ(x->Primitive, 0);
  // A freed slot is reused by the next key (lowest index first).
  EXPECT_EQ(ParticleBatchGet(b, 1, 0, 0, 4), ParticleGetBatches()[0]);
  D3DInterface::ReleaseTexture(a);
  D3DInterface::ReleaseTexture(b);
}

TEST_F(ParticleRendererTest, AdditiveBatchesAddAndDrawThroughTheProgram) {
  Quad(nullptr, 1, 0, 0, {255, 128, 0, 128});
  ParticleBatchFlushAll();
  ASSERT_EQ(Draws().size(), 1u);
  const D3D9Event* d = Draws()[0];
  EXPECT_EQ(d->state->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(d->state->renderStates[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(d->state->fvf, kParticleVertexFVF);
  EXPECT_FALSE(d->program.empty());
  uint32_t colour;
  memcpy(&colour, d->vertices.data() + 16, 4);
  EXPECT_EQ(colour, 0x00804000u);
}

TEST_F(ParticleRendererTest, FailedBuffersDrawNothingAndLossRebuilds) {
  ParticleRendererShutdown();
  ParticleRendererInit(5);  // below one chunk: no buffers are made
  EXPECT_EQ(ParticleRendererHasBuffers(), 0);
  Quad(nullptr, 1, 0);
  ParticleBatchFlushAll();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(ParticleBatchMapSize(), 0);
  ParticleRendererInit(65535);
  Quad(nullptr, 1, 0);
  ParticleRendererOnLostDevice();
  EXPECT_TRUE(ParticleGetBatches().empty());
  ParticleRendererOnResetDevice();
  EXPECT_EQ(ParticleRendererHasBuffers(), 1);
  Quad(nullptr, 1, 0);
  ParticleBatchFlushAll();
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(ParticleRendererTest, EndOfFrameTrimsTheLastLargeArraysFirst) {
  // Three batches of 30000, 256 and 30000 allocated vertices.
  for (int i = 0; i < 7499; ++i) Quad(nullptr, 1, 0);
  for (int i = 0; i < 1; ++i) Quad(nullptr, 1, 1);
  for (int i = 0; i < 7499; ++i) Quad(nullptr, 1, 2);
  const auto& b = ParticleGetBatches();
  ASSERT_EQ(b.size(), 3u);
  const size_t first = b[0]->Vertices.size();
  EXPECT_GT(first, 29996u);
  ParticleRendererEndFrame();
  EXPECT_EQ(b[0]->Vertices.size(), first);  // the sum is at most 50000 once the last is freed
  EXPECT_EQ(b[1]->Vertices.size(), 256u);
  EXPECT_EQ(b[2]->Vertices.size(), 0u);
}

TEST_F(ParticleRendererTest, EndOfFrameKeepsArraysAFlushDrewFrom) {
  // 60000 vertices drawn every frame stay allocated; once the load drops to
  // under half the array, the trim frees it again.
  for (int i = 0; i < 15000; ++i) Quad(nullptr, 1, 0);
  ParticleBatchFlushAll();
  const auto& b = ParticleGetBatches();
  ASSERT_EQ(b.size(), 1u);
  const size_t grown = b[0]->Vertices.size();
  EXPECT_GT(grown, 60000u);
  ParticleRendererEndFrame();
  EXPECT_EQ(b[0]->Vertices.size(), grown);
  for (int i = 0; i < 100; ++i) Quad(nullptr, 1, 0);
  ParticleBatchFlushAll();
  ParticleRendererEndFrame();
  EXPECT_EQ(b[0]->Vertices.size(), 0u);
}

// ---------------------------------------------------------------------------
// Ground marks

class GroundMarkTest : public ParticleDrawTest {};

const float* MarkVertex(const c_TERRAIN_MARK_MESH* m, int i) {
  return reinterpret_cast<const float*>(m->Vertices() + size_t(i) * size_t(m->VertexSize()));
}

TEST_F(GroundMarkTest, AThreeByThreeGridHasNineVerticesAndTwentyFourIndices) {
  const float rect[4] = {10, 20, 12, 22};
  ParticleGroundMarkAdd(nullptr, nullptr, 0, 0, 10, 20, 12, 22, 12, 22, 0, rect, {200, 100, 50, 255}, 1, 0);
  ParticleGroundMarkBatch* b = ParticleGetGroundMarkBatches().at(0);
  EXPECT_EQ(b->VertexCount, 9);
  EXPECT_EQ(b->IndexCount, 24);
  EXPECT_EQ(b->Mesh->VertexSize(), 44);
  EXPECT_STREQ(b->Mesh->EffectName(), "simple_with_light.efx");
  const uint32_t* idx = b->Mesh->Indices();
  EXPECT_EQ(std::vector<uint32_t>(idx, idx + 6), (std::vector<uint32_t>{0, 1, 3, 1, 4, 3}));
  // Flat ground: normals straight up; the reference point (12, 22) has u 1, v 0.
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(MarkVertex(b->Mesh, i)[5], 1.0f, 1e-6f) << i;
    EXPECT_EQ(MarkVertex(b->Mesh, i)[2], (3.0f - 4096.0f) * 0.09375f);
  }
  EXPECT_FLOAT_EQ(MarkVertex(b->Mesh, 8)[7], 1.0f);
  EXPECT_FLOAT_EQ(MarkVertex(b->Mesh, 8)[8], 0.0f);
  uint32_t colour;
  memcpy(&colour, MarkVertex(b->Mesh, 0) + 6, 4);
  EXPECT_EQ(colour, 0xFFC86432u);
  // A second grid in the same pass continues after the first nine vertices.
  ParticleGroundMarkAdd(nullptr, nullptr, 0, 0, 10, 20, 12, 22, 12, 22, 0, rect, {1, 1, 1, 1}, 1, 0);
  EXPECT_EQ(b->Mesh->Indices()[24], 9u);
  EXPECT_EQ(b->VertexCount, 18);
  // The flush hands the mesh to the list with the grids' box.
  ParticleGroundMarkFlush();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->Bounds().min.x, 60.0f);
  EXPECT_EQ(marks[0]->Bounds().max.y, 132.0f);
}

TEST_F(GroundMarkTest, LargeGridsIndexPastSixteenBitsAndBumpMarksCarryTangents) {
  D3DTexture* bump = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  const float rect[4] = {0, 0, 299, 299};
  ParticleGroundMarkAdd(nullptr, bump, 0, 0, 0, 0, 299, 299, 0, 0, 0, rect, {1, 1, 1, 1}, 0, 0);
  ParticleGroundMarkBatch* b = ParticleGetGroundMarkBatches().at(0);
  EXPECT_EQ(b->VertexCount, 90000);
  EXPECT_EQ(b->Mesh->VertexSize(), 56);
  EXPECT_STREQ(b->Mesh->EffectName(), "terrain_mapped_bump.efx");
  const uint32_t* idx = b->Mesh->Indices();
  EXPECT_EQ(idx[b->IndexCount - 2], 89999u);  // the last cell's far corner, past 65,535
  const float* v = MarkVertex(b->Mesh, 1234);
  EXPECT_NEAR(v[9], 1.0f, 1e-5f);  // tangent (1, 0, 0) on flat ground
  EXPECT_NEAR(v[10], 0.0f, 1e-5f);
  D3DInterface::ReleaseTexture(bump);
}

TEST_F(GroundMarkTest, EmptyGridsMarkTheBatchUsedAndIdleBatchesAreCollected) {
  const float rect[4] = {0, 0, 1, 1};
  ParticleGroundMarkAdd(nullptr, nullptr, 0, 0, 5, 5, 4, 4, 0, 0, 0, rect, {1, 1, 1, 1}, 0, 0);
  ParticleGroundMarkBatch* b = ParticleGetGroundMarkBatches().at(0);
  EXPECT_EQ(b->VertexCount, 0);
  EXPECT_EQ(b->IndexCount, 0);
  EXPECT_STREQ(b->Mesh->EffectName(), "simple_with_light_and_alpha_addittive.efx");
  ParticleGroundMarkFlush();
  EXPECT_EQ(marks.size(), 1u);
  for (int pass = 0; pass < 100; ++pass) ParticleGroundMarkFlush();
  ParticleGroundMarkCollect();
  EXPECT_EQ(ParticleGetGroundMarkBatches().size(), 1u);  // idle for exactly 100
  ParticleGroundMarkFlush();
  ParticleGroundMarkCollect();
  EXPECT_TRUE(ParticleGetGroundMarkBatches().empty());
  EXPECT_TRUE(marks.empty());
}

TEST_F(GroundMarkTest, MarkMaterialsAskForTheMarksVertexFormats) {
  for (const char* name : {"common.fxh", "simple_with_light.efx", "simple_with_light_and_alpha.efx"})
    WriteEffect(name, ReadSource(std::string("data/effects/") + name));
  for (const char* name : {"simple_with_light_and_alpha_addittive.efx", "terrain_mapped_bump.efx"})
    WriteEffect(name, ReadSource(std::string("data/particles/") + name));
  c_MATERIAL_MANAGER::Create();
  c_TERRAIN_MARK_MESH additive(nullptr, 1, 1);
  D3DTexture* t = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  D3DAnimatedTexture first(t, 1), second(t, 1);
  c_TERRAIN_MARK_MESH bump(&first, &second);
  D3DInterface::ReleaseTexture(t);
  EXPECT_FALSE(HasError("Incompatible material request (FVF) !"));
  ASSERT_NE(additive.GetMaterialMesh()->GetMaterial(), nullptr);
  EXPECT_EQ(additive.GetMaterialMesh()->GetMaterial()->GetFVF(), 594u);
  EXPECT_EQ(bump.GetMaterialMesh()->GetMaterial()->GetFVF(), 262994u);
}

// The mesh's own filling calls: reserve keeps what was there, set copies and
// boxes the vertices, and a call for the other form changes nothing.
TEST_F(GroundMarkTest, MarkMeshReserveSetAndBoxByForm) {
  c_TERRAIN_MARK_MESH simple(nullptr, 0, 0);
  EXPECT_EQ(simple.IsLit(), 1);
  EXPECT_EQ(simple.GetSecondFlag(), 0);
  EXPECT_LT(simple.IntersectRay(c_RAY{}), 0.0f);
  uint8_t* v = nullptr;
  uint32_t* i = nullptr;
  simple.ReserveBump(&v, 3, &i, 3);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(simple.VertexCount(), 0);
  float first[11] = {1, 2, 3};
  const uint32_t tri[3] = {0, 1, 2};
  ASSERT_TRUE(simple.SetSimple(first, 1, tri, 0, nullptr));
  simple.ReserveSimple(&v, 3, &i, 3);
  ASSERT_NE(v, nullptr);
  float kept[3];
  std::memcpy(kept, v, sizeof(kept));
  EXPECT_EQ(kept[2], 3.0f);
  const float more[2][11] = {{-4, 5, 0}, {7, -8, 9}};
  std::memcpy(v + 44, more, sizeof(more));
  simple.SetBox(nullptr);
  EXPECT_EQ(simple.Bounds().min.x, -4.0f);
  EXPECT_EQ(simple.Bounds().min.y, -8.0f);
  EXPECT_EQ(simple.Bounds().max.z, 9.0f);
  simple.Clear();
  EXPECT_EQ(simple.VertexCount(), 0);
  EXPECT_EQ(simple.IndexCount(), 0);
  EXPECT_FALSE(simple.SetSimple(first, -1, tri, 3, nullptr));
  EXPECT_FALSE(simple.SetBump(first, 1, tri, 3, nullptr));
  const c_AABB box{{0, 0, 0, 0}, {1, 1, 1, 0}};
  ASSERT_TRUE(simple.SetSimple(first, 1, tri, 3, &box));
  EXPECT_EQ(simple.Bounds().max.x, 1.0f);
  EXPECT_EQ(simple.IndexCount(), 3);
}

}  // namespace particle_renderer_test
