// Height-field terrain of a level: cells of 4 x 4 height samples grouped in
// big nodes (4 x 4 cells) and large nodes (16 x 16 cells, one vertex buffer
// each), on arrays borrowed from the game's world. It answers view, height
// and picking queries, keeps the per-cell water, surface layers, fog and
// marks, builds the fog map, border-line map and grass mask, and draws itself
// through the terrain effect. docs/terrain.md describes the seams.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class c_LEVEL;
class c_TERRAIN;
class c_LEVEL_TERRAIN_NODE_BIG;
class c_LEVEL_TERRAIN_NODE_LARGE;
class D3DAnimatedTexture;
class D3DTexture;

// World units: a sample is 6 wide, a cell 24; map height h lies at (h - 4096) * 0.09375.
constexpr float TERRAIN_SAMPLE_SIZE = 6.0f;
constexpr float TERRAIN_CELL_SIZE = 24.0f;
constexpr float TERRAIN_HEIGHT_SCALE = 0.09375f;
constexpr int32_t TERRAIN_HEIGHT_ZERO = 4096;

// Vertex: position, diffuse (rgb colour, alpha = normal x), specular
// (layer weights 1..3 as b, g, r, alpha = normal y), cell slot.
constexpr DWORD TERRAIN_FVF = 0x301C2;
constexpr int32_t TERRAIN_VERTEX_SIZE = 24;
constexpr int32_t TERRAIN_CELL_VERTICES = 25;
constexpr int32_t TERRAIN_BIG_VERTICES = 400;
constexpr int32_t TERRAIN_LARGE_BYTES = 153600;
constexpr int32_t TERRAIN_INDEX_COUNT = 1536;
// Largest side in cells the terrain accepts.
constexpr int32_t TERRAIN_MAX_SIDE = 8192;

struct TerrainVertex {
  float x, y, z;
  uint32_t diffuse;
  uint32_t specular;
  float slot;
};
static_assert(sizeof(TerrainVertex) == 24);

// The game's 32-byte surface layer (grass or lava) record.
struct TerrainSurfaceLayer {
  uint8_t offsets[4];  // the first is the grass tile offset index (0..3)
  int32_t texture;     // frame of the texture set
  int32_t wave;
  int32_t lava;        // non-zero: lava, else grass
  uint32_t lavaColourA;
  uint32_t lavaColourB;
  float flowDirection;  // turns
  float flowSpeed;
};
static_assert(sizeof(TerrainSurfaceLayer) == 32);

// An empty box: minimum 1e8, maximum -1e8 in every component.
c_AABB TerrainEmptyBox();
void TerrainWidenBox(c_AABB& box, const c_AABB& other);
// World height of a 15-bit map height.
inline float TerrainHeightToWorld(int32_t h) { return static_cast<float>(h - TERRAIN_HEIGHT_ZERO) * TERRAIN_HEIGHT_SCALE; }
// A normal component in -1..1 as the vertex stores it.
uint8_t TerrainNormalByte(float n);
// The cell index pattern: 96 indices, 32 triangles over 5 x 5 vertices.
void TerrainCellPattern(uint16_t* indices, uint16_t add);
// The low-quality renderer's coarse cell: 24 indices, 8 triangles over every
// second vertex of the 5 x 5 (the full pattern's diagonals, twice as long).
// Every cell drawn this way shares its edges' vertices with its neighbours.
constexpr int32_t TERRAIN_COARSE_CELL_TRIANGLES = 8;
void TerrainCoarseCellPattern(uint16_t* indices, uint16_t add);
// A 5 x 5 grid's heights moved onto the coarse cell's triangles (the even
// vertices keep theirs): what is drawn over a coarse cell lies on it.
void TerrainFlattenToCoarse(c_VECTOR4* grid);
// The ground is drawn from the coarse cells: by the low-quality renderer, and
// while g_TerrainCoarseCells is set (the options' model detail below its
// highest value).
bool TerrainDrawsCoarse();
extern int32_t g_TerrainCoarseCells;
// Its far cells: the corners alone (2 triangles), and on each side in sides
// (1: the first row's, 2: the last column's, 4: the last row's, 8: the first
// column's) the coarse cell's middle vertex too, where a coarse cell meets
// it (a fan about the centre). Writes the indices, returns their count.
int32_t TerrainFarCellPattern(uint16_t* indices, uint16_t add, int32_t sides);
// The sides of a node's slot (0..15) that a node's sides give it.
int32_t TerrainFarSlotSides(int32_t slot, int32_t nodeSides);
// Distance from the camera beyond which the low-quality renderer draws a node
// far (world units; to the node's box).
extern float g_TerrainFarDistance;

