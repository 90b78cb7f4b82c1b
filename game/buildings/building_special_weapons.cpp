// Special-weapon buildings (kind 10): building, cancelling and launching the
// weapon, the silo cycle and the strike warning; laser platforms: the unit
// they carry and its preview. The teleporters are in building_teleporter.cpp.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_kinds.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/weapons/missile.h"

using namespace building_links;
using building_kinds::Clamp16;

namespace {

// A building without an owner yields null here, so callers test the result before they ask it for
// a version.
CGamePlayer* GamePlayerOf(CBuilding* b) {
  CPlayer* owner = b->Owner();
  return owner ? owner->GetGamePlayer() : nullptr;
}

// The owner's current version of a weapon record for the building's kind of
// weapon; 0 when there is none or it is of the wrong class.
ParamID CurrentWeaponVersion(CBuilding* b, ParamID weapon) {
  CGamePlayer* gp = GamePlayerOf(b);
  if (!gp || !weapon) return 0;
  const int32_t flags = b->RecordInt(BV_FLAGS);
  ParamID id = 0;
  uint32_t wanted = 0;
  // The first matching flag decides, silo before bomb unit before platform: missiles are looked up
  // through GetVersionB, the two unit kinds through GetVersionA. With none of the flags id stays 0
  // and the weapon is refused.
  if (flags & BFLAG_MISSILE_SILO)
    id = gp->GetVersionB(weapon), wanted = CLASS_MISSILE;
  else if (flags & BFLAG_BOMB_UNIT)
    id = gp->GetVersionA(weapon), wanted = CLASS_BOMB_UNIT;
  else if (flags & BFLAG_PLATFORM)
    id = gp->GetVersionA(weapon), wanted = CLASS_LASER_UNIT;
  if (!id || !GetParamRecord(id)) return 0;
  // The class must equal the wanted one exactly; a record of a derived class counts as no weapon
  // here.
  return static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)) == wanted ? id : 0;
}

}  // namespace

// Fills out with the weapons a building of this record can offer the owner, in column order and
// without merging duplicates. The list is cleared before the other checks, so a bad record or a
// missing owner leaves it empty rather than stale.
void CBuilding::GetSpecialWeaponChoices(ParamID record, CPlayer* owner, std::vector<ParamID>* out) {
  if (!out) return;
  out->clear();
  if (!record || !owner || !GetParamRecord(record) ||
      !IsClassOf(static_cast<uint32_t>(GetParamInt(record, RV_CLASS_ID)), CLASS_BUILDING))
    return;
  const CGamePlayer* gp = owner->GetGamePlayer();
  const int32_t flags = GetParamInt(record, BV_FLAGS);
  for (int32_t value = BV_SPECIAL_WEAPON0; value <= BV_SPECIAL_WEAPON0 + 3; ++value) {
    const ParamID weapon = static_cast<ParamID>(GetParamInt(record, value));
    if (!weapon) continue;
    // A building with none of the three flags offers the record as it stands. With a flag set the
    // owner's version replaces it, and a version of 0, which is also the result without a game
    // player, drops the weapon from the list.
    ParamID current = weapon;
    if (flags & BFLAG_MISSILE_SILO)
      current = gp ? gp->GetVersionB(weapon) : 0;
    else if (flags & (uint32_t(BFLAG_BOMB_UNIT) | uint32_t(BFLAG_PLATFORM)))
      current = gp ? gp->GetVersionA(weapon) : 0;
    if (current) out->push_back(current);
  }
}

