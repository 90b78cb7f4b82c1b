/*
 * Runs map objects that end when a countdown expires and that may sit on another object's mount
 * point, follow a carrier or stand alone. SetTemplate loads the countdown, AttachTo or
 * FollowObject sets the tie, and Update moves a follower and counts down. Placing one also spawns
 * the next effect its record names, so a placement can set off a chain; a missile in it goes to a
 * registered maker. Links to other objects are counted references, which ReleaseLinks drops early
 * and the destructor drops at the latest.
 */
#include "game/objects/dynamic.h"

#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_pool.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_share.h"

namespace dynamic {

// Built on first use, so it is ready even if another static initialiser allocates first. Its
// records are sized for CDynamic itself, and a larger derived class would need its own operator
// new.
CObjectPool& Pool() {
  static CObjectPool pool(sizeof(CDynamic), false);
  return pool;
}

// Takes the new reference before dropping the old one, so storing the object already held cannot
// destroy it.
template <class T>
void Hold(T** slot, T* object) {
  if (object) object->AddRef();
  CRefObject::Release(slot);
  *slot = object;
}

// An ID whose record index is past its table falls back to the table's
// first record.
ParamID Corrected(ParamID id) {
  if (id == 0 || GetParamRecord(id)) return id;
  // Keeps the table in the upper 16 bits and clears the index: 0x00030063 becomes 0x00030000.
  return id & 0xFFFF0000u;
}

// The damage effect of map objects: made when the object was drawn lately
// or the effect's chain ends in a missile.
CStoreable* MakeDamageEffect(CStoreable* object, ParamID effect) {
  const CModelDesc* model = object->m_Visual.pModel;
  if (!model || !model->HasMountPoint(MP_SMOKE)) return nullptr;
  // Whether the object was drawn may decide about a mere picture, but not about a chain
  // HasMissileChain reports, which IsViewOnlyEffect does not treat as view-only.
  if (!object->WasDrawnRecently() && !HasMissileChain(effect)) return nullptr;
  CDynamic* d = new CDynamic();
  if (!d) return nullptr;
  d->SetTemplate(effect);
  d->m_nSeenBy = object->m_nSeenBy;
  d->AttachTo(object, MP_SMOKE);
  // Its picture hangs on the object's smoke point and moves with it.
  if (d->m_Visual.pEntity && object->m_Visual.pEntity)
    GetGameServices().visual->AttachToMountPoint(&d->m_Visual, &object->m_Visual, MP_SMOKE);
  // Handed over with its creation reference, which the object's damage effect field then owns.
  return d;
}

// Its constructor installs the maker during static initialisation, without an explicit call.
struct Install {
  Install() { CStoreable::SetDamageEffectMaker(MakeDamageEffect); }
};
Install g_Install;

CObjectFactoryRegistration<CDynamic> g_DynamicClass(CDynamic::CLASS_DYNAMIC_ID);
EffectMissileMaker g_MissileMaker = nullptr;

}  // namespace dynamic

// Being noexcept, a null from the pool makes the new expression yield null without running the
// constructor; this is why callers test the result.
void* CDynamic::operator new(size_t) noexcept { return dynamic::Pool().Alloc(); }
void CDynamic::operator delete(void* record) noexcept { dynamic::Pool().Free(record); }

CDynamic::~CDynamic() {
  CRefObject::Release(&m_pCarrier);
  CRefObject::Release(&m_pAttachedTo);
  CRefObject::Release(&m_pSubject);
}

void CDynamic::SetTemplate(ParamID id) {
  CStoreable::SetTemplate(dynamic::Corrected(id));
  // Read after the base call, so the lifetime comes from the corrected record.
  m_nLifetime = RecordInt(RV_EFFECT_LIFETIME);
}

void CDynamic::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                              int32_t c) {
  CStoreable::CreatePosition(world, pos, dir, a, b, c);
  // The next effect starts together with this one, not when its lifetime ends. A chain of effects
  // is thus created in one go.
  if (ParamID next = static_cast<ParamID>(RecordInt(RV_EFFECT_NEXT))) SpawnEffectOrMissile(this, next);
}

