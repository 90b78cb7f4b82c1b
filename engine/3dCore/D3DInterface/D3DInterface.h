// The engine's one Direct3D device object and the free functions every
// engine unit reaches the device through: creation with the capability
// checks, the managers, frames and device loss, screenshots, read-back,
// gamma, statistics, screen-space drawing, render targets, and the texture
// and cubemap lists.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DCubemap.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "platform/d3d9/d3d9.h"

// Settings read by D3DInterface::CreateDevice; the game view sets them from
// its registry values, the console and the command line before the call.
extern int32_t g_MultisampleLevel;     // 4; rewritten with the level used
extern int32_t g_LowQualityRenderer;   // 0
extern int32_t g_LowShaderVersion;     // 0
extern int32_t g_NoPreShader;          // 1
extern int32_t g_ShaderModelAbove1;    // written by CreateDevice
extern int32_t g_XGIVolariDetected;    // written by CreateDevice
extern int32_t g_PartialLocks;         // 1; set by the partial-lock test
extern int32_t g_ScreenshotJpeg;       // 0: numbered screenshots are BMP files
extern int32_t g_MultisampleSwitch;    // 1
extern int32_t g_ShowSkyFlags;         // 0

// Quad offsets measured by InitializeFaceAdjust: row 0 for point filtering,
// row 1 for linear filtering.
struct QuadOffset {
  float corner;        // added to the left x and top y
  float farCorner;     // added to the right x and bottom y
  float textureStart;  // added to the starting u and v
  float textureEnd;    // added to the ending u and v
};
extern QuadOffset g_QuadOffsets[2];
void InitializeFaceAdjust();

// What the device object calls in the subsystems above it. Each subsystem
// installs its entries when it starts; a missing entry is skipped.
struct D3DEngineServices {
  // renderer (c_RENDERER)
  void (*rendererCreate)();
  void (*rendererDestroy)();
  void (*rendererInvalidate)();
  void (*rendererRestore)();
  void (*rendererQueryViewport)();
  void (*rendererSetDepthBufferFor)(IDirect3DSurface9* target);
  // The low-quality profile: clears the two shadow overrides, then applies
  // the profile's values when lowQuality is set.
  void (*applyQualityProfile)(int32_t lowQuality, int32_t xgiDetected, int32_t shaderModel2);
  // particle renderer
  void (*particlesInit)(int32_t maxPrimitiveCount);
  void (*particlesStop)();
  void (*particlesInvalidate)();
  void (*particlesRestore)();
  void (*particlesEndFrame)();
  // materials, fonts, input
  void (*materialsCreate)();
  void (*materialsDestroy)();
  void (*materialsInvalidate)();
  void (*materialsRestore)();
  void (*fontsCreate)();
  void (*fontsReleaseDeviceObjects)();
  void (*fontsInvalidate)();
  void (*fontsRestore)();
  void (*fontsDrawText)(int32_t font, const char* text, const RECT* rect, D3DCOLOR color);
  void (*inputCreate)(HWND window);
  void (*inputStop)();
  // models, water waves, trails, the current level
  void (*objectsCreate)();
  void (*objectsDestroy)();
  void (*objectsInvalidate)();
  void (*objectsRestore)();
  void (*waterWavesCreate)();
  void (*waterWavesDestroy)();
  void (*waterWavesInvalidate)();
  void (*waterWavesRestore)();
  void (*waterWavesBeginFrame)();
  void (*trailsCreate)();
  void (*trailsDestroy)();
  void (*trailsInvalidate)();
  void (*trailsRestore)();
  void (*levelInvalidate)();
  void (*levelRestore)();
  // engine console, output folder and BMP writer
  void (*print)(const char* text);
  const char* (*outputDir)();
  int32_t (*fileExists)(const char* name);
  int32_t (*writeBmp)(const char* name, const uint32_t* pixels, int32_t width, int32_t height);
};
extern D3DEngineServices g_D3DServices;

