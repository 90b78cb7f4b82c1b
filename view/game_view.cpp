#include "view/game_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "engine/3dCore/Water/render_water.h"
#include "engine/3dCore/Terrain/water_params.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/system/time_source.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/cursors.h"
#include "view/day_time.h"
#include "view/icon_preview.h"
#include "view/marker_effects.h"
#include "view/status_markers.h"
#include "view/object_visual.h"
#include "view/picking.h"
#include "view/minimap_image.h"
#include "view/placement.h"
#include "view/placement_previews.h"
#include "view/previews.h"
#include "view/screen_text.h"
#include "view/stats_overlay.h"

int32_t g_StepAheadPictureSize[2] = {128, 128};

namespace game_view {

constexpr const char* kStepAheadPicture = "Interface\\StepGameAhead.tga";

struct View {
  CWorld* world = nullptr;
  std::vector<std::string> textureNames;
  TerrainTextureSet textureSet;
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
  h.readsShadowMap = [] { return c_SHADER_TERRAIN::ReadsShadowMap(); };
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

// The camera looks at a point ahead of the cell (cx, cy), towards the
// map's centre (north at the centre), from its largest view angle.
void PlaceCamera(const CWorld* w, int32_t cx, int32_t cy) {
  const int32_t sw = D3DInterface::GetScreenWidth(), sh = D3DInterface::GetScreenHeight();
  if (!GetMainCamera()) CreateGameCamera(sw, sh, 0);
  SelectMainCamera(0);
  const float x = float(cx) + 0.5f, y = float(cy) + 0.5f;
  float dx = float(w->m_nWidth) * 0.5f - x, dy = float(w->m_nHeight) * 0.5f - y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length < 1.0f) {
    dx = 0.0f, dy = 1.0f;
  } else {
    dx /= length, dy /= length;
  }
  float direction = std::atan2(dx, dy);
  if (direction < 0) direction += 6.2831855f;
  const float ahead = std::min(10.0f, length);
  CameraSetView(x + dx * ahead, y + dy * ahead, 40.0f, direction, g_CameraSettings.ViewAngleMax, 1, 1);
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

// A grass or lava request of the world is the terrain's surface-layer
// record field for field: tile offsets, texture frame, the wave (grass)
// switch, the lava switch, the two lava colours, flow direction and speed.
void HandLayerToTerrain(int32_t cx, int32_t cy, const ILevelService::CLayerRequest* request) {
  c_TERRAIN* t = CurrentTerrain();
  if (!t) return;
  if (!request) {
    t->SetCellSurfaceLayer(cx, cy, nullptr);
    return;
  }
  TerrainSurfaceLayer layer{};
  std::memcpy(layer.offsets, request->bytes, sizeof layer.offsets);
  layer.texture = request->nTextureSlot;
  layer.wave = request->bSpecial;
  layer.lava = request->bEnabled;
  layer.lavaColourA = request->params[0];
  layer.lavaColourB = request->params[1];
  layer.flowDirection = request->fDensity;
  layer.flowSpeed = request->fParam;
  t->SetCellSurfaceLayer(cx, cy, &layer);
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
  void SetCellLayer(int32_t cx, int32_t cy, const CLayerRequest* request) override { HandLayerToTerrain(cx, cy, request); }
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
  bool SampleTerrainColours(uint32_t* out, int32_t columns, int32_t rows) override {
    return ::SampleTerrainColours(out, columns, rows);
  }
};

LevelService& Service() {
  static LevelService service;
  return service;
}

// A new engine level for the world: the world hands over its terrain, sky,
// water, layers and fog; the camera goes over the local player's starting
// point, else the first one (the map's centre without either). Every
// effect's passes are then linked and drawn once off-screen, so that no
// program is compiled in a frame of play.
void MakeLevel(CWorld* w) {
  if (!LevelManagerGet()) LevelManagerCreate();
  LevelManagerNewLevel(nullptr);
  c_LEVEL* level = LevelGetCurrent();
  if (!level) return;
  w->HandLevelToEngine();
  int32_t cx = w->m_nWidth / 2, cy = w->m_nHeight / 2;
  for (const int32_t slot : {CGame::m_nLocalPlayer, 0}) {
    int32_t sx, sy;
    if (w->GetStartingPoint(slot, &sx, &sy) && sx < w->m_nWidth && sy < w->m_nHeight) {
      cx = sx, cy = sy;
      break;
    }
  }
  PlaceCamera(w, cx, cy);
  SelectMainCamera(1);
  AddObjectVisualsToLevel();
  if (IDirect3DDevice9* device = D3DInterface::DeviceIfAny()) D3DX_PrepareEffects(device);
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
  if (w != v.world) GameViewShowWorld(w);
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

// --- the frame's state ---------------------------------------------------------

struct FrameState {
  RECT pipRect{};
  bool gameCursorShown = false, cursorsLoaded = false;
  bool pipVisible = false;
  std::vector<CStoreable*> drawn, inRect;
  // The last main frame's drawn objects, not counted: only compared with
  // the visual entities that still show a map object (picking between
  // frames).
  std::vector<const CStoreable*> lastDrawn;
  bool selectionActive = false;
  RECT selection{};
  int32_t strong = 0, faint = 0;
  RECT collectRect{};
  bool collectPending = false;
  bool stepAheadPending = false;
  bool stepAheadTried = false;
  // A game-pausing window stands over the frame drawn when the pause began:
  // the world and the windows below it are drawn once more then, without
  // the labels and cursor of the frame before, and kept.
  bool pauseFrameKept = false, pauseBeganThisFrame = false;
  D3DTexture* stepAheadTexture = nullptr;
  int32_t frames = 0;
  uint32_t viewTickCount = 0;
  bool viewTickStarted = false;
  int32_t viewTicksRun = 0;
  int32_t lastMouseX8 = 0, lastMouseY8 = 0;
  int32_t terrainView[5] = {};
  GameViewHooks hooks{};
  uint32_t (*clock)() = SysTickCount;
};
FrameState& Frame() {
  static FrameState f;
  return f;
}

// Console values of the frame (selection rectangle and step-ahead picture).
float g_selectionThicknessDivisor = 600.0f;
uint32_t g_selectionColours[3] = {0xA0FFFFFFu, 0xFFFFFFFFu, 0x60FFFFFFu};  // normal, strong, faint
int32_t g_stepAheadSize[2] = {128, 128};

void ReleaseAll(std::vector<CStoreable*>* list) {
  for (CStoreable* o : *list) o->Release();
  list->clear();
}

bool GameStateDraws() { return CGame::m_bGameRunning || CGame::m_bMenuScene || CGame::m_nGameState == GAME_STATE_EDITOR; }

// The view ticks: 30 a second of real time (the game tick in the playback
// state), at most 3 caught up in one frame. They step the cursor and
// marker effects and the placement previews, which join here.
void CatchUpViewTicks() {
  FrameState& f = Frame();
  const uint32_t reference =
      CGame::m_nGameState == GAME_STATE_EDITOR ? static_cast<uint32_t>(CGame::m_nTick) : static_cast<uint32_t>(uint64_t(f.clock()) * 30 / 1000);
  if (!f.viewTickStarted) {
    f.viewTickStarted = true;
    f.viewTickCount = reference;
    return;
  }
  if (reference == f.viewTickCount) return;
  const uint32_t difference = reference - f.viewTickCount;
  f.viewTickCount = reference;
  const int32_t run = static_cast<int32_t>(std::min<uint32_t>(difference, 3));
  f.viewTicksRun += run;
  for (int32_t i = 0; i < run; ++i) {
    UpdatePreviews();
    StepCursorEffects();
    StepMarkerEffects();
  }
}

// The objects a camera rides on: the first-person unit in the main view,
// the picture-in-picture view's eye object in its own pass.
CStoreable* (*g_hiddenInMainView)() = nullptr;
CStoreable* (*g_hiddenInPipView)() = nullptr;

// Whether an object's place projects into the main view or within a
// quarter of its size around it (a model reaching in from beyond the edge).
bool IsNearScreen(const CStoreable& o) {
  const float point[3] = {o.m_Pos.x * 6 / 64.0f, o.m_Pos.y * 6 / 64.0f, (o.m_Pos.z - 4096) * 0.09375f};
  float x = 0, y = 0;
  if (!ProjectToScreen(point, &x, &y)) return false;
  const float w = static_cast<float>(D3DInterface::GetScreenWidth()), h = static_cast<float>(D3DInterface::GetScreenHeight());
  return x >= -w / 4 && x <= w * 5 / 4 && y >= -h / 4 && y <= h * 5 / 4;
}

std::vector<RevealingPoint> g_revealingPoints;

// What a pass changed on an entity, put back once the level has drawn it.
struct PassChange {
  c_ENTITY* entity;
  int32_t visible, colourOverride;
  uint32_t overrideColour;
};
std::vector<PassChange> g_passChanges;

// Shows an entity in the pass with its object's look. A ghost's own
// entities, hidden on the map, are shown unless their record hides them.
void ApplyLook(c_ENTITY* e, ObjectLook look, bool unhide) {
  if (look == ObjectLook::Drawn) return;
  if (look == ObjectLook::Hidden) {
    if (!e->IsVisible()) return;
    g_passChanges.push_back({e, 1, e->GetColourOverride(), e->GetOverrideColour()});
    e->SetVisible(0);
    return;
  }
  const bool show = unhide && !e->IsVisible();
  if (!show && !e->IsVisible()) return;
  g_passChanges.push_back({e, e->IsVisible(), e->GetColourOverride(), e->GetOverrideColour()});
  if (show) e->SetVisible(1);
  if (e->GetKind() == ENTITY_KIND_OBJECT) {
    e->SetColourOverride(1);
    e->SetOverrideColour(kGhostLookColour);
  }
}

void RestoreAfterPass() {
  for (auto it = g_passChanges.rbegin(); it != g_passChanges.rend(); ++it) {
    it->entity->SetColourOverride(it->colourOverride);
    it->entity->SetOverrideColour(it->overrideColour);
    if (it->entity->IsVisible() != it->visible) it->entity->SetVisible(it->visible);
  }
  g_passChanges.clear();
}

// Whether a fog ghost's entity may show: its record does not hide it.
bool GhostEntityShows(const CStoreable* o) {
  const auto* g = dynamic_cast<const CFogGhost*>(o);
  return g && !(g->RecordInt(RV_OBJECT_FLAGS) & 0x1);
}

// The looks of one pass: every entity of a map object takes its object's
// look, every other entity (mounted parts, attached effects) the look of
// the entity it hangs on.
void ApplyPassLooks(const PassSight& sight) {
  std::unordered_map<const c_ENTITY*, ObjectLook> looks;
  std::unordered_map<const CStoreable*, ObjectLook> objects;
  auto lookOf = [&](const CStoreable* o) {
    auto [it, added] = objects.emplace(o, ObjectLook::Drawn);
    if (added) it->second = LookInPass(*const_cast<CStoreable*>(o), sight);
    return it->second;
  };
  auto own = [&](c_ENTITY* e, IDrawCallback* owner, const CStoreable* o) {
    if (!o || !owner) return;
    const ObjectLook look = lookOf(o);
    looks.emplace(e, look);
    ApplyLook(e, look, GhostEntityShows(o));
  };
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    own(e, e->m_owner, e->m_object);
  });
  ParticleEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    own(e, e->m_owner, e->m_object);
  });
  auto follow = [&](c_ENTITY* e, IDrawCallback* owner, const CStoreable* o) {
    if (o && owner) return;
    for (const c_ENTITY* p = e->GetParent(); p; p = p->GetParent())
      if (auto it = looks.find(p); it != looks.end()) {
        ApplyLook(e, it->second, false);
        return;
      }
  };
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    follow(e, e->m_owner, e->m_object);
  });
  ParticleEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    follow(e, e->m_owner, e->m_object);
  });
}

