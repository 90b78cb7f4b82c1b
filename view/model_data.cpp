/*
 * Measures a loaded 3D model once for the game logic and keeps the result in a cache keyed by the
 * lower-cased file name. On a miss GetModelData has the entity posed and measured, then derives
 * the game's description from the data and stores both together. Mount points are read first
 * because the barrel, pose and displacement steps take their frames from them. Those steps also
 * look the file up in the record name maps, so BuildRecordNameMaps has to run before a model is
 * measured, or its record-driven points stay empty. FreeModelData drops the cache and the maps
 * together.
 */
#include "view/model_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Model/frame_state.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "game/objects/class_id.h"
#include "game/objects/model_desc.h"
#include "game/objects/mount_points.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/objects/storeable.h"
#include "view/model_file.h"

constexpr const char* kMountPointNames[kMountPointCount] = {
    "CANNON1", "CANNON2", "CANNON3", "CANNON4", "ARMOUR",  "ENGINE",  "EQUIPM1",  "EQUIPM2", "EQUIPM3", "EQUIPM4",
    "EQUIPM5", "EQUIPM6", "BULLET1", "BULLET2", "BULLET3", "BULLET4", "BULLET5",  "BULLET6", "BULLET7", "BULLET8",
    "PRODUCT", "MOVETO",  "BPLUG",   "BSLOT1",  "BSLOT2",  "BSLOT3",  "BSLOT4",   "BSLOT5",  "BSLOT6",  "BSLOT7",
    "BSLOT8",  "USLOT1",  "USLOT2",  "USLOT3",  "USLOT4",  "USLOT5",  "USLOT6",   "USLOT7",  "USLOT8",  "CSLOT1",
    "CSLOT2",  "CSLOT3",  "CSLOT4",  "CSLOT5",  "CSLOT6",  "CSLOT7",  "CSLOT8",   "SMOKE",   "FXEFFECT", "CENTER",
    "SELECT",  "HIT",     "FXENGINE", "TRACK1", "TRACK2",  "TRACK3",  "TRACK4",   "CAMERA"};

// The mount-point names keep the indices the game logic names them by.
constexpr bool MountName(int32_t index, std::string_view name) { return kMountPointNames[index] == name; }
static_assert(kMountPointCount == MP_COUNT);
// Each numbered run is checked by its first name; the order inside a run, such as CANNON2 to
// CANNON4, rests on the table alone.
static_assert(MountName(MP_CANNON1, "CANNON1") && MountName(MP_ARMOUR, "ARMOUR") && MountName(MP_ENGINE, "ENGINE") &&
              MountName(MP_EQUIPM1, "EQUIPM1") && MountName(MP_BULLET1, "BULLET1") && MountName(MP_PRODUCT, "PRODUCT") &&
              MountName(MP_MOVETO, "MOVETO") && MountName(MP_PLUG, "BPLUG") && MountName(MP_SOCKET1, "BSLOT1") &&
              MountName(MP_USLOT1, "USLOT1") && MountName(MP_CSLOT1, "CSLOT1") && MountName(MP_SMOKE, "SMOKE") &&
              MountName(MP_FXEFFECT, "FXEFFECT") && MountName(MP_CENTER, "CENTER") && MountName(MP_SELECT, "SELECT") &&
              MountName(MP_HIT, "HIT") && MountName(MP_FXENGINE, "FXENGINE") && MountName(MP_TRACK1, "TRACK1") &&
              MountName(MP_CAMERA, "CAMERA"));
// The values the game's earlier local names had.
static_assert(MP_BULLET1 == 12 && MP_CENTER == 49 && MP_SMOKE == 47 && MP_FXEFFECT == 48 && MP_FXENGINE == 52 &&
              MP_TRACK1 == 53 && MP_COUNT == 58);

namespace model_data {

constexpr double kTwoPi = 6.283185307179586;

// The loop stops at the end of the shorter string, and the last comparison is true only if both
// ended there: "HIT" against "HIT2" compares 0 with '2' and fails. The casts matter because
// tolower is undefined for negative char values.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
  return *a == *b;
}

// Both the cache and the record name maps pass their keys through this when storing and when
// searching, so file names match whatever their case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower((unsigned char)c));
  return s;
}

// A float of a model file as a whole number, NaN as 0, clamped to +-2^30.
int32_t Whole(double v) { return v == v ? static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0)) : 0; }

// Radians to steps of 256 a full turn, cut toward zero: a quarter turn (pi / 2) gives 64.
int32_t TurnSteps(float radians) { return Whole(static_cast<double>(radians) * 256.0 / kTwoPi); }

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative.
int16_t Short(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Cells sorted by (y, x) for membership tests.
struct CellSet {
  // Keys are stored y first. Add returns true only for a cell not seen before, which callers use
  // to keep the first occurrence and drop repeats.
  std::set<std::pair<int32_t, int32_t>> cells;
  bool Has(int32_t x, int32_t y) const { return cells.count({y, x}) != 0; }
  bool Add(int32_t x, int32_t y) { return cells.insert({y, x}).second; }
};

CCellOffsetData Offset(int32_t x, int32_t y) { return {static_cast<int8_t>(x), static_cast<int8_t>(y)}; }
// A quarter turn, (x, y) to (y, -x): (1, 0) goes to (0, -1), (-1, 0), (0, 1) and back. Everything
// the footprint stores per direction follows this rule, as do the quarter turns in GetOffset.
CCellOffsetData Turn(CCellOffsetData c) { return Offset(c.y, -c.x); }

// Callers hold pointers to both members. The map keeps its nodes in place when it grows, so these
// stay valid until the cache is cleared.
struct Entry {
  std::unique_ptr<CModelData> data;
  CModelDesc desc;
};

std::unordered_map<std::string, Entry>& Cache() {
  static std::unordered_map<std::string, Entry> cache;
  return cache;
}

c_GEOM_OBJECT* ModelOf(c_ENTITY_OBJECT* entity) {
  auto* instance = entity ? dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance()) : nullptr;
  return instance ? instance->m_model : nullptr;
}

