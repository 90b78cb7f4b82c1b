/*
 * Carries a part's state and visual down through the items it holds, so that one call on a weapon
 * also reaches its sub-weapon and effects. Mounting sets the owner, carrier and mount index, then
 * AttachToCarrier fixes the visual to the carrier's model and records which way that mount point
 * faces. Direction and elevation changes end in ApplyTurnToVisual, which turns the visual relative
 * to the mount. Owner and carrier are uncounted links, while the item list holds references. Save
 * and Load must keep the same field order, and HashState folds the same state into a checksum
 * without raw pointers.
 */
#include "game/weapons/mounted_part.h"

#include <cstring>

#include "engine/Misc/stream.h"
#include "game/objects/mount_points.h"
#include "game/objects/object_factory.h"
#include "game/players/game_player.h"

namespace mounted_part {

constexpr double kPi = 3.141592653589793;

// A full turn is 256 steps, so 64 gives a quarter turn (about 1.571) and 128 gives pi.
float ByteToRadians(int32_t b) { return static_cast<float>(b * kPi / 128.0); }

bool IsPart(const CGameObject* o) { return o && IsClassOf(o->GetClassID(), CLASS_MOUNTED_PART); }

CObjectFactoryRegistration<CMountedPart> g_PartClass(CLASS_MOUNTED_PART);
CObjectFactoryRegistration<CAreaEquipment> g_AreaClass(CLASS_EQUIPMENT29);
CObjectFactoryRegistration<CPassivePart> g_PassiveClass(CLASS_EQUIPMENT49);

}  // namespace mounted_part

CMountedPart::~CMountedPart() { m_Items.RemoveAll(); }

CMountedPart* CMountedPart::GetSubPart() const {
  // Only item 0 is looked at, which is why sub-parts are added with atFront set; a part further
  // back is not found here.
  if (m_Items.GetSize() == 0 || !mounted_part::IsPart(m_Items[0])) return nullptr;
  return static_cast<CMountedPart*>(m_Items[0]);
}

int32_t CMountedPart::Update() {
  // Runs backwards and tests the index again because an item's Update may shrink the list;
  // removing the current item then makes the loop skip none of those before it.
  for (int32_t i = m_Items.GetSize() - 1; i >= 0; --i)
    if (i < m_Items.GetSize() && m_Items[i]) m_Items[i]->Update();
  return 1;
}

void CMountedPart::ReleaseLinks() {
  // Items of a damaged save may hold each other in a ring.
  if (m_bReleasingLinks) return;
  // Set before going down into the items, so a ring that leads back here stops at the test above
  // instead of recursing without end.
  m_bReleasingLinks = true;
  CGameObject::ReleaseLinks();
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i] && m_Items[i] != this) m_Items[i]->ReleaseLinks();
  m_bReleasingLinks = false;
}

int32_t CMountedPart::OnVisualEvent(int32_t value) {
  CGameObject::OnVisualEvent(value);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->OnVisualEvent(value);
  return m_Items.GetSize();
}

int32_t CMountedPart::AttachToCarrier() {
  IVisualService& visual = *GetGameServices().visual;
  // The mount index is used on the model's mount point array only after this test; a default index
  // of -1 must not reach the array.
  if (m_pCarrier && m_pCarrier->HasMountPointFor(this)) {
    // The part turns relative to the mount point's own direction.
    m_nMountDirection = static_cast<uint8_t>(m_pCarrier->m_Visual.pModel->mountPoints[m_nMountIndex].direction);
    if (HasEntity()) {
      visual.AttachToMountPoint(&m_Visual, &m_pCarrier->m_Visual, m_nMountIndex);
      ApplyTurnToVisual();
    }
    return 1;
  }
  // With no mount point to be relative to, a zero here makes later turns use m_nDirection
  // unchanged.
  m_nMountDirection = 0;
  if (HasEntity()) visual.AttachToMountPoint(&m_Visual, nullptr, -1);
  return 0;
}

void CMountedPart::ApplyTurnToVisual() {
  // Turned about the mount's up axis, then pitched by the elevation (the
  // entity's pitch lowers its +y for positive angles).
  if (HasEntity())
    GetGameServices().visual->SetRotation(
        &m_Visual, mounted_part::ByteToRadians(static_cast<uint8_t>(m_nDirection - m_nMountDirection)),
        -mounted_part::ByteToRadians(m_nElevation), 0);
}

