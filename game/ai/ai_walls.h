// CAIWallPlanner: where a computer player walls its base in. It measures
// every cell's distance from the base, from obstacles and whether it lies
// in a dead end, closes the narrowest passages out of the base with wall
// segments (a straight wall along a side of the base when none qualifies),
// tidies and joins the segments, gives them gates and writes the pieces in
// building order. It reads the world and the base through CAIWallMap and
// holds nothing between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

constexpr int32_t kAIWallUnset = 0x7FFFFFFF;
constexpr int32_t kAIWallRaised = 0x3FFFFFFF;
constexpr int32_t kAIWallGrid = 256;

// A planned wall piece (type 29) or gate / kept passage cell (type 30).
struct AIWallPoint {
  int32_t x = 0, y = 0;
  uint8_t nDirection = 0;  // 256 steps a turn; a multiple of 64 for gates
  int32_t nType = 0;
  void Clear() { x = y = 0, nDirection = 0, nType = 0; }
  bool SameCell(const AIWallPoint& o) const { return x == o.x && y == o.y; }
};

// The cells of a gate standing at one cell and direction (map cells).
struct AIGateCells {
  std::vector<std::pair<int32_t, int32_t>> footprint;
  std::vector<std::pair<int32_t, int32_t>> border;   // cells touching the footprint, diagonals included
  std::vector<std::pair<int32_t, int32_t>> passage;  // [0], [1]: where the wall goes on at either side
  std::vector<std::pair<int32_t, int32_t>> slots;    // unit-slot cells
  std::vector<std::pair<int32_t, int32_t>> sides;    // cells in front of and behind the unit slots
  int32_t rect[4] = {};                              // left, top inclusive; right, bottom exclusive
};

// What the planner reads of the world and the base builder.
class CAIWallMap {
 public:
  virtual ~CAIWallMap() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Terrain class in the low 4 bits, 0x10 blocked.
  virtual uint8_t CellByte(int32_t x, int32_t y) const = 0;
  virtual bool IsPassable(int32_t x, int32_t y) const = 0;
  // The base rectangle (left, top, right, bottom as the base builder keeps it).
  virtual void BaseRect(int32_t rect[4]) const = 0;
  // The open cells along the player's buildings and sites where the base
  // distance starts.
  virtual void BaseSeeds(std::vector<std::pair<int32_t, int32_t>>* out) = 0;
  // While on, reserved cells and building sites count as not passable.
  virtual void MarkReserved(bool on) = 0;
  // A template of a wall piece, laser wall or wall block exists.
  virtual bool HasWallTemplate() const = 0;
  // Record values 82, 83 and 67 of the wall template in use; false without one.
  virtual bool WallParams(int32_t* a, int32_t* b, int32_t* kind) const = 0;
  virtual bool HasGate() const = 0;
  virtual void GateAt(int32_t x, int32_t y, uint8_t direction, AIGateCells* out) = 0;
  // Whether one of the player's buildings (no walls, nothing airborne) stands in the inclusive box.
  virtual bool AnyBuildingInRect(const int32_t rect[4]) const = 0;
  // The smallest game distance from the cell to another active player's start, at most 256.
  virtual int32_t MinDistanceToOthers(int32_t x, int32_t y) const = 0;
};

struct AIWallSegment {
  AIWallPoint endA, endB;
  int32_t nLowest = kAIWallUnset, nHighest = 0;
  uint8_t bNeedsGate = 1;
  int32_t nKey = 0;
  std::vector<AIWallPoint> arrWalls;
  std::vector<AIWallPoint> arrGates;

  bool Contains(int32_t x, int32_t y) const;
  int32_t DistanceTo(int32_t x, int32_t y) const;
  int32_t FarthestCell(AIWallPoint* out, int32_t x, int32_t y) const;
  int32_t ClosestPair(const AIWallSegment& other, AIWallPoint* mine, AIWallPoint* theirs) const;
  void Append(const AIWallSegment& other, bool joinEnds);
  void CopyFrom(const AIWallSegment& other);
};

struct AIWallCrossing {
  int32_t x = 0, y = 0, nMask = 0, nShape = 0;
};

// Game distance between cells: larger + smaller / 2.
int32_t AIWallGameDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by);
// Grows an inclusive rectangle: low sides by n, high sides by n + 1, within the map.
void AIGrowRect(int32_t rect[4], int32_t n, int32_t width, int32_t height);
// Corner i mod 4: 0 (x0, y1), 1 (x1, y1), 2 (x1, y0), 3 (x0, y0); false for negative i.
bool AIGetRectCorner(const int32_t rect[4], int32_t i, int32_t* x, int32_t* y);
bool AIAnyPointWithin(const std::vector<std::pair<int32_t, int32_t>>& list, int32_t x, int32_t y, int32_t r);
bool AICountPointsWithin(const std::vector<std::pair<int32_t, int32_t>>& list, int32_t x, int32_t y, int32_t r,
                         int32_t n);

