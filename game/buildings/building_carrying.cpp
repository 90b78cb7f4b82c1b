// Frames that fly: a delivery frame brings a finished building down onto
// its site (states 5, 6); order 439 replaces a building by its frame, which
// lifts it, flies it to the new cell and sets it down (states 7 to 11), or
// hovers when the site is blocked (12) until a new target is ordered.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_kinds.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/buildings/planned_places.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"
#include "game/world/world.h"

using building_links::Drop;
using building_links::Hold;
using building_links::OnMap;

namespace building_carrying {

// Climb above the start and the target: a stack module flies lower.
constexpr int32_t kFlightHeight = 1280, kModuleFlightHeight = 768;
// The last two are world units, 256 to a cell. The push counter is tested after its decrement, so
// a value of 10 puts the next push on the eleventh step.
constexpr int32_t kPushEvery = 10, kReserveWithin = 256, kArrivedWithin = 128;
// Clearance over the top of a stack that a hovering frame keeps when a host stands under it.
constexpr int32_t kModuleHoverAbove = 512;
// Bounds both the loop in GetDescentTicks and its result.
constexpr int32_t kMaxDescentTicks = 1000;

// Modules land on top of a stack: their landing height follows the stack, and they neither reserve
// ground cells nor push ground units.
bool IsModule(ParamID record) { return (GetParamInt(record, BV_ABILITY) & ABILITY_STACK_MODULE) != 0; }

// Hit points and shield as shares of the maxima.
void TakeOverCondition(CActive* to, CActive* from) {
  // StartCarrying passes its building on untested, so null is accepted on either side.
  if (!to || !from) return;
  const int32_t maxOld = from->GetMaxHP(), maxNew = to->GetMaxHP();
  // 300 of 400 points become 750 of 1000. The product is taken in 64 bits because two large maxima
  // would overflow 32; the share rounds down.
  if (maxOld > 0 && maxNew > 0) to->m_nHP = static_cast<int32_t>(static_cast<int64_t>(maxNew) * from->m_nHP / maxOld);
  const int32_t shieldOld = from->GetMaxShield(), shieldNew = to->GetMaxShield();
  // If either side has no shield, the receiver's value stays as it is.
  if (shieldOld > 0 && shieldNew > 0)
    to->m_Shield.nValue = static_cast<int32_t>(static_cast<int64_t>(shieldNew) * from->GetShield() / shieldOld);
}

// The frame's engine effect on its "FXENGINE" mount point, once.
void MountEngineEffect(CBuilding* frame) {
  const ParamID effect = static_cast<ParamID>(frame->RecordInt(BV_ENGINE_EFFECT));
  // FindPartByID keeps the effect single, since a frame that hovered comes through StartCarrying
  // again with its effect still mounted.
  if (!effect || !GetParamRecord(effect) || !frame->HasMountPoint(MP_FXENGINE) || frame->FindPartByID(effect) >= 0) return;
  CDynamic* d = new CDynamic();
  if (!d) return;  // the effects' pool is full
  d->SetTemplate(effect);
  d->AttachTo(frame, MP_FXENGINE);
  frame->AttachPart(d);
  d->Release();
}

}  // namespace building_carrying

using building_kinds::Clamp16;
using building_carrying::IsModule;
using building_carrying::TakeOverCondition;

// Full speed from 512 units up, then three quarters, half and a quarter as the integer division
// drops through 2, 1 and 0. With speed 40 the steps are 30 from 342 up, 20 from 171 up and 10
// below. The minimum of 1 lets every descent end.
int32_t CBuilding::GetDescentStep(int32_t h) const {
  const int32_t speed = RecordInt(BV_VERTICAL_SPEED);
  if (h >= 512) return std::max(speed, 1);
  return std::max(static_cast<int32_t>(static_cast<int64_t>(speed) * (3 * std::max(h, 0) / 512 + 1) / 4), 1);
}

