#include "Main/level_view.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Main/app_startup.h"
#include "Main/interface_wiring.h"
#include "Main/shell_services.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "engine/3dCore/Water/render_water.h"
#include "engine/3dCore/Water/water_params.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "game/session/game.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/system/time_source.h"
#include "game/world/world.h"
#include "view/object_visual.h"
#include "game/world/world_services.h"

namespace level_view {

struct View {
  CWorld* world = nullptr;
  std::vector<std::string> textureNames;
  TerrainTextureSet textureSet;
  c_ENTITY_CAMERA camera;
  int32_t frames = 0;
};
View& State() {
  static View v;
  return v;
}

// The terrain's per-view values from the renderer's current view.
void FillTerrainView() {
  c_RENDERER* r = c_RENDERER::Get();
  if (!r) return;
  TerrainViewState& v = g_TerrainView;
  v.viewProjection = r->m_viewProjection;
  v.worldViewProjection = r->m_viewProjection;
  v.cameraPosition = r->m_cameraPosition;
  v.farPlane = r->m_camera ? r->m_camera->GetFarPlane() : 1000.0f;
  v.reflection = r->m_reflectionPass;
  v.mirrored = r->m_reflectionPass;
  v.fogMap = r->m_fogMapTarget;
  v.fogMapAdditional = nullptr;
  v.shadowMap = r->m_shadowTarget;
  v.terrainLightmap = r->m_lightmapTarget;
  v.noiseVolume = nullptr;  // the renderer's volume noise is not a D3DTexture
  v.shadowBox = r->m_shadowBox;
  c_MATRIX view, projection;
  c_RENDERER::ComputeShadowMatrices(r->m_shadowBox, &v.shadowViewProjection, &view, &projection);
  v.depthSurface = r->m_deviceDepth;
  v.lineVertexShader = r->m_vertexShaders[RSH_CLEAR_NOMV_VS];
  v.colourPixelShader = r->m_pixelShaders[RSH_CLEAR_PS];
  v.isInReflectionRange = [](const c_AABB& box) { return c_RENDERER::Get() ? c_RENDERER::Get()->IsInReflectionRange(box) : 0; };
  v.addWaterObject = WaterSubmitSurface;
  v.queryViewport = [] {
    if (c_RENDERER::Get()) c_RENDERER::Get()->QueryViewport();
  };
  TerrainLightmapView& l = g_TerrainLightmapView;
  l.lights = r->m_visibleLights;
  l.lightCount = r->m_visibleLightCount;
  l.extraView = r->m_extraView;
  l.bakeTarget = r->m_blurB;
}

c_TERRAIN* Terrain(c_LEVEL_TERRAIN* t) { return static_cast<c_TERRAIN*>(t); }

void InstallTerrainHooks() {
  RendererTerrainHooks& h = g_RendererTerrainHooks;
  h.submitVisibleWater = [](c_LEVEL_TERRAIN* t, const c_MATRIX&) {
    FillTerrainView();
    WaterBeginSurfaceSubmission();
    Terrain(t)->SubmitVisibleWater();
  };
  h.collectVisibleNodes = [](c_LEVEL_TERRAIN* t) {
    FillTerrainView();
    return Terrain(t)->CollectVisibleNodes();
  };
  h.render = [](c_LEVEL_TERRAIN* t) {
    FillTerrainView();
    Terrain(t)->Render();
  };
  h.renderGlow = [](c_LEVEL_TERRAIN* t) {
    FillTerrainView();
    Terrain(t)->RenderGlow();
  };
  h.renderGrass = [](c_LEVEL_TERRAIN* t) {
    FillTerrainView();
    Terrain(t)->RenderGrass();
  };
  h.fogDataChanged = nullptr;  // the terrain marks its fog map itself on a device loss
  h.borderLineMap = [](c_LEVEL_TERRAIN* t) { return Terrain(t)->GetBorderLineMap(); };
}

// The world's map arrays have the sizes the terrain borrows them at.
bool ArraysFit(const CWorld* w) {
  const int32_t W = w->m_nWidth, H = w->m_nHeight;
  return W > 0 && H > 0 && W % 4 == 0 && H % 4 == 0 && W <= TERRAIN_MAX_SIDE && H <= TERRAIN_MAX_SIDE &&
         w->m_arrAltitudesEx.SizeX() == 4 * W && w->m_arrAltitudesEx.SizeY() == 4 * H &&
         w->m_arrColorsEx.SizeX() == 4 * W && w->m_arrColorsEx.SizeY() == 4 * H &&
         w->m_arrTexturesAlpha.SizeX() == W + W / 4 && w->m_arrTexturesAlpha.SizeY() == H + H / 4 &&
         w->m_arrTextures.SizeX() == W / 4 && w->m_arrTextures.SizeY() == H / 4;
}

// The level's sky and sun from the world configuration's names (four sky
// cube frames, sun and glow, the atmosphere texture, moon and glow), in
// daylight until the day cycle drives the atmosphere.
void SetUpAtmosphere(const CWorld* w, c_LEVEL* level) {
  auto* a = dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere());
  if (!a) return;
  const CStringList& names = w->m_Config.DrawnNames();
  auto name = [&](int32_t i) { return i < names.GetSize() && !names[i].IsEmpty() ? names[i].c_str() : nullptr; };
  if (names.GetSize() >= 4) LevelCreateSkyFromList(&names, 4);
  LevelSetSkyTextures(name(4), name(5));
  LevelSetAtmosphereTexture(name(6));
  LevelSetSkyTextures2(name(7), name(8));
  LevelSetAtmosphereEnabled(1);
  a->SetSkyMorph(0, 1, 1.0f);
  a->fogColour = Vec4(0.75f, 0.82f, 0.9f, 1.0f);
  a->SetSunDiffuse(Vec4(1.0f, 0.95f, 0.85f, 1.0f));
  a->SetSunAmbient(Vec4(0.35f, 0.35f, 0.4f, 1.0f));
  a->SetSunDirection(Vec4(0.3f, 0.8f, 0.5f, 0.0f));
}

