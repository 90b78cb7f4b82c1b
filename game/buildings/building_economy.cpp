// The buildings' side of the economy: storage stock, cost records found by
// payment request key, and the construction frame's payment and hatching.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/players/race_table.h"

// One tick of any paid task; true once it is finished. A duration of 3 with no costs takes three
// counting calls, and the fourth sets m_nDone.
bool CBuilding::PayCostStep(CCostProgress& c) {
  if (c.m_nDone) return true;
  CPlayer* owner = Owner();
  // Compares paid with required, so a task whose costs have all been met goes on by time alone.
  const bool costless = c.m_nRequired[0] <= c.m_nPaid[0] && c.m_nRequired[1] <= c.m_nPaid[1] &&
                        c.m_nRequired[2] <= c.m_nPaid[2];
  // Nothing left to pay (or nobody to pay it): the time runs one a tick, so
  // a task without costs finishes too.
  if (!owner || costless) {
    if (c.m_nProgress < c.m_nDuration) {
      ++c.m_nProgress;
      return false;
    }
    c.m_nDone = 1;
    return true;
  }
  // The step that asks for payment always reports unfinished; completion is seen on a later call.
  owner->RequestPayment(this, &c);
  return false;
}

bool CBuilding::PayFrameStep() { return PayCostStep(m_costTask); }

// Puts the finished building where the frame stands. The frame is not removed here.
void CBuilding::HatchFromFrame() {
  m_costTask.m_nDone = 1;
  CStoreable* made = CreateObjectForPlayer(m_idStateTarget, m_pPlayer, -1, 0);
  if (CBuilding* b = dynamic_cast<CBuilding*>(made)) {
    b->SetSeenMask(m_nSeenBy);
    const int32_t maxOld = GetMaxHP(), maxNew = b->GetMaxHP();
    // The building inherits the frame's damage: 150 of 200 becomes 450 of 600.
    if (maxOld > 0 && maxNew > 0) b->m_nHP = static_cast<int32_t>(static_cast<int64_t>(maxNew) * m_nHP / maxOld);
    b->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
    GetBuildingStatistics().nBuilt++;
    if (CPlayer* p = b->Owner()) p->AddStatisticsObject(b, b->InsideCount());
    b->PlayAnnouncement(b->CompletionEvent(), b->m_Pos, b);
  }
  // Covers both outcomes: the creation reference is given up whether or not the object was a
  // building.
  if (made) made->Release();
}

// Negative keys match nothing. The result points into the building's own entries, so don't keep it
// across a change to those lists.
CCostProgress* CBuilding::FindCostRecord(int32_t key) {
  if (key < 0) return nullptr;
  if (m_costTask.m_nTask == key) return &m_costTask;
  if (m_costSpecialWeapon.m_nTask == key) return &m_costSpecialWeapon;
  for (CResearchEntry& e : m_arrResearch)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  for (CSecondaryProductionEntry& e : m_arrInProduction)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  for (CPaidPartEntry& e : m_arrUpgradeJobs)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  return nullptr;
}

// Returns the live stock, not a copy, or null when there is none to use. capacity is not written
// for foreign buildings and frames, but it is filled when the null comes from the readiness test.
CResourceMatrix* CBuilding::GetResourceStore(int32_t includeUnready, int32_t capacity[3]) {
  if (GetBuildingKind() == BUILDING_KIND_FOREIGN || RecordKind() == BUILDING_KIND_FRAME) return nullptr;
  bool any = false;
  for (int32_t k = 0; k < 3; ++k) {
    capacity[k] = RecordInt(BV_STORE0 + k);
    any = any || capacity[k] > 0;
  }
  if (!any) return nullptr;
  if (!includeUnready && (!(m_nFlags & OBJ_LIVE) || !m_bEnabled || !IsOperational())) return nullptr;
  return &m_resStored;
}

// --- selling ------------------------------------------------------------------------

namespace building_economy {

// How far a sold building's frame rises before it leaves the map and pays.
constexpr int32_t kLiftHeight = 2048;

// x * num / den rounded to the nearest integer, exact halves down.
int32_t RoundedShare(int64_t num, int64_t den) {
  if (den <= 0) return 0;
  // 5 / 2 leaves remainder 1, and 2 * 1 is not above 2, so the result is 2; 8 / 3 leaves 2, and 4
  // is above 3, so it is 3.
  const int64_t q = num / den, r = num % den;
  return static_cast<int32_t>(2 * r > den ? q + 1 : q);
}

}  // namespace building_economy

