// The per-effect dispatch and the drawing kinds on the recording device:
// counts, the 21-particle mode, chains, beams, meshes, ground marks, bounds
// and the scene entity.
#include <algorithm>
#include <cmath>
#include <string>

#include "tests/engine/particles/particle_draw_support.h"

namespace particle_dispatch_test {

using namespace particle_draw_support;

class ParticleDispatchTest : public ParticleDrawTest {};

// ParticlesGetDrawnCount is a running total, so the test compares differences. It includes hidden
// particles and undrawn kinds, while Drawn counts only what came out.
TEST_F(ParticleDispatchTest, SpritesCountEveryParticlePassedAndDrawTheVisible) {
  struct Case {
    const char* name;
    int32_t kind, visible, hidden, flags;
    int32_t drawn, counted;
  } cases[] = {
      {"10 particles, 4 hidden", PARTICLE_KIND_BILLBOARD, 6, 4, 0, 6, 10},
      {"reduced detail hands 21 of 30", PARTICLE_KIND_BILLBOARD, 30, 0, 2, 21, 21},
      {"kind 7 is counted, not drawn", 7, 3, 0, 0, 0, 3},
      {"oriented sprites", PARTICLE_KIND_ORIENTED, 2, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    Scene s;
    s.type()->Kind = c.kind;
    // Hides the odd indices below 2 * hidden: with 4 hidden of 10 these are 1, 3, 5 and 7. There
    // are enough odd indices only while visible is at least hidden.
    for (int i = 0; i < c.visible + c.hidden; ++i) s.Add(float(i * 256), 0, 0, i % 2 == 0 || i / 2 >= c.hidden);
    const int32_t before = ParticlesGetDrawnCount();
    s.Draw(c.flags);
    EXPECT_EQ(s.Drawn(), c.drawn) << c.name;
    EXPECT_EQ(ParticlesGetDrawnCount() - before, c.counted) << c.name;
    EXPECT_EQ(QueuedVertices(2), c.drawn * 4) << c.name;
    // Ending the frame empties the queue; otherwise the next case would count these vertices too.
    ParticleRendererEndFrame();
  }
}

TEST_F(ParticleDispatchTest, WithoutTerrainTheTemplateReadsTheDefaultRange) {
  Scene s;
  s.type()->Kind = PARTICLE_KIND_ORIENTED;  // projected vertices carry the terrain values
  // Both fields start away from the defaults, so the checks prove that drawing without terrain
  // overwrites them.
  s.effect->TerrainHeightScale = 5, s.effect->TerrainBaseHeight = 5;
  s.Add(0, 0, 0);
  s.Draw();
  EXPECT_EQ(s.effect->TerrainHeightScale, 1.0f);
  EXPECT_EQ(s.effect->TerrainBaseHeight, -4096.0f);
  const ParticleVertex& v = ParticleGetBatches().at(0)->Vertices[0];
  EXPECT_EQ(v.TerrainHeightScale, 1.0f);
  EXPECT_EQ(v.TerrainBaseHeight, -4096.0f);
}

// Facing quads go to the vertex program as corner records; the corners it
// makes of them land where the processor projected them (the same program
// without its sprite techniques), with the same depth, bias, texture
// coordinates and colour.
TEST_F(ParticleDispatchTest, FacingQuadsExpandWhereTheProcessorProjectedThem) {
  static c_MATRIX view, projection;
  view.SetIdentity();
  view.m[3][0] = -300.0f, view.m[3][1] = -200.0f;
  projection.SetIdentity();
  projection.m[0][0] = 1.5f, projection.m[1][1] = 2.0f, projection.m[2][2] = 0.001f;
  // Vectors multiply from the left, so w = 4 + 0.002 * z, which is 4.1 at view depth 50. Particles
  // at different depths therefore get different divisors.
  projection.m[2][3] = 0.002f, projection.m[3][3] = 4.0f;  // w grows with depth
  g_TransformRendererHooks.view = [] { return (const c_MATRIX*)&view; };
  g_TransformRendererHooks.projection = [] { return (const c_MATRIX*)&projection; };
  const int32_t rect[4] = {0, 0, 640, 480};
  TransformSetViewport(rect, 40, 20, 0);
  const std::string program = ReadSource("data/particles/Particles.efx");
  // Cutting the program before its first sprite technique makes the renderer project on the
  // processor. If the name were not found, substr would return the whole text and the test would
  // compare one path with itself; the size check below stops that.
  const std::string projectedOnly = program.substr(0, program.find("technique ParticleSpritesBlend"));
  ASSERT_NE(projectedOnly.size(), program.size());
  struct Case {
    const char* name;
    int32_t worldSpace, spin, scaleCentre, blend;
    float centreX, centreY, elevation;
    uint8_t rotation;
  } cases[] = {
      {"plain", 0, 0, 0, 1, 0, 0, 0, 0},
      {"spun about an offset pivot", 0, 1, 0, 1, 0.3f, -0.2f, 0, 0},
      {"pivot scaled with the size", 0, 1, 1, 0, 0.3f, -0.2f, 0, 0},
      {"world space", 1, 1, 0, 1, 0, 0.4f, 0, 0},
      {"turned instance", 0, 1, 0, 1, 0.1f, 0, 0, 50},
      {"raised: depth bias", 0, 0, 0, 1, 0, 0, 0.75f, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    c_PARTICLE_TYPE* t = s.type();
    t->WorldSpace = c.worldSpace, t->ScaleCentre = c.scaleCentre, t->BlendMode = c.blend;
    t->CentreX = c.centreX, t->CentreY = c.centreY, t->Elevation = c.elevation;
    t->QuadWidth = 1.5f, t->QuadHeight = 0.5f;
    t->DrawFlags = 0x10;  // colour, size and spin from the tables
    particles_fixture::SetTable(t->Tables[6], {1.0f, 3.0f});
    particles_fixture::SetTable(t->Tables[9], {1.0f, 0.5f});
    particles_fixture::SetTable(t->Tables[11], {0.25f});
    particles_fixture::SetTable(t->Tables[13], {0.75f});
    if (c.spin) particles_fixture::SetTable(t->Tables[17], {0.0f, 200.0f});
    s.instance->Position[0] = 256 * 30, s.instance->Position[1] = 256 * 20, s.instance->Position[2] = 256 * 40;
    s.instance->Rotation[0] = c.rotation;
    s.Add(256.0f * 3, 256.0f * 2, 256.0f * 50)->Age = 7;
    s.Add(-256.0f * 4, 256.0f * 1, 256.0f * 45)->Age = 13;
    // Table samples are kept per age: the same place, another life or age.
    c_PARTICLE* q = s.Add(256.0f * 2, -256.0f * 3, 256.0f * 55);
    // Equal age but another life: a sample looked up by age alone would be reused wrongly here.
    q->Age = 7, q->Life = 30;
    // Age 71 leaves the same remainder as 7 modulo 64, so samples kept by that remainder alone
    // would be mixed up.
    s.Add(-256.0f * 1, -256.0f * 2, 256.0f * 60)->Age = 7 + 64;

    s.Draw();
    const ParticleBatch* b = ParticleGetBatches().at(0);
    ASSERT_EQ(b->Runs.size(), 1u) << c.name;
    const ParticleSpriteView* v = ParticleSpriteViewAt(b->Runs[0].View);
    ASSERT_NE(v, nullptr) << c.name;
    ASSERT_EQ(b->VertexCount, 16) << c.name;
    // The corner records lie in the batch's vertex storage, so they are copied as raw bytes, and
    // before the second draw refills the batch. 16 is four particles with four corners each.
    ParticleSpriteCorner corners[16];
    std::memcpy(corners, b->Vertices.data(), sizeof corners);
    ParticleRendererEndFrame();

    // Draws the same scene again with the shorter program, which takes effect on reload. Its run
    // has view -1 because the vertices are already projected.
    WriteEffect("Particles.efx", projectedOnly);
    ParticleRendererReloadShaders();
    s.Draw();
    const ParticleBatch* p = ParticleGetBatches().at(0);
    ASSERT_EQ(p->VertexCount, 16) << c.name;
    ASSERT_EQ(p->Runs.size(), 1u) << c.name;
    EXPECT_EQ(p->Runs[0].View, -1) << c.name;
    for (int i = 0; i < 16; ++i) {
      // The vertex program's steps.
      const ParticleSpriteCorner& k = corners[i];
      const float ox = k.OffsetX * k.Cos - k.OffsetY * k.Sin, oy = k.OffsetX * k.Sin + k.OffsetY * k.Cos;
      float clip[4];
      // Projects the pivot as a row vector with w = 1, then adds the turned offset along two axes
      // given in clip space. Each axis is read as four consecutive floats starting at its x
      // member.
      for (int j = 0; j < 4; ++j)
        clip[j] = k.X * v->ViewProjection.m[0][j] + k.Y * v->ViewProjection.m[1][j] +
                  k.Z * v->ViewProjection.m[2][j] + v->ViewProjection.m[3][j] + ox * (&v->AxisX.x)[j] +
                  oy * (&v->AxisY.x)[j];
      // Maps clip space to the 640 by 480 viewport set above: x of -1, 0 and 1 becomes 0, 320 and
      // 640, while y is flipped, so 1 lands on 0 and -1 on 480.
      const float x = (clip[0] / clip[3] + 1.0f) * 640 * 0.5f, y = -0.5f * 480 * (clip[1] / clip[3]) + 0.5f * 480;
      const ParticleVertex& e = p->Vertices[size_t(i)];
      const std::string at = std::string(c.name) + ", corner " + std::to_string(i);
      EXPECT_NEAR(x, e.X, 1e-3f * std::max(1.0f, std::fabs(e.X))) << at;
      EXPECT_NEAR(y, e.Y, 1e-3f * std::max(1.0f, std::fabs(e.Y))) << at;
      EXPECT_NEAR(clip[2] / clip[3], e.Z, 1e-5f) << at;
      EXPECT_NEAR(clip[3], e.W, 1e-4f * std::fabs(e.W)) << at;
      EXPECT_EQ(k.DepthBias, e.DepthBias) << at;
      EXPECT_EQ(k.U, e.U) << at;
      EXPECT_EQ(k.V, e.V) << at;
      EXPECT_EQ(k.Colour, e.Colour) << at;
    }
    // Without this the raised case would also pass if both paths left the bias at zero.
    if (c.elevation != 0.0f) {
      EXPECT_NE(corners[0].DepthBias, 0.0f) << c.name;
    }
    ParticleRendererEndFrame();
    // Puts the full program back so that the next case starts with corner records again.
    WriteEffect("Particles.efx", program);
    ParticleRendererReloadShaders();
  }
}

TEST_F(ParticleDispatchTest, AlphaZeroAndSwitchesDrawNothing) {
  Scene s;
  s.type()->DrawFlags = 0;  // colour from the tables: alpha table empty reads 0
  particles_fixture::SetTable(s.type()->Tables[15], {});
  s.Add(0, 0, 0);
  s.Draw();
  EXPECT_EQ(s.Drawn(), 0);
  // With flag 8 the particle is drawn despite the empty alpha table, as the last draw shows, so
  // the zero in between is due to g_ParticleDrawSprites alone. The switch is global and has to
  // return to 1 for later tests.
  s.type()->DrawFlags = 8;
  g_ParticleDrawSprites = 0;
  s.Draw();
  EXPECT_EQ(s.Drawn(), 0);
  g_ParticleDrawSprites = 1;
  s.Draw();
  EXPECT_EQ(s.Drawn(), 1);
}

// A chain of n particles has n - 1 segments, so 5 give 4 quads; the crossed form lays two quads on
// each, 6 for 4 particles. The running total counts segments, not quads.
TEST_F(ParticleDispatchTest, ChainsDrawOneQuadPerSegment) {
  struct Case {
    const char* name;
    int32_t chainFlag, particles, hidden;
    int32_t quads, drawnCount, counted;
  } cases[] = {
      {"one visible particle draws nothing", 0, 1, 0, 0, 0, 0},
      {"plain chain of 5", 0, 5, 0, 4, 4, 4},
      {"plain chain, hidden between", 0, 5, 2, 2, 2, 4},
      {"linked chain of 4", 1, 4, 0, 3, 3, 3},
      {"crossed chain of 4", 2, 4, 0, 6, 6, 3},
  };
  for (const Case& c : cases) {
    Scene s;
    s.type()->Kind = PARTICLE_KIND_CHAIN;
    s.type()->ChainFlag = c.chainFlag;
    // Hides particles 1 to hidden, never particle 0. With 2 hidden of 5, only the pair 3-4 joins
    // two visible neighbours, yet two quads are expected, so a hidden particle does not simply
    // remove both its segments.
    for (int i = 0; i < c.particles; ++i) s.Add(float(i * 300), float(i * 100), 0, !(i >= 1 && i <= c.hidden));
    const int32_t before = ParticlesGetDrawnCount();
    s.Draw();
    EXPECT_EQ(QueuedVertices(2), c.quads * 4) << c.name;
    EXPECT_EQ(s.Drawn(), c.drawnCount) << c.name;
    EXPECT_EQ(ParticlesGetDrawnCount() - before, c.counted) << c.name;
    ParticleRendererEndFrame();
  }
}

TEST_F(ParticleDispatchTest, ChainSegmentsShareTheirJoints) {
  Scene s;
  s.type()->Kind = PARTICLE_KIND_CHAIN;
  for (int i = 0; i < 3; ++i) s.Add(float(i * 256), 0, 0);
  // A camera looking down the z axis onto the map.
  static c_MATRIX view, projection;
  view.SetIdentity();
  projection.SetIdentity();
  projection.m[0][0] = projection.m[1][1] = 0.01f;
  g_TransformRendererHooks.view = [] { return (const c_MATRIX*)&view; };
  g_TransformRendererHooks.projection = [] { return (const c_MATRIX*)&projection; };
  s.Draw();
  const ParticleBatch* b = ParticleGetBatches().at(0);
  ASSERT_EQ(b->VertexCount, 8);
  // The end edge of the first quad (buffer vertices 2 and 3) is the start
  // edge of the second (buffer vertices 4 and 5).
  EXPECT_EQ(b->Vertices[2].X, b->Vertices[4].X);
  EXPECT_EQ(b->Vertices[2].Y, b->Vertices[4].Y);
  EXPECT_EQ(b->Vertices[3].X, b->Vertices[5].X);
  // An edge collapsed to a point could pass the equalities above, so its two ends must differ.
  EXPECT_NE(b->Vertices[2].Y, b->Vertices[3].Y);
}

TEST_F(ParticleDispatchTest, BeamsBoxTheSecondPointAndSkipWhenOff) {
  Scene s;
  s.type()->Kind = PARTICLE_KIND_BEAM;
  s.Add(0, 0, 0);
  s.instance->SecondPoint[0] = 512, s.instance->SecondPoint[1] = 256, s.instance->SecondPoint[2] = 4096;
  s.Draw();
  EXPECT_EQ(QueuedVertices(2) % 4, 0);
  float box[8];
  int32_t sampled = 7;
  const float point[3] = {1, 100, 2};
  ASSERT_EQ(ParticleInstanceGetBounds(s.instance, point, box, &sampled), 1);
  EXPECT_EQ(sampled, 0);
  // The second point is scaled by 24 / 256, so 512 and 256 become 48 and 24. The box takes in both
  // points: x runs from 1 to 48 and y from 24 to 100, where the given point supplies the maximum
  // instead of the minimum.
  EXPECT_EQ(box[0], 1.0f);
  EXPECT_EQ(box[4], 48.0f);
  EXPECT_EQ(box[1], 24.0f);
  EXPECT_EQ(box[5], 100.0f);
  EXPECT_EQ(box[2], 0.0f);
  g_ParticleDrawBeams = 0;
  ParticleRendererEndFrame();
  s.Draw();
  EXPECT_EQ(s.Drawn(), 0);
  g_ParticleDrawBeams = 1;
}

TEST_F(ParticleDispatchTest, MeshParticlesPoseTheSharedModelAndSkipEmptyLists) {
  Scene s;
  s.type()->Kind = PARTICLE_KIND_MESH;
  s.Add(0, 0, 0)->Age = 7;
  s.Draw();
  EXPECT_EQ(s.Drawn(), 0);  // no meshes: not drawn, nothing touched
  // The draw hook captures nothing, so it records into statics; clearing them keeps a repeated run
  // in the same process from seeing old entries.
  static std::vector<float> times;
  static std::vector<uint32_t> firstValue;
  times.clear(), firstValue.clear();
  ParticleMeshHooks hooks;
  // The fractional count is cut to 5 whole frames: (7 + 1) mod 5 is 3, while mod 5.5 would give
  // 2.5.
  hooks.frameCount = [](void*) { return 5.5f; };
  ParticleSetMeshHooks(&hooks);
  ParticleMeshDrawHooks draw{[](void*, const c_MATRIX&, float t, const uint32_t* v) {
    times.push_back(t);
    firstValue.push_back(v[0]);
  }};
  ParticleSetMeshDrawHooks(&draw);
  int dummy = 0;
  s.type()->Meshes.push_back(&dummy);
  s.instance->Emitters[0].First->AnimFrame = 1;
  ParticleDrawInstance(s.effect.get(), s.instance, nullptr, nullptr, nullptr, 0xABCD, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.Drawn(), 1);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0], 3.0f);  // (7 + 1) mod 5
  EXPECT_EQ(firstValue[0], 0xABCDu);
  // The mesh list and both hook tables point at locals of this test, so they are detached before
  // those go out of scope.
  s.type()->Meshes.clear();
  ParticleSetMeshDrawHooks(nullptr);
  ParticleSetMeshHooks(nullptr);
}

TEST_F(ParticleDispatchTest, GroundMarkParticlesLayGridsUnderTheirRectangle) {
  struct Case {
    const char* name;
    float width, height;
    int32_t flags, blend;
    int32_t drawn, vertices;
  } cases[] = {
      {"one cell square: 5 x 5 samples", 1.0f, 1.0f, 0, 1, 1, 25},
      {"interface context draws no marks", 1.0f, 1.0f, 1, 1, 0, 0},
      {"zero rectangle draws nothing", 0.0f, 1.0f, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    s.type()->Kind = PARTICLE_KIND_GROUND_MARK;
    s.type()->QuadWidth = c.width, s.type()->QuadHeight = c.height;
    s.type()->BlendMode = c.blend;
    s.type()->WorldSpace = 1;
    // The centre lies in the middle of a cell, at 2688 and 1408 in units of 256 per cell.
    s.Add(10.5f * 256, 5.5f * 256, 4096);
    s.Draw(c.flags);
    EXPECT_EQ(s.Drawn(), c.drawn) << c.name;
    int32_t vertices = 0;
    for (const ParticleGroundMarkBatch* b : ParticleGetGroundMarkBatches()) vertices += b->VertexCount;
    EXPECT_EQ(vertices, c.vertices) << c.name;
    // Shutdown drops the mark batches, so the zero expected of the next case is not spoilt by
    // these vertices.
    ParticleRendererShutdown();
  }
  // Additive marks premultiply red, green and blue by alpha.
  Scene s;
  s.type()->Kind = PARTICLE_KIND_GROUND_MARK;
  s.type()->WorldSpace = 1;
  s.type()->DrawFlags = 0;
  s.type()->NoTint = 1;
  // Tables 9, 11, 13 and 15 supply red, green, blue and alpha. Alpha 51 / 255 is 0.2, so 200, 100
  // and 50 become 40, 20 and 10, while alpha itself stays 51.
  particles_fixture::SetTable(s.type()->Tables[9], {200.0f / 255});
  particles_fixture::SetTable(s.type()->Tables[11], {100.0f / 255});
  particles_fixture::SetTable(s.type()->Tables[13], {50.0f / 255});
  particles_fixture::SetTable(s.type()->Tables[15], {51.0f / 255});
  s.Add(10.5f * 256, 5.5f * 256, 4096);
  s.Draw(0);
  const ParticleGroundMarkBatch* b = ParticleGetGroundMarkBatches().at(0);
  uint32_t colour;
  // The colour sits 24 bytes into the first vertex, with blue in its lowest byte.
  memcpy(&colour, b->Mesh->Vertices() + 24, 4);
  const int expect[4] = {10, 20, 40, 51};  // b, g, r, a
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(int((colour >> (8 * i)) & 255), expect[i], 1) << i;
}

TEST_F(ParticleDispatchTest, TheEntityBoxesItsEffectAndDrawsThroughTheDispatch) {
  auto effect = particles_fixture::MakeEffect();
  effect->RefCount = 100;  // held by the test
  effect->ParticleTypes[0]->DrawFlags = 8 | 0x10;
  effect->ParticleTypes[0]->Shape = 1;
  effect->ParticleTypes[0]->QuadWidth = effect->ParticleTypes[0]->QuadHeight = 1.0f;
  c_PARTICLE_INSTANCE* inst = ParticleInstanceAlloc();
  inst->Start(effect.get());
  {
    c_ENTITY_PARTICLE e(inst);
    EXPECT_EQ(e.GetKind(), ENTITY_KIND_PARTICLE);
    c_VECTOR4 p{24, 48, 0, 0};
    e.SetPositionOnly(p);
    e.Update();  // degenerate world box, no parent: a point box
    EXPECT_EQ(e.Bounds.min.x, 24.0f);
    EXPECT_EQ(e.Bounds.max.y, 48.0f);
    c_MATRIX vp;
    vp.SetIdentity();
    vp.m[0][0] = vp.m[1][1] = vp.m[2][2] = 1.0f / 64;  // sees |x|, |y|, |z| <= 64
    EXPECT_NE(e.IsInFrustum(vp), 0);  // y 48 grown by 32 still reaches into the view
    // Even grown by 32, the box reaches down only to y 68, still outside the limit of 64.
    e.SetPositionOnly(c_VECTOR4{24, 100, 0, 0});
    e.Update();
    EXPECT_EQ(e.IsInFrustum(vp), 0);
    e.SetPositionOnly(p);
    e.Update();
    // The instance has to run before there are particles to queue. The check after the draw fixes
    // no number of vertices, only that there are some.
    for (int f = 0; f < 10; ++f) inst->Update(nullptr, nullptr);
    e.Draw(1);
    EXPECT_GT(QueuedVertices(2), 0);
  }
}

}  // namespace particle_dispatch_test
