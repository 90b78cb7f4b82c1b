// The frame renderer: one object for the program, made and destroyed by the
// device object. It owns the render targets, depth surfaces and utility
// shaders of the passes, keeps the scene of the frame being drawn, collects
// the frame's lights and water, and draws the frame: shadow map, reflection
// views, main view, glow, post-effect and screen overlays.
//
// Models, terrain, atmosphere, water, particles, light volumes, lines and
// trails are reached through the hook tables below; a missing entry is
// skipped.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class c_ENTITY;
class c_ENTITY_CAMERA;
class c_ENTITY_LIGHT;
class c_MODEL_INSTANCE;
class D3DTexture;

// Engine settings the renderer reads; console items point at them.
struct c_RENDERER_SETTINGS {
  int32_t shadowMapSize = 2048;     // ShadowbufferRendertargetSize: 512, 1024 or 2048
  int32_t lightmapSize = 512;
  int32_t reflectionSize = 512;
  int32_t dynamicLights = 1;
  int32_t particles = 1;
  int32_t reflections = 1;
  float detailDistance = 600.0f;
  float reflectionDepth = 100.0f;
  float shadowDistance = 600.0f;
  float shadowStrength = 0.5f;
  int32_t noLights = 0;             // debug: draw records without lights
  int32_t lightsInReflections = 0;  // debug: light the reflection views
  int32_t perObjectLights = 0;      // gather lights once per object
  int32_t borderMapView = 0;        // debug: show the border-line map
  int32_t lowQualityClass = 0;      // the low-quality shadow branch
  int32_t todoShadowMode = 0;       // a shadow mode without implementation
  float grainRepeat[2] = {5.0f, 6.0f};
};
extern c_RENDERER_SETTINGS g_RendererSettings;
// Set while the main view's sky is drawn after its solid scene: the sky
// then lies on the far plane, behind everything drawn.
extern int32_t g_RendererSkyBehindScene;

// What the renderer asks of a model instance (the model library fills it).
struct RendererModelHooks {
  int32_t (*isVisible)(c_MODEL_INSTANCE* instance, const c_MATRIX& viewProjection);
  void (*prepareDraw)(c_MODEL_INSTANCE* instance, const c_MATRIX& viewProjection);
  void (*getBoundingBox)(c_MODEL_INSTANCE* instance, c_AABB* out);
  int32_t (*getMeshCount)(c_MODEL_INSTANCE* instance);
  int32_t (*isMeshVisible)(c_MODEL_INSTANCE* instance, int32_t mesh);
  // The mesh with its world box, world and normal matrices and alpha.
  c_MATERIAL_MESH* (*getMesh)(c_MODEL_INSTANCE* instance, int32_t mesh, c_AABB* bounds, c_MATRIX* world,
                              c_MATRIX* normal, float* alpha);
  int32_t (*castsShadow)(c_MODEL_INSTANCE* instance);
  int32_t (*getShadowMeshCount)(c_MODEL_INSTANCE* instance);
  c_MATERIAL_MESH* (*getShadowMesh)(c_MODEL_INSTANCE* instance, int32_t mesh, c_MATRIX* world, c_MATRIX* normal);
};
extern RendererModelHooks g_RendererModelHooks;

// The terrain's drawing steps (the terrain library fills it).
struct RendererTerrainHooks {
  void (*submitVisibleWater)(c_LEVEL_TERRAIN* terrain, const c_MATRIX& viewProjection);
  int32_t (*collectVisibleNodes)(c_LEVEL_TERRAIN* terrain);
  void (*render)(c_LEVEL_TERRAIN* terrain);
  void (*renderGlow)(c_LEVEL_TERRAIN* terrain);
  void (*renderGrass)(c_LEVEL_TERRAIN* terrain);
  void (*fogDataChanged)(c_LEVEL_TERRAIN* terrain);
  D3DTexture* (*borderLineMap)(c_LEVEL_TERRAIN* terrain);  // the debug view's texture
  int32_t (*readsShadowMap)();  // whether the terrain's drawing samples the shadow map
};
extern RendererTerrainHooks g_RendererTerrainHooks;

