// Artefacts (pickups that give bonuses) and mines.
#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/dynamic.h"
#include "game/objects/game_services.h"
#include "game/objects/ghost.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/objects/targets.h"

namespace artefact_mine {

// The blocks a point search looks at along one axis: its own, and the lower
// or upper neighbour when the point lies within 64 units of that edge.
void AxisBlocks(int32_t v, int32_t count, int32_t* first, int32_t* last) {
  // Blocks are 1024 units wide. At 2100 the offset in block 2 is 52, so block 1 is searched too;
  // at 3010 it is 962, so block 3 is added if it exists.
  const int32_t b = v >> 10, offset = v & 1023;
  *first = b, *last = b;
  if (offset <= 64 && b > 0) *first = b - 1;
  if (offset >= 959 && b + 1 < count) *last = b + 1;
}

// Returns the first match in block order, not the nearest one. The cast relies on classId naming a
// class that fits T, so callers must pass a matching pair.
template <class T>
T* FindAt(CObjectWorld* world, const CPosition& p, uint16_t players, uint32_t classId) {
  if (!world) return nullptr;
  int32_t x0, x1, y0, y1;
  AxisBlocks(p.x, world->GetBlocksX(), &x0, &x1);
  AxisBlocks(p.y, world->GetBlocksY(), &y0, &y1);
  for (int32_t by = y0; by <= y1; ++by)
    for (int32_t bx = x0; bx <= x1; ++bx) {
      // A point outside the map yields block numbers out of range; they are skipped.
      if (bx < 0 || by < 0 || bx >= world->GetBlocksX() || by >= world->GetBlocksY()) continue;
      for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
        // A part stands for the object it belongs to, so class, visibility and distance are tested
        // on the topmost owner.
        CStoreable* top = s;
        while (top->m_pOwner) top = top->m_pOwner;
        if (!IsClassOf(top->GetClassID(), classId) || !top->IsSeenBy(players)) continue;
        if (GameDistance(top->m_Pos.x - p.x, top->m_Pos.y - p.y) <= std::max(GetPickRadius(top), 69))
          return static_cast<T*>(top);
      }
    }
  return nullptr;
}

// A mask with the local player's bit, such as 0x0008 for player 3. Replay playback watches through
// bits 1 to 13 together.
uint16_t LocalViewer() {
  ISessionService* s = GetGameServices().session;
  return s->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (s->GetLocalPlayer() & 15));
}

}  // namespace artefact_mine

// --- artefacts -----------------------------------------------------------------

int32_t ApplyArtefact(ParamID artefact, CActive* object) {
  // Runs each effect whose flag is set and combines the answers, so an artefact with repair and
  // ammo does both. The result is nonzero if at least one of them reported something.
  if (!artefact || !object) return 0;
  const uint32_t classId = static_cast<uint32_t>(GetParamInt(artefact, RV_CLASS_ID));
  if (!IsClassOf(classId, CLASS_ARTEFACT)) return 0;
  const uint32_t flags = static_cast<uint32_t>(GetParamInt(artefact, RV_ARTEFACT_FLAGS));
  int32_t result = 0;
  if (flags & ARTEFACT_REPAIR) result |= object->Repair();
  if (flags & ARTEFACT_HEAL) result |= object->Heal();
  if (flags & ARTEFACT_SHIELD) result |= object->RefillShield();
  if (flags & ARTEFACT_AMMO) result |= object->RefillAmmo();
  if (flags & ARTEFACT_AMMO2) result |= object->RefillAmmo2();
  return result;
}

// Not a mere question: it fires the script event and applies the bonus, so calling it twice can
// act twice. For a hero, the hero hook's answer replaces both the event's and the ordinary
// bonuses.
int32_t CArtefact::CanBeTakenBy(CActive* object) {
  const CPassiveHooks& hooks = GetPassiveHooks();
  int32_t event = 0;
  if ((RecordInt(RV_ARTEFACT_FLAGS) & ARTEFACT_SCRIPT_EVENT) && hooks.artefactEvent)
    event = hooks.artefactEvent(m_pWorld, m_nScriptValue, object);
  if (IsClassOf(object->GetClassID(), CLASS_HERO) && hooks.heroTakesArtefact)
    return hooks.heroTakesArtefact(object, this);
  return event | ApplyArtefact(m_nParamID, object);
}

