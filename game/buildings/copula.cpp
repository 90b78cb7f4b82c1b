// The transformation copula and the building side of a transformation
// (order 41).
#include "game/buildings/copula.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

using namespace building_links;

namespace {

// Carries an object through a change of type inside a copula that takes its place on the map.
// TransformBuilding and the TakeIn hook both hand the object to StartTransform first and then
// place the copula, because placing reads the held object. From there Update drives the phases,
// each ending when its animation segment has run out, and hands the results over before the copula
// removes itself. Remove and Kill cover an early end, in which the held object ends too. Occupied
// cells are tracked through the phase, the held object, the on-grid flag and the reservation flag
// together, so cells must be unmarked before any of these change.
constexpr uint32_t kFootprintVersion = 0x01025653;  // 2.1
// Update stops collecting a unit's results at this count and Load rejects a larger array, so both
// sides have to keep using the same limit.
constexpr int32_t kMaxResults = 64;

}  // namespace

namespace copula {

// The held object ends with its copula while off the map: dead, unlinked and
// gone from its owner's lists (a unit left listed would keep a beaten player
// in the game).
void EndHeldOffMap(CActive* held, CActive* killer, int32_t reason) {
  held->m_nFlags &= ~OBJ_LIVE;
  held->m_nHP = 0;
  held->ReleaseLinks();
  // The reason is passed on unchanged: Kill gives 1 and the killer if that is a CActive, Remove
  // gives 2 and no killer.
  if (CPlayer* owner = dynamic_cast<CPlayer*>(held->m_pPlayer)) owner->RemoveObject(held, killer, reason);
}

}  // namespace copula

namespace copula_hooks {

// The copula's placement for a unit (it turns the ground direction), and the
// default placement rules for a building that a unit turns into.
int32_t PlaceTest(CStoreable* object, CObjectWorld* world, int32_t x, int32_t y, uint8_t* dir, int32_t air) {
  if (!object || !world || !dir) return 0;
  // Coordinates arrive in world units, 256 to a cell, so x = 5248 becomes cell 20. A building's
  // direction is only read here, while the ground test for a unit below may overwrite it.
  if (auto* b = dynamic_cast<CBuilding*>(object)) return b->CanBePlacedAtDefault(x >> 8, y >> 8, *dir) ? 1 : 0;
  const CPosition p{static_cast<uint16_t>(x), static_cast<uint16_t>(y), object->m_Pos.z};
  if (air) return IsAirSpaceFreeForCopula(object->m_Visual.pModel, world, p) ? 1 : 0;
  return FindCopulaDirection(object->m_Visual.pModel, world, x >> 8, y >> 8, *dir, dir) ? 1 : 0;
}

void Reserve(CStoreable* building) {
  if (auto* c = dynamic_cast<CTransformationCopula*>(building)) c->ReserveFootprint();
}

void Release(CStoreable* building) {
  if (auto* c = dynamic_cast<CTransformationCopula*>(building)) c->ReleaseFootprint();
}

// The copula is placed at its own m_Pos and m_Dir, not at the unit's, so both must be set before
// this call. The unit must still have its world, since the copula is placed into that one.
void TakeIn(CStoreable* building, CActive* unit, int32_t ticks) {
  auto* c = dynamic_cast<CTransformationCopula*>(building);
  if (!c || !unit || !unit->m_pWorld) return;
  c->StartTransform(unit, ticks);
  c->CreatePosition(unit->m_pWorld, c->m_Pos, c->m_Dir, 0, 0, 0);
}

}  // namespace copula_hooks

void RegisterCopulaClass() {
  static CObjectFactoryRegistration<CTransformationCopula> registration(CLASS_TRANSFORMATION_COPULA);
  CUnitHooks& hooks = GetUnitHooks();
  // Later calls only write the same hook values again; the static above registers the class once.
  hooks.buildingPlaceTest = copula_hooks::PlaceTest;
  hooks.reserveTransformBuilding = copula_hooks::Reserve;
  hooks.releaseTransformBuilding = copula_hooks::Release;
  hooks.transformBuildingTakeIn = copula_hooks::TakeIn;
}