int32_t CMountedPart::RefreshVisual(int32_t flag) {
  int32_t r = CGameObject::RefreshVisual(flag);
  AttachToCarrier();
  // AttachToCarrier applies the turn only when it finds a mount point, so this call covers a part
  // that is not attached.
  ApplyTurnToVisual();
  if (flag)
    for (int32_t i = 0; i < m_Items.GetSize(); ++i)
      if (m_Items[i]) m_Items[i]->RefreshVisual(flag);
  return r;
}

void CMountedPart::CreateVisual(int32_t on) {
  CGameObject::CreateVisual(on);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->CreateVisual(on);
}

void CMountedPart::SetSideColor(int32_t index) {
  CGameObject::SetSideColor(index);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetSideColor(index);
}

void CMountedPart::SetVisualAnimated(int32_t on) {
  CGameObject::SetVisualAnimated(on);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetVisualAnimated(on);
}

void CMountedPart::SetVisualFlag(int32_t on) {
  CGameObject::SetVisualFlag(on);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetVisualFlag(on);
}

void CMountedPart::SetParentVisual(CGameObject* parent, int32_t now) {
  CGameObject::SetParentVisual(parent, now);
  // Only items that have a mount point on this part take the new parent; the other setters pass
  // their value to every non-null item.
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i] && HasMountPointFor(m_Items[i])) m_Items[i]->SetParentVisual(parent, now);
}

void CMountedPart::SetVisualDamage(float amount, int32_t twice) {
  CGameObject::SetVisualDamage(amount, twice);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetVisualDamage(amount, twice);
}

void CMountedPart::SetVisualEffect(int32_t kind, float amount) {
  CGameObject::SetVisualEffect(kind, amount);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetVisualEffect(kind, amount);
}

void CMountedPart::SetVisible(int32_t on) {
  CGameObject::SetVisible(on);
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->SetVisible(on);
}

// Sets the links only. The caller must also put the part in the owner's part list or the carrier's
// items, since neither pointer is counted and nothing here keeps the part alive.
void CMountedPart::MountOn(CActive* owner, CGameObject* carrier, int32_t mountIndex) {
  m_pOwner = owner;
  m_pCarrier = carrier;
  m_nMountIndex = mountIndex;
  AttachToCarrier();
}

void CMountedPart::SetCarrier(CGameObject* carrier) {
  m_pCarrier = carrier;
  AttachToCarrier();
}

void CMountedPart::AddItem(CGameObject* item, int32_t atFront) {
  // Refusing itself avoids a reference to itself, which would keep the part from ever being freed.
  // Duplicates are not checked.
  if (!item || item == this) return;
  if (atFront) m_Items.InsertAt(0, item);
  else m_Items.Add(item);
}

void CMountedPart::RemoveItem(CGameObject* item) {
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i] == item) {
      // The list's reference goes with the entry, so a caller that still needs the item must hold
      // its own beforehand. Only the first match is removed.
      m_Items.RemoveAt(i);
      return;
    }
}

void CMountedPart::RefreshMount(int32_t value) {
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (mounted_part::IsPart(m_Items[i])) static_cast<CMountedPart*>(m_Items[i])->RefreshMount(value);
}

void CMountedPart::OnOwnerRemoved(int32_t final) {
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (mounted_part::IsPart(m_Items[i])) static_cast<CMountedPart*>(m_Items[i])->OnOwnerRemoved(final);
}

int32_t CMountedPart::Upgrade(ParamID upgradeId) {
  // The upper 16 bits name the record's table and the lower 16 the entry: 0x00120003 applies to a
  // part with 0x00120001, but not to one with 0x00130001.
  if ((upgradeId >> 16) != (m_nParamID >> 16)) return 0;
  ParamID target = m_pOwner ? m_pOwner->GetUpgradeTarget(m_nParamID) : m_nParamID;
  // Upgrades only go upwards. Without an owner the target equals the current id, so this test also
  // ends that case with 0.
  if (target <= m_nParamID || !GetParamRecord(target)) return 0;
  ChangeTemplate(target);
  return 1;
}

void CMountedPart::SetDirection(uint8_t b) {
  if (m_nDirection == b) return;
  m_nDirection = b;
  ApplyTurnToVisual();
}

