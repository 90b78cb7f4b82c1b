/*
 * Builds the benchmark pages and carries the user's choices from them into a run. The
 * configuration page fills its boxes from g_Benchmark and the script folder, and keeps vectors
 * parallel to the combo rows so that a selected row can be turned back into a script, size or
 * multisample type. Accept collects those into one BenchmarkConfiguration, closes the page and
 * either runs the shader test or hands the run to the front-end hooks. BenchmarkDialogsFrame polls
 * g_Benchmark until the results are pending, then takes them and opens the last page. Pages are
 * created through OpenPage, which leaves the caller without a reference of its own.
 */
#include "frontend/benchmark_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "Main/Benchmark/benchmark_results.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "frontend/screen_manager.h"
#include "game/script/script_module.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "platform/input/vkey.h"
#include "platform/window/window.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list_box.h"
#include "view/graphics_settings.h"

namespace benchmark_dialogs_cpp {

// Control ids in the templates. WMSG_COMMAND and WMSG_COMBO_SELECTION bring them in wParam, so a
// value here must match the control in its template.
enum {
  kStart = 1,
  kCancel = 2,
  kType = 1012,
  kDetail = 1079,
  kLowShader = 1284,
  kWater = 1278,
  kShadows = 1279,
  kShaderLevel = 1142,
  kShaderTest = 1143,
  kResolution = 1011,
  kWindowed = 1009,
  kMultisample = 1013,
  kShaderText = 1144,
  kResultsText = 1042,
  kFpsGraph = 1140,
  kBatchGraph = 1141,
  kFpsAxis = 1145,
  kBatchAxis = 1146,
};
constexpr int32_t kConfigTemplate = 15587, kShaderTemplate = 118, kResultsTemplate = 15588;
// Compiled campaign scripts carry one of these file values.
constexpr uint32_t kCampaignValue = 13, kCampaignValueAlt = 14;
// Water reflections and shadows of the presets of levels 0, 1, 2.
constexpr int32_t kPresetWater[3] = {0, 0, 1}, kPresetShadows[3] = {0, 1, 1};

CWString Text(const char* key) {
  CWString out;
  Translate(out, key);
  return out;
}

// A control the template lacks reads as unchecked, so for example a page without the windowed box
// counts as full screen.
int32_t Checked(CInterfaceWindow* w, int32_t id) {
  CInterfaceControl* c = w->GetControl(id);
  return c ? c->IsChecked() : 0;
}
void SetChecked(CInterfaceWindow* w, int32_t id, int32_t on) {
  if (CInterfaceControl* c = w->GetControl(id)) c->SetCheck(on ? 1 : 0);
}
// A selected row outside the list leaves the combo as the reset left it, with no row chosen here.
void FillCombo(CInterfaceWindow* w, int32_t id, const std::vector<CWString>& rows, int32_t selected) {
  auto* combo = dynamic_cast<CComboBoxControl*>(w->GetControl(id));
  if (!combo || !combo->GetList()) return;
  ResetComboBox(combo);
  combo->GetList()->AddStrings(rows);
  if (selected >= 0 && selected < int32_t(rows.size())) combo->SetCurSel(selected);
}
// The result can be -1, for a missing combo as well as for a combo without a list, so callers
// check or clamp it before using it as an index.
int32_t Selection(CInterfaceWindow* w, int32_t id) {
  auto* combo = dynamic_cast<CComboBoxControl*>(w->GetControl(id));
  return combo && combo->GetList() ? combo->GetList()->GetSelectedIndex() : -1;
}

// The benchmark scripts: valid compiled campaign scripts of the benchmark
// folder, sorted without regard to case.
std::vector<CString> FindBenchmarkScripts() {
  std::vector<CString> found;
  CString name;
  const int handle = CFileManager::FindFirst("Scripts\\Campaigns\\Benchmark\\*.zco", name);
  if (handle >= 0) {
    // FindFirst has already put the first match in name, so the body runs before the first
    // FindNext. A rejected file's continue still goes through FindNext, and the loop ends at its
    // first nonzero result.
    for (int more = 0; more == 0; more = CFileManager::FindNext(handle, name)) {
      if (!IsValidScriptFile(name.c_str())) continue;
      const uint32_t value = CFileManager::GetFileValue("%s", name.c_str());
      if (value == kCampaignValue || value == kCampaignValueAlt) found.push_back(name);
    }
    CFileManager::FindClose(handle);
  }
  // The casts to unsigned char are needed because tolower is undefined for negative values, which
  // a plain char can hold for letters outside ASCII.
  std::sort(found.begin(), found.end(), [](const CString& a, const CString& b) {
    return std::lexicographical_compare(a.c_str(), a.c_str() + a.GetLength(), b.c_str(), b.c_str() + b.GetLength(),
                                        [](char x, char y) { return std::tolower((unsigned char)x) < std::tolower((unsigned char)y); });
  });
  return found;
}

// Row i of the script, resolution and multisample combos stands for element i of m_scripts,
// m_modes and m_samples. Refilling a combo without its vector would make Accept read the wrong
// entry.
class CBenchmarkConfigDialog : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void Fill();
  void FillModes();
  void FollowDetailLevel(int32_t level);
  void Accept(bool shaderTest);

