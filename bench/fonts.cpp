// Text drawing: a line of glyphs drawn from a font's atlas (quads into the
// dynamic vertex buffer, on the recording backend with recording off)
// against rasterising the same glyphs into a bitmap on every draw, as
// drawing without the atlas would. Glyphs per second are the counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Font/D3DFont.h"
#include "engine/Misc/codepage.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/fonts/fonts.h"
#include "platform/window/window.h"

namespace {

// Draws one line of text in two ways and times each: through a D3DFont on a device, and through a
// system font into a plain pixel buffer. The device and its font live in one fixture that is built
// on first use and shared by later runs, while the raster benchmark makes and destroys its own
// font. Both count the characters of kLine as items, and main divides one time by the other.
const std::string kLine = "The quick brown fox jumps over the lazy dog, 0123456789 times! "
                          "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG?";

struct Fixture {
  D3DFont* font = nullptr;
  Fixture() {
    // The final 0 leaves a driver already set in the environment alone. This has to come before
    // the window is made, because SDL picks its video driver when video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    HWND window = CreateMainWindow("bench", 0, 0, 1024, 768, 0, nullptr);
    D3DInterface::CreateDevice(window, 1024, 768, 0);
    D3DStateManager::Create();
    // Recording is switched per device, so the device must exist by now.
    D3D9_SetRecording(D3DInterface::GetDevice(), false);
    font = new D3DFont("DejaVu Sans", 12, 0, 0, 0, 400, 0, 0, 0, 1);
  }
};

Fixture& F() {
  // The benchmark function may be called several times with growing iteration counts. The static
  // keeps device and font from being built again.
  static Fixture f;
  return f;
}

void BM_GlyphsFromAtlas(benchmark::State& state) {
  Fixture& f = F();
  RECT clip{0, 0, 1024, 768};
  for (auto _ : state) f.font->DrawText(&clip, 0xFFFFFFFF, kLine.c_str(), nullptr, 0, 0, nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLine.size()));
}
BENCHMARK(BM_GlyphsFromAtlas);

void BM_GlyphsRasterised(benchmark::State& state) {
  SysFontDesc desc;
  desc.faceName = "DejaVu Sans";
  desc.height = 16;
  SysFont* font = SysFontCreate(desc);
  std::vector<char16_t> wide;
  // The cast keeps a char above 127 from turning negative before the lookup.
  for (char c : kLine) wide.push_back(CodePageToWide((unsigned char)c));
  std::vector<uint32_t> pixels(1024 * 32);
  for (auto _ : state) {
    // The size matches the 1024 by 32 pixels allocated above. The buffer is not cleared between
    // passes, so each draw lands on the pixels of the one before.
    SysFontDrawText(font, pixels.data(), 1024, 32, 0, 0, wide.data(), int32_t(wide.size()), 0xFFFFFFFF, 0, 1);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLine.size()));
  SysFontDestroy(font);
}
BENCHMARK(BM_GlyphsRasterised);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double atlas = reporter.Time("BM_GlyphsFromAtlas"), raster = reporter.Time("BM_GlyphsRasterised");
  if (atlas > 0 && raster > 0) {
    std::printf("\nratio (atlas draw / rasterise per draw, below 1 is faster): %.3f\n", atlas / raster);
    // The time is in nanoseconds for the whole line: 100 characters in 2,000 ns would print
    // 50,000,000.
    std::printf("glyphs per second from the atlas: %.0f\n", kLine.size() * 1e9 / atlas);
  }
  benchmark::Shutdown();
  return 0;
}
