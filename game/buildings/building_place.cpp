// Placement on a world, removal, destruction and change of owner.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/buildings/planned_places.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/player.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/units/harvester.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

namespace building_place {


// The air controller's resting flag: a flying harvester waits where it
// was made.
constexpr uint32_t kAirResting = 0x40000;

void MarkOccupied(CBuilding* b, int32_t on) {
  // The footprint's occupancy bit is the placement's; route data follows
  // cells at least 16 cells from the map's edge.
  if (on)
    b->MarkFootprintCells(1, b->m_Pos, b->m_Dir, 1);
  else
    b->ClearFootprintCells(b->m_Pos, b->m_Dir);
}

// Whether a standing building other than `self` has the cell in its
// footprint. A building is filed in the block of its own cell, so the
// two blocks around the cell's are searched as well (a footprint reaching
// up to eight cells from its centre).
bool OtherBuildingHolds(CObjectWorld* world, int32_t x, int32_t y, const CBuilding* self) {
  // A block is four cells wide. For x = 21 the block is 5 and the search covers blocks 3 to 7,
  // which are cells 12 to 31.
  for (int32_t by = (y >> 2) - 2; by <= (y >> 2) + 2; ++by)
    for (int32_t bx = (x >> 2) - 2; bx <= (x >> 2) + 2; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // The block's list can hold parts of larger objects, so the search climbs to the outermost
        // owner before judging it.
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        // The building itself must be left out: it is still on the map while its cells are cleared
        // and would otherwise keep them all occupied.
        if (top == self || !(top->m_nFlags & OBJ_ON_GRID) || !IsClassOf(top->GetClassID(), CLASS_BUILDING)) continue;
        const auto* b = dynamic_cast<const CBuilding*>(top);
        if (b && b->HasGroundFootprint() && !b->IsPointObject() && b->OccupiesCell(x, y)) return true;
      }
  return false;
}

void DestroyUnit(CActive* unit, CStoreable* killer, int32_t mode) {
  if (!unit) return;
  // The unit hook does the whole job when it is installed. The lines below are the fallback, which
  // only ends the unit's life and lets its links go.
  if (GetBuildingUnitHooks().destroyWithContainer) return GetBuildingUnitHooks().destroyWithContainer(unit, killer, mode);
  unit->m_nHP = 0;
  unit->m_nFlags &= ~OBJ_LIVE;
  unit->ReleaseLinks();
}

}  // namespace building_place

using namespace building_links;
using namespace building_place;

void CBuilding::ClearFootprintCells(const CPosition& pos, const CDirection& dir) {
  const CFootprint* f = FootprintOf(dir.heading);
  if (!f || !m_pWorld) return;
  const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
  for (const CFootprintCell& c : f->cells) {
    const int32_t cx = (pos.x >> 8) + c.dx, cy = (pos.y >> 8) + c.dy;
    uint8_t* cell = m_pWorld->OccupancyAt(cx, cy);
    // A cell that another building also covers keeps its bit, and a null cell lies outside the
    // map.
    if (!cell || OtherBuildingHolds(m_pWorld, cx, cy, this)) continue;
    *cell &= static_cast<uint8_t>(~0x1u);
    // On a map 128 cells wide this admits cells 16 to 111, which leaves 16 cells free on either
    // side.
    if (cx >= 16 && cy >= 16 && cx <= w - 17 && cy <= h - 17) m_pWorld->RefreshRoutesAround(cx, cy);
  }
}