// Plays the descent through GetDescentStep without moving anything. With speed 128 and h 768, the
// part above 512 takes 256 / 128 = 2 ticks and the slowing part 9 more, so the answer is 11.
int32_t CBuilding::GetDescentTicks(int32_t h) const {
  if (h <= 0) return 0;
  int32_t ticks = 0;
  if (h > 512) {
    ticks = (h - 512) / std::max(1, RecordInt(BV_VERTICAL_SPEED));
    h = 512;
  }
  while (h > 0 && ticks < building_carrying::kMaxDescentTicks) {
    h -= GetDescentStep(h);
    ++ticks;
  }
  return std::min(ticks, building_carrying::kMaxDescentTicks);
}

// A delivery names its type in m_idStateTarget; a relocating or hovering frame has 0 there and
// answers with the record of the building it holds. 0 means nothing is carried.
ParamID CBuilding::CarriedRecord() const {
  if (m_idStateTarget) return m_idStateTarget;
  return m_pLinked ? m_pLinked->m_nParamID : 0;
}

// Only modules are adjusted. The stack below may grow or shrink while the frame comes down, so the
// descent steps call this every tick; other buildings keep the height they were given.
void CBuilding::UpdateLandingHeight() {
  const ParamID carried = CarriedRecord();
  if (!carried || !m_pWorld || !IsModule(carried)) return;
  const int32_t cx = m_ptMoveTarget.x >> 8, cy = m_ptMoveTarget.y >> 8;
  CBuilding* host = FindHostAt(cx, cy, m_pLinked, 0);
  if (host && host != this) {
    int32_t h = 0;
    uint8_t d = 0;
    host->GetStackPlacement(&h, &d);
    // The stack dictates the heading as well as the height.
    m_ptMoveTarget.z = static_cast<uint16_t>(Clamp16(h));
    m_nMoveTargetDir = d;
  } else {
    // Without a stack the module goes to the ground. A negative surface height becomes 0 because z
    // is stored unsigned.
    m_ptMoveTarget.z = static_cast<uint16_t>(std::max(m_pWorld->GetSurfaceHeight(m_ptMoveTarget.x, m_ptMoveTarget.y), 0));
  }
}

// The next module sits a quarter turn (64 of 256) past the last attached one, or past the host
// itself when nothing is attached. A heading of 224 gives 288, which wraps to 32.
void CBuilding::GetStackPlacement(int32_t* height, uint8_t* direction) {
  *height = m_Pos.z + GetStackTopHeight(0);
  const int32_t n = m_arrAttached.GetSize();
  const CBuilding* top = n > 0 ? m_arrAttached[n - 1] : nullptr;
  *direction = static_cast<uint8_t>((top ? top->m_Dir.heading : m_Dir.heading) + 64);
}

// --- cell reservations ----------------------------------------------------------------

void CBuilding::ReserveOwnCells(bool on) {
  // m_ptWallCell doubles as the record of the marked place: x and y are the position, z is the
  // heading plus 1, so that z 0 can mean "nothing reserved" even for heading 0.
  const bool reserved = m_ptWallCell.z != 0;
  if (!m_pWorld || on == reserved) return;
  if (on) {
    m_ptWallCell = CPosition{m_Pos.x, m_Pos.y, static_cast<uint16_t>(1 + m_Dir.heading)};
    MarkFootprintCells(1, m_Pos, m_Dir, 1);
  } else {
    // The stored place is cleared, not the current one, because the frame may have moved or turned
    // since it was marked.
    const CPosition at{m_ptWallCell.x, m_ptWallCell.y, 0};
    ClearFootprintCells(at, CDirection{static_cast<uint8_t>(m_ptWallCell.z - 1), 0, 0});
    m_ptWallCell = CPosition();
  }
}

void CBuilding::ReserveTargetCells(bool on) {
  // The flag stands for marks made at m_ptMoveTarget with m_nMoveTargetDir. Clearing uses the same
  // two fields, so release the cells before giving the frame a new target.
  const bool reserved = (m_nFlags & BUILDING_RESERVED_CELLS) != 0;
  if (!m_pWorld || on == reserved) return;
  const CPosition at{m_ptMoveTarget.x, m_ptMoveTarget.y, m_ptMoveTarget.z};
  if (on)
    MarkFootprintCells(1, at, CDirection{m_nMoveTargetDir, 0, 0}, 1);
  else
    ClearFootprintCells(at, CDirection{m_nMoveTargetDir, 0, 0});
  if (on)
    m_nFlags |= BUILDING_RESERVED_CELLS;
  else
    m_nFlags &= ~BUILDING_RESERVED_CELLS;
}

