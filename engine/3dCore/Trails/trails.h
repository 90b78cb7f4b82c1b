// Trails: ground marks such as vehicle tracks. A trail is a polyline of
// points on the terrain drawn as a textured ribbon that follows the ground
// and fades with age. The trail manager owns every trail and the eight trail
// textures, and updates and draws all trails once per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class CStream;
class D3DAnimatedTexture;

constexpr uint32_t TRAIL_SAVE_TAG = 0xFE000001u;
constexpr DWORD TRAIL_FVF = 0x80242;  // XYZ | DIFFUSE | TEX2 | TEXCOORDSIZE4(1)

struct TrailPoint {
  float x, y;
  int32_t lifted;  // non-zero: the trail is lifted after this point
  uint32_t time;   // game tick the point was laid
  float v;         // distance along the trail, set by each rebuild
};

struct TrailVertex {
  float x, y, z;
  uint32_t fade;  // the same grey in all four bytes
  float u, v;
  float fog[4];  // fog vector of the terrain cell under the segment's end
};
static_assert(sizeof(TrailVertex) == 40);

class c_TRAIL {
 public:
  virtual ~c_TRAIL() = default;
  virtual void BeginRender() = 0;
  virtual void Draw() = 0;
  virtual void EndRender() = 0;
  virtual void Update(int32_t force) = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
  virtual void AddPoint(float x, float y, uint32_t time) = 0;
  virtual void MarkBreak() = 0;
  virtual void Save(CStream* stream) = 0;
  // 0 when the data is not a trail (wrong tag, or fewer points than its count
  // says); the trail is then left empty.
  virtual int32_t Load(CStream* stream) = 0;
  virtual int32_t IsEmpty() = 0;
};

class c_LINEAR_TRAIL final : public c_TRAIL {
 public:
  c_LINEAR_TRAIL(int32_t textureIndex, float halfWidth);
  ~c_LINEAR_TRAIL() override;
  c_LINEAR_TRAIL(const c_LINEAR_TRAIL&) = delete;
  c_LINEAR_TRAIL& operator=(const c_LINEAR_TRAIL&) = delete;

  void BeginRender() override;
  void Draw() override;
  void EndRender() override;
  // Rebuilds the ribbon at game tick `now` (the device layer's frame tick).
  void Update(int32_t force) override { UpdateAt(force, static_cast<uint32_t>(TrailCurrentTick())); }
  void UpdateAt(int32_t force, uint32_t now);
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  void AddPoint(float x, float y, uint32_t time) override;
  void MarkBreak() override;
  void Save(CStream* stream) override;
  int32_t Load(CStream* stream) override;
  int32_t IsEmpty() override { return m_points.empty() ? 1 : 0; }

  const std::vector<TrailPoint>& Points() const { return m_points; }
  const std::vector<TrailVertex>& Vertices() const { return m_vertices; }
  int32_t IsBuilt() const { return m_built; }
  const c_VECTOR4& BoundsMin() const { return m_boundsMin; }
  const c_VECTOR4& BoundsMax() const { return m_boundsMax; }

  static int32_t TrailCurrentTick();
  static int32_t ShaderUsers();

 private:
  void AddSegment(const TrailPoint& p, const c_VECTOR4& np, const TrailPoint& q, const c_VECTOR4& nq, uint32_t now);

  std::vector<TrailPoint> m_points;
  std::vector<TrailVertex> m_vertices;
  int32_t m_built = 0;
  c_VECTOR4 m_boundsMin{}, m_boundsMax{};
  int32_t m_textureIndex;
  float m_halfWidth;
  uint32_t m_lastBuild = 0;
};

// Grey fade of a point laid at `time`, seen at `now`: 0 for 150 ticks, then
// rising to 255 at 300 ticks; the byte in all four bytes of the word.
uint32_t TrailFade(uint32_t time, uint32_t now);
// Terrain height under (x, y) plus 0.5, bilinear over the height samples; 0
// without level or terrain.
float TrailTerrainHeight(float x, float y);

// The manager (one for the program).
void TrailManagerCreate();
void TrailManagerDestroy();
int32_t TrailManagerExists();
// Counts the managers made so far: a trail made under an earlier manager is
// gone (destroying the manager deletes its trails).
uint32_t TrailManagerGeneration();
c_TRAIL* TrailManagerCreateTrail(int32_t textureIndex, float halfWidth);
void TrailManagerDeleteTrail(c_TRAIL* trail);
D3DAnimatedTexture* TrailManagerGetTexture(int32_t index);
void TrailManagerForceRebuild();
void TrailManagerUpdate();
void TrailManagerRender();
void TrailManagerOnLostDevice();
void TrailManagerOnResetDevice();
int32_t TrailManagerCount();

// Fills the device object's trail entries, the level's trail update, the
// renderer's trail pass and the terrain's rebuild notice.
void TrailsInstallHooks();
