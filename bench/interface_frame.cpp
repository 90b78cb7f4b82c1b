// One interface frame over a window with 200 controls: the update, a
// state change on every control and both draw passes. The layer cache brings
// earlier layers back; the baseline drops the cache each frame (SetRect) so
// every layer is rebuilt.
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace interface_frame_bench {

// Times interface frames over a grid of static controls, once with their cached layers and once
// with the cache dropped before each frame. Both benchmarks build the same scene and differ only
// in the flag passed to Frame. Frame sets the clock first, then changes the controls, sends the
// pointer move, updates and draws, so the drawing sees that frame's changes.
constexpr int32_t kControls = 200;

// Owns the frame style whose address the window and every control receive. The destructor body
// lets go of the windows before the members are destroyed, so the style outlasts that step.
struct Scene {
  CFrameStyle style;
  CInterfaceWindow* window = nullptr;
  std::vector<CStaticControl*> controls;

  Scene() {
    InitInterface(1024, 768);
    SetInterfaceScale(1.0f, 1.0f);
    style.variants[0].pieces = {{0, 0, 0, 0}, {0, 0, 4, 2}, {0, 0, 4, 2}, {0, 0, 2, 4}, {0, 0, 2, 4}};
    style.variants[4] = style.variants[0];
    window = new CInterfaceWindow;
    window->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, {0, 0, 1000, 700}, &style);
    window->Open(nullptr, 0, 0, 0);
    for (int32_t i = 0; i < kControls; ++i) {
      auto* c = new CStaticControl;
      // Twenty columns by ten rows: control 199 starts at (950, 540) and ends at (998, 560),
      // within the 1000 by 700 window.
      const int32_t x = (i % 20) * 50, y = (i / 20) * 60;
      c->CreateControl(window, {x, y, x + 48, y + 20}, &style, i, CSTATE_STATIC_MOUSE);
      c->SetText(CWString(u"Label"));
      controls.push_back(c);
      c->Release();
    }
    window->Refresh();
  }
  ~Scene() {
    RemoveAllInterfaceWindows();
    window->Release();
  }
  void Frame(uint32_t clock, bool dropCache) {
    SetInterfaceClock(clock);
    for (CStaticControl* c : controls) {
      // Passes the control's own rectangle and the same style, so nothing moves and the call
      // serves only to drop the cached layers. It comes before the state change and the drawing.
      if (dropCache) c->SetRect(c->GetRect(), &style);
      c->SetState(CSTATE_PRESSED, clock & 1);
    }
    DispatchMouseMove(int32_t(clock % 1000), 30, 0);
    UpdateInterface();
    DrawInterfaceWindows(0);
    DrawInterfaceWindows(1);
  }
};

void BM_FrameLayerCache(benchmark::State& state) {
  Scene scene;
  uint32_t clock = 0;
  for (auto _ : state) scene.Frame(++clock, false);
}
BENCHMARK(BM_FrameLayerCache);

void BM_FrameLayersRebuilt(benchmark::State& state) {
  Scene scene;
  uint32_t clock = 0;
  for (auto _ : state) scene.Frame(++clock, true);
}
BENCHMARK(BM_FrameLayersRebuilt);

}  // namespace interface_frame_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cached = reporter.Time("BM_FrameLayerCache"), rebuilt = reporter.Time("BM_FrameLayersRebuilt");
  if (cached > 0 && rebuilt > 0)
    std::printf("\nratio (frame with layer cache / layers rebuilt, below 1 is faster): %.3f\n", cached / rebuilt);
  benchmark::Shutdown();
  return 0;
}