// Record value numbers, in the order of the posed point lists. 23 and 27 are skipped, so value 24
// is pose 3. The highest, 32, is why ComputePosedPoints refuses records with 32 values or fewer.
const int32_t kPoseValues[kPoseCount] = {20, 21, 22, 24, 25, 26, 28, 29, 30, 31, 32};

// The four maps are indexed by the MODEL_MAP constants and lead from a lower-cased model name to a
// record id. poseIndex is the inverse of kPoseValues: 24 gives 3, and a number that is no pose
// value gives -1.
struct NameMaps {
  std::unordered_map<std::string, uint32_t> maps[4];
  int32_t poseIndex[kPoseValueNumbers];
  NameMaps() { Reset(); }
  void Reset() {
    for (auto& m : maps) m.clear();
    for (int32_t& p : poseIndex) p = -1;
    for (int32_t p = 0; p < kPoseCount; ++p) poseIndex[kPoseValues[p]] = p;
  }
};

NameMaps& Maps() {
  static NameMaps maps;
  return maps;
}

// Skinned or key-framed: the kinds whose frames move with the animation.
bool IsPosable(c_ENTITY_OBJECT* entity) {
  auto* instance = entity ? dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance()) : nullptr;
  const c_GEOM_OBJECT* model = instance ? instance->m_model : nullptr;
  return model && (model->m_modelType == MODEL_TYPE_SKIN || model->m_modelType == MODEL_TYPE_KEYFRAMED);
}

// The record value 4 of a record names plus offset; null when value 4 is 0
// or the record is not in the database.
const CParamRecord* LinkedRecord(uint32_t id, uint32_t offset) {
  // Ids carry the table in the upper 16 bits and the row in the lower ones, so the offset picks a
  // following row of the same table: link 0x30005 with offset 2 reads row 7 of table 3.
  const CParamRecord* r = GetParamRecord(id);
  const int32_t link = r ? r->GetInt(RV_LINKED_RECORD) : 0;
  return link ? GetParamRecord(static_cast<uint32_t>(link) + offset) : nullptr;
}

// The entity posed at an animation value and a barrel angle in steps.
void Pose(c_ENTITY_OBJECT* entity, float animation, uint8_t elevation) {
  // 128 steps are half a turn. A negative angle arrives wrapped: -64 is passed as 192 and becomes
  // 3 pi / 2, the same direction as -pi / 2. Angle and time are both set before Animate and
  // Update, so that the locator matrices read afterwards belong to this pose.
  entity->SetBarrelAngle(static_cast<float>(elevation * 3.141592653589793 / 128.0));
  entity->SetAnimationTime(animation);
  entity->Animate();
  entity->Update();
}

// The position is the matrix's translation row. The instance is not tested here; the callers only
// come this far with an entity that passed IsPosable.
CMountPointOffset FramePoint(c_ENTITY_OBJECT* entity, int32_t frame) {
  auto* instance = dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance());
  const c_MATRIX& m = instance->GetLocatorMatrix(frame);
  return {Short(WorldToMapUnits(m.m[3][0])), Short(WorldToMapUnits(m.m[3][1])), Short(WorldToMapUnits(m.m[3][2]))};
}

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
  // Serialize hands over single fields, not whole structures, so padding bytes cannot get into the
  // output.
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));  // the machine's order: little-endian here
}

}  // namespace model_data

// Returns the index in the name table, case ignored ("hit" gives 51), or -1 for a null or unknown
// name.
int32_t FindMountPoint(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < kMountPointCount; ++i)
    if (model_data::SameNoCase(name, kMountPointNames[i])) return i;
  return -1;
}

// One cell is 24 world units or 256 map units, so 24.0 gives 6144 / 24 = 256. The fraction is cut
// twice, before and after the division: 1.0 gives 256 / 24 = 10, and -1.0 gives -10.
int32_t WorldToMapUnits(float v) {
  // Model files are outside data: values past the 16-bit map range (and NaN)
  // are clamped before the conversion.
  constexpr float kLimit = 8.0e6f;
  const float scaled = v * 256.0f;
  // The negated comparison is also true for NaN, which is then told apart by v != v and becomes 0.
  // The limits themselves come out as +-333333, still beyond 16 bits, so callers that store a
  // short clamp again.
  if (!(scaled > -kLimit)) return v != v ? 0 : static_cast<int32_t>(-kLimit) / 24;
  if (scaled > kLimit) return static_cast<int32_t>(kLimit) / 24;
  return static_cast<int32_t>(scaled) / 24;
}

void CMountPointTable::Clear() {
  for (CMountPoint& e : entries) e = CMountPoint{};
}

