// The per-tick update: special movements, the kind table, units inside,
// weapon-upgrade jobs, animation segments, doors, settling and toppling.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"

namespace building_update {

constexpr double kPi = 3.14159265358979323846;


}  // namespace building_update

using namespace building_links;
using namespace building_update;

// Every kind 0..18 has its handler: units exits (4), refineries (5),
// mines (6), production halls (7), ammunition depots (8), research centres
// (9), gates (13) and frames (15) work; laser walls, wall cannons and
// teleporters run the idle step until their work lands.
const CBuilding::KindHandler CBuilding::kKindHandlers[19] = {
    &CBuilding::StepIdle, &CBuilding::StepIdle, &CBuilding::StepIdle,  &CBuilding::StepIdle, &CBuilding::StepUnitsExit,
    &CBuilding::StepRefinery, &CBuilding::StepMine, &CBuilding::StepProductionHall,  &CBuilding::StepAmmunitionDepot,
    &CBuilding::StepResearchCentre,
    &CBuilding::StepSpecialWeaponBuilding, &CBuilding::StepIdle, &CBuilding::StepIdle,  &CBuilding::StepGate,
    &CBuilding::StepLaserWallPost,
    &CBuilding::StepFrame, &CBuilding::StepWallCannon, &CBuilding::StepTeleporter, &CBuilding::StepIdle};

// A record that names a host table needs a host to work; one with 0 there stands alone.
bool CBuilding::IsOperational() {
  return m_bPowerOn && (RecordInt(BV_HOST_TABLE) == 0 || m_pHost) && !IsElectronicsDamaged();
}

int32_t CBuilding::StepIdle() {
  SelectAnimationSegment(0);
  return 1;
}

// The special movements come first and exclude normal work: falling before transforming before
// settling. Kind handlers run solely on an operational building. A result of 0 from an inner step
// is returned at once, without touching the building again.
int32_t CBuilding::Update() {
  Drop(&m_pLastShieldHit);
  if (m_nFlags & BUILDING_FALLING) {
    StepTimedEffect();
    StepUnitsInside();
    return StepTopple();
  }
  if (m_nFlags & BUILDING_TRANSFORMING) {
    if (!UpdateOwned(false)) return 0;
    StepUnitsInside();
    return 1;
  }
  if (m_nFlags & BUILDING_SETTLING) {
    if (!UpdateOwned(false)) return 0;
    StepUnitsInside();
    // The tick that finishes settling does no other work; the kind handler starts with the next
    // update.
    if (StepSettle()) m_nFlags &= ~BUILDING_SETTLING;
    return 1;
  }
  if (IsOperational()) {
    if (!UpdateOwned(true)) return 0;
    StepUpgradeJobs();
    StepUnitsInside();
    DispatchProductionOrders();
    const int32_t kind = GetBuildingKind();
    // A kind outside the table falls back to entry 0, the idle step, so the index stays within the
    // 19 handlers.
    return (this->*kKindHandlers[kind < BUILDING_KIND_PLAIN || kind > BUILDING_KIND_FOREIGN ? 0 : kind])();
  }
  if (!UpdateOwned(false)) return 0;
  // The flag is cleared in CActive's own state word. The building's work state is left alone, so
  // the handler picks up where it stopped once power is back.
  CActive::m_nState &= ~ACTIVE_ANIM_RUNNING;
  StepUnitsInside();
  return 1;
}