// The atmosphere's drawing steps.
struct RendererAtmosphereHooks {
  void (*renderSky)(c_LEVEL_ATMOSPHERE* atmosphere, const c_MATRIX& view, const c_MATRIX& projection,
                    int32_t reflection);
  void (*renderSkySecondPass)(c_LEVEL_ATMOSPHERE* atmosphere, const c_MATRIX& view, const c_MATRIX& projection,
                              int32_t reflection);
  void (*applyFog)(c_LEVEL_ATMOSPHERE* atmosphere);
  void (*disableFog)(c_LEVEL_ATMOSPHERE* atmosphere);
  void (*drawPrecipitation)(c_LEVEL_ATMOSPHERE* atmosphere);
};
extern RendererAtmosphereHooks g_RendererAtmosphereHooks;

// Particles, light volumes, the device layer's 3D lines and the trails.
struct RendererEffectHooks {
  void (*addParticleLights)(c_ENTITY* particleHolder);
  int32_t (*particleInFrustum)(c_ENTITY* particleHolder, const c_MATRIX& viewProjection);
  void (*drawParticles)(c_ENTITY* particleHolder, int32_t pass);
  void (*refillMarkList)(LevelMarkList* marks);
  void (*flushParticles)();
  void (*lightVolumesBegin)();
  void (*lightVolumesAdd)(c_ENTITY_LIGHT* light);
  void (*lightVolumesEnd)();
  void (*drawLines3D)();
  void (*renderTrails)();
  // The terrain-mark mesh of an extra draw part.
  c_MATERIAL_MESH* (*markMesh)(c_TERRAIN_MARK_MESH* mark);
};
extern RendererEffectHooks g_RendererEffectHooks;

// A visible water or lava surface (the water library derives from it).
class c_RENDER_WATER {
 public:
  virtual ~c_RENDER_WATER() = default;
  virtual c_AABB GetBounds() = 0;
  virtual float GetSurfaceHeight() = 0;
  virtual int32_t GetLavaType() = 0;  // 1: effect lava, never reflected
  virtual c_SHADER* GetWaterShader() = 0;
  // Hands the object to its shader's queue; reflection may be null.
  virtual void Queue(D3DTexture* reflection, const c_AABB& bounds) = 0;
};
// Draws a water shader's queue.
extern void (*g_RendererRenderWaterQueue)(c_SHADER* shader);

// One mesh of one entity queued for a pass.
struct c_DRAW_RECORD {
  uint32_t sortKey = 0;
  c_AABB bounds{};
  c_MATERIAL_MESH* mesh = nullptr;
  c_MATRIX world{}, normal{};
  c_ENTITY* entity = nullptr;
  float alpha = 1.0f;
  c_ENTITY_LIGHT* lights[3] = {};
  int32_t lightCount = 0;
  void Init();
};

// A rectangular mirror and the camera that sees its reflection.
struct c_MIRROR_FRUSTUM {
  c_VECTOR4 p[4]{};
  c_VECTOR4 normal{}, edgeE{}, edgeF{}, planePoint{}, up{0, 1, 0, 0};
  c_VECTOR4 plane{};  // a, b, c, d
  c_MATRIX reflection{}, orientation{}, corners{};
  float nearDistance = 0.0f, depth = 100.0f;
  void SetQuad(const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2, const c_VECTOR4& p3);
  int32_t ComputeCamera(const c_VECTOR4& camera, c_MATRIX* projection, c_MATRIX* view, float frustum[16]);
};

// Left-handed matrices in the row-vector convention, depth 0 to 1.
void MatrixLookAtLH(c_MATRIX& out, const c_VECTOR4& eye, const c_VECTOR4& at, const c_VECTOR4& up);
void MatrixOrthoOffCenterLH(c_MATRIX& out, float l, float r, float b, float t, float zn, float zf);
void MatrixPerspectiveOffCenterLH(c_MATRIX& out, float l, float r, float b, float t, float zn, float zf);
void MatrixSetTranslation(c_MATRIX& out, float x, float y, float z);

constexpr int32_t RENDERER_MAX_LIGHTS = 4096;
constexpr int32_t RENDERER_MAX_WATER = 4096;
constexpr int32_t RENDERER_MAX_WATER_HEIGHTS = 2;
constexpr int32_t RENDERER_MAX_WATER_SHADERS = 32;
constexpr int32_t RENDERER_NOISE_TEXTURES = 8;