// Picks the cost columns by the weapon's own class, not by the building's flags. An early return
// leaves cost untouched, so callers pass in a fresh one, as StartSpecialWeapon does.
void ComputeSpecialWeaponCost(ParamID weapon, CPlayer* owner, CCostProgress* cost) {
  if (!owner || !weapon || !GetParamRecord(weapon)) return;
  CGamePlayer* gp = owner->GetGamePlayer();
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(weapon, RV_CLASS_ID));
  ParamID id = weapon;
  int32_t first = 0, time = 0;
  if (cls == CLASS_MISSILE) {
    // Where the owner has no version, the price falls back to the record passed in, while
    // CurrentWeaponVersion would refuse the weapon.
    if (gp && gp->GetVersionB(weapon)) id = gp->GetVersionB(weapon);
    first = RV_MISSILE_COST0, time = RV_MISSILE_BUILD_TIME;
  } else if (cls == CLASS_BOMB_UNIT || cls == CLASS_LASER_UNIT) {
    if (gp && gp->GetVersionA(weapon)) id = gp->GetVersionA(weapon);
    first = RV_ACTIVE_COST0, time = RV_ACTIVE_BUILD_TIME;
  } else {
    return;
  }
  const int32_t costs[3] = {GetParamInt(id, first), GetParamInt(id, first + 1), GetParamInt(id, first + 2)};
  cost->Setup(CCostProgress::KIND_BUILDING, GetParamInt(id, time), costs, owner->m_nUnitTimePercent,
              owner->m_nUnitCostPercent);
}

// --- special weapons -----------------------------------------------------------------------

bool CBuilding::IsIdle() const {
  // A platform that still carries a unit is not idle even in BSTATE_IDLE. This keeps a second unit
  // from being started before the first has left the carried list.
  return m_nState == BSTATE_IDLE && (!(RecordInt(BV_FLAGS) & BFLAG_PLATFORM) || m_arrCarried.GetCount() == 0);
}

int32_t CBuilding::BuildSpecialWeapon(ParamID type, ParamID weapon, uint16_t tag) {
  // The upper 16 bits of an ID select its table, so type matches any building record of the same
  // table: 0x00050003 and 0x00050007 both give 5.
  auto sameTable = [&](const CBuilding* b) { return b && (b->m_nParamID >> 16) == (type >> 16); };
  // This building is tried before its attached ones, and the first idle match gets the order. Its
  // answer is final: if StartSpecialWeapon refuses, no other building is asked.
  if (sameTable(this) && RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && IsIdle())
    return StartSpecialWeapon(weapon, tag);
  for (CBuilding* m : m_arrAttached)
    if (sameTable(m) && m->RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && m->IsIdle()) return m->StartSpecialWeapon(weapon, tag);
  return 0;
}

// The checks and, with instant payment, the whole payment come before the first member is changed,
// so a refusal returns 0 with the building still idle and no order stored.
int32_t CBuilding::StartSpecialWeapon(ParamID weapon, uint16_t tag) {
  if (!IsIdle() || !weapon || RecordKind() != BUILDING_KIND_SPECIAL_WEAPON) return 0;
  const ParamID version = CurrentWeaponVersion(this, weapon);
  CPlayer* owner = Owner();
  if (!version || !owner) return 0;
  CCostProgress cost;
  // The record from the order goes in here, not version, because ComputeSpecialWeaponCost looks up
  // the owner's version itself.
  ComputeSpecialWeaponCost(weapon, owner, &cost);
  if (owner->m_bInstantPayment && !owner->PayCostAtOnce(&cost)) return 0;
  m_idSpecialWeapon = version;
  m_nSpecialWeaponParam = tag;
  // Copied after PayCostAtOnce, so whatever that call recorded in cost is carried into the
  // building step.
  m_costSpecialWeapon = cost;
  m_nFlags |= BUILDING_REFRESH;
  m_nState = BSTATE_WEAPON_BUILDING;
  return 1;
}

// Gives back what has been paid so far, resource by resource, and returns to idle. The refund has
// to precede the reset of m_costSpecialWeapon, which wipes the paid amounts.
int32_t CBuilding::CancelSpecialWeapon() {
  if (m_nState != BSTATE_WEAPON_BUILDING) return 0;
  if (CPlayer* owner = Owner())
    for (int32_t k = 0; k < 3; ++k)
      if (m_costSpecialWeapon.m_nPaid[k] > 0) owner->StoreResource(nullptr, k, m_costSpecialWeapon.m_nPaid[k], 0);
  m_costSpecialWeapon = CCostProgress();
  // The preview is found through m_idSpecialWeapon, so it must go before that ID is cleared.
  RemoveProductPreview(m_idSpecialWeapon);
  m_idSpecialWeapon = 0;
  m_nState = BSTATE_IDLE;
  m_nFlags |= BUILDING_REFRESH;
  return 1;
}