// Either call does nothing if its cells aren't marked, so this can run in any state.
void CBuilding::ReleaseFrameCells() {
  ReserveOwnCells(false);
  ReserveTargetCells(false);
}

// Units under the frame's rectangle whose controller is idle move across
// its nearer side.
void CBuilding::PushUnitsFromArea(bool land, bool air, bool above) {
  CFootprintRect r;
  if (!m_pWorld || !GetPlacementRect(CellX(), CellY(), m_Dir.heading, &r)) return;
  // Cells to world units. The right and bottom edges are exclusive.
  const int32_t x0 = r.left * 256, y0 = r.top * 256, x1 = r.right * 256, y1 = r.bottom * 256;
  std::vector<CUnit*> found;
  const int32_t bw = m_pWorld->GetBlocksX(), bh = m_pWorld->GetBlocksY();
  // A block is 1024 units, four cells, wide. One more block is searched on each side because a
  // unit standing outside can still reach in with its radius.
  for (int32_t by = std::max(y0 / 1024 - 1, 0); by <= std::min(y1 / 1024 + 1, bh - 1); ++by)
    for (int32_t bx = std::max(x0 / 1024 - 1, 0); bx <= std::min(x1 / 1024 + 1, bw - 1); ++bx)
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        auto* u = IsClassOf(o->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(o) : nullptr;
        if (!u || !(u->m_nFlags & OBJ_LIVE) || u->IsControllerBusy()) continue;
        if (std::find(found.begin(), found.end(), u) != found.end()) continue;
        const int32_t rad = u->GetRadius();
        if (u->m_Pos.x + rad < x0 || u->m_Pos.x - rad >= x1 || u->m_Pos.y + rad < y0 || u->m_Pos.y - rad >= y1) continue;
        const bool flyer = u->GetMovementKind() == MOVEMENT_HOVER;
        // Hovering units are chosen by air, with above picking those higher than the frame instead
        // of those level with it or lower. Everything else counts as a ground unit and is chosen
        // by land.
        if (flyer ? !(air && (above ? u->m_Pos.z > m_Pos.z : u->m_Pos.z <= m_Pos.z)) : !land) continue;
        found.push_back(u);
      }
  // Orders go out only after the search, so no unit is set moving while the block lists are being
  // walked.
  for (CUnit* u : found) {
    const int32_t toLeft = u->m_Pos.x - x0, toRight = x1 - u->m_Pos.x, toTop = u->m_Pos.y - y0,
                  toBottom = y1 - u->m_Pos.y;
    // The unit is shifted by the whole extent of the rectangle, which carries its centre past the
    // nearer edge. In an area from 1024 to 1536, a unit at 1124 is 100 from the left edge and is
    // sent to 612. Equal distances resolve in the order left, right, top, bottom.
    const int32_t nearest = std::min({toLeft, toRight, toTop, toBottom});
    int32_t tx = u->m_Pos.x, ty = u->m_Pos.y;
    if (nearest == toLeft)
      tx -= x1 - x0;
    else if (nearest == toRight)
      tx += x1 - x0;
    else if (nearest == toTop)
      ty -= y1 - y0;
    else
      ty += y1 - y0;
    CCommand* order = new CCommand(eCommandMove);
    if (!order) continue;
    order->m_nValues[0] = static_cast<uint16_t>(Clamp16(tx));
    order->m_nValues[1] = static_cast<uint16_t>(Clamp16(ty));
    u->StartCommand(order, 0, 0);
    order->Release();
  }
}

// --- the flying controller ------------------------------------------------------------