int32_t CArtefact::OnTouchedBy(CActive* toucher) {
  if (!toucher || !(toucher->m_nFlags & OBJ_LIVE) || !CanBeTakenBy(toucher)) return 1;
  // The extra reference keeps the artefact alive until Remove has finished; nothing may use it
  // after Release. The result 0 means it was taken, 1 that it stays.
  AddRef();
  SpawnDestructionEffect();
  Remove(1);
  Release();
  return 0;
}

// Moves the viewers gathered since the last call into m_nPrevSeen and starts a new collection.
// Players in the older mask but not in the newer one get a ghost: 0x6 followed by 0x2 leaves 0x4
// as lost.
void CArtefact::BeginVisibilityUpdate() {
  const uint16_t p = m_nPrevSeen;
  const uint16_t moving = m_nSeenBy;
  m_nPrevSeen = m_nSeenBy;
  m_nSeenBy = 0;
  const uint16_t viewer = artefact_mine::LocalViewer();
  if ((viewer & p) && !(viewer & moving)) ShowOnMinimap(0);
  const uint16_t lost = static_cast<uint16_t>(p & ~m_nPrevSeen);
  if (lost) CFogGhost::Create(this, lost);
}

void CArtefact::ClearSeenBy(uint16_t mask) {
  // Bits left here could count as lost in the next BeginVisibilityUpdate and create a ghost.
  m_nPrevSeen &= static_cast<uint16_t>(~mask);
  CStoreable::ClearSeenBy(mask);
}

void CArtefact::MarkSeenBy(uint16_t mask) {
  // Read before the new bits go in, so that the minimap is told only about viewers who did not see
  // the artefact before.
  const uint16_t before = GetSeenMask();
  m_nSeenBy |= mask;
  if ((mask & ~before) & artefact_mine::LocalViewer()) ShowOnMinimap(1);
}

void CArtefact::Save(CStream* stream) {
  CPassive::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nScriptValue));
  stream->WriteU16(m_nPrevSeen);
}

void CArtefact::Load(CStream* stream) {
  CPassive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_nScriptValue);
  stream->ReadU16(&m_nPrevSeen);
}

void CArtefact::HashState(CStateHash& hash) const {
  CPassive::HashState(hash);
  const uint32_t words[] = {static_cast<uint32_t>(m_nScriptValue), m_nPrevSeen};
  hash.AddBytes(words, sizeof(words));
}

CArtefact* FindArtefactAt(CObjectWorld* world, const CPosition& position, uint16_t players) {
  return artefact_mine::FindAt<CArtefact>(world, position, players, CLASS_ARTEFACT);
}

// --- mines ---------------------------------------------------------------------

CMine::~CMine() { CRefObject::Release(&m_pLayer); }

void CMine::SetTemplate(ParamID id) {
  CPassive::SetTemplate(id);
  // The particle effect stays stopped until the mine is armed (the view
  // shows an unarmed mine still).
  m_nFlags &= ~OBJ_SELECTED;
}

void CMine::Arm(CActive* layer) {
  if (!layer) return;
  m_nFlags |= OBJ_SELECTED;
  // The new reference is taken before the old one is dropped, so arming again with the same layer
  // cannot destroy it in between.
  layer->AddRef();
  CRefObject::Release(&m_pLayer);
  m_pLayer = layer;
  m_nOwnerSlot = layer->GetOwnerIFF();
  // A countdown of -1 means no timer; Update leaves it alone.
  m_nCountdown = RecordInt(RV_MINE_TIMER) > 0 ? RecordInt(RV_MINE_TIMER) : -1;
}