void CMountedPart::SetElevation(int8_t b) {
  if (m_nElevation == b) return;
  m_nElevation = b;
  ApplyTurnToVisual();
}

void CMountedPart::UpdateEffects() {
  for (int32_t i = m_Items.GetSize() - 1; i >= 0; --i) {
    if (i >= m_Items.GetSize() || !m_Items[i]) continue;
    CGameObject* item = m_Items[i];
    // Dynamic items get a full Update, but nested parts only pass the call on to their own
    // effects, so a sub-weapon's Update does not run from here.
    if (IsClassOf(item->GetClassID(), CLASS_DYNAMIC)) item->Update();
    else if (mounted_part::IsPart(item)) static_cast<CMountedPart*>(item)->UpdateEffects();
  }
}

void CMountedPart::Save(CStream* stream) {
  CGameObject::Save(stream);
  m_Items.Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nMountIndex));
  WriteObjectReference(stream, m_pOwner);
  WriteObjectReference(stream, m_pCarrier);
  stream->WriteByte(m_nDirection);
  stream->WriteByte(static_cast<uint8_t>(m_nElevation));
  stream->WriteByte(m_nMountDirection);
}

void CMountedPart::Load(CStream* stream) {
  CGameObject::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  m_Items.Load(stream);
  stream->ReadI32(&m_nMountIndex);
  // Owner and carrier are plain links: their holders keep them alive.
  CSerializable* owner = ReadObjectReference(stream);
  m_pOwner = dynamic_cast<CActive*>(owner);
  // An object of the wrong class fails the cast and leaves the link null; the reference is then
  // refused rather than kept as a wrong type.
  if (owner && !m_pOwner) RefuseObjectReference(stream, owner);
  CSerializable* carrier = ReadObjectReference(stream);
  m_pCarrier = dynamic_cast<CGameObject*>(carrier);
  if (carrier && !m_pCarrier) RefuseObjectReference(stream, carrier);
  uint8_t elevation = 0;
  stream->ReadU8(&m_nDirection);
  stream->ReadU8(&elevation);
  stream->ReadU8(&m_nMountDirection);
  // Elevation is stored as a raw byte: -10 is written as 246 and becomes -10 again here.
  m_nElevation = static_cast<int8_t>(elevation);
  if (stream->m_State != STREAM_OK) return;
  // An index of -1 means not mounted, and the highest valid one is MP_COUNT - 1. A part that
  // carries or contains itself also fails the load.
  bool bad = m_nMountIndex < -1 || m_nMountIndex >= MP_COUNT || m_pCarrier == this;
  for (int32_t i = 0; i < m_Items.GetSize() && !bad; ++i) bad = m_Items[i] == this;
  if (bad) stream->m_State = STREAM_ERROR;
}

void CMountedPart::HashState(CStateHash& hash) const {
  // The root fields without the reference count: an open stream (a replay
  // being played) holds references of its own.
  float scale = m_Visual.fScale;
  uint32_t scaleBits;
  // Hashes the exact bits of the float, so even the smallest difference in scale shows.
  std::memcpy(&scaleBits, &scale, 4);
  const uint32_t root[] = {GetClassID(), m_nFlags, m_pRecord ? m_nParamID : 0, scaleBits,
                           static_cast<uint32_t>(m_Visual.nVariant), static_cast<uint32_t>(m_nAnimationValue)};
  hash.AddBytes(root, sizeof(root));
  if (hash.IsLocal()) {
    hash.AddU32(m_nPendingSoundEvents);
    hash.AddU32(m_nLastSoundTick);
  }
  // Links count only as present or absent, because addresses differ between runs. The last word
  // packs three angles: direction 0x40, elevation -1 and mount direction 0x80 give 0x0080FF40.
  const uint32_t words[] = {
      static_cast<uint32_t>(m_Items.GetSize()),
      static_cast<uint32_t>(m_nMountIndex),
      (m_pOwner ? 1u : 0u) | (m_pCarrier ? 2u : 0u),
      uint32_t(m_nDirection) | uint32_t(uint8_t(m_nElevation)) << 8 | uint32_t(m_nMountDirection) << 16,
  };
  hash.AddBytes(words, sizeof(words));
  for (int32_t i = 0; i < m_Items.GetSize(); ++i)
    if (m_Items[i]) m_Items[i]->HashState(hash);
}