void CBuilding::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t fromLevel,
                               int32_t listed, int32_t scripted) {
  // Held until the Release at the end, because steps such as attaching to a host or changing the
  // owner could drop other references.
  AddRef();
  // The base class goes first: the steps below read the world and the position it sets.
  CActive::CreatePosition(world, pos, dir, fromLevel, listed, scripted);
  m_nFlags |= OBJ_LIVE;
  if (HasGroundFootprint()) {
    // The footprint is marked before units are pushed off, because PushUnitsOff moves those whose
    // cell is no longer walkable. A building placed with fromLevel set leaves ground and units as
    // they are.
    MarkOccupied(this, 1);
    if (!fromLevel) {
      FlattenGround();
      PushUnitsOff(nullptr);
    }
  }
  // Adds those who share the owner's vision to the players who have already seen the building.
  SetSeenMask(m_pPlayer ? static_cast<uint16_t>(m_pPlayer->GetVisionAllyMask() | GetSeenMask()) : GetSeenMask());
  RefreshMinimapMark();
  const int32_t kind = GetBuildingKind();
  if (kind == BUILDING_KIND_WALL && !fromLevel) {
    ShapeWall();
    ShapeWallAndNeighbours();
  }
  if (kind == BUILDING_KIND_WALL_GATE) ShapeWallsAtGate();
  const int32_t ability = RecordInt(BV_ABILITY);
  if (ability & ABILITY_STACK_MODULE) {
    // A module joins a host only if that host stands on its cell, can carry modules and has the
    // same owner and race.
    CBuilding* host = FindBuildingOnCell(world, CellX(), CellY());
    if (host && host != this && OnMap(host) && (host->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) &&
        host->m_pPlayer == m_pPlayer && host->GetRaceOfTemplate() == GetRaceOfTemplate())
      host->AttachToStack(this);
  } else if (kind == BUILDING_KIND_WALL_CANNON || StandsForKind(BUILDING_KIND_WALL_CANNON)) {
    if (CBuilding* wall = FindWallForCannon(CellX(), CellY())) {
      const int32_t sides = wall->GetWallSides();
      uint8_t d = m_Dir.heading;
      // The top two bits of the heading name one of four sides. The cannon turns by 64 until it
      // faces a side set in the mask: from heading 0 with only side 2 set it stops at 128. With no
      // side set, four turns bring it back to where it began.
      for (int32_t i = 0; i < 4 && !((sides >> (d >> 6)) & 1); ++i) d = static_cast<uint8_t>(d + 64);
      CPosition p = pos;
      p.z = static_cast<uint16_t>(wall->m_Pos.z + wall->ModelHeight());
      SetPosition(p, CDirection{d, 0, 0});
      // Wall and cannon each hold a counted reference to the other. Remove and Kill must break
      // this ring, or neither would ever be freed.
      Hold(&m_pStacked, wall);
      Hold(&wall->m_pStacked, this);
    }
  } else if (CanConnect()) {
    ConnectNeighbours(1);
  }
  if (kind == BUILDING_KIND_LASER_WALL_POST && !fromLevel) ConnectWallPosts();
  CPlayer* owner = Owner();
  // The serial is taken from the owner's counter on each placement, so a building placed again
  // gets a new one.
  if (owner) m_nSerial = owner->m_nSpareCounter++;
  // The flag is read and then cleared. It keeps a building that returns to the map from getting a
  // second free harvester or a second crew.
  const bool placedAgain = (m_nFlags & BUILDING_PLACED_AGAIN) != 0;
  m_nFlags &= ~BUILDING_PLACED_AGAIN;
  // BUILDING_COUNTED records that the owner has this building on its list, so it is added only
  // once. Remove and Kill clear the flag again.
  if (!(m_nFlags & BUILDING_COUNTED) && owner) {
    m_nFlags |= BUILDING_COUNTED;
    owner->AddObject(this, 0);
  }
  NotifyPowerChange();
  if (kind == BUILDING_KIND_MINE && !fromLevel && !listed) CollectHarvestSources(-1);
  if (RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && (RecordInt(BV_FLAGS) & BFLAG_PLATFORM)) {
    m_nGateState = m_nGateMode = 0;
    RestartAnimation();
  }
  if (!placedAgain && !fromLevel && !listed &&
      (kind == BUILDING_KIND_REFINERY ||
       (kind == BUILDING_KIND_PRODUCTION_HALL && (RecordInt(BV_FLAGS) & BFLAG_DELIVERY))))
    CreateFreeHarvester();
  if (kind == BUILDING_KIND_LASER_WALL_POST) {
    // The post's offset in its 10-tick work cycle, from its cell.
    m_nCounter = ((CellY() + CellX() * (CellY() + 1)) & 0xFF) % 10;
  }
  if (kind == BUILDING_KIND_UNITS_EXIT || (kind == BUILDING_KIND_PRODUCTION_HALL && (RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT))) PlaceUnitsExit();
  if (!placedAgain && !fromLevel && !listed && m_arrInside.IsEmpty()) CreateInitialCrew();
  // Only buildings placed from a level or a list turn neutral here when nobody is inside; slot 0
  // holds the neutral owner.
  if ((fromLevel || listed) && m_arrInside.IsEmpty() && (RecordInt(BV_FLAGS) & BFLAG_NEUTRAL_WHEN_EMPTY)) {
    COwnerPlayer* neutral = world->GetSlotOwner(0);
    if (neutral && neutral != m_pPlayer) SetOwner(neutral);
  }
  RefreshWorkEffects();
  Release();
}