// Matches the model's locators to mount points by name. Locators with other names are skipped, and
// when two share a name the later one overwrites the whole entry. Without an object entity or a
// geometry model the table is left cleared.
void CMountPointTable::FillFromModel(c_ENTITY_OBJECT* entity) {
  Clear();
  if (!entity || entity->GetKind() != ENTITY_KIND_OBJECT) return;
  auto* instance = dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance());
  c_GEOM_OBJECT* model = instance ? instance->m_model : nullptr;
  if (!model) return;
  const int32_t count = model->GetLocatorCount(instance);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = FindMountPoint(model->GetLocatorName(instance, i));
    if (j < 0) continue;
    CMountPoint& e = entries[j];
    const c_MATRIX& m = instance->GetLocatorMatrix(i);
    e.frame = i;
    e.x = model_data::Short(WorldToMapUnits(m.m[3][0]));
    e.y = model_data::Short(WorldToMapUnits(m.m[3][1]));
    e.z = model_data::Short(WorldToMapUnits(m.m[3][2]));
    c_VECTOR4 r;
    model->GetLocatorAlpha(r, instance, i);
    // The model's angles turn the other way from the game's directions, hence the negation here
    // and in the limits below.
    e.direction = model_data::TurnSteps(-r.y);
    // A zero w means no turn limits are given, so the range becomes the full circle of 256 steps.
    if (r.w == 0.0f) {
      e.minTurn = -128, e.maxTurn = 128;
    } else {
      // Negating reverses the order, so the lower limit comes from z and the upper from x: x = -pi
      // / 4 and z = pi / 2 give -64 to 32.
      e.minTurn = model_data::TurnSteps(-r.z);
      e.maxTurn = model_data::TurnSteps(-r.x);
    }
  }
}

// Turns the stored offset about the vertical axis, leaving z alone. An index out of range writes
// zeros, and an absent point writes its stored entry; both return 0.
int32_t CMountPointTable::GetRotatedOffset(int32_t index, int32_t direction, CMountPointOffset* out) const {
  if (index < 0 || index >= kMountPointCount) {
    *out = {};
    return 0;
  }
  const CMountPoint& e = entries[index];
  *out = {e.x, e.y, e.z};
  if (e.frame < 0) return 0;
  // The cast wraps the direction to one turn: 256 becomes 0 and -64 becomes 192.
  const uint8_t d = static_cast<uint8_t>(direction);
  const double s = SinTable256(d), c = CosTable256(d);
  out->x = static_cast<int16_t>(static_cast<int32_t>(e.y * s + e.x * c));
  out->y = static_cast<int16_t>(static_cast<int32_t>(e.y * c - e.x * s));
  return 1;
}

int32_t CMountPointTable::GetOffset(int32_t index, int32_t direction, CMountPointOffset* out) const {
  // Only the four exact quarter turns of a present point are handled below, by swapping and
  // negating, which avoids the truncation after the sine and cosine products. A direction such as
  // 256 is not wrapped here but goes to GetRotatedOffset, which does so.
  if (!IsPresent(index) || (direction != 0 && direction != 64 && direction != 128 && direction != 192))
    return GetRotatedOffset(index, direction, out);
  const CMountPoint& e = entries[index];
  const int16_t x = e.x, y = e.y;
  // For a point at (10, 4), direction 64 gives (4, -10), 128 gives (-10, -4) and 192, the default
  // case, gives (-4, 10).
  switch (direction) {
    case 0: *out = {x, y, e.z}; break;
    case 64: *out = {y, static_cast<int16_t>(-x), e.z}; break;
    case 128: *out = {static_cast<int16_t>(-x), static_cast<int16_t>(-y), e.z}; break;
    default: *out = {static_cast<int16_t>(-y), x, e.z}; break;
  }
  return 1;
}

