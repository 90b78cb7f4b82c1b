/*
 * Gives passive map objects their footprint, minimap mark, attached effect, day and night lights,
 * idle animation, timed sounds and reaction to contact. SetTemplate and CreatePosition prepare the
 * state; Update then calls PassiveStep only while PASSIVE_NEEDS_STEP or PASSIVE_CHEM_PENDING is
 * set. ApplyStepRule decides the first of these bits, so a new kind of per-step work has to be
 * added there as well. The object owns one reference to m_pEffect, given up by Remove,
 * ReleaseLinks or the destructor. Save and Load must use the same field order, and HashState
 * covers the same timers and state bits.
 */
#include "game/objects/passive.h"

#include <algorithm>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/dynamic.h"
#include "game/objects/game_services.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/ghost.h"
#include "game/objects/record_columns.h"
#include "game/objects/rolling.h"
#include "game/objects/state_hash.h"

namespace passive {
CPassiveHooks g_Hooks;
CObjectFactoryRegistration<CPassive> g_PassiveClass(CLASS_PASSIVE);
CObjectFactoryRegistration<CPassiveResource> g_ResourceClass(CLASS_PASSIVE_RESOURCE);
CObjectFactoryRegistration<CArtefact> g_ArtefactClass(CLASS_ARTEFACT);
CObjectFactoryRegistration<CWeaponArtefact> g_WeaponArtefactClass(CLASS_WEAPON_ARTEFACT);
CObjectFactoryRegistration<CMine> g_MineClass(CLASS_MINE);

bool BlockInside(CObjectWorld* w, int32_t bx, int32_t by) {
  return bx >= 0 && by >= 0 && bx < w->GetBlocksX() && by < w->GetBlocksY();
}
}  // namespace passive

void SetPassiveHooks(const CPassiveHooks& hooks) { passive::g_Hooks = hooks; }
const CPassiveHooks& GetPassiveHooks() { return passive::g_Hooks; }

// The address expressions do nothing at run time. Calling this function from elsewhere makes the
// linker keep this object file when it sits in a static library, and with it the registration
// objects above.
void RegisterPassiveClasses() {
  (void)&passive::g_PassiveClass;
  (void)&passive::g_ResourceClass;
  (void)&passive::g_ArtefactClass;
  (void)&passive::g_WeaponArtefactClass;
  (void)&passive::g_MineClass;
  RegisterRollingClass();
  RegisterGhostClass();
}

int32_t GetModelPickRadius(const CModelDesc* model) {
  if (!model) return 64;
  // The largest absolute side is used as a radius: sides -40, 55, 30 and -20 give 55. A model
  // without extent gets 64, like a missing model, so the radius is never zero.
  const int32_t extent =
      std::max({std::abs(model->nLeft), std::abs(model->nRight), std::abs(model->nFront), std::abs(model->nBack)});
  return extent ? extent : 64;
}

int32_t GetPickRadius(const CStoreable* object) { return GetModelPickRadius(object->m_Visual.pModel); }

uint16_t CPassive::LocalViewerMask() {
  ISessionService* s = GetGameServices().session;
  // During playback bits 1 to 13 are set, so something seen by any of those players counts as
  // seen. Otherwise the mask holds one bit: player 3 gives 0x0008.
  if (s->IsReplayPlayback()) return 0x3FFE;
  return static_cast<uint16_t>(1u << (s->GetLocalPlayer() & 15));
}

CPassive::~CPassive() { CRefObject::Release(&m_pEffect); }

void CPassive::ApplyStepRule() {
  const uint32_t flags = PassiveFlags();
  // The same condition decides in CreatePosition whether an effect object is created; the two must
  // agree or the effect would not be stepped.
  const bool effect = RecordInt(RV_PASSIVE_EFFECT) != 0 && m_Visual.pModel && m_Visual.pModel->HasMountPoint(MP_FXEFFECT);
  if ((m_nPassiveState & (PASSIVE_LIGHTS_FOLLOW_DAY | PASSIVE_IDLE_LOOP)) ||
      (flags & (PFLAG_CONTACT | PFLAG_DAY_SOUNDS)) || m_Visual.bParticle || effect)
    m_nPassiveState |= PASSIVE_NEEDS_STEP;
}