// The camera stands behind the cell (cx, cy), away from the map's centre,
// and looks past it towards the centre at a shallow angle: the ground around
// the cell, what lies beyond it and the sky above the horizon are in view.
void PlaceCamera(const CWorld* w, int32_t cx, int32_t cy) {
  constexpr float kBack = 12.0f * TERRAIN_CELL_SIZE, kAhead = 22.0f * TERRAIN_CELL_SIZE, kHeight = 260.0f;
  const float x = ((float)cx + 0.5f) * TERRAIN_CELL_SIZE, y = ((float)cy + 0.5f) * TERRAIN_CELL_SIZE;
  const float z = TerrainHeightToWorld(w->SampleAt(4 * cx + 2, 4 * cy + 2));
  float dx = (float)w->m_nWidth * 0.5f * TERRAIN_CELL_SIZE - x, dy = (float)w->m_nHeight * 0.5f * TERRAIN_CELL_SIZE - y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length < TERRAIN_CELL_SIZE) {
    dx = 0.0f, dy = 1.0f;  // at the centre: look north
  } else {
    dx /= length, dy /= length;
  }
  const c_VECTOR4 eye = Vec4(x - dx * kBack, y - dy * kBack, z + kHeight);
  const c_VECTOR4 target = Vec4(x + dx * kAhead, y + dy * kAhead, z);
  const float aspect = g_DisplayHeight > 0 ? (float)g_DisplayWidth / (float)g_DisplayHeight : 4.0f / 3.0f;
  c_ENTITY_CAMERA& camera = State().camera;
  camera.Setup(eye, Vec4(target.x - eye.x, target.y - eye.y, target.z - eye.z), Vec4(0, 0, 1), aspect, 50.0f, 4.0f,
               2400.0f, 0);
  camera.SetUseTarget(1);
  camera.SetTarget(target.x, target.y, target.z, 0);
}

// The world's water surface on a terrain cell: the colour with alpha 1, the
// record's values as the engine takes them, the two texture names when the
// record's texture switch is set; then the display values. A record whose
// parameter block was never filled (all words 0) gives the water shader's
// defaults.
void SetCellWater(int32_t x, int32_t y, const CWaterSurface& s) {
  c_WATER_PARAMS params{};
  bool filled = false;
  for (int k = 0; k < 52; ++k) {
    params.field[k].i = static_cast<int32_t>(s.params[k]);
    filled |= s.params[k] != 0;
  }
  const bool named = s.values[2] != 0;
  const int32_t depth = static_cast<int32_t>(s.values[0]), absolute = static_cast<int32_t>(s.nColourValue);
  LevelSetWater(x, y, s.nLevel, named ? s.textureA.c_str() : nullptr, named ? s.textureB.c_str() : nullptr,
                s.colour[0], s.colour[1], s.colour[2], 1.0f, depth, absolute, filled ? &params : nullptr,
                static_cast<int32_t>(s.values[3] & 1), static_cast<int32_t>((s.values[3] >> 1) & 1));
  LevelSetWaterColours(x, y, s.colour[0], s.colour[1], s.colour[2], 1.0f, depth, absolute,
                       static_cast<int32_t>(s.values[1]));
}

