// CUnitLandPath: the path a land unit follows. Route points built from a
// world cell route, a straight line or a local-grid route; corners taken on
// arcs; one state per tick, with up to 32 future states precomputed in a
// ring so the controller can look ahead for collisions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CCellRoute;
class CLocalWorld;
class CStream;
class CStateHash;

// A route point: position and the three direction bytes (heading first).
struct CLandPoint {
  uint16_t x = 0, y = 0, z = 0;
  uint8_t dir[3] = {0, 0, 0};
  bool SamePlace(const CLandPoint& o) const { return x == o.x && y == o.y && z == o.z; }
};

// One tick's result: a point, the index of the point being approached, the
// arc phase (0 before the corner's arc, 1 on it) and the arc accumulator.
struct CLandPathState {
  CLandPoint pt;
  int32_t index = 0, phase = 0, acc = 0;
};

// Sine and cosine of d * 2 pi / 256 times 65536, truncated toward zero.
int32_t LandSin(int32_t d);
int32_t LandCos(int32_t d);

class CUnitLandPath {
 public:
  static constexpr int32_t kRing = 257;
  static constexpr int32_t kLookAhead = 32;

  CUnitLandPath();

  void Clear();
  // route may be null; a route of one cell is a straight line to target.
  void BuildFromCells(const CCellRoute* route, const CLandPoint& start, const CLandPoint& target, int32_t offsetX,
                      int32_t offsetY, int32_t keepTargetDirection);
  // A route over the local grid of the frame (cells map to their centres).
  void BuildLocal(const CLocalWorld& local, const CCellRoute* route, const CLandPoint& start,
                  const CLandPoint& target, int32_t keepTargetDirection);
  int32_t ReplaceLastPoint(int32_t x, int32_t y);
  void SetSpeed(int32_t speed, int32_t turnRate);
  void Restart();
  CLandPathState PeekAhead(int32_t k);
  // What PeekAhead(k) answers, when that needs no new state; false when it
  // would step the path first.
  bool PeekStepped(int32_t k, CLandPathState* out) const;
  const CLandPathState& Advance();
  bool IsFinished() const;
  const CLandPoint& GetPoint(int32_t k) const;
  CLandPathState& Step(int32_t distance, int32_t turnRate);
  void ComputeCornerArc(int32_t k);

  int32_t GetCount() const { return static_cast<int32_t>(m_Points.size()); }
  const CLandPoint& PointAt(int32_t i) const { return m_Points[static_cast<size_t>(i)]; }
  int32_t GetMark() const { return m_Taken.index; }
  int32_t RingSize() const { return (m_nWrite - m_nRead + kRing) % kRing; }
  const CLandPathState& GetTaken() const { return m_Taken; }
  const CLandPathState& GetStepState() const { return m_Step; }
  CLandPathState& Taken() { return m_Taken; }
  int32_t GetArcRadius() const { return m_nArcRadius; }
  const CLandPoint& GetArcStart() const { return m_ArcStart; }
  const CLandPoint& GetArcEnd() const { return m_ArcEnd; }
  const CLandPoint& GetArcCentre() const { return m_ArcCentre; }
  int32_t GetCornerState() const { return m_nCornerState; }
  void SetCornerState(int32_t state) { m_nCornerState = state; }
  int32_t GetSpeed() const { return m_nSpeed; }
  int32_t GetTurnRate() const { return m_nTurnRate; }

  void Save(CStream* stream) const;
  // 0 (stream error set) for damaged data: counts, ring indices, state
  // indices, phases and corner states are checked.
  int Load(CStream* stream);
  void HashState(CStateHash& hash) const;

 private:
  void Append(const CLandPoint& p);
  void PointHeadingTo(size_t from, const CLandPoint& to);
  void MoveToward(CLandPoint& pos, const CLandPoint& to, int32_t a, int32_t dist);
  void StepOnto(CLandPathState& s, const CLandPoint& to);
  // i + 1; false when the path's end was reached.
  bool NextPoint(CLandPathState& s);

  std::vector<CLandPoint> m_Points;
  int32_t m_nRead = 0, m_nWrite = 0;
  CLandPathState m_Step, m_Taken;
  CLandPoint m_ArcCentre, m_ArcStart, m_ArcEnd;
  int32_t m_nArcRadius = 0, m_nSpeed = 0, m_nTurnRate = 0, m_nCornerState = 0;
  // Last: the indices and states the traffic rules ask of a neighbour lie
  // next to the controller's own fields, not 6 KB past them.
  CLandPathState m_Ring[kRing];
};