  std::vector<CString> m_scripts;
  std::vector<DisplayModeSize> m_modes;
  std::vector<int32_t> m_samples;
};

// Sets the two boxes to the preset of a level: level 1 gives water off and shadows on. It only
// moves the boxes, and Accept reads the boxes rather than the preset, so a later change by hand
// wins. A level of -1 from an empty selection changes nothing.
void CBenchmarkConfigDialog::FollowDetailLevel(int32_t level) {
  if (level < 0 || level > 2) return;
  SetChecked(this, kWater, kPresetWater[level]);
  SetChecked(this, kShadows, kPresetShadows[level]);
}

// Resolutions and multisample types for the window mode the box shows; the
// chosen mode stays selected when offered.
void CBenchmarkConfigDialog::FillModes() {
  const int32_t fullScreen = !Checked(this, kWindowed);
  // On the first fill m_modes is empty, so the stored size is used. On a refill the selected row
  // is looked up in the old m_modes, which therefore must not be cleared before this.
  int32_t width = g_Benchmark.nWidth, height = g_Benchmark.nHeight;
  const int32_t chosen = Selection(this, kResolution);
  if (chosen >= 0 && size_t(chosen) < m_modes.size()) width = m_modes[size_t(chosen)].width, height = m_modes[size_t(chosen)].height;
  int desktopW = 0, desktopH = 0;
  // Without a known desktop size both limits become 1073741824, larger than any real mode, so the
  // desktop rules nothing out.
  if (!Window_DesktopSize(&desktopW, &desktopH)) desktopW = desktopH = 1 << 30;
  if (GetDisplayModes().empty()) EnumerateDisplayModes();
  const int32_t n = BuildOfferedModes(fullScreen, desktopW, desktopH);
  m_modes.clear();
  for (int32_t i = 0; i < n; ++i) {
    DisplayModeSize m{};
    GetOfferedModeSize(i, &m.width, &m.height);
    m_modes.push_back(m);
  }
  // The chosen size stays offered in a window (any size fits below the
  // desktop), in its place by size; with nothing offered, it alone.
  const bool listed = std::any_of(m_modes.begin(), m_modes.end(),
                                  [&](const DisplayModeSize& m) { return m.width == width && m.height == height; });
  // A missing size is added only in a window, or in full screen when no mode at all is offered.
  // Otherwise a full-screen choice that is not offered is dropped and row 0 gets selected below.
  if (!listed && (!fullScreen || m_modes.empty()) && width > 0 && height > 0) {
    // Finds the first larger mode, by width and then by height. With 1024x768 and 1280x1024
    // listed, 1280x720 goes between them; this relies on the offered modes being in ascending
    // order.
    auto at = std::find_if(m_modes.begin(), m_modes.end(), [&](const DisplayModeSize& m) {
      return m.width > width || (m.width == width && m.height > height);
    });
    m_modes.insert(fullScreen ? m_modes.end() : at, DisplayModeSize{width, height});
  }
  std::vector<CWString> rows;
  int32_t selected = 0;
  for (size_t i = 0; i < m_modes.size(); ++i) {
    rows.push_back(FormatTranslated("translateOptionsResolutionFormat", m_modes[i].width, m_modes[i].height));
    if (m_modes[i].width == width && m_modes[i].height == height) selected = int32_t(i);
  }
  FillCombo(this, kResolution, rows, selected);
  m_samples = GetMultisampleTypes(fullScreen);
  // Type 0 stands in for an empty list, so the combo has a row and Accept can find a valid choice.
  if (m_samples.empty()) m_samples.push_back(0);
  rows.clear();
  selected = 0;
  for (size_t i = 0; i < m_samples.size(); ++i) {
    const int32_t t = m_samples[i];
    char key[40];
    // Type 0 and type 1 have keys of their own; other types put their number in the key, so 4
    // gives "translateOptionsAA4".
    if (t == 0) std::snprintf(key, sizeof key, "translateOptionsAANone");
    else if (t == 1) std::snprintf(key, sizeof key, "translateOptionsAANonMaskable");
    else std::snprintf(key, sizeof key, "translateOptionsAA%d", t);
    rows.push_back(Text(key));
    // The match is with the stored type, not with the row now selected, so a refill after a change
    // of window mode returns to the stored type, or to row 0 when it is not listed.
    if (t == g_Benchmark.nMultisampleType) selected = int32_t(i);
  }
  FillCombo(this, kMultisample, rows, selected);
}

