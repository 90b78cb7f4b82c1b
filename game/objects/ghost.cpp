/*
 * Makes and keeps ghosts: copies of map objects that stay on the grid for chosen players. Create
 * copies the source's template, place, hit points, colour and parts, and m_nSeenBy holds one bit
 * for each player the ghost still stands for. BeginVisibilityUpdate, ClearSeenBy and MarkSeenBy
 * take bits away, and Update removes a ghost with none left. Parts are ghosts too: they hang on
 * their parent's mount points, receive its mask and get most visual calls passed on from it. The
 * source is held by a counted reference, while the parent is a plain back pointer.
 */
#include "game/objects/ghost.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/building_flags.h"
#include "game/objects/game_services.h"
#include "game/objects/mount_points.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_pool.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"

namespace ghost {

// Releases the object in a slot and clears the slot.
template <class T>
void Drop(T** slot) {
  // The slot is cleared before the release, so code that runs during Release and comes back to
  // this slot finds null instead of a dying object.
  if (T* o = *slot) {
    *slot = nullptr;
    o->Release();
  }
}

CObjectPool& Pool() {
  static CObjectPool pool(sizeof(CFogGhost), false);
  return pool;
}

CGhostHooks g_Hooks;
CObjectFactoryRegistration<CFogGhost> g_Class(CLASS_FOG_GHOST);

// Marks the parameter ID of a ghost: source 0x00000412 gives ghost 0x80000412. Masking the bit off
// leads back to the source's ID, which FindSource relies on.
constexpr ParamID kGhostBit = 0x80000000u;

// Gives the mask of players whose view is shown. Local player 3 gives 1 << 3 = 0x0008, while a
// replay gives 0x3FFE, bits 1 to 13, so callers must not assume a single bit.
uint16_t LocalViewer() {
  ISessionService* s = GetGameServices().session;
  return s->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (s->GetLocalPlayer() & 15));
}

// The players taking part: the world's slots with an active player.
uint16_t Participants(CObjectWorld* world) {
  // Without a world the mask is empty. With players active in slots 0 and 2 it is 0x0005.
  if (!world) return 0;
  uint16_t mask = 0;
  for (int32_t slot = 0; slot < 16; ++slot)
    if (world->HasActivePlayer(slot)) mask |= static_cast<uint16_t>(1u << slot);
  return mask;
}

}  // namespace ghost

void SetGhostHooks(const CGhostHooks& hooks) { ghost::g_Hooks = hooks; }
const CGhostHooks& GetGhostHooks() { return ghost::g_Hooks; }

CPassiveWorldStatistics& GetPassiveWorldStatistics() {
  static CPassiveWorldStatistics statistics;
  return statistics;
}
// Has no effect when it runs; calling it makes the linker take in this object file and with it the
// static registration g_Class.
void RegisterGhostClass() { (void)&ghost::g_Class; }

// The requested size is ignored because the pool is set up for sizeof(CFogGhost); a larger derived
// class would need operators of its own. Being noexcept, it lets a new expression yield null when
// the pool gives none, which Create and CopyParts check.
void* CFogGhost::operator new(size_t) noexcept { return ghost::Pool().Alloc(); }
void CFogGhost::operator delete(void* record) noexcept { ghost::Pool().Free(record); }
int32_t CFogGhost::PoolLiveCount() { return ghost::Pool().GetLiveCount(); }

CFogGhost::~CFogGhost() {
  m_arrParts.RemoveAll();
  ghost::Drop(&m_pSource);
}

void CFogGhost::SetTemplate(ParamID id) {
  CStoreable::SetTemplate(id | ghost::kGhostBit);
  m_nParamID = id | ghost::kGhostBit;
  // Records whose class lacks the full CLASS_STOREABLE bits get a fixed 100 hit points. GetMaxHP
  // makes the same test and answers the same 100, so the two must change together.
  if ((static_cast<uint32_t>(RecordInt(RV_CLASS_ID)) & CLASS_STOREABLE) != CLASS_STOREABLE) m_nHP = 100;
}