enum RendererShader : int32_t {
  RSH_PSBLUR, RSH_LIGHTVOLUME_VS, RSH_LIGHTVOLUME_PS, RSH_CLEAR_VS, RSH_CLEAR_NOMV_VS, RSH_CLEAR_VC_VS,
  RSH_CLEAR_PS, RSH_BLUR_PS, RSH_SEPIA_PS, RSH_DISSORT_PS, RSH_NOISE_PS, RSH_NOISE2_PS, RSH_FOCUS_PS,
  RSH_COUNT
};

class c_RENDERER {
 public:
  static void Create();
  static void Destroy();
  static c_RENDERER* Get() { return s_renderer; }
  // Dynamic lights the last frame's main view took (0 before any frame).
  int32_t GetLightCount() const { return m_frameLightCount; }
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t QueryViewport();
  void SetDepthBufferFor(IDirect3DSurface9* surface);

  void ResetScene();
  void SetScene(c_ENTITY_CAMERA* camera, c_LEVEL_ATMOSPHERE* atmosphere, c_LEVEL_TERRAIN* terrain,
                LevelEntityList* visible, LevelMarkList* marks);
  void PrepareFrame();
  void RenderFrame();

  void AddDynamicLight(c_ENTITY_LIGHT* light);
  void AddWaterObject(c_RENDER_WATER* water);
  int32_t IsInReflectionRange(const c_AABB& box) const;

  // Frame pass
  void RenderScene(int32_t extraView, int32_t drawWater);
  void CullLights();
  void SetupReflectionCamera(int32_t height);
  void DrawObjectEntity(c_ENTITY* entity, int32_t drawWater);
  void DrawParticleEntity(c_ENTITY* entity, int32_t drawWater);
  void DrawExtraParts();
  void RenderGlowSources();
  void DrawWater(int32_t extraView);
  void GatherLights(c_DRAW_RECORD& record);
  static void InsertLightSorted(c_ENTITY_LIGHT* light, float values[3], c_DRAW_RECORD& record, float value);
  // -1 when the list is full: the shader is refused.
  static int32_t AddUniqueShader(c_SHADER** list, int32_t* count, c_SHADER* shader);
  void PickNoiseTexture();

  // Post-process and overlays
  void ApplyPostEffect();
  void CompositeSceneTarget(float opacity);
  void PostBlur();
  void PostSepia();
  void PostDistort();
  void PostFocus();
  void PostFocusPS20();
  void PostGlow(int32_t width, int32_t height);
  void DrawScreenOverlays();
  // Debug view: the level terrain's border-line map over the top-left quarter.
  void DrawBorderMapView();
  // Pre-transformed quads: the utility pixel shader with the screen-quad
  // vertex shader (-1 or a missing shader: fixed function). The constants
  // follow the device viewport; call SetScreenShaderViewport after a change.
  void SetScreenShader(int32_t pixelShader);
  void SetScreenShaderViewport();

  // Shadow buffers
  void RenderShadowBuffers();
  static void ComputeShadowMatrices(const c_AABB& box, c_MATRIX* viewProjection, c_MATRIX* view,
                                    c_MATRIX* projection);

  // What the frame did, in order ("shadow", "reflection 0", "main", "glow",
  // "post 3", "overlays", ...): kept for the viewer and the tests.
  const std::vector<std::string>& GetPassLog() const { return m_passLog; }

  // Targets and state read by other passes.
  D3DTexture* m_noiseTextures[RENDERER_NOISE_TEXTURES] = {};
  D3DTexture* m_currentNoise = nullptr;
  D3DTexture* m_radialMask = nullptr;
  D3DTexture* m_spotLight = nullptr;
  D3DTexture* m_fogMapTarget = nullptr;
  D3DTexture* m_blankFogMap = nullptr;
  D3DTexture* m_lightmapTarget = nullptr;
  D3DTexture* m_blurA = nullptr;
  D3DTexture* m_blurB = nullptr;
  D3DTexture* m_sceneTarget = nullptr;  // = m_blurA
  D3DTexture* m_previewTarget = nullptr;
  D3DTexture* m_focusTarget = nullptr;
  D3DTexture* m_glowSource = nullptr;
  D3DTexture* m_glowBlur = nullptr;
  D3DTexture* m_shadowTarget = nullptr;
  D3DTexture* m_reflectionTargets[2] = {};
  IDirect3DSurface9* m_deviceDepth = nullptr;
  IDirect3DSurface9* m_unaliasedDepth = nullptr;
  IDirect3DSurface9* m_shadowDepth = nullptr;
  IDirect3DSurface9* m_shadowSurface = nullptr;
  IDirect3DVolumeTexture9* m_volumeNoise = nullptr;  // "system/volumenoise.dds"
  IDirect3DVertexShader9* m_vertexShaders[RSH_COUNT] = {};
  IDirect3DPixelShader9* m_pixelShaders[RSH_COUNT] = {};
  IDirect3DVertexShader9* m_screenQuadShader = nullptr;  // pre-transformed pixels -> clip space
  bool m_screenShaderSet = false;