bool IsAirSpaceFreeForCopula(const CModelDesc* model, CObjectWorld* world, const CPosition& p) {
  if (!world) return false;
  const int32_t a = GetVisualExtent(model);
  // Blocks are 1024 units wide, so the search covers the blocks that the extent reaches, clamped
  // to the map. With x = 5000 and an extent of 300 it visits blocks 4 (4700 >> 10) to 5 (5300 >>
  // 10).
  const int32_t bx0 = std::max((p.x - a) >> 10, 0), by0 = std::max((p.y - a) >> 10, 0);
  const int32_t bx1 = std::min((p.x + a) >> 10, world->GetBlocksX() - 1),
                by1 = std::min((p.y + a) >> 10, world->GetBlocksY() - 1);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        auto* active = dynamic_cast<CActive*>(o);
        if (!active || active->IsOnGround()) continue;
        const uint32_t cls = o->GetClassID();
        if (cls != CLASS_TRANSFORMATION_COPULA && !IsClassOf(cls, CLASS_BUILDING)) continue;
        const int32_t d = ApproxDistance3(o->m_Pos.x - p.x, o->m_Pos.y - p.y, o->m_Pos.z - p.z);
        // Touching counts as blocked: with extents of 300 and 200, a distance of 500 is refused
        // and 501 passes.
        if (d <= a + GetVisualExtent(o->m_Visual.pModel)) return false;
      }
  return true;
}

bool FindCopulaDirection(const CModelDesc* model, CObjectWorld* world, int32_t cx, int32_t cy, uint8_t direction,
                         uint8_t* out) {
  if (!world) return false;
  for (int32_t i = 0; i < 4; ++i) {
    // The cast wraps the heading within 0..255: starting from 192 the turns tried are 192, 0, 64
    // and 128.
    const uint8_t d = static_cast<uint8_t>(direction + i * 64);
    bool open = true;
    auto cellOpen = [&](int32_t x, int32_t y) {
      const uint8_t* occ = world->OccupancyAt(x, y);
      // A cell without an occupancy byte counts as closed, as does one with either of the two low
      // bits set.
      if (!occ || (*occ & 0x03)) return false;
      const uint8_t terrain = world->GetCellByte(x, y);
      // Both parts of the byte must pass: 0x02 is open, while 0x03 fails on the low four bits and
      // 0x12 on bit 0x10.
      return !(terrain & 0x10) && (terrain & 0x0F) <= 2;
    };
    if (!model || model->bNoFootprint) {
      // Without a footprint only the centre cell counts, so the result is the same for all four
      // turns and the starting direction is kept when the cell is open.
      open = cellOpen(cx, cy);
    } else {
      for (const CFootprintCell& c : model->Footprint(d).cells) open = open && cellOpen(cx + c.dx, cy + c.dy);
    }
    if (open) {
      // Written only on success; a failed search leaves the caller's direction as it was.
      if (out) *out = d;
      return true;
    }
  }
  return false;
}

CTransformationCopula::~CTransformationCopula() {
  Drop(&m_pObject);
  m_arrResults.RemoveAll();
}

// --- saved form ------------------------------------------------------------------------

void CTransformationCopula::Save(CStream* s) {
  // Load reads these fields in the same order and widths. The reservation flag has to stay last,
  // as streams older than kFootprintVersion do not contain it.
  CActive::Save(s);
  WriteObjectReference(s, m_pObject);
  s->WriteByte(m_nPhase);
  s->WriteU32(static_cast<uint32_t>(m_nProgress));
  s->WriteU32(static_cast<uint32_t>(m_nDuration));
  m_arrResults.Save(s);
  s->WriteU32(static_cast<uint32_t>(m_bOnGround));
  s->WriteU32(static_cast<uint32_t>(m_nAnimEnd));
  s->WriteU32(static_cast<uint32_t>(m_bFootprintReserved));
}

void CTransformationCopula::Load(CStream* s) {
  CActive::Load(s);
  if (s->m_State != STREAM_OK) return;
  ReadObjectReference(s, &m_pObject);
  s->ReadU8(&m_nPhase);
  s->ReadI32(&m_nProgress);
  s->ReadI32(&m_nDuration);
  m_arrResults.Load(s);
  s->ReadI32(&m_bOnGround);
  s->ReadI32(&m_nAnimEnd);
  // Older streams carry no flag, so it falls back to 0 and nothing is read for it.
  m_bFootprintReserved = 0;
  if (s->IsVersionAtLeast(kFootprintVersion)) s->ReadI32(&m_bFootprintReserved);
  // Stops before the checks below, which would otherwise judge values from a failed read.
  if (s->m_State != STREAM_OK) return;
  // What the phases rely on: a known phase, results only once the object is
  // gone, and objects that are not the copula itself.
  bool bad = m_nPhase > 2 || m_arrResults.GetSize() > kMaxResults || (m_pObject && m_nPhase == 2) ||
             m_pObject == this || (m_bOnGround != 0 && m_bOnGround != 1) ||
             (m_bFootprintReserved != 0 && m_bFootprintReserved != 1);
  for (CActive* r : m_arrResults) bad = bad || !r || r == this;
  if (bad) s->m_State = STREAM_ERROR;
}