void CPassive::SetTemplate(ParamID id) {
  CStoreable::SetTemplate(id);
  // Clearing the mask leaves the object unseen by everyone until MarkSeenBy adds viewers.
  if (PassiveFlags() & PFLAG_STARTS_UNSEEN) m_nSeenBy = 0;
  if (HasAnimation()) {
    // An object with day lights does not start animated; SwitchLights turns its animation on when
    // the time of day calls for it.
    if (PassiveFlags() & PFLAG_DAY_LIGHTS)
      m_nPassiveState |= PASSIVE_LIGHTS_FOLLOW_DAY;
    else
      SetVisualAnimated(1);
  }
  // The two parameters are the start and end of the idle loop. When they are equal there is
  // nothing to run through and the loop stays off.
  if (GetParam(0) != GetParam2(0)) {
    m_nPassiveState |= PASSIVE_IDLE_LOOP;
    m_nAnimationValue = GetParam(0);
    m_nAnimationTarget = GetParam2(0);
  }
  // Comes last because it reads the state bits set above.
  ApplyStepRule();
}

void CPassive::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                              int32_t c) {
  CStoreable::CreatePosition(world, pos, dir, a, b, c);
  ShowOnMinimap(1);
  const uint32_t flags = PassiveFlags();
  // Remove tests the same two flags before clearing the cells, so a change here must be made there
  // too.
  if (!(flags & (PFLAG_NO_FOOTPRINT | PFLAG_CONTACT))) MarkFootprintCells(1, m_Pos, m_Dir, 1);
  if (flags & PFLAG_DAY_SOUNDS) StartSoundTimer();
  const ParamID effect = static_cast<ParamID>(RecordInt(RV_PASSIVE_EFFECT));
  if (effect && m_Visual.pModel && m_Visual.pModel->HasMountPoint(MP_FXEFFECT)) {
    CDynamic* d = new CDynamic();
    if (d) {
      d->SetTemplate(effect);
      // Drops the effect of an earlier placement, which would otherwise leak when the object is
      // positioned again.
      CRefObject::Release(&m_pEffect);
      m_pEffect = d;  // the creation reference
      d->AttachTo(this, MP_FXEFFECT);
    }
  }
}

void CPassive::Remove(int32_t permanently) {
  // Holds the object through the base removal, which may give up the last other reference while
  // this method is still running.
  AddRef();
  ShowOnMinimap(0);
  // Done before CStoreable::Remove, while the grid flag, position and direction still describe the
  // cells that were marked.
  if (!(PassiveFlags() & (PFLAG_NO_FOOTPRINT | PFLAG_CONTACT)) && (m_nFlags & OBJ_ON_GRID))
    MarkFootprintCells(0, m_Pos, m_Dir, 1);
  if (m_pEffect) {
    CDynamic* e = m_pEffect;
    // The member is cleared before the effect is told to let go, so code reached from these calls
    // no longer finds it here.
    m_pEffect = nullptr;
    e->ReleaseLinks();
    e->Release();
  }
  CStoreable::Remove(permanently);
  Release();
}

void CPassive::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  AddRef();
  // The mission script's destruction event (event 10) belongs to the world;
  // it is raised through the world hooks when the script layer installs one.
  CStoreable::Kill(missile, killer, hitValue, chemical);
  Release();
}

void CPassive::SpawnDestructionEffect() { SpawnEffectOrMissile(this, static_cast<ParamID>(RecordInt(RV_STOREABLE_EFFECT))); }

