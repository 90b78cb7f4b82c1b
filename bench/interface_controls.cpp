// One interface frame over a window with 500 standard controls (buttons,
// check boxes, scroll bars, sliders, progress bars, lists, combo boxes) from
// the demo scheme: a pointer move with its hover tracking, a press state
// change on every button, a progress step, the update and both draw passes.
// The baseline is the same frame over 500 static texts, whose layers come
// back from the layer cache.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/system/sys_info.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace interface_controls_bench {

// Fills one window with a grid of controls and times complete interface frames over it, from input
// through update to drawing. Scene builds either the mixed standard controls or plain static
// texts, and its constructor and destructor set up and take down the global interface state, so
// two scenes must not be alive at once. Frame changes the inputs from a clock that the benchmarks
// raise by one each pass. Static scenes leave the button and bar lists empty, so those loops do
// nothing there.
constexpr int32_t kControls = 500;

// Parses the text scheme, encodes it to the binary form and loads that from memory. The path comes
// from a build-time macro, so the working directory does not matter but the source tree must be
// present. A parse error returns false before anything is loaded.
bool LoadDemoScheme() {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/interface/scheme.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SchemeDesc d;
  std::string error;
  if (!ParseSchemeText(text, &d, &error)) return false;
  // Emptied before encoding, so the loaded scheme lists no textures.
  d.textures.clear();
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(d, &bytes);
  return LoadInterfaceSchemeData(bytes.data(), bytes.size()) != 0;
}

struct Scene {
  CInterfaceWindow* window = nullptr;
  std::vector<CButtonControl*> buttons;
  std::vector<CProgressControl*> bars;

  explicit Scene(bool standard) {
    InitInterface(1024, 768);
    LoadDemoScheme();
    SetInterfaceScale(1.0f, 1.0f);
    window = new CInterfaceWindow;
    window->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, {0, 0, 1024, 768}, GetFrameStyle(0));
    window->Open(nullptr, 0, 0, 0);
    const uint32_t popup = WS_POPUP_STYLE | WS_VISIBLE_STYLE;
    for (int32_t i = 0; i < kControls; ++i) {
      // Twenty columns 50 apart and rows 30 apart: control 47 is column 7, row 2, at (360, 70).
      // The last of the 25 rows starts at 730 and ends at 756, inside the window's 768.
      const int32_t x = 10 + (i % 20) * 50, y = 10 + (i / 20) * 30;
      const RECT r{x, y, x + 46, y + 26};
      CInterfaceControl* c = nullptr;
      if (!standard) {
        auto* s = new CStaticControl;
        s->Create(0, r, GetFrameStyle(2), window, i, PLACE_POPUP);
        s->SetText(CWString(u"Label"));
        c = s;
      } else {
        // 500 is 71 times 7 plus 3, so remainders 0 to 2 occur 72 times and the others 71 times.
        // That makes 144 buttons, 72 scroll bars and 71 of each other kind.
        switch (i % 7) {
          case 0:
          case 1: {
            auto* b = new CButtonControl;
            // Remainder 1 makes a "Box" with style 3, and remainder 0 a "Go" with style 0.
            b->CreateButton(CWString(i % 7 ? u"Box" : u"Go"), popup | (i % 7 ? 3u : 0u), 0, r, window, i, nullptr);
            buttons.push_back(b);
            c = b;
            break;
          }
          case 2: {
            auto* b = new CScrollBarControl;
            b->CreateScrollBar(popup, RECT{x, y, x + 46, y + 16}, window, i, nullptr);
            c = b;
            break;
          }
          case 3: {
            auto* s = new CSliderControl;
            s->CreateSlider(popup, RECT{x, y, x + 46, y + 16}, window, i, nullptr);
            c = s;
            break;
          }
          case 4: {
            auto* p = new CProgressControl;
            p->CreateProgress(popup, r, window, i, nullptr);
            bars.push_back(p);
            c = p;
            break;
          }
          case 5: {
            auto* l = new CListBoxControl;
            l->CreateList(popup, r, window, i, nullptr);
            l->InsertItem(0, CWString(u"One"), 0);
            l->InsertItem(1, CWString(u"Two"), 0);
            c = l;
            break;
          }
          default: {
            auto* cb = new CComboBoxControl;
            cb->CreateCombo(popup | 3, RECT{x, y, x + 46, y + 80}, window, i, nullptr, nullptr);
            c = cb;
            break;
          }
        }
      }
      // Gives up the reference held since new. The plain pointers in buttons and bars are used
      // afterwards, so they depend on the window keeping its controls.
      c->Release();
    }
    window->Refresh();
  }
  ~Scene() {
    // Windows leave the manager first, then the scene drops its own reference, and the scheme goes
    // last because frame styles taken from it are in use until then.
    RemoveAllInterfaceWindows();
    window->Release();
    UnloadInterfaceScheme();
  }
  void Frame(uint32_t clock) {
    SetInterfaceClock(clock);
    // The lowest bit flips with every frame, so each button really changes state each time,
    // starting with pressed at clock 1.
    for (CButtonControl* b : buttons) b->SetState(CSTATE_PRESSED, clock & 1);
    for (CProgressControl* p : bars) p->SetPos(int32_t(clock % 100));
    // The pointer moves one unit right per frame and wraps from 999 to 0. At y = 30 it crosses the
    // first row's buttons, which span 10 to 36, but passes below its scroll bars and sliders,
    // which end at 26.
    DispatchMouseMove(int32_t(clock % 1000), 30, 0);
    UpdateInterface();
    DrawInterfaceWindows(0);
    DrawInterfaceWindows(1);
  }
};

void BM_StandardControls(benchmark::State& state) {
  Scene scene(true);
  uint32_t clock = 0;
  for (auto _ : state) scene.Frame(++clock);
}
BENCHMARK(BM_StandardControls);

void BM_CachedStaticTexts(benchmark::State& state) {
  Scene scene(false);
  uint32_t clock = 0;
  for (auto _ : state) scene.Frame(++clock);
}
BENCHMARK(BM_CachedStaticTexts);

}  // namespace interface_controls_bench

int main(int argc, char** argv) {
  SysKeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double controls = reporter.Time("BM_StandardControls"), cached = reporter.Time("BM_CachedStaticTexts");
  if (controls > 0 && cached > 0)
    std::printf("\nratio (500 standard controls / 500 cached static texts, per frame): %.3f\n", controls / cached);
  benchmark::Shutdown();
  return 0;
}