void CTransformationCopula::HashState(CStateHash& hash) const {
  CActive::HashState(hash);
  // The held object enters the hash only as present or absent and the results only as a count;
  // their own state does not show up here.
  const uint32_t w[] = {m_pObject ? 1u : 0u,
                        m_nPhase,
                        static_cast<uint32_t>(m_nProgress),
                        static_cast<uint32_t>(m_nDuration),
                        static_cast<uint32_t>(m_arrResults.GetSize()),
                        static_cast<uint32_t>(m_bOnGround),
                        static_cast<uint32_t>(m_nAnimEnd),
                        static_cast<uint32_t>(m_bFootprintReserved)};
  hash.AddBytes(w, sizeof(w));
}

void CTransformationCopula::ReleaseLinks() {
  // Held objects can hold the copula back in a damaged save.
  if (m_bReleasingLinks) return;
  CActive::ReleaseLinks();
  m_bReleasingLinks = true;
  // Only an object off the grid has its links released through the copula. One still on the map,
  // as in phase 0, merely loses the copula's reference. The reference is dropped afterwards so
  // that the object outlives the call.
  if (m_pObject && !(m_pObject->m_nFlags & OBJ_ON_GRID)) m_pObject->ReleaseLinks();
  Drop(&m_pObject);
  for (CActive* r : m_arrResults)
    if (r && !(r->m_nFlags & OBJ_ON_GRID)) r->ReleaseLinks();
  m_arrResults.RemoveAll();
  m_bReleasingLinks = false;
}

// --- animation ---------------------------------------------------------------------------

void CTransformationCopula::StartAnimationSegment(int32_t s) {
  // Each segment is a start and an end value from the record; Update plays segment 0, 1 and 2 in
  // the phases of the same number.
  SetAnimationValue(GetParam(s));
  m_nAnimEnd = GetParam2(s);
}

int32_t CTransformationCopula::StepAnimation() {
  // The end value itself is a separate call: from 10 to 13 the function returns 1 three times and
  // 0 on the fourth call. A segment may also run downwards, and one with equal ends returns 0 at
  // once.
  if (m_nAnimationValue == m_nAnimEnd) return 0;
  SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimEnd ? 1 : -1));
  return 1;
}

// --- the transformation ------------------------------------------------------------------

void CTransformationCopula::StartTransform(CActive* object, int32_t duration) {
  Hold(&m_pObject, object);
  m_nDuration = duration;
  m_nProgress = 0;
  StartAnimationSegment(0);
  const int32_t max = object ? object->GetMaxHP() : 0;
  // The copula takes over the object's share of hit points: 50 of 100 becomes 100 on a copula with
  // a maximum of 200. The product is formed in 64 bits so that it cannot overflow before the
  // division. CreateTransformResult applies the same scaling to the new building, so damage taken
  // on either side carries through.
  if (max > 0) m_nHP = static_cast<int32_t>(static_cast<int64_t>(GetMaxHP()) * object->m_nHP / max);
  m_nPhase = 0;
}

bool CTransformationCopula::HoldsFootprint() const {
  // In phase 0 the building is still on the map with its own cells, so this is true only after it
  // has been taken off. Callers must test it and unmark before they change the phase, drop
  // m_pObject or leave the grid, or the cells stay marked.
  return m_nPhase == 1 && m_bOnGround && dynamic_cast<const CBuilding*>(m_pObject) && (m_nFlags & OBJ_ON_GRID);
}

// The copula stands on the cells its building stood on.
void CTransformationCopula::MarkHeldFootprint(int32_t on) {
  if (auto* b = dynamic_cast<CBuilding*>(m_pObject); b && m_pWorld) {
    CObjectWorld* saved = b->m_pWorld;
    // The building is off the map here, so it borrows the copula's world for the marking and gets
    // its old value back.
    b->m_pWorld = m_pWorld;
    b->MarkFootprintCells(on, m_Pos, m_Dir, 1);
    b->m_pWorld = saved;
  }
}