// A building is worth half its cost, scaled by its hit points, plus the stock it stores. A frame
// is worth what was paid into it.
void CBuilding::GetSaleValue(CBuilding* b, int32_t out[3]) {
  using namespace building_economy;
  out[0] = out[1] = out[2] = 0;
  const bool foreign = b->GetBuildingKind() == BUILDING_KIND_FOREIGN && !b->IsKind15SpecialState();
  const bool storage = b->RecordInt(BV_STORE0) > 0 || b->RecordInt(BV_STORE0 + 1) > 0 || b->RecordInt(BV_STORE0 + 2) > 0;
  if (storage && !foreign)
    for (int32_t k = 0; k < 3; ++k) out[k] = ResourceKindTotal(b->m_resStored, k);
  if (b->RecordKind() == BUILDING_KIND_FRAME && !foreign) {
    // Assigns rather than adds, so a frame's stock doesn't count on top.
    for (int32_t k = 0; k < 3; ++k) out[k] = b->m_costTask.m_nPaid[k];
  } else {
    const int32_t maxHP = b->GetMaxHP();
    for (int32_t k = 0; k < 3; ++k) {
      const int64_t value = b->RecordInt(RV_ACTIVE_COST0 + k);
      // A cost of 1000 at 300 of 400 hit points gives 1000 * 50 * 300 / 40000 = 375.
      out[k] += maxHP > 0 ? RoundedShare(value * 50 * b->m_nHP, static_cast<int64_t>(maxHP) * 100)
                          : RoundedShare(value * 50, 100);
    }
  }
  // The owner's race keeps only the kinds it has, and nothing when it keeps no resources.
  const CPlayer* owner = dynamic_cast<const CPlayer*>(b->m_pPlayer);
  const int32_t race = owner && owner->m_pGamePlayer ? owner->m_pGamePlayer->m_nRace : 0;
  // Bit k of the mask stands for resource kind k. Without a player owner, race 0 decides.
  const uint32_t kinds = static_cast<uint32_t>(GetRaceValue(race, RACE_VALUE_RESOURCE_MASK));
  const bool none = (static_cast<uint32_t>(GetRaceValue(race, RACE_VALUE_FLAGS)) & RACE_FLAG_NO_RESOURCES) != 0;
  for (int32_t k = 0; k < 3; ++k)
    if (none || !(kinds & (1u << k))) out[k] = 0;
}

// Returns 1 when the sale has begun. The amounts are fixed at this moment, so later damage doesn't
// change them; StepSaleFrame pays them at the end.
int32_t CBuilding::Sell() {
  using building_links::OnMap;
  if (!OnMap(this) || !(m_nFlags & OBJ_LIVE) || !dynamic_cast<CPlayer*>(m_pPlayer)) return 0;
  if (RecordKind() == BUILDING_KIND_FRAME) {
    // A construction frame gives back exactly what was paid into it.
    if (!m_idStateTarget || m_nState < BSTATE_FRAME_OPENING || m_nState > BSTATE_FRAME_PROGRESS) return 0;
    GetSaleValue(this, m_anAmounts);
    m_idTransformTarget = m_idStateTarget;
    m_idStateTarget = 0;
    m_nState = (RecordInt(BV_ABILITY) & ABILITY_FOLDS_AT_ONCE) ? BSTATE_FRAME_FOLDING_AT_ONCE : BSTATE_FRAME_FOLDING;
    // Runs the animation back to its first frame.
    m_nAnimTarget = AnimFrame(0, 0);
    return 1;
  }
  // A lifted platform with its door open sends its units off and sells once
  // the door has closed.
  if ((RecordInt(BV_ABILITY) & ABILITY_SITE_PAID) && RecordKind() == BUILDING_KIND_SPECIAL_WEAPON &&
      (RecordInt(BV_FLAGS) & BFLAG_PLATFORM) && GetBuildingKind() != BUILDING_KIND_FOREIGN && m_nGateState != 0) {
    ReleasePlatformUnits(0);
    m_nState = BSTATE_PLATFORM_TO_SELL;
    return 0;
  }
  CBuilding* frame = CreateFrameFor(this);
  if (!frame) return 0;
  frame->m_idTransformTarget = m_nParamID;
  GetSaleValue(this, frame->m_anAmounts);
  CObjectWorld* world = m_pWorld;
  const CPosition pos = m_Pos;
  const CDirection dir = m_Dir;
  // Remove may drop the last other reference, and the building is still needed below.
  AddRef();
  if (RecordInt(BV_ABILITY) & ABILITY_SITE_PAID) {
    // Lifted away: the frame rises with the building and pays when gone.
    Remove(1);
    frame->CreatePosition(world, pos, dir, 0, 0, 0);
    frame->m_ptMoveTarget = pos;  // the start height of the lift-off
    frame->PlayAnimationSegmentReversed(0);
    frame->m_nState = BSTATE_FRAME_LIFT_OFF;
  } else {
    frame->CreatePosition(world, pos, dir, 0, 0, 0);
    if (frame->RecordInt(BV_ABILITY) & ABILITY_FOLDS_AT_ONCE) {
      Remove(1);
      frame->PlayAnimationSegmentReversed(0);
      frame->m_nState = BSTATE_FRAME_FOLDING_AT_ONCE;
    } else {
      frame->PlayAnimationSegment(0);
      frame->m_nState = BSTATE_FRAME_DISMANTLING;
      // The building stays on the map while it is taken apart; the frame's hold lets StepSaleFrame
      // remove it afterwards.
      building_links::Hold(&frame->m_pLinked, this);
    }
  }
  Release();
  frame->Release();  // the grid and the owner's list hold it
  return 1;
}