void CMine::ArmForPlayer(int32_t slot, int32_t ticks) {
  m_nFlags |= OBJ_SELECTED;
  CRefObject::Release(&m_pLayer);
  m_pLayer = nullptr;
  m_nOwnerSlot = slot;
  // ticks matters only for a mine that has a timer. With a timer of 100, ticks of 30 gives 30 and
  // ticks of 0 gives 100; without a timer the result is -1.
  m_nCountdown = RecordInt(RV_MINE_TIMER) <= 0 ? -1 : (ticks > 0 ? ticks : RecordInt(RV_MINE_TIMER));
}

// Takes the largest range among the damage kinds that do damage and collects the presence masks of
// the blocks around the mine. The radius is a quarter of that range, rounded up and limited to 19:
// range 10 gives 3, 72 gives 18.
uint16_t CMine::BlastAreaPlayers() {
  const ParamID missile = static_cast<ParamID>(RecordInt(RV_MINE_MISSILE));
  if (!missile || !m_pWorld) return 0;
  int32_t m = 0;
  for (int32_t i = 0; i < 6; ++i)
    if (GetParamInt(missile, RV_MISSILE_DAMAGE0 + i) > 0) m = std::max(m, GetParamInt(missile, RV_MISSILE_RANGE0 + i));
  const int32_t r = m < 73 ? (m + 3) / 4 : 19;
  BuildRangeOffsetTable();
  uint16_t mask = 0;
  for (const CRangeOffset& o : GetRangeOffsetsOfRadius(r)) {
    const int32_t bx = BlockX() + o.dx, by = BlockY() + o.dy;
    if (bx < 0 || by < 0 || bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    mask |= m_pWorld->GetBlockPresence(bx, by);
  }
  return mask;
}

// Only starts the blast; removing the mine is the caller's task, and it happens even when a
// missing or blocked missile ends this early.
void CMine::Explode(CStoreable* toucher) {
  const ParamID missile = static_cast<ParamID>(RecordInt(RV_MINE_MISSILE));
  if (!missile) return;
  const CPassiveHooks& hooks = GetPassiveHooks();
  if (m_nOwnerSlot >= 0 && hooks.isMissileBlocked && hooks.isMissileBlocked(m_pWorld, m_nOwnerSlot, missile)) return;
  // The blast sees what the mine, the players in its area and the toucher see.
  const uint16_t saved = m_nSeenBy;
  // The wider mask holds only while the missile is spawned and is then put back, so the mine
  // itself does not become visible to more players.
  m_nSeenBy = static_cast<uint16_t>(GetSeenMask() | BlastAreaPlayers() | (toucher ? toucher->GetSeenMask() : 0));
  SpawnEffectOrMissile(this, missile);
  m_nSeenBy = saved;
}

void CMine::Detonate() {
  AddRef();
  Explode(nullptr);
  Remove(1);
  Release();
}

int32_t CMine::Update() {
  if (!CPassive::Update()) return 0;
  // A countdown of 1 drops to 0 and detonates in this call. The immediate return matters, because
  // Detonate may have released the last reference to the mine.
  if (IsArmed() && m_nCountdown > 0 && --m_nCountdown == 0) {
    Detonate();
    return 0;
  }
  // Drops the reference to a layer that is no longer live. m_nOwnerSlot stays, so the mine still
  // knows its side.
  if (m_pLayer && !(m_pLayer->m_nFlags & OBJ_LIVE)) CRefObject::Release(&m_pLayer), m_pLayer = nullptr;
  return 1;
}

// Mines with a timer ignore touch. An owned mine fires only if the hook answers exactly 1, so
// without a hook it stays quiet; a mine with owner slot -1 reacts to each active object that
// passes the first test.
int32_t CMine::OnTouchedBy(CActive* toucher) {
  if (!IsArmed() || RecordInt(RV_MINE_TIMER) > 0 || (RecordInt(RV_MINE_FLAGS) & 1) || !toucher ||
      !IsClassOf(toucher->GetClassID(), CLASS_ACTIVE))
    return 1;
  if (m_nOwnerSlot >= 0) {
    const CPassiveHooks& hooks = GetPassiveHooks();
    const int32_t enemy = hooks.isEnemyObject ? hooks.isEnemyObject(m_pWorld, m_nOwnerSlot, toucher) : -1;
    if (enemy != 1) return 1;
  }
  AddRef();
  Explode(toucher);
  Remove(1);
  Release();
  return 0;
}

uint16_t CMine::OwnerAllyMask() {
  const CPassiveHooks& hooks = GetPassiveHooks();
  if (m_nOwnerSlot < 0 || !hooks.slotAllyMask) return 0;
  return hooks.slotAllyMask(m_pWorld, m_nOwnerSlot);
}

// Differs from the artefact's version in that the new collection starts with the owner's allies
// instead of 0, so they keep seeing the mine without a MarkSeenBy.
void CMine::BeginVisibilityUpdate() {
  const uint16_t p = m_nPrevSeen;
  const uint16_t viewer = artefact_mine::LocalViewer();
  // Must be worked out before the masks move on, as it compares the two old ones.
  const bool lostLocally = (viewer & p) && !(viewer & m_nSeenBy);
  m_nPrevSeen = m_nSeenBy;
  m_nSeenBy = OwnerAllyMask();
  if (lostLocally) ShowOnMinimap(0);
  const uint16_t lost = static_cast<uint16_t>(p & ~m_nPrevSeen);
  if (lost) CFogGhost::Create(this, lost);
}

void CMine::ClearSeenBy(uint16_t mask) {
  // Tested before the bits are cleared; afterwards it could no longer tell whether the local
  // viewer had seen the mine.
  const bool held = (GetSeenMask() & mask & artefact_mine::LocalViewer()) != 0;
  m_nPrevSeen &= static_cast<uint16_t>(~mask);
  m_nSeenBy &= static_cast<uint16_t>(~mask);
  if (held) ShowOnMinimap(0);
  CStoreable::ClearSeenBy(mask);
}

void CMine::MarkSeenBy(uint16_t mask) {
  m_nSeenBy |= mask;
  const uint16_t viewer = artefact_mine::LocalViewer();
  if ((viewer & mask) && !(viewer & m_nPrevSeen)) ShowOnMinimap(1);
}

// A hero needs all bits of the mask: 0x6 against a seen mask of 0x2 fails. Other observers always
// pass.
int32_t CMine::IsSeenByAllFor(bool heroObserver, uint16_t mask) const {
  if (!heroObserver) return 1;
  return (m_nSeenBy & mask) == mask;
}

void CMine::ReleaseLinks() {
  CPassive::ReleaseLinks();
  CRefObject::Release(&m_pLayer);
  m_pLayer = nullptr;
}

void CMine::Save(CStream* stream) {
  CPassive::Save(stream);
  WriteObjectReference(stream, m_pLayer);
  stream->WriteU32(static_cast<uint32_t>(m_nOwnerSlot));
  stream->WriteU32(static_cast<uint32_t>(m_nCountdown));
  stream->WriteU16(m_nPrevSeen);
}

void CMine::Load(CStream* stream) {
  CPassive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  ReadObjectReference(stream, &m_pLayer);
  stream->ReadI32(&m_nOwnerSlot);
  stream->ReadI32(&m_nCountdown);
  stream->ReadU16(&m_nPrevSeen);
  // Slot -1 means no owner and countdown -1 no timer, so these are the lowest values accepted;
  // anything outside the ranges marks the stream as failed.
  if (stream->m_State == STREAM_OK && (m_nOwnerSlot < -1 || m_nOwnerSlot > 15 || m_nCountdown < -1))
    stream->m_State = STREAM_ERROR;
}

void CMine::HashState(CStateHash& hash) const {
  CPassive::HashState(hash);
  // Only the presence of a layer is hashed, since a pointer's value differs from run to run.
  const uint32_t words[] = {m_pLayer ? 1u : 0u, static_cast<uint32_t>(m_nOwnerSlot),
                            static_cast<uint32_t>(m_nCountdown), m_nPrevSeen};
  hash.AddBytes(words, sizeof(words));
}

CMine* FindVisibleMineAt(CObjectWorld* world, const CPosition& point, uint16_t players) {
  return artefact_mine::FindAt<CMine>(world, point, players, CLASS_MINE);
}