// The map objects of the world that the level draws: every object with a
// visual entity that the local player sees (all in the playback state or
// while the world is revealed), but the one the pass's camera rides on.
// An unseen unit or building inside one of the local player's revealing
// points is drawn as a ghost: the main view tells it so, nothing lists it.
// What is neither is not drawn; the fog ghosts the local player remembers
// are drawn with the ghost look where their objects were last seen.
void DrawWorldObjects(bool mainView) {
  CStoreable* (*source)() = mainView ? g_hiddenInMainView : g_hiddenInPipView;
  PassSight sight;
  sight.hidden = source ? source() : nullptr;
  sight.all = CGame::m_nGameState == GAME_STATE_EDITOR || GetWorldRevealAll();
  sight.replay = CGame::m_bReplayPlaying;
  sight.mask = CGame::m_bReplayPlaying ? 0x3FFE : static_cast<uint16_t>(1u << (CGame::m_nLocalPlayer & 15));
  // The main view gathers the points; the picture-in-picture pass of the
  // same frame uses them. With everything seen there are none.
  if (mainView) {
    g_revealingPoints.clear();
    if (!sight.all)
      if (const CPlayer* local = CGame::GetLocalPlayer()) local->GetRevealingPoints(&g_revealingPoints);
  }
  sight.points = &g_revealingPoints;
  ApplyPassLooks(sight);
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    auto* o = const_cast<CStoreable*>(e->m_object);
    if (!o || !e->m_owner || o == sight.hidden) return;
    // A crew or passenger is seen and on screen where its vehicle is.
    CStoreable* place = (o->m_nFlags & OBJ_INSIDE) ? MarkerPlaceHolder(o) : o;
    if (!sight.all && !place->IsSeenBy(sight.mask)) {
      if (mainView && IsDrawnAsGhost(*o, g_revealingPoints) && IsNearScreen(*o)) e->m_owner->OnDrawn(1);
      return;
    }
    // The object hears that it was drawn (its drawn countdown, the frame's
    // list through the minimap service); the picture-in-picture pass only
    // lists what it shows, and marks what sits inside another object.
    if (!mainView) {
      if (o->m_nFlags & OBJ_INSIDE) ShowObjectHighlightEffect(o, 0);
      else AddDrawnObject(o);
    } else if (IsNearScreen(*place))
      e->m_owner->OnDrawn(0);
  });
}