void CBuilding::FlattenGround() {
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  CFootprintRect r;
  if (!world || !GetPlacementRect(CellX(), CellY(), m_Dir.heading, &r)) return;
  int32_t average = 0;
  CRect32 rect{r.left, r.top, r.right, r.bottom};
  world->GetAreaHeight(rect, &average);
  // Without a positive average the terrain is left alone.
  if (average <= 0) return;
  const int32_t sx = world->m_arrAltitudesEx.SizeX(), sy = world->m_arrAltitudesEx.SizeY();
  // There are four height points to a cell side, and the bound is inclusive so that the far edge
  // is levelled too: left 10 and right 12 cover points 40 to 48.
  for (int32_t j = r.top * 4; j <= r.bottom * 4; ++j)
    for (int32_t i = r.left * 4; i <= r.right * 4; ++i) {
      if (i < 0 || j < 0 || i >= sx || j >= sy) continue;
      uint16_t& h = world->m_arrAltitudesEx.At(i, j);
      // Points with the top bit set keep their height.
      if (!(h & 0x8000)) h = static_cast<uint16_t>(average);
    }
  // The update reaches two cells beyond the footprint, since the slopes around it change as well.
  world->UpdateTerrainRect(CRect32{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, 0);
}

void CBuilding::PushUnitsOff(CActive* except) {
  CFootprintRect r;
  if (!m_pWorld || !RectAt(CellX(), CellY(), m_Dir.heading, &r)) return;
  // Units are collected first and moved afterwards, because moving one changes the block lists
  // being walked.
  std::vector<CUnit*> units;
  for (int32_t by = (r.top - 1) >> 2; by <= (r.bottom) >> 2; ++by)
    for (int32_t bx = (r.left - 1) >> 2; bx <= (r.right) >> 2; ++bx) {
      if (bx < 0 || by < 0 || bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        CUnit* u = dynamic_cast<CUnit*>(top);
        // One unit can be met through several of its parts, so it is added only once.
        if (u && u != except && std::find(units.begin(), units.end(), u) == units.end()) units.push_back(u);
      }
    }
  for (CUnit* u : units)
    if (u->GetMovementKind() == MOVEMENT_GROUND && !u->IsSpecialMode() && !IsCellWalkableFor(m_pWorld, u->CellX(), u->CellY(), 0))
      u->MoveToFreePlaceNear();
}

void CBuilding::CreateFreeHarvester() {
  CPlayer* owner = Owner();
  CPosition place;
  uint8_t direction = 0;
  // Needs the ability in the record, an owner with a game player, and a usable unit place. If one
  // is missing, no harvester comes.
  if (!(RecordInt(BV_ABILITY) & ABILITY_FREE_HARVESTER) || !owner || !owner->m_pGamePlayer ||
      !GetUnitPlace(0, &place, &direction))
    return;
  const CObjectTemplate* design = nullptr;
  // The first design whose chassis is of the harvester class is taken, so the order of the owner's
  // templates decides.
  for (const CObjectTemplate& d : owner->m_pGamePlayer->m_arrTemplates)
    if (static_cast<uint32_t>(GetParamInt(d.m_Chassis, RV_CLASS_ID)) == CLASS_HARVESTER) {
      design = &d;
      break;
    }
  if (!design) return;
  CStoreable* made = CreateObjectFromDesign(design->m_Chassis, design->Parts(), m_pPlayer, -1);
  CHarvester* harvester = dynamic_cast<CHarvester*>(made);
  // The design may have produced another kind of object, which is released again instead of being
  // placed.
  if (!harvester) {
    if (made) made->Release();
    return;
  }
  // The harvester knows its refinery before it is put on the map.
  harvester->SetTargetRefinery(this);
  harvester->SetSeenMask(m_nSeenBy);
  harvester->CreatePosition(m_pWorld, place, CDirection{direction, 0, 0}, 0, 0, 0);
  if (harvester->GetMovementKind() != MOVEMENT_GROUND && GetUnitHooks().setOption)
    GetUnitHooks().setOption(harvester->GetMovement(), kAirResting, 1);
  LogWarning("building: %s %d of player %d brought its free harvester %s",
             m_pRecord && m_pRecord->GetName() ? m_pRecord->GetName() : "?", m_nSerial, owner->GetPlayerNumber(),
             harvester->m_pRecord && harvester->m_pRecord->GetName() ? harvester->m_pRecord->GetName() : "?");
  harvester->Release();
}

void CBuilding::CreateInitialCrew() {
  const ParamID type = static_cast<ParamID>(RecordInt(BV_CREW_TYPE));
  const int32_t count = RecordInt(BV_CREW_COUNT);
  if (!type || count <= 0) return;
  // No more than 64 units are made, whatever the record says. The first failure ends the loop, as
  // the next try would use the same record.
  for (int32_t i = 0; i < count && i < 64; ++i) {
    CStoreable* made = CreateObjectForPlayer(type, m_pPlayer, -1, 0);
    CActive* unit = dynamic_cast<CActive*>(made);
    if (!unit) {
      if (made) made->Release();
      return;
    }
    // A crew member is never placed on the map here, so its world is set by hand, and it is
    // entered in its owner's list after it has gone inside.
    unit->m_pWorld = m_pWorld;
    PutInside(unit, 0);
    if (CPlayer* p = dynamic_cast<CPlayer*>(unit->m_pPlayer)) p->AddObject(unit, 0);
    unit->Release();
  }
}

void CBuilding::PlaceUnitsExit() {
  // The members of a group are listed at the host, so an attached building looks there and a host
  // in its own list.
  CRefObjectArray<CBuilding>& list = m_pHost ? m_pHost->m_arrAttached : m_arrAttached;
  for (CBuilding* b : list) {
    if (b == this || b->GetRaceOfTemplate() != GetRaceOfTemplate()) continue;
    const int32_t k = b->GetBuildingKind();
    if (k == BUILDING_KIND_UNITS_EXIT || (k == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT))) {
      // Another exit building of the same race in the group already has a point, and this one
      // shares it. The point is worked out below only for the first.
      m_ptUnitsExit = b->m_ptUnitsExit;
      return;
    }
  }
  int32_t ex, ey;
  uint8_t dir = m_Dir.heading;
  int32_t x = m_Pos.x, y = m_Pos.y;
  // With an exit cell the distance is measured from that cell's centre, otherwise from the
  // building's own position.
  if (GetExitCellAndDirection(&ex, &ey, &dir)) x = ex * 256 + 128, y = ey * 256 + 128;
  const int32_t v = RecordInt(BV_EXIT_DISTANCE);
  // Record values 1 to 5 are cells, so 3 gives 768 units. Any other value falls back to 1280,
  // which is five cells.
  const int32_t distance = v >= 1 && v <= 5 ? v * 256 : 1280;
  x += static_cast<int32_t>(distance * SinTable256(dir));
  y += static_cast<int32_t>(distance * CosTable256(dir));
  // Near the map's edge the sum can leave the 16-bit range, so it is clamped before narrowing to
  // keep it from wrapping to the far side.
  m_ptUnitsExit.x = static_cast<uint16_t>(std::clamp(x, 0, 0xFFFF));
  m_ptUnitsExit.y = static_cast<uint16_t>(std::clamp(y, 0, 0xFFFF));
  m_ptUnitsExit.z = m_Pos.z;
}

