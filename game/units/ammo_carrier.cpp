/*
 * Flies a small supply object to a unit and refills it on arrival. Launch makes a hovering
 * controller and stores the target; each Update then corrects the target point through
 * UpdateFlightTarget, steps the controller if there is one and asks HasArrived. m_TargetPos
 * outlives the target, so a carrier whose unit is lost still heads for the last known point before
 * it is removed. The target reference is counted and the controller is owned, so a relaunch has to
 * replace both.
 */
#include "game/units/ammo_carrier.h"

#include <cstdlib>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"

namespace ammo_carrier {

CAmmoCarrierHooks g_Hooks;

void Fail(CStream* stream) {
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

// The object a target is followed through: the carrier it rides in when it
// is carried, else itself; null when it can no longer be followed.
CStoreable* Followed(CActive* target) {
  if (!target || !(target->m_nFlags & OBJ_LIVE)) return nullptr;
  // The class is tested first because UNIT_CARRIED is a unit's flag and the cast to CUnit relies
  // on the answer.
  if (IsClassOf(target->GetClassID(), CLASS_UNIT) && (target->m_nFlags & UNIT_CARRIED)) {
    CStoreable* carrier = static_cast<CUnit*>(target)->GetTransporter();
    return carrier && (carrier->m_nFlags & OBJ_LIVE) ? carrier : nullptr;
  }
  return target;
}

CObjectFactoryRegistration<CAmmoCarrier> g_CarrierClass(CLASS_AMMO_CARRIER);

}  // namespace ammo_carrier

CAmmoCarrierHooks& GetAmmoCarrierHooks() { return ammo_carrier::g_Hooks; }

CObjectPool& GetAmmoCarrierPool() {
  static CObjectPool pool(sizeof(CAmmoCarrier), true);
  return pool;
}
void* AllocAmmoCarrier() { return GetAmmoCarrierPool().Alloc(); }
void FreeAmmoCarrier(void* record) { GetAmmoCarrierPool().Free(record); }
// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor.
void* CAmmoCarrier::operator new(size_t) noexcept { return AllocAmmoCarrier(); }
void CAmmoCarrier::operator delete(void* record) noexcept { FreeAmmoCarrier(record); }

CAmmoCarrier::~CAmmoCarrier() {
  delete m_pMovement;
  m_pMovement = nullptr;
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
}

void CAmmoCarrier::Launch(CActive* target) {
  delete m_pMovement;
  m_pMovement = nullptr;
  const CUnitHooks& hooks = GetUnitHooks();
  if (hooks.createController) m_pMovement = hooks.createController(MOVEMENT_HOVER, RecordInt(RV_CARRIER_SPEED), RecordInt(RV_CARRIER_TURN), 0);
  if (m_pMovement) {
    m_pMovement->AttachToUnit(this);
    if (hooks.setOption) hooks.setOption(m_pMovement, 0x20000, 1);
  }
  // The new target is counted before the old one is released, so launching again at the same unit
  // cannot drop its last reference in between.
  if (target) target->AddRef();
  CRefObject::Release(&m_pTarget);
  m_pTarget = target;
  // Forced, because the new controller has no target point yet, even when the unit stands close to
  // the old m_TargetPos.
  UpdateFlightTarget(1);
}

int32_t CAmmoCarrier::UpdateFlightTarget(int32_t force) {
  if (!m_pTarget) return 0;
  CStoreable* followed = ammo_carrier::Followed(m_pTarget);
  if (!followed) {
    m_pTarget->Release();
    m_pTarget = nullptr;
    return 0;
  }
  const CPosition& p = followed->m_Pos;
  const int32_t d = ApproxDistance3(std::abs(p.x - m_TargetPos.x), std::abs(p.y - m_TargetPos.y),
                                    std::abs(p.z - m_TargetPos.z));
  // A drift of up to 64 keeps the old point and spares the controller a new target; at 65 the
  // point moves.
  if (d <= 64 && !force) return 1;
  m_TargetPos = p;
  if (m_pMovement && ammo_carrier::g_Hooks.setTarget) ammo_carrier::g_Hooks.setTarget(m_pMovement, p.x, p.y, p.z, -1);
  return 1;
}

int32_t CAmmoCarrier::HasArrived() {
  if (!m_pTarget || !(m_pTarget->m_nFlags & OBJ_LIVE)) return 0;
  CStoreable* followed = ammo_carrier::Followed(m_pTarget);
  if (!followed) return 0;
  return GameDistance(followed->m_Pos.x - m_Pos.x, followed->m_Pos.y - m_Pos.y) <= 128;
}

int32_t CAmmoCarrier::Update() {
  if (!CActive::Update()) return 0;
  CStoreable::AdvanceAnimation();
  if (UpdateFlightTarget(0) || GameDistance(m_Pos.x - m_TargetPos.x, m_Pos.y - m_TargetPos.y) >= 768) {
    if (m_pMovement) m_pMovement->Update();
    if (!HasArrived()) return 1;
    // The unit itself is refilled, even when the flight followed its transporter. Clearing
    // m_pTarget afterwards keeps Remove from asking for the supply a second time through
    // supplyOtherwise.
    m_pTarget->RefillAmmo2();
    m_pTarget->Release();
    m_pTarget = nullptr;
  }
  Remove(1);
  return 0;
}

void CAmmoCarrier::Remove(int32_t full) {
  // Holds the carrier through CActive::Remove, which may give up the last other reference to it.
  AddRef();
  if (m_pTarget && ammo_carrier::g_Hooks.supplyOtherwise) ammo_carrier::g_Hooks.supplyOtherwise(m_pPlayer, m_pTarget);
  CActive::Remove(full);
  Release();
}

void CAmmoCarrier::ReleaseLinks() {
  CActive::ReleaseLinks();
  if (m_pMovement) m_pMovement->ReleaseLinks();
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
}

void CAmmoCarrier::Save(CStream* stream) {
  CActive::Save(stream);
  WriteObjectReference(stream, m_pTarget);
  stream->WriteU16(m_TargetPos.x);
  stream->WriteU16(m_TargetPos.y);
  stream->WriteU16(m_TargetPos.z);
  WriteObjectReference(stream, m_pMovement);
}

void CAmmoCarrier::Load(CStream* stream) {
  CActive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  ReadObjectReference(stream, &m_pTarget);
  stream->ReadU16(&m_TargetPos.x);
  stream->ReadU16(&m_TargetPos.y);
  stream->ReadU16(&m_TargetPos.z);
  delete m_pMovement;
  m_pMovement = nullptr;
  m_pMovement = AdoptSavedController(stream, ReadObjectReference(stream), this);
  if (m_pTarget == this) ammo_carrier::Fail(stream);
}

void CAmmoCarrier::HashState(CStateHash& hash) const {
  CActive::HashState(hash);
  // Pointers enter the hash as present or absent, since addresses differ between runs of the same
  // game.
  hash.AddU32(m_pTarget ? 1u : 0u);
  hash.AddU32(uint32_t(m_TargetPos.x) | uint32_t(m_TargetPos.y) << 16);
  hash.AddU32(m_TargetPos.z);
  hash.AddU32(m_pMovement ? 1u : 0u);
  if (m_pMovement) m_pMovement->HashState(hash);
}

void RegisterAmmoCarrierClass() { (void)&ammo_carrier::g_CarrierClass; }