// Fires the finished weapon at p. A silo starts its opening animation and keeps the missile until
// StepSpecialWeaponBuilding lets it go; a bomb building puts its unit near the target at once. A
// refused order changes nothing, so the weapon stays ready.
void CBuilding::LaunchSpecialWeapon(const CPosition& p) {
  if (!m_bPowerOn || (RecordInt(BV_HOST_TABLE) != 0 && !m_pHost) || IsElectronicsDamaged() || m_nState != BSTATE_WEAPON_READY) return;
  if (!m_pWorld || RecordKind() != BUILDING_KIND_SPECIAL_WEAPON) return;
  const int32_t d = GameDistance(std::abs(p.x - m_Pos.x), std::abs(p.y - m_Pos.y));
  // The record gives the range in cells of 256 units, both ends included: with a minimum of 10 and
  // a maximum of 50, the distance must lie between 2560 and 12800.
  if (d < RecordInt(BV_LAUNCH_MIN) * 256 || d > RecordInt(BV_LAUNCH_MAX) * 256) return;
  const int32_t flags = RecordInt(BV_FLAGS);
  CPlayer* owner = Owner();
  if ((flags & BFLAG_MISSILE_SILO) && m_idSpecialWeapon) {
    if (owner && owner->IsMissileTypeBlocked(m_idSpecialWeapon)) return;
    // The state changes after the missile exists; if none can be made the building stays in
    // BSTATE_WEAPON_READY.
    CMissile* missile = AllocMissile(m_idSpecialWeapon);
    if (!missile) return;
    m_nState = BSTATE_SILO_OPENING;
    // This also sets m_nAnimTarget2, the frame at which StepSpecialWeaponBuilding launches the
    // missile.
    PlayAnimationSegment(0);
    CPosition from = m_Pos;
    int32_t ox = 0, oy = 0, oz = 0;
    if (GetMountPointOffset(MP_BULLET1, m_Dir.heading, &ox, &oy, &oz))
      from = CPosition{Clamp16(m_Pos.x + ox), Clamp16(m_Pos.y + oy), Clamp16(m_Pos.z + oz)};
    missile->SetSeenMaskForShot(m_pWorld, this, nullptr, p);
    // Angles run to 256 for a full turn, so a pitch of 64 stands the missile upright in the silo
    // while its heading already points at the target.
    missile->CreatePosition(m_pWorld, from, CDirection{CalcAngle256(from.x, from.y, p.x, p.y), 64, 0}, 0, 0, 0);
    missile->Init(RecordInt(BV_LAUNCH_MAX) * 256, this, 100, 3, 0, 0);
    missile->SetTargetPoint(p, 0);
    missile->Hold();
    // The building takes its own hold on the missile before the creation reference is released, so
    // the missile has a holder throughout.
    Hold(&m_pSpecialMissile, static_cast<CGameObject*>(missile));
    missile->Release();
    m_idSpecialWeapon = 0;
    ++GetBuildingStatistics().nSpecialLaunches;
    return;
  }
  if ((flags & BFLAG_BOMB_UNIT) && m_idSpecialWeapon) {
    CStoreable* made = CreateObjectForPlayer(m_idSpecialWeapon, m_pPlayer, -1, 0);
    CUnit* unit = dynamic_cast<CUnit*>(made);
    if (!unit) {
      // Something was created that is not a unit: its reference is given back and the order stays
      // ready.
      if (made) made->Release();
      return;
    }
    unit->SetSeenMask(m_nSeenBy);
    int32_t px = p.x, py = p.y;
    // The search uses a radius of at least 64, a quarter of a cell. If it finds nothing, the unit
    // is placed at the target point regardless.
    if (!FindFreePlaceNear(m_pWorld, 16, p.x, p.y, std::max<int32_t>(unit->GetRadius(), 64), unit, 1, 0, &px, &py, 0,
                           0))
      px = p.x, py = p.y;
    const CPosition place{Clamp16(px), Clamp16(py), Clamp16(std::max(m_pWorld->GetSurfaceHeight(px, py), 0))};
    unit->CreatePosition(m_pWorld, place, CDirection{CalcAngle256(m_Pos.x, m_Pos.y, px, py), 0, 0}, 0, 0, 0);
    // The warning covers the blast of the missile the unit carries, centred on where the unit was
    // really placed, which can differ from p.
    WarnOfStrike(unit, place, static_cast<ParamID>(unit->RecordInt(RV_BOMB_MISSILE)));
    // No animation has to play out here, so the building is free for the next order in the same
    // call.
    m_nState = BSTATE_IDLE;
    m_idSpecialWeapon = 0;
    m_nSpecialWeaponParam = 0;
    unit->Release();
    ++GetBuildingStatistics().nSpecialLaunches;
  }
}