// Half the larger footprint extent of the model, at least a cell's half.
int32_t CBuilding::FlightRadius() const {
  const CModelDesc* m = m_Visual.pModel;
  if (!m) return 128;
  const int32_t extent = std::max({std::abs(m->nLeft), std::abs(m->nRight), std::abs(m->nFront), std::abs(m->nBack)});
  return std::max(extent, 128);
}

// Created at first use and then kept. Null when the hook is not installed or creates nothing,
// which is why the order and step methods below test the result.
CUnitMovement* CBuilding::FlightController() {
  if (!m_pFlight) {
    const CUnitHooks& hooks = GetUnitHooks();
    if (!hooks.createController) return nullptr;
    m_pFlight = hooks.createController(MOVEMENT_HOVER, FlightRadius(), std::max(RecordInt(BV_VERTICAL_SPEED), 1),
                                       RecordInt(BV_TURN_SPEED));
    if (!m_pFlight) return nullptr;
  }
  if (m_pFlight->GetOwner() != this) m_pFlight->AttachToUnit(this);
  return m_pFlight;
}

// Changes height and heading on the spot. Without a controller or hook the order is dropped
// silently.
void CBuilding::OrderFlightHeight(int32_t z, int32_t direction) {
  if (CUnitMovement* m = FlightController(); m && GetUnitHooks().changeHeight)
    GetUnitHooks().changeHeight(m, Clamp16(z), direction);
}

void CBuilding::OrderFlightTo(int32_t x, int32_t y, int32_t z) {
  if (CUnitMovement* m = FlightController(); m && GetUnitHooks().flyTo) GetUnitHooks().flyTo(m, x, y, Clamp16(z), -1);
}

// Nonzero while the flight order is still running. A missing controller reads as idle.
int32_t CBuilding::StepFlight() {
  CUnitMovement* m = FlightController();
  if (!m) return 0;
  m->Update();
  return m->IsBusy();
}

// --- starting -------------------------------------------------------------------------

void CBuilding::StartCarrying(CBuilding* building, int32_t cx, int32_t cy, int32_t height, uint8_t direction,
                              bool hovering) {
  // Aims at the centre of the cell: cell 10 gives 10 * 256 + 128 = 2688.
  m_ptMoveTarget = CPosition{static_cast<uint16_t>(Clamp16(cx * 256 + 128)), static_cast<uint16_t>(Clamp16(cy * 256 + 128)),
                             static_cast<uint16_t>(Clamp16(height))};
  m_nMoveTargetDir = direction;
  // A hovering frame is retargeted with the building it already holds, and that hold is left
  // alone.
  if (building != m_pLinked) Hold(&m_pLinked, building);
  if (!hovering && building) building->m_nFlags |= BUILDING_PLACED_AGAIN;
  if (!hovering) planned_places::AddBuildingInTransit(Owner(), this);
  TakeOverCondition(this, building);
  building_carrying::MountEngineEffect(this);
  // The three are shared between phases: the landing effect's mark, the push countdown and the
  // wait around the animation. Each flight must start with them at 0.
  m_nPendingFlag = m_nCounter = m_nTicks = 0;
  if (hovering) {
    // Already in the air, so the take-off is skipped. The flying step finds the controller idle
    // and orders the flight to the target.
    m_nState = BSTATE_FRAME_FLYING;
  } else {
    m_nState = BSTATE_FRAME_TAKE_OFF;
    PlayAnimationSegmentReversed(0);
    RaiseSoundEventNow(1);
    RaiseSoundEvent(256);
  }
  FlightController();
  ++GetBuildingStatistics().nFlightsStarted;
}

// The frame keeps its building but gives up its target. With m_idStateTarget cleared, an
// interrupted delivery continues as a plain carrier and waits for FlyToNewLocation. Target cells
// aren't released here; the landing steps do that before they call it.
void CBuilding::Hover() {
  m_idStateTarget = 0;
  m_nTicks = m_nCounter = m_nPendingFlag = 0;
  m_nState = BSTATE_FRAME_HOVERING;
  FlightController();
  ++GetBuildingStatistics().nFlightsHovering;
}

