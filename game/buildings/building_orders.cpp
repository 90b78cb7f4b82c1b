// Orders of buildings: the jam refusal, the dispatch of every order type a
// building carries out at once, and the small handlers (attack, crew, exits,
// switches and modes, the units-exit point).
#include <algorithm>
#include <cstdlib>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"

using namespace building_links;

namespace {


// Order types that carry a target point the handler reads.
bool TakesPoint(uint16_t type) {
  // StartBuildingOrder checks the point of these types against the map before any handler runs. A
  // new order type whose handler reads a point belongs in this list.
  switch (type) {
    case eCommandMove:
    case eCommandLaunchSpecialWeapon:
    case eCommandSetTeleportTarget:
    case eCommandFlyBuildingToNewLocation:
    case eCommandSetUnitsExitDestinationPoint:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CBuilding::IsJammed() const {
  // Command protection cancels the jam. CrewStop and CrewAttack apply the same pair of effects to
  // each unit inside.
  return HasEffect(EFFECT_ORDERS_BLOCKED) && !HasEffect(EFFECT_COMMAND_PROTECTION);
}

bool CBuilding::IsPointOnMap(int32_t x, int32_t y) const {
  // A cell is 256 units wide, so on a map 64 cells wide x = 16383 is still on it and 16384 is not.
  // Without a world the answer is false.
  return m_pWorld && x >= 0 && y >= 0 && (x >> 8) < m_pWorld->GetWidthInCells() &&
         (y >> 8) < m_pWorld->GetHeightInCells();
}

int32_t CBuilding::SetBuildingOrder(CCommand* order, int32_t respond, int32_t force) {
  if (!order) return 0;
  // A forced order passes a jam. An unforced one is ended here and never started, and 0 tells the
  // caller so.
  if (!force && IsJammed()) {
    EndCommand(order);
    return 0;
  }
  if (respond) PlayCommandResponse(order);
  return StartCommand(order, 1, 0);
}

// Returns 0 only for a null order or a building off the grid. Everything else returns 1, including
// an unknown type and a refused point, which means the order is used up.
int32_t CBuilding::StartBuildingOrder(CCommand* order, int32_t force) {
  if (!order || !(m_nFlags & OBJ_ON_GRID)) return 0;
  const uint16_t type = order->m_nType;
  const int32_t x = order->m_nValues[0], y = order->m_nValues[1];
  // Orders come from peers and scripts: a point off the map or a record ID
  // that names no record is consumed without effect.
  if (TakesPoint(type) && !IsPointOnMap(x, y)) return 1;
  // A target that is not a CStoreable becomes null here, just like a missing one.
  CStoreable* target = dynamic_cast<CStoreable*>(order->m_pTarget);
  switch (type) {
    case eCommandStop:
      ResetWeapons();
      // The force flag is handed on so that a forced order also reaches crew members who are
      // jammed themselves.
      if (HasFiringCrew()) CrewStop(force);
      if (GetBuildingKind() == BUILDING_KIND_WALL_CANNON) StopWallMove();
      break;
    case eCommandMove:
      SendHeroesOut(x, y);
      break;
    case eCommandAttack:
      AttackTarget(target);
      if (HasFiringCrew()) CrewAttack(target, force);
      break;
    case eCommandExitCrew:
      ExitOneCrew();
      break;
    case eCommandSetEffectEnergyDisperseMode:
      SetEnergyDisperseMode(order->m_nParam);
      break;
    case eCommandTransformUnit:
      if (GetParamRecord(order->m_ParamIDs[0])) TransformBuilding(order->m_ParamIDs[0]);
      break;
    case eCommandSelfExitOneCrew:
      SelfExitOneCrew(target);
      break;
    case eCommandSetTurnMode:
      SetTurnMode(order->m_nParam);
      break;
    case eCommandSetHarvestResourceMode:
      SetHarvestMode(order->m_nParam);
      break;
    case eCommandBuildSpecialWeapon:
      // Both IDs must name records, or nothing is built.
      if (GetParamRecord(order->m_ParamIDs[0]) && GetParamRecord(order->m_ParamIDs[1]))
        BuildSpecialWeapon(order->m_ParamIDs[0], order->m_ParamIDs[1], order->m_nValues[3]);
      break;
    case eCommandCancelSpecialWeapon:
      CancelSpecialWeapon();
      break;
    case eCommandLaunchSpecialWeapon:
      // m_pWorld can be used without a test because the point check above already failed without a
      // world. A surface height below 0 is raised to 0 before it is narrowed to 16 bits.
      LaunchSpecialWeapon(CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                    static_cast<uint16_t>(std::max(m_pWorld->GetSurfaceHeight(x, y), 0))});
      break;
    case eCommandConnectLaserWall:
      ConnectLaserWall(target);
      break;
    case eCommandDisconnectLaserWall:
      DisconnectLaserWall(target);
      break;
    case eCommandSetGateMode:
      SetGateMode(order->m_nParam);
      break;
    case eCommandMoveCannonToWall:
      MoveCannonToWall(target);
      break;
    case eCommandSetTeleportTarget:
      if (GetBuildingKind() == BUILDING_KIND_TELEPORTER) SetTeleportTarget(x, y);
      break;
    case eCommandFlyBuildingToNewLocation:
      FlyToNewLocation(x, y, static_cast<uint8_t>(order->m_nValues[2]));
      break;
    case eCommandSetUnitsExitDestinationPoint:
      SetUnitsExitPoint(x, y);
      break;
    case eCommandSellBuilding:
      Sell();
      break;
    default:
      break;
  }
  return 1;
}

// --- attack and crew -------------------------------------------------------------------

void CBuilding::AttackTarget(CStoreable* target) {
  // A null, dead or off-grid target leaves the cannons with the targets they had.
  if (!IsLive(target) || !(target->m_nFlags & OBJ_ON_GRID)) return;
  const auto* active = dynamic_cast<const CActive*>(target);
  // The mode is -1 only for an active object that is an enemy of the building's owner. Anything
  // else that was ordered attacked, such as an own unit or a passive object, gets 1.
  const int32_t mode = m_pPlayer && active && m_pPlayer->IsEnemyOf(active->m_pPlayer) ? -1 : 1;
  for (CGameObject* part : m_Parts) {
    auto* cannon = dynamic_cast<CCannon*>(part);
    if (!cannon || cannon->IsSpecialWeapon()) continue;
    cannon->SetTarget(target, mode, 0, 0);
    // A cannon can carry a second one as its first item, which gets the same target. Special
    // weapons are left out on both levels, since they have their own launch order.
    if (cannon->m_Items.GetSize() > 0)
      if (auto* sub = dynamic_cast<CCannon*>(cannon->m_Items[0]); sub && !sub->IsSpecialWeapon())
        sub->SetTarget(target, mode, 0, 0);
  }
}

bool CBuilding::HasFiringCrew() {
  // Without the hook the loop does not run and the building counts as having no firing crew.
  const auto inSlot = GetBuildingUnitHooks().inFiringSlot;
  for (int32_t i = 0; inSlot && i < m_arrInside.GetSize(); ++i)
    if (CActive* u = InsideAt(i); u && inSlot(u)) return true;
  return false;
}

void CBuilding::CrewStop(int32_t force) {
  const CBuildingUnitHooks& h = GetBuildingUnitHooks();
  if (!h.inFiringSlot || !h.slotFire) return;
  for (int32_t i = 0; i < m_arrInside.GetSize(); ++i) {
    CActive* u = InsideAt(i);
    if (!u || !h.inFiringSlot(u)) continue;
    // Each unit's own jam counts here, apart from the building's, so one jammed unit is passed
    // over while the others obey.
    if (!force && u->HasEffect(EFFECT_ORDERS_BLOCKED) && !u->HasEffect(EFFECT_COMMAND_PROTECTION)) continue;
    // A null target is what tells the slot to stop; CrewAttack makes the same call with a real
    // one.
    h.slotFire(u, nullptr);
  }
}

void CBuilding::CrewAttack(CStoreable* target, int32_t force) {
  const CBuildingUnitHooks& h = GetBuildingUnitHooks();
  if (!target || !h.inFiringSlot || !h.slotFire) return;
  for (int32_t i = 0; i < m_arrInside.GetSize(); ++i) {
    CActive* u = InsideAt(i);
    if (!u || !h.inFiringSlot(u)) continue;
    if (!force && u->HasEffect(EFFECT_ORDERS_BLOCKED) && !u->HasEffect(EFFECT_COMMAND_PROTECTION)) continue;
    h.slotFire(u, target);
  }
}

// Heroes (agents among them) leave and walk to the point; other units stay.
void CBuilding::SendHeroesOut(int32_t x, int32_t y) {
  const auto exit = GetBuildingUnitHooks().exit;
  for (int32_t i = 0; i < m_arrInside.GetSize();) {
    CActive* u = InsideAt(i);
    // A hero stays when the exit hook refuses, and leaves without asking when there is no hook.
    // The index advances only for those who stay, because removal moves the next unit into this
    // slot.
    if (!u || !IsClassOf(u->GetClassID(), CLASS_HERO) || (exit && !exit(u, this))) {
      ++i;
      continue;
    }
    // Taking the unit off the list may drop the last other reference, so one is held until its
    // move order is set.
    u->AddRef();
    RemoveInsideAt(i);
    if (CCommand* move = new CCommand(eCommandMove)) {
      move->m_nValues[0] = static_cast<uint16_t>(x);
      move->m_nValues[1] = static_cast<uint16_t>(y);
      u->SetCommand(move, 0, 0, 0);
      move->Release();
    }
    u->Release();
    // Asked once the last unit has gone, since the building's ownership can depend on having
    // someone inside.
    if (m_arrInside.IsEmpty()) RevertToNeutralIfEmpty();
  }
}

void CBuilding::SelfExitOneCrew(CStoreable* target) {
  // The order names the building to leave, so a building that is not the target does nothing.
  if (target == this) ExitOneCrew();
}

// --- switches and modes ----------------------------------------------------------------

void CBuilding::SetEnergyDisperseMode(int32_t value) {
  // A negative value toggles the mode; any other is stored as it is.
  m_bEnergyDisperseMode = value < 0 ? !m_bEnergyDisperseMode : value;
  const int32_t at = FindActiveEquipment();
  // The active equipment carries its own copy of the mode, which has to follow. An index below 0
  // means there is none.
  if (auto* e = at >= 0 ? dynamic_cast<CAreaEquipment*>(m_Parts[at]) : nullptr) e->m_nActive = m_bEnergyDisperseMode;
  m_nFlags |= BUILDING_REFRESH_MODE;
}

void CBuilding::SetTurnMode(int32_t value) {
  // Buildings whose record lacks BFLAG_ON_OFF ignore the order altogether.
  if (!(RecordInt(BV_FLAGS) & BFLAG_ON_OFF)) return;
  SetSwitchedOn(value < 0 ? !m_bEnabled : (value ? 1 : 0));
  m_nFlags |= BUILDING_REFRESH_MODE;
}

void CBuilding::SetSwitchedOn(int32_t value) {
  m_bEnabled = value;
  const int32_t kind = GetBuildingKind();
  // Switching off always cuts the power. Switching on restores it here only for the power plant
  // kinds and for buildings that use none; a consumer is left to the power notice that follows.
  if (!value)
    SetPowerOn(0);
  else if ((kind >= BUILDING_KIND_POWER_PLANT && kind <= BUILDING_KIND_POWER_SOURCE) || RecordInt(BV_POWER_USE) <= 0)
    SetPowerOn(1);
  NotifyPowerChange();
}

void CBuilding::SetPowerOn(int32_t value) {
  // Without a real change nothing further runs, so weapons, beams and effects are not redone.
  if ((value != 0) == (m_bPowerOn != 0)) return;
  m_bPowerOn = value ? 1 : 0;
  if (!m_bPowerOn) ResetWeapons();
  if (GetBuildingKind() == BUILDING_KIND_LASER_WALL_POST) {
    for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i) {
      CBuilding* other = m_arrWallLinks[i];
      if (!other) continue;
      // A beam needs both posts powered, so it is raised only when the other one is on too. Losing
      // power on this side alone is enough to drop it.
      if (m_bPowerOn && other->m_bPowerOn)
        RaiseBeam(other);
      else if (!m_bPowerOn)
        DropBeam(other);
    }
  }
  RefreshWorkEffects();
}

void CBuilding::SetHarvestMode(int32_t value) {
  int32_t mode;
  // A negative value steps to the next mode, and the search below skips kinds that are not
  // allowed. With kinds 0 and 2 allowed, repeated steps from 0 go to 2, then 255, then back to 0.
  if (value < 0)
    mode = m_nHarvestMode >= 128 ? 0 : m_nHarvestMode + 1;
  else
    mode = value & 0xFF;
  if (mode < 128) {
    // A kind is allowed when the mine can take it from objects or from cells and the owner's race
    // uses it.
    const int32_t allowed = (RecordInt(BV_MINE_OBJECT_KINDS) | RecordInt(BV_MINE_CELL_KINDS)) & GetRaceValue(OwnerRace(), RACE_VALUE_RESOURCE_MASK);
    // 255 remains when no allowed kind is found from the wanted one upwards, so the mine then
    // takes all kinds.
    int32_t found = 255;
    for (int32_t m = mode; m <= 2; ++m)
      if ((allowed >> m) & 1) {
        found = m;
        break;
      }
    mode = found;
  }
  m_nHarvestMode = static_cast<uint8_t>(mode);
  // A mine in another state keeps it. These two are chosen again because the new mode may match
  // none of the listed sources.
  if (m_nState == BSTATE_MINE_EXTRACTING || m_nState == BSTATE_MINE_WAITING) {
    bool yields = false;
    for (const CResourceSourceLink& s : m_arrHarvestSources)
      if (mode == 255 || s.m_nValues[1] == mode) yields = true;
    m_nState = yields ? BSTATE_MINE_EXTRACTING : BSTATE_MINE_WAITING;
  }
  m_nFlags |= BUILDING_REFRESH_MODE;
}

void CBuilding::SetGateMode(int32_t value) {
  const int32_t mode = value < 0 ? m_nGateMode + 1 : value;
  // The result is 0 or 1 for any input: toggling from 1 gives 2 and so 0, while a value of 3 gives
  // 1.
  m_nGateMode = static_cast<uint8_t>(((mode % 2) + 2) % 2);
  m_nFlags |= BUILDING_REFRESH_MODE;
}

// --- units-exit point --------------------------------------------------------------------

namespace {

bool IsUnitExitBuilding(const CBuilding* b) {
  const int32_t kind = b->GetBuildingKind();
  return kind == BUILDING_KIND_UNITS_EXIT ||
         (kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT));
}

}  // namespace

