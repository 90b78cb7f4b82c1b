// Visibility masks of owned objects and their sight pass: fog clearing,
// seen marks, cloak and concealment, night limits, the terrain line of
// sight, and the enemy and attacked-ally watches.
#include <algorithm>
#include <cstdlib>

#include "game/objects/ghost.h"
#include "game/objects/movement_kinds.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"

namespace sight {

// In replay playback the mask holds players 1 to 13 together (0x3FFE); otherwise it is the local
// player's one bit, so player 3 gives 0x0008. The & 15 keeps the shift inside the 16-bit mask.
uint16_t LocalViewMask() {
  ISessionService* session = GetGameServices().session;
  return session->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (session->GetLocalPlayer() & 15));
}

int32_t GameDistanceOf(const CStoreable* a, const CStoreable* b) {
  return GameDistance(std::abs(int32_t(a->m_Pos.x) - b->m_Pos.x), std::abs(int32_t(a->m_Pos.y) - b->m_Pos.y));
}

// Whether a cloaked or concealed v is within what this viewer sees through
// (flag 0x1000 for cloak, 0x2000 for concealment).
bool SeesThrough(CActive* viewer, CActive* v, int32_t recordFlag) {
  // The viewer's class decides the reach. The target's record flag only tightens the test for
  // flying units and for buildings; a ground unit is held to the short range either way.
  uint32_t id = viewer->GetClassID();
  bool flagged = (v->RecordInt(RV_STOREABLE_MODE) & recordFlag) != 0;
  if (IsClassOf(id, CLASS_UNIT)) {
    bool ground = viewer->GetMovementKind() == MOVEMENT_GROUND;
    // 341 units is about one and a third cells of 256. A flying viewer has no limit here against
    // an unflagged target.
    if (ground || (viewer->IsFlying() && flagged)) return GameDistanceOf(viewer, v) <= 341;
    return true;
  }
  if (IsClassOf(id, CLASS_BUILDING)) return !flagged || GameDistanceOf(viewer, v) <= viewer->GetDetectionRadius() + 256;
  return true;
}

}  // namespace sight

// Rolls the three masks over for a new pass: the current ones become the previous ones and the
// fresh ones start nearly empty. Readers combine both, so an object does not flicker while the new
// pass is still marking it.
void CActive::BeginVisibilityUpdate() {
  uint16_t local = sight::LocalViewMask();
  // Read before m_nPrevSeen is overwritten. A mark therefore outlives the last sighting by one
  // pass: seen in pass 1 and missed in pass 2, it is hidden when pass 3 begins.
  bool wasSeen = (m_nPrevSeen & local) != 0;
  m_nPrevSeen = m_nSeenBy;
  m_nSeenBy = m_pPlayer ? m_pPlayer->GetVisionAllyMask() : 0;
  m_nPrevCloak = m_nCloak;
  m_nCloak = 0;
  m_nPrevDetector = m_nDetector;
  m_nDetector = 0;
  RotateEffects();
  if (wasSeen && !(m_nPrevSeen & local)) HideMinimapMarkIfUnseen();
}

void CActive::ClearSeenBy(uint16_t mask) {
  uint16_t local = sight::LocalViewMask();
  // Taken before the bits go, since afterwards nothing tells whether a mark may be showing. Both
  // masks must lose the bits, or the previous one would still count as a sighting.
  bool seen = ((m_nSeenBy | m_nPrevSeen) & mask) != 0;
  m_nSeenBy &= static_cast<uint16_t>(~mask);
  m_nPrevSeen &= static_cast<uint16_t>(~mask);
  if ((mask & local) && seen) HideMinimapMarkIfUnseen();
  CStoreable::ClearSeenBy(mask);
}

void CActive::MarkSeenBy(uint16_t mask) {
  // The bit is set before the minimap call, because that call tests visibility itself. An object
  // already seen in the previous pass has its mark and is left alone.
  m_nSeenBy |= mask;
  if ((mask & sight::LocalViewMask()) && !(m_nPrevSeen & mask)) ShowMinimapMarkIfSeen();
}

int32_t CActive::IsCloakedFrom(uint16_t mask) {
  // One detecting player anywhere in the mask lifts the cloak for the whole mask. A reveal
  // countdown or a running animation lifts it for everyone.
  return (mask & (m_nCloak | m_nPrevCloak)) && !(mask & (m_nDetector | m_nPrevDetector)) && m_nRevealCountdown == 0 &&
         !(m_nState & ACTIVE_ANIM_RUNNING);
}