// Returns 1 only when a flight has started. 0 means refused, or put off until a platform has let
// its units go.
int32_t CBuilding::FlyToNewLocation(int32_t x, int32_t y, uint8_t direction) {
  if (!OnMap(this) || !(m_nFlags & OBJ_LIVE) || !IsPointOnMap(x, y)) return 0;
  if (!CanFlyToNewLocation() || !CanLeavePlace()) return 0;
  const int32_t cx = x >> 8, cy = y >> 8;
  int32_t height = 0;
  if (RecordKind() == BUILDING_KIND_FRAME && m_nState == BSTATE_FRAME_HOVERING) {
    // A hovering frame asks on behalf of the building it carries, and the cell beneath it is
    // allowed as a target.
    if (!m_pLinked || !m_pLinked->CanBePlacedAt(cx, cy, direction, &height, this, 0, 1, 1, 0)) return 0;
    StartCarrying(m_pLinked, cx, cy, height, direction, true);
    return 1;
  }
  if ((cx == CellX() && cy == CellY()) || !CanBePlacedAt(cx, cy, direction, &height, this, 0, 1, 1, 0)) return 0;
  if (RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && (RecordInt(BV_FLAGS) & BFLAG_PLATFORM) && m_nGateState != 0) {
    // The target is stored now because the flight starts later, out of the platform state.
    m_ptMoveTarget = CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(Clamp16(height))};
    m_nMoveTargetDir = direction;
    ReleasePlatformUnits(0);
    m_nState = BSTATE_PLATFORM_TO_FLY;
    return 0;
  }
  CBuilding* frame = CreateFrameFor(this);
  if (!frame) return 0;
  frame->m_nState = BSTATE_FRAME_TAKE_OFF;
  CObjectWorld* world = m_pWorld;
  const CPosition pos = m_Pos;
  const CDirection dir = m_Dir;
  // Keeps the building alive through its removal from the map. StartCarrying must also come before
  // Remove, so that the frame already holds it.
  AddRef();
  frame->CreatePosition(world, pos, dir, 0, 0, 0);
  frame->StartCarrying(this, cx, cy, height, direction, false);
  Remove(0);
  // The building has just left its cells; the frame marks them in its place until the take-off
  // ends.
  if (!IsModule(m_nParamID)) frame->ReserveOwnCells(true);
  Release();
  frame->Release();  // the grid and the owner's list hold it
  return 1;
}

// Makes the building at once but leaves it off the map, held in m_pLinked until the frame lands.
// If creation fails the link stays empty, and the first StepDelivery turns the frame to hovering.
void CBuilding::StartDelivery(ParamID type, int32_t height) {
  if (!m_pWorld || !GetParamRecord(type)) return;
  m_idStateTarget = type;
  CStoreable* made = CreateObjectForPlayer(type, m_pPlayer, -1, 0);
  auto* b = dynamic_cast<CBuilding*>(made);
  Drop(&m_pLinked);
  if (b) {
    b->m_nHP = b->GetMaxHP();
    b->m_pWorld = m_pWorld;  // for the site's placement test
    Hold(&m_pLinked, b);
  }
  if (made) made->Release();
  m_nState = BSTATE_FRAME_DELIVERY;
  RestartAnimation();
  RaiseSoundEventNow(1);
  RaiseSoundEvent(256);
  // The target lies straight below the frame: x and y are its own, only the height differs.
  m_ptMoveTarget = CPosition{m_Pos.x, m_Pos.y, static_cast<uint16_t>(Clamp16(height))};
  m_nMoveTargetDir = m_Dir.heading;
  UpdateLandingHeight();
  m_nPendingFlag = m_nTicks = m_nCounter = 0;
  building_carrying::MountEngineEffect(this);
  // The owner's sites on their way (the slots' tests look at them).
  planned_places::AddBuildingInTransit(Owner(), this);
  ++GetBuildingStatistics().nDeliveriesStarted;
}

// --- the steps --------------------------------------------------------------------------