// An effect and its holder can hold references to each other, so neither count would reach 0
// unless the links are cut here.
void CDynamic::ReleaseLinks() {
  CStoreable::ReleaseLinks();
  CRefObject::Release(&m_pCarrier);
  m_pCarrier = nullptr;
  NoteUnitShareChange(this);
  CRefObject::Release(&m_pAttachedTo);
  m_pAttachedTo = nullptr;
  CRefObject::Release(&m_pSubject);
  m_pSubject = nullptr;
}

// A null object undoes the attachment completely: links, mount index and flag. Otherwise the
// object becomes the holder, and also the carrier if it is a CStoreable.
void CDynamic::AttachTo(CGameObject* object, int32_t mountIndex) {
  if (!object) {
    CRefObject::Release(&m_pAttachedTo);
    m_pAttachedTo = nullptr;
    CRefObject::Release(&m_pSubject);
    m_pSubject = nullptr;
    CRefObject::Release(&m_pCarrier);
    m_pCarrier = nullptr;
    // Called once the carrier is cleared, as in ReleaseLinks.
    NoteUnitShareChange(this);
    m_nMountIndex = 255;
    m_nFlags &= ~DYN_ATTACHED;
    return;
  }
  dynamic::Hold(&m_pAttachedTo, object);
  // A mounted part's effect moves with the part's owner.
  CStoreable* carrier = dynamic_cast<CStoreable*>(object);
  dynamic::Hold(&m_pCarrier, carrier);
  m_nMountIndex = static_cast<uint8_t>(mountIndex);
  m_nFlags |= DYN_ATTACHED;
}

// Records the carrier's position and heading as last seen, plus this object's distance and its
// angle relative to that heading. Update needs all of these to move it along.
void CDynamic::FollowObject(CStoreable* object, int32_t rotate) {
  dynamic::Hold(&m_pCarrier, object);
  SetFlag(DYN_FOLLOW_TURNING, rotate);
  if (!object) return;
  m_StoredPos = object->m_Pos;
  m_StoredDir.heading = object->m_Dir.heading;
  m_nFollowDistance = static_cast<uint16_t>(
      GameDistance(std::abs(int32_t(m_Pos.x) - object->m_Pos.x), std::abs(int32_t(m_Pos.y) - object->m_Pos.y)));
  // Angles wrap at 256. With direction 80 and heading 64 the stored angle is 16; after a turn to
  // 250 the sum 266 becomes 10.
  m_nFollowAngle = static_cast<uint8_t>(CalcAngle256(object->m_Pos.x, object->m_Pos.y, m_Pos.x, m_Pos.y) -
                                        object->m_Dir.heading);
}

void CDynamic::SetOffset(const CPosition& position) {
  // FollowObject and Update use the same field for the carrier's last position, so an offset does
  // not survive following.
  m_StoredPos = position;
  m_nFlags |= DYN_OFFSET_SET;
}

void CDynamic::SetSubject(CGameObject* weapon, int32_t muzzle, int32_t variant) {
  dynamic::Hold(&m_pSubject, weapon);
  m_nMuzzle = static_cast<uint8_t>(muzzle);
  m_nMuzzleVariant = static_cast<uint8_t>(variant);
}

// Clears DYN_FROZEN whether the pause is switched on or off; SetStoppedFlag does the same.
void CDynamic::SetPaused(int32_t on) {
  SetFlag(DYN_PAUSED, on);
  m_nFlags &= ~DYN_FROZEN;
}

void CDynamic::SetStoppedFlag(int32_t on) {
  SetFlag(DYN_STOPPED, on);
  m_nFlags &= ~DYN_FROZEN;
}

int32_t CDynamic::EndAttached() {
  AddRef();  // the holder's reference may be the last
  if (auto* holder = dynamic_cast<CStoreable*>(m_pAttachedTo)) {
    if (holder->m_pDamageEffect == this) {
      // The field owned a reference, so clearing it by hand needs the matching Release.
      holder->m_pDamageEffect = nullptr;
      Release();
    } else if (IsClassOf(holder->GetClassID(), CLASS_ACTIVE)) {
      static_cast<CActive*>(holder)->DetachPart(this);
    }
  }
  // Cuts the links after the holder has let go, while the reference taken above still keeps this
  // object alive.
  AttachTo(nullptr, 255);
  Release();
  return 0;
}