int32_t CFogGhost::GetMaxHP() {
  if ((static_cast<uint32_t>(RecordInt(RV_CLASS_ID)) & CLASS_STOREABLE) == CLASS_STOREABLE) return CStoreable::GetMaxHP();
  return 100;
}

int32_t CFogGhost::Update() {
  CStoreable::Update();
  if (m_nSeenBy) return 1;
  // Counted before Remove, which can release the last reference; nothing of the ghost may be
  // touched after that call.
  GetPassiveWorldStatistics().nGhostsForgotten++;
  Remove(1);
  return 0;
}

void CFogGhost::ReleaseLinks() {
  // A damaged stream can link ghosts into a ring of parts: each ghost is
  // released once.
  if (m_bReleasing) return;
  // Set before the walk over the parts. If A lists B and B lists A, the inner call on A returns at
  // once and the recursion ends.
  m_bReleasing = true;
  CStoreable::ReleaseLinks();
  for (CFogGhost* p : m_arrParts)
    if (p) p->ReleaseLinks();
  m_arrParts.RemoveAll();
  ghost::Drop(&m_pSource);
  m_bReleasing = false;
}

// Unlike ReleaseLinks, this does not itself walk into the parts, and it also clears the parent
// pointer. Emptying the list and dropping the source again does no harm if the base call has
// already done so.
void CFogGhost::DropStreamLinks() {
  CStoreable::DropStreamLinks();
  m_arrParts.RemoveAll();
  m_pParent = nullptr;
  ghost::Drop(&m_pSource);
}

// --- visuals: the same call on every part --------------------------------------------

int32_t CFogGhost::OnVisualEvent(int32_t value) {
  // The caller gets the ghost's own result; those of the parts are dropped.
  const int32_t r = CStoreable::OnVisualEvent(value);
  for (CFogGhost* p : m_arrParts)
    if (p) p->OnVisualEvent(value);
  return r;
}

void CFogGhost::CreateVisual(int32_t on) {
  CStoreable::CreateVisual(on);
  for (CFogGhost* p : m_arrParts)
    if (p) p->CreateVisual(on);
}

void CFogGhost::SetSideColor(int32_t index) {
  CStoreable::SetSideColor(index);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetSideColor(index);
}

void CFogGhost::SetVisualAnimated(int32_t on) {
  CStoreable::SetVisualAnimated(on);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetVisualAnimated(on);
}

void CFogGhost::SetVisualFlag(int32_t on) {
  CStoreable::SetVisualFlag(on);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetVisualFlag(on);
}

void CFogGhost::SetVisualDamage(float amount, int32_t twice) {
  CStoreable::SetVisualDamage(amount, twice);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetVisualDamage(amount, twice);
}

void CFogGhost::SetVisualEffect(int32_t kind, float amount) {
  CStoreable::SetVisualEffect(kind, amount);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetVisualEffect(kind, amount);
}

void CFogGhost::SetVisible(int32_t on) {
  CStoreable::SetVisible(on);
  for (CFogGhost* p : m_arrParts)
    if (p) p->SetVisible(on);
}

void CFogGhost::SetParentVisual(CGameObject* parent, int32_t now) {
  // A ghost is not hung on another object through this call, so a parent is ignored. With null,
  // the base call runs and the parts are then hung on this ghost again.
  if (parent) return;
  CStoreable::SetParentVisual(nullptr, now);
  for (CFogGhost* p : m_arrParts)
    if (p && m_Visual.pModel && m_Visual.pModel->HasMountPoint(p->m_nMountIndex)) p->AttachToParent();
}