// Builds everything for direction 0 from the boxes (minimum x, y, z, then maximum, in world
// units), then derives each further direction from the one before. The rectangles keep inclusive
// ends until all four are turned, and the block lists are made last from the finished cells of
// each direction.
void CModelFootprint::Compute(const std::vector<std::array<float, 6>>& boxes, int32_t fallbackHeight) {
  using namespace model_data;
  for (int q = 0; q < 4; ++q) {
    cells[q].clear(), grown[q].clear(), crossGrown[q].clear(), outerRing[q].clear(), sideRing[q].clear();
    openSides[q].clear();
  }
  for (auto& b : blocks) b.clear();
  CellSet footprint;
  std::vector<CFootprintCellData>& c0 = cells[0];
  for (const auto& raw : boxes) {
    // Within a signed byte of cells either way; a NaN corner drops the box.
    std::array<float, 6> b = raw;
    // Only NaN fails v == v; an infinite corner passes and is clamped to 4096 like other large
    // values.
    bool finite = true;
    for (float& v : b) {
      finite = finite && v == v;
      v = std::clamp(v, -4096.0f, 4096.0f);
    }
    if (!finite) continue;
    const float ax = b[0] / 24.0f, ay = b[1] / 24.0f, bx = b[3] / 24.0f, by = b[4] / 24.0f;
    // Cells are centred on whole numbers, and a box takes those whose centre it covers. From -12
    // to 12 is -0.5 to 0.5 and gives cell 0 alone; from 12 to 60 is 0.5 to 2.5 and gives cells 1
    // and 2. A positive lower edge exactly on a centre leaves that cell out: 24 starts at cell 2.
    const int32_t x0 = static_cast<int32_t>(ax + (ax > 0 ? 1 : 0)), x1 = static_cast<int32_t>(bx - (bx < 0 ? 1 : 0));
    const int32_t y0 = static_cast<int32_t>(ay + (ay > 0 ? 1 : 0)), y1 = static_cast<int32_t>(by - (by < 0 ? 1 : 0));
    // The box's full height in map units. Where boxes overlap, a cell keeps the height of the
    // first box that covers it, since Add refuses it afterwards.
    const int32_t height = static_cast<int32_t>((b[5] - b[2]) * 256.0f) / 24;
    // Cells stay within a signed byte; a box past that is cut.
    for (int32_t y = std::max(y0, -127); y <= std::min(y1, 127); ++y)
      for (int32_t x = std::max(x0, -127); x <= std::min(x1, 127); ++x)
        if (footprint.Add(x, y)) c0.push_back({static_cast<int8_t>(x), static_cast<int8_t>(y), 0, height});
  }
  // With no usable box the model still stands on its origin cell, so the rectangle and the lists
  // below have at least one cell to work from.
  if (c0.empty()) {
    c0.push_back({0, 0, 0, fallbackHeight});
    footprint.Add(0, 0);
  }
  singleCell = c0.size() < 2 ? 1 : 0;
  highestCell = 0;
  for (const auto& c : c0) highestCell = std::max(highestCell, c.height);
  for (auto& c : c0) {
    uint8_t bits = 0xF;
    if (footprint.Has(c.x - 1, c.y) || footprint.Has(c.x, c.y - 1)) bits &= ~1u;
    if (footprint.Has(c.x + 1, c.y) || footprint.Has(c.x, c.y - 1)) bits &= ~2u;
    if (footprint.Has(c.x + 1, c.y) || footprint.Has(c.x, c.y + 1)) bits &= ~4u;
    if (footprint.Has(c.x - 1, c.y) || footprint.Has(c.x, c.y + 1)) bits &= ~8u;
    c.corners = static_cast<uint8_t>(c.corners & bits);
  }
  // The start values lie outside the range of the cells, so the first cell replaces all four.
  int32_t minX = 128, minY = 128, maxX = -128, maxY = -128;
  for (const auto& c : c0) {
    minX = std::min<int32_t>(minX, c.x), minY = std::min<int32_t>(minY, c.y);
    maxX = std::max<int32_t>(maxX, c.x), maxY = std::max<int32_t>(maxY, c.y);
  }
  rect[0] = {minX, minY, maxX, maxY};
  CellSet taken;
  // All lists share the one set of taken cells, so it has to be cleared before each new list;
  // otherwise cells already in the previous list would be missing from the next.
  auto addOnce = [&](std::vector<CCellOffsetData>& list, int32_t x, int32_t y) {
    if (taken.Add(x, y)) list.push_back(Offset(x, y));
  };
  // The footprint and its eight-way neighbours: a single cell gives 9 entries.
  for (const auto& c : c0)
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) addOnce(grown[0], c.x + dx, c.y + dy);
  taken.cells.clear();
  // The same with side neighbours only: a single cell gives 5 entries.
  static const int32_t kCross[5][2] = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
  for (const auto& c : c0)
    for (const auto& d : kCross) addOnce(crossGrown[0], c.x + d[0], c.y + d[1]);
  taken.cells.clear();
  for (const auto& c : c0)
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t x = c.x + dx, y = c.y + dy;
        // Only cells outside the footprint belong to the ring, and the origin is left out even
        // when no box covers it. A single cell gives 8 entries.
        if (!footprint.Has(x, y) && !(x == 0 && y == 0)) addOnce(outerRing[0], x, y);
      }
  taken.cells.clear();
  static const int32_t kSides[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  // Side neighbours outside the footprint, 4 for a single cell. Unlike in the outer ring, the
  // origin may appear here when it is not part of the footprint.
  for (const auto& c : c0)
    for (const auto& d : kSides)
      if (!footprint.Has(c.x + d[0], c.y + d[1])) addOnce(sideRing[0], c.x + d[0], c.y + d[1]);
  // The order is such that a quarter turn takes side s to side s + 1: (0, 1) turns to (1, 0), then
  // (0, -1), then (-1, 0). The turning loop below relies on it when it only adds 1 to the side. A
  // cell is listed once for each of its open sides.
  static const int32_t kFacing[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (const auto& c : c0)
    for (uint8_t s = 0; s < 4; ++s)
      if (!footprint.Has(c.x + kFacing[s][0], c.y + kFacing[s][1])) openSides[0].push_back({c.x, c.y, s});

  for (int q = 0; q < 3; ++q) {
    for (const auto& c : cells[q]) {
      const uint8_t bits = static_cast<uint8_t>(((c.corners << 1) & 0xF) | ((c.corners >> 3) & 1));
      cells[q + 1].push_back({c.y, static_cast<int8_t>(-c.x), bits, c.height});
    }
    const CCellRect& r = rect[q];
    // x takes the range of y, and y the negated range of x with its ends exchanged. Two cells at x
    // 0 to 1, y 0 turn from (0, 0, 1, 0) to (0, -1, 0, 0). This holds for inclusive ends only.
    rect[q + 1] = {r.minY, -r.endX, r.endY, -r.minX};
    for (const auto& c : grown[q]) grown[q + 1].push_back(Turn(c));
    for (const auto& c : crossGrown[q]) crossGrown[q + 1].push_back(Turn(c));
    for (const auto& c : outerRing[q]) outerRing[q + 1].push_back(Turn(c));
    for (const auto& c : sideRing[q]) sideRing[q + 1].push_back(Turn(c));
    for (const auto& o : openSides[q])
      openSides[q + 1].push_back({o.y, static_cast<int8_t>(-o.x), static_cast<uint8_t>((o.side + 1) & 3)});
  }
  // From here on the ends are exclusive. Doing this before the turns would shift the negated
  // ranges by one cell.
  for (CCellRect& r : rect) ++r.endX, ++r.endY;
  for (int q = 0; q < 4; ++q)
    for (int32_t sy = 0; sy < 4; ++sy)
      for (int32_t sx = 0; sx < 4; ++sx) {
        taken.cells.clear();
        // The set holds the other 4 x 4 blocks the footprint reaches when its origin is at (sx,
        // sy) inside its own block. Direction 1 with sx 3 and sy 2 is entry 16 + 8 + 3 = 27.
        std::vector<CCellOffsetData>& set = blocks[q * 16 + sy * 4 + sx];
        for (const auto& c : cells[q]) {
          // The shift rounds down, so cell -1 falls into block -1, where a division by 4 would
          // give 0. With sx 3 a cell at x 1 gives 4 >> 2 = 1, the next block; the origin's own
          // block (0, 0) is not listed.
          const int32_t bx = (c.x + sx) >> 2, by = (c.y + sy) >> 2;
          if (bx != 0 || by != 0) addOnce(set, bx, by);
        }
      }
  const CCellRect& r = rect[0];
  // The cell centre is the origin, so edges lie half a cell, 128 units, off: a single cell spans
  // -128 to 128. The radius is the distance to the farthest corner of the direction 0 rectangle.
  const int32_t xs[2] = {r.minX * 256 - 128, r.endX * 256 - 128}, ys[2] = {r.minY * 256 - 128, r.endY * 256 - 128};
  radius = 0;
  for (int32_t x : xs)
    for (int32_t y : ys) radius = std::max(radius, GameDistance(x, y));
}

// Writes the fields in a fixed order, each variable list preceded by its 32-bit length and the
// fixed arrays without one. Reordering a line or changing a field's width changes the byte layout.
std::vector<uint8_t> CModelData::Serialize() const {
  using model_data::Put;
  std::vector<uint8_t> out;
  for (const CMountPoint& e : mountPoints.entries) {
    Put(out, e.x), Put(out, e.y), Put(out, e.z);
    Put(out, e.frame), Put(out, e.direction), Put(out, e.minTurn), Put(out, e.maxTurn);
  }
  auto points = [&](const std::vector<CMountPointOffset>& list) {
    Put(out, static_cast<uint32_t>(list.size()));
    for (const auto& p : list) Put(out, p.x), Put(out, p.y), Put(out, p.z);
  };
  for (const auto& b : barrels) points(b);
  points(posedBullet), points(posedCannon), points(displacement);
  Put(out, displacementStart);
  for (int32_t v : extents) Put(out, v);
  const CModelFootprint& f = footprint;
  auto offsets = [&](const std::vector<CCellOffsetData>& list) {
    Put(out, static_cast<uint32_t>(list.size()));
    for (const auto& c : list) Put(out, c.x), Put(out, c.y);
  };
  for (const auto& cells : f.cells) {
    Put(out, static_cast<uint32_t>(cells.size()));
    for (const auto& c : cells) Put(out, c.x), Put(out, c.y), Put(out, c.corners), Put(out, c.height);
  }
  Put(out, f.singleCell), Put(out, f.highestCell), Put(out, f.radius);
  for (const CCellRect& r : f.rect) Put(out, r.minX), Put(out, r.minY), Put(out, r.endX), Put(out, r.endY);
  for (const auto& l : f.grown) offsets(l);
  for (const auto& l : f.crossGrown) offsets(l);
  for (const auto& l : f.outerRing) offsets(l);
  for (const auto& l : f.sideRing) offsets(l);
  for (const auto& l : f.openSides) {
    Put(out, static_cast<uint32_t>(l.size()));
    for (const auto& o : l) Put(out, o.x), Put(out, o.y), Put(out, o.side);
  }
  for (const auto& l : f.blocks) offsets(l);
  Put(out, animationLength), Put(out, hasFrameStates), Put(out, particle);
  return out;
}

// Replaces the whole description, so nothing of an earlier one survives. A one-cell model is
// marked as having no footprint, though its cell is still copied. BuildModelPatterns gets only the
// description and therefore comes after the copying.
void CModelData::FillModelDesc(CModelDesc* d) const {
  *d = CModelDesc{};
  d->bNoFootprint = footprint.singleCell != 0;
  d->nLeft = extents[0], d->nRight = extents[1], d->nFront = extents[2], d->nBack = extents[3];
  d->nHeight = extents[4];
  for (int q = 0; q < 4; ++q) {
    CFootprint& f = d->footprints[q];
    for (const auto& c : footprint.cells[q]) f.cells.push_back({c.x, c.y, c.height});
    for (const auto& c : footprint.outerRing[q]) f.border[0].push_back({c.x, c.y});
    for (const auto& c : footprint.sideRing[q]) f.border[1].push_back({c.x, c.y});
    // The open sides are the building's entrances.
    for (const auto& o : footprint.openSides[q]) d->entrances[q].push_back({o.x, o.y, o.side});
  }
  static_assert(kMountPointCount == kModelMountPoints);
  for (int32_t i = 0; i < kMountPointCount; ++i) {
    const CMountPoint& e = mountPoints.entries[i];
    d->mountPoints[i] = {e.x, e.y, e.z, e.frame, e.direction, e.minTurn, e.maxTurn};
    // The bit is shifted as a 64-bit value because the indices go up to 57.
    if (mountPoints.IsPresent(i)) d->mountMask |= uint64_t(1) << i;
  }
  const int32_t hit = FindMountPoint("HIT");
  if (mountPoints.IsPresent(hit)) {
    const CMountPoint& e = mountPoints.entries[hit];
    d->bHasHitPoint = true;
    d->hitPoint[0] = e.x, d->hitPoint[1] = e.y, d->hitPoint[2] = e.z;
  }
  for (int32_t b = 0; b < kBarrelCount; ++b)
    for (const CMountPointOffset& p : barrels[b]) d->barrelPoints[b].push_back({p.x, p.y, p.z});
  BuildModelPatterns(d);
}

// Without a geometry model the result is default data with a one-cell footprint of height 0, never
// null.
std::unique_ptr<CModelData> ComputeModelData(c_ENTITY_OBJECT* entity, const std::string& file) {
  auto data = std::make_unique<CModelData>();
  auto* instance = entity ? dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance()) : nullptr;
  c_GEOM_OBJECT* model = instance ? instance->m_model : nullptr;
  if (!model) {
    data->footprint.Compute({}, 0);
    return data;
  }
  // Detail levels are set to 0 while measuring. The old value is put back at the end, so a return
  // added in between would have to restore it too.
  const int32_t keepDetail = g_ModelDetailLevels;
  g_ModelDetailLevels = 0;
  // Mount points are read at animation time 0. The three steps after them pose the entity but put
  // it back to time 0 before they return, so the boxes further down are also taken at rest.
  entity->SetAnimationTime(0.0f);
  entity->Animate();
  entity->Update();
  data->mountPoints.FillFromModel(entity);
  data->ComputeBarrelPoints(entity, file);
  data->ComputePosedPoints(entity, file);
  data->ComputeDisplacementTrack(entity, file);
  c_AABB box{};
  const int32_t boxCount = model->GetBoxCount(instance);
  bool useBox = false;
  if (boxCount == 1) {
    model->GetBox(box, instance, 0);
    const int32_t w = WorldToMapUnits(box.max.x) - WorldToMapUnits(box.min.x);
    const int32_t d = WorldToMapUnits(box.max.y) - WorldToMapUnits(box.min.y);
    // A lone box supplies the extents unless it is about one cell square (within 5 of 256 map
    // units both ways), when the model's bounding box is used instead. A box of 24 x 24 world
    // units is passed over, one of 24 x 48 is used. Files in the large-unit map use their box
    // whatever its size.
    useBox = std::abs(w - 256) > 5 || std::abs(d - 256) > 5 || FindModelRecord(MODEL_MAP_LARGE_UNIT, file) != 0;
  }
  if (!useBox) model->GetModelBoundingBox(box, instance);
  int32_t* e = data->extents;
  // The order is left, right, front (maximum y), back (minimum y), height, and depth below the
  // origin, which is 0 when the model starts above it.
  e[0] = std::abs(WorldToMapUnits(box.min.x)), e[1] = std::abs(WorldToMapUnits(box.max.x));
  e[2] = std::abs(WorldToMapUnits(box.max.y)), e[3] = std::abs(WorldToMapUnits(box.min.y));
  e[4] = std::abs(WorldToMapUnits(box.max.z));
  e[5] = box.min.z <= 0.0f ? -WorldToMapUnits(box.min.z) : 0;
  std::vector<std::array<float, 6>> boxes;
  for (int32_t i = 0; i < boxCount; ++i) {
    c_AABB b{};
    model->GetBox(b, instance, i);
    boxes.push_back({b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z});
  }
  data->footprint.Compute(boxes, e[4]);
  data->animationLength = model_data::Whole(entity->GetStateLength(""));
  data->hasFrameStates = instance->m_frameState && instance->m_frameState->GetRecordCount() > 0 ? 1 : 0;
  g_ModelDetailLevels = keepDetail;
  return data;
}