CBuilding* CBuilding::FindWallForCannon(int32_t cellX, int32_t cellY) const {
  CBuilding* w = FindBuildingOnCell(m_pWorld, cellX, cellY);
  return w && IsFreeWallForCannon(w) ? w : nullptr;
}

bool CBuilding::IsFreeWallForCannon(CBuilding* w) const {
  // A wall is free when it is live, on the map, of the same owner and race, carries nothing and is
  // not reserved. Remove lifts a reservation when the cannon that holds one goes away.
  return w && w != this && w->GetBuildingKind() == BUILDING_KIND_WALL && (w->m_nFlags & OBJ_LIVE) && OnMap(w) &&
         w->m_pPlayer == m_pPlayer && w->GetRaceOfTemplate() == GetRaceOfTemplate() && !w->m_pStacked &&
         !w->m_bWallReserved;
}

// --- removal -------------------------------------------------------------------------

void CBuilding::KillUnitsInside(int32_t forGood) {
  // A building taken away for a while keeps its crew inside.
  if (!forGood) return;
  for (auto* list : {&m_arrInside, &m_arrInsideDead}) {
    CArray<CTaskOwnerEntry> copy;
    // The list is copied and emptied before any unit is destroyed, so what a unit does to the list
    // while dying cannot disturb the walk.
    copy.Copy(*list);
    list->RemoveAll();
    for (const CTaskOwnerEntry& e : copy) DestroyUnit(dynamic_cast<CActive*>(e.m_Object.Get()), nullptr, 2);
  }
  m_nSlotsUsed = 0;
  UpdateCrewFlag();
  if (GetBuildingKind() == BUILDING_KIND_RESEARCH_CENTRE) CancelResearchQueue();
}