// Steps the units housed in the building and drops those that are finished. Without a hook each
// unit is kept as long as its flags allow.
void CBuilding::StepUnitsInside() {
  const auto step = GetBuildingUnitHooks().insideStep;
  // The index moves on only when an entry stays; after a removal the next entry has slid into its
  // place.
  for (int32_t i = 0; i < m_arrInside.GetSize();) {
    CActive* u = InsideAt(i);
    if (!u) {
      RemoveInsideAt(i);
      continue;
    }
    const int32_t keep = step ? step(u) : 1;
    if (keep && (u->m_nFlags & OBJ_LIVE)) {
      ++i;
      continue;
    }
    // A dead unit marked to stay moves to the second list. Its new entry is made before
    // RemoveInsideAt, because the task is copied from the old one.
    if (keep && (u->m_nFlags & UNIT_STAYS_WHEN_DEAD)) {
      CTaskOwnerEntry e;
      e.m_Object.Set(u);
      e.m_nTask = m_arrInside[i].m_nTask;
      m_arrInsideDead.Add(e);
    }
    RemoveInsideAt(i);
    RevertToNeutralIfEmpty();
  }
  for (int32_t i = 0; i < m_arrInsideDead.GetSize();) {
    auto* u = dynamic_cast<CActive*>(m_arrInsideDead[i].m_Object.Get());
    const bool runs = u && (!step || step(u)) && (u->m_nFlags & UNIT_STAYS_WHEN_DEAD);
    if (runs)
      ++i;
    else
      m_arrInsideDead.RemoveAt(i);
  }
}

// Weapon-upgrade jobs: a visual opens to its marker frame (phase 0), the
// owner's payment step advances the cost (1) and the weapon at the slot is
// replaced when it is done; the visual then folds to its end frame and goes
// (2). A job without a visual ends when its cost is done.
void CBuilding::StepUpgradeJobs() {
  for (int32_t i = 0; i < m_arrUpgradeJobs.GetSize();) {
    // This reference points into the array and must not be used after RemoveAt, which is why each
    // removal is followed by continue.
    CPaidPartEntry& job = m_arrUpgradeJobs[i];
    auto* visual = dynamic_cast<CGameObject*>(job.m_Object.Get());
    if (job.m_nValue == 0) {
      const int32_t marker = visual ? CGameObject::GetLinkedParam3(visual->m_nParamID, 0) : 0;
      if (visual && visual->m_nAnimationValue < marker) {
        visual->SetAnimationValue(visual->m_nAnimationValue + 1);
        ++i;
        continue;
      }
      // Falls through on purpose: payment is requested in the same tick in which the opening ends
      // or no visual was there to open.
      job.m_nValue = 1;
      m_nFlags |= BUILDING_REFRESH;
    }
    if (job.m_nValue == 1 && !job.m_Cost.m_nDone)
      if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->RequestPayment(this, &job.m_Cost);
    // Checked after the request, so a payment completed at once is acted on in the same tick.
    if (job.m_nValue == 1 && job.m_Cost.m_nDone) {
      // The new weapon is fitted before the visual folds, so it is in place while phase 2 plays.
      ReplaceWeaponInSlot(job.m_nKey, job.m_Part, job.m_Second);
      m_nFlags |= BUILDING_REFRESH;
      if (visual) {
        job.m_nValue = 2;
        ++i;
        continue;
      }
      m_arrUpgradeJobs.RemoveAt(i);
      continue;
    }
    if (job.m_nValue == 2) {
      const int32_t end = visual ? CGameObject::GetLinkedParam2(visual->m_nParamID, 0) : 0;
      if (visual && visual->m_nAnimationValue < end) {
        visual->SetAnimationValue(visual->m_nAnimationValue + 1);
        ++i;
        continue;
      }
      // The visual is looked up by job index and must go before the job does.
      DropUpgradeVisual(i);
      m_arrUpgradeJobs.RemoveAt(i);
      continue;
    }
    ++i;
  }
}

// --- animation ------------------------------------------------------------------

int32_t CBuilding::PlayAnimationSegment(int32_t s) {
  // AnimFrame's first argument picks the start (0), the end (1) or the marker frame (2) of segment
  // s. The value jumps to the start at once; StepAnimation then walks towards the end.
  SetAnimationValue(AnimFrame(0, s));
  m_nAnimTarget = AnimFrame(1, s);
  m_nAnimTarget2 = AnimFrame(2, s);
  return m_nAnimTarget2;
}

// Swaps start and end but keeps the marker, so StepAnimation counts downwards through the same
// frames.
void CBuilding::PlayAnimationSegmentReversed(int32_t s) {
  SetAnimationValue(AnimFrame(1, s));
  m_nAnimTarget = AnimFrame(0, s);
  m_nAnimTarget2 = AnimFrame(2, s);
}