bool CBuilding::CarriedSiteFree() {
  if (!m_pLinked) return false;
  // Once the cells are reserved the site is held by the frame's own marks, and the placement test
  // is not repeated.
  if (m_nFlags & BUILDING_RESERVED_CELLS) return true;
  int32_t height = 0;
  if (!m_pLinked->CanBePlacedAt(m_ptMoveTarget.x >> 8, m_ptMoveTarget.y >> 8, m_nMoveTargetDir, &height, this, 0, 1, 1,
                                0))
    return false;
  // The test also reports the ground height for the landing, so the target is refreshed with each
  // successful call.
  m_ptMoveTarget.z = static_cast<uint16_t>(Clamp16(height));
  return true;
}

void CBuilding::LandingEffectOnce() {
  // m_nPendingFlag serves as the "already played" mark. Hover and the start methods reset it, so a
  // new landing gets its own effect.
  if (m_nPendingFlag) return;
  m_nPendingFlag = 1;
  LeaveEffect(static_cast<ParamID>(RecordInt(BV_REST_EFFECT)), m_Pos, m_Dir.heading);
}

// Times the touch-down animation by the distance d from its first frame to marker 2. With d 11 it
// starts once 11 or fewer ticks of descent remain, so both end together. A negative d is a wait on
// the ground instead: -5 means the fifth call at target height. idle overrides only the first
// case.
bool CBuilding::TouchDownDue(bool idle) {
  const int32_t d = AnimFrame(2, 0) - AnimFrame(0, 0);
  const int32_t above = m_Pos.z - m_ptMoveTarget.z;
  if (d >= 0) return GetDescentTicks(above) <= d || idle;
  if (above > 0) return false;
  return ++m_nTicks >= -d;
}

// Sets the carried building down where the frame stands and removes the
// frame; 0 (the frame is gone).
int32_t CBuilding::SetCarriedDown(bool delivery) {
  // Needs a linked building; both callers have passed CarriedSiteFree. The extra references keep
  // building and frame alive while the link is dropped and the frame removed.
  CBuilding* carried = m_pLinked;
  carried->AddRef();
  Drop(&m_pLinked);
  AddRef();
  CObjectWorld* world = m_pWorld;
  // Snaps to the cell's centre, as a flight may end a little off: 2700 becomes 2560 + 128 = 2688.
  const CPosition at{static_cast<uint16_t>(Clamp16((m_ptMoveTarget.x & ~255) + 128)),
                     static_cast<uint16_t>(Clamp16((m_ptMoveTarget.y & ~255) + 128)), m_ptMoveTarget.z};
  const uint8_t direction = delivery ? m_Dir.heading : m_nMoveTargetDir;
  // The frame's marks and the frame itself must be gone before the building takes the same cells.
  ReleaseFrameCells();
  Remove(1);
  m_nFlags &= ~OBJ_LIVE;
  // Damage taken by the frame in the air passes to the building.
  TakeOverCondition(carried, this);
  carried->SetSeenMask(m_nSeenBy);
  carried->CreatePosition(world, at, CDirection{direction, 0, 0}, 0, 0, 0);
  // Only a delivery counts as newly built and is announced; a relocated building was counted
  // before.
  if (delivery) {
    GetBuildingStatistics().nBuilt++;
    if (CPlayer* p = carried->Owner()) p->AddStatisticsObject(carried, carried->InsideCount());
    carried->PlayAnnouncement(carried->CompletionEvent(), carried->m_Pos, carried);
    ++GetBuildingStatistics().nDeliveriesLanded;
  } else {
    ++GetBuildingStatistics().nFlightsLanded;
  }
  carried->Release();
  Release();
  return 0;
}

