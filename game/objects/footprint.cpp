// Footprint geometry and object queries of map objects; direction tables and
// the shared rotation matrix.
#include <array>
#include <cstdlib>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"

namespace footprint {

constexpr double kPi = 3.14159265358979323846;

struct Tables {
  std::array<double, 256> sine, cosine;
  Tables() {
    for (int k = 0; k < 256; ++k) {
      double a = 2.0 * kPi * k / 256.0;
      // Single precision in double entries, exact at the quarter turns.
      sine[k] = static_cast<float>(DetMath::Sin(a));
      cosine[k] = static_cast<float>(DetMath::Cos(a));
    }
    // Rows hold sine, then cosine, for steps 0, 64, 128 and 192. Exact values matter because Trunc
    // cuts toward zero: a factor a hair under 1 would turn an offset of 256 into 255.
    const double quarter[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (int q = 0; q < 4; ++q) {
      sine[q * 64] = quarter[q][0];
      cosine[q * 64] = quarter[q][1];
    }
  }
};

const Tables& Table() {
  static const Tables tables;
  return tables;
}

int32_t Trunc(double v) { return static_cast<int32_t>(v); }

// The point turned into quadrant 0 about the object when the heading is not
// a quarter turn, and the footprint to test it against.
const CFootprint* Frame(const CStoreable* o, const CPosition& point, CPosition* turned) {
  *turned = point;
  uint8_t heading = o->m_Dir.heading;
  // The low six bits are zero only at 0, 64, 128 and 192, and those go straight to FootprintOf.
  // For another heading, say 32, the point is turned by -32 (224 as a byte) and tested against the
  // footprint for heading 0.
  if (heading & 63) {
    RotatePointAbout(point, o->m_Pos, static_cast<uint8_t>(-heading), turned);
    heading = 0;
  }
  return o->FootprintOf(heading);
}

CStoreable::PlaceTest g_GroundTest = nullptr;
CStoreable::PlaceTest g_AirTest = nullptr;

}  // namespace footprint

double SinTable256(uint8_t k) { return footprint::Table().sine[k]; }
double CosTable256(uint8_t k) { return footprint::Table().cosine[k]; }

// Estimates the length without a square root: the largest component plus half the middle one plus
// a quarter of the smallest. Offsets 100, -200 and 40 give 200 + 50 + 10 = 260, where the true
// length is about 227. Working in 64 bits keeps the sum from overflowing before the cap.
int32_t ApproxDistance3(int32_t dx, int32_t dy, int32_t dz) {
  int64_t v[3] = {std::llabs(dx), std::llabs(dy), std::llabs(dz)};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (v[j] < v[j + 1]) std::swap(v[j], v[j + 1]);
  int64_t d = v[0] + v[1] / 2 + v[2] / 4;
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

// Turns an offset by dir; at 64 the offset (256, 0) becomes (0, -256). Each product is cut to an
// integer before the sum, and cutting the sum instead would shift some results by one unit.
void RotateOffset(int32_t x, int32_t y, uint8_t dir, int32_t* outX, int32_t* outY) {
  const double s = SinTable256(dir), c = CosTable256(dir);
  *outX = footprint::Trunc(y * s) + footprint::Trunc(x * c);
  *outY = footprint::Trunc(y * c) - footprint::Trunc(x * s);
}

void RotatePointAbout(const CPosition& point, const CPosition& centre, uint8_t dir, CPosition* out) {
  int32_t x = 0, y = 0;
  RotateOffset(point.x - centre.x, point.y - centre.y, dir, &x, &y);
  out->x = static_cast<uint16_t>(x + centre.x);
  out->y = static_cast<uint16_t>(y + centre.y);
  out->z = point.z;
}

// Shared result: each MakeRotation or MakeRotationRadians call overwrites it, so read it before
// the next call.
double g_RotationMatrix[3][3];

// Fills the shared matrix from heading, pitch and roll in radians, with pitch negated first. Zero
// angles give the identity, and heading alone turns x and y the same way as RotateOffset.
void MakeRotationRadians(double h, double p, double r) {
  const double q = -p;
  const double sh = DetMath::Sin(h), ch = DetMath::Cos(h);
  const double sq = DetMath::Sin(q), cq = DetMath::Cos(q);
  const double sr = DetMath::Sin(r), cr = DetMath::Cos(r);
  double(&m)[3][3] = g_RotationMatrix;
  m[0][0] = cr * ch - sr * sq * sh;
  m[0][1] = -(sr * ch * sq + cr * sh);
  m[0][2] = -cq * sr;
  m[1][0] = sh * cq;
  m[1][1] = ch * cq;
  m[1][2] = -sq;
  m[2][0] = cr * sq * sh + ch * sr;
  m[2][1] = cr * ch * sq - sr * sh;
  m[2][2] = cr * cq;
}

void MakeRotation(uint8_t heading, uint8_t pitch, uint8_t roll) {
  const double k = footprint::kPi / 128.0;
  MakeRotationRadians(heading * k, pitch * k, roll * k);
}

void TransformPoint(int32_t* x, int32_t* y, int32_t* z, uint8_t heading, uint8_t pitch, uint8_t roll) {
  MakeRotation(heading, pitch, roll);
  const double(&m)[3][3] = g_RotationMatrix;
  // The inputs are copied first because x, y and z are overwritten one by one while each result
  // needs all three.
  const double px = *x, py = *y, pz = *z;
  *x = footprint::Trunc(px * m[0][0] + py * m[1][0] + pz * m[2][0]);
  *y = footprint::Trunc(px * m[0][1] + py * m[1][1] + pz * m[2][1]);
  *z = footprint::Trunc(px * m[0][2] + py * m[1][2] + pz * m[2][2]);
}

// Null means a point object, which callers treat as its single cell or position. Any other object
// must have its model set before this is called.
const CFootprint* CStoreable::FootprintOf(uint8_t heading) const {
  if (IsPointObject()) return nullptr;
  return &m_Visual.pModel->Footprint(heading);
}

bool CStoreable::GetFootprintRect(int32_t cellX, int32_t cellY, uint8_t dir, CFootprintRect* out) const {
  const CFootprint* f = FootprintOf(dir);
  CFootprintRect r;
  if (f) r = f->rect;
  out->left = cellX + r.left;
  out->top = cellY + r.top;
  out->right = cellX + r.right;
  out->bottom = cellY + r.bottom;
  return f != nullptr;
}

bool CStoreable::FootprintContainsCell(int32_t cellX, int32_t cellY, uint8_t dir, int32_t x, int32_t y) const {
  const CFootprint* f = FootprintOf(dir);
  if (!f) return cellX == x && cellY == y;
  for (const CFootprintCell& c : f->cells)
    if (cellX + c.dx == x && cellY + c.dy == y) return true;
  return false;
}

bool CStoreable::FootprintContainsPoint(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p) const {
  const CFootprint* f = FootprintOf(dir);
  if (!f) return (p.x >> 8) == cellX && (p.y >> 8) == cellY;
  for (const CFootprintCell& c : f->cells) {
    // A cell covers 256 units with the far edge left out: cell 3 runs from 768 to 1023. Two
    // neighbouring cells therefore never claim the same point.
    int32_t x0 = (cellX + c.dx) * 256, y0 = (cellY + c.dy) * 256;
    if (p.x >= x0 && p.x < x0 + 256 && p.y >= y0 && p.y < y0 + 256) return true;
  }
  return false;
}

bool CStoreable::CellIsOnFootprintBorderAt(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p,
                                           int32_t second) const {
  const CFootprint* f = FootprintOf(dir);
  if (!f) return false;
  for (const CCellOffset& c : f->border[second ? 1 : 0])
    if ((p.x >> 8) == cellX + c.dx && (p.y >> 8) == cellY + c.dy) return true;
  return false;
}

int32_t CStoreable::GetCellTopHeight(int32_t x, int32_t y) const {
  if (const CFootprint* f = FootprintOf(m_Dir.heading))
    for (const CFootprintCell& c : f->cells)
      if (CellX() + c.dx == x && CellY() + c.dy == y) return m_Pos.z + c.nHeight;
  return m_Pos.z;
}

bool CStoreable::ContainsPoint(const CPosition& point, int32_t withHeight) {
  const int32_t h = ModelHeight();
  if (withHeight && (point.z < m_Pos.z || point.z > m_Pos.z + h)) return false;
  if (IsPointObject()) {
    // Half the side of a square around the position: infantry take half a cell's width, other
    // point objects a full cell of 256.
    const int32_t r = IsClassOf(GetClassID(), CLASS_INFANTRY) ? 64 : 128;
    return std::abs(point.x - m_Pos.x) <= r && std::abs(point.y - m_Pos.y) <= r;
  }
  CPosition p;
  const CFootprint* f = footprint::Frame(this, point, &p);
  // The bounding rectangle spans whole cells, each 128 either side of its
  // centre.
  if (p.x < m_Pos.x + f->rect.left * 256 - 128 || p.x > m_Pos.x + f->rect.right * 256 + 128) return false;
  if (p.y < m_Pos.y + f->rect.top * 256 - 128 || p.y > m_Pos.y + f->rect.bottom * 256 + 128) return false;
  for (const CFootprintCell& c : f->cells) {
    // Both edges count here, unlike in FootprintContainsPoint, so a point midway between two cells
    // matches either. Height is checked per cell, so a point below the model's top can still lie
    // above a low cell and miss.
    if (std::abs(p.x - (m_Pos.x + c.dx * 256)) <= 128 && std::abs(p.y - (m_Pos.y + c.dy * 256)) <= 128 &&
        (!withHeight || p.z <= m_Pos.z + c.nHeight))
      return true;
  }
  return false;
}

// Measures from this object's position to the nearest cell centre of the other, so swapping the
// two objects can change the answer. A null object gives 0.
uint32_t CStoreable::DistanceTo(const CStoreable* other) const {
  if (!other) return 0;
  if (other->IsPointObject()) return static_cast<uint32_t>(GameDistance(other->m_Pos.x - m_Pos.x, other->m_Pos.y - m_Pos.y));
  uint32_t best = 0xFFFFFFFFu;
  for (const CFootprintCell& c : other->FootprintOf(other->m_Dir.heading)->cells) {
    uint32_t d = static_cast<uint32_t>(
        GameDistance(other->m_Pos.x + c.dx * 256 - m_Pos.x, other->m_Pos.y + c.dy * 256 - m_Pos.y));
    if (d < best) best = d;
  }
  return best;
}

uint32_t CStoreable::DistanceToCell(int32_t x, int32_t y) const {
  const int32_t cx = x * 256 + 128, cy = y * 256 + 128;
  if (IsPointObject()) return static_cast<uint32_t>(GameDistance(cx - m_Pos.x, cy - m_Pos.y));
  uint32_t best = 0xFFFFFFFFu;
  for (const CFootprintCell& c : FootprintOf(m_Dir.heading)->cells) {
    uint32_t d = static_cast<uint32_t>(GameDistance(cx - (m_Pos.x + c.dx * 256), cy - (m_Pos.y + c.dy * 256)));
    if (d < best) best = d;
  }
  return best;
}

void CStoreable::NearestPointOf(const CStoreable* other, CPosition* out) const {
  *out = other->m_Pos;
  if (other->IsPointObject()) return;
  int32_t best = INT32_MAX;
  for (const CFootprintCell& c : other->FootprintOf(other->m_Dir.heading)->cells) {
    int32_t x = other->m_Pos.x + c.dx * 256, y = other->m_Pos.y + c.dy * 256;
    int32_t d = GameDistance(x - m_Pos.x, y - m_Pos.y);
    if (d < best) {
      best = d;
      out->x = static_cast<uint16_t>(x);
      out->y = static_cast<uint16_t>(y);
    }
  }
}

void CStoreable::NearestFootprintCell(const CPosition& p, int32_t* outX, int32_t* outY) const {
  *outX = CellX();
  *outY = CellY();
  const CFootprint* f = FootprintOf(m_Dir.heading);
  if (!f || f->cells.size() <= 1) return;
  int32_t best = INT32_MAX;
  for (const CFootprintCell& c : f->cells) {
    int32_t x = CellX() + c.dx, y = CellY() + c.dy;
    int32_t d = GameDistance(x * 256 + 128 - p.x, y * 256 + 128 - p.y);
    if (d < best) {
      best = d;
      *outX = x;
      *outY = y;
    }
  }
}

// Tests sample points instead of the whole body: base and top for a point object, plus the middle
// when it is taller than 256; base, middle and top for each footprint cell. A distance equal to
// range fails. The nearest distance is written even when the result is false.
bool CStoreable::IsWithinRange3D(const CPosition& point, int32_t range, int32_t* outDistance) {
  const int32_t h = ModelHeight();
  int32_t best = INT32_MAX;
  auto take = [&](int32_t x, int32_t y, int32_t z) {
    int32_t d = ApproxDistance3(x - point.x, y - point.y, z - point.z);
    if (d < best) best = d;
  };
  if (IsPointObject()) {
    take(m_Pos.x, m_Pos.y, m_Pos.z);
    take(m_Pos.x, m_Pos.y, m_Pos.z + h);
    if (h > 256) take(m_Pos.x, m_Pos.y, m_Pos.z + h / 2);
  } else {
    CPosition p;
    const CFootprint* f = footprint::Frame(this, point, &p);
    for (const CFootprintCell& c : f->cells) {
      int32_t x = m_Pos.x + c.dx * 256, y = m_Pos.y + c.dy * 256;
      for (int32_t z : {int32_t(m_Pos.z), m_Pos.z + c.nHeight / 2, m_Pos.z + c.nHeight}) {
        int32_t d = ApproxDistance3(x - p.x, y - p.y, z - p.z);
        if (d < best) best = d;
      }
    }
  }
  if (outDistance) *outDistance = best;
  return best < range;
}

bool CStoreable::IsFacingWithin(const CPosition& p, uint8_t direction, int32_t halfAngle, const CPosition& target) {
  uint8_t toTarget = CalcAngle256(p.x, p.y, target.x, target.y);
  // The signed byte takes the short way round the circle: from direction 250 to 5 the difference
  // -245 becomes 11, which passes a half angle of 16. The largest possible value is 128, directly
  // behind.
  int32_t diff = std::abs(static_cast<int32_t>(static_cast<int8_t>(toTarget - direction)));
  return diff <= halfAngle;
}

bool CStoreable::IsWithinRangeAndAngle(const CPosition& point, int32_t range, uint8_t direction, int32_t halfAngle,
                                       int32_t* outDistance) {
  // A half angle of -128 switches the angle test off and measures in three dimensions; other
  // values compare flat distances only.
  if (halfAngle == -128) return IsWithinRange3D(point, range, outDistance);
  if (IsPointObject()) {
    CPosition hit;
    GetHitPosition(&hit);
    int32_t d = GameDistance(hit.x - point.x, hit.y - point.y);
    if (outDistance) *outDistance = d;
    return d < range && IsFacingWithin(point, direction, halfAngle, hit);
  }
  CPosition p = point;
  uint8_t dir = direction;
  uint8_t heading = m_Dir.heading;
  // Point and direction must turn together to keep the angle between them: with heading 32,
  // direction 100 becomes 68 and the cells for heading 0 are used.
  if (heading & 63) {
    RotatePointAbout(point, m_Pos, static_cast<uint8_t>(-heading), &p);
    dir = static_cast<uint8_t>(direction - heading);
    heading = 0;
  }
  int32_t best = range;
  bool taken = false;
  for (const CFootprintCell& c : FootprintOf(heading)->cells) {
    CPosition cell = m_Pos;
    cell.x = static_cast<uint16_t>(m_Pos.x + c.dx * 256);
    cell.y = static_cast<uint16_t>(m_Pos.y + c.dy * 256);
    int32_t d = GameDistance(cell.x - p.x, cell.y - p.y);
    if (d < range && d < best && IsFacingWithin(p, dir, halfAngle, cell)) {
      best = d;
      taken = true;
    }
  }
  // Written only when some cell passes both tests, whereas a point object reports its distance
  // even on failure. Read it only after a true result.
  if (outDistance && taken) *outDistance = best;
  return taken;
}

void CStoreable::GetHitPosition(CPosition* out) {
  *out = m_Pos;
  const CModelDesc* model = m_Visual.pModel;
  if (!model || !model->bHasHitPoint) {
    out->z = static_cast<uint16_t>(m_Pos.z + m_nHalfHeight);
    return;
  }
  int32_t dx = 0, dy = 0;
  // Masking rounds the heading down to a quarter turn, so 100 is treated as 64.
  RotateOffset(model->hitPoint[0], model->hitPoint[1], static_cast<uint8_t>(m_Dir.heading & 0xC0), &dx, &dy);
  out->x = static_cast<uint16_t>(m_Pos.x + dx);
  out->y = static_cast<uint16_t>(m_Pos.y + dy);
  // A hit point less than 5 below the model's top, or above it, gives way to m_nHalfHeight: with a
  // model height of 100, 96 is replaced and 95 is kept.
  int32_t dz = model->hitPoint[2] > ModelHeight() - 5 ? m_nHalfHeight : model->hitPoint[2];
  out->z = static_cast<uint16_t>(m_Pos.z + dz);
}

void CStoreable::SetPlaceTests(PlaceTest ground, PlaceTest air) {
  footprint::g_GroundTest = ground;
  footprint::g_AirTest = air;
}

// Looks through the border cells for the one nearest to p, with free cells ranking before occupied
// ones. When it returns false, outX and outY are untouched.
bool CStoreable::FindFreeCellNear(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p, int32_t second,
                                  int32_t allowOccupied, int32_t height, int32_t* outX, int32_t* outY) {
  // The model's border lists, also those around a one-cell model (a point
  // object has no footprint of its own but still has neighbours).
  const CFootprint* f = m_Visual.pModel ? &m_Visual.pModel->Footprint(dir) : nullptr;
  if (!f || !m_pWorld) return false;
  bool found = false, foundFree = false;
  int32_t best = INT32_MAX;
  for (const CCellOffset& c : f->border[second ? 1 : 0]) {
    int32_t x = cellX + c.dx, y = cellY + c.dy;
    int32_t px = x * 256 + 128, py = y * 256 + 128;
    bool free;
    if (height != 0) {
      free = !footprint::g_AirTest || footprint::g_AirTest(m_pWorld, px, py, height, 128);
    } else {
      uint8_t* occupancy = m_pWorld->OccupancyAt(x, y);
      if (!occupancy) continue;
      uint8_t cell = m_pWorld->GetCellByte(x, y);
      // These cells are out even with allowOccupied, which only excuses a failed place test: the
      // low four bits may be at most 2, and bit 0x10 and the occupancy bit must be clear.
      if ((cell & 0x0F) > 2 || (cell & 0x10) || (*occupancy & 0x1)) continue;
      free = !footprint::g_GroundTest || footprint::g_GroundTest(m_pWorld, px, py, 0, 128);
    }
    if (!free && (!allowOccupied || foundFree)) continue;
    int32_t d = GameDistance(px - p.x, py - p.y);
    // The first free cell replaces an occupied one whatever the distance: after an occupied cell
    // at 100, a free one at 400 is taken, and from then on only a nearer free one replaces it.
    if ((free && !foundFree) || d < best) {
      best = d;
      *outX = x;
      *outY = y;
      found = true;
      if (free) foundFree = true;
    }
  }
  return found;
}

namespace footprint {

BuildingSellTest g_SellTest = nullptr;

CStoreable* FindOnCell(CObjectWorld* world, int32_t x, int32_t y, bool passives) {
  uint8_t* occupancy = world ? world->OccupancyAt(x, y) : nullptr;
  if (!occupancy || !(*occupancy & 0x1)) return nullptr;
  for (CStoreable* o = world->GetBlockHead(x >> 2, y >> 2); o; o = o->m_pNext) {
    // A listed object may belong to another; the topmost owner is the one judged and returned.
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    const uint32_t id = top->GetClassID();
    // A building counts unless the sell test refuses it; a passive counts only when asked for and
    // when both bits of 0x300 are clear in its record.
    bool candidate = false;
    if (IsClassOf(id, CLASS_BUILDING))
      candidate = !g_SellTest || g_SellTest(top);
    else if (passives && IsClassOf(id, CLASS_PASSIVE))
      candidate = (top->RecordInt(RV_PASSIVE_FLAGS) & 0x300) == 0;
    if (candidate && top->OccupiesCell(x, y)) return top;
  }
  return nullptr;
}

}  // namespace footprint

void SetBuildingSellTest(BuildingSellTest test) { footprint::g_SellTest = test; }

CStoreable* FindBuildingAtCell(CObjectWorld* world, int32_t x, int32_t y) {
  return footprint::FindOnCell(world, x, y, false);
}

CStoreable* FindBuildingOrPassiveAtCell(CObjectWorld* world, int32_t x, int32_t y) {
  return footprint::FindOnCell(world, x, y, true);
}