// A file already cached is returned without looking at the entity, so the first entity measured
// settles the data for its file. A null entity makes this a pure lookup that may return null. The
// cache owns the result.
CModelData* GetModelData(const std::string& file, c_ENTITY_OBJECT* entity) {
  auto& cache = model_data::Cache();
  const std::string key = model_data::Lower(file);
  if (auto it = cache.find(key); it != cache.end()) return it->second.data.get();
  if (!entity) return nullptr;
  model_data::Entry& entry = cache[key];
  entry.data = ComputeModelData(entity, file);
  entry.data->FillModelDesc(&entry.desc);
  return entry.data.get();
}

CModelData* GetModelDataForName(const char* name) {
  int32_t variant = -1;
  const std::string file = ResolveModelFile(name, &variant);
  // The lookup without an entity comes first, so a model is loaded only on a miss. The temporary
  // entity serves the measuring and is gone on return.
  if (CModelData* data = GetModelData(file, nullptr)) return data;
  c_ENTITY_OBJECT entity(file.c_str(), 0);
  return GetModelData(file, &entity);
}

// Effects share the cache with models but have no boxes, so they get one cell as high as their
// bounds. Only the first call for a file reads the effect; if that call passed null, the extents
// keep their defaults for later calls too.
const CModelDesc* GetParticleModelDesc(const std::string& file, const c_PARTICLE_EFFECT* effect) {
  auto& cache = model_data::Cache();
  const std::string key = model_data::Lower(file);
  if (auto it = cache.find(key); it != cache.end()) return &it->second.desc;
  model_data::Entry& entry = cache[key];
  entry.data = std::make_unique<CModelData>();
  CModelData& d = *entry.data;
  d.particle = 1;
  if (effect) {
    const float* b = effect->BoundsWorld;  // minimum x, y, z, w, then maximum
    int32_t* e = d.extents;
    e[0] = std::abs(WorldToMapUnits(b[0])), e[1] = std::abs(WorldToMapUnits(b[4]));
    e[2] = std::abs(WorldToMapUnits(b[5])), e[3] = std::abs(WorldToMapUnits(b[1]));
    e[4] = std::abs(WorldToMapUnits(b[6]));
    e[5] = b[2] <= 0.0f ? -WorldToMapUnits(b[2]) : 0;
  }
  d.footprint.Compute({}, d.extents[4]);
  d.FillModelDesc(&entry.desc);
  return &entry.desc;
}

