/*
 * Picks the display mode and graphics quality for the game, keeps them in the "Graphics" registry
 * key and passes them to the 3D device when it is made or remade. EnumerateDisplayModes has to run
 * first: the full-screen check, the "-safemode" start and the multisample choice all work on the
 * lists it fills. Quality values go from an override, or else from the key, through
 * LoadGraphicsSettings and StoreQualitySettings into the device layer's globals, and only then is
 * the device created. Overrides, lists and mode source are globals, so a change holds for all
 * later calls.
 */
#include "view/graphics_settings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/registry.h"
#include "game/session/game.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"
#include "view/game_view.h"
#include "view/minimap_image.h"
#include "view/object_visual.h"

namespace graphics_settings {

// The -1 values must be spelled out: the struct's own defaults (0, 2048, 1) are not negative and
// would count as overrides.
GraphicsSettings g_overrides{-1, -1, -1, -1, -1, -1, -1};
std::vector<DisplayModeSize> g_modes, g_offered;
// Both lists start with 0 (no multisampling) and stay in ascending order, which
// ChooseMultisampleType relies on when it searches from the back.
std::vector<int32_t> g_windowedTypes{0}, g_fullscreenTypes{0};

const DisplayModeSource kWindowSource{Window_ListDisplayModes, Window_DesktopSize, Window_GLSampleCounts};
// Never null, but not owned: a source set by a caller has to outlive its use here.
const DisplayModeSource* g_source = &kWindowSource;

constexpr const char* kKey = "Graphics";

int32_t Read(const char* name, uint32_t fallback) {
  CRegistryKeyPair key(kKey);
  return static_cast<int32_t>(key.ReadDword(name, fallback));
}
void Write(const char* name, int32_t value) {
  CRegistryKeyPair key(kKey);
  key.WriteDword(name, static_cast<uint32_t>(value));
}
// Either key holds the value (names compared without regard to case).
bool HasValue(const CRegistryKeyPair& key, const char* name) {
  // ReadDword answers a missing value with its fallback, so only the list of names shows whether a
  // value was really stored.
  std::vector<CString> names;
  key.EnumValueNames(&names, -1);
  for (const CString& n : names)
    if (strcasecmp(n.c_str(), name) == 0) return true;
  return false;
}

// Stored mip levels are held to 0..2: 5 becomes 2 and -1 becomes 0.
int32_t ClampMip(int32_t v) { return std::clamp(v, 0, 2); }
int32_t Switch(int32_t v) { return v != 0 ? 1 : 0; }

// The command line in lower case: switches are found without regard to case.
std::string Lower(const char* text) {
  // A null command line counts as an empty one.
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// The device layer's quality values.
void StoreQualitySettings(const GraphicsSettings& s) {
  // Has to run before the device and its managers are created, as they are built from these
  // globals.
  g_MultisampleLevel = s.multisample;
  g_FirstLoadableMipLevel = s.mipLevel;
  g_FirstLoadableMipLevelTerrain = s.terrainMipLevel;
  g_LowQualityRenderer = s.lowQualityRenderer;
  g_LowShaderVersion = s.lowShaderVersion;
  // The renderer makes its shadow target and the effects their macros when
  // the device's managers are created.
  g_RendererSettings.shadowMapSize = MapShadowBufferSize(s.shadowSize);
  g_ShaderSettings.perObjectShadows = s.perObjectShadows != 0;
}

CString WithoutTrailingSeparator(CString folder) {
  // Strips every trailing slash of either kind, so "data\/" becomes "data"; an empty folder stays
  // empty.
  int n = folder.GetLength();
  while (n > 0 && (folder.c_str()[n - 1] == '\\' || folder.c_str()[n - 1] == '/')) --n;
  return CString(folder.c_str(), n);
}

}  // namespace graphics_settings

using namespace graphics_settings;

void SetGraphicsOverrides(int32_t multisample, int32_t mipLevel, int32_t terrainMipLevel, int32_t shadowSize,
                          int32_t perObjectShadows, int32_t lowQualityRenderer, int32_t lowShaderVersion) {
  g_overrides = GraphicsSettings{multisample, mipLevel,           terrainMipLevel, shadowSize,
                                 perObjectShadows, lowQualityRenderer, lowShaderVersion};
}

GraphicsSettings GetGraphicsOverrides() { return g_overrides; }

void SetDisplayModeSource(const DisplayModeSource* source) { g_source = source ? source : &kWindowSource; }

int32_t EnumerateDisplayModes() {
  const int32_t only4x3 = Read("Only4x3Modes", 1);
  const int32_t windowedSamples = Read("EnableMultisampleInWindowedMode", 0);
  g_modes.clear();
  std::vector<WindowDisplayMode> listed;
  // A failed listing leaves the mode list empty but the multisample lists as they were.
  if (!g_source->listModes(&listed)) return 0;
  // A driver without a mode list (SDL's offscreen driver lists one empty
  // mode) still has its desktop mode.
  if (std::none_of(listed.begin(), listed.end(), [](const WindowDisplayMode& m) { return m.width > 0 && m.height > 0; })) {
    int w = 0, h = 0;
    // The desktop mode still passes the filters below: with "Only4x3Modes" set, 1920 x 1080 is
    // dropped (5760 against 4320) and the list stays empty.
    if (g_source->desktopSize(&w, &h)) listed.push_back(WindowDisplayMode{w, h, 0});
  }
  for (const WindowDisplayMode& m : listed) {
    if (m.width <= 639 || m.height <= 479) continue;
    // Whole-number test for 4:3: 1024 x 768 gives 3072 on both sides. 1280 x 1024 gives 3840
    // against 4096, so it has to be let in by name.
    if (only4x3 && m.width * 3 != m.height * 4 && !(m.width == 1280 && m.height == 1024)) continue;
    // Only sizes are kept, so of several entries with the same size the first one counts.
    if (std::any_of(g_modes.begin(), g_modes.end(),
                    [&](const DisplayModeSize& s) { return s.width == m.width && s.height == m.height; }))
      continue;
    g_modes.push_back(DisplayModeSize{m.width, m.height});
  }
  // The device layer offers the driver's sample counts from here on.
  D3D9_UseDriverSampleCounts(true);
  const uint32_t counts = g_source->sampleCounts();
  g_windowedTypes.assign(1, 0);
  g_fullscreenTypes.assign(1, 0);
  for (int32_t type = 1; type <= 16; ++type) {
    // The shift is done before the mask. With counts 0x14, bits 2 and 4 are set and the
    // full-screen list becomes 0, 2, 4.
    if (!(counts >> type & 1)) continue;
    if (windowedSamples) g_windowedTypes.push_back(type);
    g_fullscreenTypes.push_back(type);
  }
  return g_modes.empty() ? 0 : 1;
}

const std::vector<DisplayModeSize>& GetDisplayModes() { return g_modes; }

// Index 0 is a valid answer, so callers must test for >= 0 and not for non-zero.
int32_t IsDisplayModeUsable(int32_t width, int32_t height, int32_t fullScreen) {
  for (size_t i = 0; i < g_modes.size(); ++i)
    if (g_modes[i].width == width && g_modes[i].height == height && fullScreen) return static_cast<int32_t>(i);
  if (fullScreen) return -1;
  int dw = 0, dh = 0;
  if (!g_source->desktopSize(&dw, &dh)) return -1;
  // A window does not have to be a listed mode, but it must be strictly smaller: on a 1920 x 1080
  // desktop, 1600 x 1080 is refused.
  return width > 0 && height > 0 && width < dw && height < dh ? 0 : -1;
}

int32_t IsDisplayModeAvailable(int32_t width, int32_t height, int32_t fullScreen) {
  return IsDisplayModeUsable(width, height, fullScreen) >= 0 ? 1 : 0;
}

int32_t ReadStartDisplayMode(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine) {
  const std::string line = Lower(commandLine);
  // Safe mode wins over "-renderer" and the stored mode. With an empty mode list the switch is
  // passed over and the next sources are tried.
  if (line.find("-safemode") != std::string::npos && !g_modes.empty()) {
    const auto vga = std::find_if(g_modes.begin(), g_modes.end(),
                                  [](const DisplayModeSize& m) { return m.width == 640 && m.height == 480; });
    const DisplayModeSize mode = vga != g_modes.end() ? *vga : g_modes.front();
    *width = mode.width;
    *height = mode.height;
    *fullScreen = 0;
    // "-safemodedefshader" contains "-safemode", so it enters this same branch and differs only in
    // not forcing the low shader version.
    const int32_t defShader = line.find("-safemodedefshader") != std::string::npos;
    // These overrides stay in force for each later LoadGraphicsSettings until they are set again.
    SetGraphicsOverrides(0, 2, 1, 512, 0, 1, defShader ? 0 : 1);
    CGame::SetSafeMode();
    return 1;
  }
  if (const size_t at = line.find("-renderer"); at != std::string::npos) {
    // The numbers start one character after the switch.
    int w = 0, h = 0, f = 0;
    // "-renderer" has 9 characters, so at + 10 also skips the separator: "-renderer 800,600,0" is
    // read from the 8. The length test keeps the pointer inside the string. A malformed switch
    // returns 0 and does not fall back to the stored mode.
    if (at + 10 > line.size() || std::sscanf(line.c_str() + at + 10, "%d,%d,%d", &w, &h, &f) != 3) return 0;
    *width = w;
    *height = h;
    *fullScreen = f;
    return 1;
  }
  CRegistryKeyPair key(kKey);
  // All three values must be present, so a partly stored mode is never mixed with default numbers.
  if (!HasValue(key, "Width") || !HasValue(key, "Height") || !HasValue(key, "FullScreen")) return 0;
  *width = static_cast<int32_t>(key.ReadDword("Width", 1024));
  *height = static_cast<int32_t>(key.ReadDword("Height", 768));
  *fullScreen = static_cast<int32_t>(key.ReadDword("FullScreen", 1));
  return 1;
}

int32_t ChooseStartDisplayMode(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine,
                               int32_t allowDefault, int32_t defaultWidth, int32_t defaultHeight) {
  // Locals take the attempt, so the caller's values stay untouched when no mode is chosen.
  int32_t w = 0, h = 0, f = 0;
  if (ReadStartDisplayMode(&w, &h, &f, commandLine) && IsDisplayModeUsable(w, h, f) >= 0) {
    *width = w, *height = h, *fullScreen = f;
    return 1;
  }
  if (!allowDefault) return 0;
  DisplayModeSize mode{defaultWidth, defaultHeight};
  // The default is always tested as a full-screen mode, so it must be in the list; otherwise the
  // first listed mode takes its place.
  if (IsDisplayModeUsable(defaultWidth, defaultHeight, 1) < 0) {
    if (g_modes.empty()) return 0;
    mode = g_modes.front();
  }
  *width = mode.width, *height = mode.height, *fullScreen = 1;
  // Only this fallback is stored; a mode from the command line or the key is used without being
  // written.
  SaveDisplayMode(mode.width, mode.height, 1);
  return 1;
}

void SaveDisplayMode(int32_t width, int32_t height, int32_t fullScreen) {
  Write("Width", width);
  Write("Height", height);
  Write("FullScreen", fullScreen);
}

void SaveCurrentDisplayMode() {
  // Without a device there is no size to read, so the stored mode is kept.
  if (!D3DInterface::Exists()) return;
  SaveDisplayMode(D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight(), D3DInterface::GetScreenModeFlag());
}

int32_t ChooseMultisampleType(int32_t fullScreen) {
  // This test comes before the override, so an override cannot turn on multisampling in a window
  // while the setting is off.
  if (!fullScreen && Read("EnableMultisampleInWindowedMode", 0) == 0) return 0;
  const int32_t wanted = g_overrides.multisample >= 0 ? g_overrides.multisample : Read("MultisampleType", 2);
  const std::vector<int32_t>& types = GetMultisampleTypes(fullScreen);
  // Takes the highest offered type not above the wanted one: wanted 4 with 0, 2, 8 gives 2. The
  // windowed list follows the setting as it was at the last EnumerateDisplayModes.
  for (size_t i = types.size(); i-- > 0;)
    if (types[i] <= wanted) return types[i];
  return 0;
}

int32_t GetFullscreenMultisampleType() { return ChooseMultisampleType(1); }

const std::vector<int32_t>& GetMultisampleTypes(int32_t fullScreen) {
  return fullScreen ? g_fullscreenTypes : g_windowedTypes;
}

int32_t MapShadowBufferSize(int32_t size) { return size <= 512 ? 512 : size <= 1024 ? 1024 : 2048; }

GraphicsSettings LoadGraphicsSettings(int32_t fullScreen) {
  const GraphicsSettings& o = g_overrides;
  GraphicsSettings s;
  s.multisample = ChooseMultisampleType(fullScreen);
  // Only the stored mip level is clamped; an override is used as given.
  s.mipLevel = o.mipLevel >= 0 ? o.mipLevel : ClampMip(Read("FirstLoadableTextureMipLevel", 0));
  s.terrainMipLevel =
      o.terrainMipLevel >= 0 ? o.terrainMipLevel : ClampMip(Read("FirstLoadableTextureMipLevelTerrain", 0));
  // The override and the stored size both go through the mapping, so 600 becomes 1024 from either.
  s.shadowSize = MapShadowBufferSize(o.shadowSize >= 0 ? o.shadowSize : Read("ShadowbufferRendertargetSize", 2048));
  s.perObjectShadows = o.perObjectShadows >= 0 ? o.perObjectShadows : Read("PerObjectShadows", 1);
  s.lowQualityRenderer = o.lowQualityRenderer >= 0 ? o.lowQualityRenderer : Read("LowQualityRenderer", 0);
  s.lowShaderVersion = o.lowShaderVersion >= 0 ? o.lowShaderVersion : Read("LowShaderVersion", 0);
  return s;
}

// Overrides are not cleared here and still win on the next load. A struct that came from
// LoadGraphicsSettings already contains them, so saving it writes them to the key.
void SaveGraphicsSettings(const GraphicsSettings& s) {
  Write("MultisampleType", s.multisample);
  Write("FirstLoadableTextureMipLevel", ClampMip(s.mipLevel));
  Write("FirstLoadableTextureMipLevelTerrain", ClampMip(s.terrainMipLevel));
  Write("ShadowbufferRendertargetSize", MapShadowBufferSize(s.shadowSize));
  Write("PerObjectShadows", Switch(s.perObjectShadows));
  Write("LowQualityRenderer", Switch(s.lowQualityRenderer));
  Write("LowShaderVersion", Switch(s.lowShaderVersion));
}

int32_t BuildOfferedModes(int32_t allModes, int32_t maxWidth, int32_t maxHeight) {
  g_offered.clear();
  if (allModes) {
    // The full list keeps the order of g_modes; only the window sizes below are sorted.
    g_offered = g_modes;
    return static_cast<int32_t>(g_offered.size());
  }
  // A window may have any size below the desktop, not only the display's
  // modes (a display often lists its desktop mode alone): the common sizes
  // that fit join the listed ones, smallest first.
  static const DisplayModeSize kWindowSizes[] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                                 {1280, 960},  {1280, 1024}, {1400, 1050},
                                                 {1600, 1200}, {1920, 1440}};
  std::vector<DisplayModeSize> sizes(g_modes);
  sizes.insert(sizes.end(), std::begin(kWindowSizes), std::end(kWindowSizes));
  for (const DisplayModeSize& m : sizes) {
    // Strictly smaller in both directions, as IsDisplayModeUsable demands of a window: a limit of
    // 1280 x 1024 drops 1280 x 960 and keeps 1152 x 864.
    if (m.width >= maxWidth || m.height >= maxHeight) continue;
    if (std::any_of(g_offered.begin(), g_offered.end(),
                    [&](const DisplayModeSize& o) { return o.width == m.width && o.height == m.height; }))
      continue;
    g_offered.push_back(m);
  }
  std::stable_sort(g_offered.begin(), g_offered.end(), [](const DisplayModeSize& a, const DisplayModeSize& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  return static_cast<int32_t>(g_offered.size());
}

// The index refers to the last BuildOfferedModes call. A negative index also gives 1024 x 768.
void GetOfferedModeSize(int32_t index, int32_t* width, int32_t* height) {
  const bool inside = index >= 0 && static_cast<size_t>(index) < g_offered.size();
  *width = inside ? g_offered[index].width : 1024;
  *height = inside ? g_offered[index].height : 768;
}

int32_t CreateGameDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen) {
  CString data = CFileManager::GetDataPath();
  // The folders are read only when the file manager does not hold them yet.
  if (data.GetLength() == 0) CFileManager::ReadDataPath(data);
  CString output = CFileManager::GetOutputDir();
  if (output.GetLength() == 0) CFileManager::ReadOutputDir(output);
  if (output.GetLength() > 0) SetLogDirectory(WithoutTrailingSeparator(output).c_str());
  if (!EngineSettings::Exists()) EngineSettings::Create();
  EngineSettings::SetDataPath(WithoutTrailingSeparator(data).c_str());
  // Full screen and windowed can allow different multisample types, so the settings are loaded for
  // the kind of device about to be made.
  StoreQualitySettings(LoadGraphicsSettings(fullScreen));
  if (!D3DInterface::CreateDevice(window, width, height, fullScreen)) {
    D3DInterface::Shutdown(0);
    return 0;
  }
  GameViewDeviceCreated(width, height);
  return 1;
}

void ShowSplashPicture(const char* fileName) {
  if (!D3DInterface::Exists()) return;
  // A null name or missing file leaves no picture, and the screen is still painted black.
  D3DTexture* picture = fileName && EngineFileExists(fileName)
                            ? D3DInterface::LoadTexture(fileName, 0, 0, D3DFMT_A8R8G8B8, 1, 0, 0)
                            : nullptr;
  if (D3DInterface::BeginFrame(CGame::m_nTick)) {
    D3DInterface::BeginScene(1);
    const int32_t w = D3DInterface::GetScreenWidth(), h = D3DInterface::GetScreenHeight();
    D3DInterface::DrawScreenQuad(nullptr, 0, float(w), 0, float(h), 0, 1, 0, 1, 0xFF000000u, 0, 0, 0, 0, 1);
    if (picture && picture->GetD3DTexture() && picture->width > 0 && picture->height > 0) {
      // Centres the picture: 640 wide on a 1024 screen starts at 192. A larger one starts at a
      // negative place and loses its edges on both sides.
      const float left = float((w - picture->width) / 2), top = float((h - picture->height) / 2);
      D3DInterface::DrawScreenQuad(picture, left, left + float(picture->width), top, top + float(picture->height), 0,
                                   1, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 1);
    }
    D3DInterface::EndScene(1);
  }
  // Outside the frame branch, so the texture is given back even when the frame could not begin.
  if (picture) picture->Release();
}

int32_t RecreateGameDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen) {
  // Object visuals give back their models and effects while the device
  // changes and load them again on the new one.
  ReleaseAllVisualResources(0);
  MinimapReleaseTexture();
  StoreQualitySettings(LoadGraphicsSettings(fullScreen));
  if (!D3DInterface::CreateDevice(window, width, height, fullScreen)) return 0;
  // The managers come after the new device and after the stored settings, because they take the
  // shadow size and effect macros from them. Visuals are restored last, when both are ready.
  D3DInterface::CreateManagers(window);
  GameViewDeviceCreated(width, height);
  ReleaseAllVisualResources(1);
  return 1;
}