// The order matters: the default texts are registered before any is looked up, and the windowed
// box is set before FillModes, which reads it.
void CBenchmarkConfigDialog::Fill() {
  RegisterBenchmarkDefaultTexts();
  m_scripts = FindBenchmarkScripts();
  std::vector<CWString> rows;
  for (const CString& path : m_scripts) {
    // A script without a name in its header is listed by its path, so each element of m_scripts
    // still gets a row.
    const char* name = CFileManager::GetFileHeaderName("%s", path.c_str());
    rows.push_back(name && *name ? Text(name) : path.ToWide());
  }
  FillCombo(this, kType, rows, 0);
  SetChecked(this, kWindowed, !g_Benchmark.bFullScreen);
  SetChecked(this, kLowShader, g_Benchmark.bLowShader);
  const int32_t level = std::clamp(g_Benchmark.nDetailLevel, 0, 2);
  FillCombo(this, kDetail,
            {Text("translateOptionsLevelLow"), Text("translateOptionsLevelMedium"), Text("translateOptionsLevelHigh")},
            level);
  FillCombo(this, kShaderLevel,
            {Text("translatePixelShader_1_1"), Text("translatePixelShader_2_0"), Text("translatePixelShader_3_0")}, 0);
  FollowDetailLevel(level);
  FillModes();
}

// Start (1) and the shader test (1143) need a valid resolution, script and
// multisample choice; with one missing nothing happens.
void CBenchmarkConfigDialog::Accept(bool shaderTest) {
  const int32_t mode = Selection(this, kResolution), script = Selection(this, kType),
                samples = Selection(this, kMultisample);
  if (mode < 0 || size_t(mode) >= m_modes.size() || script < 0 || size_t(script) >= m_scripts.size() ||
      samples < 0 || size_t(samples) >= m_samples.size())
    return;
  BenchmarkConfiguration config;
  config.strScript = m_scripts[size_t(script)];
  config.nWidth = m_modes[size_t(mode)].width;
  config.nHeight = m_modes[size_t(mode)].height;
  config.bFullScreen = !Checked(this, kWindowed);
  config.nMultisampleType = m_samples[size_t(samples)];
  // The clamp turns a missing selection of -1 into level 0, so unlike the three choices checked
  // above, these two cannot stop the start.
  config.nDetailLevel = std::clamp(Selection(this, kDetail), 0, 2);
  config.nShaderLevel = std::clamp(Selection(this, kShaderLevel), 0, 2);
  config.bLowShader = Checked(this, kLowShader);
  config.bWaterReflections = Checked(this, kWater);
  config.bShadows = Checked(this, kShadows);
  // Close may drop the last other reference to this page, so keep holds it until Accept returns.
  // Everything needed later is already in config, and no control is read after Close.
  UiRef<CInterfaceWindow> keep(this);
  Close();
  if (shaderTest) {
    // Stored so that the configuration page, which the results page can reopen, starts with these
    // choices. The shader level and the water and shadow boxes are not stored; Fill sets them
    // anew.
    g_Benchmark.nWidth = config.nWidth;
    g_Benchmark.nHeight = config.nHeight;
    g_Benchmark.bFullScreen = config.bFullScreen;
    g_Benchmark.nMultisampleType = config.nMultisampleType;
    g_Benchmark.nDetailLevel = config.nDetailLevel;
    g_Benchmark.bLowShader = config.bLowShader;
    LogWarning("benchmark: pixel-shader test, shader level %d", config.nShaderLevel);
    OpenShaderTestResultsDialog(RunBenchmarkShaderTest(config));
    return;
  }
  LogWarning("benchmark: configured run of %s at %dx%d, detail level %d", config.strScript.c_str(), config.nWidth,
             config.nHeight, config.nDetailLevel);
  ApplyBenchmarkConfiguration(config);
  const FrontEndHooks& hooks = GetFrontEndHooks();
  // A mode change is requested only when the size or the full-screen flag differs from the current
  // screen, and before the run is started.
  if ((config.nWidth != D3DInterface::GetScreenWidth() || config.nHeight != D3DInterface::GetScreenHeight() ||
       config.bFullScreen != D3DInterface::GetScreenModeFlag()) &&
      D3DInterface::Exists() && hooks.requestModeChange)
    hooks.requestModeChange(config.nWidth, config.nHeight, config.bFullScreen, 0);
  if (hooks.startBenchmark) hooks.startBenchmark();
}