const CModelDesc* GetModelDescForFile(const std::string& file) {
  auto& cache = model_data::Cache();
  auto it = cache.find(model_data::Lower(file));
  return it == cache.end() ? nullptr : &it->second.desc;
}

// Finds the entry by the description's address, so a copy of a description gives null. It walks
// the whole cache.
const CModelData* ModelDataOfDesc(const CModelDesc* desc) {
  if (!desc) return nullptr;
  for (const auto& [key, entry] : model_data::Cache())
    if (&entry.desc == desc) return entry.data.get();
  return nullptr;
}

// Invalidates every data and description pointer handed out so far. The name maps have to be built
// again before further models are measured.
void FreeModelData() {
  model_data::Cache().clear();
  ClearRecordNameMaps();
}

int32_t CModelData::GetBarrelPoint(int32_t index, int32_t elevation, CMountPointOffset* out) const {
  *out = {};
  if (index < 0 || index >= kMountPointCount) return 0;
  const CMountPoint& e = mountPoints.entries[index];
  *out = {e.x, e.y, e.z};
  if (!mountPoints.IsPresent(index)) return 0;
  // Elevation -64 to 64 maps to slots 0 to 128, so -10 reads slot 54. Past the table, or for a
  // point without one, the rest position stays in out and the result is still 1; 0 means the point
  // is absent.
  const int32_t b = index - kBarrelPointIndex, k = elevation + 64;
  if (b >= 0 && b < kBarrelCount && k >= 0 && k < static_cast<int32_t>(barrels[b].size())) *out = barrels[b][k];
  return 1;
}