class D3DInterface {
 public:
  // 3.101: creation and managers
  static int32_t CreateDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen);
  static void CreateManagers(HWND window);
  static void Shutdown(int32_t listUnreleased);
  static bool Exists() { return s_object != nullptr; }
  static IDirect3DDevice9* GetDevice() { return Object() ? s_object->m_device : nullptr; }
  // The same values without the missing-object report: null, 0 or empty
  // capabilities before the device object exists (tests, headless tools).
  static IDirect3DDevice9* DeviceIfAny() { return s_object ? s_object->m_device : nullptr; }
  static int32_t TimeIfAny() { return s_object ? s_object->m_frameTime : 0; }
  static int32_t FrameTickIfAny() { return s_object ? s_object->m_frameTick : 0; }
  static D3DCAPS9 CapsIfAny() {
    D3DCAPS9 caps{};
    if (s_object) caps = s_object->m_caps;
    return caps;
  }
  static int32_t GetScreenWidth() { return Object() ? s_object->m_width : 0; }
  static int32_t GetScreenHeight() { return Object() ? s_object->m_height : 0; }
  static int32_t GetScreenModeFlag() { return Object() ? s_object->m_fullScreen : 0; }
  static D3DCAPS9* GetCaps(D3DCAPS9* target);
  static int32_t GetTime() { return Object() ? s_object->m_frameTime : 0; }
  static int32_t IsDeviceLost() { return Object() ? s_object->m_deviceLost : 0; }
  // Primitives of the frame's counters; its draws are counted by the device.
  static void AddPrimitiveStats(int32_t primitives);
  static void SetDeviceLostCallback(void (*callback)());
  static void SetDeviceRestoredCallback(void (*callback)());
  static int32_t CheckMultisampleType(int32_t type, DWORD* qualityLevels);
  static int32_t GetPartialLocks() { return g_PartialLocks; }
  static int32_t GetTextureStages() { return Object() ? s_object->m_textureStages : 0; }
  static int32_t HasReversedBlending() { return Object() ? s_object->m_reversedBlending : 0; }
  static void CountShaderSwitches(int32_t count);

  // 3.102: frames and device loss
  static int32_t BeginFrame(int32_t tick);
  static HRESULT BeginScene(int32_t clear);
  static void EndScene(int32_t present);
  static int32_t GetFrameTick() { return Object() ? s_object->m_frameTick : 0; }
  static int32_t GetFramesPerSecond() { return Object() ? s_object->m_framesPerSecond : 0; }
  static void SetSkyFlag(int32_t index) {
    if (Object() && index >= 0 && index < 2) s_object->m_skyFlags[index] = 1;
  }
  // The last whole frame's counters (from one BeginScene to the next): its
  // draw calls are every draw the device sent, render targets included.
  static void GetFrameCounters(int32_t* primitives, int32_t* shaderSwitches, int32_t* drawCalls);
  // The shadow pass's share of the frame: triangles drawn into the shadow
  // map (also in the primitives; none while nothing samples the map) and
  // the casters queued for it.
  static void AddShadowStats(int32_t triangles, int32_t casters);
  static int32_t PrimitivesSoFar() { return s_object ? s_object->m_primitives : 0; }
  // The last whole frame's shadow triangles and casters.
  static void GetShadowCounters(int32_t* triangles, int32_t* casters);

  // 3.104: screenshots, read-back, gamma, statistics
  static void RequestScreenshot(const char* name);
  static int32_t IsScreenshotRequested() { return Object() && s_object->m_screenshotRequested ? 1 : 0; }
  static void TakeScreenshot();
  static int32_t GetPixels(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t* target);
  static int32_t CanSetGamma();
  static HRESULT SetGamma(float r, float g, float b);
  static void SetMultisample(int32_t on);
  static void ReapplyMultisample();
  static void StartStatistics();
  static void StopStatistics();
  static void GetStatistics(int32_t* frames, int32_t* elapsedMs, float* averageFps, float* lowestFps,
                            float* highestFps, float* drawCallsPerFrame, float* shaderSwitchesPerFrame);
  static void GetStatisticsHistory(std::vector<std::pair<int32_t, int32_t>>* target);

  // 3.108: screen-space drawing and render targets
  static void DrawScreenQuad(D3DTexture* texture, float left, float right, float top, float bottom, float uLeft,
                             float uRight, float vTop, float vBottom, D3DCOLOR color, int32_t blend, int32_t filter,
                             int32_t wrap, int32_t far, int32_t reset);
  // Quads sharing texture, colour and states in one draw: `quads` holds
  // count runs of left, right, top, bottom, uLeft, uRight, vTop, vBottom,
  // drawn in order as DrawScreenQuad (without reset) draws each.
  static void DrawScreenQuads(D3DTexture* texture, const float* quads, int32_t count, D3DCOLOR color, int32_t blend,
                              int32_t filter, int32_t wrap, int32_t far);
  static void DrawScreenPolygon(D3DTexture* texture, const float* positions, const float* coords,
                                int32_t vertexCount, int32_t triangleCount, const uint16_t* indices, D3DCOLOR color,
                                int32_t blend, int32_t filter, int32_t wrap, int32_t reset);
  static void DrawScreenPolygonMasked(D3DTexture* texture, D3DTexture* mask, const float* positions,
                                      const float* coords, const float* maskCoords, int32_t vertexCount,
                                      int32_t triangleCount, const uint16_t* indices, D3DCOLOR color, int32_t blend,
                                      int32_t filter, int32_t wrap, int32_t reset);
  static void DrawScreenLines(const float* points, int32_t count, int32_t strip, D3DCOLOR color, int32_t blend,
                              int32_t filter, int32_t wrap, int32_t reset);
  static void SetRenderTexture(D3DTexture* texture, int32_t clear, D3DCOLOR color);
  static void RestoreRenderTarget();
  static void SetRenderTextureAlt(D3DTexture* texture, int32_t clear, D3DCOLOR color);
  static void RestoreRenderTargetAlt();

  // 3.110: texture and cubemap lists
  static D3DTexture* LoadTexture(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                 int32_t unique, int32_t reducible, int32_t terrain);
  static D3DTexture* CreateTexture(int32_t width, int32_t height, int32_t mipmapped, int32_t compressed,
                                   D3DFORMAT format, int32_t renderTarget, int32_t dynamic);
  static D3DTexture* CreateTextureWithFallback(int32_t width, int32_t height, int32_t mipmapped, int32_t compressed,
                                               D3DFORMAT format, D3DFORMAT fallbackFormat, int32_t renderTarget,
                                               int32_t dynamic, int32_t packed = 0);
  static D3DTexture* CreateDepthTexture(int32_t width, int32_t height, D3DFORMAT format);
  // The texture's list index while references remain, -1 once it is deleted or not found.
  static int32_t ReleaseTexture(D3DTexture* texture);
  static D3DCubemap* LoadCubemap(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                 int32_t unique);
  static D3DCubemap* CreateCubemap(int32_t edge, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                   int32_t renderTarget);
  static void ReleaseCubemap(D3DCubemap* cubemap);
  static void ReloadTextures();
  static void ListUnreleasedTextures(const char* heading);
  static void DeleteAllTextures();
  static void DeleteAllCubemaps();
  static const std::vector<D3DTexture*>& GetTextureList();
  static const std::vector<D3DCubemap*>& GetCubemapList();

 private:
  // The object, or an engine assertion (no message) and null.
  static D3DInterface* Object();
  static void ReleaseDefaultPool();
  static void RestoreDefaultPool();
  static void SetRenderTextureSlot(IDirect3DSurface9** saved, D3DTexture* texture, int32_t clear, D3DCOLOR color,
                                   bool alt);
  static void RestoreRenderTargetSlot(IDirect3DSurface9** saved);
  static void SetupScreenStates(D3DTexture* texture, D3DCOLOR color, int32_t blend, int32_t filter, int32_t wrap,
                                bool textured, bool blendByFormat);

  static D3DInterface* s_object;

  int32_t m_inScene = 0;
  HWND m_window = nullptr;
  int32_t m_fullScreen = 0;
  int32_t m_width = 0, m_height = 0;
  D3DFORMAT m_backBufferFormat = D3DFMT_UNKNOWN;
  D3DCAPS9 m_caps{};
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  int32_t m_reversedBlending = 0;
  int32_t m_textureStages = 0;
  int32_t m_frameTime = 0;
  int32_t m_frameTick = 0;
  uint32_t m_secondStart = 0;
  int32_t m_framesThisSecond = 0;
  int32_t m_framesPerSecond = 0;
  int32_t m_deviceLost = 0;
  int32_t m_inFrame = 0;
  std::vector<std::pair<int32_t, int32_t>> m_history;
  IDirect3DSurface9* m_savedBackBuffer = nullptr;
  IDirect3DSurface9* m_savedBackBuffer2 = nullptr;
  D3DPRESENT_PARAMETERS m_params{};
  std::vector<D3DTexture*> m_textures;
  std::vector<D3DCubemap*> m_cubemaps;
  int32_t m_screenshotRequested = 0;
  char m_screenshotName[512] = {};
  int32_t m_defaultPoolReleased = 0;
  int32_t m_primitives = 0, m_shaderSwitches = 0;
  uint64_t m_drawsAtScene = 0;  // the device's draws sent when the last scene began
  int32_t m_prevPrimitives = 0, m_prevShaderSwitches = 0, m_prevDrawCalls = 0;
  int32_t m_shadowTriangles = 0, m_shadowCasters = 0, m_prevShadowTriangles = 0, m_prevShadowCasters = 0;
  // statistics
  int32_t m_statFrames = 0;
  uint32_t m_statStart = 0, m_statStop = 0;
  float m_statLowest = 0, m_statHighest = 0;
  int32_t m_statDrawCalls = 0, m_statShaderSwitches = 0;
  int32_t m_statRecording = 0;
  void (*m_lostCallback)() = nullptr;
  void (*m_restoredCallback)() = nullptr;
  int32_t m_multisamplingOn = 0;
  int32_t m_skyFlags[2] = {};
};