// Moves one frame towards the target in either direction. The step that arrives still returns 1:
// from frame 10 to 12 two calls return 1 and the third returns 0.
int32_t CBuilding::StepAnimation() {
  if (m_nAnimationValue == m_nAnimTarget) return 0;
  SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimTarget ? 1 : -1));
  return 1;
}

// Returns 1 once open. Gate states are 0 closed, 1 opening, 2 open and 3 closing. Opening runs to
// the marker frame and closing from there to the end: with a marker at 20 and an end at 40, a door
// caught closing at 30 steps back towards 20.
int32_t CBuilding::OpenDoor() {
  if (m_nAnimSegment != 0 && m_nAnimSegment != 255) {
    m_nAnimSegment = 0;
    PlayAnimationSegment(0);
  }
  if (m_nGateState == 2) return 1;
  if (m_nAnimationValue == m_nAnimTarget2) {
    m_nGateState = 2;
    return 1;
  }
  SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimTarget2 ? 1 : -1));
  m_nGateState = 1;
  return 0;
}

int32_t CBuilding::CloseDoor() {
  if (m_nGateState == 0) return 1;
  if (m_nAnimationValue < m_nAnimTarget) {
    SetAnimationValue(m_nAnimationValue + 1);
    m_nGateState = 3;
    return 0;
  }
  // At the end frame the door is shut, and the animation is rewound for the next opening.
  RestartAnimation();
  m_nGateState = 0;
  return 1;
}

// --- construction sites ------------------------------------------------------------

// A frame standing for a building: its task is paid by the owner (one
// payment request a tick); done, the building is hatched in its place.
// States: 1 opening, 2 paid, 3 closing (record value 68 bit 0x100), 4 paid
// without the opening and closing.
int32_t CBuilding::StepFrame() {
  // These range tests rely on the order of the BSTATE_FRAME_ values; a state inserted between the
  // bounds would be sent to the same step.
  if (m_nState >= BSTATE_FRAME_LIFT_OFF && m_nState <= BSTATE_FRAME_FOLDING_AT_ONCE && OnMap(this)) return StepSaleFrame();
  if ((m_nState == BSTATE_FRAME_DELIVERY || m_nState == BSTATE_FRAME_DELIVERY_TOUCH) && OnMap(this)) return StepDelivery();
  if (m_nState >= BSTATE_FRAME_TAKE_OFF && m_nState <= BSTATE_FRAME_HOVERING && OnMap(this)) return StepCarrierFlight();
  if (!m_idStateTarget || !OnMap(this)) {
    SelectAnimationSegment(0);
    return 1;
  }
  switch (m_nState) {
    case BSTATE_FRAME_OPENING:
      if (!StepAnimation()) m_nState = BSTATE_FRAME_PAYING;
      return 1;
    case BSTATE_FRAME_PAYING:
      if (!PayFrameStep()) return 1;
      // The building is hatched while the frame still stands, and the frame then plays its opening
      // backwards before it is removed.
      HatchFromFrame();
      PlayAnimationSegmentReversed(0);
      m_nState = BSTATE_FRAME_CLOSING;
      return 1;
    case BSTATE_FRAME_CLOSING:
      if (StepAnimation()) return 1;
      Remove(1);
      m_nFlags &= ~OBJ_LIVE;
      return 0;
    default:
      break;
  }
  if (!PayFrameStep()) return 1;
  // On this path the frame leaves the map before the building is hatched. The extra reference
  // keeps the frame alive in between, since HatchFromFrame still runs on it.
  AddRef();
  Remove(1);
  m_nFlags &= ~OBJ_LIVE;
  HatchFromFrame();
  Release();
  return 0;
}

// --- settling ----------------------------------------------------------------------