// A part ghost hangs on its parent's mount point, turned like the part was.
void CFogGhost::AttachToParent() {
  // A top-level ghost has no parent and returns here, so RefreshVisual can call this for any
  // ghost.
  if (!m_pParent || !m_Visual.pEntity) return;
  IVisualService& visual = *GetGameServices().visual;
  if (m_pParent->m_Visual.pModel && m_pParent->m_Visual.pModel->HasMountPoint(m_nMountIndex)) {
    visual.AttachToMountPoint(&m_Visual, &m_pParent->m_Visual, m_nMountIndex);
    // Angles are bytes with 256 steps to a turn, so one step is pi/128 and 64 steps are a quarter
    // turn. Heading minus roll wraps within the byte: 10 - 20 gives 246, the same direction as
    // -10. Pitch is read as signed, so 240 counts as -16 and is negated to 16 steps.
    const double kByte = 3.14159265358979323846 / 128;
    visual.SetRotation(&m_Visual, static_cast<uint8_t>(m_Dir.heading - m_Dir.roll) * kByte,
                       -static_cast<int8_t>(m_Dir.pitch) * kByte, 0);
  }
}

int32_t CFogGhost::RefreshVisual(int32_t value) {
  const int32_t r = CStoreable::RefreshVisual(value);
  AttachToParent();
  // The calls are qualified with CStoreable so that they change this ghost alone. The overrides
  // here would pass the values on to the parts, which set up their own look in their own
  // RefreshVisual.
  if (m_nSideColor >= 0) CStoreable::SetSideColor(m_nSideColor);
  if (m_nGhostFlags & GHOST_LIGHTS_ON) CStoreable::SetVisualAnimated(1);
  // The same pair of settings closes CopyFrom, so a refreshed ghost ends up like a newly made one.
  CStoreable::SetVisible(0);
  CStoreable::SetVisualFlag(1);
  // A value of 0 refreshes this ghost only and leaves its parts alone.
  if (value)
    for (CFogGhost* p : m_arrParts)
      if (p) p->RefreshVisual(value);
  UpdateDamageLook();
  return r;
}

// --- the map ---------------------------------------------------------------------------

void CFogGhost::Remove(int32_t permanently) {
  // The base Remove can give up the grid's reference. This extra one keeps the ghost alive until
  // the minimap call is done, and the Release at the end may then delete it.
  AddRef();
  CStoreable::Remove(permanently);
  ShowOnMinimap(0);
  Release();
}

int32_t CFogGhost::GetMinimapMark(int32_t* column, int32_t* row) {
  // Answers from the mark copied when the ghost was made, so later changes of the source do not
  // show. On 0 the outputs are left unwritten.
  if (!(m_nGhostFlags & GHOST_MINIMAP)) return 0;
  *column = m_nMinimapColumn;
  *row = m_nMinimapRow;
  return 1;
}

void CFogGhost::BeginVisibilityUpdate() {
  if (!m_pSource) return;
  // Both flags must be set for the source to count as still standing. Players who see it no longer
  // need the ghost: a source seen by 0x0006 and a ghost held for 0x000C clear 0x0004 and leave
  // 0x0008.
  if ((m_pSource->m_nFlags & (OBJ_LIVE | OBJ_ON_GRID)) == (OBJ_LIVE | OBJ_ON_GRID)) {
    const uint16_t seeing = static_cast<uint16_t>(m_pSource->GetSeenMask() & m_nSeenBy);
    if (seeing) ClearSeenBy(seeing);
  } else {
    // The source has left the map, so its reference is given up. The ghost itself stays for its
    // remaining players.
    ghost::Drop(&m_pSource);
  }
}

void CFogGhost::ClearSeenBy(uint16_t mask) {
  const uint16_t local = ghost::LocalViewer();
  // Read before the bits are cleared, because the minimap is updated only if the local view held
  // the ghost until now.
  const bool held = (m_nSeenBy & local) != 0;
  m_nSeenBy &= static_cast<uint16_t>(~mask);
  for (CFogGhost* p : m_arrParts)
    if (p) p->m_nSeenBy = m_nSeenBy;
  if ((mask & local) && held) ShowOnMinimap(0);
  CStoreable::ClearSeenBy(mask);
}