void CBuilding::Remove(int32_t forGood) {
  AddRef();
  const int32_t kind = GetBuildingKind();
  if (kind == BUILDING_KIND_LASER_WALL_POST) DisconnectAllWallLinks();
  if (kind == BUILDING_KIND_AMMUNITION_DEPOT) m_arrLaunched.RemoveAll();
  if (m_pSpecialMissile) {
    if (auto* m = dynamic_cast<CStoreable*>(m_pSpecialMissile); m && OnMap(m)) m->Remove(1);
    Drop(&m_pSpecialMissile);
  }
  if (kind == BUILDING_KIND_WALL && m_pStacked) {
    CBuilding* top = m_pStacked;
    // The wall's link may be the last one to the cannon, so a reference is held while both links
    // are cut. With the links gone, removing the cannon does not lead back to this wall.
    top->AddRef();
    Drop(&top->m_pStacked);
    Drop(&m_pStacked);
    if (OnMap(top)) top->Remove(1);
    top->Release();
  } else if (kind == BUILDING_KIND_WALL_CANNON || StandsForKind(BUILDING_KIND_WALL_CANNON)) {
    // The wall stays and only its link to the cannon is cleared, which makes it free for another
    // one. That link is reached through this building's own, so it has to go first.
    if (m_pStacked) Drop(&m_pStacked->m_pStacked);
    Drop(&m_pStacked);
    // A wall cell of (0, 0) means that none was reserved. Otherwise the wall found there is opened
    // to other cannons again.
    if (m_ptWallCell.x || m_ptWallCell.y) {
      CBuilding* w = FindBuildingOnCell(m_pWorld, m_ptWallCell.x, m_ptWallCell.y);
      if (w && w->GetBuildingKind() == BUILDING_KIND_WALL) w->m_bWallReserved = 0;
      m_ptWallCell = CPosition();
    }
  }
  if (kind == BUILDING_KIND_MINE) m_arrHarvestSources.RemoveAll();
  if (RecordKind() == BUILDING_KIND_FRAME) ReleaseFrameCells();
  if (RecordKind() == BUILDING_KIND_PRODUCTION_HALL && (RecordInt(BV_FLAGS) & BFLAG_PLANES)) ReleaseCarried(forGood);
  if (RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && (RecordInt(BV_FLAGS) & BFLAG_PLATFORM)) ReleasePlatformUnits(forGood);
  if (kind == BUILDING_KIND_WALL_GATE && OnMap(this) && m_nState != BSTATE_GATE_OPEN) SetGatePassage(0);
  KillUnitsInside(forGood);
  CRefObjectArray<CBuilding> members;
  // Members and host are kept here because the group is put in order only after the base class has
  // removed the building.
  members.Copy(m_arrAttached);
  CBuilding* host = m_pHost;
  if (host) host->AddRef();
  // A frame in its closing state is left out, so its cells are not cleared here.
  const bool onGround = HasGroundFootprint() && !(kind == BUILDING_KIND_FRAME && m_nState == BSTATE_FRAME_CLOSING);
  // Must run before the base class removes the building, because clearing the cells needs the
  // world and the position.
  if (onGround && OnMap(this)) MarkOccupied(this, 0);
  CActive::Remove(forGood);
  const int32_t ability = RecordInt(BV_ABILITY);
  if (ability & ABILITY_STACK_HOST) {
    // The list is emptied and each member's host link cut before the member is removed, so its own
    // Remove no longer finds a host to detach from.
    m_arrAttached.RemoveAll();
    for (CBuilding* m : members) {
      Drop(&m->m_pHost);
      m->RefreshWorkEffects();
      if (OnMap(m)) m->Remove(1);
    }
  } else if (!(ability & ABILITY_STACK_MODULE)) {
    // In a connected group the host works out the connections anew without this building. If this
    // building was the host, the members it leaves behind are joined again among themselves.
    if (host) {
      Drop(&m_pHost);
      host->RebuildConnections(nullptr);
    } else if (!members.IsEmpty()) {
      m_arrAttached.RemoveAll();
      RebuildConnections(&members);
    }
  } else if (host) {
    host->DetachFromStack(this);
    Drop(&m_pHost);
  }
  if (host) host->Release();
  if (m_nFlags & BUILDING_COUNTED) {
    m_nFlags &= ~BUILDING_COUNTED;
    if (CPlayer* owner = Owner()) owner->RemoveObject(this, nullptr, 2);
  }
  // While BUILDING_DESTROYED_COUNTED is set, Kill is at work and sends the power notice itself
  // afterwards.
  if (!(m_nFlags & BUILDING_DESTROYED_COUNTED)) NotifyPowerChange();
  // A building that will come back gets its starting power state: on for the power plant kinds and
  // for those that power does not concern, off for the rest.
  if (!forGood) m_bPowerOn = (kind >= BUILDING_KIND_POWER_PLANT && kind <= BUILDING_KIND_POWER_SOURCE) ? 1 : (IsPowerRelevant() ? 0 : 1);
  Release();
}