int32_t CBuilding::StepSettle() {
  ++m_nMoveTicks;
  if (m_nMoveTicks < 60) return 0;
  int32_t result = 1;
  CPosition p = m_Pos;
  const int32_t step = std::max(1, RecordInt(BV_VERTICAL_SPEED) / 3);
  // With a step of 13, a height of 100 and a target of 70, the heights are 87, 74 and then 70,
  // since the last stretch is shorter than a step. A target above the building is taken in one
  // jump.
  if (m_ptMoveTarget.z < p.z - step) {
    p.z = static_cast<uint16_t>(p.z - step);
    result = 0;
  } else {
    if (p.z != m_ptMoveTarget.z) result = 0;
    p.z = m_ptMoveTarget.z;
  }
  m_nFlags |= OBJ_MOVED;
  CDirection d = m_Dir;
  if (d.heading != m_nMoveTargetDir) {
    const int32_t turn = std::max(1, RecordInt(BV_TURN_SPEED) / 2);
    // The cast to 8 bits gives the shorter way round: from 250 to 10 the difference is 240, which
    // becomes -16, so the heading rises through 0.
    const int32_t diff = static_cast<int8_t>(d.heading - m_nMoveTargetDir);
    if (std::abs(diff) > turn)
      d.heading = static_cast<uint8_t>(d.heading + (diff > 0 ? -turn : turn));
    else
      d.heading = m_nMoveTargetDir;
    result = 0;
  }
  if (m_nFlags & OBJ_ON_GRID)
    SetPosition(p, d);
  else
    m_Pos = p, m_Dir = d;
  return result;
}

// --- toppling ------------------------------------------------------------------------

int32_t CBuilding::ToppleTilt(int32_t t) {
  // The tilt grows with t * sqrt(t), the root being whole, up to a quarter turn. At t = 30 this is
  // 30 * 5 = 150, or 19 of 256; at t = 64 it is 512, over the 500 where the cap sets in, which
  // gives 64.
  const double theta = std::min(t * static_cast<double>(ISqrt(static_cast<uint32_t>(t))) * kPi / 1000.0, kPi / 2);
  return static_cast<int32_t>(theta * 256.0 / (2.0 * kPi));
}

void CBuilding::LeaveEffect(ParamID record, const CPosition& pos, uint8_t direction) {
  if (!record || !m_pWorld) return;
  CDynamic* d = new CDynamic();
  if (!d) return;
  d->SetTemplate(record);
  d->SetSeenMask(GetSeenMask());
  d->CreatePosition(m_pWorld, pos, CDirection{direction, 0, 0}, 0, 0, 0);
  d->Release();
}