// Ray against box: distance to the entry point, 0 inside, -1 on a miss.
float BoxIntersectRay(const c_AABB& box, const c_RAY& ray);
float BoxIntersectRaySquared(const c_AABB& box, const c_RAY& ray);

class c_LEVEL_TERRAIN_CELL {
 public:
  c_LEVEL_TERRAIN_CELL(int32_t x, int32_t y, c_TERRAIN* terrain, c_LEVEL_TERRAIN_NODE_BIG* node);
  ~c_LEVEL_TERRAIN_CELL();
  c_LEVEL_TERRAIN_CELL(const c_LEVEL_TERRAIN_CELL&) = delete;
  c_LEVEL_TERRAIN_CELL& operator=(const c_LEVEL_TERRAIN_CELL&) = delete;

  // 25 vertices, the marked points and the box.
  void FillVertices(TerrainVertex* destination);
  // The marked points and the box only, as FillVertices leaves them.
  void FillBounds();
  void MarkNodeUnfilled();
  int32_t Draw();
  void BuildHighlight();
  // The 5 x 5 sample positions of the cell (heights from clamped samples).
  void BuildGrid(c_VECTOR4* grid) const;
  float IntersectRay(const c_RAY& ray, int32_t terrainOnly, float best);
  void TraceFourRays(const c_RAY* const* rays, float* outs, float maxSquared);
  c_VECTOR4 GetFogVector() const;
  int32_t Slot() const { return (x & 3) + (y & 3) * 4; }
  bool HasFog() const { return fogTop != -1.0f; }
  c_TERRAIN* Terrain() const;

  // The surface layer (grass or lava): a cell without one reads the empty
  // record (tile offsets 0, 1, 2, 3) and has nothing to write.
  bool HasLayer() const { return m_layer != nullptr; }
  const TerrainSurfaceLayer& Layer() const { return m_layer ? *m_layer : s_noLayer; }
  TerrainSurfaceLayer* MutableLayer() { return m_layer.get(); }
  void SetLayer(const TerrainSurfaceLayer* record);

  // The marked samples' points, held only by cells that have some (few do).
  class MarkedPoints {
   public:
    bool empty() const { return !m_points || m_points->empty(); }
    size_t size() const { return m_points ? m_points->size() : 0; }
    const c_VECTOR4* data() const { return m_points ? m_points->data() : nullptr; }
    const c_VECTOR4& operator[](size_t i) const { return (*m_points)[i]; }
    void clear() { m_points.reset(); }
    void push_back(const c_VECTOR4& p) {
      if (!m_points) m_points = std::make_unique<std::vector<c_VECTOR4>>();
      m_points->push_back(p);
    }

   private:
    std::unique_ptr<std::vector<c_VECTOR4>> m_points;
  };

  // 96 bytes a cell (65,536 on a 256 x 256 map): positions in 16 bits, the
  // terrain reached through the node, rare parts (layer, marked points) held
  // apart.
  c_AABB box;
  MarkedPoints markedPoints;
  c_ENTITY_MIRROR* water = nullptr;
  c_LEVEL_TERRAIN_NODE_BIG* node;
  int16_t x, y;
  int32_t value = 0;
  uint32_t overlayColour = 0xFFFFFFFF;
  uint32_t fogColour = 0xFF000000;
  float fogTop = -1.0f;
  float fogBottom = -1.0f;
  uint16_t highlightMask = 0;
  uint8_t edgeMask = 0;
  uint8_t overlayOn = 0;
  uint8_t fogFlag = 0;

