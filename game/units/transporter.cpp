/*
 * Carries soldiers as counted passengers beside the base unit's driver. PutCrewInside gives a
 * soldier to the base while that accepts one and appends others to the list; Update then steps the
 * passengers and drops those that no longer stay. Unloading reaches Unload either directly from
 * StartCommand or through a request that ProcessRequest turns into a state for StepState.
 * Discarding, killing or fully removing the transporter discards its passengers too. Calls into a
 * passenger can change the list, so loops walk a copy or check the slot again.
 */
#include "game/units/transporter.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/script/script_errors.h"
#include "game/units/specialists.h"

namespace transporter {

// Passengers a saved array may hold at most.
constexpr int32_t kMaxSavedPassengers = 4096;

}  // namespace transporter

CTransporter::CTransporter() = default;

CTransporter::~CTransporter() { DropAllPassengers(); }

bool CTransporter::IsPassenger(const CUnit* s) const {
  return s && std::find(m_arrPassengers.begin(), m_arrPassengers.end(), s) != m_arrPassengers.end();
}

// The index must be valid. The entry is erased before the reference goes, so nothing that Release
// sets off finds the soldier still listed. The soldier itself is not told; Unload calls
// ExitCarrier for that.
void CTransporter::DropPassenger(size_t i) {
  CUnit* s = m_arrPassengers[i];
  m_arrPassengers.erase(m_arrPassengers.begin() + static_cast<std::ptrdiff_t>(i));
  if (s) s->Release();
  m_nFlags |= UNIT_DISPLAY_CHANGED;
}

void CTransporter::DropAllPassengers() {
  std::vector<CUnit*> all;
  // Swapping first leaves the member list empty before the first Release runs.
  all.swap(m_arrPassengers);
  for (CUnit* s : all)
    if (s) s->Release();
}

void CTransporter::ReleaseLinks() {
  // A passenger's links include its carrier: a counted transporter stays
  // alive until it is done.
  const bool counted = GetRefCount() > 0;
  if (counted) AddRef();
  // The flag is raised before the base call, which therefore sees itself as an inner call and
  // leaves it up for the passenger loop below. While it is up, code that asks IsReleasingLinks
  // does not start the walk again.
  const bool outer = !m_bReleasingLinks;
  m_bReleasingLinks = 1;
  CUnit::ReleaseLinks();
  std::vector<CUnit*> all = m_arrPassengers;
  for (CUnit* s : all)
    if (s && !s->IsReleasingLinks()) s->ReleaseLinks();
  DropAllPassengers();
  if (outer) m_bReleasingLinks = 0;
  if (counted) Release();
}

// --- saved form ---------------------------------------------------------------------

void CTransporter::Save(CStream* stream) {
  CUnit::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_arrPassengers.size()));
  stream->WriteU32(static_cast<uint32_t>(m_nPassengerGrowBy));
  for (CUnit* s : m_arrPassengers) WriteObjectReference(stream, s);
}

void CTransporter::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Comes before the version check, so an older stream leaves the transporter empty.
  DropAllPassengers();
  if (!stream->IsVersionAtLeast(SPECIALISTS_SAVE_VERSION)) return;
  int32_t count = 0;
  stream->ReadI32(&count);
  stream->ReadI32(&m_nPassengerGrowBy);
  if (stream->m_State != STREAM_OK) return;
  // Checked before any reference is read: a count of 4097 or a negative one fails the stream
  // instead of driving the loop.
  if (count < 0 || count > transporter::kMaxSavedPassengers || m_nPassengerGrowBy < 0) {
    stream->m_State = STREAM_ERROR;
    return;
  }
  for (int32_t i = 0; i < count && stream->m_State == STREAM_OK; ++i) {
    CUnit* s = nullptr;
    ReadObjectReference(stream, &s);
    if (stream->m_State != STREAM_OK) {
      // The soldier is not in the list yet, so a reference that came with the failed read has to
      // be given back here.
      if (s) s->Release();
      break;
    }
    // A passenger is another unit, on board once.
    if (!s || s == this || IsPassenger(s)) {
      if (s) s->Release();
      stream->m_State = STREAM_ERROR;
      break;
    }
    // The reference obtained by reading passes to the list, without another AddRef.
    m_arrPassengers.push_back(s);
  }
}

void CTransporter::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  hash.AddU32(static_cast<uint32_t>(m_arrPassengers.size()));
  hash.AddI32(m_nPassengerGrowBy);
  for (CUnit* s : m_arrPassengers) hash.AddI32(s ? 1 : 0);
}

// --- passengers ---------------------------------------------------------------------