void CTransformationCopula::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a,
                                           int32_t b, int32_t c) {
  // Clears the marks made by ReserveFootprint before the copula is really placed. The last
  // argument pairs marking with unmarking: 0 for a reservation, 1 for a placed copula. The flag
  // stays set because Remove uses it to decide whether to free the cells.
  if (m_bFootprintReserved && !(m_nFlags & OBJ_ON_GRID) && m_pWorld) MarkFootprintCells(0, m_Pos, m_Dir, 0);
  CActive::CreatePosition(world, pos, dir, a, b, c);
  m_nFlags |= OBJ_LIVE;
  m_bOnGround = m_pObject ? (m_pObject->IsOnGround() ? 1 : 0) : 1;
  // A unit's copula on the ground stands on its own footprint.
  if (m_bOnGround && dynamic_cast<CUnit*>(m_pObject)) MarkFootprintCells(1, m_Pos, m_Dir, 1);
  // The flag keeps a repeated placement from listing the copula twice with its owner.
  if (!(m_nFlags & COPULA_COUNTED))
    if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer)) {
      owner->AddObject(this, 0);
      m_nFlags |= COPULA_COUNTED;
    }
}

int32_t CTransformationCopula::Vanish() {
  // Dropped first so that Remove and Kill find no held object to end. The extra reference keeps
  // the copula alive until KillNow returns.
  Drop(&m_pObject);
  AddRef();
  KillNow(nullptr);
  Release();
  return 0;
}

int32_t CTransformationCopula::Update() {
  if (!CActive::Update()) return 0;
  switch (m_nPhase) {
    case 0: {
      if (!IsLive(m_pObject)) return Vanish();
      if (StepAnimation()) return 1;
      if (auto* b = dynamic_cast<CBuilding*>(m_pObject)) {
        b->RemoveForTransform();
        m_nPhase = 1;  // the footprint is the copula's from here on
        if (m_bOnGround) MarkHeldFootprint(1);
      } else {
        // The copula's counted reference keeps the unit in existence while it is off the map.
        m_pObject->Remove(0);
      }
      StartAnimationSegment(1);
      m_nPhase = 1;
      return 1;
    }
    case 1: {
      if (!IsLive(m_pObject)) {
        if (HoldsFootprint()) MarkHeldFootprint(0);
        return Vanish();
      }
      // Progress counts every tick, but the duration is only compared when a segment ends, so the
      // work always finishes on a whole pass. A segment of 10 steps takes 11 ticks per pass, so a
      // duration of 25 ends on tick 33.
      if (m_nProgress < m_nDuration) ++m_nProgress;
      if (StepAnimation()) return 1;
      if (m_nProgress < m_nDuration) {
        StartAnimationSegment(1);
        return 1;
      }
      // The old building's cells must be free before its successor is placed on them.
      if (HoldsFootprint()) MarkHeldFootprint(0);
      if (auto* b = dynamic_cast<CBuilding*>(m_pObject)) {
        if (CBuilding* made = b->CreateTransformResult(this)) {
          m_arrResults.Add(made);
          // The array holds its own reference, so the one that came with the new building is given
          // up here.
          made->Release();
        }
      } else if (auto* u = dynamic_cast<CUnit*>(m_pObject)) {
        std::vector<CActive*> made;
        u->FinishTransformation(this, &made);
        for (CActive* r : made) {
          // Results beyond the limit are not tracked, but their reference is still released.
          if (m_arrResults.GetSize() < kMaxResults) m_arrResults.Add(r);
          r->Release();
        }
      } else {
        // An object that is neither building nor unit comes back unchanged at the copula's place.
        m_pObject->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
      }
      // The object must be gone before phase 2: Remove would end it with the copula, and Load
      // rejects a save that has both.
      Drop(&m_pObject);
      StartAnimationSegment(2);
      m_nPhase = 2;
      return 1;
    }
    case 2: {
      if (StepAnimation()) return 1;
      for (CActive* r : m_arrResults) {
        // Until this point the flag stops the new building from starting another transformation.
        if (auto* b = dynamic_cast<CBuilding*>(r)) b->m_nFlags &= ~BUILDING_TRANSFORMING;
        if (auto* u = dynamic_cast<CUnit*>(r); u && IsLive(u)) u->LeaveTransformationBuilding(this);
      }
      ++GetBuildingStatistics().nTransformations;
      AddRef();
      Remove(1);
      // Cleared only after Remove, which looks through the results to see whether a new building
      // now stands on the cells.
      m_arrResults.RemoveAll();
      Release();
      return 0;
    }
    default:
      return 1;
  }
}

