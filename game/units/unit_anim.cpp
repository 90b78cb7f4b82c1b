// Animations, engine sounds and track marks of units.
#include <algorithm>
#include <cstdlib>

#include "game/objects/dynamic.h"
#include "game/objects/mount_points.h"
#include "game/objects/record_columns.h"
#include "game/units/track_marks.h"
#include "game/units/unit.h"

namespace unit_anim {

// First and last frame of an animation of the object's table; false when
// the table has no such entry.
bool FrameRange(const CUnit* unit, int32_t n, int32_t* first, int32_t* last) {
  if (n < 0 || !unit->RecordInt(RV_LINKED_RECORD)) return false;
  // Entry n takes two linked params, so n = 6 reads param 12 for the first frame and 13 for the
  // last.
  const int32_t f = CGameObject::GetLinkedParam(unit->m_nParamID, 2 * n);
  const int32_t l = CGameObject::GetLinkedParam(unit->m_nParamID, 2 * n + 1);
  // A pair with no positive number counts as absent; 0 and 5 is a valid range because one of the
  // two is above zero. The outputs are left untouched on failure.
  if (l <= 0 && f <= 0) return false;
  *first = f, *last = l;
  return true;
}

// The loop bits have the same values as 0x100 and 0x200 in m_nEngineSound, which remember the loop
// the unit is in.
constexpr uint32_t kEngineStart = 1, kDrivingLoop = 256, kIdleLoop = 512;

}  // namespace unit_anim

void CUnit::StartAnimation(int32_t n) {
  int32_t first = 0, last = 0;
  m_nAnimation = n;
  m_nAnimationProgress = 0;
  // Without a frame range, n still stays in m_nAnimation; only the frames fall back to 0.
  if (!unit_anim::FrameRange(this, n, &first, &last)) {
    m_nLastFrame = 0;
    SetAnimationValue(0);
    return;
  }
  m_nLastFrame = last;
  SetAnimationValue(first);
}

// Returns 1 for each step and 0 on the call that finds the last frame already reached. For frames
// 3 to 5, two calls step to 4 and 5, and the third ends the animation with frame 5 left in place.
int32_t CUnit::AdvanceAnimation() {
  if (m_nAnimation < 0) return 0;
  if (m_nAnimationValue >= m_nLastFrame) {
    m_nAnimation = -1;
    return 0;
  }
  SetAnimationValue(m_nAnimationValue + 1);
  return 1;
}

int32_t CUnit::AdvanceAnimationBySpeed() {
  if (m_nAnimation < 0) return 0;
  if (m_nAnimationValue >= m_nLastFrame) {
    m_nAnimation = -1;
    return 0;
  }
  if (m_nMovementKind == MOVEMENT_GROUND) {
    const int32_t speed = m_pMovement ? m_pMovement->GetSpeed() : 0;
    // Ground units collect speed until it pays for a frame. With m_nAnimationSpeed 100 and speed
    // 40, progress runs 40, 80, 120; the third call steps one frame and carries 20 over. Reversing
    // adds nothing, and the call still returns 1 when no frame is due.
    m_nAnimationProgress += std::max(speed, 0);
    if (m_nAnimationSpeed > 0 && m_nAnimationProgress >= m_nAnimationSpeed) {
      SetAnimationValue(m_nAnimationValue + 1);
      m_nAnimationProgress -= m_nAnimationSpeed;
    }
  } else if (!((m_nFlags & UNIT_SLOWED) && (GetGameServices().session->GetGameTick() & 2))) {
    // A slowed unit skips the ticks with bit 2 set, two out of every four, so it animates at half
    // rate.
    SetAnimationValue(m_nAnimationValue + 1);
  }
  return 1;
}

void CUnit::ChooseTurnAnimation() {
  if (!m_pMovement) return;
  // The signed byte gives the shorter way round the circle: course 250 and heading 10 differ by
  // 240, which becomes -16 and so 16.
  const int32_t d = std::abs(static_cast<int32_t>(static_cast<int8_t>(uint8_t(m_pMovement->GetCourse() - m_Dir.heading))));
  const int32_t step = d <= 32 ? 0 : d <= 64 ? 1 : d <= 96 ? 2 : 3;
  const int32_t speed = m_pMovement->GetSpeed();
  // Animations 6 to 9 are for forward speed, 10 to 13 for standing or reversing. A difference of
  // 70 at speed 5 gives step 2 and animation 8.
  const int32_t n = (speed > 0 ? 6 : 10) + step;
  const uint32_t f = GetAbilityFlags();
  // These units only get the new number here; their current frame, last frame and progress are
  // kept.
  if ((f & (ABILITY_GROUND | ABILITY_HOVER | ABILITY_LANDING_ANIMATIONS)) == (ABILITY_HOVER | ABILITY_LANDING_ANIMATIONS) &&
      m_nMovementKind == MOVEMENT_GROUND) {
    m_nAnimation = n;
    return;
  }
  StartAnimation(n);
}

void CUnit::ResetPose() {
  m_nAnimation = -1;
  const uint32_t f = GetAbilityFlags();
  if ((f & (ABILITY_GROUND | ABILITY_HOVER | ABILITY_LANDING_ANIMATIONS)) == (ABILITY_HOVER | ABILITY_LANDING_ANIMATIONS) &&
      m_nMovementKind == MOVEMENT_GROUND)
    return;
  int32_t first = 0, last = 0;
  // The rest pose is the first frame of the moving animation, or 0 if the table has none.
  SetAnimationValue(unit_anim::FrameRange(this, m_nMovingAnimation, &first, &last) ? first : 0);
}

void CUnit::StopDriving() {
  ResetPose();
  SoundIdle();
  if (m_pEngineEffect) m_pEngineEffect->SetPaused(1);
}