int32_t CTransporter::CanTakeCrew(CUnit* s) {
  // The driver's seat comes first, so a transporter whose passenger list is full still accepts a
  // soldier the base can take.
  if (CUnit::CanTakeCrew(s)) return 1;
  if (!s || s == this || IsPassenger(s) || !IsClassOf(s->GetClassID(), CLASS_INFANTRY)) return 0;
  if (!(s->RecordInt(RV_SOLDIER_FLAGS) & SOLDIER_TRANSPORTABLE) || s->m_pPlayer != m_pPlayer) return 0;
  return static_cast<int32_t>(m_arrPassengers.size()) < GetCapacity() ? 1 : 0;
}

// Capacity and class are not checked here. Callers do that first, as CreateTransportedCrew does;
// CanTakeCrew gives the same answer for boarding.
void CTransporter::PutCrewInside(CUnit* s) {
  if (!s || s == this) return;
  if (CUnit::CanTakeCrew(s)) return CUnit::PutCrewInside(s);
  if (IsPassenger(s)) return;
  s->m_pWorld = m_pWorld;
  // The list's own reference, taken before EnterCarrier so the soldier is held while it goes
  // inside.
  s->AddRef();
  m_arrPassengers.push_back(s);
  s->EnterCarrier(this);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  ++GetSpecialistStatistics().passengersCarried;
}

int32_t CTransporter::ReleaseCrew(CUnit* s) {
  if (s && s == m_pCrew) return CUnit::ReleaseCrew(s);
  for (size_t i = 0; i < m_arrPassengers.size(); ++i)
    if (m_arrPassengers[i] == s) {
      DropPassenger(i);
      return 1;
    }
  return 0;
}

void CTransporter::ClearCrew() {
  CUnit::ClearCrew();
  if (m_arrPassengers.empty()) return;
  // The first passenger takes the wheel.
  CUnit* first = m_arrPassengers.front();
  // The seat is linked while the list still holds the soldier; the list's reference goes
  // afterwards.
  SetCrewLink(first);
  DropPassenger(0);
}

void CTransporter::Discard(int32_t a, int32_t b) {
  std::vector<CUnit*> all = m_arrPassengers;
  // A counted copy is walked, so a passenger's Discard may change the list or drop its other
  // references without upsetting the loop.
  for (CUnit* s : all) s->AddRef();
  for (CUnit* s : all) {
    s->Discard(a, b);
    s->Release();
  }
  // The base ends by calling the virtual ReleaseLinks, which empties the passenger list.
  CUnit::Discard(a, b);
}

void CTransporter::Remove(int32_t full) {
  // Relocate calls Remove(0) and places the unit again, so passengers must stay on board unless
  // the removal is full.
  if (full) {
    std::vector<CUnit*> all = m_arrPassengers;
    for (CUnit* s : all) s->AddRef();
    for (CUnit* s : all) {
      s->Discard(0, 2);
      s->Release();
    }
    DropAllPassengers();
  }
  CUnit::Remove(full);
}

void CTransporter::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  std::vector<CUnit*> all = m_arrPassengers;
  for (CUnit* s : all) s->AddRef();
  for (CUnit* s : all) {
    s->Discard(0, 1);
    s->Release();
  }
  DropAllPassengers();
  CUnit::Kill(missile, killer, hitValue, chemical);
}

int32_t CTransporter::Update() {
  for (size_t i = 0; i < m_arrPassengers.size();) {
    CUnit* s = m_arrPassengers[i];
    s->AddRef();
    const bool stays = s->UpdateInsideCarrier(this) && (s->m_nFlags & OBJ_LIVE);
    // The step may have taken the soldier off the list. The next one then sits in slot i, so the
    // index stays: with A and B aboard, B moves to slot 0 when A goes and is stepped next.
    const bool still = i < m_arrPassengers.size() && m_arrPassengers[i] == s;
    s->Release();
    if (!still) continue;
    if (stays) {
      ++i;
      continue;
    }
    DropPassenger(i);
  }
  return CUnit::Update();
}

void CTransporter::Unload(int32_t all) {
  if (m_arrPassengers.empty() || !IsOnGround()) return;
  while (!m_arrPassengers.empty()) {
    CUnit* s = m_arrPassengers.back();
    CPosition p;
    uint8_t dir = 0;
    // Without a free point the unloading ends, and this soldier and those who boarded earlier stay
    // inside.
    if (!FindFreePointAround(&p, &dir, s->GetRadius(), nullptr)) break;
    // Holds the soldier between the loss of the list's reference and the end of ExitCarrier.
    s->AddRef();
    DropPassenger(m_arrPassengers.size() - 1);
    s->ExitCarrier(p, dir);
    s->Release();
    ++GetSpecialistStatistics().passengersUnloaded;
    if (!all) break;
  }
  m_nFlags |= UNIT_DISPLAY_CHANGED;
}

// --- orders -------------------------------------------------------------------------