// What the planning calls gave, by player (the demo's line); not game state.
struct CAIWallActivity {
  int32_t nPlans[16] = {};
  int32_t nSegments[16] = {};
  int32_t nGates[16] = {};
  int32_t nPieces[16] = {};
  // The world tick and the enclosed rectangle of a player's first plan.
  int32_t nFirstTick[16] = {};
  int32_t rcFirst[16][4] = {};
};
CAIWallActivity& GetAIWallActivity();

class CAIWallPlanner {
 public:
  CAIWallPlanner();
  ~CAIWallPlanner();
  CAIWallPlanner(const CAIWallPlanner&) = delete;
  CAIWallPlanner& operator=(const CAIWallPlanner&) = delete;

  // Plans the walls of the base the map describes: fills points (emptied
  // first) and the inclusive rectangle the walls enclose. False, with both
  // left as they were, without a wall template or for a map wider or taller
  // than 256 cells.
  bool PlanWalls(CAIWallMap* map, std::vector<AIWallPoint>* points, int32_t rect[4]);

  // --- steps, open for tests ---
  void Begin(CAIWallMap* map);
  void Clear();
  void RunPlanning();
  void ComputeFields();
  void WritePoints(std::vector<AIWallPoint>* points);
  void GetEnclosedRect(int32_t rect[4]) const;

  // fields
  void ComputeBaseDistance();
  void ComputeClearance();
  void ComputeDeadEnds();
  void ExtendDeadEnds(const AIWallSegment& seg);
  int32_t CountCutOff(const AIWallSegment& seg);
  void ComputeLocalClearance(int32_t x, int32_t y, int32_t r);
  void ComputeSegmentDistance(const AIWallSegment& seg, int32_t x, int32_t y);
  // One step of the two clearance fills: a passable unset cell beside one
  // under 20 takes its value plus one.
  bool StepClearance(int32_t nx, int32_t ny, int32_t fx, int32_t fy);
  bool MarkDeadEnd(int32_t x, int32_t y);