// Takes the given players off the ghost, despite adding to a seen mask being what the name
// suggests. Unlike ClearSeenBy, it then checks whether the real object is still in place before it
// changes the minimap.
void CFogGhost::MarkSeenBy(uint16_t mask) {
  const uint16_t local = ghost::LocalViewer();
  const bool held = (m_nSeenBy & local) != 0;
  m_nSeenBy &= static_cast<uint16_t>(~mask);
  for (CFogGhost* p : m_arrParts)
    if (p) p->m_nSeenBy = m_nSeenBy;
  if (!held || !(mask & local)) return;
  CStoreable* source = FindSource();
  // With no matching object in the local view, the minimap entry goes once no local bit is left.
  // That second test matters in a replay, where the local mask has many bits and some may remain.
  if (!source || !source->IsSeenBy(local)) {
    if (!(m_nSeenBy & local)) ShowOnMinimap(0);
  } else if (m_nMapMarker >= 0 && m_pWorld) {
    // The object still stands here in view, so only the marker is taken away. Setting -1 keeps it
    // from being removed twice.
    m_pWorld->RemoveMapMarker(m_nMapMarker);
    m_nMapMarker = -1;
  }
}

int32_t CFogGhost::IsSeenByAllFor(CActive* observer, uint16_t mask) {
  // For an observer that is not a hero, a mine's ghost answers 1 whatever the masks hold.
  if ((m_nGhostFlags & GHOST_MINE) && observer && !IsClassOf(observer->GetClassID(), CLASS_HERO)) return 1;
  // True when the ghost stands for none of the players in the mask. With m_nSeenBy 0x0004, mask
  // 0x0002 gives 1 and mask 0x0006 gives 0.
  return (m_nSeenBy & mask) == 0;
}

// --- creation -------------------------------------------------------------------------

CFogGhost* CFogGhost::Create(CStoreable* source, uint16_t mask) {
  if (!source || !source->m_pWorld) return nullptr;
  const uint16_t players = static_cast<uint16_t>(mask & ghost::Participants(source->m_pWorld));
  if (!players) return nullptr;
  CFogGhost* g = new CFogGhost();
  if (!g) return nullptr;
  g->SetTemplate(source->m_nParamID & ~ghost::kGhostBit);
  g->CopyFrom(source, players);
  // Decided before the Release below, which frees a ghost that the grid did not take.
  CFogGhost* placed = (g->m_nFlags & OBJ_ON_GRID) ? g : nullptr;
  if (placed) GetPassiveWorldStatistics().nGhostsMade++;
  g->Release();  // the world's grid holds it
  return placed;
}

// Builds a tree of ghosts that mirrors the owner's parts, where this is the ghost of owner. Parts
// without a mount point on the owner are left out. If no ghost can be allocated, the copy stops
// and keeps the parts made so far.
void CFogGhost::CopyParts(CGameObject* owner, CRefObjectArray<CGameObject>& parts) {
  for (CGameObject* part : parts) {
    if (!part || !owner->HasMountPointFor(part)) continue;
    CFogGhost* pg = new CFogGhost();
    if (!pg) return;
    pg->SetTemplate(part->m_nParamID & ~ghost::kGhostBit);
    pg->m_pParent = this;
    // Fits the index into a signed byte, with -1 for no mount point; 200 would become 127.
    pg->m_nMountIndex = static_cast<int8_t>(std::clamp(part->GetMountIndex(), -1, 127));
    pg->m_nAnimationValue = part->m_nAnimationValue;
    pg->m_nSeenBy = m_nSeenBy;
    const uint32_t id = part->GetClassID();
    // Tested first, so a mounted part takes only its angles, from the hook, and is flagged
    // OBJ_TURNED (0x20). Other storeable parts also copy their position and get 0x30, which is
    // OBJ_MOVED and OBJ_TURNED.
    if (IsClassOf(id, CLASS_MOUNTED_PART)) {
      CDirection d;
      if (ghost::g_Hooks.partAngles && ghost::g_Hooks.partAngles(part, &d)) pg->m_Dir = d;
      pg->m_nFlags |= 0x20;
    } else if (IsClassOf(id, CLASS_STOREABLE)) {
      auto* s = static_cast<CStoreable*>(part);
      pg->m_Pos = s->m_Pos;
      pg->m_Dir = s->m_Dir;
      pg->m_nFlags |= 0x30;
    }
    m_arrParts.Add(pg);
    pg->Release();  // the part list holds it
    // The source part becomes the owner one level down, and its sub-parts hang on pg rather than
    // on this ghost.
    if (ghost::g_Hooks.subParts)
      if (CRefObjectArray<CGameObject>* sub = ghost::g_Hooks.subParts(part)) pg->CopyParts(part, *sub);
  }
}