// Optional callback shared by WarnOfStrike (event 15) and AlertPlayersNear (event 16). While it is
// null both still work out and return their slot masks.
void (*CBuilding::s_PlayerAlert)(CPlayer* player, int32_t event) = nullptr;

// Finds the players with a view of the blast area and alerts them, apart from the building's own.
// The result has bit n set for each slot n that was warned.
uint16_t CBuilding::WarnOfStrike(CActive* unit, const CPosition& p, ParamID explosion) {
  (void)unit;
  CGamePlayer* gp = GamePlayerOf(this);
  if (!gp || !m_pWorld || !explosion) return 0;
  const ParamID record = gp->GetUpgradedId3(explosion);
  if (!record || !GetParamRecord(record)) return 0;
  // The blast radius in cells: the largest area radius of its damage values.
  int32_t b = 0;
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5; ++i) b = std::max(b, GetParamInt(record, i));
  // The cap bounds the number of blocks scanned below, whatever the record holds.
  b = std::min(b, 1024);
  // Cells to blocks of 4 cells, rounded up: a radius of 5 gives (5 + 3) / 4 = 2 blocks.
  const int32_t blocks = (b + 3) / 4;
  const int32_t pbx = p.x >> 10, pby = p.y >> 10;
  uint16_t seen = 0;
  for (int32_t by = std::max(0, pby - blocks); by <= std::min(m_pWorld->GetBlocksY() - 1, pby + blocks); ++by)
    for (int32_t bx = std::max(0, pbx - blocks); bx <= std::min(m_pWorld->GetBlocksX() - 1, pbx + blocks); ++bx)
      if (GameDistance(std::abs(bx * 1024 - p.x), std::abs(by * 1024 - p.y)) <= (b + 3) * 256)
        seen |= static_cast<uint16_t>(~m_pWorld->GetBlockVisibility(bx, by));
  // Without a player own is -1, which matches no slot, so nobody is left out.
  const int32_t own = m_pPlayer ? m_pPlayer->GetPlayerNumber() : -1;
  uint16_t warned = 0;
  for (int32_t slot = 1; slot <= 14; ++slot) {
    if (!((seen >> slot) & 1) || slot == own) continue;
    if (CPlayer* player = dynamic_cast<CPlayer*>(m_pWorld->GetSlotOwner(slot))) {
      if (s_PlayerAlert) s_PlayerAlert(player, 15);
      warned = static_cast<uint16_t>(warned | (1u << slot));
      ++GetBuildingStatistics().nStrikeWarnings;
    }
  }
  return warned;
}

// The weapon's cost: true once done; otherwise the owner is asked to pay
// this tick (a weapon without costs takes its time alone).
bool CBuilding::PaySpecialWeaponStep() { return PayCostStep(m_costSpecialWeapon); }