int32_t CPassive::GetMinimapMark(int32_t* column, int32_t* row) {
  int32_t c;
  // Groups 0x10 and 0x60 share column 3, and 0x20 and 0x30 share column 0. For any other group the
  // method returns 0 and leaves both outputs unset.
  switch (PassiveFlags() & PFLAG_MINIMAP_GROUP) {
    case 0x10:
    case 0x60: c = 3; break;
    case 0x20:
    case 0x30: c = 0; break;
    case 0x40: c = 1; break;
    case 0x50: c = 2; break;
    default: return 0;
  }
  *column = c;
  *row = 16;
  return 1;
}

void CPassive::MarkSeenBy(uint16_t mask) {
  // Only newly added viewers matter: with 0x2 already seen and a mask of 0x6, added is 0x4. The
  // minimap is thus not refreshed again for a viewer who already knew the object.
  const uint16_t added = static_cast<uint16_t>(mask & ~m_nSeenBy);
  m_nSeenBy |= mask;
  if (added & LocalViewerMask()) ShowOnMinimap(1);
}

void CPassive::HitChemDamage(int32_t total, int32_t steps, CStoreable* source) {
  CStoreable::HitChemDamage(total, steps, source);
  // Makes Update enter PassiveStep even for an object with no other per-step work; PassiveStep
  // clears the bit once the damage has run out.
  m_nPassiveState |= PASSIVE_CHEM_PENDING;
}

void CPassive::OnDamaged() { m_nLastDamageTick = GetGameServices().session->GetGameTick(); }

int32_t CPassive::OnTouchedBy(CActive*) {
  // Spawned while the object is still in place. The 0 returned below tells PassiveStep that the
  // object has been removed.
  SpawnDestructionEffect();
  Remove(1);
  return 0;
}

int32_t CPassive::Update() {
  if (!CStoreable::Update()) return 0;
  if (!(m_nPassiveState & (PASSIVE_NEEDS_STEP | PASSIVE_CHEM_PENDING))) return 1;
  return PassiveStep();
}

// Repeats the visual share of PassiveStep without chemical damage, sounds or contact.
int32_t CPassive::AdvanceAnimation() {
  CStoreable::AdvanceAnimation();
  if (m_pEffect) m_pEffect->Update();
  if (m_nPassiveState & PASSIVE_LIGHTS_FOLLOW_DAY) SwitchLights();
  if (m_nPassiveState & PASSIVE_IDLE_LOOP) StepIdleAnimation();
  return 1;
}

int32_t CPassive::PassiveStep() {
  if (m_nPassiveState & PASSIVE_CHEM_PENDING) {
    // A result of 0 ends the step at once, and Update passes it on to its caller.
    if (!StepChemDamage()) return 0;
    if (!IsChemDamageRunning()) m_nPassiveState &= ~PASSIVE_CHEM_PENDING;
  }
  if (m_pEffect) m_pEffect->Update();
  if (m_nPassiveState & PASSIVE_LIGHTS_FOLLOW_DAY) SwitchLights();
  if (m_nPassiveState & PASSIVE_IDLE_LOOP) StepIdleAnimation();
  const uint32_t flags = PassiveFlags();
  if (flags & PFLAG_DAY_SOUNDS) StepSoundTimer();
  if (flags & PFLAG_CONTACT) {
    // After a search the countdown is 5, so five steps return here and the sixth searches again.
    // Contact is handled last because a touch can remove the object.
    if (m_nTouchCountdown-- > 0) return 1;
    m_nTouchCountdown = 5;
    if (CActive* toucher = FindToucher())
      if (!OnTouchedBy(toucher)) return 0;
  }
  return 1;
}

