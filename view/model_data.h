// What the game logic reads of a model: its named mount points, extents,
// footprint per quarter turn, animation length. Built once per resolved
// model file from the file itself (never from what a device drew), so every
// peer gets the same bytes; shared by every visual of that file.
// docs/object-visuals.md describes the tables.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class c_ENTITY_OBJECT;
class c_PARTICLE_EFFECT;
struct CModelDesc;

constexpr int32_t kMountPointCount = 58;
// "CANNON1" .. "CAMERA", by mount-point index.
extern const char* const kMountPointNames[kMountPointCount];
// The index of a mount-point name (ASCII case ignored), -1 for none.
int32_t FindMountPoint(const char* name);

struct CMountPointOffset {
  int16_t x = 0, y = 0, z = 0;
};

struct CMountPoint {
  int16_t x = 0, y = 0, z = 0;  // map units from the model's origin
  int32_t frame = -1;           // the marker frame; -1: absent
  int32_t direction = 0;        // 256 steps per turn
  int32_t minTurn = 0, maxTurn = 0;
};

class CMountPointTable {
 public:
  CMountPoint entries[kMountPointCount];

  void Clear();
  // Every marker frame of the entity's model whose name is a mount point.
  void FillFromModel(c_ENTITY_OBJECT* entity);
  bool IsPresent(int32_t index) const {
    return index >= 0 && index < kMountPointCount && entries[index].frame >= 0;
  }
  // The offset turned by a direction byte through the sine tables; 0 (and
  // the stored offset unturned) for an absent point.
  int32_t GetRotatedOffset(int32_t index, int32_t direction, CMountPointOffset* out) const;
  // As GetRotatedOffset, exact at the quarter turns 0, 64, 128, 192.
  int32_t GetOffset(int32_t index, int32_t direction, CMountPointOffset* out) const;
};

struct CFootprintCellData {
  int8_t x = 0, y = 0;
  uint8_t corners = 0;  // bits 1, 2, 4, 8
  int32_t height = 0;   // map units
};
struct CCellOffsetData {
  int8_t x = 0, y = 0;
  bool operator==(const CCellOffsetData&) const = default;
};
struct COpenSide {
  int8_t x = 0, y = 0;
  uint8_t side = 0;  // 0 faces +y, 1 +x, 2 -y, 3 -x
};
struct CCellRect {
  int32_t minX = 0, minY = 0, endX = 0, endY = 0;  // half-open
};

// The cells a model covers and what surrounds them, per quarter turn
// (q + 1 is q turned by (x, y) -> (y, -x)).
struct CModelFootprint {
  std::vector<CFootprintCellData> cells[4];
  int32_t singleCell = 1;
  int32_t highestCell = 0;
  int32_t radius = 0;
  CCellRect rect[4];
  std::vector<CCellOffsetData> grown[4], crossGrown[4], outerRing[4], sideRing[4];
  std::vector<COpenSide> openSides[4];
  std::vector<CCellOffsetData> blocks[64];  // quarter turn major, then sy, then sx

  // Builds everything from the quarter-turn-0 cells (each box {min x, y, z,
  // max x, y, z} in world units, 24 per cell); no box gives the single cell
  // (0, 0) of the given height.
  void Compute(const std::vector<std::array<float, 6>>& boxes, int32_t fallbackHeight);
};

constexpr int32_t kBarrelPointIndex = 12;  // "BULLET1"; "BULLET8" is 19
constexpr int32_t kBarrelCount = 8;
constexpr int32_t kBarrelElevations = 129;  // -64 .. 64
constexpr int32_t kPoseCount = 11;
constexpr int32_t kPoseValueNumbers = 67;
// Longest displacement track kept (a key file holds at most this many frames).
constexpr int32_t kMaxDisplacementTrack = 65536;