 private:
  static const TerrainSurfaceLayer s_noLayer;
  std::unique_ptr<TerrainSurfaceLayer> m_layer;
};

class c_LEVEL_TERRAIN_NODE_BIG {
 public:
  c_LEVEL_TERRAIN_NODE_BIG(int32_t bx, int32_t by, c_TERRAIN* terrain, c_LEVEL_TERRAIN_NODE_LARGE* large);
  ~c_LEVEL_TERRAIN_NODE_BIG();
  c_LEVEL_TERRAIN_NODE_BIG(const c_LEVEL_TERRAIN_NODE_BIG&) = delete;
  c_LEVEL_TERRAIN_NODE_BIG& operator=(const c_LEVEL_TERRAIN_NODE_BIG&) = delete;

  void Fill(TerrainVertex* destination, int32_t firstVertex);
  // Boxes and marked points only (no vertices), as Fill leaves them.
  void FillBounds(int32_t firstVertex);
  void Draw(uint16_t mask);
  void DrawMarkedPoints();
  uint32_t GetTextureKey() const;
  c_AABB GetWaterBounds() const;
  // The two layer slots (0..3) with the largest shares of the node's
  // vertices, the larger first; slots 0 and 1 before the node is filled.
  void MainLayers(int32_t* first, int32_t* second) const;

  // Draw state of the draw pass (its cells' constants are the terrain's, per
  // visible node).
  uint16_t visibleMask = 0;
  int32_t softShadow = 0;
  int32_t singleLayer = 0;  // the low-quality pass: its second main layer has no weight
  // The low-quality renderer's far cells: -1 coarse, else the node's sides
  // (as the far cell pattern's) whose neighbour is drawn coarse. Set by the
  // terrain's draw for its view; every draw of the node uses it.
  int32_t farSides = -1;

  c_TERRAIN* terrain;
  c_LEVEL_TERRAIN_NODE_LARGE* large;
  c_AABB box;
  std::vector<c_LEVEL_TERRAIN_CELL*> cells;
  int32_t x, y;
  int32_t firstVertex = 0;
  // Each layer slot's weight summed over the vertices (written by Fill).
  uint32_t layerWeights[4] = {0, 0, 0, 0};
};

class c_LEVEL_TERRAIN_NODE_LARGE {
 public:
  c_LEVEL_TERRAIN_NODE_LARGE(int32_t x, int32_t y, c_TERRAIN* terrain);
  ~c_LEVEL_TERRAIN_NODE_LARGE();
  c_LEVEL_TERRAIN_NODE_LARGE(const c_LEVEL_TERRAIN_NODE_LARGE&) = delete;
  c_LEVEL_TERRAIN_NODE_LARGE& operator=(const c_LEVEL_TERRAIN_NODE_LARGE&) = delete;

  int32_t IsFilled() const { return filled; }
  // Brings boxes and cells up to date, and the vertex buffer when there is one.
  void Fill();
  // Fills the vertices into memory of TERRAIN_LARGE_BYTES (no device needed).
  void FillInto(uint8_t* destination);
  // Makes and fills the vertex buffer if the node has none yet or the last
  // fill went elsewhere; false when there is no buffer to draw from.
  bool Upload();
  void OnLostDevice();
  void OnResetDevice();
  c_AABB GetWaterBounds() const;

  c_TERRAIN* terrain;
  c_AABB box;
  int32_t filled = 0;
  int32_t fillCount = 0;  // fills since creation
  int32_t uploaded = 0;   // the vertex buffer holds the current vertices
  int32_t bufferFailed = 0;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // made at the first draw
  std::vector<c_LEVEL_TERRAIN_NODE_BIG*> bigNodes;
  int32_t x, y;

 private:
  void CreateBuffer();
  void Build(uint8_t* destination);
  void BuildBounds();
  bool WriteBuffer(bool count);
};

class c_SHADER_TERRAIN;