// --- destruction ------------------------------------------------------------------------

void CBuilding::RecordLoss(CStoreable* killer) {
  GetBuildingStatistics().nDestroyed++;
  if (CPlayer* owner = Owner()) owner->CountBuildingLoss(this, dynamic_cast<CActive*>(killer));
}

void CBuilding::Kill(CStoreable* weapon, CStoreable* killer, int32_t flag, int32_t record) {
  // A falling building is already lost: StartFall has recorded the loss and taken away its live
  // flag.
  if (m_nFlags & BUILDING_FALLING) return;
  AddRef();
  const bool counted = (m_nFlags & BUILDING_COUNTED) != 0;
  if (counted) {
    RecordLoss(killer);
    // With BUILDING_COUNTED cleared, Remove does not take the building off the owner's list. Kill
    // does that below, where the killer can be named.
    m_nFlags = (m_nFlags & ~BUILDING_COUNTED) | BUILDING_DESTROYED_COUNTED;
  }
  if (GetBuildingKind() == BUILDING_KIND_WALL && m_pStacked) {
    CBuilding* top = m_pStacked;
    top->AddRef();
    Drop(&top->m_pStacked);
    Drop(&m_pStacked);
    if (OnMap(top) && (top->m_nFlags & OBJ_LIVE)) top->KillNow(killer);
    top->Release();
  }
  // Attached modules are thrown off before the host dies, while its position and footprint can
  // still be used.
  if ((RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) && !m_arrAttached.IsEmpty()) {
    uint8_t dir = m_Dir.heading;
    if (weapon) {
      const uint32_t flight = static_cast<uint32_t>(weapon->RecordInt(RV_MISSILE_KIND));
      // For these flight kinds the weapon's own heading is used; for the others the angle from the
      // weapon to the building. Without a weapon the building's heading stays.
      const bool own = flight > WEAPON_INTERCEPT || flight == WEAPON_DECOY || (flight >= WEAPON_STRAIGHT && flight <= WEAPON_BALLISTIC && flag);
      dir = own ? weapon->m_Dir.heading : CalcAngle256(weapon->m_Pos.x, weapon->m_Pos.y, m_Pos.x, m_Pos.y);
      // Turns the direction round by half a circle and wraps at 256: 200 becomes 72.
      dir = static_cast<uint8_t>(dir + 128);
    }
    ThrowOffAttached(dir, killer);
  }
  for (auto* list : {&m_arrInside, &m_arrInsideDead}) {
    CArray<CTaskOwnerEntry> copy;
    copy.Copy(*list);
    list->RemoveAll();
    for (const CTaskOwnerEntry& e : copy) DestroyUnit(dynamic_cast<CActive*>(e.m_Object.Get()), killer, 1);
  }
  m_nSlotsUsed = 0;
  CActive::Kill(weapon, killer, flag, record);
  if (counted) {
    if (CPlayer* owner = Owner())
      owner->RemoveObject(this, dynamic_cast<CActive*>(killer), 1);
  }
  // The notice is sent after the base class has finished, and the flag is cleared so that it goes
  // out only once.
  if (m_nFlags & BUILDING_DESTROYED_COUNTED) {
    m_nFlags &= ~BUILDING_DESTROYED_COUNTED;
    NotifyPowerChange();
  }
  Release();
}