// Returning 1 ends the handling here. WMSG_OPEN breaks out instead, so the base class still sees
// it after the boxes are filled.
int32_t CBenchmarkConfigDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  switch (message) {
    case WMSG_OPEN:
      Fill();
      break;
    case WMSG_COMMAND:
      switch (id) {
        case kCancel:
          Close();
          QuitFromFrontEnd();
          return 1;
        // Both the offered sizes and the multisample types depend on the window mode, so the two
        // lists are rebuilt at every toggle.
        case kWindowed:
          FillModes();
          return 1;
        case kStart:
        case kShaderTest:
          Accept(id == kShaderTest);
          return 1;
        default:
          break;
      }
      break;
    case WMSG_COMBO_SELECTION:
      if (id == kDetail) {
        FollowDetailLevel(Selection(this, kDetail));
        return 1;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        QuitFromFrontEnd();
        return 1;
      }
      break;
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

// OK leads back to the configuration page and Cancel leaves the front end. The local reference
// keeps the object alive through Close and the call after it.
class CShaderTestResultsDialog : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WMSG_COMMAND && (wParam == CONTROL_OK || wParam == CONTROL_CANCEL)) {
      UiRef<CInterfaceWindow> keep(this);
      Close();
      if (wParam == CONTROL_OK) OpenBenchmarkConfigDialog();
      else QuitFromFrontEnd();
      return 1;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }
};