// Answers 1 while the object goes on and 0 once it has ended.
int32_t CDynamic::Update() {
  CountdownDrawn();
  if (m_pCarrier && !(m_nFlags & DYN_ATTACHED)) {
    CStoreable* c = m_pCarrier;
    // A follower does not outlive its carrier's presence on the map and goes without waiting for
    // its lifetime.
    if (!(c->m_nFlags & OBJ_LIVE) || !(c->m_nFlags & OBJ_ON_GRID)) {
      Remove(1);
      return 0;
    }
    CPosition pos = m_Pos;
    CDirection dir = m_Dir;
    // After a turn the place is rebuilt from the stored distance and angle. Otherwise the
    // carrier's movement since the last update is added, which keeps the offset exact.
    if ((m_nFlags & DYN_FOLLOW_TURNING) && c->m_Dir.heading != m_StoredDir.heading) {
      uint8_t angle = static_cast<uint8_t>(c->m_Dir.heading + m_nFollowAngle);
      pos.x = static_cast<uint16_t>(c->m_Pos.x + static_cast<int32_t>(SinTable256(angle) * m_nFollowDistance));
      pos.y = static_cast<uint16_t>(c->m_Pos.y + static_cast<int32_t>(CosTable256(angle) * m_nFollowDistance));
      pos.z = static_cast<uint16_t>(m_Pos.z + (int32_t(c->m_Pos.z) - m_StoredPos.z));
      dir.heading = c->m_Dir.heading;
      dir.roll = 0;
      m_StoredDir = c->m_Dir;
    } else if (!(c->m_Pos == m_StoredPos)) {
      pos.x = static_cast<uint16_t>(m_Pos.x + (int32_t(c->m_Pos.x) - m_StoredPos.x));
      pos.y = static_cast<uint16_t>(m_Pos.y + (int32_t(c->m_Pos.y) - m_StoredPos.y));
      pos.z = static_cast<uint16_t>(m_Pos.z + (int32_t(c->m_Pos.z) - m_StoredPos.z));
    }
    // The next movement is measured from here; without this line the same shift would be added
    // again on each update.
    m_StoredPos = c->m_Pos;
    // SetPosition is called if something changed and the object is on the grid; off it the fields
    // are written directly.
    if (!(pos == m_Pos) || !(dir == m_Dir)) {
      if (m_nFlags & OBJ_ON_GRID)
        SetPosition(pos, dir);
      else
        m_Pos = pos, m_Dir = dir;
    }
  }
  // A lifetime of 3 lasts three updates, and the fourth ends the object. An attached one must also
  // be taken off its holder.
  if (m_nLifetime != 0) {
    --m_nLifetime;
    return 1;
  }
  if (m_nFlags & DYN_ATTACHED) return EndAttached();
  Remove(1);
  return 0;
}

void CDynamic::Save(CStream* stream) {
  CStoreable::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nLifetime));
  WriteObjectReference(stream, m_pCarrier);
  WriteObjectReference(stream, m_pAttachedTo);
  stream->WriteU16(m_StoredPos.x);
  stream->WriteU16(m_StoredPos.y);
  stream->WriteU16(m_StoredPos.z);
  stream->WriteByte(m_StoredDir.heading);
  stream->WriteByte(m_StoredDir.pitch);
  stream->WriteByte(m_StoredDir.roll);
  stream->WriteU16(m_nFollowDistance);
  stream->WriteByte(m_nFollowAngle);
  stream->WriteByte(m_nMountIndex);
  WriteObjectReference(stream, m_pSubject);
  stream->WriteByte(m_nMuzzle);
  stream->WriteByte(m_nMuzzleVariant);
}