int32_t CActive::IsCloakEffective() {
  uint16_t cloak = m_nCloak | m_nPrevCloak;
  uint16_t seen = m_nDetector | m_nPrevDetector | m_nSeenBy | m_nPrevSeen;
  // The cloak fails as soon as one player it works against also sees or detects the object: cloak
  // 0x0006 with seen 0x0004 overlaps in 0x0004.
  return cloak && !(cloak & seen) && m_nRevealCountdown == 0 && !(m_nState & ACTIVE_ANIM_RUNNING);
}

int32_t CActive::IsUnseenByOthers() {
  uint16_t alliance = m_pPlayer ? m_pPlayer->GetVisionAllyMask() : 0;
  // Everyone outside the alliance, with bit 15 left out: alliance 0x0006 gives 0x7FF9.
  uint16_t others = static_cast<uint16_t>(~alliance & 0x7FFF);
  return !((m_nDetector | m_nPrevDetector | m_nSeenBy | m_nPrevSeen) & others);
}

// Walks the line in steps of about one cell and fails at the first point under the terrain. The
// two end points are not tested, so an object's own ground cannot hide it.
int32_t LineOfSight(CObjectWorld* world, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
  int32_t dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  int32_t g = ApproxDistance3(std::abs(dx), std::abs(dy), std::abs(dz));
  // Distances under 512 have no point between to test. The early return also keeps a zero g out of
  // the divisions below.
  if (g / 256 <= 1) return 1;
  // With dx = 1024 and g = 1024, sx is 256 and k runs from 1 to 3.
  int32_t sx = dx * 256 / g, sy = dy * 256 / g, sz = dz * 256 / g;
  for (int32_t k = 1; k <= g / 256 - 1; ++k) {
    int32_t x = x1 + k * sx, y = y1 + k * sy, z = z1 + k * sz;
    if (z < world->GetHeightSample(x >> 6, y >> 6)) return 0;
  }
  return 1;
}

