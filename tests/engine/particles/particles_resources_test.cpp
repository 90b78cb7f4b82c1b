// Template resources: textures with the default fallback, meshes and
// picture-mask spawn pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/Misc/error.h"
#include "tests/engine/particles/particles_fixture.h"
#include "tests/support/test_support.h"

using namespace particles_fixture;

namespace particles_resources_test {

// Checks how a template turns resource names into handles, using fake loaders that record what
// they were asked for. The test installs the hooks, writes two small files, and lets
// PrepareResources resolve two billboard types, a mesh type and a mask emitter. The recorded names
// then show which requests fell back to a default. The hooks stay installed until the template is
// destroyed, because its destruction hands the textures back through them.
std::vector<std::string> g_Loaded;
int g_Released = 0;
D3DTexture* FakeLoad(const char* path, int32_t, int32_t, int32_t) {
  g_Loaded.push_back(path);
  // The running count serves as the handle: 1 for the first load, 2 for the second. It is not
  // null, and it must not be dereferenced.
  return reinterpret_cast<D3DTexture*>(g_Loaded.size());
}
void FakeRelease(D3DTexture*) { ++g_Released; }

std::vector<std::string> g_Meshes;
void* FakeMesh(const char* name) {
  g_Meshes.push_back(name);
  return reinterpret_cast<void*>(g_Meshes.size());
}
void FakeDestroy(void*) {}

// An uncompressed 32-bit TGA, bottom row first.
std::vector<uint8_t> MaskTga(int w, int h, const std::vector<uint32_t>& topDown) {
  // An 18-byte header: type 2 is uncompressed true colour, with 32 bits a pixel, 8 of them alpha.
  // Only the low bytes of width and height are set, so each side is limited to 255.
  std::vector<uint8_t> b(18, 0);
  b[2] = 2;
  b[12] = static_cast<uint8_t>(w), b[14] = static_cast<uint8_t>(h), b[16] = 32, b[17] = 8;
  for (int row = h - 1; row >= 0; --row)
    for (int col = 0; col < w; ++col) {
      uint32_t v = topDown[static_cast<size_t>(row * w + col)];
      // Low byte first gives blue, green, red, alpha: 0xFF000000 is written as 0, 0, 0, 255.
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  return b;
}

}  // namespace particles_resources_test

using namespace particles_resources_test;

TEST(ParticleResources, TexturesMeshesAndMaskPixels) {
  ParticleSetTextureHooks(FakeLoad, FakeRelease);
  ParticleMeshHooks hooks;
  hooks.create = FakeMesh;
  hooks.destroy = FakeDestroy;
  ParticleSetMeshHooks(&hooks);
  ztest::WriteFile("Particles/present.tga", {0});
  const uint32_t k = 0xFF000000u, w = 0xFFFFFFFFu;
  ztest::WriteFile("mask.tga", MaskTga(4, 2, {w, w, w, w, k, w, w, k}));
  {
    auto e = MakeEffect();
    e->FileName = "fx.prt";
    c_PARTICLE_TYPE& sprite = *e->ParticleTypes[0];
    sprite.Texture = "Particles/present.tga";
    sprite.Texture2 = "Particles/missing2.dds";
    auto mesh = std::make_unique<c_PARTICLE_TYPE>();
    mesh->Kind = PARTICLE_KIND_MESH;
    mesh->MeshName = "Models\\nothing*.std";
    e->ParticleTypes.push_back(std::move(mesh));
    auto missing = std::make_unique<c_PARTICLE_TYPE>();
    missing->Kind = PARTICLE_KIND_BILLBOARD;
    missing->Texture = "Particles/missing.dds";
    e->ParticleTypes.push_back(std::move(missing));
    e->Emitters[0]->Shape = 2;
    e->Emitters[0]->MaskImage = "mask.tga";
    e->Emitters[0]->MaskBlack = 1;

    g_ParticleDataCheck = 1;
    // The counter is global, so the test compares its growth and not its value.
    int32_t errors = TraceErrorCount;
    e->PrepareResources();
    g_ParticleDataCheck = 0;
    EXPECT_NE(sprite.TextureHandle, nullptr);
    EXPECT_EQ(sprite.Texture2Handle, nullptr);  // a missing second texture is simply absent
    ASSERT_EQ(g_Loaded.size(), 2u);
    EXPECT_NE(g_Loaded[0].find("present.tga"), std::string::npos);
    EXPECT_NE(g_Loaded[1].find("XXDefault.bmp"), std::string::npos);
    EXPECT_EQ(TraceErrorCount - errors, 2);  // the missing mesh and the missing first texture
    // A wildcard that matches nothing falls back to the name, then to the default.
    ASSERT_EQ(g_Meshes.size(), 1u);
    EXPECT_EQ(g_Meshes[0], "XXDefault.std");
    // The mesh type names no texture, so it gets no handle and no default either.
    EXPECT_EQ(e->ParticleTypes[1]->TextureHandle, nullptr);
    // Each pixel packs its row in the high half and its column in the low half. The black ones are
    // entries 4 and 7 of a picture 4 wide, which are row 1, columns 0 and 3, counted from the top.
    EXPECT_EQ(e->Emitters[0]->MaskPixels, (std::vector<int32_t>{(1 << 16) | 0, (1 << 16) | 3}));
    EXPECT_EQ(e->Emitters[0]->MaskWidth, 4);
  }
  EXPECT_EQ(g_Released, 2);  // both loaded textures went back
  ParticleSetTextureHooks(nullptr, nullptr);
  ParticleSetMeshHooks(nullptr);
}