void DrawSelectionRect() {
  RECT bands[4];
  uint32_t colour = 0;
  SelectionRectBands(D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight(), bands, &colour);
  for (const RECT& b : bands)
    D3DInterface::DrawScreenQuad(nullptr, float(b.left), float(b.right), float(b.top), float(b.bottom), 0, 1, 0, 1,
                                 colour, 1, 0, 0, 0, 1);
}

// The step-game-ahead picture, read once the device exists; without the
// file the request is only cleared.
D3DTexture* StepAheadTexture() {
  FrameState& f = Frame();
  if (!f.stepAheadTried && D3DInterface::Exists()) {
    f.stepAheadTried = true;
    if (EngineFileExists(kStepAheadPicture))
      f.stepAheadTexture = D3DInterface::LoadTexture(kStepAheadPicture, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0);
  }
  return f.stepAheadTexture;
}

void DrawStepAheadPicture() {
  FrameState& f = Frame();
  if (!f.stepAheadPending) return;
  f.stepAheadPending = false;
  D3DTexture* texture = StepAheadTexture();
  if (!texture) return;
  const float w = float(ScaleInterfaceX(g_StepAheadPictureSize[0]));
  const float h = float(ScaleInterfaceY(g_StepAheadPictureSize[1]));
  const float cx = float(D3DInterface::GetScreenWidth()) / 2, cy = float(D3DInterface::GetScreenHeight()) / 2;
  D3DInterface::DrawScreenQuad(texture, cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2, 0, 1, 0, 1, 0xFFFFFFFFu, 1, 1,
                               0, 0, 1);
}