  int32_t m_frameBegun = 0;
  c_ENTITY_CAMERA* m_camera = nullptr;
  c_LEVEL_ATMOSPHERE* m_atmosphere = nullptr;
  c_LEVEL_TERRAIN* m_terrain = nullptr;
  LevelEntityList* m_visible = nullptr;
  LevelMarkList* m_marks = nullptr;
  c_AABB m_shadowBox{};

  c_ENTITY_LIGHT* m_visibleLights[RENDERER_MAX_LIGHTS] = {};
  c_ENTITY_LIGHT* m_dynamicLights[RENDERER_MAX_LIGHTS] = {};
  int32_t m_visibleLightCount = 0, m_dynamicLightCount = 0;
  int32_t m_frameLightCount = 0;  // lights of the last main view
  struct WaterEntry {
    int32_t height;
    c_RENDER_WATER* water;
  };
  WaterEntry m_water[RENDERER_MAX_WATER] = {};
  int32_t m_waterCount = 0;
  struct WaterHeight {
    float height;
    c_AABB bounds;
  };
  WaterHeight m_waterHeights[RENDERER_MAX_WATER_HEIGHTS] = {};
  int32_t m_waterHeightCount = 0;
  std::vector<c_RENDER_WATER*> m_unreflectedWater;

  int32_t m_reflectionPass = 0;
  c_AABB m_reflectionBounds{};
  c_MATRIX m_view, m_projection, m_viewProjection, m_viewProjectionT;
  c_VECTOR4 m_cameraPosition{};
  float m_reflectionFrustum[16] = {};
  c_MATRIX m_mainView, m_mainProjection, m_mainViewProjection;
  int32_t m_extraView = 0;
  int32_t m_glow = 0;
  // The sky's projection while the main view draws its sky after the solid
  // scene (the low-quality renderer: only the pixels the ground and models
  // leave are shaded); null while the sky comes first.
  const c_MATRIX* m_lateSky = nullptr;

  D3DVIEWPORT9 m_viewport{};      // the view the frame is drawn into
  int32_t m_targetWidth = 0, m_targetHeight = 0;

  // Draw records of the running view (the material queues hold copies as
  // draw items) and the D3D lights they point at.
  std::vector<c_DRAW_RECORD> m_records;
  // The side colours of the running view's entities, pointed at by their
  // draw items (a deque keeps them in place while it grows).
  std::deque<c_OBJECT_EFFECTS> m_objectEffects;
  D3DLIGHT9 m_d3dLights[RENDERER_MAX_LIGHTS] = {};

 private:
  c_RENDERER();
  ~c_RENDERER();
  void LoadUtilityShaders();
  void ReleaseUtilityShaders();
  void CreateDepthSurfaces();
  void ClearFogMap();
  void QueueRecord(const c_DRAW_RECORD& record);
  void FillShaderScene();
  void SetLightD3D(int32_t slot, c_ENTITY_LIGHT* light);
  void UpdateTransposed();
  // Makes level 0 of the texture render target 0; 0 after a report.
  int32_t SetTarget(D3DTexture* texture);
  void SetTargetSurface(IDirect3DSurface9* surface);
  // The shadow map's two-texel border; its states are set even when not drawn.
  void DrawBorder(int32_t size, bool draw);
  void BlurChain(D3DTexture* first, D3DTexture* second);

  std::vector<std::string> m_passLog;
  static c_RENDERER* s_renderer;
};

// Installs the renderer into the device object's services, the level's and
// the transform stack's hooks. Call at start-up before the device managers.
void RendererInstallDeviceServices();