c_TERRAIN* CurrentTerrain() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? dynamic_cast<c_TERRAIN*>(level->GetTerrain()) : nullptr;
}

// What the world hands to the engine level: terrain and sky from its grids
// and configuration, then water, surface layers and fog cell by cell.
class LevelService final : public ILevelService {
 public:
  bool HasLevel() override { return LevelGetCurrent() != nullptr; }
  void BuildTerrain(CWorld* w) override {
    c_LEVEL* level = LevelGetCurrent();
    if (!level) return;
    if (ArraysFit(w)) {
      View& v = State();
      v.textureNames.clear();
      for (const CString& name : w->m_arrTexturesSet) v.textureNames.emplace_back(name.c_str());
      TerrainTextureSet& set = v.textureSet;
      set.names.clear();
      for (const std::string& n : v.textureNames) set.names.push_back(n.c_str());
      const TerrainMapArrays arrays{w->m_arrAltitudesEx.Data(), w->m_arrColorsEx.Data(),
                                    w->m_arrTexturesAlpha.Data(), w->m_arrTextures.Data()};
      level->CreateTerrain(w->m_nWidth, w->m_nHeight, set, arrays);
    }
    SetUpAtmosphere(w, level);
  }
  // Grass and lava layer requests are not handed to the terrain yet: how a
  // request's fields map onto the terrain's surface-layer record is not
  // settled, and the guessed mapping drew the demo's far cells black.
  void SetCellLayer(int32_t, int32_t, const CLayerRequest*) override {}
  void SetCellFog(int32_t cx, int32_t cy, uint32_t colour, float a, uint32_t b, float c) override {
    if (c_TERRAIN* t = CurrentTerrain()) t->SetCellFog(cx, cy, colour, a, static_cast<int32_t>(b), c);
  }
  void RefreshTerrainRect(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (c_TERRAIN* t = CurrentTerrain()) t->InvalidateRegion(x, y, width, height);
  }
  bool WaterHasCell(int32_t cx, int32_t cy) override { return LevelHasWater(cx, cy) != 0; }
  void WaterSetCell(int32_t cx, int32_t cy, const CWaterSurface& surface) override { SetCellWater(cx, cy, surface); }
  void WaterSetLevel(int32_t cx, int32_t cy, uint16_t level) override { LevelSetWaterHeight(cx, cy, level); }
  void WaterRemoveCell(int32_t cx, int32_t cy) override { LevelRemoveWater(cx, cy); }
  void ReportStage(const char* name) override {
    if (GetWorldHooks().reportLoadStage) GetWorldHooks().reportLoadStage(name);
  }
};

LevelService& Service() {
  static LevelService service;
  return service;
}

// A new engine level for the world: the world hands over its terrain, sky,
// water, layers and fog; the camera goes over its first starting point (the
// map's centre without one).
void MakeLevel(CWorld* w) {
  View& v = State();
  if (!LevelManagerGet()) LevelManagerCreate();
  LevelManagerNewLevel(nullptr);
  c_LEVEL* level = LevelGetCurrent();
  if (!level) return;
  w->HandLevelToEngine();
  int32_t cx = w->m_nWidth / 2, cy = w->m_nHeight / 2;
  int32_t sx, sy;
  if (w->GetStartingPoint(0, &sx, &sy) && sx < w->m_nWidth && sy < w->m_nHeight) cx = sx, cy = sy;
  PlaceCamera(w, cx, cy);
  LevelSetCamera(&v.camera);
  AddObjectVisualsToLevel();
}

// The engine's folders below the data folder (given without its trailing
// separator).
void SetEngineFolders() {
  if (EngineSettings::Exists()) return;
  EngineSettings::Create();
  std::string root = CFileManager::GetDataPath().c_str();
  while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  EngineSettings::SetDataPath(root.c_str());
}

// Follows the session's active world.
void Sync() {
  View& v = State();
  SetEngineFolders();
  CWorld* w = CGame::m_pActiveWorld;
  if (w != v.world) LevelViewShowWorld(w);
}