namespace model_data {
int32_t PosedPoint(const std::vector<CMountPointOffset>& posed, const CMountPoint& stored, int32_t value,
                   CMountPointOffset* out) {
  // The value is a record value number, not a list index. A result of 0 means the stored rest
  // position was written instead, unlike in GetBarrelPoint, where that fallback returns 1.
  const int32_t p = PoseIndexOf(value);
  if (p >= 0 && p < static_cast<int32_t>(posed.size())) {
    *out = posed[p];
    return 1;
  }
  *out = {stored.x, stored.y, stored.z};
  return 0;
}
}  // namespace model_data

int32_t CModelData::GetPosedBulletPoint(int32_t value, CMountPointOffset* out) const {
  return model_data::PosedPoint(posedBullet, mountPoints.entries[kBarrelPointIndex], value, out);
}

int32_t CModelData::GetPosedCannonPoint(int32_t value, CMountPointOffset* out) const {
  return model_data::PosedPoint(posedCannon, mountPoints.entries[0], value, out);
}

void CModelData::ComputeBarrelPoints(c_ENTITY_OBJECT* entity, const std::string& file) {
  using namespace model_data;
  const uint32_t weapon = FindModelRecord(MODEL_MAP_WEAPON, file);
  if (!weapon || !IsPosable(entity)) return;
  int32_t frames[kBarrelCount];
  bool any = false;
  for (int32_t b = 0; b < kBarrelCount; ++b) {
    frames[b] = mountPoints.IsPresent(kBarrelPointIndex + b) ? mountPoints.entries[kBarrelPointIndex + b].frame : -1;
    any = any || frames[b] >= 0;
  }
  if (!any) return;
  int32_t animation = 0;
  // The pose animation comes from the second row after the weapon's linked record. A 0 there
  // selects the default value, and without a usable record the barrels are measured at animation
  // 0.
  const CParamRecord* r2 = LinkedRecord(weapon, 2);
  if (r2 && r2->GetValueCount() > 8)
    animation = r2->GetInt(RV_BARREL_POSE_ANIMATION) ? r2->GetInt(RV_BARREL_POSE_ANIMATION)
                                                     : r2->GetInt(RV_BARREL_POSE_ANIMATION_DEFAULT);
  for (int32_t b = 0; b < kBarrelCount; ++b)
    if (frames[b] >= 0) barrels[b].resize(kBarrelElevations);
  // One pose serves all barrels, so the elevation is the outer loop. Slot e + 64 is what
  // GetBarrelPoint reads.
  for (int32_t e = -64; e <= 64; ++e) {
    Pose(entity, static_cast<float>(animation), static_cast<uint8_t>(e));
    for (int32_t b = 0; b < kBarrelCount; ++b)
      if (frames[b] >= 0) barrels[b][e + 64] = FramePoint(entity, frames[b]);
  }
  Pose(entity, 0.0f, 0);
}