// The big nodes in the order of their texture-selection words (unsigned
// ascending): -1, 0 or 1.
int32_t CompareNodesByTexture(const c_LEVEL_TERRAIN_NODE_BIG* a, const c_LEVEL_TERRAIN_NODE_BIG* b);

// Makes c_LEVEL::CreateTerrain build c_TERRAIN.
void TerrainInstallHooks();

class c_TERRAIN final : public c_LEVEL_TERRAIN {
 public:
  c_TERRAIN(c_LEVEL* level, int32_t width, int32_t height, const TerrainTextureSet& textureSet,
            const TerrainMapArrays& arrays);
  ~c_TERRAIN() override;
  c_TERRAIN(const c_TERRAIN&) = delete;
  c_TERRAIN& operator=(const c_TERRAIN&) = delete;

  // c_LEVEL_TERRAIN
  void PrepareFrame() override { Update(); }
  c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX& viewProjection) override {
    out = GetVisibleBounds(viewProjection);
    return out;
  }
  void OnLostDevice() override;
  void OnResetDevice() override;

  void Update();
  void InvalidateRegion(int32_t sx, int32_t sy, int32_t sw, int32_t sh);
  void SetTextureSet(const TerrainTextureSet& textureSet);
  void ReloadEffects();

  // Cells and samples
  int32_t GetHeightSample(int32_t sx, int32_t sy) const;
  uint16_t GetRawSample(int32_t sx, int32_t sy) const;
  uint32_t GetColourSample(int32_t sx, int32_t sy) const;
  c_LEVEL_TERRAIN_CELL* GetCell(int32_t x, int32_t y) const;
  void SetCellSurfaceLayer(int32_t x, int32_t y, const TerrainSurfaceLayer* record);
  void SetCellOverlay(int32_t x, int32_t y, int32_t on, uint32_t colour);
  void SetSampleHighlight(int32_t sx, int32_t sy, int32_t on);
  void SetCellValue(int32_t x, int32_t y, int32_t value);
  void ClearCellMarks(const std::vector<c_LEVEL_TERRAIN_CELL*>& cells);
  void SetDrawOverride(int32_t textureIndex, int32_t on) {
    m_selectedTexture = textureIndex;
    m_selectionOn = on;
  }
  void SetDrawExtra(D3DAnimatedTexture* marks) { m_marksTexture = marks; }
  const float* GetLightmapScale() const { return m_lightmapScale; }
  uint32_t GetTextureWeights(int32_t px, int32_t i, int32_t py, int32_t j) const;

  // View queries
  void UpdateCellsInView();
  int32_t IsCellInView(int32_t x, int32_t y) const;
  const int32_t* GetViewRect() const { return m_viewRect; }
  int32_t IsCellVisible(int32_t x, int32_t y) const;
  c_AABB GetVisibleBounds(const c_MATRIX& viewProjection) const;
  int32_t IsSkyVisible() const;
  int32_t CollectVisibleNodes();
  const std::vector<c_LEVEL_TERRAIN_NODE_BIG*>& GetVisibleNodes() const { return m_visibleNodes; }
  // Light pools and lava glows of the view into the lightmap (terrain_lightmap.cpp).
  void GenerateLightmap();
  // The top-down picture of the map into a 32-bit texture (terrain_bake.cpp).
  void RenderToTexture(D3DTexture* target);

  // Picking
  float Pick(const c_RAY& ray, int32_t* outX, int32_t* outY, int32_t terrainOnly) const;
  void TraceFourRays(const c_RAY* rays, float* outs, float maxDistance) const;

  // Fog
  void SetCellFog(int32_t x, int32_t y, uint32_t colour, float thickness, int32_t flag, float base);
  void DrawFogMap();
  // The fogged cells batched by neighbour pattern (28-byte vertices).
  void BuildFogLists(float scaleX, float scaleY);
  int32_t FogDataChanged() const { return m_fogChanged; }
  int32_t FogMapLost() const { return m_fogLost; }
  // The fog map is drawn again from the cells kept (the water tint changed).
  void RedrawFogMap() { m_fogLost = 1; }

  // Water
  void SetCellWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2, float r,
                    float g, float b, float a, int32_t fumeDepth, int32_t absoluteColour,
                    const c_WATER_PARAMS* params, int32_t lava, int32_t reflective) override;
  void RemoveCellWater(int32_t x, int32_t y) override;
  void SetCellWaterHeight(int32_t x, int32_t y, uint16_t height) override;
  int32_t HasCellWater(int32_t x, int32_t y) const override;
  void SetCellWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                           int32_t absoluteColour, int32_t rainRipples) override;
  void SetCellWaterKind(int32_t x, int32_t y, int32_t lava, int32_t reflective, const char* texture1,
                        const char* texture2) override;
  void SetCellWaterParameters(int32_t x, int32_t y, const c_WATER_PARAMS& params) override;
  void MarkBorderLineDirty() override { m_borderLineOutOfDate = 1; }
  void SubmitVisibleWater();
  int32_t GetWaterCount() const { return m_waterCount; }

  // Border-line map and grass mask
  void CreateBorderLineMap();
  int32_t BuildBorderLineMap();
  // Redraws the border-line texels into a map of mapWidth x mapHeight bytes.
  void DrawBorderLines(uint8_t* map, int32_t mapWidth, int32_t mapHeight) const;
  void BuildGrassMask();
  int32_t BorderLineOutOfDate() const { return m_borderLineOutOfDate; }
  D3DTexture* GetBorderLineMap() const { return m_borderLineMap; }
  D3DAnimatedTexture* GetGrassMask() const { return m_grassMask; }

  // Drawing
  void Render();
  void RenderGrass();
  void RenderGlow();
  int32_t IsGrassVisible() const { return m_grassVisible; }
  const float* GetCloudOffset() const { return m_cloudOffset; }

  // Debug overlays
  void SetGridOverlay(int32_t on) { m_gridOn = on; }
  void SetBorderOutline(int32_t on) { m_outlineOn = on; }
  void SetBorderWidth(int32_t cells) { m_borderWidth = cells; }
  void SetDebugRect(int32_t on, int32_t x, int32_t y, int32_t width, int32_t height) {
    m_rect[0] = on, m_rect[1] = x, m_rect[2] = y, m_rect[3] = width, m_rect[4] = height;
  }
  void ShowCellOverlay(int32_t on) { m_cellOverlayOn = on; }
  void SetVertexPoints(int32_t on) { m_vertexPointsOn = on; }
  void AddEdgeMark(int32_t x, int32_t y, int32_t direction) { m_edgeMarks.push_back({x, y, direction}); }
  void ClearEdgeMarks() { std::vector<EdgeMark>().swap(m_edgeMarks); }
  void AddDebugLine(const float* start, const float* end);
  void FlushDebugLines();
  int32_t DebugLineFloats() const { return m_lineCount; }
  void DrawGridOverlay();
  void DrawDebugRect();
  void DrawEdgeMarks();
  void DrawVertexPoints();
  void DrawBorderOutline();

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t SampleWidth() const { return m_sampleWidth; }
  int32_t SampleHeight() const { return m_sampleHeight; }
  const std::vector<c_LEVEL_TERRAIN_NODE_LARGE*>& LargeNodes() const { return m_largeNodes; }
  const std::vector<c_LEVEL_TERRAIN_CELL*>& Cells() const { return m_cells; }
  IDirect3DIndexBuffer9* IndexBuffer() const { return m_indexBuffer; }
  IDirect3DIndexBuffer9* CoarseIndexBuffer() const { return m_coarseIndexBuffer; }
  IDirect3DIndexBuffer9* FarIndexBuffer() const { return m_farIndexBuffer; }
  // Where slot s of a far node with the given sides starts in the far index
  // buffer (entry 16: the end of slot 15).
  const int32_t* FarOffsets(int32_t sides) const { return m_farOffsets[sides & 15]; }
  const TerrainMapArrays& Arrays() const { return m_arrays; }
  D3DAnimatedTexture* GetTextureSet() const { return m_textureSet; }
  // Frame `index` of the texture set; an index past the set's names (a damaged
  // selection word or layer) falls back to frame 0, and no set gives null.
  D3DTexture* LayerTexture(uint32_t index) const;
  c_LEVEL* GetLevel() const { return m_level; }
  c_VECTOR4 LocalFogScale() const;

  // Cells register here while they are built.
  void RegisterCell(c_LEVEL_TERRAIN_CELL* cell) { m_cells[cell->x + cell->y * m_width] = cell; }
  // Room for the next cell a big node makes: the cells lie in one block in
  // the order they are made (node by node), destroyed in place by their node.
  void* NextCellPlace();

 private:
  struct EdgeMark {
    int32_t x, y, direction;
  };
  void RefreshEdgeMask(int32_t x, int32_t y);
  bool CheckCell(int32_t x, int32_t y) const;
  template <typename F>
  void WalkCells(const c_MATRIX& viewProjection, float raiseZ, F&& visit) const;
  void BeginLines(float r, float g, float b, float a);
  void EndLines();
  void LineAlongRow(int32_t row, int32_t column, int32_t points, float lift);
  void LineAlongColumn(int32_t column, int32_t row, int32_t points, float lift);
  float LiftedHeight(int32_t sx, int32_t sy, float lift) const;

  // Debug state
  int32_t m_gridOn = 0;
  int32_t m_borderWidth = 0;
  int32_t m_outlineOn = 0;
  float m_lines[3072] = {};
  int32_t m_lineCount = 0;
  int32_t m_rect[5] = {};
  int32_t m_cellOverlayOn = 0;
  int32_t m_vertexPointsOn = 0;

  std::vector<c_LEVEL_TERRAIN_NODE_LARGE*> m_largeNodes;
  std::vector<c_LEVEL_TERRAIN_CELL*> m_cells;
  c_LEVEL_TERRAIN_CELL* m_cellBlock = nullptr;
  size_t m_cellsPlaced = 0;
  std::vector<EdgeMark> m_edgeMarks;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_coarseIndexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_farIndexBuffer = nullptr;
  int32_t m_farOffsets[16][17] = {};
  std::vector<uint8_t> m_nodeDraw;  // by node: 0 not drawn, 1 coarse, 2 far (during a draw)
  std::vector<c_LEVEL_TERRAIN_NODE_BIG*> m_farNodes;
  void ChooseFarNodes();
  std::vector<int32_t> m_cellsInView;
  int32_t m_viewRect[4] = {};
  std::vector<c_LEVEL_TERRAIN_NODE_BIG*> m_visibleNodes;
  // The fume and fog constants of each visible node's 16 cells, in the order
  // of m_visibleNodes: set by the base run, drawn by it and the soft-shadow
  // run (only visible nodes hold them, not all 4,096 of a 256 x 256 map).
  struct NodeConstants {
    c_VECTOR4 fumeFactors[16];
    c_VECTOR4 fumeColours[16];
    c_VECTOR4 localFog[16];
  };
  std::vector<NodeConstants> m_nodeConstants;
  c_AABB m_visibleBounds;
  int32_t m_grassVisible = 0;
  float m_lightmapScale[4] = {};
  int32_t m_waterCount = 0;
  std::vector<c_LEVEL_TERRAIN_CELL*> m_waterCells;  // the cells with water, for the per-frame scroll
  int32_t m_fogChanged = 1, m_fogLost = 1;
  float m_cloudOffset[4] = {};
  uint32_t m_cloudTime = 0;
  int32_t m_selectedTexture = 0, m_selectionOn = 0;
  c_LEVEL* m_level;
  D3DAnimatedTexture* m_textureSet = nullptr;
  TerrainMapArrays m_arrays;
  int32_t m_sampleWidth, m_sampleHeight, m_width, m_height;
  int32_t m_weightWidth, m_weightHeight, m_blocksX, m_blocksY;
  D3DAnimatedTexture* m_marksTexture = nullptr;
  D3DTexture* m_borderLineMap = nullptr;
  int32_t m_borderLineOutOfDate = 1;
  D3DAnimatedTexture* m_cloudTexture = nullptr;
  D3DAnimatedTexture* m_cloudMask = nullptr;
  D3DAnimatedTexture* m_grassMask = nullptr;
  uint32_t m_layerSeed = 1;
};