void CPassive::SwitchLights() {
  if (!m_pWorld) return;
  const CObjectWorld::CDayPhase phase = m_pWorld->GetDayPhaseFlags();
  // The threshold depends on cell and id, so neighbours switch at different moments without a
  // random draw. Cell 10, 20 with id 0x00050001 gives 0x5001F, of which the low byte, 31, is the
  // table index.
  const int32_t r = g_RandomTable[static_cast<uint32_t>(CellX() + CellY() + static_cast<int32_t>(m_nParamID)) & 0xFF];
  const bool on = (m_nPassiveState & PASSIVE_LIGHTS_ON) != 0;
  auto set = [&](bool lights) {
    SetVisualAnimated(lights ? 1 : 0);
    if (lights)
      m_nPassiveState |= PASSIVE_LIGHTS_ON;
    else
      m_nPassiveState &= ~PASSIVE_LIGHTS_ON;
  };
  if (phase.dawn) {
    // As the transition value grows it passes one threshold after another: an object with 40
    // switches once the value reaches 41.
    if (on && r < phase.transition) set(false);
  } else if (phase.dusk) {
    if (!on && r < phase.transition) set(true);
  } else if (phase.night) {
    // Night lights whatever is still dark and the last branch darkens whatever is still lit, which
    // also corrects objects that missed the transition.
    if (!on) set(true);
  } else if (on) {
    set(false);
  }
}

void CPassive::StepIdleAnimation() {
  // The target is shown for a step before the loop restarts: from 3 to 6 the values run 3, 4, 5,
  // 6, 3. A start above the target counts down instead.
  if (m_nAnimationValue == m_nAnimationTarget) {
    m_nAnimationValue = GetParam(0);
    m_nAnimationTarget = GetParam2(0);
  } else {
    m_nAnimationValue += m_nAnimationValue < m_nAnimationTarget ? 1 : -1;
  }
}

namespace passive {
// Without a world it counts as day, so the sound timers can be set before the object is placed.
bool IsDay(CObjectWorld* w) { return w ? w->GetDayPhaseFlags().day != 0 : true; }
// The argument must be above zero, as it is used as a divisor; the callers check this first.
int16_t RandomBelow(int32_t n) { return static_cast<int16_t>(Random2(0x105) % n); }
}  // namespace passive

void CPassive::StartSoundTimer() {
  m_nSecondCountdown = 30;
  const bool day = passive::IsDay(m_pWorld);
  const int32_t n = RecordInt(day ? RV_PASSIVE_DAY_PAUSE : RV_PASSIVE_NIGHT_PAUSE);
  m_nSoundTimer = n > 0 ? passive::RandomBelow(n) : 0;
  // Two negative values mark silence: -1 waits for the day to end, -2 for the night to end.
  if (m_nSoundTimer <= 0) m_nSoundTimer = day ? -1 : -2;
}

void CPassive::StepSoundTimer() {
  if (m_nSecondCountdown > 0) {
    --m_nSecondCountdown;
    return;
  }
  // The code below runs about once a second, so m_nSoundTimer and the record's pauses and sound
  // lengths count seconds, not steps.
  m_nSecondCountdown = static_cast<int16_t>(GetGameServices().session->GetTicksPerSecond());
  const bool day = passive::IsDay(m_pWorld);
  if (m_nSoundTimer == -1) {
    if (day) return;
    // Night has begun: draw a first pause, or go to -2 and stay silent until day if the record has
    // no night pause.
    m_nSoundTimer = RecordInt(RV_PASSIVE_NIGHT_PAUSE) > 0 ? passive::RandomBelow(RecordInt(RV_PASSIVE_NIGHT_PAUSE)) : -2;
    return;
  }
  if (m_nSoundTimer == -2) {
    if (!day) return;
    m_nSoundTimer = RecordInt(RV_PASSIVE_DAY_PAUSE) > 0 ? passive::RandomBelow(RecordInt(RV_PASSIVE_DAY_PAUSE)) : -1;
    return;
  }
  if (m_nSoundTimer > 0) {
    --m_nSoundTimer;
    return;
  }
  // A pending day or night bit means that the count just finished belonged to a sound, so a pause
  // follows. With a pause value of 10 it lasts 5 to 14.
  if (m_nPendingSoundEvents & (kPassiveDaySound | kPassiveNightSound)) {
    m_nPendingSoundEvents &= ~(kPassiveDaySound | kPassiveNightSound);
    const int32_t p = RecordInt(day ? RV_PASSIVE_DAY_PAUSE : RV_PASSIVE_NIGHT_PAUSE);
    m_nSoundTimer = p > 0 ? static_cast<int16_t>(passive::RandomBelow(p) + p / 2) : (day ? -1 : -2);
    // A pause value of 1 always draws 0, so the next sound starts at once instead of waiting.
    if (m_nSoundTimer != 0) return;
  }
  const int32_t l = RecordInt(day ? RV_PASSIVE_DAY_SOUND : RV_PASSIVE_NIGHT_SOUND);
  if (l < 1) {
    m_nSoundTimer = day ? -1 : -2;
    return;
  }
  RaiseSoundEvent(day ? kPassiveDaySound : kPassiveNightSound);
  m_nSoundTimer = static_cast<int16_t>(passive::RandomBelow(l) + l / 2);
}

