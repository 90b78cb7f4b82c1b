/*
 * Keeps a player's objects in ammunition. CheckSupplierInRange refills an asking object at once
 * from a ready supplier nearby or puts it in the player's waiting list; FindSupplyTarget picks
 * from that list, and StepOwnSupply, run after the base update, refills the target on arrival and
 * takes it off the list. The owner's supply service reaches the same suppliers through the hooks
 * InstallSupplierService sets. The list and each supplier's target hold counted references, which
 * go back when an entry or target is dropped.
 */
#include "game/units/supplier.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/ammo_carrier.h"
#include "game/units/specialists.h"
#include "game/world/world.h"

namespace supplier {

// Ticks between the searches of a supplier without a script.
constexpr int32_t kSearchEvery = 16;

bool Live(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

int64_t Square(int64_t v) { return v * v; }

// Measures in the ground plane, without height, and compares squares in 64 bits: with range 512,
// offsets of 300 and 400 give 250000 against 262144, so the object is in range. The border itself
// counts.
bool Within(const CStoreable* a, const CStoreable* b, int64_t range) {
  return Square(a->m_Pos.x - b->m_Pos.x) + Square(a->m_Pos.y - b->m_Pos.y) <= range * range;
}

// The list's reference goes with the entry, so a caller that goes on using the object needs
// another one.
void Forget(std::vector<CActive*>& list, CStoreable* object) {
  auto it = std::find(list.begin(), list.end(), object);
  if (it == list.end()) return;
  (*it)->Release();
  list.erase(it);
}

// The owner's supply service reads its ready suppliers and sends them out.
bool SupplierInfo(CActive* unit, CSupplierInfo* out) {
  auto* s = dynamic_cast<CSupplier*>(unit);
  if (!s || !s->IsReady()) return false;
  out->range = s->GetSupplyRange();
  out->idle = !s->m_pSupplyTarget && !s->m_pCommand && s->GetState() == STATE_IDLE && !s->HasPendingRequest();
  out->target = dynamic_cast<CActive*>(s->m_pSupplyTarget);
  return true;
}

void SendSupplier(CActive* unit, CActive* target) {
  if (auto* s = dynamic_cast<CSupplier*>(unit)) s->SetSupplyTarget(target);
}

void Refill(CActive* object) {
  object->RefillAmmo2();
  ++GetSpecialistStatistics().supplies;
}

}  // namespace supplier

void InstallSupplierService() {
  // Changes a copy of the current services, so entries installed by others survive.
  CPlayerServices services = GetPlayerServices();
  services.supplierInfo = supplier::SupplierInfo;
  services.sendSupplier = supplier::SendSupplier;
  services.supplyRefill = supplier::Refill;
  services.checkSupplierInRange = CheckSupplierInRange;
  SetPlayerServices(services);
  // A carrier removed before it arrived hands its target to the suppliers
  // and the supply requests.
  GetAmmoCarrierHooks().supplyOtherwise = [](COwnerPlayer*, CActive* target) { CheckSupplierInRange(target); };
}

CSupplier::CSupplier() = default;

CSupplier::~CSupplier() { SetSupplyTarget(nullptr); }

void CSupplier::ReleaseLinks() {
  CUnit::ReleaseLinks();
  SetSupplyTarget(nullptr);
}

void CSupplier::Save(CStream* stream) {
  CUnit::Save(stream);
  WriteObjectReference(stream, m_pSupplyTarget);
}

void CSupplier::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Dropped before the version check, so an older stream leaves the supplier without a target.
  SetSupplyTarget(nullptr);
  if (!stream->IsVersionAtLeast(SPECIALISTS_SAVE_VERSION)) return;
  ReadObjectReference(stream, &m_pSupplyTarget);
  // A supplier targeting itself would hold a counted reference to itself.
  if (stream->m_State == STREAM_OK && m_pSupplyTarget == this) stream->m_State = STREAM_ERROR;
}

void CSupplier::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  hash.AddI32(m_pSupplyTarget ? 1 : 0);
}

bool CSupplier::IsSameRaceAsOwner() const {
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  return m_pRecord && p && p->m_pGamePlayer && GetRaceOfTemplate() == p->m_pGamePlayer->m_nRace;
}

bool CSupplier::IsReady() { return supplier::Live(this) && IsOperational() && IsSameRaceAsOwner(); }

void CSupplier::SetSupplyTarget(CStoreable* object) {
  if (object && (!IsClassOf(object->GetClassID(), CLASS_ACTIVE) || !(object->m_nFlags & OBJ_LIVE))) return;
  // The new reference comes first, so setting the present target again cannot free it in between.
  if (object) object->AddRef();
  if (m_pSupplyTarget) m_pSupplyTarget->Release();
  m_pSupplyTarget = object;
}