void DrawInterfaceLayers() {
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
}

void DeviceLost() {
  NotifyInterfaceDevice(0);
  MinimapRebuild(0);
  ForgetHardwareCursor();
}

void LoadCursorsOnce() {
  // Screen-space effects take the screen's size when they are read.
  if (!Frame().cursorsLoaded) {
    Frame().cursorsLoaded = true;
    LoadCursorEffects();
  }
}

// The game's cursor over the world's frames (pixels of the mouse).
void DrawGameCursor() {
  LoadCursorsOnce();
  Frame().gameCursorShown = true;
  DrawCursor(GetMouseX8() / 8, GetMouseY8() / 8);
}

// Frames without the game (menus, loading screens) show the arrow where the
// interface's pointer is, unless the front end hides it (the intro, the
// credits).
void DrawMenuCursor() {
  LoadCursorsOnce();
  if (Frame().gameCursorShown) {
    Frame().gameCursorShown = false;
    SetCursorId(0);
  }
  SetCursorWanted(UserInterface::IsCursorVisible());
  DrawCursor(GetMouseX8() / 8, GetMouseY8() / 8);
}
void DeviceRestored() {
  NotifyInterfaceDevice(1);
  MinimapRebuild(1);
  CObjectPreviewTarget::RenderAll();
}

}  // namespace game_view

using namespace game_view;

// --- lifecycle -------------------------------------------------------------------

void GameViewShowWorld(CWorld* w) {
  View& v = State();
  SetEngineFolders();
  v.world = w;
  if (LevelManagerGet()) LevelManagerDeleteLevel();
  if (w)
    MakeLevel(w);
  else
    ReleaseKeptModels();  // no world shown: shown models need not stay loaded
}

void InstallGameView() {
  InstallTerrainHooks();
  TerrainInstallHooks();
  CWorldServices services = GetWorldServices();
  services.level = &Service();
  services.camera = GetCameraWorldService();
  SetWorldServices(services);
  InstallObjectVisuals();
  InstallIconPreviews();
  InstallMinimapImage();
  RegisterViewConsoleItems();
}

void GameViewDeviceCreated(int32_t width, int32_t height) {
  if (!LevelManagerGet()) LevelManagerCreate();
  CreatePreviewCamera(width, height);
  CreateGameCamera(width, height, GetMainCamera() ? 1 : 0);
  ScreenTextCreate();
  D3DInterface::SetDeviceLostCallback(DeviceLost);
  D3DInterface::SetDeviceRestoredCallback(DeviceRestored);
  int32_t dw = 0, dh = 0;
  InitInterfaceScale(width, height, &dw, &dh);
  // The terrain's view of the renderer (its canvas, fog map and targets)
  // is the new renderer's: the old one's went with the old device, and the
  // level is rebuilt before the new device's first frame.
  game_view::FillTerrainView();
  // A new device (a display change during a game): the minimap's image is
  // drawn and uploaded again.
  MinimapRebuild(1);
}

void InitGameView(HWND window) {
  if (!D3DInterface::Exists()) return;
  D3DInterface::CreateManagers(window);
  LoadCameraSettings("Interface\\Camera.dat");
  LoadStatusMarkerTextures();
}

int32_t GameViewCheckDevice(int32_t tick) {
  if (!D3DInterface::Exists() || !D3DInterface::IsDeviceLost()) return 1;
  ForgetHardwareCursor();
  return D3DInterface::BeginFrame(tick);
}

c_ENTITY_CAMERA* GetViewCamera() { return State().world ? GetMainCamera() : nullptr; }

bool GameViewSoundCamera(float eye[3], float lookAt[2], float side[2], int* direction) {
  CGameCamera* camera = State().world ? GetMainCamera() : nullptr;
  if (!camera) return false;
  eye[0] = camera->m_vEye[0];
  eye[1] = camera->m_vEye[1];
  eye[2] = camera->m_vEye[2] + 16.0f;  // the eye lies 16 cells below the world's height scale
  lookAt[0] = camera->m_fX;
  lookAt[1] = camera->m_fY;
  // The side vector points to the left of the view (the left ear), level
  // with the ground.
  side[0] = -camera->m_right[0], side[1] = -camera->m_right[1];
  const float dx = std::sin(camera->m_fDirection), dy = std::cos(camera->m_fDirection);
  *direction = (int)std::lround(std::atan2(dy, dx) * (128.0 / M_PI)) & 0xFF;
  return true;
}

void ResetView(CWorld*, CWorld* world, int32_t keepCamera) {
  FrameState& f = Frame();
  ClosePlacementMode();
  ClearPreviews();
  std::fill(std::begin(f.terrainView), std::end(f.terrainView), 0);
  SetPickedObject(nullptr);
  f.lastDrawn.clear();
  f.selectionActive = false;
  ClearObjectsInRect();
  f.stepAheadPending = false;
  ResetViewNoise();
  ResetViewEnvironmentOverrides();
  // The cameras are reset onto the new world: a track ended with no world
  // would put its saved view back over no ground.
  if (world) ResetGameCameras();
  if (!keepCamera) SetWorldRevealAll(0);
  MinimapOnWorldChanged(world);
  SetDrawObjectMarkers(1);
  if (world) LoadMarkerEffects();
}