// After a wait of 60 ticks the building either sinks, when no x and y target is set, or tips over
// the pivot in m_ptMoveTarget. Returns 0 once it has been removed.
int32_t CBuilding::StepTopple() {
  ++m_nMoveTicks;
  const int32_t counter = m_nMoveTicks;
  if (counter < 60) return 1;
  if (m_ptMoveTarget.x == 0 && m_ptMoveTarget.y == 0) {
    CPosition p = m_Pos;
    const int32_t z = p.z - 20;
    if (z >= (m_pWorld ? m_pWorld->GetHeight(p.x, p.y) : 0)) {
      p.z = static_cast<uint16_t>(z);
      SetPosition(p, m_Dir);
      return 1;
    }
    p.z = static_cast<uint16_t>(std::max(z, 0));
    // The effect is left before Remove, because LeaveEffect does nothing without a world.
    LeaveEffect(static_cast<ParamID>(RecordInt(RV_STOREABLE_EFFECT)), p, m_Dir.heading);
    Remove(1);
    return 0;
  }
  const int32_t t = counter - 60;
  const double theta = std::min(t * static_cast<double>(ISqrt(static_cast<uint32_t>(t))) * kPi / 1000.0, kPi / 2);
  const int32_t a = static_cast<int32_t>(theta * 256.0 / (2.0 * kPi));
  // The position is worked out afresh from the start point each tick, so this sum acts as the
  // total drop: 10 more a tick, and 50 once the tilt is almost a quarter turn.
  m_nFallSpeed = static_cast<uint16_t>(m_nFallSpeed + (a < 63 ? 10 : 50));
  const int32_t dx = m_ptMoveTarget.x - m_ptMoveStart.x, dy = m_ptMoveTarget.y - m_ptMoveStart.y;
  const int32_t dz = m_ptMoveTarget.z - m_ptMoveStart.z;
  const int32_t l = GameDistance(dx, dy);
  const uint8_t d = CalcAngle256(m_ptMoveStart.x, m_ptMoveStart.y, m_ptMoveTarget.x, m_ptMoveTarget.y);
  // Half a turn is added because the start point lies behind the pivot. At theta 0 the sine is 0
  // and the cosine -1, so r is -l and the formulas give back the start point.
  const double phi = theta + kPi;
  const double sphi = DetMath::Sin(phi), cphi = DetMath::Cos(phi);
  const int32_t r = static_cast<int32_t>(l * cphi + dz * sphi);
  CPosition p;
  p.x = static_cast<uint16_t>(m_ptMoveTarget.x + static_cast<int32_t>(r * SinTable256(d)));
  p.y = static_cast<uint16_t>(m_ptMoveTarget.y + static_cast<int32_t>(r * CosTable256(d)));
  const int32_t z = m_ptMoveTarget.z + static_cast<int32_t>(dz * cphi - l * sphi) - m_nFallSpeed;
  p.z = static_cast<uint16_t>(std::max(z, 0));
  const int32_t v = static_cast<int8_t>(m_nMoveTargetDir - m_Dir.heading);
  // v is the angle between heading and fall, and it splits the tilt between the axes. For v = 0 it
  // is all pitch; for v = 32 and a tilt of 40, pitch is -20 and roll 20.
  const int32_t pitch = -(64 - std::abs(v)) * a / 64;
  const int32_t roll = std::abs(v) <= 64 ? v * a / 64 : (v > 0 ? 1 : -1) * (128 - std::abs(v)) * a / 64;
  SetPosition(p, CDirection{m_Dir.heading, static_cast<uint8_t>(pitch), static_cast<uint8_t>(roll)});
  // The same rotation with l set to 0 follows the point at base height in line with the pivot. The
  // fall goes on until this point is more than 256 below the ground.
  const int32_t r2 = static_cast<int32_t>(dz * sphi);
  const int32_t bx = m_ptMoveTarget.x + static_cast<int32_t>(r2 * SinTable256(d));
  const int32_t by = m_ptMoveTarget.y + static_cast<int32_t>(r2 * CosTable256(d));
  const int32_t bz = m_ptMoveTarget.z + static_cast<int32_t>(dz * cphi) - m_nFallSpeed;
  const int32_t ground = m_pWorld ? m_pWorld->GetHeight(std::clamp(bx, 0, 0xFFFF), std::clamp(by, 0, 0xFFFF)) : 0;
  if (bz >= ground - 256) {
    // Runs after SetPosition because it samples the footprint at the new position and tilt.
    CrushAlongFootprint();
    return 1;
  }
  const ParamID rest = static_cast<ParamID>(RecordInt(BV_REST_EFFECT));
  if (rest)
    LeaveEffect(rest, p, static_cast<uint8_t>(m_nMoveTargetDir + 64));
  else
    LeaveEffect(static_cast<ParamID>(RecordInt(RV_STOREABLE_EFFECT)), p, m_Dir.heading);
  Remove(1);
  return 0;
}

// Samples the middle of each cell-sized cube of the tilted model and crushes what is there. The
// unrotated footprint is used, since TransformPoint applies the heading along with pitch and roll.
int32_t CBuilding::CrushAlongFootprint() {
  const CModelDesc* model = m_Visual.pModel;
  if (!model || model->bNoFootprint) return 1;
  for (const CFootprintCell& c : model->footprints[0].cells) {
    // A remainder above 170 counts as another level: a height of 600 gives 2 levels, 700 leaves
    // 188 and gives 3.
    int32_t n = c.nHeight / 256 + (c.nHeight % 256 > 170 ? 1 : 0);
    n = std::max(n, 1);
    for (int32_t k = 0; k < n && k < 64; ++k) {
      int32_t x = c.dx * 256, y = c.dy * 256, z = 128 + 256 * k;
      TransformPoint(&x, &y, &z, m_Dir.heading, m_Dir.pitch, m_Dir.roll);
      CrushAtPoint(m_Pos.x + x, m_Pos.y + y, m_Pos.z + z);
      // A crushed neighbour may take this building off the map too, and the sampling then has to
      // stop.
      if (!m_pWorld) return 1;
    }
  }
  return 1;
}