CActive* CPassive::FindToucher() {
  if (!m_pWorld) return nullptr;
  const int32_t pick = GetPickRadius(this);
  // The margin widens the search beyond the object's own radius. Blocks are 1024 units wide: at x
  // 3000 with a radius of 64 the range is 2808 to 3192, so columns 2 and 3 are searched.
  const int32_t r = pick + 128;
  const int32_t bx0 = std::max(0, (m_Pos.x - r) >> 10), by0 = std::max(0, (m_Pos.y - r) >> 10);
  const int32_t bx1 = std::min(m_pWorld->GetBlocksX() - 1, (m_Pos.x + r) >> 10);
  const int32_t by1 = std::min(m_pWorld->GetBlocksY() - 1, (m_Pos.y + r) >> 10);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      if (!(m_pWorld->GetBlockPresence(bx, by) & 0x7FFF)) continue;
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // A listed object that belongs to another stands for its outermost owner, so touching with
        // a carried part counts as the carrier touching.
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        if (!IsClassOf(top->GetClassID(), CLASS_ACTIVE)) continue;
        CActive* a = static_cast<CActive*>(top);
        if (!a->IsTargetable() || !a->IsOnGround()) continue;
        // Units touch by distance, other active objects by covering this object's position. With
        // radii 90 and 64 a unit at 153 touches and one at 154 does not. The first match in block
        // order is returned, not the nearest.
        if (IsClassOf(a->GetClassID(), CLASS_UNIT)) {
          // The unit's radius is its model's visual extent.
          const int32_t radius = top->m_Visual.pModel ? GetModelPickRadius(top->m_Visual.pModel) : 0;
          if (GameDistance(a->m_Pos.x - m_Pos.x, a->m_Pos.y - m_Pos.y) < radius + pick) return a;
        } else if (a->OccupiesPoint(m_Pos)) {
          return a;
        }
      }
    }
  return nullptr;
}

void CPassive::SetRecordVariant(int32_t index) {
  // Swaps the lower half of the id and keeps the type: 0x00070002 with index 5 becomes 0x00070005.
  ChangeTemplate((m_nParamID & 0xFFFF0000u) | (static_cast<uint32_t>(index) & 0xFFFF));
}

void CPassive::SetYaw(uint8_t heading) {
  CDirection d = m_Dir;
  d.heading = heading;
  // On the grid a turn goes through SetPosition like any other move; off the grid the fields are
  // set directly.
  if (m_nFlags & OBJ_ON_GRID) {
    SetPosition(m_Pos, d);
  } else {
    m_Dir.heading = heading;
    m_nFlags |= OBJ_TURNED;
    m_Visual.particleDir[0] = heading;
  }
}

void CPassive::ReleaseLinks() {
  CStoreable::ReleaseLinks();
  if (m_pEffect) {
    CDynamic* e = m_pEffect;
    m_pEffect = nullptr;
    e->ReleaseLinks();
    e->Release();
  }
}