void SaveViewState(CObjectStream* s) {
  const std::vector<CStoreable*> followed = GetPreviewFollowedObjects();
  s->WriteU32(static_cast<uint32_t>(followed.size()));
  for (CStoreable* o : followed) s->WriteRef(o);
  const std::vector<CStoreable*>& list = Frame().inRect;
  s->WriteU32(static_cast<uint32_t>(list.size()));
  s->WriteU32(0);  // the list's grow-by value
  for (CStoreable* o : list) s->WriteRef(o);
  s->WriteRef(GetObjectUnderCursorRaw());
  s->WriteU32(static_cast<uint32_t>(GetWorldRevealAll()));
}

int32_t LoadViewState(CObjectStream* s) {
  constexpr uint32_t kMaxEntries = 1u << 16;
  auto fail = [s] {
    if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
    return 0;
  };
  uint32_t previews = 0, count = 0, grow = 0;
  if (!s->ReadU32(&previews) || previews > kMaxEntries) return fail();
  for (uint32_t i = 0; i < previews; ++i) s->ReadRef();
  if (!s->IsOk() || !s->ReadU32(&count) || count > kMaxEntries || !s->ReadU32(&grow)) return fail();
  std::vector<CStoreable*> list;
  for (uint32_t i = 0; i < count && s->IsOk(); ++i)
    if (auto* o = dynamic_cast<CStoreable*>(s->ReadRef())) list.push_back(o);
  CStoreable* picked = dynamic_cast<CStoreable*>(s->ReadRef());
  const uint32_t v = s->GetFileValue();
  const bool hasReveal = v == 0 || ((v >> 16) & 0xFF) > 2 || (((v >> 16) & 0xFF) == 2 && (v >> 24) >= 1);
  uint32_t reveal = 0;
  if (hasReveal && !s->ReadU32(&reveal)) return fail();
  if (!s->IsOk()) return 0;
  // The list is read and then emptied, as the saved game's selection takes over.
  SetObjectsInRect(list);
  SetPickedObject(picked);
  SetWorldRevealAll(static_cast<int32_t>(reveal));
  ClearObjectsInRect();
  return 1;
}

void ShutdownView(int32_t keepLevelManager) {
  ClosePlacementMode();
  ClearPreviews();
  MinimapFreeAll();
  // The renderer's canvas goes with the device.
  g_TerrainLightmapView.bakeTarget = nullptr;
  GameViewShowWorld(nullptr);
  if (!keepLevelManager && LevelManagerGet()) LevelManagerDestroy();
  ReleaseKeptModels();
  ClearDrawnObjects();
  Frame().lastDrawn.clear();
  DestroyPreviewCamera();
  ShutdownIconPreviews();
  DestroyGameCameras(0);
  ScreenTextDestroy();
  ReleaseViewOverlays();
  if (D3DInterface::Exists()) D3DInterface::Shutdown(0);
}

void ReleaseViewOverlays() {
  ReleaseCursorEffects();
  ReleaseMarkerEffects();
  Frame().cursorsLoaded = false;
  ReleaseStatusMarkerTextures();
  FrameState& f = Frame();
  if (f.stepAheadTexture) f.stepAheadTexture->Release();
  f.stepAheadTexture = nullptr;
  f.stepAheadTried = false;
}

void SetGameViewHooks(const GameViewHooks& hooks) { Frame().hooks = hooks; }
const GameViewHooks& GetGameViewHooks() { return Frame().hooks; }
int32_t GameViewFramesDrawn() { return Frame().frames; }
void SetViewClock(uint32_t (*milliseconds)()) {
  Frame().clock = milliseconds ? milliseconds : SysTickCount;
  Frame().viewTickStarted = false;
}
int32_t GetViewTicksRun() { return Frame().viewTicksRun; }
void ViewTickHook() {}
void ViewStartStub() {}

// --- picture-in-picture, drawn objects, band selection --------------------------

void SetPipRect(const RECT& rect) {
  Frame().pipRect = rect;
  Frame().pipVisible = rect.left != rect.right;
}
RECT GetPipRect() { return Frame().pipRect; }
int32_t IsPipVisible() { return Frame().pipVisible ? 1 : 0; }

namespace {
// Counts the drawn-object lists: a new one begins, or one is given back.
uint32_t g_drawnFrame = 0;
}  // namespace

void AddDrawnObject(CStoreable* object) {
  if (!object || (object->GetClassID() & 0x5) != 0x5 || !object->IsPickable()) return;
  object->AddRef();
  if (Frame().drawn.empty()) ++g_drawnFrame;
  Frame().drawn.push_back(object);
}
uint32_t GetDrawnObjectsFrame() { return g_drawnFrame; }

bool IsDrawnAsGhost(const CStoreable& object, const std::vector<RevealingPoint>& points) {
  const uint32_t id = object.GetClassID();
  if (!IsClassOf(id, CLASS_UNIT) && !IsClassOf(id, CLASS_BUILDING)) return false;
  if ((object.m_nFlags & (OBJ_ON_GRID | OBJ_INSIDE)) != OBJ_ON_GRID) return false;
  return FindRevealingPoint(points, object.m_Pos.x, object.m_Pos.y) >= 0;
}

