// DDS loading and DXT compression through our texture path against calling
// libsquish's block functions directly on the same blocks. Both run on one
// thread: libsquish's whole-image calls start a thread team of their own.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/BitBitmap.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/window/window.h"

namespace {

// Times loading a DXT1 picture, decoded to 32 bits or kept compressed, and compressing one, with
// libsquish loops over the same blocks as the measure for decoding and compressing. A shared
// fixture, built on the first call to F, holds the picture in two channel orders, its DDS image
// and a device on the null backend. The benchmarks fetch it before their timed loops, so its setup
// is not measured. The edge must stay a multiple of 4, because the block loops have no handling
// for partial blocks.
constexpr uint32_t kEdge = 512;

struct Fixture {
  std::vector<uint8_t> bgra, rgba, dds;
  HWND window = nullptr;
  IDirect3DDevice9* device = nullptr;

  Fixture() {
    // Fixed heap thresholds: every path reuses freed blocks instead of
    // mapping fresh pages, whichever benchmark runs first.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Has to come before the window is created. The last argument, 0, keeps a video driver already
    // set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    bgra.resize((size_t)kEdge * kEdge * 4);
    rgba.resize(bgra.size());
    for (uint32_t y = 0; y < kEdge; ++y)
      for (uint32_t x = 0; x < kEdge; ++x) {
        uint8_t* p = &bgra[((size_t)y * kEdge + x) * 4];
        // Bytes are blue, green, red, alpha. Blue and green are ramps that wrap at 256, so x = 300
        // stores 44; red stays between 28 and 228, so its cast cannot overflow.
        p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)(128 + 100 * std::sin((x ^ y) * 0.05)), p[3] = 255;
        uint8_t* q = &rgba[((size_t)y * kEdge + x) * 4];
        // Red and blue change places because libsquish takes RGBA bytes; both paths so work on the
        // same colours.
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
      }
    d3dximg::Image img;
    img.format = D3DFMT_DXT1;
    img.width = img.height = kEdge;
    // CompressDXT writes straight into this level, so it must have its full size first: 128 x 128
    // blocks of 8 bytes are 131072 bytes.
    img.data.emplace_back((size_t)d3dximg::LevelBytes(D3DFMT_DXT1, kEdge, kEdge));
    d3dximg::CompressDXT(bgra.data(), kEdge, kEdge, kEdge * 4, D3DFMT_DXT1, img.data[0].data());
    d3dximg::WriteDDS(img, &dds);
    // The backend is picked before Direct3DCreate9, so that the device below is made on it.
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    window = CreateMainWindow("bench", 0, 0, 64, 64, 0, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = 1;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &pp, &device);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Pixels(benchmark::State& state) {
  // An item is one texel, 262144 to a pass, which makes the rates of the different benchmarks
  // comparable.
  state.SetItemsProcessed(state.iterations() * (int64_t)kEdge * kEdge);
}

// A DXT1 DDS loaded as a 32-bit texture: header checks, block decoding, upload.
void BM_DdsLoadToArgbOurs(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    IDirect3DTexture9* t = nullptr;
    // Width and height 0 take the size from the DDS header, and one mip level is asked for. The
    // A8R8G8B8 format is what forces the blocks to be decoded.
    D3DXCreateTextureFromFileInMemoryEx(f.device, f.dds.data(), (UINT)f.dds.size(), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t);
    benchmark::DoNotOptimize(t);
    // Released within the pass; otherwise the textures, 1 MiB of texels apiece, would pile up with
    // the iterations.
    t->Release();
  }
  Pixels(state);
}
BENCHMARK(BM_DdsLoadToArgbOurs)->Unit(benchmark::kMillisecond);

void BM_DdsDecompressSquish(benchmark::State& state) {
  Fixture& f = F();
  std::vector<uint8_t> out(f.rgba.size());
  for (auto _ : state) {
    // The blocks start after the 4-byte DDS magic and the 124-byte header.
    const uint8_t* block = f.dds.data() + 128;
    uint8_t texels[64];
    for (uint32_t by = 0; by < kEdge; by += 4)
      for (uint32_t bx = 0; bx < kEdge; bx += 4, block += 8) {
        squish::Decompress(texels, block, squish::kDxt1);
        // The decoded block is four rows of 16 bytes, which land one picture row apart: by = 4,
        // row = 1, bx = 8 goes to byte (5 * 512 + 8) * 4 = 10272.
        for (int row = 0; row < 4; ++row) memcpy(&out[((size_t)(by + row) * kEdge + bx) * 4], texels + row * 16, 16);
      }
    benchmark::DoNotOptimize(out.data());
  }
  Pixels(state);
}
BENCHMARK(BM_DdsDecompressSquish)->Unit(benchmark::kMillisecond);

// The DDS kept as DXT1: the loader only checks and copies the blocks.
void BM_DdsLoadAsIsOurs(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    IDirect3DTexture9* t = nullptr;
    // D3DFMT_UNKNOWN keeps the format of the file, so the blocks stay as they are.
    D3DXCreateTextureFromFileInMemoryEx(f.device, f.dds.data(), (UINT)f.dds.size(), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t);
    benchmark::DoNotOptimize(t);
    t->Release();
  }
  Pixels(state);
}
BENCHMARK(BM_DdsLoadAsIsOurs)->Unit(benchmark::kMillisecond);

// A pixel bitmap to a DDS image in memory through the write hook.
void BM_DxtCompressOurs(benchmark::State& state) {
  Fixture& f = F();
  // Made outside the loop, so that compression alone is timed. On a little-endian machine the B,
  // G, R, A bytes read as 0xAARRGGBB words, and the stride is 2048 bytes.
  BitBitmap bitmap((int32_t)kEdge, (int32_t)kEdge, (const uint32_t*)f.bgra.data(), (int32_t)kEdge * 4);
  for (auto _ : state) {
    DXTBuffer dds = bitmap.CompressToDXT(0, D3DFMT_DXT1);
    benchmark::DoNotOptimize(dds.data);
    // The buffer belongs to the caller and has to be given back in the pass that made it.
    FreeDXTBuffer(&dds);
  }
  Pixels(state);
}
BENCHMARK(BM_DxtCompressOurs)->Unit(benchmark::kMillisecond);

void BM_DxtCompressSquish(benchmark::State& state) {
  Fixture& f = F();
  std::vector<uint8_t> blocks((size_t)squish::GetStorageRequirements((int)kEdge, (int)kEdge, squish::kDxt1));
  for (auto _ : state) {
    uint8_t* block = blocks.data();
    uint8_t texels[64];
    for (uint32_t by = 0; by < kEdge; by += 4)
      for (uint32_t bx = 0; bx < kEdge; bx += 4, block += 8) {
        for (int row = 0; row < 4; ++row) memcpy(texels + row * 16, &f.rgba[((size_t)(by + row) * kEdge + bx) * 4], 16);
        // The mask 0xFFFF marks all sixteen texels as used. The range fit is libsquish's fast
        // method, which trades quality for speed.
        squish::CompressMasked(texels, 0xFFFF, block, squish::kDxt1 | squish::kColourRangeFit);
      }
    benchmark::DoNotOptimize(blocks.data());
  }
  Pixels(state);
}
BENCHMARK(BM_DxtCompressSquish)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