void CUnit::ShowGathering() {
  if (m_nAnimation != 20) {
    StartAnimation(20);
  } else if (!AdvanceAnimation()) {
    // AdvanceAnimation has just reset the number to -1, so starting again makes the animation
    // loop.
    StartAnimation(20);
  }
  if (m_pEffect) m_pEffect->m_nFlags |= DYN_STOPPED;
}

void CUnit::HideGathering() {
  if (m_nAnimation == 20) {
    // Jumps to the end instead of playing the remaining frames.
    SetAnimationValue(m_nLastFrame);
    m_nAnimation = -1;
  }
  if (m_pEffect) m_pEffect->m_nFlags &= ~DYN_STOPPED;
}

// Returns the first mounted part of equipment kind 1, or null, which callers must check.
CGameObject* CUnit::GetSoundPart() const {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_MOUNTED_PART) && m_Parts[i]->RecordInt(RV_EQUIPMENT_KIND) == 1)
      return m_Parts[i];
  return nullptr;
}

void CUnit::SoundEngineStart() {
  using namespace unit_anim;
  // With both bits cleared, the next SoundDriving or SoundIdle raises its loop afresh.
  m_nEngineSound &= ~0x300u;
  for (CGameObject* o : {static_cast<CGameObject*>(this), GetSoundPart()}) {
    if (!o) continue;
    o->ClearSoundEvent(kIdleLoop | kDrivingLoop);
    o->RaiseSoundEventNow(kEngineStart);
  }
}

void CUnit::SoundDriving() {
  using namespace unit_anim;
  CGameObject* part = GetSoundPart();
  // The driving loop is raised only on the change into driving; later calls leave it alone.
  if (!(m_nEngineSound & 0x100)) {
    m_nEngineSound = (m_nEngineSound | 0x100) & ~0x200u;
    for (CGameObject* o : {static_cast<CGameObject*>(this), part}) {
      if (!o) continue;
      o->ClearSoundEvent(kIdleLoop);
      o->RaiseSoundEvent(kDrivingLoop);
    }
  } else if (m_nEngineSound & 0x200) {
    // Both bits can be set, since SoundIdleStart adds 0x200 without clearing 0x100. Only the idle
    // loop has to go then.
    m_nEngineSound &= ~0x200u;
    for (CGameObject* o : {static_cast<CGameObject*>(this), part})
      if (o) o->ClearSoundEvent(kIdleLoop);
  }
}

void CUnit::SoundIdle() {
  using namespace unit_anim;
  CGameObject* part = GetSoundPart();
  if (m_nEngineSound & 0x100) {
    m_nEngineSound = (m_nEngineSound & ~0x100u) | 0x200;
    if (part) {
      part->ClearSoundEvent(kDrivingLoop);
      part->RaiseSoundEvent(kIdleLoop);
    }
    ClearSoundEvent(kDrivingLoop);
  } else if (!(m_nEngineSound & 0x200)) {
    m_nEngineSound |= 0x200;
    if (part) part->RaiseSoundEvent(kIdleLoop);
  }
  // The unit's own idle event is raised on every call, the part's only when the state changes.
  RaiseSoundEvent(kIdleLoop);
}

void CUnit::SoundIdleStart() {
  using namespace unit_anim;
  RaiseSoundEvent(kIdleLoop);
  if (CGameObject* part = GetSoundPart()) part->RaiseSoundEvent(kIdleLoop);
  m_nEngineSound |= 0x200;
}

int32_t CUnit::ComputeMovingAnimation() const {
  int32_t m = 0;
  // The last matching part with a nonzero value wins: 3 followed by 5 gives 5.
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_EQUIPMENT49) && m_Parts[i]->RecordInt(RV_EQUIPMENT_MOVE_ANIMATION))
      m = m_Parts[i]->RecordInt(RV_EQUIPMENT_MOVE_ANIMATION);
  return std::clamp(m, 0, 252);
}

void CUnit::CreateTrackMarks() {
  // Makes the marks at most once. A trail of 0 is accepted, a negative one is not, and the width
  // must be positive.
  if (m_pTrackMarks || RecordInt(RV_UNIT_TRAIL) < 0 || RecordInt(RV_UNIT_TRAIL_WIDTH) <= 0 || !m_Visual.pModel) return;
  if (!(m_Visual.pModel->mountMask & (uint64_t(1) << MP_TRACK1))) return;
  m_pTrackMarks = new CUnitTrackMarks();
  m_pTrackMarks->Attach(this);
  m_bTrackMarksReset = 0;
}

void CUnit::CreateEffects() {
  const CModelDesc* model = m_Visual.pModel;
  if (!model) return;
  struct Slot {
    int32_t value, mount;
    CDynamic** field;
    bool paused;
  } slots[] = {{75, MP_FXENGINE, &m_pEngineEffect, true}, {97, MP_FXEFFECT, &m_pEffect, false}};
  for (const Slot& slot : slots) {
    const ParamID id = static_cast<ParamID>(RecordInt(slot.value));
    // Skipping filled fields lets a repeated call create only the effects still absent.
    if (!id || *slot.field || !(model->mountMask & (uint64_t(1) << slot.mount))) continue;
    CDynamic* effect = new CDynamic();
    if (!effect) continue;  // the effects' pool is full
    effect->SetTemplate(id);
    effect->AttachTo(this, slot.mount);
    effect->SetPaused(slot.paused ? 1 : 0);
    if (slot.paused && (m_nFlags & UNIT_SLOWED)) effect->SetHalfRate(1);
    AttachPart(effect);
    *slot.field = effect;  // the creation reference
  }
}