void CModelData::ComputePosedPoints(c_ENTITY_OBJECT* entity, const std::string& file) {
  using namespace model_data;
  const uint32_t infantry = FindModelRecord(MODEL_MAP_INFANTRY, file);
  const int32_t bullet = mountPoints.IsPresent(kBarrelPointIndex) ? mountPoints.entries[kBarrelPointIndex].frame : -1;
  const int32_t cannon = mountPoints.IsPresent(MP_CANNON1) ? mountPoints.entries[MP_CANNON1].frame : -1;
  if (!infantry || !IsPosable(entity) || (bullet < 0 && cannon < 0)) return;
  const CParamRecord* r2 = LinkedRecord(infantry, 2);
  if (!r2 || r2->GetValueCount() <= 32) return;
  // A list stays empty when its mount point is absent, which makes PosedPoint fall back to the
  // stored entry.
  posedBullet.assign(bullet >= 0 ? kPoseCount : 0, CMountPointOffset{});
  posedCannon.assign(cannon >= 0 ? kPoseCount : 0, CMountPointOffset{});
  for (int32_t p = 0; p < kPoseCount; ++p) {
    Pose(entity, static_cast<float>(static_cast<uint32_t>(r2->GetInt(kPoseValues[p]))), 0);
    if (bullet >= 0) posedBullet[p] = FramePoint(entity, bullet);
    if (cannon >= 0) posedCannon[p] = FramePoint(entity, cannon);
  }
  Pose(entity, 0.0f, 0);
}

// Records how far a mount point, the first cannon or else FXENGINE, moves from its place at
// animation 0 over the unit's range of animation values. If a condition fails, the track stays
// empty and the start 0.
void CModelData::ComputeDisplacementTrack(c_ENTITY_OBJECT* entity, const std::string& file) {
  using namespace model_data;
  displacementStart = 0;
  const uint32_t unit = FindModelRecord(MODEL_MAP_UNIT, file);
  if (!unit || !IsPosable(entity)) return;
  const int32_t cannon = 0, engine = FindMountPoint("FXENGINE");
  const int32_t frame = mountPoints.IsPresent(cannon)   ? mountPoints.entries[cannon].frame
                        : mountPoints.IsPresent(engine) ? mountPoints.entries[engine].frame
                                                        : -1;
  const CParamRecord* r1 = LinkedRecord(unit, 0);
  const CParamRecord* r1b = LinkedRecord(unit, 1);
  if (frame < 0 || !r1 || !r1b) return;
  int32_t first = INT32_MAX, last = 0;
  bool counted = false;
  for (int32_t i = 0; i < r1->GetValueCount(); ++i)
    if (r1->GetInt(i) || r1b->GetInt(i)) {
      counted = true;
      first = std::min(first, r1->GetInt(i));
      last = std::max(last, r1b->GetInt(i));
    }
  // Records are outside data: a range past what a key file can animate
  // would only repeat frames, so it is refused before anything is allocated.
  const int64_t length = int64_t(last) - first + 1;
  if (!counted || last < first || length > kMaxDisplacementTrack) return;
  Pose(entity, 0.0f, 0);
  const CMountPointOffset base = FramePoint(entity, frame);
  displacement.resize(static_cast<size_t>(length));
  for (int64_t k = 0; k < length; ++k) {
    Pose(entity, static_cast<float>(first + k), 0);
    const CMountPointOffset p = FramePoint(entity, frame);
    displacement[static_cast<size_t>(k)] = {Short(p.x - base.x), Short(p.y - base.y), Short(p.z - base.z)};
  }
  displacementStart = first;
  Pose(entity, 0.0f, 0);
}

void InitModelNameMaps() { model_data::Maps().Reset(); }

// The pose index is kept, as it comes from a constant table and not from the records.
void ClearRecordNameMaps() {
  for (auto& m : model_data::Maps().maps) m.clear();
}

// Enters each named object record under its model name; of records sharing a name in a map the
// last one wins. The class is read from a table's first row and applied to all its rows.
void BuildRecordNameMaps() {
  ClearRecordNameMaps();
  auto& maps = model_data::Maps().maps;
  // Starting at table 1 keeps every id above 0, the value FindModelRecord returns for no match.
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nCategory != PARAM_CATEGORY_OBJECTS || table->GetRecordCount() == 0) continue;
    const uint32_t classId = static_cast<uint32_t>(table->GetRecord(0).GetInt(RV_CLASS_ID));
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const CParamRecord& record = table->GetRecord(r);
      const char* name = record.GetString(1);
      if (!name) continue;
      const std::string key = model_data::Lower(name);
      // Table 3, row 5 gives 0x00030005.
      const uint32_t id = (static_cast<uint32_t>(t) << 16) | static_cast<uint32_t>(r);
      const int32_t flags = record.GetInt(RV_OBJECT_FLAGS);
      if (IsClassOf(classId, CLASS_CANNON)) maps[MODEL_MAP_WEAPON][key] = id;
      // Infantry is tested first so that it never enters the unit map, even where its class also
      // counts as a unit. The large-unit map below is filled independently of this choice.
      if (IsClassOf(classId, CLASS_INFANTRY)) {
        maps[MODEL_MAP_INFANTRY][key] = id;
      } else if (IsClassOf(classId, CLASS_UNIT) && (flags & RECORD_FLAG_UNIT_MODEL)) {
        maps[MODEL_MAP_UNIT][key] = id;
      }
      if (IsClassOf(classId, CLASS_UNIT) && (flags & RECORD_FLAG_LARGE_UNIT)) maps[MODEL_MAP_LARGE_UNIT][key] = id;
    }
  }
}

uint32_t FindModelRecord(int32_t map, const std::string& name) {
  if (map < 0 || map > MODEL_MAP_LARGE_UNIT) return 0;
  const auto& m = model_data::Maps().maps[map];
  auto it = m.find(model_data::Lower(name));
  return it == m.end() ? 0 : it->second;
}

int32_t PoseIndexOf(int32_t valueNumber) {
  return valueNumber >= 0 && valueNumber < kPoseValueNumbers ? model_data::Maps().poseIndex[valueNumber] : -1;
}