void CBuilding::ThrowOffAttached(uint8_t direction, CStoreable* killer) {
  CFootprintRect r;
  RectAt(CellX(), CellY(), m_Dir.heading, &r);
  // The middle of the footprint in map units: left 10 and right 12 give 22 * 256 / 2 = 2816. The
  // radius is half of the longer side.
  const int32_t cx = (r.left + r.right) * 256 / 2, cy = (r.top + r.bottom) * 256 / 2;
  const int32_t radius = std::max(r.right - r.left, r.bottom - r.top) * 256 / 2;
  CPosition fall;
  fall.x = static_cast<uint16_t>(cx + static_cast<int32_t>(SinTable256(direction) * radius));
  fall.y = static_cast<uint16_t>(cy + static_cast<int32_t>(CosTable256(direction) * radius));
  fall.z = m_Pos.z;
  // Read before the list is emptied. Two or more members fall towards one common point at the
  // footprint's rim; a single one gets an empty position instead.
  const bool pivot = m_arrAttached.GetSize() >= 2;
  CRefObjectArray<CBuilding> members;
  members.Copy(m_arrAttached);
  m_arrAttached.RemoveAll();
  for (CBuilding* m : members) {
    const int32_t mkind = m->RecordKind(), mflags = m->RecordInt(BV_FLAGS);
    if (mkind == BUILDING_KIND_PRODUCTION_HALL && (mflags & BFLAG_PLANES)) m->ReleaseCarried(1);
    if (mkind == BUILDING_KIND_SPECIAL_WEAPON && (mflags & BFLAG_PLATFORM)) m->ReleasePlatformUnits(1);
    if (m->m_nFlags & BUILDING_SETTLING) {
      CPosition p = m->m_Pos;
      // A module that is still settling is put at its final height first. This must come before
      // StartFall, which overwrites m_ptMoveTarget.
      p.z = m->m_ptMoveTarget.z;
      m->SetPosition(p, m->m_Dir);
      m->m_nFlags &= ~BUILDING_SETTLING;
    }
    Drop(&m->m_pHost);
    m->RefreshWorkEffects();
    m->StartFall(pivot ? fall : CPosition(), direction, killer);
  }
}

void CBuilding::StartFall(const CPosition& target, uint8_t direction, CStoreable* killer) {
  // From here on Kill ignores the building. BUILDING_COUNTED stays set, so a later Remove still
  // takes it off the owner's list.
  m_nFlags = (m_nFlags | BUILDING_FALLING) & ~OBJ_LIVE;
  m_ptMoveTarget = target;
  m_nMoveTargetDir = direction;
  m_nMoveTicks = 0;
  m_nFallSpeed = 0;
  m_ptMoveStart = m_Pos;
  if (m_nFlags & BUILDING_COUNTED) RecordLoss(killer);
}

// --- owner ---------------------------------------------------------------------------------

void CBuilding::SetOwner(COwnerPlayer* player) { ChangeOwner(player, 1); }

void CBuilding::ChangeOwner(COwnerPlayer* player, int32_t regroup) {
  AddRef();
  CPlayer* old = Owner();
  const bool counted = (m_nFlags & BUILDING_COUNTED) != 0;
  // A frame on its way moves to the new owner's list of sites.
  const bool inTransit = planned_places::IsBuildingInTransit(old, this);
  if (counted && old) old->RemoveObject(this, nullptr, 3);
  const int32_t kind = GetBuildingKind();
  if (kind == BUILDING_KIND_AMMUNITION_DEPOT) m_arrLaunched.RemoveAll();
  if (kind == BUILDING_KIND_RESEARCH_CENTRE) CancelResearchQueue();
  // Production is dropped without refund, as designed.
  m_arrProductionQueue.RemoveAll();
  m_arrInProduction.RemoveAll();
  // Agents keep their owner, both among the carried units and in the crew below.
  for (CObjectEntry& e : m_arrCarried)
    if (auto* a = dynamic_cast<CActive*>(e.m_Object.Get()); a && !IsClassOf(a->GetClassID(), CLASS_AGENT))
      a->SetOwner(player);
  for (CTaskOwnerEntry& e : m_arrInside)
    if (auto* a = dynamic_cast<CActive*>(e.m_Object.Get());
        a && !IsClassOf(a->GetClassID(), CLASS_AGENT) && a->m_pPlayer != player)
      a->SetOwner(player);
  // Sent once while the old owner is still set and again after the change, so that both sides take
  // note of it.
  NotifyPowerChange();
  const bool onMap = OnMap(this);
  CActive::SetOwner(player);
  if (counted)
    if (CPlayer* now = Owner()) now->AddObject(this, 0);
  if (inTransit) {
    // An uncounted frame was not taken off the old owner's list above, so it is taken off here
    // before the new owner gets it.
    if (old && !counted) old->RemoveObject(this, nullptr, 3);
    planned_places::AddBuildingInTransit(Owner(), this);
  }
  // Stack hosts, modules, wall cannons and frames between delivery and folding do not take part in
  // connections, so no group is rebuilt for them. Callers can also switch this off with regroup.
  if (regroup && !(RecordInt(BV_ABILITY) & (ABILITY_STACK_HOST | ABILITY_STACK_MODULE)) && GetBuildingKind() != BUILDING_KIND_WALL_CANNON &&
      HasGroundFootprint() && !(GetBuildingKind() == BUILDING_KIND_FRAME && m_nState >= BSTATE_FRAME_DELIVERY && m_nState <= BSTATE_FRAME_FOLDING_AT_ONCE) && onMap) {
    CBuilding* at = m_pHost ? m_pHost : this;
    at->RebuildConnections(nullptr);
  }
  const int32_t k = GetBuildingKind();
  // Power starts afresh under the new owner: power plants and buildings without consumption are
  // on, consumers are off until power is shared out.
  m_bPowerOn = (k >= BUILDING_KIND_POWER_PLANT && k <= BUILDING_KIND_POWER_SOURCE) ? 1 : (RecordInt(BV_POWER_USE) <= 0 ? 1 : 0);
  NotifyPowerChange();
  RefreshWorkEffects();
  Release();
}