// One tick of a vertical descent, moved directly without the flight controller. Returns 0 once the
// frame has been replaced by its building, and 1 otherwise.
int32_t CBuilding::StepDelivery() {
  const bool module = IsModule(CarriedRecord());
  if (--m_nCounter < 0) {
    PushUnitsFromArea(!module, true, false);
    m_nCounter = building_carrying::kPushEvery;
  }
  // Read before the animation steps, so the building appears no earlier than the tick after the
  // last frame.
  const bool animationDone = m_nAnimationValue == m_nAnimTarget;
  if (m_nState == BSTATE_FRAME_DELIVERY_TOUCH) StepAnimation();
  if (!CarriedSiteFree()) {
    // Freezes the opening animation where it is.
    if (m_nState != BSTATE_FRAME_DELIVERY_TOUCH) m_nAnimTarget = m_nAnimationValue;
    ReserveTargetCells(false);
    Hover();
    return 1;
  }
  UpdateLandingHeight();
  const int32_t above = m_Pos.z - m_ptMoveTarget.z;
  const int32_t step = GetDescentStep(above);
  CPosition p = m_Pos;
  CDirection d = m_Dir;
  // False on the final stretch, where a whole step would reach or pass the target; the frame is
  // then put exactly on the target height.
  const bool stepped = m_ptMoveTarget.z < m_Pos.z - step;
  p.z = static_cast<uint16_t>(stepped ? m_Pos.z - step : m_ptMoveTarget.z);
  const int32_t turn = std::max(RecordInt(BV_TURN_SPEED), 1);
  // The signed byte gives the shorter way round: from 250 to 10 the difference is -240, which
  // wraps to +16.
  const int32_t diff = static_cast<int8_t>(m_nMoveTargetDir - d.heading);
  const bool turned = d.heading == m_nMoveTargetDir;
  d.heading = std::abs(diff) > turn ? static_cast<uint8_t>(d.heading + (diff > 0 ? turn : -turn)) : m_nMoveTargetDir;
  if (!stepped) LandingEffectOnce();
  // Ground cells are taken only in the last 256 units. Until then the site can still be lost to
  // something else.
  if (!module && p.z - m_ptMoveTarget.z <= building_carrying::kReserveWithin) ReserveTargetCells(true);
  if (m_nState == BSTATE_FRAME_DELIVERY && TouchDownDue(false)) m_nState = BSTATE_FRAME_DELIVERY_TOUCH;
  // m_Pos still has the position of the previous tick, so the frame rests on the target for one
  // tick before it is replaced.
  if (animationDone && turned && !stepped && m_Pos.z == m_ptMoveTarget.z) return SetCarriedDown(true);
  SetPosition(p, d);
  return 1;
}

// State machine of a relocation: take off, climb, fly across, descend, touch down. It returns 0
// only when the building has been set down and the frame is gone.
int32_t CBuilding::StepCarrierFlight() {
  if (!m_pLinked) {
    // Nothing to carry (a damaged or emptied frame): it hovers until gone.
    if (m_nState != BSTATE_FRAME_HOVERING) Hover();
    return 1;
  }
  const bool module = IsModule(m_pLinked->m_nParamID);
  const int32_t climb = module ? building_carrying::kModuleFlightHeight : building_carrying::kFlightHeight;
  switch (m_nState) {
    case BSTATE_FRAME_TAKE_OFF: {
      const int32_t start = AnimFrame(0, 0), marker = AnimFrame(2, 0);
      // A marker before the start means a delay: the animation runs out, then start - marker
      // further ticks pass. Otherwise the frame leaves the ground when the animation reaches the
      // marker.
      if (marker < start) {
        if (StepAnimation()) return 1;
        if (m_nTicks++ < start - marker) return 1;
      } else if (m_nAnimationValue != marker && StepAnimation()) {
        return 1;
      }
      ReserveOwnCells(false);
      // Climbs on the spot and turns towards the target meanwhile.
      OrderFlightHeight(m_Pos.z + climb, CalcAngle256(m_Pos.x, m_Pos.y, m_ptMoveTarget.x, m_ptMoveTarget.y));
      m_nState = BSTATE_FRAME_FLYING;
      return 1;
    }
    case BSTATE_FRAME_FLYING:
      StepAnimation();
      if (StepFlight()) return 1;
      OrderFlightTo(m_ptMoveTarget.x, m_ptMoveTarget.y, m_ptMoveTarget.z + climb);
      m_nState = BSTATE_FRAME_ARRIVING;
      return 1;
    case BSTATE_FRAME_ARRIVING:
      StepAnimation();
      if (StepFlight()) return 1;
      // The controller may stop short. If it is more than half a cell away, the same flight is
      // ordered again.
      if (GameDistance(m_ptMoveTarget.x - m_Pos.x, m_ptMoveTarget.y - m_Pos.y) > building_carrying::kArrivedWithin) {
        OrderFlightTo(m_ptMoveTarget.x, m_ptMoveTarget.y, m_ptMoveTarget.z + climb);
        return 1;
      }
      OrderFlightHeight(m_ptMoveTarget.z, m_nMoveTargetDir);
      m_nState = BSTATE_FRAME_DESCENDING;
      // The take-off may have used this count; TouchDownDue needs it from 0.
      m_nTicks = 0;
      return 1;
    case BSTATE_FRAME_DESCENDING:
    case BSTATE_FRAME_TOUCH_DOWN:
      return StepCarrierDescent(module);
    default:
      return StepHovering();
  }
}