void CFogGhost::CopyFrom(CStoreable* o, uint16_t mask) {
  ghost::Drop(&m_pSource);
  m_pSource = o;
  o->AddRef();
  m_nAnimationValue = o->m_nAnimationValue;
  SetHP(o->m_nHP);
  // Must be set before CopyParts, which hands this mask to each part.
  m_nSeenBy = mask;
  const uint32_t id = o->GetClassID();
  if (IsClassOf(id, CLASS_ACTIVE)) {
    auto* a = static_cast<CActive*>(o);
    CopyParts(a, a->m_Parts);
    // -1 stands for an object without a player, as in the branch for objects that are not active.
    m_nPresencePlayer = static_cast<int8_t>(a->m_pPlayer ? a->m_pPlayer->GetPlayerNumber() : -1);
    m_nSideColor = a->m_nSideColor;
    // Comes after CopyParts so that the colour also reaches the new parts.
    SetSideColor(m_nSideColor);
    if (a->m_nState & 0x4) m_nGhostFlags |= GHOST_HAS_LIGHTS;
    if (a->m_nState & 0x8) {
      m_nGhostFlags |= GHOST_LIGHTS_ON;
      SetVisualAnimated(1);
    }
    m_nGhostFlags |= GHOST_OWNED;
    if (IsClassOf(id, CLASS_BUILDING) && !(o->RecordInt(BV_FLAGS) & BFLAG_NOT_A_BUILDING)) m_nGhostFlags |= GHOST_BUILDING;
  } else {
    m_nPresencePlayer = -1;
    m_nSideColor = -1;
  }
  if (IsClassOf(id, CLASS_MINE)) m_nGhostFlags |= GHOST_MINE;
  int32_t column = 0, row = 0;
  if (o->GetMinimapMark(&column, &row)) {
    m_nGhostFlags |= GHOST_MINIMAP;
    m_nMinimapColumn = static_cast<uint8_t>(column);
    m_nMinimapRow = static_cast<uint8_t>(row);
  }
  if (o->IsListedWhenDrawn()) m_nGhostFlags |= GHOST_LISTED;
  // Create reads OBJ_ON_GRID afterwards to learn whether the ghost was placed.
  CreatePosition(o->m_pWorld, o->m_Pos, o->m_Dir, 0, 0, 0);
  ShowOnMinimap(1);
  SetVisible(0);
  SetVisualFlag(1);
  UpdateDamageLook();
}

// Searches the ghost's own map block for an unmarked ID with equal position and direction, without
// using m_pSource. It therefore still works after that reference is dropped, but an object that
// has moved or turned is not found.
CStoreable* CFogGhost::FindSource() {
  if (!m_pWorld) return nullptr;
  const ParamID id = m_nParamID & ~ghost::kGhostBit;
  for (CStoreable* o = m_pWorld->GetBlockHead(BlockX(), BlockY()); o; o = o->m_pNext)
    if (o != this && !o->IsCellPart() && o->m_nParamID == id && o->m_Pos == m_Pos && o->m_Dir == m_Dir) return o;
  return nullptr;
}