void CActive::UpdateSight() {
  // The equipment step: area equipment spreads its effects first.
  if (GetActiveWeaponHooks().stepEquipment) GetActiveWeaponHooks().stepEquipment(this);
  int32_t s = m_nSight;
  // Sight is in cells and the search goes by blocks of four cells, rounded up: 9 cells give 3
  // blocks.
  int32_t r = (s + 3) / 4;
  if (r == 0 || !m_pPlayer || !m_pWorld) return;
  // For s = 9 these are 2304, 1792 and 1280, and the night pair below is 1152 and 640. The floor
  // of 256 keeps short sights from going to zero or negative.
  const int32_t full = 256 * s, nearLimit = std::max(256 * s - 512, 256), closeLimit = std::max(256 * s - 1024, 256);
  const int32_t half = 128 * s, halfNear = std::max(128 * s - 512, 256);
  // The wider search reaches revealed targets beyond normal sight. The same radius drives the fog
  // clearing, so that widens as well.
  if (m_pWorld->GetTickFlag()) r += 2;
  r = std::min(r, kMaxBlockRadius);
  const uint16_t alliance = m_pPlayer->GetVisionAllyMask();
  const uint16_t own = GetOwnerVisionMask();
  const uint16_t local = sight::LocalViewMask();
  const bool night = m_pWorld->IsNight() != 0;
  const uint32_t tick = GetGameServices().session->GetGameTick();
  bool enemy = false, attackedAlly = false, announced = false;
  CActive* announce = nullptr;
  const int32_t bx0 = BlockX(), by0 = BlockY();
  const int32_t bw = m_pWorld->GetBlocksX(), bh = m_pWorld->GetBlocksY();
  for (const CRangeOffset& o : GetRangeOffsetsOfRadius(r)) {
    int32_t bx = bx0 + o.dx, by = by0 + o.dy;
    if (bx < 0 || by < 0 || bx >= bw || by >= bh) continue;
    if (m_pWorld->GetBlockVisibility(bx, by) & alliance) {
      m_pWorld->ClearBlockVisibility(bx, by, alliance);
      if (alliance & local) GetGameServices().minimap->RedrawBlock(bx, by);
    }
    uint16_t presence = m_pWorld->GetBlockPresence(bx, by);
    bool examine = (presence & ~own) != 0;
    // A block holding nobody of interest is still walked for the ally watch, but only until one
    // damaged ally has been found.
    bool allyOnly = !examine && (m_nState & ACTIVE_WATCH_ALLIES) && !attackedAlly && (presence & alliance);
    if (!examine && !allyOnly) continue;
    for (CStoreable* obj = m_pWorld->GetBlockHead(bx, by); obj; obj = obj->m_pNext) {
      // A large object is met through its cell parts in other blocks too; each stands for its
      // owner, so one object may come up several times in a pass.
      CStoreable* top = obj->IsCellPart() && obj->m_pOwner ? obj->m_pOwner : obj;
      if (examine && top->GetClassID() == CLASS_FOG_GHOST) {
        // Players who see a ghost's place forget it (mine ghosts only by
        // heroes' sight).
        auto* g = static_cast<CFogGhost*>(top);
        if (!g->IsSeenByAllFor(this, alliance) && sight::GameDistanceOf(this, g) <= full &&
            LineOfSight(m_pWorld, m_Pos.x, m_Pos.y, GetTopHeight(), g->m_Pos.x, g->m_Pos.y, g->GetTopHeight()))
          g->MarkSeenBy(alliance);
        continue;
      }
      if (top == this || !IsClassOf(top->GetClassID(), CLASS_ACTIVE)) continue;
      CActive* v = static_cast<CActive*>(top);
      bool isEnemy = v->m_pPlayer && m_pPlayer->IsEnemyOf(v->m_pPlayer);
      if (examine && !v->IsSeenByAllOf(alliance)) {
        // The continue also passes over the watches below, so a hidden enemy does not raise the
        // enemy-in-sight flag.
        if (v->IsCloakedFrom(alliance) && !sight::SeesThrough(this, v, 0x1000)) continue;
        if (v->IsCamouflaged() && !v->IsDetectedBy(alliance) && !sight::SeesThrough(this, v, 0x2000)) continue;
        bool seen = false;
        int32_t limit = 0;
        // A revealed target skips the terrain and night tests and is seen six cells beyond full
        // sight.
        if (v->m_nRevealCountdown > 0) {
          limit = full + 1536;
          seen = true;
        } else if (LineOfSight(m_pWorld, m_Pos.x, m_Pos.y, GetTopHeight(), v->m_Pos.x, v->m_Pos.y, v->GetTopHeight())) {
          bool lying = IsClassOf(v->GetClassID(), CLASS_INFANTRY) && (v->m_nFlags & 0x200000);
          bool lit = (v->m_nState & (ACTIVE_HAS_ANIMATION | ACTIVE_ANIM_RUNNING)) ==
                         (ACTIVE_HAS_ANIMATION | ACTIVE_ANIM_RUNNING) ||
                     IsClassOf(v->GetClassID(), CLASS_BUILDING);
          if (!night || lit)
            limit = lying ? (m_pWorld->GetCellFogValue(v->CellX(), v->CellY()) ? closeLimit : nearLimit) : full;
          else
            limit = lying ? halfNear : half;
          seen = true;
        }
        if (seen && sight::GameDistanceOf(this, v) <= limit) {
          // IsSeenBy has to be asked before MarkSeenBy below sets the bits. Only the first new
          // enemy is kept, so a pass speaks at most once.
          if (!announced && !v->IsSeenBy(alliance) && isEnemy &&
              (IsClassOf(v->GetClassID(), CLASS_UNIT) || IsClassOf(v->GetClassID(), CLASS_BUILDING))) {
            announce = v;
            announced = true;
          }
          v->MarkSeenBy(alliance);
        }
      }
      if (examine && (m_nState & ACTIVE_WATCH_ENEMIES) && isEnemy) enemy = true;
      // A zero tick is skipped as no damage; otherwise the damage must be under 23 ticks old.
      if ((m_nState & ACTIVE_WATCH_ALLIES) && !attackedAlly && v->m_nLastDamageTick != 0 &&
          tick - v->m_nLastDamageTick < 23 && v->m_pPlayer && m_pPlayer->IsAllyOf(v->m_pPlayer))
        attackedAlly = true;
    }
  }
  // Both flags are rewritten from this pass alone, so they drop once the cause is gone.
  m_nState = enemy ? (m_nState | ACTIVE_ENEMY_IN_SIGHT) : (m_nState & ~ACTIVE_ENEMY_IN_SIGHT);
  m_nState = attackedAlly ? (m_nState | ACTIVE_ALLY_DAMAGED) : (m_nState & ~ACTIVE_ALLY_DAMAGED);
  if (announce) PlayTalkAt(IsClassOf(announce->GetClassID(), CLASS_BUILDING) ? 6 : 5, announce->m_Pos, nullptr);
}
