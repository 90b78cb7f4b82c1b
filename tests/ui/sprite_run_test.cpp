// Runs of interface quads on the device (null backend, recorded): the quads
// of one texture, colour and set of states in a row go in one draw, with the
// vertices and states they have when drawn one by one; a change of any of
// those, or the run's end, draws what waits.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "ui/sprite.h"

namespace {

using namespace d3dtest;

class SpriteRuns : public EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    D3DStateManager::Create();
    D3D9_SetRecording(D3DInterface::GetDevice(), true);
    a = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
    b = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  }
  std::vector<D3D9Event> Draws() {
    std::vector<D3D9Event> out;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) out.push_back(e);
    return out;
  }
  D3DTexture* a = nullptr;
  D3DTexture* b = nullptr;
};

struct Quad {
  int32_t texture;  // 0 a, 1 b
  uint32_t colour;
  int32_t linear, blend, wrap;
};

// What the states of a draw that matter to a quad are.
bool SameStates(const D3D9StateSnapshot& x, const D3D9StateSnapshot& y) {
  for (DWORD rs : {D3DRS_ALPHABLENDENABLE, D3DRS_TEXTUREFACTOR, D3DRS_ZFUNC, D3DRS_ZENABLE})
    if (x.renderStates[rs] != y.renderStates[rs]) return false;
  for (DWORD ss : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
    if (x.samplerStates[0][ss] != y.samplerStates[0][ss]) return false;
  return x.textures[0] == y.textures[0] && x.fvf == y.fvf &&
         !std::memcmp(x.stageStates[0], y.stageStates[0], sizeof x.stageStates[0]);
}

TEST_F(SpriteRuns, QuadsInARowOfOneTextureColourAndStatesGoInOneDraw) {
  // Runs: a a a | b | a (another colour) | a (wrapped) | a (linear, blended) a.
  const Quad quads[] = {
      {0, 0xFFFFFFFF, 0, 0, 0}, {0, 0xFFFFFFFF, 0, 0, 0}, {0, 0xFFFFFFFF, 0, 0, 0},
      {1, 0xFFFFFFFF, 0, 0, 0}, {0, 0x80FF0000, 0, 0, 0}, {0, 0x80FF0000, 0, 0, 1},
      {0, 0x80FF0000, 1, 1, 1}, {0, 0x80FF0000, 1, 1, 1},
  };
  auto drawAll = [&] {
    for (size_t i = 0; i < std::size(quads); ++i) {
      const Quad& q = quads[i];
      const int32_t x = int32_t(i) * 6;
      CInterfaceSprite s(RECT{x, 2, x + 5, 9});
      const float coords[4] = {0.0f, 0.25f * float(i % 4), 1.0f, 1.0f};
      s.SetTexture(q.texture ? b : a, coords, q.colour, 0, q.linear, q.blend, q.wrap, 0, 0, 0);
      s.Draw(0);
    }
  };
  drawAll();
  const std::vector<D3D9Event> single = Draws();
  ASSERT_EQ(single.size(), std::size(quads));
  D3D9_ClearRecording(D3DInterface::GetDevice());
  {
    CInterfaceQuadRun run;
    CInterfaceQuadRun inner;  // runs nest: the outer one's end draws
    drawAll();
  }
  const std::vector<D3D9Event> runs = Draws();
  const size_t firstOfRun[] = {0, 3, 4, 5, 6, 8};
  ASSERT_EQ(runs.size(), std::size(firstOfRun) - 1);
  for (size_t r = 0; r + 1 < std::size(firstOfRun); ++r) {
    const size_t from = firstOfRun[r], to = firstOfRun[r + 1];
    const D3D9Event& d = runs[r];
    EXPECT_EQ(d.primitiveCount, 2 * (to - from)) << "run " << r;
    EXPECT_TRUE(SameStates(*d.state, *single[from].state)) << "run " << r;
    // Its vertices are the quads' own, in order, and its indices their two
    // triangles each.
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices;
    for (size_t i = from; i < to; ++i) {
      vertices.insert(vertices.end(), single[i].vertices.begin(), single[i].vertices.end());
      for (uint32_t k : single[i].indexList) indices.push_back(k + uint32_t(4 * (i - from)));
    }
    EXPECT_EQ(d.vertices, vertices) << "run " << r;
    EXPECT_EQ(d.indexList, indices) << "run " << r;
  }
}

}  // namespace