// A silo goes from building to ready to opening and back to idle; a platform returns to idle as
// soon as its unit is made. The result is 0 when a flight or a sale has begun and 1 otherwise, and
// Update passes it on.
int32_t CBuilding::StepSpecialWeaponBuilding() {
  const bool platform = (RecordInt(BV_FLAGS) & BFLAG_PLATFORM) != 0;
  switch (m_nState) {
    case BSTATE_IDLE:
      if (platform) {
        // Runs backwards because RemoveAt shifts the later entries. Once the unit is gone, gate
        // mode 0 lets the door close and IsIdle can accept a new order.
        for (int32_t i = m_arrCarried.GetCount() - 1; i >= 0; --i)
          if (!IsLive(dynamic_cast<CStoreable*>(m_arrCarried[i].m_Object.Get()))) {
            m_arrCarried.RemoveAt(i);
            m_nGateMode = 0;
          }
        SetDoor(m_nGateMode);
      } else {
        SelectAnimationSegment(0);
      }
      return 1;
    case BSTATE_WEAPON_BUILDING: {
      if (PaySpecialWeaponStep()) {
        // A platform makes its laser unit and holds its door open.
        m_nState = platform ? BSTATE_IDLE : BSTATE_WEAPON_READY;
        if (platform) {
          // The preview has to leave before m_idSpecialWeapon is cleared below, since that ID is
          // the key to finding it.
          RemoveProductPreview(m_idSpecialWeapon);
          CreatePlatformUnit(m_idSpecialWeapon, m_nSpecialWeaponParam);
          m_idSpecialWeapon = 0, m_nSpecialWeaponParam = 0;
          m_nGateMode = 2;
        }
        m_nFlags |= BUILDING_REFRESH;
        return 1;
      }
      if (!platform) {
        SelectAnimationSegment(0);
      } else if (CGameObject* preview = FindProductPreview(m_idSpecialWeapon)) {
        const ParamID anim = static_cast<ParamID>(preview->RecordInt(RV_LINKED_RECORD));
        // Segment 0 of the part's animation record and the record after it.
        const int32_t start = anim ? GetParamInt(anim, RV_ANIMATION_START) : 0,
                      end = anim ? GetParamInt(anim + 1, RV_ANIMATION_START) : 0;
        const CCostProgress& c = m_costSpecialWeapon;
        // The preview's frame follows the payment progress: from start 100 to end 140, progress 30
        // of 120 gives 100 + 40 * 30 / 120 = 110. The lower bound of 1 prevents a division by zero
        // for a duration of 0.
        preview->SetAnimationValue(start + (end - start) * c.m_nProgress / std::max(1, c.m_nDuration));
      } else {
        // The preview is mounted on the first unpaid tick and animated from the next one; a failed
        // mount is tried again next tick.
        MountProductPreview(m_idSpecialWeapon);
      }
      return 1;
    }
    case BSTATE_PLATFORM_TO_FLY:  // the door closes, then the flight the order asked for
    case BSTATE_PLATFORM_TO_SELL: {  // the door closes, then the sale
      if (!SetDoor(0)) return 1;
      // Which order is pending is known from m_nState alone, so it is read before the state is
      // reset. If the flight or sale is refused, the platform stays behind as idle.
      const bool flight = m_nState == BSTATE_PLATFORM_TO_FLY;
      m_nState = BSTATE_IDLE;
      m_nFlags |= BUILDING_REFRESH;
      const int32_t started =
          flight ? FlyToNewLocation(m_ptMoveTarget.x, m_ptMoveTarget.y, m_nMoveTargetDir) : Sell();
      return started ? 0 : 1;
    }
    case BSTATE_WEAPON_READY:
      if (!platform) SelectAnimationSegment(0);
      return 1;
    case BSTATE_SILO_OPENING: {
      // The launch is tested before StepAnimation moves on, so the marker frame is not missed.
      // Dropping the missile afterwards keeps it from being launched twice.
      if (m_nAnimationValue == m_nAnimTarget2 && m_pSpecialMissile) {
        if (auto* missile = dynamic_cast<CMissile*>(m_pSpecialMissile)) {
          LeaveEffect(static_cast<ParamID>(RecordInt(BV_REST_EFFECT)), missile->m_Pos, missile->m_Dir.heading);
          missile->LaunchVertically();
        }
        Drop(&m_pSpecialMissile);
      }
      // StepAnimation returns 0 once the end frame is reached, and the silo can then take a new
      // order.
      if (!StepAnimation()) m_nState = BSTATE_IDLE;
      return 1;
    }
    default:
      return 1;
  }
}