bool CTransporter::CanUnloadAtOnce() {
  // With damaged electronics CUnit::Update normally returns before its regular StepState, so an
  // unloading state would not be worked off. Such a transporter unloads straight from the order.
  return !m_arrPassengers.empty() && !IsHeld() && !IsSpecialMode() && IsElectronicsDamaged();
}

int32_t CTransporter::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  // Goes round the base's order handling, since the order is finished within this call.
  if (order && (order->m_nType == eCommandExitTransportedCrew || order->m_nType == eCommandSelfExitOneCrew) &&
      CanUnloadAtOnce())
    return StartCommand(order, 1, 0);
  return CUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CTransporter::StartCommand(CCommand* order, int32_t immediate, int32_t extra) {
  if (order && (order->m_nType == eCommandExitTransportedCrew || order->m_nType == eCommandSelfExitOneCrew) &&
      CanUnloadAtOnce()) {
    Unload(order->m_nType == eCommandExitTransportedCrew);
    EndCommand(order);
    return 0;
  }
  return CUnit::StartCommand(order, immediate, extra);
}

int32_t CTransporter::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  if (target == this && HasPassengers() && IsOnGround()) return eCommandSelfExitOneCrew;
  return CUnit::GetCommandForTarget(place, target);
}

int32_t CTransporter::IsCommandAvailable(int32_t type, int32_t* out) {
  // Being on the ground is not asked here; ProcessRequest and Unload test that when the order is
  // carried out.
  if (type == eCommandExitTransportedCrew) return HasPassengers();
  if (type == eCommandReleaseAgentFromHire) {
    if (CUnit::IsCommandAvailable(type, out)) return 1;
    for (CUnit* s : m_arrPassengers)
      if (IsClassOf(s->GetClassID(), CLASS_AGENT)) return 1;
    return 0;
  }
  return CUnit::IsCommandAvailable(type, out);
}

// --- requests and states ------------------------------------------------------------

int32_t CTransporter::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  const bool unloading = m_nUnitState == STATE_UNLOADING_ALL || m_nUnitState == STATE_UNLOADING_ONE;
  if (k == REQUEST_UNLOAD_ALL || k == REQUEST_UNLOAD_ONE) {
    // In a state other than idle or unloading, the base decides what becomes of the request.
    if (m_nUnitState != STATE_IDLE && !unloading) return CUnit::ProcessRequest();
    CUnitRequest r;
    TakePendingRequest(&r);
    // Taking the request hands over its target reference, which unloading does not need.
    if (r.pTarget) r.pTarget->Release();
    const bool can = HasPassengers() && IsOnGround();
    SetState(can ? (k == REQUEST_UNLOAD_ALL ? STATE_UNLOADING_ALL : STATE_UNLOADING_ONE) : STATE_IDLE);
    return 0;
  }
  // Another request waits until the unloading is done.
  if (unloading) return 0;
  HideGathering();
  return CUnit::ProcessRequest();
}

int32_t CTransporter::StepState() {
  if (CUnit::StepState()) return 1;
  const int32_t s = m_nUnitState;
  if (s != STATE_UNLOADING_ALL && s != STATE_UNLOADING_ONE) {
    // A state beyond the base's range that this class does not carry out, as a loaded record might
    // hold, falls back to idle.
    if (s > STATE_LAST_OF_UNIT) SetState(STATE_IDLE);
    return 0;
  }
  // One step does the whole unloading. The state returns to idle even when soldiers found no room,
  // so those need a new order.
  Unload(s == STATE_UNLOADING_ALL);
  SetStateAndContinue(STATE_IDLE);
  return 1;
}

// --- script function ----------------------------------------------------------------

CUnit* CreateTransportedCrew(CTransporter* t, ParamID type, const char* name) {
  if (!t) return nullptr;
  const CParamRecord* r = type ? GetParamRecord(type) : nullptr;
  if (!r || !RecordIsClass(r, CLASS_INFANTRY) || !(r->GetInt(RV_SOLDIER_FLAGS) & SOLDIER_TRANSPORTABLE)) {
    ZCReportErrorS("CreateCrew - invalid objectID", name ? name : "");
    return nullptr;
  }
  // Tested before the soldier is made, so a refusal leaves nothing to destroy. The passenger list
  // alone counts: a full list refuses even while the driver's seat is empty.
  if (static_cast<int32_t>(t->m_arrPassengers.size()) >= t->GetCapacity()) {
    ZCReportErrorS("CreateTransportedCrew - no free place", name ? name : "");
    return nullptr;
  }
  auto* s = dynamic_cast<CUnit*>(CreateObjectForPlayer(type, t->m_pPlayer, -1, 0));
  if (!s) return nullptr;
  t->PutCrewInside(s);
  // The transporter (or the driver's seat) holds it now.
  s->Release();
  // The pointer is borrowed: the caller holds no reference and must not release it.
  return s;
}