// Renderer values of the view being drawn. The renderer fills them before it
// asks the terrain to collect, draw or submit; until it exists tests and the
// bench fill them directly.
struct TerrainViewState {
  c_MATRIX viewProjection;
  c_MATRIX worldViewProjection;
  c_VECTOR4 cameraPosition;
  float farPlane;
  int32_t reflection;  // a water-reflection view
  int32_t mirrored;    // the view is mirrored (cull counter-clockwise)
  D3DTexture* fogMap;  // main-view fog-map target
  D3DTexture* fogMapAdditional;
  D3DTexture* shadowMap;
  D3DTexture* terrainLightmap;
  D3DTexture* noiseVolume;
  c_AABB shadowBox;
  c_MATRIX shadowViewProjection;  // the light's view-projection for shadowBox
  IDirect3DSurface9* depthSurface;
  IDirect3DVertexShader9* lineVertexShader;
  IDirect3DPixelShader9* colourPixelShader;
  int32_t (*isInReflectionRange)(const c_AABB& box);
  void (*addWaterObject)(c_ENTITY_MIRROR* surface);
  void (*queryViewport)();
};
extern TerrainViewState g_TerrainView;

// Atmosphere values beyond the level's c_LEVEL_ATMOSPHERE part; missing
// entries give the neutral values.
struct TerrainAtmosphereHooks {
  int32_t (*suppressed)();
  c_VECTOR4 (*fogConstants)();
  c_VECTOR4 (*waterTint)();
  c_VECTOR4 (*fogColour)();
  float (*windDirection)();
  float (*windStrength)();
};
extern TerrainAtmosphereHooks g_TerrainAtmosphereHooks;