namespace building_place {

// Order 8 to (x, y) at height z + 512, any angle, started at once.
void TakeOff(CActive* object, int32_t x, int32_t y) {
  CCommand* order = new CCommand(eCommandMoveXYZA);
  if (!order) return;
  order->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 0xFFFF));
  order->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 0xFFFF));
  // Near the top of the 16-bit range the height stops at 0xFFFF, as a plain sum would wrap to a
  // low one.
  order->m_nValues[2] = static_cast<uint16_t>(std::min(object->m_Pos.z + 512, 0xFFFF));
  order->m_nValues[3] = 0xFFFF;
  object->StartCommand(order, 0, 0);
  order->Release();
}

bool AtPlace(CActive* object, CBuilding* building) {
  const auto test = GetBuildingUnitHooks().atCarrierPlace;
  // Without the hook each carried unit counts as being at its place.
  return test ? test(object, building) : true;
}

}  // namespace building_place

void CBuilding::ReleaseCarried(int32_t forGood) {
  AddRef();
  const bool wasLive = (m_nFlags & OBJ_LIVE) != 0;
  // The live flag is raised while the units leave and is put back afterwards as it was found.
  m_nFlags |= OBJ_LIVE;
  const CBuildingUnitHooks& hooks = GetBuildingUnitHooks();
  for (int32_t i = 0; i < m_arrCarried.GetSize();) {
    auto* a = dynamic_cast<CActive*>(m_arrCarried[i].m_Object.Get());
    if (!a) {
      ++i;
      continue;
    }
    a->AddRef();
    if (hooks.resumeFlight) hooks.resumeFlight(a);
    const bool onMap = OnMap(a);
    if (onMap && building_place::AtPlace(a, this)) {
      const uint8_t d = a->m_Dir.heading;
      // Sends the unit 1024 units, four cells, ahead along its own heading.
      building_place::TakeOff(a, a->m_Pos.x + static_cast<int32_t>(1024 * SinTable256(d)),
                              a->m_Pos.y + static_cast<int32_t>(1024 * CosTable256(d)));
    }
    bool dropped = false;
    if (forGood) {
      if (hooks.leaveCarrier) hooks.leaveCarrier(a, this);
      if (onMap && i < m_arrCarried.GetSize() && m_arrCarried[i].m_Object.Get() == a) {
        m_arrCarried.RemoveAt(i);
        dropped = true;
      }
    }
    a->Release();
    if (!dropped) ++i;
  }
  if (!wasLive) m_nFlags &= ~OBJ_LIVE;
  Release();
}

void CBuilding::ReleasePlatformUnits(int32_t forGood) {
  AddRef();
  const bool wasLive = (m_nFlags & OBJ_LIVE) != 0;
  m_nFlags |= OBJ_LIVE;
  const CBuildingUnitHooks& hooks = GetBuildingUnitHooks();
  std::vector<CActive*> units;
  for (CObjectEntry& e : m_arrCarried)
    if (auto* a = dynamic_cast<CActive*>(e.m_Object.Get())) {
      a->AddRef();
      units.push_back(a);
    }
  for (CActive* a : units)
    if (OnMap(a) && building_place::AtPlace(a, this)) building_place::TakeOff(a, a->m_Pos.x, a->m_Pos.y);
  // When the building is only taken away for a while, the units stay on its list and remain bound
  // to it.
  if (forGood) {
    for (CActive* a : units)
      if (hooks.leaveCarrier) hooks.leaveCarrier(a, this);
    m_arrCarried.RemoveAll();
  }
  for (CActive* a : units) a->Release();
  if (!wasLive) m_nFlags &= ~OBJ_LIVE;
  Release();
}