// A graph's 24-bit bottom-up rows as a picture.
D3DTexture* GraphTexture(const std::vector<uint8_t>& bits) {
  constexpr int32_t W = BenchmarkGraphs::kWidth, H = BenchmarkGraphs::kHeight;
  // The exact size check keeps every index computed below inside bits.
  if (!D3DInterface::Exists() || bits.size() != size_t(W) * H * 3) return nullptr;
  D3DTexture* texture = D3DInterface::CreateTexture(W, H, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
  if (!texture) return nullptr;
  std::vector<uint32_t> pixels(size_t(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // The source starts with the bottom row, so the picture's row 0 is read from row H - 1 and
      // its last row from row 0.
      const uint8_t* p = &bits[(size_t(H - 1 - y) * W + size_t(x)) * 3];
      // Source bytes are in the order blue, green, red. Bytes 0x10, 0x20, 0x30 become 0xFF302010,
      // with the top byte filled.
      pixels[size_t(y) * W + size_t(x)] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  texture->CopyPixels(pixels.data(), nullptr);
  return texture;
}

class CBenchmarkResultsDialog : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if ((message == WMSG_COMMAND && wParam == CONTROL_CANCEL) || (message == WMSG_KEYUP && ((lParam & 0xFF) == VKEY_ESCAPE || (lParam & 0xFF) == VKEY_RETURN))) {
      UiRef<CInterfaceWindow> keep(this);
      Close();
      QuitFromFrontEnd();
      return 1;
    }
    return CScreen::HandleMessage(message, wParam, lParam);
  }
  using CScreen::Show;
  // Called after the page is open, since it needs the controls. This overload would hide the base
  // class's Show without the using declaration above it.
  void Show(const CWString& text, const BenchmarkGraphs& graphs) {
    SetControlText(kResultsText, text);
    if (auto* fps = dynamic_cast<CTextureControl*>(GetControl(kFpsGraph)))
      fps->SetPicture(GraphTexture(graphs.fps), 1, -1, -1, -1, -1);
    if (auto* batches = dynamic_cast<CTextureControl*>(GetControl(kBatchGraph)))
      batches->SetPicture(GraphTexture(graphs.batches), 1, -1, -1, -1, -1);
    // The labels: the top value, its half, and the time axis in seconds.
    const int32_t s = graphs.nSeconds;
    char line[160];
    // The time marks are cut to whole seconds: a top value of 60 over 30 seconds gives "60.0 /
    // 30.0    9  19  30 s".
    std::snprintf(line, sizeof line, "%.1f / %.1f    %d  %d  %d s", double(graphs.fFpsLabel),
                  double(graphs.fFpsLabel) / 2, int32_t(s * 0.33), int32_t(s * 0.66), s);
    SetControlText(kFpsAxis, CString(line).ToWide());
    // The half is an integer division here, so a top value of 75 shows 37.
    std::snprintf(line, sizeof line, "%d / %d    %d  %d  %d s", graphs.nBatchLabel, graphs.nBatchLabel / 2,
                  int32_t(s * 0.33), int32_t(s * 0.66), s);
    SetControlText(kBatchAxis, CString(line).ToWide());
  }
};

// The reference from new is released on both paths. On success that happens only after
// SetCurrentScreen, and the returned pointer carries no reference for the caller; on failure the
// caller gets null.
template <class Dialog>
Dialog* OpenPage(int32_t templateId) {
  RegisterBenchmarkDefaultTexts();
  auto* w = new Dialog;
  if (!w->LoadTemplate(templateId, nullptr, 1, 0, nullptr) || !w->Open(InterfaceDefaultCallback, 0, 1, 0)) {
    LogWarning("benchmark: dialog %d cannot be built", templateId);
    w->Release();
    return nullptr;
  }
  SetCurrentScreen(w);
  w->Release();
  return w;
}

// Set once and not cleared here, so the results page is tried a single time per process.
bool g_resultsShown = false;

}  // namespace benchmark_dialogs_cpp

CInterfaceWindow* OpenBenchmarkConfigDialog() {
  using namespace benchmark_dialogs_cpp;
  return OpenPage<CBenchmarkConfigDialog>(kConfigTemplate);
}

CInterfaceWindow* OpenShaderTestResultsDialog(const CWString& text) {
  using namespace benchmark_dialogs_cpp;
  CShaderTestResultsDialog* w = OpenPage<CShaderTestResultsDialog>(kShaderTemplate);
  if (w) w->SetControlText(kShaderText, text);
  return w;
}

void BenchmarkDialogsFrame() {
  using namespace benchmark_dialogs_cpp;
  if (g_resultsShown || !g_Benchmark.bConfigured || !g_Benchmark.bResultsPending || !g_Benchmark.bShowResults ||
      CGame::m_bGameRunning || !D3DInterface::Exists())
    return;
  // Set before the results are taken, so a failed take is not repeated on the next frame.
  g_resultsShown = true;
  CWString text;
  BenchmarkGraphs graphs;
  if (!TakeBenchmarkResults(D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight(),
                            D3DInterface::GetScreenModeFlag(), &text, &graphs))
    return;
  // The results are already in text and graphs at this point, so closing the old page cannot cost
  // them.
  CloseCurrentScreen(1);
  if (CBenchmarkResultsDialog* w = OpenPage<CBenchmarkResultsDialog>(kResultsTemplate)) w->Show(text, graphs);
  LogWarning("benchmark: results shown");
}