  // segments and crossings
  void ResetSegment(AIWallSegment* seg);
  bool StartSegment(AIWallSegment* seg, int32_t x, int32_t y, int32_t shape);
  bool TraceWall(int32_t x, int32_t y, std::vector<int32_t>* grid, AIWallSegment* seg, AIWallPoint* end, bool hug,
                 int32_t stop);
  bool StepDownhill(const std::vector<int32_t>& grid, int32_t* x, int32_t* y, bool hug, int32_t limit, bool strong);
  // Moves *point one step down the clearance, onto a wall cell of `along`
  // next to that step when there is one; true when it could go down further.
  bool SnapDownhill(const AIWallSegment& along, int32_t limit, AIWallPoint* point);
  bool TouchesObstacle(int32_t x, int32_t y, bool orthogonalOnly) const;
  void FindCrossings();
  int32_t CrossingScore(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by) const;
  int32_t DescentAngle(int32_t x, int32_t y) const;
  bool SameDescent(int32_t ax, int32_t ay, int32_t bx, int32_t by) const;
  bool CheckCrossing(int32_t x, int32_t y, int32_t mask, int32_t shape);
  bool HasCrossing(int32_t x, int32_t y, int32_t shape) const;
  int32_t CountLayoutNeighbours(int32_t x, int32_t y) const;
  bool WalkObstacleBoundary(const AIWallSegment& seg, int32_t mask, int32_t side) const;
  bool ChooseCrossing(int32_t* x, int32_t* y, int32_t* shape);
  int32_t CrossingCost(int32_t x, int32_t y, int32_t shape, int32_t base);
  int32_t EndRunLength(const AIWallSegment& seg, const AIWallPoint& end) const;
  bool NextWallDirection(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const;
  int32_t EndAttachment(const AIWallSegment& seg) const;
  int32_t CountRedundantCells() const;
  bool IsRedundantCell(int32_t x, int32_t y, int32_t limit, bool crossTest) const;
  bool ChooseSide(int32_t line[4]);
  int32_t SideOpenness(int32_t line[4]) const;
  void BuildSideWall(AIWallSegment* seg, const int32_t line[4]);

  // gates and joining
  int32_t GateQuadrant(int32_t x, int32_t y) const;
  int32_t GateMismatchCount(const AIWallPoint& p);
  bool GateJoinsAreas(const AIWallPoint& p);
  bool AllGatesJoinAreas();
  bool CanPlaceGate(AIWallSegment* seg, const AIWallPoint& p, bool reroute, AIWallSegment* other);
  bool AnyGatePossible(AIWallSegment* seg, bool reroute, AIWallSegment* other);
  int32_t GateScore(const AIWallSegment& seg, const AIWallPoint& p, bool reroute);
  bool FindBestGate(AIWallSegment* seg, AIWallPoint* out, bool reroute, AIWallSegment* other);
  void AddGate(AIWallSegment* seg, const AIWallPoint& p, bool reroute, AIWallSegment* other);
  bool AddBestGate(AIWallSegment* seg, bool reroute, AIWallSegment* other);
  void AddMissingGates();
  bool IsNearBase(const AIWallSegment& seg) const;
  void PruneSegments(bool crossTest);
  bool MergeSegments();
  bool ConnectToBase(AIWallSegment* seg);
  void DropSegments();

  // --- cell access (outside the map: unset, no mark, barrier) ---
  bool In(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_nW && y < m_nH; }
  static int32_t Idx(int32_t x, int32_t y) { return x * kAIWallGrid + y; }
  int32_t Base(int32_t x, int32_t y) const { return In(x, y) ? m_arrBase[Idx(x, y)] : kAIWallUnset; }
  int32_t Clr(int32_t x, int32_t y) const { return In(x, y) ? m_arrClear[Idx(x, y)] : kAIWallUnset; }
  uint8_t Lay(int32_t x, int32_t y) const { return In(x, y) ? m_arrLayout[Idx(x, y)] : 0; }
  bool Dead(int32_t x, int32_t y) const { return In(x, y) && m_arrDead[Idx(x, y)]; }
  bool IsWallOrGate(int32_t x, int32_t y) const { return Lay(x, y) == 29 || Lay(x, y) == 30; }
  bool IsOpen(int32_t x, int32_t y) const;
  bool IsBarrier(int32_t x, int32_t y) const;
  bool IsPassable(int32_t x, int32_t y) const { return In(x, y) && m_pMap->IsPassable(x, y); }

  CAIWallMap* m_pMap = nullptr;
  int32_t m_nW = kAIWallGrid, m_nH = kAIWallGrid;
  uint8_t m_bEnclosed = 0;
  int32_t m_nDeadEndCount = 0;
  int32_t m_nCutOffCount = 0;
  int32_t m_nBaseReach = 10, m_nCrossingMargin = 10, m_nWallReach = 20, m_nPieceSpacing = 0;
  bool m_bGateSample = false;
  int32_t m_nAttempts = 0;      // segments attempted by the last planning
  int32_t m_nLastSegments = 0;  // segments the last planning wrote
  int32_t m_rcBase[4] = {};
  std::vector<std::unique_ptr<AIWallSegment>> m_arrSegments;
  std::vector<AIWallCrossing> m_arrCandidates;

  std::vector<int32_t> m_arrBase, m_arrClear, m_arrSavedBase;
  std::vector<uint8_t> m_arrDead, m_arrSavedDead, m_arrLayout;

 private:
  template <class Rule>
  void FloodFill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<int32_t>* grid, Rule rule,
                 bool orthogonalOnly);
  void MarkGateSurroundings(std::vector<int32_t>* grid);
  void Grown(int32_t n, int32_t r[4]) const;
  void SegmentWritePoints(const AIWallSegment& seg, std::vector<AIWallPoint>* points);
  void MarkRect(const int32_t rect[4], uint8_t mark);
  void GateCells(const AIWallPoint& p) { m_pMap->GateAt(p.x, p.y, p.nDirection, &m_Gate); }
  int32_t LowestWallBase(const AIWallSegment& seg, AIWallPoint* out) const;
  int32_t HighestWallBase(const AIWallSegment& seg) const;

  std::vector<std::pair<int32_t, int32_t>> m_arrList1, m_arrList2;
  std::vector<uint32_t> m_arrStamp;
  uint32_t m_nStamp = 0;
  AIGateCells m_Gate;
  AIWallSegment m_Temp;  // the candidate evaluation's segment
};

// The one planner of the computer players.
CAIWallPlanner& GetAIWallPlanner();

class CAIBaseBuilder;
// Plans the walls of a base builder's base in its world; counted in the
// activity unless it is a probe. segments: how many the plan holds.
bool AIPlanBaseWalls(CAIBaseBuilder* builder, std::vector<AIWallPoint>* points, int32_t rect[4], bool probe = false,
                     int32_t* segments = nullptr);