// Sale states: 13, 14 lift-off; 15 taking the building apart; 16, 17
// folding. Returns 0 when the frame left the map and paid the sale value.
int32_t CBuilding::StepSaleFrame() {
  using namespace building_economy;
  if (m_nState == BSTATE_FRAME_LIFT_OFF) {
    if (!StepAnimation()) m_nState = BSTATE_FRAME_RISING;
    return 1;
  }
  if (m_nState == BSTATE_FRAME_RISING) {
    StepAnimation();
    const int32_t above = m_Pos.z - m_ptMoveTarget.z;
    const int32_t speed = std::max(RecordInt(BV_VERTICAL_SPEED), 1);
    // The same curve as GetDescentStep, used upwards: with speed 40 the frame starts at 10 a tick
    // and reaches the full 40 from 512 units on.
    const int32_t step = above >= 512 ? speed : std::max(speed * (3 * above / 512 + 1) / 4, 1);
    if (above + step < kLiftHeight) {
      m_Pos.z = static_cast<uint16_t>(std::min(m_Pos.z + step, 0xFFFF));
      m_nFlags |= 0x10;
      return 1;
    }
  } else if (m_nState == BSTATE_FRAME_DISMANTLING) {
    if (StepAnimation()) return 1;
    if (m_pLinked) {
      // The building may have left the map in the meantime, so only a placed one is removed.
      if (building_links::OnMap(m_pLinked)) m_pLinked->Remove(1);
      building_links::Drop(&m_pLinked);
    }
    PlayAnimationSegmentReversed(0);
    m_nState = BSTATE_FRAME_FOLDING;
    return 1;
  } else if (StepAnimation()) {
    return 1;
  }
  CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer);
  // The frame still reads its amounts after Remove, so it must outlive it.
  AddRef();
  Remove(1);
  m_nFlags &= ~OBJ_LIVE;
  // Payment happens only here, and a sale without a player owner pays nobody.
  if (owner)
    for (int32_t k = 0; k < 3; ++k) owner->StoreResource(nullptr, k, m_anAmounts[k], 0);
  Release();
  return 0;
}

// Returns a frame that is not yet on the map, with the creation reference still on it: the caller
// must release it. Null when the building's record names no frame.
CBuilding* CreateFrameFor(CBuilding* building) {
  const ParamID frameType = static_cast<ParamID>(building->RecordInt(BV_FRAME));
  if (!GetParamRecord(frameType) || GetParamInt(frameType, BV_KIND) != BUILDING_KIND_FRAME) return nullptr;
  CStoreable* made = CreateObjectForPlayer(frameType, building->m_pPlayer, -1, 0);
  CBuilding* frame = dynamic_cast<CBuilding*>(made);
  if (!frame) {
    if (made) made->Release();
    return nullptr;
  }
  frame->SetSeenMask(building->m_nSeenBy);
  // No target type, so the frame isn't taken for one that is building or delivering something.
  frame->m_idStateTarget = 0;
  return frame;
}
