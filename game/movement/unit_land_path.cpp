/*
 * Turns a route into points with headings and moves a pose along them, one distance budget per
 * Step. The Build functions fill m_Points, put m_Step and m_Taken at the start and prepare the
 * first corner; Advance and PeekAhead then run Step and queue its results in m_Ring. m_Step is the
 * newest computed state and m_Taken the last one handed out, with the queued states between them.
 * The arc fields and m_nCornerState describe the corner at m_Step.index, so they must follow that
 * index. ReplaceLastPoint and SetSpeed make queued states stale and therefore call Restart, which
 * goes back to m_Taken.
 */
#include "game/movement/unit_land_path.h"

#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"
#include "game/world/route_map.h"
#include "game/movement/land_stream.h"

namespace unit_land_path {

struct Tables {
  int32_t sine[256];
  Tables() {
    for (int32_t i = 0; i < 256; ++i) sine[i] = static_cast<int32_t>(SinTable256(static_cast<uint8_t>(i)) * 65536.0);
  }
};
// The function-local static is built on the first call, and only once even if several threads get
// here together.
const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// Keeps the low 16 bits, so a value outside 0..65535 wraps: 65540 becomes 4 and -1 becomes 65535.
uint16_t U16(int64_t v) { return static_cast<uint16_t>(v); }
int32_t Dist(const CLandPoint& a, const CLandPoint& b) { return GameDistance(int32_t(b.x) - a.x, int32_t(b.y) - a.y); }
void WriteState(CStream* s, const CLandPathState& st) {
  WritePoint(s, st.pt);
  s->WriteU32(static_cast<uint32_t>(st.index));
  s->WriteU32(static_cast<uint32_t>(st.phase));
  s->WriteU32(static_cast<uint32_t>(st.acc));
}
void ReadState(CStream* s, CLandPathState& st) {
  ReadPoint(s, st.pt);
  s->ReadI32(&st.index);
  s->ReadI32(&st.phase);
  s->ReadI32(&st.acc);
}
// Packs the fields into separate bit ranges of three words. The signed ones go through uint32_t
// first, because widening an index of -1 directly would set all the upper bits and hide its
// neighbours.
void HashPathState(CStateHash& h, const CLandPathState& st) {
  h.AddU64(uint64_t(st.pt.x) | uint64_t(st.pt.y) << 16 | uint64_t(st.pt.z) << 32 | uint64_t(st.pt.dir[0]) << 48 |
           uint64_t(st.pt.dir[1]) << 56);
  h.AddU64(uint64_t(st.pt.dir[2]) | uint64_t(static_cast<uint32_t>(st.index)) << 8);
  h.AddU64(uint64_t(static_cast<uint32_t>(st.phase)) | uint64_t(static_cast<uint32_t>(st.acc)) << 32);
}
float FloatOfBits(int32_t bits) {
  float f;
  uint32_t u = static_cast<uint32_t>(bits);
  static_assert(sizeof f == sizeof u);
  __builtin_memcpy(&f, &u, 4);
  return f;
}
// The negated test also catches NaN, for which both comparisons are false. Such values give 0,
// since converting a double outside the int32_t range is undefined behaviour.
int32_t TruncProduct(int32_t r, float f) {
  double v = static_cast<double>(r) * static_cast<double>(f);
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace unit_land_path

using namespace unit_land_path;
using namespace land_stream;

// The mask wraps angles at 256, negative ones too: -1 reads entry 255. Cosine is the sine a
// quarter turn (64) further on.
int32_t LandSin(int32_t d) { return GetTables().sine[d & 255]; }
int32_t LandCos(int32_t d) { return GetTables().sine[(d + 64) & 255]; }

CUnitLandPath::CUnitLandPath() { Clear(); }

// Empties the points and the ring, but keeps speed and turn rate, so a path built next runs on
// without a new SetSpeed.
void CUnitLandPath::Clear() {
  m_Points.clear();
  m_Points.shrink_to_fit();
  m_nRead = m_nWrite = 0;
  m_nCornerState = 0;
  m_nArcRadius = 0;
  // The states keep their places (the unit's pose) but point at no route point.
  for (CLandPathState* st : {&m_Step, &m_Taken}) st->index = st->phase = st->acc = 0;
}

void CUnitLandPath::Append(const CLandPoint& p) { m_Points.push_back(p); }

void CUnitLandPath::PointHeadingTo(size_t from, const CLandPoint& to) {
  CLandPoint& p = m_Points[from];
  p.dir[0] = CalcAngle256(p.x, p.y, to.x, to.y);
}

// Every branch leaves at least two points, which the direction copy at the end relies on. A
// point's dir[0] is the heading of the leg that leaves it; the last point has no such leg and
// takes the target's directions if keep is set, otherwise those of the point before.
void CUnitLandPath::BuildFromCells(const CCellRoute* route, const CLandPoint& start, const CLandPoint& target,
                                   int32_t offsetX, int32_t offsetY, int32_t keep) {
  Clear();
  m_Step = CLandPathState{start, 0, 0, 0};
  m_Taken = m_Step;
  Append(start);
  const int32_t cells = route ? route->GetCount() : 0;
  if (cells <= 0) {
    Append(target);
    // A leg of zero length has no heading, so the start's own direction stays when both places
    // coincide.
    if (start.x != target.x || start.y != target.y) PointHeadingTo(0, target);
    if (!keep) {
      m_Points[1].dir[0] = m_Points[0].dir[0];
      m_Points[1].dir[1] = m_Points[0].dir[1];
      m_Points[1].dir[2] = m_Points[0].dir[2];
    }
    ComputeCornerArc(0);
    return;
  }
  if (cells == 1) {
    bool appended = false;
    // Cuts the straight line into legs of 1024. A distance of 2500 gives points at 1024 and 2048
    // and then the target. The reference cur is fetched anew on each pass because Append may move
    // the vector's storage.
    for (;;) {
      const CLandPoint& cur = m_Points.back();
      const int32_t d = Dist(cur, target);
      if (d <= 1024) break;
      CLandPoint next;
      next.x = U16(cur.x + (int64_t(target.x) - cur.x) * 1024 / d);
      next.y = U16(cur.y + (int64_t(target.y) - cur.y) * 1024 / d);
      next.z = start.z;
      PointHeadingTo(m_Points.size() - 1, next);
      Append(next);
      appended = true;
    }
    // Avoids a tiny last leg: at a distance of 2060 the second cut lands at 2048, and with only 12
    // left that point is moved onto the target instead of adding another one.
    if (appended && Dist(m_Points.back(), target) <= 32) {
      CLandPoint& last = m_Points.back();
      last.x = target.x;
      last.y = target.y;
      last.z = target.z;
    } else {
      PointHeadingTo(m_Points.size() - 1, target);
      Append(target);
    }
  } else {
    for (int32_t i = 0; i < cells; ++i) {
      CLandPoint p;
      if (i + 1 < cells) {
        // Cells are 256 units wide and the point is the cell's centre: cell 3 gives 3 * 256 + 128
        // = 896 before the offset. The last cell is replaced by the exact target.
        p.x = U16(int64_t(route->At(i).x) * 256 + 128 + offsetX);
        p.y = U16(int64_t(route->At(i).y) * 256 + 128 + offsetY);
      } else {
        p = target;
      }
      PointHeadingTo(m_Points.size() - 1, p);
      Append(p);
    }
  }
  CLandPoint& last = m_Points.back();
  const CLandPoint& before = m_Points[m_Points.size() - 2];
  for (int i = 0; i < 3; ++i) last.dir[i] = keep ? target.dir[i] : before.dir[i];
  ComputeCornerArc(0);
}

// Works like BuildFromCells but lets the local grid convert the cells, and does not split long
// lines: one cell or none gives just start and target.
void CUnitLandPath::BuildLocal(const CLocalWorld& local, const CCellRoute* route, const CLandPoint& start,
                               const CLandPoint& target, int32_t keep) {
  Clear();
  m_Step = CLandPathState{start, 0, 0, 0};
  m_Taken = m_Step;
  Append(start);
  const int32_t cells = route ? route->GetCount() : 0;
  for (int32_t i = 0; i < cells; ++i) {
    CLandPoint p;
    if (i + 1 < cells) {
      int32_t x = 0, y = 0;
      local.ToWorld(route->At(i).x, route->At(i).y, &x, &y);
      p.x = U16(x);
      p.y = U16(y);
    } else {
      p = target;
    }
    PointHeadingTo(m_Points.size() - 1, p);
    Append(p);
  }
  if (cells <= 0) {
    PointHeadingTo(0, target);
    Append(target);
  }
  CLandPoint& last = m_Points.back();
  const CLandPoint& before = m_Points[m_Points.size() - 2];
  for (int i = 0; i < 3; ++i) last.dir[i] = keep ? target.dir[i] : before.dir[i];
  ComputeCornerArc(0);
}

int32_t CUnitLandPath::ReplaceLastPoint(int32_t x, int32_t y) {
  const int32_t count = GetCount();
  // The last point may move only while it is well ahead. With 6 points a taken index of 2 passes
  // and 3 is refused, so the three points of the current corner are never the ones changed here.
  if (count == 0 || GetMark() >= count - 3) return 0;
  CLandPoint& last = m_Points.back();
  last.x = U16(x);
  last.y = U16(y);
  PointHeadingTo(m_Points.size() - 2, last);
  last.dir[0] = m_Points[m_Points.size() - 2].dir[0];
  // States already queued may have been stepped along the old last leg, so they are dropped.
  Restart();
  return 1;
}

// Queued states were stepped with the old values and must be computed again. Unchanged values
// return without this work, so repeated calls keep the ring.
void CUnitLandPath::SetSpeed(int32_t speed, int32_t turnRate) {
  if (speed != m_nSpeed || turnRate != m_nTurnRate) {
    m_nSpeed = speed;
    m_nTurnRate = turnRate;
    Restart();
  }
}

// Drops the states not yet taken and resumes from the last one handed out. The arc is computed
// after m_Step is reset, because ComputeCornerArc reads m_Step.index.
void CUnitLandPath::Restart() {
  m_nRead = m_nWrite = 0;
  m_Step = m_Taken;
  ComputeCornerArc(0);
}

// Here k = 0 is the state the next Advance will hand out. Missing states are stepped and stay
// queued, so looking ahead does not alter the course. Past the end of the path the last queued
// state is repeated; with nothing queued, index -1 tells the caller that no state is left.
CLandPathState CUnitLandPath::PeekAhead(int32_t k) {
  if (k < 0) k = 0;
  // One slot stays free, as equal read and write indices mean an empty ring. With 257 slots at
  // most 256 states fit, so the largest k is 255.
  if (k > kRing - 2) k = kRing - 2;
  while (m_Step.index < GetCount() && RingSize() <= k) {
    m_Ring[m_nWrite] = Step(m_nSpeed, m_nTurnRate);
    m_nWrite = (m_nWrite + 1) % kRing;
  }
  const int32_t size = RingSize();
  if (size == 0) {
    CLandPathState s = m_Step;
    s.index = -1;
    s.phase = 0;
    s.acc = 0;
    return s;
  }
  return m_Ring[(m_nRead + (k < size - 1 ? k : size - 1)) % kRing];
}

// Must clamp k and pick the slot exactly as PeekAhead does, or the two would give different
// answers for the same k.
bool CUnitLandPath::PeekStepped(int32_t k, CLandPathState* out) const {
  if (k < 0) k = 0;
  if (k > kRing - 2) k = kRing - 2;
  const int32_t size = RingSize();
  if (m_Step.index < GetCount() && size <= k) return false;
  if (size == 0) {
    *out = m_Step;
    out->index = -1;
    out->phase = 0;
    out->acc = 0;
    return true;
  }
  *out = m_Ring[(m_nRead + (k < size - 1 ? k : size - 1)) % kRing];
  return true;
}

// Tops the ring up to kLookAhead states and takes the oldest. Once the path has ended and the ring
// is empty, it keeps returning the last taken state.
const CLandPathState& CUnitLandPath::Advance() {
  while (m_Step.index < GetCount() && RingSize() < kLookAhead) {
    m_Ring[m_nWrite] = Step(m_nSpeed, m_nTurnRate);
    m_nWrite = (m_nWrite + 1) % kRing;
  }
  if (RingSize() > 0) {
    m_Taken = m_Ring[m_nRead];
    m_nRead = (m_nRead + 1) % kRing;
  }
  return m_Taken;
}

// The stepping gets to the end before the unit does, so the queued states must be used up as well.
bool CUnitLandPath::IsFinished() const { return m_Points.empty() || (m_Step.index >= GetCount() && RingSize() == 0); }

const CLandPoint& CUnitLandPath::GetPoint(int32_t k) const {
  static const CLandPoint none;
  const int32_t count = GetCount();
  if (count == 0) return none;
  // k counts from the point being approached and is clamped to the path at both ends; 64 bits keep
  // a very large k from overflowing the sum.
  int64_t i = int64_t(GetMark()) + k;
  if (i > count - 1) i = count - 1;
  if (i < 0) i = 0;
  return m_Points[static_cast<size_t>(i)];
}

// Finds the circle that leaves the incoming leg k units before the corner and joins the outgoing
// leg k units after it. With k = 100 and headings 0 and 64 the radius is 100, the arc starts at y
// - 100, ends at x + 100, and its centre is at (x + 100, y - 100). The radius is negative when the
// heading falls along the turn. The first and last points get no arc.
void CUnitLandPath::ComputeCornerArc(int32_t k) {
  const int32_t i = m_Step.index, count = GetCount();
  if (i <= 0 || i >= count - 1) {
    m_nArcRadius = 0;
    m_nCornerState = 0;
    return;
  }
  const CLandPoint& prev = m_Points[static_cast<size_t>(i - 1)];
  const CLandPoint& p = m_Points[static_cast<size_t>(i)];
  const CLandPoint& next = m_Points[static_cast<size_t>(i + 1)];
  if (k == 0) {
    const int32_t a = Dist(prev, p), b = Dist(p, next);
    // A third of the shorter leg leaves room for the arc of the neighbouring corner on the same
    // leg: legs of 256 and 900 give 85.
    k = (a < b ? a : b) / 3;
  }
  const int32_t din = prev.dir[0], dout = p.dir[0];
  // SignedByte takes the short way round, so headings 250 and 3 differ by 9, not 247. Below 8
  // there is no arc; state 2 makes Step drive onto the point and turn while driving on.
  if (std::abs(SignedByte(din - dout)) < 8) {
    m_nArcRadius = 0;
    m_nCornerState = 2;
    return;
  }
  const int64_t s1 = int64_t(LandSin(din)) * k, c1 = int64_t(LandCos(din)) * k;
  const int64_t s2 = int64_t(LandSin(dout)) * k, c2 = int64_t(LandCos(dout)) * k;
  const int64_t q1x = LandSin(din + 64), q1y = LandCos(din + 64);
  const int64_t q2x = LandSin(dout + 64), q2y = LandCos(dout + 64);
  int64_t r;
  // Both axes give the same radius in exact arithmetic. The one with the larger sum is divided,
  // which loses less to rounding.
  if (std::llabs(s2 + s1) > std::llabs(c2 + c1)) {
    if (q1x == q2x) {
      m_nArcRadius = 0;
      m_nCornerState = 2;
      return;
    }
    r = (s2 + s1) / (q1x - q2x);
  } else {
    if (q1y == q2y) {
      m_nArcRadius = 0;
      m_nCornerState = 2;
      return;
    }
    r = (c2 + c1) / (q1y - q2y);
  }
  m_nArcRadius = static_cast<int32_t>(r);
  m_ArcStart = CLandPoint{U16(p.x - s1 / 65536), U16(p.y - c1 / 65536), 0, {0, 0, 0}};
  m_ArcEnd = CLandPoint{U16(p.x + s2 / 65536), U16(p.y + c2 / 65536), 0, {0, 0, 0}};
  // The centre is reckoned from the arc's start and from its end, and the two results are averaged
  // to even out rounding.
  const int64_t cx = p.x + ((r * q2x + s2) / 65536 + (r * q1x - s1) / 65536) / 2;
  const int64_t cy = p.y + ((r * q2y + c2) / 65536 + (r * q1y - c1) / 65536) / 2;
  m_ArcCentre = CLandPoint{U16(cx), U16(cy), 0, {0, 0, 0}};
}

// The caller must make sure that dist is not 0.
void CUnitLandPath::MoveToward(CLandPoint& pos, const CLandPoint& to, int32_t a, int32_t dist) {
  pos.x = U16(pos.x + (int64_t(to.x) - pos.x) * a / dist);
  pos.y = U16(pos.y + (int64_t(to.y) - pos.y) * a / dist);
}

void CUnitLandPath::StepOnto(CLandPathState& s, const CLandPoint& to) {
  s.pt.x = to.x;
  s.pt.y = to.y;
}

bool CUnitLandPath::NextPoint(CLandPathState& s) {
  ++s.index;
  if (s.index >= GetCount()) return false;
  ComputeCornerArc(0);
  return true;
}

// Spends the distance a on as many legs and arcs as it covers, so one call can pass several
// points. After a point is passed, continue fetches p, hp and the radius again for the new index.
CLandPathState& CUnitLandPath::Step(int32_t a, int32_t turnRate) {
  CLandPathState& s = m_Step;
  const int32_t count = GetCount();
  while (a > 0) {
    if (s.index < 0 || s.index >= count) break;
    uint8_t& h = s.pt.dir[0];
    const CLandPoint& p = m_Points[static_cast<size_t>(s.index)];
    const int32_t hp = p.dir[0];
    const int64_t r = m_nArcRadius;
    if (r != 0) {
      if (s.phase == 0) {
        const int32_t d = Dist(s.pt, m_ArcStart);
        if (d <= a) {
          StepOnto(s, m_ArcStart);
          a -= d;
          // On the arc, acc is heading times radius, which keeps fractions of a heading step
          // between calls.
          s.acc = static_cast<int32_t>(int64_t(h) * r);
          s.phase = 1;
        }
      }
      if (s.phase == 1) {
        const int32_t e = Dist(s.pt, m_ArcEnd);
        if (e > a) {
          // The turn rate limits progress on the arc. With radius 100 and a = 10, drive adds 400,
          // which is 4 heading units; a turn rate of 3 cuts that to 300. With radius -100 the same
          // addition lowers the heading: 64 starts at -6400, and -6000 gives 60.
          const int64_t turn = std::llabs(r) * turnRate, drive = int64_t(40) * a;
          s.acc = static_cast<int32_t>(s.acc + (drive < turn ? drive : turn));
          const int64_t hh = s.acc / r, m = s.acc % r;
          h = static_cast<uint8_t>(hh);
          // Blends the points for headings h and h + 1 by the remainder m, so the unit glides
          // between heading steps instead of jumping.
          const int64_t px = LandSin(h + 65) * m + LandSin(h + 64) * (r - m);
          const int64_t py = LandCos(h + 65) * m + LandCos(h + 64) * (r - m);
          s.pt.x = U16(m_ArcCentre.x - px / 65536);
          s.pt.y = U16(m_ArcCentre.y - py / 65536);
          a = 0;
          break;
        }
        StepOnto(s, m_ArcEnd);
        for (int i = 0; i < 3; ++i) s.pt.dir[i] = p.dir[i];
        a -= e;
        s.phase = 0;
        if (!NextPoint(s)) break;
        continue;
      }
    }
    const int32_t v = Dist(s.pt, p);
    // State 1: the corner point has been reached, and the unit already drives to the next point
    // while its heading catches up by turnRate per call.
    if (m_nCornerState == 1) {
      if (s.index + 1 >= count) {
        m_nCornerState = 0;
        continue;
      }
      const CLandPoint& next = m_Points[static_cast<size_t>(s.index + 1)];
      const int32_t w = Dist(s.pt, next);
      if (w > a && w > 0) {
        MoveToward(s.pt, next, a, w);
        const int32_t diff = SignedByte(h - hp);
        if (std::abs(diff) <= turnRate) {
          h = static_cast<uint8_t>(hp);
          m_nCornerState = 0;
          ++s.index;
          if (s.index < count) ComputeCornerArc(0);
        } else {
          h = static_cast<uint8_t>(diff > 0 ? h - turnRate : h + turnRate);
        }
        break;
      }
      m_nCornerState = 0;
      if (!NextPoint(s)) break;
      continue;
    }
    if (v > a && v > 0) {
      MoveToward(s.pt, p, a, v);
      break;
    }
    if (m_nCornerState == 2) {
      StepOnto(s, p);
      a -= v;
      m_nCornerState = 1;
      continue;
    }
    // Without an arc the point is passed only once the heading matches, so at the start of a path
    // the unit first turns on the spot. From 10 to 250 at a turn rate of 5 it goes over 5, 0 and
    // 251.
    if (h == hp) {
      StepOnto(s, p);
      a -= v;
      if (!NextPoint(s)) break;
      continue;
    }
    const int32_t diff = SignedByte(h - hp);
    if (std::abs(diff) > turnRate) {
      h = static_cast<uint8_t>(diff > 0 ? h - turnRate : h + turnRate);
      break;
    }
    h = static_cast<uint8_t>(hp);
  }
  return s;
}

// Load reads the fields in this same order. All ring slots are written, used or not, so the ring's
// part has a fixed number of states.
void CUnitLandPath::Save(CStream* stream) const {
  stream->WriteU32(static_cast<uint32_t>(GetCount()));
  stream->WriteU32(0);
  for (const CLandPoint& p : m_Points) WritePoint(stream, p);
  for (const CLandPathState& st : m_Ring) WriteState(stream, st);
  stream->WriteU32(static_cast<uint32_t>(m_nRead));
  stream->WriteU32(static_cast<uint32_t>(m_nWrite));
  WriteState(stream, m_Step);
  WriteState(stream, m_Taken);
  for (const CLandPoint* p : {&m_ArcCentre, &m_ArcStart, &m_ArcEnd}) {
    stream->WriteU16(p->x);
    stream->WriteU16(p->y);
    stream->WriteU16(p->z);
  }
  stream->WriteU32(static_cast<uint32_t>(m_nArcRadius));
  stream->WriteU32(static_cast<uint32_t>(m_nSpeed));
  stream->WriteU32(static_cast<uint32_t>(m_nTurnRate));
  stream->WriteU32(static_cast<uint32_t>(m_nCornerState));
}

int CUnitLandPath::Load(CStream* stream) {
  Clear();
  int32_t count = 0, growBy = 0;
  stream->ReadI32(&count);
  stream->ReadI32(&growBy);
  if (!stream->IsOk()) return 0;
  // A point's fields take 9 bytes. A count that the rest of the stream cannot hold is refused
  // before resize allocates memory for it.
  if (count < 0 || int64_t(count) * 9 > stream->GetRemaining()) {
    Damaged(stream);
    return 0;
  }
  m_Points.resize(static_cast<size_t>(count));
  for (CLandPoint& p : m_Points) ReadPoint(stream, p);
  for (CLandPathState& st : m_Ring) ReadState(stream, st);
  stream->ReadI32(&m_nRead);
  stream->ReadI32(&m_nWrite);
  ReadState(stream, m_Step);
  ReadState(stream, m_Taken);
  for (CLandPoint* p : {&m_ArcCentre, &m_ArcStart, &m_ArcEnd}) {
    stream->ReadU16(&p->x);
    stream->ReadU16(&p->y);
    stream->ReadU16(&p->z);
  }
  stream->ReadI32(&m_nArcRadius);
  stream->ReadI32(&m_nSpeed);
  stream->ReadI32(&m_nTurnRate);
  stream->ReadI32(&m_nCornerState);
  if (!stream->IsOk()) {
    Clear();
    return 0;
  }
  // A path cleared by older builds kept the indices of its last states.
  if (count == 0 && m_nRead == m_nWrite)
    for (CLandPathState* st : {&m_Step, &m_Taken}) st->index = st->phase = st->acc = 0;
  // Index -1 and an index equal to count (path finished) are both valid here.
  auto stateOk = [&](const CLandPathState& st) {
    return st.index >= -1 && st.index <= count && (st.phase == 0 || st.phase == 1);
  };
  bool ok = m_nRead >= 0 && m_nRead < kRing && m_nWrite >= 0 && m_nWrite < kRing && stateOk(m_Step) &&
            stateOk(m_Taken) && m_nCornerState >= 0 && m_nCornerState <= 2;
  // The ring indices are checked first, since this walk ends only if m_nWrite is a real slot.
  for (int32_t i = m_nRead; ok && i != m_nWrite; i = (i + 1) % kRing) ok = stateOk(m_Ring[i]);
  if (!ok) {
    Clear();
    Damaged(stream);
    return 0;
  }
  if (!stream->IsVersionAtLeast(0x03025653)) {
    // The accumulators were angles in floating point; the arc is that of
    // the taken state's corner.
    Restart();
    // Needs the radius that Restart has just computed. The queued states, still in the old form,
    // were dropped by it.
    m_Taken.acc = TruncProduct(m_nArcRadius, FloatOfBits(m_Taken.acc));
    m_Step.acc = m_Taken.acc;
  }
  return 1;
}

// Hashes only the queued ring slots; leftovers in the others do not affect the result.
void CUnitLandPath::HashState(CStateHash& hash) const {
  hash.AddI32(GetCount());
  for (const CLandPoint& p : m_Points)
    hash.AddU64(uint64_t(p.x) | uint64_t(p.y) << 16 | uint64_t(p.z) << 32 | uint64_t(p.dir[0]) << 48 |
                uint64_t(p.dir[1]) << 56),
        hash.AddU32(p.dir[2]);
  hash.AddI32(RingSize());
  for (int32_t i = m_nRead; i != m_nWrite; i = (i + 1) % kRing) HashPathState(hash, m_Ring[i]);
  HashPathState(hash, m_Step);
  HashPathState(hash, m_Taken);
  for (const CLandPoint* p : {&m_ArcCentre, &m_ArcStart, &m_ArcEnd})
    hash.AddU64(uint64_t(p->x) | uint64_t(p->y) << 16 | uint64_t(p->z) << 32);
  hash.AddU64(uint64_t(static_cast<uint32_t>(m_nArcRadius)) | uint64_t(static_cast<uint32_t>(m_nSpeed)) << 32);
  hash.AddU64(uint64_t(static_cast<uint32_t>(m_nTurnRate)) | uint64_t(static_cast<uint32_t>(m_nCornerState)) << 32);
}