void CBuilding::SetUnitsExitPoint(int32_t x, int32_t y) {
  CBuilding* host = this;
  // Climbs to the head of the group. The limit of 256 steps ends the walk even if the host links
  // formed a ring.
  for (int32_t n = 0; host->m_pHost && n < 256; ++n) host = host->m_pHost;
  // Checked before anything is written. It is enough that one exit building of the group reaches
  // the point, and then every exit building in it receives the point.
  if (!host->IsValidUnitsExitPoint(x, y)) return;
  auto set = [&](CBuilding* b) {
    if (!b || !IsUnitExitBuilding(b)) return;
    b->m_ptUnitsExit.x = static_cast<uint16_t>(x);
    b->m_ptUnitsExit.y = static_cast<uint16_t>(y);
  };
  set(host);
  for (CBuilding* m : host->m_arrAttached) set(m);
}

bool CBuilding::IsValidUnitsExitPoint(int32_t x, int32_t y) {
  if (IsUnitExitBuilding(this) && IsUnitsExitPointInRange(x, y)) return true;
  for (CBuilding* m : m_arrAttached)
    if (m && IsUnitExitBuilding(m) && m->IsUnitsExitPointInRange(x, y)) return true;
  return false;
}

bool CBuilding::IsUnitsExitPointInRange(int32_t x, int32_t y) {
  if (!IsPointOnMap(x, y)) return false;
  const uint8_t* occ = m_pWorld->OccupancyAt(x >> 8, y >> 8);
  // Either of the two low occupancy bits refuses the cell; bit 1 is the one a building's footprint
  // sets.
  if (!occ || (*occ & 3)) return false;
  const uint8_t cell = m_pWorld->GetCellByte(x >> 8, y >> 8);
  // Bit 0x10 refuses the cell, and so does a low half of 3 or more: 0x02 passes, while 0x03 and
  // 0x12 do not.
  if ((cell & 0x10) || (cell & 0x0F) >= 3) return false;
  const int32_t range = RecordInt(BV_EXIT_DISTANCE);
  // The record gives the distance in cells, so 5 allows up to 1280 units. A value of 0 or less
  // sets no limit.
  return range <= 0 || GameDistance(std::abs(x - m_Pos.x), std::abs(y - m_Pos.y)) <= range * 256;
}