int32_t CPassive::OnVisualEvent(int32_t value) {
  const int32_t r = CStoreable::OnVisualEvent(value);
  if (m_pEffect) m_pEffect->OnVisualEvent(value);
  return r;
}

int32_t CPassive::RefreshVisual(int32_t value) {
  const int32_t r = CStoreable::RefreshVisual(value);
  // A refresh restarts the animation, except for day lights that are currently off, which would
  // otherwise light up in daytime.
  if (HasAnimation() && (!(PassiveFlags() & PFLAG_DAY_LIGHTS) || (m_nPassiveState & PASSIVE_LIGHTS_ON)))
    SetVisualAnimated(1);
  if (value && m_pEffect) m_pEffect->RefreshVisual(value);
  return r;
}

void CPassive::CreateVisual(int32_t on) {
  CStoreable::CreateVisual(on);
  if (m_pEffect) m_pEffect->CreateVisual(on);
}

void CPassive::SetParentVisual(CGameObject* parent, int32_t now) {
  CStoreable::SetParentVisual(parent, now);
  // Only the loss of a parent is passed on; a new parent is not reported to the effect.
  if (!parent && m_pEffect) m_pEffect->SetParentVisual(parent, now);
}

void CPassive::Save(CStream* stream) {
  CStoreable::Save(stream);
  stream->WriteByte(m_nPassiveState);
  stream->WriteByte(static_cast<uint8_t>(m_nTouchCountdown));
  stream->WriteU16(static_cast<uint16_t>(m_nSoundTimer));
  stream->WriteU16(static_cast<uint16_t>(m_nSecondCountdown));
  stream->WriteU32(m_nLastDamageTick);
  WriteObjectReference(stream, m_pEffect);
  stream->WriteU32(static_cast<uint32_t>(m_nAnimationTarget));
}

void CPassive::Load(CStream* stream) {
  CStoreable::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Signed fields travel as unsigned values and are cast back below, so a timer of -1 is stored as
  // 0xFFFF and returns as -1.
  uint8_t touch = 0;
  uint16_t timer = 0, second = 0;
  stream->ReadU8(&m_nPassiveState);
  stream->ReadU8(&touch);
  stream->ReadU16(&timer);
  stream->ReadU16(&second);
  stream->ReadU32(&m_nLastDamageTick);
  ReadObjectReference(stream, &m_pEffect);
  stream->ReadI32(&m_nAnimationTarget);
  m_nTouchCountdown = static_cast<int8_t>(touch);
  m_nSoundTimer = static_cast<int16_t>(timer);
  m_nSecondCountdown = static_cast<int16_t>(second);
  if (stream->m_State != STREAM_OK) return;
  // A timer below -2 never returns to a valid state.
  if (m_nSoundTimer < -2) {
    stream->m_State = STREAM_ERROR;
    return;
  }
  // Sets the step bit again from the loaded state and the current record, even if the saved bits
  // lacked it.
  ApplyStepRule();
}

void CPassive::HashState(CStateHash& hash) const {
  CStoreable::HashState(hash);
  // Flag 0x80 means "holds resources" or "armed" for passive objects, not a
  // selection: the root's hash leaves it out, so it goes in here.
  const uint32_t words[] = {
      m_nFlags & OBJ_SELECTED,
      uint32_t(m_nPassiveState) | uint32_t(uint8_t(m_nTouchCountdown)) << 8 | uint32_t(uint16_t(m_nSoundTimer)) << 16,
      uint32_t(uint16_t(m_nSecondCountdown)),
      m_nLastDamageTick,
      m_pEffect ? 1u : 0u,
      static_cast<uint32_t>(m_nAnimationTarget),
  };
  // The second word packs the state in bits 0 to 7, the touch countdown in 8 to 15 and the sound
  // timer in 16 to 31. The unsigned casts stop a negative value from spilling into its neighbours.
  hash.AddBytes(words, sizeof(words));
  if (m_pEffect) m_pEffect->HashState(hash);
}