void CDynamic::Load(CStream* stream) {
  CStoreable::Load(stream);
  // A failed base load leaves the stream position meaningless, so nothing further is read.
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_nLifetime);
  ReadObjectReference(stream, &m_pCarrier);
  ReadObjectReference(stream, &m_pAttachedTo);
  stream->ReadU16(&m_StoredPos.x);
  stream->ReadU16(&m_StoredPos.y);
  stream->ReadU16(&m_StoredPos.z);
  stream->ReadU8(&m_StoredDir.heading);
  stream->ReadU8(&m_StoredDir.pitch);
  stream->ReadU8(&m_StoredDir.roll);
  stream->ReadU16(&m_nFollowDistance);
  stream->ReadU8(&m_nFollowAngle);
  stream->ReadU8(&m_nMountIndex);
  ReadObjectReference(stream, &m_pSubject);
  stream->ReadU8(&m_nMuzzle);
  stream->ReadU8(&m_nMuzzleVariant);
  // Rejects a negative lifetime, which would count away from 0, and a mount index outside the
  // known points. 255 is allowed because it means not attached.
  if (stream->m_State == STREAM_OK && (m_nLifetime < 0 || (m_nMountIndex >= MP_COUNT && m_nMountIndex != 255)))
    stream->m_State = STREAM_ERROR;
}

void CDynamic::HashState(CStateHash& hash) const {
  CStoreable::HashState(hash);
  // Links count as present or absent, since addresses differ between runs. Small fields are packed
  // into whole words, so no padding bytes reach the hash: x 0x0012 and y 0x0034 give 0x00340012.
  const uint32_t words[] = {
      static_cast<uint32_t>(m_nLifetime),
      m_pCarrier ? 1u : 0u,
      m_pAttachedTo ? 1u : 0u,
      uint32_t(m_StoredPos.x) | uint32_t(m_StoredPos.y) << 16,
      uint32_t(m_StoredPos.z) | uint32_t(m_StoredDir.heading) << 16 | uint32_t(m_StoredDir.pitch) << 24,
      uint32_t(m_StoredDir.roll) | uint32_t(m_nFollowAngle) << 8 | uint32_t(m_nMountIndex) << 16,
      uint32_t(m_nFollowDistance),
      m_pSubject ? 1u : 0u,
      uint32_t(m_nMuzzle) | uint32_t(m_nMuzzleVariant) << 8,
  };
  hash.AddBytes(words, sizeof(words));
}

// The class in the record picks the path: missiles go to the registered maker and are skipped
// while there is none, effects are made here, and other classes are ignored.
void SpawnEffectOrMissile(CStoreable* object, ParamID id) {
  if (id == 0 || !object || !object->m_pWorld) return;
  uint32_t classId = static_cast<uint32_t>(GetParamInt(dynamic::Corrected(id), RV_CLASS_ID));
  if (IsClassOf(classId, CLASS_MISSILE)) {
    if (dynamic::g_MissileMaker) dynamic::g_MissileMaker(object, dynamic::Corrected(id));
    return;
  }
  if (!IsClassOf(classId, CDynamic::CLASS_DYNAMIC_ID)) return;
  CDynamic* d = new CDynamic();
  if (!d) return;
  d->SetTemplate(id);
  // Set before placement, so the new effect starts with the visibility of its origin.
  d->m_nSeenBy = object->m_nSeenBy;
  d->CreatePosition(object->m_pWorld, object->m_Pos, object->m_Dir, 1, 0, 0);
  // Gives up the creation reference; from here on the effect lives by references taken during
  // placement.
  d->Release();
}

// Follows the next-effect column for up to ten records. A missing record or a longer chain, such
// as a loop, also answers 1, so in doubt an effect is not taken for a mere picture.
int32_t HasMissileChain(ParamID id) {
  if (id == 0) return 0;
  for (int32_t step = 0; step < 10; ++step) {
    CParamRecord* r = GetParamRecord(dynamic::Corrected(id));
    if (!r || IsClassOf(static_cast<uint32_t>(r->GetInt(RV_CLASS_ID)), CLASS_MISSILE)) return 1;
    id = static_cast<ParamID>(r->GetInt(RV_EFFECT_NEXT));
    if (id == 0) return 0;
  }
  return 1;
}

bool IsViewOnlyEffect(const CStoreable* object) {
  return object && object->GetClassID() == CDynamic::CLASS_DYNAMIC_ID && !HasMissileChain(object->m_nParamID);
}

// Naming the registration object gives other code a call that makes the linker keep this
// translation unit and its static initialisers.
void RegisterDynamicClass() { (void)&dynamic::g_DynamicClass; }

void SetEffectMissileMaker(EffectMissileMaker maker) { dynamic::g_MissileMaker = maker; }