const std::vector<RevealingPoint>& GetWorldPassRevealingPoints() { return game_view::g_revealingPoints; }

ObjectLook LookInPass(CStoreable& object, const PassSight& sight) {
  if (&object == sight.hidden) return ObjectLook::Hidden;
  if (auto* ghost = dynamic_cast<CFogGhost*>(&object)) {
    while (ghost->m_pParent) ghost = ghost->m_pParent;
    if (sight.all || !(ghost->m_nFlags & OBJ_ON_GRID) || !ghost->IsSeenBy(sight.mask)) return ObjectLook::Hidden;
    return ObjectLook::Ghost;
  }
  if (!(object.m_nFlags & (OBJ_ON_GRID | OBJ_INSIDE))) return ObjectLook::Drawn;
  CStoreable* place = (object.m_nFlags & OBJ_INSIDE) ? MarkerPlaceHolder(&object) : &object;
  if (sight.all) return ObjectLook::Drawn;
  if (place->IsSeenBy(sight.mask))
    return sight.replay && CFogGhost::FindGhostOf(place, sight.mask) ? ObjectLook::Hidden : ObjectLook::Drawn;
  if (sight.points && IsDrawnAsGhost(object, *sight.points)) return ObjectLook::Ghost;
  return ObjectLook::Hidden;
}
const std::vector<CStoreable*>& GetDrawnObjects() { return Frame().drawn; }
const std::vector<const CStoreable*>& GetLastDrawnObjects() { return Frame().lastDrawn; }
void ClearDrawnObjects() {
  ReleaseAll(&Frame().drawn);
  ++g_drawnFrame;
}

int32_t SetSelectionRect(const RECT& rect, int32_t strong, int32_t faint) {
  FrameState& f = Frame();
  f.selection = rect;
  f.strong = strong;
  f.faint = faint;
  f.selectionActive = true;
  return strong;
}
void ClearSelectionRect() { Frame().selectionActive = false; }
int32_t IsSelectionRectActive() { return Frame().selectionActive ? 1 : 0; }

void RequestObjectsInRect() {
  FrameState& f = Frame();
  const RECT& r = f.selection;
  f.collectRect = RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom)};
  f.collectPending = true;
}
const std::vector<CStoreable*>& GetObjectsInRect() { return Frame().inRect; }
void SetObjectsInRect(const std::vector<CStoreable*>& objects) {
  for (CStoreable* o : objects) o->AddRef();
  std::vector<CStoreable*> old = std::move(Frame().inRect);
  Frame().inRect = objects;
  ReleaseAll(&old);
}
void ClearObjectsInRect() { ReleaseAll(&Frame().inRect); }

void CollectObjectsInRect() {
  FrameState& f = Frame();
  ClearObjectsInRect();
  const RECT& r = f.collectRect;
  for (CStoreable* o : GetPickableObjects()) {
    if ((o->GetClassID() & 0x25) != 0x25) continue;
    // The selection point: half the model's height above the object.
    const float point[3] = {o->m_Pos.x * 6 / 64.0f, o->m_Pos.y * 6 / 64.0f,
                            (o->m_Pos.z + o->ModelHeight() / 2 - 4096) * 0.09375f};
    float x = 0, y = 0;
    if (!ProjectToScreen(point, &x, &y)) continue;
    const int32_t px = static_cast<int32_t>(std::floor(x)), py = static_cast<int32_t>(std::floor(y));
    if (px >= r.left && px < r.right && py >= r.top && py < r.bottom) {
      o->AddRef();
      f.inRect.push_back(o);
    }
  }
}

void SelectionRectBands(int32_t width, int32_t height, RECT bands[4], uint32_t* colour) {
  const FrameState& f = Frame();
  const int32_t t = static_cast<int32_t>(std::ceil(static_cast<float>(width) / g_selectionThicknessDivisor));
  int32_t left = std::min(f.selection.left, f.selection.right), right = std::max(f.selection.left, f.selection.right);
  int32_t top = std::min(f.selection.top, f.selection.bottom), bottom = std::max(f.selection.top, f.selection.bottom);
  if (right + t > width) right = width - t, left = std::min(left, right);
  if (bottom + t > height) bottom = height - t, top = std::min(top, bottom);
  bands[0] = RECT{left, top, right, top + t};
  bands[1] = RECT{left, bottom, right, bottom + t};
  bands[2] = RECT{left, top, left + t, bottom};
  bands[3] = RECT{right, top, right + t, bottom + t};
  *colour = f.strong ? g_selectionColours[1] : f.faint ? g_selectionColours[2] : g_selectionColours[0];
}

void ShowStepAheadPicture() { Frame().stepAheadPending = true; }

bool DrawTerrainIntoTexture(D3DTexture* texture) {
  c_TERRAIN* terrain = CurrentTerrain();
  c_RENDERER* renderer = c_RENDERER::Get();
  if (!texture || !CGame::m_pActiveWorld || !terrain || !renderer || !renderer->m_blurB) return false;
  // The bake draws on the renderer's canvas: the current device's, also
  // before the first frame of a new device filled the terrain's view.
  g_TerrainLightmapView.bakeTarget = renderer->m_blurB;
  terrain->RenderToTexture(texture);
  return true;
}