// The platform carries the laser unit as its base.
static void CarryLaserUnit(CArray<CObjectEntry>& carried, CActive* unit, CBuilding* platform) {
  // The list is not checked here. It stays at one unit because StartSpecialWeapon and
  // TakeOnPlatform both demand an empty list, and TakeOnPlatform also refuses while a weapon is
  // being built.
  CObjectEntry e;
  e.m_Object.Set(unit);
  e.m_nValues[0] = e.m_nValues[1] = e.m_nValues[2] = -1;
  e.m_nValues[3] = 0;
  carried.Add(e);
  if (const auto setBase = GetBuildingUnitHooks().setPlatformBase) setBase(unit, platform);
}

// Takes an existing laser unit aboard. Without the isPlatformUnit hook no unit can be recognised,
// and all are refused.
int32_t CBuilding::TakeOnPlatform(CActive* unit) {
  const auto isLaser = GetBuildingUnitHooks().isPlatformUnit;
  if (!unit || !isLaser || !isLaser(unit) || m_nState != BSTATE_IDLE || m_arrCarried.GetCount() != 0) return 0;
  CarryLaserUnit(m_arrCarried, unit, this);
  return 1;
}

void CBuilding::CreatePlatformUnit(ParamID record, int32_t param) {
  if (!m_pWorld || !IsClassOf(static_cast<uint32_t>(GetParamInt(record, RV_CLASS_ID)), CLASS_LASER_UNIT)) return;
  CStoreable* made = CreateObjectForPlayer(record, m_pPlayer, -1, 0);
  const auto isLaser = GetBuildingUnitHooks().isPlatformUnit;
  // The hook and the cast must both agree; otherwise the new object is released below and the
  // platform stays empty.
  auto* unit = made && isLaser && isLaser(made) ? dynamic_cast<CUnit*>(made) : nullptr;
  if (!unit) {
    if (made) made->Release();
    return;
  }
  unit->SetSeenMask(m_nSeenBy);
  CPosition at = m_Pos;
  // The building's own position and heading serve as starting values for GetCarriedPlacement,
  // which is given both to adjust.
  uint8_t dir = m_Dir.heading;
  GetCarriedPlacement(MP_USLOT1, &at, &dir);
  const CDirection d{dir, 0, 0};
  unit->PlaceNew(m_pWorld, at, d, -1, 0, param);
  unit->SetPosition(at, d);
  if (unit->GetMovement()) unit->GetMovement()->Replan();
  CarryLaserUnit(m_arrCarried, unit, this);
  // Released last, after the carried entry has been set to the unit.
  unit->Release();
}

// The part a laser-unit record names in value 104 shows the unit taking
// shape on the platform's "USLOT1" while it is paid for.
CGameObject* CBuilding::MountProductPreview(ParamID record) {
  if (!record || !GetParamRecord(record) || static_cast<uint32_t>(GetParamInt(record, RV_CLASS_ID)) != CLASS_LASER_UNIT)
    return nullptr;
  const ParamID look = static_cast<ParamID>(GetParamInt(record, RV_LASER_UNIT_LOOK));
  if (!look || !GetParamRecord(look)) return nullptr;
  CGameObject* part = CreateObjectFromTemplate(look, 0, 0);
  if (!part) return nullptr;
  if (GetActiveWeaponHooks().mountPart && IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART))
    GetActiveWeaponHooks().mountPart(this, part, MP_USLOT1);
  m_Parts.Add(part);
  part->Release();  // the list holds it
  part->SetSideColor(m_nSideColor);
  // The qualified name reaches the flag word of CActive. Plain m_nState is the building's work
  // state, which this bit would corrupt.
  if (part->HasAnimation()) CActive::m_nState |= ACTIVE_HAS_ANIMATION;
  return part;
}

// The preview has no pointer of its own; it is recognised among the parts by the look its weapon
// record names. A record of 0 or one without a look finds nothing, so RemoveProductPreview then
// does nothing.
CGameObject* CBuilding::FindProductPreview(ParamID record) const {
  const ParamID look = record && GetParamRecord(record) ? static_cast<ParamID>(GetParamInt(record, RV_LASER_UNIT_LOOK)) : 0;
  const int32_t at = look ? FindPartByID(look) : -1;
  return at >= 0 ? m_Parts[at] : nullptr;
}

void CBuilding::RemoveProductPreview(ParamID record) {
  if (CGameObject* part = FindProductPreview(record)) DetachPart(part);
}