// The reverse of FindSource: it looks for the marked ID at the object's exact place and direction,
// and returns the first ghost whose IsSeenBy accepts the mask. The result carries no new
// reference.
CFogGhost* CFogGhost::FindGhostOf(CStoreable* object, uint16_t mask) {
  if (!object || !object->m_pWorld) return nullptr;
  const ParamID id = object->m_nParamID | ghost::kGhostBit;
  for (CStoreable* o = object->m_pWorld->GetBlockHead(object->BlockX(), object->BlockY()); o; o = o->m_pNext)
    if (o->GetClassID() == CLASS_FOG_GHOST && o->m_nParamID == id && o->m_Pos == object->m_Pos &&
        o->m_Dir == object->m_Dir && o->IsSeenBy(mask))
      return static_cast<CFogGhost*>(o);
  return nullptr;
}

// --- saved form -----------------------------------------------------------------------

void CFogGhost::Save(CStream* stream) {
  CStoreable::Save(stream);
  WriteObjectReference(stream, m_pSource);
  // Load must read these six bytes in the same order. Signed values are stored as their byte
  // pattern: -1 is written as 255, and the int8_t cast in Load turns it back into -1.
  const uint8_t bytes[6] = {m_nGhostFlags,
                            m_nMinimapColumn,
                            m_nMinimapRow,
                            static_cast<uint8_t>(m_nSideColor),
                            static_cast<uint8_t>(m_nPresencePlayer),
                            static_cast<uint8_t>(m_nMountIndex)};
  for (uint8_t b : bytes) stream->WriteByte(b);
  WriteObjectReference(stream, m_pParent);
  m_arrParts.Save(stream);
}

void CFogGhost::Load(CStream* stream) {
  CStoreable::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Sets the mark whatever ID the base read, because FindGhostOf finds only marked ghosts.
  m_nParamID |= ghost::kGhostBit;
  ReadObjectReference(stream, &m_pSource);
  uint8_t bytes[6] = {};
  for (uint8_t& b : bytes) stream->ReadU8(&b);
  m_nGhostFlags = bytes[0];
  m_nMinimapColumn = bytes[1];
  m_nMinimapRow = bytes[2];
  m_nSideColor = static_cast<int8_t>(bytes[3]);
  m_nPresencePlayer = static_cast<int8_t>(bytes[4]);
  m_nMountIndex = static_cast<int8_t>(bytes[5]);
  CSerializable* parent = ReadObjectReference(stream);
  m_pParent = dynamic_cast<CFogGhost*>(parent);
  // A reference to an object of another class fails the cast and is refused, so m_pParent is
  // either a ghost or null.
  if (parent && !m_pParent) RefuseObjectReference(stream, parent);
  m_arrParts.Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // A ghost that is its own source, parent or part, a presence player or
  // mount point out of range, or a missing part is damaged.
  bool bad = m_pSource == this || m_pParent == this || m_nPresencePlayer < -1 || m_nPresencePlayer > 15 ||
             m_nMountIndex < -1 || m_nMountIndex >= MP_COUNT || (m_nGhostFlags & 0x80);
  // A parent that is also listed as a part would make two ghosts own and carry each other.
  for (CFogGhost* p : m_arrParts) bad = bad || !p || p == this || p == m_pParent;
  if (bad) stream->m_State = STREAM_ERROR;
}

void CFogGhost::HashState(CStateHash& hash) const {
  CStoreable::HashState(hash);
  // Source and parent count only as present or absent, since addresses differ between runs. Small
  // fields are packed by byte: flags 0x05, column 2, row 1 and colour -1 give 0xFF010205. The
  // uint8_t casts matter for the player number, where a plain -1 would fill the word and hide the
  // mount index.
  const uint32_t words[] = {
      m_pSource ? 1u : 0u,
      uint32_t(m_nGhostFlags) | uint32_t(m_nMinimapColumn) << 8 | uint32_t(m_nMinimapRow) << 16 |
          uint32_t(uint8_t(m_nSideColor)) << 24,
      uint32_t(uint8_t(m_nPresencePlayer)) | uint32_t(uint8_t(m_nMountIndex)) << 8 | (m_pParent ? 0x10000u : 0u),
      static_cast<uint32_t>(m_arrParts.GetSize()),
  };
  hash.AddBytes(words, sizeof(words));
  for (CFogGhost* p : m_arrParts)
    if (p) p->HashState(hash);
}