bool ReadTerrainPicture(int32_t side, std::vector<uint32_t>* out) {
  if (side <= 0 || !out || !D3DInterface::Exists() || !CGame::m_pActiveWorld || !CurrentTerrain()) return false;
  D3DTexture* texture = D3DInterface::CreateTexture(side, side, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!texture) return false;
  bool read = false;
  if (!DrawTerrainIntoTexture(texture)) {
    texture->Release();
    return false;
  }
  D3DLOCKED_RECT locked{};
  IDirect3DTexture9* t = texture->GetD3DTexture();
  if (t && SUCCEEDED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)) && locked.pBits &&
      locked.Pitch >= side * 4) {
    out->resize(size_t(side) * size_t(side));
    for (int32_t row = 0; row < side; ++row)
      std::memcpy(out->data() + size_t(row) * size_t(side), static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch),
                  size_t(side) * 4);
    t->UnlockRect(0);
    read = true;
  }
  texture->Release();
  return read;
}
int32_t IsStepAheadPending() { return Frame().stepAheadPending ? 1 : 0; }

int32_t HasViewChanged(int32_t state[5]) {
  FrameState& f = Frame();
  int32_t now[5] = {};
  if (c_ENTITY_CAMERA* camera = GetViewCamera()) {
    c_VECTOR4 eye, target;
    camera->GetPosition(eye);
    camera->GetLookAtPoint(target);
    const float dx = target.x - eye.x, dy = target.y - eye.y;
    now[0] = static_cast<int32_t>(target.x / TERRAIN_CELL_SIZE);
    now[1] = static_cast<int32_t>(target.y / TERRAIN_CELL_SIZE);
    now[2] = static_cast<int32_t>((eye.z - target.z) / TERRAIN_CELL_SIZE);
    now[3] = static_cast<int32_t>(std::lround(std::atan2(dy, dx) * (128.0 / M_PI))) & 0xFF;
    now[4] = static_cast<int32_t>(std::lround(std::atan2(eye.z - target.z, std::sqrt(dx * dx + dy * dy)) *
                                              (128.0 / M_PI))) & 0xFF;
  }
  const bool changed = std::memcmp(now, f.terrainView, sizeof now) != 0 && f.frames != 0;
  // The terrain follows the renderer's view each frame by itself.
  if (changed) std::memcpy(f.terrainView, now, sizeof now);
  if (state) std::memcpy(state, f.terrainView, sizeof f.terrainView);
  return changed ? 1 : 0;
}

// --- the frame -------------------------------------------------------------------------

int32_t DrawMainView(int32_t secondPass, int32_t pipFollows) {
  (void)secondPass;
  FrameState& f = Frame();
  CatchUpViewTicks();
  Sync();
  CWorld* world = CGame::m_pActiveWorld;
  const bool pauseBegins = GetInterfaceGamePause() && !f.pauseFrameKept;
  const bool drawWorld = GameStateDraws() && world && (!GetInterfaceGamePause() || pauseBegins) && LevelGetCurrent() &&
                         LevelGetCurrent()->GetCamera();
  f.pauseFrameKept = GetInterfaceGamePause() && (f.pauseFrameKept || drawWorld);
  f.pauseBeganThisFrame = pauseBegins && drawWorld;
  if (drawWorld) {
    const float mx = static_cast<float>(GetMouseX8()) / 8.0f, my = static_cast<float>(GetMouseY8()) / 8.0f;
    float ground[3];
    if (GroundPointAtPixel(mx, my, ground))
      SetCursorCell(static_cast<int32_t>(ground[0] / TERRAIN_CELL_SIZE), static_cast<int32_t>(ground[1] / TERRAIN_CELL_SIZE));
    UpdateCursorCell(mx, my);
    // The placement ghost follows the mouse when it moves (scripted input
    // moves it through the console).
    if (GetMouseX8() != f.lastMouseX8 || GetMouseY8() != f.lastMouseY8) {
      f.lastMouseX8 = GetMouseX8(), f.lastMouseY8 = GetMouseY8();
      PlacementMouseMove(static_cast<int32_t>(mx), static_cast<int32_t>(my));
    }
    // The shake the world's effects recorded in the last frame moves the
    // camera; this frame's world pass records anew, nothing after it does.
    CameraShakeFrame();
    ParticlesEnableShake(1);
    ParticlesBeginFrame(1);
    UpdateViewEnvironment(0);
    if (c_RENDERER* r = c_RENDERER::Get()) r->SetViewport(0, 0, D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight());
    if (!D3DInterface::BeginFrame(CGame::m_nTick)) return 0;
    D3DInterface::BeginScene(1);
    // Beyond the terrain's view distance, below the sky, the haze of the fog colour.
    D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, HorizonColour(), 1.0f, 0);
    UpdateObjectVisuals();
    FillShaderSun();
    LevelPrepareFrame(1);
    ClearQueuedMarkerEffects();
    DrawWorldObjects(true);
    LevelUpdateFrame(1);
    NotePickBoxesMoved();
    LevelRender();
    RestoreAfterPass();
    ParticlesBeginFrame(0);
    ParticlesEnableShake(0);
    if (!CGame::m_bMenuScene) {
      if (f.collectPending) {
        f.collectPending = false;
        CollectObjectsInRect();
      }
      PickObjectUnderCursor();
    }
    f.lastDrawn.assign(f.drawn.begin(), f.drawn.end());
    if (!CGame::m_bMenuScene && GetStatusMarkerSettings().markersOn)
      DrawMarkerEffects(f.drawn.data(), int32_t(f.drawn.size()));
    if (!CGame::m_bMenuScene) DrawStatusMarkers(f.drawn, GetObjectUnderCursorRaw(), 0);
    ClearDrawnObjects();
    if (pauseBegins && !pipFollows) {
      DrawInterfaceWindows(0, 1);
    } else if (!pipFollows) {
      DrawInterfaceWindows(0);
      if (f.selectionActive && !CGame::m_bMenuScene) DrawSelectionRect();
      DrawInterfaceWindows(1);
      DrawStepAheadPicture();
      if (!CGame::m_bMenuScene) DrawGameCursor();
      else DrawMenuCursor();
    }
  } else {
    if (!D3DInterface::BeginFrame(CGame::m_nTick)) return 0;
    D3DInterface::BeginScene(1);
    DrawInterfaceLayers();
    DrawStepAheadPicture();
    DrawMenuCursor();
  }
  if (ScreenTextStatisticsShown()) DrawStatisticsOverlay();
  ScreenTextDraw();
  if (!pipFollows) D3DInterface::EndScene(1);
  return 1;
}