void CTransformationCopula::Remove(int32_t forGood) {
  AddRef();
  // Has to come before m_pObject is dropped and before the base Remove, since HoldsFootprint
  // depends on both the object and the grid flag.
  if (HoldsFootprint()) MarkHeldFootprint(0);
  // Covers a copula that reserved its cells but was never placed.
  if (m_bFootprintReserved && !(m_nFlags & OBJ_ON_GRID)) ReleaseFootprint();
  // A unit's copula frees its own cells, unless a building it made stands
  // there now.
  bool builtOn = false;
  for (CActive* r : m_arrResults) builtOn = builtOn || (dynamic_cast<CBuilding*>(r) && (r->m_nFlags & OBJ_ON_GRID));
  if (m_bFootprintReserved && m_bOnGround && (m_nFlags & OBJ_ON_GRID) && m_pWorld && !builtOn)
    MarkFootprintCells(0, m_Pos, m_Dir, 1);
  if (m_pObject) {
    CActive* o = m_pObject;
    o->AddRef();
    // m_pObject is emptied before the object is ended, so a call back into the copula finds
    // nothing held; the local reference keeps the object alive meanwhile.
    Drop(&m_pObject);
    if (o->m_nFlags & OBJ_ON_GRID)
      o->KillNow(nullptr);
    else
      copula::EndHeldOffMap(o, nullptr, 2);
    o->Release();
  }
  CActive::Remove(forGood);
  if (m_nFlags & COPULA_COUNTED) {
    // Cleared before the owner is told, so that the copula is taken off the list once even if both
    // Kill and Remove run.
    m_nFlags &= ~COPULA_COUNTED;
    if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->RemoveObject(this, nullptr, 2);
  }
  Release();
}

void CTransformationCopula::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  AddRef();
  if (HoldsFootprint()) MarkHeldFootprint(0);
  CActive* held = m_pObject;
  // With the field empty, a Remove reached from the base Kill cannot end the held object without
  // crediting the killer; that is done below.
  m_pObject = nullptr;  // the reference moves to `held`
  CActive::Kill(missile, killer, hitValue, chemical);
  if (m_nFlags & COPULA_COUNTED) {
    m_nFlags &= ~COPULA_COUNTED;
    if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer))
      owner->RemoveObject(this, dynamic_cast<CActive*>(killer), 1);
  }
  if (held) {
    if (held->m_nFlags & OBJ_ON_GRID) {
      held->KillNow(nullptr);
    } else {
      // A held object off the map is credited to the killer explicitly, before its links and its
      // place in the owner's lists go.
      if (IsLive(killer)) killer->OnKill(held);
      copula::EndHeldOffMap(held, dynamic_cast<CActive*>(killer), 1);
    }
    held->Release();
  }
  Release();
}

void CTransformationCopula::SetOwner(COwnerPlayer* player) {
  CPlayer* old = dynamic_cast<CPlayer*>(m_pPlayer);
  const bool listed = (m_nFlags & COPULA_COUNTED) != 0;
  // Moves the copula from the old owner's list to the new one's; COPULA_COUNTED stays set
  // throughout.
  if (listed && old) old->RemoveObject(this, nullptr, 2);
  CActive::SetOwner(player);
  if (listed)
    if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->AddObject(this, 0);
}

int32_t CTransformationCopula::SetCommand(CCommand* order, int32_t, int32_t, int32_t) {
  return StartCommand(order, 0, 0);
}

int32_t CTransformationCopula::StartCommand(CCommand* order, int32_t, int32_t) {
  if (order) EndCommand(order);
  return 0;
}

void CTransformationCopula::ReserveFootprint() {
  // An x of 0 is taken as no position given yet. The flag also keeps the cells from being reserved
  // twice.
  if (m_bFootprintReserved || !m_Pos.x || !m_pWorld) return;
  MarkFootprintCells(1, m_Pos, m_Dir, 0);
  m_bFootprintReserved = 1;
}

void CTransformationCopula::ReleaseFootprint() {
  if (m_bFootprintReserved && !(m_nFlags & OBJ_ON_GRID) && m_pWorld) MarkFootprintCells(0, m_Pos, m_Dir, 0);
}

// --- the building's side -------------------------------------------------------------------