int32_t CBuilding::CrushAtPoint(int32_t x, int32_t y, int32_t z) {
  if (!m_pWorld || x < 0 || y < 0 || (x >> 8) >= m_pWorld->GetWidthInCells() || (y >> 8) >= m_pWorld->GetHeightInCells())
    return 1;
  std::vector<CStoreable*> hit;
  for (CStoreable* o = m_pWorld->GetBlockHead(x >> 10, y >> 10); o; o = o->m_pNext) {
    // A part stands for its outermost owner, so a hit on a part counts against the whole object,
    // and once. The building itself is skipped.
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    if (top == this || !(top->m_nFlags & OBJ_LIVE) || std::find(hit.begin(), hit.end(), top) != hit.end()) continue;
    const uint32_t id = top->GetClassID();
    const bool crushable = IsClassOf(id, CLASS_ACTIVE) || (IsClassOf(id, CLASS_PASSIVE) && !(top->RecordInt(RV_PASSIVE_FLAGS) & 0x8000));
    if (crushable && TouchesFootprint(x, y, z, top)) hit.push_back(top);
  }
  // Victims are gathered first because a kill can change the block list being walked. The
  // references keep them valid, and the live flag is tested again since one collapse may already
  // have killed the next.
  for (CStoreable* o : hit) o->AddRef();
  for (CStoreable* o : hit) {
    if (!(o->m_nFlags & OBJ_LIVE)) continue;
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    // A stacked module brings down its host, and with it the stack, in the direction away from the
    // point of impact.
    if (b && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) && b->m_pHost)
      b->m_pHost->Collapse(CalcAngle256(x, y, b->m_Pos.x, b->m_Pos.y));
    else if (b && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST))
      b->Collapse(CalcAngle256(x, y, b->m_Pos.x, b->m_Pos.y));
    else
      o->KillNow(nullptr);
  }
  for (CStoreable* o : hit) o->Release();
  return 1;
}

void CBuilding::Collapse(uint8_t direction) {
  AddRef();
  // Cleared first, so CrushAtPoint passes over this building while its attached parts are thrown
  // off. The extra reference keeps it valid until KillNow has returned.
  m_nFlags &= ~OBJ_LIVE;
  ThrowOffAttached(direction, nullptr);
  KillNow(nullptr);
  Release();
}

bool CBuilding::TouchesFootprint(int32_t x, int32_t y, int32_t z, CStoreable* object) {
  const CFootprint* f = object->FootprintOf(object->m_Dir.heading);
  // Infantry has to be within half a cell of the point, other objects within three quarters.
  const int32_t reach = IsClassOf(object->GetClassID(), CLASS_INFANTRY) ? 128 : 192;
  if (!f || f->cells.empty()) {
    return ApproxDistance3(std::abs(x - object->m_Pos.x), std::abs(y - object->m_Pos.y),
                           std::abs(z - object->m_Pos.z - 128)) < reach;
  }
  for (const CFootprintCell& c : f->cells) {
    // Uses the same height levels as CrushAlongFootprint, so both sides of the test divide a cell
    // alike. Without a footprint one point, 128 above the object's position, stands for it.
    const int32_t n = std::max(1, c.nHeight / 256 + (c.nHeight % 256 > 170 ? 1 : 0));
    for (int32_t k = 0; k < n && k < 64; ++k)
      if (ApproxDistance3(std::abs(x - (object->m_Pos.x + 256 * c.dx)), std::abs(y - (object->m_Pos.y + 256 * c.dy)),
                          std::abs(z - (object->m_Pos.z + 128 + 256 * k))) < reach)
        return true;
  }
  return false;
}