void DrawPipView() {
  FrameState& f = Frame();
  // Paused without the world drawn (the main pass drew the windows): the
  // frame ends.
  if (GetInterfaceGamePause() && !f.pauseBeganThisFrame) {
    D3DInterface::EndScene(1);
    return;
  }
  c_RENDERER* r = c_RENDERER::Get();
  const RECT& p = f.pipRect;
  UpdateViewEnvironment(1);
  if (r) r->SetViewport(p.left, p.top, p.right - p.left, p.bottom - p.top);
  const bool pipCamera = GetPIPCamera() != nullptr;
  if (pipCamera) SelectPIPCamera(1);
  LevelPrepareFrame(1);
  ClearQueuedMarkerEffects();
  DrawWorldObjects(false);
  LevelUpdateFrame(1);
  NotePickBoxesMoved();
  LevelRender();
  RestoreAfterPass();
  if (GetStatusMarkerSettings().markersOn) DrawMarkerEffects(f.drawn.data(), int32_t(f.drawn.size()));
  else ClearQueuedMarkerEffects();
  DrawStatusMarkers(f.drawn, nullptr, 1);
  ClearDrawnObjects();
  if (pipCamera) SelectMainCamera(1);
  if (r) r->SetViewport(0, 0, D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight());
  if (f.pauseBeganThisFrame) {
    DrawInterfaceWindows(0, 1);
    D3DInterface::EndScene(1);
    return;
  }
  DrawInterfaceWindows(0);
  if (f.selectionActive && !CGame::m_bMenuScene) DrawSelectionRect();
  DrawInterfaceWindows(1);
  DrawStepAheadPicture();
  DrawGameCursor();
  D3DInterface::EndScene(1);
}

void SetMainViewHiddenObjectSource(CStoreable* (*source)()) { g_hiddenInMainView = source; }
void SetPipViewHiddenObjectSource(CStoreable* (*source)()) { g_hiddenInPipView = source; }

void RenderGameFrame(int32_t secondPass) {
  if (!D3DInterface::Exists()) return;
  FrameState& f = Frame();
  // In the first frame of a pause the picture-in-picture view is drawn too:
  // that frame is kept under the pausing window.
  const bool pipFollows = f.pipVisible && CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_nGameState != GAME_STATE_EDITOR &&
                          CGame::m_pActiveWorld && (!GetInterfaceGamePause() || !f.pauseFrameKept);
  const int32_t ok = DrawMainView(secondPass, pipFollows);
  if (ok && pipFollows) DrawPipView();
  if (f.hooks.captureFrame) f.hooks.captureFrame();
  if (f.hooks.thumbnailCapture) f.hooks.thumbnailCapture();
  if (ok && CGame::m_pActiveWorld) {
    // Z4410_LEVEL_SCREENSHOT names a PNG of the second drawn game frame (tests).
    static int32_t worldFrames = 0;
    if (++worldFrames == 1)
      LogWarning("First game frame %u ms after the start (processor time %u ms, %u ms on this thread).",
                 SysProcessAgeMs(), SysProcessCpuMs(), SysThreadCpuMs());
    if (worldFrames == 2)
      if (const char* name = std::getenv("Z4410_LEVEL_SCREENSHOT"); name && *name) SavePicture(name);
  }
  ++f.frames;
}

void DrawWithScene(void (*callback)(void*), void* userData) {
  if (!D3DInterface::Exists() || !D3DInterface::BeginFrame(CGame::m_nTick)) return;
  D3DInterface::BeginScene(0);
  if (callback) callback(userData);
  D3DInterface::EndScene(1);
}

void RedrawTwice() {
  RenderGameFrame(0);
  RenderGameFrame(0);
}