void CBuilding::TransformBuilding(ParamID target) {
  if (!m_pWorld || !(m_nFlags & OBJ_ON_GRID) || (m_nFlags & BUILDING_TRANSFORMING)) return;
  if (!GetParamRecord(target) || !IsClassOf(static_cast<uint32_t>(GetParamInt(target, RV_CLASS_ID)), CLASS_BUILDING))
    return;
  const ParamID table = static_cast<ParamID>(GetParamInt(target, BV_TRANSFORM_TABLE));
  const ParamID copulaId = static_cast<ParamID>(GetParamInt(target, BV_COPULA));
  // The upper 16 bits of a record id name its table, and the target must name this building's
  // table as its source: 0x00030002 and 0x00030005 match, 0x00040002 does not.
  if ((table >> 16) != (m_nParamID >> 16) || !GetParamRecord(copulaId) ||
      static_cast<uint32_t>(GetParamInt(copulaId, RV_CLASS_ID)) != CLASS_TRANSFORMATION_COPULA)
    return;
  // A target of another footprint must fit where this building stands.
  CStoreable* probe = CreateObjectForPlayer(target, m_pPlayer, -1, 0);
  CBuilding* temp = dynamic_cast<CBuilding*>(probe);
  if (!temp) {
    if (probe) probe->Release();
    return;
  }
  CFootprintRect own, other;
  RectAt(CellX(), CellY(), m_Dir.heading, &own);
  temp->RectAt(CellX(), CellY(), m_Dir.heading, &other);
  bool fits = true;
  // Only width and height are compared; with equal sizes the placement test is skipped.
  if (own.right - own.left != other.right - other.left || own.bottom - own.top != other.bottom - other.top) {
    temp->m_pWorld = m_pWorld;
    // The building's own cells are unmarked for the test, as it would otherwise block its
    // successor, and marked again whatever the result. The temporary building borrows the world
    // only for this test.
    MarkFootprintCells(0, m_Pos, m_Dir, 0);
    fits = temp->CanBePlacedAtDefault(CellX(), CellY(), m_Dir.heading);
    MarkFootprintCells(1, m_Pos, m_Dir, 0);
    temp->m_pWorld = nullptr;
  }
  temp->Release();
  if (!fits) return;
  ResetWeapons();
  CStoreable* made = CreateObjectForPlayer(copulaId, m_pPlayer, -1, 0);
  auto* copula = dynamic_cast<CTransformationCopula*>(made);
  if (!copula) {
    if (made) made->Release();
    return;
  }
  copula->SetSeenMask(m_nSeenBy);
  // Must precede CreatePosition, which asks the held object whether it stands on the ground.
  copula->StartTransform(this, GetParamInt(target, BV_TRANSFORM_TIME));
  copula->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
  copula->Release();
  // Kept on the old building, where CreateTransformResult reads it at the end of phase 1.
  m_idTransformTarget = target;
  m_nFlags |= BUILDING_TRANSFORMING;
}

void CBuilding::RemoveForTransform() {
  const uint32_t live = m_nFlags & OBJ_LIVE;
  Remove(1);
  // The live flag is put back as it was before Remove, because phase 1 gives up on an object that
  // is no longer live.
  m_nFlags |= live;
}

CBuilding* CBuilding::CreateTransformResult(CActive* copula) {
  CBuilding* made = nullptr;
  if (m_idTransformTarget && copula && copula->m_pWorld) {
    CStoreable* o = CreateObjectForPlayer(m_idTransformTarget, m_pPlayer, -1, 0);
    made = dynamic_cast<CBuilding*>(o);
    if (!made && o) o->Release();
    if (made) {
      const int32_t max = copula->GetMaxHP();
      // With 100 of 200 on the copula, a new building with a maximum of 500 starts at 250. If the
      // copula has no maximum, the new building starts at full strength.
      made->m_nHP = max > 0 ? static_cast<int32_t>(static_cast<int64_t>(made->GetMaxHP()) * copula->m_nHP / max)
                            : made->GetMaxHP();
      made->SetSeenMask(copula->GetSeenMask());
      made->CreatePosition(copula->m_pWorld, copula->m_Pos, copula->m_Dir, 0, 0, 0);
      made->m_nFlags |= BUILDING_TRANSFORMING;
    }
  }
  // The old building stops being live even when no successor could be made. The result may be
  // null; otherwise the caller must release the reference it receives.
  m_nFlags &= ~OBJ_LIVE;
  return made;
}