struct CModelData {
  CMountPointTable mountPoints;
  // Points posed on the model (map units, unturned): "BULLET1".."BULLET8" at
  // every barrel elevation, "BULLET1" and "CANNON1" in the 11 poses of an
  // infantry record, and the moving point of a unit's animation relative to
  // its place at animation value 0.
  std::vector<CMountPointOffset> barrels[kBarrelCount];
  std::vector<CMountPointOffset> posedBullet, posedCannon;
  std::vector<CMountPointOffset> displacement;
  int32_t displacementStart = 0;  // the animation value of displacement[0]
  // Map units, all 0 or more: reach to -x, +x, +y, -y, height, depth.
  int32_t extents[6] = {};
  CModelFootprint footprint;
  int32_t animationLength = 0;
  int32_t hasFrameStates = 0;
  int32_t particle = 0;

  // A barrel's point at a signed elevation (index 12..19); the stored point
  // for other present points and elevations outside the array (1); the
  // stored point and 0 for an absent point.
  int32_t GetBarrelPoint(int32_t index, int32_t elevation, CMountPointOffset* out) const;
  // The point of a pose by its parameter value number (0..66); 0 and the
  // stored point of "BULLET1" / "CANNON1" when there is none.
  int32_t GetPosedBulletPoint(int32_t valueNumber, CMountPointOffset* out) const;
  int32_t GetPosedCannonPoint(int32_t valueNumber, CMountPointOffset* out) const;

  // Posing an entity of the model (run once by ComputeModelData; each needs
  // a skinned or key-framed model whose file a record of the name maps
  // names).
  void ComputeBarrelPoints(c_ENTITY_OBJECT* entity, const std::string& file);
  void ComputePosedPoints(c_ENTITY_OBJECT* entity, const std::string& file);
  void ComputeDisplacementTrack(c_ENTITY_OBJECT* entity, const std::string& file);

  // The whole record as bytes in member order (peers compare it).
  std::vector<uint8_t> Serialize() const;
  // The game logic's form (footprints, extents, hit point, mount mask).
  void FillModelDesc(CModelDesc* desc) const;
};

// World units to map units: truncate(v x 256) / 24, truncating toward 0.
int32_t WorldToMapUnits(float v);

// Builds the data of a model entity at rest (animation value 0).
std::unique_ptr<CModelData> ComputeModelData(c_ENTITY_OBJECT* entity, const std::string& file);
// The cached data of a resolved file name; built on entity when not cached
// and an entity is given (case ignored); null otherwise.
CModelData* GetModelData(const std::string& file, c_ENTITY_OBJECT* entity);
// The data of a visual name: resolved with variant -1, built on a temporary
// entity when not cached.
CModelData* GetModelDataForName(const char* name);
// The data of an effect file: no mount points, the single cell (0, 0), the
// extents of the effect's world bounds, the particle flag. Cached by file
// name as models are; effect may be null (all zero).
const CModelDesc* GetParticleModelDesc(const std::string& file, const c_PARTICLE_EFFECT* effect);
// The game logic's description of a cached file (built with the data).
const CModelDesc* GetModelDescForFile(const std::string& file);
// The data a description was built with; null for other descriptions.
const CModelData* ModelDataOfDesc(const CModelDesc* desc);
// Deletes every cached record.
void FreeModelData();

// Record-name maps: model names (record value 1, case ignored) to the
// ParamID of the last record naming them, for the object tables (category
// 0) from table 1 up. They decide which posed point sets a model gets.
enum ModelNameMap : int32_t {
  MODEL_MAP_WEAPON = 0,      // class IDs containing 0x19
  MODEL_MAP_INFANTRY = 1,    // class IDs containing 0x202025
  MODEL_MAP_UNIT = 2,        // other 0x2025 classes whose flag word (value 2) has flag 2
  MODEL_MAP_LARGE_UNIT = 3,  // 0x2025 classes whose flag word has flag 8
};
// Empties the record maps and fills the pose index map.
void InitModelNameMaps();
// Fills the record maps from the loaded parameter database.
void BuildRecordNameMaps();
void ClearRecordNameMaps();
// The ParamID a model name maps to; 0 for none.
uint32_t FindModelRecord(int32_t map, const std::string& name);
// The pose slot of a parameter value number (20, 21, 22, 24, 25, 26, 28,
// 29, 30, 31, 32 give 0..10); -1 for any other number.
int32_t PoseIndexOf(int32_t valueNumber);