int32_t CBuilding::StepCarrierDescent(bool module) {
  // Taken before CarriedSiteFree, which may already change the height.
  const int32_t oldHeight = m_ptMoveTarget.z;
  const uint8_t oldDir = m_nMoveTargetDir;
  if (!CarriedSiteFree()) {
    ReserveTargetCells(false);
    if (m_pFlight) m_pFlight->Stop();
    Hover();
    return 1;
  }
  UpdateLandingHeight();
  if (m_ptMoveTarget.z != oldHeight || m_nMoveTargetDir != oldDir) OrderFlightHeight(m_ptMoveTarget.z, m_nMoveTargetDir);
  if (--m_nCounter < 0) {
    PushUnitsFromArea(!module, true, false);
    m_nCounter = building_carrying::kPushEvery;
  }
  const bool animationDone = m_nAnimationValue == m_nAnimTarget;
  const bool moving = StepFlight() != 0;
  // Levels the nose while keeping heading and roll.
  if (m_Dir.pitch != 0) SetPosition(m_Pos, CDirection{m_Dir.heading, 0, m_Dir.roll});
  if (m_nState == BSTATE_FRAME_TOUCH_DOWN)
    StepAnimation();
  else if (TouchDownDue(!moving)) {
    m_nState = BSTATE_FRAME_TOUCH_DOWN;
    PlayAnimationSegment(0);
  }
  const int32_t above = std::abs(m_Pos.z - m_ptMoveTarget.z);
  // A tight limit while still sinking, a wider one once the controller has stopped, since it may
  // stop slightly off the height.
  if (above <= (moving ? 5 : 48)) LandingEffectOnce();
  if (!module && above <= building_carrying::kReserveWithin) ReserveTargetCells(true);
  if (moving) return 1;
  const int32_t turn = std::abs(static_cast<int8_t>(m_Dir.heading - m_nMoveTargetDir));
  // Close enough to finish: SetCarriedDown places the building at the exact target, so up to 16
  // units and 16 heading steps are absorbed there.
  if (above <= 16 && turn <= 16) {
    if (!animationDone) return 1;
    return SetCarriedDown(false);
  }
  // Stopped too far off in height or heading, so the descent is ordered again.
  OrderFlightHeight(m_ptMoveTarget.z, m_nMoveTargetDir);
  return 1;
}

// Holds the higher of ground + 1280 and stack top + 512. Over ground at 100 with a stack top at
// 1000 that is 1512, not 1380. The frame climbs only when more than 128 below this, and is never
// ordered down.
int32_t CBuilding::StepHovering() {
  StepAnimation();
  if (StepFlight()) return 1;
  int32_t hover = (m_pWorld ? m_pWorld->GetSurfaceHeight(m_Pos.x, m_Pos.y) : 0) + building_carrying::kFlightHeight;
  if (CBuilding* host = FindHostAt(CellX(), CellY(), m_pLinked, 0); host && host != this) {
    int32_t h = 0;
    uint8_t d = 0;
    host->GetStackPlacement(&h, &d);
    hover = std::max(hover, h + building_carrying::kModuleHoverAbove);
  }
  if (m_Pos.z + building_carrying::kArrivedWithin < hover) OrderFlightHeight(hover, m_Dir.heading);
  return 1;
}