// Engine settings read by the terrain passes.
extern float g_TerrainDetailDistance;   // 160
extern float g_TerrainDetailSecond;     // 150
extern int32_t g_TerrainDynamicLights;  // 1
extern int32_t g_TerrainCloudShadows;   // 1
extern float g_TerrainShadowStrength;   // 0.5
extern int32_t g_TerrainGrass;          // 1
extern int32_t g_TerrainReflectionTechnique;  // 1: reflections use the base technique
extern int32_t g_BorderLineSuppressed;  // 0
extern float g_TerrainViewDistance;     // 1200

// Called whenever a cell refills its vertices (the trails follow the heights).
extern void (*g_TerrainTrailRebuildHook)();

// The level's atmosphere values as the terrain uses them.
c_VECTOR4 TerrainWaterTint(const c_TERRAIN* terrain);
float TerrainWindStrength(const c_TERRAIN* terrain);

// Level-wide values of the current level (level manager) and its atmosphere;
// neutral values without level or atmosphere.
c_VECTOR4 LevelGetSunDirection();
c_VECTOR4 LevelGetSunAmbient();
c_VECTOR4 LevelGetSunDiffuse();
c_VECTOR4 LevelGetFogConstants();
c_VECTOR4 LevelGetWaterTint();
uint32_t LevelGetFogColorARGB();
float LevelGetWindDirection();
float LevelGetWindStrength();
// The fog-map target of the current view (main or additional).
D3DTexture* LevelGetFogMapTexture();

// 8-neighbour bit of (dx, dy) in -1..1, 0 for the centre.
int32_t TerrainNeighbourBit(int32_t dx, int32_t dy);

// Fog-map vertex lists, one per neighbour pattern (28-byte XYZRHW|DIFFUSE|TEX1 vertices).
struct TerrainFogVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
const std::vector<TerrainFogVertex>& TerrainFogList(int32_t pattern);
void AcquireFogMapShader();
void ReleaseFogMapShader();
int32_t FogMapShaderCount();

// Highlight list of the marked squares.
const std::vector<TerrainVertex>& HighlightList();
void DrawHighlightList();
void FreeHighlightList();
void DrawQuadXYZ(const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c, const c_VECTOR4& d);