// The back buffer as a PNG file.
void SavePicture(const char* name) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9 *back = nullptr, *copy = nullptr;
  D3DSURFACE_DESC desc{};
  if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  back->GetDesc(&desc);
  std::vector<uint8_t> bgra((size_t)desc.Width * desc.Height * 4), png;
  D3DLOCKED_RECT locked;
  bool ok = SUCCEEDED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                     nullptr)) &&
            SUCCEEDED(d->GetRenderTargetData(back, copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  if (ok) {
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&bgra[(size_t)y * desc.Width * 4], (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch,
                  (size_t)desc.Width * 4);
    copy->UnlockRect();
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0xFF;
    ok = d3dximg::EncodePNG(bgra.data(), desc.Width, desc.Height, &png);
  }
  if (copy) copy->Release();
  back->Release();
  if (!ok) return;
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
}

D3DCOLOR HorizonColour() {
  auto* a = LevelGetCurrent() ? dynamic_cast<c_ATMOSPHERE*>(LevelGetCurrent()->GetAtmosphere()) : nullptr;
  if (!a) return 0xFF6080A0u;
  auto channel = [](float c) { return (D3DCOLOR)(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | channel(a->fogColour.x) << 16 | channel(a->fogColour.y) << 8 | channel(a->fogColour.z);
}

// The sun the effect shaders light models with, from the level's atmosphere.
void FillShaderSun() {
  c_LEVEL* level = LevelGetCurrent();
  c_LEVEL_ATMOSPHERE* a = level ? level->GetAtmosphere() : nullptr;
  g_ShaderScene.hasAtmosphere = a != nullptr;
  if (!a) return;
  g_ShaderScene.sunDirection = a->GetSunDirection();
  g_ShaderScene.sunAmbient = a->GetSunAmbient();
  g_ShaderScene.sunDiffuse = a->GetSunDiffuse();
}

void RenderGameFrame(int32_t) {
  if (!D3DInterface::Exists()) return;
  Sync();
  if (!D3DInterface::BeginFrame(g_ShellGame.m_nTick)) return;
  D3DInterface::BeginScene(1);
  c_RENDERER* r = c_RENDERER::Get();
  if (r && LevelGetCurrent() && LevelGetCurrent()->GetCamera()) {
    r->SetViewport(0, 0, g_DisplayWidth, g_DisplayHeight);
    // Beyond the terrain's view distance, below the sky, the haze of the fog colour.
    D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, HorizonColour(), 1.0f, 0);
    UpdateObjectVisuals();
    FillShaderSun();
    LevelUpdateFrame(0);
    LevelPrepareFrame(1);
    LevelRender();
    // Z4410_LEVEL_SCREENSHOT names a PNG of the second drawn frame (tests).
    if (++State().frames == 1) LogWarning("First game frame %u ms after the start.", SysProcessAgeMs());
    if (State().frames == 2)
      if (const char* name = std::getenv("Z4410_LEVEL_SCREENSHOT"); name && *name) SavePicture(name);
  }
  DrawInterfaceFrame();
  D3DInterface::EndScene(1);
}

}  // namespace level_view

void LevelViewShowWorld(CWorld* w) {
  level_view::View& v = level_view::State();
  level_view::SetEngineFolders();
  v.world = w;
  if (LevelManagerGet()) LevelManagerDeleteLevel();
  if (w)
    level_view::MakeLevel(w);
  else
    ReleaseKeptModels();  // no world shown: shown models need not stay loaded
}

void InstallLevelView() {
  level_view::InstallTerrainHooks();
  TerrainInstallHooks();
  CWorldServices services = GetWorldServices();
  services.level = &level_view::Service();
  SetWorldServices(services);
  InstallObjectVisuals();
  g_ShellServices.renderGameFrame = level_view::RenderGameFrame;
}

int32_t LevelViewFramesDrawn() { return level_view::State().frames; }

bool LevelViewSoundCamera(float eye[3], float lookAt[2], float side[2], int* direction) {
  level_view::View& v = level_view::State();
  if (!v.world) return false;
  c_VECTOR4 position, target;
  v.camera.GetPosition(position);
  v.camera.GetLookAtPoint(target);
  eye[0] = position.x / TERRAIN_CELL_SIZE;
  eye[1] = position.y / TERRAIN_CELL_SIZE;
  eye[2] = (position.z / TERRAIN_HEIGHT_SCALE + (float)TERRAIN_HEIGHT_ZERO) / 256.0f;
  lookAt[0] = target.x / TERRAIN_CELL_SIZE;
  lookAt[1] = target.y / TERRAIN_CELL_SIZE;
  // The side vector points to the left of the view (the left ear), level
  // with the ground.
  float dx = target.x - position.x, dy = target.y - position.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.0f) dx /= length, dy /= length;
  side[0] = -dy, side[1] = dx;
  *direction = (int)std::lround(std::atan2(dy, dx) * (128.0 / M_PI)) & 0xFF;
  return true;
}