CStoreable* CSupplier::FindSupplyTarget() {
  auto* p = dynamic_cast<CPlayer*>(m_pPlayer);
  if (!p || !IsSameRaceAsOwner()) return nullptr;
  // The nearest waiting object (within the supply range when it is set)
  // that none of the owner's other ready suppliers is sent to; gone
  // objects leave the list.
  std::vector<CActive*>& waiting = p->m_arrSupplyWaiting;
  // The index advances past kept entries only, because an erase moves the next entry into the same
  // slot.
  for (size_t i = 0; i < waiting.size();) {
    if (waiting[i] && (waiting[i]->m_nFlags & OBJ_LIVE)) {
      ++i;
      continue;
    }
    if (waiting[i]) waiting[i]->Release();
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  }
  const int64_t range = GetSupplyRange();
  CStoreable* best = nullptr;
  int64_t bestDistance = 0;
  for (CActive* o : waiting) {
    // Objects that are live but off the map are passed over here and stay in the list for a later
    // search.
    if (o == this || !supplier::Live(o)) continue;
    bool taken = false;
    for (CActive* u : p->m_arrUnits) {
      auto* other = dynamic_cast<CSupplier*>(u);
      // A supplier that is not ready does not reserve its target, so another one may take it over.
      taken = taken || (other && other != this && other->m_pSupplyTarget == o && other->IsReady());
    }
    if (taken) continue;
    const int64_t d = supplier::Square(o->m_Pos.x - m_Pos.x) + supplier::Square(o->m_Pos.y - m_Pos.y);
    if (range > 0 && d > range * range) continue;
    // The strict comparison lets the object that has waited longer win when two are equally far.
    if (!best || d < bestDistance) best = o, bestDistance = d;
  }
  return best;
}

void CSupplier::StepOwnSupply() {
  if (m_pSupplyTarget && !supplier::Live(m_pSupplyTarget)) SetSupplyTarget(nullptr);
  if (!IsReady()) return;
  CStoreable* t = m_pSupplyTarget;
  if (t && supplier::Within(this, t, GetRefillRange())) {
    // Clearing the target and forgetting the list entry both give references back; this one keeps
    // the object alive through the refill.
    t->AddRef();
    SetSupplyTarget(nullptr);
    if (auto* a = dynamic_cast<CActive*>(t)) {
      a->RefillAmmo2();
      ++GetSpecialistStatistics().supplies;
      if (auto* p = dynamic_cast<CPlayer*>(m_pPlayer)) supplier::Forget(p->m_arrSupplyWaiting, a);
    }
    t->Release();
    return;
  }
  // A supplier without a script finds its work and drives there itself.
  if (m_pScript || m_pCommand || m_nUnitState != STATE_IDLE || HasPendingRequest()) return;
  if (!t) {
    const CWorld* w = dynamic_cast<const CWorld*>(m_pWorld);
    // Searches run on ticks divisible by 16: tick 32 searches, ticks 33 to 47 return here. A
    // supplier that already has a target is not held up by this.
    if (!w || w->m_nTick % supplier::kSearchEvery) return;
    SetSupplyTarget(FindSupplyTarget());
    t = m_pSupplyTarget;
    if (!t) return;
  }
  // Posted again whenever the controller is free, with the target's position at that tick, so a
  // target that moved is followed.
  if (!IsControllerBusy()) PostRequest(REQUEST_MOVE, t->m_Pos.x, t->m_Pos.y, -1);
}

int32_t CSupplier::Update() {
  const int32_t alive = CUnit::Update();
  if (alive && (m_nFlags & OBJ_LIVE)) StepOwnSupply();
  return alive;
}

int32_t CheckSupplierInRange(CActive* object) {
  auto* p = object ? dynamic_cast<CPlayer*>(object->m_pPlayer) : nullptr;
  if (!p || !(object->m_nFlags & OBJ_LIVE)) return 0;
  for (CActive* u : p->m_arrUnits) {
    auto* s = dynamic_cast<CSupplier*>(u);
    // The first ready supplier in the owner's unit order serves the object, not the nearest one,
    // and a supplier never serves itself.
    if (!s || s == object || !s->IsReady() || !supplier::Live(object)) continue;
    if (!supplier::Within(s, object, s->GetRefillRange())) continue;
    object->RefillAmmo2();
    ++GetSpecialistStatistics().supplies;
    supplier::Forget(p->m_arrSupplyWaiting, object);
    return 1;
  }
  if (std::find(p->m_arrSupplyWaiting.begin(), p->m_arrSupplyWaiting.end(), object) == p->m_arrSupplyWaiting.end()) {
    // This reference belongs to the list; Forget or the clean-up in FindSupplyTarget gives it
    // back.
    object->AddRef();
    p->m_arrSupplyWaiting.push_back(object);
  }
  return 0;
}
